// The recurrence rule's Graph mapping, its French description, the choice
// between an occurrence and its series, and the week arithmetic of the grid.

#include "uCalZone.h"
#include "uCalendarData.h"
#include "uRecurrence.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// gtest uses this overload to print QString values as quoted text when an EXPECT_EQ on them fails.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Starts from DefaultRecurrenceRule and sets only the pattern, the interval and an open range
// starting on Monday 4 March 2024; every other field keeps its default.
TRecurrenceRule Rule(TRecPatternType APattern, int AInterval = 1)
{
    TRecurrenceRule r = DefaultRecurrenceRule();
    r.PatternType = APattern;
    r.Interval = AInterval;
    r.RangeType = rrtNoEnd;
    r.RangeStartDate = QDate(2024, 3, 4);
    return r;
}

TEST(GraphRecurrence, Writing)
{
    // The zone must be set first, since the written recurrenceTimeZone follows it: Paris comes out
    // as "Romance Standard Time".
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
    struct Case { const char *What; TRecurrenceRule Rule; const char *Json; };
    // An interval of 0 is written as 1, and no ticked day gives an empty daysOfWeek list.
    TRecurrenceRule weekly0 = Rule(rptWeekly, 0);
    TRecurrenceRule weekly = Rule(rptWeekly, 2);
    // Flags 1 and 4 come out as "monday" and "thursday", so index 0 of DaysOfWeek is Sunday.
    weekly.DaysOfWeek[1] = weekly.DaysOfWeek[4] = true;
    weekly.RangeType = rrtNumbered;
    // A count of 0 is written as numberOfOccurrences 1.
    weekly.NumberOfOccurrences = 0;
    TRecurrenceRule relative = Rule(rptRelativeMonthly);
    relative.WeekIndex = rwiLast;
    // A weekday index of -1 writes no day at all, while the "last" index is still written.
    relative.WeekIndexDayOfWeek = -1;
    relative.RangeType = rrtEndDate;
    relative.RangeEndDate = QDate(2024, 12, 31);
    // The interval -3 is written as 1, but month 0 is written unchanged as 0.
    TRecurrenceRule yearly = Rule(rptAbsoluteYearly, -3);
    yearly.DayOfMonth = 29;
    yearly.Month = 0;
    TRecurrenceRule relYearly = Rule(rptRelativeYearly);
    relYearly.WeekIndex = rwiSecond;
    // Weekday 0 is written as "sunday".
    relYearly.WeekIndexDayOfWeek = 0;
    relYearly.Month = 3;
    const Case cases[] = {
        {"weekly, interval 0, no day", weekly0,
         R"({"pattern":{"type":"weekly","interval":1,"daysOfWeek":[],"firstDayOfWeek":"monday"},)"
         R"("range":{"type":"noEnd","startDate":"2024-03-04","recurrenceTimeZone":"Romance Standard Time"}})"},
        {"weekly, numbered 0", weekly,
         R"({"pattern":{"type":"weekly","interval":2,"daysOfWeek":["monday","thursday"],"firstDayOfWeek":"monday"},)"
         R"("range":{"type":"numbered","numberOfOccurrences":1,"startDate":"2024-03-04","recurrenceTimeZone":"Romance Standard Time"}})"},
        {"relative monthly, no day", relative,
         R"({"pattern":{"type":"relativeMonthly","interval":1,"index":"last","daysOfWeek":[]},)"
         R"("range":{"type":"endDate","endDate":"2024-12-31","startDate":"2024-03-04","recurrenceTimeZone":"Romance Standard Time"}})"},
        {"absolute yearly, month 0", yearly,
         R"({"pattern":{"type":"absoluteYearly","interval":1,"dayOfMonth":29,"month":0},)"
         R"("range":{"type":"noEnd","startDate":"2024-03-04","recurrenceTimeZone":"Romance Standard Time"}})"},
        {"relative yearly", relYearly,
         R"({"pattern":{"type":"relativeYearly","interval":1,"index":"second","daysOfWeek":["sunday"],"month":3},)"
         R"("range":{"type":"noEnd","startDate":"2024-03-04","recurrenceTimeZone":"Romance Standard Time"}})"},
    };
    // The whole serialized text is compared byte for byte, so key order and spacing are part of
    // what is expected.
    for (const Case &c : cases)
        EXPECT_EQ(WriteJson(RecurrenceToGraphJson(c.Rule)), QByteArray(c.Json)) << c.What;
    // A rule with no pattern produces a null value rather than an empty object.
    EXPECT_TRUE(RecurrenceToGraphJson(Rule(rptNone)).is_null());

    // The zone named is the local one, as events are written in it.
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("America/New_York")));
    // The same rule written under New York names "Eastern Standard Time".
    EXPECT_EQ(JsonStr(RecurrenceToGraphJson(weekly0), QStringLiteral("range.recurrenceTimeZone"), QString()),
              QStringLiteral("Eastern Standard Time"));
    // Resetting to a default QTimeZone keeps the New York zone from reaching later tests.
    SetCalLocalZone(QTimeZone());
}

