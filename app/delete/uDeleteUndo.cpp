/*
 * Runs the Delete command and the undo bar of the main window. tbDeleteClick picks the path by
 * account kind. IMAP and JMAP accounts go through DeleteImapOrJmap: it resolves the trash folder,
 * asks for confirmation, then for IMAP tries StartImapTransfer on a background session and
 * otherwise deletes in batches while the user waits. Accounts with a Graph client go through
 * DeleteGraph: it captures the rows per mailbox and runs them on a counted background job whose
 * completion updates the list. Every path hands its undo items to ShowUndoBar, which keeps them in
 * FUndoItems until tmrUndoExpire fires or btnUndoClick moves the messages back.
 */
#include "uDeleteUndo.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uActionLog.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uFolderNodeData.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uSaveExport.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kNoAccount = QStringLiteral("Selectionne un compte.");
const QString kNoMessage = QStringLiteral("Selectionne au moins un message.");

// Runs AStep when the scope ends, also on an exception.
template <class F>
struct TFinally
{
    explicit TFinally(F AStep) : Step(std::move(AStep)) {}
    // Runs the step once, at destruction. Copying is deleted so that no copy can run the same step
    // a second time.
    ~TFinally() { Step(); }
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;
    F Step;
};

// One account's share of a Microsoft 365 delete, captured on the
// user-interface thread: the worker reads nothing of the account itself.
struct TGraphDeleteGroup
{
    // The account's InstanceId. The completion looks the account up again through it and compares
    // it with CapturedMailboxAtStart, instead of keeping an entry pointer.
    uint64_t EntryId = 0;
    QString Email;
    TGraphClient *Client = nullptr;
    TEwsClient *EwsClient = nullptr;
    TMessageRows Rows;
};

// The Microsoft 365 delete: what it captured at the start, and what the
// worker hands to its completion (read there only after the worker ended).
struct TGraphDelete
{
    QList<TGraphDeleteGroup> Groups;
    bool PermanentMode = false;
    QString NextMsgIdToOpen;
    uint64_t CapturedMailboxAtStart = 0;
    QString CapturedFolderId, CapturedFolderName, CapturedUserEmail;
    bool CapturedFolderIsEws = false;

    // Keys built by MessageKey from the message id and the group's address, one per deleted row. A
    // cross-mailbox search drops exactly these rows from the page.
    QSet<QString> DeletedKeys;
    QList<TUndoMoveItem> UndoItems;
    // Count sums the rows that succeeded in every group; ErrCount adds one per row that threw.
    int Count = 0;
    int ErrCount = 0;
    // Set when a group other than the mailbox selected at the start deleted at least one message.
    // Its counts are not adjusted locally, so the completion refreshes the unread count instead.
    bool TouchedOtherMailbox = false;
};

} // namespace

TMainDeleteUndo::TMainDeleteUndo(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}
TMainDeleteUndo::~TMainDeleteUndo() = default;

void TMainDeleteUndo::Connect()
{
    // A repeating timer: tmrUndoExpireTimer stops it itself, and ShowUndoBar restarts it.
    Main.tmrUndoExpire->setSingleShot(false);
    QObject::connect(Main.tmrUndoExpire, &QTimer::timeout, &Main, [this] { tmrUndoExpireTimer(); });
    QObject::connect(Main.btnUndo, &QPushButton::clicked, &Main, [this] { btnUndoClick(); });
    QObject::connect(Main.btnDelete, &QAbstractButton::clicked, &Main, [this] { tbDeleteClick(); });
}

// Linear search by InstanceId; returns null once the account is no longer in S.FMailboxes. Code
// that resumes after a background step or a dialog calls this instead of reusing an old pointer.
TMailboxEntry *TMainDeleteUndo::FindEntry(uint64_t AInstanceId) const
{
    for (const auto &e : S.FMailboxes)
        if (e->InstanceId == AInstanceId)
            return e.get();
    return nullptr;
}

void TMainDeleteUndo::SelectMainFolder(TMailboxEntry *AEntry, const QString &AFolder)
{
    SelectImapMessageFolder(Main, AEntry, AFolder);
}

QString TMainDeleteUndo::SelectedFolderName() const
{
    // Empty when there is no folder tree, no current item, or no node data on it.
    const TFolderNodeData *data = Main.tvFolders ? FolderNodeData(Main.tvFolders->currentItem()) : nullptr;
    return data ? data->DisplayName : QString();
}

