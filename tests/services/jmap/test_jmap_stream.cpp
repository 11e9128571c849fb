// Blob download and upload, the event-source stream.

#include "TestEnv.h"
#include "JmapTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

using ::testing::HasSubstr;

namespace {

// Runs f through the shared test helper and returns the text of the EJmapError it throws, so each
// failure case below is checked by comparing its message.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

// Feeds the pieces one write each and returns the events delivered.
QStringList Feed(const QList<QByteArray> &pieces)
{
    QStringList events;
    // The callback appends each delivered data payload; the second argument is null, so this
    // stream has no stop predicate.
    TJmapSseStream stream([&](const QString &data) { events << data; }, nullptr);
    for (const QByteArray &p : pieces)
        EXPECT_EQ(stream.Write(p.constData(), p.size()), p.size());
    return events;
}

} // namespace

TEST(JmapBlobs, DownloadFillsTheTemplate)
{
    JmapTestServer server;
    server.Session()["accounts"] = {{"a b/é", TJmapJson::object()}};
    server.Session()["primaryAccounts"]["urn:ietf:params:jmap:mail"] = "a b/é";
    QByteArray blob;
    // All 256 byte values go into the blob, so the body must come back unchanged by any text
    // decoding.
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    server.Web().On(QStringLiteral("GET"), QStringLiteral("/jmap/download/*"),
                    [&](const TFixtureRequest &) { return TFixtureResponse::Text(200, blob, "message/rfc822"); });
    auto client = server.Connected();
    EXPECT_EQ(client->DownloadBlob(QStringLiteral("G+1/x")), blob);
    const TFixtureRequest r = server.Web().Requests().last();
    // Traced escaping: the account "a b/é" becomes "a+b%2F%C3%A9" and the blob "G+1/x" becomes
    // "G%2B1%2Fx", so neither slash adds a path level; the accept query value is escaped too.
    EXPECT_EQ(r.Target, "/jmap/download/a+b%2F%C3%A9/G%2B1%2Fx/message.eml?accept=message%2Frfc822");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Authorization"), "Basic " + QByteArray("alice:secret").toBase64());
}

