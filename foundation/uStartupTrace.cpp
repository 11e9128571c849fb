/*
 * Appends one line, the current epoch milliseconds and the mark name, to the file named by the
 * trace variable, and does nothing when that variable is unset or the file cannot be opened.
 */
#include "uStartupTrace.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>

namespace {

const char *const kTraceVariable = "TOLV_STARTUP_TRACE";

} // namespace

void StartupMark(const char *AName)
{
    const QString path = qEnvironmentVariable(kTraceVariable);
    if (path.isEmpty())
        return;
    // The time is read before taking the lock, so a wait on another thread's write does not delay
    // the mark.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    static QMutex lock;
    const QMutexLocker guard(&lock);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QByteArray::number(now) + ' ' + AName + '\n');
}
