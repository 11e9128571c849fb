// The recipient rows as data: typed and pasted text, contact groups, the
// chip layout, the suggestion sources and how their matches make one list,
// and the contact-group cache with its waits.

#include "uClock.h"
#include "uComposeRecipientsLogic.h"

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <thread>

// gtest finds these two printers by argument-dependent lookup, so a failing EXPECT_EQ shows a chip
// as "name <address>" and a rectangle as "(x, y, w x h)" instead of raw bytes.
inline void PrintTo(const TRecipientChip &AChip, std::ostream *AOut)
{
    *AOut << AChip.DisplayText.toStdString() << " <" << AChip.Email.toStdString() << ">";
}

inline void PrintTo(const QRect &ARect, std::ostream *AOut)
{
    *AOut << "(" << ARect.x() << ", " << ARect.y() << ", " << ARect.width() << " x " << ARect.height() << ")";
}

namespace {

// Turns matches into the lines the suggestion list shows, so whole lists compare as strings.
QStringList Lines(const TNameEmails &AMatches)
{
    QStringList out;
    for (const TNameEmail &m : AMatches)
        out << AutocompleteLine(m);
    return out;
}

TNameEmails People(std::initializer_list<const char *> AEmails)
{
    TNameEmails out;
    for (const char *e : AEmails)
        out.append({QString::fromLatin1(e).section(u'@', 0, 0), QString::fromLatin1(e), {}});
    return out;
}

// Every group gets the same first two fields, so groups differ only by name and members.
TEwsDistList Group(const char *AName, QList<TEwsContactRef> AMembers)
{
    return {QStringLiteral("id"), QStringLiteral("ck"), QString::fromUtf8(AName), std::move(AMembers)};
}

} // namespace

TEST(RecipientText, TypedAndPastedTextBecomesChips)
{
    // Both ';' and ',' separate, pieces are trimmed and blank pieces dropped, so "Nom, Prénom"
    // gives two entries. RecipientAddresses puts the chips' addresses first, then the typed
    // text's.
    EXPECT_EQ(SplitRecipientText(QStringLiteral(" a@x.fr ;; b@y.fr, ,Nom, Prénom ")),
              (QStringList{"a@x.fr", "b@y.fr", "Nom", "Prénom"}));
    EXPECT_EQ(RecipientAddresses({{"Anne", "anne@x.fr"}}, QStringLiteral("b@x.fr; c@x.fr")),
              (QStringList{"anne@x.fr", "b@x.fr", "c@x.fr"}));

    struct TCase
    {
        const char *Text;
        bool Split;
        QStringList Chips;
        QString Rest;
    };
    const TCase cases[] = {
        {"a@x.fr;b@y.fr,par", true, {"a@x.fr", "b@y.fr"}, "par"},
        {"a@x.fr;", true, {"a@x.fr"}, ""},
        {" a@x.fr , ; b@y.fr ;  fin ", true, {"a@x.fr", "b@y.fr"}, "fin"},
        {";", true, {}, ""},
        {"anne@x.fr", false, {}, ""},
    };
    // A separator anywhere makes the call return true; pieces before the last separator become
    // chips and the trailing piece stays as Rest. Text without a separator returns false and fills
    // nothing. A lone ";" returns true with no chip.
    for (const TCase &c : cases) {
        TPastedRecipients pasted;
        EXPECT_EQ(SplitPastedRecipients(QString::fromUtf8(c.Text), pasted), c.Split) << c.Text;
        EXPECT_EQ(pasted.Chips, c.Chips) << c.Text;
        EXPECT_EQ(pasted.Rest, c.Rest) << c.Text;
    }
}

