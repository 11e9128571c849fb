#pragma once
// The list cache of the main window: the first page of each folder shown is
// kept per account and folder and shown at once when the user comes back to
// the folder, while the fresh page is fetched. Also the message-list load
// sequence: CancelListLoad makes every page load still under way stale.
//
// Until the cache itself is built, nothing is stored or shown from it: the
// loads and the rebuild of the list call these entry points already.

#include "uMainController.h"

#include <QString>

class TMailboxEntry;

class TMainListCache : public TMainController
{
public:
    TMainListCache(TfrmMain &AMain, TMainState &AState);

    QString ListCacheKey(TMailboxEntry *AEntry, const QString &AFolderId, QString &AFolder) const;
    void RememberCurrentList();
    void ForgetCurrentList();
    bool ShowCachedList(TMailboxEntry *AEntry, const QString &AFolderId);
    void EndCachedDisplay(bool AClearList);
    void CachedListRefreshFailed();
    void CancelListLoad();
};
