/*
 * TfrmMain's unread-poll methods forward to its FUnreadPoll controller, which reads the shared
 * window state; only the inbox test does any work.
 */
#include "uUnreadPoll.h"

#include "uMainState.h"

TUnreadPoll::TUnreadPoll(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

bool TUnreadPoll::IsInboxView() const
{
    // Search mode never counts as the inbox view; the id comparison ignores case, so "Inbox" or
    // "INBOX" also match.
    return !S.FIsSearchMode && S.FCurrentFolderId.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
}

void TUnreadPoll::ResetNewSinceVisit() {}

void TUnreadPoll::RefreshFolderCountsGraph() {}

#include "uMain.h"

bool TfrmMain::IsInboxView() const { return FUnreadPoll->IsInboxView(); }
void TfrmMain::ResetNewSinceVisit() { FUnreadPoll->ResetNewSinceVisit(); }
void TfrmMain::RefreshFolderCountsGraph() { FUnreadPoll->RefreshFolderCountsGraph(); }
