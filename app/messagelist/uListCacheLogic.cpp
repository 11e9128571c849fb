/*
 * Pure helpers behind the list cache and the IMAP page view: rows from IMAP headers, sorting by
 * date, the cache key, storing and taking cached pages, and page ranges. The clock is an int64
 * owned by the caller and raised on each store or take, so a larger LastUsed means more recently
 * used.
 */
#include "uListCacheLogic.h"

#include "uDataStore.h"
#include "uImapClient.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

QString LocalRowTime(const QDateTime &AUtc)
{
    // The C locale keeps the text independent of the user's locale settings.
    return QLocale::c().toString(AUtc.toLocalTime(), QStringLiteral("dd/MM/yyyy - hh:mm:ss"));
}

} // namespace

void SortRowsNewestFirst(TMessageRows &ARows)
{
    std::stable_sort(ARows.begin(), ARows.end(), [](const TMessageRow &a, const TMessageRow &b) {
        // Rows without a date sort after those with one; ISO UTC texts of one form compare as
        // their times do, so descending text order is newest first.
        if (a.ReceivedRaw.isEmpty() != b.ReceivedRaw.isEmpty())
            return b.ReceivedRaw.isEmpty();
        return a.ReceivedRaw.compare(b.ReceivedRaw, Qt::CaseInsensitive) > 0;
    });
}

QString IsoUtcText(const QDateTime &AUtc)
{
    return QLocale::c().toString(AUtc.toUTC(), QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
}

TMessageRow ImapHeaderToRow(TMailboxEntry *AEntry, const QString &AParentFolder, const QString &AFolderName,
                            const TImapMessageHeader &AHeader)
{
    TMessageRow r;
    r.HasAttachment = AHeader.HasAttachment;
    r.Mailbox = AEntry;
    r.FromName = AHeader.FromAddress;
    r.Subject = AHeader.Subject;
    QDateTime when;
    // InternalDate wins over the Date header. When neither parses, Received keeps the raw text
    // (Date header, else internal date) and ReceivedRaw stays empty, so SortRowsNewestFirst puts
    // the row last.
    if (ParseRfc2822Date(AHeader.InternalDate, when) || ParseRfc2822Date(AHeader.DateHeader, when)) {
        r.Received = LocalRowTime(when);
        r.ReceivedRaw = IsoUtcText(when);
    } else {
        r.Received = AHeader.DateHeader.isEmpty() ? AHeader.InternalDate : AHeader.DateHeader;
    }
    r.FolderName = AFolderName;
    r.MsgId = AHeader.Uid;
    r.ParentFolderId = AParentFolder;
    r.Categories = AHeader.Categories;
    r.Unread = !AHeader.Seen;
    r.FlagStatus = AHeader.Flagged ? QStringLiteral("flagged") : QStringLiteral("notFlagged");
    r.BodyPreview = AHeader.BodyPreview;
    return r;
}

QString ListCacheKey(const QString &AEmail, bool AIsImapLike, const QString &AInboxRealId, const QString &AFolderId,
                     QString &AFolder)
{
    AFolder = AFolderId;
    // For a non-IMAP account whose real inbox id is known, "Inbox" and that id give the same key,
    // so both reach one entry.
    if (!AIsImapLike && !AInboxRealId.isEmpty() && SameTextAscii(AFolderId, QStringLiteral("inbox")))
        AFolder = AInboxRealId;
    return AEmail + QChar(0x0001) + AFolder;
}

bool RowsBelongTo(const TMessageRows &ARows, const TMailboxEntry *AEntry, const QString &AFolder)
{
    return std::all_of(ARows.cbegin(), ARows.cend(), [&](const TMessageRow &r) {
        return r.Mailbox == AEntry && r.ParentFolderId.compare(AFolder, Qt::CaseInsensitive) == 0;
    });
}

void StoreCachedList(QHash<QString, TCachedList> &ACache, int64_t &AClock, const QString &AKey,
                     const TMessageRows &ARows, int ATotalCount)
{
    ACache.insert(AKey, TCachedList{ARows, ATotalCount, ++AClock});
    // Each pass recounts the rows and finds the smallest stamp, erasing one entry until both
    // limits hold or one entry is left; a single page over 6000 rows is still kept.
    for (;;) {
        if (ACache.size() < 2)
            return;
        qsizetype rows = 0;
        auto oldest = ACache.end();
        for (auto it = ACache.begin(); it != ACache.end(); ++it) {
            rows += it->Rows.size();
            if (oldest == ACache.end() || it->LastUsed < oldest->LastUsed)
                oldest = it;
        }
        if (ACache.size() <= kListCacheMaxEntries && rows <= kListCacheMaxRows)
            return;
        // The entry just stored carries the newest stamp: it is never the oldest
        // while another entry remains.
        ACache.erase(oldest);
    }
}

bool TakeCachedList(QHash<QString, TCachedList> &ACache, int64_t &AClock, const QString &AKey, TMailboxEntry *AEntry,
                    TCachedList &AOut)
{
    const auto it = ACache.find(AKey);
    if (it == ACache.end())
        return false;
    // A take counts as a use: the new stamp puts this entry last in line for eviction. Only the
    // copy's rows get AEntry; the stored rows keep theirs.
    it->LastUsed = ++AClock;
    AOut = *it;
    for (TMessageRow &r : AOut.Rows)
        r.Mailbox = AEntry;
    return true;
}

TImapPageRange ImapPageRange(int AExists, int APage, int ASize)
{
    TImapPageRange r;
    // With 120 messages and size 50: page 2 gives Top 70, Low 21; page 3 gives Top 20, Low 1; page
    // 4 gives Top -30 and nothing to fetch.
    r.Top = AExists - (APage - 1) * ASize;
    r.Low = std::max(1, r.Top - ASize + 1);
    r.Fetch = AExists > 0 && r.Top > 0;
    return r;
}

int PageCount(int ATotal, int ASize)
{
    // A non-positive size counts as one page; 0 messages give 1 page, 101 with size 50 give 3.
    if (ASize <= 0)
        return 1;
    return std::max(1, (ATotal + ASize - 1) / ASize);
}
