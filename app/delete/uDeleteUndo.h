#pragma once
// Delete of the selected messages for every kind of account, and the undo
// bar that puts deleted or moved messages back for ten seconds. Also what the
// message commands share: the rows behind the selection, the rows grouped by
// account, the message to open after a delete, the action-log rows, and the
// IMAP transfer that deletes or moves rows on the account's runner.
//
// Microsoft 365 deletes run on one background thread at a time; IMAP
// transfers on the account's runner; JMAP deletes and the undo on the
// user-interface thread on the account's main session. Work that outlives the
// command finds its account again by the account's instance id.

#include "uDeleteUndoLogic.h"
#include "uMainController.h"

#include <QList>
#include <QString>

#include <memory>

class TImapClient;
class TWaitCursor;

class TMainDeleteUndo : public TMainController
{
public:
    TMainDeleteUndo(TfrmMain &AMain, TMainState &AState);
    ~TMainDeleteUndo() override;

    // Wires the undo button and the undo timer.
    void Connect();

    // The Delete command (ribbon, context menu, the list's key).
    void tbDeleteClick();
    bool StartImapTransfer(TMailboxEntry *AEntry, const TMessageRows &ARows, bool APermanent,
                           const QString &ATargetFolder, const QString &ADestLabel);
    // On the account's main session (AClient is that session) or on another one.
    void DeleteImapRowsBatched(TMailboxEntry *AEntry, TImapClient &AClient, const TMessageRows &ARows,
                               bool APermanent, const QString &ATrashFolder, TImapDeleteTally &ATally);

    // The undo bar.
    void ShowUndoBar(const QList<TUndoMoveItem> &AItems, const QString &AText);
    void btnUndoClick();
    void tmrUndoExpireTimer();
    const QList<TUndoMoveItem> &UndoItems() const { return FUndoItems; }

    // Selection helpers.
    TMessageRows SelectedMessageRows() const;
    QList<TMailboxRows> GroupRowsByMailbox(const TMessageRows &ARows) const;
    QString NextMsgIdAfterDelete(const TMessageRows &ARows) const;
    void SelectNextRow(const QString &AMsgId);
    void ClearUnreadInCache(const QString &AMsgId);

    // Action-log rows.
    void LogAction(const QString &AActionType, const QString &AMessageId, const QString &ASubject);
    static void StoreActionLogEntry(const QString &AMailbox, const QString &AFolderId, const QString &AFolderName,
                                    const QString &AActionType, const QString &AMessageId, const QString &ASubject,
                                    QString &AError);

    // The account of an instance id among the loaded ones, nullptr when gone.
    TMailboxEntry *FindEntry(uint64_t AInstanceId) const;
    // Selects AFolder on the account's main session unless it is the one
    // selected (names compare exactly, "INBOX" in any case); connects first.
    void SelectMainFolder(TMailboxEntry *AEntry, const QString &AFolder);
    // The display name of the selected folder-tree node, empty when none.
    QString SelectedFolderName() const;

private:
    void DeleteImapOrJmap(TMailboxEntry *AEntry);
    void DeleteGraph(TMailboxEntry *AEntry);
    bool Ask(const QString &AQuestion);

    QList<TUndoMoveItem> FUndoItems;
    // The hourglass of a Microsoft 365 delete, from its start to its completion.
    std::unique_ptr<TWaitCursor> FDeleteCursor;
};
