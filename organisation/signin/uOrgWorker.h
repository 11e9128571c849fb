#pragma once
// Runs one blocking organisation exchange on a thread of its own while the
// user-interface thread waits in a local event loop that keeps painting but
// takes no user input. The wait ends early when the application is asked to
// quit or after ATimeoutMs (negative: no limit); the work is then told to
// abort (its ShouldAbort test turns true) and joined before this returns, so
// nothing it captured is used afterwards.

#include <functional>

// True when the work finished before the wait ended.
bool RunOrgWorkAndWait(const std::function<void(const std::function<bool()> &AShouldAbort)> &AWork,
                       int ATimeoutMs = -1);
