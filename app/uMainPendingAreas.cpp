// Forwarders of the window's areas that the IMAP navigation calls and that
// are not built yet: each does the least that keeps the navigation working
// (the connection, the inbox node, the folder lookups) or nothing. Each
// area's own file replaces its forwarders here when it comes.

#include "uDataStore.h"
#include "uFolderTree.h"
#include "uImapClient.h"
#include "uMain.h"

#include <QTreeWidget>

// ---- Accounts and account opening ----

// The account of the address (ASCII letters folded), nullptr when none.
TMailboxEntry *TfrmMain::FindMailboxByEmail(const QString &AEmail) const
{
    for (const auto &entry : FMailboxes)
        if (SameTextAscii(entry->Email, AEmail))
            return entry.get();
    return nullptr;
}

// The Graph id of the account's Drafts folder, once resolved.
QString TfrmMain::DraftsFolderId(TMailboxEntry *AEntry)
{
    return AEntry ? QString(AEntry->DraftsRealId) : QString();
}

void TfrmMain::EnsureImapConnected(TMailboxEntry *AEntry)
{
    if (!AEntry->ImapClient->LoggedIn())
        AEntry->ImapClient->Connect();
}

// Selects the folder unless it is the session's selected one; raises on failure.
void TfrmMain::EnsureImapFolderSelected(TMailboxEntry *AEntry, const QString &AFolder)
{
    if (!AEntry || !AEntry->ImapClient || AFolder.isEmpty())
        return;
    EnsureImapConnected(AEntry);
    if (AEntry->ImapClient->SelectedFolder().compare(AFolder, Qt::CaseInsensitive) != 0)
        AEntry->ImapClient->SelectFolder(AFolder);
}

// The account tree's counters and captions follow once the tree shows them.
void TfrmMain::AdjustUnreadCounts(int, int) {}

void TfrmMain::DecrementNewSinceVisit(TMailboxEntry *, const QString &, const QString &) {}

void TfrmMain::SelectInboxFolder(TMailboxEntry *AEntry, const QString &)
{
    ReExpandSavedFolders(AEntry);
    QTreeWidgetItem *node = FindImapInboxNode();
    if (!node) {
        LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boite de reception (Inbox)"));
        ClearPreview();
    } else if (tvFolders->currentItem() == node) {
        tvFoldersChange(node);
    } else {
        tvFolders->setCurrentItem(node);
    }
}

QTreeWidgetItem *TfrmMain::FindTopFolderNode(const QString &AFolderId)
{
    if (AFolderId.isEmpty() || !FMailboxRootNode)
        return nullptr;
    for (int i = 0; i < FMailboxRootNode->childCount(); ++i) {
        const TFolderNodeData *d = FolderNodeData(FMailboxRootNode->child(i));
        if (d && d->Id.compare(AFolderId, Qt::CaseInsensitive) == 0)
            return FMailboxRootNode->child(i);
    }
    return nullptr;
}

QTreeWidgetItem *TfrmMain::FindWellKnownFolderNode(const QString &)
{
    return nullptr;
}

QTreeWidgetItem *TfrmMain::FindImapInboxNode()
{
    if (!FMailboxRootNode)
        return nullptr;
    for (int i = 0; i < FMailboxRootNode->childCount(); ++i) {
        const TFolderNodeData *d = FolderNodeData(FMailboxRootNode->child(i));
        if (d && d->IsImap && d->Id.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0)
            return FMailboxRootNode->child(i);
    }
    return nullptr;
}

QString TfrmMain::FolderListSignature(const QList<TImapFolder> &) const
{
    return QString();
}

// ---- Menus, junk notice ----

void TfrmMain::UpdateJunkNotice() {}

// ---- Account opening: well-known folders ----

// The shown folder is the account's deleted items (Microsoft 365, not an
// archive folder, not a search).
bool TfrmMain::IsDeletedItemsView()
{
    if (FCurrentFolderIsEws || FIsSearchMode)
        return false;
    const TMailboxEntry *entry = SelectedMailboxEntry();
    const QString realId = entry ? QString(entry->DeletedItemsRealId) : QString();
    return SameTextAscii(FCurrentFolderId, QStringLiteral("deleteditems")) ||
           (!realId.isEmpty() && SameTextAscii(FCurrentFolderId, realId));
}

// ---- Junk, sender blocking, move of messages ----

// The junk folder's id of the selected account (Microsoft 365), empty when unknown.
QString TfrmMain::SelectedJunkFolderId()
{
    return QString();
}
// Move the selection to the junk folder / back to the inbox.
void TfrmMain::tbMarkJunkClick() {}
void TfrmMain::tbNotJunkClick() {}
// Rules that block, or never block, the sender of the message on show.
void TfrmMain::miBlockSenderClick() {}
void TfrmMain::miNeverBlockSenderAddressClick() {}
void TfrmMain::miNeverBlockSenderDomainClick() {}
// Moves (or copies) the selected messages, asking for the folder.
void TfrmMain::DoMoveOrCopySelectedMessages(bool, TMailboxEntry *) {}
