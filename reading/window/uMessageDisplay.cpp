/*
 * Turns one raw message into a TMimeDisplay without touching any widget. PrepareMimeDisplay parses
 * the MIME once, builds the page from the HTML body with inline images written as files to the
 * target folder, and lists every part through AttachmentInfoOfPart. It then reads To, Cc and
 * Delivered-To from the raw header block and builds the contact rows from them.
 */
#include "uMessageDisplay.h"

#include "uImapClient.h"
#include "uJsonUtils.h"
#include "uMessageView.h"
#include "uMimeParser.h"
#include "uPaneAttachments.h"
#include "uPreviewHtml.h"
#include "uRecipientAddresses.h"

TAttachmentInfo AttachmentInfoOfPart(const TMimePartInfo &APart)
{
    TAttachmentInfo info;
    info.Name = APart.FileName;
    info.ContentType = APart.ContentType;
    // The bytes travel as Base64 text; Size is the raw byte count, not the Base64 length.
    info.Base64 = QString::fromLatin1(APart.Data.toBase64());
    info.IsInline = APart.IsInline;
    info.ContentId = APart.ContentId;
    info.Size = APart.Data.size();
    return info;
}

TMimeDisplay PrepareMimeDisplay(const QByteArray &AMime, const TMessagePageTarget &ATarget)
{
    TMimeDisplay d;
    d.Mime = AMime;
    QString html;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(AMime, html);
    if (ATarget.PlainText)
        d.Text = HtmlToText(html);

    QList<TInlineImageCandidate> candidates;
    for (const TMimePartInfo &p : parts)
        if (p.IsInline && !p.ContentId.isEmpty())
            candidates.append({p.ContentId, p.ContentType, [data = p.Data] { return data; }});
    d.Document = MessagePageDocument(
        FinishPreviewPage(PrepareHtmlBody(ReplaceInlineImages(html, candidates, ATarget.ImageFolder,
                                                              ATarget.FilePrefix, &d.InlineFiles),
                                          ATarget.AllowExternal),
                          ATarget.Linkify),
        ATarget.Host, ATarget.AllowExternal);
    d.DocumentUtf8 = d.Document.toUtf8();
    d.AllowExternal = ATarget.AllowExternal;
    html.clear();

    d.Parts.reserve(parts.size());
    for (const TMimePartInfo &p : parts)
        d.Parts.append(AttachmentInfoOfPart(p));
    // What the page does not show is listed, to be saved.
    ListPartsNotShown(d.Parts, d.InlineFiles);
    // An empty message gets the placeholder instead of an extracted block.
    d.Headers = AMime.isEmpty() ? QStringLiteral("(en-tetes indisponibles)") : ExtractHeaderBlock(AMime);

    const QString to = RawHeaderValue(AMime, QStringLiteral("To"));
    const QString cc = RawHeaderValue(AMime, QStringLiteral("Cc"));
    const auto rows = [&d](const QString &AValue, const QString &APosition) {
        for (const QString &piece : SplitAddressList(AValue)) {
            QString name, address;
            // Each piece is split before decoding, so an encoded name cannot be taken for the
            // address.
            SplitNameAddress(piece, name, address);
            // The name is decoded once the address is out of the way.
            d.Recipients.append({DecodeMimeWords(name), address, APosition});
        }
    };
    rows(to, QStringLiteral("Destinataire"));
    rows(cc, QStringLiteral("CC"));
    // The display texts are decoded whole, after the rows were built from the undecoded values.
    d.ToText = DecodeMimeWords(to);
    d.CcText = DecodeMimeWords(cc);
    d.DeliveredTo = RawHeaderValue(AMime, QStringLiteral("Delivered-To")).trimmed();
    return d;
}
