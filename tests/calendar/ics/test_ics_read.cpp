// Reading iCalendar text: times in their zones, ranges, alarms, texts and
// hostile input, each table run in a European and an American local zone.

#include "IcsTestZones.h"
#include "uIcs.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Paris in VTIMEZONE form: summer time at +0200 from the last Sunday of March, winter time at
// +0100 from the last Sunday of October. The gap and overlap rows below rely on these two changes.
const char *const kParisTz =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n";
// A zone that never changes its clocks.
const char *const kTokyoTz =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Tokyo\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\n"
    "DTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// Southern hemisphere: summer time from October to April.
const char *const kSydneyTz =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Sydney\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\n"
    "DTSTART:20080406T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nDTSTART:20081005T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
// The American rules changed in 2007; both sets are in the zone.
const char *const kUsEastTz =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Eastern\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nDTSTART:19870405T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nDTSTART:19671029T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nDTSTART:20070311T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nDTSTART:20071104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// Onsets given one by one (RDATE) instead of by a rule.
const char *const kRdateTz =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Rdates\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:20230326T020000\r\nRDATE:20240331T020000\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nDTSTART:20231029T030000\r\nRDATE:20241027T030000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Wraps zone text and event text in a VCALENDAR with CRLF line ends, placing the zones before the
// events.
QString Calendar(const QString &AZones, const QString &AEvents)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + AZones + AEvents + QStringLiteral("END:VCALENDAR\r\n");
}

// Every event built here has UID u1, so only the body lines differ between cases; the body must
// end each of its lines with CRLF.
QString Event(const QString &ABody)
{
    return QStringLiteral("BEGIN:VEVENT\r\nUID:u1\r\n") + ABody + QStringLiteral("END:VEVENT\r\n");
}

// Parses text that should hold at least one good event. A failed parse prints the text, and an
// empty list gives a default event, so the caller's checks fail instead of reading past the list.
TIcsParsedEvent ParseOne(const QString &AText)
{
    QList<TIcsParsedEvent> events;
    EXPECT_TRUE(ParseIcsText(AText, events)) << AText.toStdString();
    return events.isEmpty() ? TIcsParsedEvent() : events.first();
}

// Parameterized fixture; the expectations depend on the local zone only through CalLocalZone and
// InParis.
class IcsRead : public ZonedTest {};

