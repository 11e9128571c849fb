/*
 * Implements the scripted EWS peer. The constructor registers two routes on the HTTPS fixture, one
 * for the token endpoint and one for SOAP posts, and both route handlers share state with the test
 * thread under FLock. Each SOAP post goes through HandleSoap, which parses it twice, records
 * format problems as violations and stores a TEwsCall. It then answers from the operation's queue
 * of scripted answers, falls back to its On() handler, or sends a 500 fault. EwsOk, EwsCode and
 * EwsFault build answers in Exchange's envelope shape, nesting ResponseMessage inside Envelope.
 */
#include "EwsTestServer.h"

#include "EwsClient.h"

namespace {

// These URIs are compared with namespaceURI() of the namespace-aware parse in CheckNamespaces.
const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kTypesNs = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/types");
const QString kMessagesNs = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/messages");

// The response uses the s: prefix and a fixed ServerVersionInfo header. body is pasted in as is,
// so callers must pass well-formed, already escaped XML.
QString Envelope(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<s:Header><h:ServerVersionInfo MajorVersion=\"15\" MinorVersion=\"20\" "
                          "Version=\"V2018_01_08\" xmlns:h=\"http://schemas.microsoft.com/exchange/services/2006/types\" "
                          "xmlns=\"http://schemas.microsoft.com/exchange/services/2006/types\"/></s:Header>"
                          "<s:Body>") +
           body + QStringLiteral("</s:Body></s:Envelope>");
}

QString ResponseMessage(const QString &operation, const QString &responseClass, const QString &inner)
{
    // arg replaces every %1, so "DeleteItem" gives m:DeleteItemResponse around
    // m:DeleteItemResponseMessage with ResponseClass set to %2. inner goes inside the message
    // unescaped.
    return QStringLiteral("<m:%1Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                          "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">"
                          "<m:ResponseMessages><m:%1ResponseMessage ResponseClass=\"%2\">")
               .arg(operation, responseClass) +
           inner +
           QStringLiteral("</m:%1ResponseMessage></m:ResponseMessages></m:%1Response>").arg(operation);
}

// Checks every element of the namespace-aware parse: "t:" elements are in
// the types namespace, unprefixed ones below the body in the messages one.
void CheckNamespaces(const QDomElement &element, QStringList &problems)
{
    const QString prefix = element.prefix();
    const QString ns = element.namespaceURI();
    if (prefix == QLatin1String("t") && ns != kTypesNs)
        problems << QStringLiteral("t:%1 outside the types namespace").arg(element.localName());
    // The root soap:Envelope carries a prefix, so only unprefixed elements reach this test. An
    // operation element sent without its default xmlns is reported here.
    if (prefix.isEmpty() && ns != kMessagesNs)
        problems << QStringLiteral("%1 outside the messages namespace").arg(element.localName());
    if (prefix == QLatin1String("soap") && ns != kSoapNs)
        problems << QStringLiteral("soap:%1 outside the envelope namespace").arg(element.localName());
    // Recurses depth-first over child elements only, adding one entry per mismatching element.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        CheckNamespaces(child, problems);
}

} // namespace

QList<QDomElement> TEwsCall::All(const QString &qname) const
{
    QList<QDomElement> out;
    // Doc was parsed without namespace processing, so elementsByTagName matches the literal
    // qualified name and the prefix must be exactly as sent.
    const QDomNodeList list = Doc.elementsByTagName(qname);
    for (int i = 0; i < list.size(); ++i)
        out.append(list.at(i).toElement());
    return out;
}

QDomElement TEwsCall::First(const QString &qname) const
{
    // With no match, at(0) yields a null node and so a null element, whose text() and attribute()
    // are empty. The tests rely on isNull() here to check that an element is absent.
    return Doc.elementsByTagName(qname).at(0).toElement();
}

QDomElement TEwsCall::Op() const
{
    // Null when the request has no soap:Body or the body has no child element.
    return First(QStringLiteral("soap:Body")).firstChildElement();
}

TEwsAnswer EwsOk(const QString &operation, const QString &inner)
{
    // NoError is placed before inner, inside a Success message, with HTTP 200.
    return {200, Envelope(ResponseMessage(operation, QStringLiteral("Success"),
                                          QStringLiteral("<m:ResponseCode>NoError</m:ResponseCode>") + inner))
                     .toUtf8()};
}

