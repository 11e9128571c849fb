// Loading of the tenants and accounts when the main window is created, and
// the end of start-up.
#include "../imapnav/ScriptedImapSession.h"
#include "AccountsFixture.h"
#include "QtTestApp.h"
#include "uAccountTree.h"
#include "uEarlyImapSession.h"
#include "uMainAccounts.h"
#include "uSingleInstance.h"

#include <QFile>
#include <QTimer>

#include <memory>

TOLV_QT_TEST_APPLICATION();

namespace {

// Settings section that holds the application-wide keys this file writes and reads.
const QString kApp = QStringLiteral("App");

// Graph users page. Anne has a primary SMTP address, a secondary one listed twice and an
// onmicrosoft address. One user has no mail. Bob has no display name and an upper-case address.
// Carl's address is not on the allow-lists used below.
const QByteArray kUsers = R"({"value":[
  {"displayName":"Anne Martin","mail":"anne@corp.test",
   "proxyAddresses":["SMTP:anne@corp.test","smtp:a.martin@corp.test","smtp:anne@corp.onmicrosoft.com","smtp:a.martin@corp.test"]},
  {"displayName":"Carl","mail":"carl@corp.test"},
  {"displayName":"Sans adresse"},
  {"mail":"BOB@corp.test"}
]})";

TEST_F(AccountsTest, NoTenantAndNoAccountCompletesStartUpInsideCreation)
{
    int wizards = 0;
    // A file given on the command line. Creation must pass it on and leave the stored argument
    // empty.
    SetStartupOpenArgument(QStringLiteral("/tmp/lettre.eml"));
    TTestMain &w = CreateWith([&](TMainServices &s) { s.RunFirstRunWizard = [&](auto &) { ++wizards; }; });
    // With no tenant and no account, creation itself reaches the end of start-up, so no job is
    // left held.
    ASSERT_TRUE(w.CreationCompleted());
    EXPECT_EQ(LogCount(QStringLiteral("Aucun tenant Graph configuré")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Restriction active")), 0);
    EXPECT_EQ(LogCount(QStringLiteral("Echec connexion")), 0);
    EXPECT_EQ(wizards, 1) << "the first-run wizard runs before the window is first shown";
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("WizardStarted"), QString()), QStringLiteral("1"));
    EXPECT_TRUE(StartupCompleted());
    EXPECT_TRUE(StartupOpenArgument().isEmpty()) << "handed to a deferred call";
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    // The visibility wait is still running after start-up. Its steps are traced in
    // WindowVisibilityWaitBeforeTheLastSession.
    ASSERT_NE(w.Accounts().FStartupVisibleTimer, nullptr);
    EXPECT_TRUE(w.Accounts().FStartupVisibleTimer->isActive());
    EXPECT_EQ(TreeLines(w.tvMailboxes), QStringList{QStringLiteral("Favoris")});
}

// Accounts of an installation from before the wizard existed (it never
// started): the wizard is marked done, not shown.
TEST_F(AccountsTest, AccountsFromBeforeTheWizardMarkItDone)
{
    TImapAccountConfig imap;
    imap.DisplayName = QStringLiteral("Perso");
    imap.EmailAddress = QStringLiteral("moi@perso.test");
    imap.ImapHost = QStringLiteral("127.0.0.1");
    // Port 1, so no server would answer. The test only needs the account loaded, and loading does
    // not sign in.
    imap.ImapPort = 1;
    imap.Aliases = {QStringLiteral("alias@perso.test")};
    // Accounts saved while neither WizardStarted nor WizardDone is set, as in an installation that
    // never ran the wizard.
    SaveImapAccountConfigs({imap});
    int wizards = 0;
    TTestMain &w = CreateWith([&](TMainServices &s) { s.RunFirstRunWizard = [&](auto &) { ++wizards; }; });
    EXPECT_EQ(wizards, 0);
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("WizardDone"), QString()), QStringLiteral("1"));
    EXPECT_EQ(LogCount(QStringLiteral("1 compte(s) IMAP chargé(s).")), 1);
    ASSERT_EQ(State().FMailboxes.size(), 1u);
    const TMailboxEntry &e = *State().FMailboxes[0];
    EXPECT_EQ(e.DisplayLabel, QStringLiteral("[IMAP] Perso <moi@perso.test>"));
    EXPECT_EQ(e.Aliases, imap.Aliases);
    ASSERT_TRUE(e.ImapClient);
    EXPECT_FALSE(e.ImapClient->LoggedIn()) << "accounts are signed in when first used";
    EXPECT_EQ(e.UnreadCount.load(), -1);
    EXPECT_EQ(TreeLines(w.tvMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("Comptes IMAP"), QStringLiteral("  Perso (?)")}));
    EXPECT_TRUE(TreeLines(w.tvContactsMailboxes) == QStringList{QStringLiteral("Favoris")})
        << "IMAP accounts have no contacts";
}

