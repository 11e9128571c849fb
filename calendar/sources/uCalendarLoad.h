#pragma once
// The one loader of calendar rows: the events of a list of calendars over a
// date range, read from Microsoft Graph calendar views or from CalDAV
// reports whose iCalendar texts are parsed and expanded into occurrences,
// as TCalEventRow rows sorted by start. Callable from any thread; it reads
// only the references it is given and the accounts' configuration, makes
// its own CalDAV clients and uses each account's Graph client.

#include "uCalendarRows.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <functional>

// What a load reports outside itself, from the thread it runs on.
struct TCalLoadHooks
{
    // A line for the main window's log.
    std::function<void(const QString &)> Log;
    // A CalDAV failure of an account, for the reconnection of OAuth accounts.
    std::function<void(TMailboxEntry *, const std::exception &)> NoteOAuthFailure;
};

// The rows of the calendars over [ARangeStart, ARangeEnd) (local times),
// sorted by start. Calendars of accounts in poll error are skipped; a
// failing calendar is logged and gives the rows read before its failure;
// a Graph network failure is logged once per call. ACancelled (may be
// empty) is asked before each calendar: true stops the loop, and the rows
// gathered so far are returned.
QList<TCalEventRow> FetchCalendarEventsForRange(const QList<TCalRef> &ACalendars, const QDateTime &ARangeStart,
                                                const QDateTime &ARangeEnd, const std::function<bool()> &ACancelled,
                                                const TCalLoadHooks &AHooks);
