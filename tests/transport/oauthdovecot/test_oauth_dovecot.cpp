// A Google-style sign-in against the loopback authorisation server, then the
// IMAP session signs in to a real Dovecot with XOAUTH2, Dovecot checking the
// token at the same server.

#include "DovecotServer.h"
#include "OAuthFixture.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uClock.h"
#include "uHttpClient.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uOAuthClient.h"
#include "uProfiles.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The sign-in runs with a plain HTTP client: the 302 from /authorize is read instead of followed.
// Dovecot checks the token at the same fixture.
TEST(OAuthDovecot, TokenFromTheSignInOpensTheMailbox)
{
    const QString email = QStringLiteral("alice@example.org");
    TestPki::ScopedTrust trust;
    testenv::ScopedDataHome home;
    // The database is closed and the account tables are reset both before and after the test, so
    // no account state crosses over.
    CloseDatabase();
    ResetAccountTables();
    SetCurrentProfileName(QStringLiteral("Test"));
    OAuthFixture auth;
    auth.SetClient(QStringLiteral("mail-client"), QStringLiteral("mail-secret"));
    // The Google endpoints point at the fixture; the test stops if they cannot be set, before any
    // request is made.
    ASSERT_TRUE(SetGoogleOAuthEndpoints({auth.Url(QStringLiteral("/authorize")), auth.Url(QStringLiteral("/token")),
                                         auth.Url(QStringLiteral("/calendarList")), auth.Url(QStringLiteral("/caldav/"))}));
    SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("mail-client"), QStringLiteral("mail-secret")}});

    DovecotOptions options;
    options.Users.append({email, QStringLiteral("unused-password")});
    // Dovecot appends the token to this URL, which ends with "access_token=", to check it with the
    // fixture.
    options.OAuth2TokenInfoUrl = auth.Url(QStringLiteral("/tokeninfo?access_token="));
    DovecotServer imap(options);

    // Sign-in: authorisation page (its redirect read directly), exchange, refresh.
    QString verifier, challenge;
    GeneratePkcePair(verifier, challenge);
    const QString state = NewOAuthState();
    THttpClient browser;
    const THttpResponse page = browser.Get(
        BuildGoogleAuthorizeUrl(QStringLiteral("google"), QStringLiteral("mail-client"), challenge, state, email));
    // The client does not follow the redirect, so the code is read from the Location header.
    ASSERT_EQ(page.StatusCode, 302);
    const QUrlQuery redirect(QUrl(page.Headers.Value(QStringLiteral("Location"))));
    QString access, refresh;
    int expiresIn = 0;
    ExchangeGoogleAuthCode(QStringLiteral("google"), QStringLiteral("mail-client"), QStringLiteral("mail-secret"),
                           redirect.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), verifier, access,
                           refresh, expiresIn);
    // The token used for IMAP comes from the refresh token, not from the exchange's own access
    // token.
    const QString token = GetOAuthAccessToken(email, QStringLiteral("google"), refresh);

    TImapClient client(imap.Host(), imap.ImapsPort(), true, false, email, QString());
    client.UseXOAuth2(email, token);
    client.Connect();
    EXPECT_TRUE(client.LoggedIn());
    client.SelectFolder(QStringLiteral("INBOX"));
    client.Logout();

    // A token the server never issued is refused.
    TImapClient refused(imap.Host(), imap.ImapsPort(), true, false, email, QString());
    refused.UseXOAuth2(email, QStringLiteral("at-forged"));
    // Dovecot refuses a token the fixture never issued, and Connect throws EImapError.
    EXPECT_THROW(refused.Connect(), EImapError);
    EXPECT_FALSE(refused.LoggedIn());

    // Forgets the cached token and restores the Google endpoints so later tests start clean.
    ForgetOAuthAccessToken(email);
    ResetGoogleOAuthEndpoints();
    CloseDatabase();
    ResetAccountTables();
    SetCurrentProfileName(QString());
}

} // namespace
