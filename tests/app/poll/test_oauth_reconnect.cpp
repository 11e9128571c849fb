// OAuth reconnection in the main window against a loopback OAuth server and
// organisation server: the sign-in stores the new refresh token only once the
// organisation accepted it, a rotated JMAP token is kept locally whatever the
// organisation says, and the question comes at most every two hours per
// account and only while the user is at the window.
#include "../mainwindow/MainWindowFixture.h"
#include "HttpsFixture.h"
#include "OAuthFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uAppInfo.h"
#include "uAppDatabase.h"
#include "uHttpClient.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uJmapOAuth.h"
#include "uMailboxTypes.h"
#include "uOAuthClient.h"
#include "uOAuthConsent.h"
#include "uOAuthReconnect.h"

#include <QApplication>
#include <QMutex>
#include <QTest>
#include <QTreeWidget>

#include <thread>

TOLV_QT_TEST_APPLICATION();

// Quotes QString values so that gtest failure messages show where each value starts and ends.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kAnne = QStringLiteral("Anne@Example.org");

class OAuthReconnectTest : public MainWindowTest
{
protected:
    // The base SetUp runs first, then the account tables and JMAP OAuth state are cleared.
    // Google's endpoints are pointed at the loopback Auth fixture. The organisation handler
    // records each POST body under Lock and answers either ok or an error, depending on
    // OrgRefuses.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ResetAccountTables();
        ResetJmapOAuthState();
        ASSERT_TRUE(SetGoogleOAuthEndpoints({Auth.Url(QStringLiteral("/authorize")), Auth.Url(QStringLiteral("/token")),
                                             Auth.Url(QStringLiteral("/calendarList")), Auth.Url(QStringLiteral("/caldav/"))}));
        Auth.SetClient(QStringLiteral("google-client"), QStringLiteral("google-secret"));
        Org.On(QStringLiteral("POST"), QStringLiteral("/api"), [this](const TFixtureRequest &r) {
            QMutexLocker lock(&Lock);
            Pushed << QString::fromUtf8(r.Body);
            if (OrgRefuses)
                return TFixtureResponse::Json(200, R"({"status":"error","message":"compte inconnu"})");
            return TFixtureResponse::Json(200, R"({"status":"ok"})");
        });
    }
    // The window is released before its cached access token, endpoints and tables are reset.
    void TearDown() override
    {
        Window.reset();
        ForgetOAuthAccessToken(kAnne);
        ResetGoogleOAuthEndpoints();
        ResetJmapOAuthState();
        ResetServerUrls();
        ResetAccountTables();
        MainWindowTest::TearDown();
    }

    // Sets a device token and the organisation URL so that a sign-in can push its refresh token to
    // Org. It also replaces the consent window with a scripted one.
    TTestMain &CreateSigning()
    {
        TTestMain &w = Create();
        WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QStringLiteral("dev-1"));
        EXPECT_TRUE(SetAuthServerUrl(Org.Url(QStringLiteral("/api"))));
        // The consent window's part: the authorisation page's redirect, read
        // from the fixture's answer, or a scripted refusal.
        w.Services().RequestOAuthCode = [this](QWidget *, const QString &url, const QString &state, QString &code,
                                               QString &error) {
            ++ConsentShown;
            // A null ConsentError lets consent go ahead. An empty but non-null one, as in the
            // "consent cancelled" case, fails with an empty error and no dialog.
            if (!ConsentError.isNull()) {
                error = ConsentError;
                return false;
            }
            THttpClient http;
            // Fetches the authorisation URL directly. The fixture answers with a redirect whose
            // Location carries the state and the code.
            const THttpResponse r = http.Get(url);
            const QString back = r.Headers.Value(QStringLiteral("Location"));
            EXPECT_EQ(TfrmOAuthConsent::ExtractQueryParam(back, QStringLiteral("state")), state);
            // CodeOverride substitutes a code the server never issued, so the token exchange
            // fails.
            code = CodeOverride.isEmpty() ? TfrmOAuthConsent::ExtractQueryParam(back, QStringLiteral("code"))
                                          : CodeOverride;
            return true;
        };
        return w;
    }

    // Adds a Google OAuth IMAP mailbox whose calendars are already loaded, so tests can check that
    // a sign-in clears them. The returned pointer is owned by State().FMailboxes.
    TMailboxEntry *AddGoogle(const QString &AEmail, const QString &ARefresh)
    {
        TImapAccountConfig c;
        c.EmailAddress = AEmail;
        c.Login = AEmail;
        c.AuthType = QStringLiteral("oauth");
        c.OAuthProvider = QStringLiteral("google");
        c.OAuthRefreshToken = ARefresh;
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = c;
        entry->ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, AEmail, QString());
        entry->Calendars = QList<TCalendarInfo>{{QStringLiteral("c1"), QStringLiteral("Agenda"), true}};
        entry->CalendarsLoaded = true;
        State().FMailboxes.push_back(std::move(entry));
        return State().FMailboxes.back().get();
    }

    // One "email=token" entry per stored IMAP row, in the order the rows are stored.
    static QStringList ImapTokens()
    {
        QStringList out;
        for (const TImapAccountConfig &c : LoadImapAccountConfigs())
            out << c.EmailAddress + QLatin1Char('=') + c.OAuthRefreshToken;
        return out;
    }
    // Three rows, all with token "old". Two differ from kAnne only in case and one belongs to
    // another account, so a test can show that the update matches addresses case-insensitively and
    // leaves other accounts alone.
    void SeedImapTable()
    {
        QList<TImapAccountConfig> rows(3);
        rows[0].EmailAddress = QStringLiteral("anne@example.org");
        rows[1].EmailAddress = QStringLiteral("autre@example.org");
        rows[2].EmailAddress = QStringLiteral("ANNE@EXAMPLE.ORG");
        for (TImapAccountConfig &r : rows) {
            r.AuthType = QStringLiteral("oauth");
            r.OAuthProvider = QStringLiteral("google");
            r.OAuthRefreshToken = QStringLiteral("old");
        }
        SaveImapAccountConfigs(rows);
    }
    // Makes the window the active one, with recent input.
    void BeActive(TTestMain &w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        // Pumps several times so that show and activation events have been handled before
        // UserIsActive is checked.
        for (int i = 0; i < 5; ++i)
            Pump();
    }

    TestPki::ScopedTrust Trust;
    OAuthFixture Auth;
    HttpsFixture Org;
    QMutex Lock;
    // Bodies posted to the organisation, appended under Lock by the handler.
    QStringList Pushed;
    bool OrgRefuses = false;
    QString ConsentError;
    QString CodeOverride;
    // Counts how often the consent step was requested.
    int ConsentShown = 0;
};