TEST_P(IcsRead, TimesBecomeInstantsInTheirOwnZone)
{
    struct Case
    {
        const char *What;
        const char *Zones;
        const char *DtStart;   // the DTSTART line
        const char *StartUtc;  // the instant it stands for
    };
    // Expected instants are UTC. Paris in July is +0200, so 10:00 gives 08:00. Sydney in January
    // is at +1100, so 10:00 on the 10th gives 23:00 on the 9th. On 20 March 2005 the old American
    // rule still keeps -0500, giving 15:00. In 2010 summer time began on the second Sunday of
    // March, so -0400 gives 14:00.
    const Case cases[] = {
        {"zone of the text", kParisTz, "DTSTART;TZID=Europe/Paris:20240710T100000", "2024-07-10T08:00:00"},
        {"quoted TZID", kParisTz, "DTSTART;TZID=\"Europe/Paris\":20240110T100000", "2024-01-10T09:00:00"},
        {"known name, no VTIMEZONE", "", "DTSTART;TZID=Europe/Paris:20240710T100000", "2024-07-10T08:00:00"},
        {"Windows name", "", "DTSTART;TZID=Romance Standard Time:20240110T100000", "2024-01-10T09:00:00"},
        {"UTC", "", "DTSTART:20240710T100000Z", "2024-07-10T10:00:00"},
        {"lower-case z", "", "DTSTART:20240710T100000z", "2024-07-10T10:00:00"},
        {"zone without DST", kTokyoTz, "DTSTART;TZID=Custom/Tokyo:20240710T100000", "2024-07-10T01:00:00"},
        {"southern summer", kSydneyTz, "DTSTART;TZID=Custom/Sydney:20240110T100000", "2024-01-09T23:00:00"},
        {"southern winter", kSydneyTz, "DTSTART;TZID=Custom/Sydney:20240710T100000", "2024-07-10T00:00:00"},
        {"old American rules, winter", kUsEastTz, "DTSTART;TZID=Custom/Eastern:20050320T100000", "2005-03-20T15:00:00"},
        {"new American rules, summer", kUsEastTz, "DTSTART;TZID=Custom/Eastern:20100320T100000", "2010-03-20T14:00:00"},
        {"old rules, last October Sunday", kUsEastTz, "DTSTART;TZID=Custom/Eastern:20051030T100000", "2005-10-30T15:00:00"},
        {"new rules, late October", kUsEastTz, "DTSTART;TZID=Custom/Eastern:20101030T100000", "2010-10-30T14:00:00"},
        {"onsets by RDATE, summer", kRdateTz, "DTSTART;TZID=Custom/Rdates:20240710T100000", "2024-07-10T08:00:00"},
        {"onsets by RDATE, winter", kRdateTz, "DTSTART;TZID=Custom/Rdates:20241210T100000", "2024-12-10T09:00:00"},
        // The hour skipped in spring takes the offset before the gap; the
        // hour repeated in autumn is its first pass.
        {"gap, VTIMEZONE", kParisTz, "DTSTART;TZID=Europe/Paris:20240331T023000", "2024-03-31T01:30:00"},
        {"gap, system zone", "", "DTSTART;TZID=Europe/Paris:20240331T023000", "2024-03-31T01:30:00"},
        {"overlap, VTIMEZONE", kParisTz, "DTSTART;TZID=Europe/Paris:20241027T023000", "2024-10-27T00:30:00"},
        {"overlap, system zone", "", "DTSTART;TZID=America/New_York:20241103T013000", "2024-11-03T05:30:00"},
    };
    // For the gap and overlap rows: 02:30 on 31 March does not exist in Paris and takes +0100,
    // giving 01:30 UTC. 02:30 on 27 October occurs twice, and its first pass at +0200 gives 00:30.
    // 01:30 on 3 November in New York, first pass at -0400, gives 05:30.
    for (const Case &c : cases) {
        const TIcsParsedEvent e = ParseOne(
            Calendar(QString::fromLatin1(c.Zones), Event(QString::fromLatin1(c.DtStart) + QStringLiteral("\r\n"))));
        // Instants are compared, not wall times, so the check holds in either local zone; the wall
        // time is printed only to explain a failure.
        EXPECT_EQ(UtcSecsOf(e.StartLocal), Utc(c.StartUtc)) << c.What << " got " << Wall(e.StartLocal).toStdString();
        // The result is expressed in the local zone, not the event's zone: its offset must match
        // the local zone's offset at that same instant.
        EXPECT_EQ(e.StartLocal.offsetFromUtc(), CalLocalZone()->OffsetAtUtc(Utc(c.StartUtc))) << c.What;
        // A DTSTART with a time never makes an all-day event, whatever its zone.
        EXPECT_FALSE(e.IsAllDay) << c.What;
    }
}

