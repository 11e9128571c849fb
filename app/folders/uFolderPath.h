#pragma once
// Where a message lives: the folder path of the selected message (shown and
// copied to the clipboard) and the command that opens the message's folder
// and pages through it until the message is found. Also the lookups that
// find a folder node by its id again after the folder tree was rebuilt, and
// the cache of Graph folder display names.

#include "uMainController.h"

#include <QString>
#include <QStringList>

class QTreeWidgetItem;
class TMailboxEntry;
struct TMessageRow;

class TMainFolderPath : public TMainController
{
public:
    TMainFolderPath(TfrmMain &AMain, TMainState &AState);

    // The Graph folder's display name, cached for the whole run ("(inconnu)"
    // when it cannot be read; not cached without an account).
    QString FolderDisplayName(const QString &AFolderId, TMailboxEntry *AEntry);
    // The folder's ancestors from the topmost reached to the folder itself,
    // at most ten levels.
    QStringList GraphFolderIdChain(const QString &AFolderId, TMailboxEntry *AEntry);
    // The display names of that chain, without the mailbox's own root.
    QStringList GraphFolderPathNames(const QString &AFolderId, TMailboxEntry *AEntry);
    // The captions of the node and its ancestors below the account root.
    QStringList FolderNodeCaptionPath(QTreeWidgetItem *ANode) const;

    QTreeWidgetItem *FindChildFolderNode(QTreeWidgetItem *AParent, const QString &AFolderId) const;
    QTreeWidgetItem *FindFolderNodeById(const QString &AFolderId) const;
    // Selects, shows and opens the folder's node (a Graph folder is reached
    // through its parents, expanding them on the way).
    void SelectFolderById(const QString &AFolderId);
    bool SelectMessageRowById(const QString &AMsgId);
    void OpenFolderAndFindMessage(const QString &AFolderId, const QString &AMsgId);

    void miFolderPathClick();
    void miGoToFolderClick();

    // Longest wait for one Graph page while looking for a message.
    int FPageWaitMs = 30000;

private:
    // The account of a list row: its own (search results), else the selected one.
    TMailboxEntry *AccountOfRow(const TMessageRow &ARow) const;
    // Lets a Graph page request under way complete; false when it did not
    // within FPageWaitMs.
    bool WaitForGraphPage();
};
