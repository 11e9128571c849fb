/*
 * A blocking client socket for line-based protocols: POSIX TCP with an optional TLS layer run by
 * OpenSSL through two memory BIOs. Connect resolves the host and tries each address under a
 * timeout; ConnectTls, or StartTls on an open plain connection, then runs Handshake, which feeds
 * socket bytes into FNetIn and sends whatever OpenSSL leaves in FNetOut. Application bytes gather
 * in FPlainBuf and are consumed from FPlainPos by ReceiveLine (CR LF lines, UTF-8 or else
 * Windows-1252) and ReceiveBytes, with FScanFrom marking where the next line search resumes.
 * Errors are raised as ENetworkError through Fail, Trace keeps a bounded timestamped log in
 * FDebugLog, and Close, also run by the destructor, drops all TLS state, the socket and the
 * buffer.
 */
#include "uSchannelSocket.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using uSchannelSocket::ENetworkError;

namespace {

// Once the trace log reaches 3000 entries the oldest 1000 are dropped, so it holds between 2000
// and 3000 lines.
constexpr int kTraceMax = 3000;
constexpr int kTraceDrop = 1000;
constexpr int kReadChunk = 65536;
constexpr int kHandshakeChunk = 16384;
// Largest plaintext handed to one SSL_write, the TLS maximum record payload; SendBytes splits
// longer data.
constexpr int kMaxRecord = 16384;
// A line longer than this (without CR LF) is not a reply any server sends:
// the connection is dropped instead of letting the buffer grow without end.
constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;
// Room for received bytes kept between two answers; a bigger answer's room
// goes once it is read.
constexpr qsizetype kKeptBufferBytes = 1024 * 1024;

// The errno number followed by the system's text for it.
QString SystemDetail(int err)
{
    return QStringLiteral("errno %1 : %2").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)));
}

