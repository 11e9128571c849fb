// Body previews of the IMAP session: the head of each message's text part,
// fetched for a whole page in few commands, and the per-session cache.

#include "uImapClient.h"

#include "uSchannelSocket.h"
#include "uTextDecode.h"

using uSchannelSocket::ENetworkError;

namespace {

// The number of leading bytes of each text part fetched for a preview.
constexpr qint32 kPreviewBytes = 16384;
// Once the cache holds this many entries it is emptied entirely, not trimmed.
constexpr qsizetype kPreviewCacheMax = 5000;
// UIDs per partial fetch: keeps the command line short for very long pages.
constexpr qsizetype kPreviewUidsPerCommand = 1000;

} // namespace

// AIndexes[k] points into AHeaders, and ALeaves[k] is the text part for that same entry. Entries
// are grouped by part number because one fetch names a single section. Example: parts "1", "1.1",
// "1" give two commands, one for entries 0 and 2 and one for entry 1. A header whose UID gets no
// bytes keeps its previous BodyPreview.
void TImapClient::FillPreviews(QList<TImapMessageHeader> &AHeaders, const QList<qint32> &AIndexes,
                               const QList<TBsLeaf> &ALeaves)
{
    // Entries grouped by part number, in pending order within a group.
    QStringList parts;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype k = 0; k < AIndexes.size(); ++k) {
        const QString &part = ALeaves[k].PartNumber;
        if (!groups.contains(part))
            parts.append(part);
        groups[part].append(k);
    }

    QHash<QString, QByteArray> bytesByUid;
    for (const QString &part : parts) {
        const QList<qsizetype> &entries = groups[part];
        for (qsizetype from = 0; from < entries.size(); from += kPreviewUidsPerCommand) {
            const qsizetype count = std::min(kPreviewUidsPerCommand, entries.size() - from);
            QStringList uids;
            uids.reserve(count);
            for (qsizetype e = from; e < from + count; ++e)
                uids.append(AHeaders[AIndexes[entries[e]]].Uid);
            // Fills bytesByUid by UID, and the loop below reads it back for the same UIDs.
            FetchPartialBodies(UidSetFromStrings(uids, 0, uids.size()), part, kPreviewBytes, bytesByUid);
            for (qsizetype e = from; e < from + count; ++e) {
                const qsizetype k = entries[e];
                TImapMessageHeader &header = AHeaders[AIndexes[k]];
                const auto found = bytesByUid.constFind(header.Uid);
                if (found == bytesByUid.constEnd())
                    continue;
                header.BodyPreview =
                    MakePreviewText(DecodeTextBytes(DecodePreviewTransfer(*found, ALeaves[k].Encoding)));
            }
        }
    }
}

// Adds one entry per returned UID to ABytesByUid, keyed by the UID text and cut to AMaxBytes.
// Responses missing either the UID or the body are ignored. A completion that is not OK throws
// EImapError after all responses have been read.
void TImapClient::FetchPartialBodies(const QString &AUidSet, const QString &ASection, qint32 AMaxBytes,
                                     QHash<QString, QByteArray> &ABytesByUid)
{
    const QString tag = NextTag();
    SendCommand(tag, QStringLiteral("UID FETCH ") + AUidSet + QStringLiteral(" (UID BODY.PEEK[") + ASection
                         + QStringLiteral("]<0.") + QString::number(AMaxBytes) + QStringLiteral(">)"));
    QString completion;
    try {
        TFetchResponse response;
        QStringList segments;
        QList<QByteArray> literals;
        while (ReadFetchResponse(tag, segments, literals, response, completion)) {
            const TFetchResponse::TItem *uidItem = response.Find(QLatin1String("UID"));
            const TFetchResponse::TItem *bodyItem = response.Find(QLatin1String("BODY["), true);
            if (!uidItem || !bodyItem)
                continue;
            const QString uid = response.TokenText(uidItem->First);
            bool found = false;
            const QByteArray bytes = response.ValueBytes(*bodyItem, found);
            // A server that ignores the range sends whole bodies: only the
            // head asked for is kept, however many messages it sends.
            if (found && !uid.isEmpty())
                ABytesByUid.insert(uid, bytes.left(AMaxBytes));
        }
    } catch (const ENetworkError &) {
        NetworkFailed();
        throw;
    }
    if (!IsOkCompletion(completion, tag))
        throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(completion));
}

// ---------------------------------------------------------------------------
// Cache

QString TImapClient::PreviewCacheKey(const QString &AUid) const
{
    // Keys combine folder, UIDVALIDITY and UID, so the same UID in another folder or after a
    // UIDVALIDITY change misses the cache.
    return FSelectedFolder + QLatin1Char('|') + FSelectedUidValidity + QLatin1Char('|') + AUid;
}

bool TImapClient::TryGetCachedPreview(const QString &AUid, QString &AText) const
{
    // With no UIDVALIDITY known for the selected folder, the cache is neither read nor written.
    if (FSelectedUidValidity.isEmpty())
        return false;
    const auto found = FPreviewCache.constFind(PreviewCacheKey(AUid));
    if (found == FPreviewCache.constEnd())
        return false;
    AText = *found;
    return true;
}

void TImapClient::CachePreview(const QString &AUid, const QString &AText)
{
    if (FSelectedUidValidity.isEmpty() || AText.isEmpty())
        return;
    // Empty previews are not stored. The cache is emptied at the size limit before the new entry
    // goes in.
    if (FPreviewCache.size() >= kPreviewCacheMax)
        FPreviewCache.clear();
    FPreviewCache.insert(PreviewCacheKey(AUid), AText);
}

void TImapClient::CopyPreviewCacheFrom(const TImapClient *AOther)
{
    if (!AOther || AOther == this)
        return;
    // The cache is emptied when the combined size would pass the limit; the other session's
    // entries then replace any entries with the same key. Example: 4000 entries here plus 2000
    // there exceeds 5000, so 2000 remain.
    if (FPreviewCache.size() + AOther->FPreviewCache.size() > kPreviewCacheMax)
        FPreviewCache.clear();
    for (auto it = AOther->FPreviewCache.constBegin(); it != AOther->FPreviewCache.constEnd(); ++it)
        FPreviewCache.insert(it.key(), it.value());
}
