// Pieces of the Graph frame that need no server: keys, encodings, error
// mapping, endpoint replacement.
#include "GraphClient.h"

#include <gtest/gtest.h>

// Each case pairs a URL with the breaker key expected from it. The key is the mailbox segment
// after "users/", lowercased and percent-decoded, whether the URL is relative or absolute and
// whatever the case of "users". Any query is cut off. When a path names no mailbox the key is
// empty, and when "users/" appears twice only the first one counts.
TEST(GraphHelpers, BreakerKeyIsTheMailboxOfThePath)
{
    // The "a%2Bb" row shows that decoding happens before the key is formed, so a mailbox written
    // encoded or plain lands on the same breaker.
    const struct { const char *Url; const char *Key; } cases[] = {
        {"/users/Alice@Contoso.test/messages", "alice@contoso.test"},
        {"/users/alice@contoso.test", "alice@contoso.test"},
        {"/users/alice@contoso.test?$select=id", "alice@contoso.test"},
        {"/USERS/Bob@X.test/mailFolders/inbox", "bob@x.test"},
        {"https://graph.example/v1.0/users/Carol@x.test/messages?$skiptoken=abc", "carol@x.test"},
        {"/users/a%2Bb@x.test/messages", "a+b@x.test"},
        {"/users?$filter=x", ""},
        {"/users", ""},
        {"/groups/123", ""},
        {"/users/first@x.test/messages/users/second@x.test", "first@x.test"},
    };
    // Streaming the URL into the failure message names the row that failed, because the loop
    // otherwise reports every row from the same line.
    for (const auto &c : cases)
        EXPECT_EQ(TGraphClient::BreakerKeyFromUrl(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Key)) << c.Url;
}

// Query values and path segments encode differently. A space becomes "+" in a query but "%20" in a
// segment. The characters !$'()* stay literal in a query but are escaped in a segment. "~" goes
// the other way. "@", "-", "." and "_" survive in both, and UTF-8 bytes and control characters
// come out as uppercase hex.
TEST(GraphHelpers, PercentEncodings)
{
    const struct { const char *In; const char *Query; const char *Segment; } cases[] = {
        {"abcXYZ019", "abcXYZ019", "abcXYZ019"},
        {"a b", "a+b", "a%20b"},
        {"!$'()*-.@_", "!$'()*-.@_", "%21%24%27%28%29%2A-.@_"},
        {"a+b@x.test", "a%2Bb@x.test", "a%2Bb@x.test"},
        {"x/y?z#w%", "x%2Fy%3Fz%23w%25", "x%2Fy%3Fz%23w%25"},
        {"AAMk=", "AAMk%3D", "AAMk%3D"},
        {"~", "%7E", "~"},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9", "%C3%A9t%C3%A9"},
        {"a\r\nb", "a%0D%0Ab", "a%0D%0Ab"},
    };
    for (const auto &c : cases) {
        const QString in = QString::fromUtf8(c.In);
        EXPECT_EQ(TGraphClient::EncodeQueryValue(in), QString::fromUtf8(c.Query)) << c.In;
        EXPECT_EQ(TGraphClient::EncodePathSegment(in), QString::fromUtf8(c.Segment)) << c.In;
    }
}

// Only a trimmed whole number of seconds is accepted, zero included, and anything above 60 is
// clamped to 60, so 86400 gives 60. An empty header, text, a negative or fractional number, an
// HTTP date, or a number too large to parse all fall back to 2 seconds.
TEST(GraphHelpers, RetryAfterIsBounded)
{
    const struct { const char *Header; int Seconds; } cases[] = {
        {"5", 5},   {" 7 ", 7}, {"0", 0},    {"", 2},       {"abc", 2},
        {"-4", 2},  {"1.5", 2}, {"60", 60},  {"61", 60},    {"99999999999999999999", 2},
        {"86400", 60},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TGraphClient::RetryAfterSeconds(QString::fromUtf8(c.Header)), c.Seconds) << c.Header;
}

