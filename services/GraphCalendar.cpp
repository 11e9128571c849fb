// Graph operations on a mailbox's calendars and events. Writes are checked
// against the mailbox restrictions before anything is sent.
#include "GraphClient.h"
#include "GraphRequestText.h"

using namespace GraphText;

namespace {

// Shared $select list, so SearchEvents and GetEventInstances return the same subset of properties,
// including series links and reminder settings.
const QString kEventFields = QStringLiteral(
    "subject,start,end,isAllDay,id,type,seriesMasterId,location,isReminderOn,reminderMinutesBeforeStart");

// Asks Graph to express event times in the given zone; "UTC" yields outlook.timezone="UTC". The
// zone name is inserted as is.
THttpHeaders PreferTimeZone(const QString &timeZone)
{
    return THttpHeaders{
        {QStringLiteral("Prefer"), QStringLiteral("outlook.timezone=\"") + timeZone + QLatin1Char('"')}};
}

// Pairs the text from FormatGraphDateTime with a zone name, the shape CreateEvent uses for both
// start and end.
TJson DateTimeZone(const QDateTime &value, const QString &timeZone)
{
    TJson d = TJson::object();
    d["dateTime"] = Str(TGraphClient::FormatGraphDateTime(value));
    d["timeZone"] = Str(timeZone);
    return d;
}

} // namespace

// With no calendar id, event paths hang directly off the user; otherwise the id is escaped as a
// single path segment under "/calendars/".
QString TGraphClient::CalendarBasePath(const QString &userEmail, const QString &calendarId)
{
    if (calendarId.isEmpty())
        return UserPath(userEmail);
    return UserPath(userEmail) + QStringLiteral("/calendars/") + Seg(calendarId);
}

// Follows every page but keeps only id, name and the default flag of each calendar.
TGraphJsonPtr TGraphClient::GetCalendars(const QString &userEmail)
{
    return ReadAllPages(UserPath(userEmail) + QStringLiteral("/calendars?$select=") +
                        Enc(QStringLiteral("id,name,isDefaultCalendar")));
}

// Both bounds are formatted, then escaped as query values.
TGraphJsonPtr TGraphClient::GetCalendarView(const QString &userEmail, const QDateTime &start, const QDateTime &end,
                                            const QString &timeZone, const QString &calendarId)
{
    // Every page, each asked with the same time zone.
    return ReadAllPages(CalendarBasePath(userEmail, calendarId) + QStringLiteral("/calendarView?startDateTime=") +
                            Enc(FormatGraphDateTime(start)) + QStringLiteral("&endDateTime=") +
                            Enc(FormatGraphDateTime(end)),
                        PreferTimeZone(timeZone));
}

// One request and no paging, so at most `top` events; no $select and no Prefer header are sent.
TGraphJsonPtr TGraphClient::GetEvents(const QString &userEmail, int top)
{
    return DoJsonRequest(QStringLiteral("GET"), UserPath(userEmail) + QStringLiteral("/events?$top=") + QString::number(top),
                         nullptr);
}

TGraphJsonPtr TGraphClient::SearchEvents(const QString &userEmail, const QString &subjectContains, int top,
                                         const QString &calendarId)
{
    QString subject = subjectContains;
    // Doubles single quotes for the OData string literal: O'Neil becomes
    // contains(subject,'O''Neil'); the whole filter is then percent-encoded.
    subject.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString filter = QStringLiteral("contains(subject,'") + subject + QStringLiteral("')");
    // Latest start first and only the first `top` matches, from a single page, with times asked in
    // UTC.
    return DoJsonRequest(QStringLiteral("GET"),
                         CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events?$filter=") + Enc(filter) +
                             QStringLiteral("&$orderby=") + Enc(QStringLiteral("start/dateTime desc")) +
                             QStringLiteral("&$top=") + QString::number(top) + QStringLiteral("&$select=") +
                             Enc(kEventFields),
                         nullptr, PreferTimeZone(QStringLiteral("UTC")));
}

TGraphJsonPtr TGraphClient::GetEventInstances(const QString &userEmail, const QString &eventId,
                                              const QDateTime &startUtc, const QDateTime &endUtc, int top,
                                              const QString &calendarId)
{
    // Occurrences of one series inside the window; one page of at most `top`, in UTC.
    return DoJsonRequest(QStringLiteral("GET"),
                         CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events/") + Seg(eventId) +
                             QStringLiteral("/instances?startDateTime=") + Enc(FormatGraphDateTime(startUtc)) +
                             QStringLiteral("&endDateTime=") + Enc(FormatGraphDateTime(endUtc)) +
                             QStringLiteral("&$top=") + QString::number(top) + QStringLiteral("&$select=") +
                             Enc(kEventFields),
                         nullptr, PreferTimeZone(QStringLiteral("UTC")));
}

