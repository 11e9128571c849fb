// The event editor's rules without widgets: start rounding and the reading
// of the fields, reminders, bodies, attendee lines and suggestions, account
// and calendar choices, what is written to Microsoft Graph, and the in-place
// rewrite of a stored single event.

#include "ProfileTest.h"
#include "uAppSettings.h"
#include "uCalZone.h"
#include "uCalendarList.h"
#include "uContactsStore.h"
#include "uEventEditLogic.h"
#include "uEventSave.h"
#include "uIcs.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// Lets googletest show QString values in failure messages as quoted UTF-8 text.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Pins the calendar zone to Paris so wall times and the clock change of 31 March 2024 are the same
// on every machine; TearDown hands back a default QTimeZone so later tests do not inherit Paris.
class ParisTest : public ::testing::Test
{
protected:
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris"))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
};

// A Paris wall time in 2024, March unless AMonth says otherwise; e.g. L(2, 9, 15, 0, 4) is 2 April
// 09:15.
QDateTime L(int ADay, int AHour, int AMinute = 0, int ASecond = 0, int AMonth = 3)
{
    return LocalFromWall(QDate(2024, AMonth, ADay), QTime(AHour, AMinute, ASecond));
}

using EventEditTimes = ParisTest;

// Seconds are dropped before rounding up: 10:07:30 gives 10:15, 10:15:40 stays 10:15, 10:59:59
// gives 11:00, and 23:50 crosses into 00:00 on the 5th.
TEST_F(EventEditTimes, RoundingUpToTheQuarter)
{
    const struct
    {
        QDateTime Hint, Expected;
    } cases[] = {
        {L(4, 10, 7, 30), L(4, 10, 15)}, {L(4, 10, 0), L(4, 10, 0)},   {L(4, 10, 15, 40), L(4, 10, 15)},
        {L(4, 23, 40), L(4, 23, 45)},    {L(4, 23, 50), L(5, 0, 0)},   {L(4, 10, 59, 59), L(4, 11, 0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundUpToQuarterHour(c.Hint), c.Expected) << c.Hint.toString(Qt::ISODate).toStdString();
    // A new event lasts half an hour: 23:45 ends on the next day.
    EXPECT_EQ(LocalFromUtcSecs(RoundUpToQuarterHour(L(4, 23, 40)).toSecsSinceEpoch() + 1800), L(5, 0, 15));
}

// All-day spans ignore both times and run from the first date's midnight to the midnight after the
// last date; AllDayLastDate undoes that, so 3rd 00:00 to 6th 00:00 gives the 5th.
TEST_F(EventEditTimes, SpansFromTheFields)
{
    QDateTime start, end;
    // All-day from the 3rd to the 3rd: that day, ending at the next midnight.
    ASSERT_TRUE(EventSpanFromFields(QDate(2024, 3, 3), QTime(9, 0), QDate(2024, 3, 3), QTime(8, 0), true, start, end));
    EXPECT_EQ(start, L(3, 0));
    EXPECT_EQ(end, L(4, 0));
    EXPECT_EQ(AllDayLastDate(start, end), QDate(2024, 3, 3));
    EXPECT_EQ(AllDayLastDate(L(3, 0), L(6, 0)), QDate(2024, 3, 5));
    // A timed start keeps only hours and minutes: 09:00:42 becomes 09:00.
    ASSERT_TRUE(EventSpanFromFields(QDate(2024, 3, 3), QTime(9, 0, 42), QDate(2024, 3, 3), QTime(9, 30), false,
                                    start, end));
    EXPECT_EQ(start, L(3, 9, 0));
    // An end that is not after the start is refused.
    EXPECT_FALSE(EventSpanFromFields(QDate(2024, 3, 3), QTime(9, 0), QDate(2024, 3, 3), QTime(9, 0), false, start, end));
    // An end date before the start date is refused as well, even with a later clock time.
    EXPECT_FALSE(EventSpanFromFields(QDate(2024, 3, 3), QTime(9, 0), QDate(2024, 3, 2), QTime(10, 0), false, start, end));
}

// One span per date, each taking its start time and length from the span given for the 4th, 09:15
// to 10:45.
TEST_F(EventEditTimes, MultiDateSpansKeepTheTimeAndLength)
{
    const QList<QDate> dates{QDate(2024, 3, 30), QDate(2024, 3, 31), QDate(2024, 4, 2)};
    const auto spans = MultiDateSpans(dates, L(4, 9, 15), L(4, 10, 45), false);
    ASSERT_EQ(spans.size(), 3);
    // Across the clock change the wall time stays 09:15 and the length 1h30.
    EXPECT_EQ(spans[1].first, L(31, 9, 15));
    EXPECT_EQ(spans[1].second, L(31, 10, 45));
    // The third date lies in April, hence the month argument of L.
    EXPECT_EQ(spans[2].first, L(2, 9, 15, 0, 4));
    // For all-day input each date spans midnight to the next midnight.
    const auto allDay = MultiDateSpans(dates, L(4, 0), L(5, 0), true);
    EXPECT_EQ(allDay[0].first, L(30, 0));
    EXPECT_EQ(allDay[0].second, L(31, 0));
    // Dates are listed in the order given, as dd/MM/yyyy joined by ", ".
    EXPECT_EQ(MultiDatesSummary(dates), QStringLiteral("30/03/2024, 31/03/2024, 02/04/2024"));
}

// Minutes that match no choice, such as 25, and -1 for no reminder all fall back to index 3, the
// one 15 minutes maps to.
TEST(EventEditReminders, MinutesToChoices)
{
    ASSERT_EQ(ReminderChoices().size(), 8);
    const struct
    {
        int Minutes, Index;
    } cases[] = {{0, 0}, {15, 3}, {25, 3}, {60, 5}, {1440, 7}, {-1, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(ReminderIndexForMinutes(c.Minutes), c.Index) << c.Minutes;
}

// In a run of spaces the last one stays plain and the others become &nbsp;, a space at either end
// is always &nbsp;, CRLF becomes <br>, and <, > and & are escaped.
TEST(EventEditBodies, TextToEditorHtml)
{
    const struct
    {
        QString Text, Html;
    } cases[] = {
        {QStringLiteral("a  b"), QStringLiteral("a &nbsp;b")},
        {QStringLiteral(" début et fin "), QStringLiteral("&nbsp;début et fin&nbsp;")},
        {QStringLiteral("un\r\ndeux\r\n"), QStringLiteral("un<br>deux<br>")},
        {QStringLiteral("<b>&</b>"), QStringLiteral("&lt;b&gt;&amp;&lt;/b&gt;")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToEditorHtml(c.Text), c.Html) << c.Text.toStdString();
    // A Graph body without contentType is treated as text and converted; an HTML body is passed
    // through unchanged; a null body gives an empty string.
    const TJson text = TJson::parse(R"({"content":"a  b"})");
    EXPECT_EQ(GraphBodyToHtml(&text), QStringLiteral("a &nbsp;b"));
    const TJson html = TJson::parse(R"({"contentType":"HTML","content":"<p>x</p>"})");
    EXPECT_EQ(GraphBodyToHtml(&html), QStringLiteral("<p>x</p>"));
    EXPECT_EQ(GraphBodyToHtml(nullptr), QString());
}

// The address is the text between < and > when they come in that order; otherwise the trimmed line
// is taken whole, as with "x> <y".
TEST(EventEditAttendees, LinesAddressesAndTyping)
{
    const struct
    {
        QString Line, Address;
    } addresses[] = {
        {QStringLiteral("Anne <anne@x.fr>"), QStringLiteral("anne@x.fr")},
        {QStringLiteral("  bob@x.fr "), QStringLiteral("bob@x.fr")},
        {QStringLiteral("x> <y"), QStringLiteral("x> <y")},
    };
    for (const auto &c : addresses)
        EXPECT_EQ(AttendeeAddress(c.Line), c.Address) << c.Line.toStdString();

    // A line is "Name <address>", or the bare address when the name is empty or equal to it
    // ignoring case; a refused address leaves the list untouched.
    QStringList lines;
    EXPECT_TRUE(AddAttendeeLine(lines, QStringLiteral("Anne"), QStringLiteral("anne@x.fr")));
    // The same address in capitals, a bare name equal to the address, an
    // empty one and one with a line break are not added.
    EXPECT_FALSE(AddAttendeeLine(lines, QStringLiteral("ANNE@X.FR"), QStringLiteral("ANNE@X.FR")));
    EXPECT_FALSE(AddAttendeeLine(lines, QString(), QStringLiteral("  ")));
    EXPECT_FALSE(AddAttendeeLine(lines, QString(), QStringLiteral("eve@x.fr\r\nBcc: z@y")));
    EXPECT_TRUE(AddAttendeeLine(lines, QStringLiteral("bob@x.fr"), QStringLiteral("Bob@x.fr")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Anne <anne@x.fr>"), QStringLiteral("Bob@x.fr")}));

    // Separators ; and , split typed text into finished pieces; the unfinished tail is trimmed
    // into Rest, and Split tells whether any separator was found.
    const TTypedAttendees pasted = SplitTypedAttendees(QStringLiteral("a@x.fr;b@x.fr, par "));
    EXPECT_TRUE(pasted.Split);
    EXPECT_EQ(pasted.Pieces, (QStringList{QStringLiteral("a@x.fr"), QStringLiteral("b@x.fr")}));
    EXPECT_EQ(pasted.Rest, QStringLiteral("par"));
    EXPECT_FALSE(SplitTypedAttendees(QStringLiteral("Anne <a@x.fr>")).Split);

    // The text still typed is read like a line.
    QStringList sent;
    QString bad;
    // Each stored line gives its address, then the trimmed typed text does, in that order.
    ASSERT_TRUE(CollectAttendeeAddresses(lines, QStringLiteral(" Zoé <zoe@x.fr> "), sent, bad));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("anne@x.fr"), QStringLiteral("Bob@x.fr"), QStringLiteral("zoe@x.fr")}));
    // A line break in the typed text fails the whole collection and hands the text back in bad.
    EXPECT_FALSE(CollectAttendeeAddresses(lines, QStringLiteral("z@x.fr\nX-Evil: 1"), sent, bad));
    EXPECT_EQ(bad, QStringLiteral("z@x.fr\nX-Evil: 1"));
}

// Matching ignores case and looks at names and addresses, so Paul matches through "anneau"; a row
// without an address is skipped, and only the first of several addresses separated by ; is
// offered.
TEST(EventEditSuggestions, ContactsPeopleAndMerge)
{
    QList<TContactRow> rows;
    rows.append({QStringLiteral("1"), QStringLiteral("Anne Martin"), QStringLiteral("anne@x.fr;a2@x.fr"), {}});
    rows.append({QStringLiteral("2"), QStringLiteral("Sans adresse Anne"), QString(), {}});
    rows.append({QStringLiteral("3"), QStringLiteral("Paul"), QStringLiteral("p@anneau.fr"), {}});
    for (int i = 0; i < 12; ++i)
        rows.append({QString::number(10 + i), QStringLiteral("Zed %1").arg(i), QStringLiteral("z%1@x.fr").arg(i), {}});
    EXPECT_EQ(ContactMatches(rows, QStringLiteral("ANNE")),
              (QList<TNameEmailEv>{{QStringLiteral("Anne Martin"), QStringLiteral("anne@x.fr")},
                                   {QStringLiteral("Paul"), QStringLiteral("p@anneau.fr")}}));
    // Twelve Zed rows match, but the list is cut to kMaxSuggestions.
    EXPECT_EQ(ContactMatches(rows, QStringLiteral("zed")).size(), kMaxSuggestions);

    // Each person gives the first scored address; a missing name is replaced by the address, and
    // people with an empty or missing address list are dropped.
    const TJson people = TJson::parse(R"({"value":[
        {"displayName":"ANNE Graph","scoredEmailAddresses":[{"address":"Anne@X.fr"}]},
        {"scoredEmailAddresses":[{"address":"sans.nom@x.fr"}]},
        {"displayName":"Vide","scoredEmailAddresses":[]},
        {"displayName":"Rien"}]})");
    const QList<TNameEmailEv> graph = GraphPeopleMatchesFrom(people);
    EXPECT_EQ(graph, (QList<TNameEmailEv>{{QStringLiteral("ANNE Graph"), QStringLiteral("Anne@X.fr")},
                                          {QStringLiteral("sans.nom@x.fr"), QStringLiteral("sans.nom@x.fr")}}));
    // The cache's name wins.
    EXPECT_EQ(MergeSuggestions(ContactMatches(rows, QStringLiteral("anne")), graph),
              (QList<TNameEmailEv>{{QStringLiteral("Anne Martin"), QStringLiteral("anne@x.fr")},
                                   {QStringLiteral("Paul"), QStringLiteral("p@anneau.fr")},
                                   {QStringLiteral("sans.nom@x.fr"), QStringLiteral("sans.nom@x.fr")}}));
    // An empty name still gives a leading space before the bracketed address.
    EXPECT_EQ(SuggestionLine({QString(), QStringLiteral("a@x.fr")}), QStringLiteral(" <a@x.fr>"));
}

// ---- Accounts and calendars (settings and rights of a profile) ----------------------

class EventEditChoices : public ProfileTest
{
protected:
    // The profile is set up first, then restriction rules and the activated-calendar setting are
    // cleared, so each test starts with no rules and nothing activated.
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetRestrictionState();
        AppSettings::CalendarActivatedIds.Set(QString());
    }
    void TearDown() override
    {
        ResetRestrictionState();
        ProfileTest::TearDown();
    }
    // Builds an account whose calendar list counts as loaded and registers each calendar under the
    // account's email; Accounts owns the entry, so the returned pointer lives as long as the
    // fixture.
    TMailboxEntry *Add(const QString &AEmail, const QList<TCalendarInfo> &ACalendars)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->DisplayLabel = AEmail;
        entry->Calendars.Set(ACalendars);
        entry->CalendarsLoaded = true;
        for (const TCalendarInfo &c : ACalendars)
            RegisterCalendar(AEmail, c.Id, c.Name, c.IsDefault);
        Accounts.push_back(std::move(entry));
        return Accounts.back().get();
    }
    static void Restrict(const char *AJson)
    {
        const TJson rules = TJson::parse(AJson);
        ApplyMailboxRestrictions(&rules);
    }
    TEventAccountList Accounts;
};

