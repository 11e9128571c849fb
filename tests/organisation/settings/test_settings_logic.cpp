// The widget-free rules of the settings dialog and the first-run wizard: the
// stored numbers of keys, the shortcut table in the settings, the start-up
// mailbox row and the wizard's pages.

#include "ProfileTest.h"
#include "uAppDatabase.h"
#include "uSettingsLogic.h"
#include "uShortcutTable.h"

#include <gtest/gtest.h>

namespace {

// Each stored number is the key's code plus a bit per modifier, as the cases show: Ctrl+R is
// 0x4000 + 82 = 16466, and Ctrl+Shift+Delete is 0x4000 + 0x2000 + 46 = 24622. Keys outside the
// table, and modifier keys pressed alone, store 0.
TEST(ShortcutNumbers, KeysWithModifiers)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int stored;
    } cases[] = {
        {Qt::Key_R, Qt::ControlModifier, 16466},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, 24622},
        {Qt::Key_Delete, Qt::NoModifier, 46},
        {Qt::Key_Return, Qt::NoModifier, 13},
        {Qt::Key_Enter, Qt::KeypadModifier, 13}, // the keypad's Enter is Enter
        {Qt::Key_A, Qt::AltModifier, 0x8000 + 65},
        {Qt::Key_5, Qt::ShiftModifier | Qt::AltModifier, 0xA000 + 53},
        {Qt::Key_F1, Qt::NoModifier, 0x70},
        {Qt::Key_F24, Qt::ControlModifier, 0x4000 + 0x87},
        {Qt::Key_Down, Qt::NoModifier, 40},
        {Qt::Key_Space, Qt::MetaModifier, 32}, // no number for the logo key
        {Qt::Key_Eacute, Qt::NoModifier, 0},   // outside the table
        {Qt::Key_Shift, Qt::ShiftModifier, 0},
        {Qt::Key_Print, Qt::NoModifier, 0},
    };
    // The key code is streamed so that a failing case names its key.
    for (const Case &c : cases)
        EXPECT_EQ(ShortcutFromKey(c.key, c.mods), c.stored) << c.key;
}

// Each table key, under each of five modifier sets, must map to a nonzero number that no other
// combination uses. That number must also convert back to exactly the same key and modifiers.
TEST(ShortcutNumbers, EveryKeyOfTheTableRoundTrips)
{
    QList<int> keys = {Qt::Key_Delete, Qt::Key_Return, Qt::Key_Left,   Qt::Key_Up,       Qt::Key_Right,
                       Qt::Key_Down,   Qt::Key_Home,   Qt::Key_End,    Qt::Key_PageUp,   Qt::Key_PageDown,
                       Qt::Key_Insert, Qt::Key_Space,  Qt::Key_Tab,    Qt::Key_Backspace, Qt::Key_Escape};
    // These ranges rely on Qt giving letters, digits and function keys consecutive codes.
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        keys << k;
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        keys << k;
    for (int k = Qt::Key_F1; k <= Qt::Key_F24; ++k)
        keys << k;
    // The last set holds three modifiers at once, so their bits must add without overlapping.
    const Qt::KeyboardModifiers modSets[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                            Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier};
    QSet<int> seen;
    for (int k : keys)
        for (Qt::KeyboardModifiers m : modSets) {
            const int stored = ShortcutFromKey(k, m);
            ASSERT_NE(stored, 0) << k;
            // A repeated number would make two combinations indistinguishable once saved.
            EXPECT_FALSE(seen.contains(stored)) << "two keys share " << stored;
            seen.insert(stored);
            EXPECT_EQ(KeyOfShortcut(stored), QKeyCombination(m, Qt::Key(k))) << stored;
        }
    // The keypad's Enter comes back as Enter.
    EXPECT_EQ(KeyOfShortcut(ShortcutFromKey(Qt::Key_Enter, Qt::NoModifier)), QKeyCombination(Qt::Key_Return));
}

// Zero, negatives, a modifier bit with no key (0x4000), a bit above the modifiers (0x10000 + 82)
// and codes outside the table must all convert back to an empty combination.
TEST(ShortcutNumbers, NumbersThatNameNoKey)
{
    for (int stored : {0, -5, 7, 0x4000, 0x10000 + 82, 200})
        EXPECT_EQ(KeyOfShortcut(stored), QKeyCombination()) << stored;
}

