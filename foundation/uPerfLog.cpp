/*
 * Appends one CSV line per timed network step to the profile's log file. TimedStep and TimedHttp
 * take a time stamp, run the work and pass the outcome to PerfLogWrite. PerfLogWrite returns at
 * once while the switch is off; otherwise it builds the line and, under one process-wide lock,
 * opens the file. It then moves the file aside when it has grown past PerfLogMaxSize, writes the
 * byte-order mark and header into an empty file, and appends. ClearPerfLog takes the same lock, so
 * its removals never interleave with a write.
 */
#include "uPerfLog.h"

#include "uProfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <mutex>
#include <unistd.h>

std::atomic<bool> PerfLogEnabled{false};

namespace {

// Kept until the process ends, so a worker still logging during exit never
// meets a destroyed lock.
std::mutex &PerfLogLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

const char *const KHeader = "date;heure;fil;source;operation;cible;duree_ms;attente_ms;resultat\r\n";

QString PreviousLogPath(const QString &current)
{
    return QFileInfo(current).dir().filePath(QStringLiteral("durees-precedent.csv"));
}

// The user-interface thread is the application's thread; with no application
// object, the thread that started the process.
bool OnMainThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // On Linux, the thread that started the process has a thread id equal to the process id.
    return gettid() == getpid();
}

bool OpenLog(QFile &file)
{
    // ReadWrite creates a missing file and keeps an existing one's content. The position starts at
    // 0, hence the seek before each append.
    return file.open(QIODevice::ReadWrite);
}

} // namespace

void SetPerfLogEnabled(bool on)
{
    // The switch is cleared before the files are removed, so writes starting afterwards return
    // before opening the file.
    PerfLogEnabled.store(on);
    if (!on)
        ClearPerfLog();
}

qint64 PerfStart()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 PerfElapsedMs(qint64 start)
{
    // Nanoseconds divided by 1,000,000 and truncated: 2,999,999 ns gives 2 ms.
    return (PerfStart() - start) / 1000000;
}

QString PerfLogFilePath()
{
    return QDir(CurrentProfileDir()).filePath(QStringLiteral("durees.csv"));
}

QString PerfCsvField(const QString &value)
{
    QString s = value;
    s.replace(u';', u',');
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

QString NormalizeUrlForLog(const QString &url)
{
    QString text = url;
    const qsizetype q = text.indexOf(u'?');
    const qsizetype h = text.indexOf(u'#');
    // The earlier of "?" and "#" ends the URL: "h/a#x?y" is cut at "#".
    qsizetype cut = -1;
    if (q >= 0 && h >= 0)
        cut = qMin(q, h);
    else
        cut = q >= 0 ? q : h;
    if (cut >= 0)
        text.truncate(cut);

    QString prefix, rest = text;
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        prefix = text.left(sep + 3);
        rest = text.mid(sep + 3);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    const QString path = slash >= 0 ? rest.mid(slash) : QString();
    // The last "@" of the authority ends the user information, so "u:p@host" keeps "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);

    // A leading "/" gives an empty first segment that the join restores. "/v1/" followed by a
    // 30-character segment becomes "/v1/<id>".
    QStringList segments = path.split(u'/');
    for (QString &segment : segments)
        if (segment.size() > 24 && !segment.contains(u'@') && !segment.contains(QStringLiteral("%40")))
            segment = QStringLiteral("<id>");
    return prefix + authority + segments.join(u'/');
}

void PerfLogWrite(const QString &source, const QString &operation, const QString &target, qint64 start,
                  const QString &result, qint64 waitMs)
{
    if (!PerfLogEnabled.load(std::memory_order_relaxed))
        return;
    try {
        const qint64 duration = PerfElapsedMs(start);
        const QDateTime now = QDateTime::currentDateTime();
        const QString line = QStringList{now.toString(QStringLiteral("yyyy-MM-dd")),
                                         now.toString(QStringLiteral("HH:mm:ss.zzz")),
                                         OnMainThread() ? QStringLiteral("interface") : QStringLiteral("fond"),
                                         PerfCsvField(source),
                                         PerfCsvField(operation),
                                         PerfCsvField(target),
                                         QString::number(duration),
                                         waitMs < 0 ? QString() : QString::number(waitMs),
                                         PerfCsvField(result)}
                                 .join(u';')
                           + QStringLiteral("\r\n");
        // The line is complete before the lock is taken, so the lock covers only the file work.
        const QByteArray bytes = line.toUtf8();

        std::lock_guard guard(PerfLogLock());
        const QString path = PerfLogFilePath();
        QFile file(path);
        if (!OpenLog(file))
            return;
        // At 5,242,881 bytes, the file replaces "durees-precedent.csv" and the line starts a new
        // file.
        if (file.size() > PerfLogMaxSize) {
            file.close();
            const QString previous = PreviousLogPath(path);
            QFile::remove(previous);
            // When the old log cannot be moved aside, the reopen below finds it
            // again and the line is appended to it rather than emptying it.
            QFile::rename(path, previous);
            if (!OpenLog(file))
                return;
        }
        if (file.size() == 0) {
            file.write("\xEF\xBB\xBF");
            file.write(KHeader);
        }
        // Moves to the end, since the file was opened for reading and writing rather than
        // appending.
        file.seek(file.size());
        file.write(bytes);
        file.close();
    } catch (...) {
    }
}

void TimedStep(const QString &source, const QString &operation, const QString &target,
               const QString &errorTarget, const std::function<void()> &work)
{
    const qint64 start = PerfStart();
    try {
        work();
    } catch (const Exception &e) {
        PerfLogWrite(source, operation, errorTarget, start, QStringLiteral("ERREUR ") + e.ClassName(), -1);
        throw;
    }
    // Written only after work returns, so the duration covers the whole work.
    PerfLogWrite(source, operation, target, start, QStringLiteral("OK"), -1);
}

THttpResponse TimedHttp(const QString &source, const QString &operation, const QString &url,
                        const std::function<THttpResponse()> &request, qint64 waitMs)
{
    const qint64 start = PerfStart();
    try {
        THttpResponse response = request();
        // Both lines log the shortened URL, without query, fragment or user information.
        PerfLogWrite(source, operation, NormalizeUrlForLog(url), start,
                     QStringLiteral("HTTP ") + QString::number(response.StatusCode), waitMs);
        return response;
    } catch (const Exception &e) {
        PerfLogWrite(source, operation, NormalizeUrlForLog(url), start, QStringLiteral("ERREUR ") + e.ClassName(),
                     waitMs);
        throw;
    }
}

void ClearPerfLog()
{
    try {
        std::lock_guard guard(PerfLogLock());
        const QString path = PerfLogFilePath();
        QFile::remove(path);
        QFile::remove(PreviousLogPath(path));
    } catch (...) {
    }
}
