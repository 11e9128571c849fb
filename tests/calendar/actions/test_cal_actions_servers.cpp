// The calendar commands and the calendar search against servers: a CalDAV
// account on Radicale (import of a series kept whole, paste, delete of an
// occurrence, export, search by occurrence) and Microsoft 365 mailboxes on
// a Graph fixture (import of a series with its exclusions and moved
// occurrences, paste with and without reminder, deletes, search expanding
// series, failing calendars).

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "ProfileTest.h"
#include "CalDavTestAccount.h"
#include "RadicaleServer.h"
#include "TestPki.h"
#include "uCalActions.h"
#include "uCalDavClient.h"
#include "uCalEventRead.h"
#include "uCalSearch.h"
#include "uCalZone.h"
#include "uIcs.h"
#include "uImapClient.h"
#include "uAppDatabase.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// gtest picks up this overload when it prints a QString in a failed assertion, so a mismatch shows
// the text in quotes as UTF-8 and not as an opaque object.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// The tests read the result in the zone that SetCalLocalZone set. Under Europe/Paris, which is
// UTC+1 until the end of March, L(3, 4, 10) stands for 4 March 2024 09:00 UTC. That is why the
// expected strings show 10:00 for the file's 09:00Z starts.
QDateTime L(int AMonth, int ADay, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate(2024, AMonth, ADay), QTime(AHour, AMinute));
}

// Wraps VEVENT text in a VCALENDAR with VERSION and PRODID. AEvents must already end with CRLF,
// because END:VCALENDAR is appended directly after it.
QString Calendar(const QString &AEvents)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//autre//FR\r\n") + AEvents +
           QStringLiteral("END:VCALENDAR\r\n");
}

// Four Mondays from 4 March 2024 09:00 UTC, the second excluded, the third
// moved two hours later; and an event of its own.
const QString kSeriesFile = Calendar(QStringLiteral(
    "BEGIN:VEVENT\r\nUID:serie@x\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:20240311T090000Z\r\nSUMMARY:Réunion hebdo\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:seul@x\r\nDTSTART:20240305T120000Z\r\nDTEND:20240305T130000Z\r\nSUMMARY:Déjeuner\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:serie@x\r\nRECURRENCE-ID:20240318T090000Z\r\nDTSTART:20240318T110000Z\r\n"
    "DTEND:20240318T120000Z\r\nSUMMARY:Réunion déplacée\r\nEND:VEVENT\r\n"));

