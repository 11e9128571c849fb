// Recurrence expansion: rules compared with libical's recurrence iterator
// (linked into this test only), series of one text with their overrides, the
// clock changes, and rules that cannot be expanded.

#include "IcsTestZones.h"
#include "uIcs.h"

#include <libical/ical.h>

#include <QSet>
#include <QStringList>

namespace {

// ---- Oracle: the same rule through libical --------------------------------

// Floating wall times on a UTC local clock: no clock change, so both
// expanders must give exactly the same list.
class ExpandOracle : public ::testing::Test
{
protected:
    // Every test of this fixture runs on a UTC local clock; TearDown restores the default so that
    // later tests see no leftover zone.
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArrayLiteral("UTC"))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
};

qint64 WallOf(const char *AIso)
{
    return Utc(AIso); // on a UTC clock, wall and instant agree
}

// Runs ARule through libical from a floating start at AStart, and returns the start, in seconds,
// of each occurrence that overlaps [AFrom, ATo).
QList<qint64> Libical(const QString &ARule, qint64 AStart, bool AAllDay, qint64 ADuration, qint64 AFrom, qint64 ATo)
{
    const QByteArray r = ARule.toUtf8();
    icalrecurrencetype rule = icalrecurrencetype_from_string(r.constData());
    const QDateTime s = QDateTime::fromSecsSinceEpoch(AStart, Qt::UTC);
    // An all-day start is first made a date value, then given the real date; a timed start begins
    // from the null time.
    icaltimetype start = AAllDay ? icaltime_from_day_of_year(1, 2000) : icaltime_null_time();
    start.year = s.date().year();
    start.month = s.date().month();
    start.day = s.date().day();
    start.hour = AAllDay ? 0 : s.time().hour();
    start.minute = AAllDay ? 0 : s.time().minute();
    start.second = AAllDay ? 0 : s.time().second();
    start.is_date = AAllDay;
    // With no zone, libical treats the start as floating, like the wall times of the table.
    start.zone = nullptr;
    QList<qint64> out;
    icalrecur_iterator *it = icalrecur_iterator_new(rule, start);
    // A rule that libical cannot build yields an empty list.
    if (!it)
        return out;
    // The walk stops after 200000 occurrences even if the window end is never reached.
    for (int i = 0; i < 200000; ++i) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t))
            break;
        const qint64 v = WallSecs(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
        // Occurrences come in order, so the first one at or past ATo ends the walk.
        if (v >= ATo)
            break;
        // Kept when its end passes AFrom. With a one-hour length and a window from 09:00, an 08:30
        // start is kept and an 08:00 one is not. A zero-length occurrence exactly at AFrom is
        // dropped here, so the zero-length checks below use literal lists instead.
        if (v + ADuration > AFrom)
            out << v;
    }
    icalrecur_iterator_free(it);
    return out;
}

