#include "uListFilters.h"

#include "EwsClient.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <array>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

bool TListFilters::IsActive() const
{
    return CategoryIndex >= 1 || ReadIndex != 0 || AttachIndex != 0 || FlagChoice != 0;
}

bool TListFilters::NeedsClientFill() const
{
    return CategoryIndex > 0 || AttachIndex != 0 || FlagChoice != 0;
}

int FlagFilterChoice(const QString &AItemText)
{
    if (AItemText == QStringLiteral("À suivre"))
        return 1;
    if (AItemText == QStringLiteral("Terminé"))
        return 2;
    if (AItemText == QStringLiteral("Sans suivi"))
        return 3;
    return 0;
}

QString GraphReadFilter(const TListFilters &AFilters)
{
    switch (AFilters.ReadIndex) {
    case 1:
        return QStringLiteral("isRead eq false");
    case 2:
        return QStringLiteral("isRead eq true");
    default:
        return QString();
    }
}

bool ReadFilterPasses(const TListFilters &AFilters, bool AUnread)
{
    switch (AFilters.ReadIndex) {
    case 1:
        return AUnread;
    case 2:
        return !AUnread;
    default:
        return true;
    }
}

bool AttachmentFilterPasses(const TListFilters &AFilters, bool AHasAttachment)
{
    switch (AFilters.AttachIndex) {
    case 1:
        return AHasAttachment;
    case 2:
        return !AHasAttachment;
    default:
        return true;
    }
}

bool FlagFilterPasses(const TListFilters &AFilters, const QString &AFlagStatus)
{
    switch (AFilters.FlagChoice) {
    case 1:
        return AFlagStatus == QLatin1String("flagged");
    case 2:
        return AFlagStatus == QLatin1String("complete");
    case 3:
        return AFlagStatus.isEmpty() || AFlagStatus == QLatin1String("notFlagged");
    default:
        return true;
    }
}

bool CategoryFilterPasses(const TListFilters &AFilters, const QString &ACategories)
{
    if (AFilters.CategoryIndex <= 0)
        return true;
    // Split lazily: most rows carry one category or none.
    const QStringView all(ACategories);
    const QLatin1StringView sep("; ");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = all.indexOf(sep, from);
        const QStringView part = all.mid(from, at < 0 ? -1 : at - from);
        if (part.compare(AFilters.CategoryName, Qt::CaseInsensitive) == 0)
            return true;
        if (at < 0)
            return false;
        from = at + sep.size();
    }
}

bool RowPassesClientFilters(const TListFilters &AFilters, const TMessageRow &ARow)
{
    return CategoryFilterPasses(AFilters, ARow.Categories) && AttachmentFilterPasses(AFilters, ARow.HasAttachment)
           && FlagFilterPasses(AFilters, ARow.FlagStatus);
}

bool RowPassesFilters(const TListFilters &AFilters, const TMessageRow &ARow)
{
    return ReadFilterPasses(AFilters, ARow.Unread) && RowPassesClientFilters(AFilters, ARow);
}

bool EwsHeaderPassesFilters(const TListFilters &AFilters, const TEwsMessageHeader &AHeader)
{
    return ReadFilterPasses(AFilters, !AHeader.IsRead) && AttachmentFilterPasses(AFilters, AHeader.HasAttachments);
}

QString ImapSearchCriteria(const TListFilters &AFilters, bool AIsJmap)
{
    QString c;
    if (AFilters.ReadIndex == 1)
        c += QStringLiteral(" UNSEEN");
    else if (AFilters.ReadIndex == 2)
        c += QStringLiteral(" SEEN");
    if (AFilters.FlagChoice == 1)
        c += QStringLiteral(" FLAGGED");
    else if (AFilters.FlagChoice == 3)
        c += QStringLiteral(" UNFLAGGED");
    if (AFilters.CategoryIndex > 0)
        c += QStringLiteral(" KEYWORD ") + TImapClient::EncodeCategoryKeyword(AFilters.CategoryName);
    if (AIsJmap) {
        if (AFilters.AttachIndex == 1)
            c += QStringLiteral(" HASATTACHMENT");
        else if (AFilters.AttachIndex == 2)
            c += QStringLiteral(" NOATTACHMENT");
    }
    return c.trimmed();
}