// Runs against one Radicale server shared by the whole suite, with alice's "work" calendar. Tests
// are isolated by emptying that calendar in SetUp, not by restarting the server.
class CalActionsCalDav : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // alice/secret is the only account. Client() uses the same pair, so the cleanup and the
        // checks see what the actions wrote.
        Server = new RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("work"), QStringLiteral("Travail"));
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        // Paris is set before anything runs, so that L() and the "dd HH:mm" strings from
        // Occurrences() line up with the UTC times written in the ICS texts.
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        SetCalDavTestAccount(Entry, Server->BaseUrl() + QStringLiteral("/alice/"));
        // Each test starts from an empty calendar.
        for (const TCalDavEventInfo &e : Listed())
            Client().DeleteEvent(e.Href, e.ETag);
    }
    // Resets the local zone with a default QTimeZone so the next test does not inherit Paris.
    void TearDown() override { SetCalLocalZone(QTimeZone()); }

    // The full URL of alice/work. It serves as the calendar id given to imports, pastes and rows,
    // and as the collection that Listed() reads.
    QString Cal() const { return Server->BaseUrl() + QStringLiteral("/alice/work/"); }
    // Builds a new client on each call, rooted at alice's home with her credentials. Callers must
    // not keep state on it between calls.
    TCalDavClient Client() const
    {
        return TCalDavClient(Server->BaseUrl() + QStringLiteral("/alice/"), QStringLiteral("alice"),
                             QStringLiteral("secret"));
    }
    // The 2020–2030 UTC window covers every event these tests write (all in 2024). The SetUp
    // cleanup and the resource counts therefore see every stored resource.
    QList<TCalDavEventInfo> Listed() const
    {
        return Client().ListEvents(Cal(), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                   QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    }
    // Every occurrence on the server in March and April 2024, "dd HH:mm subject".
    QStringList Occurrences() const
    {
        // Each resource is parsed and expanded between 1 March 00:00 and 30 April 00:00 local, one
        // line per occurrence.
        QStringList out;
        for (const TCalDavEventInfo &e : Listed()) {
            QList<TIcsParsedEvent> parsed;
            ParseIcsText(e.ICalData, parsed);
            for (const TIcsParsedEvent &o : ExpandIcsOccurrences(parsed, L(3, 1, 0), L(4, 30, 0)))
                out << o.StartLocal.toString(QStringLiteral("dd HH:mm ")) + o.Subject;
        }
        // The server lists resources in no fixed order. Sorting the "dd HH:mm subject" lines makes
        // the comparison stable across resources.
        out.sort();
        return out;
    }
    // Builds a row the way a calendar view would. With a valid AOccurrence the row is recurring
    // and starts at that occurrence; otherwise it starts on 4 March 10:00. Either way it lasts one
    // hour. The subject "Ligne" differs from anything on the server, so a test can tell whether a
    // later read took the server's fields or the row's.
    TCalEventRow RowOf(const TCalDavEventInfo &AInfo, const QDateTime &AOccurrence = QDateTime())
    {
        TCalEventRow row;
        // The row keeps the address of the fixture's Entry, so a row must not outlive the test
        // that made it.
        row.Mailbox = &Entry;
        row.EventId = AInfo.Href;
        row.CalendarId = Cal();
        row.Subject = QStringLiteral("Ligne");
        row.IsRecurring = AOccurrence.isValid();
        row.OccurrenceStartLocal = AOccurrence;
        row.StartLocal = AOccurrence.isValid() ? AOccurrence : L(3, 4, 10);
        row.EndLocal = row.StartLocal.addSecs(3600);
        return row;
    }

    static RadicaleServer *Server;
    TestPki::ScopedTrust Trust;
    // The account handed to the actions and stored in every row. SetUp fills it through
    // SetCalDavTestAccount.
    TMailboxEntry Entry;
};
RadicaleServer *CalActionsCalDav::Server = nullptr;

TEST_F(CalActionsCalDav, ImportedSeriesShowsExactlyTheFileOccurrences)
{
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(kSeriesFile), &Entry, Cal());
    // The file holds three VEVENTs and all three count as created. Yet Listed() finds only two
    // resources: the moved 18 March occurrence is stored inside the series resource, not on its
    // own.
    EXPECT_EQ(result.Created, 3);
    EXPECT_EQ(result.Failed, 0);
    // How the expected lines are derived. 4 March 09:00Z gives 10:00. 11 March is dropped by
    // EXDATE. 18 March is moved to 11:00Z, which is 12:00. 25 March is still UTC+1, so 10:00.
    // Déjeuner at 12:00Z on 5 March gives 13:00.
    EXPECT_EQ(Occurrences(), QStringList({"04 10:00 Réunion hebdo", "05 13:00 Déjeuner", "18 12:00 Réunion déplacée",
                                          "25 10:00 Réunion hebdo"}));
    const QList<TCalDavEventInfo> stored = Listed();
    ASSERT_EQ(stored.size(), 2);
    for (const TCalDavEventInfo &e : stored) {
        // The file's UIDs must not reach the server; every stored resource carries a newly made
        // UID instead.
        EXPECT_FALSE(e.ICalData.contains("serie@x")) << "imported under a new UID";
        EXPECT_TRUE(e.ICalData.contains("@tolvi"));
    }
}

