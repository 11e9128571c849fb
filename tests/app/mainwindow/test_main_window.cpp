// The main window's life cycle with fake services: creation steps, closing
// (tray, close wait, forced end), the data commands and the log.
#include "MainWindowFixture.h"
#include "QtTestApp.h"
#include "uAppDatabase.h"
#include "uMainDataCommands.h"
#include "uMainLayout.h"
#include "uMainLifeCycle.h"
#include "uMainLogic.h"
#include "uMainTray.h"
#include "uMessageListView.h"
#include "uStatusPanel.h"
#include "uUrlSafety.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

// Settings section that WriteSetting, ReadSetting and SectionRows use throughout these tests.
const QString kApp = QStringLiteral("App");
// LogCount matches these by substring, so the time prefix that each log line carries does not
// matter.
const QString kWaitLine = QStringLiteral("Fermeture propre en cours (pointage des non-lus)");
const QString kLongLine = QStringLiteral("Fermeture propre trop longue (> 75s)");

// The stored 45 second interval drives both the status text and the unread timer (45000 ms). The
// table then checks that timers started only on demand already exist with their intervals but are
// stopped after creation.
TEST_F(MainWindowTest, CreationSetsCaptionStatusTrayAndLeavesCodeTimersDisabled)
{
    WriteSetting(kApp, QStringLiteral("UnreadCheckIntervalSec"), QStringLiteral("45"));
    TTestMain &w = Create();
    ASSERT_TRUE(w.CreationCompleted());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane - Test"));
    EXPECT_EQ(w.StatusBar1->Text(), QStringLiteral("Relevé des comptes dans 45s"));
    EXPECT_EQ(w.miTrayProfileInfo->text(), QStringLiteral("Profil : Test"));
    EXPECT_TRUE(w.miTrayInfo->text().startsWith(QStringLiteral("Tolvane | ")));
    EXPECT_FALSE(w.FNewMailAppIcon.isNull());
    EXPECT_TRUE(w.tmrUnreadCheck->isActive());
    EXPECT_EQ(w.tmrUnreadCheck->interval(), 45000);
    EXPECT_TRUE(w.tmrSecurityCheck->isActive());
    struct Timer {
        QTimer *t;
        int interval;
    } timers[] = {{State().FCloseWaitTimer, 300}, {State().FUnreadRetryTimer, 15000},
                  {State().FMsgDragWatchTimer, 40}, {State().FCalApplyTimer, 300},
                  {w.LifeCycle().FMailUpcomingStartupTimer, 300}, {w.tmrUndoExpire, 10000}};
    for (const Timer &t : timers) {
        ASSERT_NE(t.t, nullptr);
        EXPECT_FALSE(t.t->isActive()) << t.interval;
        EXPECT_EQ(t.t->interval(), t.interval);
    }
    // The preview folder exists as soon as creation ends. Its path is copied first because State()
    // reads through Window, which reset destroys.
    EXPECT_TRUE(QDir(State().FPreviewInlineTempDir).exists());
    const QString previewDir = State().FPreviewInlineTempDir;
    Window.reset();
    EXPECT_FALSE(QDir(previewDir).exists()) << "the reading pane's folder goes with the window";
}

// With the fake lock-out on, creation shows one error box, terminates the application once and
// returns a window that reports creation unfinished. FCloseWaitTimer is still null and the unread
// timer idle, which shows the later creation steps were skipped.
TEST_F(MainWindowTest, LockedOutCreationStopsTerminatesAndDestroysCleanly)
{
    Fakes.LockedOut = true;
    // An answer is queued so the scripted error box returns instead of waiting for a person.
    Dialogs.AnswerResult(mrOk);
    TTestMain &w = Create();
    EXPECT_FALSE(w.CreationCompleted());
    EXPECT_EQ(Fakes.AppTerminated, 1);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith(
        QStringLiteral("Impossible de vérifier vos autorisations d'accès (trop de tentatives échouées).")));
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtError);
    EXPECT_EQ(State().FCloseWaitTimer, nullptr) << "nothing after the lock-out step runs";
    EXPECT_FALSE(w.tmrUnreadCheck->isActive());
    Window.reset(); // an abandoned window is destroyed without trouble
}

