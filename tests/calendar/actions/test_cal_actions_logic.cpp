// The rules of the calendar commands, the event view and the search that
// need no server: the copied event, where a paste goes, the questions and
// command states, how an ".ics" file is cut into what is imported together,
// the event view's texts and page, and the search's rows and summary.

#include "uCalActions.h"
#include "uCalSearch.h"
#include "uCalZone.h"
#include "uEventDetailLogic.h"
#include "uIcs.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print QString values in quotes in failure messages instead of as raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Every test runs with the local zone set to Europe/Paris, so L() and the expected wall times are
// fixed; TearDown clears it with a default QTimeZone.
class CalActionsLogic : public ::testing::Test
{
protected:
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris"))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
};

// A wall-clock time in the user's local zone, in the fixed year all the files here use.
QDateTime L(int AMonth, int ADay, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate(2024, AMonth, ADay), QTime(AHour, AMinute));
}

TCalEventRow Row(const QDateTime &AStart, const QDateTime &AEnd)
{
    TCalEventRow row;
    // The row's subject is what a copied event falls back to when the server gives none, as the
    // cases below show.
    row.Subject = QStringLiteral("Ligne");
    row.EventId = QStringLiteral("ev1");
    row.StartLocal = AStart;
    row.EndLocal = AEnd;
    return row;
}

// Wraps VEVENT blocks in a minimal VCALENDAR with CRLF line endings.
QString Calendar(const QString &AEvents)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//autre//FR\r\n") + AEvents +
           QStringLiteral("END:VCALENDAR\r\n");
}

// A weekly series of four Mondays from 4 March 2024 at 09:00 UTC, its
// second Monday excluded and its third moved to 11:00, with an alarm; then
// an event of its own.
const QString kSeriesFile = Calendar(QStringLiteral(
    "BEGIN:VEVENT\r\nUID:serie@x\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:20240311T090000Z\r\nSUMMARY:Réunion hebdo\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:seul@x\r\nDTSTART:20240305T120000Z\r\nDTEND:20240305T130000Z\r\nSUMMARY:Déjeuner\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:serie@x\r\nRECURRENCE-ID:20240318T090000Z\r\nDTSTART:20240318T110000Z\r\n"
    "DTEND:20240318T120000Z\r\nSUMMARY:Réunion déplacée\r\nEND:VEVENT\r\n"));

} // namespace

TEST_F(CalActionsLogic, CopiedGraphEventTakesTheServerFieldsAndTheRowTimes)
{
    // Row from 09:30 to 10:45: the copy's duration is 75 minutes and its start time of day 09:30,
    // both taken from the row.
    const TCalEventRow row = Row(L(3, 4, 9, 30), L(3, 4, 10, 45));
    const TJson withReminder = TJson::parse(R"({"subject":"Point","body":{"content":"<p>x</p>"},
        "location":{"displayName":"Salle 2"},"isAllDay":false,"isReminderOn":true,"reminderMinutesBeforeStart":30,
        "attendees":[{"emailAddress":{"address":"a@x.fr"}},{"emailAddress":{"address":""}},
                     {"emailAddress":{"address":"b@x.fr"}}]})");
    const TCalClipboardEvent clip = ClipboardFromGraphJson(withReminder, row);
    EXPECT_TRUE(clip.Valid);
    EXPECT_EQ(clip.Subject, "Point");
    EXPECT_EQ(clip.BodyHtml, "<p>x</p>");
    EXPECT_EQ(clip.Location, "Salle 2");
    // Three attendees in, two out: the one with an empty address is dropped.
    EXPECT_EQ(clip.Attendees, QStringList({"a@x.fr", "b@x.fr"}));
    EXPECT_EQ(clip.ReminderMinutes, 30);
    EXPECT_EQ(clip.DurationMinutes, 75);
    EXPECT_EQ(clip.StartTimeOfDay, QTime(9, 30));

    const struct
    {
        const char *Json;
        int Reminder;
        const char *Subject;
    } cases[] = {
        {R"({"isReminderOn":false,"reminderMinutesBeforeStart":30})", -1, "Ligne"},
        {R"({"isReminderOn":true})", 15, "Ligne"},
        {R"({"subject":"S"})", -1, "S"},
    };
    for (const auto &c : cases) {
        const TCalClipboardEvent other = ClipboardFromGraphJson(TJson::parse(c.Json), row);
        EXPECT_EQ(other.ReminderMinutes, c.Reminder) << c.Json;
        EXPECT_EQ(other.Subject, c.Subject) << c.Json;
    }
}

