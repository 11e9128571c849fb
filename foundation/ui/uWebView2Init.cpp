#include "uWebView2Init.h"

#include "uProfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>

namespace {
QWebEngineProfile *gProfile = nullptr;
}

void EnsureWebView2Loader()
{
    if (gProfile)
        return;
    QString folder;
    try {
        folder = QDir(CurrentProfileDir()).filePath(QStringLiteral("WebView2"));
        QDir().mkpath(folder);
    } catch (...) {
        // Without its folder the browser keeps its data in memory only.
        folder.clear();
    }
    // A named profile keeps its data on disk; owned by the application so that
    // it is written out and freed before the process ends.
    gProfile = folder.isEmpty() ? new QWebEngineProfile(QCoreApplication::instance())
                                : new QWebEngineProfile(QStringLiteral("Tolvane"), QCoreApplication::instance());
    if (!folder.isEmpty()) {
        gProfile->setPersistentStoragePath(folder);
        gProfile->setCachePath(QDir(folder).filePath(QStringLiteral("Cache")));
        gProfile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    QObject::connect(gProfile, &QObject::destroyed, [] { gProfile = nullptr; });
}

QWebEngineProfile *BrowserProfile()
{
    EnsureWebView2Loader();
    return gProfile;
}
