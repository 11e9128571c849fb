#pragma once
// Opening a link outside the program (the user's default browser for web
// links, the mail handler for "mailto:"). Every caller goes through
// OpenUrlSafely: the reading views, the event view, the consent window.
//
// - Empty links and "about:", "data:" and "cid:" links open nothing.
// - Every scheme but https, http and mailto is refused: one log line, and a
//   notice shown after the current event has been handled.
// - A "mailto:" link loses its "attach" and "attachment" parameters (some
//   mail handlers would attach the named local file).
// - With link checking on ("CheckLinkSafetyEnabled") and a key set
//   ("SafeBrowsingApiKey"), the Safe Browsing v4 lookup is asked first; a
//   link it reports is opened only after the user said Yes. The lookup fails
//   open: no answer, an error or a time-out let the link open, with a log line.
//
// The API key never appears in a log line, an exception text or the timing log.

#include <QString>
#include <functional>

// Where the diagnostics go (the main window's log); lines written while it is
// unset are dropped. Set once by the main window at its creation.
extern std::function<void(const QString &AText)> UrlSafetyLogProc;

// Opens a link outside the program. User-interface thread only; never raises.
void OpenUrlSafely(const QString &AUrl);

// Synchronous Safe Browsing lookup (up to 4 s to connect, 4 s of silence);
// false unless the service answered 200 with at least one match.
bool IsUrlFlaggedDangerous(const QString &AUrl);

// True when AUrl begins, ignoring case, with "https://", "http://" or "mailto:".
bool IsAllowedLinkScheme(const QString &AUrl);

// "Safe Browsing : " + AText through UrlSafetyLogProc.
void UrlSafetyLog(const QString &AText);

// The one-line JSON body of a lookup for AUrl (exposed for tests).
QByteArray SafeBrowsingRequestBody(const QString &AUrl);
