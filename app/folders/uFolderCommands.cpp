/*
 * Handles the folder tree's context menu, its keys and its drag and drop, and runs folder create,
 * rename, delete and trash-emptying for IMAP and JMAP accounts, Microsoft 365 accounts through
 * entry->Client, and archive folders through the EWS client. TTreeEvents filters the tree's and
 * viewport's events and forwards them to the tv* handlers, which read the current node's
 * TFolderNodeData and the shared TMainState S. After a change on the server, most paths rebuild
 * the tree and reselect the shown folder. They rewrite S.FCurrentFolderId and the saved expanded
 * folders when an IMAP folder is renamed or moved. A command that would need the IMAP main session
 * while a transfer holds it is refused first.
 */
#include "uFolderCommands.h"
#include "uImapBusy.h"

#include "uFolderCommandsShared.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uFolderCommandsLogic.h"
#include "uFolderTree.h"
#include "uImapClient.h"
#include "uInputBox.h"
#include "uJmapImapAdapter.h"
#include "uMain.h"
#include "uMessageBox.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uSettingsWriteGuard.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

using namespace folder_commands;

// The private type of a folder dragged from the folder tree (its id).
const QString kFolderDragType = QString::fromLatin1(TfrmMain::kMimeFolder);
// Time a drag must rest on a collapsed node before the node expands.
constexpr int kHoverExpandMs = 700;

// The account root (empty id) and the archive root are nodes but not folders that can be renamed,
// deleted or moved.
bool IsRealFolder(const TFolderNodeData *AData)
{
    return AData && !AData->Id.isEmpty() && AData->Id != kArchiveRootId;
}

// A shown folder that lay inside a folder renamed or moved from AOld to ANew
// keeps being shown under its new name.
QString FollowRename(const QString &AShown, const QString &AOld, const QString &ANew, const QString &ADelimiter)
{
    // Example with delimiter "/": renaming "INBOX/A" to "Arch/A" turns "INBOX/A/B" into
    // "Arch/A/B". "INBOX/AB" and "INBOX/A" itself stay unchanged, so callers handle the renamed
    // folder itself separately.
    if (AShown.startsWith(AOld + ADelimiter))
        return ANew + AShown.mid(AOld.size());
    return AShown;
}

} // namespace

// Mouse, key and drag events of the folder tree.
class TMainFolderCommands::TTreeEvents : public QObject
{
public:
    explicit TTreeEvents(TMainFolderCommands &AOwner) : FOwner(AOwner) {}

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The filter is installed on both the tree and its viewport. Key presses arrive on the
        // tree, while mouse and drag events arrive on the viewport.
        QTreeWidget *tree = FOwner.Main.tvFolders;
        if (AWatched == tree && AEvent->type() == QEvent::KeyPress) {
            auto *e = static_cast<QKeyEvent *>(AEvent);
            return FOwner.tvFoldersKeyDown(e->key(), e->modifiers());
        }
        if (AWatched != tree->viewport())
            return false;
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            const QPoint pos = e->position().toPoint();
            // A right click on a folder node opens the menu and consumes the click. A right click
            // elsewhere is left to the tree.
            if (e->button() == Qt::RightButton) {
                QTreeWidgetItem *node = tree->itemAt(pos);
                if (FolderNodeData(node)) {
                    FOwner.tvFoldersMouseDown(node, e->globalPosition().toPoint());
                    return true;
                }
                return false;
            }
            // A drag can start only from a left press on a node; (-1,-1) marks that no press is
            // armed.
            FPressPos = e->button() == Qt::LeftButton && tree->itemAt(pos) ? pos : QPoint(-1, -1);
            return false;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            if (FPressPos.x() < 0 || !(e->buttons() & Qt::LeftButton))
                return false;
            // Below the platform's drag distance the move is treated as a click, not as a drag
            // start.
            if ((e->position().toPoint() - FPressPos).manhattanLength() < QApplication::startDragDistance())
                return false;
            // Disarming before StartFolderDrag keeps further moves from starting a second drag,
            // since the drag runs inside that call.
            FPressPos = QPoint(-1, -1);
            FOwner.StartFolderDrag();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDragMoveEvent *>(AEvent);
            if (FOwner.tvFoldersDragOver(e->mimeData(), e->source(), tree->itemAt(e->position().toPoint())))
                e->acceptProposedAction();
            else if (AEvent->type() == QEvent::DragEnter)
                e->accept(); // keeps the moves coming, for the expansion on hover
            else
                e->ignore();
            return true;
        }
        case QEvent::DragLeave:
            // Forgetting the hover node stops a pending hover timer from expanding anything.
            FOwner.FDragHoverNode = nullptr;
            return true;
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(AEvent);
            const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
            FOwner.tvFoldersDragDrop(e->mimeData(), e->source(), tree->itemAt(e->position().toPoint()), ctrl);
            // Ctrl turns the drop into a copy, and the drop is accepted whether or not
            // tvFoldersDragDrop did anything.
            e->setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
            e->accept();
            return true;
        }
        default:
            return false;
        }
    }

