// Replies, forwards and forwards as attachment of the message selected in
// the main window's list (the compose launch's second half).

#include "uComposeLaunch.h"
#include "ServiceCommon.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uComposeDrafts.h"
#include "uComposeLaunchLogic.h"
#include "uComposeLauncher.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMain.h"
#include "uMessageListView.h"
#include "uMessageList.h"
#include "uRecipientAddresses.h"
#include "uSaveExport.h"
#include "uSendRights.h"

#include <QMenu>
#include <QToolButton>

namespace {

// Log lines shared by the roads below for a missing account and a missing message.
const QString kNoAccount = QStringLiteral("Selectionne un compte.");
const QString kNoMessage = QStringLiteral("Selectionne un message.");

// Matches the Graph error code without regard to case; this is the one failure that sends a reply
// to the manual fallback.
bool IsInvalidReference(const EGraphError &AError)
{
    return AError.GraphErrorCode().compare(QLatin1String("ErrorInvalidReferenceItem"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- The selected message -------------------------------------------------------------

bool TComposeLaunch::SelectedRow(TMessageRow &ARow) const
{
    const QList<int> lines = Main.MessageList().SelectedLines();
    const TMessageListModel *model = Main.lvMessages ? Main.lvMessages->Model() : nullptr;
    // Only the first selected line counts, and it is checked against the model's line count; a
    // missing list view or model counts as no selection.
    if (lines.isEmpty() || !model || lines.front() < 0 || lines.front() >= model->LineCount())
        return false;
    ARow = model->RowAt(lines.front());
    return true;
}

TMailboxEntry *TComposeLaunch::RowAccount(const TMessageRow &ARow) const
{
    // A row carries its own mailbox when it has one, as in a search across mailboxes; otherwise
    // the selected account is used.
    return ARow.Mailbox ? ARow.Mailbox : Main.SelectedMailboxEntry();
}

bool TComposeLaunch::ImapRowReady(TMailboxEntry *AEntry, bool AHasRow, const TMessageRow &ARow)
{
    if (!AHasRow) {
        Main.Log(kNoMessage);
        return false;
    }
    // An empty message id fails without any log line.
    if (ARow.MsgId.isEmpty())
        return false;
    // The busy flag of the main session is read atomically; while another operation holds it, the
    // road stops with the busy line instead of waiting.
    if (!AEntry->ImapOpBusy.load())
        return true;
    Main.Log(kImapBusyLine);
    return false;
}

QByteArray TComposeLaunch::FetchImapRow(TMailboxEntry *AEntry, const TMessageRow &ARow)
{
    // The folder must be selected before the fetch, which names only the message id; RowMimeFolder
    // chooses the folder from the row's parent folder id and the current folder id.
    SelectImapMessageFolder(Main, AEntry, RowMimeFolder(ARow.ParentFolderId, S.FCurrentFolderId));
    return AEntry->ImapClient->FetchMessageMimeBytes(ARow.MsgId, QString(), 0);
}

// ---- Ribbon -----------------------------------------------------------------------------

void TComposeLaunch::tbReplyClick()
{
    // The popup opens at the button's bottom-left corner, mapped to screen coordinates; nothing
    // happens when the ribbon has no reply button.
    if (Main.btnReply)
        pmReplyOptions->popup(Main.btnReply->mapToGlobal(QPoint(0, Main.btnReply->height())));
}

// ---- Replies and forwards ---------------------------------------------------------------

void TComposeLaunch::ReplyOrForwardSelectedMessage(bool AReplyAll, bool AForward)
{
    TMessageRow row;
    const bool hasRow = SelectedRow(row);
    TMailboxEntry *entry = hasRow ? RowAccount(row) : Main.SelectedMailboxEntry();
    // Archive and IMAP folders check the send right here; the Microsoft 365 road checks it in
    // OpenReplyOrForwardForEntry.
    if ((S.FCurrentFolderIsEws || S.FCurrentFolderIsImap) && !::CheckCanSendFrom(entry, true))
        return;
    if (S.FCurrentFolderIsEws) {
        BuildArchiveReplyOrForwardDraft(AReplyAll, AForward);
        return;
    }
    if (S.FCurrentFolderIsImap) {
        BuildImapReplyOrForwardDraft(AReplyAll, AForward);
        return;
    }
    // The checks run in this order: a Graph client for the selected account, then a selected row,
    // then a client on the row's account; each failure logs one line.
    if (!Main.SelectedGraphClient()) {
        Main.Log(kNoAccount);
        return;
    }
    if (!hasRow) {
        Main.Log(kNoMessage);
        return;
    }
    if (!entry || !entry->Client) {
        Main.Log(kNoAccount);
        return;
    }
    OpenReplyOrForwardForEntry(entry, row.MsgId, AReplyAll, AForward);
}

void TComposeLaunch::OpenReplyOrForwardForEntry(TMailboxEntry *AEntry, const QString &AMsgId, bool AReplyAll,
                                                bool AForward)
{
    if (!AEntry || !AEntry->Client || !::CheckCanSendFrom(AEntry, true))
        return;
    try {
        TWaitCursor wait;
        const TComposeDraft d = ServerReplyDraft(*AEntry->Client, AEntry->Email, AEntry, AMsgId, AReplyAll, AForward,
                                                 [this](const QString &ALine) { Main.Log(ALine); });
        // The hourglass is released before the compose window shows, so it does not stay up while
        // the user writes.
        wait.Release();
        // A forward gets an empty sent callback; a reply gets RepliedCallback so that its row
        // shows the reply mark once the reply is sent.
        ShowGraphCompose(AEntry, d, true, AForward ? std::function<void()>() : RepliedCallback(AMsgId));
    } catch (const EGraphError &e) {
        // Only the invalid-reference code leads to the fallback; any other Graph error is logged
        // and ends the road. The try block's wait cursor is already gone here, and the fallback
        // holds its own.
        if (!IsInvalidReference(e)) {
            Main.Log(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
            return;
        }
        // The server cannot answer this message: the program writes the quote.
        try {
            BuildManualReplyOrForwardDraft(AEntry, AMsgId, AReplyAll, AForward);
        } catch (const std::exception &e2) {
            // A failure of the fallback is logged with its own prefix, so the two failures can be
            // told apart.
            Main.Log(QStringLiteral("Erreur creation brouillon (repli manuel) : ") + ServiceFailureText(e2));
        }
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    }
}

void TComposeLaunch::BuildManualReplyOrForwardDraft(TMailboxEntry *AEntry, const QString &AMsgId, bool AReplyAll,
                                                    bool AForward)
{
    TWaitCursor wait;
    const TComposeDraft d = LocalReplyDraft(*AEntry->Client, AEntry->Email, AMsgId, AReplyAll, AForward);
    wait.Release();
    ShowGraphCompose(AEntry, d, true, AForward ? std::function<void()>() : RepliedCallback(AMsgId));
}

void TComposeLaunch::BuildArchiveReplyOrForwardDraft(bool AReplyAll, bool AForward)
{
    // This road uses the selected account, not the row's, and returns without a log line when that
    // account has no EWS client or the row's id does not split into item id and change key.
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (!selected || !selected->EwsClient)
        return;
    TMessageRow row;
    if (!SelectedRow(row)) {
        Main.Log(kNoMessage);
        return;
    }
    QString itemId, changeKey;
    if (!SplitEwsKey(row.MsgId, itemId, changeKey))
        return;
    try {
        TWaitCursor wait;
        if (!selected->Client)
            throw Exception(QStringLiteral("Contexte indisponible pour cet email."));
        QString body;
        QList<TEwsAttachmentInfo> attachments;
        // The EWS call fills the body and the attachment list and returns the header;
        // ArchiveReplyDraft then builds the draft from them through the Graph client.
        const TEwsMessageHeader header =
            selected->EwsClient->GetMessageBody(selected->Email, itemId, changeKey, body, attachments);
        const TComposeDraft d =
            ArchiveReplyDraft(*selected->Client, selected->EwsClient, selected->Email, header, body, attachments,
                              AReplyAll, AForward, [this](const QString &ALine) { Main.Log(ALine); });
        wait.Release();
        // There is no sent callback, so an archive reply does not mark its row.
        ShowGraphCompose(selected, d, true, {});
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur création brouillon (archive) : ") + ServiceFailureText(e));
    }
}

void TComposeLaunch::BuildImapReplyOrForwardDraft(bool AReplyAll, bool AForward)
{
    TMessageRow row;
    const bool hasRow = SelectedRow(row);
    TMailboxEntry *entry = hasRow ? RowAccount(row) : Main.SelectedMailboxEntry();
    if (!entry || !entry->IsImapAccount() || !ImapRowReady(entry, hasRow, row))
        return;
    try {
        TWaitCursor wait;
        TListReplySource source;
        // Only the sender, date and subject come from the row; MimeReplyDraft receives them
        // together with the fetched raw message.
        source.Sender = row.FromName;
        source.Received = row.Received;
        source.Subject = row.Subject;
        const TMimeReplyDraft d =
            MimeReplyDraft(FetchImapRow(entry, row), source, entry->Email, entry->Aliases, AReplyAll, AForward);
        wait.Release();
        // The quote goes in as the quoted body, Bcc stays empty, and no reply mark is set after
        // sending.
        ShowImapCompose(entry, d.Reply.Caption, d.Reply.Subject, d.Reply.ToText, d.Reply.CcText, QString(),
                        d.BodyHtml, d.Attachments);
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur préparation réponse/transfert (IMAP) : ") + ServiceFailureText(e));
    }
}

void TComposeLaunch::MarkRowReplied(const QString &AMsgId)
{
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId != AMsgId)
            continue;
        // Only the first row with that id on the current page changes, and the sort is applied
        // again only when the mark was not already set, so a repeated call does nothing.
        if (!row.Replied) {
            row.Replied = true;
            Main.ApplyMessageSort();
        }
        return;
    }
}

// ---- Forward as attachment --------------------------------------------------------------

void TComposeLaunch::tbForwardAttachClick()
{
    TMessageRow row;
    const bool hasRow = SelectedRow(row);
    // The message's own account, as for the other replies (a search may show
    // messages of several mailboxes).
    TMailboxEntry *entry = hasRow ? RowAccount(row) : Main.SelectedMailboxEntry();
    if (!::CheckCanSendFrom(entry, true))
        return;
    // The IMAP road needs both an IMAP folder and an IMAP account; the raw message becomes a
    // message/rfc822 attachment, with no recipients and no body text.
    if (S.FCurrentFolderIsImap && entry && entry->IsImapAccount()) {
        if (!ImapRowReady(entry, hasRow, row))
            return;
        try {
            TWaitCursor wait;
            TMimePartInfo part;
            part.Data = FetchImapRow(entry, row);
            part.ContentType = QStringLiteral("message/rfc822");
            part.FileName = ForwardedMessageFileName(row.Subject);
            wait.Release();
            ShowImapCompose(entry, QStringLiteral("Transferer en piece jointe"), QStringLiteral("Tr : ") + row.Subject,
                            QString(), QString(), QString(), QString(), {part});
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Erreur transfert en piece jointe (IMAP) : ") + ServiceFailureText(e));
        }
        return;
    }
    // Here the account's client is checked before the row, the reverse of the order in
    // ReplyOrForwardSelectedMessage.
    if (!entry || !entry->Client) {
        Main.Log(kNoAccount);
        return;
    }
    if (!hasRow) {
        Main.Log(kNoMessage);
        return;
    }
    // An archive folder whose account has no EWS client returns without a log line.
    if (S.FCurrentFolderIsEws && !entry->EwsClient)
        return;
    try {
        TWaitCursor wait;
        QByteArray mime;
        if (S.FCurrentFolderIsEws) {
            QString itemId, changeKey;
            if (!SplitEwsKey(row.MsgId, itemId, changeKey))
                throw Exception(QStringLiteral("id EWS invalide"));
            mime = entry->EwsClient->GetMimeContent(entry->Email, itemId, changeKey);
        } else {
            mime = entry->Client->GetMessageMimeBytes(entry->Email, row.MsgId);
        }
        // The MIME bytes from EWS or Graph go to AttachedMessageDraft with the row's subject; no
        // reply mark follows the send.
        const TComposeDraft d = AttachedMessageDraft(*entry->Client, entry->Email, row.Subject, mime);
        wait.Release();
        ShowGraphCompose(entry, d, true, {});
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur transfert en piece jointe : ") + ServiceFailureText(e));
    }
}
