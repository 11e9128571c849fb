// Opening links outside the program: ignored links, refused schemes (logged,
// one notice after the event), mailto without attachments, and the Safe
// Browsing lookup against a loopback HTTPS fixture.

#include "HttpsFixture.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uMessageBox.h"
#include "uPerfLog.h"
#include "uUrlSafety.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <ostream>

TOLV_QT_TEST_APPLICATION();

// Lets gtest print QString values in failure messages as quoted text; gtest finds this overload by
// argument-dependent lookup.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

// Stands in for the user's default browser and mail handler.
class TOpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Holds every URL handed to QDesktopServices::openUrl for a registered scheme, fully encoded
    // and in call order, so é in a path is stored as %C3%A9.
    QStringList Urls;
public Q_SLOTS:
    // Registered by the slot name Open in setUrlHandler, so openUrl calls it instead of launching
    // a program.
    void Open(const QUrl &AUrl) { Urls.append(AUrl.toString(QUrl::FullyEncoded)); }
};

namespace {

// Refused schemes are registered too, so a link that reached openUrl despite being refused would
// show up in FOpened.Urls.
const char *const kSchemes[] = {"http", "https", "mailto", "file", "ftp", "javascript", "tolv-mail"};
// Holds é, + and /, so the key's percent-encoding in the request is exercised; its prefix is
// searched for in the outputs later.
const QString kKey = QStringLiteral("AIzaSy-clé+secrète/42");

class UrlSafetyTest : public ProfileTest
{
protected:
    // Before each test, every listed scheme is routed to FOpened and every log line to FLog.
    void SetUp() override
    {
        ProfileTest::SetUp();
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &FOpened, "Open");
        // The hook captures this; TearDown clears it so it does not outlive the fixture.
        UrlSafetyLogProc = [this](const QString &ALine) { FLog.append(ALine); };
    }
    // Undoes every process-wide change the tests make: handlers, log hook, link check, key, timing
    // log and service address, so nothing carries into the next test.
    void TearDown() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        UrlSafetyLogProc = nullptr;
        AppSettings::CheckLinkSafetyEnabled.store(false);
        AppSettings::SafeBrowsingApiKey.Set(QString());
        SetPerfLogEnabled(false);
        ResetServerUrls();
        ProfileTest::TearDown();
    }
    // Runs the events queued so far (the refusal notices).
    static void RunQueued() { QCoreApplication::processEvents(); }

    // Points the lookup at the fixture, turns the check on and sets the key. A failing ASSERT here
    // ends only this helper; the calling test goes on.
    void UseLookup(HttpsFixture &AWeb)
    {
        ASSERT_TRUE(SetSafeBrowsingUrl(AWeb.Url()));
        AppSettings::CheckLinkSafetyEnabled.store(true);
        AppSettings::SafeBrowsingApiKey.Set(kKey);
    }

    TOpenedUrls FOpened;
    QStringList FLog;
};

