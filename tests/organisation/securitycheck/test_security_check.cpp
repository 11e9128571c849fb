// The rights check against the loopback organisation: the fail count and
// the lock-out, revocation, the appliers of an "update" and the one restart
// they end in, the directory check, and checks that overlap or are stopped.

#include "../OrgSignInTest.h"
#include "QtTestApp.h"
#include "uMailboxNames.h"
#include "uMainServices.h"
#include "uOrganisationServices.h"
#include "uCollectedContacts.h"
#include "uQuickParts.h"
#include "uSignatures.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

// Runs the program's rights check against the loopback organisation fixture Org and reads back
// what it leaves in the stored profile, the security log sink and the restart list. Each test
// starts signed in as jean, whose device token dev-1 is known to the server, with the server's
// address as the authentication URL. Faults added to Org for the check request make the server
// fail, answer late, or send blocks that do not verify. Check starts one silent check and waits
// for every running check, and Synchronise runs one so that later comparisons start from the
// server's state.
TOLV_QT_TEST_APPLICATION();

namespace {

using TFault = OrgFixture::TFault;
using EFault = OrgFixture::EFault;

// The restart messages and log line the program produces, compared verbatim, so any change of
// wording in the program must be repeated here.
const QString kRevoked = QStringLiteral(
    "Votre accès à cette application a été révoqué.\r\n\r\nContactez votre administrateur si vous pensez qu'il s'agit "
    "d'une erreur.");
const QString kListChanged = QStringLiteral(
    "Vos autorisations d'accès ont été mises à jour par l'administrateur.\r\n\r\nL'application va redémarrer pour en "
    "tenir compte.");
const QString kRightsChanged = QStringLiteral(
    "Vos droits d'utilisation ont été mis à jour par l'administrateur.\r\n\r\nL'application va redémarrer pour en tenir "
    "compte.");
const QString kImapChanged = QStringLiteral(
    "Vos comptes IMAP ont été mis à jour par l'administrateur.\r\n\r\nL'application va redémarrer pour en tenir compte.");
const QString kJmapChanged = QStringLiteral(
    "Vos comptes JMAP ont été mis à jour par l'administrateur.\r\n\r\nL'application va redémarrer pour en tenir compte.");
const QString kUnexpected =
    QStringLiteral("Contrôle d'autorisation en échec (réponse du serveur inattendue ou signature invalide).");

// Builds a fault aimed only at the check request; ABlocks names the signed blocks it touches, e.g.
// "authorization" for a WrongKey fault.
TFault CheckFault(EFault AKind, QStringList ABlocks = {})
{
    return OrgSignInTest::Fault(OrgFixture::KCheck, AKind, std::move(ABlocks));
}

class SecurityCheckTest : public OrgSignInTest
{
protected:
    // The user with token dev-1 must exist on the server before SignedIn stores the same token
    // locally. The sink is set last so Lines collects what the checks log.
    void SetUp() override
    {
        OrgSignInTest::SetUp();
        OrgFixture::TUser jean = Jean();
        jean.DeviceToken = QStringLiteral("dev-1");
        Org.AddUser(jean);
        SetAuthServerUrl(Org.ServerUrl());
        SignedIn();
        SetSecLogSink([this](const QString &ALine) { Lines << ALine; });
    }

    // Writes the three profile values of a signed-in installation. ACount lets a test start from a
    // nonzero fail count: from "3", a failed check leaves "4" and a successful one "0".
    static void SignedIn(const QString &ACount = QStringLiteral("0"))
    {
        SetApp("DeviceToken", QStringLiteral("dev-1"));
        SetApp("Login", QStringLiteral("jean"));
        SetApp("SecurityCheckFailCount", ACount);
    }
    // Fails the test if the check has not finished within 30 s. AVerbose is passed through to the
    // check; a verbose check also logs its success.
    void Check(bool AVerbose = false)
    {
        RunSilentSecurityCheck(AVerbose);
        ASSERT_TRUE(WaitForSecurityChecks(30000));
    }
    // One check that brings the profile in line with the server.
    void Synchronise()
    {
        // The first check may apply differences from the server and ask for a restart. Clearing
        // Restarts, Lines and Signatures afterwards leaves only what the test's next check causes.
        Check();
        ASSERT_EQ(App("SecurityCheckFailCount"), QStringLiteral("0")) << Lines.join(QLatin1Char('|')).toStdString();
        Restarts.clear();
        Lines.clear();
        Signatures.clear();
    }

