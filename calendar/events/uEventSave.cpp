/*
 * Reads events for the editor and writes them back, choosing the Microsoft Graph path for accounts
 * where IsImapAccount() is false and the CalDAV path otherwise. The Graph path uses the account's
 * own client. The CalDAV path builds a new client for each call. TEventIdentity carries the state
 * between calls: LoadEventForEdit or CreateEventOnServer fills it, and each later save or delete
 * reads and updates its id, calendar, ETag and stored ICS text, so the next write starts from what
 * the server last returned. Every write raises the clients' exceptions to the caller.
 */
#include "uEventSave.h"
#include "uCalJson.h"

#include "GraphClient.h"
#include "uCalDavClient.h"
#include "uCalZone.h"
#include "uCalendarLoad.h"
#include "uIcs.h"
#include "uMailboxTypes.h"
#include "uOAuthCalendars.h"

#include <cstdlib>

namespace {

// Raises an Exception rather than returning when the entry or its Graph client is null, so every
// Graph path fails the same way.
TGraphClient &GraphOf(const TMailboxEntry *AEntry)
{
    if (!AEntry || !AEntry->Client)
        throw Exception(QStringLiteral("aucun client Graph pour ce compte"));
    return *AEntry->Client;
}

// The entry must be non-null; the caller owns the returned client, which lives only for the
// current operation.
std::unique_ptr<TCalDavClient> CalDavOf(const TMailboxEntry *AEntry)
{
    return MakeCalDavClientForAccount(AEntry->Email, AEntry->ImapAccount.Get());
}

// Whitespace is collapsed before the HTML becomes text, so layout whitespace does not reach the
// ICS description.
QString PlainDescription(const QString &AHtml)
{
    return HtmlToText(CollapseHtmlWhitespace(AHtml));
}

// The RRULE is written only when the caller allows it, the input is marked recurring and the
// pattern is not rptNone; otherwise a single event is built with the given UID.
QString BuildText(const TEventInput &AInput, bool AWithRule, const QString &AUid)
{
    return BuildIcsEvent(AInput.Subject, AInput.Location, PlainDescription(AInput.BodyHtml), AInput.Start,
                         AInput.End, AInput.AllDay, AInput.Attendees, AInput.Recurrence,
                         AWithRule && AInput.Recurring && AInput.Recurrence.PatternType != rptNone, AUid);
}

// A Graph creation with the values of the input, written in the local zone.
TGraphJsonPtr GraphCreate(TMailboxEntry *AEntry, const TEventInput &AInput, bool AWithRule,
                          const QString &ACalendarId)
{
    // Only the start's zone is passed, so both wall times are written in that zone.
    const TGraphTime start = GraphWriteTime(AInput.Start);
    const TGraphTime end = GraphWriteTime(AInput.End);
    TJson rule;
    // The same three-part condition as BuildText; the pointer below is null whenever it fails.
    const bool withRule = AWithRule && AInput.Recurring && AInput.Recurrence.PatternType != rptNone;
    if (withRule)
        rule = RecurrenceToGraphJson(AInput.Recurrence);
    return GraphOf(AEntry).CreateEvent(AEntry->Email, AInput.Subject, start.Wall, end.Wall, start.Zone,
                                       AInput.Attendees, AInput.BodyHtml, AInput.Location, AInput.AllDay,
                                       AInput.ReminderMinutes, withRule ? &rule : nullptr, ACalendarId);
}

// The text of an edited CalDAV event: the stored resource rewritten in
// place when it can be, else the event as built.
QString EditedCalDavText(const TEventIdentity &AIdentity, const QString &AStored, const TEventInput &AInput,
                         const QString &AUid)
{
    // The built text is computed first because every path falls back to it.
    const QString built = BuildText(AInput, true, AUid);
    // With no stored resource there is nothing to preserve, so the built event is sent as is.
    if (AStored.isEmpty())
        return built;
    QString text;
    if (AIdentity.IsSeriesTarget) {
        // The rule counts as unchanged when its RRULE matches the master's ignoring case and the
        // start moved by at most one second. For example, a start moved from 10:00 to 10:30
        // differs by 1800 s, so the flag is false.
        const bool unchanged =
            RecurrenceToRRule(AInput.Recurrence).compare(AIdentity.MasterRRule, Qt::CaseInsensitive) == 0 &&
            std::abs(AInput.Start.toSecsSinceEpoch() - AIdentity.MasterStart.toSecsSinceEpoch()) <= 1;
        // A failed rewrite falls back to the built text.
        return IcsRewriteSeriesMaster(AStored, built, unchanged, text) ? text : built;
    }
    return IcsRewriteSingleEvent(AStored, built, text) ? text : built;
}

} // namespace