TEST_F(AccountsTest, TwoTenantsOneWhoseClientsCannotBeCreated)
{
    // Signed in from the wizard at the last start: it shows again, now with accounts.
    WriteSetting(kApp, QStringLiteral("WizardStarted"), QStringLiteral("1"));
    WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QStringLiteral("ANNE@Corp.test;bob@corp.test;carl@x.test"));
    // Tenant2's Graph client throws in the factory below. Tenant3 has an empty tenant id, which
    // Tenant turns into an empty secret too, so its section is logged as incomplete and skipped.
    SaveTenantRows({Tenant(QStringLiteral("Tenant1"), QStringLiteral("Corp"), QStringLiteral("t-corp")),
                    Tenant(QStringLiteral("Tenant2"), QStringLiteral("Brisé"), QStringLiteral("t-bad")),
                    Tenant(QStringLiteral("Tenant3"), QStringLiteral("Vide"), QString())});
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"),
           [](const TFixtureRequest &) { return TFixtureResponse::Json(200, kUsers); });
    int wizards = 0;
    TTestMain &w = CreateWith([&](TMainServices &s) {
        auto real = s.CreateGraphClient;
        // Only the t-bad tenant fails at client creation; the other tenants go to the real
        // factory.
        s.CreateGraphClient = [real](const QString &t, const QString &c, const QString &secret) {
            if (t == QLatin1String("t-bad"))
                throw Exception(QStringLiteral("secret refusé"));
            return real(t, c, secret);
        };
        s.RunFirstRunWizard = [&](auto &) { ++wizards; };
    });
    EXPECT_EQ(LogCount(QStringLiteral("Restriction active : 3 compte(s) autorisé(s) pour cette installation.")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Section [Tenant3] incomplete (tenant_ID/client_ID/secret_ID manquant) - ignoree.")),
              1);
    // Tenant1 and Tenant2 each get a held job, and the failure of Tenant2 happens inside its job.
    // Tenant3 never gets that far.
    ASSERT_EQ(Fakes.HeldJobs.size(), 2u) << "one job per complete tenant";
    EXPECT_EQ(State().FBackgroundThreadsBusy, 2);
    // Jobs run one by one. The wizard waits until both tenants have answered, and after that the
    // first unread poll is the only job left held.
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(wizards, 0) << "start-up goes on once the last tenant answered";
    Fakes.RunNextJob();
    Pump();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "the first unread poll starts once loading is done";
    EXPECT_EQ(State().FBackgroundThreadsBusy, 1);
    EXPECT_EQ(wizards, 1);

    EXPECT_EQ(LogCount(QStringLiteral("Echec connexion tenant \"Brisé\" : secret refusé")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Echec connexion tenant")), 1) << LogLines().join('\n').toStdString();
    // One connected tenant (Corp) and two accounts: Anne and Bob.
    EXPECT_EQ(LogCount(QStringLiteral("1 tenant(s) connecte(s), 2 compte(s).")), 1);
    ASSERT_EQ(State().FTenants.size(), 1u) << "the failed tenant is left out";
    EXPECT_EQ(State().FTenants[0]->Name, QStringLiteral("Corp"));

    ASSERT_EQ(State().FMailboxes.size(), 2u);
    ASSERT_NE(w.FindMailboxByEmail(QStringLiteral("anne@corp.test")), nullptr) << "the allow-list ignores letter case";
    const TMailboxEntry &anne = *w.FindMailboxByEmail(QStringLiteral("anne@corp.test"));
    EXPECT_EQ(anne.DisplayLabel, QStringLiteral("[Corp] Anne Martin <anne@corp.test>"));
    // Only the secondary address is kept as an alias, once. The primary address and the
    // onmicrosoft one are dropped.
    EXPECT_EQ(anne.Aliases, QStringList{QStringLiteral("a.martin@corp.test")});
    EXPECT_EQ(anne.Client, State().FTenants[0]->Client.get());
    EXPECT_EQ(anne.EwsClient, State().FTenants[0]->EwsClient.get());
    EXPECT_FALSE(anne.IsImapAccount());
    ASSERT_NE(w.FindMailboxByEmail(QStringLiteral("bob@corp.test")), nullptr);
    const TMailboxEntry &bob = *w.FindMailboxByEmail(QStringLiteral("bob@corp.test"));
    EXPECT_EQ(bob.DisplayName, QStringLiteral("BOB@corp.test")) << "no display name: the address";
    EXPECT_EQ(bob.DisplayLabel, QStringLiteral("[Corp]  <BOB@corp.test>"));

    EXPECT_EQ(TreeLines(w.tvMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("Corp"), QStringLiteral("  BOB@corp.test (?)"),
                           QStringLiteral("  Anne Martin (?)")}))
        << "sorted by label: the empty display name comes first";
    // Exactly one user list is requested for the tenant, with $top=999.
    int userLists = 0;
    for (const TFixtureRequest &r : Web.Requests())
        if (r.Path == QLatin1String("/graph/v1.0/users")) {
            ++userLists;
            EXPECT_EQ(r.QueryValue(QStringLiteral("$top")), QStringLiteral("999"));
        }
    EXPECT_EQ(userLists, 1);
}

TEST_F(AccountsTest, TenantFailuresAfterTheClientsExist)
{
    WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QStringLiteral("anne@corp.test"));
    // Cases where the tenant's clients exist but the token or the user list fails. Each case
    // rebuilds the database, the script and the window.
    struct Case {
        const char *what;
        std::function<void(HttpsFixture &)> script;
        bool tokenError;
        const char *line; // nullptr: none
    } cases[] = {
        {"no token: the expired-access notice",
         [](HttpsFixture &web) {
             web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [](const TFixtureRequest &) {
                 return TFixtureResponse::Json(400, R"({"error":"invalid_client"})");
             });
         },
         true, nullptr},
        {"user list refused",
         [](HttpsFixture &web) {
             web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"), [](const TFixtureRequest &) {
                 return TFixtureResponse::Json(403, R"({"error":{"code":"Authorization_RequestDenied","message":"non"}})");
             });
         },
         false, "Tenant \"Corp\" connecte, mais echec de la liste des comptes : "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Deletes the database file so that nothing saved by the previous case remains before the
        // tenant row is written again.
        CloseDatabase();
        QFile::remove(DatabaseFilePath());
        ResetTenantsTable();
        WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QStringLiteral("anne@corp.test"));
        SaveTenantRows({Tenant(QStringLiteral("Tenant1"), QStringLiteral("Corp"), QStringLiteral("t-corp"))});
        // The case's own routes are added after the token answers.
        Web.ClearScript();
        AnswerTokens();
        c.script(Web);
        ResetGraphBreakers();
        // The expired-access notice is answered No. The other case asks no such question.
        if (c.tokenError)
            Dialogs.AnswerResult(mrNo);
        // Only dialogs asked during this case's window are counted below.
        const size_t asked = Dialogs.Asked().size();
        CreateWith();
        RunJobs();
        int notices = 0;
        for (size_t i = asked; i < Dialogs.Asked().size(); ++i)
            notices += Dialogs.Asked()[i].Text.startsWith(QStringLiteral("Votre accès est expiré")) ? 1 : 0;
        EXPECT_EQ(notices, c.tokenError ? 1 : 0);
        ASSERT_EQ(State().FTenants.size(), 1u) << "the tenant stays, without mailboxes";
        EXPECT_TRUE(State().FMailboxes.empty());
        // The tenant's Graph client records that the expired-access notice was given, only in the
        // token case.
        EXPECT_EQ(State().FTenants[0]->Client->AuthExpiredNotified.load(), c.tokenError);
        if (c.line)
            EXPECT_EQ(LogCount(QString::fromUtf8(c.line)), 1);
        EXPECT_EQ(LogCount(QStringLiteral("connecte, mais echec")), c.line ? 1 : 0);
        EXPECT_EQ(LogCount(QStringLiteral("Echec connexion (voir le journal ci-dessus).")), 1);
        EXPECT_EQ(TreeLines(Window->tvMailboxes), (QStringList{QStringLiteral("Favoris"), QStringLiteral("Corp")}));
        // The window is freed before the next case closes and deletes the database.
        Window.reset();
    }
}

