// Google sign-in against a loopback authorisation server: PKCE, the
// authorisation URL, the code exchange, refreshes with the expiry margin,
// revoked tokens, one refresh for many threads, and the hand-over of a
// refresh token to the organisation server.

#include "OAuthTestSupport.h"
#include "uAppInfo.h"
#include "uImapVault.h"
#include "uJmapOAuth.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Reads one query parameter from a URL, fully percent-decoded; a missing parameter yields an empty
// string. The tests use it to pull "state" and "code" out of the redirect that FollowAuthorizeUrl
// catches.
QString QueryOf(const QString &AUrl, const QString &AName)
{
    return QUrlQuery(QUrl(AUrl)).queryItemValue(AName, QUrl::FullyDecoded);
}

// Points the Google endpoints at the loopback fixture FAuth and stores a client config whose id
// and secret match the fixture's. GetOAuthAccessToken can then refresh against FAuth without
// reaching any real server.
class GoogleOAuthTest : public OAuthTest
{
protected:
    void SetUp() override
    {
        OAuthTest::SetUp();
        // ASSERT_TRUE matters here because SetGoogleOAuthEndpoints refuses plain http addresses,
        // as a later test shows. If it fails, gtest skips the test body instead of letting it run
        // against the real Google endpoints.
        ASSERT_TRUE(SetGoogleOAuthEndpoints({FAuth.Url(QStringLiteral("/authorize")), FAuth.Url(QStringLiteral("/token")),
                                             FAuth.Url(QStringLiteral("/calendarList?maxResults=250")),
                                             FAuth.Url(QStringLiteral("/caldav/v2/"))}));
        // The id and secret set on the fixture must match the config saved next. AccessTokenErrors
        // empties the saved configs later to produce the "no client configured" error.
        FAuth.SetClient(QStringLiteral("google-client"), QStringLiteral("google-secret"));
        SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("google-client"),
                                 QStringLiteral("google-secret")}});
    }
    // Forgets the cached access tokens under both spellings of Alice's address used by the tests,
    // so a token cached in one test is not served in another. It then restores the endpoints and
    // server URLs before the base TearDown closes the database and the profile.
    void TearDown() override
    {
        ForgetOAuthAccessToken(kAlice);
        ForgetOAuthAccessToken(QStringLiteral("Alice@example.org"));
        ResetGoogleOAuthEndpoints();
        ResetServerUrls();
        OAuthTest::TearDown();
    }

    const QString kAlice = QStringLiteral("alice@example.org");
    OAuthFixture FAuth;
};

