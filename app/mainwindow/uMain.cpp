/*
 * Builds the main window and wires its areas together. The constructor completes the services,
 * starts the background-task runner and the early IMAP sign-in, and creates the controls, the
 * reading pane's browser host and the calendar area. It then builds one controller per area, each
 * bound to the window and its shared state, and wires them up. The life-cycle controller's
 * FormCreate decides whether polling, status and OAuth reconnection start; FormShow,
 * FormCloseQuery, FormClose and FormDestroy then follow the window's own events. A helper object
 * creates the reading pane's browser once, after the first paint of a list with rows or, failing
 * that, a delay after the window's first paint; most other methods forward to one controller.
 */
#include "uMain.h"

#include "uAccountOpen.h"
#include "uAccountTree.h"
#include "uClock.h"
#include "uDeleteUndo.h"
#include "uEarlyImapSession.h"
#include "uFolderCommands.h"
#include "uFolderPath.h"
#include "uMessageMarks.h"
#include "uFolderTree.h"
#include "uGraphPages.h"
#include "uHandOver.h"
#include "uImapPages.h"
#include "uImapRunner.h"
#include "uJunk.h"
#include "uImapAttachScan.h"
#include "uMessageSearch.h"
#include "uListCache.h"
#include "uListFilterBar.h"
#include "uMainDataCommands.h"
#include "uMainAccounts.h"
#include "uMainLayout.h"
#include "uMainLifeCycle.h"
#include "uMainLogic.h"
#include "uMainMenus.h"
#include "uMainTray.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageTransfer.h"
#include "uOAuthReconnect.h"
#include "uOpenWindows.h"
#include "uPollStatus.h"
#include "uSmallWindows.h"
#include "uStartupTrace.h"
#include "uUnreadPoll.h"
#include "uWindowRegistry.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QShowEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <utility>

namespace {

// The browser of the reading pane is made after the first paint of the
// message list with rows in it, so that the web engine's start does not hold
// the list back, or this long after the window's first paint when no list is
// painted by then (no account chosen at start, an empty or failed inbox).
constexpr int kBrowserAfterWindowPaintMs = 2000;

// Watches the first paint of the window and of the message list with rows
// in it. Each is noted in the start-up marks, and the reading pane's browser
// is created behind it, from an event queued after the paint.
class TFirstPaints : public QObject
{
public:
    // Parented to the window, so it is freed with it. It filters the list's viewport rather than
    // the list itself, because a list view's rows are painted on its viewport.
    TFirstPaints(QWidget *AWindow, QAbstractItemView *AList, std::function<void()> ACreateBrowser)
        : QObject(AWindow), FWindow(AWindow), FList(AList), FCreateBrowser(std::move(ACreateBrowser))
    {
        AWindow->installEventFilter(this);
        AList->viewport()->installEventFilter(this);
    }

    // Never consumes an event: every path returns false, so the filter only observes paints.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::Paint)
            return false;
        if (AWatched == FWindow) {
            // Removed on the first window paint, so this branch runs once. The mark goes on a zero
            // timer so that it is taken after the paint has ended.
            FWindow->removeEventFilter(this);
            QTimer::singleShot(0, this, [] { StartupMark("window-painted"); });
            // This is the fallback trigger for the browser. It has this object as its context, so
            // Qt drops it if the window goes first.
            QTimer::singleShot(kBrowserAfterWindowPaintMs, this, [this] { CreateBrowser(); });
        } else if (AWatched == FList->viewport() && FList->model() && FList->model()->rowCount() > 0) {
            // A list paint only counts when the model has rows. Paints of an empty list leave the
            // filter in place, so the first paint after rows arrive is the one that triggers.
            FList->viewport()->removeEventFilter(this);
            // Queued rather than run inside the paint, so the browser's creation does not happen
            // in the middle of the list's paint.
            QTimer::singleShot(0, this, [this] {
                StartupMark("list-painted");
                CreateBrowser();
            });
        }
        return false;
    }

private:
    void CreateBrowser()
    {
        // std::exchange empties FCreateBrowser before the call. Whichever trigger comes second
        // (list paint or window timer) finds it empty and does nothing, so the browser and its
        // mark are each made at most once.
        if (auto create = std::exchange(FCreateBrowser, nullptr)) {
            create();
            StartupMark("browser-created");
        }
    }

    QWidget *FWindow;
    QAbstractItemView *FList;
    std::function<void()> FCreateBrowser;
};

} // namespace