TEST(GraphRecurrence, Reading)
{
    struct Case
    {
        const char *What;
        const char *Json;
        bool Ok;
        TRecPatternType Pattern;
        int Interval;
        const char *Days;   // the seven flags, Sunday first
        int DayIndex;       // WeekIndexDayOfWeek
        TRecRangeType Range;
        // The expected occurrence count as read from the range.
        int Count;
        QDate Start, End;
    };
    const Case cases[] = {
        {"relative, capitals", R"({"pattern":{"type":"RelativeMonthly","daysOfWeek":["TUESDAY","Friday","funday",3]},"range":{"type":"numbered","numberOfOccurrences":0,"startDate":"2024-03-05","endDate":"2024-04-01"}})",
         true, rptRelativeMonthly, 1, "0010010", 2, rrtNumbered, 0, QDate(2024, 3, 5), QDate(2024, 4, 1)},
        {"Daily with a capital, no end date", R"({"pattern":{"type":"Daily","interval":-2},"range":{"type":"ENDDATE","startDate":"2024-03-05T00:00:00"}})",
         true, rptDaily, -2, "0000000", 0, rrtEndDate, 1, QDate(2024, 3, 5), QDate(2024, 3, 5)},
        {"unknown range type", R"({"pattern":{"type":"weekly","daysOfWeek":["monday"]},"range":{"type":"x","startDate":"2024-03-05"}})",
         true, rptWeekly, 1, "0100000", 1, rrtNoEnd, 1, QDate(2024, 3, 5), QDate(2024, 3, 5)},
        {"unknown pattern", R"({"pattern":{"type":"hourly"},"range":{}})", false, rptNone, 1, "0000000", 0, rrtEndDate, 0, {}, {}},
        {"no range", R"({"pattern":{"type":"daily"}})", false, rptNone, 1, "0000000", 0, rrtEndDate, 0, {}, {}},
        {"not an object", R"([1])", false, rptNone, 1, "0000000", 0, rrtEndDate, 0, {}, {}},
    };
    for (const Case &c : cases) {
        const TJson json = ParseJson(QByteArray(c.Json));
        TRecurrenceRule r;
        // The rule is default-constructed, so the failing cases show which field values a refused
        // input leaves.
        EXPECT_EQ(RecurrenceFromGraphJson(&json, r), c.Ok) << c.What;
        EXPECT_EQ(r.PatternType, c.Pattern) << c.What;
        EXPECT_EQ(r.Interval, c.Interval) << c.What;
        // None of the inputs name a zone, yet every rule, including the refused ones, carries
        // kRomanceTimeZone.
        EXPECT_EQ(r.TimeZone, kRomanceTimeZone);
        // For a refused input only the pattern, the interval and the zone are compared.
        if (!c.Ok)
            continue;
        QString days;
        // Builds one character per flag in array order, Sunday first.
        for (bool b : r.DaysOfWeek)
            days += b ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(days, QString::fromLatin1(c.Days)) << c.What;
        // The weekday index is compared only when some day was read.
        if (days != QStringLiteral("0000000")) {
            EXPECT_EQ(r.WeekIndexDayOfWeek, c.DayIndex) << c.What;
        }
        EXPECT_EQ(r.RangeType, c.Range) << c.What;
        EXPECT_EQ(r.NumberOfOccurrences, c.Count) << c.What;
        EXPECT_EQ(r.RangeStartDate, c.Start) << c.What;
        EXPECT_EQ(r.RangeEndDate, c.End) << c.What;
        // The day of month, the month and the week index, which none of the inputs set, stay at 1,
        // 1 and first.
        EXPECT_EQ(r.DayOfMonth, 1);
        EXPECT_EQ(r.Month, 1);
        EXPECT_EQ(r.WeekIndex, rwiFirst);
    }
    // Without a start date the series starts today.
    const TJson noStart = ParseJson(R"({"pattern":{"type":"daily"},"range":{"type":"noEnd"}})");
    TRecurrenceRule r;
    ASSERT_TRUE(RecurrenceFromGraphJson(&noStart, r));
    // With no startDate, the start is today's date in the calendar's local zone, taken from the
    // system clock.
    EXPECT_EQ(r.RangeStartDate, LocalFromUtcSecs(QDateTime::currentSecsSinceEpoch()).date());
    // A null JSON pointer is refused.
    EXPECT_FALSE(RecurrenceFromGraphJson(nullptr, r));
}

