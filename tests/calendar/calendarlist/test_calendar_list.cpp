// The calendars of each account and the user's calendar lists: loading from
// Graph and CalDAV (fixtures), rights, failures, and the three App lists.

#include "GraphClient.h"
#include "HttpsFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "WebDavStub.h"
#include "uAppSettings.h"
#include "uCalendarList.h"
#include "uImapClient.h"
#include "uPermissions.h"

#include <ostream>

// gtest uses this overload when a QString operand of a failed expectation is printed, so the
// message shows the text in quotes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

class CalendarList : public ProfileTest
{
protected:
    // Each test starts with no restrictions and with empty activated, checked and colour lists, so
    // earlier tests cannot change what is counted.
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetRestrictionState();
        AppSettings::CalendarActivatedIds.Set(QString());
        AppSettings::CalendarCheckedMailboxes.Set(QString());
        AppSettings::CalendarColorOverrides.Set(QString());
        // The lambda captures this, which is why TearDown clears CalendarListLogProc before the
        // fixture is destroyed.
        CalendarListLogProc = [this](const QString &AText) { Log << AText; };
    }
    void TearDown() override
    {
        CalendarListLogProc = nullptr;
        ResetRestrictionState();
        ProfileTest::TearDown();
    }
    QStringList Log;
    TestPki::ScopedTrust Trust;
};

TEST_F(CalendarList, ListCodec)
{
    const QStringList items{QStringLiteral("a@x|1"), QStringLiteral(" spaced "), QStringLiteral("with;semi"),
                            QStringLiteral("say \"hi\""), QString(), QStringLiteral("last")};
    const QString text = WriteCalendarList(items);
    // Items are joined by ';'; an item that holds ';' or '"' is quoted with its inner quotes
    // doubled (say "hi" becomes "say ""hi"""), spaces are kept, and an empty item leaves an empty
    // field.
    EXPECT_EQ(text, QStringLiteral("a@x|1; spaced ;\"with;semi\";\"say \"\"hi\"\"\";;last"));
    EXPECT_EQ(ReadCalendarList(text), items);
    // Empty text reads as no items, not as one empty item.
    EXPECT_TRUE(ReadCalendarList(QString()).isEmpty());
    // A trailing ';' yields a final empty item.
    EXPECT_EQ(ReadCalendarList(QStringLiteral("a;")), (QStringList{QStringLiteral("a"), QString()}));
}