TEST(RecipientText, GroupsAreFoundInAnyCaseAndExpandWithoutDuplicates)
{
    const QList<TEwsDistList> groups{Group("Équipe Compta", {{"Anne", "anne@x.fr"}, {"Bob", "BOB@x.fr"}}),
                                     Group("équipe compta", {{"Autre", "autre@x.fr"}})};
    // The lookup ignores case, accented letters included, but matches the whole name only, as the
    // "Équipe" lookup below shows.
    const TEwsDistList *found = FindGroupByName(groups, QStringLiteral("ÉQUIPE COMPTA"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Members.size(), 2); // the first of that name
    EXPECT_EQ(FindGroupByName(groups, QStringLiteral("Équipe")), nullptr);

    TRecipientChips chips{{"bob@x.fr", "bob@x.fr"}};
    AddGroupMembers(chips, found->Members);
    EXPECT_EQ(chips, (TRecipientChips{{"bob@x.fr", "bob@x.fr"}, {"Anne", "anne@x.fr"}}));
}

TEST(RecipientText, RecipientsRecordedAfterASendKeepRealNamesOnly)
{
    const QList<TRecipientRowText> rows{
        {{{"Anne Martin", "anne@x.fr"}, {"BOB@x.fr", "bob@x.fr"}}, " c@x.fr; d@x.fr"},
        {{}, ""},
        {{{"Zoé", "zoe@x.fr"}}, ""},
    };
    const QList<TCollectedContact> expected{{"Anne Martin", "anne@x.fr"}, {"", "bob@x.fr"}, {"", "c@x.fr"},
                                            {"", "d@x.fr"},              {"Zoé", "zoe@x.fr"}};
    EXPECT_EQ(CollectedRecordsOf(rows), expected);
}

TEST(ChipLayout, ChipsWrapAndTheEditKeepsRoom)
{
    struct TCase
    {
        const char *Name;
        QList<int> Widths;
        int RowWidth;
        QList<QRect> Chips;
        QRect Edit;
        int Height;
    };
    // Chip: text + 30 wide, 22 high, 4 apart; lines 26 apart from y = 1;
    // the edit (18 high here) on a 22-pixel line.
    const TCase cases[] = {
        {"no chip: the edit fills the row", {}, 400, {}, QRect(2, 3, 398, 18), 25},
        {"two chips on one line", {100, 50}, 400, {QRect(0, 1, 130, 22), QRect(134, 1, 80, 22)}, QRect(220, 3, 180, 18),
         25},
        {"a chip that would pass the width starts a line",
         {200, 150},
         400,
         {QRect(0, 1, 230, 22), QRect(0, 27, 180, 22)},
         QRect(186, 29, 214, 18),
         51},
        {"less than 120 left: the edit starts a line", {260}, 400, {QRect(0, 1, 290, 22)}, QRect(2, 29, 398, 18), 51},
        {"exactly 120 left: the edit stays, 120 wide", {256}, 410, {QRect(0, 1, 286, 22)}, QRect(292, 3, 120, 18), 25},
        {"a chip wider than the row stays on its own line",
         {500, 10},
         300,
         {QRect(0, 1, 530, 22), QRect(0, 27, 40, 22)},
         QRect(46, 29, 254, 18),
         51},
    };
    // Worked example for the second case: chip 1 is 100 + 30 = 130 wide at x 0, and chip 2 at 130
    // + 4 = 134. The edit starts 6 past the last chip (214 + 6 = 220), takes 400 - 220 = 180 and
    // sits at y 3, centred on the 22-pixel line. The fourth case leaves 400 - 290 = 110, under
    // 120, so the edit drops to the next line at y 29.
    for (const TCase &c : cases) {
        const TChipRowLayout layout = LayoutChipRow(c.Widths, c.RowWidth, 18);
        QList<QRect> chips;
        for (const TRecipientChipPlace &p : layout.Chips)
            chips << p.Chip;
        EXPECT_EQ(chips, c.Chips) << c.Name;
        EXPECT_EQ(layout.Edit, c.Edit) << c.Name;
        EXPECT_EQ(layout.Height, c.Height) << c.Name;
        EXPECT_GE(layout.Edit.width(), 120) << c.Name;
    }
    // Inside a chip: the text at 6, the remove mark 18 from the right, 16 wide.
    const TChipRowLayout one = LayoutChipRow({70}, 400, 18);
    // The chip is 70 + 30 = 100 wide, so the remove mark starts at 100 - 18 = 82.
    EXPECT_EQ(one.Chips[0].Label, QRect(6, 0, 70, 22));
    EXPECT_EQ(one.Chips[0].Remove, QRect(82, 0, 16, 22));
}

TEST(Suggestions, SourcesGiveTheirEntries)
{
    // Collected addresses: the address stands for a missing name.
    EXPECT_EQ(Lines(CollectedMatches({{"Anne", "anne@x.fr"}, {"", "bob@x.fr"}})),
              (QStringList{"Anne <anne@x.fr>", "bob@x.fr <bob@x.fr>"}));

    // The contacts cache.
    const QList<TContactRow> rows{
        {"1", "Claire Martin", "claire@x.fr; c.martin@perso.fr", ""},
        {"2", "Bureau", "accueil@x.fr;martin.b@x.fr", ""},
        {"3", "Martin sans adresse", "", ""},
        {"4", "Autre", "  ;  ", ""},
    };
    EXPECT_EQ(Lines(ContactCacheMatches(rows, QStringLiteral("MARTIN"))),
              (QStringList{"Claire Martin <claire@x.fr>", "Bureau <martin.b@x.fr>"}));
    QList<TContactRow> many;
    for (int i = 0; i < 12; ++i)
        many.append({QString::number(i), QStringLiteral("Nom %1").arg(i), QStringLiteral("n%1@x.fr").arg(i), ""});
    // All twelve rows match "nom", but no more than eight come back.
    EXPECT_EQ(ContactCacheMatches(many, QStringLiteral("nom")).size(), 8);

    // The people search's answer.
    const TJson answer = ParseJson(R"({"value":[
        {"displayName":"Denise","scoredEmailAddresses":[{"address":"denise@x.fr"},{"address":"d2@x.fr"}]},
        {"scoredEmailAddresses":[{"address":"sans.nom@x.fr"}]},
        {"displayName":"Sans adresse","scoredEmailAddresses":[]},
        {"displayName":"Vide","scoredEmailAddresses":[{"address":""}]},
        {"displayName":"Absent"}, 5]})");
    // Only objects in "value" count, each with its first address. A missing displayName falls back
    // to the address. Entries with no address or an empty one, and the bare 5, give nothing.
    EXPECT_EQ(Lines(PeopleMatches(answer)),
              (QStringList{"Denise <denise@x.fr>", "sans.nom@x.fr <sans.nom@x.fr>"}));
    EXPECT_TRUE(PeopleMatches(ParseJson("[]")).isEmpty());
    EXPECT_TRUE(PeopleMatches(ParseJson(R"({"value":"x"})")).isEmpty());

    // Contact groups: at most three.
    QList<TEwsDistList> groups;
    for (const char *name : {"Compta", "Compta Lyon", "Direction", "compta Paris", "Comptabilité"})
        groups << Group(name, {{"A", "a@x.fr"}, {"B", "b@x.fr"}});
    // "Comptabilité" also matches but is left out: only the first three matches in input order are
    // kept. "Direction" does not match.
    EXPECT_EQ(Lines(GroupMatches(groups, QStringLiteral("COMPTA"))),
              (QStringList{"[GROUPE] Compta (2 membre(s))", "[GROUPE] Compta Lyon (2 membre(s))",
                           "[GROUPE] compta Paris (2 membre(s))"}));
}

