/*
 * Gives each process one temporary data root, points XDG_DATA_HOME at it and selects the profile
 * "Fuzz".
 */
#include "FuzzProfile.h"

#include "uDataRoot.h"
#include "uProfiles.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> &Home()
{
    static std::unique_ptr<QTemporaryDir> home;
    return home;
}

} // namespace

void FuzzUseOwnProfile()
{
    // A second call keeps the first root, so the environment variable is set once.
    if (Home())
        return;
    const QString parent = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    Home() = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("tolv-fuzz-XXXXXX")));
    if (!Home()->isValid())
        qFatal("fuzz: no private data root");
    qputenv("XDG_DATA_HOME", Home()->path().toLocal8Bit());
    SetCurrentProfileName(QStringLiteral("Fuzz"));
}

QString FuzzDataHome()
{
    return Home() ? Home()->path() : QString();
}

void FuzzWriteAppIni(const QString &AGroupKey, const QString &AValue)
{
    // Writes straight into app.ini of the data root and syncs at once, so the value is on disk
    // before the code under test reads it.
    QSettings ini(QDir(EnsureDataRootDir()).filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    ini.setValue(AGroupKey, AValue);
    ini.sync();
}
