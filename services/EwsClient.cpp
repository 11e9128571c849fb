// EWS client frame: endpoints, breaker, token, envelope, one SOAP exchange
// and the XML reading helpers.

#include "EwsClient.h"

#include "ServiceCommon.h"
#include "uJsonUtils.h"
#include "uPerfLog.h"

#include <QUrl>
#include <QXmlStreamReader>

using EwsClient::ENetworkError;

namespace {

const QString kRootRefused = QStringLiteral("Adresse de service refusée (https obligatoire)");
const QString kSource = QStringLiteral("EWS");

std::mutex gEndpointsLock;
// Endpoints shared by the whole process. They start at the defaults and are read or replaced only
// under gEndpointsLock.
TEwsEndpoints gEndpoints = DefaultEwsEndpoints();

QString FormEncode(const QString &value)
{
    // Percent-encodes every character outside the unreserved set, for the form body and for the
    // tenant path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Puts the client's between-request time-outs back when an exchange ends,
// whatever way it ends.
class TTimeoutRestore
{
public:
    // The destructor puts back the client's standard time-outs, so breaker-adjusted values set by
    // ApplyEwsTimeouts never carry into the next exchange, even when the request throws.
    explicit TTimeoutRestore(THttpClient &client) : FClient(client) {}
    ~TTimeoutRestore()
    {
        FClient.SetResponseTimeoutMs(TEwsClient::kResponseTimeoutMs);
        FClient.SetConnectTimeoutMs(TEwsClient::kConnectTimeoutMs);
    }

private:
    THttpClient &FClient;
};

// Exchange nests its answers a few dozen levels deep. A deeper answer is
// refused before the document is built: building and walking it takes time
// and stack in proportion to its depth (100,000 levels crash the process).
constexpr int kMaxXmlDepth = 256;

bool NestedTooDeep(const QByteArray &xml)
{
    // Walks the tokens without building a tree and counts open elements; the 257th nested level
    // returns true. On malformed XML the reader stops at the error and returns false, so
    // setContent reports it later.
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxXmlDepth)
            return true;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return false;
}

bool SameName(const QDomNode &node, const QString &name)
{
    // Names are compared with their prefix, such as "m:ResponseCode", because namespace processing
    // is off, and case is ignored.
    return node.isElement() && node.nodeName().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- endpoints ----

TEwsEndpoints DefaultEwsEndpoints()
{
    return {QStringLiteral("https://outlook.office365.com"), QStringLiteral("https://login.microsoftonline.com")};
}

TEwsEndpoints EwsEndpoints()
{
    std::lock_guard<std::mutex> guard(gEndpointsLock);
    return gEndpoints;
}

void SetEwsEndpoints(const TEwsEndpoints &endpoints)
{
    const TEwsEndpoints defaults = DefaultEwsEndpoints();
    // Each root goes through NormalizedServiceRoot with its default and the refusal text before
    // the lock is taken, so the lock covers only the swap.
    TEwsEndpoints next{NormalizedServiceRoot(endpoints.ExchangeRoot, defaults.ExchangeRoot, kRootRefused),
                       NormalizedServiceRoot(endpoints.LoginRoot, defaults.LoginRoot, kRootRefused)};
    std::lock_guard<std::mutex> guard(gEndpointsLock);
    gEndpoints = std::move(next);
}

QString EwsServiceUrl()
{
    return EwsEndpoints().ExchangeRoot + QStringLiteral("/EWS/Exchange.asmx");
}

// ---- breaker ----

int64_t EwsClient::BreakerBackoffMs(int count)
{
    return TCircuitBreaker::BackoffMs(count);
}

TCircuitBreaker &EwsBreaker()
{
    // A function-local static, so a single breaker built on first use is shared by every client.
    // Its keys are lower-cased mailbox addresses and per-tenant token keys.
    static TCircuitBreaker breaker;
    return breaker;
}

void ResetEwsBreakers()
{
    EwsBreaker().Reset();
}

void NoteEwsFailure(const QString &key)
{
    EwsBreaker().NoteFailure(key);
}

void NoteEwsSuccess(const QString &key)
{
    EwsBreaker().NoteSuccess(key);
}

void CheckEwsBreaker(const QString &key, const QString &tokenKey)
{
    // Both the mailbox key and the token key are consulted, and any remaining wait stops the call
    // before network use.
    const int64_t remaining = EwsBreaker().RemainingMs(key, tokenKey);
    if (remaining > 0) {
        throw ENetworkError(QStringLiteral("Exchange Online (EWS) temporairement indisponible (nouvelle tentative "
                                           "automatique dans %1 s).")
                                .arg(TCircuitBreaker::SecondsRoundedUp(remaining)));
    }
}

void ApplyEwsTimeouts(THttpClient &client, const QString &key, int responseTimeoutMs)
{
    // The breaker picks the response and connect time-outs for the key, starting from the base
    // response time-out given.
    const TExchangeTimeouts timeouts = EwsBreaker().TimeoutsFor(key, responseTimeoutMs);
    client.SetResponseTimeoutMs(timeouts.ResponseMs);
    client.SetConnectTimeoutMs(timeouts.ConnectMs);
}

// ---- request text ----

QString EwsXmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Escapes &, <, > and " one UTF-16 unit at a time.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString BuildSoapEnvelope(const QString &mailbox)
{
    // The mailbox is escaped because it is placed inside element text of the impersonation header.
    // The body's element follows soap:Body, and SoapRequest closes the envelope.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">"
                          "<soap:Header>"
                          "<t:RequestServerVersion Version=\"Exchange2016\" />"
                          "<t:ExchangeImpersonation><t:ConnectingSID><t:PrimarySmtpAddress>") +
           EwsXmlEscape(mailbox) +
           QStringLiteral("</t:PrimarySmtpAddress></t:ConnectingSID></t:ExchangeImpersonation>"
                          "</soap:Header><soap:Body>");
}

// ---- XML reading ----

QDomNode FindXmlNode(const QDomNode &node, const QString &name)
{
    // Depth-first, in document order. The recursion is bounded by the depth check ReadEwsAnswer
    // makes before the document is built.
    if (node.isNull())
        return QDomNode();
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (SameName(child, name))
            return child;
        const QDomNode found = FindXmlNode(child, name);
        if (!found.isNull())
            return found;
    }
    return QDomNode();
}

