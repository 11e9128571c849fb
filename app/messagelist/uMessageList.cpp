/*
 * Runs the main window's message list. Setup sets the row metrics and connects the view's header,
 * selection, key, mouse and resize callbacks to this controller. ApplyMessageSort is the one
 * rebuild path: it sorts the page rows held in the shared state S, builds the list lines (grouped
 * by conversation when that setting is on), resets the model, then restores the selection and the
 * top line by message id. Column clicks and conversation toggles both end in that rebuild.
 * FRebuildingList and FResizingMessagesColumns stop the signals fired during a rebuild or a column
 * resize from re-entering those paths.
 */
#include "uMessageList.h"

#include "uAppSettings.h"
#include "uDeleteUndoLogic.h"
#include "uListFilterBar.h"
#include "uMain.h"
#include "uMessageListLogic.h"
#include "uMessageListView.h"
#include "uMessageMarks.h"
#include "uSettingsWriteGuard.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

TMainMessageList::TMainMessageList(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMessageListView *TMainMessageList::View() const
{
    return Main.lvMessages;
}

// The metrics are filled before RefreshMsgRowHeight, which derives the row height from them.
void TMainMessageList::Setup()
{
    TMessageListView *view = View();
    view->BindHoveredLine(&S.FHoveredMsgIndex);
    // The lookup reads S.FCategoryColors at paint time, so a change to that map shows on the next
    // repaint; a name missing from it gives 0.
    view->Delegate()->CategoryColor = [this](const QString &name) { return S.FCategoryColors.value(name, 0); };
    const QFontMetrics native(view->font());
    QFont bigger = view->font();
    // Preview lines use a font one point larger than the list's own.
    bigger.setPointSizeF(bigger.pointSizeF() + 1);
    const QFontMetrics preview(bigger);
    TMessageRowMetrics &m = view->Delegate()->Metrics;
    m.NativeLineTop = 2;
    // A line's full height (accents and descenders included), not the ink of "Hg".
    m.NativeLineHeight = native.height();
    m.PreviewLineHeight = preview.height();
    // Example: a native height of 16 and a preview height of 18 put the first preview line at
    // 2+16+1=19 and the second at 19+18+2=39.
    m.PreviewLine1Top = m.NativeLineTop + m.NativeLineHeight + 1;
    m.PreviewLine2Top = m.PreviewLine1Top + m.PreviewLineHeight + 2;
    RefreshMsgRowHeight();

    QHeaderView *header = view->header();
    // Interactive mode leaves every width to lvMessagesResize and the user.
    for (int col = 0; col < kMessageColumnCount; ++col)
        header->setSectionResizeMode(col, QHeaderView::Interactive);
    lvMessagesResize();

    QObject::connect(header, &QHeaderView::sectionClicked, &Main, [this](int col) { lvMessagesColumnClick(col); });
    QObject::connect(header, &QWidget::customContextMenuRequested, &Main,
                     [this, header](const QPoint &p) { ShowColumnsMenu(header->mapToGlobal(p)); });
    // A hidden (zero-width) column is not dragged open with the mouse.
    QObject::connect(header, &QHeaderView::sectionResized, &Main, [header](int col, int, int size) {
        if (size > 0 && header->isSectionHidden(col))
            header->hideSection(col);
    });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &Main,
                     [this] { lvMessagesSelectItem(); });
    // Each action's data() is its column tag, an index into MessageColumnKeys.
    for (QAction *a : Main.FColumnsMenu->actions())
        QObject::connect(a, &QAction::triggered, &Main, [this, a] { ColumnsMenuItemClick(a->data().toInt()); });
    view->OnKeyDown = [this](QKeyEvent *e) { return lvMessagesKeyDown(e); };
    view->OnMouseDown = [this](QMouseEvent *e) { lvMessagesMouseDown(e); };
    view->OnMouseMove = [this](QMouseEvent *e) { return lvMessagesMouseMove(e); };
    // Releasing the button drops the drag candidate, so a later move starts no drag.
    view->OnMouseUp = [this] { FMsgDragCandidate = -1; };
    QObject::connect(view, &QAbstractItemView::doubleClicked, &Main,
                     [this](const QModelIndex &AIndex) { lvMessagesDblClick(AIndex.row()); });
    view->OnContextPopup = [this](const QPoint &p, bool kb) { lvMessagesContextPopup(p, kb); };
    view->OnResize = [this] { lvMessagesResize(); };
}

// ---- Rebuild ----

