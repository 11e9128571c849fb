/*
 * Collects the calendar reminders that have come due for a set of Microsoft 365 mailboxes and
 * CalDAV calendars, and returns them with a flag that says whether every source was read.
 * ScanDueReminders works out the scan window and the oldest start still worth reminding about. It
 * then sends each eligible Graph mailbox to ScanGraphAccount and each IMAP-backed calendar to
 * ScanCalDavCalendar. Both scanners append to the one shared result. A failing source clears
 * ScanOk and the scan goes on with the remaining sources.
 */
#include "uCalReminderScan.h"

#include "GraphClient.h"
#include "uCalDavClient.h"
#include "uCalZone.h"
#include "uIcs.h"
#include "uMailboxTypes.h"
#include "uOAuthCalendars.h"

#include <QTimeZone>

namespace {

const QString kNoSubject = QStringLiteral("(sans objet)");

// Builds a UTC-zoned QDateTime from the seconds that UtcSecsOf gives for the local time; both
// clients receive their range bounds in this form.
QDateTime UtcFields(const QDateTime &ALocal)
{
    return QDateTime::fromSecsSinceEpoch(UtcSecsOf(ALocal), QTimeZone::utc());
}

void ScanGraphAccount(const TReminderScanInput &AIn, TMailboxEntry *AEntry, const QDateTime &AEnd,
                      const QDateTime &ALimit, TReminderScanResult &AResult)
{
    try {
        if (!AEntry->Client)
            throw std::runtime_error("no Graph client");
        const TCalRef ref{AEntry, QString(), QString()};
        // Reads the Graph calendar view one day at a time, and the last chunk is clipped to AEnd.
        // Example: ScanStart Mon 10:00 and AEnd Wed 10:05 give Mon 10:00–Tue 10:00, Tue 10:00–Wed
        // 10:00 and Wed 10:00–Wed 10:05.
        for (QDateTime chunk = AIn.ScanStart; chunk < AEnd; chunk = chunk.addDays(1)) {
            const QDateTime chunkEnd = std::min(chunk.addDays(1), AEnd);
            const TGraphJsonPtr answer = AEntry->Client->GetCalendarView(AEntry->Email, UtcFields(chunk),
                                                                         UtcFields(chunkEnd), QStringLiteral("UTC"),
                                                                         QString());
            // An empty or malformed answer skips only that day and leaves ScanOk untouched; only a
            // thrown exception marks the scan incomplete.
            if (!answer || !answer->is_object())
                continue;
            const auto value = answer->find("value");
            if (value == answer->end() || !value->is_array())
                continue;
            for (const TJson &item : *value) {
                const TCalEventRow row = GraphEventRow(item, ref);
                // Rows without an active reminder, an id or a valid start can never be keyed or
                // timed, so they are dropped before the due test.
                if (!row.IsReminderOn || row.EventId.isEmpty() || !row.StartLocal.isValid())
                    continue;
                if (!ReminderIsDue(row.StartLocal, row.AllDay, row.ReminderMinutesBeforeStart, AIn.CycleStart, ALimit))
                    continue;
                // Graph items leave the calendar name, calendar id and colour empty; the caller
                // fills in the colour later.
                AResult.Due << TCalReminderItem{AEntry, row.EventId, row.Subject, row.StartLocal, {}, {}, {}};
            }
        }
    } catch (const std::exception &) {
        AResult.ScanOk = false; // silent: the next check scans again from the default start
    }
}

void ScanCalDavCalendar(const TReminderScanInput &AIn, const TCalRef &ARef, const QDateTime &AEnd,
                        const QDateTime &ALimit, TReminderScanResult &AResult)
{
    TMailboxEntry *entry = ARef.Mailbox;
    try {
        QList<TCalDavEventInfo> resources;
        {
            const std::unique_ptr<TCalDavClient> client =
                MakeCalDavClientForAccount(entry->Email, entry->ImapAccount.Get());
            resources = client->ListEvents(ARef.CalendarId, UtcFields(AIn.ScanStart), UtcFields(AEnd));
        }
        for (const TCalDavEventInfo &resource : resources) {
            QList<TIcsParsedEvent> parsed;
            // A resource whose iCalendar text does not parse is skipped quietly and does not clear
            // ScanOk.
            if (!ParseIcsText(resource.ICalData, parsed))
                continue;
            for (const TIcsParsedEvent &o : ExpandIcsOccurrences(parsed, AIn.ScanStart, AEnd)) {
                if (!o.HasReminder)
                    continue;
                const TCalEventRow row = CalDavOccurrenceRow(o, resource.Href, ARef);
                if (!ReminderIsDue(row.StartLocal, row.AllDay, row.ReminderMinutesBeforeStart, AIn.CycleStart, ALimit))
                    continue;
                // The resource Href serves as the event id, so all occurrences of a recurring
                // resource share it and are told apart by their start time.
                AResult.Due << TCalReminderItem{entry,
                                                resource.Href,
                                                row.Subject.isEmpty() ? kNoSubject : row.Subject,
                                                row.StartLocal,
                                                ARef.CalendarName,
                                                ARef.CalendarId,
                                                {}};
            }
        }
    } catch (const std::exception &e) {
        // The OAuth note is optional; when it is unset, only ScanOk records the failure.
        if (AIn.NoteOAuthFailure)
            AIn.NoteOAuthFailure(entry, e);
        AResult.ScanOk = false;
    }
}

} // namespace

TReminderScanResult ScanDueReminders(const TReminderScanInput &AIn)
{
    TReminderScanResult result;
    // The window ends one day and five minutes after the cycle start, and reminders may reach back
    // LookbackDays. Example: cycle 09:00 with LookbackDays 2 gives end = next day 09:05 and limit
    // = two days earlier at 09:00.
    const QDateTime end = AIn.CycleStart.addDays(1).addSecs(300);
    const QDateTime limit = AIn.CycleStart.addDays(-AIn.LookbackDays);
    // Treats an unset InPollError callback as "never in poll error".
    const auto inPollError = [&](const TMailboxEntry *AEntry) { return AIn.InPollError && AIn.InPollError(AEntry); };

    // The first pass handles only non-IMAP mailboxes that have the REST API enabled and a default
    // calendar. A mailbox in poll error is skipped and marks the result incomplete.
    for (TMailboxEntry *entry : AIn.Mailboxes) {
        if (!entry || entry->RestApiDisabled)
            continue;
        if (inPollError(entry)) {
            result.ScanOk = false;
            continue;
        }
        if (entry->IsImapAccount())
            continue;
        if (AIn.HasDefaultCalendar && !AIn.HasDefaultCalendar(entry))
            continue;
        ScanGraphAccount(AIn, entry, end, limit, result);
    }
    // The second pass handles only calendars that belong to IMAP accounts, which are read over
    // CalDAV.
    for (const TCalRef &ref : AIn.Calendars) {
        if (!ref.Mailbox || !ref.Mailbox->IsImapAccount())
            continue;
        if (inPollError(ref.Mailbox)) {
            result.ScanOk = false;
            continue;
        }
        ScanCalDavCalendar(AIn, ref, end, limit, result);
    }
    return result;
}