private:
    TMainFolderCommands &FOwner;
    QPoint FPressPos{-1, -1};
};

TMainFolderCommands::TMainFolderCommands(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMainFolderCommands::~TMainFolderCommands()
{
    // FEvents is owned by raw pointer and created in Setup, so the destructor frees it.
    delete FEvents;
}

void TMainFolderCommands::Setup()
{
    // The menu has Main as its parent, so Qt frees it together with the window.
    pmFolderActions = new QMenu(&Main);
    pmFolderActions->setObjectName(QStringLiteral("pmFolderActions"));
    miCreateSubfolder = pmFolderActions->addAction(QStringLiteral("Créer un sous-dossier..."));
    miRenameFolder = pmFolderActions->addAction(QStringLiteral("Renommer le dossier..."));
    miDeleteFolder = pmFolderActions->addAction(QStringLiteral("Supprimer le dossier"));
    miMoveFolder = pmFolderActions->addAction(QStringLiteral("Déplacer le dossier..."));
    // The separator and the empty-trash item are shown only for the trash, by tvFoldersMouseDown.
    miEmptySep = pmFolderActions->addSeparator();
    miEmptyDeletedItems = pmFolderActions->addAction(QStringLiteral("Vider la corbeille"));
    QObject::connect(miCreateSubfolder, &QAction::triggered, &Main, [this] { CreateSubfolderMenuClick(); });
    QObject::connect(miRenameFolder, &QAction::triggered, &Main, [this] { RenameFolderMenuClick(); });
    QObject::connect(miDeleteFolder, &QAction::triggered, &Main, [this] { DeleteFolderMenuClick(); });
    QObject::connect(miMoveFolder, &QAction::triggered, &Main, [this] { MoveFolderMenuClick(); });
    QObject::connect(miEmptyDeletedItems, &QAction::triggered, &Main, [this] { EmptyDeletedItemsMenuClick(); });

    FEvents = new TTreeEvents(*this);
    Main.tvFolders->installEventFilter(FEvents);
    Main.tvFolders->viewport()->installEventFilter(FEvents);
    Main.tvFolders->setAcceptDrops(true);
    // The viewport must accept drops too, since drag events arrive on it.
    Main.tvFolders->viewport()->setAcceptDrops(true);
}

TMailboxEntry *TMainFolderCommands::SelectedEntry() const
{
    return Main.SelectedMailboxEntry();
}

TFolderNodeData *TMainFolderCommands::SelectedNodeData() const
{
    return FolderNodeData(Main.tvFolders->currentItem());
}

void TMainFolderCommands::Rebuild()
{
    ReloadFolderTree();
    // The shown folder is selected again by id because the reload replaced every node.
    if (!S.FCurrentFolderId.isEmpty())
        Main.SelectFolderById(S.FCurrentFolderId);
}

void TMainFolderCommands::ReloadFolderTree()
{
    Main.LoadFolderTree();
    Main.ReExpandSavedFolders(SelectedEntry());
}

void TMainFolderCommands::FollowRenameInExpandedFolders(TMailboxEntry *AEntry, const QString &AOld,
                                                        const QString &ANew, const QString &ADelimiter)
{
    if (!AEntry)
        return;
    QStringList ids = AEntry->ExpandedFolderIds;
    bool changed = false;
    for (QString &id : ids) {
        // An id equal to the old name (SameId) becomes the new name. An id below it is rewritten
        // by FollowRename, and any other id is kept.
        const QString followed = SameId(id, AOld) ? ANew : FollowRename(id, AOld, ANew, ADelimiter);
        changed = changed || followed != id;
        id = followed;
    }
    // The settings are written only when at least one saved id changed.
    if (!changed)
        return;
    AEntry->ExpandedFolderIds = ids;
    RunSettingsWriteOrTell([&] { SetMailboxExpandedFolders(AEntry->Email, ids); }, Main.Services().DialogService());
}

void TMainFolderCommands::ForgetShownFolder()
{
    // Every trace of the shown folder is cleared, including its page rows, list and preview, so
    // that nothing still refers to a folder that is gone.
    S.FCurrentFolderId.clear();
    S.FCurrentFolderLabel.clear();
    S.FCurrentFolderIsImap = false;
    S.FCurrentFolderIsEws = false;
    S.FCurrentPageRows.clear();
    Main.MessageList().ClearList();
    Main.ClearPreview();
}

bool TMainFolderCommands::ImapSessionFree(TMailboxEntry *AEntry)
{
    // The main session is lent to a move or copy thread: using it here too
    // would mix two conversations on one connection.
    if (AEntry && AEntry->IsImapAccount() && AEntry->ImapOpBusy) {
        Main.Log(kImapBusyLine);
        return false;
    }
    return true;
}

bool TMainFolderCommands::AcceptImapName(const QString &AName, const QString &ADelimiter)
{
    if (!NameHoldsDelimiter(AName, ADelimiter))
        return true;
    ShowInfoMessage(DelimiterRefusalText(ADelimiter));
    return false;
}

// ---- Context menu and keys ----

void TMainFolderCommands::tvFoldersMouseDown(QTreeWidgetItem *ANode, const QPoint &AScreenPos, bool APopup)
{
    const TFolderNodeData *d = FolderNodeData(ANode);
    if (!d)
        return;
    // The right-clicked node becomes current first, because every menu command acts on the current
    // item.
    Main.tvFolders->setCurrentItem(ANode);
    d = FolderNodeData(ANode);
    const bool real = IsRealFolder(d);
    miRenameFolder->setEnabled(real);
    miDeleteFolder->setEnabled(real && !Main.IsWellKnownFolderNode(d));
    miMoveFolder->setEnabled(real && !d->IsEws);
    miCreateSubfolder->setEnabled(true);
    bool trash = false;
    TMailboxEntry *entry = SelectedEntry();
    if (real && !d->IsEws && entry) {
        try {
            // The Empty trash item shows when the node is the deleted-items folder. On a JMAP
            // account, the adapter's trash name also counts. A failure to determine either simply
            // hides the item.
            trash = SameId(d->Id, Main.DeletedItemsFolderId(entry))
                    || (entry->IsJmapAccount && SameId(d->Id, entry->ImapClient->FindTrashFolderName()));
        } catch (...) {
            trash = false;
        }
    }
    miEmptySep->setVisible(trash);
    miEmptyDeletedItems->setVisible(trash);
    if (APopup)
        pmFolderActions->popup(AScreenPos);
}

bool TMainFolderCommands::tvFoldersKeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // The configured FolderDelete shortcut is used, or plain Delete when none is configured. Only
    // an exact match with the pressed key and modifiers deletes the folder, and the key is then
    // consumed.
    QKeySequence shortcut = Main.Services().ShortcutOf(QStringLiteral("FolderDelete"));
    if (shortcut.isEmpty())
        shortcut = QKeySequence(Qt::Key_Delete);
    if (shortcut != QKeySequence(QKeyCombination(AModifiers, Qt::Key(AKey))))
        return false;
    DeleteFolderMenuClick();
    return true;
}

