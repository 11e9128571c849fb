/*
 * Pure helpers behind the delete command and the undo bar: they map selected list lines to page
 * rows, group rows by account, pick the row to open next, build the confirmation text and the undo
 * caption, and prune the shown page using keys joined with U+0001. DeleteImapRowsBatched takes
 * rows in the order given and groups them by folder. It selects each folder through the caller's
 * callback and deletes or moves the whole folder in one call. When the server refuses that call it
 * falls back to one message at a time, and it adds counts, undo items and error texts to the
 * caller's tally.
 */
#include "uDeleteUndoLogic.h"

#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uImapClient.h"
#include "uJmapClient.h"

#include <algorithm>

namespace {

QString AddressOf(const TMessageRow &ARow)
{
    // A row without an account yields an empty address, so its keys carry an empty second part.
    return ARow.Mailbox ? ARow.Mailbox->Email : QString();
}

// A row matches a line's address when either is without one, or both are
// equal ignoring case.
bool AddressMatches(const TMessageRow &ARow, const QString &AAddress)
{
    return !ARow.Mailbox || AAddress.isEmpty() || SameTextAscii(ARow.Mailbox->Email, AAddress);
}

} // namespace

TMessageRows RowsOfSelectedLines(const TMessageRows &APageRows, const QList<TSelectedLine> &ALines,
                                 bool AByConversation, const QHash<QString, bool> &AExpanded)
{
    TMessageRows result;
    QSet<QString> added;
    // Lowercasing the address in the key means that "A@x" and "a@x" asked for the same row add it
    // only once.
    const auto add = [&](const TMessageRow &ARow, const QString &ALineAddress) {
        // The row's id with the address it was asked for, in its folder: an
        // IMAP search across folders shows the same UID more than once.
        const QString key = MessageKey(ARow.MsgId, ALineAddress.toLower()) + QLatin1Char('\n') + ARow.ParentFolderId;
        if (added.contains(key))
            return;
        added.insert(key);
        result.append(ARow);
    };
    for (const TSelectedLine &line : ALines) {
        for (const TMessageRow &row : APageRows) {
            if (row.MsgId == line.MsgId && row.ParentFolderId == line.FolderId && AddressMatches(row, line.MailboxEmail)) {
                add(row, line.MailboxEmail);
                // Only the first page row that fits the line is taken for the line itself.
                break;
            }
        }
        // The rest of a conversation is added only when conversations are grouped, the line heads
        // a group, the group has an id, and the group is not listed in AExpanded.
        if (!AByConversation || line.GroupCount <= 0 || line.ConversationId.isEmpty() ||
            AExpanded.contains(line.ConversationId))
            continue;
        for (const TMessageRow &row : APageRows)
            if (row.ConversationId == line.ConversationId && AddressMatches(row, line.MailboxEmail))
                add(row, line.MailboxEmail);
    }
    return result;
}

QList<TMailboxRows> GroupRowsByMailbox(const TMessageRows &ARows, TMailboxEntry *ASelected)
{
    QList<TMailboxRows> groups;
    for (const TMessageRow &row : ARows) {
        TMailboxEntry *entry = row.Mailbox ? row.Mailbox : ASelected;
        // Linear search over the groups found so far. With rows of accounts A, B, A the result is
        // A with two rows, then B with one. Rows without an account go to ASelected, which may be
        // nullptr and then forms its own group.
        auto it = std::find_if(groups.begin(), groups.end(), [entry](const TMailboxRows &g) { return g.Entry == entry; });
        if (it == groups.end()) {
            groups.append(TMailboxRows{entry, {}});
            it = groups.end() - 1;
        }
        it->Rows.append(row);
    }
    return groups;
}

