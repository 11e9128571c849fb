#include "uCalendarRows.h"

#include "uCalZone.h"
#include "uMessageTransferLogic.h"

#include <QRegularExpression>

namespace {

const QString kNoSubject = QStringLiteral("(sans objet)");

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

