#pragma once
// Unread polling of the main window: poll cycles on the timer, the buttons
// and the reconnect actions; their completion on the user-interface thread
// (error lines logged once per run, new-mail balloons, the reload of the shown
// inbox after a change, the offline back-off of the period, each account's
// fail streak and offline mark, the retry of counts still unknown), the
// start-up wait box, the inbox visit bookkeeping and the expired-access
// notice of a tenant.
//
// One cycle at a time (FUnreadCheckBusy); the cycle itself is RunPollCycle on
// a counted background job.

#include "uMainController.h"
#include "uUnreadPollCycle.h"
#include "uUnreadPollLogic.h"

#include <QObject>
#include <QString>

class QEvent;
class TGraphClient;
class TMailboxEntry;

class TUnreadPoll : public TMainController
{
public:
    TUnreadPoll(TfrmMain &AMain, TMainState &AState);
    ~TUnreadPoll() override;

    // Connects the timers, the retry timer and the refresh button; starts
    // watching the user's input (UserIsActive).
    void Setup();

    void RefreshUnreadCount();
    static bool AccountInPollError(const TMailboxEntry *AEntry);
    void ShowStartupPollBox();
    void MarkStartupPollDone();
    void RefreshAccountCaptions();
    bool IsInboxView() const;
    bool UserIsActive() const;
    void ResetNewSinceVisit();
    void UpdateInboxFolderCounts(int AUnread, int ATotal);
    // The shown Graph folder's counts read again from the service (synchronous).
    void RefreshFolderCountsGraph();
    void NotifyAuthExpired(TGraphClient *AClient, const QString &ATenantName);

    void tmrUnreadCheckTimer();
    void btnRefreshMailboxesClick();
    void UnreadRetryTimerTick();

    // The status shown by the poll status display.
    bool IsOffline() const { return FBackoff.IsOffline; }
    const QString &PollStatusText() const { return FPollStatusText; }
    bool PollStatusErrors() const { return FPollStatusErrors; }

    // Read by tests.
    bool NextPollIsRetry() const { return FNextPollIsRetry; }
    int UnreadRetryCount() const { return FUnreadRetryCount; }
    int ConsecutiveNetworkFailures() const { return FBackoff.ConsecutiveNetworkFailures; }

private:
    TPollCycleEnv MakeCycleEnv();
    void CycleCompleted(TPollCycleResult AResult);
    void ReportPollErrors(const QStringList &AErrors);
    void ShowNewMailBalloons(const QList<TNewMailNotice> &ANewMail);
    void ReloadInboxAfterPoll(const QStringList &AUnreadChanges);
    void ApplyPollBackoff(int AAttempted, int ANetworkErrors);
    void UpdatePollStatus(const TPollCycleResult &AResult);
    void ReopenAccountWhoseOpeningFailed();
    void SchedulePollRetry();
    void NoteUserInput();

    class TInputWatch;
    friend class TInputWatch;
    TInputWatch *FInputWatch = nullptr;
    qint64 FLastInputTick = 0;

    bool FNextPollIsRetry = false;
    TPollBackoffState FBackoff;
    int FUnreadRetryCount = 0;
    QString FPollStatusText;
    bool FPollStatusErrors = false;
    bool FStartupUnreadBoxShown = false;
};
