// The reminder scan against real servers: a CalDAV calendar on Radicale (an
// event and a daily series with a 15-minute alarm, an all-day event) and a
// Microsoft 365 calendar on a Graph fixture read one day at a time.

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "CalDavTestAccount.h"
#include "RadicaleServer.h"
#include "TestPki.h"
#include "uCalReminderScan.h"
#include "uCalZone.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Builds a wall-clock time on the given day of March 2026 in the calendar's local zone, which
// SetUp sets to UTC; for example, L(10, 9, 45) is 10 March at 09:45 UTC.
QDateTime L(int AD, int AH, int AMin = 0)
{
    return LocalFromWall(QDate(2026, 3, AD), QTime(AH, AMin));
}

// Wraps ABody in a VCALENDAR holding one VEVENT with the given UID and a fixed DTSTAMP; ABody
// supplies DTSTART, DTEND, SUMMARY and any alarm, with each line ending in CRLF.
QString Ics(const QString &AUid, const QString &ABody)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                          "DTSTAMP:20240101T000000Z\r\n")
               .arg(AUid) +
           ABody + QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n");
}

// A display alarm fifteen minutes before the start, so an event at 10:00 is due from 09:45.
const QString kAlarm = QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");

// The Radicale server and its four events are shared by every test in the suite, while the zone,
// the Graph fixture and the two accounts are set up again for each test.
class ReminderScan : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Alice's home is /alice/, and her calendar collection is /alice/work/, shown as
        // "Travail".
        Server = new RadicaleServer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        Server->MakeCalendar(QStringLiteral("alice"), QStringLiteral("work"), QStringLiteral("Travail"));
        // Times are UTC; the local zone of the tests is UTC as well.
        Put(QStringLiteral("meeting"), Ics(QStringLiteral("meeting"),
                                           QStringLiteral("DTSTART:20260310T100000Z\r\nDTEND:20260310T110000Z\r\n"
                                                          "SUMMARY:Réunion\r\n") +
                                               kAlarm));
        // Five occurrences, from 9 to 13 March at 10:00, each with its own alarm due at 09:45 on
        // its day.
        Put(QStringLiteral("daily"), Ics(QStringLiteral("daily"),
                                         QStringLiteral("DTSTART:20260309T100000Z\r\nDTEND:20260309T101500Z\r\n"
                                                        "RRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Café\r\n") +
                                             kAlarm));
        // All-day event on 11 March whose alarm is one day before its start.
        Put(QStringLiteral("allday"), Ics(QStringLiteral("allday"),
                                          QStringLiteral("DTSTART;VALUE=DATE:20260311\r\nDTEND;VALUE=DATE:20260312\r\n"
                                                         "SUMMARY:Congé\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                                                         "DESCRIPTION:x\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n")));
        // No VALARM at all, so the scan must never list it, even though it starts in the same hour
        // as the others.
        Put(QStringLiteral("silent"), Ics(QStringLiteral("silent"),
                                          QStringLiteral("DTSTART:20260310T100500Z\r\nDTEND:20260310T110000Z\r\n"
                                                         "SUMMARY:Sans rappel\r\n")));
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    // Stores one event as alice at /alice/work/<name>.ics; 201 means the resource was created, and
    // a failed ASSERT only returns from Put.
    static void Put(const QString &AName, const QString &AText)
    {
        const int status = Server->Request(QStringLiteral("alice"), QStringLiteral("PUT"),
                                           QStringLiteral("/alice/work/%1.ics").arg(AName), AText.toUtf8(),
                                           {QStringLiteral("Content-Type: text/calendar; charset=utf-8")});
        ASSERT_EQ(status, 201) << AName.toStdString();
    }
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("UTC")));
        // Points the CalDAV account at alice's home, not at the work collection; Input names the
        // collection separately.
        SetCalDavTestAccount(Dav, Server->BaseUrl() + QStringLiteral("/alice/"));

        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
        // One event at 10:00 on 10 March with a 15-minute reminder, reported
        // by every day chunk that touches it; one without its reminder on.
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendarView"),
               [](const TFixtureRequest &ARequest) {
                   // Each Graph request covers one chunk, whose bounds come from its startDateTime
                   // and endDateTime query values.
                   const QDateTime s = QDateTime::fromString(ARequest.QueryValue(QStringLiteral("startDateTime")), Qt::ISODate);
                   const QDateTime e = QDateTime::fromString(ARequest.QueryValue(QStringLiteral("endDateTime")), Qt::ISODate);
                   const QDateTime at(QDate(2026, 3, 10), QTime(10, 0));
                   // The event is returned when s <= 10 March 10:00 < e + 1 day. With day chunks,
                   // both [9 Mar, 10 Mar] and [10 Mar, 11 Mar] pass this test, and [11 Mar, 12
                   // Mar] fails it, so two chunks report the same event.
                   if (!(s <= at && at < e.addDays(1)))
                       return TFixtureResponse::Json(200, R"({"value":[]})");
                   // g1 has its reminder on, so it is due at 09:45; g2 is identical but has
                   // isReminderOn false and must never appear.
                   return TFixtureResponse::Json(200, R"({"value":[
                       {"id":"g1","subject":"Comité","isReminderOn":true,"reminderMinutesBeforeStart":15,
                        "start":{"dateTime":"2026-03-10T10:00:00.0000000"},"end":{"dateTime":"2026-03-10T11:00:00.0000000"}},
                       {"id":"g2","subject":"Muet","isReminderOn":false,"reminderMinutesBeforeStart":15,
                        "start":{"dateTime":"2026-03-10T10:00:00.0000000"},"end":{"dateTime":"2026-03-10T11:00:00.0000000"}}]})");
               });
        Ann.Email = QStringLiteral("ann@x.fr");
        // The "Graph failing" case clears this pointer through Input's Mailboxes, so the case loop
        // sets it again.
        Ann.Client = &Graph;
    }
    void TearDown() override
    {
        LeaveGraphFixture();
        SetCalLocalZone(QTimeZone());
    }
    // The scan's input at ANow, with two calendars: Ann's Graph calendar "c1" and alice's CalDAV
    // collection. It holds pointers to Ann and Dav, and its callbacks read PollError and write
    // Noted, so the fixture must outlive the scan.
    TReminderScanInput Input(const QDateTime &ANow, int ALookback = 2)
    {
        TReminderScanInput in;
        in.Calendars = {{&Ann, QStringLiteral("c1"), QStringLiteral("Calendrier")},
                        {&Dav, Server->BaseUrl() + QStringLiteral("/alice/work/"), QStringLiteral("Travail")}};
        in.Mailboxes = {&Ann, &Dav};
        in.LookbackDays = ALookback;
        in.CycleStart = ANow;
        // The look-back moves the scan's start earlier than ANow; with 2 days, the 9 March
        // occurrence is still found on the 10th.
        in.ScanStart = ReminderDefaultStart(ANow, ALookback);
        in.InPollError = [this](const TMailboxEntry *AEntry) { return PollError.contains(AEntry); };
        in.HasDefaultCalendar = [](const TMailboxEntry *) { return true; };
        in.NoteOAuthFailure = [this](TMailboxEntry *AEntry, const std::exception &) { Noted << AEntry; };
        return in;
    }
    // One line per due item: email, subject, "dd HH:mm" start and calendar name. Graph items come
    // out with an empty name, so their expected strings end in a space.
    static QStringList Describe(const TReminderScanResult &AResult)
    {
        QStringList items;
        for (const TCalReminderItem &i : AResult.Due)
            items << QStringLiteral("%1 %2 %3 %4").arg(i.Mailbox->Email, i.Subject, i.StartLocal.toString(QStringLiteral("dd HH:mm")), i.CalendarName);
        return items;
    }

    static RadicaleServer *Server;
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry Ann, Dav;
    QSet<const TMailboxEntry *> PollError;
    QList<TMailboxEntry *> Noted;
};
RadicaleServer *ReminderScan::Server = nullptr;

