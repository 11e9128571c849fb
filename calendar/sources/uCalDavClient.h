#pragma once
// CalDAV access to the calendars of IMAP and JMAP accounts (RFC 4918, 4791,
// 5397): discovery of the account's calendars, a time-range listing of
// events, and reading, creating, replacing and deleting one event resource.
// A client is made for one operation or one background task and freed by its
// creator; one thread at a time.
//
// Credentials only travel over https to the server of the start URL: an
// http:// address, an href or calendar home on another scheme, host or port,
// and redirects to another host are refused before anything is sent there.

#include "uException.h"
#include "uHttpClient.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

class QDomDocument;
class QDomElement;

struct TCalDavCalendarInfo
{
    QString Href;         // the calendar collection's absolute URL
    QString DisplayName;
};

struct TCalDavEventInfo
{
    QString Href;         // the event resource's absolute URL
    QString ETag;         // as the server sent it, quotes included
    QString ICalData;
};

// The server answered, but not as required (status, XML, conflicts, rights),
// or a URL was refused before anything was sent.
TOLV_DECLARE_EXCEPTION(ECalDavError, Exception);

namespace CalDavClient {
// The request could not be built or the server could not be reached.
TOLV_DECLARE_EXCEPTION(ENetworkError, ENetworkErrorBase);
} // namespace CalDavClient

class TCalDavClient
{
public:
    // Keeps the start URL and the credentials; makes no request. Requests
    // carry Basic authorisation until UseBearerToken is called.
    TCalDavClient(const QString &AStartUrl, const QString &ALogin, const QString &APassword);
    ~TCalDavClient();
    TCalDavClient(const TCalDavClient &) = delete;
    TCalDavClient &operator=(const TCalDavClient &) = delete;

    // Every later request carries "Authorization: Bearer <token>".
    void UseBearerToken(const QString &AAccessToken);

    // The address of the account that the client serves (write guard).
    QString AccountEmail() const { return FAccountEmail; }
    void SetAccountEmail(const QString &AValue) { FAccountEmail = AValue; }
    // Refuse every write.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }

    // Scheme, host and port of the start URL, without a trailing "/"; the
    // whole start URL when it holds no "://" or no "/" after the host.
    QString Authority() const { return FAuthority; }
    QString StartUrl() const { return FStartUrl; }
    // The value of the "Authorization" header of every request.
    QString AuthorizationHeader() const;
    // An href of the server as an absolute URL.
    QString AbsoluteUrl(const QString &AHref) const;
    // A PEM file of trusted CAs instead of the system store (tests).
    void SetCaFile(const QString &APath);

    // The calendars reachable from the start URL; never empty (raises).
    QList<TCalDavCalendarInfo> DiscoverCalendars();
    // The event resources with a VEVENT overlapping [AFromUtc, AToUtc).
    QList<TCalDavEventInfo> ListEvents(const QString &ACalendarHref, const QDateTime &AFromUtc,
                                       const QDateTime &AToUtc);
    TCalDavEventInfo GetEvent(const QString &AEventHref);
    // Creates the resource CalDavResourceName(AUid) in the calendar.
    TCalDavEventInfo CreateEvent(const QString &ACalendarHref, const QString &AUid, const QString &AICalData);
    // Replaces a resource whose ETag is still AETag; returns the new ETag.
    QString UpdateEvent(const QString &AEventHref, const QString &AETag, const QString &AICalData);
    // Deletes a resource whose ETag is still AETag; a resource already gone is no error.
    void DeleteEvent(const QString &AEventHref, const QString &AETag);

    // The readers of the server's multistatus answers, as the operations
    // above use them.
    // The first answer of the discovery (PROPFIND depth 0 on the start URL):
    // the calendar itself when the start URL is one (its name defaulting to
    // "Calendrier"), else nothing with APrincipalUrl set to the absolute
    // address of the user's principal ("" when none is named). Raises
    // ECalDavError when the answer holds no response.
    QList<TCalDavCalendarInfo> CalendarsOfStartAnswer(const QDomDocument &ADoc, QString &APrincipalUrl) const;
    // The calendars of the home's listing (PROPFIND depth 1): the calendar
    // collections answered with 200 other than the home itself, by absolute
    // address (named by their href when they have no name). Raises
    // ECalDavError when there is none.
    QList<TCalDavCalendarInfo> CalendarsOfHomeListing(const QDomDocument &ADoc, const QString &AHomeUrl) const;
    // The events of a calendar query's report: every response answered with
    // 200 with an href and calendar data.
    QList<TCalDavEventInfo> EventsOfReport(const QDomDocument &ADoc) const;

    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ResponseTimeoutMs = 30000;

private:
    void CheckUrl(const QString &AUrl) const;
    THttpResponse RawRequest(const QString &AMethod, const QString &AUrl, const QString &ABody,
                             const THttpHeaders &AExtra);
    QDomDocument XmlRequest(const QString &AMethod, const QString &AUrl, const QString &ABody,
                            const QString &ADepth);
    TCalDavEventInfo FetchEvent(const QString &AUrl);
    void EnsureWritable(const QString &AHref) const;
    QString FindCalendarHome(const QString &AUrl);

    QString FAuthority;
    QString FStartUrl;
    QString FLogin;
    QString FPassword;
    bool FUseBearer = false;
    QString FAccessToken;
    bool FReadOnly = false;
    QString FAccountEmail;
    std::unique_ptr<THttpClient> FHttp;
};

// The checks of every multistatus answer: 401 and 404 raise their own
// messages, any status but 207 and 200 raises with the start of the body; a
// body with a document type declaration is refused, one that is not XML
// raises with the parser's position. AMethod and AUrl name the request in
// the messages.
QDomDocument ReadCalDavXmlAnswer(int AStatus, const QByteArray &ABody, const QString &AMethod, const QString &AUrl);
// The href of the calendar home that a PROPFIND of "calendar-home-set"
// answers, "" when it names none.
QString CalDavCalendarHomeOf(const QDomDocument &ADoc);

// The name of a new event's resource in its calendar: the UID + ".ics" when
// the UID is a plain name (ASCII letters, digits, "-", "_", "@", "."; no
// leading dot, no ".."), else a hash of the UID + ".ics". The UID inside the
// event is not touched.
QString CalDavResourceName(const QString &AUid);
// yyyymmdd"T"hhnnss"Z" of a UTC time, without conversion.
QString FormatCalDavUtc(const QDateTime &AUtc);
// The body of a failed write, for its error message: trimmed, line breaks as
// spaces, cut to 400 characters plus "...", prefixed by " Reponse : "; empty
// when there is no body.
QString CalDavErrorBodySnippet(const THttpResponse &AResponse);
