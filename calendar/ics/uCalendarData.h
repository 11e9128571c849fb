#pragma once
// The rows the calendar views, the reminder scan and the event actions hold
// for each event or occurrence, the view mode, and the week arithmetic of the
// calendar grid (weeks run Monday to Sunday). Widget-free; no state.

#include <QDateTime>
#include <QString>

class TMailboxEntry;

enum TCalViewMode { cvmMonth, cvmWeek, cvmDay };

struct TCalEventRow
{
    QString Subject;
    QString EventId;                 // Graph event id or CalDAV resource href
    QDateTime StartLocal;
    QDateTime EndLocal;
    bool AllDay = false;
    TMailboxEntry *Mailbox = nullptr; // not owned
    QString Location;
    bool IsReminderOn = false;
    int ReminderMinutesBeforeStart = 0;
    bool IsRecurring = false;
    QString GraphItemType;
    QString SeriesMasterId;
    QDateTime OccurrenceStartLocal;  // CalDAV: the occurrence's recurrence id
    QString CalendarId;
    bool SnoozeMarker = false;
    QDateTime SnoozeOrigStart;
};

// The Monday of the week holding the time, at the same time of day.
QDateTime WeekStartMonday(const QDateTime &AValue);
QDate WeekStartMonday(const QDate &AValue);
// The first cell of a month grid: the Monday on or before the 1st.
QDate MonthGridStart(int AYear, int AMonth);
