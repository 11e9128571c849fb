// The event view with its browser: a text description shown as text, an
// HTML one sanitised (no script, remote images blocked unless allowed),
// links handed to the opener without navigating, answers shown only to the
// organiser, and an attendee of a CalDAV event refused for a new message.

#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uAppSettings.h"
#include "uEventDetail.h"
#include "uMailboxTypes.h"
#include "uImapClient.h"
#include "uMessageView.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace {

// The page's scheme is registered before the application exists.
class TMailSchemeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RegisterMailScheme(); }
};
[[maybe_unused]] ::testing::Environment *const gSchemeEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMailSchemeEnvironment);

} // namespace

TOLV_QT_TEST_APPLICATION();

namespace {

// Polls the condition every 10 ms while QTest::qWait keeps the Qt event loop running, so page
// loads and script callbacks can make progress. It returns true as soon as the condition holds,
// without waiting if it already holds on entry, and false once more than ATimeoutMs have passed.
bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Runs the script in world 1, which keeps it apart from the page's own script variables while
// sharing its DOM. It waits up to 20 s for the callback, and if none arrives it returns a default,
// invalid QVariant.
QVariant Js(TMessageView *AView, const QString &AScript)
{
    QVariant result;
    bool done = false;
    AView->page()->runJavaScript(AScript, 1 /* a world of its own */, [&](const QVariant &AValue) {
        result = AValue;
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return result;
}

// findChildren searches recursively, so the texts of labels nested anywhere in the panel are
// collected.
QStringList LabelTexts(QWidget *APanel)
{
    QStringList texts;
    for (const QLabel *label : APanel->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

class EventDetail : public ::testing::Test
{
protected:
    // Ann's alias is what lets the organiser case match an organiser address that differs from her
    // main email.
    void SetUp() override
    {
        Ann = std::make_unique<TMailboxEntry>();
        Ann->Email = QStringLiteral("ann@x.fr");
        Ann->Aliases = {QStringLiteral("direction@x.fr")};
        AppSettings::AllowExternalContent = false;
    }
    // External content is a global setting, so it is reset after each test in case a test turned
    // it on.
    void TearDown() override { AppSettings::AllowExternalContent = false; }
    // Delete-on-close is turned off so the returned unique_ptr stays the window's only owner. A
    // failed page-load wait is recorded as a non-fatal failure, and the window is still returned.
    std::unique_ptr<TfrmEventDetail> Open(const char *AJson, TMailboxEntry *AEntry)
    {
        auto w = std::make_unique<TfrmEventDetail>(&Accounts);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->SetIdentity(AEntry->Email, QStringLiteral("ev1"), QString(), AEntry);
        w->LoadFromJson(TJson::parse(AJson));
        w->show();
        EXPECT_TRUE(WaitFor([&] { return w->View()->PageLoaded(); }));
        return w;
    }

    TScriptedDialogs Dialogs;
    std::unique_ptr<TMailboxEntry> Ann;
    // Starts empty for each test; only the CalDAV case adds an entry to it.
    TMainServices::TMailboxList Accounts;
};

} // namespace

TEST_F(EventDetail, TextBodyIsShownAsText)
{
    // The content is markup, but with a "text" content type it must come out literally inside the
    // pre element, with no b element created.
    auto w = Open(R"({"subject":"Revue","body":{"contentType":"text","content":"<b>gras</b>"}})", Ann.get());
    EXPECT_EQ(w->windowTitle(), "Evenement - Revue");
    EXPECT_EQ(Js(w->View(), QStringLiteral("document.querySelector('pre').textContent")).toString(), "<b>gras</b>");
    EXPECT_EQ(Js(w->View(), QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
}

TEST_F(EventDetail, HtmlBodyIsSanitisedAndLinksGoToTheOpener)
{
    QList<QUrl> opened;
    // The script would set the title if it ran. The link is given a block size so that a point 5
    // px inside its bounding box lands on it.
    const char *json = R"({"subject":"Lien","body":{"contentType":"html","content":
        "<p id='p'>x</p><script>document.title='exécuté'</script><img id='img' src='https://loin.example/p.png'><a id='a' href='https://site.example/page' style='display:block;width:200px;height:40px'>lien</a>"}})";
    auto w = Open(json, Ann.get());
    w->View()->OnLinkClicked = [&](const QUrl &AUrl) { opened << AUrl; };
    EXPECT_NE(Js(w->View(), QStringLiteral("document.title")).toString(), "exécuté");
    EXPECT_EQ(Js(w->View(), QStringLiteral("document.querySelectorAll('script').length")).toInt(), 0);
    // The src property holds the resolved URL, and it is an empty string when the img element was
    // removed.
    EXPECT_FALSE(Js(w->View(), QStringLiteral("document.getElementById('img') ? document.getElementById('img').src : ''"))
                     .toString()
                     .contains("loin.example"));

    // Kept so that the view can be shown, after the click, not to have navigated away.
    const QUrl before = w->View()->url();
    const QVariantList at = Js(w->View(), QStringLiteral("(function(){var r=document.getElementById('a')"
                                                         ".getBoundingClientRect();return [r.left+5,r.top+5];})()"))
                                .toList();
    ASSERT_EQ(at.size(), 2);
    // The click goes to the focus proxy when one exists, since the web view can take its input
    // there.
    QWidget *target = w->View()->focusProxy() ? w->View()->focusProxy() : w->View();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }, 20000));
    EXPECT_EQ(opened.first(), QUrl("https://site.example/page"));
    // Gives any navigation started by the click time to happen before the URL is compared.
    QTest::qWait(200);
    EXPECT_EQ(w->View()->url(), before);