// The first queued OpenSSL error, as text; "inconnue" when the queue is empty.
QString OpenSslDetail()
{
    // ERR_get_error pops the oldest queued error; the rest of the queue is cleared so it cannot
    // surface in a later, unrelated report.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("erreur OpenSSL inconnue");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Windows-1252: Latin-1 except for the 0x80-0x9F block.
QString DecodeWindows1252(QByteArrayView bytes)
{
    static const char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    // Each byte becomes exactly one UTF-16 unit, so the output is sized once and filled by index.
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes in 0x80-0x9F take the table entry at b - 0x80; every other byte keeps its Latin-1
        // value.
        d[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

// The local time of day of a trace line, "hh:mm:ss.zzz". Finding the local
// time asks the system about its zone file each time, which costs more than
// the rest of a trace line: the offset from UTC is found once per minute of
// the clock (zones change their offset only on a minute's boundary).
QString TraceTime()
{
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Thread-local, so each thread keeps its own cached minute without a lock; the minimum value
    // forces a lookup on the first call.
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    if (now / 60000 != minute) {
        minute = now / 60000;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
    }
    // Example: 23:30:00.000 UTC with an offset of +3600000 ms gives 00:30:00.000 after the modulo.
    // The correction below handles a negative sum, whose remainder is negative in C++.
    qint64 ms = (now + offsetMs) % kDayMs;
    if (ms < 0)
        ms += kDayMs;
    return QString::asprintf("%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
                             int(ms % 1000));
}

QString DecodeLine(QByteArrayView bytes)
{
    // Stateless decoding of the whole line; if any sequence is invalid the whole line, not just
    // the bad bytes, is decoded again as Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}

} // namespace

TSchannelSocket::TSchannelSocket() = default;

TSchannelSocket::~TSchannelSocket()
{
    Close();
}

void TSchannelSocket::Fail(const QString &message)
{
    // Always throws; callers rely on Fail never returning.
    throw ENetworkError(message);
}

void TSchannelSocket::Trace(const QString &AMsg)
{
    if (FDebugLog.size() >= kTraceMax)
        FDebugLog.erase(FDebugLog.begin(), FDebugLog.begin() + kTraceDrop);
    FDebugLog.append(TraceTime() + QStringLiteral("  ") + AMsg);
}

// ---------------------------------------------------------------- connecting

void TSchannelSocket::Connect(const QString &AHost, uint16_t APort)
{
    // Any earlier connection, its TLS state and unread bytes are dropped first.
    Close();
    FServerHost = AHost;
    Trace(QStringLiteral("Résolution DNS de \"%1\"...").arg(AHost));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    const QByteArray node = AHost.toUtf8();
    const QByteArray service = QByteArray::number(APort);
    // An empty host is reported as EAI_NONAME without calling getaddrinfo.
    int rc = node.isEmpty() ? EAI_NONAME : getaddrinfo(node.constData(), service.constData(), &hints, &list);
    if (rc != 0) {
        const QString detail = QStringLiteral("%1 : %2").arg(rc).arg(QString::fromLocal8Bit(gai_strerror(rc)));
        Trace(QStringLiteral("Résolution DNS échouée (code %1).").arg(detail));
        Fail(QStringLiteral("Résolution DNS de \"%1\" échouée (code %2) - vérifie le nom du serveur.").arg(AHost, detail));
    }

    int count = 0;
    for (addrinfo *a = list; a; a = a->ai_next)
        ++count;
    Trace(QStringLiteral("%1 adresse(s) candidate(s) trouvée(s) pour \"%2\".").arg(count).arg(AHost));

    bool ok = false;
    // Addresses are tried in resolver order until one connects; each attempt has the full
    // FConnectTimeoutMs, so a failing host can take count times that.
    for (addrinfo *a = list; a && !ok; a = a->ai_next) {
        Trace(QStringLiteral("Tentative de connexion TCP (%1) vers %2:%3 (délai max %4 ms)...")
                  .arg(a->ai_family == AF_INET6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4/autre"), AHost)
                  .arg(APort)
                  .arg(FConnectTimeoutMs));
        ok = TryConnectAddress(a);
    }
    // The list is freed before Fail can throw.
    freeaddrinfo(list);
    if (!ok)
        Fail(QStringLiteral("Connexion TCP à \"%1:%2\" impossible (voir le détail - serveur/port incorrect, "
                            "pare-feu, ou serveur injoignable).")
                 .arg(AHost)
                 .arg(APort));

    // The receive timeout is set on the new socket here; a value changed earlier only applies now.
    ApplyReceiveTimeout();
    FConnected = true;
}

bool TSchannelSocket::TryConnectAddress(const void *p)
{
    const auto *a = static_cast<const addrinfo *>(p);
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        Trace(QStringLiteral("socket() a échoué (%1).").arg(SystemDetail(errno)));
        return false;
    }
    // Closes the descriptor of this attempt and leaves FSocket at -1 so Close never touches it.
    auto fail = [&] {
        ::close(fd);
        FSocket = -1;
        return false;
    };
    const int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking only for connect, so that the wait can be bounded by poll.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            Trace(QStringLiteral("connect() a échoué immédiatement (%1).").arg(SystemDetail(errno)));
            return fail();
        }
        pollfd pfd{fd, POLLOUT, 0};
        int n;
        do
            n = ::poll(&pfd, 1, FConnectTimeoutMs < 0 ? 0 : FConnectTimeoutMs);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            Trace(QStringLiteral("connect() : délai de %1 ms dépassé sans réponse.").arg(FConnectTimeoutMs));
            return fail();
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        // SO_ERROR holds the outcome of the non-blocking connect; if it cannot be read, errno is
        // reported instead.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError != 0) {
            Trace(QStringLiteral("connect() refusé (code socket %1).").arg(SystemDetail(soError)));
            return fail();
        }
        if (!(pfd.revents & POLLOUT)) {
            Trace(QStringLiteral("connect() : erreur signalée par select() sans succès possible."));
            return fail();
        }
    }
    // Back to blocking mode: from now on reads are bounded by SO_RCVTIMEO alone.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FSocket = fd;
    Trace(QStringLiteral("Connexion TCP établie."));
    return true;
}

