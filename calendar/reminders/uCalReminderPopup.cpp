/*
 * Builds the reminder window and keeps the due reminders in FItems, the only source the tree is
 * rebuilt from after every change. AddItems appends items and brings the window up. Each button
 * acts on the row that SelectedIndex finds, removes that item from FItems, reports it through the
 * matching callback, rebuilds the list and closes the window once it is empty. Colour swatches are
 * drawn once per colour and cached by RGB value. The stay-on-top choice is read in the
 * constructor, written back when the box is toggled, and applied again whenever a modal window
 * opens or closes.
 */
#include "uCalReminderPopup.h"

#include "uDialogStyle.h"
#include "uMailboxTypes.h"
#include "uSettingsWriteGuard.h"
#include "uWindowRegistry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The constructor reads this setting and chkStayOnTopClick writes it, so both use the same section
// and key.
const QString kSection = QStringLiteral("CalendarReminder");
const QString kStayOnTop = QStringLiteral("StayOnTop");

} // namespace

// The window has no parent widget. Only the write callback is stored, because the read callback is
// used once, below.
TfrmCalReminderPopup::TfrmCalReminderPopup(TReadSetting ARead, TWriteSetting AWrite)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      FWriteSetting(std::move(AWrite))
{
    setObjectName(QStringLiteral("frmCalReminderPopup"));
    setWindowTitle(QStringLiteral("Rappels"));
    // Lets AddItems show the window while the user works elsewhere, without moving the keyboard
    // focus to it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(700, 320);

    auto *layout = new QVBoxLayout(this);
    lvReminders = new QTreeWidget(this);
    lvReminders->setObjectName(QStringLiteral("lvReminders"));
    lvReminders->setHeaderLabels({QStringLiteral("Objet"), QStringLiteral("Heure"), QStringLiteral("Calendrier"),
                                  QStringLiteral("Compte")});
    // The column widths in header order; the loop below expects exactly four entries.
    const int widths[] = {220, 130, 160, 160};
    for (int i = 0; i < 4; ++i)
        lvReminders->setColumnWidth(i, widths[i]);
    lvReminders->setRootIsDecorated(false);
    lvReminders->setUniformRowHeights(true);
    lvReminders->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvReminders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvReminders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvReminders->setIconSize(QSize(16, 16));
    layout->addWidget(lvReminders, 1);

    auto *bottom = new QWidget(this);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    // Every button starts disabled; UpdateButtons enables them once there is a row or a selection.
    auto button = [&](const char *AName, const QString &ACaption) {
        auto *b = new QPushButton(ACaption, bottom);
        b->setObjectName(QString::fromLatin1(AName));
        b->setEnabled(false);
        row->addWidget(b);
        return b;
    };
    btnOpen = button("btnOpen", QStringLiteral("Ouvrir"));
    btnSnooze = button("btnSnooze", QStringLiteral("Répéter"));
    seSnoozeValue = new QSpinBox(bottom);
    seSnoozeValue->setObjectName(QStringLiteral("seSnoozeValue"));
    // The snooze amount, in the unit chosen beside it. SnoozeMinutes turns the pair into minutes:
    // for example, 5 with unit index 1 gives 300.
    seSnoozeValue->setRange(1, 999);
    seSnoozeValue->setValue(5);
    row->addWidget(seSnoozeValue);
    cboSnoozeUnit = new QComboBox(bottom);
    cboSnoozeUnit->setObjectName(QStringLiteral("cboSnoozeUnit"));
    // The item order is the unit index that SnoozeMinutes reads: 0 is minutes, 1 is hours and 2 is
    // days.
    cboSnoozeUnit->addItems({QStringLiteral("minute(s)"), QStringLiteral("heure(s)"), QStringLiteral("jour(s)")});
    cboSnoozeUnit->setCurrentIndex(0);
    row->addWidget(cboSnoozeUnit);
    btnDismiss = button("btnDismiss", QStringLiteral("Fermer"));
    btnDismissAll = button("btnDismissAll", QStringLiteral("Fermer tout"));
    row->addStretch(1);
    chkStayOnTop = new QCheckBox(QStringLiteral("Toujours au premier plan"), bottom);
    chkStayOnTop->setObjectName(QStringLiteral("chkStayOnTop"));
    row->addWidget(chkStayOnTop);
    layout->addWidget(bottom);
    ApplyDialogStyle(this, bottom);

    // FLoadingOption marks the initial load; chkStayOnTopClick returns at once while it is set, so
    // loading never writes the setting back.
    FLoadingOption = true;
    // On by default: the box is checked when there is no read callback or when the stored value is
    // anything but "0".
    chkStayOnTop->setChecked(!ARead || ARead(kSection, kStayOnTop, QStringLiteral("1")) != QLatin1String("0"));
    FLoadingOption = false;
    // Set directly because no native window exists yet; later changes go through ApplyStayOnTop.
    setWindowFlag(Qt::WindowStaysOnTopHint, chkStayOnTop->isChecked());

    connect(lvReminders, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(lvReminders, &QTreeWidget::itemDoubleClicked, this, [this] { btnOpenClick(); });
    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnSnooze, &QPushButton::clicked, this, [this] { btnSnoozeClick(); });
    connect(btnDismiss, &QPushButton::clicked, this, [this] { btnDismissClick(); });
    connect(btnDismissAll, &QPushButton::clicked, this, [this] { btnDismissAllClick(); });
    connect(chkStayOnTop, &QCheckBox::toggled, this, [this] { chkStayOnTopClick(); });

    // Centres the window on the primary screen's work area, using the 700x320 size set above.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmCalReminderPopup::~TfrmCalReminderPopup()
{
    // Removes the window from the open-window registry when it is destroyed, as closeEvent does
    // when it is closed.
    UnregisterOpenWindow(this);
}

// The order matters: the list is rebuilt, the window is restored from minimized, and the
// stay-on-top flag is settled before showing, so the window appears at the right layer before it
// is raised.
void TfrmCalReminderPopup::AddItems(const QList<TCalReminderItem> &AItems)
{
    if (AItems.isEmpty())
        return;
    FItems << AItems;
    RefreshList();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    ApplyStayOnTop();
    if (isHidden())
        show(); // without taking the focus (WA_ShowWithoutActivating)
    if (QWindow *modal = QGuiApplication::modalWindow())
        modal->raise(); // the open dialog keeps the top: this window is blocked under it
    else
        raise();
    // Registered each time items arrive; closeEvent and the destructor remove it.
    RegisterOpenWindow(this);
}

// Rebuilds every row from FItems, so row i always matches FItems[i]; SelectedIndex and the button
// handlers rely on this. Updates are suspended so the tree does not repaint once per row.
void TfrmCalReminderPopup::RefreshList()
{
    lvReminders->setUpdatesEnabled(false);
    lvReminders->clear();
    for (const TCalReminderItem &item : std::as_const(FItems)) {
        auto *line = new QTreeWidgetItem(lvReminders);
        // SwatchIndex runs before value() and adds the icon when the colour is new, so value()
        // always finds it.
        line->setIcon(0, FSwatchImages.value(SwatchIndex(item.Color)));
        line->setText(0, item.Subject);
        line->setText(1, item.StartLocal.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        line->setText(2, item.CalendarName.isEmpty() ? QStringLiteral("(calendrier par defaut)") : item.CalendarName);
        // The column is left empty for an item without a mailbox; such items are never passed to
        // the callbacks.
        line->setText(3, item.Mailbox ? item.Mailbox->Email : QString());
    }
    lvReminders->setUpdatesEnabled(true);
    UpdateButtons();
}

// Finds or makes the icon for a colour, keyed by RGB so that equal colours share one image; an
// invalid colour is drawn light grey. A new swatch is a 16x16 fill with a one-pixel border in the
// window text colour; drawing the rectangle at 0,0,15,15 keeps that border on the edge pixels.
int TfrmCalReminderPopup::SwatchIndex(const QColor &AColor)
{
    const QRgb key = AColor.isValid() ? AColor.rgb() : QColor(Qt::lightGray).rgb();
    const auto found = FSwatchIndexByColor.constFind(key);
    if (found != FSwatchIndexByColor.constEnd())
        return found.value();
    QPixmap swatch(16, 16);
    swatch.fill(QColor::fromRgb(key));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(0, 0, 15, 15);
    painter.end();
    FSwatchImages << QIcon(swatch);
    // The new icon's position in FSwatchImages, stored so the next request for this colour returns
    // it without drawing again.
    const int index = int(FSwatchImages.size()) - 1;
    FSwatchIndexByColor.insert(key, index);
    return index;
}

// The row of the selected item, or -1 when nothing is selected or the row has no matching entry in
// FItems.
int TfrmCalReminderPopup::SelectedIndex() const
{
    const QList<QTreeWidgetItem *> selected = lvReminders->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int index = lvReminders->indexOfTopLevelItem(selected.first());
    return index >= 0 && index < FItems.size() ? index : -1;
}

void TfrmCalReminderPopup::UpdateButtons()
{
    const bool selected = SelectedIndex() >= 0;
    btnOpen->setEnabled(selected);
    btnSnooze->setEnabled(selected);
    btnDismiss->setEnabled(selected);
    // Dismiss all needs only rows, not a selection.
    btnDismissAll->setEnabled(lvReminders->topLevelItemCount() > 0);
}

void TfrmCalReminderPopup::ApplyStayOnTop()
{
    // Never above a modal window: this window is blocked while one is open,
    // and a dialog under it could not be reached.
    QWindow *modal = QGuiApplication::modalWindow();
    // For example, a checked box while a modal dialog is open gives false; the flag stays off
    // until WindowUnblocked runs this method again.
    const bool onTop = chkStayOnTop->isChecked() && !modal;
    // Nothing changes when the flag already matches, so repeated block and unblock events leave
    // the native window alone.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    QWindow *handle = windowHandle();
    if (!handle) {
        setWindowFlags(flags); // not made yet: taken when it is
        return;
    }
    // Changed on the existing window: setting the widget's flags would hide
    // the window and map it again, on top of whatever is open.
    overrideWindowFlags(flags);
    // The native window's flags are set separately, because overrideWindowFlags only changes the
    // widget's own record of them.
    Qt::WindowFlags native = handle->flags();
    native.setFlag(Qt::WindowStaysOnTopHint, onTop);
    handle->setFlags(native);
    if (modal && isVisible()) {
        // Out of the upper layer but kept in sight: just under the dialog.
        raise();
        modal->raise();
    }
}

// When a write callback is set, the choice is written through RunSettingsWriteOrTell; without one
// the write is skipped, but the window still changes.
void TfrmCalReminderPopup::chkStayOnTopClick()
{
    if (FLoadingOption)
        return;
    if (FWriteSetting)
        RunSettingsWriteOrTell([this] {
            FWriteSetting(kSection, kStayOnTop, chkStayOnTop->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        });
    ApplyStayOnTop();
}

// Only an item with a mailbox is opened, and only when a handler is set; the item stays in the
// list.
void TfrmCalReminderPopup::btnOpenClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    const TCalReminderItem &item = FItems[index];
    if (OnOpenEvent && item.Mailbox)
        OnOpenEvent(item.Mailbox, item.EventId);
}

void TfrmCalReminderPopup::btnSnoozeClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    // Taken out by value before RefreshList, so the callback receives the whole item even though
    // FItems no longer holds it.
    const TCalReminderItem item = FItems.takeAt(index);
    RefreshList();
    const int minutes = SnoozeMinutes(seSnoozeValue->value(), cboSnoozeUnit->currentIndex());
    if (OnSnoozeItem && item.Mailbox)
        OnSnoozeItem(item, minutes);
    // The window closes once the last item is gone; closing only hides it.
    CloseWhenEmpty();
}

void TfrmCalReminderPopup::btnDismissClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    // Unlike snooze, the callback runs before the list is rebuilt; in both cases FItems no longer
    // holds the item when the callback is called.
    const TCalReminderItem item = FItems.takeAt(index);
    if (OnDismissItem && item.Mailbox)
        OnDismissItem(item);
    RefreshList();
    CloseWhenEmpty();
}

