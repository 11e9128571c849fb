#include "uAccountTree.h"

#include "uAccountLogic.h"
#include "uAccountOpen.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uFolderNodeData.h"
#include "uInboxActivity.h"
#include "uJsonUtils.h"
#include "uDialogService.h"
#include "uMain.h"
#include "uMailboxTypes.h"
#include "uSettingsWriteGuard.h"

#include <QDateTime>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

QTreeWidgetItem *AddGroup(QTreeWidget *ATree, const QString &ACaption)
{
    auto *node = new QTreeWidgetItem(ATree, {ACaption});
    node->setFlags(node->flags() & ~Qt::ItemIsDragEnabled);
    return node;
}

void ApplyDeltaClamped(int &ACounter, int ADelta)
{
    ACounter = std::max(0, ACounter + ADelta);
}

} // namespace

TMainAccountTree::TMainAccountTree(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

QTreeWidgetItem *TMainAccountTree::AddAccountNode(QTreeWidgetItem *AParent, TMailboxEntry *AEntry, bool AMailTree)
{
    auto *node = new QTreeWidgetItem(AParent, {AMailTree ? MailboxCaption(AEntry) : MailboxDisplayName(AEntry)});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(AEntry)));
    return node;
}

void TMainAccountTree::RebuildMailboxTree()
{
    FCustomNames.clear();
    SortMailboxes(S.FMailboxes);
    SortTenants(S.FTenants);

    // Clearing the tree changes its selection; nothing is opened by that.
    const QSignalBlocker blockMail(Main.tvMailboxes);
    Main.tvMailboxes->clear();
    Main.tvContactsMailboxes->clear();
    S.FFavoritesNode = nullptr;
    Main.AccountOpen().SetMailboxDragHover(nullptr);

    TAccountTreeInputs in;
    for (const auto &e : S.FMailboxes)
        in.Mailboxes.append(e.get());
    for (const auto &t : S.FTenants)
        in.Tenants.append(t.get());
    in.FavoritesEnabled = AppSettings::FavoritesEnabled;
    in.Favorites = LoadFavoriteList();

    for (const TAccountGroup &group : BuildAccountGroups(in)) {
        QTreeWidgetItem *mailGroup = AddGroup(Main.tvMailboxes, group.Caption);
        QTreeWidgetItem *contactsGroup = group.InContactsTree ? AddGroup(Main.tvContactsMailboxes, group.Caption) : nullptr;
        if (group.Kind == TAccountGroup::Favorites)
            S.FFavoritesNode = mailGroup;
        for (TMailboxEntry *e : group.Entries) {
            AddAccountNode(mailGroup, e, true);
            if (contactsGroup)
                AddAccountNode(contactsGroup, e, false);
        }
    }
    Main.tvMailboxes->expandAll();
    Main.tvContactsMailboxes->expandAll();

    Main.CalendarArea().FillContactsSearchMailboxes();
    Main.FillSearchMailboxes();
    Main.CalendarArea().RebuildCalendarTree();
    if (AppSettings::MailUpcomingPanelVisible) {
        TfrmMain *main = &Main;
        QTimer::singleShot(0, main, [main] {
            main->RefreshMailUpcomingPanel();
            main->Services().WriteSettingOrTell(QStringLiteral("App"), QStringLiteral("MailUpcomingPanelCrashGuard"),
                                                QStringLiteral("False"));
        });
    }
}

// ---- Favourites ---------------------------------------------------------------

QStringList TMainAccountTree::LoadFavoriteList() const
{
    return FavoriteListFromText(AppSettings::FavoriteMailboxes);
}

void TMainAccountTree::SaveFavoriteList(const QStringList &AList)
{
    AppSettings::FavoriteMailboxes.Set(FavoriteListText(AList));
    SaveAppSettingsOrTell(Main.Services().DialogService());
    RebuildMailboxTree();
}

