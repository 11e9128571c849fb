#pragma once
// What the account tree shows: TMailboxEntry (one Microsoft 365 mailbox, IMAP
// account or JMAP account), TTenantConnection (one organisation tenant with
// its Graph and EWS clients) and TCalendarInfo (one calendar of a mailbox).
//
// The main window creates and owns them; a tenant connection owns its two
// clients, and the entries of its mailboxes point to them, so no entry is
// used after its tenant connection is freed.
//
// Threads: the user-interface thread owns the records, but the unread poll
// writes counters and poll fields from its thread, a worker meeting an OAuth
// failure sets OAuthReconnectNeeded, and background loads resolve folder
// names. Every field such work touches is therefore atomic (numbers, flags)
// or a TGuarded value (texts, dates, lists, the spare session), read and
// written whole under a lock of its own. The identity fields (TenantName,
// Email, Aliases, DisplayName, DisplayLabel, IsJmapAccount), ImapClient,
// ImapPending and ExpandedFolderIds are set or used on the user-interface
// thread only.
//
// The spare session is shared: a background load keeps its own reference to
// it, so destroying the entry while a load runs leaves the spare alive until
// the load lets go of it, and it is freed exactly once either way.

#include "uImapClient.h"
#include "uImapVault.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TGraphClient;
class TEwsClient;

// A value read and written whole under a lock of its own.
template <class T>
class TGuarded
{
public:
    TGuarded() = default;
    explicit TGuarded(T AValue) : FValue(std::move(AValue)) {}
    TGuarded(const TGuarded &) = delete;
    TGuarded &operator=(const TGuarded &) = delete;

    T Get() const
    {
        QMutexLocker lock(&FMutex);
        return FValue;
    }
    void Set(T AValue)
    {
        QMutexLocker lock(&FMutex);
        std::swap(FValue, AValue);
        // The old value is released after the lock, outside of it.
        lock.unlock();
    }
    // Changes the value in place under the lock.
    template <class F>
    void Update(F &&AChange)
    {
        QMutexLocker lock(&FMutex);
        AChange(FValue);
    }
    operator T() const { return Get(); }
    TGuarded &operator=(T AValue)
    {
        Set(std::move(AValue));
        return *this;
    }

private:
    mutable QMutex FMutex;
    T FValue{};
};

struct TCalendarInfo
{
    QString Id;
    QString Name;
    bool IsDefault = false;
    bool operator==(const TCalendarInfo &) const = default;
};

class TMailboxEntry
{
public:
    TMailboxEntry() = default;
    // Frees ImapClient and lets go of ImapSpare (freed unless a running load
    // still holds it); Client and EwsClient belong to the tenant connection.
    ~TMailboxEntry();
    TMailboxEntry(const TMailboxEntry &) = delete;
    TMailboxEntry &operator=(const TMailboxEntry &) = delete;

    // Never reused within the process: background work finds its account
    // again by this number, never by the object's address.
    const uint64_t InstanceId = NextInstanceId();

    // The tenant's clients (Microsoft 365 mailboxes only; not owned).
    TGraphClient *Client = nullptr;
    TEwsClient *EwsClient = nullptr;
    // A copy of the account's record; for a JMAP account see JmapEntryAccount.
    // Empty for Microsoft 365 mailboxes.
    TGuarded<TImapAccountConfig> ImapAccount;
    // The main mail session (a TJmapImapAdapter for a JMAP account); owned,
    // shared with a background check that lists a JMAP account's folders, so
    // that the session outlives the entry while such a check runs.
    std::shared_ptr<TImapClient> ImapClient;
    bool IsJmapAccount = false;
    // The main session is lent to a move or copy between accounts.
    std::atomic<bool> ImapOpBusy{false};
    // The spare session on which background loads run.
    TGuarded<std::shared_ptr<TImapClient>> ImapSpare;
    // A background load is running and holds the spare session.
    std::atomic<bool> ImapLoading{false};
    // Background requests waiting for the running load, oldest first.
    QList<std::function<void()>> ImapPending;
    TGuarded<QString> ImapTrashName;
    std::atomic<bool> ImapTrashResolved{false};
    // Move and delete transfers started and not yet completed.
    std::atomic<int> ImapPendingOps{0};
    TGuarded<QString> ImapJunkFolderName;
    std::atomic<bool> ImapJunkFolderResolved{false};
    std::atomic<bool> OAuthReconnectNeeded{false};
    TGuarded<QDateTime> OAuthPromptedAt;

    // "IMAP", "JMAP" or the tenant's name.
    QString TenantName;
    // The key of the mailbox's settings and restrictions.
    QString Email;
    QStringList Aliases;
    QString DisplayName;
    QString DisplayLabel;

    // Inbox unread and total, junk unread: -1 until counted.
    std::atomic<int> UnreadCount{-1};
    std::atomic<int> TotalCount{-1};
    std::atomic<int> JunkUnreadCount{-1};
    std::atomic<bool> RestApiDisabled{false};
    std::atomic<bool> PollAttempted{false};
    std::atomic<int> PollFailStreak{0};
    std::atomic<bool> PollOffline{false};
    TGuarded<QString> PollLastError;
    TGuarded<QDateTime> PollLastOk;
    TGuarded<QString> LastKnownTopMessageId;
    std::atomic<bool> NewMailBaselineDone{false};

    // Graph ids of the special folders, once resolved.
    TGuarded<QString> InboxRealId;
    TGuarded<QString> DraftsRealId;
    TGuarded<QString> DeletedItemsRealId;
    TGuarded<QString> OutboxRealId;
    TGuarded<QString> SentItemsRealId;
    TGuarded<QString> ArchiveRealId;
    TGuarded<QString> RssFeedsRealId;

    // Inbox messages since the user last looked; -1 until known.
    std::atomic<int> NewSinceVisitCount{-1};
    QStringList ExpandedFolderIds;
    TGuarded<QList<TCalendarInfo>> Calendars;
    std::atomic<bool> CalendarsLoaded{false};

    // True for IMAP and JMAP accounts (a main mail session is set).
    bool IsImapAccount() const { return ImapClient != nullptr; }
    // The organisation hides this mailbox's mail (asked anew on every call).
    bool MailHidden() const;

    // Adds ADelta to a counter after a change to single messages: a counter
    // still -1 (unknown) stays so, and the result never goes below 0. Safe
    // against concurrent writers.
    static void AdjustCount(std::atomic<int> &ACounter, int ADelta);

private:
    static uint64_t NextInstanceId();
};

class TTenantConnection
{
public:
    TTenantConnection();
    // Frees both clients.
    ~TTenantConnection();
    TTenantConnection(const TTenantConnection &) = delete;
    TTenantConnection &operator=(const TTenantConnection &) = delete;

    QString Name;
    std::unique_ptr<TGraphClient> Client;
    std::unique_ptr<TEwsClient> EwsClient;
};

// "[tenant] name <address>"; the tenant is "IMAP" or "JMAP" for those accounts.
QString MailboxDisplayLabel(const QString &ATenantName, const QString &ADisplayName, const QString &AEmail);

// The account record of a JMAP entry: display name, the sending address,
// aliases, login, password, ImapHost = the JMAP URL (where the sessions and
// the calendar read the server address), the CalDAV fields, and AuthType
// "oauth" with OAuthProvider "jmap" and the refresh token for an OAuth account
// (AuthType "oauth" in any letter case), else AuthType "password".
TImapAccountConfig JmapEntryAccount(const TJmapAccountConfig &AConfig, const QString &ASendingAddress);
