// The application menus of the main window with fake services: the rebuilt
// "Comptes", new-messages and windows menus and the fixed commands.
#include "GraphClient.h"
#include "MainWindowFixture.h"
#include "QtTestApp.h"
#include "uAppInfo.h"
#include "uImapClient.h"
#include "uMainMenus.h"
#include "uWindowRegistry.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

// Counts the calls made on the reading pane, so a test can check that the relaunch command clears
// the preview and relaunches the browser.
class TRelaunchPane : public TReadingPaneArea
{
public:
    int Clears = 0, Relaunches = 0;
    void ClearPreview() override { ++Clears; }
    void RelaunchPreviewBrowser() override { ++Relaunches; }
};

class MenusTest : public MainWindowTest
{
protected:
    // Builds the window on fake services. Each dialog or action hook writes a line into Called
    // instead of opening a window, so a test checks which services a menu item reached, and with
    // which account or profile.
    TTestMain &CreateWithFakes()
    {
        // The window reads the account tables; a test may have replaced the database.
        ResetTenantsTable();
        ResetAccountTables();
        TMainServices s = Fakes.Make();
        // The window calls this factory while it is being built, so Pane is set by the time Window
        // exists and stays owned by the window.
        s.CreateReadingPane = [this](TfrmMain &) {
            auto pane = std::make_unique<TRelaunchPane>();
            Pane = pane.get();
            return pane;
        };
        s.ShowRulesManager = [this](TMailboxEntry *e, const TMainServices::TMailboxList &) { Called << "rules " + e->Email; };
        s.ShowRecoverDeletedDialog = [this](TMailboxEntry *e) { Called << "recover " + e->Email; };
        s.ShowAutoReplyDialog = [this](TMailboxEntry *e) { Called << "absence " + e->Email; };
        s.ShowSettingsDialog = [this](QWidget *, const TMainServices::TMailboxList &) {
            Called << "settings";
            if (OnSettings)
                OnSettings();
        };
        // An empty ChosenProfile makes the choice return false, which stands for the user
        // cancelling the profile dialog.
        s.ChooseProfile = [this](QString &name) {
            name = ChosenProfile;
            return !name.isEmpty();
        };
        s.RestartApplication = [this](const QString &reason, const QString &profile) {
            Called << "restart " + reason + " -> " + profile;
        };
        s.RunSilentSecurityCheck = [this](bool manual) { Called << QStringLiteral("check %1").arg(manual); };
        // The sink is kept so a test can push a line through it and check that the line reaches
        // the window's log.
        s.SetSecurityCheckLogSink = [this](TLogProc sink) { Sink = sink; };
        s.CheckForUpdateAsync = [this](bool manual) { Called << QStringLiteral("update %1").arg(manual); };
        Window = std::make_unique<TTestMain>(s);
        Called.clear(); // the checks that start-up runs are not the menus'
        return *Window;
    }
    // Every window still in the registry is unregistered before it is deleted, so the registry
    // holds no dangling pointer when the base fixture tears down.
    void TearDown() override
    {
        for (const TOpenWindowInfo &info : GetOpenWindows()) {
            UnregisterOpenWindow(info.Form);
            delete info.Form;
        }
        MainWindowTest::TearDown();
    }
    // IMAP accounts get a client aimed at port 1 that these tests never connect, and only the
    // "JMAP" tenant marks the account as JMAP. Other accounts share the fixture's Graph client.
    // The raw pointer stays valid because the unique_ptr is moved into the mailbox list.
    TMailboxEntry *AddAccount(const QString &ATenant, const QString &AEmail, const QString &ALabel,
                              bool AImap = false)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->TenantName = ATenant;
        entry->Email = AEmail;
        entry->DisplayLabel = ALabel;
        if (AImap) {
            entry->ImapClient = std::make_unique<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
            entry->IsJmapAccount = ATenant == QLatin1String("JMAP");
        } else {
            entry->Client = &FGraph;
        }
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // Separators come out as "-", so an expected menu reads as one flat list of strings.
    static QStringList Texts(QMenu *AMenu)
    {
        QStringList texts;
        for (QAction *a : AMenu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    // Returns the first action whose text matches exactly. Otherwise it records a non-fatal
    // failure and returns null.
    static QAction *Item(QMenu *AMenu, const QString &AText)
    {
        for (QAction *a : AMenu->actions())
            if (a->text() == AText)
                return a;
        ADD_FAILURE() << "no item " << AText.toStdString();
        return nullptr;
    }
    QAction *ApplicationItem(const QString &AText) { return Item(Window->miApplicationMenu, AText); }
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the window with the menu
    // open (run under Xvfb to see it).
    void SaveMenuPicture(QMenu *AMenu, const QString &AName, QMenu *ASubMenu = nullptr)
    {
        // Nothing happens unless the variable is set, so ordinary runs never show the window.
        const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        Window->resize(1000, 600);
        Window->show();
        // The waits let the window and the popup paint before they are grabbed.
        QTest::qWait(200);
        AMenu->popup(Window->mapToGlobal(QPoint(40, 30)));
        if (ASubMenu)
            ASubMenu->popup(AMenu->geometry().topRight());
        QTest::qWait(300);
        AMenu->grab().save(dir + "/menu_" + AName + ".png");
        if (ASubMenu)
            ASubMenu->grab().save(dir + "/menu_" + AName + "_sub.png");
        Window->grab().save(dir + "/menu_" + AName + "_window.png");
        if (ASubMenu)
            ASubMenu->hide();
        AMenu->hide();
    }

    TRelaunchPane *Pane = nullptr;
    QStringList Called;
    QString ChosenProfile;
    TLogProc Sink;
    std::function<void()> OnSettings;
    TGraphClient FGraph{"tenant", "client", "secret"};
};

TEST_F(MenusTest, AccountsMenuGroupsTenantsAndGivesImapAndJmapOnlyTheirSettings)
{
    TTestMain &w = CreateWithFakes();
    w.RebuildAccountsMenu();
    // With no accounts, the menu holds a single placeholder entry, and it is disabled.
    EXPECT_EQ(Texts(w.miMailboxesMenu), QStringList{"(Aucun compte)"});
    EXPECT_FALSE(w.miMailboxesMenu->actions().first()->isEnabled());

    AddAccount("Contoso", "a@contoso.fr", "Alice");
    AddAccount("CONTOSO", "b@contoso.fr", "R&D");
    AddAccount("Fabrikam", "c@fabrikam.fr", "Claire");
    AddAccount("IMAP", "d@imap.fr", "Dan", true);
    AddAccount("JMAP", "e@jmap.fr", "Eve", true);
    w.RebuildAccountsMenu();
    // "Contoso" and "CONTOSO" share a group despite the case. "R&D" is shown with a doubled
    // ampersand. The tenant changes between Claire, Dan and Eve, so each is set off by a
    // separator.
    EXPECT_EQ(Texts(w.miMailboxesMenu), (QStringList{"Alice", "R&&D", "-", "Claire", "-", "Dan", "-", "Eve"}));
    const QStringList settings{"Activer les notifications", "Toujours demander un accusé de lecture",
                               "Réception d'accusé de lecture"};
    QMenu *alice = Item(w.miMailboxesMenu, "Alice")->menu();
    EXPECT_EQ(Texts(alice), (settings + QStringList{"Récupérer messages supprimés", "Gérer les règles...",
                                                    "Message d'absence..."}));
    // The IMAP and JMAP accounts get the three settings entries only, with none of the mailbox
    // commands.
    EXPECT_EQ(Texts(Item(w.miMailboxesMenu, "Dan")->menu()), settings);
    EXPECT_EQ(Texts(Item(w.miMailboxesMenu, "Eve")->menu()), settings);
    QMenu *policy = Item(alice, "Réception d'accusé de lecture")->menu();
    EXPECT_EQ(Texts(policy), (QStringList{"Toujours envoyer", "Ne jamais envoyer", "Me demander"}));
    // With nothing stored for the address, "Me demander" is the checked policy.
    EXPECT_TRUE(Item(policy, "Me demander")->isChecked());
    EXPECT_FALSE(Item(policy, "Toujours envoyer")->isChecked());
    SaveMenuPicture(w.miMailboxesMenu, "comptes", alice);
    SaveMenuPicture(w.miApplicationMenu, "application");
}

TEST_F(MenusTest, SettingItemsWriteTheirSettingAndKeepTheirCheckAcrossRebuilds)
{
    TTestMain &w = CreateWithFakes();
    AddAccount("Contoso", "a@contoso.fr", "Alice");
    AddAccount("IMAP", "d@imap.fr", "Dan", true);
    w.RebuildAccountsMenu();

    QMenu *dan = Item(w.miMailboxesMenu, "Dan")->menu();
    Item(Item(dan, "Réception d'accusé de lecture")->menu(), "Ne jamais envoyer")->trigger();
    // The chosen policy is stored under the account's address as "Never".
    EXPECT_EQ(ReadSetting("MailboxReadReceiptPolicy", "d@imap.fr", ""), QStringLiteral("Never"));
    // Triggering the item rebuilt the menu and the old submenus were queued for deferred deletion.
    // Flushing that queue and fetching Dan's menu again keeps the test off stale pointers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The menu was rebuilt: the check moved to the stored policy.
    dan = Item(w.miMailboxesMenu, "Dan")->menu();
    QMenu *policy = Item(dan, "Réception d'accusé de lecture")->menu();
    EXPECT_TRUE(Item(policy, "Ne jamais envoyer")->isChecked());
    EXPECT_FALSE(Item(policy, "Me demander")->isChecked());
    // The other account still has the default ask policy, so the write applied to one address
    // only.
    EXPECT_EQ(GetMailboxReadReceiptPolicy("a@contoso.fr"), rrpAsk);

    Item(dan, "Activer les notifications")->trigger();
    // Two triggers toggle the option on and then off again, which is why "False" is stored.
    Item(dan, "Toujours demander un accusé de lecture")->trigger();
    Item(dan, "Toujours demander un accusé de lecture")->trigger();
    EXPECT_EQ(ReadSetting("MailboxNotifications", "d@imap.fr", ""), QStringLiteral("True"));
    EXPECT_EQ(ReadSetting("MailboxDefaultReadReceipt", "d@imap.fr", ""), QStringLiteral("False"));
    // A rebuild reads the stored values back into the check marks.
    w.RebuildAccountsMenu();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dan = Item(w.miMailboxesMenu, "Dan")->menu();
    EXPECT_TRUE(Item(dan, "Activer les notifications")->isChecked());
    EXPECT_FALSE(Item(dan, "Toujours demander un accusé de lecture")->isChecked());
}

TEST_F(MenusTest, MailboxCommandsFindTheirAccountByAddress)
{
    TTestMain &w = CreateWithFakes();
    AddAccount("Contoso", "a@contoso.fr", "Alice");
    w.RebuildAccountsMenu();
    QMenu *alice = Item(w.miMailboxesMenu, "Alice")->menu();
    Item(alice, "Gérer les règles...")->trigger();
    Item(alice, "Récupérer messages supprimés")->trigger();
    Item(alice, "Message d'absence...")->trigger();
    EXPECT_EQ(Called, (QStringList{"rules a@contoso.fr", "recover a@contoso.fr", "absence a@contoso.fr"}));

    // The account went away (or lost its Graph client) after the menu was built.
    State().FMailboxes.front()->Client = nullptr;
    // With its Graph client gone, the account is no longer found for the rules command, so nothing
    // is called and the miss is logged.
    Item(alice, "Gérer les règles...")->trigger();
    State().FMailboxes.clear();
    // With the mailbox list empty, the absence command also finds no account.
    Item(alice, "Message d'absence...")->trigger();
    // Called still holds only the three first calls, and each miss added one log line.
    EXPECT_EQ(Called.size(), 3);
    EXPECT_EQ(LogCount("Compte introuvable."), 2);
}

TEST_F(MenusTest, NewMessagesMenuCountsAccountsAndSwitchesTheIconOnceEachWay)
{
    TTestMain &w = CreateWithFakes();
    TMailboxEntry *a = AddAccount("Contoso", "a@contoso.fr", "Alice");
    TMailboxEntry *b = AddAccount("IMAP", "b@imap.fr", "Bob", true);
    AddAccount("IMAP", "c@imap.fr", "Carl", true);
    // The node carries Bob's entry pointer in the role the menu uses to select an account. "Autre"
    // carries none.
    auto *node = new QTreeWidgetItem(w.tvMailboxes, {"Bob"});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(b)));
    new QTreeWidgetItem(w.tvMailboxes, {"Autre"});

