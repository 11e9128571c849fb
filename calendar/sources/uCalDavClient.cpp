/*
 * Talks to a CalDAV server: it finds the account's calendars, lists the events in a time range,
 * and reads, creates, updates and deletes single events. Every request goes through RawRequest. It
 * checks that the URL is https on the start URL's origin, adds the Authorization header (Basic
 * from login and password, or Bearer once a token is set) and turns transport failures into
 * network errors. XML answers pass through ReadCalDavXmlAnswer, which turns HTTP statuses into
 * errors, refuses document type declarations and parses with namespaces. The helpers in the
 * anonymous namespace then search the DOM by namespace and local name. Hrefs from the server are
 * made absolute against the authority of the start URL, and writes send ETags so that a change
 * made elsewhere ends in a conflict error.
 */
#include "uCalDavClient.h"

#include "uPerfLog.h"
#include "uPermissions.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The two namespace URIs that every lookup matches against. The prefixes in an answer may be
// anything, because only the URI is compared.
const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
// Bounds the recursion in Collect, so a deeply nested answer cannot exhaust the stack. Elements
// 200 or more levels below the starting node are never searched.
constexpr int kMaxXmlDepth = 200;

// Namespace and local name are both compared case-insensitively. namespaceURI is only filled when
// the document was parsed with namespace processing, which ReadCalDavXmlAnswer turns on.
bool Matches(const QDomElement &AElement, const QString &ANamespace, const QString &AName)
{
    return AElement.namespaceURI().compare(ANamespace, Qt::CaseInsensitive) == 0 &&
           AElement.localName().compare(AName, Qt::CaseInsensitive) == 0;
}

// Searches depth-first, in document order, below ANode but not ANode itself. In all-matches mode
// it keeps descending into a matching element, so a match nested inside another match is collected
// too.
void Collect(const QDomElement &ANode, const QString &ANamespace, const QString &AName, int ADepth,
             QList<QDomElement> &AOut, bool AFirstOnly)
{
    if (ADepth >= kMaxXmlDepth)
        return;
    for (QDomElement c = ANode.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (Matches(c, ANamespace, AName)) {
            AOut.append(c);
            if (AFirstOnly)
                return;
        }
        Collect(c, ANamespace, AName, ADepth + 1, AOut, AFirstOnly);
        // In first-only mode this stops the loop over siblings once the recursion below has found
        // something, so the result is the first match in document order.
        if (AFirstOnly && !AOut.isEmpty())
            return;
    }
}

// Returns a null element when nothing matches, and callers test it with isNull.
QDomElement FindXmlElement(const QDomElement &ANode, const QString &ANamespace, const QString &AName)
{
    QList<QDomElement> found;
    Collect(ANode, ANamespace, AName, 0, found, true);
    return found.isEmpty() ? QDomElement() : found.first();
}

QList<QDomElement> FindXmlElements(const QDomElement &ANode, const QString &ANamespace, const QString &AName)
{
    QList<QDomElement> found;
    Collect(ANode, ANamespace, AName, 0, found, false);
    return found;
}

// Gives an empty string both when the element is absent and when it is empty. QDomElement::text
// joins the text of all descendants.
QString XmlElementText(const QDomElement &ANode, const QString &ANamespace, const QString &AName)
{
    const QDomElement e = FindXmlElement(ANode, ANamespace, AName);
    return e.isNull() ? QString() : e.text();
}

// Takes the first DAV href found anywhere inside the response, in document order, with surrounding
// whitespace removed.
QString ResponseHref(const QDomElement &AResponse)
{
    return XmlElementText(AResponse, kDav, QStringLiteral("href")).trimmed();
}

// A response counts as a calendar only when its DAV resourcetype holds a CalDAV calendar element,
// for example <D:resourcetype><D:collection/><C:calendar/></D:resourcetype>.
bool IsCalendarResponse(const QDomElement &AResponse)
{
    const QDomElement type = FindXmlElement(AResponse, kDav, QStringLiteral("resourcetype"));
    return !type.isNull() && !FindXmlElement(type, kCalDav, QStringLiteral("calendar")).isNull();
}

