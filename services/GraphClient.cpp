/*
 * Sends requests to Microsoft Graph using app-only credentials. Each path becomes a URL under the
 * configured root and must stay on the Graph host. It is then gated by a circuit breaker, shared
 * across the process and keyed by the mailbox segment, and sent with a bearer token that is
 * fetched when needed. The endpoints live in a global guarded by a mutex, and each client
 * serializes token fetches and exchanges through its own FLock. A 429 is retried after
 * Retry-After. Gateway statuses count as breaker failures and become network errors, other non-2xx
 * statuses become EGraphError, and bodies are parsed into JSON or null.
 */
#include "GraphClient.h"

#include "ServiceCommon.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"

#include <QUrl>

namespace {

using GraphClient::ENetworkError;

const QString kRootRefused = QStringLiteral("Adresse de service refusee (https obligatoire)");
const QString kSource = QStringLiteral("Graph");

// Guards gEndpoints; readers take a copy under the lock, so a later SetGraphEndpoints never
// changes a root that a request has already read.
std::mutex gEndpointsLock;
TGraphEndpoints gEndpoints = DefaultGraphEndpoints();

// True for an empty body or one made only of bytes at or below the space character, so a body of
// just "\r\n" counts as having no content.
bool IsBlank(const QByteArray &body)
{
    for (char c : body) {
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    }
    return true;
}

} // namespace

// ---- errors ----

EGraphError::EGraphError(int statusCode, QString graphErrorCode, const QString &message)
    : Exception(QStringLiteral("[HTTP %1] %2 : %3").arg(statusCode).arg(graphErrorCode, message)),
      FStatusCode(statusCode), FGraphErrorCode(std::move(graphErrorCode)), FDetail(message)
{
}

// ---- endpoints and breaker ----

TGraphEndpoints DefaultGraphEndpoints()
{
    return {QStringLiteral("https://graph.microsoft.com"), QStringLiteral("https://login.microsoftonline.com")};
}

TGraphEndpoints GraphEndpoints()
{
    std::lock_guard<std::mutex> guard(gEndpointsLock);
    return gEndpoints;
}

// Both roots are normalized before the lock is taken, and the pair is swapped in one assignment,
// so a reader never sees a new Graph root with an old login root.
void SetGraphEndpoints(const TGraphEndpoints &endpoints)
{
    const TGraphEndpoints defaults = DefaultGraphEndpoints();
    TGraphEndpoints next{NormalizedServiceRoot(endpoints.GraphRoot, defaults.GraphRoot, kRootRefused),
                         NormalizedServiceRoot(endpoints.LoginRoot, defaults.LoginRoot, kRootRefused)};
    std::lock_guard<std::mutex> guard(gEndpointsLock);
    gEndpoints = std::move(next);
}

// Function-local static: one breaker is shared by every client and thread, and its state outlives
// any client.
TCircuitBreaker &GraphBreaker()
{
    static TCircuitBreaker breaker;
    return breaker;
}

void ResetGraphBreakers()
{
    GraphBreaker().Reset();
}

// ---- static helpers ----

QString TGraphClient::EncodeQueryValue(const QString &value)
{
    return OAuthUrlEncode(value);
}

QString TGraphClient::EncodePathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "@"));
}

QString TGraphClient::BreakerKeyFromUrl(const QString &url)
{
    static const QString kUsers = QStringLiteral("/users/");
    const qsizetype at = url.indexOf(kUsers, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + kUsers.size();
    qsizetype to = from;
    while (to < url.size() && url[to] != QLatin1Char('/') && url[to] != QLatin1Char('?'))
        ++to;
    const QString segment = url.mid(from, to - from);
    return QUrl::fromPercentEncoding(segment.toUtf8()).toLower();
}

// Only a plain number of seconds is understood. " 7 " gives 7, while "abc", "-3" or an HTTP-date
// give the fallback of 2, and large values are capped at kMaxRetryAfterSeconds.
int TGraphClient::RetryAfterSeconds(const QString &headerValue)
{
    bool ok = false;
    const qlonglong seconds = headerValue.trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        return 2;
    return int(std::min<qlonglong>(seconds, kMaxRetryAfterSeconds));
}

// A body that is not JSON keeps its raw text as the message, with the code "unknown". Once an
// "error" object is found, both fields are replaced, and a field that is absent or not a string
// becomes empty.
void TGraphClient::RaiseForGraphStatus(int statusCode, const QByteArray &body)
{
    if (statusCode >= 200 && statusCode <= 299)
        return;
    QString code = QStringLiteral("unknown");
    QString message = QString::fromUtf8(body);
    // Parsing without exceptions yields a discarded value on bad input; that value is not an
    // object, so the raw-text fallback stays.
    const TJson doc = TJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_object()) {
        auto err = doc.find("error");
        if (err != doc.end() && err->is_object()) {
            auto member = [&](const char *name) {
                auto it = err->find(name);
                return (it != err->end() && it->is_string())
                           ? QString::fromStdString(it->get<std::string>())
                           : QString();
            };
            code = member("code");
            message = member("message");
        }
    }
    throw EGraphError(statusCode, code, message);
}