TEST_F(CalActionsLogic, CopiedCalDavEventIsTheSeriesMaster)
{
    TCalClipboardEvent clip;
    QString error;
    // The override comes first in the resource; the master is copied.
    const QString text = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nUID:u\r\nRECURRENCE-ID:20240311T090000Z\r\nDTSTART:20240311T110000Z\r\n"
        "DTEND:20240311T120000Z\r\nSUMMARY:Déplacée\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\nRRULE:FREQ=WEEKLY\r\n"
        "SUMMARY:Série\r\nDESCRIPTION:a < b\r\nLOCATION:Ici\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
        "TRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n"));
    // The row has the override's times, but the master's fields are copied: its DTSTART and DTEND
    // give 60 minutes, TRIGGER -PT5M gives 5.
    ASSERT_TRUE(ClipboardFromIcsText(text, Row(L(3, 11, 12), L(3, 11, 13)), clip, error)) << error.toStdString();
    EXPECT_EQ(clip.Subject, "Série");
    EXPECT_EQ(clip.Location, "Ici");
    // A plain-text description is HTML-escaped into the body.
    EXPECT_TRUE(clip.BodyHtml.contains("a &lt; b"));
    EXPECT_EQ(clip.ReminderMinutes, 5);
    EXPECT_EQ(clip.DurationMinutes, 60);

    // Text that is no calendar fails with this error text.
    EXPECT_FALSE(ClipboardFromIcsText(QStringLiteral("pas du tout"), Row(L(3, 4, 9), L(3, 4, 10)), clip, error));
    EXPECT_EQ(error, "evenement illisible");
}

TEST_F(CalActionsLogic, PasteKeepsTheTimeOfDayInTheMonthViewAndTakesTheHourElsewhere)
{
    TCalClipboardEvent clip;
    clip.Valid = true;
    clip.StartTimeOfDay = QTime(14, 15);
    clip.DurationMinutes = 90;
    QDateTime start, end;
    // In the month view the clip keeps its own 14:15 on the target day, ignoring the 08:42 there;
    // end is 14:15 + 90 min = 15:45.
    PasteTimes(clip, L(3, 20, 8, 42), true, start, end);
    EXPECT_EQ(start, L(3, 20, 14, 15));
    EXPECT_EQ(end, L(3, 20, 15, 45));
    // Elsewhere the target's hour is the start: 08:00, ending 09:30.
    PasteTimes(clip, L(3, 20, 8), false, start, end);
    EXPECT_EQ(start, L(3, 20, 8));
    EXPECT_EQ(end, L(3, 20, 9, 30));
    // Across the change to summer time the length stays 90 minutes.
    PasteTimes(clip, L(3, 31, 1), false, start, end);
    // Measured in seconds, not wall time: from 01:00 that night, 90 real minutes end at 03:30 on
    // the clock.
    EXPECT_EQ(start.secsTo(end), 90 * 60);
}

TEST_F(CalActionsLogic, DeleteQuestionsAndCommandStates)
{
    EXPECT_EQ(DeleteQuestionText(TCalDeleteKind::Event, "Point"), "Supprimer définitivement l'évènement \"Point\" ?");
    EXPECT_EQ(DeleteQuestionText(TCalDeleteKind::Occurrence, "50%"),
              "Supprimer définitivement CETTE OCCURRENCE de la série \"50%\" ?");
    EXPECT_EQ(DeleteQuestionText(TCalDeleteKind::Series, "P"),
              "Supprimer définitivement TOUTE LA SÉRIE récurrente \"P\" ?");

    // Delete and Export are expected to follow Edit in each case: no row disables them all; Move
    // needs a single, non-recurring event and at least two accounts.
    TCalEventRow single = Row(L(3, 4, 9), L(3, 4, 10));
    TCalEventRow recurring = single;
    recurring.IsRecurring = true;
    const struct
    {
        const TCalEventRow *Row;
        int Accounts;
        bool Edit, Move;
    } cases[] = {
        {nullptr, 2, false, false},
        {&single, 1, true, false},
        {&single, 2, true, true},
        {&recurring, 2, true, false},
    };
    for (const auto &c : cases) {
        const TCalActionStates s = CalendarActionStates(c.Row, c.Accounts);
        EXPECT_EQ(s.Edit, c.Edit);
        EXPECT_EQ(s.Delete, c.Edit);
        EXPECT_EQ(s.Export, c.Edit);
        EXPECT_EQ(s.Move, c.Move) << c.Accounts;
    }
}