// ---- Create, rename, delete ----

void TMainFolderCommands::CreateSubfolderMenuClick()
{
    QTreeWidgetItem *node = Main.tvFolders->currentItem();
    TFolderNodeData *d = FolderNodeData(node);
    if (!d)
        return;
    TMailboxEntry *entry = SelectedEntry();
    QString name;
    if (!InputQueryText(QStringLiteral("Nouveau dossier"),
                        QStringLiteral("Nom du sous-dossier dans \"%1\" :").arg(d->DisplayName), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;

    // An IMAP or JMAP folder, or the account root (a top-level folder).
    if (entry && entry->IsImapAccount() && (d->IsImap || d->Id.isEmpty())) {
        const QString delimiter = EffectiveDelimiter(d->Delimiter);
        if (!ImapSessionFree(entry) || !AcceptImapName(name, delimiter))
            return;
        // The full IMAP name joins the parent's id, the delimiter and the typed name. A name
        // containing the delimiter was refused just above.
        const QString fullName = ImapChildName(d->Id, delimiter, name);
        try {
            TWaitCursor wait;
            Main.EnsureImapConnected(entry);
            entry->ImapClient->CreateFolder(fullName);
        } catch (...) {
            const QString message = Described();
            Main.Log(QStringLiteral("Erreur creation dossier IMAP : ") + message);
            ShowInfoMessage(QStringLiteral("Impossible de creer le dossier \"%1\" :\r\n\r\n%2").arg(name, message));
            return;
        }
        Main.Log(QStringLiteral("Dossier \"%1\" cree.").arg(name));
        Rebuild();
        return;
    }
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    try {
        TWaitCursor wait;
        if (d->IsEws) {
            if (!entry->EwsClient)
                return;
            // The archive root maps to an empty parent id for the EWS call.
            const QString parentId = d->Id == kArchiveRootId ? QString() : d->Id;
            entry->EwsClient->CreateFolder(entry->Email, parentId, d->EwsChangeKey, name);
            Main.Log(QStringLiteral("Dossier \"%1\" créé (archive).").arg(name));
            // Reload the node's children.
            d->ChildrenLoaded = false;
            const bool refreshing = S.FFolderTreeRefreshing;
            // The flag is raised while the children are removed and then restored to its earlier
            // value rather than to false.
            S.FFolderTreeRefreshing = true;
            while (node->childCount() > 0)
                delete node->takeChild(0);
            S.FFolderTreeRefreshing = refreshing;
            // The children were cleared and ChildrenLoaded reset, so collapsing and expanding
            // again lets the node reload its children.
            node->setExpanded(false);
            node->setExpanded(true);
        } else {
            entry->Client->CreateMailFolder(entry->Email, d->Id, name);
            Main.Log(QStringLiteral("Dossier \"%1\" cree.").arg(name));
            Rebuild();
        }
    } catch (...) {
        Main.Log(QStringLiteral("Erreur creation dossier : ") + Described());
    }
}

void TMainFolderCommands::RenameFolderMenuClick()
{
    QTreeWidgetItem *node = Main.tvFolders->currentItem();
    TFolderNodeData *d = FolderNodeData(node);
    if (!IsRealFolder(d))
        return;
    TMailboxEntry *entry = SelectedEntry();
    const QString oldName = d->DisplayName;
    QString newName = oldName;
    if (!InputQueryText(QStringLiteral("Renommer le dossier"),
                        QStringLiteral("Nouveau nom pour \"%1\" :").arg(oldName), newName))
        return;
    newName = newName.trimmed();
    if (newName.isEmpty() || newName == oldName)
        return;
    const auto notice = [&](const QString &AMessage) {
        ShowInfoMessage(
            QStringLiteral("Impossible de renommer le dossier \"%1\" :\r\n\r\n%2").arg(oldName, AMessage));
    };

    if (d->IsImap && entry && entry->IsImapAccount()) {
        const QString delimiter = EffectiveDelimiter(d->Delimiter);
        if (!ImapSessionFree(entry) || !AcceptImapName(newName, delimiter))
            return;
        const QString oldId = d->Id;
        // The new id keeps the old parent path and replaces the last level with the new name.
        const QString newId = ImapRenamedName(oldId, delimiter, newName);
        const bool current = SameId(oldId, S.FCurrentFolderId);
        try {
            {
                // The inner block ends the wait cursor before the log, the state update and the
                // rebuild.
                TWaitCursor wait;
                Main.EnsureImapConnected(entry);
                entry->ImapClient->RenameFolder(oldId, newId);
            }
            Main.Log(QStringLiteral("Dossier \"%1\" renomme en \"%2\".").arg(oldName, newName));
            if (current) {
                S.FCurrentFolderId = newId;
                S.FCurrentFolderLabel = newName;
            } else {
                // When the shown folder lies below the renamed one, its id follows the rename.
                // Otherwise it is unchanged.
                S.FCurrentFolderId = FollowRename(S.FCurrentFolderId, oldId, newId, delimiter);
            }
            FollowRenameInExpandedFolders(entry, oldId, newId, delimiter);
            Rebuild();
        } catch (...) {
            const QString message = Described();
            Main.Log(QStringLiteral("Erreur renommage dossier IMAP : ") + message);
            notice(message);
        }
        return;
    }
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    try {
        TWaitCursor wait;
        const QString id = d->Id;
        const bool current = SameId(id, S.FCurrentFolderId);
        if (d->IsEws) {
            if (!entry->EwsClient)
                return;
            const QString newKey = entry->EwsClient->RenameFolder(entry->Email, id, d->EwsChangeKey, newName);
            // EWS returns a new change key, which the node keeps for the next rename or delete.
            d->EwsChangeKey = newKey;
            const QString caption = node->text(0);
            // The caption keeps whatever followed the old name. For example, a caption "Projets
            // (3)" renamed to "Clients" becomes "Clients (3)". If the caption did not start with
            // the old name, only the new name remains.
            node->setText(0, newName + (caption.startsWith(oldName) ? caption.mid(oldName.size()) : QString()));
            d->DisplayName = newName;
            Main.Log(QStringLiteral("Dossier \"%1\" renommé en \"%2\" (archive).").arg(oldName, newName));
            if (current) {
                S.FCurrentFolderLabel = newName;
                S.FCurrentEwsFolderShortName = newName;
                S.FCurrentEwsChangeKey = newKey;
            }
        } else {
            entry->Client->RenameMailFolder(entry->Email, id, newName);
            Main.Log(QStringLiteral("Dossier \"%1\" renomme en \"%2\".").arg(oldName, newName));
            Rebuild();
            if (current)
                S.FCurrentFolderLabel = newName;
        }
    } catch (...) {
        const QString message = Described();
        Main.Log(QStringLiteral("Erreur renommage dossier : ") + message);
        notice(message);
    }
}

void TMainFolderCommands::DeleteFolderMenuClick()
{
    QTreeWidgetItem *node = Main.tvFolders->currentItem();
    const TFolderNodeData *d = FolderNodeData(node);
    if (!IsRealFolder(d))
        return;
    // A copy of the node data, because the tree reload or the node deletion below frees the node.
    const TFolderNodeData data = *d;
    if (Main.IsWellKnownFolderNode(d)) {
        ShowMessageDialog(
            QStringLiteral("\"%1\" est un dossier special - impossible de le supprimer.").arg(data.DisplayName),
            mtError, {mbOK});
        return;
    }
    if (!AskYesNo(QStringLiteral("Supprimer le dossier \"%1\", tous ses sous-dossiers et les emails qu'ils "
                                 "contiennent ?")
                      .arg(data.DisplayName)))
        return;
    TMailboxEntry *entry = SelectedEntry();
    bool current = SameId(data.Id, S.FCurrentFolderId);
    QString fallback;
    const auto findFallback = [&] {
        // The nearest ancestor that is a real folder becomes the one to show after the delete. The
        // account root and the archive root are skipped. This reads node->parent(), so it must run
        // while the node still exists.
        for (QTreeWidgetItem *p = node->parent(); p; p = p->parent()) {
            const TFolderNodeData *pd = FolderNodeData(p);
            if (!pd || pd->Id.isEmpty() || pd->Id == kArchiveRootId)
                continue;
            fallback = pd->Id;
            return;
        }
    };
    // After the reload, a deleted shown folder is replaced by the fallback, when there is one.
    // Otherwise the folder that was shown is selected again.
    const auto reselect = [&] {
        if (current) {
            if (!fallback.isEmpty())
                Main.SelectFolderById(fallback);
        } else if (!S.FCurrentFolderId.isEmpty()) {
            Main.SelectFolderById(S.FCurrentFolderId);
        }
    };

    if (data.IsImap && entry && entry->IsImapAccount()) {
        if (!ImapSessionFree(entry))
            return;
        try {
            TWaitCursor wait;
            // Children first: a server may keep them when only the parent goes.
            const QList<TImapFolder> subtree = ListImapFolderSubtree(entry, data.Id);
            // Folders are deleted deepest first, so each parent is deleted after its children.
            for (const QString &name : BottomUpOrder(FolderNames(subtree))) {
                try {
                    entry->ImapClient->DeleteFolder(name);
                } catch (...) {
                    // A failure is tolerated only for a NoSelect level of the subtree; any other
                    // failure stops the delete.
                    const bool noSelect = std::any_of(subtree.begin(), subtree.end(), [&](const TImapFolder &f) {
                        return f.Name == name && f.NoSelect;
                    });
                    if (!noSelect)
                        throw; // a level without mail may vanish with its last child
                }
            }
            // The shown folder may be one of the deleted subfolders.
            current = current || ContainsId(FolderNames(subtree), S.FCurrentFolderId);
        } catch (...) {
            const QString message = Described();
            Main.Log(QStringLiteral("Erreur suppression dossier IMAP : ") + message);
            ShowInfoMessage(QStringLiteral("Impossible de supprimer le dossier \"%1\" :\r\n\r\n%2")
                                .arg(data.DisplayName, message));
            // The tree is rebuilt even on failure, because part of the subtree may already be
            // deleted.
            Rebuild(); // children may be gone already
            return;
        }
        Main.Log(QStringLiteral("Dossier \"%1\" supprime.").arg(data.DisplayName));
        if (current) {
            // The fallback is found before ReloadFolderTree frees the node it reads.
            findFallback();
            ForgetShownFolder();
        }
        ReloadFolderTree();
        reselect();
        return;
    }
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    if (current)
        findFallback();
    try {
        TWaitCursor wait;
        if (data.IsEws) {
            if (!entry->EwsClient)
                return;
            entry->EwsClient->DeleteFolder(entry->Email, data.Id, data.EwsChangeKey);
            Main.Log(QStringLiteral("Dossier \"%1\" supprimé (archive).").arg(data.DisplayName));
            if (current)
                ForgetShownFolder();
            QTreeWidgetItem *parent = node->parent();
            const bool refreshing = S.FFolderTreeRefreshing;
            S.FFolderTreeRefreshing = true;
            delete node;
            // The parent's remaining children are cleared and ChildrenLoaded is reset, so the
            // re-expansion below reloads its current content.
            if (TFolderNodeData *pd = FolderNodeData(parent)) {
                pd->ChildrenLoaded = false;
                while (parent->childCount() > 0)
                    delete parent->takeChild(0);
            }
            S.FFolderTreeRefreshing = refreshing;
            if (parent) {
                parent->setExpanded(false);
                parent->setExpanded(true);
            }
            if (current && !fallback.isEmpty()) {
                if (QTreeWidgetItem *f = Main.FindFolderNodeById(fallback)) {
                    Main.tvFolders->scrollToItem(f);
                    // setCurrentItem on the item that is already current emits no change, so the
                    // change handler is called directly to load the fallback's messages.
                    if (Main.tvFolders->currentItem() != f)
                        Main.tvFolders->setCurrentItem(f);
                    else
                        Main.tvFoldersChange(f);
                }
            }
        } else {
            entry->Client->DeleteMailFolder(entry->Email, data.Id);
            Main.Log(QStringLiteral("Dossier \"%1\" supprime.").arg(data.DisplayName));
            if (current)
                ForgetShownFolder();
            ReloadFolderTree();
            reselect();
        }
    } catch (...) {
        Main.Log(QStringLiteral("Erreur suppression dossier : ") + Described());
    }
}

// ---- Emptying the deleted items ----

void TMainFolderCommands::EmptyDeletedItemsMenuClick()
{
    TMailboxEntry *entry = SelectedEntry();
    QTreeWidgetItem *node = Main.tvFolders->currentItem();
    TFolderNodeData *d = FolderNodeData(node);
    // JMAP accounts empty their trash through the adapter; every other account continues only for
    // a non-EWS node.
    if (entry && entry->IsJmapAccount && d) {
        EmptyJmapTrash(entry, d);
        return;
    }
    if (!entry || !entry->Client || entry->Email.isEmpty() || !d || d->IsEws)
        return;
    try {
        // Only the deleted-items folder can be emptied here; an error while resolving it silently
        // abandons the command.
        if (!SameId(d->Id, Main.DeletedItemsFolderId(entry)))
            return;
    } catch (...) {
        return;
    }
    const QString name = d->DisplayName;
    if (!AskYesNo(QStringLiteral("Vider définitivement \"%1\" ? Tous les messages qu'il contient seront supprimés "
                                 "de façon PERMANENTE et irrécupérable. Le dossier lui-même sera conservé.")
                      .arg(name)))
        return;
    // An EWS folder shown under the same id does not count as the emptied one.
    const bool current = SameId(d->Id, S.FCurrentFolderId) && !S.FCurrentFolderIsEws;
    TWaitCursor wait;
    TLoadingBox box(Main, QStringLiteral("Videment de la corbeille en cours..."));
    try {
        const QStringList ids = ListGraphFolderMessageIds(entry->Client, entry->Email, d->Id);
        int ok = 0, errors = 0;
        // Messages are deleted one by one. A failure is logged and counted, and the loop goes on
        // with the next id.
        for (const QString &id : ids) {
            try {
                entry->Client->DeleteMessage(entry->Email, id);
                ++ok;
            } catch (...) {
                ++errors;
                Main.Log(QStringLiteral("Erreur suppression définitive du message %1 : %2").arg(id, Described()));
            }
        }
        Main.Log(QStringLiteral("Corbeille \"%1\" vidée : %2 message(s) supprimé(s) définitivement, %3 erreur(s).")
                     .arg(name)
                     .arg(ok)
                     .arg(errors));
        // The counts are zeroed even when some deletions failed.
        d->UnreadCount = 0;
        d->TotalCount = 0;
        Main.RefreshFolderNodeCaption(node);
        // When the emptied folder is the one shown, its list is loaded again.
        if (current)
            Main.tvFoldersChange(node);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur lors du videment de \"%1\" : %2").arg(name, Described()));
    }
}

