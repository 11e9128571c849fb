#pragma once
// A check inside a fuzz target: a failure is a finding (the process aborts
// with the condition's text, libFuzzer keeps the input).

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                             \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);      \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)