TEST_F(ExpandOracle, RulesAgreeWithLibical)
{
    struct Case
    {
        const char *Rule;
        const char *Start;   // floating wall time
        const char *From, *To;
    };
    const Case cases[] = {
        {"FREQ=DAILY;INTERVAL=3", "2024-01-10T09:00:00", "2024-02-01T00:00:00", "2024-03-01T00:00:00"},
        {"FREQ=DAILY", "2005-03-01T09:00:00", "2024-06-01T00:00:00", "2024-06-10T00:00:00"},
        {"FREQ=WEEKLY;BYDAY=MO,WE,FR", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-02-15T00:00:00"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=SU", "2024-01-07T09:00:00", "2024-01-01T00:00:00", "2024-04-01T00:00:00"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU", "2024-01-07T09:00:00", "2024-01-01T00:00:00", "2024-04-01T00:00:00"},
        {"FREQ=WEEKLY;INTERVAL=3;BYDAY=TU", "2023-11-07T09:00:00", "2024-05-01T00:00:00", "2024-09-01T00:00:00"},
        {"FREQ=MONTHLY;BYDAY=1MO,3MO", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYDAY=-1FR", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYDAY=-2MO;INTERVAL=2", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2025-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1,-3", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYMONTHDAY=31", "2024-01-31T09:00:00", "2024-01-01T00:00:00", "2024-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYMONTHDAY=5", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-06-30T00:00:00"},
        {"FREQ=MONTHLY;BYMONTHDAY=31;COUNT=6", "2024-01-31T09:00:00", "2024-01-01T00:00:00", "2026-01-01T00:00:00"},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-12-31T00:00:00"},
        {"FREQ=MONTHLY;BYDAY=SA,SU;BYSETPOS=1,2", "2024-01-06T09:00:00", "2024-01-01T00:00:00", "2024-06-30T00:00:00"},
        {"FREQ=YEARLY;BYMONTH=1,3,7;BYDAY=2TU", "2024-01-09T09:00:00", "2024-01-01T00:00:00", "2026-12-31T00:00:00"},
        {"FREQ=YEARLY;BYDAY=20MO", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2027-12-31T00:00:00"},
        {"FREQ=YEARLY;BYYEARDAY=1,100,-1", "2024-01-01T09:00:00", "2024-01-01T00:00:00", "2027-01-01T00:00:00"},
        {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2028-12-31T00:00:00"},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2024-02-29T09:00:00", "2024-01-01T00:00:00", "2033-01-01T00:00:00"},
        {"FREQ=YEARLY;INTERVAL=2;BYMONTH=6", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2030-01-01T00:00:00"},
        {"FREQ=DAILY;BYHOUR=9,15;BYMINUTE=0,30", "2024-01-10T09:00:00", "2024-01-10T00:00:00", "2024-01-14T00:00:00"},
        {"FREQ=HOURLY;INTERVAL=5;BYDAY=SA", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-02-01T00:00:00"},
        {"FREQ=MINUTELY;INTERVAL=20;BYMINUTE=0,40", "2024-01-10T09:00:00", "2024-01-10T00:00:00", "2024-01-11T00:00:00"},
        {"FREQ=SECONDLY;INTERVAL=45;BYMINUTE=0", "2024-01-10T09:00:00", "2024-01-10T09:00:00", "2024-01-10T13:00:00"},
        {"FREQ=DAILY;COUNT=10", "2024-01-10T09:00:00", "2024-02-01T00:00:00", "2024-03-01T00:00:00"},
        {"FREQ=WEEKLY;UNTIL=20240301", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-06-01T00:00:00"},
        {"FREQ=WEEKLY;UNTIL=20240228T090000Z", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-06-01T00:00:00"},
        {"FREQ=WEEKLY;UNTIL=20240228T085959Z", "2024-01-10T09:00:00", "2024-01-01T00:00:00", "2024-06-01T00:00:00"},
    };
    for (const Case &c : cases) {
        const QString rule = QString::fromLatin1(c.Rule);
        const qint64 start = WallOf(c.Start), from = WallOf(c.From), to = WallOf(c.To);
        // The arguments after the start are the all-day flag, the length in seconds, excluded
        // instants, excluded dates, added instants, and then the window.
        const QList<qint64> ours = ExpandSeriesUtc(rule, nullptr, start, false, 3600, {}, {}, {}, from, to);
        const QList<qint64> theirs = Libical(rule, start, false, 3600, from, to);
        EXPECT_EQ(ours, theirs) << c.Rule;
        // Guards against agreement on two empty lists. Every rule but the ten-day count must
        // produce something; that count ends on the 19th, before its window opens on 1 February.
        EXPECT_FALSE(ours.isEmpty() && QByteArray(c.Rule) != "FREQ=DAILY;COUNT=10") << c.Rule;
    }
    // Where libical 3.0 leaves the rule, RFC 5545 holds: minute intervals
    // count from DTSTART (libical counts them from midnight under BYHOUR).
    EXPECT_EQ(ExpandSeriesUtc(QStringLiteral("FREQ=MINUTELY;INTERVAL=90;BYHOUR=8,9,10,11"), nullptr,
                              WallOf("2024-01-10T09:00:00"), false, 60, {}, {}, {}, WallOf("2024-01-10T00:00:00"),
                              WallOf("2024-01-12T00:00:00")),
              (QList<qint64>{WallOf("2024-01-10T09:00:00"), WallOf("2024-01-10T10:30:00"),
                             WallOf("2024-01-11T09:00:00"), WallOf("2024-01-11T10:30:00")}));
    // All-day series, and a zero-length event: kept in the window that it
    // starts exactly at, not in the one that ends there.
    const qint64 start = WallOf("2024-01-10T00:00:00");
    // A Wednesday start with BYDAY=WE,SA, all-day and one day long, checked against libical given
    // a date start.
    EXPECT_EQ(ExpandSeriesUtc(QStringLiteral("FREQ=WEEKLY;BYDAY=WE,SA"), nullptr, start, true, 86400, {}, {}, {},
                              WallOf("2024-01-01T00:00:00"), WallOf("2024-03-01T00:00:00")),
              Libical(QStringLiteral("FREQ=WEEKLY;BYDAY=WE,SA"), start, true, 86400, WallOf("2024-01-01T00:00:00"),
                      WallOf("2024-03-01T00:00:00")));
    // A zero-length occurrence starting exactly at the window start is kept.
    EXPECT_EQ(ExpandSeriesUtc(QStringLiteral("FREQ=DAILY"), nullptr, WallOf("2024-01-10T09:00:00"), false, 0, {}, {},
                              {}, WallOf("2024-01-12T09:00:00"), WallOf("2024-01-12T09:00:01")),
              QList<qint64>{WallOf("2024-01-12T09:00:00")});
    // A zero-length occurrence starting exactly at the window end is left out, so the end is
    // exclusive.
    EXPECT_TRUE(ExpandSeriesUtc(QStringLiteral("FREQ=DAILY"), nullptr, WallOf("2024-01-10T09:00:00"), false, 0, {},
                                {}, {}, WallOf("2024-01-12T08:00:00"), WallOf("2024-01-12T09:00:00"))
                    .isEmpty());
}

TEST_F(ExpandOracle, CountedSeriesFarFromTheirStart)
{
    // A window years after the start: the occurrences before it are
    // counted without spending the window's steps.
    struct Case
    {
        const char *Rule;
        const char *Start;
        const char *From, *To;
        bool Empty;   // the count ends before the window
    };
    // With a daily count from the first day of 2020, 3000 occurrences run into March 2028, while
    // 2000 stop in June 2025, two years before the June 2027 window.
    const Case cases[] = {
        {"FREQ=DAILY;COUNT=3000", "2020-01-01T09:00:00", "2027-06-01T00:00:00", "2027-07-01T00:00:00", false},
        {"FREQ=DAILY;COUNT=3000", "2020-01-01T09:00:00", "2028-03-01T00:00:00", "2028-04-01T00:00:00", false},
        {"FREQ=DAILY;COUNT=2000", "2020-01-01T09:00:00", "2027-06-01T00:00:00", "2027-07-01T00:00:00", true},
        {"FREQ=DAILY;COUNT=2147483647", "2005-01-01T08:00:00", "2024-06-01T00:00:00", "2024-07-01T00:00:00", false},
        {"FREQ=DAILY;INTERVAL=2;BYHOUR=9,18;COUNT=5000", "2015-03-02T09:00:00", "2021-06-01T00:00:00",
         "2021-07-01T00:00:00", false},
        {"FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=2000", "2015-01-07T09:00:00", "2027-06-01T00:00:00",
         "2027-07-01T00:00:00", false},
        {"FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=1000", "2015-01-07T09:00:00", "2027-06-01T00:00:00",
         "2027-07-01T00:00:00", true},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE;BYSETPOS=-1;COUNT=800", "2015-01-07T09:00:00", "2027-06-01T00:00:00",
         "2027-07-01T00:00:00", false},
        {"FREQ=DAILY;BYDAY=MO,TU;COUNT=1500", "2015-01-05T09:00:00", "2027-06-01T00:00:00", "2027-07-01T00:00:00",
         false},
        {"FREQ=MONTHLY;BYMONTHDAY=31;COUNT=100", "2010-01-31T09:00:00", "2024-01-01T00:00:00", "2026-01-01T00:00:00",
         false},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=5", "2000-02-29T09:00:00", "2015-01-01T00:00:00",
         "2017-01-01T00:00:00", false},
        {"FREQ=HOURLY;INTERVAL=7;COUNT=20000", "2020-01-01T09:00:00", "2027-06-01T00:00:00", "2027-06-08T00:00:00",
         false},
    };
    for (const Case &c : cases) {
        const QString rule = QString::fromLatin1(c.Rule);
        const qint64 start = WallOf(c.Start), from = WallOf(c.From), to = WallOf(c.To);
        // The same call as in the table check: one-hour floating occurrences, with the window far
        // from the start.
        const QList<qint64> ours = ExpandSeriesUtc(rule, nullptr, start, false, 3600, {}, {}, {}, from, to);
        // libical walks the largest count from the start itself: stop it at the window.
        if (QByteArray(c.Rule).endsWith("2147483647")) {
            // June has 30 days, each with an 08:00 occurrence, the first on the window's first
            // day.
            ASSERT_EQ(ours.size(), 30) << c.Rule;
            EXPECT_EQ(ours.first(), WallOf("2024-06-01T08:00:00"));
            continue;
        }
        // libical 3.0 gives nothing for a weekly BYSETPOS with COUNT: there
        // the same expansion run from the series' start is the oracle.
        QList<qint64> oracle;
        if (QByteArray(c.Rule).contains("WEEKLY;BYDAY=MO,TU,WE;BYSETPOS")) {
            // Our own expansion, walked from the series start, is filtered to the window with the
            // same overlap rule as Libical.
            for (qint64 t : ExpandSeriesUtc(rule, nullptr, start, false, 3600, {}, {}, {}, start, to))
                if (t + 3600 > from)
                    oracle << t;
        } else {
            oracle = Libical(rule, start, false, 3600, from, to);
        }
        EXPECT_EQ(ours, oracle) << c.Rule;
        // The Empty flag checks where the count runs out. The weekly count of 1000, three a week,
        // stops about 333 weeks after its 2015 start, long before 2027.
        EXPECT_EQ(ours.isEmpty(), c.Empty) << c.Rule;
    }
}

TEST_F(ExpandOracle, CountsExceptionsAndAddedDates)
{
    const qint64 start = WallOf("2024-01-10T09:00:00");
    const qint64 from = WallOf("2024-01-01T00:00:00"), to = WallOf("2024-12-31T00:00:00");
    // COUNT=5 with one exception: four occurrences, the fifth candidate is
    // not replaced by a sixth.
    QList<qint64> oracle = Libical(QStringLiteral("FREQ=DAILY;COUNT=5"), start, false, 3600, from, to);
    // Libical is given no exception here, so the excluded instant is removed from its list by
    // hand.
    oracle.removeAll(WallOf("2024-01-12T09:00:00"));
    EXPECT_EQ(ExpandSeriesUtc(QStringLiteral("FREQ=DAILY;COUNT=5"), nullptr, start, false, 3600,
                              {WallOf("2024-01-12T09:00:00")}, {}, {}, from, to),
              oracle);
    EXPECT_EQ(oracle.size(), 4);
    // One second away still removes; two seconds do not.
    EXPECT_EQ(ExpandSeriesUtc(QStringLiteral("FREQ=DAILY;COUNT=5"), nullptr, start, false, 3600,
                              {WallOf("2024-01-12T09:00:02")}, {}, {}, from, to)
                  .size(),
              5);
    // A date exception removes its day; an added date joins the list in order.
    const QList<qint64> withDates = ExpandSeriesUtc(QStringLiteral("FREQ=WEEKLY;COUNT=3"), nullptr, start, false,
                                                    3600, {}, {QDate(2024, 1, 17)}, {WallOf("2024-01-11T15:00:00")},
                                                    from, to);
    // Weekly from Wednesday the 10th gives the 10th, 17th and 24th. The excluded date drops the
    // 17th whatever its time, and the added 15:00 on the 11th sorts between the others, for three
    // instants in all.
    EXPECT_EQ(withDates, (QList<qint64>{start, WallOf("2024-01-11T15:00:00"), WallOf("2024-01-24T09:00:00")}));
}

// ---- One text: overrides, orphans, duplicates ----------------------------

class ExpandText : public ZonedTest {};

// A UTC daily master of ten one-hour occurrences from 08:00 on the 10th, without the 12th,
// followed by the AExtra blocks inside the same calendar.
QString Series(const QString &AExtra)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:S1\r\nSUMMARY:Série\r\n"
                          "DTSTART:20240610T080000Z\r\nDTEND:20240610T090000Z\r\n"
                          "RRULE:FREQ=DAILY;COUNT=10\r\nEXDATE:20240612T080000Z\r\nEND:VEVENT\r\n") +
           AExtra + QStringLiteral("END:VCALENDAR\r\n");
}

// One override block: RECURRENCE-ID names the occurrence it replaces, and DTSTART and DTEND give
// its new times, all as UTC text.
QString Override(const char *AUid, const char *ARecId, const char *AStart, const char *AEnd, const char *ASubject)
{
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nRECURRENCE-ID:%2\r\nDTSTART:%3\r\nDTEND:%4\r\nSUMMARY:%5\r\n"
                          "END:VEVENT\r\n")
        .arg(QLatin1String(AUid), QLatin1String(ARecId), QLatin1String(AStart), QLatin1String(AEnd),
             QString::fromUtf8(ASubject));
}

// One string per occurrence, made of its subject and UTC start, for comparing whole lists at once.
QStringList Summaries(const QList<TIcsParsedEvent> &AEvents)
{
    QStringList out;
    for (const TIcsParsedEvent &e : AEvents)
        out << e.Subject + QLatin1Char('@') +
                   QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), Qt::UTC).toString(QStringLiteral("MMdd'T'HHmm"));
    return out;
}

