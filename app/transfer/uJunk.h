#pragma once
// Junk and sender blocking of Microsoft 365 mailboxes: the moves to the junk
// folder and back, the server-side inbox rules that block a sender or a
// domain or never block them, the junk-folder id of each account, the test of
// well-known folders, and the two notice bars above the message list (junk
// folder not empty, automatic replies on). The notice checks run on
// background threads; everything else on the user-interface thread.

#include "uMainController.h"

#include <QString>

class QLabel;
class QWidget;
class TMailboxEntry;
class QTreeWidgetItem;
struct TFolderNodeData;

class TMainJunk : public TMainController
{
public:
    TMainJunk(TfrmMain &AMain, TMainState &AState);

    // The buttons, the notice labels and their clicks.
    void Connect();

    void tbMarkJunkClick();
    void tbNotJunkClick();
    // The message menu's junk toggle: back to the inbox in a junk folder view.
    void miJunkToggleClick();
    void miBlockSenderClick();
    void miNeverBlockSenderAddressClick();
    void miNeverBlockSenderDomainClick();
    void CreateSenderRule(bool ABlock, const QString &ATarget);

    QString GetJunkFolderId(TMailboxEntry *AEntry);
    QString SelectedJunkFolderId();
    bool IsJunkFolderView();
    bool IsWellKnownFolderNode(const TFolderNodeData *ANode);

    void UpdateJunkNotice();
    void UpdateImapJunkNotice();
    void UpdateAutoReplyNotice();
    void lblJunkNoticeClick();
    void lblAutoReplyNoticeClick();
    void CenterJunkNoticeLabel();
    void CenterAutoReplyNoticeLabel();

private:
    // The selected account when it has a Graph client, the guard line logged otherwise.
    TMailboxEntry *GraphAccountForRules();
    // The notice may show: no archive folder, no search, an inbox view.
    bool NoticeViewHolds() const;
    static void CenterLabel(QWidget *APanel, QLabel *ALabel);
};
