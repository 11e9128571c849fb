// The event editor's writes against real servers: a CalDAV account on
// Radicale (creation, in-place edits keeping what the editor does not show,
// occurrences, series rewrites, deletions, conflicts, a series moved to
// another calendar) and Microsoft 365 mailboxes on a Graph fixture (what is
// sent to create, update, change calendar and move).

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "CalDavTestAccount.h"
#include "RadicaleServer.h"
#include "TestPki.h"
#include "uCalDavClient.h"
#include "uCalZone.h"
#include "uEventSave.h"
#include "uIcs.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// These tests drive the event save module against real CalDAV storage and against a scripted Graph
// endpoint. EventSaveCalDav starts one Radicale server for the whole suite with two calendars,
// work and home, for a single user. Each test seeds resources by PUT, loads them with
// LoadEventForEdit, writes back with SaveEditedEvent or DeleteEventOnServer, and checks the
// iCalendar text read back by GET. EventSaveGraph answers every POST, PATCH and DELETE with fixed
// replies, lets both accounts share one client, and compares the non-GET requests, in order, as
// "METHOD path body" lines. PrintTo makes gtest print QString values in quotes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Wall time in 2024 in the calendar's local zone, which each fixture sets to Europe/Paris; for
// example L(3, 14, 9, 30) is 14 March at 09:30.
QDateTime L(int AMonth, int ADay, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate(2024, AMonth, ADay), QTime(AHour, AMinute));
}

// The same HTML body each time and a rule set to no recurrence, so an input stays single until a
// test sets Recurring and a rule.
TEventInput Input(const QString &ASubject, const QDateTime &AStart, const QDateTime &AEnd)
{
    TEventInput in;
    in.Subject = ASubject;
    in.Start = AStart;
    in.End = AEnd;
    in.BodyHtml = QStringLiteral("<p>Ordre du jour</p>");
    in.Recurrence = DefaultRecurrenceRule();
    in.Recurrence.PatternType = rptNone;
    return in;
}

// Sets weekday index 1 with an end-date range; from 1 to 29 April 2024 this gives the five Mondays
// checked in CreationsSingleSeriesAndDates.
TRecurrenceRule WeeklyOnMonday(const QDate &AStart, const QDate &AEnd)
{
    TRecurrenceRule rule = DefaultRecurrenceRule();
    rule.PatternType = rptWeekly;
    rule.DaysOfWeek[1] = true;
    rule.RangeStartDate = AStart;
    rule.RangeType = rrtEndDate;
    rule.RangeEndDate = AEnd;
    return rule;
}

// Europe/Paris as a VTIMEZONE: +01:00 in winter and +02:00 from the last Sunday of March to the
// last Sunday of October.
const QString kZone = QString::fromLatin1(
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n");

// Wraps events in a VCALENDAR with a foreign PRODID and the zone, so the seeded resources read as
// written by another client.
QString Calendar(const QString &AEvents)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//autre//FR\r\n") + kZone + AEvents +
           QStringLiteral("END:VCALENDAR\r\n");
}

// A weekly series on Mondays at 09:00 from 4 March 2024, ten times, with its
// second occurrence moved to 11:00 and an alarm.
QString WeeklySeries(const QString &AUid)
{
    // Both VEVENTs share one UID. The second overrides the 11 March 09:00 occurrence, moving it to
    // 11:00. X-OTHER-APP and the VALARM are things the editor does not show, which a save must
    // keep.
    return Calendar(QStringLiteral(
                        "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Paris:20240304T090000\r\n"
                        "DTEND;TZID=Europe/Paris:20240304T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=10\r\n"
                        "SUMMARY:Point\r\nX-OTHER-APP:garde\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\n"
                        "DESCRIPTION:Rappel\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Paris:"
                        "20240311T090000\r\nDTSTART;TZID=Europe/Paris:20240311T110000\r\nDTEND;TZID=Europe/Paris:"
                        "20240311T120000\r\nSUMMARY:Point déplacé\r\nEND:VEVENT\r\n")
                        .arg(AUid));
}

