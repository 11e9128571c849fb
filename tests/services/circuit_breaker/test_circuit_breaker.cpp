#include "uCircuitBreaker.h"

#include <gtest/gtest.h>

namespace {

class CircuitBreaker : public ::testing::Test
{
protected:
    TManualClock Clock;
    TCircuitBreaker Breaker{&Clock};
};

} // namespace

TEST(CircuitBreakerBackoff, DoublesFromThirtySecondsAndCapsAtTheFourthFailure)
{
    const struct { int N; int64_t Ms; } cases[] = {
        {-3, 30000}, {0, 30000}, {1, 30000}, {2, 60000}, {3, 120000}, {4, 240000}, {5, 240000}, {1000, 240000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCircuitBreaker::BackoffMs(c.N), c.Ms) << "n=" << c.N;
    EXPECT_EQ(TCircuitBreaker::SecondsRoundedUp(1), 1);
    EXPECT_EQ(TCircuitBreaker::SecondsRoundedUp(30000), 30);
    EXPECT_EQ(TCircuitBreaker::SecondsRoundedUp(30001), 31);
}

TEST_F(CircuitBreaker, FailingKeyIsHeldBackThenStaysDegradedUntilASuccess)
{
    const QString a = QStringLiteral("a@contoso.test");
    const QString b = QStringLiteral("b@contoso.test");
    EXPECT_EQ(Breaker.RemainingMs(a), 0);
    EXPECT_FALSE(Breaker.IsDegraded(a));

    Breaker.NoteFailure(a);
    EXPECT_EQ(Breaker.RemainingMs(a), 30000);
    Breaker.NoteFailure(a);
    EXPECT_EQ(Breaker.RemainingMs(a), 60000);
    EXPECT_EQ(Breaker.StateOf(a)->Count, 2);
    // Other keys are not affected by two failures of one key.
    EXPECT_EQ(Breaker.RemainingMs(b), 0);
    EXPECT_FALSE(Breaker.IsDegraded(b));
    EXPECT_EQ(Breaker.TripCount(), 0);

    Clock.Advance(59999);
    EXPECT_EQ(Breaker.RemainingMs(a), 1);
    Clock.Advance(1);
    EXPECT_EQ(Breaker.RemainingMs(a), 0);
    // The hold has run out but no success has cleared the key: short time-outs.
    EXPECT_TRUE(Breaker.IsDegraded(a));
    EXPECT_EQ(Breaker.TimeoutsFor(a, 15000).ResponseMs, 5000);
    EXPECT_EQ(Breaker.TimeoutsFor(a, 15000).ConnectMs, 5000);
    EXPECT_EQ(Breaker.TimeoutsFor(a, 3000).ResponseMs, 3000);
    EXPECT_EQ(Breaker.TimeoutsFor(b, 60000).ResponseMs, 60000);
    EXPECT_EQ(Breaker.TimeoutsFor(b, 60000).ConnectMs, 10000);

    Breaker.NoteSuccess(a);
    EXPECT_FALSE(Breaker.StateOf(a).has_value());
    EXPECT_FALSE(Breaker.IsDegraded(a));
    // After a success the count starts again from the first step.
    Breaker.NoteFailure(a);
    EXPECT_EQ(Breaker.RemainingMs(a), 30000);
}

TEST_F(CircuitBreaker, ThreeRecentFailingKeysTripTheGlobalBreakerAndAnySuccessClosesIt)
{
    Breaker.NoteFailure(QStringLiteral("a"));
    Clock.Advance(10000);
    Breaker.NoteFailure(QStringLiteral("b"));
    EXPECT_EQ(Breaker.TripCount(), 0);
    Clock.Advance(10000);
    Breaker.NoteFailure(QStringLiteral("c"));
    EXPECT_EQ(Breaker.TripCount(), 1);
    // Every key, even one that never failed, is held back by the global breaker.
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("zzz")), 30000);
    EXPECT_TRUE(Breaker.IsDegraded(QStringLiteral("zzz")));

    // A fourth failure while the others are recent trips again, for longer.
    Clock.Advance(5000);
    Breaker.NoteFailure(QStringLiteral("d"));
    EXPECT_EQ(Breaker.TripCount(), 2);
    EXPECT_EQ(Breaker.RemainingMs(QString()), 60000);

    // A success of an unrelated key closes the global breaker; the failing
    // keys keep their own holds.
    Breaker.NoteSuccess(QStringLiteral("other"));
    EXPECT_EQ(Breaker.TripCount(), 0);
    EXPECT_EQ(Breaker.GlobalUntil(), 0);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("zzz")), 0);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("d")), 30000);
}

TEST_F(CircuitBreaker, FailuresOlderThanSixtySecondsDoNotCountTowardsATrip)
{
    Breaker.NoteFailure(QStringLiteral("a"));
    Clock.Advance(30000);
    Breaker.NoteFailure(QStringLiteral("b"));
    Clock.Advance(30001); // "a" is now 60.001 s old
    Breaker.NoteFailure(QStringLiteral("c"));
    EXPECT_EQ(Breaker.TripCount(), 0);

    // Exactly 60 s still counts.
    TManualClock clock2;
    TCircuitBreaker breaker2(&clock2);
    breaker2.NoteFailure(QStringLiteral("a"));
    breaker2.NoteFailure(QStringLiteral("b"));
    clock2.Advance(60000);
    breaker2.NoteFailure(QStringLiteral("c"));
    EXPECT_EQ(breaker2.TripCount(), 1);
}

TEST_F(CircuitBreaker, TokenKeyHoldsBackEveryKeyOfItsTenant)
{
    const QString token = QStringLiteral("#token:Tenant-A");
    Breaker.NoteFailure(token);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("a@x.test"), token), 30000);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("a@x.test"), QStringLiteral("#token:Tenant-B")), 0);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("a@x.test")), 0);
    // The token key is looked up as configured: case matters.
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("a@x.test"), QStringLiteral("#token:tenant-a")), 0);
}

TEST_F(CircuitBreaker, ResetForgetsEverything)
{
    for (const char *k : {"a", "b", "c"})
        Breaker.NoteFailure(QString::fromLatin1(k));
    ASSERT_EQ(Breaker.TripCount(), 1);
    Breaker.Reset();
    EXPECT_EQ(Breaker.TripCount(), 0);
    EXPECT_EQ(Breaker.RemainingMs(QStringLiteral("a")), 0);
    EXPECT_FALSE(Breaker.IsDegraded(QStringLiteral("a")));
}

TEST(CircuitBreakerClock, WithoutAClockFollowsTheGlobalClock)
{
    TManualClock clock;
    SetGlobalClock(&clock);
    TCircuitBreaker breaker;
    breaker.NoteFailure(QStringLiteral("k"));
    clock.Advance(10000);
    EXPECT_EQ(breaker.RemainingMs(QStringLiteral("k")), 20000);
    SetGlobalClock(nullptr);
}