    // Every line the security log sink received, in order, so Lines.last() is the most recent.
    QStringList Lines;
};

TEST_F(SecurityCheckTest, TenFailedChecksLockOutUntilACheckSucceedsAgain)
{
    // Nothing answers on port 1 of the loopback address, so each check ends in a transport error,
    // as the log line checked below shows.
    SetAuthServerUrl(QStringLiteral("https://127.0.0.1:1/identification.php"));
    // Traces the count 1 to 10: the installation is not locked before each of the ten checks and
    // is locked once the count reaches 10.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(IsSecurityCheckLockedOut()) << "after " << i - 1 << " failures";
        Check();
        EXPECT_EQ(App("SecurityCheckFailCount"), QString::number(i));
    }
    EXPECT_TRUE(IsSecurityCheckLockedOut());
    ASSERT_FALSE(Lines.isEmpty());
    EXPECT_TRUE(Lines.last().startsWith(QStringLiteral("Contrôle d'autorisation en échec : EHttpTransportError : ")))
        << Lines.last().toStdString();

    // The lock-out test runs one more check first: still failing, still locked.
    EXPECT_TRUE(SecurityCheckLockedOutAfterCheck(15000));
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("11"));

    // A server that does not answer in time counts as a failure too.
    SetAuthServerUrl(Org.ServerUrl());
    // The server holds its answer for 5 s, while the call below gets 400. Returning in under 4 s,
    // still locked, shows the late answer was not awaited and counted as failure 12.
    TFault slow = CheckFault(EFault::Delay);
    slow.Delay = std::chrono::seconds(5);
    Org.AddFault(slow);
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(SecurityCheckLockedOutAfterCheck(400));
    EXPECT_LT(waited.elapsed(), 4000);
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("12"));

    // Once the server answers again the lock-out lifts.
    EXPECT_FALSE(SecurityCheckLockedOutAfterCheck(15000));
    // A single successful check resets the count from 12 straight to 0.
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("0"));

    // An installation that was never signed in is never locked out.
    SetApp("DeviceToken", QString());
    SetApp("SecurityCheckFailCount", QStringLiteral("50"));
    // A count of 50 is far past ten, yet an empty device token means no lock-out.
    EXPECT_FALSE(IsSecurityCheckLockedOut());
}

