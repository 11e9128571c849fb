// scripts/install-version.sh, the install step of scripts/install-user.sh,
// in a temporary HOME: the built program places itself (the probe here, and
// the real program once), cut after each of its steps as a kill cuts it,
// from the states a cut run of this or an earlier script leaves; and run
// while the program's installer holds the installation.

#include "TestProcess.h"
#include "UpdateTestSupport.h"
#include "uInstanceLock.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace updatetest;

namespace {

const QString kVersion = QStringLiteral("2.0");

// Every path under AFolder, relative to it.
QStringList Tree(const QString &AFolder)
{
    QStringList out;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(AFolder.size() + 1);
    out.sort();
    return out;
}

// "current" on an older copy standing in for kVersion's folder.
void MakeStandIn(const QString &AHome, bool AWhole)
{
    const TUpdateLayout layout = TUpdateLayout::ForHome(AHome);
    LayOutOldCopy(layout.VersionDir(kVersion), kVersion, true);
    LayOutOldCopy(layout.VersionDir(kVersion) + QStringLiteral(".partial"), kVersion, AWhole);
    PointCurrentAt(layout, kVersion + QStringLiteral(".partial"));
}

struct StartingState
{
    const char *Name;
    std::function<void(const QString &AHome)> Make;
    QStringList After;  // the folders of versions/ once the script has run whole
};

const StartingState kStates[] = {
    {"FolderOfCurrent", [](const QString &AHome) { Install(AHome, kVersion); }, {kVersion}},
    {"NewFolder", [](const QString &AHome) { Install(AHome, QStringLiteral("1.5")); }, {QStringLiteral("1.5"), kVersion}},
    // What a cut run of the last release's script left: "current" on a whole
    // copy standing in for the version's folder, or on a copy half removed.
    {"WholeStandIn", [](const QString &AHome) { MakeStandIn(AHome, true); }, {kVersion}},
    {"HalfRemovedStandIn", [](const QString &AHome) { MakeStandIn(AHome, false); }, {kVersion}},
};

class InstallScriptCuts : public ::testing::TestWithParam<int>
{
};

} // namespace

// Cut after any step, "current" names a whole version and the program starts
// from it; the next run, before or after that start, ends with the new copy
// in its folder, "current" naming it, and nothing else left. From a plain
// installation (the version's own folder or another), and from "current" on
// a stand-in: the new run never writes into the folder "current" names, and
// none of a half removed copy's files reach the version's folder.
TEST_P(InstallScriptCuts, ACutRunLeavesAProgramThatStartsAndTheNextRunMendsWhatItLeft)
{
    const StartingState &state = kStates[GetParam()];
    const auto build = BuiltProgram(kVersion);
    const QStringList newCopy{"bin", "bin/qtwebengine_dictionaries", "bin/qtwebengine_dictionaries/new-build",
                              "bin/tolvane", "version"};
    // The steps of an uncut run from this state.
    QStringList steps;
    {
        ScopedHome home;
        state.Make(home.Path());
        QByteArray out;
        ASSERT_EQ(RunInstallScript(build->path(), kVersion, &out), 0) << out.toStdString();
        steps = ProbeSteps(home.Path());
        ASSERT_FALSE(steps.isEmpty());
    }
    for (const bool startFirst : {true, false})
        for (int cut = 1; cut <= steps.size(); ++cut) {
            SCOPED_TRACE("cut after step " + std::to_string(cut) + " " + steps[cut - 1].toStdString()
                         + (startFirst ? ", started, run again" : ", run again, started"));
            ScopedHome home;
            const TUpdateLayout layout = TUpdateLayout::ForHome(home.Path());
            state.Make(home.Path());
            QByteArray out;
            {
                testenv::ScopedEnv at("TOLV_PROBE_CUT_AT", QByteArray::number(cut));
                ASSERT_EQ(RunInstallScript(build->path(), kVersion, &out), 9) << "not cut: " << out.toStdString();
            }
            ASSERT_TRUE(ProbeLog(home.Path()).startsWith(QStringLiteral("cut ") + steps[cut - 1]))
                << ProbeLog(home.Path()).toStdString();
            ClearProbeLogs(home.Path());
            ASSERT_FALSE(WholeCurrent(layout).isEmpty()) << "current names no whole version";

            const auto start = [&] {
                const QString version = VersionIn(WholeCurrent(layout));
                ASSERT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
                EXPECT_TRUE(ProbeLog(home.Path()).endsWith(QStringLiteral("started %1 plain\n").arg(version)))
                    << ProbeLog(home.Path()).toStdString();
                EXPECT_FALSE(WholeCurrent(layout).isEmpty()) << "current names no whole version after the start";
            };
            if (startFirst)
                start();
            ASSERT_EQ(RunInstallScript(build->path(), kVersion, &out), 0) << out.toStdString();
            if (!startFirst)
                start();

            EXPECT_EQ(VersionFolders(layout), state.After);
            EXPECT_EQ(QFileInfo(layout.CurrentLink()).canonicalFilePath(),
                      QFileInfo(layout.VersionDir(kVersion)).canonicalFilePath());
            EXPECT_EQ(Tree(layout.VersionDir(kVersion)), newCopy) << "the new copy, whole and alone, is in place";
            EXPECT_TRUE(Leftovers(layout).isEmpty()) << Leftovers(layout).join(' ').toStdString();
        }
}

