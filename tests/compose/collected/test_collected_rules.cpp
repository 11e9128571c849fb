// The collected addresses as data: recording, names, search, editing,
// deleting, pruning, the stored lines and the merge of the server's list.

#include "uCollectedContactsRules.h"
#include "uJsonUtils.h"

#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print an entry in failure messages as email|name|count|last|updated|deleted.
inline void PrintTo(const TCollectedEntry &AEntry, std::ostream *AOut)
{
    *AOut << AEntry.Email.toStdString() << "|" << AEntry.Name.toStdString() << "|" << AEntry.Count << "|"
          << AEntry.Last << "|" << AEntry.Updated << "|" << AEntry.Deleted;
}

namespace {

// A fixed "now" is handed to every rule, so expected times are exact.
constexpr qint64 kNow = 1'800'000'000;

// Builds a live entry. When AUpdated is left negative it equals ALast, so Live("a", "A", 3, 10)
// has updated 10.
TCollectedEntry Live(const char *AEmail, const char *AName, int ACount, qint64 ALast, qint64 AUpdated = -1)
{
    return {QString::fromUtf8(AEmail), QString::fromUtf8(AName), ACount, ALast, AUpdated < 0 ? ALast : AUpdated, false};
}

// Builds a deletion mark with no name, count 0 and Deleted set. Last is 100 unless given.
TCollectedEntry Mark(const char *AEmail, qint64 AUpdated, qint64 ALast = 100)
{
    return {QString::fromUtf8(AEmail), QString(), 0, ALast, AUpdated, true};
}

QStringList Emails(const QList<TCollectedContact> &AContacts)
{
    QStringList out;
    for (const TCollectedContact &c : AContacts)
        out << c.Email;
    return out;
}

} // namespace

TEST(CollectedRules, RecordingCountsRevivesAndNames)
{
    struct TCase
    {
        const char *Name;
        TCollectedList Before;
        QString RecName, RecEmail;
        bool Recorded;
        TCollectedEntry After; // the address's entry afterwards
    };
    const TCase cases[] = {
        {"new address", {}, "Anne", " Anne@Exemple.FR ", true, Live("anne@exemple.fr", "Anne", 1, kNow)},
        {"second use", {Live("anne@exemple.fr", "Anne", 1, 10)}, "", "anne@exemple.fr", true,
         Live("anne@exemple.fr", "Anne", 2, kNow)},
        {"a new name replaces", {Live("anne@exemple.fr", "Anne", 3, 10)}, "Anne Dupont", "anne@exemple.fr", true,
         Live("anne@exemple.fr", "Anne Dupont", 4, kNow)},
        {"the address as name is no name", {}, "ANNE@exemple.fr", "anne@exemple.fr", true,
         Live("anne@exemple.fr", "", 1, kNow)},
        {"tabs and line breaks cleaned", {}, "Anne\tde\nLyon ", "anne@exemple.fr\r", true,
         Live("anne@exemple.fr", "Anne de Lyon", 1, kNow)},
        {"a deletion mark is revived at 1 with the new name", {Mark("anne@exemple.fr", 50)}, "", "anne@exemple.fr",
         true, Live("anne@exemple.fr", "", 1, kNow)},
        {"no at sign", {}, "x", "anne.exemple.fr", false, {}},
        {"at sign first", {}, "x", "@exemple.fr", false, {}},
        {"at sign last", {}, "x", "anne@", false, {}},
        {"a space inside", {}, "x", "anne dupont@exemple.fr", false, {}},
    };
    for (const TCase &c : cases) {
        TCollectedList list = c.Before;
        EXPECT_EQ(RecordCollectedUse(list, c.RecName, c.RecEmail, kNow), c.Recorded) << c.Name;
        // A refused address leaves the list exactly as it was.
        if (!c.Recorded) {
            EXPECT_EQ(list, c.Before) << c.Name;
            continue;
        }
        // Before never holds another address, so a recording leaves exactly one entry.
        ASSERT_EQ(list.size(), 1) << c.Name;
        EXPECT_EQ(list[0], c.After) << c.Name;
    }
}