TEST_P(IcsRead, FloatingTimesAndDatesStayOnTheLocalClock)
{
    struct Case
    {
        const char *What;
        const char *Body;
        const char *StartWall;
        const char *EndWall;
        bool AllDay;
    };
    // Floating times and dates are compared as wall times, so these expectations are the same in
    // either local zone, even across a clock change such as 10 March in America.
    const Case cases[] = {
        {"floating", "DTSTART:20240710T100000\r\nDTEND:20240710T113000\r\n", "2024-07-10T10:00:00",
         "2024-07-10T11:30:00", false},
        {"unknown TZID is local", "DTSTART;TZID=Nowhere/Atlantis:20240710T100000\r\n", "2024-07-10T10:00:00",
         "2024-07-10T10:00:00", false},
        {"hostile TZID is local", "DTSTART;TZID=../../../etc/passwd:20240710T100000\r\n", "2024-07-10T10:00:00",
         "2024-07-10T10:00:00", false},
        {"VALUE=DATE", "DTSTART;VALUE=DATE:20240710\r\nDTEND;VALUE=DATE:20240712\r\n", "2024-07-10T00:00:00",
         "2024-07-12T00:00:00", true},
        {"eight characters are a date", "DTSTART:20240710\r\n", "2024-07-10T00:00:00", "2024-07-11T00:00:00", true},
        {"a date without end lasts one day", "DTSTART;VALUE=DATE:20241231\r\n", "2024-12-31T00:00:00",
         "2025-01-01T00:00:00", true},
        {"VALUE=DATE-TIME keeps the time", "DTSTART;VALUE=DATE-TIME:20240710T101500\r\n", "2024-07-10T10:15:00",
         "2024-07-10T10:15:00", false},
        {"no end: ends at its start", "DTSTART:20240710T100000\r\n", "2024-07-10T10:00:00", "2024-07-10T10:00:00",
         false},
        {"DURATION", "DTSTART:20240710T100000\r\nDURATION:PT1H30M\r\n", "2024-07-10T10:00:00",
         "2024-07-10T11:30:00", false},
        {"DURATION in weeks", "DTSTART;VALUE=DATE:20240710\r\nDURATION:P2W\r\n", "2024-07-10T00:00:00",
         "2024-07-24T00:00:00", true},
        {"DTEND wins over DURATION", "DTSTART:20240710T100000\r\nDURATION:PT5H\r\nDTEND:20240710T110000\r\n",
         "2024-07-10T10:00:00", "2024-07-10T11:00:00", false},
        {"a floating day across the local change", "DTSTART:20240309T120000\r\nDURATION:P2D\r\n",
         "2024-03-09T12:00:00", "2024-03-11T12:00:00", false},
        {"a floating day across the other change", "DTSTART:20240330T120000\r\nDURATION:P1D\r\n",
         "2024-03-30T12:00:00", "2024-03-31T12:00:00", false},
        {"two DTSTARTs: the first stands", "DTSTART:20240710T100000\r\nDTEND:20240710T110000\r\n"
         "DTSTART:20240810T100000\r\n", "2024-07-10T10:00:00", "2024-07-10T11:00:00", false},
        {"two DTSTARTs, the first unreadable", "DTSTART:2024071\r\nDTSTART;VALUE=DATE:20240810\r\n",
         "2024-08-10T00:00:00", "2024-08-11T00:00:00", true},
    };
    // An unknown or path-like TZID is read as a floating local time. An end comes from DTEND when
    // present, even if DURATION comes first; otherwise from DURATION; otherwise it equals the
    // start, or falls a day later for a date. A later DTSTART is ignored unless the earlier ones
    // were unreadable.
    for (const Case &c : cases) {
        const TIcsParsedEvent e = ParseOne(Calendar(QString(), Event(QString::fromLatin1(c.Body))));
        EXPECT_EQ(Wall(e.StartLocal), QString::fromLatin1(c.StartWall)) << c.What;
        EXPECT_EQ(Wall(e.EndLocal), QString::fromLatin1(c.EndWall)) << c.What;
        EXPECT_EQ(e.IsAllDay, c.AllDay) << c.What;
    }
    // A nominal day of a zoned event keeps the wall time across the change.
    const TIcsParsedEvent e = ParseOne(Calendar(QString::fromLatin1(kParisTz),
                                                Event(QStringLiteral("DTSTART;TZID=Europe/Paris:20240330T120000\r\n"
                                                                     "DURATION:P1DT1H\r\n"))));
    // Paris 30 March 12:00 is 11:00 UTC at +0100. One nominal day keeps 12:00 on 31 March, and one
    // more hour gives 13:00 at +0200, which is again 11:00 UTC. Counting 25 exact hours would give
    // 12:00 UTC instead.
    EXPECT_EQ(UtcSecsOf(e.EndLocal), Utc("2024-03-31T11:00:00"));
}

