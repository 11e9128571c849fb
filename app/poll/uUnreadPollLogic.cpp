#include "uUnreadPollLogic.h"

#include "uDataStore.h"

#include <algorithm>

int BackoffPeriodSec(int AIntervalSec, int AConsecutiveFailures)
{
    const int shift = std::clamp(AConsecutiveFailures, 0, 5);
    const qint64 period = qint64(AIntervalSec) << shift;
    return int(std::min<qint64>(period, kMaxPollPeriodSec));
}

TPollBackoffStep ApplyBackoff(TPollBackoffState &AState, int AAttempted, int ANetworkErrors, int AIntervalSec)
{
    TPollBackoffStep step;
    if (AAttempted <= 0)
        return step;
    step.Applied = true;
    const bool wasOffline = AState.IsOffline;
    AState.IsOffline = AAttempted == ANetworkErrors;
    if (AState.IsOffline) {
        ++AState.ConsecutiveNetworkFailures;
        step.PeriodSec = BackoffPeriodSec(AIntervalSec, AState.ConsecutiveNetworkFailures);
        step.LogConnectionLost = !wasOffline;
    } else {
        step.LogConnectionBack = AState.ConsecutiveNetworkFailures > 0;
        AState.ConsecutiveNetworkFailures = 0;
        step.PeriodSec = AIntervalSec;
    }
    return step;
}

TAccountPollState NextAccountPollState(TAccountPollState AOld, bool ASucceeded, bool AMildCycle,
                                       bool *ABecameOffline)
{
    TAccountPollState s = AOld;
    if (ABecameOffline)
        *ABecameOffline = false;
    if (ASucceeded) {
        s.FailStreak = 0;
        return s;
    }
    if (AMildCycle) {
        if (s.FailStreak == 0)
            s.FailStreak = 1;
    } else {
        ++s.FailStreak;
    }
    if (s.FailStreak >= kPollOfflineStreak && !s.Offline) {
        s.Offline = true;
        if (ABecameOffline)
            *ABecameOffline = true;
    }
    return s;
}

bool SchedulePollRetryRule(bool AIsOffline, bool AAnyPending, int &ARetryCount)
{
    if (AIsOffline || !AAnyPending) {
        ARetryCount = 0;
        return false;
    }
    if (ARetryCount >= kMaxPollRetries)
        return false;
    ++ARetryCount;
    return true;
}

QStringList FreshPollErrorLines(const QStringList &AErrors, QHash<QString, bool> &ASeen)
{
    QStringList fresh;
    QHash<QString, bool> now;
    for (const QString &line : AErrors) {
        if (!ASeen.contains(line) && !now.contains(line))
            fresh << line;
        now.insert(line, true);
    }
    ASeen = std::move(now);
    return fresh;
}

TNewMailNotice NewMailNoticeFromMessage(const TJson &AMessage, const QString &AAccountLabel, TMailboxEntry *AEntry)
{
    TNewMailNotice n;
    n.Subject = JsonStr(AMessage, QStringLiteral("subject"), QString());
    if (n.Subject.isEmpty())
        n.Subject = QStringLiteral("(sans objet)");
    n.Sender = JsonStr(AMessage, QStringLiteral("from.emailAddress.name"), QString());
    if (n.Sender.isEmpty())
        n.Sender = JsonStr(AMessage, QStringLiteral("from.emailAddress.address"), QString());
    if (n.Sender.isEmpty())
        n.Sender = QStringLiteral("(inconnu)");
    n.AccountLabel = AAccountLabel;
    n.Entry = AEntry;
    return n;
}

QString NewMailBalloonTitle(const TNewMailNotice &ANotice)
{
    return QStringLiteral("Nouveau message - %1").arg(ANotice.Sender);
}

QString NewMailBalloonText(const TNewMailNotice &ANotice)
{
    return ANotice.Subject + QStringLiteral("\r\n(") + ANotice.AccountLabel + QLatin1Char(')');
}

int CapNewSinceVisit(int ANewSince, int AUnread)
{
    return (AUnread >= 0 && AUnread < ANewSince) ? AUnread : ANewSince;
}

QString GraphNewSinceFilter(const QDateTime &AVisitUtc)
{
    return QStringLiteral("receivedDateTime gt ") +
           AVisitUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) +
           QStringLiteral(" and isRead eq false");
}

bool IsInboxFolder(const QString &ACurrentFolderId, const QString &AInboxRealId, bool AEwsFolder, bool ASearchMode)
{
    if (AEwsFolder || ASearchMode)
        return false;
    if (SameTextAscii(ACurrentFolderId, QStringLiteral("inbox")))
        return true;
    return !AInboxRealId.isEmpty() && SameTextAscii(ACurrentFolderId, AInboxRealId);
}

bool UserIsActiveRule(const TUserActivityInputs &AIn)
{
    if (!AIn.ApplicationActive || !AIn.WindowVisible || AIn.WindowMinimised || !AIn.WindowIsActive)
        return false;
    return AIn.IdleMs < 0 || AIn.IdleMs < kUserIdleLimitMs;
}
