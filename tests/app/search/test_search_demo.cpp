// The window's search on the demonstration's own peers and sample mail, as
// scripts/run.sh --demo starts them: the IMAP account (Dovecot), the JMAP
// account (Cyrus, whose subject, sender and text filters find only the mail
// it has indexed) and the Microsoft 365 tenant's mailbox (Graph $search in
// the folder shown and over the mailbox). A word that one known message
// holds finds exactly that message, a word that none holds finds nothing;
// mail that reaches the JMAP account after the seeding is found once the
// server has indexed it.

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HeldJobs.h"
#include "HttpsFixture.h"
#include "MainWindowFixture.h"
#include "NavTestHelpers.h"
#include "QtTestApp.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "demo_graph.h"
#include "uAppSettings.h"
#include "uJmapClient.h"
#include "uJmapImapAdapter.h"
#include "uMessageSearch.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

class SearchDemoTest : public MainWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FDir = testenv::MakeTempDir().release();
        FPeers = new testenv::TestChild();
        // The peers as run.sh starts them, with the accounts the demo
        // organisation hands out (the JMAP one among them).
        FPeers->Start(QStringLiteral(TOLV_DEMO_PEERS),
                      {FDir->filePath(QStringLiteral("data")), QStringLiteral("--accounts"), AccountsFile()},
                      FDir->filePath(QStringLiteral("peers.log")));
        QString ca;
        if (testenv::WaitForPeersReady(*FPeers, FDir->filePath(QStringLiteral("peers.log")), 300000, ca) &&
            FPeers->Running()) {
            QFile f(AccountsFile());
            if (f.open(QIODevice::ReadOnly))
                FAccounts = QJsonDocument::fromJson(f.readAll()).object();
        }
        // The demo's Microsoft 365 tenant, as its organisation serves it.
        FWeb = new HttpsFixture();
        FTenant = new TDemoTenant();
        ServeDemoTenant(*FWeb, *FTenant);
    }
    static void TearDownTestSuite()
    {
        delete FWeb;
        delete FTenant;
        delete FPeers;
        delete FDir;
        delete FTrust;
        FAccounts = QJsonObject();
    }
    static QString AccountsFile() { return FDir->filePath(QStringLiteral("accounts.json")); }
    static QJsonObject Account(const char *AKind)
    {
        return FAccounts.value(QLatin1String(AKind)).toArray().at(0).toObject();
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        const QJsonObject imap = Account("imapAccounts");
        const QJsonObject jmap = Account("jmapAccounts");
        ASSERT_FALSE(imap.isEmpty() || jmap.isEmpty())
            << testenv::FileTail(FDir->filePath(QStringLiteral("peers.log"))).toStdString();
        AppSettings::MessagesPageSize = 25;
        ResetGraphBreakers();
        SetGraphEndpoints({FWeb->Url(QStringLiteral("/graph")), FWeb->Url(QStringLiteral("/login"))});
        Create();

        // The accounts as the window makes them from the stored ones.
        TImapAccountConfig account;
        account.DisplayName = imap.value(QStringLiteral("displayName")).toString();
        account.EmailAddress = imap.value(QStringLiteral("emailAddress")).toString();
        account.Login = imap.value(QStringLiteral("login")).toString();
        account.Password = imap.value(QStringLiteral("password")).toString();
        account.ImapHost = imap.value(QStringLiteral("imapHost")).toString();
        account.ImapPort = imap.value(QStringLiteral("imapPort")).toInt();
        account.ImapUseTls = imap.value(QStringLiteral("imapUseTls")).toBool();
        account.AuthType = QStringLiteral("password");
        auto imapEntry = Entry(QStringLiteral("IMAP"), account.DisplayName, account.EmailAddress);
        imapEntry->ImapAccount = account;
        imapEntry->ImapClient = Window->Services().CreateImapClient(account);
        Imap = imapEntry.get();

        FJmapUrl = jmap.value(QStringLiteral("jmapUrl")).toString();
        FJmapLogin = jmap.value(QStringLiteral("login")).toString();
        FJmapPassword = jmap.value(QStringLiteral("password")).toString();
        auto jmapEntry = Entry(QStringLiteral("JMAP"), jmap.value(QStringLiteral("displayName")).toString(),
                               jmap.value(QStringLiteral("emailAddress")).toString());
        jmapEntry->IsJmapAccount = true;
        auto adapter = std::make_unique<TJmapImapAdapter>(FJmapUrl, FJmapLogin, FJmapPassword);
        adapter->SetCaFile(TestPki::Instance().CaFile());
        jmapEntry->ImapClient = std::move(adapter);
        Jmap = jmapEntry.get();

        FGraph = std::make_unique<TGraphClient>(FTenant->TenantId, FTenant->ClientId, FTenant->ClientSecret);
        auto graphEntry = Entry(FTenant->Name, QStringLiteral("Direction générale"), FTenant->Mailbox);
        graphEntry->Client = FGraph.get();
        Graph = graphEntry.get();

        for (auto *e : {&imapEntry, &jmapEntry, &graphEntry})
            State().FMailboxes.push_back(std::move(*e));
        Window->FillSearchMailboxes();
    }
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        LeaveGraphFixture();
    }

    static std::unique_ptr<TMailboxEntry> Entry(const QString &ATenant, const QString &AName, const QString &AEmail)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = ATenant;
        e->Email = AEmail;
        e->DisplayName = AName;
        e->DisplayLabel = MailboxDisplayLabel(ATenant, AName, AEmail);
        return e;
    }

    // Searches ATerm as the user does, with AEntry's folder AFolder shown:
    // the subjects found, sorted. AFast: subject or sender only (IMAP and
    // JMAP); AHere: in the folder shown, else over the mailbox (Graph).
    QStringList Search(TMailboxEntry *AEntry, const QString &AFolder, const QString &ATerm, bool AFast, bool AHere)
    {
        SelectAccountNode(*Window, AEntry);
        Window->SelectSearchMailbox(AEntry);
        State().FIsSearchMode = false;
        State().FCurrentFolderId = AFolder;
        State().FCurrentFolderLabel = AFolder;
        Window->chkImapFastSearch->setChecked(AFast);
        Window->chkSearchCurrentFolder->setChecked(AHere);
        const int errors = LogCount(QStringLiteral("Erreur recherche"));
        Window->edtSearch->setText(ATerm);
        Window->btnSearchClick();
        while (!Fakes.HeldJobs.empty())
            RunHeldJobAnswering(Fakes);
        EXPECT_EQ(LogCount(QStringLiteral("Erreur recherche")), errors) << LogLines().join('\n').toStdString();
        EXPECT_TRUE(State().FIsSearchMode);
        QStringList subjects = PageSubjects(State().FCurrentPageRows);
        subjects.sort();
        return subjects;
    }

    // Imports a message into the JMAP account's inbox, as mail arriving.
    void ImportToJmapInbox(const QByteArray &AMime)
    {
        TJmapClient c(FJmapUrl, FJmapLogin, FJmapPassword);
        c.SetCaFile(TestPki::Instance().CaFile());
        c.SetResponseTimeoutMs(60000);
        c.Connect();
        QString inbox;
        for (const TJmapMailbox &m : c.GetMailboxes())
            if (m.Role == u"inbox")
                inbox = m.Id;
        ASSERT_FALSE(c.ImportEmail(c.UploadBlob(AMime), inbox, {}, QString()).isEmpty());
    }

    static TestPki::ScopedTrust *FTrust;
    static QTemporaryDir *FDir;
    static testenv::TestChild *FPeers;
    static QJsonObject FAccounts;
    static HttpsFixture *FWeb;
    static TDemoTenant *FTenant;
    QString FJmapUrl, FJmapLogin, FJmapPassword;
    std::unique_ptr<TGraphClient> FGraph;
    TMailboxEntry *Imap = nullptr, *Jmap = nullptr, *Graph = nullptr;
};

