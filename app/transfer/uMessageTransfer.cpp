/*
 * Moves and copies the selected messages between folders and accounts of Microsoft 365 (Graph),
 * IMAP and JMAP mailboxes. The general command takes a destination from the folder picker,
 * captures the current view into a shared TJob, marks the IMAP-type accounts busy and runs RunJob
 * on a background thread, which sends each row through TransferRow. CompleteJob then frees the
 * sessions, logs a summary, offers undo and refreshes the view. MoveSelectedTo and
 * MoveSelectedImapMessagesTo do narrower moves on the user-interface thread, and the latter may
 * hand the work to StartImapTransfer. Copies between accounts carry the message as raw MIME bytes.
 * The TfrmMain methods at the end forward to this controller.
 */
#include "uMessageTransfer.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uActionLog.h"
#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uDeleteUndoLogic.h"
#include "uFolderNodeData.h"
#include "uFolderPicker.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageTransferLogic.h"
#include "uUndoMoveItem.h"

#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QTreeWidget>

// What the move/copy thread was given and what it found; the thread writes
// the shared part, the user-interface thread reads it once the thread ended.
struct TMainMessageTransfer::TJob
{
    // True for a copy: the source stays, and no moved keys, undo items or source removal are
    // produced.
    bool Copy = false;
    // The destination account and folder chosen in the picker; FolderPath serves the EWS path
    // lookup of a Graph-to-Graph copy.
    TMailboxEntry *Dest = nullptr;
    QString FolderId, FolderLabel;
    QStringList FolderPath;
    QList<TMailboxRows> Groups;
    // The view as it was when the command started; counters and the action log go by it, not by
    // whatever view is shown when a row is done.
    TMailboxEntry *CapturedMailboxAtStart = nullptr;
    QString CapturedUserEmail, CapturedFolderId, CapturedFolderName;
    // The message shown in the reading pane at the start; moving it clears the preview at
    // completion.
    QString PreviewMsgId;
    // The accounts whose main session the thread holds.
    QList<TMailboxEntry *> HeldSessions;

    // MessageKey of message id and source email for each moved row, used to drop those rows from a
    // search list across accounts.
    QSet<QString> MovedKeys;
    // Rows whose message the source no longer holds: they leave a search list.
    QSet<QString> GoneKeys;
    bool PreviewedMessageMoved = false;
    // Set when a move took messages from an account other than the start one, whose counts are
    // then fetched again at completion.
    bool TouchedOtherMailbox = false;
    // Filled only by moves within one IMAP session or one Graph mailbox, where the message's new
    // id is known.
    QList<TUndoMoveItem> UndoItems;
    // Destination messages that stand for a moved message (found or made):
    // each stands for one only, so identical messages all arrive.
    QSet<QString> ClaimedCopies;
    // MovedCount counts successful copies as well as moves; both counts feed the summary line.
    int ErrCount = 0;
    int MovedCount = 0;
};

namespace {

// Frees the sessions and the busy mark of a move/copy whatever its
// completion does.
class TTransferRelease
{
public:
    // Keeps its own copy of the account list but only a reference to the busy flag, which must
    // outlive this object.
    TTransferRelease(QList<TMailboxEntry *> AHeld, bool &ABusy) : FHeld(std::move(AHeld)), FBusy(ABusy) {}
    ~TTransferRelease() { Release(); }
    // Clearing the list means a second call, from the destructor after an explicit Release,
    // touches no account again; it only sets the flag false once more.
    void Release()
    {
        for (TMailboxEntry *e : FHeld)
            e->ImapOpBusy = false;
        FHeld.clear();
        FBusy = false;
    }
    TTransferRelease(const TTransferRelease &) = delete;
    TTransferRelease &operator=(const TTransferRelease &) = delete;

private:
    QList<TMailboxEntry *> FHeld;
    bool &FBusy;
};

// Gives the id found in a Graph move's answer, used for undo; a null answer or one without "id"
// gives AFallback.
QString AnswerId(const TGraphJsonPtr &AAnswer, const QString &AFallback)
{
    const QString id = AAnswer ? JsonStr(*AAnswer, QStringLiteral("id"), QString()) : QString();
    return id.isEmpty() ? AFallback : id;
}

} // namespace

