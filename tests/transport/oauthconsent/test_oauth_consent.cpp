// The consent window in the real browser (offscreen) against a loopback
// authorisation server: the redirect caught after a followed link and after a
// 302 answer, the state check, the provider's refusal, cancel and close, links
// that ask for a new window, and the "open in browser" button.

#include "OAuthFixture.h"
#include "QtTestApp.h"
#include "TestEnv.h"
#include "uMessageBox.h"
#include "uOAuthClient.h"
#include "uOAuthConsent.h"
#include "uProfiles.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <ostream>

TOLV_QT_TEST_APPLICATION();

// Lets GoogleTest print QString values in failure messages as quoted UTF-8 text.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

// Stands in for the user's default browser.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every http or https URL handed to QDesktopServices, in order of opening.
    QStringList Urls;
public Q_SLOTS:
    // The slot's name must match the "Open" string passed to setUrlHandler, which calls it by
    // name.
    void Open(const QUrl &AUrl) { Urls.append(AUrl.toString()); }
};

namespace {

// The state written into the authorize URL and also expected back by the window.
const QString kState = QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000ABCD}");

// Returns the first visible top-level widget of type T, or nullptr. Hidden widgets are skipped, so
// a window already closed is not found.
template <typename T>
T *FindTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

class OAuthConsentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own data home, set up before the profile is chosen.
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
        // Sends every http and https open to FBrowser, so no real browser starts and the tests can
        // check what was opened.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &FBrowser, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &FBrowser, "Open");
    }
    void TearDown() override
    {
        // The handlers are removed before FBrowser is destroyed, so no handler points at a dead
        // object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        SetCurrentProfileName(QString());
        FHome.reset();
    }

    // An authorize URL that redirects to kOAuthRedirectUri with state kState and a fixed
    // challenge.
    QString AuthorizeUrl() const
    {
        return FAuth.Url(QStringLiteral("/authorize")) + QStringLiteral("?client_id=client-1&redirect_uri=") +
               OAuthUrlEncode(kOAuthRedirectUri) +
               QStringLiteral("&response_type=code&code_challenge=abc&code_challenge_method=S256&state=") +
               OAuthUrlEncode(kState);
    }

    // Runs the window; AWhileOpen is called every 50 ms with the open window
    // until it returns true. A watchdog cancels a window left open for 60 s.
    bool Run(const QString &AUrl, QString &ACode, QString &AError,
             std::function<bool(TfrmOAuthConsent *)> AWhileOpen = nullptr, QWidget *AOwner = nullptr)
    {
        QTimer poll;
        QElapsedTimer elapsed;
        elapsed.start();
        bool done = false;
        // The timer runs inside the modal loop of RequestAuthorizationCode, so the window can be
        // checked while the call blocks.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfrmOAuthConsent *form = FindTopLevel<TfrmOAuthConsent>();
            if (!form)
                return;
            // A watchdog: after 60 s the window is rejected, which ends the blocking call.
            if (elapsed.elapsed() > 60000) {
                ADD_FAILURE() << "the window stayed open";
                form->reject();
                return;
            }
            // Once AWhileOpen returns true it is not called again, even while the window is still
            // closing.
            if (AWhileOpen && !done)
                done = AWhileOpen(form);
        });
        poll.start(50);
        // Blocks until the window closes. It returns true with a code; on refusal it returns false
        // with an error, and on cancel it returns false with both outputs empty.
        return TfrmOAuthConsent::RequestAuthorizationCode(AOwner, AUrl, kState, ACode, AError);
    }

    // True once the authorisation page has been served.
    bool PageServed()
    {
        // /wait stands in for /authorize in the tests that keep the window open.
        for (const TFixtureRequest &r : FAuth.Web().Requests())
            if (r.Path == QLatin1String("/authorize") || r.Path == QLatin1String("/wait"))
                return true;
        return false;
    }

    std::unique_ptr<testenv::ScopedDataHome> FHome;
    OAuthFixture FAuth{FixtureOptions{false, TestPki::ECert::Server}};
    TUrlRecorder FBrowser;
};

