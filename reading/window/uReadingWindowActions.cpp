// The message window's commands: attachments (open, save, copy, drag),
// saving the message, deleting it, replies and forwards through the compose
// launcher, a new message to an address, meeting answers, print and PDF.

#include "uReadingWindow.h"
#include "ServiceCommon.h"
#include "uImapBusy.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uAttachmentSafety.h"
#include "uCleanup.h"
#include "uComposeDrafts.h"
#include "uComposeLaunchLogic.h"
#include "uDialogService.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uPaneAttachments.h"
#include "uPdfExport.h"
#include "uPermissions.h"
#include "uRecipientAddresses.h"
#include "uWholeFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineScript>

namespace {

// Execution ids passed to RunPrintScript. Only the insert id makes the script's callback go on to
// PrintHeaderInserted; a removal script's callback does nothing.
constexpr int kInsertPrintHeader = 90001;
constexpr int kRemovePrintHeader = 90002;

// Shared text for every command that finds no client, mailbox or message id to act on. It is shown
// directly or thrown as an exception's text, so it reaches the user through the caller's catch
// notice.
const QString kNoContext = QStringLiteral("Contexte indisponible pour cet email.");

// The bytes of an attachment, from what it carries or from its server;
// AError gets the failure's text (empty bytes then).
QByteArray AttachmentBytes(const TAttachmentInfo &AInfo, const TMailDetailAccounts *AAccounts,
                           const QString &AUserEmail, const QString &AMessageId, QString &AError)
{
    // Cleared first so callers can tell the two outcomes apart. Empty bytes with an error text
    // means a download failed; empty bytes with no text means no source applied.
    AError.clear();
    // Content carried with the attachment wins, and no server is contacted then.
    if (!AInfo.Base64.isEmpty())
        return QByteArray::fromBase64(AInfo.Base64.toLatin1());
    // Attachments to download belong to Microsoft 365 mailboxes only.
    TMailboxEntry *entry = FindMailDetailAccount(AAccounts, AUserEmail, false);
    // The EWS id is tried before the Graph id, so an attachment carrying both is downloaded
    // through the EWS client.
    if (!AInfo.EwsAttachmentId.isEmpty() && entry && entry->EwsClient) {
        try {
            return entry->EwsClient->DownloadAttachment(AUserEmail, AInfo.EwsAttachmentId);
        } catch (const std::exception &e) {
            AError = QStringLiteral("Erreur téléchargement pièce jointe : ") + ServiceFailureText(e);
            return {};
        }
    }
    // The Graph route also needs the message id, because the attachment is addressed inside its
    // message.
    if (!AInfo.GraphAttachmentId.isEmpty() && entry && entry->Client && !AMessageId.isEmpty()) {
        try {
            return entry->Client->GetAttachmentContentBytes(AUserEmail, AMessageId, AInfo.GraphAttachmentId);
        } catch (const std::exception &e) {
            AError = QStringLiteral("Erreur téléchargement pièce jointe \"%1\" (%2, id=%3) : %4")
                         .arg(AInfo.Name, AInfo.ContentType, AInfo.GraphAttachmentId, ServiceFailureText(e));
            return {};
        }
    }
    // No carried content and no usable server route. The result is empty bytes with AError left
    // empty, which callers report as content unavailable.
    return {};
}

// The name an attachment is opened under in the profile's Temp folder (the
// pane's rule), with the extension of its type when it has none.
QString OpenFileName(const TAttachmentInfo &AInfo)
{
    // A name without an extension gets the one ImageExtensionForMime gives for its content type,
    // so the desktop can pick a program by it.
    QString name = OpenTempFileName(AInfo.Name);
    if (QFileInfo(name).suffix().isEmpty())
        name += ImageExtensionForMime(AInfo.ContentType);
    return name;
}

// Writes a file the user asked for, readable by the user alone; a file it
// replaces stays as it was when the write fails.
bool WriteUserFile(const QString &APath, const QByteArray &ABytes)
{
    // Null error pointer: the caller reports only the path on failure. The permissions give owner
    // read and write only.
    return WriteFileWhole(APath, ABytes, nullptr, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// What both compose forms take of a prepared reply or forward.
template <class TArgs>
void FillComposeFields(TArgs &AArgs, const TPlainReply &AReply, const QString &ABody,
                       const TComposeMailboxList *AMailboxes)
{
    // Used for both TGraphComposeArgs and TImapComposeArgs; any argument type with these members
    // can be filled.
    AArgs.Caption = AReply.Caption;
    AArgs.Subject = AReply.Subject;
    AArgs.ToText = AReply.ToText;
    AArgs.CcText = AReply.CcText;
    AArgs.QuotedBodyHtml = ABody;
    AArgs.Mailboxes = AMailboxes;
}

} // namespace

// Single path for every user-facing notice in this window.
void TfrmMailDetail::Notice(const QString &AText)
{
    ShowInfoMessage(AText);
}

// ---- Attachments --------------------------------------------------------------

const TAttachmentInfo *TfrmMailDetail::SelectedAttachment(QTreeWidget *AList) const
{
    // A null list yields a null item, and so no attachment.
    QTreeWidgetItem *item = AList ? AList->currentItem() : nullptr;
    // A current item can remain set while nothing is selected; only a selected current row counts.
    if (!item || !item->isSelected())
        return nullptr;
    // Any list other than lvAttachments is read as the inline list. The row index is used as the
    // position in the matching list, so rows and list entries must stay in the same order.
    const QList<TAttachmentInfo> &objects = AList == lvAttachments ? FAttachments : FInlineAttachments;
    const int index = AList->indexOfTopLevelItem(item);
    // An index outside the list gives null rather than reading past it.
    return index >= 0 && index < objects.size() ? &objects[index] : nullptr;
}

QByteArray TfrmMailDetail::GetAttachmentBytes(const TAttachmentInfo &AInfo)
{
    QString error;
    QByteArray bytes;
    {
        // The inner block limits the wait cursor to the download, so it is restored before any
        // notice appears.
        TWaitCursor wait;
        bytes = AttachmentBytes(AInfo, FAccounts.get(), FUserEmail, FMessageId, error);
    }
    // Only a download failure is reported here. Empty content with no error is left for the caller
    // to report.
    if (!error.isEmpty())
        Notice(error);
    return bytes;
}

// The bytes of the attachment that a command acts on (AInfo copied into
// ACopy), with the command's log lines; empty, after telling the user, when
// no attachment is chosen or its content is unavailable.
QByteArray TfrmMailDetail::CommandAttachmentBytes(const QString &ACommand, const TAttachmentInfo *AInfo,
                                                  TAttachmentInfo &ACopy)
{
    MailDetailLog(ACommand + QStringLiteral(" : entree"));
    if (!AInfo) {
        MailDetailLog(ACommand + QStringLiteral(" : AInfo non assigne - abandon"));
        Notice(QStringLiteral("Selectionne une piece jointe dans la liste."));
        return {};
    }
    // The attachment is copied into ACopy before the download, so the caller has its name and type
    // for the steps that follow.
    ACopy = *AInfo;
    const QByteArray bytes = GetAttachmentBytes(ACopy);
    MailDetailLog(ACommand + QStringLiteral(" : GetAttachmentBytes -> %1 octet(s)").arg(bytes.size()));
    // When a download failed, GetAttachmentBytes has already shown its error, so the user sees
    // this second notice as well.
    if (bytes.isEmpty())
        Notice(QStringLiteral("Contenu indisponible pour cette piece jointe."));
    return bytes;
}

void TfrmMailDetail::OpenAttachment(const TAttachmentInfo *AInfo)
{
    TAttachmentInfo info;
    const QByteArray bytes = CommandAttachmentBytes(QStringLiteral("OpenAttachment"), AInfo, info);
    if (bytes.isEmpty())
        return;
    // The user confirms with the name and the actual bytes before anything is written. A refusal
    // only logs and stops.
    if (!ConfirmOpenAttachment(info.Name, bytes)) {
        MailDetailLog(QStringLiteral("OpenAttachment : ConfirmOpenAttachment=False - abandon"));
        return;
    }
    // The file is written into the profile's Temp folder under OpenFileName's name.
    // EnsureProfileTempDir is called on each open.
    const QString path = QDir(EnsureProfileTempDir()).filePath(OpenFileName(info));
    MailDetailLog(QStringLiteral("OpenAttachment : ecriture -> ") + path);
    if (!WriteUserFile(path, bytes)) {
        Notice(QStringLiteral("Impossible d'écrire le fichier : ") + path);
        return;
    }
    // The file is marked as downloaded and registered with the temp-file list before the desktop
    // opens it.
    MarkFileFromInternet(path);
    RegisterTempFile(path);
    MailDetailLog(QStringLiteral("OpenAttachment : ShellExecute..."));
    // The result of openUrl is only logged; a failed open is not shown to the user.
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    MailDetailLog(QStringLiteral("OpenAttachment : ShellExecute -> ") + (opened ? QStringLiteral("ok")
                                                                                : QStringLiteral("echec")));
}

void TfrmMailDetail::SaveAttachment(const TAttachmentInfo *AInfo)
{
    TAttachmentInfo info;
    const QByteArray bytes = CommandAttachmentBytes(QStringLiteral("SaveAttachment"), AInfo, info);
    if (bytes.isEmpty())
        return;
    if (!ConfirmSaveAttachment(info.Name, bytes)) {
        MailDetailLog(QStringLiteral("SaveAttachment : ConfirmSaveAttachmentBytes=False - abandon"));
        return;
    }
    // The dialog's file name, filter and default suffix all come from the attachment's sanitized
    // name.
    const TAttachmentSaveDialog setup = AttachmentSaveDialogSetup(SafeFileName(info.Name));
    MailDetailLog(QStringLiteral("SaveAttachment : SaveDialog1.Execute..."));
    QString path = DialogService().SaveFileName(this, QStringLiteral("Enregistrer sous"), setup.FileName, setup.Filter());
    if (path.isEmpty()) {
        MailDetailLog(QStringLiteral("SaveAttachment : SaveDialog1.Execute=False (annule par l'utilisateur)"));
        return;
    }
    // Example: the user types "report" and the setup's suffix is "pdf", so the file is written as
    // "report.pdf". A suffix the user typed is kept as is.
    if (QFileInfo(path).suffix().isEmpty() && !setup.DefaultSuffix.isEmpty())
        path += QLatin1Char('.') + setup.DefaultSuffix;
    if (!WriteUserFile(path, bytes)) {
        Notice(QStringLiteral("Impossible d'écrire le fichier : ") + path);
        return;
    }
    // The saved copy is marked as from the internet but is not registered as a temp file.
    MarkFileFromInternet(path);
    MailDetailLog(QStringLiteral("SaveAttachment : ecrit -> ") + path);
    Notice(QStringLiteral("Piece jointe enregistree : ") + path);
}

// Builds a deferred reader of the attachment's bytes. The lambda captures copies of the info and
// strings plus the shared accounts pointer, and no window pointer, so calling it does not depend
// on this window.
std::function<QByteArray()> MakeAttachmentProvider(const TAttachmentInfo &AInfo, TMailDetailAccountsPtr AAccounts,
                                                  const QString &AUserEmail, const QString &AMessageId)
{
    return [AInfo, AAccounts, AUserEmail, AMessageId] {
        QString error;
        const QByteArray bytes = AttachmentBytes(AInfo, AAccounts.get(), AUserEmail, AMessageId, error);
        // Failure comes out as an exception rather than empty bytes; the error text from
        // AttachmentBytes is not used.
        if (bytes.isEmpty())
            throw Exception(QStringLiteral("contenu de la pièce jointe indisponible"));
        // Same confirmation as for saving; a refusal also throws.
        if (!ConfirmSaveAttachment(AInfo.Name, bytes))
            throw Exception(QStringLiteral("refusé par l'utilisateur"));
        return bytes;
    };
}

// ---- The message as a file ----------------------------------------------------

QByteArray TfrmMailDetail::FetchImapMessage()
{
    // Every failure throws, so each caller's catch block reports it.
    TMailboxEntry *entry = FindOwnMailbox();
    if (!entry || !entry->ImapClient)
        throw Exception(kNoContext);
    // Another operation is running on the same session. This call does not wait for it; it fails
    // with the busy text.
    if (entry->ImapOpBusy.load())
        throw Exception(kImapBusyLine);
    TImapClient &session = *entry->ImapClient;
    // A session that is not logged in is connected again before use.
    if (!session.LoggedIn())
        session.Connect();
    // The main window may have selected another folder on this session since:
    // the message's own folder is selected again, and must be the same one.
    const QString validity = session.SelectedFolder() == FImapFolder && !session.SelectedUidValidity().isEmpty()
                                 ? session.SelectedUidValidity()
                                 : session.SelectFolder(FImapFolder).UidValidity;
    // The first fetch records the folder's UIDVALIDITY, and later fetches compare against it,
    // because a UID identifies a message only under the same validity value. Example: stored
    // "123", server now "456" — the fetch throws instead of reading whatever message now holds the
    // same UID.
    if (FImapUidValidity.isEmpty())
        FImapUidValidity = validity;
    else if (validity != FImapUidValidity)
        throw Exception(QStringLiteral("Le dossier \"%1\" a été recréé sur le serveur : ce message n'y est plus "
                                       "identifiable.")
                            .arg(FImapFolder));
    return session.FetchMessageMimeBytes(FImapUid, QString(), 0);
}

void TfrmMailDetail::btnSaveEmailClick()
{
    // The source check depends on the message kind: EWS needs a client, IMAP needs its mailbox's
    // client, Graph needs a client and a message id. It runs before the dialog, so the user is not
    // asked for a file name when nothing can be fetched.
    const bool hasSource = FIsEws   ? EwsClientOf() != nullptr
                           : FIsImap ? FindOwnMailbox() && FindOwnMailbox()->ImapClient
                                     : GraphClient() && !FMessageId.isEmpty();
    if (!hasSource) {
        Notice(kNoContext);
        return;
    }
    QString path = DialogService().SaveFileName(this, QStringLiteral("Enregistrer l'email"),
                                                SafeFileName(FFullSubject) + QStringLiteral(".eml"),
                                                QStringLiteral("Fichier email (*.eml)"));
    if (path.isEmpty())
        return;
    // A name without a suffix gets ".eml".
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".eml");
    try {
        QByteArray bytes;
        {
            TWaitCursor wait;
            // Clients are looked up again inside the try. A client that has disappeared since the
            // first check ends as the kNoContext notice.
            if (FIsEws) {
                TEwsClient *ews = EwsClientOf();
                if (!ews)
                    throw Exception(kNoContext);
                bytes = ews->GetMimeContent(FUserEmail, FEwsItemId, FEwsChangeKey);
            } else if (FIsImap) {
                bytes = FetchImapMessage();
            } else {
                TGraphClient *client = GraphClient();
                if (!client)
                    throw Exception(kNoContext);
                bytes = client->GetMessageMimeBytes(FUserEmail, FMessageId);
            }
        }
        QString error;
        // A write failure's text is thrown, so it ends in the same notice as a fetch failure.
        if (!WriteFileWhole(path, bytes, &error))
            throw Exception(error);
        Notice(QStringLiteral("Email enregistre : ") + path);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur lors de l'enregistrement : ") + ServiceFailureText(e));
    }
}

// ---- Delete ---------------------------------------------------------------------

void TfrmMailDetail::btnDeleteMessageClick()
{
    // An IMAP window stops here with the kNoContext notice.
    if (FIsImap) {
        // Deleting from an IMAP or JMAP window is not offered.
        Notice(kNoContext);
        return;
    }
    // A missing client or id returns silently, without the notice the other commands show.
    if (FIsEws ? (!EwsClientOf() || FEwsItemId.isEmpty()) : (!GraphClient() || FMessageId.isEmpty()))
        return;
    // The default button is No, so confirming deletion takes a deliberate choice.
    if (DialogService().MessageDialog(QStringLiteral("Supprimer ce message (envoi vers la Corbeille) ?"), mtWarning,
                                      {mbYes, mbNo}, mbNo)
        != mrYes)
        return;
    try {
        TWaitCursor wait;
        if (FIsEws) {
            TEwsClient *ews = EwsClientOf();
            if (!ews)
                throw Exception(kNoContext);
            // EWS deletes the item by id and change key. Graph moves the message to the
            // deleteditems folder.
            ews->DeleteMessage(FUserEmail, FEwsItemId, FEwsChangeKey);
        } else {
            TGraphClient *client = GraphClient();
            if (!client)
                throw Exception(kNoContext);
            client->MoveMessage(FUserEmail, FMessageId, QStringLiteral("deleteditems"));
        }
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur lors de la suppression : ") + ServiceFailureText(e));
        return;
    }
    // The window closes only after the server call succeeds; on failure it stays open with the
    // error shown.
    close();
}

// ---- Replies, forwards, new messages ----------------------------------------------

bool TfrmMailDetail::CheckSendAllowed()
{
    // The send policy is checked for the window's own mailbox before any draft is built.
    if (CanSendFrom(FUserEmail))
        return true;
    Notice(QStringLiteral("L'envoi de messages est interdit depuis la boîte \"") + FUserEmail + QStringLiteral("\"."));
    return false;
}

// Opens the compose form on a Graph draft. ADraftId can be empty, as when NewMessageTo gets no
// draft JSON back.
void TfrmMailDetail::OpenGraphCompose(TGraphClient *AClient, const QString &ADraftId, const TPlainReply &AReply,
                                      const QString &ABody, const QString &AAlias)
{
    TGraphComposeArgs args;
    args.Client = AClient;
    args.UserEmail = FUserEmail;
    args.DraftId = ADraftId;
    FillComposeFields(args, AReply, ABody, MailboxList());
    args.PreferredFromAlias = AAlias;
    ComposeLauncher().ShowCompose(args);
}

void TfrmMailDetail::ReplyOrForward(bool AReplyAll, bool AForward)
{
    if (!CheckSendAllowed())
        return;
    // Replies to EWS messages are still created as Graph drafts, through ArchiveReplyDraft. IMAP
    // replies are built locally from the fetched MIME.
    if (FIsEws) {
        ReplyOrForwardArchive(AReplyAll, AForward);
        return;
    }
    if (FIsImap) {
        ReplyOrForwardImap(AReplyAll, AForward);
        return;
    }
    TGraphClient *client = GraphClient();
    if (!client || FMessageId.isEmpty()) {
        Notice(kNoContext);
        return;
    }
    try {
        TWaitCursor wait;
        // The draft opens without its inline images when they cannot be read.
        const TComposeDraft d = ServerReplyDraft(*client, FUserEmail, FindOwnMailbox(), FMessageId, AReplyAll, AForward, {});
        OpenGraphCompose(client, d.DraftId, d.Reply, d.BodyHtml, d.FromAlias);
    } catch (const EGraphError &e) {
        // When the server rejects the message as a reference (the code is matched in any letter
        // case), the reply is built locally instead. Any other Graph error is only reported.
        if (e.GraphErrorCode().compare(QLatin1String("ErrorInvalidReferenceItem"), Qt::CaseInsensitive) == 0)
            ReplyOrForwardManually(AReplyAll, AForward);
        else
            Notice(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::ReplyOrForwardManually(bool AReplyAll, bool AForward)
{
    TGraphClient *client = GraphClient();
    if (!client) {
        Notice(kNoContext);
        return;
    }
    try {
        TWaitCursor wait;
        // No preferred From alias is passed on this fallback route.
        const TComposeDraft d = LocalReplyDraft(*client, FUserEmail, FMessageId, AReplyAll, AForward);
        OpenGraphCompose(client, d.DraftId, d.Reply, d.BodyHtml, QString());
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur creation brouillon (repli manuel) : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::ReplyOrForwardArchive(bool AReplyAll, bool AForward)
{
    TGraphClient *client = GraphClient();
    if (!client) {
        Notice(kNoContext);
        return;
    }
    try {
        TWaitCursor wait;
        // The notice callback lets ArchiveReplyDraft report problems to the user while still
        // returning a draft.
        const TComposeDraft d = ArchiveReplyDraft(*client, EwsClientOf(), FUserEmail, FEwsHeader, FEwsBodyHtml,
                                                  FEwsAttachments, AReplyAll, AForward,
                                                  [this](const QString &ALine) { Notice(ALine); });
        OpenGraphCompose(client, d.DraftId, d.Reply, d.BodyHtml, QString());
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur création brouillon (archive) : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::OpenImapCompose(TMailboxEntry *AOwn, const TPlainReply &AReply, const QString &ABody,
                                     const QList<TMimePartInfo> &AAttachments)
{
    TImapComposeArgs args;
    args.ImapEntry = AOwn;
    FillComposeFields(args, AReply, ABody, MailboxList());
    args.InitialAttachments = AAttachments;
    ComposeLauncher().ShowCompose(args);
}

void TfrmMailDetail::ReplyOrForwardImap(bool AReplyAll, bool AForward)
{
    TMailboxEntry *own = FindOwnMailbox();
    if (!own || !own->ImapClient) {
        Notice(kNoContext);
        return;
    }
    try {
        TMimeReplyDraft d;
        {
            // The wait cursor block ends before the compose form opens.
            TWaitCursor wait;
            TListReplySource source;
            // Sender and date are taken from the window's labels as they are displayed.
            source.Sender = lblFrom->text();
            source.Received = lblDate->text();
            source.Subject = FFullSubject;
            // FetchImapMessage can throw for a busy session or a changed UIDVALIDITY; both are
            // caught below.
            d = MimeReplyDraft(FetchImapMessage(), source, own->Email, own->Aliases, AReplyAll, AForward);
        }
        OpenImapCompose(own, d.Reply, d.BodyHtml, d.Attachments);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur préparation réponse/transfert (IMAP) : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::ForwardImapAsAttachment()
{
    TMailboxEntry *own = FindOwnMailbox();
    if (!own || !own->ImapClient) {
        Notice(kNoContext);
        return;
    }
    try {
        TMimePartInfo part;
        {
            TWaitCursor wait;
            part.Data = FetchImapMessage();
        }
        // The whole message becomes one message/rfc822 attachment with an empty body. No server
        // draft is created on the IMAP route.
        part.ContentType = QStringLiteral("message/rfc822");
        part.FileName = ForwardedMessageFileName(FFullSubject);
        TPlainReply reply;
        reply.Caption = QStringLiteral("Transferer en piece jointe");
        reply.Subject = QStringLiteral("Tr : ") + FFullSubject;
        OpenImapCompose(own, reply, QString(), {part});
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur transfert en piece jointe (IMAP) : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::btnForwardAttachClick()
{
    if (!CheckSendAllowed())
        return;
    if (FIsImap) {
        ForwardImapAsAttachment();
        return;
    }
    TGraphClient *client = GraphClient();
    // EWS needs both clients: the MIME comes from EWS, but the draft is built in Graph.
    const bool ready = FIsEws ? EwsClientOf() && client : client && !FMessageId.isEmpty();
    if (!ready) {
        Notice(kNoContext);
        return;
    }
    try {
        TWaitCursor wait;
        // EwsClientOf is called again here; `ready` has already checked it for non-null.
        const QByteArray mime = FIsEws ? EwsClientOf()->GetMimeContent(FUserEmail, FEwsItemId, FEwsChangeKey)
                                       : client->GetMessageMimeBytes(FUserEmail, FMessageId);
        const TComposeDraft d = AttachedMessageDraft(*client, FUserEmail, FFullSubject, mime);
        OpenGraphCompose(client, d.DraftId, d.Reply, QString(), QString());
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur transfert en piece jointe : ") + ServiceFailureText(e));
    }
}

void TfrmMailDetail::NewMessageTo(const QString &AToText)
{
    if (!CheckSendAllowed())
        return;
    // For IMAP the compose form opens directly; no server draft is made.
    if (FIsImap) {
        TMailboxEntry *own = FindOwnMailbox();
        if (!own) {
            Notice(kNoContext);
            return;
        }
        TImapComposeArgs args;
        args.ImapEntry = own;
        args.Caption = QStringLiteral("Nouveau message");
        args.ToText = AToText;
        args.Mailboxes = MailboxList();
        ComposeLauncher().ShowCompose(args);
        return;
    }
    TGraphClient *client = GraphClient();
    if (!client) {
        Notice(kNoContext);
        return;
    }
    try {
        TWaitCursor wait;
        // A Graph draft is created first. Its id is read from the JSON "id"; if no JSON comes
        // back, the id is empty.
        const TGraphJsonPtr draft = client->CreateDraftMessage(FUserEmail, QString());
        TPlainReply reply;
        reply.Caption = QStringLiteral("Nouveau message");
        reply.ToText = AToText;
        OpenGraphCompose(client, draft ? JsonStr(*draft, QStringLiteral("id"), QString()) : QString(), reply,
                         QString(), QString());
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    }
}

// ---- Meeting answers ------------------------------------------------------------

void TfrmMailDetail::SendMeetingResponse(const QString &AAction, const QString &ACaption)
{
    TGraphClient *client = GraphClient();
    // Without an event id or a Graph client, the call does nothing and shows no notice.
    if (FMeetingEventId.isEmpty() || !client)
        return;
    try {
        TWaitCursor wait;
        // Matching ignores case, so "Accept" counts. Any action other than accept or decline,
        // including an empty one, sends a tentative answer.
        if (AAction.compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0)
            client->AcceptEvent(FUserEmail, FMeetingEventId, QString(), true);
        else if (AAction.compare(QLatin1String("decline"), Qt::CaseInsensitive) == 0)
            client->DeclineEvent(FUserEmail, FMeetingEventId, QString(), true);
        else
            client->TentativelyAcceptEvent(FUserEmail, FMeetingEventId, QString(), true);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Echec de l'envoi de la réponse : ") + ServiceFailureText(e));
        return;
    }
    // The panel is hidden only after success, so the user can retry after a failure.
    pnlMeetingResponse->setVisible(false);
    // Ampersands are stripped from the caption; for example "&Accepter" shows as "Accepter".
    Notice(QStringLiteral("Réponse \"") + QString(ACaption).remove(QLatin1Char('&'))
           + QStringLiteral("\" envoyée à l'organisateur."));
}

// ---- Print and PDF ----------------------------------------------------------------

void TfrmMailDetail::RunPrintScript(const QString &AScript, int AExecutionId)
{
    // The QPointer guards against the window being destroyed before the asynchronous script
    // callback runs.
    QPointer<TfrmMailDetail> self(this);
    WVBrowser1->page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld, [self, AExecutionId](const QVariant &) {
        if (self && AExecutionId == kInsertPrintHeader)
            self->PrintHeaderInserted();
    });
}

void TfrmMailDetail::btnPrintClick()
{
    if (!WVBrowser1->PageLoaded() || WVBrowser1->CurrentDocument().isEmpty()) {
        Notice(QStringLiteral("Le message n'est pas encore chargé."));
        return;
    }
    // An empty path tells PrintHeaderInserted this run goes to a printer.
    FPrintToPdfPath.clear();
    RunPrintScript(PrintHeaderScript(lblFrom->text(), FDetailToText, FDetailCcText, FFullSubject, lblDate->text()),
                   kInsertPrintHeader);
}

void TfrmMailDetail::btnPrintPdfClick()
{
    if (!WVBrowser1->PageLoaded() || WVBrowser1->CurrentDocument().isEmpty()) {
        Notice(QStringLiteral("Le message n'est pas encore chargé."));
        return;
    }
    // Cancelling the file dialog returns an empty path, which ends the command before any script
    // runs.
    FPrintToPdfPath = AskPdfFileName(this, FFullSubject);
    if (FPrintToPdfPath.isEmpty())
        return;
    RunPrintScript(PrintHeaderScript(lblFrom->text(), FDetailToText, FDetailCcText, FFullSubject, lblDate->text()),
                   kInsertPrintHeader);
}

void TfrmMailDetail::PrintHeaderInserted()
{
    // Runs once the header is in the page. A non-empty path means PDF export; an empty one means
    // printing.
    if (!FPrintToPdfPath.isEmpty()) {
        const QPageLayout a4(QPageSize(QSizeF(8.27, 11.69), QPageSize::Inch), QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        QPointer<TfrmMailDetail> self(this);
        // Single-shot connection: it is dropped after the first signal, so repeated exports do not
        // pile up handlers.
        QObject::connect(WVBrowser1->page(), &QWebEnginePage::pdfPrintingFinished, this,
                         [self](const QString &, bool AOk) {
                             if (self)
                                 self->PdfFinished(AOk);
                         },
                         Qt::SingleShotConnection);
        WVBrowser1->page()->printToPdf(FPrintToPdfPath, a4);
        return;
    }
    // Kept as a shared pointer in FActivePrinter so the printer outlives this method while
    // asynchronous printing goes on.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // The AskPrinter hook is used when it is set; otherwise the standard print dialog is shown.
    const bool chosen = AskPrinter ? AskPrinter(*printer) : [&] {
        QPrintDialog dialog(printer.get(), this);
        return dialog.exec() == QDialog::Accepted;
    }();
    // Cancelling still runs PrintFinished, which removes the inserted header.
    if (!chosen) {
        PrintFinished();
        return;
    }
    FActivePrinter = printer;
    QObject::connect(WVBrowser1, &QWebEngineView::printFinished, this, [this](bool) { PrintFinished(); },
                     Qt::SingleShotConnection);
    WVBrowser1->print(printer.get());
}

void TfrmMailDetail::PdfFinished(bool ASuccess)
{
    // Reads the path and clears it at once, so the next print or export starts from an empty path.
    const QString path = std::exchange(FPrintToPdfPath, QString());
    // The header is removed whether or not the export succeeded.
    RunPrintScript(RemovePrintHeaderScript(), kRemovePrintHeader);
    if (ASuccess && !path.isEmpty())
        OfferToOpenPdf(path);
    else
        DialogService().MessageDialog(QStringLiteral("Impossible d'enregistrer le PDF."), mtError, {mbOK}, mbOK);
}

void TfrmMailDetail::PrintFinished()
{
    // Releases the printer kept alive for the asynchronous print.
    FActivePrinter.reset();
    RunPrintScript(RemovePrintHeaderScript(), kRemovePrintHeader);
}
