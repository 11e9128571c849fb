// The iCalendar reader.
#include "uIcs.h"

#include "uException.h"

#include <QFile>
#include <deque>
#include <optional>
#include <vector>

// The hook through which FinishEvent reports events dropped for lack of a readable start; nothing
// is logged while it is unset.
TIcsLogProc IcsLogProc;

namespace {

// Lines of a text after unfolding. Most lines are not folded and stay views
// into the text; joined lines are kept in a store of their own.
class TIcsLines
{
public:
    // Splits on CR LF, a lone CR or a lone LF and passes each line to Add in order; the views
    // point into AText, which must outlive this object. For "A\r\n B\r\nC" the lines are "AB" and
    // "C". An empty line between two breaks is kept as an empty view.
    explicit TIcsLines(QStringView AText)
    {
        const qsizetype n = AText.size();
        const QChar *p = AText.data();
        qsizetype i = 0;
        while (i < n) {
            qsizetype j = i;
            while (j < n && p[j] != QLatin1Char('\r') && p[j] != QLatin1Char('\n'))
                ++j;
            Add(AText.mid(i, j - i));
            // A CR directly followed by LF is one break; without this step the LF would end a
            // second, empty line.
            if (j < n && p[j] == QLatin1Char('\r') && j + 1 < n && p[j + 1] == QLatin1Char('\n'))
                ++j;
            i = j + 1;
        }
    }
    // Each element is one physical line; the stored views point into ASource's strings, so that
    // list must outlive this object.
    explicit TIcsLines(const QStringList &ALines)
    {
        for (const QString &l : ALines)
            Add(l);
    }
    const std::vector<QStringView> &Lines() const { return FLines; }

private:
    // A line starting with a space or tab continues the previous one, minus that first character.
    // The first continuation copies the previous line into FStore and appends to it; later ones
    // append to the same stored string, so "A", " B", " C" end as one line "ABC". An indented
    // first line has nothing to join and is kept as it is.
    void Add(QStringView ALine)
    {
        if (!ALine.isEmpty() && (ALine[0] == QLatin1Char(' ') || ALine[0] == QLatin1Char('\t')) &&
            !FLines.empty()) {
            QStringView &last = FLines.back();
            if (FJoinedLast) {
                FStore.back().append(ALine.mid(1));
            } else {
                FStore.emplace_back(last.toString());
                FStore.back().append(ALine.mid(1));
                FJoinedLast = true;
            }
            // Appending may move the stored string's buffer, so the view is re-pointed after every
            // join.
            last = FStore.back();
            return;
        }
        FLines.push_back(ALine);
        FJoinedLast = false;
    }

    std::vector<QStringView> FLines;
    // A deque keeps its existing strings in place when a new one is added at the end, so views to
    // lines joined earlier stay valid; a vector could move them.
    std::deque<QString> FStore;
    // True while the last line already lives in FStore, so further continuations append to it
    // instead of copying it again.
    bool FJoinedLast = false;
};

// Trims the line and compares case-insensitively, so "begin:vevent " with trailing blanks still
// matches.
bool IsMarker(QStringView ALine, QLatin1String AMarker)
{
    return ALine.trimmed().compare(AMarker, Qt::CaseInsensitive) == 0;
}

// A property line: name (upper-cased), parameter list and value. The name
// ends at the first ";" or ":"; the value starts at the first ":" that is not
// inside a quoted parameter value.
bool SplitProperty(QStringView ALine, QString &AName, QStringView &AParams, QStringView &AValue)
{
    // Example: "DTSTART;TZID=Europe/Paris:20240101T090000" gives name "DTSTART", params
    // "TZID=Europe/Paris" and value "20240101T090000"; in ATTENDEE;CN="A: B":mailto:x the quoted
    // colon is skipped, so the value is "mailto:x".
    const qsizetype n = ALine.size();
    qsizetype nameEnd = -1, colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = ALine[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(':')) {
            colon = i;
            break;
        } else if (!quoted && c == QLatin1Char(';') && nameEnd < 0)
            nameEnd = i;
    }
    // A line without an unquoted colon is no property; callers skip it.
    if (colon < 0)
        return false;
    if (nameEnd < 0)
        nameEnd = colon;
    AName = ALine.left(nameEnd).trimmed().toString().toUpper();
    // Params stay empty when no ";" comes before the colon.
    AParams = nameEnd < colon ? ALine.mid(nameEnd + 1, colon - nameEnd - 1) : QStringView();
    AValue = ALine.mid(colon + 1);
    return true;
}