TMainMessageTransfer::TMainMessageTransfer(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMainMessageTransfer::~TMainMessageTransfer() = default;

// Without the move button no menu is built. Both actions pass no target account, so the picker
// starts at the selected account.
void TMainMessageTransfer::Connect()
{
    if (!Main.btnMove)
        return;
    Main.pmMoveOptions = new QMenu(Main.btnMove);
    Main.pmMoveOptions->setObjectName(QStringLiteral("pmMoveOptions"));
    QAction *move = Main.pmMoveOptions->addAction(QStringLiteral("Déplacer..."));
    QAction *copy = Main.pmMoveOptions->addAction(QStringLiteral("Copier..."));
    QObject::connect(move, &QAction::triggered, &Main, [this] { DoMoveOrCopySelectedMessages(false, nullptr); });
    QObject::connect(copy, &QAction::triggered, &Main, [this] { DoMoveOrCopySelectedMessages(true, nullptr); });
    // The button opens its menu under itself.
    Main.btnMove->setMenu(Main.pmMoveOptions);
    Main.btnMove->setPopupMode(QToolButton::InstantPopup);
}

QString TMainMessageTransfer::SelectedFolderName() const
{
    // Empty when there is no folder tree, no current item or no node data on it.
    const TFolderNodeData *d = Main.tvFolders ? FolderNodeData(Main.tvFolders->currentItem()) : nullptr;
    return d ? d->DisplayName : QString();
}

// ---- The move/copy command ----------------------------------------------------------

void TMainMessageTransfer::DoMoveOrCopySelectedMessages(bool ACopy, TMailboxEntry *ATargetMailbox)
{
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected) {
        Main.Log(QStringLiteral("Selectionne un compte source."));
        return;
    }
    if (Main.MessageList().SelectedLines().isEmpty()) {
        Main.Log(QStringLiteral("Selectionne au moins un message."));
        return;
    }
    if (S.FCurrentFolderIsEws) {
        Main.Log(QStringLiteral("Déplacer/copier pas encore disponible pour l'archive."));
        return;
    }
    // Only one move/copy runs at a time; the flag is set below and cleared through
    // TTransferRelease in CompleteJob.
    if (S.FMoveOrCopyBusy) {
        Main.Log(QStringLiteral("Un déplacement/copie de messages est déjà en cours - patientez."));
        return;
    }
    const TMessageRows rows = Main.SelectedMessageRows();
    auto job = std::make_shared<TJob>();
    job->Copy = ACopy;
    // The picker fills Dest, FolderId, FolderLabel and FolderPath; a cancel ends the command with
    // nothing marked busy.
    if (!TfrmFolderPicker::Execute(S.FMailboxes, ATargetMailbox ? ATargetMailbox : selected,
                                   TfrmMain::MessagesToProcessCaption(int(rows.size())), job->Dest, job->FolderId,
                                   job->FolderLabel, job->FolderPath))
        return;
    if (!Main.ConfirmBulkAction(TransferBulkVerb(ACopy, job->FolderLabel)))
        return;
    // Everything the thread needs from the view is captured here, because the user may pick
    // another account or folder while it runs.
    job->Groups = Main.GroupRowsByMailbox(rows);
    job->CapturedMailboxAtStart = selected;
    job->CapturedUserEmail = selected->Email;
    job->CapturedFolderId = S.FCurrentFolderId;
    job->CapturedFolderName = SelectedFolderName();
    job->PreviewMsgId = Main.ReadingPane().LastPreviewMsgId();

    // The thread takes the main sessions of the IMAP and JMAP accounts involved.
    QList<TMailboxEntry *> accounts;
    for (const TMailboxRows &g : job->Groups)
        accounts << g.Entry;
    accounts << job->Dest;
    for (TMailboxEntry *e : accounts) {
        // Each IMAP-type account is marked once, even when it is both a source and the
        // destination; null entries are skipped.
        if (e && e->IsImapAccount() && !job->HeldSessions.contains(e)) {
            e->ImapOpBusy = true;
            job->HeldSessions << e;
        }
    }
    S.FMoveOrCopyBusy = true;
    FMoveCursor = std::make_unique<TWaitCursor>();
    // Both lambdas share the job, so it lives until completion; RunJob runs in the background and
    // CompleteJob after it.
    Main.Background().StartCounted([this, job] { RunJob(*job); }, [this, job] { CompleteJob(*job); });
}

