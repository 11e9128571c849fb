/*
 * Runs the main window through its life. FormCreate checks the security lockout, loads settings
 * and shortcuts, applies the crash guard, installs log hooks, restores placement, starts the
 * timers and loads tenants; it returns false to stop startup. FormShow reapplies pane sizes once
 * and starts the delayed layout of the upcoming panel. FormCloseQuery may hide, minimise, allow,
 * or wait for background work, polling every 300 ms until the work ends or the wait expires.
 * FormClose saves placement, and FormDestroy drains the thread pool, removes the hooks and deletes
 * the preview temp folder, once only.
 */
#include "uMainLifeCycle.h"

#include "uActionLog.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uClock.h"
#include "uDialogService.h"
#include "uJmapPush.h"
#include "uJsonUtils.h"
#include "uMain.h"
#include "uMainDataCommands.h"
#include "uMainLayout.h"
#include "uMainLogic.h"
#include "uMainTray.h"
#include "uPerfLog.h"
#include "uProfiles.h"
#include "uStatusPanel.h"
#include "uUrlSafety.h"
#include "uWindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kApp = QStringLiteral("App");

bool OnWayland()
{
    // A prefix match covers every platform name that begins with "wayland".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QTimer *CodeTimer(QObject *owner, int interval)
{
    // The timer is parented to the owner, so it is deleted with the window.
    auto *t = new QTimer(owner);
    t->setInterval(interval);
    return t; // created disabled
}

} // namespace