TEST_F(SecurityCheckTest, EveryAnswerThatIsNoGrantCountsAsAFailure)
{
    // Each case arranges one kind of answer. Success says whether the count falls from 3 to 0 or
    // rises to 4.
    struct TCase
    {
        const char *Name;
        std::function<void(OrgFixture &)> Arrange;
        bool Success;
        QString Line;  // the last log line, "" for none
    };
    // Expired blocks still count as a grant, and "update" with nothing arranged is the plain
    // grant; the other four are all failures with the same general log line.
    const TCase cases[] = {
        {"server error", [](OrgFixture &org) { org.AddFault(CheckFault(EFault::Status)); }, false, kUnexpected},
        {"HTML page", [](OrgFixture &org) { org.AddFault(CheckFault(EFault::NonJson)); }, false, kUnexpected},
        {"unknown action", [](OrgFixture &org) { org.SetRightsAction(QStringLiteral("attendre")); }, false, kUnexpected},
        {"authorisation signed with another key",
         [](OrgFixture &org) { org.AddFault(CheckFault(EFault::WrongKey, {QStringLiteral("authorization")})); }, false,
         kUnexpected},
        {"blocks past their expiry still count", [](OrgFixture &org) { org.AddFault(CheckFault(EFault::Expired)); },
         true, QString()},
        {"update", nullptr, true, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Faults and the rights action are reset before each case so one case's arrangement does
        // not leak into the next.
        Org.ClearFaults();
        Org.SetRightsAction(QStringLiteral("update"));
        if (c.Arrange)
            c.Arrange(Org);
        SignedIn(QStringLiteral("3"));
        Lines.clear();
        Check();
        EXPECT_EQ(App("SecurityCheckFailCount"), c.Success ? QStringLiteral("0") : QStringLiteral("4"));
        EXPECT_EQ(Lines.isEmpty() ? QString() : Lines.last(), c.Line) << Lines.join(QLatin1Char('|')).toStdString();
    }
    // A status is also logged with the server it came from.
    Org.AddFault(CheckFault(EFault::Status));
    Lines.clear();
    Check();
    // The status line with the server address comes first; the second is the general failure line
    // that the loop saw for the same fault.
    ASSERT_EQ(Lines.size(), 2);
    EXPECT_EQ(Lines[0], QStringLiteral("Contrôle d'autorisation : le serveur a répondu HTTP 500 (%1).").arg(Org.ServerUrl()));
}

TEST_F(SecurityCheckTest, RevocationClearsTheGrantsButKeepsTheAccountTables)
{
    // Synchronising first makes the restriction on equipe and the account tables match the server,
    // so the effect of revocation is visible. The count of 7 shows revocation also resets it.
    Synchronise();
    ASSERT_FALSE(CanSendFrom(QStringLiteral("equipe@exemple.fr")));
    ASSERT_EQ(LoadImapAccountConfigs().size(), 1);
    SaveTenantRows({{QStringLiteral("T1"), QStringLiteral("Exemple"), QStringLiteral("t"), QStringLiteral("c"),
                     QStringLiteral("s"), false}});
    SetApp("SecurityCheckFailCount", QStringLiteral("7"));

    // Revocation gives one restart with its own message, clears the sign-in values and
    // restrictions and drops the tenant rows. The IMAP, JMAP and OAuth client tables keep their
    // one entry each.
    Org.SetRightsAction(QStringLiteral("revoke"));
    Check();
    EXPECT_EQ(Restarts, QStringList{kRevoked});
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("0"));
    EXPECT_TRUE(App("DeviceToken").isEmpty());
    EXPECT_TRUE(App("Login").isEmpty());
    EXPECT_TRUE(App("AllowedMailboxes").isEmpty());
    EXPECT_TRUE(App("MailboxRestrictions").isEmpty());
    EXPECT_TRUE(CanSendFrom(QStringLiteral("equipe@exemple.fr")));
    EXPECT_TRUE(LoadTenantRows().isEmpty());
    EXPECT_EQ(LoadImapAccountConfigs().size(), 1);
    EXPECT_EQ(LoadJmapAccountConfigs().size(), 1);
    EXPECT_EQ(LoadOAuthClientConfigs().size(), 1);

    // Signed out: no further check is sent.
    Org.ClearLog();
    // The device token is empty after revocation, so the check sends nothing and the server's
    // request log stays empty.
    RunSilentSecurityCheck(false);
    EXPECT_TRUE(WaitForSecurityChecks(5000));
    EXPECT_TRUE(Org.Log().isEmpty());
}

TEST_F(SecurityCheckTest, AnUnverifiableAuthorisationCountsYetTheRestIsApplied)
{
    // A prior allow-list shows that the authorisation block was not applied, while the signatures,
    // quick parts, collected contacts, mailbox name, upload settings and accounts from the same
    // answer all were.
    SetApp("AllowedMailboxes", QStringLiteral("ancien@exemple.fr;"));
    Org.AddFault(CheckFault(EFault::WrongKey, {QStringLiteral("authorization")}));
    Check();
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("1"));
    EXPECT_EQ(Lines.last(), kUnexpected);
    EXPECT_EQ(App("AllowedMailboxes"), QStringLiteral("ancien@exemple.fr;")) << "its own block did not verify";
    EXPECT_EQ(Signatures.size(), 1);
    EXPECT_EQ(QuickParts.size(), 1);
    EXPECT_EQ(Collected.size(), 1);
    EXPECT_EQ(GetMailboxCustomName(QStringLiteral("jean@exemple.fr")), QStringLiteral("Moi"));
    EXPECT_EQ(App("LargeAttachmentThresholdMB"), QStringLiteral("25"));
    EXPECT_EQ(App("AuthUploadServerUrl"), Org.UploadUrl());
    EXPECT_EQ(LoadImapAccountConfigs().size(), 1);
    EXPECT_EQ(LoadJmapAccountConfigs().size(), 1);
    EXPECT_EQ(LoadOAuthClientConfigs().size(), 1);
    EXPECT_EQ(Restarts, QStringList{kImapChanged});
}

