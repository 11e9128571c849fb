#include "ScriptedImapServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// This is the upper bound for each poll on accept and recv, so a silent client ends the script
// after this wait instead of blocking Finish forever.
constexpr int kReadWaitMs = 5000;

// CR LF pairs become the literal text \r\n, so bytes such as "a\r\nb" show on a single transcript
// line.
QString Shown(const QByteArray &ABytes)
{
    QString text = QString::fromUtf8(ABytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
    return text;
}

} // namespace

ScriptedImapServer::ScriptedImapServer()
{
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname reads back the chosen one for
    // Port() to hand to the client.
    addr.sin_port = 0;
    ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(FListen, 4);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
}

ScriptedImapServer::~ScriptedImapServer()
{
    // Joining the worker before closing the listener means Run never polls a closed descriptor.
    Finish();
    if (FListen >= 0)
        ::close(FListen);
}

ScriptedImapServer &ScriptedImapServer::Line(const QString &ALine)
{
    // Builders only append to FSteps, which Run iterates, so the whole script must be built before
    // Start.
    FSteps.append({EKind::Send, ALine.toUtf8() + "\r\n", QString(), 0});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::Raw(const QByteArray &ABytes)
{
    FSteps.append({EKind::Send, ABytes, QString(), 0});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::Pause(int AMs)
{
    FSteps.append({EKind::Pause, {}, QString(), AMs});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::Expect(const QString &ALine)
{
    FSteps.append({EKind::Expect, {}, ALine, 0});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::ExpectStart(const QString &APrefix)
{
    FSteps.append({EKind::ExpectStart, {}, APrefix, 0});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::Hangup()
{
    FSteps.append({EKind::Hangup, {}, QString(), 0});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::AcceptNext()
{
    FSteps.append({EKind::AcceptNext, {}, QString(), 0});
    return *this;
}

void ScriptedImapServer::Start()
{
    // The thread captures this, and the destructor's join keeps the object alive until Run
    // returns.
    FThread = std::thread([this] { Run(); });
}

void ScriptedImapServer::Finish()
{
    // The join happens at most once, so calling Finish from a test and again from the destructor
    // is harmless.
    if (FThread.joinable())
        FThread.join();
}

QStringList ScriptedImapServer::Errors() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FErrors;
}

QStringList ScriptedImapServer::Transcript() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FTranscript;
}

QStringList ScriptedImapServer::Extra() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FExtra;
}

void ScriptedImapServer::Record(const QString &AEntry)
{
    std::lock_guard<std::mutex> guard(FLock);
    FTranscript.append(AEntry);
}

void ScriptedImapServer::Fail(const QString &AError)
{
    std::lock_guard<std::mutex> guard(FLock);
    FErrors.append(AError);
}

bool ScriptedImapServer::ReadLine(int AConn, QByteArray &ALine)
{
    for (;;) {
        // Bytes after the first CR LF stay in FPending for the next call. For example, receiving
        // "A1 NOOP\r\nA2" returns "A1 NOOP" and keeps "A2". A lone LF never ends a line.
        const qsizetype end = FPending.indexOf("\r\n");
        if (end >= 0) {
            ALine = FPending.left(end);
            FPending.remove(0, end + 2);
            return true;
        }
        pollfd p{AConn, POLLIN, 0};
        // A timeout, a poll error, a closed peer or a recv error all report no line, and any
        // partial line stays buffered.
        if (::poll(&p, 1, kReadWaitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(AConn, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        FPending.append(buffer, n);
    }
}

void ScriptedImapServer::Run()
{
    auto accept = [this]() {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, kReadWaitMs) <= 0)
            return -1;
        return ::accept(FListen, nullptr, nullptr);
    };
    int conn = accept();
    if (conn < 0) {
        Fail(QStringLiteral("no client connected"));
        return;
    }
    // This starts the first connection with an empty buffer; AcceptNext does the same for later
    // connections.
    FPending.clear();
    for (const TStep &step : FSteps) {
        switch (step.Kind) {
        case EKind::Send: {
            // Each piece between LFs is logged separately with its CR removed, so a Raw step
            // holding two lines gives two S: entries. The socket still gets all the bytes in one
            // send, with MSG_NOSIGNAL so that a peer that has gone away raises no SIGPIPE.
            for (const QByteArray &part : step.Bytes.split('\n')) {
                if (!part.isEmpty())
                    Record(QStringLiteral("S: ") + Shown(part).remove(QLatin1Char('\r')));
            }
            ::send(conn, step.Bytes.constData(), size_t(step.Bytes.size()), MSG_NOSIGNAL);
            break;
        }
        case EKind::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.Ms));
            Record(QStringLiteral("S: (pause %1 ms)").arg(step.Ms));
            break;
        case EKind::Expect:
        case EKind::ExpectStart: {
            QByteArray line;
            // A missing line stops the whole script: the later steps are skipped and the error
            // names the awaited text.
            if (!ReadLine(conn, line)) {
                Fail(QStringLiteral("expected \"%1\", the client sent nothing").arg(step.Text));
                ::close(conn);
                return;
            }
            const QString text = QString::fromUtf8(line);
            Record(QStringLiteral("C: ") + text);
            // Expect needs the exact line, while ExpectStart needs only the prefix. A mismatch is
            // recorded but the script continues.
            const bool ok = step.Kind == EKind::Expect ? text == step.Text : text.startsWith(step.Text);
            if (!ok)
                Fail(QStringLiteral("expected \"%1\", got \"%2\"").arg(step.Text, text));
            break;
        }
        case EKind::Hangup:
            Record(QStringLiteral("S: (closes the connection)"));
            ::close(conn);
            // Setting conn to -1 makes AcceptNext and the final drain skip the closed descriptor.
            conn = -1;
            break;
        case EKind::AcceptNext:
            if (conn >= 0)
                ::close(conn);
            conn = accept();
            // Bytes left over from the old connection must not be read as lines of the new one.
            FPending.clear();
            if (conn < 0) {
                Fail(QStringLiteral("no second connection"));
                return;
            }
            Record(QStringLiteral("S: (new connection)"));
            break;
        }
    }
    if (conn >= 0) {
        // Whatever the client still sends, until it closes or goes quiet.
        QByteArray line;
        while (ReadLine(conn, line)) {
            // The lock is taken per line because Extra may be read from the test thread.
            std::lock_guard<std::mutex> guard(FLock);
            FExtra.append(QString::fromUtf8(line));
        }
        ::close(conn);
    }
}
