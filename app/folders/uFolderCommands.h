#pragma once
// The folder commands of the open account: the folder tree's context menu
// (create a subfolder, rename, delete, move or copy a whole folder tree, to
// the same or another account of any kind, and empty the deleted items or
// the JMAP trash) and drag and drop on the folder tree (folders, and
// messages dropped on a folder). Everything runs on the user-interface
// thread with the hourglass, reports in the log, and rebuilds the folder
// tree after the server's folder structure changed.

#include "uMainController.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QMimeData;
class QTreeWidgetItem;
class TGraphClient;
class TMailboxEntry;
struct TFolderNodeData;
struct TImapFolder;

class TMainFolderCommands : public TMainController
{
public:
    TMainFolderCommands(TfrmMain &AMain, TMainState &AState);
    ~TMainFolderCommands() override;

    // The context menu, the folder drag and the drop handling of the tree.
    void Setup();

    QMenu *pmFolderActions = nullptr;
    QAction *miCreateSubfolder = nullptr, *miRenameFolder = nullptr, *miDeleteFolder = nullptr,
            *miMoveFolder = nullptr, *miEmptySep = nullptr, *miEmptyDeletedItems = nullptr;

    // Right click on a node: selects it and sets the menu's items; the menu
    // is then shown at AScreenPos unless APopup is false (tests).
    void tvFoldersMouseDown(QTreeWidgetItem *ANode, const QPoint &AScreenPos, bool APopup = true);
    // The "FolderDelete" shortcut; true when it was consumed.
    bool tvFoldersKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);

    void CreateSubfolderMenuClick();
    void RenameFolderMenuClick();
    void DeleteFolderMenuClick();
    void MoveFolderMenuClick();
    void EmptyDeletedItemsMenuClick();
    void EmptyJmapTrash(TMailboxEntry *AEntry, TFolderNodeData *ANodeData);
    void MoveFolderWithPicker(TMailboxEntry *ATargetMailbox, bool ACopy);
    void ReportInterruptedFolderTransfer();
    void MoveOrCopyFolder(TMailboxEntry *ASource, const TFolderNodeData &ASourceData, const QString &AName,
                          TMailboxEntry *ADest, const QString &ADestFolderId, const QString &ADestLabel,
                          const QStringList &ADestPath, bool ACopy);

    bool IsValidMoveDropTarget(QTreeWidgetItem *ANode) const;
    // Drag over the tree: true when the drop would be accepted. ASource is the
    // widget the drag came from.
    bool tvFoldersDragOver(const QMimeData *AData, QObject *ASource, QTreeWidgetItem *ATarget);
    void tvFoldersDragDrop(const QMimeData *AData, QObject *ASource, QTreeWidgetItem *ATarget, bool ACtrl);
    // The display names of the node and its ancestors below the account root.
    QStringList FolderNodePath(QTreeWidgetItem *ANode) const;

    // The Graph folder and every folder below it, depth first in server order.
    QStringList CollectGraphFolderSubtreeIds(TGraphClient *AClient, const QString &AEmail, const QString &ARootId);
    // The IMAP folder and the listed folders below it (the main session's list).
    QList<TImapFolder> ListImapFolderSubtree(TMailboxEntry *AEntry, const QString &AName);
    QStringList ListGraphFolderMessageIds(TGraphClient *AClient, const QString &AEmail, const QString &AFolderId);
    // Deletes the folders children first; each failure is logged and the
    // next folder tried. Returns the number of failures.
    int DeleteImapFolderSubtreeBottomUp(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders);

    // The node under a drag and the tick when the drag entered it.
    QTreeWidgetItem *FDragHoverNode = nullptr;
    int64_t FDragHoverTick = 0;

private:
    struct TCopyState;
    class TTreeEvents;

    TMailboxEntry *SelectedEntry() const;
    TFolderNodeData *SelectedNodeData() const;
    // The common end of a command that changed the folders.
    void Rebuild();
    // Empties the list and the reading pane after the shown folder went away.
    void ForgetShownFolder();
    // False (with the log line) while a move or copy holds the account's session.
    bool ImapSessionFree(TMailboxEntry *AEntry);
    // True when the typed name may be used (else the refusal was shown).
    bool AcceptImapName(const QString &AName, const QString &ADelimiter);
    void CopyGraphFolderTree(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                             TMailboxEntry *ADest, const QString &AParentId, const QStringList &APath,
                             TCopyState &AState);
    void CopyFolderTreeAcross(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                              TMailboxEntry *ADest, const QString &AParentId, const QStringList &APath,
                              bool ASelectable, TCopyState &AState);
    // Copies each message of a Graph folder with ACopy, counting and logging.
    void CopyGraphMessages(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName, TCopyState &AState,
                           const std::function<bool(const QString &)> &ACopy);
    void CopyMessagesAcross(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                            TMailboxEntry *ADest, const QString &ANewFolder, bool AFolderExisted, TCopyState &AState);
    void DropFolder(QTreeWidgetItem *ATarget, bool ACtrl);
    void StartFolderDrag();

    TTreeEvents *FEvents = nullptr;
};