// ---- Reading --------------------------------------------------------------------

TLoadedEvent EventFromGraphJson(const TJson &AEvent, const QDateTime &ANow)
{
    TLoadedEvent result;
    TEventInput &in = result.Input;
    in.Subject = JsonStr(PresentMember(AEvent, "subject"), QString(), QString());
    // A missing start becomes ANow and a missing end becomes the start, giving a zero-length
    // event.
    in.Start = GraphDateTimeToLocal(PresentMember(AEvent, "start")).value_or(ANow);
    in.End = GraphDateTimeToLocal(PresentMember(AEvent, "end")).value_or(in.Start);
    if (const TJson *location = PresentMember(AEvent, "location"); location && location->is_object())
        in.Location = JsonStr(location, QStringLiteral("displayName"), QString());
    in.AllDay = JsonBool(AEvent, QStringLiteral("isAllDay"), false);
    // The first ten characters ("yyyy-MM-dd") of each dateTime become a local date via
    // LocalFromWall. An unreadable date keeps the converted time.
    if (in.AllDay) {
        // The days of an all-day event are the dates as written, whatever
        // zone the answer is in.
        const auto day = [&](const char *AName, const QDateTime &AFallback) {
            const QDate date = QDate::fromString(
                JsonStr(PresentMember(AEvent, AName), QStringLiteral("dateTime"), QString()).left(10), Qt::ISODate);
            return date.isValid() ? LocalFromWall(date) : AFallback;
        };
        in.Start = day("start", in.Start);
        in.End = day("end", in.End);
    }
    // When the reminder is off, ReminderMinutes is -1 whatever the stored minutes; when it is on
    // and no minutes are given, it is 15.
    result.ReminderOn = JsonBool(AEvent, QStringLiteral("isReminderOn"), false);
    const int minutes = JsonInt(AEvent, QStringLiteral("reminderMinutesBeforeStart"), 15);
    in.ReminderMinutes = result.ReminderOn ? minutes : -1;
    // Attendees lacking an emailAddress object or an address are skipped; a missing name falls
    // back to the address.
    if (const TJson *attendees = PresentMember(AEvent, "attendees"); attendees && attendees->is_array())
        for (const TJson &a : *attendees) {
            const TJson *address = PresentMember(a, "emailAddress");
            if (!address || !address->is_object())
                continue;
            const QString email = JsonStr(address, QStringLiteral("address"), QString());
            if (email.isEmpty())
                continue;
            result.Attendees.append({JsonStr(address, QStringLiteral("name"), email), email});
            in.Attendees << email;
        }
    in.BodyHtml = GraphBodyToHtml(PresentMember(AEvent, "body"));
    TEventIdentity &id = result.Identity;
    // A missing type counts as "singleInstance"; only "seriesMaster" (any case) is a series
    // target, so an occurrence or exception never sends a recurrence.
    id.GraphItemType = JsonStr(PresentMember(AEvent, "type"), QString(), QStringLiteral("singleInstance"));
    id.IsSeriesTarget = id.GraphItemType.compare(QLatin1String("seriesMaster"), Qt::CaseInsensitive) == 0;
    // Parsing starts from the default rule so that absent fields keep their defaults; a rule that
    // does not parse leaves rptNone.
    in.Recurrence = DefaultRecurrenceRule();
    if (!RecurrenceFromGraphJson(PresentMember(AEvent, "recurrence"), in.Recurrence))
        in.Recurrence.PatternType = rptNone;
    in.Recurring = id.IsSeriesTarget && in.Recurrence.PatternType != rptNone;
    return result;
}

