#pragma once
// Rules of the main window's life cycle that are data in, data out: what a
// close request does, when the close wait gives up, the crash guard of the
// upcoming-events panel, the texts of the log, tray and status bar.

#include <QDateTime>
#include <QString>
#include <cstdint>

enum class TCloseAction {
    HideToTray,   // the window lives on in the tray
    Minimise,     // to the tray, but there is no tray to come back from
    Allow,        // nothing runs any more: close
    Wait,         // work still runs: refuse and wait
};

struct TCloseInputs
{
    bool MinimizeToTrayOnClose = false;
    bool RealQuitRequested = false;
    bool TrayAvailable = true;
    int BackgroundThreadsBusy = 0;
    int PendingBackgroundSends = 0;
};

TCloseAction DecideClose(const TCloseInputs &AIn);

// Milliseconds allowed to the work still running when a close was asked.
constexpr uint32_t kCloseWaitLimitMs = 75000;
// Tick difference taken as unsigned 32-bit, so a tick count that wrapped
// around still measures the time waited.
bool CloseWaitExpired(uint32_t AStartTick, uint32_t ANowTick);

// The crash guard of the upcoming-events panel, read at creation when the
// panel is on. Returns whether the panel stays on; AWrite receives the
// settings to write (key, value) in order.
struct TCrashGuardResult
{
    bool PanelStaysVisible = true;
    bool WriteGuardTrue = false;   // "MailUpcomingPanelCrashGuard" = "True"
    bool SwitchPanelOff = false;   // "MailUpcomingPanelVisible" = "False", guard "False", log line
};
TCrashGuardResult EvaluateUpcomingCrashGuard(const QString &AStoredGuard);

// "hh:nn:ss" + two spaces + the text.
QString FormatLogLine(const QTime &ALocalTime, const QString &AText);

// "Profil : name" with every "&" doubled (menu captions), or "Profil : (aucun)".
QString TrayProfileCaption(const QString &AProfileName);

// "Relevé des comptes dans %ds".
QString UnreadCountdownText(int ASeconds);

// Name of the reading pane's image folder: the prefix and a new GUID in its
// 36-character upper-case form without braces.
QString NewPreviewTempDirName();
