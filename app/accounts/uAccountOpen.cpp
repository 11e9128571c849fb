/*
 * Opens the account chosen in the account tree, and paints and handles drag-and-drop on that tree.
 * A change of the current node runs tvMailboxesChange, which clears the mail view when the account
 * differs. It then opens the account on one of three paths: a background Graph fetch, a background
 * IMAP start in the window, or synchronous loading. The Graph path remembers the value it raised
 * FAccountOpenSeq to, and drops its result once that counter has moved on. The viewport event
 * filter turns left-button moves into account drags and sends drag events to tvMailboxesDragOver
 * and tvMailboxesDragDrop, which fill a TMailboxDropInputs for AcceptMailboxDrop; the delegate
 * frames the hover node they store.
 */
#include "uAccountOpen.h"

#include "GraphClient.h"
#include "uAccountLogic.h"
#include "uAccountTree.h"
#include "uDataStore.h"
#include "uFolderNodeData.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Red used for warning captions and for the junk count.
const QColor kWarnColor(204, 0, 0);

// Draws an account node: the name cut with an ellipsis when needed so that
// the unread count and the junk count stay visible.
class TAccountNodeDelegate : public QStyledItemDelegate
{
public:
    TAccountNodeDelegate(TfrmMain &AMain, TMainAccountOpen &AOpen) : QStyledItemDelegate(AMain.tvMailboxes), FMain(AMain), FOpen(AOpen) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The node stores the entry address as a quintptr under kNodeEntryRole. A node without it
        // reads as 0 and gets the default painting.
        const auto *entry =
            reinterpret_cast<const TMailboxEntry *>(AIndex.data(TfrmMain::kNodeEntryRole).value<quintptr>());
        if (!entry) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        QTreeWidget *tree = FMain.tvMailboxes;
        // The current node, not merely a selected one, gets the bold name.
        const bool isCurrent = tree->currentIndex() == AIndex;
        const bool selectedState = AOption.state & QStyle::State_Selected;
        const TCaptionParts parts =
            MailboxCaptionParts(CaptionStateOf(*entry, FMain.MailboxDisplayName(entry)));

        QFont nameFont = AOption.font;
        nameFont.setBold(isCurrent);
        // The count is bold when the name is, or when unread mail waits; the junk text is never
        // bold.
        QFont countFont = nameFont;
        if (parts.CountBold)
            countFont.setBold(true);
        QFont junkFont = AOption.font;
        junkFont.setBold(false);
        // Measured on the device painted on: its resolution may differ from the screen's.
        QPaintDevice *device = APainter->device();
        const QFontMetrics nameMetrics(nameFont, device);
        const int countWidth = parts.Count.isEmpty() ? 0 : QFontMetrics(countFont, device).horizontalAdvance(parts.Count);
        const int junkWidth = parts.Junk.isEmpty() ? 0 : QFontMetrics(junkFont, device).horizontalAdvance(parts.Junk);
        const int nameFull = nameMetrics.horizontalAdvance(parts.Name);

        // x starts 2 px inside the item, and the available width runs to 2 px before the viewport
        // edge rather than the item edge, so the name is cut to what is on screen. With viewport
        // 200 and r.left 40, x is 42 and available is 156.
        QRect r = AOption.rect;
        int x = r.left() + 2;
        const int clientWidth = tree->viewport()->width();
        const int available = clientWidth - x - 2;
        const int w = MailboxNameWidth(nameFull, countWidth, junkWidth, available);
        // The painted rectangle is widened to cover all the text drawn, but never past the
        // viewport width.
        r.setRight(std::min(clientWidth, std::max(r.right(), x + w + countWidth + junkWidth + 2)));

        const QPalette &pal = AOption.palette;
        APainter->save();
        // The whole node is drawn here, so the background is filled by hand, with the highlight
        // brush when selected.
        APainter->fillRect(r, selectedState ? pal.highlight() : pal.base());
        const QColor textColor = selectedState ? pal.highlightedText().color() : pal.text().color();

