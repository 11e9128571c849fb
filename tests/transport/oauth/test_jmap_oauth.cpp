// JMAP OAuth against a loopback authorisation server: discovery through both
// well-known documents and its refusals, the authorisation URL, the code
// exchange, refreshes, rotated refresh tokens and one refresh for many threads.

#include "OAuthTestSupport.h"
#include "uJmapOAuth.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QUrlQuery>

#include <thread>
#include <vector>

namespace {

// Returns one query item of a URL, fully decoded, or an empty string when the item is absent; the
// tests use it to read state and code out of the authorize and redirect URLs.
QString QueryOf(const QString &AUrl, const QString &AName)
{
    return QUrlQuery(QUrl(AUrl)).queryItemValue(AName, QUrl::FullyDecoded);
}

// Each test runs between two resets of the JMAP OAuth state, so cached discovery results and
// access tokens never carry over. The fixture's client is "jmap-client" with no secret, which
// makes it a public client until a test changes it.
class JmapOAuthTest : public OAuthTest
{
protected:
    void SetUp() override
    {
        OAuthTest::SetUp();
        ResetJmapOAuthState();
        FAuth.SetClient(QStringLiteral("jmap-client"), QString());
    }
    void TearDown() override
    {
        ResetJmapOAuthState();
        OAuthTest::TearDown();
    }
    // The JMAP session URL on the fixture's host; discovery builds the origin of its well-known
    // documents from this URL.
    QString ServerUrl() const { return FAuth.Url(QStringLiteral("/jmap/session")); }
    void Register(const QString &ARefreshToken, const QString &ASecret = QString())
    {
        RegisterJmapOAuthAccount(QStringLiteral(" Bob@Example.org "), ServerUrl(), QStringLiteral("jmap-client"), ASecret,
                                 ARefreshToken);
    }

