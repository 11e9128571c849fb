/*
 * Implements the attachment rules declared beside it as helpers that mostly work on their
 * arguments alone: content types by extension, sizes shown in o, Ko and Mo, the size-threshold
 * question for Graph drafts, web-space links and their HTML, inline image names, and a draft's
 * JSON attachment list turned into tiles. RemapAttachmentId and CarryAttachmentTiles edit the tile
 * list they are given. CarryAttachmentTiles matches carried attachments by former id first and by
 * name second, so that a name match never takes a tile another attachment owns by id.
 */
#include "uComposeAttachmentsLogic.h"

#include "uJsonUtils.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>

QString ContentTypeForFileName(const QString &AFileName)
{
    const QString name = AFileName.toLower();
    // The name is lowered first, so ".JPG" matches; with no dot the extension is empty, and
    // "archive.tar.gz" gives ".gz", which falls through to octet-stream.
    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String(".png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String(".gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String(".bmp"))
        return QStringLiteral("image/bmp");
    if (ext == QLatin1String(".pdf"))
        return QStringLiteral("application/pdf");
    // A message forwarded as an attachment (or a saved one attached) goes as
    // a message its reader opens, not as a file of bytes.
    if (ext == QLatin1String(".eml"))
        return QStringLiteral("message/rfc822");
    return QStringLiteral("application/octet-stream");
}

QString FormatAttachmentSize(qint64 ASize)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Mo uses the default locale's decimal separator, so 1572864 gives 1.5 written in that locale;
    // below that, 1023 gives "1023 o", 1536 rounds 1.5 up to "2 Ko", and 1048575 rounds to "1024
    // Ko".
    if (ASize >= 1048576)
        return locale.toString(double(ASize) / 1048576.0, 'f', 1) + QStringLiteral(" Mo");
    if (ASize < 1024)
        return QString::number(ASize) + QStringLiteral(" o");
    return QString::number(qRound64(double(ASize) / 1024.0)) + QStringLiteral(" Ko");
}

TAttachThresholdAsk AttachThresholdAsk(bool AGraphWindow, const QList<TComposeAttachment> &AExisting,
                                       qint64 ANewSize, int AThresholdMB, const QString &AUploadUrl)
{
    // A threshold under 1 means none, and a window that is not a Graph window never asks.
    if (!AGraphWindow || AThresholdMB < 1)
        return TAttachThresholdAsk::None;
    qint64 total = ANewSize;
    for (const TComposeAttachment &a : AExisting)
        if (!a.IsWebLink)
            total += a.SizeBytes;
    // The comparison is in MiB as a double, so a total exactly at the threshold does not ask: with
    // 10, 10485760 bytes gives 10.0 and None, one byte more asks.
    if (double(total) / 1048576.0 <= double(AThresholdMB))
        return TAttachThresholdAsk::None;
    // An upload address of only spaces counts as not configured.
    return AUploadUrl.trimmed().isEmpty() ? TAttachThresholdAsk::AttachAnyway : TAttachThresholdAsk::WebSpaceOrAttach;
}

QString AttachThresholdQuestion(TAttachThresholdAsk AAsk, int AThresholdMB)
{
    const QString head =
        QStringLiteral("Vous avez atteint le seuil de %1 Mo pour les pièces jointes de ce message.\r\n\r\n").arg(AThresholdMB);
    if (AAsk == TAttachThresholdAsk::WebSpaceOrAttach)
        return head + QStringLiteral("Voulez-vous utiliser un espace web de stockage pour la pièce jointe ou la joindre au message ?");
    return head + QStringLiteral("L'envoi via un espace web n'est pas configuré pour ce compte.\r\n"
                                 "Voulez-vous quand même joindre le fichier au message ?");
}

bool NeedsUploadSession(qint64 ASize)
{
    // Exactly 3145728 bytes still goes by the simple request.
    return ASize > kSimpleAttachmentLimit;
}

QString UploadSiblingUrl(const QString &AUrl, const QString &AName)
{
    const int slash = AUrl.lastIndexOf(u'/');
    if (slash < 0)
        return AUrl;
    // "a/b/upload.php" with "download.php" gives "a/b/download.php".
    return AUrl.left(slash + 1) + AName;
}