// ---- client ----

TGraphClient::TGraphClient(const QString &tenantId, const QString &clientId, const QString &clientSecret)
    : FTenantId(tenantId), FClientId(clientId), FClientSecret(clientSecret), FHttp(std::make_unique<THttpClient>())
{
    // Client-wide defaults; DoRequestRaw and FetchToken set per-request timeouts from the breaker.
    FHttp->SetConnectTimeoutMs(kConnectTimeoutMs);
    FHttp->SetResponseTimeoutMs(kResponseTimeoutMs);
}

TGraphClient::~TGraphClient() = default;

// Same credentials, but its own HTTP client, lock and token, so the twin never reuses this
// client's token.
std::unique_ptr<TGraphClient> TGraphClient::CreateTwin() const
{
    return std::make_unique<TGraphClient>(FTenantId, FClientId, FClientSecret);
}

// Passed to RemainingMs next to each request key, so failures of the tenant's token endpoint also
// hold back Graph requests.
QString TGraphClient::TokenBreakerKey() const
{
    return QStringLiteral("#token:") + FTenantId;
}

// Absolute URLs such as paging links pass through unchanged, so CheckAbsoluteUrl can vet them;
// relative paths get the root plus "/v1.0".
QString TGraphClient::BuildGraphUrl(const QString &path) const
{
    if (path.startsWith(QLatin1String("http")))
        return path;
    return GraphEndpoints().GraphRoot + QStringLiteral("/v1.0") + path;
}

bool IsGraphServiceUrl(const QString &url)
{
    const QUrl target(url);
    const QUrl root(GraphEndpoints().GraphRoot);
    return target.isValid() && target.scheme() == QLatin1String("https") && target.userInfo().isEmpty() &&
           target.host().compare(root.host(), Qt::CaseInsensitive) == 0 && target.port(443) == root.port(443);
}

// Status 0 marks a refusal made before any HTTP exchange.
void TGraphClient::CheckAbsoluteUrl(const QString &url) const
{
    if (!IsGraphServiceUrl(url)) {
        throw EGraphError(0, QStringLiteral("url_refused"),
                          QStringLiteral("Adresse refusee (hors de Microsoft Graph) : %1").arg(NormalizeUrlForLog(url)));
    }
}

void TGraphClient::CheckBreaker(const QString &key) const
{
    const int64_t remaining = GraphBreaker().RemainingMs(key, TokenBreakerKey());
    if (remaining > 0) {
        throw ENetworkError(QStringLiteral("Microsoft Graph temporairement indisponible (nouvelle tentative "
                                           "automatique dans %1 s).")
                                .arg(TCircuitBreaker::SecondsRoundedUp(remaining)));
    }
}

// Expiry 0 means no token yet. A token counts as stale 60 s before it expires, so a token with
// expires_in 3600 is replaced after 3540 s and does not lapse during a request.
bool TGraphClient::TokenFresh() const
{
    const int64_t expiry = FTokenExpiryTick.load();
    return expiry != 0 && GlobalClock().TickMs() < expiry - 60000;
}

// Fast path without the lock, then a recheck under FLock, so threads that were waiting there reuse
// the token fetched by the first one instead of fetching again.
void TGraphClient::EnsureToken()
{
    if (TokenFresh())
        return;
    std::lock_guard<std::mutex> guard(FLock);
    if (TokenFresh())
        return;
    FetchToken();
}

