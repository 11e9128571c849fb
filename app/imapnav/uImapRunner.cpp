/*
 * Runs slow IMAP work for each account on that account's spare session, on a background thread,
 * one job per account at a time. RunImapLoad builds a job and gets or creates the spare session,
 * possibly taking over the start-up sign-in. RunImapJobOnSession does the background part, and
 * Complete then runs on the interface thread: it checks that the account and its session id still
 * match, calls Done, and starts queued jobs. A result that meets an open modal window waits in
 * FWaiting, retried by a single-shot timer. The trees raise S.FImapAsyncNav around their own
 * handling, which IsImapAsyncAllowed reads to let user navigation and automatic reloads run in the
 * background.
 */
#include "uImapRunner.h"
#include "uImapBusy.h"

#include "uAppSettings.h"
#include "uDataStore.h"
#include "uEarlyImapSession.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uInboxActivity.h"
#include "uListCache.h"
#include "uListFilterBar.h"
#include "uMain.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"
#include "uStartupTrace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// How often a result waiting for the modal windows to close looks again.
constexpr int kModalWaitMs = 300;

// Lowers the counter when the scope ends, also on an exception.
struct TNavRaise
{
    explicit TNavRaise(int &ACounter) : Counter(ACounter) { ++Counter; }
    ~TNavRaise() { --Counter; }
    int &Counter;
};

} // namespace

// ---- Trees ------------------------------------------------------------------

template <class F>
void TNavTreeWidget::Counted(F &&ABaseCall)
{
    // Without a counter hooked (InstallTreeHooks not run on this tree) the base handling runs
    // unchanged and nothing counts as navigation.
    if (!FCounter) {
        ABaseCall();
        return;
    }
    // The counter stays raised for the whole base call, so a node change the tree reports from
    // inside it sees a value above 0; it is lowered again even when the base handler throws.
    TNavRaise raise(*FCounter);
    ABaseCall();
}

void TNavTreeWidget::mousePressEvent(QMouseEvent *AEvent)
{
    // Only the left button counts as navigation; other buttons reach the base handler without the
    // hook or the counter.
    if (AEvent->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(AEvent);
        return;
    }
    // Runs before the base handler moves the current item, so the accounts tree's hook still sees
    // the node selected before the press.
    if (FBeforeLeftPress)
        FBeforeLeftPress();
    Counted([&] { QTreeWidget::mousePressEvent(AEvent); });
}

void TNavTreeWidget::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        QTreeWidget::mouseDoubleClickEvent(AEvent);
        return;
    }
    if (FBeforeLeftPress)
        FBeforeLeftPress();
    Counted([&] { QTreeWidget::mouseDoubleClickEvent(AEvent); });
}

void TNavTreeWidget::keyPressEvent(QKeyEvent *AEvent)
{
    // Every key counts, whatever it is, so arrow keys that move the current node are seen as the
    // user's.
    Counted([&] { QTreeWidget::keyPressEvent(AEvent); });
}

// ---- The background part of a job ------------------------------------------

QString RunImapJobOnSession(TImapClient &AClient, bool AIsOperation, const std::function<void(TImapClient &)> &AWork,
                            const std::function<void(TImapClient &)> &AProbe)
{
    try {
        // Read before any connection: it decides whether a failed work may be retried.
        const bool wasLoggedIn = AClient.LoggedIn();
        // An operation is never retried after it fails, so a logged-in session is probed first; a
        // failing probe is answered by a logout and a connect before the work.
        if (AIsOperation && wasLoggedIn) {
            try {
                AProbe(AClient);
            } catch (...) {
                AClient.Logout();
                AClient.Connect();
            }
        }
        try {
            if (!AClient.LoggedIn())
                AClient.Connect();
            AWork(AClient);
        } catch (...) {
            // Rethrown for an operation and for a session connected just now. Example: a load on a
            // logged-in session throws once, so the session logs out, connects and runs the work
            // again; a second throw reaches the outer catch.
            if (AIsOperation || !wasLoggedIn)
                throw;
            AClient.Logout();
            AClient.Connect();
            AWork(AClient);
        }
    } catch (...) {
        // Every exception, also from the reconnection or the retry, becomes the returned message.
        return DescribeException(std::current_exception());
    }
    return QString();
}

// ---- The start-up account's early sign-in -----------------------------------

