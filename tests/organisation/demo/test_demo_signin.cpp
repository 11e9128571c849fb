// The demonstration as scripts/run.sh --demo sets it up (mail peers, Cyrus
// JMAP, the demo organisation with its Microsoft 365 tenant, app.ini naming
// them), and the built program signed in through its "Identification"
// dialog, driven like a user with xdotool: the IMAP and JMAP accounts and
// the tenant are stored with the organisation's signatures and quick parts,
// and the program asks to restart. Then the accounts so stored write, with
// the program's own clients, to the demo's servers: the tenant's mailbox
// replies with two files (one sent in pieces) and the JMAP account writes,
// and both messages reach the demo account's inbox; the tenant's inbox rule
// and automatic replies are still there once the organisation has started
// again on its kept state.

#include "GraphClient.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uJmapImapAdapter.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"
#include "uProfiles.h"
#include "uQuickParts.h"
#include "uSignatures.h"
#include "uTenantVault.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>


namespace {

const QString kProfile = QStringLiteral("Démo");
const QString kCaption = QStringLiteral("Tolvane - Démo");

// The MIME text of the newest message with that subject among the last ones
// of the account's inbox; empty when none came within the time.
QByteArray AwaitInboxMessage(const TImapAccountConfig &AAccount, const QString &ASubject, int ATimeoutMs)
{
    QByteArray found;
    testenv::WaitUntil(
        [&] {
            TImapClient imap(AAccount.ImapHost, quint16(AAccount.ImapPort), AAccount.ImapUseTls,
                             AAccount.ImapUseStartTls, AAccount.Login, AAccount.Password);
            imap.Connect();
            const int exists = imap.SelectFolder(QStringLiteral("INBOX")).ExistsCount;
            for (const TImapMessageHeader &h : imap.FetchMessageList(std::max(1, exists - 9), exists, false))
                if (h.Subject == ASubject)
                    found = imap.FetchMessageMimeBytes(h.Uid, QString(), 0);
            imap.Logout();
            return !found.isEmpty();
        },
        ATimeoutMs, 500);
    return found;
}

QString Str(const TJson &AObject, const char *AName)
{
    return AObject.is_object() && AObject.contains(AName) && AObject[AName].is_string()
               ? QString::fromStdString(AObject[AName].get<std::string>())
               : QString();
}

class DemoSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = testenv::MakeTempDir();
        FDisplay = std::make_unique<TestXDisplay>();
    }
    void TearDown() override
    {
        FProgram.Stop();
        FOrg.Stop();
        FPeers.Stop();
        CloseDatabase();
        SetCurrentProfileName(QString());
    }

    QString Path(const char *AName) const { return FDir->filePath(QLatin1String(AName)); }
    QString Log(const char *AName) const { return testenv::FileTail(Path(AName)); }

    // xdotool on the test's display; its standard output.
    QString Xdo(const QStringList &AArgs) { return FDisplay->Xdotool(AArgs); }
    QString WindowId(const QString &ATitle) { return FDisplay->WindowIdText(ATitle); }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TestXDisplay> FDisplay;
    testenv::TestChild FPeers, FOrg, FProgram;
};

