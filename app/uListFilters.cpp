/*
 * Decides which message rows a list filter keeps and how the filter goes into server queries,
 * sorts rows and lays them out by conversation, and maps category names to preset colours. A
 * TListFilters is read three ways. GraphReadFilter and ImapSearchCriteria put filter terms into
 * the server query, the *Passes functions test rows or EWS headers on the client, and
 * NeedsClientFill says whether any choice other than the read state is set. SortMessageRows
 * reorders a row list, which BuildListEntries then walks in order to build the displayed entries.
 */
#include "uListFilters.h"

#include "EwsClient.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <vector>

bool TListFilters::IsActive() const
{
    // Zero in each choice means no filter; a category filter is on at any positive index, the same
    // test CategoryFilterPasses makes.
    return CategoryIndex >= 1 || ReadIndex != 0 || AttachIndex != 0 || FlagChoice != 0;
}

bool TListFilters::NeedsClientFill() const
{
    // Unlike IsActive it leaves out the read state, so a filter on read state alone returns false
    // here.
    return CategoryIndex > 0 || AttachIndex != 0 || FlagChoice != 0;
}

// Maps the flag menu's item texts to FlagChoice values 1 to 3; any other text gives 0, no flag
// filter.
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
    // Choices 1 and 2 become the Graph clauses for unread and read; any other index gives an empty
    // text for no read filter.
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
    // AUnread is the unread sense, so choice 1 keeps unread rows and choice 2 read ones.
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
    // Statuses are compared exactly, case included; choice 3 also keeps rows whose status is
    // empty.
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
    // Walks the names without building a list, comparing each without case. For "Work; Home" and
    // the name "home", the first pass sees "Work" and finds the separator at 4. from then moves to
    // 6, the second pass matches "Home". An empty text yields one empty part, which matches only
    // an empty name.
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
    // Only the read and attachment choices are tested for an EWS header; IsRead is inverted to the
    // unread sense ReadFilterPasses expects.
    return ReadFilterPasses(AFilters, !AHeader.IsRead) && AttachmentFilterPasses(AFilters, AHeader.HasAttachments);
}

QString ImapSearchCriteria(const TListFilters &AFilters, bool AIsJmap)
{
    // Each term is added with a leading space and the whole is trimmed, so no filter gives an
    // empty text. Unread plus flag choice 1 plus a category gives "UNSEEN FLAGGED KEYWORD " and
    // the encoded keyword. Flag choice 2 adds no term, and attachment terms are added only for
    // JMAP.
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
    // JMAP ids are only reversed, never parsed.
    if (AIsJmap) {
        std::reverse(AUids.begin(), AUids.end());
        return AUids;
    }
    // IMAP UIDs sort by numeric value, largest first. A UID that does not parse counts as 0 and
    // goes last, and the stable sort keeps equal keys in input order: 9, 10, x, 2 become 10, 9, 2,
    // x.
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
    // Columns 0, 1, 2 and 14 are refused; any other column is accepted even where SortKey has
    // none, and SortMessageRows then leaves the rows as they are.
    return AColumn != 0 && AColumn != 1 && AColumn != 2 && AColumn != 14;
}

