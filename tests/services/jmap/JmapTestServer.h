#pragma once
// A scripted JMAP server on the HTTPS test fixture: it serves a session
// document at /.well-known/jmap and dispatches the method calls posted to
// /jmap/ to per-method handlers, recording every call it receives.

#include "HttpsFixture.h"
#include "uJmapClient.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

struct TReceivedCall
{
    QString Method;
    TJmapJson Args;
    QString CallId;
};

class JmapTestServer
{
public:
    // Answer of one method: the response triple's name ("error" for a
    // method-level error) and its arguments.
    struct TAnswer
    {
        QString Name;
        TJmapJson Args;
    };
    using THandler = std::function<TAnswer(const TJmapJson &args)>;

    explicit JmapTestServer(bool withContacts = false);

    HttpsFixture &Web() { return FWeb; }
    QString BaseUrl() const { return FWeb.Url(); }
    // The session document (relative URLs as real servers give them).
    TJmapJson &Session() { return FSession; }
    void On(const QString &method, THandler handler);
    QList<TReceivedCall> Calls() const;
    QList<TReceivedCall> CallsOf(const QString &method) const;
    void ClearCalls();

    // A client for the fixture's session, trusting the test CA.
    std::unique_ptr<TJmapClient> MakeClient(const QString &login = QStringLiteral("alice"),
                                            const QString &password = QStringLiteral("secret"));
    std::unique_ptr<TJmapClient> Connected(const QString &login = QStringLiteral("alice"));

private:
    HttpsFixture FWeb;
    TJmapJson FSession;
    mutable std::mutex FLock;
    QHash<QString, THandler> FHandlers;
    QList<TReceivedCall> FCalls;
};

// Same-named answer with the given arguments.
inline JmapTestServer::TAnswer Ok(const QString &method, TJmapJson args)
{
    return {method, std::move(args)};
}
