#pragma once
// Microsoft Graph v1.0 client of one organisation tenant (app-only token of
// the client-credentials grant). This unit is the frame every Graph operation
// runs through: token, URL building, the JSON and raw request paths with
// their time-outs, throttling retries and error mapping, the process-wide
// circuit breaker and the timing-log entries (source "Graph").
//
// Writing an operation (the operations are further TGraphClient methods in
// their own .cpp files):
//   - paths begin with "/" and are relative to the v1.0 root; put mailbox
//     addresses and ids in with EncodePathSegment(), query values with
//     EncodeQueryValue();
//   - send through DoJsonRequest() (JSON body or none) or DoRequestRaw()
//     (bytes with a content type); both return the parsed answer or nullptr
//     for a blank/unparsable body, and raise EGraphError (the service
//     answered with an error) or GraphClient::ENetworkError (unreachable,
//     502/503/504, or held back by the breaker);
//   - page with GetRaw(nextLink): absolute URLs are followed only when they
//     are https on the Graph host, otherwise EGraphError "url_refused" is
//     raised and nothing is sent;
//   - streamed downloads use DownloadRaw() (no breaker, no retry, transport
//     errors unchanged; the caller checks the status, e.g. with
//     RaiseForGraphStatus()); a request to an URL the service handed out
//     that needs no token (upload chunks) uses ExecuteTimed().
//   - never call EnsureToken() or any request while holding the client's
//     lock: every entry point takes it itself, once per request.
//
// Threads: any thread may call any operation; one client runs one exchange
// at a time (a 429 pause holds its other callers). Parallel work uses twins
// (CreateTwin), each with its own HTTP client, lock and token.

#include "uCircuitBreaker.h"
#include "uException.h"
#include "uHttpClient.h"
#include "uJsonUtils.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using TGraphJsonPtr = std::unique_ptr<TJson>;

// The service answered with an error status (or the client found an answer
// it cannot use). Message: "[HTTP <status>] <code> : <message>".
class EGraphError : public Exception
{
public:
    EGraphError(int statusCode, QString graphErrorCode, const QString &message);
    QString ClassName() const override { return QStringLiteral("EGraphError"); }
    int StatusCode() const { return FStatusCode; }
    const QString &GraphErrorCode() const { return FGraphErrorCode; }
    // The message as the service (or the client) gave it, without the prefix.
    const QString &Detail() const { return FDetail; }

private:
    int FStatusCode;
    QString FGraphErrorCode;
    QString FDetail;
};

namespace GraphClient {
// Unreachable service or token endpoint, gateway answers 502/503/504, or a
// request held back by the circuit breaker.
TOLV_DECLARE_EXCEPTION(ENetworkError, ENetworkErrorBase);
} // namespace GraphClient

// Where the client talks to. The defaults are the public Microsoft cloud;
// tests (or a setting) may replace them, but only with https roots.
struct TGraphEndpoints
{
    QString GraphRoot;  // service root, without "/v1.0"
    QString LoginRoot;  // identity platform root; token at "/<tenant>/oauth2/v2.0/token"
};
TGraphEndpoints DefaultGraphEndpoints();
TGraphEndpoints GraphEndpoints();
// Empty fields take the defaults. Raises Exception for a root that is not an
// absolute https URL (nothing is changed then).
void SetGraphEndpoints(const TGraphEndpoints &endpoints);

// The process-wide breaker of every Graph client, and its reset (the main
// window's "reconnect").
TCircuitBreaker &GraphBreaker();
void ResetGraphBreakers();

class TGraphClient
{
public:
    TGraphClient(const QString &tenantId, const QString &clientId, const QString &clientSecret);
    virtual ~TGraphClient();
    TGraphClient(const TGraphClient &) = delete;
    TGraphClient &operator=(const TGraphClient &) = delete;

    // A new, independent client of the same tenant (own HTTP client, lock
    // and token) for work on another thread.
    std::unique_ptr<TGraphClient> CreateTwin() const;