// With FakeLockOut false the services leave IsSecurityCheckLockedOut unset, so the window applies
// its own rule to the stored settings. No device token never locks, even at 25 failures. With a
// token, 10 failures lock, while 9 and a non-numeric count do not.
TEST_F(MainWindowTest, LockOutRuleNeedsASignedInInstallationAndTenFailures)
{
    Fakes.FakeLockOut = false;
    struct Case {
        const char *token, *fails;
        bool locked;
    } cases[] = {{"", "25", false}, {"dev-1", "9", false}, {"dev-1", "10", true}, {"dev-1", "x", false}};
    for (const Case &c : cases) {
        WriteSetting(kApp, QStringLiteral("DeviceToken"), QString::fromLatin1(c.token));
        WriteSetting(kApp, QStringLiteral("SecurityCheckFailCount"), QString::fromLatin1(c.fails));
        // Only the locking case shows the error box, so only it gets a queued answer.
        if (c.locked) {
            Dialogs.AnswerResult(mrOk);
        }
        Create();
        EXPECT_EQ(Window->CreationCompleted(), !c.locked) << c.token << " " << c.fails;
        Window.reset();
    }
}

// Each case starts from a deleted database file and default settings, so no guard row survives
// from the previous case. With the panel off the guard is never written. With no row or "False" it
// is written True and the panel stays. A stored "true" switches the panel off, stores
// Visible=False, writes the guard False and logs one line.
TEST_F(MainWindowTest, UpcomingPanelCrashGuard)
{
    struct Case {
        bool panelOn;
        const char *stored; // nullptr: no row
        bool panelAfter;
        const char *guardAfter; // nullptr: never read
        bool logged;
    } cases[] = {
        {false, nullptr, false, nullptr, false},
        {true, nullptr, true, "True", false},
        {true, "False", true, "True", false},
        {true, "true", false, "False", true},
    };
    for (const Case &c : cases) {
        // The database is closed before its file is removed, so the next creation opens a new one.
        CloseDatabase();
        QFile::remove(DatabaseFilePath());
        AppSettings::ResetToDefaults();
        WriteSetting(kApp, QStringLiteral("MailUpcomingPanelVisible"), c.panelOn ? "True" : "False");
        if (c.stored)
            WriteSetting(kApp, QStringLiteral("MailUpcomingPanelCrashGuard"), QString::fromLatin1(c.stored));
        Create();
        const QString tag = QStringLiteral("%1/%2").arg(c.panelOn).arg(QString::fromLatin1(c.stored ? c.stored : "-"));
        EXPECT_EQ(AppSettings::MailUpcomingPanelVisible.load(), c.panelAfter) << tag.toStdString();
        const QStringList rows = SectionRows(kApp);
        // value(0) yields an empty string when no row matches, which is what the cases without a
        // guard row expect.
        const QString guardRow = rows.filter(QStringLiteral("MailUpcomingPanelCrashGuard=")).value(0);
        EXPECT_EQ(guardRow, c.guardAfter ? QStringLiteral("MailUpcomingPanelCrashGuard=") + c.guardAfter : QString())
            << tag.toStdString();
        if (!c.panelAfter && c.panelOn) {
            EXPECT_TRUE(rows.contains(QStringLiteral("MailUpcomingPanelVisible=False"))) << tag.toStdString();
        }
        EXPECT_EQ(LogCount(QStringLiteral("Panneau \"Prochains jours\" desactive automatiquement")), c.logged ? 1 : 0)
            << tag.toStdString();
        Window.reset();
    }
}

// The guard written at creation stays True until the panel is really shown. Showing the window
// starts the startup timer, and its tick makes the panel visible and writes False. Hiding and
// showing again does not restart the timer.
TEST_F(MainWindowTest, FirstShowOfTheUpcomingPanelClearsTheGuard)
{
    WriteSetting(kApp, QStringLiteral("MailUpcomingPanelVisible"), QStringLiteral("True"));
    TTestMain &w = Create();
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("MailUpcomingPanelCrashGuard"), QString()), QStringLiteral("True"));
    w.show();
    EXPECT_TRUE(w.LifeCycle().FMailUpcomingStartupTimer->isActive());
    // Called directly instead of waiting the timer's 300 ms.
    w.LifeCycle().MailUpcomingStartupTimerTick();
    EXPECT_FALSE(w.LifeCycle().FMailUpcomingStartupTimer->isActive());
    EXPECT_TRUE(w.pnlMailUpcoming->isVisible());
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("MailUpcomingPanelCrashGuard"), QString()), QStringLiteral("False"));
    w.hide();
    w.show();
    EXPECT_FALSE(w.LifeCycle().FMailUpcomingStartupTimer->isActive()) << "only the first showing";
}

