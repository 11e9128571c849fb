/*
 * Drives the Graph side of sending: adding a file to a draft by simple request or upload session,
 * copying one draft's attachments to another, uploading inline images, sending, filing the sent
 * message, and building the save-to-folder menu. RunGraphSend updates the draft, uploads images,
 * sends, calls OnAccepted, then optionally files the message; exceptions from the update or the
 * send propagate, while inline-image and filing failures become warning lines in the returned
 * text. CopyDraftAttachments refuses the whole copy, before adding anything, when any attachment
 * is a link to an online file.
 */
#include "uComposeGraphSendLogic.h"

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uComposeAttachmentsLogic.h"
#include "uException.h"
#include "uJsonUtils.h"
#include "uImapClient.h"
#include "uMimeBuilder.h"

const QString kInlineImageWarningPrefix = QStringLiteral("Erreur lors de l'envoi d'une image intégrée : ");
const QString kSentItemsFolderId = QStringLiteral("sentitems");
const QString kSentItemsFolderLabel = QStringLiteral("Éléments envoyés");

QString AddGraphDraftFile(TGraphClient &AClient, const QString &AUserEmail, const QString &ADraftId,
                          const QString &AName, const QString &AContentType, const QByteArray &AData)
{
    if (NeedsUploadSession(AData.size()))
        return AClient.AddLargeFileAttachment(AUserEmail, ADraftId, AName, AContentType, AData);
    return AClient.AddFileAttachment(AUserEmail, ADraftId, AName, AContentType, AData);
}