void TMainAccountTree::InsertFavorite(const QString &AEmail, const QString &ABeforeEmail)
{
    if (SameTextAscii(AEmail, ABeforeEmail))
        return;
    SaveFavoriteList(InsertFavoriteInto(LoadFavoriteList(), AEmail, ABeforeEmail));
}

void TMainAccountTree::RemoveFavorite(const QString &AEmail)
{
    SaveFavoriteList(RemoveFavoriteFrom(LoadFavoriteList(), AEmail));
}

bool TMainAccountTree::IsFavorite(const QString &AEmail) const
{
    return ListHasAddress(LoadFavoriteList(), AEmail);
}

// ---- Captions -----------------------------------------------------------------

QString TMainAccountTree::MailboxDisplayName(const TMailboxEntry *AEntry) const
{
    if (!AEntry)
        return QString();
    const QString key = AEntry->Email.toLower();
    auto it = FCustomNames.constFind(key);
    if (it == FCustomNames.constEnd())
        it = FCustomNames.insert(key, Main.Services().GetMailboxCustomName(AEntry->Email));
    return it->isEmpty() ? AEntry->DisplayName : *it;
}

QString TMainAccountTree::MailboxCaption(const TMailboxEntry *AEntry) const
{
    if (!AEntry)
        return QString();
    return MailboxCaptionText(CaptionStateOf(*AEntry, MailboxDisplayName(AEntry)));
}

void TMainAccountTree::RefreshMailboxNodeCaption(const TMailboxEntry *AEntry)
{
    for (QTreeWidgetItemIterator it(Main.tvMailboxes); *it; ++it) {
        if (TfrmMain::NodeEntry(*it) == AEntry) {
            (*it)->setText(0, MailboxCaption(AEntry));
            break;
        }
    }
    Main.tvMailboxes->viewport()->update();
}

// ---- Account commands --------------------------------------------------------

void TMainAccountTree::RenameAccountMenuClick()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry)
        return;
    const QString custom = Main.Services().GetMailboxCustomName(entry->Email);
    QStringList values{custom.isEmpty() ? entry->DisplayName : custom};
    if (!Main.Services().DialogService().InputQuery(
            QStringLiteral("Renommer le compte"),
            {QStringLiteral("Nom personnalisé (laisser vide pour revenir au nom d'origine) :")}, values, false))
        return;
    const TMainServices &svc = Main.Services();
    RunSettingsWriteOrTell([&] { svc.SetMailboxCustomName(entry->Email, values.value(0).trimmed()); },
                           svc.DialogService());
    RebuildMailboxTree();
}

void TMainAccountTree::GoToSpecialFolder(bool ADeleted)
{
    QTreeWidgetItem *node = Main.tvMailboxes->currentItem();
    TMailboxEntry *entry = TfrmMain::NodeEntry(node);
    if (!entry)
        return;
    S.FAccountOpenForceSync = true;
    try {
        Main.tvMailboxesChange(node);
    } catch (...) {
        S.FAccountOpenForceSync = false;
        throw;
    }
    S.FAccountOpenForceSync = false;

    const QString label = ADeleted ? QStringLiteral("Éléments supprimés") : QStringLiteral("Éléments envoyés");
    QTreeWidgetItem *folder = nullptr;
    if (entry->IsImapAccount()) {
        const QString name = ADeleted ? entry->ImapClient->FindTrashFolderName() : entry->ImapClient->FindSentFolderName();
        folder = Main.FindImapFolderNode(name);
    } else {
        folder = Main.FindWellKnownFolderNode(ADeleted ? QStringLiteral("deleteditems") : QStringLiteral("sentitems"));
    }
    if (!folder) {
        Main.Log(QStringLiteral("Dossier \"") + label + QStringLiteral("\" introuvable pour ") + entry->Email
                 + QStringLiteral("."));
        return;
    }
    Main.AccountOpen().OpenFolderNode(folder);
}

// ---- Lookups ------------------------------------------------------------------

