/*
 * Runs the Python stub as a child process and talks to it through two files in a private temporary
 * folder. Script appends one JSON line per answer to "script"; the stub writes one JSON line per
 * request to "requests", which Requests parses. Both files are created empty before the server
 * starts. Start-up retries on a new port up to three times.
 */
#include "WebDavStub.h"

#include "TestPki.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QString TStubRequest::Header(const QString &name) const
{
    // HTTP header names ignore case while the map keeps the sent case, so this is a
    // case-insensitive linear search; the first match in key order wins, and absence gives an
    // empty string.
    for (auto it = Headers.begin(); it != Headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return QString();
}

WebDavStub::WebDavStub()
{
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolv-webdav-XXXXXX"));
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("webdav stub: no temp folder"));
    QFile(FDir->filePath(QStringLiteral("script"))).open(QIODevice::WriteOnly);
    QFile(FDir->filePath(QStringLiteral("requests"))).open(QIODevice::WriteOnly);
    const TestPki::TCertPair cert = TestPki::Instance().Server();
    // A free port can be taken by another process before the stub binds it, so PortListenedBy
    // checks that the listener is this child before accepting the port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FPort = testenv::FreeLoopbackPort();
        FServer.Start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(TOLV_TEST_SUPPORT_DIR "/webdav_stub.py"), QString::number(FPort), cert.CertFile,
                       cert.KeyFile, FDir->filePath(QStringLiteral("script")),
                       FDir->filePath(QStringLiteral("requests"))},
                      FDir->filePath(QStringLiteral("stub.log")));
        if (testenv::WaitForPort(FPort, 60000, &FServer) && testenv::PortListenedBy(FPort, FServer.Pid()))
            return;
        FServer.Stop();
    }
    throw testenv::HarnessError(QStringLiteral("webdav stub did not start: ") +
                                testenv::FileTail(FDir->filePath(QStringLiteral("stub.log"))));
}

WebDavStub::~WebDavStub() = default;

QString WebDavStub::Url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort) + path;
}

void WebDavStub::Script(const QString &method, const QString &path, int status,
                        const QList<QPair<QString, QString>> &headers, const QString &body)
{
    QJsonObject h;
    // QJsonObject::insert replaces, so a repeated header name keeps its last value.
    for (const auto &p : headers)
        h.insert(p.first, p.second);
    const QJsonObject entry{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                            {QStringLiteral("status"), status}, {QStringLiteral("headers"), h},
                            {QStringLiteral("body"), body}};
    // Reopened in append mode on each call, so entries stay in call order.
    QFile f(FDir->filePath(QStringLiteral("script")));
    if (!f.open(QIODevice::Append))
        throw testenv::HarnessError(QStringLiteral("webdav stub: cannot write the script"));
    f.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

QList<TStubRequest> WebDavStub::Requests() const
{
    QList<TStubRequest> out;
    QFile f(FDir->filePath(QStringLiteral("requests")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Each non-blank line is one recorded request, in the order the stub wrote them.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        TStubRequest r;
        r.Method = o.value(QStringLiteral("method")).toString();
        r.Path = o.value(QStringLiteral("path")).toString();
        r.Body = o.value(QStringLiteral("body")).toString();
        const QJsonObject h = o.value(QStringLiteral("headers")).toObject();
        for (auto it = h.begin(); it != h.end(); ++it)
            r.Headers.insert(it.key(), it.value().toString());
        out << r;
    }
    return out;
}
