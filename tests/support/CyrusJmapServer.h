#pragma once
// Cyrus IMAP with its JMAP module, as a private instance on 127.0.0.1 for
// tests: master runs as the "cyrus" user from a temp folder, with an HTTPS
// port (JMAP, test CA certificate for 127.0.0.1 and localhost), a plain IMAP
// port that also offers STARTTLS (and creates the test users' mailboxes as
// the "admin" user) and an implicit-TLS IMAP port, both with the same
// certificate. Any password is accepted. Submitted mail goes to
// 127.0.0.1:SmtpPort. Mail is indexed for searches by a rolling indexer
// moments after it arrives (IndexMail() indexes at once).
//
//   CyrusJmapServer cyrus({.SmtpPort = smtp.Port()});
//   cyrus.AddUser("alice");                 // INBOX, Sent, Drafts, Trash, Junk
//   TJmapClient c(cyrus.BaseUrl(), "alice", "x");
//
// Needs root (to start master as "cyrus") and the packages of
// scripts/install-deps.sh (imapd is unpacked under /opt/tolv-peers).

#include "TestEnv.h"
#include "TestProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct CyrusJmapOptions
{
    // Plain SMTP without signing in (Cyrus 3.6 speaks to its SMTP host in
    // plain text or with TLS from the first byte, never with STARTTLS).
    quint16 SmtpPort = 0;   // 0: submission has nowhere to go
    // Kept folder (configuration, mailboxes), as DovecotOptions::Folder;
    // users already there need no AddUser.
    QString Folder;
    quint16 HttpsPort = 0;  // 0 (all three): free ports picked at start
    quint16 ImapPort = 0;
    quint16 ImapsPort = 0;
};

class CyrusJmapServer
{
public:
    explicit CyrusJmapServer(CyrusJmapOptions options = CyrusJmapOptions());
    ~CyrusJmapServer();
    CyrusJmapServer(const CyrusJmapServer &) = delete;
    CyrusJmapServer &operator=(const CyrusJmapServer &) = delete;

    // True when the binaries needed here are installed.
    static bool Available();

    // How long a test's seeding request (upload, import) may wait for the
    // server: on a machine busy with the rest of the suite one answer can
    // take longer than the client's usual wait, and a suite whose seeding
    // gives up is skipped. A server that does not answer still fails.
    static constexpr int SeedingResponseMs = 300000;

    quint16 HttpsPort() const { return FHttpsPort; }
    quint16 ImapPort() const { return FImapPort; }    // plain + STARTTLS
    quint16 ImapsPort() const { return FImapsPort; }  // implicit TLS
    // "https://127.0.0.1:PORT" (what a user enters).
    QString BaseUrl() const;
    // Creates user/NAME with the usual special-use mailboxes.
    void AddUser(const QString &name);
    // Indexes every message not indexed yet, before it returns (the JMAP
    // subject, sender and text filters find only indexed mail).
    void IndexMail();
    QString Log() const;

private:
    void WriteConfig(const CyrusJmapOptions &options);
    void ImapAdmin(const QStringList &commands);

    std::unique_ptr<testenv::ServerFolder> FDir;
    testenv::TestChild FMaster;
    quint16 FHttpsPort = 0;
    quint16 FImapPort = 0;
    quint16 FImapsPort = 0;
};
