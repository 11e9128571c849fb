// Recurrence expansion: the occurrences of the series of one iCalendar text
// inside a time window. A rule is expanded as written (RFC 5545: every FREQ,
// BYxxx part, BYSETPOS and WKST) in the series' own zone; each occurrence is
// then shown in local time.
//
// Clock changes: daily and longer series keep their wall time (a time the
// spring night skips is read with the offset before the gap, a repeated one
// is the first); hourly, minutely and secondly series step in elapsed time,
// so that every hour of a night whose clocks change is one distinct instant.
// An instant is listed, and counted, once however many candidates reach it.
#include "uIcs.h"

#include "uException.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kDay = 86400;
constexpr int kStepCap = 5000;
// Periods walked to count a COUNT rule's occurrences before a window.
constexpr int kCountCap = 1000000;

TOLV_DECLARE_EXCEPTION(ERecurrenceError, Exception);

enum TFreq { fSecondly, fMinutely, fHourly, fDaily, fWeekly, fMonthly, fYearly };

// One candidate of a period: its wall time in the series' zone and its
// instant (for an all-day series, the local wall time again).
struct TCand
{
    qint64 Wall = 0;
    qint64 Utc = 0;
};

struct TRRule
{
    TFreq Freq = fDaily;
    int Interval = 1;
    qint64 Count = 0;           // 0 = none
    bool HasUntil = false;
    bool UntilIsDate = false;
    bool UntilIsUtc = false;
    qint64 Until = 0;           // UTC seconds, or a wall time in the series' zone
    QDate UntilDate;
    QList<int> BySecond, ByMinute, ByHour, ByMonthDay, ByYearDay, ByWeekNo, ByMonth, BySetPos;
    QList<std::pair<int, int>> ByDay; // ordinal (0 = every), day (0 = Sunday)
    int Wkst = 1;                     // Monday
};

[[noreturn]] void Bad(const QString &AWhat)
{
    throw ERecurrenceError(QStringLiteral("règle de répétition invalide (%1)").arg(AWhat));
}

QList<int> IntList(const QString &AName, const QString &AValue, int AMin, int AMax, bool ANoZero)
{
    QList<int> out;
    for (const QString &piece : AValue.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = piece.trimmed().toInt(&ok);
        if (!ok || n < AMin || n > AMax || (ANoZero && n == 0))
            Bad(AName + QLatin1Char('=') + AValue);
        out << n;
    }
    return out;
}

