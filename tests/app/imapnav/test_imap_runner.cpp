// The per-account IMAP runner with scripted sessions and background jobs
// held until the test runs them: queueing and dropping of jobs, the
// reconnection rules of a job, a token that cannot be had, adoption refused,
// an account removed while its job runs, and the list cache on screen.

#include "MainWindowFixture.h"
#include "NavTestHelpers.h"
#include "QtTestApp.h"
#include "ScriptedImapSession.h"
#include "uImapPages.h"
#include "uImapRunner.h"
#include "uListCache.h"
#include "uMessageListView.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

const QString kBusy = QStringLiteral("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant.");

class ImapRunnerTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateImapClient = [this](const TImapAccountConfig &) {
                auto spare = std::make_unique<TScriptedSession>();
                Spares.append(spare.get());
                return std::unique_ptr<TImapClient>(std::move(spare));
            };
        };
        Create();
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = QStringLiteral("demo@tolvane.test");
        entry->TenantName = QStringLiteral("IMAP");
        TImapAccountConfig account;
        account.EmailAddress = entry->Email;
        account.AuthType = QStringLiteral("password");
        entry->ImapAccount = account;
        auto mainSession = std::make_unique<TScriptedSession>();
        Session = mainSession.get();
        entry->ImapClient = std::move(mainSession);
        Entry = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        SelectAccountNode(*Window, Entry);
    }

    // As a click in the folder tree would.
    void Click(const QString &AFolder)
    {
        ++State().FImapAsyncNav;
        Window->LoadImapFolder(AFolder, AFolder);
        --State().FImapAsyncNav;
    }
    void RunJob()
    {
        Fakes.RunNextJob();
        Pump();
    }
    QStringList Subjects() const { return PageSubjects(Window->State().FCurrentPageRows); }

    TMailboxEntry *Entry = nullptr;
    TScriptedSession *Session = nullptr;
    QList<TScriptedSession *> Spares;
};

TEST_F(ImapRunnerTest, ThreeQuickClicksShowOnlyTheLastFolder)
{
    Click("A");
    Click("B");
    Click("C");
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "one job per account at a time";
    EXPECT_EQ(Entry->ImapPending.size(), 2);
    EXPECT_EQ(Window->lblPageInfo->text(), "Chargement...");
    EXPECT_FALSE(Window->btnNextPage->isEnabled());

    RunJob(); // A is stale; B is no longer wanted; C starts
    EXPECT_TRUE(Subjects().isEmpty());
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    RunJob();

    ASSERT_EQ(Spares.size(), 1) << "one spare session, reused";
    EXPECT_EQ(Spares[0]->Selected, (QStringList{"A", "C"}));
    EXPECT_EQ(Subjects(), (QStringList{"C 3", "C 2", "C 1"}));
    EXPECT_EQ(LogCount("message(s) chargé(s)"), 1);
    EXPECT_EQ(LogCount("3 message(s) chargé(s) - page 1/1 - C (IMAP)."), 1);
    EXPECT_EQ(Session->SelectedFolder(), "C") << "the main session took over the spare's connection";
    EXPECT_FALSE(Spares[0]->LoggedIn()) << "the spare has the main session's former state";
    EXPECT_FALSE(Entry->ImapLoading);
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
}

