#pragma once
// The windows of the last session and the drafts left by a crash: at a
// normal close the secondary windows that can be reopened from their server
// are saved as a snapshot; once the next start is done the user is offered
// to reopen them, then to reopen the local draft files that compose windows
// left behind.

#include "uMainController.h"

#include <QString>

class QWidget;
class TMailboxEntry;
struct TSnapshotElement;

class TMainOpenWindows : public TMainController
{
public:
    TMainOpenWindows(TfrmMain &AMain, TMainState &AState);

    void SaveOpenWindowsSnapshot();
    void RestoreOpenWindowsSnapshot();
    void RecoverLocalDrafts();

    // Each raises when its window cannot be filled.
    void ReopenGraphMessageWindow(TMailboxEntry *AEntry, const QString &AMessageId);
    void ReopenEwsMessageWindow(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey);
    void ReopenEventWindow(TMailboxEntry *AEntry, const QString &AEventId);
    // False when the draft is no longer a draft in the account's Drafts folder.
    bool ReopenGraphDraft(TMailboxEntry *AEntry, const QString &ADraftId);

private:
    // True when the element's window was reopened.
    bool ReopenElement(const TSnapshotElement &AElement);
    void ShowReopened(QWidget *AWindow);
};
