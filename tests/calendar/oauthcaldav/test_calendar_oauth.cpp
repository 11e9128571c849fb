// CalDAV clients of accounts (bearer token or login and password) and the
// calendar list of a Google user, against a loopback server.

#include "OAuthFixture.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uCalDavClient.h"
#include "uClock.h"
#include "uOAuthCalendars.h"
#include "uOAuthClient.h"
#include "uProfiles.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

TEST(CalDavClient, AuthorityAndAuthorisation)
{
    struct Case { const char *Start; const char *Authority; };
    // Authority keeps scheme, host and port and drops the path; input without a scheme comes back
    // unchanged, and empty stays empty.
    const Case cases[] = {
        {"https://dav.example.org:8443/cal/bob/", "https://dav.example.org:8443"},
        {"https://dav.example.org", "https://dav.example.org"},
        {"dav.example.org/cal", "dav.example.org/cal"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCalDavClient(QString::fromLatin1(c.Start), {}, {}).Authority(), QString::fromLatin1(c.Authority))
            << c.Start;

    TCalDavClient client(QStringLiteral("https://dav.example.org/"), QStringLiteral("bob"), QStringLiteral("pässwörd:1"));
    // Basic credentials are login, colon, password, so the colon inside the password is kept as
    // is.
    EXPECT_EQ(client.AuthorizationHeader(),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("bob:pässwörd:1").toBase64()));
    // Once a bearer token is set it replaces the Basic header.
    client.UseBearerToken(QStringLiteral("tok"));
    EXPECT_EQ(client.AuthorizationHeader(), QStringLiteral("Bearer tok"));
}

class CalendarOAuthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Database and account tables are reset before the new data home exists, so nothing from
        // an earlier test is read.
        CloseDatabase();
        ResetAccountTables();
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
        SetGlobalClock(&FClock);
        // Authorization, token and calendar-list endpoints point at the loopback fixture; the
        // CalDAV base is only used to build calendar hrefs.
        ASSERT_TRUE(SetGoogleOAuthEndpoints({FAuth.Url(QStringLiteral("/authorize")), FAuth.Url(QStringLiteral("/token")),
                                             FAuth.Url(QStringLiteral("/calendar/v3/users/me/calendarList?maxResults=250")),
                                             QStringLiteral("https://caldav.example/caldav/v2/")}));
        // The fixture's client id and secret must match the saved client configuration, or token
        // requests would be refused.
        FAuth.SetClient(QStringLiteral("g"), QStringLiteral("s"));
        SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("g"), QStringLiteral("s")}});
    }
    void TearDown() override
    {
        // The cached access token for carol is dropped so the next test starts without one.
        ForgetOAuthAccessToken(QStringLiteral("carol@example.org"));
        ResetGoogleOAuthEndpoints();
        SetGlobalClock(nullptr);
        CloseDatabase();
        ResetAccountTables();
        SetCurrentProfileName(QString());
        FHome.reset();
    }

    TestPki::ScopedTrust FTrust;
    TManualClock FClock;
    std::unique_ptr<testenv::ScopedDataHome> FHome;
    OAuthFixture FAuth;
};

TEST_F(CalendarOAuthTest, ClientsForOAuthAndPasswordAccounts)
{
    const QString email = QStringLiteral("carol@example.org");
    TImapAccountConfig account;
    account.CalDavUrl = QStringLiteral("https://caldav.example/caldav/v2/carol/events/");
    account.AuthType = QStringLiteral("OAuth");
    account.OAuthProvider = QStringLiteral("google");
    // A refresh token the fixture knows, so building the client can exchange it for an access
    // token.
    account.OAuthRefreshToken = FAuth.IssueRefreshToken(email);
    account.Login = QStringLiteral("carol");
    account.Password = QStringLiteral("pw");

    const std::unique_ptr<TCalDavClient> bearer = MakeCalDavClientForAccount(email, account);
    EXPECT_TRUE(bearer->AuthorizationHeader().startsWith(QStringLiteral("Bearer at-")));
    // mid(7) strips "Bearer " so the fixture can say which account the token was issued to.
    EXPECT_EQ(FAuth.EmailOfAccessToken(bearer->AuthorizationHeader().mid(7)), email);
    EXPECT_EQ(bearer->AccountEmail(), email);
    EXPECT_EQ(bearer->StartUrl(), account.CalDavUrl);

    // A revoked token: the error comes through, no client.
    ForgetOAuthAccessToken(email);
    FAuth.RevokeRefreshToken(account.OAuthRefreshToken);
    EXPECT_THROW(MakeCalDavClientForAccount(email, account), EOAuthError);

    // Password accounts: separate CalDAV credentials count only as a pair.
    account.AuthType = QStringLiteral("password");
    struct Case { QString Login; QString Password; QString Expected; };
    // CalDAV login and password replace the account's only when both are set; a password alone is
    // ignored.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("carol:pw")},
        {QStringLiteral("cal"), QStringLiteral("calpw"), QStringLiteral("cal:calpw")},
        {QString(), QStringLiteral("ignored"), QStringLiteral("carol:pw")},
    };
    for (const Case &c : cases) {
        account.CalDavLogin = c.Login;
        account.CalDavPassword = c.Password;
        const std::unique_ptr<TCalDavClient> basic = MakeCalDavClientForAccount(email, account);
        EXPECT_EQ(basic->AuthorizationHeader(), QStringLiteral("Basic ") + QString::fromLatin1(c.Expected.toUtf8().toBase64()));
        EXPECT_EQ(basic->AccountEmail(), email);
    }
}

