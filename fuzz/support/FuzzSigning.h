#pragma once
// The organisation's side of signed blocks, for targets that must reach what
// the program does with a block that verifies: an RSA-2048 key made once per
// process, signatures (PKCS#1 v1.5, SHA-256) and the AES-256-CBC envelope
// under SHA-256("first:second"). The tests' signing key does the work
// (OpenSSL only, apart from the code under test).

#include <QByteArray>
#include <QString>

#include <memory>

class TestSigningKey;

class FuzzSigner
{
public:
    // The process's key (made at the first call).
    static const FuzzSigner &Instance();

    // "modulus:exponent" in hexadecimal, as app.ini holds a public key.
    QString PublicKeyText() const;
    // Base64 of the signature of the bytes.
    QString SignBase64(const QByteArray &AData) const;
    // The block of a plaintext: Base64 of a fixed IV and the ciphertext.
    static QString Envelope(const QByteArray &APlain, const QString &AKeyFirst, const QString &AKeySecond);
    // The block of {"payload": APayload, "signature": its signature}.
    QString SignedBlock(const QString &APayload, const QString &AKeyFirst, const QString &AKeySecond) const;

private:
    FuzzSigner();
    ~FuzzSigner();
    std::unique_ptr<TestSigningKey> FKey;
};

// An answer of the organisation server with its blocks signed: when AAnswer
// is a JSON object, each member named in AMembers whose value is not a text
// becomes the signed block of that value's JSON text (under AKeyFirst and
// AKeySecond); other members, and answers that are not an object, stay as
// they are.
QByteArray FuzzSignBlockMembers(const QByteArray &AAnswer, const char *const *AMembers, int ACount,
                                const QString &AKeyFirst, const QString &AKeySecond);
