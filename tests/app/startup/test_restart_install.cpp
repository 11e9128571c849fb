// The restart and the new instance of a program whose own folder is gone
// since it started (a mended install, an update's pruning): an installed
// program starts the installed version, and one that cannot start anything
// says so and stays.
#include "QtTestApp.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "uInstallLayout.h"
#include "uProfiles.h"
#include "uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

TOLV_QT_TEST_APPLICATION();

namespace {

void LayOut(const QString &AFolder, const QString &AVersion)
{
    ASSERT_TRUE(QDir().mkpath(AFolder + QStringLiteral("/bin")));
    const QString program = AFolder + QStringLiteral("/bin/tolvane");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLV_RESTART_PROBE), program));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile version(AFolder + QStringLiteral("/version"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write(AVersion.toUtf8() + '\n');
}

QStringList LogLines(const QString &AHome)
{
    QFile f(AHome + QStringLiteral("/restart.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

TEST(RestartInstall, AProgramWhoseFolderIsGoneStartsTheInstalledVersionOrSaysWhyAndStays)
{
    const struct
    {
        const char *Name;
        const char *Action;
        bool Installed;  // started from a stand-in copy of the per-user layout, else from a folder of its own
    } cases[] = {
        {"restart, installed", "--restart", true},
        {"new instance, installed", "--new-instance", true},
        {"restart, elsewhere", "--restart", false},
        {"new instance, elsewhere", "--new-instance", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        testenv::ScopedXdgHome xdg;
        const QString home = xdg.Path() + QStringLiteral("/Mes documents");
        ASSERT_TRUE(QDir().mkpath(home));
        testenv::ScopedEnv homeEnv("HOME", QFile::encodeName(home));
        const TUpdateLayout layout = TUpdateLayout::ForHome(home);
        QString folder;
        if (c.Installed) {
            LayOut(layout.VersionDir(QStringLiteral("2.0")), QStringLiteral("2.0"));
            ASSERT_EQ(symlink("versions/2.0", QFile::encodeName(layout.CurrentLink()).constData()), 0);
            folder = layout.VersionDir(QStringLiteral("2.0.partial.Ab12Cd"));
        } else {
            folder = home + QStringLiteral("/Mes programmes");
        }
        LayOut(folder, QStringLiteral("1.9"));
        const QString program = folder + QStringLiteral("/bin/tolvane");

        testenv::TestChild probe;
        probe.Start(program, {QString::fromLatin1(c.Action)}, home + QStringLiteral("/probe.out"),
                    xdg.Env() << QStringLiteral("HOME=") + home << QStringLiteral("QT_QPA_PLATFORM=offscreen"));
        ASSERT_TRUE(testenv::WaitUntil([&] { return !LogLines(home).isEmpty() || !probe.Running(); }, 60000));
        ASSERT_EQ(LogLines(home).value(0), QStringLiteral("started 1.9 %1 %2").arg(program, c.Action));
        // Its folder goes, as a mend or an update's pruning removes it.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile go(home + QStringLiteral("/go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();

        const bool restart = QLatin1String(c.Action) == QLatin1String("--restart");
        if (c.Installed) {
            // The installed version comes up, by the layout's own path.
            const QString started = QStringLiteral("started 2.0 %1 %2")
                                        .arg(QFileInfo(layout.ProgramOf(QStringLiteral("2.0"))).canonicalFilePath(),
                                             restart ? QStringLiteral("--wait-pid=%1").arg(probe.Pid()) : QString());
            EXPECT_TRUE(testenv::WaitUntil([&] { return LogLines(home).contains(started); }, 60000))
                << LogLines(home).join(QLatin1Char('\n')).toStdString();
            if (!restart) {
                EXPECT_TRUE(LogLines(home).contains(QStringLiteral("new-instance ok")));
            }
        } else {
            ASSERT_TRUE(testenv::WaitUntil([&] { return !probe.Running(); }, 60000));
            const QStringList lines = LogLines(home);
            if (restart) {
                // Told, and still the profile's instance, nothing left pending.
                ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(lines[1].toStdString(), "dialog Changement de profil vers \"Maison\"...");
                EXPECT_EQ(lines[2].toStdString(),
                          QStringLiteral("dialog Redémarrage impossible : le programme %1 est introuvable.")
                              .arg(program)
                              .toStdString());
                EXPECT_EQ(lines[3].toStdString(), "stayed running=1 pending=");
            } else {
                EXPECT_EQ(lines.mid(1), QStringList{QStringLiteral("new-instance failed")});
            }
        }
        EXPECT_TRUE(testenv::WaitUntil([&] { return !probe.Running(); }, 60000));
    }
}

// A switch to another profile whose restart cannot start the program: the
// program stays on its own profile, whole: its lock and hand-overs are that
// profile's (a second start of it hands its argument over), and nothing was
// made for the other profile.
TEST(RestartInstall, ASwitchWhoseRestartFailsLeavesTheProgramOnItsProfile)
{
    testenv::ScopedXdgHome xdg;
    const QString home = xdg.Path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    testenv::ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const QString folder = home + QStringLiteral("/programme");
    LayOut(folder, QStringLiteral("1.9"));
    ASSERT_TRUE(QDir().mkpath(ProfileDir(QStringLiteral("Maison"))));

    testenv::TestChild probe;
    probe.Start(folder + QStringLiteral("/bin/tolvane"), {QStringLiteral("--switch")}, home + QStringLiteral("/probe.out"),
                xdg.Env() << QStringLiteral("HOME=") + home << QStringLiteral("QT_QPA_PLATFORM=offscreen"));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !LogLines(home).isEmpty() || !probe.Running(); }, 60000));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile go(home + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    const QString stayed = QStringLiteral("stayed running=1 pending= current=Maison other=0 folder=0");
    ASSERT_TRUE(testenv::WaitUntil([&] { return LogLines(home).contains(stayed) || !probe.Running(); }, 60000))
        << LogLines(home).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(LogLines(home).contains(stayed)) << LogLines(home).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(LogLines(home).value(2).startsWith(QStringLiteral("dialog Redémarrage impossible")))
        << LogLines(home).join(QLatin1Char('\n')).toStdString();

    // What a second start of "Maison" does with its argument.
    const QString argument = home + QStringLiteral("/lettre.eml");
    QFile letter(argument);
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write("Subject: Lettre\r\n\r\nCorps\r\n");
    letter.close();
    EXPECT_TRUE(HandOverToRunningProfile(argument));
    EXPECT_TRUE(testenv::WaitUntil([&] { return LogLines(home).contains(QStringLiteral("opened ") + argument); }, 60000))
        << LogLines(home).join(QLatin1Char('\n')).toStdString();

    QFile end(home + QStringLiteral("/end"));
    ASSERT_TRUE(end.open(QIODevice::WriteOnly));
    end.close();
    EXPECT_TRUE(testenv::WaitUntil([&] { return !probe.Running(); }, 60000));
}

} // namespace