std::shared_ptr<TEarlyImapSession> StartEarlyImapSession(TMainServices &AServices, TBackgroundTasks &ABackground)
{
    // No setting reader, no client factory, or a locked-out installation: no early sign-in, and
    // RunImapLoad later creates the session itself.
    if (!AServices.ReadSetting || !AServices.CreateImapClient || SecurityCheckLockedOut(AServices.ReadSetting))
        return nullptr;
    const QString app = QStringLiteral("App");
    const std::optional<TImapAccountConfig> account =
        EarlyImapAccount(AServices.ReadSetting(app, QStringLiteral("DefaultMailbox"), QString()),
                         LoadImapAccountConfigs());
    if (!account)
        return nullptr;
    // The sign-in's timing goes to the performance log as any other's.
    SetPerfLogEnabled(AServices.ReadSetting(app, QStringLiteral("PerfLog"), QString()) == QLatin1String("1"));
    std::shared_ptr<TImapClient> client(AServices.CreateImapClient(*account));
    if (!client)
        return nullptr;
    StartupMark("startup-sign-in");
    // The sign-in runs as an uncounted background job with no completion on the interface thread.
    return TEarlyImapSession::Start(*account, std::move(client), [&ABackground](std::function<void()> AJob) {
        ABackground.StartUncounted(std::move(AJob), nullptr);
    });
}

// ---- Runner -----------------------------------------------------------------

struct TMainImapRunner::TJob
{
    uint64_t EntryId = 0;
    TMailboxEntry *Entry = nullptr; // dereferenced only once found again by EntryId
    // The spare session's id when the job started; Complete compares it with FSpareIds to tell
    // whether the session was replaced meanwhile.
    uint64_t SessionId = 0;
    std::shared_ptr<TImapClient> Client;
    // The early sign-in of a session taken from start-up: waited for first.
    std::shared_ptr<TEarlyImapSession> Early;
    bool IsOperation = false;
    TWanted Wanted;
    TWork Work;
    TDone Done;
    // Written by the background part, read by Complete on the interface thread after the job has
    // ended.
    QString ErrMsg;
};

TMainImapRunner::TMainImapRunner(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState)
{
    // Parented to the main window, which owns it; single-shot, started again only while results
    // wait.
    FWaitTimer = new QTimer(&AMain);
    FWaitTimer->setSingleShot(true);
    FWaitTimer->setInterval(kModalWaitMs);
    QObject::connect(FWaitTimer, &QTimer::timeout, &AMain, [this] { ApplyWaitingResults(); });
}

void TMainImapRunner::InstallTreeHooks()
{
    // A tree that is not a TNavTreeWidget gets no hooks, and its changes never count as the user's
    // navigation.
    if (auto *accounts = dynamic_cast<TNavTreeWidget *>(Main.tvMailboxes)) {
        accounts->SetNavCounter(&S.FImapAsyncNav);
        accounts->SetBeforeLeftPress([this] { S.FMailboxSelectedAtPress = Main.tvMailboxes->currentItem(); });
    }
    if (auto *folders = dynamic_cast<TNavTreeWidget *>(Main.tvFolders))
        folders->SetNavCounter(&S.FImapAsyncNav);
}

TMailboxEntry *TMainImapRunner::FindEntry(uint64_t AInstanceId) const
{
    // Linear search by instance id; null once the accounts were reloaded, since ids are not
    // reused.
    for (const auto &e : S.FMailboxes)
        if (e->InstanceId == AInstanceId)
            return e.get();
    return nullptr;
}

