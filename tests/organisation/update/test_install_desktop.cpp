// The desktop's ways into an installed program: the menu entry that
// scripts/install-user.sh writes, and the file types the program registers.
// Both name the layout's current/bin/tolvane, never a version's folder that
// an update removes, and survive the data wipe.

#include "TestProcess.h"
#include "UpdateTestSupport.h"
#include "uCleanup.h"
#include "uDataRoot.h"
#include "uFileTypes.h"
#include "uVersionLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace updatetest;

namespace {

QString ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The Exec line of a desktop entry.
QString ExecLine(const QString &AEntry)
{
    for (const QString &line : ReadAll(AEntry).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line;
    return {};
}

// desktop-file-validate's complaints about an entry ("" when none).
QString Complaints(const QString &AEntry)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-utils is not installed (scripts/install-deps.sh)");
    QByteArray output;
    const int status = testenv::RunProgram(validator, {AEntry}, &output);
    return status == 0 && output.trimmed().isEmpty() ? QString() : QString::fromUtf8(output);
}

// HOME and the XDG data and configuration folders under AFolder/AName.
class DesktopHome
{
public:
    DesktopHome(const QString &AFolder, const QString &AName)
        : FPath(AFolder + QLatin1Char('/') + AName),
          FHome("HOME", QFile::encodeName(FPath)),
          FData("XDG_DATA_HOME", QFile::encodeName(FPath + QStringLiteral("/.local/share"))),
          FConfig("XDG_CONFIG_HOME", QFile::encodeName(FPath + QStringLiteral("/.config")))
    {
        QDir().mkpath(FPath);
    }
    QString Path() const { return FPath; }
    QString Applications() const { return FPath + QStringLiteral("/.local/share/applications"); }

private:
    QString FPath;
    testenv::ScopedEnv FHome, FData, FConfig;
};

const QString kMenuEntryScript = QStringLiteral(TOLV_SCRIPTS_DIR "/install-menu-entry.sh");

} // namespace

// The registration made by a program of the layout names current/bin/tolvane
// (also once its start mended its own stand-in folder away); made by a
// program elsewhere, its own path. Quoted where the path needs it only.
TEST(InstallDesktop, TheRegistrationNamesAnInstalledProgramByTheLayoutsPath)
{
    const struct
    {
        const char *Name;
        const char *Installed;  // %1: the temporary folder
        const char *Elsewhere;
    } homes[] = {
        {"home", "%1/home/.local/lib/tolvane/current/bin/tolvane", "%1/home/programmes/bin/tolvane"},
        {"Mes documents", "\"%1/Mes documents/.local/lib/tolvane/current/bin/tolvane\"",
         "\"%1/Mes documents/programmes/bin/tolvane\""},
        {"l'équipe $1", "\"%1/l'équipe \\\\$1/.local/lib/tolvane/current/bin/tolvane\"",
         "\"%1/l'équipe \\\\$1/programmes/bin/tolvane\""},
    };
    enum class TPlace { VersionFolder, MendedStandIn, Elsewhere };
    for (const auto &h : homes) {
        for (const TPlace place : {TPlace::VersionFolder, TPlace::MendedStandIn, TPlace::Elsewhere}) {
            SCOPED_TRACE(QStringLiteral("%1, place %2").arg(QString::fromUtf8(h.Name)).arg(int(place)).toStdString());
            auto dir = testenv::MakeTempDir();
            DesktopHome home(dir->path(), QString::fromUtf8(h.Name));
            const TUpdateLayout layout = Install(home.Path(), QStringLiteral("2.0"));
            QString program = layout.ProgramOf(QStringLiteral("2.0"));
            if (place == TPlace::MendedStandIn) {
                LayOutVersion(layout.VersionDir(QStringLiteral("2.0.partial.Ab12Cd")), QStringLiteral("2.0"));
                PointCurrentAt(layout, QStringLiteral("2.0.partial.Ab12Cd"));
                program = layout.ProgramOf(QStringLiteral("2.0.partial.Ab12Cd"));
            } else if (place == TPlace::Elsewhere) {
                LayOutVersion(home.Path() + QStringLiteral("/programmes"), QStringLiteral("2.0"));
                program = home.Path() + QStringLiteral("/programmes/bin/tolvane");
            }
            QByteArray out;
            ASSERT_EQ(testenv::RunProgram(program, {QStringLiteral("--register")}, &out), 0) << out.toStdString();
            if (place == TPlace::MendedStandIn) {
                ASSERT_FALSE(QFileInfo::exists(program)) << "the start mended the stand-in away";
            }
            const QString entry = home.Applications() + QStringLiteral("/tolvane-handler.desktop");
            EXPECT_EQ(ExecLine(entry).toStdString(),
                      QStringLiteral("Exec=%1 %u")
                          .arg(QString::fromUtf8(place == TPlace::Elsewhere ? h.Elsewhere : h.Installed).arg(dir->path()))
                          .toStdString());
            EXPECT_EQ(Complaints(entry).toStdString(), "");
        }
    }
}

