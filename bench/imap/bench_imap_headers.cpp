// Header lists of a folder of 10,000 messages in a private Dovecot:
//  - FetchMessageList page by page, next to a bare socket that sends the same
//    FETCH commands and only receives the answer's bytes (ratio printed);
//  - ParseFetchResponses over a recorded answer held in memory.
// Both sides use the plain IMAP port, so TLS costs the same to neither.

#include "DovecotServer.h"
#include "TestPki.h"
#include "uImapClient.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kMessages = 10000;
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("secret");
const char *const kItems =
    "(UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)])";

QByteArray MessageNumber(int AIndex)
{
    const QByteArray n = QByteArray::number(AIndex);
    QByteArray head = "From: =?utf-8?Q?Ren=C3=A9e_" + n + "?= <renee" + n + "@example.org>\r\n"
                      "To: Alice <alice@example.org>, bob@example.org\r\n"
                      "Subject: =?utf-8?Q?R=C3=A9union_de_service?= " + n + " (ordre du jour)\r\n"
                      "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMessage-ID: <" + n + "@example.org>\r\nMIME-Version: 1.0\r\n";
    if (AIndex % 3 == 0)
        return head + "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour, voici le message " + n + ".\r\n";
    if (AIndex % 3 == 1)
        return head + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\n"
                      "Texte " + n + "\r\n--a\r\nContent-Type: text/html\r\n\r\n<p>Texte " + n + "</p>\r\n--a--\r\n";
    return head + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nVoir la "
                  "piece jointe.\r\n--m\r\nContent-Type: application/pdf; name=\"rapport " + n + ".pdf\"\r\n"
                  "Content-Disposition: attachment; filename=\"rapport " + n + ".pdf\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--m--\r\n";
}

// The server with its seeded folder, started once for every benchmark.
DovecotServer &Server()
{
    static TestPki::ScopedTrust trust;
    static std::unique_ptr<DovecotServer> server = [] {
        auto s = std::make_unique<DovecotServer>();
        QList<QByteArray> batch;
        for (int i = 0; i < kMessages; ++i) {
            batch.append(MessageNumber(i));
            if (batch.size() == 1000) {
                s->SeedMany(kUser, QStringLiteral("INBOX"), batch);
                batch.clear();
            }
        }
        return s;
    }();
    return *server;
}

class TProbe : public TImapClient
{
public:
    using TImapClient::TImapClient;
    using TImapClient::ParseFetchResponses;
    using TImapClient::RunCommand;
};

std::unique_ptr<TProbe> Session()
{
    DovecotServer &server = Server();
    auto client = std::make_unique<TProbe>(server.Host(), server.ImapPort(), false, false, kUser, kPassword);
    client->Connect();
    client->SelectFolder(QStringLiteral("INBOX"));
    return client;
}

// A plain TCP connection that sends commands and counts the answer's bytes.
class TBareSocket
{
public:
    explicit TBareSocket(quint16 APort)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(APort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect");
        int one = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval wait{30, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        FBuffer.reserve(1 << 20);
        ReadUntil("* OK");
        Run("LOGIN " + kUser.toUtf8() + ' ' + kPassword.toUtf8());
        Run("SELECT INBOX");
    }
    ~TBareSocket() { ::close(FFd); }

    // Sends one command and receives its whole answer; returns its size.
    qint64 Run(const QByteArray &ACommand)
    {
        const QByteArray tag = "b" + QByteArray::number(++FTag);
        const QByteArray line = tag + ' ' + ACommand + "\r\n";
        ::send(FFd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        return ReadUntil("\r\n" + tag + ' ');
    }

private:
    // Reads until AMarker has arrived and the line it starts is complete.
    qint64 ReadUntil(const QByteArray &AMarker)
    {
        // A line break in front, so that a completion that comes first is found too.
        FBuffer = "\r\n";
        char chunk[65536];
        qsizetype searchFrom = 0;
        for (;;) {
            const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                throw std::runtime_error("recv");
            FBuffer.append(chunk, n);
            const qsizetype at = FBuffer.indexOf(AMarker, std::max<qsizetype>(0, searchFrom - AMarker.size()));
            if (at >= 0 && FBuffer.indexOf("\r\n", at + AMarker.size()) >= 0)
                return FBuffer.size() - 2;
            searchFrom = FBuffer.size();
        }
    }

    int FFd = -1;
    int FTag = 0;
    QByteArray FBuffer;
};

QByteArray PageCommand(int AFrom, int ATo)
{
    return "FETCH " + QByteArray::number(AFrom) + ':' + QByteArray::number(ATo) + ' ' + kItems;
}

// Every header of the folder through FetchMessageList, and the same FETCH
// commands over a bare socket; counters give both times and their ratio.
void BM_FetchMessageListPages(benchmark::State &AState)
{
    const int page = int(AState.range(0));
    auto client = Session();
    TBareSocket bare(Server().ImapPort());
    double clientSeconds = 0, socketSeconds = 0;
    qint64 bytes = 0, headers = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        for (int from = 1; from <= kMessages; from += page) {
            const QList<TImapMessageHeader> list = client->FetchMessageList(from, std::min(from + page - 1, kMessages), false);
            headers += list.size();
            benchmark::DoNotOptimize(list);
        }
        clientSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        for (int from = 1; from <= kMessages; from += page)
            bytes += bare.Run(PageCommand(from, std::min(from + page - 1, kMessages)));
        socketSeconds += timer.nsecsElapsed() / 1e9;
    }
    if (headers != qint64(kMessages) * AState.iterations())
        AState.SkipWithError("wrong number of headers");
    const double n = double(AState.iterations());
    AState.counters["client_ms"] = clientSeconds / n * 1000;
    AState.counters["socket_ms"] = socketSeconds / n * 1000;
    AState.counters["ratio"] = socketSeconds > 0 ? clientSeconds / socketSeconds : 0;
    AState.counters["headers_per_s"] = benchmark::Counter(double(headers) / clientSeconds);
    AState.counters["answer_MB"] = double(bytes) / n / 1e6;
    std::printf("page %d: FetchMessageList %.1f ms, bare socket %.1f ms, ratio %.2f\n", page,
                clientSeconds / n * 1000, socketSeconds / n * 1000,
                socketSeconds > 0 ? clientSeconds / socketSeconds : 0.0);
}
BENCHMARK(BM_FetchMessageListPages)->Arg(25)->Arg(500)->Arg(kMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parse alone, over the recorded answer for the whole folder.
void BM_ParseRecordedFetch(benchmark::State &AState)
{
    auto client = Session();
    const QStringList lines = client->RunCommand(QString::fromLatin1(PageCommand(1, kMessages)));
    qint64 size = 0;
    for (const QString &line : lines)
        size += line.size();
    for (auto _ : AState) {
        const QList<TImapMessageHeader> list = client->ParseFetchResponses(lines, false);
        if (list.size() != kMessages)
            AState.SkipWithError("wrong number of headers");
        benchmark::DoNotOptimize(list);
    }
    AState.SetItemsProcessed(AState.iterations() * kMessages);
    AState.SetBytesProcessed(AState.iterations() * size);
}
BENCHMARK(BM_ParseRecordedFetch)->Unit(benchmark::kMillisecond);

} // namespace