// Each case is encoded and then decoded back, so both directions must agree. A space becomes '+',
// while '~', '+' and non-ASCII bytes become upper-case percent escapes, e.g. "é" gives "%C3%A9".
TEST(OAuthEncoding, ParameterValuesAndBase64Url)
{
    struct Case { QString In; QString Out; };
    const Case cases[] = {
        {QStringLiteral("abcXYZ019"), QStringLiteral("abcXYZ019")},
        {QStringLiteral("!$'()*-.@_"), QStringLiteral("!$'()*-.@_")},
        {QStringLiteral("a b"), QStringLiteral("a+b")},
        {QStringLiteral("http://127.0.0.1/x?y=1&z"), QStringLiteral("http%3A%2F%2F127.0.0.1%2Fx%3Fy%3D1%26z")},
        {QStringLiteral("é~+"), QStringLiteral("%C3%A9%7E%2B")},
        {QStringLiteral("{ABC}"), QStringLiteral("%7BABC%7D")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OAuthUrlEncode(c.In), c.Out);
        EXPECT_EQ(OAuthUrlDecode(c.Out), c.In);
    }
    // Malformed escapes, whether truncated ("%2") or not hex ("%zz"), pass through decoding
    // unchanged instead of failing.
    EXPECT_EQ(OAuthUrlDecode(QStringLiteral("a%2")), QStringLiteral("a%2"));
    EXPECT_EQ(OAuthUrlDecode(QStringLiteral("%zz")), QStringLiteral("%zz"));
    // Base64UrlEncode uses '-' and '_' and drops padding. The two bytes 0xFB 0xFF give three
    // characters "-_8" with no '='.
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    EXPECT_EQ(Base64UrlEncode(digest), QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"));
    EXPECT_EQ(Base64UrlEncode(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
}

// The verifier is 96 upper-case hex characters and the challenge is the unpadded base64url SHA-256
// of its UTF-8 bytes. Two calls must not repeat a verifier. The state is a braced, 36-character
// string of hex digits and dashes.
TEST(OAuthEncoding, PkcePairAndState)
{
    QString verifier, challenge, verifier2, challenge2;
    GeneratePkcePair(verifier, challenge);
    GeneratePkcePair(verifier2, challenge2);
    EXPECT_EQ(verifier.size(), 96);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{96}$")).match(verifier).hasMatch()) << verifier.toStdString();
    // A 32-byte SHA-256 digest is 256 bits, and 256 / 6 rounds up to 43 base64 characters once
    // padding is dropped.
    EXPECT_EQ(challenge.size(), 43);
    EXPECT_EQ(challenge, Base64UrlEncode(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
    EXPECT_NE(verifier, verifier2);
    const QString state = NewOAuthState();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}$")).match(state).hasMatch()) << state.toStdString();
}

// The provider lookup ignores case, since "GOOGLE" is found. After the failed lookup for
// "outlook", info's AuthorizeUrl is empty.
TEST_F(GoogleOAuthTest, ProviderTableAndAuthorizeUrl)
{
    TOAuthProviderInfo info;
    EXPECT_TRUE(FindOAuthProviderInfo(QStringLiteral("GOOGLE"), info));
    EXPECT_EQ(info.Scope, QStringLiteral("https://mail.google.com/ https://www.googleapis.com/auth/calendar"));
    EXPECT_FALSE(FindOAuthProviderInfo(QStringLiteral("outlook"), info));
    EXPECT_TRUE(info.AuthorizeUrl.isEmpty());

    // The expected URL fixes the parameter order and the encoding: "id 1" becomes "id+1" and "{S}"
    // becomes "%7BS%7D". The login hint keeps its surrounding spaces as '+', and '@' is left
    // unescaped.
    const QString url = BuildGoogleAuthorizeUrl(QStringLiteral("google"), QStringLiteral("id 1"),
                                                QStringLiteral("chal"), QStringLiteral("{S}"), QStringLiteral(" a@b.c "));
    EXPECT_EQ(url, FAuth.Url(QStringLiteral("/authorize")) +
                       "?client_id=id+1&redirect_uri=http%3A%2F%2F127.0.0.1%2Foauth2redirect&response_type=code"
                       "&scope=https%3A%2F%2Fmail.google.com%2F+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar"
                       "&access_type=offline&prompt=consent&code_challenge=chal&code_challenge_method=S256"
                       "&state=%7BS%7D&login_hint=+a@b.c+");
    EXPECT_FALSE(BuildGoogleAuthorizeUrl(QStringLiteral("google"), QStringLiteral("id"), QStringLiteral("c"),
                                         QStringLiteral("s"), QStringLiteral("  "))
                     .contains(QStringLiteral("login_hint")));
    // An unknown provider name throws EOAuthError, and the message ends with the name as given.
    EXPECT_EQ(OAuthErrorOf([] { BuildGoogleAuthorizeUrl(QStringLiteral("yahoo"), {}, {}, {}, {}); }),
              QStringLiteral("Fournisseur OAuth2 inconnu : yahoo"));
}

// An http token URL is refused and the fixture's endpoints stay in place. Reset restores https
// endpoints that no longer point at the loopback fixture.
TEST_F(GoogleOAuthTest, EndpointsAreReplacedOnlyByHttpsAddresses)
{
    TGoogleOAuthEndpoints plain = GoogleOAuthEndpoints();
    plain.TokenUrl = QStringLiteral("http://127.0.0.1/token");
    EXPECT_FALSE(SetGoogleOAuthEndpoints(plain));
    EXPECT_EQ(GoogleOAuthEndpoints().TokenUrl, FAuth.Url(QStringLiteral("/token")));
    ResetGoogleOAuthEndpoints();
    EXPECT_TRUE(GoogleOAuthEndpoints().TokenUrl.startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(GoogleOAuthEndpoints().TokenUrl.contains(QStringLiteral("127.0.0.1")));
}

// Plays the whole sign-in. The fixture answers the authorisation page with a 302 to
// kOAuthRedirectUri, which carries the same state and a one-time code.
TEST_F(GoogleOAuthTest, SignInWithPkceThenExchange)
{
    QString verifier, challenge;
    GeneratePkcePair(verifier, challenge);
    const QString state = NewOAuthState();
    const QString redirect = FollowAuthorizeUrl(
        BuildGoogleAuthorizeUrl(QStringLiteral("google"), QStringLiteral("google-client"), challenge, state, kAlice));
    ASSERT_TRUE(redirect.startsWith(kOAuthRedirectUri)) << redirect.toStdString();
    EXPECT_EQ(QueryOf(redirect, QStringLiteral("state")), state);
    const QString code = QueryOf(redirect, QStringLiteral("code"));

    // A wrong verifier is refused by the server and reported with its answer;
    // the code is spent either way, so the real exchange takes a new one.
    QString access, refresh;
    int expiresIn = 0;
    // The verifier is upper-case hex, so its lower-case form hashes to a different challenge. The
    // server answers 400 invalid_grant, and the error message carries both the status and the
    // body.
    const QString wrong = OAuthErrorOf([&] {
        ExchangeGoogleAuthCode(QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret"),
                               code, verifier.toLower(), access, refresh, expiresIn);
    });
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("Echec de l'echange du code d'autorisation (HTTP 400) : ")))
        << wrong.toStdString();
    EXPECT_TRUE(wrong.contains(QStringLiteral("invalid_grant")));

    const QString redirect2 = FollowAuthorizeUrl(
        BuildGoogleAuthorizeUrl(QStringLiteral("google"), QStringLiteral("google-client"), challenge, state, kAlice));
    ExchangeGoogleAuthCode(QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret"),
                           QueryOf(redirect2, QStringLiteral("code")), verifier, access, refresh, expiresIn);
    // The fixture maps the access token back to the address it was issued for. It issues refresh
    // tokens prefixed "rt-" and a lifetime of 3600 seconds.
    EXPECT_EQ(FAuth.EmailOfAccessToken(access), kAlice);
    EXPECT_TRUE(refresh.startsWith(QStringLiteral("rt-")));
    EXPECT_EQ(expiresIn, 3600);
    // The token form must repeat the redirect URI used at authorisation and carry the client
    // secret.
    const auto form = FAuth.LastTokenForm();
    EXPECT_EQ(form.value(QStringLiteral("redirect_uri")), kOAuthRedirectUri);
    EXPECT_EQ(form.value(QStringLiteral("client_secret")), QStringLiteral("google-secret"));

    // The exchange's token is not cached: the first access token comes from a refresh.
    EXPECT_NE(GetOAuthAccessToken(kAlice, QStringLiteral("google"), refresh), access);
    // One refresh so far shows that GetOAuthAccessToken refreshed instead of reusing the
    // exchange's access token.
    EXPECT_EQ(FAuth.RefreshCount(), 1);
}

// The non-JSON 400 body is reported as unreadable JSON, not as an HTTP 400. The scripted answer
// stands in for the next POST to /token.
TEST_F(GoogleOAuthTest, TokenEndpointFailures)
{
    QString access, refresh;
    int expiresIn = 0;
    FAuth.Web().Script(QStringLiteral("POST"), QStringLiteral("/token"),
                       TFixtureResponse::Text(400, "<html>Bad Request</html>", "text/html"));
    EXPECT_EQ(OAuthErrorOf([&] {
                  ExchangeGoogleAuthCode(QStringLiteral("google"), QStringLiteral("c"), QString(), QStringLiteral("x"),
                                         QStringLiteral("v"), access, refresh, expiresIn);
              }),
              QStringLiteral("Reponse du serveur d'authentification illisible (JSON invalide)."));
    // A revoked refresh token: false, nothing else.
    EXPECT_FALSE(RefreshGoogleAccessToken(QStringLiteral("google"), QStringLiteral("google-client"),
                                          QStringLiteral("google-secret"), QStringLiteral("rt-unknown"), access,
                                          expiresIn));
    // A 200 answer without a lifetime is no token.
    FAuth.SetExpiresIn(-1);
    // SetExpiresIn(-1) is set just before, so the fixture's 200 answer lacks a lifetime. The
    // refresh throws, and the message names expires_in.
    const QString rt = FAuth.IssueRefreshToken(kAlice);
    EXPECT_TRUE(OAuthErrorOf([&] {
                    RefreshGoogleAccessToken(QStringLiteral("google"), QStringLiteral("google-client"),
                                             QStringLiteral("google-secret"), rt, access, expiresIn);
                }).contains(QStringLiteral("expires_in")));
    // No server at all.
    TGoogleOAuthEndpoints gone = GoogleOAuthEndpoints();
    // Port 1 on loopback has no listener, and the address is https, so the setter accepts it. The
    // connection error therefore surfaces with the fixed prefix and a detail after it.
    gone.TokenUrl = QStringLiteral("https://127.0.0.1:1/token");
    ASSERT_TRUE(SetGoogleOAuthEndpoints(gone));
    EXPECT_TRUE(OAuthErrorOf([&] {
                    RefreshGoogleAccessToken(QStringLiteral("google"), QStringLiteral("c"), QString(), rt, access,
                                             expiresIn);
                }).startsWith(QStringLiteral("Impossible de joindre le serveur d'authentification (pas de connexion "
                                             "internet ?) : ")));
}

// The lifetime is 3600 s. After 3539 s, 61 s remain, which is more than the 60 s margin, so the
// cached token is returned. The lookup with "Google" hits the same entry, so the provider's case
// does not split the cache.
TEST_F(GoogleOAuthTest, CachedTokenHonoursTheOneMinuteMargin)
{
    const QString rt = FAuth.IssueRefreshToken(kAlice);
    const QString first = GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt);
    EXPECT_EQ(FAuth.RefreshCount(), 1);
    FClock.Advance((3600 - 61) * 1000LL);
    EXPECT_EQ(GetOAuthAccessToken(kAlice, QStringLiteral("Google"), rt), first);
    EXPECT_EQ(FAuth.RefreshCount(), 1);
    // After 3541 s in total, 59 s remain, which is inside the margin, so the call refreshes.
    FClock.Advance(2 * 1000LL);  // 59 seconds left: no longer good enough
    const QString second = GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt);
    EXPECT_NE(second, first);
    EXPECT_EQ(FAuth.RefreshCount(), 2);
    // Another spelling of the address is another cache entry.
    EXPECT_NE(GetOAuthAccessToken(QStringLiteral("Alice@example.org"), QStringLiteral("google"), rt), second);
    // The address is used as the cache key as given, so changing its case costs a third refresh.
    EXPECT_EQ(FAuth.RefreshCount(), 3);
    // Forgetting forces the next call to refresh.
    ForgetOAuthAccessToken(kAlice);
    // Forgetting an address with no cache entry does not throw.
    ForgetOAuthAccessToken(QStringLiteral("nobody@example.org"));
    EXPECT_NE(GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt), second);
    EXPECT_EQ(FAuth.RefreshCount(), 4);
}

