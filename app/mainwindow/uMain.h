#pragma once
// The main window. One class with the documented names of its controls and
// shared helpers; its shared fields live in TMainState, and each area of the
// window is a controller of its own (life cycle, layout, tray, data
// commands...). The window keeps one-line forwarders only for the names that
// other areas call.
//
// Everything the window needs from outside comes in TMainServices; a window
// whose creation was abandoned (rights check locked out) has asked the
// application to terminate and is destroyed without being shown.

#include "uBackgroundTasks.h"
#include "uIconLoader.h"
#include "uJsonUtils.h"
#include "uMainServices.h"
#include "uMainState.h"
#include "uShellDataObject.h"

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QSet>

#include <functional>
#include <exception>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TStatusPanel;
struct TUndoMoveItem;
struct TMailboxRows;
struct TFolderNodeData;

class TEwsClient;
class TGraphClient;
class TMainAccountOpen;
class TMainAccountTree;
class TMainAccounts;
class TMainDataCommands;
class TMainDeleteUndo;
struct TFolderNodeData;
class TMainFolderCommands;
class TMainFolderPath;
class TMainMessageMarks;
class TMainFolderTree;
class TMainImapRunner;
class TMainGraphPages;
class TMainImapPages;
class TMainImapAttachScan;
class TMainMessageSearch;
class TMainHandOver;
class TMainMenus;
class TMainMessageTransfer;
class TMainJunk;
struct TFolderNodeData;
class TMainOpenWindows;
class TMainLayout;
class TMainLifeCycle;
class TMainListCache;
class TMainListFilters;
class TMainMessageList;
class TMainTray;
class TMessageListView;
class TOAuthReconnect;
class TPollStatus;
class TUnreadPoll;
struct TRibbonButtonSpec;
struct TImapFolder;
struct TImapMessageHeader;
class TImapClient;

class TfrmMain : public QMainWindow, protected TMainState
{
    Q_OBJECT
public:
    explicit TfrmMain(TMainServices AServices, QWidget *AParent = nullptr);
    ~TfrmMain() override;

    // False when creation stopped early (rights check locked out): the
    // application was asked to terminate and the window must not be shown.
    bool CreationCompleted() const { return FCreationCompleted; }

    // ---- Shared helpers ----
    // Appends "hh:nn:ss  text" to the log; from another thread the line is
    // queued and stamped when it is appended.
    void Log(const QString &AMsg);
    // The next close really quits instead of hiding to the tray.
    void RequestRealQuit();
    // Shows, raises and activates a window (restored when minimised).
    void ForceForegroundWindow(QWidget *AWindow);
    void ApplyInboxLayout();
    void UpdateMailboxToggleLabel();
    void PageControl1Change();
    // The account of the selected account-tree node, nullptr when none.
    TMailboxEntry *SelectedMailboxEntry() const;
    // Stamps a load with ASeq and the selected account / checks the stamp.
    TLoadStamp BeginLoad(std::atomic<int> &ASeq, bool ARaise = true);
    bool LoadIsCurrent(const TLoadStamp &AStamp) const;
    // Forwarders into the areas built by other layers.
    void ClearPreview();
    void RefreshMailUpcomingPanel();
    void RebuildWindowsMenu();
    // Opens a file or "mailto:" URL handed over or given at start, by its kind.
    void OpenFileByKind(const QString &AFileNameOrUrl);
    // The rebuilt menus and the application icon that shows new mail.
    void RebuildAccountsMenu();
    void RebuildNewMessagesMenu();
    void SetNewMailAppIcon(bool AShowNewMail);
    void OpenIdentificationForm();
    // The shared fields, for the areas that higher layers build (reading pane).
    TMainState &SharedState() { return *this; }
    // The windows of the last session and the drafts left by a crash.
    void SaveOpenWindowsSnapshot();
    void RestoreOpenWindowsSnapshot();
    void RecoverLocalDrafts();
    // The Graph id of a well-known folder, resolved once into ACachedId.
    QString WellKnownFolderId(TMailboxEntry *AEntry, const QString &AWellKnownName, TGuarded<QString> &ACachedId);

