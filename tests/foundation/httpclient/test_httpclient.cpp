// The HTTP transport against a real loopback server.

#include "TestProcess.h"
#include "uHttpClient.h"

#include "HttpsFixture.h"
#include "TestPki.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A plain HTTP server on 127.0.0.1 with the routes the tests need.
class LoopbackServer
{
public:
    // Registers every route before binding, then runs the blocking listen loop on its own thread
    // and polls every 5 ms until the server reports running, so the first request of a test cannot
    // arrive before anything listens.
    LoopbackServer()
    {
        // The number captured from the path becomes the status, so /status/404 answers 404 with
        // body "body 404"; X-Multi is set twice so the client can be checked for keeping repeated
        // headers as separate values.
        FServer.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            res.set_header("X-Multi", "one");
            res.set_header("X-Multi", "two");
            res.set_content("body " + req.matches[1].str(), "text/plain");
        });
        auto echo = [](const httplib::Request &req, httplib::Response &res) {
            std::string out = req.method + "\n" + req.get_header_value("Content-Type") + "\n"
                            + req.get_header_value("X-Custom") + "\n" + req.get_header_value("Authorization")
                            + "\n" + req.body;
            res.set_content(out, "text/plain");
        };
        FServer.Get("/echo", echo);
        FServer.Post("/echo", echo);
        FServer.Put("/echo", echo);
        FServer.Patch("/echo", echo);
        FServer.Delete("/echo", echo);
        // Writes each multipart part received as name|filename|content_type|content followed by a
        // newline; tests look for single lines with contains, not for the whole body, since the
        // order comes from the request's file map.
        FServer.Post("/form", [](const httplib::Request &req, httplib::Response &res) {
            std::string out;
            for (const auto &[key, f] : req.files)
                out += f.name + "|" + f.filename + "|" + f.content_type + "|" + f.content + "\n";
            res.set_content(out, "text/plain");
        });
        // Redirects: /go?to=<url>&code=<status>
        auto go = [](const httplib::Request &req, httplib::Response &res) {
            // Status and Location both come from the query, so one route can answer any redirect
            // code toward any target; code must hold digits because stoi parses it.
            res.status = std::stoi(req.get_param_value("code"));
            res.set_header("Location", req.get_param_value("to"));
            res.set_content("moved", "text/plain");
        };
        FServer.Get("/go", go);
        FServer.Post("/go", go);
        // Always points back at itself, so a client following redirects can only end this by its
        // own redirect limit.
        FServer.Get("/loop", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/loop");
        });
        // Sends Count chunks, one every Gap ms.
        FServer.Get("/stream", [](const httplib::Request &req, httplib::Response &res) {
            const int count = std::stoi(req.get_param_value("count"));
            const int gap = std::stoi(req.get_param_value("gap"));
            // All chunks are written from one provider call, with a sleep between chunks but none
            // before the first: count=5&gap=10 sends chunk0; to chunk4; in about 40 ms. Returning
            // false once the sink refuses data ends the loop early when the client hangs up,
            // instead of sleeping through the remaining gaps.
            res.set_chunked_content_provider("text/event-stream", [count, gap](size_t, httplib::DataSink &sink) {
                for (int i = 0; i < count; ++i) {
                    if (i > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                    const std::string chunk = "chunk" + std::to_string(i) + ";";
                    if (!sink.is_writable() || !sink.write(chunk.data(), chunk.size()))
                        return false;
                }
                sink.done();
                return true;
            });
        });
        // Sends nothing for ms milliseconds and only then answers, giving a silent server for
        // time-out and abort tests.
        FServer.Get("/silent", [](const httplib::Request &req, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.get_param_value("ms"))));
            res.set_content("late", "text/plain");
        });
        // Turning off Nagle's algorithm sends each small chunk at once instead of holding it back
        // to merge it with the next, which keeps chunk timings close to the gap asked for.
        FServer.set_tcp_nodelay(true);
        // Port chosen by the system on the loopback interface only; it is kept for Url() and
        // Port().
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() comes before join(): the thread is blocked in listen_after_bind and would never end
    // on its own.
    ~LoopbackServer()
    {
        FServer.stop();
        FThread.join();
    }
    QString Url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(FPort).arg(path);
    }
    int Port() const { return FPort; }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};