void TMainFolderCommands::EmptyJmapTrash(TMailboxEntry *AEntry, TFolderNodeData *ANodeData)
{
    if (!AEntry || !ANodeData)
        return;
    // Only a client that is a TJmapImapAdapter can empty a folder in one call; any other client
    // leaves the command without effect.
    auto *adapter = dynamic_cast<TJmapImapAdapter *>(AEntry->ImapClient.get());
    if (!adapter || !ImapSessionFree(AEntry))
        return;
    const QString name = ANodeData->DisplayName;
    try {
        if (!SameId(ANodeData->Id, adapter->FindTrashFolderName()))
            return;
    } catch (...) {
        Main.Log(QStringLiteral("Erreur lors du vidage de \"%1\" : %2").arg(name, Described()));
        return;
    }
    if (!AskYesNo(QStringLiteral("Vider définitivement \"%1\" ? Tous les messages qu'il contient seront supprimés "
                                 "de façon PERMANENTE et irrécupérable. Le dossier lui-même sera conservé.")
                      .arg(name)))
        return;
    const bool current = S.FCurrentFolderIsImap && SameId(ANodeData->Id, S.FCurrentFolderId);
    TWaitCursor wait;
    TLoadingBox box(Main, QStringLiteral("Vidage de la corbeille en cours..."));
    try {
        Main.EnsureImapConnected(AEntry);
        // EmptyFolder returns the number of messages it deleted, which goes into the log.
        const qint32 n = adapter->EmptyFolder(ANodeData->Id);
        Main.Log(QStringLiteral("Corbeille \"%1\" vidée : %2 message(s) supprimé(s) définitivement.").arg(name).arg(n));
        ANodeData->UnreadCount = 0;
        ANodeData->TotalCount = 0;
        // JMAP captions carry no counts: the caption stays as it is.
        QTreeWidgetItem *node = Main.tvFolders->currentItem();
        if (current && FolderNodeData(node))
            Main.tvFoldersChange(node);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur lors du vidage de \"%1\" : %2").arg(name, Described()));
    }
}
// ---- Drag and drop ----

