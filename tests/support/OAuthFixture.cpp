/*
 * Plays an OAuth 2 authorisation server with PKCE on top of an HttpsFixture. /authorize issues
 * one-time codes tied to the request's code_challenge and login_hint, and /token trades a code or
 * a refresh token for an access token. /tokeninfo maps an access token back to its e-mail, and two
 * discovery documents describe the endpoints. Handlers run on server threads and setters on the
 * test thread, so all state is kept under FLock, and one counter, FNext, numbers codes, access and
 * refresh tokens, so no two issued values are equal.
 */
#include "OAuthFixture.h"

#include <QCryptographicHash>
#include <QUrl>
#include <thread>

namespace {

// The PKCE S256 transform: SHA-256 of the verifier's UTF-8, base64url without padding, for
// comparison with the stored code_challenge.
QByteArray S256(const QString &AVerifier)
{
    return QCryptographicHash::hash(AVerifier.toUtf8(), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Every refused grant has this shape, 400 with invalid_grant; only error_description tells the
// cases apart.
TFixtureResponse InvalidGrant(const char *AWhy)
{
    return TFixtureResponse::Json(
        400, QByteArray(R"({"error":"invalid_grant","error_description":")") + AWhy + "\"}");
}

QByteArray Quote(const QString &AText)
{
    return '"' + AText.toUtf8() + '"';
}

} // namespace

OAuthFixture::OAuthFixture(FixtureOptions AOptions) : FWeb(AOptions)
{
    // Registered with On, so each route answers every matching request; the handlers reach this
    // object's state through the captured pointer.
    FWeb.On(QStringLiteral("GET"), QStringLiteral("/authorize"), [this](const TFixtureRequest &r) { return Authorize(r); });
    FWeb.On(QStringLiteral("POST"), QStringLiteral("/token"), [this](const TFixtureRequest &r) { return Token(r); });
    FWeb.On(QStringLiteral("GET"), QStringLiteral("/.well-known/oauth-authorization-server"),
            [this](const TFixtureRequest &) { return Discovery(false); });
    FWeb.On(QStringLiteral("GET"), QStringLiteral("/.well-known/openid-configuration"),
            [this](const TFixtureRequest &) { return Discovery(true); });
    FWeb.On(QStringLiteral("GET"), QStringLiteral("/tokeninfo"), [this](const TFixtureRequest &r) {
        // An unknown access token gives an empty e-mail and so a 401.
        const QString email = EmailOfAccessToken(r.QueryValue(QStringLiteral("access_token")));
        if (email.isEmpty())
            return TFixtureResponse::Json(401, R"({"error":"invalid_token"})");
        return TFixtureResponse::Json(200, "{\"email\":" + Quote(email) + "}");
    });
}

void OAuthFixture::SetClient(const QString &AClientId, const QString &AClientSecret)
{
    std::lock_guard<std::mutex> lock(FLock);
    FClientId = AClientId;
    FClientSecret = AClientSecret;
}

void OAuthFixture::SetAuthorizeMode(EAuthorize AMode)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMode = AMode;
}

void OAuthFixture::SetStateOverride(const QString &AState)
{
    std::lock_guard<std::mutex> lock(FLock);
    FStateOverride = AState;
    // The flag lets even an empty override replace the client's state, and an empty state leaves
    // the state parameter out of the redirect.
    FHasStateOverride = true;
}

void OAuthFixture::SetErrorInsteadOfCode(const QString &AError)
{
    std::lock_guard<std::mutex> lock(FLock);
    // When this is non-empty, /authorize redirects with error= and issues no code; setting it
    // empty brings codes back.
    FError = AError;
}

void OAuthFixture::SetRotateRefreshTokens(bool ARotate)
{
    std::lock_guard<std::mutex> lock(FLock);
    FRotate = ARotate;
}

void OAuthFixture::SetExpiresIn(int ASeconds)
{
    std::lock_guard<std::mutex> lock(FLock);
    FExpiresIn = ASeconds;
}

void OAuthFixture::SetRefreshDelay(std::chrono::milliseconds ADelay)
{
    std::lock_guard<std::mutex> lock(FLock);
    FRefreshDelay = ADelay;
}

void OAuthFixture::SetDiscovery(EDiscovery AMode, const QStringList &AScopes, const QString &AAuthorizeUrl,
                                const QString &ATokenUrl)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDiscovery = AMode;
    FScopes = AScopes;
    FAuthorizeUrlOverride = AAuthorizeUrl;
    FTokenUrlOverride = ATokenUrl;
}

