// Session discovery, the host check, authentication and the method-call batch.

#include "TestEnv.h"
#include "JmapTestServer.h"
#include "TestPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using ::testing::HasSubstr;

namespace {

// Tests the connection layer of TJmapClient: normalising the entered address, building the
// Authorization header, and resolving and host-checking the URLs a session announces. It also
// covers discovery through /.well-known/jmap and sending method-call batches. Most tests run
// against JmapTestServer's fixture web server (Web()), which records every HTTP request so that
// paths, headers and bodies can be checked. Session() is the JSON served for discovery and can be
// edited before MakeClient and Connect. Connected() hands back a client already connected, and
// ErrorOf returns the EJmapError message, or "<no error>" when nothing was thrown.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

} // namespace

TEST(JmapAddress, NormalisesOrRefusesTheEnteredAddress)
{
    struct Case
    {
        const char *Entered;
        const char *Base;   // nullptr: refused with Error
        const char *Error;
    };
    // Surrounding whitespace and trailing slashes are removed, a missing scheme becomes https, and
    // an https scheme keeps its case. http is refused in any case, and an address with nothing
    // after the scheme counts as empty.
    const Case cases[] = {
        {"https://mail.example.org/", "https://mail.example.org", nullptr},
        {"  https://mail.example.org///\t", "https://mail.example.org", nullptr},
        {"mail.example.org", "https://mail.example.org", nullptr},
        {"HTTPS://Mail.example.org", "HTTPS://Mail.example.org", nullptr},
        {"http://mail.example.org", nullptr,
         "Adresse refusée : HTTPS est obligatoire (les identifiants ne doivent pas circuler en clair)."},
        {"HtTp://mail.example.org", nullptr,
         "Adresse refusée : HTTPS est obligatoire (les identifiants ne doivent pas circuler en clair)."},
        {"https://", nullptr, "Adresse du serveur vide."},
        {"///", nullptr, "Adresse du serveur vide."},
        {"", nullptr, "Adresse du serveur vide."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Entered);
        if (c.Base) {
            TJmapClient client(QString::fromUtf8(c.Entered), QStringLiteral("u"), QStringLiteral("p"));
            EXPECT_EQ(client.BaseUrl(), QString::fromUtf8(c.Base));
            // Constructing only normalises the address; no connection is made.
            EXPECT_FALSE(client.Connected());
        } else {
            // A refused address throws from the constructor itself.
            EXPECT_EQ(ErrorOf([&] { TJmapClient(QString::fromUtf8(c.Entered), {}, {}); }), QString::fromUtf8(c.Error));
        }
    }
}

TEST(JmapAuth, BasicIsOneLineAndBearerWins)
{
    const QString login = QStringLiteral("a.very.long.login.name@example.org");
    const QString password = QStringLiteral("and a password that is long enough to wrap é");
    TJmapClient client(QStringLiteral("https://h.example"), login, password);
    const QString basic = client.AuthHeader();
    ASSERT_TRUE(basic.startsWith(QStringLiteral("Basic ")));
    // Even credentials long enough to wrap in base64 must stay on one header line.
    EXPECT_FALSE(basic.contains(QLatin1Char('\n')));
    // The value after "Basic " is base64 of login:password encoded as UTF-8, so the é round-trips.
    EXPECT_EQ(QByteArray::fromBase64(basic.mid(6).toLatin1()), (login + QLatin1Char(':') + password).toUtf8());

    int calls = 0;
    // Once a bearer provider is set it replaces Basic and is called on each AuthHeader, so every
    // request gets a fresh token.
    client.UseBearer([&] { return QStringLiteral("tok%1").arg(++calls); });
    EXPECT_EQ(client.AuthHeader(), QStringLiteral("Bearer tok1"));
    EXPECT_EQ(client.AuthHeader(), QStringLiteral("Bearer tok2"));
}

