/*
 * Pure rules for moving and copying messages. They pick the route between two account entries,
 * turn ISO times into UTC and into Graph's text form, split a row's categories, read its flag
 * status, and build the French texts of the command and its errors. No function keeps state; each
 * works only from its arguments.
 */
#include "uMessageTransferLogic.h"

#include "uMailboxTypes.h"
#include "uMimeParser.h"

#include <QTimeZone>

TTransferRoute TransferRouteOf(const TMailboxEntry *ASource, const TMailboxEntry *ADest)
{
    const bool same = ASource == ADest;
    // An IMAP account (IsImapAccount) on either side picks a mail-session route. Only when neither
    // side is one does a Graph route apply, and pointer identity alone decides sameness.
    if (ASource->IsImapAccount() || ADest->IsImapAccount())
        return same ? TTransferRoute::SameMailSession : TTransferRoute::AcrossAsMime;
    return same ? TTransferRoute::SameGraph : TTransferRoute::AcrossGraph;
}

QDateTime IsoTextToUtc(const QString &AText, const QString &AZone)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return QDateTime();
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        return QDateTime();
    // Qt::LocalTime marks a text read without an offset or Z; a text with one is already fixed and
    // goes straight to toUTC.
    if (value.timeSpec() == Qt::LocalTime) {
        // No offset in the text: the time is of the zone given with it. An
        // empty id would make Qt take the machine's own zone: never build one.
        const QByteArray id = AZone.trimmed().toUtf8();
        QTimeZone zone = id.isEmpty() ? QTimeZone::utc() : QTimeZone(id);
        if (!zone.isValid()) {
            // QTimeZone does not take a Windows zone name as an id, so it is mapped to its default
            // IANA id; if that fails too, the time counts as UTC.
            const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
            zone = iana.isEmpty() ? QTimeZone() : QTimeZone(iana);
        }
        if (!zone.isValid())
            zone = QTimeZone::utc();
        value = QDateTime(value.date(), value.time(), zone);
    }
    return value.toUTC();
}

QString GraphUtcText(const QDateTime &AValue)
{
    // Milliseconds are dropped: 10:00:00.750 becomes 10:00:00Z.
    return AValue.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QStringList SplitRowCategories(const QString &ACategories)
{
    return ACategories.split(QStringLiteral("; "), Qt::SkipEmptyParts);
}

bool IsFlaggedStatus(const QString &AFlagStatus)
{
    return AFlagStatus.compare(QLatin1String("flagged"), Qt::CaseInsensitive) == 0;
}

QString TransferInfinitive(bool ACopy)
{
    return ACopy ? QStringLiteral("copier") : QStringLiteral("déplacer");
}

QString TransferPastPlural(bool ACopy)
{
    return ACopy ? QStringLiteral("copié(s)") : QStringLiteral("déplacé(s)");
}

QString TransferBulkVerb(bool ACopy, const QString &AFolderLabel)
{
    return QStringLiteral("%1 vers \"%2\"").arg(TransferInfinitive(ACopy), AFolderLabel);
}

QString TransferSummary(int AMoved, bool ACopy, const QString &AFolderLabel, const QString &ADestLabel, int AErrors)
{
    return QStringLiteral("%1 message(s) %2 vers \"%3\" (%4). %5 erreur(s).")
        .arg(QString::number(AMoved), TransferPastPlural(ACopy), AFolderLabel, ADestLabel, QString::number(AErrors));
}

QString MessageIdOfMime(const QByteArray &AMime)
{
    // Only the header block is split: the body may be large.
    qsizetype end = AMime.indexOf("\r\n\r\n");
    const qsizetype lf = AMime.indexOf("\n\n");
    // The split is at whichever blank line comes first. A CRLF blank line has no "\n\n" inside it,
    // so an earlier lf means LF-only line endings.
    if (end < 0 || (lf >= 0 && lf < end))
        end = lf;
    TMimeHeaders headers;
    QByteArray body;
    // left(end + 2) keeps the last header line's break; with no blank line, the whole text is read
    // as header.
    SplitHeaderBody(end < 0 ? AMime : AMime.left(end + 2), headers, body);
    return QString::fromLatin1(MimeHeaderValue(headers, "Message-ID")).trimmed();
}

QString CopiedNotRemovedText(const QString &AError)
{
    return QStringLiteral("copié, mais pas retiré de la source : ") + AError;
}

QString SourceMessageGoneText()
{
    return QStringLiteral("message introuvable dans le dossier source (déjà déplacé ou supprimé)");
}