bool TMainImapRunner::RunImapLoad(TMailboxEntry *AEntry, TWanted AWanted, TWork AWork, TDone ADone, bool AIsOperation)
{
    auto job = std::make_shared<TJob>();
    job->EntryId = AEntry->InstanceId;
    job->Entry = AEntry;
    job->IsOperation = AIsOperation;
    job->Wanted = AWanted;
    job->Work = AWork;
    job->Done = ADone;

    // One job per account: the new one is queued as a closure that calls RunImapLoad again, so it
    // gets its token and spare session anew when it starts.
    if (AEntry->ImapLoading) {
        // Queued: started by the completion of the running job, when still wanted.
        AEntry->ImapPending.append([this, AEntry, AWanted, AWork, ADone, AIsOperation] {
            if (!AWanted())
                return;
            // The caller already got true, so a queued job that cannot start reports through Done
            // with a null session.
            if (!RunImapLoad(AEntry, AWanted, AWork, ADone, AIsOperation) && ADone)
                ADone(nullptr, QStringLiteral("connexion impossible"));
        });
        return true;
    }

    const TImapAccountConfig account = AEntry->ImapAccount.Get();
    QString token;
    const bool oauth = IsOAuthAccount(account);
    // A token that cannot be had ends the call before anything changes: ImapLoading stays false
    // and no session is created.
    if (oauth) {
        try {
            token = GetOAuthAccessToken(account.EmailAddress, account.OAuthProvider, account.OAuthRefreshToken);
        } catch (...) {
            return false;
        }
    }
    std::shared_ptr<TImapClient> spare = AEntry->ImapSpare.Get();
    if (!spare) {
        // The start-up account's session may be signing in already (never
        // one of an OAuth account).
        if (S.FEarlyImapSession) {
            // When Take returns a session, the early session moves into the job, so the background
            // part waits for its sign-in and no later job sees it.
            spare = S.FEarlyImapSession->Take(account);
            if (spare)
                job->Early = std::exchange(S.FEarlyImapSession, nullptr);
        }
        if (!spare)
            spare = std::shared_ptr<TImapClient>(Main.Services().CreateImapClient(account));
        AEntry->ImapSpare.Set(spare);
        // Each new spare session takes the next id, e.g. the third one made gets 3; Complete
        // ignores a job whose id is no longer the account's.
        FSpareIds.insert(AEntry->InstanceId, ++FLastSessionId);
    }
    job->Client = spare;
    job->SessionId = FSpareIds.value(AEntry->InstanceId);
    // The token is set again on every job, as the session may be reused by jobs that follow.
    if (oauth)
        spare->UseXOAuth2(account.EmailAddress, token);
    // Not into a session still signing in on its thread (nothing was cached
    // before it anyway).
    if (!AEntry->ImapOpBusy && AEntry->ImapClient && !job->Early)
        spare->CopyPreviewCacheFrom(AEntry->ImapClient.get());

    // While set, further jobs for the account queue; Complete clears it.
    AEntry->ImapLoading = true;
    Main.Background().StartCounted(
        [job] {
            if (const std::shared_ptr<TEarlyImapSession> early = std::exchange(job->Early, nullptr)) {
                // A failed sign-in becomes the job's error and the work does not run.
                job->ErrMsg = early->WaitForSignIn();
                if (!job->ErrMsg.isEmpty())
                    return;
            }
            job->ErrMsg = RunImapJobOnSession(*job->Client, job->IsOperation, job->Work,
                                              [](TImapClient &c) { c.Noop(); });
        },
        [this, job] { Complete(job); });
    return true;
}

void TMainImapRunner::Complete(const std::shared_ptr<TJob> &AJob)
{
    // Once the application is terminating nothing is touched, not even the account.
    if (ApplicationTerminating())
        return;
    TMailboxEntry *entry = FindEntry(AJob->EntryId);
    // The account went: its session id is dropped from the map.
    if (!entry)
        FSpareIds.remove(AJob->EntryId);
    if (!entry || !FSpareIds.contains(AJob->EntryId) || FSpareIds.value(AJob->EntryId) != AJob->SessionId ||
        entry->ImapSpare.Get() != AJob->Client) {
        // The account went (or has another spare session): the job's reference
        // is the last one, and the session goes with it.
        AJob->Client.reset();
        return;
    }
    // Cleared before Done, so a job that Done starts runs at once instead of queuing.
    entry->ImapLoading = false;
    try {
        if (AJob->Done)
            AJob->Done(AJob->Client.get(), AJob->ErrMsg);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur en tâche de fond : ") + DescribeException(std::current_exception()));
    }
    // Stops once a queued job starts (ImapLoading set again); the rest waits for that job's
    // Complete. An unwanted queued job returns at once and the next one is tried.
    while (!entry->ImapLoading && !entry->ImapPending.isEmpty()) {
        const std::function<void()> next = entry->ImapPending.takeFirst();
        next();
        // The queued job may have removed the account (a Done that reloads).
        if (FindEntry(AJob->EntryId) != entry)
            return;
    }
}