// A description followed by an empty line and an indented line: the reader
// keeps "a" and skips the indented text, and the server takes both events
// as they were read.
TEST_F(CalActionsCalDav, AnIndentedLineAfterAnEmptyOneDoesNotMakeTheServerRefuseTheEvent)
{
    // The empty line ends the DESCRIPTION, and "  b" after it is not folded into it. The test
    // checks that the reader still keeps both events and that the server accepts what is written.
    const QString file = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nUID:un@x\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\nSUMMARY:Premier\r\n"
        "DESCRIPTION:a\r\n\r\n  b\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:deux@x\r\nDTSTART:20240305T120000Z\r\nDTEND:20240305T130000Z\r\nSUMMARY:Second\r\n"
        "END:VEVENT\r\n"));
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(file), &Entry, Cal());
    EXPECT_EQ(result.Created, 2);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(Occurrences(), QStringList({"04 10:00 Premier", "05 13:00 Second"}));
    QStringList descriptions;
    for (const TCalDavEventInfo &e : Listed()) {
        QList<TIcsParsedEvent> parsed;
        ASSERT_TRUE(ParseIcsText(e.ICalData, parsed));
        descriptions << parsed[0].Subject + QLatin1Char('=') + parsed[0].DescriptionPlain;
    }
    descriptions.sort();
    // "Second" has no DESCRIPTION at all, so its plain description is empty and the line ends with
    // "=".
    EXPECT_EQ(descriptions, QStringList({"Premier=a", "Second="}));
}

TEST_F(CalActionsCalDav, PasteTwiceGivesTwoEventsWithoutTheReminder)
{
    TCalClipboardEvent clip;
    clip.Valid = true;
    clip.Subject = QStringLiteral("Copié");
    clip.BodyHtml = QStringLiteral("<p>Texte</p>");
    clip.DurationMinutes = 45;
    clip.ReminderMinutes = 30;
    // Both pastes use the same clipboard and the same times, 6 March 14:00–14:45. Each must still
    // create a separate resource.
    PasteCalendarEvent(clip, &Entry, Cal(), L(3, 6, 14), L(3, 6, 14, 45));
    PasteCalendarEvent(clip, &Entry, Cal(), L(3, 6, 14), L(3, 6, 14, 45));
    const QList<TCalDavEventInfo> stored = Listed();
    ASSERT_EQ(stored.size(), 2);
    QList<TIcsParsedEvent> a, b;
    ASSERT_TRUE(ParseIcsText(stored[0].ICalData, a));
    ASSERT_TRUE(ParseIcsText(stored[1].ICalData, b));
    EXPECT_NE(a[0].Uid, b[0].Uid);
    // The clipboard asked for a 30 minute reminder. A paste to CalDAV writes none, neither as a
    // parsed flag nor as a VALARM in the text.
    EXPECT_FALSE(a[0].HasReminder);
    EXPECT_FALSE(stored[0].ICalData.contains("VALARM"));
    EXPECT_EQ(a[0].StartLocal, L(3, 6, 14));
    // The HTML body "<p>Texte</p>" comes back from the server as plain text. It is trimmed because
    // whitespace around it is not part of the check.
    EXPECT_EQ(a[0].DescriptionPlain.trimmed(), "Texte");

    // Copying it back reads the server's fields and the row's times.
    const TCalClipboardEvent again = CopyCalendarRow(RowOf(stored[0]));
    EXPECT_EQ(again.Subject, "Copié");
    EXPECT_EQ(again.ReminderMinutes, -1);
}

TEST_F(CalActionsCalDav, DeletesOccurrenceExportAndSearch)
{
    ImportIcsUnits(IcsImportUnits(kSeriesFile), &Entry, Cal());
    TCalDavEventInfo series;
    // Picks the series as the resource that carries an RRULE. Déjeuner is the other resource.
    for (const TCalDavEventInfo &e : Listed())
        if (e.ICalData.contains("RRULE"))
            series = e;
    ASSERT_FALSE(series.Href.isEmpty());

    // Export gives the stored resource byte for byte, and it reads back.
    QString subject;
    // The row points at the 25 March occurrence, but the export still returns the whole stored
    // resource, identical to a GET of it.
    const QByteArray bytes = BuildEventIcsBytes(RowOf(series, L(3, 25, 10)), subject);
    EXPECT_EQ(bytes, Client().GetEvent(series.Href).ICalData.toUtf8());
    QList<TIcsParsedEvent> back;
    EXPECT_TRUE(ParseIcsText(QString::fromUtf8(bytes), back));

    // The search gives one row per matching occurrence.
    TCalRef ref{&Entry, Cal(), QStringLiteral("Travail")};
    // The match on "réunion" ignores case. It yields the 4, 18 and 25 March occurrences: 11 March
    // is excluded, and the moved one matches through "Réunion déplacée". Déjeuner does not match.
    // 20 March is passed as the date the search works from.
    const TCalSearchOutcome found = SearchCalendarEvents({ref}, QStringLiteral("réunion"), QDate(2024, 3, 20));
    ASSERT_EQ(found.Rows.size(), 3);
    EXPECT_EQ(found.Rows[0].StartLocal, L(3, 25, 10)); // latest first
    EXPECT_EQ(found.Rows[2].StartLocal, L(3, 4, 10));
    // An expanded occurrence of a CalDAV series is typed "occurrence", the same word Graph uses.
    EXPECT_EQ(found.Rows[0].GraphItemType, "occurrence");
    EXPECT_EQ(CalSearchCalendarText(found.Rows[0], {ref}), "Travail (alice@x.fr)");

    // One occurrence: an exclusion is added and the rest stays.
    DeleteCalendarRow(RowOf(series, L(3, 25, 10)), series.Href, true);
    EXPECT_EQ(Occurrences(), QStringList({"04 10:00 Réunion hebdo", "05 13:00 Déjeuner", "18 12:00 Réunion déplacée"}));
    EXPECT_TRUE(Client().GetEvent(series.Href).ICalData.contains("EXDATE"));
    // The whole series.
    DeleteCalendarRow(RowOf(series), series.Href, false);
    EXPECT_EQ(Occurrences(), QStringList({"05 13:00 Déjeuner"}));
}