TEST(CollectedRules, SearchFindsInAddressesAndNamesBestUsedFirstWithinTheLimit)
{
    // Paul matches by name, martine inside her address, and Zoé by "MARTINEZ" in another case; the
    // mark martin.old is never returned. Martine has 9 uses and comes first. Zoé and Paul both
    // have 2, so Zoé's later use (500 against 300) puts her ahead.
    const TCollectedList list{
        Live("paul@exemple.fr", "Paul Martin", 2, 300),  Live("martine@exemple.fr", "", 9, 100),
        Live("zoe@exemple.fr", "Zoé MARTINEZ", 2, 500), Mark("martin.old@exemple.fr", 400),
        Live("bob@autre.fr", "Bob", 50, 900),
    };
    // In the middle of an address, in a name in another case; used more
    // first, then more recently; marks never.
    EXPECT_EQ(Emails(SearchCollectedList(list, QStringLiteral("  MARTIN "), 8)),
              (QStringList{"martine@exemple.fr", "zoe@exemple.fr", "paul@exemple.fr"}));
    EXPECT_EQ(Emails(SearchCollectedList(list, QStringLiteral("tre.f"), 8)), QStringList{"bob@autre.fr"});
    // A query of only spaces matches nothing rather than everything.
    EXPECT_TRUE(SearchCollectedList(list, QStringLiteral("   "), 8).isEmpty());
    // Results carry the stored name alongside the address.
    EXPECT_EQ(SearchCollectedList(list, QStringLiteral("bob"), 8).first(),
              (TCollectedContact{QStringLiteral("Bob"), QStringLiteral("bob@autre.fr")}));

    TCollectedList many;
    // Entry n<i> has i+1 uses, so with a limit of 8 the results run from n19 (20 uses) down to n12
    // (13 uses).
    for (int i = 0; i < 20; ++i)
        many << Live(QStringLiteral("n%1@exemple.fr").arg(i).toUtf8().constData(), "", i + 1, i);
    const QList<TCollectedContact> top = SearchCollectedList(many, QStringLiteral("exemple"), 8);
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top.first().Email, QStringLiteral("n19@exemple.fr"));
    EXPECT_EQ(top.last().Email, QStringLiteral("n12@exemple.fr"));
}

TEST(CollectedRules, ListingIsByNameOrAddressIgnoringCase)
{
    const TCollectedList list{Live("zed@x.fr", "", 1, 1), Live("b@x.fr", "anne", 1, 1), Mark("a@x.fr", 5),
                              Live("c@x.fr", "Bruno", 1, 1)};
    QStringList order;
    for (const TCollectedContactInfo &i : ListCollectedLive(list))
        order << i.Email;
    EXPECT_EQ(order, (QStringList{"b@x.fr", "c@x.fr", "zed@x.fr"}));
}

