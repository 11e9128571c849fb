/*
 * Holds the server addresses the program talks to. They start as built-in https addresses, which
 * start-up may replace from app.ini and the settings. Each address is a global that is read and
 * written under one mutex. A setter trims and checks the new value before taking the lock, and a
 * refused value leaves the previous address in place. InitServerUrls resets to the built-in set
 * and then applies the configured overrides in a fixed order.
 */
#include "uAppInfo.h"

#include "uAppDatabase.h"
#include "uDataRoot.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QtGlobal>

const QString kBuiltInAuthServerUrl = QStringLiteral("https://services.tolvane.example/identification.php");
const QString kBuiltInAuthUploadServerUrl = QStringLiteral("https://services.tolvane.example/upload.php");
const QString kBuiltInDirectoryServerUrl = QStringLiteral("https://services.tolvane.example/directory.php");
const QString kBuiltInUpdateServerUrl = QStringLiteral("https://update.tolvane.example/update.php");
const QString kBuiltInSafeBrowsingUrl = QStringLiteral("https://safebrowsing.googleapis.com");
const QString kMakerWebUrl = QStringLiteral("https://www.tolvane.example/");

namespace {

// Guards all five addresses below; readers copy under it, so no one sees a half-written string.
QMutex gUrlLock;
QString gAuthServerUrl = kBuiltInAuthServerUrl;
QString gAuthUploadServerUrl = kBuiltInAuthUploadServerUrl;
QString gDirectoryServerUrl = kBuiltInDirectoryServerUrl;
QString gUpdateServerUrl = kBuiltInUpdateServerUrl;
QString gSafeBrowsingUrl = kBuiltInSafeBrowsingUrl;

// The copy returned is made while the lock is still held.
QString Get(const QString &value)
{
    QMutexLocker lock(&gUrlLock);
    return value;
}

bool Set(QString &target, const QString &url, const char *what, bool allowEmpty)
{
    const QString trimmed = url.trimmed();
    if (!(allowEmpty && trimmed.isEmpty()) && !IsHttpsUrl(trimmed)) {
        // The refused value is cut to 200 characters in the log.
        qWarning("Adresse de serveur refusée (https exigé) pour %s : %s - l'adresse intégrée est conservée",
                 what, qPrintable(trimmed.left(200)));
        return false;
    }
    QMutexLocker lock(&gUrlLock);
    target = trimmed;
    return true;
}

} // namespace

bool IsHttpsUrl(const QString &AUrl)
{
    const QUrl url(AUrl, QUrl::StrictMode);
    // StrictMode makes malformed input invalid; "https:path" parses but has no host, so it is
    // refused.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString GAuthServerUrl() { return Get(gAuthServerUrl); }
QString GAuthUploadServerUrl() { return Get(gAuthUploadServerUrl); }
QString GDirectoryServerUrl() { return Get(gDirectoryServerUrl); }
QString GUpdateServerUrl() { return Get(gUpdateServerUrl); }
QString GSafeBrowsingUrl() { return Get(gSafeBrowsingUrl); }
QString GAppVersion() { return QStringLiteral("1.1.0.3"); }

bool SetAuthServerUrl(const QString &AUrl) { return Set(gAuthServerUrl, AUrl, "OrgServerUrl", false); }
bool SetAuthUploadServerUrl(const QString &AUrl) { return Set(gAuthUploadServerUrl, AUrl, "AuthUploadServerUrl", true); }
bool SetDirectoryServerUrl(const QString &AUrl) { return Set(gDirectoryServerUrl, AUrl, "directory", true); }
bool SetUpdateServerUrl(const QString &AUrl) { return Set(gUpdateServerUrl, AUrl, "update", false); }
bool SetSafeBrowsingUrl(const QString &AUrl) { return Set(gSafeBrowsingUrl, AUrl, "SafeBrowsingUrl", false); }

// All five addresses change in one hold of the lock.
void ResetServerUrls()
{
    QMutexLocker lock(&gUrlLock);
    gAuthServerUrl = kBuiltInAuthServerUrl;
    gAuthUploadServerUrl = kBuiltInAuthUploadServerUrl;
    gUpdateServerUrl = kBuiltInUpdateServerUrl;
    gDirectoryServerUrl = kBuiltInDirectoryServerUrl;
    gSafeBrowsingUrl = kBuiltInSafeBrowsingUrl;
}

void InitServerUrls()
{
    // Resetting first means an override removed since an earlier call does not linger.
    ResetServerUrls();
    // The installation may name its own directory and update server.
    const QString directory = AppIniValue(QStringLiteral("Organisation/DirectoryUrl"), QString()).trimmed();
    // An empty value is skipped and the built-in address stays; a non-https one is refused by the
    // setter, with the same result.
    if (!directory.isEmpty())
        SetDirectoryServerUrl(directory);
    const QString update = AppIniValue(QStringLiteral("Update/Url"), QString()).trimmed();
    if (!update.isEmpty())
        SetUpdateServerUrl(update);
    // ReadSetting stores the empty default when the key is absent, so the key then exists but is
    // still skipped here.
    const QString org = ReadSetting(QStringLiteral("App"), QStringLiteral("OrgServerUrl"), QString()).trimmed();
    if (!org.isEmpty())
        SetAuthServerUrl(org);
    const QString lookup = ReadSetting(QStringLiteral("App"), QStringLiteral("SafeBrowsingUrl"), QString()).trimmed();
    if (!lookup.isEmpty())
        SetSafeBrowsingUrl(lookup);
}