bool TMainDeleteUndo::Ask(const QString &AQuestion)
{
    // No default button: Enter must not delete.
    return Main.Services().DialogService().MessageDialog(AQuestion, mtWarning, {mbYes, mbNo}, mbHelp) == mrYes;
}

// ---- The Delete command -----------------------------------------------------

void TMainDeleteUndo::tbDeleteClick()
{
    try {
        TMailboxEntry *entry = Main.SelectedMailboxEntry();
        // An entry that is an IMAP account takes the IMAP/JMAP path whatever its Client holds.
        // Otherwise a Graph client is required. With neither, or with no entry, only a log line
        // results.
        if (entry && entry->IsImapAccount())
            DeleteImapOrJmap(entry);
        else if (entry && entry->Client)
            DeleteGraph(entry);
        else
            Main.Log(kNoAccount);
    } catch (...) {
        // Any exception from either path ends here as one log line; nothing is raised to the
        // caller.
        Main.Log(QStringLiteral("Erreur suppression : ") + DescribeException(std::current_exception()));
    }
}

void TMainDeleteUndo::DeleteImapOrJmap(TMailboxEntry *AEntry)
{
    const int selected = int(Main.MessageList().SelectedLines().size());
    if (selected == 0) {
        Main.Log(kNoMessage);
        return;
    }
    // Only one IMAP operation at a time on the account's main session.
    if (AEntry->ImapOpBusy) {
        Main.Log(kImapBusyLine);
        return;
    }
    QString trash;
    // The trash name is looked up once and cached for IMAP accounts. JMAP accounts look it up on
    // every delete. A failed background transfer clears ImapTrashResolved, so the next delete
    // looks it up again.
    if (!AEntry->ImapTrashResolved || AEntry->IsJmapAccount) {
        TWaitCursor wait;
        try {
            Main.EnsureImapConnected(AEntry);
            trash = AEntry->ImapClient->FindTrashFolderName();
        } catch (...) {
            Main.Log(QStringLiteral("Erreur suppression : ") + DescribeException(std::current_exception()));
            // Nothing is cached on failure, and the user is not asked anything.
            return;
        }
        AEntry->ImapTrashName = trash;
        AEntry->ImapTrashResolved = true;
    } else {
        trash = AEntry->ImapTrashName;
    }
    const bool permanent = ImapDeleteIsPermanent(trash, S.FCurrentFolderId);
    // An empty question means no confirmation is needed for this case and count.
    const QString question =
        ImapDeleteQuestion(permanent, !trash.isEmpty(), selected, AppSettings::DeleteConfirmThreshold);
    if (!question.isEmpty() && !Ask(question))
        return;

    TMessageRows rows = SelectedMessageRows();
    // Rows with no ParentFolderId are taken as coming from the folder on screen.
    for (TMessageRow &row : rows)
        if (row.ParentFolderId.isEmpty())
            row.ParentFolderId = S.FCurrentFolderId;
    // Only IMAP tries the background session. If it starts, the rest of the work happens in its
    // done step. If RunImapLoad refuses it, the code falls through to the synchronous batch below.
    // JMAP accounts always take the synchronous batch.
    if (!AEntry->IsJmapAccount && StartImapTransfer(AEntry, rows, permanent, trash, QString()))
        return;

    TImapDeleteTally tally;
    {
        TWaitCursor wait;
        DeleteImapRowsBatched(AEntry, *AEntry->ImapClient, rows, permanent, trash, tally);
    }
    for (const QString &line : std::as_const(tally.Errors))
        Main.Log(line);
    if (!tally.Undo.isEmpty())
        ShowUndoBar(tally.Undo, QStringLiteral("%1 message(s) supprimé(s).").arg(tally.Undo.size()));
    Main.Log(QStringLiteral("%1 message(s) supprimé(s). %2 erreur(s).").arg(tally.Count).arg(tally.ErrCount));
    // Counts go down locally only when something was deleted, by the unread and total numbers the
    // tally gathered.
    if (tally.Count > 0)
        Main.AdjustUnreadCounts(-tally.UnreadDeleted, -tally.Count);
    Main.ClearPreview();
    Main.ReloadCurrentView();
    Main.ReadingPane().UpdateMessageButtons();
}