// Every status outside 200 to 299 throws, 302 included. A JSON object under "error" supplies the
// code and detail, and either one may be left empty. A body that is not such an object gives code
// "unknown", with the raw body as detail.
TEST(GraphHelpers, ErrorStatusesBecomeGraphErrors)
{
    const struct {
        int Status;
        const char *Body;
        const char *Code;
        const char *Message;
    } cases[] = {
        {404, R"({"error":{"code":"ErrorItemNotFound","message":"Introuvable"}})", "ErrorItemNotFound", "Introuvable"},
        {403, R"({"error":{"code":"ErrorAccessDenied"}})", "ErrorAccessDenied", ""},
        {400, R"({"error":{"message":"bad"}})", "", "bad"},
        {400, R"({"error":"flat text"})", "unknown", R"({"error":"flat text"})"},
        {500, "<html>boom</html>", "unknown", "<html>boom</html>"},
        {500, "", "unknown", ""},
        {429, R"([1,2])", "unknown", "[1,2]"},
        {302, "", "unknown", ""},
    };
    for (const auto &c : cases) {
        try {
            TGraphClient::RaiseForGraphStatus(c.Status, QByteArray(c.Body));
            ADD_FAILURE() << "no error for " << c.Status << " " << c.Body;
        } catch (const EGraphError &e) {
            EXPECT_EQ(e.StatusCode(), c.Status) << c.Body;
            EXPECT_EQ(e.GraphErrorCode(), QString::fromUtf8(c.Code)) << c.Body;
            EXPECT_EQ(e.Detail(), QString::fromUtf8(c.Message)) << c.Body;
            // For the first row the message reads "[HTTP 404] ErrorItemNotFound : Introuvable".
            // With no code it still keeps the colon, as in "[HTTP 400]  : bad".
            EXPECT_EQ(e.Message(), QStringLiteral("[HTTP %1] %2 : %3")
                                       .arg(c.Status)
                                       .arg(QString::fromUtf8(c.Code), QString::fromUtf8(c.Message)));
            EXPECT_EQ(e.ClassName(), QStringLiteral("EGraphError"));
        }
    }
    // A 2xx status never throws, even when the body carries an error object.
    for (int ok : {200, 201, 204, 299})
        EXPECT_NO_THROW(TGraphClient::RaiseForGraphStatus(ok, "{\"error\":{\"code\":\"x\"}}"));
}

// The endpoint roots are global state shared by the whole process. This test therefore ends by
// restoring the defaults.
TEST(GraphHelpers, EndpointsCanOnlyBeReplacedWithHttps)
{
    const TGraphEndpoints defaults = DefaultGraphEndpoints();
    EXPECT_TRUE(defaults.GraphRoot.startsWith(QLatin1String("https://")));
    EXPECT_TRUE(defaults.LoginRoot.startsWith(QLatin1String("https://")));

    // A trailing slash is trimmed from the new root. The empty login root keeps its default
    // instead of clearing it.
    SetGraphEndpoints({QStringLiteral("https://127.0.0.1:8443/graph/"), QString()});
    EXPECT_EQ(GraphEndpoints().GraphRoot, QStringLiteral("https://127.0.0.1:8443/graph"));
    EXPECT_EQ(GraphEndpoints().LoginRoot, defaults.LoginRoot);

    // The refused roots are a plain HTTP scheme, another scheme, a root with no scheme, a root
    // with user credentials, and a root with a query. Each is tried as the Graph root and as the
    // login root.
    const char *refused[] = {"http://127.0.0.1:8080", "ftp://x", "127.0.0.1", "https://user:pw@host.test",
                             "https://host.test/?a=1"};
    for (const char *root : refused) {
        EXPECT_THROW(SetGraphEndpoints({QString::fromUtf8(root), QString()}), Exception) << root;
        EXPECT_THROW(SetGraphEndpoints({QString(), QString::fromUtf8(root)}), Exception) << root;
    }
    // A refused replacement leaves the previous endpoints in place.
    EXPECT_EQ(GraphEndpoints().GraphRoot, QStringLiteral("https://127.0.0.1:8443/graph"));

    // An empty endpoint pair puts both defaults back.
    SetGraphEndpoints({});
    EXPECT_EQ(GraphEndpoints().GraphRoot, defaults.GraphRoot);
}

TEST(GraphHelpers, UrlsAreBuiltOnTheVersionRoot)
{
    // The endpoints are reset first so that a root replaced by another test cannot change the URLs
    // expected here.
    SetGraphEndpoints({});
    TGraphClient client(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
    // A relative path is appended to the Graph root plus "/v1.0". An absolute URL passes through
    // untouched, and the token breaker key is "#token:" followed by the first constructor
    // argument.
    EXPECT_EQ(client.BuildGraphUrl(QStringLiteral("/users/a@x.test")),
              DefaultGraphEndpoints().GraphRoot + QStringLiteral("/v1.0/users/a@x.test"));
    EXPECT_EQ(client.BuildGraphUrl(QStringLiteral("https://elsewhere.test/x")), QStringLiteral("https://elsewhere.test/x"));
    EXPECT_EQ(client.TokenBreakerKey(), QStringLiteral("#token:t"));
}