TEST_P(IcsRead, RulesAlarmsAndExceptionDates)
{
    // The rule is read against the event's start wherever it stands.
    TIcsParsedEvent e = ParseOne(Calendar(QString(), Event(QStringLiteral(
        "RRULE:FREQ=WEEKLY;COUNT=3\r\nDTSTART:20240710T100000\r\n"))));
    ASSERT_TRUE(e.HasRecurrence);
    EXPECT_EQ(e.Recurrence.RangeStartDate, QDate(2024, 7, 10));
    // 10 July 2024 is a Wednesday, index 3 when Sunday is 0, so a weekly rule with no BYDAY takes
    // its weekday from the start.
    EXPECT_TRUE(e.Recurrence.DaysOfWeek[3]);
    EXPECT_EQ(e.Recurrence.RangeType, rrtNumbered);
    // The rule text is kept as written, beside its parsed form.
    EXPECT_EQ(e.RRuleText, QStringLiteral("FREQ=WEEKLY;COUNT=3"));

    // A UTC end is an instant: its local date ends the series.
    e = ParseOne(Calendar(QString(), Event(QStringLiteral(
        "DTSTART:20240301T100000Z\r\nRRULE:FREQ=DAILY;UNTIL=20240401T020000Z\r\n"))));
    // 02:00 UTC on 1 April is 04:00 the same day in Paris at +0200, but still 31 March in the
    // American zone behind UTC, so the end date depends on the local zone.
    EXPECT_EQ(e.Recurrence.RangeEndDate, InParis() ? QDate(2024, 4, 1) : QDate(2024, 3, 31));

    // The event lasts 90 minutes; a duration without a sign is positive
    // (after the start, or after the end with RELATED=END).
    struct Alarm { const char *What; const char *Body; bool Has; int Minutes; };
    // Positive minutes mean before the start. The event runs from 08:00 to 09:30 UTC. RELATED=END
    // with PT15M fires at 09:45, 105 minutes after the start, giving -105; -PT15M fires at 09:15,
    // giving -75. The absolute 07:30Z is 30 minutes before the start.
    const Alarm alarms[] = {
        {"fifteen minutes before", "TRIGGER:-PT15M", true, 15},
        {"no sign: after", "TRIGGER:PT15M", true, -15},
        {"plus sign: after", "TRIGGER:+PT15M", true, -15},
        {"one day before", "TRIGGER:-P1D", true, 1440},
        {"after the start", "TRIGGER:+PT10M", true, -10},
        {"hours and minutes", "TRIGGER:-PT1H30M", true, 90},
        {"at the start", "TRIGGER:PT0S", true, 0},
        {"after the end", "TRIGGER;RELATED=END:PT15M", true, -105},
        {"before the end", "TRIGGER;RELATED=END:-PT15M", true, -75},
        {"at the start, said so", "TRIGGER;RELATED=START:PT15M", true, -15},
        {"absolute", "TRIGGER;VALUE=DATE-TIME:20240710T073000Z", true, 30},
        {"absolute, after the start", "TRIGGER;VALUE=DATE-TIME:20240710T081500Z", true, -15},
        {"unreadable", "TRIGGER:soon", false, 0},
    };
    // Each event has two alarms. The first varies; the second fires five minutes before the start
    // and counts only when the first is unreadable.
    for (const Alarm &a : alarms) {
        e = ParseOne(Calendar(QString(), Event(QStringLiteral("DTSTART:20240710T080000Z\r\nDTEND:20240710T093000Z\r\n"
                                                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\n") +
                                               QString::fromLatin1(a.Body) +
                                               QStringLiteral("\r\nDESCRIPTION:not the event's\r\nEND:VALARM\r\n"
                                                              "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"))));
        // An unreadable first alarm leaves the second one to count.
        EXPECT_EQ(e.HasReminder, true) << a.What;
        EXPECT_EQ(e.ReminderMinutesBeforeStart, a.Has ? a.Minutes : 5) << a.What;
        // The DESCRIPTION inside the VALARM belongs to the alarm, so the event has none.
        EXPECT_TRUE(e.DescriptionPlain.isEmpty()) << a.What;
    }

    // EXDATE values may be a comma list in the event's zone, UTC instants or bare dates. 10:00 in
    // Paris summer time is 08:00 UTC, and the bare date is also kept as a day in ExDateDays.
    e = ParseOne(Calendar(QString::fromLatin1(kParisTz), Event(QStringLiteral(
        "DTSTART;TZID=Europe/Paris:20240710T100000\r\nRRULE:FREQ=DAILY\r\n"
        "EXDATE;TZID=Europe/Paris:20240711T100000,20240712T100000\r\nEXDATE:20240715T080000Z\r\n"
        "EXDATE;VALUE=DATE:20240720\r\nRDATE:20240801T120000Z\r\n"))));
    // Four entries; the three timed exceptions come first, in the order written, and are checked
    // as instants.
    ASSERT_EQ(e.ExDatesLocal.size(), 4);
    EXPECT_EQ(UtcSecsOf(e.ExDatesLocal[0]), Utc("2024-07-11T08:00:00"));
    EXPECT_EQ(UtcSecsOf(e.ExDatesLocal[1]), Utc("2024-07-12T08:00:00"));
    EXPECT_EQ(UtcSecsOf(e.ExDatesLocal[2]), Utc("2024-07-15T08:00:00"));
    EXPECT_EQ(e.ExDateDays, QList<QDate>{QDate(2024, 7, 20)});
    ASSERT_EQ(e.RDatesLocal.size(), 1);
    EXPECT_EQ(UtcSecsOf(e.RDatesLocal[0]), Utc("2024-08-01T12:00:00"));
    // The start's zone is kept, with the id as given in the text.
    ASSERT_TRUE(e.StartZone);
    EXPECT_EQ(e.StartZone->Id(), QStringLiteral("Europe/Paris"));
}

TEST_P(IcsRead, TextsFoldingAndBlocks)
{
    // The first block has no DTSTART and is dropped. A folded line loses exactly one leading space
    // or tab: "Réunion" plus "\t du lundi" gives "Réunion du lundi", and "Salle  " plus "  B"
    // leaves three spaces.
    const QString text = Calendar(QString(), QStringLiteral(
        "BEGIN:VEVENT\r\nUID:no-start\r\nSUMMARY:dropped\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:a\\,b\r\nDTSTART:20240710T100000Z\r\n"
        "SUMMARY:Réunion\r\n\t du lundi\r\n"
        "LOCATION:Salle  \r\n  B\r\n"
        "DESCRIPTION:C:\\\\new\\, un\\;deux\\nligne\\Ntrois\\x\r\n"
        "ATTENDEE;CN=\"Doe: John\";PARTSTAT=ACCEPTED:MAILTO:john@example.org\r\n"
        "ATTENDEE:mailto:\r\n"
        "ATTENDEE:ann@example.org\r\n"
        "RECURRENCE-ID:20240709T100000Z\r\n"
        "END:VEVENT\r\n"));
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(text, events));
    ASSERT_EQ(events.size(), 1);
    const TIcsParsedEvent &e = events.first();
    // BlockIndex counts VEVENT blocks from zero, including the dropped one, so the kept event is
    // at 1.
    EXPECT_EQ(e.BlockIndex, 1);
    // The UID keeps its backslash escapes as written, while the texts below are unescaped.
    EXPECT_EQ(e.Uid, QStringLiteral("a\\,b"));
    EXPECT_EQ(e.Subject, QStringLiteral("Réunion du lundi"));
    EXPECT_EQ(e.Location, QStringLiteral("Salle   B"));
    // An escaped backslash, comma or semicolon becomes the plain character. Both \n and \N become
    // CRLF, and an unknown escape such as \x stays as it is.
    EXPECT_EQ(e.DescriptionPlain, QStringLiteral("C:\\new, un;deux\r\nligne\r\ntrois\\x"));
    // The MAILTO prefix is dropped in any case. The quoted CN holding a colon does not cut the
    // value, an empty mailto: gives no attendee, and a bare address is kept.
    EXPECT_EQ(e.Attendees, (QStringList{QStringLiteral("john@example.org"), QStringLiteral("ann@example.org")}));
    EXPECT_TRUE(e.HasRecurrenceId);
    EXPECT_EQ(UtcSecsOf(e.RecurrenceIdLocal), Utc("2024-07-09T10:00:00"));
    EXPECT_TRUE(e.Valid);

    // Blank text fails, and so does a calendar whose only event lacks a start.
    EXPECT_FALSE(ParseIcsText(QStringLiteral("  \r\n "), events));
    EXPECT_FALSE(ParseIcsText(Calendar(QString(), Event(QStringLiteral("SUMMARY:x\r\n"))), events));
    // Unreadable times are skipped: the event keeps the start it could read.
    const TIcsParsedEvent bad = ParseOne(Calendar(QString(), Event(QStringLiteral(
        "DTSTART:20240710T100000Z\r\nDTSTART:20241310T100000Z\r\nDTEND:2024071\r\nDTEND:20240230T100000Z\r\n"))));
    EXPECT_EQ(UtcSecsOf(bad.StartLocal), Utc("2024-07-10T10:00:00"));
    EXPECT_EQ(bad.EndLocal, bad.StartLocal);
}