TfrmMain::TfrmMain(TMainServices AServices, QWidget *AParent) : QMainWindow(AParent), FServices(std::move(AServices))
{
    // The services are completed first, with a log procedure that writes through this window's
    // Log.
    FillMainServiceDefaults(FServices, [this](const QString &AText) { Log(AText); });
    // The window hidden in the tray must survive the closing of any other
    // window: the program ends when this window really closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Built before any controller, with FBackgroundThreadsBusy as its counter and RunInBackground
    // as its executor; an empty executor makes it use its own pool. The early IMAP sign-in on the
    // next lines already queues work on it.
    FBackground = std::make_unique<TBackgroundTasks>(this, FBackgroundThreadsBusy, FServices.RunInBackground);
    FBackground->SetErrorHandler([this](const QString &line) { Log(line); });
    // The start-up account's sign-in runs while the window is built.
    FEarlyImapSession = StartEarlyImapSession(FServices, *FBackground);

    CreateControls();
    FReadingPane = FServices.CreateReadingPane(*this);
    // Only the browser host goes into the preview panel now; the browser itself comes later
    // through TFirstPaints.
    WVWindowParent3 = FReadingPane->CreateBrowserHost(pnlPreview);
    pnlPreview->layout()->addWidget(WVWindowParent3);
    FCalendarArea = FServices.CreateCalendarArea(*this);

    // Every controller gets the window and the same TMainState. All of them are created before any
    // Connect or Setup call below, so each one exists when the wiring runs.
    TMainState &state = *this;
    FLayout = std::make_unique<TMainLayout>(*this, state);
    FTray = std::make_unique<TMainTray>(*this, state);
    FDataCommands = std::make_unique<TMainDataCommands>(*this, state);
    FLifeCycle = std::make_unique<TMainLifeCycle>(*this, state);
    FMessageList = std::make_unique<TMainMessageList>(*this, state);
    FListFilters = std::make_unique<TMainListFilters>(*this, state);
    FGraphPages = std::make_unique<TMainGraphPages>(*this, state);
    FListCacheArea = std::make_unique<TMainListCache>(*this, state);
    FImapPages = std::make_unique<TMainImapPages>(*this, state);
    FMessageSearch = std::make_unique<TMainMessageSearch>(*this, state);
    FImapAttachScan = std::make_unique<TMainImapAttachScan>(*this, state);
    FFolderTree = std::make_unique<TMainFolderTree>(*this, state);
    FFolderCommands = std::make_unique<TMainFolderCommands>(*this, state);
    FFolderPath = std::make_unique<TMainFolderPath>(*this, state);
    FImapRunner = std::make_unique<TMainImapRunner>(*this, state);
    FUnreadPoll = std::make_unique<TUnreadPoll>(*this, state);
    FHandOver = std::make_unique<TMainHandOver>(*this, state);
    FMenus = std::make_unique<TMainMenus>(*this, state);
    FPollStatus = std::make_unique<TPollStatus>(*this, state);
    FOAuthReconnect = std::make_unique<TOAuthReconnect>(*this, state);
    FOpenWindows = std::make_unique<TMainOpenWindows>(*this, state);
    FDeleteUndo = std::make_unique<TMainDeleteUndo>(*this, state);
    FMessageTransfer = std::make_unique<TMainMessageTransfer>(*this, state);
    FJunk = std::make_unique<TMainJunk>(*this, state);
    FAccounts = std::make_unique<TMainAccounts>(*this, state);
    FAccountTree = std::make_unique<TMainAccountTree>(*this, state);
    FAccountOpen = std::make_unique<TMainAccountOpen>(*this, state);
    FMessageMarks = std::make_unique<TMainMessageMarks>(*this, state);

    // Wiring of the areas needed in every case. The unread poll, the poll status and the OAuth
    // reconnection get their Setup only after a completed creation, further down.
    FLayout->Connect();
    FMessageList->Setup();
    FListFilters->Connect();
    FGraphPages->Connect();
    FMessageSearch->Connect();
    FFolderTree->Connect();
    FFolderCommands->Setup();
    FImapRunner->InstallTreeHooks();
    FMenus->Setup();
    FDeleteUndo->Connect();
    FMessageTransfer->Connect();
    FJunk->Connect();
    FAccountOpen->Setup();
    FMessageMarks->Setup();
    // A real quit is requested before close, so this close is not treated as hiding to the tray.
    connect(miQuit, &QAction::triggered, this, [this] {
        RequestRealQuit();
        close();
    });
    // The quit buttons of the three ribbons all trigger the same menu action, and with it the same
    // quit path.
    for (QToolButton *quit : {btnQuit, btnCalQuit, btnContactsQuit})
        connect(quit, &QToolButton::clicked, miQuit, &QAction::trigger);
    connect(miAbout, &QAction::triggered, this, [] { ShowAboutBox(); });

    try {
        FCreationCompleted = FLifeCycle->FormCreate();
    } catch (...) {
        // The hooks and timers set so far go before the window does: the
        // program's start tells the failure and may make another window.
        FLifeCycle->FormDestroy();
        // Rethrown after the cleanup. Because the constructor did not finish, ~TfrmMain will not
        // run, so the FormDestroy above is the only one for this object.
        throw;
    }
    // With a false result from FormCreate the window stays unshown, and these three controllers
    // never get their Setup.
    if (FCreationCompleted) {
        FUnreadPoll->Setup();
        FPollStatus->Setup();
        FOAuthReconnect->Setup();
        PageControl1Change();
        // The options are read now: the shown columns and the preview lines.
        FMessageList->lvMessagesResize();
        RefreshMsgRowHeight();
    }
    // Created whether or not creation completed, and parented to the window.
    new TFirstPaints(this, lvMessages, [this] { FReadingPane->CreateBrowser(); });
}

