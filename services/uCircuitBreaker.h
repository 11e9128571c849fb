#pragma once
// Circuit breaker shared by the service clients (Graph and EWS each keep one
// process-wide instance of their own).
//
// Each key (a mailbox, "#token:" + tenant, or the empty key) remembers its
// failures since its last success. A failure holds the key back for 30, 60,
// 120, then 240 s; when three or more keys have failed within the last 60 s
// the global breaker opens as well (its hold grows with each trip). Any
// success closes the global breaker and forgets its own key. A key that has
// failed and not yet succeeded is "degraded": its exchanges use short
// time-outs even after its hold has run out.
//
// Times are ticks (monotonic milliseconds) of the injected clock, or of
// GlobalClock() when none was given. All members are thread-safe; the lock is
// held only for table updates, never during network work, so callers may
// hold their own client lock while calling in (client lock first).

#include "uClock.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

struct TBreakerState
{
    int64_t ExpiresAt = 0; // tick until which the key is held back
    int Count = 0;         // failures since the key's last success
    int64_t LastFail = 0;  // tick of the last failure
};

// Time-outs of one exchange, in milliseconds.
struct TExchangeTimeouts
{
    int ResponseMs = 0;
    int ConnectMs = 0;
};

class TCircuitBreaker
{
public:
    static constexpr int64_t kRecentWindowMs = 60000;
    static constexpr int kTripKeyCount = 3;
    static constexpr int kNormalConnectMs = 10000;
    static constexpr int kDegradedMs = 5000;

    // clock == nullptr: read GlobalClock() on every call.
    explicit TCircuitBreaker(TClock *clock = nullptr);

    // Hold-back after the n-th failure: n clamped to 1..4, 30 s doubled per step.
    static int64_t BackoffMs(int n);
    // Milliseconds rounded up to whole seconds, as the hold messages show them.
    static int64_t SecondsRoundedUp(int64_t ms) { return (ms + 999) / 1000; }

    void NoteFailure(const QString &key);
    void NoteSuccess(const QString &key);

    // Milliseconds left before a request for key may go out: the global
    // breaker first, then the key itself, then tokenKey (the tenant's token).
    // 0 when nothing holds. tokenKey may be empty to skip that step.
    int64_t RemainingMs(const QString &key, const QString &tokenKey = QString()) const;

    // True while the global breaker has tripped, or while key has a failure
    // that no success has cleared.
    bool IsDegraded(const QString &key) const;
    // Time-outs of one exchange for key: normal = responseMs / 10000,
    // degraded = min(responseMs, 5000) / 5000.
    TExchangeTimeouts TimeoutsFor(const QString &key, int responseMs) const;

    // Forgets every key and closes the global breaker.
    void Reset();

    // Inspection (diagnostics and tests).
    std::optional<TBreakerState> StateOf(const QString &key) const;
    int TripCount() const;
    int64_t GlobalUntil() const;

private:
    int64_t Now() const;

    TClock *FClock;
    mutable std::mutex FLock;
    QHash<QString, TBreakerState> FTable;
    int64_t FGlobalUntil = 0;
    int FTripCount = 0;
};