TEST_F(GoogleOAuthTest, AccessTokenErrors)
{
    // A refresh token made only of spaces counts as none. The call fails with the "no token saved"
    // message.
    EXPECT_EQ(OAuthErrorOf([&] { GetOAuthAccessToken(kAlice, QStringLiteral("google"), QStringLiteral("  ")); }),
              QStringLiteral("Ce compte est configure en OAuth2 mais aucun jeton n'est enregistre - utilisez \"Se "
                             "connecter avec Google\" pour ce compte."));
    const QString rt = FAuth.IssueRefreshToken(kAlice);
    FAuth.RevokeRefreshToken(rt);
    EXPECT_EQ(OAuthErrorOf([&] { GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt); }),
              QStringLiteral("Le jeton OAuth2 de ce compte a ete revoque ou a expire - utilisez de nouveau \"Se "
                             "connecter avec Google\" pour ce compte."));
    // The revoked token was presented exactly once, so a revocation is not retried.
    EXPECT_EQ(FAuth.PresentedRefreshTokens(), QStringList{rt});
    // With no client configs saved, even a known refresh token fails, and the error names the
    // provider.
    SaveOAuthClientConfigs({});
    EXPECT_EQ(OAuthErrorOf([&] { GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt); }),
              QStringLiteral("Aucun client OAuth2 \"google\" configure cote serveur (voir admin/oauth_clients.php)."));
    // "jmap" in any case goes to the JMAP registry, where this address is unknown.
    EXPECT_EQ(OAuthErrorOf([&] { GetOAuthAccessToken(kAlice, QStringLiteral("JMAP"), rt); }),
              QStringLiteral("Compte JMAP OAuth2 inconnu (non enregistré)."));
}

