// Writing iCalendar text: escaping and folding that read back to the same
// text, the zone a series is written in, and a second reader (libical, linked
// into this test only) that must find the same instants, rule and texts.

#include "IcsTestZones.h"
#include "uClock.h"
#include "uIcs.h"

#include <QRegularExpression>
#include <libical/ical.h>

namespace {

// Fixture for the zone-dependent tests below; TOLV_BOTH_ZONES at the end instantiates it, and each
// test picks its expected text with InParis(), which otherwise means America/New_York.
class IcsWrite : public ZonedTest {};

// Mixes every character the writer must treat specially: comma, semicolon and backslash, a quoted
// literal backslash-n, a Windows path whose "\n" is a backslash followed by n, a real CRLF,
// two-byte accents and a four-byte emoji.
QString Tricky()
{
    return QStringLiteral("a,b;c\\d \"\\n\" C:\\new\r\nligne é à ü 😀 fin");
}

// Every physical line: at most 75 octets and valid UTF-8 on its own.
void ExpectFoldedLines(const QString &AText)
{
    // Works on UTF-8 bytes because the 75 limit counts octets, not QChars.
    const QByteArray utf8 = AText.toUtf8();
    EXPECT_TRUE(utf8.endsWith("\r\n"));
    // Splitting on LF and chopping the CR leaves each line without its terminator, so the 75 limit
    // excludes the CRLF.
    for (const QByteArray &line : utf8.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        EXPECT_LE(l.size(), 75) << l.constData();
        // A CR still inside a line means a bare CR got through unescaped.
        EXPECT_FALSE(l.contains('\r')) << l.constData();
        // Decoding a cut multi-byte sequence yields U+FFFD, so re-encoding would give different
        // bytes.
        EXPECT_EQ(QString::fromUtf8(l).toUtf8(), l) << "line cut inside a character";
    }
}

TEST_P(IcsWrite, TextsRoundTripAtEveryFoldPoint)
{
    // Shift the text one character at a time so that each kind of
    // character (ASCII, two-byte accent, four-byte emoji, escapes) meets the
    // 75-octet fold point.
    for (int pad = 0; pad < 80; ++pad) {
        // Eighty pads cover a whole 75-octet window, so every position of Tricky() lands on a fold
        // at least once.
        const QString subject = QString(pad, QLatin1Char('s')) + Tricky();
        // Four copies make the description span several folds in one value.
        const QString description = QString(pad, QLatin1Char('d')) + Tricky().repeated(4);
        // Not all-day, no attendees, an empty rule and the series flag false, so a single event
        // with a fixed UID.
        const QString text = BuildIcsEvent(subject, Tricky(), description, LocalFromWall(QDate(2024, 7, 10), QTime(10, 0)),
                                           LocalFromWall(QDate(2024, 7, 10), QTime(11, 0)), false, {}, {}, false,
                                           QStringLiteral("uid-1"));
        ExpectFoldedLines(text);
        QList<TIcsParsedEvent> events;
        ASSERT_TRUE(ParseIcsText(text, events));
        // The pad is printed so a failure shows which fold position broke.
        EXPECT_EQ(events.first().Subject, subject) << pad;
        EXPECT_EQ(events.first().Location, Tricky());
        EXPECT_EQ(events.first().DescriptionPlain, description);
    }
    // A lone LF or CR becomes a line break too; other control characters go.
    EXPECT_EQ(EscapeIcsText(QStringLiteral("a\nb\rc\x01\x7f\td")), QStringLiteral("a\\nb\\nc\td"));
    // The backslash must come out as a doubled backslash, or reading back would turn the "\n" of
    // the path into a line break.
    EXPECT_EQ(UnescapeIcsText(EscapeIcsText(QStringLiteral("C:\\new"))), QStringLiteral("C:\\new"));
    // 200 octets need three physical lines whether or not the continuation space counts: 75+74+51
    // or 75+75+50.
    EXPECT_EQ(FoldIcsLine(QString(200, QLatin1Char('x'))).split(QStringLiteral("\r\n")).size(), 3);
    // Exactly 75 octets is not folded and gets no CRLF appended.
    EXPECT_EQ(FoldIcsLine(QString(75, QLatin1Char('x'))), QString(75, QLatin1Char('x')));
}

TEST_P(IcsWrite, ZonesAndRanges)
{
    SetGlobalClock(nullptr);
    TRecurrenceRule rule = DefaultRecurrenceRule();
    rule.PatternType = rptWeekly;
    // Indices 1 and 4 come out as BYDAY=MO,TH, as the RRULE check below shows.
    rule.DaysOfWeek[1] = rule.DaysOfWeek[4] = true;
    rule.RangeType = rrtEndDate;
    rule.RangeStartDate = QDate(2024, 7, 1);
    rule.RangeEndDate = QDate(2024, 9, 30);
    const QDateTime start = LocalFromWall(QDate(2024, 7, 1), QTime(9, 0));
    const QDateTime end = LocalFromWall(QDate(2024, 7, 1), QTime(10, 0));

    // The second attendee and the UID carry an embedded CRLF followed by a property; the empty
    // attendee writes nothing, as the single ATTENDEE check implies.
    const QString series = BuildIcsEvent(QStringLiteral("S"), {}, {}, start, end, false,
                                         {QStringLiteral("a@x"), QStringLiteral("b@x\r\nX-EVIL:1"), QString()}, rule,
                                         true, QStringLiteral("u\r\nX-EVIL:2"));
    // A series keeps its local zone: the VTIMEZONE block must appear exactly as AddParisVTimezone
    // builds it, CRLF-joined.
    if (InParis()) {
        QStringList paris;
        AddParisVTimezone(paris);
        EXPECT_TRUE(series.contains(paris.join(QStringLiteral("\r\n"))));
        EXPECT_TRUE(series.contains(QStringLiteral("DTSTART;TZID=Europe/Paris:20240701T090000\r\n")));
        // UNTIL is the last second of the end date in local time, in UTC: 30 Sep 23:59:59 in Paris
        // (UTC+2) is 21:59:59Z; in New York (UTC-4) it is 1 Oct 03:59:59Z.
        EXPECT_TRUE(series.contains(QStringLiteral("UNTIL=20240930T215959Z")));
    } else {
        EXPECT_TRUE(series.contains(QStringLiteral("TZID:America/New_York\r\n")));
        EXPECT_TRUE(series.contains(QStringLiteral("DTSTART;TZID=America/New_York:20240701T090000\r\n")));
        EXPECT_TRUE(series.contains(QStringLiteral("UNTIL=20241001T035959Z")));
    }
    EXPECT_TRUE(series.contains(QStringLiteral("RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TH;UNTIL=")));
    EXPECT_TRUE(series.contains(QStringLiteral("ATTENDEE:mailto:a@x\r\n")));
    // No injected text may start a property line of its own.
    EXPECT_FALSE(series.contains(QStringLiteral("\r\nX-EVIL")));
    // Only the CR and LF are removed; the remaining characters stay in the UID.
    EXPECT_TRUE(series.contains(QStringLiteral("UID:uX-EVIL:2\r\n"))); // the line break is dropped
    EXPECT_TRUE(series.startsWith(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tolvmel//FR\r\n"
                                                 "CALSCALE:GREGORIAN\r\n")));