TGraphJsonPtr TGraphClient::GetEvent(const QString &userEmail, const QString &eventId, const QString &select,
                                     const QString &calendarId)
{
    QString path = CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events/") + Seg(eventId);
    // With an empty select, the full event is returned.
    if (!select.isEmpty())
        path += QStringLiteral("?$select=") + Enc(select);
    return DoJsonRequest(QStringLiteral("GET"), path, nullptr, PreferTimeZone(QStringLiteral("UTC")));
}

TGraphJsonPtr TGraphClient::CreateEvent(const QString &userEmail, const QString &subject, const QDateTime &start,
                                        const QDateTime &end, const QString &timeZone, const QStringList &attendees,
                                        const QString &bodyHtml, const QString &location, bool isAllDay,
                                        int reminderMinutesBeforeStart, const TJson *recurrence,
                                        const QString &calendarId)
{
    // Checked first, so a refused calendar throws before any JSON is built or request sent.
    EnsureCalendarWritable(userEmail, calendarId);
    TJson body = TJson::object();
    body["subject"] = Str(subject);
    if (!bodyHtml.isEmpty()) {
        body["body"] = TJson::object();
        body["body"]["contentType"] = "HTML";
        body["body"]["content"] = Str(bodyHtml);
    }
    body["start"] = DateTimeZone(start, timeZone);
    body["end"] = DateTimeZone(end, timeZone);
    body["isAllDay"] = isAllDay;
    if (!location.isEmpty()) {
        body["location"] = TJson::object();
        body["location"]["displayName"] = Str(location);
    }
    // A negative value turns the reminder off without sending minutes: -1 gives isReminderOn
    // false, while 0 gives a reminder at start.
    body["isReminderOn"] = reminderMinutesBeforeStart >= 0;
    if (reminderMinutesBeforeStart >= 0)
        body["reminderMinutesBeforeStart"] = reminderMinutesBeforeStart;
    // Every address becomes a required attendee, sent as given.
    if (!attendees.isEmpty()) {
        TJson list = TJson::array();
        for (const QString &a : attendees) {
            TJson attendee = TJson::object();
            attendee["emailAddress"] = TJson::object();
            attendee["emailAddress"]["address"] = Str(a);
            attendee["type"] = "required";
            list.push_back(std::move(attendee));
        }
        body["attendees"] = std::move(list);
    }
    // Copied without change, so the caller must supply Graph's recurrence shape.
    if (recurrence)
        body["recurrence"] = *recurrence;
    // May return null when Graph answers with a blank or unreadable body.
    return DoJsonRequest(QStringLiteral("POST"), CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events"),
                         &body);
}

void TGraphClient::UpdateEvent(const QString &userEmail, const QString &eventId, const TJson &patchBody,
                               const QString &calendarId)
{
    EnsureCalendarWritable(userEmail, calendarId);
    // The patch body is sent unchanged and the reply is discarded; failures arrive as exceptions.
    DoJsonRequest(QStringLiteral("PATCH"),
                  CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events/") + Seg(eventId), &patchBody);
}

void TGraphClient::DeleteEvent(const QString &userEmail, const QString &eventId, const QString &calendarId)
{
    EnsureCalendarWritable(userEmail, calendarId);
    DoJsonRequest(QStringLiteral("DELETE"),
                  CalendarBasePath(userEmail, calendarId) + QStringLiteral("/events/") + Seg(eventId), nullptr);
}

void TGraphClient::RespondToEvent(const QString &action, const QString &userEmail, const QString &eventId,
                                  const QString &comment, bool sendResponse)
{
    // The path below is user-level, so the check uses the empty calendar id. The action name is
    // appended unescaped as the last path segment.
    EnsureCalendarWritable(userEmail, QString());
    // Answering without telling the organiser stays allowed.
    if (sendResponse)
        EnsureMaySend(userEmail);
    TJson body = TJson::object();
    body["sendResponse"] = sendResponse;
    if (!comment.isEmpty())
        body["comment"] = Str(comment);
    DoJsonRequest(QStringLiteral("POST"),
                  UserPath(userEmail) + QStringLiteral("/events/") + Seg(eventId) + QLatin1Char('/') + action, &body);
}

void TGraphClient::AcceptEvent(const QString &userEmail, const QString &eventId, const QString &comment,
                               bool sendResponse)
{
    RespondToEvent(QStringLiteral("accept"), userEmail, eventId, comment, sendResponse);
}

void TGraphClient::DeclineEvent(const QString &userEmail, const QString &eventId, const QString &comment,
                                bool sendResponse)
{
    RespondToEvent(QStringLiteral("decline"), userEmail, eventId, comment, sendResponse);
}

void TGraphClient::TentativelyAcceptEvent(const QString &userEmail, const QString &eventId, const QString &comment,
                                          bool sendResponse)
{
    RespondToEvent(QStringLiteral("tentativelyAccept"), userEmail, eventId, comment, sendResponse);
}