QList<TCarriedAttachment> CopyDraftAttachments(TGraphClient &AFrom, const QString &AFromEmail,
                                               const QString &AFromDraft, TGraphClient &ATo, const QString &AToEmail,
                                               const QString &AToDraft)
{
    // A missing answer or "value" gives no attachments, so nothing is copied and the list is
    // empty.
    const TGraphJsonPtr list = AFrom.GetAttachments(AFromEmail, AFromDraft);
    const QList<TDraftAttachment> attachments = DraftUserAttachments(list ? JsonMember(*list, "value") : nullptr);
    // Nothing is added before every attachment is known to be carried.
    for (const TDraftAttachment &a : attachments)
        if (a.Kind == TDraftAttachmentKind::Reference)
            throw Exception(QStringLiteral("la pièce jointe \"%1\" est un lien vers un fichier en ligne : elle ne peut "
                                           "pas être recopiée dans l'autre boîte.")
                                .arg(a.Name));
    QList<TCarriedAttachment> carried;
    for (const TDraftAttachment &a : attachments) {
        TCarriedAttachment c;
        c.OldId = a.Id;
        c.Name = a.Name;
        // A missing content type becomes application/octet-stream.
        QString type = a.ContentType.isEmpty() ? QStringLiteral("application/octet-stream") : a.ContentType;
        if (a.Kind == TDraftAttachmentKind::Item) {
            // The attached message as MIME.
            if (!c.Name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                c.Name += QStringLiteral(".eml");
            type = QStringLiteral("message/rfc822");
        }
        // Item attachments, and files the list gave without bytes, are fetched one by one;
        // otherwise the list's bytes are reused.
        const QByteArray content = a.Kind == TDraftAttachmentKind::Item || !a.HasContent
                                       ? AFrom.GetAttachmentContentBytes(AFromEmail, AFromDraft, a.Id)
                                       : a.Content;
        // The size recorded is that of the bytes sent, not the size the list reported.
        c.Size = content.size();
        // An exception here leaves the attachments already added on the target draft.
        c.NewId = AddGraphDraftFile(ATo, AToEmail, AToDraft, c.Name, type, content);
        carried.append(c);
    }
    return carried;
}

QStringList UploadInlineImages(TGraphClient &AClient, const QString &AUserEmail, const QString &ADraftId,
                               const QList<TInlineImage> &AImages)
{
    QStringList warnings;
    for (int i = 0; i < AImages.size(); ++i) {
        const TInlineImage &image = AImages[i];
        try {
            // Images are named from image001 in list order; each failure is caught alone so the
            // rest still upload.
            AClient.AddInlineImageAttachment(AUserEmail, ADraftId, InlineImageFileName(i + 1, image.MimeType),
                                             image.MimeType, image.ContentId, image.Data);
        } catch (const std::exception &e) {
            warnings << kInlineImageWarningPrefix + ServiceFailureText(e);
        }
    }
    return warnings;
}

QString MoveFailedWarning(const QString &AFolderLabel, const QString &AError)
{
    return QStringLiteral("Message envoyé mais non déplacé vers \"%1\" (reste dans Éléments envoyés) : %2")
        .arg(AFolderLabel, AError);
}

QString RunGraphSend(const TGraphSendJob &AJob)
{
    TGraphClient &client = *AJob.Twin;
    // The draft is rewritten before the images go, so they join its final version before the send.
    client.UpdateDraftMessage(AJob.UserEmail, AJob.DraftId, AJob.Subject, AJob.BodyHtml, AJob.To, AJob.Cc, AJob.Bcc,
                              AJob.HighImportance, AJob.DeliveryReceipt, AJob.ReadReceipt);
    QStringList warnings = UploadInlineImages(client, AJob.UserEmail, AJob.DraftId, AJob.Images);
    client.SendDraftMessage(AJob.UserEmail, AJob.DraftId);
    // OnAccepted runs once the send succeeded and before filing, so a filing failure cannot hide
    // that the message left.
    if (AJob.OnAccepted)
        AJob.OnAccepted();
    if (AJob.WantsMove) {
        try {
            // A setup error becomes a filing warning, since the message is already sent.
            if (!AJob.MoveSetupError.isEmpty())
                throw Exception(AJob.MoveSetupError);
            if (AJob.SameMailbox) {
                client.MoveMessage(AJob.UserEmail, AJob.DraftId, AJob.MoveFolderId);
            } else if (AJob.MoveTwin || AJob.MoveSession) {
                // The sender's copy goes only once the other one is filed.
                const QByteArray mime = client.GetMessageMimeBytes(AJob.UserEmail, AJob.DraftId);
                if (AJob.MoveTwin) {
                    AJob.MoveTwin->ImportMimeMessage(AJob.MoveEmail, AJob.MoveFolderId, mime);
                } else {
                    AJob.MoveSession->Connect();
                    AJob.MoveSession->AppendMessage(AJob.MoveFolderId, mime, true, QString());
                    try {
                        AJob.MoveSession->Logout();
                    } catch (const std::exception &) {
                        // the copy is filed; a lost goodbye changes nothing
                    }
                }
                // The sender's copy is deleted only after the import or append succeeded; a
                // failure before skips the delete and leaves it in Sent Items.
                client.DeleteMessage(AJob.UserEmail, AJob.DraftId);
            } else {
                client.MoveMessageCrossMailbox(AJob.UserEmail, AJob.DraftId, AJob.MoveEmail, AJob.MoveFolderId, true,
                                               false);
            }
        } catch (const std::exception &e) {
            warnings << MoveFailedWarning(AJob.MoveFolderLabel, ServiceFailureText(e));
        }
    }
    // Warnings are separated by CRLF; with none the result is empty.
    return warnings.join(QStringLiteral("\r\n")).trimmed();
}

QList<TSaveToFolderItem> SaveToFolderMenuItems(const TSaveToFolderState &AState)
{
    const auto same = [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; };
    // A choice counts only while Pending is set.
    const bool choiceIsSentItems = AState.Pending && same(AState.ChoiceFolderId, kSentItemsFolderId);
    // The folder id is compared exactly, the mailbox ignoring case.
    const bool choiceIsCurrent = AState.Pending && !AState.InitialFolderId.isEmpty()
                                 && AState.ChoiceFolderId == AState.InitialFolderId
                                 && same(AState.ChoiceEmail, AState.UserEmail);
    QList<TSaveToFolderItem> items;
    // The label test leaves out the first letter so that "Éléments envoyés"
    // and "éléments envoyés" match alike.
    if (!AState.InitialFolderId.isEmpty() && same(AState.UserEmail, AState.InitialMailboxEmail)
        && !same(AState.InitialFolderId, kSentItemsFolderId)
        && !AState.InitialFolderLabel.toLower().contains(QStringLiteral("léments envoyés")))
        items.append({QStringLiteral("Dossier courant : ") + AState.InitialFolderLabel, choiceIsCurrent,
                      TSaveToFolderAction::CurrentFolder});
    // The chosen folder gets its own checked item only when it is neither the current folder nor
    // Sent Items.
    if (AState.Pending && !choiceIsCurrent && !choiceIsSentItems)
        items.append({QStringLiteral("Dossier choisi : ") + AState.ChoiceLabel, true, TSaveToFolderAction::ChosenFolder});
    // Sent Items is checked when nothing is pending or it was chosen; when the current folder was
    // chosen, that item is checked instead.
    items.append({kSentItemsFolderLabel, !AState.Pending || choiceIsSentItems, TSaveToFolderAction::SentItems});
    // Always last, never checked.
    items.append({QStringLiteral("Choisir un autre dossier..."), false, TSaveToFolderAction::OtherFolder});
    return items;
}