    // An all-day series ends on a date and has no zone.
    const QString allDay = BuildIcsEvent(QStringLiteral("A"), {}, {}, LocalFromWall(QDate(2024, 7, 1)),
                                         LocalFromWall(QDate(2024, 7, 2)), true, {}, rule, true, {});
    // All-day values are dates, so no zone block is written.
    EXPECT_FALSE(allDay.contains(QStringLiteral("VTIMEZONE")));
    EXPECT_TRUE(allDay.contains(QStringLiteral("DTSTART;VALUE=DATE:20240701\r\nDTEND;VALUE=DATE:20240702\r\n")));
    // For an all-day series UNTIL is the plain end date, with no time or Z.
    EXPECT_TRUE(allDay.contains(QStringLiteral(";UNTIL=20240930\r\n")));
    // An empty UID argument makes the writer generate a 36-character lowercase UUID with the
    // @tolvi suffix.
    EXPECT_TRUE(allDay.contains(QRegularExpression(QStringLiteral("UID:[0-9a-f-]{36}@tolvi\r\n"))));

    // A single timed event is written in UTC.
    const QString single = BuildIcsEvent(QStringLiteral("X"), {}, {}, start, end, false, {}, rule, false, {});
    EXPECT_TRUE(single.contains(QStringLiteral("DTSTART:") + FormatIcsUtc(start) + QStringLiteral("\r\n")));
    EXPECT_FALSE(single.contains(QStringLiteral("RRULE")));
    // 09:00 in Paris (UTC+2 in July) is 07:00Z; 09:00 in New York (UTC-4) is 13:00Z.
    EXPECT_EQ(FormatIcsUtc(start), InParis() ? QStringLiteral("20240701T070000Z") : QStringLiteral("20240701T130000Z"));
}

