// JMAP accounts of the main window: loading, push notices and their
// debounce, against a scripted JMAP server with an event source.
#include "AccountsFixture.h"
#include "JmapTestServer.h"
#include "QtTestApp.h"
#include "uJmapImapAdapter.h"
#include "uJmapPush.h"
#include "uMainAccounts.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

TOLV_QT_TEST_APPLICATION();

namespace {

TJmapAccountConfig Jmap(const QString &name, const QString &email, const QString &url)
{
    TJmapAccountConfig c;
    c.DisplayName = name;
    c.EmailAddress = email;
    c.JmapUrl = url;
    c.Login = QStringLiteral("anne");
    c.Password = QStringLiteral("pw");
    return c;
}

class JmapAccountsTest : public AccountsTest
{
protected:
    JmapTestServer Server;
};

TEST_F(JmapAccountsTest, LoadedWithTheirListenersHiddenAndBrokenOnesLeftOut)
{
    // The event source answers once with a state change for e-mails. The listener turns it into a
    // notice on the window, and that notice arms the debounce timer checked at the end of the
    // test.
    Server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"),
                        [] {
                            TFixtureResponse r = TFixtureResponse::Text(200, "", "text/event-stream");
                            r.Chunks = {"event: state\ndata: {\"changed\":{\"A1\":{\"Email\":\"s1\"}}}\n\n"};
                            return r;
                        }());
    TJmapAccountConfig visible = Jmap(QStringLiteral("Visible"), QString(), Server.BaseUrl() + QStringLiteral("/"));
    visible.SendDenied = true;
    visible.CalDavUrl = QStringLiteral("https://dav.x.test/anne/");
    TJmapAccountConfig hidden = Jmap(QStringLiteral("Caché"), QStringLiteral("cache@x.test"), Server.BaseUrl());
    hidden.MailHidden = true;
    // Its adapter creation throws in the factory below, so the account is logged as ignored and
    // gets neither an entry nor a listener.
    TJmapAccountConfig broken = Jmap(QStringLiteral("Cassé"), QStringLiteral("casse@x.test"), QStringLiteral("https://x"));
    SaveJmapAccountConfigs({visible, hidden, broken});

    int listeners = 0;
    TTestMain &w = CreateWith([&](TMainServices &s) {
        // Wraps the default adapter factory: only the broken account's URL throws, and every other
        // URL reaches the real adapter.
        auto adapter = s.CreateJmapAdapter;
        s.CreateJmapAdapter = [adapter](const QString &url, const QString &login, const QString &password) {
            if (url == QLatin1String("https://x"))
                throw Exception(QStringLiteral("session introuvable"));
            return adapter(url, login, password);
        };
        auto start = s.StartJmapPush;
        // Counts listener starts and gives each listener the test CA file, so it accepts the
        // scripted HTTPS server. The lambda captures listeners by reference, which is read after
        // the window is created.
        s.StartJmapPush = [&, start](const QString &url, const QString &login, const QString &password,
                                     std::function<void()> onChange, std::function<QString()> token,
                                     const TJmapPushOptions &options) {
            ++listeners;
            TJmapPushOptions o = options;
            o.CaFile = TestPki::Instance().CaFile();
            return start(url, login, password, std::move(onChange), std::move(token), o);
        };
    });

    // Expected derived address, built from the login "anne" and the host of Server.BaseUrl().
    const QString derived = QStringLiteral("anne@127.0.0.1");
    EXPECT_EQ(LogCount(QStringLiteral("Compte JMAP \"Visible\" sans adresse d'envoi : adresse déduite (") + derived
                       + QStringLiteral("). Renseignez-la dans l'administration.")),
              1);
    EXPECT_EQ(LogCount(QStringLiteral("Compte JMAP ignoré (Cassé) : session introuvable")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("1 compte(s) JMAP chargé(s).")), 1) << "hidden and broken accounts not counted";
    EXPECT_EQ(listeners, 1) << "a hidden account gets no listener";
    EXPECT_EQ(State().FJmapPush.size(), 1);

    ASSERT_EQ(State().FMailboxes.size(), 1u);
    TMailboxEntry &e = *State().FMailboxes[0];
    EXPECT_TRUE(e.IsJmapAccount);
    EXPECT_EQ(e.Email, derived);
    EXPECT_EQ(e.DisplayLabel, QStringLiteral("[JMAP] Visible <") + derived + QStringLiteral(">"));
    // Copied out whole under the TGuarded lock through its conversion operator.
    const TImapAccountConfig account = e.ImapAccount;
    EXPECT_EQ(account.ImapHost, visible.JmapUrl);
    EXPECT_EQ(account.EmailAddress, derived);
    EXPECT_EQ(account.AuthType, QStringLiteral("password"));
    EXPECT_EQ(account.CalDavUrl, visible.CalDavUrl);
    EXPECT_NE(dynamic_cast<TJmapImapAdapter *>(e.ImapClient.get()), nullptr);
    EXPECT_FALSE(CanSendFrom(derived)) << "sending denied by the organisation";
    EXPECT_EQ(TreeLines(w.tvMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("Comptes JMAP"), QStringLiteral("  Visible (?)")}));
    EXPECT_EQ(TreeLines(w.tvContactsMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("Comptes JMAP"), QStringLiteral("  Visible")}));

    // The server's change notice reaches the window and arms the debounce.
    ASSERT_TRUE(QTest::qWaitFor([&] { return State().FJmapPushTimer->isActive(); }, 10000));

    // A reference is kept past the window's destruction, so Stopped() can still be asked after
    // Window.reset() has freed the window and its own reference.
    const std::shared_ptr<IJmapPushHandle> handle = State().FJmapPush.value(0);
    Window.reset();
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->Stopped()) << "closing stops the listeners";
}

TEST_F(JmapAccountsTest, BurstOfNoticesGivesOnePollAfterTheLast)
{
    SaveJmapAccountConfigs({Jmap(QStringLiteral("Anne"), QStringLiteral("anne@x.test"), Server.BaseUrl())});
    TTestMain &w = CreateWith([](TMainServices &s) {
        // No listener is started; the window receives an empty handle, and the notices below are
        // sent by hand through JmapPushNotice.
        s.StartJmapPush = [](auto &&...) { return std::shared_ptr<IJmapPushHandle>(); };
    });
    RunJobs(); // the first poll, which the end of loading started
    ASSERT_FALSE(State().FUnreadCheckBusy);
    QTimer *timer = State().FJmapPushTimer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1500);
    EXPECT_FALSE(timer->isActive());

    QSignalSpy ticks(timer, &QTimer::timeout);
    // Ten notices 100 ms apart. Each one restarts the 1500 ms wait, so no tick comes during the
    // burst, and one comes about 1.5 s after the last notice, after which the timer is stopped.
    for (int i = 0; i < 10; ++i) {
        w.JmapPushNotice();
        EXPECT_GT(timer->remainingTime(), 1400) << "each notice starts the wait again";
        QTest::qWait(100);
    }
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_TRUE(ticks.wait(3000));
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_FALSE(timer->isActive()) << "one tick for the whole burst";

    // A poll still running: the tick waits another 1.5 s.
    State().FUnreadCheckBusy = true;
    // While a poll is still running, the tick starts the timer again instead of polling. Once the
    // poll is over, the tick leaves the timer stopped.
    w.Accounts().JmapPushTimerTick();
    EXPECT_TRUE(timer->isActive());
    State().FUnreadCheckBusy = false;
    w.Accounts().JmapPushTimerTick();
    EXPECT_FALSE(timer->isActive());
}

} // namespace