TRRule ParseRRule(const QString &AText, const TCalZone &AZone)
{
    TRRule r;
    bool haveFreq = false;
    for (const QString &piece : AText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = piece.left(eq).trimmed().toUpper();
        const QString value = piece.mid(eq + 1).trimmed().toUpper();
        if (name == QLatin1String("FREQ")) {
            static const char *const names[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                "WEEKLY", "MONTHLY", "YEARLY"};
            haveFreq = false;
            for (int i = 0; i < 7; ++i)
                if (value == QLatin1String(names[i])) {
                    r.Freq = static_cast<TFreq>(i);
                    haveFreq = true;
                }
            if (!haveFreq)
                Bad(piece);
        } else if (name == QLatin1String("INTERVAL")) {
            bool ok = false;
            r.Interval = value.toInt(&ok);
            if (!ok || r.Interval < 1)
                Bad(piece);
        } else if (name == QLatin1String("COUNT")) {
            bool ok = false;
            r.Count = value.toLongLong(&ok);
            if (!ok || r.Count < 1)
                Bad(piece);
        } else if (name == QLatin1String("UNTIL")) {
            const QDate d(value.left(4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
            if (!d.isValid())
                Bad(piece);
            r.HasUntil = true;
            if (value.size() == 8) {
                r.UntilIsDate = true;
                r.UntilDate = d;
            } else {
                const QTime t(value.mid(9, 2).toInt(), value.mid(11, 2).toInt(), std::min(59, value.mid(13, 2).toInt()));
                if (value.size() < 15 || !t.isValid())
                    Bad(piece);
                r.Until = WallSecs(d, t);
                r.UntilIsUtc = value.endsWith(QLatin1Char('Z'));
                if (!r.UntilIsUtc)
                    r.Until = AZone.WallToUtc(r.Until);
                r.UntilIsUtc = true;
            }
        } else if (name == QLatin1String("BYSECOND"))
            r.BySecond = IntList(name, value, 0, 60, false);
        else if (name == QLatin1String("BYMINUTE"))
            r.ByMinute = IntList(name, value, 0, 59, false);
        else if (name == QLatin1String("BYHOUR"))
            r.ByHour = IntList(name, value, 0, 23, false);
        else if (name == QLatin1String("BYMONTHDAY"))
            r.ByMonthDay = IntList(name, value, -31, 31, true);
        else if (name == QLatin1String("BYYEARDAY"))
            r.ByYearDay = IntList(name, value, -366, 366, true);
        else if (name == QLatin1String("BYWEEKNO"))
            r.ByWeekNo = IntList(name, value, -53, 53, true);
        else if (name == QLatin1String("BYMONTH"))
            r.ByMonth = IntList(name, value, 1, 12, false);
        else if (name == QLatin1String("BYSETPOS"))
            r.BySetPos = IntList(name, value, -366, 366, true);
        else if (name == QLatin1String("WKST")) {
            const int d = IcsDayIndex(value);
            if (d < 0)
                Bad(piece);
            r.Wkst = d;
        } else if (name == QLatin1String("BYDAY")) {
            for (QString d : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                d = d.trimmed();
                if (d.startsWith(QLatin1Char('+')))
                    d.remove(0, 1);
                qsizetype k = 0;
                while (k < d.size() && (d[k].isDigit() || d[k] == QLatin1Char('-')))
                    ++k;
                int ord = 0;
                if (k > 0) {
                    bool ok = false;
                    ord = d.left(k).toInt(&ok);
                    if (!ok || ord == 0 || ord < -53 || ord > 53)
                        Bad(piece);
                }
                const int day = IcsDayIndex(d.mid(k));
                if (day < 0)
                    Bad(piece);
                r.ByDay.append({ord, day});
            }
        }
    }
    if (!haveFreq)
        Bad(QStringLiteral("FREQ"));
    return r;
}

int Dow0(const QDate &AD) // 0 = Sunday
{
    return AD.dayOfWeek() % 7;
}

// Week number of a day (RFC 5545: week 1 holds at least four days of the
// year; weeks begin on AWkst), and the number of weeks of its year.
int WeekNo(const QDate &AD, int AWkst, int &AWeeksInYear)
{
    auto week1 = [AWkst](int AYear) {
        const QDate jan4(AYear, 1, 4);
        return jan4.addDays(-((Dow0(jan4) - AWkst + 7) % 7));
    };
    QDate start = week1(AD.year());
    int year = AD.year();
    if (AD < start)
        start = week1(--year);
    else if (AD >= week1(year + 1))
        start = week1(++year);
    AWeeksInYear = static_cast<int>(start.daysTo(week1(year + 1)) / 7);
    return static_cast<int>(start.daysTo(AD) / 7) + 1;
}

class TExpander
{
public:
    TExpander(const TRRule &ARule, const TCalZone &AZone, qint64 AStartWall, qint64 AStartUtc, bool AAllDay)
        : R(ARule), Z(AZone), FStartWall(AStartWall), FStartUtc(AAllDay ? AStartWall : AStartUtc),
          FAllDay(AAllDay), FStart(WallDate(AStartWall)), FStartTime(WallTime(AStartWall))
    {
        if (R.ByWeekNo.isEmpty() && R.ByYearDay.isEmpty() && R.ByMonthDay.isEmpty() && R.ByDay.isEmpty()) {
            if (R.Freq == fYearly) {
                if (R.ByMonth.isEmpty())
                    R.ByMonth = {FStart.month()};
                R.ByMonthDay = {FStart.day()};
            } else if (R.Freq == fMonthly) {
                R.ByMonthDay = {FStart.day()};
            } else if (R.Freq == fWeekly) {
                R.ByDay = {{0, Dow0(FStart)}};
            }
        }
        if (R.Freq > fHourly && R.ByHour.isEmpty())
            R.ByHour = {FStartTime.hour()};
        if (R.Freq > fMinutely && R.ByMinute.isEmpty())
            R.ByMinute = {FStartTime.minute()};
        if (R.Freq > fSecondly && R.BySecond.isEmpty())
            R.BySecond = {FStartTime.second()};
    }

    // Calls AEmit(wall, utc) for each occurrence from the period holding
    // the window's start until past its end (both given as wall times and as
    // instants). A rule with COUNT first counts the occurrences of the
    // periods before that one, outside the window's step cap.
    template <typename F>
    void Run(qint64 AFromWall, qint64 AFromUtc, qint64 AToWall, qint64 AToUtc, F AEmit)
    {
        const qint64 toPos = Elapsed() ? AToUtc : AToWall;
        qint64 k = std::max<qint64>(0, PeriodIndexOf(Elapsed() ? AFromUtc : AFromWall) - 1);
        qint64 counted = 0;
        qint64 last = std::numeric_limits<qint64>::min();
        if (R.Count > 0 && k > 0) {
            counted = CountBefore(k, last);
            if (counted >= R.Count)
                return;
        }
        int steps = 0;
        QList<TCand> cands;
        while (true) {
            if (++steps > kStepCap)
                throw ERecurrenceError(QStringLiteral("plus de %1 étapes pour cette fenêtre").arg(kStepCap));
            qint64 periodStart = 0;
            qint64 next = k + 1;
            if (!PeriodStart(k, periodStart))
                return;
            if (periodStart > toPos)
                return;
            PeriodCands(k, periodStart, cands, next);
            for (const TCand &c : cands) {
                // Before the series' start, or an instant already met (a
                // zone that skipped a whole day maps two dates on one).
                if (c.Utc < FStartUtc || c.Utc <= last)
                    continue;
                if (R.HasUntil) {
                    if (R.UntilIsDate ? WallDate(c.Wall) > R.UntilDate
                                      : (FAllDay ? WallDate(c.Wall) > WallDate(Z.UtcToWall(R.Until)) : c.Utc > R.Until))
                        return;
                }
                if (R.Count > 0 && ++counted > R.Count)
                    return;
                last = c.Utc;
                if (++steps > kStepCap)
                    throw ERecurrenceError(QStringLiteral("plus de %1 étapes pour cette fenêtre").arg(kStepCap));
                if (Elapsed() ? c.Utc > AToUtc : c.Wall > AToWall)
                    return;
                AEmit(c.Wall, c.Utc);
            }
            k = next;
        }
    }

private:
    // Sub-daily series of a zone step in elapsed time: their periods are
    // instants, not wall times.
    bool Elapsed() const { return R.Freq <= fHourly && !FAllDay; }

    // The candidates one period yields, in the order of their instants,
    // each instant once, BYSETPOS applied. APeriodStart is a wall time, or
    // an instant for a series that steps in elapsed time.
    void PeriodCands(qint64 AK, qint64 APeriodStart, QList<TCand> &ACands, qint64 &ANext) const
    {
        const qint64 periodWall = Elapsed() ? Z.UtcToWall(APeriodStart) : APeriodStart;
        FWalls.clear();
        Candidates(AK, periodWall, FWalls, ANext);
        ACands.clear();
        for (qint64 w : FWalls) {
            // Within a period of elapsed time the wall clock runs evenly.
            const qint64 utc = FAllDay ? w : Elapsed() ? APeriodStart + (w - periodWall) : Z.WallToUtc(w);
            ACands.append({w, utc});
        }
        const auto byUtc = [](const TCand &A, const TCand &B) { return A.Utc < B.Utc || (A.Utc == B.Utc && A.Wall < B.Wall); };
        const auto sameUtc = [](const TCand &A, const TCand &B) { return A.Utc == B.Utc; };
        std::sort(ACands.begin(), ACands.end(), byUtc);
        ACands.erase(std::unique(ACands.begin(), ACands.end(), sameUtc), ACands.end());
        if (!R.BySetPos.isEmpty()) {
            QList<TCand> picked;
            for (int p : R.BySetPos) {
                const qsizetype i = p > 0 ? p - 1 : ACands.size() + p;
                if (i >= 0 && i < ACands.size())
                    picked << ACands[i];
            }
            std::sort(picked.begin(), picked.end(), byUtc);
            picked.erase(std::unique(picked.begin(), picked.end(), sameUtc), picked.end());
            ACands = picked;
        }
    }

    // Every period after the first yields as many occurrences as any other
    // when nothing but the weekday (of a weekly rule) picks the days and
    // nothing but the period's own time picks the times.
    bool UniformPeriods() const
    {
        if (!R.ByMonth.isEmpty() || !R.ByWeekNo.isEmpty() || !R.ByYearDay.isEmpty() || !R.ByMonthDay.isEmpty())
            return false;
        switch (R.Freq) {
        case fWeekly: return true;
        case fDaily: return R.ByDay.isEmpty();
        case fHourly: return R.ByDay.isEmpty() && R.ByHour.isEmpty();
        case fMinutely: return R.ByDay.isEmpty() && R.ByHour.isEmpty() && R.ByMinute.isEmpty();
        case fSecondly:
            return R.ByDay.isEmpty() && R.ByHour.isEmpty() && R.ByMinute.isEmpty() && R.BySecond.isEmpty();
        default: return false;
        }
    }

    // The occurrences of the periods before AK, up to COUNT. Regular rules
    // skip whole periods at once; the others walk period by period within a
    // cap of their own.
    qint64 CountBefore(qint64 AK, qint64 &ALast) const
    {
        qint64 counted = 0;
        qint64 k = 0;
        qint64 perPeriod = -1;
        int steps = 0;
        QList<TCand> cands;
        while (k < AK && counted < R.Count) {
            if (perPeriod >= 0) {
                const qint64 rest = AK - k;
                if (perPeriod > 0 && rest > (R.Count - counted) / perPeriod)
                    return R.Count;
                return counted + rest * perPeriod;
            }
            if (++steps > kCountCap)
                throw ERecurrenceError(
                    QStringLiteral("plus de %1 étapes pour compter les occurrences (COUNT)").arg(kCountCap));
            qint64 periodStart = 0;
            qint64 next = k + 1;
            if (!PeriodStart(k, periodStart))
                return counted;
            PeriodCands(k, periodStart, cands, next);
            qint64 inPeriod = 0;
            for (const TCand &c : cands)
                if (c.Utc >= FStartUtc && c.Utc > ALast) {
                    ++inPeriod;
                    ALast = c.Utc;
                }
            counted += inPeriod;
            // The first period may begin before the series' start; from the
            // second one on, a regular rule repeats itself.
            if (k >= 1 && UniformPeriods())
                perPeriod = inPeriod;
            k = next;
        }
        return std::min(counted, R.Count);
    }

    qint64 MonthIndex(const QDate &AD) const { return qint64(AD.year()) * 12 + AD.month() - 1; }
    QDate WeekStart() const { return FStart.addDays(-((Dow0(FStart) - R.Wkst + 7) % 7)); }
    qint64 Unit() const { return R.Freq == fHourly ? 3600 : R.Freq == fMinutely ? 60 : 1; }
    // The start of the sub-daily period holding the series' start (the
    // whole hour, minute or second of its wall time), as a position.
    qint64 SubDailyBase() const { return (Elapsed() ? FStartUtc : FStartWall) - FStartWall % Unit(); }

    // APos: a wall time, or an instant for a series in elapsed time.
    qint64 PeriodIndexOf(qint64 APos) const
    {
        const QDate d = WallDate(APos);
        qint64 units = 0;
        switch (R.Freq) {
        case fYearly: units = d.year() - FStart.year(); break;
        case fMonthly: units = MonthIndex(d) - MonthIndex(FStart); break;
        case fWeekly: units = WeekStart().daysTo(d) / 7; break;
        case fDaily: units = FStart.daysTo(d); break;
        default: units = (APos - SubDailyBase()) / Unit(); break;
        }
        return units < 0 ? 0 : units / R.Interval;
    }

    // The first position of period AK (a wall time, or an instant for a
    // series in elapsed time).
    bool PeriodStart(qint64 AK, qint64 &APos) const
    {
        const qint64 n = AK * R.Interval;
        if (n > 400000000000LL)
            return false;
        switch (R.Freq) {
        case fYearly: {
            const qint64 y = FStart.year() + n;
            if (y > 9999)
                return false;
            APos = WallSecs(QDate(int(y), 1, 1), QTime(0, 0));
            return true;
        }
        case fMonthly: {
            const qint64 m = MonthIndex(FStart) + n;
            if (m / 12 > 9999)
                return false;
            APos = WallSecs(QDate(int(m / 12), int(m % 12) + 1, 1), QTime(0, 0));
            return true;
        }
        case fWeekly:
            APos = WallSecs(WeekStart(), QTime(0, 0)) + n * 7 * kDay;
            return true;
        case fDaily:
            APos = WallSecs(FStart, QTime(0, 0)) + n * kDay;
            return true;
        default:
            APos = SubDailyBase() + n * Unit();
            return true;
        }
    }

    bool DayMatches(const QDate &AD) const
    {
        if (!R.ByMonth.isEmpty() && !R.ByMonth.contains(AD.month()))
            return false;
        if (!R.ByWeekNo.isEmpty()) {
            int weeks = 0;
            const int w = WeekNo(AD, R.Wkst, weeks);
            bool ok = false;
            for (int n : R.ByWeekNo)
                ok = ok || n == w || (n < 0 && weeks + 1 + n == w);
            if (!ok)
                return false;
        }
        if (!R.ByYearDay.isEmpty()) {
            const int doy = AD.dayOfYear(), len = AD.daysInYear();
            bool ok = false;
            for (int n : R.ByYearDay)
                ok = ok || n == doy || (n < 0 && len + 1 + n == doy);
            if (!ok)
                return false;
        }
        if (!R.ByMonthDay.isEmpty()) {
            const int day = AD.day(), len = AD.daysInMonth();
            bool ok = false;
            for (int n : R.ByMonthDay)
                ok = ok || n == day || (n < 0 && len + 1 + n == day);
            if (!ok)
                return false;
        }
        if (!R.ByDay.isEmpty()) {
            // Ordinals count within the month for monthly rules and yearly
            // rules with BYMONTH, within the year for other yearly rules.
            const bool inMonth = R.Freq == fMonthly || (R.Freq == fYearly && !R.ByMonth.isEmpty());
            const bool ordinals = R.Freq == fMonthly || (R.Freq == fYearly && R.ByWeekNo.isEmpty());
            const int dow = Dow0(AD);
            const int pos = inMonth ? AD.day() : AD.dayOfYear();
            const int len = inMonth ? AD.daysInMonth() : AD.daysInYear();
            const int nth = (pos - 1) / 7 + 1, nthFromEnd = -((len - pos) / 7 + 1);
            bool ok = false;
            for (const auto &[ord, day] : R.ByDay)
                ok = ok || (day == dow && (ord == 0 || !ordinals || ord == nth || ord == nthFromEnd));
            if (!ok)
                return false;
        }
        return true;
    }

    void AddTimes(const QDate &AD, QList<qint64> &AOut, const QList<int> &AHours, const QList<int> &AMinutes,
                  const QList<int> &ASeconds) const
    {
        const qint64 base = WallSecs(AD, QTime(0, 0));
        if (FAllDay) {
            AOut << base;
            return;
        }
        for (int h : AHours)
            for (int m : AMinutes)
                for (int s : ASeconds)
                    AOut << base + h * 3600 + m * 60 + std::min(s, 59);
    }

    void Candidates(qint64 AK, qint64 APeriodStart, QList<qint64> &AOut, qint64 &ANext) const
    {
        const QDate first = WallDate(APeriodStart);
        if (R.Freq >= fDaily) {
            QDate last = first;
            switch (R.Freq) {
            case fYearly: last = QDate(first.year(), 12, 31); break;
            case fMonthly: last = QDate(first.year(), first.month(), first.daysInMonth()); break;
            case fWeekly: last = first.addDays(6); break;
            default: break;
            }
            for (QDate d = first; d <= last; d = d.addDays(1))
                if (DayMatches(d))
                    AddTimes(d, AOut, R.ByHour, R.ByMinute, R.BySecond);
            return;
        }
        // Sub-daily: the period's own hour, minute or second; a day that the
        // day parts exclude is skipped in one step.
        if (!DayMatches(first)) {
            const qint64 nextDayWall = WallSecs(first.addDays(1), QTime(0, 0));
            const qint64 nextDay = Elapsed() ? Z.WallToUtc(nextDayWall) : nextDayWall;
            const qint64 span = R.Interval * Unit();
            const qint64 base = SubDailyBase();
            ANext = std::max(AK + 1, (nextDay - base + span - 1) / span);
            return;
        }
        const QTime t = WallTime(APeriodStart);
        if (!R.ByHour.isEmpty() && !R.ByHour.contains(t.hour()))
            return;
        if (R.Freq <= fMinutely && !R.ByMinute.isEmpty() && !R.ByMinute.contains(t.minute()))
            return;
        if (R.Freq == fSecondly && !R.BySecond.isEmpty() && !R.BySecond.contains(t.second()))
            return;
        const QList<int> hours{t.hour()};
        const QList<int> minutes = R.Freq == fHourly ? R.ByMinute : QList<int>{t.minute()};
        const QList<int> seconds = R.Freq == fSecondly ? QList<int>{t.second()} : R.BySecond;
        AddTimes(first, AOut, hours, minutes, seconds);
    }

    TRRule R;
    const TCalZone &Z;
    qint64 FStartWall;
    qint64 FStartUtc;
    bool FAllDay;
    QDate FStart;
    QTime FStartTime;
    // The wall times of the period at hand, kept to spare an allocation a period.
    mutable QList<qint64> FWalls;
};

bool Near(qint64 A, qint64 B)
{
    return std::llabs(A - B) < 1;
}

// Whether an event touches the window [A, B): it starts before B and ends
// after A; an event of no length when it starts in the window (RFC 4791
// 9.9), so that one at the window's very start is in it.
bool InWindow(qint64 AStart, qint64 AEnd, qint64 A, qint64 B)
{
    if (AEnd == AStart)
        return AStart >= A && AStart < B;
    return AStart < B && AEnd > A;
}

} // namespace

QList<qint64> ExpandSeriesUtc(const QString &ARRule, const TCalZonePtr &AZone, qint64 AStartUtc, bool AAllDay,
                              qint64 ADurationSecs, const QList<qint64> &AExDatesUtc, const QList<QDate> &AExDays,
                              const QList<qint64> &ARDatesUtc, qint64 AWindowStartUtc, qint64 AWindowEndUtc)
{
    // All-day series run on the local calendar; their "instants" are wall
    // times of the local zone until they are placed.
    const TCalZone &zone = AZone && !AAllDay ? *AZone : *CalLocalZone();
    const qint64 startWall = zone.UtcToWall(AStartUtc);
    const TRRule rule = ParseRRule(ARRule, zone);
    TExpander ex(rule, zone, startWall, AStartUtc, AAllDay);
    QList<qint64> result;
    auto keep = [&](qint64 AWall, qint64 AUtc) {
        const qint64 utc = AAllDay ? CalLocalZone()->WallToUtc(AWall) : AUtc;
        const qint64 end = AAllDay ? CalLocalZone()->WallToUtc(AWall + ADurationSecs) : utc + ADurationSecs;
        for (qint64 x : AExDatesUtc)
            if (std::llabs(x - utc) < 1)
                return;
        if (!AExDays.isEmpty() && AExDays.contains(WallDate(zone.UtcToWall(utc))))
            return;
        if (InWindow(utc, end, AWindowStartUtc, AWindowEndUtc))
            result << utc;
    };
    const qint64 margin = 2 * kDay;
    const qint64 lead = std::max<qint64>(0, ADurationSecs) + margin;
    ex.Run(zone.UtcToWall(AWindowStartUtc) - lead, AWindowStartUtc - lead, zone.UtcToWall(AWindowEndUtc) + margin,
           AWindowEndUtc + margin, keep);
    for (qint64 r : ARDatesUtc) {
        const qint64 wall = AAllDay ? CalLocalZone()->UtcToWall(r) : 0;
        bool known = false;
        for (qint64 x : result)
            known = known || Near(x, r);
        if (!known)
            keep(wall, r);
    }
    std::sort(result.begin(), result.end());
    return result;
}

QList<QDateTime> ExpandRecurrence(const TRecurrenceRule &ARule, const QDateTime &AMasterStart,
                                  const QDateTime &AMasterEnd, const QList<QDateTime> &AExDates,
                                  const QDateTime &AWindowStart, const QDateTime &AWindowEnd)
{
    const qint64 start = UtcSecsOf(AMasterStart), end = UtcSecsOf(AMasterEnd);
    const qint64 a = UtcSecsOf(AWindowStart), b = UtcSecsOf(AWindowEnd);
    QList<qint64> ex;
    for (const QDateTime &x : AExDates)
        ex << UtcSecsOf(x);
    QList<QDateTime> out;
    if (ARule.PatternType == rptNone) {
        bool excluded = false;
        for (qint64 x : ex)
            excluded = excluded || std::llabs(x - start) < 1;
        if (InWindow(start, end, a, b) && !excluded)
            out << AMasterStart;
        return out;
    }
    // The rule model counts weeks from Sunday.
    const QString rrule = RecurrenceToRRule(ARule) + QStringLiteral(";WKST=SU");
    for (qint64 t : ExpandSeriesUtc(rrule, nullptr, start, false, end - start, ex, {}, {}, a, b))
        out << LocalFromUtcSecs(t);
    return out;
}

QList<TIcsParsedEvent> ExpandIcsOccurrences(const QList<TIcsParsedEvent> &AEvents, const QDateTime &AWindowStart,
                                            const QDateTime &AWindowEnd)
{
    const qint64 a = UtcSecsOf(AWindowStart), b = UtcSecsOf(AWindowEnd);
    QList<TIcsParsedEvent> out;
    QSet<QString> masters;
    for (const TIcsParsedEvent &e : AEvents) {
        if (!e.Valid || e.HasRecurrenceId)
            continue;
        if (!e.Uid.isEmpty()) {
            const QString key = e.Uid.toLower();
            if (masters.contains(key))
                continue;
            masters.insert(key);
        }
        const qint64 s = UtcSecsOf(e.StartLocal), en = UtcSecsOf(e.EndLocal);
        if (!e.HasRecurrence && e.RRuleText.isEmpty() && e.RDatesLocal.isEmpty()) {
            if (InWindow(s, en, a, b))
                out << e;
            continue;
        }
        QList<qint64> times;
        try {
            QList<qint64> ex, rd;
            for (const QDateTime &x : e.ExDatesLocal)
                ex << UtcSecsOf(x);
            for (const QDateTime &x : e.RDatesLocal)
                rd << UtcSecsOf(x);
            const qint64 duration = e.IsAllDay ? WallSecs(e.EndLocal.date(), QTime(0, 0)) -
                                                     WallSecs(e.StartLocal.date(), QTime(0, 0))
                                               : en - s;
            // A series of RDATEs alone: the start, then the dates.
            const QString rule = !e.RRuleText.isEmpty()      ? e.RRuleText
                                 : e.HasRecurrence ? RecurrenceToRRule(e.Recurrence)
                                                   : QStringLiteral("FREQ=DAILY;COUNT=1");
            times = ExpandSeriesUtc(rule, e.StartZone, s, e.IsAllDay, duration, ex, e.ExDateDays, rd, a, b);
        } catch (const Exception &err) {
            if (IcsLogProc)
                IcsLogProc(QStringLiteral("[ICS] Expansion de la série récurrente échouée pour \"%1\" (UID %2) : %3 - "
                                          "évènement ignoré.")
                               .arg(e.Subject, e.Uid, err.Message()));
            continue;
        }
        for (qint64 t : times) {
            const TIcsParsedEvent *over = nullptr;
            for (const TIcsParsedEvent &o : AEvents)
                if (o.Valid && o.HasRecurrenceId && o.Uid.compare(e.Uid, Qt::CaseInsensitive) == 0 &&
                    std::llabs(UtcSecsOf(o.RecurrenceIdLocal) - t) < 1) {
                    over = &o;
                    break;
                }
            TIcsParsedEvent occ = over ? *over : e;
            if (!over) {
                occ.StartLocal = LocalFromUtcSecs(t);
                occ.EndLocal = e.IsAllDay ? LocalFromWall(occ.StartLocal.date().addDays(e.StartLocal.date().daysTo(
                                                              e.EndLocal.date())))
                                          : LocalFromUtcSecs(t + (en - s));
            }
            occ.OccurrenceIdLocal = LocalFromUtcSecs(t);
            out << occ;
        }
    }
    for (const TIcsParsedEvent &o : AEvents) {
        if (!o.Valid || !o.HasRecurrenceId || (!o.Uid.isEmpty() && masters.contains(o.Uid.toLower())))
            continue;
        if (InWindow(UtcSecsOf(o.StartLocal), UtcSecsOf(o.EndLocal), a, b)) {
            TIcsParsedEvent occ = o;
            occ.OccurrenceIdLocal = o.RecurrenceIdLocal;
            out << occ;
        }
    }
    return out;
}
