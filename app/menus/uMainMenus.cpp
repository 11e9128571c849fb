/*
 * Connects the fixed application-menu items and the log checkbox to their handlers, and rebuilds
 * the Windows, "Comptes" and new-messages menus from current state on each call. Rebuilt items
 * carry their target with them: a guarded window pointer, the account address in the status tip,
 * or the mailbox pointer as an integer. Click handlers look that target up again, so a window or
 * account that went away is skipped. Per-account settings go through RunSettingsWriteOrTell and
 * app settings through SaveAppSettingsOrTell, both given the dialog service.
 * ApplyOptionsAfterSettings pushes the saved options back onto the main window after the settings
 * dialog.
 */
#include "uMainMenus.h"

#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uMain.h"
#include "uMainMenusLogic.h"
#include "uProfiles.h"
#include "uSettingsWriteGuard.h"
#include "uWindowRegistry.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The Microsoft 365 mailbox commands of the "Comptes" menu.
enum { kRecoverDeleted, kRules, kAutoReply };

// Empties a rebuilt menu. The items go later: the click being handled may
// belong to one of them.
void ClearMenu(QMenu *AMenu)
{
    // actions() returns a copy of the list, so removing during the loop is fine; only items and
    // submenus parented to this menu are scheduled for deletion, which covers those made by
    // addAction(QString) and addMenu(QString).
    for (QAction *action : AMenu->actions()) {
        AMenu->removeAction(action);
        if (action->parent() == AMenu)
            action->deleteLater();
        if (QMenu *sub = action->menu(); sub && sub->parent() == AMenu)
            sub->deleteLater();
    }
}

void AddDisabledItem(QMenu *AMenu, const QString &AText)
{
    AMenu->addAction(AText)->setEnabled(false);
}

QAction *AddCheckItem(QMenu *AMenu, const QString &AText, const QString &AEmail, bool AChecked)
{
    QAction *item = AMenu->addAction(AText);
    item->setCheckable(true);
    item->setChecked(AChecked);
    item->setStatusTip(AEmail); // the item's hint: the account's address
    return item;
}

} // namespace

