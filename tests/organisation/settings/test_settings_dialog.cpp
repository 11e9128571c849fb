// The settings dialog on a fresh profile: each control writes its option at
// once (a save failing on a full disk is told), the start-up list, the
// capture of a shortcut key, the desktop registration button; and the
// services the program wires to it.

#include "FileSizeLimit.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uMailboxTypes.h"
#include "uMainServices.h"
#include "uOrganisationServices.h"
#include "uSettingsDialog.h"
#include "uShortcutTable.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest/QTest>

TOLV_QT_TEST_APPLICATION();

namespace {

// Section that App() reads from.
const QString kApp = QStringLiteral("App");
// Text a shortcut row shows while its key is being captured.
const QString kPrompt = QStringLiteral("Appuyez sur une touche... (Échap pour annuler)");

// Entries labelled "[Corp] " plus the address; the address alone is what the start-up list stores.
std::vector<std::unique_ptr<TMailboxEntry>> Mailboxes(const QStringList &AAddresses)
{
    std::vector<std::unique_ptr<TMailboxEntry>> out;
    for (const QString &a : AAddresses) {
        auto e = std::make_unique<TMailboxEntry>();
        e->Email = a;
        e->DisplayLabel = QStringLiteral("[Corp] ") + a;
        out.push_back(std::move(e));
    }
    return out;
}

// Each test runs on a fresh profile, with settings and the shortcut table loaded before any dialog
// is built.
class SettingsDialogTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        AppSettings::ResetToDefaults();
        LoadAppSettings();
        // Loads the shortcut table from the same settings store that ResetSettings writes back to.
        LoadShortcuts(ReadSetting);
    }
    void TearDown() override
    {
        Dialog.reset();
        AppSettings::ResetToDefaults();
        ProfileTest::TearDown();
    }
    TfrmSettings &Make()
    {
        Dialog = std::make_unique<TfrmSettings>();
        Dialog->show();
        return *Dialog;
    }
    // Every shortcut back to its default, before a dialog is made.
    void ResetSettings()
    {
        // The current dialog is destroyed before the shortcuts are changed under it.
        Dialog.reset();
        for (const QString &action : ShortcutActions())
            SetCurrentShortcut(action, DefaultShortcut(action));
        // Writes the defaults too, so a stored value from an earlier case cannot show through.
        SaveShortcuts(WriteSetting);
    }
    // "?" marks a key the dialog never wrote.
    static QString App(const QString &AKey) { return ReadSetting(kApp, AKey, QStringLiteral("?")); }

    std::unique_ptr<TfrmSettings> Dialog;
};

TEST_F(SettingsDialogTest, EachCheckBoxWritesItsOptionAtOnce)
{
    AppSettings::ShowLogs = true; // controls start from their option
    TfrmSettings &d = Make();
    QList<QPair<QCheckBox *, QString>> boxes = {{d.chkAllowExternal, "AllowExternalContent"},
                                                {d.chkConfirmBulk, "ConfirmBulkActions"},
                                                {d.chkLinkSafety, "CheckLinkSafetyEnabled"}};
    // Listed in the same order as the dialog's interface check boxes; the size check below stops
    // the pairing from silently shifting.
    const QStringList interfaceKeys = {
        "ReplyCursorAtTop",     "FavoritesEnabled",           "ShowLogs",
        "NewMailNotificationsEnabled", "InboxLayout3Column",  "SignatureSeparatorEnabled",
        "LinkifyPlainUrls",     "ShowByConversation",         "ShowJunkUnreadCount",
        "OpenNextMessageAfterDelete", "ShowMessagePreviewLines", "ShowMessagePreviewLinesImap",
        "MinimizeToTrayOnClose", "CollapsibleAccountsPanel"};
    ASSERT_EQ(d.InterfaceChecks.size(), interfaceKeys.size());
    for (int i = 0; i < interfaceKeys.size(); ++i)
        boxes.append({d.InterfaceChecks[i], interfaceKeys[i]});
    // Index 2 is ShowLogs, which was set on before the dialog was built.
    EXPECT_TRUE(d.InterfaceChecks[2]->isChecked()) << "ShowLogs was on";
    for (const auto &[box, key] : boxes) {
        // Each click flips the box, and the stored text must be the new state, "True" or "False".
        const bool before = box->isChecked();
        // The defaults differ from box to box, so both directions are seen.
        box->click();
        EXPECT_EQ(App(key), before ? QStringLiteral("False") : QStringLiteral("True")) << key.toStdString();
    }
}

