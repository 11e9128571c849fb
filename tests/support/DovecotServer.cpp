/*
 * Runs a private Dovecot from dovecot.conf.in, with a passwd-file built from FOptions.Users, and
 * seeds mail over its plain IMAP port. The constructor picks the users, writes the users file and
 * the OAuth2 files, fills every placeholder except the ports once, then for each attempt fills in
 * new ports, starts dovecot -F and waits for both ports and a real greeting. FOptions.Users is the
 * only source of the users file: AddUser edits it and rewrites the file. Seed, SeedMany and
 * SeedItems all end up in SeedItems, which logs in with PasswordOf and appends each message.
 */
#include "DovecotServer.h"

#include "TestEnv.h"
#include "TestLineClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Backslashes are escaped before quotes; doing it the other way round would double the backslashes
// just added. For example, a"b becomes "a\"b".
QByteArray Quoted(const QString &s)
{
    QByteArray q = s.toUtf8();
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

// Permissions are set after close, once the content is complete.
void WriteFile(const QString &path, const QByteArray &data, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw testenv::HarnessError(QStringLiteral("cannot write %1").arg(path));
    f.close();
    f.setPermissions(perms);
}

// Mode 0644, so Dovecot's unprivileged processes can read files written by root.
const QFile::Permissions kWorldReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// A command's tagged answer; untagged lines before it are skipped.
QByteArray TaggedReply(TestLineClient &c, const QByteArray &tag)
{
    // Untagged lines and replies to other tags are read and dropped until this tag's reply
    // arrives.
    for (;;) {
        const QByteArray line = c.ReadLine();
        // The space keeps "a1" from matching "a10 ...". A line "a0 OK [APPENDUID 17 3] done"
        // returns "OK [APPENDUID 17 3] done".
        if (line.startsWith(tag + ' '))
            return line.mid(tag.size() + 1).trimmed();
    }
}

} // namespace

