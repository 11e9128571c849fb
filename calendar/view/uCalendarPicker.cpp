/*
 * Builds the dialog where the user chooses, per account, which calendars are activated. Accounts
 * fill the left list. Selecting one fills the right list from the account's known calendars, or
 * first discovers them on a worker thread when they are not loaded. Ticking a box writes the
 * activation setting at once, and the account list repaints so its bold count follows. FDiscovery
 * is the single worker slot, and the destructor waits for it.
 */
#include "uCalendarPicker.h"

#include "uDialogStyle.h"
#include "uSettingsWriteGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Holds the account's TMailboxEntry pointer as void*; the dialog does not own the entries.
constexpr int kAccountRole = Qt::UserRole + 1;

// An account line: its label, then " (n)" in bold (blue unless selected)
// when n of its calendars are activated.
class TAccountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const bool selected = AOption.state & QStyle::State_Selected;
        const QPalette &pal = AOption.palette;
        APainter->save();
        // The whole line is drawn by hand; the style's own item painting is not used.
        APainter->fillRect(AOption.rect, selected ? pal.highlight() : pal.base());
        APainter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        QFont font = AOption.font;
        font.setBold(false);
        APainter->setFont(font);
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        const QRect r = AOption.rect.adjusted(2, 0, 0, 0);
        APainter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
        // The count is computed again at each paint, from the activation settings of the account's
        // address.
        const auto *entry = static_cast<TMailboxEntry *>(AIndex.data(kAccountRole).value<void *>());
        const int n = entry ? CountActivatedCalendars(entry->Email) : 0;
        if (n > 0) {
            QFont bold = font;
            bold.setBold(true);
            // The bold width of the label gives where " (n)" starts: a label 120 pixels wide puts
            // the count 122 pixels from the row's left edge.
            const int width = QFontMetrics(bold).horizontalAdvance(text);
            APainter->setFont(bold);
            // Selected rows keep the highlighted text colour for the count.
            if (!selected)
                APainter->setPen(Qt::blue);
            APainter->drawText(r.adjusted(width, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral(" (%1)").arg(n));
        }
        APainter->restore();
    }
};

} // namespace

