/*
 * Pure functions behind the compose launch that work on strings, parsed MIME parts and files only,
 * with no state shared between calls. InlineCidPartsAsDataUrls and PrepareQuotedBody ready a body
 * for quoting. ReplyOrForwardCaption and ReplyAllCopies feed BuildListReply, which fills a
 * TPlainReply for a list message. ReadSendToAttachments turns send-to files into parts and reports
 * each dropped file as a line in the caller's log list.
 */
#include "uComposeLaunchLogic.h"

#include "uJsonUtils.h"
#include "uPreviewHtml.h"
#include "uRecipientAddresses.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// A media type that may stand inside an attribute as it is.
bool IsPlainMediaType(const QString &AType)
{
    // Accepts a single slash between two runs of token characters, with no space, quote, semicolon
    // or equals sign: "image/png" passes, while "image/png; name=a" fails and the caller falls
    // back to the generic binary type.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    return plain.match(AType).hasMatch();
}

QString LowerAddress(const QString &AAddress)
{
    QString lower = AAddress.trimmed();
    for (QChar &c : lower)
        if (c.unicode() < 128)
            c = c.toLower();
    return lower;
}

} // namespace

QString InlineCidPartsAsDataUrls(const QString &AHtml, const QList<TMimePartInfo> &AParts)
{
    QString html = AHtml;
    for (const TMimePartInfo &part : AParts) {
        const QString id = part.ContentId.trimmed();
        if (!part.IsInline || id.isEmpty())
            continue;
        // A part with no reference in the current HTML is skipped, so no data URL is built for it.
        const auto refs = FindCidReferences(html, id);
        if (refs.isEmpty())
            continue;
        const QString type = IsPlainMediaType(part.ContentType) ? part.ContentType
                                                                : QStringLiteral("application/octet-stream");
        // The part is base64-encoded once, and the same URL replaces every reference found; the
        // replacement uses each reference's position and length.
        const QString url =
            QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(part.Data.toBase64());
        // Back to front, so the earlier positions stay valid.
        for (qsizetype i = refs.size() - 1; i >= 0; --i)
            html.replace(refs[i].first, refs[i].second, url);
    }
    return html;
}

QString PrepareQuotedBody(const QString &AHtml, bool AAllowExternal)
{
    // What the removed tags held is sanitised with the rest.
    const QString safe = SanitizeHtml(StripActiveElements(AHtml));
    return AAllowExternal ? safe : BlockRemoteImages(safe);
}

QString ReplyOrForwardCaption(bool AReplyAll, bool AForward)
{
    if (AForward)
        return QStringLiteral("Transferer");
    return AReplyAll ? QStringLiteral("Repondre a tous") : QStringLiteral("Repondre");
}

QString ReplyAllCopies(const QString &ATo, const QString &ACc, const QString &ASenderAddress,
                       const QString &AOwnEmail, const QStringList &AAliases)
{
    QSet<QString> left{LowerAddress(ASenderAddress), LowerAddress(AOwnEmail)};
    for (const QString &alias : AAliases)
        left.insert(LowerAddress(alias));
    QStringList kept;
    for (const QString &list : {ATo, ACc})
        for (const QString &piece : SplitAddressList(list)) {
            const QString address = LowerAddress(AngleAddress(piece));
            if (!address.contains(QLatin1Char('@')) || left.contains(address))
                continue;
            left.insert(address);
            kept << piece;
        }
    return kept.join(QStringLiteral("; "));
}

