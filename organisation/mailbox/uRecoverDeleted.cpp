/*
 * Shows a mailbox's recoverable deleted messages in a modal list and moves chosen ones back to the
 * inbox through the client. Execute builds the dialog, sets the account label and loads the list
 * before showing it. Refresh reloads the list, the Restore button restores every selected row, and
 * a double-click restores one row. Rows come from RecoverableRows, and each row keeps the message
 * id in a hidden column that RestoreListedItem reads back. After a batch restore, or a
 * double-click restore that succeeds, the list is reloaded from the server so restored messages
 * drop out of it.
 */
#include "uRecoverDeleted.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDialogStyle.h"
#include "uMessageBox.h"
#include "uRecoverDeletedLogic.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Matches the position of Id in the header labels and in the row strings built by
// LoadRecoverableItems (Sender 0, Subject 1, Received 2, Id 3).
constexpr int kIdColumn = 3;

} // namespace

void TfrmRecoverDeleted::Execute(TGraphClient *AClient, const QString &AUserEmail, const QString &AMailboxLabel)
{
    // Without a client nothing opens, because every load and restore goes through FClient.
    if (!AClient)
        return;
    TfrmRecoverDeleted dialog(AClient, AUserEmail);
    // The label is set after construction because the constructor only knows the address, not the
    // label shown to the user.
    dialog.lblInfo->setText(QStringLiteral("Compte : ") + AMailboxLabel
                            + QStringLiteral(" - restauration vers la Boite de reception"));
    // Loading happens before exec so the list is already filled when the modal dialog appears; the
    // result of exec is not used.
    dialog.LoadRecoverableItems();
    dialog.exec();
}

TfrmRecoverDeleted::TfrmRecoverDeleted(TGraphClient *AClient, const QString &AUserEmail, QWidget *AParent)
    : QDialog(AParent), FClient(AClient), FUserEmail(AUserEmail)
{
    setObjectName(QStringLiteral("frmRecoverDeleted"));
    setWindowTitle(QStringLiteral("Recuperer des messages supprimes"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *pnlTop = new QWidget(this);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(8, 6, 8, 6);
    lblInfo = new QLabel(QStringLiteral("Compte : "), pnlTop);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    top->addWidget(lblInfo);
    root->addWidget(pnlTop);

    lvItems = new QTreeWidget(this);
    lvItems->setObjectName(QStringLiteral("lvItems"));
    lvItems->setRootIsDecorated(false);
    lvItems->setUniformRowHeights(true);
    lvItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvItems->setHeaderLabels({QStringLiteral("De"), QStringLiteral("Sujet"), QStringLiteral("Date de reception"),
                              QStringLiteral("Id")});
    lvItems->header()->setStretchLastSection(false);
    lvItems->setColumnWidth(0, 180);
    lvItems->setColumnWidth(1, 300);
    lvItems->setColumnWidth(2, 130);
    // The id stays in the row but is hidden, so RestoreListedItem can read it without the user
    // seeing it.
    lvItems->setColumnHidden(kIdColumn, true);
    // The list fills the width: its columns take 610 of the 620 pixels.
    root->addWidget(lvItems, 1);

    auto *pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch(1);
    btnRestore = new QPushButton(QStringLiteral("Restaurer la selection"), pnlButtons);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRefresh = new QPushButton(QStringLiteral("Actualiser"), pnlButtons);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnClose = new QPushButton(QStringLiteral("Fermer"), pnlButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : {btnRestore, btnRefresh, btnClose}) {
        // Turned off so that Enter does not press whichever of the three buttons has focus, which
        // could start a restore.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addWidget(pnlButtons);

    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { LoadRecoverableItems(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvItems, &QTreeWidget::itemDoubleClicked, this, [this] { lvItemsDblClick(); });

    resize(620, 420);
    ApplyDialogStyle(this, pnlButtons);
    PlaceDialogOnScreen(this);
}

void TfrmRecoverDeleted::LoadRecoverableItems()
{
    // Repainting is suspended while rows are cleared and added one by one, and it is turned back
    // on at both exits below.
    lvItems->setUpdatesEnabled(false);
    // Clearing first means a failed request leaves the list empty rather than showing stale rows.
    lvItems->clear();
    TWaitCursor wait;
    try {
        const TGraphJsonPtr answer = FClient->ListRecoverableDeletedMessages(FUserEmail);
        for (const TRecoverableRow &row : RecoverableRows(answer.get()))
            lvItems->addTopLevelItem(new QTreeWidgetItem(QStringList{row.Sender, row.Subject, row.Received, row.Id}));
    } catch (...) {
        // The early return skips the re-enabling at the end, so the cursor is released and updates
        // are restored here before the modal error box.
        wait.Release();
        lvItems->setUpdatesEnabled(true);
        ShowMessageDialog(QStringLiteral("Erreur de chargement : ") + DescribeException(std::current_exception()),
                          mtError, {mbOK});
        return;
    }
    lvItems->setUpdatesEnabled(true);
}

void TfrmRecoverDeleted::RestoreListedItem(const QTreeWidgetItem *ARow)
{
    FClient->RestoreDeletedMessage(FUserEmail, ARow->text(kIdColumn));
}

void TfrmRecoverDeleted::btnRestoreClick()
{
    QList<QTreeWidgetItem *> selected;
    // Walking the top-level items collects the selection in list order, so restores are attempted
    // in the order the rows are shown.
    for (int i = 0; i < lvItems->topLevelItemCount(); ++i)
        if (lvItems->topLevelItem(i)->isSelected())
            selected << lvItems->topLevelItem(i);
    if (selected.isEmpty()) {
        ShowMessageDialog(QStringLiteral("Selectionne au moins un message."), mtInformation, {mbOK});
        return;
    }
    int restored = 0, failed = 0;
    {
        TWaitCursor wait;
        // One failing message does not stop the others: each failure is only counted. For example,
        // three selected rows with one failure report "2 message(s) restaure(s). 1 erreur(s).".
        for (const QTreeWidgetItem *row : selected) {
            try {
                RestoreListedItem(row);
                ++restored;
            } catch (...) {
                ++failed;
            }
        }
    }
    // The wait cursor's inner scope has ended by now, so the summary box is not shown under the
    // hourglass.
    ShowMessageDialog(QStringLiteral("%1 message(s) restaure(s). %2 erreur(s).").arg(restored).arg(failed),
                      mtInformation, {mbOK});
    // The reload happens even when every restore failed. The row pointers used above stay valid
    // until this call clears the list.
    LoadRecoverableItems();
}

void TfrmRecoverDeleted::lvItemsDblClick()
{
    QTreeWidgetItem *row = lvItems->currentItem();
    // The current item is used only when it is also selected; otherwise the first selected row is
    // used, and with no selection nothing happens.
    if (!row || !row->isSelected()) {
        const QList<QTreeWidgetItem *> selected = lvItems->selectedItems();
        row = selected.isEmpty() ? nullptr : selected.first();
    }
    if (!row)
        return;
    try {
        // The wait cursor lives inside the try block, so it is already gone when the error box
        // appears.
        TWaitCursor wait;
        RestoreListedItem(row);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("Erreur de restauration : ") + DescribeException(std::current_exception()),
                          mtError, {mbOK});
        // A failed restore does not reload, so the list stays as it was.
        return;
    }
    LoadRecoverableItems();
}