TMailboxEntry *TMainAccountTree::FindMailboxByEmail(const QString &AEmail) const
{
    for (const auto &e : S.FMailboxes)
        if (SameTextAscii(e->Email, AEmail))
            return e.get();
    return nullptr;
}

QString TMainAccountTree::SelectedEmail() const
{
    const TMailboxEntry *e = Main.SelectedMailboxEntry();
    return e ? e->Email : QString();
}

TGraphClient *TMainAccountTree::SelectedGraphClient() const
{
    const TMailboxEntry *e = Main.SelectedMailboxEntry();
    return e ? e->Client : nullptr;
}

// ---- Unread bookkeeping ------------------------------------------------------

void TMainAccountTree::AdjustUnreadCounts(int ADeltaUnread, int ADeltaTotal)
{
    if ((ADeltaUnread != 0 || ADeltaTotal != 0) && !S.FIsSearchMode) {
        QTreeWidgetItem *node = Main.tvFolders->currentItem();
        if (TFolderNodeData *data = FolderNodeData(node)) {
            ApplyDeltaClamped(data->UnreadCount, ADeltaUnread);
            ApplyDeltaClamped(data->TotalCount, ADeltaTotal);
            if (!data->IsImap)
                Main.RefreshFolderNodeCaption(node);
        }
    }
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (ADeltaUnread == 0 || !entry)
        return;
    std::atomic<int> *counter = &entry->UnreadCount;
    if (!entry->IsImapAccount() && Main.IsJunkFolderView()) {
        if (!AppSettings::ShowJunkUnreadCount)
            return;
        counter = &entry->JunkUnreadCount;
    }
    if (counter->load() < 0)
        return;
    TMailboxEntry::AdjustCount(*counter, ADeltaUnread);
    RefreshMailboxNodeCaption(entry);
}

void TMainAccountTree::DecrementNewSinceVisit(TMailboxEntry *AEntry, const QString &AUid, const QString &AReceivedIso)
{
    if (!AEntry || !Main.IsInboxView() || AEntry->NewSinceVisitCount.load() <= 0)
        return;
    bool counts = false;
    if (AEntry->IsImapAccount()) {
        bool isNumber = false;
        const qint64 uid = AUid.toLongLong(&isNumber);
        const qint64 lastVisit = GetImapInboxLastVisitUid(AEntry->Email);
        counts = isNumber && lastVisit > 0 && uid >= lastVisit;
    } else if (!AReceivedIso.isEmpty()) {
        const QDateTime received = QDateTime::fromString(AReceivedIso, Qt::ISODateWithMs);
        const QDateTime visit = GetInboxActivity(AEntry->Email);
        counts = received.isValid() && received.timeSpec() == Qt::UTC && visit.isValid()
                 && visit.toSecsSinceEpoch() > 0 && received > visit;
    }
    if (!counts)
        return;
    TMailboxEntry::AdjustCount(AEntry->NewSinceVisitCount, -1);
    Main.RebuildNewMessagesMenu();
}

void TMainAccountTree::AdjustMailboxUnreadForFolder(TMailboxEntry *AEntry, const QString &AFolderId, int ADelta)
{
    if (ADelta == 0 || !AEntry)
        return;
    const QString inboxId = AEntry->InboxRealId;
    if (SameTextAscii(AFolderId, QStringLiteral("inbox")) || (!inboxId.isEmpty() && SameTextAscii(AFolderId, inboxId))) {
        if (AEntry->UnreadCount.load() >= 0) {
            TMailboxEntry::AdjustCount(AEntry->UnreadCount, ADelta);
            RefreshMailboxNodeCaption(AEntry);
        }
        return;
    }
    const QString junkId = Main.GetJunkFolderId(AEntry);
    if (SameTextAscii(AFolderId, QStringLiteral("junkemail")) || (!junkId.isEmpty() && SameTextAscii(AFolderId, junkId))) {
        if (AppSettings::ShowJunkUnreadCount && AEntry->JunkUnreadCount.load() >= 0) {
            TMailboxEntry::AdjustCount(AEntry->JunkUnreadCount, ADelta);
            RefreshMailboxNodeCaption(AEntry);
        }
    }
}

