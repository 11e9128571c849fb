// The first-run wizard on a fresh profile: its pages with and without
// accounts, its sign-in dialog above it, that nothing but "Terminer" ends it,
// what "Terminer" writes, and the calendar page with an injected calendar
// loader.

#include "ModalAction.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uCalendarList.h"
#include "uFirstRunWizard.h"
#include "uIdentification.h"
#include "uMailboxTypes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <stdexcept>

TOLV_QT_TEST_APPLICATION();

namespace {

// Settings section that App() reads from.
const QString kApp = QStringLiteral("App");

// Each test runs on a fresh profile, with settings reset to their defaults and loaded before any
// wizard is built.
class FirstRunWizardTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        AppSettings::ResetToDefaults();
        LoadAppSettings();
    }
    void TearDown() override
    {
        // The wizard is destroyed before the entries it was built from are cleared.
        Wizard.reset();
        Accounts.clear();
        AppSettings::ResetToDefaults();
        ProfileTest::TearDown();
    }
    void AddAccount(const QString &AEmail)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->Email = AEmail;
        e->DisplayLabel = QStringLiteral("[IMAP] ") + AEmail;
        Accounts.push_back(std::move(e));
    }
    TfrmFirstRunWizard &Show()
    {
        // Hooks are set before show(), because showing a wizard with accounts already loads the
        // first account's calendars.
        Wizard = std::make_unique<TfrmFirstRunWizard>(Accounts);
        // Counts sign-in requests instead of opening the real sign-in dialog.
        Wizard->ShowSignIn = [this] { ++SignIns; };
        Wizard->LoadCalendars = [this](TMailboxEntry *AEntry) {
            ++Loads;
            // One account fails to load, one gets two calendars, and any other gets none; only
            // accounts that do not throw are marked loaded.
            if (AEntry->Email == QStringLiteral("cassé@perso.test"))
                throw std::runtime_error("serveur injoignable");
            if (AEntry->Email == QStringLiteral("anne@perso.test"))
                AEntry->Calendars.Set({{QStringLiteral("/cal/travail/"), QStringLiteral("Travail"), true},
                                       {QStringLiteral("/cal/perso/"), QStringLiteral("Perso"), false}});
            AEntry->CalendarsLoaded = true;
        };
        Wizard->show();
        return *Wizard;
    }
    // "?" marks a key the wizard never wrote, which an empty stored value cannot.
    static QString App(const QString &AKey) { return ReadSetting(kApp, AKey, QStringLiteral("?")); }

    std::vector<std::unique_ptr<TMailboxEntry>> Accounts;
    std::unique_ptr<TfrmFirstRunWizard> Wizard;
    int SignIns = 0;
    int Loads = 0;
};

TEST_F(FirstRunWizardTest, PagesWithoutAccounts)
{
    TfrmFirstRunWizard &w = Show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("1er lancement"));
    // Without accounts the sequence skips the start-up mailbox and calendar pages.
    EXPECT_EQ(w.Sequence(), (QList<TWizardPage>{TWizardPage::SignIn, TWizardPage::BasicSettings}));
    EXPECT_EQ(w.Pages->currentIndex(), 0);
    EXPECT_FALSE(w.btnPrevious->isEnabled());
    EXPECT_FALSE(w.btnNext->isHidden());
    EXPECT_TRUE(w.btnFinish->isHidden());
    QTest::mouseClick(w.btnSignIn, Qt::LeftButton);
    EXPECT_EQ(SignIns, 1);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    EXPECT_EQ(w.CurrentPage(), TWizardPage::BasicSettings);
    // Stack indices are fixed per page, whatever the sequence: sign-in 0, start-up mailbox 1,
    // calendars 2, basic settings 3, so Next here jumps from 0 to 3.
    EXPECT_EQ(w.Pages->currentIndex(), 3);
    EXPECT_TRUE(w.btnPrevious->isEnabled());
    EXPECT_TRUE(w.btnNext->isHidden());
    EXPECT_FALSE(w.btnFinish->isHidden());
    QTest::mouseClick(w.btnPrevious, Qt::LeftButton);
    EXPECT_EQ(w.CurrentPage(), TWizardPage::SignIn);
    // No accounts, so the calendar loader is never called.
    EXPECT_EQ(Loads, 0);
}

