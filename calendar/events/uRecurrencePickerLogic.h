#pragma once
// What the recurrence dialog shows and checks, without its widgets: a rule
// loaded into the values of its controls, and those values checked and made
// into a rule again. Widget-free; no state.

#include "uRecurrence.h"

#include <QDate>
#include <QString>
#include <array>

// Day boxes and weekday lists count Monday = 0 ... Sunday = 6; rules count
// Sunday = 0 ... Saturday = 6.
inline int PickerDayToRuleDay(int AIndex) { return (AIndex + 1) % 7; }
inline int RuleDayToPickerDay(int ADay) { return (ADay + 6) % 7; }

enum TPickerFrequency { pfDaily, pfWeekly, pfMonthly, pfYearly };
enum TPickerRangeKind { prkNever, prkAfter, prkOnDate };

struct TRecurrencePickerState
{
    TPickerFrequency Frequency = pfWeekly;
    QString Interval = QStringLiteral("1");
    std::array<bool, 7> Days{};              // Monday first
    bool MonthlyNthWeekday = false;          // "Le" rather than "Le jour"
    QString MonthlyDayOfMonth = QStringLiteral("1");
    int MonthlyIndex = 0;                    // TRecWeekIndex order
    int MonthlyWeekday = 0;                  // Monday first
    int YearlyMonth = 0;                     // 0 = janvier
    bool YearlyNthWeekday = false;
    QString YearlyDayOfMonth = QStringLiteral("1");
    int YearlyIndex = 0;
    int YearlyWeekday = 0;
    TPickerRangeKind Range = prkNever;
    QString EndAfterCount = QStringLiteral("10");
    QDate EndOnDate;

    bool operator==(const TRecurrencePickerState &) const = default;
};

TRecurrencePickerState LoadRecurrencePicker(const TRecurrenceRule &AInitial, const QDate &ASeriesStart);
// False with the first failing check's message.
bool BuildRecurrenceFromPicker(const TRecurrencePickerState &AState, const QDate &ASeriesStart,
                               TRecurrenceRule &ARule, QString &AMessage);