void TMainDeleteUndo::DeleteImapRowsBatched(TMailboxEntry *AEntry, TImapClient &AClient, const TMessageRows &ARows,
                                            bool APermanent, const QString &ATrashFolder, TImapDeleteTally &ATally)
{
    // True only when AClient is the entry's own session; a null entry gives false. The main
    // session selects folders through SelectMainFolder. Any other session connects if needed and
    // selects the folder directly.
    const bool mainSession = AEntry && AEntry->ImapClient.get() == &AClient;
    ::DeleteImapRowsBatched(
        AEntry, AClient,
        [this, AEntry, mainSession, &AClient](const QString &AFolder) {
            if (mainSession) {
                SelectMainFolder(AEntry, AFolder);
                return;
            }
            if (!AClient.LoggedIn())
                AClient.Connect();
            AClient.SelectFolder(AFolder);
        },
        ARows, APermanent, ATrashFolder, ATally);
}

// Serves both delete (empty ADestLabel) and move to ATargetFolder. Returns false, with the
// account's pending count restored, when RunImapLoad does not start the job.
bool TMainDeleteUndo::StartImapTransfer(TMailboxEntry *AEntry, const TMessageRows &ARows, bool APermanent,
                                        const QString &ATargetFolder, const QString &ADestLabel)
{
    // Plain values are captured, not pointers or S fields: done runs later, when the account, the
    // folder or the view may have changed.
    const uint64_t entryId = AEntry->InstanceId;
    const bool isDelete = ADestLabel.isEmpty();
    const QString sourceFolder = S.FCurrentFolderId;
    const int rowCount = int(ARows.size());
    // Shared by the worker, which fills it, and the done step, which reads it.
    auto tally = std::make_shared<TImapDeleteTally>();

    Main.CancelListLoad();
    // The moved rows leave the page at once, before the server has done anything. The real result
    // is only reported in the done step.
    DropTransferredRows(S.FCurrentPageRows, AEntry, ARows, sourceFolder);
    Main.lvMessages->clearSelection();
    Main.ApplyMessageSort();
    Main.ClearPreview();
    Main.UpdateSelectionCountLabel();
    // Search hits are all on screen: their count is the rows left.
    if (S.FIsSearchMode)
        Main.lblPageInfo->setText(Main.PageInfoText(int(S.FCurrentPageRows.size()), false));

    // Counts the transfers still running for this account. It is lowered in done, or below if the
    // job never starts. The reload in done waits until it is back to zero.
    ++AEntry->ImapPendingOps;
    // The work runs on the spare session and never touches the account: its
    // undo items get their account in the done step.
    auto work = [ARows, APermanent, ATargetFolder, tally](TImapClient &ASession) {
        ::DeleteImapRowsBatched(
            nullptr, ASession,
            [&ASession](const QString &AFolder) {
                if (!ASession.LoggedIn())
                    ASession.Connect();
                ASession.SelectFolder(AFolder);
            },
            ARows, APermanent, ATargetFolder, *tally);
    };
    auto done = [this, entryId, isDelete, sourceFolder, rowCount, ADestLabel, tally](TImapClient *,
                                                                                      const QString &AError) {
        // The account may have been removed while the job ran; then nothing is reported.
        TMailboxEntry *entry = FindEntry(entryId);
        if (!entry)
            return;
        --entry->ImapPendingOps;
        // The worker ran with a null entry, so its undo items only get their account here.
        for (TUndoMoveItem &item : tally->Undo) {
            item.Entry = entry;
            item.EntryId = entryId;
        }
        for (const QString &line : std::as_const(tally->Errors))
            Main.Log(line);
        // Rows that did not succeed, whether or not they logged an error. For example, 10 rows
        // with 7 done gives 3 failed.
        const int failed = rowCount - tally->Count;
        if (isDelete) {
            Main.Log(QStringLiteral("%1 message(s) supprimé(s). %2 erreur(s).").arg(tally->Count).arg(failed));
            if (tally->Count > 0) {
                // Local adjustment only if the same account and folder are still on screen.
                // Otherwise the count is fetched again.
                if (Main.SelectedMailboxEntry() == entry && SameTextAscii(S.FCurrentFolderId, sourceFolder))
                    Main.AdjustUnreadCounts(-tally->UnreadDeleted, -tally->Count);
                else
                    Main.RefreshUnreadCount();
            }
            if (!tally->Undo.isEmpty())
                ShowUndoBar(tally->Undo, QStringLiteral("%1 message(s) supprimé(s).").arg(tally->Undo.size()));
        } else {
            Main.Log(QStringLiteral("%1 message(s) déplacé(s) vers \"%2\". %3 erreur(s).")
                         .arg(QString::number(tally->Count), ADestLabel, QString::number(failed)));
            if (!tally->Undo.isEmpty())
                ShowUndoBar(tally->Undo, QStringLiteral("%1 message(s) déplacé(s) vers \"%2\".")
                                             .arg(QString::number(tally->Undo.size()), ADestLabel));
        }
        if (failed > 0 || !AError.isEmpty()) {
            // Forces DeleteImapOrJmap to look up the trash name again on the next delete.
            entry->ImapTrashResolved = false;
            const QString text = QStringLiteral("%1 message(s) n'ont pas pu être %2 (%3).\r\n\r\n%4")
                                     .arg(QString::number(failed),
                                          isDelete ? QStringLiteral("supprimés") : QStringLiteral("déplacés"),
                                          entry->Email,
                                          AError.isEmpty() ? QStringLiteral("Voir le journal.") : AError);
            Main.Services().DialogService().MessageDialog(text, mtWarning, {mbOK}, mbOK);
            // The dialog ran a message loop: the account may have gone meanwhile.
            entry = FindEntry(entryId);
            if (!entry)
                return;
        }
        // The list is reloaded only after the last pending transfer of this account, and only if
        // that account's IMAP folder is still shown outside a search.
        if (entry->ImapPendingOps == 0 && Main.SelectedMailboxEntry() == entry && S.FCurrentFolderIsImap &&
            !S.FIsSearchMode) {
            // With more than one line selected, the reload does not run now; S.FListReloadDeferred
            // records that it is owed.
            if (Main.MessageList().SelectedLines().size() <= 1) {
                ++S.FImapAsyncNav;
                // FImapAsyncNav is lowered again even if ReloadCurrentView throws.
                TFinally lower([this] { --S.FImapAsyncNav; });
                Main.ReloadCurrentView();
            } else {
                S.FListReloadDeferred = true;
            }
        }
        Main.ReadingPane().UpdateMessageButtons();
    };
    // The first lambda always returns true. The last argument is passed as true.
    if (!Main.RunImapLoad(AEntry, [] { return true; }, work, done, true)) {
        --AEntry->ImapPendingOps;
        return false;
    }
    return true;
}