// Advancing the clock the full 3600 s expires the cached token. The 300 ms refresh delay keeps the
// first refresh in flight while the other threads arrive. RefreshCount of 2 (the initial one plus
// one shared) proves the waiting callers reuse it instead of starting their own.
TEST_F(GoogleOAuthTest, ManyThreadsWithAnExpiredTokenMakeOneRefresh)
{
    const QString rt = FAuth.IssueRefreshToken(kAlice);
    const QString expired = GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt);
    FClock.Advance(3600 * 1000LL);
    FAuth.SetRefreshDelay(std::chrono::milliseconds(300));
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read only after every join.
    std::vector<QString> tokens(8);
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            try {
                tokens[i] = GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt);
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(FAuth.RefreshCount(), 2);
    EXPECT_NE(tokens[0], expired);
    for (const QString &t : tokens)
        EXPECT_EQ(t, tokens[0]);

    // A failed refresh reaches every waiting caller as the same error.
    ForgetOAuthAccessToken(kAlice);
    FAuth.RevokeRefreshToken(rt);
    failures = 0;
    threads.clear();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            try {
                GetOAuthAccessToken(kAlice, QStringLiteral("google"), rt);
            } catch (const EOAuthError &) {
                ++failures;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 4);
    EXPECT_EQ(FAuth.RefreshCount(), 3);
}

