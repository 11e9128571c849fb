#pragma once
// The profile's temporary folder and the full data wipe.
//
// Files written for the user to open (attachments, previews) are recorded
// with their modification time in the folder's manifest ".tolv_manifest";
// the clean-up at start and at exit deletes everything else and every
// recorded file the user left unchanged, and asks before deleting one the
// user changed. The data wipe is armed by a marker "wipe.pending" in the data
// root; the next start, finding it fresh, waits for the arming process to end
// and deletes the data root of every profile.

#include "uClock.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// CurrentProfileDir() + "/Temp" (not created).
QString ProfileTempDir();

// Deletes a file, a link (never followed) or a folder with everything in it.
// A missing path counts as deleted; an empty path gives false. Folders
// without write permission are opened up first. True when the path is gone.
bool DeleteTree(const QString &APath);

// The modification time of the file itself (a link is not followed) in
// nanoseconds since 1970-01-01 UTC; 0 when unreadable.
qint64 GetFileWriteStamp(const QString &APath);

// The manifest: one line per recorded file, "<stamp>|<exact file name>".
using TTempManifest = QHash<QString, qint64>;
TTempManifest LoadTempManifest(const QString &ADir);
// Writes (atomically) the entries whose file still exists in ADir; with none
// left the manifest is deleted.
void SaveTempManifest(const QString &ADir, const TTempManifest &AEntries);

// Records a file just written directly into ProfileTempDir() for the user.
// Files elsewhere are ignored; errors are swallowed.
void RegisterTempFile(const QString &AFileName);

// An installer or restart script ("Tolv_update_*", "Tolv_restart_*", any
// case) written less than an hour before ANowUtc.
bool IsRecentScriptFile(const QString &APath, const QDateTime &ANowUtc);

// Receives the names of the files the user changed; true deletes them.
using TConfirmDeleteChanged = std::function<bool(const QStringList &)>;

// Cleans ProfileTempDir(): every subfolder and every file except the
// manifest, recent scripts and recorded files the user changed; those are
// deleted only when AConfirm is given and answers true. Never raises.
void PruneTempFolder(const TConfirmDeleteChanged &AConfirm = {}, TClock &AClock = GlobalClock());

// "wipe.pending" in the data root.
QString WipeMarkerPath();
// Writes the marker with this process's id, creating the data root when
// missing. Raises "Dossier de données introuvable." without a data root.
void RequestDataWipe();
// Deletes the marker (nothing without a data root).
void CancelDataWipe();
// Reads and deletes the marker; true with the arming process's id when the
// marker is less than 2 minutes old and holds a non-zero number.
bool CheckPendingWipe(qint64 &APid, TClock &AClock = GlobalClock());

// A data root the wipe may delete: absolute, named "Tolvmel", not directly
// under "/".
bool IsWipeableDataRoot(const QString &ADataRoot);

enum class TWipeIcon { Information, Warning };
using TWipeReporter = std::function<void(const QString &AText, TWipeIcon AIcon)>;

// Waits up to 120 s for process APid (0: none) to end, deletes the data root
// (up to 30 attempts 1 s apart; all of it but the installation's "app.ini",
// which holds no user data), removes the desktop registration (never the
// installation's menu entry) and reports through AReport. Nothing is deleted
// when the process does not end or the data root is not wipeable.
void PerformDataWipe(qint64 APid, const TWipeReporter &AReport, TClock &AClock = GlobalClock());
