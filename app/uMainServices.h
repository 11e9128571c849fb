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
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TClock;
class TDialogService;
class TEwsClient;
class TGraphClient;
class TImapClient;
class TfrmMain;
struct TImapAccountConfig;

using TLogProc = std::function<void(const QString &)>;

// The reading pane of the mail tab. The real one (with its browser) comes
// from the reading layer; this one shows an empty panel and does nothing.
class TReadingPaneArea
{
public:
    virtual ~TReadingPaneArea() = default;
    // The browser host placed in the reading pane.
    virtual QWidget *CreateBrowserHost(QWidget *AParent);
    virtual void ClearPreview() {}
    virtual void UpdateMessageButtons() {}
    virtual void SetPreviewHeaderVisible(bool) {}
    // The log hooks of the reading modules (message window, attachment checks);
    // an empty function clears them.
    virtual void SetModuleLogHooks(const TLogProc &) {}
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
    // The log hooks of the iCalendar reader, the calendar list and the shell
    // transfer; an empty function clears them.
    virtual void SetModuleLogHooks(const TLogProc &) {}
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
    std::function<void(QWidget *AOwner, const QString &AMessage)> ShowLoadingBox;
    std::function<void()> HideLoadingBox;

    // Process control. TerminateApplication: end the application before or
    // outside its message loop (the terminating flag); TerminateProcess: end at
    // once with the code; StartNewInstance: the own executable again, without
    // arguments.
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

    // What the message list asks of the reading layer: the preview of the
    // line selected alone, the commands of its keys ("MailOpen", "MailDelete",
    // "MailReply", "MailReplyAll", "MailForward", "MailForwardAttach",
    // "CopyToClipboard"), the message menu at a screen position, and the
    // ".eml" files of the selected messages written for a drag out (their
    // paths). Empty: nothing happens.
    std::function<void(int ALine)> LoadPreviewForItem;
    std::function<void(const QString &ACommand)> RunMessageCommand;
    std::function<void(const QPoint &AScreenPos)> PopupMessageMenu;
    std::function<QStringList()> SelectedMessagesAsFiles;
    // The user's key of an action of the settings section "Shortcuts".
    std::function<QKeySequence(const QString &AAction)> ShortcutOf;

    TDialogService &DialogService() const;
    TClock &ClockRef() const;
};

// Fills every empty slot (see above).
void FillMainServiceDefaults(TMainServices &AServices);

// The process's terminating flag: set when the application was asked to end
// before or outside its message loop (QCoreApplication::exit does nothing
// before the loop runs); the program's entry checks it before running the loop.
bool ApplicationTerminating();
// Sets the flag and leaves the message loop when it runs.
void TerminateApplication();
