/*
 * Downloads, verifies and unpacks a signed update package for a per-user install, starts the new
 * program, and in that new process moves "current" onto it. InstallUpdate runs its checks from
 * cheapest to costliest: user install, readable key, https address, version name, layout lock,
 * newer than the version "current" names, download through Download, SHA-256 digest, RSA signature
 * of version|digest, UnpackUpdatePackage, then the package's own version and program. Only after
 * all of these does it place the copy and launch. FinishUpdate, reached through
 * FinishUpdateFromArguments, waits for the old pid and the same lock file, tidies the layout,
 * switches "current" unless a newer version already holds it, and prunes. ClearInterruptedInstall
 * tidies under that lock at start.
 */
#include "uUpdateInstaller.h"

#include "uAppInfo.h"
#include "uDataRoot.h"
#include "uFilePaths.h"
#include "uHttpClient.h"
#include "uInstanceLock.h"
#include "uPerfLog.h"
#include "uProcesses.h"
#include "uUpdateCheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

// InstallUpdate fills "%1" with AppIniFile(); the text is shared through the header so callers can
// recognise it.
const QString kUpdateKeyUnreadableMessage = QStringLiteral(
    "La clé publique des mises à jour de ce poste est illisible (clé PublicKey de la section [Update] du fichier "
    "%1) : erreur de configuration, à signaler à votre administrateur - aucune mise à jour n'est installée.");

const QString kUpdateNotInstalledMessage =
    QStringLiteral("Mise à jour impossible : le programme n'est pas installé dans le dossier de l'utilisateur.");

