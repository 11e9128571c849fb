/*
 * Runs smtp_server.py as a child python3 process configured by SmtpOptions through command-line
 * flags, and reads what it received from files in a temp folder. The constructor turns the options
 * into flags and starts the child. It then polls for a port file that the script writes once it
 * listens, and takes the port numbers from it. Messages reads the spool, where each message is a
 * .json envelope beside an .eml of the same base name. WaitForMessages polls Messages, Clear
 * empties the spool, and the destructor stops the child.
 */
#include "SmtpTestServer.h"

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// A non-array value gives an empty list; non-string elements become empty strings.
QStringList ToStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out.append(e.toString());
    return out;
}

} // namespace

// FDir is made in the initializer list, so the body can check it before using any path.
SmtpTestServer::SmtpTestServer(SmtpOptions options) : FOptions(std::move(options)), FDir(testenv::MakeTempDir())
{
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("cannot make a temp folder for the SMTP server"));
    const QString spool = FDir->filePath(QStringLiteral("spool"));
    QDir().mkpath(spool);
    const QString portFile = FDir->filePath(QStringLiteral("port"));

    // python3 -E ignores PYTHON* variables and -s skips the user site folder, so only the system
    // packages are used.
    QStringList args = {QStringLiteral("-E"), QStringLiteral("-s"),
                        testenv::SupportDir() + QStringLiteral("/smtp_server.py"),
                        QStringLiteral("--port-file"), portFile, QStringLiteral("--spool"), spool};
    switch (FOptions.Mode) {
    case SmtpOptions::EMode::StartTls: args << QStringLiteral("--mode") << QStringLiteral("starttls"); break;
    case SmtpOptions::EMode::ImplicitTls: args << QStringLiteral("--mode") << QStringLiteral("implicit"); break;
    case SmtpOptions::EMode::Plain: args << QStringLiteral("--mode") << QStringLiteral("plain"); break;
    }
    // Plain mode gets no certificate; both TLS modes take the pair chosen by Cert.
    if (FOptions.Mode != SmtpOptions::EMode::Plain) {
        const TestPki::TCertPair pair = TestPki::Instance().Pair(FOptions.Cert);
        args << QStringLiteral("--cert") << pair.CertFile << QStringLiteral("--key") << pair.KeyFile;
    }
    // Each account is one "user:password" flag, e.g. the default gives "--user alice:secret".
    for (const auto &u : FOptions.Users)
        args << QStringLiteral("--user") << u.first + QLatin1Char(':') + u.second;
    for (const auto &t : FOptions.OAuthTokens)
        args << QStringLiteral("--xoauth2") << t.first + QLatin1Char(':') + t.second;
    if (!FOptions.RequireAuth)
        args << QStringLiteral("--no-auth-required");
    if (!FOptions.EightBitMime)
        args << QStringLiteral("--no-8bitmime");
    for (const QString &m : FOptions.ExcludedAuth)
        args << QStringLiteral("--exclude-auth") << m;
    for (const QString &r : FOptions.RefusedRecipients)
        args << QStringLiteral("--refuse-rcpt") << r;
    // Port 0 passes no flag, and the script picks a free port itself.
    if (FOptions.Port)
        args << QStringLiteral("--port") << QString::number(FOptions.Port);
    // With Relay set, RelayPort 0 is still passed, which asks the script for a free relay port.
    if (FOptions.Relay)
        args << QStringLiteral("--relay-port") << QString::number(FOptions.RelayPort);
    // Zero or negative values leave the flag out.
    if (FOptions.HoldDataReplyMs > 0)
        args << QStringLiteral("--hold-data-reply-ms") << QString::number(FOptions.HoldDataReplyMs);
    if (FOptions.CloseAfterData > 0)
        args << QStringLiteral("--close-after-data") << QString::number(FOptions.CloseAfterData);

    // Unbuffered output keeps smtp.log current, so Log() shows the latest lines when a start
    // fails.
    FChild.Start(QStringLiteral("/usr/bin/python3"), args, FDir->filePath(QStringLiteral("smtp.log")),
                 {QStringLiteral("PYTHONDONTWRITEBYTECODE=1"), QStringLiteral("PYTHONUNBUFFERED=1")});

    QElapsedTimer t;
    t.start();
    // Polls every 5 ms. It gives up, stopping the child and raising with the log, once the child
    // exits or after 60 s.
    while (!QFile::exists(portFile)) {
        if (!FChild.Running() || t.elapsed() > 60000) {
            FChild.Stop();
            throw testenv::HarnessError(QStringLiteral("the SMTP test server did not start:\n") + Log());
        }
        QThread::msleep(5);
    }
    QFile f(portFile);
    // First line is the main port, second the relay port, e.g. "40123\n40124\n" gives 40123 and
    // 40124; a missing line reads as 0.
    const QList<QByteArray> ports = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
    FPort = quint16(ports.value(0).trimmed().toUInt());
    FRelayPort = quint16(ports.value(1).trimmed().toUInt());
    // A relay port of 0 is an error only when Relay was asked for.
    if (FPort == 0 || (FOptions.Relay && FRelayPort == 0))
        throw testenv::HarnessError(QStringLiteral("the SMTP test server gave no port"));
}

SmtpTestServer::~SmtpTestServer()
{
    FChild.Stop();
}

QList<TSmtpMessage> SmtpTestServer::Messages() const
{
    QList<TSmtpMessage> out;
    const QDir spool(FDir->filePath(QStringLiteral("spool")));
    // Ordered by file name; each .json names its .eml partner.
    const QStringList metas = spool.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : metas) {
        QFile jf(spool.filePath(name));
        QFile ef(spool.filePath(name.chopped(5) + QStringLiteral(".eml")));
        // A pair with either file unreadable is skipped, so a message whose .eml is not there yet
        // is not returned.
        if (!jf.open(QIODevice::ReadOnly) || !ef.open(QIODevice::ReadOnly))
            continue;
        // Unparsable JSON gives an empty object, so the envelope fields come back empty or false.
        const QJsonObject o = QJsonDocument::fromJson(jf.readAll()).object();
        TSmtpMessage m;
        m.MailFrom = o.value(QStringLiteral("mail_from")).toString();
        m.RcptTos = ToStrings(o.value(QStringLiteral("rcpt_tos")));
        m.MailOptions = ToStrings(o.value(QStringLiteral("mail_options")));
        m.RcptOptions = ToStrings(o.value(QStringLiteral("rcpt_options")));
        m.AuthUser = o.value(QStringLiteral("auth_user")).toString();
        m.Tls = o.value(QStringLiteral("tls")).toBool();
        m.Helo = o.value(QStringLiteral("helo")).toString();
        m.Content = ef.readAll();
        out.append(m);
    }
    return out;
}

// Rereads the whole spool every 10 ms; a count of 0 or less returns true at once.
bool SmtpTestServer::WaitForMessages(int count, std::chrono::milliseconds timeout) const
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (Messages().size() >= count)
            return true;
        if (t.elapsed() > timeout.count())
            return false;
        QThread::msleep(10);
    }
}

void SmtpTestServer::Clear()
{
    QDir spool(FDir->filePath(QStringLiteral("spool")));
    // The .json goes first: a half-removed pair is never read as a message.
    for (const QString &name : spool.entryList({QStringLiteral("*.json")}, QDir::Files))
        spool.remove(name);
    // Removed after every .json, so no pair is still listed once its .eml is gone.
    for (const QString &name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files))
        spool.remove(name);
}

QString SmtpTestServer::Log() const
{
    return testenv::FileTail(FDir->filePath(QStringLiteral("smtp.log")));
}
