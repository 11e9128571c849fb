/*
 * Supplies the paths of a set of test certificates made by a shell script. The constructor first
 * tries a shared weekly set in the build folder, made under an flock so that concurrent processes
 * build it only once. When that fails, it builds a private set in a temp folder kept alive by
 * FTemp. Instance() holds one function-local static, so the set is made on first use. The
 * accessors only join file names to FPath, and ScopedTrust points two environment variables at the
 * CA file.
 */
#include "TestPki.h"

#include "TestEnv.h"
#include "TestProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The script gets the target folder as its argument, and its output is captured. On a nonzero
// status, including -1 when it could not run, error receives the status and that output.
bool MakePki(const QString &dir, QString *error)
{
    QByteArray out;
    const int rc = testenv::RunProgram(QStringLiteral("/bin/sh"),
                                       {testenv::SupportDir() + QStringLiteral("/make-test-pki.sh"), dir}, &out);
    if (rc != 0)
        *error = QStringLiteral("make-test-pki.sh failed (%1): %2").arg(rc).arg(QString::fromUtf8(out));
    return rc == 0;
}

// The shared set in the build folder: <root>/w<week>/, made under <root>/lock.
// Sets older than two weeks are removed (nothing runs that long).
QString SharedPki(QString *error)
{
    // The root folder comes from a build-time macro.
    const QString root = QStringLiteral(TOLV_TEST_PKI_CACHE);
    if (!QDir().mkpath(root))
        return {};
    // Seconds since the epoch divided by 604800 give a week number; 1209600 s gives week 2.
    // Processes in the same week share folder w<week>.
    const qint64 week = QDateTime::currentSecsSinceEpoch() / (7 * 24 * 3600);
    const QString name = QStringLiteral("w%1").arg(week);
    const QString dir = root + QLatin1Char('/') + name;
    // The lock is held across the check and the build, so only one process generates the set; the
    // others wait in flock and then find the complete marker.
    const int lock = open(QFile::encodeName(root + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return {};
    // Retries only when a signal interrupts the wait.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    QString result;
    // The marker is written last, so a folder without it is a partial set and is rebuilt.
    if (QFile::exists(dir + QStringLiteral("/complete"))) {
        result = dir;
    } else {
        // Building in a .new folder and renaming it means w<week> never exists half-made. Both
        // names are cleared first so leftovers from an interrupted run go.
        const QString tmp = dir + QStringLiteral(".new");
        QDir(tmp).removeRecursively();
        QDir(dir).removeRecursively();
        if (QDir().mkpath(tmp) && QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && MakePki(tmp, error)) {
            QFile marker(tmp + QStringLiteral("/complete"));
            if (marker.open(QIODevice::WriteOnly) && marker.flush() && QDir().rename(tmp, dir))
                result = dir;
        }
        // Removes sets numbered below week - 1: in week 100, w99 and w100 stay and w98 goes. Names
        // without a number after the w fail toLongLong and stay.
        for (const QString &old : QDir(root).entryList({QStringLiteral("w*")}, QDir::Dirs)) {
            bool ok = false;
            const qint64 w = old.mid(1).toLongLong(&ok);
            if (ok && w < week - 1)
                QDir(root + QLatin1Char('/') + old).removeRecursively();
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    return result;
}

} // namespace

TestPki::TestPki()
{
    QString error;
    // An empty path means the shared set could not be used; the per-process fallback follows.
    FPath = SharedPki(&error);
    if (!FPath.isEmpty())
        return;
    // FTemp lives as long as the object, so the private folder stays until the static instance is
    // destroyed at exit.
    FTemp = testenv::MakeTempDir();
    if (!FTemp->isValid())
        throw testenv::HarnessError(QStringLiteral("cannot make a temp folder for the test CA"));
    if (!MakePki(FTemp->path(), &error))
        throw testenv::HarnessError(error);
    FPath = FTemp->path();
}

TestPki::~TestPki() = default;

const TestPki &TestPki::Instance()
{
    // Thread-safe first use; removed with its folder at process exit.
    static const TestPki instance;
    return instance;
}

QString TestPki::Dir() const { return FPath; }
QString TestPki::CaFile() const { return FPath + QStringLiteral("/ca.pem"); }
QString TestPki::UntrustedCaFile() const { return FPath + QStringLiteral("/untrusted-ca.pem"); }

TestPki::TCertPair TestPki::Server() const { return Pair(ECert::Server); }
TestPki::TCertPair TestPki::WrongName() const { return Pair(ECert::WrongName); }
TestPki::TCertPair TestPki::Untrusted() const { return Pair(ECert::Untrusted); }

// Each kind maps to a base name, and the pair is <base>.pem and <base>.key in the set's folder.
TestPki::TCertPair TestPki::Pair(ECert which) const
{
    QString base;
    switch (which) {
    case ECert::Server: base = QStringLiteral("server"); break;
    case ECert::WrongName: base = QStringLiteral("wrong-name"); break;
    case ECert::Untrusted: base = QStringLiteral("untrusted"); break;
    }
    return {FPath + QLatin1Char('/') + base + QStringLiteral(".pem"), FPath + QLatin1Char('/') + base + QStringLiteral(".key")};
}

QByteArray TestPki::CaPem() const
{
    QFile f(CaFile());
    // An empty array when the CA file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TestPki::ScopedTrust::ScopedTrust()
{
    // Whether each variable was set is kept apart from its value, so the destructor can unset one
    // that was absent.
    FHadSsl = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    FOldSsl = qgetenv("SSL_CERT_FILE");
    FHadCurl = qEnvironmentVariableIsSet("CURL_CA_BUNDLE");
    FOldCurl = qgetenv("CURL_CA_BUNDLE");
    // Calling Instance() here may generate the certificate set on first use.
    const QByteArray ca = QFile::encodeName(TestPki::Instance().CaFile());
    qputenv("SSL_CERT_FILE", ca);
    qputenv("CURL_CA_BUNDLE", ca);
}

TestPki::ScopedTrust::~ScopedTrust()
{
    if (FHadSsl)
        qputenv("SSL_CERT_FILE", FOldSsl);
    else
        qunsetenv("SSL_CERT_FILE");
    if (FHadCurl)
        qputenv("CURL_CA_BUNDLE", FOldCurl);
    else
        qunsetenv("CURL_CA_BUNDLE");
}
