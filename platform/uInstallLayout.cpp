/*
 * TUpdateLayout derives each path of the per-user layout from Root by joining text, and of its
 * methods only LockFile touches the disk. IsUserInstall compares canonical paths with versions/ to
 * decide whether a program belongs to the layout. ProgramPathToStart and OwnProgramPath use that
 * test to choose the path the program names itself by. StartProgram launches any program detached,
 * and StartOwnProgram feeds it that chosen path.
 */
#include "uInstallLayout.h"

#include "uFilePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

TUpdateLayout TUpdateLayout::ForHome(const QString &AHome)
{
    return {QDir::cleanPath(PathInFolder(AHome, QStringLiteral(".local/lib/tolvane")))};
}

TUpdateLayout TUpdateLayout::ForUser()
{
    return ForHome(QDir::homePath());
}

QString TUpdateLayout::VersionsDir() const { return PathInFolder(Root, QStringLiteral("versions")); }
QString TUpdateLayout::VersionDir(const QString &AVersion) const { return PathInFolder(VersionsDir(), AVersion); }
QString TUpdateLayout::CurrentLink() const { return PathInFolder(Root, QStringLiteral("current")); }
QString TUpdateLayout::CurrentProgram() const { return PathInFolder(CurrentLink(), QStringLiteral("bin/tolvane")); }
QString TUpdateLayout::ProgramOf(const QString &AVersion) const
{
    return PathInFolder(VersionDir(AVersion), QStringLiteral("bin/tolvane"));
}
QString TUpdateLayout::LockFile() const
{
    // Root is made first so that the lock file can be opened even when no part of the layout
    // exists yet.
    QDir().mkpath(Root);
    return PathInFolder(Root, QStringLiteral(".update.lock"));
}

bool IsUserInstall(const TUpdateLayout &ALayout, const QString &AExePath)
{
    // Without the "current" link no program counts as a layout install, even one that lies inside
    // versions/.
    if (!QFileInfo(ALayout.CurrentLink()).isSymLink())
        return false;
    // canonicalFilePath resolves links and is empty for a missing path, so a missing versions
    // folder gives false below.
    const QString versions = QFileInfo(ALayout.VersionsDir()).canonicalFilePath();
    QString exe = QFileInfo(AExePath).canonicalFilePath();
    // A program whose file no longer exists is judged by its start path, made absolute and cleaned
    // as text.
    if (exe.isEmpty())
        exe = SystemAbsolutePath(AExePath);
    if (versions.isEmpty() || exe.isEmpty() || !exe.startsWith(versions + QLatin1Char('/')))
        return false;
    // Example: with versions "/h/.local/lib/tolvane/versions", the exe
    // ".../versions/2.1/bin/tolvane" leaves "2.1", "bin", "tolvane", which gives true;
    // ".../versions/2.1/x/bin/tolvane" leaves four parts and gives false.
    const QStringList rest = exe.mid(versions.size() + 1).split(QLatin1Char('/'));
    return rest.size() == 3 && rest[1] == QLatin1String("bin") && rest[2] == QLatin1String("tolvane");
}

QString ProgramPathToStart(const QString &AExePath, const TUpdateLayout &ALayout)
{
    return IsUserInstall(ALayout, AExePath) ? ALayout.CurrentProgram() : AExePath;
}

QString OwnProgramPath()
{
    // Qt reads the path at its first call, which the program's start makes,
    // and keeps it: a folder removed since does not change it.
    return ProgramPathToStart(QCoreApplication::applicationFilePath());
}

bool StartOwnProgram(const QStringList &AArgs, QString *AError)
{
    return StartProgram(OwnProgramPath(), AArgs, AError);
}

bool StartProgram(const QString &AProgram, const QStringList &AArgs, QString *AError)
{
    if (!QFileInfo(AProgram).isFile()) {
        if (AError)
            *AError = QStringLiteral("le programme %1 est introuvable").arg(AProgram);
        return false;
    }
    QProcess process;
    process.setProgram(AProgram);
    process.setArguments(AArgs);
    process.setWorkingDirectory(QFileInfo(AProgram).path());
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the child outlives this QProcess, which is destroyed on return.
    if (process.startDetached())
        return true;
    if (AError)
        *AError = QStringLiteral("le programme %1 n'a pas pu être lancé (%2)").arg(AProgram, process.errorString());
    return false;
}