TEST_F(ImapRunnerTest, OnlyClicksKeysAndAutomaticReloadsGoToTheRunner)
{
    EXPECT_FALSE(Window->IsImapAsyncAllowed(Entry)) << "no click, no reload";
    State().FAutoReloadInProgress = true;
    EXPECT_TRUE(Window->IsImapAsyncAllowed(Entry));
    Entry->ImapOpBusy = true;
    EXPECT_FALSE(Window->IsImapAsyncAllowed(Entry));
    Entry->ImapOpBusy = false;
    Entry->IsJmapAccount = true;
    EXPECT_FALSE(Window->IsImapAsyncAllowed(Entry));
    Entry->IsJmapAccount = false;
    State().FAutoReloadInProgress = false;

    // Opened without a click: synchronously on the main session.
    Window->LoadImapFolder("INBOX", "INBOX");
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(Subjects(), (QStringList{"INBOX 3", "INBOX 2", "INBOX 1"}));
    EXPECT_TRUE(Spares.isEmpty());

    // A real click on a folder node raises the navigation counter around the
    // tree's own handling.
    Window->ResetFolderTree(Entry);
    TImapFolder sent{"Sent", "/", false, false};
    Window->ApplyImapFolderTree(Entry, {sent});
    Window->resize(900, 600);
    Window->show();
    QTreeWidgetItem *node = State().FMailboxRootNode->child(0);
    const QPoint at = Window->tvFolders->visualItemRect(node).center();
    QTest::mouseClick(Window->tvFolders->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Window->tvFolders->currentItem(), node);
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "the click's page goes to the runner";
    RunJob();
    EXPECT_EQ(Subjects(), (QStringList{"Sent 3", "Sent 2", "Sent 1"}));
    EXPECT_EQ(State().FImapAsyncNav, 0);
}

// The background part of a job: load or operation, logged in or not when it
// starts, and where it fails.
TEST(ImapJobOnSession, ReconnectsOnceForLoadsAndProbesBeforeOperations)
{
    enum Fail { None, Probe, WorkOnce, WorkAlways, ConnectOnce };
    struct Case {
        const char *Name;
        bool Operation, LoggedIn;
        Fail Where;
        int Probes, Logouts, Connects, Runs;
        bool Ok;
    } cases[] = {
        {"load, logged in", false, true, None, 0, 0, 0, 1, true},
        {"load, logged in, dropped connection", false, true, WorkOnce, 0, 1, 1, 2, true},
        {"load, logged in, fails again", false, true, WorkAlways, 0, 1, 1, 2, false},
        {"load, first connection fails", false, false, ConnectOnce, 0, 0, 1, 0, false},
        {"load, first run fails", false, false, WorkOnce, 0, 0, 1, 1, false},
        {"operation, logged in", true, true, None, 1, 0, 0, 1, true},
        {"operation, stale connection", true, true, Probe, 1, 1, 1, 1, true},
        {"operation, fails", true, true, WorkOnce, 1, 0, 0, 1, false},
        {"operation, not logged in", true, false, None, 0, 0, 1, 1, true},
    };
    for (const Case &c : cases) {
        TScriptedSession s;
        s.SetLoggedIn(c.LoggedIn);
        s.FailConnects = c.Where == ConnectOnce ? 1 : 0;
        int probes = 0, runs = 0;
        const auto probe = [&](TImapClient &) {
            ++probes;
            if (c.Where == Probe)
                throw EImapError(QStringLiteral("BYE"));
        };
        const auto work = [&](TImapClient &) {
            ++runs;
            if (c.Where == WorkAlways || (c.Where == WorkOnce && runs == 1))
                throw EImapError(QStringLiteral("échec"));
        };
        const QString err = RunImapJobOnSession(s, c.Operation, work, probe);
        EXPECT_EQ(probes, c.Probes) << c.Name;
        EXPECT_EQ(s.Logouts, c.Logouts) << c.Name;
        EXPECT_EQ(s.Connects, c.Connects) << c.Name;
        EXPECT_EQ(runs, c.Runs) << c.Name;
        EXPECT_EQ(err.isEmpty(), c.Ok) << c.Name << " " << err.toStdString();
    }
}

TEST_F(ImapRunnerTest, WithoutATokenQueuedJobsEndWithNoSession)
{
    Click("A");
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    TImapAccountConfig oauth = Entry->ImapAccount.Get();
    oauth.AuthType = QStringLiteral("OAuth"); // and no refresh token: no access token to be had
    Entry->ImapAccount = oauth;
    QList<QPair<TImapClient *, QString>> done;
    const auto record = [&](TImapClient *c, const QString &e) { done.append({c, e}); };
    int worked = 0;
    ASSERT_TRUE(Window->RunImapLoad(Entry, [] { return true; }, [&](TImapClient &) { ++worked; }, record, true))
        << "queued behind the running job";
    RunJob();
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].first, nullptr);
    EXPECT_EQ(done[0].second, "connexion impossible");
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_FALSE(Entry->ImapLoading);

    // Called directly, the runner says so and runs nothing.
    EXPECT_FALSE(Window->RunImapLoad(Entry, [] { return true; }, [&](TImapClient &) { ++worked; }, record, false));
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(worked, 0);
}