        APainter->setFont(nameFont);
        // A warning name shows in red unless selected; when selected, the highlighted text colour
        // keeps it readable.
        APainter->setPen(parts.Warning && !selectedState ? kWarnColor : textColor);
        // Elides only when the name is wider than w. At the 24 px minimum, little more than the
        // ellipsis may remain.
        const QString name = w >= nameFull ? parts.Name : nameMetrics.elidedText(parts.Name, Qt::ElideRight, w);
        APainter->drawText(QRect(x, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        x += w;
        if (!parts.Count.isEmpty()) {
            APainter->setFont(countFont);
            // Count colour: the selected text colour when selected, red for a warning, otherwise
            // blue.
            APainter->setPen(selectedState ? textColor : (parts.Warning ? kWarnColor : QColor(Qt::blue)));
            APainter->drawText(QRect(x, r.top(), countWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               parts.Count);
            x += countWidth;
        }
        if (!parts.Junk.isEmpty()) {
            APainter->setFont(junkFont);
            APainter->setPen(selectedState ? textColor : kWarnColor);
            APainter->drawText(QRect(x, r.top(), junkWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               parts.Junk);
        }
        // Frames the node under an accepted drag. The stored persistent index is compared because
        // the delegate only receives indexes.
        if (FOpen.FMailboxDragHoverIndex.isValid() && FOpen.FMailboxDragHoverIndex == AIndex) {
            QPen pen(pal.highlight().color(), 2);
            APainter->setPen(pen);
            APainter->setBrush(Qt::NoBrush);
            APainter->drawRect(r.adjusted(1, 1, -1, -1));
        }
        APainter->restore();
    }

private:
    TfrmMain &FMain;
    TMainAccountOpen &FOpen;
};

} // namespace

// Mouse and drag events of the account tree's viewport.
class TMainAccountOpen::TEvents : public QObject
{
public:
    explicit TEvents(TMainAccountOpen &AOpen, QObject *AParent) : QObject(AParent), FOpen(AOpen) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            // Only a left press arms a drag. FPressPos is stored for any button but is used only
            // while armed.
            FOpen.FPressed = e->button() == Qt::LeftButton;
            FOpen.FPressPos = e->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease:
            FOpen.FPressed = false;
            break;
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            // The drag starts once the pointer has moved the platform drag distance (Manhattan
            // length) with the left button still down. Disarming first prevents a second drag from
            // the same press, and returning true hides this move from the tree.
            if (FOpen.FPressed && (e->buttons() & Qt::LeftButton)
                && (e->position().toPoint() - FOpen.FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
                FOpen.FPressed = false;
                FOpen.StartAccountDrag();
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDragMoveEvent *>(AEvent);
            if (FOpen.tvMailboxesDragOver(e->mimeData(), e->source(), e->position().toPoint()))
                e->acceptProposedAction();
            else if (AEvent->type() == QEvent::DragEnter)
                e->accept(); // keep receiving moves: another node may take it
            else
                e->ignore();
            // Every drag event is consumed here, so the tree's built-in item drag-and-drop never
            // handles them.
            return true;
        }
        case QEvent::DragLeave:
            // Removes the hover frame when the drag leaves the viewport.
            FOpen.SetMailboxDragHover(nullptr);
            return true;
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(AEvent);
            // Ctrl at drop time chooses copy, which is reported back as the drop action. Only a
            // dragged folder passes it on; the other drops ignore it.
            const bool ctrl = e->modifiers() & Qt::ControlModifier;
            FOpen.tvMailboxesDragDrop(e->mimeData(), e->source(), e->position().toPoint(), ctrl);
            e->setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
            e->accept();
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TMainAccountOpen &FOpen;
};

// The controller's state comes from the TMainController base; nothing is set up until Setup runs.
TMainAccountOpen::TMainAccountOpen(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMainAccountOpen::~TMainAccountOpen() = default;

void TMainAccountOpen::Setup()
{
    QTreeWidget *tree = Main.tvMailboxes;
    // The delegate is parented to the tree and holds references to the window and this controller.
    tree->setItemDelegate(new TAccountNodeDelegate(Main, *this));
    // Names are cut to the visible width, so the tree never scrolls sideways.
    tree->header()->setStretchLastSection(true);
    tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setAcceptDrops(true);
    // Drops are enabled on both the widget and its viewport. The events arrive at the viewport,
    // which the filter watches.
    tree->viewport()->setAcceptDrops(true);
    FEvents = new TEvents(*this, tree);
    tree->viewport()->installEventFilter(FEvents);
    // The window is the connection context, so the handler is removed with the window. The
    // previous item is not used.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, &Main,
                     [this](QTreeWidgetItem *current, QTreeWidgetItem *) { tvMailboxesChange(current); });
}

// ---- Opening -------------------------------------------------------------------

void TMainAccountOpen::ClearMailView()
{
    // Clears the list, the page rows, the current folder's id, label and flags, the page label and
    // the preview. The folder tree itself is left alone.
    Main.MessageList().ClearList();
    S.FCurrentPageRows.clear();
    S.FCurrentFolderId.clear();
    S.FCurrentFolderLabel.clear();
    S.FCurrentFolderIsEws = false;
    S.FCurrentFolderIsImap = false;
    Main.lblPageInfo->clear();
    Main.ClearPreview();
}

void TMainAccountOpen::tvMailboxesChange(QTreeWidgetItem *ANode)
{
    // Every change is counted, clearing included. FAccountOpenFailed is reset so that an earlier
    // failure does not stick to the new selection.
    ++S.FMailboxChangeCount;
    S.FAccountOpenFailed = nullptr;
    // Repaints the viewport so the bold caption follows the current node, then cancels any list
    // load of the previous selection.
    Main.tvMailboxes->viewport()->update();
    Main.UpdateMailboxToggleLabel();
    Main.CancelListLoad();

    TMailboxEntry *entry = TfrmMain::NodeEntry(ANode);
    TMainServices &svc = Main.Services();
    // With no entry, raising FAccountOpenSeq makes any background opening still running stale;
    // then everything tied to an account is cleared.
    if (!entry) {
        ++S.FAccountOpenSeq;
        svc.HideLoadingBox();
        Main.tvFolders->clear();
        S.FMailboxRootNode = nullptr;
        ClearMailView();
        Main.UpdateJunkNotice();
        Main.UpdateAutoReplyNotice();
        return;
    }
    // An entry without an address is not opened, no loading box is shown, and FAccountOpenSeq is
    // left unchanged.
    if (entry->Email.isEmpty())
        return;
    Main.SelectSearchMailbox(entry);
    // The view and filters are reset only when the account really changes, so reselecting the same
    // account keeps its filters.
    if (FFilterMailbox != entry) {
        ClearMailView();
        Main.ResetListFilters();
        FFilterMailbox = entry;
        Main.UpdateFlagFilterChoices(entry);
    }
    // Shown before any of the paths; each path hides it itself.
    svc.ShowLoadingBox(&Main, QStringLiteral("Chargement du compte..."));

    // A non-IMAP account with a Graph client opens in the background, unless a synchronous open is
    // forced.
    if (!S.FAccountOpenForceSync && !entry->IsImapAccount() && entry->Client) {
        BeginAsyncAccountOpen(entry);
        return;
    }
    // The synchronous path runs when it is forced, when async IMAP is not allowed, or when
    // BeginAsyncImapAccountOpen declines. Short-circuiting means the IMAP start is tried only when
    // neither of the first two holds.
    if (S.FAccountOpenForceSync || !Main.IsImapAsyncAllowed(entry) || !Main.BeginAsyncImapAccountOpen(entry)) {
        ++S.FAccountOpenSeq;
        // The destructor hides the loading box when the block ends, even if a load step throws.
        struct THide
        {
            TMainServices &Svc;
            ~THide() { Svc.HideLoadingBox(); }
        } hide{svc};
        Main.LoadFolderTree();
        Main.LoadMasterCategories();
        // An empty inbox id makes SelectInboxFolder find the inbox by the IMAP name or the
        // well-known name.
        SelectInboxFolder(entry, QString());
    }
}

void TMainAccountOpen::BeginAsyncAccountOpen(TMailboxEntry *AEntry)
{
    // The client pointer and the address are captured by value, so the worker reads no field of
    // the entry.
    TGraphClient *clientRef = AEntry->Client;
    const QString userEmail = AEntry->Email;

    Main.ResetFolderTree(AEntry); // the root node: the address, children loaded
    ClearMailView();

    // With a known inbox id, a cached list is shown at once and the loading box hidden. Without a
    // cache, the current folder is cleared again, so no folder looks open before the fetch.
    const QString inboxRealId = AEntry->InboxRealId;
    if (!inboxRealId.isEmpty()) {
        S.FCurrentFolderId = inboxRealId;
        S.FCurrentFolderLabel = QStringLiteral("Boîte de réception");
        S.FCurrentPage = 1;
        if (Main.ShowCachedList(AEntry, inboxRealId)) {
            Main.Services().HideLoadingBox();
        } else {
            S.FCurrentFolderId.clear();
            S.FCurrentFolderLabel.clear();
        }
    }

    // This opening's ticket: any later increment of FAccountOpenSeq makes this result stale.
    const int mySeq = ++S.FAccountOpenSeq;
    struct TResult
    {
        TGraphJsonPtr FoldersRoot;
        QString FoldersErr;
        TGraphJsonPtr CatsRoot;
        QString CatsErr;
        QString InboxRealId;
    };
    // Shared by both lambdas: the worker fills it, and the completion reads it afterwards.
    auto result = std::make_shared<TResult>();
    Main.Background().StartCounted(
        [clientRef, userEmail, result] {
            // Stores the message of a failed step instead of letting the exception leave the
            // worker.
            auto capture = [](QString &AError, const auto &AStep) {
                try {
                    AStep();
                } catch (const std::exception &e) {
                    AError = ExceptionText(e);
                }
            };
            capture(result->FoldersErr, [&] { result->FoldersRoot = clientRef->GetMailFolders(userEmail); });
            // Without folders nothing else is fetched. A categories failure is only recorded and
            // does not stop the inbox lookup.
            if (!result->FoldersErr.isEmpty())
                return;
            capture(result->CatsErr, [&] { result->CatsRoot = clientRef->GetMasterCategories(userEmail); });
            // Any failure of the inbox lookup is ignored, leaving InboxRealId empty, so
            // SelectInboxFolder falls back to the well-known-name lookup.
            try {
                const TGraphJsonPtr inbox = clientRef->GetFolder(userEmail, QStringLiteral("inbox"));
                result->InboxRealId = JsonStr(inbox.get(), QStringLiteral("id"), QString());
            } catch (...) {
            }
        },
        [this, AEntry, mySeq, result] {
            if (mySeq != S.FAccountOpenSeq.load())
                return; // a newer opening or selection owns the loading box
            // A selection that moved without a new opening, such as an entry without an address,
            // drops the result but still hides the box.
            if (Main.SelectedMailboxEntry() != AEntry) {
                Main.Services().HideLoadingBox();
                return;
            }
            if (result->FoldersErr.isEmpty()) {
                Main.ApplyGraphRootFolders(result->FoldersRoot.get(), result->InboxRealId);
                Main.ApplyMasterCategories(result->CatsRoot.get(), result->CatsErr);
                SelectInboxFolder(AEntry, result->InboxRealId);
                Main.Services().HideLoadingBox();
            } else {
                // On failure the entry is stored in FAccountOpenFailed, and the cached list, if
                // one was shown, is told that its refresh failed.
                Main.Log(QStringLiteral("Erreur chargement des dossiers : ") + result->FoldersErr);
                S.FAccountOpenFailed = AEntry;
                Main.CachedListRefreshFailed();
                Main.Services().HideLoadingBox();
            }
        });
}

void TMainAccountOpen::SelectInboxFolder(TMailboxEntry *AEntry, const QString &AInboxId)
{
    Main.ReExpandSavedFolders(AEntry);
    QTreeWidgetItem *node = nullptr;
    // IMAP accounts look for INBOX among the root's children. Graph accounts use the id when
    // known, otherwise they ask the server for the well-known inbox.
    if (AEntry && AEntry->IsImapAccount())
        node = FindImapInboxNode();
    else if (!AInboxId.isEmpty())
        node = FindTopFolderNode(AInboxId);
    else
        node = FindWellKnownFolderNode(QStringLiteral("inbox"));
    // With no inbox node found, the inbox is loaded by its well-known name directly and the
    // preview is cleared.
    if (!node) {
        Main.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boite de reception (Inbox)"));
        Main.ClearPreview();
        return;
    }
    OpenFolderNode(node);
}

void TMainAccountOpen::OpenFolderNode(QTreeWidgetItem *ANode)
{
    // setCurrentItem emits no change when the node is already current, so the handler is called
    // directly to reload it.
    if (Main.tvFolders->currentItem() == ANode)
        Main.tvFoldersChange(ANode); // opened again
    else
        Main.tvFolders->setCurrentItem(ANode);
}

// ---- Folder lookups -------------------------------------------------------------

QTreeWidgetItem *TMainAccountOpen::FindTopFolderNode(const QString &AFolderId) const
{
    // Only direct children of the account root are searched, and ids are compared with ASCII case
    // ignored.
    if (AFolderId.isEmpty() || !S.FMailboxRootNode)
        return nullptr;
    for (int i = 0; i < S.FMailboxRootNode->childCount(); ++i) {
        QTreeWidgetItem *child = S.FMailboxRootNode->child(i);
        const TFolderNodeData *data = FolderNodeData(child);
        if (data && SameTextAscii(data->Id, AFolderId))
            return child;
    }
    return nullptr;
}

QTreeWidgetItem *TMainAccountOpen::FindImapInboxNode() const
{
    if (!S.FMailboxRootNode)
        return nullptr;
    for (int i = 0; i < S.FMailboxRootNode->childCount(); ++i) {
        QTreeWidgetItem *child = S.FMailboxRootNode->child(i);
        const TFolderNodeData *data = FolderNodeData(child);
        // Matches an IMAP id of INBOX in any ASCII case, among the root's children only.
        if (data && data->IsImap && SameTextAscii(data->Id, QStringLiteral("INBOX")))
            return child;
    }
    return nullptr;
}

QTreeWidgetItem *TMainAccountOpen::FindImapFolderNode(const QString &AFolderName) const
{
    // Pre-order: each node before its children, children in tree order.
    for (QTreeWidgetItemIterator it(Main.tvFolders); *it; ++it) {
        const TFolderNodeData *data = FolderNodeData(*it);
        // Searches the whole folder tree, not only the root's children, and the first IMAP node
        // with a matching id wins.
        if (data && data->IsImap && SameTextAscii(data->Id, AFolderName))
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem *TMainAccountOpen::FindWellKnownFolderNode(const QString &AWellKnownName) const
{
    const TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // Needs an account root, a selected entry with a client and an address.
    if (!S.FMailboxRootNode || !entry || !entry->Client || entry->Email.isEmpty())
        return nullptr;
    // Asks the server on the calling thread. Any failure, or an id not found among the root's
    // children, gives nullptr.
    try {
        const TGraphJsonPtr folder = entry->Client->GetFolder(entry->Email, AWellKnownName);
        return FindTopFolderNode(JsonStr(folder.get(), QStringLiteral("id"), QString()));
    } catch (...) {
        return nullptr;
    }
}

QString TMainAccountOpen::WellKnownFolderId(TMailboxEntry *AEntry, const QString &AWellKnownName,
                                            TGuarded<QString> &ACachedId)
{
    // Returns the cached id when there is one; otherwise it fetches the id and stores it in
    // ACachedId, even when empty. A failed fetch returns empty and leaves the cache unchanged.
    if (!AEntry)
        return QString();
    const QString cached = ACachedId;
    if (!cached.isEmpty())
        return cached;
    if (!AEntry->Client)
        return QString();
    try {
        const TGraphJsonPtr folder = AEntry->Client->GetFolder(AEntry->Email, AWellKnownName);
        const QString id = JsonStr(folder.get(), QStringLiteral("id"), QString());
        ACachedId = id;
        return id;
    } catch (...) {
        return QString();
    }
}

QString TMainAccountOpen::DraftsFolderId(TMailboxEntry *AEntry)
{
    // The entry's DraftsRealId is used as the cache.
    return AEntry ? WellKnownFolderId(AEntry, QStringLiteral("drafts"), AEntry->DraftsRealId) : QString();
}

QString TMainAccountOpen::DeletedItemsFolderId(TMailboxEntry *AEntry)
{
    // The entry's DeletedItemsRealId is used as the cache.
    return AEntry ? WellKnownFolderId(AEntry, QStringLiteral("deleteditems"), AEntry->DeletedItemsRealId) : QString();
}

bool TMainAccountOpen::IsDeletedItemsView()
{
    // EWS folders and search results never count as deleted items.
    if (S.FCurrentFolderIsEws || S.FIsSearchMode)
        return false;
    if (SameTextAscii(S.FCurrentFolderId, QStringLiteral("deleteditems")))
        return true;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // Otherwise the current folder matches by its real id; this may call the server once to fill
    // the cache.
    return entry && !S.FCurrentFolderId.isEmpty() && SameTextAscii(S.FCurrentFolderId, DeletedItemsFolderId(entry));
}

// ---- Drag and drop ----------------------------------------------------------------

bool TMainAccountOpen::IsMailboxNode(const QTreeWidgetItem *ANode) const
{
    // An account node is one that carries an entry.
    return TfrmMain::NodeEntry(ANode) != nullptr;
}

bool TMainAccountOpen::IsFavoritesDropTarget(const QTreeWidgetItem *ANode) const
{
    // The favourites node and its direct children accept account drops; with no favourites node,
    // nothing does.
    return ANode && S.FFavoritesNode && (ANode == S.FFavoritesNode || ANode->parent() == S.FFavoritesNode);
}

void TMainAccountOpen::SetMailboxDragHover(QTreeWidgetItem *ANode)
{
    // Returning early avoids a repaint on every DragMove over the same node.
    if (ANode == FMailboxDragHoverNode)
        return;
    // Stores both the node, for comparison, and an index, which the delegate uses to draw the
    // frame.
    FMailboxDragHoverNode = ANode;
    FMailboxDragHoverIndex = QPersistentModelIndex();
    if (ANode) {
        // The tree hands out indexes by position only: find the node's row.
        QTreeWidget *tree = Main.tvMailboxes;
        const QRect rect = tree->visualItemRect(ANode);
        FMailboxDragHoverIndex = tree->indexAt(rect.center());
    }
    Main.tvMailboxes->viewport()->update();
}

void TMainAccountOpen::StartAccountDrag()
{
    // Drags the tree's current account. The payload is its address as UTF-8 under kMimeAccount.
    QTreeWidgetItem *node = Main.tvMailboxes->currentItem();
    TMailboxEntry *entry = TfrmMain::NodeEntry(node);
    if (!entry)
        return;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(TfrmMain::kMimeAccount), entry->Email.toUtf8());
    auto *drag = new QDrag(Main.tvMailboxes);
    drag->setMimeData(mime);
    // exec runs until the drop ends, with move as the default action; the hover frame is cleared
    // afterwards.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    SetMailboxDragHover(nullptr);
}

bool TMainAccountOpen::tvMailboxesDragOver(const QMimeData *AData, QObject *ASource, const QPoint &APos)
{
    QTreeWidgetItem *target = Main.tvMailboxes->itemAt(APos);
    TMailboxDropInputs in;
    // The target flags are filled for every source, while AcceptMailboxDrop reads only those of
    // the matching source.
    in.TargetIsAccount = IsMailboxNode(target);
    in.TargetIsFavoritesTarget = IsFavoritesDropTarget(target);
    // Both the format and the source widget must match. Any other drag leaves Source at None,
    // which is refused.
    if (AData && AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeMessages)) && ASource == Main.lvMessages) {
        in.Source = TMailboxDragSource::MessageList;
        const TMailboxEntry *selected = Main.SelectedMailboxEntry();
        // The rules read the current selection and folder flags at this moment, not data carried
        // in the payload.
        in.MessagesSelected = !Main.MessageList().SelectedLines().isEmpty();
        in.SelectedHasGraphClient = selected && selected->Client;
        in.CurrentFolderIsImap = S.FCurrentFolderIsImap;
        in.CurrentFolderIsEws = S.FCurrentFolderIsEws;
    } else if (AData && AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeFolder)) && ASource == Main.tvFolders) {
        in.Source = TMailboxDragSource::FolderTree;
        // The dragged folder is taken to be the folder tree's current item.
        if (const TFolderNodeData *data = FolderNodeData(Main.tvFolders->currentItem())) {
            in.DraggedFolderId = data->Id;
            in.DraggedFolderIsEws = data->IsEws;
        }
    } else if (AData && AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeAccount)) && ASource == Main.tvMailboxes) {
        in.Source = TMailboxDragSource::AccountTree;
        in.DraggedIsAccount = IsMailboxNode(Main.tvMailboxes->currentItem());
    }
    const bool accepted = AcceptMailboxDrop(in);
    // The hover frame follows the answer, so a refused node shows no frame.
    SetMailboxDragHover(accepted ? target : nullptr);
    return accepted;
}

