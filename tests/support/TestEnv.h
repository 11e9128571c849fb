#pragma once
// Small helpers every test can use.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testenv {

// The message of the error of class E that `call` raises, or "<no error>".
// Errors of other classes pass through (and fail the test).
template <typename E, typename F>
QString ErrorOf(F &&call)
{
    try {
        call();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Polls ADone every APollMs until it holds or ATimeoutMs ran out; its last
// answer. For waits on other processes (the in-process fixtures have their
// own waits).
bool WaitUntil(const std::function<bool()> &ADone, int ATimeoutMs, int APollMs = 50);

// Sets an environment variable for the lifetime of the object and restores
// (or removes) it afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char *AName, const QByteArray &AValue);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

// A fresh private folder removed when the returned object goes away.
std::unique_ptr<QTemporaryDir> MakeTempDir();

// The folder a test server keeps its files in: AKeep when given (made when
// missing, left in place afterwards, so that a server started on it later
// finds its data again), else a fresh temp folder named from ATemplate
// ("tolv-radicale-XXXXXX" in the temp folder) and removed with the object.
class ServerFolder
{
public:
    explicit ServerFolder(const QString &AKeep = QString(),
                          const QString &ATemplate = QStringLiteral("tolv-test-XXXXXX"));
    bool isValid() const { return !FPath.isEmpty(); }
    bool Kept() const { return !FTemp; }
    QString path() const { return FPath; }
    QString filePath(const QString &AName) const { return FPath + QLatin1Char('/') + AName; }

private:
    std::unique_ptr<QTemporaryDir> FTemp;
    QString FPath;
};

// Points XDG_DATA_HOME (and so the data root) at a fresh folder for the
// lifetime of the object, and restores the old value afterwards.
class ScopedDataHome
{
public:
    ScopedDataHome();
    ~ScopedDataHome();
    QString Path() const { return FDir->path(); }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FOld;
    bool FHadOld = false;
};

// Makes AZone (an IANA name) the machine's zone for the lifetime of the
// object, and restores the old one afterwards: where local time and UTC
// differ, a time read in the wrong zone shows.
class ScopedLocalZone
{
public:
    explicit ScopedLocalZone(const char *AZone);
    ~ScopedLocalZone();

private:
    QByteArray FOld;
    bool FHadOld = false;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at the folders
// "data", "config" and "run" (mode 0700) of one fresh folder for the lifetime
// of the object, and restores the old values afterwards. Env() gives the
// same settings for a child process.
class ScopedXdgHome
{
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    QString Path() const { return FDir->path(); }
    QString DataHome() const { return Path() + QStringLiteral("/data"); }
    QString ConfigHome() const { return Path() + QStringLiteral("/config"); }
    QString RuntimeDir() const { return Path() + QStringLiteral("/run"); }
    QStringList Env() const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    struct TSaved { QByteArray Name, Value; bool Had; };
    QList<TSaved> FSaved;
};

// The folder of the harness scripts (tests/support in the source tree).
QString SupportDir();

} // namespace testenv
