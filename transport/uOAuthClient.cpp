/*
 * Carries out Google OAuth2 sign-in and token upkeep for mail accounts. It builds the authorize
 * URL with a PKCE challenge and state, exchanges the returned code for tokens, and refreshes
 * access tokens from a stored refresh token. Access tokens are cached per address under
 * gTokenLock, and TOAuthRefreshGate makes concurrent callers for one address share a single
 * refresh. The Google endpoints live in a global guarded by gEndpointLock and can be replaced only
 * with HTTPS URLs. It also sends the refresh token to the organisation server and formats the
 * XOAUTH2 initial response.
 */
#include "uOAuthClient.h"
#include "uTextDecode.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uClock.h"
#include "uHttpClient.h"
#include "uImapVault.h"
#include "uJmapOAuth.h"
#include "uOrgProtocol.h"
#include "uPerfLog.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

// Sent both in the authorize URL and in the code exchange, so the two requests carry the same
// value.
const QString kOAuthRedirectUri = QStringLiteral("http://127.0.0.1/oauth2redirect");

namespace {

// Two scopes separated by a space; OAuthUrlEncode turns the space into '+'.
const QString kGoogleScope =
    QStringLiteral("https://mail.google.com/ https://www.googleapis.com/auth/calendar");

QMutex gEndpointLock;
// Built from the defaults at static initialisation, and read or replaced only under gEndpointLock.
TGoogleOAuthEndpoints gEndpoints = DefaultGoogleOAuthEndpoints();

QMutex gTokenLock;                        // guards gTokenCache
QHash<QString, TCachedToken> gTokenCache; // key: address as the caller passes it
// One gate serves every address, and its flights are keyed by address.
TOAuthRefreshGate gRefreshGate;

// Provider names compare without regard to case.
bool SameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

void RequireProvider(const QString &AProvider, TOAuthProviderInfo &AInfo)
{
    if (!FindOAuthProviderInfo(AProvider, AInfo))
        throw EOAuthError(QStringLiteral("Fournisseur OAuth2 inconnu : %1").arg(AProvider));
}

// A member that a 200 answer must carry.
QString RequiredText(const TJson &AObject, const char *AName)
{
    // A number is accepted as well as a string, and JsonStr turns it into text.
    const auto it = AObject.find(AName);
    if (it == AObject.end() || !(it->is_string() || it->is_number()))
        throw EOAuthError(QStringLiteral("Réponse du serveur d'authentification incomplète (%1 manquant).")
                              .arg(QLatin1String(AName)));
    return JsonStr(*it, QString(), QString());
}

int RequiredInt(const TJson &AObject, const char *AName)
{
    // The text must parse as an int; a missing member and an unparsable one give the same error.
    const QString text = RequiredText(AObject, AName);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw EOAuthError(QStringLiteral("Réponse du serveur d'authentification incomplète (%1 manquant).")
                              .arg(QLatin1String(AName)));
    return value;
}

QString AnswerText(const TJson &AValue)
{
    // The whole answer, serialised for inclusion in an error message.
    return QString::fromUtf8(WriteJson(AValue));
}

} // namespace

// ---- Endpoints ------------------------------------------------------------

TGoogleOAuthEndpoints DefaultGoogleOAuthEndpoints()
{
    // Authorize, token, calendar-list and CalDAV base URLs, in the struct's member order.
    return {QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"),
            QStringLiteral("https://oauth2.googleapis.com/token"),
            QStringLiteral("https://www.googleapis.com/calendar/v3/users/me/calendarList?maxResults=250"),
            QStringLiteral("https://apidata.googleusercontent.com/caldav/v2/")};
}

TGoogleOAuthEndpoints GoogleOAuthEndpoints()
{
    QMutexLocker lock(&gEndpointLock);
    // Returns a copy, so callers can use it after the lock is released.
    return gEndpoints;
}

bool SetGoogleOAuthEndpoints(const TGoogleOAuthEndpoints &AEndpoints)
{
    // All four URLs must pass IsHttpsUrl; on any failure nothing changes and false is returned.
    for (const QString &url : {AEndpoints.AuthorizeUrl, AEndpoints.TokenUrl, AEndpoints.CalendarListUrl,
                               AEndpoints.CalDavBaseUrl}) {
        if (!IsHttpsUrl(url))
            return false;
    }
    QMutexLocker lock(&gEndpointLock);
    gEndpoints = AEndpoints;
    return true;
}