TEST(JmapUrls, ResolvesAnnouncedUrlsAgainstTheSessionUrl)
{
    const QString session = QStringLiteral("https://h.example:8443/jmap/session?x=1");
    // An absolute path keeps the scheme, host and port of the session URL and drops its query. A
    // relative path resolves against /jmap/, and a scheme-relative URL takes https. Absolute URLs,
    // http ones included, are kept as they are, because the host check happens at Connect.
    // Template braces stay unencoded, and empty stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"/jmap/", "https://h.example:8443/jmap/"},
        {"/jmap/download/{accountId}/{blobId}/{name}?accept={type}",
         "https://h.example:8443/jmap/download/{accountId}/{blobId}/{name}?accept={type}"},
        {"api/", "https://h.example:8443/jmap/api/"},
        {"//other.example/x", "https://other.example/x"},
        {"https://other.example/api", "https://other.example/api"},
        {"http://h.example/api", "http://h.example/api"},
        {"", ""},
    };
    for (const auto &[announced, expected] : cases)
        EXPECT_EQ(JmapResolveAnnounced(session, QString::fromUtf8(announced)), QString::fromUtf8(expected)) << announced;
}

TEST(JmapUrls, EncodesTemplateValues)
{
    // Form-style encoding: '/' is escaped, a space becomes '+', the listed punctuation stays, and
    // UTF-8 bytes use upper-case hex.
    EXPECT_EQ(JmapUrlEncode(QStringLiteral("message/rfc822")), QStringLiteral("message%2Frfc822"));
    EXPECT_EQ(JmapUrlEncode(QStringLiteral("a b@c.d_e-f!$'()*")), QStringLiteral("a+b@c.d_e-f!$'()*"));
    EXPECT_EQ(JmapUrlEncode(QStringLiteral("é/?&")), QStringLiteral("%C3%A9%2F%3F%26"));
}

TEST(JmapConnect, ReadsARelativeSessionAndSendsCredentials)
{
    JmapTestServer server(true);
    auto client = server.Connected();
    EXPECT_TRUE(client->Connected());
    // The relative apiUrl in the fixture session resolves against the entered base.
    EXPECT_EQ(client->ApiUrl(), server.BaseUrl() + QStringLiteral("/jmap/"));
    EXPECT_FALSE(client->ApiUrlAdjusted());
    EXPECT_EQ(client->AccountId(), QStringLiteral("A1"));
    EXPECT_EQ(client->Username(), QStringLiteral("alice"));
    EXPECT_EQ(client->Capabilities(),
              QStringList({QStringLiteral("urn:ietf:params:jmap:core"), QStringLiteral("urn:ietf:params:jmap:mail"),
                           QStringLiteral("urn:ietf:params:jmap:submission"),
                           QStringLiteral("urn:ietf:params:jmap:contacts")}));
    // Capability lookup ignores case.
    EXPECT_TRUE(client->HasCapability(QStringLiteral("URN:IETF:PARAMS:JMAP:MAIL")));
    const TFixtureRequest first = server.Web().Requests().at(0);
    EXPECT_EQ(first.Path, QStringLiteral("/.well-known/jmap"));
    // Credentials and an Accept of JSON go with the discovery request itself.
    EXPECT_EQ(first.Header("Authorization"), "Basic " + QByteArray("alice:secret").toBase64());
    EXPECT_EQ(first.Header("Accept"), "application/json");
}

TEST(JmapConnect, FollowsTheWellKnownRedirectOnlyOnTheSameHostOverHttps)
{
    JmapTestServer server;
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"),
                        TFixtureResponse::Text(301, "").WithHeader("Location", server.BaseUrl().toUtf8() + "/jmap/session"));
    server.Web().On(QStringLiteral("GET"), QStringLiteral("/jmap/session"), [&](const TFixtureRequest &) {
        return TFixtureResponse::Json(200, QByteArray::fromStdString(server.Session().dump()));
    });
    auto client = server.Connected();
    EXPECT_EQ(server.Web().Requests().at(1).Header("Authorization"), "Basic " + QByteArray("alice:secret").toBase64());

    // Elsewhere: the redirect is not followed and the 3xx is the answer.
    for (const QString &target : {server.Web().LocalhostUrl(QStringLiteral("/jmap/session")),
                                  QStringLiteral("http://127.0.0.1:%1/jmap/session").arg(server.Web().Port())}) {
        server.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"),
                            TFixtureResponse::Text(302, "").WithHeader("Location", target.toUtf8()));
        server.Web().ClearRequests();
        EXPECT_THAT(ErrorOf([&] { client->Connect(); }).toStdString(), HasSubstr("Le serveur a répondu 302"))
            << target.toStdString();
        EXPECT_FALSE(client->Connected());
        // Only the discovery request was made, so neither redirect target received the
        // credentials.
        EXPECT_EQ(server.Web().Requests().size(), 1);
    }
}