// A successful sign-in stores the new "rt-" token in memory, in both case variants of the row and
// at the organisation. It drops the calendars, writes one log line and asks nothing.
TEST_F(OAuthReconnectTest, GoogleSignInStoresTheTokenEverywhereAndForgetsTheCalendars)
{
    TTestMain &w = CreateSigning();
    SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret")}});
    SeedImapTable();
    TMailboxEntry *anne = AddGoogle(kAnne, QStringLiteral("old"));

    ASSERT_TRUE(w.ConnectGoogleForEntry(anne));
    EXPECT_TRUE(Dialogs.Asked().empty());
    const QString token = anne->ImapAccount.Get().OAuthRefreshToken;
    EXPECT_TRUE(token.startsWith(QStringLiteral("rt-")));
    EXPECT_EQ(ImapTokens(), QStringList({QStringLiteral("anne@example.org=") + token, QStringLiteral("autre@example.org=old"),
                                         QStringLiteral("ANNE@EXAMPLE.ORG=") + token}));
    ASSERT_EQ(Pushed.size(), 1);
    EXPECT_TRUE(Pushed[0].contains(QStringLiteral("\"refreshToken\":\"") + token));
    EXPECT_FALSE(anne->CalendarsLoaded.load());
    EXPECT_TRUE(anne->Calendars.Get().isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Compte Google connecté : ") + kAnne), 1);
    // The new token works at once: the old cached access token is gone.
    EXPECT_FALSE(GetOAuthAccessToken(kAnne, QStringLiteral("google"), token).isEmpty());
}

// Each failure keeps token "old" everywhere and keeps the calendars loaded. Only a cancelled
// consent stays silent; every other failure shows one error dialog.
TEST_F(OAuthReconnectTest, FailedSignInsStoreNothingAndSayWhy)
{
    TTestMain &w = CreateSigning();
    SeedImapTable();
    TMailboxEntry *anne = AddGoogle(kAnne, QStringLiteral("old"));
    struct Case {
        const char *name;
        bool clientRow;
        QString consentError, code;
        bool orgRefuses;
        QString dialog; // start of the error dialog, empty: none
    } cases[] = {
        {"no OAuth client", false, {}, {}, false,
         QStringLiteral("Aucun client OAuth2 configuré côté serveur pour ce fournisseur")},
        {"consent refused", true, QStringLiteral("access_denied"), {}, false,
         QStringLiteral("Connexion Google refusée : access_denied")},
        {"consent cancelled", true, QStringLiteral(""), {}, false, {}},
        {"exchange refused", true, {}, QStringLiteral("forged-code"), false,
         QStringLiteral("Echec de l'echange du code d'autorisation : ")},
        {"organisation refuses", true, {}, {}, true,
         QStringLiteral("Connexion Google réussie, mais l'enregistrement côté serveur a échoué : compte inconnu")},
    };
    for (const Case &c : cases) {
        SaveOAuthClientConfigs(c.clientRow ? QList<TOAuthClientConfig>{{QStringLiteral("google"), QStringLiteral("google-client"),
                                                                      QStringLiteral("google-secret")}}
                                           : QList<TOAuthClientConfig>{});
        ConsentError = c.consentError;
        CodeOverride = c.code;
        OrgRefuses = c.orgRefuses;
        // The dialog count is taken before each case, so each case is checked on its own.
        const size_t asked = Dialogs.Asked().size();
        // Queues an OK answer for the error dialog before it is shown.
        if (!c.dialog.isEmpty())
            Dialogs.AnswerResult(mrOk);
        EXPECT_FALSE(w.ConnectGoogleForEntry(anne)) << c.name;
        if (c.dialog.isEmpty()) {
            EXPECT_EQ(Dialogs.Asked().size(), asked) << c.name;
        } else {
            ASSERT_EQ(Dialogs.Asked().size(), asked + 1) << c.name;
            // Compared by prefix only, because the "exchange refused" text ends with a message
            // from the token server.
            EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith(c.dialog)) << c.name << ": "
                                                                          << Dialogs.Asked().back().Text.toStdString();
            EXPECT_EQ(Dialogs.Asked().back().DlgType, mtError);
        }
        EXPECT_EQ(anne->ImapAccount.Get().OAuthRefreshToken, QStringLiteral("old")) << c.name;
        EXPECT_EQ(ImapTokens(), QStringList({QStringLiteral("anne@example.org=old"), QStringLiteral("autre@example.org=old"),
                                             QStringLiteral("ANNE@EXAMPLE.ORG=old")}))
            << c.name;
        EXPECT_TRUE(anne->CalendarsLoaded.load()) << c.name;
    }
    EXPECT_EQ(LogCount(QStringLiteral("Compte Google connecté")), 0);
}