// Without AllowedMailboxes the tenant still connects, but its user list loads no mailbox.
TEST_F(AccountsTest, EmptyAllowListLoadsTenantsButNoMailbox)
{
    SaveTenantRows({Tenant(QStringLiteral("Tenant1"), QStringLiteral("Corp"), QStringLiteral("t-corp"))});
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"),
           [](const TFixtureRequest &) { return TFixtureResponse::Json(200, kUsers); });
    CreateWith();
    EXPECT_EQ(LogCount(QStringLiteral("AllowedMailboxes absente/vide : aucun compte Graph ne sera chargé")), 1);
    RunJobs();
    EXPECT_EQ(State().FTenants.size(), 1u);
    EXPECT_TRUE(State().FMailboxes.empty());
    EXPECT_EQ(LogCount(QStringLiteral("1 tenant(s) connecte(s), 0 compte(s).")), 1);
}

TEST_F(AccountsTest, DefaultAccountIsSelectedAtStartUpAlsoAsFavourite)
{
    TImapAccountConfig a;
    a.DisplayName = QStringLiteral("Alpha");
    a.EmailAddress = QStringLiteral("alpha@x.test");
    a.ImapHost = QStringLiteral("127.0.0.1");
    TImapAccountConfig b = a;
    b.DisplayName = QStringLiteral("Beta");
    b.EmailAddress = QStringLiteral("beta@x.test");
    SaveImapAccountConfigs({a, b});
    // The default and favourite addresses differ in letter case from the account's, and the
    // selection must still find Beta.
    WriteSetting(kApp, QStringLiteral("DefaultMailbox"), QStringLiteral("BETA@x.test"));
    WriteSetting(kApp, QStringLiteral("FavoriteMailboxes"), QStringLiteral("beta@x.test"));
    WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
    TTestMain &w = CreateWith();
    ASSERT_NE(w.SelectedMailboxEntry(), nullptr);
    EXPECT_EQ(w.SelectedEmail(), QStringLiteral("beta@x.test"));
    // Beta is selected through its node under the favourites, not its node under the IMAP
    // accounts.
    EXPECT_EQ(w.tvMailboxes->currentItem()->parent(), State().FFavoritesNode) << "its favourite node";
    // Selecting the start-up account counts as one mailbox change, not one per node.
    EXPECT_EQ(State().FMailboxChangeCount, 1) << "opened once";
    // The IMAP account opens on its background session: the window's creation
    // neither waits for the server nor signs in its main session.
    EXPECT_EQ(Fakes.LoadingShown, Fakes.LoadingHidden + 1) << "the opening's box stays up";
    EXPECT_TRUE(w.SelectedMailboxEntry()->ImapLoading);
    EXPECT_FALSE(w.SelectedMailboxEntry()->ImapClient->LoggedIn());
    RunJobs();
    EXPECT_FALSE(w.SelectedMailboxEntry()->ImapLoading);
    EXPECT_EQ(Fakes.LoadingShown, Fakes.LoadingHidden) << "its end takes the box away";
    EXPECT_EQ(State().FImapAsyncNav, 0);
}