TEST_F(CalActionsLogic, ImportKeepsASeriesWithItsOverridesAndAlarms)
{
    // Blocks sharing a UID form one unit, so the series and its override travel together and the
    // lone event is a unit of its own.
    const QList<TIcsImportUnit> units = IcsImportUnits(kSeriesFile);
    ASSERT_EQ(units.size(), 2);
    ASSERT_EQ(units[0].Events.size(), 2);
    EXPECT_EQ(units[0].Events[0].Subject, "Réunion hebdo");
    EXPECT_EQ(units[0].Events[1].Subject, "Réunion déplacée");
    ASSERT_EQ(units[1].Events.size(), 1);
    EXPECT_EQ(units[1].Events[0].Subject, "Déjeuner");
    // The series' text holds its blocks only, with the exclusion and alarm.
    EXPECT_TRUE(units[0].Text.contains("EXDATE:20240311T090000Z"));
    EXPECT_TRUE(units[0].Text.contains("TRIGGER:-PT10M"));
    EXPECT_FALSE(units[0].Text.contains("Déjeuner"));
    EXPECT_FALSE(units[1].Text.contains("Réunion"));
    // Its occurrences are exactly the file's: 4, 18 (moved to 12:00 local) and 25 March.
    QList<TIcsParsedEvent> parsed;
    ASSERT_TRUE(ParseIcsText(IcsWithUid(units[0].Text, QStringLiteral("neuf@tolvi")), parsed));
    QList<QDateTime> starts;
    for (const TIcsParsedEvent &o : ExpandIcsOccurrences(parsed, L(3, 1, 0), L(4, 30, 0)))
        starts << o.StartLocal;
    // Sorted so the comparison does not depend on expansion order.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, QList<QDateTime>({L(3, 4, 10), L(3, 18, 12), L(3, 25, 10)}));

    // Blocks without UID stay apart; a file without events gives nothing.
    const QString noUid = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nDTSTART:20240304T090000Z\r\nSUMMARY:A\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20240305T090000Z\r\nSUMMARY:B\r\nEND:VEVENT\r\n"));
    // Without a UID each block is its own unit.
    EXPECT_EQ(IcsImportUnits(noUid).size(), 2);
    EXPECT_TRUE(IcsImportUnits(Calendar(QString())).isEmpty());
}

TEST_F(CalActionsLogic, EventViewTexts)
{
    // The start has no zone mark and shows at 09:00 Paris, so it is read as UTC; the end is not a
    // date and shows empty.
    const TJson event = TJson::parse(R"({"subject":"Revue","start":{"dateTime":"2024-03-04T08:00:00.0000000"},
        "end":{"dateTime":"pas une date"},"location":{"displayName":"Salle"},"type":"occurrence",
        "seriesMasterId":"m1","organizer":{"emailAddress":{"address":"Moi@X.fr"}},
        "attendees":[{"emailAddress":{"address":"a@x.fr","name":"A@X.FR"},"status":{"response":"accepted"}},
                     {"emailAddress":{"address":"b@x.fr","name":"Bruno"},"status":{"response":"none"}},
                     {"emailAddress":{"name":"Sans adresse"}}]})");
    const TEventDetailTexts t = EventDetailTexts(event);
    EXPECT_EQ(t.Caption, "Evenement - Revue");
    EXPECT_EQ(t.Start, "04/03/2024 - 09:00:00");
    EXPECT_EQ(t.End, "");
    EXPECT_EQ(t.Location, "Salle");
    EXPECT_EQ(t.Repeats, "");
    EXPECT_EQ(t.ItemType, "occurrence");
    EXPECT_EQ(t.SeriesMasterId, "m1");
    // An empty event gets the "(sans objet)" subject and the "singleInstance" type.
    EXPECT_EQ(EventDetailTexts(TJson::object()).Subject, "(sans objet)");
    EXPECT_EQ(EventDetailTexts(TJson::object()).ItemType, "singleInstance");

    // The organizer match ignores case and also accepts any of the user's listed addresses;
    // all-empty input never matches.
    EXPECT_TRUE(UserIsOrganizer(t.Organizer, "moi@x.fr", {}));
    EXPECT_TRUE(UserIsOrganizer(t.Organizer, "autre@x.fr", {"MOI@x.fr"}));
    EXPECT_FALSE(UserIsOrganizer(t.Organizer, "autre@x.fr", {}));
    EXPECT_FALSE(UserIsOrganizer("", "", {""}));

    // The attendee with no address is dropped; a name equal to the address apart from case shows
    // the address alone, any other name as "Name <address>".
    const QList<TEventAttendeeLine> with = EventAttendeeLines(event, true);
    ASSERT_EQ(with.size(), 2);
    EXPECT_EQ(with[0].Text, "a@x.fr");
    EXPECT_EQ(with[0].Response, "Accepté");
    EXPECT_EQ(with[1].Text, "Bruno <b@x.fr>");
    EXPECT_EQ(with[1].Response, "En attente");
    // Without the second argument no response text is given.
    EXPECT_EQ(EventAttendeeLines(event, false)[1].Response, "");

    const struct
    {
        const char *In, *Out;
    } responses[] = {{"DECLINED", "Décliné"}, {"tentativelyAccepted", "Provisoire"}, {"organizer", "Organisateur"},
                     {"notResponded", "En attente"}, {"", "En attente"}, {"autre", "autre"}};
    for (const auto &r : responses)
        EXPECT_EQ(EventResponseText(r.In), r.Out) << r.In;

    const struct
    {
        const char *In, *Out;
    } addresses[] = {{"Bruno <b@x.fr>", "b@x.fr"}, {"  a@x.fr ", "a@x.fr"}, {"sans arobase", ""},
                     {"B <b @x.fr>", ""},        {"> a@x.fr <", ""},       {"", ""}};
    for (const auto &a : addresses)
        EXPECT_EQ(AttendeeLineAddress(a.In), a.Out) << a.In;
}