TEST_F(ReminderScan, DueFifteenMinutesBeforeAndOnceForTwoDayChunks)
{
    // At 09:44 no alarm for the 10th has fired yet, and only the earlier Café occurrence is
    // listed.
    const TReminderScanResult early = ScanDueReminders(Input(L(10, 9, 44)));
    EXPECT_TRUE(early.ScanOk);
    // The series' occurrence of the 9th lies in the look-back window.
    EXPECT_EQ(Describe(early), QStringList{QStringLiteral("alice@x.fr Café 09 10:00 Travail")});

    // 09:45 is exactly fifteen minutes before the 10:00 events, the first minute they are due.
    const TReminderScanResult due = ScanDueReminders(Input(L(10, 9, 45)));
    EXPECT_TRUE(due.ScanOk);
    // The Graph event falls in two day chunks: the scan reports it twice,
    // the window's key check shows it once (tested with the window).
    const QStringList items = Describe(due);
    EXPECT_EQ(items.count(QStringLiteral("ann@x.fr Comité 10 10:00 ")), 2) << items.join('\n').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("alice@x.fr Réunion 10 10:00 Travail")));
    EXPECT_TRUE(items.contains(QStringLiteral("alice@x.fr Café 10 10:00 Travail")));
    EXPECT_FALSE(items.join(' ').contains(QStringLiteral("Muet")));
    EXPECT_FALSE(items.join(' ').contains(QStringLiteral("Sans rappel")));

    // Each occurrence of the CalDAV series has a key of its own.
    QSet<QString> cafeKeys;
    // The 9 March and 10 March Café occurrences differ only in StartLocal, which gives two
    // distinct keys.
    for (const TCalReminderItem &i : due.Due)
        if (i.Subject == QStringLiteral("Café"))
            cafeKeys << ReminderKey(i.Mailbox->Email, i.EventId, i.CalendarName, i.StartLocal);
    EXPECT_EQ(cafeKeys.size(), 2);
    // For CalDAV items, EventId is the resource name and CalendarId is the collection URL given in
    // Input.
    for (const TCalReminderItem &i : due.Due)
        if (i.Mailbox == &Dav) {
            EXPECT_TRUE(i.EventId.endsWith(QStringLiteral(".ics")));
            EXPECT_EQ(i.CalendarId, Server->BaseUrl() + QStringLiteral("/alice/work/"));
        }
}