// Reads exactly ACount ASCII digits at AFrom; fails when the text is too short or any character is
// not a digit, leaving AValue unchanged. Callers read at most four digits, so the value cannot
// overflow.
bool ReadDigits(QStringView AText, qsizetype AFrom, int ACount, int &AValue)
{
    if (AFrom + ACount > AText.size())
        return false;
    int v = 0;
    for (int i = 0; i < ACount; ++i) {
        const QChar c = AText[AFrom + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    AValue = v;
    return true;
}

// A DATE or DATE-TIME value as read, before it becomes local time.
struct TIcsTime
{
    // False when the value could not be read; the other fields then carry no meaning.
    bool Ok = false;
    bool IsDate = false;
    // The instant in seconds since 1970 UTC, worked out when the value is read, from Zone or from
    // the local zone.
    qint64 Utc = 0;
    qint64 Wall = 0;      // in Zone (or local time when Zone is null)
    TCalZonePtr Zone;     // nullptr: floating or date (local zone)
};

// Each TZID is resolved once per text. The map is first filled by ReadVTimezones, so a VTIMEZONE
// of the text wins over a system zone of the same name; only names it lacks go to ZoneForTzName.
TCalZonePtr LookupZone(TIcsZoneMap &AZones, const QString &ATzId)
{
    const auto it = AZones.constFind(ATzId);
    if (it != AZones.constEnd())
        return it.value();
    TCalZonePtr z = ZoneForTzName(ATzId);
    AZones.insert(ATzId, z); // unknown names are remembered as nullptr
    return z;
}

// Reads YYYYMMDD, optionally followed by one separator character, HHMMSS and a trailing Z. Fails
// on too few digits, an invalid date or an out-of-range time.
TIcsTime ReadTime(QStringView AValue, QStringView AParams, TIcsZoneMap &AZones)
{
    TIcsTime t;
    const QStringView v = AValue.trimmed();
    const QString params = AParams.toString();
    const QString valueType = IcsParamValue(params, QStringLiteral("VALUE")).toUpper();
    // A value is a date when VALUE=DATE or when it is exactly eight characters long; with
    // VALUE=DATE only the first eight are read.
    const bool isDate = valueType == QLatin1String("DATE") || v.size() == 8;
    int y = 0, mo = 0, d = 0;
    if (!ReadDigits(v, 0, 4, y) || !ReadDigits(v, 4, 2, mo) || !ReadDigits(v, 6, 2, d))
        return t;
    const QDate date(y, mo, d);
    if (!date.isValid())
        return t;
    if (isDate) {
        t.IsDate = true;
        t.Wall = WallSecs(date, QTime(0, 0));
        // Dates have no zone: they stand for midnight in the local zone, whatever TZID the line
        // carries.
        t.Utc = CalLocalZone()->WallToUtc(t.Wall);
        t.Ok = true;
        return t;
    }
    int h = 0, mi = 0, s = 0;
    if (v.size() < 15 || !ReadDigits(v, 9, 2, h) || !ReadDigits(v, 11, 2, mi) || !ReadDigits(v, 13, 2, s))
        return t;
    // A seconds value of 60 (a leap second) is accepted and counted as 59 below.
    if (h > 23 || mi > 59 || s > 60)
        return t;
    t.Wall = WallSecs(date, QTime(0, 0)) + h * 3600 + mi * 60 + std::min(s, 59);
    // A trailing Z makes the value UTC: the wall time is the instant and any TZID is ignored.
    if (v.size() > 15 && (v[15] == QLatin1Char('Z') || v[15] == QLatin1Char('z'))) {
        t.Zone = UtcZone();
        t.Utc = t.Wall;
    } else {
        const QString tzid = IcsParamValue(params, QStringLiteral("TZID"));
        if (!tzid.isEmpty())
            t.Zone = LookupZone(AZones, tzid);
        // Without TZID, or with a name no zone is known for (cached as nullptr), the time is
        // floating and read in the local zone. Example: TZID=Europe/Paris:20240115T090000 gives
        // wall 09:00 and, at +1 h in winter, the instant 08:00 UTC.
        t.Utc = (t.Zone ? *t.Zone : *CalLocalZone()).WallToUtc(t.Wall);
    }
    t.Ok = true;
    return t;
}

// A DURATION value ("-P1DT2H", "P2W") as nominal days and exact seconds.
bool ReadDuration(QStringView AValue, int &ADays, qint64 &ASecs)
{
    QStringView v = AValue.trimmed();
    int sign = 1;
    if (v.startsWith(QLatin1Char('-')) || v.startsWith(QLatin1Char('+'))) {
        sign = v[0] == QLatin1Char('-') ? -1 : 1;
        v = v.mid(1);
    }
    if (v.isEmpty() || (v[0] != QLatin1Char('P') && v[0] != QLatin1Char('p')))
        return false;
    qint64 days = 0, secs = 0, num = 0;
    bool inTime = false, haveNum = false, any = false;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const char16_t c = v[i].toUpper().unicode();
        if (c >= '0' && c <= '9') {
            // Each number is capped at 100,000,000 so the sums and products built from it stay far
            // from overflow.
            num = std::min<qint64>(num * 10 + (c - '0'), 100000000);
            haveNum = true;
            continue;
        }
        if (c == 'T') {
            inTime = true;
            continue;
        }
        if (!haveNum)
            return false;
        if (c == 'W' && !inTime) days += num * 7;
        else if (c == 'D' && !inTime) days += num;
        else if (c == 'H' && inTime) secs += num * 3600;
        else if (c == 'M' && inTime) secs += num * 60;
        else if (c == 'S' && inTime) secs += num;
        else return false;
        num = 0;
        haveNum = false;
        any = true;
    }
    if (!any || haveNum || days > 1000000)
        return false;
    ADays = static_cast<int>(sign * days);
    ASecs = sign * secs;
    return true;
}

// Splits "A=1;B=2" into upper-cased names and trimmed values.
QList<std::pair<QString, QString>> SplitRulePairs(QStringView ARule)
{
    // Pieces without "=" are dropped; repeated names are all kept in order, so in
    // ApplyObservanceRule the last one wins for most names while BYMONTHDAY values accumulate.
    QList<std::pair<QString, QString>> pairs;
    for (QStringView piece : ARule.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        pairs.append({piece.left(eq).trimmed().toString().toUpper(), piece.mid(eq + 1).trimmed().toString()});
    }
    return pairs;
}

// One STANDARD or DAYLIGHT block being read.
struct TObsReader
{
    // The flags record which required properties were read successfully; END:STANDARD or
    // END:DAYLIGHT checks them before keeping the block.
    TIcsObservance Obs;
    bool HasStart = false;
    bool HasFrom = false;
    bool HasTo = false;
};

// Reads "+HHMM" or "+HHMMSS"; the sign is required. "-0500" gives -18000 and "+0530" gives 19800.
// On failure AOk is false and 0 is returned.
int ReadOffsetSecs(QStringView AText, bool &AOk)
{
    const QStringView t = AText.trimmed();
    AOk = false;
    if (t.size() < 5 || (t[0] != QLatin1Char('+') && t[0] != QLatin1Char('-')))
        return 0;
    int h = 0, m = 0, s = 0;
    if (!ReadDigits(t, 1, 2, h) || !ReadDigits(t, 3, 2, m))
        return 0;
    // The seconds are optional; when they are not digits they stay 0.
    if (t.size() >= 7)
        ReadDigits(t, 5, 2, s);
    if (h > 23 || m > 59 || s > 59)
        return 0;
    AOk = true;
    return (t[0] == QLatin1Char('-') ? -1 : 1) * (h * 3600 + m * 60 + s);
}

// Only FREQ=YEARLY sets HasRule; the other fields are stored whatever the frequency. Only the
// first BYMONTH and the first BYDAY value are kept: "-1SU" gives week -1 and day 0, "+2MO" week 2
// and day 1, "SU" week 0.
void ApplyObservanceRule(TIcsObservance &AObs, QStringView ARule)
{
    bool yearly = false;
    for (const auto &[name, value] : SplitRulePairs(ARule)) {
        if (name == QLatin1String("FREQ"))
            yearly = value.compare(QLatin1String("YEARLY"), Qt::CaseInsensitive) == 0;
        else if (name == QLatin1String("BYMONTH"))
            AObs.RuleMonth = value.section(QLatin1Char(','), 0, 0).toInt();
        else if (name == QLatin1String("INTERVAL"))
            AObs.Interval = std::max(1, value.toInt());
        else if (name == QLatin1String("COUNT"))
            AObs.Count = std::max(0, value.toInt());
        else if (name == QLatin1String("BYMONTHDAY")) {
            for (const QString &d : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (const int n = d.trimmed().toInt(); n != 0 && n >= -31 && n <= 31)
                    AObs.RuleMonthDays << n;
        } else if (name == QLatin1String("BYDAY")) {
            QString day = value.section(QLatin1Char(','), 0, 0).trimmed();
            if (day.startsWith(QLatin1Char('+')))
                day.remove(0, 1);
            qsizetype k = 0;
            while (k < day.size() && (day[k].isDigit() || day[k] == QLatin1Char('-')))
                ++k;
            AObs.RuleWeek = k > 0 ? day.left(k).toInt() : 0;
            AObs.RuleDay = IcsDayIndex(day.mid(k));
        } else if (name == QLatin1String("UNTIL")) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            if (ReadDigits(value, 0, 4, y) && ReadDigits(value, 4, 2, mo) && ReadDigits(value, 6, 2, d) &&
                QDate(y, mo, d).isValid()) {
                if (value.size() >= 15) {
                    ReadDigits(value, 9, 2, h);
                    ReadDigits(value, 11, 2, mi);
                    ReadDigits(value, 13, 2, s);
                } else {
                    // A date-only UNTIL means the end of that day, 23:59:59.
                    h = 23, mi = 59, s = 59;
                }
                AObs.HasUntil = true;
                AObs.UntilUtc = WallSecs(QDate(y, mo, d), QTime(0, 0)) + h * 3600 + mi * 60 + s;
                // An UNTIL without Z is a wall time before the onset, so the "from" offset turns
                // it into an instant: 20061029T020000 with from +0200 gives 00:00 UTC.
                if (!value.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive))
                    AObs.UntilUtc -= AObs.OffsetFromSecs;
            }
        }
    }
    AObs.HasRule = yearly;
}

