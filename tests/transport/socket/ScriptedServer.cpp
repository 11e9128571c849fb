/*
 * Runs a loopback TCP server on one thread, which accepts connections one after another and hands
 * each to a test's script wrapped in a Peer. Peer keeps a single receive buffer, FBuf, filled by
 * FillOnce from either recv or SSL_read. ReadUntil, ReadLine and ReadBytes all take from that
 * buffer, so a script can mix reads of different kinds. StartTls must come before any TLS read or
 * write, and it discards what was buffered in clear. Server's destructor joins the thread, so a
 * script ends before the objects it captured go away.
 */
#include "ScriptedServer.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace scripted {

// ---------------------------------------------------------------------- Peer

Peer::Peer(int fd) : FFd(fd)
{
    // A 10-second receive limit means a script waiting on a silent client gets n <= 0 in FillOnce
    // and sees end of stream, rather than hanging the test.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Peer::~Peer()
{
    Close();
}

bool Peer::StartTls(const QString &certFile, const QString &keyFile, int maxVersion)
{
    FCtx = SSL_CTX_new(TLS_server_method());
    // Zero keeps OpenSSL's default range. Passing TLS1_2_VERSION allows renegotiation, which TLS
    // 1.3 does not have.
    if (maxVersion)
        SSL_CTX_set_max_proto_version(FCtx, maxVersion);
    // On failure FCtx is left set; Close frees it later.
    if (SSL_CTX_use_certificate_chain_file(FCtx, QFile::encodeName(certFile).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(FCtx, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) != 1)
        return false;
    FSsl = SSL_new(FCtx);
    SSL_set_fd(FSsl, FFd);
    FBuf.clear(); // nothing read in clear is kept across the switch
    const bool ok = SSL_accept(FSsl) == 1;
    // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind for
    // later calls.
    ERR_clear_error();
    return ok;
}

bool Peer::FillOnce()
{
    char buf[4096];
    int n;
    if (FSsl) {
        n = SSL_read(FSsl, buf, sizeof buf);
        ERR_clear_error();
    } else {
        n = static_cast<int>(::recv(FFd, buf, sizeof buf, 0));
    }
    // An orderly close, an error and the receive time-out are all treated alike as end of stream.
    if (n <= 0) {
        FEof = true;
        return false;
    }
    FBuf.append(buf, n);
    return true;
}

QByteArray Peer::ReadUntil(const QByteArray &terminator)
{
    for (;;) {
        const qsizetype at = FBuf.indexOf(terminator);
        if (at >= 0) {
            // For example, with FBuf "ab\r\ncd" and terminator "\r\n": at = 2, "ab\r\n" is
            // returned and "cd" stays buffered.
            QByteArray out = FBuf.left(at + terminator.size());
            FBuf.remove(0, at + terminator.size());
            return out;
        }
        if (!FillOnce())
            return {};
    }
}

QByteArray Peer::ReadLine()
{
    QByteArray line = ReadUntil("\r\n");
    line.chop(2);
    return line;
}

QByteArray Peer::ReadBytes(int count)
{
    // If the stream ends before count octets arrive, the result is empty and the partial bytes
    // stay in FBuf.
    while (FBuf.size() < count)
        if (!FillOnce())
            return {};
    QByteArray out = FBuf.left(count);
    FBuf.remove(0, count);
    return out;
}

void Peer::Write(const QByteArray &data)
{
    // Plain sends use MSG_NOSIGNAL. TLS writes depend on SIGPIPE being blocked on the server
    // thread.
    if (FSsl)
        SSL_write(FSsl, data.constData(), static_cast<int>(data.size()));
    else
        ::send(FFd, data.constData(), data.size(), MSG_NOSIGNAL);
}

void Peer::Close()
{
    if (FSsl) {
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    // shutdown before close, so a client blocked in a read sees the end at once.
    if (FFd >= 0) {
        ::shutdown(FFd, SHUT_RDWR);
        ::close(FFd);
        FFd = -1;
    }
}

// -------------------------------------------------------------------- Server

Server::Server(Script script, int connections)
{
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(FListen, 8) != 0)
        throw std::runtime_error("scripted server: bind/listen failed");
    socklen_t len = sizeof addr;
    // The port was left at zero, so the kernel chose one; getsockname reads it back for Port().
    getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this, script = std::move(script), connections] {
        // A write to a client that has gone must not end the test process:
        // SIGPIPE stays blocked on this thread only.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Each accept waits at most 15 s, after which the thread ends, so Join never waits
        // forever. With connections = 0 the thread ends at once.
        for (int i = 0; i < connections; ++i) {
            pollfd pfd{FListen, POLLIN, 0};
            if (::poll(&pfd, 1, 15000) <= 0)
                break;
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            // The Peer is destroyed at the end of each iteration, closing that connection before
            // the next accept.
            Peer peer(fd);
            script(peer);
        }
    });
}

void Server::Join()
{
    if (FThread.joinable())
        FThread.join();
    // The listener is closed only after the join, because the thread still polls it until then.
    if (FListen >= 0) {
        ::close(FListen);
        FListen = -1;
    }
}

Server::~Server()
{
    Join();
}

} // namespace scripted
