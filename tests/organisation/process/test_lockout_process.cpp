// The built program on a locked-out profile, under a private X server: one
// rights check runs before the window; when the organisation answers, the
// lock-out lifts and the window opens; when it does not, only the error
// message shows and the program ends.

#include "OrgFixture.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uDataRoot.h"
#include "uProfiles.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>


namespace {

// The profile every test runs in; TearDown clears the name again so no later test inherits it.
const QString kProfile = QStringLiteral("Essai");
// The main window's title for that profile; its presence among the private X server's window
// titles is how both tests tell that the window opened.
const QString kCaption = QStringLiteral("Tolvane - Essai");

class LockoutProcessTest : public ::testing::Test
{
protected:
    // Each test gets its own display, runtime folder and config folder, so runs do not see each
    // other's windows, logs or settings.
    void SetUp() override
    {
        FDisplay = std::make_unique<TestXDisplay>();
        FRuntime = testenv::MakeTempDir();
        FConfig = testenv::MakeTempDir();
        // The runtime folder is limited to its owner, as the XDG base directory rules ask of a
        // runtime directory.
        QFile::setPermissions(FRuntime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fixture's public key goes into app.ini in the data root, where the program started
        // later reads it.
        QSettings ini(QDir(EnsureDataRootDir()).filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Organisation/PublicKey"), FOrg.PublicKeyText());
        ini.sync();
        OrgFixture::TUser user;
        user.Login = QStringLiteral("jean");
        user.Password = QStringLiteral("pw");
        user.DeviceToken = QStringLiteral("dev-1");
        // Login and device token match the values LockedProfile stores, so the check request names
        // a user the fixture knows.
        FOrg.AddUser(user);
        // Making the profile current and creating its folder lets WriteSetting and ReadSetting
        // reach that profile's database.
        SetCurrentProfileName(kProfile);
        QDir().mkpath(CurrentProfileDir());
    }
    void TearDown() override
    {
        // The child is stopped before the database is closed and the profile name cleared, so
        // cleanup never races a running program.
        FProgram.Stop();
        CloseDatabase();
        SetCurrentProfileName(QString());
    }

    // A signed-in profile with ten failed checks behind it.
    void LockedProfile(const QString &AServerUrl)
    {
        const QString app = QStringLiteral("App");
        WriteSetting(app, QStringLiteral("DeviceToken"), QStringLiteral("dev-1"));
        WriteSetting(app, QStringLiteral("Login"), QStringLiteral("jean"));
        WriteSetting(app, QStringLiteral("OrgServerUrl"), AServerUrl);
        // A count of 10 puts the profile behind the lock-out; a successful check brings it back to
        // 0 and a failed one raises it to 11.
        WriteSetting(app, QStringLiteral("SecurityCheckFailCount"), QStringLiteral("10"));
        // Past its first run: no first-run wizard before the main window.
        WriteSetting(app, QStringLiteral("WizardDone"), QStringLiteral("1"));
        // The test's own handle is closed so the child process opens the same database without it
        // being held.
        CloseDatabase();
    }
    void StartProgram()
    {
        const QString ca = TestPki::Instance().CaFile();
        // The program's output is kept in the runtime folder for failure messages; both CA
        // variables point at the test CA so HTTPS to the fixture is accepted.
        FProgram.Start(QStringLiteral(TOLV_PROGRAM), {}, FRuntime->filePath(QStringLiteral("program.log")),
                       {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                        QStringLiteral("XDG_DATA_HOME=") + FHome.Path(),
                        QStringLiteral("XDG_RUNTIME_DIR=") + FRuntime->path(),
                        QStringLiteral("XDG_CONFIG_HOME=") + FConfig->path(), QStringLiteral("SSL_CERT_FILE=") + ca,
                        QStringLiteral("CURL_CA_BUNDLE=") + ca});
    }
    // Only the tail of the log is returned, enough to explain a failed wait.
    QString ProgramLog() const { return testenv::FileTail(FRuntime->filePath(QStringLiteral("program.log"))); }
    QString FailCount()
    {
        // The database is closed after each read, so the value comes from disk and no handle stays
        // open.
        const QString count = ReadSetting(QStringLiteral("App"), QStringLiteral("SecurityCheckFailCount"), QString());
        CloseDatabase();
        return count;
    }

    testenv::ScopedDataHome FHome;
    OrgFixture FOrg;
    std::unique_ptr<TestXDisplay> FDisplay;
    std::unique_ptr<QTemporaryDir> FRuntime, FConfig;
    testenv::TestChild FProgram;
};

TEST_F(LockoutProcessTest, ALockedProfileWhoseCheckSucceedsStarts)
{
    LockedProfile(FOrg.ServerUrl());
    StartProgram();
    // Up to 60 seconds for the main window; on timeout every window title, joined by '|', and the
    // log tail are printed.
    ASSERT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(kCaption); }, 60000))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString() << "\n" << ProgramLog().toStdString();
    // At least one check request reached the fixture, so the window did not open without asking
    // the organisation.
    EXPECT_GE(FOrg.Log(QLatin1String(OrgFixture::KCheck)).size(), 1);
    // Closing the window is the normal way out, so the exit code must be 0.
    ASSERT_TRUE(FDisplay->RequestClose(kCaption));
    ASSERT_TRUE(testenv::WaitUntil([&] { return TestXDisplay::ExitCode(FProgram).has_value(); }, 30000)) << ProgramLog().toStdString();
    EXPECT_EQ(*TestXDisplay::ExitCode(FProgram), 0) << ProgramLog().toStdString();
    // A successful check resets the stored count to "0".
    EXPECT_EQ(FailCount(), QStringLiteral("0"));
}

TEST_F(LockoutProcessTest, ALockedProfileWhoseCheckFailsShowsTheMessageAndEnds)
{
    // Port 1 on the loopback address, where nothing is expected to answer, so the check cannot
    // succeed.
    LockedProfile(QStringLiteral("https://127.0.0.1:1/identification.php"));
    StartProgram();
    QStringList seen;
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            // Whatever window appears first is recorded; in this case it should be the message box
            // and not the main window.
            seen = FDisplay->WindowTitles();
            return !seen.isEmpty();
        },
        60000))
        << ProgramLog().toStdString();
    EXPECT_FALSE(seen.contains(kCaption)) << "only the error message is shown";
    // Closing the message is enough to end the program; the main window must not open afterwards.
    ASSERT_TRUE(FDisplay->RequestClose(seen.first()));
    ASSERT_TRUE(testenv::WaitUntil([&] { return TestXDisplay::ExitCode(FProgram).has_value(); }, 30000)) << ProgramLog().toStdString();
    EXPECT_EQ(*TestXDisplay::ExitCode(FProgram), 0) << ProgramLog().toStdString();
    EXPECT_FALSE(FDisplay->WindowTitles().contains(kCaption));
    // The failed check adds one to the stored count: 10 becomes 11.
    EXPECT_EQ(FailCount(), QStringLiteral("11"));
}

} // namespace
