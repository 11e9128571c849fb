/*
 * Recipient-row helpers for the compose window. Typed or pasted text is split into chips. Chips
 * and the text still being typed become the address list and the records for the collected
 * addresses. LayoutChipRow places chips and the edit box in a row of given width. Several helpers
 * turn collected contacts, the contact cache, a People JSON answer and distribution groups into
 * autocomplete entries, and MergeAutocompleteMatches removes duplicates across them.
 * TContactGroupCache keeps one group list per mailbox behind a mutex and limits how often each
 * mailbox is fetched.
 */
#include "uComposeRecipientsLogic.h"

#include "uClock.h"

namespace {

constexpr int kChipHeight = 22;
// One chip line is 22 pixels of chip plus a 4-pixel gap.
constexpr int kChipLineStep = 26;
constexpr int kChipGap = 4;
constexpr int kChipExtra = 30;       // text padding and the remove mark
constexpr int kChipTextLeft = 6;
constexpr int kRemoveFromRight = 18; // the mark's left, from the chip's right edge
constexpr int kRemoveWidth = 16;
constexpr int kEditMinWidth = 120;
// After a successful fetch a mailbox waits 600 seconds. After a failed one it waits 60.
constexpr qint64 kGroupsWaitSecs = 600;
constexpr qint64 kGroupsRetrySecs = 60;

// Semicolons count as commas, and empty pieces are kept. Example: "a;b," gives "a", "b", "".
QStringList SplitKeepingEmpty(const QString &AText)
{
    QString text = AText;
    text.replace(u';', u',');
    return text.split(u',');
}

} // namespace

// ---- Typing, pasting, groups --------------------------------------------------------

