#pragma once
// What the main window needs from outside itself, handed to its constructor:
// client factories, the settings store, the dialog service, the clock, the
// background executor, the tray, process control, and the areas of the
// window that higher layers build (reading pane, calendar and contacts) or
// the organisation pieces it calls. Every slot left empty is filled by
// FillMainServiceDefaults: the real thing where this layer can reach it,
// otherwise a stub that does nothing. The program wires the rest at start-up;
// a test fills in fakes, so the window builds with no network, no browser
// and no modal dialog.

#include <QKeySequence>
#include <QPoint>
#include "uHandOverLogic.h"
#include "uJsonUtils.h"
#include "uOpenWindowsLogic.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TClock;
class TDialogService;
class TEwsClient;
class TGraphClient;
class IJmapPushHandle;
class QObject;
class TImapClient;
class TMailboxEntry;
class TfrmMain;
struct TImapAccountConfig;
struct TJmapPushOptions;

using TLogProc = std::function<void(const QString &)>;

// The reading pane of the mail tab. The real one (with its browser) comes
// from the reading layer; this one shows an empty panel and does nothing.
class TReadingPaneArea
{
public:
    virtual ~TReadingPaneArea() = default;
    // The browser host placed in the reading pane.
    virtual QWidget *CreateBrowserHost(QWidget *AParent);
    // Creates the browser in its host, once; the window asks for it after its
    // first paint, the pane itself as soon as it needs it.
    virtual void CreateBrowser() {}
    virtual void ClearPreview() {}
    virtual void UpdateMessageButtons() {}
    virtual void SetPreviewHeaderVisible(bool) {}
    // The log hooks of the reading modules (message window, attachment checks);
    // an empty function clears them.
    virtual void SetModuleLogHooks(const TLogProc &) {}
    // Replaces a browser that stopped with a new one, set up as at creation.
    virtual void RelaunchPreviewBrowser() {}
    // Shows the message of a line of the message list (the line selected alone).
    virtual void LoadPreviewForItem(int) {}
    // Opens the message of a line of the list in a window of its own, on its
    // contacts section when AOnContacts.
    virtual void OpenMessageWindow(int /*ALine*/, bool /*AOnContacts*/) {}
    // Prints the message on show, or saves it as PDF after asking for the file.
    virtual void PrintPreview() {}
    virtual void PrintPreviewToPdf() {}
    // The id of the message on show and its sender's address as the message
    // gives it; empty when none is shown.
    virtual QString LastPreviewMsgId() const { return {}; }
    virtual QString PreviewFromRawAddress() const { return {}; }
    // A message's categories changed: when it is the message on show, its
    // category chips follow.
    virtual void MessageCategoriesChanged(const QString &, const QString &) {}
};

// The calendar and contacts tabs and the upcoming-events panel; the real one
// comes from the calendar layer.
class TCalendarArea
{
public:
    virtual ~TCalendarArea() = default;
    virtual void LoadReminderState() {}
    virtual void CheckCalendarReminders() {}
    virtual void RefreshMailUpcomingPanel() {}
    virtual void SetCalendarViewMode(int) {}
    virtual int CalendarViewMode() const { return 0; }
    virtual void CreateCalTooltip() {}
    virtual void CalApplyTimerTick() {}
    // The calendar tree, rebuilt after an account signed in again.
    // The account lists of the contacts search and of the calendar tree.
    virtual void FillContactsSearchMailboxes() {}
    virtual void RebuildCalendarTree() {}
    // The log hooks of the iCalendar reader and the calendar list; an empty
    // function clears them.
    virtual void SetModuleLogHooks(const TLogProc &) {}