// Only "Lecture" is made read-only for ann; the default calendar's line gets " (par défaut)" after
// its name.
TEST_F(EventEditChoices, Calendars)
{
    TMailboxEntry *ann = Add(QStringLiteral("ann@x.fr"), {{QStringLiteral("c1"), QStringLiteral("Travail"), false},
                                                          {QStringLiteral("c2"), QStringLiteral("Perso"), true},
                                                          {QStringLiteral("c3"), QStringLiteral("Lecture"), false}});
    TMailboxEntry *none = Add(QStringLiteral("none@x.fr"), {});
    Restrict(R"({"mailboxRestrictions":{"ann@x.fr":{"calendarRules":[{"name":"Lecture","right":"read"}]}}})");
    using L = TEventCalendarLine;
    const L work{QStringLiteral("Travail"), QStringLiteral("c1")};
    const L perso{QStringLiteral("Perso (par défaut)"), QStringLiteral("c2")};
    const L reading{QStringLiteral("Lecture"), QStringLiteral("c3")};
    int chosen = -1;
    // Nothing activated: every writable calendar, the default one chosen.
    EXPECT_EQ(EventCalendarChoices(ann, QString(), false, chosen), (QList<L>{work, perso}));
    EXPECT_EQ(chosen, 1);
    // With nothing activated, a preferred id, matched ignoring case, narrows the list to that one
    // calendar.
    EXPECT_EQ(EventCalendarChoices(ann, QStringLiteral("C1"), false, chosen), (QList<L>{work}));
    EXPECT_EQ(chosen, 0);
    // Editing lists the read-only calendar too.
    EXPECT_EQ(EventCalendarChoices(ann, QStringLiteral("c3"), true, chosen), (QList<L>{reading}));
    EXPECT_EQ(chosen, 0);
    SetCalendarActivated(QStringLiteral("ann@x.fr"), QStringLiteral("c1"), true);
    // Once c1 is activated only activated calendars are listed; a preferred writable one, c2, is
    // appended and chosen.
    EXPECT_EQ(EventCalendarChoices(ann, QString(), false, chosen), (QList<L>{work}));
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(EventCalendarChoices(ann, QStringLiteral("c2"), false, chosen), (QList<L>{work, perso}));
    EXPECT_EQ(chosen, 1);
    // An unknown preferred id: the first line.
    EXPECT_EQ(EventCalendarChoices(ann, QStringLiteral("gone"), true, chosen), (QList<L>{work}));
    EXPECT_EQ(chosen, 0);
    // An account without calendars gets one placeholder line with an empty id.
    EXPECT_EQ(EventCalendarChoices(none, QString(), false, chosen), (QList<L>{{kDefaultCalendarLine, QString()}}));
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(EventCalendarChoices(nullptr, QString(), false, chosen).isEmpty());
}

