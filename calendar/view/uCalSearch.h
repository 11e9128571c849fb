#pragma once
// The calendar search, without widgets: the events of the checked calendars
// whose subject holds a word, over three years back and two ahead. Microsoft
// 365 calendars are searched by the server (a series by its instances),
// CalDAV calendars are read and filtered here, one row per occurrence.
// Synchronous; a failing calendar is counted and the others still searched.

#include "uCalendarData.h"
#include "uCalendarLoad.h"
#include "uJsonUtils.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

inline constexpr int kCalSearchMaxRows = 2000;
inline constexpr int kCalSearchGraphTop = 100;
inline constexpr int kCalSearchSeriesTop = 500;

// The rows found so far, at most kCalSearchMaxRows.
class TCalSearchRows
{
public:
    // False (and Truncated set) when the list is full.
    bool Add(const TCalEventRow &ARow);
    bool Full() const { return Rows.size() >= kCalSearchMaxRows; }
    QList<TCalEventRow> Rows;
    bool Truncated = false;
};

// The occurrences of one CalDAV resource inside the window whose subject
// holds the text (case ignored). A text that does not parse adds nothing.
void AddCalDavSearchRows(const QString &AIcsText, const QString &AHref, const TCalRef &ARef, const QString &AText,
                         const QDateTime &AFrom, const QDateTime &ATo, TCalSearchRows &ARows);

struct TCalSearchOutcome
{
    QList<TCalEventRow> Rows; // latest start first
    bool Truncated = false;
    int FailedCalendars = 0;
    QStringList Log;
};

// The search window around a day: 1095 days back, 730 days ahead.
void CalSearchWindow(const QDate &AToday, QDateTime &AFrom, QDateTime &ATo);
TCalSearchOutcome SearchCalendarEvents(const QList<TCalRef> &ACalendars, const QString &AText, const QDate &AToday);

// "Recherche "x" dans 2 calendrier(s) : 5 résultat(s)" with the limit and
// the failures when there are any.
QString CalSearchSummary(const QString &AText, int ACalendars, const TCalSearchOutcome &AOutcome);
// A start or end as the result list shows it.
QString CalSearchTimeText(const QDateTime &ATime, bool AAllDay);
// The searched calendar of the row, "name (address)", else the address.
QString CalSearchCalendarText(const TCalEventRow &ARow, const QList<TCalRef> &ACalendars);
