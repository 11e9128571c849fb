#pragma once
// The message windows of the program, wired into the main window's slots:
// the window of a message file (file opening), the Microsoft 365 and archive
// windows reopened with the last session, and what the open-windows snapshot
// stores of a message window. The windows find their accounts in the main
// window that AMain gives when a command runs (none once it is gone).

#include "uMainServices.h"
#include "uReadingWindow.h"

#include <functional>

class TfrmMain;

// How message windows find their accounts: in the account list of the main
// window that AMain gives at the time (none once it is gone).
TMailDetailAccountsPtr MainWindowMailAccounts(std::function<TfrmMain *()> AMain);

void InstallReadingWindows(TMainServices &AServices, std::function<TfrmMain *()> AMain);