TEST(JmapConnect, HostCheckOfEveryAnnouncedUrl)
{
    // The entered host is 127.0.0.1; "localhost" reaches the same fixture but
    // is another host for the check.
    struct Case
    {
        const char *Name;
        const char *Member;
        QString Value;    // %1: the fixture's port
        const char *Error; // nullptr: connects
        bool Adjusted;
    };
    const QString kOther = QStringLiteral("https://localhost:%1");
    const QString kSame = QStringLiteral("https://127.0.0.1:%1");
    // The API URL must be https on the entered host, though another port is allowed. Plain http on
    // that host connects with ApiUrlAdjusted set. Upload and download URLs must also stay on the
    // host, and download may use plain http there. An eventSourceUrl elsewhere does not fail
    // Connect. The userinfo and backslash tricks are judged by the host they really reach.
    const Case cases[] = {
        {"api on other host", "apiUrl", kOther + QStringLiteral("/jmap/"),
         "L'URL d'API annoncée par le serveur n'est pas en HTTPS sur le même hôte que l'adresse saisie", false},
        {"api plain http on other host", "apiUrl", QStringLiteral("http://localhost:%1/jmap/"),
         "L'URL d'API annoncée", false},
        {"api plain http on same host", "apiUrl", QStringLiteral("http://127.0.0.1:%1/jmap/"), nullptr, true},
        {"api absolute same host", "apiUrl", kSame + QStringLiteral("/jmap/"), nullptr, false},
        {"api on another port of the same host", "apiUrl", QStringLiteral("https://127.0.0.1:1/jmap/"), nullptr, false},
        {"upload elsewhere", "uploadUrl", kOther + QStringLiteral("/up/{accountId}/"),
         "L'URL d'envoi de fichiers annoncée par le serveur n'est pas en HTTPS sur le même hôte : refus.\r\n"
         "  URL annoncée : https://localhost:",
         false},
        {"download elsewhere", "downloadUrl", kOther + QStringLiteral("/d/{blobId}"),
         "L'URL de téléchargement annoncée par le serveur n'est pas en HTTPS sur le même hôte : refus.", false},
        {"download plain http same host", "downloadUrl", QStringLiteral("http://127.0.0.1:%1/d/{blobId}"), nullptr, false},
        {"event source elsewhere", "eventSourceUrl", kOther + QStringLiteral("/es"), nullptr, false},
        {"userinfo trick", "apiUrl", QStringLiteral("https://127.0.0.1:%1@localhost/jmap/"), "L'URL d'API annoncée", false},
        {"backslash trick", "apiUrl", QStringLiteral("https://localhost\\@127.0.0.1:%1/jmap/"), "L'URL d'API annoncée",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        JmapTestServer server;
        // Only values containing %1 take the fixture port; the port-1 case uses its own.
        const QString value = c.Value.contains(QStringLiteral("%1")) ? c.Value.arg(server.Web().Port()) : c.Value;
        server.Session()[c.Member] = value.toStdString();
        auto client = server.MakeClient();
        const QString error = ErrorOf([&] { client->Connect(); });
        if (c.Error) {
            EXPECT_THAT(error.toStdString(), HasSubstr(c.Error));
            EXPECT_FALSE(client->Connected());
        } else {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_TRUE(client->Connected());
            EXPECT_EQ(client->ApiUrlAdjusted(), c.Adjusted);
        }
    }
}

TEST(JmapConnect, ApiMessageNamesBothAddresses)
{
    JmapTestServer server;
    const QString api = QStringLiteral("https://localhost:%1/jmap/").arg(server.Web().Port());
    server.Session()["apiUrl"] = api.toStdString();
    auto client = server.MakeClient();
    // The full message names both the entered address and the announced API URL, on lines
    // separated by CRLF.
    EXPECT_EQ(ErrorOf([&] { client->Connect(); }),
              QStringLiteral("L'URL d'API annoncée par le serveur n'est pas en HTTPS sur le même hôte que l'adresse "
                             "saisie : connexion refusée pour ne pas envoyer les identifiants ailleurs.\r\n"
                             "  Adresse saisie : ")
                  + server.BaseUrl() + QStringLiteral("\r\n  URL d'API annoncée : ") + api);
}

TEST(JmapConnect, EventSourceElsewhereMeansNoPush)
{
    JmapTestServer server;
    server.Session()["eventSourceUrl"] = QStringLiteral("https://localhost:%1/es").arg(server.Web().Port()).toStdString();
    auto client = server.Connected();
    // An event source on another host makes ListenEvents throw EJmapNoPush instead of connecting
    // there.
    EXPECT_THROW(client->ListenEvents([](const QString &) {}, [] { return false; }), EJmapNoPush);
}

TEST(JmapConnect, SessionRefusals)
{
    struct Case
    {
        const char *Name;
        std::function<void(JmapTestServer &)> Setup;
        const char *Error;
    };
    // A 401 has its own message, while other HTTP failures name the status and the discovery
    // phase. A JSON array is not a session. A missing apiUrl, mail capability or primary mail
    // account each refuse the session.
    const Case cases[] = {
        {"401",
         [](JmapTestServer &s) {
             s.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), TFixtureResponse::Text(401, "no"));
         },
         "Identifiants refusés par le serveur (401)."},
        {"500",
         [](JmapTestServer &s) {
             s.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), TFixtureResponse::Text(500, "x"));
         },
         "Le serveur a répondu 500 Internal Server Error (découverte JMAP)."},
        {"not json",
         [](JmapTestServer &s) {
             s.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), TFixtureResponse::Json(200, "[1]"));
         },
         "Réponse de session JMAP invalide (JSON attendu)."},
        {"no api", [](JmapTestServer &s) { s.Session().erase("apiUrl"); }, "Session JMAP sans \"apiUrl\"."},
        {"no mail",
         [](JmapTestServer &s) { s.Session()["capabilities"].erase("urn:ietf:params:jmap:mail"); },
         "Ce serveur n'annonce pas la capacité \"mail\" JMAP."},
        {"no primary",
         [](JmapTestServer &s) { s.Session().erase("primaryAccounts"); },
         "Aucun compte \"mail\" principal dans la session JMAP."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        JmapTestServer server;
        c.Setup(server);
        auto client = server.MakeClient();
        EXPECT_EQ(ErrorOf([&] { client->Connect(); }), QString::fromUtf8(c.Error));
        EXPECT_FALSE(client->Connected());
    }
    // Nothing listens on port 1, so the transport failure is reported with its own prefix.
    TJmapClient unreachable(QStringLiteral("https://127.0.0.1:1"), {}, {});
    EXPECT_THAT(ErrorOf([&] { unreachable.Connect(); }).toStdString(), HasSubstr("Connexion impossible : "));
}

