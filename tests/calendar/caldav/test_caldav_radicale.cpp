// The CalDAV client against a real server (Radicale over https with the test
// CA): discovery, listing, writes and their conflicts, and stored-text edits
// written back and read again.

#include "IcsEditCases.h"
#include "RadicaleServer.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "uCalDavClient.h"
#include "uIcs.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <unistd.h>
#include <ostream>

// Lets gtest print QString values in failures as quoted UTF-8.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// A login and a password outside ASCII check that Basic credentials are encoded as UTF-8. The € in
// the password is not even Latin-1.
const QString kAccented = QStringLiteral("jösé");
const QString kAccentedPassword = QStringLiteral("pässwörd€");

// Server and calendars are made once for the suite, with nothing cleaned between tests. Each test
// therefore writes to its own calendar or uses its own UIDs: alice/work for the conflicts,
// alice/home for the stored edits, bob for the path test. alice must keep exactly two calendars
// for the discovery counts.
class CalDavRadicale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Server = new RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")},
                                     {kAccented, kAccentedPassword},
                                     {QStringLiteral("bob"), QStringLiteral("pw")}});
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("work"), QStringLiteral("Travail"));
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("home"));
        Server->MakeCalendar(kAccented, QStringLiteral("perso"), QStringLiteral("Agenda é"));
        Server->MakeCalendar(QStringLiteral("bob"), QStringLiteral("work"));
        Server->MakeCalendar(QStringLiteral("bob"), QStringLiteral("other"));
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    // Each call makes a new client on the given server path, trusting the test CA.
    std::unique_ptr<TCalDavClient> Client(const QString &APath, const QString &ALogin = QStringLiteral("alice"),
                                          const QString &APassword = QStringLiteral("secret"))
    {
        auto c = std::make_unique<TCalDavClient>(Server->BaseUrl() + APath, ALogin, APassword);
        c->SetCaFile(TestPki::Instance().CaFile());
        return c;
    }
    static RadicaleServer *Server;
};
RadicaleServer *CalDavRadicale::Server = nullptr;

// Uses DURATION:PT1H instead of DTEND. The arguments fill %1 with the UID, %2 with the summary and
// %3 with the start.
QString Event(const QString &AUid, const QString &ASummary, const QString &AStart)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                          "DTSTAMP:20240101T000000Z\r\nDTSTART:%3\r\nDURATION:PT1H\r\nSUMMARY:%2\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n")
        .arg(AUid, ASummary, AStart);
}

TEST_F(CalDavRadicale, DiscoveryFromPrincipalHomeAndCalendar)
{
    const QString work = Server->BaseUrl() + QStringLiteral("/alice/work/");
    // Starting from the server root or from alice's home both must find exactly her two calendars.
    for (const QString &start : {QStringLiteral("/"), QStringLiteral("/alice/")}) {
        const QList<TCalDavCalendarInfo> cals = Client(start)->DiscoverCalendars();
        ASSERT_EQ(cals.size(), 2) << start.toStdString();
        QStringList names;
        for (const TCalDavCalendarInfo &c : cals)
            names << c.DisplayName + QLatin1Char('=') + c.Href;
        names.sort();
        // Radicale names a calendar without display name after its path.
        EXPECT_EQ(names, (QStringList{QStringLiteral("Travail=") + work,
                                      QStringLiteral("alice/home=") + Server->BaseUrl() + QStringLiteral("/alice/home/")}));
    }
    // Starting at a calendar URL, discovery returns that calendar alone.
    const QList<TCalDavCalendarInfo> one = Client(QStringLiteral("/alice/work/"))->DiscoverCalendars();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Href, work);
    EXPECT_EQ(one[0].DisplayName, QStringLiteral("Travail"));

    // A login and password with accented letters (UTF-8 in Basic).
    const QList<TCalDavCalendarInfo> accented = Client(QStringLiteral("/"), kAccented, kAccentedPassword)->DiscoverCalendars();
    ASSERT_EQ(accented.size(), 1);
    EXPECT_EQ(accented[0].DisplayName, QStringLiteral("Agenda é"));

    // A 401 must surface as an ECalDavError carrying the credentials message, not as a success or
    // a different error.
    try {
        Client(QStringLiteral("/"), QStringLiteral("alice"), QStringLiteral("wrong"))->DiscoverCalendars();
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const ECalDavError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Identifiants CalDAV refuses (401) - verifier login/mot de passe."));
    }
}

