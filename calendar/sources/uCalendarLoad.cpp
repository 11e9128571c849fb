/*
 * Gathers the event rows of a list of calendars over a local date range. The range is turned once
 * into UTC bounds. A CalDAV calendar gets its own short-lived client whose report is parsed and
 * expanded into occurrences within the local range, while a Graph calendar gets a calendar view in
 * UTC whose items become rows. Failures are caught and reported per calendar, so the next calendar
 * is still read. The rows are finally stable-sorted by local start.
 */
#include "uCalendarLoad.h"

#include "GraphClient.h"
#include "uCalZone.h"
#include "uMain.h"
#include "uOAuthCalendars.h"

#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace {

// The bound of the range as UTC fields, with the local offset in force at it.
QDateTime UtcBound(const QDateTime &ALocal)
{
    return QDateTime::fromSecsSinceEpoch(UtcSecsOf(ALocal), QTimeZone::utc());
}

void Report(const TCalLoadHooks &AHooks, const QString &ALine)
{
    if (AHooks.Log)
        AHooks.Log(ALine);
}

QString Describe(const std::exception &AError)
{
    // The application's own exceptions give their message; others give what() read as UTF-8.
    if (const auto *own = dynamic_cast<const Exception *>(&AError))
        return own->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace

QList<TCalEventRow> FetchCalendarEventsForRange(const QList<TCalRef> &ACalendars, const QDateTime &ARangeStart,
                                                const QDateTime &ARangeEnd, const std::function<bool()> &ACancelled,
                                                const TCalLoadHooks &AHooks)
{
    QList<TCalEventRow> rows;
    bool networkFailureLogged = false;
    const QDateTime startUtc = UtcBound(ARangeStart);
    const QDateTime endUtc = UtcBound(ARangeEnd);
    for (const TCalRef &ref : ACalendars) {
        if (ACancelled && ACancelled())
            break;
        TMailboxEntry *entry = ref.Mailbox;
        // A calendar without an account, or whose account is in poll error, is skipped without a
        // log line.
        if (!entry || TfrmMain::AccountInPollError(entry))
            continue;
        if (entry->IsImapAccount()) {
            try {
                QList<TCalDavEventInfo> resources;
                {
                    const std::unique_ptr<TCalDavClient> client =
                        MakeCalDavClientForAccount(entry->Email, entry->ImapAccount.Get());
                    resources = client->ListEvents(ref.CalendarId, startUtc, endUtc);
                }
                for (const TCalDavEventInfo &resource : resources) {
                    QList<TIcsParsedEvent> parsed;
                    // A resource that does not parse is skipped silently.
                    if (!ParseIcsText(resource.ICalData, parsed))
                        continue;
                    // The query used UTC bounds, but expansion uses the local range. Each
                    // occurrence becomes a row that carries its resource's href.
                    for (const TIcsParsedEvent &occurrence : ExpandIcsOccurrences(parsed, ARangeStart, ARangeEnd))
                        rows << CalDavOccurrenceRow(occurrence, resource.Href, ref);
                }
            } catch (const std::exception &e) {
                Report(AHooks, QStringLiteral("Erreur chargement calendrier CalDAV (%1 - %2) : %3")
                                   .arg(entry->Email, ref.CalendarName, Describe(e)));
                // Every CalDAV failure goes to the hook, which decides whether it concerns OAuth.
                if (AHooks.NoteOAuthFailure)
                    AHooks.NoteOAuthFailure(entry, e);
            }
            // CalDAV accounts never fall through to the Graph path.
            continue;
        }
        try {
            if (!entry->Client)
                throw Exception(QStringLiteral("aucun client Graph pour ce compte"));
            const TGraphJsonPtr answer =
                entry->Client->GetCalendarView(entry->Email, startUtc, endUtc, QStringLiteral("UTC"), ref.CalendarId);
            if (answer && answer->is_object()) {
                const auto value = answer->find("value");
                if (value != answer->end() && value->is_array())
                    for (const TJson &item : *value)
                        rows << GraphEventRow(item, ref);
            }
        } catch (const GraphClient::ENetworkError &e) {
            // Only the first Graph network failure is logged. The later calendars are still tried.
            if (!networkFailureLogged)
                Report(AHooks, QStringLiteral("Chargement calendrier interrompu (%1 - %2) : %3")
                                   .arg(entry->Email, ref.CalendarName, e.Message()));
            networkFailureLogged = true;
        } catch (const std::exception &e) {
            Report(AHooks, QStringLiteral("Erreur chargement calendrier (%1 - %2) : %3")
                               .arg(entry->Email, ref.CalendarName, Describe(e)));
        }
    }
    // The stable sort keeps each calendar's own order among rows with the same start.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TCalEventRow &a, const TCalEventRow &b) { return a.StartLocal < b.StartLocal; });
    return rows;
}