    // Message list, filters and pages (the list view is rebuilt from
    // FCurrentPageRows; its lines are read through MessageList()).
    void ApplyMessageSort();
    void UpdateSelectionCountLabel();
    void RefreshMsgRowHeight();
    void InvalidateMsgRow(int AIndex);
    void RegisterCategoryNames(const QString &ACategories);
    void ResetListFilters();
    void UpdateFlagFilterChoices(TMailboxEntry *AEntry);
    bool IsListFilterActive() const;
    QString PageInfoText(int ATotal, bool ATruncated) const;
    // The question before acting on more selected messages than the bulk
    // threshold ("Tu es sur le point de <verb> sur N messages."); true at once
    // when the question is off or the selection is small.
    bool ConfirmBulkAction(const QString &AVerb);
    // The caption of the destination dialog for ACount messages.
    static QString MessagesToProcessCaption(int ACount);
    // Saving and exporting messages: the ".eml" save of the selected message,
    // the raw message of a row (raises with a short French reason), a
    // provider of it fixed to the row's account and folder of now, and the
    // selected messages as ".eml" files (drag out, clipboard).
    void miSaveMessageClick();
    void SaveMessageAsEml(const QString &AMsgId);
    QByteArray FetchRowMimeBytes(const TMessageRow &ARow, bool AIsEws);
    TVirtualFileProvider MakeMessageMimeProvider(const TMessageRow &ARow, bool AIsEws);
    TVirtualFiles SelectedMessagesAsVirtualFiles();
    void CopySelectedMessagesToClipboard();
    // The undo bar of deletes and moves: the items a click on "Annuler" puts
    // back, for ten seconds; a second call replaces the first's items.
    void ShowUndoBar(const QList<TUndoMoveItem> &AItems, const QString &AText);
    // Delete with undo, and what the message commands share: the rows behind
    // the selection, the rows grouped by account (a row without one counts
    // for the selected account), the IMAP transfer on the account's runner
    // (false: refused, the caller does the work), the action-log rows.
    void tbDeleteClick();
    bool StartImapTransfer(TMailboxEntry *AEntry, const TMessageRows &ARows, bool APermanent,
                           const QString &ATargetFolder, const QString &ADestLabel);
    TMessageRows SelectedMessageRows() const;
    QList<TMailboxRows> GroupRowsByMailbox(const TMessageRows &ARows) const;
    void ClearUnreadInCache(const QString &AMsgId);
    void LogAction(const QString &AActionType, const QString &AMessageId, const QString &ASubject);
    // Move and copy of the selected messages (any account to any account,
    // on a background thread), the synchronous Microsoft 365 move to a fixed
    // folder, and the copies between accounts that folder commands share.
    void DoMoveOrCopySelectedMessages(bool ACopy, TMailboxEntry *ATargetMailbox);
    void MoveSelectedTo(const QString &ADestinationFolderId, const QString &AActionType, const QString &AActionText);
    // Raise when the MIME cannot be read or the copy not created; later steps
    // (read state, categories, flag, received time) are logged only. An IMAP
    // or JMAP source message is read in ASourceFolderId (empty: in the folder
    // selected on the account's main session). With AClaimedCopies, an IMAP
    // or JMAP destination folder that already holds the message (same
    // Message-ID and size, a copy not yet in the set) gets no second copy: that
    // copy joins the set and the result is false; a copy made joins it too.
    bool CopyMessageAcrossAccounts(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                   const QString &ADestFolderId, bool ARead, const QString &ACategories,
                                   const QString &AFlagStatus, const QDateTime &AReceived,
                                   const QString &ASourceFolderId = QString(),
                                   QSet<QString> *AClaimedCopies = nullptr);
    void CopyGraphMessageToMailbox(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                   const QString &ADestFolderId, const QStringList &ADestPath, bool ARead,
                                   const QDateTime &AReceived);
    void PreserveGraphReceivedTime(TMailboxEntry *AEntry, const QString &AMessageId, const QDateTime &AReceived);
    // Read state, categories and follow-up flags of the selected messages,
    // and what the reading pane and the commands change on a message's line
    // and page row.
    void MarkSelected(bool ARead);
    void SetCategoryOnSelection(const QString &ACategory, bool AAdd);
    void SetFlagOnSelection(const QString &AFlagStatus);
    void BuildCategoryMenu(QMenu *AParent);
    void SetPageRowUnread(const QString &AMsgId, bool AUnread);
    void SetRowCategories(const QString &AMsgId, const QString &ACategories);
    void SetRowFlagStatus(const QString &AMsgId, const QString &AFlagStatus);
    void LoadGraphFolder(const QString &AFolderId, const QString &ALabel);
    void OpenEwsArchiveFolder(const QString &AFolderId, const QString &AChangeKey, const QString &ALabel);
    void ReloadCurrentView();
    void RunDeferredListReload();
    // Display name of a folder of the account (search results).
    QString FolderDisplayName(TMailboxEntry *AEntry, const QString &AFolderId);
    // Runs the search on show again (the reload of search results).
    void RerunMessageSearch();
    // The search tab.
    void btnSearchClick();
    void btnClearSearchClick();
    void FillSearchMailboxes();
    void SelectSearchMailbox(TMailboxEntry *AEntry);
    void UpdateImapSearchControlsState();
    // The attachment filter of an IMAP folder, scanned on the account's runner;
    // false when the runner did not start it.
    bool BeginAsyncImapAttachScan(TMailboxEntry *AEntry, int AExistsCount);