void TSchannelSocket::ApplyReceiveTimeout()
{
    if (FSocket < 0)
        return;
    timeval tv{};
    // Example: 2500 ms gives 2 s and 500000 µs. A negative value becomes 0, which for SO_RCVTIMEO
    // means reads never time out.
    const int ms = FRecvTimeoutMs < 0 ? 0 : FRecvTimeoutMs;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TSchannelSocket::SetLiveReceiveTimeout(int AMs)
{
    // Stored for later connections and applied at once to an open socket.
    FRecvTimeoutMs = AMs;
    ApplyReceiveTimeout();
}

void TSchannelSocket::ConnectTls(const QString &AHost, uint16_t APort)
{
    // TLS from the first byte; StartTls is the variant for a connection that began in clear.
    Connect(AHost, APort);
    Handshake();
}

void TSchannelSocket::StartTls()
{
    if (!FConnected)
        Fail(QStringLiteral("StartTls appelé sans connexion TCP ouverte."));
    // A second StartTls on a TLS connection does nothing.
    if (FTlsActive)
        return;
    // Whatever the server sent in clear before the handshake could have been
    // injected by someone on the path: it never reaches the caller.
    FPlainBuf.clear();
    FPlainPos = 0;
    FScanFrom = 0;
    Handshake();
}

// ---------------------------------------------------------------------- TLS

void TSchannelSocket::InfoCallback(const SSL *ssl, int where, int)
{
    auto *self = static_cast<TSchannelSocket *>(SSL_get_app_data(ssl));
    // Linked to this object by SSL_set_app_data in Handshake. A handshake starting while TLS is
    // already up on a version below 1.3 is a renegotiation; Fill fails on the flag.
    if (self && (where & SSL_CB_HANDSHAKE_START) && self->FTlsActive && SSL_version(ssl) < TLS1_3_VERSION)
        self->FRenegotiationAsked = true;
}

void TSchannelSocket::Handshake()
{
    Trace(QStringLiteral("Négociation TLS avec \"%1\" - démarrage.").arg(FServerHost));
    // A connection whose handshake failed is closed: nothing may go on over
    // it in clear, not even by a caller that ignores the error.
    auto handshakeFailed = [this](const QString &detail) {
        Trace(QStringLiteral("Négociation TLS échouée - %1.").arg(detail));
        Close();
        Fail(QStringLiteral("Négociation TLS échouée (%1) - certificat invalide, serveur incompatible, ou "
                            "mauvais port/mode TLS.")
                 .arg(detail));
    };

    // A handshake that failed before leaves its state until Close; a new
    // attempt starts from nothing.
    if (FSsl) {
        // Freeing the SSL object also frees both BIOs it owns, so only the pointers are reset.
        SSL_free(FSsl);
        FSsl = nullptr;
        FNetIn = FNetOut = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    ERR_clear_error();
    FCtx = SSL_CTX_new(TLS_client_method());
    if (!FCtx) {
        const QString detail = OpenSslDetail();
        Trace(QStringLiteral("Création du contexte TLS échouée (%1).").arg(detail));
        Close();
        Fail(QStringLiteral("Création du contexte TLS échouée (%1).").arg(detail));
    }
    // Without a callback, a chain that does not verify against the default store (plus FCaFile)
    // makes the handshake fail.
    SSL_CTX_set_verify(FCtx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(FCtx);
    // FCaFile adds authorities to the system ones; it does not replace them.
    if (!FCaFile.isEmpty() && SSL_CTX_load_verify_locations(FCtx, QFile::encodeName(FCaFile).constData(), nullptr) != 1)
        handshakeFailed(QStringLiteral("fichier d'autorités \"%1\" illisible : %2").arg(FCaFile, OpenSslDetail()));

    FSsl = SSL_new(FCtx);
    FNetIn = BIO_new(BIO_s_mem());
    FNetOut = BIO_new(BIO_s_mem());
    if (!FSsl || !FNetIn || !FNetOut) {
        BIO_free(FNetIn);
        BIO_free(FNetOut);
        FNetIn = FNetOut = nullptr;
        handshakeFailed(OpenSslDetail());
    }
    // An empty input BIO reports "retry" instead of end of file, so OpenSSL answers
    // SSL_ERROR_WANT_READ and the loops below read more from the socket.
    BIO_set_mem_eof_return(FNetIn, -1);
    // From here the SSL object owns both BIOs.
    SSL_set_bio(FSsl, FNetIn, FNetOut);
    SSL_set_app_data(FSsl, this);
    SSL_set_info_callback(FSsl, &TSchannelSocket::InfoCallback);
    SSL_set_connect_state(FSsl);

    // The name checked in the certificate: never empty (an empty name would
    // switch the check off), an address for an IP literal, else a host name
    // also sent as SNI.
    const QByteArray host = FServerHost.toUtf8();
    if (host.isEmpty())
        handshakeFailed(QStringLiteral("nom de serveur vide"));
    unsigned char ipBuf[sizeof(in6_addr)];
    // ipBuf only receives inet_pton's output; it is used to tell an address literal from a name.
    const bool isIp = inet_pton(AF_INET, host.constData(), ipBuf) == 1 || inet_pton(AF_INET6, host.constData(), ipBuf) == 1;
    if (isIp) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), host.constData());
    } else {
        // A "*" in a certificate name must be a whole label, not part of one.
        SSL_set_hostflags(FSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(FSsl, host.constData());
        SSL_set_tlsext_host_name(FSsl, host.constData());
    }

    QByteArray scratch(kHandshakeChunk, Qt::Uninitialized);
    try {
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_do_handshake(FSsl);
            const int err = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(FSsl, rc);
            Trace(QStringLiteral("SSL_do_handshake -> %1").arg(err));
            // Output is flushed on success too, so the client's last handshake flight reaches the
            // server; on WANT_READ it must go out before waiting, since the server waits for it.
            if (err == SSL_ERROR_NONE || err == SSL_ERROR_WANT_READ)
                FlushTlsOutput();
            if (err == SSL_ERROR_NONE)
                break;
            if (err == SSL_ERROR_WANT_READ) {
                // RawReceive raises on timeout or socket error; 0 means the server closed.
                const int n = RawReceive(scratch.data(), kHandshakeChunk);
                if (n == 0)
                    Fail(QStringLiteral("Connexion fermée pendant la négociation TLS."));
                BIO_write(FNetIn, scratch.constData(), n);
                continue;
            }
            QString detail;
            // A failed certificate check is reported with its verify reason; other failures with
            // OpenSSL's queued error.
            const long verify = SSL_get_verify_result(FSsl);
            if (verify != X509_V_OK)
                detail = QStringLiteral("certificat refusé : %1")
                             .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
            else
                detail = OpenSslDetail();
            // Tell the server why, when OpenSSL queued an alert.
            try {
                // Sending the alert may itself fail; that error is swallowed so the handshake
                // reason is the one raised.
                FlushTlsOutput();
            } catch (const ENetworkError &) {
            }
            handshakeFailed(detail);
        }
    } catch (const ENetworkError &) {
        // Any network error in the loop closes the connection before propagating; Close resets its
        // fields, so a second call after handshakeFailed is harmless.
        Close();
        throw;
    }
    // Set only after success; SendBytes and Fill choose the TLS or plain path from it.
    FTlsActive = true;
    Trace(QStringLiteral("Négociation TLS réussie."));
}