// With IMAP accounts only, start-up completes within the window's creation,
// before the window shows: the first poll's box comes when it shows.
TEST_F(AccountsTest, FirstPollBoxShowsWithTheWindow)
{
    TImapAccountConfig a;
    a.DisplayName = QStringLiteral("Alpha");
    a.EmailAddress = QStringLiteral("alpha@x.test");
    a.ImapHost = QStringLiteral("127.0.0.1");
    a.ImapPort = 1;
    SaveImapAccountConfigs({a});
    WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
    TTestMain &w = CreateWith();
    ASSERT_TRUE(State().FUnreadCheckBusy) << "the first poll runs";
    // Counts taken before the first show, so only the box that this show brings is measured.
    const int shown = Fakes.LoadingShown, hidden = Fakes.LoadingHidden;
    w.show();
    EXPECT_EQ(Fakes.LoadingShown, shown + 1);
    EXPECT_EQ(Fakes.LoadingText, QStringLiteral("Relevé des comptes en cours..."));
    // Hiding and showing again does not bring a second box for the same poll.
    w.hide();
    w.show();
    EXPECT_EQ(Fakes.LoadingShown, shown + 1) << "once";
    RunJobs();
    EXPECT_FALSE(State().FUnreadCheckBusy);
    EXPECT_EQ(Fakes.LoadingHidden, hidden + 1) << "the poll's end takes the box away";
}