    a->NewSinceVisitCount = 3;
    b->NewSinceVisitCount = 2;
    w.RebuildNewMessagesMenu();
    // The caption adds Alice's 3 and Bob's 2 to get 5. Carl has no item.
    EXPECT_EQ(w.miNewMessagesMenu->title(), QString::fromUtf8("\xF0\x9F\x94\xB4 5 Nouveau(x)"));
    EXPECT_EQ(Texts(w.miNewMessagesMenu), (QStringList{"3 nouveau(x) - Alice", "2 nouveau(x) - Bob"}));
    EXPECT_TRUE(State().FAppIconShowsNewMail);
    EXPECT_EQ(w.TrayIcon1->icon().cacheKey(), w.FNewMailAppIcon.cacheKey());
    // A second rebuild in the same state must not switch the icon again, so the log line still
    // appears once.
    w.RebuildNewMessagesMenu();
    EXPECT_EQ(LogCount("Icône application ébasculée : variante \"nouveau mail\""), 1);
    SaveMenuPicture(w.miNewMessagesMenu, "nouveaux");

    // The item shows the mail tab and selects the account.
    w.PageControl1->setCurrentWidget(w.tsCalendar);
    // The item brings back the mail tab, away from the calendar, and selects Bob's tree node.
    Item(w.miNewMessagesMenu, "2 nouveau(x) - Bob")->trigger();
    EXPECT_EQ(w.PageControl1->currentWidget(), w.tsEmails);
    EXPECT_EQ(w.tvMailboxes->currentItem(), node);