// At a first start the window is 1200 pixels wide: the list's filter bar must
// shrink enough to leave the folder tree and the upcoming panel their widths
// (the splitters give a pane less than it asks only when the one beside it
// cannot shrink).
TEST_F(MainWindowTest, TheListLeavesTheFolderTreeAndTheUpcomingPanelTheirWidths)
{
    WriteSetting(kApp, QStringLiteral("MailUpcomingPanelVisible"), QStringLiteral("True"));
    TTestMain &w = Create();
    w.show();
    // The tick is played by hand because the panel becomes visible only on it.
    w.LifeCycle().MailUpcomingStartupTimerTick();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.pnlMailUpcoming->isVisible());
    QWidget *list = w.splMailUpcoming->widget(0);
    // Sums the widths laid side by side from the left: the folder pane's stored position, the
    // first handle, the list's minimum width, the second handle and the stored panel width.
    const int needed = AppSettings::Splitter1Pos + w.Splitter1->handleWidth() + list->minimumSizeHint().width()
                       + w.splMailUpcoming->handleWidth() + AppSettings::MailUpcomingPanelWidth;
    EXPECT_LE(needed, 1200) << "the list asks at least " << list->minimumSizeHint().width() << " pixels";
}

// Selecting messages writes their count in the filter bar: the count must
// not widen the list, or the upcoming panel shrinks at the first click.
TEST_F(MainWindowTest, TheSelectionCountLeavesThePanelsTheirWidths)
{
    WriteSetting(kApp, QStringLiteral("MailUpcomingPanelVisible"), QStringLiteral("True"));
    TTestMain &w = Create();
    w.show();
    w.LifeCycle().MailUpcomingStartupTimerTick();
    QCoreApplication::processEvents();
    QWidget *list = w.splMailUpcoming->widget(0);
    const int before = list->minimumSizeHint().width();
    // A five-digit count in the selection label must leave the list's minimum width as it was, so
    // the label cannot widen the list.
    w.lblSelectionCount->setText(QStringLiteral("12345 sélectionné(s)"));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->minimumSizeHint().width(), before);
}

// Closing while two counted jobs run keeps the window visible, marks the close pending, starts the
// wait timer and shows the loading box once. Signals are blocked so that only the explicit
// CloseWaitTimerTick calls below count as ticks.
TEST_F(MainWindowTest, CloseWaitsForTheLastCompletionThenClosesOnTheNextTick)
{
    TTestMain &w = Create();
    w.show();
    int completions = 0;
    w.Background().StartCounted([] {}, [&] { ++completions; });
    w.Background().StartCounted([] {}, [&] { ++completions; });
    EXPECT_EQ(w.BackgroundThreadsBusy(), 2);

    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(State().FClosePending);
    EXPECT_TRUE(State().FCloseWaitTimer->isActive());
    // The test plays the timer's ticks itself.
    State().FCloseWaitTimer->blockSignals(true);
    EXPECT_EQ(Fakes.LoadingShown, 1);
    EXPECT_EQ(Fakes.LoadingText, QStringLiteral("Fermeture propre en cours, veuillez patienter..."));

    // Five seconds on the fake clock is well under the 75 second limit, so the tick below only
    // writes the wait line.
    Fakes.Clock.Advance(5000);
    w.close(); // a second request changes nothing
    w.LifeCycle().CloseWaitTimerTick();
    // The repeated close and the tick show no second loading box, and the wait line appears once.
    EXPECT_EQ(Fakes.LoadingShown, 1);
    EXPECT_EQ(LogCount(kWaitLine), 1);
    EXPECT_TRUE(w.isVisible());

    Fakes.RunNextJob();
    Pump();
    // With one job done the counter is still 1, so the tick keeps waiting.
    w.LifeCycle().CloseWaitTimerTick();
    EXPECT_TRUE(w.isVisible()) << "one job still runs";
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0);
    EXPECT_TRUE(w.isVisible()) << "the window closes on the tick, not in the completion";

    // Now nothing is busy: this tick hides the window, clears the pending flag, stops the timer,
    // hides the loading box once and leaves the message loop. The process is not ended.
    w.LifeCycle().CloseWaitTimerTick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(State().FClosePending);
    EXPECT_FALSE(State().FCloseWaitTimer->isActive());
    EXPECT_EQ(Fakes.LoadingHidden, 1);
    EXPECT_EQ(Fakes.LoopLeft, 1);
    EXPECT_FALSE(Fakes.ProcessExit.has_value());
}

