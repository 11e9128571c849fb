#pragma once
// A small blocking client for line protocols (IMAP, SMTP) on 127.0.0.1, with
// TLS from OpenSSL: implicit (connect then StartTls at once) or upgraded after
// a STARTTLS exchange. The peer certificate is always verified against the
// given CA file and host name (a name or an IP address). Reads time out after
// TimeoutMs. Used by the harness itself (seeding Dovecot) and by tests that
// need an independent client.
//
//   TestLineClient c;
//   c.Connect(dovecot.ImapsPort());
//   c.StartTls("localhost", TestPki::Instance().CaFile());
//   QByteArray greeting = c.ReadLine();   // "* OK ..."

#include <QByteArray>
#include <QString>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class TestLineClient
{
public:
    TestLineClient() = default;
    ~TestLineClient();
    TestLineClient(const TestLineClient &) = delete;
    TestLineClient &operator=(const TestLineClient &) = delete;

    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }
    // Throws testenv::HarnessError when the connection fails.
    void Connect(quint16 port);
    // TLS handshake on the open connection, verifying host against caFile.
    // Returns false (reason in Error()) when the handshake or the check fails.
    bool StartTls(const QString &host, const QString &caFile);
    QString Error() const { return FError; }
    bool Encrypted() const { return FSsl != nullptr; }

    // One line with its CRLF; throws on time-out or closed connection.
    QByteArray ReadLine();
    // Exactly n bytes (an IMAP literal).
    QByteArray ReadBytes(qsizetype n);
    void Write(const QByteArray &data);
    void Close();

private:
    bool Fill();

    int FFd = -1;
    SSL_CTX *FCtx = nullptr;
    SSL *FSsl = nullptr;
    QByteArray FBuffer;
    QString FError;
    int FTimeoutMs = 10000;
};