// Uses a scripted HTTPS fixture instead of Radicale so the test can count requests exactly. The
// resource holds only an override, with no master and no RRULE.
TEST(CalActionsCalDavOverrideOnly, DeletingTheLastOverrideOfAResourceWithoutMasterRemovesIt)
{
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
    HttpsFixture web;
    TestPki::ScopedTrust trust;
    const QString text = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nUID:lone@x\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:20240311T090000Z\r\n"
        "DTSTART:20240311T110000Z\r\nDTEND:20240311T120000Z\r\nSUMMARY:Seule\r\nEND:VEVENT\r\n"));
    // The GET returns ETag "e1". The later DELETE must send it back as If-Match.
    web.On(QStringLiteral("GET"), QStringLiteral("/dav/cal/lone.ics"), [text](const TFixtureRequest &) {
        return TFixtureResponse{200, {{"Content-Type", "text/calendar"}, {"ETag", "\"e1\""}}, text.toUtf8()};
    });
    web.On(QStringLiteral("DELETE"), QStringLiteral("/dav/*"), [](const TFixtureRequest &) {
        return TFixtureResponse{204, {}, {}};
    });
    TMailboxEntry entry;
    SetCalDavTestAccount(entry, web.Url(QStringLiteral("/dav/")));
    TCalEventRow row;
    row.Mailbox = &entry;
    row.EventId = web.Url(QStringLiteral("/dav/cal/lone.ics"));
    row.IsRecurring = true;
    // An occurrence the resource does not hold is refused without a write.
    row.OccurrenceStartLocal = L(3, 12, 10);
    EXPECT_THROW(DeleteCalendarRow(row, row.EventId, true), Exception);
    ASSERT_EQ(web.Requests().size(), 1);
    row.OccurrenceStartLocal = L(3, 11, 10);
    // Now the occurrence matches the only event in the resource. Instead of writing back an empty
    // calendar, the resource is removed: a second GET and then a DELETE make three requests in
    // all.
    DeleteCalendarRow(row, row.EventId, true);
    ASSERT_EQ(web.Requests().size(), 3);
    EXPECT_EQ(web.Requests()[2].Method, QStringLiteral("DELETE"));
    EXPECT_EQ(web.Requests()[2].Header("If-Match"), QByteArray("\"e1\""));
    SetCalLocalZone(QTimeZone());
}

// ---- Microsoft Graph ----------------------------------------------------------------

