#pragma once
// The two data commands of the application menu: the switch of the network
// timing log and the command that erases every profile's data and quits.

#include "uMainController.h"

class QAction;

class TMainDataCommands : public TMainController
{
public:
    TMainDataCommands(TfrmMain &AMain, TMainState &AState);

    // Inserts the two entries and a separator just before "Quitter".
    void CreateDataMenuItems();
    void PerfLogMenuClick();
    void WipeDataMenuClick();

    QAction *FPerfLogMenuItem = nullptr;
    QAction *FWipeDataMenuItem = nullptr;
};