void TMainDeleteUndo::DeleteGraph(TMailboxEntry *AEntry)
{
    const int selected = int(Main.MessageList().SelectedLines().size());
    if (selected == 0) {
        Main.Log(kNoMessage);
        return;
    }
    // One Graph delete at a time. The completion's TFinally clears the flag again.
    if (S.FDeleteBusy) {
        Main.Log(QStringLiteral("Une suppression est déjà en cours - patientez."));
        return;
    }
    auto job = std::make_shared<TGraphDelete>();
    // Permanent only in the Deleted Items view, and never in a cross-mailbox search.
    job->PermanentMode = !S.FIsCrossMailboxSearch && Main.IsDeletedItemsView();
    const QString question = GraphDeleteQuestion(job->PermanentMode, selected, AppSettings::DeleteConfirmThreshold);
    if (!question.isEmpty() && !Ask(question))
        return;

    const TMessageRows rows = SelectedMessageRows();
    if (AppSettings::OpenNextMessageAfterDelete)
        job->NextMsgIdToOpen = NextMsgIdAfterDelete(rows);
    // Captured now, so the worker and the completion never read S or the folder tree.
    job->CapturedFolderIsEws = S.FCurrentFolderIsEws;
    job->CapturedMailboxAtStart = AEntry->InstanceId;
    job->CapturedUserEmail = AEntry->Email;
    job->CapturedFolderId = S.FCurrentFolderId;
    job->CapturedFolderName = SelectedFolderName();
    for (const TMailboxRows &group : GroupRowsByMailbox(rows)) {
        if (!group.Entry)
            continue;
        // An archive view deletes through EWS only.
        if (job->CapturedFolderIsEws && !group.Entry->EwsClient)
            continue;
        // Entries without the client this view needs are skipped silently; their rows are neither
        // deleted nor counted as errors.
        if (!job->CapturedFolderIsEws && !group.Entry->Client)
            continue;
        job->Groups.append(
            {group.Entry->InstanceId, group.Entry->Email, group.Entry->Client, group.Entry->EwsClient, group.Rows});
    }

    S.FDeleteBusy = true;
    // Held across the background job and released by the completion.
    FDeleteCursor = std::make_unique<TWaitCursor>();
    TfrmMain *main = &Main;
    auto work = [this, main, job] {
        for (TGraphDeleteGroup &group : job->Groups) {
            int succeeded = 0, unread = 0;
            for (const TMessageRow &row : std::as_const(group.Rows)) {
                try {
                    if (job->CapturedFolderIsEws) {
                        // An EWS id must have exactly two parts separated by '|'. Anything else
                        // throws and counts as an error for that row.
                        const QStringList parts = row.MsgId.split(QLatin1Char('|'));
                        if (parts.size() != 2)
                            throw Exception(QStringLiteral("id EWS invalide"));
                        group.EwsClient->DeleteMessage(group.Email, parts[0], parts[1]);
                    } else if (job->PermanentMode) {
                        group.Client->DeleteMessage(group.Email, row.MsgId);
                    } else {
                        // A non-permanent delete is a move to "deleteditems".
                        const TGraphJsonPtr moved =
                            group.Client->MoveMessage(group.Email, row.MsgId, QStringLiteral("deleteditems"));
                        // Rows with no parent folder get no undo item. The undo id is the one the
                        // move returned, falling back to the original id when the move returned
                        // nothing or an empty id.
                        if (!row.ParentFolderId.isEmpty()) {
                            TUndoMoveItem item;
                            item.EntryId = group.EntryId;
                            item.MsgId = moved ? JsonStr(*moved, QStringLiteral("id"), row.MsgId) : row.MsgId;
                            if (item.MsgId.isEmpty())
                                item.MsgId = row.MsgId;
                            item.OriginalFolderId = row.ParentFolderId;
                            job->UndoItems.append(item);
                        }
                    }
                } catch (...) {
                    // A failing row is logged and skipped. The other rows, and the other groups,
                    // still run.
                    ++job->ErrCount;
                    main->Log(QStringLiteral("Erreur suppression message ") + row.MsgId + QStringLiteral(" : ") +
                              DescribeException(std::current_exception()));
                    continue;
                }
                ++succeeded;
                if (row.Unread)
                    ++unread;
                job->DeletedKeys.insert(MessageKey(row.MsgId, group.Email));
                // An action-log failure is only logged; the message still counts as deleted.
                QString error;
                StoreActionLogEntry(job->CapturedUserEmail, job->CapturedFolderId, job->CapturedFolderName,
                                    QStringLiteral("Delete"), row.MsgId, row.Subject, error);
                if (!error.isEmpty())
                    main->Log(QStringLiteral("Journal local des actions : échec d'enregistrement (Delete) : ") + error);
            }
            job->Count += succeeded;
            if (succeeded == 0)
                continue;
            // Counts for other mailboxes are not adjusted here. TouchedOtherMailbox makes the
            // completion refresh them.
            if (group.EntryId != job->CapturedMailboxAtStart) {
                job->TouchedOtherMailbox = true;
                continue;
            }
            // This group's own counts, fixed now; queued before the completion.
            const uint64_t capturedId = job->CapturedMailboxAtStart;
            const QString capturedFolder = job->CapturedFolderId;
            QMetaObject::invokeMethod(
                main,
                [this, main, capturedId, capturedFolder, unread, succeeded] {
                    const TMailboxEntry *selected = main->SelectedMailboxEntry();
                    // Checked when the queued call runs: the counts drop only if the same mailbox
                    // and folder are still shown.
                    if (selected && selected->InstanceId == capturedId && S.FCurrentFolderId == capturedFolder)
                        main->AdjustUnreadCounts(-unread, -succeeded);
                },
                Qt::QueuedConnection);
        }
    };
    auto completion = [this, job] {
        // The wait cursor and the busy flag are released even if the completion throws.
        TFinally end([this] {
            FDeleteCursor.reset();
            S.FDeleteBusy = false;
        });
        // The cursor goes before the log and the list reload, which run under the normal cursor.
        FDeleteCursor.reset();
        Main.Log((job->PermanentMode ? QStringLiteral("%1 message(s) supprimé(s) définitivement. %2 erreur(s).")
                                     : QStringLiteral("%1 message(s) supprimé(s) (Corbeille). %2 erreur(s)."))
                     .arg(job->Count)
                     .arg(job->ErrCount));
        if (!job->UndoItems.isEmpty()) {
            for (TUndoMoveItem &item : job->UndoItems)
                item.Entry = FindEntry(item.EntryId);
            ShowUndoBar(job->UndoItems, QStringLiteral("%1 message(s) supprimé(s).").arg(job->UndoItems.size()));
        }
        if (job->TouchedOtherMailbox)
            Main.RefreshUnreadCount();
        Main.ClearPreview();
        // A cross-mailbox search drops the deleted rows locally instead of running the search
        // again.
        if (S.FIsCrossMailboxSearch) {
            DropRowsByMailboxKey(S.FCurrentPageRows, job->DeletedKeys);
            Main.ApplyMessageSort();
        } else {
            Main.ReloadCurrentView();
        }
        Main.ReadingPane().UpdateMessageButtons();
        // Runs after the reload so the next message's line can be found in the model.
        SelectNextRow(job->NextMsgIdToOpen);
    };
    // The completion is wrapped so that an exception in it becomes a log line.
    Main.Background().StartCounted(work, [this, completion] {
        try {
            completion();
        } catch (...) {
            Main.Log(QStringLiteral("Erreur suppression : ") + DescribeException(std::current_exception()));
        }
    });
}

