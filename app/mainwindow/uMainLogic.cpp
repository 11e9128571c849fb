/*
 * Pure decisions and texts of the main window's life cycle: the outcome of a close request, when
 * the close wait expires, the crash guard of the upcoming-events panel, and the log, tray,
 * countdown and folder-name strings.
 */
#include "uMainLogic.h"

#include <QUuid>

TCloseAction DecideClose(const TCloseInputs &AIn)
{
    // Closing to the tray outranks running work: busy threads and pending sends count only when a
    // real quit was asked or tray closing is off.
    if (AIn.MinimizeToTrayOnClose && !AIn.RealQuitRequested)
        return AIn.TrayAvailable ? TCloseAction::HideToTray : TCloseAction::Minimise;
    // Zero or negative counts both mean idle.
    if (AIn.BackgroundThreadsBusy <= 0 && AIn.PendingBackgroundSends <= 0)
        return TCloseAction::Allow;
    return TCloseAction::Wait;
}

bool CloseWaitExpired(uint32_t AStartTick, uint32_t ANowTick)
{
    // Example across a wrap: start 4294967000, now 70000 gives 70296 ms, below the limit, so not
    // yet expired.
    return uint32_t(ANowTick - AStartTick) >= kCloseWaitLimitMs;
}

TCrashGuardResult EvaluateUpcomingCrashGuard(const QString &AStoredGuard)
{
    TCrashGuardResult r;
    // Only a stored "True", in any letter case, switches the panel off; any other value, empty
    // included, arms the guard.
    if (AStoredGuard.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        r.PanelStaysVisible = false;
        r.SwitchPanelOff = true;
    } else {
        r.WriteGuardTrue = true;
    }
    return r;
}

QString FormatLogLine(const QTime &ALocalTime, const QString &AText)
{
    return ALocalTime.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + AText;
}

QString TrayProfileCaption(const QString &AProfileName)
{
    if (AProfileName.isEmpty())
        return QStringLiteral("Profil : (aucun)");
    QString name = AProfileName;
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("Profil : ") + name;
}

QString UnreadCountdownText(int ASeconds)
{
    return QStringLiteral("Relevé des comptes dans %1s").arg(ASeconds);
}

QString NewPreviewTempDirName()
{
    return QStringLiteral("Wendmoor_preview_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
