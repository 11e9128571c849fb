/*
 * Drives the "Prochains jours" side panel of the main window: its header buttons, event tree,
 * context menu, width and visibility. A refresh fetches the checked calendars for the configured
 * number of days in the background. It adds the snooze markers and rebuilds the tree of day
 * headings with their event lines. Each node stores an integer in kDataRole: negative for a day
 * line, and for an event line its index plus one into FMailUpcomingEvents. The refreshing and
 * pending flags allow one fetch at a time, and requests made during a fetch collapse into a single
 * rerun.
 */
#include "uMainUpcoming.h"

#include "uAppSettings.h"
#include "uCalZone.h"
#include "uClock.h"
#include "uEventEdit.h"
#include "uMain.h"
#include "uMainCalendar.h"
#include "uMainReminders.h"
#include "uSettingsWriteGuard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDataRole = Qt::UserRole;

QIcon Swatch(const QColor &AColor)
{
    // Draws a 10×10 colour square with a grey one-pixel border, matching the tree's 10×10 icon
    // size.
    QPixmap box(10, 10);
    box.fill(AColor);
    QPainter painter(&box);
    painter.setPen(QColor(100, 100, 100));
    painter.drawRect(0, 0, 9, 9);
    return QIcon(box);
}

} // namespace

TMainUpcoming::TMainUpcoming(TfrmMain &AMain, TMainCalendar &ACalendar, TMainReminders &AReminders)
    : Main(AMain), Cal(ACalendar), Rem(AReminders)
{
    CreateHeader();
    QTreeWidget *tree = Main.tvMailUpcoming;
    tree->setRootIsDecorated(false);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setIconSize(QSize(10, 10));
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *ANode) { tvMailUpcomingDblClick(ANode); });
    connect(Main.chkMailUpcoming, &QCheckBox::clicked, this, [this] { chkMailUpcomingClick(); });
    connect(Main.splMailUpcoming, &QSplitter::splitterMoved, this, [this] { splMailUpcomingMoved(); });
    Main.pnlMailUpcoming->installEventFilter(this);
    // The menu of an event line: edit or delete it.
    pmMailUpcoming = new QMenu(&Main);
    pmMailUpcoming->setObjectName(QStringLiteral("pmMailUpcoming"));
    miMailUpcomingEdit = pmMailUpcoming->addAction(QStringLiteral("Modifier..."), this, [this] { miMailUpcomingEditClick(); });
    miMailUpcomingDelete =
        pmMailUpcoming->addAction(QStringLiteral("Supprimer"), this, [this] { miMailUpcomingDeleteClick(); });
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click first selects the line under the cursor, so the enabled actions match that
    // line; a click on empty space keeps the current line.
    connect(tree, &QTreeWidget::customContextMenuRequested, this, [this, tree](const QPoint &APos) {
        if (QTreeWidgetItem *node = tree->itemAt(APos))
            tree->setCurrentItem(node);
        pmMailUpcomingPopup();
        pmMailUpcoming->popup(tree->viewport()->mapToGlobal(APos));
    });
}

void TMainUpcoming::pmMailUpcomingPopup()
{
    // Day headings and empty space resolve to no row, so both actions are greyed out.
    const bool eventLine = NodeRow(Main.tvMailUpcoming->currentItem()) != nullptr;
    miMailUpcomingEdit->setEnabled(eventLine);
    miMailUpcomingDelete->setEnabled(eventLine);
}

void TMainUpcoming::miMailUpcomingEditClick()
{
    // A snooze marker is first resolved to its real event, so the edit acts on the event and not
    // on the marker.
    if (const TCalEventRow *row = NodeRow(Main.tvMailUpcoming->currentItem()))
        Cal.EditCalendarEvent(Rem.ResolveSnoozeMarkerRow(*row, FMailUpcomingEvents),
                              [this] { Cal.RefreshCalendarAndMailUpcoming(); });
}

void TMainUpcoming::miMailUpcomingDeleteClick()
{
    if (const TCalEventRow *row = NodeRow(Main.tvMailUpcoming->currentItem()))
        Cal.DeleteCalendarEvent(Rem.ResolveSnoozeMarkerRow(*row, FMailUpcomingEvents),
                                [this] { Cal.RefreshCalendarAndMailUpcoming(); });
}

