// Header lists of a folder of 10,000 messages in a private Dovecot (2 to
// 30 KB each, subjects and senders in several encodings, a quarter with an
// attachment), fetched page by page with FetchMessageList in pages of 25,
// 500 and the whole folder, next to a bare socket that sends the same FETCH
// commands over the same kind of connection (plain IMAP on loopback) and only
// receives the answer's bytes. The server is warmed first; each page size
// runs several rounds and the medians are compared. Printed: both times, the
// ratio and the client's CPU time.
// A second benchmark times the parse alone over a recorded answer.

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
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr int kRounds = 7;
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("secret");
const char *const kItems =
    "(UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)])";

// Subjects and senders as mailers write them: plain, Q and B encoded words
// in UTF-8 and Latin-1, long subjects folded over two lines.
QByteArray SubjectOf(int AIndex)
{
    const QByteArray n = QByteArray::number(AIndex);
    switch (AIndex % 5) {
    case 0: return "Rapport hebdomadaire " + n;
    case 1: return "=?utf-8?Q?R=C3=A9union_de_service_n=C2=B0?= " + n + " (ordre du jour)";
    case 2: return "=?UTF-8?B?5p2x5Lqs44Gu5Lya6K2w?= " + n;
    case 3: return "=?iso-8859-1?q?Pr=E9sentation_du_projet?=\r\n =?iso-8859-1?q?_et_calendrier_d=E9taill=E9?= " + n;
    default: return "Re: Fwd: a rather long subject line that a mailer folds because it runs past\r\n the limit " + n;
    }
}

QByteArray FromOf(int AIndex)
{
    const QByteArray n = QByteArray::number(AIndex % 97);
    if (AIndex % 3 == 0)
        return "=?utf-8?Q?Ren=C3=A9e_Dupr=C3=A9?= <renee" + n + "@example.org>";
    if (AIndex % 3 == 1)
        return "\"Martin, Paul\" <paul" + n + "@example.com>";
    return "support" + n + "@example.net";
}

QByteArray Filler(int ABytes, int ASeed)
{
    static const QByteArray words[] = {"Bonjour ", "voici ", "le ", "compte ", "rendu ", "de ", "la ", "semaine, ",
                                       "avec ", "les ", "chiffres ", "attendus. "};
    QByteArray out;
    out.reserve(ABytes + 80);
    int column = 0;
    for (int i = ASeed; out.size() < ABytes; ++i) {
        const QByteArray &w = words[i % 12];
        out += w;
        column += int(w.size());
        if (column > 70) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\r\n";
}

QByteArray MessageNumber(int AIndex)
{
    const QByteArray n = QByteArray::number(AIndex);
    // 2 to 30 KB, spread over the folder.
    const int size = 2048 + int((quint32(AIndex) * 2654435761u) % (28 * 1024));
    QByteArray head = "From: " + FromOf(AIndex) + "\r\nTo: Alice <alice@example.org>, bob@example.org\r\n"
                      "Subject: " + SubjectOf(AIndex) + "\r\n"
                      "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMessage-ID: <" + n + "@example.org>\r\nMIME-Version: 1.0\r\n";
    if (AIndex % 4 == 0) {
        const QByteArray attachment = Filler(size / 2, AIndex).toBase64();
        QByteArray wrapped;
        for (qsizetype i = 0; i < attachment.size(); i += 76)
            wrapped += attachment.mid(i, 76) + "\r\n";
        return head + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               + Filler(size / 4, AIndex) + "--m\r\nContent-Type: application/pdf; name=\"rapport " + n + ".pdf\"\r\n"
               "Content-Disposition: attachment; filename=\"rapport " + n + ".pdf\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + wrapped + "--m--\r\n";
    }
    if (AIndex % 4 == 1)
        return head + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               + Filler(size / 2, AIndex) + "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + Filler(size / 2, AIndex)
               + "</p>\r\n--a--\r\n";
    return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Filler(size, AIndex);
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
            if (batch.size() == 500) {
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

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

// Every header of the folder through FetchMessageList, and the same FETCH
// commands over a bare socket, in alternating order, kRounds times after a
// warm-up pass; counters and the printed line give the medians.
void BM_FetchMessageListPages(benchmark::State &AState)
{
    const int page = int(AState.range(0));
    auto client = Session();
    TBareSocket bare(Server().ImapPort());
    qint64 answerBytes = 0;
    auto clientPass = [&] {
        qint64 headers = 0;
        for (int from = 1; from <= kMessages; from += page) {
            const QList<TImapMessageHeader> list =
                client->FetchMessageList(from, std::min(from + page - 1, kMessages), false);
            headers += list.size();
            benchmark::DoNotOptimize(list);
        }
        return headers;
    };
    auto barePass = [&] {
        qint64 bytes = 0;
        for (int from = 1; from <= kMessages; from += page)
            bytes += bare.Run(PageCommand(from, std::min(from + page - 1, kMessages)));
        return bytes;
    };
    for (auto _ : AState) {
        // Warm-up: the server's caches filled for both sides.
        clientPass();
        answerBytes = barePass();
        std::vector<double> clientTimes, bareTimes, cpuTimes;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            const bool bareFirst = round % 2 == 1;
            if (bareFirst) {
                timer.start();
                barePass();
                bareTimes.push_back(timer.nsecsElapsed() / 1e9);
            }
            timer.start();
            const double cpu0 = ThreadCpuSeconds();
            const qint64 headers = clientPass();
            cpuTimes.push_back(ThreadCpuSeconds() - cpu0);
            clientTimes.push_back(timer.nsecsElapsed() / 1e9);
            if (headers != kMessages)
                AState.SkipWithError("wrong number of headers");
            if (!bareFirst) {
                timer.start();
                barePass();
                bareTimes.push_back(timer.nsecsElapsed() / 1e9);
            }
        }
        const double clientMs = Median(clientTimes) * 1000, bareMs = Median(bareTimes) * 1000;
        const double cpuMs = Median(cpuTimes) * 1000;
        AState.counters["client_ms"] = clientMs;
        AState.counters["bare_ms"] = bareMs;
        AState.counters["ratio"] = clientMs / bareMs;
        AState.counters["client_cpu_ms"] = cpuMs;
        AState.counters["answer_MB"] = double(answerBytes) / 1e6;
        std::printf("page %5d: client %8.1f ms (CPU %8.1f ms), bare transfer %8.1f ms, ratio %.2f, answer %.1f MB, "
                    "medians of %d rounds\n",
                    page, clientMs, cpuMs, bareMs, clientMs / bareMs, double(answerBytes) / 1e6, kRounds);
        std::fflush(stdout);
    }
}
BENCHMARK(BM_FetchMessageListPages)
    ->Arg(25)
    ->Arg(500)
    ->Arg(kMessages)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