// scripts/install-user.sh's menu entry quotes its program by the program's own
// rule, passes the validator and is in the desktop's file-type cache at once.
TEST(InstallDesktop, TheInstallsMenuEntryFollowsTheSameRules)
{
    auto dir = testenv::MakeTempDir();
    for (const QString &program :
         {dir->path() + QStringLiteral("/home/.local/lib/tolvane/current/bin/tolvane"),
          dir->path() + QStringLiteral("/Mes documents/.local/lib/tolvane/current/bin/tolvane"),
          dir->path() + QStringLiteral("/l'équipe $HOME \"v2\" 100%/tol`vane\\bin/tolvane"),
          dir->path() + QStringLiteral("/100%/tolvane")}) {
        SCOPED_TRACE(program.toStdString());
        auto data = testenv::MakeTempDir();
        testenv::ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(data->path()));
        QByteArray out;
        ASSERT_EQ(testenv::RunProgram(QStringLiteral("/bin/bash"), {kMenuEntryScript, program}, &out), 0)
            << out.toStdString();
        const QString entry = data->path() + QStringLiteral("/applications/tolvane.desktop");
        EXPECT_EQ(ExecLine(entry).toStdString(),
                  (QStringLiteral("Exec=") + DesktopExecQuote(program) + QStringLiteral(" %u")).toStdString());
        if (!program.contains(QLatin1Char(' '))) {  // nothing reserved: not quoted
            EXPECT_EQ(ExecLine(entry).toStdString(),
                      (QStringLiteral("Exec=") + QString(program).replace(QStringLiteral("%"), QStringLiteral("%%"))
                       + QStringLiteral(" %u"))
                          .toStdString());
        }
        EXPECT_EQ(Complaints(entry).toStdString(), "");
        EXPECT_TRUE(ReadAll(data->path() + QStringLiteral("/applications/mimeinfo.cache"))
                        .contains(QStringLiteral("x-scheme-handler/mailto=tolvane.desktop;")));
    }
}

// Installed, registered, updated twice: the menu entry, a mail file and a
// mailto link opened by the desktop (and by xdg-open without a desktop
// environment) start the installed program; after a data wipe the menu
// entry and the installation's settings are still there.
TEST(InstallDesktop, TheDesktopStartsTheInstalledProgramAcrossUpdatesAndAWipe)
{
    auto dir = testenv::MakeTempDir();
    DesktopHome home(dir->path(), QStringLiteral("home"));
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.0"));
    QByteArray out;
    ASSERT_EQ(testenv::RunProgram(QStringLiteral("/bin/bash"), {kMenuEntryScript, layout.CurrentProgram()}, &out), 0)
        << out.toStdString();
    ASSERT_EQ(testenv::RunProgram(layout.ProgramOf(QStringLiteral("1.0")), {QStringLiteral("--register")}, &out), 0)
        << out.toStdString();
    for (const QString &next : {QStringLiteral("2.0"), QStringLiteral("3.0")}) {
        const QString previous = CurrentFolderName(layout);
        LayOutVersion(layout.VersionDir(next), next);
        ASSERT_TRUE(PointCurrent(layout, next).isEmpty());
        ASSERT_TRUE(QDir(layout.VersionDir(previous)).removeRecursively());
    }
    const QString eml = home.Path() + QStringLiteral("/message.eml");
    WriteFile(eml, "From: a@example.org\r\nSubject: x\r\n\r\nx\r\n");
    const QString menuEntry = home.Applications() + QStringLiteral("/tolvane.desktop");

    // Each way in starts the installed version (the probe records its start).
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    ASSERT_FALSE(gio.isEmpty() || xdgOpen.isEmpty()) << "gio or xdg-open missing (scripts/install-deps.sh)";
    // xdg-open in a session without a desktop environment (an X display of a
    // bare window manager; it connects to none for a file or a link).
    const QString generic = QStringLiteral("/usr/bin/env");
    const QStringList noDesktop{QStringLiteral("-u"), QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("-u"),
                                QStringLiteral("DESKTOP_SESSION"), QStringLiteral("-u"), QStringLiteral("BROWSER"),
                                QStringLiteral("DISPLAY=:99.9"), xdgOpen};
    const struct
    {
        const char *Name;
        QString Program;
        QStringList Args;
    } ways[] = {
        {"menu entry", gio, {QStringLiteral("launch"), menuEntry}},
        {"mail file", gio, {QStringLiteral("open"), eml}},
        {"mailto link", gio, {QStringLiteral("open"), QStringLiteral("mailto:ami@example.org")}},
        {"xdg-open, mail file", generic, noDesktop + QStringList{eml}},
        {"xdg-open, mailto link", generic, noDesktop + QStringList{QStringLiteral("mailto:ami@example.org")}},
    };
    int starts = 0;
    const auto runWays = [&] {
        for (const auto &w : ways) {
            SCOPED_TRACE(w.Name);
            EXPECT_EQ(testenv::RunProgram(w.Program, w.Args, &out), 0) << out.toStdString();
            ++starts;
            EXPECT_TRUE(testenv::WaitUntil(
                [&] { return ProbeLog(home.Path()).count(QStringLiteral("started 3.0 plain\n")) == starts; }, 30000))
                << ProbeLog(home.Path()).toStdString();
        }
    };
    runWays();

    // The wipe: the registration and the profiles go, the installation stays.
    const QByteArray ini = "[Update]\nUrl=https://maj.example.org/update.php\n";
    WriteFile(AppIniFile(), ini);
    ASSERT_TRUE(QDir().mkpath(DataRootDir() + QStringLiteral("/Profiles/Maison")));
    PerformDataWipe(0, {});
    EXPECT_FALSE(QFileInfo::exists(home.Applications() + QStringLiteral("/tolvane-handler.desktop")));
    EXPECT_EQ(QDir(DataRootDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString(),
              "app.ini");
    EXPECT_EQ(AppIniValue(QStringLiteral("Update/Url"), QString()).toStdString(), "https://maj.example.org/update.php");
    EXPECT_EQ(ExecLine(menuEntry).toStdString(), (QStringLiteral("Exec=") + layout.CurrentProgram() + " %u").toStdString());
    runWays();  // the menu entry's file types, without the registration
}
