#pragma once
// A per-user installation in a temporary HOME, and update packages made with
// the tar command.

#include "OrgFixture.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "uUpdateInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace updatetest {

inline void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << APath.toStdString();
    f.write(AData);
}

// versions/<v>/bin/tolvane (the probe) and versions/<v>/version.
inline void LayOutVersion(const QString &AVersionDir, const QString &AVersion)
{
    QDir().mkpath(AVersionDir + QStringLiteral("/bin"));
    const QString program = AVersionDir + QStringLiteral("/bin/tolvane");
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLV_UPDATE_PROBE), program));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteFile(AVersionDir + QStringLiteral("/version"), AVersion.toUtf8() + "\n");
}

// An installation of AVersion under AHome, "current" pointing at it.
inline TUpdateLayout Install(const QString &AHome, const QString &AVersion)
{
    const TUpdateLayout layout = TUpdateLayout::ForHome(AHome);
    LayOutVersion(layout.VersionDir(AVersion), AVersion);
    QFile::remove(layout.CurrentLink());
    EXPECT_EQ(symlink(QFile::encodeName(QStringLiteral("versions/") + AVersion).constData(),
                      QFile::encodeName(layout.CurrentLink()).constData()),
              0);
    return layout;
}

// A .tar.gz of one version folder; APackagedVersion goes in its "version" file.
inline QByteArray MakePackage(const QString &AVersion, const QString &APackagedVersion)
{
    auto dir = testenv::MakeTempDir();
    LayOutVersion(dir->path() + QLatin1Char('/') + AVersion, APackagedVersion);
    QByteArray out;
    EXPECT_EQ(testenv::RunProgram(QStringLiteral("/usr/bin/tar"),
                                  {QStringLiteral("-czf"), dir->path() + QStringLiteral("/p.tar.gz"), QStringLiteral("-C"),
                                   dir->path(), AVersion},
                                  &out),
              0)
        << out.toStdString();
    QFile f(dir->path() + QStringLiteral("/p.tar.gz"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString LinkTarget(const QString &ALink)
{
    return QFileInfo(ALink).symLinkTarget();
}

// The "version" file of a version folder.
inline QString VersionIn(const QString &AFolder)
{
    QFile f(AFolder + QStringLiteral("/version"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// HOME points at a fresh folder for the object's lifetime.
class ScopedHome
{
public:
    QString Path() const { return FDir->path(); }

private:
    std::unique_ptr<QTemporaryDir> FDir = testenv::MakeTempDir();
    testenv::ScopedEnv FHome{"HOME", FDir->path().toUtf8()};
};

// What the probe wrote in $HOME/probe.log.
inline QString ProbeLog(const QString &AHome)
{
    QFile f(AHome + QStringLiteral("/probe.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline bool WaitForLog(const QString &AHome, const QString &AText, int AMs = 30000)
{
    return testenv::WaitUntil([&] { return ProbeLog(AHome).contains(AText); }, AMs, 20);
}

// How many probes told they wait for the old process or the lock.
inline int ProbeWaits(const QString &AHome)
{
    QFile f(AHome + QStringLiteral("/probe-waits.log"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

// The steps the probes took, in order ("<pid> <step>" lines).
inline QStringList ProbeSteps(const QString &AHome)
{
    QFile f(AHome + QStringLiteral("/probe-steps.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList steps;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            steps << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    return steps;
}

// Starts the probes' logs afresh.
inline void ClearProbeLogs(const QString &AHome)
{
    QFile::remove(AHome + QStringLiteral("/probe.log"));
    QFile::remove(AHome + QStringLiteral("/probe-steps.log"));
}

// A build's program folder: the probe as "tolvane" and a dictionaries
// folder that marks this build's copy.
inline std::unique_ptr<QTemporaryDir> BuiltProgram(const QString &AVersion)
{
    auto dir = testenv::MakeTempDir();
    LayOutVersion(dir->path() + QStringLiteral("/v"), AVersion);
    EXPECT_TRUE(QFile::rename(dir->path() + QStringLiteral("/v/bin/tolvane"), dir->path() + QStringLiteral("/tolvane")));
    WriteFile(dir->path() + QStringLiteral("/qtwebengine_dictionaries/new-build"), "x");
    return dir;
}

// scripts/install-version.sh PROGRAM_DIR AVersion; its exit status.
inline int RunInstallScript(const QString &AProgramDir, const QString &AVersion, QByteArray *AOutput = nullptr)
{
    return testenv::RunProgram(QStringLiteral("/bin/bash"), {QStringLiteral(TOLV_INSTALL_SCRIPT), AProgramDir, AVersion},
                               AOutput);
}

// "current" names a version that can run: its folder, else "".
inline QString WholeCurrent(const TUpdateLayout &ALayout)
{
    const QString current = QFileInfo(ALayout.CurrentLink()).canonicalFilePath();
    return !current.isEmpty() && QFileInfo(current + QStringLiteral("/bin/tolvane")).isExecutable()
                   && !VersionIn(current).isEmpty()
               ? current
               : QString();
}

// The entries of versions/.
inline QStringList VersionFolders(const TUpdateLayout &ALayout)
{
    return QDir(ALayout.VersionsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Folders of versions/ that are not whole versions by their own name.
inline QStringList Leftovers(const TUpdateLayout &ALayout)
{
    QStringList out;
    for (const QString &name : VersionFolders(ALayout))
        if (name.contains(QStringLiteral(".partial")) || VersionIn(ALayout.VersionDir(name)).isEmpty()
            || !QFileInfo(ALayout.ProgramOf(name)).isExecutable())
            out << name;
    if (QFileInfo(ALayout.CurrentLink() + QStringLiteral(".new")).isSymLink())
        out << QStringLiteral("current.new");
    return out;
}

// Serves APackage as AVersion, signed, and has a program of the layout (by
// default the one "current" names) start, then install it under the key
// AKeyText; its exit status, its output in AOutput.
inline int RunInstall(const TUpdateLayout &ALayout, OrgFixture &AOrg, const QString &AVersion,
                      const QByteArray &APackage, const QString &AKeyText, QByteArray *AOutput,
                      const QString &AProgram = {})
{
    AOrg.SetUpdate(AVersion, QStringLiteral("p.tar.gz"), APackage);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(APackage, QCryptographicHash::Sha256).toHex());
    testenv::ScopedEnv key("TOLV_PROBE_KEY", AKeyText.toUtf8());
    return testenv::RunProgram(AProgram.isEmpty() ? ALayout.CurrentLink() + QStringLiteral("/bin/tolvane") : AProgram,
                               {QStringLiteral("--install"), AOrg.PackageUrl(QStringLiteral("p.tar.gz")), AVersion, sha,
                                AOrg.SignUpdate(AVersion, sha)},
                               AOutput);
}

// A copy of a version with a file of its own ("bin/old-only"), whole or half
// removed (no "version" file).
inline void LayOutOldCopy(const QString &AFolder, const QString &AVersion, bool AWhole)
{
    LayOutVersion(AFolder, AVersion);
    WriteFile(AFolder + QStringLiteral("/bin/old-only"), "x");
    if (!AWhole)
        QFile::remove(AFolder + QStringLiteral("/version"));
}

// "current" pointed at versions/AName as it stands.
inline void PointCurrentAt(const TUpdateLayout &ALayout, const QString &AName)
{
    QFile::remove(ALayout.CurrentLink());
    ASSERT_EQ(symlink(QFile::encodeName(QStringLiteral("versions/") + AName).constData(),
                      QFile::encodeName(ALayout.CurrentLink()).constData()),
              0);
}

} // namespace updatetest
