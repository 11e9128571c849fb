// The Graph frame against the HTTPS fixture server, with a manual clock.
#include "GraphClient.h"

#include "HttpsFixture.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uPerfLog.h"
#include "uProfiles.h"

#include <QFile>

#include <QElapsedTimer>
#include <QUrl>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using GraphClient::ENetworkError;

namespace {

// Tenant id; it also appears in the token path below.
const QString kTenant = QStringLiteral("tenant-1");
// Token endpoint path under the fixture's /login prefix; TokenRequests counts requests by this
// prefix.
const QString kTokenPath = QStringLiteral("/login/tenant-1/oauth2/v2.0/token");

// Builds a token endpoint answer with the given access token and a lifetime in seconds; the
// refresh test relies on that lifetime to time the renewal.
QByteArray TokenJson(const char *token, int expiresIn)
{
    return QStringLiteral(R"({"token_type":"Bearer","expires_in":%1,"access_token":"%2"})")
        .arg(expiresIn)
        .arg(QString::fromLatin1(token))
        .toUtf8();
}

// Each test runs against a local HTTPS fixture with a manual clock. SetUp installs the clock
// globally, clears the breaker state and points the Graph and login endpoints at the fixture;
// TearDown undoes each step so later tests start from defaults. The breakers are global and shared
// by every client, which is why they are reset on both sides.
class GraphClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is global, so every client and breaker reads this manual time; it moves only
        // through Advance or the client's own pauses.
        SetGlobalClock(&Clock);
        ResetGraphBreakers();
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
    }
    void TearDown() override
    {
        SetGraphEndpoints({});
        ResetGraphBreakers();
        SetGlobalClock(nullptr);
    }

    std::unique_ptr<TGraphClient> NewClient()
    {
        // The secret holds & and = so that the form-encoding check in the token test has something
        // to check.
        return std::make_unique<TGraphClient>(kTenant, QStringLiteral("client-1"), QStringLiteral("s&cret=1"));
    }
    void ScriptToken(const char *token = "tok-1", int expiresIn = 3600)
    {
        Web.Script(QStringLiteral("POST"), kTokenPath, TFixtureResponse::Json(200, TokenJson(token, expiresIn)));
    }
    // Graph-relative path of a mailbox's messages; the client accepts such relative paths as well
    // as absolute URLs.
    static QString Mailbox(const QString &address) { return QStringLiteral("/users/") + address + QStringLiteral("/messages"); }
    // Where a relative path lands on the fixture: behind the /graph endpoint and the v1.0 segment.
    QString GraphPath(const QString &path) const { return QStringLiteral("/graph/v1.0") + path; }
    void ScriptGet(const QString &path, const TFixtureResponse &response)
    {
        Web.Script(QStringLiteral("GET"), GraphPath(path), response);
    }
    // Counts the requests recorded so far in the test whose path starts with the prefix.
    int CountRequests(const QString &pathPrefix) const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Path.startsWith(pathPrefix) ? 1 : 0;
        return n;
    }
    int TokenRequests() const { return CountRequests(kTokenPath); }
    int GraphRequests() const { return CountRequests(QStringLiteral("/graph/")); }

    // Runs call and turns the outcome into text: the message of an ENetworkError, "other error: "
    // plus what() for any other std::exception, or "no error" when nothing is thrown.
    template <class F>
    static QString NetworkErrorOf(F &&call)
    {
        try {
            call();
        } catch (const ENetworkError &e) {
            return e.Message();
        } catch (const std::exception &e) {
            return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("no error");
    }

    // Declared before Web, so it is built before the fixture server and destroyed after it.
    TestPki::ScopedTrust Trust;
    TManualClock Clock;
    HttpsFixture Web;
};

// An empty list answer, used wherever a request only has to succeed.
const TFixtureResponse kOkList = TFixtureResponse::Json(200, R"({"value":[]})");

} // namespace