void TMainUpcoming::btnMailUpcomingNewClick()
{
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    Cal.GetCalendarNodeTarget(Main.tvCalendarMailboxes->currentItem(), entry, calendarId);
    // The new event goes to the account and calendar selected in the calendar tree, and its
    // default start is the current local time.
    TfrmEventEdit::ShowForCreate(Main.SharedState().FMailboxes, entry, calendarId,
                                 ToLocal(Main.Services().ClockRef().NowUtc()),
                                 [this] { Cal.RefreshCalendarAndMailUpcoming(); });
}

bool TMainUpcoming::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A panel hidden at creation gets its stored width when it is shown.
    if (AWatched == Main.pnlMailUpcoming && AEvent->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] { ApplyPanelWidth(); });
    return QObject::eventFilter(AWatched, AEvent);
}

void TMainUpcoming::ApplyPanelWidth()
{
    QSplitter *splitter = Main.splMailUpcoming;
    QList<int> sizes = splitter->sizes();
    // Does nothing unless the splitter has exactly two panes and the panel is visible.
    if (sizes.size() != 2 || !Main.pnlMailUpcoming->isVisible())
        return;
    const int total = sizes[0] + sizes[1];
    // Limits the stored width so at least 50 pixels remain for the other pane. Example: total 800
    // with a stored 300 gives 500/300; a stored 900 gives 50/750.
    const int width = std::clamp<int>(AppSettings::MailUpcomingPanelWidth, 0, std::max(0, total - 50));
    splitter->setSizes({total - width, width});
}

