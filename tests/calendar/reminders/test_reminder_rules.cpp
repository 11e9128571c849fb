// The reminder rules without widgets: keys and stored seconds, the two
// stored lists with their escaping and unreadable entries, the due rule and
// the scan window, the snooze markers, past rows and the panel's lines.

#include "uCalReminderRules.h"
#include "uCalZone.h"
#include "uMailboxTypes.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// Google Test finds this overload by argument-dependent lookup and uses it in failure messages, so
// a QString that fails to match prints as quoted UTF-8 text rather than as raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Builds a local time from a wall-clock date and time through LocalFromWall, under the Paris zone
// set in SetUp. Hour and minute default to midnight, so L(2026, 1, 14) is the start of that day.
QDateTime L(int AY, int AM, int AD, int AH = 0, int AMin = 0)
{
    return LocalFromWall(QDate(AY, AM, AD), QTime(AH, AMin));
}

class ReminderRules : public ::testing::Test
{
protected:
    // Pins the calendar zone to Europe/Paris so that wall-clock values and summer time are the
    // same on every machine. TearDown puts back a default QTimeZone so later tests do not inherit
    // Paris.
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris"))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
};

TEST_F(ReminderRules, KeysCountLocalSecondsFrom1899)
{
    // 2026-01-15 09:30 local = 46037 days and 9.5 hours after 1899-12-30.
    const QDateTime start = L(2026, 1, 15, 9, 30);
    // 46037 × 86400 = 3977596800, plus 34200 for 09:30, gives 3977631000.
    const qint64 seconds = 46037LL * 86400 + 9 * 3600 + 1800;
    EXPECT_EQ(ReminderSeconds(start), seconds);
    EXPECT_EQ(ReminderTimeFromSeconds(seconds), start);
    // Summer time does not shift the wall clock either.
    EXPECT_EQ(ReminderTimeFromSeconds(ReminderSeconds(L(2026, 7, 1, 23, 59))), L(2026, 7, 1, 23, 59));

    // An empty calendar name gives the two-part key "email|id". A named calendar appends the start
    // seconds, and here "*" and "Travail" give the same key.
    EXPECT_EQ(ReminderKey(QStringLiteral("a@x.fr"), QStringLiteral("AAMk="), QString(), start),
              QStringLiteral("a@x.fr|AAMk="));
    EXPECT_EQ(ReminderKey(QStringLiteral("a@x.fr"), QStringLiteral("/cal/e.ics"), QStringLiteral("Travail"), start),
              QStringLiteral("a@x.fr|/cal/e.ics|") + QString::number(seconds));
    EXPECT_EQ(ReminderKey(QStringLiteral("a@x.fr"), QStringLiteral("/cal/e.ics"), QStringLiteral("*"), start),
              ReminderKey(QStringLiteral("a@x.fr"), QStringLiteral("/cal/e.ics"), QStringLiteral("Travail"), start));
}

TEST_F(ReminderRules, SnoozedListRoundTripsSeparatorsAndSkipsBadEntries)
{
    TCalReminderSnooze s;
    s.Email = QStringLiteral("ann@x.fr");
    s.EventId = QStringLiteral("/dav/ann/work/a=b;c|d.ics");
    s.Subject = QStringLiteral("Réunion ; budget | 50% = ok");
    s.StartLocal = L(2026, 1, 15, 10);
    s.SnoozeUntil = L(2026, 1, 15, 12);
    s.CalendarName = QStringLiteral("Travail=Pro");
    s.CalendarId = QStringLiteral("/dav/ann/work/");
    const QString key = ReminderKey(s.Email, s.EventId, s.CalendarName, s.StartLocal);
    // The subject and ids hold ';', '=' and '|', yet the text has exactly six '|' separators
    // (seven fields) and no ';' or '='. So all three characters are escaped inside the fields.
    const QString text = WriteSnoozedReminders({{key, s}});
    EXPECT_EQ(text.count(QLatin1Char('|')), 6);
    EXPECT_FALSE(text.contains(QLatin1Char(';')));
    EXPECT_FALSE(text.contains(QLatin1Char('=')));

    // Each of these is dropped on reading, as is the empty entry between ";;". Only the escaped
    // entry survives, under its original key.
    const QString bad[] = {
        QStringLiteral("a|b|c|1|2|n"),         // 6 fields
        QStringLiteral("a|b|c|1|2|n|i|extra"), // 8 fields
        QStringLiteral("a|b|c|x|2|n|i"),       // start not a number
        QStringLiteral("a|b|c|1||n|i"),        // empty return time
    };
    const TReminderSnoozed read = ReadSnoozedReminders(bad[0] + ';' + text + ";;" + bad[1] + ';' + bad[2] + ';' + bad[3]);
    ASSERT_EQ(read.size(), 1);
    const TCalReminderSnooze &r = read.value(key);
    EXPECT_EQ(r.Email, s.Email);
    EXPECT_EQ(r.EventId, s.EventId);
    EXPECT_EQ(r.Subject, s.Subject);
    EXPECT_EQ(r.StartLocal, s.StartLocal);
    EXPECT_EQ(r.SnoozeUntil, s.SnoozeUntil);
    EXPECT_EQ(r.CalendarName, s.CalendarName);
    EXPECT_EQ(r.CalendarId, s.CalendarId);
    // The bad entries are not written back.
    EXPECT_EQ(WriteSnoozedReminders(read), text);
}

