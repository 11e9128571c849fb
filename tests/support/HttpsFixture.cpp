#include "HttpsFixture.h"

#include "TestProcess.h"

#include <httplib.h>

#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <thread>

// Linear search, so with a repeated header the first in arrival order wins; an absent header and
// an empty value both give an empty array, which HasHeader tells apart.
QByteArray TFixtureRequest::Header(const QByteArray &name) const
{
    for (const auto &h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool TFixtureRequest::HasHeader(const QByteArray &name) const
{
    for (const auto &h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TFixtureRequest::QueryValue(const QString &name) const
{
    for (const auto &q : Query)
        if (q.first == name)
            return q.second;
    return {};
}

// Each piece is split at its first '=', so a value may contain '='; pieces without '=' are dropped
// and a later duplicate name replaces an earlier one. '+' becomes a space before percent-decoding,
// so "a=b+c&d=%2B" gives a = "b c" and d = "+".
QMap<QString, QString> TFixtureRequest::FormFields() const
{
    QMap<QString, QString> out;
    for (const QByteArray &piece : Body.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray name = piece.left(eq), value = piece.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return out;
}

const TFixtureFormPart *TFixtureRequest::FormPart(const QString &name) const
{
    for (const auto &p : FormParts)
        if (p.Name == name)
            return &p;
    return nullptr;
}

TFixtureResponse TFixtureResponse::Json(int status, const QByteArray &json)
{
    return Text(status, json, "application/json");
}

TFixtureResponse TFixtureResponse::Text(int status, const QByteArray &text, const QByteArray &contentType)
{
    TFixtureResponse r;
    r.Status = status;
    r.Body = text;
    // Content-Type is stored as an ordinary header; Handle picks it out again because httplib
    // takes the type separately from the other headers.
    r.Headers.append({QByteArray("Content-Type"), contentType});
    return r;
}

// Returns the response itself so calls chain; a repeated name is appended, not replaced.
TFixtureResponse &TFixtureResponse::WithHeader(const QByteArray &name, const QByteArray &value)
{
    Headers.append({name, value});
    return *this;
}

namespace {

// Script entries use Response and leave Handler empty, On entries the reverse; the list an entry
// sits in decides which field is read.
struct TEntry
{
    QString Method;
    QString Path;
    TFixtureHandler Handler;   // On() entries
    TFixtureResponse Response; // Script() entries
};

bool Matches(const TEntry &e, const TFixtureRequest &r)
{
    // HEAD is matched as GET so GET entries answer it; the method is also compared as sent, so an
    // entry written for HEAD still matches.
    const QString method = r.Method == QLatin1String("HEAD") ? QStringLiteral("GET") : r.Method;
    if (e.Method != QLatin1String("*") && e.Method.compare(method, Qt::CaseInsensitive) != 0
        && e.Method.compare(r.Method, Qt::CaseInsensitive) != 0)
        return false;
    // A trailing '*' makes a prefix match: "/me/messages*" matches "/me/messages" and
    // "/me/messages/42". Paths carry no query string, so it never affects matching.
    if (e.Path.endsWith(QLatin1Char('*')))
        return r.Path.startsWith(e.Path.left(e.Path.size() - 1));
    return r.Path == e.Path;
}

} // namespace

struct HttpsFixture::TImpl
{
    FixtureOptions Options;
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    int Port = 0;

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    // Set by Stop and never cleared, so every later Pause returns at once.
    bool Stopping = false;
    QList<TEntry> Once;
    QList<TEntry> Always;
    TFixtureHandler Default;
    QList<TFixtureRequest> Recorded;

    // Sleeps for d unless the fixture is being stopped; false when stopping.
    bool Pause(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> l(Lock);
        // wait_for with a predicate returns the predicate's value: true means Stopping was seen,
        // reported as false (sleep cut short).
        return !Changed.wait_for(l, d, [this] { return Stopping; });
    }

    TFixtureResponse Answer(const TFixtureRequest &req)
    {
        TFixtureHandler handler;
        {
            std::lock_guard<std::mutex> l(Lock);
            // Recorded and waiters woken before matching, so even a request answered 404 counts
            // for WaitForRequests.
            Recorded.append(req);
            Changed.notify_all();
            // The oldest matching one-shot entry is removed under the lock, so two concurrent
            // requests never both consume it.
            for (qsizetype i = 0; i < Once.size(); ++i) {
                if (Matches(Once[i], req)) {
                    TFixtureResponse r = Once[i].Response;
                    Once.removeAt(i);
                    return r;
                }
            }
            // Scanned from the end, so the newest On registration for a path overrides older ones
            // without removing them.
            for (qsizetype i = Always.size() - 1; i >= 0 && !handler; --i)
                if (Matches(Always[i], req))
                    handler = Always[i].Handler;
            if (!handler)
                handler = Default;
        }
        // The handler runs after the lock is released, so it may call the fixture's own locking
        // methods without deadlocking on the non-recursive mutex.
        if (handler)
            return handler(req);
        return TFixtureResponse::Text(404, "no scripted answer\n");
    }

    // AParts: the form parts in the order they were sent (httplib's own map
    // of them is sorted by name).
    void Handle(const httplib::Request &in, httplib::Response &out,
                const std::vector<httplib::MultipartFormData> &AParts = {})
    {
        TFixtureRequest req;
        req.Method = QString::fromStdString(in.method);
        req.Path = QString::fromStdString(in.path);
        req.Target = QByteArray::fromStdString(in.target);
        // httplib keeps params sorted by name; the target keeps their order.
        const int q = req.Target.indexOf('?');
        // Pieces are taken in the order sent: empty pieces are skipped and a piece without '='
        // gets an empty value, so "?x=1&&y" yields (x, 1) then (y, "").
        if (q >= 0) {
            for (const QByteArray &part : req.Target.mid(q + 1).split('&')) {
                if (part.isEmpty())
                    continue;
                const int eq = part.indexOf('=');
                QByteArray name = eq < 0 ? part : part.left(eq);
                QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
                name.replace('+', ' ');
                value.replace('+', ' ');
                req.Query.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
            }
        }
        for (const auto &h : in.headers)
            req.Headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        req.Body = QByteArray::fromStdString(in.body);
        for (const auto &f : AParts)
            req.FormParts.append({QString::fromStdString(f.name), QString::fromStdString(f.filename),
                                  QByteArray::fromStdString(f.content_type), QByteArray::fromStdString(f.content)});
        for (const auto &f : in.files)
            req.FormParts.append({QString::fromStdString(f.second.name), QString::fromStdString(f.second.filename),
                                  QByteArray::fromStdString(f.second.content_type),
                                  QByteArray::fromStdString(f.second.content)});

        TFixtureResponse r = Answer(req);
        // A delay cut short by Stop answers 503 without a body instead of the scripted response.
        if (r.Delay.count() > 0 && !Pause(r.Delay)) {
            out.status = 503;
            return;
        }
        out.status = r.Status;
        std::string contentType;
        // Content-Type is kept out of set_header because httplib takes it as an argument below;
        // with none given, application/octet-stream is sent.
        for (const auto &h : r.Headers) {
            if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                contentType = h.second.toStdString();
            else
                out.set_header(h.first.toStdString(), h.second.toStdString());
        }
        if (!r.Chunks.isEmpty()) {
            auto chunks = std::make_shared<QList<QByteArray>>(r.Chunks);
            const auto gap = r.ChunkDelay;
            out.set_chunked_content_provider(
                contentType.empty() ? "application/octet-stream" : contentType,
                [this, chunks, gap, next = qsizetype(0)](size_t, httplib::DataSink &sink) mutable {
                    if (next < chunks->size()) {
                        // The gap is waited before every piece but the first, so three pieces 100
                        // ms apart take about 200 ms; false aborts the body when Stop interrupts.
                        if (next > 0 && gap.count() > 0 && !Pause(gap))
                            return false;
                        const QByteArray &piece = (*chunks)[next++];
                        return sink.write(piece.constData(), size_t(piece.size()));
                    }
                    sink.done();
                    return true;
                });
        } else if (!r.Body.isEmpty() || !contentType.empty()) {
            out.set_content(r.Body.toStdString(), contentType.empty() ? "application/octet-stream" : contentType);
        }
    }
};

HttpsFixture::HttpsFixture(FixtureOptions options) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Options = options;
    if (options.Tls) {
        const TestPki::TCertPair pair = TestPki::Instance().Pair(options.Cert);
        FImpl->Server = std::make_unique<httplib::SSLServer>(pair.CertFile.toLocal8Bit().constData(),
                                                             pair.KeyFile.toLocal8Bit().constData());
    } else {
        FImpl->Server = std::make_unique<httplib::Server>();
    }
    httplib::Server &s = *FImpl->Server;
    if (!s.is_valid())
        throw testenv::HarnessError(QStringLiteral("the fixture server could not load its certificate"));
    // httplib takes this in seconds, so idle kept-alive connections close after about one second.
    s.set_keep_alive_timeout(1);
    // Answers go out at once: without it each answer on a kept-alive
    // connection waits for the peer's delayed acknowledgement (about 40 ms).
    s.set_tcp_nodelay(true);
    // Routes keep the raw TImpl pointer; Stop joins the server thread before FImpl can be
    // destroyed.
    TImpl *impl = FImpl.get();
    auto h = [impl](const httplib::Request &in, httplib::Response &out) { impl->Handle(in, out); };
    s.Get(".*", h);
    // A POST body is read here, so that form parts keep their order.
    s.Post(".*", [impl](const httplib::Request &in, httplib::Response &out, const httplib::ContentReader &reader) {
        httplib::Request copy = in;
        std::vector<httplib::MultipartFormData> parts;
        // For each part, the first callback receives its headers and the second its data, which is
        // appended to the part pushed last.
        if (in.is_multipart_form_data())
            reader(
                [&](const httplib::MultipartFormData &part) {
                    parts.push_back(part);
                    return true;
                },
                [&](const char *data, size_t n) {
                    parts.back().content.append(data, n);
                    return true;
                });
        else
            reader([&](const char *data, size_t n) {
                copy.body.append(data, n);
                return true;
            });
        impl->Handle(copy, out, parts);
    });
    s.Put(".*", h);
    s.Patch(".*", h);
    s.Delete(".*", h);
    s.Options(".*", h);
    // Port 0 lets the system choose and bind_to_any_port returns it; a fixed port is kept only if
    // binding succeeds, and any failure gives -1 and throws below.
    FImpl->Port = options.Port == 0 ? s.bind_to_any_port("127.0.0.1")
                                    : (s.bind_to_port("127.0.0.1", options.Port) ? options.Port : -1);
    if (FImpl->Port <= 0)
        throw testenv::HarnessError(QStringLiteral("the fixture server could not bind 127.0.0.1"));
    // The socket listens already; the thread accepts connections.
    FImpl->Thread = std::thread([impl] { impl->Server->listen_after_bind(); });
    // stop() is ignored until the accept loop runs: a fixture destroyed
    // right after construction would otherwise never stop.
    for (int i = 0; i < 5000 && !s.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsFixture::~HttpsFixture()
{
    Stop();
}

void HttpsFixture::Stop()
{
    {
        std::lock_guard<std::mutex> l(FImpl->Lock);
        // Stopping is set before the server stops, so handlers sleeping in Pause return and their
        // workers can finish before the join.
        FImpl->Stopping = true;
    }
    FImpl->Changed.notify_all();
    // A second call finds the server already reset and returns, so the destructor may run Stop
    // after an owner already did.
    if (!FImpl->Server)
        return;
    FImpl->Server->stop();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
    FImpl->Server.reset();
}

quint16 HttpsFixture::Port() const { return quint16(FImpl->Port); }

QString HttpsFixture::Url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FImpl->Options.Tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FImpl->Port)
        .arg(path);
}

QString HttpsFixture::LocalhostUrl(const QString &path) const
{
    return QStringLiteral("%1://localhost:%2%3")
        .arg(FImpl->Options.Tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FImpl->Port)
        .arg(path);
}

void HttpsFixture::Script(const QString &method, const QString &path, const TFixtureResponse &response)
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    // Appended at the end, so Answer's front-to-back search uses Script entries in the order they
    // were added.
    FImpl->Once.append({method, path, {}, response});
}

void HttpsFixture::On(const QString &method, const QString &path, TFixtureHandler handler)
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    FImpl->Always.append({method, path, std::move(handler), {}});
}

void HttpsFixture::SetDefault(TFixtureHandler handler)
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    FImpl->Default = std::move(handler);
}

void HttpsFixture::ClearScript()
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    FImpl->Once.clear();
    FImpl->Always.clear();
    // With no default either, unmatched requests get the 404 text answer.
    FImpl->Default = nullptr;
}

QList<TFixtureRequest> HttpsFixture::Requests() const
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    return FImpl->Recorded;
}

void HttpsFixture::ClearRequests()
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    // Scripts stay; only the record is emptied, and WaitForRequests counts from zero again.
    FImpl->Recorded.clear();
}

bool HttpsFixture::WaitForRequests(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> l(FImpl->Lock);
    // The predicate is checked before the first wait, so requests already recorded count, and a
    // count of zero returns true at once.
    return FImpl->Changed.wait_for(l, timeout, [&] { return FImpl->Recorded.size() >= count; });
}
