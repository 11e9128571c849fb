/*
 * Runs the work on a std::thread and waits in a local QEventLoop until the thread posts quit or
 * the timer fires. The abort flag lives in a shared_ptr, so every copy of the ShouldAbort test
 * reads the same flag.
 */
#include "uOrgWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

bool RunOrgWorkAndWait(const std::function<void(const std::function<bool()> &AShouldAbort)> &AWork, int ATimeoutMs)
{
    auto abort = std::make_shared<std::atomic<bool>>(false);
    const std::function<bool()> shouldAbort = [abort] { return abort->load(); };
    // Without an application object there is no loop to wait in, so the work runs on the calling
    // thread and always counts as finished.
    if (!QCoreApplication::instance()) {
        AWork(shouldAbort);
        return true;
    }
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker([&] {
        AWork(shouldAbort);
        done.store(true);
        // The loop outlives the thread: it is joined below before the loop goes.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer limit;
    if (ATimeoutMs >= 0) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(ATimeoutMs);
    }
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool finished = done.load();
    if (!finished)
        abort->store(true);
    worker.join();
    return finished;
}
