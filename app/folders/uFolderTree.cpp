/*
 * Keeps the folder tree widget in step with the selected account. LoadFolderTree picks the IMAP
 * path (whole list at once, with retries) or the Graph path (first level only). ResetFolderTree
 * rebuilds the root node, and the Apply/Add methods hang folder nodes under it. A folder with
 * unloaded children gets a "..." child so it can be expanded. Expanding it fetches the children:
 * Graph synchronously, archive (EWS) in the background with a token that finds the node again.
 * S.FFolderTreeRefreshing silences tvFoldersChange while nodes are replaced. Expansion and
 * collapse update the account's saved id list and write it to the settings.
 */
#include "uFolderTree.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uFolderTreeLogic.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uOAuthClient.h"
#include "uSettingsWriteGuard.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <atomic>

namespace {

// A placeholder is a plain QTreeWidgetItem, so FolderNodeData returns nullptr for it; the code
// uses that to tell it from a real folder child.
const QString kPlaceholder = QStringLiteral("...");
// Not a server folder id: asking for its children sends an empty parent id, and selecting it opens
// nothing.
const QString kArchiveRootId = QStringLiteral("archivemsgfolderroot");
// Shown on the placeholder after a failed child load. ChildrenLoaded stays false, so the next
// expansion tries again.
const QString kChildLoadFailed = QStringLiteral("Indisponible (replier puis déplier pour réessayer)");


} // namespace

// Returns nullptr for nullptr, for placeholders (wrong item type) and for a TFolderTreeItem
// without data (an unlisted IMAP level). The static_cast is only reached after the type check.
TFolderNodeData *FolderNodeData(const QTreeWidgetItem *ANode)
{
    if (!ANode || ANode->type() != TFolderTreeItem::kType)
        return nullptr;
    return static_cast<const TFolderTreeItem *>(ANode)->Data.get();
}

TMainFolderTree::TMainFolderTree(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainFolderTree::Connect()
{
    QObject::connect(Main.tvFolders, &QTreeWidget::currentItemChanged, &Main,
                     [this](QTreeWidgetItem *ANode) { tvFoldersChange(ANode); });
    // itemExpanded is emitted after the node has opened, so both handlers run then: the children
    // are loaded first, then the icon and the saved expanded state are updated.
    QObject::connect(Main.tvFolders, &QTreeWidget::itemExpanded, &Main, [this](QTreeWidgetItem *ANode) {
        tvFoldersExpanding(ANode);
        tvFoldersExpanded(ANode);
    });
    QObject::connect(Main.tvFolders, &QTreeWidget::itemCollapsed, &Main,
                     [this](QTreeWidgetItem *ANode) { tvFoldersCollapsed(ANode); });
}

// Index 0 is the closed-folder image and 1 the open one. An index past the image list leaves the
// node's icon unchanged.
void TMainFolderTree::SetNodeImage(QTreeWidgetItem *ANode, int AIndex)
{
    if (AIndex < Main.FFolderImages.Count())
        ANode->setIcon(0, QIcon(Main.FFolderImages.Image(AIndex)));
}

// The node takes ownership of AData, and addChild hands the node to the tree.
TFolderTreeItem *TMainFolderTree::AddFolderNode(QTreeWidgetItem *AParent, const QString &ACaption,
                                                std::unique_ptr<TFolderNodeData> AData)
{
    auto *node = new TFolderTreeItem(std::move(AData));
    node->setText(0, ACaption);
    // Every folder shows the closed folder until it is expanded.
    SetNodeImage(node, 0);
    AParent->addChild(node);
    return node;
}

void TMainFolderTree::AddPlaceholder(QTreeWidgetItem *AParent)
{
    auto *p = new QTreeWidgetItem;
    p->setText(0, kPlaceholder);
    AParent->addChild(p);
}

void TMainFolderTree::RefreshFolderNodeCaption(QTreeWidgetItem *ANode)
{
    if (const TFolderNodeData *d = FolderNodeData(ANode))
        ANode->setText(0, FolderCaption(d->DisplayName, d->UnreadCount, d->TotalCount));
}

// The flag is restored to its previous value rather than cleared, so a call made inside another
// refresh keeps it on. Clearing the widget can change the current item, which would otherwise open
// a folder through tvFoldersChange. The root's data has an empty Id and ChildrenLoaded true:
// expanding it fetches nothing, and selecting it opens the inbox.
void TMainFolderTree::ResetFolderTree(TMailboxEntry *AEntry)
{
    // Replacing the nodes must not open anything.
    const bool refreshing = S.FFolderTreeRefreshing;
    S.FFolderTreeRefreshing = true;
    Main.tvFolders->clear();
    auto data = std::make_unique<TFolderNodeData>();
    data->DisplayName = AEntry ? AEntry->Email : QString();
    data->ChildrenLoaded = true;
    auto *root = new TFolderTreeItem(std::move(data));
    root->setText(0, AEntry ? AEntry->Email : QString());
    Main.tvFolders->addTopLevelItem(root);
    // The previous root pointer was deleted by clear(), so it must be replaced here.
    S.FMailboxRootNode = root;
    S.FFolderTreeRefreshing = refreshing;
}

void TMainFolderTree::LoadFolderTree()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (entry && entry->IsImapAccount()) {
        LoadImapFolderTree();
        return;
    }
    // A Graph tree needs a client and an address; without them the existing tree is left as it is.
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    ResetFolderTree(entry);
    const TGraphJsonPtr root = entry->Client->GetMailFolders(entry->Email);
    // A null reply is passed as an empty TJson, so the root is still expanded and "0" folders are
    // logged.
    ApplyGraphRootFolders(root ? *root : TJson(), QString());
}