// PendingBackgroundSendCount alone holds the close back. Once it reads 0, the next tick closes
// even though no job ever ran.
TEST_F(MainWindowTest, CloseWaitsForBackgroundSendsToo)
{
    TTestMain &w = Create();
    w.show();
    Fakes.PendingSends = 1;
    w.close();
    EXPECT_TRUE(w.isVisible());
    Fakes.PendingSends = 0;
    w.LifeCycle().CloseWaitTimerTick();
    EXPECT_FALSE(w.isVisible());
}

// The job is never run, so the counter stays at 1. At 74999 ms the tick neither ends the process
// nor closes the database. One more millisecond reaches the limit: the long line is logged, the
// database closed, and the process ended with code 0.
TEST_F(MainWindowTest, AJobThatNeverEndsEndsTheProcessAfter75Seconds)
{
    TTestMain &w = Create();
    w.show();
    w.Background().StartCounted([] {}, [] {});
    w.close();
    Fakes.Clock.Advance(74999);
    w.LifeCycle().CloseWaitTimerTick();
    EXPECT_FALSE(Fakes.ProcessExit.has_value());
    EXPECT_EQ(Fakes.DatabaseClosed, 0);
    Fakes.Clock.Advance(1);
    w.LifeCycle().CloseWaitTimerTick();
    EXPECT_EQ(LogCount(kLongLine), 1);
    EXPECT_EQ(Fakes.DatabaseClosed, 1);
    ASSERT_TRUE(Fakes.ProcessExit.has_value());
    EXPECT_EQ(*Fakes.ProcessExit, 0);
    EXPECT_TRUE(LogLines().last().contains(kLongLine)) << "the database is closed after the line is written";
}

// With the tray option and a tray, close only hides the window and the loop goes on. Without a
// tray it minimises. The tray menu's close and a close without the option both leave the message
// loop.
TEST_F(MainWindowTest, HideToTrayMinimiseOrQuit)
{
    struct Case {
        bool toTray, tray;
        bool viaTrayMenu;
        bool visibleAfter, minimisedAfter, closed;
    } cases[] = {
        {true, true, false, false, false, false},  // hidden: lives on in the tray
        {true, false, false, true, true, false},   // no tray: minimised, still reachable
        {true, true, true, false, false, true},    // "Fermer l'application" really quits
        {false, true, false, false, false, true},  // no tray option: an ordinary close
    };
    for (const Case &c : cases) {
        AppSettings::ResetToDefaults();
        WriteSetting(kApp, QStringLiteral("MinimizeToTrayOnClose"), c.toTray ? "True" : "False");
        Fakes.Tray = c.tray;
        // Fakes lives across the loop, so the loop counter is reset for each case.
        Fakes.LoopLeft = 0;
        TTestMain &w = Create();
        w.show();
        if (c.viaTrayMenu)
            w.miTrayClose->trigger();
        else
            w.close();
        const std::string tag = std::to_string(c.toTray) + std::to_string(c.tray) + std::to_string(c.viaTrayMenu);
        EXPECT_EQ(w.isVisible(), c.visibleAfter) << tag;
        EXPECT_EQ(w.isMinimized(), c.minimisedAfter) << tag;
        EXPECT_EQ(Fakes.LoopLeft, c.closed ? 1 : 0) << tag;
        // Only the hidden case is brought back by a double click on the tray icon. Closed and
        // minimised windows are skipped.
        if (!c.closed && !c.minimisedAfter) {
            w.Tray().TrayIcon1DblClick();
            EXPECT_TRUE(w.isVisible()) << tag << ": the tray brings it back";
        }
        Window.reset();
    }
}

// A successful start from the tray shows nothing. A failed one shows one box with the fixed text.
TEST_F(MainWindowTest, OtherProfileFromTheTrayReportsAFailedStart)
{
    TTestMain &w = Create();
    w.miTrayOtherProfile->trigger();
    EXPECT_EQ(Fakes.Starts, 1);
    EXPECT_TRUE(Dialogs.Asked().empty());
    Fakes.StartSucceeds = false;
    Dialogs.AnswerResult(mrOk);
    w.miTrayOtherProfile->trigger();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("Impossible de lancer une nouvelle instance de l'application."));
}