class EventSaveCalDav : public ::testing::Test
{
protected:
    // One server serves the whole suite, so resources persist between tests. Each test uses its
    // own resource names, and a listing of a shared calendar must be filtered by subject.
    static void SetUpTestSuite()
    {
        Server = new RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("work"), QStringLiteral("Travail"));
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("home"), QStringLiteral("Maison"));
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        SetCalDavTestAccount(Entry, Server->BaseUrl() + QStringLiteral("/alice/"));
    }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }

    // Collection URL of a calendar of the test user, with the trailing slash the hrefs start with.
    QString Cal(const char *AName) const { return Server->BaseUrl() + QStringLiteral("/alice/%1/").arg(QLatin1String(AName)); }
    // Stores text as the test user with a calendar content type and fails the test unless the
    // server answers 201.
    static void Put(const QString &APath, const QString &AText)
    {
        ASSERT_EQ(Server->Request(QStringLiteral("alice"), QStringLiteral("PUT"), APath, AText.toUtf8(),
                                  {QStringLiteral("Content-Type: text/calendar; charset=utf-8")}),
                  201)
            << APath.toStdString();
    }
    // The resource's text on the server, '' when it is gone.
    static QString Stored(const QString &AHref)
    {
        QByteArray body;
        // Hrefs are full URLs, so the base URL is cut off to get the server path; an href must
        // start with BaseUrl().
        const QString path = AHref.mid(Server->BaseUrl().size());
        return Server->Request(QStringLiteral("alice"), QStringLiteral("GET"), path, {}, {}, &body) == 200
                   ? QString::fromUtf8(body)
                   : QString();
    }
    static QList<TIcsParsedEvent> Parsed(const QString &AText)
    {
        QList<TIcsParsedEvent> events;
        ParseIcsText(AText, events);
        return events;
    }
    // A separate client lists the calendar from 2020 to 2030, wide enough for every event these
    // tests create.
    QList<TCalDavEventInfo> Listed(const char *ACalendar)
    {
        TCalDavClient client(Server->BaseUrl() + QStringLiteral("/alice/"), QStringLiteral("alice"),
                             QStringLiteral("secret"));
        return client.ListEvents(Cal(ACalendar), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                 QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    }
    // An empty occurrence loads the whole resource, a series or a single event; a given occurrence
    // start loads that occurrence. A failed load fails the expectation with the error text, and
    // the empty event is still returned.
    TLoadedEvent Load(const QString &AHref, const QString &ACalendar, const QDateTime &AOccurrence = QDateTime())
    {
        TLoadedEvent event;
        QString error;
        EXPECT_TRUE(LoadEventForEdit(&Entry, AHref, ACalendar, AOccurrence, L(1, 1, 12), event, error))
            << error.toStdString();
        return event;
    }

    static RadicaleServer *Server;
    TestPki::ScopedTrust Trust;
    TMailboxEntry Entry;
};
RadicaleServer *EventSaveCalDav::Server = nullptr;

