#pragma once
// One blocking TCP client connection with optional TLS (implicit or STARTTLS),
// CR LF line reads, exact byte reads and a bounded in-memory trace.
//
// TLS runs on OpenSSL with memory BIOs: the socket does every recv and send
// itself, so time-outs, the trace and the buffering are the same with and
// without TLS. The certificate chain and the host name are always verified
// against the system store (SSL_CERT_FILE / SSL_CERT_DIR are honoured) and,
// when set, an extra CA file. A failed handshake closes the connection, and
// so does a line longer than 64 MiB.
//
// One object is used by one thread at a time; it starts no thread.

#include "uException.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace uSchannelSocket {
TOLV_DECLARE_EXCEPTION(ENetworkError, ENetworkErrorBase);
}

class TSchannelSocket
{
public:
    TSchannelSocket();
    virtual ~TSchannelSocket();
    TSchannelSocket(const TSchannelSocket &) = delete;
    TSchannelSocket &operator=(const TSchannelSocket &) = delete;

    bool Connected() const { return FConnected; }
    bool TlsActive() const { return FTlsActive; }
    int ConnectTimeoutMs() const { return FConnectTimeoutMs; }
    void SetConnectTimeoutMs(int value) { FConnectTimeoutMs = value; }
    int ReceiveTimeoutMs() const { return FRecvTimeoutMs; }
    // Takes effect at the next Connect; SetLiveReceiveTimeout applies it at once.
    void SetReceiveTimeoutMs(int value) { FRecvTimeoutMs = value; }
    const QStringList &DebugLog() const { return FDebugLog; }
    // The room held for received bytes (what a read of a big answer leaves
    // behind).
    qsizetype ReceiveBufferRoom() const { return FPlainBuf.capacity(); }

    // A PEM file of certificates trusted besides the system store (empty = none).
    QString CaFile() const { return FCaFile; }
    void SetCaFile(const QString &path) { FCaFile = path; }

    void Connect(const QString &AHost, uint16_t APort);
    void StartTls();
    void ConnectTls(const QString &AHost, uint16_t APort);
    void SendLine(const QString &ALine);
    void SendBytes(const QByteArray &AData);
    QString ReceiveLine();
    QByteArray ReceiveBytes(int ACount);
    void Close();
    void Trace(const QString &AMsg);
    void SetLiveReceiveTimeout(int AMs);

private:
    bool TryConnectAddress(const void *addrinfo);
    void Handshake();
    void ApplyReceiveTimeout();
    void RawSend(const char *data, int64_t len);
    int RawReceive(char *buffer, int size);
    void FlushTlsOutput();
    bool Fill();
    void AppendPlain(const char *data, int len);
    [[noreturn]] void Fail(const QString &message);
    static void InfoCallback(const SSL *ssl, int where, int ret);

    int FSocket = -1;
    bool FConnected = false;
    bool FTlsActive = false;
    QString FServerHost;
    int FRecvTimeoutMs = 30000;
    int FConnectTimeoutMs = 10000;
    QStringList FDebugLog;
    QString FCaFile;

    SSL_CTX *FCtx = nullptr;
    SSL *FSsl = nullptr;
    BIO *FNetIn = nullptr;  // bytes from the server, read by OpenSSL (owned by FSsl)
    BIO *FNetOut = nullptr; // bytes OpenSSL wants sent (owned by FSsl)
    bool FRenegotiationAsked = false;

    QByteArray FPlainBuf; // application bytes received, unread ones in [FPlainPos, size)
    int FPlainPos = 0;
    int FScanFrom = 0; // where the next search for CR LF may start
};
