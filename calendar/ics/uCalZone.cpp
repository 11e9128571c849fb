/*
 * Time-zone arithmetic for calendar data. "Wall" values count seconds from 1970-01-01 00:00 on a
 * clock with no zone; each TCalZone gives the UTC offset at an instant, and WallToUtc turns wall
 * seconds back into an instant. Zones come from the system database, from a fixed offset, or from
 * VTIMEZONE observances, whose onsets are computed per year and cached. A process-wide local zone
 * is installed lazily and read through atomics. ZoneForTzName resolves TZID strings, and
 * VTimezoneLinesFor writes a zone back out as VTIMEZONE lines.
 */
#include "uCalZone.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Seconds per day, and the date that wall second 0 stands for.
constexpr qint64 kDay = 86400;
const QDate kEpoch(1970, 1, 1);

class TSystemZone final : public TCalZone
{
public:
    explicit TSystemZone(const QTimeZone &AZone) : FZone(AZone), FId(QString::fromUtf8(AZone.id())) {}
    int OffsetAtUtc(qint64 AUtcSecs) const override
    {
        return FZone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(AUtcSecs, Qt::UTC));
    }
    QString Id() const override { return FId; }
    const QTimeZone &Zone() const { return FZone; }

private:
    QTimeZone FZone;
    QString FId;
};

// Gives the same offset at every instant.
class TFixedZone final : public TCalZone
{
public:
    TFixedZone(const QString &AId, int AOffset) : FId(AId), FOffset(AOffset) {}
    int OffsetAtUtc(qint64) const override { return FOffset; }
    QString Id() const override { return FId; }

private:
    QString FId;
    int FOffset;
};

// The installed local zone. Zones once installed stay alive, so a pointer
// read by another thread never dangles.
QMutex GLocalMutex;
// Every zone ever installed, never removed; this list is what keeps the raw pointers below alive.
std::vector<TCalZonePtr> GLocalZones;
std::atomic<const TCalZone *> GLocal{nullptr};
// Non-null only while the current zone is a TSystemZone; LocalFromUtcSecs compares it with
// GLocal's zone.
std::atomic<const TSystemZone *> GLocalSystem{nullptr};

TCalZonePtr Install(TCalZonePtr AZone)
{
    QMutexLocker lock(&GLocalMutex);
    // Stored in the list before the pointer is published, so a reader never sees a zone the list
    // does not hold.
    GLocalZones.push_back(AZone);
    GLocal.store(AZone.get());
    GLocalSystem.store(dynamic_cast<const TSystemZone *>(AZone.get()));
    return AZone;
}

const TCalZone &LocalZoneRef()
{
    const TCalZone *z = GLocal.load();
    if (!z) {
        QMutexLocker lock(&GLocalMutex);
        if (!GLocal.load()) {
            // Unlocked because Install takes the same mutex, which is not recursive.
            lock.unlock();
            Install(MakeSystemZone(QTimeZone::systemTimeZone()));
        }
        z = GLocal.load();
    }
    return *z;
}

} // namespace

// A positive AN counts from the month's first matching weekday, a negative one from its last;
// ADay0Sunday uses Sunday = 0. March 2024 starts on a Friday (5), and Sunday (7) gives (7 - 5 + 7)
// % 7 = 2, so AN 1 is 3 March and AN 2 is 10 March. AN -1 from Sunday 31 March gives an offset of
// 0. AN 0, or a result outside the month such as a missing fifth weekday, gives an invalid date.
QDate NthWeekdayRfc(int AYear, int AMonth, int AN, int ADay0Sunday)
{
    const QDate first(AYear, AMonth, 1);
    if (!first.isValid() || AN == 0)
        return {};
    const int want = ADay0Sunday == 0 ? 7 : ADay0Sunday; // Qt: Monday = 1 ... Sunday = 7
    if (AN > 0) {
        const QDate d = first.addDays((want - first.dayOfWeek() + 7) % 7 + 7 * (AN - 1));
        return d.month() == AMonth ? d : QDate();
    }
    const QDate last(AYear, AMonth, first.daysInMonth());
    const QDate d = last.addDays(-((last.dayOfWeek() - want + 7) % 7) + 7 * (AN + 1));
    return d.month() == AMonth ? d : QDate();
}

