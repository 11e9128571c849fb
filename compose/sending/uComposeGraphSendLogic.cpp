#include "uComposeGraphSendLogic.h"

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uComposeAttachmentsLogic.h"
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

QStringList UploadInlineImages(TGraphClient &AClient, const QString &AUserEmail, const QString &ADraftId,
                               const QList<TInlineImage> &AImages)
{
    QStringList warnings;
    for (int i = 0; i < AImages.size(); ++i) {
        const TInlineImage &image = AImages[i];
        try {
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
    client.UpdateDraftMessage(AJob.UserEmail, AJob.DraftId, AJob.Subject, AJob.BodyHtml, AJob.To, AJob.Cc, AJob.Bcc,
                              AJob.HighImportance, AJob.DeliveryReceipt, AJob.ReadReceipt);
    QStringList warnings = UploadInlineImages(client, AJob.UserEmail, AJob.DraftId, AJob.Images);
    client.SendDraftMessage(AJob.UserEmail, AJob.DraftId);
    if (AJob.OnAccepted)
        AJob.OnAccepted();
    if (AJob.WantsMove) {
        try {
            if (AJob.SameMailbox)
                client.MoveMessage(AJob.UserEmail, AJob.DraftId, AJob.MoveFolderId);
            else
                client.MoveMessageCrossMailbox(AJob.UserEmail, AJob.DraftId, AJob.MoveEmail, AJob.MoveFolderId, true,
                                               false);
        } catch (const std::exception &e) {
            warnings << MoveFailedWarning(AJob.MoveFolderLabel, ServiceFailureText(e));
        }
    }
    return warnings.join(QStringLiteral("\r\n")).trimmed();
}

QList<TSaveToFolderItem> SaveToFolderMenuItems(const TSaveToFolderState &AState)
{
    const auto same = [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; };
    const bool choiceIsSentItems = AState.Pending && same(AState.ChoiceFolderId, kSentItemsFolderId);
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
    if (AState.Pending && !choiceIsCurrent && !choiceIsSentItems)
        items.append({QStringLiteral("Dossier choisi : ") + AState.ChoiceLabel, true, TSaveToFolderAction::ChosenFolder});
    items.append({kSentItemsFolderLabel, !AState.Pending || choiceIsSentItems, TSaveToFolderAction::SentItems});
    items.append({QStringLiteral("Choisir un autre dossier..."), false, TSaveToFolderAction::OtherFolder});
    return items;
}