TEST(CollectedRules, EditingRenamesMovesAndRefuses)
{
    struct TCase
    {
        const char *Name;
        QString Old, NewName, New;
        bool Ok;
        QString Error;
        TCollectedList After;
    };
    const TCollectedList before{Live("anne@x.fr", "Anne", 5, 70, 70), Live("bob@x.fr", "Bob", 1, 60, 60),
                                Mark("old@x.fr", 20)};
    // Traced: the old address is found ignoring case. A rename keeps the count and last use and
    // sets updated to now. Moving to a new address leaves a mark holding the old last use and
    // appends the new entry at the end. Moving onto a mark replaces that mark in its place.
    const TCase cases[] = {
        {"rename", "ANNE@x.fr", "Anne D.", "anne@x.fr", true, "",
         {Live("anne@x.fr", "Anne D.", 5, 70, kNow), before[1], before[2]}},
        {"new address: a mark stays behind", "anne@x.fr", "Anne", "anne@y.fr", true, "",
         {Mark("anne@x.fr", kNow, 70), before[1], before[2], Live("anne@y.fr", "Anne", 5, 70, kNow)}},
        {"onto a deletion mark: it is replaced", "anne@x.fr", "Anne", "old@x.fr", true, "",
         {Mark("anne@x.fr", kNow, 70), before[1], Live("old@x.fr", "Anne", 5, 70, kNow)}},
        {"onto a live entry", "anne@x.fr", "Anne", "bob@x.fr", false, "Cette adresse existe déjà dans la liste.",
         before},
        {"invalid new address", "anne@x.fr", "Anne", "anne", false, "Adresse courriel invalide.", before},
        {"unknown old address", "nobody@x.fr", "N", "n@x.fr", false, "Adresse introuvable (supprimée entre-temps ?).",
         before},
        {"a deletion mark cannot be edited", "old@x.fr", "N", "n@x.fr", false,
         "Adresse introuvable (supprimée entre-temps ?).", before},
    };
    // Moving onto a live entry, an invalid new address, an unknown old address and a mark as old
    // address are all refused and leave the list unchanged.
    for (const TCase &c : cases) {
        TCollectedList list = before;
        // Pre-filled so the check proves the error is cleared on success and overwritten on
        // refusal.
        QString error = QStringLiteral("ancienne");
        EXPECT_EQ(EditCollectedEntry(list, c.Old, c.NewName, c.New, kNow, error), c.Ok) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(list, c.After) << c.Name;
    }
}

TEST(CollectedRules, DeletingAndClearingLeaveMarks)
{
    TCollectedList list{Live("a@x.fr", "A", 3, 10), Live("b@x.fr", "B", 1, 20), Mark("c@x.fr", 5)};
    // The address is trimmed and matched ignoring case. The mark keeps last use 10 and takes now
    // as updated.
    EXPECT_TRUE(DeleteCollectedEntry(list, QStringLiteral(" A@X.fr"), kNow));
    EXPECT_EQ(list[0], Mark("a@x.fr", kNow, 10));
    // Deleting a mark again reports false, and so does deleting an unknown address.
    EXPECT_FALSE(DeleteCollectedEntry(list, QStringLiteral("a@x.fr"), kNow + 5)); // already a mark
    EXPECT_FALSE(DeleteCollectedEntry(list, QStringLiteral("z@x.fr"), kNow));
    // Only live entries become marks, at the clear's time. c's mark keeps its updated 5, and a's
    // keeps kNow.
    EXPECT_TRUE(ClearCollectedList(list, kNow + 9));
    EXPECT_EQ(list, (TCollectedList{Mark("a@x.fr", kNow, 10), Mark("b@x.fr", kNow + 9, 20), Mark("c@x.fr", 5)}));
    // With no live entry left, clearing reports false.
    EXPECT_FALSE(ClearCollectedList(list, kNow + 10));
    // A deleted address recorded again starts over.
    RecordCollectedUse(list, QString(), QStringLiteral("b@x.fr"), kNow + 20);
    // The entry starts again at count 1, with the new time as both last use and updated, in the
    // mark's place.
    EXPECT_EQ(list[1], Live("b@x.fr", "", 1, kNow + 20));
}