TMainLifeCycle::TMainLifeCycle(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

bool TMainLifeCycle::LockedOut()
{
    // When not locked out this returns false and does nothing else. Otherwise it shows the error,
    // ends the application, and returns true so the caller stops.
    if (!Main.Services().IsSecurityCheckLockedOut())
        return false;
    Main.Services().DialogService().MessageDialog(
        QStringLiteral("Impossible de vérifier vos autorisations d'accès (trop de tentatives échouées).\r\n\r\n"
                       "Vérifiez votre connexion internet, ou contactez votre administrateur."),
        mtError, {mbOK}, mbOK);
    Main.Services().TerminateApplication();
    return true;
}

bool TMainLifeCycle::FormCreate()
{
    TMainServices &svc = Main.Services();
    Main.setWindowTitle(AppWindowCaption());
    // The timer only gets its interval and tick handler here; it is not started.
    S.FCalApplyTimer = CodeTimer(&Main, 300);
    QObject::connect(S.FCalApplyTimer, &QTimer::timeout, &Main, [this] { Main.CalendarArea().CalApplyTimerTick(); });
    // The organisation's server address first: a locked-out installation
    // gets one more check before it is turned away.
    InitServerUrls();
    if (LockedOut())
        return false;

    // Only the exact text "1" turns the log on; a missing setting reads as empty, which means off.
    const bool perfLogOn = svc.ReadSetting(kApp, QStringLiteral("PerfLog"), QString()) == QLatin1String("1");
    SetPerfLogEnabled(perfLogOn);
    // This must come after SetPerfLogEnabled, because the menu item copies the flag into its check
    // mark.
    Main.DataCommands().CreateDataMenuItems();
    LoadAppSettings();
    svc.LoadShortcuts();
    // This runs after LoadAppSettings, so it tests the loaded visibility of the panel.
    if (AppSettings::MailUpcomingPanelVisible)
        ApplyUpcomingCrashGuard();
    InstallHooks();
    ApplyStoredPlacement();
    // A failed purge is only logged, and startup goes on.
    try {
        PurgeActionLog();
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Purge du journal local des actions échouée : ") + QString::fromUtf8(e.what()));
    }
    Main.ReadingPane().UpdateMessageButtons();
    Main.ReadingPane().SetPreviewHeaderVisible(false);

    Main.memoLog->setVisible(AppSettings::ShowLogs);
    Main.chkShowLog->setChecked(AppSettings::ShowLogs);
    Main.pnlMailboxToggle->setVisible(AppSettings::CollapsibleAccountsPanel);
    // The account tree starts unfolded whatever its state was in the last session.
    S.FMailboxesCollapsed = false;
    Main.UpdateMailboxToggleLabel();
    Main.Layout().ApplyStoredPaneSizes();
    Main.ApplyInboxLayout();
    Main.chkMailUpcoming->setChecked(AppSettings::MailUpcomingPanelVisible);

    // A sort column of -1 means no column is sorted yet.
    S.FSortColumn = -1;
    S.FSortAscending = true;
    for (QComboBox *c : {Main.cboFilterCategory, Main.cboFilterRead, Main.cboFilterAttach, Main.cboFilterFlag})
        c->setCurrentIndex(0);

    // The setting is in seconds; for example, 60 gives an interval of 60000 ms.
    Main.tmrUnreadCheck->setInterval(AppSettings::UnreadCheckIntervalSec * 1000);
    Main.tmrUnreadCheck->start();
    QObject::connect(Main.tmrSecurityCheck, &QTimer::timeout, &Main, [this] { SecurityCheckTimer(); });
    Main.tmrSecurityCheck->start();

    Main.CalendarArea().LoadReminderState();
    QObject::connect(Main.tmrCalendarReminderCheck, &QTimer::timeout, &Main,
                     [this] { Main.CalendarArea().CheckCalendarReminders(); });
    Main.tmrCalendarReminderCheck->start();

    // The status bar countdown starts at the full interval, in step with the timer just started.
    S.FSecondsUntilUnreadCheck = AppSettings::UnreadCheckIntervalSec;
    Main.StatusBar1->SetText(UnreadCountdownText(S.FSecondsUntilUnreadCheck));

    Main.Tray().Setup();

    Main.FFolderImages = LoadFolderImageList();
    Main.CalendarArea().CreateCalTooltip();
    CreateCodeTimers();
    S.FCurrentPage = 1;
    S.FIsSearchMode = false;
    CreatePreviewTempDir();

    SetOpenWindowsChanged([this] { Main.RebuildWindowsMenu(); });
    // The hook keeps the text and error flag for the status bar and schedules a repaint. The log
    // line includes the detail only for errors.
    svc.SetSendStatusHook([this](const QString &text, bool isError, const QString &detail) {
        S.FSendStatusText = text;
        S.FSendStatusError = isError;
        Main.StatusBar1->update();
        Main.Log(isError ? text + QStringLiteral(" - ") + detail : text);
    });
    Main.RebuildWindowsMenu();

    Main.LoadTenants();
    // Returning true tells the caller that startup went through.
    return true;
}

void TMainLifeCycle::SecurityCheckTimer()
{
    // The silent check runs only when not locked out; a lockout shows the dialog and ends the
    // application instead.
    if (!LockedOut())
        Main.Services().RunSilentSecurityCheck(false);
}

void TMainLifeCycle::ApplyUpcomingCrashGuard()
{
    TMainServices &svc = Main.Services();
    const QString guardKey = QStringLiteral("MailUpcomingPanelCrashGuard");
    // The guard is written as True here when WriteGuardTrue is set. It is put back to False only
    // by MailUpcomingStartupTimerTick, after the panel has been laid out and refreshed. A run that
    // stops before that tick therefore leaves True for the next start to read.
    const TCrashGuardResult r =
        EvaluateUpcomingCrashGuard(svc.ReadSetting(kApp, guardKey, QStringLiteral("False")));
    if (r.WriteGuardTrue)
        svc.WriteSettingOrTell(kApp, guardKey, QStringLiteral("True"));
    // Switching the panel off stores both the hidden panel and a cleared guard, so the next start
    // begins afresh.
    if (r.SwitchPanelOff) {
        AppSettings::MailUpcomingPanelVisible = false;
        svc.WriteSettingOrTell(kApp, QStringLiteral("MailUpcomingPanelVisible"), QStringLiteral("False"));
        svc.WriteSettingOrTell(kApp, guardKey, QStringLiteral("False"));
        Main.Log(QStringLiteral("Panneau \"Prochains jours\" desactive automatiquement (plantage detecte au "
                                "demarrage precedent)."));
    }
}

void TMainLifeCycle::InstallHooks()
{
    // One lambda is shared by all four hooks. It holds a pointer to Main, so RemoveHooks must run
    // before the window goes away, as FormDestroy does.
    const TLogProc log = [main = &Main](const QString &line) { main->Log(line); };
    UrlSafetyLogProc = log;
    ShellTransferLog = log;
    Main.ReadingPane().SetModuleLogHooks(log);
    Main.CalendarArea().SetModuleLogHooks(log);
}

void TMainLifeCycle::RemoveHooks()
{
    UrlSafetyLogProc = nullptr;
    ShellTransferLog = nullptr;
    Main.ReadingPane().SetModuleLogHooks({});
    Main.CalendarArea().SetModuleLogHooks({});
}

void TMainLifeCycle::ApplyStoredPlacement()
{
    // A width of zero or less means no placement was saved, so the default size is kept. The
    // maximised state is applied in either case.
    if (AppSettings::WindowWidth > 0) {
        // A Wayland window does not know or choose its position.
        if (!OnWayland())
            Main.move(AppSettings::WindowLeft, AppSettings::WindowTop);
        Main.resize(AppSettings::WindowWidth, AppSettings::WindowHeight);
    }
    Main.setWindowState(AppSettings::WindowMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TMainLifeCycle::CreateCodeTimers()
{
    // The drag-watch and unread-retry timers are only created and given intervals here; nothing is
    // connected to them.
    S.FMsgDragWatchTimer = CodeTimer(&Main, 40);
    S.FCloseWaitTimer = CodeTimer(&Main, 300);
    QObject::connect(S.FCloseWaitTimer, &QTimer::timeout, &Main, [this] { CloseWaitTimerTick(); });
    S.FUnreadRetryTimer = CodeTimer(&Main, 15000);
    // This timer belongs to the controller rather than to the shared state; FormShow checks that
    // it exists before starting it.
    FMailUpcomingStartupTimer = CodeTimer(&Main, 300);
    QObject::connect(FMailUpcomingStartupTimer, &QTimer::timeout, &Main, [this] { MailUpcomingStartupTimerTick(); });
}

void TMainLifeCycle::CreatePreviewTempDir()
{
    try {
        // A fresh subfolder is made under the profile temp folder. The path is stored only if the
        // folder was created, and FormDestroy deletes only a non-empty path.
        const QString dir = QDir(EnsureProfileTempDir()).filePath(NewPreviewTempDirName());
        if (QDir().mkpath(dir))
            S.FPreviewInlineTempDir = dir;
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Dossier temporaire du volet de lecture impossible à créer : ")
                 + QString::fromUtf8(e.what()));
    }
}

void TMainLifeCycle::FormShow()
{
    if (!FFirstShowDone) {
        FFirstShowDone = true;
        // Pane sizes are exact only once the window has its size.
        Main.Layout().ApplyStoredPaneSizes();
        Main.ApplyInboxLayout();
    }
    // After a 300 ms delay the first tick stops the timer and sets the done flag, so later shows
    // do not start it again.
    if (AppSettings::MailUpcomingPanelVisible && !FMailUpcomingStartupDone && FMailUpcomingStartupTimer)
        FMailUpcomingStartupTimer->start();
    // The first poll of the accounts may have started before the window showed.
    Main.ShowStartupPollBox();
}

void TMainLifeCycle::MailUpcomingStartupTimerTick()
{
    // Stopping first makes the timer fire only once.
    FMailUpcomingStartupTimer->stop();
    FMailUpcomingStartupDone = true;
    // Shown, hidden and shown again, so that the splitter lays the panel out.
    for (bool visible : {true, false, true}) {
        Main.pnlMailUpcoming->setVisible(visible);
    }
    Main.RefreshMailUpcomingPanel();
    // The guard is cleared only after the panel has been laid out and refreshed.
    Main.Services().WriteSettingOrTell(kApp, QStringLiteral("MailUpcomingPanelCrashGuard"), QStringLiteral("False"));
}

bool TMainLifeCycle::FormCloseQuery()
{
    TMainServices &svc = Main.Services();
    TCloseInputs in;
    in.MinimizeToTrayOnClose = AppSettings::MinimizeToTrayOnClose;
    in.RealQuitRequested = S.FRealQuitRequested;
    in.TrayAvailable = svc.TrayAvailable();
    in.BackgroundThreadsBusy = S.FBackgroundThreadsBusy;
    in.PendingBackgroundSends = svc.PendingBackgroundSendCount();
    // Wait leaves the switch and takes the waiting path below.
    switch (DecideClose(in)) {
    case TCloseAction::HideToTray:
        Main.hide();
        return false;
    case TCloseAction::Minimise:
        Main.showMinimized();
        return false;
    case TCloseAction::Allow:
        return true;
    case TCloseAction::Wait:
        break;
    }
    // Another close request while already waiting does nothing more.
    if (S.FClosePending)
        return false;
    S.FClosePending = true;
    S.FCloseWaitStartTick = uint32_t(svc.ClockRef().TickMs());
    Main.Log(QStringLiteral("Fermeture propre en cours (pointage des non-lus) - fermeture automatique des que "
                            "possible."));
    svc.ShowLoadingBox(&Main, QStringLiteral("Fermeture propre en cours, veuillez patienter..."));
    // The close is refused for now. When the work is done, the tick clears FClosePending and calls
    // close again, so the query is decided afresh.
    S.FCloseWaitTimer->start();
    return false;
}

void TMainLifeCycle::CloseWaitTimerTick()
{
    TMainServices &svc = Main.Services();
    // Both the busy-thread count and the pending sends must be at or below zero before the window
    // closes.
    if (S.FBackgroundThreadsBusy <= 0 && svc.PendingBackgroundSendCount() <= 0) {
        S.FCloseWaitTimer->stop();
        S.FClosePending = false;
        svc.HideLoadingBox();
        Main.close();
        return;
    }
    if (CloseWaitExpired(S.FCloseWaitStartTick, uint32_t(svc.ClockRef().TickMs()))) {
        Main.Log(QStringLiteral("Fermeture propre trop longue (> 75s) - fermeture de la base puis arret force du "
                                "processus."));
        // The database is closed before the process is forced to exit with code 0.
        svc.CloseDatabase();
        svc.TerminateProcess(0);
    }
}

void TMainLifeCycle::FormClose()
{
    // Placement is saved before the snapshot of the open windows.
    SaveWindowPlacement();
    Main.SaveOpenWindowsSnapshot();
}

void TMainLifeCycle::SaveWindowPlacement()
{
    const bool minimised = Main.isMinimized();
    // While minimised the maximised flag keeps its previous value.
    if (!minimised)
        AppSettings::WindowMaximized = Main.isMaximized();
    // The normal geometry is the window's restored rectangle, so a maximised window stores its
    // unmaximised size. The current geometry is used when the normal one is invalid.
    const QRect normal = Main.normalGeometry().isValid() ? Main.normalGeometry() : Main.geometry();
    // Under Wayland the position is not stored, and the previous values are left as they were.
    if (!OnWayland()) {
        AppSettings::WindowLeft = normal.left();
        AppSettings::WindowTop = normal.top();
    }
    AppSettings::WindowWidth = normal.width();
    AppSettings::WindowHeight = normal.height();
    try {
        SaveAppSettings();
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Enregistrement des options impossible : ") + QString::fromUtf8(e.what()));
    }
}

void TMainLifeCycle::FormDestroy()
{
    // A second call returns at once.
    if (FDestroyed)
        return;
    FDestroyed = true;
    // Nothing is freed while a job may still use it.
    Main.Background().WaitForPool();
    // Push is stopped only after the pool has drained.
    Main.StopJmapPush();
    // These hooks capture this controller and the window, so they are cleared before the window is
    // destroyed.
    SetOpenWindowsChanged({});
    Main.Services().SetSendStatusHook({});
    RemoveHooks();
    S.FMailboxes.clear();
    S.FTenants.clear();
    // The preview temp folder is removed together with everything inside it.
    if (!S.FPreviewInlineTempDir.isEmpty())
        QDir(S.FPreviewInlineTempDir).removeRecursively();
}