TEST_F(CalDavRadicale, WritesListingAndConflicts)
{
    auto client = Client(QStringLiteral("/alice/"));
    const QString cal = QStringLiteral("/alice/work/");
    const TCalDavEventInfo created = client->CreateEvent(cal, QStringLiteral("ev-1"), Event(QStringLiteral("ev-1"), QStringLiteral("Un"), QStringLiteral("20240610T080000Z")));
    // The resource is named after its UID: calendar path + "ev-1" + ".ics".
    EXPECT_EQ(created.Href, Server->BaseUrl() + QStringLiteral("/alice/work/ev-1.ics"));
    EXPECT_FALSE(created.ETag.isEmpty());
    client->CreateEvent(cal, QStringLiteral("ev-2"), Event(QStringLiteral("ev-2"), QStringLiteral("Deux"), QStringLiteral("20240720T080000Z")));

    // The window is 1 June to 1 July, which leaves out ev-2 on 20 July.
    const QList<TCalDavEventInfo> june = client->ListEvents(cal, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC),
                                                            QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(june.size(), 1);
    EXPECT_EQ(june[0].Href, created.Href);
    EXPECT_EQ(june[0].ETag, created.ETag);
    EXPECT_TRUE(june[0].ICalData.contains(QStringLiteral("SUMMARY:Un")));

    const TCalDavEventInfo got = client->GetEvent(QStringLiteral("/alice/work/ev-1.ics"));
    EXPECT_EQ(got.ETag, created.ETag);
    const QString etag2 = client->UpdateEvent(got.Href, got.ETag, Event(QStringLiteral("ev-1"), QStringLiteral("Un bis"), QStringLiteral("20240610T080000Z")));
    // A successful update returns the server's new ETag, which is needed for the next write.
    EXPECT_NE(etag2, got.ETag);

    // Another writer changed it since: 412, and its text stays.
    try {
        client->UpdateEvent(got.Href, got.ETag, Event(QStringLiteral("ev-1"), QStringLiteral("Perdu"), QStringLiteral("20240610T080000Z")));
        ADD_FAILURE() << "stale ETag accepted";
    } catch (const ECalDavError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("L'evenement a ete modifie entre-temps sur le serveur (conflit de version) - "
                                              "recharger avant de reessayer."));
    }
    try {
        // The same stale ETag also blocks a delete, and the next read shows "Un bis" still stored.
        client->DeleteEvent(got.Href, got.ETag);
        ADD_FAILURE() << "stale ETag accepted";
    } catch (const ECalDavError &) {
    }
    EXPECT_TRUE(client->GetEvent(got.Href).ICalData.contains(QStringLiteral("SUMMARY:Un bis")));

    client->DeleteEvent(got.Href, etag2);
    client->DeleteEvent(got.Href, etag2); // already gone: no error
    try {
        client->GetEvent(got.Href);
        ADD_FAILURE() << "deleted resource still read";
    } catch (const ECalDavError &e) {
        // After the delete, a read of the resource reports the HTTP status at the head of the
        // message.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("[HTTP 404] Lecture evenement CalDAV echouee sur ")));
    }
    // Creating over an existing resource is refused.
    EXPECT_THROW(client->CreateEvent(cal, QStringLiteral("ev-2"), Event(QStringLiteral("ev-2"), QStringLiteral("X"), QStringLiteral("20240720T080000Z"))),
                 ECalDavError);
}