void TMainAccountOpen::tvMailboxesDragDrop(const QMimeData *AData, QObject *ASource, const QPoint &APos, bool ACtrl)
{
    // The frame is cleared before the action runs.
    SetMailboxDragHover(nullptr);
    QTreeWidgetItem *target = Main.tvMailboxes->itemAt(APos);
    TMailboxEntry *targetEntry = TfrmMain::NodeEntry(target);
    // The target is resolved before this check, and each branch below acts only when its own
    // conditions hold at drop time.
    if (!AData)
        return;
    if (AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeMessages)) && ASource == Main.lvMessages) {
        // ACtrl is not passed on for messages; they need a selection, a selected account, a
        // non-EWS folder and an account target.
        if (!Main.MessageList().SelectedLines().isEmpty() && Main.SelectedMailboxEntry() && !S.FCurrentFolderIsEws
            && targetEntry)
            Main.DoMoveOrCopySelectedMessages(false, targetEntry);
    } else if (AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeFolder)) && ASource == Main.tvFolders) {
        if (targetEntry)
            Main.MoveFolderWithPicker(targetEntry, ACtrl);
    } else if (AData->hasFormat(QString::fromLatin1(TfrmMain::kMimeAccount)) && ASource == Main.tvMailboxes) {
        // The dragged account is the selected one. Dropped on the favourites node itself, which
        // has no entry, an empty before-address puts it at the end of the list.
        TMailboxEntry *dragged = Main.SelectedMailboxEntry();
        if (dragged && IsFavoritesDropTarget(target))
            Main.InsertFavorite(dragged->Email, targetEntry ? targetEntry->Email : QString());
    }
}

