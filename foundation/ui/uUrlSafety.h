#pragma once
// Opening a link outside the program (the user's default browser for web
// links, the mail handler for "mailto:"). User-interface thread only; never
// raises.
//
// Links that open nothing: empty ones and "about:", "data:" and "cid:" links.
// Every scheme but https, http and mailto is refused and logged. With link
// checking switched on, a link that the danger check reports is opened only
// after the user said Yes.

#include <QString>
#include <functional>

void OpenUrlSafely(const QString &AUrl);

// Where refusals are written (the main window's log); without one they go to
// the Qt warning output.
void SetOpenUrlLog(std::function<void(const QString &ALine)> ALog);
// The danger check run when link checking is on; true means dangerous.
// Without one no link is reported.
void SetLinkDangerCheck(std::function<bool(const QString &AUrl)> ACheck);