    // List cache.
    QString ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const;
    void RememberCurrentList();
    void ForgetCurrentList();
    bool ShowCachedList(TMailboxEntry *AEntry, const QString &AFolderId);
    void EndCachedDisplay(bool AClearList);
    void CachedListRefreshFailed();
    void CancelListLoad();
    // IMAP pages.
    void LoadImapFolder(const QString &AFolderName, const QString &ALabel);
    void FetchImapPage(int APage);
    void ShowImapPage(TMailboxEntry *AEntry, int APage, const QList<TImapMessageHeader> &AHeaders, int ATotal,
                      bool AClientFiltered);
    void ShowImapSearchRows(TMailboxEntry *AEntry, const QString &AFolder, const QList<TImapMessageHeader> &AHeaders);
    // IMAP runner.
    bool RunImapLoad(TMailboxEntry *AEntry, std::function<bool()> AWanted, std::function<void(TImapClient &)> AWork,
                     std::function<void(TImapClient *, const QString &)> ADone, bool AIsOperation);
    bool AdoptImapSession(TMailboxEntry *AEntry, TImapClient *AOther);
    bool IsImapAsyncAllowed(TMailboxEntry *AEntry) const;
    bool BeginAsyncImapAccountOpen(TMailboxEntry *AEntry);
    bool BeginAsyncImapPageLoad(TMailboxEntry *AEntry, const QString &AFolderName, bool AAutoReload);
    // Folder tree.
    void RefreshFolderNodeCaption(QTreeWidgetItem *ANode);
    void ResetFolderTree(TMailboxEntry *AEntry);
    void LoadFolderTree();
    void ApplyImapFolderTree(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders);
    void LoadImapFolderTree();
    void ReExpandSavedFolders(TMailboxEntry *AEntry);
    void tvFoldersChange(QTreeWidgetItem *ANode);
    // Folder commands and the folder path of a message.
    void MoveFolderWithPicker(TMailboxEntry *ATarget, bool ACopy);
    // A folder tree copy or move between accounts that the end of the
    // process cut: logged once at start-up, with the way to finish it.
    void ReportInterruptedFolderTransfer();
    void DeleteFolderMenuClick();
    QTreeWidgetItem *FindFolderNodeById(const QString &AFolderId) const;
    // Selects, shows and opens the folder's node (after a rebuild of the tree).
    void SelectFolderById(const QString &AFolderId);
    // The message list's "Chemin du dossier" and "Ouvrir le dossier".
    void miFolderPathClick();
    void miGoToFolderClick();
    // Move of the selected messages by a drop (see uMainPendingAreas.cpp).
    void MoveSelectedImapMessagesTo(TMailboxEntry *AEntry, const QString &ADestFolder, const QString &ADestLabel);
    // Areas the IMAP navigation calls that are not built yet (see
    // uMainPendingAreas.cpp).
    // Junk and sender blocking (Microsoft 365), the junk folder's id per
    // account, the well-known folders that folder commands leave alone, and
    // the notice bars of the junk folder and of automatic replies.
    void tbMarkJunkClick();
    void tbNotJunkClick();
    void miJunkToggleClick();
    void miBlockSenderClick();
    void miNeverBlockSenderAddressClick();
    void miNeverBlockSenderDomainClick();
    QString GetJunkFolderId(TMailboxEntry *AEntry);
    QString SelectedJunkFolderId();
    bool IsJunkFolderView();
    bool IsWellKnownFolderNode(const TFolderNodeData *ANode);
    void UpdateJunkNotice();
    void UpdateAutoReplyNotice();