    // What the import of calendar and contact files needs of the two tabs.
    struct TCalendarChoice
    {
        QString Caption; // the calendar-tree node's caption, check mark included
        TMailboxEntry *Mailbox = nullptr;
        QString CalendarId;
    };
    // The calendar-tree nodes that carry a calendar, in tree order.
    virtual QList<TCalendarChoice> CalendarChoices() const { return {}; }
    // The calendar that the tree's selection designates (the node's own, or
    // the account's default calendar for an account node); no mailbox: none.
    virtual TCalendarChoice SelectedCalendarTarget() const { return {}; }
    // Creates the events in that calendar.
    virtual void ImportIcsEvents(const QList<TFileEvent> &AEvents, TMailboxEntry *, const QString &,
                                 int &ACreated, int &AFailed)
    {
        ACreated = 0;
        AFailed = int(AEvents.size());
    }
    virtual void RefreshCalendarAndMailUpcoming() {}
    // Gives an event window made by CreateEventWindow what the calendar's
    // own opening gives it: the reload after a save and the new message to
    // an attendee.
    virtual void WireEventWindow(QWidget *) {}
    // The accounts of the contacts-tree nodes in tree order, and the selected one.
    virtual QList<TMailboxEntry *> ContactsTreeAccounts() const { return {}; }
    virtual TMailboxEntry *SelectedContactsAccount() const { return nullptr; }
    virtual void ReloadSelectedMailboxContacts() {}
};

// The fields of a new message asked for from outside: a "mailto:" link or a
// send-to request file (which also names files to attach: path, name).
struct TComposeRequest
{
    QString ToText, CcText, BccText, Subject;
    QString Body; // plain text
    QList<QPair<QString, QString>> Files;
};

struct TMainServices
{
    // Client factories.
    std::function<std::unique_ptr<TImapClient>(const TImapAccountConfig &)> CreateImapClient;
    std::function<std::unique_ptr<TImapClient>(const QString &AUrl, const QString &ALogin, const QString &APassword)>
        CreateJmapAdapter;
    std::function<std::unique_ptr<TGraphClient>(const QString &ATenantId, const QString &AClientId,
                                                const QString &ASecret)>
        CreateGraphClient;
    std::function<std::unique_ptr<TEwsClient>(const QString &ATenantId, const QString &AClientId,
                                              const QString &ASecret)>
        CreateEwsClient;
    // The push listener of a JMAP account (notices run on the options' context).
    std::function<std::shared_ptr<IJmapPushHandle>(const QString &AUrl, const QString &ALogin,
                                                   const QString &APassword, std::function<void()> AOnChange,
                                                   std::function<QString()> AGetToken,
                                                   const TJmapPushOptions &AOptions)>
        StartJmapPush;

    // Settings store (section "App" options go through LoadAppSettings).
    std::function<QString(const QString &ASection, const QString &AKey, const QString &ADefault)> ReadSetting;
    std::function<void(const QString &ASection, const QString &AKey, const QString &AValue)> WriteSetting;
    std::function<void()> CloseDatabase;

    // Dialogs: nullptr means the active dialog service (scripted in tests).
    TDialogService *Dialogs = nullptr;

    // Areas built by higher layers.
    std::function<std::unique_ptr<TReadingPaneArea>(TfrmMain &)> CreateReadingPane;
    std::function<std::unique_ptr<TCalendarArea>(TfrmMain &)> CreateCalendarArea;

    // Time: tick counts of the close wait, sleeps. nullptr: the global clock.
    TClock *Clock = nullptr;
    // Runs a job on another thread; empty: the window's own pool.
    std::function<void(std::function<void()>)> RunInBackground;

    // Desktop.
    std::function<bool()> TrayAvailable;
    // A balloon of the tray icon (title, text); empty: the tray icon shows it.
    std::function<void(const QString &ATitle, const QString &AText)> ShowTrayBalloon;
    // The modal consent window of an OAuth sign-in: true with the code, else
    // false with the provider's error (empty when the user cancelled).
    std::function<bool(QWidget *AOwner, const QString &AUrl, const QString &AExpectedState, QString &ACode,
                       QString &AError)>
        RequestOAuthCode;
    std::function<void(QWidget *AOwner, const QString &AMessage)> ShowLoadingBox;
    std::function<void()> HideLoadingBox;