QStringList SplitRecipientText(const QString &AText)
{
    // Example: " a ; ;b" gives "a" and "b".
    QStringList items;
    for (const QString &piece : SplitKeepingEmpty(AText)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

TRecipientChips ChipsFromText(const QString &AText)
{
    TRecipientChips chips;
    for (const QString &item : SplitRecipientText(AText))
        chips.append({item, item});
    return chips;
}

QStringList RecipientAddresses(const TRecipientChips &AChips, const QString &AEditText)
{
    QStringList addresses;
    for (const TRecipientChip &c : AChips)
        addresses << c.Email;
    return addresses + SplitRecipientText(AEditText);
}

bool SplitPastedRecipients(const QString &AText, TPastedRecipients &AResult)
{
    AResult = {};
    // Text without a separator returns false and leaves AResult empty.
    if (!AText.contains(u';') && !AText.contains(u','))
        return false;
    const QStringList pieces = SplitKeepingEmpty(AText);
    // Every piece but the last becomes a chip, and the last stays in the edit box. Example: "a, b,
    // c" gives chips "a" and "b" with Rest "c". "a;b;" gives Rest "".
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString item = pieces[i].trimmed();
        if (!item.isEmpty())
            AResult.Chips << item;
    }
    AResult.Rest = pieces.last().trimmed();
    return true;
}

void AddGroupMembers(TRecipientChips &AChips, const QList<TEwsContactRef> &AMembers)
{
    for (const TEwsContactRef &m : AMembers) {
        // Comparison ignores case. Each member appended is also checked against the ones after it,
        // so duplicates inside AMembers are skipped too.
        bool present = false;
        for (const TRecipientChip &c : AChips)
            if (c.Email.compare(m.EmailAddress, Qt::CaseInsensitive) == 0) {
                present = true;
                break;
            }
        if (!present)
            AChips.append({m.Name, m.EmailAddress});
    }
}

const TEwsDistList *FindGroupByName(const QList<TEwsDistList> &AGroups, const QString &AName)
{
    // Returns the first match, ignoring case, as a pointer into AGroups that is valid while that
    // list lives.
    for (const TEwsDistList &g : AGroups)
        if (g.DisplayName.compare(AName, Qt::CaseInsensitive) == 0)
            return &g;
    return nullptr;
}

QList<TCollectedContact> CollectedRecordsOf(const QList<TRecipientRowText> &ARows)
{
    QList<TCollectedContact> records;
    for (const TRecipientRowText &row : ARows) {
        for (const TRecipientChip &c : row.Chips)
            records.append({c.DisplayText.compare(c.Email, Qt::CaseInsensitive) != 0 ? c.DisplayText : QString(),
                            c.Email});
        // Text not yet turned into chips is recorded as well, without a name.
        for (const QString &item : SplitRecipientText(row.EditText))
            records.append({QString(), item});
    }
    return records;
}

// ---- Chip layout ----------------------------------------------------------------------

TChipRowLayout LayoutChipRow(const QList<int> &AWidths, int ARowWidth, int AEditHeight)
{
    TChipRowLayout layout;
    int x = 0;
    int y = 1;
    for (const int textWidth : AWidths) {
        const int cw = textWidth + kChipExtra;
        if (x > 0 && x + cw > ARowWidth) {
            x = 0;
            y += kChipLineStep;
        }
        TRecipientChipPlace place;
        place.Chip = QRect(x, y, cw, kChipHeight);
        place.Label = QRect(kChipTextLeft, 0, textWidth, kChipHeight);
        place.Remove = QRect(cw - kRemoveFromRight, 0, kRemoveWidth, kChipHeight);
        layout.Chips.append(place);
        x += cw + kChipGap;
    }
    // The edit box needs 120 pixels. Continuing the example: 300 - 268 = 32, so it moves to x 0, y
    // 27, width 298, and the height is 51.
    if (x > 0 && ARowWidth - x < kEditMinWidth) {
        x = 0;
        y += kChipLineStep;
    }
    // When less than 122 pixels remain, the width is 120 even if that passes the row's edge.
    const int width = ARowWidth - x < kEditMinWidth + 2 ? kEditMinWidth : ARowWidth - x - 2;
    // The edit box is centred vertically on the chip line.
    layout.Edit = QRect(x + 2, y + (kChipHeight - AEditHeight) / 2, width, AEditHeight);
    layout.Height = y + 24;
    return layout;
}

// ---- Autocomplete ---------------------------------------------------------------------

TNameEmails CollectedMatches(const QList<TCollectedContact> &AContacts)
{
    TNameEmails out;
    for (const TCollectedContact &c : AContacts)
        out.append({c.Name.isEmpty() ? c.Email : c.Name, c.Email, {}});
    return out;
}

TNameEmails ContactCacheMatches(const QList<TContactRow> &ARows, const QString &AText)
{
    // Compared ignoring case, without a lower-case copy of every row.
    const QString &text = AText;
    TNameEmails out;
    for (const TContactRow &row : ARows) {
        const bool nameMatch = row.DisplayName.contains(text, Qt::CaseInsensitive);
        // A row matches on its name or anywhere in its address text.
        if (!nameMatch && !row.Emails.contains(text, Qt::CaseInsensitive))
            continue;
        const QStringList items = row.Emails.split(u';');
        // When only an address matched, the matching one is used. Example: "a@x; b@y" with "b@"
        // gives "b@y".
        QString address = items.first().trimmed();
        if (!nameMatch)
            for (const QString &item : items)
                if (item.contains(text, Qt::CaseInsensitive)) {
                    address = item.trimmed();
                    break;
                }
        if (address.isEmpty())
            continue;
        out.append({row.DisplayName, address, {}});
        if (out.size() >= kAutocompleteMax)
            break;
    }
    return out;
}

TNameEmails PeopleMatches(const TJson &AAnswer)
{
    TNameEmails out;
    // Anything other than an object holding an array "value" gives no entries.
    const auto value = AAnswer.is_object() ? AAnswer.find("value") : AAnswer.end();
    if (!AAnswer.is_object() || value == AAnswer.end() || !value->is_array())
        return out;
    for (const TJson &person : *value) {
        if (!person.is_object())
            continue;
        const auto scored = person.find("scoredEmailAddresses");
        if (scored == person.end() || !scored->is_array() || scored->empty())
            continue;
        // Only the first scored address of a person is used.
        const QString address = JsonStr((*scored)[0], QStringLiteral("address"), QString());
        if (address.isEmpty())
            continue;
        const QString name = JsonStr(person, QStringLiteral("displayName"), QString());
        out.append({name.isEmpty() ? address : name, address, {}});
    }
    return out;
}

TNameEmails GroupMatches(const QList<TEwsDistList> &AGroups, const QString &AText)
{
    const QString text = AText.toLower();
    TNameEmails out;
    for (const TEwsDistList &g : AGroups) {
        if (!g.DisplayName.toLower().contains(text))
            continue;
        // A group entry carries no address, only its members.
        out.append({g.DisplayName, QString(), g.Members});
        if (out.size() >= kAutocompleteGroupMax)
            break;
    }
    return out;
}

TNameEmails MergeAutocompleteMatches(const TNameEmails &ALocal, const TNameEmails &AGroups,
                                     const TNameEmails &APeople)
{
    // Addresses are keyed in lower case, and groups as "group:" plus the lowered name, so a group
    // never collides with an address. Only the People entries are cut at kAutocompleteMax,
    // counting everything already added.
    QSet<QString> keys;
    TNameEmails out;
    const auto add = [&](const TNameEmail &AMatch, const QString &AKey) {
        if (keys.contains(AKey))
            return false;
        keys.insert(AKey);
        out.append(AMatch);
        return true;
    };
    for (const TNameEmail &m : ALocal)
        add(m, m.Email.toLower());
    for (const TNameEmail &g : AGroups)
        add(g, QStringLiteral("group:") + g.Name.toLower());
    for (const TNameEmail &p : APeople)
        if (add(p, p.Email.toLower()) && out.size() >= kAutocompleteMax)
            break;
    return out;
}

QString AutocompleteLine(const TNameEmail &AMatch)
{
    if (AMatch.IsGroup())
        return QStringLiteral("[GROUPE] %1 (%2 membre(s))").arg(AMatch.Name).arg(AMatch.Members.size());
    return QStringLiteral("%1 <%2>").arg(AMatch.Name, AMatch.Email);
}

// ---- Contact groups -------------------------------------------------------------------

QDateTime TContactGroupCache::Now() const
{
    // A clock set in FClock replaces the global one.
    return (FClock ? *FClock : GlobalClock()).NowUtc();
}

bool TContactGroupCache::Refresh(const QString &AMailbox, const TFetch &AFetch)
{
    const QString key = AMailbox.toLower();
    {
        std::lock_guard<std::mutex> lock(FLock);
        // A fetch already running, or a mailbox still waiting, returns false without calling
        // AFetch.
        if (FFetching.contains(key))
            return false;
        const auto next = FNextFetch.constFind(key);
        if (next != FNextFetch.constEnd() && *next > Now())
            return false;
        // The mailbox is marked as fetching under the lock. The fetch then runs without the lock,
        // so Groups and other mailboxes are not held up.
        FFetching.insert(key);
    }
    bool ok = true;
    QList<TEwsDistList> groups;
    try {
        groups = AFetch();
    } catch (...) {
        ok = false;
    }
    std::lock_guard<std::mutex> lock(FLock);
    if (ok)
        FGroups.insert(key, groups);
    FNextFetch.insert(key, Now().addSecs(ok ? kGroupsWaitSecs : kGroupsRetrySecs));
    FFetching.remove(key);
    // True means a fetch was tried, even one that failed.
    return true;
}

QList<TEwsDistList> TContactGroupCache::Groups(const QString &AMailbox) const
{
    std::lock_guard<std::mutex> lock(FLock);
    // An unknown mailbox gives an empty list. The result is returned by value.
    return FGroups.value(AMailbox.toLower());
}

void TContactGroupCache::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    FGroups.clear();
    // The wait times are cleared as well, so the next Refresh fetches at once.
    FNextFetch.clear();
    FFetching.clear();
}

TContactGroupCache &ContactGroupCache()
{
    // One cache for the process, created at the first call.
    static TContactGroupCache cache;
    return cache;
}