TEST_F(ReminderScan, LookBackZeroAndAllDayEvents)
{
    // Look-back 0 at 10:01: the events that started at 10:00 are never reported.
    const TReminderScanResult started = ScanDueReminders(Input(L(10, 10, 1), 0));
    EXPECT_TRUE(Describe(started).isEmpty()) << Describe(started).join('\n').toStdString();

    // The all-day event (alarm a day before) is due from 23:45 the evening before.
    EXPECT_FALSE(Describe(ScanDueReminders(Input(L(10, 23, 44), 0))).join(' ').contains(QStringLiteral("Congé")));
    EXPECT_TRUE(Describe(ScanDueReminders(Input(L(10, 23, 45), 0))).contains(QStringLiteral("alice@x.fr Congé 11 00:00 Travail")));
}

TEST_F(ReminderScan, FailuresAndAccountsInPollErrorClearTheScan)
{
    // Each case changes the input or the fixture, then lists the accounts whose reminders must
    // still be found and whether NoteOAuthFailure must be called.
    struct TCase
    {
        const char *Name;
        std::function<void(TReminderScanInput &)> Change;
        QStringList Accounts; // accounts whose reminders are still found
        bool Noted;
    } cases[] = {
        {"Graph account in poll error", [this](TReminderScanInput &) { PollError = {&Ann}; }, {QStringLiteral("alice@x.fr")}, false},
        {"CalDAV account in poll error", [this](TReminderScanInput &) { PollError = {&Dav}; }, {QStringLiteral("ann@x.fr")}, false},
        {"CalDAV calendar missing",
         [this](TReminderScanInput &AIn) { AIn.Calendars[1].CalendarId = Server->BaseUrl() + QStringLiteral("/alice/none/"); },
         {QStringLiteral("ann@x.fr")}, true},
        {"Graph failing", [](TReminderScanInput &AIn) { AIn.Mailboxes[0]->Client = nullptr; }, {QStringLiteral("alice@x.fr")}, false},
    };
    // The cases change fixture members through their lambdas, so PollError, Noted and Ann's client
    // are reset before each case.
    for (TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        PollError.clear();
        Noted.clear();
        Ann.Client = &Graph;
        TReminderScanInput in = Input(L(10, 9, 45));
        c.Change(in);
        const TReminderScanResult r = ScanDueReminders(in);
        // Every case is a partial failure: ScanOk is false, yet the other account's reminders are
        // still returned.
        EXPECT_FALSE(r.ScanOk);
        QSet<QString> accounts;
        for (const TCalReminderItem &i : r.Due)
            accounts << i.Mailbox->Email;
        EXPECT_EQ(accounts, QSet<QString>(c.Accounts.begin(), c.Accounts.end()));
        EXPECT_EQ(!Noted.isEmpty(), c.Noted);
    }
    // The last case leaves Ann's client null, so it is restored before TearDown.
    Ann.Client = &Graph;
}

} // namespace
