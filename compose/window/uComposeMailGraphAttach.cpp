// The attachments of a Microsoft 365 window live on its server draft from
// the moment they are added: past the size threshold the user may send the
// file to the organisation's web space instead, and the message then
// carries a download link. Removing a tile deletes the file where it went.
// These requests block the window under the hourglass.

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uComposeGraphSendLogic.h"
#include "uComposeMail.h"
#include "uComposeWebSpace.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"


namespace {

// Turns a missing client into an Exception, so the callers' catch blocks show it like any other
// service failure.
TGraphClient &RequireClient(TGraphClient *AClient)
{
    if (!AClient)
        throw Exception(QStringLiteral("la boîte aux lettres n'est plus disponible."));
    return *AClient;
}

} // namespace

void TfrmCompose::ListDraftAttachments(TGraphClient *AClient)
{
    // Does nothing without a client or a server draft id.
    if (!AClient || FDraftId.isEmpty())
        return;
    try {
        const TGraphJsonPtr list = AClient->GetAttachments(FUserEmail, FDraftId);
        const QList<TComposeAttachment> tiles =
            TilesOfDraftAttachments(DraftUserAttachments(list ? JsonMember(*list, "value") : nullptr));
        if (tiles.isEmpty())
            return;
        FAttachments.append(tiles);
        RebuildAttachmentList();
    } catch (...) {
        // The window opens without them.
    }
}

void TfrmCompose::AddGraphAttachment(const QString &AName, const QString &AContentType, const QByteArray &AData)
{
    // The threshold comes from the settings in MB. AttachThresholdAsk decides which question, if
    // any, this file's size brings up for the list as it stands.
    const int threshold = AppSettings::LargeAttachmentThresholdMB.load();
    const QString uploadUrl = GAuthUploadServerUrl();
    const TAttachThresholdAsk ask = AttachThresholdAsk(true, FAttachments, AData.size(), threshold, uploadUrl);
    bool toWebSpace = false;
    if (ask == TAttachThresholdAsk::WebSpaceOrAttach) {
        const int answer = AskYesNoCancel(AttachThresholdQuestion(ask, threshold), QStringLiteral("Espace Web"),
                                          QStringLiteral("Joindre au mail"), QStringLiteral("Annuler"));
        // Any answer other than Yes or No, such as Cancel or closing the dialog, abandons the
        // file.
        if (answer != mrYes && answer != mrNo)
            return;
        toWebSpace = answer == mrYes;
    } else if (ask == TAttachThresholdAsk::AttachAnyway) {
        // Button 0, "Joindre au mail", is the default, and button 1 cancels.
        if (ShowChoiceDialog(AttachThresholdQuestion(ask, threshold), mtConfirmation,
                             {QStringLiteral("Joindre au mail"), QStringLiteral("Annuler")}, {mrYes, mrCancel}, 0, 1)
            != mrYes)
            return;
    }

    TComposeAttachment a;
    a.DisplayName = AName;
    a.SizeBytes = AData.size();
    if (toWebSpace) {
        TWebSpaceUpload up;
        try {
            // The hourglass lasts only for the request.
            TWaitCursor wait;
            up = UploadToWebServer(uploadUrl, AName, AContentType, AData);
        } catch (const std::exception &e) {
            ShowInfoMessage(QStringLiteral("Erreur lors de l'envoi vers l'espace web : ") + ServiceFailureText(e));
            return;
        }
        // The link goes into the body only when an editor host exists; the tile is added either
        // way.
        if (FEditorHost)
            FEditorHost->ExecJS(
                JsCall(QStringLiteral("InsertSignatureHtml"), {JsonQuote(WebSpaceLinkHtml(up.Link, AName, a.SizeBytes))}));
        a.IsWebLink = true;
        // The file and key are kept so that RemoveAttachmentFromServer can delete the upload
        // later.
        a.WebLinkFile = up.File;
        a.WebLinkKey = up.Key;
    } else {
        try {
            TWaitCursor wait;
            // The returned id is what removal and download use later. The tile is added only after
            // the upload succeeds.
            a.AttachmentId =
                AddGraphDraftFile(RequireClient(GraphClient()), FUserEmail, FDraftId, AName, AContentType, AData);
        } catch (const std::exception &e) {
            ShowInfoMessage(QStringLiteral("Erreur lors de la jonction du fichier : ") + ServiceFailureText(e));
            return;
        }
    }
    FAttachments.append(a);
    RebuildAttachmentList();
}

bool TfrmCompose::RemoveAttachmentFromServer(const TComposeAttachment &AAttachment)
{
    // Returns true when the tile may go. On any failure it returns false after a message, so the
    // tile stays.
    if (AAttachment.IsWebLink) {
        // A web link without a file or key has nothing to delete on the server.
        if (AAttachment.WebLinkFile.isEmpty() || AAttachment.WebLinkKey.isEmpty())
            return true;
        try {
            TWaitCursor wait;
            DeleteWebServerFile(GAuthUploadServerUrl(), AAttachment.WebLinkFile, AAttachment.WebLinkKey);
        } catch (const std::exception &e) {
            ShowInfoMessage(QStringLiteral("Erreur lors de la suppression sur l'espace web : ") + ServiceFailureText(e));
            return false;
        }
        return true;
    }
    // Windows other than Microsoft 365 keep attachments only in memory, so there is nothing to
    // remove on a server.
    if (FKind != TComposeKind::Graph)
        return true;
    if (AAttachment.AttachmentId.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Impossible de retirer cette pièce jointe (identifiant inconnu)."));
        return false;
    }
    try {
        TWaitCursor wait;
        RequireClient(GraphClient()).DeleteAttachment(FUserEmail, FDraftId, AAttachment.AttachmentId);
    } catch (const std::exception &e) {
        ShowInfoMessage(QStringLiteral("Erreur lors du retrait de la pièce jointe : ") + ServiceFailureText(e));
        return false;
    }
    return true;
}

QByteArray TfrmCompose::ComposeAttachmentBytes(const TComposeAttachment &AAttachment)
{
    // Bytes already in memory are used as they are. Without an attachment id there is nothing to
    // download, so the same empty bytes come back.
    if (!AAttachment.RawBytes.isEmpty() || AAttachment.AttachmentId.isEmpty())
        return AAttachment.RawBytes;
    TGraphClient *client = GraphClient();
    // Without a client, or after a failed download, the result is empty. Callers get the same
    // empty array for an empty file and for a failure.
    if (!client)
        return QByteArray();
    try {
        TWaitCursor wait;
        return client->GetAttachmentContentBytes(FUserEmail, FDraftId, AAttachment.AttachmentId);
    } catch (const std::exception &e) {
        ShowInfoMessage(QStringLiteral("Erreur téléchargement pièce jointe \"%1\" : %2")
                            .arg(AAttachment.DisplayName, ServiceFailureText(e)));
        return QByteArray();
    }
}
