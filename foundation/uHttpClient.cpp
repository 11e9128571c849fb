/*
 * Sends HTTP requests through libcurl with one easy handle and one multi handle per client; FLock
 * lets one request run at a time. Execute checks the request, then loops over hops. PerformHop
 * sets up the reset handle and runs the transfer, while THop's callbacks gather status, headers
 * and body and check the abort test and the inactivity limit. Execute then decides whether to
 * follow a redirect, changing method, body and credential headers on the way. Failures are thrown
 * as EHttpTransportError carrying the curl code.
 */
#include "uHttpClient.h"

#include <curl/curl.h>

#include <QHash>

#include <chrono>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

void EnsureCurlGlobal()
{
    // curl_global_init must run once before any handle is made, even when clients are built on
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A CR, LF or NUL in a method or header would end the line early and let the text after it go out
// as an extra line.
bool HasLineBreakOrNul(const QString &s)
{
    for (QChar c : s)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    return false;
}

// 300 and 304 are not followed; their responses are returned as they are.
bool IsRedirectStatus(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool SameOrigin(const QUrl &a, const QUrl &b)
{
    const int defA = a.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int defB = b.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defA) == b.port(defB);
}

bool IsHttpScheme(const QUrl &u)
{
    const QString s = u.scheme().toLower();
    return s == u"http" || s == u"https";
}

QString StandardReason(int code)
{
    static const QHash<int, QString> reasons = {
        {100, "Continue"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
        {206, "Partial Content"}, {207, "Multi-Status"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {409, "Conflict"}, {410, "Gone"},
        {412, "Precondition Failed"}, {413, "Payload Too Large"}, {415, "Unsupported Media Type"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    // Used when the status line carries no reason phrase, as with "HTTP/2 200"; an unlisted code
    // gives an empty string.
    return reasons.value(code);
}

// How long the transfer loop waits for socket activity before it looks at
// the time-outs and the abort test again.
constexpr int kTransferPollMs = 100;

// curl_easy_perform's loop, with short waits: its own sleeps up to a second
// when nothing moves, which made a 3.5 s response time-out act anywhere up to
// 4.5 s. The handle is removed again at the end, so the next exchange reuses
// it (and the connections the multi handle keeps).
CURLcode RunTransfer(CURLM *multi, CURL *curl)
{
    // Without a multi handle (its creation failed), the blocking transfer is used and the 100 ms
    // waits do not apply.
    if (!multi)
        return curl_easy_perform(curl);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    bool finished = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // Any multi-interface failure is reported with this one code.
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int pending = 0;
        // Drains every queued message; only the one for this handle sets the result.
        while (CURLMsg *msg = curl_multi_info_read(multi, &pending))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
                code = msg->data.result;
                finished = true;
            }
        if (finished || running == 0)
            break;
        // Returns as soon as a socket is active, so each round waits at most kTransferPollMs.
        // curl_multi_perform calls OnProgress, which checks the abort test and the inactivity
        // limit.
        if (curl_multi_poll(multi, nullptr, 0, kTransferPollMs, nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Removing the handle lets the next hop add it again.
    curl_multi_remove_handle(multi, curl);
    return code;
}

QString TargetForError(const QUrl &url)
{
    // Never the path or query: they may carry identifiers or tokens.
    return url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
}

} // namespace

bool EHttpTransportError::IsTimeout() const
{
    // PerformHop throws this code for its own inactivity time-out too, so both kinds of time-out
    // test true here.
    return FCurlCode == CURLE_OPERATION_TIMEDOUT;
}

// ---- THttpHeaders -----------------------------------------------------------

void THttpHeaders::Set(const QString &name, const QString &value)
{
    // Every header of that name, in any case, is dropped; the new one goes at the end.
    Remove(name);
    Add(name, value);
}

void THttpHeaders::Remove(const QString &name)
{
    FItems.removeIf([&](const THttpHeader &h) { return h.Name.compare(name, Qt::CaseInsensitive) == 0; });
}

bool THttpHeaders::Has(const QString &name) const
{
    for (const THttpHeader &h : FItems)
        if (h.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first match. A missing header and an empty value both give an empty string.
QString THttpHeaders::Value(const QString &name) const
{
    for (const THttpHeader &h : FItems)
        if (h.Name.compare(name, Qt::CaseInsensitive) == 0)
            return h.Value;
    return {};
}

QStringList THttpHeaders::Values(const QString &name) const
{
    QStringList out;
    for (const THttpHeader &h : FItems)
        if (h.Name.compare(name, Qt::CaseInsensitive) == 0)
            out.append(h.Value);
    return out;
}

bool HttpRedirectSameHostHttps(const QUrl &from, const QUrl &to)
{
    // A policy callers can pass as AllowRedirect: only https to the same host, in any case. Port
    // and path are not compared.
    return to.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && to.host().compare(from.host(), Qt::CaseInsensitive) == 0;
}

// ---- THttpClient ------------------------------------------------------------

// State of one hop, shared with libcurl's callbacks.
struct THttpClient::THop
{
    // Points at Execute's request; it is valid only during PerformHop.
    const THttpRequest *Request = nullptr;
    bool MayFollow = false;
    THttpResponse Response;
    bool Streaming = false;       // decided at the first body byte
    bool BodyStarted = false;
    // Exceptions cannot pass through libcurl's C frames, so callbacks store them here, and
    // PerformHop rethrows them after the transfer.
    std::exception_ptr CallbackError;
    bool StoppedByCallback = false;
    bool TimedOut = false;
    int InactivityMs = 0;
    int ConnectMs = 0;
    Clock::time_point Start;
    Clock::time_point LastActivity;
    // The byte counts OnProgress last saw; any change counts as activity.
    curl_off_t LastDown = 0, LastUp = 0;
    CURL *Curl = nullptr;

    static size_t OnHeader(char *data, size_t size, size_t count, void *user)
    {
        auto *hop = static_cast<THop *>(user);
        const size_t n = size * count;
        hop->LastActivity = Clock::now();
        QByteArray line(data, qsizetype(n));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // For "HTTP/1.1 404 Not Found" the status is 404 and the reason "Not Found"; "HTTP/2 200"
        // has no second space, so the reason stays empty.
        if (line.startsWith("HTTP/")) {
            // A new status line (after 1xx answers too): start the header list again.
            hop->Response.Headers.Clear();
            const QList<QByteArray> parts = line.split(' ');
            hop->Response.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
            const int second = line.indexOf(' ', line.indexOf(' ') + 1);
            hop->Response.ReasonPhrase = second > 0 ? QString::fromLatin1(line.mid(second + 1)).trimmed() : QString();
        } else if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            // Items is rebuilt because only whole headers can be added. A continuation line before
            // any header is dropped.
            if (hop->Response.Headers.Count() > 0) {
                // Folded continuation of the previous header.
                auto items = hop->Response.Headers.Items();
                THttpHeader last = items.takeLast();
                hop->Response.Headers.Clear();
                for (const THttpHeader &h : items)
                    hop->Response.Headers.Add(h.Name, h.Value);
                hop->Response.Headers.Add(last.Name, last.Value + u' ' + QString::fromUtf8(line.trimmed()));
            }
        } else {
            const int colon = line.indexOf(':');
            // colon > 0 skips the blank line that ends the headers and any line without a name.
            if (colon > 0)
                hop->Response.Headers.Add(QString::fromLatin1(line.left(colon)).trimmed(),
                                          QString::fromUtf8(line.mid(colon + 1)).trimmed());
        }
        // Returning the full count tells libcurl to continue.
        return n;
    }

    static size_t OnBody(char *data, size_t size, size_t count, void *user)
    {
        auto *hop = static_cast<THop *>(user);
        const size_t n = size * count;
        if (!hop->BodyStarted) {
            hop->BodyStarted = true;
            // The body of a redirect that Execute will follow is buffered rather than streamed, so
            // OnData sees only the body of the last hop.
            const bool willFollow = hop->MayFollow && IsRedirectStatus(hop->Response.StatusCode)
                                 && hop->Response.Headers.Has(QStringLiteral("Location"));
            hop->Streaming = hop->Request->OnData && !willFollow;
        }
        if (hop->Streaming) {
            try {
                if (!hop->Request->OnData(QByteArrayView(data, qsizetype(n)))) {
                    hop->StoppedByCallback = true;
                    // Returning less than n makes libcurl stop the transfer with a write error.
                    return 0;
                }
            } catch (...) {
                hop->CallbackError = std::current_exception();
                return 0;
            }
        } else {
            hop->Response.Body.append(data, qsizetype(n));
        }
        hop->LastActivity = Clock::now();
        return n;
    }

    // Called by libcurl during the transfer even while no data moves; returning non-zero stops the
    // transfer.
    static int OnProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto *hop = static_cast<THop *>(user);
        if (hop->Request->ShouldAbort) {
            try {
                if (hop->Request->ShouldAbort()) {
                    hop->StoppedByCallback = true;
                    return 1;
                }
            } catch (...) {
                hop->CallbackError = std::current_exception();
                return 1;
            }
        }
        const auto now = Clock::now();
        if (dlnow != hop->LastDown || ulnow != hop->LastUp) {
            hop->LastDown = dlnow;
            hop->LastUp = ulnow;
            hop->LastActivity = now;
        }
        // The connection time-out covers the set-up; the inactivity limit starts
        // once the request is on its way (or once set-up can no longer be running).
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(hop->Curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        // A positive pretransfer time means set-up is done. Past ConnectMs plus one second,
        // libcurl's connect time-out would have ended a set-up still running.
        const bool connected = pretransfer > 0
            || now - hop->Start > std::chrono::milliseconds(hop->ConnectMs) + std::chrono::seconds(1);
        if (!connected) {
            // Until then LastActivity is pushed forward, so the inactivity limit counts only from
            // the end of set-up.
            hop->LastActivity = now;
            return 0;
        }
        // InactivityMs of 0 turns the limit off.
        if (hop->InactivityMs > 0 && now - hop->LastActivity > std::chrono::milliseconds(hop->InactivityMs)) {
            hop->TimedOut = true;
            return 1;
        }
        return 0;
    }
};

THttpClient::THttpClient()
{
    EnsureCurlGlobal();
    // Either handle may be null when its creation fails: Execute then throws, and RunTransfer
    // falls back to the blocking transfer.
    FCurl = curl_easy_init();
    FMulti = curl_multi_init();
}

THttpClient::~THttpClient()
{
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL *>(FCurl));
    if (FMulti)
        curl_multi_cleanup(static_cast<CURLM *>(FMulti));
}

QString THttpClient::CaFile() const
{
    // This lock is not FLock, so reading or changing the setting does not wait for a running
    // request.
    std::lock_guard guard(FSettingsLock);
    return FCaFile;
}

void THttpClient::SetCaFile(const QString &path)
{
    std::lock_guard guard(FSettingsLock);
    FCaFile = path;
}

THttpResponse THttpClient::Get(const QString &url, const THttpHeaders &headers)
{
    THttpRequest r;
    r.Url = url;
    r.Headers = headers;
    return Execute(r);
}

THttpResponse THttpClient::Post(const QString &url, const QByteArray &body, const THttpHeaders &headers)
{
    THttpRequest r;
    r.Method = QStringLiteral("POST");
    r.Url = url;
    r.Body = body;
    r.Headers = headers;
    return Execute(r);
}

THttpResponse THttpClient::Execute(const THttpRequest &request)
{
    QUrl url(request.Url);
    // Only absolute http or https URLs with a host get this far.
    if (!url.isValid() || !IsHttpScheme(url) || url.host().isEmpty())
        throw EHttpTransportError(QStringLiteral("Adresse HTTP invalide."));
    // For example, " get" becomes "GET"; a method with a space inside is rejected.
    const QString method = request.Method.trimmed().toUpper();
    if (method.isEmpty() || HasLineBreakOrNul(method) || method.contains(u' '))
        throw EHttpTransportError(QStringLiteral("Méthode HTTP invalide."));
    for (const THttpHeader &h : request.Headers.Items())
        if (h.Name.isEmpty() || HasLineBreakOrNul(h.Name) || HasLineBreakOrNul(h.Value) || h.Name.contains(u':'))
            throw EHttpTransportError(QStringLiteral("En-tête HTTP invalide : %1").arg(h.Name.simplified()));
    for (const THttpFormPart &p : request.FormParts)
        if (HasLineBreakOrNul(p.Name) || HasLineBreakOrNul(p.FileName) || HasLineBreakOrNul(p.ContentType))
            throw EHttpTransportError(QStringLiteral("Partie de formulaire invalide."));

    // Requests on one client run one after another; the easy handle is shared by all of them.
    std::lock_guard guard(FLock);
    if (!FCurl)
        throw EHttpTransportError(QStringLiteral("Client HTTP indisponible."));

    QString hopMethod = method;
    THttpHeaders headers = request.Headers;
    bool sendBody = true;
    // With MaxRedirects at 0, the first response is returned whatever it is, and OnBody may stream
    // a redirect's body.
    const bool mayFollow = request.MaxRedirects > 0;
    // hops counts redirects already followed. With MaxRedirects 2, two redirects are followed, and
    // a third throws.
    for (int hops = 0;; ++hops) {
        THttpResponse response = PerformHop(request, hopMethod, url, headers, sendBody, mayFollow);
        const QString location = response.Headers.Value(QStringLiteral("Location"));
        if (!mayFollow || !IsRedirectStatus(response.StatusCode) || location.isEmpty())
            return response;
        // A relative Location is resolved against the current hop's URL.
        const QUrl target = url.resolved(QUrl(location));
        if (!target.isValid() || !IsHttpScheme(target) || target.host().isEmpty())
            return response;
        // Without a policy, every redirect is followed except one from https to http.
        const bool allowed = request.AllowRedirect
            ? request.AllowRedirect(url, target)
            : !(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0
                && target.scheme().compare(u"http", Qt::CaseInsensitive) == 0);
        if (!allowed)
            return response;
        if (hops >= request.MaxRedirects)
            throw EHttpTransportError(QStringLiteral("Trop de redirections (plus de %1) depuis %2.")
                                          .arg(request.MaxRedirects)
                                          .arg(TargetForError(url)),
                                      CURLE_TOO_MANY_REDIRECTS);
        // 303 always turns into a GET; 301 and 302 do so for a POST (as browsers do).
        if ((response.StatusCode == 303 && hopMethod != u"HEAD")
            || ((response.StatusCode == 301 || response.StatusCode == 302) && hopMethod == u"POST")) {
            hopMethod = QStringLiteral("GET");
            sendBody = false;
            headers.Remove(QStringLiteral("Content-Type"));
            headers.Remove(QStringLiteral("Content-Length"));
        }
        // Credentials dropped on a move to another origin stay dropped for later hops, since
        // headers carries over.
        if (!SameOrigin(url, target)) {
            headers.Remove(QStringLiteral("Authorization"));
            headers.Remove(QStringLiteral("Cookie"));
        }
        url = target;
    }
}

THttpResponse THttpClient::PerformHop(const THttpRequest &request, const QString &method, const QUrl &url,
                                      const THttpHeaders &headers, bool sendBody, bool mayFollow)
{
    CURL *curl = static_cast<CURL *>(FCurl);
    // Clears every option of the previous hop, so each one below is set again.
    curl_easy_reset(curl);  // keeps the connection and TLS session caches

    THop hop;
    hop.Request = &request;
    hop.MayFollow = mayFollow;
    hop.Curl = curl;
    // A negative value in the request means the client's default.
    hop.ConnectMs = request.ConnectTimeoutMs >= 0 ? request.ConnectTimeoutMs : ConnectTimeoutMs();
    hop.InactivityMs = request.ResponseTimeoutMs >= 0 ? request.ResponseTimeoutMs : ResponseTimeoutMs();

    // libcurl writes into this buffer during the transfer; it is detached again before it goes out
    // of scope.
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toEncoded();
    // The CA file comes from the setting, then CURL_CA_BUNDLE, then SSL_CERT_FILE; when none is
    // set, libcurl's default applies.
    QByteArray caFile = CaFile().toLocal8Bit();
    if (caFile.isEmpty())
        caFile = qgetenv("CURL_CA_BUNDLE");
    if (caFile.isEmpty())
        caFile = qgetenv("SSL_CERT_FILE");

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by Execute, so each hop passes its policy and header rules.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(hop.ConnectMs));
    // There is no total time-out, so a long download goes on as long as data keeps coming.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // An empty string asks for every encoding libcurl supports and decodes the body.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THop::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THop::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THop::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);

    // Method and body.
    const QByteArray methodBytes = method.toLatin1();
    // The form must live until the transfer ends; it is freed when this function returns.
    std::unique_ptr<curl_mime, void (*)(curl_mime *)> mime(nullptr, curl_mime_free);
    const bool hasForm = sendBody && !request.FormParts.isEmpty();
    const bool hasBody = sendBody && !request.Body.isEmpty();
    // HEAD never sends a body, even when the request has one.
    if (method == u"HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (hasForm) {
        mime.reset(curl_mime_init(curl));
        for (const THttpFormPart &p : request.FormParts) {
            curl_mimepart *part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.Name.toUtf8().constData());
            curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
            if (!p.FileName.isEmpty())
                curl_mime_filename(part, p.FileName.toUtf8().constData());
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.toUtf8().constData());
            else if (!p.FileName.isEmpty())
                curl_mime_type(part, "application/octet-stream");
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
        if (method != u"POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodBytes.constData());
    } else if (hasBody || method == u"POST" || method == u"PUT" || method == u"PATCH") {
        // POST, PUT and PATCH with no body send an empty body with length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(hasBody ? request.Body.size() : 0));
        // libcurl reads this buffer during the transfer without copying it; the request outlives
        // this call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? request.Body.constData() : "");
        if (method != u"POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodBytes.constData());
    } else if (method == u"GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodBytes.constData());
    }

    // Headers: "Name: value", or "Name;" for an empty value (libcurl's form).
    struct SListFree { void operator()(curl_slist *l) const { curl_slist_free_all(l); } };
    std::unique_ptr<curl_slist, SListFree> list;
    auto append = [&](const QByteArray &line) {
        // On success the list's head is unchanged once it has entries, so the old pointer is
        // released rather than freed. On failure, list still owns everything.
        curl_slist *next = curl_slist_append(list.get(), line.constData());
        if (!next)
            throw EHttpTransportError(QStringLiteral("Mémoire insuffisante pour la requête HTTP."));
        (void)list.release();
        list.reset(next);
    };
    for (const THttpHeader &h : headers.Items()) {
        if (hasForm && h.Name.compare(u"Content-Type", Qt::CaseInsensitive) == 0)
            continue;  // the multipart boundary is the transport's
        if (h.Value.isEmpty())
            append(h.Name.toUtf8() + ';');
        else
            append(h.Name.toUtf8() + ": " + h.Value.toUtf8());
    }
    if (!hasForm && !headers.Has(QStringLiteral("Content-Type")))
        append("Content-Type:");  // a body goes out untyped, not as a form libcurl assumes
    if (!headers.Has(QStringLiteral("Expect")))
        append("Expect:");  // no 100-continue round trip
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());

    hop.Start = hop.LastActivity = Clock::now();
    const CURLcode code = RunTransfer(static_cast<CURLM *>(FMulti), curl);
    // The handle outlives this call, so it must not keep pointers to the local header list and
    // error buffer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    // An exception from a callback takes precedence over every other outcome.
    if (hop.CallbackError)
        std::rethrow_exception(hop.CallbackError);
    // The URL of this hop, so after redirects it is the last one.
    hop.Response.Url = QString::fromUtf8(urlBytes);
    if (hop.Response.ReasonPhrase.isEmpty())
        hop.Response.ReasonPhrase = StandardReason(hop.Response.StatusCode);
    // A stop asked for by the caller is not an error: the response is returned with Aborted set
    // and whatever arrived.
    if (hop.StoppedByCallback) {
        hop.Response.Aborted = true;
        return std::move(hop.Response);
    }
    // Checked before the curl code, since libcurl reports this stop only as an abort by callback.
    if (hop.TimedOut)
        throw EHttpTransportError(
            QStringLiteral("Délai de réponse dépassé : aucune donnée de %1 pendant %2 ms.")
                .arg(TargetForError(url))
                .arg(hop.InactivityMs),
            CURLE_OPERATION_TIMEDOUT);
    if (code != CURLE_OK) {
        // libcurl's detailed message when it wrote one, otherwise the generic text for the code.
        const QString text = errorText[0] ? QString::fromUtf8(errorText).trimmed()
                                          : QString::fromUtf8(curl_easy_strerror(code));
        throw EHttpTransportError(text, int(code));
    }
    return std::move(hop.Response);
}