QStringList UidsNewestFirst(QStringList AUids, bool AIsJmap)
{
    if (AIsJmap) {
        std::reverse(AUids.begin(), AUids.end());
        return AUids;
    }
    std::vector<std::pair<qulonglong, qsizetype>> keyed;
    keyed.reserve(AUids.size());
    for (qsizetype i = 0; i < AUids.size(); ++i) {
        bool ok = false;
        const qulonglong v = AUids[i].toULongLong(&ok);
        keyed.emplace_back(ok ? v : 0, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList out;
    out.reserve(AUids.size());
    for (const auto &k : keyed)
        out.append(AUids[k.second]);
    return out;
}

// ---- Sorting and conversations ----

bool IsSortableColumn(int AColumn)
{
    return AColumn != 0 && AColumn != 1 && AColumn != 2 && AColumn != 14;
}

namespace {

const QString *SortKey(const TMessageRow &ARow, int AColumn)
{
    switch (AColumn) {
    case 3:
        return &ARow.FromName;
    case 4:
        return &ARow.Subject;
    case 5:
        return &ARow.ReceivedRaw;
    case 6:
        return &ARow.FolderName;
    case 10:
        return &ARow.Categories;
    default:
        return nullptr;
    }
}

} // namespace

QList<int> RowsPassingFilters(const TMessageRows &ARows, const TListFilters &AFilters)
{
    QList<int> kept;
    kept.reserve(ARows.size());
    for (int i = 0; i < ARows.size(); ++i) {
        if (RowPassesFilters(AFilters, ARows[i]))
            kept.append(i);
    }
    return kept;
}

QList<int> AllRows(const TMessageRows &ARows)
{
    QList<int> all(ARows.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

namespace {

// One UTF-16 unit folded for a comparison without case (ASCII by table).
inline char16_t FoldUnit(char16_t AUnit)
{
    if (AUnit < 128)
        return AUnit >= u'A' && AUnit <= u'Z' ? char16_t(AUnit + 32) : AUnit;
    return char16_t(QChar::toCaseFolded(char32_t(AUnit)));
}

// The rows are large and far apart in memory: loops over many of them ask
// for the rows (or texts) a few steps ahead so that their reads overlap.
constexpr qsizetype kAhead = 12;

inline void FetchAhead(const void *AAddress)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(AAddress);
#else
    (void)AAddress;
#endif
}

// A quick mix of a conversation id, eight bytes at a time (ids are long and
// many), and of that with the account's number.
quint64 IdHash(QStringView AId)
{
    const char16_t *p = AId.utf16();
    qsizetype n = AId.size();
    quint64 h = quint64(n) * 0xC2B2AE3D27D4EB4Full;
    for (; n >= 4; n -= 4, p += 4) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; n > 0; --n, ++p)
        h = (h ^ *p) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

quint64 ConversationHash(quint64 AIdHash, int AAccount)
{
    quint64 h = AIdHash ^ (quint64(AAccount) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// A sort key: the start of its folded text packed into four numbers, and
// where the whole folded key lies. When no key has a folded character above
// U+00FF in its first 32, a character takes one byte and the numbers hold
// 32 of them; otherwise two bytes, 16 characters.
constexpr int kPackedWords = 4;
struct TKeyed
{
    quint64 Packed[kPackedWords];
    union {
        qsizetype Offset;      // in its buffer, while the keys are folded
        const char16_t *Text;  // once the buffer no longer moves
    } At;
    int Length;
    int Row;
};

// The keys of a run of rows folded into a buffer of their own.
struct TKeyRun
{
    std::vector<char16_t> Folded;
    std::vector<TKeyed> Keyed;
    char16_t Wide = 0;  // the folded characters of the keys' starts, or-ed
};

// A conversation met while grouping: its full hash and first position.
struct TSlot
{
    quint64 Hash = 0;
    int First = -1;
    int Group = -1;
};

// Working room of the sort and the grouping, kept per thread from one
// rebuild to the next: a big list is rebuilt on every filter or sort change,
// and mapping fresh memory of its size each time costs more than the work.
struct TListScratch
{
    TKeyRun Runs[2];
    std::vector<QStringView> Ids;
    std::vector<quint64> IdHashes, Expanded;
    std::vector<int> Accounts, Group, Next, Counts, Last;
    std::vector<TSlot> Table;
    std::vector<char> Placed;
};

TListScratch &Scratch()
{
    thread_local TListScratch scratch;
    return scratch;
}

// Folds the keys of the rows at AFrom to ATo of the order into the run,
// asking for the rows (then their texts) a few steps ahead; the buffer kept
// from earlier sorts usually fits already.
void FoldKeys(const TMessageRows &ARows, const QList<int> &AOrder, qsizetype AFrom, qsizetype ATo, int AColumn,
              TKeyRun &ARun)
{
    std::vector<char16_t> &folded = ARun.Folded;
    ARun.Keyed.clear();
    ARun.Keyed.reserve(size_t(ATo - AFrom));
    ARun.Wide = 0;
    qsizetype at = 0;
    for (qsizetype i = AFrom; i < ATo; ++i) {
        if (i + 2 * kAhead < ATo)
            FetchAhead(SortKey(ARows[AOrder[i + 2 * kAhead]], AColumn));
        if (i + kAhead < ATo)
            FetchAhead(SortKey(ARows[AOrder[i + kAhead]], AColumn)->constData());
        const QString &key = *SortKey(ARows[AOrder[i]], AColumn);
        const char16_t *text = reinterpret_cast<const char16_t *>(key.utf16());
        const int length = int(key.size());
        if (size_t(at + length) > folded.size())
            folded.resize(std::max(folded.size() * 2, size_t(at + length) + 4096));
        char16_t *into = folded.data() + at;
        for (int c = 0; c < length; ++c)
            into[c] = FoldUnit(text[c]);
        for (int c = 0, n = std::min(length, 32); c < n; ++c)
            ARun.Wide |= into[c];
        TKeyed k{{0, 0, 0, 0}, {}, length, AOrder[i]};
        k.At.Offset = at;
        ARun.Keyed.push_back(k);
        at += length;
    }
}

// Packs the start of every folded key of the run, ABits bits a character,
// the first character in the highest bits: the numbers then compare as the
// texts do. Each key then points at its text.
template <int ABits>
void PackKeys(TKeyRun &ARun)
{
    constexpr int perWord = 64 / ABits, packed = perWord * kPackedWords;
    for (TKeyed &k : ARun.Keyed) {
        const char16_t *from = ARun.Folded.data() + k.At.Offset;
        k.At.Text = from;
        for (int c = 0, n = std::min(k.Length, packed); c < n; ++c)
            k.Packed[c / perWord] |= quint64(from[c]) << (64 - ABits - ABits * (c % perWord));
    }
}

// Folded keys in order: the packed starts, then the rest of the texts.
struct TKeyLess
{
    int PackedChars;
    bool operator()(const TKeyed &a, const TKeyed &b) const
    {
        for (int w = 0; w < kPackedWords; ++w) {
            if (a.Packed[w] != b.Packed[w])
                return a.Packed[w] < b.Packed[w];
        }
        const int n = std::min(a.Length, b.Length);
        if (n > PackedChars) {
            const std::u16string_view x(a.At.Text + PackedChars, size_t(n - PackedChars));
            const std::u16string_view y(b.At.Text + PackedChars, size_t(n - PackedChars));
            if (const int c = x.compare(y); c != 0)
                return c < 0;
        }
        return a.Length < b.Length;
    }
};

void PackAndSort(TKeyRun &ARun, int APackedChars, bool AAscending)
{
    if (APackedChars == 32)
        PackKeys<8>(ARun);
    else
        PackKeys<16>(ARun);
    const TKeyLess less{APackedChars};
    if (AAscending)
        std::sort(ARun.Keyed.begin(), ARun.Keyed.end(), less);
    else
        std::sort(ARun.Keyed.begin(), ARun.Keyed.end(), [&](const TKeyed &a, const TKeyed &b) { return less(b, a); });
}

// From this many rows on, the two halves are folded and sorted side by side
// on two threads, then merged.
constexpr qsizetype kTwoThreadRows = 16384;

} // namespace

void SortRowOrder(const TMessageRows &ARows, QList<int> &AOrder, int AColumn, bool AAscending)
{
    if (AOrder.size() < 2 || !SortKey(ARows[AOrder.front()], AColumn))
        return;
    // Each key is folded once, into a buffer shared by the keys of its run;
    // the start of it is also packed into four numbers compared first.
    // Comparisons then only read folded text, and most end within the
    // packed numbers.
    TListScratch &scratch = Scratch();
    const qsizetype count = AOrder.size();
    TKeyRun &first = scratch.Runs[0], &second = scratch.Runs[1];
    if (count < kTwoThreadRows) {
        FoldKeys(ARows, AOrder, 0, count, AColumn, first);
        PackAndSort(first, first.Wide > 0xFF ? 16 : 32, AAscending);
        for (qsizetype i = 0; i < count; ++i)
            AOrder[i] = first.Keyed[size_t(i)].Row;
        return;
    }
    const qsizetype half = count / 2;
    std::thread folding([&] { FoldKeys(ARows, AOrder, half, count, AColumn, second); });
    FoldKeys(ARows, AOrder, 0, half, AColumn, first);
    folding.join();
    const int packed = (first.Wide | second.Wide) > 0xFF ? 16 : 32;
    std::thread sorting([&] { PackAndSort(second, packed, AAscending); });
    PackAndSort(first, packed, AAscending);
    sorting.join();
    // The two sorted halves merged; equal keys keep the first half first.
    const TKeyLess less{packed};
    const auto before = [&](const TKeyed &a, const TKeyed &b) { return AAscending ? less(a, b) : less(b, a); };
    size_t a = 0, b = 0;
    const size_t na = first.Keyed.size(), nb = second.Keyed.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (b >= nb || (a < na && !before(second.Keyed[b], first.Keyed[a])))
            AOrder[i] = first.Keyed[a++].Row;
        else
            AOrder[i] = second.Keyed[b++].Row;
    }
}

void SortMessageRows(TMessageRows &ARows, int AColumn, bool AAscending)
{
    QList<int> order = AllRows(ARows);
    SortRowOrder(ARows, order, AColumn, AAscending);
    TMessageRows sorted;
    sorted.reserve(ARows.size());
    for (int row : order)
        sorted.append(std::move(ARows[row]));
    ARows = std::move(sorted);
}

QString ConversationKey(const TMessageRow &ARow)
{
    if (!ARow.Mailbox)
        return ARow.ConversationId;
    return ARow.Mailbox->Email + QChar(0x0001) + ARow.ConversationId;
}

QList<TListEntry> BuildListEntries(const TMessageRows &ARows, const QList<int> &AOrder, bool AByConversation,
                                   const QHash<QString, bool> &AExpanded)
{
    QList<TListEntry> out;
    out.reserve(AOrder.size());
    if (!AByConversation) {
        for (int row : AOrder)
            out.append({row, 0, false, false});
        return out;
    }
    // Conversations by account address and conversation id (the conversation
    // key without building it; each address becomes a small number first):
    // how many rows each has; each row is linked to the next row of its
    // conversation, so an expanded one lists its rows in order.
    // Rows of several accounts come interleaved: each mailbox is looked up
    // by its address once, then by its pointer.
    const qsizetype count = AOrder.size();
    QHash<QString, int> accountOf;
    QHash<const TMailboxEntry *, int> accountOfBox;
    const TMailboxEntry *lastBox = nullptr;
    int lastAccount = -1;
    TListScratch &scratch = Scratch();
    std::vector<QStringView> &ids = scratch.Ids;
    ids.assign(size_t(count), QStringView());
    std::vector<int> &accounts = scratch.Accounts;
    accounts.assign(size_t(count), 0);
    for (qsizetype i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const TMessageRow &ahead = ARows[AOrder[i + kAhead]];
            FetchAhead(&ahead.Mailbox);
            FetchAhead(&ahead.ConversationId);
        }
        const TMessageRow &row = ARows[AOrder[i]];
        if (row.ConversationId.isEmpty())
            continue;
        if (row.Mailbox != lastBox || lastAccount < 0) {
            lastBox = row.Mailbox;
            lastAccount = accountOfBox.value(lastBox, -1);
            if (lastAccount < 0) {
                const QString email = lastBox ? lastBox->Email : QString();
                lastAccount = accountOf.value(email, -1);
                if (lastAccount < 0) {
                    lastAccount = int(accountOf.size());
                    accountOf.insert(email, lastAccount);
                }
                accountOfBox.insert(lastBox, lastAccount);
            }
        }
        ids[size_t(i)] = row.ConversationId;
        accounts[size_t(i)] = lastAccount;
    }
    // An open-addressed table of the conversations met: the full hash and
    // the first position of each; positions of one hash are compared by
    // account and id before they count as one conversation.
    size_t capacity = 16;
    while (capacity < size_t(count) * 2)
        capacity *= 2;
    const int shift = 64 - std::countr_zero(capacity);
    std::vector<TSlot> &table = scratch.Table;
    table.assign(capacity, TSlot());
    std::vector<int> &group = scratch.Group, &next = scratch.Next, &counts = scratch.Counts, &last = scratch.Last;
    std::vector<quint64> &idHashes = scratch.IdHashes;
    idHashes.resize(size_t(count));
    group.assign(size_t(count), -1);
    next.assign(size_t(count), -1);
    counts.clear();
    last.clear();
    for (qsizetype i = 0; i < count; ++i) {
        if (i + kAhead < count)
            FetchAhead(ids[size_t(i + kAhead)].data());
        const QStringView id = ids[size_t(i)];
        if (id.isEmpty())
            continue;
        const int account = accounts[size_t(i)];
        const quint64 idHash = IdHash(id);
        idHashes[size_t(i)] = idHash;
        const quint64 hash = ConversationHash(idHash, account);
        size_t at = size_t(hash >> shift);
        int g = -1;
        for (;; at = (at + 1) & (capacity - 1)) {
            TSlot &slot = table[at];
            if (slot.First < 0) {
                counts.push_back(0);
                last.push_back(-1);
                slot = {hash, int(i), int(counts.size() - 1)};
                g = slot.Group;
                break;
            }
            if (slot.Hash == hash && accounts[size_t(slot.First)] == account && ids[size_t(slot.First)] == id) {
                g = slot.Group;
                break;
            }
        }
        group[size_t(i)] = g;
        ++counts[size_t(g)];
        if (last[size_t(g)] >= 0)
            next[size_t(last[size_t(g)])] = int(i);
        last[size_t(g)] = int(i);
    }
    // Expanded conversations are few: the hashes of their ids sorted, so
    // that most headers are known not to be expanded without a lookup.
    std::vector<quint64> &expandedHashes = scratch.Expanded;
    expandedHashes.clear();
    for (auto it = AExpanded.keyBegin(); it != AExpanded.keyEnd(); ++it)
        expandedHashes.push_back(IdHash(*it));
    std::sort(expandedHashes.begin(), expandedHashes.end());
    std::vector<char> &placed = scratch.Placed;
    placed.assign(counts.size(), 0);
    for (qsizetype i = 0; i < AOrder.size(); ++i) {
        const int g = group[size_t(i)];
        if (g < 0 || counts[size_t(g)] <= 1) {
            out.append({AOrder[i], 0, false, false});
            continue;
        }
        if (placed[size_t(g)])
            continue; // a later row of a conversation already placed
        placed[size_t(g)] = 1;
        const bool isExpanded = std::binary_search(expandedHashes.begin(), expandedHashes.end(), idHashes[size_t(i)])
                                && AExpanded.contains(ARows[AOrder[i]].ConversationId);
        out.append({AOrder[i], counts[size_t(g)], isExpanded, false});
        if (isExpanded) {
            for (int k = next[size_t(i)]; k >= 0; k = next[size_t(k)])
                out.append({AOrder[k], 0, false, true});
        }
    }
    return out;
}

// ---- Categories ----

QStringList SplitCategories(const QString &ACategories, bool AKeepEmpty)
{
    return ACategories.split(QStringLiteral("; "), AKeepEmpty ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
}

namespace {

constexpr std::array<uint32_t, 25> kPresets = {
    0xC00000, 0xED7D31, 0xFFC7AA, 0xFFC000, 0x70AD47, 0x00B0B0, 0x808000, 0x4472C4, 0x7030A0,
    0xA52A2A, 0x8EA9C1, 0x5B7FA6, 0xA6A6A6, 0x696969, 0x000000, 0x800000, 0xC55A11, 0xE5A17E,
    0xBF9000, 0x548235, 0x006666, 0x4D4D00, 0x203864, 0x4C2160, 0x6B1A1A,
};

struct TColourWords
{
    std::initializer_list<const char *> Words;
    int Preset;
    int DarkPreset;
};

QString LowerAscii(const QString &AText)
{
    QString out = AText;
    for (QChar &c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return out;
}

} // namespace

uint32_t CategoryPresetColor(const QString &APreset, uint32_t AOther)
{
    const QString p = LowerAscii(APreset);
    if (!p.startsWith(QLatin1String("preset")))
        return AOther;
    bool ok = false;
    const QStringView digits = QStringView(p).mid(6);
    const int n = digits.toInt(&ok);
    // "preset07" or "preset+7" are not preset names.
    if (!ok || n < 0 || n >= int(kPresets.size()) || digits != QString::number(n))
        return AOther;
    return 0xFF000000u | kPresets[size_t(n)];
}

QString GuessCategoryPreset(const QString &AName)
{
    static const TColourWords table[] = {
        {{"rouge", "red"}, 0, 15},
        {{"orange"}, 1, 16},
        {{"pêche", "peche", "peach"}, 2, 17},
        {{"jaune", "yellow"}, 3, 18},
        {{"vert", "green"}, 4, 19},
        {{"sarcelle", "teal"}, 5, 20},
        {{"olive"}, 6, 21},
        {{"bleu", "blue"}, 7, 22},
        {{"violet", "purple"}, 8, 23},
        {{"bordeaux", "marron", "cranberry", "maroon"}, 9, 24},
        {{"acier", "steel"}, 10, 11},
        {{"gris", "gray", "grey"}, 12, 13},
        {{"noir", "black"}, 14, 14},
    };
    const QString lower = LowerAscii(AName);
    const bool dark = lower.contains(QLatin1String("fonc")) || lower.contains(QLatin1String("dark"));
    for (const TColourWords &t : table) {
        for (const char *w : t.Words) {
            if (lower.contains(QString::fromUtf8(w)))
                return QStringLiteral("preset%1").arg(dark ? t.DarkPreset : t.Preset);
        }
    }
    uint32_t h = 0;
    for (const QChar c : AName)
        h = h * 31u + c.unicode();
    return QStringLiteral("preset%1").arg(h % 25u);
}

uint32_t GuessCategoryColor(const QString &AName)
{
    return CategoryPresetColor(GuessCategoryPreset(AName), 0xFF000000u);
}

void SortCategoryNames(QStringList &ANames)
{
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(ANames.begin(), ANames.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}