TestPki::ScopedTrust *SearchDemoTest::FTrust = nullptr;
QTemporaryDir *SearchDemoTest::FDir = nullptr;
testenv::TestChild *SearchDemoTest::FPeers = nullptr;
QJsonObject SearchDemoTest::FAccounts;
HttpsFixture *SearchDemoTest::FWeb = nullptr;
TDemoTenant *SearchDemoTest::FTenant = nullptr;

TEST_F(SearchDemoTest, AWordOfOneKnownMessageFindsItAndAWordOfNoneFindsNothing)
{
    enum EKind { kImap, kJmap, kGraph };
    struct TCase
    {
        EKind Kind;
        const char *Folder;
        const char *Term;
        bool Fast;  // IMAP, JMAP: subject or sender only
        bool Here;  // Graph: the folder shown, else the whole mailbox
        QStringList Expected;
    };
    const QStringList photos{QStringLiteral("Photos du séminaire")};
    const QStringList review{QStringLiteral("Relecture du document")};
    const QStringList upkeep{QStringLiteral("Maintenance planifiée samedi")};
    const TCase cases[] = {
        // The demo account's inbox: its sample mail and a few hundred more.
        {kImap, "INBOX", "photos", true, true, photos},
        {kImap, "INBOX", "photos", false, true, photos},
        {kImap, "INBOX", "zanzibar", true, true, {}},
        {kImap, "INBOX", "zanzibar", false, true, {}},
        // The JMAP account's inbox: a word of a subject, a sender's name, a
        // word of a body only.
        {kJmap, "INBOX", "Relecture", true, true, review},
        {kJmap, "INBOX", "Relecture", false, true, review},
        {kJmap, "INBOX", "Dubois", true, true, {QStringLiteral("Présentation client")}},
        {kJmap, "INBOX", "lignes", false, true, {QStringLiteral("Re: Commande de fournitures")}},
        {kJmap, "INBOX", "zanzibar", true, true, {}},
        {kJmap, "INBOX", "zanzibar", false, true, {}},
        // The tenant's mailbox: subject and body, sender only, body only.
        {kGraph, "inbox", "Maintenance", false, true, upkeep},
        {kGraph, "inbox", "Maintenance", false, false, upkeep},
        {kGraph, "inbox", "Lefèvre", false, false, {QStringLiteral("Budget : premiers chiffres")}},
        {kGraph, "inbox", "indisponible", false, false, upkeep},
        {kGraph, "inbox", "zanzibar", false, true, {}},
        {kGraph, "inbox", "zanzibar", false, false, {}},
    };
    for (const TCase &c : cases) {
        TMailboxEntry *entry = c.Kind == kImap ? Imap : c.Kind == kJmap ? Jmap : Graph;
        SCOPED_TRACE(entry->DisplayLabel.toStdString() + " / " + c.Term + (c.Fast ? " / sujet ou expéditeur" : "") +
                     (c.Here ? " / dossier" : " / tout le compte"));
        EXPECT_EQ(Search(entry, QLatin1String(c.Folder), QString::fromUtf8(c.Term), c.Fast, c.Here), c.Expected);
    }
}

TEST_F(SearchDemoTest, MailReachingTheJmapAccountLaterIsFoundOnceIndexed)
{
    ImportToJmapInbox("From: Agence Rivoli <contact@rivoli.example>\r\nTo: equipe@tolvane.test\r\n"
                      "Subject: Tarifs des ornithorynques\r\nDate: Mon, 1 Jun 2026 09:00:00 +0000\r\n"
                      "Message-ID: <demo-search-late@tolvane.test>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\nLe catalogue des hippocampes suit.\r\n");
    const QStringList expected{QStringLiteral("Tarifs des ornithorynques")};
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "sujet ou expéditeur" : "texte");
        const QString term = fast ? QStringLiteral("ornithorynques") : QStringLiteral("hippocampes");
        QStringList found;
        EXPECT_TRUE(testenv::WaitUntil(
            [&] {
                found = Search(Jmap, QStringLiteral("INBOX"), term, fast, true);
                return found == expected;
            },
            60000, 500))
            << found.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