TEST_F(CalendarList, ActivationAndColours)
{
    // Entries are stored as address|id, with the address in the case the caller gave.
    SetCalendarActivated(QStringLiteral("Ann@X.fr"), QStringLiteral("cal;1"), true);
    SetCalendarActivated(QStringLiteral("ann@x.fr"), QStringLiteral("Cal2"), true);
    EXPECT_EQ(ReadCalendarList(AppSettings::CalendarActivatedIds.Get()),
              (QStringList{QStringLiteral("Ann@X.fr|cal;1"), QStringLiteral("ann@x.fr|Cal2")}));
    // Activating also adds the calendar to the checked list, so both lists are equal at this
    // point.
    EXPECT_EQ(AppSettings::CalendarCheckedMailboxes.Get(), AppSettings::CalendarActivatedIds.Get());
    // The address ignores letter case, the id does not.
    EXPECT_TRUE(IsCalendarActivated(QStringLiteral("ann@x.fr"), QStringLiteral("cal;1")));
    EXPECT_FALSE(IsCalendarActivated(QStringLiteral("ann@x.fr"), QStringLiteral("CAL;1")));
    EXPECT_EQ(CountActivatedCalendars(QStringLiteral("ANN@x.FR")), 2);
    // Activating again adds nothing; deactivating leaves the checked list.
    SetCalendarActivated(QStringLiteral("ANN@X.FR"), QStringLiteral("Cal2"), true);
    EXPECT_EQ(CountActivatedCalendars(QStringLiteral("ann@x.fr")), 2);
    SetCalendarActivated(QStringLiteral("ann@x.fr"), QStringLiteral("cal;1"), false);
    EXPECT_EQ(CountActivatedCalendars(QStringLiteral("ann@x.fr")), 1);
    // The checked list still holds both entries after the deactivation.
    EXPECT_EQ(ReadCalendarList(AppSettings::CalendarCheckedMailboxes.Get()).size(), 2);
    // Written to the settings store.
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("CalendarActivatedIds"), QString()),
              QStringLiteral("ann@x.fr|Cal2"));

    int colour = 0;
    EXPECT_FALSE(GetCalendarColorOverride(QStringLiteral("a@x"), QStringLiteral("c"), colour));
    // With no matching entry, the result is false and the colour is reset to kNoCalendarColor.
    EXPECT_EQ(colour, kNoCalendarColor);
    // Entries have the form address|id=value; A@X|c matches the lookup of a@x and c below.
    AppSettings::CalendarColorOverrides.Set(QStringLiteral("A@X|c=255;a@x|C=16;a@x|c=x=7;a@x|d=bad"));
    EXPECT_TRUE(GetCalendarColorOverride(QStringLiteral("a@x"), QStringLiteral("c"), colour));
    EXPECT_EQ(colour, 255);
    // An entry with a value that is not a number still counts as found, but it yields
    // kNoCalendarColor.
    EXPECT_TRUE(GetCalendarColorOverride(QStringLiteral("a@x"), QStringLiteral("d"), colour));
    EXPECT_EQ(colour, kNoCalendarColor);
    SetCalendarColorOverride(QStringLiteral("a@x"), QStringLiteral("c"), 42);
    // Only the first entry is rewritten, in place, and it takes the caller's form of the address.
    EXPECT_EQ(AppSettings::CalendarColorOverrides.Get(), QStringLiteral("a@x|c=42;a@x|C=16;a@x|c=x=7;a@x|d=bad"));
    ClearCalendarColorOverride(QStringLiteral("a@x"), QStringLiteral("c"));
    // Clearing c removes the C=16 and c=x=7 entries as well, leaving only d.
    EXPECT_EQ(AppSettings::CalendarColorOverrides.Get(), QStringLiteral("a@x|d=bad"));
}

TEST_F(CalendarList, GraphCalendarsWithRights)
{
    HttpsFixture web;
    // Graph and login requests go to the local fixture; the last line of the test resets the
    // endpoints so later tests do not use it.
    SetGraphEndpoints({web.Url(QStringLiteral("/graph")), web.Url(QStringLiteral("/login"))});
    web.Script(QStringLiteral("POST"), QStringLiteral("/login/t/oauth2/v2.0/token"),
               TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"tok"})"));
    // Of the four calendars, the one with an empty id is dropped, and Secret is dropped by the
    // "secret" rule with right none.
    web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/a@x.fr/calendars"),
               TFixtureResponse::Json(200, R"({"value":[{"id":"c1","name":"Calendrier","isDefaultCalendar":true},
                   {"id":"","name":"Sans id"},{"id":"c3","name":"Secret"},{"id":"c4","name":"Projets"}]})"));
    const TJson rules = TJson::parse(R"({"mailboxRestrictions":{"a@x.fr":{"calendarRules":[{"name":"secret","right":"none"}]}}})");
    ApplyMailboxRestrictions(&rules);
    TGraphClient graph(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
    TMailboxEntry entry;
    entry.Email = QStringLiteral("a@x.fr");
    entry.Client = &graph;
    // Before loading, the mailbox is reported as having a default calendar.
    EXPECT_TRUE(MailboxHasDefaultCalendar(&entry)); // not loaded yet
    EnsureMailboxCalendarsLoaded(&entry);
    EXPECT_TRUE(entry.CalendarsLoaded.load());
    const QList<TCalendarInfo> cals = entry.Calendars.Get();
    ASSERT_EQ(cals.size(), 2);
    // Entries compare as id, name and default flag; c1 is the only one marked isDefaultCalendar.
    EXPECT_EQ(cals[0], (TCalendarInfo{QStringLiteral("c1"), QStringLiteral("Calendrier"), true}));
    EXPECT_EQ(cals[1].Id, QStringLiteral("c4"));
    EXPECT_TRUE(MailboxHasDefaultCalendar(&entry));
    // The forbidden calendar is registered all the same (writes check it).
    EXPECT_FALSE(CanWriteCalendar(QStringLiteral("a@x.fr"), QStringLiteral("c3")));
    EXPECT_TRUE(CanWriteCalendar(QStringLiteral("a@x.fr"), QStringLiteral("c4")));
    // Loaded once.
    const int requests = web.Requests().size();
    // A second call sends no request because the calendars are already loaded.
    EnsureMailboxCalendarsLoaded(&entry);
    EXPECT_EQ(web.Requests().size(), requests);
    SetGraphEndpoints({});
}

