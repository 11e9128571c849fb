/*
 * Runs a private Radicale CalDAV server as a child python3 process for tests and talks to it
 * through curl. The constructor writes a plain htpasswd file and a config that uses the test CA's
 * server certificate. It then starts Radicale and only returns once the port is listened on by
 * that same child. Request passes credentials, body and headers to curl through files in the
 * server folder and reads back the status, body and headers; MakeCalendar is built on Request.
 * Each Request rewrites the same curl-* files in that folder.
 */
#include "RadicaleServer.h"

#include "TestPki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// The interpreter that Available checks and the constructor runs as "python3 -m radicale".
const QString kPython = QStringLiteral("/usr/bin/python3");

// Truncates, then writes the whole buffer; a failed open or a short write raises HarnessError, so
// callers never go on with a partial config or credentials file.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw testenv::HarnessError(QStringLiteral("radicale: cannot write ") + path);
}

} // namespace

// Checks only that the three paths exist; the constructor calls it to fail early with an install
// hint rather than with a start timeout.
bool RadicaleServer::Available()
{
    return QFileInfo::exists(kPython) && QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/radicale")) &&
           QFileInfo::exists(QStringLiteral("/usr/bin/curl"));
}

RadicaleServer::RadicaleServer(const QList<QPair<QString, QString>> &users, const QString &folder, quint16 port)
    : FUsers(users)
{
    if (!Available())
        throw testenv::HarnessError(QStringLiteral("radicale: not installed (run scripts/install-deps.sh)"));
    FDir = std::make_unique<testenv::ServerFolder>(folder, QStringLiteral("tolv-radicale-XXXXXX"));
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("radicale: no folder"));
    // The config sets htpasswd_encryption = plain, so each line is "login:password", e.g.
    // alice/secret gives "alice:secret\n".
    QByteArray htpasswd;
    for (const auto &u : users)
        htpasswd += u.first.toUtf8() + ':' + u.second.toUtf8() + '\n';
    WriteFile(FDir->filePath(QStringLiteral("users")), htpasswd);
    // mkpath succeeds on an existing folder, so a kept folder given again keeps its collections.
    QDir(FDir->path()).mkpath(QStringLiteral("collections"));
    const TestPki::TCertPair cert = TestPki::Instance().Server();
    // A given port gets one attempt; with port 0, up to three freshly picked ports are tried,
    // since a free port can be taken before Radicale binds it.
    for (int attempt = 0; attempt < (port ? 1 : 3); ++attempt) {
        FPort = port ? port : testenv::FreeLoopbackPort();
        // Rebuilt on every attempt because the port in "hosts" changes.
        const QByteArray config = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\nssl = True\ncertificate = %2\nkey = %3\n"
                                                 "[encoding]\nrequest = utf-8\nstock = utf-8\n"
                                                 "[auth]\ntype = htpasswd\nhtpasswd_filename = %4\n"
                                                 "htpasswd_encryption = plain\ndelay = 0\n"
                                                 "[rights]\ntype = owner_only\n"
                                                 "[storage]\nfilesystem_folder = %5\n"
                                                 "[web]\ntype = none\n[logging]\nlevel = warning\n")
                                      .arg(FPort)
                                      .arg(cert.CertFile, cert.KeyFile, FDir->filePath(QStringLiteral("users")),
                                           FDir->filePath(QStringLiteral("collections")))
                                      .toUtf8();
        WriteFile(FDir->filePath(QStringLiteral("config")), config);
        FServer.Start(kPython, {QStringLiteral("-m"), QStringLiteral("radicale"), QStringLiteral("--config"),
                                FDir->filePath(QStringLiteral("config"))},
                      FDir->filePath(QStringLiteral("radicale.log")));
        // A port another process took between its choice and Radicale's bind
        // answers all the same (Radicale then ends): it must be Radicale's own.
        if (testenv::WaitForPort(FPort, 60000, &FServer) && testenv::PortListenedBy(FPort, FServer.Pid()))
            return;
        // Stops this attempt's child before the next one starts on a new port.
        FServer.Stop();
    }
    // Reached only after every attempt failed; the log tail goes into the error.
    throw testenv::HarnessError(QStringLiteral("radicale: did not start: ") + Log());
}