TEST_P(ExpandText, OverridesOrphansAndDuplicates)
{
    const QString text = Series(
        // moved out of the window: still replaces the occurrence in it
        Override("s1", "20240611T080000Z", "20240701T080000Z", "20240701T090000Z", "Déplacée hors") +
        // moved into the window from an occurrence outside it: not shown
        Override("S1", "20240619T080000Z", "20240613T120000Z", "20240613T130000Z", "Déplacée dedans") +
        // an occurrence removed by EXDATE: its override is not shown
        Override("S1", "20240612T080000Z", "20240612T100000Z", "20240612T110000Z", "Supprimée") +
        // a second master of the same UID is not expanded
        QStringLiteral("BEGIN:VEVENT\r\nUID:S1\r\nSUMMARY:Doublon\r\nDTSTART:20240610T100000Z\r\n"
                       "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n") +
        // an override whose series is not in this text
        Override("Other", "20240614T080000Z", "20240614T140000Z", "20240614T150000Z", "Orpheline") +
        Override("Other", "20240630T080000Z", "20240630T140000Z", "20240630T150000Z", "Orpheline hors"));
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(text, events));
    // The window runs from the 11th to the 15th: the master's 11th, 13th and 14th fall in it, and
    // the 12th is excluded.
    const QList<TIcsParsedEvent> occ = ExpandIcsOccurrences(events, LocalFromUtcSecs(Utc("2024-06-11T00:00:00")),
                                                            LocalFromUtcSecs(Utc("2024-06-15T00:00:00")));
    // The 11th appears through its override, though that now starts on 1 July, outside the window.
    // Overrides of occurrences that are outside the window or excluded, the second master, and the
    // orphan outside the window all stay out.
    EXPECT_EQ(Summaries(occ), (QStringList{QStringLiteral("Déplacée hors@0701T0800"), QStringLiteral("Série@0613T0800"),
                                           QStringLiteral("Série@0614T0800"), QStringLiteral("Orpheline@0614T1400")}));
    ASSERT_EQ(occ.size(), 4);
    // The moved occurrence keeps, as its occurrence id, the instant it replaced.
    EXPECT_EQ(UtcSecsOf(occ[0].OccurrenceIdLocal), Utc("2024-06-11T08:00:00"));
    // The 13th has the master's one-hour end.
    EXPECT_EQ(UtcSecsOf(occ[1].EndLocal), Utc("2024-06-13T09:00:00"));
    // The orphan's occurrence id is its RECURRENCE-ID, 08:00 on the 14th, though it starts at
    // 14:00.
    EXPECT_EQ(UtcSecsOf(occ[3].OccurrenceIdLocal), Utc("2024-06-14T08:00:00"));

    // A window after the tenth occurrence is empty; a single event is kept
    // when it overlaps; a zero-length one (no DTEND, or DTEND = DTSTART) at
    // the window start is in it, one at the window end is not.
    EXPECT_TRUE(ExpandIcsOccurrences(events, LocalFromUtcSecs(Utc("2024-06-21T00:00:00")),
                                     LocalFromUtcSecs(Utc("2024-06-30T00:00:00")))
                    .isEmpty());
    // The expected lists hold only these events, so the test relies on ParseIcsText replacing what
    // events held before.
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:z\r\nDTSTART:20240611T000000Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:y\r\nDTSTART:20240610T230000Z\r\n"
                                            "DTEND:20240611T000100Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240611T000000Z\r\n"
                                            "DTEND:20240611T000000Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:w\r\nDTSTART:20240612T000000Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:v\r\nDTSTART:20240610T000000Z\r\n"
                                            "RRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:v\r\nRECURRENCE-ID:20240612T000000Z\r\n"
                                            "DTSTART:20240612T000000Z\r\nEND:VEVENT\r\n"),
                             events));
    const QList<TIcsParsedEvent> singles = ExpandIcsOccurrences(events, LocalFromUtcSecs(Utc("2024-06-11T00:00:00")),
                                                                LocalFromUtcSecs(Utc("2024-06-12T00:00:00")));
    QStringList uids;
    for (const TIcsParsedEvent &e : singles)
        uids << e.Uid + QLatin1Char('@') + QString::number(UtcSecsOf(e.StartLocal) - Utc("2024-06-11T00:00:00"));
    // z and x start at the window start with no length and are kept; y ends one minute into the
    // window. w starts at the window end and is left out. Series v gives its second day, while its
    // override on the 12th sits at the window end.
    EXPECT_EQ(uids, (QStringList{QStringLiteral("z@0"), QStringLiteral("y@-3600"), QStringLiteral("x@0"),
                                 QStringLiteral("v@0")}));
    // An override of no length at the window start, its series elsewhere.
    events.removeAt(4);
    const QList<TIcsParsedEvent> orphan = ExpandIcsOccurrences(events, LocalFromUtcSecs(Utc("2024-06-12T00:00:00")),
                                                               LocalFromUtcSecs(Utc("2024-06-13T00:00:00")));
    // w and the orphaned override both start exactly at the window start with no length, so both
    // are kept.
    ASSERT_EQ(orphan.size(), 2);
    EXPECT_EQ(orphan[0].Uid, QStringLiteral("w"));
    EXPECT_TRUE(orphan[1].HasRecurrenceId);
}

