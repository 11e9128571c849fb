/*
 * Turns calendar events into a clipboard copy and back, builds the delete question and the command
 * states, and makes the server calls for deleting, copying, pasting and importing. Each server
 * function uses CalDAV when the mailbox entry is an IMAP account and Graph otherwise; GraphOf
 * raises when there is no Graph client. Copying reads the event into a TCalClipboardEvent: ICS
 * text for CalDAV, the kCopyGraphFields JSON for Graph, and the times from the row in both cases.
 * PasteTimes then gives the new start and end, and PasteCalendarEvent writes the event. Importing
 * first groups an ICS file's VEVENT blocks into units by UID with IcsImportUnits; ImportIcsUnits
 * then creates each unit and counts the created and failed events.
 */
#include "uCalActions.h"
#include "uCalJson.h"

#include "GraphClient.h"
#include "uCalDavClient.h"
#include "uCalendarLoad.h"
#include "uEventEditLogic.h"
#include "uEventSave.h"
#include "uMailboxTypes.h"
#include "uOAuthCalendars.h"
#include "uBackgroundTasks.h"
#include "uPermissions.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <memory>

namespace {

// Raises rather than returning null, so every Graph path below fails with an exception when the
// entry or its client is missing.
TGraphClient &GraphOf(const TMailboxEntry *AEntry)
{
    if (!AEntry || !AEntry->Client)
        throw Exception(QStringLiteral("aucun client Graph pour ce compte"));
    return *AEntry->Client;
}

// Each call makes a new client from the entry's address and IMAP account. In an expression like
// CalDavOf(e)->GetEvent(...), the returned unique_ptr is a temporary destroyed at the end of that
// full expression. The entry is dereferenced without a check, and every caller has already tested
// it.
std::unique_ptr<TCalDavClient> CalDavOf(const TMailboxEntry *AEntry)
{
    return MakeCalDavClientForAccount(AEntry->Email, AEntry->ImapAccount.Get());
}

// Keeps only attendees whose emailAddress.address is non-empty, in JSON order. A missing or
// non-array attendees member gives an empty list.
QStringList GraphAttendees(const TJson *AEvent)
{
    QStringList addresses;
    if (const TJson *list = PresentMember(AEvent, "attendees"); list && list->is_array())
        for (const TJson &a : *list) {
            const QString address = JsonStr(&a, QStringLiteral("emailAddress.address"), QString());
            if (!address.isEmpty())
                addresses << address;
        }
    return addresses;
}

// The duration rounds to the nearest minute: 90 seconds gives 1.5, which llround makes 2, and 29
// seconds gives 0. The row's times are used rather than the event's, so a copied occurrence keeps
// its own start time of day.
void TakeRowTimes(const TCalEventRow &ARow, TCalClipboardEvent &AClip)
{
    const qint64 secs = ARow.StartLocal.secsTo(ARow.EndLocal);
    AClip.DurationMinutes = qint64(std::llround(double(secs) / 60.0));
    AClip.StartTimeOfDay = ARow.StartLocal.time();
    AClip.Valid = true;
}

} // namespace

TCalClipboardEvent ClipboardFromGraphJson(const TJson &AEvent, const TCalEventRow &ARow)
{
    TCalClipboardEvent clip;
    // Falls back to the row's subject when the JSON has no subject member.
    clip.Subject = JsonStr(PresentMember(&AEvent, "subject"), QString(), ARow.Subject);
    const TJson *body = PresentMember(&AEvent, "body");
    clip.BodyHtml = body ? JsonStr(body, QStringLiteral("content"), QString()) : QString();
    const TJson *location = PresentMember(&AEvent, "location");
    clip.Location = location ? JsonStr(location, QStringLiteral("displayName"), QString()) : QString();
    clip.IsAllDay = JsonBool(&AEvent, QStringLiteral("isAllDay"), ARow.AllDay);
    // A reminder counts only when isReminderOn is true, and then a missing minute count defaults
    // to 15. Values below -1 are clamped to -1, so -1 stays the only "no reminder" value.
    clip.ReminderMinutes = JsonBool(&AEvent, QStringLiteral("isReminderOn"), false)
                               ? JsonInt(&AEvent, QStringLiteral("reminderMinutesBeforeStart"), 15)
                               : -1;
    if (clip.ReminderMinutes < -1)
        clip.ReminderMinutes = -1;
    clip.Attendees = GraphAttendees(&AEvent);
    TakeRowTimes(ARow, clip);
    return clip;
}

