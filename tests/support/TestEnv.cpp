/*
 * Test helpers for polling a condition, making self-removing temp folders and switching
 * environment variables for a scope. Each guard class records in its constructor whether a
 * variable was set and its old value, overwrites it, and in its destructor puts the old value back
 * or unsets the variable. Guards are plain locals, so C++ destroys nested guards in reverse order
 * and each restores what it saw. ScopedDataHome and ScopedXdgHome make their folder before
 * pointing variables at it.
 */
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QThread>
#include <cstdlib>
#include <ctime>

namespace testenv {

// The condition is checked before each sleep, so one that already holds returns at once; after the
// deadline it is asked once more, so a change during the last sleep still counts. With ATimeoutMs
// 100 and APollMs 50 it checks at about 0 and 50 ms, then once after 100 ms.
bool WaitUntil(const std::function<bool()> &ADone, int ATimeoutMs, int APollMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ATimeoutMs) {
        if (ADone())
            return true;
        QThread::msleep(APollMs);
    }
    return ADone();
}

// FHad tells an unset variable from one set to an empty value, which qgetenv alone cannot, since
// both give an empty array.
ScopedEnv::ScopedEnv(const char *AName, const QByteArray &AValue)
    : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName))
{
    qputenv(AName, AValue);
}

ScopedEnv::~ScopedEnv()
{
    if (FHad)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

std::unique_ptr<QTemporaryDir> MakeTempDir()
{
    // QTemporaryDir replaces the XXXXXX with random characters, so parallel tests get distinct
    // folders.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolv-test-XXXXXX"));
    dir->setAutoRemove(true);
    return dir;
}

ServerFolder::ServerFolder(const QString &AKeep, const QString &ATemplate)
{
    // With no AKeep a temp folder is used; if it cannot be made, FPath stays empty and isValid()
    // reports false.
    if (AKeep.isEmpty()) {
        FTemp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + ATemplate);
        if (FTemp->isValid())
            FPath = FTemp->path();
        return;
    }
    // mkpath also succeeds when the folder already exists, so a kept folder is reused. The
    // absolute path stays right after a later change of working directory.
    if (QDir().mkpath(AKeep))
        FPath = QDir(AKeep).absolutePath();
}

ScopedDataHome::ScopedDataHome() : FDir(MakeTempDir())
{
    FHadOld = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    FOld = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", FDir->path().toLocal8Bit());
}

ScopedDataHome::~ScopedDataHome()
{
    if (FHadOld)
        qputenv("XDG_DATA_HOME", FOld);
    else
        qunsetenv("XDG_DATA_HOME");
}

ScopedLocalZone::ScopedLocalZone(const char *AZone)
{
    FHadOld = qEnvironmentVariableIsSet("TZ");
    FOld = qgetenv("TZ");
    qputenv("TZ", AZone);
    // tzset makes the C library reread TZ; without it, localtime keeps using the zone it loaded
    // before.
    tzset();
}

ScopedLocalZone::~ScopedLocalZone()
{
    if (FHadOld)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    // Rereads TZ again so the restored zone takes effect.
    tzset();
}

ScopedXdgHome::ScopedXdgHome() : FDir(MakeTempDir())
{
    // Each folder gets owner-only mode 0700, as the XDG base directory rules require for the
    // runtime folder.
    for (const char *sub : {"data", "config", "run"}) {
        QDir().mkpath(FDir->path() + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(FDir->path() + QLatin1Char('/') + QLatin1String(sub),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QList<QPair<QByteArray, QString>> vars{{"XDG_DATA_HOME", DataHome()},
                                                 {"XDG_CONFIG_HOME", ConfigHome()},
                                                 {"XDG_RUNTIME_DIR", RuntimeDir()}};
    for (const auto &v : vars) {
        // The old value and whether it was set are saved before the overwrite; the destructor
        // walks FSaved to undo each one.
        FSaved.append({v.first, qgetenv(v.first.constData()), qEnvironmentVariableIsSet(v.first.constData())});
        qputenv(v.first.constData(), v.second.toLocal8Bit());
    }
}

ScopedXdgHome::~ScopedXdgHome()
{
    for (const TSaved &s : FSaved) {
        if (s.Had)
            qputenv(s.Name.constData(), s.Value);
        else
            qunsetenv(s.Name.constData());
    }
}

QStringList ScopedXdgHome::Env() const
{
    // The same three settings as NAME=value strings, for a child process's environment.
    return {QStringLiteral("XDG_DATA_HOME=") + DataHome(), QStringLiteral("XDG_CONFIG_HOME=") + ConfigHome(),
            QStringLiteral("XDG_RUNTIME_DIR=") + RuntimeDir()};
}

QString SupportDir()
{
    return QStringLiteral(TOLV_TEST_SUPPORT_DIR);
}

} // namespace testenv