TEST_F(SecurityCheckTest, TheProgramsSignatureAndQuickPartStoresTakeTheServersCopies)
{
    // The stores as the program connects them, not the recording ones.
    TMainServices services;
    // Connects the program's own stores to services. The entries saved next are the old local
    // copies that the server's versions must replace.
    InstallOrganisation(services);
    SaveSignatureSetText(QStringLiteral("jean@exemple.fr"), QStringLiteral(R"({"items":[{"name":"Ancienne","html":"<p>A</p>"}]})"));
    SaveSignatureSetText(QStringLiteral("autre@exemple.fr"), QStringLiteral(R"({"items":[{"name":"Autre","html":"<p>B</p>"}]})"));
    SaveQuickParts({{QStringLiteral("Ancien"), QStringLiteral("<p>x</p>")}}, false);
    // Gives jean on the server one signature set for his address and one collected contact, then
    // adds him to the fixture again.
    OrgFixture::TUser jean = Org.User(QStringLiteral("jean"));
    jean.Signatures = {{"jean@exemple.fr", R"({"items":[{"name":"Pro","html":"<p>Jean Dupont</p>"}],"defaultNew":"Pro"})"}};
    jean.CollectedContacts = decltype(jean.CollectedContacts)::parse(R"([{"e":"srv@exemple.fr","n":"Du serveur","c":4,"l":5,"u":6,"d":0}])");
    Org.AddUser(jean);
    ResetCollectedContactsState();

    Check();
    ASSERT_EQ(App("SecurityCheckFailCount"), QStringLiteral("0")) << Lines.join(QLatin1Char('|')).toStdString();
    const TSignatureSet mine = LoadSignatureSet(QStringLiteral("jean@exemple.fr"));
    ASSERT_EQ(mine.Items.size(), 1);
    EXPECT_EQ(mine.Items[0].Name, QStringLiteral("Pro"));
    EXPECT_EQ(mine.Items[0].Html, QStringLiteral("<p>Jean Dupont</p>"));
    EXPECT_EQ(mine.DefaultNewName, QStringLiteral("Pro"));
    // The server lists no signature set for this address, so its local set is kept as it was.
    const TSignatureSet other = LoadSignatureSet(QStringLiteral("autre@exemple.fr"));
    ASSERT_EQ(other.Items.size(), 1) << "a key the server does not list stays";
    EXPECT_EQ(other.Items[0].Name, QStringLiteral("Autre"));
    const QList<TQuickPart> parts = LoadQuickParts();
    ASSERT_EQ(parts.size(), 1);
    // The quick parts are replaced as a whole: the local "Ancien" is gone and only the server's
    // "Merci" remains.
    EXPECT_EQ(parts[0].Name, QStringLiteral("Merci"));
    EXPECT_EQ(parts[0].Html, QStringLiteral("<p>Merci</p>"));
    // The collected addresses (synchronised unless turned off) take the server's list in.
    const QList<TCollectedContact> collected = SearchCollectedContacts(QStringLiteral("srv@"), 8);
    ASSERT_EQ(collected.size(), 1);
    EXPECT_EQ(collected[0].Name, QStringLiteral("Du serveur"));
    // The server's copies are not sent back to it.
    for (const auto &request : Org.Log())
        EXPECT_FALSE(request.Body.contains("pushSignature") || request.Body.contains("pushQuickParts"));
}

