#include "uUnreadPoll.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uClock.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uFolderNodeData.h"
#include "uInboxActivity.h"
#include "uMain.h"
#include "uMainMenus.h"
#include "uMailboxTypes.h"
#include "uMessageListView.h"
#include "uStatusPanel.h"

#include <QApplication>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Remembers when the application last saw a key or a mouse button, wheel or
// movement: Linux gives no system idle time, so the user counts as active
// while the program itself receives input.
class TUnreadPoll::TInputWatch : public QObject
{
public:
    explicit TInputWatch(TUnreadPoll &APoll) : FPoll(APoll) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            FPoll.NoteUserInput();
            break;
        default:
            break;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TUnreadPoll &FPoll;
};

TUnreadPoll::TUnreadPoll(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TUnreadPoll::~TUnreadPoll()
{
    delete FInputWatch;
}

void TUnreadPoll::Setup()
{
    FLastInputTick = Main.Services().ClockRef().TickMs();
    FInputWatch = new TInputWatch(*this);
    if (qApp)
        qApp->installEventFilter(FInputWatch);
    QObject::connect(Main.tmrUnreadCheck, &QTimer::timeout, &Main, [this] { tmrUnreadCheckTimer(); });
    QObject::connect(S.FUnreadRetryTimer, &QTimer::timeout, &Main, [this] { UnreadRetryTimerTick(); });
    QObject::connect(Main.btnRefreshMailboxes, &QToolButton::clicked, &Main, [this] { btnRefreshMailboxesClick(); });
}

void TUnreadPoll::NoteUserInput()
{
    FLastInputTick = Main.Services().ClockRef().TickMs();
}

// ---- Starting a cycle ----

void TUnreadPoll::RefreshUnreadCount()
{
    const bool isRetry = FNextPollIsRetry;
    FNextPollIsRetry = false;
    if (S.FMailboxes.empty() || S.FUnreadCheckBusy)
        return;
    S.FSecondsUntilUnreadCheck = AppSettings::UnreadCheckIntervalSec;
    S.FUnreadCheckBusy = true;
    std::vector<TMailboxEntry *> snapshot;
    snapshot.reserve(S.FMailboxes.size());
    for (const auto &entry : S.FMailboxes)
        snapshot.push_back(entry.get());
    Main.Background().StartCounted<TPollCycleResult>(
        [snapshot, env = MakeCycleEnv(), isRetry] { return RunPollCycle(snapshot, env, isRetry); },
        [this](TPollCycleResult result) { CycleCompleted(std::move(result)); });
}

TPollCycleEnv TUnreadPoll::MakeCycleEnv()
{
    TMainServices &svc = Main.Services();
    TfrmMain *main = &Main;
    TPollCycleEnv env;
    env.Clock = &svc.ClockRef();
    env.CreateImapClient = svc.CreateImapClient;
    env.CreateJmapAdapter = svc.CreateJmapAdapter;
    env.ShowJunkUnreadCount = AppSettings::ShowJunkUnreadCount;
    env.NewMailNotificationsEnabled = AppSettings::NewMailNotificationsEnabled;
    env.MailboxNotifications = [](const QString &email) { return GetMailboxNotifications(email); };
    env.GetImapLastVisitUid = [](const QString &email) { return GetImapInboxLastVisitUid(email); };
    env.SetImapLastVisitUid = [](const QString &email, qint64 uid) { SetImapInboxLastVisitUid(email, uid); };
    env.GetInboxActivity = [](const QString &email) { return GetInboxActivity(email); };
    env.TouchInboxActivity = [](const QString &email) { TouchInboxActivity(email); };
    env.NoteOAuthFailure = [main](TMailboxEntry *entry, const std::exception &e) { main->NoteOAuthFailure(entry, e); };
    env.NotifyAuthExpired = [main](TGraphClient *client, const QString &tenant) {
        QMetaObject::invokeMethod(
            main, [main, client, tenant] { main->NotifyAuthExpired(client, tenant); }, Qt::QueuedConnection);
    };
    env.AccountsDone = [this, main] {
        QMetaObject::invokeMethod(
            main,
            [this] {
                RefreshAccountCaptions();
                MarkStartupPollDone();
            },
            Qt::QueuedConnection);
    };
    env.SyncAccountContacts = svc.SyncAccountContacts;
    return env;
}

// ---- Completion ----

void TUnreadPoll::CycleCompleted(TPollCycleResult AResult)
{
    ReportPollErrors(AResult.Errors);
    ShowNewMailBalloons(AResult.NewMail);
    ReloadInboxAfterPoll(AResult.UnreadChanges);
    ApplyPollBackoff(AResult.AttemptedCount, AResult.NetworkErrorCount);
    UpdatePollStatus(AResult);
    ReopenAccountWhoseOpeningFailed();
    if (Main.tmrUnreadCheck->isActive())
        Main.tmrUnreadCheck->start(); // the next cycle one full period after this one
    S.FSecondsUntilUnreadCheck = Main.tmrUnreadCheck->interval() / 1000;
    SchedulePollRetry();
    Main.RebuildNewMessagesMenu();
}

void TUnreadPoll::ReportPollErrors(const QStringList &AErrors)
{
    RefreshAccountCaptions();
    if (S.FCurrentFolderIsImap)
        Main.UpdateJunkNotice();
    for (const QString &line : FreshPollErrorLines(AErrors, S.FUnreadErrorsSeen))
        Main.Log(line);
    S.FUnreadCheckBusy = false;
    Main.RunDeferredListReload();
    MarkStartupPollDone();
}

void TUnreadPoll::ShowNewMailBalloons(const QList<TNewMailNotice> &ANewMail)
{
    TMainServices &svc = Main.Services();
    for (const TNewMailNotice &notice : ANewMail) {
        S.FLastNotifiedMailbox = notice.Entry;
        if (!svc.TrayAvailable())
            continue;
        const QString title = NewMailBalloonTitle(notice);
        const QString text = NewMailBalloonText(notice);
        if (svc.ShowTrayBalloon)
            svc.ShowTrayBalloon(title, text);
        else
            Main.TrayIcon1->showMessage(title, text, QSystemTrayIcon::Information);
    }
}

void TUnreadPoll::ReloadInboxAfterPoll(const QStringList &AUnreadChanges)
{
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected || !AUnreadChanges.contains(selected->Email))
        return;
    UpdateInboxFolderCounts(selected->UnreadCount.load(), selected->TotalCount.load());
    const int scan = S.FImapScanSeq.load();
    if (scan != 0 && scan == S.FMsgLoadSeq.load())
        return;
    if (!IsInboxView())
        return;
    if (Main.lvMessages->SelectedLines().size() < 2) {
        S.FAutoReloadInProgress = true;
        try {
            Main.ReloadCurrentView();
        } catch (...) {
            S.FAutoReloadInProgress = false;
            throw;
        }
        S.FAutoReloadInProgress = false;
    } else {
        S.FListReloadDeferred = true;
    }
}

