// scripts/run.sh --demo with TOLV_DEMO_HOME, started twice as a user does
// (the script itself, in a tree of its own whose install and build steps do
// nothing and whose build folder is this build): the second start finds the
// first one's profile as it was left, the mail servers' data on the same
// ports (a draft stored over IMAP, the inbox not seeded again) and the
// tenant's mailboxes (an inbox rule saved over Graph).

#include "GraphClient.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uProfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Start waits for this window title and Close asks this window to close.
const QString kCaption = QStringLiteral("Tolvane - Démo");
const QString kDraftSubject = QStringLiteral("Brouillon gardé d'une démonstration à l'autre");

class DemoKeptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A QTemporaryDir is private to its owner. The 0755 mode lets other users traverse it.
        FDir = testenv::MakeTempDir();
        // The mail servers run as their own users and must pass through.
        ::chmod(QFile::encodeName(FDir->path()).constData(), 0755);
        FRoot = FDir->filePath(QStringLiteral("tree"));
        FHome = FDir->filePath(QStringLiteral("demo"));
        QDir().mkpath(FRoot + QStringLiteral("/scripts"));
        QDir().mkpath(FRoot + QStringLiteral("/build"));
        // Only run.sh is real. install-deps.sh and build.sh are stubs that exit 0, which keeps the
        // script from installing or building anything.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLV_RUN_SCRIPT), FRoot + QStringLiteral("/scripts/run.sh")));
        for (const char *step : {"install-deps.sh", "build.sh"}) {
            QFile f(FRoot + QStringLiteral("/scripts/") + QLatin1String(step));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexit 0\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // build/current links to this build, matching TOLV_PRESET=current, which Start passes.
        ASSERT_TRUE(QFile::link(QStringLiteral(TOLV_BUILD_DIR), FRoot + QStringLiteral("/build/current")));
        FDisplay = std::make_unique<TestXDisplay>();
    }
    void TearDown() override
    {
        // Waits up to 60 s for the script, then closes any profile database the test opened.
        FScript.Stop(60000);
        CloseDatabase();
        SetCurrentProfileName(QString());
    }

    QString Log() const { return testenv::FileTail(FDir->filePath(QStringLiteral("run.log"))); }

    // One demonstration, up to its main window.
    void Start()
    {
        // TOLV_DEMO_HOME points every run at the same FHome, and that is where the kept state
        // lives. The window wait polls every 200 ms for up to 240 s. A failure returns only from
        // Start, which is why the test checks HasFatalFailure.
        FScript.Start(QStringLiteral("/bin/bash"), {FRoot + QStringLiteral("/scripts/run.sh"), QStringLiteral("--demo")},
                      FDir->filePath(QStringLiteral("run.log")),
                      {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                       QStringLiteral("TOLV_PRESET=current"), QStringLiteral("TOLV_DEMO_HOME=") + FHome});
        ASSERT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(kCaption); }, 240000, 200))
            << Log().toStdString();
    }
    // Closes the main window as a user does; the script then stops the servers.
    void Close()
    {
        // Asked again while the window is there: a request that comes while
        // the toolkit rebuilds the native window is lost.
        EXPECT_TRUE(testenv::WaitUntil(
            [&] {
                FDisplay->RequestClose(kCaption);
                // Each close request waits up to 5 s for the script to exit. The outer loop
                // repeats the request with no pause, for up to 120 s in total.
                return testenv::WaitUntil([&] { return TestXDisplay::ExitCode(FScript).has_value(); }, 5000, 200);
            },
            120000, 0))
            << FDisplay->WindowTitles().join('|').toStdString() << "\n" << Log().toStdString();
        // Collects the script once it has exited.
        FScript.Stop(60000);
    }

    QJsonObject ReadObject(const QString &AFile) const
    {
        QFile f(AFile);
        // A missing or unreadable file gives an empty object instead of an error.
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

    std::unique_ptr<TImapClient> DemoImap() const
    {
        // Uses the first IMAP account written to accounts.json under the demo home. The
        // constructor's true/false select implicit TLS without STARTTLS.
        const QJsonObject a =
            ReadObject(FHome + QStringLiteral("/accounts.json"))[QStringLiteral("imapAccounts")].toArray()[0].toObject();
        auto imap = std::make_unique<TImapClient>(a[QStringLiteral("imapHost")].toString(),
                                                  quint16(a[QStringLiteral("imapPort")].toInt()), true, false,
                                                  a[QStringLiteral("login")].toString(),
                                                  a[QStringLiteral("password")].toString());
        imap->Connect();
        return imap;
    }

    std::unique_ptr<TGraphClient> Tenant() const
    {
        // The Graph and login roots are read from the demo's app.ini on every call, so the client
        // follows whatever address the demo wrote. The demo tenant's credentials are fixed.
        const QSettings ini(FHome + QStringLiteral("/data/Tolvmel/app.ini"), QSettings::IniFormat);
        SetGraphEndpoints({ini.value(QStringLiteral("Microsoft/GraphRoot")).toString(),
                           ini.value(QStringLiteral("Microsoft/LoginRoot")).toString()});
        return std::make_unique<TGraphClient>(QStringLiteral("demo-tenant"), QStringLiteral("demo-client"),
                                              QStringLiteral("demo-secret"));
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FRoot, FHome;
    std::unique_ptr<TestXDisplay> FDisplay;
    testenv::TestChild FScript;
    TestPki::ScopedTrust FTrust;
};

TEST_F(DemoKeptTest, ASecondStartGoesOnWithTheFirstOnesProfileAndServersData)
{
    Start();
    // Saved so the second start can be compared against it.
    const QJsonObject ports = ReadObject(FHome + QStringLiteral("/servers/ports.json"));
    ASSERT_TRUE(ports.contains(QStringLiteral("imaps"))) << Log().toStdString();
    auto imap = DemoImap();
    const int inbox = imap->SelectFolder(QStringLiteral("INBOX")).ExistsCount;
    // The first start seeds more than 100 messages. The count is kept to show that the second
    // start does not seed again.
    EXPECT_GT(inbox, 100);
    // The subject goes in as a base64 UTF-8 encoded word, so the headers fetched later must decode
    // back to kDraftSubject.
    imap->AppendMessage(QStringLiteral("Drafts"),
                        "From: demo@tolvane.test\r\nTo: claire.martin@exemple.fr\r\nSubject: =?UTF-8?B?" +
                            kDraftSubject.toUtf8().toBase64() +
                            "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nA finir.\r\n",
                        true, QString());
    imap->Logout();
    // The session is logged out and destroyed before Close stops the servers.
    imap.reset();
    const QString box = QStringLiteral("direction@tolvane.test");
    // An empty id in the reply means the rule was not created.
    ASSERT_FALSE(Tenant()
                     ->CreateInboxRule(box, TJson{{"displayName", "Factures"},
                                                  {"sequence", 1},
                                                  {"isEnabled", true},
                                                  {"conditions", {{"subjectContains", {"Facture"}}}},
                                                  {"actions", {{"markAsRead", true}}}})
                     ->value("id", "")
                     .empty());
    Close();
    // Start's assertion returns only from Start. This check stops the test there so the second
    // start does not run after a failed first one.
    ASSERT_FALSE(HasFatalFailure());

    // Between the runs, a mark in the profile that only the first one has.
    {
        // XDG_DATA_HOME is pointed at the demo's data so that the profile "Démo" opens the demo's
        // database. The database is closed on both sides so the test does not keep it open across
        // runs.
        const testenv::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(FHome + QStringLiteral("/data")));
        CloseDatabase();
        SetCurrentProfileName(QStringLiteral("Démo"));
        WriteSetting(QStringLiteral("App"), QStringLiteral("KeptDemoCheck"), QStringLiteral("premier"));
        CloseDatabase();
        SetCurrentProfileName(QString());
    }

    Start();
    // The second start must reuse the same ports.
    EXPECT_EQ(ReadObject(FHome + QStringLiteral("/servers/ports.json")), ports);
    imap = DemoImap();
    EXPECT_EQ(imap->SelectFolder(QStringLiteral("INBOX")).ExistsCount, inbox) << "the inbox was seeded again";
    const int drafts = imap->SelectFolder(QStringLiteral("Drafts")).ExistsCount;
    ASSERT_GE(drafts, 1);
    QStringList subjects;
    // Fetches the headers of every draft, from sequence 1 to the current count.
    for (const TImapMessageHeader &h : imap->FetchMessageList(1, drafts, false))
        subjects << h.Subject;
    EXPECT_TRUE(subjects.contains(kDraftSubject)) << subjects.join('|').toStdString();
    imap->Logout();
    const TGraphJsonPtr rules = Tenant()->GetInboxRules(box);
    // Exactly one rule: the second start neither lost nor doubled the tenant's mailbox data.
    ASSERT_EQ((*rules)["value"].size(), 1u) << rules->dump();
    EXPECT_EQ((*rules)["value"][0].value("displayName", ""), "Factures");
    Close();

    const testenv::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(FHome + QStringLiteral("/data")));
    CloseDatabase();
    SetCurrentProfileName(QStringLiteral("Démo"));
    // The mark written between the runs is still there, so the second run did not recreate the
    // profile.
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("KeptDemoCheck"), QString()), QStringLiteral("premier"));
    const QList<TImapAccountConfig> accounts = LoadImapAccountConfigs();
    // The profile still has two IMAP accounts, and the first one points at the demo's recorded
    // imaps port.
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].ImapPort, ports[QStringLiteral("imaps")].toInt());
    CloseDatabase();
    ResetAccountTables();
}

} // namespace
