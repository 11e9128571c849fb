#pragma once
// The recurrence rule of a calendar series, its mapping to and from the
// recurrence object of Microsoft Graph events, its one-line French
// description, and the choice between one occurrence and the whole series.
// Widget-free (the question itself is in uRecurrenceAsk.h); no state.

#include "uJsonUtils.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>

enum TRecPatternType {
    rptNone,
    rptDaily,
    rptWeekly,
    rptAbsoluteMonthly,
    rptRelativeMonthly,
    rptAbsoluteYearly,
    rptRelativeYearly
};

enum TRecWeekIndex { rwiFirst, rwiSecond, rwiThird, rwiFourth, rwiLast };

enum TRecRangeType { rrtEndDate, rrtNoEnd, rrtNumbered };

struct TRecurrenceRule
{
    TRecPatternType PatternType = rptNone;
    int Interval = 0;
    std::array<bool, 7> DaysOfWeek{};  // 0 = Sunday ... 6 = Saturday
    int DayOfMonth = 0;
    TRecWeekIndex WeekIndex = rwiFirst;
    int WeekIndexDayOfWeek = 0;        // 0 = Sunday ... 6 = Saturday; -1 = none
    int Month = 0;
    TRecRangeType RangeType = rrtEndDate;
    QDate RangeStartDate;
    QDate RangeEndDate;
    int NumberOfOccurrences = 0;
    QString TimeZone;

    bool operator==(const TRecurrenceRule &) const = default;
};

// The Windows name of the zone the rules are written for.
inline const QString kRomanceTimeZone = QStringLiteral("Romance Standard Time");

// The rule the Graph reader starts from: rptNone, interval 1, the Romance
// zone, every other field zero.
TRecurrenceRule DefaultRecurrenceRule();

// A new Graph "recurrence" object; a null JSON value for rptNone.
TJson RecurrenceToGraphJson(const TRecurrenceRule &ARule);
// True when AValue is a Graph recurrence object that was understood. An
// element of "daysOfWeek" that is not a string is skipped.
bool RecurrenceFromGraphJson(const TJson *AValue, TRecurrenceRule &ARule);

// The French one-line description; empty for rptNone.
QString DescribeRecurrence(const TRecurrenceRule &ARule);

int GraphDayIndex(const QString &AName);
bool GraphWeekIndexFromName(const QString &AName, TRecWeekIndex &AIndex);
QString FrenchWeekdayList(const TRecurrenceRule &ARule);
QString GraphDayName(int AIndex);
QString FrenchDayName(int AIndex);
QString FrenchMonthName(int AMonth);   // clamped to 1..12
QString FrenchOrdinal(TRecWeekIndex AIndex);

// Asks whether one occurrence or the whole series is meant: true with
// AWholeSeries set when the user chose, false when the question was closed.
using TOccurrenceOrSeriesAsker = std::function<bool(const QString &ASubject, bool &AWholeSeries)>;

// The item an edit or a delete applies to: a series master is the series
// without a question; an occurrence or exception asks; anything else is the
// event itself. False when the user closed the question.
bool ResolveRecurrenceTarget(const TOccurrenceOrSeriesAsker &AAsk, const QString &AEventId,
                             const QString &AItemType, const QString &ASeriesMasterId,
                             const QString &ASubject, QString &ATargetId, bool &AIsSeries);
