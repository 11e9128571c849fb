// The loader of calendar rows against real servers: CalDAV calendars on
// Radicale (series expanded into occurrences of one resource, a week with a
// clock change, failures, cancellation) and Microsoft Graph calendar views
// on a fixture (rows, pages, accounts in poll error, an unreachable tenant).

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "CalDavTestAccount.h"
#include "RadicaleServer.h"
#include "TestPki.h"
#include "uCalZone.h"
#include "uCalendarLoad.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// gtest finds this overload when it prints a QString in a failed expectation, so mismatched
// subjects and log lines show up as quoted text.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Turns an ISO date and a wall-clock time into a QDateTime through LocalFromWall; each fixture
// sets the calendar zone to Europe/Paris first, so L("2024-03-04", 9) is 09:00 Paris time.
QDateTime L(const char *ADate, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate::fromString(QString::fromLatin1(ADate), Qt::ISODate), QTime(AHour, AMinute));
}

// The Europe/Paris definition that every event's TZID refers to: UTC+1 in winter, UTC+2 from the
// last Sunday of March at 02:00 until the last Sunday of October at 03:00, so 31 March 2024 is the
// clock-change day the tests cross.
const QString kZone = QStringLiteral(
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n");

// Wraps one or more VEVENTs in a VCALENDAR that carries kZone, with CRLF line ends throughout.
QString Calendar(const QString &AEvents)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\n") + kZone + AEvents +
           QStringLiteral("END:VCALENDAR\r\n");
}

// DTSTAMP is fixed; when two VEVENTs with the same UID sit in one Calendar, the second one, which
// has a RECURRENCE-ID, overrides an occurrence of the first's series.
QString VEvent(const QString &AUid, const QString &ABody)
{
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20240101T000000Z\r\n").arg(AUid) + ABody +
           QStringLiteral("END:VEVENT\r\n");
}

// One Radicale server is shared by the whole suite, while the members below are rebuilt for each
// test, so Log and Noted start empty every time.
class CalendarLoadCalDav : public ::testing::Test
{
protected:
    // Runs once before any test: user alice gets the calendars "work" and "home", which Put fills
    // with the resources below.
    static void SetUpTestSuite()
    {
        Server = new RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("work"), QStringLiteral("Travail"));
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("home"), QStringLiteral("Maison"));
        // A weekly Monday series of 10 from 4 March 09:00, with the 11 March occurrence moved to
        // 11:00-12:00 and renamed, both in the single resource weekly.ics.
        Put(QStringLiteral("work"), QStringLiteral("weekly"),
            Calendar(VEvent(QStringLiteral("weekly"),
                            QStringLiteral("DTSTART;TZID=Europe/Paris:20240304T090000\r\nDTEND;TZID=Europe/Paris:"
                                           "20240304T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=10\r\n"
                                           "SUMMARY:Point\r\nLOCATION:Salle A\r\n")) +
                     VEvent(QStringLiteral("weekly"),
                            QStringLiteral("RECURRENCE-ID;TZID=Europe/Paris:20240311T090000\r\nDTSTART;TZID=Europe/"
                                           "Paris:20240311T110000\r\nDTEND;TZID=Europe/Paris:20240311T120000\r\n"
                                           "SUMMARY:Point (déplacé)\r\n"))));
        // Eight daily 09:00 mornings from Monday 25 March, running across the clock change on
        // Sunday 31 March.
        Put(QStringLiteral("work"), QStringLiteral("daily"),
            Calendar(VEvent(QStringLiteral("daily"),
                            QStringLiteral("DTSTART;TZID=Europe/Paris:20240325T090000\r\nDTEND;TZID=Europe/Paris:"
                                           "20240325T093000\r\nRRULE:FREQ=DAILY;COUNT=8\r\nSUMMARY:Café\r\n"))));
        // Sunday 31 March 23:30, the last event inside the week of 25 March.
        Put(QStringLiteral("work"), QStringLiteral("late"),
            Calendar(VEvent(QStringLiteral("late"),
                            QStringLiteral("DTSTART;TZID=Europe/Paris:20240331T233000\r\nDTEND;TZID=Europe/Paris:"
                                           "20240331T234500\r\nSUMMARY:Tard\r\n"))));
        // Monday 1 April 00:30, half an hour after that week's end.
        Put(QStringLiteral("work"), QStringLiteral("next-week"),
            Calendar(VEvent(QStringLiteral("next-week"),
                            QStringLiteral("DTSTART;TZID=Europe/Paris:20240401T003000\r\nDTEND;TZID=Europe/Paris:"
                                           "20240401T010000\r\nSUMMARY:Semaine suivante\r\n"))));
        // An all-day event on 5 March whose SUMMARY is empty; DTEND 6 March is the exclusive end.
        Put(QStringLiteral("home"), QStringLiteral("day"),
            Calendar(VEvent(QStringLiteral("day"), QStringLiteral("DTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:"
                                                                  "20240306\r\nSUMMARY:\r\n"))));
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    // Creates one .ics resource in alice's calendar; 201 is the status expected for a new
    // resource, and a failing ASSERT here leaves only Put, with the resource name in the message.
    static void Put(const QString &ACalendar, const QString &AName, const QString &AText)
    {
        const int status = Server->Request(QStringLiteral("alice"), QStringLiteral("PUT"),
                                           QStringLiteral("/alice/%1/%2.ics").arg(ACalendar, AName), AText.toUtf8(),
                                           {QStringLiteral("Content-Type: text/calendar; charset=utf-8")});
        ASSERT_EQ(status, 201) << AName.toStdString();
    }
    // Each test starts in Paris time, with Entry aimed at alice's collection and the hooks
    // recording into this test's Log and Noted.
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        SetCalDavTestAccount(Entry, Server->BaseUrl() + QStringLiteral("/alice/"));
        Hooks.Log = [this](const QString &ALine) { Log << ALine; };
        Hooks.NoteOAuthFailure = [this](TMailboxEntry *AEntry, const std::exception &) { Noted << AEntry; };
    }
    // Puts back a default QTimeZone so that no later test inherits Paris time.
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
    // CalendarId is the calendar collection's URL with its trailing slash; the first test expects
    // each event id to be that URL plus the resource's file name.
    TCalRef Ref(const QString &ACalendar, const QString &AName)
    {
        return {&Entry, Server->BaseUrl() + QStringLiteral("/alice/%1/").arg(ACalendar), AName};
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is only valid while the
    // suite runs.
    static RadicaleServer *Server;
    TestPki::ScopedTrust Trust;
    TMailboxEntry Entry;
    TCalLoadHooks Hooks;
    QStringList Log;
    // Each mailbox entry passed to Hooks.NoteOAuthFailure, one per report.
    QList<TMailboxEntry *> Noted;
};
RadicaleServer *CalendarLoadCalDav::Server = nullptr;