TEST(CollectedRules, PruningDropsOldMarksAndKeepsTwoThousandLive)
{
    // old is one second past the mark lifetime and is dropped. edge is exactly at it and is kept,
    // so the limit is inclusive.
    TCollectedList list{Mark("old@x.fr", kNow - kCollectedMarkLifetimeSecs - 1),
                        Mark("edge@x.fr", kNow - kCollectedMarkLifetimeSecs)};
    // 2001 live entries is one more than the 2000 that are kept.
    for (int i = 0; i < 2001; ++i)
        list << Live(QStringLiteral("u%1@x.fr").arg(i).toUtf8().constData(), "", 1, 1000 + i);
    // Two used longest ago with the same time: the first of them goes.
    list[10].Last = 5;
    // list[10] is u8 and list[20] is u18, and both are now the oldest used, at 5. The tie goes
    // against the earlier one in list order.
    list[20].Last = 5;
    // Traced: old goes, shifting every entry down by one. u8, now at index 9, becomes a mark with
    // updated now and last 5, and u18, now at 19, stays live. That leaves 2 marks and 2000 live
    // entries, 2002 in all.
    PruneCollectedList(list, kNow);
    ASSERT_EQ(list.size(), 2002);
    EXPECT_EQ(list[0].Email, QStringLiteral("edge@x.fr"));
    EXPECT_EQ(list[9], Mark("u8@x.fr", kNow, 5));
    EXPECT_FALSE(list[19].Deleted);
    EXPECT_EQ(std::count_if(list.cbegin(), list.cend(), [](const TCollectedEntry &e) { return !e.Deleted; }), 2000);
}

TEST(CollectedRules, StoredLinesReadBackAndBadLinesAreSkipped)
{
    const TCollectedList list{Live("a@x.fr", "Anne É", 3, 10, 12), Mark("b@x.fr", 40, 30)};
    const QString text = CollectedListToText(list);
    // One line per entry: address, name, count, last use, updated and deleted as 0 or 1,
    // tab-separated, each ending in a line break.
    EXPECT_EQ(text, QStringLiteral("a@x.fr\tAnne É\t3\t10\t12\t0\nb@x.fr\t\t0\t30\t40\t1\n"));
    EXPECT_EQ(CollectedListFromText(text), list);

    struct TCase
    {
        const char *Name;
        QString Line;
        TCollectedList Expected;
    };
    // Traced: fewer than four fields, or a blank address, drops the line. With four fields the
    // address is trimmed and lower-cased, and updated takes the last use. A count that is not a
    // number reads 1, a last use reads 0, and an updated reads the last use. Only "1" marks a
    // deletion.
    const TCase cases[] = {
        {"three fields", "a@x.fr\tA\t3", {}},
        {"no address", "  \tA\t3\t10\t10\t0", {}},
        {"four fields: updated is the last use, live", "A@X.fr \tA\t3\t10", {Live("a@x.fr", "A", 3, 10, 10)}},
        {"count not a number", "a@x.fr\tA\tbeaucoup\t10\t11\t0", {Live("a@x.fr", "A", 1, 10, 11)}},
        {"last use not a number", "a@x.fr\tA\t2\thier\t11\t0", {Live("a@x.fr", "A", 2, 0, 11)}},
        {"updated not a number", "a@x.fr\tA\t2\t10\t?\t0", {Live("a@x.fr", "A", 2, 10, 10)}},
        {"mark only for 1", "a@x.fr\t\t0\t10\t11\toui", {Live("a@x.fr", "", 0, 10, 11)}},
        {"empty text", "", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(CollectedListFromText(c.Line), c.Expected) << c.Name;
}

TEST(CollectedRules, ExchangeFormIsAsciiJsonInListOrder)
{
    const TCollectedList list{Live("a@x.fr", "Zoé \"Z\"", 3, 10, 12), Mark("b@x.fr", 40, 30)};
    EXPECT_EQ(CollectedContactsToJson(list),
              QStringLiteral(R"([{"e":"a@x.fr","n":"Zo\u00E9 \"Z\"","c":3,"l":10,"u":12,"d":0},)"
                             R"({"e":"b@x.fr","n":"","c":0,"l":30,"u":40,"d":1}])"));
    EXPECT_EQ(CollectedContactsToJson({}), QStringLiteral("[]"));
}