bool TMainImapRunner::AdoptImapSession(TMailboxEntry *AEntry, TImapClient *AOther)
{
    // Refused while an operation holds the main session, when there is none, or while a modal
    // window is open; the spare then keeps its result.
    if (!AOther || !AEntry || AEntry->ImapOpBusy || !AEntry->ImapClient || QApplication::activeModalWidget())
        return false;
    // The main session takes the spare's connection first, then its preview cache.
    AEntry->ImapClient->AdoptSessionFrom(*AOther);
    AEntry->ImapClient->CopyPreviewCacheFrom(AOther);
    return true;
}

bool TMainImapRunner::AdoptionWaitsForModalWindow(const TMailboxEntry *AEntry) const
{
    // The conditions of AdoptImapSession, with the modal window as the only obstacle.
    return AEntry && !AEntry->ImapOpBusy && AEntry->ImapClient && QApplication::activeModalWidget();
}

void TMainImapRunner::ApplyWhenNoModalWindow(TMailboxEntry *AEntry, TWanted AWanted,
                                             std::function<void(TImapClient *)> AApply)
{
    // Kept by instance id rather than pointer, so a result whose account went is dropped.
    FWaiting.append({AEntry->InstanceId, std::move(AWanted), std::move(AApply)});
    // One timer for all waiting results; it is not restarted while active, so the next look is not
    // pushed back.
    if (!FWaitTimer->isActive())
        FWaitTimer->start();
}

void TMainImapRunner::ApplyWaitingResults()
{
    if (ApplicationTerminating())
        return;
    // Taken out first: an Apply may call ApplyWhenNoModalWindow, which appends to FWaiting.
    QList<TWaitingResult> waiting = std::exchange(FWaiting, {});
    QList<TWaitingResult> later;
    for (TWaitingResult &w : waiting) {
        TMailboxEntry *entry = FindEntry(w.EntryId);
        // A result no longer wanted, or whose account went, is dropped for good.
        if (!entry || !w.Wanted())
            continue;
        // The spare session is the background thread's while a job runs.
        if (QApplication::activeModalWidget() || entry->ImapLoading) {
            later.append(std::move(w));
            continue;
        }
        try {
            w.Apply(entry->ImapSpare.Get().get());
        } catch (...) {
            Main.Log(QStringLiteral("Erreur en tâche de fond : ") + DescribeException(std::current_exception()));
        }
    }
    // Anything an applied result set waiting comes after what already waited.
    later.append(FWaiting);
    FWaiting = std::move(later);
    // The timer runs again only while something still waits.
    if (!FWaiting.isEmpty())
        FWaitTimer->start();
}

bool TMainImapRunner::IsImapAsyncAllowed(const TMailboxEntry *AEntry) const
{
    // JMAP accounts and accounts whose session an operation holds load synchronously; otherwise
    // only navigation inside a tree handler, or an automatic reload, goes to the background.
    return AEntry && AEntry->IsImapAccount() && !AEntry->IsJmapAccount && !AEntry->ImapOpBusy &&
           (S.FImapAsyncNav > 0 || S.FAutoReloadInProgress);
}

// ---- Account opening --------------------------------------------------------

bool TMainImapRunner::BeginAsyncImapAccountOpen(TMailboxEntry *AEntry)
{
    Main.ResetFolderTree(AEntry);
    Main.ListCache().ClearMessageList();
    S.FCurrentFolderId.clear();
    S.FCurrentFolderLabel.clear();
    S.FCurrentFolderIsEws = false;
    S.FCurrentFolderIsImap = false;
    Main.lblPageInfo->clear();
    Main.ClearPreview();

    // INBOX is made current only to try the cached list; without one the current folder is cleared
    // again and the list stays empty.
    S.FCurrentFolderIsImap = true;
    S.FCurrentFolderId = QStringLiteral("INBOX");
    S.FCurrentFolderLabel = QStringLiteral("INBOX");
    S.FCurrentPage = 1;
    // A cached inbox is shown at once and the loading box closed; otherwise the box stays until
    // the folders arrive.
    if (Main.ShowCachedList(AEntry, QStringLiteral("INBOX"))) {
        Main.Services().HideLoadingBox();
    } else {
        S.FCurrentFolderIsImap = false;
        S.FCurrentFolderId.clear();
        S.FCurrentFolderLabel.clear();
    }

    // Each opening raises the sequence, so a later opening makes this one unwanted, in the queue
    // and in Done.
    const int mySeq = ++S.FAccountOpenSeq;
    // Filled by the work on the background thread, read by Done afterwards.
    auto folders = std::make_shared<QList<TImapFolder>>();
    return RunImapLoad(
        AEntry, [this, mySeq] { return mySeq == S.FAccountOpenSeq; },
        [folders](TImapClient &c) { *folders = c.ListFolders(); },
        [this, AEntry, mySeq, folders](TImapClient *, const QString &AErr) {
            if (mySeq != S.FAccountOpenSeq)
                return;
            // The user went to another account meanwhile: only the loading box is closed.
            if (Main.SelectedMailboxEntry() != AEntry) {
                Main.Services().HideLoadingBox();
                return;
            }
            Main.ListFilters().LoadMasterCategories();
            if (!AErr.isEmpty()) {
                Main.Log(QStringLiteral("Erreur chargement des dossiers IMAP : ") + AErr);
                S.FAccountOpenFailed = AEntry;
                Main.CachedListRefreshFailed();
                if (S.FMailboxRootNode)
                    S.FMailboxRootNode->setExpanded(true);
                Main.Services().HideLoadingBox();
                return;
            }
            AEntry->ImapTrashName = TImapClient::TrashFolderNameIn(*folders);
            AEntry->ImapTrashResolved = true;
            Main.ResetFolderTree(AEntry);
            Main.ApplyImapFolderTree(AEntry, *folders);
            {
                // Raised around the inbox selection, so the folder load it starts counts as
                // navigation and may run in the background.
                TNavRaise raise(S.FImapAsyncNav);
                Main.SelectInboxFolder(AEntry, QString());
            }
            Main.Services().HideLoadingBox();
        },
        false);
}

