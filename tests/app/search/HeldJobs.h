#pragma once
// Runs a main window's held background job on a thread of its own while this
// (the user-interface) thread answers the job's synchronous reports, then its
// completion: the reports of a search or a scan wait for this thread.

#include "MainWindowFixture.h"

#include <atomic>
#include <thread>

inline void RunHeldJobAnswering(TMainFakes &AFakes)
{
    ASSERT_FALSE(AFakes.HeldJobs.empty());
    std::function<void()> job = std::move(AFakes.HeldJobs.front());
    AFakes.HeldJobs.pop_front();
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        job();
        finished = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
}