void TMainMessageList::ApplyMessageSort()
{
    TMessageListView *view = View();
    TMessageListModel *model = view->Model();
    // What the user sees now: the top line and the selection, by message id.
    // The same rows rebuilt (a sort, a conversation opened) keep the message
    // at the top where it was; new rows (another page, a reload) keep it only
    // when the user had scrolled down, so that new mail at the top shows.
    QString topId;
    const int topLine = view->TopLine();
    if (topLine > 0 || (topLine == 0 && model->HoldsRows(S.FCurrentPageRows)))
        topId = model->RowAt(topLine).MsgId;
    // The selection is kept by MsgId because line positions change with the new order and
    // grouping.
    QSet<QString> selectedIds;
    for (int line : view->SelectedLines())
        selectedIds.insert(model->RowAt(line).MsgId);

    // The rows are shared with the page, not copied: only their order is sorted.
    TMessageRows rows = S.FCurrentPageRows;
    QList<int> order = AllRows(rows);
    // A sort column below 0 leaves the rows in page order.
    if (S.FSortColumn >= 0)
        SortRowOrder(rows, order, S.FSortColumn, S.FSortAscending);
    QList<TListEntry> entries =
        BuildListEntries(rows, order, AppSettings::ShowByConversation, S.FExpandedConversations);

    // While set, lvMessagesSelectItem ignores the selection signals from Reset and from the
    // reselection below, so the preview is not reloaded for each change.
    FRebuildingList = true;
    view->setUpdatesEnabled(false);
    model->Reset(std::move(rows), std::move(entries));
    try {
        QItemSelection again;
        for (const QString &id : std::as_const(selectedIds)) {
            const int line = model->LineOfMsgId(id);
            // A selected message that no longer has a line of its own gives -1 and is dropped from
            // the selection.
            if (line >= 0)
                again.select(model->index(line, 0), model->index(line, kMessageColumnCount - 1));
        }
        if (!again.isEmpty())
            view->selectionModel()->select(again, QItemSelectionModel::Select);
    } catch (...) {
        // A selection that cannot be restored is simply not restored.
    }
    // Refilled lists start at their first line; a message that was at the top
    // and is still there goes back to the top.
    view->scrollToTop();
    const int foundTop = topId.isEmpty() ? -1 : model->LineOfMsgId(topId);
    // A top line of 0 needs no scroll because scrollToTop already put it there.
    if (foundTop > 0)
        view->scrollTo(model->index(foundTop, 0), QAbstractItemView::PositionAtTop);
    view->setUpdatesEnabled(true);
    FRebuildingList = false;

    UpdateSelectionCountLabel();
    Main.ReadingPane().UpdateMessageButtons();
    const QList<int> selected = view->SelectedLines();
    // The preview changes only when the number of selected lines differs from the number of ids
    // kept; e.g. two ids of which one has no line leave one selected line, whose preview is
    // loaded.
    if (selected.size() != selectedIds.size()) {
        if (selected.size() == 1)
            Main.Services().LoadPreviewForItem(selected.front());
        else
            Main.ClearPreview();
    }
    Main.RememberCurrentList();
}

void TMainMessageList::lvMessagesColumnClick(int AColumn)
{
    if (!IsSortableColumn(AColumn))
        return;
    // Clicking the sorted column reverses it; any other sortable column starts ascending.
    if (AColumn == S.FSortColumn) {
        S.FSortAscending = !S.FSortAscending;
    } else {
        S.FSortColumn = AColumn;
        S.FSortAscending = true;
    }
    ApplyMessageSort();
}

void TMainMessageList::ToggleConversationExpanded(int ALine)
{
    TMessageListModel *model = View()->Model();
    // Only a header line (GroupCount above 0) toggles; this also ignores -1 from LineOfMsgId when
    // the header is gone.
    if (ALine < 0 || ALine >= model->LineCount() || model->EntryAt(ALine).GroupCount <= 0)
        return;
    const QString conv = model->RowAt(ALine).ConversationId;
    if (S.FExpandedConversations.contains(conv))
        S.FExpandedConversations.remove(conv);
    else
        S.FExpandedConversations.insert(conv, true);
    ApplyMessageSort();
}

void TMainMessageList::ClearList()
{
    View()->clearSelection();
    View()->Model()->Clear();
    // The hovered index points into the lines just removed.
    S.FHoveredMsgIndex = -1;
}

// ---- Columns ----