TEST(Suggestions, TheFinalListHasEachEntryOnce)
{
    const TNameEmails groups{{"Compta", "", {{"A", "a@x.fr"}}}, {"compta", "", {}}, {"Lyon", "", {}}};
    struct TCase
    {
        const char *Name;
        TNameEmails Local, Groups, People;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"a person in both local sources once, groups once by name, the people search's new ones",
         {{"Anne", "anne@x.fr", {}}, {"Anne M.", "ANNE@x.fr", {}}, {"Bob", "bob@x.fr", {}}},
         groups,
         People({"Anne@X.fr", "carl@x.fr"}),
         {"Anne <anne@x.fr>", "Bob <bob@x.fr>", "[GROUPE] Compta (1 membre(s))", "[GROUPE] Lyon (0 membre(s))",
          "carl <carl@x.fr>"}},
        {"eight local entries still take one new person",
         People({"l1@x.fr", "l2@x.fr", "l3@x.fr", "l4@x.fr", "l5@x.fr", "l6@x.fr", "l7@x.fr", "l8@x.fr"}),
         {},
         People({"l1@x.fr", "p1@x.fr", "p2@x.fr"}),
         {"l1 <l1@x.fr>", "l2 <l2@x.fr>", "l3 <l3@x.fr>", "l4 <l4@x.fr>", "l5 <l5@x.fr>", "l6 <l6@x.fr>",
          "l7 <l7@x.fr>", "l8 <l8@x.fr>", "p1 <p1@x.fr>"}},
        {"the people search stops at eight",
         People({"l1@x.fr", "l2@x.fr"}),
         {},
         People({"p1@x.fr", "p2@x.fr", "p3@x.fr", "p4@x.fr", "p5@x.fr", "p6@x.fr", "p7@x.fr", "p8@x.fr"}),
         {"l1 <l1@x.fr>", "l2 <l2@x.fr>", "p1 <p1@x.fr>", "p2 <p2@x.fr>", "p3 <p3@x.fr>", "p4 <p4@x.fr>",
          "p5 <p5@x.fr>", "p6 <p6@x.fr>"}},
        {"nothing anywhere", {}, {}, {}, {}},
    };
    // Local entries come first, then groups, then the people search. Addresses and group names are
    // compared ignoring case and the first one wins. People are added until the list holds eight,
    // yet one new person is still taken when local entries already fill eight: 8 + 1 = 9 lines in
    // the second case, 2 + 6 = 8 in the third.
    for (const TCase &c : cases)
        EXPECT_EQ(Lines(MergeAutocompleteMatches(c.Local, c.Groups, c.People)), c.Expected) << c.Name;
}