TEST_F(SettingsDialogTest, SpinsWriteTheirOptionWithinTheirBounds)
{
    TfrmSettings &d = Make();
    // set is what the spin box is given, and stored is the value expected in the settings after
    // the spin box clamps it to its range.
    struct Case {
        QSpinBox *spin;
        QString key;
        int set, stored;
    } cases[] = {
        {d.seDeleteThreshold, "DeleteConfirmThreshold", 0, 1},
        {d.seDeleteThreshold, "DeleteConfirmThreshold", 11, 10},
        {d.sePageSize, "MessagesPageSize", 100, 100},
        {d.sePageSize, "MessagesPageSize", 101, 100},
        {d.seUnreadInterval, "UnreadCheckIntervalSec", 10, 20}, // the option's own lower bound
        {d.seUnreadInterval, "UnreadCheckIntervalSec", 301, 300},
        {d.seUpcomingDays, "MailUpcomingDaysCount", 0, 1},
        {d.seUpcomingDays, "MailUpcomingDaysCount", 31, 30},
        {d.seReminderLookback, "CalReminderLookbackDays", -1, 0},
        {d.seReminderLookback, "CalReminderLookbackDays", 12, 12},
    };
    for (const Case &c : cases) {
        c.spin->setValue(c.set);
        // Each value is written as soon as it is set, with no separate save.
        EXPECT_EQ(App(c.key), QString::number(c.stored)) << c.key.toStdString() << " " << c.set;
    }
    // What was chosen comes back after a restart.
    AppSettings::ResetToDefaults();
    // Reloading after a reset reads back what the spin boxes wrote: 301 was stored as 300, and 12
    // as 12.
    LoadAppSettings();
    EXPECT_EQ(AppSettings::UnreadCheckIntervalSec.load(), 300);
    EXPECT_EQ(AppSettings::CalReminderLookbackDays.load(), 12);
    // The spin box's own minimum matches the option's lower bound of 20, which the label text
    // states too.
    EXPECT_EQ(d.seUnreadInterval->minimum(), 20);
    EXPECT_TRUE(d.findChildren<QLabel *>().end()
                != std::find_if(d.findChildren<QLabel *>().begin(), d.findChildren<QLabel *>().end(), [](QLabel *l) {
                       return l->text() == QStringLiteral("Intervalle de contrôle des non-lus (20-300 s)");
                   }));
}

TEST_F(SettingsDialogTest, TheApiKeyFollowsTheSafeBrowsingBoxAndIsStoredTrimmed)
{
    TfrmSettings &d = Make();
    // The key field and its label stay hidden until link checking is turned on.
    EXPECT_TRUE(d.edtApiKey->isHidden());
    EXPECT_TRUE(d.lblApiKey->isHidden());
    d.chkLinkSafety->click();
    EXPECT_FALSE(d.edtApiKey->isHidden());
    EXPECT_FALSE(d.lblApiKey->isHidden());
    EXPECT_EQ(d.edtApiKey->echoMode(), QLineEdit::PasswordEchoOnEdit) << "shown only while typed";
    // The text is trimmed before it is stored, so "  cle-123 " is kept as "cle-123".
    d.edtApiKey->setText(QStringLiteral("  cle-123 "));
    EXPECT_EQ(AppSettings::SafeBrowsingApiKey.Get(), QStringLiteral("cle-123"));
    // Reset and reload stand in for a restart, to show the key was written to the settings.
    AppSettings::ResetToDefaults();
    LoadAppSettings();
    EXPECT_EQ(AppSettings::SafeBrowsingApiKey.Get(), QStringLiteral("cle-123"));
    d.chkLinkSafety->click();
    EXPECT_TRUE(d.edtApiKey->isHidden());
}

// A long key pasted while the disk is full: the failed save is told, the
// dialog goes on and closes as ever, and the key is saved with the next
// save once there is room.
TEST_F(SettingsDialogTest, AKeyThatCannotBeSavedIsToldAndTheDialogGoesOn)
{
    TScriptedDialogs dialogs;
    // Every message box the dialog raises is answered with OK and its text recorded.
    dialogs.AnswerAllWith(mrOk);
    TfrmSettings &d = Make();
    d.chkLinkSafety->click();
    const QString key(20000, QLatin1Char('k'));
    {
        // Capped at the database's present size, so any write that makes the file grow fails for
        // as long as this block lasts.
        testenv::ScopedFileSizeLimit full(DatabaseFileSize());
        ASSERT_TRUE(full.Active());
        d.edtApiKey->setFocus();
        // One insert makes one change, so exactly one failure message is expected.
        d.edtApiKey->insert(key); // as a paste does
        ASSERT_EQ(dialogs.Messages().size(), 1);
        EXPECT_TRUE(dialogs.Messages()[0].startsWith(
            QStringLiteral("Enregistrement des options impossible : Erreur de base de données : ")))
            << dialogs.Messages()[0].toStdString();
        // The in-memory setting keeps the key even though writing it failed.
        EXPECT_EQ(AppSettings::SafeBrowsingApiKey.Get(), key);
        d.btnClose->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
    }
    // Built after the size cap is lifted; the key it shows comes from memory, not from the
    // database.
    TfrmSettings &again = Make();
    EXPECT_EQ(again.edtApiKey->text(), key);
    // Saving another option writes the whole set, key included, and now succeeds without a new
    // message.
    again.chkAllowExternal->click();
    EXPECT_EQ(dialogs.Messages().size(), 1);
    AppSettings::ResetToDefaults();
    LoadAppSettings();
    EXPECT_EQ(AppSettings::SafeBrowsingApiKey.Get(), key);
}