    a->NewSinceVisitCount = 0;
    // A zero and a -1 count both mean nothing new. The caption loses its marker, the disabled
    // placeholder returns and the default icon comes back.
    b->NewSinceVisitCount = -1;
    w.RebuildNewMessagesMenu();
    EXPECT_EQ(w.miNewMessagesMenu->title(), QStringLiteral("0 Nouveau(x)"));
    EXPECT_EQ(Texts(w.miNewMessagesMenu), QStringList{"(Aucun nouveau message)"});
    EXPECT_FALSE(w.miNewMessagesMenu->actions().first()->isEnabled());
    EXPECT_FALSE(State().FAppIconShowsNewMail);
    EXPECT_EQ(w.TrayIcon1->icon().cacheKey(), w.FDefaultAppIcon.cacheKey());
    w.RebuildNewMessagesMenu();
    // Each direction of the switch is logged exactly once across the four rebuilds.
    EXPECT_EQ(LogCount("Icône application ébasculée : variante classique"), 1);
    EXPECT_EQ(LogCount("Icône application ébasculée : variante \"nouveau mail\""), 1);
}

TEST_F(MenusTest, WindowsMenuFollowsTheRegistry)
{
    TTestMain &w = CreateWithFakes();
    EXPECT_EQ(w.miWindowsMenu->title(), QStringLiteral("0 Fenêtre(s)"));
    EXPECT_EQ(Texts(w.miWindowsMenu), QStringList{"(Aucune fenetre ouverte)"});
    auto *first = new QWidget;
    first->setWindowTitle("Réunion & budget");
    auto *second = new QWidget;
    second->setWindowTitle("Brouillon");
    // Registering a window updates the menu title with no explicit rebuild call.
    RegisterOpenWindow(first);
    RegisterOpenWindow(second);
    EXPECT_EQ(w.miWindowsMenu->title(), QStringLiteral("2 Fenêtre(s)"));
    const QStringList texts = Texts(w.miWindowsMenu);
    ASSERT_EQ(texts.size(), 2);
    // The stamp comes from the creation time the registry recorded, so the test reads it rather
    // than guessing the clock.
    const QString stamp = GetOpenWindows()[0].CreatedAt.toString("dd/MM/yyyy - HH:mm:ss");
    EXPECT_EQ(texts[0], stamp + QStringLiteral(" - Réunion && budget"));
    EXPECT_TRUE(texts[1].endsWith(" - Brouillon"));
    SaveMenuPicture(w.miWindowsMenu, "fenetres");

    // Triggering the second item brings the minimized window back to a normal, visible state.
    second->showMinimized();
    w.miWindowsMenu->actions()[1]->trigger();
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->isMinimized());

    // The window is unregistered before it is deleted, so TearDown deletes only "second", which is
    // still registered.
    UnregisterOpenWindow(first);
    EXPECT_EQ(w.miWindowsMenu->title(), QStringLiteral("1 Fenêtre(s)"));
    delete first;
}

