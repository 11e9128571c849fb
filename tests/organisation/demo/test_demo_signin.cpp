// The demonstration as scripts/run.sh --demo sets it up (mail peers, Cyrus
// JMAP, the demo organisation with its Microsoft 365 tenant, app.ini naming
// them), and the built program signed in through its "Identification"
// dialog, driven like a user with xdotool: the IMAP and JMAP accounts and
// the tenant are stored with the organisation's signatures and quick parts,
// and the program asks to restart.

#include "TestEnv.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uProfiles.h"
#include "uQuickParts.h"
#include "uSignatures.h"
#include "uTenantVault.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>


namespace {

const QString kProfile = QStringLiteral("Démo");
const QString kCaption = QStringLiteral("Tolvane - Démo");

class DemoSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(FXdotool.isEmpty()) << "xdotool is missing: run scripts/install-deps.sh";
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
    QString Xdo(const QStringList &AArgs)
    {
        QByteArray out;
        FDisplay->Run(FXdotool, AArgs, {}, &out, 20000);
        return QString::fromUtf8(out).trimmed();
    }
    QString WindowId(const QString &ATitle)
    {
        return Xdo({QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + ATitle + QLatin1Char('$')})
            .section(QLatin1Char('\n'), 0, 0);
    }

    QString FXdotool;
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
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            const QString text = Log("peers.log");
            for (const QString &line : text.split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("SSL_CERT_FILE=")))
                    ca = line.mid(14);
            return text.contains(QStringLiteral("READY\n")) || !FPeers.Running();
        },
        180000));
    ASSERT_FALSE(ca.isEmpty()) << Log("peers.log").toStdString();
    FOrg.Start(QStringLiteral(TOLV_DEMO_ORG),
               {QStringLiteral("--app-ini"), data + QStringLiteral("/Tolvmel/app.ini"), QStringLiteral("--accounts"),
                Path("accounts.json"), QStringLiteral("--info"), Path("org.json")},
               Path("org.log"));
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
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            click(40, 8);
            QThread::msleep(700);
            click(60, 29);
            dialog = WindowId(QStringLiteral("Identification"));
            for (int i = 0; dialog.isEmpty() && i < 20; ++i) {
                QThread::msleep(100);
                dialog = WindowId(QStringLiteral("Identification"));
            }
            return !dialog.isEmpty();
        },
        30000))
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
    CloseDatabase();
    ResetTenantsTable();
    ResetAccountTables();
}

} // namespace