TEST_F(CalendarLoadCalDav, OccurrencesOfOneSeriesShareTheirResource)
{
    const TCalRef work = Ref(QStringLiteral("work"), QStringLiteral("Travail"));
    // 4 March to 25 March 00:00 holds three Mondays of the weekly series (4, 11 and 18 March); the
    // 25 March occurrence starts exactly at the range end and is not returned.
    const QList<TCalEventRow> rows = FetchCalendarEventsForRange({work}, L("2024-03-04", 0), L("2024-03-25", 0), {}, Hooks);
    EXPECT_TRUE(Log.isEmpty()) << Log.join('\n').toStdString();
    ASSERT_EQ(rows.size(), 3);
    const QString href = work.CalendarId + QStringLiteral("weekly.ics");
    const QDateTime starts[] = {L("2024-03-04", 9), L("2024-03-11", 11), L("2024-03-18", 9)};
    // OccurrenceStartLocal keeps the slot that the RECURRENCE-ID names, 11 March 09:00, while the
    // moved row's StartLocal is 11:00.
    const QDateTime occurrences[] = {L("2024-03-04", 9), L("2024-03-11", 9), L("2024-03-18", 9)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].EventId, href);
        EXPECT_EQ(rows[i].SeriesMasterId, href);
        EXPECT_EQ(rows[i].GraphItemType, QStringLiteral("occurrence"));
        EXPECT_TRUE(rows[i].IsRecurring);
        EXPECT_EQ(rows[i].StartLocal, starts[i]);
        EXPECT_EQ(rows[i].OccurrenceStartLocal, occurrences[i]);
        EXPECT_EQ(rows[i].Mailbox, &Entry);
        EXPECT_EQ(rows[i].CalendarId, work.CalendarId);
    }
    // The moved occurrence is the override, with its own subject and end.
    EXPECT_EQ(rows[1].Subject, QStringLiteral("Point (déplacé)"));
    EXPECT_EQ(rows[1].EndLocal, L("2024-03-11", 12));
    EXPECT_EQ(rows[0].Location, QStringLiteral("Salle A"));

    // An all-day event without a subject, on its own: not an occurrence.
    const QList<TCalEventRow> home = FetchCalendarEventsForRange({Ref(QStringLiteral("home"), QStringLiteral("Maison"))},
                                                                 L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks);
    ASSERT_EQ(home.size(), 1);
    // An empty SUMMARY gets this placeholder subject.
    EXPECT_EQ(home[0].Subject, QStringLiteral("(sans objet)"));
    EXPECT_TRUE(home[0].AllDay);
    EXPECT_EQ(home[0].StartLocal, L("2024-03-05", 0));
    EXPECT_EQ(home[0].EndLocal, L("2024-03-06", 0));
    EXPECT_FALSE(home[0].IsRecurring);
    EXPECT_TRUE(home[0].GraphItemType.isEmpty());
    EXPECT_TRUE(home[0].SeriesMasterId.isEmpty());
    EXPECT_FALSE(home[0].OccurrenceStartLocal.isValid());
}