TEST(JmapBlobs, DownloadFailures)
{
    JmapTestServer server;
    auto client = server.Connected();
    // An empty blob id is refused before any request is sent.
    EXPECT_EQ(ErrorOf([&] { client->DownloadBlob(QString()); }),
              QStringLiteral("Téléchargement impossible : URL de téléchargement ou blob manquant."));
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/download/*"), TFixtureResponse::Text(401, ""));
    EXPECT_EQ(ErrorOf([&] { client->DownloadBlob(QStringLiteral("b")); }),
              QStringLiteral("Identifiants refusés par le serveur (401)."));
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/download/*"), TFixtureResponse::Text(404, ""));
    EXPECT_EQ(ErrorOf([&] { client->DownloadBlob(QStringLiteral("b")); }),
              QStringLiteral("Le serveur a répondu 404 Not Found (téléchargement)."));

    // This client never calls Connect, and each entry point (download, upload, listen) must refuse
    // with the same message.
    TJmapClient fresh(server.BaseUrl(), {}, {});
    EXPECT_EQ(ErrorOf([&] { fresh.DownloadBlob(QStringLiteral("b")); }),
              QStringLiteral("Non connecté (appeler Connect d'abord)."));
    EXPECT_EQ(ErrorOf([&] { fresh.UploadBlob("x"); }), QStringLiteral("Non connecté (appeler Connect d'abord)."));
    EXPECT_EQ(ErrorOf([&] { fresh.ListenEvents(nullptr, nullptr); }),
              QStringLiteral("Non connecté (appeler Connect d'abord)."));
}

TEST(JmapBlobs, UploadSendsTheMessageAndReadsTheBlobId)
{
    JmapTestServer server;
    // The upload path is built from the account id "A1"; the 201 answer carries the blobId that
    // UploadBlob must return.
    server.Web().Script(QStringLiteral("POST"), QStringLiteral("/jmap/upload/A1/"),
                        TFixtureResponse::Json(201, R"({"accountId":"A1","blobId":"B7","type":"message/rfc822","size":5})"));
    auto client = server.Connected();
    EXPECT_EQ(client->UploadBlob("Hello"), QStringLiteral("B7"));
    const TFixtureRequest r = server.Web().Requests().last();
    EXPECT_EQ(r.Body, "Hello");
    EXPECT_EQ(r.Header("Content-Type"), "message/rfc822");
    EXPECT_EQ(r.Header("Accept"), "application/json");

    struct Case
    {
        TFixtureResponse Answer;
        const char *Error;
    };
    // Each case swaps the scripted answer: two HTTP statuses, a JSON array instead of an object,
    // and an object whose blobId is empty.
    const Case cases[] = {
        {TFixtureResponse::Text(401, ""), "Le serveur a répondu 401 Unauthorized (envoi du fichier)."},
        {TFixtureResponse::Text(413, ""), "Le serveur a répondu 413 Payload Too Large (envoi du fichier)."},
        {TFixtureResponse::Json(200, "[]"), "Réponse d'envoi invalide."},
        {TFixtureResponse::Json(200, R"({"blobId": ""})"), "Le serveur n'a pas renvoyé de blobId."},
    };
    for (const Case &c : cases) {
        server.Web().Script(QStringLiteral("POST"), QStringLiteral("/jmap/upload/A1/"), c.Answer);
        EXPECT_EQ(ErrorOf([&] { client->UploadBlob("x"); }), QString::fromUtf8(c.Error));
    }

    JmapTestServer bare;
    // With uploadUrl removed from the session, UploadBlob fails with its own message even though
    // the connection succeeds.
    bare.Session().erase("uploadUrl");
    auto other = bare.Connected();
    EXPECT_EQ(ErrorOf([&] { other->UploadBlob("x"); }),
              QStringLiteral("Ce serveur n'annonce pas d'URL d'envoi de fichiers (uploadUrl)."));
}

TEST(JmapSse, CutsBlocksWhateverTheWrites)
{
    struct Case
    {
        const char *Name;
        QList<QByteArray> Pieces;
        QStringList Events;
    };
    const QString change = QStringLiteral(R"({"@type":"StateChange"})");
    // In each case the same events must come out however the bytes are split: across writes, with
    // CRLF line ends, or one byte per write.
    const Case cases[] = {
        {"three writes", {"event: state\n", "data: {\"@type\":\"StateChange\"}\n", "\n"}, {change}},
        {"crlf", {"event: state\r\ndata: {\"@type\":\"StateChange\"}\r\n\r\n"}, {change}},
        {"byte by byte split utf-8", {}, {QStringLiteral("é")}},
        {"two data lines", {"event:state\ndata: a\ndata:b \n\n"}, {QStringLiteral("a\nb")}},
        {"ping ignored", {"event: ping\ndata: {}\n\n: comment\n\nid: 4\nretry: 10\n\n"}, {}},
        {"default event is message", {"data: x\n\n"}, {}},
        {"capitals", {"EVENT: State\nDATA: s\n\n"}, {QStringLiteral("s")}},
        {"two events in one write", {"event: state\ndata: 1\n\nevent: state\ndata: 2\n\nevent: st"},
         {QStringLiteral("1"), QStringLiteral("2")}},
        {"unfinished block waits", {"event: state\ndata: 1\n"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<QByteArray> pieces = c.Pieces;
        if (pieces.isEmpty())
            for (char ch : QByteArray("event: state\ndata: \xc3\xa9\n\n"))
                pieces.append(QByteArray(1, ch));
        EXPECT_EQ(Feed(pieces), c.Events);
    }
}

TEST(JmapSse, BufferIsBoundedAndPositionIsTheEnd)
{
    TJmapSseStream stream(nullptr, nullptr);
    // The complete block "data: x\n\n" is consumed and the 3 bytes "abc" stay buffered.
    EXPECT_EQ(stream.Write("data: x\n\nabc", 12), 12);
    EXPECT_EQ(stream.Buffered(), 3);
    // Seek reports the 12 bytes written so far as the position, and Read gives nothing back, since
    // the stream only takes writes.
    EXPECT_EQ(stream.Seek(0, 0), 12);
    char buf[4];
    EXPECT_EQ(stream.Read(buf, 4), 0);
    const QByteArray big(TJmapSseStream::MaxBlockBytes, 'x');
    // A write that brings the buffer to MaxBlockBytes without ending a block throws, and the
    // buffer is emptied afterwards.
    EXPECT_THROW(stream.Write(big.constData(), big.size()), EJmapError);
    EXPECT_EQ(stream.Buffered(), 0);

    bool stop = false;
    TJmapSseStream stoppable(nullptr, [&] { return stop; });
    bool abort = false;
    // OnReceiveData sets abort only while the stop predicate returns true, so the transfer can be
    // cut between chunks.
    stoppable.OnReceiveData(-1, 0, abort);
    EXPECT_FALSE(abort);
    stop = true;
    stoppable.OnReceiveData(-1, 0, abort);
    EXPECT_TRUE(abort);
}

TEST(JmapSse, ListenDeliversStateChangesUntilTheServerEnds)
{
    JmapTestServer server;
    TFixtureResponse stream = TFixtureResponse::Text(200, "", "text/event-stream");
    // The first event's JSON is split across two chunks; a comment line and a ping event come
    // between it and a CRLF-ended event.
    stream.Chunks = {"event: state\ndata: {\"changed\":", "{}}\n\n", ": ping\n\nevent: ping\ndata: {}\n\n",
                     "event: state\r\ndata: 2\r\n\r\n"};
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), stream);
    auto client = server.MakeClient();
    client->UseBearer([] { return QStringLiteral("tok"); });
    client->Connect();
    QStringList events;
    client->ListenEvents([&](const QString &d) { events << d; }, [] { return false; });
    EXPECT_EQ(events, QStringList({QStringLiteral("{\"changed\":{}}"), QStringLiteral("2")}));
    const TFixtureRequest r = server.Web().Requests().last();
    // The event-source request asks for Email and Mailbox changes, no close after the first event,
    // and a 60-second ping.
    EXPECT_EQ(r.QueryValue(QStringLiteral("types")), QStringLiteral("Email,Mailbox"));
    EXPECT_EQ(r.QueryValue(QStringLiteral("closeafter")), QStringLiteral("no"));
    EXPECT_EQ(r.QueryValue(QStringLiteral("ping")), QStringLiteral("60"));
    EXPECT_EQ(r.Header("Accept"), "text/event-stream");
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
}

TEST(JmapSse, StopEndsTheListenQuietly)
{
    JmapTestServer server;
    TFixtureResponse stream = TFixtureResponse::Text(200, "", "text/event-stream");
    for (int i = 0; i < 50; ++i)
        stream.Chunks.append("event: state\ndata: " + QByteArray::number(i) + "\n\n");
    // 50 events 50 ms apart would take about 2.5 s; the predicate stops after the second, and the
    // upper bound of 10 checks that stopping takes effect soon after.
    stream.ChunkDelay = std::chrono::milliseconds(50);
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), stream);
    auto client = server.Connected();
    std::atomic<int> seen{0};
    client->ListenEvents([&](const QString &) { ++seen; }, [&] { return seen.load() >= 2; });
    EXPECT_GE(seen.load(), 2);
    EXPECT_LT(seen.load(), 10);
}

TEST(JmapSse, ListenFailures)
{
    JmapTestServer server;
    auto client = server.Connected();
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), TFixtureResponse::Text(503, "busy"));
    // An HTTP error status on the stream is reported with its reason and the operation name, not
    // as an interruption.
    EXPECT_EQ(ErrorOf([&] { client->ListenEvents(nullptr, nullptr); }),
              QStringLiteral("Le serveur a répondu 503 Service Unavailable (flux d'evénements)."));

    // An exception of the callback ends the listen as an interruption.
    TFixtureResponse stream = TFixtureResponse::Text(200, "", "text/event-stream");
    stream.Chunks = {"event: state\ndata: 1\n\n"};
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), stream);
    // The callback's exception is caught and rethrown with the "interrupted" prefix followed by
    // its message.
    EXPECT_EQ(ErrorOf([&] { client->ListenEvents([](const QString &) { throw EJmapError(QStringLiteral("boom")); },
                                                 nullptr); }),
              QStringLiteral("Flux d'evénements interrompu : boom"));

    // A block that never ends is cut off.
    stream.Chunks = {"data: " + QByteArray(TJmapSseStream::MaxBlockBytes / 2, 'x'),
                     QByteArray(TJmapSseStream::MaxBlockBytes / 2 + 10, 'y')};
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), stream);
    EXPECT_THAT(ErrorOf([&] { client->ListenEvents(nullptr, nullptr); }).toStdString(),
                HasSubstr("Flux d'evénements interrompu : "));

    // A token provider that fails (a revoked sign-in) ends the listen as a JMAP error too.
    bool revoked = false;
    // The provider throws a plain Exception, not an EJmapError; ListenEvents must still report it
    // through the same "interrupted" prefix.
    client->UseBearer([&] {
        if (revoked)
            throw Exception(QStringLiteral("jeton révoqué"));
        return QStringLiteral("tok");
    });
    revoked = true;
    EXPECT_EQ(ErrorOf([&] { client->ListenEvents(nullptr, nullptr); }),
              QStringLiteral("Flux d'evénements interrompu : jeton révoqué"));

    JmapTestServer bare;
    // Without eventSourceUrl the failure has its own type, EJmapNoPush, so callers can tell a
    // server with no push from a broken stream.
    bare.Session().erase("eventSourceUrl");
    auto other = bare.Connected();
    try {
        other->ListenEvents(nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EJmapNoPush &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ce serveur n'annonce pas de flux d'evénements (eventSourceUrl)."));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EJmapNoPush"));
    }
}