TEwsAnswer EwsCode(const QString &operation, const QString &code, const QString &messageText)
{
    QString inner;
    // MessageText comes first and only when given. EwsCode("DeleteItem", "ErrorAccessDenied", "")
    // therefore yields just ResponseCode and DescriptiveLinkKey inside an Error message, still
    // with HTTP 200.
    if (!messageText.isEmpty())
        inner += QStringLiteral("<m:MessageText>%1</m:MessageText>").arg(messageText);
    inner += QStringLiteral("<m:ResponseCode>%1</m:ResponseCode><m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>")
                 .arg(code);
    return {200, Envelope(ResponseMessage(operation, QStringLiteral("Error"), inner)).toUtf8()};
}

TEwsAnswer EwsFault(int status, const QString &faultString)
{
    // The faultcode is always the same, whatever the status. Only the HTTP status and faultstring
    // vary, and faultString is inserted unescaped.
    return {status,
            Envelope(QStringLiteral("<s:Fault><faultcode xmlns:a=\"http://schemas.microsoft.com/exchange/services/"
                                    "2006/types\">a:ErrorServerBusy</faultcode><faultstring xml:lang=\"en-US\">%1"
                                    "</faultstring><detail/></s:Fault>")
                         .arg(faultString))
                .toUtf8()};
}

EwsTestServer::EwsTestServer()
{
    // Clock, breakers and endpoints are process-wide, so they are set here and undone in the
    // destructor. Both endpoint roots point at the fixture, so token and SOAP requests both land
    // on this server.
    SetGlobalClock(&FClock);
    ResetEwsBreakers();
    SetEwsEndpoints({FWeb.Url(), FWeb.Url()});
    // The default token answer. Its "tok-1" is renumbered for each request by the token route.
    FTokenBody = QByteArrayLiteral(R"({"token_type":"Bearer","expires_in":3599,"access_token":"tok-1"})");

    FWeb.On(QStringLiteral("POST"), QStringLiteral("/") + kTenant + QStringLiteral("/oauth2/v2.0/token"),
            [this](const TFixtureRequest &r) {
                // The atomic counter is bumped before the lock and numbers this request. The nth
                // token request therefore answers "tok-n", provided the configured body contains
                // "tok-1"; TokenIsRenewedOneMinuteBeforeItExpires expects "Bearer tok-2" on the
                // second one.
                const int n = ++FTokenRequests;
                int status;
                QByteArray body;
                std::chrono::milliseconds delay;
                {
                    // Status, body and delay are copied under the lock so a concurrent
                    // SetTokenAnswer cannot mix values. The delay is carried by the response, not
                    // slept here while holding the lock.
                    std::lock_guard<std::mutex> guard(FLock);
                    FTokenCalls.append(r);
                    status = FTokenStatus;
                    body = FTokenBody;
                    delay = FTokenDelay;
                }
                body.replace("tok-1", "tok-" + QByteArray::number(n));
                TFixtureResponse answer = TFixtureResponse::Json(status, body);
                answer.Delay = delay;
                return answer;
            });
    FWeb.On(QStringLiteral("POST"), QStringLiteral("/EWS/Exchange.asmx"),
            [this](const TFixtureRequest &r) { return HandleSoap(r); });
}

EwsTestServer::~EwsTestServer()
{
    // Undoes the constructor's global settings, so the next test starts without breaker state,
    // endpoints or the manual clock.
    ResetEwsBreakers();
    SetEwsEndpoints({});
    SetGlobalClock(nullptr);
}

void EwsTestServer::On(const QString &operation, THandler handler)
{
    std::lock_guard<std::mutex> guard(FLock);
    // insert replaces any earlier handler for the same operation.
    FHandlers.insert(operation, std::move(handler));
}

void EwsTestServer::Script(const QString &operation, const TEwsAnswer &answer)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Answers queue up per operation and are taken from the front in HandleSoap.
    FScripts[operation].append(answer);
}

void EwsTestServer::SetTokenAnswer(int status, const QByteArray &body, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(FLock);
    FTokenStatus = status;
    FTokenBody = body;
    FTokenDelay = delay;
}

QList<TEwsCall> EwsTestServer::Calls() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls;
}

QList<TEwsCall> EwsTestServer::CallsOf(const QString &operation) const
{
    QList<TEwsCall> out;
    // Calls() returns a copy taken under the lock, so the filtering runs without holding it.
    for (const TEwsCall &c : Calls()) {
        if (c.Operation == operation)
            out.append(c);
    }
    return out;
}