TEST_F(AccountsTest, WindowVisibilityWaitBeforeTheLastSession)
{
    // No tenant and no account, so start-up completes inside creation and starts the visibility
    // wait at 500 ms.
    TTestMain &w = CreateWith();
    QTimer *t = w.Accounts().FStartupVisibleTimer;
    ASSERT_TRUE(t->isActive());
    EXPECT_EQ(t->interval(), 500);
    // Hidden all along: 40 waits of 500 ms, then 800 ms, then the offers.
    for (int i = 0; i < 39; ++i) {
        // The first wait plus these 39 ticks make 40 waits of 500 ms, while the window stays
        // hidden.
        w.Accounts().StartupVisibleTimerTick();
        ASSERT_EQ(t->interval(), 500) << i;
    }
    // The 40th tick switches to the final 800 ms wait.
    w.Accounts().StartupVisibleTimerTick();
    EXPECT_EQ(t->interval(), 800);
    // The tick of the 800 ms wait ends the wait and leaves the timer stopped.
    w.Accounts().StartupVisibleTimerTick();
    EXPECT_FALSE(t->isActive());

    // Shown at once: 800 ms after the first check.
    w.Accounts().FinishStartupAfterTenantsLoaded();
    w.show();
    w.Accounts().StartupVisibleTimerTick();
    EXPECT_TRUE(t->isActive());
    EXPECT_EQ(t->interval(), 800);
    w.Accounts().StartupVisibleTimerTick();
    EXPECT_FALSE(t->isActive());
}

// ---- The start-up account's sign-in, begun before the window's controls ----