    // Process control. TerminateApplication: end the application before or
    // outside its message loop (the terminating flag); TerminateProcess: end at
    // once with the code; StartNewInstance: the program again, without
    // arguments (an installed program: the installed version).
    std::function<void()> TerminateApplication;
    std::function<void(int ACode)> TerminateProcess;
    std::function<bool()> StartNewInstance;
    // Leaves the message loop after the window really closed.
    std::function<void()> LeaveMessageLoop;

    // Profiles and the data wipe.
    std::function<QStringList()> ListProfiles;
    std::function<bool(const QString &AProfile)> IsProfileRunning;
    std::function<void()> RequestDataWipe; // raises when the marker cannot be written
    std::function<void()> CancelDataWipe;
    std::function<void()> SetDataWipeArmed;

    // Composition.
    std::function<int()> PendingBackgroundSendCount;
    using TSendStatusHook = std::function<void(const QString &AText, bool AIsError, const QString &ADetail)>;
    std::function<void(TSendStatusHook)> SetSendStatusHook;

    // Organisation pieces.
    std::function<bool()> IsSecurityCheckLockedOut;
    std::function<void()> LoadShortcuts;
    std::function<void(bool AManual)> RunSilentSecurityCheck;
    std::function<void(bool AManual)> CheckForUpdateAsync;
    std::function<bool(QString &ANewUrl)> RefreshOrgServerUrl;
    // The first-run wizard, modal; it may add accounts to the list.
    std::function<void(std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)> RunFirstRunWizard;
    // The user's own name of an account ('' for none); storing it also hands
    // it to the organisation server.
    std::function<QString(const QString &AMailbox)> GetMailboxCustomName;
    std::function<void(const QString &AMailbox, const QString &AName)> SetMailboxCustomName;

    // What the message list asks of the reading layer: the preview of the
    // line selected alone, the commands of its keys ("MailOpen",
    // "MailReply", "MailReplyAll", "MailForward", "MailForwardAttach",
    // "CopyToClipboard"). Empty: nothing happens.
    std::function<void(int ALine)> LoadPreviewForItem;
    std::function<void(const QString &ACommand)> RunMessageCommand;
    // The user's key of an action of the settings section "Shortcuts".
    std::function<QKeySequence(const QString &AAction)> ShortcutOf;
    // The dialogs of the application menus, modal. AOwner: the main window.
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;
    std::function<void()> ShowIdentificationForm;
    std::function<void(QWidget *AOwner, const TMailboxList &AMailboxes)> ShowSettingsDialog;
    std::function<void(QWidget *AOwner, const TMailboxList &AMailboxes)> ShowSignaturesDialog;
    std::function<void(QWidget *AOwner)> ShowQuickPartsDialog;
    std::function<void(QWidget *AOwner)> ShowCollectedContactsDialog;
    std::function<void(TMailboxEntry *AEntry)> ShowRecoverDeletedDialog;
    std::function<void(TMailboxEntry *AEntry, const TMailboxList &AMailboxes)> ShowRulesManager;
    std::function<void(TMailboxEntry *AEntry)> ShowAutoReplyDialog;
    // While set, the rights check's own log lines also go to this sink;
    // an empty function removes it.
    std::function<void(TLogProc ASink)> SetSecurityCheckLogSink;
    // The profile dialog (false: cancelled) and the restart on a profile
    // (AProfile empty: the current one). A restart that cannot start the
    // new process leaves the program as it was.
    std::function<bool(QString &AProfileName)> ChooseProfile;
    std::function<void(const QString &AReason, const QString &AProfile)> RestartApplication;