// The parameter name matches in any case. Plus signs and UTF-8 percent escapes are decoded, the
// first of repeated names wins, and the value keeps any later '='. An item without '=' is skipped;
// a missing query, a missing name or an empty value gives an empty string.
TEST(OAuthConsentQuery, ParametersAreFoundAndDecoded)
{
    struct Case { const char *Url; const char *Name; QString Value; };
    const Case cases[] = {
        {"http://127.0.0.1/oauth2redirect?CODE=a%2Fb+c%C3%A9&state=s", "code", QStringLiteral("a/b cé")},
        {"http://127.0.0.1/oauth2redirect?code=1&code=2", "code", QStringLiteral("1")},
        {"http://127.0.0.1/oauth2redirect?flag&code=x=y", "code", QStringLiteral("x=y")},
        {"http://127.0.0.1/oauth2redirect", "code", QString()},
        {"http://127.0.0.1/oauth2redirect?error=access_denied", "state", QString()},
        {"http://127.0.0.1/oauth2redirect?state=", "state", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmOAuthConsent::ExtractQueryParam(QString::fromLatin1(c.Url), QString::fromLatin1(c.Name)), c.Value)
            << c.Url;
}

// The fixture answers /authorize with a 302 to the redirect URI; the code arrives decoded,
// non-ASCII ending included.
TEST_F(OAuthConsentTest, RedirectCaughtAfterA302Answer)
{
    FAuth.SetAuthorizeMode(OAuthFixture::EAuthorize::Redirect302);
    QString code, error;
    EXPECT_TRUE(Run(AuthorizeUrl(), code, error));
    EXPECT_TRUE(code.startsWith(QStringLiteral("code/"))) << code.toStdString();
    EXPECT_TRUE(code.endsWith(QStringLiteral(" é"))) << code.toStdString();
    EXPECT_EQ(error, QString());
}

TEST_F(OAuthConsentTest, RedirectCaughtWhenThePageFollowsALink)
{
    FAuth.SetAuthorizeMode(OAuthFixture::EAuthorize::FollowLink);
    QString code, error;
    EXPECT_TRUE(Run(AuthorizeUrl(), code, error));
    EXPECT_TRUE(code.startsWith(QStringLiteral("code/"))) << code.toStdString();
    // A followed link stays in the window: nothing is handed to the default browser.
    EXPECT_TRUE(FBrowser.Urls.isEmpty());
}

TEST_F(OAuthConsentTest, StateMismatchAndProviderRefusal)
{
    // The fixture sends back a different state, so the code is refused and not returned.
    FAuth.SetStateOverride(QStringLiteral("{AUTRE}"));
    QString code, error;
    EXPECT_FALSE(Run(AuthorizeUrl(), code, error));
    EXPECT_EQ(code, QString());
    EXPECT_EQ(error, QStringLiteral("state invalide (réponse OAuth non liée à cette demande)"));

    FAuth.SetStateOverride(kState);
    // The provider's error parameter is returned as the error text.
    FAuth.SetErrorInsteadOfCode(QStringLiteral("access_denied"));
    FAuth.SetAuthorizeMode(OAuthFixture::EAuthorize::FollowLink);
    EXPECT_FALSE(Run(AuthorizeUrl(), code, error));
    EXPECT_EQ(code, QString());
    EXPECT_EQ(error, QStringLiteral("access_denied"));
}

TEST_F(OAuthConsentTest, ClosingOrCancellingReportsACancel)
{
    // /wait never redirects, so the window stays open until the test ends it.
    FAuth.Web().On(QStringLiteral("GET"), QStringLiteral("/wait"), [](const TFixtureRequest &) {
        return TFixtureResponse::Text(200, "<html><body>Connexion...</body></html>", "text/html");
    });
    // Closing the window and pressing Cancel must both end the same way.
    const std::function<void(TfrmOAuthConsent *)> endings[] = {
        [](TfrmOAuthConsent *f) { f->close(); },
        [](TfrmOAuthConsent *f) { f->CancelButton()->click(); },
    };
    for (const auto &end : endings) {
        FAuth.Web().ClearRequests();
        // Both outputs start as "x" to show that a cancel clears them.
        QString code = QStringLiteral("x"), error = QStringLiteral("x");
        EXPECT_FALSE(Run(FAuth.Url(QStringLiteral("/wait")), code, error, [&](TfrmOAuthConsent *f) {
            // The window is only ended once the browser is ready and the page has been served, so
            // the cancel happens with a loaded page.
            if (!f->BrowserReady() || !PageServed())
                return false;
            end(f);
            return true;
        }));
        EXPECT_EQ(code, QString());
        EXPECT_EQ(error, QString());
    }
}

TEST_F(OAuthConsentTest, NewWindowLinksGoToTheDefaultBrowser)
{
    // A link that asks for a new window is opened in the default browser, and the sign-in in the
    // window still completes.
    FAuth.SetAuthorizeMode(OAuthFixture::EAuthorize::NewWindowLink);
    QString code, error;
    EXPECT_TRUE(Run(AuthorizeUrl(), code, error));
    EXPECT_EQ(FBrowser.Urls, QStringList{QStringLiteral("https://help.example/aide")});
    EXPECT_TRUE(code.startsWith(QStringLiteral("code/")));
}

TEST_F(OAuthConsentTest, OpenInBrowserKeepsTheWindowOpen)
{
    FAuth.Web().On(QStringLiteral("GET"), QStringLiteral("/wait"), [](const TFixtureRequest &) {
        return TFixtureResponse::Text(200, "<html><body>Connexion...</body></html>", "text/html");
    });
    const QString url = FAuth.Url(QStringLiteral("/wait?state=x"));
    QString messageText;
    int step = 0;
    QString code, error;
    EXPECT_FALSE(Run(url, code, error, [&](TfrmOAuthConsent *f) {
        if (step == 0 && f->BrowserReady() && PageServed()) {
            step = 1;
            // The information message is modal: answer it from the next poll.
            QTimer::singleShot(0, f, [f] { f->OpenInBrowserButton()->click(); });
            return false;
        }
        if (step == 1) {
            if (auto *box = FindTopLevel<TfrmMessageBox>()) {
                messageText = box->MessageLabel()->text();
                // Answers the information box with OK so that RequestAuthorizationCode can go on.
                box->done(mrOk);
                step = 2;
            }
            return false;
        }
        if (step == 2) {
            // After the browser was opened the consent window is still shown.
            EXPECT_TRUE(f->isVisible());
            f->CancelButton()->click();
            return true;
        }
        return false;
    }));
    // The exact page URL, state included, was handed to the default browser.
    EXPECT_EQ(FBrowser.Urls, QStringList{url});
    EXPECT_TRUE(messageText.startsWith(QStringLiteral("Le navigateur a été ouvert."))) << messageText.toStdString();
    EXPECT_EQ(code, QString());
    EXPECT_EQ(error, QString());
}

} // namespace

#include "test_oauth_consent.moc"

// The window belongs to its owner: an owner that goes away while the window is
// open takes the window with it, and the sign-in ends as a cancel.
TEST_F(OAuthConsentTest, OwnerGoneWhileTheWindowIsOpenEndsAsACancel)
{
    FAuth.Web().On(QStringLiteral("GET"), QStringLiteral("/wait"), [](const TFixtureRequest &) {
        return TFixtureResponse::Text(200, "<html><body>Connexion...</body></html>", "text/html");
    });
    // The owner is created bare and deleted inside the poll; as the window's owner, it takes the
    // open window with it.
    auto *owner = new QWidget;
    QString code = QStringLiteral("x"), error = QStringLiteral("x");
    EXPECT_FALSE(Run(
        FAuth.Url(QStringLiteral("/wait")), code, error,
        [&](TfrmOAuthConsent *f) {
            if (!f->BrowserReady() || !PageServed())
                return false;
            delete owner;
            return true;
        },
        owner));
    EXPECT_EQ(code, QString());
    EXPECT_EQ(error, QString());
}