TEST_F(GraphClientTest, TokenIsFetchedOnceAndRefreshedOneMinuteBeforeItsExpiry)
{
    // Every GET under /graph gets the empty list, so only the token answers vary in this test.
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/*"), [](const TFixtureRequest &) { return kOkList; });
    ScriptToken("tok-1", 3600);
    auto client = NewClient();

    // Two Graph requests but one token fetch: the token is kept on the client.
    ASSERT_NE(client->GetRaw(Mailbox(QStringLiteral("a@x.test"))), nullptr);
    client->GetRaw(Mailbox(QStringLiteral("a@x.test")));
    ASSERT_EQ(TokenRequests(), 1);

    const TFixtureRequest token = Web.Requests()[0];
    EXPECT_EQ(token.Method, QStringLiteral("POST"));
    EXPECT_EQ(token.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Expected scope: the Graph endpoint plus /.default, percent-encoded except for the listed
    // characters.
    const QByteArray scope = QUrl::toPercentEncoding(Web.Url(QStringLiteral("/graph/.default")), "!$'()*-.@_");
    // The secret is percent-encoded so its & and = cannot split the form fields.
    EXPECT_EQ(token.Body, "grant_type=client_credentials&client_id=client-1&client_secret=s%26cret%3D1&scope=" + scope);

    const TFixtureRequest get = Web.Requests()[1];
    // The GET carries the kept token as a bearer header.
    EXPECT_EQ(get.Header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(get.Header("ConsistencyLevel"), QByteArray("eventual"));
    EXPECT_EQ(get.Header("Content-Type"), QByteArray("application/json"));

    // 61 s of validity left: still used.
    Clock.Advance((3600 - 61) * 1000);
    // With 3600 - 61 = 3539 s gone, 61 s remain, above the one-minute margin, so the kept token is
    // reused.
    client->GetRaw(Mailbox(QStringLiteral("a@x.test")));
    EXPECT_EQ(TokenRequests(), 1);

    // 59 s left: replaced before the request.
    Clock.Advance(2000);
    // The next token answer is queued before the request that will need it.
    ScriptToken("tok-2", 3600);
    // Two more seconds leave 59 s, inside the one-minute margin, so a new token is fetched first.
    client->GetRaw(Mailbox(QStringLiteral("a@x.test")));
    EXPECT_EQ(TokenRequests(), 2);
    EXPECT_EQ(Web.Requests().last().Header("Authorization"), QByteArray("Bearer tok-2"));

    // A twin has a token of its own.
    ScriptToken("tok-twin", 3600);
    // The twin fetches a token of its own on first use, making three token requests, while the
    // original keeps sending tok-2.
    auto twin = client->CreateTwin();
    twin->GetRaw(Mailbox(QStringLiteral("a@x.test")));
    EXPECT_EQ(TokenRequests(), 3);
    EXPECT_EQ(Web.Requests().last().Header("Authorization"), QByteArray("Bearer tok-twin"));
    client->GetRaw(Mailbox(QStringLiteral("a@x.test")));
    EXPECT_EQ(Web.Requests().last().Header("Authorization"), QByteArray("Bearer tok-2"));
}

TEST_F(GraphClientTest, TokenEndpointFailures)
{
    auto client = NewClient();

    // An error status is the service's answer: no breaker failure.
    Web.Script(QStringLiteral("POST"), kTokenPath,
               TFixtureResponse::Json(400, R"({"error":"invalid_client"})"));
    // A 400 from the token endpoint surfaces as EGraphError with code token_error and the raw body
    // as detail, not as a network error.
    try {
        client->GetRaw(Mailbox(QStringLiteral("a@x.test")));
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        EXPECT_EQ(e.StatusCode(), 400);
        EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("token_error"));
        EXPECT_EQ(e.Detail(), QStringLiteral(R"({"error":"invalid_client"})"));
    }
    // No breaker state is kept for the token key after this answer.
    EXPECT_FALSE(GraphBreaker().StateOf(client->TokenBreakerKey()).has_value());

    // A 200 without a usable token is an error too, and keeps no token.
    Web.Script(QStringLiteral("POST"), kTokenPath, TFixtureResponse::Json(200, R"({"access_token":"t"})"));
    // The body holds only access_token; the call fails and GraphRequests stays 0, so no Graph
    // request went out.
    EXPECT_THROW(client->GetRaw(Mailbox(QStringLiteral("a@x.test"))), EGraphError);
    EXPECT_EQ(GraphRequests(), 0);

    // A gateway answer holds the whole tenant back.
    Web.Script(QStringLiteral("POST"), kTokenPath, TFixtureResponse::Text(504, "gateway"));
    // The 504 becomes an ENetworkError that names the HTTP status.
    EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("a@x.test"))); }),
              QStringLiteral("Serveur d'authentification Microsoft temporairement indisponible (HTTP 504)."));
    // One second later a call for another mailbox fails at once with 29 s left of the hold, and no
    // request is sent at all, not even a token request.
    const int before = Web.Requests().size();
    Clock.Advance(1000);
    EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("b@x.test"))); }),
              QStringLiteral("Microsoft Graph temporairement indisponible (nouvelle tentative automatique dans 29 s)."));
    EXPECT_EQ(Web.Requests().size(), before);
    EXPECT_EQ(GraphRequests(), 0);
}

TEST_F(GraphClientTest, UnreachableTokenEndpointIsANetworkError)
{
    // Nothing answers on port 1 here, so the token request fails before any answer arrives.
    SetGraphEndpoints({QStringLiteral("https://127.0.0.1:1/graph"), QStringLiteral("https://127.0.0.1:1/login")});
    auto client = NewClient();
    const QString message = NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("a@x.test"))); });
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "Impossible de joindre le serveur d'authentification Microsoft (pas de connexion internet ?) : ")))
        << message.toStdString();
    // The connection failure counts once against the token breaker key, unlike the 400 answer in
    // the previous test.
    EXPECT_EQ(GraphBreaker().StateOf(client->TokenBreakerKey())->Count, 1);
}

TEST_F(GraphClientTest, ThrottlingPausesAndRetries)
{
    // One row per scenario: the Retry-After headers of the queued 429 answers, whether a 200
    // follows, and the expected request count and total pause.
    const struct {
        QList<const char *> RetryAfter; // one 429 per entry (nullptr: no header)
        bool EndsWith200;
        int Requests;
        // Measured on the manual clock, so the pauses are taken through it.
        int64_t SleptMs;
    } cases[] = {
        {{"5", "5", "5"}, false, 3, 10000},
        {{"5", "5", "5", "5"}, false, 3, 10000},
        {{nullptr}, true, 2, 2000},
        {{"abc"}, true, 2, 2000},
        {{"-3"}, true, 2, 2000},
        {{"0", "1"}, true, 3, 1000},
        {{"100000"}, true, 2, 60000},
    };
    // Three 429s of 5 s end in failure after two 5 s pauses, which gives 3 requests and 10000 ms;
    // a fourth 429 is never fetched. A missing, non-numeric or negative value pauses 2 s, 0 then 1
    // pause 0 and 1 s, and 100000 is capped at 60 s.
    for (const auto &c : cases) {
        // Each case starts from an empty script, no recorded requests and clear breakers.
        Web.ClearScript();
        Web.ClearRequests();
        ResetGraphBreakers();
        ScriptToken();
        const QString path = Mailbox(QStringLiteral("busy@x.test"));
        for (const char *value : c.RetryAfter) {
            TFixtureResponse r = TFixtureResponse::Json(
                429, R"({"error":{"code":"TooManyRequests","message":"Application is over its MailboxConcurrency limit."}})");
            if (value)
                r.WithHeader("Retry-After", value);
            // Each entry queues one 429; they are answered in order before the optional 200.
            ScriptGet(path, r);
        }
        if (c.EndsWith200)
            ScriptGet(path, TFixtureResponse::Json(200, R"({"id":"1"})"));

        // A new client per case; the token answer queued above serves its first request.
        auto client = NewClient();
        const int64_t t0 = Clock.TickMs();
        try {
            auto answer = client->GetRaw(path);
            EXPECT_TRUE(c.EndsWith200);
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(JsonStr(answer.get(), QStringLiteral("id"), QString()), QStringLiteral("1"));
        } catch (const EGraphError &e) {
            // Failing cases end on the last 429, raised as EGraphError with the code taken from
            // its JSON body.
            EXPECT_FALSE(c.EndsWith200);
            EXPECT_EQ(e.StatusCode(), 429);
            EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("TooManyRequests"));
        }
        // Streams the number of queued 429s so that a failure shows which case it was.
        EXPECT_EQ(GraphRequests(), c.Requests) << c.RetryAfter.size();
        EXPECT_EQ(Clock.TickMs() - t0, c.SleptMs) << c.RetryAfter.size();
        // Throttling is an answer, not a failure of the service.
        EXPECT_FALSE(GraphBreaker().StateOf(QStringLiteral("busy@x.test")).has_value());
    }
}

TEST_F(GraphClientTest, GatewayFailuresOpenTheBreakerAndASuccessClosesIt)
{
    ScriptToken();
    auto client = NewClient();
    auto twin = client->CreateTwin();
    // Three different mailboxes, so the trip comes from failures spread across the service, not
    // from one mailbox.
    const QStringList failing = {QStringLiteral("a@x.test"), QStringLiteral("b@x.test"), QStringLiteral("c@x.test")};
    for (const QString &mailbox : failing) {
        // Each 503 becomes a network error and counts as a failure; the clock moves one second
        // between them.
        ScriptGet(Mailbox(mailbox), TFixtureResponse::Text(503, "unavailable"));
        EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(mailbox)); }),
                  QStringLiteral("Microsoft Graph temporairement indisponible (HTTP 503)."));
        Clock.Advance(1000);
    }
    // Three failures have tripped the global breaker once.
    EXPECT_EQ(GraphBreaker().TripCount(), 1);

    // While it holds, every request of every client fails at once.
    const int before = Web.Requests().size();
    // 29 s remain: the last failure started a 30 s hold and one second has passed since.
    EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("d@x.test"))); }),
              QStringLiteral("Microsoft Graph temporairement indisponible (nouvelle tentative automatique dans 29 s)."));
    // The twin is blocked as well, even on a path outside any mailbox, so the hold is shared
    // between clients.
    EXPECT_EQ(NetworkErrorOf([&] { twin->GetRaw(QStringLiteral("/users")); }),
              QStringLiteral("Microsoft Graph temporairement indisponible (nouvelle tentative automatique dans 29 s)."));
    EXPECT_EQ(Web.Requests().size(), before);

    // Once the hold has run out, a success of any mailbox closes it.
    Clock.Advance(29000);
    // After 29 more seconds the hold has run out; this single success resets the trip count and
    // the global deadline to 0.
    ScriptGet(Mailbox(QStringLiteral("d@x.test")), kOkList);
    EXPECT_NE(client->GetRaw(Mailbox(QStringLiteral("d@x.test"))), nullptr);
    EXPECT_EQ(GraphBreaker().TripCount(), 0);
    EXPECT_EQ(GraphBreaker().GlobalUntil(), 0);

    // A mailbox that failed twice is held back 60 s; others go through.
    Clock.Advance(31000);
    ScriptGet(Mailbox(QStringLiteral("a@x.test")), TFixtureResponse::Text(502, "bad gateway"));
    EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("a@x.test"))); }),
              QStringLiteral("Microsoft Graph temporairement indisponible (HTTP 502)."));
    // The upper-case address maps to the same breaker key, so it is held back without a request.
    EXPECT_EQ(NetworkErrorOf([&] { client->GetRaw(Mailbox(QStringLiteral("A@X.test"))); }),
              QStringLiteral("Microsoft Graph temporairement indisponible (nouvelle tentative automatique dans 60 s)."));
    ScriptGet(Mailbox(QStringLiteral("e@x.test")), kOkList);
    EXPECT_NE(client->GetRaw(Mailbox(QStringLiteral("e@x.test"))), nullptr);

    // An error answer (here 404) is not a failure: it clears the mailbox.
    Clock.Advance(60000);
    ScriptGet(Mailbox(QStringLiteral("a@x.test")),
              TFixtureResponse::Json(404, R"({"error":{"code":"ErrorInvalidUser","message":"inconnu"}})"));
    // Once its hold has passed, the 404 is raised as EGraphError and removes the mailbox's breaker
    // state.
    EXPECT_THROW(client->GetRaw(Mailbox(QStringLiteral("a@x.test"))), EGraphError);
    EXPECT_FALSE(GraphBreaker().StateOf(QStringLiteral("a@x.test")).has_value());

    // The reset forgets everything.
    ScriptGet(Mailbox(QStringLiteral("b@x.test")), TFixtureResponse::Text(503, "unavailable"));
    EXPECT_THROW(client->GetRaw(Mailbox(QStringLiteral("b@x.test"))), ENetworkError);
    ResetGraphBreakers();
    ScriptGet(Mailbox(QStringLiteral("b@x.test")), kOkList);
    EXPECT_NE(client->GetRaw(Mailbox(QStringLiteral("b@x.test"))), nullptr);
}

TEST_F(GraphClientTest, DegradedMailboxTimesOutAfterFiveSecondsAgainstAStalledAnswer)
{
    ScriptToken();
    auto client = NewClient();
    const QString path = Mailbox(QStringLiteral("slow@x.test"));
    // One 503 leaves a failure on record for the mailbox.
    ScriptGet(path, TFixtureResponse::Text(503, "unavailable"));
    EXPECT_THROW(client->GetRaw(path), ENetworkError);
    Clock.Advance(30000); // the hold is over, the mailbox stays degraded

    TFixtureResponse stalled = kOkList;
    // The answer is delayed 14 s in real time, far longer than the timeout under test.
    stalled.Delay = std::chrono::seconds(14);
    ScriptGet(path, stalled);
    // Measured with a real timer, because the timeout runs on wall time.
    QElapsedTimer timer;
    timer.start();
    const QString message = NetworkErrorOf([&] { client->GetRaw(path); });
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Impossible de joindre Microsoft Graph (pas de connexion internet ?) : ")))
        << message.toStdString();
    // The bounds bracket a five-second timeout while staying well under the 14 s delay.
    EXPECT_GE(elapsed, 4500);
    EXPECT_LT(elapsed, 12000);
    // The timeout counts as the mailbox's second failure.
    EXPECT_EQ(GraphBreaker().StateOf(QStringLiteral("slow@x.test"))->Count, 2);
}

TEST_F(GraphClientTest, AbsoluteUrlsAreFollowedOnlyOnTheGraphHostOverHttps)
{
    auto client = NewClient();
    const QString tail = QStringLiteral("/graph/v1.0/users/a@x.test/messages?$skiptoken=abc");
    // Each URL differs from the fixture's Graph URL in one way: host name, scheme, port, user
    // info, or a foreign host carrying the real URL in its path.
    const QString refused[] = {
        Web.LocalhostUrl(tail),                                    // another host name
        QString(Web.Url(tail)).replace(QStringLiteral("https://"), QStringLiteral("http://")),
        QStringLiteral("https://127.0.0.1:1") + tail,              // another port
        QString(Web.Url(tail)).replace(QStringLiteral("https://"), QStringLiteral("https://user@")),
        QStringLiteral("https://evil.test/") + Web.Url(tail),
    };
    for (const QString &url : refused) {
        try {
            client->GetRaw(url);
            ADD_FAILURE() << "followed " << url.toStdString();
        } catch (const EGraphError &e) {
            // A refused URL raises EGraphError with code url_refused and status 0, since no HTTP
            // exchange took place.
            EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("url_refused")) << url.toStdString();
            EXPECT_EQ(e.StatusCode(), 0);
        }
        // The download path refuses the same URLs.
        EXPECT_THROW(client->DownloadRaw(url, QStringLiteral("GET contenu")), EGraphError);
    }
    // Nothing was sent: not even a token request.
    EXPECT_TRUE(Web.Requests().isEmpty());

    ScriptToken();
    ScriptGet(QStringLiteral("/users/a@x.test/messages"), TFixtureResponse::Json(200, R"({"value":[1]})"));
    // An absolute URL on the fixture's own host and scheme is followed with its path and query
    // intact and the bearer token attached.
    auto page = client->GetRaw(Web.Url(tail));
    ASSERT_NE(page, nullptr);
    const TFixtureRequest followed = Web.Requests().last();
    EXPECT_EQ(followed.Target, QByteArray("/graph/v1.0/users/a@x.test/messages?$skiptoken=abc"));
    EXPECT_EQ(followed.Header("Authorization"), QByteArray("Bearer tok-1"));
}

TEST_F(GraphClientTest, AnswersBecomeResultsOrErrors)
{
    ScriptToken();
    auto client = NewClient();
    // Success statuses with an empty, blank or non-JSON body give no result rather than an error;
    // error bodies without the error JSON give the code unknown and the raw body as detail, and a
    // missing message gives an empty detail.
    const struct {
        int Status;
        QByteArray Body;
        int Expect; // 0: no result, 1: this JSON, 2: EGraphError
        const char *Code;
        const char *Message;
    } cases[] = {
        {200, R"({"id":"m1"})", 1, "", ""},
        {201, R"([1,2])", 1, "", ""},
        {204, "", 0, "", ""},
        {200, "", 0, "", ""},
        {200, " \r\n\t ", 0, "", ""},
        {200, "pas du JSON", 0, "", ""},
        {404, R"({"error":{"code":"ErrorItemNotFound","message":"Objet introuvable"}})", 2, "ErrorItemNotFound", "Objet introuvable"},
        {400, R"({"error":{"code":"ErrorInvalidReferenceItem"}})", 2, "ErrorInvalidReferenceItem", ""},
        {500, "<html>Erreur interne</html>", 2, "unknown", "<html>Erreur interne</html>"},
        {401, "", 2, "unknown", ""},
    };
    for (const auto &c : cases) {
        const QString path = Mailbox(QStringLiteral("r@x.test"));
        // The content type is always JSON, so only the body decides whether parsing succeeds.
        ScriptGet(path, TFixtureResponse::Text(c.Status, c.Body, "application/json"));
        try {
            // The verb is given in lower case and is still accepted.
            auto answer = client->DoJsonRequest(QStringLiteral("get"), path, nullptr);
            EXPECT_NE(c.Expect, 2) << c.Status << " " << c.Body.constData();
            if (c.Expect == 0) {
                EXPECT_EQ(answer, nullptr) << c.Body.constData();
            } else if (c.Expect == 1) {
                // The parsed answer is dumped again and compared with the body, which works
                // because the bodies are already compact.
                EXPECT_EQ(answer ? QByteArray::fromStdString(answer->dump()) : QByteArray(), c.Body);
            }
        } catch (const EGraphError &e) {
            EXPECT_EQ(c.Expect, 2) << c.Status << " " << c.Body.constData();
            EXPECT_EQ(e.StatusCode(), c.Status);
            EXPECT_EQ(e.GraphErrorCode(), QString::fromUtf8(c.Code));
            EXPECT_EQ(e.Detail(), QString::fromUtf8(c.Message));
        }
    }
}

TEST_F(GraphClientTest, VerbsBodiesAndHeaders)
{
    ScriptToken();
    auto client = NewClient();
    // EncodePathSegment escapes + as %2B, / as %2F and = as %3D but leaves @ as it is, as the
    // target check below shows.
    const QString path = QStringLiteral("/users/") + TGraphClient::EncodePathSegment(QStringLiteral("a+b@x.test")) +
                         QStringLiteral("/messages/") + TGraphClient::EncodePathSegment(QStringLiteral("AA/k=="));
    // Every request gets a 200 with an empty object, whatever its method or path.
    Web.SetDefault([](const TFixtureRequest &) { return TFixtureResponse::Json(200, "{}"); });

    // UTF-8 accented text and a double quote, to check the JSON escaping.
    TJson body = {{"subject", "\xc3\xa9t\xc3\xa9 \"x\""}};
    client->DoJsonRequest(QStringLiteral("patch"), path, &body,
                          THttpHeaders{{QStringLiteral("Prefer"), QStringLiteral("outlook.body-content-type=\"text\"")}});
    TFixtureRequest r = Web.Requests().last();
    EXPECT_EQ(r.Method, QStringLiteral("PATCH"));
    EXPECT_EQ(r.Target, QByteArray("/graph/v1.0/users/a%2Bb@x.test/messages/AA%2Fk%3D%3D"));
    EXPECT_EQ(r.Body, QByteArray(R"({"subject":"\u00E9t\u00E9 \"x\""})"));
    EXPECT_EQ(r.Header("Content-Type"), QByteArray("application/json"));
    // The extra header passes through unchanged.
    EXPECT_EQ(r.Header("Prefer"), QByteArray("outlook.body-content-type=\"text\""));
    // The encoded address shares the breaker key of the plain one.
    EXPECT_EQ(TGraphClient::BreakerKeyFromUrl(path), QStringLiteral("a+b@x.test"));

    const QByteArray raw("raw bytes");
    // A raw body is sent as it is, with the given content type.
    client->DoRequestRaw(QStringLiteral("POST"), path, &raw, QStringLiteral("text/plain"));
    r = Web.Requests().last();
    EXPECT_EQ(r.Body, raw);
    EXPECT_EQ(r.Header("Content-Type"), QByteArray("text/plain"));

    // With an empty content type the DELETE goes out with no body and no Content-Type, even though
    // a body pointer was passed.
    client->DoRequestRaw(QStringLiteral("DELETE"), path, &raw, QString());
    r = Web.Requests().last();
    EXPECT_EQ(r.Method, QStringLiteral("DELETE"));
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_FALSE(r.HasHeader("Content-Type"));

    const int before = Web.Requests().size();
    // PUT is not supported: it raises a network error naming the verb, and nothing is sent.
    EXPECT_EQ(NetworkErrorOf([&] { client->DoJsonRequest(QStringLiteral("PUT"), path, nullptr); }),
              QStringLiteral("Impossible de joindre Microsoft Graph (pas de connexion internet ?) : Verbe HTTP non supporte : PUT"));
    EXPECT_EQ(Web.Requests().size(), before);
}

TEST_F(GraphClientTest, DownloadsBypassTheBreakerAndReturnTheAnswer)
{
    ScriptToken();
    auto client = NewClient();
    const QString path = QStringLiteral("/users/d@x.test/messages/m1/$value");
    // Held back for requests, but the download path does not look.
    GraphBreaker().NoteFailure(QStringLiteral("d@x.test"));
    ScriptGet(path, TFixtureResponse::Text(200, "MIME-Version: 1.0\r\n\r\nbody", "message/rfc822"));
    // Despite that mark the download goes through and returns the status and body as they came.
    THttpResponse answer = client->DownloadRaw(path, QStringLiteral("GET contenu"));
    EXPECT_EQ(answer.StatusCode, 200);
    EXPECT_EQ(answer.Body, QByteArray("MIME-Version: 1.0\r\n\r\nbody"));
    EXPECT_EQ(Web.Requests().last().Header("Authorization"), QByteArray("Bearer tok-1"));

    ScriptGet(path, TFixtureResponse::Text(503, "x"));
    // A 503 comes back as a status instead of an exception, and the failure count stays at 1, so
    // downloads neither check nor feed the breaker.
    EXPECT_EQ(client->DownloadRaw(path, QStringLiteral("GET contenu")).StatusCode, 503);
    EXPECT_EQ(GraphBreaker().StateOf(QStringLiteral("d@x.test"))->Count, 1);
}

TEST_F(GraphClientTest, TimingLogHasOneLinePerExchangeAndPause)
{
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Essai"));
    // Logging is on only between here and the reads below.
    SetPerfLogEnabled(true);

    ScriptToken();
    auto client = NewClient();
    const QString id = QStringLiteral("AAMkAGI2TGuLAAA0123456789abcdef");
    const QString path = QStringLiteral("/users/a@x.test/messages/") + id + QStringLiteral("?$select=subject");
    // The first answer is a 429 asking for 3 s, then a 200: one request, a pause, and a retry.
    ScriptGet(QStringLiteral("/users/a@x.test/messages/") + id,
              TFixtureResponse::Json(429, "{}").WithHeader("Retry-After", "3"));
    ScriptGet(QStringLiteral("/users/a@x.test/messages/") + id, TFixtureResponse::Json(200, R"({"id":"x"})"));
    // The path carries a $select query; the logged target drops it and puts <id> in place of the
    // message id.
    client->GetRaw(path);
    ScriptGet(Mailbox(QStringLiteral("b@x.test")), TFixtureResponse::Text(503, "down"));
    EXPECT_THROW(client->GetRaw(Mailbox(QStringLiteral("b@x.test"))), ENetworkError);
    // No answer is queued for this path, and the expected log row records HTTP 404 for it.
    client->DownloadRaw(QStringLiteral("/users/a@x.test/messages/m/$value"), QStringLiteral("GET contenu"));

    QFile file(PerfLogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    // Non-blank lines are split on semicolons into fields.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            rows.append(QString::fromUtf8(line.trimmed()).split(QLatin1Char(';')));
    }
    // Logging and the profile are reset before the assertions, so a failing ASSERT cannot leave
    // them set for later tests.
    SetPerfLogEnabled(false);
    SetCurrentProfileName(QString());
    // One header row and six entries: the token request, the 429, the pause, the retry, the 503
    // and the download.
    ASSERT_EQ(rows.size(), 7); // header + 6 lines

    const QString messageUrl = Web.Url(QStringLiteral("/graph/v1.0/users/a@x.test/messages/<id>"));
    // source, operation, target, wait given?, result
    const struct { const char *Operation; QString Target; bool Wait; const char *Result; } expected[] = {
        {"POST jeton", Web.Url(kTokenPath), false, "HTTP 200"},
        {"GET", messageUrl, true, "HTTP 429"},
        {"PAUSE (limitation 429)", messageUrl, false, "attente imposee"},
        {"GET", messageUrl, false, "HTTP 200"},
        {"GET", Web.Url(QStringLiteral("/graph/v1.0/users/b@x.test/messages")), true, "HTTP 503"},
        {"GET contenu", Web.Url(QStringLiteral("/graph/v1.0/users/a@x.test/messages/m/$value")), false, "HTTP 404"},
    };
    // rows[i + 1] skips the header row.
    for (int i = 0; i < 6; ++i) {
        const QStringList &row = rows[i + 1];
        ASSERT_EQ(row.size(), 9) << i;
        EXPECT_EQ(row[3], QStringLiteral("Graph")) << i;
        EXPECT_EQ(row[4], QString::fromUtf8(expected[i].Operation)) << i;
        EXPECT_EQ(row[5], expected[i].Target) << i;
        // Column 7 is expected to be filled only for the first GET and for the 503 GET.
        EXPECT_EQ(!row[7].isEmpty(), expected[i].Wait) << i;
        EXPECT_EQ(row[8], QString::fromUtf8(expected[i].Result)) << i;
    }
}

TEST_F(GraphClientTest, ThreadsSharingAClientFetchOneToken)
{
    ScriptToken();
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/*"), [](const TFixtureRequest &) { return kOkList; });
    auto client = NewClient();
    std::vector<std::thread> threads;
    // Atomic because the threads increment it concurrently.
    std::atomic<int> answers{0};
    // Six threads share one client, each asking for a different mailbox.
    for (int i = 0; i < 6; ++i) {
        // i is captured by value so that each thread keeps its own mailbox index.
        threads.emplace_back([&, i] {
            if (client->GetRaw(Mailbox(QStringLiteral("u%1@x.test").arg(i))))
                ++answers;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(answers.load(), 6);
    // Six answers but one token request: concurrent first uses share a single token fetch.
    EXPECT_EQ(TokenRequests(), 1);
    EXPECT_EQ(GraphRequests(), 6);
}