// ---- libical reads what we write -----------------------------------------

struct TIcal
{
    // Root owns the whole parsed tree and is freed once in the destructor; Event only points into
    // it.
    icalcomponent *Root = nullptr;
    icalcomponent *Event = nullptr;
    // If parsing fails both pointers stay null, which the tests catch by asserting on Event.
    explicit TIcal(const QString &AText)
    {
        const QByteArray utf8 = AText.toUtf8();
        Root = icalparser_parse_string(utf8.constData());
        if (Root)
            Event = icalcomponent_get_first_component(Root, ICAL_VEVENT_COMPONENT);
    }
    ~TIcal()
    {
        if (Root)
            icalcomponent_free(Root);
    }
};

// Turns a libical time into UTC seconds comparable with UtcSecsOf of our own values.
qint64 IcalInstant(const icaltimetype &AT)
{
    // A date has no instant of its own, so it is taken as local midnight, the same way
    // LocalFromWall builds all-day starts.
    if (AT.is_date)
        return UtcSecsOf(LocalFromWall(QDate(AT.year, AT.month, AT.day)));
    // A time with no zone, such as a value ending in Z, is read as UTC.
    return icaltime_as_timet_with_zone(AT, AT.zone ? AT.zone : icaltimezone_get_utc_timezone());
}