TEST_P(IcsRead, EventsLeftOutAreToldAndEmptyResultsSayWhy)
{
    // An event without a usable start between two good ones: both good
    // ones are read, the other is named in the log.
    QStringList log;
    // The log hook is global; here it collects messages into this test's local list.
    IcsLogProc = [&log](const QString &AText) { log << AText; };
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(Calendar(QString(), QStringLiteral(
        "BEGIN:VEVENT\r\nUID:good-1\r\nDTSTART:20240710T100000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:no-start@example.org\r\nDTSTART:2024-07-10 10:00\r\nSUMMARY:x\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:good-2\r\nDTSTART:20240711T100000Z\r\nEND:VEVENT\r\n")),
        events));
    // Cleared before the checks so that no later test writes into this local list.
    IcsLogProc = nullptr;
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].Uid, QStringLiteral("good-1"));
    EXPECT_EQ(events[1].Uid, QStringLiteral("good-2"));
    // good-2 is the third VEVENT, so its index 2 counts the skipped block.
    EXPECT_EQ(events[1].BlockIndex, 2);
    EXPECT_EQ(log, QStringList{QStringLiteral("[ICS] Évènement sans date de début lisible ignoré "
                                              "(UID no-start@example.org).")});

    struct Case { const char *What; QString Text; const char *Error; };
    // The message tells how far the text got: blank, a calendar with no VEVENT, VEVENTs none of
    // which yields a start, or an unclosed VEVENT counted as incomplete. The last row has neither
    // BEGIN:VCALENDAR nor BEGIN:VEVENT, although a DTSTART line appears.
    const Case cases[] = {
        {"blank", QStringLiteral("  \r\n "), "Le calendrier est vide."},
        {"a calendar without events", Calendar(QString(), QStringLiteral("BEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n")),
         "Le calendrier ne contient aucun évènement."},
        {"no event with a start", Calendar(QString(), Event(QStringLiteral("SUMMARY:x\r\n")) +
                                                      Event(QStringLiteral("DTSTART:tomorrow\r\n"))),
         "Aucun évènement lisible : 2 évènement(s) incomplet(s) ou sans date de début valide."},
        {"an event never closed", QStringLiteral("BEGIN:VEVENT\r\nDTSTART:20240710T100000Z\r\n"),
         "Aucun évènement lisible : 1 évènement(s) incomplet(s) ou sans date de début valide."},
        {"garbage", QStringLiteral("%PDF-1.4\n\x01\x02 obj << /Type /Catalog >>\nDTSTART:20240710T100000Z\n"),
         "Ce contenu n'est pas au format iCalendar (aucun bloc BEGIN:VCALENDAR ni BEGIN:VEVENT)."},
    };
    for (const Case &c : cases) {
        // Preset so the check proves a failure overwrites the message.
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(ParseIcsText(c.Text, events, error)) << c.What;
        EXPECT_EQ(error, QString::fromUtf8(c.Error)) << c.What;
    }
    QString error;
    // On success no message is set.
    ASSERT_TRUE(ParseIcsText(Calendar(QString(), Event(QStringLiteral("DTSTART:20240710T100000Z\r\n"))), events, error));
    EXPECT_TRUE(error.isEmpty());

    // The same through a file, and a file that is not there.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.ics"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the bytes contain nulls; the .ics name does not make the content
    // iCalendar.
    f.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    f.close();
    EXPECT_FALSE(ParseIcsFile(path, events, error));
    // Same message as the garbage row, cases[4].
    EXPECT_EQ(error, QString::fromUtf8(cases[4].Error));
    EXPECT_FALSE(ParseIcsFile(dir.filePath(QStringLiteral("absent.ics")), events, error));
    // A missing file fails with its path in the message.
    EXPECT_EQ(error, QStringLiteral("Fichier introuvable : ") + dir.filePath(QStringLiteral("absent.ics")));
}

