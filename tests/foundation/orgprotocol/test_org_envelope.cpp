// The organisation request envelope, the push runner and the mailbox display
// names.

#include "HttpsFixture.h"
#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uMailboxNames.h"
#include "uOrgProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Counts the entries of /proc/self/task, one per thread of this process on Linux, so the stop test
// can compare thread counts.
int ThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class OrgProtocolTest : public ProfileTest
{
protected:
    // Restarting first lets pushes run in every test, since a stop in an earlier test leaves later
    // pushes refused.
    void SetUp() override
    {
        ProfileTest::SetUp();
        RestartOrgPushes();
    }
    void TearDown() override
    {
        // Stopping then restarting leaves no push from this test running and hands the next test a
        // runner that accepts again.
        StopOrgPushes();
        RestartOrgPushes();
        ResetServerUrls();
        ProfileTest::TearDown();
    }
    // Signs in through the real request path, then stores the device token that pushes need.
    // Clearing the fixture log makes each test count only its own requests.
    void SignIn(OrgFixture &AOrg)
    {
        OrgFixture::TUser user;
        user.Login = QStringLiteral("jean");
        user.Password = QStringLiteral("pw");
        AOrg.AddUser(user);
        ASSERT_TRUE(SetAuthServerUrl(AOrg.ServerUrl()));
        const THttpResponse r = PostOrgRequest(
            GAuthServerUrl(), QStringLiteral("identification"),
            TJson{{"login", "jean"}, {"password", "pw"}, {"appVersion", GAppVersion().toStdString()}});
        ASSERT_EQ(r.StatusCode, 200);
        WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), AOrg.User(QStringLiteral("jean")).DeviceToken);
        AOrg.ClearLog();
    }
    TestPki::ScopedTrust FTrust;
};

} // namespace

TEST_F(OrgProtocolTest, EnvelopeIsOnePureAsciiJsonPostWithoutQuery)
{
    HttpsFixture web;
    web.Script(QStringLiteral("POST"), QStringLiteral("/identification.php"), TFixtureResponse::Json(200, "{}"));
    TJson body = TJson::object();
    body["login"] = "zoé/ü";
    body["password"] = "a\"b\\c\n\xF0\x9F\x98\x80";  // an emoji: two escapes
    body["appVersion"] = "1.1.0.3";
    const THttpResponse r = PostOrgRequest(web.Url(QStringLiteral("/identification.php")), QStringLiteral("identification"), body);
    EXPECT_EQ(r.StatusCode, 200);
    ASSERT_EQ(web.Requests().size(), 1);
    const TFixtureRequest req = web.Requests().first();
    EXPECT_EQ(req.Method, QStringLiteral("POST"));
    EXPECT_EQ(req.Target, QByteArray("/identification.php"));
    EXPECT_EQ(req.Body, QByteArray(R"({"login":"zo\u00E9/\u00FC","password":"a\"b\\c\u000A\uD83D\uDE00","appVersion":"1.1.0.3"})"));
    // Content-Type must appear exactly once, in whatever letter case.
    int contentTypes = 0;
    for (const auto &h : req.Headers)
        if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            ++contentTypes;
    EXPECT_EQ(contentTypes, 1);
    EXPECT_EQ(req.Header("Content-Type"), QByteArray("application/json; charset=utf-8"));
}

TEST_F(OrgProtocolTest, MailboxNamePushCarriesItsMembersAndNeedsADeviceToken)
{
    OrgFixture org;
    ASSERT_TRUE(SetAuthServerUrl(org.ServerUrl()));

    // Not signed in: the name is kept locally, nothing is sent.
    SetMailboxCustomName(QStringLiteral("boite@exemple.fr"), QStringLiteral("Équipe"));
    // The name is read back with a differently cased address, so names are keyed without case.
    EXPECT_EQ(GetMailboxCustomName(QStringLiteral("BOITE@exemple.fr")), QStringLiteral("Équipe"));
    // Without a device token nothing was queued, so the runner is idle at once and the log stays
    // empty.
    EXPECT_TRUE(WaitOrgPushesIdle(5000));
    EXPECT_TRUE(org.Log().isEmpty());

    SignIn(org);
    // Set then cleared in a row; WaitOrgPushesIdle returning true means both were sent before the
    // log is read.
    SetMailboxCustomName(QStringLiteral("boite@exemple.fr"), QStringLiteral("Équipe"));
    SetMailboxCustomName(QStringLiteral("boite@exemple.fr"), QString());
    ASSERT_TRUE(WaitOrgPushesIdle(10000));
    const auto pushes = org.Log(QStringLiteral("pushMailboxName"));
    ASSERT_EQ(pushes.size(), 2);
    const QString token = org.User(QStringLiteral("jean")).DeviceToken;
    // The body carries the device token and one object named after the request, with the accented
    // letter escaped.
    EXPECT_EQ(pushes[0].Request.Body, QByteArray(R"({"deviceToken":")") + token.toUtf8()
                                          + R"(","pushMailboxName":{"mailbox":"boite@exemple.fr","customName":"\u00C9quipe"}})");
    // Clearing a name pushes an empty one; pushes arrive in the order made.
    EXPECT_EQ(pushes[1].Body["pushMailboxName"]["customName"], "");
    // Two log entries in all: the sign-in's were cleared and nothing else went out.
    EXPECT_EQ(org.Log().size(), 2);
}