RadicaleServer::~RadicaleServer() = default;

// No trailing slash: Request appends paths that begin with '/'.
QString RadicaleServer::BaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort);
}

QString RadicaleServer::Log() const
{
    return testenv::FileTail(FDir->filePath(QStringLiteral("radicale.log")));
}

int RadicaleServer::Request(const QString &user, const QString &method, const QString &path, const QByteArray &data,
                            const QStringList &headers, QByteArray *body, QByteArray *responseHeaders)
{
    // A login not in FUsers gets an empty password; with duplicate logins the last pair wins,
    // because the loop does not stop at the first match.
    QString password;
    for (const auto &u : FUsers)
        if (u.first == user)
            password = u.second;
    // The credentials go through a file, not the command line.
    const QString netrcLike = FDir->filePath(QStringLiteral("curl-user"));
    // Written in curl's config-file syntax and read through -K.
    WriteFile(netrcLike, QByteArray("user = \"") + user.toUtf8() + ':' + password.toUtf8() + "\"\n");
    const QString dataFile = FDir->filePath(QStringLiteral("curl-data"));
    // Always written, even when empty, but passed with --data-binary only for a non-empty body.
    WriteFile(dataFile, data);
    const QString headerFile = FDir->filePath(QStringLiteral("curl-headers"));
    // -s hides progress, -D saves the response headers, -o saves the body, and -w prints only the
    // status code to stdout, which ends up in out.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-K"), netrcLike, QStringLiteral("--cacert"),
                     TestPki::Instance().CaFile(), QStringLiteral("-X"), method, QStringLiteral("-D"), headerFile,
                     QStringLiteral("-o"), FDir->filePath(QStringLiteral("curl-body")), QStringLiteral("-w"),
                     QStringLiteral("%{http_code}")};
    if (!data.isEmpty())
        args << QStringLiteral("--data-binary") << QLatin1Char('@') + dataFile;
    for (const QString &h : headers)
        args << QStringLiteral("-H") << h;
    // The path is percent-encoded, e.g. "/alice/my cal/" becomes "/alice/my%20cal/".
    args << BaseUrl() + QString::fromLatin1(QUrl(path).toEncoded());
    QByteArray out;
    // Only a failing curl run raises, such as a refused connection; an HTTP error status still
    // exits 0 and comes back as the return value.
    if (testenv::RunProgram(QStringLiteral("/usr/bin/curl"), args, &out) != 0)
        throw testenv::HarnessError(QStringLiteral("radicale: curl failed: ") + QString::fromLocal8Bit(out));
    // A body file that cannot be opened gives an empty body.
    if (body) {
        QFile f(FDir->filePath(QStringLiteral("curl-body")));
        *body = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    if (responseHeaders) {
        QFile f(headerFile);
        *responseHeaders = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The -w output, e.g. "201", becomes 201; an empty or non-numeric output gives 0.
    return out.trimmed().toInt();
}

void RadicaleServer::MakeCalendar(const QString &user, const QString &name, const QString &displayName)
{
    QByteArray body;
    // With no display name the body stays empty, so Request sends no data at all.
    if (!displayName.isEmpty())
        body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:mkcalendar xmlns:D=\"DAV:\" "
               "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop><D:displayname>" +
               displayName.toHtmlEscaped().toUtf8() + "</D:displayname></D:prop></D:set></C:mkcalendar>";
    QByteArray answer;
    // The collection path is /USER/NAME/, e.g. alice and work give "/alice/work/".
    const int status = Request(user, QStringLiteral("MKCALENDAR"), QLatin1Char('/') + user + QLatin1Char('/') + name +
                                                                       QLatin1Char('/'),
                               body, {QStringLiteral("Content-Type: application/xml; charset=utf-8")}, &answer);
    // Only 201 counts as success; the answer body and the server log go into the error.
    if (status != 201)
        throw testenv::HarnessError(QStringLiteral("radicale: MKCALENDAR answered %1: %2 %3")
                                        .arg(status)
                                        .arg(QString::fromUtf8(answer), Log()));
}