void TMainMessageList::lvMessagesResize()
{
    // Changing sections below can resize the view again; the flag stops that nested call.
    if (FResizingMessagesColumns)
        return;
    TMessageListView *view = View();
    QHeaderView *header = view->header();
    QList<int> widths(kMessageColumnCount);
    for (int c = 0; c < kMessageColumnCount; ++c)
        widths[c] = header->isSectionHidden(c) ? 0 : header->sectionSize(c);
    // ComputeMessageColumnWidths fills widths from the viewport width and the visible-columns
    // setting; when it returns false, only the four mark columns are applied and the other columns
    // keep their current sizes.
    const bool all = ComputeMessageColumnWidths(view->viewport()->width(), AppSettings::MessagesVisibleColumns, widths);
    FResizingMessagesColumns = true;
    for (int c = 0; c < kMessageColumnCount; ++c) {
        const bool fixed = c == kColImportance || c == kColAttachment || c == kColReplied || c == kColFlag;
        if (!all && !fixed)
            continue;
        // A width of 0 or less hides the column rather than drawing it empty.
        if (widths[c] <= 0) {
            header->setSectionHidden(c, true);
        } else {
            header->setSectionHidden(c, false);
            header->resizeSection(c, widths[c]);
        }
    }
    FResizingMessagesColumns = false;
    // The display order is forced only on the first five calls; after that the header's order is
    // left as it is.
    if (FMessagesColumnOrderAppliedCount < 5) {
        ++FMessagesColumnOrderAppliedCount;
        const QList<int> order = MessageColumnDisplayOrder();
        for (int visual = 0; visual < order.size(); ++visual) {
            // Positions are fixed front to back; e.g. if order[0] sits at visual 2, moveSection(2,
            // 0) brings it first before visual 1 is handled.
            const int from = header->visualIndex(order[visual]);
            if (from != visual)
                header->moveSection(from, visual);
        }
    }
}

void TMainMessageList::ShowColumnsMenu(const QPoint &AScreenPos)
{
    const QString option = AppSettings::MessagesVisibleColumns;
    for (QAction *a : Main.FColumnsMenu->actions()) {
        const int tag = a->data().toInt();
        // Actions whose tag falls outside MessageColumnKeys keep their check state.
        if (tag >= 0 && tag < MessageColumnKeys().size())
            a->setChecked(IsMessageColumnVisible(option, QString::fromLatin1(MessageColumnKeys()[tag].Key)));
    }
    Main.FColumnsMenu->popup(AScreenPos);
}

void TMainMessageList::ColumnsMenuItemClick(int ATag)
{
    QString next;
    // ToggleMessageColumn reports false when the change would leave no column visible; the setting
    // is then left unchanged.
    if (!ToggleMessageColumn(AppSettings::MessagesVisibleColumns, ATag, next)) {
        Main.Log(QStringLiteral("Au moins une colonne doit rester visible."));
        return;
    }
    AppSettings::MessagesVisibleColumns.Set(next);
    SaveAppSettingsOrTell(Main.Services().DialogService());
    // The widths are recomputed for the new set of visible columns.
    lvMessagesResize();
}

// ---- Rows ----

bool TMainMessageList::PreviewLinesActive() const
{
    // IMAP folders have a preview setting of their own, except in search mode, which uses the
    // general one.
    if (S.FCurrentFolderIsImap && !S.FIsSearchMode)
        return AppSettings::ShowMessagePreviewLinesImap;
    return AppSettings::ShowMessagePreviewLines;
}

void TMainMessageList::RefreshMsgRowHeight()
{
    TMessageListDelegate *d = View()->Delegate();
    const TMessageRowMetrics &m = d->Metrics;
    d->PreviewLines = PreviewLinesActive();
    // With the numbers above, a row is 39+18+2=59 high with preview lines and 2+16+2=20 without.
    d->RowHeight = d->PreviewLines ? m.PreviewLine2Top + m.PreviewLineHeight + 2
                                   : m.NativeLineTop + m.NativeLineHeight + 2;
    // Rows are measured anew from the delegate.
    View()->doItemsLayout();
    View()->viewport()->update();
}

void TMainMessageList::InvalidateMsgRow(int AIndex)
{
    View()->RepaintLine(AIndex);
}

void TMainMessageList::UpdateSelectionCountLabel()
{
    const int n = int(View()->SelectedLines().size());
    Main.lblSelectionCount->setText(n > 0 ? QStringLiteral("%1 sélectionné(s)").arg(n) : QString());
}

QList<int> TMainMessageList::SelectedLines() const
{
    return View()->SelectedLines();
}