void TMainMessageTransfer::RunJob(TJob &AJob)
{
    for (const TMailboxRows &group : AJob.Groups) {
        TMailboxEntry *source = group.Entry;
        int count = 0, unread = 0;
        for (const TMessageRow &row : group.Rows) {
            try {
                // A group without an account fails each of its rows here, so nothing is counted or
                // moved for it.
                if (!source)
                    throw Exception(QStringLiteral("compte source introuvable"));
                TransferRow(AJob, source, row);
            } catch (const ESourceMessageGone &e) {
                ++AJob.ErrCount;
                AJob.GoneKeys.insert(MessageKey(row.MsgId, source->Email));
                Main.Log(QStringLiteral("Erreur %1 message %2 : %3").arg(TransferInfinitive(AJob.Copy), row.MsgId, e.Message()));
                continue;
            } catch (...) {
                ++AJob.ErrCount;
                Main.Log(QStringLiteral("Erreur %1 message %2 : %3")
                             .arg(TransferInfinitive(AJob.Copy), row.MsgId, DescribeException(std::current_exception())));
                continue;
            }
            // Reached only when TransferRow returned without throwing.
            ++count;
            unread += row.Unread ? 1 : 0;
            if (!AJob.Copy) {
                AJob.MovedKeys.insert(MessageKey(row.MsgId, source->Email));
                if (!AJob.PreviewMsgId.isEmpty() && row.MsgId == AJob.PreviewMsgId)
                    AJob.PreviewedMessageMoved = true;
            }
            const QString type = AJob.Copy ? QStringLiteral("Copy") : QStringLiteral("Move");
            // A failure of the local action log is only logged; it neither undoes the transfer nor
            // counts as an error.
            try {
                AppendActionLog(AJob.CapturedUserEmail, AJob.CapturedFolderId, AJob.CapturedFolderName, type,
                                row.MsgId, row.Subject);
            } catch (...) {
                Main.Log(QStringLiteral("Journal local des actions : échec d'enregistrement (") + type +
                         QStringLiteral(") : ") + DescribeException(std::current_exception()));
            }
        }
        AJob.MovedCount += count;
        // A group with no success sends no counter update.
        if (count == 0)
            continue;
        // Only a move out of the start account lowers the current view's counters; moves out of
        // other accounts cause a fresh unread count at completion.
        const bool adjustCurrent = !AJob.Copy && source == AJob.CapturedMailboxAtStart;
        if (!AJob.Copy && source != AJob.CapturedMailboxAtStart)
            AJob.TouchedOtherMailbox = true;
        // The counters follow on the user-interface thread, in order, each step
        // with its own group's counts.
        QMetaObject::invokeMethod(
            &Main,
            [this, adjustCurrent, count, unread, dest = AJob.Dest, folder = AJob.FolderId,
             start = AJob.CapturedMailboxAtStart, startFolder = AJob.CapturedFolderId] {
                // The check is repeated on the user-interface thread, since the user may have
                // changed account or folder meanwhile. Example: 3 rows moved, 1 of them unread:
                // the view loses 1 unread and 3 total, and the destination folder gains 1 and 3.
                if (adjustCurrent && Main.SelectedMailboxEntry() == start && S.FCurrentFolderId == startFolder)
                    Main.AdjustUnreadCounts(-unread, -count);
                Main.AdjustMailboxUnreadForFolder(dest, folder, unread);
                Main.AdjustFolderNodeCounts(dest, folder, unread, count);
            },
            Qt::QueuedConnection);
    }
}