// Turning the timing log on sets the flag, checks the item, stores "1" and logs the file path.
// Turning it off stores "0" and removes the file. A new window then reads the stored "1" and
// starts with the log on.
TEST_F(MainWindowTest, TimingLogToggleWritesTheSettingAndDeletesTheFiles)
{
    TTestMain &w = Create();
    QAction *item = w.DataCommands().FPerfLogMenuItem;
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(PerfLogEnabled.load());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("PerfLog"), QString()), QStringLiteral("1"));
    EXPECT_EQ(LogCount(QStringLiteral("Journal des durées activé : ") + PerfLogFilePath()), 1);

    // A file is written so that its deletion can be observed.
    QFile file(PerfLogFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
    file.close();
    item->trigger();
    EXPECT_FALSE(PerfLogEnabled.load());
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("PerfLog"), QString()), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(PerfLogFilePath()));
    EXPECT_EQ(LogCount(QStringLiteral("Journal des durées désactivé et fichiers supprimés.")), 1);
    Window.reset();

    WriteSetting(kApp, QStringLiteral("PerfLog"), QStringLiteral("1"));
    Create();
    EXPECT_TRUE(PerfLogEnabled.load()) << "the stored switch is applied at creation";
    EXPECT_TRUE(Window->DataCommands().FPerfLogMenuItem->isChecked());
}

// Checked by position from the end: the two data entries, a separator and Quit are the last four
// actions.
TEST_F(MainWindowTest, DataMenuEndsWithTheTwoEntriesASeparatorAndQuit)
{
    TTestMain &w = Create();
    const QList<QAction *> actions = w.miApplicationMenu->actions();
    ASSERT_GE(actions.size(), 4);
    const int n = int(actions.size());
    EXPECT_EQ(actions[n - 4]->text(), QStringLiteral("Journal des durées réseau (diagnostic)"));
    EXPECT_EQ(actions[n - 3]->text(), QStringLiteral("Effacer mes données et quitter..."));
    EXPECT_TRUE(actions[n - 2]->isSeparator());
    EXPECT_EQ(actions[n - 1]->text(), QStringLiteral("Quitter"));
}

// Both profiles are listed as running, yet the refusal names "Bureau", not "test"; the window's
// own profile is "Test". The refusal comes before any question, so nothing is requested, started
// or quit.
TEST_F(MainWindowTest, WipeIsRefusedWhileAnotherProfileRuns)
{
    Fakes.Profiles = {QStringLiteral("test"), QStringLiteral("Bureau")};
    Fakes.Running = {QStringLiteral("test"), QStringLiteral("Bureau")};
    TTestMain &w = Create();
    Dialogs.AnswerResult(mrOk);
    w.DataCommands().WipeDataMenuClick();
    ASSERT_EQ(Dialogs.Asked().size(), 1u) << "no question after the refusal";
    EXPECT_EQ(Dialogs.Asked()[0].Text,
              QStringLiteral("Le profil \"Bureau\" est ouvert dans une autre fenêtre. Fermez-le puis recommencez."));
    EXPECT_EQ(Fakes.WipeRequested, 0);
    EXPECT_EQ(Fakes.Starts, 0);
    EXPECT_EQ(Fakes.LoopLeft, 0);
}

// After a yes the wipe is requested, the cleaning instance started and the exit armed. The window
// is then hidden and the message loop left, though the tray option is on.
TEST_F(MainWindowTest, WipeArmsStartsTheCleaningInstanceAndQuitsForGood)
{
    // The tray option would otherwise only hide the window.
    WriteSetting(kApp, QStringLiteral("MinimizeToTrayOnClose"), QStringLiteral("True"));
    Fakes.Profiles = {QStringLiteral("Test"), QStringLiteral("Bureau")};
    TTestMain &w = Create();
    w.show();
    Dialogs.AnswerResult(mrYes);
    w.DataCommands().WipeDataMenuClick();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith(QStringLiteral("Effacer TOUTES vos données Tolvane")));
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtWarning);
    EXPECT_EQ(Fakes.WipeRequested, 1);
    EXPECT_EQ(Fakes.Starts, 1);
    EXPECT_EQ(Fakes.WipeArmed, 1) << "the exit then skips the final clean-up";
    EXPECT_EQ(Fakes.WipeCancelled, 0);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Fakes.LoopLeft, 1);
}

