/*
 * Runs the calendar search over Graph and CalDAV calendars into one capped row list.
 * SearchCalendarEvents fixes the window and sends each calendar to the Graph or CalDAV path by
 * account kind. It turns each calendar's failure into a count and a log line, then sorts all rows
 * by start. One TCalSearchRows serves every path, so the cap counts rows across all calendars.
 * Once the list is full, each further Add only marks it truncated.
 */
#include "uCalSearch.h"

#include "GraphClient.h"
#include "uCalDavClient.h"
#include "uBackgroundTasks.h"
#include "uCalZone.h"
#include "uIcs.h"
#include "uMailboxTypes.h"
#include "uOAuthCalendars.h"

#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace {

QDateTime UtcBound(const QDateTime &ALocal)
{
    // The local bound becomes the same instant in UTC, the zone the server requests use.
    return QDateTime::fromSecsSinceEpoch(UtcSecsOf(ALocal), QTimeZone::utc());
}

const TJson *Values(const TGraphJsonPtr &AAnswer)
{
    // Null when the answer is missing, is not an object or has no "value" array; the caller then
    // adds nothing.
    if (!AAnswer || !AAnswer->is_object())
        return nullptr;
    const auto it = AAnswer->find("value");
    return it == AAnswer->end() || !it->is_array() ? nullptr : &*it;
}

void SearchGraphCalendar(const TCalRef &ARef, const QString &AText, const QDateTime &AFrom, const QDateTime &ATo,
                         TCalSearchRows &ARows, QStringList &ALog)
{
    TMailboxEntry *entry = ARef.Mailbox;
    // Thrown rather than skipped, so SearchCalendarEvents counts this calendar as failed.
    if (!entry->Client)
        throw Exception(QStringLiteral("aucun client Graph pour ce compte"));
    TGraphClient &graph = *entry->Client;
    const TGraphJsonPtr answer = graph.SearchEvents(entry->Email, AText, kCalSearchGraphTop, ARef.CalendarId);
    const TJson *values = Values(answer);
    if (!values)
        return;
    for (const TJson &item : *values) {
        const QString type = JsonStr(&item, QStringLiteral("type"), QString());
        // Anything other than a series master, a missing type included, is added as returned.
        if (type.compare(QLatin1String("seriesMaster"), Qt::CaseInsensitive) != 0) {
            ARows.Add(GraphEventRow(item, ARef));
            continue;
        }
        // A series is listed by its occurrences; without any (or when they
        // cannot be read), by the series itself.
        const qsizetype before = ARows.Rows.size();
        try {
            // Instances are asked for only within the search window and capped at
            // kCalSearchSeriesTop.
            const TGraphJsonPtr instances =
                graph.GetEventInstances(entry->Email, JsonStr(&item, QStringLiteral("id"), QString()), UtcBound(AFrom),
                                        UtcBound(ATo), kCalSearchSeriesTop, ARef.CalendarId);
            if (const TJson *list = Values(instances))
                for (const TJson &instance : *list)
                    ARows.Add(GraphEventRow(instance, ARef));
        } catch (...) {
            // A failure here only logs. The series still falls back to its master row below, and
            // the calendar is not counted as failed.
            ALog << QStringLiteral("Occurrences de la série \"%1\" illisibles (%2) : %3")
                        .arg(JsonStr(&item, QStringLiteral("subject"), QString()), entry->Email,
                             DescribeException(std::current_exception()));
        }
        // The series itself is listed when no occurrence was added: none in the window,
        // unreadable, or a full list. When the list is full, this Add only sets Truncated.
        if (ARows.Rows.size() == before)
            ARows.Add(GraphEventRow(item, ARef));
    }
}

void SearchCalDavCalendar(const TCalRef &ARef, const QString &AText, const QDateTime &AFrom, const QDateTime &ATo,
                          TCalSearchRows &ARows)
{
    TMailboxEntry *entry = ARef.Mailbox;
    QList<TCalDavEventInfo> resources;
    {
        // The client lives only for the listing and is freed before the occurrences are parsed.
        const std::unique_ptr<TCalDavClient> client =
            MakeCalDavClientForAccount(entry->Email, entry->ImapAccount.Get());
        // Every resource in the window comes back; the subject filter runs locally in
        // AddCalDavSearchRows.
        resources = client->ListEvents(ARef.CalendarId, UtcBound(AFrom), UtcBound(ATo));
    }
    for (const TCalDavEventInfo &r : resources)
        AddCalDavSearchRows(r.ICalData, r.Href, ARef, AText, AFrom, ATo, ARows);
}

} // namespace