// ro is made read-only as a whole, so it never counts as having a writable calendar.
TEST_F(EventEditChoices, Accounts)
{
    TMailboxEntry *ann = Add(QStringLiteral("ann@x.fr"), {{QStringLiteral("c1"), QStringLiteral("Travail"), true}});
    TMailboxEntry *bob = Add(QStringLiteral("bob@x.fr"), {{QStringLiteral("b1"), QStringLiteral("Agenda"), true}});
    TMailboxEntry *ro = Add(QStringLiteral("ro@x.fr"), {{QStringLiteral("r1"), QStringLiteral("Agenda"), true}});
    Restrict(R"({"mailboxRestrictions":{"ro@x.fr":{"calendarReadOnly":true}}})");
    int chosen = -1;
    // Nothing activated: every account with a writable calendar, unless a
    // preferred one is given.
    EXPECT_EQ(EventAccountChoices(Accounts, nullptr, chosen), (QList<TMailboxEntry *>{ann, bob}));
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(EventAccountChoices(Accounts, bob, chosen), (QList<TMailboxEntry *>{bob}));
    EXPECT_EQ(chosen, 0);
    SetCalendarActivated(QStringLiteral("bob@x.fr"), QStringLiteral("b1"), true);
    EXPECT_EQ(EventAccountChoices(Accounts, nullptr, chosen), (QList<TMailboxEntry *>{bob}));
    EXPECT_EQ(chosen, 0);
    // The preferred account is listed without an activated calendar.
    EXPECT_EQ(EventAccountChoices(Accounts, ann, chosen), (QList<TMailboxEntry *>{ann, bob}));
    EXPECT_EQ(chosen, 0);
    // A read-only preferred account is ignored and the usual list is given.
    EXPECT_EQ(EventAccountChoices(Accounts, ro, chosen), (QList<TMailboxEntry *>{bob}));
    EXPECT_EQ(chosen, 0);
    Restrict(R"({"mailboxRestrictions":{"ann@x.fr":{"calendarReadOnly":true},"bob@x.fr":{"calendarReadOnly":true},
                 "ro@x.fr":{"calendarReadOnly":true}}})");
    // With no writable account the list is empty and chosen is set to -1.
    EXPECT_TRUE(EventAccountChoices(Accounts, ann, chosen).isEmpty());
    EXPECT_EQ(chosen, -1);
}