bool EventFromIcsText(const QString &AText, const QDateTime &AOccurrence, TLoadedEvent &AEvent, QString &AError)
{
    QList<TIcsParsedEvent> events;
    if (!ParseIcsText(AText, events)) {
        AError = QStringLiteral("Evenement CalDAV illisible.");
        return false;
    }
    // The master is the first valid event without a RECURRENCE-ID, else the first valid one at
    // all.
    const TIcsParsedEvent *master = nullptr;
    for (const TIcsParsedEvent &e : events)
        if (e.Valid && !e.HasRecurrenceId) {
            master = &e;
            break;
        }
    if (!master)
        for (const TIcsParsedEvent &e : events)
            if (e.Valid) {
                master = &e;
                break;
            }
    if (!master) {
        AError = QStringLiteral("Evenement CalDAV illisible (aucun composant VEVENT exploitable).");
        return false;
    }
    // A resource counts as a series when either a parsed recurrence or raw RRULE text is present.
    const bool series = master->HasRecurrence || !master->RRuleText.isEmpty();
    TIcsParsedEvent shown = *master;
    bool oneOccurrence = false;
    // One occurrence is shown only when asked for, the resource is a series and the occurrence is
    // found. Otherwise shown is reset to the master, since the lookup may have written to it.
    if (AOccurrence.isValid() && series && IcsOccurrenceEvent(events, AOccurrence, shown))
        oneOccurrence = true;
    else
        shown = *master;

    // The output is cleared first so that nothing from an earlier load remains.
    AEvent = TLoadedEvent();
    TEventIdentity &id = AEvent.Identity;
    id.Uid = master->Uid;
    id.IcsText = AText;
    id.MasterStart = master->StartLocal;
    id.MasterRRule = master->HasRecurrence ? RecurrenceToRRule(master->Recurrence) : QString();
    id.OccurrenceStart = oneOccurrence ? AOccurrence : QDateTime();
    // A series target is the whole series; editing one occurrence is not.
    id.IsSeriesTarget = series && !oneOccurrence;
    TEventInput &in = AEvent.Input;
    in.Subject = shown.Subject;
    in.Location = shown.Location;
    in.Start = shown.StartLocal;
    // A missing end becomes the start.
    in.End = shown.EndLocal.isValid() ? shown.EndLocal : shown.StartLocal;
    in.AllDay = shown.IsAllDay;
    in.BodyHtml = TextToEditorHtml(shown.DescriptionPlain);
    for (const QString &address : shown.Attendees)
        if (!address.trimmed().isEmpty()) {
            // ICS attendees carry no separate name here, so the address serves as both.
            AEvent.Attendees.append({address, address});
            in.Attendees << address;
        }
    in.Recurrence = master->HasRecurrence ? master->Recurrence : DefaultRecurrenceRule();
    if (!master->HasRecurrence)
        in.Recurrence.PatternType = rptNone;
    in.Recurring = id.IsSeriesTarget && in.Recurrence.PatternType != rptNone;
    // Reminders of CalDAV events are neither shown nor written.
    in.ReminderMinutes = -1;
    return true;
}

bool LoadEventForEdit(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                      const QDateTime &AOccurrence, const QDateTime &ANow, TLoadedEvent &AEvent, QString &AError)
{
    if (!AEntry->IsImapAccount()) {
        const TGraphJsonPtr answer = GraphOf(AEntry).GetEvent(AEntry->Email, AEventId, kGraphEventFields, ACalendarId);
        // A null answer is read as an empty object, so the event gets the fallbacks: start and end
        // at ANow.
        AEvent = EventFromGraphJson(answer ? *answer : TJson::object(), ANow);
    } else {
        const TCalDavEventInfo info = CalDavOf(AEntry)->GetEvent(AEventId);
        // Only the CalDAV path returns false; Graph failures raise.
        if (!EventFromIcsText(info.ICalData, AOccurrence, AEvent, AError))
            return false;
        // The ETag is kept because later UpdateEvent and DeleteEvent calls take it.
        AEvent.Identity.ETag = info.ETag;
    }
    // These are set after the conversion, which replaces the whole AEvent.
    AEvent.Identity.Entry = AEntry;
    AEvent.Identity.EventId = AEventId;
    AEvent.Identity.CalendarId = ACalendarId;
    return true;
}