bool ClipboardFromIcsText(const QString &AText, const TCalEventRow &ARow, TCalClipboardEvent &AClip, QString &AError)
{
    QList<TIcsParsedEvent> events;
    // A text that fails to parse and a text with no event both give the same error.
    if (!ParseIcsText(AText, events) || events.isEmpty()) {
        AError = QStringLiteral("evenement illisible");
        return false;
    }
    // Prefers the first valid block without RECURRENCE-ID, which for a series is its master. When
    // no block qualifies, the first block is used anyway.
    const TIcsParsedEvent *chosen = &events.first();
    for (const TIcsParsedEvent &e : events)
        if (e.Valid && !e.HasRecurrenceId) {
            chosen = &e;
            break;
        }
    // Resets the output first, so fields not set below keep their defaults rather than values from
    // an earlier copy.
    AClip = TCalClipboardEvent();
    AClip.Subject = chosen->Subject.isEmpty() ? ARow.Subject : chosen->Subject;
    AClip.BodyHtml = TextToHtml(chosen->DescriptionPlain);
    AClip.Location = chosen->Location;
    AClip.Attendees = chosen->Attendees;
    // The event is all-day when either the ICS data or the row says so.
    AClip.IsAllDay = chosen->IsAllDay || ARow.AllDay;
    // A reminder the file does not enable, or a negative one, becomes -1.
    AClip.ReminderMinutes = chosen->HasReminder && chosen->ReminderMinutesBeforeStart >= 0
                                ? chosen->ReminderMinutesBeforeStart
                                : -1;
    TakeRowTimes(ARow, AClip);
    return true;
}

void PasteTimes(const TCalClipboardEvent &AClip, const QDateTime &AClicked, bool AMonthView, QDateTime &AStart,
                QDateTime &AEnd)
{
    // The copied duration is kept in both views. In the week view, a 90-minute copy clicked at
    // 14:00 ends at 15:30. In the month view only the clicked date is used, and the time of day
    // comes from the copy.
    AStart = AMonthView ? LocalFromWall(AClicked.date(), AClip.StartTimeOfDay) : AClicked;
    AEnd = AStart.addSecs(AClip.DurationMinutes * 60);
}

QString DeleteQuestionText(TCalDeleteKind AKind, const QString &ASubject)
{
    switch (AKind) {
    case TCalDeleteKind::Occurrence:
        return QStringLiteral("Supprimer définitivement CETTE OCCURRENCE de la série \"%1\" ?").arg(ASubject);
    case TCalDeleteKind::Series:
        return QStringLiteral("Supprimer définitivement TOUTE LA SÉRIE récurrente \"%1\" ?").arg(ASubject);
    case TCalDeleteKind::Event:
        break;
    }
    // Event falls through to this generic question, and so does any value outside the three cases.
    return QStringLiteral("Supprimer définitivement l'évènement \"%1\" ?").arg(ASubject);
}

TCalActionStates CalendarActionStates(const TCalEventRow *ASelected, int AAccountCount)
{
    TCalActionStates states;
    // Without a selection every command stays off.
    if (!ASelected)
        return states;
    states.Edit = states.Delete = states.Export = true;
    // Move needs at least one other account as a target and is refused for recurring events. Edit,
    // delete and export need only a selection.
    states.Move = AAccountCount > 1 && !ASelected->IsRecurring;
    return states;
}

// ---- Server side ----------------------------------------------------------

void DeleteCalendarRow(const TCalEventRow &ARow, const QString &ATargetId, bool AOneOccurrence)
{
    TMailboxEntry *entry = ARow.Mailbox;
    if (!entry)
        throw Exception(QStringLiteral("evenement introuvable"));
    TEventIdentity identity;
    identity.Entry = entry;
    identity.CalendarId = ARow.CalendarId;
    if (entry->IsImapAccount()) {
        // The resource holds the series: read it for its ETag (a change made
        // meanwhile on the server makes the write fail) and its text.
        const TCalDavEventInfo info = CalDavOf(entry)->GetEvent(ATargetId);
        identity.EventId = ATargetId;
        identity.ETag = info.ETag;
        identity.IcsText = info.ICalData;
        // Only CalDAV gets the occurrence start, and only when one occurrence is asked for.
        // Otherwise the whole resource is the target.
        if (AOneOccurrence)
            identity.OccurrenceStart = ARow.OccurrenceStartLocal;
    } else {
        // Graph needs only the id, since ATargetId is already the occurrence or the series the
        // caller chose.
        identity.EventId = ATargetId;
    }
    DeleteEventOnServer(identity);
}

