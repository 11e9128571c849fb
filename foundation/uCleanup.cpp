/*
 * Deletes file trees with raw POSIX calls that never follow links, keeps a manifest of the
 * temporary files written for the user, and runs the two-step data wipe. Each manifest entry holds
 * the file's modification time in nanoseconds, so the clean-up can tell files the user left alone
 * from files the user edited. RegisterTempFile loads the manifest, adds one entry and saves it.
 * PruneTempFolder deletes unrecorded and unchanged files, asks about edited ones, then saves the
 * manifest; saving drops every entry whose file is gone. RequestDataWipe writes a marker holding
 * the process id; at the next start CheckPendingWipe consumes that marker, and PerformDataWipe
 * waits for that process to end before emptying the data root.
 */
#include "uCleanup.h"

#include "uDataRoot.h"
#include "uException.h"
#include "uFilePaths.h"
#include "uFileTypes.h"
#include "uProcesses.h"
#include "uProfiles.h"
#include "uWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kManifestName(".tolv_manifest");
const QLatin1String kWipeMarkerName("wipe.pending");
// Scripts younger than one hour survive the clean-up.
constexpr qint64 kScriptGraceMs = 60LL * 60 * 1000;
// A wipe marker older than two minutes is stale and is ignored.
constexpr qint64 kWipeMarkerMaxAgeMs = 2LL * 60 * 1000;
// Upper bound, 120 s, on waiting for the process that armed the wipe.
constexpr qint64 kWipeWaitMs = 120000;
// Up to 30 deletion attempts, with a 1 s pause after each failure.
constexpr int kWipeAttempts = 30;

// Forward declaration, because EmptyFolderAt and DeleteTreeAt call each other recursively.
bool DeleteTreeAt(const QByteArray &APath);

// Deletes every entry of the folder APath (opened up first when we may not
// write to it) but the one named AKeep; true when all of them went.
bool EmptyFolderAt(const QByteArray &APath, mode_t AMode, const QByteArray &AKeep = {})
{
    // Listing needs read, unlinking children needs write and reaching them needs execute; a folder
    // with mode 0500 gets owner rwx added before it is opened.
    if ((AMode & S_IRWXU) != S_IRWXU)
        chmod(APath.constData(), AMode | S_IRWXU);
    DIR *dir = opendir(APath.constData());
    if (!dir)
        return false;
    // All names are collected and the directory is closed before anything is deleted, so no
    // deletion happens during the readdir walk.
    QList<QByteArray> children;
    while (const dirent *e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != ".." && name != AKeep)
            children << APath + '/' + name;
    }
    closedir(dir);
    bool deleted = true;
    for (const QByteArray &child : children)
        deleted = DeleteTreeAt(child) && deleted;
    return deleted;
}

bool DeleteTreeAt(const QByteArray &APath)
{
    struct stat st {};
    // A path that has already vanished counts as deleted; any other lstat error is a failure.
    if (lstat(APath.constData(), &st) != 0)
        return errno == ENOENT;
    // lstat reports a symlink as a link, not as a folder, so a link to a folder is unlinked and
    // its target is left alone.
    if (!S_ISDIR(st.st_mode))
        return unlink(APath.constData()) == 0 || errno == ENOENT;
    // The emptying result is ignored here: rmdir fails on a folder left non-empty, and that gives
    // the false result.
    EmptyFolderAt(APath, st.st_mode);
    return rmdir(APath.constData()) == 0 || errno == ENOENT;
}

// Deletes the data root, but for the installation's "app.ini" (keys and
// addresses its administrator wrote, which the program only reads): with
// one, the root is emptied around it. True when nothing else is left.
bool DeleteDataRoot(const QString &ARoot)
{
    const QByteArray root = QFile::encodeName(ARoot);
    const QByteArray keep = QFile::encodeName(QFileInfo(AppIniFile()).fileName());
    struct stat st {}, iniSt {};
    // When the root is not a readable folder, or holds no app.ini, the whole root is deleted as a
    // tree (a file or link there is simply unlinked).
    if (lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || lstat((root + '/' + keep).constData(), &iniSt) != 0)
        return DeleteTreeAt(root);
    // The root folder itself stays because app.ini is still in it; success means every other entry
    // went.
    return EmptyFolderAt(root, st.st_mode, keep);
}

QDateTime StampToUtc(qint64 AStampNs)
{
    // Nanoseconds to milliseconds, truncating: 5000000250 ns becomes 5000 ms.
    return QDateTime::fromMSecsSinceEpoch(AStampNs / 1000000, Qt::UTC);
}

} // namespace

QString ProfileTempDir()
{
    return QDir(CurrentProfileDir()).filePath(QStringLiteral("Temp"));
}

bool DeleteTree(const QString &APath)
{
    // An empty path is refused rather than being passed to lstat.
    if (APath.isEmpty())
        return false;
    return DeleteTreeAt(QFile::encodeName(APath));
}

