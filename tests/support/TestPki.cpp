#include "TestPki.h"

#include "TestEnv.h"
#include "TestProcess.h"

#include <QFile>
#include <QTemporaryDir>

TestPki::TestPki() : FDir(testenv::MakeTempDir())
{
    if (!FDir->isValid())
        throw testenv::HarnessError(QStringLiteral("cannot make a temp folder for the test CA"));
    QByteArray out;
    const int rc = testenv::RunProgram(QStringLiteral("/bin/sh"),
                                       {testenv::SupportDir() + QStringLiteral("/make-test-pki.sh"), FDir->path()},
                                       &out);
    if (rc != 0)
        throw testenv::HarnessError(QStringLiteral("make-test-pki.sh failed (%1): %2").arg(rc).arg(QString::fromUtf8(out)));
}

TestPki::~TestPki() = default;

const TestPki &TestPki::Instance()
{
    // Thread-safe first use; removed with its folder at process exit.
    static const TestPki instance;
    return instance;
}

QString TestPki::Dir() const { return FDir->path(); }
QString TestPki::CaFile() const { return FDir->filePath(QStringLiteral("ca.pem")); }
QString TestPki::UntrustedCaFile() const { return FDir->filePath(QStringLiteral("untrusted-ca.pem")); }

TestPki::TCertPair TestPki::Server() const { return Pair(ECert::Server); }
TestPki::TCertPair TestPki::WrongName() const { return Pair(ECert::WrongName); }
TestPki::TCertPair TestPki::Untrusted() const { return Pair(ECert::Untrusted); }

TestPki::TCertPair TestPki::Pair(ECert which) const
{
    QString base;
    switch (which) {
    case ECert::Server: base = QStringLiteral("server"); break;
    case ECert::WrongName: base = QStringLiteral("wrong-name"); break;
    case ECert::Untrusted: base = QStringLiteral("untrusted"); break;
    }
    return {FDir->filePath(base + QStringLiteral(".pem")), FDir->filePath(base + QStringLiteral(".key"))};
}

QByteArray TestPki::CaPem() const
{
    QFile f(CaFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TestPki::ScopedTrust::ScopedTrust()
{
    FHadSsl = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    FOldSsl = qgetenv("SSL_CERT_FILE");
    FHadCurl = qEnvironmentVariableIsSet("CURL_CA_BUNDLE");
    FOldCurl = qgetenv("CURL_CA_BUNDLE");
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
