// The push listener against a scripted JMAP server with an event source.

#include "JmapTestServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uJmapPush.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <mutex>

namespace {

// Notices are queued to the application's thread: the test's main thread.
class CoreApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "tolv-test";
        static char *argv[] = {name, nullptr};
        FApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QCoreApplication> FApp;
};

[[maybe_unused]] ::testing::Environment *const coreApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplication);

// Runs queued notices until cond holds or timeoutMs of real time pass.
bool RunUntil(const std::function<bool()> &cond, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return true;
}

// A manual clock whose sleeps wait for the test: each sleep is counted and
// held until Open(), then advances the clock's time.
class TGatedClock final : public TClock
{
public:
    QDateTime NowUtc() const override { return FManual.NowUtc(); }
    int64_t TickMs() const override { return FManual.TickMs(); }
    void SleepMs(int64_t ms) override
    {
        std::unique_lock<std::mutex> lock(FLock);
        ++FSleeps;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
        FManual.Advance(ms);
    }
    // True once a sleep has begun (false after ten seconds of real time).
    bool WaitForSleep()
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FSleeps > 0; });
    }
    int Sleeps()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSleeps;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    TManualClock FManual;
    std::mutex FLock;
    std::condition_variable FChanged;
    int FSleeps = 0;
    bool FOpen = false;
};

// Event filter that holds the first queued call delivered to its object
// until Release(), telling the test when it arrived.
class THoldFirstNotice : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall)
            return false;
        std::unique_lock<std::mutex> lock(FLock);
        if (FArrived)
            return false;
        FArrived = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FReleased; });
        return false;
    }
    bool WaitForArrival()
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FArrived; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FReleased = false;
};

class PushTest : public ::testing::Test
{
protected:
    PushTest()
    {
        // Each connection attempt begins with the session request: note when.
        Server.Web().On(QStringLiteral("GET"), QStringLiteral("/.well-known/jmap"), [this](const TFixtureRequest &) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                Attempts.append(Clock.TickMs());
            }
            if (SessionStatus != 200)
                return TFixtureResponse::Json(SessionStatus, "{}");
            return TFixtureResponse::Json(200, QByteArray::fromStdString(Server.Session().dump()));
        });
    }

    TJmapPushHandleRef Start(TClock *clock)
    {
        TJmapPushOptions o;
        o.Clock = clock;
        o.CaFile = TestPki::Instance().CaFile();
        return StartJmapPush(Server.BaseUrl(), QStringLiteral("alice"), QStringLiteral("secret"),
                             [this] { ++Notices; }, {}, o);
    }
    static bool Ended(const TJmapPushHandleRef &h)
    {
        return !static_cast<TPushHandle *>(h.get())->Running();
    }
    QList<qint64> Waits()
    {
        std::lock_guard<std::mutex> guard(Lock);
        QList<qint64> out;
        for (qsizetype i = 1; i < Attempts.size(); ++i)
            out.append(Attempts[i] - Attempts[i - 1]);
        return out;
    }
    qsizetype AttemptCount()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Attempts.size();
    }

    JmapTestServer Server;
    TManualClock Clock;
    std::atomic<int> SessionStatus{200};
    std::atomic<int> Notices{0};
    std::mutex Lock;
    QList<qint64> Attempts;
};

TFixtureResponse EventStream(QList<QByteArray> chunks, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    TFixtureResponse r = TFixtureResponse::Text(200, "", "text/event-stream");
    r.Chunks = std::move(chunks);
    r.ChunkDelay = delay;
    return r;
}

} // namespace

TEST_F(PushTest, BackOffAndGivingUp)
{
    struct Case
    {
        const char *Name;
        int SessionStatus;          // the session request's answer
        qint64 StreamLastsMs;       // how long each stream stays open (clock time)
        int HealthyStreams;         // streams that stay open that long before the others fail
        QList<qint64> Waits;        // between the attempts
    };
    const Case cases[] = {
        {"refused sign-in", 401, 0, 0, {5000, 10000, 20000, 40000, 80000, 160000, 320000}},
        {"stream closed after 30 s", 200, 30000, 0,
         {35000, 40000, 50000, 70000, 110000, 190000, 350000}},
        {"three healthy minutes, then failures", 200, 180000, 1,
         {185000, 10000, 20000, 40000, 80000, 160000, 320000, 320000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        {
            std::lock_guard<std::mutex> guard(Lock);
            Attempts.clear();
        }
        SessionStatus = c.SessionStatus;
        std::atomic<int> streams{0};
        Server.Web().On(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"), [&](const TFixtureRequest &) {
            const int n = ++streams;
            if (c.HealthyStreams > 0 && n > c.HealthyStreams)
                return TFixtureResponse::Text(503, "busy");
            Clock.Advance(c.StreamLastsMs);
            return EventStream({": ok\n\n"});
        });
        TJmapPushHandleRef h = Start(&Clock);
        ASSERT_TRUE(RunUntil([&] { return Ended(h); }));
        EXPECT_EQ(Waits(), c.Waits);
        EXPECT_FALSE(h->Stopped());
        EXPECT_EQ(Notices.load(), 0);
    }
}

TEST_F(PushTest, OneNoticePerMailOrMailboxChange)
{
    Server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"),
                        EventStream({"event: state\ndata: {\"changed\":{\"A1\":{\"Email\":\"s1\"}}}\n\n",
                                     "event: state\ndata: {\"changed\":{\"A1\":{\"Thread\":\"t2\"}}}\n\n",
                                     ": ping\n\nevent: ping\ndata: {\"interval\":60}\n\n",
                                     "event: state\ndata: {\"changed\":{\"A1\":{\"Mailbox\":\"m3\",\"Email\":\"s3\"}}}\n\n",
                                     "event: state\ndata: {\"changed\":{\"A1\":{\"EmailDelivery\":\"d4\"}}}\n\n"}));
    // Later connections find nothing to say until the listener gives up.
    Server.Web().On(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"),
                    [](const TFixtureRequest &) { return TFixtureResponse::Text(503, "busy"); });
    TJmapPushHandleRef h = Start(&Clock);
    ASSERT_TRUE(RunUntil([&] { return Ended(h); }));
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(Notices.load(), 2);
}