TEST_P(ExpandText, CountedSeriesReachDistantWindows)
{
    QStringList log;
    // Collects log lines. The far windows must be reached without any report, unlike the over-long
    // count in the bad-rule test.
    IcsLogProc = [&log](const QString &AText) { log << AText; };
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Compte\r\nDTSTART:20200101T080000Z\r\n"
                                            "DTEND:20200101T083000Z\r\nRRULE:FREQ=DAILY;COUNT=3000\r\nEND:VEVENT\r\n"),
                             events));
    const QList<TIcsParsedEvent> june = ExpandIcsOccurrences(events, LocalFromWall(QDate(2027, 6, 1)),
                                                             LocalFromWall(QDate(2027, 7, 1)));
    // Thirty June days at 08:00Z, the last ending at 08:30.
    ASSERT_EQ(june.size(), 30);
    EXPECT_EQ(UtcSecsOf(june.first().StartLocal), Utc("2027-06-01T08:00:00"));
    EXPECT_EQ(UtcSecsOf(june.last().EndLocal), Utc("2027-06-30T08:30:00"));
    // The 3000th occurrence is on 18 March 2028, and the last one.
    const QList<TIcsParsedEvent> end = ExpandIcsOccurrences(events, LocalFromWall(QDate(2028, 3, 1)),
                                                            LocalFromWall(QDate(2028, 4, 1)));
    // Only 18 of March's days remain before the count runs out.
    ASSERT_EQ(end.size(), 18);
    EXPECT_EQ(UtcSecsOf(end.last().StartLocal), Utc("2028-03-18T08:00:00"));
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
    // Unsets the hook, whose lambda refers to this test's local list.
    IcsLogProc = nullptr;
}

