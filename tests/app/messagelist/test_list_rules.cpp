// What the list filters keep, the IMAP criteria they make, the column sort,
// the grouping of conversations and the category colours, without widgets.
#include "EwsClient.h"
#include "uListFilters.h"
#include "uMailboxTypes.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Sets only the id, subject, conversation and account; every other field keeps its default.
TMessageRow Row(const QString &id, const QString &subject = QString(), const QString &conv = QString(),
                TMailboxEntry *box = nullptr)
{
    TMessageRow r;
    r.MsgId = id;
    r.Subject = subject;
    r.ConversationId = conv;
    r.Mailbox = box;
    return r;
}

QStringList Ids(const TMessageRows &rows)
{
    QStringList ids;
    for (const TMessageRow &r : rows)
        ids.append(r.MsgId);
    return ids;
}

TEST(ListFilters, RowPredicatesPerChoice)
{
    TMessageRow unreadFlagged;
    unreadFlagged.Unread = true;
    unreadFlagged.FlagStatus = QStringLiteral("flagged");
    unreadFlagged.HasAttachment = true;
    unreadFlagged.Categories = QStringLiteral("Projet; Client X");
    TMessageRow plain; // read, no attachment, "notFlagged", no category
    TMessageRow complete;
    complete.FlagStatus = QStringLiteral("complete");
    complete.Categories = QStringLiteral("; client x"); // an empty first part
    TMessageRow emptyFlag;
    emptyFlag.FlagStatus = QString();
    emptyFlag.Categories = QStringLiteral("Projet;Client X"); // not split: only "; " separates

    // TListFilters reads here as: category choice, category name, read, attachment, flag. Read 1/2
    // keeps unread/read, attachment 1/2 keeps with/without, and flag 1/2/3 keeps
    // flagged/complete/not flagged, where an empty status counts as not flagged.
    struct Case {
        const char *what;
        TListFilters f;
        bool unreadFlagged, plain, complete, emptyFlag;
    } cases[] = {
        {"nothing chosen", {}, true, true, true, true},
        {"unread only", {0, {}, 1, 0, 0}, true, false, false, false},
        {"read only", {0, {}, 2, 0, 0}, false, true, true, true},
        {"with attachments", {0, {}, 0, 1, 0}, true, false, false, false},
        {"without attachment", {0, {}, 0, 2, 0}, false, true, true, true},
        {"flagged", {0, {}, 0, 0, 1}, true, false, false, false},
        {"complete", {0, {}, 0, 0, 2}, false, false, true, false},
        {"not flagged (empty counts)", {0, {}, 0, 0, 3}, false, true, false, true},
        {"category, any case", {2, QStringLiteral("CLIENT X"), 0, 0, 0}, true, false, true, false},
        {"category and unread", {2, QStringLiteral("Projet"), 1, 0, 0}, true, false, false, false},
    };
    // "CLIENT X" matches "Client X" and the second part of "; client x", but not the unsplit
    // "Projet;Client X".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RowPassesFilters(c.f, unreadFlagged), c.unreadFlagged);
        EXPECT_EQ(RowPassesFilters(c.f, plain), c.plain);
        EXPECT_EQ(RowPassesFilters(c.f, complete), c.complete);
        EXPECT_EQ(RowPassesFilters(c.f, emptyFlag), c.emptyFlag);
    }
    EXPECT_FALSE(FlagFilterPasses({0, {}, 0, 0, 1}, QStringLiteral("Flagged"))) << "compared exactly";
}

TEST(ListFilters, ChoicesAndActiveState)
{
    // The follow-up labels map to flag choices 1 to 3, and "Tous" maps to 0.
    EXPECT_EQ(FlagFilterChoice(QStringLiteral("À suivre")), 1);
    EXPECT_EQ(FlagFilterChoice(QStringLiteral("Terminé")), 2);
    EXPECT_EQ(FlagFilterChoice(QStringLiteral("Sans suivi")), 3);
    EXPECT_EQ(FlagFilterChoice(QStringLiteral("Tous")), 0);
    // A filter is active once any choice is set. The read choice alone needs no fill on the
    // client, while a category does.
    EXPECT_FALSE(TListFilters{}.IsActive());
    EXPECT_TRUE((TListFilters{0, {}, 2, 0, 0}).IsActive());
    EXPECT_FALSE((TListFilters{0, {}, 2, 0, 0}).NeedsClientFill()) << "Graph filters the read state itself";
    EXPECT_TRUE((TListFilters{1, QStringLiteral("X"), 0, 0, 0}).NeedsClientFill());
    // The read choice becomes a Graph filter clause; no choice gives none.
    EXPECT_EQ(GraphReadFilter({0, {}, 1, 0, 0}), QStringLiteral("isRead eq false"));
    EXPECT_EQ(GraphReadFilter({0, {}, 2, 0, 0}), QStringLiteral("isRead eq true"));
    EXPECT_EQ(GraphReadFilter({}), QString());
}