void TUnreadPoll::ApplyPollBackoff(int AAttempted, int ANetworkErrors)
{
    const int interval = AppSettings::UnreadCheckIntervalSec;
    const TPollBackoffStep step = ApplyBackoff(FBackoff, AAttempted, ANetworkErrors, interval);
    if (!step.Applied)
        return;
    if (FBackoff.IsOffline) {
        Main.tmrUnreadCheck->setInterval(step.PeriodSec * 1000);
        S.FSecondsUntilUnreadCheck = step.PeriodSec;
        if (step.LogConnectionLost)
            Main.Log(QStringLiteral("Connexion perdue - nouvelles tentatives espacées automatiquement."));
        return;
    }
    if (step.LogConnectionBack)
        Main.Log(QStringLiteral("Connexion rétablie."));
    if (Main.tmrUnreadCheck->interval() != interval * 1000)
        Main.tmrUnreadCheck->setInterval(interval * 1000);
}

void TUnreadPoll::UpdatePollStatus(const TPollCycleResult &AResult)
{
    const bool mild = AResult.IsRetry || (AResult.AttemptedCount > 0 && AResult.AttemptedCount == AResult.NetworkErrorCount);
    const QDateTime now = Main.Services().ClockRef().NowUtc();
    for (const auto &owned : S.FMailboxes) {
        TMailboxEntry *entry = owned.get();
        if (!entry->PollAttempted.load())
            continue;
        const bool ok = entry->UnreadCount.load() >= 0;
        if (ok) {
            entry->PollLastError = QString();
            entry->PollLastOk = now;
        } else {
            entry->PollLastError = AResult.PollErrors.value(entry);
        }
        bool becameOffline = false;
        const TAccountPollState next = NextAccountPollState({entry->PollFailStreak.load(), entry->PollOffline.load()},
                                                            ok, mild, &becameOffline);
        entry->PollFailStreak = next.FailStreak;
        entry->PollOffline = next.Offline;
        if (becameOffline)
            Main.Log(QStringLiteral("Compte hors ligne après %1 relevés en échec : %2 - clic droit > Reconnecter pour "
                                    "le remettre en service.")
                         .arg(next.FailStreak)
                         .arg(entry->Email));
    }
    bool errors = false;
    for (const auto &owned : S.FMailboxes) {
        const TMailboxEntry *entry = owned.get();
        if (entry->RestApiDisabled.load() || entry->MailHidden())
            continue;
        errors = errors || AccountInPollError(entry);
    }
    FPollStatusText = QStringLiteral("Dernier relevé ") + now.toLocalTime().toString(QStringLiteral("HH:mm"));
    FPollStatusErrors = errors;
    Main.StatusBar1->update();
    RefreshAccountCaptions();
}