// A no requests nothing. A refusal thrown by RequestDataWipe is shown after the prefix. A failed
// start cancels the requested wipe and shows its own error. In every case the window stays open
// and nothing is armed.
TEST_F(MainWindowTest, WipeAnswersNoRefusedMarkerAndFailedStart)
{
    struct Case {
        int answer;
        const char *refusal;
        bool startOk;
        int requested, cancelled, armed;
        const char *error;
    } cases[] = {
        {mrNo, "", true, 0, 0, 0, nullptr},
        {mrYes, "Dossier de données introuvable.", true, 1, 0, 0, "Effacement impossible : Dossier de données introuvable."},
        {mrYes, "", false, 1, 1, 0, "Effacement impossible : la tâche de nettoyage n'a pas pu être lancée."},
    };
    for (const Case &c : cases) {
        Fakes.WipeRequested = Fakes.WipeCancelled = Fakes.WipeArmed = Fakes.Starts = 0;
        Fakes.WipeRefusal = QString::fromUtf8(c.refusal);
        Fakes.StartSucceeds = c.startOk;
        // Each case uses its own scripted dialogs, so its Asked() list holds only that case's
        // boxes.
        TScriptedDialogs dialogs;
        dialogs.AnswerResult(c.answer);
        // The second answer is for the error box that follows the confirmation.
        if (c.error)
            dialogs.AnswerResult(mrOk);
        TTestMain &w = Create();
        w.show();
        w.DataCommands().WipeDataMenuClick();
        EXPECT_EQ(Fakes.WipeRequested, c.requested) << c.answer;
        EXPECT_EQ(Fakes.WipeCancelled, c.cancelled) << c.answer;
        EXPECT_EQ(Fakes.WipeArmed, c.armed) << c.answer;
        EXPECT_TRUE(w.isVisible());
        if (c.error) {
            ASSERT_EQ(dialogs.Asked().size(), 2u);
            EXPECT_EQ(dialogs.Asked()[1].Text, QString::fromUtf8(c.error));
            EXPECT_EQ(dialogs.Asked()[1].DlgType, mtError);
        } else {
            EXPECT_EQ(dialogs.Asked().size(), 1u);
        }
        Window.reset();
    }
}

// A line logged from a worker thread does not appear until events are processed. It then carries
// the fake clock's time when it is appended, three seconds later, not its call time.
TEST_F(MainWindowTest, LogFromAWorkerIsAppendedOnTheInterfaceThreadWithItsTime)
{
    TTestMain &w = Create();
    w.memoLog->clear();
    // Taken from the fake clock and converted to local time, as the window stamps lines.
    const QTime callTime = Fakes.Clock.NowUtc().toLocalTime().time();
    std::thread([&] { w.Log(QStringLiteral("depuis un fil")); }).join();
    w.Log(QStringLiteral("ligne de l'interface"));
    EXPECT_EQ(LogLines(), QStringList{FormatLogLine(callTime, QStringLiteral("ligne de l'interface"))})
        << "the worker's line waits for the interface thread";
    Fakes.Clock.Advance(3000);
    Pump();
    const QTime appendTime = Fakes.Clock.NowUtc().toLocalTime().time();
    ASSERT_EQ(LogLines().size(), 2);
    EXPECT_EQ(LogLines()[1], FormatLogLine(appendTime, QStringLiteral("depuis un fil")));
}

// Each page shows its own pair of ribbon tabs. The calendar page also makes its home tab current.
// Coming back to the mail page clears the reading pane once.
TEST_F(MainWindowTest, TabSwitchShowsOnlyTheRibbonTabsOfTheShownTab)
{
    TTestMain &w = Create();
    auto visibleRibbonTabs = [&] {
        QStringList names;
        for (int i = 0; i < w.pcRibbon->count(); ++i)
            if (w.pcRibbon->isTabVisible(i))
                names << w.pcRibbon->widget(i)->objectName();
        return names;
    };
    EXPECT_EQ(visibleRibbonTabs(), (QStringList{"tsRibbonHome", "tsRibbonSearch"}));
    w.PageControl1->setCurrentWidget(w.tsCalendar);
    EXPECT_EQ(visibleRibbonTabs(), (QStringList{"tsRibbonHomeCalendar", "tsRibbonSearchCalendar"}));
    EXPECT_EQ(w.pcRibbon->currentWidget(), w.tsRibbonHomeCalendar);
    w.PageControl1->setCurrentWidget(w.tsContacts);
    EXPECT_EQ(visibleRibbonTabs(), (QStringList{"tsRibbonHomeContacts", "tsRibbonSearchContacts"}));
    const int clears = Fakes.PreviewClears;
    w.PageControl1->setCurrentWidget(w.tsEmails);
    EXPECT_EQ(visibleRibbonTabs(), (QStringList{"tsRibbonHome", "tsRibbonSearch"}));
    EXPECT_EQ(Fakes.PreviewClears, clears + 1) << "back on the mail tab the reading pane is cleared";
}