// One loopback server is shared by every test of the suite, started in SetUpTestSuite and deleted
// in TearDownTestSuite, while each test gets its own THttpClient.
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new LoopbackServer; }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    // Owned by the suite; points to the running server only between SetUpTestSuite and
    // TearDownTestSuite.
    static LoopbackServer *Server;
    THttpClient Client;
};
LoopbackServer *HttpClientTest::Server = nullptr;

int ClosedPort()
{
    // Nothing listens on a port that was bound and released.
    return testenv::FreeLoopbackPort();
}

TEST_F(HttpClientTest, AnyStatusIsAnAnswerWithReasonHeadersAndBody)
{
    // Each status, error codes included, comes back as a response with its standard reason phrase
    // rather than as an exception; header lookup ignores case, and both X-Multi values come back
    // in the order the server set them.
    struct Case { int Code; const char *Reason; };
    const Case cases[] = {{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}, {503, "Service Unavailable"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Code);
        const THttpResponse r = Client.Get(Server->Url(QStringLiteral("/status/%1").arg(c.Code)));
        EXPECT_EQ(r.StatusCode, c.Code);
        EXPECT_EQ(r.ReasonPhrase, QString::fromLatin1(c.Reason));
        EXPECT_EQ(r.Body, QByteArray("body ") + QByteArray::number(c.Code));
        EXPECT_EQ(r.Headers.Value(QStringLiteral("content-TYPE")), QStringLiteral("text/plain"));
        EXPECT_EQ(r.Headers.Values(QStringLiteral("x-multi")), (QStringList{"one", "two"}));
        EXPECT_FALSE(r.Aborted);
    }
}

TEST_F(HttpClientTest, MethodsSendBodyAndHeaders)
{
    struct Case { const char *Method; QByteArray Body; };
    const Case cases[] = {{"GET", ""}, {"POST", "{\"a\":1}"}, {"PUT", "put-body"}, {"PATCH", "patch-body"},
                          {"DELETE", ""}, {"post", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Method);
        THttpRequest req;
        req.Method = QString::fromLatin1(c.Method);
        req.Url = Server->Url(QStringLiteral("/echo"));
        req.Body = c.Body;
        // A non-ASCII value checks that header text reaches the server as its UTF-8 bytes.
        req.Headers.Add(QStringLiteral("X-Custom"), QStringLiteral("valeur é"));
        if (!c.Body.isEmpty())
            req.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const THttpResponse r = Client.Execute(req);
        ASSERT_EQ(r.StatusCode, 200);
        const QList<QByteArray> lines = r.Body.split('\n');
        // The echo always writes four newlines before the body, so at least five lines must come
        // back even for an empty body.
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[0], QByteArray(c.Method).toUpper());
        EXPECT_EQ(lines[2], QString::fromUtf8("valeur é").toUtf8());
        EXPECT_EQ(lines.mid(4).join('\n'), c.Body);
        if (!c.Body.isEmpty()) {
            EXPECT_EQ(lines[1], "application/json");
        }
    }
}

TEST_F(HttpClientTest, BodyWithoutTypeIsNotSentAsAForm)
{
    THttpRequest req;
    req.Method = QStringLiteral("PUT");
    req.Url = Server->Url(QStringLiteral("/echo"));
    // A 20000-byte body without Content-Type must arrive as no Content-Type at all and byte for
    // byte unchanged.
    req.Body = QByteArray(20000, 'x');
    const THttpResponse r = Client.Execute(req);
    ASSERT_EQ(r.StatusCode, 200);
    const QList<QByteArray> lines = r.Body.split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[1], "") << "no Content-Type was asked for";
    EXPECT_EQ(lines.mid(4).join('\n'), req.Body);
}

