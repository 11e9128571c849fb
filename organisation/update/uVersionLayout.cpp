/*
 * Keeps the per-user versions folder and its "current" link consistent while versions are added or
 * replaced. New copies are built in mkdtemp folders marked ".partial", moved into place by
 * rename(2), and "current" changes only when a fresh "current.new" link is renamed over it. Every
 * removal goes through RemoveUnlessCurrent, which looks "current" up again each time, so the
 * folder it names is kept. InstallBuiltProgram shows the expected order: take the lock,
 * TidyLayout, NewVersionCopyFolder, fill the copy with its "version" file last, then
 * PlaceVersionCopy, with the step hook told after each finished step.
 */
#include "uVersionLayout.h"

#include "uFilePaths.h"
#include "uInstanceLock.h"
#include "uWholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QLatin1String KCopyMark(".partial");

QString SystemError(int AError)
{
    return QString::fromLocal8Bit(strerror(AError));
}

QString InVersions(const TUpdateLayout &ALayout, const QString &AName)
{
    return PathInFolder(ALayout.VersionsDir(), AName);
}

// True when "current" names AFolder: by its link's own text or once every
// link is followed.
bool IsCurrentsFolder(const TUpdateLayout &ALayout, const QString &AFolder)
{
    // A missing "current", or a plain file or folder in its place, names no folder, so nothing
    // counts as current then.
    const QFileInfo current(ALayout.CurrentLink());
    if (!current.isSymLink())
        return false;
    const QString folder = SystemAbsolutePath(AFolder);
    // First compares the link's own text made absolute, which still works when the target is gone.
    // The canonical comparison below catches a "current" that reaches the folder through further
    // links.
    if (SystemAbsolutePath(current.symLinkTarget()) == folder)
        return true;
    const QString canonical = current.canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(folder).canonicalFilePath();
}