// Reads a value as plain wall seconds, ignoring any Z or TZID; a date alone gives midnight, and a
// value shorter than 15 characters is read as its date only. Observance DTSTART and RDATE values
// are wall times in the offset before the onset, so they need no zone.
bool ReadWall(QStringView AValue, qint64 &AWall)
{
    const QStringView v = AValue.trimmed();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!ReadDigits(v, 0, 4, y) || !ReadDigits(v, 4, 2, mo) || !ReadDigits(v, 6, 2, d) || !QDate(y, mo, d).isValid())
        return false;
    if (v.size() >= 15 && (!ReadDigits(v, 9, 2, h) || !ReadDigits(v, 11, 2, mi) || !ReadDigits(v, 13, 2, s)))
        return false;
    if (h > 23 || mi > 59 || s > 60)
        return false;
    AWall = WallSecs(QDate(y, mo, d), QTime(0, 0)) + h * 3600 + mi * 60 + std::min(s, 59);
    return true;
}

// A pass of its own over all lines, run before any event is read, so events can use zones defined
// anywhere in the text. A zone is kept only with a TZID and at least one usable observance; a
// later VTIMEZONE with the same TZID replaces the earlier one.
TIcsZoneMap ReadVTimezones(const std::vector<QStringView> &ALines)
{
    TIcsZoneMap zones;
    bool inZone = false;
    QString tzid;
    QList<TIcsObservance> observances;
    std::optional<TObsReader> obs;
    QString rruleText;
    QString name;
    QStringView params, value;
    for (QStringView line : ALines) {
        if (line.isEmpty())
            continue;
        const QChar c0 = line[0].toUpper();
        // Only lines starting with B, E or a blank can be markers; the test spares the trimmed
        // comparisons on every other line.
        if (c0 == QLatin1Char('B') || c0 == QLatin1Char('E') || line[0].isSpace()) {
            // A new VTIMEZONE starts over, discarding anything gathered for a block left unclosed.
            if (IsMarker(line, QLatin1String("BEGIN:VTIMEZONE"))) {
                inZone = true;
                tzid.clear();
                observances.clear();
                obs.reset();
                continue;
            }
            if (!inZone)
                continue;
            if (IsMarker(line, QLatin1String("END:VTIMEZONE"))) {
                if (!tzid.isEmpty() && !observances.isEmpty())
                    zones.insert(tzid, std::make_shared<TIcsVTimezone>(tzid, observances));
                inZone = false;
                continue;
            }
            const bool isStd = IsMarker(line, QLatin1String("BEGIN:STANDARD"));
            if (isStd || IsMarker(line, QLatin1String("BEGIN:DAYLIGHT"))) {
                obs = TObsReader();
                obs->Obs.IsDaylight = !isStd;
                rruleText.clear();
                continue;
            }
            if (IsMarker(line, QLatin1String("END:STANDARD")) || IsMarker(line, QLatin1String("END:DAYLIGHT"))) {
                // An observance needs a readable DTSTART and at least one offset; a missing offset
                // takes the value of the other, meaning no change at the onset.
                if (obs && obs->HasStart && (obs->HasTo || obs->HasFrom)) {
                    if (!obs->HasTo)
                        obs->Obs.OffsetToSecs = obs->Obs.OffsetFromSecs;
                    if (!obs->HasFrom)
                        obs->Obs.OffsetFromSecs = obs->Obs.OffsetToSecs;
                    // The rule is applied only here, after every offset of the block was read,
                    // because a local UNTIL needs the "from" offset.
                    if (!rruleText.isEmpty())
                        ApplyObservanceRule(obs->Obs, rruleText);
                    observances.append(obs->Obs);
                }
                obs.reset();
                continue;
            }
        }
        if (!inZone || !SplitProperty(line, name, params, value))
            continue;
        // Outside STANDARD/DAYLIGHT only TZID matters; a TZID inside an observance is ignored.
        if (!obs) {
            if (name == QLatin1String("TZID"))
                tzid = value.trimmed().toString();
            continue;
        }
        bool ok = false;
        if (name == QLatin1String("TZOFFSETTO")) {
            obs->Obs.OffsetToSecs = ReadOffsetSecs(value, ok);
            obs->HasTo = ok;
        } else if (name == QLatin1String("TZOFFSETFROM")) {
            obs->Obs.OffsetFromSecs = ReadOffsetSecs(value, ok);
            obs->HasFrom = ok;
        } else if (name == QLatin1String("DTSTART")) {
            obs->HasStart = ReadWall(value, obs->Obs.StartWall);
        } else if (name == QLatin1String("RRULE")) {
            rruleText = value.toString();
        } else if (name == QLatin1String("RDATE")) {
            for (QStringView piece : value.split(QLatin1Char(','))) {
                qint64 w = 0;
                // RDATE periods "start/end" are read up to the slash; unreadable entries are
                // skipped and at most 1000 are kept per observance.
                if (ReadWall(piece.left(piece.indexOf(QLatin1Char('/')) < 0 ? piece.size() : piece.indexOf(QLatin1Char('/'))), w) && obs->Obs.RDatesWall.size() < 1000)
                    obs->Obs.RDatesWall << w;
            }
        }
    }
    return zones;
}

