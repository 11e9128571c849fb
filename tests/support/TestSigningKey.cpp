/*
 * Holds one freshly generated RSA key behind a private implementation and gives it out in the
 * forms tests hand to the program: hex modulus and exponent, PEM text, and Base64 SHA-256
 * signatures. MakeBlock wraps a payload and its signature in compact JSON, then encrypts that with
 * AES-256-CBC under a key hashed from two strings. The testcrypto helpers supply that hashing and
 * the cipher in both directions. OpenSSL objects made inside a call are freed before it returns,
 * except the key itself, which lives until the destructor.
 */
#include "TestSigningKey.h"

#include "TestProcess.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>

// Keeps OpenSSL types out of the header; Key is owned here and released by the destructor.
struct TestSigningKey::TImpl
{
    EVP_PKEY *Key = nullptr;
};

namespace {

// Reads a named big number from the key through the provider parameter API and throws HarnessError
// when the key lacks it.
QString BnHex(const EVP_PKEY *AKey, const char *AName)
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(AKey, AName, &bn) != 1)
        throw testenv::HarnessError(QStringLiteral("RSA key parameter missing"));
    char *hex = BN_bn2hex(bn);
    QString out = QString::fromLatin1(hex);
    // The hex text and the BIGNUM are both OpenSSL allocations, so they are freed only after the
    // QString copy is taken.
    OPENSSL_free(hex);
    BN_free(bn);
    // Keeps an even digit count, so the text always covers whole bytes: a 5-digit result such as
    // "10001" becomes "010001".
    if (out.size() % 2)
        out.prepend(QLatin1Char('0'));
    return out;
}

} // namespace

TestSigningKey::TestSigningKey() : FImpl(std::make_unique<TImpl>())
{
    // Generating a 2048-bit key takes noticeable time, so each instance costs one generation; the
    // exponent comes out as 65537.
    FImpl->Key = EVP_RSA_gen(2048);
    if (!FImpl->Key)
        throw testenv::HarnessError(QStringLiteral("RSA key generation failed"));
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(FImpl->Key);
}

QString TestSigningKey::ModulusHex() const { return BnHex(FImpl->Key, OSSL_PKEY_PARAM_RSA_N); }
QString TestSigningKey::ExponentHex() const { return BnHex(FImpl->Key, OSSL_PKEY_PARAM_RSA_E); }
// Example: 512 hex digits, then ":", then "010001".
QString TestSigningKey::PublicKeyText() const { return ModulusHex() + QLatin1Char(':') + ExponentHex(); }

QByteArray TestSigningKey::PrivateKeyPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Writes the key unencrypted (no cipher, no passphrase) into a memory BIO.
    PEM_write_bio_PrivateKey(bio, FImpl->Key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The pointer from BIO_get_mem_data points into the BIO's own buffer, so it is copied before
    // BIO_free.
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QString TestSigningKey::SignBase64(const QByteArray &AData) const
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    // Two passes: the first call, with a null buffer, reports the largest signature size; the
    // second writes it and sets len to the real length. Any failure leaves sig empty, which leads
    // to the throw below.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, FImpl->Key) == 1
        && EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(AData.constData()),
                          size_t(AData.size())) == 1) {
        sig.resize(qsizetype(len));
        if (EVP_DigestSign(md, reinterpret_cast<unsigned char *>(sig.data()), &len,
                           reinterpret_cast<const unsigned char *>(AData.constData()), size_t(AData.size())) != 1)
            sig.clear();
        else
            sig.resize(qsizetype(len));
    }
    EVP_MD_CTX_free(md);
    if (sig.isEmpty())
        throw testenv::HarnessError(QStringLiteral("RSA signing failed"));
    return QString::fromLatin1(sig.toBase64());
}

QString TestSigningKey::MakeBlock(const QByteArray &APayloadText, const QString &AKeyFirst, const QString &AKeySecond,
                                  const QByteArray &ASignedText) const
{
    QJsonObject plain;
    plain.insert(QStringLiteral("payload"), QString::fromUtf8(APayloadText));
    // isNull, not isEmpty: an explicitly empty QByteArray still replaces the payload as the signed
    // text, while the default argument does not.
    plain.insert(QStringLiteral("signature"), SignBase64(ASignedText.isNull() ? APayloadText : ASignedText));
    // SHA-256 gives exactly the 32 bytes an AES-256 key needs.
    const QByteArray key = testcrypto::Sha256((AKeyFirst + QLatin1Char(':') + AKeySecond).toUtf8());
    const QByteArray data = testcrypto::AesCbcEncrypt(QJsonDocument(plain).toJson(QJsonDocument::Compact), key);
    return QString::fromLatin1(data.toBase64());
}

namespace testcrypto {

QByteArray Sha256(const QByteArray &AData)
{
    // Left uninitialised because SHA256 fills all 32 bytes.
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(AData.constData()), size_t(AData.size()),
           reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QByteArray AesCbcEncrypt(const QByteArray &APlain, const QByteArray &AKey, const QByteArray &AIv)
{
    // Room for the IV, the plaintext and one extra block, since PKCS#7 adds 1 to 16 bytes; e.g. 20
    // plaintext bytes give 32 ciphertext bytes, 48 in all after truncation.
    QByteArray out(16 + APlain.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // An IV of any length other than 16 is ignored and a random one is used; the IV is read back
    // from the output buffer by the init call.
    if (AIv.size() == 16)
        memcpy(o, AIv.constData(), 16);
    else
        RAND_bytes(o, 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(AKey.constData()), o);
    EVP_EncryptUpdate(ctx, o + 16, &len, reinterpret_cast<const unsigned char *>(APlain.constData()),
                      int(APlain.size()));
    total = len;
    EVP_EncryptFinal_ex(ctx, o + 16 + total, &len);
    total += len;
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(16 + total);
    return out;
}

QByteArray AesCbcDecrypt(const QByteArray &AData, const QByteArray &AKey, bool *AOk)
{
    if (AOk)
        *AOk = false;
    // Anything shorter than an IV plus one block, or a key that is not 32 bytes, fails at once
    // with AOk false.
    if (AData.size() < 32 || AKey.size() != 32)
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(AData.constData());
    // Plaintext is always shorter than the ciphertext, so the input size is enough room.
    QByteArray out(AData.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(AKey.constData()), p) == 1
              && EVP_DecryptUpdate(ctx, o, &len, p + 16, int(AData.size() - 16)) == 1;
    total = len;
    // The final step checks the padding, which is where a wrong key or damaged data usually fails.
    ok = ok && EVP_DecryptFinal_ex(ctx, o + total, &len) == 1;
    total += len;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    if (AOk)
        *AOk = true;
    out.truncate(total);
    return out;
}

} // namespace testcrypto