// Matches nested inside other matches are collected too, in document order.
void CollectXmlNodes(const QDomNode &node, const QString &name, QList<QDomNode> &list)
{
    if (node.isNull())
        return;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (SameName(child, name))
            list.append(child);
        CollectXmlNodes(child, name, list);
    }
}

QString XmlNodeText(const QDomNode &node, const QString &name, const QString &def)
{
    const QDomNode found = FindXmlNode(node, name);
    if (found.isNull())
        return def;
    // text() joins all the descendant text of the first match.
    return found.toElement().text();
}

QString XmlAttrText(const QDomNode &node, const QString &attribute, const QString &def)
{
    // The default comes back only when the attribute is absent; an attribute present but empty
    // gives an empty string.
    if (node.isNull() || !node.isElement())
        return def;
    const QDomElement element = node.toElement();
    if (!element.hasAttribute(attribute))
        return def;
    return element.attribute(attribute);
}

// Looks at direct children only, unlike FindXmlNode.
QDomNode FindXmlChild(const QDomNode &node, const QString &name)
{
    if (node.isNull())
        return QDomNode();
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (SameName(child, name))
            return child;
    }
    return QDomNode();
}

// ---- answers ----

QDomDocument ReadEwsAnswer(int status, const QByteArray &body)
{
    // Only a non-200 status with an empty body stops here. An empty body with status 200 goes on
    // to the depth check and parsing.
    if (status != 200 && body.isEmpty())
        throw EEwsError(QStringLiteral("[HTTP %1] Echec appel EWS (réponse vide).").arg(status));

    if (NestedTooDeep(body)) {
        throw EEwsError(QStringLiteral("[HTTP %1] Réponse EWS illisible (plus de %2 niveaux d'éléments imbriqués).")
                            .arg(status)
                            .arg(kMaxXmlDepth));
    }
    QDomDocument doc;
    QString parseError;
    int line = 0;
    int column = 0;
    // The false argument turns namespace processing off, which is why lookups use prefixed names.
    if (!doc.setContent(body, false, &parseError, &line, &column)) {
        throw EEwsError(QStringLiteral("[HTTP %1] Réponse EWS illisible (XML invalide, ligne %2, colonne %3) : %4")
                            .arg(status)
                            .arg(line)
                            .arg(column)
                            .arg(parseError));
    }

    if (status != 200) {
        // On an HTTP error, the SOAP faultstring, when there is one, becomes the message.
        const QDomNode fault = FindXmlNode(doc, QStringLiteral("faultstring"));
        if (fault.isNull())
            throw EEwsError(QStringLiteral("[HTTP %1] Echec appel EWS.").arg(status));
        throw EEwsError(
            QStringLiteral("[HTTP %1] SOAP Fault EWS : %2").arg(status).arg(fault.toElement().text()));
    }

    // The first m:ResponseCode in document order decides. An answer without one is returned as it
    // is.
    const QDomNode code = FindXmlNode(doc, QStringLiteral("m:ResponseCode"));
    if (!code.isNull()) {
        const QString codeText = code.toElement().text();
        if (codeText != QLatin1String("NoError")) {
            const QDomNode messageText = FindXmlNode(doc, QStringLiteral("m:MessageText"));
            if (messageText.isNull())
                throw EEwsError(QStringLiteral("EWS %1").arg(codeText));
            throw EEwsError(QStringLiteral("EWS %1 : %2").arg(codeText, messageText.toElement().text()));
        }
    }
    return doc;
}

