/*
 * Times one read of the global clock's millisecond tick.
 */
#include "uClock.h"

#include <benchmark/benchmark.h>

static void BM_GlobalClockTick(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GlobalClock().TickMs());
}
BENCHMARK(BM_GlobalClockTick);