    // The normalised form of the email that Register stores.
    const QString kBob = QStringLiteral("bob@example.org");
    OAuthFixture FAuth;
};

// Origins drop the path and lowercase the host. A port is dropped only when it is its own scheme's
// default, 443 for https or 80 for http, so http on 443 keeps ":443".
TEST_F(JmapOAuthTest, OriginsAndHosts)
{
    struct Case { const char *Url; const char *Origin; };
    const Case cases[] = {
        {"https://Mail.Example.org/jmap/", "https://mail.example.org"},
        {"https://mail.example.org:443/x", "https://mail.example.org"},
        {"http://mail.example.org:80/x", "http://mail.example.org"},
        {"https://mail.example.org:8443/x", "https://mail.example.org:8443"},
        {"http://mail.example.org:443/x", "http://mail.example.org:443"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UrlOrigin(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Origin)) << c.Url;
    EXPECT_EQ(UrlHostLower(QStringLiteral("https://MAIL.example.org/a")), QStringLiteral("mail.example.org"));
    // An address that does not parse gives an empty host rather than an exception; UrlOrigin on
    // such input throws instead, and its message quotes the input.
    EXPECT_EQ(UrlHostLower(QStringLiteral("https://exa mple/%%")), QString());
    EXPECT_TRUE(OAuthErrorOf([] { UrlOrigin(QStringLiteral("pas une adresse")); }).contains(QStringLiteral("pas une adresse")));
}

// Scope keeps only openid and offline_access from the advertised list, matched in any case and
// written in lowercase with openid first. For example {"email","OFFLINE_ACCESS","openid"} gives
// "openid offline_access", and an empty list gives "".
TEST_F(JmapOAuthTest, DiscoveryThroughEitherDocumentAndItsScope)
{
    struct Case { OAuthFixture::EDiscovery Mode; QStringList Scopes; QString Scope; };
    const Case cases[] = {
        {OAuthFixture::EDiscovery::AuthorizationServer, {"email", "OFFLINE_ACCESS", "openid"}, "openid offline_access"},
        {OAuthFixture::EDiscovery::OpenIdOnly, {"offline_access"}, "offline_access"},
        {OAuthFixture::EDiscovery::OpenIdOnly, {"OpenID", "profile"}, "openid"},
        {OAuthFixture::EDiscovery::AuthorizationServer, {}, ""},
    };
    for (const Case &c : cases) {
        // Reset on each pass so the discovery cache filled by the previous case cannot answer
        // without any requests.
        ResetJmapOAuthState();
        FAuth.Web().ClearRequests();
        FAuth.SetDiscovery(c.Mode, c.Scopes);
        const TJmapEndpoints endpoints = DiscoverJmapOAuthEndpoints(ServerUrl());
        EXPECT_EQ(endpoints.AuthorizeUrl, FAuth.Url(QStringLiteral("/authorize")));
        EXPECT_EQ(endpoints.TokenUrl, FAuth.Url(QStringLiteral("/token")));
        EXPECT_EQ(endpoints.Scope, c.Scope);
        const QList<TFixtureRequest> requests = FAuth.Web().Requests();
        // The oauth-authorization-server document is always asked for first. In OpenIdOnly mode it
        // fails, and a second request goes to openid-configuration, hence two requests.
        ASSERT_EQ(requests.size(), c.Mode == OAuthFixture::EDiscovery::OpenIdOnly ? 2 : 1);
        EXPECT_EQ(requests[0].Path, QStringLiteral("/.well-known/oauth-authorization-server"));
        // Cached per server URL, whatever the letter case.
        DiscoverJmapOAuthEndpoints(ServerUrl().toUpper().replace(QStringLiteral("HTTPS"), QStringLiteral("https")));
        // No new request was made, which shows that the upper-cased URL hit the same cache entry.
        EXPECT_EQ(FAuth.Web().Requests().size(), requests.size());
    }
}

TEST_F(JmapOAuthTest, DiscoveryRefusals)
{
    // With neither document served, the error names the server origin, not the session URL.
    FAuth.SetDiscovery(OAuthFixture::EDiscovery::None);
    EXPECT_EQ(OAuthErrorOf([&] { DiscoverJmapOAuthEndpoints(ServerUrl()); }),
              QStringLiteral("Ce serveur n'annonce pas de service OAuth2 (ni /.well-known/oauth-authorization-server ni "
                             "openid-configuration sur %1).")
                  .arg(FAuth.Url()));
    // Endpoints on another host or over plain HTTP are refused, not cached.
    struct Case { QString Authorize; QString Token; };
    const Case cases[] = {
        {FAuth.Url(QStringLiteral("/authorize")), FAuth.Web().LocalhostUrl(QStringLiteral("/token"))},
        {QStringLiteral("http://127.0.0.1:%1/authorize").arg(FAuth.Web().Port()), FAuth.Url(QStringLiteral("/token"))},
    };
    for (const Case &c : cases) {
        // Both addresses are quoted in the refusal so the administrator can see which one failed
        // the HTTPS or same-host rule.
        FAuth.SetDiscovery(OAuthFixture::EDiscovery::AuthorizationServer, {}, c.Authorize, c.Token);
        EXPECT_EQ(OAuthErrorOf([&] { DiscoverJmapOAuthEndpoints(ServerUrl()); }),
                  QStringLiteral("Adresses OAuth2 refusees (HTTPS et meme hôte que le serveur JMAP exigés) :\r\n"
                                 "  autorisation : %1\r\n  jetons : %2")
                      .arg(c.Authorize, c.Token));
    }
    // Discovery succeeds right after the refusals, which shows that a refused result was not
    // cached for this server URL.
    FAuth.SetDiscovery(OAuthFixture::EDiscovery::AuthorizationServer);
    EXPECT_EQ(DiscoverJmapOAuthEndpoints(ServerUrl()).TokenUrl, FAuth.Url(QStringLiteral("/token")));
    // A server that cannot be reached stops at the first document.
    EXPECT_TRUE(OAuthErrorOf([] { DiscoverJmapOAuthEndpoints(QStringLiteral("https://127.0.0.1:1/jmap")); })
                    .startsWith(QStringLiteral("Impossible de joindre le serveur (https://127.0.0.1:1/.well-known/"
                                               "oauth-authorization-server) : ")));
}

// A sign-in builds the URL, follows it to the fixture, and exchanges the code. The access token
// from the exchange is cached, but the refresh token is only returned to the caller.
TEST_F(JmapOAuthTest, SignInExchangeCachesTheAccessToken)
{
    FAuth.SetDiscovery(OAuthFixture::EDiscovery::AuthorizationServer, {QStringLiteral("openid")});
    QString verifier, state;
    // An unregistered email throws before any discovery or URL building.
    EXPECT_EQ(OAuthErrorOf([&] { BuildJmapAuthorizeUrl(kBob, verifier, state); }),
              QStringLiteral("Compte JMAP OAuth2 inconnu."));
    // A client_id that is only whitespace counts as missing.
    RegisterJmapOAuthAccount(kBob, ServerUrl(), QStringLiteral(" "), QString(), QString());
    EXPECT_EQ(OAuthErrorOf([&] { BuildJmapAuthorizeUrl(kBob, verifier, state); }),
              QStringLiteral("Aucun client_id OAuth2 configuré pour ce compte (voir l'administration, Comptes JMAP)."));
    // Re-registers with the real client and an empty refresh token: the account is known but not
    // yet signed in.
    Register(QString());

    // A mixed-case lookup finds the account. The parameter order is fixed: client_id,
    // redirect_uri, response_type and the PKCE challenge first, then login_hint as passed and the
    // discovered scope last.
    const QString url = BuildJmapAuthorizeUrl(QStringLiteral("Bob@Example.org"), verifier, state);
    EXPECT_TRUE(url.startsWith(FAuth.Url(QStringLiteral("/authorize")) +
                               "?client_id=jmap-client&redirect_uri=http%3A%2F%2F127.0.0.1%2Foauth2redirect"
                               "&response_type=code&code_challenge="))
        << url.toStdString();
    EXPECT_TRUE(url.endsWith(QStringLiteral("&login_hint=Bob@Example.org&scope=openid"))) << url.toStdString();
    // The state returned through the out parameter is the one written into the URL.
    EXPECT_EQ(QueryOf(url, QStringLiteral("state")), state);

    const QString redirect = FollowAuthorizeUrl(url);
    const QString refresh = ExchangeJmapAuthCode(kBob, QueryOf(redirect, QStringLiteral("code")), verifier);
    EXPECT_TRUE(refresh.startsWith(QStringLiteral("rt-")));
    // The registered secret is empty, so the token form carries no client_secret.
    EXPECT_FALSE(FAuth.LastTokenForm().contains(QStringLiteral("client_secret")));
    // The exchange's access token serves the account without a refresh, and
    // the registry still holds the old (empty) refresh token.
    // (The fixture names the token after the login hint, passed as written.)
    EXPECT_EQ(FAuth.EmailOfAccessToken(GetJmapAccessToken(QStringLiteral(" BOB@example.org"))),
              QStringLiteral("Bob@Example.org"));
    // Zero refreshes shows that the access token cached by the exchange was served directly.
    EXPECT_EQ(FAuth.RefreshCount(), 0);
    TJmapOAuthAccount account;
    ASSERT_TRUE(FindJmapOAuthAccount(kBob, account));
    // The exchange leaves the registry alone; the new refresh token reaches it only through
    // UpdateJmapRefreshToken.
    EXPECT_TRUE(account.RefreshToken.isEmpty());

    // An unknown or reused code gets HTTP 400 from the token endpoint, reported with the status in
    // the message.
    EXPECT_TRUE(OAuthErrorOf([&] { ExchangeJmapAuthCode(kBob, QStringLiteral("used"), verifier); })
                    .startsWith(QStringLiteral("Echec de l'echange du code d'autorisation (HTTP 400) : ")));
}

TEST_F(JmapOAuthTest, RefreshLifetimeAndErrors)
{
    // Asking for a token for an unknown account throws before any network request.
    EXPECT_EQ(OAuthErrorOf([&] { GetJmapAccessToken(kBob); }), QStringLiteral("Compte JMAP OAuth2 inconnu (non enregistré)."));
    // A whitespace-only refresh token counts as none, which gives the "sign in" message.
    Register(QStringLiteral(" "));
    EXPECT_EQ(OAuthErrorOf([&] { GetJmapAccessToken(kBob); }),
              QStringLiteral("Ce compte JMAP est configuré en OAuth2 mais aucun jeton n'est enregistré - utilisez \"Se "
                             "connecter\" pour ce compte."));

    // From here the client has a secret, and the refresh must send it in the form.
    FAuth.SetClient(QStringLiteral("jmap-client"), QStringLiteral("s3cret"));
    Register(FAuth.IssueRefreshToken(kBob), QStringLiteral("s3cret"));
    // Without expires_in the token lives 300 s. It is still reused at 239 s and replaced at 241 s,
    // so it is renewed once past 239 s of its 300 s life, about a minute early.
    FAuth.SetExpiresIn(-1);  // no lifetime given: 300 seconds
    // The provider is made with an upper-case email and still resolves to the registered account.
    const auto provider = MakeJmapBearerProvider(QStringLiteral("BOB@EXAMPLE.ORG"));
    const QString first = provider();
    EXPECT_EQ(FAuth.LastTokenForm().value(QStringLiteral("client_secret")), QStringLiteral("s3cret"));
    FClock.Advance(239 * 1000LL);
    EXPECT_EQ(provider(), first);
    FClock.Advance(2 * 1000LL);
    EXPECT_NE(provider(), first);
    // Two refreshes: the first call, and the call at 241 s.
    EXPECT_EQ(FAuth.RefreshCount(), 2);

    // invalid_grant: the revoked message; cache and registry stay as they were.
    TJmapOAuthAccount before;
    ASSERT_TRUE(FindJmapOAuthAccount(kBob, before));
    // Revoking the token and moving the clock past the cached token's lifetime forces a refresh
    // that gets invalid_grant.
    FAuth.RevokeRefreshToken(before.RefreshToken);
    FClock.Advance(300 * 1000LL);
    EXPECT_EQ(OAuthErrorOf([&] { GetJmapAccessToken(kBob); }),
              QStringLiteral("Le jeton OAuth2 de ce compte JMAP a été révoqué ou a expiré - utilisez de nouveau \"Se "
                             "connecter\" pour ce compte."));
    TJmapOAuthAccount after;
    ASSERT_TRUE(FindJmapOAuthAccount(kBob, after));
    // A failed refresh leaves the stored refresh token untouched.
    EXPECT_EQ(after.RefreshToken, before.RefreshToken);

    // A new refresh token from a sign-in is used by the next call.
    const QString fresh = FAuth.IssueRefreshToken(kBob);
    // A padded, mixed-case email reaches the same account; the next refresh presents the new
    // token.
    UpdateJmapRefreshToken(QStringLiteral("Bob@example.org "), fresh);
    EXPECT_FALSE(GetJmapAccessToken(kBob).isEmpty());
    EXPECT_EQ(FAuth.PresentedRefreshTokens().last(), fresh);
}

// Eight threads ask for a token at once: one refresh is made, the rotated token is stored, and the
// listener hears of it once.
TEST_F(JmapOAuthTest, RotatedRefreshTokenIsStoredAndReportedOnce)
{
    FAuth.SetRotateRefreshTokens(true);
    // The 300 ms delay keeps the first refresh in flight while the other threads call, so they
    // must wait for it instead of starting their own.
    FAuth.SetRefreshDelay(std::chrono::milliseconds(300));
    const QString original = FAuth.IssueRefreshToken(kBob);
    Register(original);
    QMutex lock;
    QStringList reports;
    // The listener reads the registry before taking its own lock and records
    // "email=reported/stored". This shows whether the store happened before the report.
    SetJmapRefreshTokenListener([&](const QString &AEmail, const QString &AToken) {
        TJmapOAuthAccount account;
        FindJmapOAuthAccount(AEmail, account);
        QMutexLocker locker(&lock);
        reports.append(AEmail + QLatin1Char('=') + AToken + QLatin1Char('/') + account.RefreshToken);
    });

    std::vector<std::thread> threads;
    std::vector<QString> tokens(8);
    // The email spelling alternates between threads, so sharing the refresh relies on the
    // normalised key.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            try {
                tokens[i] = GetJmapAccessToken(i % 2 ? kBob : QStringLiteral("Bob@Example.org"));
            } catch (const Exception &e) {
                // The message is captured so that a failure shows up as a mismatched token; an
                // exception leaving a std::thread would call std::terminate.
                tokens[i] = e.Message();
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Only one request reached the token endpoint for all eight callers.
    EXPECT_EQ(FAuth.RefreshCount(), 1);
    for (const QString &t : tokens)
        EXPECT_EQ(t, tokens[0]);
    TJmapOAuthAccount account;
    ASSERT_TRUE(FindJmapOAuthAccount(kBob, account));
    EXPECT_NE(account.RefreshToken, original);
    // One report only, even though eight calls were made.
    ASSERT_EQ(reports.size(), 1);
    // The listener saw the registry already holding the new token.
    EXPECT_TRUE(reports[0].endsWith(QStringLiteral("=") + account.RefreshToken + QLatin1Char('/') + account.RefreshToken))
        << reports[0].toStdString();

    // The next refresh presents the rotated token, never the used one.
    FClock.Advance(3600 * 1000LL);
    // With no delay, the hour-long advance below simply forces the next refresh past expiry.
    FAuth.SetRefreshDelay(std::chrono::milliseconds(0));
    GetJmapAccessToken(kBob);
    // The second refresh presents the rotated token, and the original one only once.
    EXPECT_EQ(FAuth.PresentedRefreshTokens(), (QStringList{original, account.RefreshToken}));
    // The second rotation is reported as well.
    EXPECT_EQ(reports.size(), 2);
}

} // namespace
