/*
 * Finds where a message lives and takes the user there. The folder path of a message is built from
 * different sources by account kind: IMAP names are split locally, Graph folders are followed up
 * their parent chain by server calls, and EWS folders use the captions of the current tree node.
 * Going to a folder walks the tree to the right node, expanding nodes on the way, then turns
 * message pages until the row is found. Graph display names are cached in the shared state across
 * calls, and the TfrmMain forwarders at the end route the form's calls to this controller.
 */
#include "uFolderPath.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uFolderCommandsLogic.h"
#include "uFolderCommandsShared.h"
#include "uFolderTree.h"
#include "uGraphPages.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uSmallWindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

const QString kUnknown = QStringLiteral("(inconnu)");

} // namespace

using folder_commands::TLoadingBox;

TMainFolderPath::TMainFolderPath(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

QString TMainFolderPath::FolderDisplayName(const QString &AFolderId, TMailboxEntry *AEntry)
{
    // The cache is keyed by folder id alone, and failures are cached as "(inconnu)" too. Without
    // an entry, the result is "(inconnu)" and nothing is cached; an entry without a Graph client
    // caches "(inconnu)".
    if (auto it = S.FFolderNameCache.constFind(AFolderId); it != S.FFolderNameCache.constEnd())
        return *it;
    QString result = kUnknown;
    if (!AEntry)
        return result;
    if (AEntry->Client) {
        try {
            const TGraphJsonPtr folder = AEntry->Client->GetFolder(AEntry->Email, AFolderId);
            if (folder)
                result = JsonStr(*folder, QStringLiteral("displayName"), kUnknown);
        } catch (...) {
            // shown as unknown
        }
    }
    S.FFolderNameCache.insert(AFolderId, result);
    return result;
}

QStringList TMainFolderPath::GraphFolderIdChain(const QString &AFolderId, TMailboxEntry *AEntry)
{
    QStringList chain;
    if (!AEntry || !AEntry->Client)
        return chain;
    QString id = AFolderId;
    // The walk collects at most 10 ids and ends at an empty parent, a folder that is its own
    // parent, or a failed read. The chain comes out root first: F with parent P, whose parent R
    // has none, gives R, P, F.
    for (int round = 0; round < 10; ++round) {
        chain.prepend(id);
        QString parent;
        try {
            const TGraphJsonPtr folder = AEntry->Client->GetFolder(AEntry->Email, id);
            if (folder)
                parent = JsonStr(*folder, QStringLiteral("parentFolderId"), QString());
        } catch (...) {
            // an unreadable parent ends the chain
        }
        if (parent.isEmpty() || parent == id)
            break;
        id = parent;
    }
    return chain;
}

QStringList TMainFolderPath::GraphFolderPathNames(const QString &AFolderId, TMailboxEntry *AEntry)
{
    QStringList names;
    for (const QString &id : GraphFolderIdChain(AFolderId, AEntry))
        names << FolderDisplayName(id, AEntry);
    return DropMailboxRootNames(names);
}

QStringList TMainFolderPath::FolderNodeCaptionPath(QTreeWidgetItem *ANode) const
{
    QStringList captions;
    // Walks up to the top and keeps, root first, the captions of nodes whose data has a non-empty
    // id. The root and placeholder nodes add nothing.
    for (QTreeWidgetItem *n = ANode; n; n = n->parent()) {
        const TFolderNodeData *d = FolderNodeData(n);
        if (d && !d->Id.isEmpty())
            captions.prepend(n->text(0));
    }
    return captions;
}

QTreeWidgetItem *TMainFolderPath::FindChildFolderNode(QTreeWidgetItem *AParent, const QString &AFolderId) const
{
    if (!AParent)
        return nullptr;
    for (int i = 0; i < AParent->childCount(); ++i) {
        const TFolderNodeData *d = FolderNodeData(AParent->child(i));
        if (d && d->Id == AFolderId)
            return AParent->child(i);
    }
    return nullptr;
}

QTreeWidgetItem *TMainFolderPath::FindFolderNodeById(const QString &AFolderId) const
{
    // Pre-order over every item of the tree, returning the first match. Only nodes that have
    // already been loaded can be found.
    for (QTreeWidgetItemIterator it(Main.tvFolders); *it; ++it) {
        const TFolderNodeData *d = FolderNodeData(*it);
        if (d && d->Id == AFolderId)
            return *it;
    }
    return nullptr;
}

void TMainFolderPath::SelectFolderById(const QString &AFolderId)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (AFolderId.isEmpty() || !entry)
        return;
    QTreeWidgetItem *node = nullptr;
    // An IMAP folder is searched among the nodes already in the tree. A Graph folder is reached by
    // walking its parent chain down from the mailbox node.
    if (entry->IsImapAccount()) {
        node = FindFolderNodeById(AFolderId);
    } else if (entry->Client) {
        TWaitCursor wait;
        const QStringList chain = GraphFolderIdChain(AFolderId, entry);
        QTreeWidgetItem *current = S.FMailboxRootNode;
        QTreeWidgetItem *last = nullptr;
        for (int i = 0; i < chain.size() && current; ++i) {
            QTreeWidgetItem *child = FindChildFolderNode(current, chain[i]);
            if (!child) {
                // Ids with no node directly under the mailbox node are skipped. Any other missing
                // level stops the walk.
                if (current == S.FMailboxRootNode)
                    continue; // the mailbox's own root folders have no node
                break;
            }
            last = child;
            current = child;
            // Expanding a level loads its children, so the next id of the chain can be found below
            // it.
            if (i < chain.size() - 1 && !child->isExpanded())
                child->setExpanded(true); // loads its Graph children
        }
        const TFolderNodeData *d = FolderNodeData(last);
        if (d && d->Id == AFolderId)
            node = last;
    }
    if (!node) {
        Main.Log(QStringLiteral(
            "Impossible de localiser ce dossier dans l'arborescence (dossier masque ou acces limite)."));
        return;
    }
    Main.tvFolders->scrollToItem(node);
    // Making a node current opens the folder. When the node is already current no change signal
    // fires, so the change handler is called directly.
    if (Main.tvFolders->currentItem() != node)
        Main.tvFolders->setCurrentItem(node); // opens it
    else
        Main.tvFoldersChange(node);
}

