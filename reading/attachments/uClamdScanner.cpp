/*
 * Talks to the clamd daemon over a Unix-domain stream socket, opening one non-blocking connection
 * for each request. TClamdConnection connects under its own time limit; StartClock then sets a
 * single deadline that every later Send and ReadAnswer wait shares. The answer limit therefore
 * covers both sending all the content and reading the verdict. ClamdPing and ClamdScan each build
 * a connection on the stack and call Connect, StartClock, Send and ReadAnswer in that order. On
 * every return path, the destructor closes the descriptor.
 */
#include "uClamdScanner.h"

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

// One connection to the daemon; closed by the destructor.
class TClamdConnection
{
public:
    ~TClamdConnection()
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Connect(const QString &APath, int ATimeoutMs, QString &AError)
    {
        const QByteArray path = APath.toLocal8Bit();
        sockaddr_un addr{};
        // sun_path must keep room for a terminating NUL, which the zeroed addr provides; a path
        // that is too long is rejected, not truncated.
        if (path.isEmpty() || size_t(path.size()) >= sizeof(addr.sun_path)) {
            AError = QStringLiteral("chemin de socket invalide");
            return false;
        }
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Non-blocking so that poll can bound connect and every transfer; CLOEXEC keeps the
        // descriptor out of child processes.
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (FFd < 0) {
            AError = ErrnoText(errno);
            return false;
        }
        if (::connect(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
            return true;
        // Besides EINPROGRESS, EAGAIN is accepted as "still connecting", since a non-blocking
        // local socket can report it.
        if (errno != EINPROGRESS && errno != EAGAIN) {
            AError = ErrnoText(errno);
            return false;
        }
        pollfd p{FFd, POLLOUT, 0};
        // A time-out (0) and a poll error (-1) both end here with the time-out message.
        if (::poll(&p, 1, ATimeoutMs) <= 0) {
            AError = QStringLiteral("connexion impossible en %1 ms").arg(ATimeoutMs);
            return false;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            AError = ErrnoText(err);
            return false;
        }
        return true;
    }

    // Must be called before Send and ReadAnswer: until then FDeadline is the clock's epoch, and
    // Wait fails at once.
    void StartClock(int AAnswerMs) { FDeadline = TClock::now() + std::chrono::milliseconds(AAnswerMs); }

    // False when the daemon stopped reading (it may have answered already).
    bool Send(const char *AData, qsizetype ASize, QString &AError)
    {
        while (ASize > 0) {
            if (!Wait(POLLOUT)) {
                AError = QStringLiteral("envoi bloqué");
                return false;
            }
            // MSG_NOSIGNAL turns a daemon that has closed into an EPIPE error rather than a
            // SIGPIPE; a partial send advances the pointer and loops.
            const ssize_t sent = ::send(FFd, AData, size_t(ASize), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                AError = ErrnoText(errno);
                return false;
            }
            AData += sent;
            ASize -= sent;
        }
        return true;
    }

    // The answer up to its NUL (or the end of the connection), trimmed;
    // false with AError on silence or a broken connection without answer.
    bool ReadAnswer(QString &AAnswer, QString &AError)
    {
        QByteArray answer;
        for (;;) {
            if (!Wait(POLLIN)) {
                // The message tells "nothing received" apart from "cut short".
                AError = answer.isEmpty() ? QStringLiteral("pas de réponse") : QStringLiteral("réponse incomplète");
                return false;
            }
            char buf[4096];
            const ssize_t got = ::recv(FFd, buf, sizeof(buf), 0);
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // A receive error after part of the answer keeps that part instead of failing.
                if (answer.isEmpty()) {
                    AError = ErrnoText(errno);
                    return false;
                }
                break;
            }
            if (got == 0)
                break;
            answer.append(buf, got);
            // The z-prefixed commands get answers ending in NUL; anything after it is cut by the
            // truncate below.
            if (answer.contains('\0'))
                break;
            // Above 65536 bytes, reading stops and whatever has arrived is used as the answer.
            if (answer.size() > 65536) // no verdict is that long
                break;
        }
        // For example "stream: OK\0" becomes "stream: OK".
        answer.truncate(answer.indexOf('\0') < 0 ? answer.size() : answer.indexOf('\0'));
        AAnswer = QString::fromUtf8(answer).trimmed();
        if (AAnswer.isEmpty()) {
            AError = QStringLiteral("connexion fermée sans réponse");
            return false;
        }
        return true;
    }

private:
    bool Wait(short AEvents)
    {
        for (;;) {
            // The time left is recomputed on every round, so EINTR retries never extend the
            // deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{FFd, AEvents, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r > 0)
                return true; // readable, writable, or an error the next call reports
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    int FFd = -1;
    TClock::time_point FDeadline;
};

} // namespace

bool ClamdPing(const QString &ASocketPath, QString &AError, const TClamdTimeouts &ATimeouts)
{
    TClamdConnection c;
    if (!c.Connect(ASocketPath, ATimeouts.ConnectMs, AError))
        return false;
    c.StartClock(ATimeouts.AnswerMs);
    // sizeof counts the terminating NUL, which ends a z-prefixed command: 6 bytes are sent.
    static const char kPing[] = "zPING";
    QString answer;
    if (!c.Send(kPing, sizeof(kPing), AError) || !c.ReadAnswer(answer, AError))
        return false;
    // Exact comparison, after the trimming in ReadAnswer.
    if (answer != QLatin1String("PONG")) {
        AError = QStringLiteral("réponse inattendue : %1").arg(answer.left(200));
        return false;
    }
    return true;
}

TClamdResult ClamdScan(const QString &ASocketPath, const QByteArray &AData, const TClamdTimeouts &ATimeouts)
{
    // Verdict starts as Failed, so every early return reports a failure, with its reason in
    // Detail.
    TClamdResult result;
    TClamdConnection c;
    if (!c.Connect(ASocketPath, ATimeouts.ConnectMs, result.Detail))
        return result;
    c.StartClock(ATimeouts.AnswerMs);
    static const char kInstream[] = "zINSTREAM";
    QString sendError;
    bool sent = c.Send(kInstream, sizeof(kInstream), sendError);
    // 150000 bytes go out as 65536, 65536 and 18928, each preceded by its length; the loop stops
    // at the first send error.
    for (qsizetype at = 0; sent && at < AData.size(); at += kClamdChunkSize) {
        const qsizetype n = qMin<qsizetype>(kClamdChunkSize, AData.size() - at);
        const quint32 length = qToBigEndian(quint32(n));
        sent = c.Send(reinterpret_cast<const char *>(&length), 4, sendError)
            && c.Send(AData.constData() + at, n, sendError);
    }
    // Zero needs no byte-order conversion: four zero bytes end the stream.
    const quint32 end = 0;
    if (sent)
        sent = c.Send(reinterpret_cast<const char *>(&end), 4, sendError);

    // A daemon that stopped reading (size limit) has usually said why: its
    // answer is read even when sending failed.
    QString answer;
    // When both sending and reading fail, the send error replaces the read error.
    if (!c.ReadAnswer(answer, result.Detail)) {
        if (!sent)
            result.Detail = sendError;
        return result;
    }
    // "stream: Win.Test FOUND" loses " FOUND", then everything up to the first ": ", leaving
    // "Win.Test".
    if (answer.endsWith(QLatin1String(" FOUND"))) {
        result.Verdict = TClamdVerdict::Found;
        QString name = answer.chopped(6);
        if (const qsizetype colon = name.indexOf(QLatin1String(": ")); colon >= 0)
            name = name.mid(colon + 2);
        result.Detail = name.trimmed();
    } else if (answer.endsWith(QLatin1String(": OK")) || answer == QLatin1String("OK")) {
        result.Verdict = TClamdVerdict::Clean;
    } else {
        // Anything else, such as an ERROR answer, stays Failed, with the answer cut to 200
        // characters.
        result.Detail = answer.left(200);
    }
    return result;
}
