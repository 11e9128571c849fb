#pragma once
// The addresses the user has written to, as data: the stored lines, the
// exchange JSON and every change of the list (recording a use, search,
// listing, editing, deleting, pruning, merging the server's copy). Each rule
// takes the list and the current time (Unix seconds, UTC) and changes only
// the list; uCollectedContacts keeps the one list of the process, stores it
// and pushes it.
//
// The list holds one entry per address (lower case, trimmed): live entries
// and deletion marks, which carry a removal to the other workstations until
// they are 180 days old.

#include <QDateTime>
#include <QList>
#include <QString>

struct TCollectedEntry
{
    QString Email;        // lower case, trimmed: the key
    QString Name;         // may be empty; empty in a deletion mark
    int Count = 0;        // uses; 0 in a deletion mark
    qint64 Last = 0;      // last use
    qint64 Updated = 0;   // last change; decides merges
    bool Deleted = false; // deletion mark
    bool operator==(const TCollectedEntry &) const = default;
};
using TCollectedList = QList<TCollectedEntry>;

// A search result.
struct TCollectedContact
{
    QString Name;
    QString Email;
    bool operator==(const TCollectedContact &) const = default;
};

// A listing line; LastUsed is Last in local time.
struct TCollectedContactInfo
{
    QString Name;
    QString Email;
    int Count = 0;
    QDateTime LastUsed;
};

// Deletion marks older than this are dropped at the next save.
constexpr qint64 kCollectedMarkLifetimeSecs = 15552000; // 180 days
// Beyond this many live entries, the ones used longest ago become marks.
constexpr int kCollectedMaxLive = 2000;

// Tab, CR and LF become spaces, then the text is trimmed.
QString CleanCollectedField(const QString &AText);
// The first "@" at the second character or later and not last; no space.
bool IsValidCollectedAddress(const QString &AEmail);
// The entry of that exact (lower-case) address, marks included; -1 when none.
int IndexOfCollectedAddress(const TCollectedList &AList, const QString &AEmail);

// The stored text: one line per entry ended by LF, six TAB-separated fields
// (address, name, count, last, updated, "1" for a mark else "0").
QString CollectedListToText(const TCollectedList &AList);
// Reads the stored text: lines with fewer than four fields or no address are
// skipped; a count that is no number reads 1, a last use 0, an update time
// the last use.
TCollectedList CollectedListFromText(const QString &AText);
// The exchange form: a JSON array of {"e","n","c","l","u","d"} in list
// order, marks included, in pure ASCII.
QString CollectedContactsToJson(const TCollectedList &AList);

// Marks older than 180 days go; then, while more than 2,000 entries are
// live, the one used longest ago (first of equals) becomes a mark.
void PruneCollectedList(TCollectedList &AList, qint64 ANow);
// One use of an address: appended, revived from a mark (count 1, the new
// name even when empty), or counted (the name replaced when one is given).
// A name equal to the address is no name. False, and nothing changed, for an
// invalid address.
bool RecordCollectedUse(TCollectedList &AList, const QString &AName, const QString &AEmail, qint64 ANow);
// The live entries whose address or name holds the term (ignoring case),
// used most first, then most recently, at most AMax.
QList<TCollectedContact> SearchCollectedList(const TCollectedList &AList, const QString &ATerm, int AMax);
// Every live entry, by name (by address when it has none), ignoring case.
QList<TCollectedContactInfo> ListCollectedLive(const TCollectedList &AList);
// Renames or re-addresses one live entry; false with the user's message.
bool EditCollectedEntry(TCollectedList &AList, const QString &AOldEmail, const QString &AName,
                        const QString &ANewEmail, qint64 ANow, QString &AError);
// The live entry of the address becomes a mark; false when there is none.
bool DeleteCollectedEntry(TCollectedList &AList, const QString &AEmail, qint64 ANow);
// Every live entry becomes a mark with the same time; false when none was live.
bool ClearCollectedList(TCollectedList &AList, qint64 ANow);
// Merges the server's JSON array: unknown addresses are appended as
// received; a known one takes the server's entry when it is newer, or as new
// with a higher count. APushBack is set when the server is behind (older or
// lower entry, or an address it lacks). False, and nothing changed, for text
// that is not a JSON array.
bool MergeCollectedJson(TCollectedList &AList, const QString &AJson, bool &APushBack);