TEST_F(MenusTest, SwitchingToTheCurrentProfileOnlyTellsSoAnotherRestarts)
{
    CreateWithFakes();
    Dialogs.AnswerAllWith(mrOk);
    // The cancelled choice shows nothing and restarts nothing.
    ChosenProfile = QString(); // cancelled
    ApplicationItem("Changer de profil...")->trigger();
    // "TEST" is taken as the current profile "Test" despite the case. The message quotes the
    // chosen name and no restart happens.
    ChosenProfile = QStringLiteral("TEST");
    ApplicationItem("Changer de profil...")->trigger();
    EXPECT_EQ(Dialogs.Messages(), QStringList{"Vous êtes déjà sur le profil \"TEST\"."});
    EXPECT_TRUE(Called.isEmpty());
    EXPECT_EQ(CurrentProfileName(), QStringLiteral("Test"));

    // The restart is handed the new profile: this process stays on its own
    // profile until the new one runs (and for good when it cannot start).
    ChosenProfile = QStringLiteral("Travail");
    ApplicationItem("Changer de profil...")->trigger();
    EXPECT_EQ(Called, QStringList{"restart Changement de profil vers \"Travail\"... -> Travail"});
    // This process keeps its profile name, and the new profile's folder is not created here.
    EXPECT_EQ(CurrentProfileName(), QStringLiteral("Test"));
    EXPECT_FALSE(QFileInfo::exists(ProfileDir(QStringLiteral("Travail"))));
}