TEST(JmapConnect, FailedReconnectLeavesTheClientDisconnected)
{
    JmapTestServer server;
    auto client = server.Connected();
    // A failed reconnect discards the earlier session, so later calls report that the client is
    // not connected.
    server.Web().Script(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), TFixtureResponse::Text(503, ""));
    EXPECT_THROW(client->Connect(), EJmapError);
    EXPECT_EQ(ErrorOf([&] { client->GetMailboxes(); }), QStringLiteral("Non connecté (appeler Connect d'abord)."));
}

TEST(JmapConnect, TwinHasNoSessionButTheSameToken)
{
    JmapTestServer server;
    auto client = server.MakeClient();
    client->UseBearer([] { return QStringLiteral("T"); });
    client->Connect();
    // The twin copies the credentials, bearer provider included, but not the session, so it must
    // Connect by itself.
    auto twin = client->CreateTwin();
    EXPECT_FALSE(twin->Connected());
    EXPECT_EQ(twin->AuthHeader(), QStringLiteral("Bearer T"));
    twin->Connect();
    EXPECT_EQ(server.Web().Requests().last().Header("Authorization"), "Bearer T");
}

TEST(JmapCall, UsingListAndAsciiBody)
{
    JmapTestServer server(true);
    server.On(QStringLiteral("Mailbox/get"), [](const TJmapJson &) { return Ok("Mailbox/get", {{"list", TJmapJson::array()}}); });
    auto client = server.Connected();
    TJmapJson calls = TJmapJson::array();
    // The name holds a non-ASCII letter and a newline to test escaping in the request body.
    calls.push_back(TJmapJson::array({"Mailbox/get", {{"accountId", "A1"}, {"name", "Boîte\n"}}, "x"}));
    client->Call(std::move(calls));
    const TFixtureRequest r = server.Web().Requests().last();
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    // Every body byte is printable ASCII, so non-ASCII and control characters must be sent as JSON
    // escapes; parsing the body back restores them.
    for (char c : r.Body)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 128);
    const TJmapJson body = TJmapJson::parse(r.Body.toStdString());
    // "using" lists every capability the session announced.
    EXPECT_EQ(body["using"], TJmapJson::parse(R"(["urn:ietf:params:jmap:core","urn:ietf:params:jmap:mail",
        "urn:ietf:params:jmap:submission","urn:ietf:params:jmap:contacts"])"));
    EXPECT_EQ(body["methodCalls"][0][1]["name"], "Boîte\n");
}