TEST(ShortcutNumbers, ModifiersAlone)
{
    for (int k : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr})
        EXPECT_TRUE(IsModifierOnlyKey(k)) << k;
    EXPECT_FALSE(IsModifierOnlyKey(Qt::Key_R));
}

class ShortcutSettingsTest : public ProfileTest
{
};

// A value that is not a number, like "abc", or is empty falls back to the action's default: 82 for
// MailReply, 84 for MailForward. A number with spaces around it, " 16466 ", is still read. Actions
// with no row at all, such as MailDelete, take their defaults.
TEST_F(ShortcutSettingsTest, DefaultsWhenMissingOrNotANumber)
{
    WriteSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailReply"), QStringLiteral("abc"));
    WriteSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailForward"), QString());
    WriteSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailOpen"), QStringLiteral(" 16466 "));
    WriteSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailReplyAll"), QStringLiteral("16466"));
    LoadShortcuts(ReadSetting);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailReply")), 82);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailForward")), 84);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailDelete")), 46);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("FolderDelete")), 46) << "two actions may share a key";
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailOpen")), 16466);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailReplyAll")), 16466) << "nothing refuses a shared key";
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailForwardAttach")), 74);
}

// Saving writes all seven actions in a fixed order, including defaults that were never changed. An
// unknown action name is ignored rather than added.
TEST_F(ShortcutSettingsTest, SaveWritesAllSevenAndLoadReadsThemBack)
{
    LoadShortcuts(ReadSetting);
    SetCurrentShortcut(QStringLiteral("MailReply"), 16466);
    SetCurrentShortcut(QStringLiteral("Unknown"), 5);
    SaveShortcuts(WriteSetting);
    EXPECT_EQ(SectionRows(QStringLiteral("Shortcuts")),
              (QStringList{"MailDelete=46", "MailOpen=13", "MailReply=16466", "MailReplyAll=65", "MailForward=84",
                           "MailForwardAttach=74", "FolderDelete=46"}));
    // This change is only in memory. Loading again replaces it with the saved 16466, proving the
    // load reads the stored rows.
    SetCurrentShortcut(QStringLiteral("MailReply"), 82);
    LoadShortcuts(ReadSetting);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailReply")), 16466);
    EXPECT_EQ(ShortcutActions().size(), 7);
    EXPECT_EQ(ShortcutActionCaption(QStringLiteral("MailForwardAttach")), QStringLiteral("Transférer en pièce jointe"));
}

TEST(StartupMailbox, RowOfTheStoredDefault)
{
    const QStringList addresses = {"anne@corp.test", "bob@corp.test", "ANNE@corp.test"};
    struct Case {
        QString stored;
        int row;
    } cases[] = {
        {QString(), 0},
        {"carl@corp.test", 0},
        {"bob@CORP.test", 2},
        {"anne@corp.test", 3}, // the last match
    };
    for (const Case &c : cases)
        EXPECT_EQ(StartupMailboxRow(addresses, c.stored), c.row) << c.stored.toStdString();
    EXPECT_EQ(StartupMailboxRow({}, QStringLiteral("anne@corp.test")), 0);
    // StartupMailboxAt reverses the mapping: row 0 and any row outside 1..size give an empty
    // address, while row 2 gives index 1.
    EXPECT_EQ(StartupMailboxAt(addresses, 0), QString());
    EXPECT_EQ(StartupMailboxAt(addresses, 2), QStringLiteral("bob@corp.test"));
    EXPECT_EQ(StartupMailboxAt(addresses, 4), QString());
    EXPECT_EQ(StartupMailboxAt(addresses, -1), QString());
}

// Without accounts the wizard opens on sign-in. With accounts it skips sign-in and asks for the
// start-up mailbox and calendars first.
TEST(FirstRunPages, SequenceWithAndWithoutAccounts)
{
    EXPECT_EQ(WizardSequence(false), (QList<TWizardPage>{TWizardPage::SignIn, TWizardPage::BasicSettings}));
    EXPECT_EQ(WizardSequence(true), (QList<TWizardPage>{TWizardPage::StartupMailbox, TWizardPage::Calendars,
                                                        TWizardPage::BasicSettings}));
}

} // namespace