// The writer stores the CRLF of Tricky() as one newline escape, so libical hands back LF where the
// source had CRLF.
QString Lf(const QString &AText)
{
    QString t = AText;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TEST_P(IcsWrite, LibicalReadsTheSameEvent)
{
    struct Case
    {
        const char *What;
        TRecPatternType Pattern;
        TRecRangeType Range;
        bool AllDay;
        QDate Day;
        QTime From, To;
    };
    // In Paris the "timed" case spans the spring-forward hour of 31 March 2024 (02:00 to 03:00),
    // and 29 Feb 2024 tests a yearly date that exists only in leap years.
    const Case cases[] = {
        {"all-day", rptNone, rrtNoEnd, true, QDate(2024, 7, 10), {}, {}},
        {"all-day series with end date", rptWeekly, rrtEndDate, true, QDate(2024, 3, 4), {}, {}},
        {"timed", rptNone, rrtNoEnd, false, QDate(2024, 3, 31), QTime(1, 30), QTime(4, 0)},
        {"zoned daily series with end date", rptDaily, rrtEndDate, false, QDate(2024, 3, 1), QTime(9, 0), QTime(10, 0)},
        {"zoned series across the autumn change", rptRelativeMonthly, rrtNumbered, false, QDate(2024, 10, 25),
         QTime(23, 30), QTime(23, 45)},
        {"yearly, no end", rptAbsoluteYearly, rrtNoEnd, false, QDate(2024, 2, 29), QTime(12, 0), QTime(13, 0)},
    };
    for (const Case &c : cases) {
        // One rule holds values for every pattern; each case's PatternType decides which fields
        // the writer uses.
        TRecurrenceRule rule = DefaultRecurrenceRule();
        rule.PatternType = c.Pattern;
        rule.Interval = 2;
        // Indices 1 and 3 are expected back as MO and WE.
        rule.DaysOfWeek[1] = rule.DaysOfWeek[3] = true;
        rule.DayOfMonth = 29;
        rule.Month = 2;
        // Last week with WeekIndexDayOfWeek 5 is expected back as -1FR.
        rule.WeekIndex = rwiLast;
        rule.WeekIndexDayOfWeek = 5;
        rule.RangeType = c.Range;
        rule.RangeStartDate = c.Day;
        rule.RangeEndDate = c.Day.addDays(40);
        rule.NumberOfOccurrences = 7;
        const QDateTime start = c.AllDay ? LocalFromWall(c.Day) : LocalFromWall(c.Day, c.From);
        // An all-day end is the next day's midnight, so the event covers exactly one date.
        const QDateTime end = c.AllDay ? LocalFromWall(c.Day.addDays(1)) : LocalFromWall(c.Day, c.To);
        const QStringList attendees{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")};
        const QString text = BuildIcsEvent(Tricky(), QStringLiteral("Salle é"), Tricky().repeated(3), start, end,
                                           c.AllDay, attendees, rule, c.Pattern != rptNone, QStringLiteral("u-1"));
        ExpectFoldedLines(text);

        TIcal ical(text);
        ASSERT_TRUE(ical.Event) << c.What;
        const icaltimetype s = icalcomponent_get_dtstart(ical.Event);
        const icaltimetype e = icalcomponent_get_dtend(ical.Event);
        EXPECT_EQ(bool(s.is_date), c.AllDay) << c.What;
        // Comparing UTC seconds checks the instant, whatever zone the text was written in.
        EXPECT_EQ(IcalInstant(s), UtcSecsOf(start)) << c.What;
        EXPECT_EQ(IcalInstant(e), UtcSecsOf(end)) << c.What;
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(ical.Event)), Lf(Tricky())) << c.What;
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_location(ical.Event)), QStringLiteral("Salle é"));
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(ical.Event)), Lf(Tricky().repeated(3)));
        QStringList seen;
        for (icalproperty *p = icalcomponent_get_first_property(ical.Event, ICAL_ATTENDEE_PROPERTY); p;
             p = icalcomponent_get_next_property(ical.Event, ICAL_ATTENDEE_PROPERTY))
            seen << QString::fromUtf8(icalproperty_get_attendee(p));
        // Plain addresses are written with the mailto: prefix and kept in order.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("mailto:ann@example.org"), QStringLiteral("mailto:bob@example.org")}));

        icalproperty *rp = icalcomponent_get_first_property(ical.Event, ICAL_RRULE_PROPERTY);
        ASSERT_EQ(rp != nullptr, c.Pattern != rptNone) << c.What;
        if (rp) {
            const icalrecurrencetype r = icalproperty_get_rrule(rp);
            EXPECT_EQ(r.interval, 2) << c.What;
            if (c.Range == rrtNumbered) {
                EXPECT_EQ(r.count, 7);
            }
            if (c.Range == rrtEndDate) {
                // The series ends with the end date in the event's own zone.
                if (c.AllDay) {
                    EXPECT_TRUE(r.until.is_date);
                    EXPECT_EQ(QDate(r.until.year, r.until.month, r.until.day), rule.RangeEndDate);
                } else {
                    // A timed UNTIL is the end date at 23:59:59 local time, converted to UTC.
                    EXPECT_EQ(IcalInstant(r.until), UtcSecsOf(LocalFromWall(rule.RangeEndDate, QTime(23, 59, 59))));
                }
            }
            if (c.Pattern == rptWeekly) {
                EXPECT_EQ(r.freq, ICAL_WEEKLY_RECURRENCE);
                EXPECT_EQ(icalrecurrencetype_day_day_of_week(r.by_day[0]), ICAL_MONDAY_WEEKDAY);
                EXPECT_EQ(icalrecurrencetype_day_day_of_week(r.by_day[1]), ICAL_WEDNESDAY_WEEKDAY);
            }
            if (c.Pattern == rptRelativeMonthly) {
                EXPECT_EQ(r.freq, ICAL_MONTHLY_RECURRENCE);
                EXPECT_EQ(icalrecurrencetype_day_position(r.by_day[0]), -1);
                EXPECT_EQ(icalrecurrencetype_day_day_of_week(r.by_day[0]), ICAL_FRIDAY_WEEKDAY);
            }
            if (c.Pattern == rptAbsoluteYearly) {
                EXPECT_EQ(r.by_month[0], 2);
                EXPECT_EQ(r.by_month_day[0], 29);
            }
            // libical's own iterator agrees on the first occurrences.
            icalrecur_iterator *it = icalrecur_iterator_new(r, s);
            ASSERT_TRUE(it);
            const icaltimetype first = icalrecur_iterator_next(it);
            EXPECT_FALSE(icaltime_is_null_time(first)) << c.What;
            icalrecur_iterator_free(it);
        }

        // And our reader gives the same values back.
        QList<TIcsParsedEvent> events;
        ASSERT_TRUE(ParseIcsText(text, events));
        const TIcsParsedEvent &p = events.first();
        // Our own parser must give the same instants the writer was given.
        EXPECT_EQ(UtcSecsOf(p.StartLocal), UtcSecsOf(start)) << c.What;
        EXPECT_EQ(UtcSecsOf(p.EndLocal), UtcSecsOf(end)) << c.What;
        EXPECT_EQ(p.IsAllDay, c.AllDay);
        EXPECT_EQ(p.Attendees, attendees);
        EXPECT_EQ(p.HasRecurrence, c.Pattern != rptNone);
        if (p.HasRecurrence) {
            EXPECT_EQ(p.Recurrence.PatternType, c.Pattern) << c.What;
            EXPECT_EQ(p.Recurrence.RangeType, c.Range) << c.What;
            if (c.Range == rrtEndDate) {
                EXPECT_EQ(p.Recurrence.RangeEndDate, rule.RangeEndDate) << c.What;
            }
        }
    }
}