// ---- Forwarders of the window ---------------------------------------------------

void TfrmMain::tvMailboxesChange(QTreeWidgetItem *ANode)
{
    // Each of these window methods hands the call to FAccountOpen unchanged.
    FAccountOpen->tvMailboxesChange(ANode);
}

void TfrmMain::SelectInboxFolder(TMailboxEntry *AEntry, const QString &AInboxId)
{
    FAccountOpen->SelectInboxFolder(AEntry, AInboxId);
}

QTreeWidgetItem *TfrmMain::FindTopFolderNode(const QString &AFolderId) const
{
    return FAccountOpen->FindTopFolderNode(AFolderId);
}

QTreeWidgetItem *TfrmMain::FindWellKnownFolderNode(const QString &AWellKnownName) const
{
    return FAccountOpen->FindWellKnownFolderNode(AWellKnownName);
}

QTreeWidgetItem *TfrmMain::FindImapInboxNode() const
{
    return FAccountOpen->FindImapInboxNode();
}

QTreeWidgetItem *TfrmMain::FindImapFolderNode(const QString &AFolderName) const
{
    return FAccountOpen->FindImapFolderNode(AFolderName);
}

QString TfrmMain::DraftsFolderId(TMailboxEntry *AEntry)
{
    return FAccountOpen->DraftsFolderId(AEntry);
}

QString TfrmMain::WellKnownFolderId(TMailboxEntry *AEntry, const QString &AWellKnownName, TGuarded<QString> &ACachedId)
{
    return FAccountOpen->WellKnownFolderId(AEntry, AWellKnownName, ACachedId);
}

QString TfrmMain::DeletedItemsFolderId(TMailboxEntry *AEntry)
{
    return FAccountOpen->DeletedItemsFolderId(AEntry);
}

bool TfrmMain::IsDeletedItemsView()
{
    return FAccountOpen->IsDeletedItemsView();
}
