#pragma once
// The dialog "Recuperer des messages supprimes": the recoverable deleted
// messages of a Microsoft 365 mailbox (at most the 200 most recently
// received), moved back to its inbox on request. Every request is
// synchronous, under the hourglass. User-interface thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TGraphClient;

class TfrmRecoverDeleted : public QDialog
{
    Q_OBJECT
public:
    // The modal dialog for the mailbox, loaded at opening.
    static void Execute(TGraphClient *AClient, const QString &AUserEmail, const QString &AMailboxLabel);

    TfrmRecoverDeleted(TGraphClient *AClient, const QString &AUserEmail, QWidget *AParent = nullptr);

    void LoadRecoverableItems();
    // Moves the row's message back to the inbox; raises on failure.
    void RestoreListedItem(const QTreeWidgetItem *ARow);

    // The controls and their events, for tests. The hidden fourth column holds the id.
    QLabel *lblInfo = nullptr;
    QTreeWidget *lvItems = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnClose = nullptr;

    void btnRestoreClick();
    void lvItemsDblClick();

private:
    TGraphClient *FClient = nullptr;
    QString FUserEmail;
};
