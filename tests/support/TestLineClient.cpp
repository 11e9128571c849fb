#include "TestLineClient.h"

#include "TestProcess.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

TestLineClient::~TestLineClient()
{
    Close();
}

void TestLineClient::Connect(quint16 port)
{
    Close();
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Splits the milliseconds into seconds and microseconds: 10000 gives {10, 0}, 2500 gives {2,
    // 500000}. The timeouts make a stalled read or send fail, so Fill returns false instead of
    // blocking.
    timeval tv{FTimeoutMs / 1000, (FTimeoutMs % 1000) * 1000};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Close resets FFd to -1, so later calls see the client as not connected.
    if (::connect(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        Close();
        throw testenv::HarnessError(QStringLiteral("cannot connect to 127.0.0.1:%1").arg(port));
    }
}

bool TestLineClient::StartTls(const QString &host, const QString &caFile)
{
    FError.clear();
    // TLS can be started once per connection, and only on an open socket.
    if (FSsl || FFd < 0) {
        FError = QStringLiteral("not connected, or TLS already on");
        return false;
    }
    // A context left by an earlier StartTls on this client is freed before a new one is made.
    if (FCtx)
        SSL_CTX_free(FCtx);
    FCtx = SSL_CTX_new(TLS_client_method());
    // With SSL_VERIFY_PEER and no callback, the handshake fails when the peer's chain does not
    // verify against the loaded CA.
    SSL_CTX_set_verify(FCtx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(FCtx, QFile::encodeName(caFile).constData(), nullptr) != 1) {
        FError = QStringLiteral("cannot load CA file %1").arg(caFile);
        return false;
    }
    FSsl = SSL_new(FCtx);
    SSL_set_fd(FSsl, FFd);
    const QByteArray h = host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(FSsl);
    // A host that is not an IP literal is sent as SNI and checked against the certificate's names.
    // An IP address is checked against its IP entries instead, because SNI may not carry an IP
    // literal.
    if (QHostAddress(host).isNull()) {
        SSL_set_tlsext_host_name(FSsl, h.constData());
        X509_VERIFY_PARAM_set1_host(param, h.constData(), 0);
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, h.constData());
    }
    // Anything read before the handshake belongs to the plain session.
    FBuffer.clear();
    if (SSL_connect(FSsl) != 1) {
        // A failed certificate check is reported by its verification reason; otherwise the error
        // comes from OpenSSL's error queue.
        const long v = SSL_get_verify_result(FSsl);
        FError = v != X509_V_OK ? QString::fromUtf8(X509_verify_cert_error_string(v))
                                : QString::fromUtf8(ERR_error_string(ERR_get_error(), nullptr));
        // Clearing the queue keeps stale errors from showing up in a later call.
        ERR_clear_error();
        SSL_free(FSsl);
        // FSsl is reset, so Encrypted() is false and reads go back to the plain socket; FCtx stays
        // until Close or the next StartTls.
        FSsl = nullptr;
        return false;
    }
    return true;
}

bool TestLineClient::Fill()
{
    char buf[8192];
    // Both SSL_read and read give zero or less on a closed peer, on an error or on a time-out; all
    // of these end the fill.
    const int n = FSsl ? SSL_read(FSsl, buf, sizeof buf) : int(::read(FFd, buf, sizeof buf));
    if (n <= 0)
        return false;
    FBuffer.append(buf, n);
    return true;
}

QByteArray TestLineClient::ReadLine()
{
    if (FFd < 0)
        throw testenv::HarnessError(QStringLiteral("not connected"));
    for (;;) {
        // Bytes after the newline stay buffered for the next call: "A\r\nB" returns "A\r\n" and
        // keeps "B".
        const qsizetype nl = FBuffer.indexOf('\n');
        if (nl >= 0) {
            const QByteArray line = FBuffer.left(nl + 1);
            FBuffer.remove(0, nl + 1);
            return line;
        }
        if (!Fill())
            throw testenv::HarnessError(QStringLiteral("connection closed or timed out; read so far: ")
                                        + QString::fromUtf8(FBuffer));
    }
}

QByteArray TestLineClient::ReadBytes(qsizetype n)
{
    // Reads until at least n bytes are buffered; any surplus stays for later reads.
    while (FBuffer.size() < n)
        if (!Fill())
            throw testenv::HarnessError(QStringLiteral("connection closed or timed out in a literal"));
    const QByteArray out = FBuffer.left(n);
    FBuffer.remove(0, n);
    return out;
}

void TestLineClient::Write(const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // Each call sends at most 1 MiB (1 << 20) so the length fits an int for SSL_write; a 3 MiB
        // buffer takes at least three calls.
        const int chunk = int(std::min<qsizetype>(data.size() - done, 1 << 20));
        const int n = FSsl ? SSL_write(FSsl, data.constData() + done, chunk)
                           : int(::send(FFd, data.constData() + done, size_t(chunk), MSG_NOSIGNAL));
        if (n <= 0)
            throw testenv::HarnessError(QStringLiteral("write failed"));
        done += n;
    }
}

void TestLineClient::Close()
{
    if (FSsl) {
        SSL_shutdown(FSsl);
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    // Emptying the buffer keeps bytes from an old connection away from the next one.
    FBuffer.clear();
}
