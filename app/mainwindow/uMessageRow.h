#pragma once
// One row of the message list, for every kind of account, and the cached
// first page of a folder. Plain values, copied freely; the account is a
// reference that the row never owns.

#include <QList>
#include <QString>
#include <cstdint>

class TMailboxEntry;

struct TMessageRow
{
    bool HasAttachment = false;      // an attachment that is not an inline image
    TMailboxEntry *Mailbox = nullptr; // the account the row belongs to
    QString FromName;
    QString Subject;
    QString Received;                // "dd/mm/yyyy - hh:nn:ss", local time (or the raw text)
    QString FolderName;              // search results only
    QString MsgId;                   // identity within the account
    QString ParentFolderId;
    QString ReceivedRaw;             // ISO 8601 UTC, for sorting; empty when unknown
    QString Categories;              // joined by "; "
    bool Unread = false;
    QString ConversationId;          // Graph only
    bool HighImportance = false;
    bool Replied = false;
    QString FlagStatus = QStringLiteral("notFlagged");
    QString BodyPreview;
};

using TMessageRows = QList<TMessageRow>;

struct TCachedList
{
    TMessageRows Rows;       // a copy of the page when it was stored
    int TotalCount = -1;     // below 0: no count was known
    int64_t LastUsed = 0;    // cache clock at the last store or hit
};
