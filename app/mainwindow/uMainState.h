#pragma once
// The main window's shared state: the fields that more than one area of the
// window uses, under their documented names. QtCore only, so the rules built
// on it are tested without widgets; TfrmMain inherits it and each controller
// reaches it through the window.
//
// Threads: every field belongs to the user-interface thread, except the load
// sequence numbers, which are atomics because a worker may read the value its
// completion compares against. Account counters and marks that workers write
// live in TMailboxEntry (atomics there). Timers referenced here are created,
// parented and connected by the window.

#include "uMailboxTypes.h"
#include "uMessageRow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TEarlyImapSession;

class IJmapPushHandle;
class QTimer;
class QTreeWidgetItem;

// What a background load captured when it started: which counter, its value
// then, and the account it was for.
struct TLoadStamp
{
    const std::atomic<int> *Seq = nullptr;
    int Value = 0;
    TMailboxEntry *Entry = nullptr;
};

class TMainState
{
public:
    TMainState() = default;
    TMainState(const TMainState &) = delete;
    TMainState &operator=(const TMainState &) = delete;

    // Raises the counter (unless ARaise is false: the caller raised it already,
    // as CancelListLoad does) and captures its value with the account.
    static TLoadStamp StampLoad(std::atomic<int> &ASeq, TMailboxEntry *ASelected, bool ARaise = true);
    // True while neither the counter moved on nor another account was selected.
    static bool LoadIsCurrent(const TLoadStamp &AStamp, TMailboxEntry *ASelectedNow);

    // The fields are public to whoever holds the state: TfrmMain inherits it
    // protected and hands it only to its own controllers.
    // Accounts and tenants. The tenants are declared first so that, freed in
    // reverse order, the mailbox entries go before the clients they share.
    std::vector<std::unique_ptr<TTenantConnection>> FTenants;
    std::vector<std::unique_ptr<TMailboxEntry>> FMailboxes;
    QStringList FAllowedMailboxes;

    // Current view.
    QString FCurrentFolderId;
    QString FCurrentFolderLabel;
    bool FCurrentFolderIsEws = false;
    QString FCurrentEwsChangeKey;
    QString FCurrentEwsFolderShortName;
    bool FCurrentFolderIsImap = false;
    bool FIsSearchMode = false;
    bool FIsCrossMailboxSearch = false;
    TMessageRows FCurrentPageRows;
    QHash<QString, bool> FExpandedConversations;
    QHash<QString, uint32_t> FCategoryColors; // 0xAARRGGBB

    // Paging and list cache.
    int FCurrentPage = 1;
    QStringList FPageLinks;
    int FClientFilteredTotal = -1;
    bool FClientFilteredTotalTruncated = false;
    QStringList FImapFilteredUids;
    QString FImapFilteredFolder;          // folder FImapFilteredUids was built for
    bool FImapFilteredTruncated = false;  // it stopped at its limit of examined UIDs
    int FTotalMessageCount = -1;          // the folder's total as the server reports it
    QHash<QString, bool> FImapAttachCache;
    QHash<QString, TCachedList> FListCache;
    bool FListReloadDeferred = false;
    bool FAutoReloadInProgress = false;

    // Polling and status.
    bool FUnreadCheckBusy = false;
    int FSecondsUntilUnreadCheck = 60;
    bool FStartupUnreadDone = false;
    QString FSendStatusText;
    bool FSendStatusError = false;
    TMailboxEntry *FLastNotifiedMailbox = nullptr;
    QHash<QString, bool> FUnreadErrorsSeen;
    QTimer *FUnreadRetryTimer = nullptr;

    // Navigation origin and account tree.
    int FMailboxChangeCount = 0;
    bool FAccountOpenForceSync = false;
    // The account on show whose opening failed (its folder list could not be
    // read): the next poll that reaches it opens it again. Null otherwise.
    TMailboxEntry *FAccountOpenFailed = nullptr;
    int FImapAsyncNav = 0;
    // The start-up account's session signed in while the window was built,
    // until its first job takes it or start-up ends.
    std::shared_ptr<TEarlyImapSession> FEarlyImapSession;
    QTreeWidgetItem *FMailboxSelectedAtPress = nullptr;
    QTreeWidgetItem *FMailboxRootNode = nullptr;
    QTreeWidgetItem *FFavoritesNode = nullptr;
    bool FMailboxesCollapsed = false;
    bool FFolderTreeRefreshing = false;

    // JMAP push.
    QList<std::shared_ptr<IJmapPushHandle>> FJmapPush;
    QTimer *FJmapPushTimer = nullptr;
    QString FJmapTreeSig;

    // Close state.
    bool FRealQuitRequested = false;
    bool FClosePending = false;
    uint32_t FCloseWaitStartTick = 0;
    QTimer *FCloseWaitTimer = nullptr;

    // Other shared objects.
    QHash<QString, QString> FJunkFolderIds;
    QHash<QString, QString> FFolderNameCache;
    QString FPreviewInlineTempDir;
    QTimer *FMsgDragWatchTimer = nullptr;
    QTimer *FCalApplyTimer = nullptr;
    bool FAppIconShowsNewMail = false;
    int FHoveredMsgIndex = -1;
    int FSortColumn = -1;
    bool FSortAscending = true;

    // Busy flags: each refuses re-entry of one operation.
    bool FJmapTreeCheckBusy = false;
    bool FDeleteBusy = false;
    bool FMoveOrCopyBusy = false;
    bool FOAuthPromptBusy = false;
    bool FCalReminderCheckBusy = false;
    bool FContactsRefreshBusy = false;

    // Started background jobs whose completion has not run yet; closing waits
    // for 0. Raised and lowered on the user-interface thread only.
    int FBackgroundThreadsBusy = 0;

    // Sequence numbers of the loads.
    std::atomic<int> FMsgLoadSeq{0};
    std::atomic<int> FAccountOpenSeq{0};
    std::atomic<int> FImapScanSeq{0};
    std::atomic<int> FPreviewSeq{0};
    std::atomic<int> FUserReadStateSeq{0};
    std::atomic<int> FCalLoadSeq{0};
    std::atomic<int> FCalPendingSeq{0};
    std::atomic<int> FFolderLoadToken{0};
};
