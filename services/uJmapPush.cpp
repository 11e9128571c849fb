/*
 * Runs a background thread that keeps a JMAP event stream open and posts a change callback to the
 * Qt event loop when an Email or Mailbox change arrives. StartJmapPush creates a TPushHandle and a
 * TPushThread that share one TPushState: Stop sets its Stopped flag, and the thread clears Running
 * when Execute returns. Execute reconnects with a doubling back-off.
 */
#include "uJmapPush.h"

#include "uClock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <optional>

TPushHandle::TPushHandle() : FState(std::make_shared<TPushState>())
{
}

TPushHandle::~TPushHandle()
{
    Stop();
    if (FThread.joinable())
        FThread.detach();  // only when the last reference went away on the listener thread itself
}

void TPushHandle::Stop()
{
    FState->Stopped.store(true);
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

TPushThread::TPushThread(std::shared_ptr<TPushState> AState, const QString &AUrl, const QString &ALogin,
                         const QString &APassword, TJmapPushNotify AOnChange, TJmapTokenFunc AGetToken,
                         const TJmapPushOptions &AOptions)
    : FState(std::move(AState)),
      FUrl(AUrl),
      FLogin(ALogin),
      FPassword(APassword),
      FOnChange(std::move(AOnChange)),
      FGetToken(std::move(AGetToken)),
      FOptions(AOptions)
{
}

void TPushThread::Execute()
{
    TClock &clock = FOptions.Clock ? *FOptions.Clock : GlobalClock();
    qint64 delay = FirstDelayMs;
    int failures = 0;
    for (;;) {
        if (IsStopped())
            return;
        std::optional<qint64> connectedSince;
        try {
            TJmapClient client(FUrl, FLogin, FPassword);
            if (!FOptions.CaFile.isEmpty())
                client.SetCaFile(FOptions.CaFile);
            if (FGetToken)
                client.UseBearer(FGetToken);
            client.Connect();
            connectedSince = clock.TickMs();
            std::shared_ptr<TPushState> state = FState;
            client.ListenEvents(
                [this](const QString &AData) {
                    // A plain substring test, without parsing the JSON: any event text containing
                    // the quoted name "Email" or "Mailbox" triggers one notification.
                    if (AData.contains(QStringLiteral("\"Email\"")) || AData.contains(QStringLiteral("\"Mailbox\"")))
                        Notify();
                },
                [state] { return state->Stopped.load(); });
        } catch (const EJmapNoPush &) {
            // No push support ends the thread for good, with no retry.
            return;
        } catch (...) {
            // Connection, sign-in and stream failures only count for the back-off.
        }
        if (IsStopped())
            return;
        // A session that lasted beyond HealthyAfterMs resets the back-off and failure count; a
        // failed connect or short session counts as a failure, and MaxFailures of them in a row
        // end the thread.
        if (connectedSince && clock.TickMs() - *connectedSince > HealthyAfterMs) {
            delay = FirstDelayMs;
            failures = 0;
        } else if (++failures >= MaxFailures) {
            return;
        }
        WaitStoppable(delay);
        // Doubling stops once delay reaches DoubleBelowMs, so it stays below twice that value.
        if (delay < DoubleBelowMs)
            delay *= 2;
    }
}

void TPushThread::Notify()
{
    QObject *context = FOptions.Context ? FOptions.Context : QCoreApplication::instance();
    if (!context || !FOnChange)
        return;
    std::shared_ptr<TPushState> state = FState;
    // Copies are captured so the queued call does not depend on this object; Stopped is read again
    // on the target thread, so a Stop issued after posting suppresses the callback.
    TJmapPushNotify onChange = FOnChange;
    QMetaObject::invokeMethod(
        context,
        [state, onChange] {
            if (!state->Stopped.load())
                onChange();
        },
        Qt::QueuedConnection);
}

void TPushThread::WaitStoppable(qint64 AMs)
{
    TClock &clock = FOptions.Clock ? *FOptions.Clock : GlobalClock();
    // Sleeps in WaitStepMs slices so a Stop is seen within one slice; the total wait rounds up to
    // a multiple of WaitStepMs.
    for (qint64 elapsed = 0; elapsed < AMs; elapsed += WaitStepMs) {
        if (IsStopped())
            return;
        clock.SleepMs(WaitStepMs);
    }
}

TJmapPushHandleRef StartJmapPush(const QString &AUrl, const QString &ALogin, const QString &APassword,
                                 TJmapPushNotify AOnChange, TJmapTokenFunc AGetToken,
                                 const TJmapPushOptions &AOptions)
{
    auto handle = std::make_shared<TPushHandle>();
    auto body = std::make_shared<TPushThread>(handle->FState, AUrl, ALogin, APassword, std::move(AOnChange),
                                              std::move(AGetToken), AOptions);
    std::shared_ptr<TPushState> state = handle->FState;
    // The lambda holds body and state by shared pointer, so both stay alive while the thread runs
    // even after the handle goes away and detaches it.
    handle->FThread = std::thread([body, state] {
        body->Execute();
        state->Running.store(false);
    });
    return handle;
}
