#pragma once
// The one loader of calendar rows: the events of a list of calendars over a
// date range, read from Microsoft Graph calendar views or from CalDAV
// reports whose iCalendar texts are parsed and expanded into occurrences,
// as TCalEventRow rows sorted by start. Callable from any thread; it reads
// only the references it is given and the accounts' configuration, makes
// its own CalDAV clients and uses each account's Graph client.

#include "uCalendarData.h"
#include "uIcs.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <functional>

class TMailboxEntry;

// One calendar handed to loading: its account, its id (Graph calendar id or
// CalDAV collection href) and its name.
struct TCalRef
{
    TMailboxEntry *Mailbox = nullptr; // not owned
    QString CalendarId;
    QString CalendarName;
};

// What a load reports outside itself, from the thread it runs on.
struct TCalLoadHooks
{
    // A line for the main window's log.
    std::function<void(const QString &)> Log;
    // A CalDAV failure of an account, for the reconnection of OAuth accounts.
    std::function<void(TMailboxEntry *, const std::exception &)> NoteOAuthFailure;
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

// The rows of the calendars over [ARangeStart, ARangeEnd) (local times),
// sorted by start. Calendars of accounts in poll error are skipped; a
// failing calendar is logged and gives the rows read before its failure;
// a Graph network failure is logged once per call. ACancelled (may be
// empty) is asked before each calendar: true stops the loop, and the rows
// gathered so far are returned.
QList<TCalEventRow> FetchCalendarEventsForRange(const QList<TCalRef> &ACalendars, const QDateTime &ARangeStart,
                                                const QDateTime &ARangeEnd, const std::function<bool()> &ACancelled,
                                                const TCalLoadHooks &AHooks);
