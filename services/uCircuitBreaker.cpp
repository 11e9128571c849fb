/*
 * Tracks failures per key in a hash table guarded by one mutex. NoteFailure lengthens a key's hold
 * and may trip the global breaker, NoteSuccess clears the key and the global breaker, and
 * RemainingMs and TimeoutsFor read that state before a request.
 */
#include "uCircuitBreaker.h"

#include <algorithm>

TCircuitBreaker::TCircuitBreaker(TClock *clock) : FClock(clock) {}

int64_t TCircuitBreaker::Now() const
{
    return (FClock ? *FClock : GlobalClock()).TickMs();
}

int64_t TCircuitBreaker::BackoffMs(int n)
{
    // n of 1 or less gives 30000, 2 gives 60000, 3 gives 120000, and 4 or more gives 240000.
    n = std::clamp(n, 1, 4);
    return int64_t(30000) << (n - 1);
}

void TCircuitBreaker::NoteFailure(const QString &key)
{
    const int64_t now = Now();
    std::lock_guard<std::mutex> guard(FLock);
    // value() yields a zeroed state for a new key, so its first failure has Count 1.
    TBreakerState state = FTable.value(key);
    state.Count += 1;
    state.LastFail = now;
    state.ExpiresAt = now + BackoffMs(state.Count);
    FTable.insert(key, state);

    // The count includes the key just noted and keys whose hold has already run out. While three
    // such keys are recent, each further failure adds a trip, so the global hold grows 30, 60,
    // 120, then 240 s.
    int recent = 0;
    for (auto it = FTable.cbegin(); it != FTable.cend(); ++it) {
        if (it->Count > 0 && now - it->LastFail <= kRecentWindowMs)
            ++recent;
    }
    if (recent >= kTripKeyCount) {
        FTripCount += 1;
        FGlobalUntil = now + BackoffMs(FTripCount);
    }
}

void TCircuitBreaker::NoteSuccess(const QString &key)
{
    std::lock_guard<std::mutex> guard(FLock);
    FTable.remove(key);
    // A success on any key closes the global breaker, even while other keys still fail.
    FGlobalUntil = 0;
    FTripCount = 0;
}

int64_t TCircuitBreaker::RemainingMs(const QString &key, const QString &tokenKey) const
{
    const int64_t now = Now();
    std::lock_guard<std::mutex> guard(FLock);
    // Differences are compared rather than raw ticks, so a hold that has passed yields 0, never a
    // negative value.
    if (FGlobalUntil - now > 0)
        return FGlobalUntil - now;
    auto it = FTable.constFind(key);
    if (it != FTable.cend() && it->ExpiresAt - now > 0)
        return it->ExpiresAt - now;
    if (!tokenKey.isEmpty()) {
        it = FTable.constFind(tokenKey);
        if (it != FTable.cend() && it->ExpiresAt - now > 0)
            return it->ExpiresAt - now;
    }
    return 0;
}

bool TCircuitBreaker::IsDegraded(const QString &key) const
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FTripCount > 0)
        return true;
    auto it = FTable.constFind(key);
    return it != FTable.cend() && it->Count > 0;
}

TExchangeTimeouts TCircuitBreaker::TimeoutsFor(const QString &key, int responseMs) const
{
    if (IsDegraded(key))
        return {std::min(responseMs, kDegradedMs), kDegradedMs};
    return {responseMs, kNormalConnectMs};
}

void TCircuitBreaker::Reset()
{
    std::lock_guard<std::mutex> guard(FLock);
    FTable.clear();
    FGlobalUntil = 0;
    FTripCount = 0;
}

std::optional<TBreakerState> TCircuitBreaker::StateOf(const QString &key) const
{
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FTable.constFind(key);
    if (it == FTable.cend())
        return std::nullopt;
    return *it;
}

int TCircuitBreaker::TripCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FTripCount;
}

int64_t TCircuitBreaker::GlobalUntil() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FGlobalUntil;
}