QStringList TMainFolderCommands::FolderNodePath(QTreeWidgetItem *ANode) const
{
    QStringList names;
    // Display names from the node up to the account root, with the root excluded and the top level
    // first. For example, "B" under "A" under the root gives ["A","B"].
    for (QTreeWidgetItem *n = ANode; n && n != S.FMailboxRootNode; n = n->parent())
        if (const TFolderNodeData *d = FolderNodeData(n))
            names.prepend(d->DisplayName);
    return names;
}

bool TMainFolderCommands::IsValidMoveDropTarget(QTreeWidgetItem *ANode) const
{
    const TFolderNodeData *d = FolderNodeData(ANode);
    // The shown folder is refused as a target because it is the source of dragged messages.
    return d && !d->Id.isEmpty() && !d->IsEws && !SameId(d->Id, S.FCurrentFolderId);
}

void TMainFolderCommands::StartFolderDrag()
{
    const TFolderNodeData *d = SelectedNodeData();
    if (!d || d->Id.isEmpty() || d->IsEws)
        return;
    auto *mime = new QMimeData;
    // The dragged folder is identified by its id in UTF-8 under the private folder type.
    mime->setData(kFolderDragType, d->Id.toUtf8());
    auto *drag = new QDrag(Main.tvFolders);
    drag->setMimeData(mime);
    // exec blocks until the drag ends, with Move as the default action, so the hover node is
    // cleared after any drop or cancel.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    FDragHoverNode = nullptr;
}