TEST_F(ReminderRules, NotifiedListKeepsTheLookBackWindow)
{
    const QDateTime now = L(2026, 1, 15, 12);
    // A look-back of 2 keeps three days: 12:00 on the 15th gives 12:00 on the 12th. The "old"
    // value, at 11:00 on the 12th, is one hour before that cutoff.
    const QDateTime cutoff = ReminderKeepCutoff(now, 2); // three days back
    EXPECT_EQ(cutoff, L(2026, 1, 12, 12));
    const QString recent = QString::number(ReminderSeconds(L(2026, 1, 14, 9)));
    const QString old = QString::number(ReminderSeconds(L(2026, 1, 12, 11)));
    // Graph ids end in "=": the last "=" separates the seconds.
    const QString text = QStringLiteral("a@x.fr|AAMk==") + "=" + recent + ";;a@x.fr|old=" + old +
                         ";nothing;a@x.fr|bad=12x;a@x.fr|AAMk===" + old;
    TReminderNotified notified = ReadNotifiedReminders(text, cutoff);
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.value(QStringLiteral("a@x.fr|AAMk==")), L(2026, 1, 14, 9));

    // An entry older than the cutoff is left out of the written text and is also removed from the
    // map itself, so the size falls back to 1.
    notified.insert(QStringLiteral("b@x.fr|gone"), L(2026, 1, 10, 9));
    EXPECT_EQ(WriteNotifiedReminders(notified, cutoff), QStringLiteral("a@x.fr|AAMk===") + recent);
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(ReminderRules, DueRuleAndScanWindow)
{
    const QDateTime now = L(2026, 1, 15, 8, 45);
    struct TCase
    {
        QDateTime Start;
        bool AllDay;
        int Minutes;
        QDateTime Limit;
        bool Due;
    } cases[] = {
        {L(2026, 1, 15, 9), false, 15, now.addDays(-2), true},   // exactly 15 minutes before
        {L(2026, 1, 15, 9, 1), false, 15, now.addDays(-2), false},
        {L(2026, 1, 15, 8), false, 0, now.addDays(-2), true},    // started, within the look-back
        {L(2026, 1, 15, 8), false, 0, now, false},               // look-back 0: a started event never
        {L(2026, 1, 16, 0), true, 1440, now.addDays(-2), false}, // all day: 15 minutes, whatever it says
        {QDateTime(), false, 15, now.addDays(-2), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Start.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(ReminderIsDue(c.Start, c.AllDay, c.Minutes, now, c.Limit), c.Due);
    }
    EXPECT_TRUE(ReminderIsDue(L(2026, 1, 16, 0), true, 0, L(2026, 1, 15, 23, 45), now));

    // A look-back of 0 still scans ten minutes back; a look-back of 2 scans two days back.
    EXPECT_EQ(ReminderDefaultStart(now, 0), now.addSecs(-600));
    EXPECT_EQ(ReminderDefaultStart(now, 2), now.addDays(-2));
    const QString sig = ReminderScanSig(2, {QStringLiteral("a@x.fr")}, {QStringLiteral("c1"), QStringLiteral("c2")});
    EXPECT_EQ(sig, QStringLiteral("2|a@x.fr|c1|c2"));
    const QDateTime last = now.addSecs(-60);
    // With no earlier scan, or with a signature that changed, the scan starts at the default.
    // Otherwise it starts ten minutes before the last scan, but never earlier than the default: a
    // day-old last scan with look-back 0 gives now minus 600 seconds.
    EXPECT_EQ(ReminderScanStart(now, 2, QDateTime(), sig, sig), now.addDays(-2));
    EXPECT_EQ(ReminderScanStart(now, 2, last, sig, sig), last.addSecs(-600));
    EXPECT_EQ(ReminderScanStart(now, 2, last, QStringLiteral("1|a@x.fr"), sig), now.addDays(-2));
    EXPECT_EQ(ReminderScanStart(now, 0, now.addDays(-1), sig, sig), now.addSecs(-600)); // never before the default

    // Unit 0 is minutes, 1 is hours (2 × 60 = 120) and 2 is days (3 × 1440 = 4320). The unknown
    // unit -1 falls back to minutes.
    EXPECT_EQ(SnoozeMinutes(5, 0), 5);
    EXPECT_EQ(SnoozeMinutes(2, 1), 120);
    EXPECT_EQ(SnoozeMinutes(3, 2), 4320);
    EXPECT_EQ(SnoozeMinutes(7, -1), 7);
}

TEST_F(ReminderRules, MarkersPastRowsAndReminderMarks)
{
    TMailboxEntry ann;
    // The account address differs in case from the snooze's; the matches below still succeed with
    // this account.
    ann.Email = QStringLiteral("Ann@x.fr");
    TCalReminderSnooze s;
    s.Email = QStringLiteral("ann@x.fr");
    s.EventId = QStringLiteral("e1");
    s.Subject = QStringLiteral("Revue");
    s.StartLocal = L(2026, 1, 15, 10);
    s.SnoozeUntil = L(2026, 1, 16, 9);
    const QDate weekStart(2026, 1, 12), weekEnd(2026, 1, 19);

    // The marker row starts at the return time, lasts 30 minutes and keeps the original start.
    // Here a return on the event's own day gives no marker, and an end date of the 16th excludes a
    // return on the 16th.
    EXPECT_TRUE(SnoozeMarkerInRange(s, weekStart, weekEnd));
    const TCalEventRow marker = SnoozeMarkerRow(s, &ann, QStringLiteral("c1"));
    EXPECT_TRUE(marker.SnoozeMarker);
    EXPECT_EQ(marker.StartLocal, L(2026, 1, 16, 9));
    EXPECT_EQ(marker.EndLocal, L(2026, 1, 16, 9, 30));
    EXPECT_EQ(marker.SnoozeOrigStart, s.StartLocal);
    TCalReminderSnooze sameDay = s;
    sameDay.SnoozeUntil = L(2026, 1, 15, 16);
    EXPECT_FALSE(SnoozeMarkerInRange(sameDay, weekStart, weekEnd));
    EXPECT_FALSE(SnoozeMarkerInRange(s, weekStart, QDate(2026, 1, 16)));

    TCalEventRow event;
    event.EventId = QStringLiteral("e1");
    event.Mailbox = &ann;
    event.StartLocal = L(2026, 1, 15, 10);
    event.EndLocal = L(2026, 1, 15, 11);
    // A marker alone does not count as the event. The real row with the same id and account gives
    // Yes. With no rows and a range that does not contain the original start, the answer is Ask.
    EXPECT_EQ(SnoozeEventInRows(s, {marker}, weekStart, weekEnd), TSnoozeEventSeen::No);
    EXPECT_EQ(SnoozeEventInRows(s, {marker, event}, weekStart, weekEnd), TSnoozeEventSeen::Yes);
    EXPECT_EQ(SnoozeEventInRows(s, {}, QDate(2026, 1, 16), QDate(2026, 1, 17)), TSnoozeEventSeen::Ask);

    // Past: a timed row once it ended; an all-day row once its last day is over.
    const QDateTime now = L(2026, 1, 15, 11);
    TCalEventRow allDay = event;
    allDay.AllDay = true;
    allDay.StartLocal = L(2026, 1, 14);
    allDay.EndLocal = L(2026, 1, 15);
    // The timed row ending at 11:00 is past at exactly 11:00, but not one second before.
    EXPECT_TRUE(EventIsPast(event, now));
    EXPECT_FALSE(EventIsPast(event, now.addSecs(-1)));
    EXPECT_TRUE(EventIsPast(allDay, now));
    allDay.EndLocal = allDay.StartLocal; // an end not after the start still covers the start day
    EXPECT_TRUE(EventIsPast(allDay, now));
    EXPECT_FALSE(EventIsPast(allDay, L(2026, 1, 14, 23)));

    // Reminder marks: a snooze within a minute of the start, or a pending key of either form.
    EXPECT_TRUE(HasReminderMarker(marker, {}, {}));
    // The snooze's original start equals the event's start, so it marks the event. Moving the
    // start by 120 seconds, more than a minute, removes the match.
    EXPECT_TRUE(HasReminderMarker(event, {{QStringLiteral("k"), s}}, {}));
    TCalEventRow moved = event;
    moved.StartLocal = event.StartLocal.addSecs(120);
    EXPECT_FALSE(HasReminderMarker(moved, {{QStringLiteral("k"), s}}, {}));
    // A pending key marks the event in both forms: with an empty calendar name and with a named
    // calendar.
    EXPECT_TRUE(HasReminderMarker(event, {}, {ReminderKey(ann.Email, QStringLiteral("e1"), QString(), event.StartLocal)}));
    EXPECT_TRUE(HasReminderMarker(event, {}, {ReminderKey(ann.Email, QStringLiteral("e1"), QStringLiteral("x"), event.StartLocal)}));
    TCalEventRow noAccount = event;
    noAccount.Mailbox = nullptr;
    EXPECT_FALSE(HasReminderMarker(noAccount, {{QStringLiteral("k"), s}}, {}));
}

TEST_F(ReminderRules, UpcomingPanelLines)
{
    const QDate today(2026, 1, 15); // a Thursday
    auto row = [](const QDateTime &AStart, const char *ASubject, bool AAllDay = false, bool AReminder = false) {
        TCalEventRow r;
        r.StartLocal = AStart;
        r.Subject = QString::fromUtf8(ASubject);
        r.AllDay = AAllDay;
        r.IsReminderOn = AReminder;
        r.EventId = r.Subject;
        return r;
    };
    // Day headers carry the negative day number from 1899-12-30: -46037 for the 15th, -46038 for
    // the 16th and -46041 for the 19th. Event lines carry the row index plus one. A row with its
    // reminder on is prefixed with an alarm clock.
    const QList<TCalEventRow> rows = {row(L(2026, 1, 15), "Formation", true), row(L(2026, 1, 15, 9, 5), "Revue", false, true),
                                      row(L(2026, 1, 16, 14), "Atelier"), row(L(2026, 1, 19, 8), "Point")};
    const QList<TUpcomingLine> lines = BuildUpcomingLines(rows, today);
    const struct
    {
        bool IsDay;
        QString Text;
        qint64 Data;
    } expected[] = {
        {true, QStringLiteral("Aujourd'hui"), -46037},
        {false, QStringLiteral("Toute la journée - Formation"), 1},
        {false, QStringLiteral("⏰ 09:05 - Revue"), 2},
        {true, QStringLiteral("Demain"), -46038},
        {false, QStringLiteral("14:00 - Atelier"), 3},
        {true, QStringLiteral("lundi 19 janvier"), -46041},
        {false, QStringLiteral("08:00 - Point"), 4},
    };
    // The size is asserted first so that the loop never indexes past the end of lines.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[int(i)].IsDay, expected[i].IsDay);
        EXPECT_EQ(lines[int(i)].Text, expected[i].Text);
        EXPECT_EQ(lines[int(i)].Data, expected[i].Data);
    }
    // A header's key is "D" followed by the day number. An event's key is "E" followed by its id,
    // '|' and its start seconds. Data 9 points past the four rows and gives an empty key.
    EXPECT_EQ(UpcomingLineKey(lines[3], rows), QStringLiteral("D-46038"));
    EXPECT_EQ(UpcomingLineKey(lines[2], rows),
              QStringLiteral("ERevue|") + QString::number(ReminderSeconds(L(2026, 1, 15, 9, 5))));
    EXPECT_EQ(UpcomingLineKey(TUpcomingLine{false, {}, 9}, rows), QString());

    // In these cases, 1 and 30 are kept as given, while 0, 31 and -4 all give 7.
    for (const auto &[setting, days] : {std::pair{0, 7}, {1, 1}, {30, 30}, {31, 7}, {-4, 7}})
        EXPECT_EQ(UpcomingDaysCount(setting), days) << setting;
}

} // namespace
