#pragma once
// A private Dovecot IMAP server for tests, on 127.0.0.1: ImapPort() speaks
// plain IMAP and offers STARTTLS, ImapsPort() is implicit TLS. Both present
// the test CA's server certificate (TestPki), or the one named in options.
// Users come from a passwd-file (LOGIN / AUTHENTICATE PLAIN and LOGIN; plain
// text logins are allowed so tests can check that the client refuses them
// itself); mail is kept in Maildir; INBOX plus Sent, Trash, Junk and Drafts
// with their special-use flags, created and subscribed at first login.
//
//   DovecotServer imap;                                  // user alice / secret
//   quint32 uid = imap.Seed("alice", "INBOX", rfc822);   // APPEND, returns the UID
//   ... client connects to 127.0.0.1:imap.ImapsPort(), trusting TestPki's CA ...
//   imap.Reset("alice");                                 // empty store again
//
// Start-up takes a fraction of a second; the destructor stops the server and
// every process it started (they also die with the test process).
//
// Folder keeps the server's files (configuration, users, mail) in a folder
// of the caller's that stays when the server stops: a server started on it
// again serves the same mail (the demonstration's kept profile). As root the
// mail user must be able to reach it (every folder above it open to others).
//
// As root, mail is stored under the `dovecot` system user (Dovecot refuses mail
// logins as root) and login processes run as `dovenull`; as another user,
// everything runs as that user.
//
// OAuth2TokenInfoUrl adds the XOAUTH2 and OAUTHBEARER mechanisms, checked by
// a GET of that URL with the bearer token appended (point it at an
// HttpsFixture, e.g. fixture.Url("/tokeninfo?access_token=")); the JSON answer
// must carry the user name in "email" (Dovecot compares it with the login).

#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// One message to store, with its own flags and INTERNALDATE (IMAP form, or empty).
struct DovecotSeedItem
{
    QByteArray Rfc822;
    QStringList Flags;
    QString InternalDate;
};

struct DovecotOptions
{
    QList<QPair<QString, QString>> Users = {{QStringLiteral("alice"), QStringLiteral("secret")}};
    TestPki::ECert Cert = TestPki::ECert::Server;
    QString Separator = QStringLiteral("/");   // hierarchy separator of the mail namespace
    QString OAuth2TokenInfoUrl;                // non-empty: XOAUTH2/OAUTHBEARER checked there
    QString OAuth2CaFile;                      // CA for an https token URL (default: test CA)
    QString Folder;                            // empty: a temp folder removed with the server
    quint16 ImapPort = 0;                      // 0: free ports picked at start
    quint16 ImapsPort = 0;
};

class DovecotServer
{
public:
    explicit DovecotServer(DovecotOptions options = DovecotOptions());
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    quint16 ImapPort() const { return FImapPort; }    // plain + STARTTLS
    quint16 ImapsPort() const { return FImapsPort; }  // implicit TLS
    const DovecotOptions &Options() const { return FOptions; }

    // Adds a user (or changes the password of an existing one); takes effect
    // at once. Names and passwords must not contain ':' or line breaks.
    void AddUser(const QString &user, const QString &password);
    QString PasswordOf(const QString &user) const;

    // Stores a message with IMAP APPEND (as the user, over the plain port) and
    // returns its UID. folder is created when missing; flags like "\\Seen";
    // internalDate in IMAP form ("01-Jan-2024 10:00:00 +0000") or empty.
    quint32 Seed(const QString &user, const QString &folder, const QByteArray &rfc822,
                 const QStringList &flags = {}, const QString &internalDate = {});
    // Many messages in one session (same flags for all); returns their UIDs.
    QList<quint32> SeedMany(const QString &user, const QString &folder, const QList<QByteArray> &messages,
                            const QStringList &flags = {});
    // Many messages in one session, each with its own flags and date.
    QList<quint32> SeedItems(const QString &user, const QString &folder, const QList<DovecotSeedItem> &items);
    // Creates a folder for the user (no error when it exists).
    void CreateFolder(const QString &user, const QString &folder);

    // Ends the user's sessions and deletes the user's whole mail store; the
    // next login starts from an empty INBOX and the special folders (with a
    // new UIDVALIDITY).
    void Reset(const QString &user);
    void ResetAll();

    // Ends the user's open sessions: the server closes their connections.
    void Kick(const QString &user);

    QString MaildirOf(const QString &user) const;
    QString Log() const;
    // The master process (from its pid file), 0 when unknown.
    pid_t MasterPid() const;

private:
    void WriteUsers();
    bool AwaitReady();

    DovecotOptions FOptions;
    std::unique_ptr<testenv::ServerFolder> FDir;
    testenv::TestChild FChild;
    quint16 FImapPort = 0;
    quint16 FImapsPort = 0;
    uint FUid = 0;
    uint FGid = 0;
};
