/*
 * Turns one calendar row's event into the two forms its readers need. BuildEventIcsBytes fetches
 * the event again from its account: a CalDAV account hands back the stored resource text
 * unchanged, while a Graph event's JSON is read into subject, place, plain description, attendees
 * and recurrence and written out as a new iCalendar text. CalDavEventAsGraphJson goes the other
 * way. It parses CalDAV text, chooses the series master or the row's own occurrence, and passes it
 * to IcsEventAsGraphJson, which builds the Graph-shaped object with start and end in UTC.
 */
#include "uCalEventRead.h"
#include "uCalJson.h"

#include "GraphClient.h"
#include "uCalZone.h"
#include "uMailboxTypes.h"
#include "uOAuthCalendars.h"

#include <QTimeZone>

#include <memory>

namespace {

std::string Utf8(const QString &AText)
{
    return AText.toStdString();
}

// {"dateTime": the UTC time "yyyy-mm-ddThh:nn:ss", "timeZone": "UTC"}.
TJson UtcDateTime(const QDateTime &ALocal)
{
    // The local time becomes seconds since the epoch and is rebuilt in the UTC zone, so the
    // formatted fields are UTC ones. For example, 10:00 local at an offset of +02:00 is written as
    // 08:00:00.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(UtcSecsOf(ALocal), QTimeZone::utc());
    TJson value = TJson::object();
    value["dateTime"] = Utf8(utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
    value["timeZone"] = "UTC";
    return value;
}

} // namespace

TJson IcsEventAsGraphJson(const TIcsParsedEvent &AEvent, bool AIsOccurrence, const QString &AHref)
{
    TJson event = TJson::object();
    event["subject"] = Utf8(AEvent.Subject);
    event["start"] = UtcDateTime(AEvent.StartLocal);
    event["end"] = UtcDateTime(AEvent.EndLocal);
    event["location"] = TJson::object({{"displayName", Utf8(AEvent.Location)}});
    event["body"] = TJson::object({{"contentType", "text"}, {"content", Utf8(AEvent.DescriptionPlain)}});
    TJson attendees = TJson::array();
    for (const QString &address : AEvent.Attendees) {
        // Empty addresses are dropped. The parsed event holds only addresses, so the address also
        // serves as the name, and no response is known.
        if (address.isEmpty())
            continue;
        attendees.push_back(TJson::object({{"emailAddress", TJson::object({{"address", Utf8(address)}, {"name", Utf8(address)}})},
                                           {"status", TJson::object({{"response", "none"}})}}));
    }
    event["attendees"] = attendees;
    event["type"] = AIsOccurrence ? "occurrence" : "singleInstance";
    // The member is always present; for a single event it holds an empty string.
    event["seriesMasterId"] = AIsOccurrence ? Utf8(AHref) : std::string();
    return event;
}

bool CalDavEventAsGraphJson(const QString &AText, const TCalEventRow &ARow, TJson &AEvent, bool &AIsOccurrence,
                            QString &AError)
{
    AIsOccurrence = false;
    QList<TIcsParsedEvent> events;
    if (!ParseIcsText(AText, events)) {
        AError = QStringLiteral("Evenement CalDAV illisible : ") + ARow.EventId;
        return false;
    }
    // The master is the first valid VEVENT without a RECURRENCE-ID. A text holding only overridden
    // instances therefore has no master and fails below.
    const TIcsParsedEvent *master = nullptr;
    for (const TIcsParsedEvent &e : events)
        if (e.Valid && !e.HasRecurrenceId) {
            master = &e;
            break;
        }
    if (!master) {
        AError = QStringLiteral("Evenement CalDAV illisible (aucun VEVENT exploitable) : ") + ARow.EventId;
        return false;
    }
    TIcsParsedEvent shown = *master;
    // Either the parsed recurrence flag or a non-empty RRULE text counts as a series.
    const bool recurs = master->HasRecurrence || !master->RRuleText.isEmpty();
    // When the row's occurrence cannot be found, the master is shown and AIsOccurrence stays
    // false.
    if (ARow.OccurrenceStartLocal.isValid() && recurs) {
        TIcsParsedEvent occurrence;
        if (IcsOccurrenceEvent(events, ARow.OccurrenceStartLocal, occurrence)) {
            shown = occurrence;
            AIsOccurrence = true;
        }
    }
    // The row's event id, which is the resource href, becomes the seriesMasterId of an occurrence.
    AEvent = IcsEventAsGraphJson(shown, AIsOccurrence, ARow.EventId);
    return true;
}

QByteArray BuildEventIcsBytes(const TCalEventRow &ARow, QString &ASubject)
{
    // The row's title is the answer for CalDAV events; the Graph branch replaces it below.
    ASubject = ARow.Subject;
    TMailboxEntry *entry = ARow.Mailbox;
    // Checked before any client is made, so a row without account or id never touches the network.
    if (!entry || ARow.EventId.isEmpty())
        throw Exception(QStringLiteral("evenement introuvable"));
    if (entry->IsImapAccount()) {
        // The client is freed on return. The resource text goes out as stored, with every block in
        // it.
        const std::unique_ptr<TCalDavClient> client = MakeCalDavClientForAccount(entry->Email, entry->ImapAccount.Get());
        return client->GetEvent(ARow.EventId).ICalData.toUtf8();
    }
    if (!entry->Client)
        throw Exception(QStringLiteral("evenement introuvable"));
    const TGraphJsonPtr answer =
        entry->Client->GetEvent(entry->Email, ARow.EventId,
                                QStringLiteral("subject,body,location,attendees,recurrence,type"), ARow.CalendarId);
    const TJson *event = answer.get();
    // A missing subject falls back to the row's subject.
    ASubject = JsonStr(PresentMember(event, "subject"), QString(), ARow.Subject);
    const TJson *body = PresentMember(event, "body");
    // The Graph body is converted from HTML to plain text before it is written into the iCalendar
    // text.
    const QString description = body ? HtmlToText(JsonStr(body, QStringLiteral("content"), QString())) : QString();
    const TJson *location = PresentMember(event, "location");
    const QString place = location ? JsonStr(location, QStringLiteral("displayName"), QString()) : QString();
    QStringList attendees;
    if (const TJson *list = PresentMember(event, "attendees"); list && list->is_array())
        for (const TJson &a : *list) {
            const QString address = JsonStr(a, QStringLiteral("emailAddress.address"), QString());
            if (!address.isEmpty())
                attendees << address;
        }
    // The rule stays at its default unless the event is a series master (type compared ignoring
    // case) whose recurrence object parses. The start and end come from the row, so an occurrence
    // row is written at its own times.
    TRecurrenceRule rule = DefaultRecurrenceRule();
    const QString type = JsonStr(PresentMember(event, "type"), QString(), QStringLiteral("singleInstance"));
    const TJson *recurrence = PresentMember(event, "recurrence");
    const bool hasRecurrence = type.compare(QLatin1String("seriesMaster"), Qt::CaseInsensitive) == 0 && recurrence &&
                               recurrence->is_object() && RecurrenceFromGraphJson(recurrence, rule);
    return BuildIcsEvent(ASubject, place, description, ARow.StartLocal, ARow.EndLocal, ARow.AllDay, attendees, rule,
                         hasRecurrence, QString())
        .toUtf8();
}
