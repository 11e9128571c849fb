/*
 * Starts a private Cyrus master as the cyrus user and group mail, from an imapd.conf and a
 * cyrus.conf written into a server folder, and drives it with plain IMAP as the admin user. The
 * constructor makes up to three attempts: each picks the ports, rewrites the configuration, starts
 * master and accepts it only when all three ports answer and are held by master's own pid.
 * WriteConfig must run before every start because cyrus.conf embeds the ports, and it hands the
 * whole folder to cyrus:mail. AddUser goes through ImapAdmin, which sends tagged commands one at a
 * time and checks each reply with ReadTagged. IndexMail runs the indexer once, apart from the
 * rolling one master keeps.
 */
#include "CyrusJmapServer.h"
#include "TestPki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace {

const QString kCyrusBin = QStringLiteral("/usr/lib/cyrus/bin");
const QString kImapd = QStringLiteral("/opt/tolv-peers/cyrus-imapd/usr/lib/cyrus/bin/imapd");
// The search indexer comes with imapd (the same private package).
const QString kSquatter = QStringLiteral("/opt/tolv-peers/cyrus-imapd/usr/lib/cyrus/bin/squatter");

// Truncate makes a rewrite on a kept folder replace the old content entirely; a short write counts
// as a failure just like a failed open.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw testenv::HarnessError(QStringLiteral("cyrus: cannot write ") + path);
}

// QFile::copy does not overwrite an existing target, so a certificate left by an earlier start on
// a kept folder is removed first.
void CopyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw testenv::HarnessError(QStringLiteral("cyrus: cannot copy ") + from);
}

// Reads lines until one begins with tag; fails on NO/BAD.
QByteArray ReadTagged(QTcpSocket &socket, const QByteArray &tag)
{
    // Every line received is kept, so the error text shows the whole exchange; each wait for more
    // data may take up to 60 seconds.
    QByteArray all;
    for (;;) {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(60000))
                throw testenv::HarnessError(QStringLiteral("cyrus: IMAP answer missing after ") + QString::fromLatin1(all));
        const QByteArray line = socket.readLine();
        all += line;
        if (line.startsWith(tag)) {
            // After the tag the status word must be OK. For tag "t2 " the line "t2 NO Mailbox
            // already exists" throws.
            if (!line.mid(tag.size()).trimmed().startsWith("OK"))
                throw testenv::HarnessError(QStringLiteral("cyrus: IMAP refused: ") + QString::fromLatin1(line));
            return all;
        }
    }
}

} // namespace

bool CyrusJmapServer::Available()
{
    // All five programs must exist, because master, httpd, imapd, squatter and setpriv are each
    // started from these paths.
    return QFileInfo::exists(kCyrusBin + QStringLiteral("/master")) && QFileInfo::exists(kCyrusBin + QStringLiteral("/httpd"))
        && QFileInfo::exists(kImapd) && QFileInfo::exists(kSquatter) && QFileInfo::exists(QStringLiteral("/usr/bin/setpriv"));
}

CyrusJmapServer::CyrusJmapServer(CyrusJmapOptions options)
{
    if (!Available())
        throw testenv::HarnessError(QStringLiteral("cyrus: not installed (run scripts/install-deps.sh)"));
    FDir = std::make_unique<testenv::ServerFolder>(options.Folder, QStringLiteral("tolv-cyrus-XXXXXX"));
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("cyrus: no folder"));

    // The pid file of a master that ran on a kept folder before.
    QFile::remove(FDir->filePath(QStringLiteral("run/master.pid")));
    // Ports given by the caller are used only when all three are non-zero, and then there is a
    // single attempt.
    const bool fixedPorts = options.HttpsPort && options.ImapPort && options.ImapsPort;
    for (int attempt = 0; attempt < (fixedPorts ? 1 : 3); ++attempt) {
        FHttpsPort = fixedPorts ? options.HttpsPort : testenv::FreeLoopbackPort();
        FImapPort = fixedPorts ? options.ImapPort : testenv::FreeLoopbackPort();
        FImapsPort = fixedPorts ? options.ImapsPort : testenv::FreeLoopbackPort();
        // Two picks may return the same port; such a draw uses up one of the attempts without
        // starting anything.
        if (FHttpsPort == FImapPort || FImapsPort == FImapPort || FImapsPort == FHttpsPort)
            continue;
        WriteConfig(options);
        const QString conf = FDir->filePath(QStringLiteral("imapd.conf"));
        // setpriv switches to cyrus and mail before master starts, and --pdeathsig=TERM sends
        // master TERM when the test process dies.
        FMaster.Start(QStringLiteral("/usr/bin/setpriv"),
                      {QStringLiteral("--reuid=cyrus"), QStringLiteral("--regid=mail"), QStringLiteral("--init-groups"),
                       QStringLiteral("--pdeathsig=TERM"), kCyrusBin + QStringLiteral("/master"), QStringLiteral("-C"), conf,
                       QStringLiteral("-M"), FDir->filePath(QStringLiteral("cyrus.conf")), QStringLiteral("-p"),
                       FDir->filePath(QStringLiteral("run/master.pid"))},
                      FDir->filePath(QStringLiteral("master.log")));
        // A port taken by another peer between its choice and the master's
        // bind answers all the same (the master runs without that service):
        // each must be the master's own.
        if (testenv::WaitForPort(FHttpsPort, 60000, &FMaster) && testenv::WaitForPort(FImapPort, 60000, &FMaster)
            && testenv::WaitForPort(FImapsPort, 60000, &FMaster) && testenv::PortListenedBy(FHttpsPort, FMaster.Pid())
            && testenv::PortListenedBy(FImapPort, FMaster.Pid()) && testenv::PortListenedBy(FImapsPort, FMaster.Pid()))
            return;
        // A master that failed its checks is stopped before the next attempt binds new ports.
        FMaster.Stop();
    }
    throw testenv::HarnessError(QStringLiteral("cyrus: master did not start: ") + Log());
}

