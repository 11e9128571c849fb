#pragma once
// SMTP submission server for tests (smtp_server.py on Debian's python3 with
// aiosmtpd), listening on 127.0.0.1 on a port it picks itself. It keeps every
// accepted message byte for byte with its envelope.
//
//   SmtpTestServer smtp;                         // STARTTLS, user alice/secret
//   ... client sends to 127.0.0.1:smtp.Port(), trusting TestPki's CA ...
//   ASSERT_TRUE(smtp.WaitForMessages(1));
//   TSmtpMessage m = smtp.Messages()[0];         // m.Content, m.MailFrom, m.RcptTos
//
// Modes: StartTls (STARTTLS offered and required before MAIL/AUTH),
// ImplicitTls (TLS from the first byte), Plain (no TLS; AUTH is refused
// there, so sending needs RequireAuth = false). AUTH PLAIN/LOGIN check Users;
// XOAUTH2 checks OAuthTokens (user -> bearer token) and answers a refused
// token with the JSON error challenge before 535. EightBitMime = false makes
// a strict 7-bit server; ExcludedAuth leaves mechanisms out of EHLO;
// RefusedRecipients are answered 550 at RCPT TO. HoldDataReplyMs keeps each
// message, then holds the answer to the end of its data that long;
// CloseAfterData keeps each of the first N messages and closes the
// connection instead of answering (the message taken, the answer lost).
// The server is stopped by the destructor (and dies with the test process).

#include "TestPki.h"
#include "TestProcess.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

struct TSmtpMessage
{
    QString MailFrom;
    QStringList RcptTos;
    QStringList MailOptions;   // e.g. "SIZE=123", "BODY=8BITMIME"
    QStringList RcptOptions;
    QString AuthUser;          // empty when the session did not authenticate
    bool Tls = false;          // the message came over TLS
    QString Helo;
    QByteArray Content;        // the DATA bytes, dot-unstuffed, CRLF kept
};

struct SmtpOptions
{
    enum class EMode { StartTls, ImplicitTls, Plain };
    EMode Mode = EMode::StartTls;
    TestPki::ECert Cert = TestPki::ECert::Server;
    QList<QPair<QString, QString>> Users = {{QStringLiteral("alice"), QStringLiteral("secret")}};
    QList<QPair<QString, QString>> OAuthTokens;   // user -> accepted bearer token
    bool RequireAuth = true;                      // MAIL refused (530) before AUTH
    bool EightBitMime = true;                     // false: a strict 7-bit server (8-bit data refused)
    QStringList ExcludedAuth;                     // mechanisms not offered, e.g. "LOGIN"
    QStringList RefusedRecipients;                // RCPT TO answered 550
    quint16 Port = 0;                             // 0: a free port picked by the server
    // A second port in plain SMTP that takes mail without TLS and without
    // AUTH (RelayPort()), for a loopback server that submits there; its
    // number, or 0 for a free one.
    bool Relay = false;
    quint16 RelayPort = 0;
    int HoldDataReplyMs = 0;                      // the answer to the end of DATA held back
    int CloseAfterData = 0;                       // the first N messages kept, their answer never sent
};

class SmtpTestServer
{
public:
    explicit SmtpTestServer(SmtpOptions options = SmtpOptions());
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    quint16 Port() const { return FPort; }
    quint16 RelayPort() const { return FRelayPort; }  // 0 without SmtpOptions::Relay
    QString Host() const { return QStringLiteral("127.0.0.1"); }
    const SmtpOptions &Options() const { return FOptions; }

    // Messages accepted so far, oldest first.
    QList<TSmtpMessage> Messages() const;
    bool WaitForMessages(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Forgets the messages kept so far.
    void Clear();
    // The server's own log (for failure messages).
    QString Log() const;

private:
    SmtpOptions FOptions;
    std::unique_ptr<QTemporaryDir> FDir;
    testenv::TestChild FChild;
    quint16 FPort = 0;
    quint16 FRelayPort = 0;
};