class CalActionsGraph : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
        // Every method on any path under /graph/ is answered by Answer, so the test decides each
        // reply.
        Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [this](const TFixtureRequest &r) { return Answer(r); });
        Ann.Email = QStringLiteral("ann@x.fr");
        Ann.Client = &Graph;
    }
    void TearDown() override
    {
        LeaveGraphFixture();
        SetCalLocalZone(QTimeZone());
    }
    // Replies to POST with a numbered id starting at "new-1". Only the RefusedPost-th POST gets a
    // 400; RefusedPost 0 refuses none, since the count starts at 1. PATCH and DELETE always
    // succeed. A GET returns the body of the first Gets entry whose path ends the request path, a
    // 500 when that body is "fail", and a 404 when nothing matches.
    TFixtureResponse Answer(const TFixtureRequest &ARequest)
    {
        if (ARequest.Method == QLatin1String("POST")) {
            ++Posts;
            if (Posts == RefusedPost)
                return TFixtureResponse::Json(400, R"({"error":{"code":"ErrorInvalidRequest","message":"refusé"}})");
            return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"new-%1"})").arg(Posts).toStdString().c_str());
        }
        if (ARequest.Method == QLatin1String("PATCH"))
            return TFixtureResponse::Json(200, "{}");
        if (ARequest.Method == QLatin1String("DELETE"))
            return TFixtureResponse{204, {}, {}};
        for (const auto &[path, body] : Gets)
            if (ARequest.Path.endsWith(path))
                return body == "fail" ? TFixtureResponse::Json(500, R"({"error":{"code":"x","message":"panne"}})")
                                      : TFixtureResponse::Json(200, body.c_str());
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
    }
    // The writes in order: "METHOD last-path-segment".
    QStringList Writes() const
    {
        QStringList out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method != QLatin1String("GET") && !r.Path.startsWith(QLatin1String("/login")))
                out << r.Method + QLatin1Char(' ') + r.Path.section(QLatin1Char('/'), -1);
        return out;
    }
    QList<TFixtureRequest> Posted() const
    {
        QList<TFixtureRequest> out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("POST") && !r.Path.startsWith(QLatin1String("/login")))
                out << r;
        return out;
    }

    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry Ann;
    // Suffix/body pairs that Answer checks in order, the first match winning. Each test fills it
    // before it acts.
    QList<std::pair<QString, std::string>> Gets;
    int Posts = 0;
    int RefusedPost = 0;
};

TEST_F(CalActionsGraph, ImportedSeriesDropsItsExclusionAndMovesItsOverride)
{
    // After the series is posted as new-1, the import reads its instances to find the occurrences
    // to drop or change. The four instance starts mirror the four Mondays in the file.
    Gets << std::pair<QString, std::string>(QStringLiteral("/new-1/instances"), R"({"value":[
        {"id":"i1","start":{"dateTime":"2024-03-04T09:00:00.0000000","timeZone":"UTC"}},
        {"id":"i2","start":{"dateTime":"2024-03-11T09:00:00.0000000","timeZone":"UTC"}},
        {"id":"i3","start":{"dateTime":"2024-03-18T09:00:00.0000000","timeZone":"UTC"}},
        {"id":"i4","start":{"dateTime":"2024-03-25T09:00:00.0000000","timeZone":"UTC"}}]})");
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(kSeriesFile), &Ann, QStringLiteral("c1"));
    EXPECT_EQ(result.Created, 3);
    EXPECT_EQ(result.Failed, 0) << result.Errors.join('\n').toStdString();
    // This order follows from the fixture. The series is posted first and gets id new-1. Its 11
    // March exclusion becomes a DELETE of instance i2, and its 18 March override becomes a PATCH
    // of i3. Déjeuner is posted last.
    EXPECT_EQ(Writes(), QStringList({"POST events", "DELETE i2", "PATCH i3", "POST events"}));
    const QList<TFixtureRequest> posted = Posted();
    ASSERT_EQ(posted.size(), 2);
    const TJson series = TJson::parse(posted[0].Body.toStdString());
    EXPECT_TRUE(series.contains("recurrence"));
    // The start is sent as wall time in the Windows zone name for Europe/Paris rather than in UTC.
    EXPECT_EQ(series["start"]["timeZone"], "Romance Standard Time");
    // The file's series carries a VALARM of -PT10M, yet the posted body turns the reminder off.
    // The default of true makes a missing key fail as well.
    EXPECT_FALSE(series.value("isReminderOn", true));
    for (const TFixtureRequest &r : Web.Requests())
        if (r.Method == QLatin1String("PATCH")) {
            const TJson patch = TJson::parse(r.Body.toStdString());
            EXPECT_EQ(patch["subject"], "Réunion déplacée");
            // The override's 11:00Z start goes out as Paris wall time, 12:00.
            EXPECT_EQ(patch["start"]["dateTime"], "2024-03-18T12:00:00");
        }
}

