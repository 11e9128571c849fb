#pragma once
// Time zones of the calendar code: the local zone in which every calendar
// time is shown (the system's zone unless a test installs another), the zones
// named by iCalendar texts (their own VTIMEZONE, else a known IANA or Windows
// zone) and the one rule by which a wall time becomes an instant.
//
// Calendar times in local time are QDateTime values in the local zone; a null
// QDateTime stands for "no time". Widget-free; callable from any thread.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <QHash>
#include <memory>
#include <mutex>

// Seconds since 1970-01-01 00:00 of a wall time, read as if it were UTC.
qint64 WallSecs(const QDate &ADate, const QTime &ATime);
QDate WallDate(qint64 AWallSecs);
QTime WallTime(qint64 AWallSecs);

// The n-th weekday (0 = Sunday) of a month counted as RFC 5545 does:
// 1 = first, -1 = last, -2 = last but one; an invalid date when there is none.
QDate NthWeekdayRfc(int AYear, int AMonth, int AN, int ADay0Sunday);

class TCalZone
{
public:
    virtual ~TCalZone() = default;
    // UTC offset in seconds at an instant.
    virtual int OffsetAtUtc(qint64 AUtcSecs) const = 0;
    // The zone's name as TZID ("Europe/Paris", "UTC", ...).
    virtual QString Id() const = 0;
    // Offsets a day before and a day after a wall time (the two candidates
    // for that wall time; equal away from a transition).
    qint64 UtcToWall(qint64 AUtcSecs) const { return AUtcSecs + OffsetAtUtc(AUtcSecs); }
    // A wall time as an instant. A wall time that occurs twice (the hour
    // repeated when clocks go back) is the first; one that does not occur
    // (the hour skipped when clocks go forward) takes the offset before the
    // gap, so 02:30 on a spring-forward night becomes 03:30.
    qint64 WallToUtc(qint64 AWallSecs) const;
};

using TCalZonePtr = std::shared_ptr<const TCalZone>;

// A zone of the system's time-zone database.
TCalZonePtr MakeSystemZone(const QTimeZone &AZone);
// A zone with one fixed offset.
TCalZonePtr MakeFixedZone(const QString &AId, int AOffsetSecs);
TCalZonePtr UtcZone();

// The zone calendar times are shown in. Tests replace it; the zone given
// stays alive for the process (earlier ones are kept, so values already
// read stay valid). Passing an invalid QTimeZone restores the system zone.
TCalZonePtr CalLocalZone();
void SetCalLocalZone(const QTimeZone &AZone);

// Conversions to and from the local zone.
QDateTime LocalFromUtcSecs(qint64 AUtcSecs);
QDateTime LocalFromWall(const QDate &ADate, const QTime &ATime = QTime(0, 0));
// The instant of a local time (UTC seconds); 0 for a null time.
qint64 UtcSecsOf(const QDateTime &AValue);
// A QDateTime of any zone re-expressed in the local zone.
QDateTime ToLocal(const QDateTime &AValue);
// The local zone's UTC offset in minutes at a local time.
int LocalOffsetMinutes(const QDateTime &ALocal);

// One STANDARD or DAYLIGHT block of a VTIMEZONE.
struct TIcsObservance
{
    bool IsDaylight = false;
    int OffsetFromSecs = 0;
    int OffsetToSecs = 0;
    qint64 StartWall = 0;           // DTSTART, wall time before the onset
    bool HasRule = false;           // a yearly RRULE
    int RuleMonth = 0;              // BYMONTH, 0 = DTSTART's month
    int RuleWeek = 0;               // BYDAY's ordinal (0 = none, -1 = last)
    int RuleDay = -1;               // BYDAY's day, 0 = Sunday; -1 = none
    QList<int> RuleMonthDays;       // BYMONTHDAY
    bool HasUntil = false;
    qint64 UntilUtc = 0;            // last onset allowed (instant)
    int Count = 0;                  // 0 = no COUNT
    int Interval = 1;
    QList<qint64> RDatesWall;       // further onsets
};

// A zone described by a VTIMEZONE component.
class TIcsVTimezone final : public TCalZone
{
public:
    TIcsVTimezone(const QString &ATzId, QList<TIcsObservance> AObservances);
    int OffsetAtUtc(qint64 AUtcSecs) const override;
    QString Id() const override { return FTzId; }
    const QList<TIcsObservance> &Observances() const { return FObservances; }

private:
    // The onsets an instant of AYear is measured against, by onset: the UTC
    // start of each observance, its RDATEs and its rule's onsets around the
    // year, each with the offset it brings in.
    struct TOnset
    {
        qint64 Utc;
        int OffsetTo;
    };
    QList<TOnset> OnsetsOfYear(int AYear) const;

    QString FTzId;
    QList<TIcsObservance> FObservances;
    int FEarliestOffset = 0; // before every onset: the earliest observance's "from" offset
    // A series is expanded instant by instant: each year's onsets are worked
    // out once (any thread may ask).
    mutable std::mutex FOnsetsLock;
    mutable QHash<int, QList<TOnset>> FOnsets;
};

// The zone a TZID names when the text does not describe it: an IANA zone, or
// the IANA zone of a Windows zone name; nullptr when unknown.
TCalZonePtr ZoneForTzName(const QString &ATzId);

// The lines of a VTIMEZONE describing a system zone around a year (its
// transitions in that year become yearly rules); a fixed zone gets one
// STANDARD block. Lines are not folded.
QStringList VTimezoneLinesFor(const TCalZone &AZone, int AYear);