// Scripted sessions, each noted with the account it was made for, in the
// order they were made; the count of those freed. The window outlives this
// record (the fixture frees it later), so the count is shared with the
// sessions rather than referred to.
struct TMadeSessions
{
    // A scripted session that adds one to a shared counter when destroyed, so frees are still
    // counted after the TMadeSessions record is gone.
    struct TFreedSession : TScriptedSession
    {
        explicit TFreedSession(std::shared_ptr<int> AFreed) : Freed(std::move(AFreed)) {}
        ~TFreedSession() override { ++*Freed; }
        std::shared_ptr<int> Freed;
    };
    QStringList Accounts;
    // Not owned. The window owns the sessions, so these pointers are read only while the window
    // that made them exists.
    QList<TScriptedSession *> Sessions;
    std::shared_ptr<int> Freed = std::make_shared<int>(0);

    void Install(TMainServices &AServices)
    {
        // Each session made gets an INBOX folder and is noted with its account's address, in
        // creation order.
        AServices.CreateImapClient = [this](const TImapAccountConfig &AAccount) {
            auto session = std::make_unique<TFreedSession>(Freed);
            session->Folders = {TImapFolder{QStringLiteral("INBOX")}};
            Accounts << AAccount.EmailAddress;
            Sessions << session.get();
            return std::unique_ptr<TImapClient>(std::move(session));
        };
    }
};

// Password account on port 1 whose login is its address, the kind that can be signed in ahead at
// start-up.
TImapAccountConfig ImapAccount(const QString &AName, const QString &AEmail)
{
    TImapAccountConfig a;
    a.DisplayName = AName;
    a.EmailAddress = AEmail;
    a.Login = AEmail;
    a.Password = QStringLiteral("secret");
    a.ImapHost = QStringLiteral("127.0.0.1");
    a.ImapPort = 1;
    return a;
}

TEST_F(AccountsTest, TheStartUpAccountSignsInWhileTheWindowIsBuiltAndItsOpeningGoesOnOnThatSession)
{
    // Runs once with a sign-in that succeeds and once with one that is refused, rebuilding the
    // window and clearing held jobs each time.
    for (const bool signInFails : {false, true}) {
        SCOPED_TRACE(signInFails ? "the sign-in fails" : "signed in");
        Window.reset();
        Fakes.HeldJobs.clear();
        SaveImapAccountConfigs({ImapAccount(QStringLiteral("Alpha"), QStringLiteral("alpha@x.test")),
                                ImapAccount(QStringLiteral("Beta"), QStringLiteral("beta@x.test"))});
        WriteSetting(kApp, QStringLiteral("DefaultMailbox"), QStringLiteral("BETA@x.test"));
        WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
        TMadeSessions made;
        TTestMain &w = CreateWith([&](TMainServices &s) { made.Install(s); });
        // The early session is made first for the start-up account, then each account's main
        // session in saved order: beta, alpha, beta.
        ASSERT_GE(made.Sessions.size(), 3);
        EXPECT_EQ(made.Accounts.mid(0, 3),
                  (QStringList{QStringLiteral("beta@x.test"), QStringLiteral("alpha@x.test"), QStringLiteral("beta@x.test")}))
            << "the start-up account's session is made before the accounts are loaded";
        TScriptedSession *early = made.Sessions[0];
        TMailboxEntry *beta = w.FindMailboxByEmail(QStringLiteral("beta@x.test"));
        ASSERT_NE(beta, nullptr);
        ASSERT_EQ(w.SelectedMailboxEntry(), beta);
        // The opening took the early session as Beta's spare, and the window no longer holds it as
        // an early session.
        EXPECT_EQ(beta->ImapSpare.Get().get(), early) << "the opening took the session signing in";
        EXPECT_EQ(State().FEarlyImapSession, nullptr);
        // Set after creation but before any job runs, so the held sign-in job meets the failure on
        // its connect.
        early->FailConnects = signInFails ? 1 : 0;

        // The sign-in is the first job; the opening's waits for it.
        Fakes.RunNextJob();
        // The sign-in job connects once. It leaves the session signed in only when the connect
        // succeeds.
        EXPECT_EQ(early->Connects, 1);
        EXPECT_EQ(early->LoggedIn(), !signInFails);
        // Running jobs can queue more, so this loops until none are held: the opening, then the
        // inbox's page.
        while (!Fakes.HeldJobs.empty())
            RunJobs(); // the opening, then the inbox's page
        EXPECT_EQ(early->Connects, 1) << "one sign-in, also when it failed";
        EXPECT_FALSE(beta->ImapLoading);
        EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement des dossiers IMAP : connexion refusée")), signInFails ? 1 : 0);
        // A refused sign-in marks Beta as the account whose opening failed; a successful one marks
        // none.
        EXPECT_EQ(State().FAccountOpenFailed, signInFails ? beta : nullptr);
        EXPECT_EQ(early->Selected.contains(QStringLiteral("INBOX")), !signInFails) << "the inbox's page from that session";
    }
}

