#include "uListCache.h"

#include "uMailboxTypes.h"
#include "uMain.h"
#include "uMessageList.h"

TMainListCache::TMainListCache(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

// Key of the account's folder; the folder id as given (the inbox's real id
// once the cache resolves it).
QString TMainListCache::ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const
{
    AFolder = AFolderId;
    return (AEntry ? AEntry->Email : QString()) + QChar(0x0001) + AFolderId;
}

// Stores the page on show (nothing is stored yet).
void TMainListCache::RememberCurrentList() {}

// Removes the folder's entry (nothing is stored yet).
void TMainListCache::ForgetCurrentList() {}

// Shows the folder's cached page; false: nothing cached.
bool TMainListCache::ShowCachedList(TMailboxEntry *, const QString &)
{
    return false;
}

// Leaves the cached display; with AClearList the list is emptied.
void TMainListCache::EndCachedDisplay(bool AClearList)
{
    if (!AClearList)
        return;
    S.FCurrentPageRows.clear();
    Main.MessageList().ClearList();
}

// Tells the user that the cached page could not be refreshed (nothing is cached yet).
void TMainListCache::CachedListRefreshFailed() {}

// Makes every page load under way stale.
void TMainListCache::CancelListLoad()
{
    ++S.FMsgLoadSeq;
    EndCachedDisplay(true);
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
