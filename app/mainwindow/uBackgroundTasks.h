#pragma once
// Background work of the main window. StartCounted raises the window's
// busy-job counter on the user-interface thread, runs the work on another
// thread and queues the completion back to the user-interface thread with the
// window as context; the completion lowers the counter first, whether it uses
// its result or drops it. Closing waits for the counter to reach 0.
//
//   tasks.StartCounted<int>([] { return CountOnServer(); },
//                           [this](int n) { ShowCount(n); });
//
// The work runs on a dedicated pool with a high thread limit (jobs block on
// the network), or on the executor handed in (tests hold jobs back with it).
// An exception that escapes the work is reported through the error handler
// and its completion is skipped; the counter is still lowered.

#include "uException.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// The hourglass while it lives (a synchronous wait of the user-interface
// thread); Release ends it early.
class TWaitCursor
{
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { Release(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
    void Release()
    {
        if (FActive)
            QGuiApplication::restoreOverrideCursor();
        FActive = false;
    }

private:
    bool FActive = true;
};

class TBackgroundTasks
{
public:
    using TExecutor = std::function<void(std::function<void()>)>;

    // ACounter lives as long as AContext (the window's FBackgroundThreadsBusy).
    // The tasks object must die before AContext (a member of the window), so
    // that no job still runs when the window is freed.
    TBackgroundTasks(QObject *AContext, int &ACounter, TExecutor AExecutor = {});
    // Waits for the jobs of the own pool that are still running.
    ~TBackgroundTasks();
    TBackgroundTasks(const TBackgroundTasks &) = delete;
    TBackgroundTasks &operator=(const TBackgroundTasks &) = delete;

    // Where an escaped exception is reported (the window's log); UI thread.
    void SetErrorHandler(std::function<void(const QString &)> AHandler) { FOnError = std::move(AHandler); }

    // Counted job without a result. User-interface thread only.
    void StartCounted(std::function<void()> AWork, std::function<void()> ACompletion);

    // Counted job whose result is handed to the completion.
    template <class R>
    void StartCounted(std::function<R()> AWork, std::function<void(R)> ACompletion)
    {
        auto result = std::make_shared<std::optional<R>>();
        StartCounted([result, work = std::move(AWork)] { result->emplace(work()); },
                     [result, done = std::move(ACompletion)] { done(std::move(**result)); });
    }

    // A job that the close does not wait for (the start-up visibility wait,
    // the JMAP folder-list check); its completion still needs the context.
    void StartUncounted(std::function<void()> AWork, std::function<void()> ACompletion);

    int Busy() const { return FCounter; }
    // Blocks until the own pool has no running job (destruction, tests).
    void WaitForPool();

private:
    void Run(std::function<void()> AWork, std::function<void()> ACompletion, bool ACounted);

    QObject *FContext;
    int &FCounter;
    TExecutor FExecutor;
    std::unique_ptr<QThreadPool> FPool;
    std::function<void(const QString &)> FOnError;
};