TfrmCalendarPicker::TfrmCalendarPicker(const QList<TMailboxEntry *> *AMailboxes, QWidget *AParent)
    : QDialog(AParent), FMailboxes(AMailboxes)
{
    setObjectName(QStringLiteral("frmCalendarPicker"));
    setWindowTitle(QStringLiteral("Gérer les calendriers"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *panels = new QHBoxLayout();
    panels->setContentsMargins(8, 8, 8, 8);
    panels->setSpacing(16);
    auto *left = new QVBoxLayout();
    left->addWidget(new QLabel(QStringLiteral("Comptes"), this));
    lstAccounts = new QListWidget(this);
    lstAccounts->setObjectName(QStringLiteral("lstAccounts"));
    lstAccounts->setItemDelegate(new TAccountDelegate(lstAccounts));
    left->addWidget(lstAccounts);
    auto *right = new QVBoxLayout();
    right->addWidget(new QLabel(QStringLiteral("Calendriers du compte"), this));
    clbCalendars = new QListWidget(this);
    clbCalendars->setObjectName(QStringLiteral("clbCalendars"));
    right->addWidget(clbCalendars);
    panels->addLayout(left, 1);
    panels->addLayout(right, 1);
    root->addLayout(panels, 1);

    auto *pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(50);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->addStretch();
    auto *btnClose = new QPushButton(QStringLiteral("Fermer"), pnlButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(90, 30);
    btnClose->setDefault(true);
    btnClose->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(btnClose);
    root->addWidget(pnlButtons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Each change of account reloads the right-hand list.
    connect(lstAccounts, &QListWidget::currentRowChanged, this, [this] { LoadAccountCalendars(); });
    // itemChanged also fires while FillCalendars sets check states; FLoadingCalendars makes those
    // calls return at once.
    connect(clbCalendars, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *AItem) { clbCalendarsClickCheck(clbCalendars->row(AItem)); });
    ApplyDialogStyle(this, pnlButtons);
    resize(920, 560);
}

TfrmCalendarPicker::~TfrmCalendarPicker()
{
    // Waits for a running discovery to end before freeing it. Its finished handler has this dialog
    // as context, so it is dropped along with the dialog.
    if (FDiscovery) {
        FDiscovery->wait();
        delete FDiscovery;
    }
}

void TfrmCalendarPicker::Execute(const QList<TMailboxEntry *> *AMailboxes)
{
    // The form has no parent; the unique_ptr frees it when exec returns.
    std::unique_ptr<TfrmCalendarPicker> form(new TfrmCalendarPicker(AMailboxes));
    form->LoadAccounts();
    form->exec();
}

TMailboxEntry *TfrmCalendarPicker::SelectedAccount() const
{
    const QListWidgetItem *item = lstAccounts->currentItem();
    return item ? static_cast<TMailboxEntry *>(item->data(kAccountRole).value<void *>()) : nullptr;
}

void TfrmCalendarPicker::LoadAccounts()
{
    // Blocks currentRowChanged while filling, so LoadAccountCalendars runs once, explicitly below,
    // rather than for each added item.
    const QSignalBlocker block(lstAccounts);
    lstAccounts->clear();
    clbCalendars->clear();
    if (!FMailboxes)
        return;
    for (TMailboxEntry *e : *FMailboxes) {
        // Accounts whose REST API is disabled are not offered.
        if (e->RestApiDisabled.load())
            continue;
        auto *item = new QListWidgetItem(e->DisplayLabel, lstAccounts);
        item->setData(kAccountRole, QVariant::fromValue(static_cast<void *>(e)));
    }
    if (lstAccounts->count() > 0) {
        lstAccounts->setCurrentRow(0);
        LoadAccountCalendars();
    }
}

void TfrmCalendarPicker::LoadAccountCalendars()
{
    clbCalendars->clear();
    TMailboxEntry *entry = SelectedAccount();
    if (!entry)
        return;
    // While a discovery runs for any account, the list stays empty; the finished handler then
    // loads whatever account is selected.
    if (entry->CalendarsLoaded.load() || FDiscovery) {
        if (!FDiscovery)
            FillCalendars(entry);
        return;
    }
    // Discovery talks to the server: it runs in the background and the list
    // is filled when it has come (for the account still selected).
    auto *wait = new QListWidgetItem(QStringLiteral("Chargement des calendriers..."), clbCalendars);
    wait->setFlags(Qt::NoItemFlags);
    setCursor(Qt::BusyCursor);
    // The worker only calls EnsureMailboxCalendarsLoaded on the captured entry; no widget is
    // touched off the GUI thread.
    FDiscovery = QThread::create([entry] { EnsureMailboxCalendarsLoaded(entry); });
    // With this dialog as context, the handler runs on the GUI thread after the worker has ended.
    // If the user changed account meanwhile, the new selection is loaded, which may start its own
    // discovery.
    connect(FDiscovery, &QThread::finished, this, [this, entry] {
        // deleteLater is used because the thread object is still emitting finished.
        FDiscovery->deleteLater();
        FDiscovery = nullptr;
        unsetCursor();
        // Without a loaded list (an OAuth failure), show what there is.
        if (SelectedAccount() == entry)
            FillCalendars(entry);
        else
            LoadAccountCalendars();
    });
    FDiscovery->start();
}

void TfrmCalendarPicker::FillCalendars(TMailboxEntry *AEntry)
{
    // Guards clbCalendarsClickCheck against the itemChanged signals raised by the check states set
    // below.
    FLoadingCalendars = true;
    clbCalendars->clear();
    // Rows follow the order of Calendars, which clbCalendarsClickCheck relies on to map a row back
    // to its calendar.
    const QList<TCalendarInfo> calendars = AEntry->Calendars.Get();
    for (const TCalendarInfo &c : calendars) {
        auto *item = new QListWidgetItem(c.Name, clbCalendars);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(IsCalendarActivated(AEntry->Email, c.Id) ? Qt::Checked : Qt::Unchecked);
    }
    if (calendars.isEmpty()) {
        auto *none = new QListWidgetItem(QStringLiteral("(Aucun calendrier disponible pour ce compte)"), clbCalendars);
        // With no flags, the placeholder can be neither checked nor selected.
        none->setFlags(Qt::NoItemFlags);
    }
    FLoadingCalendars = false;
}

void TfrmCalendarPicker::clbCalendarsClickCheck(int ARow)
{
    TMailboxEntry *entry = SelectedAccount();
    if (FLoadingCalendars || !entry)
        return;
    // The list is read again here, and a row past its end, such as a placeholder, is ignored.
    const QList<TCalendarInfo> calendars = entry->Calendars.Get();
    if (ARow < 0 || ARow >= calendars.size())
        return;
    RunSettingsWriteOrTell([&] {
        // The new state is read from the box itself, so the setting follows what the user sees.
        SetCalendarActivated(entry->Email, calendars[ARow].Id, clbCalendars->item(ARow)->checkState() == Qt::Checked);
    });
    // Repaints the account list so the bold activated count shows the change.
    lstAccounts->viewport()->update();
}
