// The built program on a fresh profile under a private X server: it opens
// "Tolvane - <profil>" and ends with exit code 0 when its window is closed;
// a locked-out profile ends without showing its window.
#include "TestEnv.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uProfiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unistd.h>

namespace {

const QString kProfile = QStringLiteral("Essai");
const QString kCaption = QStringLiteral("Tolvane - Essai");

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    return testenv::WaitUntil(done, timeoutMs);
}

std::optional<int> ExitCode(testenv::TestChild &child)
{
    return TestXDisplay::ExitCode(child);
}

class MainProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDisplay = std::make_unique<TestXDisplay>();
        FRuntime = testenv::MakeTempDir();
        FConfig = testenv::MakeTempDir();
        QFile::setPermissions(FRuntime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetCurrentProfileName(kProfile);
        QDir().mkpath(CurrentProfileDir());
    }
    // The profile past its first run: no wizard before the main window.
    static void MarkFirstRunDone()
    {
        WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
        CloseDatabase();
    }
    void TearDown() override
    {
        FProgram.Stop();
        CloseDatabase();
        SetCurrentProfileName(QString());
    }

    void StartProgram(const QStringList &AExtraEnv = {})
    {
        FProgram.Start(QStringLiteral(TOLV_PROGRAM), {}, FRuntime->filePath(QStringLiteral("program.log")),
                       QStringList{QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                   QStringLiteral("XDG_DATA_HOME=") + FHome.Path(),
                                   QStringLiteral("XDG_RUNTIME_DIR=") + FRuntime->path(),
                                   QStringLiteral("XDG_CONFIG_HOME=") + FConfig->path()}
                           + AExtraEnv);
    }
    QString ProgramLog() const { return testenv::FileTail(FRuntime->filePath(QStringLiteral("program.log"))); }

    testenv::ScopedDataHome FHome;
    std::unique_ptr<TestXDisplay> FDisplay;
    std::unique_ptr<QTemporaryDir> FRuntime, FConfig;
    testenv::TestChild FProgram;
};

// A new profile is greeted by the first-run wizard before its main window;
// the wizard cannot be closed before "Terminer".
TEST_F(MainProcessTest, FreshProfileStartsWithTheFirstRunWizardThatRefusesToClose)
{
    StartProgram();
    const QString wizard = QStringLiteral("1er lancement");
    ASSERT_TRUE(WaitFor([&] { return FDisplay->WindowTitles().contains(wizard); }, 60000))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString() << "\n" << ProgramLog().toStdString();
    ASSERT_TRUE(FDisplay->RequestClose(wizard));
    EXPECT_FALSE(WaitFor([&] { return !FDisplay->WindowTitles().contains(wizard); }, 3000));
    EXPECT_FALSE(FDisplay->WindowTitles().contains(kCaption));
    EXPECT_FALSE(ExitCode(FProgram).has_value());
}

TEST_F(MainProcessTest, FreshProfileOpensItsWindowAndEndsWithExitCode0WhenClosed)
{
    MarkFirstRunDone();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return FDisplay->WindowTitles().contains(kCaption); }, 60000))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString() << "\n" << ProgramLog().toStdString();
    ASSERT_TRUE(FDisplay->RequestClose(kCaption));
    ASSERT_TRUE(WaitFor([&] { return ExitCode(FProgram).has_value(); }, 30000)) << ProgramLog().toStdString();
    EXPECT_EQ(*ExitCode(FProgram), 0) << ProgramLog().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(CurrentProfileDir()).filePath(QStringLiteral("content.dat"))));
    EXPECT_GT(ReadSetting(QStringLiteral("App"), QStringLiteral("WindowWidth"), QStringLiteral("0")).toInt(), 0)
        << "the window placement was saved at the close";
}

// A folder tree copy cut by the end of the process leaves its record in the
// profile: the next start reports it (in its log) and clears it.
TEST_F(MainProcessTest, ARecordOfACutFolderMoveIsTakenAtTheNextStart)
{
    const QString record = QStringLiteral(R"({"action":"move","folder":"Projets","source":"alice@example.org",)"
                                          R"("destFolder":"Archives","dest":"bob@example.org","started":"2026-12-01T09:30:00Z"})");
    WriteSetting(QStringLiteral("App"), QStringLiteral("FolderTransferInProgress"), record);
    MarkFirstRunDone();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return FDisplay->WindowTitles().contains(kCaption); }, 60000)) << ProgramLog().toStdString();
    ASSERT_TRUE(FDisplay->RequestClose(kCaption));
    ASSERT_TRUE(WaitFor([&] { return ExitCode(FProgram).has_value(); }, 30000)) << ProgramLog().toStdString();
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("FolderTransferInProgress"), QStringLiteral("?")),
              QString());
}

// Started as root from a desktop entry, without what turns the browser's
// sandbox off: the program says why it cannot start and how, before any
// profile work, and ends with a failure status (it went through the profile
// choice and the first-run wizard, then ended without a word). As another
// user nothing is refused.
TEST_F(MainProcessTest, AsRootWithTheBrowsersSandboxOnItSaysWhyAndEnds)
{
    const QString wizard = QStringLiteral("1er lancement");
    StartProgram({QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")});
    if (geteuid() != 0) {
        ASSERT_TRUE(WaitFor([&] { return FDisplay->WindowTitles().contains(wizard); }, 60000)) << ProgramLog().toStdString();
        return;
    }
    const QString title = QStringLiteral("Tolvane");
    ASSERT_TRUE(WaitFor([&] { return FDisplay->WindowTitles().contains(title); }, 60000))
        << FDisplay->WindowTitles().join(QLatin1Char('|')).toStdString() << "\n" << ProgramLog().toStdString();
    EXPECT_EQ(FDisplay->WindowTitles(), QStringList{title});
    ASSERT_TRUE(FDisplay->RequestClose(title));
    ASSERT_TRUE(WaitFor([&] { return ExitCode(FProgram).has_value(); }, 30000)) << ProgramLog().toStdString();
    EXPECT_NE(*ExitCode(FProgram), 0);
    const QString log = ProgramLog();
    EXPECT_TRUE(log.contains(QStringLiteral("root")) && log.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1"))
                && log.contains(QStringLiteral("utilisateur")))
        << log.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(CurrentProfileDir()).filePath(QStringLiteral("content.dat"))))
        << "no profile work before the refusal";
}

TEST_F(MainProcessTest, LockedOutProfileEndsWithoutShowingItsWindow)
{
    WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QStringLiteral("dev-1"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("SecurityCheckFailCount"), QStringLiteral("10"));
    CloseDatabase();
    StartProgram();
    QStringList seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            seen = FDisplay->WindowTitles();
            return !seen.isEmpty();
        },
        60000))
        << ProgramLog().toStdString();
    EXPECT_FALSE(seen.contains(kCaption)) << "only the error message is shown";
    ASSERT_TRUE(FDisplay->RequestClose(seen.first()));
    ASSERT_TRUE(WaitFor(
        [&] {
            EXPECT_FALSE(FDisplay->WindowTitles().contains(kCaption));
            return ExitCode(FProgram).has_value();
        },
        30000))
        << ProgramLog().toStdString();
    EXPECT_EQ(*ExitCode(FProgram), 0) << ProgramLog().toStdString();
}

} // namespace
