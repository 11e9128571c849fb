/*
 * Provides the reading-window test fixture. SetUp turns off link safety checks and external
 * content, installs a recording compose launcher and keeps a raw pointer to it, and gives the
 * windows an accounts source that reads the fixture's own Mailboxes list. NewWindow tracks each
 * window so TearDown can delete it. WaitFor pumps the event loop until a condition holds, and Js
 * and WaitForPage rely on it.
 */
#include "WindowFixture.h"

#include "GraphClient.h"
#include "QtTestApp.h"
#include "uAppSettings.h"
#include "uImapClient.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <QWebEngineScript>
#include <QtTest/QTest>

namespace windowtest {

namespace {
// A static object registers the mail scheme once, when the program's statics are initialised,
// ahead of any test.
struct TRegisterScheme
{
    TRegisterScheme() { ::RegisterMailScheme(); }
} gRegisterScheme;
} // namespace

// The condition is checked first, so one that already holds returns true at once. Each round
// processes events for up to 20 ms and then waits 5 ms; once the timeout has passed, the result is
// false.
bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

void WindowTest::SetUp()
{
    ProfileTest::SetUp();
    AppSettings::CheckLinkSafetyEnabled = false;
    AppSettings::AllowExternalContent = false;
    auto recorder = std::make_unique<TRecordingComposeLauncher>();
    // Ownership moves to the launcher setting; Compose stays valid until TearDown clears the
    // launcher.
    Compose = recorder.get();
    SetComposeLauncher(std::move(recorder));
    auto accounts = std::make_shared<TMailDetailAccounts>();
    // The lambda returns the fixture's list itself, so accounts added after a window is created
    // are still seen.
    accounts->Mailboxes = [this] { return &Mailboxes; };
    Accounts = accounts;
}

void WindowTest::TearDown()
{
    // A QPointer is null for a window already destroyed, and deleting null does nothing. The
    // following event pass runs deferred deletions.
    for (const QPointer<TfrmMailDetail> &w : Windows)
        delete w.data();
    Windows.clear();
    QCoreApplication::processEvents();
    SetComposeLauncher(nullptr);
    Compose = nullptr;
    Mailboxes.clear();
    ProfileTest::TearDown();
}

TfrmMailDetail &WindowTest::NewWindow()
{
    auto *w = new TfrmMailDetail(Accounts);
    Windows << w;
    return *w;
}

TMailboxEntry &WindowTest::AddAccount(const QString &AEmail, TGraphClient *AGraph, TEwsClient *AEws,
                                      std::unique_ptr<TImapClient> AImap)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = AEmail;
    // The display name is the part of the address before '@'.
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->Client = AGraph;
    entry->EwsClient = AEws;
    entry->ImapClient = std::move(AImap);
    Mailboxes.push_back(std::move(entry));
    return *Mailboxes.back();
}

bool WindowTest::WaitForPage(TfrmMailDetail &AWindow, int ATimeoutMs)
{
    return WaitFor([&] { return AWindow.WVBrowser1->PageLoaded(); }, ATimeoutMs);
}

QVariant WindowTest::Js(TfrmMailDetail &AWindow, const QString &AScript)
{
    bool done = false;
    QVariant value;
    AWindow.WVBrowser1->page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld, [&](const QVariant &AValue) {
        value = AValue;
        done = true;
    });
    // If the callback has not run within 20 s, the result is an empty QVariant.
    WaitFor([&] { return done; }, 20000);
    return value;
}

QStringList WindowTest::ContactRows(const TfrmMailDetail &AWindow) const
{
    QStringList rows;
    for (int i = 0; i < AWindow.lvContacts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AWindow.lvContacts->topLevelItem(i);
        // Each row is "column0|column1|column2".
        rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return rows;
}

QStringList WindowTest::ListRows(QTreeWidget *AList) const
{
    QStringList rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AList->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return rows;
}

QStringList WindowTest::Notices() const
{
    return Dialogs.Messages();
}

} // namespace windowtest

TOLV_QT_TEST_APPLICATION();