TEST(CollectedRules, MergeTakesNewerEntriesAndTellsWhenTheServerIsBehind)
{
    // Both local entries were updated at 100.
    const TCollectedList local{Live("a@x.fr", "A", 3, 10, 100), Live("b@x.fr", "B", 2, 10, 100)};
    // Every server entry is named "Serveur" with last use 10, so each case shows whether the
    // server's entry or the local one won.
    const auto entry = [](const char *AEmail, int ACount, qint64 AUpdated, int ADeleted = 0) {
        return QStringLiteral(R"({"e":"%1","n":"Serveur","c":%2,"l":10,"u":%3,"d":%4})")
            .arg(QLatin1String(AEmail))
            .arg(ACount)
            .arg(AUpdated)
            .arg(ADeleted);
    };
    struct TCase
    {
        const char *Name;
        QString Json;
        bool Merged, PushBack;
        TCollectedEntry A; // a@x.fr afterwards
        int Size;
    };
    const QString bSame = entry("b@x.fr", 2, 100);
    // Traced: a newer updated wins, and on the same updated the higher count wins. When the local
    // entry wins, or the server lacks a local address, pushBack is set. Unknown addresses, marks
    // included, are appended, and bad entries are skipped. Text that is not a JSON array is
    // refused and leaves pushBack false.
    const TCase cases[] = {
        {"same entries", "[" + entry("a@x.fr", 3, 100) + "," + bSame + "]", true, false, local[0], 2},
        {"newer on the server", "[" + entry("a@x.fr", 1, 101) + "," + bSame + "]", true, false,
         {"a@x.fr", "Serveur", 1, 10, 101, false}, 2},
        {"same time, more uses on the server", "[" + entry("a@x.fr", 4, 100) + "," + bSame + "]", true, false,
         {"a@x.fr", "Serveur", 4, 10, 100, false}, 2},
        {"same time, fewer uses on the server", "[" + entry("a@x.fr", 2, 100) + "," + bSame + "]", true, true,
         local[0], 2},
        {"older on the server", "[" + entry("a@x.fr", 9, 99) + "," + bSame + "]", true, true, local[0], 2},
        {"a deletion mark from the server wins when newer", "[" + entry("a@x.fr", 0, 200, 1) + "," + bSame + "]",
         true, false, {"a@x.fr", "Serveur", 0, 10, 200, true}, 2},
        {"the server lacks one of ours", "[" + bSame + "]", true, true, local[0], 2},
        {"unknown addresses are appended, marks too",
         "[" + entry("a@x.fr", 3, 100) + "," + bSame + "," + entry("c@x.fr", 0, 5, 1) + "," + entry("d@x.fr", 2, 5)
             + "]",
         true, false, local[0], 4},
        {"invalid or missing addresses are skipped",
         "[" + entry("a@x.fr", 3, 100) + "," + bSame + R"(,{"e":"pas-une-adresse"},{"n":"x"},{"e":5},7])", true,
         false, local[0], 2},
        {"not JSON", "pas du json", false, false, local[0], 2},
        {"not an array", R"({"e":"a@x.fr"})", false, false, local[0], 2},
        {"empty", "", false, false, local[0], 2},
    };
    for (const TCase &c : cases) {
        TCollectedList list = local;
        // Starts at the opposite of the expected value, so each case proves MergeCollectedJson
        // writes pushBack.
        bool pushBack = !c.PushBack;
        EXPECT_EQ(MergeCollectedJson(list, c.Json, pushBack), c.Merged) << c.Name;
        EXPECT_EQ(pushBack, c.PushBack) << c.Name;
        EXPECT_EQ(list.size(), c.Size) << c.Name;
        EXPECT_EQ(list[0], c.A) << c.Name;
    }

    // Missing members read as defaults: count 0, last 0, updated = last.
    TCollectedList list;
    bool pushBack = true;
    // The address is trimmed and lower-cased, count and name read as empty, and updated takes last
    // use 7. With nothing local, nothing is pushed back.
    ASSERT_TRUE(MergeCollectedJson(list, QStringLiteral(R"([{"e":" New@X.fr ","l":7}])"), pushBack));
    EXPECT_FALSE(pushBack);
    EXPECT_EQ(list, (TCollectedList{{"new@x.fr", "", 0, 7, 7, false}}));
}
