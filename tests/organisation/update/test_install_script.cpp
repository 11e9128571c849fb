// scripts/install-version.sh, the install step of scripts/install-user.sh,
// in a temporary HOME: cut after each of its steps as a kill cuts it, and
// run while the program's installer holds the installation.

#include "TestProcess.h"
#include "UpdateTestSupport.h"
#include "uInstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace updatetest;

namespace {

const QString kVersion = QStringLiteral("2.0");

// A build's program folder: the probe as "tolvane" and a dictionaries
// folder that marks this build's copy.
std::unique_ptr<QTemporaryDir> BuiltProgram()
{
    auto dir = testenv::MakeTempDir();
    LayOutVersion(dir->path() + QStringLiteral("/v"), kVersion);
    EXPECT_TRUE(QFile::rename(dir->path() + QStringLiteral("/v/bin/tolvane"), dir->path() + QStringLiteral("/tolvane")));
    WriteFile(dir->path() + QStringLiteral("/qtwebengine_dictionaries/new-build"), "x");
    return dir;
}

int RunScript(const QString &AProgramDir, QByteArray *AOutput = nullptr)
{
    return testenv::RunProgram(QStringLiteral("/bin/bash"), {QStringLiteral(TOLV_INSTALL_SCRIPT), AProgramDir, kVersion},
                               AOutput);
}

QStringList VersionFolders(const TUpdateLayout &ALayout)
{
    return QDir(ALayout.VersionsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Cut after any step, "current" names a whole version and the program starts
// from it; the next run, before or after that start, ends with the new copy
// in its folder, "current" naming it, and nothing else left. Also when the
// version installed is the folder "current" names: it was removed before
// the new copy took its place.
TEST(InstallScript, ACutRunLeavesAProgramThatStartsAndTheNextRunClearsWhatItLeft)
{
    struct Scenario
    {
        const char *Name;
        QString Installed;  // "current" names versions/<Installed>
        QStringList Steps;
        QStringList After;  // the folders of versions/ at the end
    };
    const Scenario scenarios[] = {
        {"folder of current", kVersion,
         {"cleared", "staged", "stand-in", "removed", "copied", "switched"}, {kVersion}},
        {"new folder", QStringLiteral("1.5"), {"cleared", "staged", "removed", "placed", "switched"},
         {QStringLiteral("1.5"), kVersion}},
    };
    const auto build = BuiltProgram();
    for (const Scenario &sc : scenarios)
        for (const bool startFirst : {true, false})
            for (const QString &step : sc.Steps) {
                SCOPED_TRACE(std::string(sc.Name) + ", cut after " + step.toStdString()
                             + (startFirst ? ", started, run again" : ", run again, started"));
                ScopedHome home;
                const TUpdateLayout layout = Install(home.Path(), sc.Installed);
                QByteArray out;
                {
                    testenv::ScopedEnv cut("TOLV_INSTALL_CUT", step.toUtf8());
                    ASSERT_EQ(RunScript(build->path(), &out), -1) << "not cut: " << out.toStdString();
                }
                const QString current = QFileInfo(layout.CurrentLink()).canonicalFilePath();
                ASSERT_FALSE(current.isEmpty()) << "current names nothing";
                ASSERT_TRUE(QFileInfo(current + QStringLiteral("/bin/tolvane")).isExecutable());
                const QString version = VersionIn(current);
                EXPECT_TRUE(version == sc.Installed || version == kVersion) << version.toStdString();

                const auto start = [&] {
                    ASSERT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
                    EXPECT_TRUE(ProbeLog(home.Path()).endsWith(QStringLiteral(" plain\n")))
                        << ProbeLog(home.Path()).toStdString();
                };
                if (startFirst)
                    start();
                ASSERT_EQ(RunScript(build->path(), &out), 0) << out.toStdString();
                if (!startFirst)
                    start();

                EXPECT_EQ(VersionFolders(layout), sc.After);
                EXPECT_EQ(QFileInfo(layout.CurrentLink()).canonicalFilePath(),
                          QFileInfo(layout.VersionDir(kVersion)).canonicalFilePath());
                EXPECT_TRUE(QFileInfo::exists(layout.VersionDir(kVersion)
                                              + QStringLiteral("/bin/qtwebengine_dictionaries/new-build")))
                    << "the new copy is in place";
                for (const QString &folder : sc.After)
                    EXPECT_TRUE(QFileInfo(layout.ProgramOf(folder)).isExecutable()) << folder.toStdString();
                EXPECT_FALSE(QFileInfo(layout.CurrentLink() + QStringLiteral(".new")).isSymLink());
            }
}

// While the program's installer holds the installation, the script waits
// and changes nothing; it goes on once the lock is let go.
TEST(InstallScript, WaitsWhileTheProgramsInstallerHoldsTheInstallation)
{
    ScopedHome home;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.5"));
    const auto build = BuiltProgram();
    TInstanceLock lock(TLockKind::Flock);
    ASSERT_TRUE(lock.Acquire(layout.Root + QStringLiteral("/.update.lock")));
    const QString log = home.Path() + QStringLiteral("/script.log");
    testenv::TestChild script;
    script.Start(QStringLiteral("/bin/bash"), {QStringLiteral(TOLV_INSTALL_SCRIPT), build->path(), kVersion}, log);
    ASSERT_TRUE(testenv::WaitUntil([&] { return testenv::FileTail(log).contains(QStringLiteral("waiting")); }, 30000))
        << testenv::FileTail(log).toStdString();
    EXPECT_TRUE(script.Running());
    EXPECT_EQ(VersionFolders(layout), QStringList{QStringLiteral("1.5")});
    EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("1.5")));

    lock.Release();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !script.Running(); }, 30000)) << testenv::FileTail(log).toStdString();
    EXPECT_TRUE(testenv::FileTail(log).contains(QStringLiteral("installed"))) << testenv::FileTail(log).toStdString();
    EXPECT_EQ(QFileInfo(layout.CurrentLink()).canonicalFilePath(),
              QFileInfo(layout.VersionDir(kVersion)).canonicalFilePath());
}

// The other way round: while a script holds the installation with the flock
// command, the program's start leaves what lies beside the versions alone,
// and clears it once the script is done.
TEST(InstallScript, TheProgramsStartLeavesTheInstallationAloneWhileAScriptHoldsIt)
{
    ScopedHome home;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.5"));
    const QString copy = layout.VersionDir(kVersion) + QStringLiteral(".partial");
    LayOutVersion(copy, kVersion);
    const QString lockFile = layout.Root + QStringLiteral("/.update.lock");
    testenv::TestChild script;
    script.Start(QStringLiteral("/usr/bin/flock"), {lockFile, QStringLiteral("/usr/bin/sleep"), QStringLiteral("60")},
                 home.Path() + QStringLiteral("/flock.log"));
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            TInstanceLock probe(TLockKind::Flock);
            return !probe.Acquire(lockFile);
        },
        30000));

    ClearInterruptedInstall(layout, layout.ProgramOf(QStringLiteral("1.5")));
    EXPECT_TRUE(QFileInfo::exists(copy)) << "cleared under the script's feet";
    script.Stop(0);
    ClearInterruptedInstall(layout, layout.ProgramOf(QStringLiteral("1.5")));
    EXPECT_FALSE(QFileInfo::exists(copy));
}