void TGraphClient::FetchToken()
{
    const TGraphEndpoints endpoints = GraphEndpoints();
    const QString url = endpoints.LoginRoot + QLatin1Char('/') + EncodePathSegment(FTenantId) +
                        QStringLiteral("/oauth2/v2.0/token");
    const QString scope = endpoints.GraphRoot + QStringLiteral("/.default");
    const QString tokenKey = TokenBreakerKey();

    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = url;
    request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.Body = (QStringLiteral("grant_type=client_credentials&client_id=") + EncodeQueryValue(FClientId) +
                    QStringLiteral("&client_secret=") + EncodeQueryValue(FClientSecret) +
                    QStringLiteral("&scope=") + EncodeQueryValue(scope))
                       .toUtf8();
    // The token exchange starts from a 15 s base that the breaker adjusts for the tenant key.
    const TExchangeTimeouts timeouts = GraphBreaker().TimeoutsFor(tokenKey, 15000);
    request.ConnectTimeoutMs = timeouts.ConnectMs;
    request.ResponseTimeoutMs = timeouts.ResponseMs;

    THttpResponse response;
    try {
        response = TimedHttp(kSource, QStringLiteral("POST jeton"), url,
                             [&] { return FHttp->Execute(request); }, -1);
    } catch (const std::exception &e) {
        GraphBreaker().NoteFailure(tokenKey);
        throw ENetworkError(QStringLiteral("Impossible de joindre le serveur d'authentification Microsoft "
                                           "(pas de connexion internet ?) : %1")
                                .arg(ServiceFailureText(e)));
    }
    if (IsGatewayStatus(response.StatusCode)) {
        GraphBreaker().NoteFailure(tokenKey);
        throw ENetworkError(
            QStringLiteral("Serveur d'authentification Microsoft temporairement indisponible (HTTP %1).")
                .arg(response.StatusCode));
    }
    // Any response that is not a gateway status, even 400 or 401, means the server answered, so it
    // counts as a breaker success before the status is judged.
    GraphBreaker().NoteSuccess(tokenKey);
    if (response.StatusCode != 200)
        throw EGraphError(response.StatusCode, QStringLiteral("token_error"), QString::fromUtf8(response.Body));

    const TJson doc = TJson::parse(response.Body.constData(),
                                             response.Body.constData() + response.Body.size(), nullptr, false);
    if (!doc.is_object() || !doc.contains("access_token") || !doc["access_token"].is_string() ||
        !doc.contains("expires_in") || !doc["expires_in"].is_number_integer()) {
        // The body is not quoted: it may hold part of a token.
        throw EGraphError(200, QStringLiteral("token_error"),
                          QStringLiteral("Reponse du serveur d'authentification illisible"));
    }
    // The expiry is computed on the same clock that TokenFresh reads.
    const int64_t expiresIn = doc["expires_in"].get<int64_t>();
    FAccessToken = QString::fromStdString(doc["access_token"].get<std::string>());
    FTokenExpiryTick.store(GlobalClock().TickMs() + expiresIn * 1000);
}