TEST_F(OAuthReconnectTest, RotatedJmapTokenIsKeptLocallyEvenWhenTheOrganisationRefusesIt)
{
    TTestMain &w = CreateSigning();
    QList<TJmapAccountConfig> rows(3);
    rows[0].EmailAddress = QStringLiteral("j@example.org");
    rows[1].EmailAddress = QStringLiteral("alias@example.org");
    rows[1].Login = QStringLiteral("J@Example.org");
    rows[2].EmailAddress = QStringLiteral("k@example.org");
    for (TJmapAccountConfig &r : rows)
        r.OAuthRefreshToken = QStringLiteral("rt-old");
    SaveJmapAccountConfigs(rows);
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("j@example.org");
    entry->IsJmapAccount = true;
    TImapAccountConfig record;
    record.AuthType = QStringLiteral("oauth");
    record.OAuthProvider = QStringLiteral("jmap");
    record.OAuthRefreshToken = QStringLiteral("rt-old");
    entry->ImapAccount = record;
    TMailboxEntry *j = entry.get();
    State().FMailboxes.push_back(std::move(entry));

    OrgRefuses = true;
    w.PersistJmapRefreshToken(QStringLiteral("J@example.org"), QStringLiteral("rt-new"));
    EXPECT_EQ(j->ImapAccount.Get().OAuthRefreshToken, QStringLiteral("rt-new"));
    QStringList stored;
    for (const TJmapAccountConfig &r : LoadJmapAccountConfigs())
        stored << r.OAuthRefreshToken;
    EXPECT_EQ(stored, QStringList({QStringLiteral("rt-new"), QStringLiteral("rt-new"), QStringLiteral("rt-old")}));
    EXPECT_EQ(Pushed.size(), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Nouveau jeton OAuth2 JMAP non enregistre cote serveur : compte inconnu")), 1);
}

TEST_F(OAuthReconnectTest, QuestionAtMostEveryTwoHoursAndOnlyWhileTheUserIsActive)
{
    TTestMain &w = CreateSigning();
    SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret")}});
    TMailboxEntry *anne = AddGoogle(kAnne, QStringLiteral("old"));
    TImapAccountConfig other = anne->ImapAccount.Get();
    other.OAuthProvider = QStringLiteral("microsoft"); // no client row for it: never asked
    TMailboxEntry *noClient = AddGoogle(QStringLiteral("x@example.org"), QStringLiteral("old"));
    noClient->ImapAccount = other;

    // A failure met by a worker, while the window is hidden: marked, not asked.
    auto fail = [&](TMailboxEntry *e, const Exception &error) {
        // Runs the failure on another thread and joins it, then pumps so that any work queued for
        // the GUI thread gets done.
        std::thread([&] { w.NoteOAuthFailure(e, error); }).join();
        Pump();
    };
    // The window is not active yet, so the account is only marked.
    fail(anne, EOAuthError(QStringLiteral("invalid_grant")));
    fail(noClient, EOAuthError(QStringLiteral("invalid_grant")));
    EXPECT_TRUE(anne->OAuthReconnectNeeded.load());
    EXPECT_TRUE(Dialogs.Asked().empty());

    BeActive(w);
    ASSERT_TRUE(w.UserIsActive());
    Dialogs.AnswerResult(mrNo);
    fail(anne, EOAuthError(QStringLiteral("invalid_grant")));
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("La connexion Google du compte Anne@Example.org a expiré ou a été "
                                                      "révoquée.\r\n\r\nSe reconnecter maintenant ?"));
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtConfirmation);

    // One hour after the question, a key press keeps the user active, but the two-hour limit still
    // holds back a second question.
    Fakes.Clock.Advance(3600 * 1000);
    QTest::keyClick(&w, Qt::Key_Shift); // the user is still there
    fail(anne, EOAuthError(QStringLiteral("invalid_grant")));
    EXPECT_EQ(Dialogs.Asked().size(), 1u) << "asked an hour ago";

    // Two hours on, but the user has been idle: no question.
    Fakes.Clock.Advance(3600 * 1000);
    EXPECT_FALSE(w.UserIsActive());
    fail(anne, EOAuthError(QStringLiteral("invalid_grant")));
    EXPECT_EQ(Dialogs.Asked().size(), 1u);

    // Back at the keyboard: asked again; yes signs in and clears the mark.
    QTest::keyClick(&w, Qt::Key_Shift);
    Dialogs.AnswerResult(mrYes);
    // Asks straight away once the user is back. The queued Yes runs the consent once, clears the
    // mark and resets OAuthPromptedAt.
    w.PromptOAuthReconnectionsIfNeeded();
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_FALSE(anne->OAuthReconnectNeeded.load());
    EXPECT_FALSE(anne->OAuthPromptedAt.Get().isValid());
    EXPECT_EQ(ConsentShown, 1);
    EXPECT_TRUE(noClient->OAuthReconnectNeeded.load());
}

