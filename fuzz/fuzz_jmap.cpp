// JMAP answers: the session object, a batch answer and its responses, and
// the event-source stream cut into events, fed in pieces of varying sizes.

#include "FuzzCheck.h"
#include "uJmapClient.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    {
        // A fresh client for each input, scoped so that it is gone before the batch answer is
        // read; the session check never sees state left by an earlier run.
        TJmapClient client(QStringLiteral("https://mail.example.org"), QStringLiteral("user"), QStringLiteral("pw"));
        try {
            client.ReadSession(bytes, QStringLiteral("https://mail.example.org/.well-known/jmap"));
            // Reached only when ReadSession returned normally: a session read must leave the
            // client connected, with an account and an API URL on the entered host.
            FUZZ_CHECK(client.Connected());
            FUZZ_CHECK(!client.AccountId().isEmpty());
            FUZZ_CHECK(client.IsOnEnteredHost(client.ApiUrl()));
        } catch (const EJmapError &) {
            FUZZ_CHECK(!client.Connected());
        }
    }

    try {
        const TJmapJson responses = TJmapClient::ReadMethodResponses(bytes);
        FUZZ_CHECK(responses.is_array());
        // Each call id is looked up on its own, so a missing one raising EJmapError does not stop
        // the lookup of the others.
        for (const char *callId : {"s0", "c0", "0"}) {
            try {
                const TJmapJson &args = TJmapClient::FindResponse(responses, QString::fromLatin1(callId));
                (void)JsonMemberText(&args, QStringLiteral("state"));
                for (const char *key : {"list", "created", "ids", "emails", "phones"})
                    (void)JoinCardEntries(&args, QString::fromLatin1(key), QStringLiteral("address"));
            } catch (const EJmapError &) {
            }
        }
    } catch (const EJmapError &) {
    }

    // The stream in pieces: the first byte sets the piece size.
    qint64 events = 0;
    TJmapSseStream stream([&](const QString &) { ++events; }, [] { return false; });
    // The first byte picks the piece size, from 1 to 64: for example 200 % 64 = 8 gives a step of
    // 9.
    const qint64 step = size > 0 ? 1 + data[0] % 64 : 1;
    try {
        for (qint64 at = 0; at < qint64(size); at += step) {
            // The last piece is shorter: with 20 bytes and a step of 9, the pieces are 9, 9 and 2.
            const qint64 n = std::min<qint64>(step, qint64(size) - at);
            FUZZ_CHECK(stream.Write(reinterpret_cast<const char *>(data) + at, n) == n);
            // The buffer may hold at most one piece beyond MaxBlockBytes.
            FUZZ_CHECK(stream.Buffered() <= TJmapSseStream::MaxBlockBytes + step);
        }
        FUZZ_CHECK(stream.Total() == qint64(size));
    } catch (const EJmapError &) {
    }
    return 0;
}