// FOptions is declared before FDir, so it is already moved in when FDir reads FOptions.Folder.
DovecotServer::DovecotServer(DovecotOptions options)
    : FOptions(std::move(options)), FDir(std::make_unique<testenv::ServerFolder>(FOptions.Folder))
{
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("cannot make a folder for Dovecot"));
    // Dovecot's unprivileged processes must reach the run folder, the users
    // file and the homes.
    chmod(QFile::encodeName(FDir->path()).constData(), 0755);
    for (const char *sub : {"run", "state", "home"})
        QDir(FDir->path()).mkpath(QString::fromLatin1(sub));

    QString loginUser, internalUser, internalGroup;
    // As root, mail runs under the dovecot user and logins run as dovenull. The internal group is
    // the name of dovecot's primary group, or "dovecot" when that gid has no name.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("dovecot");
        if (!pw || !getpwnam("dovenull"))
            throw testenv::HarnessError(QStringLiteral("the dovecot and dovenull system users are missing (dovecot-core)"));
        FUid = pw->pw_uid;
        FGid = pw->pw_gid;
        loginUser = QStringLiteral("dovenull");
        internalUser = QStringLiteral("dovecot");
        const group *gr = getgrgid(FGid);
        internalGroup = gr ? QString::fromLocal8Bit(gr->gr_name) : QStringLiteral("dovecot");
    } else {
        // Run as any other user, every role falls to that user and that user's group.
        FUid = getuid();
        FGid = getgid();
        const passwd *pw = getpwuid(FUid);
        const group *gr = getgrgid(FGid);
        if (!pw || !gr)
            throw testenv::HarnessError(QStringLiteral("cannot name the current user"));
        loginUser = internalUser = QString::fromLocal8Bit(pw->pw_name);
        internalGroup = QString::fromLocal8Bit(gr->gr_name);
    }
    const QByteArray home = QFile::encodeName(FDir->filePath(QStringLiteral("home")));
    // The mail homes under home must belong to the mail uid and gid that the users file names.
    if (chown(home.constData(), FUid, FGid) != 0)
        throw testenv::HarnessError(QStringLiteral("cannot hand the mail folder to the mail user"));
    chmod(home.constData(), 0755);
    // This runs only after FUid and FGid are set, because every users line embeds them.
    WriteUsers();

    QFile tmpl(testenv::SupportDir() + QStringLiteral("/dovecot.conf.in"));
    if (!tmpl.open(QIODevice::ReadOnly))
        throw testenv::HarnessError(QStringLiteral("dovecot.conf.in is missing"));
    QString conf = QString::fromUtf8(tmpl.readAll());
    const TestPki::TCertPair pair = TestPki::Instance().Pair(FOptions.Cert);
    QString mechanisms = QStringLiteral("plain login");
    QString oauthPassdb;
    // A token URL adds both bearer mechanisms to PLAIN and LOGIN and adds an oauth2 passdb that
    // points at the file written here.
    if (!FOptions.OAuth2TokenInfoUrl.isEmpty()) {
        mechanisms += QStringLiteral(" xoauth2 oauthbearer");
        const QString oauthConf = FDir->filePath(QStringLiteral("oauth2.conf.ext"));
        // The auth process runs unprivileged: it gets its own readable copy
        // of the CA (the test CA's folder is private).
        const QString ca = FDir->filePath(QStringLiteral("oauth2-ca.pem"));
        // An empty OAuth2CaFile falls back to the test CA.
        QFile caSource(FOptions.OAuth2CaFile.isEmpty() ? TestPki::Instance().CaFile() : FOptions.OAuth2CaFile);
        if (!caSource.open(QIODevice::ReadOnly))
            throw testenv::HarnessError(QStringLiteral("cannot read the CA for the token URL"));
        WriteFile(ca, caSource.readAll(), kWorldReadable);
        WriteFile(oauthConf,
                  QStringLiteral("tokeninfo_url = %1\nusername_attribute = email\ntls_ca_cert_file = %2\n")
                      .arg(FOptions.OAuth2TokenInfoUrl, ca)
                      .toUtf8(),
                  kWorldReadable);
        oauthPassdb = QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = %1\n}\n")
                          .arg(oauthConf);
    }
    // Every placeholder except the two ports is filled once; confTemplate keeps the port
    // placeholders so each attempt can fill in new ports.
    conf.replace(QStringLiteral("@BASE@"), FDir->path())
        .replace(QStringLiteral("@LOGIN_USER@"), loginUser)
        .replace(QStringLiteral("@INTERNAL_USER@"), internalUser)
        .replace(QStringLiteral("@INTERNAL_GROUP@"), internalGroup)
        .replace(QStringLiteral("@CERT@"), pair.CertFile)
        .replace(QStringLiteral("@KEY@"), pair.KeyFile)
        .replace(QStringLiteral("@SEPARATOR@"), FOptions.Separator)
        .replace(QStringLiteral("@AUTH_MECHANISMS@"), mechanisms)
        .replace(QStringLiteral("@OAUTH2_PASSDB@"), oauthPassdb);
    const QString confTemplate = conf;

    // The ports are picked free but another process may take one before
    // Dovecot binds it: then start again on new ports.
    QString lastLog;
    // The pid file of a server that ran on a kept folder before.
    QFile::remove(FDir->filePath(QStringLiteral("run/master.pid")));
    // Ports given by the caller are used only when both are non-zero, with a single attempt;
    // otherwise up to five attempts are made.
    const bool fixedPorts = FOptions.ImapPort && FOptions.ImapsPort;
    for (int attempt = 0; attempt < (fixedPorts ? 1 : 5); ++attempt) {
        FImapPort = fixedPorts ? FOptions.ImapPort : testenv::FreeLoopbackPort();
        FImapsPort = fixedPorts ? FOptions.ImapsPort : testenv::FreeLoopbackPort();
        // Equal picks would make both listeners bind the same port, so the attempt is skipped.
        if (FImapPort == FImapsPort)
            continue;
        QString c = confTemplate;
        c.replace(QStringLiteral("@IMAP_PORT@"), QString::number(FImapPort))
            .replace(QStringLiteral("@IMAPS_PORT@"), QString::number(FImapsPort));
        WriteFile(FDir->filePath(QStringLiteral("dovecot.conf")), c.toUtf8(), kWorldReadable);
        // Removing the old log keeps the "in use" check below limited to this attempt's messages.
        QFile::remove(FDir->filePath(QStringLiteral("dovecot.log")));
        FChild.Start(QStringLiteral("/usr/sbin/dovecot"),
                     {QStringLiteral("-F"), QStringLiteral("-c"), FDir->filePath(QStringLiteral("dovecot.conf"))},
                     FDir->filePath(QStringLiteral("dovecot.out")));
        if (testenv::WaitForPort(FImapPort, 60000, &FChild) && testenv::WaitForPort(FImapsPort, 60000, &FChild)
            && AwaitReady())
            return;
        lastLog = Log();
        FChild.Stop();
        // Only a port clash is retried with new ports; any other failure ends the loop and throws
        // with that log.
        if (!lastLog.contains(QStringLiteral("in use")))
            break;
    }
    throw testenv::HarnessError(QStringLiteral("Dovecot did not start:\n") + lastLog);
}

