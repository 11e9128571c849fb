/*
 * Keeps the process-wide OAuth2 state for JMAP accounts: registered accounts, cached access tokens
 * and discovered endpoints, all in maps guarded by one mutex. Discovery reads the well-known
 * document at the server's origin, requires both endpoints to be HTTPS on the server's own host,
 * and caches the result. BuildJmapAuthorizeUrl builds a PKCE authorisation URL, and
 * ExchangeJmapAuthCode trades the code it yields for tokens. GetJmapAccessToken serves a valid
 * cached token or refreshes through gRefreshGate. After a refresh it stores any rotated refresh
 * token and reports it to the listener. An account must be registered before these calls can
 * succeed.
 */
#include "uJmapOAuth.h"

#include "uHttpClient.h"
#include "uPerfLog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

namespace {

// The lock is held only around map access, never across an HTTP request; the listener is copied
// under it and called outside it.
QMutex gLock; // guards the three dictionaries and the listener
QHash<QString, TJmapOAuthAccount> gAccounts;   // key: normalised address
QHash<QString, TCachedToken> gTokenCache;      // key: normalised address
QHash<QString, TJmapEndpoints> gEndpointCache; // key: server URL in lower case
TJmapRefreshTokenListener gListener;
TOAuthRefreshGate gRefreshGate;

// True only for a cached token that IsCachedTokenValid accepts; otherwise AToken is left as it
// was.
bool CachedJmapToken(const QString &AKey, QString &AToken)
{
    QMutexLocker lock(&gLock);
    const auto it = gTokenCache.constFind(AKey);
    if (it == gTokenCache.constEnd() || !IsCachedTokenValid(*it))
        return false;
    AToken = it->AccessToken;
    return true;
}

QString ClientSecretParam(const QString &ASecret)
{
    // An empty secret adds no parameter at all, rather than an empty client_secret.
    return ASecret.isEmpty() ? QString() : QStringLiteral("&client_secret=") + OAuthUrlEncode(ASecret);
}

TJson PostJmapTokenRequest(const QString &ATokenUrl, const QString &AFormBody, int &AStatus)
{
    return PostOAuthForm(QStringLiteral("OAuth JMAP"), ATokenUrl, AFormBody, true,
                         QStringLiteral("Impossible de joindre le serveur d'authentification : "),
                         QStringLiteral("Réponse du serveur d'authentification illisible (JSON invalide)."), AStatus);
}

bool StartsWithHttps(const QString &AUrl)
{
    return AUrl.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

// A member that a 200 answer must carry, as text.
QString RequiredString(const TJson &AObject, const char *AName, const QString &AWhat)
{
    // A member that is absent, not a string, or an empty string throws EOAuthError naming the
    // member.
    const auto it = AObject.find(AName);
    if (it == AObject.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        throw EOAuthError(QStringLiteral("%1 : \"%2\" manquant.").arg(AWhat, QLatin1String(AName)));
    return JsonText(it->get<std::string>());
}

int ExpiresIn(const TJson &AObject)
{
    // An answer without expires_in counts as 300.
    return JsonInt(AObject, QStringLiteral("expires_in"), 300);
}

} // namespace

QString NormalizeJmapKey(const QString &AEmail)
{
    return AEmail.trimmed().toLower();
}

void RegisterJmapOAuthAccount(const QString &AEmail, const QString &AServerUrl, const QString &AClientId,
                              const QString &AClientSecret, const QString &ARefreshToken)
{
    const QString key = NormalizeJmapKey(AEmail);
    QMutexLocker lock(&gLock);
    gAccounts.insert(key, TJmapOAuthAccount{AServerUrl, AClientId, AClientSecret, ARefreshToken});
    // Registering again replaces the account and drops its cached token, so the next access token
    // comes from a refresh with the new details.
    gTokenCache.remove(key);
}

void UpdateJmapRefreshToken(const QString &AEmail, const QString &ARefreshToken)
{
    const QString key = NormalizeJmapKey(AEmail);
    QMutexLocker lock(&gLock);
    // An unknown address gets no new account, but any cached token under that key is still
    // dropped.
    const auto it = gAccounts.find(key);
    if (it != gAccounts.end())
        it->RefreshToken = ARefreshToken;
    gTokenCache.remove(key);
}

bool FindJmapOAuthAccount(const QString &AEmail, TJmapOAuthAccount &AAccount)
{
    QMutexLocker lock(&gLock);
    const auto it = gAccounts.constFind(NormalizeJmapKey(AEmail));
    if (it == gAccounts.constEnd()) {
        // On a miss AAccount is reset, so no data from an earlier account is left in it.
        AAccount = TJmapOAuthAccount();
        return false;
    }
    AAccount = *it;
    return true;
}

void SetJmapRefreshTokenListener(TJmapRefreshTokenListener AListener)
{
    QMutexLocker lock(&gLock);
    gListener = std::move(AListener);
}

QString UrlOrigin(const QString &AServerUrl)
{
    const QUrl url(AServerUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw EOAuthError(QStringLiteral("Adresse de serveur JMAP invalide : %1").arg(AServerUrl));
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    const int port = url.port();
    const bool defaultPort = port <= 0 ||
                             (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && port == 443) ||
                             (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0 && port == 80);
    if (!defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QString UrlHostLower(const QString &AUrl)
{
    const QUrl url(AUrl, QUrl::StrictMode);
    // An invalid URL gives an empty host, so the host comparison during discovery fails for it.
    if (!url.isValid())
        return QString();
    return url.host().toLower();
}

bool HttpGetJson(const QString &AUrl, int &AStatus, TJson &AObject)
{
    THttpClient http;
    http.SetConnectTimeoutMs(10000);
    http.SetResponseTimeoutMs(20000);
    THttpResponse response;
    try {
        response = TimedHttp(QStringLiteral("OAuth JMAP"), QStringLiteral("GET"), AUrl,
                             [&] { return http.Get(AUrl); });
    } catch (const Exception &e) {
        throw EOAuthError(QStringLiteral("Impossible de joindre le serveur (%1) : %2").arg(AUrl, e.Message()));
    }
    // A non-200 status or a body that is not a JSON object returns false, with the status still in
    // AStatus. Only a failure to reach the server throws.
    AStatus = response.StatusCode;
    if (response.StatusCode != 200)
        return false;
    TJson json = ParseJson(response.Body);
    if (json.is_discarded() || !json.is_object())
        return false;
    AObject = std::move(json);
    return true;
}

TJmapEndpoints DiscoverJmapOAuthEndpoints(const QString &AServerUrl)
{
    const QString cacheKey = AServerUrl.toLower();
    {
        QMutexLocker lock(&gLock);
        const auto it = gEndpointCache.constFind(cacheKey);
        if (it != gEndpointCache.constEnd())
            return *it;
    }
    // The lock is released during the HTTP requests, so two callers may both discover the
    // endpoints; the later insert simply overwrites the earlier one.
    const QString origin = UrlOrigin(AServerUrl);
    int status = 0;
    TJson doc;
    // The OpenID document is tried only when the first document is missing or unreadable.
    if (!HttpGetJson(origin + QStringLiteral("/.well-known/oauth-authorization-server"), status, doc) &&
        !HttpGetJson(origin + QStringLiteral("/.well-known/openid-configuration"), status, doc))
        throw EOAuthError(QStringLiteral("Ce serveur n'annonce pas de service OAuth2 (ni "
                                         "/.well-known/oauth-authorization-server ni openid-configuration sur %1).")
                              .arg(origin));
    const TJmapEndpoints endpoints = ReadJmapOAuthDiscovery(doc, AServerUrl);
    QMutexLocker lock(&gLock);
    gEndpointCache.insert(cacheKey, endpoints);
    return endpoints;
}

TJmapEndpoints ReadJmapOAuthDiscovery(const TJson &ADoc, const QString &AServerUrl)
{
    const TJson &doc = ADoc;
    const QString what = QStringLiteral("Document de découverte OAuth2 incomplet");
    TJmapEndpoints endpoints;
    endpoints.AuthorizeUrl = RequiredString(doc, "authorization_endpoint", what);
    endpoints.TokenUrl = RequiredString(doc, "token_endpoint", what);
    const QString host = UrlHostLower(AServerUrl);
    // Both endpoints must use https and share the JMAP server's host, compared in lower case;
    // otherwise nothing is cached and EOAuthError is thrown.
    if (!StartsWithHttps(endpoints.AuthorizeUrl) || !StartsWithHttps(endpoints.TokenUrl) ||
        UrlHostLower(endpoints.AuthorizeUrl) != host || UrlHostLower(endpoints.TokenUrl) != host)
        throw EOAuthError(QStringLiteral("Adresses OAuth2 refusees (HTTPS et meme hôte que le serveur JMAP exigés) :"
                                         "\r\n  autorisation : %1\r\n  jetons : %2")
                              .arg(endpoints.AuthorizeUrl, endpoints.TokenUrl));
    bool openId = false;
    bool offline = false;
    const auto scopes = doc.find("scopes_supported");
    if (scopes != doc.end() && scopes->is_array()) {
        for (const TJson &s : *scopes) {
            const QString text = JsonStr(s, QString(), QString());
            openId = openId || text.compare(QStringLiteral("openid"), Qt::CaseInsensitive) == 0;
            offline = offline || text.compare(QStringLiteral("offline_access"), Qt::CaseInsensitive) == 0;
        }
    }
    // Example: both scopes give "openid offline_access". Only offline_access gives "
    // offline_access", which trimmed() turns into "offline_access". Neither gives an empty scope,
    // and the authorisation URL then carries no scope parameter.
    endpoints.Scope = ((openId ? QStringLiteral("openid") : QString()) +
                       (offline ? QStringLiteral(" offline_access") : QString()))
                          .trimmed();
    return endpoints;
}

TOAuthTokenAnswer ReadJmapTokenAnswer(const TJson &AAnswer, bool AAccessRequired)
{
    TOAuthTokenAnswer out;
    // A refresh must return an access token, while a code exchange may leave it empty.
    out.AccessToken =
        AAccessRequired
            ? RequiredString(AAnswer, "access_token", QStringLiteral("Réponse du serveur d'authentification incomplète"))
            : JsonPairStr(AAnswer, QStringLiteral("access_token"), QString());
    out.RefreshToken = JsonPairStr(AAnswer, QStringLiteral("refresh_token"), QString());
    out.ExpiresIn = ExpiresIn(AAnswer);
    return out;
}

// The PKCE verifier and the state come back through AVerifier and AState for the caller to keep;
// ExchangeJmapAuthCode takes that verifier later.
QString BuildJmapAuthorizeUrl(const QString &AEmail, QString &AVerifier, QString &AState)
{
    TJmapOAuthAccount account;
    if (!FindJmapOAuthAccount(AEmail, account))
        throw EOAuthError(QStringLiteral("Compte JMAP OAuth2 inconnu."));
    if (account.ClientId.trimmed().isEmpty())
        throw EOAuthError(QStringLiteral(
            "Aucun client_id OAuth2 configuré pour ce compte (voir l'administration, Comptes JMAP)."));
    const TJmapEndpoints endpoints = DiscoverJmapOAuthEndpoints(account.ServerUrl);
    QString challenge;
    GeneratePkcePair(AVerifier, challenge);
    AState = NewOAuthState();
    QString url = endpoints.AuthorizeUrl + QStringLiteral("?client_id=") + OAuthUrlEncode(account.ClientId) +
                  QStringLiteral("&redirect_uri=") + OAuthUrlEncode(kOAuthRedirectUri) +
                  QStringLiteral("&response_type=code") + QStringLiteral("&code_challenge=") +
                  OAuthUrlEncode(challenge) + QStringLiteral("&code_challenge_method=S256") +
                  QStringLiteral("&state=") + OAuthUrlEncode(AState) + QStringLiteral("&login_hint=") +
                  OAuthUrlEncode(AEmail);
    if (!endpoints.Scope.isEmpty())
        url += QStringLiteral("&scope=") + OAuthUrlEncode(endpoints.Scope);
    return url;
}

QString ExchangeJmapAuthCode(const QString &AEmail, const QString &ACode, const QString &AVerifier)
{
    TJmapOAuthAccount account;
    if (!FindJmapOAuthAccount(AEmail, account))
        throw EOAuthError(QStringLiteral("Compte JMAP OAuth2 inconnu."));
    const TJmapEndpoints endpoints = DiscoverJmapOAuthEndpoints(account.ServerUrl);
    const QString body = QStringLiteral("grant_type=authorization_code&code=") + OAuthUrlEncode(ACode) +
                         QStringLiteral("&client_id=") + OAuthUrlEncode(account.ClientId) +
                         ClientSecretParam(account.ClientSecret) + QStringLiteral("&redirect_uri=") +
                         OAuthUrlEncode(kOAuthRedirectUri) + QStringLiteral("&code_verifier=") +
                         OAuthUrlEncode(AVerifier);
    int status = 0;
    const TJson json = PostJmapTokenRequest(endpoints.TokenUrl, body, status);
    if (status != 200)
        throw EOAuthError(QStringLiteral("Echec de l'echange du code d'autorisation (HTTP %1) : %2")
                              .arg(status)
                              .arg(QString::fromUtf8(WriteJson(json))));
    // Only a non-empty access token is cached. The refresh token is returned and not written into
    // the account here.
    const TOAuthTokenAnswer tokens = ReadJmapTokenAnswer(json, false);
    if (!tokens.AccessToken.isEmpty()) {
        const TCachedToken token{tokens.AccessToken, TokenExpiryFromNow(tokens.ExpiresIn)};
        QMutexLocker lock(&gLock);
        gTokenCache.insert(NormalizeJmapKey(AEmail), token);
    }
    return tokens.RefreshToken;
}

QString GetJmapAccessToken(const QString &AEmail)
{
    const QString key = NormalizeJmapKey(AEmail);
    QString token;
    // The gate is entered only when the cache has no valid token.
    if (CachedJmapToken(key, token))
        return token;
    return gRefreshGate.Run(key, [&]() -> QString {
        QString again;
        // A second lookup inside the gate reuses a token that another caller refreshed while this
        // one waited.
        if (CachedJmapToken(key, again))
            return again;
        TJmapOAuthAccount account;
        if (!FindJmapOAuthAccount(AEmail, account))
            throw EOAuthError(QStringLiteral("Compte JMAP OAuth2 inconnu (non enregistré)."));
        if (account.RefreshToken.trimmed().isEmpty())
            throw EOAuthError(QStringLiteral("Ce compte JMAP est configuré en OAuth2 mais aucun jeton n'est "
                                             "enregistré - utilisez \"Se connecter\" pour ce compte."));
        const TJmapEndpoints endpoints = DiscoverJmapOAuthEndpoints(account.ServerUrl);
        const QString body = QStringLiteral("grant_type=refresh_token&refresh_token=") +
                             OAuthUrlEncode(account.RefreshToken) + QStringLiteral("&client_id=") +
                             OAuthUrlEncode(account.ClientId) + ClientSecretParam(account.ClientSecret);
        int status = 0;
        const TJson json = PostJmapTokenRequest(endpoints.TokenUrl, body, status);
        if (status != 200)
            throw EOAuthError(QStringLiteral("Le jeton OAuth2 de ce compte JMAP a été révoqué ou a expiré - "
                                             "utilisez de nouveau \"Se connecter\" pour ce compte."));
        const TOAuthTokenAnswer tokens = ReadJmapTokenAnswer(json, true);
        const QString access = tokens.AccessToken;
        const TCachedToken fresh{access, TokenExpiryFromNow(tokens.ExpiresIn)};
        const QString rotated = tokens.RefreshToken;
        // An empty or unchanged refresh token leaves the account's token and the listener
        // untouched.
        if (!rotated.isEmpty() && rotated != account.RefreshToken) {
            UpdateJmapRefreshToken(AEmail, rotated);
            TJmapRefreshTokenListener listener;
            {
                QMutexLocker lock(&gLock);
                listener = gListener;
            }
            if (listener)
                listener(AEmail, rotated);
        }
        QMutexLocker lock(&gLock);
        gTokenCache.insert(key, fresh);
        return access;
    });
}

std::function<QString()> MakeJmapBearerProvider(const QString &AEmail)
{
    // The address is captured by value, and each call asks GetJmapAccessToken again, so it gets a
    // cached or refreshed token.
    return [AEmail] { return GetJmapAccessToken(AEmail); };
}

void ResetJmapOAuthState()
{
    // Clears accounts, tokens, endpoints and the listener; gRefreshGate is not touched here.
    QMutexLocker lock(&gLock);
    gAccounts.clear();
    gTokenCache.clear();
    gEndpointCache.clear();
    gListener = nullptr;
}