TCalClipboardEvent CopyCalendarRow(const TCalEventRow &ARow)
{
    TMailboxEntry *entry = ARow.Mailbox;
    // An empty EventId is refused before any request is made.
    if (!entry || ARow.EventId.isEmpty())
        throw Exception(QStringLiteral("evenement introuvable"));
    if (entry->IsImapAccount()) {
        // The CalDAV resource is read as ICS text and converted. A resource without an event
        // raises the "evenement illisible" error from ClipboardFromIcsText.
        const QString text = CalDavOf(entry)->GetEvent(ARow.EventId).ICalData;
        TCalClipboardEvent clip;
        QString error;
        if (!ClipboardFromIcsText(text, ARow, clip, error))
            throw Exception(error);
        return clip;
    }
    const TGraphJsonPtr answer = GraphOf(entry).GetEvent(entry->Email, ARow.EventId, kCopyGraphFields, ARow.CalendarId);
    // A null answer is read as an empty object, so every field takes its default and the subject
    // falls back to the row's.
    return ClipboardFromGraphJson(answer ? *answer : TJson::object(), ARow);
}

void PasteCalendarEvent(const TCalClipboardEvent &AClip, TMailboxEntry *AEntry, const QString &ACalendarId,
                        const QDateTime &AStart, const QDateTime &AEnd)
{
    // CalDAV writes the paste under a new UID with a rule of no repetition, so it is a single
    // event even when copied from a series. The body goes in as plain text, and the reminder is
    // not passed.
    if (AEntry->IsImapAccount()) {
        const QString uid = NewIcsUid();
        TRecurrenceRule none = DefaultRecurrenceRule();
        none.PatternType = rptNone;
        const QString text = BuildIcsEvent(AClip.Subject, AClip.Location, HtmlToText(AClip.BodyHtml), AStart, AEnd,
                                           AClip.IsAllDay, AClip.Attendees, none, false, uid);
        CalDavOf(AEntry)->CreateEvent(ACalendarId, uid, text);
        return;
    }
    // Graph gets both wall times and the zone of the start only.
    const TGraphTime start = GraphWriteTime(AStart);
    const TGraphTime end = GraphWriteTime(AEnd);
    GraphOf(AEntry).CreateEvent(AEntry->Email, AClip.Subject, start.Wall, end.Wall, start.Zone, AClip.Attendees,
                                AClip.BodyHtml, AClip.Location, AClip.IsAllDay, AClip.ReminderMinutes, nullptr,
                                ACalendarId);
}

// ---- Import ---------------------------------------------------------------

QList<TIcsImportUnit> IcsImportUnits(const QString &AFileText)
{
    QList<TIcsParsedEvent> events;
    // An unreadable file gives no units.
    if (!ParseIcsText(AFileText, events))
        return {};
    const QList<TIcsSegment> segments = SplitIcsSegments(AFileText);
    // The unit of each VEVENT block: one per UID, one per block without UID.
    QList<int> unitOfBlock;
    QHash<QString, int> unitOfUid;
    int units = 0;
    // Blocks with the same UID share one unit, a series with its overrides. Each block without a
    // UID gets its own unit. For example, blocks with UIDs A, none, A, B give units 0, 1, 0, 2,
    // and units ends at 3.
    for (const TIcsSegment &s : segments) {
        if (!s.IsEvent)
            continue;
        const QString line = SegmentPropertyLine(s, QStringLiteral("UID"));
        // The value is what follows the first colon. A line without a colon gives indexOf -1 and
        // so mid(0), the whole line. An empty line gives an empty UID.
        const QString uid = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
        if (uid.isEmpty()) {
            unitOfBlock << units++;
            continue;
        }
        const auto it = unitOfUid.constFind(uid);
        if (it != unitOfUid.constEnd()) {
            unitOfBlock << *it;
        } else {
            unitOfUid.insert(uid, units);
            unitOfBlock << units++;
        }
    }
    // Parsed events are attached by their block index; an index outside the event blocks is
    // dropped.
    QList<TIcsImportUnit> result(units);
    for (const TIcsParsedEvent &e : events)
        if (e.BlockIndex >= 0 && e.BlockIndex < unitOfBlock.size())
            result[unitOfBlock[e.BlockIndex]].Events << e;
    // Each unit's text keeps every non-event segment (zones and the calendar wrapper) plus only
    // its own VEVENT blocks, in file order. The block counter advances on event segments only,
    // which matches how unitOfBlock was filled.
    for (int u = 0; u < units; ++u) {
        QList<TIcsSegment> kept;
        int block = 0;
        for (const TIcsSegment &s : segments) {
            if (!s.IsEvent)
                kept << s;
            else if (unitOfBlock[block++] == u)
                kept << s;
        }
        result[u].Text = JoinIcsSegments(kept);
    }
    // Drops units whose blocks produced no parsed event, so every returned unit holds at least one
    // event.
    result.removeIf([](const TIcsImportUnit &AUnit) { return AUnit.Events.isEmpty(); });
    return result;
}

