// The message window's browser: the page it shows (inline images written to
// the window's own folder, the pipeline of every reading view), the inline
// image behind an address of the page, and the image menu's two items.

#include "uReadingWindow.h"

#include "uAppSettings.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uPreviewHtml.h"

#include <QUrl>

void TfrmMailDetail::ShowHtml(const QString &AHtml)
{
    // Every page goes through FinishPreviewPage with both settings read at the moment of showing,
    // so a changed setting affects only later pages.
    WVBrowser1->ShowPage(FinishPreviewPage(AHtml, AppSettings::LinkifyPlainUrls.load()),
                         AppSettings::AllowExternalContent.load());
}

void TfrmMailDetail::ShowHtmlBody(const QString &AHtml)
{
    // The body gets PrepareHtmlBody first, then the finishing step in ShowHtml.
    ShowHtml(PrepareHtmlBody(AHtml, AppSettings::AllowExternalContent.load()));
}

QString TfrmMailDetail::ReplaceCidWithGraphAttachments(const QString &AHtml, const TJson *AAttachments)
{
    QList<TInlineImageCandidate> candidates;
    // A null or non-array value leaves the candidate list empty, so the HTML is passed to
    // ReplaceInlineImages with nothing to substitute.
    if (AAttachments && AAttachments->is_array()) {
        for (const TJson &a : *AAttachments) {
            const QString cid = a.is_object() ? JsonStr(a, QStringLiteral("contentId"), QString()) : QString();
            const QString base64 = a.is_object() ? JsonStr(a, QStringLiteral("contentBytes"), QString()) : QString();
            // Entries without a content id or without content are skipped: without both, an image
            // can be neither matched nor written.
            if (cid.isEmpty() || base64.isEmpty())
                continue;
            // Decoding is deferred to a lambda holding the base64 text. The content type defaults
            // to application/octet-stream.
            candidates.append({cid, JsonStr(a, QStringLiteral("contentType"), QStringLiteral("application/octet-stream")),
                               [base64] { return QByteArray::fromBase64(base64.toLatin1()); }});
        }
    }
    return ReplaceInlineImages(AHtml, candidates, FInlineTempDir, WVBrowser1->FilePrefix(), &FInlineFiles);
}

QString TfrmMailDetail::ReplaceCidWithEwsAttachments(const QString &AHtml,
                                                     const QList<TEwsAttachmentInfo> &AAttachments)
{
    QList<TInlineImageCandidate> candidates;
    for (const TEwsAttachmentInfo &a : AAttachments) {
        if (a.ContentId.isEmpty())
            continue;
        // The download is deferred. The lambda captures the window and the attachment id, and
        // looks up the EWS client only when called; with no client it yields empty bytes.
        candidates.append({a.ContentId, a.ContentType, [this, id = a.Id] {
                               TEwsClient *ews = EwsClientOf();
                               return ews ? ews->DownloadAttachment(FUserEmail, id) : QByteArray();
                           }});
    }
    // Both routes write into FInlineTempDir and record each file in FInlineFiles, which
    // InlineAttachmentOfFile later reads.
    return ReplaceInlineImages(AHtml, candidates, FInlineTempDir, WVBrowser1->FilePrefix(), &FInlineFiles);
}

const TAttachmentInfo *TfrmMailDetail::FindInlineAttachmentByUri(const QString &AUri) const
{
    // The page address is turned into a file name using the browser's FilePrefix, then looked up
    // by that name.
    return InlineAttachmentOfFile(ImageFileOfUrl(AUri, WVBrowser1->FilePrefix()));
}

const TAttachmentInfo *TfrmMailDetail::InlineAttachmentOfFile(const QString &AFileName) const
{
    if (AFileName.isEmpty())
        return nullptr;
    // FInlineFiles maps a file name to a content id. It is matched against each inline
    // attachment's trimmed content id, ignoring case.
    const auto it = FInlineFiles.constFind(AFileName);
    if (it != FInlineFiles.constEnd())
        for (const TAttachmentInfo &info : FInlineAttachments)
            if (info.ContentId.trimmed().compare(*it, Qt::CaseInsensitive) == 0) {
                MailDetailLog(QStringLiteral("FindInlineAttachmentByUri : trouve, Name=\"%1\"").arg(info.Name));
                return &info;
            }
    MailDetailLog(QStringLiteral("FindInlineAttachmentByUri : AUCUNE correspondance"));
    return nullptr;
}

void TfrmMailDetail::InlineImageAction(const QString &AFileName, bool ASave)
{
    // Looked up again: the menu keeps a file name, not the attachment.
    const TAttachmentInfo *info = InlineAttachmentOfFile(AFileName);
    MailDetailLog(QStringLiteral("CustomItemSelected : \"%1\" -> %2")
                      .arg(ASave ? QStringLiteral("Enregistrer l'image sous...") : QStringLiteral("Ouvrir l'image"),
                           ASave ? QStringLiteral("SaveAttachment") : QStringLiteral("OpenAttachment")));
    if (ASave)
        SaveAttachment(info);
    else
        OpenAttachment(info);
}