// ---- Clock changes --------------------------------------------------------

TEST_P(ExpandText, SeriesKeepTheirOwnClock)
{
    const QTimeZone paris(QByteArrayLiteral("Europe/Paris"));
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:P\r\n"
                                            "DTSTART;TZID=Europe/Paris:20240301T090000\r\n"
                                            "DTEND;TZID=Europe/Paris:20240301T093000\r\n"
                                            "RRULE:FREQ=DAILY;UNTIL=20241130T235959Z\r\nEND:VEVENT\r\n"),
                             events));
    // The window from 1 March to 1 December holds 31+30+31+30+31+31+30+31+30 = 275 days, with one
    // meeting each.
    const QList<TIcsParsedEvent> daily = ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 3, 1)),
                                                              LocalFromWall(QDate(2024, 12, 1)));
    ASSERT_EQ(daily.size(), 275);
    QSet<int> localHours;
    for (const TIcsParsedEvent &e : daily) {
        // Each start is read back on the Paris clock, whatever the run's local zone.
        const QDateTime inParis = QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), paris);
        EXPECT_EQ(inParis.time(), QTime(9, 0)) << Wall(e.StartLocal).toStdString();
        EXPECT_EQ(UtcSecsOf(e.EndLocal) - UtcSecsOf(e.StartLocal), 1800);
        localHours.insert(e.StartLocal.time().hour());
        if (InParis()) {
            EXPECT_EQ(e.StartLocal.time(), QTime(9, 0));
        }
    }
    // In New York the same meeting is at 03:00, and at 04:00 in the weeks
    // when only one of the two zones has changed its clocks.
    EXPECT_EQ(localHours, InParis() ? QSet<int>{9} : QSet<int>({3, 4}));
    if (!InParis()) {
        // Returns the local hour of the occurrence on a given Paris date, or −1 when there is
        // none.
        const auto at = [&](int AMonth, int ADay) {
            for (const TIcsParsedEvent &e : daily)
                if (QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), paris).date() == QDate(2024, AMonth, ADay))
                    return e.StartLocal.time().hour();
            return -1;
        };
        // Both zones are on winter time: 09:00 in Paris is 08:00Z, which is 03:00 in New York.
        EXPECT_EQ(at(3, 9), 3);
        // New York has moved forward and Paris not yet: 08:00Z is 04:00 there.
        EXPECT_EQ(at(3, 11), 4);
        // Paris has moved too: 09:00 is 07:00Z, which is 03:00 in New York.
        EXPECT_EQ(at(3, 31), 3);
        // Paris is back on winter time and New York not yet: 08:00Z is 04:00.
        EXPECT_EQ(at(10, 28), 4);
        // Both zones are on winter time again, so the hour is 03:00.
        EXPECT_EQ(at(11, 4), 3);
    }

    // A UTC series keeps its UTC time.
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20240301T080000Z\r\n"
                                            "RRULE:FREQ=WEEKLY;COUNT=40\r\nEND:VEVENT\r\n"),
                             events));
    // This again relies on the parse replacing the Paris series; otherwise its 09:00 Paris starts
    // would be checked here too.
    for (const TIcsParsedEvent &e : ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 3, 1)),
                                                         LocalFromWall(QDate(2025, 1, 1))))
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), Qt::UTC).time(), QTime(8, 0));

    // 02:30 does not exist on the spring night (03:30) and exists twice on
    // the autumn night (the first one).
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:g\r\nDTSTART;TZID=Europe/Paris:20240329T023000\r\n"
                                            "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"),
                             events));
    // Looks at a few hours around the start of ADay and returns the single occurrence found there.
    // It returns −1 for none or for several, so a doubled autumn occurrence also fails.
    const auto oneDay = [&](const QDate &ADay) {
        const QList<TIcsParsedEvent> occ =
            ExpandIcsOccurrences(events, LocalFromUtcSecs(WallSecs(ADay, QTime(0, 0)) - 7200),
                                 LocalFromUtcSecs(WallSecs(ADay, QTime(0, 0)) + 3 * 3600));
        return occ.size() == 1 ? UtcSecsOf(occ[0].StartLocal) : qint64(-1);
    };
    // 02:30 is skipped on the spring night, so the occurrence moves to 03:30 summer time, which is
    // 01:30Z.
    EXPECT_EQ(oneDay(QDate(2024, 3, 31)), Utc("2024-03-31T01:30:00"));
    // The first 02:30, still on summer time, is 00:30Z.
    EXPECT_EQ(oneDay(QDate(2024, 10, 27)), Utc("2024-10-27T00:30:00"));
    // On an ordinary summer day, 02:30 is 00:30Z.
    EXPECT_EQ(oneDay(QDate(2024, 4, 1)), Utc("2024-04-01T00:30:00"));

    // A weekly series across both changes stays on the Paris clock.
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:w\r\nDTSTART;TZID=Europe/Paris:20240304T180000\r\n"
                                            "RRULE:FREQ=WEEKLY;BYDAY=MO,FR;UNTIL=20241201T000000Z\r\nEND:VEVENT\r\n"),
                             events));
    const QList<TIcsParsedEvent> weekly = ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 3, 1)),
                                                               LocalFromWall(QDate(2024, 12, 31)));
    // There are 39 Mondays from 4 March to 25 November, and as many Fridays through the 29th,
    // whose 18:00 comes before the UNTIL: 78.
    EXPECT_EQ(weekly.size(), 78);
    for (const TIcsParsedEvent &e : weekly) {
        const QDateTime inParis = QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), paris);
        EXPECT_EQ(inParis.time(), QTime(18, 0));
        EXPECT_TRUE(inParis.date().dayOfWeek() == 1 || inParis.date().dayOfWeek() == 5);
    }
}