// An account on show whose opening failed while its server did not answer
// is opened again once a poll reached it: it does not stay empty until the
// user clicks another account and back.
void TUnreadPoll::ReopenAccountWhoseOpeningFailed()
{
    TMailboxEntry *entry = S.FAccountOpenFailed;
    if (!entry || entry != Main.SelectedMailboxEntry() || !entry->PollAttempted.load()
        || entry->UnreadCount.load() < 0)
        return;
    S.FAccountOpenFailed = nullptr;
    Main.Log(QStringLiteral("Compte de nouveau joignable, réouverture : ") + entry->Email);
    // Opened as by the user's click: an IMAP account on its background runner.
    ++S.FImapAsyncNav;
    try {
        Main.tvMailboxesChange(Main.tvMailboxes->currentItem());
    } catch (...) {
        --S.FImapAsyncNav;
        throw;
    }
    --S.FImapAsyncNav;
}

void TUnreadPoll::SchedulePollRetry()
{
    bool pending = false;
    for (const auto &owned : S.FMailboxes) {
        const TMailboxEntry *entry = owned.get();
        if (!entry->RestApiDisabled.load() && !entry->PollOffline.load() && entry->UnreadCount.load() < 0 &&
            !entry->MailHidden()) {
            pending = true;
            break;
        }
    }
    if (SchedulePollRetryRule(FBackoff.IsOffline, pending, FUnreadRetryCount))
        S.FUnreadRetryTimer->start();
}

void TUnreadPoll::UnreadRetryTimerTick()
{
    S.FUnreadRetryTimer->stop();
    if (S.FUnreadCheckBusy || S.FMailboxes.empty())
        return;
    FNextPollIsRetry = true;
    RefreshUnreadCount();
}

// ---- Timers and button ----

void TUnreadPoll::tmrUnreadCheckTimer()
{
    RefreshUnreadCount();
    if (AppSettings::MailUpcomingPanelVisible)
        Main.RefreshMailUpcomingPanel();
}

void TUnreadPoll::btnRefreshMailboxesClick()
{
    if (S.FUnreadCheckBusy) {
        Main.Log(QStringLiteral("Pointage des comptes déjà en cours..."));
        return;
    }
    Main.Log(QStringLiteral("Pointage des comptes lancé manuellement..."));
    RefreshUnreadCount();
}

// ---- Helpers of the other areas ----

bool TUnreadPoll::AccountInPollError(const TMailboxEntry *AEntry)
{
    return AEntry && (AEntry->PollOffline.load() || AEntry->PollFailStreak.load() > 0);
}

void TUnreadPoll::ShowStartupPollBox()
{
    if (S.FStartupUnreadDone || FStartupUnreadBoxShown || !S.FUnreadCheckBusy || !Main.isVisible())
        return;
    FStartupUnreadBoxShown = true;
    Main.Services().ShowLoadingBox(&Main, QStringLiteral("Relevé des comptes en cours..."));
}

void TUnreadPoll::MarkStartupPollDone()
{
    S.FStartupUnreadDone = true;
    if (FStartupUnreadBoxShown) {
        FStartupUnreadBoxShown = false;
        Main.Services().HideLoadingBox();
    }
}