TEST_F(CalendarList, CalDavCalendarsAndFailures)
{
    WebDavStub dav;
    // Only one PROPFIND is scripted, since the start URL is itself a calendar.
    dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/work/"), 207, {},
               QStringLiteral("<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response>"
                              "<d:href>/cal/work/</d:href><d:propstat><d:prop><d:resourcetype><c:calendar/></d:resourcetype>"
                              "<d:displayname>Travail</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                              "</d:propstat></d:response></d:multistatus>"));
    TImapAccountConfig account;
    account.EmailAddress = QStringLiteral("b@x.fr");
    account.Login = QStringLiteral("b");
    account.Password = QStringLiteral("pw");
    account.CalDavUrl = dav.Url(QStringLiteral("/cal/work/"));
    TMailboxEntry entry;
    entry.Email = QStringLiteral("b@x.fr");
    // The entry has an IMAP client and no Graph client, so its calendars come from the account's
    // CalDavUrl.
    entry.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    entry.ImapAccount.Set(account);
    EnsureMailboxCalendarsLoaded(&entry);
    ASSERT_TRUE(entry.CalendarsLoaded.load());
    ASSERT_EQ(entry.Calendars.Get().size(), 1);
    // A CalDAV calendar's id is its full URL, and it is never the default.
    EXPECT_EQ(entry.Calendars.Get()[0], (TCalendarInfo{dav.Url(QStringLiteral("/cal/work/")), QStringLiteral("Travail"), false}));
    EXPECT_FALSE(MailboxHasDefaultCalendar(&entry));

    // A failed discovery: logged, an empty list counted as loaded.
    TMailboxEntry failing;
    failing.Email = QStringLiteral("c@x.fr");
    failing.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    // Nothing is scripted for /missing/, and the logged text shows the stub answering 404.
    account.CalDavUrl = dav.Url(QStringLiteral("/missing/"));
    failing.ImapAccount.Set(account);
    EnsureMailboxCalendarsLoaded(&failing);
    EXPECT_TRUE(failing.CalendarsLoaded.load());
    EXPECT_TRUE(failing.Calendars.Get().isEmpty());
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log[0].startsWith(QStringLiteral("[CalDAV] Decouverte calendriers echouee pour c@x.fr : URL CalDAV introuvable (404)")))
        << Log[0].toStdString();

    // An OAuth failure leaves the list unloaded: the next call tries again.
    TMailboxEntry oauth;
    oauth.Email = QStringLiteral("d@x.fr");
    oauth.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    // An OAuth account with an empty refresh token fails before discovery, and the list is not
    // marked as loaded.
    account.AuthType = QStringLiteral("oauth");
    account.OAuthProvider = QStringLiteral("google");
    account.OAuthRefreshToken = QString();
    oauth.ImapAccount.Set(account);
    EnsureMailboxCalendarsLoaded(&oauth);
    EXPECT_FALSE(oauth.CalendarsLoaded.load());
    EnsureMailboxCalendarsLoaded(&oauth);
    EXPECT_FALSE(oauth.CalendarsLoaded.load());
    // One line from the 404 failure plus one line for each of the two OAuth attempts.
    EXPECT_EQ(Log.size(), 3);

    // No CalDAV address: loaded, nothing.
    TMailboxEntry none;
    // With no CalDavUrl, no request is made and an empty list counts as loaded.
    none.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    EnsureMailboxCalendarsLoaded(&none);
    EXPECT_TRUE(none.CalendarsLoaded.load());
    EXPECT_TRUE(none.Calendars.Get().isEmpty());
}

} // namespace