// The same rule through libical with DTSTART in a named zone, as instants.
// AFromUtc: the start re-expressed in UTC first, so that libical steps in
// elapsed time.
QList<qint64> LibicalZoned(const char *ATzId, const char *ARule, const char *AStartWall, bool AFromUtc)
{
    // Looks the zone up in libical's own table by TZID.
    icaltimezone *zone = icaltimezone_get_builtin_timezone(ATzId);
    icaltimetype start = icaltime_from_string(AStartWall);
    // Attaching the zone to the wall time makes the rule step in that zone.
    start = icaltime_set_timezone(&start, zone);
    if (AFromUtc)
        start = icaltime_convert_to_zone(start, icaltimezone_get_utc_timezone());
    icalrecur_iterator *it = icalrecur_iterator_new(icalrecurrencetype_from_string(ARule), start);
    QList<qint64> out;
    // The loop makes at most 1000 steps, and ends at once if the iterator could not be made.
    for (int i = 0; it && i < 1000; ++i) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t))
            break;
        // Each result is turned into seconds in the zone it was produced in.
        out << icaltime_as_timet_with_zone(t, AFromUtc ? icaltimezone_get_utc_timezone() : zone);
    }
    if (it)
        icalrecur_iterator_free(it);
    return out;
}

TEST_P(ExpandText, SubDailySeriesAcrossClockChanges)
{
    // Hourly and minutely series step in elapsed time across a change: no
    // instant twice, none lost, the COUNT kept. On the spring nights this is
    // libical's own answer for the zoned rule. On the autumn nights libical
    // 3.0 steps the wall clock and reads the repeated hour with the later
    // offset, so it loses the first pass of that hour: there the oracle is
    // libical on the same rule from the same instant in UTC.
    struct Case
    {
        const char *Zone;
        const char *Start;   // wall time in that zone
        const char *Rule;
        bool Autumn;
    };
    const Case cases[] = {
        {"Europe/Paris", "20250330T000000", "FREQ=HOURLY;COUNT=5", false},
        {"Europe/Paris", "20250330T000000", "FREQ=HOURLY;UNTIL=20250330T040000Z", false},
        {"Europe/Paris", "20250329T230000", "FREQ=HOURLY;INTERVAL=2;COUNT=4", false},
        {"Europe/Paris", "20250330T010000", "FREQ=HOURLY;BYMINUTE=0,30;COUNT=6", false},
        {"Europe/Paris", "20250330T013000", "FREQ=MINUTELY;INTERVAL=20;COUNT=8", false},
        {"Europe/Paris", "20250330T014500", "FREQ=MINUTELY;INTERVAL=15;UNTIL=20250330T020000Z", false},
        {"America/New_York", "20250309T000000", "FREQ=HOURLY;COUNT=5", false},
        {"America/New_York", "20250309T000000", "FREQ=HOURLY;UNTIL=20250309T080000Z", false},
        {"America/New_York", "20250309T000000", "FREQ=HOURLY;INTERVAL=2;COUNT=4", false},
        {"America/New_York", "20250309T013000", "FREQ=MINUTELY;INTERVAL=30;UNTIL=20250309T080000Z", false},
        {"Europe/Paris", "20251026T000000", "FREQ=HOURLY;COUNT=5", true},
        {"Europe/Paris", "20251026T000000", "FREQ=HOURLY;UNTIL=20251026T030000Z", true},
        {"Europe/Paris", "20251026T014000", "FREQ=MINUTELY;INTERVAL=20;COUNT=8", true},
        {"America/New_York", "20251102T000000", "FREQ=HOURLY;COUNT=5", true},
        {"America/New_York", "20251102T000000", "FREQ=HOURLY;UNTIL=20251102T080000Z", true},
        {"America/New_York", "20251102T003000", "FREQ=MINUTELY;INTERVAL=30;COUNT=7", true},
    };
    for (const Case &c : cases) {
        // Ten-minute events given by DURATION, with no VTIMEZONE block, so the TZID is resolved by
        // its name alone.
        const QString text = QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:h\r\nSUMMARY:H\r\n"
                                            "DTSTART;TZID=%1:%2\r\nDURATION:PT10M\r\nRRULE:%3\r\nEND:VEVENT\r\n"
                                            "END:VCALENDAR\r\n")
                                 .arg(QLatin1String(c.Zone), QLatin1String(c.Start), QLatin1String(c.Rule));
        QList<TIcsParsedEvent> events;
        ASSERT_TRUE(ParseIcsText(text, events)) << c.Rule;
        // The first parsed record's start, in UTC seconds, anchors a window from one day before to
        // two days after, which holds every case.
        const qint64 start = UtcSecsOf(events.value(0).StartLocal);
        QList<qint64> ours;
        for (const TIcsParsedEvent &e : ExpandIcsOccurrences(events, LocalFromUtcSecs(start - 86400),
                                                              LocalFromUtcSecs(start + 2 * 86400)))
            ours << UtcSecsOf(e.StartLocal);
        // Autumn cases use libical started from the same instant in UTC; the others use the zoned
        // rule directly.
        const QList<qint64> oracle = LibicalZoned(c.Zone, c.Rule, c.Start, c.Autumn);
        EXPECT_EQ(ours, oracle) << c.Zone << " " << c.Start << " " << c.Rule;
        // No instant appears twice.
        EXPECT_EQ(QSet<qint64>(ours.begin(), ours.end()).size(), ours.size()) << c.Rule;
        EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end())) << c.Rule;
        const QByteArray rule(c.Rule);
        // COUNT stands last in each rule of the table, so the text after "COUNT=" reads as the
        // number: "FREQ=HOURLY;INTERVAL=2;COUNT=4" gives 4.
        if (rule.contains("COUNT="))
            EXPECT_EQ(ours.size(), rule.mid(rule.indexOf("COUNT=") + 6).toInt()) << c.Rule;
        // Every step is the same length of elapsed time.
        if (!rule.contains("BYMINUTE"))
            for (qsizetype i = 1; i < ours.size(); ++i)
                EXPECT_EQ(ours[i] - ours[i - 1], ours[1] - ours[0]) << c.Rule << " at " << i;
    }
    // The probe that showed one meeting twice: 01:00Z once, 03:00Z there.
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:p\r\nDTSTART;TZID=Europe/Paris:20250330T000000\r\n"
                                            "RRULE:FREQ=HOURLY;COUNT=5\r\nEND:VEVENT\r\n"),
                             events));
    QStringList starts;
    for (const TIcsParsedEvent &e : ExpandIcsOccurrences(events, LocalFromWall(QDate(2025, 3, 29)),
                                                          LocalFromWall(QDate(2025, 3, 31))))
        starts << QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), Qt::UTC).toString(QStringLiteral("HH:mm"));
    // 00:00 Paris winter time is 23:00Z the day before; then hourly in UTC: 00:00Z, 01:00Z (03:00
    // summer time), 02:00Z and 03:00Z, five in all.
    EXPECT_EQ(starts, (QStringList{QStringLiteral("23:00"), QStringLiteral("00:00"), QStringLiteral("01:00"),
                                   QStringLiteral("02:00"), QStringLiteral("03:00")}));
    // A daily rule whose two hours meet on the spring night (02:00 read with
    // the offset before the gap is 03:00): one instant, counted once.
    ASSERT_TRUE(ParseIcsText(QStringLiteral("BEGIN:VEVENT\r\nUID:d\r\nDTSTART;TZID=Europe/Paris:20250329T020000\r\n"
                                            "RRULE:FREQ=DAILY;BYHOUR=2,3;COUNT=5\r\nEND:VEVENT\r\n"),
                             events));
    starts.clear();
    for (const TIcsParsedEvent &e : ExpandIcsOccurrences(events, LocalFromWall(QDate(2025, 3, 28)),
                                                          LocalFromWall(QDate(2025, 4, 2))))
        starts << QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), Qt::UTC).toString(QStringLiteral("ddTHH:mm"));
    // On the 29th, 02:00 and 03:00 winter time are 01:00Z and 02:00Z. On the 30th both hours give
    // 01:00Z, counted once. On the 31st, summer time, they are 00:00Z and 01:00Z, the fifth and
    // last.
    EXPECT_EQ(starts, (QStringList{QStringLiteral("29T01:00"), QStringLiteral("29T02:00"), QStringLiteral("30T01:00"),
                                   QStringLiteral("31T00:00"), QStringLiteral("31T01:00")}));
}

