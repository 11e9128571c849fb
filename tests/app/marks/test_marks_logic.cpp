// The category list rules of the mark commands: what one add or remove makes
// of a message's list, the menu's order, the flag of an IMAP message, and
// the domain form of a sender.

#include "uMessageMarksLogic.h"

#include <gtest/gtest.h>

namespace {

TEST(MarksLogicTest, CategoryChanges)
{
    const struct
    {
        QString Current, Name;
        bool Add, Changed;
        QString Result;
    } cases[] = {
        {"", "Rouge", true, true, "Rouge"},
        {"Bleu", "Rouge", true, true, "Bleu; Rouge"},
        {"Bleu; rouge", "Rouge", true, false, ""},          // already there, in another case: skipped
        {"Bleu; Rouge; ROUGE", "rouge", false, true, "Bleu"}, // every occurrence goes
        {"Bleu", "Rouge", false, false, ""},                 // nothing to remove: skipped
        {"; Bleu; ", "Vert", true, true, "Bleu; Vert"},       // empty names dropped
        {"Été", "ÉTÉ", true, true, "Été; ÉTÉ"},               // only ASCII letters fold
    };
    for (const auto &c : cases) {
        QStringList names;
        EXPECT_EQ(ChangeCategoryList(c.Current, c.Name, c.Add, names), c.Changed) << c.Current.toStdString();
        if (c.Changed)
            EXPECT_EQ(JoinCategoryNames(names), c.Result) << c.Current.toStdString();
    }
}

TEST(MarksLogicTest, MenuOrderFlagAndSenderDomain)
{
    EXPECT_EQ(CategoryMenuNames({"bleu", "Rouge", "Bleu", "Été"}), QStringList({"Bleu", "Rouge", "bleu", "Été"}));
    EXPECT_TRUE(ImapFlaggedFor("flagged"));
    EXPECT_FALSE(ImapFlaggedFor("complete"));
    EXPECT_FALSE(ImapFlaggedFor("notFlagged"));
    EXPECT_EQ(SenderDomainOf("bob@example.org"), "@example.org");
    EXPECT_EQ(SenderDomainOf("bob"), "");
}

} // namespace