// Empty links and about:, data: and cid: in any case are ignored: nothing opens, and nothing is
// logged or shown. Other non-web schemes, and a link with a leading space, are refused and logged.
// The refused text is cut to 200 characters; longRefused has 308. http, https and mailto links
// open.
TEST_F(UrlSafetyTest, SchemesDecideWhatOpens)
{
    const QString refusedLine = QStringLiteral("Safe Browsing : lien refuse (type d'adresse non autorise) : ");
    const QString longRefused = QStringLiteral("file:///") + QString(300, QLatin1Char('a'));
    struct Case { QString Url; QString Opened; QString Refused; };
    const Case cases[] = {
        {QString(), {}, {}},
        {QStringLiteral("about:blank"), {}, {}},
        {QStringLiteral("DATA:text/html,<b>x</b>"), {}, {}},
        {QStringLiteral("Cid:part1@x"), {}, {}},
        {QStringLiteral("javascript:alert(1)"), {}, QStringLiteral("javascript:alert(1)")},
        {QStringLiteral("file:///etc/passwd"), {}, QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("tolv-mail:open?id=1"), {}, QStringLiteral("tolv-mail:open?id=1")},
        {QStringLiteral("ftp://files.example/x"), {}, QStringLiteral("ftp://files.example/x")},
        {QStringLiteral(" https://lead.example/"), {}, QStringLiteral(" https://lead.example/")},
        {longRefused, {}, longRefused.left(200)},
        {QStringLiteral("HTTPS://example.org/a?b=1"), QStringLiteral("https://example.org/a?b=1"), {}},
        {QStringLiteral("http://example.org/"), QStringLiteral("http://example.org/"), {}},
        {QStringLiteral("mailto:a@example.org"), QStringLiteral("mailto:a@example.org"), {}},
        // Attachment parameters go, whatever their case or encoding; the rest stays.
        {QStringLiteral("mailto:a@example.org?subject=Bonjour&attach=/home/u/.ssh/id_rsa&body=x"),
         QStringLiteral("mailto:a@example.org?subject=Bonjour&body=x"), {}},
        {QStringLiteral("MAILTO:a@example.org?Attachment=%2Fetc%2Fshadow&ATT%41CH=~/x"),
         QStringLiteral("MAILTO:a@example.org"), {}},
    };
    for (const Case &c : cases) {
        // A new TScriptedDialogs per row, so Asked() holds only that row's dialogs.
        TScriptedDialogs dialogs;
        FOpened.Urls.clear();
        FLog.clear();
        OpenUrlSafely(c.Url);
        // The notice is not shown during the call, only once the event loop runs.
        EXPECT_TRUE(dialogs.Asked().empty()) << c.Url.toStdString();
        // Only a refused link should raise a notice, so only then is an answer scripted.
        if (!c.Refused.isEmpty())
            dialogs.AnswerResult(mrOk);
        RunQueued();
        if (c.Opened.isEmpty())
            EXPECT_TRUE(FOpened.Urls.isEmpty()) << c.Url.toStdString();
        else
            EXPECT_EQ(FOpened.Urls, QStringList{QUrl(c.Opened).toString(QUrl::FullyEncoded)});
        if (c.Refused.isEmpty()) {
            EXPECT_TRUE(FLog.isEmpty()) << c.Url.toStdString();
            EXPECT_TRUE(dialogs.Asked().empty()) << c.Url.toStdString();
            continue;
        }
        // One log line per refusal: the fixed prefix followed by the same possibly cut URL text
        // that ends the notice.
        EXPECT_EQ(FLog, QStringList{refusedLine + c.Refused});
        ASSERT_EQ(dialogs.Asked().size(), 1u) << c.Url.toStdString();
        EXPECT_EQ(dialogs.Asked()[0].Text,
                  QStringLiteral("Lien non ouvert : seules les adresses web (http, https) et les adresses e-mail "
                                 "(mailto) sont autorisées.\r\n\r\n")
                      + c.Refused);
    }
}