TEST_F(CalActionsGraph, ASeriesWhoseMovedOccurrenceIsMissingIsRemovedAndCountedFailed)
{
    // With no instances the exclusion and the override cannot be placed. The series just posted is
    // deleted, and it counts as failed together with its override. Only Déjeuner is created.
    Gets << std::pair<QString, std::string>(QStringLiteral("/new-1/instances"), R"({"value":[]})");
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(kSeriesFile), &Ann, QStringLiteral("c1"));
    EXPECT_EQ(result.Created, 1);
    EXPECT_EQ(result.Failed, 2);
    EXPECT_EQ(Writes(), QStringList({"POST events", "DELETE new-1", "POST events"}));
}

TEST_F(CalActionsGraph, ARefusedImportCountsOneFailureAndTheOthersExist)
{
    // The second POST, for "Deux", gets a 400. The import must go on and post "Trois", so there
    // are three POSTs but two created.
    RefusedPost = 2;
    const QString three = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\nSUMMARY:Un\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T100000Z\r\nSUMMARY:Deux\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20240306T090000Z\r\nDTEND:20240306T100000Z\r\nSUMMARY:Trois\r\nEND:VEVENT\r\n"));
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(three), &Ann, QStringLiteral("c1"));
    EXPECT_EQ(result.Created, 2);
    EXPECT_EQ(result.Failed, 1);
    ASSERT_EQ(result.Errors.size(), 1);
    EXPECT_TRUE(result.Errors[0].contains("Deux"));
    EXPECT_EQ(Posted().size(), 3);
}

TEST_F(CalActionsGraph, PasteWithAndWithoutReminderAndDeletes)
{
    TCalClipboardEvent clip;
    clip.Valid = true;
    clip.Subject = QStringLiteral("Point");
    clip.DurationMinutes = 30;
    clip.ReminderMinutes = 20;
    PasteCalendarEvent(clip, &Ann, QStringLiteral("c1"), L(3, 6, 14), L(3, 6, 14, 30));
    clip.ReminderMinutes = -1;
    // The second paste uses a July date and -1, which turns the reminder off rather than sending
    // zero minutes.
    PasteCalendarEvent(clip, &Ann, QStringLiteral("c1"), L(7, 6, 14), L(7, 6, 14, 30));
    const QList<TFixtureRequest> posted = Posted();
    ASSERT_EQ(posted.size(), 2);
    const TJson first = TJson::parse(posted[0].Body.toStdString());
    const TJson second = TJson::parse(posted[1].Body.toStdString());
    EXPECT_TRUE(first["isReminderOn"].get<bool>());
    EXPECT_EQ(first["reminderMinutesBeforeStart"], 20);
    EXPECT_FALSE(second["isReminderOn"].get<bool>());
    // 14:00 on 6 March is sent as wall time in the Paris zone name, not converted to UTC.
    EXPECT_EQ(first["start"]["dateTime"], "2024-03-06T14:00:00");
    EXPECT_EQ(first["start"]["timeZone"], "Romance Standard Time");

    TCalEventRow row;
    row.Mailbox = &Ann;
    row.EventId = QStringLiteral("occ-7");
    row.SeriesMasterId = QStringLiteral("master-1");
    row.CalendarId = QStringLiteral("c1");
    // The second argument chooses which id is deleted. Passing the occurrence id or the master id
    // removes that item alone, with no further lookup.
    DeleteCalendarRow(row, row.EventId, false);
    DeleteCalendarRow(row, row.SeriesMasterId, false);
    // mid(2) skips the two POSTs from the pastes above.
    EXPECT_EQ(Writes().mid(2), QStringList({"DELETE occ-7", "DELETE master-1"}));
}