// ---- client ----

TEwsClient::TEwsClient(const QString &tenantId, const QString &clientId, const QString &clientSecret)
    : FTenantId(tenantId), FClientId(clientId), FClientSecret(clientSecret), FHttp(std::make_unique<THttpClient>())
{
    FHttp->SetConnectTimeoutMs(kConnectTimeoutMs);
    FHttp->SetResponseTimeoutMs(kResponseTimeoutMs);
}

TEwsClient::~TEwsClient() = default;

QString TEwsClient::TokenBreakerKey() const
{
    // Shared by every client of the same tenant, so token failures of one tenant trip a single
    // breaker entry.
    return QStringLiteral("#token:") + FTenantId;
}

QString TEwsClient::OperationLabel(const QString &body)
{
    // The first element name of the body is the label: "<m:GetItem Traversal=...>" becomes
    // "m:GetItem" after the "<" is dropped and the text is cut at the first space, ">", "/" or
    // line break.
    QString label = body.left(80).trimmed();
    if (label.startsWith(QLatin1Char('<')))
        label.remove(0, 1);
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('>') || c == QLatin1Char('/') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            label.truncate(i);
            break;
        }
    }
    return label;
}

bool TEwsClient::TokenFresh() const
{
    const int64_t expiry = FTokenExpiryTick.load();
    // A zero expiry means no token yet. The token counts as stale 60 s early: with expires_in 3600
    // at tick 1,000,000 the expiry is 4,600,000, and the token is fresh only while the tick is
    // below 4,540,000.
    return expiry != 0 && GlobalClock().TickMs() < expiry - 60000;
}

void TEwsClient::EnsureToken()
{
    // This first check runs without the lock, which the atomic expiry allows. The check is
    // repeated under FLock so that concurrent callers fetch only one token.
    if (TokenFresh())
        return;

    const TEwsEndpoints endpoints = EwsEndpoints();
    const QString url = endpoints.LoginRoot + QLatin1Char('/') + FormEncode(FTenantId) +
                        QStringLiteral("/oauth2/v2.0/token");
    const QString scope = endpoints.ExchangeRoot + QStringLiteral("/.default");
    const QByteArray body = (QStringLiteral("grant_type=client_credentials&client_id=") + FormEncode(FClientId) +
                             QStringLiteral("&client_secret=") + FormEncode(FClientSecret) +
                             QStringLiteral("&scope=") + FormEncode(scope))
                                .toUtf8();
    const QString tokenKey = TokenBreakerKey();

    std::lock_guard<std::mutex> guard(FLock);
    if (TokenFresh())
        return;

    THttpResponse response;
    {
        // The inner scope makes the time-outs come back before the status is examined.
        TTimeoutRestore restore(*FHttp);
        ApplyEwsTimeouts(*FHttp, tokenKey, kTokenResponseTimeoutMs);
        THttpRequest request;
        request.Method = QStringLiteral("POST");
        request.Url = url;
        request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.Body = body;
        try {
            response = TimedHttp(kSource, QStringLiteral("POST jeton"), url,
                                 [&] { return FHttp->Execute(request); }, -1);
        } catch (const std::exception &e) {
            NoteEwsFailure(tokenKey);
            throw ENetworkError(QStringLiteral("Impossible de joindre le serveur d'authentification Microsoft "
                                               "(pas de connexion internet ?) : %1")
                                    .arg(ServiceFailureText(e)));
        }
    }
    if (IsGatewayStatus(response.StatusCode)) {
        NoteEwsFailure(tokenKey);
        throw ENetworkError(
            QStringLiteral("Serveur d'authentification Microsoft temporairement indisponible (HTTP %1).")
                .arg(response.StatusCode));
    }
    // Any non-gateway answer, a 4xx included, counts as the server being reachable for the
    // breaker.
    NoteEwsSuccess(tokenKey);
    if (response.StatusCode != 200) {
        throw EEwsError(QStringLiteral("[HTTP %1] Echec authentification EWS : %2")
                            .arg(response.StatusCode)
                            .arg(QString::fromUtf8(response.Body)));
    }

    // Parsed without exceptions; invalid JSON gives a value that fails the is_object test.
    const TJson doc = TJson::parse(response.Body.constData(), response.Body.constData() + response.Body.size(),
                                   nullptr, false);
    if (!doc.is_object() || !doc.contains("access_token") || !doc["access_token"].is_string() ||
        !doc.contains("expires_in") || !doc["expires_in"].is_number_integer()) {
        // The answer is not quoted: it may hold part of a token.
        throw EEwsError(QStringLiteral("Réponse du serveur d'authentification illisible (jeton EWS)."));
    }
    const int64_t expiresIn = doc["expires_in"].get<int64_t>();
    FAccessToken = QString::fromStdString(doc["access_token"].get<std::string>());
    // expires_in is in seconds, so it is turned into milliseconds on the clock's tick scale.
    FTokenExpiryTick.store(GlobalClock().TickMs() + expiresIn * 1000);
}