TEST_F(UrlSafetyTest, WithoutHookNothingIsLoggedAndNoticesKeepTheirOrder)
{
    // With the hook cleared, refusals still raise notices but FLog receives nothing.
    UrlSafetyLogProc = nullptr;
    TScriptedDialogs dialogs;
    // Both notices need an answer; the two calls queue them, and they are shown in call order
    // during the single processEvents.
    dialogs.AnswerAllWith(mrOk);
    OpenUrlSafely(QStringLiteral("javascript:one()"));
    OpenUrlSafely(QStringLiteral("file:///two"));
    EXPECT_TRUE(dialogs.Asked().empty());
    RunQueued();
    ASSERT_EQ(dialogs.Asked().size(), 2u);
    EXPECT_TRUE(dialogs.Asked()[0].Text.endsWith(QStringLiteral("javascript:one()")));
    EXPECT_TRUE(dialogs.Asked()[1].Text.endsWith(QStringLiteral("file:///two")));
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(UrlSafetyTest, LookupSendsTheBodyAndTheKey)
{
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    UseLookup(web);
    // The fixture answers this POST with HTTP 200 and an empty JSON object, which counts as no
    // match.
    web.Script("POST", "/v4/threatMatches:find", TFixtureResponse::Json(200, "{}"));
    TScriptedDialogs dialogs;
    const QString link = QStringLiteral("https://exemple.fr/é?q=\"x\"");
    OpenUrlSafely(link);

    ASSERT_EQ(web.Requests().size(), 1);
    const TFixtureRequest r = web.Requests()[0];
    EXPECT_EQ(r.Method, "POST");
    // The key travels as the key query parameter and must decode back to kKey exactly.
    EXPECT_EQ(r.QueryValue("key"), kKey);
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    // The body must match these bytes exactly, so field order and the lack of spacing are part of
    // the check.
    EXPECT_EQ(r.Body,
              QByteArray("{\"client\":{\"clientId\":\"tolvaro\",\"clientVersion\":\"1.0\"},\"threatInfo\":{"
                         "\"threatTypes\":[\"MALWARE\",\"SOCIAL_ENGINEERING\",\"UNWANTED_SOFTWARE\","
                         "\"POTENTIALLY_HARMFUL_APPLICATION\"],\"platformTypes\":[\"ANY_PLATFORM\"],"
                         "\"threatEntryTypes\":[\"URL\"],\"threatEntries\":[{\"url\":"
                         "\"https://exemple.fr/\\u00E9?q=\\\"x\\\"\"}]}}"));
    EXPECT_EQ(FOpened.Urls.size(), 1) << "\"{}\" is a clean answer";
    EXPECT_TRUE(dialogs.Asked().empty());
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(UrlSafetyTest, LookupAnswersDecideTheQuestion)
{
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    UseLookup(web);
    const QByteArray match = R"({"matches":[{"threatType":"MALWARE","threat":{"url":"x"}}]})";
    struct Case { TFixtureResponse Answer; int Reply; bool Asked; bool Opens; QString LogStart; };
    // A match raises a warning, and the link opens only on mrYes. Answers with no matches, JSON
    // that is not an object, or text that is not JSON open the link without asking or logging.
    // Only an HTTP error status is logged, with code, URL and response text, and the link still
    // opens.
    const Case cases[] = {
        {TFixtureResponse::Json(200, match), mrNo, true, false, {}},
        {TFixtureResponse::Json(200, match), mrCancel, true, false, {}},
        {TFixtureResponse::Json(200, match), mrYes, true, true, {}},
        {TFixtureResponse::Json(200, "{}"), 0, false, true, {}},
        {TFixtureResponse::Json(200, R"({"matches":[]})"), 0, false, true, {}},
        {TFixtureResponse::Json(200, "[1]"), 0, false, true, {}},
        {TFixtureResponse::Text(200, "pas du json"), 0, false, true, {}},
        {TFixtureResponse::Text(500, "panne interne"), 0, false, true,
         QStringLiteral("Safe Browsing : HTTP 500 pour https://danger.example/x (panne interne) - lien ouvert sans "
                        "verification.")},
    };
    for (const Case &c : cases) {
        web.Script("POST", "/v4/threatMatches:find", c.Answer);
        TScriptedDialogs dialogs;
        // The reply is scripted only for rows that expect the warning.
        if (c.Asked)
            dialogs.AnswerResult(c.Reply);
        FOpened.Urls.clear();
        FLog.clear();
        OpenUrlSafely(QStringLiteral("https://danger.example/x"));
        // ASSERT, not EXPECT, because the next lines read Asked()[0].
        ASSERT_EQ(dialogs.Asked().size(), c.Asked ? 1u : 0u) << c.Answer.Body.toStdString();
        if (c.Asked) {
            EXPECT_EQ(dialogs.Asked()[0].DlgType, mtWarning);
            EXPECT_EQ(dialogs.Asked()[0].Text,
                      QStringLiteral("Ce lien a ete signale comme potentiellement DANGEREUX (hameconnage/logiciel "
                                     "malveillant) par Google Safe Browsing :\r\n\r\nhttps://danger.example/x\r\n\r\n"
                                     "Voulez-vous vraiment l'ouvrir ?"));
        }
        EXPECT_EQ(FOpened.Urls.size(), c.Opens ? 1 : 0) << c.Answer.Body.toStdString();
        EXPECT_EQ(FLog, c.LogStart.isEmpty() ? QStringList() : QStringList{c.LogStart});
    }

    // A mailto link is looked up like a web link.
    web.ClearRequests();
    web.Script("POST", "/v4/threatMatches:find", TFixtureResponse::Json(200, "{}"));
    FOpened.Urls.clear();
    OpenUrlSafely(QStringLiteral("mailto:x@danger.example"));
    ASSERT_EQ(web.Requests().size(), 1);
    EXPECT_TRUE(web.Requests()[0].Body.contains("mailto:x@danger.example"));
    EXPECT_EQ(FOpened.Urls.size(), 1);
}

TEST_F(UrlSafetyTest, NoKeyNoRequest)
{
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    UseLookup(web);
    // A key of spaces only counts as no key: the link opens with no request and no log line.
    AppSettings::SafeBrowsingApiKey.Set(QStringLiteral("   "));
    OpenUrlSafely(QStringLiteral("https://exemple.fr/"));
    EXPECT_TRUE(web.Requests().isEmpty());
    EXPECT_EQ(FOpened.Urls.size(), 1);
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(UrlSafetyTest, StalledLookupLogsOnceAndOpensWithoutTheKeyAnywhere)
{
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    UseLookup(web);
    SetPerfLogEnabled(true);
    // The delayed answer would be a match, so the link opening without a warning shows the client
    // stopped waiting before the 8 seconds were up. It logs that failure once.
    TFixtureResponse stall = TFixtureResponse::Json(200, R"({"matches":[{}]})");
    stall.Delay = std::chrono::seconds(8);
    web.Script("POST", "/v4/threatMatches:find", stall);
    TScriptedDialogs dialogs;
    OpenUrlSafely(QStringLiteral("https://lent.example/"));

    EXPECT_EQ(FOpened.Urls.size(), 1);
    EXPECT_TRUE(dialogs.Asked().empty());
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith(QStringLiteral("Safe Browsing : echec de la requete pour https://lent.example/ (")))
        << FLog[0].toStdString();
    EXPECT_TRUE(FLog[0].endsWith(QStringLiteral(") - lien ouvert sans verification.")));

    // Refused connection: the same line, and the key is in no output.
    SetSafeBrowsingUrl(QStringLiteral("https://127.0.0.1:1"));
    OpenUrlSafely(QStringLiteral("https://ferme.example/"));
    EXPECT_EQ(FOpened.Urls.size(), 2);
    ASSERT_EQ(FLog.size(), 2);

    // The timing log gets one entry naming the service per lookup, two in all here.
    QFile timing(PerfLogFilePath());
    ASSERT_TRUE(timing.open(QIODevice::ReadOnly));
    const QString timings = QString::fromUtf8(timing.readAll());
    EXPECT_EQ(timings.count(QStringLiteral("service Google Safe Browsing")), 2) << timings.toStdString();
    // The key must appear in neither the log lines nor the timings: not as written, not
    // percent-encoded as in the query, and not by its prefix.
    const QString encodedKey = QString::fromLatin1(QUrl::toPercentEncoding(kKey));
    for (const QString &text : {FLog.join(u'\n'), timings}) {
        EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
        EXPECT_FALSE(text.contains(encodedKey)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("AIzaSy"))) << text.toStdString();
    }
}

TEST_F(UrlSafetyTest, ServiceAddressMustBeHttps)
{
    // A plain http address is refused and the built-in one stays. An https address stored under
    // App/SafeBrowsingUrl is taken up by InitServerUrls, and TearDown's ResetServerUrls undoes it.
    EXPECT_EQ(GSafeBrowsingUrl(), kBuiltInSafeBrowsingUrl);
    EXPECT_FALSE(SetSafeBrowsingUrl(QStringLiteral("http://127.0.0.1:8080")));
    EXPECT_EQ(GSafeBrowsingUrl(), kBuiltInSafeBrowsingUrl);
    WriteSetting(QStringLiteral("App"), QStringLiteral("SafeBrowsingUrl"), QStringLiteral("https://sb.exemple.fr"));
    InitServerUrls();
    EXPECT_EQ(GSafeBrowsingUrl(), QStringLiteral("https://sb.exemple.fr"));
}

} // namespace

#include "test_url_safety.moc"
