#pragma once
// The rows of the calendar view read from what the servers answer: an
// element of a Microsoft Graph calendar view, or one expanded occurrence of
// a CalDAV resource. Widget-free, any thread.

#include "uCalendarData.h"
#include "uIcs.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QString>

#include <optional>

class TMailboxEntry;

// One calendar handed to loading: its account, its id (Graph calendar id or
// CalDAV collection href) and its name.
struct TCalRef
{
    TMailboxEntry *Mailbox = nullptr; // not owned
    QString CalendarId;
    QString CalendarName;
};

// A Graph date-time object ({"dateTime", "timeZone"}) read as UTC (the
// views are asked for in UTC) and given in local time; nothing for a
// missing or unreadable value (each caller picks its fallback). Seven
// fraction digits, a "Z" or an offset are read too.
std::optional<QDateTime> GraphDateTimeToLocal(const TJson *AObj);

// The row of one element of a Graph calendar view.
TCalEventRow GraphEventRow(const TJson &AItem, const TCalRef &ARef);
// The row of one expanded occurrence of the CalDAV resource AHref.
TCalEventRow CalDavOccurrenceRow(const TIcsParsedEvent &AOccurrence, const QString &AHref, const TCalRef &ARef);