TEST_F(SettingsDialogTest, StartupListSelectsTheLastMatchElseTheFirstEntry)
{
    // anne and ANNE differ only in case, so a stored anne address matches two rows.
    const auto boxes = Mailboxes({"anne@corp.test", "bob@corp.test", "ANNE@corp.test"});
    struct Case {
        QString stored;
        int row;
    } cases[] = {{QString(), 0}, {"carl@corp.test", 0}, {"BOB@corp.test", 2}, {"anne@corp.test", 3}};
    // Rows count the "(Aucune...)" entry as 0: an empty or unknown address selects row 0, BOB
    // matches row 2 without regard to case, and anne matches rows 1 and 3, the last of which wins.
    for (const Case &c : cases) {
        AppSettings::DefaultMailbox.Set(c.stored);
        TfrmSettings &d = Make();
        d.LoadMailboxList(boxes);
        ASSERT_EQ(d.lbDefaultMailbox->count(), 4);
        EXPECT_EQ(d.lbDefaultMailbox->item(0)->text(), QStringLiteral("(Aucune - selection manuelle au demarrage)"));
        EXPECT_EQ(d.lbDefaultMailbox->item(2)->text(), QStringLiteral("[Corp] bob@corp.test"));
        EXPECT_EQ(d.lbDefaultMailbox->currentRow(), c.row) << c.stored.toStdString();
    }
    // Clicks at the centre of the row on the list's viewport, the way a user's click arrives.
    const auto click = [this](int ARow) {
        QListWidget *list = Dialog->lbDefaultMailbox;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(ARow)).center());
    };
    // Page 1 is shown so the list is visible and the click can land on it.
    Dialog->pcPages->setCurrentIndex(1);
    click(2);
    // The account's address is stored, not its "[Corp] " label.
    EXPECT_EQ(App("DefaultMailbox"), QStringLiteral("bob@corp.test"));
    click(0);
    // Picking "(Aucune...)" stores an empty address.
    EXPECT_EQ(App("DefaultMailbox"), QString());
}