// A status line such as "HTTP/1.1 200 OK" contains " 200 ". The spaces on both sides keep a code
// like 2000 from matching. One such propstat among several is enough.
bool HasOkPropstat(const QDomElement &AResponse)
{
    for (const QDomElement &p : FindXmlElements(AResponse, kDav, QStringLiteral("propstat")))
        if (XmlElementText(p, kDav, QStringLiteral("status")).contains(QLatin1String(" 200 ")))
            return true;
    return false;
}

// Reads the href nested in a holder property such as current-user-principal or calendar-home-set.
// It is empty when the holder or its href is absent.
QString HrefIn(const QDomElement &AResponse, const QString &ANamespace, const QString &AName)
{
    const QDomElement holder = FindXmlElement(AResponse, ANamespace, AName);
    return holder.isNull() ? QString() : XmlElementText(holder, kDav, QStringLiteral("href")).trimmed();
}

// True when the prolog holds a document type declaration. The reader
// stops at it, before the declaration's entities are used, and works out the
// encoding as the document parser does.
bool HasDocumentType(const QByteArray &ABody)
{
    QXmlStreamReader reader(ABody);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return true;
        // The first start element ends the prolog, so no declaration can follow it. An unreadable
        // body also returns false here, and the full parse in ReadCalDavXmlAnswer then reports it.
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

// kPropfindHead opens a propfind with the D and C prefixes and an open prop element. Callers put
// the requested property elements between it and kPropfindTail.
const QString kXmlHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
const QString kPropfindHead =
    kXmlHead + QStringLiteral("<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>");
const QString kPropfindTail = QStringLiteral("</D:prop></D:propfind>");

QString ConflictMessage()
{
    return QStringLiteral("L'evenement a ete modifie entre-temps sur le serveur (conflit de version) - recharger "
                          "avant de reessayer.");
}

// Scheme, host and port of a URL, for comparisons.
QString Origin(const QUrl &AUrl)
{
    return AUrl.scheme().toLower() + QStringLiteral("://") + AUrl.host().toLower() + QLatin1Char(':') +
           QString::number(AUrl.port(AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

QString CalDavResourceName(const QString &AUid)
{
    // Servers decode a percent-encoded "/" or ".." before they store, so an
    // encoded UID can still name a resource in another collection: only a
    // plain name is used as it stands.
    bool safe = !AUid.isEmpty() && !AUid.startsWith(QLatin1Char('.')) && !AUid.contains(QLatin1String(".."));
    for (const QChar c : AUid) {
        const char16_t u = c.unicode();
        safe = safe && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_' || u == '@' || u == '.');
    }
    // The hashed name is the first 40 hex digits of the SHA-256 of the UTF-8 UID, plus ".ics".
    if (safe)
        return AUid + QStringLiteral(".ics");
    // The same UID always gives the same name, so that If-None-Match still
    // refuses a second copy of one event.
    return QString::fromLatin1(QCryptographicHash::hash(AUid.toUtf8(), QCryptographicHash::Sha256).toHex().left(40)) +
           QStringLiteral(".ics");
}

// Formats the value as given and appends 'Z' without converting, so the caller must pass a UTC
// time. For example, 09:05:07 gives "...T090507Z".
QString FormatCalDavUtc(const QDateTime &AUtc)
{
    return AUtc.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T') +
           AUtc.time().toString(QStringLiteral("HHmmss")) + QLatin1Char('Z');
}

// Carriage returns and line feeds become spaces, and the text is cut to 400 characters plus "...".
// The result is empty for a blank body, so callers can append it to a message without testing it.
QString CalDavErrorBodySnippet(const THttpResponse &AResponse)
{
    QString text = QString::fromUtf8(AResponse.Body).trimmed();
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 400)
        text = text.left(400) + QStringLiteral("...");
    return text.isEmpty() ? QString() : QStringLiteral(" Reponse : ") + text;
}

TCalDavClient::TCalDavClient(const QString &AStartUrl, const QString &ALogin, const QString &APassword)
    : FStartUrl(AStartUrl), FLogin(ALogin), FPassword(APassword), FHttp(std::make_unique<THttpClient>())
{
    FHttp->SetConnectTimeoutMs(ConnectTimeoutMs);
    FHttp->SetResponseTimeoutMs(ResponseTimeoutMs);
    const qsizetype scheme = AStartUrl.indexOf(QStringLiteral("://"));
    const qsizetype slash = scheme < 0 ? -1 : AStartUrl.indexOf(QLatin1Char('/'), scheme + 3);
    FAuthority = slash < 0 ? AStartUrl : AStartUrl.left(slash);
}

TCalDavClient::~TCalDavClient() = default;

// Once it is called, AuthorizationHeader sends this token instead of Basic credentials for every
// later request.
void TCalDavClient::UseBearerToken(const QString &AAccessToken)
{
    FUseBearer = true;
    FAccessToken = AAccessToken;
}

void TCalDavClient::SetCaFile(const QString &APath)
{
    FHttp->SetCaFile(APath);
}

QString TCalDavClient::AuthorizationHeader() const
{
    if (FUseBearer)
        return QStringLiteral("Bearer ") + FAccessToken;
    // Basic credentials are the base64 of "login:password". Any CR or LF is removed so that the
    // header stays on one line.
    QByteArray b64 = (FLogin + QLatin1Char(':') + FPassword).toUtf8().toBase64();
    b64.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QStringLiteral("Basic ") + QString::fromLatin1(b64);
}

QString TCalDavClient::AbsoluteUrl(const QString &AHref) const
{
    if (AHref.isEmpty())
        return QString();
    if (AHref.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        AHref.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return AHref;
    if (AHref.startsWith(QLatin1Char('/')))
        return FAuthority + AHref;
    return FAuthority + QLatin1Char('/') + AHref;
}

// Refuses any URL that is not https, or whose origin differs from the start URL's. Hrefs taken
// from server answers are therefore checked before a request carries the Authorization header. An
// empty host is refused as well.
void TCalDavClient::CheckUrl(const QString &AUrl) const
{
    const QUrl url(AUrl);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw ECalDavError(QStringLiteral("Connexion CalDAV refusée : %1 n'est pas une adresse https.").arg(AUrl));
    const QUrl start(FStartUrl);
    if (Origin(url) != Origin(start) || url.host().isEmpty())
        throw ECalDavError(QStringLiteral("Connexion CalDAV refusée : %1 n'est pas sur le serveur du compte.").arg(AUrl));
}

THttpResponse TCalDavClient::RawRequest(const QString &AMethod, const QString &AUrl, const QString &ABody,
                                        const THttpHeaders &AExtra)
{
    CheckUrl(AUrl);
    // Strict parsing rejects malformed URLs before anything is sent.
    const QUrl url(AUrl, QUrl::StrictMode);
    if (!url.isValid())
        throw CalDavClient::ENetworkError(QStringLiteral("URL CalDAV invalide (%1) : %2").arg(AUrl, url.errorString()));
    THttpRequest request;
    request.Method = AMethod;
    request.Url = AUrl;
    request.Headers.Add(QStringLiteral("Authorization"), AuthorizationHeader());
    for (const THttpHeader &h : AExtra.Items())
        request.Headers.Add(h.Name, h.Value);
    if (!ABody.isEmpty())
        request.Body = ABody.toUtf8();
    // At most five redirects are followed, under the HttpRedirectSameHostHttps rule of the HTTP
    // client.
    request.MaxRedirects = 5;
    request.AllowRedirect = HttpRedirectSameHostHttps;
    try {
        return TimedHttp(QStringLiteral("CalDAV"), AMethod, AUrl, [&] { return FHttp->Execute(request); }, -1);
    } catch (const EHttpTransportError &e) {
        // A curl code of 0 is reported as an invalid URL; any other code is reported as an
        // unreachable server.
        if (e.CurlCode() == 0)
            throw CalDavClient::ENetworkError(QStringLiteral("URL CalDAV invalide (%1) : %2").arg(AUrl, e.Message()));
        throw CalDavClient::ENetworkError(
            QStringLiteral("Impossible de joindre le serveur CalDAV (%1) - pas de connexion internet, URL/port "
                           "incorrects, ou certificat invalide : %2")
                .arg(AUrl, e.Message()));
    }
}

// Maps 401 and 404 to specific errors. Any status other than 200 or 207 becomes a generic error
// that quotes up to 300 characters of the body. Only a 200 or 207 body reaches the XML checks
// below.
QDomDocument ReadCalDavXmlAnswer(int AStatus, const QByteArray &ABody, const QString &AMethod, const QString &AUrl)
{
    if (AStatus == 401)
        throw ECalDavError(QStringLiteral("Identifiants CalDAV refuses (401) - verifier login/mot de passe."));
    if (AStatus == 404)
        throw ECalDavError(QStringLiteral("URL CalDAV introuvable (404) : %1").arg(AUrl));
    if (AStatus != 207 && AStatus != 200) {
        QString body = QString::fromUtf8(ABody).trimmed();
        if (body.size() > 300)
            body = body.left(300) + QStringLiteral("...");
        if (!body.isEmpty())
            throw ECalDavError(QStringLiteral("[HTTP %1] Echec requete %2 CalDAV sur %3. Reponse serveur : %4")
                                   .arg(AStatus)
                                   .arg(AMethod, AUrl, body));
        throw ECalDavError(QStringLiteral("[HTTP %1] Echec requete %2 CalDAV sur %3.").arg(AStatus).arg(AMethod, AUrl));
    }
    // No document type declaration is ever parsed (entities could expand),
    // in whatever encoding the body is written.
    if (ABody.toUpper().contains("<!DOCTYPE") || HasDocumentType(ABody))
        throw ECalDavError(
            QStringLiteral("Reponse CalDAV refusee (DOCTYPE non autorisé dans un multistatus) sur %1.").arg(AUrl));
    QDomDocument doc;
    QString error;
    int line = 0, column = 0;
    // The true argument turns on namespace processing, which Matches relies on. A parse failure
    // reports the parser's message, line and column.
    if (!doc.setContent(ABody, true, &error, &line, &column))
        throw ECalDavError(QStringLiteral("Reponse CalDAV illisible (XML invalide) sur %1 : %2 (ligne %3, colonne %4)")
                               .arg(AUrl, error)
                               .arg(line)
                               .arg(column));
    return doc;
}

// Reads the calendar-home-set href of the first response. It is empty when the answer has no
// response or no such property.
QString CalDavCalendarHomeOf(const QDomDocument &ADoc)
{
    const QDomElement response = FindXmlElement(ADoc.documentElement(), kDav, QStringLiteral("response"));
    return response.isNull() ? QString() : HrefIn(response, kCalDav, QStringLiteral("calendar-home-set"));
}

// Sends the body as UTF-8 XML with the given Depth header. "0" asks about the resource alone, and
// "1" asks about it and its direct children.
QDomDocument TCalDavClient::XmlRequest(const QString &AMethod, const QString &AUrl, const QString &ABody,
                                       const QString &ADepth)
{
    const THttpResponse r =
        RawRequest(AMethod, AUrl, ABody,
                   {{QStringLiteral("Content-Type"), QStringLiteral("application/xml; charset=utf-8")},
                    {QStringLiteral("Depth"), ADepth}});
    return ReadCalDavXmlAnswer(r.StatusCode, r.Body, AMethod, AUrl);
}

QString TCalDavClient::FindCalendarHome(const QString &AUrl)
{
    return CalDavCalendarHomeOf(XmlRequest(QStringLiteral("PROPFIND"), AUrl,
                                           kPropfindHead + QStringLiteral("<C:calendar-home-set/>") + kPropfindTail,
                                           QStringLiteral("0")));
}

// When the start URL is itself a calendar, returns that one calendar: its href (or the start URL
// if the href is empty) and its display name (or "Calendrier"). Otherwise it returns an empty list
// and passes back the principal URL, which may be empty. It throws when the answer has no response
// at all.
QList<TCalDavCalendarInfo> TCalDavClient::CalendarsOfStartAnswer(const QDomDocument &ADoc, QString &APrincipalUrl) const
{
    APrincipalUrl.clear();
    const QDomElement response = FindXmlElement(ADoc.documentElement(), kDav, QStringLiteral("response"));
    if (response.isNull())
        throw ECalDavError(QStringLiteral("Reponse CalDAV vide/inattendue sur %1 (aucun <D:response>).").arg(FStartUrl));
    if (IsCalendarResponse(response)) {
        const QString href = AbsoluteUrl(ResponseHref(response));
        QString name = XmlElementText(response, kDav, QStringLiteral("displayname"));
        if (name.isEmpty())
            name = QStringLiteral("Calendrier");
        return {{href.isEmpty() ? FStartUrl : href, name}};
    }
    APrincipalUrl = AbsoluteUrl(HrefIn(response, kDav, QStringLiteral("current-user-principal")));
    return {};
}

// Skips responses without a 200 propstat, responses with an empty href, the home collection itself
// (its absolute URL compared case-insensitively) and anything that is not a calendar. An empty
// display name falls back to the href. It throws when no calendar is left.
QList<TCalDavCalendarInfo> TCalDavClient::CalendarsOfHomeListing(const QDomDocument &ADoc,
                                                                 const QString &AHomeUrl) const
{
    QList<TCalDavCalendarInfo> result;
    for (const QDomElement &r : FindXmlElements(ADoc.documentElement(), kDav, QStringLiteral("response"))) {
        if (!HasOkPropstat(r))
            continue;
        const QString href = ResponseHref(r);
        if (href.isEmpty() || AbsoluteUrl(href).compare(AHomeUrl, Qt::CaseInsensitive) == 0 || !IsCalendarResponse(r))
            continue;
        const QString name = XmlElementText(r, kDav, QStringLiteral("displayname"));
        result.append({AbsoluteUrl(href), name.isEmpty() ? href : name});
    }
    if (result.isEmpty())
        throw ECalDavError(QStringLiteral("Aucun calendrier trouve sous %1 (calendar-home-set vide).").arg(AHomeUrl));
    return result;
}

// Keeps only responses with a 200 propstat, a non-empty href and non-empty calendar data. The ETag
// may be empty.
QList<TCalDavEventInfo> TCalDavClient::EventsOfReport(const QDomDocument &ADoc) const
{
    QList<TCalDavEventInfo> result;
    for (const QDomElement &r : FindXmlElements(ADoc.documentElement(), kDav, QStringLiteral("response"))) {
        if (!HasOkPropstat(r))
            continue;
        const QString href = AbsoluteUrl(ResponseHref(r));
        if (href.isEmpty())
            continue;
        TCalDavEventInfo e{href, XmlElementText(r, kDav, QStringLiteral("getetag")),
                           XmlElementText(r, kCalDav, QStringLiteral("calendar-data"))};
        if (!e.ICalData.isEmpty())
            result.append(e);
    }
    return result;
}

// Discovery runs in this order: a depth-0 PROPFIND on the start URL, which may already be a
// calendar; then the calendar home from the principal; then the calendar home asked of the start
// URL; and finally a depth-1 listing of the home.
QList<TCalDavCalendarInfo> TCalDavClient::DiscoverCalendars()
{
    const QDomDocument first = XmlRequest(
        QStringLiteral("PROPFIND"), FStartUrl,
        kPropfindHead + QStringLiteral("<D:current-user-principal/><D:resourcetype/><D:displayname/>") + kPropfindTail,
        QStringLiteral("0"));
    QString principal;
    const QList<TCalDavCalendarInfo> direct = CalendarsOfStartAnswer(first, principal);
    if (!direct.isEmpty())
        return direct;
    QString home;
    // The principal is asked first. The start URL is asked only when there is no principal or the
    // principal gave no home.
    if (!principal.isEmpty())
        home = FindCalendarHome(principal);
    if (home.isEmpty())
        home = FindCalendarHome(FStartUrl);
    if (home.isEmpty())
        throw ECalDavError(QStringLiteral("Calendrier introuvable sur %1 (ni current-user-principal, ni "
                                          "calendar-home-set, ni calendrier direct) - verifier l'URL CalDAV saisie.")
                               .arg(FStartUrl));
    const QString homeUrl = AbsoluteUrl(home);
    return CalendarsOfHomeListing(XmlRequest(QStringLiteral("PROPFIND"), homeUrl,
                                             kPropfindHead + QStringLiteral("<D:resourcetype/><D:displayname/>") +
                                                 kPropfindTail,
                                             QStringLiteral("1")),
                                  homeUrl);
}

// Sends a calendar-query REPORT that keeps only VEVENTs within the UTC time range and asks for
// each event's ETag and calendar data.
QList<TCalDavEventInfo> TCalDavClient::ListEvents(const QString &ACalendarHref, const QDateTime &AFromUtc,
                                                  const QDateTime &AToUtc)
{
    const QString body =
        kXmlHead +
        QStringLiteral("<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
                       "<D:getetag/><C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\">"
                       "<C:comp-filter name=\"VEVENT\">") +
        QStringLiteral("<C:time-range start=\"%1\" end=\"%2\"/>").arg(FormatCalDavUtc(AFromUtc), FormatCalDavUtc(AToUtc)) +
        QStringLiteral("</C:comp-filter></C:comp-filter></C:filter></C:calendar-query>");
    return EventsOfReport(
        XmlRequest(QStringLiteral("REPORT"), AbsoluteUrl(ACalendarHref), body, QStringLiteral("1")));
}

// Only a 200 counts as success. The ETag comes from the response header and may be empty.
TCalDavEventInfo TCalDavClient::FetchEvent(const QString &AUrl)
{
    const THttpResponse r = RawRequest(QStringLiteral("GET"), AUrl, QString(), {});
    if (r.StatusCode != 200)
        throw ECalDavError(QStringLiteral("[HTTP %1] Lecture evenement CalDAV echouee sur %2.").arg(r.StatusCode).arg(AUrl));
    return {AUrl, r.Headers.Value(QStringLiteral("ETag")), QString::fromUtf8(r.Body)};
}

TCalDavEventInfo TCalDavClient::GetEvent(const QString &AEventHref)
{
    return FetchEvent(AbsoluteUrl(AEventHref));
}

// The read-only flag refuses every write. The permission check on the account runs only when an
// account e-mail is set, so an empty e-mail skips it.
void TCalDavClient::EnsureWritable(const QString &AHref) const
{
    if (FReadOnly)
        throw ECalDavError(QStringLiteral("Calendrier en lecture seule pour ce compte."));
    if (!FAccountEmail.isEmpty() && !CanWriteCalendarUrl(FAccountEmail, AHref))
        throw ECalDavError(QStringLiteral("Calendrier en lecture seule (ou non autorise) pour ce compte."));
}

// The resource URL is the collection URL, with a trailing '/' ensured, followed by
// CalDavResourceName(AUid). With If-None-Match "*" the server must refuse to overwrite an existing
// resource; 200, 201 and 204 count as success.
TCalDavEventInfo TCalDavClient::CreateEvent(const QString &ACalendarHref, const QString &AUid,
                                            const QString &AICalData)
{
    EnsureWritable(ACalendarHref);
    QString url = AbsoluteUrl(ACalendarHref);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    url += CalDavResourceName(AUid);
    const THttpResponse r =
        RawRequest(QStringLiteral("PUT"), url, AICalData,
                   {{QStringLiteral("Content-Type"), QStringLiteral("text/calendar; charset=utf-8")},
                    {QStringLiteral("If-None-Match"), QStringLiteral("*")}});
    if (r.StatusCode != 201 && r.StatusCode != 200 && r.StatusCode != 204)
        throw ECalDavError(QStringLiteral("[HTTP %1] Creation evenement CalDAV echouee sur %2.%3")
                               .arg(r.StatusCode)
                               .arg(url, CalDavErrorBodySnippet(r)));
    TCalDavEventInfo info{url, r.Headers.Value(QStringLiteral("ETag")), AICalData};
    // Without an ETag in the answer, a GET fetches it. The event data then comes from the server
    // rather than from AICalData.
    if (info.ETag.isEmpty())
        info = FetchEvent(url);
    return info;
}

QString TCalDavClient::UpdateEvent(const QString &AEventHref, const QString &AETag, const QString &AICalData)
{
    EnsureWritable(AEventHref);
    const QString url = AbsoluteUrl(AEventHref);
    const THttpResponse r = RawRequest(QStringLiteral("PUT"), url, AICalData,
                                       {{QStringLiteral("Content-Type"), QStringLiteral("text/calendar; charset=utf-8")},
                                        {QStringLiteral("If-Match"), AETag}});
    // If-Match carries the ETag that was last read. A 412 means the event changed on the server
    // since then.
    if (r.StatusCode == 412)
        throw ECalDavError(ConflictMessage());
    if (r.StatusCode == 201) {
        // Some servers answer 201 to every PUT: only a Location naming
        // another resource means a second copy was made.
        const QString location = r.Headers.Value(QStringLiteral("Location"));
        if (!location.isEmpty() && QUrl(url).resolved(QUrl(location)) != QUrl(url))
            throw ECalDavError(
                QStringLiteral("[HTTP 201] Le serveur CalDAV a cree un NOUVEL evenement au lieu de modifier "
                               "l'existant (limitation connue de Google Calendar) sur %1 - verifiez s'il existe un "
                               "doublon de cet evenement et supprimez l'ancien si besoin.")
                    .arg(url));
    } else if (r.StatusCode != 200 && r.StatusCode != 204) {
        throw ECalDavError(QStringLiteral("[HTTP %1] Modification evenement CalDAV echouee sur %2.%3")
                               .arg(r.StatusCode)
                               .arg(url, CalDavErrorBodySnippet(r)));
    }
    const QString etag = r.Headers.Value(QStringLiteral("ETag"));
    // When the answer has no ETag, a GET reads the new one, so the caller always receives the
    // current ETag for the next write.
    return etag.isEmpty() ? FetchEvent(url).ETag : etag;
}

void TCalDavClient::DeleteEvent(const QString &AEventHref, const QString &AETag)
{
    EnsureWritable(AEventHref);
    const QString url = AbsoluteUrl(AEventHref);
    const THttpResponse r = RawRequest(QStringLiteral("DELETE"), url, QString(), {{QStringLiteral("If-Match"), AETag}});
    if (r.StatusCode == 412)
        throw ECalDavError(ConflictMessage());
    // A 404 counts as success, because the event is already gone. A 412 has already been reported
    // as a conflict.
    if (r.StatusCode != 200 && r.StatusCode != 204 && r.StatusCode != 404)
        throw ECalDavError(QStringLiteral("[HTTP %1] Suppression evenement CalDAV echouee sur %2.%3")
                               .arg(r.StatusCode)
                               .arg(url, CalDavErrorBodySnippet(r)));
}