INSTANTIATE_TEST_SUITE_P(States, InstallScriptCuts, ::testing::Range(0, int(std::size(kStates))),
                         [](const ::testing::TestParamInfo<int> &AInfo) { return kStates[AInfo.param].Name; });

// The real program, built, places itself through the script; installed again
// over itself, it stands in while its folder is replaced.
TEST(InstallScript, TheBuiltProgramPlacesItself)
{
    ScopedHome home;
    const TUpdateLayout layout = TUpdateLayout::ForHome(home.Path());
    auto build = testenv::MakeTempDir();
    ASSERT_TRUE(QFile::link(QStringLiteral(TOLV_PROGRAM), build->path() + QStringLiteral("/tolvane")));
    WriteFile(build->path() + QStringLiteral("/qtwebengine_dictionaries/fr-FR.bdic"), "dictionary");
    for (int run = 0; run < 2; ++run) {
        QByteArray out;
        ASSERT_EQ(RunInstallScript(build->path(), QStringLiteral("7.1"), &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("Tolvane 7.1 installed in " + QFile::encodeName(layout.Root))) << out.toStdString();
        EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("7.1")));
        EXPECT_EQ(VersionIn(layout.VersionDir(QStringLiteral("7.1"))), QStringLiteral("7.1"));
        EXPECT_EQ(QFileInfo(layout.ProgramOf(QStringLiteral("7.1"))).size(), QFileInfo(QStringLiteral(TOLV_PROGRAM)).size());
        EXPECT_TRUE(QFileInfo(layout.ProgramOf(QStringLiteral("7.1"))).isExecutable());
        EXPECT_TRUE(QFileInfo::exists(layout.VersionDir(QStringLiteral("7.1")) + "/bin/qtwebengine_dictionaries/fr-FR.bdic"));
        EXPECT_EQ(VersionFolders(layout), QStringList{QStringLiteral("7.1")});
    }
    QByteArray out;
    EXPECT_EQ(RunInstallScript(build->path(), QStringLiteral("7.1/../x"), &out), 2) << out.toStdString();
    EXPECT_EQ(testenv::RunProgram(QStringLiteral(TOLV_PROGRAM), {QStringLiteral("--install-version"), build->path(),
                                                                 QStringLiteral("../x")}, &out),
              1)
        << out.toStdString();
    EXPECT_EQ(VersionFolders(layout), QStringList{QStringLiteral("7.1")});
}

// While the program's installer holds the installation, the script waits
// and changes nothing; it goes on once the lock is let go.
TEST(InstallScript, WaitsWhileTheProgramsInstallerHoldsTheInstallation)
{
    ScopedHome home;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.5"));
    const auto build = BuiltProgram(kVersion);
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