TEST_F(CalDavRadicale, AnEventStaysInTheCalendarItIsWrittenTo)
{
    // A UID that reads as a path into another calendar of the same user.
    auto client = Client(QStringLiteral("/bob/"), QStringLiteral("bob"), QStringLiteral("pw"));
    const QString uid = QStringLiteral("../other/x");
    const QString work = QStringLiteral("/bob/work/");
    const QDateTime from(QDate(2031, 6, 1), QTime(0, 0), Qt::UTC), to(QDate(2031, 7, 1), QTime(0, 0), Qt::UTC);
    // The resources of a collection as the server lists them.
    const auto resources = [this](const QString &APath) {
        QByteArray body;
        const int status = Server->Request(QStringLiteral("bob"), QStringLiteral("PROPFIND"), APath,
                                           QByteArrayLiteral("<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop>"
                                                             "<getetag/></prop></propfind>"),
                                           {QStringLiteral("Depth: 1"), QStringLiteral("Content-Type: application/xml")},
                                           &body);
        EXPECT_EQ(status, 207) << body.toStdString();
        return QString::fromUtf8(body).count(QStringLiteral(".ics</"));
    };

    const TCalDavEventInfo created =
        client->CreateEvent(work, uid, Event(uid, QStringLiteral("Un"), QStringLiteral("20310610T080000Z")));
    EXPECT_TRUE(created.Href.startsWith(Server->BaseUrl() + work)) << created.Href.toStdString();
    // Whatever the UID holds, the part of the href after "/bob/work/" has no '/', so "../other/x"
    // cannot reach another collection.
    EXPECT_FALSE(created.Href.mid(Server->BaseUrl().size() + work.size()).contains(QLatin1Char('/')));
    QList<TCalDavEventInfo> listed = client->ListEvents(work, from, to);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Href, created.Href);
    QList<TIcsParsedEvent> events;
    ASSERT_TRUE(ParseIcsText(listed[0].ICalData, events));
    // The UID inside the event is kept as given, even though it is not used as the path.
    EXPECT_EQ(events[0].Uid, uid);
    EXPECT_EQ(resources(QStringLiteral("/bob/other/")), 0);
    EXPECT_EQ(resources(work), 1);

    // The update and the delete reach that same resource.
    const QString etag = client->UpdateEvent(created.Href, created.ETag,
                                             Event(uid, QStringLiteral("Deux"), QStringLiteral("20310610T080000Z")));
    listed = client->ListEvents(work, from, to);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].ICalData.contains(QStringLiteral("SUMMARY:Deux")));
    EXPECT_EQ(resources(work), 1);
    EXPECT_EQ(resources(QStringLiteral("/bob/other/")), 0);
    client->DeleteEvent(created.Href, etag);
    EXPECT_TRUE(client->ListEvents(work, from, to).isEmpty());
    EXPECT_EQ(resources(work), 0);
    EXPECT_EQ(resources(QStringLiteral("/bob/other/")), 0);
}

