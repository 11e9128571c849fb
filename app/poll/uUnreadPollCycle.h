#pragma once
// One unread poll cycle, run on a background thread: every account of the
// snapshot in turn, 300 ms apart, gets its inbox unread (and total) count,
// its junk unread count, the number of messages new since the user's last
// visit and, for Microsoft 365 mailboxes with notifications on, the newest
// inbox message. IMAP and JMAP accounts are counted on a session of the
// cycle's own; Microsoft 365 mailboxes through their tenant's Graph client.
//
// The cycle writes only the entries' synchronised fields (counters, marks,
// junk folder name, newest-message id); everything else it found is returned
// in TPollCycleResult for the window to apply on the user-interface thread.
// No widgets: the window hands in what the cycle needs in TPollCycleEnv.

#include "uUnreadPollLogic.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TClock;
class TGraphClient;
class TImapClient;
class TMailboxEntry;
struct TImapAccountConfig;

// The pause before each account of a cycle.
constexpr int kPollAccountPauseMs = 300;

struct TPollCycleEnv
{
    // Sleeps between accounts (a manual clock in tests).
    TClock *Clock = nullptr;
    // Fresh sessions of the cycle's own.
    std::function<std::unique_ptr<TImapClient>(const TImapAccountConfig &)> CreateImapClient;
    std::function<std::unique_ptr<TImapClient>(const QString &AUrl, const QString &ALogin, const QString &APassword)>
        CreateJmapAdapter;
    // Options read once when the cycle starts.
    bool ShowJunkUnreadCount = true;
    bool NewMailNotificationsEnabled = true;
    std::function<bool(const QString &AEmail)> MailboxNotifications;
    // Per-mailbox visit records (settings store; any thread).
    std::function<qint64(const QString &AEmail)> GetImapLastVisitUid;
    std::function<void(const QString &AEmail, qint64 AUid)> SetImapLastVisitUid;
    std::function<QDateTime(const QString &AEmail)> GetInboxActivity; // invalid: never visited
    std::function<void(const QString &AEmail)> TouchInboxActivity;
    // A sign-in or count of an IMAP or JMAP account failed (worker thread).
    std::function<void(TMailboxEntry *, const std::exception &)> NoteOAuthFailure;
    // A tenant's token failed; called on the worker thread, the callee queues
    // the notice to the user-interface thread.
    std::function<void(TGraphClient *, const QString &ATenantName)> NotifyAuthExpired;
    // After the last account: the captions (queued by the callee).
    std::function<void()> AccountsDone;
    // Contacts of the accounts counted in this cycle, in order; a failure
    // raises and is reported as an error line.
    std::function<void(TMailboxEntry *)> SyncAccountContacts;
};

struct TPollCycleResult
{
    bool IsRetry = false;
    QHash<TMailboxEntry *, QString> PollErrors;
    int NetworkErrorCount = 0;
    int AttemptedCount = 0;
    QStringList UnreadChanges;          // e-mail of each account whose known count changed
    QList<TNewMailNotice> NewMail;
    QStringList Errors;                 // log lines of the failures
    QString TenantNameRef;
    TGraphClient *ClientRef = nullptr;
};

// Runs one cycle over ASnapshot (worker thread). The entries must outlive it.
TPollCycleResult RunPollCycle(const std::vector<TMailboxEntry *> &ASnapshot, const TPollCycleEnv &AEnv,
                              bool AIsRetry);