// ---- Writing --------------------------------------------------------------------

void CreateEventOnServer(TEventIdentity &AIdentity, const QString &ACalendarId, const TEventInput &AInput)
{
    TMailboxEntry *entry = AIdentity.Entry;
    if (!entry->IsImapAccount()) {
        const TGraphJsonPtr answer = GraphCreate(entry, AInput, true, ACalendarId);
        // The id is empty when Graph returns no answer.
        AIdentity.EventId = answer ? JsonStr(*answer, QStringLiteral("id"), QString()) : QString();
        AIdentity.CalendarId = ACalendarId;
        return;
    }
    // A fresh UID per creation; the built text is kept as IcsText so that a following save
    // rewrites it in place.
    const QString uid = NewIcsUid();
    const QString text = BuildText(AInput, true, uid);
    const TCalDavEventInfo info = CalDavOf(entry)->CreateEvent(ACalendarId, uid, text);
    AIdentity.EventId = info.Href;
    AIdentity.ETag = info.ETag;
    AIdentity.CalendarId = ACalendarId;
    AIdentity.Uid = uid;
    AIdentity.IcsText = text;
}

void SaveEditedEvent(TEventIdentity &AIdentity, const QString &ACalendarId, const TEventInput &AInput)
{
    TMailboxEntry *entry = AIdentity.Entry;
    // The calendar ids are compared ignoring case, so two empty (default) ids are equal.
    const bool calendarChanged = ACalendarId.compare(AIdentity.CalendarId, Qt::CaseInsensitive) != 0;
    if (!entry->IsImapAccount()) {
        TGraphClient &graph = GraphOf(entry);
        if (calendarChanged) {
            // The copy in the new calendar carries the rule only for a series target. The identity
            // is switched before the old event is deleted, so if that deletion raises, the
            // identity already names the copy.
            const TGraphJsonPtr answer = GraphCreate(entry, AInput, AIdentity.IsSeriesTarget, ACalendarId);
            const QString newId = answer ? JsonStr(*answer, QStringLiteral("id"), QString()) : QString();
            const QString oldId = AIdentity.EventId, oldCalendar = AIdentity.CalendarId;
            AIdentity.EventId = newId;
            AIdentity.CalendarId = ACalendarId;
            graph.DeleteEvent(entry->Email, oldId, oldCalendar);
            return;
        }
        // Same calendar: a PATCH of the fields built by GraphEventUpdateObject.
        graph.UpdateEvent(entry->Email, AIdentity.EventId, GraphEventUpdateObject(AInput, AIdentity.IsSeriesTarget),
                          AIdentity.CalendarId);
        return;
    }

    const std::unique_ptr<TCalDavClient> client = CalDavOf(entry);
    // The occurrence path returns before the calendar comparison is used; the built event has no
    // rule because it becomes an override inside the stored series.
    if (AIdentity.OneOccurrence()) {
        const QString built = BuildText(AInput, false, AIdentity.Uid);
        QString text;
        if (!IcsWriteOccurrenceOverride(AIdentity.IcsText, built, AIdentity.OccurrenceStart, text))
            throw Exception(kOccurrenceNotFound);
        // The ETag the server returns replaces the old one, so the next write uses it.
        AIdentity.ETag = client->UpdateEvent(AIdentity.EventId, AIdentity.ETag, text);
        AIdentity.IcsText = text;
        return;
    }
    if (calendarChanged) {
        // A copy of the stored resource under a new UID (exceptions, alarms
        // and the rest go with it), then the old resource goes.
        const QString uid = NewIcsUid();
        // An empty stored text stays empty, and EditedCalDavText then sends the built event.
        const QString stored = AIdentity.IcsText.isEmpty() ? QString() : IcsWithUid(AIdentity.IcsText, uid);
        const QString text = EditedCalDavText(AIdentity, stored, AInput, uid);
        const TCalDavEventInfo info = client->CreateEvent(ACalendarId, uid, text);
        // The old href and ETag are saved before the identity moves to the copy; the old resource
        // is deleted last.
        const QString oldHref = AIdentity.EventId, oldETag = AIdentity.ETag;
        AIdentity.EventId = info.Href;
        AIdentity.ETag = info.ETag;
        AIdentity.CalendarId = ACalendarId;
        AIdentity.Uid = uid;
        AIdentity.IcsText = text;
        client->DeleteEvent(oldHref, oldETag);
        return;
    }
    // Same calendar: the stored resource is rewritten and replaced under its current UID.
    const QString text = EditedCalDavText(AIdentity, AIdentity.IcsText, AInput, AIdentity.Uid);
    AIdentity.ETag = client->UpdateEvent(AIdentity.EventId, AIdentity.ETag, text);
    AIdentity.IcsText = text;
}

