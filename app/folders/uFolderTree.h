#pragma once
// The folder tree of the open account: one root node (the account's
// address) and the folders below it, each node owning its TFolderNodeData.
// IMAP and JMAP trees are built at once from the folder list; Graph folders
// below the first level and archive folders are fetched when a node is first
// expanded (archive folders on a background thread). The folders a user
// expanded are remembered per account and expanded again.

#include "uFolderNodeData.h"
#include "uJsonUtils.h"
#include "uMainController.h"

#include <QList>
#include <QString>
#include <QTreeWidgetItem>

#include <memory>

class TMailboxEntry;
struct TEwsFolder;
struct TImapFolder;

// A folder-tree node with its data (nullptr for a placeholder or an unlisted
// IMAP level).
class TFolderTreeItem : public QTreeWidgetItem
{
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;
    explicit TFolderTreeItem(std::unique_ptr<TFolderNodeData> AData = nullptr)
        : QTreeWidgetItem(kType), Data(std::move(AData))
    {
    }
    std::unique_ptr<TFolderNodeData> Data;
    // A level of IMAP folders that the server does not list as a folder (no
    // data): its name, so that its expanded state is kept like a folder's.
    QString LevelPath;
};

class TMainFolderTree : public TMainController
{
public:
    TMainFolderTree(TfrmMain &AMain, TMainState &AState);

    // Connects the tree's change, expansion and collapse handlers.
    void Connect();

    void RefreshFolderNodeCaption(QTreeWidgetItem *ANode);
    void ResetFolderTree(TMailboxEntry *AEntry);
    void LoadFolderTree();
    void ApplyGraphRootFolders(const TJson &ARoot, const QString &AInboxId);
    void AddGraphChildFolders(QTreeWidgetItem *AParent, const TJson &AFolders);
    void AddEwsChildFolders(QTreeWidgetItem *AParent, const QList<TEwsFolder> &AFolders);
    void ApplyImapFolderTree(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders);
    void LoadImapFolderTree();
    void LoadEwsChildrenAsync(QTreeWidgetItem *ANode);
    void ReExpandSavedFolders(TMailboxEntry *AEntry, QTreeWidgetItem *ANode = nullptr);

    void tvFoldersChange(QTreeWidgetItem *ANode);
    void tvFoldersExpanding(QTreeWidgetItem *ANode);
    void tvFoldersExpanded(QTreeWidgetItem *ANode);
    void tvFoldersCollapsed(QTreeWidgetItem *ANode);

private:
    TFolderTreeItem *AddFolderNode(QTreeWidgetItem *AParent, const QString &ACaption,
                                   std::unique_ptr<TFolderNodeData> AData);
    static void AddPlaceholder(QTreeWidgetItem *AParent);
    void SetNodeImage(QTreeWidgetItem *ANode, int AIndex);
    // The name a node's expanded state is kept under: its folder id, or the
    // level path of an IMAP level without data; '' for others.
    static QString ExpandedSetId(const QTreeWidgetItem *ANode);
};
