// The collected addresses of a profile: stored in its settings, pushed to
// the organisation fixture (one push for changes made together, none without
// synchronisation or device token), and merged back from the server.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uClock.h"
#include "uCollectedContacts.h"
#include "uOrgProtocol.h"

#include <gtest/gtest.h>

namespace {

constexpr int kDelayMs = 150;

class CollectedStoreTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        RestartOrgPushes();
        ResetCollectedContactsState();
        SetCollectedPushDelayMs(kDelayMs);
        SetGlobalClock(&Clock);
    }
    void TearDown() override
    {
        StopOrgPushes();
        RestartOrgPushes();
        ResetCollectedContactsState();
        SetCollectedPushDelayMs(3000);
        SetGlobalClock(nullptr);
        ResetServerUrls();
        ProfileTest::TearDown();
    }
    // A device token of the fixture's user, as the sign-in leaves it.
    void SignIn(OrgFixture &AOrg, OrgFixture::TJson AServerList = OrgFixture::TJson::array())
    {
        OrgFixture::TUser user;
        user.Login = QStringLiteral("jean");
        user.Password = QStringLiteral("pw");
        user.CollectedContacts = std::move(AServerList);
        AOrg.AddUser(user);
        ASSERT_TRUE(SetAuthServerUrl(AOrg.ServerUrl()));
        const THttpResponse r = PostOrgRequest(
            GAuthServerUrl(), QStringLiteral("identification"),
            TJson{{"login", "jean"}, {"password", "pw"}, {"appVersion", GAppVersion().toStdString()}});
        ASSERT_EQ(r.StatusCode, 200);
        WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), AOrg.User(QStringLiteral("jean")).DeviceToken);
        AOrg.ClearLog();
    }
    static QString Stored() { return ReadSetting(QStringLiteral("Contacts"), QStringLiteral("Collected"), QString()); }
    // Waits for every push, waiting ones included. A push that follows
    // another (its answer merged) is scheduled while that one still counts
    // as under way, so it is waited for too.
    static void Settle() { ASSERT_TRUE(WaitOrgPushesIdle(60000)); }

    TManualClock Clock{QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
    TestPki::ScopedTrust FTrust;
};

} // namespace