// Reading one VEVENT: what is kept until END:VEVENT decides.
struct TEventReader
{
    // Ev is filled as properties arrive; times are kept raw until END:VEVENT because the end, the
    // duration and the alarm all depend on the start, which may come later in the block.
    TIcsParsedEvent Ev;
    TIcsTime Start, End, RecId;
    bool HasDuration = false;
    int DurDays = 0;
    qint64 DurSecs = 0;
    QString Trigger, TriggerParams;
    // Set by the first TRIGGER that could be read, in any alarm of the event; later triggers are
    // ignored.
    bool TriggerSeen = false;
    QList<TIcsTime> ExDates, RDates;
};

// The result is built from the instant only; the source zone is kept separately in StartZone.
QDateTime LocalOf(const TIcsTime &AT)
{
    return LocalFromUtcSecs(AT.Utc);
}

// Reads a comma list of times, reading a period only up to its slash and skipping unreadable
// entries. AOut gathers every EXDATE (or RDATE) line of the event, so the 100,000 cap applies to
// the event's total.
void ReadTimeList(QStringView AValue, QStringView AParams, TIcsZoneMap &AZones, QList<TIcsTime> &AOut)
{
    for (QStringView piece : AValue.split(QLatin1Char(','))) {
        if (AOut.size() >= 100000)
            return;
        const qsizetype slash = piece.indexOf(QLatin1Char('/'));
        const TIcsTime t = ReadTime(slash < 0 ? piece : piece.left(slash), AParams, AZones);
        if (t.Ok)
            AOut.append(t);
    }
}

