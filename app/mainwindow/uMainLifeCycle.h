#pragma once
// Creation, showing, closing and destruction of the main window: the steps
// of its creation in their order, the close request (hide to the tray, or
// wait for the work still running, at most 75 s), the window placement saved
// at a normal close, and the first showing of the upcoming-events panel.

#include "uMainController.h"

class QTimer;

class TMainLifeCycle : public TMainController
{
public:
    TMainLifeCycle(TfrmMain &AMain, TMainState &AState);

    // The creation steps; false when they stopped because the rights check
    // is locked out (the application was asked to terminate).
    bool FormCreate();
    void FormShow();
    // True when the window may close now.
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

    void CloseWaitTimerTick();
    // The hourly rights check: ends the program when locked out.
    void SecurityCheckTimer();
    void MailUpcomingStartupTimerTick();

    QTimer *FMailUpcomingStartupTimer = nullptr;
    bool FMailUpcomingStartupDone = false;

private:
    bool LockedOut();
    void ApplyUpcomingCrashGuard();
    void ApplyStoredPlacement();
    void SaveWindowPlacement();
    void CreateCodeTimers();
    void CreatePreviewTempDir();
    void InstallHooks();
    void RemoveHooks();

    bool FDestroyed = false;
    bool FFirstShowDone = false;
};