bool TCalSearchRows::Add(const TCalEventRow &ARow)
{
    // Truncated means at least one row was refused, not merely that the cap was reached.
    if (Full()) {
        Truncated = true;
        return false;
    }
    Rows << ARow;
    return true;
}

void AddCalDavSearchRows(const QString &AIcsText, const QString &AHref, const TCalRef &ARef, const QString &AText,
                         const QDateTime &AFrom, const QDateTime &ATo, TCalSearchRows &ARows)
{
    QList<TIcsParsedEvent> events;
    if (!ParseIcsText(AIcsText, events))
        return;
    // A recurring resource yields one row per occurrence inside the window, all sharing AHref as
    // their id.
    for (const TIcsParsedEvent &o : ExpandIcsOccurrences(events, AFrom, ATo)) {
        // An empty text matches every subject.
        if (!o.Subject.contains(AText, Qt::CaseInsensitive))
            continue;
        // Stops at the first refused row; later calendars still call Add, which only sets
        // Truncated again.
        if (!ARows.Add(CalDavOccurrenceRow(o, AHref, ARef)))
            return;
    }
}

void CalSearchWindow(const QDate &AToday, QDateTime &AFrom, QDateTime &ATo)
{
    // 1095 days is three years of 365 days and 730 is two; both bounds are the local times
    // LocalFromWall gives for those days.
    AFrom = LocalFromWall(AToday.addDays(-1095));
    ATo = LocalFromWall(AToday.addDays(730));
}

TCalSearchOutcome SearchCalendarEvents(const QList<TCalRef> &ACalendars, const QString &AText, const QDate &AToday)
{
    TCalSearchOutcome outcome;
    QDateTime from, to;
    CalSearchWindow(AToday, from, to);
    TCalSearchRows rows;
    for (const TCalRef &ref : ACalendars) {
        // A calendar without an account is skipped without being counted as failed.
        if (!ref.Mailbox)
            continue;
        try {
            if (ref.Mailbox->IsImapAccount())
                SearchCalDavCalendar(ref, AText, from, to, rows);
            else
                SearchGraphCalendar(ref, AText, from, to, rows, outcome.Log);
        } catch (...) {
            ++outcome.FailedCalendars;
            // Each failing calendar adds one log line with its address and name; rows it added
            // before failing are kept.
            outcome.Log << QStringLiteral("Erreur recherche évènements (%1 - %2) : %3")
                               .arg(ref.Mailbox->Email, ref.CalendarName,
                                    DescribeException(std::current_exception()));
        }
    }
    outcome.Rows = rows.Rows;
    outcome.Truncated = rows.Truncated;
    // A stable sort with the latest start first: rows with the same start keep the order in which
    // they were found.
    std::stable_sort(outcome.Rows.begin(), outcome.Rows.end(),
                     [](const TCalEventRow &A, const TCalEventRow &B) { return A.StartLocal > B.StartLocal; });
    return outcome;
}

QString CalSearchSummary(const QString &AText, int ACalendars, const TCalSearchOutcome &AOutcome)
{
    QString text = QStringLiteral("Recherche \"%1\" dans %2 calendrier(s) : %3 résultat(s)")
                       .arg(AText)
                       .arg(ACalendars)
                       .arg(AOutcome.Rows.size());
    // For text "x", 2 calendars and 2000 rows with truncation, this gives "Recherche "x" dans 2
    // calendrier(s) : 2000 résultat(s) (limité à 2000)".
    if (AOutcome.Truncated)
        text += QStringLiteral(" (limité à %1)").arg(kCalSearchMaxRows);
    if (AOutcome.FailedCalendars > 0)
        text += QStringLiteral(" (%1 calendrier(s) en erreur, voir le journal)").arg(AOutcome.FailedCalendars);
    return text;
}

QString CalSearchTimeText(const QDateTime &ATime, bool AAllDay)
{
    // All-day rows show the date only; the others show the date and the time to the minute.
    return ATime.toString(AAllDay ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString CalSearchCalendarText(const TCalEventRow &ARow, const QList<TCalRef> &ACalendars)
{
    const QString address = ARow.Mailbox ? ARow.Mailbox->Email : QString();
    // A row matches a calendar only by both the account pointer and the calendar id, so an id
    // shared by two accounts cannot cross over.
    for (const TCalRef &ref : ACalendars)
        if (ref.Mailbox == ARow.Mailbox && ref.CalendarId == ARow.CalendarId)
            return QStringLiteral("%1 (%2)").arg(ref.CalendarName, address);
    return address;
}