// Each line passes its GroupCount and conversation id, so RowsOfSelectedLines can map header lines
// back to page rows; the result comes from S.FCurrentPageRows rather than the model.
TMessageRows TMainMessageList::SelectedMessageRows() const
{
    const TMessageListModel *model = View()->Model();
    QList<TSelectedLine> lines;
    for (int line : View()->SelectedLines()) {
        const TMessageRow &row = model->RowAt(line);
        lines.append({row.MsgId, row.Mailbox ? row.Mailbox->Email : QString(), model->EntryAt(line).GroupCount,
                      row.ConversationId, row.ParentFolderId});
    }
    return RowsOfSelectedLines(S.FCurrentPageRows, lines, AppSettings::ShowByConversation, S.FExpandedConversations);
}

int TMainMessageList::LineOfMsgId(const QString &AMsgId) const
{
    return View()->Model()->LineOfMsgId(AMsgId);
}

void TMainMessageList::SetLineUnread(int ALine, bool AUnread)
{
    View()->Model()->SetLineUnread(ALine, AUnread);
}

// Edits the first matching page row and, separately, the first matching model line. The line is
// edited on a copy and written back only when AEdit reports a change. AEdit can therefore run
// twice for one message. The result is true when either edit reported a change.
bool TMainMessageList::EditRow(const std::function<bool(const TMessageRow &)> &AIsRow,
                               const std::function<bool(TMessageRow &)> &AEdit)
{
    bool changed = false;
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (AIsRow(row)) {
            changed = AEdit(row);
            break;
        }
    }
    // Without a view, only the page rows are edited.
    TMessageListModel *model = View() ? View()->Model() : nullptr;
    for (int line = 0; model && line < model->LineCount(); ++line) {
        if (!AIsRow(model->RowAt(line)))
            continue;
        TMessageRow row = model->RowAt(line);
        if (AEdit(row)) {
            model->UpdateLineRow(line, row);
            changed = true;
        }
        break;
    }
    return changed;
}

void TMainMessageList::lvMessagesSelectItem()
{
    if (FRebuildingList)
        return;
    const QList<int> selected = View()->SelectedLines();
    // A deferred reload waits until at most one line is selected, and runs from the event loop
    // after this handler returns.
    if (S.FListReloadDeferred && selected.size() <= 1)
        QTimer::singleShot(0, &Main, [this] { Main.RunDeferredListReload(); });
    UpdateSelectionCountLabel();
    Main.ReadingPane().UpdateMessageButtons();
    if (selected.size() == 1)
        Main.Services().LoadPreviewForItem(selected.front());
    else
        Main.ClearPreview();
}

// ---- Keys and mouse ----

bool TMainMessageList::lvMessagesKeyDown(QKeyEvent *AEvent)
{
    // The keypad flag is masked so keypad keys match the stored shortcuts.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && AEvent->key() == Qt::Key_A) {
        View()->setUpdatesEnabled(false);
        View()->selectAll();
        View()->setUpdatesEnabled(true);
        return true;
    }
    if (mods == Qt::ControlModifier && AEvent->key() == Qt::Key_C) {
        Main.Services().RunMessageCommand(QStringLiteral("CopyToClipboard"));
        return true;
    }
    // The keypad's Enter counts as Enter.
    const int key = AEvent->key() == Qt::Key_Enter ? int(Qt::Key_Return) : AEvent->key();
    const QKeyCombination pressed(mods, Qt::Key(key));
    for (const char *action :
         {"MailOpen", "MailDelete", "MailReply", "MailReplyAll", "MailForward", "MailForwardAttach"}) {
        const QKeySequence shortcut = Main.Services().ShortcutOf(QString::fromLatin1(action));
        // Only the first key combination of each shortcut is compared with the key pressed.
        if (!shortcut.isEmpty() && shortcut[0] == pressed) {
            // Delete goes through the toolbar's click handler rather than the command runner.
            if (qstrcmp(action, "MailDelete") == 0)
                Main.tbDeleteClick();
            else
                Main.Services().RunMessageCommand(QString::fromLatin1(action));
            return true;
        }
    }
    // Returns true for the keys handled here; false for any other key.
    return false;
}

void TMainMessageList::lvMessagesMouseDown(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    TMessageListView *view = View();
    const QPoint pos = AEvent->position().toPoint();
    const QModelIndex at = view->indexAt(pos);
    // The pressed line and position are kept so that lvMessagesMouseMove can measure the drag
    // distance.
    FMsgDragCandidate = at.isValid() ? at.row() : -1;
    FMsgDragStartPos = pos;
    FArrowPressMsgId.clear();
    if (!at.isValid() || !AppSettings::ShowByConversation || view->Model()->EntryAt(at.row()).GroupCount <= 0)
        return;
    const int subjectLeft = view->header()->sectionViewportPosition(kColSubject);
    // The arrow zone is the first 20 pixels of the subject column; e.g. a subject column at x=120
    // takes clicks from 120 to 140.
    if (pos.x() < subjectLeft || pos.x() > subjectLeft + 20)
        return;
    // The arrow of a conversation: toggled once the click is handled, the
    // header found again by its id.
    const QString id = view->Model()->RowAt(at.row()).MsgId;
    FArrowPressMsgId = id;
    // The toggle runs after the click's own selection handling; the header is looked up again by
    // id because the rebuild moves lines.
    QTimer::singleShot(0, &Main, [this, id] { ToggleConversationExpanded(LineOfMsgId(id)); });
}