TEST(JmapCall, RequestLevelFailures)
{
    struct Case
    {
        TFixtureResponse Answer;
        const char *Error;
    };
    // A 401 and other HTTP statuses are checked, the latter naming the call phase. So are a
    // non-JSON body and a JSON body without methodResponses, which reports "detail" when present
    // and otherwise the error type.
    const Case cases[] = {
        {TFixtureResponse::Text(401, ""), "Identifiants refusés par le serveur (401)."},
        {TFixtureResponse::Text(500, ""), "Le serveur a répondu 500 Internal Server Error (appel JMAP)."},
        {TFixtureResponse::Text(200, "<html>"), "Réponse JMAP invalide (JSON attendu)."},
        {TFixtureResponse::Json(200, R"({"type":"urn:ietf:params:jmap:error:limit","detail":"trop"})"),
         "Réponse JMAP sans \"methodResponses\" : trop"},
        {TFixtureResponse::Json(200, R"({"type":"urn:ietf:params:jmap:error:notJSON"})"),
         "Réponse JMAP sans \"methodResponses\" : urn:ietf:params:jmap:error:notJSON"},
    };
    JmapTestServer server;
    auto client = server.Connected();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Error);
        server.Web().Script(QStringLiteral("POST"), QStringLiteral("/jmap/"), c.Answer);
        EXPECT_EQ(ErrorOf([&] { client->GetMailboxes(); }), QString::fromUtf8(c.Error));
    }
}

TEST(JmapCall, FindResponseAndMethodErrors)
{
    const TJmapJson responses = TJmapJson::parse(R"([
        ["error", {"type": "unsupportedFilter", "description": "mauvais filtre"}, "q0"],
        ["Email/get", {"list": [1]}, "g0"],
        ["Email/get", {"list": [2]}, "g0"]])");
    // A method error answering the call id throws with its type and description.
    EXPECT_EQ(ErrorOf([&] { TJmapClient::FindResponse(responses, QStringLiteral("q0")); }),
              QStringLiteral("Erreur JMAP : unsupportedFilter mauvais filtre"));
    // With two answers for g0 the first one is used.
    EXPECT_EQ(TJmapClient::FindResponse(responses, QStringLiteral("g0"))["list"][0], 1);
    // Call ids match case-sensitively, so G0 finds nothing.
    EXPECT_EQ(ErrorOf([&] { TJmapClient::FindResponse(responses, QStringLiteral("G0")); }),
              QStringLiteral("Réponse JMAP manquante pour l'appel G0."));
    // Malformed answers are JMAP errors, not crashes.
    EXPECT_THROW(TJmapClient::FindResponse(TJmapJson::parse(R"([42])"), QStringLiteral("q0")), EJmapError);
}

