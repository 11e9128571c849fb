// The newest page of a folder as the message list loads it: a folder of
// 10,000 messages in a private Dovecot, selected, then one page of 50 rows
// fetched by sequence numbers and turned into list rows. Printed: the
// commands sent after the selection (round trips, the most of any round) and
// the time of the page, without and with the body previews (fetched once,
// then kept by the session).

#include "DovecotServer.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uListCacheLogic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kMessages = 10000;
constexpr int kPageSize = 50;
const QString kUser = QStringLiteral("alice");
const QString kFolder = QStringLiteral("Dossier");

struct TPeer
{
    TestPki::ScopedTrust Trust;
    DovecotServer Imap;
    TPeer()
    {
        QList<QByteArray> messages;
        messages.reserve(kMessages);
        for (int n = 1; n <= kMessages; ++n)
            messages << QStringLiteral("From: =?utf-8?Q?Ren=C3=A9e?= <renee%1@example.org>\r\nTo: alice@example.org\r\n"
                                       "Subject: Message %1 du dossier\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\n"
                                       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                       "Bonjour, voici le texte du message %1, assez long pour un aperçu.\r\n")
                            .arg(n)
                            .toUtf8();
        Imap.SeedMany(kUser, kFolder, messages);
    }
};

TPeer &Peer()
{
    static TPeer peer;
    return peer;
}

qsizetype CommandsSent(const TImapClient &AClient)
{
    qsizetype n = 0;
    for (const QString &line : AClient.DebugLog())
        n += line.contains(QLatin1String("IMAP > ")) ? 1 : 0;
    return n;
}

void NewestPage(benchmark::State &AState, bool APreviews)
{
    TPeer &peer = Peer();
    TImapClient client(peer.Imap.Host(), peer.Imap.ImapsPort(), true, false, kUser, peer.Imap.PasswordOf(kUser));
    client.Connect();
    qsizetype roundTrips = 0;
    for (auto _ : AState) {
        const TImapFolderStatus status = client.SelectFolder(kFolder);
        const qsizetype before = CommandsSent(client);
        const TImapPageRange range = ImapPageRange(status.ExistsCount, 1, kPageSize);
        const QList<TImapMessageHeader> headers = client.FetchMessageList(range.Low, range.Top, APreviews);
        TMessageRows rows;
        for (auto it = headers.crbegin(); it != headers.crend(); ++it)
            rows << ImapHeaderToRow(nullptr, kFolder, QString(), *it);
        benchmark::DoNotOptimize(rows);
        // The most of any round: later rounds find the previews in the cache.
        roundTrips = std::max(roundTrips, CommandsSent(client) - before);
        if (rows.size() != kPageSize)
            AState.SkipWithError("the page does not hold 50 rows");
    }
    AState.counters["round_trips"] = double(roundTrips);
    std::printf("newest page of %d rows out of %d%s: %lld round trip(s) after the selection\n", kPageSize, kMessages,
                APreviews ? " with previews" : "", static_cast<long long>(roundTrips));
    client.Logout();
}

void BM_NewestPage(benchmark::State &AState)
{
    NewestPage(AState, false);
}
void BM_NewestPageWithPreviews(benchmark::State &AState)
{
    NewestPage(AState, true);
}

} // namespace

BENCHMARK(BM_NewestPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NewestPageWithPreviews)->Unit(benchmark::kMillisecond)->Iterations(20);
