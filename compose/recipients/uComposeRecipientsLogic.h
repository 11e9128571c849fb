#pragma once
// The compose window's recipient rows as data: typed and pasted text turned
// into chips, contact groups expanded into their members, the chip layout in
// pixels, the autocomplete sources (collected addresses, the contacts cache,
// the people search, the contact groups) and how their matches make one list,
// and the contact-group cache shared by every compose window.
//
// No address syntax is checked here: any non-empty text becomes a recipient.

#include "EwsClient.h"
#include "uCollectedContactsRules.h"
#include "uContactsStore.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

class TClock;

struct TRecipientChip
{
    QString DisplayText; // shown on the chip
    QString Email;       // used when sending; the chip's hint
    bool operator==(const TRecipientChip &) const = default;
};
using TRecipientChips = QList<TRecipientChip>;

// One autocomplete entry: a person, or a contact group (empty Email) with its members.
struct TNameEmail
{
    QString Name;
    QString Email;
    QList<TEwsContactRef> Members;
    bool IsGroup() const { return Email.isEmpty(); }
};
using TNameEmails = QList<TNameEmail>;

// Most entries a source gives, and most groups.
constexpr int kAutocompleteMax = 8;
constexpr int kAutocompleteGroupMax = 3;
// Shortest token searched.
constexpr int kAutocompleteMinChars = 2;

// ---- Typing, pasting, groups --------------------------------------------------------

// Every ";" and "," separates; pieces are trimmed and empty ones dropped.
QStringList SplitRecipientText(const QString &AText);
// One chip per item, shown as its address.
TRecipientChips ChipsFromText(const QString &AText);
// The chips' addresses, then the text typed after them.
QStringList RecipientAddresses(const TRecipientChips &AChips, const QString &AEditText);

// Text holding ";" or ",": every finished piece becomes a chip, the last
// piece stays in the edit.
struct TPastedRecipients
{
    QStringList Chips;
    QString Rest; // trimmed; the caret goes to its end
};
bool SplitPastedRecipients(const QString &AText, TPastedRecipients &AResult);

// Appends the members whose address no chip has yet (ignoring case).
void AddGroupMembers(TRecipientChips &AChips, const QList<TEwsContactRef> &AMembers);
// The first group of that name (ignoring case); nullptr when none.
const TEwsDistList *FindGroupByName(const QList<TEwsDistList> &AGroups, const QString &AName);

// What a successful send records as collected addresses, rows in order To,
// Cc, Bcc: each chip (its text as name unless it is the address), then the
// typed text's items without name.
struct TRecipientRowText
{
    TRecipientChips Chips;
    QString EditText;
};
QList<TCollectedContact> CollectedRecordsOf(const QList<TRecipientRowText> &ARows);

// ---- Chip layout ----------------------------------------------------------------------

struct TRecipientChipPlace
{
    QRect Chip;   // the chip panel, in the row's coordinates
    QRect Label;  // its text, in the chip's coordinates
    QRect Remove; // its " x " mark, in the chip's coordinates
};
struct TChipRowLayout
{
    QList<TRecipientChipPlace> Chips;
    QRect Edit;
    int Height = 0;
};
// Chips of their text's width + 30 by 22 from (0, 1), 4 apart, wrapping
// into lines 26 apart when one would pass the width; the edit after them on
// a line of 22, or on a new line when less than 120 are left, never narrower
// than 120. AWidths: the text width of each chip.
TChipRowLayout LayoutChipRow(const QList<int> &AWidths, int ARowWidth, int AEditHeight);

// ---- Autocomplete ---------------------------------------------------------------------

// Collected addresses as entries; the address stands for a missing name.
TNameEmails CollectedMatches(const QList<TCollectedContact> &AContacts);
// The contacts-cache rows whose name or addresses hold the text: the first
// address when the name matched, else the first that holds the text; rows
// without an address are skipped; at most 8.
TNameEmails ContactCacheMatches(const QList<TContactRow> &ARows, const QString &AText);
// The people search's answer: the first scored address of each person, named
// by "displayName" or by the address.
TNameEmails PeopleMatches(const TJson &AAnswer);
// The groups whose name holds the text (ignoring case), at most 3.
TNameEmails GroupMatches(const QList<TEwsDistList> &AGroups, const QString &AText);
// The list shown when the slow sources answered: the local matches, then the
// groups, then the people search's, each once (by address, groups by
// "group:" + name), the people search's stopping once the list holds 8.
TNameEmails MergeAutocompleteMatches(const TNameEmails &ALocal, const TNameEmails &AGroups,
                                     const TNameEmails &APeople);
// "Name <address>", or "[GROUPE] Name (n membre(s))".
QString AutocompleteLine(const TNameEmail &AMatch);

// ---- Contact groups -------------------------------------------------------------------

// The contact groups of each mailbox (key: its lower-case address), shared
// by every compose window: at most one fetch runs per mailbox, and after one
// the next waits 10 minutes (1 minute after a failure). Any thread.
class TContactGroupCache
{
public:
    using TFetch = std::function<QList<TEwsDistList>()>;

    // AClock: nullptr for the global clock.
    explicit TContactGroupCache(TClock *AClock = nullptr) : FClock(AClock) {}

    // Runs AFetch on the calling thread unless a fetch of that mailbox runs
    // or its wait is not over; a fetch that raises leaves the cache as it
    // was. True when AFetch ran.
    bool Refresh(const QString &AMailbox, const TFetch &AFetch);
    QList<TEwsDistList> Groups(const QString &AMailbox) const;
    void Clear();

private:
    QDateTime Now() const;

    TClock *FClock;
    mutable std::mutex FLock;
    QHash<QString, QList<TEwsDistList>> FGroups;
    QHash<QString, QDateTime> FNextFetch;
    QSet<QString> FFetching;
};

// The cache of the process.
TContactGroupCache &ContactGroupCache();