void TMainMessageTransfer::TransferRow(TJob &AJob, TMailboxEntry *ASource, const TMessageRow &ARow)
{
    TMailboxEntry *dest = AJob.Dest;
    // Rows from a search carry their own folder; other rows fall back to the folder that was open
    // when the job started.
    const QString rowFolder = ARow.ParentFolderId.isEmpty() ? AJob.CapturedFolderId : ARow.ParentFolderId;
    // The two same-account routes return early, and the two cross-account routes fall through to
    // remove the source on a move.
    switch (TransferRouteOf(ASource, dest)) {
    case TTransferRoute::SameMailSession: {
        Main.EnsureImapConnected(ASource);
        // The session must sit in the row's folder, since the copy and the move name the message
        // by its id there.
        Main.EnsureImapFolderSelected(ASource, rowFolder);
        TImapClient &session = *ASource->ImapClient;
        if (AJob.Copy) {
            session.CopyMessage(ARow.MsgId, AJob.FolderId);
            return;
        }
        const QString newUid = session.MoveMessageGetUid(ARow.MsgId, AJob.FolderId);
        // Undo is recorded only when the server reports the new UID and the message really changed
        // folder.
        if (!newUid.isEmpty() && !ARow.ParentFolderId.isEmpty() && !SameTextAscii(ARow.ParentFolderId, AJob.FolderId))
            AJob.UndoItems << MakeUndoMoveItem(ASource, newUid, ARow.ParentFolderId, AJob.FolderId);
        return;
    }
    // A false return means an existing destination copy was claimed instead of appended. A copy
    // passes no claim set, so only a move can skip the append.
    case TTransferRoute::AcrossAsMime:
        // A move run again after its source could not be removed finds the
        // copy it made: the message is not copied a second time.
        if (!CopyMessageAcrossAccounts(ASource, dest, ARow.MsgId, AJob.FolderId, !ARow.Unread, ARow.Categories,
                                       ARow.FlagStatus, IsoTextToUtc(ARow.ReceivedRaw),
                                       ASource->IsImapAccount() ? rowFolder : QString(),
                                       AJob.Copy ? nullptr : &AJob.ClaimedCopies))
            Main.Log(QStringLiteral("Message %1 déjà présent dans \"%2\" : il n'est pas recopié, seule la source est "
                                    "retirée.")
                         .arg(ARow.MsgId, AJob.FolderLabel));
        break;
    case TTransferRoute::SameGraph: {
        if (AJob.Copy) {
            ASource->Client->CopyMessage(ASource->Email, ARow.MsgId, AJob.FolderId);
            return;
        }
        const TGraphJsonPtr answer = ASource->Client->MoveMessage(ASource->Email, ARow.MsgId, AJob.FolderId);
        // Rows without a ParentFolderId leave no undo item, as there is no folder to go back to.
        if (!ARow.ParentFolderId.isEmpty())
            AJob.UndoItems << MakeUndoMoveItem(ASource, AnswerId(answer, ARow.MsgId), ARow.ParentFolderId, QString());
        return;
    }
    case TTransferRoute::AcrossGraph:
        CopyGraphMessageToMailbox(ASource, dest, ARow.MsgId, AJob.FolderId, AJob.FolderPath, !ARow.Unread,
                                  IsoTextToUtc(ARow.ReceivedRaw));
        break;
    }
    // Copies stop here. A cross-account move reaches the removal only after its destination copy
    // succeeded, since any exception above skips it.
    if (AJob.Copy)
        return;
    // The copy is at the destination: the source goes for good (no trash).
    // A failure from here on leaves the message in both places, and says so.
    try {
        if (ASource->IsImapAccount()) {
            Main.EnsureImapConnected(ASource);
            Main.EnsureImapFolderSelected(ASource, rowFolder);
            ASource->ImapClient->DeleteMessage(ARow.MsgId, true);
        } else {
            ASource->Client->DeleteMessage(ASource->Email, ARow.MsgId);
        }
    } catch (...) {
        const QString error = DescribeException(std::current_exception());
        // A server that stalls may still carry out the removal it was sent:
        // the source is looked at again before the move is called unfinished.
        if (ASource->IsImapAccount() && SourceMessageGone(ASource, rowFolder, ARow.MsgId))
            return;
        // The thrown text says the message was copied but not removed; RunJob counts it as an
        // error and the row stays in a search list.
        throw Exception(CopiedNotRemovedText(error));
    }
}

bool TMainMessageTransfer::SourceMessageGone(TMailboxEntry *ASource, const QString &AFolder, const QString &AUid)
{
    // Gives true only when the server answers that the id is absent; any failure to reach or ask
    // it counts as not gone.
    try {
        Main.EnsureImapConnected(ASource);
        Main.EnsureImapFolderSelected(ASource, AFolder);
        return !ASource->ImapClient->MessageExists(AUid);
    } catch (...) {
        return false;
    }
}

void TMainMessageTransfer::CompleteJob(TJob &AJob)
{
    // The guard frees the sessions and the busy flag even if a step below throws.
    TTransferRelease release(AJob.HeldSessions, S.FMoveOrCopyBusy);
    FMoveCursor.reset();
    Main.Log(TransferSummary(AJob.MovedCount, AJob.Copy, AJob.FolderLabel, AJob.Dest ? AJob.Dest->DisplayLabel : QString(),
                             AJob.ErrCount));
    if (!AJob.UndoItems.isEmpty())
        Main.ShowUndoBar(AJob.UndoItems, QStringLiteral("%1 message(s) %2.")
                                             .arg(QString::number(AJob.UndoItems.size()), TransferPastPlural(AJob.Copy)));
    // The sessions go back before the view is refreshed: the reload of an
    // IMAP folder would otherwise find its account still held.
    release.Release();
    if (AJob.TouchedOtherMailbox)
        Main.RefreshUnreadCount();
    if (AJob.PreviewedMessageMoved)
        Main.ClearPreview();
    // A search across accounts drops the rows; any other view (also a folder
    // clicked while the move ran) is loaded again.
    if (S.FIsSearchMode && S.FIsCrossMailboxSearch) {
        // Gone rows are dropped even after a copy, because their failure came from a source that
        // no longer holds them.
        if (!AJob.Copy)
            DropRowsByMailboxKey(S.FCurrentPageRows, AJob.MovedKeys);
        DropRowsByMailboxKey(S.FCurrentPageRows, AJob.GoneKeys);
        Main.ApplyMessageSort();
    } else {
        Main.ReloadCurrentView();
    }
    Main.ReadingPane().UpdateMessageButtons();
}