TfrmMain::~TfrmMain()
{
    // FormDestroy runs in the destructor's body, before any member goes. After that FBackground,
    // declared last, is destroyed first and waits for its own pool's jobs.
    if (FLifeCycle)
        FLifeCycle->FormDestroy();
}

void TfrmMain::Log(const QString &AMsg)
{
    // On the window's own thread the line is appended at once. From any other thread it is queued
    // with the window as context: AMsg is captured by value, and the line is dropped if the window
    // is gone.
    if (QThread::currentThread() == thread()) {
        AppendLogLine(AMsg);
        return;
    }
    QMetaObject::invokeMethod(this, [this, AMsg] { AppendLogLine(AMsg); }, Qt::QueuedConnection);
}

void TfrmMain::AppendLogLine(const QString &AMsg)
{
    // The time is read in UTC from the services' clock and shown as local time of day.
    const QTime now = FServices.ClockRef().NowUtc().toLocalTime().time();
    memoLog->appendPlainText(FormatLogLine(now, AMsg));
}

void TfrmMain::RequestRealQuit()
{
    FRealQuitRequested = true;
}

void TfrmMain::ForceForegroundWindow(QWidget *AWindow)
{
    // Returns early for nullptr, and for a window that is already visible, active and not
    // minimised. Otherwise a minimised window is restored and any other window shown, then it is
    // raised and activated.
    if (!AWindow || (AWindow->isVisible() && AWindow->isActiveWindow() && !AWindow->isMinimized()))
        return;
    if (AWindow->isMinimized())
        RestoreMinimised(AWindow);
    else
        AWindow->show();
    AWindow->raise();
    AWindow->activateWindow();
}

void TfrmMain::RestoreMinimised(QWidget *AWindow)
{
    // Clears only the minimised bit, so a maximised or full-screen state underneath is kept.
    AWindow->setWindowState(AWindow->windowState() & ~Qt::WindowMinimized);
    AWindow->show();
}

void TfrmMain::ApplyInboxLayout()
{
    FLayout->ApplyInboxLayout();
}

void TfrmMain::UpdateMailboxToggleLabel()
{
    FLayout->UpdateMailboxToggleLabel();
}

void TfrmMain::PageControl1Change()
{
    FLayout->PageControl1Change();
}

TMailboxEntry *TfrmMain::NodeEntry(const QTreeWidgetItem *ANode)
{
    // The node keeps its account as a pointer-sized integer under kNodeEntryRole. A node without
    // that data, such as a group node, yields 0, which is nullptr.
    return ANode ? reinterpret_cast<TMailboxEntry *>(ANode->data(0, kNodeEntryRole).value<quintptr>()) : nullptr;
}

TMailboxEntry *TfrmMain::SelectedMailboxEntry() const
{
    return NodeEntry(tvMailboxes->currentItem());
}