CyrusJmapServer::~CyrusJmapServer()
{
    FMaster.Stop(5000);
}

QString CyrusJmapServer::BaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FHttpsPort);
}

QString CyrusJmapServer::Log() const
{
    return testenv::FileTail(FDir->filePath(QStringLiteral("master.log")));
}

void CyrusJmapServer::WriteConfig(const CyrusJmapOptions &options)
{
    const QString base = FDir->path();
    // mkpath succeeds for folders that already exist, so a kept folder is reused as it is.
    for (const char *sub : {"conf", "conf/db", "conf/lock", "conf/log", "conf/msg", "conf/proc", "conf/quota",
                            "conf/socket", "conf/sieve", "conf/user", "conf/ptclient", "conf/sync", "part", "sieve",
                            "run", "search"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // The server certificate and key are copied into the folder so that the chown below lets cyrus
    // read them.
    const TestPki::TCertPair pair = TestPki::Instance().Server();
    CopyFile(pair.CertFile, base + QStringLiteral("/cert.pem"));
    CopyFile(pair.KeyFile, base + QStringLiteral("/key.pem"));

    QByteArray conf;
    // Each call appends one "name: value" line; the values are written as UTF-8.
    auto key = [&](const char *name, const QString &value) {
        conf += QByteArray(name) + ": " + value.toUtf8() + '\n';
    };
    key("configdirectory", base + QStringLiteral("/conf"));
    key("partition-default", base + QStringLiteral("/part"));
    key("sievedir", base + QStringLiteral("/sieve"));
    key("admins", QStringLiteral("admin"));
    // alwaystrue accepts any password, which lets ImapAdmin sign in as "admin" (named in admins)
    // and lets test users sign in with any password.
    key("sasl_pwcheck_method", QStringLiteral("alwaystrue"));
    key("sasl_mech_list", QStringLiteral("PLAIN LOGIN"));
    key("allowplaintext", QStringLiteral("yes"));
    key("unixhierarchysep", QStringLiteral("yes"));
    key("altnamespace", QStringLiteral("yes"));
    key("conversations", QStringLiteral("yes"));
    key("conversations_db", QStringLiteral("twoskip"));
    // Subject, sender and text filters of JMAP queries need a search engine
    // (without one they fail) and find only the messages it has indexed: the
    // rolling indexer (cyrus.conf) indexes every mailbox that the sync log
    // names as changed, moments after the change.
    key("search_engine", QStringLiteral("xapian"));
    // The search index lives in the search subfolder created above, as tier t1.
    key("defaultsearchtier", QStringLiteral("t1"));
    key("t1searchpartition-default", base + QStringLiteral("/search"));
    // The sync log channel named squatter is the feed that the squatter -R daemon in cyrus.conf
    // reads to find changed mailboxes.
    key("sync_log", QStringLiteral("1"));
    key("sync_log_channels", QStringLiteral("squatter"));
    key("httpmodules", QStringLiteral("jmap caldav"));
    key("jmap_nonstandard_extensions", QStringLiteral("yes"));
    key("tls_server_cert", base + QStringLiteral("/cert.pem"));
    key("tls_server_key", base + QStringLiteral("/key.pem"));
    key("idlesocket", base + QStringLiteral("/run/idle"));
    key("notifysocket", base + QStringLiteral("/run/notify"));
    key("lmtpsocket", base + QStringLiteral("/run/lmtp"));
    key("servername", QStringLiteral("localhost"));
    key("syslog_prefix", QStringLiteral("tolv-cyrus"));
    // Without an SMTP port, no smtp keys are written.
    if (options.SmtpPort) {
        key("smtp_backend", QStringLiteral("host"));
        key("smtp_host", QStringLiteral("127.0.0.1:%1").arg(options.SmtpPort));
    }
    WriteFile(base + QStringLiteral("/imapd.conf"), conf);

    const QString confPath = base + QStringLiteral("/imapd.conf");
    const QByteArray services =
        "START {\n"
        "  recover cmd=\"ctl_cyrusdb -r -C " + confPath.toUtf8() + "\"\n"
        "}\n"
        "SERVICES {\n"
        "  imap cmd=\"" + kImapd.toUtf8() + " -C " + confPath.toUtf8() + "\" listen=\"127.0.0.1:"
        + QByteArray::number(FImapPort) + "\" prefork=0\n"
        "  imaps cmd=\"" + kImapd.toUtf8() + " -s -C " + confPath.toUtf8() + "\" listen=\"127.0.0.1:"
        + QByteArray::number(FImapsPort) + "\" prefork=0\n"
        "  https cmd=\"httpd -s -C " + confPath.toUtf8() + "\" listen=\"127.0.0.1:" + QByteArray::number(FHttpsPort)
        + "\" prefork=0\n"
        "}\n"
        "DAEMON {\n"
        "  squatter cmd=\"" + kSquatter.toUtf8() + " -R -C " + confPath.toUtf8() + "\"\n"
        "}\n";
    WriteFile(base + QStringLiteral("/cyrus.conf"), services);

    QByteArray out;
    // Everything written so far belongs to root until this runs; a non-zero exit throws with
    // chown's output.
    if (testenv::RunProgram(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), QStringLiteral("cyrus:mail"), base}, &out) != 0)
        throw testenv::HarnessError(QStringLiteral("cyrus: chown failed: ") + QString::fromLocal8Bit(out));
    // Mode 0750: only the owner cyrus and the group mail can enter the folder.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

// Runs squatter as cyrus with the same configuration and waits for it to exit; a non-zero status
// throws with its output.
void CyrusJmapServer::IndexMail()
{
    QByteArray out;
    const int status = testenv::RunProgram(
        QStringLiteral("/usr/bin/setpriv"),
        {QStringLiteral("--reuid=cyrus"), QStringLiteral("--regid=mail"), QStringLiteral("--init-groups"), kSquatter,
         QStringLiteral("-C"), FDir->filePath(QStringLiteral("imapd.conf")), QStringLiteral("-i")},
        &out);
    if (status != 0)
        throw testenv::HarnessError(QStringLiteral("cyrus: indexing failed: ") + QString::fromLocal8Bit(out));
}

void CyrusJmapServer::ImapAdmin(const QStringList &commands)
{
    QTcpSocket socket;
    // Admin commands use the plain IMAP port, where a plaintext login is allowed by
    // allowplaintext.
    socket.connectToHost(QStringLiteral("127.0.0.1"), FImapPort);
    if (!socket.waitForConnected(60000))
        throw testenv::HarnessError(QStringLiteral("cyrus: IMAP port not reachable"));
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(60000))
            throw testenv::HarnessError(QStringLiteral("cyrus: no IMAP greeting"));
    // The greeting is read and discarded before the first tagged command.
    socket.readLine();
    QStringList all = {QStringLiteral("LOGIN admin admin")};
    all += commands;
    all += QStringLiteral("LOGOUT");
    int n = 0;
    for (const QString &command : all) {
        // Tags run t1, t2 and so on. The trailing space stops "t1" from matching the reply "t10
        // OK".
        const QByteArray tag = "t" + QByteArray::number(++n) + ' ';
        socket.write(tag + command.toUtf8() + "\r\n");
        socket.flush();
        // Each command waits for its own tagged OK before the next is sent, so one refusal throws
        // and skips the remaining commands, LOGOUT included.
        ReadTagged(socket, tag);
    }
}

void CyrusJmapServer::AddUser(const QString &name)
{
    // With unixhierarchysep the separator is '/', so "alice" becomes the mailbox "user/alice".
    const QString u = QStringLiteral("user/") + name;
    ImapAdmin({QStringLiteral("CREATE \"%1\"").arg(u),
               QStringLiteral("CREATE \"%1/Sent\" (USE (\\Sent))").arg(u),
               QStringLiteral("CREATE \"%1/Drafts\" (USE (\\Drafts))").arg(u),
               QStringLiteral("CREATE \"%1/Trash\" (USE (\\Trash))").arg(u),
               QStringLiteral("CREATE \"%1/Junk\" (USE (\\Junk))").arg(u)});
}