TEST_F(EventSaveCalDav, CreationsSingleSeriesAndDates)
{
    TEventIdentity single;
    single.Entry = &Entry;
    TEventInput in = Input(QStringLiteral("Réunion"), L(3, 5, 9, 30), L(3, 5, 10, 30));
    in.Attendees = {QStringLiteral("bob@x.fr")};
    in.ReminderMinutes = 15;
    CreateEventOnServer(single, Cal("home"), in);
    // A created event gets a generated UID ending in "@tolvi", an href under the target calendar
    // and the ETag of the first write.
    EXPECT_TRUE(single.Uid.endsWith(QLatin1String("@tolvi"))) << single.Uid.toStdString();
    EXPECT_TRUE(single.EventId.startsWith(Cal("home")));
    EXPECT_FALSE(single.ETag.isEmpty());
    const QString text = Stored(single.EventId);
    const QList<TIcsParsedEvent> events = Parsed(text);
    ASSERT_EQ(events.size(), 1) << text.toStdString();
    EXPECT_EQ(events[0].Subject, QStringLiteral("Réunion"));
    EXPECT_EQ(events[0].StartLocal, L(3, 5, 9, 30));
    EXPECT_EQ(events[0].DescriptionPlain.trimmed(), QStringLiteral("Ordre du jour"));
    EXPECT_EQ(events[0].Attendees, QStringList{QStringLiteral("bob@x.fr")});
    // Reminders are not written to CalDAV events.
    EXPECT_FALSE(text.contains(QLatin1String("VALARM")));

    TEventIdentity series;
    series.Entry = &Entry;
    TEventInput weekly = Input(QStringLiteral("Hebdo"), L(4, 1, 14), L(4, 1, 15));
    weekly.Recurring = true;
    weekly.Recurrence = WeeklyOnMonday(QDate(2024, 4, 1), QDate(2024, 4, 29));
    CreateEventOnServer(series, Cal("home"), weekly);
    // Expanding from 1 March to 1 June yields the five Mondays of April, the last on 29 April at
    // 14:00.
    const QList<TIcsParsedEvent> occurrences = ExpandIcsOccurrences(
        Parsed(Stored(series.EventId)), L(3, 1, 0), L(6, 1, 0));
    ASSERT_EQ(occurrences.size(), 5);
    EXPECT_EQ(occurrences.last().StartLocal, L(4, 29, 14));

    // Creation on dates ignores the weekly rule on the input: each date gets its own non-recurring
    // event with the same 45 minute span, 08:15 to 09:00.
    const QList<QDate> dates{QDate(2024, 5, 6), QDate(2024, 5, 8), QDate(2024, 5, 10)};
    TEventInput multi = Input(QStringLiteral("Trois fois"), L(5, 6, 8, 15), L(5, 6, 9, 0));
    multi.Recurring = true;
    multi.Recurrence = WeeklyOnMonday(QDate(2024, 5, 6), QDate(2024, 6, 1));
    const TMultiDateResult result = CreateEventOnDates(&Entry, Cal("home"), multi, dates);
    EXPECT_EQ(result.Created, 3);
    EXPECT_EQ(result.Failed, 0);
    QList<QDateTime> starts;
    // The home calendar also holds events from the steps above, so only the "Trois fois" events
    // are collected.
    for (const TCalDavEventInfo &info : Listed("home"))
        for (const TIcsParsedEvent &e : Parsed(info.ICalData))
            if (e.Subject == QLatin1String("Trois fois")) {
                EXPECT_FALSE(e.HasRecurrence);
                EXPECT_EQ(e.EndLocal.toSecsSinceEpoch() - e.StartLocal.toSecsSinceEpoch(), 45 * 60);
                starts << e.StartLocal;
            }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (QList<QDateTime>{L(5, 6, 8, 15), L(5, 8, 8, 15), L(5, 10, 8, 15)}));

    // A date that fails is counted; the others are created.
    const TMultiDateResult partly =
        CreateEventOnDates(&Entry, Cal("nowhere"), multi, {QDate(2024, 5, 13)});
    EXPECT_EQ(partly.Created, 0);
    EXPECT_EQ(partly.Failed, 1);
    // The failure count is added only when it is not zero.
    EXPECT_EQ(MultiDateResultText({2, 1}), QStringLiteral("2 évènement(s) créé(s), 1 échec(s)."));
    EXPECT_EQ(MultiDateResultText({3, 0}), QStringLiteral("3 évènement(s) créé(s)."));
}