    // Files and windows of higher layers (file opening, session restore).
    // A reading window made from MIME bytes and filled, not yet shown; raises
    // when the bytes cannot be shown. nullptr: no window to show.
    std::function<QWidget *(const QByteArray &AMimeBytes, const QString &AFileName)> CreateMimeReadingWindow;
    // The compose window for a "mailto:" URL and for a send-to request file.
    std::function<void(const QString &AUrl)> ComposeFromMailtoUrl;
    std::function<void(const QString &AFileName)> ComposeFromMapiRequest;
    // Their readers: false when the link or the file is unusable (the request
    // file is deleted once read). Empty: nothing is ever read.
    std::function<bool(const QString &AUrl, TComposeRequest &ARequest)> ReadMailtoUrl;
    std::function<bool(const QString &AFileName, TComposeRequest &ARequest)> ReadMapiRequest;
    // The readers of calendar and contact files; false when nothing was read.
    // ANotice: what the reader has to say of a file it read only in part (a
    // file cut short), else empty.
    std::function<bool(const QString &AFileName, QList<TFileEvent> &AEvents)> ParseIcsFile;
    std::function<bool(const QByteArray &ABytes, QList<TFileContact> &AContacts, QString &ANotice)> ParseVCardBytes;
    // The contacts of an account on its server: a new contact (addresses and
    // numbers as ";"-separated lists), whose id is returned, raising for an
    // account without contacts; and the refresh of the account's cached
    // contacts, on any thread (empty: nothing is refreshed).
    std::function<QString(TMailboxEntry *AEntry, const QString &AName, const QString &AEmails,
                          const QString &APhones)>
        CreateAccountContact;
    std::function<void(TMailboxEntry *AEntry)> SyncAccountContacts;

    // Session restore: what an open window is (for the snapshot), the
    // windows reopened from their server (made, filled, not yet shown; raise
    // when they cannot be filled; nullptr: no window to show), and the
    // compose forms on a draft.
    std::function<TOpenWindowIdentity(QWidget *AWindow)> DescribeOpenWindow;
    std::function<QWidget *(TMailboxEntry *AEntry, const QString &AMessageId, const TJson &AMessage,
                            const TJson *AAttachments, const TMailboxList &AMailboxes)>
        CreateGraphReadingWindow;
    std::function<QWidget *(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey,
                            const TMailboxList &AMailboxes)>
        CreateEwsReadingWindow;
    std::function<QWidget *(TMailboxEntry *AEntry, const QString &AEventId, const TJson &AEvent,
                            const TMailboxList &AMailboxes)>
        CreateEventWindow;
    struct TDraftCompose
    {
        TMailboxEntry *Entry = nullptr;
        QString DraftId, Caption, Subject, To, Cc, Bcc, BodyHtml;
        bool ResumeExistingDraft = true;
        // IMAP/JMAP: the local draft file's name the window takes over, the
        // attachments it names and whether its message may have gone out.
        QString LocalDraftId;
        QList<TLocalDraftAttachment> AttachmentFiles;
        bool MayHaveBeenSent = false;
        // IMAP/JMAP: the Message-ID the message was sent under, if it was.
        QString MessageId;
    };
    // The Microsoft 365 compose form, and the IMAP/JMAP one; true when the
    // window opened.
    std::function<bool(const TDraftCompose &ADraft, const TMailboxList &AMailboxes)> ShowGraphCompose;
    std::function<bool(const TDraftCompose &ADraft, const TMailboxList &AMailboxes)> ShowImapCompose;

    TDialogService &DialogService() const;
    TClock &ClockRef() const;
    // WriteSetting for a window's action: a failure is told through
    // DialogService() (see uSettingsWriteGuard.h) and false returned.
    bool WriteSettingOrTell(const QString &ASection, const QString &AKey, const QString &AValue) const;
};

// Fills every empty slot (see above). The stubs of windows not built yet
// write what would have opened to ANotBuiltLog (the window's log) and to the
// standard output.
void FillMainServiceDefaults(TMainServices &AServices, TLogProc ANotBuiltLog = {});

// The rights check's lock-out as the settings that AReadSetting reads hold it
// (no check is made): a signed-in installation whose last ten checks or more
// failed in a row.
bool SecurityCheckLockedOut(const std::function<QString(const QString &, const QString &, const QString &)> &AReadSetting);

// The process's terminating flag: set when the application was asked to end
// before or outside its message loop (QCoreApplication::exit does nothing
// before the loop runs); the program's entry checks it before running the loop.
bool ApplicationTerminating();
// Sets the flag and leaves the message loop when it runs.
void TerminateApplication();
