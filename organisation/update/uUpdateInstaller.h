#pragma once
// Installing a signed update, per user, without any script, in the layout
// of uVersionLayout (whose rules every step here keeps).
//
// InstallUpdate: under the layout's lock, an offer that is not newer than
// the version in the folder "current" names is refused before anything is
// downloaded. The package (a .tar.gz of one version folder) is downloaded
// from an https address into a private folder (capped in size); nothing of it
// is unpacked before its SHA-256 digest and the signature of
// version|digest verify. It is unpacked with libarchive into a new copy
// folder of that version (absolute paths, "..", links leading out of the
// folder once every link of the package is followed, hard links, device
// files, and a version folder that is not a folder refused), its "version"
// file must equal the signed version and be newer than the running one, then
// the copy is put in place (PlaceVersionCopy). The new program is started
// detached with the argument list --finish-update <version> --after-pid
// <pid>, and this one quits.
//
// FinishUpdate (the new process): waits for the old process to end, points
// "current.new" at the new version and rename(2)s it over "current" (never
// back to an older version than the one "current" names then), keeps the
// previous version and removes older ones.
//
// What a cut at any step leaves is mended or cleared by the next start
// (ClearInterruptedInstall).
//
// Widget-free: errors come back as the French texts the caller shows.

#include "uSignedBlock.h"
#include "uVersionLayout.h"

#include <QString>
#include <QStringList>
#include <functional>

// The steps of an install ("downloaded", "verified", "unpacked", then those of
// PlaceVersionCopy, "launched"), of the new version's finish ("waited", a
// mend's, "linked", "switched", "pruned") and of a start's mend (TidyLayout).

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

struct TFinishOptions
{
    int WaitMs = 120000;       // bounds the wait for the old process and the lock
    TUpdateStepHook AfterStep;  // none in the program
    std::function<void()> OnWait;  // told once when that wait begins
};

struct TFinishOutcome
{
    QString Error;         // "" when "current" names the version
    QString NewerVersion;  // the newer version "current" named: it was left on it
};

// The new process's part: under the layout's lock, once the old process has
// ended, "current" names AVersion, unless it names a newer version (installed
// meanwhile), which it keeps. Nothing changes on an error.
TFinishOutcome FinishUpdate(const TUpdateLayout &ALayout, const QString &AVersion, qint64 AAfterPid,
                            const TFinishOptions &AOptions = {});

// For the program's main: when the arguments hold --finish-update <version>
// --after-pid <pid>, finishes the update and returns true (start-up then goes
// on as usual); false when the arguments do not ask for it. When a newer
// version than this one is installed, AStartInstead receives the program to
// start in this one's place (current/bin/tolvane), else "".
bool FinishUpdateFromArguments(const QStringList &AArgs, QString *AError = nullptr, QString *AStartInstead = nullptr,
                               const TFinishOptions &AOptions = {});

// For the program's start, when AExePath is the program of a per-user
// installation: mends and clears what a cut install left (TidyLayout), never
// the folder "current" names; nothing while another writer holds the layout.
void ClearInterruptedInstall(const TUpdateLayout &ALayout, const QString &AExePath,
                             const TUpdateStepHook &AAfterStep = {});