qint64 GetFileWriteStamp(const QString &APath)
{
    struct stat st {};
    if (APath.isEmpty() || lstat(QFile::encodeName(APath).constData(), &st) != 0)
        return 0;
    // Seconds times 10^9 plus nanoseconds: 5 s and 250 ns give 5000000250.
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

TTempManifest LoadTempManifest(const QString &ADir)
{
    TTempManifest entries;
    QFile f(QDir(ADir).filePath(kManifestName));
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    // Lines are split on LF and a trailing CR is chopped off, so a manifest with CRLF line ends
    // still parses.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype bar = line.indexOf('|');
        // At least one character is needed before the bar and one after it: "|a", "123|" and a
        // line without a bar are skipped.
        if (bar < 1 || bar + 1 >= line.size())
            continue;
        bool ok = false;
        qint64 stamp = line.left(bar).toLongLong(&ok);
        // A non-numeric stamp is kept as 0, so the entry survives; PruneTempFolder then sees the
        // file as changed whenever its current stamp is non-zero.
        if (!ok)
            stamp = 0;
        // When a name appears twice, the later line wins.
        entries.insert(QString::fromUtf8(line.mid(bar + 1)), stamp);
    }
    return entries;
}

void SaveTempManifest(const QString &ADir, const TTempManifest &AEntries)
{
    const QDir dir(ADir);
    QStringList names;
    for (auto it = AEntries.cbegin(); it != AEntries.cend(); ++it)
        if (!it.key().contains(QLatin1Char('/')) && QFileInfo(PathInFolder(ADir, it.key())).isFile())
            names << it.key();
    // Sorted, so the file's contents do not depend on the hash order.
    names.sort();
    const QString path = dir.filePath(kManifestName);
    // With nothing left, the manifest is removed rather than written empty.
    if (names.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QByteArray text;
    for (const QString &name : names)
        text += QByteArray::number(AEntries.value(name)) + '|' + name.toUtf8() + '\n';
    WriteFileWhole(path, text);
}

void RegisterTempFile(const QString &AFileName)
{
    try {
        const QFileInfo file(AFileName);
        // Both sides are made canonical so that links and relative paths compare equal; a missing
        // Temp folder gives an empty path, and then nothing is recorded.
        const QString tempDir = QFileInfo(ProfileTempDir()).canonicalFilePath();
        if (tempDir.isEmpty() || !file.isFile() || QFileInfo(file.absolutePath()).canonicalFilePath() != tempDir)
            return;
        TTempManifest entries = LoadTempManifest(tempDir);
        // The stamp is taken right after the file was written, so a later edit changes it;
        // registering the same name again replaces the old stamp.
        entries.insert(file.fileName(), GetFileWriteStamp(file.absoluteFilePath()));
        SaveTempManifest(tempDir, entries);
    } catch (...) {
    }
}

bool IsRecentScriptFile(const QString &APath, const QDateTime &ANowUtc)
{
    const QString name = QFileInfo(APath).fileName();
    if (!name.startsWith(QLatin1String("Tolv_update_"), Qt::CaseInsensitive)
        && !name.startsWith(QLatin1String("Tolv_restart_"), Qt::CaseInsensitive))
        return false;
    const qint64 stamp = GetFileWriteStamp(APath);
    // An unreadable stamp does not count as recent, so the clean-up deletes the file.
    if (stamp == 0)
        return false;
    // A stamp in the future gives a negative age, which is under the grace period, so the file is
    // kept.
    return StampToUtc(stamp).msecsTo(ANowUtc) < kScriptGraceMs;
}

void PruneTempFolder(const TConfirmDeleteChanged &AConfirm, TClock &AClock)
{
    try {
        const QString tempDir = ProfileTempDir();
        // Without a Temp folder there is nothing to clean and no manifest is written.
        if (!QFileInfo(tempDir).isDir())
            return;
        const QDir dir(tempDir);
        TTempManifest entries = LoadTempManifest(tempDir);
        const QDateTime now = AClock.NowUtc();
        QStringList changed;
        // Hidden and system entries are included, so dot files are cleaned too.
        const QFileInfoList list = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &info : list) {
            const QString path = info.absoluteFilePath();
            // Real subfolders go at once; a symlink to a folder falls through to the file
            // handling, and only the link is removed.
            if (info.isDir() && !info.isSymLink()) {
                DeleteTree(path);
                continue;
            }
            const QString name = info.fileName();
            // The manifest is skipped here and rewritten at the end.
            if (name == kManifestName || IsRecentScriptFile(path, now))
                continue;
            const auto recorded = entries.constFind(name);
            // Unrecorded files, and recorded files whose stamp still matches, are deleted now; a
            // recorded file whose stamp differs is held back for confirmation.
            if (recorded != entries.cend() && recorded.value() != GetFileWriteStamp(path))
                changed << name;
            else
                DeleteTree(path);
        }
        // With no callback, or when the callback answers false, the changed files and their
        // entries stay, so the next clean-up asks about them again.
        if (!changed.isEmpty() && AConfirm && AConfirm(changed))
            for (const QString &name : changed)
                DeleteTree(PathInFolder(tempDir, name));
        // Saving drops the entries of the files just deleted, because SaveTempManifest keeps only
        // files that still exist.
        SaveTempManifest(tempDir, entries);
    } catch (...) {
    }
}

