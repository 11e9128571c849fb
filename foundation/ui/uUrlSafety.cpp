#include "uUrlSafety.h"

#include "uAppSettings.h"
#include "uMessageBox.h"

#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

namespace {

QMutex gHookLock;
std::function<void(const QString &)> gLog;
std::function<bool(const QString &)> gDangerCheck;

void WriteLog(const QString &ALine)
{
    std::function<void(const QString &)> log;
    {
        QMutexLocker lock(&gHookLock);
        log = gLog;
    }
    if (log)
        log(ALine);
    else
        qWarning("%s", qPrintable(ALine));
}

bool StartsWith(const QString &AUrl, const char *APrefix)
{
    return AUrl.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

} // namespace

void SetOpenUrlLog(std::function<void(const QString &)> ALog)
{
    QMutexLocker lock(&gHookLock);
    gLog = std::move(ALog);
}

void SetLinkDangerCheck(std::function<bool(const QString &)> ACheck)
{
    QMutexLocker lock(&gHookLock);
    gDangerCheck = std::move(ACheck);
}

void OpenUrlSafely(const QString &AUrl)
{
    if (AUrl.isEmpty() || StartsWith(AUrl, "about:") || StartsWith(AUrl, "data:") || StartsWith(AUrl, "cid:"))
        return;
    if (!StartsWith(AUrl, "https://") && !StartsWith(AUrl, "http://") && !StartsWith(AUrl, "mailto:")) {
        WriteLog(QStringLiteral("lien refuse (type d'adresse non autorise) : ") + AUrl.left(200));
        return;
    }
    if (AppSettings::CheckLinkSafetyEnabled.load()) {
        std::function<bool(const QString &)> check;
        {
            QMutexLocker lock(&gHookLock);
            check = gDangerCheck;
        }
        bool dangerous = false;
        try {
            dangerous = check && check(AUrl);
        } catch (...) {
            dangerous = false;
        }
        if (dangerous &&
            ShowMessageDialog(QStringLiteral("Ce lien est signalé comme dangereux :\n%1\n\nL'ouvrir quand même ?")
                                  .arg(AUrl.left(200)),
                              mtWarning, {mbYes, mbNo}, 0, mbNo) != mrYes)
            return;
    }
    // An argument list, never a shell line: the URL is one argument.
    QDesktopServices::openUrl(QUrl(AUrl, QUrl::TolerantMode));
}
