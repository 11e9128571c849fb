#pragma once
// Test certificates, made with the openssl command (make-test-pki.sh). They
// are made once a week into the build folder (test-pki/, under a file lock,
// so parallel test processes share one set and never see a half-made one);
// when that folder cannot be used, once per process into a private temp
// folder removed at exit.
//
//   const TestPki &pki = TestPki::Instance();
//   curl_easy_setopt(h, CURLOPT_CAINFO, pki.CaFile().toLocal8Bit().constData());
//   TestPki::ScopedTrust trust;   // or: SSL_CERT_FILE/CURL_CA_BUNDLE -> ca.pem
//
// Server certificates name 127.0.0.1 and localhost. Refusal cases: the
// wrong-name certificate names only "wrong.example"; the untrusted one names
// 127.0.0.1/localhost but is signed by a CA no test trusts.

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryDir;

class TestPki
{
public:
    // A certificate and its private key (PEM files).
    struct TCertPair
    {
        QString CertFile;
        QString KeyFile;
    };

    // Which certificate a test server presents.
    enum class ECert { Server, WrongName, Untrusted };

    static const TestPki &Instance();

    QString Dir() const;
    QString CaFile() const;             // the trusted test CA (PEM)
    QString UntrustedCaFile() const;    // the second CA, trusted by nobody
    TCertPair Server() const;           // 127.0.0.1 + localhost, test CA
    TCertPair WrongName() const;        // "wrong.example" only, test CA
    TCertPair Untrusted() const;        // 127.0.0.1 + localhost, untrusted CA
    TCertPair Pair(ECert which) const;
    QByteArray CaPem() const;

    // Sets SSL_CERT_FILE and CURL_CA_BUNDLE to the test CA for the object's
    // lifetime and restores the previous values afterwards. For code that
    // honours them (OpenSSL's default paths, child processes); libcurl reads
    // neither variable by itself: give it CURLOPT_CAINFO.
    class ScopedTrust
    {
    public:
        ScopedTrust();
        ~ScopedTrust();
        ScopedTrust(const ScopedTrust &) = delete;
        ScopedTrust &operator=(const ScopedTrust &) = delete;

    private:
        QByteArray FOldSsl, FOldCurl;
        bool FHadSsl = false, FHadCurl = false;
    };

    ~TestPki();

private:
    TestPki();
    QString FPath;
    std::unique_ptr<QTemporaryDir> FTemp;
};