// Seeds a refresh token for an e-mail without the code flow, from the shared counter: "rt-7" when
// FNext was 6.
QString OAuthFixture::IssueRefreshToken(const QString &AEmail)
{
    std::lock_guard<std::mutex> lock(FLock);
    const QString token = QStringLiteral("rt-%1").arg(++FNext);
    FRefreshTokens.insert(token, AEmail);
    return token;
}

void OAuthFixture::RevokeRefreshToken(const QString &ARefreshToken)
{
    std::lock_guard<std::mutex> lock(FLock);
    FRefreshTokens.remove(ARefreshToken);
}

int OAuthFixture::RefreshCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRefreshCount;
}

int OAuthFixture::ExchangeCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FExchangeCount;
}

QStringList OAuthFixture::PresentedRefreshTokens() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPresented;
}

QString OAuthFixture::EmailOfAccessToken(const QString &AAccessToken) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FAccessTokens.value(AAccessToken);
}

QMap<QString, QString> OAuthFixture::LastTokenForm() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLastForm;
}

TFixtureResponse OAuthFixture::Authorize(const TFixtureRequest &ARequest)
{
    std::lock_guard<std::mutex> lock(FLock);
    const QString redirect = ARequest.QueryValue(QStringLiteral("redirect_uri"));
    // Only checks that redirect_uri is present, client_id matches and the method is S256;
    // otherwise a plain 400 page, no redirect.
    if (redirect.isEmpty() || ARequest.QueryValue(QStringLiteral("client_id")) != FClientId ||
        ARequest.QueryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
        return TFixtureResponse::Text(400, "bad authorisation request");
    const QString state = FHasStateOverride ? FStateOverride : ARequest.QueryValue(QStringLiteral("state"));
    QString target = redirect + QStringLiteral("?");
    if (!FError.isEmpty()) {
        target += QStringLiteral("error=") + QString::fromLatin1(QUrl::toPercentEncoding(FError));
    } else {
        // The code holds '/', a space and a non-ASCII letter, so the exchange finds it only if the
        // client decodes it exactly: with FNext at 4 it is "code/5 é", sent as code%2F5%20%C3%A9.
        const QString code = QStringLiteral("code/%1 é").arg(++FNext);
        FCodes.insert(code, TCode{ARequest.QueryValue(QStringLiteral("code_challenge")),
                                  ARequest.QueryValue(QStringLiteral("login_hint"))});
        target += QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(code));
    }
    if (!state.isEmpty())
        target += QStringLiteral("&state=") + QString::fromLatin1(QUrl::toPercentEncoding(state));
    switch (FMode) {
    case EAuthorize::Redirect302:
        return TFixtureResponse::Text(302, "").WithHeader("Location", target.toUtf8());
    case EAuthorize::FollowLink:
        // The page clicks its own sign-in link after 50 ms; '&' becomes &amp; inside the href so
        // the query reads back intact.
        return TFixtureResponse::Text(
            200,
            "<html><body><p>Autoriser ?</p><a id=\"go\" href=\"" + target.toUtf8().replace('&', "&amp;") +
                "\">Autoriser</a><script>setTimeout(function(){document.getElementById('go').click();},50);"
                "</script></body></html>",
            "text/html; charset=utf-8");
    case EAuthorize::NewWindowLink:
        // Leaves the switch for the page below, which only this mode reaches.
        break;
    }
    // A page whose script opens an outside link in a new window, then signs in.
    return TFixtureResponse::Text(
        200,
        "<html><body><a id=\"help\" target=\"_blank\" href=\"https://help.example/aide\">Aide</a>"
        "<a id=\"go\" href=\"" + target.toUtf8().replace('&', "&amp;") +
            "\">Autoriser</a><script>document.getElementById('help').click();"
            "setTimeout(function(){document.getElementById('go').click();},500);</script></body></html>",
        "text/html; charset=utf-8");
}

QString OAuthFixture::NewAccessToken(const QString &AEmail, QString &AJsonTail)
{
    // Runs under the caller's FLock. A negative FExpiresIn leaves expires_in out; 3600 gives the
    // tail ,"expires_in":3600.
    const QString token = QStringLiteral("at-%1").arg(++FNext);
    FAccessTokens.insert(token, AEmail);
    AJsonTail = FExpiresIn >= 0 ? QStringLiteral(",\"expires_in\":%1").arg(FExpiresIn) : QString();
    return token;
}