TEST_P(ExpandText, BadRulesAreReportedAndSkipped)
{
    QStringList log;
    // Captures each log line, so that exactly one report per bad rule can be checked.
    IcsLogProc = [&log](const QString &AText) { log << AText; };
    // A count too long to walk before the window is left out as well.
    const char *const rules[] = {"FREQ=DAILY;INTERVAL=0", "FREQ=MONTHLY;BYMONTHDAY=-40", "FREQ=SECONDLY",
                                 "FREQ=FORTNIGHTLY", "FREQ=WEEKLY;BYDAY=XX",
                                 "FREQ=MINUTELY;BYHOUR=3;COUNT=2147483647"};
    for (const char *rule : rules) {
        log.clear();
        // A bad series next to a good single event: the skip must drop only the bad one.
        const QString text = QStringLiteral("BEGIN:VEVENT\r\nUID:bad\r\nSUMMARY:Mauvaise\r\n"
                                            "DTSTART:20050101T080000Z\r\nRRULE:%1\r\nEND:VEVENT\r\n"
                                            "BEGIN:VEVENT\r\nUID:good\r\nSUMMARY:Bonne\r\n"
                                            "DTSTART:20240301T080000Z\r\nEND:VEVENT\r\n")
                                 .arg(QLatin1String(rule));
        QList<TIcsParsedEvent> events;
        ASSERT_TRUE(ParseIcsText(text, events));
        // A five-year window that covers both events' starts.
        const QList<TIcsParsedEvent> occ = ExpandIcsOccurrences(events, LocalFromWall(QDate(2020, 1, 1)),
                                                                LocalFromWall(QDate(2025, 1, 1)));
        ASSERT_EQ(occ.size(), 1) << rule;
        EXPECT_EQ(occ[0].Uid, QStringLiteral("good"));
        // One line per bad rule, naming the event's summary and UID.
        ASSERT_EQ(log.size(), 1) << rule;
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("[ICS] Expansion de la série récurrente échouée pour \"Mauvaise\" "
                                                     "(UID bad) : ")))
            << log[0].toStdString();
        EXPECT_TRUE(log[0].endsWith(QStringLiteral(" - évènement ignoré.")));
    }
    // Unsets the hook, whose lambda refers to this test's local list.
    IcsLogProc = nullptr;
}

