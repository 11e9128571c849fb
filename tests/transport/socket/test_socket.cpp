// TSchannelSocket against scripted loopback servers, plain and TLS.

#include "ScriptedServer.h"
#include "TestPki.h"
#include "uSchannelSocket.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using scripted::Peer;
using scripted::Server;
using uSchannelSocket::ENetworkError;

namespace {

// Runs `call` and gives the message of the ENetworkError it raised ("" when none).
template <typename F> QString NetworkErrorOf(F &&call)
{
    // Only ENetworkError is caught. Any other exception fails the test on its own.
    try {
        call();
    } catch (const ENetworkError &e) {
        return e.Message();
    }
    return {};
}

void Pause()
{
    // Gives the other side time to act, so that writes on either side of a pause reach the reader
    // in separate reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

// Line framing and decoding, identical with and without TLS: the server sends
// its bytes in several pieces so that lines and CR LF pairs straddle reads.
class SocketLines : public ::testing::TestWithParam<bool>
{
};

TEST_P(SocketLines, FramesAndDecodesLines)
{
    // false runs over plain TCP, true over TLS after a server-side handshake.
    const bool tls = GetParam();
    const auto &pki = TestPki::Instance();
    Server server([&](Peer &p) {
        if (tls) {
            ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
        }
        p.Write("caf\xc3\xa9 utf8\r\n");
        // Bytes that are not valid UTF-8 are read in a single-byte encoding, as the expected "café
        // latin" and "€ euro" show.
        p.Write("caf\xe9 latin\r\n\x80 euro\r\n");
        p.Write("\r\n");                     // empty line
        p.Write("bare\nlf\r\n");             // LF alone stays in the line
        // The CR ends one read and the LF starts the next; the line must still come out as
        // "split", without a stray CR.
        p.Write("split\r");                  // CR LF over two reads
        Pause();
        // After the "{5}" line, the client switches to ReceiveBytes(5) in the middle of the
        // buffered data.
        p.Write("\n* 1 FETCH {5}\r\nHELLO rest)\r\n");
        p.Write("tail");
        Pause();
        p.Write("-end\r\n");
        // The server waits for "bye" so it does not close before the client has read everything.
        p.ReadLine(); // wait for the client before closing
    });
    TSchannelSocket s;
    s.SetCaFile(pki.CaFile());
    // TLS connects by name so the certificate's host name can be checked.
    if (tls)
        s.ConnectTls("localhost", server.Port());
    else
        s.Connect("127.0.0.1", server.Port());
    EXPECT_EQ(s.TlsActive(), tls);

    struct Case
    {
        QString expected;
    };
    const Case lines[] = {
        {QStringLiteral("café utf8")},
        {QStringLiteral("café latin")},
        {QStringLiteral("€ euro")},
        {QString()},
        {QStringLiteral("bare\nlf")},
        {QStringLiteral("split")},
        {QStringLiteral("* 1 FETCH {5}")},
    };
    for (const auto &c : lines)
        EXPECT_EQ(s.ReceiveLine(), c.expected);
    // Asking for zero bytes returns empty and consumes nothing.
    EXPECT_TRUE(s.ReceiveBytes(0).isEmpty());
    EXPECT_EQ(s.ReceiveBytes(5), QByteArray("HELLO"));
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral(" rest)"));
    // "tail" and "-end\r\n" arrive in separate reads and are joined into one line.
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("tail-end"));
    s.SendLine(QStringLiteral("bye"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SocketLines, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Plain"; });

// A message of many megabytes read as one literal: its room is not kept for
// the life of the connection, and what came after it is read as it was.
TEST(Socket, ABigAnswerLeavesNoBigBufferBehind)
{
    const auto &pki = TestPki::Instance();
    // 8 × 1024 × 1024 = 8,388,608 octets, the count in the literal below. Every 4096th byte is a
    // letter cycling a to z, so a chunk that was shifted or repeated would not compare equal.
    QByteArray big(8 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + (i / 4096) % 26);
    Server server([&](Peer &p) {
        ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
        p.Write("* 1 FETCH (BODY[] {" + QByteArray::number(big.size()) + "}\r\n" + big + ")\r\nA1 OK done\r\n");
        p.ReadLine();
    });
    TSchannelSocket s;
    s.SetCaFile(pki.CaFile());
    s.ConnectTls("localhost", server.Port());
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("* 1 FETCH (BODY[] {8388608}"));
    EXPECT_EQ(s.ReceiveBytes(int(big.size())), big);
    // After the literal, the receive buffer keeps at most 1 MiB of room rather than the 8 MiB it
    // grew to.
    EXPECT_LE(s.ReceiveBufferRoom(), 1024 * 1024);
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral(")"));
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("A1 OK done"));
    s.SendLine(QStringLiteral("bye"));
}

