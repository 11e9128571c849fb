/*
 * Finds the Monday that starts a week by stepping back dayOfWeek() minus one days (a Sunday goes
 * back six); invalid input gives an invalid value.
 */
#include "uCalendarData.h"

QDate WeekStartMonday(const QDate &AValue)
{
    return AValue.isValid() ? AValue.addDays(1 - AValue.dayOfWeek()) : QDate();
}

QDateTime WeekStartMonday(const QDateTime &AValue)
{
    if (!AValue.isValid())
        return {};
    QDateTime r = AValue;
    r.setDate(WeekStartMonday(AValue.date()));
    return r;
}

QDate MonthGridStart(int AYear, int AMonth)
{
    return WeekStartMonday(QDate(AYear, AMonth, 1));
}