TEST_F(CalActionsLogic, EventViewPage)
{
    // A text body is escaped and put in a pre block; an event with no body still gets one.
    const QString text = EventDetailPage(TJson::parse(R"({"body":{"contentType":"text","content":"<b>gras</b>"}})"), false);
    EXPECT_TRUE(text.contains("&lt;b&gt;gras&lt;/b&gt;"));
    EXPECT_TRUE(text.contains("<pre"));
    EXPECT_TRUE(EventDetailPage(TJson::object(), false).contains("<pre"));

    const TJson html = TJson::parse(R"({"body":{"contentType":"HTML","content":
        "<p onclick=\"x()\">Bonjour</p><script>alert(1)</script><img src=\"https://loin.example/p.png\">"}})");
    // In HTML, scripts and event handlers are removed, and the remote image is left out unless the
    // second argument is true.
    const QString blocked = EventDetailPage(html, false);
    EXPECT_TRUE(blocked.contains("Bonjour"));
    EXPECT_FALSE(blocked.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(blocked.contains("onclick", Qt::CaseInsensitive));
    EXPECT_FALSE(blocked.contains("https://loin.example/p.png"));
    EXPECT_TRUE(EventDetailPage(html, true).contains("https://loin.example/p.png"));
}

TEST_F(CalActionsLogic, CalDavSearchRowsAndLimit)
{
    TCalRef ref;
    ref.CalendarId = QStringLiteral("/cal/");
    ref.CalendarName = QStringLiteral("Travail");
    TCalSearchRows rows;
    // The search ignores case, so "RÉUNION" matches both series subjects but not "Déjeuner": four
    // weekly dates minus the excluded one give 3 rows, each carrying the resource path as its id.
    AddCalDavSearchRows(kSeriesFile, QStringLiteral("/cal/r.ics"), ref, QStringLiteral("RÉUNION"), L(1, 1, 0),
                        L(12, 31, 0), rows);
    ASSERT_EQ(rows.Rows.size(), 3);
    for (const TCalEventRow &r : rows.Rows) {
        EXPECT_EQ(r.EventId, "/cal/r.ics");
        EXPECT_EQ(r.GraphItemType, "occurrence");
        EXPECT_TRUE(r.OccurrenceStartLocal.isValid());
    }
    // Unreadable text adds no rows and leaves the earlier ones.
    AddCalDavSearchRows(QStringLiteral("illisible"), QStringLiteral("/x"), ref, QStringLiteral("a"), L(1, 1, 0),
                        L(12, 31, 0), rows);
    EXPECT_EQ(rows.Rows.size(), 3);

    TCalSearchRows full;
    // The limit rows are accepted; the next one is refused, sets Truncated and is not added.
    for (int i = 0; i < kCalSearchMaxRows; ++i)
        EXPECT_TRUE(full.Add(TCalEventRow()));
    EXPECT_FALSE(full.Truncated);
    EXPECT_FALSE(full.Add(TCalEventRow()));
    EXPECT_TRUE(full.Truncated);
    EXPECT_EQ(full.Rows.size(), kCalSearchMaxRows);

    TCalSearchOutcome outcome;
    outcome.Rows = rows.Rows;
    EXPECT_EQ(CalSearchSummary("réu", 3, outcome), "Recherche \"réu\" dans 3 calendrier(s) : 3 résultat(s)");
    outcome.Truncated = true;
    outcome.FailedCalendars = 2;
    // Truncation adds the limit note, and failed calendars add their count with a pointer to the
    // log.
    EXPECT_EQ(CalSearchSummary("réu", 3, outcome),
              "Recherche \"réu\" dans 3 calendrier(s) : 3 résultat(s) (limité à 2000) (2 calendrier(s) en erreur, "
              "voir le journal)");
    EXPECT_EQ(CalSearchTimeText(L(3, 4, 9, 5), false), "04/03/2024 09:05");
    // An all-day start shows the date only.
    EXPECT_EQ(CalSearchTimeText(L(3, 4, 0), true), "04/03/2024");
    // The calendar's name comes with empty parentheses; a row from a calendar not in the list gets
    // an empty text.
    EXPECT_EQ(CalSearchCalendarText(rows.Rows[0], {ref}), "Travail ()");
    TCalEventRow elsewhere = rows.Rows[0];
    elsewhere.CalendarId = QStringLiteral("/autre/");
    EXPECT_EQ(CalSearchCalendarText(elsewhere, {ref}), "");
}

