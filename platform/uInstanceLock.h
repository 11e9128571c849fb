#pragma once
// One running instance per profile: a lock file holding an open-file-
// description lock (F_OFD_SETLK) in a runtime folder readable by the user
// only. The kernel drops the lock when its owner ends, however it ends, and a
// probe by another descriptor (F_OFD_GETLK) neither creates the file nor
// disturbs the owner's lock.

#include <QString>

// The user's runtime folder for the program's locks and hand-over sockets
// (XDG_RUNTIME_DIR + "/Tolvmel"), not created. Empty when the system gives
// no runtime location.
QString InstanceRuntimeDir();

// Creates InstanceRuntimeDir() with mode 0700 when missing and returns it.
// Raises Exception when it cannot be created or is not a private folder of
// the user.
QString EnsureInstanceRuntimeDir();

// True when some open file description holds a lock on the file. A missing
// or unreadable file gives false. Creates nothing, locks nothing.
bool IsLockFileHeld(const QString &APath);

// How the lock file is locked. An open-file-description lock (F_OFD_SETLK,
// the one IsLockFileHeld sees) or a flock(2) lock, the one the flock command
// takes, so that a shell script holds it along with the program (the two
// kinds do not see each other). Both belong to the open file description and
// the kernel drops them when their owner ends.
enum class TLockKind { OpenFileDescription, Flock };

class TInstanceLock
{
public:
    explicit TInstanceLock(TLockKind AKind = TLockKind::OpenFileDescription) : FKind(AKind) {}
    ~TInstanceLock() { Release(); }
    TInstanceLock(const TInstanceLock &) = delete;
    TInstanceLock &operator=(const TInstanceLock &) = delete;

    // Opens (creating when missing, mode 0600, no link followed) and
    // write-locks the file without waiting. False when another description
    // holds it or the file cannot be opened.
    bool Acquire(const QString &APath);
    // Drops the lock; a second call does nothing. The file stays, so a
    // process that opened it meanwhile never locks an unlinked file.
    void Release();
    bool Held() const { return FFd >= 0; }

private:
    TLockKind FKind;
    int FFd = -1;
};
