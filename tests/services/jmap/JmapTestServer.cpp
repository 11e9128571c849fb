/*
 * Runs the scripted JMAP server. The constructor builds a session document, optionally advertising
 * contacts, and registers two HTTPS routes: one serves that document and the other dispatches
 * posted method calls to handlers added with On. Each call is recorded before its handler runs, so
 * Calls, CallsOf and ClearCalls let tests check what a client sent. One mutex guards the session,
 * the handlers and the record.
 */
#include "JmapTestServer.h"

#include "TestPki.h"

JmapTestServer::JmapTestServer(bool withContacts)
{
    FSession = TJmapJson::parse(R"({
      "capabilities": {"urn:ietf:params:jmap:core": {}, "urn:ietf:params:jmap:mail": {},
                       "urn:ietf:params:jmap:submission": {}},
      "accounts": {"A1": {"name": "alice"}},
      "primaryAccounts": {"urn:ietf:params:jmap:mail": "A1", "urn:ietf:params:jmap:submission": "A1"},
      "username": "alice",
      "apiUrl": "/jmap/",
      "downloadUrl": "/jmap/download/{accountId}/{blobId}/{name}?accept={type}",
      "uploadUrl": "/jmap/upload/{accountId}/",
      "eventSourceUrl": "/jmap/eventsource/?types={types}&closeafter={closeafter}&ping={ping}",
      "state": "0"
    })");
    if (withContacts) {
        // Contacts are advertised with primary account C1, apart from the mail account A1.
        FSession["capabilities"]["urn:ietf:params:jmap:contacts"] = TJmapJson::object();
        FSession["primaryAccounts"]["urn:ietf:params:jmap:contacts"] = "C1";
    }
    FWeb.On(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), [this](const TFixtureRequest &) {
        std::lock_guard<std::mutex> guard(FLock);
        return TFixtureResponse::Json(200, QByteArray::fromStdString(FSession.dump()));
    });
    FWeb.On(QStringLiteral("POST"), QStringLiteral("/jmap/"), [this](const TFixtureRequest &r) {
        // Parsing with exceptions off turns a malformed body into a discarded value, which fails
        // is_object, so the client gets the 400 notRequest reply instead of an exception.
        const TJmapJson request = TJmapJson::parse(r.Body.toStdString(), nullptr, false);
        if (!request.is_object() || !request.contains("methodCalls"))
            return TFixtureResponse::Json(400, R"({"type":"urn:ietf:params:jmap:error:notRequest","detail":"bad"})");
        TJmapJson responses = TJmapJson::array();
        for (const auto &call : request["methodCalls"]) {
            const QString method = QString::fromStdString(call.at(0).get<std::string>());
            const std::string callId = call.at(2).get<std::string>();
            THandler handler;
            {
                // The handler is copied out under the lock and called after it is released, so a
                // handler that takes its own lock, as CardStore's do, or calls On does not
                // deadlock on this non-recursive mutex.
                std::lock_guard<std::mutex> guard(FLock);
                FCalls.append({method, call.at(1), QString::fromStdString(callId)});
                handler = FHandlers.value(method);
            }
            // An unregistered method gets an "unknownMethod" error triple, and the remaining calls
            // in the request are still answered in order.
            TAnswer answer = handler ? handler(call.at(1))
                                     : TAnswer{QStringLiteral("error"), {{"type", "unknownMethod"}}};
            responses.push_back(TJmapJson::array({answer.Name.toStdString(), std::move(answer.Args), callId}));
        }
        // sessionState is always "0", whatever the session document's state says.
        TJmapJson body = {{"methodResponses", std::move(responses)}, {"sessionState", "0"}};
        return TFixtureResponse::Json(200, QByteArray::fromStdString(body.dump()));
    });
}

void JmapTestServer::On(const QString &method, THandler handler)
{
    std::lock_guard<std::mutex> guard(FLock);
    FHandlers.insert(method, std::move(handler));
}

QList<TReceivedCall> JmapTestServer::Calls() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls;
}

QList<TReceivedCall> JmapTestServer::CallsOf(const QString &method) const
{
    QList<TReceivedCall> out;
    // Filtering runs on the copy returned by Calls, so the lock is held only while copying.
    for (const TReceivedCall &c : Calls())
        if (c.Method == method)
            out.append(c);
    return out;
}

void JmapTestServer::ClearCalls()
{
    std::lock_guard<std::mutex> guard(FLock);
    FCalls.clear();
}

std::unique_ptr<TJmapClient> JmapTestServer::MakeClient(const QString &login, const QString &password)
{
    auto client = std::make_unique<TJmapClient>(BaseUrl(), login, password);
    client->SetCaFile(TestPki::Instance().CaFile());
    return client;
}

std::unique_ptr<TJmapClient> JmapTestServer::Connected(const QString &login)
{
    auto client = MakeClient(login);
    client->Connect();
    return client;
}