TMultiDateResult CreateEventOnDates(TMailboxEntry *AEntry, const QString &ACalendarId, const TEventInput &AInput,
                                    const QList<QDate> &ADates)
{
    TMultiDateResult result;
    // Each date gets a non-recurring copy of the input, created under its own fresh identity.
    TEventInput one = AInput;
    one.Recurring = false;
    one.Recurrence.PatternType = rptNone;
    for (const auto &[start, end] : MultiDateSpans(ADates, AInput.Start, AInput.End, AInput.AllDay)) {
        one.Start = start;
        one.End = end;
        try {
            TEventIdentity identity;
            identity.Entry = AEntry;
            CreateEventOnServer(identity, ACalendarId, one);
            ++result.Created;
        } catch (...) {
            ++result.Failed;
        }
    }
    return result;
}

QString MultiDateResultText(const TMultiDateResult &AResult)
{
    if (AResult.Failed > 0)
        return QStringLiteral("%1 évènement(s) créé(s), %2 échec(s).").arg(AResult.Created).arg(AResult.Failed);
    return QStringLiteral("%1 évènement(s) créé(s).").arg(AResult.Created);
}

void DeleteEventOnServer(TEventIdentity &AIdentity)
{
    TMailboxEntry *entry = AIdentity.Entry;
    if (!entry->IsImapAccount()) {
        GraphOf(entry).DeleteEvent(entry->Email, AIdentity.EventId, AIdentity.CalendarId);
        return;
    }
    const std::unique_ptr<TCalDavClient> client = CalDavOf(entry);
    if (!AIdentity.OneOccurrence()) {
        client->DeleteEvent(AIdentity.EventId, AIdentity.ETag);
        return;
    }
    QString text;
    // Result 0 means an EXDATE was added and the resource is updated; 1 deletes the whole
    // resource; any other value raises kOccurrenceNotFound.
    switch (IcsAddExDate(AIdentity.IcsText, AIdentity.OccurrenceStart, text)) {
    case 0:
        AIdentity.ETag = client->UpdateEvent(AIdentity.EventId, AIdentity.ETag, text);
        AIdentity.IcsText = text;
        return;
    case 1:
        client->DeleteEvent(AIdentity.EventId, AIdentity.ETag);
        return;
    default:
        throw Exception(kOccurrenceNotFound);
    }
}

void MoveGraphEventTo(const TEventIdentity &ASource, TMailboxEntry *ATarget, const TEventInput &AInput)
{
    // The copy goes to the target's default calendar (id '') without its rule; its answer is not
    // used. If it raises, the source is not deleted.
    GraphCreate(ATarget, AInput, false, QString());
    GraphOf(ASource.Entry).DeleteEvent(ASource.Entry->Email, ASource.EventId, ASource.CalendarId);
}

void QuickMoveGraphEvent(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                         TMailboxEntry *ATarget, const QDateTime &ANow)
{
    const TGraphJsonPtr answer = GraphOf(AEntry).GetEvent(AEntry->Email, AEventId, kGraphEventFields, ACalendarId);
    // A null answer becomes an empty object, so the copy gets the fallbacks, with its times at
    // ANow.
    TLoadedEvent event = EventFromGraphJson(answer ? *answer : TJson::object(), ANow);
    TEventIdentity source;
    source.Entry = AEntry;
    source.EventId = AEventId;
    source.CalendarId = ACalendarId;
    MoveGraphEventTo(source, ATarget, event.Input);
}