bool TMainFolderCommands::tvFoldersDragOver(const QMimeData *AData, QObject *ASource, QTreeWidgetItem *ATarget)
{
    bool accepted = false;
    // A folder may be dropped only when it comes from this tree, onto a valid node other than
    // itself.
    if (AData && ASource == Main.tvFolders && AData->hasFormat(kFolderDragType)) {
        const TFolderNodeData *d = SelectedNodeData();
        accepted = d && !d->Id.isEmpty() && !d->IsEws && ATarget != Main.tvFolders->currentItem()
                   && IsValidMoveDropTarget(ATarget);
    } else if (AData && ASource == Main.lvMessages && AData->hasFormat(TMessageDragData::PrivateType())) {
        TMailboxEntry *entry = SelectedEntry();
        // Messages need a selection, a Microsoft 365 client or an IMAP shown folder, and no EWS
        // shown folder.
        accepted = !Main.MessageList().SelectedLines().isEmpty() && ((entry && entry->Client) || S.FCurrentFolderIsImap)
                   && !S.FCurrentFolderIsEws && IsValidMoveDropTarget(ATarget);
    }
    const int64_t now = Main.Services().ClockRef().TickMs();
    // Entering a new node restarts the hover clock and schedules a check 750 ms later. The check
    // is needed because a mouse that rests on the node produces no further move events.
    if (ATarget != FDragHoverNode) {
        FDragHoverNode = ATarget;
        FDragHoverTick = now;
        if (ATarget) {
            // The mouse may rest on the node: look again once the delay passed.
            QTimer::singleShot(kHoverExpandMs + 50, &Main, [this, ATarget] {
                if (FDragHoverNode != ATarget)
                    return;
                // The tree may have been rebuilt meanwhile.
                for (QTreeWidgetItemIterator it(Main.tvFolders); *it; ++it)
                    if (*it == ATarget) {
                        // The recursive call carries no data and only runs the hover logic below.
                        // For example, entering at 1000 ms gives a timer at 1750 ms, and 750 > 700
                        // expands the node.
                        tvFoldersDragOver(nullptr, nullptr, ATarget);
                        return;
                    }
            });
        }
    } else if (ATarget && !ATarget->isExpanded() && ATarget->childCount() > 0 && now - FDragHoverTick > kHoverExpandMs) {
        const TFolderNodeData *d = FolderNodeData(ATarget);
        if (!d || !d->IsEws)
            ATarget->setExpanded(true);
    }
    return accepted;
}

