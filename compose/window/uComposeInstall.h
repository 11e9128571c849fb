#pragma once
// The compose window in the program: every road to it (new messages,
// replies and forwards, "mailto:" links, send-to requests, drafts reopened
// from the list, the last session or a crash) goes through the compose
// launcher installed here; the open-windows snapshot records compose
// windows; their suggestions run on the main window's pool; and at the
// program's end the windows still open are freed without deleting their
// server drafts, which the next session offers to reopen.

#include "uComposeLauncher.h"
#include "uComposeMail.h"
#include "uMainServices.h"

#include <functional>

class TfrmMain;

// Opens compose windows whose accounts are those of the main window that
// AMain gives at the time; its log gets the lines of windows that cannot open.
class TComposeWindowLauncher : public TComposeLauncher
{
public:
    explicit TComposeWindowLauncher(std::function<TfrmMain *()> AMain);
    bool ShowCompose(const TGraphComposeArgs &AArgs) override;
    bool ShowCompose(const TImapComposeArgs &AArgs) override;

private:
    std::function<TfrmMain *()> FMain;
};

// Installs the launcher and the job runner, the collected-addresses window,
// the count of background sends and the status hook the main window follows
// them with, describes compose windows in the snapshot
// (AServices.DescribeOpenWindow, keeping the previous describer for other
// windows) and frees the open windows when the message loop ends.
void InstallComposeWindows(TMainServices &AServices, std::function<TfrmMain *()> AMain);