void TSchannelSocket::FlushTlsOutput()
{
    char *data = nullptr;
    // Reads the pending length and data without consuming them; BIO_reset then empties the BIO
    // once everything is sent.
    const long pending = BIO_get_mem_data(FNetOut, &data);
    if (pending > 0) {
        RawSend(data, pending);
        (void)BIO_reset(FNetOut);
    }
}

// ------------------------------------------------------------------ sending

void TSchannelSocket::SendLine(const QString &ALine)
{
    // Lines go out as UTF-8 with CR LF added.
    SendBytes((ALine + QStringLiteral("\r\n")).toUtf8());
}

void TSchannelSocket::SendBytes(const QByteArray &AData)
{
    if (!FConnected)
        Fail(QStringLiteral("Écriture demandée sans connexion ouverte."));
    if (AData.isEmpty())
        return;
    if (!FTlsActive) {
        RawSend(AData.constData(), AData.size());
        return;
    }
    // Example: 40000 bytes go as chunks of 16384, 16384 and 7232, each encrypted and flushed
    // before the next.
    for (qsizetype off = 0; off < AData.size(); off += kMaxRecord) {
        const int chunk = static_cast<int>(std::min<qsizetype>(kMaxRecord, AData.size() - off));
        ERR_clear_error();
        const int rc = SSL_write(FSsl, AData.constData() + off, chunk);
        // Writes into a memory BIO are not expected to be partial, so any other count is treated
        // as a failure.
        if (rc != chunk) {
            const QString detail = OpenSslDetail();
            Trace(QStringLiteral("SSL_write a échoué (%1).").arg(detail));
            Fail(QStringLiteral("Chiffrement TLS échoué (%1).").arg(detail));
        }
        Trace(QStringLiteral("Envoi %1 octet(s) en clair -> %2 octet(s) chiffrés.")
                  .arg(chunk)
                  .arg(static_cast<qint64>(BIO_ctrl_pending(FNetOut))));
        FlushTlsOutput();
        Trace(QStringLiteral("Envoié avec succès sur le socket."));
    }
}