// Entries that are not objects or lack an id are skipped. For example, {id:"A",
// displayName:"Projets", unreadItemCount:2, totalItemCount:10, childFolderCount:3} gives the
// caption "Projets (2/10)" with a "..." child and ChildrenLoaded false. A count of 0 marks the
// node as loaded and adds no placeholder.
void TMainFolderTree::AddGraphChildFolders(QTreeWidgetItem *AParent, const TJson &AFolders)
{
    if (!AFolders.is_array())
        return;
    for (const TJson &f : AFolders) {
        if (!f.is_object())
            continue;
        const QString id = JsonStr(f, QStringLiteral("id"), QString());
        if (id.isEmpty())
            continue;
        const QString name = JsonStr(f, QStringLiteral("displayName"), QStringLiteral("(sans nom)"));
        const int children = JsonInt(f, QStringLiteral("childFolderCount"), 0);
        auto data = std::make_unique<TFolderNodeData>();
        data->Id = id;
        data->DisplayName = name;
        data->UnreadCount = JsonInt(f, QStringLiteral("unreadItemCount"), 0);
        data->TotalCount = JsonInt(f, QStringLiteral("totalItemCount"), 0);
        data->ChildrenLoaded = children == 0;
        const QString caption = FolderCaption(name, data->UnreadCount, data->TotalCount);
        TFolderTreeItem *node = AddFolderNode(AParent, caption, std::move(data));
        if (children > 0)
            AddPlaceholder(node);
    }
}

void TMainFolderTree::ApplyGraphRootFolders(const TJson &ARoot, const QString &AInboxId)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    int count = 0;
    if (ARoot.is_object()) {
        const auto value = ARoot.find("value");
        if (value != ARoot.end() && value->is_array()) {
            AddGraphChildFolders(S.FMailboxRootNode, *value);
            // Counts the whole array, including entries that AddGraphChildFolders skipped.
            count = int(value->size());
        }
    }
    // The archive entry point exists only for accounts with an EwsClient. It is placed after the
    // Graph folders and gets a placeholder so that expanding it starts LoadEwsChildrenAsync.
    if (entry && entry->EwsClient && S.FMailboxRootNode) {
        auto data = std::make_unique<TFolderNodeData>();
        data->Id = kArchiveRootId;
        data->DisplayName = QStringLiteral("[Archives]");
        data->IsEws = true;
        AddPlaceholder(AddFolderNode(S.FMailboxRootNode, QStringLiteral("[Archives]"), std::move(data)));
    }
    // The inbox id is looked up only while none is stored. A caller-given id is matched among the
    // top-level nodes; otherwise the well-known "inbox" is used. If neither finds a node, nothing
    // is stored.
    if (entry && entry->InboxRealId.Get().isEmpty()) {
        QTreeWidgetItem *inbox = AInboxId.isEmpty() ? Main.FindWellKnownFolderNode(QStringLiteral("inbox"))
                                                    : Main.FindTopFolderNode(AInboxId);
        if (const TFolderNodeData *d = FolderNodeData(inbox))
            entry->InboxRealId = d->Id;
    }
    if (S.FMailboxRootNode)
        S.FMailboxRootNode->setExpanded(true);
    Main.Log(QStringLiteral("%1 dossier(s) racine charge(s) pour %2.").arg(count).arg(entry ? entry->Email : QString()));
}