TFixtureResponse OAuthFixture::Token(const TFixtureRequest &ARequest)
{
    std::unique_lock<std::mutex> lock(FLock);
    const QMap<QString, QString> form = ARequest.FormFields();
    // Stored before any check, so a test can inspect the form of a refused request too.
    FLastForm = form;
    if (!ARequest.Header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return TFixtureResponse::Json(400, R"({"error":"invalid_request"})");
    if (form.value(QStringLiteral("client_id")) != FClientId ||
        (!FClientSecret.isEmpty() && form.value(QStringLiteral("client_secret")) != FClientSecret))
        return TFixtureResponse::Json(401, R"({"error":"invalid_client"})");
    const QString grant = form.value(QStringLiteral("grant_type"));
    QString tail;
    if (grant == QLatin1String("authorization_code")) {
        ++FExchangeCount;
        const QString code = form.value(QStringLiteral("code"));
        if (!FCodes.contains(code))
            return InvalidGrant("unknown code");
        const TCode entry = FCodes.take(code);  // a code is good once
        // The code is already taken, so a failed check below still uses it up; redirect_uri must
        // only be present.
        if (form.value(QStringLiteral("redirect_uri")).isEmpty())
            return InvalidGrant("redirect_uri missing");
        if (S256(form.value(QStringLiteral("code_verifier"))) != entry.Challenge.toLatin1())
            return InvalidGrant("code_verifier does not match code_challenge");
        const QString access = NewAccessToken(entry.Email, tail);
        const QString refresh = QStringLiteral("rt-%1").arg(++FNext);
        FRefreshTokens.insert(refresh, entry.Email);
        return TFixtureResponse::Json(200, "{\"access_token\":" + Quote(access) + ",\"token_type\":\"Bearer\"" +
                                               tail.toUtf8() + ",\"refresh_token\":" + Quote(refresh) + "}");
    }
    if (grant == QLatin1String("refresh_token")) {
        ++FRefreshCount;
        const QString presented = form.value(QStringLiteral("refresh_token"));
        // Recorded before the lookup, so revoked or unknown tokens also appear.
        FPresented.append(presented);
        const auto delay = FRefreshDelay;
        if (delay.count() > 0) {
            // The lock is released while sleeping: two refreshes of one rotating token both wait,
            // the first to relock replaces it, and the second then gets invalid_grant.
            lock.unlock();
            std::this_thread::sleep_for(delay);
            lock.lock();
        }
        if (!FRefreshTokens.contains(presented))
            return InvalidGrant("refresh token unknown, revoked or already used");
        const QString email = FRefreshTokens.value(presented);
        const QString access = NewAccessToken(email, tail);
        QByteArray json = "{\"access_token\":" + Quote(access) + ",\"token_type\":\"Bearer\"" + tail.toUtf8();
        // Without rotation the answer has no refresh_token and the presented token stays valid.
        if (FRotate) {
            FRefreshTokens.remove(presented);
            const QString next = QStringLiteral("rt-%1").arg(++FNext);
            FRefreshTokens.insert(next, email);
            json += ",\"refresh_token\":" + Quote(next);
        }
        return TFixtureResponse::Json(200, json + "}");
    }
    return TFixtureResponse::Json(400, R"({"error":"unsupported_grant_type"})");
}

TFixtureResponse OAuthFixture::Discovery(bool AOpenId)
{
    std::lock_guard<std::mutex> lock(FLock);
    // None hides both documents, OpenIdOnly serves only openid-configuration, any other mode
    // serves both.
    if (FDiscovery == EDiscovery::None || (FDiscovery == EDiscovery::OpenIdOnly && !AOpenId))
        return TFixtureResponse::Json(404, R"({"error":"not found"})");
    const QString authorize = FAuthorizeUrlOverride.isEmpty() ? FWeb.Url(QStringLiteral("/authorize"))
                                                              : FAuthorizeUrlOverride;
    const QString token = FTokenUrlOverride.isEmpty() ? FWeb.Url(QStringLiteral("/token")) : FTokenUrlOverride;
    QByteArray json = "{\"issuer\":" + Quote(FWeb.Url()) + ",\"authorization_endpoint\":" + Quote(authorize) +
                      ",\"token_endpoint\":" + Quote(token);
    // scopes_supported appears only for a non-empty list.
    if (!FScopes.isEmpty()) {
        QByteArrayList quoted;
        for (const QString &s : FScopes)
            quoted.append(Quote(s));
        json += ",\"scopes_supported\":[" + quoted.join(',') + "]";
    }
    return TFixtureResponse::Json(200, json + "}");
}
