/*
 * Implements the message list's Qt side: a flat model over the page rows and their list entries, a
 * delegate that paints each cell, the drag data object, and the tree view that hosts them. Reset
 * swaps rows and entries together and rebuilds the per-line unread flags and the map from message
 * id to line; SetLineUnread and UpdateLineRow then keep both in step and report whole rows
 * changed. The delegate asks the model for cell text and unread state and hands the choice of
 * colours and the chip layout to the widget-free logic functions. The view passes keys, mouse,
 * context menu and resize to callbacks set by its owner and tracks the hovered line for painting.
 */
#include "uMessageListView.h"

#include "uMessageListLogic.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>

// ---- Model ----

void TMessageListModel::Reset(TMessageRows ARows, QList<TListEntry> AEntries)
{
    // Rows and entries are replaced inside begin/endResetModel, so attached views drop their old
    // indexes. Every entry's Row must index ARows, since it is used unchecked.
    beginResetModel();
    FRows = std::move(ARows);
    FEntries = std::move(AEntries);
    FUnread.resize(FEntries.size());
    FLineOfId.clear();
    FLineOfId.reserve(FEntries.size());
    for (int i = 0; i < FEntries.size(); ++i) {
        const TMessageRow &row = FRows[FEntries[i].Row];
        // When one message sits on two lines, FLineOfId keeps the last of them.
        FUnread[i] = row.Unread;
        FLineOfId.insert(row.MsgId, i);
    }
    endResetModel();
}

bool TMessageListModel::HoldsRows(const TMessageRows &ARows) const
{
    // Compares only the size and the message ids position by position; rows whose marks changed
    // but whose ids match still count as held.
    if (ARows.size() != FRows.size())
        return false;
    for (qsizetype i = 0; i < ARows.size(); ++i)
        if (ARows[i].MsgId != FRows[i].MsgId)
            return false;
    return true;
}

void TMessageListModel::Clear()
{
    Reset({}, {});
}

void TMessageListModel::SetLineUnread(int ALine, bool AUnread)
{
    // Out-of-range lines and calls that change nothing emit no signal, so marking twice causes no
    // repaint.
    if (ALine < 0 || ALine >= FUnread.size() || FUnread[ALine] == AUnread)
        return;
    FUnread[ALine] = AUnread;
    // Every cell of the line is reported changed, because the bold font and the text colour of
    // each cell depend on the unread flag.
    Q_EMIT dataChanged(index(ALine, 0), index(ALine, kMessageColumnCount - 1));
}

void TMessageListModel::UpdateLineRow(int ALine, const TMessageRow &ARow)
{
    if (ALine < 0 || ALine >= FEntries.size())
        return;
    TMessageRow &row = FRows[FEntries[ALine].Row];
    // Keeps the map from id to line in step when the edit replaces the message id.
    if (row.MsgId != ARow.MsgId) {
        FLineOfId.remove(row.MsgId);
        FLineOfId.insert(ARow.MsgId, ALine);
    }
    row = ARow;
    Q_EMIT dataChanged(index(ALine, 0), index(ALine, kMessageColumnCount - 1));
}

QString TMessageListModel::CellText(int ALine, int AColumn) const
{
    if (ALine < 0 || ALine >= FEntries.size())
        return QString();
    return MessageCellText(RowAt(ALine), FEntries[ALine], AColumn);
}

int TMessageListModel::rowCount(const QModelIndex &AParent) const
{
    // A flat list: only the invisible root has children.
    return AParent.isValid() ? 0 : int(FEntries.size());
}

int TMessageListModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : kMessageColumnCount;
}

QVariant TMessageListModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FEntries.size())
        return {};
    if (ARole == Qt::DisplayRole)
        return CellText(AIndex.row(), AIndex.column());
    // Reads the per-line flag, which SetLineUnread changes, not the row's own Unread field.
    if (ARole == kUnreadRole)
        return bool(FUnread[AIndex.row()]);
    return {};
}

QVariant TMessageListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole)
        return MessageColumnCaption(ASection);
    return {};
}

// ---- Delegate ----