TPlainReply BuildListReply(const TListReplySource &AMessage, const QString &AOwnEmail, const QStringList &AAliases,
                           bool AReplyAll, bool AForward)
{
    TPlainReply r;
    r.Caption = ReplyOrForwardCaption(AReplyAll, AForward);
    if (AForward) {
        // A forward leaves To and Cc empty.
        r.Subject = QStringLiteral("Tr : ") + AMessage.Subject;
    } else {
        r.Subject = QStringLiteral("RE : ") + AMessage.Subject;
        // The reply's To is the bare address drawn from the sender text, and that same value is
        // passed as the sender to exclude from the copies.
        r.ToText = AngleAddress(AMessage.Sender);
        if (AReplyAll)
            r.CcText = ReplyAllCopies(AMessage.ToHeader, AMessage.CcHeader, r.ToText, AOwnEmail, AAliases);
    }
    r.QuotedHeader = QStringLiteral("<hr><b>De :</b> %1<br><b>Envoyé :</b> %2<br>")
                         .arg(HtmlEscape(AMessage.Sender), HtmlEscape(AMessage.Received))
                     + QStringLiteral("<b>Objet :</b> ") + HtmlEscape(AMessage.Subject) + QStringLiteral("<br><br>");
    return r;
}

QList<TMimePartInfo> ReadSendToAttachments(const QList<TSendToFile> &AFiles, QStringList &ALog)
{
    QList<TMimePartInfo> parts;
    for (const TSendToFile &f : AFiles) {
        const QFileInfo info(f.Path);
        if (f.Path.isEmpty() || !info.exists()) {
            ALog << QStringLiteral("Pièce jointe de la demande MAPI introuvable : ") + f.Path;
            continue;
        }
        // The size on disk is checked before opening, so an oversized file is never read.
        if (info.size() > kMaxSendToAttachmentBytes) {
            ALog << QStringLiteral("Pièce jointe de la demande MAPI trop volumineuse (plus de 100 Mo) : ") + f.Name;
            continue;
        }
        QFile file(f.Path);
        if (!file.open(QIODevice::ReadOnly)) {
            ALog << QStringLiteral("Pièce jointe de la demande MAPI illisible (") + f.Name + QStringLiteral(") : ")
                        + file.errorString();
            continue;
        }
        // Read no more than the limit, whatever the file grew to since.
        const QByteArray data = file.read(kMaxSendToAttachmentBytes + 1);
        // Reading one byte past the limit tells a file that grew beyond the limit from one exactly
        // at it; either a read error or that extra byte drops the file.
        if (file.error() != QFileDevice::NoError || data.size() > kMaxSendToAttachmentBytes) {
            ALog << QStringLiteral("Pièce jointe de la demande MAPI illisible (") + f.Name + QStringLiteral(") : ")
                        + (file.error() != QFileDevice::NoError ? file.errorString()
                                                                : QStringLiteral("taille changée pendant la lecture"));
            continue;
        }
        // Every file becomes a non-inline part of the generic binary type, named by the request's
        // Name rather than by its path.
        TMimePartInfo part;
        part.ContentType = QStringLiteral("application/octet-stream");
        part.FileName = f.Name;
        part.IsInline = false;
        part.Data = data;
        parts << part;
    }
    return parts;
}

QString ForwardedMessageFileName(const QString &ASubject)
{
    return SafeFileName(ASubject) + QStringLiteral(".eml");
}

QString CopiedAddressText(TAddressLabel ALabel, const QString &ARawFrom, const QString &ACaption,
                          const QString &AToText, const QString &ACcText)
{
    switch (ALabel) {
    case TAddressLabel::Sender:
        return ARawFrom.contains(QLatin1Char('@')) ? ARawFrom.trimmed() : AddressFromDisplayText(ACaption);
    case TAddressLabel::ReceivedOn:
        return AddressFromDisplayText(ACaption);
    case TAddressLabel::Recipients:
        // Recipients leaves the switch and takes the list below.
        break;
    }
    QStringList addresses;
    // To and Cc are joined with a semicolon so that one split covers both; pieces that yield no
    // address are dropped, and an empty result means there is no address.
    for (const QString &piece : SplitAddressList(AToText + QLatin1Char(';') + ACcText)) {
        const QString address = AddressFromDisplayText(piece);
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses.join(QStringLiteral("; "));
}