// Uses a plain HTTPS fixture as the organisation server. Its TearDown resets the URL set through
// SetAuthServerUrl.
class PushRefreshTokenTest : public OAuthTest
{
protected:
    void TearDown() override
    {
        ResetServerUrls();
        OAuthTest::TearDown();
    }
    HttpsFixture FServer;
};

TEST_F(PushRefreshTokenTest, AnswersOfTheOrganisationServer)
{
    QString message;
    // Without a stored DeviceToken setting, the push fails before sending and says so in message.
    EXPECT_FALSE(PushOAuthRefreshToken(QStringLiteral("a@b.c"), QStringLiteral("google"), QStringLiteral("rt"), message));
    EXPECT_EQ(message, QStringLiteral("Application non identifiée (aucun jeton d'appareil enregistré)."));

    WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QStringLiteral("dev-1"));
    ASSERT_TRUE(SetAuthServerUrl(FServer.Url(QStringLiteral("/api"))));
    struct Case { int Status; QByteArray Body; bool Ok; QString Message; };
    // A 500 wins over an "ok" body, so the status code is checked before the JSON. A 200 with
    // status "error" passes the server's own message through.
    const Case cases[] = {
        {200, R"({"status":"OK"})", true, QString()},
        {200, R"({"status":"error","message":"x"})", false, QStringLiteral("x")},
        {500, R"({"status":"ok"})", false, QStringLiteral("Erreur serveur (HTTP 500).")},
        {200, "<html/>", false, QStringLiteral("Réponse du serveur illisible.")},
    };
    // The first case expects an empty message although message still holds the device-token error,
    // so a successful push clears it.
    for (const Case &c : cases) {
        FServer.Script(QStringLiteral("POST"), QStringLiteral("/api"), TFixtureResponse::Json(c.Status, c.Body));
        EXPECT_EQ(PushOAuthRefreshToken(QStringLiteral("é@b.c"), QStringLiteral("google"), QStringLiteral("rt-9"), message),
                  c.Ok) << c.Body.toStdString();
        EXPECT_EQ(message, c.Message);
    }
    const TFixtureRequest first = FServer.Requests().first();
    EXPECT_EQ(first.Body, QByteArray(R"({"deviceToken":"dev-1","saveOAuthToken":{"emailAddress":"\u00E9@b.c",)"
                                     R"("provider":"google","refreshToken":"rt-9"}})"));
    EXPECT_EQ(first.Header("Content-Type"), QByteArray("application/json; charset=utf-8"));

    // A 200 answer without a status field yields a message with the same "Erreur réseau : " prefix
    // as an unreachable server. The test pins only that prefix.
    FServer.Script(QStringLiteral("POST"), QStringLiteral("/api"), TFixtureResponse::Json(200, R"({"message":"x"})"));
    EXPECT_FALSE(PushOAuthRefreshToken(QStringLiteral("a@b.c"), QStringLiteral("google"), QStringLiteral("rt"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Erreur réseau : "))) << message.toStdString();

    ASSERT_TRUE(SetAuthServerUrl(QStringLiteral("https://127.0.0.1:1/api")));
    EXPECT_FALSE(PushOAuthRefreshToken(QStringLiteral("a@b.c"), QStringLiteral("google"), QStringLiteral("rt"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Erreur réseau : "))) << message.toStdString();
}

} // namespace