TEST_F(SecurityCheckTest, OneRestartWithTheWeightiestChangeAfterEveryApplierWrote)
{
    Synchronise();
    // After synchronising, the stored allow-list is the server's two addresses in the server's
    // order.
    const QString synced = App("AllowedMailboxes");
    ASSERT_EQ(synced, QStringLiteral("jean@exemple.fr;equipe@exemple.fr;"));
    struct TCase
    {
        const char *Name;
        std::function<void()> Change;  // makes the profile differ from the server
        QString Restart;
    };
    // The allow-list compares without order but with case, so a reordered list gives no restart
    // while "Jean@" does. When several things differ there is still one restart, and the
    // allow-list message is chosen over the account messages.
    const TCase cases[] = {
        {"nothing changed", [] {}, QString()},
        {"allow-list in another order", [] { SetApp("AllowedMailboxes", QStringLiteral("equipe@exemple.fr;jean@exemple.fr;")); },
         QString()},
        {"one address in another case",
         [] { SetApp("AllowedMailboxes", QStringLiteral("Jean@exemple.fr;equipe@exemple.fr;")); }, kListChanged},
        {"restrictions only", [] { SetApp("MailboxRestrictions", QString()); }, kRightsChanged},
        {"account restrictions only",
         [] {
             // Hides jean's mailbox locally, which the server's restrictions do not, so only the
             // rights message is expected.
             TJson imap = TJson::array({{{"emailAddress", "jean@exemple.fr"}, {"mailHidden", true}}});
             ApplyAccountRestrictions(&imap, nullptr);
         },
         kRightsChanged},
        {"IMAP accounts", [] { SaveImapAccountConfigs({}); }, kImapChanged},
        {"JMAP accounts", [] { SaveJmapAccountConfigs({}); }, kJmapChanged},
        {"allow-list and accounts",
         [] {
             SetApp("AllowedMailboxes", QStringLiteral("ancien@exemple.fr;"));
             SaveImapAccountConfigs({});
             SaveJmapAccountConfigs({});
         },
         kListChanged},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        Restarts.clear();
        Check();
        // Exactly one restart message or none per check.
        EXPECT_EQ(Restarts, c.Restart.isEmpty() ? QStringList() : QStringList{c.Restart});
        // Whatever the message, everything was written before the restart.
        const QString allowed = App("AllowedMailboxes");
        // Either order is accepted, since a list that differs only in order may stay as stored.
        EXPECT_TRUE(allowed == synced || allowed == QStringLiteral("equipe@exemple.fr;jean@exemple.fr;"))
            << allowed.toStdString();
        EXPECT_EQ(LoadImapAccountConfigs().size(), 1);
        EXPECT_EQ(LoadJmapAccountConfigs().size(), 1);
        // After every case the server's state is back: one account of each kind, equipe not
        // allowed as a sender, and jean's mailbox visible.
        EXPECT_FALSE(CanSendFrom(QStringLiteral("equipe@exemple.fr")));
        EXPECT_FALSE(IsMailboxHidden(QStringLiteral("jean@exemple.fr")));
    }
}

TEST_F(SecurityCheckTest, UploadSettingsStayInRangeAndOnHttps)
{
    struct TCase
    {
        int Threshold;
        QString Url;
        int StoredThreshold;
        QString StoredUrl;
    };
    const QString depot = QStringLiteral("https://depot.exemple.fr/upload.php");
    // Thresholds are kept within 0 to 2000 (5000 becomes 2000, -3 becomes 0). The http address is
    // stored in its https form, and an empty address stays empty.
    const TCase cases[] = {
        {25, depot, 25, depot},
        {5000, depot, 2000, depot},
        {-3, depot, 0, depot},
        {25, QStringLiteral("http://depot.exemple.fr/upload.php"), 25, depot},
        {25, QString(), 25, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Threshold);
        ApplyUploadSettings(c.Threshold, c.Url);
        EXPECT_EQ(AppSettings::LargeAttachmentThresholdMB.load(), c.StoredThreshold);
        EXPECT_EQ(App("LargeAttachmentThresholdMB"), QString::number(c.StoredThreshold));
        EXPECT_EQ(GAuthUploadServerUrl(), c.StoredUrl);
        EXPECT_EQ(App("AuthUploadServerUrl"), c.StoredUrl);
    }
    // The options loader reads back what was stored.
    ApplyUploadSettings(5000, depot);
    AppSettings::LargeAttachmentThresholdMB.store(7);
    LoadAppSettings();
    EXPECT_EQ(AppSettings::LargeAttachmentThresholdMB.load(), 2000);
}