void ResetGoogleOAuthEndpoints()
{
    QMutexLocker lock(&gEndpointLock);
    gEndpoints = DefaultGoogleOAuthEndpoints();
}

// ---- Tokens and encoding ----------------------------------------------------

bool IsCachedTokenValid(const TCachedToken &AToken)
{
    // An invalid expiry is never valid, and a token counts as expired 60 seconds early: with an
    // expiry of 10:00:00 it is valid only before 09:59:00.
    return AToken.Expiry.isValid() && GlobalClock().NowUtc() < AToken.Expiry.addSecs(-60);
}

QDateTime TokenExpiryFromNow(int AExpiresIn)
{
    // Uses GlobalClock, the same clock as the validity check.
    return GlobalClock().NowUtc().addSecs(AExpiresIn);
}

QString OAuthUrlEncode(const QString &AValue)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = AValue.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Letters, digits and !$'()*-.@_ pass through, space becomes '+', and every other UTF-8
        // byte becomes %XX in upper case. Example: "a b/é" gives a+b%2F%C3%A9.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            QByteArrayView("!$'()*-.@_").contains(static_cast<char>(c))) {
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 15]);
        }
    }
    return out;
}

QString OAuthUrlDecode(const QString &AValue)
{
    const QByteArray in = AValue.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    auto hexValue = [](char c) { return HexDigitValue(uchar(c)); };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Bytes are collected first, so a percent-encoded multibyte sequence is read as UTF-8 only
    // once it is complete.
    return QString::fromUtf8(out);
}

// ---- Provider table and PKCE ---------------------------------------------------

bool FindOAuthProviderInfo(const QString &AProvider, TOAuthProviderInfo &AInfo)
{
    // AInfo is reset first, so a false return leaves it empty; "google" is the only provider
    // known.
    AInfo = TOAuthProviderInfo();
    if (!SameText(AProvider, QStringLiteral("google")))
        return false;
    const TGoogleOAuthEndpoints endpoints = GoogleOAuthEndpoints();
    AInfo.AuthorizeUrl = endpoints.AuthorizeUrl;
    AInfo.TokenUrl = endpoints.TokenUrl;
    AInfo.Scope = kGoogleScope;
    return true;
}

