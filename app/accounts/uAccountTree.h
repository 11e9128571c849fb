#pragma once
// The account tree and the contacts tab's account tree: built from the
// window's accounts under their group nodes ("Favoris", one per tenant,
// "Comptes IMAP", "Comptes JMAP"), with live captions; the favourites and
// custom names; the shortcuts to an account's sent and deleted items; the
// helpers that find the selected account; and the bookkeeping of unread
// counters after a message changed state.

#include "uMainController.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QTreeWidgetItem;
class TGraphClient;
class TMailboxEntry;

class TMainAccountTree : public TMainController
{
public:
    TMainAccountTree(TfrmMain &AMain, TMainState &AState);

    void RebuildMailboxTree();

    QStringList LoadFavoriteList() const;
    void SaveFavoriteList(const QStringList &AList);
    void InsertFavorite(const QString &AEmail, const QString &ABeforeEmail);
    void RemoveFavorite(const QString &AEmail);
    bool IsFavorite(const QString &AEmail) const;

    QString MailboxDisplayName(const TMailboxEntry *AEntry) const;
    QString MailboxCaption(const TMailboxEntry *AEntry) const;
    void RefreshMailboxNodeCaption(const TMailboxEntry *AEntry);

    void RenameAccountMenuClick();
    void GoToSentItemsMenuClick() { GoToSpecialFolder(false); }
    void GoToDeletedItemsMenuClick() { GoToSpecialFolder(true); }
    void GoToSpecialFolder(bool ADeleted);

    TMailboxEntry *FindMailboxByEmail(const QString &AEmail) const;
    QString SelectedEmail() const;
    TGraphClient *SelectedGraphClient() const;

    // Unread bookkeeping: unknown counters (-1) stay unknown, none goes below 0.
    void AdjustUnreadCounts(int ADeltaUnread, int ADeltaTotal);
    void DecrementNewSinceVisit(TMailboxEntry *AEntry, const QString &AUid, const QString &AReceivedIso);
    void AdjustMailboxUnreadForFolder(TMailboxEntry *AEntry, const QString &AFolderId, int ADelta);
    void AdjustFolderNodeCounts(TMailboxEntry *AEntry, const QString &AFolderId, int ADeltaUnread, int ADeltaTotal);

private:
    // Custom names as last read, by address in lower case: captions are
    // drawn often and the settings are read once per account.
    mutable QHash<QString, QString> FCustomNames;
    QTreeWidgetItem *AddAccountNode(QTreeWidgetItem *AParent, TMailboxEntry *AEntry, bool AMailTree);
};