TEST_F(HttpClientTest, MultipartFormParts)
{
    THttpRequest req;
    req.Method = QStringLiteral("POST");
    req.Url = Server->Url(QStringLiteral("/form"));
    // Three parts: a plain field with neither file name nor type, a binary file with both, and a
    // file name without type, which the server sees as application/octet-stream.
    req.FormParts = {{QStringLiteral("champ"), "texte", {}, {}},
                     {QStringLiteral("fichier"), QByteArray("\x00\x01PDF", 5), QStringLiteral("doc.pdf"), QStringLiteral("application/pdf")},
                     {QStringLiteral("brut"), "xyz", QStringLiteral("a.bin"), {}}};
    const THttpResponse r = Client.Execute(req);
    ASSERT_EQ(r.StatusCode, 200);
    EXPECT_TRUE(r.Body.contains("champ|||texte\n")) << r.Body.constData();
    // The expected line contains a zero byte, so its length 38 is given explicitly: 32 bytes up to
    // the last bar, 5 content bytes, then the newline.
    EXPECT_TRUE(r.Body.contains(QByteArray("fichier|doc.pdf|application/pdf|\x00\x01PDF\n", 38))) << r.Body.constData();
    EXPECT_TRUE(r.Body.contains("brut|a.bin|application/octet-stream|xyz\n")) << r.Body.constData();
}

TEST_F(HttpClientTest, StreamedBodyGoesToCallbackWhichCanStop)
{
    THttpRequest req;
    req.Url = Server->Url(QStringLiteral("/stream?count=5&gap=10"));
    QByteArray seen;
    // Returning true keeps the transfer going; with OnData set, the body goes only to the
    // callback, which is why r.Body stays empty.
    req.OnData = [&](QByteArrayView chunk) { seen.append(chunk); return true; };
    THttpResponse r = Client.Execute(req);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(seen, "chunk0;chunk1;chunk2;chunk3;chunk4;");
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_FALSE(r.Aborted);

    // Stopping after the first piece of a stream that would last minutes.
    req.Url = Server->Url(QStringLiteral("/stream?count=1000&gap=200"));
    seen.clear();
    // Returning false from the first chunk stops a transfer that would otherwise last about 200 s;
    // the response is flagged Aborted yet keeps its 200 status.
    req.OnData = [&](QByteArrayView chunk) { seen.append(chunk); return false; };
    r = Client.Execute(req);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(seen, "chunk0;");

    // A stop asked while the server says nothing ends the transfer too.
    req.Url = Server->Url(QStringLiteral("/silent?ms=4000"));
    req.OnData = [](QByteArrayView) { return true; };
    std::atomic<int> asked{0};
    // False on the first poll, true on the second: asked ending at exactly 2 shows the client
    // polls ShouldAbort while no data comes and asks no more once it says stop.
    req.ShouldAbort = [&] { return ++asked > 1; };
    r = Client.Execute(req);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(asked.load(), 2);
    req.ShouldAbort = nullptr;

    // The same client serves the next request normally.
    EXPECT_EQ(Client.Get(Server->Url(QStringLiteral("/status/200"))).StatusCode, 200);
}

TEST_F(HttpClientTest, ExceptionFromCallbackLeavesExecuteUnchanged)
{
    TOLV_DECLARE_EXCEPTION(EStreamTest, Exception);
    THttpRequest req;
    req.Url = Server->Url(QStringLiteral("/stream?count=1000&gap=200"));
    // An exception thrown from OnData leaves Execute with its own type and message, not wrapped
    // into a transport error.
    req.OnData = [&](QByteArrayView) -> bool { throw EStreamTest(QStringLiteral("arrêt")); };
    try {
        Client.Execute(req);
        FAIL() << "no exception";
    } catch (const EStreamTest &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("arrêt"));
    }
}

TEST_F(HttpClientTest, ResponseTimeoutIsAnInactivityLimit)
{
    // Data keeps arriving every 300 ms for about 2.4 s: never cut by a 1 s limit.
    THttpRequest req;
    // ResponseTimeoutMs bounds silence, not the whole transfer: 9 chunks with 300 ms gaps take 8 ×
    // 300 = 2400 ms but no gap reaches the 1000 ms limit.
    req.Url = Server->Url(QStringLiteral("/stream?count=9&gap=300"));
    req.ResponseTimeoutMs = 1000;
    const THttpResponse r = Client.Execute(req);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_TRUE(r.Body.endsWith("chunk8;"));

    // A server silent for longer than the limit fails the request.
    req.Url = Server->Url(QStringLiteral("/silent?ms=4000"));
    try {
        Client.Execute(req);
        FAIL() << "no time-out";
    } catch (const EHttpTransportError &e) {
        // IsTimeout tells a time-out from other transport failures, and ClassName names the
        // concrete exception class.
        EXPECT_TRUE(e.IsTimeout()) << e.what();
        EXPECT_EQ(e.ClassName(), QStringLiteral("EHttpTransportError"));
    }
    // The limit acts within a fraction of a second, not at the next whole
    // second of silence: an answer half a second after it is too late.
    req.Url = Server->Url(QStringLiteral("/silent?ms=1500"));
    EXPECT_THROW(Client.Execute(req), EHttpTransportError);
}