TEST(ContactGroups, OneFetchPerMailboxThenAWaitOfTenMinutesOrOneAfterAFailure)
{
    // The manual clock lets the test move time by hand, so the ten-minute and one-minute waits are
    // checked without sleeping.
    TManualClock clock;
    TContactGroupCache cache(&clock);
    int fetches = 0;
    const auto ok = [&] {
        ++fetches;
        return QList<TEwsDistList>{Group("Compta", {})};
    };
    const auto fail = [&]() -> QList<TEwsDistList> {
        ++fetches;
        throw std::runtime_error("EWS indisponible");
    };

    EXPECT_TRUE(cache.Refresh(QStringLiteral("Boite@X.fr"), ok));
    EXPECT_EQ(cache.Groups(QStringLiteral("boite@x.fr")).size(), 1);
    EXPECT_FALSE(cache.Refresh(QStringLiteral("boite@x.fr"), ok)); // within 10 minutes
    EXPECT_TRUE(cache.Refresh(QStringLiteral("autre@x.fr"), ok));  // another mailbox
    // 9 min 59 s is one second short of ten minutes: no fetch yet.
    clock.Advance(9 * 60 * 1000 + 59 * 1000);
    EXPECT_FALSE(cache.Refresh(QStringLiteral("boite@x.fr"), ok));
    // Now 10 min 01 s have passed, so the next Refresh fetches again.
    clock.Advance(2 * 1000);
    // A failure keeps what was cached and allows the next fetch a minute later.
    EXPECT_TRUE(cache.Refresh(QStringLiteral("boite@x.fr"), fail));
    // The exception thrown by the fetch does not reach the caller, and the group fetched before
    // stays cached.
    EXPECT_EQ(cache.Groups(QStringLiteral("boite@x.fr")).size(), 1);
    // 59 s after the failure is still inside its one-minute wait, and the next 2 s bring it to 61
    // s.
    clock.Advance(59 * 1000);
    EXPECT_FALSE(cache.Refresh(QStringLiteral("boite@x.fr"), ok));
    clock.Advance(2 * 1000);
    EXPECT_TRUE(cache.Refresh(QStringLiteral("boite@x.fr"), ok));
    // Fetch count, traced: boite, autre, the failed one, and the one after the minute. The refused
    // calls never ran the lambda.
    EXPECT_EQ(fetches, 4);

    // While a fetch runs, another one for the same mailbox does not start.
    TContactGroupCache running(&clock);
    // A fresh cache, so the refusal below can only come from the fetch still running, not from a
    // wait.
    std::atomic<bool> inside{false}, release{false};
    std::thread first([&] {
        running.Refresh(QStringLiteral("boite@x.fr"), [&] {
            inside = true;
            while (!release)
                std::this_thread::yield();
            return QList<TEwsDistList>{};
        });
    });
    // The main thread waits until the first fetch is inside its lambda before trying the second
    // Refresh; without this the second call could start first.
    while (!inside)
        std::this_thread::yield();
    // The same mailbox in other case is refused while the first fetch is blocked, and ok is not
    // called, so the count stays 4.
    EXPECT_FALSE(running.Refresh(QStringLiteral("BOITE@x.fr"), ok));
    release = true;
    first.join();
    EXPECT_EQ(fetches, 4);
}