TEST_F(AccountsTest, NoSignInAheadWithoutAPasswordAccountToOpen)
{
    // Four cases in which nothing is signed in ahead. The first sessions made are the accounts'
    // own, and no early session is held.
    struct Case {
        const char *what;
        QString defaultMailbox;
        bool oauth;
        bool lockedOut;
    } cases[] = {
        {"no start-up account", QString(), false, false},
        {"the start-up address is no IMAP account", QStringLiteral("gamma@x.test"), false, false},
        {"an OAuth account: its token comes with the opening", QStringLiteral("beta@x.test"), true, false},
        {"the rights check has locked the installation out", QStringLiteral("beta@x.test"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window.reset();
        Fakes.HeldJobs.clear();
        TImapAccountConfig beta = ImapAccount(QStringLiteral("Beta"), QStringLiteral("beta@x.test"));
        if (c.oauth) {
            beta.AuthType = QStringLiteral("oauth");
            beta.OAuthProvider = QStringLiteral("google");
            beta.OAuthRefreshToken = QStringLiteral("jeton");
            // Every dialog is answered OK, since the opening of the OAuth account reports a
            // missing OAuth client.
            Dialogs.AnswerAllWith(mrOk); // no OAuth client here: the opening says so
        }
        SaveImapAccountConfigs({ImapAccount(QStringLiteral("Alpha"), QStringLiteral("alpha@x.test")), beta});
        WriteSetting(kApp, QStringLiteral("DefaultMailbox"), c.defaultMailbox);
        WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
        // A device token with a failure count of 10 makes the locked-out case; the other cases
        // clear both settings.
        WriteSetting(kApp, QStringLiteral("DeviceToken"), c.lockedOut ? QStringLiteral("appareil") : QString());
        WriteSetting(kApp, QStringLiteral("SecurityCheckFailCount"), c.lockedOut ? QStringLiteral("10") : QStringLiteral("0"));
        TMadeSessions made;
        CreateWith([&](TMainServices &s) { made.Install(s); });
        ASSERT_GE(made.Accounts.size(), 2);
        EXPECT_EQ(made.Accounts.mid(0, 2), (QStringList{QStringLiteral("alpha@x.test"), QStringLiteral("beta@x.test")}))
            << "the accounts' own sessions come first";
        EXPECT_EQ(State().FEarlyImapSession, nullptr);
        // Runs the held jobs so this case's window has finished its work before the next case
        // frees it.
        RunJobs();
    }
}

// The start-up address is also a Graph mailbox, which comes first in the
// tree: the session signed in ahead is not used, and closes once start-up ends.
TEST_F(AccountsTest, ASignInAheadThatTheOpeningDoesNotTakeClosesAtTheEndOfStartUp)
{
    WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QStringLiteral("anne@corp.test"));
    SaveTenantRows({Tenant(QStringLiteral("Tenant1"), QStringLiteral("Corp"), QStringLiteral("t-corp"))});
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"),
           [](const TFixtureRequest &) { return TFixtureResponse::Json(200, kUsers); });
    // An IMAP account with Anne's Graph address, which is also the start-up address. The session
    // signed in ahead is made for it.
    SaveImapAccountConfigs({ImapAccount(QStringLiteral("Anne perso"), QStringLiteral("anne@corp.test"))});
    WriteSetting(kApp, QStringLiteral("DefaultMailbox"), QStringLiteral("anne@corp.test"));
    WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
    TMadeSessions made;
    TTestMain &w = CreateWith([&](TMainServices &s) { made.Install(s); });
    // The early session is still held while the tenant's job waits, since start-up has not ended
    // yet.
    ASSERT_NE(State().FEarlyImapSession, nullptr) << "kept while the tenants load";
    ASSERT_FALSE(made.Sessions.isEmpty());
    RunJobs();
    ASSERT_NE(w.SelectedMailboxEntry(), nullptr);
    EXPECT_FALSE(w.SelectedMailboxEntry()->IsImapAccount()) << "the Graph mailbox opened";
    EXPECT_TRUE(StartupCompleted());
    EXPECT_EQ(State().FEarlyImapSession, nullptr);
    // At least one scripted session was destroyed by the end of start-up.
    EXPECT_GE(*made.Freed, 1) << "the session signed in ahead is gone";
    // Looks up the IMAP entry to show that the early session did not become its spare either.
    TMailboxEntry *imap = nullptr;
    for (const auto &e : State().FMailboxes)
        if (e->IsImapAccount())
            imap = e.get();
    ASSERT_NE(imap, nullptr);
    EXPECT_FALSE(imap->ImapSpare.Get()) << "nor lent to the IMAP account";
}