namespace {

const QColor kNoCategoryColour(192, 192, 192);

QColor FromArgb(uint32_t AArgb)
{
    // Forces full alpha, so a colour given as plain 0xRRGGBB is drawn opaque.
    return QColor::fromRgb(QRgb(AArgb | 0xFF000000u));
}

} // namespace

TMessageListDelegate::TMessageListDelegate(TMessageListView *AView) : QStyledItemDelegate(AView), FView(AView) {}

QSize TMessageListDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    // The width follows the header section; the height is the shared RowHeight for every line.
    return QSize(FView->header()->sectionSize(AIndex.column()), RowHeight);
}

void TMessageListDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                 const QModelIndex &AIndex) const
{
    const auto *model = static_cast<const TMessageListModel *>(AIndex.model());
    const int line = AIndex.row();
    const int column = AIndex.column();
    const bool unread = model->LineUnread(line);
    const bool selected = AOption.state & QStyle::State_Selected;
    const bool focused = FView->hasFocus();
    // Flagged is read back from the flag cell's text, so only the "flagged" status counts, not
    // "complete".
    const bool flagged = model->CellText(line, kColFlag) == QStringLiteral("🚩");
    const QPalette &pal = FView->palette();
    TRowPalette system;
    system.Highlight = pal.color(QPalette::Active, QPalette::Highlight).rgba();
    system.HighlightText = pal.color(QPalette::Active, QPalette::HighlightedText).rgba();
    system.ButtonFace = pal.color(QPalette::Button).rgba();
    system.WindowText = pal.color(QPalette::WindowText).rgba();
    system.Window = pal.color(QPalette::Base).rgba();
    // Hover comes from the view's hovered line, which SetHovered repaints whenever it changes.
    const TRowColours colours =
        MessageRowColours(system, {selected, focused, FView->HoveredLine() == line, unread, flagged});
    const QColor back = FromArgb(colours.Back), text = FromArgb(colours.Text);

    APainter->save();
    APainter->fillRect(AOption.rect, back);
    QFont font = FView->font();
    // Unread lines are bold in every column.
    font.setBold(unread);
    APainter->setFont(font);
    APainter->setPen(text);
    const QRect cell = AOption.rect;
    // The main text line sits NativeLineTop below the row's top, leaving the space below it for
    // the preview lines, with 6 pixels of padding on the left and 4 on the right.
    const QRect textRect(QPoint(cell.left() + 6, cell.top() + Metrics.NativeLineTop),
                         QPoint(cell.right() - 4, cell.top() + Metrics.NativeLineTop + Metrics.NativeLineHeight - 1));
    const QString value = model->CellText(line, column);
    // The categories cell draws coloured chips instead of text, measured with the painter's
    // current font, which is bold on unread lines.
    if (column == kColCategories) {
        if (!value.isEmpty())
            PaintChips(APainter, textRect, value, unread);
    } else if (!value.isEmpty() && textRect.width() > 0) {
        const QString shown = APainter->fontMetrics().elidedText(value, Qt::ElideRight, textRect.width());
        APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // The preview spans several columns, so every cell paints its own slice of it.
    if (PreviewLines)
        PaintPreview(APainter, AOption, AIndex, text, selected);
    APainter->restore();
}

void TMessageListDelegate::PaintChips(QPainter *APainter, const QRect &ARect, const QString &ACategories,
                                      bool ABold) const
{
    const QFontMetrics fm = APainter->fontMetrics();
    const TChipLayout layout =
        LayoutCategoryChips(ACategories, ARect.width(), [&](const QString &s) { return fm.horizontalAdvance(s); });
    const QColor windowText = FView->palette().color(QPalette::WindowText);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    APainter->setRenderHint(QPainter::Antialiasing, true);
    for (const TChipLayout::TChip &chip : layout.Chips) {
        // Without a CategoryColor callback, or when it returns 0, the chip is grey.
        const uint32_t argb = CategoryColor ? CategoryColor(chip.Name) : 0;
        const QColor colour = argb ? FromArgb(argb) : kNoCategoryColour;
        // As high as the text line, so that accents and descenders stay inside.
        const QRect r(ARect.left() + chip.Left, ARect.top(), chip.Width, ARect.height());
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 4, 4);
        APainter->fillPath(path, colour);
        APainter->setPen(colour);
        APainter->drawPath(path);
        // The chip's text is black or white depending on the chip colour's luminance.
        APainter->setPen(FromArgb(ContrastTextColor(colour.rgb() & 0xFFFFFF)));
        APainter->drawText(r, Qt::AlignHCenter | flags, chip.Name);
    }
    if (!layout.MoreText.isEmpty()) {
        APainter->setPen(windowText);
        // The "+n ..." text runs from MoreLeft to the cell's right edge.
        const QRect r(ARect.left() + layout.MoreLeft, ARect.top(), ARect.width() - layout.MoreLeft, ARect.height());
        APainter->drawText(r, Qt::AlignLeft | flags, layout.MoreText);
    }
}