    // GET of a path, or of an absolute Graph URL (an "@odata.nextLink" or
    // "@odata.deltaLink"), with "ConsistencyLevel: eventual".
    TGraphJsonPtr GetRaw(const QString &url);

    // Set by the main window the first time it tells the user that this
    // tenant's access expired; the client never touches it.
    std::atomic<bool> AuthExpiredNotified{false};

    const QString &TenantId() const { return FTenantId; }
    const QString &ClientId() const { return FClientId; }

    // ---- Request core, for the operations ----

    // Makes the access token valid (fetches one when there is none or when
    // it has less than a minute left).
    void EnsureToken();
    // APath unchanged when it begins with "http", else the v1.0 root + APath.
    QString BuildGraphUrl(const QString &path) const;
    // One request through the whole frame (breaker, token, lock, time-outs,
    // up to two 429 pauses, error mapping). body may be nullptr (GET/DELETE
    // never send one); contentType empty: no Content-Type header.
    TGraphJsonPtr DoRequestRaw(const QString &verb, const QString &path, const QByteArray *body,
                               const QString &contentType, const THttpHeaders &headers = {});
    // Serialises body (nullptr: empty body) as ASCII-only compact JSON and
    // sends it as "application/json" through DoRequestRaw.
    TGraphJsonPtr DoJsonRequest(const QString &verb, const QString &path, const TJson *body,
                                const THttpHeaders &headers = {});
    // Streamed GET with only the bearer token, logged under operation. No
    // breaker, no retry, time-outs as they stand; transport errors pass
    // through unchanged. onData receives the body when given.
    THttpResponse DownloadRaw(const QString &path, const QString &operation,
                              std::function<bool(QByteArrayView)> onData = {});
    // A request that needs no token, under the client's lock, through the
    // timing log with logTarget as target (so a secret URL is not logged).
    THttpResponse ExecuteTimed(const THttpRequest &request, const QString &operation,
                               const QString &logTarget);

    // Raises EGraphError for a status outside 200-299: the service's
    // "error"."code"/"message" when the body holds them, else "unknown" and
    // the body.
    static void RaiseForGraphStatus(int statusCode, const QByteArray &body);

    // The breaker key of a path or URL: the text after the first "/users/"
    // (any case) up to "/", "?" or the end, percent-decoded, in lower case;
    // empty without "/users/".
    static QString BreakerKeyFromUrl(const QString &url);
    // "#token:" + tenant id as configured.
    QString TokenBreakerKey() const;

    // Form encoding of a query value: letters, digits and ! $ ' ( ) * - . @ _
    // stay, a space becomes "+", anything else %XX per UTF-8 byte.
    static QString EncodeQueryValue(const QString &value);
    // One path segment (address or id): letters, digits and - . _ ~ @ stay,
    // anything else (including "/", "?", "#", "%", "+" and spaces) is %XX.
    static QString EncodePathSegment(const QString &value);

    // Seconds of a "Retry-After" header: 2 when absent or not a whole
    // non-negative number, at most kMaxRetryAfterSeconds.
    static int RetryAfterSeconds(const QString &headerValue);
    static constexpr int kMaxRetryAfterSeconds = 60;
    static constexpr int kMaxAttempts = 3;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kResponseTimeoutMs = 60000;

private:
    bool TokenFresh() const;
    void FetchToken();
    void CheckBreaker(const QString &key) const;
    // Refuses an absolute URL that is not https on the Graph host.
    void CheckAbsoluteUrl(const QString &url) const;

    QString FTenantId;
    QString FClientId;
    QString FClientSecret;
    std::unique_ptr<THttpClient> FHttp;
    mutable std::mutex FLock;
    QString FAccessToken;                     // under FLock
    std::atomic<int64_t> FTokenExpiryTick{0}; // clock tick; 0 until the first token
};
