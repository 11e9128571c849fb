/*
 * Runs a private clamd for tests inside a temporary folder. For each named sample it writes the
 * file, gets an MD5 signature from sigtool and collects these into a hash database. It then writes
 * a config that places the socket, database, log and pid file under that folder, and starts clamd
 * in the foreground as a child. The constructor returns only once the daemon answers PING on its
 * socket, and throws HarnessError on any setup failure. Stop() and the destructor end the child;
 * LogPath() depends on the folder, which lives as long as the object.
 */
#include "ClamdServer.h"

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

namespace {

// Throws on a failed open or a short write, so a half-written database or config cannot reach
// clamd.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw testenv::HarnessError(QStringLiteral("cannot write %1").arg(path));
}

// Sends the z-prefixed PING with the string literal's NUL included (6 bytes) and reads until a NUL
// arrives or 2 seconds pass silently. It is true only if the reply starts with PONG.
bool Pong(const QString &socketPath)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(500))
        return false;
    s.write(QByteArray("zPING", 6));
    QByteArray answer;
    while (!answer.contains('\0') && s.waitForReadyRead(2000))
        answer += s.readAll();
    return answer.startsWith("PONG");
}

} // namespace

QByteArray ClamdServer::EicarTestFile()
{
    // Written in two pieces so this source file is not itself the test file.
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-") + QByteArray("ANTIVIRUS-TEST-FILE!$H+H*");
}

ClamdServer::ClamdServer(ClamdOptions options) : FDir(testenv::MakeTempDir())
{
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("cannot make a temp folder for clamd"));
    const QString base = FDir->path();
    const QString clamd = QStringLiteral("/usr/sbin/clamd");
    const QString sigtool = QStringLiteral("/usr/bin/sigtool");
    if (!QFile::exists(clamd) || !QFile::exists(sigtool))
        throw testenv::HarnessError(QStringLiteral("clamd or sigtool is missing (clamav-daemon, clamav)"));
    QDir().mkpath(base + QStringLiteral("/db"));
    QDir().mkpath(base + QStringLiteral("/samples"));
    QDir().mkpath(base + QStringLiteral("/tmp"));

    // One hash signature per named file; clamd refuses to start on an empty
    // database, so a harmless signature stands in when nothing is named.
    if (options.Detected.isEmpty())
        options.Detected.append({QStringLiteral("tolv-nothing.bin"), QByteArray("tolv: no content matches this")});
    static const QRegularExpression line(QStringLiteral("^[0-9a-f]{32}:\\d+:\\S+$"));
    QByteArray database;
    for (const auto &[name, content] : options.Detected) {
        const QString sample = base + QStringLiteral("/samples/") + name;
        WriteFile(sample, content);
        QByteArray out;
        // sigtool runs inside the samples folder with the bare name, so the signature's name field
        // is the file name and not a full path.
        const int rc = testenv::RunProgram(sigtool, {QStringLiteral("--md5"), name}, &out,
                                           base + QStringLiteral("/samples"));
        QByteArray signature;
        // Keeps the last line shaped like hash:size:name and ignores any other output.
        for (const QByteArray &l : out.split('\n'))
            if (line.match(QString::fromUtf8(l.trimmed())).hasMatch())
                signature = l.trimmed();
        if (rc != 0 || signature.isEmpty())
            throw testenv::HarnessError(QStringLiteral("sigtool --md5 %1 failed: %2").arg(name, QString::fromUtf8(out)));
        database += signature + '\n';
    }
    WriteFile(base + QStringLiteral("/db/test.hdb"), database);

    FSocketPath = base + QStringLiteral("/clamd.sock");
    QByteArray config;
    config += "LocalSocket " + FSocketPath.toLocal8Bit() + "\n";
    config += "DatabaseDirectory " + base.toLocal8Bit() + "/db\n";
    config += "TemporaryDirectory " + base.toLocal8Bit() + "/tmp\n";
    config += "LogFile " + LogPath().toLocal8Bit() + "\n";
    config += "PidFile " + base.toLocal8Bit() + "/clamd.pid\n";
    config += "Foreground yes\n";
    // Added only when running with effective user id 0.
    if (geteuid() == 0)
        config += "User root\n";
    // Zero or less leaves clamd's own default limit.
    if (options.StreamMaxLength > 0)
        config += "StreamMaxLength " + QByteArray::number(options.StreamMaxLength) + "\n";
    const QString configPath = base + QStringLiteral("/clamd.conf");
    WriteFile(configPath, config);

    FChild.Start(clamd, {QStringLiteral("-c"), configPath}, base + QStringLiteral("/clamd.out"));
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms for up to 60 seconds, giving up early if the child has exited.
    while (!Pong(FSocketPath)) {
        if (!FChild.Running() || waited.elapsed() > 60000) {
            // The log tails are read before Stop(), so the error message carries clamd's own
            // explanation.
            const QString log = testenv::FileTail(LogPath()) + testenv::FileTail(base + QStringLiteral("/clamd.out"));
            FChild.Stop();
            throw testenv::HarnessError(QStringLiteral("clamd did not answer PONG: %1").arg(log));
        }
        QThread::msleep(100);
    }
}

ClamdServer::~ClamdServer()
{
    Stop();
}

QString ClamdServer::LogPath() const
{
    return FDir->path() + QStringLiteral("/clamd.log");
}

void ClamdServer::Stop()
{
    FChild.Stop();
}
