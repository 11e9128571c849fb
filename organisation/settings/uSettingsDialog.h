#pragma once
// The settings dialog "Configuration": the application options, the mailbox
// opened at start, the keyboard shortcuts and the desktop registration of
// the program's file types. Every change is applied to the option and saved
// at once; there is no OK or Cancel, "Fermer" closes. The main window
// re-applies what it shows once the dialog is closed.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TMailboxEntry;

class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *AParent = nullptr);

    // Shows the dialog modally over AOwner with the main window's mailboxes.
    static void Execute(QWidget *AOwner, const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes);

    // Fills the start-up list: "none" first, then each mailbox's label.
    void LoadMailboxList(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes);

    // The desktop registration and the desktop's default-application
    // settings; the real ones unless a test replaces them.
    std::function<bool(QString &AError)> RegisterFiles;
    std::function<void()> OpenDefaultApps;

    // The row of the shortcut list whose key is being captured, -1 when none.
    int CapturingAction() const { return FCapturingAction; }
    // "Modifier..." and "Réinitialiser" on the selected row.
    void btnChangeShortcutClick();
    void btnResetShortcutClick();
    void btnRegisterFilesClick();

    QTabWidget *pcPages = nullptr;
    // "Sécurité"
    QCheckBox *chkAllowExternal = nullptr;
    QCheckBox *chkConfirmBulk = nullptr;
    QSpinBox *seDeleteThreshold = nullptr;
    QCheckBox *chkLinkSafety = nullptr;
    QLabel *lblApiKey = nullptr;
    QLineEdit *edtApiKey = nullptr;
    // "Démarrage"
    QListWidget *lbDefaultMailbox = nullptr;
    // "Interface": the check boxes in the order they are shown.
    QCheckBox *chkReplyAtTop = nullptr;
    QSpinBox *sePageSize = nullptr;
    QSpinBox *seUnreadInterval = nullptr;
    QList<QCheckBox *> InterfaceChecks;
    QSpinBox *seUpcomingDays = nullptr;
    QSpinBox *seReminderLookback = nullptr;
    // "Raccourcis clavier"
    QTreeWidget *lvShortcuts = nullptr;
    QPushButton *btnChangeShortcut = nullptr;
    QPushButton *btnResetShortcut = nullptr;
    // "Fichiers"
    QPushButton *btnRegisterFiles = nullptr;
    QLabel *lblFilesStatus = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QWidget *CreateSecurityPage();
    QWidget *CreateStartupPage();
    QWidget *CreateInterfacePage();
    QWidget *CreateShortcutsPage();
    QWidget *CreateFilesPage();
    void FillShortcutList();
    void CaptureKey(int AKey, Qt::KeyboardModifiers AModifiers);
    void UpdateApiKeyVisibility();

    int FCapturingAction = -1;
    QStringList FMailboxAddresses;
};