void TSchannelSocket::RawSend(const char *data, int64_t len)
{
    while (len > 0) {
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE here, never SIGPIPE.
        const ssize_t n = ::send(FSocket, data, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send returning 0 is reported as EPIPE.
        if (n < 1)
            Fail(QStringLiteral("Écriture réseau échouée (%1).").arg(SystemDetail(n < 0 ? errno : EPIPE)));
        data += n;
        len -= n;
    }
}

// ---------------------------------------------------------------- receiving

int TSchannelSocket::RawReceive(char *buffer, int size)
{
    // Blocks until data arrives or SO_RCVTIMEO expires; expiry shows as EAGAIN or EWOULDBLOCK.
    Trace(QStringLiteral("En attente de données du serveur (délai max %1 ms)...").arg(FRecvTimeoutMs));
    ssize_t n;
    do
        n = ::recv(FSocket, buffer, static_cast<size_t>(size), 0);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        Trace(QStringLiteral("Connexion fermée proprement par le serveur (0 octet reçu)."));
        return 0;
    }
    if (n < 0) {
        const int err = errno;
        const QString detail = (err == EAGAIN || err == EWOULDBLOCK)
                                   ? QStringLiteral("délai de %1 ms dépassé").arg(FRecvTimeoutMs)
                                   : SystemDetail(err);
        Trace(QStringLiteral("Lecture réseau échouée (%1).").arg(detail));
        Fail(QStringLiteral("Lecture réseau échouée (%1) - timeout ou connexion perdue.").arg(detail));
    }
    Trace(QStringLiteral("%1 octet(s) chiffré(s) reçu(s).").arg(n));
    return static_cast<int>(n);
}

void TSchannelSocket::AppendPlain(const char *data, int len)
{
    // Compacts the consumed prefix before appending; FScanFrom moves by the same amount. Example:
    // FPlainPos 10 and FScanFrom 25 become 0 and 15.
    if (FPlainPos > 0) {
        FPlainBuf.remove(0, FPlainPos);
        FScanFrom = std::max(0, FScanFrom - FPlainPos);
        FPlainPos = 0;
    }
    FPlainBuf.append(data, len);
}

// Adds received application bytes to the plain buffer. False at the end of
// the stream (TCP close or TLS close alert).
bool TSchannelSocket::Fill()
{
    // One 64 KiB stack buffer serves both raw reads and decrypted output.
    char buf[kReadChunk];
    if (!FTlsActive) {
        const int n = RawReceive(buf, kReadChunk);
        if (n == 0)
            return false;
        AppendPlain(buf, n);
        return true;
    }
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_read(FSsl, buf, kReadChunk);
        const int err = rc > 0 ? SSL_ERROR_NONE : SSL_get_error(FSsl, rc);
        // Checked after each SSL_read, since the info callback runs inside it.
        if (FRenegotiationAsked)
            Fail(QStringLiteral("Renegociation TLS demandée par le serveur - non prise en charge."));
        // TLS 1.3 may answer a key update: send what OpenSSL queued.
        FlushTlsOutput();
        if (err == SSL_ERROR_NONE) {
            Trace(QStringLiteral("-> %1 octet(s) en clair déchiffré(s), %2 octet(s) restant(s) chiffré(s) pour le "
                                 "prochain message.")
                      .arg(rc)
                      .arg(static_cast<qint64>(BIO_ctrl_pending(FNetIn))));
            AppendPlain(buf, rc);
            return true;
        }
        // The server sent a TLS close alert: end of stream, like a TCP close.
        if (err == SSL_ERROR_ZERO_RETURN)
            return false;
        if (err == SSL_ERROR_WANT_READ) {
            const int n = RawReceive(buf, kReadChunk);
            if (n == 0)
                return false;
            // Raw bytes go into the input BIO and SSL_read is tried again.
            BIO_write(FNetIn, buf, n);
            continue;
        }
        Fail(QStringLiteral("Déchiffrement TLS échoué (%1).").arg(OpenSslDetail()));
    }
}

