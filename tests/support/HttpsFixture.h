#pragma once
// In-process HTTPS (or plain HTTP) server on 127.0.0.1 that stands in for
// web services in tests. It records every request and answers from a
// per-test script.
//
//   HttpsFixture web;                                   // HTTPS, test CA
//   web.Script("POST", "/token", TFixtureResponse::Json(200, R"({"access_token":"t"})"));
//   web.On("GET", "/me/messages*", [](const TFixtureRequest &r) {
//       return TFixtureResponse::Json(200, "{\"value\":[]}");
//   });
//   ... client under test talks to web.Url("/token") ...
//   ASSERT_TRUE(web.WaitForRequests(1));
//   EXPECT_EQ(web.Requests()[0].Header("Authorization"), "Bearer t");
//
// Matching, for each request in turn:
//   1. the oldest Script() entry whose method and path match is answered and
//      used up (entries answer once, in the order they were added);
//   2. otherwise the newest On() handler that matches answers (every time);
//   3. otherwise the default handler (SetDefault), else 404.
// Method "*" matches any method. Path is compared without the query string;
// a path ending in "*" matches every path starting with what comes before.
//
// Clients trust it with TestPki::Instance().CaFile() (CURLOPT_CAINFO) or
// TestPki::ScopedTrust. FixtureOptions::Cert serves the wrong-name or the
// untrusted certificate for refusal tests; FixtureOptions::Tls = false serves
// plain HTTP.
//
// Methods: GET, HEAD (answered by the GET entries, without body), POST, PUT,
// PATCH, DELETE, OPTIONS. Handlers run on the server's worker threads; the
// fixture's own methods may be called from them.

#include "TestPki.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// One part of a multipart/form-data body (the server parses such bodies:
// Body is then empty).
struct TFixtureFormPart
{
    QString Name;
    QString FileName;
    QByteArray ContentType;
    QByteArray Data;
};

struct TFixtureRequest
{
    QString Method;                                 // "GET", "POST", ...
    QString Path;                                   // decoded path, no query
    QByteArray Target;                              // request target as sent (path?query)
    QList<QPair<QString, QString>> Query;           // decoded query parameters, in order
    QList<QPair<QByteArray, QByteArray>> Headers;   // as received
    QByteArray Body;                                // de-chunked body
    QList<TFixtureFormPart> FormParts;              // multipart/form-data parts, in the order sent

    // First value of a header (case-insensitive name), empty when absent.
    QByteArray Header(const QByteArray &name) const;
    bool HasHeader(const QByteArray &name) const;
    // First value of a query parameter, empty when absent.
    QString QueryValue(const QString &name) const;
    // The fields of an application/x-www-form-urlencoded body, decoded.
    QMap<QString, QString> FormFields() const;
    // The form part of that name, or nullptr.
    const TFixtureFormPart *FormPart(const QString &name) const;
};

struct TFixtureResponse
{
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers;   // a Content-Type here is used as such
    QByteArray Body;
    std::chrono::milliseconds Delay{0};             // wait before answering
    // When not empty, the body is sent with chunked transfer encoding, one
    // HTTP chunk per piece, ChunkDelay apart (Body is then ignored).
    QList<QByteArray> Chunks;
    std::chrono::milliseconds ChunkDelay{0};

    static TFixtureResponse Json(int status, const QByteArray &json);
    static TFixtureResponse Text(int status, const QByteArray &text,
                                 const QByteArray &contentType = "text/plain; charset=utf-8");
    TFixtureResponse &WithHeader(const QByteArray &name, const QByteArray &value);
};

using TFixtureHandler = std::function<TFixtureResponse(const TFixtureRequest &)>;

struct FixtureOptions
{
    bool Tls = true;
    TestPki::ECert Cert = TestPki::ECert::Server;
    quint16 Port = 0;   // 0: any free port
};

class HttpsFixture
{
public:
    explicit HttpsFixture(FixtureOptions options = FixtureOptions());
    ~HttpsFixture();   // stops the server, ending pending delays at once
    // Stops the server and waits for the handlers still running. An owner
    // whose handlers use its own members calls it first in its destructor,
    // before those members go.
    void Stop();
    HttpsFixture(const HttpsFixture &) = delete;
    HttpsFixture &operator=(const HttpsFixture &) = delete;

    quint16 Port() const;
    // "https://127.0.0.1:PORT" (or http://) followed by path.
    QString Url(const QString &path = QString()) const;
    // Same with host "localhost" (both names are in the server certificate).
    QString LocalhostUrl(const QString &path = QString()) const;

    void Script(const QString &method, const QString &path, const TFixtureResponse &response);
    void On(const QString &method, const QString &path, TFixtureHandler handler);
    void SetDefault(TFixtureHandler handler);
    // Drops scripted entries, handlers and the default handler.
    void ClearScript();

    QList<TFixtureRequest> Requests() const;
    void ClearRequests();
    // True once at least count requests were recorded (false after timeout).
    bool WaitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