void TMainUpcoming::CreateHeader()
{
    auto *layout = qobject_cast<QVBoxLayout *>(Main.pnlMailUpcoming->layout());
    if (!layout)
        return;
    // The plain caption of the layout gives way to the header with its buttons.
    for (QLabel *label : Main.pnlMailUpcoming->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == QLatin1String("Prochains jours"))
            delete label;
    auto *header = new QWidget(Main.pnlMailUpcoming);
    header->setObjectName(QStringLiteral("pnlMailUpcomingHeader"));
    header->setFixedHeight(24);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Prochains jours"), header);
    title->setObjectName(QStringLiteral("lblMailUpcomingTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    auto button = [&](const char *AName, const QString &AText, const QString &AHint) {
        auto *b = new QToolButton(header);
        b->setObjectName(QString::fromLatin1(AName));
        b->setText(AText);
        b->setToolTip(AHint);
        b->setAutoRaise(true);
        b->setFixedSize(20, 20);
        row->addWidget(b);
        return b;
    };
    btnMailUpcomingNew = button("btnMailUpcomingNew", QStringLiteral("+"), QStringLiteral("Creer un evenement"));
    btnMailUpcomingRefresh = button("btnMailUpcomingRefresh", QStringLiteral("↻"),
                                    QStringLiteral("Actualiser les evenements a venir"));
    btnMailUpcomingClose = button("btnMailUpcomingClose", QStringLiteral("×"), QStringLiteral("Masquer ce panneau"));
    // The header is inserted at index 0, above the tree in the panel's layout.
    layout->insertWidget(0, header);
    connect(btnMailUpcomingNew, &QToolButton::clicked, this, [this] { btnMailUpcomingNewClick(); });
    connect(btnMailUpcomingRefresh, &QToolButton::clicked, this, [this] { btnMailUpcomingRefreshClick(); });
    connect(btnMailUpcomingClose, &QToolButton::clicked, this, [this] { btnMailUpcomingCloseClick(); });
}

// ---- Refreshing -----------------------------------------------------------------

void TMainUpcoming::RefreshMailUpcomingPanel()
{
    // A hidden panel is not refreshed; showing it through the checkbox starts a refresh.
    if (!Main.pnlMailUpcoming || !Main.pnlMailUpcoming->isVisible())
        return;
    // While a fetch runs, further requests only set the pending flag, and FinishRefresh turns them
    // into one more refresh.
    if (FMailUpcomingRefreshing) {
        FMailUpcomingRefreshPending = true;
        return;
    }
    FMailUpcomingRefreshing = true;
    const QList<TCalRef> calendars = Cal.CheckedCalendarRefs();
    // Without checked calendars the tree is emptied directly, without a background fetch.
    if (calendars.isEmpty()) {
        FillMailUpcomingTree({});
        FinishRefresh();
        return;
    }
    const QDate today = Rem.Now().date();
    const QDateTime start = LocalFromWall(today);
    // The window runs from local midnight today to local midnight UpcomingDaysCount days later.
    const QDateTime end = LocalFromWall(today.addDays(UpcomingDaysCount(AppSettings::MailUpcomingDaysCount)));
    TfrmMain *main = &Main;
    TCalLoadHooks hooks;
    hooks.Log = [main](const QString &ALine) { main->Log(ALine); };
    hooks.NoteOAuthFailure = [main](TMailboxEntry *AEntry, const std::exception &AError) {
        main->NoteOAuthFailure(AEntry, AError);
    };
    Main.Background().StartCounted<QList<TCalEventRow>>(
        [calendars, start, end, hooks] {
            try {
                return FetchCalendarEventsForRange(calendars, start, end, {}, hooks);
            } catch (...) {
                // A failed fetch shows an empty list instead of leaving the refresh flag stuck.
                return QList<TCalEventRow>();
            }
        },
        [this](QList<TCalEventRow> ARows) {
            // During shutdown only the refreshing flag is reset, and no pending rerun is started.
            if (ApplicationTerminating()) {
                FMailUpcomingRefreshing = false;
                return;
            }
            FillMailUpcomingTree(ARows);
            FinishRefresh();
        });
}

void TMainUpcoming::FinishRefresh()
{
    FMailUpcomingRefreshing = false;
    if (FMailUpcomingRefreshPending) {
        FMailUpcomingRefreshPending = false;
        // Queued so that the rerun begins after the current completion has returned.
        QMetaObject::invokeMethod(this, [this] { RefreshMailUpcomingPanel(); }, Qt::QueuedConnection);
    }
}

void TMainUpcoming::FillMailUpcomingTree(const QList<TCalEventRow> &ARows)
{
    if (!Main.pnlMailUpcoming->isVisible())
        return;
    QTreeWidget *tree = Main.tvMailUpcoming;
    try {
        // The top line, found again after the rebuild.
        QString topKey;
        if (QTreeWidgetItem *top = tree->itemAt(0, 0)) {
            const qint64 data = top->data(0, kDataRole).toLongLong();
            if (data != 0)
                topKey = UpcomingLineKey(TUpcomingLine{data < 0, QString(), data}, FMailUpcomingEvents);
        }
        Cal.AssignAccountColors();
        const QDate today = Rem.Now().date();
        const QDate end = today.addDays(UpcomingDaysCount(AppSettings::MailUpcomingDaysCount));
        const QList<TCalRef> calendars = Cal.CheckedCalendarRefs();
        // The rows are stored and markers added only when calendars are checked; otherwise the
        // list stays empty.
        FMailUpcomingEvents.clear();
        if (!calendars.isEmpty()) {
            FMailUpcomingEvents = ARows;
            Rem.AppendSnoozeMarkers(FMailUpcomingEvents, calendars, today, end);
        }

        tree->setUpdatesEnabled(false);
        tree->clear();
        QTreeWidgetItem *heading = nullptr;
        QTreeWidgetItem *newTop = nullptr;
        QFont bold = tree->font();
        bold.setBold(true);
        for (const TUpcomingLine &line : BuildUpcomingLines(FMailUpcomingEvents, today)) {
            // Day lines go at the top level, and event lines go under the most recently created
            // day line.
            QTreeWidgetItem *node = line.IsDay ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(heading);
            if (line.IsDay) {
                heading = node;
                node->setFont(0, bold);
            } else {
                // Data minus one is the event's index in FMailUpcomingEvents; NodeRow reads it
                // back the same way.
                const TCalEventRow &row = FMailUpcomingEvents[int(line.Data - 1)];
                node->setIcon(0, Swatch(Cal.CalendarColor(row.Mailbox ? row.Mailbox->Email : QString(), row.CalendarId)));
            }
            node->setText(0, line.Text);
            node->setData(0, kDataRole, line.Data);
            // The first rebuilt line with the remembered key becomes the new top line; without
            // one, the first day line is used.
            if (!newTop && !topKey.isEmpty() && UpcomingLineKey(line, FMailUpcomingEvents) == topKey)
                newTop = node;
        }
        tree->expandAll();
        UpdateLineLook();
        tree->setUpdatesEnabled(true);
        if (tree->topLevelItemCount() > 0) {
            tree->scrollToItem(newTop ? newTop : tree->topLevelItem(0), QAbstractItemView::PositionAtTop);
            tree->horizontalScrollBar()->setValue(0);
        }
    } catch (const std::exception &e) {
        // Updates are turned back on even after a failure, because the tree would otherwise stay
        // frozen.
        tree->setUpdatesEnabled(true);
        Main.Log(QStringLiteral("Erreur rafraichissement panneau \"Prochains jours\" : ") + QString::fromUtf8(e.what()));
    }
}

void TMainUpcoming::UpdateLineLook()
{
    QTreeWidget *tree = Main.tvMailUpcoming;
    const QPalette palette = tree->palette();
    const QColor window = palette.color(QPalette::Base), gray = palette.color(QPalette::PlaceholderText);
    // Mixes 85 % of the base colour with 15 % of the placeholder colour. Example: base 255 and
    // placeholder 128 give (21675 + 1920) / 100 = 235.
    const QColor mix((85 * window.red() + 15 * gray.red()) / 100, (85 * window.green() + 15 * gray.green()) / 100,
                     (85 * window.blue() + 15 * gray.blue()) / 100);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *heading = tree->topLevelItem(i);
        for (int j = 0; j < heading->childCount(); ++j) {
            QTreeWidgetItem *node = heading->child(j);
            const TCalEventRow *row = NodeRow(node);
            // Past events are greyed unless they still carry a reminder marker, pending or
            // snoozed.
            const bool grey = row && Rem.EventIsPast(*row) && !Rem.HasReminderMarker(*row);
            node->setBackground(0, grey ? QBrush(mix) : QBrush());
        }
    }
}

