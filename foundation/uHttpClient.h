#pragma once
// The one HTTP transport of the program (libcurl easy interface, blocking, on
// the caller's thread). Every HTTP client of the program (Graph, EWS, JMAP,
// CalDAV, OAuth, organisation server) sends its requests through THttpClient.
//
// - TLS is always verified (peer certificate and host name). The trusted CAs
//   are the system store, or the file named by CaFile(), or else by the
//   environment variable CURL_CA_BUNDLE or SSL_CERT_FILE.
// - The connection time-out bounds the connection set-up (TCP and TLS).
// - The response time-out is an inactivity limit: the request fails when no
//   byte moves in either direction for that long. There is no limit on the
//   total duration, so a long event stream or a large download is not cut.
// - Redirects are not followed unless the request allows it
//   (MaxRedirects > 0). They are followed here, hop by hop: the request's
//   AllowRedirect hook may refuse a target (the 3xx answer is then returned as
//   it is), and the "Authorization" header is dropped when the target has
//   another scheme, host or port than the previous hop.
// - Transport failures (name resolution, refused connection, time-outs, TLS,
//   broken connection, too many redirects) raise EHttpTransportError with
//   libcurl's error text. Any HTTP status is an answer, never an exception.
//
// Threads: one THttpClient owns one libcurl handle, reused from request to
// request (kept-alive connections). Its requests are serialised by a lock of
// its own, so any thread may use it, but parallel work needs one client per
// thread. A callback of a request (OnData, AllowRedirect) must not use the
// same client.

#include "uException.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A transport failure. CurlCode() is libcurl's CURLcode (0 when the failure was
// found before libcurl ran, e.g. a bad URL or header).
class EHttpTransportError : public Exception
{
public:
    explicit EHttpTransportError(QString message, int curlCode = 0)
        : Exception(std::move(message)), FCurlCode(curlCode) {}
    QString ClassName() const override { return QStringLiteral("EHttpTransportError"); }
    int CurlCode() const { return FCurlCode; }
    // True when the connection or the response time-out ran out.
    bool IsTimeout() const;

private:
    int FCurlCode;
};

struct THttpHeader
{
    QString Name;
    QString Value;
};

// Header list in the order given or received; names compare without regard to
// ASCII letter case.
class THttpHeaders
{
public:
    THttpHeaders() = default;
    THttpHeaders(std::initializer_list<THttpHeader> items) : FItems(items) {}

    void Add(const QString &name, const QString &value) { FItems.append({name, value}); }
    // Replaces every header of that name by one with the given value.
    void Set(const QString &name, const QString &value);
    void Remove(const QString &name);
    bool Has(const QString &name) const;
    // The first value of that name, or an empty text.
    QString Value(const QString &name) const;
    QStringList Values(const QString &name) const;

    const QList<THttpHeader> &Items() const { return FItems; }
    qsizetype Count() const { return FItems.size(); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    void Clear() { FItems.clear(); }

private:
    QList<THttpHeader> FItems;
};

// One part of a multipart/form-data body.
struct THttpFormPart
{
    QString Name;
    QByteArray Data;
    QString FileName;     // empty: a plain form field
    QString ContentType;  // empty: text/plain for a field, application/octet-stream for a file
};

struct THttpRequest
{
    QString Method = QStringLiteral("GET");
    QString Url;
    THttpHeaders Headers;
    QByteArray Body;
    // When not empty the body is multipart/form-data made of these parts
    // (Body is then ignored and the Content-Type is set by the transport).
    QList<THttpFormPart> FormParts;
    // Negative: the client's time-outs.
    int ConnectTimeoutMs = -1;
    int ResponseTimeoutMs = -1;
    // When set, the body of the final answer is handed over piece by piece as
    // it arrives instead of being kept in THttpResponse::Body. Returning false
    // ends the transfer: the answer is returned with Aborted set. An exception
    // thrown by the callback ends the transfer and leaves Execute unchanged.
    std::function<bool(QByteArrayView chunk)> OnData;
    // Asked while the request runs (at least about once a second, even when
    // no data moves); returning true ends the transfer as OnData returning
    // false does (Aborted set). Lets another thread end a silent stream.
    std::function<bool()> ShouldAbort;
    // How many redirects (301, 302, 303, 307, 308) may be followed; 0 returns
    // the 3xx answer to the caller.
    int MaxRedirects = 0;
    // Asked before each hop when set; returning false refuses the target and
    // the 3xx answer is returned. Without a hook, any http or https target is
    // followed except from https down to http.
    std::function<bool(const QUrl &from, const QUrl &to)> AllowRedirect;
};

struct THttpResponse
{
    int StatusCode = 0;
    QString ReasonPhrase;
    THttpHeaders Headers;
    QByteArray Body;
    // The URL that gave this answer (differs from the request's after redirects).
    QString Url;
    // True when OnData ended the transfer before the body was complete.
    bool Aborted = false;
};

// A redirect hook for clients that send credentials: the target must be https
// on the same host as the previous hop.
bool HttpRedirectSameHostHttps(const QUrl &from, const QUrl &to);

class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    int ConnectTimeoutMs() const { return FConnectTimeoutMs.load(); }
    void SetConnectTimeoutMs(int value) { FConnectTimeoutMs.store(value); }
    int ResponseTimeoutMs() const { return FResponseTimeoutMs.load(); }
    void SetResponseTimeoutMs(int value) { FResponseTimeoutMs.store(value); }
    // A PEM file of trusted CAs used instead of the system store.
    QString CaFile() const;
    void SetCaFile(const QString &path);

    THttpResponse Execute(const THttpRequest &request);
    THttpResponse Get(const QString &url, const THttpHeaders &headers = {});
    THttpResponse Post(const QString &url, const QByteArray &body, const THttpHeaders &headers = {});

    static constexpr int DefaultConnectTimeoutMs = 60000;
    static constexpr int DefaultResponseTimeoutMs = 60000;

private:
    struct THop;
    THttpResponse PerformHop(const THttpRequest &request, const QString &method, const QUrl &url,
                             const THttpHeaders &headers, bool sendBody, bool mayFollow);

    std::atomic<int> FConnectTimeoutMs{DefaultConnectTimeoutMs};
    std::atomic<int> FResponseTimeoutMs{DefaultResponseTimeoutMs};
    mutable std::mutex FSettingsLock;
    QString FCaFile;
    std::mutex FLock;  // one exchange at a time on FCurl
    void *FCurl = nullptr;
    // The transfer loop of FCurl (it keeps the connection cache between
    // exchanges); its short waits let the time-outs and ShouldAbort act
    // within about a tenth of a second.
    void *FMulti = nullptr;
};
