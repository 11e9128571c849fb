/*
 * Builds the dialog that lists one day's events in a four-column tree and paints each row with the
 * colours its data carries. The constructor stores the event index and the colours on column 0 of
 * each item. The delegate reads them back for every column. A double click hands the stored index
 * to OnOpenEvent.
 */
#include "uCalendarDayList.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These roles are set on column 0 only: the event index, the row background and the row text
// colour.
constexpr int kEventRole = Qt::UserRole + 1;
constexpr int kBackRole = Qt::UserRole + 2;
constexpr int kTextRole = Qt::UserRole + 3;

// A row in its event's colour (the list's own for the empty-day row, the
// highlight when selected), each column's text on one line with an ellipsis.
class TDayListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The colours live on column 0, so every cell reads them from its row's first column.
        const QModelIndex first = AIndex.siblingAtColumn(0);
        const bool selected = AOption.state & QStyle::State_Selected;
        QColor back = AOption.palette.color(QPalette::Base);
        QColor text = AOption.palette.color(QPalette::Text);
        if (selected) {
            back = AOption.palette.color(QPalette::Highlight);
            text = AOption.palette.color(QPalette::HighlightedText);
        } else if (first.data(kEventRole).toInt() >= 0) {
            back = first.data(kBackRole).value<QColor>();
            text = first.data(kTextRole).value<QColor>();
        }
        APainter->save();
        APainter->fillRect(AOption.rect, back);
        APainter->setPen(text);
        // Four pixels of padding on each side; the text is elided to the remaining width on a
        // single line.
        const QRect r = AOption.rect.adjusted(4, 0, -4, 0);
        const QString elided = AOption.fontMetrics.elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width());
        APainter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
        // Grid lines.
        APainter->setPen(AOption.palette.color(QPalette::Mid));
        // Only the bottom and right edges are drawn; with the neighbouring cells drawing theirs,
        // every cell ends up boxed once.
        APainter->drawLine(AOption.rect.bottomLeft(), AOption.rect.bottomRight());
        APainter->drawLine(AOption.rect.topRight(), AOption.rect.bottomRight());
        // The dotted focus frame uses the row's text colour, so it shows on any background.
        if (AOption.state & QStyle::State_HasFocus) {
            QPen pen(text);
            pen.setStyle(Qt::DotLine);
            APainter->setPen(pen);
            APainter->drawRect(AOption.rect.adjusted(0, 0, -1, -1));
        }
        APainter->restore();
    }
};

} // namespace

TfrmCalendarDayList::TfrmCalendarDayList(const QDate &ADate, const QList<TCalDayListRow> &ARows, QWidget *AParent)
    : QDialog(AParent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmCalendarDayList"));
    // Day and month names come from the French locale, whatever the system language.
    const QLocale french(QLocale::French, QLocale::France);
    setWindowTitle(QStringLiteral("Evenements du %1 %2 %3 %4")
                       .arg(french.dayName(ADate.dayOfWeek()))
                       .arg(ADate.day())
                       .arg(french.monthName(ADate.month()))
                       .arg(ADate.year()));
    if (AParent)
        setFont(AParent->font());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    lvDayEvents = new QTreeWidget(this);
    lvDayEvents->setObjectName(QStringLiteral("lvDayEvents"));
    lvDayEvents->setRootIsDecorated(false);
    lvDayEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDayEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDayEvents->setHeaderLabels({QStringLiteral("Heure"), QStringLiteral("Sujet"), QStringLiteral("Calendrier"),
                                  QStringLiteral("Compte")});
    const int widths[] = {130, 300, 190, 170};
    for (int i = 0; i < 4; ++i)
        lvDayEvents->setColumnWidth(i, widths[i]);
    lvDayEvents->setItemDelegate(new TDayListDelegate(lvDayEvents));
    for (const TCalDayListRow &row : ARows) {
        // Rows appear in the order given; the list does no sorting of its own.
        auto *item = new QTreeWidgetItem(lvDayEvents, {row.Time, row.Subject, row.Calendar, row.Account});
        item->setData(0, kEventRole, row.EventIndex);
        item->setData(0, kBackRole, row.Back);
        item->setData(0, kTextRole, row.Text);
    }
    column->addWidget(lvDayEvents);
    connect(lvDayEvents, &QTreeWidget::itemDoubleClicked, this, [this] { CalendarDayListDblClick(); });
    resize(820, 520);
}

void TfrmCalendarDayList::CalendarDayListDblClick()
{
    const QTreeWidgetItem *item = lvDayEvents->currentItem();
    // Nothing happens without a current item or a handler.
    if (!item || !OnOpenEvent)
        return;
    // The index is read from column 0 of the current item; the empty-day row's -1 opens nothing.
    const int index = item->data(0, kEventRole).toInt();
    if (index >= 0)
        OnOpenEvent(index);
}
