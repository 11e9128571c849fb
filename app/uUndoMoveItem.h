#pragma once
// One undoable move of one message (deletes to the trash, moves, junk moves).

#include <QString>

class TMailboxEntry;

struct TUndoMoveItem
{
    TMailboxEntry *Entry = nullptr; // account of the message, not owned
    QString MsgId;                  // where the message lies now (Graph id or IMAP UID)
    QString OriginalFolderId;       // folder it came from
    QString CurrentFolderId;        // IMAP: the folder it lies in now; Graph: empty
};