// Folding the tree hides it and puts the selected node's text in the bar. Unfolding shows the tree
// again and restores the "Comptes" label.
TEST_F(MainWindowTest, AccountTreeFoldsAwayAndTheBarNamesTheSelectedAccount)
{
    TTestMain &w = Create();
    TMailboxEntry entry;
    auto *node = new QTreeWidgetItem(w.tvMailboxes, {QStringLiteral("[IMAP] Moi <moi@example.org>")});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&entry)));
    ASSERT_TRUE(w.SelectMailboxNode(&entry));
    EXPECT_EQ(w.SelectedMailboxEntry(), &entry);
    EXPECT_EQ(w.lblMailboxToggle->text(), QStringLiteral("Comptes"));
    w.Layout().sbMailboxToggleClick();
    EXPECT_TRUE(w.tvMailboxes->isHidden());
    EXPECT_EQ(w.sbMailboxToggle->text(), QStringLiteral("+"));
    EXPECT_EQ(w.lblMailboxToggle->text(), QStringLiteral("[IMAP] Moi <moi@example.org>"));
    w.Layout().sbMailboxToggleClick();
    EXPECT_FALSE(w.tvMailboxes->isHidden());
    EXPECT_EQ(w.sbMailboxToggle->text(), QStringLiteral("-"));
    EXPECT_EQ(w.lblMailboxToggle->text(), QStringLiteral("Comptes"));
    w.tvMailboxes->clear();
}

// A width of 0 hides the column rather than sizing it to zero. A resize on the header leaves it
// hidden, and a positive width shows it again at exactly that size.
TEST_F(MainWindowTest, AZeroWidthColumnIsHiddenSoItCannotBeDraggedOpen)
{
    TTestMain &w = Create();
    QHeaderView *header = w.lvMessages->header();
    TMainLayout::SetListColumnWidth(w.lvMessages, 3, 0);
    EXPECT_TRUE(header->isSectionHidden(3));
    header->resizeSection(3, 90); // what a drag of the divider would do
    EXPECT_TRUE(header->isSectionHidden(3));
    TMainLayout::SetListColumnWidth(w.lvMessages, 3, 120);
    EXPECT_FALSE(header->isSectionHidden(3));
    EXPECT_EQ(header->sectionSize(3), 120);
}

// A normal close leaves the message loop and stores the size and the not-maximised state.
TEST_F(MainWindowTest, WindowPlacementIsStoredAtANormalClose)
{
    TTestMain &w = Create();
    w.show();
    w.resize(1300, 850);
    w.close();
    EXPECT_EQ(Fakes.LoopLeft, 1);
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("WindowWidth"), QString()), QStringLiteral("1300"));
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("WindowHeight"), QString()), QStringLiteral("850"));
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("WindowMaximized"), QString()), QStringLiteral("False"));
}

// A window closed maximised opens maximised at the next start, and one
// closed in its normal state comes back in it; bringing the window back
// from the taskbar, the tray or another instance keeps its state.
TEST_F(MainWindowTest, MaximisedWindowComesBackMaximisedAfterARestart)
{
    // For each state the window is minimised and brought back three ways: the tray restore item,
    // forcing it to the foreground, and opening a file of unknown kind. Each must keep maximised
    // or normal. After closing, the in-memory setting is set to the opposite, so the new window
    // can match only through the value stored at close.
    for (const bool maximised : {true, false}) {
        TTestMain &w = Create();
        w.show();
        if (maximised)
            w.showMaximized();
        else
            w.showNormal();
        Pump();
        ASSERT_EQ(w.isMaximized(), maximised);
        const std::function<void()> bringBack[] = {
            [&] { w.Tray().miTrayRestoreClick(); },
            [&] { w.ForceForegroundWindow(&w); },
            [&] { w.OpenFileByKind(QStringLiteral("inconnu.xyz")); },
        };
        for (const auto &back : bringBack) {
            w.showMinimized();
            Pump();
            back();
            Pump();
            EXPECT_FALSE(w.isMinimized());
            EXPECT_EQ(w.isMaximized(), maximised);
        }
        w.close();
        Window.reset();
        AppSettings::ResetToDefaults();
        AppSettings::WindowMaximized = !maximised; // the next start reads the stored value

        TTestMain &again = Create();
        again.show();
        Pump();
        EXPECT_EQ(again.isMaximized(), maximised);
        again.close();
        Window.reset();
    }
}