TEST(Socket, TlsCarriesExactBytesBothWaysInSeveralRecords)
{
    const auto &pki = TestPki::Instance();
    // The byte (i*7+3) cycles through all 256 values, including CR, LF and zero. 70,000 octets is
    // more than 4 × 16,384, so at least five TLS records are needed each way.
    QByteArray big(70000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 3);
    QByteArray received;
    Server server([&](Peer &p) {
        ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
        received = p.ReadBytes(static_cast<int>(big.size()));
        p.Write(received);
    });
    TSchannelSocket s;
    s.SetCaFile(pki.CaFile());
    s.ConnectTls("127.0.0.1", server.Port()); // an address is checked against the certificate's IP entry
    s.SendBytes(big);
    EXPECT_EQ(s.ReceiveBytes(static_cast<int>(big.size())), big);
    // Join before reading received, because the server thread writes it.
    server.Join();
    EXPECT_EQ(received, big);
    // At least five trace lines, consistent with five or more records.
    EXPECT_GE(s.DebugLog().filter(QStringLiteral("octet(s) en clair ->")).size(), 5);
}

TEST(Socket, StartTlsDropsWhatCameInClearBeforeTheHandshake)
{
    const auto &pki = TestPki::Instance();
    QByteArray afterTls;
    Server server([&](Peer &p) {
        p.Write("* OK ready\r\n");
        EXPECT_EQ(p.ReadLine(), QByteArray("a STARTTLS"));
        // The second line rides in the same segment as the go-ahead: an
        // attacker's injection that must not be read as a TLS-protected reply.
        p.Write("a OK begin\r\nb OK injected\r\n");
        ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
        afterTls = p.ReadLine();
        p.Write("c OK secure\r\n");
        p.ReadLine();
    });
    TSchannelSocket s;
    s.SetCaFile(pki.CaFile());
    // Without a TCP connection StartTls refuses; it does not try a handshake.
    EXPECT_EQ(NetworkErrorOf([&] { s.StartTls(); }), QStringLiteral("StartTls appelé sans connexion TCP ouverte."));
    s.Connect("localhost", server.Port());
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("* OK ready"));
    s.SendLine(QStringLiteral("a STARTTLS"));
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("a OK begin"));
    // The pause lets the whole segment land before the handshake starts.
    Pause();
    s.StartTls();
    EXPECT_TRUE(s.TlsActive());
    s.StartTls(); // already active: nothing happens
    s.SendLine(QStringLiteral("c NOOP"));
    // "c OK secure" comes next, not "b OK injected": the clear leftovers were dropped at the
    // switch.
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("c OK secure"));
    s.SendLine(QStringLiteral("d LOGOUT"));
    server.Join();
    // The server's first line under TLS is the client's NOOP, so no clear bytes came before the
    // handshake.
    EXPECT_EQ(afterTls, QByteArray("c NOOP"));
}