TEST_F(CollectedStoreTest, ChangesAreStoredAndReadBackByTheNextProcess)
{
    RecordCollectedAddress(QStringLiteral("Anne"), QStringLiteral("Anne@Exemple.fr"));
    RecordCollectedAddress(QString(), QStringLiteral("anne@exemple.fr"));
    RecordCollectedAddress(QStringLiteral("x"), QStringLiteral("pas une adresse"));
    EXPECT_TRUE(AddCollectedContact(QStringLiteral("Bob"), QStringLiteral("bob@exemple.fr")));
    EXPECT_FALSE(AddCollectedContact(QStringLiteral("Bob"), QStringLiteral("bob")));
    DeleteCollectedContact(QStringLiteral("bob@exemple.fr"));
    EXPECT_EQ(Stored(), QStringLiteral("anne@exemple.fr\tAnne\t2\t1800000000\t1800000000\t0\n"
                                       "bob@exemple.fr\t\t0\t1800000000\t1800000000\t1\n"));
    // Another process reads what this one stored. Re-addressing onto a
    // deletion mark takes its place.
    ResetCollectedContactsState();
    QString error;
    EXPECT_TRUE(EditCollectedContact(QStringLiteral("anne@exemple.fr"), QStringLiteral("A"),
                                     QStringLiteral("bob@exemple.fr "), error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(ListCollectedContacts().size(), 1);
    EXPECT_EQ(ListCollectedContacts().first().Email, QStringLiteral("bob@exemple.fr"));
    EXPECT_EQ(SearchCollectedContacts(QStringLiteral("BOB"), 8).size(), 1);

    // A mark older than 180 days goes at the next save.
    Clock.Advance(qint64(181) * 86400 * 1000);
    ClearCollectedContacts();
    EXPECT_EQ(Stored(), QStringLiteral("bob@exemple.fr\t\t0\t1800000000\t1815638400\t1\n"));
}

TEST_F(CollectedStoreTest, ChangesMadeTogetherTravelInOneAsciiPush)
{
    OrgFixture org;
    SignIn(org);
    RecordCollectedAddress(QStringLiteral("Zoé"), QStringLiteral("zoe@exemple.fr"));
    RecordCollectedAddress(QStringLiteral("Bob"), QStringLiteral("bob@exemple.fr"));
    DeleteCollectedContact(QStringLiteral("bob@exemple.fr"));
    Settle();
    const auto pushes = org.Log(QStringLiteral("pushCollectedContacts"));
    ASSERT_EQ(pushes.size(), 1);
    const QByteArray body = pushes[0].Request.Body;
    for (const char c : body)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << body.constData();
    EXPECT_EQ(body, QByteArray(R"({"deviceToken":")") + org.User(QStringLiteral("jean")).DeviceToken.toUtf8()
                        + R"(","pushCollectedContacts":{"json":"[{\"e\":\"zoe@exemple.fr\",\"n\":\"Zo\\u00E9\",)"
                          R"(\"c\":1,\"l\":1800000000,\"u\":1800000000,\"d\":0},{\"e\":\"bob@exemple.fr\",\"n\":\"\",)"
                          R"(\"c\":0,\"l\":1800000000,\"u\":1800000000,\"d\":1}]"}})");
    EXPECT_EQ(pushes[0].Request.Header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // A later change pushes again.
    RecordCollectedAddress(QString(), QStringLiteral("zoe@exemple.fr"));
    Settle();
    EXPECT_EQ(org.Log(QStringLiteral("pushCollectedContacts")).size(), 2);
}

TEST_F(CollectedStoreTest, NothingIsPushedWithoutSynchronisationOrDeviceToken)
{
    OrgFixture org;
    ASSERT_TRUE(SetAuthServerUrl(org.ServerUrl()));
    // Not signed in: stored, not sent.
    RecordCollectedAddress(QString(), QStringLiteral("a@exemple.fr"));
    Settle();
    EXPECT_TRUE(org.Log().isEmpty());

    SignIn(org);
    SetCollectedSyncEnabled(false);
    EXPECT_FALSE(IsCollectedSyncEnabled());
    RecordCollectedAddress(QString(), QStringLiteral("b@exemple.fr"));
    Settle();
    EXPECT_TRUE(org.Log().isEmpty());
    // Switched off while a push waits: that push goes nowhere.
    SetCollectedSyncEnabled(true);
    SetCollectedSyncEnabled(false);
    Settle();
    EXPECT_TRUE(org.Log().isEmpty());
    // Switching it on pushes what was kept meanwhile.
    SetCollectedSyncEnabled(true);
    Settle();
    const auto pushes = org.Log(QStringLiteral("pushCollectedContacts"));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(org.User(QStringLiteral("jean")).CollectedContacts.size(), 2u);
}

TEST_F(CollectedStoreTest, TheServersListIsMergedAndAServerThatForgetsGetsOnePushNotAStream)
{
    OrgFixture org;
    // The server knows one more address, with a newer name.
    SignIn(org, OrgFixture::TJson::parse(R"([{"e":"srv@exemple.fr","n":"Du serveur","c":4,"l":5,"u":6,"d":0}])"));
    RecordCollectedAddress(QStringLiteral("Anne"), QStringLiteral("anne@exemple.fr"));
    Settle();
    // Our push carried our list; the fixture stored it and answered with it.
    ASSERT_EQ(org.Log(QStringLiteral("pushCollectedContacts")).size(), 1);
    EXPECT_EQ(SearchCollectedContacts(QStringLiteral("exemple"), 8).size(), 1);

    // The sign-in hands out a list that lacks our address: merged, and
    // pushed back once (the server is behind).
    MergeCollectedContacts(QStringLiteral(R"([{"e":"srv@exemple.fr","n":"Du serveur","c":4,"l":5,"u":6,"d":0}])"));
    EXPECT_EQ(SearchCollectedContacts(QStringLiteral("exemple"), 8).size(), 2);
    Settle();
    EXPECT_EQ(org.Log(QStringLiteral("pushCollectedContacts")).size(), 2);

    // A server that drops an entry from every list it stores answers each
    // push without it: the answer is merged, and no push follows it.
    org.Web().On(QStringLiteral("POST"), QStringLiteral("/identification.php"), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(
            200, R"({"status":"ok","collectedContacts":[{"e":"srv@exemple.fr","n":"Renommé","c":5,"l":9,"u":9,"d":0}]})");
    });
    org.ClearLog();
    org.Web().ClearRequests();
    RecordCollectedAddress(QString(), QStringLiteral("anne@exemple.fr"));
    Settle();
    EXPECT_EQ(org.Web().Requests().size(), 1);
    const QList<TCollectedContact> found = SearchCollectedContacts(QStringLiteral("srv"), 8);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().Name, QStringLiteral("Renommé"));
}

TEST_F(CollectedStoreTest, StoppingThePushesEndsAWaitingPushAtOnce)
{
    OrgFixture org;
    SignIn(org);
    SetCollectedPushDelayMs(60000);
    RecordCollectedAddress(QString(), QStringLiteral("a@exemple.fr"));
    const auto started = std::chrono::steady_clock::now();
    StopOrgPushes();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(org.Log().isEmpty());
}
