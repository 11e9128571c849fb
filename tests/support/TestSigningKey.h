#pragma once
// An RSA-2048 key pair made at set-up for tests that sign what the program
// verifies (signed blocks of the organisation server, update announcements),
// and the AES-256-CBC and SHA-256 steps those servers use. OpenSSL only, so
// the harness does not rest on the code under test.
//
//   TestSigningKey key;                       // a new key pair
//   app.ini [Organisation] PublicKey = key.PublicKeyText()
//   QByteArray sig = key.SignBase64("payload");

#include <QByteArray>
#include <QString>
#include <memory>

class TestSigningKey
{
public:
    TestSigningKey();   // generates a new 2048-bit key
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey &) = delete;
    TestSigningKey &operator=(const TestSigningKey &) = delete;

    QString ModulusHex() const;     // 512 upper-case hexadecimal digits
    QString ExponentHex() const;    // "010001"
    QString PublicKeyText() const;  // modulus ":" exponent, as app.ini holds it
    QByteArray PrivateKeyPem() const;

    // RSA PKCS#1 v1.5 over SHA-256 of the bytes, Base64.
    QString SignBase64(const QByteArray &AData) const;

    // A signed block: Base64 of IV + AES-256-CBC under SHA-256("first:second")
    // of {"payload": APayloadText, "signature": ...}. ASignedText, when not
    // null, is what the signature covers instead of the payload (tamper tests).
    QString MakeBlock(const QByteArray &APayloadText, const QString &AKeyFirst, const QString &AKeySecond,
                      const QByteArray &ASignedText = QByteArray()) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

namespace testcrypto {

QByteArray Sha256(const QByteArray &AData);
// IV (random unless given, 16 bytes) + AES-CBC ciphertext with PKCS#7
// padding; 32-byte key.
QByteArray AesCbcEncrypt(const QByteArray &APlain, const QByteArray &AKey, const QByteArray &AIv = QByteArray());
// Empty when the data or its padding is not valid.
QByteArray AesCbcDecrypt(const QByteArray &AData, const QByteArray &AKey, bool *AOk = nullptr);

} // namespace testcrypto