TEST(JmapCall, SetResultsAreChecked)
{
    struct Case
    {
        const char *Answer;
        const char *Error;   // nullptr: returns "new1"
    };
    // notCreated is reported before notDestroyed, and an empty notUpdated is ignored. A creation
    // listed under another key, or one with an empty id, counts as no id returned.
    const Case cases[] = {
        {R"({"created": {"c0": {"id": "new1"}}})", nullptr},
        {R"({"notCreated": {"c0": {"type": "invalidProperties", "description": "nom"}},
             "notDestroyed": {"x": {"type": "notFound"}}})",
         "Le serveur a refusé l'opération : invalidProperties nom (notCreated)"},
        {R"({"notUpdated": {}, "notDestroyed": {"x": {"type": "notFound"}}})",
         "Le serveur a refusé l'opération : notFound  (notDestroyed)"},
        {R"({"created": {"other": {"id": "n"}}})", "Le serveur n'a pas renvoyé l'identifiant de l'objet créé."},
        {R"({"created": {"c0": {"id": ""}}})", "Le serveur n'a pas renvoyé l'identifiant de l'objet créé."},
    };
    JmapTestServer server;
    auto client = server.Connected();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Answer);
        server.On(QStringLiteral("Foo/set"), [&](const TJmapJson &) { return Ok("Foo/set", TJmapJson::parse(c.Answer)); });
        // The inner EXPECT_EQ is reached only when RunSet returns instead of throwing.
        const QString error = ErrorOf([&] {
            EXPECT_EQ(client->RunSet(QStringLiteral("Foo/set"), {{"accountId", "A1"}}, QStringLiteral("c0")),
                      QStringLiteral("new1"));
        });
        EXPECT_EQ(error, c.Error ? QString::fromUtf8(c.Error) : QStringLiteral("<no error>"));
    }
    // RunSet sends its call under id s0.
    EXPECT_EQ(server.CallsOf(QStringLiteral("Foo/set")).at(0).CallId, QStringLiteral("s0"));
}

TEST(JmapCall, ContactsAccountFallsBackToTheMailAccount)
{
    JmapTestServer server;
    // Only the contacts capability is added, and ContactCard/get is then expected to go to the
    // mail account A1.
    server.Session()["capabilities"]["urn:ietf:params:jmap:contacts"] = TJmapJson::object();
    server.On(QStringLiteral("ContactCard/get"), [](const TJmapJson &) { return Ok("ContactCard/get", {{"state", "s9"}}); });
    auto client = server.Connected();
    EXPECT_EQ(client->ContactsState(), QStringLiteral("s9"));
    EXPECT_EQ(server.CallsOf(QStringLiteral("ContactCard/get")).at(0).Args["accountId"], "A1");
}

TEST(JmapCall, OneClientServesSeveralThreads)
{
    JmapTestServer server;
    server.On(QStringLiteral("Mailbox/get"), [](const TJmapJson &) {
        return Ok("Mailbox/get", {{"list", TJmapJson::array({{{"id", "m1"}, {"name", "Inbox"}}})}});
    });
    auto client = server.Connected();
    std::atomic<int> tokens{0};
    client->UseBearer([&] { return QStringLiteral("t%1").arg(++tokens); });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // Four threads each list mailboxes ten times, 40 calls that must all succeed through the one
    // shared client.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (client->GetMailboxes().size() == 1)
                    ++good;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(good.load(), 40);
    EXPECT_EQ(tokens.load(), 40);   // one token per request, each under the lock
}
