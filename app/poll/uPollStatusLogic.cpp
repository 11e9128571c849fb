#include "uPollStatusLogic.h"

#include <algorithm>

const QString kPollStatusSeparator = QStringLiteral("   |   ");

QString PollCountdownText(bool ACycleRunning, bool AIsOffline, int ASeconds)
{
    if (ACycleRunning)
        return QStringLiteral("Relevé en cours...");
    if (AIsOffline)
        return QStringLiteral("Hors ligne - nouvelle tentative dans %1s").arg(ASeconds);
    return QStringLiteral("Relevé des comptes dans %1s").arg(ASeconds);
}

QString PollStatusTextAt(const QTime &ALocalTime)
{
    return QStringLiteral("Dernier relevé ") + ALocalTime.toString(QStringLiteral("HH:mm"));
}

TStatusPanelLayout LayoutStatusPanel(const TStatusPanelInputs &AIn)
{
    TStatusPanelLayout out;
    const QRect &r = AIn.Panel;
    const int s = AIn.PollWidth > 0 ? AIn.SeparatorWidth : 0;
    const int w2 = AIn.PollWidth;
    int x = std::max(r.right() + 1 - w2 - s - AIn.TextWidth - 6, r.left() + 2);

    if (AIn.SendWidth > 0) {
        const int sendRight = x - s;
        const int width = std::min(AIn.SendWidth, sendRight - AIn.SendLeftLimit);
        if (width > kMinSendStatusWidth) {
            out.DrawSend = true;
            out.SendRect = QRect(QPoint(sendRight - width, r.top()), QPoint(sendRight - 1, r.bottom()));
            out.SendSeparatorX = sendRight;
        }
    }
    if (w2 > 0) {
        out.PollRect = QRect(QPoint(x, r.top()), QPoint(x + w2 - 1, r.bottom()));
        out.PollSeparatorX = x + w2;
        x += w2 + s;
    }
    out.TextX = x;
    return out;
}

QString PollStatusTypeText(const TPollStatusRowInputs &AIn)
{
    if (AIn.IsJmap)
        return QStringLiteral("JMAP");
    if (AIn.IsImap)
        return QStringLiteral("IMAP");
    if (AIn.HasGraphClient || !AIn.HasEwsClient)
        return QStringLiteral("Microsoft 365");
    return QStringLiteral("EWS");
}

QString PollStatusStateText(const TPollStatusRowInputs &AIn)
{
    if (AIn.RestApiDisabled)
        return QStringLiteral("Non concerné (boîte non éligible)");
    if (AIn.PollOffline)
        return QStringLiteral("Hors ligne - reconnexion manuelle");
    if (AIn.PollFailStreak >= 1)
        return QStringLiteral("En erreur (relevé %1/3)").arg(AIn.PollFailStreak);
    if (AIn.UnreadCount < 0)
        return QStringLiteral("En attente du premier relevé");
    return QStringLiteral("OK");
}

QString PollLastOkText(const QDateTime &ALocal)
{
    if (!ALocal.isValid())
        return QStringLiteral("-");
    return ALocal.toString(QStringLiteral("dd/MM HH:mm"));
}

bool PollRowInError(const TPollStatusRowInputs &AIn)
{
    return AIn.PollOffline || AIn.PollFailStreak > 0;
}