TEST_F(SecurityCheckTest, AllowListsCompareWithoutOrderAndDuplicatesButWithCase)
{
    struct TCase
    {
        const char *Stored;
        TJson Server;
        bool Unchanged;
    };
    // Blanks, empty entries and repeats on the server side are ignored. Stored "a;A;b" against the
    // server's {b, a} counts as unchanged, while stored "a;b" against {A, b} does not. Two empty
    // lists match.
    const TCase cases[] = {
        {"a@x.fr;b@x.fr;", TJson::array({"b@x.fr", "a@x.fr"}), true},
        {"a@x.fr;b@x.fr;", TJson::array({" a@x.fr ", "", "b@x.fr", "a@x.fr"}), true},
        {"a@x.fr;A@x.fr;b@x.fr;", TJson::array({"b@x.fr", "a@x.fr"}), true},
        {"a@x.fr;b@x.fr;", TJson::array({"A@x.fr", "b@x.fr"}), false},
        {"a@x.fr;b@x.fr;", TJson::array({"a@x.fr"}), false},
        {"", TJson::array(), true},
        {"", TJson::array({"a@x.fr"}), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + " / " + c.Server.dump());
        SetApp("AllowedMailboxes", QLatin1String(c.Stored));
        EXPECT_EQ(IsAllowedMailboxListUnchanged(c.Server), c.Unchanged);
    }
    // Counts the entries of the imapAccounts array; -1 when that key is missing or the text is not
    // JSON.
    EXPECT_EQ(CountImapAccountsInPayload(QStringLiteral(R"({"imapAccounts":[{},{}]})")), 2);
    EXPECT_EQ(CountImapAccountsInPayload(QStringLiteral(R"({"jmapAccounts":[]})")), -1);
    EXPECT_EQ(CountImapAccountsInPayload(QStringLiteral("pas du JSON")), -1);
}

