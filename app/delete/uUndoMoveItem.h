#pragma once
// One undoable move of one message (deletes to the trash, moves, junk moves).
//
// The account is kept with its instance id: the account list may be rebuilt
// while the undo bar is shown, so the undo finds its account again by that id
// and never follows the address of an entry that is gone.

#include "uMailboxTypes.h"

#include <QString>

#include <cstdint>

struct TUndoMoveItem
{
    TMailboxEntry *Entry = nullptr; // account of the message, not owned; used once found again by EntryId
    uint64_t EntryId = 0;           // the account's instance id
    QString MsgId;                  // where the message lies now (Graph id or IMAP UID)
    QString OriginalFolderId;       // folder it came from
    QString CurrentFolderId;        // IMAP: the folder it lies in now; Graph: empty
};

inline TUndoMoveItem MakeUndoMoveItem(TMailboxEntry *AEntry, const QString &AMsgId, const QString &AOriginalFolderId,
                                      const QString &ACurrentFolderId)
{
    TUndoMoveItem item;
    item.Entry = AEntry;
    item.EntryId = AEntry ? AEntry->InstanceId : 0;
    item.MsgId = AMsgId;
    item.OriginalFolderId = AOriginalFolderId;
    item.CurrentFolderId = ACurrentFolderId;
    return item;
}