// ---- Copies between accounts --------------------------------------------------------

bool TMainMessageTransfer::CopyMessageAcrossAccounts(TMailboxEntry *ASource, TMailboxEntry *ADest,
                                                     const QString &AMessageId, const QString &ADestFolderId,
                                                     bool ARead, const QString &ACategories,
                                                     const QString &AFlagStatus, const QDateTime &AReceived,
                                                     const QString &ASourceFolderId, QSet<QString> *AClaimedCopies)
{
    QByteArray mime;
    // The message is fetched from the source as MIME and then appended or imported at the
    // destination, whatever the two account kinds are.
    if (ASource->IsImapAccount()) {
        Main.EnsureImapConnected(ASource);
        // With no source folder given, the session's currently selected folder is used.
        if (!ASourceFolderId.isEmpty())
            Main.EnsureImapFolderSelected(ASource, ASourceFolderId);
        try {
            mime = ASource->ImapClient->FetchMessageMimeBytes(AMessageId, QString(), 0);
        } catch (const EImapError &) {
            // The server answered without the message: when it is gone, say
            // so in words rather than with the server's line.
            if (SourceMessageGone(ASource, ASourceFolderId, AMessageId))
                throw ESourceMessageGone(SourceMessageGoneText());
            // Any other IMAP error, or a message that cannot be confirmed gone, goes up unchanged.
            throw;
        }
    } else {
        mime = ASource->Client->GetMessageMimeBytes(ASource->Email, AMessageId);
    }

    if (ADest->IsImapAccount()) {
        Main.EnsureImapConnected(ADest);
        TImapClient &session = *ADest->ImapClient;
        // The duplicate search needs the MIME Message-ID; without a claim set or without that
        // header the message is always appended.
        const QString messageId = AClaimedCopies ? MessageIdOfMime(mime) : QString();
        QStringList present;
        if (AClaimedCopies && !messageId.isEmpty()) {
            Main.EnsureImapFolderSelected(ADest, ADestFolderId);
            present = session.FindMessageCopies(messageId, mime.size());
            // Example: two identical messages moved in one job with one copy already present: the
            // first claims that UID and skips the append, the second finds it claimed and appends
            // its own.
            for (const QString &uid : present) {
                if (!AClaimedCopies->contains(uid)) {
                    AClaimedCopies->insert(uid);
                    return false;
                }
            }
        }
        // A received time at or before the epoch counts as unknown, and no internal date is sent.
        const QString date = AReceived.isValid() && AReceived.toSecsSinceEpoch() > 0
                                 ? FormatImapInternalDate(AReceived.toUTC())
                                 : QString();
        const QString newUid = session.AppendMessage(ADestFolderId, mime, ARead, date);
        if (AClaimedCopies && !messageId.isEmpty()) {
            // The new UID is claimed, so a later identical message in the same job does not take
            // it as its own copy.
            if (!newUid.isEmpty()) {
                AClaimedCopies->insert(newUid);
            } else {
                // Without UIDPLUS the new copy is the one that was not there.
                Main.EnsureImapFolderSelected(ADest, ADestFolderId);
                for (const QString &uid : session.FindMessageCopies(messageId, mime.size()))
                    if (!present.contains(uid))
                        AClaimedCopies->insert(uid);
            }
        }
        if (newUid.isEmpty())
            return true; // no UIDPLUS: the message is there, its flags cannot follow
        // Flag and category failures only log: the message is already at the destination, and
        // throwing would make a move keep its source too.
        try {
            const QStringList categories = SplitRowCategories(ACategories);
            // The folder is selected only when there is something to set on the new UID.
            if (!AFlagStatus.isEmpty() || !categories.isEmpty())
                Main.EnsureImapFolderSelected(ADest, ADestFolderId);
            if (!AFlagStatus.isEmpty())
                session.SetFlagged(newUid, IsFlaggedStatus(AFlagStatus));
            for (const QString &name : categories)
                session.SetCategoryKeyword(newUid, name, true);
        } catch (...) {
            Main.Log(QStringLiteral("Categorie/suivi non reporte(s) apres import IMAP : ") +
                     DescribeException(std::current_exception()));
        }
        return true;
    }

    // A Graph mailbox: the import must answer with the new message's id, or
    // the copy cannot be told apart from a failure (and a move keeps its source).
    const QString id = ADest->Client->ImportMimeMessageEx(ADest->Email, ADestFolderId, mime);
    if (id.isEmpty())
        throw Exception(QStringLiteral("Import Microsoft 365 sans identifiant du message créé"));
    // From here each step only logs its failure, so the returned true still lets a move remove its
    // source.
    PreserveGraphReceivedTime(ADest, id, AReceived);
    try {
        ADest->Client->SetMessageRead(ADest->Email, id, ARead);
    } catch (...) {
        Main.Log(QStringLiteral("Etat lu/non-lu non reporte apres deplacement : ") +
                 DescribeException(std::current_exception()));
    }
    const QStringList categories = SplitRowCategories(ACategories);
    if (!categories.isEmpty()) {
        try {
            ADest->Client->SetMessageCategories(ADest->Email, id, categories);
        } catch (...) {
            Main.Log(QStringLiteral("Categories non reportees apres deplacement : ") +
                     DescribeException(std::current_exception()));
        }
    }
    if (!AFlagStatus.isEmpty()) {
        try {
            ADest->Client->SetMessageFlag(ADest->Email, id, AFlagStatus);
        } catch (...) {
            Main.Log(QStringLiteral("Suivi non reporte apres deplacement : ") +
                     DescribeException(std::current_exception()));
        }
    }
    return true;
}