TEST_F(CalendarOAuthTest, GoogleCalendarListAcrossPages)
{
    const QString path = QStringLiteral("/calendar/v3/users/me/calendarList");
    // Page one gives two calendars (the entry without id is skipped), page two one more; the HTML
    // third page is still requested but adds nothing and raises no error.
    FAuth.Web().Script(QStringLiteral("GET"), path, TFixtureResponse::Json(200, R"({"items":[
        {"id":"carol@example.org","summary":"Carol"},
        {"summary":"sans id"},
        {"id":"fr.french#holiday@group.v.calendar.example"}],"nextPageToken":"page 2"})"));
    FAuth.Web().Script(QStringLiteral("GET"), path,
                       TFixtureResponse::Json(200, R"({"items":[{"id":"team","summary":"Équipe"}],"nextPageToken":"p3"})"));
    FAuth.Web().Script(QStringLiteral("GET"), path, TFixtureResponse::Text(200, "<html>maintenance</html>", "text/html"));

    const QList<TCalDavCalendarInfo> calendars = DiscoverGoogleCalendarsViaApi(QStringLiteral("tok"));
    ASSERT_EQ(calendars.size(), 3);
    EXPECT_EQ(calendars[0].DisplayName, QStringLiteral("Carol"));
    EXPECT_EQ(calendars[0].Href, QStringLiteral("https://caldav.example/caldav/v2/carol@example.org/events/"));
    // Without a summary the id serves as the name; in the href "#" is percent-encoded and "@"
    // kept.
    EXPECT_EQ(calendars[1].DisplayName, QStringLiteral("fr.french#holiday@group.v.calendar.example"));
    EXPECT_EQ(calendars[1].Href,
              QStringLiteral("https://caldav.example/caldav/v2/fr.french%23holiday@group.v.calendar.example/events/"));
    EXPECT_EQ(calendars[2].DisplayName, QStringLiteral("Équipe"));

    const QList<TFixtureRequest> requests = FAuth.Web().Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].Header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(requests[0].Target, QByteArray("/calendar/v3/users/me/calendarList?maxResults=250"));
    // The page token is appended as pageToken, its space encoded as "+".
    EXPECT_EQ(requests[1].Target, QByteArray("/calendar/v3/users/me/calendarList?maxResults=250&pageToken=page+2"));
}

TEST_F(CalendarOAuthTest, GoogleCalendarListFailures)
{
    FAuth.Web().Script(QStringLiteral("GET"), QStringLiteral("/calendar/v3/users/me/calendarList"),
                       TFixtureResponse::Json(403, QByteArray("{\"error\":\"") + QByteArray(400, 'x') + "\"}"));
    try {
        DiscoverGoogleCalendarsViaApi(QStringLiteral("tok"));
        ADD_FAILURE() << "no error";
    } catch (const EOAuthError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Enumeration des calendriers Google échouée (HTTP 403) : {\"error\"")));
        EXPECT_EQ(e.Message().size(), QStringLiteral("Enumeration des calendriers Google échouée (HTTP 403) : ").size() + 300);
    }
    TGoogleOAuthEndpoints gone = GoogleOAuthEndpoints();
    // Loopback port 1 makes the request fail at connection, which gives a different message from
    // an HTTP error.
    gone.CalendarListUrl = QStringLiteral("https://127.0.0.1:1/calendarList?maxResults=250");
    ASSERT_TRUE(SetGoogleOAuthEndpoints(gone));
    try {
        DiscoverGoogleCalendarsViaApi(QStringLiteral("tok"));
        ADD_FAILURE() << "no error";
    } catch (const EOAuthError &e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Impossible de joindre l'API Google Calendar (pas de connexion internet ?) : ")));
    }
}

} // namespace
