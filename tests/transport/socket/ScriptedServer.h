#pragma once
// A scripted TCP server on 127.0.0.1 for transcript tests: each accepted
// connection runs a script on a thread of its own; the script reads and writes
// exact bytes and may switch the connection to TLS (server side, OpenSSL).
// Certificates come from the harness's test PKI (TestPki).

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace scripted {

class Peer
{
public:
    explicit Peer(int fd);
    ~Peer();

    // Server-side handshake with the given certificate; false when it fails.
    bool StartTls(const QString &certFile, const QString &keyFile, int maxVersion = 0);
    // A line without its CR LF; empty QByteArray with Closed() true at the end.
    QByteArray ReadLine();
    QByteArray ReadBytes(int count);
    // Everything up to and including the terminator.
    QByteArray ReadUntil(const QByteArray &terminator);
    void Write(const QByteArray &data);
    void Close();
    bool Closed() const { return FEof; }
    SSL *Ssl() const { return FSsl; }
    int Fd() const { return FFd; }

private:
    bool FillOnce();

    int FFd;
    SSL_CTX *FCtx = nullptr;
    SSL *FSsl = nullptr;
    QByteArray FBuf;
    bool FEof = false;
};

class Server
{
public:
    using Script = std::function<void(Peer &)>;
    // Accepts up to `connections` connections, one after the other.
    explicit Server(Script script, int connections = 1);
    ~Server(); // waits for the scripts to end
    uint16_t Port() const { return FPort; }
    void Join();

private:
    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

} // namespace scripted