void TMainMessageList::lvMessagesDblClick(int ALine)
{
    const QList<int> selected = View()->SelectedLines();
    if (selected.isEmpty())
        return;
    // The line clicked when it is selected, else the first selected one.
    const int line = selected.contains(ALine) ? ALine : selected.front();
    const TMessageListModel *model = View()->Model();
    // The double click's first press hit the arrow and already toggled the conversation, so
    // nothing is opened.
    if (!FArrowPressMsgId.isEmpty() && model->RowAt(line).MsgId == FArrowPressMsgId) {
        FArrowPressMsgId.clear();
        return;
    }
    // A double click on a collapsed header expands it; on an expanded header it opens that line's
    // message.
    if (AppSettings::ShowByConversation && model->EntryAt(line).GroupCount > 0
        && !S.FExpandedConversations.contains(model->RowAt(line).ConversationId)) {
        ToggleConversationExpanded(line);
        return;
    }
    Main.ReadingPane().OpenMessageWindow(line, false);
}

bool TMainMessageList::lvMessagesMouseMove(QMouseEvent *AEvent)
{
    if (FMsgDragCandidate < 0 || !(AEvent->buttons() & Qt::LeftButton))
        return false;
    const QPoint d = AEvent->position().toPoint() - FMsgDragStartPos;
    const int threshold = QApplication::startDragDistance();
    // A drag starts once either axis reaches the platform's drag distance; e.g. with a threshold
    // of 10, a move of (4, 12) starts one.
    if (std::abs(d.x()) < threshold && std::abs(d.y()) < threshold)
        return false;
    FMsgDragCandidate = -1;
    if (View()->SelectedLines().isEmpty())
        return false;
    StartMessageDrag();
    return true;
}

void TMainMessageList::StartMessageDrag()
{
    QByteArray payload;
    for (const TMessageRow &row : SelectedMessageRows()) {
        // Each line of the payload is the address, U+0001, the message id, U+0001, the folder id,
        // then a newline; a row without a mailbox gives an empty address.
        payload += (row.Mailbox ? row.Mailbox->Email : QString()).toUtf8() + '\x01' + row.MsgId.toUtf8() + '\x01'
                   + row.ParentFolderId.toUtf8() + '\n';
    }
    auto *data = new TMessageDragData(payload, Main.SelectedMessagesAsVirtualFiles());
    auto *drag = new QDrag(View());
    drag->setMimeData(data);
    // exec runs the drag until the drop ends; a move is the default action.
    const Qt::DropAction action = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // A drop outside the program's windows that took the files.
    if (action != Qt::IgnoreAction && !drag->target() && data->FilesRequested())
        Main.Log(QStringLiteral("%1 message(s) déposé(s) hors de l'application.").arg(data->Files().size()));
}

void TMainMessageList::lvMessagesContextPopup(const QPoint &APos, bool AFromKeyboard)
{
    TMessageListView *view = View();
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // A menu exists only for a mailbox entry with a client or for an IMAP folder; a keyboard popup
    // needs a selection, a mouse popup a line under the pointer.
    const bool hasMenu = (entry && entry->Client) || S.FCurrentFolderIsImap;
    const bool overItem = AFromKeyboard ? !view->SelectedLines().isEmpty() : view->indexAt(APos).isValid();
    if (!hasMenu || !overItem)
        return;
    Main.MessageMarks().PopupMessages(view->viewport()->mapToGlobal(APos));
}

// ---- The window's names for the list ----

void TfrmMain::ApplyMessageSort() { FMessageList->ApplyMessageSort(); }
// The window forwards these calls to the list controller held in FMessageList.
void TfrmMain::UpdateSelectionCountLabel() { FMessageList->UpdateSelectionCountLabel(); }
void TfrmMain::RefreshMsgRowHeight() { FMessageList->RefreshMsgRowHeight(); }
void TfrmMain::InvalidateMsgRow(int AIndex) { FMessageList->InvalidateMsgRow(AIndex); }