// The change key is kept so that opening the folder and loading its children can send it back to
// the server.
void TMainFolderTree::AddEwsChildFolders(QTreeWidgetItem *AParent, const QList<TEwsFolder> &AFolders)
{
    for (const TEwsFolder &f : AFolders) {
        auto data = std::make_unique<TFolderNodeData>();
        data->Id = f.Id;
        data->DisplayName = f.DisplayName;
        data->UnreadCount = f.UnreadCount;
        data->TotalCount = f.TotalCount;
        data->EwsChangeKey = f.ChangeKey;
        data->IsEws = true;
        data->ChildrenLoaded = f.ChildFolderCount == 0;
        TFolderTreeItem *node =
            AddFolderNode(AParent, FolderCaption(f.DisplayName, f.UnreadCount, f.TotalCount), std::move(data));
        if (f.ChildFolderCount > 0)
            AddPlaceholder(node);
    }
}

// Appends under the current root without clearing it, so the caller must have called
// ResetFolderTree first. tree.Nodes lists each parent before its children, so made.at(n.Parent)
// always refers to a node already created.
void TMainFolderTree::ApplyImapFolderTree(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders)
{
    const TImapTree tree = BuildImapFolderTree(AFolders);
    if (TFolderNodeData *root = FolderNodeData(S.FMailboxRootNode))
        root->Delimiter = tree.RootDelimiter;
    const bool refreshing = S.FFolderTreeRefreshing;
    S.FFolderTreeRefreshing = true;
    QList<QTreeWidgetItem *> made;
    made.reserve(tree.Nodes.size());
    for (const TImapTreeNode &n : tree.Nodes) {
        QTreeWidgetItem *parent = n.Parent < 0 ? S.FMailboxRootNode : made.at(n.Parent);
        TFolderTreeItem *node =
            AddFolderNode(parent, n.Caption, n.Data ? std::make_unique<TFolderNodeData>(*n.Data) : nullptr);
        if (!n.Data)
            node->LevelPath = n.Path;
        made.append(node);
    }
    S.FFolderTreeRefreshing = refreshing;
    if (S.FMailboxRootNode)
        S.FMailboxRootNode->setExpanded(true);
    if (AEntry && AEntry->IsJmapAccount)
        S.FJmapTreeSig = Main.FolderListSignature(AFolders);
    Main.Log(QStringLiteral("%1 dossier(s) IMAP chargé(s) pour %2.")
                 .arg(AFolders.size())
                 .arg(AEntry ? AEntry->Email : QString()));
}

void TMainFolderTree::LoadImapFolderTree()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsImapAccount())
        return;
    // A busy connection leaves the tree untouched, because the reset below has not happened yet.
    if (entry->ImapOpBusy) {
        Main.Log(kImapBusyLine);
        return;
    }
    ResetFolderTree(entry);
    // Each call reconnects if needed before listing, so a retry starts from a fresh connection
    // attempt.
    const auto list = [&] {
        TWaitCursor wait;
        Main.EnsureImapConnected(entry);
        return entry->ImapClient->ListFolders();
    };
    // Marks the account as failed to open but still expands the root, so the empty tree is shown.
    const auto giveUp = [&](const QString &AWhat, const QString &AMessage) {
        Main.Log(AWhat + AMessage);
        S.FAccountOpenFailed = entry;
        if (S.FMailboxRootNode)
            S.FMailboxRootNode->setExpanded(true);
    };
    const QString authFailed =
        QStringLiteral("Erreur chargement des dossiers IMAP (échec connexion/authentification) : ");
    QList<TImapFolder> folders;
    try {
        folders = list();
    } catch (const EOAuthError &e) {
        if (!Main.ConnectGoogleForEntry(entry)) {
            giveUp(authFailed, e.Message());
            return;
        }
        try {
            folders = list();
        } catch (...) {
            giveUp(QStringLiteral("Erreur chargement des dossiers IMAP (échec après connexion Google) : "),
                   DescribeException(std::current_exception()));
            return;
        }
    } catch (...) {
        try {
            folders = list();
        } catch (...) {
            giveUp(authFailed, DescribeException(std::current_exception()));
            return;
        }
    }
    ApplyImapFolderTree(entry, folders);
}