// ---- Newest page of a folder ------------------------------------------------

struct TMainImapRunner::TPageJob
{
    TMailboxEntry *Entry = nullptr;
    QString FolderName;
    bool AutoReload = false;
    int MySeq = 0;
    // The main session's ModCount at the start; an automatic reload is dropped when it changed
    // meanwhile.
    qint32 ModBefore = 0;
    TImapFolderStatus Status;
    QList<TImapMessageHeader> Headers;
};

bool TMainImapRunner::BeginAsyncImapPageLoad(TMailboxEntry *AEntry, const QString &AFolderName, bool AAutoReload)
{
    auto job = std::make_shared<TPageJob>();
    job->Entry = AEntry;
    job->FolderName = AFolderName;
    job->AutoReload = AAutoReload;
    // Not raised here: any later load raises FMsgLoadSeq and makes this one stale.
    job->MySeq = S.FMsgLoadSeq;
    job->ModBefore = AEntry->ImapClient ? AEntry->ImapClient->ModCount() : 0;
    // Read on the interface thread and copied into the work, which runs on another thread.
    const int pageSize = AppSettings::MessagesPageSize;
    const bool withPreview = AppSettings::ShowMessagePreviewLinesImap;

    // Only an empty list shows the loading text; rows on screen stay, with their page buttons,
    // until the page arrives.
    if (Main.ListCache().ListItemCount() == 0) {
        Main.lblPageInfo->setText(QStringLiteral("Chargement..."));
        Main.btnPrevPage->setEnabled(false);
        Main.btnNextPage->setEnabled(false);
    }

    auto work = [job, pageSize, withPreview](TImapClient &c) {
        job->Headers.clear();
        job->Status = c.SelectFolder(job->FolderName);
        const int exists = job->Status.ExistsCount;
        // The newest page: sequence numbers from exists − pageSize + 1 to exists. With 120
        // messages and pages of 50 that is 71 to 120; with 30 messages, 1 to 30; an empty folder
        // fetches nothing.
        if (exists > 0)
            job->Headers = c.FetchMessageList(std::max(1, exists - pageSize + 1), exists, withPreview);
    };
    auto done = [this, job](TImapClient *AClient, const QString &AErr) { ApplyPage(job, AClient, AErr); };
    const int mySeq = job->MySeq;
    return RunImapLoad(AEntry, [this, mySeq] { return mySeq == S.FMsgLoadSeq; }, work, done, false);
}