void TMainMessageTransfer::CopyGraphMessageToMailbox(TMailboxEntry *ASource, TMailboxEntry *ADest,
                                                     const QString &AMessageId, const QString &ADestFolderId,
                                                     const QStringList &ADestPath, bool ARead,
                                                     const QDateTime &AReceived)
{
    // The MIME is fetched once and serves both the EWS attempt and the Graph fallback.
    const QByteArray mime = ASource->Client->GetMessageMimeBytes(ASource->Email, AMessageId);
    // EWS is tried only when both accounts have an EWS client; it finds the destination by its
    // folder path rather than by the Graph id.
    if (ASource->EwsClient && ADest->EwsClient) {
        try {
            const TEwsFolder folder = ADest->EwsClient->ResolveFolderIdByPath(ADest->Email, ADestPath);
            const QString received = AReceived.isValid() && AReceived.toSecsSinceEpoch() > 0 ? GraphUtcText(AReceived)
                                                                                              : QString();
            ADest->EwsClient->CreateItemFromMime(ADest->Email, TEwsClient::RealFolderXml(folder.Id, folder.ChangeKey),
                                                 mime, ARead, received);
            return;
        } catch (...) {
            Main.Log(QStringLiteral("EWS indisponible pour ce message (repli Graph, affiché comme brouillon dans "
                                    "Outlook) : ") +
                     DescribeException(std::current_exception()));
        }
    }
    // Reached after any EWS failure or without EWS clients; here only the read state and the
    // received time are carried over.
    const QString id = ADest->Client->ImportMimeMessageEx(ADest->Email, ADestFolderId, mime);
    if (id.isEmpty())
        throw Exception(QStringLiteral("Import Microsoft 365 sans identifiant du message créé"));
    try {
        ADest->Client->SetMessageRead(ADest->Email, id, ARead);
    } catch (...) {
        Main.Log(QStringLiteral("Etat lu/non-lu non reporte apres déplacement : ") +
                 DescribeException(std::current_exception()));
    }
    PreserveGraphReceivedTime(ADest, id, AReceived);
}

void TMainMessageTransfer::PreserveGraphReceivedTime(TMailboxEntry *AEntry, const QString &AMessageId,
                                                     const QDateTime &AReceived)
{
    // Does nothing without a usable time, a message id or a Graph client; a failure is logged and
    // never thrown, so callers carry on.
    if (!AReceived.isValid() || AReceived.toSecsSinceEpoch() <= 0 || AMessageId.isEmpty() || !AEntry->Client)
        return;
    try {
        AEntry->Client->SetMessageReceivedTime(AEntry->Email, AMessageId, GraphUtcText(AReceived));
    } catch (...) {
        Main.Log(QStringLiteral("Date de réception d'origine non conservée (compte Microsoft) : ") +
                 DescribeException(std::current_exception()));
    }
}