void TMainFolderTree::LoadEwsChildrenAsync(QTreeWidgetItem *ANode)
{
    TFolderNodeData *data = FolderNodeData(ANode);
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // A non-zero LoadToken means a load is already running for this node, so a second expansion
    // does not start another.
    if (!data || data->LoadToken != 0 || !entry || !entry->EwsClient)
        return;
    if (ANode->childCount() == 0)
        AddPlaceholder(ANode);
    ANode->child(0)->setText(0, QStringLiteral("Chargement..."));
    // Tokens come from a counter shared by all nodes. The completion finds the node by scanning
    // for its token, because the node may have been deleted when the tree was rebuilt in the
    // meantime. If no node carries the token, the result is dropped.
    const int token = ++S.FFolderLoadToken;
    data->LoadToken = token;
    // Only copied values are captured by the background callable. The node and its data are not
    // touched off the main thread.
    TEwsClient *client = entry->EwsClient;
    const QString userEmail = entry->Email;
    const QString parentId = data->Id == kArchiveRootId ? QString() : data->Id;
    const QString changeKey = data->EwsChangeKey;
    struct TResult
    {
        QList<TEwsFolder> Folders;
        QString ErrMsg;
    };
    // Shared by both callables: the first stores folders or an error, and the second, which
    // updates the widgets, reads them.
    auto result = std::make_shared<TResult>();
    Main.Background().StartCounted(
        [=] {
            try {
                result->Folders = client->GetChildFoldersFromThread(userEmail, parentId, changeKey);
            } catch (...) {
                result->ErrMsg = DescribeException(std::current_exception());
            }
        },
        [this, token, result] {
            if (ApplicationTerminating())
                return;
            QTreeWidgetItem *node = nullptr;
            for (QTreeWidgetItemIterator it(Main.tvFolders); *it; ++it) {
                const TFolderNodeData *d = FolderNodeData(*it);
                if (d && d->LoadToken == token) {
                    node = *it;
                    break;
                }
            }
            if (!node)
                return;
            TFolderNodeData *d = FolderNodeData(node);
            // The token is cleared in both outcomes, so a failed node can be loaded again on its
            // next expansion.
            d->LoadToken = 0;
            if (!result->ErrMsg.isEmpty()) {
                Main.Log(QStringLiteral("Erreur chargement sous-dossiers : ") + result->ErrMsg);
                if (node->childCount() > 0)
                    node->child(0)->setText(0, kChildLoadFailed);
                return;
            }
            Main.tvFolders->setUpdatesEnabled(false);
            AddEwsChildFolders(node, result->Folders);
            // The new folders were appended after the placeholder, so the placeholder is still
            // child 0. For example, placeholder plus 3 folders gives 4 children; removing child 0
            // leaves 3. It is removed only if it has no data.
            if (node->childCount() > 0 && !FolderNodeData(node->child(0)))
                delete node->takeChild(0);
            d->ChildrenLoaded = true;
            Main.tvFolders->setUpdatesEnabled(true);
            // Saved subfolders below this node can only be re-expanded now that their nodes exist.
            if (TMailboxEntry *entry = Main.SelectedMailboxEntry())
                ReExpandSavedFolders(entry, node);
        });
}

// Starts from the root when ANode is nullptr. setExpanded emits itemExpanded, which loads the
// child's folders: Graph children arrive synchronously before the recursion reads them, while
// archive children arrive later and their completion calls this again for that node. The id is
// already in the saved list, so tvFoldersExpanded writes nothing.
void TMainFolderTree::ReExpandSavedFolders(TMailboxEntry *AEntry, QTreeWidgetItem *ANode)
{
    QTreeWidgetItem *from = ANode ? ANode : S.FMailboxRootNode;
    if (!AEntry || !from)
        return;
    for (int i = 0; i < from->childCount(); ++i) {
        QTreeWidgetItem *child = from->child(i);
        const QString id = ExpandedSetId(child);
        if (id.isEmpty() || !IsExpandedFolder(AEntry->ExpandedFolderIds, id))
            continue;
        child->setExpanded(true);
        ReExpandSavedFolders(AEntry, child);
    }
}

void TMainFolderTree::tvFoldersChange(QTreeWidgetItem *ANode)
{
    const TFolderNodeData *d = FolderNodeData(ANode);
    // Placeholders and unlisted IMAP levels have no data and do not open anything.
    if (S.FFolderTreeRefreshing || !d)
        return;
    Main.edtSearch->clear();
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // An empty Id is the account root node, which opens the inbox.
    if (d->Id.isEmpty()) {
        if (entry && entry->IsImapAccount())
            Main.LoadImapFolder(QStringLiteral("INBOX"), QStringLiteral("INBOX"));
        else
            Main.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    } else if (d->IsEws) {
        // The archive entry point opens nothing and leaves the preview as it is.
        if (d->Id == kArchiveRootId)
            return;
        // The caption passed as the title includes the "(unread/total)" counts.
        Main.OpenEwsArchiveFolder(d->Id, d->EwsChangeKey, ANode->text(0));
    } else if (d->IsImap) {
        Main.LoadImapFolder(d->Id, ANode->text(0));
    } else {
        Main.LoadGraphFolder(d->Id, ANode->text(0));
    }
    Main.ClearPreview();
}