TEST_F(MenusTest, ForcedChecksLogTheirAddressAndALockedOutCheckEndsTheProgram)
{
    CreateWithFakes();
    // The forced check logs the authorization server's address and calls the fake with manual set
    // to true, which shows as "1".
    ApplicationItem("Forcer un contrôle d'autorisation")->trigger();
    EXPECT_EQ(LogCount("Contrôle d'autorisation forcé (voir Application > Forcer un contrôle d'autorisation). "
                       "Serveur : " + GAuthServerUrl()), 1);
    ASSERT_TRUE(Sink);
    Sink(QStringLiteral("ligne du contrôle"));
    EXPECT_EQ(LogCount("ligne du contrôle"), 1);
    ApplicationItem("Forcer un contrôle de mise à jour")->trigger();
    EXPECT_EQ(LogCount("Contrôle de mise à jour forcé (voir Application > Forcer un contrôle de mise à jour). "
                       "Adresse : " + GUpdateServerUrl()), 1);
    EXPECT_EQ(Called, (QStringList{"check 1", "update 1"}));
    EXPECT_EQ(Fakes.AppTerminated, 0);

    // When locked out, the error dialog is shown and the program is terminated. Called does not
    // grow, so the fake silent check is never reached.
    Fakes.LockedOut = true;
    Dialogs.AnswerResult(mrOk);
    ApplicationItem("Forcer un contrôle d'autorisation")->trigger();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtError);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith("Impossible de vérifier vos autorisations d'accès"));
    EXPECT_EQ(Fakes.AppTerminated, 1);
    EXPECT_EQ(Called.size(), 2);
}