// ---- Graph writes ---------------------------------------------------------------------

TEST_F(EventEditTimes, UpdateObjects)
{
    // 14 March 2024 is a Thursday; ReminderMinutes -1 means no reminder.
    TEventInput input;
    input.Subject = QStringLiteral("Revue");
    input.BodyHtml = QStringLiteral("<p>Ordre</p>");
    input.Start = L(14, 9, 30);
    input.End = L(14, 10, 0);
    input.ReminderMinutes = -1;
    TRecurrenceRule weekly = DefaultRecurrenceRule();
    weekly.PatternType = rptWeekly;
    // Index 4 comes out as "thursday" below, so the array counts from Sunday at 0.
    weekly.DaysOfWeek[4] = true;
    weekly.RangeType = rrtNoEnd;
    weekly.RangeStartDate = QDate(2024, 3, 14);
    // The whole dump is compared as a string, so key order matters; local wall times are written
    // with the Windows name of the Paris zone, and location is always present, even when empty.
    const std::string head =
        R"({"subject":"Revue","body":{"contentType":"HTML","content":"<p>Ordre</p>"},)"
        R"("start":{"dateTime":"2024-03-14T09:30:00","timeZone":"Romance Standard Time"},)"
        R"("end":{"dateTime":"2024-03-14T10:00:00","timeZone":"Romance Standard Time"},"isAllDay":false,)"
        R"("location":{"displayName":""},)";
    const struct
    {
        const char *Name;
        int Reminder;
        QStringList Attendees;
        bool Recurring, Series;
        std::string Tail;
    } cases[] = {
        {"no reminder, no attendee", -1, {}, false, false, R"("isReminderOn":false,"attendees":[]})"},
        {"reminder and attendees", 30, {QStringLiteral("a@x.fr"), QStringLiteral("b@x.fr")}, false, false,
         R"("isReminderOn":true,"reminderMinutesBeforeStart":30,"attendees":[)"
         R"({"emailAddress":{"address":"a@x.fr"},"type":"required"},)"
         R"({"emailAddress":{"address":"b@x.fr"},"type":"required"}]})"},
        {"an occurrence never carries the rule", 0, {}, true, false,
         R"("isReminderOn":true,"reminderMinutesBeforeStart":0,"attendees":[]})"},
        {"a series does", -1, {}, true, true,
         R"("isReminderOn":false,"attendees":[],"recurrence":{"pattern":{"type":"weekly","interval":1,)"
         R"("daysOfWeek":["thursday"],"firstDayOfWeek":"monday"},"range":{"type":"noEnd","startDate":"2024-03-14",)"
         R"("recurrenceTimeZone":"Romance Standard Time"}}})"},
        {"a series unchecked keeps its rule untouched", -1, {}, false, true,
         R"("isReminderOn":false,"attendees":[]})"},
    };
    for (const auto &c : cases) {
        TEventInput in = input;
        in.ReminderMinutes = c.Reminder;
        in.Attendees = c.Attendees;
        in.Recurring = c.Recurring;
        in.Recurrence = weekly;
        EXPECT_EQ(GraphEventUpdateObject(in, c.Series).dump(), head + c.Tail) << c.Name;
    }
}