// Copies the folder AFrom into the existing folder ATo: files as hard links
// when AHardLinks (a real copy where the file system refuses them), folders
// with their modes, links as links. Nothing is followed.
bool CopyTree(const QString &AFrom, const QString &ATo, bool AHardLinks)
{
    const QStringList names =
        QDir(AFrom).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString from = PathInFolder(AFrom, name), to = PathInFolder(ATo, name);
        const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
        struct stat st {};
        if (lstat(src.constData(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            // The buffer is one byte longer than lstat's size, so a result that fills it means the
            // link changed length between the calls. That case is treated as a failure rather than
            // copying a cut-off target.
            QByteArray target(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = readlink(src.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size())
                return false;
            target.truncate(n);
            if (symlink(target.constData(), dst.constData()) != 0)
                return false;
        } else if (S_ISDIR(st.st_mode)) {
            // Each folder is created with the source's permission bits before recursing, so its
            // contents are copied into an existing folder, as the recursion requires.
            if (mkdir(dst.constData(), st.st_mode & 0777) != 0 || !CopyTree(from, to, AHardLinks))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            // When link(2) fails, for example across file systems, the code falls through to a
            // real copy and then restores the permission bits that QFile::copy does not keep.
            if (AHardLinks && link(src.constData(), dst.constData()) == 0)
                continue;
            if (!QFile::copy(from, to) || chmod(dst.constData(), st.st_mode & 0777) != 0)
                return false;
        }
        // A version holds nothing else.
    }
    return true;
}

// Makes room for a new copy at AFinal, a folder "current" does not name:
// an older folder there goes ("removed"). "" or the error.
QString ClearVersionFolder(const TUpdateLayout &ALayout, const QString &AFinal, const TUpdateStepHook &AStep)
{
    // A link at the version's place is refused, never followed, so removing it cannot reach
    // another folder.
    if (QFileInfo(AFinal).isSymLink())
        return QStringLiteral("Mise à jour impossible : %1 n'est pas un dossier.").arg(AFinal);
    if (!QFileInfo::exists(AFinal))
        return {};
    // Re-checking existence after removal catches the false case: RemoveUnlessCurrent returns
    // false for the folder "current" names, and removeRecursively can leave part of a tree behind.
    if (!RemoveUnlessCurrent(ALayout, AFinal) || QFileInfo::exists(AFinal))
        return QStringLiteral("Mise à jour impossible : le dossier %1 n'a pas pu être retiré.").arg(AFinal);
    AStep("removed");
    return {};
}

// PointCurrent, its error said as the failure of an update.
QString SwitchCurrent(const TUpdateLayout &ALayout, const QString &AName)
{
    const QString error = PointCurrent(ALayout, AName);
    return error.isEmpty() ? QString() : QStringLiteral("Mise à jour impossible : %1.").arg(error);
}

// "current" names the whole copy AStandIn of AVersion: the version's folder
// becomes a copy of it (hard links, renamed into place in one step), then
// "current" names that folder again and the stand-in goes. A cut at any step
// leaves "current" on a whole folder.
QString SettleStandIn(const TUpdateLayout &ALayout, const QString &AStandIn, const QString &AVersion,
                      const TUpdateStepHook &AStep)
{
    const QString final = ALayout.VersionDir(AVersion);
    const QString standIn = InVersions(ALayout, AStandIn);
    QString error = ClearVersionFolder(ALayout, final, AStep);
    if (!error.isEmpty())
        return error;
    const QString copy = NewVersionCopyFolder(ALayout, AVersion);
    if (copy.isEmpty() || !CopyTree(standIn, copy, true)) {
        // errno is saved before RemoveUnlessCurrent runs, so the message reports the copy's
        // failure and not an error from the cleanup.
        const int error = errno;
        if (!copy.isEmpty())
            RemoveUnlessCurrent(ALayout, copy);
        return QStringLiteral("Mise à jour impossible : copie de %1 impossible (%2).").arg(standIn, SystemError(error));
    }
    // rename(2) of the whole copy onto the cleared name makes the version's folder appear complete
    // in one step.
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(final).constData()) != 0) {
        const int error = errno;
        RemoveUnlessCurrent(ALayout, copy);
        return QStringLiteral("Mise à jour impossible : le dossier %1 n'a pas pu être mis en place (%2).")
            .arg(final, SystemError(error));
    }
    AStep("copied");
    error = SwitchCurrent(ALayout, AVersion);
    if (!error.isEmpty())
        return error;
    AStep("switched");
    RemoveUnlessCurrent(ALayout, standIn);
    AStep("cleared");
    return {};
}

// Removes "current.new", the copies never put in place or left by a stand-in,
// and versions half removed; never the folder "current" names nor a link.
void ClearLeftovers(const TUpdateLayout &ALayout)
{
    // A "current.new" left by an interrupted PointCurrent is removed only when it is a link.
    const QString next = ALayout.CurrentLink() + QStringLiteral(".new");
    if (QFileInfo(next).isSymLink())
        QFile::remove(next);
    const QStringList names = QDir(ALayout.VersionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = InVersions(ALayout, name);
        const QFileInfo fi(path);
        if (fi.isSymLink() || !fi.isDir())
            continue;
        // Any name containing ".partial" is removed, even when complete. So is any folder without
        // its program or "version" file, such as one left half removed. RemoveUnlessCurrent still
        // spares the folder "current" names.
        if (name.contains(KCopyMark) || !IsCompleteVersion(path))
            RemoveUnlessCurrent(ALayout, path);
    }
}

TUpdateStepHook OrNothing(const TUpdateStepHook &AStep)
{
    // An empty hook is swapped for a no-op, so the callers below can report steps without checking
    // it first.
    return AStep ? AStep : [](const char *) {};
}

} // namespace

bool IsVersionName(const QString &AVersion)
{
    // One to eight groups of one to nine digits joined by single dots. "1.10.3" matches; "1..2",
    // ".5" and "v1" do not, so the name cannot carry a slash or "..".
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    return form.match(AVersion).hasMatch();
}

