/*
 * Lock files are opened without following links and locked without waiting. TInstanceLock keeps
 * the locked descriptor open for as long as it holds the lock, because closing that descriptor
 * drops the lock. EnsureInstanceRuntimeDir checks that the runtime folder is private before it is
 * used. IsLockFileHeld probes through a descriptor of its own.
 */
#include "uInstanceLock.h"

#include "uException.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write lock over the whole file.
struct flock WholeFileWriteLock()
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 covers everything from l_start to the end of the file, however long the file
    // grows.
    fl.l_len = 0;
    return fl;
}

} // namespace

QString InstanceRuntimeDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QStringLiteral("Tolvmel"));
}

QString EnsureInstanceRuntimeDir()
{
    const QString dir = InstanceRuntimeDir();
    if (dir.isEmpty())
        throw Exception(QStringLiteral("Dossier d'exécution de l'utilisateur introuvable."));
    const QByteArray path = QFile::encodeName(dir);
    // EEXIST is accepted because the folder may already exist; the lstat check below then decides
    // whether it can be used.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Exception(QStringLiteral("Impossible de créer le dossier %1.").arg(dir));
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place fails S_ISDIR. The
    // folder must belong to the effective user and give no rights to group or others.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
        || (st.st_mode & 0077) != 0)
        throw Exception(QStringLiteral("Le dossier %1 n'est pas un dossier privé de l'utilisateur.").arg(dir));
    return dir;
}

bool IsLockFileHeld(const QString &APath)
{
    const int fd = open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock fl = WholeFileWriteLock();
    // F_OFD_GETLK either describes a conflicting lock or sets l_type to F_UNLCK; a failed call
    // counts as not held.
    const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd); // an OFD lock belongs to its description: this close leaves the owner's lock alone
    return held;
}

bool TInstanceLock::Acquire(const QString &APath)
{
    // Any lock from an earlier call is dropped first, so a failed Acquire leaves the object
    // holding none.
    Release();
    const int fd = open(QFile::encodeName(APath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct flock fl = WholeFileWriteLock();
    const bool locked = FKind == TLockKind::Flock ? flock(fd, LOCK_EX | LOCK_NB) == 0 : fcntl(fd, F_OFD_SETLK, &fl) == 0;
    if (!locked) {
        close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void TInstanceLock::Release()
{
    if (FFd < 0)
        return;
    close(FFd);
    FFd = -1;
}
