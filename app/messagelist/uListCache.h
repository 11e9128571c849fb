#pragma once
// The list cache of the main window: the first page of each folder shown is
// kept per account and folder, and shown at once (disabled, "actualisation")
// when the user comes back to the folder while the fresh page is fetched.
// Also the message-list load sequence: CancelListLoad makes every page load
// still under way stale. The rules themselves are in uListCacheLogic.

#include "uMainController.h"

#include <QString>
#include <cstdint>

class TMailboxEntry;

class TMainListCache : public TMainController
{
public:
    TMainListCache(TfrmMain &AMain, TMainState &AState);

    QString ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const;
    bool ListIsCacheable() const;
    void RememberCurrentList();
    void ForgetCurrentList();
    bool ShowCachedList(TMailboxEntry *AEntry, const QString &AFolderId);
    void EndCachedDisplay(bool AClearList);
    void CachedListRefreshFailed();
    void CancelListLoad();

    bool ListFromCache() const { return FListFromCache; }
    // The list view's lines and selected lines; emptying the list (no rows,
    // no selection, rebuilt).
    int ListItemCount() const;
    int ListSelectedCount() const;
    void ClearMessageList();
    // Emptied whenever the accounts are reloaded.
    void Clear();

private:
    int64_t FListCacheClock = 0;
    bool FListFromCache = false;
};