namespace {

// The onset of an observance's yearly rule in one year, as a wall time;
// false when the rule gives none that year.
bool RuleOnsetWall(const TIcsObservance &AObs, int AYear, qint64 &AWall)
{
    const QDate start = WallDate(AObs.StartWall);
    if (AYear < start.year())
        return false;
    // With a start in 2000, interval 2 and count 3, onsets fall in 2000, 2002 and 2004; 2006 gives
    // 6 / 2 = 3, which reaches the count.
    const int interval = std::max(1, AObs.Interval);
    if ((AYear - start.year()) % interval != 0)
        return false;
    if (AObs.Count > 0 && (AYear - start.year()) / interval >= AObs.Count)
        return false;
    const int month = AObs.RuleMonth >= 1 && AObs.RuleMonth <= 12 ? AObs.RuleMonth : start.month();
    QDate d;
    // A RuleDay below 0 means the rule has no weekday.
    if (AObs.RuleDay >= 0) {
        if (AObs.RuleWeek != 0) {
            d = NthWeekdayRfc(AYear, month, AObs.RuleWeek, AObs.RuleDay);
        } else {
            const int want = AObs.RuleDay == 0 ? 7 : AObs.RuleDay;
            const int days = QDate(AYear, month, 1).daysInMonth();
            for (int md = 1; md <= days && !d.isValid(); ++md) {
                const QDate c(AYear, month, md);
                if (c.dayOfWeek() != want)
                    continue;
                if (AObs.RuleMonthDays.isEmpty())
                    d = c;
                for (int r : AObs.RuleMonthDays)
                    if (r == md || (r < 0 && days + 1 + r == md))
                        d = c;
            }
        }
    } else {
        // With no weekday, a plain day of month: the first one listed, or DTSTART's day. 30
        // February gives an invalid date and no onset.
        const int md = AObs.RuleMonthDays.isEmpty() ? start.day() : AObs.RuleMonthDays.first();
        d = QDate(AYear, month, md);
    }
    if (!d.isValid())
        return false;
    // The onset keeps DTSTART's time of day.
    AWall = WallSecs(d, WallTime(AObs.StartWall));
    if (AWall < AObs.StartWall)
        return false;
    // UNTIL is in UTC, so the wall onset is shifted by the offset in force before it.
    if (AObs.HasUntil && AWall - AObs.OffsetFromSecs > AObs.UntilUtc)
        return false;
    return true;
}

// Hours and minutes of an offset, with seconds dropped: -3600 gives "-0100" and 19800 gives
// "+0530".
QString FormatOffset(int ASecs)
{
    const int a = std::abs(ASecs) / 60;
    return QStringLiteral("%1%2%3")
        .arg(ASecs < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 60, 2, 10, QLatin1Char('0'))
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

// Wall seconds as a floating iCalendar date-time, such as 19700101T000000.
QString FormatWall(qint64 AWall)
{
    return WallDate(AWall).toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T') +
           WallTime(AWall).toString(QStringLiteral("HHmmss"));
}

} // namespace

qint64 WallSecs(const QDate &ADate, const QTime &ATime)
{
    // An invalid time counts as midnight.
    return kEpoch.daysTo(ADate) * kDay + (ATime.isValid() ? ATime.msecsSinceStartOfDay() / 1000 : 0);
}

QDate WallDate(qint64 AWallSecs)
{
    // Division truncates toward zero, so negative values step back one day: -1 gives day 0, then
    // -1, which is 31 December 1969.
    qint64 days = AWallSecs / kDay;
    if (AWallSecs % kDay < 0)
        --days;
    return kEpoch.addDays(days);
}

QTime WallTime(qint64 AWallSecs)
{
    // -1 becomes -1 + 86400 = 86399, which is 23:59:59.
    qint64 r = AWallSecs % kDay;
    if (r < 0)
        r += kDay;
    return QTime(0, 0).addSecs(static_cast<int>(r));
}

qint64 TCalZone::WallToUtc(qint64 AWallSecs) const
{
    // Takes the offsets one day before and one day after the wall value and, when they differ,
    // tests each candidate instant. In Paris, wall 02:30 on the autumn change day gives +7200
    // before and +3600 after; both candidates hold, and the earlier one, 00:30 UTC, is the first
    // of the two 02:30s. In the spring gap, wall 02:30 gives 01:30 UTC, where the offset is
    // already +7200, and 00:30 UTC, still at +3600. Neither holds, so 01:30 UTC, shown as 03:30,
    // is returned. This assumes at most one change within those two days.
    const int before = OffsetAtUtc(AWallSecs - kDay);
    const int after = OffsetAtUtc(AWallSecs + kDay);
    const qint64 ub = AWallSecs - before;
    if (before == after)
        return ub;
    const qint64 ua = AWallSecs - after;
    const bool vb = OffsetAtUtc(ub) == before;
    const bool va = OffsetAtUtc(ua) == after;
    if (vb && va)
        return std::min(ub, ua);
    if (va && !vb)
        return ua;
    return ub; // valid before, or inside a gap: the offset before the gap
}

TCalZonePtr MakeSystemZone(const QTimeZone &AZone)
{
    // An invalid zone becomes UTC.
    return std::make_shared<TSystemZone>(AZone.isValid() ? AZone : QTimeZone(QByteArrayLiteral("UTC")));
}

TCalZonePtr MakeFixedZone(const QString &AId, int AOffsetSecs)
{
    return std::make_shared<TFixedZone>(AId, AOffsetSecs);
}

TCalZonePtr UtcZone()
{
    // Created once and shared by every caller.
    static const TCalZonePtr utc = MakeFixedZone(QStringLiteral("UTC"), 0);
    return utc;
}

TCalZonePtr CalLocalZone()
{
    // Finds the shared pointer that owns the current zone, so the caller shares ownership of it.
    const TCalZone *z = &LocalZoneRef();
    QMutexLocker lock(&GLocalMutex);
    for (const TCalZonePtr &p : GLocalZones)
        if (p.get() == z)
            return p;
    return GLocalZones.back();
}

void SetCalLocalZone(const QTimeZone &AZone)
{
    // An invalid zone means the system zone.
    Install(MakeSystemZone(AZone.isValid() ? AZone : QTimeZone::systemTimeZone()));
}

QDateTime LocalFromUtcSecs(qint64 AUtcSecs)
{
    const TCalZone &z = LocalZoneRef();
    // A system zone keeps its QTimeZone in the result; other zones get the fixed offset at that
    // instant. The comparison checks that GLocalSystem belongs to the zone just read.
    if (const TSystemZone *s = GLocalSystem.load(); s == &z)
        return QDateTime::fromSecsSinceEpoch(AUtcSecs, s->Zone());
    return QDateTime::fromSecsSinceEpoch(AUtcSecs, Qt::OffsetFromUTC, z.OffsetAtUtc(AUtcSecs));
}

QDateTime LocalFromWall(const QDate &ADate, const QTime &ATime)
{
    if (!ADate.isValid())
        return {};
    // A valid date with an invalid time is taken at midnight.
    return LocalFromUtcSecs(LocalZoneRef().WallToUtc(WallSecs(ADate, ATime)));
}

qint64 UtcSecsOf(const QDateTime &AValue)
{
    // Invalid values give 0, the epoch.
    return AValue.isValid() ? AValue.toSecsSinceEpoch() : 0;
}

QDateTime ToLocal(const QDateTime &AValue)
{
    return AValue.isValid() ? LocalFromUtcSecs(AValue.toSecsSinceEpoch()) : QDateTime();
}

int LocalOffsetMinutes(const QDateTime &ALocal)
{
    if (!ALocal.isValid())
        return 0;
    const double secs = LocalZoneRef().OffsetAtUtc(ALocal.toSecsSinceEpoch());
    // Rounded to whole minutes: an offset of 561 seconds is 9.35 minutes, which gives 9.
    return static_cast<int>(std::lround(secs / 60.0));
}

TIcsVTimezone::TIcsVTimezone(const QString &ATzId, QList<TIcsObservance> AObservances)
    : FTzId(ATzId), FObservances(std::move(AObservances))
{
    // The earliest observance's TZOFFSETFROM applies before the first onset; with no observances,
    // FEarliestOffset keeps its default.
    if (!FObservances.isEmpty()) {
        const TIcsObservance *earliest = &FObservances.first();
        for (const TIcsObservance &o : FObservances)
            if (o.StartWall < earliest->StartWall)
                earliest = &o;
        FEarliestOffset = earliest->OffsetFromSecs;
    }
}

QList<TIcsVTimezone::TOnset> TIcsVTimezone::OnsetsOfYear(int AYear) const
{
    QList<TOnset> onsets;
    for (const TIcsObservance &o : FObservances) {
        // Each onset becomes an instant by subtracting the offset in force before it, and it
        // carries the offset that follows it.
        onsets.append({o.StartWall - o.OffsetFromSecs, o.OffsetToSecs});
        for (qint64 r : o.RDatesWall)
            onsets.append({r - o.OffsetFromSecs, o.OffsetToSecs});
        if (!o.HasRule)
            continue;
        // Rule onsets are taken for the three years ending at last, normally AYear - 1 to AYear +
        // 1, so an instant early in the year still finds the previous change. A series that ended
        // earlier is sampled at its final years instead: a start in 2010 with interval 1 and count
        // 5 gives last 2014, so a query for 2020 still finds the latest onsets.
        int last = AYear + 1;
        if (o.HasUntil)
            last = std::min(last, WallDate(o.UntilUtc).year() + 1);
        if (o.Count > 0)
            last = std::min(last, WallDate(o.StartWall).year() + (o.Count - 1) * std::max(1, o.Interval));
        for (int y = last - 2; y <= last; ++y) {
            qint64 wall = 0;
            if (RuleOnsetWall(o, y, wall))
                onsets.append({wall - o.OffsetFromSecs, o.OffsetToSecs});
        }
    }
    // Of onsets at the same instant, the one listed last applies.
    std::stable_sort(onsets.begin(), onsets.end(), [](const TOnset &A, const TOnset &B) { return A.Utc < B.Utc; });
    return onsets;
}

int TIcsVTimezone::OffsetAtUtc(qint64 AUtcSecs) const
{
    if (FObservances.isEmpty())
        return 0;
    // Keyed by the instant's UTC year.
    const int year = WallDate(AUtcSecs).year();
    QList<TOnset> onsets;
    {
        // Guards the mutable cache that const calls fill.
        std::lock_guard<std::mutex> lock(FOnsetsLock);
        auto it = FOnsets.constFind(year);
        if (it == FOnsets.constEnd()) {
            // At most 64 years are kept; when the cache is full, all of it is emptied.
            if (FOnsets.size() >= 64)
                FOnsets.clear();
            it = FOnsets.insert(year, OnsetsOfYear(year));
        }
        onsets = it.value(); // shared, not copied
    }
    // The last onset at or before the instant.
    const auto after = std::upper_bound(onsets.cbegin(), onsets.cend(), AUtcSecs,
                                        [](qint64 AUtc, const TOnset &AOnset) { return AUtc < AOnset.Utc; });
    // Before any onset, the earliest observance's TZOFFSETFROM applies.
    return after == onsets.cbegin() ? FEarliestOffset : std::prev(after)->OffsetTo;
}

TCalZonePtr ZoneForTzName(const QString &ATzId)
{
    QString id = ATzId.trimmed();
    // Strips one pair of surrounding quotes.
    if (id.size() >= 2 && id.startsWith(QLatin1Char('"')) && id.endsWith(QLatin1Char('"')))
        id = id.mid(1, id.size() - 2);
    if (id.isEmpty() || id.size() > 100)
        return nullptr;
    // Only names made of the characters of zone names reach the zone
    // database (it opens a file of that name).
    for (QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('/') && c != QLatin1Char('_') &&
            c != QLatin1Char('-') && c != QLatin1Char('+') && c != QLatin1Char(' ') && c != QLatin1Char('.'))
            return nullptr;
    QStringList candidates{id};
    // "/vendor/version/Europe/Paris": try the trailing parts of a path form.
    const QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "/a/b/Europe/Paris" also tries "a/b/Europe/Paris", "b/Europe/Paris", "Europe/Paris" and
    // "Paris", in that order, and the first name the database lists wins.
    for (qsizetype i = 1; i < parts.size(); ++i)
        candidates << parts.mid(i).join(QLatin1Char('/'));
    for (const QString &c : candidates) {
        // Spaces pass the character check for the sake of Windows names, but never reach the
        // database lookup.
        if (c.contains(QLatin1String("..")) || c.startsWith(QLatin1Char('/')) || c.contains(QLatin1Char(' ')))
            continue;
        // Only zones the database lists: a name it does not know would be
        // read as a rule text and give a zone at UTC.
        if (!QTimeZone::isTimeZoneIdAvailable(c.toUtf8()))
            continue;
        const QTimeZone z(c.toUtf8());
        if (z.isValid())
            return MakeSystemZone(z);
    }
    // Last, a Windows zone name such as "Romance Standard Time" is tried through Qt's default IANA
    // mapping.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id.toUtf8());
    if (!iana.isEmpty() && QTimeZone::isTimeZoneIdAvailable(iana)) {
        const QTimeZone z(iana);
        if (z.isValid())
            return MakeSystemZone(z);
    }
    return nullptr;
}

QStringList VTimezoneLinesFor(const TCalZone &AZone, int AYear)
{
    // The zone's transitions in that year: sample each day, then narrow
    // each change down to the second.
    struct TChange { qint64 Utc; int From; int To; };
    QList<TChange> changes;
    // The year's bounds as wall seconds, used here as UTC instants.
    const qint64 y0 = WallSecs(QDate(AYear, 1, 1), QTime(0, 0));
    const qint64 y1 = WallSecs(QDate(AYear + 1, 1, 1), QTime(0, 0));
    int prev = AZone.OffsetAtUtc(y0);
    // Steps one day at a time, so two changes within a single day are not seen.
    for (qint64 t = y0 + kDay; t <= y1; t += kDay) {
        const int cur = AZone.OffsetAtUtc(t);
        if (cur == prev)
            continue;
        qint64 lo = t - kDay, hi = t; // offset(lo) == prev, offset(hi) == cur
        // Halves [lo, hi] until hi is the first second with the new offset.
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            (AZone.OffsetAtUtc(mid) == prev ? lo : hi) = mid;
        }
        changes.append({hi, prev, cur});
        prev = cur;
    }
    QStringList lines{QStringLiteral("BEGIN:VTIMEZONE"), QStringLiteral("TZID:") + AZone.Id()};
    // Exactly two changes give DAYLIGHT and STANDARD parts with yearly rules; any other count is
    // written as one STANDARD part with the offset at the start of the year.
    if (changes.size() != 2) {
        const QString off = FormatOffset(AZone.OffsetAtUtc(y0));
        lines << QStringLiteral("BEGIN:STANDARD") << QStringLiteral("TZOFFSETFROM:") + off
              << QStringLiteral("TZOFFSETTO:") + off << QStringLiteral("DTSTART:19700101T000000")
              << QStringLiteral("END:STANDARD") << QStringLiteral("END:VTIMEZONE");
        return lines;
    }
    for (const TChange &c : changes) {
        const bool daylight = c.To > c.From;
        // The wall time on the clock just before the change: in Paris in spring, 01:00 UTC + 3600
        // gives 02:00.
        const qint64 wall = c.Utc + c.From;
        const QDate d = WallDate(wall);
        // Dates in the month's last seven days become week -1: 27 October 2024 is past 31 - 7 =
        // 24, so BYDAY=-1SU. 10 March 2024 gives (10 - 1) / 7 + 1 = 2, so 2SU.
        const int week = d.day() > d.daysInMonth() - 7 ? -1 : (d.day() - 1) / 7 + 1;
        static const char *const codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        // Sunday's 7 % 7 gives 0, the index into codes.
        const int dow = d.dayOfWeek() % 7;
        // DTSTART is the same rule's date in 1970, at the wall time before the change.
        const QDate first = NthWeekdayRfc(1970, d.month(), week, dow);
        const QString kind = daylight ? QStringLiteral("DAYLIGHT") : QStringLiteral("STANDARD");
        lines << QStringLiteral("BEGIN:") + kind << QStringLiteral("TZOFFSETFROM:") + FormatOffset(c.From)
              << QStringLiteral("TZOFFSETTO:") + FormatOffset(c.To)
              << QStringLiteral("DTSTART:") + FormatWall(WallSecs(first, WallTime(wall)))
              << QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=%1;BYDAY=%2%3")
                     .arg(d.month())
                     .arg(week)
                     .arg(QLatin1String(codes[dow]))
              << QStringLiteral("END:") + kind;
    }
    lines << QStringLiteral("END:VTIMEZONE");
    return lines;
}
