/*
 * Pure list helpers for the contacts tab. Group rows get a prefixed id that carries the group's id
 * and change key, and that id is parsed back when read from the list. Rows are filtered and sorted
 * here. The visible-column option, a ";"-separated key list, is turned into proportional column
 * widths or toggled.
 */
#include "uContactsListModel.h"

#include <algorithm>
#include <cmath>

namespace
{
const char *const KGroupPrefix = "EWSGROUP:";
// Relative widths of the name, address and phone columns; the visible columns share the list width
// in these proportions.
const int KWeights[3] = {300, 350, 180};

// Ordinal comparison with only the ASCII letters folded to lower case.
int CompareAsciiFolded(const QString &A, const QString &B)
{
    // Only A to Z are folded, so other characters compare by UTF-16 code unit: "É" (0xC9) sorts
    // after "z". A string that is a prefix of the other sorts first, e.g. "ab" before "abc".
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

const QString &SortKey(const TContactRow &ARow, int AColumn)
{
    return AColumn == 0 ? ARow.DisplayName : AColumn == 1 ? ARow.Emails : ARow.Phone;
}
} // namespace

QStringList ContactColumnKeys()
{
    return {QStringLiteral("Nom"), QStringLiteral("Email"), QStringLiteral("Telephone")};
}

TContactRow ContactGroupRow(const TEwsDistList &AGroup)
{
    return {QLatin1String(KGroupPrefix) + AGroup.Id + QLatin1Char('|') + AGroup.ChangeKey,
            QStringLiteral("[GROUPE] ") + AGroup.DisplayName,
            QStringLiteral("%1 membre(s)").arg(AGroup.Members.size()), QString()};
}

bool ParseContactGroupId(const QString &AContactId, QString &AItemId, QString &AChangeKey)
{
    const QString prefix = QLatin1String(KGroupPrefix);
    if (!AContactId.startsWith(prefix))
        return false;
    // The bar is searched after the prefix, so "EWSGROUP:abc|k1" gives id "abc" and key "k1", and
    // a JMAP group's "EWSGROUP:abc|" gives an empty key.
    const qsizetype bar = AContactId.indexOf(QLatin1Char('|'), prefix.size());
    if (bar < 0)
        return false;
    AItemId = AContactId.mid(prefix.size(), bar - prefix.size());
    AChangeKey = AContactId.mid(bar + 1);
    return true;
}

QList<TContactRow> FilterContactRows(const QList<TContactRow> &ARows, const QString &ASearch)
{
    const QString filter = ASearch.trimmed().toLower();
    if (filter.isEmpty())
        return ARows;
    QList<TContactRow> shown;
    // The phone column is not searched.
    for (const TContactRow &row : ARows)
        if (row.DisplayName.toLower().contains(filter) || row.Emails.toLower().contains(filter))
            shown.append(row);
    return shown;
}

QString ContactsCountText(const QString &ASearch, int AShown, int AAll)
{
    if (ASearch.trimmed().isEmpty())
        return QStringLiteral("%1 contact(s)").arg(AShown);
    return QStringLiteral("%1/%2 contact(s)").arg(AShown).arg(AAll);
}

void SortContactRows(QList<TContactRow> &ARows, int AColumn, bool AAscending)
{
    if (AColumn < 0 || AColumn > 2)
        return;
    // stable_sort keeps rows that compare equal in their previous order, in both directions.
    std::stable_sort(ARows.begin(), ARows.end(), [&](const TContactRow &A, const TContactRow &B) {
        const int c = CompareAsciiFolded(SortKey(A, AColumn), SortKey(B, AColumn));
        return AAscending ? c < 0 : c > 0;
    });
}

bool IsContactColumnVisible(const QString &AOption, const QString &AKey)
{
    for (const QString &item : AOption.split(QLatin1Char(';')))
        if (item.trimmed().compare(AKey, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<int> ContactColumnWidths(const QString &AOption, int AWidth)
{
    if (AWidth < 100)
        return {};
    const QStringList keys = ContactColumnKeys();
    bool visible[3];
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        visible[i] = IsContactColumnVisible(AOption, keys.at(i));
        if (visible[i])
            total += KWeights[i];
    }
    // When the option names no known column, the name column is laid out as if it were visible.
    if (total == 0) {
        visible[0] = true;
        total = KWeights[0];
    }
    QList<int> widths;
    for (int i = 0; i < 3; ++i) {
        // std::nearbyint under the default rounding mode takes ties to even.
        const int w = int(std::nearbyint(double(AWidth) * KWeights[i] / total));
        widths.append(visible[i] ? std::max(60, w) : 0);
    }
    // The id column's width is always 0, which ApplyContactWidths turns into a hidden column.
    widths.append(0);
    return widths;
}

bool ToggleContactColumn(const QString &AOption, int AColumn, QString &ANewOption)
{
    const QStringList keys = ContactColumnKeys();
    if (AColumn < 0 || AColumn > 2)
        return false;
    bool visible[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        visible[i] = IsContactColumnVisible(AOption, keys.at(i));
        count += visible[i] ? 1 : 0;
    }
    // Refuses only to hide the last visible column; showing a column always succeeds.
    if (visible[AColumn] && count == 1)
        return false;
    visible[AColumn] = !visible[AColumn];
    QStringList shown;
    for (int i = 0; i < 3; ++i)
        if (visible[i])
            shown.append(keys.at(i));
    // The option is rebuilt from the known keys, so unknown items are dropped: toggling column 2
    // on "nom;Foo" gives "Nom;Telephone".
    ANewOption = shown.join(QLatin1Char(';'));
    return true;
}