bool TMainUpcoming::MailUpcomingNodeIsDay(const QTreeWidgetItem *ANode) const
{
    return ANode && ANode->data(0, kDataRole).toLongLong() < 0;
}

const TCalEventRow *TMainUpcoming::NodeRow(const QTreeWidgetItem *ANode) const
{
    if (!ANode)
        return nullptr;
    // Day lines hold negative values and an unset value gives -1, so both return null.
    const qint64 index = ANode->data(0, kDataRole).toLongLong() - 1;
    return index >= 0 && index < FMailUpcomingEvents.size() ? &FMailUpcomingEvents[int(index)] : nullptr;
}

// ---- Commands -------------------------------------------------------------------

void TMainUpcoming::tvMailUpcomingDblClick(QTreeWidgetItem *ANode)
{
    if (const TCalEventRow *row = NodeRow(ANode))
        Cal.OpenCalendarEventDetail(Rem.ResolveSnoozeMarkerRow(*row, FMailUpcomingEvents));
}

void TMainUpcoming::btnMailUpcomingRefreshClick()
{
    // The refresh itself runs in the background, so the wait cursor covers only its start.
    TWaitCursor wait;
    RefreshMailUpcomingPanel();
}

void TMainUpcoming::chkMailUpcomingClick()
{
    const bool visible = Main.chkMailUpcoming->isChecked();
    AppSettings::MailUpcomingPanelVisible = visible;
    Main.pnlMailUpcoming->setVisible(visible);
    SaveAppSettingsOrTell(Main.Services().DialogService());
    if (visible)
        RefreshMailUpcomingPanel();
}

void TMainUpcoming::btnMailUpcomingCloseClick()
{
    // Closing unchecks the box and reuses its handler, so the panel is hidden and the setting is
    // saved.
    Main.chkMailUpcoming->setChecked(false);
    chkMailUpcomingClick();
}

void TMainUpcoming::splMailUpcomingMoved()
{
    if (!Main.pnlMailUpcoming->isVisible())
        return;
    // The width is saved on every splitter move, but only while the panel is visible, because a
    // hidden panel reports no useful width.
    AppSettings::MailUpcomingPanelWidth = Main.pnlMailUpcoming->width();
    SaveAppSettingsOrTell(Main.Services().DialogService());
}