TGraphJsonPtr TGraphClient::DoRequestRaw(const QString &verb, const QString &path, const QByteArray *body,
                                         const QString &contentType, const THttpHeaders &headers)
{
    // The key comes from the path as given, so both relative paths and absolute paging links
    // containing "/users/" are keyed by mailbox.
    const QString key = BreakerKeyFromUrl(path);
    const int64_t start = PerfStart();
    const QString url = BuildGraphUrl(path);
    CheckAbsoluteUrl(url);

    // Checked before EnsureToken so an open breaker also avoids the token endpoint. It is checked
    // again under FLock, because another thread may have recorded failures while this one waited.
    CheckBreaker(key);
    EnsureToken();

    const QString upperVerb = verb.toUpper();
    const bool isGet = upperVerb == QLatin1String("GET");
    // Only POST and PATCH carry the body; for GET and DELETE any supplied text is left off the
    // request.
    const bool sendsBody = upperVerb == QLatin1String("POST") || upperVerb == QLatin1String("PATCH");
    const bool supported = isGet || sendsBody || upperVerb == QLatin1String("DELETE");

    THttpResponse response;
    {
        std::lock_guard<std::mutex> guard(FLock);
        CheckBreaker(key);

        THttpRequest request;
        request.Method = upperVerb;
        request.Url = url;
        request.Headers.Add(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FAccessToken);
        if (!contentType.isEmpty())
            request.Headers.Add(QStringLiteral("Content-Type"), contentType);
        for (const THttpHeader &h : headers.Items())
            request.Headers.Add(h.Name, h.Value);
        if (sendsBody && body)
            request.Body = *body;

        // Only 429 is retried. The sleep happens while FLock is held, so other requests on this
        // client wait too. A 429 on the last attempt leaves the loop and is raised as EGraphError
        // further down.
        for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
            // Reads start from a 15 s base and writes from 60 s, each adjusted by the breaker for
            // this mailbox key.
            const TExchangeTimeouts timeouts = GraphBreaker().TimeoutsFor(key, isGet ? 15000 : 60000);
            request.ConnectTimeoutMs = timeouts.ConnectMs;
            request.ResponseTimeoutMs = timeouts.ResponseMs;
            try {
                response = TimedHttp(
                    kSource, upperVerb, url,
                    [&] {
                        if (!supported)
                            throw Exception(QStringLiteral("Verbe HTTP non supporte : %1").arg(verb));
                        return FHttp->Execute(request);
                    },
                    attempt == 1 ? PerfElapsedMs(start) : -1);
            } catch (const std::exception &e) {
                GraphBreaker().NoteFailure(key);
                throw ENetworkError(
                    QStringLiteral("Impossible de joindre Microsoft Graph (pas de connexion internet ?) : %1")
                        .arg(ServiceFailureText(e)));
            }
            if (response.StatusCode != 429 || attempt == kMaxAttempts)
                break;
            const int seconds = RetryAfterSeconds(response.Headers.Value(QStringLiteral("Retry-After")));
            const int64_t pauseStart = PerfStart();
            GlobalClock().SleepMs(int64_t(seconds) * 1000);
            PerfLogWrite(kSource, QStringLiteral("PAUSE (limitation 429)"), NormalizeUrlForLog(url), pauseStart,
                         QStringLiteral("attente imposee"), -1);
        }
    }

    // Gateway statuses are judged only after the retry loop, so a single failure is noted per
    // call, not per attempt.
    if (IsGatewayStatus(response.StatusCode)) {
        GraphBreaker().NoteFailure(key);
        throw ENetworkError(
            QStringLiteral("Microsoft Graph temporairement indisponible (HTTP %1).").arg(response.StatusCode));
    }
    GraphBreaker().NoteSuccess(key);
    RaiseForGraphStatus(response.StatusCode, response.Body);
    // A blank body, for example after a DELETE, or unparsable JSON returns null, so callers must
    // handle a missing result.
    if (IsBlank(response.Body))
        return nullptr;
    TJson doc = TJson::parse(response.Body.constData(), response.Body.constData() + response.Body.size(),
                                       nullptr, false);
    if (doc.is_discarded())
        return nullptr;
    return std::make_unique<TJson>(std::move(doc));
}

TGraphJsonPtr TGraphClient::DoJsonRequest(const QString &verb, const QString &path, const TJson *body,
                                          const THttpHeaders &headers)
{
    // Without a body the text is empty but still sent with the JSON content type; DoRequestRaw
    // drops it for GET and DELETE.
    const QByteArray text = body ? WriteJson(*body) : QByteArray();
    return DoRequestRaw(verb, path, &text, QStringLiteral("application/json"), headers);
}

// Adds a ConsistencyLevel: eventual header to the GET.
TGraphJsonPtr TGraphClient::GetRaw(const QString &url)
{
    return DoJsonRequest(QStringLiteral("GET"), url, nullptr,
                         THttpHeaders{{QStringLiteral("ConsistencyLevel"), QStringLiteral("eventual")}});
}

// Skips the breaker and the status checks; the caller receives the raw response and judges its
// status itself.
THttpResponse TGraphClient::DownloadRaw(const QString &path, const QString &operation,
                                        std::function<bool(QByteArrayView)> onData)
{
    const QString url = BuildGraphUrl(path);
    CheckAbsoluteUrl(url);
    EnsureToken();
    std::lock_guard<std::mutex> guard(FLock);
    THttpRequest request;
    request.Url = url;
    request.Headers.Add(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FAccessToken);
    request.OnData = std::move(onData);
    return TimedHttp(kSource, operation, url, [&] { return FHttp->Execute(request); }, -1);
}

// Runs a request built by the caller under FLock, with no URL check, token or breaker; only the
// timing is logged.
THttpResponse TGraphClient::ExecuteTimed(const THttpRequest &request, const QString &operation,
                                         const QString &logTarget)
{
    std::lock_guard<std::mutex> guard(FLock);
    return TimedHttp(kSource, operation, logTarget, [&] { return FHttp->Execute(request); }, -1);
}
