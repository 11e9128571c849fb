#pragma once
// Message rows and the list cache as data in, data out: how an IMAP or JMAP
// header fills a TMessageRow, the cache key, storing a first page with the
// least-recently-used eviction, taking a page back out, and the page ranges
// of an IMAP folder counted down from its message count. QtCore only.

#include "uMessageRow.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>

struct TImapMessageHeader;

// ---- Rows ----------------------------------------------------------------

// (Microsoft 365 and archive rows: uGraphPageRows.)
// One IMAP or JMAP header: AParentFolder is the folder of the page or search,
// AFolderName the display name shown in a search over several folders.
TMessageRow ImapHeaderToRow(TMailboxEntry *AEntry, const QString &AParentFolder, const QString &AFolderName,
                            const TImapMessageHeader &AHeader);
// Rows newest first by date (ReceivedRaw), rows without a date last; rows of
// the same date keep their order. A server gives a folder's messages in the
// order they arrived there: a message put back (an undone delete) comes
// first, yet it takes its date's place.
void SortRowsNewestFirst(TMessageRows &ARows);
// A UTC time as "yyyy-MM-ddThh:mm:ssZ".
QString IsoUtcText(const QDateTime &AUtc);

// ---- Cache ---------------------------------------------------------------

constexpr int kListCacheMaxEntries = 150;
constexpr int kListCacheMaxRows = 6000;

// Address, U+0001, folder id. For an account that is not IMAP-like, "inbox"
// (any case) stands for the real inbox id once that is known; AFolder gets
// the folder id the key was made with.
QString ListCacheKey(const QString &AEmail, bool AIsImapLike, const QString &AInboxRealId, const QString &AFolderId,
                     QString &AFolder);

// True when every row belongs to AEntry and to AFolder (case-insensitive):
// a page that mixes accounts or folders is never stored.
bool RowsBelongTo(const TMessageRows &ARows, const TMailboxEntry *AEntry, const QString &AFolder);

// Stores (or replaces) AKey with a copy of ARows, stamped with the next clock
// value, then evicts the least recently used entries while there are more
// than 150 entries or 6000 rows in all; the entry just stored always stays.
void StoreCachedList(QHash<QString, TCachedList> &ACache, int64_t &AClock, const QString &AKey,
                     const TMessageRows &ARows, int ATotalCount);

// A hit is stamped with the next clock value and copied into AOut with every
// row's account set to AEntry; false on a miss.
bool TakeCachedList(QHash<QString, TCachedList> &ACache, int64_t &AClock, const QString &AKey, TMailboxEntry *AEntry,
                    TCachedList &AOut);

// ---- IMAP pages ------------------------------------------------------------

// Sequence numbers of page APage (from 1) of a folder of AExists messages,
// newest first: Top = AExists - (APage - 1) x ASize, Low = max(1, Top - ASize
// + 1); nothing to fetch when the folder is empty or the page lies beyond it.
struct TImapPageRange
{
    int Low = 0;
    int Top = 0;
    bool Fetch = false;
};
TImapPageRange ImapPageRange(int AExists, int APage, int ASize);
// max(1, ceil(ATotal / ASize)).
int PageCount(int ATotal, int ASize);
