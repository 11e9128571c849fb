#pragma once
// A scripted Exchange Web Services peer on the HTTPS test fixture. It serves
// the identity platform's token endpoint and "/EWS/Exchange.asmx", answering
// in Exchange's own shape (s:/m:/t: prefixes). Every SOAP request is checked
// on arrival: well-formed XML with the right namespaces, impersonation of the
// mailbox named in X-AnchorMailbox, bearer token, content type. Whatever does
// not hold is collected in Violations().
//
// The server also points the EWS endpoints at itself, trusts the test CA,
// clears the breakers and installs a manual clock for the lifetime of the
// object.

#include "HttpsFixture.h"
#include "TestPki.h"
#include "uClock.h"

#include <QByteArray>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

inline const QString kTenant = QStringLiteral("tenant-1");

struct TEwsCall
{
    QString Operation;     // local name of the operation element ("FindItem")
    QString Mailbox;       // t:PrimarySmtpAddress, unescaped
    QByteArray Anchor;     // X-AnchorMailbox as received
    QByteArray Body;       // raw request body
    QDomDocument Doc;      // the body parsed without namespace processing

    // The elements of that qualified name ("t:FieldURI"), in document order.
    QList<QDomElement> All(const QString &qname) const;
    QDomElement First(const QString &qname) const;
    // The operation element (first child of soap:Body).
    QDomElement Op() const;
};

struct TEwsAnswer
{
    int Status = 200;
    QByteArray Body;
};

class EwsTestServer
{
public:
    using THandler = std::function<TEwsAnswer(const TEwsCall &)>;

    EwsTestServer();
    ~EwsTestServer();

    HttpsFixture &Web() { return FWeb; }
    TManualClock &Clock() { return FClock; }

    // Every request of that operation (the newest handler wins).
    void On(const QString &operation, THandler handler);
    // Answers of that operation, used up one by one before On() handlers.
    void Script(const QString &operation, const TEwsAnswer &answer);
    // The token endpoint's answer (default: 200 with a one-hour token).
    void SetTokenAnswer(int status, const QByteArray &body, std::chrono::milliseconds delay = {});

    QList<TEwsCall> Calls() const;
    QList<TEwsCall> CallsOf(const QString &operation) const;
    void ClearCalls();
    int TokenRequests() const { return FTokenRequests.load(); }
    QList<TFixtureRequest> TokenCalls() const;
    QStringList Violations() const;

private:
    TFixtureResponse HandleSoap(const TFixtureRequest &request);
    void Violation(const QString &text);

    TestPki::ScopedTrust FTrust;
    TManualClock FClock;
    HttpsFixture FWeb;
    mutable std::mutex FLock;
    QHash<QString, THandler> FHandlers;
    QHash<QString, QList<TEwsAnswer>> FScripts;
    QList<TEwsCall> FCalls;
    QStringList FViolations;
    QList<TFixtureRequest> FTokenCalls;
    std::atomic<int> FTokenRequests{0};
    int FTokenStatus = 200;
    QByteArray FTokenBody;
    std::chrono::milliseconds FTokenDelay{0};
};

// A good answer of operation: the response message holds "NoError" and inner.
TEwsAnswer EwsOk(const QString &operation, const QString &inner);
// A 200 answer whose response code is code (message text left out when empty).
TEwsAnswer EwsCode(const QString &operation, const QString &code, const QString &messageText);
// A SOAP fault with the given HTTP status.
TEwsAnswer EwsFault(int status, const QString &faultString);