TEST_F(FirstRunWizardTest, PagesWithAccounts)
{
    AddAccount(QStringLiteral("anne@perso.test"));
    TfrmFirstRunWizard &w = Show();
    EXPECT_EQ(w.Sequence(),
              (QList<TWizardPage>{TWizardPage::StartupMailbox, TWizardPage::Calendars, TWizardPage::BasicSettings}));
    EXPECT_EQ(w.Pages->currentIndex(), 1);
    // One account plus the "(Aucune...)" entry in front of it.
    ASSERT_EQ(w.lbStartupMailbox->count(), 2);
    EXPECT_EQ(w.lbStartupMailbox->item(0)->text(), QStringLiteral("(Aucune - sélection manuelle)"));
    EXPECT_EQ(w.lbStartupMailbox->currentRow(), 0);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    EXPECT_EQ(w.Pages->currentIndex(), 2);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    EXPECT_EQ(w.Pages->currentIndex(), 3);
    EXPECT_FALSE(w.btnFinish->isHidden());
}

// "S'identifier..." opens the organisation's sign-in as the wizard's own
// dialog: above the wizard, which stays on top of the other windows while
// the main window is not there yet, not hidden behind it.
TEST_F(FirstRunWizardTest, TheSignInOpensAboveTheWizard)
{
    // Built without Show(), so no ShowSignIn hook is set and the real sign-in dialog opens.
    Wizard = std::make_unique<TfrmFirstRunWizard>(Accounts);
    // The wizard is made to stay on top, so the dialog's own flag below can be checked against it.
    Wizard->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    Wizard->show();
    bool opened = false;
    // Registered before the click, because the modal dialog blocks inside the click until it is
    // answered here.
    ActOnModal<TfrmIdentification>([&](TfrmIdentification *d) {
        opened = true;
        EXPECT_EQ(d->parentWidget(), Wizard.get());
        ASSERT_TRUE(d->windowHandle());
        EXPECT_EQ(d->windowHandle()->transientParent(), Wizard->windowHandle());
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        d->reject();
    });
    QTest::mouseClick(Wizard->btnSignIn, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(Wizard->isVisible());
}

// The close box, Alt+F4 (both a close request), Escape and a reject do
// nothing until "Terminer".
TEST_F(FirstRunWizardTest, OnlyTerminerEndsIt)
{
    TfrmFirstRunWizard &w = Show();
    // The window has no close box at all.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.close());
    QCloseEvent request;
    // A close request, as sent by the close box or Alt+F4, must come back not accepted.
    QCoreApplication::sendEvent(&w, &request);
    EXPECT_FALSE(request.isAccepted());
    QTest::keyClick(&w, Qt::Key_Escape);
    w.reject();
    EXPECT_TRUE(w.isVisible());
    // WizardDone is still unwritten after every attempt to dismiss the wizard.
    EXPECT_EQ(App("WizardDone"), QStringLiteral("?"));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    QTest::mouseClick(w.btnFinish, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(App("WizardDone"), QStringLiteral("1"));
}

TEST_F(FirstRunWizardTest, FinishingWithoutAccountsWritesTheBasicsAndClearsTheStartupMailbox)
{
    AppSettings::DefaultMailbox.Set(QStringLiteral("ancien@perso.test"));
    SaveAppSettings();
    // The defaults are the opposite of what the wizard writes below, so the wizard's values must
    // have been saved, not the defaults.
    ASSERT_FALSE(AppSettings::AllowExternalContent.load());
    ASSERT_TRUE(AppSettings::SignatureSeparatorEnabled.load());
    TfrmFirstRunWizard &w = Show();
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    QTest::mouseClick(w.btnFinish, Qt::LeftButton);
    EXPECT_EQ(App("AllowExternalContent"), QStringLiteral("True"));
    EXPECT_EQ(App("SignatureSeparatorEnabled"), QStringLiteral("False"));
    // The earlier start-up mailbox is cleared because there is no account to pick.
    EXPECT_EQ(App("DefaultMailbox"), QString());
    EXPECT_EQ(App("WizardDone"), QStringLiteral("1"));
}

TEST_F(FirstRunWizardTest, FinishingWithAccountsStoresTheChosenMailboxAndBoxes)
{
    AddAccount(QStringLiteral("anne@perso.test"));
    AddAccount(QStringLiteral("bob@perso.test"));
    TfrmFirstRunWizard &w = Show();
    // Row 0 is "(Aucune...)", row 1 anne and row 2 bob.
    w.lbStartupMailbox->setCurrentRow(2);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    w.chkAllowExternal->setChecked(false);
    w.chkSignatureSeparator->setChecked(true);
    QTest::mouseClick(w.btnFinish, Qt::LeftButton);
    EXPECT_EQ(App("DefaultMailbox"), QStringLiteral("bob@perso.test"));
    EXPECT_EQ(App("AllowExternalContent"), QStringLiteral("False"));
    EXPECT_EQ(App("SignatureSeparatorEnabled"), QStringLiteral("True"));
}

TEST_F(FirstRunWizardTest, CalendarPage)
{
    AddAccount(QStringLiteral("anne@perso.test"));
    AddAccount(QStringLiteral("cassé@perso.test"));
    AddAccount(QStringLiteral("vide@perso.test"));
    // Stored in capitals: the check on /cal/perso/ below shows that the address is matched without
    // regard to case.
    SetCalendarActivated(QStringLiteral("ANNE@perso.test"), QStringLiteral("/cal/perso/"), true);
    const QString activatedBefore = AppSettings::CalendarActivatedIds.Get();
    TfrmFirstRunWizard &w = Show();
    EXPECT_EQ(Loads, 1) << "the first account's calendars are loaded on showing";
    ASSERT_EQ(w.clbCalendars->count(), 2);
    EXPECT_EQ(w.clbCalendars->item(0)->text(), QStringLiteral("Travail"));
    // Travail is unchecked even though the loader passes true for it, because only /cal/perso/ was
    // activated.
    EXPECT_EQ(w.clbCalendars->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(w.clbCalendars->item(1)->checkState(), Qt::Checked);
    // Showing the stored activation must not write anything back.
    EXPECT_EQ(AppSettings::CalendarActivatedIds.Get(), activatedBefore) << "filling the list changes nothing";

    // Ticking activates at once, and saves.
    w.clbCalendars->item(0)->setCheckState(Qt::Checked);
    // The tick is stored under the account's lower-case address and written to the settings right
    // away.
    EXPECT_TRUE(IsCalendarActivated(QStringLiteral("anne@perso.test"), QStringLiteral("/cal/travail/")));
    EXPECT_TRUE(App("CalendarActivatedIds").contains(QStringLiteral("/cal/travail/")));
    w.clbCalendars->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(IsCalendarActivated(QStringLiteral("anne@perso.test"), QStringLiteral("/cal/perso/")));

    // An account whose load fails, and one without calendars.
    for (int row : {1, 2}) {
        // Row 1 is the account whose load throws, row 2 the one that gets no calendars; both show
        // the same disabled placeholder.
        w.lbCalendarAccounts->setCurrentRow(row);
        ASSERT_EQ(w.clbCalendars->count(), 1);
        QListWidgetItem *none = w.clbCalendars->item(0);
        EXPECT_EQ(none->text(), QStringLiteral("(Aucun calendrier disponible pour ce compte)"));
        EXPECT_EQ(none->flags(), Qt::NoItemFlags) << "disabled";
    }
    // The loader throwing must not leave the wait cursor pushed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is restored, also after a failure";
}

} // namespace