TEST_F(DemoSignInTest, SigningInThroughTheDialogStoresTheDemoAccountsAndAsksARestart)
{
    // The peers, as run.sh starts them.
    const QString data = Path("data");
    FPeers.Start(QStringLiteral(TOLV_DEMO_PEERS), {data, QStringLiteral("--accounts"), Path("accounts.json")},
                 Path("peers.log"));
    QString ca;
    ASSERT_TRUE(testenv::WaitForPeersReady(FPeers, Path("peers.log"), 180000, ca));
    ASSERT_FALSE(ca.isEmpty()) << Log("peers.log").toStdString();
    // The organisation as run.sh starts it for a kept demonstration.
    const QStringList orgArgs{QStringLiteral("--app-ini"), data + QStringLiteral("/Tolvmel/app.ini"),
                              QStringLiteral("--accounts"), Path("accounts.json"), QStringLiteral("--info"),
                              Path("org.json"), QStringLiteral("--state"), Path("organisation")};
    FOrg.Start(QStringLiteral(TOLV_DEMO_ORG), orgArgs, Path("org.log"));
    ASSERT_TRUE(testenv::WaitUntil([&] { return QFile::exists(Path("org.json")); }, 30000)) << Log("org.log").toStdString();

    FProgram.Start(QStringLiteral(TOLV_PROGRAM), {}, Path("program.log"),
                   {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                    QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_CONFIG_HOME=") + Path("config"),
                    QStringLiteral("XDG_CACHE_HOME=") + Path("cache"), QStringLiteral("SSL_CERT_FILE=") + ca,
                    QStringLiteral("CURL_CA_BUNDLE=") + ca});
    ASSERT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(kCaption); }, 90000))
        << Log("program.log").toStdString();

    // Application > Identification, as a user opens it: the menu's first
    // item, by the mouse (keys sent while no menu is open would reach the
    // message list).
    // The window is looked up for every click: the toolkit rebuilds its
    // native window when the web view arrives after the first paint.
    ASSERT_FALSE(WindowId(kCaption).isEmpty());
    const auto click = [&](int AX, int AY) {
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), WindowId(kCaption), QString::number(AX),
             QString::number(AY), QStringLiteral("click"), QStringLiteral("1")});
    };
    QString dialog;
    const auto findDialog = [&] {
        dialog = WindowId(QStringLiteral("Identification"));
        return !dialog.isEmpty();
    };
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            if (findDialog())
                return true; // the last try's click came through late
            const int popups = FDisplay->PopupCount();
            click(40, 8);
            if (!testenv::WaitUntil([&] { return FDisplay->PopupCount() > popups; }, 10000, 50))
                return false; // the click came while the window was being remade
            click(60, 29);
            return testenv::WaitUntil(findDialog, 15000, 100);
        },
        90000, 0))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString();

    // The focus is on the organisation code; type the printed demo login once
    // the dialog has the keyboard (on a loaded machine it can lag behind its
    // window appearing, and keys sent before would be lost).
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
            return Xdo({QStringLiteral("getwindowfocus")}) == dialog;
        },
        20000));
    QThread::msleep(300);
    Xdo({QStringLiteral("type"), QStringLiteral("--window"), dialog, QStringLiteral("DEMO")});
    for (const QString &text : {QStringLiteral("demo"), QStringLiteral("demo")}) {
        Xdo({QStringLiteral("key"), QStringLiteral("--window"), dialog, QStringLiteral("Tab")});
        Xdo({QStringLiteral("type"), QStringLiteral("--window"), dialog, text});
    }
    Xdo({QStringLiteral("key"), QStringLiteral("--window"), dialog, QStringLiteral("Return")});

    // The restart's message: the sign-in wrote everything before it.
    ASSERT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(QStringLiteral("Information")); }, 120000))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString() << "\n" << Log("program.log").toStdString()
        << "\n" << Log("org.log").toStdString();
    FProgram.Stop();

    testenv::ScopedEnv home("XDG_DATA_HOME", QFile::encodeName(data));
    CloseDatabase();
    SetCurrentProfileName(kProfile);
    ResetTenantsTable();
    ResetAccountTables();
    EXPECT_FALSE(ReadSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QString()).isEmpty());
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("Login"), QString()), QStringLiteral("demo"));
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("OrgCode"), QString()), QStringLiteral("DEMO"));
    const QList<TImapAccountConfig> imap = LoadImapAccountConfigs();
    ASSERT_EQ(imap.size(), 2);
    EXPECT_EQ(imap[0].EmailAddress, QStringLiteral("demo@tolvane.test"));
    const QList<TJmapAccountConfig> jmap = LoadJmapAccountConfigs();
    ASSERT_EQ(jmap.size(), 1);
    EXPECT_EQ(jmap[0].EmailAddress, QStringLiteral("equipe@tolvane.test"));
    EXPECT_TRUE(jmap[0].JmapUrl.startsWith(QStringLiteral("https://127.0.0.1:")));
    const QList<TTenantConfig> tenants = LoadTenantRows();
    ASSERT_EQ(tenants.size(), 1);
    EXPECT_EQ(tenants[0].Name, QStringLiteral("Tolvane Démo"));
    EXPECT_FALSE(tenants[0].Incomplete);
    EXPECT_TRUE(GetAllowedMailboxes().contains(QStringLiteral("direction@tolvane.test")));
    // The organisation's signatures and quick parts reached the program's stores.
    const TSignatureSet signatures = LoadSignatureSet(QStringLiteral("demo@tolvane.test"));
    ASSERT_EQ(signatures.Items.size(), 2);
    EXPECT_EQ(signatures.DefaultNewName, QStringLiteral("Complète"));
    EXPECT_EQ(signatures.DefaultReplyFwdName, QStringLiteral("Courte"));
    const QList<TQuickPart> parts = LoadQuickParts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].Name, QStringLiteral("Rendez-vous"));

    // The stored accounts write to the demo's servers.
    const TestPki::ScopedTrust trust;
    const QSettings ini(data + QStringLiteral("/Tolvmel/app.ini"), QSettings::IniFormat);
    SetGraphEndpoints({ini.value(QStringLiteral("Microsoft/GraphRoot")).toString(),
                       ini.value(QStringLiteral("Microsoft/LoginRoot")).toString()});
    const QString box = QStringLiteral("direction@tolvane.test");
    auto graph = std::make_unique<TGraphClient>(tenants[0].TenantId, tenants[0].ClientId, tenants[0].ClientSecret);
    const TGraphJsonPtr inbox = graph->GetMessages(box, QStringLiteral("inbox"), 50, QString(), QString(), QString());
    QString original;
    for (const TJson &m : (*inbox)["value"])
        if (Str(m, "subject") == QStringLiteral("Comité de direction : ordre du jour"))
            original = Str(m, "id");
    ASSERT_FALSE(original.isEmpty()) << inbox->dump();
    const TGraphJsonPtr reply = graph->CreateReplyDraft(box, original, false);
    const QString draft = Str(*reply, "id");
    ASSERT_FALSE(draft.isEmpty()) << reply->dump();
    EXPECT_EQ(Str(*reply, "subject"), QStringLiteral("RE: Comité de direction : ordre du jour"));
    EXPECT_EQ(Str((*reply)["toRecipients"][0]["emailAddress"], "address"), QStringLiteral("claire.dubois@tolvane.test"));
    EXPECT_TRUE(Str((*reply)["body"], "content").contains(QStringLiteral("Voici l'ordre du jour"))) << reply->dump();
    // One file in one request, one larger than a piece of an upload session.
    const QByteArray notes = "Budget : +3 %\nRecrutements : 2 postes\n";
    QByteArray plan(TGraphClient::kUploadChunkSize + 1234, 'x');
    for (qsizetype i = 0; i < plan.size(); i += 997)
        plan[i] = char('a' + i % 26);
    graph->AddFileAttachment(box, draft, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), notes);
    graph->AddLargeFileAttachment(box, draft, QStringLiteral("plan-lyon.bin"), QStringLiteral("application/octet-stream"),
                                  plan);
    graph->UpdateDraftMessage(box, draft, QStringLiteral("RE: Comité de direction : ordre du jour"),
                              QStringLiteral("<p>Voici mes notes et le plan du site.</p>") + Str((*reply)["body"], "content"),
                              {QStringLiteral("claire.dubois@tolvane.test")}, {}, {}, false, false, false);
    graph->SendDraftMessage(box, draft);

    const TJmapAccountConfig &team = jmap[0];
    TJmapImapAdapter adapter(team.JmapUrl, team.Login, team.Password);
    adapter.Connect();
    adapter.SendMime(team.EmailAddress, {QStringLiteral("demo@tolvane.test")},
                     BuildMimeMessage(team.EmailAddress, QStringLiteral("demo@tolvane.test"), QString(),
                                      QStringLiteral("Planning de l'équipe"), QStringLiteral("<p>Le planning.</p>"), {},
                                      {}, false, false));

    const QByteArray replied = AwaitInboxMessage(imap[0], QStringLiteral("RE: Comité de direction : ordre du jour"), 60000);
    ASSERT_FALSE(replied.isEmpty()) << "the tenant's reply did not reach the demo inbox\n" << Log("org.log").toStdString()
                                    << Log("peers.log").toStdString();
    QString html;
    QMap<QString, QByteArray> files;
    for (const TMimePartInfo &p : ParseMimeForDisplay(replied, html))
        files.insert(p.FileName, p.Data);
    EXPECT_TRUE(html.contains(QStringLiteral("Voici mes notes"))) << html.toStdString();
    EXPECT_EQ(files.value(QStringLiteral("notes.txt")), notes);
    EXPECT_TRUE(files.value(QStringLiteral("plan-lyon.bin")) == plan) << files.keys().join(',').toStdString();
    EXPECT_FALSE(AwaitInboxMessage(imap[0], QStringLiteral("Planning de l'équipe"), 60000).isEmpty())
        << "the JMAP account's message did not reach the demo inbox\n" << Log("peers.log").toStdString();

    // An inbox rule and automatic replies, read back once the organisation
    // has started again on its kept state (same port, same mailboxes).
    const TJson rule{{"displayName", "Budget"},
                     {"sequence", 1},
                     {"isEnabled", true},
                     {"conditions", {{"subjectContains", {"Budget"}}}},
                     {"actions", {{"markAsRead", true}}}};
    ASSERT_FALSE(Str(*graph->CreateInboxRule(box, rule), "id").isEmpty());
    graph->SetAutomaticReplies(box, TJson{{"status", "alwaysEnabled"}, {"internalReplyMessage", "<p>Absent.</p>"}});
    // The answered message shows it was answered; the reply sits in the sent items.
    const TGraphJsonPtr answered = graph->GetMessage(box, original, QString(), QString());
    EXPECT_EQ(Str((*answered)["singleValueExtendedProperties"][0], "value"), QStringLiteral("102")) << answered->dump();
    // The sent reply sits in the sent items.
    const TGraphJsonPtr sent = graph->GetMessages(box, QStringLiteral("sentitems"), 50, QString(), QString(), QString());
    EXPECT_NE(sent->dump().find("\"id\":\"" + draft.toStdString() + "\""), std::string::npos) << sent->dump();
    graph.reset();
    FOrg.Stop();
    QFile::remove(Path("org.json"));
    FOrg.Start(QStringLiteral(TOLV_DEMO_ORG), orgArgs, Path("org.log"));
    ASSERT_TRUE(testenv::WaitUntil([&] { return QFile::exists(Path("org.json")); }, 30000)) << Log("org.log").toStdString();
    EXPECT_EQ(QSettings(data + QStringLiteral("/Tolvmel/app.ini"), QSettings::IniFormat)
                  .value(QStringLiteral("Microsoft/GraphRoot"))
                  .toString(),
              ini.value(QStringLiteral("Microsoft/GraphRoot")).toString());
    graph = std::make_unique<TGraphClient>(tenants[0].TenantId, tenants[0].ClientId, tenants[0].ClientSecret);
    const TGraphJsonPtr rules = graph->GetInboxRules(box);
    ASSERT_EQ((*rules)["value"].size(), 1u) << rules->dump();
    EXPECT_EQ(Str((*rules)["value"][0], "displayName"), QStringLiteral("Budget"));
    const TGraphJsonPtr replies = graph->GetAutomaticReplies(box);
    EXPECT_EQ(Str((*replies)["automaticRepliesSetting"], "status"), QStringLiteral("alwaysEnabled")) << replies->dump();
    const TGraphJsonPtr sentAgain = graph->GetMessages(box, QStringLiteral("sentitems"), 50, QString(), QString(), QString());
    EXPECT_EQ(sentAgain->dump(), sent->dump());

    CloseDatabase();
    ResetTenantsTable();
    ResetAccountTables();
}

} // namespace