TEST_F(CalActionsGraph, SearchExpandsSeriesAndCountsFailingCalendars)
{
    // c1 holds series s1 with two instances, series s2 with none, and single event e1. The c2 and
    // c3 event lists answer 500.
    Gets << std::pair<QString, std::string>(QStringLiteral("/calendars/c1/events"), R"({"value":[
        {"id":"s1","type":"seriesMaster","subject":"Revue","start":{"dateTime":"2024-01-01T09:00:00"}},
        {"id":"s2","type":"seriesMaster","subject":"Revue vide","start":{"dateTime":"2024-01-02T09:00:00"}},
        {"id":"e1","type":"singleInstance","subject":"Revue seule","start":{"dateTime":"2024-02-01T09:00:00"}}]})")
         << std::pair<QString, std::string>(QStringLiteral("/s1/instances"), R"({"value":[
        {"id":"o1","type":"occurrence","seriesMasterId":"s1","subject":"Revue","start":{"dateTime":"2024-03-01T09:00:00"}},
        {"id":"o2","type":"occurrence","seriesMasterId":"s1","subject":"Revue","start":{"dateTime":"2024-03-08T09:00:00"}}]})")
         << std::pair<QString, std::string>(QStringLiteral("/s2/instances"), R"({"value":[]})")
         << std::pair<QString, std::string>(QStringLiteral("/calendars/c2/events"), "fail")
         << std::pair<QString, std::string>(QStringLiteral("/calendars/c3/events"), "fail");
    const QList<TCalRef> refs = {{&Ann, QStringLiteral("c2"), QStringLiteral("Deux")},
                                 {&Ann, QStringLiteral("c1"), QStringLiteral("Un")},
                                 {&Ann, QStringLiteral("c3"), QStringLiteral("Trois")}};
    const TCalSearchOutcome found = SearchCalendarEvents(refs, QStringLiteral("revue"), QDate(2024, 3, 20));
    QStringList ids;
    for (const TCalEventRow &r : found.Rows)
        ids << r.EventId;
    // s1 is replaced by its occurrences, while s2, which has no instances, stays as its own row.
    // Sorted latest first, that gives 8 March (o2), 1 March (o1), 1 February (e1) and 2 January
    // (s2).
    EXPECT_EQ(ids, QStringList({"o2", "o1", "e1", "s2"}));
    EXPECT_EQ(found.FailedCalendars, 2);
    EXPECT_TRUE(CalSearchSummary(QStringLiteral("revue"), 3, found)
                    .endsWith(" (2 calendrier(s) en erreur, voir le journal)"));
    ASSERT_EQ(found.Log.size(), 2);
    // The log keeps the order of refs, so the failure of "Deux" (c2), listed first, comes first.
    // Each line names the mailbox and the calendar.
    EXPECT_TRUE(found.Log[0].startsWith("Erreur recherche évènements (ann@x.fr - Deux) : "));
}

} // namespace

namespace {

// A calendar the organisation makes read-only: an import is refused whole,
// before any request.
class CalActionsReadOnly : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
        Ann.Email = QStringLiteral("ann@x.fr");
        Ann.Client = &Graph;
        WriteSetting(QStringLiteral("App"), QStringLiteral("MailboxRestrictions"),
                     FormatRestrictionLine(QStringLiteral("ann@x.fr"), true, false, false, QString()));
        ReloadRestrictions();
    }
    void TearDown() override
    {
        // The restriction state is cleared before the profile is torn down, so later tests do not
        // inherit ann's restriction.
        ResetRestrictionState();
        SetGraphEndpoints({});
        ProfileTest::TearDown();
    }
    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry Ann;
};

} // namespace

TEST_F(CalActionsReadOnly, ThreeEventsIntoAReadOnlyCalendarAreRefusedWithoutARequest)
{
    const QString three = Calendar(QStringLiteral(
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240304T090000Z\r\nSUMMARY:Un\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240305T090000Z\r\nSUMMARY:Deux\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20240306T090000Z\r\nSUMMARY:Trois\r\nEND:VEVENT\r\n"));
    // The calendar id is empty. The refusal depends only on the mailbox, so all three events fail
    // with one shared message.
    const TIcsImportResult result = ImportIcsUnits(IcsImportUnits(three), &Ann, QString());
    EXPECT_EQ(result.Created, 0);
    EXPECT_EQ(result.Failed, 3);
    EXPECT_EQ(result.Errors, QStringList({"Import .ics refusé : le calendrier de \"ann@x.fr\" est en lecture seule."}));
    // No request at all, not even a token request, proves the refusal comes before any network
    // call.
    EXPECT_TRUE(Web.Requests().isEmpty());
}