TEST_F(OrgProtocolTest, StoppingAbortsAHeldPushDropsQueuedOnesAndLeavesNoThread)
{
    OrgFixture org;
    SignIn(org);
    const int before = ThreadCount();
    // A 60-second delay holds the first push in flight, so the second is still queued when the
    // stop comes.
    OrgFixture::TFault hold;
    hold.Kind = OrgFixture::EFault::Delay;
    hold.Request = QStringLiteral("pushMailboxName");
    hold.Delay = std::chrono::seconds(60);
    org.AddFault(hold);
    PushMailboxNameAsync(QStringLiteral("a@b.fr"), QStringLiteral("A"));
    PushMailboxNameAsync(QStringLiteral("c@d.fr"), QStringLiteral("C"));
    // Waits until the server has the first push, so the stop hits a request in progress.
    ASSERT_TRUE(org.WaitForLog(QStringLiteral("pushMailboxName"), 1));

    QElapsedTimer timer;
    timer.start();
    StopOrgPushes();
    // Returning within a second, far under the 60-second hold, means the held request was aborted
    // rather than waited out.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_LE(ThreadCount(), before);
    // The queued push was dropped; later pushes are refused.
    PushMailboxNameAsync(QStringLiteral("e@f.fr"), QStringLiteral("E"));
    // The sleep gives a push made after the stop time to arrive; the log still shows only the
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(org.Log(QStringLiteral("pushMailboxName")).size(), 1);
}

TEST_F(OrgProtocolTest, FailedPushesAreDroppedAndTheNextOneGoes)
{
    OrgFixture org;
    SignIn(org);
    // A fault with only a status: the first pushMailboxName is answered 503.
    OrgFixture::TFault fail;
    fail.Request = QStringLiteral("pushMailboxName");
    fail.Status = 503;
    org.AddFault(fail);
    PushMailboxNameAsync(QStringLiteral("a@b.fr"), QStringLiteral("A"));
    PushMailboxNameAsync(QStringLiteral("a@b.fr"), QStringLiteral("B"));
    ASSERT_TRUE(WaitOrgPushesIdle(10000));
    // Two requests: the failed push was not retried, and the second went out on its own.
    EXPECT_EQ(org.Log(QStringLiteral("pushMailboxName")).size(), 2);
    EXPECT_EQ(org.User(QStringLiteral("jean")).MailboxNames["a@b.fr"], "B");

    // An answer reader sees 2xx answers only.
    QList<int> seen;
    // The list filled by OnAnswer is guarded because the callback may run on a thread other than
    // the test's.
    std::mutex lock;
    TOrgPushOptions options;
    options.OnAnswer = [&](const THttpResponse &r) {
        std::lock_guard<std::mutex> l(lock);
        seen.append(r.StatusCode);
    };
    fail.Request = QStringLiteral("pushCollectedContacts");
    org.AddFault(fail);
    StartOrgPush(QStringLiteral("contacts collectes"), "pushCollectedContacts", TJson{{"json", "[]"}}, options);
    StartOrgPush(QStringLiteral("contacts collectes"), "pushCollectedContacts", TJson{{"json", "[]"}}, options);
    ASSERT_TRUE(WaitOrgPushesIdle(10000));
    // The first of the two pushes met the 503 fault, so the reader saw only the second's 200.
    EXPECT_EQ(seen, QList<int>{200});
}

TEST_F(OrgProtocolTest, ServerNamesAreWrittenOneByOne)
{
    SetMailboxCustomName(QStringLiteral("garde@x.fr"), QStringLiteral("Gardé"));
    SetMailboxCustomName(QStringLiteral("efface@x.fr"), QStringLiteral("Ancien"));
    SetMailboxCustomName(QStringLiteral("nombre@x.fr"), QStringLiteral("Texte"));
    struct Case
    {
        const char *Mailbox;
        const char *Expected;
    };
    // The answer mixes a string, a number, an empty string, an empty key, a null and an object, so
    // each kind is checked on its own.
    ApplyServerMailboxNames(QStringLiteral(R"({"nouveau@x.fr":"Nouveau","nombre@x.fr":42,"efface@x.fr":"","":"vide",)"
                                           R"("null@x.fr":null,"objet@x.fr":{"a":"b"}})"));
    const Case cases[] = {
        {"nouveau@x.fr", "Nouveau"},     // a string is written
        {"nombre@x.fr", "Texte"},        // a number is skipped
        {"efface@x.fr", ""},             // "" clears
        {"garde@x.fr", "Gardé"},         // names the server omits stay
        {"objet@x.fr", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetMailboxCustomName(QString::fromUtf8(c.Mailbox)), QString::fromUtf8(c.Expected)) << c.Mailbox;
    // A snapshot of the stored names; texts that are not a JSON object must leave it unchanged.
    const QStringList before = SectionRows(QStringLiteral("MailboxCustomNames"));
    for (const char *notAnObject : {"[1,2]", "\"x\"", "not json", "null"})
        ApplyServerMailboxNames(QString::fromUtf8(notAnObject));
    EXPECT_EQ(SectionRows(QStringLiteral("MailboxCustomNames")), before);

    // A null mailboxNames, or none at all, leaves names as they were; only an object is applied.
    ApplyMailboxNamesFromResponse(TJson{{"mailboxNames", nullptr}});
    ApplyMailboxNamesFromResponse(TJson{{"other", 1}});
    EXPECT_EQ(SectionRows(QStringLiteral("MailboxCustomNames")), before);
    ApplyMailboxNamesFromResponse(TJson{{"mailboxNames", {{"garde@x.fr", "Nouveau nom"}}}});
    EXPECT_EQ(GetMailboxCustomName(QStringLiteral("garde@x.fr")), QStringLiteral("Nouveau nom"));
}