// A page that arrives while a dialog is open (a file opened at start, a
// question) is shown as soon as the dialog closes, when it is still the page
// asked for; a page refused because a move holds the main session says so.
TEST_F(ImapRunnerTest, APageThatArrivesUnderADialogShowsWhenItCloses)
{
    Click("INBOX");
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    auto dialog = std::make_unique<QDialog>(Window.get());
    dialog->setModal(true);
    dialog->show();
    Pump();
    EXPECT_TRUE(Subjects().isEmpty()) << "nothing changes under the dialog";
    EXPECT_EQ(Window->lblPageInfo->text(), "Chargement...");
    EXPECT_NE(Session->SelectedFolder(), "INBOX");
    dialog->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Subjects().isEmpty(); }, 10000));
    EXPECT_EQ(Subjects().size(), 3);
    EXPECT_EQ(Subjects().first(), "INBOX 3");
    EXPECT_EQ(Window->lblPageInfo->text(), "1/1 - 3 courriel(s)");
    EXPECT_EQ(Session->SelectedFolder(), "INBOX") << "the main session took over the spare's connection";
    EXPECT_EQ(LogCount(kBusy), 0);

    // A page turn that arrives under a dialog.
    Spares[0]->Sizes.insert("INBOX", 30);
    Session->Sizes.insert("INBOX", 30);
    Click("INBOX");
    Fakes.RunNextJob();
    Pump();
    ASSERT_EQ(Window->lblPageInfo->text(), "1/2 - 30 courriel(s)");
    Window->ImapPages().TurnImapPage(1);
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    dialog->show();
    Pump();
    EXPECT_EQ(Subjects().first(), "INBOX 30");
    dialog->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Subjects().first() == "INBOX 5"; }, 10000)) << Subjects().join(',').toStdString();
    EXPECT_EQ(Window->lblPageInfo->text(), "2/2 - 30 courriel(s)");

    // A mail check's automatic reload that comes while the page asked for
    // waits under the dialog, the list empty: shown when the dialog closes.
    Click("Sent");
    Fakes.RunNextJob();
    dialog->show();
    Pump();
    State().FAutoReloadInProgress = true;
    Window->ReloadCurrentView();
    State().FAutoReloadInProgress = false;
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    RunJob();
    EXPECT_TRUE(Subjects().isEmpty());
    dialog->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Subjects().isEmpty(); }, 10000));
    EXPECT_EQ(Subjects().first(), "Sent 3");
    // Over rows on screen, it waits for a later check as before.
    dialog->show();
    State().FAutoReloadInProgress = true;
    Window->ReloadCurrentView();
    State().FAutoReloadInProgress = false;
    RunJob();
    EXPECT_TRUE(State().FListReloadDeferred);
    dialog->hide();
    State().FListReloadDeferred = false;

    // A page no longer wanted when the dialog closes (another folder was
    // chosen meanwhile) is not shown; the one chosen is.
    Click("Sent");
    Fakes.RunNextJob();
    dialog->show();
    Pump();
    Click("Drafts"); // as a folder chosen by a shortcut under the dialog would
    dialog->hide();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    RunJob();
    EXPECT_EQ(Subjects(), (QStringList{"Drafts 3", "Drafts 2", "Drafts 1"}));

    // The main session held by a move: the busy line, nothing taken over.
    Window->memoLog->clear();
    Click("Junk");
    Fakes.RunNextJob();
    Entry->ImapOpBusy = true;
    Pump();
    Entry->ImapOpBusy = false;
    EXPECT_EQ(LogCount(kBusy), 1);
    EXPECT_TRUE(Subjects().isEmpty()) << "nothing was shown";
    EXPECT_EQ(Session->SelectedFolder(), "Drafts") << "nothing was taken over";
}