TEST_P(IcsRead, HostileInputEndsWithoutHarm)
{
    QList<TIcsParsedEvent> events;
    // A 10 MB line inside an event.
    const QString huge = Calendar(QString(), Event(QStringLiteral("DTSTART:20240710T100000Z\r\nSUMMARY:") +
                                                   QString(10 * 1024 * 1024, QLatin1Char('x')) +
                                                   QStringLiteral("\r\n")));
    // A single 10 MB SUMMARY line is read in full.
    ASSERT_TRUE(ParseIcsText(huge, events));
    EXPECT_EQ(events.first().Subject.size(), 10 * 1024 * 1024);
    // The same made of backslashes and a million folded pieces.
    QString folded = QStringLiteral("BEGIN:VEVENT\r\nDTSTART:20240710T100000Z\r\nDESCRIPTION:");
    // Each piece is an escaped backslash and a comma followed by a fold, so it unescapes to 2
    // characters. A million pieces give 2,000,000, and the final x makes 2,000,001. A bare VEVENT
    // without VCALENDAR is accepted.
    for (int i = 0; i < 1000000; ++i)
        folded += QStringLiteral("\\\\,\r\n ");
    folded += QStringLiteral("x\r\nEND:VEVENT\r\n");
    ASSERT_TRUE(ParseIcsText(folded, events));
    EXPECT_EQ(events.first().DescriptionPlain.size(), 2000001);
    // BEGIN without END, many times over.
    QString open;
    // 100,000 nested BEGIN lines with no END mean no event closes, so the parse fails.
    for (int i = 0; i < 100000; ++i)
        open += QStringLiteral("BEGIN:VEVENT\r\nDTSTART:20240710T100000Z\r\nBEGIN:VALARM\r\nBEGIN:VTIMEZONE\r\n");
    EXPECT_FALSE(ParseIcsText(open, events));
    // Binary bytes.
    QByteArray bytes(4 * 1024 * 1024, '\0');
    // A fixed seed means every run tries the same 4 MB.
    QRandomGenerator rng(42);
    for (char &b : bytes)
        b = static_cast<char>(rng.generate() & 0xFF);
    // Latin-1 maps each byte to one character, so any byte sequence gives a string.
    EXPECT_FALSE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\n") + QString::fromLatin1(bytes), events));
    // Numbers that do not fit.
    const TIcsParsedEvent e = ParseOne(Calendar(QString(), Event(QStringLiteral(
        "DTSTART:20240710T100000Z\r\nDURATION:P99999999999999999999D\r\n"
        "RRULE:FREQ=DAILY;INTERVAL=99999999999999;COUNT=-5\r\n"
        "BEGIN:VALARM\r\nTRIGGER:-P999999999999W\r\nEND:VALARM\r\n"))));
    // Values too large to hold fall back. The duration is dropped, so the end equals the start;
    // the interval and the negative count become 1; and the alarm is dropped.
    EXPECT_EQ(e.EndLocal, e.StartLocal);
    EXPECT_EQ(e.Recurrence.Interval, 1);
    EXPECT_EQ(e.Recurrence.NumberOfOccurrences, 1);
    EXPECT_FALSE(e.HasReminder);
}