namespace {

// Prefix shared by every download-stage error, both in Download and in InstallUpdate's address and
// temporary-folder checks.
const QString KDownloadFailed = QStringLiteral("Echec du téléchargement de la mise à jour : ");

// A private folder (0700) for one download, removed when the object goes.
class TPrivateDir
{
public:
    // The parent is created first because mkdtemp needs it to exist. mkdtemp replaces the XXXXXX
    // in place inside templ and creates the folder with mode 0700. On failure FPath stays empty,
    // and InstallUpdate treats an empty Path() as an unavailable folder.
    explicit TPrivateDir(const QString &AParent)
    {
        QDir().mkpath(AParent);
        QByteArray templ = QFile::encodeName(QDir(AParent).filePath(QStringLiteral("Tolv_update_XXXXXX")));
        if (mkdtemp(templ.data()))
            FPath = QFile::decodeName(templ);
    }
    // Removing the folder here means the downloaded archive is deleted on every return of
    // InstallUpdate, including the early error returns.
    ~TPrivateDir()
    {
        if (!FPath.isEmpty())
            QDir(FPath).removeRecursively();
    }
    QString Path() const { return FPath; }

private:
    QString FPath;
};

// Returns lower-case hex, since QByteArray::toHex writes lower case, or "" when the file cannot be
// read. The caller treats "" as a mismatch.
QString Sha256HexOfFile(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Downloads AUrl into AFile; "" or the error text.
QString Download(const QString &AUrl, const QString &AFile, qint64 AMaxBytes)
{
    // WriteOnly truncates, so a reused name starts empty.
    QFile out(AFile);
    if (!out.open(QIODevice::WriteOnly))
        return KDownloadFailed + out.errorString();
    qint64 received = 0;
    bool tooLarge = false, writeFailed = false;
    THttpRequest request;
    request.Url = AUrl;
    request.MaxRedirects = 5;
    // Redirects are followed only to https targets, at most 5 of them.
    request.AllowRedirect = [](const QUrl &, const QUrl &to) { return to.scheme() == QLatin1String("https"); };
    // Bytes are counted before being written, and returning false aborts the transfer. With
    // AMaxBytes 100 and chunks of 60 then 60, received reaches 120 on the second chunk, which sets
    // tooLarge and is never written.
    request.OnData = [&](QByteArrayView chunk) {
        received += chunk.size();
        if (received > AMaxBytes) {
            tooLarge = true;
            return false;
        }
        if (out.write(chunk.data(), chunk.size()) != chunk.size()) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    THttpResponse r;
    try {
        THttpClient http;
        // Any exception from the client or the timing wrapper becomes error text; out is closed by
        // its destructor on that path.
        r = TimedHttp(QStringLiteral("Serveur"), QStringLiteral("telechargement de mise a jour"), AUrl,
                      [&] { return http.Execute(request); });
    } catch (const std::exception &e) {
        return KDownloadFailed + QString::fromUtf8(e.what());
    }
    // Closed before the checks so that QFileInfo below sees the flushed size.
    out.close();
    // The size and write checks come before the status check, so an aborted transfer reports its
    // real cause rather than a status code.
    if (tooLarge)
        return KDownloadFailed + QStringLiteral("le fichier dépasse la taille maximale autorisée.");
    if (writeFailed)
        return KDownloadFailed + out.errorString();
    // A non-2xx status, or an empty file even with 2xx, is refused.
    if (r.StatusCode < 200 || r.StatusCode > 299 || QFileInfo(AFile).size() == 0)
        return QStringLiteral("Echec du téléchargement de la mise à jour (réponse serveur invalide, code %1).")
            .arg(r.StatusCode);
    return {};
}

// The entry's path below the version folder ("" for the folder itself), or
// nothing when it lies elsewhere.
bool RelativeEntryPath(const QString &APath, const QString &AVersion, QString &ARelative)
{
    // Leading "./" prefixes are stripped repeatedly. With AVersion "1.2", "././1.2/bin/x" gives
    // "bin/x", while "1.2" and "1.2/" give "".
    QString path = APath;
    while (path.startsWith(QLatin1String("./")))
        path = path.mid(2);
    if (path.startsWith(QLatin1Char('/')) || path.isEmpty())
        return false;
    // SkipEmptyParts folds "1.2//bin" into ["1.2", "bin"]. The first part must be the version
    // folder's own name.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() != AVersion)
        return false;
    // A "." or ".." anywhere in the name refuses the entry.
    for (const QString &p : parts)
        if (p == QLatin1String("..") || p == QLatin1String("."))
            return false;
    ARelative = parts.mid(1).join(QLatin1Char('/'));
    return true;
}

// Follows ARelative, a path of the package, through every link of the
// package (ALinks: path -> target), as the system will once the folder is
// written: false when a step leaves the version folder, a target is absolute
// or empty, or the links loop.
bool ResolvesInside(const QHash<QString, QString> &ALinks, const QString &ARelative)
{
    // resolved holds the path walked so far, relative to the version folder; pending holds what
    // remains to walk.
    QStringList pending = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList resolved;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Stepping above the version folder fails.
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        // After each step the prefix is looked up as a link. A link is replaced by its target's
        // parts, put in front of what remains, so a relative target is read from the link's own
        // folder.
        const auto link = ALinks.constFind(resolved.join(QLatin1Char('/')));
        if (link == ALinks.constEnd())
            continue;
        // The 40-hop cap ends link loops. Worked example: bin/up -> ".." and bin/esc -> "up/..".
        // Checking "bin/esc": esc resolves to [bin] with pending [up, ..]; up resolves to [bin]
        // with pending [.., ..]; the first ".." empties resolved, and the second returns false.
        if (++hops > 40 || link->isEmpty() || link->startsWith(QLatin1Char('/')))
            return false;
        resolved.removeLast();
        pending = link->split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return true;
}

// Used twice: before download against the version "current" names, and after unpacking against the
// running version.
QString NotNewerMessage(const QString &AVersion, const QString &AInstalled)
{
    return QStringLiteral("Mise à jour refusée : la version %1 n'est pas plus récente que la version installée (%2).")
        .arg(AVersion, AInstalled);
}

} // namespace

QString UnpackUpdatePackage(const QString &AArchive, const QString &ADestDir, const QString &AVersion)
{
    // Any earlier content is removed first, so the unpacked tree holds only this package's
    // entries.
    const QString root = SystemAbsolutePath(ADestDir);
    QDir(root).removeRecursively();
    if (!QDir().mkpath(root))
        return QStringLiteral("impossible de créer %1").arg(ADestDir);
    QString error;
    archive *in = archive_read_new();
    archive_read_support_filter_gzip(in);
    archive_read_support_format_tar(in);
    archive *out = archive_write_disk_new();
    // Entry names are checked below and rewritten to absolute paths inside
    // the destination; the writer still refuses to write through a link.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                            | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // The archive is read in blocks of 65536 bytes.
    if (archive_read_open_filename(in, QFile::encodeName(AArchive).constData(), 65536) != ARCHIVE_OK) {
        error = QStringLiteral("paquet illisible (%1)").arg(QString::fromUtf8(archive_error_string(in)));
    } else {
        archive_entry *entry = nullptr;
        int rc;
        // Once every entry is read, each link is followed through the
        // package's other links: a link that stays inside on its own text may
        // leave through another ("bin/up -> .." and "bin/esc -> up/.."). The
        // writer refuses to write through a link meanwhile, and a refused
        // folder is removed without following any.
        QHash<QString, QString> links;
        // The loop stops at the first refused entry or at any header result other than ARCHIVE_OK.
        while (error.isEmpty() && (rc = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
            const char *raw = archive_entry_pathname_utf8(entry);
            // The UTF-8 name is preferred; the raw name is the fallback when none is stored.
            const QString name = QString::fromUtf8(raw ? raw : archive_entry_pathname(entry));
            QString relative;
            const mode_t type = archive_entry_filetype(entry);
            if (!RelativeEntryPath(name, AVersion, relative))
                error = QStringLiteral("entrée hors du dossier de la version : %1").arg(name);
            // The version folder itself is a folder: as a link (or a file) it
            // would put the version, and its removal, somewhere else.
            else if (relative.isEmpty() && type != AE_IFDIR)
                error = QStringLiteral("le dossier de la version n'est pas un dossier : %1").arg(name);
            else if (archive_entry_hardlink(entry))
                error = QStringLiteral("lien physique refusé : %1").arg(name);
            else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
                error = QStringLiteral("fichier spécial refusé : %1").arg(name);
            if (!error.isEmpty())
                break;
            // links tracks the entry last written at each path. A later file or folder at a link's
            // path removes that link, so only links that end up on disk are followed below.
            if (type == AE_IFLNK) {
                const char *target = archive_entry_symlink(entry);
                links.insert(relative, QString::fromUtf8(target ? target : ""));
            } else {
                links.remove(relative);
            }
            // Joined as text: a name that starts with ":" is a file of the
            // version folder like another.
            const QString target = relative.isEmpty() ? root : PathInFolder(root, relative);
            // After cleanPath the target must be root itself or lie under root plus "/". A sibling
            // such as root + "x" does not pass.
            if (target != root && !QDir::cleanPath(target).startsWith(root + QLatin1Char('/'))) {
                error = QStringLiteral("entrée hors du dossier de la version : %1").arg(name);
                break;
            }
            // The writer receives the absolute target, not the name from the archive.
            archive_entry_copy_pathname(entry, QFile::encodeName(target).constData());
            // Masking with 0755 drops setuid, setgid, sticky and group/other write bits: 04777
            // becomes 0755 and 0644 stays 0644.
            archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
            if (archive_write_header(out, entry) != ARCHIVE_OK) {
                error = QStringLiteral("écriture impossible de %1 (%2)").arg(name, QString::fromUtf8(archive_error_string(out)));
                break;
            }
            // Data is copied block by block with its offsets. A failed write is turned into
            // ARCHIVE_FATAL so the EOF test below reports damage.
            if (type == AE_IFREG) {
                const void *buf = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                int r;
                while ((r = archive_read_data_block(in, &buf, &size, &offset)) == ARCHIVE_OK)
                    if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK) {
                        r = ARCHIVE_FATAL;
                        break;
                    }
                if (r != ARCHIVE_EOF) {
                    error = QStringLiteral("paquet endommagé (%1)").arg(name);
                    break;
                }
            }
            archive_write_finish_entry(out);
        }
        // A header loop that ended without EOF, and without a refusal already set, means a
        // truncated or corrupt archive.
        if (error.isEmpty() && rc != ARCHIVE_EOF)
            error = QStringLiteral("paquet endommagé (%1)").arg(QString::fromUtf8(archive_error_string(in)));
        // Links are checked only once every entry has been read, because a target may be defined
        // by a later entry.
        for (auto link = links.cbegin(); error.isEmpty() && link != links.cend(); ++link)
            if (!ResolvesInside(links, link.key()))
                error = QStringLiteral("lien sortant du dossier : %1/%2").arg(AVersion, link.key());
    }
    archive_write_close(out);
    archive_write_free(out);
    archive_read_free(in);
    // On any refusal the whole destination is removed, so no partial version folder remains.
    if (!error.isEmpty())
        QDir(root).removeRecursively();
    return error;
}

QString InstallUpdate(const QString &AUrl, const QString &AVersion, const QString &ASha256Hex,
                      const QString &ASignatureBase64, const TUpdateEnvironment &AEnv)
{
    // Each check before the lock is cheap and touches nothing on disk.
    if (!IsUserInstall(AEnv.Layout, AEnv.ExePath))
        return kUpdateNotInstalledMessage;
    // A key this installation cannot read is its own configuration fault, not
    // a forged update: said as such before anything is downloaded.
    if (!RsaPublicKeyReadable(AEnv.Key))
        return kUpdateKeyUnreadableMessage.arg(AppIniFile());
    if (!IsHttpsUrl(AUrl))
        return KDownloadFailed + QStringLiteral("adresse non sécurisée (https exigé).");
    if (!IsVersionName(AVersion))
        return QStringLiteral("Mise à jour refusée : numéro de version invalide.");
    // The lock is held until this function returns, past the new program's start. FinishUpdate in
    // the new process therefore waits for both this process's end and the lock.
    TInstanceLock lock(TLockKind::Flock);
    if (!lock.Acquire(AEnv.Layout.LockFile()))
        return QStringLiteral("Mise à jour impossible : une autre mise à jour est en cours d'installation.");
    const auto step = [&AEnv](const char *AName) {
        if (AEnv.AfterStep)
            AEnv.AfterStep(AName);
    };
    // The version "current" names may be newer than this program (installed
    // beside it meanwhile): never put an older one in its place.
    const QString currentFolder = CurrentFolderName(AEnv.Layout);
    const QString installed =
        currentFolder.isEmpty() ? QString() : VersionOfFolder(PathInFolder(AEnv.Layout.VersionsDir(), currentFolder));
    // Equal versions are refused too: offer "1.4" against installed "1.4.0" compares as 0.
    if (!installed.isEmpty() && CompareVersions(AVersion, installed) <= 0)
        return NotNewerMessage(AVersion, installed);

    TPrivateDir dir(AEnv.DownloadParent);
    if (dir.Path().isEmpty())
        return KDownloadFailed + QStringLiteral("dossier temporaire indisponible.");
    // The file name carries the time to the millisecond.
    const QString file = QDir(dir.Path()).filePath(
        QStringLiteral("Tolv_update_%1.tar.gz").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"))));
    QString error = Download(AUrl, file, AEnv.MaxDownloadBytes);
    if (!error.isEmpty())
        return error;
    step("downloaded");

    const QString digest = Sha256HexOfFile(file);
    // The announced digest is trimmed and compared case-insensitively, so an upper-case
    // announcement still matches.
    if (digest.isEmpty() || digest.compare(ASha256Hex.trimmed(), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Le fichier téléchargé ne correspond pas à l'empreinte attendue (téléchargement corrompu "
                              "ou altéré) - installation annulée par sécurité.");
    bool signedOk = false;
    try {
        // The signed text uses the computed lower-case digest, matching the format described in
        // uUpdateCheck.h. Any exception counts as an invalid signature.
        signedOk = VerifyRsaSignature(AVersion + QLatin1Char('|') + digest, ASignatureBase64, AEnv.Key);
    } catch (const std::exception &) {
        signedOk = false;
    }
    if (!signedOk)
        return QStringLiteral("La signature de la mise à jour est invalide - installation annulée par sécurité "
                              "(risque de falsification).");
    step("verified");

    // Unpacked in a folder of its own: never into the folder "current" names.
    const QString partial = NewVersionCopyFolder(AEnv.Layout, AVersion);
    if (partial.isEmpty())
        return QStringLiteral("Mise à jour impossible : dossier %1 inaccessible.").arg(AEnv.Layout.VersionsDir());
    error = UnpackUpdatePackage(file, partial, AVersion);
    // The archive is deleted right after unpacking, whatever the result.
    QFile::remove(file);
    if (!error.isEmpty())
        return QStringLiteral("Mise à jour refusée : %1.").arg(error);
    // The package's own "version" file must equal the signed version. It must also be newer than
    // the running program, which can differ from the version "current" names.
    const QString packaged = VersionOfFolder(partial);
    if (packaged != AVersion)
        error = QStringLiteral("Mise à jour refusée : la version du paquet (%1) ne correspond pas à la version annoncée (%2).")
                    .arg(packaged, AVersion);
    else if (CompareVersions(AVersion, AEnv.CurrentVersion) <= 0)
        error = NotNewerMessage(AVersion, AEnv.CurrentVersion);
    else if (!QFileInfo(QDir(partial).filePath(QStringLiteral("bin/tolvane"))).isExecutable())
        error = QStringLiteral("Mise à jour refusée : le paquet ne contient pas le programme.");
    if (error.isEmpty()) {
        step("unpacked");
        error = PlaceVersionCopy(AEnv.Layout, partial, AVersion, false, step);
    }
    if (!error.isEmpty()) {
        // Any refusal from here on removes the copy folder, unless "current" names it.
        RemoveUnlessCurrent(AEnv.Layout, partial);
        return error;
    }

    // BeforeLaunch runs before the start, so the new process can take the single instance that
    // this one releases.
    if (AEnv.BeforeLaunch)
        AEnv.BeforeLaunch();
    // FinishUpdateFromArguments in the new program reads these arguments back.
    const QStringList args{QStringLiteral("--finish-update"), AVersion, QStringLiteral("--after-pid"),
                           QString::number(qint64(getpid()))};
    // A missing StartDetached counts as a failed start.
    if (!AEnv.StartDetached || !AEnv.StartDetached(AEnv.Layout.ProgramOf(AVersion), args))
        return QStringLiteral("Mise à jour impossible : la nouvelle version n'a pas pu être lancée.");
    step("launched");
    if (AEnv.Quit)
        AEnv.Quit();
    return {};
}

TFinishOutcome FinishUpdate(const TUpdateLayout &ALayout, const QString &AVersion, qint64 AAfterPid,
                            const TFinishOptions &AOptions)
{
    TFinishOutcome outcome;
    if (!IsVersionName(AVersion)) {
        outcome.Error = QStringLiteral("numéro de version invalide");
        return outcome;
    }
    // One deadline covers both the old process's end and the lock.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + AOptions.WaitMs;
    TInstanceLock lock(TLockKind::Flock);
    bool told = false;
    // The loop runs while the old pid lives or the lock is busy, polling every 50 ms.
    while (IsProcessAlive(AAfterPid) || !lock.Acquire(ALayout.LockFile())) {
        if (!told && AOptions.OnWait)
            AOptions.OnWait();
        told = true;
        if (QDateTime::currentMSecsSinceEpoch() > deadline) {
            outcome.Error = QStringLiteral("l'ancienne version ne s'est pas fermée");
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const TUpdateStepHook step = [&AOptions](const char *AName) {
        if (AOptions.AfterStep)
            AOptions.AfterStep(AName);
    };
    step("waited");
    // "current" left on a stand-in (a cut install beside this one) names its
    // version's folder again first: that folder, not the stand-in, is the
    // previous version kept below.
    TidyLayout(ALayout, step);
    // The version's folder must be complete before "current" may name it.
    if (!IsCompleteVersion(ALayout.VersionDir(AVersion))) {
        outcome.Error = QStringLiteral("la version %1 n'est pas installée").arg(AVersion);
        return outcome;
    }
    const QString previous = CurrentFolderName(ALayout);
    // A newer version installed while this one waited stays the one that runs.
    const QString installed =
        previous.isEmpty() ? QString() : VersionOfFolder(PathInFolder(ALayout.VersionsDir(), previous));
    // A newer version already named by "current" is left in place: NewerVersion is reported and
    // nothing changes.
    if (!installed.isEmpty() && CompareVersions(installed, AVersion) > 0) {
        outcome.NewerVersion = installed;
        outcome.Error = QStringLiteral("la version %1, plus récente, est déjà installée").arg(installed);
        return outcome;
    }
    outcome.Error = PointCurrent(ALayout, AVersion, step);
    if (!outcome.Error.isEmpty())
        return outcome;
    step("switched");
    // The previous version stays for a way back (its version's folder when
    // "current" was still on a stand-in of it); older ones go.
    const QString standsFor = StandInVersion(previous);
    const QString kept = standsFor.isEmpty() ? previous : standsFor;
    // Every folder except AVersion and kept is removed unless "current" names it. Example: folders
    // 1.1, 1.2 and 1.3, with previous 1.2 and AVersion 1.3, remove only 1.1.
    for (const QString &name : QDir(ALayout.VersionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name != AVersion && name != kept)
            RemoveUnlessCurrent(ALayout, PathInFolder(ALayout.VersionsDir(), name));
    step("pruned");
    return outcome;
}

void ClearInterruptedInstall(const TUpdateLayout &ALayout, const QString &AExePath, const TUpdateStepHook &AAfterStep)
{
    // Only per-user installs are tidied, and only when the lock is free.
    if (!IsUserInstall(ALayout, AExePath))
        return;
    TInstanceLock lock(TLockKind::Flock);
    if (!lock.Acquire(ALayout.LockFile()))
        return;  // another writer is under way
    TidyLayout(ALayout, AAfterStep);
}

bool FinishUpdateFromArguments(const QStringList &AArgs, QString *AError, QString *AStartInstead,
                               const TFinishOptions &AOptions)
{
    const qsizetype i = AArgs.indexOf(QStringLiteral("--finish-update"));
    const qsizetype p = AArgs.indexOf(QStringLiteral("--after-pid"));
    // --finish-update without a following value is not treated as a request.
    if (i < 0 || i + 1 >= AArgs.size())
        return false;
    // A missing or unparsable pid gives 0.
    const qint64 pid = p >= 0 && p + 1 < AArgs.size() ? AArgs[p + 1].toLongLong() : 0;
    const TUpdateLayout layout = TUpdateLayout::ForUser();
    const TFinishOutcome outcome = FinishUpdate(layout, AArgs[i + 1], pid, AOptions);
    if (AError)
        *AError = outcome.Error;
    // Receives the "current" program path only when a newer version kept "current".
    if (AStartInstead)
        *AStartInstead = outcome.NewerVersion.isEmpty() ? QString() : layout.CurrentProgram();
    return true;
}
