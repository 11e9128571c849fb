#pragma once
// Opening the account selected in the account tree: the list and the
// reading pane are emptied, the folder tree is rebuilt for the account and
// its inbox is opened. A Microsoft 365 mailbox opens on a background job, an
// IMAP account through its runner when the user selected it, everything else
// on the user-interface thread. Also the lookups of folder nodes and of the
// ids of a mailbox's well-known folders, the drawing of the account nodes,
// and the account tree as a drop target.

#include "uMailboxTypes.h"
#include "uMainController.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>

class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QMimeData;
class QTreeWidgetItem;
class TMailboxEntry;

class TMainAccountOpen : public TMainController
{
public:
    TMainAccountOpen(TfrmMain &AMain, TMainState &AState);
    ~TMainAccountOpen() override;

    // Owner drawing, drag and drop and the change handler of the account tree.
    void Setup();

    void tvMailboxesChange(QTreeWidgetItem *ANode);
    void BeginAsyncAccountOpen(TMailboxEntry *AEntry);
    void SelectInboxFolder(TMailboxEntry *AEntry, const QString &AInboxId);
    // Selects the folder node, or opens it again when it is the selected one.
    void OpenFolderNode(QTreeWidgetItem *ANode);

    QTreeWidgetItem *FindTopFolderNode(const QString &AFolderId) const;
    QTreeWidgetItem *FindWellKnownFolderNode(const QString &AWellKnownName) const;
    QTreeWidgetItem *FindImapInboxNode() const;
    QTreeWidgetItem *FindImapFolderNode(const QString &AFolderName) const;

    // Graph ids of well-known folders, asked once and kept; '' on failure.
    QString DraftsFolderId(TMailboxEntry *AEntry);
    QString DeletedItemsFolderId(TMailboxEntry *AEntry);
    QString WellKnownFolderId(TMailboxEntry *AEntry, const QString &AWellKnownName, TGuarded<QString> &ACachedId);
    bool IsDeletedItemsView();

    bool IsMailboxNode(const QTreeWidgetItem *ANode) const;
    bool IsFavoritesDropTarget(const QTreeWidgetItem *ANode) const;
    void SetMailboxDragHover(QTreeWidgetItem *ANode);
    // True when the drag may drop on the node under APos (viewport coordinates).
    bool tvMailboxesDragOver(const QMimeData *AData, QObject *ASource, const QPoint &APos);
    void tvMailboxesDragDrop(const QMimeData *AData, QObject *ASource, const QPoint &APos, bool ACtrl);

    TMailboxEntry *FFilterMailbox = nullptr;
    QTreeWidgetItem *FMailboxDragHoverNode = nullptr;
    QPersistentModelIndex FMailboxDragHoverIndex;

private:
    void ClearMailView();
    void StartAccountDrag();

    class TEvents;
    friend class TEvents;
    TEvents *FEvents = nullptr;
    QPoint FPressPos;
    bool FPressed = false;
};
