/*
 * Tests a manual clock that moves only through SleepMs, a global clock that can be replaced and
 * then restored with nullptr, and an exception that carries its message and the name given to its
 * declaring macro.
 */
#include "uClock.h"
#include "uException.h"

#include <gtest/gtest.h>

TOLV_DECLARE_EXCEPTION(ESampleError, Exception);

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    TManualClock clock;
    const QDateTime start = clock.NowUtc();
    const int64_t tick = clock.TickMs();
    EXPECT_EQ(clock.NowUtc(), start);
    clock.SleepMs(1500);
    // SleepMs(1500) moves the tick count and the UTC time by exactly 1500 ms each.
    EXPECT_EQ(clock.TickMs() - tick, 1500);
    EXPECT_EQ(start.msecsTo(clock.NowUtc()), 1500);
    EXPECT_EQ(clock.NowUtc().timeSpec(), Qt::UTC);
}

TEST(Clock, GlobalClockCanBeReplacedAndRestored)
{
    TManualClock manual;
    SetGlobalClock(&manual);
    EXPECT_EQ(&GlobalClock(), &manual);
    // Passing nullptr brings back a clock other than the manual one.
    SetGlobalClock(nullptr);
    EXPECT_NE(&GlobalClock(), &manual);
}

TEST(Exception, CarriesFrenchMessageAndClassName)
{
    try {
        throw ESampleError(QStringLiteral("Opération refusée"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Opération refusée"));
        EXPECT_EQ(e.ClassName(), QStringLiteral("ESampleError"));
        EXPECT_STREQ(e.what(), "Opération refusée");
    }
}
