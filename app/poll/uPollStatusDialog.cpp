#include "uPollStatusDialog.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;
const QColor kDarkRed(204, 0, 0);

// A button of the given width, wider when its caption needs it.
QPushButton *FixedButton(QWidget *AParent, const QString &ACaption, int AWidth)
{
    auto *b = new QPushButton(ACaption, AParent);
    b->setFixedSize(std::max(AWidth, b->sizeHint().width()), 30);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmPollStatus::TfrmPollStatus(QWidget *AOwner, std::function<void(TMailboxEntry *)> AOnReconnect,
                               std::function<void()> AOnReconnectAll)
    : QDialog(AOwner), FOnReconnect(std::move(AOnReconnect)), FOnReconnectAll(std::move(AOnReconnectAll))
{
    setObjectName(QStringLiteral("frmPollStatus"));
    setWindowTitle(QStringLiteral("Statut des comptes"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    resize(920, 480);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("List"));
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setHeaderLabels({QStringLiteral("Compte"), QStringLiteral("Type"), QStringLiteral("Statut"),
                            QStringLiteral("Dernier succès"), QStringLiteral("Détail de l'erreur")});
    const int widths[] = {270, 90, 190, 100, 250};
    for (int i = 0; i < 5; ++i)
        FList->setColumnWidth(i, widths[i]);
    column->addWidget(FList, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    bottom->setFixedHeight(46);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    FReconnectSelected = FixedButton(bottom, QStringLiteral("Reconnecter le compte sélectionné"), 190);
    FReconnectAll = FixedButton(bottom, QStringLiteral("Reconnecter tous les comptes hors ligne"), 250);
    FClose = FixedButton(bottom, QStringLiteral("Fermer"), 100);
    FClose->setDefault(true);
    row->addWidget(FReconnectSelected, 0, Qt::AlignTop);
    row->addWidget(FReconnectAll, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(FClose, 0, Qt::AlignTop);
    column->addWidget(bottom);

    connect(FReconnectSelected, &QPushButton::clicked, this, [this] { ReconnectSelectedClick(); });
    connect(FReconnectAll, &QPushButton::clicked, this, [this] { ReconnectAllClick(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmPollStatus::AddRow(const QStringList &ATexts, TMailboxEntry *AEntry, bool AInError)
{
    auto *item = new QTreeWidgetItem(FList, ATexts);
    item->setData(0, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(AEntry)));
    if (AInError)
        for (int i = 0; i < ATexts.size(); ++i)
            item->setForeground(i, kDarkRed); // the selection colours win on a selected row
}

void TfrmPollStatus::FitColumns()
{
    for (int i = 0; i < FList->columnCount(); ++i) {
        const int width = FList->columnWidth(i);
        FList->resizeColumnToContents(i);
        FList->setColumnWidth(i, std::max(width, FList->columnWidth(i)));
    }
}

TMailboxEntry *TfrmPollStatus::RowEntry(const QTreeWidgetItem *AItem)
{
    return AItem ? reinterpret_cast<TMailboxEntry *>(AItem->data(0, kEntryRole).value<quintptr>()) : nullptr;
}

void TfrmPollStatus::ReconnectSelectedClick()
{
    TMailboxEntry *entry = RowEntry(FList->currentItem());
    if (!entry || !FList->currentItem()->isSelected())
        return;
    if (FOnReconnect)
        FOnReconnect(entry);
    accept();
}

void TfrmPollStatus::ReconnectAllClick()
{
    if (FOnReconnectAll)
        FOnReconnectAll();
    accept();
}