TEST_F(PushTest, ServerWithoutEventSourceEndsAtOnce)
{
    Server.Session().erase("eventSourceUrl");
    TJmapPushHandleRef h = Start(&Clock);
    ASSERT_TRUE(RunUntil([&] { return Ended(h); }));
    EXPECT_EQ(AttemptCount(), 1);
    EXPECT_EQ(Notices.load(), 0);
}

TEST_F(PushTest, StopIsSeenQuicklyAndDropsQueuedNotices)
{
    // While waiting between attempts: the listener is held in one of its
    // sleeps, the stop is asked, and the sleep ends. No further sleep may
    // begin: the stop is seen at the next step of the wait.
    TGatedClock gate;
    SessionStatus = 401;
    TJmapPushHandleRef waiting = Start(&gate);
    ASSERT_TRUE(gate.WaitForSleep());
    std::thread stopper([&] { waiting->Stop(); });
    ASSERT_TRUE(RunUntil([&] { return waiting->Stopped(); }));
    const int sleepsBefore = gate.Sleeps();
    gate.Open();
    stopper.join();
    EXPECT_EQ(gate.Sleeps(), sleepsBefore);
    EXPECT_TRUE(Ended(waiting));
    EXPECT_EQ(AttemptCount(), 1);

    // During a silent stream, with a notice on its way: the notices go to an
    // object of another thread, whose event filter holds the first one until
    // the stop has returned. It must then be dropped.
    SessionStatus = 200;
    Server.Web().Script(QStringLiteral("GET"), QStringLiteral("/jmap/eventsource/"),
                        EventStream({"event: state\ndata: {\"changed\":{\"A1\":{\"Email\":\"s1\"}}}\n\n", ": later\n\n"},
                                    std::chrono::seconds(60)));
    QThread noticeThread;
    QObject context;
    THoldFirstNotice hold;
    context.moveToThread(&noticeThread);
    hold.moveToThread(&noticeThread);
    context.installEventFilter(&hold);
    noticeThread.start();
    TJmapPushOptions o;
    o.Clock = &gate;
    o.CaFile = TestPki::Instance().CaFile();
    o.Context = &context;
    TJmapPushHandleRef silent = StartJmapPush(Server.BaseUrl(), QStringLiteral("alice"), QStringLiteral("secret"),
                                              [this] { ++Notices; }, {}, o);
    ASSERT_TRUE(hold.WaitForArrival());
    QElapsedTimer t;
    t.start();
    silent->Stop();
    const qint64 took = t.elapsed();
    // libcurl looks at a silent transfer about once a second on its own
    // clock (measured here: under a second); the margin is for a loaded machine.
    EXPECT_LT(took, 2000);
    EXPECT_TRUE(Ended(silent));
    hold.Release();
    noticeThread.quit();
    noticeThread.wait();
    EXPECT_EQ(Notices.load(), 0);
}

TEST_F(PushTest, DroppingTheHandleStopsTheListener)
{
    TGatedClock gate;
    SessionStatus = 401;
    std::weak_ptr<IJmapPushHandle> weak;
    {
        TJmapPushHandleRef h = Start(&gate);
        weak = h;
        ASSERT_TRUE(gate.WaitForSleep());
        // Dropping the handle asks the listener to stop and waits for it;
        // its sleep must end for that. The rest of the back-off is twenty
        // more steps, far more than the stop needs to be seen.
        std::thread opener([&] {
            while (!weak.expired())
                std::this_thread::yield();
            gate.Open();
        });
        h.reset();
        opener.join();
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(AttemptCount(), 1);
}