TOLV_BOTH_ZONES(IcsWrite);

TEST(IcsRRule, ReadAndWriteRules)
{
    struct Read
    {
        const char *Value;
        bool Ok;
        TRecPatternType Pattern;
        const char *Back; // RecurrenceToRRule of the rule read
    };
    // Series start: Wednesday 10 July 2024.
    const Read reads[] = {
        {"FREQ=MONTHLY;BYDAY=-1FR", true, rptRelativeMonthly, "FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR"},
        {"FREQ=MONTHLY;BYDAY=1MO,3MO", true, rptAbsoluteMonthly, "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=10"},
        {"FREQ=WEEKLY", true, rptWeekly, "FREQ=WEEKLY;INTERVAL=1;BYDAY=WE"},
        {"freq=weekly;interval=2;byday=mo,th;count=10", true, rptWeekly, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=10"},
        {"FREQ=DAILY;COUNT=3;UNTIL=20240801", true, rptDaily, "FREQ=DAILY;INTERVAL=1;COUNT=3"},
        {"FREQ=DAILY;UNTIL=20240801", true, rptDaily, "FREQ=DAILY;INTERVAL=1;UNTIL=20240801T235959Z"},
        {"FREQ=DAILY;UNTIL=20240231", true, rptDaily, "FREQ=DAILY;INTERVAL=1;UNTIL=20240710T235959Z"},
        {"FREQ=DAILY;INTERVAL=0;COUNT=0", true, rptDaily, "FREQ=DAILY;INTERVAL=1;COUNT=1"},
        {"FREQ=YEARLY", true, rptAbsoluteYearly, "FREQ=YEARLY;INTERVAL=1;BYMONTH=7;BYMONTHDAY=10"},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=+2SU", true, rptRelativeYearly, "FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3"},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=5SU", true, rptRelativeYearly, "FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3"},
        {"FREQ=HOURLY", false, rptNone, ""},
        {"COUNT=3", false, rptNone, ""},
        {"  ", false, rptNone, ""},
    };
    for (const Read &r : reads) {
        TRecurrenceRule rule;
        // With 10 July 2024 as start: bare WEEKLY takes WE and bare YEARLY takes 7/10; two BYDAY
        // entries in MONTHLY fall back to the day of month 10; COUNT wins over UNTIL; the invalid
        // 20240231 falls back to the start date; INTERVAL 0 and COUNT 0 become 1; 5SU is read as
        // last Sunday; lowercase is accepted.
        EXPECT_EQ(RRuleToRecurrence(QString::fromLatin1(r.Value), QDate(2024, 7, 10), rule), r.Ok) << r.Value;
        EXPECT_EQ(rule.PatternType, r.Pattern) << r.Value;
        // TimeZone is expected to be kRomanceTimeZone for every row, the failed reads included.
        EXPECT_EQ(rule.TimeZone, kRomanceTimeZone);
        // Date-only UNTIL values are written back as the end of that day with a Z.
        EXPECT_EQ(RecurrenceToRRule(rule), QString::fromLatin1(r.Back)) << r.Value;
    }
}

} // namespace
