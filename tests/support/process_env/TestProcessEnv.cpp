// Compiled into every test binary: the environment its tests expect, set
// before main() so that running a test binary by hand behaves as under CTest.
#include <cstdlib>
#include <unistd.h>

namespace {

struct TestProcessEnv {
    TestProcessEnv()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The browser's sandbox cannot run as root (CI and these machines).
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);
    }
};

const TestProcessEnv gTestProcessEnv;

} // namespace
