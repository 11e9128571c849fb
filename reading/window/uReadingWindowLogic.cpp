/*
 * Holds the message window's text rules as plain functions with no widgets. They clean display
 * names and addresses, cut the header block out of raw bytes, turn recipient texts and the own
 * address into contact rows, and build attachment captions. They also build a reply or forward
 * draft with an HTML quoted header, the window caption and the file name behind an image address.
 * The window's list code calls StripNameQuotes, AttachmentSizeText and SelfContactRow when it
 * fills its rows.
 */
#include "uReadingWindowLogic.h"

#include "uJsonUtils.h"
#include "uRecipientAddresses.h"
#include "uTextDecode.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

bool IsQuote(QChar AChar)
{
    return AChar == u'"' || AChar == u'\'';
}

QString Lower(const QString &AText)
{
    return AText.trimmed().toLower();
}

} // namespace

QString StripNameQuotes(const QString &AText)
{
    QString s = AText.trimmed();
    // Matching outer pairs are peeled repeatedly: `"'Ann'"` becomes `'Ann'` and then `Ann`. The
    // next two loops drop any unpaired quote left at either end, so `"Ann` becomes `Ann`.
    while (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front())
        s = s.mid(1, s.size() - 2).trimmed();
    while (!s.isEmpty() && IsQuote(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && IsQuote(s.back()))
        s.chop(1);
    return s.trimmed();
}

void SplitNameAddress(const QString &ARaw, QString &AName, QString &AAddress)
{
    SplitNameAndAddress(ARaw, AName, AAddress);
    // Only a name that differs from a found address is cleaned. A bare address, where name and
    // address are equal, is left alone.
    if (!AAddress.isEmpty() && AName != AAddress) {
        AName = StripNameQuotes(AName);
        if (AName.isEmpty())
            AName = AAddress;
    }
}

QString ExtractHeaderBlock(const QByteArray &AMime)
{
    const QString text = DecodeTextBytes(AMime);
    // A CR LF blank line is looked for first and an LF pair only when there is none. left(end)
    // leaves out the blank line itself.
    qsizetype end = text.indexOf(QLatin1String("\r\n\r\n"));
    if (end < 0)
        end = text.indexOf(QLatin1String("\n\n"));
    return end < 0 ? text : text.left(end);
}

QList<TMessageContactRow> TextRecipientRows(const QString &AList, const QString &APosition)
{
    QList<TMessageContactRow> rows;
    if (AList.isEmpty())
        return rows;
    // The separator is exactly "; ". Pieces are tested for blankness but kept untrimmed in the
    // row.
    for (const QString &piece : AList.split(QStringLiteral("; ")))
        if (!piece.trimmed().isEmpty())
            rows.append({piece, piece, APosition});
    return rows;
}

TMessageContactRow SelfContactRow(const QList<TMessageContactRow> &ARows, const QString &AOwnEmail, const QStringList &AAliases,
                           const QString &ADeliveredTo)
{
    // Every address on both sides of the comparison is trimmed and lower-cased through Lower.
    QSet<QString> known;
    known.insert(Lower(AOwnEmail));
    for (const QString &alias : AAliases)
        if (!alias.trimmed().isEmpty())
            known.insert(Lower(alias));
    QString delivered = ADeliveredTo.trimmed();
    // A Delivered-To value with a name counts only by its address, so "Me <me@x>" becomes me@x.
    if (delivered.contains(u'<')) {
        QString name, address;
        SplitNameAddress(delivered, name, address);
        delivered = address;
    }
    if (!delivered.isEmpty())
        known.insert(Lower(delivered));
    for (const TMessageContactRow &row : ARows)
        if (known.contains(Lower(row.Address)))
            return {};
    const QString address = delivered.isEmpty() ? AOwnEmail : delivered;
    return {address, address, QStringLiteral("CCI (vous)")};
}

QString AttachmentSizeText(qint64 ASize)
{
    // Ceiling division: 0 or negative gives 0, 1 to 1024 bytes give 1, and 1025 gives 2.
    const qint64 kib = ASize <= 0 ? 0 : (ASize + 1023) / 1024;
    return QStringLiteral("%1 Ko").arg(kib);
}

QString AttachmentCountText(int ACount)
{
    return ACount > 0 ? QStringLiteral("%1 pièce(s) jointe(s)").arg(ACount) : QStringLiteral("Aucune pièce jointe");
}

QString AttachmentButtonCaption(int ACount)
{
    if (ACount <= 0)
        return QStringLiteral("Pièce(s)\r\njointe(s)");
    if (ACount == 1)
        return QStringLiteral("1 pièce\r\njointe");
    return QStringLiteral("%1 pièces\r\njointes").arg(ACount);
}

TPlainReply BuildPlainReply(const TPlainReplySource &AMessage, bool AReplyAll, bool AForward)
{
    TPlainReply r;
    if (AForward) {
        r.Caption = QStringLiteral("Transferer");
        r.Subject = QStringLiteral("Tr : ") + AMessage.Subject;
    } else {
        r.Subject = QStringLiteral("RE : ") + AMessage.Subject;
        r.ToText = AMessage.FromAddress;
        if (AReplyAll) {
            r.Caption = QStringLiteral("Repondre a tous");
            r.CcText = AMessage.ToText;
            // "; " is added only when both lists are non-empty, so the Cc text never starts or
            // ends with the separator.
            if (!AMessage.ToText.isEmpty() && !AMessage.CcText.isEmpty())
                r.CcText += QStringLiteral("; ");
            r.CcText += AMessage.CcText;
        } else {
            r.Caption = QStringLiteral("Repondre");
        }
    }
    // Each message field is HTML-escaped before it goes into the markup of the quoted header.
    r.QuotedHeader = QStringLiteral("<hr><b>De :</b> %1<br><b>Envoyé :</b> %2<br><b>À :</b> %3<br>")
                         .arg(HtmlEscape(AMessage.FromName + QStringLiteral(" <") + AMessage.FromAddress
                                         + QStringLiteral(">")),
                              HtmlEscape(AMessage.ReceivedText), HtmlEscape(AMessage.ToText));
    if (!AMessage.CcText.isEmpty())
        r.QuotedHeader += QStringLiteral("<b>Cc :</b> ") + HtmlEscape(AMessage.CcText) + QStringLiteral("<br>");
    r.QuotedHeader += QStringLiteral("<b>Objet :</b> ") + HtmlEscape(AMessage.Subject) + QStringLiteral("<br><br>");
    return r;
}

QString GraphWindowCaption(const QString &AReceivedIso, const QString &ASubject)
{
    const QString when = FormatIsoDateTime(AReceivedIso);
    // When FormatIsoDateTime returns its input unchanged, the time is treated as unreadable and
    // the subject stands alone.
    if (AReceivedIso.trimmed().isEmpty() || when == AReceivedIso)
        return ASubject;
    return when + QStringLiteral(" - ") + ASubject;
}

QString ImageFileOfUrl(const QString &AUrl, const QString &APrefix)
{
    if (APrefix.isEmpty() || !AUrl.startsWith(APrefix, Qt::CaseInsensitive))
        return QString();
    QString rest = AUrl.mid(APrefix.size());
    // The query and fragment are cut off before percent-decoding, so an encoded %3F in the file
    // name survives as "?". With prefix "img/", "img/a%20b.png?x=1" gives "a b.png".
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        rest.truncate(cut);
    return QUrl::fromPercentEncoding(rest.toUtf8());
}