void TUnreadPoll::RefreshAccountCaptions()
{
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(Main.tvMailboxes); *it; ++it)
        nodes.append(*it);
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        QTreeWidgetItem *node = *it;
        TMailboxEntry *entry = TfrmMain::NodeEntry(node);
        if (!entry)
            continue;
        if (entry->RestApiDisabled.load()) {
            delete node;
            continue;
        }
        node->setText(0, Main.MailboxCaption(entry));
    }
    Main.tvMailboxes->viewport()->update();
}

bool TUnreadPoll::IsInboxView() const
{
    const TMailboxEntry *selected = Main.SelectedMailboxEntry();
    const QString inboxId = selected ? selected->InboxRealId.Get() : QString();
    return IsInboxFolder(S.FCurrentFolderId, inboxId, S.FCurrentFolderIsEws, S.FIsSearchMode);
}

bool TUnreadPoll::UserIsActive() const
{
    TUserActivityInputs in;
    in.ApplicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    in.WindowVisible = Main.isVisible();
    in.WindowMinimised = Main.isMinimized();
    in.WindowIsActive = Main.isActiveWindow();
    in.IdleMs = Main.Services().ClockRef().TickMs() - FLastInputTick;
    return UserIsActiveRule(in);
}

void TUnreadPoll::ResetNewSinceVisit()
{
    if (!IsInboxView() || Main.isMinimized() || !Main.isVisible())
        return;
    if (S.FAutoReloadInProgress && !UserIsActive())
        return;
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected)
        return;
    TouchInboxActivity(selected->Email);
    if (selected->NewSinceVisitCount.load() != 0) {
        selected->NewSinceVisitCount = 0;
        Main.RebuildNewMessagesMenu();
    }
}

void TUnreadPoll::UpdateInboxFolderCounts(int AUnread, int ATotal)
{
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected)
        return;
    const QString inboxId = selected->InboxRealId.Get();
    QTreeWidgetItem *root = S.FMailboxRootNode;
    if (inboxId.isEmpty() || !root)
        return;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem *node = root->child(i);
        TFolderNodeData *data = FolderNodeData(node);
        if (!data || !SameTextAscii(data->Id, inboxId))
            continue;
        data->UnreadCount = std::max(AUnread, 0);
        if (ATotal >= 0)
            data->TotalCount = ATotal;
        Main.RefreshFolderNodeCaption(node);
        return;
    }
}

void TUnreadPoll::RefreshFolderCountsGraph()
{
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    QTreeWidgetItem *root = S.FMailboxRootNode;
    if (S.FIsSearchMode || S.FCurrentFolderIsEws || !root || S.FClientFilteredTotal >= 0 || !selected ||
        !selected->Client)
        return;
    const bool inbox = IsInboxView();
    const QString id = inbox ? selected->InboxRealId.Get() : S.FCurrentFolderId;
    if (id.isEmpty())
        return;
    QTreeWidgetItem *node = nullptr;
    for (QTreeWidgetItemIterator it(Main.tvFolders); *it && !node; ++it) {
        const TFolderNodeData *data = FolderNodeData(*it);
        if (data && SameTextAscii(data->Id, id))
            node = *it;
    }
    if (!node)
        return;
    TFolderNodeData *data = FolderNodeData(node);
    try {
        const TGraphJsonPtr folder = selected->Client->GetFolder(selected->Email, id);
        if (folder) {
            data->UnreadCount = JsonInt(*folder, QStringLiteral("unreadItemCount"), data->UnreadCount);
            data->TotalCount = JsonInt(*folder, QStringLiteral("totalItemCount"), data->TotalCount);
        }
        if (inbox) {
            selected->UnreadCount = data->UnreadCount;
            RefreshAccountCaptions();
        }
    } catch (const std::exception &) {
        // The counts stay as they were; the next poll brings them.
    }
    Main.RefreshFolderNodeCaption(node);
}

void TUnreadPoll::NotifyAuthExpired(TGraphClient *AClient, const QString &ATenantName)
{
    if (!AClient || AClient->AuthExpiredNotified.exchange(true))
        return;
    const QString text =
        QStringLiteral("Votre accès est expiré, veuillez vous identifier à nouveau sur l'application afin de le mettre à "
                       "jour.\r\n\r\n(Compte concerné : ") +
        ATenantName + QStringLiteral(")\r\n\r\nOuvrir la fiche d'identification maintenant ?");
    if (Main.Services().DialogService().MessageDialog(text, mtWarning, {mbYes, mbNo}, mbYes) == mrYes)
        Main.Menus().OpenIdentificationForm();
}
