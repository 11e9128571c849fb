#pragma once
// OAuth 2 sign-in for mail accounts: the provider table (Google), the
// authorization-code sign-in with PKCE, the refresh of access tokens, the
// process-wide cache of access tokens keyed by account address, the hand-over
// of a new refresh token to the organisation server, and the XOAUTH2 initial
// response that IMAP and SMTP send.
//
// Access tokens live in memory only. Expiries are UTC instants read from
// GlobalClock(). One refresh runs at a time per account: callers that miss the
// cache while a refresh of the same account is running wait for it and share
// its result (or its error), so a server that rotates refresh tokens never
// sees one twice.
//
// Any thread may call everything here except where a comment says otherwise.

#include "uException.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// Every OAuth configuration, exchange, refresh, discovery or calendar-list failure.
TOLV_DECLARE_EXCEPTION(EOAuthError, Exception);

// The redirect that the consent window catches (plain HTTP, loopback, no port).
extern const QString kOAuthRedirectUri;

struct TOAuthProviderInfo
{
    QString AuthorizeUrl;
    QString TokenUrl;
    QString Scope;
};

// Google's endpoints. They start as Google's published addresses; tests point
// them at a loopback fixture. Every address must be https.
struct TGoogleOAuthEndpoints
{
    QString AuthorizeUrl;     // authorisation page
    QString TokenUrl;         // token endpoint
    QString CalendarListUrl;  // first page of the signed-in user's calendar list
    QString CalDavBaseUrl;    // CalDAV collections: <base><encoded id>/events/
};
TGoogleOAuthEndpoints GoogleOAuthEndpoints();
TGoogleOAuthEndpoints DefaultGoogleOAuthEndpoints();
// Replaces the endpoints; refused (false, nothing changed) unless every one is https.
bool SetGoogleOAuthEndpoints(const TGoogleOAuthEndpoints &AEndpoints);
void ResetGoogleOAuthEndpoints();

// An access token and the UTC instant at which it expires.
struct TCachedToken
{
    QString AccessToken;
    QDateTime Expiry;
};
// Valid while now (UTC, GlobalClock) is earlier than Expiry minus 60 seconds.
bool IsCachedTokenValid(const TCachedToken &AToken);
// now + AExpiresIn seconds.
QDateTime TokenExpiryFromNow(int AExpiresIn);

// Parameter values: ASCII letters, digits and ! $ ' ( ) * - . @ _ are kept, a
// space becomes "+", everything else the %XX escapes of its UTF-8 bytes.
QString OAuthUrlEncode(const QString &AValue);
// "+" becomes a space, %XX escapes are UTF-8 bytes; a broken escape stays as written.
QString OAuthUrlDecode(const QString &AValue);

// True and the provider's row for "google" (any case); false and an empty record otherwise.
bool FindOAuthProviderInfo(const QString &AProvider, TOAuthProviderInfo &AInfo);

// Base64 with "-" and "_" and no padding.
QString Base64UrlEncode(const QByteArray &ABytes);
// A new PKCE pair: a 96-digit upper-case hexadecimal verifier and its S256 challenge.
void GeneratePkcePair(QString &AVerifier, QString &AChallenge);
// A new GUID in braced upper-case form (the "state" of an authorisation request).
QString NewOAuthState();

QString BuildGoogleAuthorizeUrl(const QString &AProvider, const QString &AClientId,
                                const QString &ACodeChallenge, const QString &AState,
                                const QString &ALoginHint);

// One form POST to a token endpoint. Raises EOAuthError when the server cannot
// be reached or the answer is not a JSON object (whatever the status).
TJson PostTokenRequest(const QString &ATokenUrl, const QString &AFormBody, int &AStatus);
// The same POST for every sign-in: logged under ASource, "Accept:
// application/json" when AAcceptJson; AUnreachable (followed by the
// transport's message) and AUnreadable are the texts of the two failures.
TJson PostOAuthForm(const QString &ASource, const QString &ATokenUrl, const QString &AFormBody, bool AAcceptJson,
                    const QString &AUnreachable, const QString &AUnreadable, int &AStatus);

// The body of a token endpoint's answer as its JSON object; raises
// EOAuthError(AUnreadable) when it is not one.
TJson ReadOAuthFormAnswer(const QByteArray &ABody, const QString &AUnreadable);

// What a token endpoint hands out.
struct TOAuthTokenAnswer
{
    QString AccessToken;
    QString RefreshToken; // '' when the answer carries none
    int ExpiresIn = 0;    // seconds
};
// A 200 answer of Google's token endpoint: "access_token" (a text or a
// number) and "expires_in" (a whole number, or a text of one) are required,
// else EOAuthError "Réponse du serveur d'authentification incomplète (<name>
// manquant).".
TOAuthTokenAnswer ReadGoogleTokenAnswer(const TJson &AAnswer);

void ExchangeGoogleAuthCode(const QString &AProvider, const QString &AClientId, const QString &AClientSecret,
                            const QString &ACode, const QString &AVerifier, QString &AAccessToken,
                            QString &ARefreshToken, int &AExpiresIn);
// False when the endpoint answers with any status but 200.
bool RefreshGoogleAccessToken(const QString &AProvider, const QString &AClientId, const QString &AClientSecret,
                              const QString &ARefreshToken, QString &AAccessToken, int &AExpiresIn);

// The current access token of an OAuth account: the provider "jmap" (any case)
// is served by GetJmapAccessToken; others from the cache or by a refresh with
// the registered OAuth client. The cache key is the address as passed.
QString GetOAuthAccessToken(const QString &AEmail, const QString &AProvider, const QString &ARefreshToken);
void ForgetOAuthAccessToken(const QString &AEmail);

// Sends a new refresh token to the organisation server (https only). Never
// raises: false with a French message on any failure.
bool PushOAuthRefreshToken(const QString &AEmail, const QString &AProvider, const QString &ARefreshToken,
                           QString &AMessage);

// The organisation server's answer to a new refresh token: true for a 2xx
// status with {"status": "ok"} (any case); false with the French message for
// another status, a body that is not a JSON object, or another status text
// (its "message"). A "status" or "message" that is missing or not a text
// raises EOAuthError.
bool ReadOAuthTokenSaveAnswer(int AStatus, const QByteArray &ABody, QString &AMessage);

// The SASL XOAUTH2 initial response for an account address and an access
// token: one line of Base64, whatever the length, sent after
// "AUTHENTICATE XOAUTH2 " (IMAP) or "AUTH XOAUTH2 " (SMTP).
QString BuildXOAuth2InitialResponse(const QString &AEmail, const QString &AAccessToken);

// One refresh at a time per key. The first caller runs the work; callers that
// arrive for the same key while it runs wait and get its result or its
// exception. The work should look at the cache again first, for a caller that
// missed it just before an earlier refresh finished.
class TOAuthRefreshGate
{
public:
    QString Run(const QString &AKey, const std::function<QString()> &AWork);

private:
    struct TFlight
    {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        QString Result;
        std::exception_ptr Error;
    };
    std::mutex FLock;
    QHash<QString, std::shared_ptr<TFlight>> FFlights;
};
