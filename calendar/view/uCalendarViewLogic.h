#pragma once
// The calendar view's rules without widgets: the range and the period label
// of each view mode, the navigation of the anchor date, which days an event
// covers, where the month grid and the time grid put each day and each event
// (bars, lanes, blocks), the date and time under a point, and the tooltip's
// texts and place. Month and day names are French whatever the system's
// language. QtCore only; no state.

#include "uCalendarData.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// ---- Range, label, navigation -------------------------------------------

// The first day shown: the Monday on or before the 1st (month), the Monday
// of the anchor's week (week), the anchor (day).
QDate CalendarViewRangeStart(TCalViewMode AMode, const QDate &AAnchor);
// The day after the last day shown: 42, 7 or 1 days after the start.
QDate CalendarViewRangeEnd(TCalViewMode AMode, const QDate &AAnchor);
// "mars 2024", "Semaine du 25 mars au 31 mars 2024", "lundi 04 mars 2024".
QString CalendarPeriodLabel(TCalViewMode AMode, const QDate &AAnchor);
// One month (same day, clamped to the month's length), 7 days or 1 day
// back (ADirection -1) or forward (+1).
QDate StepCalendarAnchor(TCalViewMode AMode, const QDate &AAnchor, int ADirection);

// ---- Events and days ------------------------------------------------------

// The days an event covers, both included: from its start's day to its
// end's day (the day before for an all-day event, whose end is the next
// midnight), never before the first. False for a row without a start.
bool CalendarEventDaySpan(const TCalEventRow &AEvent, QDate &AFirst, QDate &ALast);
bool CalendarEventCoversDay(const TCalEventRow &AEvent, const QDate &ADay);
// Indexes of the rows covering the day (all-day ones only when AAllDayOnly),
// in row order.
QList<int> CalendarEventsOfDay(const QList<TCalEventRow> &AEvents, const QDate &ADay, bool AAllDayOnly = false);
// "⏰ " for a snooze marker, then "↻ " for a recurring event (AClock false:
// the clock is left out).
QString CalendarEventPrefix(const TCalEventRow &AEvent, bool AClock = true);
// A month bar's text: the subject of an all-day event, else the start's
// "hh:nn " and the subject; the prefixes first.
QString CalendarBarText(const TCalEventRow &AEvent);
// The day list's time column: "Toute la journée" or "hh:nn - hh:nn", the
// prefixes first.
QString CalendarDayListTime(const TCalEventRow &AEvent);
// The new-event button: "Nouvel\r\névènement" for fewer than two chosen
// days, else "Créer N\r\névènements".
QString NewEventCaption(int ASelectedDays);

// ---- Month grid -----------------------------------------------------------

constexpr int kMonthHeaderHeight = 22;

struct TMonthGridGeometry
{
    int ColumnWidth = 1;
    int RowHeight = 20;
    // The rectangle of the day cell at (row, column).
    QRect Cell(int ARow, int AColumn) const;
};
TMonthGridGeometry MonthGridGeometry(int AWidth, int AHeight);
// Where the day number goes (right-aligned); also the day's hit area.
QRect MonthDayNumberRect(const QRect &ACell);

struct TMonthCellBar
{
    QRect Rect;
    int EventIndex = -1;
};
struct TMonthCellLayout
{
    QList<TMonthCellBar> Bars;
    int MoreCount = 0;  // events left undrawn
    QRect MoreRect;     // where "+N de plus" goes when MoreCount > 0
};
// At most four bars of 14 pixels every 16 pixels from 20 pixels below the
// cell's top, while they fit; the line telling how many are left undrawn
// stays inside the cell, the last bar giving way to it when it would not.
TMonthCellLayout LayoutMonthCell(const QRect &ACell, const QList<int> &AEventIndexes);

// ---- Time grid (week and day) --------------------------------------------

constexpr int kTimeLabelWidth = 50;
constexpr int kDayHeaderHeight = 30;
constexpr int kAllDayBottom = 50;
constexpr int kHourHeight = 40;
constexpr int kTimeGridHeight = kAllDayBottom + 24 * kHourHeight; // 1010

struct TTimeGridGeometry
{
    int Days = 1;
    int ColumnWidth = 1;
    int DayLeft(int ADay) const { return kTimeLabelWidth + ADay * ColumnWidth; }
    QRect Header(int ADay) const;
    QRect AllDayBand(int ADay) const;
    QRect HourCell(int ADay, int AHour) const;
    static QRect HourLabel(int AHour);
};
TTimeGridGeometry TimeGridGeometry(int AWidth, int ADays);

// A timed event's place in its day: minutes from midnight, lane, block.
struct TTimedBlock
{
    int EventIndex = -1;
    int StartMinute = 0;
    int EndMinute = 0;
    int Lane = 0;
    int LaneCount = 1;
    QRect Rect;
};
// Minutes of an event on its first day: start, and end (its end's minutes
// when it ends that day, else midnight; 30 minutes after the start when it
// does not end after it starts).
void TimedEventMinutes(const TCalEventRow &AEvent, int &AStart, int &AEnd);
// The timed events starting on the day, earliest first, each in the first
// lane free at its start; every block of the day shares the lane count.
QList<TTimedBlock> LayoutTimedDay(const QList<TCalEventRow> &AEvents, const QDate &ADay, int ADayLeft,
                                  int AColumnWidth);

// ---- Points ---------------------------------------------------------------

// The date and time under a point of the view: the day and whole hour in
// the week and day views, the day and the time of ANow in the month view.
QDateTime CalendarDateTimeAt(TCalViewMode AMode, const QDate &AAnchor, int AWidth, int AHeight, int AX, int AY,
                             const QTime &ANow);

// ---- Tooltip --------------------------------------------------------------

struct TCalTooltipTexts
{
    QString Title;
    QString Account;
    QString Time;
    QString Location;  // "Lieu : ..." or empty
    QString Reminder;  // "Rappel : ..." or empty
    int LocationTop = 0, ReminderTop = 0;
    int Height = 0;
};
TCalTooltipTexts CalendarTooltipTexts(const TCalEventRow &AEvent, const QString &AAccount);
// The tooltip's top-left corner: below and right of the pointer, above or
// left of it when it would leave the work area, never outside its top-left.
QPoint PlaceCalendarTooltip(const QPoint &APointer, const QSize &ASize, const QRect &AWorkArea);