TMainMenus::TMainMenus(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainMenus::Setup()
{
    // Handlers are bound by exact item text: an item whose caption matches no entry stays
    // unconnected, and a caption changed in the menu alone silently loses its handler.
    const QList<std::pair<QString, void (TMainMenus::*)()>> commands{
        {QStringLiteral("Identification"), &TMainMenus::miIdentificationClick},
        {QStringLiteral("Forcer un contrôle d'autorisation"), &TMainMenus::miForceSecurityCheckClick},
        {QStringLiteral("Forcer un contrôle de mise à jour"), &TMainMenus::miForceUpdateCheckClick},
        {QStringLiteral("Configuration"), &TMainMenus::miConfigurationClick},
        {QStringLiteral("Changer de profil..."), &TMainMenus::miSwitchProfileClick},
        {QStringLiteral("Gestion des signatures"), &TMainMenus::miSignaturesClick},
        {QStringLiteral("Gestion des modèles"), &TMainMenus::miQuickPartsClick},
        {QStringLiteral("Gestion des adresses collectées"), &TMainMenus::miCollectedContactsClick},
        {QStringLiteral("Relance contenu message"), &TMainMenus::miRelaunchPreviewClick},
    };
    for (QAction *item : Main.miApplicationMenu->actions())
        for (const auto &[caption, handler] : commands)
            if (item->text() == caption)
                QObject::connect(item, &QAction::triggered, &Main, [this, h = handler] { (this->*h)(); });
    QObject::connect(Main.chkShowLog, &QCheckBox::clicked, &Main, [this] { chkShowLogClick(); });
}

// ---- Fixed commands ----

void TMainMenus::OpenIdentificationForm()
{
    Main.Services().ShowIdentificationForm();
}

void TMainMenus::miIdentificationClick()
{
    OpenIdentificationForm();
}

void TMainMenus::miForceSecurityCheckClick()
{
    TMainServices &svc = Main.Services();
    // When locked out, the user is told and the application terminates; no check runs.
    if (svc.IsSecurityCheckLockedOut()) {
        svc.DialogService().MessageDialog(
            QStringLiteral("Impossible de vérifier vos autorisations d'accès (trop de tentatives échouées).\r\n\r\n"
                           "Vérifiez votre connexion internet, ou contactez votre administrateur."),
            mtError, {mbOK}, mbOK);
        svc.TerminateApplication();
        return;
    }
    Main.Log(QStringLiteral("Contrôle d'autorisation forcé (voir Application > Forcer un contrôle d'autorisation). "
                            "Serveur : ")
             + GAuthServerUrl());
    // The sink can be called after this method returns, so the main window is held through a
    // QPointer and lines are dropped once it is destroyed.
    QPointer<TfrmMain> main(&Main);
    svc.SetSecurityCheckLogSink([main](const QString &line) {
        if (main)
            main->Log(line);
    });
    svc.RunSilentSecurityCheck(true);
}

void TMainMenus::miForceUpdateCheckClick()
{
    Main.Log(QStringLiteral("Contrôle de mise à jour forcé (voir Application > Forcer un contrôle de mise à jour). "
                            "Adresse : ")
             + GUpdateServerUrl());
    Main.Services().CheckForUpdateAsync(true);
}

void TMainMenus::miConfigurationClick()
{
    // ApplyOptionsAfterSettings runs after every return from the dialog, whatever the user did
    // there.
    Main.Services().ShowSettingsDialog(&Main, S.FMailboxes);
    ApplyOptionsAfterSettings();
}

void TMainMenus::ApplyOptionsAfterSettings()
{
    const int interval = AppSettings::UnreadCheckIntervalSec;
    // The setting is in seconds and the timer takes milliseconds: 60 becomes 60000; the countdown
    // restarts at the full interval.
    Main.tmrUnreadCheck->setInterval(interval * 1000);
    S.FSecondsUntilUnreadCheck = interval;
    Main.memoLog->setVisible(AppSettings::ShowLogs);
    Main.chkShowLog->setChecked(AppSettings::ShowLogs);
    Main.ApplyInboxLayout();
    Main.pnlMailboxToggle->setVisible(AppSettings::CollapsibleAccountsPanel);
    // If the option is turned off while the accounts tree is collapsed, the tree and its splitter
    // handle are shown again; otherwise the tree would stay hidden with no toggle visible to bring
    // it back.
    if (!AppSettings::CollapsibleAccountsPanel && S.FMailboxesCollapsed) {
        S.FMailboxesCollapsed = false;
        Main.tvMailboxes->setVisible(true);
        Main.splMailboxNav->handle(1)->setVisible(true);
        Main.UpdateMailboxToggleLabel();
    }
    Main.tvMailboxes->viewport()->update();
    Main.RefreshMsgRowHeight();
    // Expanded conversations are forgotten before re-sorting, so the list comes back with every
    // conversation collapsed.
    S.FExpandedConversations.clear();
    Main.ApplyMessageSort();
    // The upcoming panel is refreshed only when it is shown.
    if (Main.pnlMailUpcoming->isVisible())
        Main.RefreshMailUpcomingPanel();
}

void TMainMenus::miSwitchProfileClick()
{
    TMainServices &svc = Main.Services();
    QString name;
    // Cancelling the chooser or choosing an empty name does nothing.
    if (!svc.ChooseProfile(name) || name.isEmpty())
        return;
    // The names are compared ignoring ASCII case, so "Travail" and "TRAVAIL" count as the same
    // profile.
    if (SameTextAscii(name, CurrentProfileName())) {
        svc.DialogService().MessageDialog(QStringLiteral("Vous êtes déjà sur le profil \"%1\".").arg(name),
                                          mtInformation, {mbOK}, mbOK);
        return;
    }
    // The profile changes with the new process: until then, and for good
    // when the restart cannot start it, this one stays on its own.
    svc.RestartApplication(QStringLiteral("Changement de profil vers \"%1\"...").arg(name), name);
}

void TMainMenus::miSignaturesClick()
{
    Main.Services().ShowSignaturesDialog(&Main, S.FMailboxes);
}

void TMainMenus::miQuickPartsClick()
{
    Main.Services().ShowQuickPartsDialog(&Main);
}

void TMainMenus::miCollectedContactsClick()
{
    Main.Services().ShowCollectedContactsDialog(&Main);
}

void TMainMenus::miRelaunchPreviewClick()
{
    Main.ClearPreview();
    Main.ReadingPane().RelaunchPreviewBrowser();
    Main.Log(QStringLiteral("Contenu message (WebView2) relancé."));
}

void TMainMenus::chkShowLogClick()
{
    AppSettings::ShowLogs = Main.chkShowLog->isChecked();
    Main.memoLog->setVisible(AppSettings::ShowLogs);
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

// ---- Windows menu ----

void TMainMenus::RebuildWindowsMenu()
{
    QMenu *menu = Main.miWindowsMenu;
    ClearMenu(menu);
    const QList<TOpenWindowInfo> windows = GetOpenWindows();
    // The title shows the count of open windows, set before the list is checked for emptiness.
    menu->setTitle(WindowsMenuCaption(int(windows.size())));
    if (windows.isEmpty()) {
        AddDisabledItem(menu, QStringLiteral("(Aucune fenetre ouverte)"));
        return;
    }
    for (const TOpenWindowInfo &info : windows) {
        QAction *item = menu->addAction(WindowsMenuItemCaption(info.CreatedAt, info.Form->windowTitle()));
        // The window is stored as a QPointer, so a window closed after the menu was built reads
        // back as null and the click is ignored.
        item->setData(QVariant::fromValue(QPointer<QWidget>(info.Form)));
        QObject::connect(item, &QAction::triggered, &Main, [this, item] { WindowsMenuItemClick(item); });
    }
}

void TMainMenus::WindowsMenuItemClick(QAction *AItem)
{
    QWidget *form = AItem->data().value<QPointer<QWidget>>();
    if (!form)
        return;
    form->showNormal();
    form->raise();
    form->activateWindow();
    // Focus is set only when the window accepts focus and is enabled.
    if (form->focusPolicy() != Qt::NoFocus && form->isEnabled())
        form->setFocus();
}

// ---- "Comptes" ----

void TMainMenus::RebuildAccountsMenu()
{
    QMenu *menu = Main.miMailboxesMenu;
    ClearMenu(menu);
    QList<TAccountMenuInput> inputs;
    // IMAP and JMAP are passed as one flag; the model's Account index refers to this same order of
    // S.FMailboxes.
    for (const auto &entry : S.FMailboxes)
        inputs.append({entry->TenantName, entry->DisplayLabel, entry->IsImapAccount() || entry->IsJmapAccount,
                       entry->MailHidden()});
    const QList<TAccountMenuEntry> entries = AccountsMenuModel(inputs);
    if (entries.isEmpty()) {
        AddDisabledItem(menu, QStringLiteral("(Aucun compte)"));
        return;
    }
    for (const TAccountMenuEntry &e : entries) {
        if (e.Separator) {
            menu->addSeparator();
            continue;
        }
        // e.Account indexes S.FMailboxes, since the inputs were built from it in order.
        const QString email = S.FMailboxes[size_t(e.Account)]->Email;
        QMenu *account = menu->addMenu(e.Caption);
        // Each item keeps the account address as its status tip; the click handlers read it back
        // from there.
        QAction *notify = AddCheckItem(account, QStringLiteral("Activer les notifications"), email,
                                       GetMailboxNotifications(email));
        QObject::connect(notify, &QAction::triggered, &Main, [this, notify] { NotificationsMenuItemClick(notify); });
        QAction *request = AddCheckItem(account, QStringLiteral("Toujours demander un accusé de lecture"), email,
                                        GetMailboxDefaultReadReceipt(email));
        QObject::connect(request, &QAction::triggered, &Main,
                         [this, request] { ReadReceiptRequestMenuItemClick(request); });
        QMenu *policy = account->addMenu(QStringLiteral("Réception d'accusé de lecture"));
        const TReadReceiptPolicy stored = GetMailboxReadReceiptPolicy(email);
        const QList<std::pair<QString, TReadReceiptPolicy>> policies{
            {QStringLiteral("Toujours envoyer"), rrpAlways},
            {QStringLiteral("Ne jamais envoyer"), rrpNever},
            {QStringLiteral("Me demander"), rrpAsk}};
        // The stored policy is the only checked item at build time; the item's data holds the enum
        // as an int.
        for (const auto &[caption, value] : policies) {
            QAction *item = AddCheckItem(policy, caption, email, value == stored);
            item->setData(int(value));
            QObject::connect(item, &QAction::triggered, &Main, [this, item] { ReadReceiptPolicyMenuItemClick(item); });
        }
        // The three mailbox commands are added only to entries the model marks with
        // MailboxCommands.
        if (!e.MailboxCommands)
            continue;
        const QList<std::pair<QString, int>> commands{{QStringLiteral("Récupérer messages supprimés"), kRecoverDeleted},
                                                      {QStringLiteral("Gérer les règles..."), kRules},
                                                      {QStringLiteral("Message d'absence..."), kAutoReply}};
        for (const auto &[caption, command] : commands) {
            QAction *item = account->addAction(caption);
            item->setStatusTip(email);
            QObject::connect(item, &QAction::triggered, &Main,
                             [this, item, c = command] { MailboxCommandClick(item, c); });
        }
    }
}

void TMainMenus::NotificationsMenuItemClick(QAction *AItem)
{
    RunSettingsWriteOrTell([AItem] { SetMailboxNotifications(AItem->statusTip(), AItem->isChecked()); },
                           Main.Services().DialogService());
}

void TMainMenus::ReadReceiptRequestMenuItemClick(QAction *AItem)
{
    RunSettingsWriteOrTell([AItem] { SetMailboxDefaultReadReceipt(AItem->statusTip(), AItem->isChecked()); },
                           Main.Services().DialogService());
}

void TMainMenus::ReadReceiptPolicyMenuItemClick(QAction *AItem)
{
    RunSettingsWriteOrTell(
        [AItem] { SetMailboxReadReceiptPolicy(AItem->statusTip(), TReadReceiptPolicy(AItem->data().toInt())); },
        Main.Services().DialogService());
    // The policy items are not in an exclusive group, so the menu is rebuilt after each policy
    // choice; afterwards only the stored policy is checked.
    RebuildAccountsMenu();
}

void TMainMenus::MailboxCommandClick(QAction *AItem, int ACommand)
{
    TMailboxEntry *entry = nullptr;
    // The first account whose address matches the status tip, ignoring ASCII case, is used; an
    // account without a client is reported as not found.
    for (const auto &e : S.FMailboxes)
        if (!entry && SameTextAscii(e->Email, AItem->statusTip()))
            entry = e.get();
    if (!entry || !entry->Client) {
        Main.Log(QStringLiteral("Compte introuvable."));
        return;
    }
    TMainServices &svc = Main.Services();
    // A command value outside the three cases does nothing.
    switch (ACommand) {
    case kRecoverDeleted:
        svc.ShowRecoverDeletedDialog(entry);
        break;
    case kRules:
        svc.ShowRulesManager(entry, S.FMailboxes);
        break;
    case kAutoReply:
        svc.ShowAutoReplyDialog(entry);
        break;
    }
}

// ---- New messages ----

void TMainMenus::RebuildNewMessagesMenu()
{
    QMenu *menu = Main.miNewMessagesMenu;
    ClearMenu(menu);
    QList<int> counts;
    QList<QString> labels;
    for (const auto &entry : S.FMailboxes) {
        // Counts and labels are parallel lists, one entry per account in S.FMailboxes order.
        counts << entry->NewSinceVisitCount.load();
        labels << entry->DisplayLabel;
    }
    const TNewMessagesMenuModel model = NewMessagesMenuModel(counts, labels);
    for (const auto &item : model.Items) {
        QAction *action = menu->addAction(item.Caption);
        // The mailbox pointer is stored as an integer; the click handler compares it against the
        // current accounts before using it.
        action->setData(QVariant::fromValue(quintptr(S.FMailboxes[size_t(item.Account)].get())));
        QObject::connect(action, &QAction::triggered, &Main, [this, action] { NewMessagesMenuItemClick(action); });
    }
    if (model.Items.isEmpty())
        AddDisabledItem(menu, QStringLiteral("(Aucun nouveau message)"));
    // The title is set after the items, from the same model that decides the icon.
    menu->setTitle(model.Caption);
    Main.menuBar()->update();
    SetNewMailAppIcon(model.AnyNew);
}

void TMainMenus::NewMessagesMenuItemClick(QAction *AItem)
{
    auto *wanted = reinterpret_cast<TMailboxEntry *>(AItem->data().value<quintptr>());
    // The account may have gone since the menu was built.
    TMailboxEntry *entry = nullptr;
    // Only the integer value is compared here; the pointer is used only once it matches a mailbox
    // still in the list.
    for (const auto &e : S.FMailboxes)
        if (e.get() == wanted)
            entry = wanted;
    if (!entry)
        return;
    // The e-mail tab is brought forward before the account node is selected.
    if (Main.PageControl1->currentWidget() != Main.tsEmails)
        Main.PageControl1->setCurrentWidget(Main.tsEmails);
    Main.SelectMailboxNode(entry);
}

void TMainMenus::SetNewMailAppIcon(bool AShowNewMail)
{
    Main.TrayIcon1->setIcon(AShowNewMail ? Main.FNewMailAppIcon : Main.FDefaultAppIcon);
    // The log line is written only when the icon state actually changes, so repeated rebuilds with
    // the same state log nothing.
    const bool changed = S.FAppIconShowsNewMail != AShowNewMail;
    S.FAppIconShowsNewMail = AShowNewMail;
    if (changed)
        Main.Log(AppIconSwitchLogLine(AShowNewMail));
}