TEST_F(CalendarLoadCalDav, AWeekWithAClockChange)
{
    // The week of the spring clock change: Monday 00:00 is UTC+1, the next
    // Monday 00:00 is UTC+2.
    const QList<TCalEventRow> rows = FetchCalendarEventsForRange({Ref(QStringLiteral("work"), QStringLiteral("Travail"))},
                                                                 L("2024-03-25", 0), L("2024-04-01", 0), {}, Hooks);
    QStringList seen;
    for (const TCalEventRow &r : rows)
        seen << r.Subject + QLatin1Char(' ') + r.StartLocal.toString(QStringLiteral("ddd dd HH:mm"));
    // Seven mornings at 09:00 local, before and after the change (and the
    // weekly meeting of that Monday); the event late on Sunday is in, the
    // one just after the next Monday's midnight is not.
    // (Rows of one start come in no set order: the list is compared sorted.)
    QStringList expected{QStringLiteral("Point Mon 25 09:00"), QStringLiteral("Café Mon 25 09:00"),
                         QStringLiteral("Café Tue 26 09:00"), QStringLiteral("Café Wed 27 09:00"),
                         QStringLiteral("Café Thu 28 09:00"), QStringLiteral("Café Fri 29 09:00"),
                         QStringLiteral("Café Sat 30 09:00"), QStringLiteral("Café Sun 31 09:00"),
                         QStringLiteral("Tard Sun 31 23:30")};
    QStringList sorted = seen;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected);
    // 9 rows: the weekly meeting of 25 March, the seven mornings, and the Sunday night event.
    ASSERT_EQ(rows.size(), 9);
    // Rows come back in start order, so the 23:30 event is last.
    EXPECT_EQ(rows.last().Subject, QStringLiteral("Tard"));
    // Sunday's morning is an hour nearer in UTC than Saturday's.
    EXPECT_EQ(UtcSecsOf(rows[7].StartLocal) - UtcSecsOf(rows[6].StartLocal), 23 * 3600);
}

TEST_F(CalendarLoadCalDav, FailuresCancellationAndAccountsInPollError)
{
    const TCalRef work = Ref(QStringLiteral("work"), QStringLiteral("Travail"));
    const TCalRef home = Ref(QStringLiteral("home"), QStringLiteral("Maison"));
    // No "gone" calendar exists on the server, so its request fails.
    const TCalRef gone = Ref(QStringLiteral("gone"), QStringLiteral("Disparu"));

    // A calendar that fails is logged, reported for the account's sign-in,
    // and the others still load.
    QList<TCalEventRow> rows =
        FetchCalendarEventsForRange({gone, home}, L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log[0].startsWith(QStringLiteral("Erreur chargement calendrier CalDAV (alice@x.fr - Disparu) : ")))
        << Log[0].toStdString();
    // The failing calendar reports its account once, through NoteOAuthFailure.
    EXPECT_EQ(Noted, (QList<TMailboxEntry *>{&Entry}));

    // Cancelled once the first calendar is read: the second is not asked for,
    // and the rows read so far come back.
    int asked = 0;
    rows = FetchCalendarEventsForRange({home, work}, L("2024-03-04", 0), L("2024-03-11", 0),
                                       [&asked] { return ++asked > 1; }, Hooks);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].CalendarId, home.CalendarId);

    // An account that failed its last poll (or is offline) is skipped silently.
    Log.clear();
    // Any nonzero PollFailStreak skips the account; "gone" is listed, and it logged when it was
    // requested, so the empty Log at the end shows that no request was made.
    Entry.PollFailStreak = 1;
    EXPECT_TRUE(FetchCalendarEventsForRange({gone, home}, L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks).isEmpty());
    Entry.PollFailStreak = 0;
    // PollOffline alone, with the streak back at 0, also skips the account.
    Entry.PollOffline = true;
    EXPECT_TRUE(FetchCalendarEventsForRange({home}, L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks).isEmpty());
    EXPECT_TRUE(Log.isEmpty());
}

