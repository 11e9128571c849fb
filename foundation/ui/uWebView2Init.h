#pragma once
// The embedded browser's one profile per process. Its storage (local storage,
// cookies, cache) lives in the current profile's "WebView2" folder. Every
// window with an embedded browser calls EnsureWebView2Loader first and builds
// its pages on BrowserProfile().

class QWebEngineProfile;

// Creates the process's browser profile once; later calls do nothing, even
// after the current profile changed. The first call also chooses how the
// browser views are drawn: see uWebView2Init.cpp.
void EnsureWebView2Loader();

// The process's browser profile (created on first use).
QWebEngineProfile *BrowserProfile();