// ---- The Microsoft 365 move to a fixed folder ---------------------------------------

void TMainMessageTransfer::MoveSelectedTo(const QString &ADestinationFolderId, const QString &AActionType,
                                          const QString &AActionText)
{
    // Runs on the user-interface thread, one Graph move per row; only Microsoft 365 accounts pass
    // the guard.
    TWaitCursor wait;
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected || !selected->Client || selected->IsImapAccount()) {
        Main.Log(QStringLiteral("Selectionne un compte."));
        return;
    }
    if (Main.MessageList().SelectedLines().isEmpty()) {
        Main.Log(QStringLiteral("Selectionne au moins un message."));
        return;
    }
    if (S.FCurrentFolderIsEws) {
        Main.Log(QStringLiteral("Fonction indisponible pour l'archive (EWS)."));
        return;
    }
    int moved = 0, errors = 0;
    bool pollDue = false;
    QList<TUndoMoveItem> undo;
    QSet<QString> movedKeys;
    for (const TMailboxRows &group : Main.GroupRowsByMailbox(Main.SelectedMessageRows())) {
        TMailboxEntry *entry = group.Entry;
        int groupMoved = 0, groupUnread = 0;
        for (const TMessageRow &row : group.Rows) {
            try {
                // A row from an IMAP-type account in a selection across accounts fails here and
                // counts as an error.
                if (!entry || !entry->Client || entry->IsImapAccount())
                    throw Exception(QStringLiteral("compte Microsoft 365 introuvable"));
                const TGraphJsonPtr answer = entry->Client->MoveMessage(entry->Email, row.MsgId, ADestinationFolderId);
                if (!row.ParentFolderId.isEmpty())
                    undo << MakeUndoMoveItem(entry, AnswerId(answer, row.MsgId), row.ParentFolderId, QString());
                ++groupMoved;
                groupUnread += row.Unread ? 1 : 0;
                movedKeys.insert(MessageKey(row.MsgId, entry->Email));
                Main.LogAction(AActionType, row.MsgId, row.Subject);
            } catch (...) {
                ++errors;
                Main.Log(QStringLiteral("Erreur déplacement message ") + row.MsgId + QStringLiteral(" : ") +
                         DescribeException(std::current_exception()));
            }
        }
        moved += groupMoved;
        if (groupMoved == 0)
            continue;
        // Counters are adjusted directly only for the selected account; moves in other accounts
        // lead to a fresh unread count instead.
        if (entry == selected) {
            Main.AdjustUnreadCounts(-groupUnread, -groupMoved);
            Main.AdjustMailboxUnreadForFolder(entry, ADestinationFolderId, groupUnread);
            Main.AdjustFolderNodeCounts(entry, ADestinationFolderId, groupUnread, groupMoved);
        } else {
            pollDue = true;
        }
    }
    Main.Log(QStringLiteral("%1 message(s) %2. %3 erreur(s).")
                 .arg(QString::number(moved), AActionText, QString::number(errors)));
    if (!undo.isEmpty())
        Main.ShowUndoBar(undo, QStringLiteral("%1 message(s) %2.").arg(QString::number(undo.size()), AActionText));
    if (pollDue)
        Main.RefreshUnreadCount();
    // A search across accounts drops the moved rows and sorts again, while any other view reloads.
    if (S.FIsCrossMailboxSearch)
        DropRowsByMailboxKey(S.FCurrentPageRows, movedKeys);
    Main.ClearPreview();
    if (S.FIsCrossMailboxSearch)
        Main.ApplyMessageSort();
    else
        Main.ReloadCurrentView();
    Main.ReadingPane().UpdateMessageButtons();
}

// ---- IMAP/JMAP messages dropped on a folder --------------------------------------------