void TfrmCalReminderPopup::btnDismissAllClick()
{
    // The loop runs over a copy, so it is unaffected if a callback changes FItems. Items without a
    // mailbox are dropped without being reported.
    const QList<TCalReminderItem> items = FItems;
    if (OnDismissItem)
        for (const TCalReminderItem &item : items)
            if (item.Mailbox)
                OnDismissItem(item);
    FItems.clear();
    RefreshList();
    // Closes even when the list was already empty.
    close();
}

void TfrmCalReminderPopup::CloseWhenEmpty()
{
    if (FItems.isEmpty())
        close();
}

bool TfrmCalReminderPopup::event(QEvent *AEvent)
{
    // Sent when a modal window opens or the last one closes, also while hidden.
    if (AEvent->type() == QEvent::WindowBlocked || AEvent->type() == QEvent::WindowUnblocked)
        ApplyStayOnTop();
    // Passed on to QWidget::event, so the normal handling of every event is kept.
    return QWidget::event(AEvent);
}

void TfrmCalReminderPopup::closeEvent(QCloseEvent *AEvent)
{
    // Only hidden: the items stay and come back with the next reminders.
    AEvent->accept();
    // Leaves the registry now; AddItems registers the window again when it brings it back.
    UnregisterOpenWindow(this);
}
