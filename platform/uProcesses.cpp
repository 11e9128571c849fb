/*
 * IsProcessAlive probes with signal 0 and then reads the process state from /proc.
 * WaitForProcessEnd polls it on the given clock until the process ends or the timeout passes.
 */
#include "uProcesses.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>

bool IsProcessAlive(qint64 APid)
{
    if (APid <= 0)
        return false;
    // EPERM means the process exists but cannot be signalled by this user, so it still counts as
    // alive.
    if (kill(static_cast<pid_t>(APid), 0) != 0 && errno != EPERM)
        return false;
    // /proc/<pid>/stat: "pid (name) S ...": the state follows the last ')'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    // When the stat file cannot be read, the signal probe alone decides: alive.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close >= 0 && close + 2 < text.size()) {
        // Example: in "123 (a) b) Z 1", the last ")" is the one after "b", so a name holding ")"
        // does not shift the state; close + 2 skips the space.
        const char state = text.at(close + 2);
        if (state == 'Z' || state == 'X')
            return false;
    }
    return true;
}

bool WaitForProcessEnd(qint64 APid, qint64 ATimeoutMs, TClock &AClock, qint64 APollMs)
{
    const qint64 start = AClock.TickMs();
    while (IsProcessAlive(APid)) {
        if (AClock.TickMs() - start >= ATimeoutMs)
            return false;
        AClock.SleepMs(APollMs);
    }
    return true;
}