// ---- Microsoft Graph --------------------------------------------------------

class CalendarLoadGraph : public ::testing::Test
{
protected:
    // Each test gets Paris time and a Graph fixture on Web; the account's email is the user
    // segment that the scripted URLs contain, and its client is the member Graph.
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
        Entry.Email = QStringLiteral("ann@x.fr");
        Entry.Client = &Graph;
        Hooks.Log = [this](const QString &ALine) { Log << ALine; };
    }
    void TearDown() override
    {
        // Undoes UseGraphFixture before the zone is reset.
        LeaveGraphFixture();
        SetCalLocalZone(QTimeZone());
    }
    // Keeps only GET requests, so the count covers calendar-view pages and nothing else the client
    // sends to the fixture.
    QList<TFixtureRequest> ViewRequests() const
    {
        QList<TFixtureRequest> views;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("GET"))
                views << r;
        return views;
    }

    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry Entry;
    TCalLoadHooks Hooks;
    QStringList Log;
};

TEST_F(CalendarLoadGraph, CalendarViewsOverSeveralPages)
{
    // The second page of c1: one event, e0, earlier than everything on the first page.
    const QByteArray second = QByteArrayLiteral(R"({"value":[{"id":"e0","subject":"Tôt",
        "start":{"dateTime":"2024-03-04T06:00:00.0000000","timeZone":"UTC"},
        "end":{"dateTime":"2024-03-04T07:00:00.0000000","timeZone":"UTC"}}]})");
    // The first page of c1: an occurrence e1 plus an @odata.nextLink to the fixture's page2 URL,
    // which the loader has to follow.
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/calendarView"),
               TFixtureResponse::Json(200, QByteArrayLiteral(R"({"value":[{"id":"e1","subject":"Revue",
        "start":{"dateTime":"2024-03-05T08:00:00.0000000","timeZone":"UTC"},
        "end":{"dateTime":"2024-03-05T09:00:00.0000000","timeZone":"UTC"},"type":"occurrence","seriesMasterId":"m"}],
        "@odata.nextLink":")") + Web.Url(QStringLiteral("/graph/v1.0/page2")).toUtf8() + "\"}"));
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/page2"), TFixtureResponse::Json(200, second));
    // c2's only event is all-day, with no subject and no timeZone.
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c2/calendarView"),
               TFixtureResponse::Json(200, R"({"value":[{"id":"e2","isAllDay":true,
        "start":{"dateTime":"2024-03-06T00:00:00.0000000"},"end":{"dateTime":"2024-03-07T00:00:00.0000000"}}]})"));

    const QList<TCalEventRow> rows = FetchCalendarEventsForRange(
        {{&Entry, QStringLiteral("c1"), QStringLiteral("Un")}, {&Entry, QStringLiteral("c2"), QStringLiteral("Deux")}},
        L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks);
    EXPECT_TRUE(Log.isEmpty()) << Log.join('\n').toStdString();
    // Both pages, both calendars, sorted by start.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].EventId, QStringLiteral("e0"));
    // 06:00 UTC on 4 March is 07:00 in Paris, which is still on UTC+1.
    EXPECT_EQ(rows[0].StartLocal, L("2024-03-04", 7));
    EXPECT_EQ(rows[1].EventId, QStringLiteral("e1"));
    EXPECT_TRUE(rows[1].IsRecurring);
    EXPECT_EQ(rows[1].CalendarId, QStringLiteral("c1"));
    EXPECT_EQ(rows[2].EventId, QStringLiteral("e2"));
    EXPECT_EQ(rows[2].Subject, QStringLiteral("(sans objet)"));
    EXPECT_EQ(rows[2].CalendarId, QStringLiteral("c2"));

    // The view is asked for in UTC, the range's bounds converted at each one.
    const QList<TFixtureRequest> views = ViewRequests();
    // Three GETs: c1's first page, its page2, then c2.
    ASSERT_EQ(views.size(), 3);
    // 4 March 00:00 Paris is 3 March 23:00 UTC, and 11 March 00:00 Paris is 10 March 23:00 UTC;
    // both fall before the 31 March change, so both shift by one hour.
    EXPECT_EQ(views[0].QueryValue(QStringLiteral("startDateTime")), QStringLiteral("2024-03-03T23:00:00"));
    EXPECT_EQ(views[0].QueryValue(QStringLiteral("endDateTime")), QStringLiteral("2024-03-10T23:00:00"));
    // The Prefer header asks Graph to return the times in UTC.
    EXPECT_TRUE(views[0].Header("Prefer").contains("UTC")) << views[0].Header("Prefer").toStdString();
}

