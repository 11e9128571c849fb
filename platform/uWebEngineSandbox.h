#pragma once
// The embedded browser runs its pages in a sandbox, which it refuses to set up
// for the root user: started as root with the sandbox on, the program would
// end at its first web view with no window and no word.

// True when this process runs as root and nothing turns the browser's
// sandbox off (the environment variable QTWEBENGINE_DISABLE_SANDBOX, or
// "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS). The sandbox is never turned
// off here.
bool BrowserSandboxRefusesRoot();
