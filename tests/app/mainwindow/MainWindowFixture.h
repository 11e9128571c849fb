#pragma once
// A main window built with fake services on a fresh profile: a manual clock,
// background jobs held until the test runs them, a recording tray, loading
// box and process control, and scripted dialogs.

#include "ProfileTest.h"
#include "ScriptedDialogs.h"
#include "uAppSettings.h"
#include "uClock.h"
#include "uImapVault.h"
#include "uLoadingBox.h"
#include "uMain.h"
#include "uPerfLog.h"
#include "uTenantVault.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TTestMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    TMainState &State() { return *this; }
};

class TRecordingReadingPane : public TReadingPaneArea
{
public:
    TRecordingReadingPane(int &clears, int &browsers) : FClears(clears), FBrowsers(browsers) {}
    void ClearPreview() override { ++FClears; }
    void CreateBrowser() override { ++FBrowsers; }

private:
    int &FClears;
    int &FBrowsers;
};

struct TMainFakes
{
    TManualClock Clock;
    std::deque<std::function<void()>> HeldJobs;
    bool Tray = true;
    bool LockedOut = false;
    int PendingSends = 0;
    int LoadingShown = 0, LoadingHidden = 0;
    QString LoadingText;
    int AppTerminated = 0, LoopLeft = 0, DatabaseClosed = 0;
    std::optional<int> ProcessExit;
    bool StartSucceeds = true;
    int Starts = 0, WipeRequested = 0, WipeCancelled = 0, WipeArmed = 0;
    QString WipeRefusal; // RequestDataWipe raises this when set
    QStringList Profiles;
    QSet<QString> Running;
    int PreviewClears = 0;
    int BrowserCreations = 0;
    bool FakeLockOut = true; // false: the real rule on the settings
    // Changes the services further (e.g. scripted mail sessions).
    std::function<void(TMainServices &)> ExtraServices;

    TMainServices Make()
    {
        TMainServices s;
        s.Clock = &Clock;
        s.RunInBackground = [this](std::function<void()> job) { HeldJobs.push_back(std::move(job)); };
        s.TrayAvailable = [this] { return Tray; };
        s.ShowLoadingBox = [this](QWidget *, const QString &text) {
            ++LoadingShown;
            LoadingText = text;
        };
        s.HideLoadingBox = [this] { ++LoadingHidden; };
        s.TerminateApplication = [this] { ++AppTerminated; };
        s.TerminateProcess = [this](int code) { ProcessExit = code; };
        s.LeaveMessageLoop = [this] { ++LoopLeft; };
        s.CloseDatabase = [this] { ++DatabaseClosed; };
        s.StartNewInstance = [this] {
            ++Starts;
            return StartSucceeds;
        };
        s.ListProfiles = [this] { return Profiles; };
        s.IsProfileRunning = [this](const QString &p) { return Running.contains(p); };
        s.RequestDataWipe = [this] {
            ++WipeRequested;
            if (!WipeRefusal.isEmpty())
                throw Exception(WipeRefusal);
        };
        s.CancelDataWipe = [this] { ++WipeCancelled; };
        s.SetDataWipeArmed = [this] { ++WipeArmed; };
        s.PendingBackgroundSendCount = [this] { return PendingSends; };
        if (FakeLockOut)
            s.IsSecurityCheckLockedOut = [this] { return LockedOut; };
        s.CreateReadingPane = [this](TfrmMain &) { return std::make_unique<TRecordingReadingPane>(PreviewClears, BrowserCreations); };
        if (ExtraServices)
            ExtraServices(s);
        return s;
    }

    // Runs the oldest held job on a thread of its own (as the pool would).
    void RunNextJob()
    {
        ASSERT_FALSE(HeldJobs.empty());
        std::function<void()> job = std::move(HeldJobs.front());
        HeldJobs.pop_front();
        std::thread(job).join();
    }
};

class MainWindowTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        AppSettings::ResetToDefaults();
        SetPerfLogEnabled(false);
    }
    void TearDown() override
    {
        Window.reset();
        HideLoadingBox();
        SetPerfLogEnabled(false);
        AppSettings::ResetToDefaults();
        ProfileTest::TearDown();
    }

    TTestMain &Create()
    {
        // The window reads the account tables; a test may have replaced the database.
        ResetTenantsTable();
        ResetAccountTables();
        Window = std::make_unique<TTestMain>(Fakes.Make());
        return *Window;
    }
    TMainState &State() { return Window->State(); }
    // Before the window goes: its page rows and account tree let go of the
    // accounts that the test itself owns.
    void ReleaseTestAccounts()
    {
        if (Window) {
            State().FCurrentPageRows.clear();
            Window->tvMailboxes->clear();
        }
    }
    QStringList LogLines() const { return Window->memoLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    int LogCount(const QString &text) const
    {
        int n = 0;
        for (const QString &line : LogLines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    static void Pump() { QCoreApplication::processEvents(); }

    TMainFakes Fakes;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TTestMain> Window;
};