QDomDocument TEwsClient::SoapRequest(const QString &mailbox, const QString &body)
{
    // The address goes into a header line as it is: a line break there
    // would let it add headers of its own.
    for (const QChar c : mailbox) {
        // This is checked before the breaker, the token or any network use.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            throw EEwsError(QStringLiteral("Adresse de boîte aux lettres refusée (caractère de contrôle) : %1")
                                .arg(QString(mailbox).replace(QLatin1Char('\r'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                         .remove(QChar(0))));
    }

    // The key is lower-cased so that one mailbox written in different cases shares one breaker
    // entry.
    const QString key = mailbox.toLower();
    const QString tokenKey = TokenBreakerKey();
    const QString operation = OperationLabel(body) + QLatin1Char(' ') + mailbox;
    const qint64 start = PerfStart();

    // This early check avoids fetching a token for a mailbox whose breaker is open.
    CheckEwsBreaker(key, tokenKey);
    EnsureToken();

    const QByteArray payload =
        (BuildSoapEnvelope(mailbox) + body + QStringLiteral("</soap:Body></soap:Envelope>")).toUtf8();
    const QString url = EwsServiceUrl();

    THttpResponse response;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Checked again under FLock because, while this call waited for the lock, another exchange
        // may have tripped the breaker.
        CheckEwsBreaker(key, tokenKey);
        TTimeoutRestore restore(*FHttp);
        ApplyEwsTimeouts(*FHttp, key, kSoapResponseTimeoutMs);
        // The time spent on the breaker, the token and the lock before sending is passed to
        // TimedHttp as the wait.
        const qint64 waitMs = PerfElapsedMs(start);

        THttpRequest request;
        request.Method = QStringLiteral("POST");
        request.Url = url;
        // FAccessToken is read under FLock, the same lock EnsureToken holds when it writes the
        // token.
        request.Headers.Add(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FAccessToken);
        request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("text/xml; charset=utf-8"));
        request.Headers.Add(QStringLiteral("X-AnchorMailbox"), mailbox);
        request.Body = payload;
        try {
            response = TimedHttp(kSource, operation, url, [&] { return FHttp->Execute(request); }, waitMs);
        } catch (const std::exception &e) {
            NoteEwsFailure(key);
            throw ENetworkError(
                QStringLiteral("Impossible de joindre le serveur EWS (pas de connexion internet ?) : %1")
                    .arg(ServiceFailureText(e)));
        }
    }

    const int status = response.StatusCode;
    if (IsGatewayStatus(status)) {
        NoteEwsFailure(key);
        throw ENetworkError(
            QStringLiteral("Exchange Online (EWS) temporairement indisponible (HTTP %1).").arg(status));
    }
    NoteEwsSuccess(key);

    // Status and body are interpreted only after the breaker has been told the outcome.
    return ReadEwsAnswer(status, response.Body);
}