DovecotServer::~DovecotServer()
{
    FChild.Stop();
}

bool DovecotServer::AwaitReady()
{
    // Until its auth process answers, a login process greets with "Waiting
    // for authentication process"; return only once a greeting is the real one.
    TestLineClient c;
    c.SetTimeoutMs(60000);
    try {
        c.Connect(FImapPort);
        // At most ten lines are read; a connect or read error is caught and counts as not ready.
        for (int i = 0; i < 10; ++i) {
            const QByteArray line = c.ReadLine();
            if (line.contains("[CAPABILITY"))
                return true;
        }
    } catch (const testenv::HarnessError &) {
    }
    return false;
}

pid_t DovecotServer::MasterPid() const
{
    QFile f(FDir->filePath(QStringLiteral("run/master.pid")));
    // A missing file gives 0, and so does content that is not a number, since toInt then returns
    // 0.
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

void DovecotServer::WriteUsers()
{
    QByteArray users;
    for (const auto &u : FOptions.Users) {
        // A ':' would split a passwd-file field and a line break would start a new entry, so both
        // are refused.
        for (const QString &s : {u.first, u.second})
            if (s.contains(QLatin1Char(':')) || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
                throw testenv::HarnessError(QStringLiteral("user names and passwords may not hold ':' or line breaks"));
        // One line per user, for example "alice:{PLAIN}secret:1000:1000::BASE/home/alice": name,
        // password, uid, gid, an empty field, then home.
        users += QStringLiteral("%1:{PLAIN}%2:%3:%4::%5\n")
                     .arg(u.first, u.second)
                     .arg(FUid)
                     .arg(FGid)
                     .arg(FDir->filePath(QStringLiteral("home/") + u.first))
                     .toUtf8();
    }
    // Written aside and renamed: Dovecot rereads the file when it changes.
    const QString path = FDir->filePath(QStringLiteral("users"));
    WriteFile(path + QStringLiteral(".new"), users, kWorldReadable);
    // QFile::rename fails when the target exists, so the old file is removed just before the
    // rename.
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
}

// An existing user only gets a new password, so names never appear twice in the users file.
void DovecotServer::AddUser(const QString &user, const QString &password)
{
    for (auto &u : FOptions.Users) {
        if (u.first == user) {
            u.second = password;
            WriteUsers();
            return;
        }
    }
    FOptions.Users.append({user, password});
    WriteUsers();
}

QString DovecotServer::PasswordOf(const QString &user) const
{
    for (const auto &u : FOptions.Users)
        if (u.first == user)
            return u.second;
    throw testenv::HarnessError(QStringLiteral("no such test user: %1").arg(user));
}

QString DovecotServer::MaildirOf(const QString &user) const
{
    // Builds the path only; the folder exists only after Dovecot has created the user's mail.
    return FDir->filePath(QStringLiteral("home/%1/Maildir").arg(user));
}

QString DovecotServer::Log() const
{
    // Dovecot's own log comes first, then the process output.
    return testenv::FileTail(FDir->filePath(QStringLiteral("dovecot.log")))
           + testenv::FileTail(FDir->filePath(QStringLiteral("dovecot.out")));
}

quint32 DovecotServer::Seed(const QString &user, const QString &folder, const QByteArray &rfc822,
                            const QStringList &flags, const QString &internalDate)
{
    // A single item always yields exactly one UID, or an exception, so first() has a value.
    return SeedItems(user, folder, {DovecotSeedItem{rfc822, flags, internalDate}}).first();
}

QList<quint32> DovecotServer::SeedMany(const QString &user, const QString &folder, const QList<QByteArray> &messages,
                                       const QStringList &flags)
{
    QList<DovecotSeedItem> items;
    items.reserve(messages.size());
    for (const QByteArray &m : messages)
        items.append({m, flags, {}});
    return SeedItems(user, folder, items);
}

QList<quint32> DovecotServer::SeedItems(const QString &user, const QString &folder,
                                        const QList<DovecotSeedItem> &items)
{
    TestLineClient c;
    c.Connect(FImapPort);
    // Skips the greeting.
    c.ReadLine();
    QByteArray reply;
    c.Write("s1 LOGIN " + Quoted(user) + ' ' + Quoted(PasswordOf(user)) + "\r\n");
    if (!(reply = TaggedReply(c, "s1")).startsWith("OK"))
        throw testenv::HarnessError(QStringLiteral("Seed: LOGIN refused: ") + QString::fromUtf8(reply));
    // INBOX always exists; any other folder is created, and the reply is ignored so an existing
    // folder is reused.
    if (folder.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0) {
        c.Write("s2 CREATE " + Quoted(folder) + "\r\n");
        TaggedReply(c, "s2"); // NO when it exists already
    }
    // APPENDUID carries the UIDVALIDITY and then the new UID; only the second number is captured.
    static const QRegularExpression appendUid(QStringLiteral("APPENDUID \\d+ (\\d+)"));
    QList<quint32> uids;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const DovecotSeedItem &item = items[i];
        QByteArray prefix = " APPEND " + Quoted(folder);
        if (!item.Flags.isEmpty())
            prefix += " (" + item.Flags.join(QLatin1Char(' ')).toUtf8() + ')';
        if (!item.InternalDate.isEmpty())
            prefix += ' ' + Quoted(item.InternalDate);
        // Tags a0, a1 and so on, one per item, matched by TaggedReply.
        const QByteArray tag = "a" + QByteArray::number(i);
        // LITERAL+: the literal follows at once, no continuation to wait for.
        c.Write(tag + prefix + " {" + QByteArray::number(item.Rfc822.size()) + "+}\r\n" + item.Rfc822 + "\r\n");
        reply = TaggedReply(c, tag);
        const QRegularExpressionMatch m = appendUid.match(QString::fromUtf8(reply));
        // An OK without APPENDUID also throws, since no UID could be returned.
        if (!reply.startsWith("OK") || !m.hasMatch())
            throw testenv::HarnessError(QStringLiteral("Seed: APPEND refused: ") + QString::fromUtf8(reply));
        uids.append(m.captured(1).toUInt());
    }
    // LOGOUT is sent without waiting for its reply.
    c.Write("s4 LOGOUT\r\n");
    return uids;
}

void DovecotServer::CreateFolder(const QString &user, const QString &folder)
{
    TestLineClient c;
    c.Connect(FImapPort);
    c.ReadLine();
    c.Write("s1 LOGIN " + Quoted(user) + ' ' + Quoted(PasswordOf(user)) + "\r\n");
    const QByteArray reply = TaggedReply(c, "s1");
    if (!reply.startsWith("OK"))
        throw testenv::HarnessError(QStringLiteral("CreateFolder: LOGIN refused: ") + QString::fromUtf8(reply));
    // CREATE and LOGOUT go out together; only CREATE's reply is read, and a NO for an existing
    // folder is ignored.
    c.Write("s2 CREATE " + Quoted(folder) + "\r\ns3 LOGOUT\r\n");
    TaggedReply(c, "s2");
}

void DovecotServer::Kick(const QString &user)
{
    QByteArray out;
    // The exit status and output are ignored, so kicking a user with no sessions is not an error.
    testenv::RunProgram(QStringLiteral("/usr/bin/doveadm"),
                        {QStringLiteral("-c"), FDir->filePath(QStringLiteral("dovecot.conf")), QStringLiteral("kick"), user},
                        &out);
}

void DovecotServer::Reset(const QString &user)
{
    // An unknown user throws here, before any session is ended or any file is deleted.
    PasswordOf(user); // a known user
    Kick(user);
    // Deleting the home removes the Maildir and the user's state, so the next login recreates the
    // special folders.
    QDir(FDir->filePath(QStringLiteral("home/") + user)).removeRecursively();
}

void DovecotServer::ResetAll()
{
    // Resets every user listed in FOptions.Users, including those added with AddUser.
    for (const auto &u : FOptions.Users)
        Reset(u.first);
}
