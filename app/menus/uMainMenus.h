#pragma once
// The application menus: the fixed commands of "Application" and "Aide", the
// "Comptes" menu with each account's notification and read-receipt settings
// and Microsoft 365 mailbox dialogs, the new-messages menu, the windows menu,
// and the application icon that shows new mail.

#include "uMainController.h"

class QAction;
class QMenu;
class TMailboxEntry;

class TMainMenus : public TMainController
{
public:
    TMainMenus(TfrmMain &AMain, TMainState &AState);

    // Connects the fixed commands and the log check box.
    void Setup();

    void RebuildAccountsMenu();
    void RebuildNewMessagesMenu();
    void RebuildWindowsMenu();
    void SetNewMailAppIcon(bool AShowNewMail);
    void OpenIdentificationForm();

    void miIdentificationClick();
    void miForceSecurityCheckClick();
    void miForceUpdateCheckClick();
    void miConfigurationClick();
    void miSwitchProfileClick();
    void miSignaturesClick();
    void miQuickPartsClick();
    void miCollectedContactsClick();
    void miRelaunchPreviewClick();
    void chkShowLogClick();

private:
    void NotificationsMenuItemClick(QAction *AItem);
    void ReadReceiptRequestMenuItemClick(QAction *AItem);
    void ReadReceiptPolicyMenuItemClick(QAction *AItem);
    void MailboxCommandClick(QAction *AItem, int ACommand);
    void NewMessagesMenuItemClick(QAction *AItem);
    void WindowsMenuItemClick(QAction *AItem);
    void ApplyOptionsAfterSettings();
};
