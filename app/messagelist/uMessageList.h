#pragma once
// The message list of the main window: the rebuild of its lines from the
// page's rows (sort, conversations, selection and top line kept), its
// columns and the columns menu, the row height with the preview lines, the
// selection that drives the reading pane, its keys, mouse and context menus,
// and the drag of messages.

#include "uMainController.h"
#include "uMessageRow.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class TMessageListView;

class TMainMessageList : public TMainController
{
public:
    TMainMessageList(TfrmMain &AMain, TMainState &AState);

    // Model, delegate, row metrics, columns and handlers of the list.
    void Setup();

    // Rebuilds the lines from FCurrentPageRows.
    void ApplyMessageSort();
    void lvMessagesColumnClick(int AColumn);
    // Expands or collapses the conversation whose header is at ALine.
    void ToggleConversationExpanded(int ALine);
    // Empties the list (the rows stay in FCurrentPageRows).
    void ClearList();

    void lvMessagesResize();
    void ShowColumnsMenu(const QPoint &AScreenPos);
    void ColumnsMenuItemClick(int ATag);

    bool PreviewLinesActive() const;
    void RefreshMsgRowHeight();
    void InvalidateMsgRow(int AIndex);
    void UpdateSelectionCountLabel();
    void lvMessagesSelectItem();
    // The lines selected, in display order, and the page rows behind them
    // (every row of a selected collapsed conversation; each message once).
    QList<int> SelectedLines() const;
    TMessageRows SelectedMessageRows() const;
    // The line of a message id, -1 when it is not shown.
    int LineOfMsgId(const QString &AMsgId) const;
    // Changes a line's unread mark (the reading pane and read-state commands).
    void SetLineUnread(int ALine, bool AUnread);
    // Applies AEdit to the first page row and to the first line that AIsRow
    // picks (a message whose mark or key changed); AEdit says whether it
    // changed the row. True when either changed.
    bool EditRow(const std::function<bool(const TMessageRow &)> &AIsRow,
                 const std::function<bool(TMessageRow &)> &AEdit);

    // Set while the lines are rebuilt; the selection handler ignores changes then.
    bool FRebuildingList = false;
    int FMessagesColumnOrderAppliedCount = 0;

private:
    bool lvMessagesKeyDown(QKeyEvent *AEvent);
    void lvMessagesMouseDown(QMouseEvent *AEvent);
    // A collapsed conversation header expands; any other line opens.
    void lvMessagesDblClick(int ALine);
    bool lvMessagesMouseMove(QMouseEvent *AEvent);
    void lvMessagesContextPopup(const QPoint &APos, bool AFromKeyboard);
    void StartMessageDrag();
    TMessageListView *View() const;

    bool FResizingMessagesColumns = false;
    int FMsgDragCandidate = -1;
    QPoint FMsgDragStartPos;
    // The conversation whose arrow the last press hit: a double click there
    // only repeats the arrow's click.
    QString FArrowPressMsgId;
};