namespace {

// Returns a pointer into the row, so the key is read without a copy; null for every column with no
// text key.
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

void SortMessageRows(TMessageRows &ARows, int AColumn, bool AAscending)
{
    // Fewer than two rows, or a column with no key, leaves the order unchanged.
    if (ARows.size() < 2 || !SortKey(ARows.front(), AColumn))
        return;
    // Fold each key once, then compare plain UTF-16 texts: a case-insensitive
    // comparison in the sort itself would fold the same texts again and again.
    struct TKeyed
    {
        QString Key;
        qsizetype Index;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(ARows.size());
    for (qsizetype i = 0; i < ARows.size(); ++i)
        keyed.push_back({SortKey(ARows[i], AColumn)->toCaseFolded(), i});
    // std::sort is not stable, so rows with equal folded keys may come out in any relative order.
    if (AAscending)
        std::sort(keyed.begin(), keyed.end(), [](const TKeyed &a, const TKeyed &b) { return a.Key < b.Key; });
    else
        std::sort(keyed.begin(), keyed.end(), [](const TKeyed &a, const TKeyed &b) { return b.Key < a.Key; });
    // Rows are moved out of ARows by the sorted indexes, so ARows holds only moved-from rows until
    // it is replaced.
    TMessageRows sorted;
    sorted.reserve(ARows.size());
    for (const TKeyed &k : keyed)
        sorted.append(std::move(ARows[k.Index]));
    ARows = std::move(sorted);
}

QString ConversationKey(const TMessageRow &ARow)
{
    // The account's email is prefixed so that equal conversation ids of two accounts stay in
    // separate groups; a row without a mailbox uses the bare id.
    if (!ARow.Mailbox)
        return ARow.ConversationId;
    return ARow.Mailbox->Email + QChar(0x0001) + ARow.ConversationId;
}

QList<TListEntry> BuildListEntries(const TMessageRows &ASortedRows, bool AByConversation,
                                   const QHash<QString, bool> &AExpanded)
{
    QList<TListEntry> out;
    out.reserve(ASortedRows.size());
    if (!AByConversation) {
        for (int i = 0; i < ASortedRows.size(); ++i)
            out.append({i, 0, false, false});
        return out;
    }
    // Per conversation: how many rows, and the rows in sorted order.
    std::vector<QString> keys(ASortedRows.size());
    QHash<QString, QList<int>> members;
    for (int i = 0; i < ASortedRows.size(); ++i) {
        if (ASortedRows[i].ConversationId.isEmpty())
            continue;
        keys[i] = ConversationKey(ASortedRows[i]);
        members[keys[i]].append(i);
    }
    for (int i = 0; i < ASortedRows.size(); ++i) {
        const TMessageRow &row = ASortedRows[i];
        if (row.ConversationId.isEmpty()) {
            out.append({i, 0, false, false});
            continue;
        }
        const QList<int> &group = members[keys[i]];
        if (group.size() <= 1) {
            out.append({i, 0, false, false});
            continue;
        }
        if (group.front() != i)
            continue; // a later row of a conversation already placed
        // AExpanded is looked up by the bare conversation id, not by the account-prefixed key.
        const bool expanded = AExpanded.contains(row.ConversationId);
        out.append({i, int(group.size()), expanded, false});
        if (expanded) {
            for (int k = 1; k < group.size(); ++k)
                out.append({group[k], 0, false, true});
        }
    }
    return out;
}

// ---- Categories ----

QStringList SplitCategories(const QString &ACategories, bool AKeepEmpty)
{
    // With AKeepEmpty, "a; ; b" keeps its empty middle name and an empty text gives one empty
    // name.
    return ACategories.split(QStringLiteral("; "), AKeepEmpty ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
}

namespace {

// The index in this table is the number of a preset name, preset0 to preset24.
constexpr std::array<uint32_t, 25> kPresets = {
    0xC00000, 0xED7D31, 0xFFC7AA, 0xFFC000, 0x70AD47, 0x00B0B0, 0x808000, 0x4472C4, 0x7030A0,
    0xA52A2A, 0x8EA9C1, 0x5B7FA6, 0xA6A6A6, 0x696969, 0x000000, 0x800000, 0xC55A11, 0xE5A17E,
    0xBF9000, 0x548235, 0x006666, 0x4D4D00, 0x203864, 0x4C2160, 0x6B1A1A,
};

// One row of the name table: any of Words found in a category name picks Preset, or DarkPreset
// when the name also says dark.
struct TColourWords
{
    std::initializer_list<const char *> Words;
    int Preset;
    int DarkPreset;
};

// Only A to Z are lowered, so accented capitals stay as they are: "PÊCHE" becomes "pÊche" and
// matches none of the words in the pêche row.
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
    // "Preset7" is lowered and its digits "7" parse to 7 and convert back to the same text, so
    // table entry 7 is returned with its top byte set to 0xFF; "preset25" or "presetx" returns
    // AOther.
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
    // Rows are tried in table order and the first word found anywhere wins, so "bleu-vert" gets
    // preset 4 of the vert row, which comes before bleu; "fonc" or "dark" anywhere selects the
    // dark preset.
    for (const TColourWords &t : table) {
        for (const char *w : t.Words) {
            if (lower.contains(QString::fromUtf8(w)))
                return QStringLiteral("preset%1").arg(dark ? t.DarkPreset : t.Preset);
        }
    }
    // With no colour word, the name as given, case included, is hashed over its UTF-16 units in
    // 32-bit wrapping arithmetic and taken modulo 25. "ab" gives 97*31+98 = 3105, and 3105 mod 25
    // = 5, so preset5.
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
    // Names are ordered by the French locale's collation with case ignored, not by raw UTF-16
    // values as SortMessageRows does.
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(ANames.begin(), ANames.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}