void EwsTestServer::ClearCalls()
{
    std::lock_guard<std::mutex> guard(FLock);
    FCalls.clear();
}

QList<TFixtureRequest> EwsTestServer::TokenCalls() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FTokenCalls;
}

QStringList EwsTestServer::Violations() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FViolations;
}

void EwsTestServer::Violation(const QString &text)
{
    std::lock_guard<std::mutex> guard(FLock);
    FViolations.append(text);
}

TFixtureResponse EwsTestServer::HandleSoap(const TFixtureRequest &request)
{
    TEwsCall call;
    call.Body = request.Body;
    // Kept as raw header bytes and compared with the decoded mailbox below.
    call.Anchor = request.Header("X-AnchorMailbox");

    QDomDocument nsDoc;
    QString error;
    // The namespace-aware parse feeds CheckNamespaces. The plain parse fills call.Doc, whose tag
    // names keep their prefixes for All and First. If either parse fails, a violation is recorded
    // and the answer is 400, before the call is stored or any script is used; error comes only
    // from the first parse.
    if (!nsDoc.setContent(request.Body, true, &error) || !call.Doc.setContent(request.Body, false)) {
        Violation(QStringLiteral("request is not well-formed XML: ") + error);
        return TFixtureResponse::Text(400, "bad xml");
    }
    QStringList problems;
    CheckNamespaces(nsDoc.documentElement(), problems);
    // text() returns the unescaped value, so a body holding "R&amp;D" gives Mailbox "R&D".
    call.Mailbox = call.First(QStringLiteral("t:PrimarySmtpAddress")).text();
    // Taken from the plain parse, so an unprefixed operation element gives a bare name such as
    // "FindItem"; with no operation element the name is empty.
    call.Operation = call.Op().tagName();

    // A byte-exact check: any whitespace or other prefix before the declaration, or a different
    // envelope prefix, counts as a problem.
    if (!request.Body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope"))
        problems << QStringLiteral("envelope does not start with the declaration");
    if (call.First(QStringLiteral("t:RequestServerVersion")).attribute(QStringLiteral("Version")) !=
        QLatin1String("Exchange2016"))
        problems << QStringLiteral("server version missing");
    if (call.First(QStringLiteral("t:ExchangeImpersonation")).isNull() || call.Mailbox.isEmpty())
        problems << QStringLiteral("no impersonation");
    // The raw header is decoded as UTF-8 and must equal the unescaped mailbox. An empty header and
    // an empty mailbox pass this check, but the impersonation check above still reports them.
    if (QString::fromUtf8(call.Anchor) != call.Mailbox)
        problems << QStringLiteral("anchor %1 differs from impersonated %2")
                        .arg(QString::fromUtf8(call.Anchor), call.Mailbox);
    // Accepts any token issued by the token route above, since each one is "tok-" followed by a
    // number.
    if (!request.Header("Authorization").startsWith("Bearer tok-"))
        problems << QStringLiteral("no bearer token");
    if (request.Header("Content-Type") != "text/xml; charset=utf-8")
        problems << QStringLiteral("content type ") + QString::fromUtf8(request.Header("Content-Type"));
    // Every problem becomes a violation prefixed with the operation. The call is still recorded
    // and answered, so a test sees both the answer and the problem.
    for (const QString &p : problems)
        Violation(call.Operation + QStringLiteral(": ") + p);

    THandler handler;
    TEwsAnswer answer;
    bool scripted = false;
    {
        // Recording the call and choosing a script or handler happen in one locked step. The
        // handler is copied out and run after the lock is released, so it may call the server's
        // locking methods without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(FLock);
        FCalls.append(call);
        auto it = FScripts.find(call.Operation);
        // Once an operation's queue is used up, the entry stays empty and later calls fall back to
        // the On() handler.
        if (it != FScripts.end() && !it->isEmpty()) {
            answer = it->takeFirst();
            scripted = true;
        } else {
            handler = FHandlers.value(call.Operation);
        }
    }
    if (!scripted) {
        // With neither a script nor a handler, the client gets a 500 SOAP fault naming the
        // operation.
        if (!handler)
            answer = EwsFault(500, QStringLiteral("no answer scripted for ") + call.Operation);
        else
            answer = handler(call);
    }
    // Every answer, faults included, is sent as text/xml, whatever its status.
    return TFixtureResponse::Text(answer.Status, answer.Body, "text/xml; charset=utf-8");
}
