#pragma once
// Unread polling of the accounts. Until it is built, only the entry points
// that the message pages call exist.

#include "uMainController.h"

class TUnreadPoll : public TMainController
{
public:
    TUnreadPoll(TfrmMain &AMain, TMainState &AState);

    // The list shows an account's inbox.
    bool IsInboxView() const;
    // Records that the user looked at the inbox.
    void ResetNewSinceVisit();
    // Refreshes the counts of the Graph folder on show in the folder tree.
    void RefreshFolderCountsGraph();
};
