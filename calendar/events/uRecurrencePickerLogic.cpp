/*
 * Converts between recurrence rules and the picker's control values. LoadRecurrencePicker fills
 * every field, using the series start date where the rule gives nothing. BuildRecurrenceFromPicker
 * parses and checks those values, stops at the first failure with a French message and writes
 * ARule only on success. Day numbers cross between the two conventions through PickerDayToRuleDay
 * and RuleDayToPickerDay.
 */
#include "uRecurrencePickerLogic.h"

namespace {

// Surrounding spaces are ignored: " 3 " gives 3, while "", "3a" and "1.5" fail.
bool ReadInt(const QString &AText, int &AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TRecurrencePickerState LoadRecurrencePicker(const TRecurrenceRule &AInitial, const QDate &ASeriesStart)
{
    TRecurrencePickerState s;
    const TRecPatternType p = AInitial.PatternType;
    // Weekly also stands for rptNone and any other type, so an event without recurrence opens on
    // Weekly.
    switch (p) {
    case rptDaily: s.Frequency = pfDaily; break;
    case rptAbsoluteMonthly:
    case rptRelativeMonthly: s.Frequency = pfMonthly; break;
    case rptAbsoluteYearly:
    case rptRelativeYearly: s.Frequency = pfYearly; break;
    default: s.Frequency = pfWeekly; break;
    }
    // A rule with no pattern, or with an interval below 1, opens at 1.
    s.Interval = p == rptNone ? QStringLiteral("1") : QString::number(AInitial.Interval > 0 ? AInitial.Interval : 1);
    bool any = false;
    for (int k = 0; k < 7; ++k) {
        s.Days[k] = AInitial.DaysOfWeek[PickerDayToRuleDay(k)];
        any = any || s.Days[k];
    }
    // An event without recurrence and with no days gets its start weekday ticked. Qt's dayOfWeek()
    // % 7 gives the rule number, turning Sunday 7 into 0, and a Wednesday, 3, becomes picker index
    // 2, Mercredi.
    if (p == rptNone && !any && ASeriesStart.isValid())
        s.Days[RuleDayToPickerDay(ASeriesStart.dayOfWeek() % 7)] = true;

    s.MonthlyNthWeekday = p == rptRelativeMonthly;
    s.MonthlyDayOfMonth = QString::number(AInitial.DayOfMonth > 0 ? AInitial.DayOfMonth : ASeriesStart.day());
    // Clamped so the index stays within the combo's five items.
    s.MonthlyIndex = std::clamp(static_cast<int>(AInitial.WeekIndex), 0, 4);
    // A negative value means unset and takes the start date's weekday; values above 6 are capped
    // at Saturday.
    s.MonthlyWeekday = AInitial.WeekIndexDayOfWeek < 0
                           ? RuleDayToPickerDay(ASeriesStart.dayOfWeek() % 7)
                           : RuleDayToPickerDay(std::min(AInitial.WeekIndexDayOfWeek, 6));
    s.YearlyNthWeekday = p == rptRelativeYearly;
    // The yearly fields start from the monthly ones, so switching frequency keeps the same day.
    s.YearlyDayOfMonth = s.MonthlyDayOfMonth;
    s.YearlyIndex = s.MonthlyIndex;
    s.YearlyWeekday = s.MonthlyWeekday;
    // Zero-based: a rule month of 3, or a start in March, gives index 2.
    s.YearlyMonth = (AInitial.Month >= 1 && AInitial.Month <= 12 ? AInitial.Month : ASeriesStart.month()) - 1;

    // Any range type other than no end or numbered opens as an end date.
    s.Range = AInitial.RangeType == rrtNoEnd ? prkNever : AInitial.RangeType == rrtNumbered ? prkAfter : prkOnDate;
    s.EndAfterCount = AInitial.NumberOfOccurrences > 0 ? QString::number(AInitial.NumberOfOccurrences)
                                                       : QStringLiteral("10");
    // A missing end date, or one before the start, becomes one month after the start; addMonths
    // clamps, so 31 January gives the last day of February.
    s.EndOnDate = AInitial.RangeEndDate.isValid() && AInitial.RangeEndDate >= ASeriesStart
                      ? AInitial.RangeEndDate
                      : ASeriesStart.addMonths(1);
    return s;
}

bool BuildRecurrenceFromPicker(const TRecurrencePickerState &AState, const QDate &ASeriesStart,
                               TRecurrenceRule &ARule, QString &AMessage)
{
    TRecurrenceRule r;
    r.TimeZone = kRomanceTimeZone;
    r.RangeStartDate = ASeriesStart;
    // Cleared so a success returns an empty message.
    AMessage.clear();
    // Checks run in this order: interval, weekdays for weekly rules, day of month for absolute
    // patterns, then the range. "0" and "-2" fail here.
    if (!ReadInt(AState.Interval, r.Interval) || r.Interval < 1) {
        AMessage = QStringLiteral("L'intervalle de répétition doit être un nombre entier égal ou supérieur à 1.");
        return false;
    }
    switch (AState.Frequency) {
    case pfDaily: r.PatternType = rptDaily; break;
    case pfWeekly: r.PatternType = rptWeekly; break;
    case pfMonthly: r.PatternType = AState.MonthlyNthWeekday ? rptRelativeMonthly : rptAbsoluteMonthly; break;
    case pfYearly: r.PatternType = AState.YearlyNthWeekday ? rptRelativeYearly : rptAbsoluteYearly; break;
    }
    if (r.PatternType == rptWeekly) {
        bool any = false;
        for (int k = 0; k < 7; ++k) {
            r.DaysOfWeek[PickerDayToRuleDay(k)] = AState.Days[k];
            any = any || AState.Days[k];
        }
        if (!any) {
            AMessage = QStringLiteral("Coche au moins un jour de la semaine.");
            return false;
        }
    }
    if (r.PatternType == rptAbsoluteMonthly || r.PatternType == rptAbsoluteYearly) {
        const QString &text = r.PatternType == rptAbsoluteMonthly ? AState.MonthlyDayOfMonth : AState.YearlyDayOfMonth;
        // Only the range 1 to 31 is checked, not the length of any month, so 31 passes for a
        // monthly rule.
        if (!ReadInt(text, r.DayOfMonth) || r.DayOfMonth < 1 || r.DayOfMonth > 31) {
            AMessage = QStringLiteral("Le jour du mois doit être compris entre 1 et 31.");
            return false;
        }
    }
    if (r.PatternType == rptRelativeMonthly) {
        // Clamped in case a combo reports -1 when nothing is selected.
        r.WeekIndex = static_cast<TRecWeekIndex>(std::clamp(AState.MonthlyIndex, 0, 4));
        r.WeekIndexDayOfWeek = PickerDayToRuleDay(std::clamp(AState.MonthlyWeekday, 0, 6));
    }
    if (r.PatternType == rptRelativeYearly) {
        r.WeekIndex = static_cast<TRecWeekIndex>(std::clamp(AState.YearlyIndex, 0, 4));
        r.WeekIndexDayOfWeek = PickerDayToRuleDay(std::clamp(AState.YearlyWeekday, 0, 6));
    }
    if (r.PatternType == rptAbsoluteYearly || r.PatternType == rptRelativeYearly)
        r.Month = std::clamp(AState.YearlyMonth, 0, 11) + 1;
    switch (AState.Range) {
    case prkNever: r.RangeType = rrtNoEnd; break;
    case prkAfter:
        r.RangeType = rrtNumbered;
        if (!ReadInt(AState.EndAfterCount, r.NumberOfOccurrences) || r.NumberOfOccurrences < 1) {
            AMessage = QStringLiteral("Le nombre d'occurrences doit être un entier égal ou supérieur à 1.");
            return false;
        }
        break;
    case prkOnDate:
        r.RangeType = rrtEndDate;
        r.RangeEndDate = AState.EndOnDate;
        // An end date equal to the start passes; only earlier dates fail.
        if (!AState.EndOnDate.isValid() || AState.EndOnDate < ASeriesStart) {
            AMessage = QStringLiteral("La date de fin doit être après la date de début de l'évènement.");
            return false;
        }
        break;
    }
    // r is copied out only here, so ARule is untouched on every failure.
    ARule = r;
    return true;
}