// Keys pressed while the key of a row is being captured, and what it stores.
TEST_F(SettingsDialogTest, CapturingAKey)
{
    struct TPress {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    struct Case {
        const char *name;
        int row;
        QList<TPress> presses;
        bool stillCapturing;
        // The value CurrentShortcut must return after the presses, whether capture ended or not.
        int stored;
    } cases[] = {
        {"Ctrl+R for Répondre", 2, {{Qt::Key_R, Qt::ControlModifier}}, false, 16466},
        {"modifiers alone",
         2,
         {{Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Alt, Qt::AltModifier}},
         true,
         82},
        {"Escape keeps the key", 2, {{Qt::Key_Escape, Qt::NoModifier}}, false, 82},
        {"Ctrl+Shift+Delete", 0, {{Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier}}, false, 24622},
        {"a key outside the table", 1, {{Qt::Key_Eacute, Qt::NoModifier}}, true, 13},
        {"then a usable one", 1, {{Qt::Key_Eacute, Qt::NoModifier}, {Qt::Key_F5, Qt::NoModifier}}, false, 0x74},
        {"the default button does not take Enter", 6, {{Qt::Key_Return, Qt::NoModifier}}, false, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default keys, with a new dialog.
        ResetSettings();
        TfrmSettings &d = Make();
        d.pcPages->setCurrentIndex(3);
        d.lvShortcuts->setFocus();
        d.lvShortcuts->setCurrentItem(d.lvShortcuts->topLevelItem(c.row));
        QTest::mouseClick(d.btnChangeShortcut, Qt::LeftButton);
        // CapturingAction gives the row being captured, and a negative value once capture has
        // ended.
        ASSERT_EQ(d.CapturingAction(), c.row);
        EXPECT_EQ(d.lvShortcuts->topLevelItem(c.row)->text(1), kPrompt);
        for (const TPress &p : c.presses)
            QTest::keyClick(d.lvShortcuts, p.key, p.mods);
        // Modifiers on their own, and a key the table cannot hold, keep the capture open and leave
        // the stored value as it was.
        EXPECT_EQ(d.CapturingAction() >= 0, c.stillCapturing);
        EXPECT_TRUE(d.isVisible()) << "the key never reaches the dialog's own handling";
        // Rows follow the order of ShortcutActions().
        const QString action = ShortcutActions()[c.row];
        EXPECT_EQ(CurrentShortcut(action), c.stored);
        // The settings store and the row text are checked only once capture has ended.
        if (!c.stillCapturing) {
            EXPECT_EQ(ReadSetting(QStringLiteral("Shortcuts"), action, QString()), QString::number(c.stored));
            // The row shows the stored key as the platform's own key text.
            EXPECT_EQ(d.lvShortcuts->topLevelItem(c.row)->text(1),
                      QKeySequence(KeyOfShortcut(c.stored)).toString(QKeySequence::NativeText));
        }
    }
}

TEST_F(SettingsDialogTest, ResetGivesTheDefaultBackAndTwoActionsMayShareAKey)
{
    TfrmSettings &d = Make();
    // Row 0 is MailDelete, which already uses Delete, the stored value 46.
    d.lvShortcuts->setCurrentItem(d.lvShortcuts->topLevelItem(3)); // MailReplyAll
    d.btnChangeShortcutClick();
    QTest::keyClick(d.lvShortcuts, Qt::Key_Delete);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailReplyAll")), 46);
    // The dialog accepts the duplicate and leaves MailDelete's key as it was.
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailDelete")), 46);
    EXPECT_EQ(d.lvShortcuts->topLevelItem(3)->text(1), d.lvShortcuts->topLevelItem(0)->text(1));
    // Reset gives back the default, 65, both in the table and in the stored settings.
    QTest::mouseClick(d.btnResetShortcut, Qt::LeftButton);
    EXPECT_EQ(CurrentShortcut(QStringLiteral("MailReplyAll")), 65);
    EXPECT_EQ(ReadSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailReplyAll"), QString()), QStringLiteral("65"));
    // The action's name column stays as it was.
    EXPECT_EQ(d.lvShortcuts->topLevelItem(3)->text(0), QStringLiteral("Répondre à tous"));
}

TEST_F(SettingsDialogTest, RegistrationButtonShowsTheOutcome)
{
    for (const bool ok : {true, false}) {
        TfrmSettings &d = Make();
        int opened = 0;
        // The dialog's registration hook is replaced; on failure it fills in the error text that
        // the status label shows.
        d.RegisterFiles = [ok](QString &AError) {
            if (!ok)
                AError = QStringLiteral("dossier en lecture seule");
            return ok;
        };
        // The desktop's default-apps settings open only after a successful registration.
        d.OpenDefaultApps = [&opened] { ++opened; };
        QTest::mouseClick(d.btnRegisterFiles, Qt::LeftButton);
        if (ok) {
            EXPECT_TRUE(d.lblFilesStatus->text().startsWith(QStringLiteral("Application enregistrée. Dans les réglages "
                                                                           "d'applications par défaut de votre bureau")));
            EXPECT_EQ(opened, 1);
        } else {
            EXPECT_EQ(d.lblFilesStatus->text(), QStringLiteral("Enregistrement impossible : dossier en lecture seule"));
            EXPECT_EQ(opened, 0);
        }
    }
}

// What the program wires: the shortcut table as the main window reads it.
TEST_F(SettingsDialogTest, TheServicesReadTheUsersShortcuts)
{
    // Written straight into the settings, as if saved in an earlier session.
    WriteSetting(QStringLiteral("Shortcuts"), QStringLiteral("MailReply"), QStringLiteral("16466"));
    TMainServices services;
    // Wires the organisation's shortcut table into the services, which read it on LoadShortcuts.
    InstallOrganisation(services);
    services.LoadShortcuts();
    EXPECT_EQ(services.ShortcutOf(QStringLiteral("MailReply")), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(services.ShortcutOf(QStringLiteral("MailOpen")), QKeySequence(Qt::Key_Return));
    // A value that names no key gives an empty key sequence instead of a wrong one.
    SetCurrentShortcut(QStringLiteral("MailForward"), 12345); // names no key
    EXPECT_TRUE(services.ShortcutOf(QStringLiteral("MailForward")).isEmpty());
    // A key changed in the dialog counts at once.
    TfrmSettings &d = Make();
    // Row 2 is MailReply; the services see the new key with no second LoadShortcuts.
    d.lvShortcuts->setCurrentItem(d.lvShortcuts->topLevelItem(2));
    d.btnChangeShortcutClick();
    QTest::keyClick(d.lvShortcuts, Qt::Key_F2, Qt::AltModifier);
    EXPECT_EQ(services.ShortcutOf(QStringLiteral("MailReply")), QKeySequence(Qt::ALT | Qt::Key_F2));
}

} // namespace