void TMainAccountTree::AdjustFolderNodeCounts(TMailboxEntry *AEntry, const QString &AFolderId, int ADeltaUnread,
                                          int ADeltaTotal)
{
    if ((ADeltaUnread == 0 && ADeltaTotal == 0) || AFolderId.isEmpty() || !AEntry
        || AEntry != Main.SelectedMailboxEntry())
        return;
    for (QTreeWidgetItemIterator it(Main.tvFolders); *it; ++it) {
        TFolderNodeData *data = FolderNodeData(*it);
        if (!data || !SameTextAscii(data->Id, AFolderId))
            continue;
        ApplyDeltaClamped(data->UnreadCount, ADeltaUnread);
        ApplyDeltaClamped(data->TotalCount, ADeltaTotal);
        Main.RefreshFolderNodeCaption(*it);
        return;
    }
}

// ---- Forwarders of the window ---------------------------------------------------

void TfrmMain::RebuildMailboxTree()
{
    FAccountTree->RebuildMailboxTree();
}

QString TfrmMain::MailboxDisplayName(const TMailboxEntry *AEntry) const
{
    return FAccountTree->MailboxDisplayName(AEntry);
}

QString TfrmMain::MailboxCaption(const TMailboxEntry *AEntry) const
{
    return FAccountTree->MailboxCaption(AEntry);
}

void TfrmMain::RefreshMailboxNodeCaption(const TMailboxEntry *AEntry)
{
    FAccountTree->RefreshMailboxNodeCaption(AEntry);
}

TMailboxEntry *TfrmMain::FindMailboxByEmail(const QString &AEmail) const
{
    return FAccountTree->FindMailboxByEmail(AEmail);
}

QString TfrmMain::SelectedEmail() const
{
    return FAccountTree->SelectedEmail();
}

TGraphClient *TfrmMain::SelectedGraphClient() const
{
    return FAccountTree->SelectedGraphClient();
}

QString TfrmMain::SafeFileName(const QString &AName)
{
    return ::SafeFileName(AName);
}

void TfrmMain::InsertFavorite(const QString &AEmail, const QString &ABeforeEmail)
{
    FAccountTree->InsertFavorite(AEmail, ABeforeEmail);
}

void TfrmMain::RemoveFavorite(const QString &AEmail)
{
    FAccountTree->RemoveFavorite(AEmail);
}

void TfrmMain::AdjustUnreadCounts(int ADeltaUnread, int ADeltaTotal)
{
    FAccountTree->AdjustUnreadCounts(ADeltaUnread, ADeltaTotal);
}

void TfrmMain::DecrementNewSinceVisit(TMailboxEntry *AEntry, const QString &AUid, const QString &AReceivedIso)
{
    FAccountTree->DecrementNewSinceVisit(AEntry, AUid, AReceivedIso);
}

void TfrmMain::AdjustMailboxUnreadForFolder(TMailboxEntry *AEntry, const QString &AFolderId, int ADelta)
{
    FAccountTree->AdjustMailboxUnreadForFolder(AEntry, AFolderId, ADelta);
}

void TfrmMain::AdjustFolderNodeCounts(TMailboxEntry *AEntry, const QString &AFolderId, int ADeltaUnread,
                                      int ADeltaTotal)
{
    FAccountTree->AdjustFolderNodeCounts(AEntry, AFolderId, ADeltaUnread, ADeltaTotal);
}

void TfrmMain::RenameAccountMenuClick()
{
    FAccountTree->RenameAccountMenuClick();
}

void TfrmMain::GoToSentItemsMenuClick()
{
    FAccountTree->GoToSentItemsMenuClick();
}

void TfrmMain::GoToDeletedItemsMenuClick()
{
    FAccountTree->GoToDeletedItemsMenuClick();
}