// A weekly series in Europe/Paris with its own VTIMEZONE, started on a
// winter Monday: the search and the calendar's week show every occurrence
// at its own wall time, summer ones included, whatever zone the user is in.
TEST_F(CalActionsLogic, SearchAndWeekShowASeriesAtItsLocalTimeInEverySeason)
{
    const QString file = Calendar(QStringLiteral(
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
        "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:hebdo@x\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Paris:20261214T093000\r\n"
        "DTEND;TZID=Europe/Paris:20261214T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:Point d'équipe\r\n"
        "END:VEVENT\r\n"));
    struct TCase
    {
        const char *Zone;   // the user's zone
        QDate Monday;
        const char *Shown;  // start as the lists show it
    };
    // Paris always shows 09:30; UTC shows 08:30 in winter and 07:30 in summer; New York shows
    // 04:30 in the March week when only the US has changed its clocks (UTC−4), and 03:30 in
    // summer.
    const TCase cases[] = {
        {"Europe/Paris", QDate(2026, 12, 14), "14/12/2026 09:30"},
        {"Europe/Paris", QDate(2027, 3, 22), "22/03/2027 09:30"},
        {"Europe/Paris", QDate(2027, 3, 29), "29/03/2027 09:30"},
        {"Europe/Paris", QDate(2027, 7, 5), "05/07/2027 09:30"},
        {"Europe/Paris", QDate(2028, 6, 26), "26/06/2028 09:30"},
        {"Europe/Paris", QDate(2028, 11, 6), "06/11/2028 09:30"},
        {"UTC", QDate(2026, 12, 14), "14/12/2026 08:30"},
        {"UTC", QDate(2027, 7, 5), "05/07/2027 07:30"},
        {"UTC", QDate(2028, 6, 26), "26/06/2028 07:30"},
        {"America/New_York", QDate(2027, 3, 22), "22/03/2027 04:30"},
        {"America/New_York", QDate(2027, 7, 5), "05/07/2027 03:30"},
    };
    TCalRef ref;
    ref.CalendarId = QStringLiteral("/agenda/");
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + c.Monday.toString(Qt::ISODate).toStdString());
        // Each case changes the user's zone; the fixture's TearDown clears it after the test.
        SetCalLocalZone(QTimeZone(QByteArray(c.Zone)));
        QDateTime from, to;
        // The search window comes from one fixed reference day for every case, so each case's
        // Monday must fall inside it.
        CalSearchWindow(QDate(2026, 12, 16), from, to);
        TCalSearchRows found;
        AddCalDavSearchRows(file, QStringLiteral("/agenda/hebdo.ics"), ref, QStringLiteral("point"), from, to, found);
        QStringList searched;
        for (const TCalEventRow &r : found.Rows)
            searched << CalSearchTimeText(r.StartLocal, false);
        // On failure, only the starts found on that Monday are printed.
        EXPECT_TRUE(searched.contains(QLatin1String(c.Shown))) << searched.filter(c.Monday.toString("dd/MM/yyyy")).join(',').toStdString();

        QList<TIcsParsedEvent> events;
        ASSERT_TRUE(ParseIcsText(file, events));
        // The calendar's week from that Monday must hold exactly one occurrence, shown the same
        // way as in the search.
        const QList<TIcsParsedEvent> week =
            ExpandIcsOccurrences(events, LocalFromWall(c.Monday), LocalFromWall(c.Monday.addDays(7)));
        ASSERT_EQ(week.size(), 1);
        EXPECT_EQ(CalSearchTimeText(week[0].StartLocal, false), QLatin1String(c.Shown));
    }
}
