/*
 * Keeps the first page of each folder per account and folder, and shows it greyed out while the
 * fresh page is fetched. RememberCurrentList stores the shown rows once a page has arrived.
 * ShowCachedList puts a stored page up and sets FListFromCache, and EndCachedDisplay or
 * CancelListLoad take it down again. While that flag is set nothing is stored, so a cached page is
 * never stored back over itself. The TfrmMain methods at the end forward to this controller.
 */
#include "uListCache.h"

#include "uListCacheLogic.h"
#include "uMain.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include "uMessageList.h"
#include "uMessageListView.h"

TMainListCache::TMainListCache(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

QString TMainListCache::ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const
{
    return ::ListCacheKey(AEntry->Email, AEntry->IsImapAccount(), AEntry->InboxRealId.Get(), AFolderId, AFolder);
}

// A filtered, searched or archive list, or a later page, does not hold a folder's first page, so
// such lists are never stored, shown from the cache or forgotten.
bool TMainListCache::ListIsCacheable() const
{
    return Main.SelectedMailboxEntry() && !S.FCurrentFolderId.isEmpty() && !S.FIsSearchMode &&
           !S.FCurrentFolderIsEws && S.FCurrentPage <= 1 && !Main.IsListFilterActive();
}

void TMainListCache::RememberCurrentList()
{
    // Nothing is stored while the cached rows are the ones on show, and an empty page is never
    // stored.
    if (FListFromCache || !ListIsCacheable() || S.FCurrentPageRows.isEmpty())
        return;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    QString folder;
    const QString key = ListCacheKey(entry, S.FCurrentFolderId, folder);
    // The key may map "inbox" to the real inbox id; rows whose account or parent folder differ
    // from that folder are not stored under this key.
    if (!RowsBelongTo(S.FCurrentPageRows, entry, folder))
        return;
    StoreCachedList(S.FListCache, FListCacheClock, key, S.FCurrentPageRows, S.FTotalMessageCount);
}

void TMainListCache::ForgetCurrentList()
{
    if (!ListIsCacheable())
        return;
    QString folder;
    // Drops only the selected folder's first page, so the next visit to it finds no stored copy.
    S.FListCache.remove(ListCacheKey(Main.SelectedMailboxEntry(), S.FCurrentFolderId, folder));
}

bool TMainListCache::ShowCachedList(TMailboxEntry *AEntry, const QString &AFolderId)
{
    // Only for the selected account and only while the list qualifies; a miss returns false
    // without touching the list.
    if (!AEntry || AEntry != Main.SelectedMailboxEntry() || !ListIsCacheable())
        return false;
    QString folder;
    TCachedList hit;
    if (!TakeCachedList(S.FListCache, FListCacheClock, ListCacheKey(AEntry, AFolderId, folder), AEntry, hit))
        return false;
    // The cached rows replace the list, and no conversation stays expanded.
    ClearMessageList();
    FListFromCache = true;
    S.FCurrentPageRows = hit.Rows;
    S.FExpandedConversations.clear();
    Main.ApplyMessageSort();
    Main.UpdateSelectionCountLabel();
    // The list and page buttons stay disabled until EndCachedDisplay. A negative total shows only
    // "Actualisation..."; a total of 42 shows "42 message(s) - actualisation...".
    Main.lvMessages->setEnabled(false);
    Main.btnPrevPage->setEnabled(false);
    Main.btnNextPage->setEnabled(false);
    Main.lblPageInfo->setText(hit.TotalCount < 0
                                  ? QStringLiteral("Actualisation...")
                                  : QStringLiteral("%1 message(s) - actualisation...").arg(hit.TotalCount));
    // Visible before the page request goes out.
    Main.lvMessages->viewport()->repaint();
    return true;
}

void TMainListCache::EndCachedDisplay(bool AClearList)
{
    if (!FListFromCache)
        return;
    FListFromCache = false;
    Main.lvMessages->setEnabled(true);
    if (AClearList)
        ClearMessageList();
}

void TMainListCache::CachedListRefreshFailed()
{
    if (FListFromCache)
        Main.lblPageInfo->setText(QStringLiteral("Liste mémorisée - actualisation impossible"));
}

void TMainListCache::CancelListLoad()
{
    // Bumping FMsgLoadSeq makes every page load under way stale; the loop below pops every pushed
    // override cursor, however many are stacked.
    ++S.FMsgLoadSeq;
    // The Graph page fill resets itself with each page fetch it starts.
    EndCachedDisplay(true);
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

int TMainListCache::ListItemCount() const
{
    return Main.lvMessages->model() ? Main.lvMessages->model()->rowCount() : 0;
}

int TMainListCache::ListSelectedCount() const
{
    return Main.lvMessages->selectionModel() ? int(Main.lvMessages->selectionModel()->selectedRows().size()) : 0;
}

void TMainListCache::ClearMessageList()
{
    S.FCurrentPageRows.clear();
    Main.MessageList().ClearList();
}

void TMainListCache::Clear()
{
    S.FListCache.clear();
}

QString TfrmMain::ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const
{
    return FListCacheArea->ListCacheKey(AEntry, AFolderId, AFolder);
}
void TfrmMain::RememberCurrentList() { FListCacheArea->RememberCurrentList(); }
void TfrmMain::ForgetCurrentList() { FListCacheArea->ForgetCurrentList(); }
bool TfrmMain::ShowCachedList(TMailboxEntry *AEntry, const QString &AFolderId)
{
    return FListCacheArea->ShowCachedList(AEntry, AFolderId);
}
void TfrmMain::EndCachedDisplay(bool AClearList) { FListCacheArea->EndCachedDisplay(AClearList); }
void TfrmMain::CachedListRefreshFailed() { FListCacheArea->CachedListRefreshFailed(); }
void TfrmMain::CancelListLoad() { FListCacheArea->CancelListLoad(); }