TEST_F(EventSaveCalDav, EditingASingleEventKeepsWhatTheEditorDoesNotShow)
{
    const QString path = QStringLiteral("/alice/work/keep.ics");
    Put(path, Calendar(QStringLiteral(
                  "BEGIN:VEVENT\r\nUID:keep\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Paris:20240306T090000\r\n"
                  "DURATION:PT1H\r\nSUMMARY:Avant\r\nLOCATION:Salle A\r\nORGANIZER;CN=Chef:mailto:chef@x.fr\r\n"
                  "ATTENDEE;PARTSTAT=ACCEPTED;CN=Anne:mailto:anne@x.fr\r\nCATEGORIES:Projet\r\n"
                  "X-OTHER-APP-ID:42\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nDESCRIPTION:Rappel\r\n"
                  "END:VALARM\r\nEND:VEVENT\r\n")));
    // The seeded event uses DURATION rather than DTEND and carries an organizer, attendee status,
    // categories, a private property and an alarm, none of which the editor edits.
    TLoadedEvent event = Load(Server->BaseUrl() + path, Cal("work"));
    EXPECT_EQ(event.Input.Subject, QStringLiteral("Avant"));
    EXPECT_FALSE(event.Identity.IsSeriesTarget);
    TEventInput in = event.Input;
    in.Subject = QStringLiteral("Après");
    in.Start = L(3, 6, 10);
    in.End = L(3, 6, 11, 30);
    in.Location = QStringLiteral("Salle B");
    // The edit is written over the stored text, so every line checked below must survive next to
    // the new subject, times and location.
    SaveEditedEvent(event.Identity, Cal("work"), in);

    const QString text = Stored(Server->BaseUrl() + path);
    for (const char *kept : {"ORGANIZER;CN=Chef:mailto:chef@x.fr", "PARTSTAT=ACCEPTED", "CATEGORIES:Projet",
                             "X-OTHER-APP-ID:42", "BEGIN:VALARM", "TRIGGER:-PT10M", "UID:keep"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept << "\n" << text.toStdString();
    const QList<TIcsParsedEvent> events = Parsed(text);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].Subject, QStringLiteral("Après"));
    EXPECT_EQ(events[0].Location, QStringLiteral("Salle B"));
    EXPECT_EQ(events[0].StartLocal, L(3, 6, 10));
    EXPECT_EQ(events[0].EndLocal, L(3, 6, 11, 30));

    // Another client changes it meanwhile: the save is refused and nothing
    // is overwritten.
    TLoadedEvent stale = Load(Server->BaseUrl() + path, Cal("work"));
    Put(QStringLiteral("/alice/work/keep.ics"), QString(text).replace(QStringLiteral("Après"), QStringLiteral("Autre")));
    in.Subject = QStringLiteral("Perdu ?");
    try {
        SaveEditedEvent(stale.Identity, Cal("work"), in);
        ADD_FAILURE() << "a stale ETag was accepted";
    } catch (const ECalDavError &e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_EQ(Parsed(Stored(Server->BaseUrl() + path))[0].Subject, QStringLiteral("Autre"));
}

TEST_F(EventSaveCalDav, OccurrencesSeriesAndDeletions)
{
    const QString href = Server->BaseUrl() + QStringLiteral("/alice/work/weekly.ics");
    Put(QStringLiteral("/alice/work/weekly.ics"), WeeklySeries(QStringLiteral("weekly")));

    // One occurrence edited twice gives one override.
    for (const QString &subject : {QStringLiteral("Une fois"), QStringLiteral("Deux fois")}) {
        // The 18 March occurrence is edited twice, each time from a fresh load.
        TLoadedEvent one = Load(href, Cal("work"), L(3, 18, 9));
        ASSERT_TRUE(one.Identity.OneOccurrence());
        TEventInput in = one.Input;
        in.Subject = subject;
        in.Start = L(3, 18, 15);
        in.End = L(3, 18, 16);
        SaveEditedEvent(one.Identity, Cal("work"), in);
    }
    QString text = Stored(href);
    // Two overrides: the seeded one for 11 March and one for 18 March, because the second edit
    // replaced the first instead of adding another.
    EXPECT_EQ(text.count(QStringLiteral("RECURRENCE-ID")), 2) << text.toStdString();
    QList<TIcsParsedEvent> occurrences = ExpandIcsOccurrences(Parsed(text), L(3, 18, 0), L(3, 19, 0));
    ASSERT_EQ(occurrences.size(), 1);
    EXPECT_EQ(occurrences[0].Subject, QStringLiteral("Deux fois"));
    EXPECT_EQ(occurrences[0].StartLocal, L(3, 18, 15));

    // The series renamed with the same rule and start keeps its exceptions.
    TLoadedEvent series = Load(href, Cal("work"));
    ASSERT_TRUE(series.Identity.IsSeriesTarget);
    TEventInput in = series.Input;
    in.Subject = QStringLiteral("Point renommé");
    SaveEditedEvent(series.Identity, Cal("work"), in);
    text = Stored(href);
    EXPECT_EQ(text.count(QStringLiteral("RECURRENCE-ID")), 2);
    EXPECT_TRUE(text.contains(QLatin1String("X-OTHER-APP:garde")));
    EXPECT_TRUE(text.contains(QLatin1String("TRIGGER:-PT5M")));

    // An occurrence deleted: excluded from the series.
    TLoadedEvent gone = Load(href, Cal("work"), L(3, 25, 9));
    DeleteEventOnServer(gone.Identity);
    text = Stored(href);
    EXPECT_TRUE(text.contains(QLatin1String("EXDATE"))) << text.toStdString();
    EXPECT_TRUE(ExpandIcsOccurrences(Parsed(text), L(3, 25, 0), L(3, 26, 0)).isEmpty());

    // The rule changed: the exceptions go.
    series = Load(href, Cal("work"));
    in = series.Input;
    // A new count of 3 changes the rule, so the overrides and exclusions are dropped, and
    // expansion yields exactly three occurrences.
    in.Recurrence.RangeType = rrtNumbered;
    in.Recurrence.NumberOfOccurrences = 3;
    SaveEditedEvent(series.Identity, Cal("work"), in);
    text = Stored(href);
    EXPECT_FALSE(text.contains(QLatin1String("RECURRENCE-ID"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("EXDATE")));
    EXPECT_EQ(ExpandIcsOccurrences(Parsed(text), L(3, 1, 0), L(6, 1, 0)).size(), 3);

    // (A resource holding only an override cannot be stored on Radicale:
    // its deletion is shown on a fixture below.)
}

// The series carries one override, on 11 March, and one exclusion, on 25 March, before it is moved
// from work to home.
TEST_F(EventSaveCalDav, SeriesMovedToAnotherCalendarKeepsItsExceptions)
{
    const QString href = Server->BaseUrl() + QStringLiteral("/alice/work/moving.ics");
    QString stored = WeeklySeries(QStringLiteral("moving"));
    stored.replace(QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=10\r\n"),
                   QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=10\r\nEXDATE;TZID=Europe/Paris:20240325T090000\r\n"));
    Put(QStringLiteral("/alice/work/moving.ics"), stored);
    TLoadedEvent series = Load(href, Cal("work"));
    // Saving to another calendar writes a new resource there and deletes the old one. The identity
    // is updated in place with the new href and UID.
    SaveEditedEvent(series.Identity, Cal("home"), series.Input);

    EXPECT_EQ(Stored(href), QString());
    EXPECT_TRUE(series.Identity.EventId.startsWith(Cal("home")));
    EXPECT_NE(series.Identity.Uid, QStringLiteral("moving"));
    const QString text = Stored(series.Identity.EventId);
    EXPECT_FALSE(text.contains(QLatin1String("UID:moving")));
    const QList<TIcsParsedEvent> occurrences = ExpandIcsOccurrences(Parsed(text), L(3, 1, 0), L(6, 1, 0));
    // Ten occurrences minus the excluded 25 March give 9. Index 1 is the 11:00 override, and index
    // 3 is 1 April because 25 March is skipped.
    ASSERT_EQ(occurrences.size(), 9) << text.toStdString();
    EXPECT_EQ(occurrences[1].Subject, QStringLiteral("Point déplacé"));
    EXPECT_EQ(occurrences[1].StartLocal, L(3, 11, 11));
    EXPECT_EQ(occurrences[3].StartLocal, L(4, 1, 9));
    EXPECT_TRUE(text.contains(QLatin1String("TRIGGER:-PT5M")));
}

// A resource that holds only one occurrence's override (Radicale refuses to
// store one; other servers keep them): deleting that occurrence deletes the
// resource, with its ETag.
TEST(EventSaveCalDavOverrideOnly, DeletingItsOccurrenceDeletesTheResource)
{
    // No server runs here: the fixture answers any DELETE under /dav with 204, and the event is
    // built from text instead of loaded.
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
    HttpsFixture web;
    TestPki::ScopedTrust trust;
    web.On(QStringLiteral("DELETE"), QStringLiteral("/dav/*"), [](const TFixtureRequest &) {
        return TFixtureResponse{204, {}, {}};
    });
    TMailboxEntry entry;
    SetCalDavTestAccount(entry, web.Url(QStringLiteral("/dav/")));

    TLoadedEvent event;
    QString error;
    ASSERT_TRUE(EventFromIcsText(
        Calendar(QStringLiteral("BEGIN:VEVENT\r\nUID:lone\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID;TZID=Europe/"
                                "Paris:20240311T090000\r\nDTSTART;TZID=Europe/Paris:20240311T110000\r\nDTEND;TZID="
                                "Europe/Paris:20240311T120000\r\nSUMMARY:Seule\r\nEND:VEVENT\r\n")),
        QDateTime(), event, error))
        << error.toStdString();
    event.Identity.Entry = &entry;
    event.Identity.EventId = web.Url(QStringLiteral("/dav/cal/lone.ics"));
    // The identity is filled by hand, with an ETag and the start of the only occurrence the
    // resource holds.
    event.Identity.ETag = QStringLiteral("\"e1\"");
    event.Identity.OccurrenceStart = L(3, 11, 9);
    DeleteEventOnServer(event.Identity);
    // The single request is a DELETE of the whole resource, conditional on the ETag through
    // If-Match.
    ASSERT_EQ(web.Requests().size(), 1);
    EXPECT_EQ(web.Requests()[0].Method, QStringLiteral("DELETE"));
    EXPECT_EQ(web.Requests()[0].Path, QStringLiteral("/dav/cal/lone.ics"));
    EXPECT_EQ(web.Requests()[0].Header("If-Match"), QByteArray("\"e1\""));
    SetCalLocalZone(QTimeZone());
}

// ---- Microsoft Graph ----------------------------------------------------------------

class EventSaveGraph : public ::testing::Test
{
protected:
    // POST answers 201 with id "new-id", PATCH answers 200 and DELETE answers 204. Both accounts
    // share one Graph client, so only the path tells their requests apart.
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
        Web.On(QStringLiteral("POST"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(201, R"({"id":"new-id"})"); });
        Web.On(QStringLiteral("PATCH"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({})"); });
        Web.On(QStringLiteral("DELETE"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse{204, {}, {}}; });
        Ann.Email = QStringLiteral("ann@x.fr");
        Ann.Client = &Graph;
        Bob.Email = QStringLiteral("bob@x.fr");
        Bob.Client = &Graph;
    }
    void TearDown() override
    {
        LeaveGraphFixture();
        SetCalLocalZone(QTimeZone());
    }
    // The writes in order: "METHOD path body".
    QStringList Writes() const
    {
        // Reads skip GET requests and any path under /login, so only the event writes remain.
        QStringList out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method != QLatin1String("GET") && !r.Path.startsWith(QLatin1String("/login")))
                out << r.Method + QLatin1Char(' ') + r.Path + QLatin1Char(' ') + QString::fromUtf8(r.Body);
        return out;
    }
    // Identity of the existing event ev1 in calendar c1. Only a seriesMaster is marked as a series
    // target.
    TEventIdentity Edited(const QString &AType)
    {
        TEventIdentity id;
        id.Entry = &Ann;
        id.EventId = QStringLiteral("ev1");
        id.CalendarId = QStringLiteral("c1");
        id.GraphItemType = AType;
        id.IsSeriesTarget = AType == QLatin1String("seriesMaster");
        return id;
    }

    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry Ann, Bob;
};

// 14 March 09:30 to 10:00 in Paris, sent as wall time with the zone's Windows name, Romance
// Standard Time.
const std::string kTimes = R"("start":{"dateTime":"2024-03-14T09:30:00","timeZone":"Romance Standard Time"},)"
                           R"("end":{"dateTime":"2024-03-14T10:00:00","timeZone":"Romance Standard Time"},)";

TEST_F(EventSaveGraph, CreateUpdateAndCalendarChange)
{
    TEventInput in = Input(QStringLiteral("Revue"), L(3, 14, 9, 30), L(3, 14, 10));
    TEventIdentity created;
    created.Entry = &Ann;
    CreateEventOnServer(created, QStringLiteral("c1"), in);
    EXPECT_EQ(created.EventId, QStringLiteral("new-id"));
    // No attendee: no "attendees" member in a creation.
    ASSERT_EQ(Writes().size(), 1);
    // The body is compared whole, so member order and every member present are part of the
    // expectation.
    EXPECT_EQ(Writes()[0].toStdString(),
              R"(POST /graph/v1.0/users/ann@x.fr/calendars/c1/events {"subject":"Revue","body":{"contentType":"HTML",)"
              R"("content":"<p>Ordre du jour</p>"},)" + kTimes + R"("isAllDay":false,"isReminderOn":false})");

    Web.ClearRequests();
    TEventIdentity single = Edited(QStringLiteral("singleInstance"));
    // "C1" differs from c1 only in case, yet the event is patched in place at its c1 path; an
    // update sends an empty attendees array.
    SaveEditedEvent(single, QStringLiteral("C1"), in);
    ASSERT_EQ(Writes().size(), 1);
    EXPECT_TRUE(Writes()[0].startsWith(QStringLiteral("PATCH /graph/v1.0/users/ann@x.fr/calendars/c1/events/ev1 ")));
    EXPECT_TRUE(Writes()[0].contains(QStringLiteral("\"attendees\":[]")));

    // Another calendar: created there, then deleted from the old one.
    Web.ClearRequests();
    // A move to c2 is a POST there followed by a DELETE in c1, and the identity then points at the
    // new event.
    TEventIdentity moved = Edited(QStringLiteral("seriesMaster"));
    in.Recurring = true;
    in.Recurrence = WeeklyOnMonday(QDate(2024, 3, 11), QDate(2024, 4, 29));
    SaveEditedEvent(moved, QStringLiteral("c2"), in);
    const QStringList writes = Writes();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_TRUE(writes[0].startsWith(QStringLiteral("POST /graph/v1.0/users/ann@x.fr/calendars/c2/events ")));
    EXPECT_TRUE(writes[0].contains(QStringLiteral("\"recurrence\":")));
    EXPECT_EQ(writes[1], QStringLiteral("DELETE /graph/v1.0/users/ann@x.fr/calendars/c1/events/ev1 "));
    EXPECT_EQ(moved.EventId, QStringLiteral("new-id"));
    EXPECT_EQ(moved.CalendarId, QStringLiteral("c2"));
}

TEST_F(EventSaveGraph, QuickMovePayloads)
{
    // Each case gives the source event read from Graph and the exact body expected for the copy.
    const struct
    {
        const char *Name;
        const char *Event;
        std::string Created;
    } cases[] = {
        {"no end, reminder off",
         R"({"subject":"Sans fin","start":{"dateTime":"2024-03-14T08:30:00.0000000","timeZone":"UTC"},
             "isReminderOn":false,"reminderMinutesBeforeStart":30,"type":"singleInstance"})",
         R"({"subject":"Sans fin",)"
         R"("start":{"dateTime":"2024-03-14T09:30:00","timeZone":"Romance Standard Time"},)"
         R"("end":{"dateTime":"2024-03-14T09:30:00","timeZone":"Romance Standard Time"},)"
         R"("isAllDay":false,"isReminderOn":false})"},
        {"reminder, location, attendees and a text body",
         R"({"subject":"Avec","start":{"dateTime":"2024-03-14T08:30:00"},"end":{"dateTime":"2024-03-14T09:00:00"},
             "isReminderOn":true,"location":{"displayName":"Salle"},"body":{"contentType":"text","content":"a  b"},
             "attendees":[{"emailAddress":{"address":"c@x.fr"}}],
             "recurrence":{"pattern":{"type":"daily","interval":1},"range":{"type":"noEnd","startDate":"2024-03-14"}}})",
         R"({"subject":"Avec","body":{"contentType":"HTML","content":"a &nbsp;b"},)" + kTimes +
             R"("isAllDay":false,"location":{"displayName":"Salle"},"isReminderOn":true,)"
             R"("reminderMinutesBeforeStart":15,"attendees":[{"emailAddress":{"address":"c@x.fr"},"type":"required"}]})"},
    };
    for (const auto &c : cases) {
        Web.ClearRequests();
        Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/events/ev1"),
                   TFixtureResponse::Json(200, c.Event));
        // The copy goes to the target account's events path, which names no calendar, and then the
        // source event is deleted.
        QuickMoveGraphEvent(&Ann, QStringLiteral("ev1"), QStringLiteral("c1"), &Bob, L(1, 1, 12));
        const QStringList writes = Writes();
        ASSERT_EQ(writes.size(), 2) << c.Name;
        // The copy lands in the target's default calendar, without recurrence.
        EXPECT_EQ(writes[0].toStdString(), "POST /graph/v1.0/users/bob@x.fr/events " + c.Created) << c.Name;
        EXPECT_EQ(writes[1], QStringLiteral("DELETE /graph/v1.0/users/ann@x.fr/calendars/c1/events/ev1 ")) << c.Name;
    }
}

TEST_F(EventSaveGraph, WrittenInTheLocalZone)
{
    // In New York, 09:00 on 1 July is written as that wall time under the zone's Windows name,
    // even in summer.
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("America/New_York")));
    TEventIdentity created;
    created.Entry = &Ann;
    CreateEventOnServer(created, QString(), Input(QStringLiteral("NY"), L(7, 1, 9), L(7, 1, 10)));
    ASSERT_EQ(Writes().size(), 1);
    EXPECT_TRUE(Writes()[0].contains(
        QStringLiteral(R"("start":{"dateTime":"2024-07-01T09:00:00","timeZone":"Eastern Standard Time"})")))
        << Writes()[0].toStdString();
}

} // namespace