TEST_P(ExpandText, RuleModelSeries)
{
    // The rule model counts weeks from Sunday: every second Monday after a
    // Sunday start is the next day, then two weeks later.
    TRecurrenceRule rule = DefaultRecurrenceRule();
    rule.PatternType = rptWeekly;
    rule.Interval = 2;
    // As the results below show, index 1 selects Monday.
    rule.DaysOfWeek[1] = true;
    rule.RangeType = rrtNoEnd;
    // This date is a Sunday, like the start below.
    rule.RangeStartDate = QDate(2024, 3, 3);
    const QDateTime start = LocalFromWall(QDate(2024, 3, 3), QTime(10, 0));
    // Week one runs from Sunday the 3rd and holds Monday the 4th. The week of the 10th is skipped,
    // and the 18th follows. The next one, 1 April, lies past the window.
    const QList<QDateTime> got = ExpandRecurrence(rule, start, start.addSecs(3600), {}, LocalFromWall(QDate(2024, 3, 1)),
                                                  LocalFromWall(QDate(2024, 3, 31)));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], LocalFromWall(QDate(2024, 3, 4), QTime(10, 0)));
    EXPECT_EQ(got[1], LocalFromWall(QDate(2024, 3, 18), QTime(10, 0)));
    // A weekly Monday and Wednesday series starting on a Wednesday has no
    // Monday in its first week.
    rule.Interval = 1;
    rule.DaysOfWeek[3] = true;
    const QDateTime wed = LocalFromWall(QDate(2024, 3, 6), QTime(10, 0));
    // From Wednesday the 6th: Monday the 4th lies before the start, and Monday the 11th (five days
    // after the start) is in the exception list. That leaves the 6th and the 13th.
    EXPECT_EQ(ExpandRecurrence(rule, wed, wed.addSecs(60), {wed.addDays(5)}, LocalFromWall(QDate(2024, 3, 1)),
                               LocalFromWall(QDate(2024, 3, 14)))
                  .size(),
              2);
    // Week indexes map to the ordinals used by BYDAY: last is −1 and third is 3.
    EXPECT_EQ(WeekIndexNumber(rwiLast), -1);
    EXPECT_EQ(WeekIndexNumber(rwiThird), 3);
}

// Runs ExpandText under both local zones.
TOLV_BOTH_ZONES(ExpandText);

} // namespace