// ---- The undo bar -------------------------------------------------------------

void TMainDeleteUndo::ShowUndoBar(const QList<TUndoMoveItem> &AItems, const QString &AText)
{
    // Replaces any earlier undo items: only the last action can be undone.
    FUndoItems = AItems;
    QString address;
    if (!AItems.isEmpty()) {
        const uint64_t first = AItems.front().EntryId;
        // The address is shown only when every item belongs to one account that still exists.
        const bool oneAccount = std::all_of(AItems.begin(), AItems.end(),
                                            [first](const TUndoMoveItem &AItem) { return AItem.EntryId == first; });
        if (const TMailboxEntry *entry = oneAccount ? FindEntry(first) : nullptr)
            address = entry->Email;
    }
    Main.lblUndo->setText(UndoBarCaption(AText, address));
    Main.lblUndo->setVisible(true);
    Main.btnUndo->setVisible(true);
    // Stopping and then starting restarts the full countdown for each new action.
    Main.tmrUndoExpire->stop();
    Main.tmrUndoExpire->start();
}

void TMainDeleteUndo::tmrUndoExpireTimer()
{
    Main.tmrUndoExpire->stop();
    Main.lblUndo->setVisible(false);
    Main.btnUndo->setVisible(false);
    // Once the bar expires, the items are gone and cannot be undone.
    FUndoItems.clear();
}

