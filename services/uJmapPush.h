#pragma once
// Push listener of one JMAP account: a background thread keeps the server's
// event source open and tells its owner, on the user-interface thread, when
// e-mails or mailboxes changed. It reconnects after a failure with a growing
// delay (5 s, doubled after each wait while below 300 s), gives up after
// eight quick failures in a row (a connection that lasted more than 120 s
// was healthy and starts the count again) and ends for good when the server
// offers no event source.
//
// The owner keeps only the handle. Stop asks the thread to end and waits
// for it (a stop is seen within about a second, also in a silent stream);
// once Stop has returned the thread is gone and no notice queued before the
// stop runs. Dropping the last reference to the handle stops it too.

#include "uJmapClient.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TClock;

class IJmapPushHandle
{
public:
    virtual ~IJmapPushHandle() = default;
    virtual void Stop() = 0;
    virtual bool Stopped() const = 0;
};

using TJmapPushHandleRef = std::shared_ptr<IJmapPushHandle>;
using TJmapPushNotify = std::function<void()>;

struct TJmapPushOptions
{
    TClock *Clock = nullptr;    // tick count and waits; nullptr: GlobalClock()
    QString CaFile;             // trusted CAs instead of the system store
    QObject *Context = nullptr; // notices run on its thread; nullptr: the application
};

// State shared by the handle, the listener thread and the queued notices.
struct TPushState
{
    std::atomic<bool> Stopped{false};
    std::atomic<bool> Running{true};
};

class TPushHandle final : public IJmapPushHandle
{
public:
    TPushHandle();
    ~TPushHandle() override;
    void Stop() override;
    bool Stopped() const override { return FState->Stopped.load(); }
    // False once the listener thread has ended (stopped or given up).
    bool Running() const { return FState->Running.load(); }

private:
    friend TJmapPushHandleRef StartJmapPush(const QString &, const QString &, const QString &, TJmapPushNotify,
                                            TJmapTokenFunc, const TJmapPushOptions &);
    std::shared_ptr<TPushState> FState;
    std::thread FThread;
};

class TPushThread
{
public:
    static constexpr qint64 FirstDelayMs = 5000;
    static constexpr qint64 HealthyAfterMs = 120000;
    static constexpr qint64 DoubleBelowMs = 300000;
    static constexpr int MaxFailures = 8;
    static constexpr qint64 WaitStepMs = 250;

    TPushThread(std::shared_ptr<TPushState> AState, const QString &AUrl, const QString &ALogin,
                const QString &APassword, TJmapPushNotify AOnChange, TJmapTokenFunc AGetToken,
                const TJmapPushOptions &AOptions);
    void Execute();

private:
    void Notify();
    void WaitStoppable(qint64 AMs);
    bool IsStopped() const { return FState->Stopped.load(); }

    std::shared_ptr<TPushState> FState;
    QString FUrl;
    QString FLogin;
    QString FPassword;
    TJmapPushNotify FOnChange;
    TJmapTokenFunc FGetToken;
    TJmapPushOptions FOptions;
};

// Starts the listener of one account; AGetToken empty: Basic credentials.
TJmapPushHandleRef StartJmapPush(const QString &AUrl, const QString &ALogin, const QString &APassword,
                                 TJmapPushNotify AOnChange, TJmapTokenFunc AGetToken = {},
                                 const TJmapPushOptions &AOptions = {});