QString WipeMarkerPath()
{
    return QDir(DataRootDir()).filePath(kWipeMarkerName);
}

void RequestDataWipe()
{
    QString root;
    try {
        // Any failure to find or create the data root becomes the single fixed message.
        root = EnsureDataRootDir();
    } catch (const Exception &) {
        throw Exception(QStringLiteral("Dossier de données introuvable."));
    }
    const QString marker = QDir(root).filePath(kWipeMarkerName);
    // The marker holds this process's id so that the next start can wait for this process to exit.
    if (!WriteFileWhole(marker, QByteArray::number(QCoreApplication::applicationPid())))
        throw Exception(QStringLiteral("Écriture impossible : %1").arg(marker));
}

void CancelDataWipe()
{
    try {
        // WipeMarkerPath may raise when there is no data root; that is swallowed.
        QFile::remove(WipeMarkerPath());
    } catch (...) {
    }
}

bool CheckPendingWipe(qint64 &APid, TClock &AClock)
{
    APid = 0;
    QString path;
    try {
        path = WipeMarkerPath();
    } catch (...) {
        return false;
    }
    if (!QFileInfo::exists(path))
        return false;
    bool valid = false;
    QByteArray text;
    {
        QFile f(path);
        // The stamp is read before the file is opened and removed.
        const qint64 stamp = GetFileWriteStamp(path);
        if (stamp != 0 && f.open(QIODevice::ReadOnly)) {
            text = f.read(64).trimmed();
            // Two minutes is the limit: a marker written 90 s before NowUtc is valid, one written
            // 150 s before is not.
            valid = StampToUtc(stamp).msecsTo(AClock.NowUtc()) < kWipeMarkerMaxAgeMs;
        }
    }
    // The marker is removed whether valid or not, so a single start consumes it; if the removal
    // fails, no wipe is reported.
    if (!QFile::remove(path))
        return false;
    if (!valid)
        return false;
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    // Non-numeric text, or a number of 0 or less, gives 0 and false.
    APid = ok && pid > 0 ? pid : 0;
    return APid != 0;
}

bool IsWipeableDataRoot(const QString &ADataRoot)
{
    if (ADataRoot.isEmpty() || !QDir::isAbsolutePath(ADataRoot))
        return false;
    // cleanPath folds ".", ".." and doubled slashes first, so "/home/u/x/../Tolvmel" is checked as
    // "/home/u/Tolvmel".
    const QString clean = QDir::cleanPath(ADataRoot);
    const QFileInfo info(clean);
    // The last component must match exactly, case included, and its parent must not be "/":
    // "/Tolvmel" is refused.
    return info.fileName() == QLatin1String("Tolvmel") && info.path() != QLatin1String("/");
}

void PerformDataWipe(qint64 APid, const TWipeReporter &AReport, TClock &AClock)
{
    QString root;
    try {
        root = DataRootDir();
    } catch (...) {
        return;
    }
    // Lets AReport be empty.
    auto report = [&AReport](const QString &text, TWipeIcon icon) {
        if (AReport)
            AReport(text, icon);
    };
    // An APid of 0 skips the wait.
    if (APid != 0 && !WaitForProcessEnd(APid, kWipeWaitMs, AClock)) {
        report(QStringLiteral("L'application ne s'est pas fermée : aucune donnée n'a été effacée."),
               TWipeIcon::Warning);
        return;
    }
    if (!IsWipeableDataRoot(root)) {
        report(QStringLiteral("Effacement refusé : dossier de données inattendu (%1).").arg(root),
               TWipeIcon::Warning);
        return;
    }
    bool deleted = false;
    // Each attempt retries the whole deletion, so at most about 30 s are spent sleeping.
    for (int attempt = 0; attempt < kWipeAttempts && !deleted; ++attempt) {
        deleted = DeleteDataRoot(root);
        if (!deleted)
            AClock.SleepMs(1000);
    }
    // The desktop registration is removed even when some files remain.
    RemoveShellRegistration();
    if (deleted)
        report(QStringLiteral("Vos données Tolvane ont été effacées de ce poste."), TWipeIcon::Information);
    else
        report(QStringLiteral("Certains fichiers n'ont pas pu être effacés (encore utilisés ?) :\r\n") + root,
               TWipeIcon::Warning);
}