// The hook given through SetSendStatusHook stores the status text and error flag. It logs the
// detail after a dash only for errors. The local copy is replaced only through that setter, so its
// being empty after reset shows the window handed back an empty hook when it went.
TEST_F(MainWindowTest, SendStatusHookStoresTheStatusAndLogsTheDetailOfAnError)
{
    TMainServices::TSendStatusHook hook;
    TMainServices services = Fakes.Make();
    services.SetSendStatusHook = [&](TMainServices::TSendStatusHook h) { hook = std::move(h); };
    Window = std::make_unique<TTestMain>(std::move(services));
    ASSERT_TRUE(hook);
    hook(QStringLiteral("Envoi échoué"), true, QStringLiteral("550 refusé"));
    EXPECT_EQ(State().FSendStatusText, QStringLiteral("Envoi échoué"));
    EXPECT_TRUE(State().FSendStatusError);
    EXPECT_EQ(LogCount(QStringLiteral("Envoi échoué - 550 refusé")), 1);
    hook(QStringLiteral("Message envoyé"), false, QStringLiteral("ignoré"));
    EXPECT_EQ(LogCount(QStringLiteral("Message envoyé")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("ignoré")), 0);
    Window.reset();
    EXPECT_FALSE(hook) << "the hook is removed with the window";
}

// While the window lives, UrlSafetyLog lines reach its log behind the fixed prefix. Destroying the
// window empties UrlSafetyLogProc.
TEST_F(MainWindowTest, ModuleLogLinesReachTheLogWhileTheWindowLives)
{
    Create();
    UrlSafetyLog(QStringLiteral("réponse inattendue"));
    EXPECT_EQ(LogCount(QStringLiteral("Safe Browsing : réponse inattendue")), 1);
    Window.reset();
    EXPECT_FALSE(UrlSafetyLogProc) << "no hook points at a destroyed window";
}

// The web engine's start would hold the first paint back: the reading pane's
// browser is made once the list has been painted with rows, or two seconds
// after the window's first paint when no list comes, and only once.
TEST_F(MainWindowTest, ReadingPaneBrowserIsMadeAfterTheFirstPaintedList)
{
    // No browser is made during creation, nor within 50 ms of showing an empty list. Three rows
    // applied through ApplyMessageSort bring it within 1.5 s. A further repaint and 2.5 s, beyond
    // the two second fallback, must not make a second one.
    TTestMain &w = Create();
    EXPECT_EQ(Fakes.BrowserCreations, 0) << "not within the window's creation";
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    EXPECT_EQ(Fakes.BrowserCreations, 0) << "an empty list does not count";

    TMessageRows rows;
    for (int i = 0; i < 3; ++i) {
        TMessageRow r;
        r.MsgId = QStringLiteral("m%1").arg(i);
        r.Subject = QStringLiteral("Sujet %1").arg(i);
        rows.append(r);
    }
    w.State().FCurrentPageRows = rows;
    w.ApplyMessageSort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Fakes.BrowserCreations > 0; }, 1500));
    w.lvMessages->viewport()->repaint();
    QTest::qWait(2500);
    EXPECT_EQ(Fakes.BrowserCreations, 1);
}

// With no rows ever shown, the two second fallback alone makes the browser, once.
TEST_F(MainWindowTest, ReadingPaneBrowserIsMadeSoonAfterTheWindowWithoutAList)
{
    TTestMain &w = Create();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Fakes.BrowserCreations > 0; }, 5000));
    EXPECT_EQ(Fakes.BrowserCreations, 1);
}

// With ShowLogs on, each of the seven parts must be visible, lie wholly inside the window and
// cover more than 400 square pixels. The status text is the one set at creation with the default
// 60 seconds.
TEST_F(MainWindowTest, EmptyWindowShowsRibbonTreesListLogAndStatusBar)
{
    WriteSetting(kApp, QStringLiteral("ShowLogs"), QStringLiteral("True"));
    TTestMain &w = Create();
    w.tmrCountdown->stop(); // it counts real seconds; the text below is the one of creation
    w.resize(1200, 780);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Log(QStringLiteral("Démarrage"));
    const QRect inside = w.rect();
    for (QWidget *part : std::initializer_list<QWidget *>{w.pcRibbon, w.tvMailboxes, w.tvFolders, w.lvMessages,
                                                         w.WVWindowParent3, w.memoLog, w.StatusBar1}) {
        EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
        const QRect r(part->mapTo(&w, QPoint(0, 0)), part->size());
        EXPECT_TRUE(inside.contains(r)) << part->objectName().toStdString();
        EXPECT_GT(r.width() * r.height(), 400) << part->objectName().toStdString();
    }
    EXPECT_TRUE(w.chkShowLog->isChecked());
    EXPECT_EQ(w.StatusBar1->Text(), QStringLiteral("Relevé des comptes dans 60s"));
    // A person's view of it: saved when asked for (screenshots under Xvfb).
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    // A screenshot is saved only when the environment variable names a folder.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QStringLiteral("main_window_empty.png"))));
    }
}

} // namespace