// Certificates that must not be accepted, each with the handshake error.
TEST(Socket, RefusesCertificatesThatDoNotProveTheServer)
{
    const auto &pki = TestPki::Instance();
    struct Case
    {
        const char *name;
        QString cert, key, host;
        bool trustCa;
    };
    // WrongName fails both by name and by IP entry. The last case is a valid certificate whose
    // issuer the client was never told to trust.
    const Case cases[] = {
        {"unknown CA", pki.Untrusted().CertFile, pki.Untrusted().KeyFile, QStringLiteral("localhost"), true},
        {"other host name", pki.WrongName().CertFile, pki.WrongName().KeyFile, QStringLiteral("localhost"), true},
        {"other IP address", pki.WrongName().CertFile, pki.WrongName().KeyFile, QStringLiteral("127.0.0.1"), true},
        {"test CA not trusted", pki.Server().CertFile, pki.Server().KeyFile, QStringLiteral("localhost"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server's handshake fails as well, because the client aborts it.
        Server server([&](Peer &p) { EXPECT_FALSE(p.StartTls(c.cert, c.key)); });
        TSchannelSocket s;
        if (c.trustCa)
            s.SetCaFile(pki.CaFile());
        const QString msg = NetworkErrorOf([&] { s.ConnectTls(c.host, server.Port()); });
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Négociation TLS échouée (certificat refusé : "))) << msg.toStdString();
        EXPECT_TRUE(msg.endsWith(QStringLiteral(") - certificat invalide, serveur incompatible, ou mauvais port/mode TLS.")));
        EXPECT_FALSE(s.TlsActive());
        s.Close();
    }
}

TEST(Socket, TrustsTheCaNamedBySslCertFile)
{
    const auto &pki = TestPki::Instance();
    Server server([&](Peer &p) {
        ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
        p.Write("hello\r\n");
    });
    TSchannelSocket s;
    QString msg;
    {
        // No SetCaFile here: the CA comes only from the trust in force during this scope. Reads
        // after the handshake no longer need it.
        TestPki::ScopedTrust trust;
        msg = NetworkErrorOf([&] { s.ConnectTls("localhost", server.Port()); });
    }
    ASSERT_EQ(msg, QString());
    EXPECT_EQ(s.ReceiveLine(), QStringLiteral("hello"));
}

// How the end of the stream and failures are reported.
TEST(Socket, EndOfStreamAndFailures)
{
    const auto &pki = TestPki::Instance();
    struct Case
    {
        const char *name;
        bool tls;
        Server::Script script;
        std::function<void(TSchannelSocket &)> call;
        QString expected;
    };
    const Case cases[] = {
        {"close in the middle of a line", false, [](Peer &p) { p.Write("* partial"); },
         [](TSchannelSocket &s) { s.ReceiveLine(); }, QStringLiteral("Connexion fermée par le serveur (réponse incomplète).")},
        {"close before the byte count", false, [](Peer &p) { p.Write("abc"); },
         [](TSchannelSocket &s) { s.ReceiveBytes(4); }, QStringLiteral("Connexion fermée par le serveur (données incomplètes).")},
        {"TLS close alert ends the stream", true,
         [&](Peer &p) {
             // SSL_shutdown sends a TLS close alert, and ReadLine keeps the TCP connection open,
             // so the end of stream comes from TLS alone.
             ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
             p.Write("* partial");
             SSL_shutdown(p.Ssl());
             p.ReadLine();
         },
         [](TSchannelSocket &s) { s.ReceiveLine(); }, QStringLiteral("Connexion fermée par le serveur (réponse incomplète).")},
        {"TLS close in the middle of a line", true,
         [&](Peer &p) {
             ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
             // The script returns and the Peer closes TCP without a TLS alert; the message must be
             // the same as with one.
             p.Write("* partial");
         },
         [](TSchannelSocket &s) { s.ReceiveLine(); }, QStringLiteral("Connexion fermée par le serveur (réponse incomplète).")},
        {"renegotiation asked by the server", true,
         [&](Peer &p) {
             // Renegotiation exists only up to TLS 1.2, hence the limit.
             ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile, TLS1_2_VERSION));
             SSL_renegotiate(p.Ssl());
             SSL_do_handshake(p.Ssl());
             p.ReadLine();
         },
         [](TSchannelSocket &s) { s.ReceiveLine(); },
         QStringLiteral("Renegociation TLS demandée par le serveur - non prise en charge.")},
        {"receive time-out", false, [](Peer &p) { p.ReadLine(); },
         [](TSchannelSocket &s) {
             s.SetLiveReceiveTimeout(150);
             s.ReceiveLine();
         },
         QStringLiteral("Lecture réseau échouée (délai de 150 ms dépassé) - timeout ou connexion perdue.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.script);
        // The socket is declared after the server, so it closes first, and the server's destructor
        // can then join a script that is blocked reading.
        TSchannelSocket s;
        s.SetCaFile(pki.CaFile());
        if (c.tls)
            s.ConnectTls("localhost", server.Port());
        else
            s.Connect("localhost", server.Port());
        EXPECT_EQ(NetworkErrorOf([&] { c.call(s); }), c.expected);
        s.Close();
    }
}

TEST(Socket, WritingToAPeerThatHasGoneRaisesInsteadOfEndingTheProcess)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const auto &pki = TestPki::Instance();
        Server server([&](Peer &p) {
            if (tls) {
                ASSERT_TRUE(p.StartTls(pki.Server().CertFile, pki.Server().KeyFile));
            }
        });
        TSchannelSocket s;
        s.SetCaFile(pki.CaFile());
        if (tls)
            s.ConnectTls("localhost", server.Port());
        else
            s.Connect("localhost", server.Port());
        // Once the join returns, the server side of the connection is closed.
        server.Join();
        const QByteArray chunk(65536, 'x');
        QString msg;
        // Up to 200 × 64 KiB = 12.5 MiB. The first writes can still succeed into kernel buffers
        // before the failure is reported, so the loop keeps writing until an error appears. The
        // test shows the failure arrives as an error, with no SIGPIPE ending the process.
        for (int i = 0; i < 200 && msg.isEmpty(); ++i)
            msg = NetworkErrorOf([&] { s.SendBytes(chunk); });
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Écriture réseau échouée ("))) << msg.toStdString();
    }
}

TEST(Socket, ConnectionFailuresNameTheServer)
{
    // A port that was just free: nothing listens there.
    quint16 port;
    {
        // With zero connections the thread accepts nothing. Leaving the block closes the listener,
        // so the port is free and refuses connections.
        Server probe([](Peer &) {}, 0);
        port = probe.Port();
    }
    TSchannelSocket s;
    EXPECT_EQ(NetworkErrorOf([&] { s.Connect("127.0.0.1", port); }),
              QStringLiteral("Connexion TCP à \"127.0.0.1:%1\" impossible (voir le détail - serveur/port incorrect, "
                             "pare-feu, ou serveur injoignable).")
                  .arg(port));
    EXPECT_FALSE(s.Connected());
    EXPECT_TRUE(s.DebugLog().filter(QStringLiteral("connect() refusé")).size() == 1);

    // An empty host fails at name resolution, and the error carries the resolver's code.
    const QString dns = NetworkErrorOf([&] { s.Connect(QString(), 25); });
    EXPECT_TRUE(dns.startsWith(QStringLiteral("Résolution DNS de \"\" échouée (code "))) << dns.toStdString();

    // After the failed connects there is no open connection, so both kinds of write raise the same
    // error.
    EXPECT_EQ(NetworkErrorOf([&] { s.SendBytes(QByteArray()); }),
              QStringLiteral("Écriture demandée sans connexion ouverte."));
    EXPECT_EQ(NetworkErrorOf([&] { s.SendLine(QStringLiteral("x")); }),
              QStringLiteral("Écriture demandée sans connexion ouverte."));
}

TEST(Socket, ConnectGivesUpAfterItsTimeOut)
{
    // A listener whose accept queue is full drops further connection
    // requests: the connect is left without an answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of zero plus four connects that are never accepted fill the queue. The next SYN
    // then goes unanswered on Linux, so connect waits until the limit.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    QList<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.append(fd);
    }
    Pause();

    TSchannelSocket s;
    s.SetConnectTimeoutMs(200);
    const QString msg = NetworkErrorOf([&] { s.Connect("127.0.0.1", port); });
    EXPECT_EQ(msg, QStringLiteral("Connexion TCP à \"127.0.0.1:%1\" impossible (voir le détail - serveur/port "
                                  "incorrect, pare-feu, ou serveur injoignable).")
                       .arg(port));
    // The 200 ms limit is named in the trace exactly once.
    EXPECT_EQ(s.DebugLog().filter(QStringLiteral("connect() : délai de 200 ms dépassé sans réponse.")).size(), 1);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST(Socket, TraceKeepsAtMostThreeThousandLines)
{
    TSchannelSocket s;
    // The limit of 3,000 lines.
    for (int i = 1; i <= 3000; ++i)
        s.Trace(QString::number(i));
    ASSERT_EQ(s.DebugLog().size(), 3000);
    s.Trace(QStringLiteral("next"));
    ASSERT_EQ(s.DebugLog().size(), 2001);
    EXPECT_TRUE(s.DebugLog().first().endsWith(QStringLiteral("  1001")));
    EXPECT_TRUE(s.DebugLog().last().endsWith(QStringLiteral("  next")));
    // Each line starts with a time as hh:mm:ss.mmm followed by two spaces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  next$"))
                    .match(s.DebugLog().last())
                    .hasMatch());
}

// A refused handshake, implicit or after STARTTLS, leaves no connection that
// could carry the next command in clear.
TEST(Socket, FailedHandshakeClosesTheConnection)
{
    const auto &pki = TestPki::Instance();
    for (const bool startTls : {false, true}) {
        SCOPED_TRACE(startTls ? "STARTTLS" : "implicit TLS");
        QByteArray clearAfterwards;
        Server server([&](Peer &p) {
            if (startTls) {
                p.Write("* OK ready\r\n");
                p.ReadLine();
                p.Write("a OK begin\r\n");
            }
            EXPECT_FALSE(p.StartTls(pki.Untrusted().CertFile, pki.Untrusted().KeyFile));
            char buf[4096];
            for (;;) {
                // Reads the raw socket, bypassing SSL, and keeps anything the client sends in
                // clear until it closes.
                const ssize_t n = ::recv(p.Fd(), buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                clearAfterwards.append(buf, n);
            }
        });
        TSchannelSocket s;
        s.SetCaFile(pki.CaFile());
        QString msg;
        if (startTls) {
            s.Connect("localhost", server.Port());
            s.ReceiveLine();
            s.SendLine(QStringLiteral("a STARTTLS"));
            s.ReceiveLine();
            msg = NetworkErrorOf([&] { s.StartTls(); });
        } else {
            msg = NetworkErrorOf([&] { s.ConnectTls("localhost", server.Port()); });
        }
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Négociation TLS échouée"))) << msg.toStdString();
        // A failed handshake leaves the socket closed, not merely without TLS.
        EXPECT_FALSE(s.Connected());
        EXPECT_FALSE(s.TlsActive());
        EXPECT_EQ(NetworkErrorOf([&] { s.SendLine(QStringLiteral("b LOGIN user secret")); }),
                  QStringLiteral("Écriture demandée sans connexion ouverte."));
        server.Join();
        // The command after the refusal never reached the wire.
        EXPECT_FALSE(clearAfterwards.contains("secret"));
    }
}

// A peer that never ends its line cannot make the read buffer grow without end.
TEST(Socket, OverlongLineEndsTheConnection)
{
    Server server([](Peer &p) {
        const QByteArray chunk(1024 * 1024, 'x');
        // 80 MiB with no line end. The client stops at 67,108,864 octets (64 MiB) and closes,
        // after which send fails and the loop ends.
        for (int i = 0; i < 80; ++i)
            if (::send(p.Fd(), chunk.constData(), chunk.size(), MSG_NOSIGNAL) < 0)
                break;
    });
    TSchannelSocket s;
    s.Connect("localhost", server.Port());
    EXPECT_EQ(NetworkErrorOf([&] { s.ReceiveLine(); }),
              QStringLiteral("Ligne reçue trop longue (plus de 67108864 octets sans fin de ligne) - connexion fermée."));
    EXPECT_FALSE(s.Connected());
    server.Join();
}
