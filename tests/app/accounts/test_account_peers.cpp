// IMAP and JMAP accounts of the main window against real servers: sign-in
// and folder selection on first use, and the check of a JMAP account's
// folder list for changes made on the server.
#include "AccountsFixture.h"
#include "CyrusJmapServer.h"
#include "DovecotServer.h"
#include "QtTestApp.h"
#include "TestEnv.h"
#include "uAccountLogic.h"
#include "uImapClient.h"
#include "uJmapClient.h"
#include "uJmapImapAdapter.h"
#include "uJmapPush.h"
#include "uMainAccounts.h"

// Tests in this file drive the main window's account logic against a local Dovecot IMAP server and
// a Cyrus JMAP server. CreateQuiet marks the wizard done and builds the window with two replaced
// services: JMAP push start returns an empty handle, and JMAP accounts get an adapter that trusts
// the test CA. The first test saves two IMAP accounts on one server, one with a wrong password,
// and checks that sign-in and folder selection wait for first use. The second test writes a stored
// folder-list signature and the shown-folder flag into the shared main state, then checks when
// CheckJmapFolderTree queues a job and when that job logs a reload.
TOLV_QT_TEST_APPLICATION();

namespace {

class AccountPeersTest : public AccountsTest
{
protected:
    // No listener: the servers' event sources are not what is tested here.
    TTestMain &CreateQuiet()
    {
        // Written before CreateWith, so the window is built with the wizard already marked
        // finished.
        WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
        return CreateWith([](TMainServices &s) {
            // An empty shared_ptr: no push handle is kept for any JMAP account.
            s.StartJmapPush = [](auto &&...) { return std::shared_ptr<IJmapPushHandle>(); };
            s.CreateJmapAdapter = [](const QString &url, const QString &login, const QString &password) {
                auto a = std::make_unique<TJmapImapAdapter>(url, login, password);
                // TLS to the Cyrus server is then verified against the test PKI's CA file.
                a->SetCaFile(TestPki::Instance().CaFile());
                // The window reaches JMAP accounts through the IMAP client interface, so the
                // adapter is handed back as a TImapClient.
                return std::unique_ptr<TImapClient>(std::move(a));
            };
        });
    }
};

TEST_F(AccountPeersTest, ImapAccountSignsInAndSelectsOnFirstUse)
{
    DovecotServer imap;
    TImapAccountConfig good;
    good.DisplayName = QStringLiteral("Alice");
    good.EmailAddress = QStringLiteral("alice@x.test");
    good.Login = QStringLiteral("alice");
    good.Password = QStringLiteral("secret");
    good.ImapHost = imap.Host();
    good.ImapPort = imap.ImapsPort();
    good.ImapUseTls = true;
    // A copy of the good account: same host, port and login, so only the password can explain a
    // refused sign-in.
    TImapAccountConfig bad = good;
    bad.DisplayName = QStringLiteral("Mauvais");
    bad.EmailAddress = QStringLiteral("bad@x.test");
    bad.Password = QStringLiteral("faux");
    SaveImapAccountConfigs({good, bad});
    TTestMain &w = CreateQuiet();

    TMailboxEntry *alice = w.FindMailboxByEmail(good.EmailAddress);
    ASSERT_NE(alice, nullptr);
    // Loading the accounts does not sign in; the first EnsureImapFolderSelected both signs in and
    // selects.
    EXPECT_FALSE(alice->ImapClient->LoggedIn());
    w.EnsureImapFolderSelected(alice, QStringLiteral("Trash"));
    EXPECT_TRUE(alice->ImapClient->LoggedIn());
    EXPECT_EQ(alice->ImapClient->SelectedFolder(), QStringLiteral("Trash"));
    w.EnsureImapFolderSelected(alice, QStringLiteral("INBOX"));
    EXPECT_EQ(alice->ImapClient->SelectedFolder(), QStringLiteral("INBOX"));
    // An empty folder name leaves the current selection, INBOX, in place.
    w.EnsureImapFolderSelected(alice, QString()); // nothing to select
    EXPECT_EQ(alice->ImapClient->SelectedFolder(), QStringLiteral("INBOX"));

    TMailboxEntry *wrong = w.FindMailboxByEmail(bad.EmailAddress);
    ASSERT_NE(wrong, nullptr);
    // ErrorOf yields "<no error>" when the lambda throws nothing, so any other text means an
    // Exception escaped EnsureImapConnected.
    EXPECT_NE(testenv::ErrorOf<Exception>([&] { w.EnsureImapConnected(wrong); }), QStringLiteral("<no error>"))
        << "a refused sign-in reaches the caller";
    EXPECT_FALSE(wrong->ImapClient->LoggedIn());
}

TEST_F(AccountPeersTest, JmapFolderListChangesOnTheServerReloadTheTree)
{
    if (!CyrusJmapServer::Available())
        GTEST_SKIP() << "Cyrus is not installed";
    CyrusJmapServer cyrus;
    cyrus.AddUser(QStringLiteral("alice"));
    TJmapAccountConfig cfg;
    cfg.DisplayName = QStringLiteral("Alice");
    cfg.EmailAddress = QStringLiteral("alice@x.test");
    cfg.JmapUrl = cyrus.BaseUrl();
    cfg.Login = QStringLiteral("alice");
    cfg.Password = QStringLiteral("pw");
    SaveJmapAccountConfigs({cfg});
    TTestMain &w = CreateQuiet();
    TMainState &s = State();
    // Drains the held jobs so the poll's job does not count among the single held job the loop
    // below expects.
    RunJobs(); // the first unread poll, started once the accounts are loaded

    TMailboxEntry *alice = w.FindMailboxByEmail(cfg.EmailAddress);
    ASSERT_NE(alice, nullptr);
    ASSERT_TRUE(w.SelectMailboxNode(alice));
    // Equal show and hide counts mean selecting the JMAP account left no loading indicator up.
    EXPECT_EQ(Fakes.LoadingShown, Fakes.LoadingHidden) << "JMAP accounts open on the user-interface thread";
    w.EnsureImapConnected(alice);
    ASSERT_TRUE(alice->ImapClient->LoggedIn());
    // The cases below use "INBOX\r\n" as a stored signature that must differ from this one.
    const QString current = FolderListSignature(alice->ImapClient->ListFolders());
    ASSERT_TRUE(current.contains(QStringLiteral("\r\n")));

    // Each case gives a stored signature and whether an account folder is shown, and whether the
    // check is expected to log a reload.
    struct Case {
        const char *what;
        QString storedSignature;
        bool folderShown;
        bool reloaded;
    } cases[] = {
        {"nothing changed", current, true, false},
        {"changed on the server", QStringLiteral("INBOX\r\n"), true, true},
        {"no signature stored yet", QString(), true, false},
        {"no folder of the account shown", QStringLiteral("INBOX\r\n"), false, false},
    };
    // LogCount counts every matching line logged so far, so the expected count accumulates over
    // the cases: 0, 1, 1, 1.
    int reloads = 0;
    for (const Case &c : cases) {
        s.FJmapTreeSig = c.storedSignature;
        s.FCurrentFolderIsImap = c.folderShown;
        w.Accounts().CheckJmapFolderTree();
        // With no account folder shown, the check queues no job at all.
        if (!c.folderShown) {
            EXPECT_TRUE(Fakes.HeldJobs.empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(s.FJmapTreeCheckBusy) << c.what;
        // A second call while FJmapTreeCheckBusy is set must not queue another job, hence exactly
        // one held job.
        w.Accounts().CheckJmapFolderTree(); // refused while one runs
        ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << c.what;
        EXPECT_EQ(s.FBackgroundThreadsBusy, 0) << "the check is not counted";
        RunJobs();
        EXPECT_FALSE(s.FJmapTreeCheckBusy);
        reloads += c.reloaded ? 1 : 0;
        EXPECT_EQ(LogCount(QStringLiteral("Arbre des dossiers JMAP mis à jour (changement détecté sur le serveur) : ")
                           + cfg.EmailAddress),
                  reloads)
            << c.what;
    }

    // The check keeps the session alive when the accounts go meanwhile.
    s.FJmapTreeSig = QStringLiteral("INBOX\r\n");
    s.FCurrentFolderIsImap = true;
    w.Accounts().CheckJmapFolderTree();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    // Clearing FMailboxes destroys the account entries, which it owns through unique_ptr, while
    // the queued job has not yet run.
    w.tvMailboxes->clear();
    s.FMailboxes.clear();
    RunJobs();
    // The shorter prefix matches any reload line, so the count must stay at the total from the
    // cases.
    EXPECT_EQ(LogCount(QStringLiteral("Arbre des dossiers JMAP mis à jour")), reloads) << "no account selected any more";
}

} // namespace