// Turns a reader into an event, or returns false when there is no readable start so that the
// caller counts a dropped block. The end comes from DTEND, else DURATION, else the next day for a
// date, else the start itself.
bool FinishEvent(TEventReader &R, QList<TIcsParsedEvent> &AEvents, TIcsZoneMap &AZones)
{
    // The log line is in French and shows at most 200 characters of the UID.
    if (!R.Start.Ok) {
        if (IcsLogProc)
            IcsLogProc(QStringLiteral("[ICS] Évènement sans date de début lisible ignoré (UID %1).")
                           .arg(R.Ev.Uid.isEmpty() ? QStringLiteral("absent") : R.Ev.Uid.left(200)));
        return false;
    }
    TIcsParsedEvent &e = R.Ev;
    e.StartLocal = LocalOf(R.Start);
    e.IsAllDay = R.Start.IsDate;
    e.StartZone = R.Start.Zone;
    const TCalZone &zone = R.Start.Zone ? *R.Start.Zone : *CalLocalZone();
    if (R.End.Ok) {
        e.EndLocal = LocalOf(R.End);
    } else if (R.HasDuration) {
        // Days move the wall time in the start's zone, seconds move the instant. Example:
        // DTSTART;TZID=Europe/Paris:20240330T100000 with P1DT2H gives wall 31 March 10:00, read at
        // +2 h after the clock change, then two hours later: 12:00 in Paris.
        const qint64 wall = R.Start.Wall + qint64(R.DurDays) * 86400;
        e.EndLocal = LocalFromUtcSecs(zone.WallToUtc(wall) + R.DurSecs);
    } else if (R.Start.IsDate) {
        // A date without DTEND or DURATION lasts one day: 2024-03-01 ends at local midnight
        // starting 2024-03-02.
        e.EndLocal = LocalFromUtcSecs(zone.WallToUtc(R.Start.Wall + 86400));
    } else {
        e.EndLocal = e.StartLocal;
    }
    if (!e.RRuleText.isEmpty())
        e.HasRecurrence = RRuleToRecurrence(e.RRuleText, e.StartLocal.date(), e.Recurrence);
    if (R.RecId.Ok) {
        e.HasRecurrenceId = true;
        e.RecurrenceIdLocal = LocalOf(R.RecId);
    }
    for (const TIcsTime &t : R.ExDates) {
        e.ExDatesLocal.append(LocalOf(t));
        // Dates excluded as dates also record their calendar day, taken from the wall time rather
        // than the instant.
        if (t.IsDate)
            e.ExDateDays.append(WallDate(t.Wall));
    }
    for (const TIcsTime &t : R.RDates)
        e.RDatesLocal.append(LocalOf(t));
    // Minutes count before the start, positive meaning earlier. With RELATED=END the event's
    // length is taken off: -PT15M on a 60-minute event gives 15 - 60 = -45, that is 45 minutes
    // after the start.
    if (R.TriggerSeen) {
        const QString related = IcsParamValue(R.TriggerParams, QStringLiteral("RELATED"));
        int minutes = 0;
        if (ParseIcsTrigger(R.Trigger, minutes)) {
            if (related.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
                minutes -= static_cast<int>((UtcSecsOf(e.EndLocal) - UtcSecsOf(e.StartLocal)) / 60);
            e.HasReminder = true;
            e.ReminderMinutesBeforeStart = minutes;
        } else {
            // A trigger that is no duration is an absolute time: 08:45Z for a 09:00Z start gives
            // 15. A date-only trigger sets no reminder.
            const TIcsTime abs = ReadTime(R.Trigger, R.TriggerParams, AZones);
            if (abs.Ok && !abs.IsDate) {
                e.HasReminder = true;
                e.ReminderMinutesBeforeStart = static_cast<int>((R.Start.Utc - abs.Utc) / 60);
            }
        }
    }
    e.Valid = true;
    // R.Ev is moved from; the reader is discarded right after.
    AEvents.append(std::move(e));
    return true;
}

// What a text held besides its readable events, for the caller's message.
struct TIcsReadStats
{
    bool Calendar = false;  // a BEGIN:VCALENDAR line
    int Dropped = 0;        // VEVENT blocks without a readable DTSTART or END
};

// Reads events from unfolded lines after a first pass for VTIMEZONEs. Every opened VEVENT gets the
// next BlockIndex, dropped ones included, so the index is the block's place among the text's
// VEVENTs. Returns true only when at least one event was read; AStats tells the caller why
// otherwise.
bool ParseLines(const std::vector<QStringView> &ALines, QList<TIcsParsedEvent> &AEvents, TIcsReadStats &AStats)
{
    TIcsZoneMap zones = ReadVTimezones(ALines);
    std::optional<TEventReader> ev;
    int blocks = 0;
    int alarmDepth = 0;  // inside a VALARM
    int otherDepth = 0;  // inside another component nested in the event
    QString name;
    QStringView params, value;
    for (QStringView line : ALines) {
        if (line.isEmpty())
            continue;
        const QChar c0 = line[0].toUpper();
        if (c0 == QLatin1Char('B') || c0 == QLatin1Char('E') || line[0].isSpace()) {
            const QStringView t = line.trimmed();
            if (t.startsWith(QLatin1String("BEGIN:"), Qt::CaseInsensitive)) {
                const QStringView what = t.mid(6);
                if (what.compare(QLatin1String("VCALENDAR"), Qt::CaseInsensitive) == 0)
                    AStats.Calendar = true;
                if (what.compare(QLatin1String("VEVENT"), Qt::CaseInsensitive) == 0) {
                    if (ev)
                        ++AStats.Dropped; // a block left open: never read
                    ev.emplace();
                    ev->Ev.BlockIndex = blocks++;
                    alarmDepth = otherDepth = 0;
                } else if (ev) {
                    // A VALARM outside any other nested component counts in alarmDepth; every
                    // other component, including one inside an alarm, counts in otherDepth, and
                    // its properties are ignored entirely.
                    if (what.compare(QLatin1String("VALARM"), Qt::CaseInsensitive) == 0 && otherDepth == 0)
                        ++alarmDepth;
                    else
                        ++otherDepth;
                }
                continue;
            }
            if (t.startsWith(QLatin1String("END:"), Qt::CaseInsensitive)) {
                const QStringView what = t.mid(4);
                // An END:VEVENT with no open event is ignored.
                if (what.compare(QLatin1String("VEVENT"), Qt::CaseInsensitive) == 0) {
                    if (ev && !FinishEvent(*ev, AEvents, zones))
                        ++AStats.Dropped;
                    ev.reset();
                } else if (ev) {
                    // otherDepth is closed first: components opened inside an alarm count there,
                    // so they end before the alarm does.
                    if (otherDepth > 0)
                        --otherDepth;
                    else if (alarmDepth > 0)
                        --alarmDepth;
                }
                continue;
            }
        }
        if (!ev || otherDepth > 0 || !SplitProperty(line, name, params, value))
            continue;
        TEventReader &r = *ev;
        if (alarmDepth > 0) {
            // Only the first usable TRIGGER of the event is kept, as raw text; it is converted in
            // FinishEvent, once the start and end are known.
            if (name == QLatin1String("TRIGGER") && !r.TriggerSeen) {
                int m = 0;
                const QString v = value.toString();
                const QString p = params.toString();
                TIcsTime abs;
                // The absolute reading only checks that the text is a time; its result is not
                // kept.
                if (ParseIcsTrigger(v, m) || (abs = ReadTime(v, p, zones)).Ok) {
                    r.TriggerSeen = true;
                    r.Trigger = v;
                    r.TriggerParams = p;
                }
            }
            continue;
        }
        if (name == QLatin1String("SUMMARY"))
            r.Ev.Subject = UnescapeIcsText(value.toString());
        else if (name == QLatin1String("LOCATION"))
            r.Ev.Location = UnescapeIcsText(value.toString());
        else if (name == QLatin1String("DESCRIPTION"))
            r.Ev.DescriptionPlain = UnescapeIcsText(value.toString());
        else if (name == QLatin1String("UID"))
            r.Ev.Uid = value.toString();
        else if (name == QLatin1String("DTSTART")) {
            // A second DTSTART (the property may appear once) does not move
            // the event: the first readable one stands.
            if (r.Start.Ok)
                continue;
            if (TIcsTime t = ReadTime(value, params, zones); t.Ok)
                r.Start = t;
        } else if (name == QLatin1String("DTEND")) {
            // A later DTEND replaces an earlier one; unreadable ones are ignored.
            if (TIcsTime t = ReadTime(value, params, zones); t.Ok)
                r.End = t;
        } else if (name == QLatin1String("DURATION")) {
            // A failed DURATION keeps an earlier good one: ReadDuration writes its outputs only on
            // success.
            r.HasDuration = ReadDuration(value, r.DurDays, r.DurSecs) || r.HasDuration;
        } else if (name == QLatin1String("RECURRENCE-ID")) {
            if (TIcsTime t = ReadTime(value, params, zones); t.Ok)
                r.RecId = t;
        } else if (name == QLatin1String("EXDATE")) {
            ReadTimeList(value, params, zones, r.ExDates);
        } else if (name == QLatin1String("RDATE")) {
            ReadTimeList(value, params, zones, r.RDates);
        } else if (name == QLatin1String("RRULE")) {
            // A later RRULE replaces an earlier one; only one rule is kept.
            r.Ev.RRuleText = value.trimmed().toString();
        } else if (name == QLatin1String("ATTENDEE")) {
            const QString a = IcsAttendeeAddress(value.toString());
            if (!a.isEmpty())
                r.Ev.Attendees.append(a);
        }
    }
    // A VEVENT still open at the end of the text is counted as dropped.
    if (ev)
        ++AStats.Dropped;
    return !AEvents.isEmpty();
}

} // namespace

