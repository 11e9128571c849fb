#pragma once
// Where the program is installed for the user, and how it names itself.
//
//   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   one whole version
//   ~/.local/lib/tolvane/current -> versions/<version>
//
// The installation replaces its own folders (updates, scripts/install-version.sh),
// so a program of that layout never records or starts itself by its own
// folder, which a later update removes: it names current/bin/tolvane, the
// path of the menu entry that scripts/install-user.sh writes. A program
// anywhere else (the build tree, the demonstration) names its own path.
// The changes made to the layout are uVersionLayout's.

#include <QString>
#include <QStringList>

struct TUpdateLayout
{
    QString Root;  // ~/.local/lib/tolvane

    static TUpdateLayout ForHome(const QString &AHome);
    static TUpdateLayout ForUser();  // QDir::homePath()
    QString VersionsDir() const;
    QString VersionDir(const QString &AVersion) const;
    QString CurrentLink() const;
    QString CurrentProgram() const;                    // current/bin/tolvane
    QString ProgramOf(const QString &AVersion) const;  // versions/<v>/bin/tolvane
    QString LockFile() const;                          // .update.lock (the root made first)
};

// True when AExePath is the program of a folder of versions/ and "current" is
// a symbolic link. A program whose folder was mended away after it started
// (its path no longer exists) is still judged by the path it started from.
bool IsUserInstall(const TUpdateLayout &ALayout, const QString &AExePath);

// The path by which the program AExePath records and starts itself: the
// layout's current/bin/tolvane for a program of the layout, else AExePath.
QString ProgramPathToStart(const QString &AExePath, const TUpdateLayout &ALayout = TUpdateLayout::ForUser());

// ProgramPathToStart of the running program (its path as it started).
QString OwnProgramPath();

// Starts AProgram detached, with AArgs and its own folder as working folder.
// False with the reason in AError (French) when it could not be started.
bool StartProgram(const QString &AProgram, const QStringList &AArgs, QString *AError = nullptr);

// StartProgram of the running program again (OwnProgramPath).
bool StartOwnProgram(const QStringList &AArgs, QString *AError = nullptr);