    // Unread polling, its status display and the OAuth reconnection.
    void RefreshUnreadCount();
    static bool AccountInPollError(const TMailboxEntry *AEntry);
    void ShowStartupPollBox();
    void RefreshAccountCaptions();
    bool IsInboxView() const;
    bool UserIsActive() const;
    void ResetNewSinceVisit();
    void RefreshFolderCountsGraph();
    void NotifyAuthExpired(TGraphClient *AClient, const QString &ATenantName);
    void ReconnectAccount(TMailboxEntry *AEntry);
    void ReconnectAllOfflineAccounts();
    // Any thread: a worker met a failure while signing AEntry in.
    void NoteOAuthFailure(TMailboxEntry *AEntry, const std::exception &AError);
    void PromptOAuthReconnectionsIfNeeded();
    void ProcessPendingOAuthReconnections();
    bool ConnectGoogleForEntry(TMailboxEntry *AEntry);
    void PersistJmapRefreshToken(const QString &AEmail, const QString &ANewToken);
    bool IsFavorite(const QString &AEmail) const;
    // Account tree, account opening and folder tree.
    QString MailboxDisplayName(const TMailboxEntry *AEntry) const;
    QString MailboxCaption(const TMailboxEntry *AEntry) const;
    void InsertFavorite(const QString &AEmail, const QString &ABeforeEmail);
    void RemoveFavorite(const QString &AEmail);
    void RenameAccountMenuClick();
    void GoToSentItemsMenuClick();
    void GoToDeletedItemsMenuClick();
    void tvMailboxesChange(QTreeWidgetItem *ANode);

    // Account-tree nodes carry their account in this role (nullptr: a group node).
    static constexpr int kNodeEntryRole = Qt::UserRole + 1;
    static TMailboxEntry *NodeEntry(const QTreeWidgetItem *ANode);
    // Selects the account's node in the account tree; false when it has none.
    bool SelectMailboxNode(TMailboxEntry *AEntry);

    // ---- Accounts: loading, account tree, opening ----
    void LoadTenants();
    void RebuildMailboxTree();
    void RefreshMailboxNodeCaption(const TMailboxEntry *AEntry);
    TMailboxEntry *FindMailboxByEmail(const QString &AEmail) const;
    QString SelectedEmail() const;
    TGraphClient *SelectedGraphClient() const;
    static QString SafeFileName(const QString &AName);
    void AdjustUnreadCounts(int ADeltaUnread, int ADeltaTotal);
    void DecrementNewSinceVisit(TMailboxEntry *AEntry, const QString &AUid, const QString &AReceivedIso);
    void AdjustMailboxUnreadForFolder(TMailboxEntry *AEntry, const QString &AFolderId, int ADelta);
    void AdjustFolderNodeCounts(TMailboxEntry *AEntry, const QString &AFolderId, int ADeltaUnread, int ADeltaTotal);
    // Sign in / select the folder when needed; both raise on failure.
    void EnsureImapConnected(TMailboxEntry *AEntry);
    void EnsureImapFolderSelected(TMailboxEntry *AEntry, const QString &AFolder);
    void StopJmapPush();
    void JmapPushNotice();
    void SelectStartupMailbox();
    void SelectInboxFolder(TMailboxEntry *AEntry, const QString &AInboxId);
    QTreeWidgetItem *FindTopFolderNode(const QString &AFolderId) const;
    QTreeWidgetItem *FindWellKnownFolderNode(const QString &AWellKnownName) const;
    QTreeWidgetItem *FindImapInboxNode() const;
    QTreeWidgetItem *FindImapFolderNode(const QString &AFolderName) const;
    QString DraftsFolderId(TMailboxEntry *AEntry);
    QString DeletedItemsFolderId(TMailboxEntry *AEntry);
    bool IsDeletedItemsView();
    // Private drag formats between the trees and the message list.
    static constexpr const char *kMimeAccount = "application/x-tolvane-account";
    static constexpr const char *kMimeFolder = "application/x-tolvane-folder";
    static constexpr const char *kMimeMessages = "application/x-tolvane-messages";