QString TSchannelSocket::ReceiveLine()
{
    for (;;) {
        const qsizetype end = FPlainBuf.size();
        const char *const data = FPlainBuf.constData();
        // The scan never starts before FPlainPos + 1, because data[i - 1] is read. Example:
        // "A\nB\r\n" from 0 finds LF at 1 without CR and goes on; LF at 4 follows CR, so the line
        // is "A\nB" and FPlainPos becomes 5.
        for (qsizetype i = std::max<qsizetype>(FScanFrom, FPlainPos + 1); i < end; ++i) {
            const void *lf = std::memchr(data + i, '\n', size_t(end - i));
            if (!lf)
                break;
            i = static_cast<const char *>(lf) - data;
            if (data[i - 1] == '\r') {
                const QByteArrayView line(data + FPlainPos, i - 1 - FPlainPos);
                FPlainPos = static_cast<int>(i + 1);
                FScanFrom = FPlainPos;
                return DecodeLine(line);
            }
        }
        // Nothing found: the next search resumes at the old end. A CR last in the buffer still
        // matches, since the LF arriving at end checks data[end - 1].
        FScanFrom = static_cast<int>(std::max<qsizetype>(end, FPlainPos + 1));
        if (end - FPlainPos > kMaxLineBytes) {
            Trace(QStringLiteral("Ligne reçue trop longue - connexion fermée."));
            Close();
            Fail(QStringLiteral("Ligne reçue trop longue (plus de %1 octets sans fin de ligne) - connexion fermée.")
                     .arg(kMaxLineBytes));
        }
        // End of stream before a complete line raises.
        if (!Fill())
            Fail(QStringLiteral("Connexion fermée par le serveur (réponse incomplète)."));
    }
}

QByteArray TSchannelSocket::ReceiveBytes(int ACount)
{
    if (ACount <= 0)
        return {};
    // Fills until at least ACount unread bytes exist; end of stream before that raises.
    while (FPlainBuf.size() - FPlainPos < ACount)
        if (!Fill())
            Fail(QStringLiteral("Connexion fermée par le serveur (données incomplètes)."));
    QByteArray out = FPlainBuf.mid(FPlainPos, ACount);
    FPlainPos += ACount;
    FScanFrom = std::max(FScanFrom, FPlainPos);
    // After a large read the buffer's capacity stays large; once it exceeds 1 MiB the unread rest
    // is copied into a new buffer of its own size. Example: after a 5 MB answer, only the bytes
    // after it are kept.
    if (FPlainBuf.capacity() > kKeptBufferBytes) {
        // The unread rest moves to a buffer of its own size.
        FPlainBuf = FPlainBuf.mid(FPlainPos);
        FScanFrom -= FPlainPos;
        FPlainPos = 0;
    }
    return out;
}

void TSchannelSocket::Close()
{
    if (FSsl) {
        SSL_free(FSsl); // frees both memory BIOs
        FSsl = nullptr;
        FNetIn = FNetOut = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    // Flags reset so a later Connect starts clean.
    FTlsActive = false;
    FRenegotiationAsked = false;
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    FConnected = false;
    // Unread received bytes are discarded.
    FPlainBuf.clear();
    FPlainPos = 0;
    FScanFrom = 0;
}