TEST(EarlyImapSession, TakenOnceAndOnlyForTheAccountItWasOpenedFor)
{
    const TImapAccountConfig account = ImapAccount(QStringLiteral("Beta"), QStringLiteral("beta@x.test"));
    // The first connect fails, so the sign-in reports an error, yet the session can still be taken
    // afterwards.
    auto client = std::make_shared<TScriptedSession>();
    client->FailConnects = 1;
    std::function<void()> signIn;
    // The scheduler only keeps the job, so the sign-in runs later on a thread started by the test.
    const auto early = TEarlyImapSession::Start(account, client, [&](std::function<void()> AJob) { signIn = AJob; });
    ASSERT_TRUE(signIn);
    TImapAccountConfig changed = account;
    changed.Password = QStringLiteral("nouveau");
    // A different password no longer matches the account the session was opened for, so nothing is
    // handed out.
    EXPECT_EQ(early->Take(changed), nullptr) << "the account's configuration changed since";
    // The sign-in runs on its own thread and is joined, so WaitForSignIn then returns its error at
    // once.
    std::thread(signIn).join();
    EXPECT_EQ(early->WaitForSignIn(), QStringLiteral("connexion refusée"));
    EXPECT_EQ(early->Take(account), client);
    EXPECT_EQ(early->Take(account), nullptr) << "once";

    // Which account is signed in ahead.
    TImapAccountConfig oauth = account;
    // An OAuth account with the same address, listed before the password account in the last
    // check.
    oauth.AuthType = QStringLiteral("oauth");
    oauth.OAuthProvider = QStringLiteral("google");
    const TImapAccountConfig other = ImapAccount(QStringLiteral("Autre"), QStringLiteral("autre@x.test"));
    // Letter case is ignored and accounts with other addresses are passed over.
    EXPECT_EQ(EarlyImapAccount(QStringLiteral("BETA@X.TEST"), {other, account}), account);
    EXPECT_EQ(EarlyImapAccount(QString(), {account}), std::nullopt);
    EXPECT_EQ(EarlyImapAccount(QStringLiteral("beta@x.test"), {oauth, account}), std::nullopt)
        << "the first account of the address decides";
}

} // namespace
