#pragma once
// The per-account IMAP runner: slow IMAP work that the user's navigation
// starts runs on the account's spare session on a background thread, one job
// per account at a time, further jobs waiting in the account's queue. When a
// page is shown the main session takes over the spare session's connection.
// Also: whether a load may run in the background (only what a click or a key
// in the trees, or the automatic reload after a poll, started), and the two
// jobs of the navigation: opening an IMAP account and loading the newest page
// of a folder.
//
// A job finds its account again by the account's instance id and its session
// by a session id, both never reused, so a job that outlives its account (the
// accounts were reloaded) frees its session and calls nothing.

#include "uMainController.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TBackgroundTasks;
class TEarlyImapSession;
class TImapClient;
class TMailboxEntry;
struct TMainServices;

// The account and folder trees: a left click, a double click or a key raises
// the navigation counter around the tree's own handling, during which the
// tree reports its change of node; so a change seen with the counter above 0
// was made by the user. ABeforeLeftPress runs first on a left click or a
// double click (the account tree remembers its node at the press).
class TNavTreeWidget : public QTreeWidget
{
public:
    explicit TNavTreeWidget(QWidget *AParent = nullptr) : QTreeWidget(AParent) {}
    void SetNavCounter(int *ACounter) { FCounter = ACounter; }
    void SetBeforeLeftPress(std::function<void()> AHook) { FBeforeLeftPress = std::move(AHook); }

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    template <class F>
    void Counted(F &&ABaseCall);
    int *FCounter = nullptr;
    std::function<void()> FBeforeLeftPress;
};

// The background part of a job on its session: a session already logged in
// is probed first when the job is an operation (one reconnection when the
// probe fails); a session not logged in is connected; the work runs; a load
// on a session that was logged in before is retried once after a
// reconnection, an operation and a first connection never. Returns the
// message of the exception that ended it, empty on success. AProbe is the
// session's NOOP.
QString RunImapJobOnSession(TImapClient &AClient, bool AIsOperation, const std::function<void(TImapClient &)> &AWork,
                            const std::function<void(TImapClient &)> &AProbe);

// Starts signing in the start-up account's IMAP session (uEarlyImapSession.h)
// as a background job: the account the option "DefaultMailbox" names, read
// with the accounts from the settings. Null when there is none to sign in,
// and while the rights check has locked the installation out.
std::shared_ptr<TEarlyImapSession> StartEarlyImapSession(TMainServices &AServices, TBackgroundTasks &ABackground);

class TMainImapRunner : public TMainController
{
public:
    using TWanted = std::function<bool()>;
    using TWork = std::function<void(TImapClient &)>;
    // The spare session (nullptr for a queued job that could not start) and
    // an error text, empty on success.
    using TDone = std::function<void(TImapClient *, const QString &)>;

    TMainImapRunner(TfrmMain &AMain, TMainState &AState);

    // Hooks the navigation counter into both trees.
    void InstallTreeHooks();

    // Runs AWork on the spare session in the background, then ADone on the
    // user-interface thread. False only when the job could not start (no
    // OAuth access token): nothing runs then. AWanted is asked only for a job
    // taken from the queue, just before it starts.
    bool RunImapLoad(TMailboxEntry *AEntry, TWanted AWanted, TWork AWork, TDone ADone, bool AIsOperation);
    bool AdoptImapSession(TMailboxEntry *AEntry, TImapClient *AOther);
    bool IsImapAsyncAllowed(const TMailboxEntry *AEntry) const;

    // Whether the main session would take over a result's session but for a
    // modal window open now.
    bool AdoptionWaitsForModalWindow(const TMailboxEntry *AEntry) const;
    // A result still to show that arrived while a modal window was open:
    // AApply runs with the account's spare session as soon as no modal
    // window is open and no job holds that session, unless AWanted turned
    // false or the account went meanwhile (then nothing runs).
    void ApplyWhenNoModalWindow(TMailboxEntry *AEntry, TWanted AWanted, std::function<void(TImapClient *)> AApply);

    bool BeginAsyncImapAccountOpen(TMailboxEntry *AEntry);
    bool BeginAsyncImapPageLoad(TMailboxEntry *AEntry, const QString &AFolderName, bool AAutoReload);

private:
    struct TJob;
    struct TPageJob;
    struct TWaitingResult
    {
        uint64_t EntryId = 0;
        TWanted Wanted;
        std::function<void(TImapClient *)> Apply;
    };
    void Complete(const std::shared_ptr<TJob> &AJob);
    void ApplyPage(const std::shared_ptr<TPageJob> &AJob, TImapClient *AClient, const QString &AErr);
    void ApplyWaitingResults();
    TMailboxEntry *FindEntry(uint64_t AInstanceId) const;

    // Results waiting for the modal windows to close, oldest first, and the
    // timer that looks again.
    QList<TWaitingResult> FWaiting;
    QTimer *FWaitTimer = nullptr;

    // The id of each account's current spare session, by account instance id.
    QHash<uint64_t, uint64_t> FSpareIds;
    uint64_t FLastSessionId = 0;
};
