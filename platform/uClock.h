#pragma once
// Time source for expiries, back-offs and circuit breakers. Production code
// reads GlobalClock() (or a clock handed to it); tests install a manual clock
// so that nothing has to sleep.

#include <QDateTime>
#include <cstdint>
#include <atomic>
#include <memory>

class TClock
{
public:
    virtual ~TClock() = default;
    virtual QDateTime NowUtc() const = 0;     // wall time, UTC
    virtual int64_t TickMs() const = 0;        // monotonic milliseconds
    virtual void SleepMs(int64_t ms) = 0;      // a manual clock advances instead
};

class TSystemClock final : public TClock
{
public:
    QDateTime NowUtc() const override;
    int64_t TickMs() const override;
    void SleepMs(int64_t ms) override;
};

// Deterministic clock for tests: time moves only when told (or on SleepMs).
class TManualClock final : public TClock
{
public:
    explicit TManualClock(QDateTime startUtc = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    QDateTime NowUtc() const override;
    int64_t TickMs() const override;
    void SleepMs(int64_t ms) override;
    void Advance(int64_t ms);

private:
    mutable std::atomic<int64_t> FElapsedMs{0};
    QDateTime FStart;
};

// The clock that code without an injected one uses.
TClock &GlobalClock();
// Replaces the global clock (nullptr restores the system clock). Tests only.
void SetGlobalClock(TClock *clock);