TEST(EventEditGraphZone, WindowsNameOfTheLocalZone)
{
    const struct
    {
        QByteArray Zone;
        const char *Expected;
    } cases[] = {
        {"Europe/Paris", R"({"dateTime":"2024-07-01T09:00:00","timeZone":"Romance Standard Time"})"},
        {"America/New_York", R"({"dateTime":"2024-07-01T09:00:00","timeZone":"Eastern Standard Time"})"},
    };
    for (const auto &c : cases) {
        SetCalLocalZone(QTimeZone(c.Zone));
        // The local wall time is written unchanged with the zone's Windows name.
        EXPECT_EQ(GraphDateTimeObject(LocalFromWall(QDate(2024, 7, 1), QTime(9, 0))).dump(), c.Expected)
            << c.Zone.constData();
    }
    // A zone without a Windows name: UTC with the time converted.
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("UTC+03:00")));
    EXPECT_EQ(GraphDateTimeObject(LocalFromWall(QDate(2024, 7, 1), QTime(9, 0))).dump(),
              R"({"dateTime":"2024-07-01T06:00:00","timeZone":"UTC"})");
    // This test has no fixture, so it restores the default zone itself.
    SetCalLocalZone(QTimeZone());
}

// ---- Reading an event for the editor ----------------------------------------------------