TEST(Recurrence, FrenchDescription)
{
    struct Case { const char *What; TRecurrenceRule Rule; const char *Text; };
    TRecurrenceRule weekly = Rule(rptWeekly, 2);
    weekly.DaysOfWeek[1] = weekly.DaysOfWeek[4] = true;
    TRecurrenceRule weeklyNoDay = Rule(rptWeekly);
    weeklyNoDay.RangeType = rrtEndDate;
    weeklyNoDay.RangeEndDate = QDate(2024, 12, 31);
    // An interval of 3 is spelled out, as in "Tous les 3 mois"; with interval 1 (monthly1 below)
    // the number disappears: "Tous les mois".
    TRecurrenceRule monthly = Rule(rptAbsoluteMonthly, 3);
    monthly.DayOfMonth = 15;
    TRecurrenceRule monthly1 = monthly;
    monthly1.Interval = 1;
    monthly1.RangeType = rrtNumbered;
    // Unlike the Graph writer, the description keeps a count of 0 as "0 occurrence(s)".
    monthly1.NumberOfOccurrences = 0;
    TRecurrenceRule relative = Rule(rptRelativeMonthly);
    relative.WeekIndex = rwiLast;
    // Weekday -1 is described as "dimanche".
    relative.WeekIndexDayOfWeek = -1;
    TRecurrenceRule relative2 = relative;
    relative2.Interval = 2;
    relative2.WeekIndex = rwiFirst;
    relative2.WeekIndexDayOfWeek = 1;
    TRecurrenceRule yearly = Rule(rptAbsoluteYearly, 4);
    yearly.DayOfMonth = 14;
    // Month 0 is described as "janvier".
    yearly.Month = 0;
    TRecurrenceRule relYearly = Rule(rptRelativeYearly);
    relYearly.WeekIndex = rwiThird;
    relYearly.WeekIndexDayOfWeek = 4;
    // Month 13 is described as "décembre".
    relYearly.Month = 13;
    const Case cases[] = {
        {"none", Rule(rptNone), ""},
        {"daily", Rule(rptDaily), "Tous les jours"},
        {"every 3 days", Rule(rptDaily, 3), "Tous les 3 jours"},
        {"weekly with days", weekly, "Toutes les 2 semaines le lundi, jeudi"},
        {"weekly, no day, end date", weeklyNoDay, "Toutes les semaines - jusqu'au 31/12/2024"},
        {"monthly", monthly, "Tous les 3 mois le 15"},
        {"monthly, count 0", monthly1, "Tous les mois le 15 - 0 occurrence(s)"},
        {"last, no day", relative, "Le dernier dimanche de chaque mois"},
        {"first Monday every 2 months", relative2, "Le 1er lundi tous les 2 mois"},
        {"yearly, month 0", yearly, "Tous les ans le 14 janvier"},
        {"relative yearly, month 13", relYearly, "Le 3e jeudi de décembre, chaque année"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DescribeRecurrence(c.Rule), QString::fromUtf8(c.Text)) << c.What;
}

TEST(Recurrence, OccurrenceOrSeriesTarget)
{
    struct Case
    {
        const char *Type;
        int Answer;           // -1 = not asked, 0 = closed, 1 = this one, 2 = the series
        bool Result;
        const char *Target;
        bool IsSeries;
    };
    // A series master is taken whole and an unknown or empty type is taken alone, both without a
    // question; the type is matched case-insensitively. When the question is closed the result is
    // false, yet target and series are still set to "ev" and false.
    const Case cases[] = {
        {"seriesMaster", -1, true, "ev", true},
        {"SERIESMASTER", -1, true, "ev", true},
        {"occurrence", 1, true, "ev", false},
        {"exception", 2, true, "master", true},
        {"Exception", 0, false, "ev", false},
        {"singleInstance", -1, true, "ev", false},
        {"", -1, true, "ev", false},
    };
    for (const Case &c : cases) {
        int asked = 0;
        // Fails the case if the subject is not passed through unchanged; AWhole becomes true only
        // for answer 2, and only answer 0 (closed) returns false.
        const TOccurrenceOrSeriesAsker ask = [&](const QString &ASubject, bool &AWhole) {
            ++asked;
            EXPECT_EQ(ASubject, QStringLiteral("Point"));
            AWhole = c.Answer == 2;
            return c.Answer != 0;
        };
        QString target;
        // Starting from true lets the cases that expect false prove that series is written.
        bool series = true;
        EXPECT_EQ(ResolveRecurrenceTarget(ask, QStringLiteral("ev"), QString::fromLatin1(c.Type),
                                          QStringLiteral("master"), QStringLiteral("Point"), target, series),
                  c.Result)
            << c.Type;
        // The question is asked exactly once for "occurrence" and "exception", and never for the
        // other types.
        EXPECT_EQ(asked, c.Answer < 0 ? 0 : 1) << c.Type;
        EXPECT_EQ(target, QString::fromLatin1(c.Target)) << c.Type;
        EXPECT_EQ(series, c.IsSeries) << c.Type;
    }
}

TEST(CalendarData, WeekStartsOnMonday)
{
    // Sunday 10 March goes back six days, to Monday 4 March.
    EXPECT_EQ(WeekStartMonday(QDate(2024, 3, 10)), QDate(2024, 3, 4)); // Sunday
    EXPECT_EQ(WeekStartMonday(QDate(2024, 3, 4)), QDate(2024, 3, 4));  // Monday
    EXPECT_EQ(WeekStartMonday(QDate(2024, 3, 7)), QDate(2024, 3, 4));
    const QDateTime t(QDate(2024, 3, 10), QTime(15, 30));
    // The DateTime form moves only the date and keeps the 15:30 time.
    EXPECT_EQ(WeekStartMonday(t), QDateTime(QDate(2024, 3, 4), QTime(15, 30)));
    // 1 September 2024 is a Sunday, so the month grid starts on the Monday before it, 26 August; 1
    // April 2024 is a Monday, so that grid starts on the 1st itself.
    EXPECT_EQ(MonthGridStart(2024, 9), QDate(2024, 8, 26));
    EXPECT_EQ(MonthGridStart(2024, 4), QDate(2024, 4, 1));
}

} // namespace
