// Header lists of the IMAP session: message-list pages by sequence numbers,
// headers of a UID set, and the has-attachment flags of a UID set.

#include "uImapClient.h"

namespace {

const QLatin1String kHeaderItems(
    "UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)]");
const QLatin1String kLightItems(
    "UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)]");

bool AllDigits(const QString &AText)
{
    if (AText.isEmpty())
        return false;
    for (QChar c : AText) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The UID item of a response, '' when absent or not a number.
QString UidOf(const TFetchResponse &AResponse)
{
    const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("UID"));
    if (!item || AResponse.Tokens[item->First].Kind != TFetchResponse::EKind::Atom)
        return QString();
    const QString uid = AResponse.TokenText(item->First);
    return AllDigits(uid) ? uid : QString();
}

QString BodyStructureOf(const TFetchResponse &AResponse)
{
    const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("BODYSTRUCTURE"));
    if (!item || !item->Balanced || AResponse.Tokens[item->First].Kind != TFetchResponse::EKind::Open)
        return QString();
    return AResponse.ValueSource(*item);
}

} // namespace

QList<TImapMessageHeader> TImapClient::FetchMessageList(qint32 AFromSeq, qint32 AToSeq, bool AFetchPreview)
{
    const QString range = AToSeq > 0 ? QStringLiteral("%1:%2").arg(AFromSeq).arg(AToSeq)
                                     : QStringLiteral("%1:*").arg(AFromSeq);
    const QStringList lines = RunCommand(QStringLiteral("FETCH %1 (%2)").arg(range, kHeaderItems));
    return ParseFetchResponses(lines, AFetchPreview);
}

QList<TImapMessageHeader> TImapClient::FetchMessagesByUidSet(const QString &AUidSet, bool AFetchPreview)
{
    if (AUidSet.isEmpty())
        return {};
    const QStringList lines = RunCommand(QStringLiteral("UID FETCH %1 (%2)").arg(AUidSet, kHeaderItems));
    return ParseFetchResponses(lines, AFetchPreview);
}

QList<TImapMessageHeader> TImapClient::FetchMessageHeadersLight(const QString &AUidSet)
{
    if (AUidSet.isEmpty())
        return {};
    const QStringList lines = RunCommand(QStringLiteral("UID FETCH %1 (%2)").arg(AUidSet, kLightItems));
    return ParseFetchResponses(lines, false);
}

QList<QPair<QString, bool>> TImapClient::FetchAttachmentFlags(const QString &AUidSet)
{
    QList<QPair<QString, bool>> result;
    if (AUidSet.isEmpty())
        return result;
    const QStringList lines = RunCommand(QStringLiteral("UID FETCH %1 (UID BODYSTRUCTURE)").arg(AUidSet));
    TFetchResponse response;
    for (const QString &line : lines) {
        if (!response.Parse(line))
            continue;
        const QString structure = BodyStructureOf(response);
        const QString uid = UidOf(response);
        if (structure.isEmpty() || uid.isEmpty())
            continue;
        result.append({uid, BodyStructureHasAttachment(structure)});
    }
    return result;
}

QList<TImapMessageHeader> TImapClient::ParseFetchResponses(const QStringList &ALines, bool AFetchPreview)
{
    QList<TImapMessageHeader> result;
    result.reserve(ALines.size());
    QList<qint32> pendingIndexes;
    QList<TBsLeaf> pendingLeaves;
    TFetchResponse response;
    const QString fieldNames[] = {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("To"),
                                  QStringLiteral("Date")};

    for (const QString &line : ALines) {
        if (!response.Parse(line))
            continue;
        TImapMessageHeader header;
        header.Uid = UidOf(response);

        if (const TFetchResponse::TItem *item = response.Find(QLatin1String("RFC822.SIZE"))) {
            bool ok = false;
            const qint64 size = response.TokenText(item->First).toLongLong(&ok);
            header.SizeBytes = ok && size >= 0 ? size : 0;
        }
        if (const TFetchResponse::TItem *item = response.Find(QLatin1String("INTERNALDATE"))) {
            if (response.Tokens[item->First].Kind == TFetchResponse::EKind::Str)
                header.InternalDate = response.TokenText(item->First);
        }
        if (const TFetchResponse::TItem *item = response.Find(QLatin1String("FLAGS"))) {
            QStringList categories;
            for (const QString &raw : response.ListMembers(*item)) {
                const QString flag = raw.trimmed();
                if (flag.isEmpty())
                    continue;
                if (flag.startsWith(QLatin1Char('\\'))) {
                    if (flag.compare(QLatin1String("\\Seen"), Qt::CaseInsensitive) == 0)
                        header.Seen = true;
                    else if (flag.compare(QLatin1String("\\Flagged"), Qt::CaseInsensitive) == 0)
                        header.Flagged = true;
                    else if (flag.compare(QLatin1String("\\Deleted"), Qt::CaseInsensitive) == 0)
                        header.Deleted = true;
                    continue;
                }
                if (!IsIgnoredKeyword(flag))
                    categories.append(DecodeCategoryKeyword(flag));
            }
            header.Categories = categories.join(QLatin1String("; "));
        }

        const QString structure = BodyStructureOf(response);
        header.HasAttachment = BodyStructureHasAttachment(structure);

        if (const TFetchResponse::TItem *item = response.Find(QLatin1String("BODY["), true)) {
            const QString block = response.ValueText(*item);
            if (!block.isEmpty()) {
                header.Subject = DecodeMimeWords(GetHeaderValue(block, fieldNames[0]));
                header.FromAddress = DecodeMimeWords(GetHeaderValue(block, fieldNames[1]));
                header.ToAddress = DecodeMimeWords(GetHeaderValue(block, fieldNames[2]));
                header.DateHeader = GetHeaderValue(block, fieldNames[3]);
            }
        }

        if (AFetchPreview && !header.Uid.isEmpty()) {
            QString cached;
            TBsLeaf leaf;
            if (TryGetCachedPreview(header.Uid, cached)) {
                header.BodyPreview = cached;
            } else if (PickPreviewLeaf(structure, leaf)) {
                pendingIndexes.append(qint32(result.size()));
                pendingLeaves.append(leaf);
            }
        }
        result.append(header);
    }

    if (!pendingIndexes.isEmpty()) {
        FillPreviews(result, pendingIndexes, pendingLeaves);
        for (qint32 index : pendingIndexes)
            CachePreview(result[index].Uid, result[index].BodyPreview);
    }
    return result;
}