// Instantiates the parameterized IcsRead suite defined above.
TOLV_BOTH_ZONES(IcsRead);

TEST(IcsHelpers, SmallConversions)
{
    // Offsets are in minutes. Both a sign and four digits are needed; otherwise the result is 0.
    EXPECT_EQ(ParseIcsUtcOffset(QStringLiteral("+0200")), 120);
    EXPECT_EQ(ParseIcsUtcOffset(QStringLiteral("-0530")), -330);
    EXPECT_EQ(ParseIcsUtcOffset(QStringLiteral("0200")), 0);
    EXPECT_EQ(ParseIcsUtcOffset(QStringLiteral("+02")), 0);
    // The third argument is the occurrence, with -1 meaning the last, and the fourth is the
    // weekday, with Sunday as 0. 31 March 2024 is the last Sunday and 10 March the second.
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, -1, 0), QDate(2024, 3, 31));
    EXPECT_EQ(NthWeekdayOfMonth(2024, 2, 5, 5), QDate(2024, 2, 23)); // no fifth Friday: the last
    // March 2024 does have a fifth Friday, the 29th.
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, 5, 5), QDate(2024, 3, 29));
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, 2, 0), QDate(2024, 3, 10));
    // Parameter names match in any case, and a quoted value may hold semicolons; the quotes are
    // removed.
    EXPECT_EQ(IcsParamValue(QStringLiteral("CN=\"a;b\";tzid=Europe/Paris"), QStringLiteral("TZID")),
              QStringLiteral("Europe/Paris"));
    EXPECT_EQ(IcsParamValue(QStringLiteral("CN=\"a;b\""), QStringLiteral("CN")), QStringLiteral("a;b"));
    // Surrounding spaces and a mailto prefix in any case are removed.
    EXPECT_EQ(IcsAttendeeAddress(QStringLiteral("  MailTo:x@y  ")), QStringLiteral("x@y"));

    QStringList unfolded;
    // A leading blank on the first line stays, since there is nothing to join it to. "\tB" and "
    // C" each lose one blank and join "A", giving "AB C".
    UnfoldIcsLines({QStringLiteral(" top"), QStringLiteral("A"), QStringLiteral("\tB"), QStringLiteral("  C")},
                   unfolded);
    EXPECT_EQ(unfolded, (QStringList{QStringLiteral(" top"), QStringLiteral("AB C")}));
}

} // namespace