namespace {

// The Graph instance of a new series that starts at the time.
QString FindInstance(const TJson &AInstances, const QDateTime &AStart, bool AAllDay)
{
    // A missing or non-array value member gives an empty id, and so does no match.
    const TJson *list = PresentMember(&AInstances, "value");
    if (!list || !list->is_array())
        return QString();
    for (const TJson &item : *list) {
        const std::optional<QDateTime> start = GraphDateTimeToLocal(PresentMember(&item, "start"));
        if (!start)
            continue;
        // All-day series match by date alone, timed ones by SameIcsSecond; the first match wins.
        if (AAllDay ? start->date() == AStart.date() : SameIcsSecond(*start, AStart))
            return JsonStr(&item, QStringLiteral("id"), QString());
    }
    return QString();
}

TJson OverridePatch(const TIcsParsedEvent &AEvent)
{
    TJson patch = TJson::object();
    patch["subject"] = AEvent.Subject.toStdString();
    // The patch carries subject, HTML body, start, end and location only, so the instance keeps
    // the series' attendees.
    patch["body"] = {{"contentType", "HTML"}, {"content", TextToHtml(AEvent.DescriptionPlain).toStdString()}};
    patch["start"] = GraphDateTimeObject(AEvent.StartLocal);
    patch["end"] = GraphDateTimeObject(AEvent.EndLocal);
    patch["location"] = {{"displayName", AEvent.Location.toStdString()}};
    return patch;
}

// Creates the event without a reminder (-1) and with the recurrence only when AWithRule. Returns
// the new id, or an empty string when the answer is null or has no id.
QString GraphCreateParsed(TMailboxEntry *AEntry, const QString &ACalendarId, const TIcsParsedEvent &AEvent,
                          bool AWithRule)
{
    const TGraphTime start = GraphWriteTime(AEvent.StartLocal);
    const TGraphTime end = GraphWriteTime(AEvent.EndLocal);
    TJson rule;
    if (AWithRule)
        rule = RecurrenceToGraphJson(AEvent.Recurrence);
    const TGraphJsonPtr answer = GraphOf(AEntry).CreateEvent(
        AEntry->Email, AEvent.Subject, start.Wall, end.Wall, start.Zone, AEvent.Attendees,
        TextToHtml(AEvent.DescriptionPlain), AEvent.Location, AEvent.IsAllDay, -1, AWithRule ? &rule : nullptr,
        ACalendarId);
    return answer ? JsonStr(answer.get(), QStringLiteral("id"), QString()) : QString();
}

// A series on Graph: the master with its rule, then each excluded
// occurrence deleted and each moved one updated on its instance. A failure
// after the creation removes the series again, so that nothing half-made
// stays.
void GraphImportSeries(TMailboxEntry *AEntry, const QString &ACalendarId, const TIcsParsedEvent &AMaster,
                       const QList<TIcsParsedEvent> &AOverrides)
{
    // The master is created before the try. If this call fails, nothing exists to remove and the
    // exception leaves directly.
    const QString id = GraphCreateParsed(AEntry, ACalendarId, AMaster, true);
    QList<QDateTime> exDates = AMaster.ExDatesLocal;
    // All-day exclusions arrive as dates. They become local times at the master's start time, so
    // they can be matched like the timed ones.
    for (const QDate &day : AMaster.ExDateDays)
        exDates << LocalFromWall(day, AMaster.StartLocal.time());
    // A series without exclusions or overrides needs no further request.
    if (exDates.isEmpty() && AOverrides.isEmpty())
        return;
    try {
        if (id.isEmpty())
            throw Exception(QStringLiteral("série créée sans identifiant"));
        // Instances are asked only for the span from the earliest to the latest excluded or moved
        // occurrence, widened by a day on each side. For example, exclusions on 3 and 10 March ask
        // for 2 to 11 March, sent as UTC.
        QDateTime first, last;
        const auto widen = [&](const QDateTime &ATime) {
            if (!first.isValid() || ATime < first)
                first = ATime;
            if (!last.isValid() || ATime > last)
                last = ATime;
        };
        for (const QDateTime &t : exDates)
            widen(t);
        for (const TIcsParsedEvent &o : AOverrides)
            widen(o.RecurrenceIdLocal);
        TGraphClient &graph = GraphOf(AEntry);
        const TGraphJsonPtr instances =
            graph.GetEventInstances(AEntry->Email, id, first.addDays(-1).toUTC(), last.addDays(1).toUTC(), 999,
                                    ACalendarId);
        const TJson none = TJson::object();
        const TJson &list = instances ? *instances : none;
        // An excluded time with no matching instance is skipped. An override without its instance
        // raises, which removes the series.
        for (const QDateTime &t : exDates) {
            const QString instance = FindInstance(list, t, AMaster.IsAllDay);
            if (!instance.isEmpty())
                graph.DeleteEvent(AEntry->Email, instance, ACalendarId);
        }
        for (const TIcsParsedEvent &o : AOverrides) {
            const QString instance = FindInstance(list, o.RecurrenceIdLocal, AMaster.IsAllDay);
            if (instance.isEmpty())
                throw Exception(QStringLiteral("occurrence modifiée introuvable dans la série créée"));
            graph.UpdateEvent(AEntry->Email, instance, OverridePatch(o), ACalendarId);
        }
    } catch (...) {
        try {
            if (!id.isEmpty())
                GraphOf(AEntry).DeleteEvent(AEntry->Email, id, ACalendarId);
        } catch (...) {
        }
        throw;
    }
}

} // namespace

