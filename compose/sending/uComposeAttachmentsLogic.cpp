#include "uComposeAttachmentsLogic.h"

#include "uJsonUtils.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <cmath>

QString ContentTypeForFileName(const QString &AFileName)
{
    const QString name = AFileName.toLower();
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
    return QStringLiteral("application/octet-stream");
}

QString FormatAttachmentSize(qint64 ASize)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (ASize >= 1048576)
        return locale.toString(double(ASize) / 1048576.0, 'f', 1) + QStringLiteral(" Mo");
    if (ASize < 1024)
        return QString::number(ASize) + QStringLiteral(" o");
    return QString::number(qRound64(double(ASize) / 1024.0)) + QStringLiteral(" Ko");
}

TAttachThresholdAsk AttachThresholdAsk(bool AGraphWindow, const QList<TComposeAttachment> &AExisting,
                                       qint64 ANewSize, int AThresholdMB, const QString &AUploadUrl)
{
    if (!AGraphWindow || AThresholdMB < 1)
        return TAttachThresholdAsk::None;
    qint64 total = ANewSize;
    for (const TComposeAttachment &a : AExisting)
        if (!a.IsWebLink)
            total += a.SizeBytes;
    if (double(total) / 1048576.0 <= double(AThresholdMB))
        return TAttachThresholdAsk::None;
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
    return ASize > kSimpleAttachmentLimit;
}

QString UploadSiblingUrl(const QString &AUrl, const QString &AName)
{
    const int slash = AUrl.lastIndexOf(u'/');
    if (slash < 0)
        return AUrl;
    return AUrl.left(slash + 1) + AName;
}

QString EncodeKeyBase64Url(const QByteArray &AKey)
{
    return QString::fromLatin1(AKey.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString WebSpaceDownloadLink(const QString &AUploadUrl, const QString &AFile, const QString &AKey)
{
    return UploadSiblingUrl(AUploadUrl, QStringLiteral("download.php")) + QStringLiteral("?f=") +
           QString::fromLatin1(QUrl::toPercentEncoding(AFile)) + QStringLiteral("&k=") + AKey;
}

QString WebSpaceLinkHtml(const QString &ALink, const QString &AFileName, qint64 ASize)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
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
    return QStringLiteral("image%1.%2").arg(AIndex, 3, 10, QLatin1Char('0')).arg(ext);
}

QString ExtractBareAddress(const QString &AText)
{
    const int gt = AText.lastIndexOf(u'>');
    const int lt = AText.lastIndexOf(u'<');
    if (lt >= 0 && lt < gt)
        return AText.mid(lt + 1, gt - lt - 1).trimmed();
    return AText.trimmed();
}

bool RemapAttachmentId(QList<TComposeAttachment> &AAttachments, const QString &AName, const QString &ANewId)
{
    for (TComposeAttachment &a : AAttachments)
        if (!a.IsWebLink && a.DisplayName.compare(AName, Qt::CaseInsensitive) == 0) {
            a.AttachmentId = ANewId;
            return true;
        }
    return false;
}