bool ParseIcsText(const QString &AText, QList<TIcsParsedEvent> &AEvents)
{
    QString error;
    return ParseIcsText(AText, AEvents, error);
}

// Both outputs are cleared first. The message tells, in this order of precedence, of unreadable
// blocks, a calendar without events, or text that is no iCalendar; a text of only blanks fails at
// once.
bool ParseIcsText(const QString &AText, QList<TIcsParsedEvent> &AEvents, QString &AError)
{
    AEvents.clear();
    AError.clear();
    if (AText.trimmed().isEmpty()) {
        AError = QStringLiteral("Le calendrier est vide.");
        return false;
    }
    const TIcsLines lines(AText);
    TIcsReadStats stats;
    if (ParseLines(lines.Lines(), AEvents, stats))
        return true;
    if (stats.Dropped > 0)
        AError = QStringLiteral("Aucun évènement lisible : %1 évènement(s) incomplet(s) ou sans date de début "
                                "valide.")
                     .arg(stats.Dropped);
    else if (stats.Calendar)
        AError = QStringLiteral("Le calendrier ne contient aucun évènement.");
    else
        AError = QStringLiteral("Ce contenu n'est pas au format iCalendar (aucun bloc BEGIN:VCALENDAR ni "
                                "BEGIN:VEVENT).");
    return false;
}

