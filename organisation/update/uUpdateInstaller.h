#pragma once
// Installing a signed update, per user, without any script.
//
// Layout (laid out by the install step):
//   ~/.local/lib/tolvane/versions/<version>/   one whole version (bin/tolvane,
//                                              the file "version", ...)
//   ~/.local/lib/tolvane/current -> versions/<version>
// and the desktop entry starts current/bin/tolvane.
//
// InstallUpdate: the package (a .tar.gz of one version folder) is downloaded
// from an https address into a private folder (capped in size); nothing of it
// is unpacked before its SHA-256 digest and the signature of
// version|digest verify. It is unpacked with libarchive into
// versions/<version>.partial (absolute paths, "..", links leading out of the
// folder once every link of the package is followed, hard links, device
// files, and a version folder that is not a folder refused), its "version"
// file must equal the signed version and be newer than the running one, then
// the folder is renamed into place, or exchanged in one step with a folder of
// that version already there (which "current" may name). The new program is
// started detached with the argument list --finish-update <version>
// --after-pid <pid>, and this one quits.
//
// FinishUpdate (the new process): waits for the old process to end, points
// "current.new" at the new version and rename(2)s it over "current", keeps
// the previous version and removes older ones.
//
// So "current" names a whole version at every moment; what a cut at any step
// leaves beside it (an unpacked copy, "current.new", a version half removed)
// is cleared by the next start (ClearInterruptedInstall). The three hold a
// lock file in the layout's root (".update.lock", a flock(2) lock, which
// scripts/install-version.sh takes too) while they change it.
//
// Widget-free: errors come back as the French texts the caller shows.

#include "uSignedBlock.h"

#include <QString>
#include <QStringList>
#include <functional>

struct TUpdateLayout
{
    QString Root;  // ~/.local/lib/tolvane

    static TUpdateLayout ForHome(const QString &AHome);
    static TUpdateLayout ForUser();  // QDir::homePath()
    QString VersionsDir() const;
    QString VersionDir(const QString &AVersion) const;
    QString CurrentLink() const;
    QString ProgramOf(const QString &AVersion) const;  // versions/<v>/bin/tolvane
};

// True when AExePath (canonical) is the program of a version folder of the
// layout and "current" is a symbolic link.
bool IsUserInstall(const TUpdateLayout &ALayout, const QString &AExePath);

// Called with the name of each step of an install once it is done
// ("downloaded", "verified", "unpacked", "placed", "cleared", "launched";
// the new version's "waited", "linked", "switched", "pruned").
using TUpdateStepHook = std::function<void(const char *AStep)>;

struct TUpdateEnvironment
{
    TUpdateLayout Layout = TUpdateLayout::ForUser();
    QString ExePath;                    // the running program (canonical)
    QString CurrentVersion;             // GAppVersion()
    QString DownloadParent;             // where the private download folder goes
    qint64 MaxDownloadBytes = qint64(1) << 30;
    TRsaPublicKey Key = UpdatePublicKey();
    // Starts the program detached with an argument list; false when it fails.
    std::function<bool(const QString &AProgram, const QStringList &AArgs)> StartDetached;
    // Before the start: the pending profile, the single instance released.
    std::function<void()> BeforeLaunch;
    // After a successful start: the program quits.
    std::function<void()> Quit;
    TUpdateStepHook AfterStep;  // none in the program
};

extern const QString kUpdateNotInstalledMessage;
// "%1": the app.ini file whose [Update] PublicKey cannot be read.
extern const QString kUpdateKeyUnreadableMessage;

// Returns "" once the new version was started (Quit called), else the error
// to show; the downloaded file is gone either way and nothing ran.
QString InstallUpdate(const QString &AUrl, const QString &AVersion, const QString &ASha256Hex,
                      const QString &ASignatureBase64, const TUpdateEnvironment &AEnv);

// Unpacks a .tar.gz holding the one folder AVersion into ADestDir (created);
// returns "" or the reason of the refusal (ADestDir is then removed).
QString UnpackUpdatePackage(const QString &AArchive, const QString &ADestDir, const QString &AVersion);

// The new process's part. Returns "" when "current" names AVersion, else the
// reason (nothing changed). AWaitMs bounds the wait for the old process.
QString FinishUpdate(const TUpdateLayout &ALayout, const QString &AVersion, qint64 AAfterPid, int AWaitMs = 120000,
                     const TUpdateStepHook &AAfterStep = {});

// For the program's main: when the arguments hold --finish-update <version>
// --after-pid <pid>, finishes the update and returns true (start-up then goes
// on as usual); false when the arguments do not ask for it.
bool FinishUpdateFromArguments(const QStringList &AArgs, QString *AError = nullptr,
                               const TUpdateStepHook &AAfterStep = {});

// For the program's start, when AExePath is the program of a per-user
// installation: removes what an install cut short left beside the versions
// (unpacked copies, "current.new", versions half removed), never the folder
// "current" names; nothing while an install or its finish holds the layout.
void ClearInterruptedInstall(const TUpdateLayout &ALayout, const QString &AExePath);