TEST_F(HttpClientTest, TransportFailuresRaise)
{
    // Nothing listens on this port, so the connection is refused and the error carries libcurl's
    // code 7.
    const int port = ClosedPort();
    try {
        Client.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        FAIL() << "no exception";
    } catch (const EHttpTransportError &e) {
        EXPECT_EQ(e.CurlCode(), 7) << e.what();  // could not connect
        EXPECT_FALSE(e.Message().isEmpty());
    }
    // Inputs refused before anything is sent.
    const QString bad[] = {QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("file:///etc/passwd"),
                           QStringLiteral("pas une adresse"), QString()};
    // Non-HTTP schemes, text that is no URL and a null string each throw the transport exception.
    for (const QString &url : bad)
        EXPECT_THROW(Client.Get(url), EHttpTransportError) << url.toStdString();
}

// ConnectTimeoutMs also bounds the TLS handshake, not just the TCP connection.
TEST_F(HttpClientTest, ConnectionTimeoutCoversTheTlsSetUp)
{
    // A peer that accepts TCP (in the kernel's backlog) but never speaks TLS.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // accept() is never called: the kernel completes the TCP handshake for up to 8 waiting
    // connections, then the client waits for a TLS answer that never comes.
    ASSERT_EQ(::listen(fd, 8), 0);
    // Port 0 in the zeroed address let the kernel choose; getsockname reads back which one it
    // chose.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);

    THttpRequest req;
    req.Url = QStringLiteral("https://127.0.0.1:%1/").arg(ntohs(addr.sin_port));
    // 500 ms for connecting against 120000 ms for the response, so a prompt time-out can only come
    // from the connect limit.
    req.ConnectTimeoutMs = 500;
    req.ResponseTimeoutMs = 120000;
    try {
        Client.Execute(req);
        // ADD_FAILURE rather than FAIL so the test goes on and the socket still gets closed.
        ADD_FAILURE() << "no time-out";
    } catch (const EHttpTransportError &e) {
        EXPECT_TRUE(e.IsTimeout()) << e.what();
    }
    ::close(fd);
}

TEST_F(HttpClientTest, LineBreaksNeverReachAHeader)
{
    // A CR or LF in a value or a name, or a colon in a name, makes the request throw before
    // sending.
    const THttpHeaders bad[] = {{{QStringLiteral("X-Custom"), QStringLiteral("a\r\nX-Injected: 1")}},
                                {{QStringLiteral("X-Custom"), QStringLiteral("a\nb")}},
                                {{QStringLiteral("X-A\r\nB"), QStringLiteral("v")}},
                                {{QStringLiteral("X-A: B"), QStringLiteral("v")}}};
    for (const THttpHeaders &h : bad)
        EXPECT_THROW(Client.Get(Server->Url(QStringLiteral("/echo")), h), EHttpTransportError);
}

TEST_F(HttpClientTest, RedirectsFollowedOnlyWhenAllowed)
{
    const QString final = Server->Url(QStringLiteral("/status/200"));
    // The target is percent-encoded so its own colons, slashes and query stay inside the to
    // parameter.
    const QString go = Server->Url(QStringLiteral("/go?code=302&to=")) + QUrl::toPercentEncoding(final);

    THttpRequest req;
    req.Url = go;
    THttpResponse r = Client.Execute(req);
    // With MaxRedirects left as it is, the 302 comes back as the answer, Location included.
    EXPECT_EQ(r.StatusCode, 302) << "not followed unless asked";
    EXPECT_EQ(r.Headers.Value(QStringLiteral("location")), final);

    // Up to 5 redirects are followed, and r.Url reports where the request ended.
    req.MaxRedirects = 5;
    r = Client.Execute(req);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Url, final);

    QList<QPair<QUrl, QUrl>> asked;
    // The hook gets the current and the target URL; refusing returns the redirect response with
    // its own body, and the hook is asked once.
    req.AllowRedirect = [&](const QUrl &from, const QUrl &to) { asked.append({from, to}); return false; };
    r = Client.Execute(req);
    EXPECT_EQ(r.StatusCode, 302) << "a refused target returns the redirect itself";
    EXPECT_EQ(r.Body, "moved");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].second, QUrl(final));

    req.AllowRedirect = nullptr;
    // /loop redirects to itself without end, so the 5-redirect limit trips and libcurl reports
    // code 47, too many redirects.
    req.Url = Server->Url(QStringLiteral("/loop"));
    try {
        Client.Execute(req);
        FAIL() << "endless redirects";
    } catch (const EHttpTransportError &e) {
        EXPECT_EQ(e.CurlCode(), 47);
    }
}