bool ParseIcsFile(const QString &AFileName, QList<TIcsParsedEvent> &AEvents)
{
    QString error;
    return ParseIcsFile(AFileName, AEvents, error);
}

// A missing file returns false with a message, while a file that exists but cannot be opened or
// read throws Exception. A UTF-8 byte-order mark is removed and the bytes are read as UTF-8.
bool ParseIcsFile(const QString &AFileName, QList<TIcsParsedEvent> &AEvents, QString &AError)
{
    AEvents.clear();
    AError.clear();
    if (!QFile::exists(AFileName)) {
        AError = QStringLiteral("Fichier introuvable : %1").arg(AFileName);
        return false;
    }
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier %1 : %2").arg(AFileName, f.errorString()));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(AFileName, f.errorString()));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return ParseIcsText(QString::fromUtf8(bytes), AEvents, AError);
}

// Unfolds into ADest, which is cleared first; ASource must therefore be a different list, or
// nothing is left to read.
void UnfoldIcsLines(const QStringList &ASource, QStringList &ADest)
{
    ADest.clear();
    const TIcsLines lines(ASource);
    for (QStringView l : lines.Lines())
        ADest.append(l.toString());
}

// Only the VTIMEZONE blocks of the lines are returned; names looked up later through the map are
// added by LookupZone, not here.
TIcsZoneMap ParseVTimezones(const QStringList &ALines)
{
    const TIcsLines lines(ALines);
    return ReadVTimezones(lines.Lines());
}

// AZones serves as a cache and gains an entry for each new TZID looked up. On failure ATime and
// AIsDate are left unchanged.
bool ParseIcsDateTime(const QString &AValue, const QString &AParams, TIcsZoneMap &AZones, QDateTime &ATime,
                      bool &AIsDate)
{
    const TIcsTime t = ReadTime(AValue, AParams, AZones);
    if (!t.Ok)
        return false;
    ATime = LocalOf(t);
    AIsDate = t.IsDate;
    return true;
}

