// The rebuilt menus as data: accounts grouped by tenant, new-message counts,
// window captions, without widgets.
#include "uMainMenusLogic.h"

#include <gtest/gtest.h>

namespace {

// Renders a model list as one compact string: "-" for a separator, otherwise the account index
// followed by "+" when the entry carries the mailbox commands. For example, entries for accounts 0
// and 2, both with commands, give "0+ 2+".
QString Shape(const QList<TAccountMenuEntry> &AEntries)
{
    QStringList parts;
    for (const TAccountMenuEntry &e : AEntries)
        parts << (e.Separator ? QStringLiteral("-") : QStringLiteral("%1%2").arg(e.Account).arg(e.MailboxCommands ? "+" : ""));
    return parts.join(' ');
}

TEST(AccountsMenuModel, SeparatorsWhereTheTenantChangesAmongShownAccounts)
{
    struct Case {
        QList<TAccountMenuInput> accounts;
        const char *shape;
    } cases[] = {
        {{}, ""},
        {{{"Contoso", "a", false, false}, {"contoso", "b", false, false}, {"Fabrikam", "c", false, false}},
         "0+ 1+ - 2+"},
        // IMAP and JMAP accounts: only the settings entries.
        {{{"Contoso", "a", false, false}, {"IMAP", "b", true, false}, {"IMAP", "c", true, false},
          {"JMAP", "d", true, false}},
         "0+ - 1 2 - 3"},
        // A hidden account is skipped, and the separator follows the shown ones.
        {{{"Contoso", "a", false, false}, {"Fabrikam", "b", false, true}, {"Contoso", "c", false, false}},
         "0+ 2+"},
        {{{"Contoso", "a", false, true}, {"Fabrikam", "b", false, false}}, "1+"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shape(AccountsMenuModel(c.accounts)), QString::fromUtf8(c.shape));
    // Each ampersand in the label is doubled so the menu shows it as text rather than taking it as
    // a keyboard mnemonic marker.
    EXPECT_EQ(AccountsMenuModel({{"T", "R&D & co", false, false}}).first().Caption, QStringLiteral("R&&D && co"));
}

TEST(NewMessagesMenuModel, CaptionCountsOnlyKnownPositiveCounts)
{
    // Only counts above zero make items and add to the caption: 3 + 2 = 5, while -1 and 0 are left
    // out. Item indexes 0 and 3 keep the account positions.
    const TNewMessagesMenuModel model =
        NewMessagesMenuModel({3, -1, 0, 2}, {"Un", "Deux", "Trois", "Q&R"});
    EXPECT_EQ(model.Caption, QString::fromUtf8("\xF0\x9F\x94\xB4 5 Nouveau(x)"));
    EXPECT_TRUE(model.AnyNew);
    ASSERT_EQ(model.Items.size(), 2);
    EXPECT_EQ(model.Items[0].Account, 0);
    EXPECT_EQ(model.Items[0].Caption, QStringLiteral("3 nouveau(x) - Un"));
    EXPECT_EQ(model.Items[1].Account, 3);
    EXPECT_EQ(model.Items[1].Caption, QStringLiteral("2 nouveau(x) - Q&&R"));

    // With no positive count, the caption has no leading marker, AnyNew is false and there are no
    // items.
    const TNewMessagesMenuModel none = NewMessagesMenuModel({0, -1}, {"Un", "Deux"});
    EXPECT_EQ(none.Caption, QStringLiteral("0 Nouveau(x)"));
    EXPECT_FALSE(none.AnyNew);
    EXPECT_TRUE(none.Items.isEmpty());
}

TEST(WindowsMenuModel, CaptionsAndIconLines)
{
    EXPECT_EQ(WindowsMenuCaption(0), QStringLiteral("0 Fenêtre(s)"));
    // The date is written as zero-padded dd/MM/yyyy - HH:mm:ss, so 4 March at 7:08:09 reads
    // "04/03/2026 - 07:08:09", and the title's ampersand is doubled.
    EXPECT_EQ(WindowsMenuItemCaption(QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)), QStringLiteral("Re: A&B")),
              QStringLiteral("04/03/2026 - 07:08:09 - Re: A&&B"));
    EXPECT_EQ(AppIconSwitchLogLine(true), QStringLiteral("Icône application ébasculée : variante \"nouveau mail\""));
    EXPECT_EQ(AppIconSwitchLogLine(false), QStringLiteral("Icône application ébasculée : variante classique"));
}

} // namespace
