#pragma once
// The message list's widgets: a tree view in report form over the lines of
// the page on screen, one delegate that draws every cell (colours, bold
// unread rows, category chips, the two preview lines), and the mouse and key
// handling that the list controller decides on.

#include "uListFilters.h"
#include "uMessageRow.h"
#include "uShellDataObject.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>

#include <cstdint>
#include <functional>

// The lines of the list: the page's rows in display order and how each line
// shows its row. The unread mark of a line may change after it was built
// (the reading pane marks a message read).
class TMessageListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kUnreadRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void Reset(TMessageRows ARows, QList<TListEntry> AEntries);
    void Clear();
    const TMessageRow &RowAt(int ALine) const { return FRows[FEntries[ALine].Row]; }
    const TListEntry &EntryAt(int ALine) const { return FEntries[ALine]; }
    int LineCount() const { return int(FEntries.size()); }
    // True when the model shows these very messages (the same ids in the same page order).
    bool HoldsRows(const TMessageRows &ARows) const;
    // The line that shows the message id, -1 when none.
    int LineOfMsgId(const QString &AMsgId) const { return FLineOfId.value(AMsgId, -1); }
    bool LineUnread(int ALine) const { return FUnread[ALine]; }
    void SetLineUnread(int ALine, bool AUnread);
    // A line's row changed in place (categories, an archive item's change key).
    void UpdateLineRow(int ALine, const TMessageRow &ARow);
    QString CellText(int ALine, int AColumn) const;

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    TMessageRows FRows;
    QList<TListEntry> FEntries;
    QList<bool> FUnread;
    QHash<QString, int> FLineOfId;
};

class TMessageListView;

// Row metrics: the native line and the two preview lines below it.
struct TMessageRowMetrics
{
    int NativeLineTop = 2;
    int NativeLineHeight = 0;
    int PreviewLine1Top = 0;
    int PreviewLine2Top = 0;
    int PreviewLineHeight = 0;
};

class TMessageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TMessageListDelegate(TMessageListView *AView);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

    TMessageRowMetrics Metrics;
    int RowHeight = 20;
    bool PreviewLines = false;
    // The colour of a category name (0xAARRGGBB), 0 when it has none.
    std::function<uint32_t(const QString &)> CategoryColor;

private:
    void PaintChips(QPainter *APainter, const QRect &ARect, const QString &ACategories, bool ABold) const;
    void PaintPreview(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex,
                      const QColor &AText, bool ASelected) const;

    TMessageListView *FView;
};

// The data a drag of messages offers: the messages as a private type for
// the program's own drop targets, and ".eml" files for the desktop, made
// only when a target asks for them.
class TMessageDragData : public TShellFilesDataObject
{
    Q_OBJECT
public:
    static QString PrivateType() { return QStringLiteral("application/x-tolvane-messages"); }
    TMessageDragData(const QByteArray &APrivate, TVirtualFiles AFiles);
};

class TMessageListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TMessageListView(QWidget *AParent = nullptr);

    TMessageListModel *Model() const { return FModel; }
    TMessageListDelegate *Delegate() const { return FDelegate; }
    int HoveredLine() const { return FHovered ? *FHovered : -1; }
    // The window's hovered-line field, shared with the cache display.
    void BindHoveredLine(int *AHovered) { FHovered = AHovered; }
    // Lines selected, in display order.
    QList<int> SelectedLines() const;
    // The line whose top is at the top of the view, -1 for an empty list.
    int TopLine() const;
    void RepaintLine(int ALine);

    // Set by the list controller.
    std::function<bool(QKeyEvent *)> OnKeyDown;                 // true: consumed
    std::function<void(const QPoint &, bool AFromKeyboard)> OnContextPopup;
    std::function<void(QMouseEvent *)> OnMouseDown;              // before the view's own handling
    std::function<bool(QMouseEvent *)> OnMouseMove;              // true: a drag started
    std::function<void()> OnMouseUp;
    std::function<void()> OnResize;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void SetHovered(int ALine);

    TMessageListModel *FModel;
    TMessageListDelegate *FDelegate;
    int FOwnHovered = -1;
    int *FHovered = &FOwnHovered;
};
