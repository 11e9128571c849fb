// The iCalendar writer and the RRULE <-> TRecurrenceRule conversion.
#include "uIcs.h"

#include "uClock.h"

#include <QUuid>

namespace {

// Indexed by the TRecPatternType value, so both monthly kinds share MONTHLY and both yearly kinds
// share YEARLY; index 0 (rptNone) has no FREQ.
const char *const kFreq[] = {"", "DAILY", "WEEKLY", "MONTHLY", "MONTHLY", "YEARLY", "YEARLY"};

// The RRULE value with the range part given by the caller.
QString RRuleBody(const TRecurrenceRule &ARule)
{
    const TRecPatternType p = ARule.PatternType;
    QString s = QStringLiteral("FREQ=%1;INTERVAL=%2")
                    .arg(QLatin1String(kFreq[static_cast<int>(p)]))
                    .arg(ARule.Interval > 0 ? ARule.Interval : 1);
    if (p == rptWeekly) {
        QStringList days;
        for (int i = 0; i < 7; ++i)
            if (ARule.DaysOfWeek[i])
                days << IcsDayCode(i);
        if (!days.isEmpty())
            s += QStringLiteral(";BYDAY=") + days.join(QLatin1Char(','));
    }
    if (p == rptAbsoluteMonthly)
        s += QStringLiteral(";BYMONTHDAY=%1").arg(ARule.DayOfMonth);
    if (p == rptRelativeMonthly || p == rptRelativeYearly)
        s += QStringLiteral(";BYDAY=%1%2").arg(WeekIndexNumber(ARule.WeekIndex)).arg(IcsDayCode(ARule.WeekIndexDayOfWeek));
    if (p == rptAbsoluteYearly || p == rptRelativeYearly)
        s += QStringLiteral(";BYMONTH=%1").arg(ARule.Month);
    if (p == rptAbsoluteYearly)
        s += QStringLiteral(";BYMONTHDAY=%1").arg(ARule.DayOfMonth);
    return s;
}

// The UNTIL text comes in already formatted, so each caller chooses between a date and a UTC
// instant. A count of zero or less is written as COUNT=1, and a rule with no end adds nothing.
QString RangePart(const TRecurrenceRule &ARule, const QString &AUntil)
{
    if (ARule.RangeType == rrtEndDate)
        return QStringLiteral(";UNTIL=") + AUntil;
    if (ARule.RangeType == rrtNumbered)
        return QStringLiteral(";COUNT=%1").arg(ARule.NumberOfOccurrences > 0 ? ARule.NumberOfOccurrences : 1);
    return QString();
}

// Returns the number of UTF-8 bytes that code point takes: 'A' takes 1, U+00E9 takes 2, U+20AC
// takes 3, and anything past U+FFFF takes 4.
int Utf8Length(char32_t ACode)
{
    return ACode < 0x80 ? 1 : ACode < 0x800 ? 2 : ACode < 0x10000 ? 3 : 4;
}

// A floating date-time with no 'Z', written after a TZID parameter, for example 20240315T093000.
QString WallText(const QDateTime &ALocal)
{
    return ALocal.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T') +
           ALocal.time().toString(QStringLiteral("HHmmss"));
}

// A text for a content line: control characters dropped.
QString NoControls(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out.append(c);
    return out;
}

// Uses the same test as NoControls. Here the caller rejects the whole value instead of cleaning
// it.
bool HasControls(const QString &AText)
{
    for (QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

} // namespace

// Maps rwiFirst..rwiFourth to 1..4. Every other index, rwiLast included, maps to -1, which is the
// RRULE way to say "last".
int WeekIndexNumber(TRecWeekIndex AIndex)
{
    return AIndex >= rwiFirst && AIndex <= rwiFourth ? static_cast<int>(AIndex) + 1 : -1;
}

// UNTIL is the end date with a fixed T235959Z. The date is not converted from a local zone, unlike
// the end-of-day conversion in BuildIcsEvent.
QString RecurrenceToRRule(const TRecurrenceRule &ARule)
{
    if (ARule.PatternType == rptNone)
        return QString();
    return RRuleBody(ARule) +
           RangePart(ARule, ARule.RangeEndDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T235959Z"));
}

// Always resets ARule first, so a false return still leaves a default rule starting at
// ASeriesStart with no end. Pieces without '=' are skipped, names are matched case-insensitively,
// and a repeated name overrides the earlier one.
bool RRuleToRecurrence(const QString &AValue, const QDate &ASeriesStart, TRecurrenceRule &ARule)
{
    ARule = DefaultRecurrenceRule();
    ARule.RangeStartDate = ASeriesStart;
    ARule.RangeType = rrtNoEnd;
    if (AValue.trimmed().isEmpty())
        return false;
    QString freq, byDay, byMonthDay, byMonth, until, count;
    bool hasUntil = false, hasCount = false, hasByMonth = false, hasByMonthDay = false;
    for (const QString &piece : AValue.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = piece.left(eq).trimmed().toUpper();
        const QString value = piece.mid(eq + 1).trimmed();
        if (name == QLatin1String("FREQ"))
            freq = value.toUpper();
        else if (name == QLatin1String("INTERVAL")) {
            bool ok = false;
            const int n = value.toInt(&ok);
            // A missing, non-numeric, zero or negative INTERVAL all become 1.
            ARule.Interval = ok && n > 0 ? n : 1;
        } else if (name == QLatin1String("BYDAY"))
            byDay = value;
        else if (name == QLatin1String("BYMONTHDAY"))
            byMonthDay = value, hasByMonthDay = true;
        else if (name == QLatin1String("BYMONTH"))
            byMonth = value, hasByMonth = true;
        else if (name == QLatin1String("UNTIL"))
            until = value, hasUntil = true;
        else if (name == QLatin1String("COUNT"))
            count = value, hasCount = true;
    }
    if (freq.isEmpty())
        return false;
    // A rule counts as relative only when BYDAY has a single entry that starts with a sign or a
    // digit. "2TU" and "-1FR" are relative; "MO,WE" and "TU" are not.
    const bool relative = !byDay.isEmpty() && !byDay.contains(QLatin1Char(',')) &&
                          (byDay[0] == QLatin1Char('+') || byDay[0] == QLatin1Char('-') || byDay[0].isDigit());
    if (freq == QLatin1String("DAILY"))
        ARule.PatternType = rptDaily;
    else if (freq == QLatin1String("WEEKLY"))
        ARule.PatternType = rptWeekly;
    else if (freq == QLatin1String("MONTHLY"))
        ARule.PatternType = relative ? rptRelativeMonthly : rptAbsoluteMonthly;
    else if (freq == QLatin1String("YEARLY"))
        ARule.PatternType = relative ? rptRelativeYearly : rptAbsoluteYearly;
    else
        return false;

    // Names IcsDayIndex does not recognise are ignored. If no day is left, the weekday of the
    // series start is used: Qt numbers Sunday as 7, and % 7 turns that into index 0.
    if (ARule.PatternType == rptWeekly) {
        for (const QString &d : byDay.split(QLatin1Char(','))) {
            const int idx = IcsDayIndex(d);
            if (idx >= 0)
                ARule.DaysOfWeek[idx] = true;
        }
        if (std::find(ARule.DaysOfWeek.begin(), ARule.DaysOfWeek.end(), true) == ARule.DaysOfWeek.end() &&
            ASeriesStart.isValid())
            ARule.DaysOfWeek[ASeriesStart.dayOfWeek() % 7] = true;
    }
    if (ARule.PatternType == rptRelativeMonthly || ARule.PatternType == rptRelativeYearly) {
        QString d = byDay;
        if (d.startsWith(QLatin1Char('+')))
            d.remove(0, 1);
        // Reads the leading digits and minus signs as the ordinal. For "-1SU", k is 2 and n is -1,
        // so the index is rwiLast. Any n outside 1..4 (0, 5 or -2) also becomes rwiLast. A missing
        // number gives 1, and an unknown day gives 0.
        qsizetype k = 0;
        while (k < d.size() && (d[k].isDigit() || d[k] == QLatin1Char('-')))
            ++k;
        bool ok = false;
        int n = d.left(k).toInt(&ok);
        if (!ok)
            n = 1;
        ARule.WeekIndex = n >= 1 && n <= 4 ? static_cast<TRecWeekIndex>(n - 1) : rwiLast;
        const int day = IcsDayIndex(d.mid(k));
        ARule.WeekIndexDayOfWeek = day < 0 ? 0 : day;
    }
    // Only the first entry of a BYMONTH list is kept. If the part is missing or not a number, the
    // month of the series start is used.
    if (ARule.PatternType == rptAbsoluteYearly || ARule.PatternType == rptRelativeYearly) {
        bool ok = false;
        const int m = byMonth.section(QLatin1Char(','), 0, 0).toInt(&ok);
        ARule.Month = hasByMonth && ok ? m : ASeriesStart.month();
    }
    // As with BYMONTH, only the first BYMONTHDAY entry is kept, and the day of the series start is
    // the fallback.
    if (ARule.PatternType == rptAbsoluteMonthly || ARule.PatternType == rptAbsoluteYearly) {
        bool ok = false;
        const int d = byMonthDay.section(QLatin1Char(','), 0, 0).toInt(&ok);
        ARule.DayOfMonth = hasByMonthDay && ok ? d : ASeriesStart.day();
    }
    // COUNT wins when both COUNT and UNTIL are present. A count that is not positive becomes 1.
    if (hasCount) {
        bool ok = false;
        const int n = count.toInt(&ok);
        ARule.RangeType = rrtNumbered;
        ARule.NumberOfOccurrences = ok && n > 0 ? n : 1;
    } else if (hasUntil) {
        ARule.RangeType = rrtEndDate;
        // The end stays at the series start unless the first eight characters make a valid date.
        // Parts that do not parse fall back to the start year, month 1 or day 1.
        ARule.RangeEndDate = ASeriesStart;
        if (until.size() >= 8) {
            bool ok = false;
            int y = until.left(4).toInt(&ok);
            if (!ok)
                y = ASeriesStart.year();
            int m = until.mid(4, 2).toInt(&ok);
            if (!ok)
                m = 1;
            int d = until.mid(6, 2).toInt(&ok);
            if (!ok)
                d = 1;
            const QDate date(y, m, d);
            if (date.isValid()) {
                ARule.RangeEndDate = date;
                // A UTC end is an instant: the series ends on its local date.
                if (until.size() >= 16 && until[15].toUpper() == QLatin1Char('Z')) {
                    // Takes hh, mm and ss from positions 9, 11 and 13 of "yyyyMMddThhmmssZ". A
                    // leap second 60 is clamped to 59, and the resulting instant is converted to a
                    // local date. For example, 20240315T233000Z lands on 16 March in a zone ahead
                    // of UTC.
                    const int h = until.mid(9, 2).toInt(), mi = until.mid(11, 2).toInt(),
                              s = until.mid(13, 2).toInt();
                    if (h <= 23 && mi <= 59 && s <= 60)
                        ARule.RangeEndDate =
                            LocalFromUtcSecs(WallSecs(date, QTime(0, 0)) + h * 3600 + mi * 60 + std::min(s, 59)).date();
                }
            }
        }
    }
    return true;
}

QString FoldIcsLine(const QString &ALine)
{
    // Fast path: short enough whatever the characters.
    if (ALine.size() * 3 <= 75)
        return ALine;
    QString out;
    out.reserve(ALine.size() + ALine.size() / 20 + 4);
    int used = 0;
    int limit = 75;
    const qsizetype n = ALine.size();
    // Counts UTF-8 bytes, not QChars, and keeps a surrogate pair together so a fold never splits
    // one. A lone surrogate is counted as 3 bytes.
    for (qsizetype i = 0; i < n;) {
        char32_t code = ALine[i].unicode();
        int units = 1;
        if (ALine[i].isHighSurrogate() && i + 1 < n && ALine[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(ALine[i], ALine[i + 1]);
            units = 2;
        }
        const int len = Utf8Length(code);
        // The inserted space starts the next physical line and counts as its first byte. With 80
        // ASCII characters, the first line holds 75 and the second holds a space plus 5.
        if (used + len > limit) {
            out.append(QLatin1String("\r\n "));
            used = 1;
            limit = 75;
        }
        out.append(QStringView(ALine).mid(i, units));
        used += len;
        i += units;
    }
    return out;
}

QString FormatIcsUtc(const QDateTime &ALocal)
{
    // The value is converted through UtcSecsOf and printed with a 'Z', for example
    // 20240315T083000Z.
    const QDateTime u = QDateTime::fromSecsSinceEpoch(UtcSecsOf(ALocal), Qt::UTC);
    return u.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Compares wall-clock seconds with the March 02:00 and October 03:00 changes, which match the -1SU
// rules in AddParisVTimezone. Inside that window the offset is 120, otherwise 60; for example, 1
// July at 10:00 gives 120.
int ParisUtcOffsetMinutes(const QDateTime &ALocal)
{
    const QDate d = ALocal.date();
    const qint64 wall = WallSecs(d, ALocal.time());
    const qint64 summer = WallSecs(NthWeekdayRfc(d.year(), 3, -1, 0), QTime(2, 0));
    const qint64 winter = WallSecs(NthWeekdayRfc(d.year(), 10, -1, 0), QTime(3, 0));
    return wall >= summer && wall < winter ? 120 : 60;
}

// Only checks that the local offset at this instant equals the Paris rule. Any zone with the same
// offset at that moment passes.
bool LocalZoneIsParis(const QDateTime &ALocal)
{
    return ALocal.isValid() && LocalOffsetMinutes(ALocal) == ParisUtcOffsetMinutes(ALocal);
}

// A fixed VTIMEZONE: the 1970 DTSTART values anchor the yearly RRULEs, and the order of components
// follows BEGIN/END nesting.
void AddParisVTimezone(QStringList &ALines)
{
    ALines << QStringLiteral("BEGIN:VTIMEZONE") << QStringLiteral("TZID:Europe/Paris")
           << QStringLiteral("BEGIN:DAYLIGHT") << QStringLiteral("TZOFFSETFROM:+0100")
           << QStringLiteral("TZOFFSETTO:+0200") << QStringLiteral("TZNAME:CEST")
           << QStringLiteral("DTSTART:19700329T020000") << QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU")
           << QStringLiteral("END:DAYLIGHT") << QStringLiteral("BEGIN:STANDARD")
           << QStringLiteral("TZOFFSETFROM:+0200") << QStringLiteral("TZOFFSETTO:+0100")
           << QStringLiteral("TZNAME:CET") << QStringLiteral("DTSTART:19701025T030000")
           << QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU") << QStringLiteral("END:STANDARD")
           << QStringLiteral("END:VTIMEZONE");
}

QString NewIcsUid()
{
    // The random UUID is printed without braces and given a fixed suffix after '@'.
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@tolvi");
}

QString BuildIcsEvent(const QString &ASubject, const QString &ALocation, const QString &ADescription,
                      const QDateTime &AStart, const QDateTime &AEnd, bool AAllDay,
                      const QStringList &AAttendees, const TRecurrenceRule &ARule, bool AHasRecurrence,
                      const QString &AUid)
{
    // Only a timed recurring event uses TZID values. A single timed event is written in UTC, and
    // an all-day event uses DATE values.
    const bool recurring = AHasRecurrence && ARule.PatternType != rptNone;
    const bool zoned = recurring && !AAllDay;
    const bool paris = zoned && LocalZoneIsParis(AStart);
    const TCalZonePtr local = CalLocalZone();
    const QString tzid = paris ? QStringLiteral("Europe/Paris") : NoControls(local->Id());
    // A UID given by the caller is kept, stripped of control characters, so re-export can keep the
    // same identity. An empty one gets a new UUID.
    const QString uid = AUid.isEmpty() ? NewIcsUid() : NoControls(AUid);

    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Tolvmel//FR"), QStringLiteral("CALSCALE:GREGORIAN")};
    // The VTIMEZONE must come before the VEVENT that refers to its TZID. The local zone's block is
    // built for the year of the start date.
    if (paris)
        AddParisVTimezone(lines);
    else if (zoned)
        lines << VTimezoneLinesFor(*local, AStart.date().year());
    lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:") + uid
          << QStringLiteral("DTSTAMP:") + FormatIcsUtc(GlobalClock().NowUtc());
    if (AAllDay) {
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + AStart.date().toString(QStringLiteral("yyyyMMdd"))
              << QStringLiteral("DTEND;VALUE=DATE:") + AEnd.date().toString(QStringLiteral("yyyyMMdd"));
    } else if (zoned) {
        lines << QStringLiteral("DTSTART;TZID=%1:%2").arg(tzid, WallText(ToLocal(AStart)))
              << QStringLiteral("DTEND;TZID=%1:%2").arg(tzid, WallText(ToLocal(AEnd)));
    } else {
        lines << QStringLiteral("DTSTART:") + FormatIcsUtc(AStart) << QStringLiteral("DTEND:") + FormatIcsUtc(AEnd);
    }
    lines << QStringLiteral("SUMMARY:") + EscapeIcsText(ASubject);
    if (!ALocation.isEmpty())
        lines << QStringLiteral("LOCATION:") + EscapeIcsText(ALocation);
    if (!ADescription.isEmpty())
        lines << QStringLiteral("DESCRIPTION:") + EscapeIcsText(ADescription);
    if (recurring) {
        // The series ends on its end date: a date for an all-day series,
        // else the end of that day in the event's zone.
        QString until;
        if (AAllDay)
            until = ARule.RangeEndDate.toString(QStringLiteral("yyyyMMdd"));
        else
            until = FormatIcsUtc(LocalFromWall(ARule.RangeEndDate, QTime(23, 59, 59)));
        lines << QStringLiteral("RRULE:") + RRuleBody(ARule) + RangePart(ARule, until);
    }
    // Addresses are trimmed. Empty addresses, and addresses with any control character, are
    // skipped rather than cleaned.
    for (const QString &a : AAttendees) {
        const QString addr = a.trimmed();
        if (!addr.isEmpty() && !HasControls(addr))
            lines << QStringLiteral("ATTENDEE:mailto:") + addr;
    }
    lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");

    // Every folded line, the last one included, ends with CRLF.
    QString text;
    for (const QString &l : lines) {
        text += FoldIcsLine(l);
        text += QLatin1String("\r\n");
    }
    return text;
}