TEST_F(EventEditTimes, GraphEventsAsShown)
{
    // 08:00 UTC is 09:00 in Paris winter time; the attendee with an empty address is dropped, and
    // one without a name takes its address as name.
    const TJson event = TJson::parse(R"({"subject":"Point","type":"seriesMaster",
        "start":{"dateTime":"2024-03-04T08:00:00.0000000","timeZone":"UTC"},
        "end":{"dateTime":"2024-03-04T09:00:00.0000000","timeZone":"UTC"},
        "isReminderOn":true,"reminderMinutesBeforeStart":25,
        "attendees":[{"emailAddress":{"address":"a@x.fr","name":"Anne"}},{"emailAddress":{"address":""}},
                     {"emailAddress":{"address":"b@x.fr"}}],
        "body":{"contentType":"text","content":"x  y"},
        "recurrence":{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd","startDate":"2024-03-04"}}})");
    // L(1, 12) stands for now and is used only when the event has no times.
    const TLoadedEvent loaded = EventFromGraphJson(event, L(1, 12));
    EXPECT_EQ(loaded.Input.Start, L(4, 9));
    EXPECT_EQ(loaded.Input.End, L(4, 10));
    EXPECT_EQ(loaded.Input.ReminderMinutes, 25);
    EXPECT_EQ(loaded.Attendees, (QList<TNameEmailEv>{{QStringLiteral("Anne"), QStringLiteral("a@x.fr")},
                                                     {QStringLiteral("b@x.fr"), QStringLiteral("b@x.fr")}}));
    EXPECT_EQ(loaded.Input.BodyHtml, QStringLiteral("x &nbsp;y"));
    // A seriesMaster is edited as the whole series, and its recurrence is read into the input.
    EXPECT_TRUE(loaded.Identity.IsSeriesTarget);
    EXPECT_TRUE(loaded.Input.Recurring);
    EXPECT_EQ(loaded.Input.Recurrence.PatternType, rptDaily);

    // Missing times: now, and the end at the start; an all-day event keeps
    // its dates as written.
    const TLoadedEvent bare = EventFromGraphJson(TJson::parse(R"({"type":"occurrence"})"), L(1, 12));
    EXPECT_EQ(bare.Input.Start, L(1, 12));
    EXPECT_EQ(bare.Input.End, L(1, 12));
    EXPECT_FALSE(bare.Identity.IsSeriesTarget);
    // Without isReminderOn the reminder is off, -1.
    EXPECT_EQ(bare.Input.ReminderMinutes, -1);
    const TLoadedEvent day = EventFromGraphJson(TJson::parse(R"({"isAllDay":true,
        "start":{"dateTime":"2024-03-06T00:00:00.0000000"},"end":{"dateTime":"2024-03-07T00:00:00.0000000"}})"),
                                                L(1, 12));
    // All-day dates carry no zone and are read as Paris wall dates.
    EXPECT_EQ(day.Input.Start, L(6, 0));
    EXPECT_EQ(day.Input.End, L(7, 0));
}