    // With remote content allowed, a fresh view of the same JSON keeps the image's remote src.
    AppSettings::AllowExternalContent = true;
    auto allowed = Open(json, Ann.get());
    EXPECT_TRUE(Js(allowed->View(), QStringLiteral("document.getElementById('img').getAttribute('src')"))
                    .toString()
                    .contains("loin.example"));
}

TEST_F(EventDetail, AnswersOnlyForTheOrganiserAndNoMailFromCalDav)
{
    const char *byAlias = R"({"organizer":{"emailAddress":{"address":"DIRECTION@x.fr"}},
        "attendees":[{"emailAddress":{"address":"bob@x.fr","name":"Bob"},"status":{"response":"accepted"}}]})";
    auto w = Open(byAlias, Ann.get());
    EXPECT_TRUE(LabelTexts(w->pnlAttendees).contains(" : Accepté"));
    const char *byOther = R"({"organizer":{"emailAddress":{"address":"autre@x.fr"}},
        "attendees":[{"emailAddress":{"address":"bob@x.fr","name":"Bob"},"status":{"response":"accepted"}}]})";
    auto other = Open(byOther, Ann.get());
    // For an organiser who is not Ann, only the name-and-address label appears, with no answer
    // line.
    EXPECT_EQ(LabelTexts(other->pnlAttendees), QStringList({"Bob <bob@x.fr>"}));

    // An attendee of a CalDAV event: no message can be written from here.
    TMailboxEntry *carol = Accounts.emplace_back(std::make_unique<TMailboxEntry>()).get();
    carol->Email = QStringLiteral("carol@x.fr");
    carol->ImapClient = std::make_shared<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
    auto caldav = Open(byOther, carol);
    bool mailed = false;
    // An OK answer is queued for any dialog. The only message expected afterwards is the context
    // message, and OnNewMail must not be called.
    Dialogs.AnswerResult(mrOk);
    caldav->OnNewMail = [&](TMailboxEntry *, const QString &) { mailed = true; };
    caldav->AttendeeLabelClick(QStringLiteral("Bob <bob@x.fr>"));
    EXPECT_FALSE(mailed);
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Contexte indisponible pour cet email (compte peut-être reconfiguré "
                                               "depuis l'ouverture de cette fiche)."}));
}
