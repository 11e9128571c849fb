// What the recurrence dialog loads from a rule and the checks it makes
// before it gives a rule back, without its window.

#include "uRecurrencePickerLogic.h"

#include <gtest/gtest.h>

namespace {

const QDate kStart(2024, 3, 6); // a Wednesday

// Builds a rule every two weeks, for 12 occurrences from kStart, with the given day flags ticked
// (index 0 is Sunday).
TRecurrenceRule Weekly(std::initializer_list<int> ADays)
{
    TRecurrenceRule r = DefaultRecurrenceRule();
    r.PatternType = rptWeekly;
    r.Interval = 2;
    for (int d : ADays)
        r.DaysOfWeek[d] = true;
    r.RangeType = rrtNumbered;
    r.NumberOfOccurrences = 12;
    r.RangeStartDate = kStart;
    return r;
}

TEST(RecurrencePickerLogic, LoadThenBuildGivesTheRuleBack)
{
    TRecurrenceRule lastFriday = DefaultRecurrenceRule();
    lastFriday.PatternType = rptRelativeMonthly;
    lastFriday.WeekIndex = rwiLast;
    lastFriday.WeekIndexDayOfWeek = 5;
    lastFriday.RangeType = rrtEndDate;
    lastFriday.RangeStartDate = kStart;
    lastFriday.RangeEndDate = QDate(2024, 12, 31);
    TRecurrenceRule yearly = DefaultRecurrenceRule();
    yearly.PatternType = rptAbsoluteYearly;
    yearly.Interval = 1;
    yearly.DayOfMonth = 31;
    yearly.Month = 12;
    yearly.RangeType = rrtNoEnd;
    yearly.RangeStartDate = kStart;
    TRecurrenceRule daily = DefaultRecurrenceRule();
    daily.PatternType = rptDaily;
    daily.Interval = 3;
    daily.RangeType = rrtNoEnd;
    daily.RangeStartDate = kStart;
    const TRecurrenceRule rules[] = {Weekly({0, 3}), lastFriday, yearly, daily};
    for (const TRecurrenceRule &r : rules) {
        // Loading and then building with the same start date must give back an equal rule for each
        // pattern kind.
        const TRecurrencePickerState s = LoadRecurrencePicker(r, kStart);
        TRecurrenceRule back;
        QString message;
        ASSERT_TRUE(BuildRecurrenceFromPicker(s, kStart, back, message)) << message.toStdString();
        EXPECT_EQ(back, r) << DescribeRecurrence(r).toStdString();
    }
    // Sunday and Wednesday tick the last and the third box (Monday first).
    const TRecurrencePickerState s = LoadRecurrencePicker(Weekly({0, 3}), kStart);
    // The state's boxes run Monday first, so Sunday-first index d lands at (d + 6) % 7: 0 goes to
    // 6 and 3 goes to 2.
    EXPECT_EQ(s.Days, (std::array<bool, 7>{false, false, true, false, false, false, true}));
    const TRecurrencePickerState f = LoadRecurrencePicker(lastFriday, kStart);
    EXPECT_EQ(f.Frequency, pfMonthly);
    EXPECT_TRUE(f.MonthlyNthWeekday);
    // The week index "last" loads as 4.
    EXPECT_EQ(f.MonthlyIndex, 4);
    // The same shift applies to the weekday: Friday, 5 with Sunday first, becomes (5 + 6) % 7 = 4.
    EXPECT_EQ(f.MonthlyWeekday, 4);
}

TEST(RecurrencePickerLogic, OpeningOnNothing)
{
    // No rule yet: weekly on the start's weekday; a zero-filled rule opens on
    // an end date one month after the start.
    TRecurrenceRule none;
    // A default-constructed rule takes every opening value from the start date, Wednesday 6 March.
    const TRecurrencePickerState s = LoadRecurrencePicker(none, kStart);
    EXPECT_EQ(s.Frequency, pfWeekly);
    EXPECT_EQ(s.Interval, QStringLiteral("1"));
    // Box 2 is Wednesday, the start's weekday, in the Monday-first order.
    EXPECT_TRUE(s.Days[2]);
    EXPECT_EQ(s.Range, prkOnDate);
    // One month after 6 March is 6 April.
    EXPECT_EQ(s.EndOnDate, QDate(2024, 4, 6));
    EXPECT_EQ(s.EndAfterCount, QStringLiteral("10"));
    // The start's day of month, 6, as text.
    EXPECT_EQ(s.MonthlyDayOfMonth, QStringLiteral("6"));
    EXPECT_EQ(s.MonthlyWeekday, 6); // day 0 of a zero-filled rule: Sunday
    // 2 for the start's month, March, which is one less than its number.
    EXPECT_EQ(s.YearlyMonth, 2);
}

TEST(RecurrencePickerLogic, TheFiveMessages)
{
    const QString interval = QStringLiteral("L'intervalle de répétition doit être un nombre entier égal ou supérieur à 1.");
    const QString noDay = QStringLiteral("Coche au moins un jour de la semaine.");
    const QString dayOfMonth = QStringLiteral("Le jour du mois doit être compris entre 1 et 31.");
    const QString count = QStringLiteral("Le nombre d'occurrences doit être un entier égal ou supérieur à 1.");
    const QString endDate = QStringLiteral("La date de fin doit être après la date de début de l'évènement.");
    // A valid weekly state, ticked on Wednesday only, that each case changes in one way.
    const TRecurrencePickerState base = LoadRecurrencePicker(Weekly({3}), kStart);
    struct Case { const char *What; std::function<void(TRecurrencePickerState &)> Change; QString Message; };
    // A number with blanks around it is accepted, and so is day 31. An nth-weekday choice ignores
    // the day-of-month text, and an end date equal to the start is allowed.
    const Case cases[] = {
        {"interval 0", [](TRecurrencePickerState &s) { s.Interval = QStringLiteral("0"); }, interval},
        {"interval -2", [](TRecurrencePickerState &s) { s.Interval = QStringLiteral("-2"); }, interval},
        {"interval letters", [](TRecurrencePickerState &s) { s.Interval = QStringLiteral("abc"); }, interval},
        {"interval with blanks", [](TRecurrencePickerState &s) { s.Interval = QStringLiteral(" 3 "); }, QString()},
        {"no weekday", [](TRecurrencePickerState &s) { s.Days.fill(false); }, noDay},
        {"day 0", [](TRecurrencePickerState &s) { s.Frequency = pfMonthly; s.MonthlyDayOfMonth = QStringLiteral("0"); }, dayOfMonth},
        {"day 32", [](TRecurrencePickerState &s) { s.Frequency = pfYearly; s.YearlyDayOfMonth = QStringLiteral("32"); }, dayOfMonth},
        {"day 31", [](TRecurrencePickerState &s) { s.Frequency = pfMonthly; s.MonthlyDayOfMonth = QStringLiteral("31"); }, QString()},
        {"nth weekday ignores the day", [](TRecurrencePickerState &s) { s.Frequency = pfMonthly; s.MonthlyNthWeekday = true; s.MonthlyDayOfMonth = QStringLiteral("x"); }, QString()},
        {"count 0", [](TRecurrencePickerState &s) { s.Range = prkAfter; s.EndAfterCount = QStringLiteral("0"); }, count},
        {"end before the start", [](TRecurrencePickerState &s) { s.Range = prkOnDate; s.EndOnDate = kStart.addDays(-1); }, endDate},
        {"end on the start", [](TRecurrencePickerState &s) { s.Range = prkOnDate; s.EndOnDate = kStart; }, QString()},
        {"interval checked first", [](TRecurrencePickerState &s) { s.Interval = QString(); s.Days.fill(false); }, interval},
    };
    for (const Case &c : cases) {
        TRecurrencePickerState s = base;
        c.Change(s);
        TRecurrenceRule r;
        QString message;
        // Building succeeds exactly when no message is expected, and the message must match word
        // for word.
        EXPECT_EQ(BuildRecurrenceFromPicker(s, kStart, r, message), c.Message.isEmpty()) << c.What;
        EXPECT_EQ(message, c.Message) << c.What;
    }
    TRecurrencePickerState s = base;
    s.Interval = QStringLiteral(" 3 ");
    TRecurrenceRule r;
    QString message;
    ASSERT_TRUE(BuildRecurrenceFromPicker(s, kStart, r, message));
    // The blanks around " 3 " are dropped and the interval reads as 3.
    EXPECT_EQ(r.Interval, 3);
    // The built rule carries kRomanceTimeZone and takes its start from the date passed in, not
    // from the state.
    EXPECT_EQ(r.TimeZone, kRomanceTimeZone);
    EXPECT_EQ(r.RangeStartDate, kStart);
}

} // namespace