void TMainFolderTree::tvFoldersExpanding(QTreeWidgetItem *ANode)
{
    TFolderNodeData *d = FolderNodeData(ANode);
    if (!d || d->ChildrenLoaded)
        return;
    if (d->IsEws) {
        LoadEwsChildrenAsync(ANode);
        return;
    }
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client)
        return;
    try {
        TWaitCursor wait;
        const TGraphJsonPtr children = entry->Client->GetChildFolders(entry->Email, d->Id);
        // The placeholder goes only once the children are known: a failed load
        // keeps it, so that expanding the node again retries.
        while (ANode->childCount() > 0)
            delete ANode->takeChild(0);
        if (children && children->is_object()) {
            const auto value = children->find("value");
            if (value != children->end())
                AddGraphChildFolders(ANode, *value);
        }
        d->ChildrenLoaded = true;
    } catch (...) {
        Main.Log(QStringLiteral("Erreur chargement sous-dossiers : ") + DescribeException(std::current_exception()));
        // The node may have no children left if the loop above had already run, so a placeholder
        // is added back before the failure text is set.
        if (ANode->childCount() == 0)
            AddPlaceholder(ANode);
        ANode->child(0)->setText(0, kChildLoadFailed);
    }
}

void TMainFolderTree::tvFoldersExpanded(QTreeWidgetItem *ANode)
{
    SetNodeImage(ANode, 1);
    const QString id = ExpandedSetId(ANode);
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (id.isEmpty() || !entry)
        return;
    // The settings are written only when the id was new, so re-expanding a known folder costs no
    // write.
    if (AddExpandedFolder(entry->ExpandedFolderIds, id))
        RunSettingsWriteOrTell([entry] { SetMailboxExpandedFolders(entry->Email, entry->ExpandedFolderIds); },
                               Main.Services().DialogService());
}

void TMainFolderTree::tvFoldersCollapsed(QTreeWidgetItem *ANode)
{
    SetNodeImage(ANode, 0);
    const QString id = ExpandedSetId(ANode);
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (id.isEmpty() || !entry)
        return;
    // Only this node's id is removed; the saved ids of its descendants stay in the list.
    if (RemoveExpandedFolder(entry->ExpandedFolderIds, id))
        RunSettingsWriteOrTell([entry] { SetMailboxExpandedFolders(entry->Email, entry->ExpandedFolderIds); },
                               Main.Services().DialogService());
}

QString TMainFolderTree::ExpandedSetId(const QTreeWidgetItem *ANode)
{
    // The account root has data with an empty Id, so its expansion is never saved.
    if (const TFolderNodeData *d = FolderNodeData(ANode))
        return d->Id;
    if (ANode && ANode->type() == TFolderTreeItem::kType)
        return static_cast<const TFolderTreeItem *>(ANode)->LevelPath;
    return QString();
}

// TfrmMain only forwards these calls to its folder-tree controller.
void TfrmMain::RefreshFolderNodeCaption(QTreeWidgetItem *ANode) { FFolderTree->RefreshFolderNodeCaption(ANode); }
void TfrmMain::ResetFolderTree(TMailboxEntry *AEntry) { FFolderTree->ResetFolderTree(AEntry); }
void TfrmMain::LoadFolderTree() { FFolderTree->LoadFolderTree(); }
void TfrmMain::ApplyImapFolderTree(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders)
{
    FFolderTree->ApplyImapFolderTree(AEntry, AFolders);
}
void TfrmMain::LoadImapFolderTree() { FFolderTree->LoadImapFolderTree(); }
void TfrmMain::ReExpandSavedFolders(TMailboxEntry *AEntry) { FFolderTree->ReExpandSavedFolders(AEntry); }
void TfrmMain::tvFoldersChange(QTreeWidgetItem *ANode) { FFolderTree->tvFoldersChange(ANode); }
void TfrmMain::ApplyGraphRootFolders(const TJson *AFoldersRoot, const QString &AInboxRealId)
{
    // A null folder list changes nothing, unlike LoadFolderTree, which passes an empty TJson.
    if (AFoldersRoot)
        FFolderTree->ApplyGraphRootFolders(*AFoldersRoot, AInboxRealId);
}