    // The signature of a JMAP account's folder list (selectable names, sorted).
    QString FolderListSignature(const QList<TImapFolder> &AFolders) const;

    // ---- Calls into areas that other parts of the window build ----
    // Folder tree: the Graph folders below the account root.
    void ApplyGraphRootFolders(const TJson *AFoldersRoot, const QString &AInboxRealId);
    // Categories.
    void LoadMasterCategories();
    void ApplyMasterCategories(const TJson *ACatsRoot, const QString &ACatsErr);

    TMainServices &Services() { return FServices; }
    TBackgroundTasks &Background() { return *FBackground; }
    TReadingPaneArea &ReadingPane() { return *FReadingPane; }
    TCalendarArea &CalendarArea() { return *FCalendarArea; }
    int BackgroundThreadsBusy() const { return FBackgroundThreadsBusy; }

    // ---- Controls (the form's published fields) ----
    QTabWidget *pcRibbon = nullptr;
    QWidget *tsRibbonHome = nullptr, *tsRibbonSearch = nullptr, *tsRibbonHomeCalendar = nullptr,
            *tsRibbonSearchCalendar = nullptr, *tsRibbonHomeContacts = nullptr, *tsRibbonSearchContacts = nullptr;
    QToolButton *btnNewMail = nullptr, *btnReply = nullptr, *btnForward = nullptr, *btnForwardAttach = nullptr,
                *btnMove = nullptr, *btnOpen = nullptr, *btnMarkAs = nullptr, *btnRefresh = nullptr,
                *btnDelete = nullptr, *btnRefreshMailboxes = nullptr, *btnMarkJunk = nullptr, *btnNotJunk = nullptr,
                *btnPrint = nullptr, *btnSave = nullptr, *btnCategories = nullptr, *btnQuit = nullptr;
    QToolButton *btnSearch = nullptr, *btnClearSearch = nullptr, *btnCalQuit = nullptr, *btnCalSearch = nullptr,
                *btnCalClearSearch = nullptr, *btnContactsQuit = nullptr, *btnContactsSearch = nullptr,
                *btnContactsClearSearch = nullptr;
    QToolButton *btnCalNewEvent = nullptr, *btnCalEditEvent = nullptr, *btnCalDeleteEvent = nullptr,
                *btnCalMoveEvent = nullptr, *btnCalImportIcs = nullptr, *btnCalEventExportIcs = nullptr,
                *btnCalManageCalendars = nullptr;
    QToolButton *btnContactsNew = nullptr, *btnContactsEdit = nullptr, *btnContactsDelete = nullptr,
                *btnContactsMove = nullptr, *btnRefreshContacts = nullptr, *btnContactsNewGroup = nullptr;
    QLineEdit *edtSearch = nullptr;
    QComboBox *cboSearchMailbox = nullptr;
    QCheckBox *chkSearchCurrentFolder = nullptr, *chkImapFastSearch = nullptr;

    QTabWidget *PageControl1 = nullptr;
    QWidget *tsEmails = nullptr, *tsCalendar = nullptr, *tsContacts = nullptr;

    QSplitter *Splitter1 = nullptr;     // account and folder trees | list and reading pane
    QWidget *pnlLeftNav = nullptr;
    QWidget *pnlMailboxToggle = nullptr;
    QToolButton *sbMailboxToggle = nullptr;
    QLabel *lblMailboxToggle = nullptr;
    QSplitter *splMailboxNav = nullptr; // account tree | folder tree
    QTreeWidget *tvMailboxes = nullptr;
    QTreeWidget *tvFolders = nullptr;

    QSplitter *splMailUpcoming = nullptr; // mail area | upcoming-events panel
    QWidget *pnlMailUpcoming = nullptr;
    QTreeWidget *tvMailUpcoming = nullptr;

