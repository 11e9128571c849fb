#pragma once
// Rules of the unread poll that are data in, data out: the offline back-off
// of the poll period, the per-account fail streak and offline mark, the retry
// of counts still unknown, the error lines logged once per run, the new-mail
// notices and their balloon texts, the new-since-visit arithmetic and the
// inbox-view test. QtCore only; the cycle and the window apply them.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "uJsonUtils.h"

class TMailboxEntry;

// ---- Back-off of the poll period ----

// Longest period between two cycles while offline, in seconds.
constexpr int kMaxPollPeriodSec = 600;

// min(600, AIntervalSec x 2^min(n, 5)) for the n-th all-network-failure cycle in a row.
int BackoffPeriodSec(int AIntervalSec, int AConsecutiveFailures);

struct TPollBackoffState
{
    bool IsOffline = false;               // the last cycle with attempts failed entirely by network
    int ConsecutiveNetworkFailures = 0;
};

struct TPollBackoffStep
{
    bool Applied = false;         // false: no attempt in the cycle, nothing changed
    int PeriodSec = 0;            // the new period of the poll timer
    bool LogConnectionLost = false;
    bool LogConnectionBack = false;
};

// Applies one cycle's outcome: offline when every attempt was a network
// failure of a Microsoft 365 account (AAttempted > 0 and = ANetworkErrors).
TPollBackoffStep ApplyBackoff(TPollBackoffState &AState, int AAttempted, int ANetworkErrors, int AIntervalSec);

// ---- Fail streak and offline mark of one account ----

constexpr int kPollOfflineStreak = 3;

struct TAccountPollState
{
    int FailStreak = 0;
    bool Offline = false;
};

// The account's state after a cycle that attempted it. ASucceeded: its count
// is known. AMildCycle: a retry cycle or one in which every attempt failed by
// network; such a cycle lifts a streak of 0 to 1 and leaves others alone.
// ABecameOffline is set when this cycle made the account offline.
TAccountPollState NextAccountPollState(TAccountPollState AOld, bool ASucceeded, bool AMildCycle,
                                       bool *ABecameOffline = nullptr);

// ---- Retry of unknown counts ----

constexpr int kMaxPollRetries = 3;
constexpr int kPollRetryDelayMs = 15000;

// ARetryCount is the window's counter; true when the retry timer is to start.
bool SchedulePollRetryRule(bool AIsOffline, bool AAnyPending, int &ARetryCount);

// ---- Error lines ----

// The lines of this cycle that were not logged by the previous one; ASeen
// becomes exactly this cycle's lines.
QStringList FreshPollErrorLines(const QStringList &AErrors, QHash<QString, bool> &ASeen);

// ---- New mail ----

// One new message seen at the top of an inbox.
struct TNewMailNotice
{
    QString Sender;
    QString Subject;
    QString AccountLabel;
    TMailboxEntry *Entry = nullptr;
};

// Sender and subject of the newest message of a Graph answer's "value"
// element: "from.emailAddress.name", else its address, else "(inconnu)";
// "subject", else "(sans objet)".
TNewMailNotice NewMailNoticeFromMessage(const TJson &AMessage, const QString &AAccountLabel, TMailboxEntry *AEntry);
QString NewMailBalloonTitle(const TNewMailNotice &ANotice);
QString NewMailBalloonText(const TNewMailNotice &ANotice);

// ---- New since the last visit ----

// IMAP: the number of new messages from the stored last-visit UID and UIDNEXT.
// AStoreUidNext is set when UIDNEXT is to be stored as the first visit.
// ACountFrom is asked only when UIDNEXT is above the stored UID.
template <class CountFrom>
int ImapNewSinceVisit(qint64 AStoredUid, qint64 AUidNext, bool &AStoreUidNext, CountFrom &&ACountFrom)
{
    AStoreUidNext = false;
    if (AStoredUid <= 0) {
        AStoreUidNext = true;
        return 0;
    }
    if (AUidNext > AStoredUid)
        return ACountFrom(AStoredUid);
    return 0;
}
// The count lowered to the unread count when that is known and smaller.
int CapNewSinceVisit(int ANewSince, int AUnread);

// The Graph filter of unread inbox messages received after the visit (UTC).
QString GraphNewSinceFilter(const QDateTime &AVisitUtc);

// ---- Inbox view ----

// True when the shown folder is the inbox ("inbox" or the account's inbox id,
// ASCII letters folded), not in an EWS archive folder or search mode.
bool IsInboxFolder(const QString &ACurrentFolderId, const QString &AInboxRealId, bool AEwsFolder, bool ASearchMode);

// ---- User activity ----

constexpr qint64 kUserIdleLimitMs = 15000;

struct TUserActivityInputs
{
    bool ApplicationActive = false;
    bool WindowVisible = false;
    bool WindowMinimised = false;
    bool WindowIsActive = false;
    qint64 IdleMs = -1; // -1: no idle information
};
bool UserIsActiveRule(const TUserActivityInputs &AIn);