bool IsCompleteVersion(const QString &AVersionDir)
{
    // The "version" file is written last when a copy is built, so a folder that has it, and a
    // runnable bin/tolvane, is taken as whole.
    const QFileInfo program(PathInFolder(AVersionDir, QStringLiteral("bin/tolvane")));
    return program.isFile() && program.isExecutable()
        && QFileInfo(PathInFolder(AVersionDir, QStringLiteral("version"))).isFile();
}

QString VersionOfFolder(const QString &AVersionDir)
{
    QFile f(PathInFolder(AVersionDir, QStringLiteral("version")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

QString CurrentFolderName(const TUpdateLayout &ALayout)
{
    const QFileInfo current(ALayout.CurrentLink());
    if (!current.isSymLink())
        return {};
    // Example: "current" -> "versions/2.0" gives "2.0". A target nested deeper, such as
    // "versions/2.0/bin", gives "" through the slash test at the end.
    const QString prefix = SystemAbsolutePath(ALayout.VersionsDir()) + QLatin1Char('/');
    QString target = SystemAbsolutePath(current.symLinkTarget());
    if (!target.startsWith(prefix)) {
        // Named through other links: the folder they lead to.
        target = current.canonicalFilePath();
        const QString versions = QFileInfo(ALayout.VersionsDir()).canonicalFilePath();
        if (target.isEmpty() || versions.isEmpty() || !target.startsWith(versions + QLatin1Char('/')))
            return {};
        target = target.mid(versions.size() + 1);
    } else {
        target = target.mid(prefix.size());
    }
    return target.contains(QLatin1Char('/')) ? QString() : target;
}

QString StandInVersion(const QString &AFolderName)
{
    // "2.0.partial.Ab12Cd": mark 3, end 11, and the character at 11 is '.', so the result is
    // "2.0". "2.0.partialX" fails the dot test, and ".partial" at position 0 has no version before
    // it.
    const qsizetype mark = AFolderName.indexOf(KCopyMark);
    if (mark <= 0)
        return {};
    const qsizetype end = mark + KCopyMark.size();
    if (end != AFolderName.size() && AFolderName[end] != QLatin1Char('.'))
        return {};
    const QString version = AFolderName.left(mark);
    return IsVersionName(version) ? version : QString();
}

QString PointCurrent(const TUpdateLayout &ALayout, const QString &AName, const TUpdateStepHook &AStep)
{
    const QByteArray next = QFile::encodeName(ALayout.CurrentLink() + QStringLiteral(".new"));
    const QByteArray current = QFile::encodeName(ALayout.CurrentLink());
    // A stale "current.new" is removed first because symlink(2) will not overwrite an existing
    // name. ENOENT simply means there was none.
    if (unlink(next.constData()) != 0 && errno != ENOENT)
        return QStringLiteral("lien %1 impossible (%2)").arg(QFile::decodeName(next), SystemError(errno));
    // The target is relative, "versions/<name>", so it resolves from the folder holding "current"
    // and survives that folder being moved.
    const QByteArray target = QFile::encodeName(QStringLiteral("versions/") + AName);
    if (symlink(target.constData(), next.constData()) != 0)
        return QStringLiteral("lien %1 impossible (%2)").arg(QFile::decodeName(next), SystemError(errno));
    if (AStep)
        AStep("linked");
    // rename(2) replaces "current" in one step, so readers see either the old target or the new
    // one. On failure the new link is removed and "current" is left unchanged.
    if (std::rename(next.constData(), current.constData()) != 0) {
        const int error = errno;
        unlink(next.constData());
        return QStringLiteral("remplacement de %1 impossible (%2)").arg(QFile::decodeName(current), SystemError(error));
    }
    return {};
}

bool RemoveUnlessCurrent(const TUpdateLayout &ALayout, const QString &AFolder)
{
    if (IsCurrentsFolder(ALayout, AFolder))
        return false;
    const QFileInfo fi(AFolder);
    if (fi.isSymLink())
        return false;  // links are left as they are
    // A folder that no longer exists counts as removed (true). A link is left in place and
    // reported as kept (false).
    return !fi.exists() || QDir(SystemAbsolutePath(AFolder)).removeRecursively();
}

void TidyLayout(const TUpdateLayout &ALayout, const TUpdateStepHook &AStep)
{
    const TUpdateStepHook step = OrNothing(AStep);
    const QString name = CurrentFolderName(ALayout);
    const QString version = StandInVersion(name);
    if (!version.isEmpty()) {
        const QString standIn = InVersions(ALayout, name);
        const QString final = ALayout.VersionDir(version);
        if (!QFileInfo(standIn).isSymLink() && IsCompleteVersion(standIn)) {
            // On failure "current" stays on the whole stand-in.
            SettleStandIn(ALayout, name, version, step);
        } else if (!QFileInfo(final).isSymLink() && IsCompleteVersion(final)
                   && PointCurrent(ALayout, version).isEmpty()) {
            step("switched");
        }
    }
    ClearLeftovers(ALayout);
}

QString NewVersionCopyFolder(const TUpdateLayout &ALayout, const QString &AVersion)
{
    if (!IsVersionName(AVersion) || !QDir().mkpath(ALayout.VersionsDir()))
        return {};
    QByteArray templ = QFile::encodeName(ALayout.VersionDir(AVersion) + KCopyMark + QStringLiteral(".XXXXXX"));
    // mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700. The
    // chmod below opens it to 0755 like the other version folders.
    if (!mkdtemp(templ.data()))
        return {};
    chmod(templ.constData(), 0755);
    return QFile::decodeName(templ);
}

QString PlaceVersionCopy(const TUpdateLayout &ALayout, const QString &ACopy, const QString &AVersion, bool ASwitch,
                         const TUpdateStepHook &AStep)
{
    const TUpdateStepHook step = OrNothing(AStep);
    const QString final = ALayout.VersionDir(AVersion);
    if (QFileInfo(final).isSymLink())
        return QStringLiteral("Mise à jour impossible : %1 n'est pas un dossier.").arg(final);
    const QString copyName = QFileInfo(ACopy).fileName();
    // The folder "current" names cannot be removed, so the new copy first becomes what "current"
    // names. SettleStandIn then rebuilds the version's folder from it.
    if (IsCurrentsFolder(ALayout, final)) {
        const QString error = SwitchCurrent(ALayout, copyName);
        if (!error.isEmpty())
            return error;
        step("stand-in");
        return SettleStandIn(ALayout, copyName, AVersion, step);
    }
    const QString error = ClearVersionFolder(ALayout, final, step);
    if (!error.isEmpty())
        return error;
    // On this path the copy is not removed on failure; InstallBuiltProgram's fail does that.
    if (std::rename(QFile::encodeName(ACopy).constData(), QFile::encodeName(final).constData()) != 0)
        return QStringLiteral("Mise à jour impossible : le dossier %1 n'a pas pu être mis en place (%2).")
            .arg(final, SystemError(errno));
    step("placed");
    if (ASwitch) {
        const QString switched = SwitchCurrent(ALayout, AVersion);
        if (!switched.isEmpty())
            return switched;
        step("switched");
    }
    return {};
}

QString InstallBuiltProgram(const TUpdateLayout &ALayout, const QString &AProgramDir, const QString &AVersion,
                            int AWaitMs, const std::function<void()> &AOnWait, const TUpdateStepHook &AStep)
{
    const TUpdateStepHook step = OrNothing(AStep);
    if (!IsVersionName(AVersion))
        return QStringLiteral("numéro de version invalide (%1)").arg(AVersion);
    const QString program = PathInFolder(SystemAbsolutePath(AProgramDir), QStringLiteral("tolvane"));
    if (!QFileInfo(program).isFile() || !QFileInfo(program).isExecutable())
        return QStringLiteral("pas de programme dans %1").arg(AProgramDir);

    TInstanceLock lock(TLockKind::Flock);
    // Acquire is retried every 50 ms until AWaitMs has passed; told makes sure AOnWait runs only
    // on the first refusal.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + AWaitMs;
    bool told = false;
    while (!lock.Acquire(ALayout.LockFile())) {
        if (!told && AOnWait)
            AOnWait();
        told = true;
        if (QDateTime::currentMSecsSinceEpoch() > deadline)
            return QStringLiteral("l'autre installation ne s'est pas terminée");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    TidyLayout(ALayout, step);
    step("cleared");

    const QString copy = NewVersionCopyFolder(ALayout, AVersion);
    if (copy.isEmpty())
        return QStringLiteral("impossible de créer un dossier dans %1 (%2)").arg(ALayout.VersionsDir(), SystemError(errno));
    const auto fail = [&](const QString &AWhy) {
        RemoveUnlessCurrent(ALayout, copy);
        return AWhy;
    };
    const QString bin = PathInFolder(copy, QStringLiteral("bin"));
    const QString copiedProgram = PathInFolder(bin, QStringLiteral("tolvane"));
    // Only the program and, when present, its dictionaries folder are copied; anything else in
    // AProgramDir is not.
    if (!QDir().mkpath(bin) || !QFile::copy(program, copiedProgram)
        || chmod(QFile::encodeName(copiedProgram).constData(), 0755) != 0)
        return fail(QStringLiteral("copie de %1 impossible").arg(program));
    const QString dictionaries = PathInFolder(SystemAbsolutePath(AProgramDir), QStringLiteral("qtwebengine_dictionaries"));
    if (QFileInfo(dictionaries).isDir()) {
        const QString to = PathInFolder(bin, QStringLiteral("qtwebengine_dictionaries"));
        if (!QDir().mkpath(to) || !CopyTree(dictionaries, to, false))
            return fail(QStringLiteral("copie de %1 impossible").arg(dictionaries));
    }
    // Written last: from here the copy is whole.
    const QString version = PathInFolder(copy, QStringLiteral("version"));
    QString why;
    // Writing "version" is the step that makes IsCompleteVersion accept the copy, so a cut before
    // it leaves a folder that ClearLeftovers removes.
    if (!WriteFileWhole(version, AVersion.toUtf8() + '\n', &why))
        return fail(QStringLiteral("écriture de %1 impossible : %2").arg(version, why));
    step("staged");

    const QString error = PlaceVersionCopy(ALayout, copy, AVersion, true, step);
    if (!error.isEmpty())
        return fail(error);
    return {};
}

int InstallVersionCommand(const QStringList &AArgs, const TUpdateStepHook &AStep)
{
    // AArgs excludes the program name, e.g. {"--install-version", "build", "1.4"}. Any other shape
    // prints usage and exits with status 2.
    if (AArgs.size() != 3 || AArgs[0] != QLatin1String("--install-version")) {
        std::fprintf(stderr, "usage: tolvane --install-version PROGRAM_DIR VERSION\n");
        return 2;
    }
    const TUpdateLayout layout = TUpdateLayout::ForUser();
    // Waits up to 600000 ms (ten minutes) for another installer's lock. It returns 1 on any error
    // and 0 on success.
    const QString error = InstallBuiltProgram(
        layout, AArgs[1], AArgs[2], 600000,
        [] {
            std::fprintf(stderr, "install-version: another install of Tolvane is under way, waiting for it to end\n");
            std::fflush(stderr);
        },
        AStep);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "install-version: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("Tolvane %s installed in %s\n", AArgs[2].toLocal8Bit().constData(), layout.Root.toLocal8Bit().constData());
    return 0;
}