TEST_F(HttpClientTest, RedirectMethodsAndCredentials)
{
    struct Case {
        const char *Name;
        int Code;
        QString Host;        // host of the redirect target
        QByteArray Method;   // method seen by the target
        QByteArray Body;     // body seen by the target
        QByteArray Auth;     // Authorization seen by the target
        QByteArray Streamed; // what OnData received
    };
    const Case cases[] = {
        {"303 turns POST into GET", 303, "127.0.0.1", "GET", "", "Bearer t", {}},
        {"302 turns POST into GET", 302, "127.0.0.1", "GET", "", "Bearer t", {}},
        {"307 keeps POST and body", 307, "127.0.0.1", "POST", "payload", "Bearer t", {}},
        {"308 keeps POST and body", 308, "127.0.0.1", "POST", "payload", "Bearer t", {}},
        {"another host gets no credentials", 307, "localhost", "POST", "payload", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        THttpRequest req;
        req.Method = QStringLiteral("POST");
        req.Body = "payload";
        req.Headers.Add(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
        req.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
        const QString target = Server->Url(QStringLiteral("/echo"), c.Host);
        req.Url = Server->Url(QStringLiteral("/go?code=%1&to=").arg(c.Code)) + QUrl::toPercentEncoding(target);
        req.MaxRedirects = 3;
        QByteArray streamed;
        // The target's echo arrives through OnData; the redirect's own "moved" body must not be
        // passed to the callback.
        req.OnData = [&](QByteArrayView chunk) { streamed.append(chunk); return true; };
        const THttpResponse r = Client.Execute(req);
        ASSERT_EQ(r.StatusCode, 200);
        const QList<QByteArray> lines = streamed.split('\n');
        ASSERT_GE(lines.size(), 5) << streamed.constData();
        EXPECT_EQ(lines[0], c.Method);
        EXPECT_EQ(lines[3], c.Auth);
        EXPECT_EQ(lines[4], c.Body);
        EXPECT_FALSE(streamed.contains("moved")) << "the redirect's own body is not streamed";
    }
}

// Restores an environment variable when the test ends.
class ScopedUnsetEnv
{
public:
    // Remembers whether the variable was set and its value, then unsets it; the destructor puts
    // the old value back only when there was one.
    explicit ScopedUnsetEnv(const char *name) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        qunsetenv(name);
    }
    ~ScopedUnsetEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
    }

private:
    // Kept as a pointer, so the name must outlive the object; the callers pass string literals.
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

TEST(HttpClientTls, CertificateAndHostNameAreAlwaysVerified)
{
    // Both variables are unset so the machine's own settings cannot decide a case; only the
    // environment case sets them, through ScopedTrust.
    ScopedUnsetEnv noSsl("SSL_CERT_FILE"), noCurl("CURL_CA_BUNDLE");
    struct Case {
        const char *Name;
        TestPki::ECert Cert;
        bool TrustTestCa;
        bool ViaEnvironment;
        bool Accepted;
    };
    const Case cases[] = {
        {"test CA through the CA file option", TestPki::ECert::Server, true, false, true},
        {"test CA through CURL_CA_BUNDLE / SSL_CERT_FILE", TestPki::ECert::Server, true, true, true},
        {"system store does not know the test CA", TestPki::ECert::Server, false, false, false},
        {"certificate of another host name", TestPki::ECert::WrongName, true, false, false},
        {"certificate of an unknown CA", TestPki::ECert::Untrusted, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new HTTPS fixture per case, presenting that case's certificate.
        HttpsFixture web(FixtureOptions{true, c.Cert});
        web.Script("GET", "/ok", TFixtureResponse::Text(200, "secure"));
        THttpClient client;
        std::unique_ptr<TestPki::ScopedTrust> trust;
        // Trust in the test CA comes either from the environment or from SetCaFile; the
        // system-store case uses neither.
        if (c.TrustTestCa && c.ViaEnvironment)
            trust = std::make_unique<TestPki::ScopedTrust>();
        else if (c.TrustTestCa)
            client.SetCaFile(TestPki::Instance().CaFile());
        if (c.Accepted) {
            const THttpResponse r = client.Get(web.Url("/ok"));
            EXPECT_EQ(r.StatusCode, 200);
            EXPECT_EQ(r.Body, "secure");
        } else {
            EXPECT_THROW(client.Get(web.Url("/ok")), EHttpTransportError);
            // A failed verification ends the connection before any request is sent, so the fixture
            // logs nothing.
            EXPECT_TRUE(web.Requests().isEmpty()) << "nothing may reach an unverified server";
        }
    }
}

TEST(HttpClientTls, CredentialRedirectsStayOnHttpsAndTheSameHost)
{
    HttpsFixture web;
    // web serves HTTPS and plain serves plain HTTP; both use the test certificate setting of their
    // options.
    HttpsFixture plain(FixtureOptions{false, TestPki::ECert::Server});
    plain.Script("GET", "/x", TFixtureResponse::Text(200, "plain"));
    // /final echoes the Authorization it received, so the body shows whether credentials followed
    // the redirect.
    web.On("GET", "/final", [](const TFixtureRequest &r) { return TFixtureResponse::Text(200, r.Header("Authorization")); });
    THttpClient client;
    client.SetCaFile(TestPki::Instance().CaFile());

    struct Case {
        const char *Name;
        QString Target;
        bool WithHook;
        int Status;
        QByteArray Body;
    };
    // Without a hook, a move to another host is still followed but Authorization is dropped, so
    // the body is empty; a move down to plain http is refused with or without the hook.
    const Case cases[] = {
        {"same host over https is followed", web.Url("/final"), true, 200, "Bearer s"},
        {"another host is refused by the hook", web.LocalhostUrl("/final"), true, 302, ""},
        {"plain http is refused by the hook", plain.Url("/x"), true, 302, ""},
        {"https down to http is refused without a hook", plain.Url("/x"), false, 302, ""},
        {"another host without a hook: followed without credentials", web.LocalhostUrl("/final"), false, 200, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // /start is scripted again in each case to point at that case's target.
        web.Script("GET", "/start", TFixtureResponse::Text(302, "").WithHeader("Location", c.Target.toUtf8()));
        THttpRequest req;
        req.Url = web.Url("/start");
        req.Headers.Add(QStringLiteral("Authorization"), QStringLiteral("Bearer s"));
        req.MaxRedirects = 3;
        if (c.WithHook)
            req.AllowRedirect = HttpRedirectSameHostHttps;
        const THttpResponse r = client.Execute(req);
        EXPECT_EQ(r.StatusCode, c.Status);
        if (c.Status == 200) {
            EXPECT_EQ(r.Body, c.Body);
        }
    }
    // No case may reach the plain HTTP server, whether a hook is set or not.
    EXPECT_TRUE(plain.Requests().isEmpty());
}

TEST(HttpRedirectPolicy, SameHostHttps)
{
    const QUrl from(QStringLiteral("https://mail.example.org/jmap"));
    // The host compares without regard to case, and the target must use https.
    EXPECT_TRUE(HttpRedirectSameHostHttps(from, QUrl(QStringLiteral("https://MAIL.example.org/other"))));
    EXPECT_FALSE(HttpRedirectSameHostHttps(from, QUrl(QStringLiteral("http://mail.example.org/other"))));
    EXPECT_FALSE(HttpRedirectSameHostHttps(from, QUrl(QStringLiteral("https://evil.example.org/"))));
}

// Four threads share one client for 5 requests each; all 20 must succeed.
TEST_F(HttpClientTest, OneClientServesSeveralThreads)
{
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (Client.Get(Server->Url(QStringLiteral("/status/200"))).StatusCode == 200)
                    ++ok;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 20);
}

} // namespace