void ImportIcsUnit(const TIcsImportUnit &AUnit, TMailboxEntry *AEntry, const QString &ACalendarId)
{
    if (AEntry->IsImapAccount()) {
        const QString uid = NewIcsUid();
        // The unit's text becomes one resource under a fresh UID, so a series and its overrides
        // travel together.
        CalDavOf(AEntry)->CreateEvent(ACalendarId, uid, IcsWithUid(AUnit.Text, uid));
        return;
    }
    const TIcsParsedEvent *master = nullptr;
    QList<TIcsParsedEvent> overrides;
    // Overrides are the blocks with RECURRENCE-ID, and the master is the first block with a rule.
    // Without a master, every block, overrides included, is created below as an event of its own.
    for (const TIcsParsedEvent &e : AUnit.Events) {
        if (e.HasRecurrenceId)
            overrides << e;
        else if (!master && e.HasRecurrence)
            master = &e;
    }
    if (master) {
        GraphImportSeries(AEntry, ACalendarId, *master, overrides);
        return;
    }
    // No series in the file: each block is an event of its own.
    for (const TIcsParsedEvent &e : AUnit.Events)
        GraphCreateParsed(AEntry, ACalendarId, e, false);
}

TIcsImportResult ImportIcsUnits(const QList<TIcsImportUnit> &AUnits, TMailboxEntry *AEntry,
                                const QString &ACalendarId)
{
    TIcsImportResult result;
    int total = 0;
    // Counts are per event, so a unit of a master and two overrides adds 3 to Created or to
    // Failed.
    for (const TIcsImportUnit &u : AUnits)
        total += int(u.Events.size());
    // Write access is checked once before any request. A refusal, or a null entry, counts every
    // event as failed.
    if (!AEntry || !CanWriteCalendar(AEntry->Email, ACalendarId)) {
        result.Failed = total;
        result.Errors << QStringLiteral("Import .ics refusé : le calendrier de \"%1\" est en lecture seule.")
                             .arg(AEntry ? AEntry->Email : QString());
        return result;
    }
    // A failed unit does not stop the others.
    for (const TIcsImportUnit &u : AUnits) {
        try {
            ImportIcsUnit(u, AEntry, ACalendarId);
            result.Created += int(u.Events.size());
        } catch (...) {
            result.Failed += int(u.Events.size());
            // Every unit from IcsImportUnits holds at least one event, so the message takes the
            // first event's subject.
            result.Errors << QStringLiteral("Erreur import évènement \"%1\" : %2")
                                 .arg(u.Events.first().Subject, DescribeException(std::current_exception()));
        }
    }
    return result;
}