    QSplitter *Splitter2 = nullptr;     // message list | reading pane
    QWidget *pnlListTop = nullptr;
    QPushButton *btnPrevPage = nullptr, *btnNextPage = nullptr;
    QLabel *lblPageInfo = nullptr;
    QComboBox *cboFilterCategory = nullptr, *cboFilterRead = nullptr, *cboFilterAttach = nullptr,
              *cboFilterFlag = nullptr;
    QWidget *pnlJunkNotice = nullptr, *pnlAutoReplyNotice = nullptr;
    QLabel *lblJunkNotice = nullptr, *lblAutoReplyNotice = nullptr;
    TMessageListView *lvMessages = nullptr;
    QLabel *lblSelectionCount = nullptr;
    QWidget *pnlPreview = nullptr;
    QWidget *WVWindowParent3 = nullptr;

    QSplitter *splLog = nullptr;        // tabs | log
    QPlainTextEdit *memoLog = nullptr;

    QWidget *pnlCalendarLeftNav = nullptr;
    QSplitter *splCalendarNav = nullptr;
    QTreeWidget *tvCalendarMailboxes = nullptr;
    // The calendar view's top bar (view modes, navigation, period) and the
    // scroll box that holds the calendar area's paint box.
    QWidget *pnlCalTop = nullptr;
    QToolButton *btnCalViewMonth = nullptr, *btnCalViewWeek = nullptr, *btnCalViewDay = nullptr;
    QPushButton *btnCalPrev = nullptr, *btnCalToday = nullptr, *btnCalNext = nullptr;
    QLabel *lblCalPeriod = nullptr;
    QScrollArea *sbCalendarBody = nullptr;
    QTreeWidget *tvContactsMailboxes = nullptr;

    TStatusPanel *StatusBar1 = nullptr;
    QLabel *lblUndo = nullptr;
    QPushButton *btnUndo = nullptr;
    QCheckBox *chkShowLog = nullptr;
    QCheckBox *chkMailUpcoming = nullptr;

    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *pmTrayIcon = nullptr;
    QAction *miTrayInfo = nullptr, *miTrayProfileInfo = nullptr, *miTrayRestore = nullptr,
            *miTrayOtherProfile = nullptr, *miTrayClose = nullptr;

    QMenu *miApplicationMenu = nullptr, *miMailboxesMenu = nullptr, *miNewMessagesMenu = nullptr,
          *miWindowsMenu = nullptr, *miHelpMenu = nullptr;
    QAction *miQuit = nullptr, *miAbout = nullptr;
    QMenu *FColumnsMenu = nullptr, *FContactsColumnsMenu = nullptr;
    QMenu *pmMoveOptions = nullptr;
    // The message list's context menu and the ribbon's mark and category menus.
    QMenu *pmMessages = nullptr, *pmMarkAsOptions = nullptr, *pmCategoriesOptions = nullptr;
    QMenu *miCategoriesCtx = nullptr, *miFlagCtx = nullptr, *miNeverBlockSenderCtx = nullptr;
    QAction *miMarkReadCtx = nullptr, *miMarkUnreadCtx = nullptr, *miFlagSet = nullptr, *miFlagComplete = nullptr,
            *miFlagNone = nullptr, *miMoveCtx = nullptr, *miDeleteCtx = nullptr, *miJunkToggle = nullptr,
            *miBlockSenderCtx = nullptr, *miNeverBlockSenderAddressCtx = nullptr,
            *miNeverBlockSenderDomainCtx = nullptr, *miPrintCtx = nullptr, *miPrintPdfCtx = nullptr;
    // Copying and saving the message, and where it lives.
    QAction *miCopyCtx = nullptr, *miSaveMessageCtx = nullptr, *miFolderPathCtx = nullptr, *miGoToFolderCtx = nullptr;
    QAction *miViewContactsCtx = nullptr;

    QTimer *tmrUnreadCheck = nullptr, *tmrCountdown = nullptr, *tmrSecurityCheck = nullptr,
           *tmrCalendarReminderCheck = nullptr, *tmrUndoExpire = nullptr;

    QIcon FDefaultAppIcon;
    QIcon FNewMailAppIcon;
    TImageList FToolbarImages;
    TImageList FFolderImages;