TEST_F(CalendarLoadGraph, PollErrorsFailuresAndAnUnreachableTenant)
{
    // "bad" answers 403 with a Graph error body; its failure is logged and "ok" still loads.
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/bad/calendarView"),
               TFixtureResponse::Json(403, R"({"error":{"code":"ErrorAccessDenied","message":"Refus"}})"));
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/ok/calendarView"),
               TFixtureResponse::Json(200, R"({"value":[{"id":"e1","start":{"dateTime":"2024-03-05T08:00:00"}}]})"));
    QList<TCalEventRow> rows = FetchCalendarEventsForRange(
        {{&Entry, QStringLiteral("bad"), QStringLiteral("Interdit")}, {&Entry, QStringLiteral("ok"), QStringLiteral("Ok")}},
        L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(Log.size(), 1);
    // A Graph failure's line has no "CalDAV" in it, unlike a CalDAV failure's.
    EXPECT_TRUE(Log[0].startsWith(QStringLiteral("Erreur chargement calendrier (ann@x.fr - Interdit) : ")))
        << Log[0].toStdString();

    // An account in poll error is not asked at all.
    Web.ClearRequests();
    // A streak of 2 skips the account before any request is made, which the empty request list
    // checks.
    Entry.PollFailStreak = 2;
    EXPECT_TRUE(FetchCalendarEventsForRange({{&Entry, QStringLiteral("ok"), QStringLiteral("Ok")}}, L("2024-03-04", 0),
                                            L("2024-03-11", 0), {}, Hooks)
                    .isEmpty());
    EXPECT_TRUE(Web.Requests().isEmpty());
    Entry.PollFailStreak = 0;

    // A tenant that cannot be reached: one line for the whole load.
    Log.clear();
    // The fixture built in the block below is destroyed when the block ends, leaving a port number
    // that nothing in this test listens on.
    quint16 closedPort = 0;
    {
        HttpsFixture gone;
        closedPort = gone.Port();
    }
    // Both the Graph and the login endpoints point at that port, so every call from the new client
    // fails to connect.
    SetGraphEndpoints({QStringLiteral("https://127.0.0.1:%1/graph").arg(closedPort),
                       QStringLiteral("https://127.0.0.1:%1/login").arg(closedPort)});
    TGraphClient unreachable(QStringLiteral("t2"), QStringLiteral("c"), QStringLiteral("s"));
    Entry.Client = &unreachable;
    // The three calendars of the unreachable account give no rows, and the single log line names
    // only the first calendar, A, even though b and c got no rows either.
    rows = FetchCalendarEventsForRange({{&Entry, QStringLiteral("a"), QStringLiteral("A")},
                                        {&Entry, QStringLiteral("b"), QStringLiteral("B")},
                                        {&Entry, QStringLiteral("c"), QStringLiteral("C")}},
                                       L("2024-03-04", 0), L("2024-03-11", 0), {}, Hooks);
    EXPECT_TRUE(rows.isEmpty());
    ASSERT_EQ(Log.size(), 1) << Log.join('\n').toStdString();
    EXPECT_TRUE(Log[0].startsWith(QStringLiteral("Chargement calendrier interrompu (ann@x.fr - A) : ")))
        << Log[0].toStdString();
    // Entry is pointed back at the member client before unreachable, a local, is destroyed at the
    // end of the test.
    Entry.Client = &Graph;
}

} // namespace