QString Base64UrlEncode(const QByteArray &ABytes)
{
    // URL alphabet without '=' padding; 32 bytes give 43 characters.
    return QString::fromLatin1(ABytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void GeneratePkcePair(QString &AVerifier, QString &AChallenge)
{
    QString verifier;
    // Three UUIDs of 32 hex digits each make a 96-character verifier, within the 43 to 128
    // characters PKCE allows. The challenge is the base64url of its SHA-256, matching the S256
    // method named in the authorize URL.
    for (int i = 0; i < 3; ++i)
        verifier += QUuid::createUuid().toString(QUuid::Id128);
    AVerifier = verifier.toUpper();
    AChallenge = Base64UrlEncode(QCryptographicHash::hash(AVerifier.toUtf8(), QCryptographicHash::Sha256));
}

QString NewOAuthState()
{
    // An upper-case UUID with braces; OAuthUrlEncode escapes the braces inside the URL.
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString BuildGoogleAuthorizeUrl(const QString &AProvider, const QString &AClientId,
                                const QString &ACodeChallenge, const QString &AState,
                                const QString &ALoginHint)
{
    TOAuthProviderInfo info;
    // Throws EOAuthError for any provider other than google.
    RequireProvider(AProvider, info);
    QString url = info.AuthorizeUrl + QStringLiteral("?client_id=") + OAuthUrlEncode(AClientId) +
                  QStringLiteral("&redirect_uri=") + OAuthUrlEncode(kOAuthRedirectUri) +
                  QStringLiteral("&response_type=code") + QStringLiteral("&scope=") + OAuthUrlEncode(info.Scope) +
                  QStringLiteral("&access_type=offline") + QStringLiteral("&prompt=consent") +
                  QStringLiteral("&code_challenge=") + OAuthUrlEncode(ACodeChallenge) +
                  QStringLiteral("&code_challenge_method=S256") + QStringLiteral("&state=") + OAuthUrlEncode(AState);
    // login_hint is added only when the hint is not blank.
    if (!ALoginHint.trimmed().isEmpty())
        url += QStringLiteral("&login_hint=") + OAuthUrlEncode(ALoginHint);
    return url;
}

// ---- Token endpoint --------------------------------------------------------------

TJson PostOAuthForm(const QString &ASource, const QString &ATokenUrl, const QString &AFormBody, bool AAcceptJson,
                    const QString &AUnreachable, const QString &AUnreadable, int &AStatus)
{
    THttpClient http;
    // 10 s to connect and 30 s for the answer.
    http.SetConnectTimeoutMs(10000);
    http.SetResponseTimeoutMs(30000);
    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = ATokenUrl;
    request.Body = AFormBody.toUtf8();
    request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    if (AAcceptJson)
        request.Headers.Add(QStringLiteral("Accept"), QStringLiteral("application/json"));
    THttpResponse response;
    try {
        // Transport failures become EOAuthError with AUnreachable as their prefix.
        response = TimedHttp(ASource, QStringLiteral("POST jeton"), ATokenUrl, [&] { return http.Execute(request); });
    } catch (const Exception &e) {
        throw EOAuthError(AUnreachable + e.Message());
    }
    // The body is parsed before AStatus is set. An answer that is not a JSON object throws
    // AUnreadable whatever its status, and AStatus then keeps the caller's value.
    TJson json = ReadOAuthFormAnswer(response.Body, AUnreadable);
    AStatus = response.StatusCode;
    return json;
}

TJson ReadOAuthFormAnswer(const QByteArray &ABody, const QString &AUnreadable)
{
    TJson json = ParseJson(ABody);
    // A parse failure and any JSON that is not an object both throw.
    if (json.is_discarded() || !json.is_object())
        throw EOAuthError(AUnreadable);
    return json;
}

TOAuthTokenAnswer ReadGoogleTokenAnswer(const TJson &AAnswer)
{
    TOAuthTokenAnswer out;
    out.AccessToken = RequiredText(AAnswer, "access_token");
    out.ExpiresIn = RequiredInt(AAnswer, "expires_in");
    // refresh_token is optional and is empty when absent.
    out.RefreshToken = JsonPairStr(AAnswer, QStringLiteral("refresh_token"), QString());
    return out;
}

TJson PostTokenRequest(const QString &ATokenUrl, const QString &AFormBody, int &AStatus)
{
    // These token requests send no Accept header.
    return PostOAuthForm(
        QStringLiteral("OAuth"), ATokenUrl, AFormBody, false,
        QStringLiteral("Impossible de joindre le serveur d'authentification (pas de connexion internet ?) : "),
        QStringLiteral("Reponse du serveur d'authentification illisible (JSON invalide)."), AStatus);
}

void ExchangeGoogleAuthCode(const QString &AProvider, const QString &AClientId, const QString &AClientSecret,
                            const QString &ACode, const QString &AVerifier, QString &AAccessToken,
                            QString &ARefreshToken, int &AExpiresIn)
{
    TOAuthProviderInfo info;
    RequireProvider(AProvider, info);
    const QString body = QStringLiteral("grant_type=authorization_code&code=") + OAuthUrlEncode(ACode) +
                         QStringLiteral("&client_id=") + OAuthUrlEncode(AClientId) +
                         QStringLiteral("&client_secret=") + OAuthUrlEncode(AClientSecret) +
                         QStringLiteral("&redirect_uri=") + OAuthUrlEncode(kOAuthRedirectUri) +
                         QStringLiteral("&code_verifier=") + OAuthUrlEncode(AVerifier);
    int status = 0;
    const TJson json = PostTokenRequest(info.TokenUrl, body, status);
    // Any status other than 200 throws with the status and the serialised answer; the outputs are
    // set only on success.
    if (status != 200)
        throw EOAuthError(QStringLiteral("Echec de l'echange du code d'autorisation (HTTP %1) : %2")
                              .arg(status)
                              .arg(AnswerText(json)));
    const TOAuthTokenAnswer tokens = ReadGoogleTokenAnswer(json);
    AAccessToken = tokens.AccessToken;
    ARefreshToken = tokens.RefreshToken;
    AExpiresIn = tokens.ExpiresIn;
}

bool RefreshGoogleAccessToken(const QString &AProvider, const QString &AClientId, const QString &AClientSecret,
                              const QString &ARefreshToken, QString &AAccessToken, int &AExpiresIn)
{
    TOAuthProviderInfo info;
    RequireProvider(AProvider, info);
    const QString body = QStringLiteral("grant_type=refresh_token&refresh_token=") + OAuthUrlEncode(ARefreshToken) +
                         QStringLiteral("&client_id=") + OAuthUrlEncode(AClientId) +
                         QStringLiteral("&client_secret=") + OAuthUrlEncode(AClientSecret);
    int status = 0;
    const TJson json = PostTokenRequest(info.TokenUrl, body, status);
    // A non-200 answer returns false, but a 200 answer that lacks access_token or expires_in still
    // throws. The caller's refresh token is not replaced, even when the answer carries a new one.
    if (status != 200)
        return false;
    const TOAuthTokenAnswer tokens = ReadGoogleTokenAnswer(json);
    AExpiresIn = tokens.ExpiresIn;
    AAccessToken = tokens.AccessToken;
    return true;
}

// ---- Access tokens -----------------------------------------------------------------

namespace {

bool CachedGoogleToken(const QString &AEmail, QString &AToken)
{
    // The lock is held only for the lookup, never during a network request.
    QMutexLocker lock(&gTokenLock);
    const auto it = gTokenCache.constFind(AEmail);
    if (it == gTokenCache.constEnd() || !IsCachedTokenValid(*it))
        return false;
    AToken = it->AccessToken;
    return true;
}

} // namespace

QString GetOAuthAccessToken(const QString &AEmail, const QString &AProvider, const QString &ARefreshToken)
{
    // jmap tokens come from GetJmapAccessToken; the cache and gate below serve every other
    // provider.
    if (SameText(AProvider, QStringLiteral("jmap")))
        return GetJmapAccessToken(AEmail);
    QString token;
    if (CachedGoogleToken(AEmail, token))
        return token;
    // A cache miss joins or starts the flight for this address, so concurrent callers share one
    // refresh.
    return gRefreshGate.Run(AEmail, [&]() -> QString {
        QString again;
        // Checked again inside the gate: a caller that becomes leader just after an earlier flight
        // stored its token returns that token without a request.
        if (CachedGoogleToken(AEmail, again))
            return again;
        if (ARefreshToken.trimmed().isEmpty())
            throw EOAuthError(QStringLiteral(
                "Ce compte est configure en OAuth2 mais aucun jeton n'est enregistre - utilisez \"Se connecter "
                "avec Google\" pour ce compte."));
        TOAuthClientConfig client;
        if (!FindOAuthClientConfig(AProvider, client))
            throw EOAuthError(
                QStringLiteral("Aucun client OAuth2 \"%1\" configure cote serveur (voir admin/oauth_clients.php).")
                    .arg(AProvider));
        QString access;
        int expiresIn = 0;
        if (!RefreshGoogleAccessToken(AProvider, client.ClientId, client.ClientSecret, ARefreshToken, access,
                                      expiresIn))
            throw EOAuthError(QStringLiteral(
                "Le jeton OAuth2 de ce compte a ete revoque ou a expire - utilisez de nouveau \"Se connecter avec "
                "Google\" pour ce compte."));
        // Only a successful refresh is cached. Failures are rethrown to every waiting caller, and
        // the next call tries again.
        QMutexLocker lock(&gTokenLock);
        gTokenCache.insert(AEmail, TCachedToken{access, TokenExpiryFromNow(expiresIn)});
        return access;
    });
}

void ForgetOAuthAccessToken(const QString &AEmail)
{
    QMutexLocker lock(&gTokenLock);
    // The next GetOAuthAccessToken for this address then has to refresh.
    gTokenCache.remove(AEmail);
}

QString TOAuthRefreshGate::Run(const QString &AKey, const std::function<QString()> &AWork)
{
    std::shared_ptr<TFlight> flight;
    bool leader = false;
    {
        // The first caller for a key registers a flight and becomes leader; later callers find
        // that flight and wait on it.
        std::lock_guard<std::mutex> lock(FLock);
        flight = FFlights.value(AKey);
        if (!flight) {
            flight = std::make_shared<TFlight>();
            FFlights.insert(AKey, flight);
            leader = true;
        }
    }
    if (!leader) {
        std::unique_lock<std::mutex> lock(flight->Lock);
        // Followers wait until the leader marks the flight finished, then share its result or
        // rethrow its exception.
        flight->Done.wait(lock, [&] { return flight->Finished; });
        if (flight->Error)
            std::rethrow_exception(flight->Error);
        return flight->Result;
    }
    QString result;
    std::exception_ptr error;
    try {
        // The work runs outside both locks, so flights for different keys proceed in parallel.
        result = AWork();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The flight leaves the map before it is marked finished, so a caller arriving after this
        // starts a new flight.
        FFlights.remove(AKey);
    }
    {
        std::lock_guard<std::mutex> lock(flight->Lock);
        flight->Result = result;
        flight->Error = error;
        flight->Finished = true;
    }
    // Notification comes after the flight's lock is released; followers check Finished under that
    // lock, so none misses the change.
    flight->Done.notify_all();
    if (error)
        std::rethrow_exception(error);
    return result;
}

// ---- Organisation server -------------------------------------------------------------

bool PushOAuthRefreshToken(const QString &AEmail, const QString &AProvider, const QString &ARefreshToken,
                           QString &AMessage)
{
    AMessage.clear();
    try {
        // Without a stored device token nothing is sent.
        const QString deviceToken = ReadSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QString());
        if (deviceToken.isEmpty()) {
            AMessage = QStringLiteral("Application non identifiée (aucun jeton d'appareil enregistré).");
            return false;
        }
        const QString server = GAuthServerUrl();
        // The refresh token is a long-lived secret: never over plain HTTP.
        if (server.isEmpty() || !IsHttpsUrl(server)) {
            AMessage = QStringLiteral("URL du serveur d'identification non configurée.");
            return false;
        }
        TJson save = TJson::object();
        save["emailAddress"] = AEmail.toStdString();
        save["provider"] = AProvider.toStdString();
        save["refreshToken"] = ARefreshToken.toStdString();
        TOrgExchangeOptions options;
        // OrgPushesStopped lets the request be cut short.
        options.ShouldAbort = &OrgPushesStopped;
        const THttpResponse response = PostOrgRequest(
            server, QStringLiteral("jeton OAuth"), OrgDeviceRequest(deviceToken, "saveOAuthToken", save), options);
        return ReadOAuthTokenSaveAnswer(response.StatusCode, response.Body, AMessage);
    } catch (const Exception &e) {
        AMessage = QStringLiteral("Erreur réseau : ") + e.Message();
        return false;
    } catch (const std::exception &e) {
        AMessage = QStringLiteral("Erreur réseau : ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool ReadOAuthTokenSaveAnswer(int AStatus, const QByteArray &ABody, QString &AMessage)
{
    AMessage.clear();
    // Any status outside 200–299 returns false, with the status in the message.
    if (AStatus < 200 || AStatus > 299) {
        AMessage = QStringLiteral("Erreur serveur (HTTP %1).").arg(AStatus);
        return false;
    }
    const TJson answer = ParseJson(ABody);
    if (answer.is_discarded() || !answer.is_object()) {
        AMessage = QStringLiteral("Réponse du serveur illisible.");
        return false;
    }
    // A missing or non-string status throws instead of returning false.
    const auto status = answer.find("status");
    if (status == answer.end() || !status->is_string())
        throw EOAuthError(QStringLiteral("réponse sans \"status\""));
    // "ok" is compared without case; any other status returns false with the server's message,
    // which must also be a string or this throws.
    if (SameText(JsonStr(*status, QString(), QString()), QStringLiteral("ok")))
        return true;
    const auto message = answer.find("message");
    if (message == answer.end() || !message->is_string())
        throw EOAuthError(QStringLiteral("réponse sans \"message\""));
    AMessage = JsonStr(*message, QString(), QString());
    return false;
}

// ---- XOAUTH2 ----------------------------------------------------------------------------

QString BuildXOAuth2InitialResponse(const QString &AEmail, const QString &AAccessToken)
{
    // XOAUTH2 layout: user= and the address, ^A, auth=Bearer and the token, then ^A^A; the UTF-8
    // of this text is base64-encoded.
    const QString text = QStringLiteral("user=") + AEmail + QChar(0x01) + QStringLiteral("auth=Bearer ") +
                         AAccessToken + QChar(0x01) + QChar(0x01);
    // Qt's encoder never breaks lines; the removal keeps the one-line promise
    // whatever encoder is used.
    QByteArray b64 = text.toUtf8().toBase64();
    b64.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QString::fromLatin1(b64);
}
