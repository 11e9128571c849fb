// The contacts tab's list rules: group ids, filter and count, sort, columns.

#include "uContactsListModel.h"

#include <gtest/gtest.h>

namespace
{
// Joins the rows' display names in list order, so one expectation can check both which rows a
// filter kept and the order it kept them in.
QStringList Names(const QList<TContactRow> &ARows)
{
    QStringList names;
    for (const TContactRow &r : ARows)
        names.append(r.DisplayName);
    return names;
}
} // namespace

TEST(ContactsListModel, GroupIds)
{
    // Each case pairs an id with the expected result and, for group ids, the item and key parts;
    // the split is at the first bar, so "EWSGROUP:a|b|c" gives item "a" and key "b|c", while a
    // missing bar or a lower-case prefix makes the id an ordinary contact.
    struct Case
    {
        const char *Id;
        bool IsGroup;
        const char *Item, *Key;
    } cases[] = {
        {"EWSGROUP:AAMk=|CQAA", true, "AAMk=", "CQAA"},
        {"EWSGROUP:a|b|c", true, "a", "b|c"},           // the key is after the first bar
        {"EWSGROUP:jmap-card|", true, "jmap-card", ""}, // JMAP groups carry no change key
        {"EWSGROUP:|k", true, "", "k"},
        {"EWSGROUP:no-bar", false, "", ""},
        {"ewsgroup:a|b", false, "", ""}, // the prefix is case-sensitive
        {"x EWSGROUP:a|b", false, "", ""},
        {"AAMkContact", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case &c : cases) {
        // Both outputs start as "unchanged", but only group ids check them, so nothing here
        // requires a non-group id to leave the outputs alone or to clear them.
        QString item = QStringLiteral("unchanged"), key = QStringLiteral("unchanged");
        EXPECT_EQ(ParseContactGroupId(QString::fromUtf8(c.Id), item, key), c.IsGroup) << c.Id;
        if (c.IsGroup) {
            EXPECT_EQ(item, QString::fromUtf8(c.Item)) << c.Id;
            EXPECT_EQ(key, QString::fromUtf8(c.Key)) << c.Id;
        }
    }

    // The change key "CK|2" holds a bar of its own; the round trip through ContactGroupRow and
    // ParseContactGroupId gets it back whole only because the parser splits at the first bar.
    TEwsDistList group{QStringLiteral("G1"), QStringLiteral("CK|2"), QStringLiteral("Equipe"),
                       {{QStringLiteral("A"), QStringLiteral("a@x.fr")}, {QStringLiteral("B"), QStringLiteral("b@x.fr")}}};
    const TContactRow row = ContactGroupRow(group);
    // A group row shows its name after "[GROUPE] ", its member count in the email column (two
    // members give "2 membre(s)") and no phone.
    EXPECT_EQ(row.DisplayName, QStringLiteral("[GROUPE] Equipe"));
    EXPECT_EQ(row.Emails, QStringLiteral("2 membre(s)"));
    EXPECT_TRUE(row.Phone.isEmpty());
    QString item, key;
    ASSERT_TRUE(ParseContactGroupId(row.ContactId, item, key));
    EXPECT_EQ(item, QStringLiteral("G1"));
    EXPECT_EQ(key, QStringLiteral("CK|2"));
}

TEST(ContactsListModel, FilterAndCount)
{
    QList<TContactRow> rows;
    // Row 0 is a one-member group whose Emails text "1 membre(s)" is searchable; rows 1 to 39 are
    // "Personne 0" to "Personne 38", forty rows in all.
    rows.append(ContactGroupRow({QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("Bureau"),
                                 {{QStringLiteral("A"), QStringLiteral("a@x.fr")}}}));
    for (int i = 0; i < 39; ++i)
        rows.append({QStringLiteral("id%1").arg(i), QStringLiteral("Personne %1").arg(i),
                     QStringLiteral("p%1@exemple.fr").arg(i), QString()});
    // rows[5] is "Personne 4" renamed, and rows[9] is "Personne 8" given a second address, so the
    // "DuRand" search matches one name and one address.
    rows[5].DisplayName = QStringLiteral("Élodie DURAND");
    rows[9].Emails = QStringLiteral("autre@x.fr; Durand.J@Exemple.fr");

    struct Case
    {
        const char *Search;
        int Shown;
        const char *Label;
    } cases[] = {
        {"", 40, "40 contact(s)"},
        {"   ", 40, "40 contact(s)"},
        {"  DuRand ", 2, "2/40 contact(s)"},     // name and second address, any case
        {"élodie", 1, "1/40 contact(s)"},        // lower-casing beyond ASCII
        {"1 membre", 1, "1/40 contact(s)"},      // a group's member count text
        {"personne 1", 11, "11/40 contact(s)"},  // 1, 10..19
        {"zzz", 0, "0/40 contact(s)"},
    };
    // "personne 1" matches row 1 and rows 11 to 20 ("Personne 10" to "Personne 19"), which gives
    // 11; the search text is trimmed and lower-cased before matching.
    for (const Case &c : cases) {
        const QString search = QString::fromUtf8(c.Search);
        const QList<TContactRow> shown = FilterContactRows(rows, search);
        EXPECT_EQ(shown.size(), c.Shown) << c.Search;
        // The label shows the total alone when the trimmed search is empty, and "shown/total"
        // otherwise, even when nothing matches.
        EXPECT_EQ(ContactsCountText(search, int(shown.size()), int(rows.size())), QString::fromUtf8(c.Label))
            << c.Search;
    }
    // Three of forty, the order of the rows kept.
    rows[20].DisplayName = QStringLiteral("Trois A");
    // rows[30] is "Personne 29"; only its address holds the word, so it appears under its old
    // name.
    rows[30].Emails = QStringLiteral("trois@x.fr");
    rows[2].Phone = QStringLiteral("trois"); // the phone is not searched
    rows[3].DisplayName = QStringLiteral("TROIS B");
    const QList<TContactRow> shown = FilterContactRows(rows, QStringLiteral("trois"));
    // The matches come back in row order (rows 3, 20 and 30), not in order of the changes or by
    // name.
    EXPECT_EQ(Names(shown), QStringList({"TROIS B", "Trois A", "Personne 29"}));
    EXPECT_EQ(ContactsCountText(QStringLiteral("trois"), int(shown.size()), int(rows.size())),
              QStringLiteral("3/40 contact(s)"));
}

TEST(ContactsListModel, SortByEachColumnBothWays)
{
    // Columns 0, 1 and 2 are the name, the addresses and the phone; the ids make the result order
    // easy to read.
    const QList<TContactRow> rows = {
        {"1", "bernard", "z@x.fr", "03"},
        {"2", "Alice", "B@x.fr", "01"},
        {"3", "Zoé", "a@x.fr", ""},
        {"4", "_tiret", "c@x.fr", "02"},
        {"5", "Émile", "y@x.fr", "+33"},
    };
    // For column 2, "" sorts first and "+33" comes before "01" because '+' has a lower code than
    // '0', which gives 3, 5, 2, 4, 1; descending is the exact reverse.
    struct Case
    {
        int Column;
        bool Ascending;
        QStringList Ids;
    } cases[] = {
        // ASCII letters fold to lower case, so "_" (0x5F) sorts before them;
        // "É" is compared by its code, above every ASCII letter.
        {0, true, {"4", "2", "1", "3", "5"}},
        {0, false, {"5", "3", "1", "2", "4"}},
        {1, true, {"3", "2", "4", "5", "1"}},
        {1, false, {"1", "5", "4", "2", "3"}},
        {2, true, {"3", "5", "2", "4", "1"}},
        {2, false, {"1", "4", "2", "5", "3"}},
        {3, true, {"1", "2", "3", "4", "5"}},  // no such column: order kept
        {-1, true, {"1", "2", "3", "4", "5"}}, // no sort
    };
    for (const Case &c : cases) {
        // Each case sorts its own copy, so every case starts from the same order.
        QList<TContactRow> sorted = rows;
        SortContactRows(sorted, c.Column, c.Ascending);
        QStringList ids;
        for (const TContactRow &r : sorted)
            ids.append(r.ContactId);
        EXPECT_EQ(ids, c.Ids) << c.Column << (c.Ascending ? " up" : " down");
    }
}

TEST(ContactsListModel, ColumnWidths)
{
    // The option names the visible columns, separated by semicolons, with any case and spaces
    // around the names; every list returned here has four entries, and the fourth is always 0.
    struct Case
    {
        const char *Option;
        int Width;
        QList<int> Widths;
    } cases[] = {
        {"Nom;Email;Telephone", 500, {181, 211, 108, 0}},
        {" nom ; EMAIL;telephone ", 500, {181, 211, 108, 0}},
        {"Telephone", 500, {0, 0, 500, 0}},
        {"Fax;Adresse", 500, {500, 0, 0, 0}}, // no column named: the name alone
        {"", 640, {640, 0, 0, 0}},
        {"Nom;Telephone", 100, {62, 0, 60, 0}}, // 62.5 to even; 37.5 raised to 60
        {"Email;Telephone", 830, {0, 548, 282, 0}},
        {"Nom;Email;Telephone", 99, {}},        // too narrow: left alone
    };
    // In these cases a single visible column takes the whole width, and when no known column is
    // named the name column alone is shown; a width of 99 with three columns returns an empty
    // list.
    for (const Case &c : cases)
        EXPECT_EQ(ContactColumnWidths(QString::fromUtf8(c.Option), c.Width), c.Widths) << c.Option << c.Width;
}

TEST(ContactsListModel, TogglingColumns)
{
    // Columns 0, 1 and 2 are Nom, Email and Telephone; the new option is rebuilt with those
    // spellings in column order, whatever case or order the old option used.
    struct Case
    {
        const char *Option;
        int Column;
        bool Done;
        const char *NewOption;
    } cases[] = {
        {"Nom;Email;Telephone", 1, true, "Nom;Telephone"},
        {"Nom;Telephone", 1, true, "Nom;Email;Telephone"}, // keys kept in column order
        {"telephone;nom", 2, true, "Nom"},
        {"Email", 1, false, ""},                            // the last visible column stays
        {"Email", 0, true, "Nom;Email"},
        {"Fax", 2, true, "Telephone"},
    };
    // The option starts as "untouched", so a refused toggle must leave it exactly as it was.
    for (const Case &c : cases) {
        QString option = QStringLiteral("untouched");
        EXPECT_EQ(ToggleContactColumn(QString::fromUtf8(c.Option), c.Column, option), c.Done) << c.Option;
        EXPECT_EQ(option, c.Done ? QString::fromUtf8(c.NewOption) : QStringLiteral("untouched")) << c.Option;
    }
}