void TMainImapRunner::ApplyPage(const std::shared_ptr<TPageJob> &AJob, TImapClient *AClient, const QString &AErr)
{
    TMailboxEntry *entry = AJob->Entry;
    // Still the latest load, the same account selected, an IMAP folder on show rather than a
    // search, and the same folder by ASCII case-insensitive name.
    auto current = [this, AJob] {
        return AJob->MySeq == S.FMsgLoadSeq && Main.SelectedMailboxEntry() == AJob->Entry && S.FCurrentFolderIsImap &&
               !S.FIsSearchMode && SameTextAscii(S.FCurrentFolderId, AJob->FolderName);
    };
    if (!current())
        return;
    if (!AErr.isEmpty()) {
        Main.Log(QStringLiteral("Erreur chargement du dossier IMAP \"%1\" : %2").arg(AJob->FolderName, AErr));
        Main.CachedListRefreshFailed();
        if (Main.ListCache().ListItemCount() == 0)
            Main.lblPageInfo->setText(QStringLiteral("Chargement impossible"));
        return;
    }
    // With several rows selected, an automatic reload is deferred through FListReloadDeferred
    // rather than shown.
    if (AJob->AutoReload && Main.ListCache().ListSelectedCount() > 1) {
        S.FListReloadDeferred = true;
        return;
    }
    // The main session changed since the job began, so the fetched page is dropped without
    // deferring.
    if (AJob->AutoReload && entry->ImapClient && entry->ImapClient->ModCount() != AJob->ModBefore)
        return;
    if (!AdoptImapSession(entry, AClient)) {
        // The page the user asked for, and any page while the list shows
        // none, is shown once the dialog on screen closes; an automatic
        // reload over rows on screen runs again later.
        if ((!AJob->AutoReload || Main.ListCache().ListItemCount() == 0) && AdoptionWaitsForModalWindow(entry)) {
            // current is evaluated again at each look of the timer; the retry passes the spare
            // session and an empty error.
            ApplyWhenNoModalWindow(entry, current,
                                   [this, AJob](TImapClient *ASpare) { ApplyPage(AJob, ASpare, QString()); });
            return;
        }
        Main.CachedListRefreshFailed();
        if (AJob->AutoReload) {
            S.FListReloadDeferred = true;
        } else {
            // The move or copy that holds the session reloads the view when
            // it ends.
            Main.Log(kImapBusyLine);
        }
        return;
    }
    // Opening the inbox, or an automatic reload while the user is active, stores UIDNEXT as the
    // last visit; the menu is rebuilt only when the count was not already 0.
    if (SameTextAscii(AJob->FolderName, QStringLiteral("INBOX")) && (!AJob->AutoReload || Main.UserIsActive())) {
        SetImapInboxLastVisitUid(entry->Email, AJob->Status.UidNext);
        if (entry->NewSinceVisitCount != 0) {
            entry->NewSinceVisitCount = 0;
            Main.RebuildNewMessagesMenu();
        }
    }
    // ShowImapPage reads FAutoReloadInProgress; its previous value is restored afterwards, also
    // when ShowImapPage throws.
    const bool previous = S.FAutoReloadInProgress;
    S.FAutoReloadInProgress = AJob->AutoReload;
    try {
        // The newest page is page 1, its total is the folder's message count, and the list was not
        // filtered on the client.
        Main.ShowImapPage(entry, 1, AJob->Headers, AJob->Status.ExistsCount, false);
    } catch (...) {
        S.FAutoReloadInProgress = previous;
        throw;
    }
    S.FAutoReloadInProgress = previous;
}

bool TfrmMain::RunImapLoad(TMailboxEntry *AEntry, std::function<bool()> AWanted,
                           std::function<void(TImapClient &)> AWork,
                           std::function<void(TImapClient *, const QString &)> ADone, bool AIsOperation)
{
    // The TfrmMain entry points forward their arguments to the runner unchanged.
    return FImapRunner->RunImapLoad(AEntry, std::move(AWanted), std::move(AWork), std::move(ADone), AIsOperation);
}
bool TfrmMain::AdoptImapSession(TMailboxEntry *AEntry, TImapClient *AOther)
{
    return FImapRunner->AdoptImapSession(AEntry, AOther);
}
bool TfrmMain::IsImapAsyncAllowed(TMailboxEntry *AEntry) const { return FImapRunner->IsImapAsyncAllowed(AEntry); }
bool TfrmMain::BeginAsyncImapAccountOpen(TMailboxEntry *AEntry)
{
    return FImapRunner->BeginAsyncImapAccountOpen(AEntry);
}
bool TfrmMain::BeginAsyncImapPageLoad(TMailboxEntry *AEntry, const QString &AFolderName, bool AAutoReload)
{
    return FImapRunner->BeginAsyncImapPageLoad(AEntry, AFolderName, AAutoReload);
}