void TMainFolderCommands::tvFoldersDragDrop(const QMimeData *AData, QObject *ASource, QTreeWidgetItem *ATarget,
                                            bool ACtrl)
{
    FDragHoverNode = nullptr;
    if (!AData)
        return;
    const TFolderNodeData *target = FolderNodeData(ATarget);
    if (ASource == Main.tvFolders && AData->hasFormat(kFolderDragType)) {
        DropFolder(ATarget, ACtrl);
        return;
    }
    if (ASource != Main.lvMessages || !AData->hasFormat(TMessageDragData::PrivateType()) || !target)
        return;
    TMailboxEntry *entry = SelectedEntry();
    const bool selection = !Main.MessageList().SelectedLines().isEmpty();
    // From an IMAP shown folder only an IMAP target of an IMAP account is accepted, and the move
    // runs on the IMAP path.
    if (S.FCurrentFolderIsImap) {
        if (selection && entry && entry->IsImapAccount() && target->IsImap && IsValidMoveDropTarget(ATarget)
            && Main.ConfirmBulkAction(QStringLiteral("déplacer vers \"%1\"").arg(target->DisplayName)))
            Main.MoveSelectedImapMessagesTo(entry, target->Id, target->DisplayName);
        return;
    }
    if (entry && entry->Client && !S.FCurrentFolderIsEws && selection && IsValidMoveDropTarget(ATarget)
        && Main.ConfirmBulkAction(QStringLiteral("déplacer vers \"%1\"").arg(target->DisplayName)))
        Main.MoveSelectedTo(target->Id, QStringLiteral("DragDropMove"),
                            QStringLiteral("déplacé(s) vers \"%1\" par glisser-déposer").arg(target->DisplayName));
}