    // Controllers (exposed for the areas that call one another and for tests).
    TMainLifeCycle &LifeCycle() { return *FLifeCycle; }
    TMainLayout &Layout() { return *FLayout; }
    TMainTray &Tray() { return *FTray; }
    TMainDataCommands &DataCommands() { return *FDataCommands; }
    TMainMessageList &MessageList() { return *FMessageList; }
    TMainListFilters &ListFilters() { return *FListFilters; }
    TMainGraphPages &GraphPages() { return *FGraphPages; }
    TMainListCache &ListCache() { return *FListCacheArea; }
    TMainImapRunner &ImapRunner() { return *FImapRunner; }
    TMainFolderTree &FolderTree() { return *FFolderTree; }
    TMainFolderCommands &FolderCommands() { return *FFolderCommands; }
    TMainFolderPath &FolderPath() { return *FFolderPath; }
    TMainImapPages &ImapPages() { return *FImapPages; }
    TMainMessageSearch &MessageSearch() { return *FMessageSearch; }
    TMainImapAttachScan &ImapAttachScan() { return *FImapAttachScan; }
    TUnreadPoll &UnreadPoll() { return *FUnreadPoll; }
    TMainHandOver &HandOver() { return *FHandOver; }
    TMainMenus &Menus() { return *FMenus; }
    const TUnreadPoll &UnreadPoll() const { return *FUnreadPoll; }
    TPollStatus &PollStatus() { return *FPollStatus; }
    TOAuthReconnect &OAuthReconnect() { return *FOAuthReconnect; }
    TMainOpenWindows &OpenWindows() { return *FOpenWindows; }
    TMainDeleteUndo &DeleteUndo() { return *FDeleteUndo; }
    TMainMessageTransfer &MessageTransfer() { return *FMessageTransfer; }
    TMainJunk &Junk() { return *FJunk; }
    TMainAccounts &Accounts() { return *FAccounts; }
    TMainAccountTree &AccountTree() { return *FAccountTree; }
    TMainAccountOpen &AccountOpen() { return *FAccountOpen; }
    TMainMessageMarks &MessageMarks() { return *FMessageMarks; }

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateControls();
    void CreateRibbon();
    void AddRibbonButtons(QWidget *APage, const TImageList &AImages,
                          std::initializer_list<TRibbonButtonSpec> AButtons);
    void CreateMailTab();
    void CreateOtherTabs();
    void CreateStatusBar();
    void CreateMenus();
    void CreateTimers();
    void AppendLogLine(const QString &AMsg);

    TMainServices FServices;
    bool FCreationCompleted = false;
    std::unique_ptr<TReadingPaneArea> FReadingPane;
    std::unique_ptr<TCalendarArea> FCalendarArea;
    std::unique_ptr<TMainLayout> FLayout;
    std::unique_ptr<TMainTray> FTray;
    std::unique_ptr<TMainDataCommands> FDataCommands;
    std::unique_ptr<TMainLifeCycle> FLifeCycle;
    std::unique_ptr<TMainMessageList> FMessageList;
    std::unique_ptr<TMainListFilters> FListFilters;
    std::unique_ptr<TMainGraphPages> FGraphPages;
    std::unique_ptr<TMainListCache> FListCacheArea;
    std::unique_ptr<TMainFolderTree> FFolderTree;
    std::unique_ptr<TMainFolderCommands> FFolderCommands;
    std::unique_ptr<TMainFolderPath> FFolderPath;
    std::unique_ptr<TMainImapRunner> FImapRunner;
    std::unique_ptr<TMainImapPages> FImapPages;
    std::unique_ptr<TMainMessageSearch> FMessageSearch;
    std::unique_ptr<TMainImapAttachScan> FImapAttachScan;
    std::unique_ptr<TUnreadPoll> FUnreadPoll;
    std::unique_ptr<TMainHandOver> FHandOver;
    std::unique_ptr<TMainMenus> FMenus;
    std::unique_ptr<TPollStatus> FPollStatus;
    std::unique_ptr<TOAuthReconnect> FOAuthReconnect;
    std::unique_ptr<TMainOpenWindows> FOpenWindows;
    std::unique_ptr<TMainDeleteUndo> FDeleteUndo;
    std::unique_ptr<TMainMessageTransfer> FMessageTransfer;
    std::unique_ptr<TMainJunk> FJunk;
    std::unique_ptr<TMainAccounts> FAccounts;
    std::unique_ptr<TMainAccountTree> FAccountTree;
    std::unique_ptr<TMainAccountOpen> FAccountOpen;
    std::unique_ptr<TMainMessageMarks> FMessageMarks;
    // Last member: destroyed first, so no job still runs once the rest goes.
    std::unique_ptr<TBackgroundTasks> FBackground;
};