void TMessageListDelegate::PaintPreview(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                        const QModelIndex &AIndex, const QColor &AText, bool ASelected) const
{
    const auto *model = static_cast<const TMessageListModel *>(AIndex.model());
    const QString preview = CollapseWhitespace(model->CellText(AIndex.row(), kColBodyPreview));
    if (preview.isEmpty())
        return;
    // The preview runs under the whole row from the sender's column; each cell
    // draws the part of it that lies inside the cell.
    const QHeaderView *header = FView->header();
    // Without a visible sender column the preview starts 6 pixels after the row's origin (the
    // cell's left minus its own section position); otherwise it starts 6 pixels into the sender
    // column.
    int left = AOption.rect.left() - header->sectionViewportPosition(AIndex.column()) + 6;
    if (!header->isSectionHidden(kColFrom) && header->sectionSize(kColFrom) > 0)
        left = header->sectionViewportPosition(kColFrom) + 6;
    // The right edge is the nearer of the viewport's edge and the end of the last section, so the
    // preview stops where the columns stop.
    const int right = std::min(FView->viewport()->width(), header->length() - header->offset()) - 4;
    const int top = AOption.rect.top();
    const QRect area(QPoint(left, top + Metrics.PreviewLine1Top),
                     QPoint(right, top + Metrics.PreviewLine2Top + Metrics.PreviewLineHeight - 1));
    // Nothing is drawn when there is no room, for instance in a very narrow view.
    if (area.width() <= 0)
        return;
    QFont font = FView->font();
    font.setBold(false);
    // One point larger than the list font, and never bold, even on unread lines.
    font.setPointSizeF(font.pointSizeF() + 1);
    APainter->setFont(font);
    // Unselected previews use the disabled text colour; selected ones keep the row's text colour
    // so that they read on the highlight.
    APainter->setPen(ASelected ? AText : FView->palette().color(QPalette::Disabled, QPalette::Text));
    // Two word-wrapped lines, the second cut with an ellipsis.
    const QFontMetrics fm(font);
    QTextLayout layout(preview, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    // Example: a long preview gives its first wrapped line, trimmed, as line one, then everything
    // from the second line's start, elided to the width, as line two; a short preview gives a
    // single line.
    while (lines.size() < 2) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(area.width());
        if (lines.size() == 1) {
            lines.append(fm.elidedText(preview.mid(l.textStart()), Qt::ElideRight, area.width()));
            break;
        }
        lines.append(preview.mid(l.textStart(), l.textLength()).trimmed());
        consumed = l.textStart() + l.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    // Clipping to the cell keeps each cell to its own slice of the shared lines; together the
    // cells draw the full preview.
    APainter->setClipRect(AOption.rect);
    for (int i = 0; i < lines.size(); ++i) {
        const int y = top + (i == 0 ? Metrics.PreviewLine1Top : Metrics.PreviewLine2Top);
        APainter->drawText(QRect(area.left(), y, area.width(), Metrics.PreviewLineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    }
}

// ---- Drag data ----

TMessageDragData::TMessageDragData(const QByteArray &APrivate, TVirtualFiles AFiles)
    : TShellFilesDataObject(std::move(AFiles))
{
    // The private data goes under PrivateType, beside the virtual files handed to the base class.
    setData(PrivateType(), APrivate);
}

// ---- View ----

TMessageListView::TMessageListView(QWidget *AParent) : QTreeView(AParent)
{
    FModel = new TMessageListModel(this);
    FDelegate = new TMessageListDelegate(this);
    setModel(FModel);
    setItemDelegate(FDelegate);
    // No tree decoration, expansion or indent: conversations are shown as flat lines whose subject
    // text carries the arrow and the indentation.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(16); // the mark columns are 26 pixels wide
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
}

QList<int> TMessageListView::SelectedLines() const
{
    QList<int> lines;
    // Ranges can overlap and come in click order, so the lines are collected, sorted and
    // deduplicated to give display order.
    for (const QItemSelectionRange &r : selectionModel()->selection()) {
        for (int i = r.top(); i <= r.bottom(); ++i)
            lines.append(i);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

int TMessageListView::TopLine() const
{
    // The line under the viewport's top-left pixel; 0 when that point hits no line but the list
    // has lines, and -1 when the list is empty.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : (FModel->LineCount() > 0 ? 0 : -1);
}

void TMessageListView::RepaintLine(int ALine)
{
    if (ALine < 0 || ALine >= FModel->LineCount())
        return;
    const QRect r = visualRect(FModel->index(ALine, 0));
    // Repaints the whole viewport width of the line, because the row's colours and its preview
    // span every column.
    viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void TMessageListView::SetHovered(int ALine)
{
    // Both the old and the new line repaint, so the hover background moves; an unchanged hover
    // repaints nothing.
    if (ALine == *FHovered)
        return;
    const int old = *FHovered;
    *FHovered = ALine;
    RepaintLine(old);
    RepaintLine(ALine);
}

void TMessageListView::keyPressEvent(QKeyEvent *AEvent)
{
    // When OnKeyDown returns true it has consumed the key; otherwise the default navigation runs.
    if (OnKeyDown && OnKeyDown(AEvent)) {
        AEvent->accept();
        return;
    }
    QTreeView::keyPressEvent(AEvent);
}

void TMessageListView::mousePressEvent(QMouseEvent *AEvent)
{
    // The owner's callback sees every press first, right presses included, before the selection
    // changes.
    if (OnMouseDown)
        OnMouseDown(AEvent);
    if (AEvent->button() == Qt::RightButton) {
        // The line under the pointer becomes the only selection unless it is
        // selected already (the menu then acts on the whole selection).
        const QModelIndex at = indexAt(AEvent->position().toPoint());
        // A right press never reaches QTreeView, so the default press handling does not run for
        // it.
        if (at.isValid() && !selectionModel()->isRowSelected(at.row(), {})) {
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        AEvent->accept();
        return;
    }
    QTreeView::mousePressEvent(AEvent);
}

void TMessageListView::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QModelIndex at = indexAt(AEvent->position().toPoint());
    // Hover is updated before the callback, so it stays current even when the callback consumes
    // the move.
    SetHovered(at.isValid() ? at.row() : -1);
    // A true return from OnMouseMove skips QTreeView's own move handling.
    if (OnMouseMove && OnMouseMove(AEvent))
        return;
    QTreeView::mouseMoveEvent(AEvent);
}

void TMessageListView::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // OnMouseUp runs before the default release handling.
    if (OnMouseUp)
        OnMouseUp();
    QTreeView::mouseReleaseEvent(AEvent);
}

void TMessageListView::leaveEvent(QEvent *AEvent)
{
    // Clears the hover background when the pointer leaves the list.
    SetHovered(-1);
    QTreeView::leaveEvent(AEvent);
}

void TMessageListView::contextMenuEvent(QContextMenuEvent *AEvent)
{
    if (OnContextPopup)
        OnContextPopup(AEvent->pos(), AEvent->reason() == QContextMenuEvent::Keyboard);
    AEvent->accept();
}

void TMessageListView::resizeEvent(QResizeEvent *AEvent)
{
    // The base resize runs first, so the viewport already has its new size when OnResize runs.
    QTreeView::resizeEvent(AEvent);
    if (OnResize)
        OnResize();
}
