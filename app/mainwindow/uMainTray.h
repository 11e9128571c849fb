#pragma once
// The tray icon and its menu: information lines, reopening the window,
// starting another profile, and the real quit.

#include "uMainController.h"

class TMainTray : public TMainController
{
public:
    TMainTray(TfrmMain &AMain, TMainState &AState);

    // Icons, captions, visibility and handlers (creation step of the tray).
    void Setup();

    void TrayIcon1DblClick();
    void TrayIcon1BalloonClick();
    void miTrayRestoreClick();
    void miTrayOtherProfileClick();
    void miTrayCloseClick();

private:
    void BringBack();
};