void TMainMessageTransfer::MoveSelectedImapMessagesTo(TMailboxEntry *AEntry, const QString &ADestFolder,
                                                      const QString &ADestLabel)
{
    // A null account or one that is not IMAP-type is ignored without a log line.
    if (!AEntry || !AEntry->IsImapAccount())
        return;
    // The main session lent to another move must not carry this one too.
    if (AEntry->ImapOpBusy) {
        Main.Log(kImapBusyLine);
        return;
    }
    // Every row names its folder; the rows already in the destination stay.
    TMessageRows rows;
    for (TMessageRow row : Main.SelectedMessageRows()) {
        if (row.ParentFolderId.isEmpty())
            row.ParentFolderId = S.FCurrentFolderId;
        // Example: rows from the inbox and from "Archive" dropped on "Archive" move only the inbox
        // rows.
        if (!SameTextAscii(row.ParentFolderId, ADestFolder))
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    // A non-JMAP account may pass the whole transfer to StartImapTransfer; when that returns true
    // nothing more is done here.
    if (!AEntry->IsJmapAccount && Main.StartImapTransfer(AEntry, rows, false, ADestFolder, ADestLabel))
        return;

    int moved = 0, errors = 0;
    QList<TUndoMoveItem> undo;
    {
        TWaitCursor wait;
        try {
            // A connection failure abandons all rows without counting them as errors, so the
            // summary reports 0 moved and 0 errors.
            Main.EnsureImapConnected(AEntry);
            for (const TMessageRow &row : rows) {
                try {
                    // Each row selects its own folder, so a selection that spans folders is moved
                    // row by row.
                    Main.EnsureImapFolderSelected(AEntry, row.ParentFolderId);
                    const QString newUid = AEntry->ImapClient->MoveMessageGetUid(row.MsgId, ADestFolder);
                    if (!newUid.isEmpty())
                        undo << MakeUndoMoveItem(AEntry, newUid, row.ParentFolderId, ADestFolder);
                    ++moved;
                } catch (...) {
                    ++errors;
                    Main.Log(QStringLiteral("Erreur déplacement message ") + row.MsgId + QStringLiteral(" : ") +
                             DescribeException(std::current_exception()));
                }
            }
        } catch (...) {
            Main.Log(QStringLiteral("Erreur connexion IMAP : ") + DescribeException(std::current_exception()));
        }
    }
    if (!undo.isEmpty())
        Main.ShowUndoBar(undo, QStringLiteral("%1 message(s) déplacé(s) vers \"%2\".")
                                   .arg(QString::number(undo.size()), ADestLabel));
    Main.Log(QStringLiteral("%1 message(s) déplacé(s) vers \"%2\". %3 erreur(s).")
                 .arg(QString::number(moved), ADestLabel, QString::number(errors)));
    Main.ClearPreview();
    Main.ReloadCurrentView();
    Main.ReadingPane().UpdateMessageButtons();
}

// ---- The window's names -------------------------------------------------------------

void TfrmMain::DoMoveOrCopySelectedMessages(bool ACopy, TMailboxEntry *ATargetMailbox)
{
    // These window methods only forward to the transfer controller, so other parts reach it
    // through the window.
    FMessageTransfer->DoMoveOrCopySelectedMessages(ACopy, ATargetMailbox);
}
void TfrmMain::MoveSelectedTo(const QString &ADestinationFolderId, const QString &AActionType,
                              const QString &AActionText)
{
    FMessageTransfer->MoveSelectedTo(ADestinationFolderId, AActionType, AActionText);
}
void TfrmMain::MoveSelectedImapMessagesTo(TMailboxEntry *AEntry, const QString &ADestFolder, const QString &ADestLabel)
{
    FMessageTransfer->MoveSelectedImapMessagesTo(AEntry, ADestFolder, ADestLabel);
}
bool TfrmMain::CopyMessageAcrossAccounts(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                         const QString &ADestFolderId, bool ARead, const QString &ACategories,
                                         const QString &AFlagStatus, const QDateTime &AReceived,
                                         const QString &ASourceFolderId, QSet<QString> *AClaimedCopies)
{
    return FMessageTransfer->CopyMessageAcrossAccounts(ASource, ADest, AMessageId, ADestFolderId, ARead, ACategories,
                                                       AFlagStatus, AReceived, ASourceFolderId, AClaimedCopies);
}
void TfrmMain::CopyGraphMessageToMailbox(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                         const QString &ADestFolderId, const QStringList &ADestPath, bool ARead,
                                         const QDateTime &AReceived)
{
    FMessageTransfer->CopyGraphMessageToMailbox(ASource, ADest, AMessageId, ADestFolderId, ADestPath, ARead, AReceived);
}
void TfrmMain::PreserveGraphReceivedTime(TMailboxEntry *AEntry, const QString &AMessageId, const QDateTime &AReceived)
{
    FMessageTransfer->PreserveGraphReceivedTime(AEntry, AMessageId, AReceived);
}