QString EncodeKeyBase64Url(const QByteArray &AKey)
{
    // The result holds only letters, digits, "-" and "_", so it can go into a query string
    // unescaped.
    return QString::fromLatin1(AKey.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString WebSpaceDownloadLink(const QString &AUploadUrl, const QString &AFile, const QString &AKey)
{
    // The file name is percent-encoded but the key is appended as given, so it must already be
    // URL-safe, as EncodeKeyBase64Url's output is.
    return UploadSiblingUrl(AUploadUrl, QStringLiteral("download.php")) + QStringLiteral("?f=") +
           QString::fromLatin1(QUrl::toPercentEncoding(AFile)) + QStringLiteral("&k=") + AKey;
}

QString WebSpaceLinkHtml(const QString &ALink, const QString &AFileName, qint64 ASize)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The link appears twice, as the target and as the visible text, all escaped; the size is
    // always in Mo with one decimal, so 524288 bytes shows as 0.5 in the locale's notation.
    return QStringLiteral("<p><a href=\"%1\">%2</a> (%3, %4 Mo)</p>")
        .arg(HtmlEscape(ALink), HtmlEscape(AFileName), HtmlEscape(ALink),
             locale.toString(double(ASize) / 1048576.0, 'f', 1));
}

QString InlineImageFileName(int AIndex, const QString &AMimeType)
{
    const QString type = AMimeType.toLower();
    QString ext = QStringLiteral("png");
    if (type == QLatin1String("image/jpeg"))
        ext = QStringLiteral("jpg");
    else if (type == QLatin1String("image/gif"))
        ext = QStringLiteral("gif");
    else if (type == QLatin1String("image/bmp"))
        ext = QStringLiteral("bmp");
    // The index is zero-padded to at least three digits: 7 with "image/jpeg" gives "image007.jpg",
    // 1234 gives "image1234".
    return QStringLiteral("image%1.%2").arg(AIndex, 3, 10, QLatin1Char('0')).arg(ext);
}

QString ExtractBareAddress(const QString &AText)
{
    const int gt = AText.lastIndexOf(u'>');
    const int lt = AText.lastIndexOf(u'<');
    // Only the last "<" and ">" count: "A <a@x> <b@y>" gives "b@y", while "a>b<c" has the "<"
    // after the ">" and gives the whole trimmed text.
    if (lt >= 0 && lt < gt)
        return AText.mid(lt + 1, gt - lt - 1).trimmed();
    return AText.trimmed();
}

bool RemapAttachmentId(QList<TComposeAttachment> &AAttachments, const QString &AName, const QString &ANewId)
{
    // Web links are skipped, and only the first matching tile changes.
    for (TComposeAttachment &a : AAttachments)
        if (!a.IsWebLink && a.DisplayName.compare(AName, Qt::CaseInsensitive) == 0) {
            a.AttachmentId = ANewId;
            return true;
        }
    return false;
}

QList<TDraftAttachment> DraftUserAttachments(const TJson *AValue)
{
    QList<TDraftAttachment> found;
    if (!AValue || !AValue->is_array())
        return found;
    for (const TJson &a : *AValue) {
        // Non-objects and inline attachments are skipped, and so are nameless ones below.
        if (!a.is_object() || JsonBool(a, QStringLiteral("isInline"), false))
            continue;
        TDraftAttachment d;
        d.Name = JsonPairStr(a, QStringLiteral("name"), QString());
        if (d.Name.isEmpty())
            continue;
        d.Id = JsonPairStr(a, QStringLiteral("id"), QString());
        d.ContentType = JsonPairStr(a, QStringLiteral("contentType"), QString());
        // An unsigned size is capped at INT64_MAX and a negative one becomes 0; a size that is not
        // an integer leaves 0.
        if (const TJson *size = JsonMember(a, "size"); size && size->is_number_integer())
            d.Size = size->is_number_unsigned() ? qint64(std::min<quint64>(size->get<quint64>(), quint64(INT64_MAX)))
                                                : std::max<qint64>(0, size->get<qint64>());
        if (const TJson *bytes = JsonMember(a, "contentBytes"); bytes && bytes->is_string()) {
            // Without "contentBytes" HasContent stays false, so the bytes are fetched later.
            d.Content = QByteArray::fromBase64(QByteArray::fromStdString(bytes->get<std::string>()));
            // An empty text for a file that is not empty: the content must be fetched.
            d.HasContent = !d.Content.isEmpty() || d.Size == 0;
        }
        const QString type = JsonPairStr(a, QStringLiteral("@odata.type"), QString()).toLower();
        // The "@odata.type" suffix is compared in lower case; any other type stays a File.
        if (type.endsWith(QLatin1String("itemattachment")))
            d.Kind = TDraftAttachmentKind::Item;
        else if (type.endsWith(QLatin1String("referenceattachment")))
            d.Kind = TDraftAttachmentKind::Reference;
        found.append(d);
    }
    return found;
}

QList<TComposeAttachment> TilesOfDraftAttachments(const QList<TDraftAttachment> &AAttachments)
{
    QList<TComposeAttachment> tiles;
    for (const TDraftAttachment &d : AAttachments) {
        // Tiles carry only name, size and id; they are never web links and hold no bytes.
        TComposeAttachment a;
        a.DisplayName = d.Name;
        a.SizeBytes = d.Size;
        a.AttachmentId = d.Id;
        tiles.append(a);
    }
    return tiles;
}

void CarryAttachmentTiles(QList<TComposeAttachment> &ATiles, const QList<TCarriedAttachment> &ACarried)
{
    // matched marks tiles already claimed, so two carried attachments never take one tile.
    QList<bool> matched(ATiles.size(), false);
    const auto take = [&](int AIndex, const TCarriedAttachment &ACarriedOne) {
        matched[AIndex] = true;
        ATiles[AIndex].AttachmentId = ACarriedOne.NewId;
        ATiles[AIndex].DisplayName = ACarriedOne.Name;
    };
    QList<const TCarriedAttachment *> byName;
    for (const TCarriedAttachment &c : ACarried) {
        int found = -1;
        for (int i = 0; i < ATiles.size() && found < 0; ++i)
            if (!matched[i] && !ATiles[i].IsWebLink && !c.OldId.isEmpty() && ATiles[i].AttachmentId == c.OldId)
                found = i;
        if (found >= 0)
            take(found, c);
        else
            byName.append(&c);
    }
    // The name pass runs after every id match: tiles id1 and id2 both named "x.pdf", carried c1
    // (name-only) then c2 (id2); c2 takes id2 in the first pass, and c1 then takes id1 by name
    // instead of stealing id2.
    for (const TCarriedAttachment *c : byName) {
        int found = -1;
        for (int i = 0; i < ATiles.size() && found < 0; ++i)
            if (!matched[i] && !ATiles[i].IsWebLink && ATiles[i].DisplayName.compare(c->Name, Qt::CaseInsensitive) == 0)
                found = i;
        if (found >= 0) {
            take(found, *c);
            continue;
        }
        TComposeAttachment a;
        a.DisplayName = c->Name;
        a.SizeBytes = c->Size;
        a.AttachmentId = c->NewId;
        ATiles.append(a);
        // The new tile is marked matched, so a later carried attachment of the same name gets its
        // own tile.
        matched.append(true);
    }
}
