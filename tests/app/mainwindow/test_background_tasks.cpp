// Counted background jobs: the counter, the completion on the interface
// thread, stale results, failures.
#include "MainWindowFixture.h"
#include "uBackgroundTasks.h"

#include <QTest>
#include <QThread>
#include <QTreeWidget>

namespace {

// StartCounted raises the busy counter before returning. It runs the job on a thread other than
// the test's, as the EXPECT_NE on thread ids shows. It then hands the job's value to the
// completion on the thread that owns context, here the test thread. The counter is already back at
// 0 when the completion runs.
TEST(BackgroundTasks, CompletionRunsOnTheInterfaceThreadAfterLoweringTheCounter)
{
    QObject context;
    int busy = 0;
    TBackgroundTasks tasks(&context, busy);
    Qt::HANDLE workThread = nullptr;
    int seenInCompletion = -1;
    int result = 0;
    // The value 42 doubles as the wait signal: result stays 0 until the completion has run, so the
    // qWaitFor below ends only once it has.
    tasks.StartCounted<int>(
        [&] {
            workThread = QThread::currentThreadId();
            return 42;
        },
        [&](int value) {
            seenInCompletion = busy;
            result = value;
            // context lives on the test thread, so this pins delivery to the owner of context
            // rather than to the worker that produced the value.
            EXPECT_EQ(QThread::currentThread(), context.thread());
        });
    EXPECT_EQ(busy, 1) << "raised before the job starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 10000));
    EXPECT_EQ(result, 42);
    // seenInCompletion starts at -1, so 0 shows both that the completion ran and that it saw the
    // counter already lowered, not still at 1.
    EXPECT_EQ(seenInCompletion, 0) << "lowered first thing in the completion";
    EXPECT_NE(workThread, QThread::currentThreadId());
    EXPECT_EQ(tasks.Busy(), 0);
}

// A job that throws Exception never reaches its completion. The error handler receives one line,
// the fixed prefix followed by the exception's text. The counter still returns to 0, which is what
// the wait polls for, since result-based waiting is impossible here.
TEST(BackgroundTasks, AFailedJobIsReportedAndStillLowersTheCounter)
{
    QObject context;
    int busy = 0;
    TBackgroundTasks tasks(&context, busy);
    QStringList errors;
    tasks.SetErrorHandler([&](const QString &line) { errors << line; });
    bool completed = false;
    // This form takes a job returning nothing and a completion without arguments, unlike the int
    // form in the first test.
    tasks.StartCounted([] { throw Exception(QStringLiteral("Connexion refusée")); }, [&] { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy == 0; }, 10000));
    EXPECT_FALSE(completed);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Erreur en tâche de fond : Connexion refusée")});
}

// StartUncounted leaves the busy counter at 0 both before and after the job. The third constructor
// argument replaces the job runner, so the test keeps the job in a deque and runs it itself on the
// test thread.
TEST(BackgroundTasks, UncountedJobsDoNotHoldTheCounter)
{
    QObject context;
    int busy = 0;
    std::deque<std::function<void()>> held;
    TBackgroundTasks tasks(&context, busy, [&](std::function<void()> job) { held.push_back(std::move(job)); });
    bool done = false;
    tasks.StartUncounted([] {}, [&] { done = true; });
    EXPECT_EQ(busy, 0);
    held.front()();
    // Events are processed before done is checked, since completions reach the context through its
    // event queue as in the first test.
    QCoreApplication::processEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(busy, 0);
}

// Two loads of the same folder race, and only the later one's rows are applied. Then a load
// finishing after another account was selected is dropped. Each node carries its entry's address
// under kNodeEntryRole, which is how SelectMailboxNode finds it.
TEST_F(MainWindowTest, LateResultsOfAnEarlierLoadOrAnotherAccountAreDropped)
{
    TTestMain &w = Create();
    TMailboxEntry first, second;
    for (TMailboxEntry *e : {&first, &second}) {
        auto *node = new QTreeWidgetItem(w.tvMailboxes, {QStringLiteral("compte")});
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(e)));
    }
    w.SelectMailboxNode(&first);
    QStringList applied;
    int dropped = 0;
    auto startLoad = [&](const QString &page) {
        // BeginLoad stamps the load against FMsgLoadSeq and the selected entry. The second call
        // moves the sequence on, so the first stamp no longer matches when its completion arrives.
        const TLoadStamp stamp = w.BeginLoad(State().FMsgLoadSeq);
        // The window runs jobs through the fixture's fake, which holds them until RunNextJob, so
        // both loads are counted before either runs.
        w.Background().StartCounted<QString>([page] { return page; },
                                             [&, stamp](QString rows) {
                                                 if (!w.LoadIsCurrent(stamp)) {
                                                     ++dropped;
                                                     return;
                                                 }
                                                 applied << rows;
                                             });
    };
    startLoad(QStringLiteral("ancienne page"));
    startLoad(QStringLiteral("nouvelle page")); // a reload of the same folder
    EXPECT_EQ(w.BackgroundThreadsBusy(), 2);
    // RunNextJob takes the oldest job, so the old page's job runs first, then the new one. Their
    // completions are delivered only by Pump.
    Fakes.RunNextJob();
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(applied, QStringList{QStringLiteral("nouvelle page")});
    EXPECT_EQ(dropped, 1);

    startLoad(QStringLiteral("page du premier compte"));
    // The stamp also names the selected entry. Switching to second makes it fail LoadIsCurrent
    // even though no newer load began.
    w.SelectMailboxNode(&second); // the user moved on
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0) << "a dropped result still lowers the counter";
    // first and second live on this stack frame. Clearing the tree stops any node from keeping
    // their addresses past the test.
    w.tvMailboxes->clear();
}

} // namespace
