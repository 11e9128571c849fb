#include "uCalendarLoad.h"

#include "GraphClient.h"
#include "uCalZone.h"
#include "uMain.h"
#include "uMessageTransferLogic.h"
#include "uOAuthCalendars.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace {

const QString kNoSubject = QStringLiteral("(sans objet)");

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
    if (const auto *own = dynamic_cast<const Exception *>(&AError))
        return own->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace

std::optional<QDateTime> GraphDateTimeToLocal(const TJson *AObj)
{
    if (!AObj)
        return std::nullopt;
    // Graph writes seven fraction digits: the time is kept to the second,
    // so the digits past the milliseconds go (they must not round it up).
    static const QRegularExpression longFraction(QStringLiteral("([.,]\\d{3})\\d+"));
    const QString text = JsonStr(AObj, QStringLiteral("dateTime"), QString()).replace(longFraction, QStringLiteral("\\1"));
    // Without a zone of its own the text counts in UTC, the zone the views
    // are asked for.
    const QDateTime utc = IsoTextToUtc(text);
    if (!utc.isValid())
        return std::nullopt;
    return LocalFromUtcSecs(utc.toSecsSinceEpoch());
}

TCalEventRow GraphEventRow(const TJson &AItem, const TCalRef &ARef)
{
    const auto member = [&AItem](const char *AName) -> const TJson * {
        if (!AItem.is_object())
            return nullptr;
        const auto it = AItem.find(AName);
        return it == AItem.end() || it->is_null() ? nullptr : &*it;
    };
    TCalEventRow row;
    row.Subject = JsonStr(member("subject"), QString(), kNoSubject);
    row.EventId = JsonStr(AItem, QStringLiteral("id"), QString());
    // A start that does not read stays null (the row is not drawn); an end
    // that does not read is the start.
    row.StartLocal = GraphDateTimeToLocal(member("start")).value_or(QDateTime());
    row.EndLocal = GraphDateTimeToLocal(member("end")).value_or(row.StartLocal);
    row.AllDay = JsonBool(AItem, QStringLiteral("isAllDay"), false);
    row.Mailbox = ARef.Mailbox;
    const TJson *location = member("location");
    row.Location = location && location->is_object() ? JsonStr(location, QStringLiteral("displayName"), QString()) : QString();
    row.IsReminderOn = JsonBool(AItem, QStringLiteral("isReminderOn"), false);
    row.ReminderMinutesBeforeStart = JsonInt(AItem, QStringLiteral("reminderMinutesBeforeStart"), 0);
    const QString type = JsonStr(member("type"), QString(), QStringLiteral("singleInstance"));
    row.IsRecurring = !type.isEmpty() && type.compare(QLatin1String("singleInstance"), Qt::CaseInsensitive) != 0;
    row.GraphItemType = type;
    row.SeriesMasterId = JsonStr(member("seriesMasterId"), QString(), QString());
    row.CalendarId = ARef.CalendarId;
    return row;
}

TCalEventRow CalDavOccurrenceRow(const TIcsParsedEvent &AOccurrence, const QString &AHref, const TCalRef &ARef)
{
    TCalEventRow row;
    row.Subject = AOccurrence.Subject.isEmpty() ? kNoSubject : AOccurrence.Subject;
    row.EventId = AHref;
    row.StartLocal = AOccurrence.StartLocal;
    row.EndLocal = AOccurrence.EndLocal;
    row.AllDay = AOccurrence.IsAllDay;
    row.Mailbox = ARef.Mailbox;
    row.Location = AOccurrence.Location;
    row.IsReminderOn = AOccurrence.HasReminder;
    row.ReminderMinutesBeforeStart = AOccurrence.ReminderMinutesBeforeStart;
    row.IsRecurring = AOccurrence.HasRecurrence || AOccurrence.HasRecurrenceId;
    row.GraphItemType = row.IsRecurring ? QStringLiteral("occurrence") : QString();
    row.SeriesMasterId = row.IsRecurring ? AHref : QString();
    row.OccurrenceStartLocal = AOccurrence.OccurrenceIdLocal;
    row.CalendarId = ARef.CalendarId;
    return row;
}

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
                    if (!ParseIcsText(resource.ICalData, parsed))
                        continue;
                    for (const TIcsParsedEvent &occurrence : ExpandIcsOccurrences(parsed, ARangeStart, ARangeEnd))
                        rows << CalDavOccurrenceRow(occurrence, resource.Href, ref);
                }
            } catch (const std::exception &e) {
                Report(AHooks, QStringLiteral("Erreur chargement calendrier CalDAV (%1 - %2) : %3")
                                   .arg(entry->Email, ref.CalendarName, Describe(e)));
                if (AHooks.NoteOAuthFailure)
                    AHooks.NoteOAuthFailure(entry, e);
            }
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
            if (!networkFailureLogged)
                Report(AHooks, QStringLiteral("Chargement calendrier interrompu (%1 - %2) : %3")
                                   .arg(entry->Email, ref.CalendarName, e.Message()));
            networkFailureLogged = true;
        } catch (const std::exception &e) {
            Report(AHooks, QStringLiteral("Erreur chargement calendrier (%1 - %2) : %3")
                               .arg(entry->Email, ref.CalendarName, Describe(e)));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TCalEventRow &a, const TCalEventRow &b) { return a.StartLocal < b.StartLocal; });
    return rows;
}
