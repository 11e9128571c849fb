/*
 * Supplies wall time, monotonic ticks and sleeping through one TClock interface. GlobalClock
 * returns whichever clock SetGlobalClock last stored, and a null argument restores the built-in
 * system clock. The manual clock moves only when Advance or SleepMs is called.
 */
#include "uClock.h"

#include <atomic>
#include <chrono>
#include <thread>

QDateTime TSystemClock::NowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

int64_t TSystemClock::TickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSystemClock::SleepMs(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TManualClock::TManualClock(QDateTime startUtc) : FStart(std::move(startUtc)) {}

QDateTime TManualClock::NowUtc() const
{
    return FStart.addMSecs(FElapsedMs.load());
}

int64_t TManualClock::TickMs() const
{
    // Ticks start at 1000000 instead of zero, and each Advance adds to both the tick and the wall
    // time.
    return 1'000'000 + FElapsedMs.load();
}

void TManualClock::SleepMs(int64_t ms)
{
    if (ms > 0)
        Advance(ms);
}

void TManualClock::Advance(int64_t ms)
{
    FElapsedMs.fetch_add(ms);
}

namespace {
TSystemClock gSystemClock;
std::atomic<TClock *> gClock{&gSystemClock};
} // namespace

TClock &GlobalClock()
{
    return *gClock.load();
}

void SetGlobalClock(TClock *clock)
{
    gClock.store(clock ? clock : &gSystemClock);
}