bool TfrmMain::SelectMailboxNode(TMailboxEntry *AEntry)
{
    if (!AEntry)
        return false;
    // Walks every node of the account tree, group nodes included, comparing the stored pointers.
    // The first match becomes current, which emits the tree's current-item change.
    for (QTreeWidgetItemIterator it(tvMailboxes); *it; ++it) {
        if (NodeEntry(*it) == AEntry) {
            tvMailboxes->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

TLoadStamp TfrmMain::BeginLoad(std::atomic<int> &ASeq, bool ARaise)
{
    // Passes the account selected now, and LoadIsCurrent later checks the stamp against the
    // account selected at that time.
    return StampLoad(ASeq, SelectedMailboxEntry(), ARaise);
}

bool TfrmMain::LoadIsCurrent(const TLoadStamp &AStamp) const
{
    return TMainState::LoadIsCurrent(AStamp, SelectedMailboxEntry());
}

void TfrmMain::ClearPreview()
{
    FReadingPane->ClearPreview();
}

void TfrmMain::RefreshMailUpcomingPanel()
{
    FCalendarArea->RefreshMailUpcomingPanel();
}

void TfrmMain::RebuildWindowsMenu()
{
    FMenus->RebuildWindowsMenu();
}

void TfrmMain::RebuildAccountsMenu()
{
    FMenus->RebuildAccountsMenu();
}

void TfrmMain::RebuildNewMessagesMenu()
{
    FMenus->RebuildNewMessagesMenu();
}

void TfrmMain::SetNewMailAppIcon(bool AShowNewMail)
{
    FMenus->SetNewMailAppIcon(AShowNewMail);
}

void TfrmMain::OpenIdentificationForm()
{
    FMenus->OpenIdentificationForm();
}

void TfrmMain::SaveOpenWindowsSnapshot()
{
    FOpenWindows->SaveOpenWindowsSnapshot();
}

void TfrmMain::RestoreOpenWindowsSnapshot()
{
    FOpenWindows->RestoreOpenWindowsSnapshot();
}

void TfrmMain::RecoverLocalDrafts()
{
    FOpenWindows->RecoverLocalDrafts();
}

void TfrmMain::OpenFileByKind(const QString &AFileNameOrUrl)
{
    FHandOver->OpenFileByKind(AFileNameOrUrl);
}

void TfrmMain::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    // FormShow runs only after a completed creation, and only for shows the program makes;
    // spontaneous show events coming from the window system are skipped.
    if (FCreationCompleted && !AEvent->spontaneous())
        FLifeCycle->FormShow();
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    // FormCloseQuery can refuse the close: the event is then ignored and nothing else runs. A
    // window whose creation stopped early closes without either life-cycle call.
    if (FCreationCompleted && !FLifeCycle->FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    if (FCreationCompleted)
        FLifeCycle->FormClose();
    AEvent->accept();
    // Every accepted close ends the message loop through the services, since the application was
    // told not to quit when its last window closes.
    FServices.LeaveMessageLoop();
}

// ---- Unread polling, poll status and OAuth reconnection ----

void TfrmMain::RefreshUnreadCount()
{
    FUnreadPoll->RefreshUnreadCount();
}

bool TfrmMain::AccountInPollError(const TMailboxEntry *AEntry)
{
    return TUnreadPoll::AccountInPollError(AEntry);
}

void TfrmMain::ShowStartupPollBox()
{
    FUnreadPoll->ShowStartupPollBox();
}

void TfrmMain::RefreshAccountCaptions()
{
    FUnreadPoll->RefreshAccountCaptions();
}

bool TfrmMain::IsInboxView() const
{
    return FUnreadPoll->IsInboxView();
}

bool TfrmMain::UserIsActive() const
{
    return FUnreadPoll->UserIsActive();
}

void TfrmMain::ResetNewSinceVisit()
{
    FUnreadPoll->ResetNewSinceVisit();
}

void TfrmMain::RefreshFolderCountsGraph()
{
    FUnreadPoll->RefreshFolderCountsGraph();
}

void TfrmMain::NotifyAuthExpired(TGraphClient *AClient, const QString &ATenantName)
{
    FUnreadPoll->NotifyAuthExpired(AClient, ATenantName);
}

void TfrmMain::ReconnectAccount(TMailboxEntry *AEntry)
{
    FPollStatus->ReconnectAccount(AEntry);
}

void TfrmMain::ReconnectAllOfflineAccounts()
{
    FPollStatus->ReconnectAllOfflineAccounts();
}

void TfrmMain::NoteOAuthFailure(TMailboxEntry *AEntry, const std::exception &AError)
{
    FOAuthReconnect->NoteOAuthFailure(AEntry, AError);
}

void TfrmMain::PromptOAuthReconnectionsIfNeeded()
{
    FOAuthReconnect->PromptOAuthReconnectionsIfNeeded();
}

void TfrmMain::ProcessPendingOAuthReconnections()
{
    FOAuthReconnect->ProcessPendingOAuthReconnections();
}

bool TfrmMain::ConnectGoogleForEntry(TMailboxEntry *AEntry)
{
    return FOAuthReconnect->ConnectGoogleForEntry(AEntry);
}

void TfrmMain::PersistJmapRefreshToken(const QString &AEmail, const QString &ANewToken)
{
    FOAuthReconnect->PersistJmapRefreshToken(AEmail, ANewToken);
}

bool TfrmMain::IsFavorite(const QString &AEmail) const
{
    return FOAuthReconnect->IsFavorite(AEmail);
}