QString NextMsgIdAfterDelete(const TMessageRows &APageRows, const TMessageRows &ADeleted)
{
    // Matching is by MsgId alone, so a deleted id also hides a page row with the same id in
    // another folder.
    if (ADeleted.isEmpty())
        return QString();
    QSet<QString> ids;
    for (const TMessageRow &row : ADeleted)
        ids.insert(row.MsgId);
    qsizetype first = -1;
    for (qsizetype i = 0; i < APageRows.size(); ++i) {
        if (ids.contains(APageRows[i].MsgId)) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return QString();
    // Example: page ids 1,2,3,4 with 2 and 3 deleted gives first = 1, and the forward scan returns
    // 4. With 3 and 4 deleted, nothing follows, so the backward scan from index 1 returns 2.
    for (qsizetype i = first; i < APageRows.size(); ++i)
        if (!ids.contains(APageRows[i].MsgId))
            return APageRows[i].MsgId;
    for (qsizetype i = first - 1; i >= 0; --i)
        if (!ids.contains(APageRows[i].MsgId))
            return APageRows[i].MsgId;
    return QString();
}

// ---- Questions ----

bool ImapDeleteIsPermanent(const QString &ATrashName, const QString &ACurrentFolder)
{
    // An empty trash name means the account has no trash, so the delete cannot be a move and is
    // permanent.
    return ATrashName.isEmpty() || SameTextAscii(ATrashName, ACurrentFolder);
}

QString ImapDeleteQuestion(bool APermanent, bool AHasTrash, int ASelected, int AThreshold)
{
    if (APermanent) {
        const QString why = AHasTrash ? QStringLiteral("Cette action est irréversible.")
                                      : QStringLiteral("Aucun dossier \"Corbeille\" n'a été trouvé sur ce compte - "
                                                       "cette action est irréversible.");
        return QStringLiteral("Supprimer DÉFINITIVEMENT %1 message(s) ? %2").arg(ASelected).arg(why);
    }
    // A move to the trash asks only from AThreshold up. For example, 3 selected with a threshold
    // of 5 returns an empty string, and no question is asked.
    if (ASelected >= AThreshold)
        return QStringLiteral("Supprimer %1 message(s) (envoi vers la Corbeille) ?").arg(ASelected);
    return QString();
}

QString GraphDeleteQuestion(bool APermanent, int ASelected, int AThreshold)
{
    if (APermanent)
        return QStringLiteral("Supprimer DEFINITIVEMENT %1 message(s) ? Cette action est irreversible.").arg(ASelected);
    if (ASelected >= AThreshold)
        return QStringLiteral("Supprimer %1 message(s) (envoi vers la Corbeille) ?").arg(ASelected);
    return QString();
}

// ---- Undo bar ----

QString UndoBarCaption(const QString &AText, const QString &ACommonAddress)
{
    QString text = AText;
    if (!ACommonAddress.isEmpty())
        text += QStringLiteral(" pour ") + ACommonAddress;
    // Only one period at the very end is removed, after the address has been appended.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// ---- The shown page ----

QString MessageKey(const QString &AFirst, const QString &ASecond)
{
    // The U+0001 separator keeps ("ab","c") and ("a","bc") from producing the same key.
    return AFirst + QChar(0x0001) + ASecond;
}

void DropTransferredRows(TMessageRows &APage, TMailboxEntry *AEntry, const TMessageRows &ARows,
                         const QString &ASourceFolder)
{
    QSet<QString> keys;
    for (const TMessageRow &row : ARows)
        keys.insert(MessageKey(row.ParentFolderId.isEmpty() ? ASourceFolder : row.ParentFolderId, row.MsgId));
    // A row that has no folder counts in ASourceFolder both when the keys are built and when rows
    // are tested, so both sides agree. Rows without an account are treated as AEntry's rows.
    APage.removeIf([&](const TMessageRow &row) {
        if (row.Mailbox && row.Mailbox != AEntry)
            return false;
        return keys.contains(MessageKey(row.ParentFolderId.isEmpty() ? ASourceFolder : row.ParentFolderId, row.MsgId));
    });
}

void DropRowsByMailboxKey(TMessageRows &APage, const QSet<QString> &AKeys)
{
    APage.removeIf([&](const TMessageRow &row) { return AKeys.contains(MessageKey(row.MsgId, AddressOf(row))); });
}

// ---- Batched IMAP delete ----

namespace {

void DeleteFolderOneByOne(TMailboxEntry *AEntry, TImapClient &AClient,
                          const std::function<void(const QString &)> &ASelect, const QString &AFolder,
                          const TMessageRows &ARows, bool APermanent, const QString &ATrash, TImapDeleteTally &ATally)
{
    for (const TMessageRow &row : ARows) {
        try {
            // The folder is selected again before every message, not once for the whole run.
            ASelect(AFolder);
            if (APermanent) {
                AClient.DeleteMessage(row.MsgId, true);
            } else {
                const QString newUid = AClient.MoveMessageGetUid(row.MsgId, ATrash);
                // An undo item is recorded only when the server returned the new UID and the row
                // knows its original folder.
                if (!newUid.isEmpty() && !row.ParentFolderId.isEmpty())
                    ATally.Undo.append(MakeUndoMoveItem(AEntry, newUid, row.ParentFolderId, ATrash));
            }
            // Unread and done counts grow only after the call succeeded; a failure counts once in
            // ErrCount with its description.
            if (row.Unread)
                ++ATally.UnreadDeleted;
            ++ATally.Count;
        } catch (...) {
            ++ATally.ErrCount;
            ATally.Errors.append(QStringLiteral("Erreur suppression message ") + row.MsgId + QStringLiteral(" : ") +
                                 DescribeException(std::current_exception()));
        }
    }
}

} // namespace

void DeleteImapRowsBatched(TMailboxEntry *AEntry, TImapClient &AClient,
                           const std::function<void(const QString &)> &ASelect, const TMessageRows &ARows,
                           bool APermanent, const QString &ATrash, TImapDeleteTally &ATally)
{
    // Folders in order of first appearance; names compare exactly (two
    // folders may differ only in case).
    QStringList folders;
    // QHash keeps no order, so the folders list records first appearance and sets the processing
    // order.
    QHash<QString, TMessageRows> byFolder;
    for (const TMessageRow &row : ARows) {
        if (!byFolder.contains(row.ParentFolderId))
            folders.append(row.ParentFolderId);
        byFolder[row.ParentFolderId].append(row);
    }
    for (const QString &folder : std::as_const(folders)) {
        const TMessageRows rows = byFolder.value(folder);
        QStringList uids;
        for (const TMessageRow &row : rows)
            uids.append(row.MsgId);
        try {
            ASelect(folder);
            // Undo items go into a local tally first and join ATally only together with Count,
            // once the whole batch has succeeded.
            TImapDeleteTally batch;
            if (APermanent) {
                AClient.DeleteMessages(uids, true);
            } else {
                const QStringList newUids = AClient.MoveMessagesGetUids(uids, ATrash);
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    // The new UIDs are matched to the rows by position. If the server returns
                    // fewer UIDs, the trailing rows get no undo item.
                    const QString newUid = i < newUids.size() ? newUids[i] : QString();
                    if (!newUid.isEmpty() && !rows[i].ParentFolderId.isEmpty())
                        batch.Undo.append(MakeUndoMoveItem(AEntry, newUid, rows[i].ParentFolderId, ATrash));
                }
            }
            for (const TMessageRow &row : rows)
                if (row.Unread)
                    ++ATally.UnreadDeleted;
            ATally.Count += int(rows.size());
            ATally.Undo += batch.Undo;
        } catch (const EImapError &e) {
            // A refused batch adds only a note to Errors, not to ErrCount. ErrCount then counts
            // only the messages that fail one at a time.
            ATally.Errors.append(QStringLiteral("Suppression groupée refusée par le serveur (") + e.Message() +
                                 QStringLiteral(") - repli message par message."));
            DeleteFolderOneByOne(AEntry, AClient, ASelect, folder, rows, APermanent, ATrash, ATally);
        } catch (const EJmapError &e) {
            ATally.Errors.append(QStringLiteral("Suppression groupée refusée par le serveur (") + e.Message() +
                                 QStringLiteral(") - repli message par message."));
            DeleteFolderOneByOne(AEntry, AClient, ASelect, folder, rows, APermanent, ATrash, ATally);
        } catch (...) {
            // Any other error fails every row of the folder without a retry, and the next folder
            // is still attempted.
            ATally.ErrCount += int(rows.size());
            ATally.Errors.append(QStringLiteral("Erreur suppression de %1 message(s) : ").arg(rows.size()) +
                                 DescribeException(std::current_exception()));
        }
    }
}