bool TMainFolderPath::SelectMessageRowById(const QString &AMsgId)
{
    const int line = Main.MessageList().LineOfMsgId(AMsgId);
    // A negative line means the message is not among the rows loaded now.
    if (line < 0)
        return false;
    TMessageListView *view = Main.lvMessages;
    const QModelIndex index = view->model()->index(line, 0);
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
    return true;
}

bool TMainFolderPath::WaitForGraphPage()
{
    TMainGraphPages &pages = Main.GraphPages();
    // IMAP and EWS pages need no waiting, so this returns true at once. For Graph, the event loop
    // runs in steps of up to 20 ms until neither a fetch nor a fill is pending or FPageWaitMs has
    // passed. The result is true only when both have cleared.
    if (S.FCurrentFolderIsImap || S.FCurrentFolderIsEws)
        return true;
    QDeadlineTimer deadline(FPageWaitMs);
    while ((pages.FFetchCursor || pages.FFillPending) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return !pages.FFetchCursor && !pages.FFillPending;
}

void TMainFolderPath::OpenFolderAndFindMessage(const QString &AFolderId, const QString &AMsgId)
{
    TLoadingBox box(Main, QStringLiteral("Recherche du message dans le dossier..."));
    SelectFolderById(AFolderId);
    WaitForGraphPage();
    // An empty message id means only the folder is opened.
    if (AMsgId.isEmpty() || SelectMessageRowById(AMsgId))
        return;
    // The limit counts the pages after the first. With 100 messages a page, it allows 100 pages;
    // with 1000, 10000 / 1000 is 10, which is raised to the minimum of 20.
    const int limit = FindMessagePageLimit(AppSettings::MessagesPageSize);
    int pages = 0;
    while (Main.btnNextPage->isEnabled() && pages < limit) {
        // The walk waits for every page: an IMAP page is taken at once on
        // the main session, not turned in the background.
        if (S.FCurrentFolderIsImap)
            Main.FetchImapPage(S.FCurrentPage + 1);
        else
            Main.GraphPages().btnNextPageClick();
        ++pages;
        // A page that does not finish loading in time ends the walk.
        if (!WaitForGraphPage())
            break;
        if (SelectMessageRowById(AMsgId))
            return;
    }
    // The page count includes the first page.
    Main.Log(QStringLiteral("Dossier ouvert, mais message non retrouve dans les %1 premiere(s) page(s) "
                            "(environ %2 message(s) max).")
                 .arg(pages + 1)
                 .arg(10000));
}

TMailboxEntry *TMainFolderPath::AccountOfRow(const TMessageRow &ARow) const
{
    // A row that names its own account wins; otherwise the selected account is used.
    return ARow.Mailbox ? ARow.Mailbox : Main.SelectedMailboxEntry();
}

void TMainFolderPath::miFolderPathClick()
{
    const TMessageRows rows = Main.MessageList().SelectedMessageRows();
    if (rows.isEmpty()) {
        Main.Log(QStringLiteral("Selectionne un message."));
        return;
    }
    const TMessageRow &row = rows.front();
    TMailboxEntry *entry = AccountOfRow(row);
    if (!entry) {
        Main.Log(QStringLiteral("Selectionne un compte."));
        return;
    }
    QStringList names;
    // EWS paths come from the current node's captions. Other accounts need the row's
    // ParentFolderId: IMAP names are split locally, while Graph names cost server calls.
    if (S.FCurrentFolderIsEws) {
        QTreeWidgetItem *node = Main.tvFolders->currentItem();
        names = FolderNodeData(node) ? FolderNodeCaptionPath(node) : QStringList{kUnknown};
    } else {
        const QString folder = row.ParentFolderId;
        if (folder.isEmpty()) {
            Main.Log(QStringLiteral("Dossier d'origine inconnu pour ce message."));
            return;
        }
        if (entry->IsImapAccount()) {
            names = ImapPathLevels(folder);
        } else {
            TWaitCursor wait;
            names = GraphFolderPathNames(folder, entry);
        }
    }
    TfrmFolderPathPopup::ShowPath(FolderPathText(entry->Email, names));
}

void TMainFolderPath::miGoToFolderClick()
{
    const TMessageRows rows = Main.MessageList().SelectedMessageRows();
    if (rows.isEmpty()) {
        Main.Log(QStringLiteral("Selectionne un message."));
        return;
    }
    const TMessageRow row = rows.front();
    if (S.FCurrentFolderIsEws) {
        // For an EWS row, the current archive folder is reopened and the row is searched in it,
        // with no page walk.
        Main.OpenEwsArchiveFolder(S.FCurrentFolderId, S.FCurrentEwsChangeKey, S.FCurrentEwsFolderShortName);
        SelectMessageRowById(row.MsgId);
        return;
    }
    if (row.ParentFolderId.isEmpty()) {
        Main.Log(QStringLiteral("Dossier d'origine inconnu pour ce message."));
        return;
    }
    TMailboxEntry *entry = AccountOfRow(row);
    if (entry && entry != Main.SelectedMailboxEntry()) {
        // Opened at once, not in the background, so that its folders are
        // there for the walk that follows.
        const bool forceSync = S.FAccountOpenForceSync;
        // The force-sync flag is set only while the account is opened, then its previous value is
        // restored.
        S.FAccountOpenForceSync = true;
        Main.SelectMailboxNode(entry);
        S.FAccountOpenForceSync = forceSync;
    }
    OpenFolderAndFindMessage(row.ParentFolderId, row.MsgId);
}

// ---- Forwarders ----

QString TfrmMain::FolderDisplayName(TMailboxEntry *AEntry, const QString &AFolderId)
{
    // These forwarders take the account first, while the controller method takes it second.
    return FFolderPath->FolderDisplayName(AFolderId, AEntry);
}
QTreeWidgetItem *TfrmMain::FindFolderNodeById(const QString &AFolderId) const
{
    return FFolderPath->FindFolderNodeById(AFolderId);
}
void TfrmMain::SelectFolderById(const QString &AFolderId) { FFolderPath->SelectFolderById(AFolderId); }
void TfrmMain::miFolderPathClick() { FFolderPath->miFolderPathClick(); }
void TfrmMain::miGoToFolderClick() { FFolderPath->miGoToFolderClick(); }