// The result is positive for minutes before the start: "-PT15M" gives 15 and "PT15M" gives -15.
// Seconds below a whole minute are dropped: "-PT90S" gives 1. More than 10,000,000 minutes fails.
bool ParseIcsTrigger(const QString &AValue, int &AMinutes)
{
    QStringView v = QStringView(AValue).trimmed();
    if (v.isEmpty())
        return false;
    // A duration without a sign is positive (RFC 5545 3.3.6): after the
    // start. Only "-" puts the alarm before it.
    int sign = -1;
    if (v[0] == QLatin1Char('-')) {
        sign = 1;
        v = v.mid(1);
    } else if (v[0] == QLatin1Char('+')) {
        v = v.mid(1);
    }
    int days = 0;
    qint64 secs = 0;
    if (!ReadDuration(v, days, secs))
        return false;
    const qint64 minutes = qint64(days) * 1440 + secs / 60;
    if (minutes > 10000000)
        return false;
    AMinutes = static_cast<int>(sign * minutes);
    return true;
}

// Returns minutes: "-0530" gives -330. Unreadable text also gives 0, just like "+0000".
int ParseIcsUtcOffset(const QString &AText)
{
    bool ok = false;
    const int secs = ReadOffsetSecs(AText, ok);
    return ok ? secs / 60 : 0;
}

// Parameters are split on ";" outside double quotes and the first one whose name matches
// case-insensitively wins; surrounding quotes are removed. Example:
// TZID="America/New_York";VALUE=DATE asked for "tzid" gives America/New_York. A missing parameter
// and an empty value both give an empty string.
QString IcsParamValue(const QString &AParams, const QString &AName)
{
    if (AParams.isEmpty())
        return QString();
    const qsizetype n = AParams.size();
    qsizetype i = 0;
    while (i <= n) {
        // One parameter up to the next ";" outside quotes.
        qsizetype j = i;
        bool quoted = false;
        while (j < n && (quoted || AParams[j] != QLatin1Char(';'))) {
            if (AParams[j] == QLatin1Char('"'))
                quoted = !quoted;
            ++j;
        }
        const QStringView piece = QStringView(AParams).mid(i, j - i);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq >= 0 && piece.left(eq).trimmed().compare(AName, Qt::CaseInsensitive) == 0) {
            QStringView v = piece.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            return v.toString();
        }
        i = j + 1;
    }
    return QString();
}

// Only a leading "mailto:" (any case) is removed from the trimmed value.
QString IcsAttendeeAddress(const QString &AValue)
{
    QString v = AValue.trimmed();
    if (v.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        v.remove(0, 7);
    return v;
}

// The two-letter codes map to 0 = Sunday through 6 = Saturday; anything else gives -1.
int IcsDayIndex(const QString &ACode)
{
    static const char *const codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    const QString c = ACode.trimmed();
    for (int i = 0; i < 7; ++i)
        if (c.compare(QLatin1String(codes[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Out-of-range indexes are clamped, so -1 gives "SU" and 9 gives "SA".
QString IcsDayCode(int AIndex)
{
    static const char *const codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return QLatin1String(codes[std::clamp(AIndex, 0, 6)]);
}

// Indexes 1 to 5 ask for that weekday; when the month has no such one, and for any other index,
// the last one is used. Example: February 2024 has Mondays 5, 12, 19 and 26, so the fifth Monday
// falls back to 26 February.
QDate NthWeekdayOfMonth(int AYear, int AMonth, int AIndex, int ADay0Sunday)
{
    const int day = std::clamp(ADay0Sunday, 0, 6);
    if (AIndex >= 1 && AIndex <= 5) {
        const QDate d = NthWeekdayRfc(AYear, AMonth, AIndex, day);
        if (d.isValid())
            return d;
    }
    return NthWeekdayRfc(AYear, AMonth, -1, day);
}

// "\n" or "\N" becomes CR LF, "\,", "\;" and "\\" become their character; any other escape and a
// lone backslash at the end are kept as they are. Text without a backslash is returned unchanged.
QString UnescapeIcsText(const QString &AText)
{
    if (!AText.contains(QLatin1Char('\\')))
        return AText;
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c != QLatin1Char('\\') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QChar d = AText[i + 1];
        if (d == QLatin1Char('n') || d == QLatin1Char('N'))
            out.append(QLatin1String("\r\n"));
        else if (d == QLatin1Char(',') || d == QLatin1Char(';') || d == QLatin1Char('\\'))
            out.append(d);
        else {
            out.append(c);
            out.append(d);
        }
        ++i;
    }
    return out;
}

// Backslash, semicolon and comma are escaped and each line break becomes "\n", so text from
// UnescapeIcsText turns back into one "\n" per break.
QString EscapeIcsText(const QString &AText)
{
    QString out;
    out.reserve(AText.size() + 8);
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        switch (c.unicode()) {
        case '\\': out.append(QLatin1String("\\\\")); break;
        case ';': out.append(QLatin1String("\\;")); break;
        case ',': out.append(QLatin1String("\\,")); break;
        // CR LF counts as one break, as does a lone CR.
        case '\r':
            if (i + 1 < n && AText[i + 1] == QLatin1Char('\n'))
                ++i;
            out.append(QLatin1String("\\n"));
            break;
        case '\n': out.append(QLatin1String("\\n")); break;
        default:
            // Other control characters have no place in a content line.
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
                break;
            out.append(c);
        }
    }
    return out;
}
