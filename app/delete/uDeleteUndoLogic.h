#pragma once
// The rules of the delete command and the undo bar that are data in, data
// out: which rows a selection stands for, the rows grouped by account, the
// message to open after a delete, whether a delete is permanent and what it
// asks first, the undo bar's caption, the pruning of the shown page, and the
// batched IMAP delete on one session. No widgets.

#include "uMessageRow.h"
#include "uUndoMoveItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TImapClient;

// What one selected line of the list carries.
struct TSelectedLine
{
    QString MsgId;
    QString MailboxEmail;    // may be empty
    int GroupCount = 0;      // above 0: the line heads a conversation group
    QString ConversationId;
    QString FolderId;        // the row's folder; IMAP ids repeat across folders
};

// The rows behind the selected lines, in the order of the lines: the first
// page row with the line's id and folder whose account address matches (a
// row without account, or a line without address, matches), and with
// conversations grouped, every row of a collapsed conversation the line
// heads. Each (id, address, folder) once.
TMessageRows RowsOfSelectedLines(const TMessageRows &APageRows, const QList<TSelectedLine> &ALines,
                                 bool AByConversation, const QHash<QString, bool> &AExpanded);

// One account and its rows.
struct TMailboxRows
{
    TMailboxEntry *Entry = nullptr;
    TMessageRows Rows;
};
// One group per account in order of first appearance; a row without account
// counts for ASelected.
QList<TMailboxRows> GroupRowsByMailbox(const TMessageRows &ARows, TMailboxEntry *ASelected);

// The id of the page row to open once ADeleted are gone: after the first
// deleted row the first one not deleted, else before it; empty when none.
QString NextMsgIdAfterDelete(const TMessageRows &APageRows, const TMessageRows &ADeleted);

// ---- Questions ----

// An IMAP or JMAP delete is permanent without a trash, or inside the trash.
bool ImapDeleteIsPermanent(const QString &ATrashName, const QString &ACurrentFolder);
// The question before an IMAP or JMAP delete of ASelected messages; empty
// when none is asked (to the trash, fewer than AThreshold).
QString ImapDeleteQuestion(bool APermanent, bool AHasTrash, int ASelected, int AThreshold);
// The question before a Microsoft 365 delete; empty when none is asked.
QString GraphDeleteQuestion(bool APermanent, int ASelected, int AThreshold);

// ---- Undo bar ----

// The bar's text: " pour " and the address when every item is of that one
// account (empty: none), then without a final period.
QString UndoBarCaption(const QString &AText, const QString &ACommonAddress);

// ---- The shown page ----

// Key of a message of one account: the folder (or account address), U+0001, the id.
QString MessageKey(const QString &AFirst, const QString &ASecond);
// Drops from the page the rows of AEntry that ARows transfer: a row's key is
// its folder and id, a row without folder counts in ASourceFolder. Rows of
// other accounts stay. Folder names compare exactly.
void DropTransferredRows(TMessageRows &APage, TMailboxEntry *AEntry, const TMessageRows &ARows,
                         const QString &ASourceFolder);
// Drops the rows whose key (id, U+0001, their account's address) is in AKeys.
void DropRowsByMailboxKey(TMessageRows &APage, const QSet<QString> &AKeys);

// ---- Batched IMAP delete ----

struct TImapDeleteTally
{
    int Count = 0;
    int ErrCount = 0;
    int UnreadDeleted = 0;
    QList<TUndoMoveItem> Undo;
    QStringList Errors;
};
// Deletes (APermanent) or moves to ATrash the rows on the session, folder by
// folder in order of first appearance: one batch per folder, one message at
// a time after the server refused the batch, the whole folder failed on any
// other error. ASelect selects a folder on the session. Never raises.
void DeleteImapRowsBatched(TMailboxEntry *AEntry, TImapClient &AClient,
                           const std::function<void(const QString &)> &ASelect, const TMessageRows &ARows,
                           bool APermanent, const QString &ATrash, TImapDeleteTally &ATally);