void TMainDeleteUndo::btnUndoClick()
{
    Main.tmrUndoExpire->stop();
    Main.lblUndo->setVisible(false);
    Main.btnUndo->setVisible(false);
    // Copied and cleared first, so the hidden bar holds nothing while the moves run.
    const QList<TUndoMoveItem> items = FUndoItems;
    FUndoItems.clear();
    int restored = 0, errors = 0;
    {
        TWaitCursor wait;
        for (const TUndoMoveItem &item : items) {
            try {
                // Each item succeeds or fails on its own; a failure is counted and logged, and the
                // loop goes on.
                TMailboxEntry *entry = FindEntry(item.EntryId);
                if (!entry)
                    throw Exception(QStringLiteral("compte introuvable"));
                if (entry->IsImapAccount()) {
                    // A busy IMAP account is not touched; the item counts as an error.
                    if (entry->ImapOpBusy)
                        throw Exception(QStringLiteral("compte IMAP occupé par une autre opération en cours"));
                    // The message is selected in its current folder, then moved back to the folder
                    // it came from.
                    SelectMainFolder(entry, item.CurrentFolderId);
                    entry->ImapClient->MoveMessage(item.MsgId, item.OriginalFolderId);
                } else if (entry->Client) {
                    entry->Client->MoveMessage(entry->Email, item.MsgId, item.OriginalFolderId);
                } else {
                    throw Exception(QStringLiteral("compte sans accès à la messagerie"));
                }
                ++restored;
            } catch (...) {
                ++errors;
                Main.Log(QStringLiteral("Erreur annulation message ") + item.MsgId + QStringLiteral(" : ") +
                         DescribeException(std::current_exception()));
            }
        }
    }
    try {
        Main.Log(QStringLiteral("%1 message(s) restaure(s). %2 erreur(s).").arg(restored).arg(errors));
        Main.RefreshUnreadCount();
        // The list shown takes the messages back in their place: a folder is
        // loaded again, a search runs again (the hits, their count).
        if (!S.FIsSearchMode || restored > 0)
            Main.ReloadCurrentView();
    } catch (...) {
        Main.Log(QStringLiteral("Erreur annulation : ") + DescribeException(std::current_exception()));
    }
}

