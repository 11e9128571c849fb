#pragma once
// OAuth 2 for JMAP accounts that sign in to their own server's OAuth service:
// a process-wide registry of those accounts, a cache of their access tokens,
// a cache of the endpoints each server announces (discovered through
// "/.well-known/oauth-authorization-server", then
// "/.well-known/openid-configuration"), the authorization-code sign-in with
// PKCE, the refresh of access tokens and the report of a refresh token that
// the server rotated.
//
// Accounts are keyed by their address trimmed and in lower case. One refresh
// runs at a time per account: concurrent callers wait for it and share its
// result, so a rotated refresh token is reported once and the used one is
// never sent again. Any thread may call everything here.

#include "uOAuthClient.h"

#include <QString>
#include <functional>

struct TJmapOAuthAccount
{
    QString ServerUrl;
    QString ClientId;
    QString ClientSecret;
    QString RefreshToken;
};

struct TJmapEndpoints
{
    QString AuthorizeUrl;
    QString TokenUrl;
    QString Scope;
};

// Called on the thread that refreshed, with the address as that caller passed
// it and the new refresh token, after the registry holds the new token.
using TJmapRefreshTokenListener = std::function<void(const QString &AEmail, const QString &ARefreshToken)>;

QString NormalizeJmapKey(const QString &AEmail);

// Adds or replaces the account and drops its cached access token.
void RegisterJmapOAuthAccount(const QString &AEmail, const QString &AServerUrl, const QString &AClientId,
                              const QString &AClientSecret, const QString &ARefreshToken);
// Replaces the refresh token of a registered account; always drops its cached access token.
void UpdateJmapRefreshToken(const QString &AEmail, const QString &ARefreshToken);
bool FindJmapOAuthAccount(const QString &AEmail, TJmapOAuthAccount &AAccount);
// An empty listener switches the reports off.
void SetJmapRefreshTokenListener(TJmapRefreshTokenListener AListener);

// scheme://host[:port], without the default port of the scheme.
QString UrlOrigin(const QString &AServerUrl);
// The host in lower case; empty when the URL cannot be parsed.
QString UrlHostLower(const QString &AUrl);

// One GET. True with the object when the status is 200 and the body is a JSON
// object. Raises EOAuthError when the server cannot be reached.
bool HttpGetJson(const QString &AUrl, int &AStatus, TJson &AObject);

// The server's endpoints (cached per server URL, ignoring letter case). Both
// must be https on the server's own host.
TJmapEndpoints DiscoverJmapOAuthEndpoints(const QString &AServerUrl);

// A discovery document read into the server's endpoints: "authorization_endpoint"
// and "token_endpoint" are required non-empty texts, both https on the host
// of AServerUrl (EOAuthError otherwise); the scope asks "openid" and
// "offline_access" where "scopes_supported" lists them.
TJmapEndpoints ReadJmapOAuthDiscovery(const TJson &ADoc, const QString &AServerUrl);
// A 200 answer of the token endpoint: the access token (a required non-empty
// text when AAccessRequired, else '' when missing), the refresh token ('' when
// none) and "expires_in" (300 when missing or not a whole number).
TOAuthTokenAnswer ReadJmapTokenAnswer(const TJson &AAnswer, bool AAccessRequired);

// Authorisation URL with a new PKCE pair; returns the verifier and the state.
QString BuildJmapAuthorizeUrl(const QString &AEmail, QString &AVerifier, QString &AState);
// authorization_code grant; caches the access token; returns the refresh
// token ('' when the server gave none).
QString ExchangeJmapAuthCode(const QString &AEmail, const QString &ACode, const QString &AVerifier);
QString GetJmapAccessToken(const QString &AEmail);
// A function that returns GetJmapAccessToken(AEmail) each time it is called.
std::function<QString()> MakeJmapBearerProvider(const QString &AEmail);

// Empties the registry and the caches and removes the listener (tests).
void ResetJmapOAuthState();