// An IMAP AUTHENTICATIONFAILED only drops the cached access token, so the next request refreshes
// it (count 1 to 2). Other IMAP errors drop nothing, and neither error marks the account or asks
// anything.
TEST_F(OAuthReconnectTest, RejectedAccessTokenOnlyDropsTheCachedOne)
{
    TTestMain &w = CreateSigning();
    SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret")}});
    const QString rt = Auth.IssueRefreshToken(kAnne);
    TMailboxEntry *anne = AddGoogle(kAnne, rt);
    // The first request refreshes once; the second is served from the cache.
    GetOAuthAccessToken(kAnne, QStringLiteral("google"), rt);
    EXPECT_EQ(Auth.RefreshCount(), 1);
    GetOAuthAccessToken(kAnne, QStringLiteral("google"), rt);
    EXPECT_EQ(Auth.RefreshCount(), 1) << "cached";

    w.NoteOAuthFailure(anne, EImapError(QStringLiteral("NO [AUTHENTICATIONFAILED] Authentication failed.")));
    Pump();
    EXPECT_FALSE(anne->OAuthReconnectNeeded.load());
    GetOAuthAccessToken(kAnne, QStringLiteral("google"), rt);
    EXPECT_EQ(Auth.RefreshCount(), 2) << "the next sign-in refreshes the access token";

    w.NoteOAuthFailure(anne, EImapError(QStringLiteral("NO Mailbox does not exist")));
    GetOAuthAccessToken(kAnne, QStringLiteral("google"), rt);
    EXPECT_EQ(Auth.RefreshCount(), 2);
    EXPECT_TRUE(Dialogs.Asked().empty());
}