// An ICS series with a weekly rule and one moved occurrence, the override for 11 March.
TEST_F(EventEditTimes, CalDavResourcesAsShown)
{
    const QString series = QStringLiteral(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\nBEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART:20240304T080000Z\r\nDTEND:20240304T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\nSUMMARY:Point\r\n"
        "DESCRIPTION:ligne 1\\nligne 2\r\nATTENDEE:mailto:a@x.fr\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:s1\r\n"
        "DTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:20240311T080000Z\r\nDTSTART:20240311T100000Z\r\n"
        "DTEND:20240311T110000Z\r\nSUMMARY:Point déplacé\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    TLoadedEvent e;
    QString error;
    // An invalid QDateTime asks for the whole series rather than one occurrence.
    ASSERT_TRUE(EventFromIcsText(series, QDateTime(), e, error)) << error.toStdString();
    EXPECT_TRUE(e.Identity.IsSeriesTarget);
    EXPECT_FALSE(e.Identity.OneOccurrence());
    EXPECT_EQ(e.Identity.Uid, QStringLiteral("s1"));
    // The rule is written out in full: INTERVAL=1 is added, and BYDAY=MO comes from DTSTART, as 4
    // March 2024 is a Monday.
    EXPECT_EQ(e.Identity.MasterRRule, QStringLiteral("FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;COUNT=5"));
    // The escaped \n in DESCRIPTION becomes <br>.
    EXPECT_EQ(e.Input.BodyHtml, QStringLiteral("ligne 1<br>ligne 2"));
    EXPECT_EQ(e.Attendees, (QList<TNameEmailEv>{{QStringLiteral("a@x.fr"), QStringLiteral("a@x.fr")}}));
    // One occurrence: its override, or the master moved to its start.
    ASSERT_TRUE(EventFromIcsText(series, L(11, 9), e, error));
    EXPECT_TRUE(e.Identity.OneOccurrence());
    EXPECT_FALSE(e.Identity.IsSeriesTarget);
    EXPECT_EQ(e.Input.Subject, QStringLiteral("Point déplacé"));
    EXPECT_EQ(e.Input.Start, L(11, 11));
    // 18 March has no override, so the master is moved to 09:00 that day and keeps its one-hour
    // length.
    ASSERT_TRUE(EventFromIcsText(series, L(18, 9), e, error));
    EXPECT_EQ(e.Input.Subject, QStringLiteral("Point"));
    EXPECT_EQ(e.Input.Start, L(18, 9));
    EXPECT_EQ(e.Input.End, L(18, 10));

    // A resource that holds only an override is edited through it.
    QString overrideOnly = series;
    // Everything before the override block is cut, then the calendar header is put back, leaving
    // an override with no master.
    overrideOnly.remove(0, overrideOnly.indexOf(QStringLiteral("BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID")));
    overrideOnly.prepend(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\n"));
    ASSERT_TRUE(EventFromIcsText(overrideOnly, QDateTime(), e, error)) << error.toStdString();
    EXPECT_EQ(e.Input.Subject, QStringLiteral("Point déplacé"));
    EXPECT_FALSE(e.Identity.IsSeriesTarget);

    // Text that is not a calendar fails with this message.
    EXPECT_FALSE(EventFromIcsText(QStringLiteral("pas du tout"), QDateTime(), e, error));
    EXPECT_EQ(error, QStringLiteral("Evenement CalDAV illisible."));
}

// ---- The in-place rewrite of a stored single event -------------------------------------

TEST_F(EventEditTimes, SingleEventRewrittenInPlace)
{
    // A stored event holding lines the editor does not manage: DURATION, ORGANIZER, attendee
    // parameters, CATEGORIES, an X- property and a VALARM.
    const QString stored = QStringLiteral(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//autre//FR\r\nBEGIN:VEVENT\r\nUID:one\r\n"
        "DTSTAMP:20240101T000000Z\r\nDTSTART:20240304T080000Z\r\nDURATION:PT1H\r\nSUMMARY:Avant\r\n"
        "ORGANIZER;CN=Chef:mailto:chef@x.fr\r\nATTENDEE;PARTSTAT=ACCEPTED;CN=Anne:mailto:a@x.fr\r\n"
        "ATTENDEE:mailto:gone@x.fr\r\nCATEGORIES:Projet\r\nX-OTHER-APP:garde\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
        "TRIGGER:-PT10M\r\nDESCRIPTION:Rappel\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString edited = BuildIcsEvent(QStringLiteral("Après"), QStringLiteral("Salle B"), QString(), L(4, 10),
                                         L(4, 11, 30), false, {QStringLiteral("a@x.fr"), QStringLiteral("new@x.fr")},
                                         TRecurrenceRule(), false, QStringLiteral("one"));
    QString text;
    // Lines the editor does not manage stay, a kept attendee keeps its parameters, a removed one
    // goes, a new one is added, and the stored PRODID stays.
    ASSERT_TRUE(IcsRewriteSingleEvent(stored, edited, text));
    for (const char *kept : {"ORGANIZER;CN=Chef:mailto:chef@x.fr", "ATTENDEE;PARTSTAT=ACCEPTED;CN=Anne:mailto:a@x.fr",
                             "CATEGORIES:Projet", "X-OTHER-APP:garde", "BEGIN:VALARM", "TRIGGER:-PT10M",
                             "SUMMARY:Après", "LOCATION:Salle B", "new@x.fr", "PRODID:-//autre//FR"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("gone@x.fr")));
    // The new end replaces the duration.
    EXPECT_FALSE(text.contains(QLatin1String("DURATION")));
    QList<TIcsParsedEvent> events;
    // Parsing the result back checks the new times, 10:00 to 11:30 local.
    ASSERT_TRUE(ParseIcsText(text, events));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].StartLocal, L(4, 10));
    EXPECT_EQ(events[0].EndLocal, L(4, 11, 30));

    // A series is not a single event; under a new UID every block follows.
    const QString series = QString(stored).replace(QStringLiteral("DURATION:PT1H\r\n"),
                                                   QStringLiteral("DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n"));
    // An RRULE makes the stored event a series, so the in-place rewrite is refused.
    EXPECT_FALSE(IcsRewriteSingleEvent(series, edited, text));
    const QString renamed = IcsWithUid(series, QStringLiteral("neuf@tolvi"));
    EXPECT_TRUE(renamed.contains(QLatin1String("UID:neuf@tolvi")));
    EXPECT_FALSE(renamed.contains(QLatin1String("UID:one")));
    // Lines other than UID are carried over unchanged.
    EXPECT_TRUE(renamed.contains(QLatin1String("X-OTHER-APP:garde")));
}

} // namespace