TEST_F(MenusTest, ConfigurationAppliesTheOptionsAgainWhateverTheDialogDid)
{
    TTestMain &w = CreateWithFakes();
    // The panel has to be collapsible for the toggle button to fold the account tree.
    AppSettings::CollapsibleAccountsPanel = true;
    w.sbMailboxToggle->click(); // the account tree folded
    ASSERT_TRUE(State().FMailboxesCollapsed);
    State().FExpandedConversations.insert("conv", true);
    // This stands in for the user changing options in the dialog. The window has to apply them
    // again once the dialog returns.
    OnSettings = [] {
        AppSettings::UnreadCheckIntervalSec = 120;
        AppSettings::ShowLogs = false;
        AppSettings::CollapsibleAccountsPanel = false;
    };
    ApplicationItem("Configuration")->trigger();
    EXPECT_EQ(Called, QStringList{"settings"});
    // 120 seconds become a 120000 ms timer interval, and the countdown restarts at 120.
    EXPECT_EQ(w.tmrUnreadCheck->interval(), 120000);
    EXPECT_EQ(State().FSecondsUntilUnreadCheck, 120);
    EXPECT_TRUE(w.memoLog->isHidden());
    EXPECT_FALSE(w.chkShowLog->isChecked());
    // With the panel no longer collapsible, the toggle panel is hidden, the tree is unfolded and
    // shown, and the expanded-conversation map is emptied.
    EXPECT_TRUE(w.pnlMailboxToggle->isHidden());
    EXPECT_FALSE(State().FMailboxesCollapsed);
    EXPECT_FALSE(w.tvMailboxes->isHidden());
    EXPECT_TRUE(State().FExpandedConversations.isEmpty());

    // The log check box writes its option.
    w.chkShowLog->click();
    EXPECT_TRUE(AppSettings::ShowLogs);
    EXPECT_FALSE(w.memoLog->isHidden());
    EXPECT_EQ(ReadSetting("App", "ShowLogs", ""), QStringLiteral("True"));
}

// The items whose windows are not built yet say so in the window's log.
TEST_F(MenusTest, ItemsOfWindowsNotBuiltYetSaySoInTheLog)
{
    CreateWithFakes();
    for (const char *item : {"Identification", "Gestion des signatures", "Gestion des modèles",
                             "Gestion des adresses collectées"}) {
        ApplicationItem(item)->trigger();
        // Each item logs its own name followed by " à venir", once per trigger.
        EXPECT_EQ(LogCount(QString::fromUtf8(item) + QStringLiteral(" à venir")), 1) << item;
    }
}

TEST_F(MenusTest, RelaunchReplacesTheReadingPaneBrowser)
{
    CreateWithFakes();
    // Window creation may already have cleared the pane, so the count is taken as a baseline.
    const int clears = Pane->Clears;
    ApplicationItem("Relance contenu message")->trigger();
    EXPECT_EQ(Pane->Clears, clears + 1);
    EXPECT_EQ(Pane->Relaunches, 1);
    EXPECT_EQ(LogCount("Contenu message (WebView2) relancé."), 1);
}

} // namespace