TEST_F(ImapRunnerTest, AnAutomaticReloadWaitsWhileSeveralMessagesAreSelected)
{
    Click("INBOX");
    RunJob();
    ASSERT_EQ(Subjects().size(), 3);
    Window->lvMessages->selectAll();
    State().FAutoReloadInProgress = true;
    Window->LoadImapFolder("INBOX", "INBOX");
    State().FAutoReloadInProgress = false;
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Session->Sizes.insert("INBOX", 4);
    Spares[0]->Sizes.insert("INBOX", 4);
    RunJob();
    EXPECT_TRUE(State().FListReloadDeferred);
    EXPECT_EQ(Subjects().size(), 3) << "the rows on screen stay";
}

TEST_F(ImapRunnerTest, AJobWhoseAccountWasRemovedFreesItsSessionAndCallsNothing)
{
    Click("INBOX");
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    const std::weak_ptr<TImapClient> spare = Entry->ImapSpare.Get();
    {
        const QSignalBlocker quiet(Window->tvMailboxes);
        Window->tvMailboxes->clear();
    }
    State().FMailboxes.clear(); // the accounts are reloaded
    EXPECT_FALSE(spare.expired()) << "the running job still holds the spare session";
    RunJob();
    EXPECT_TRUE(spare.expired());
    EXPECT_EQ(LogCount("chargé"), 0);
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
}

TEST_F(ImapRunnerTest, ACachedFirstPageShowsAtOnceUntilTheFreshOneArrives)
{
    Click("INBOX");
    RunJob();
    ASSERT_EQ(Subjects().size(), 3);
    Click("Sent");
    RunJob();
    EXPECT_EQ(State().FListCache.size(), 2);

    Click("INBOX");
    EXPECT_EQ(Subjects(), (QStringList{"INBOX 3", "INBOX 2", "INBOX 1"})) << "shown from the cache";
    EXPECT_FALSE(Window->lvMessages->isEnabled());
    EXPECT_EQ(Window->lblPageInfo->text(), "3 message(s) - actualisation...");
    Spares[0]->FailSelects = 2; // the refresh fails, also after one reconnection
    Spares[0]->SetLoggedIn(true);
    RunJob();
    EXPECT_EQ(Window->lblPageInfo->text(), "Liste mémorisée - actualisation impossible");
    EXPECT_EQ(LogCount("Erreur chargement du dossier IMAP \"INBOX\" : connexion perdue"), 1);
    EXPECT_EQ(Subjects().size(), 3) << "the cached rows stay, disabled";
    EXPECT_FALSE(Window->lvMessages->isEnabled());

    Spares[0]->Sizes.insert("INBOX", 4);
    Click("INBOX");
    RunJob();
    EXPECT_TRUE(Window->lvMessages->isEnabled());
    EXPECT_EQ(Subjects().first(), "INBOX 4");

    // A filtered view is neither stored nor shown from the cache.
    Window->cboFilterRead->setCurrentIndex(1);
    State().FListCache.clear();
    Window->LoadImapFolder("Sent", "Sent");
    EXPECT_TRUE(State().FListCache.isEmpty());
    // Nor is a page that mixes accounts.
    Window->cboFilterRead->setCurrentIndex(0);
    TMailboxEntry other;
    TMessageRow mine, theirs;
    mine.Mailbox = Entry;
    theirs.Mailbox = &other;
    mine.ParentFolderId = theirs.ParentFolderId = "Sent";
    State().FCurrentPageRows = {mine, theirs};
    Window->RememberCurrentList();
    EXPECT_TRUE(State().FListCache.isEmpty());
    State().FCurrentPageRows = {mine, mine};
    Window->RememberCurrentList();
    EXPECT_EQ(State().FListCache.size(), 1) << "the same page of one account is stored";
    State().FCurrentPageRows.clear();
}

} // namespace