TEST_F(OAuthReconnectTest, StartUpSignsFailingAccountsInWithoutAQuestion)
{
    TTestMain &w = CreateSigning();
    SaveOAuthClientConfigs({{QStringLiteral("google"), QStringLiteral("google-client"), QStringLiteral("google-secret")}});
    // This account has a working token, so only the revoked account needs consent, and
    // ConsentShown ends at 1.
    TMailboxEntry *good = AddGoogle(QStringLiteral("ok@example.org"), Auth.IssueRefreshToken(QStringLiteral("ok@example.org")));
    TMailboxEntry *revoked = AddGoogle(kAnne, QStringLiteral("rt-revoked"));
    // At start-up the revoked account is signed in again without a question. Its new token
    // replaces "rt-revoked" and is pushed once.
    w.ProcessPendingOAuthReconnections();
    EXPECT_TRUE(Dialogs.Asked().empty());
    EXPECT_EQ(ConsentShown, 1);
    EXPECT_NE(revoked->ImapAccount.Get().OAuthRefreshToken, QStringLiteral("rt-revoked"));
    EXPECT_EQ(Pushed.size(), 1);
    (void)good;
    // TearDown only forgets kAnne's access token, so this account's cached token is dropped here.
    ForgetOAuthAccessToken(QStringLiteral("ok@example.org"));
}

} // namespace