TEST(ListFilters, ArchiveHeadersOnlyKnowReadAndAttachment)
{
    TEwsMessageHeader h;
    h.IsRead = false;
    h.HasAttachments = true;
    // Unread with attachment matches; asking for read, or for no attachment, does not.
    EXPECT_TRUE(EwsHeaderPassesFilters({0, {}, 1, 1, 0}, h));
    EXPECT_FALSE(EwsHeaderPassesFilters({0, {}, 2, 0, 0}, h));
    EXPECT_FALSE(EwsHeaderPassesFilters({0, {}, 0, 2, 0}, h));
    EXPECT_TRUE(EwsHeaderPassesFilters({3, QStringLiteral("Nulle part"), 0, 0, 1}, h))
        << "category and follow-up do not apply to archive folders";
}

TEST(ListFilters, ImapSearchCriteria)
{
    // Criteria come in the order read, flag, keyword, attachment. In a keyword, spaces become
    // underscores, and each non-ASCII letter becomes ~ with four hex digits (É is U+00C9, so
    // ~00C9). Attachment criteria appear only when the second argument is true, and "complete" has
    // no form.
    struct Case {
        TListFilters f;
        bool jmap;
        const char *criteria;
    } cases[] = {
        {{}, false, ""},
        {{1, QStringLiteral("Mon projet"), 1, 0, 1}, false, "UNSEEN FLAGGED KEYWORD Mon_projet"},
        {{0, {}, 2, 0, 3}, false, "SEEN UNFLAGGED"},
        {{0, {}, 0, 0, 2}, false, ""}, // "Terminé" has no IMAP form
        {{0, {}, 0, 1, 0}, false, ""}, // IMAP tests attachments by header
        {{0, {}, 0, 1, 0}, true, "HASATTACHMENT"},
        {{1, QStringLiteral("Été"), 1, 2, 0}, true, "UNSEEN KEYWORD ~00C9t~00E9 NOATTACHMENT"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImapSearchCriteria(c.f, c.jmap), QString::fromUtf8(c.criteria)) << c.criteria;
}

TEST(ListFilters, UidsNewestFirst)
{
    // Numeric UIDs sort by value, largest first, with non-numeric ones last. With the flag true,
    // the three ids come back last to first.
    EXPECT_EQ(UidsNewestFirst({"9", "10", "x", "100", "2"}, false), QStringList({"100", "10", "9", "2", "x"}));
    EXPECT_EQ(UidsNewestFirst({"Ma", "Mb", "Mc"}, true), QStringList({"Mc", "Mb", "Ma"}));
}

TEST(ListSort, KeysDirectionAndUnsortableColumns)
{
    TMessageRows rows = {Row("1", "banane"), Row("2", "Abricot"), Row("3", "cerise")};
    rows[0].ReceivedRaw = QStringLiteral("2024-03-01T10:00:00Z");
    rows[1].ReceivedRaw = QStringLiteral("2023-12-31T23:59:59Z");
    rows[2].ReceivedRaw = QStringLiteral("2024-03-01T09:00:00Z");
    rows[0].FromName = QStringLiteral("zoé");
    rows[1].FromName = QStringLiteral("ALAIN");
    rows[2].FromName = QStringLiteral("bruno");
    // Column 4 sorts by subject and column 3 by sender, both ignoring case; column 5 sorts by the
    // raw ISO date. Columns 0 and 14, and -1, leave the order as given in either direction.
    struct Case {
        int column;
        bool ascending;
        QStringList ids;
    } cases[] = {
        {4, true, {"2", "1", "3"}},  {4, false, {"3", "1", "2"}}, {5, true, {"2", "3", "1"}},
        {3, true, {"2", "3", "1"}},  {0, true, {"1", "2", "3"}},  {14, false, {"1", "2", "3"}},
        {-1, true, {"1", "2", "3"}},
    };
    for (const Case &c : cases) {
        TMessageRows sorted = rows;
        SortMessageRows(sorted, c.column, c.ascending);
        EXPECT_EQ(Ids(sorted), c.ids) << c.column << " " << c.ascending;
    }
    for (int col : {0, 1, 2, 14})
        EXPECT_FALSE(IsSortableColumn(col));
    for (int col : {3, 4, 5, 6, 10})
        EXPECT_TRUE(IsSortableColumn(col));
}

TEST(ListSort, LongKeysCompareBeyondTheirFirstCharacters)
{
    // Keys that share their first eight characters, in any case.
    const TMessageRows rows = {Row("1", "Réunion de LANCEMENT"), Row("2", "réunion de budget"), Row("3", "RÉUNION"),
                               Row("4", "Réunion de lancement, suite"), Row("5", "réunion d")};
    // Folded, the subjects run "réunion" (3), "réunion d" (5), "réunion de budget" (2), "réunion
    // de lancement" (1), "réunion de lancement, suite" (4). A key that is the start of another
    // sorts first.
    TMessageRows sorted = rows;
    SortMessageRows(sorted, 4, true);
    EXPECT_EQ(Ids(sorted), QStringList({"3", "5", "2", "1", "4"}));
    SortMessageRows(sorted, 4, false);
    EXPECT_EQ(Ids(sorted), QStringList({"4", "1", "2", "5", "3"}));

    // A filtered order is sorted and grouped without touching the other rows.
    QList<int> order = RowsPassingFilters(rows, {});
    order.removeAt(1);
    SortRowOrder(rows, order, 4, true);
    EXPECT_EQ(order, QList<int>({2, 4, 0, 3}));
}

// The sort compares the start of each key packed into numbers (a byte a
// character when every key starts with characters up to U+00FF, two bytes
// otherwise) and the rest as text, a large list in two halves: whatever the
// alphabet and the size, the order must be that of the folded texts compared
// unit by unit, with every row once.
TEST(ListSort, SameOrderAsFoldedTextsForEveryAlphabet)
{
    // Folds each UTF-16 unit on its own; std::u16string then compares unit by unit, which is the
    // order the sort must match.
    auto folded = [](const QString &s) {
        std::u16string out;
        for (const QChar c : s)
            out.push_back(char16_t(QChar::toCaseFolded(char32_t(c.unicode()))));
        return out;
    };
    struct Case {
        const char *what;
        QString alphabet;
    } cases[] = {
        {"ASCII, keys sharing long starts", QStringLiteral("aAb ")},
        {"Latin-1 letters", QStringLiteral("eÉé\u00E8")},
        {"a wide character among them", QStringLiteral("aA\u03A9\u03C9")},
        {"a Latin-1 letter folding above U+00FF", QStringLiteral("a\u00B5\u03BC")},
        {"a character folding into ASCII", QStringLiteral("sS\u017F")},
        {"control and high units", QStringLiteral("\u0000z\uFFFD")},
    };
    // A fixed seed makes any failing order repeat from run to run.
    QRandomGenerator random(7);
    // Small lists are sorted on one thread, large ones in two halves merged.
    for (const int size : {400, 20000}) {
        for (const Case &c : cases) {
            TMessageRows rows;
            for (int i = 0; i < size; ++i) {
                // Keys of 0 to 40 characters over a small alphabet, most sharing
                // a start of 30 and more, so the packed part is often equal.
                QString subject = i % 3 ? QString(30 + random.bounded(3), c.alphabet[0]) : QString();
                for (int n = random.bounded(11); n > 0; --n)
                    subject += c.alphabet[random.bounded(int(c.alphabet.size()))];
                rows.append(Row(QString::number(i), subject));
            }
            for (const bool ascending : {true, false}) {
                QList<int> order = AllRows(rows);
                SortRowOrder(rows, order, 4, ascending);
                QList<int> seen = order;
                std::sort(seen.begin(), seen.end());
                // Sorting the order back must give every row exactly once.
                ASSERT_EQ(seen, AllRows(rows)) << c.what << ", " << size << " rows";
                // Each neighbouring pair must be in folded order for the direction.
                for (qsizetype i = 1; i < order.size(); ++i) {
                    const std::u16string a = folded(rows[order[i - 1]].Subject), b = folded(rows[order[i]].Subject);
                    ASSERT_TRUE(ascending ? a <= b : b <= a) << c.what << ", " << size << " rows: row " << i;
                }
            }
        }
    }
}

TEST(ListConversations, GroupingPerAccountWithExpansion)
{
    TMailboxEntry a, b;
    a.Email = QStringLiteral("a@example.org");
    b.Email = QStringLiteral("b@example.org");
    // Sorted rows: conversation C has three rows of account a, one of
    // account b (another conversation, same id), D has a single row.
    const TMessageRows rows = {Row("c1", "Re: plan", "C", &a), Row("x", "seul"), Row("c2", "plan", "C", &a),
                               Row("b1", "plan", "C", &b), Row("d1", "autre", "D", &a), Row("c3", "Re: Re: plan", "C", &a)};
    struct TLine {
        QString id;
        int group;
        bool indented;
    };
    // Each line is given as its row id, its group count and whether it is indented; text writes
    // "(n)" for a count and ">" for an indented member.
    auto lines = [&](bool byConv, const QHash<QString, bool> &expanded) {
        QList<TLine> out;
        for (const TListEntry &e : BuildListEntries(rows, AllRows(rows), byConv, expanded))
            out.append({rows[e.Row].MsgId, e.GroupCount, e.Indented});
        return out;
    };
    auto text = [](const QList<TLine> &ls) {
        QStringList parts;
        for (const TLine &l : ls)
            parts.append(l.id + (l.group ? QStringLiteral("(%1)").arg(l.group) : QString())
                         + (l.indented ? QStringLiteral(">") : QString()));
        return parts.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(text(lines(false, {})), "c1 x c2 b1 d1 c3");
    // Conversation C of account a heads a group of three at c1, its first row. b1 and d1 are alone
    // in their conversations and show no count.
    EXPECT_EQ(text(lines(true, {})), "c1(3) x b1 d1") << "b's row of the same id is not part of a's conversation";
    // Expansion is keyed by the conversation id alone; members follow their head in list order,
    // indented.
    EXPECT_EQ(text(lines(true, {{QStringLiteral("C"), true}})), "c1(3) c2> c3> x b1 d1");
    // The key joins the account's address and the conversation id with U+0001; without an account,
    // it is the id alone.
    EXPECT_EQ(ConversationKey(rows[0]), QStringLiteral("a@example.org\u0001C"));
    EXPECT_EQ(ConversationKey(Row("n", {}, "Z")), QStringLiteral("Z"));
}

// The grouping against a plain model keyed by the full conversation key
// (address, conversation id), over rows of accounts that come interleaved,
// two mailbox objects of one address, rows without an account or without a
// conversation, and many conversations.
TEST(ListConversations, SameLinesAsAModelKeyedByAddressAndId)
{
    // a1 and a2 are different objects with one address, so their rows must group together.
    TMailboxEntry a1, a2, b;
    a1.Email = a2.Email = QStringLiteral("a@example.org");
    b.Email = QStringLiteral("b@example.org");
    // The account changes every three rows, cycling through a1, b, a2 and none.
    TMailboxEntry *boxes[] = {&a1, &b, &a2, nullptr};
    struct TCase {
        const char *name;
        int rows;
        int conversations;
    };
    const TCase cases[] = {{"two rows", 2, 1}, {"few conversations", 40, 3}, {"many conversations", 3000, 700},
                           {"mostly single rows", 3000, 2900}};
    for (const TCase &c : cases) {
        TMessageRows rows;
        for (int n = 0; n < c.rows; ++n) {
            // Every eleventh row has no conversation; the others are spread over the conversations
            // by the multiplier 7919.
            const QString conv = n % 11 == 10 ? QString() : QStringLiteral("conv-%1").arg((n * 7919) % c.conversations);
            rows.append(Row(QString::number(n), {}, conv, boxes[(n / 3) % 4]));
        }
        QHash<QString, bool> expanded;
        // Every fifth conversation id is expanded.
        for (int k = 0; k < c.conversations; k += 5)
            expanded.insert(QStringLiteral("conv-%1").arg(k), true);
        const QList<int> order = AllRows(rows);

        auto key = [&](int row) {
            return (rows[row].Mailbox ? rows[row].Mailbox->Email : QString()) + QChar(1) + rows[row].ConversationId;
        };
        // Group sizes are counted over the full key, across the whole order.
        QHash<QString, int> sizes;
        for (int row : order)
            if (!rows[row].ConversationId.isEmpty())
                ++sizes[key(row)];
        QList<TListEntry> model;
        QSet<QString> placed;
        for (qsizetype i = 0; i < order.size(); ++i) {
            const int row = order[i];
            const int size = rows[row].ConversationId.isEmpty() ? 0 : sizes.value(key(row));
            // A row without a conversation, or alone in it, is a plain line.
            if (size <= 1) {
                model.append({row, 0, false, false});
                continue;
            }
            // A group is placed once, at its first row; its later rows appear only as members.
            if (placed.contains(key(row)))
                continue;
            placed.insert(key(row));
            // Expansion is looked up by the conversation id only, not by the full key.
            const bool open = expanded.contains(rows[row].ConversationId);
            model.append({row, size, open, false});
            // Members follow the head in order, and only when it is expanded.
            for (qsizetype j = i + 1; open && j < order.size(); ++j)
                if (!rows[order[j]].ConversationId.isEmpty() && key(order[j]) == key(row))
                    model.append({order[j], 0, false, true});
        }

        const QList<TListEntry> built = BuildListEntries(rows, order, true, expanded);
        ASSERT_EQ(built.size(), model.size()) << c.name;
        for (qsizetype i = 0; i < built.size(); ++i) {
            const TListEntry &x = built[i], &y = model[i];
            ASSERT_TRUE(x.Row == y.Row && x.GroupCount == y.GroupCount && x.Expanded == y.Expanded
                        && x.Indented == y.Indented)
                << c.name << ", line " << i << ": row " << x.Row << " instead of " << y.Row;
        }
    }
}

TEST(ListCategories, PresetsAndGuessedColours)
{
    constexpr uint32_t other = 0xFF123456u;
    // Preset names ignore case. "preset07", "preset25" and "none" are not taken, and they give the
    // fallback colour passed in.
    struct Preset {
        const char *name;
        uint32_t colour;
    } presets[] = {
        {"preset0", 0xFFC00000u}, {"PRESET24", 0xFF6B1A1Au}, {"preset14", 0xFF000000u},
        {"none", other},          {"preset25", other},        {"preset07", other},
    };
    for (const Preset &p : presets)
        EXPECT_EQ(CategoryPresetColor(QString::fromLatin1(p.name), other), p.colour) << p.name;

    struct Guess {
        const char *name;
        const char *preset;
    } guesses[] = {
        {"Rouge foncé", "preset15"}, {"Accredited", "preset0"}, {"Bleu", "preset7"},
        {"GRIS FONCÉ", "preset13"},  {"Dark steel", "preset11"}, {"Noir foncé", "preset14"},
        {"PÊCHE", "preset0"},        // only A to Z are lowered: no word matches, the hash decides
        {"Client X", "preset10"},    {"Projet Alpha", "preset0"},
    };
    for (const Guess &g : guesses)
        EXPECT_EQ(GuessCategoryPreset(QString::fromUtf8(g.name)), QString::fromLatin1(g.preset)) << g.name;
    EXPECT_EQ(GuessCategoryColor(QStringLiteral("Rouge foncé")), 0xFF800000u);
}

TEST(ListCategories, NamesSortInFrenchOrderWithoutCase)
{
    QStringList names = {"Zèbre", "été", "Alpha", "bravo"};
    // Case and accents are ignored: "été" sorts between "bravo" and "Zèbre".
    SortCategoryNames(names);
    EXPECT_EQ(names, QStringList({"Alpha", "bravo", "été", "Zèbre"}));
    // The second argument keeps or drops empty parts.
    EXPECT_EQ(SplitCategories(QStringLiteral("a; ; b"), true), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitCategories(QStringLiteral("a; ; b"), false), QStringList({"a", "b"}));
}

} // namespace