TEST_F(SecurityCheckTest, LogLinesReachOnlyASinkThatIsSet)
{
    // With no sink, the failure's lines are lost. Processing events after setting the sink again
    // would deliver any queued line, so the empty Lines shows none was kept.
    SetSecLogSink({});
    Org.AddFault(CheckFault(EFault::Status));
    Check();
    SetSecLogSink([this](const QString &ALine) { Lines << ALine; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(Lines.isEmpty());

    // The forced check reports its success.
    SaveImapAccountConfigs({});
    Check(true);
    EXPECT_EQ(Lines, QStringList{QStringLiteral("Contrôle d'autorisation réussi : 1 compte(s) IMAP côté serveur, 0 en local.")});
    Lines.clear();
    // A tampered IMAP block does not make the check fail, but the verbose line reports the block
    // as unreadable.
    Org.AddFault(CheckFault(EFault::Tampered, {QStringLiteral("imapAccountsAuthorization")}));
    Check(true);
    EXPECT_EQ(Lines, QStringList{QStringLiteral("Contrôle d'autorisation réussi, mais le bloc des comptes IMAP est "
                                                "illisible (déchiffrement ou signature).")});
}

TEST_F(SecurityCheckTest, OverlappingChecksEachMoveTheCountOnce)
{
    // Holding each answer 300 ms makes the three checks overlap. The unknown action makes each a
    // failure, so the count goes from 5 to 8, and three requests reach the server: none is merged
    // or dropped.
    TFault slow = CheckFault(EFault::Delay);
    slow.Delay = std::chrono::milliseconds(300);
    Org.AddFault(slow);
    Org.SetRightsAction(QStringLiteral("attendre"));
    SignedIn(QStringLiteral("5"));
    RunSilentSecurityCheck(false);
    RunSilentSecurityCheck(true);
    RunSilentSecurityCheck(false);
    ASSERT_TRUE(WaitForSecurityChecks(30000));
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("8"));
    EXPECT_EQ(Org.Log(QLatin1String(OrgFixture::KCheck)).size(), 3);
}

TEST_F(SecurityCheckTest, StoppingAbortsARunningCheckAndDropsItsResult)
{
    // The server holds its answer 60 s. The test waits until the request has reached the server,
    // then StopSecurityChecks must return within 5 s. The count stays 2 and no restart is asked
    // after events run, so the aborted result was not applied.
    TFault hold = CheckFault(EFault::Delay);
    hold.Delay = std::chrono::seconds(60);
    Org.AddFault(hold);
    SignedIn(QStringLiteral("2"));
    RunSilentSecurityCheck(false);
    ASSERT_TRUE(Org.WaitForLog(QLatin1String(OrgFixture::KCheck), 1));
    QElapsedTimer timer;
    timer.start();
    StopSecurityChecks();
    EXPECT_LT(timer.elapsed(), 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("2"));
    EXPECT_TRUE(Restarts.isEmpty());
}

TEST_F(SecurityCheckTest, DirectoryCheckTakesOnlyAnotherHttpsServerInTime)
{
    // A second fixture, used only for its address, gives a server URL different from Org's.
    OrgFixture other;
    struct TCase
    {
        const char *Name;
        QString OrgCode;
        QString Served;     // what the directory answers for the code
        std::chrono::milliseconds Delay;
        bool Taken;
    };
    // With no organisation code the directory is not asked. The same address in another case, a
    // plain http address and an answer after 4 s are all refused; only a different https server is
    // taken.
    const TCase cases[] = {
        {"not signed in through a directory", QString(), other.ServerUrl(), {}, false},
        {"same server in another case", QStringLiteral("ACME"), Org.ServerUrl().toUpper().replace(QStringLiteral("HTTPS"), QStringLiteral("https")), {}, false},
        {"plain http", QStringLiteral("ACME"), QStringLiteral("http://127.0.0.1:1/identification.php"), {}, false},
        {"answer after 4 s", QStringLiteral("ACME"), other.ServerUrl(), std::chrono::seconds(4), false},
        {"another server", QStringLiteral("ACME"), other.ServerUrl(), {}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Server URLs and faults are reset each round so a URL taken in one case does not carry
        // into the next.
        ResetServerUrls();
        SetDirectoryServerUrl(Org.DirectoryUrl());
        SetAuthServerUrl(Org.ServerUrl());
        SetApp("OrgCode", c.OrgCode);
        SetApp("OrgServerUrl", Org.ServerUrl());
        Org.AddOrganisation(QStringLiteral("ACME"), c.Served);
        Org.ClearFaults();
        if (c.Delay.count()) {
            TFault slow;
            slow.Kind = EFault::Delay;
            slow.Request = QLatin1String(OrgFixture::KDirectory);
            slow.Delay = c.Delay;
            Org.AddFault(slow);
        }
        // Starting from "x" shows that the out value is cleared when nothing is taken, not left as
        // it was.
        QString newUrl = QStringLiteral("x");
        EXPECT_EQ(RefreshOrgServerUrl(newUrl), c.Taken);
        EXPECT_EQ(newUrl, c.Taken ? other.ServerUrl() : QString());
        EXPECT_EQ(App("OrgServerUrl"), c.Taken ? other.ServerUrl() : Org.ServerUrl());
        EXPECT_EQ(GAuthServerUrl(), c.Taken ? other.ServerUrl() : Org.ServerUrl());
    }
    const auto directoryRequests = Org.Log(QLatin1String(OrgFixture::KDirectory));
    // Five cases, one without an organisation code, give four directory requests.
    ASSERT_EQ(directoryRequests.size(), 4) << "nothing is asked without an organisation code";
    EXPECT_EQ(directoryRequests[0].Body, (OrgFixture::TJson{{"orgCode", "ACME"}}));
}

} // namespace