TEST_F(CalDavRadicale, StoredEditsWrittenBackAndReadAgain)
{
    auto client = Client(QStringLiteral("/alice/"));
    const QString cal = QStringLiteral("/alice/home/");
    // The same stored cases run under two zones, so the edits are checked on both sides of UTC.
    for (const char *zone : {"Europe/Paris", "America/New_York"}) {
        SetCalLocalZone(QTimeZone(QByteArray(zone)));
        int n = 0;
        for (const icsedit::TStored &s : icsedit::StoredResources()) {
            // Radicale refuses a resource holding only an override; the
            // stored-text tests cover that one.
            if (QByteArray(s.ExDate).isEmpty())
                continue;
            // The UID takes the city part of the zone and a counter, for example
            // "edit-New_York-3". Resources from the Paris pass stay on the server, so the two
            // passes must not share UIDs.
            const QString uid = QStringLiteral("edit-%1-%2").arg(QString::fromLatin1(zone).section(QLatin1Char('/'), 1)).arg(++n);
            // The resource under its own UID on the server.
            QString text = s.Text;
            QList<TIcsParsedEvent> events;
            ASSERT_TRUE(ParseIcsText(text, events));
            // QString::replace swaps every line with the first event's UID, so an override that
            // shares the master's UID is renamed along with it.
            text.replace(QStringLiteral("UID:") + events[0].Uid + QStringLiteral("\r\n"), QStringLiteral("UID:") + uid + QStringLiteral("\r\n"));
            TCalDavEventInfo stored = client->CreateEvent(cal, uid, text);
            // The resource is read back so the edits start from the server's stored text and its
            // current ETag.
            stored = client->GetEvent(stored.Href);
            ASSERT_TRUE(ParseIcsText(stored.ICalData, events));
            const QList<TIcsParsedEvent> occ = ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 5, 25)), LocalFromWall(QDate(2024, 9, 1)));
            ASSERT_FALSE(occ.isEmpty()) << s.Name;
            const bool series = QByteArray(s.ExDate).size() > 0;
            QString edited;
            // The third occurrence is excluded; a result of 0 means the exclusion was added.
            const int result = IcsAddExDate(stored.ICalData, occ[series ? 2 : 0].OccurrenceIdLocal, edited);
            if (!series) {
                ASSERT_EQ(result, 1) << s.Name;
                client->DeleteEvent(stored.Href, stored.ETag);
                continue;
            }
            ASSERT_EQ(result, 0) << s.Name;
            // Then the second occurrence moved an hour later.
            const QDateTime moved = occ[1].StartLocal.addSecs(3600);
            const QString one = BuildIcsEvent(QStringLiteral("Déplacée"), {}, {}, moved, moved.addSecs(600), occ[1].IsAllDay, {}, {}, false, uid);
            // The override is added to the text that already holds the new exclusion, so both
            // edits go up in a single update.
            ASSERT_TRUE(IcsWriteOccurrenceOverride(edited, one, occ[1].OccurrenceIdLocal, edited));
            try {
                client->UpdateEvent(stored.Href, stored.ETag, edited);
            } catch (const ECalDavError &e) {
                // On refusal the failure prints the server message, the text sent and the server
                // log.
                FAIL() << e.Message().toStdString() << "\n" << edited.toStdString() << "\n" << Server->Log().toStdString();
            }
            const TCalDavEventInfo back = client->GetEvent(stored.Href);
            ASSERT_TRUE(ParseIcsText(back.ICalData, events)) << back.ICalData.toStdString();
            const QList<TIcsParsedEvent> after = ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 5, 25)), LocalFromWall(QDate(2024, 9, 1)));
            // One occurrence fewer: the exclusion removed one, and the move added none.
            ASSERT_EQ(after.size(), occ.size() - 1) << s.Name << " in " << zone;
            EXPECT_EQ(after[1].Subject, QStringLiteral("Déplacée")) << s.Name;
            for (const TIcsParsedEvent &e : after)
                EXPECT_NE(UtcSecsOf(e.OccurrenceIdLocal), UtcSecsOf(occ[2].OccurrenceIdLocal)) << s.Name;
            // For cases with an alarm, the reminder of 10 minutes and the PARTSTAT=DECLINED
            // attendee must still be in the stored text after the rewrite.
            if (s.Text.contains(QStringLiteral("VALARM"))) {
                EXPECT_TRUE(after[0].HasReminder);
                EXPECT_EQ(after[0].ReminderMinutesBeforeStart, 10);
                EXPECT_TRUE(back.ICalData.contains(QStringLiteral("PARTSTAT=DECLINED")));
            }
        }
    }
    SetCalLocalZone(QTimeZone());
}

} // namespace

// A port another process listens on is never taken for the server's: a
// test would otherwise talk to that process (it answered MKCALENDAR with 409
// while Radicale had ended on "Address already in use").
TEST(RadicaleHarness, APortAnotherProcessHoldsIsNotTheServers)
{
    // Holds a loopback port for the duration of the test, so a server started on that port must
    // fail with HarnessError rather than talk to this listener.
    testenv::LoopbackListener other;
    EXPECT_THROW(RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")}}, QString(), other.Port()),
                 testenv::HarnessError);
}
