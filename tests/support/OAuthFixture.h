#pragma once
// A loopback OAuth 2 authorisation server for tests, on an HttpsFixture:
//
//   GET  /authorize         records the PKCE challenge against a new code and
//                           sends the browser to redirect_uri with code and
//                           state, by a 302 answer or by a page whose script
//                           follows a link (SetAuthorizeMode)
//   POST /token             authorization_code (the verifier must match the
//                           S256 challenge) and refresh_token grants; unknown,
//                           revoked or already rotated refresh tokens get 400
//                           {"error":"invalid_grant"}
//   GET  /.well-known/...   the discovery documents (SetDiscovery)
//   GET  /tokeninfo         {"email":...} for an access token it issued, else 401
//                           (Dovecot's oauth2 passdb checks tokens here)
//
// Access tokens are "at-1", "at-2", ...; refresh tokens "rt-1", "rt-2", ...

#include "HttpsFixture.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>

class OAuthFixture
{
public:
    enum class EAuthorize { Redirect302, FollowLink, NewWindowLink };
    enum class EDiscovery { AuthorizationServer, OpenIdOnly, None };

    explicit OAuthFixture(FixtureOptions AOptions = FixtureOptions());
    ~OAuthFixture() { FWeb.Stop(); }  // no handler outlives the members it reads

    HttpsFixture &Web() { return FWeb; }
    QString Url(const QString &APath = QString()) const { return FWeb.Url(APath); }

    // The client the token endpoint accepts; an empty secret is not checked.
    void SetClient(const QString &AClientId, const QString &AClientSecret);
    void SetAuthorizeMode(EAuthorize AMode);
    // The state sent back instead of the one received (mismatch tests).
    void SetStateOverride(const QString &AState);
    // The code sent back; empty: a new one, registered against the challenge.
    void SetErrorInsteadOfCode(const QString &AError);
    // Each refresh answers with a new refresh token and retires the old one.
    void SetRotateRefreshTokens(bool ARotate);
    // Lifetime of new access tokens; negative leaves "expires_in" out.
    void SetExpiresIn(int ASeconds);
    // Time the token endpoint takes to answer a refresh.
    void SetRefreshDelay(std::chrono::milliseconds ADelay);
    // Discovery: which documents exist, the scopes listed (empty list: no
    // "scopes_supported"), and endpoint addresses that replace the fixture's own.
    void SetDiscovery(EDiscovery AMode, const QStringList &AScopes = {}, const QString &AAuthorizeUrl = QString(),
                      const QString &ATokenUrl = QString());

    // A refresh token as an earlier sign-in would have left it.
    QString IssueRefreshToken(const QString &AEmail);
    void RevokeRefreshToken(const QString &ARefreshToken);

    int RefreshCount() const;
    int ExchangeCount() const;
    // The refresh tokens presented so far, in order.
    QStringList PresentedRefreshTokens() const;
    QString EmailOfAccessToken(const QString &AAccessToken) const;
    // Form fields of the last token request, decoded.
    QMap<QString, QString> LastTokenForm() const;

private:
    TFixtureResponse Authorize(const TFixtureRequest &ARequest);
    TFixtureResponse Token(const TFixtureRequest &ARequest);
    TFixtureResponse Discovery(bool AOpenId);
    QString NewAccessToken(const QString &AEmail, QString &AJsonTail);

    HttpsFixture FWeb;
    mutable std::mutex FLock;
    QString FClientId = QStringLiteral("client-1");
    QString FClientSecret;
    EAuthorize FMode = EAuthorize::Redirect302;
    QString FStateOverride;
    bool FHasStateOverride = false;
    QString FError;
    bool FRotate = false;
    int FExpiresIn = 3600;
    std::chrono::milliseconds FRefreshDelay{0};
    EDiscovery FDiscovery = EDiscovery::AuthorizationServer;
    QStringList FScopes;
    QString FAuthorizeUrlOverride, FTokenUrlOverride;
    struct TCode { QString Challenge; QString Email; };
    QHash<QString, TCode> FCodes;
    QHash<QString, QString> FRefreshTokens;  // token -> e-mail, valid ones
    QHash<QString, QString> FAccessTokens;   // token -> e-mail
    int FNext = 0;
    int FRefreshCount = 0;
    int FExchangeCount = 0;
    QStringList FPresented;
    QMap<QString, QString> FLastForm;
};