void TMainFolderCommands::DropFolder(QTreeWidgetItem *ATarget, bool ACtrl)
{
    TMailboxEntry *entry = SelectedEntry();
    QTreeWidgetItem *dragged = Main.tvFolders->currentItem();
    const TFolderNodeData *dd = FolderNodeData(dragged);
    const TFolderNodeData *td = FolderNodeData(ATarget);
    // Dropping onto the dragged node itself, onto the shown folder, or with an EWS or root source
    // does nothing.
    if (!entry || !dd || !td || dd->Id.isEmpty() || dd->IsEws || ATarget == dragged || !IsValidMoveDropTarget(ATarget))
        return;
    // Copies: the rebuild frees the nodes.
    const TFolderNodeData source = *dd;
    const TFolderNodeData dest = *td;
    if (!source.IsImap) {
        // Folders that are not IMAP go to MoveOrCopyFolder, which receives the target's path and
        // the Ctrl flag.
        MoveOrCopyFolder(entry, source, source.DisplayName, entry, dest.Id, dest.DisplayName, FolderNodePath(ATarget),
                         ACtrl);
        return;
    }
    if (!entry->IsImapAccount() || !dest.IsImap || !ImapSessionFree(entry))
        return;
    const QString delimiter = EffectiveDelimiter(source.Delimiter);
    // Moving a folder onto itself or into one of its descendants is refused silently.
    if (ImapIsSameOrBelow(source.Id, dest.Id, delimiter))
        return;
    const QString newName = ImapDroppedName(source.Id, dest.Id, delimiter);
    if (!Main.ConfirmBulkAction(
            QStringLiteral("déplacer le dossier \"%1\" vers \"%2\"").arg(source.DisplayName, dest.DisplayName)))
        return;
    const bool current = SameId(source.Id, S.FCurrentFolderId);
    try {
        {
            TWaitCursor wait;
            Main.EnsureImapConnected(entry);
            // An IMAP folder moves by renaming it under the target; the Ctrl flag plays no part on
            // this path.
            entry->ImapClient->RenameFolder(source.Id, newName);
        }
        Main.Log(QStringLiteral("Dossier \"%1\" déplacé vers \"%2\".").arg(source.DisplayName, dest.DisplayName));
        // The shown folder id follows the move, whether it is the moved folder or lies below it.
        if (current)
            S.FCurrentFolderId = newName;
        else
            S.FCurrentFolderId = FollowRename(S.FCurrentFolderId, source.Id, newName, delimiter);
        FollowRenameInExpandedFolders(entry, source.Id, newName, delimiter);
        Rebuild();
    } catch (...) {
        const QString message = Described();
        Main.Log(QStringLiteral("Erreur deplacement dossier IMAP : ") + message);
        ShowInfoMessage(
            QStringLiteral("Impossible de déplacer le dossier \"%1\" :\r\n\r\n%2").arg(source.DisplayName, message));
    }
}

// ---- Forwarders ----

void TfrmMain::MoveFolderWithPicker(TMailboxEntry *ATarget, bool ACopy)
{
    // The window's command forwards to the folder controller.
    FFolderCommands->MoveFolderWithPicker(ATarget, ACopy);
}
void TfrmMain::ReportInterruptedFolderTransfer() { FFolderCommands->ReportInterruptedFolderTransfer(); }
void TfrmMain::DeleteFolderMenuClick() { FFolderCommands->DeleteFolderMenuClick(); }