// ---- Selection helpers ----------------------------------------------------------

TMessageRows TMainDeleteUndo::SelectedMessageRows() const
{
    return Main.MessageList().SelectedMessageRows();
}

QList<TMailboxRows> TMainDeleteUndo::GroupRowsByMailbox(const TMessageRows &ARows) const
{
    // Rows are grouped relative to the account selected now.
    return ::GroupRowsByMailbox(ARows, Main.SelectedMailboxEntry());
}

QString TMainDeleteUndo::NextMsgIdAfterDelete(const TMessageRows &ARows) const
{
    return ::NextMsgIdAfterDelete(S.FCurrentPageRows, ARows);
}

void TMainDeleteUndo::SelectNextRow(const QString &AMsgId)
{
    // An empty id, or an id that is no longer in the model, leaves the selection unchanged.
    if (AMsgId.isEmpty())
        return;
    TMessageListView *view = Main.lvMessages;
    const int line = view->Model()->LineOfMsgId(AMsgId);
    if (line < 0)
        return;
    const QModelIndex index = view->Model()->index(line, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setFocus();
    view->scrollTo(index);
}

void TMainDeleteUndo::ClearUnreadInCache(const QString &AMsgId)
{
    // Only the first row with that id changes; the cached list is then stored again.
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId == AMsgId) {
            row.Unread = false;
            break;
        }
    }
    Main.RememberCurrentList();
}

// ---- Action-log rows ------------------------------------------------------------

void TMainDeleteUndo::LogAction(const QString &AActionType, const QString &AMessageId, const QString &ASubject)
{
    const TMailboxEntry *entry = Main.SelectedMailboxEntry();
    QString error;
    // With no account selected, the mailbox is logged empty.
    StoreActionLogEntry(entry ? entry->Email : QString(), S.FCurrentFolderId, SelectedFolderName(), AActionType,
                        AMessageId, ASubject, error);
    if (!error.isEmpty())
        Main.Log(QStringLiteral("Journal local des actions : échec d'enregistrement (") + AActionType +
                 QStringLiteral(") : ") + error);
}

void TMainDeleteUndo::StoreActionLogEntry(const QString &AMailbox, const QString &AFolderId,
                                          const QString &AFolderName, const QString &AActionType,
                                          const QString &AMessageId, const QString &ASubject, QString &AError)
{
    // Never throws. The error text goes to AError, which is cleared first, so an empty value means
    // the row was written.
    AError.clear();
    try {
        AppendActionLog(AMailbox, AFolderId, AFolderName, AActionType, AMessageId, ASubject);
    } catch (...) {
        AError = DescribeException(std::current_exception());
    }
}

// ---- The window's names -----------------------------------------------------------

void TfrmMain::tbDeleteClick() { FDeleteUndo->tbDeleteClick(); }
// The window's own names forward to FDeleteUndo, so callers of the window reach the same state.
bool TfrmMain::StartImapTransfer(TMailboxEntry *AEntry, const TMessageRows &ARows, bool APermanent,
                                 const QString &ATargetFolder, const QString &ADestLabel)
{
    return FDeleteUndo->StartImapTransfer(AEntry, ARows, APermanent, ATargetFolder, ADestLabel);
}
void TfrmMain::ShowUndoBar(const QList<TUndoMoveItem> &AItems, const QString &AText)
{
    FDeleteUndo->ShowUndoBar(AItems, AText);
}
TMessageRows TfrmMain::SelectedMessageRows() const { return FDeleteUndo->SelectedMessageRows(); }
QList<TMailboxRows> TfrmMain::GroupRowsByMailbox(const TMessageRows &ARows) const
{
    return FDeleteUndo->GroupRowsByMailbox(ARows);
}
void TfrmMain::ClearUnreadInCache(const QString &AMsgId) { FDeleteUndo->ClearUnreadInCache(AMsgId); }
void TfrmMain::LogAction(const QString &AActionType, const QString &AMessageId, const QString &ASubject)
{
    FDeleteUndo->LogAction(AActionType, AMessageId, ASubject);
}
