/*
 * Wraps OpenSSL for random bytes, PBKDF2-SHA256 key derivation, AES-CBC encryption and decryption
 * of whole buffers, and packing a name and type in front of data. Encryption and decryption both
 * get their cipher context from MakeContext, which picks AES-128, -192 or -256 from the key
 * length. TCtx frees the context on every exit, including a throw. Each failure goes through
 * Raise, which puts the OpenSSL error code taken by LastError into the message.
 */
#include "uFileCrypto.h"

#include "uException.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int KIvSize = 16;

QString Code(unsigned long ACode)
{
    // Always eight upper-case hex digits, zero padded: code 0x1A becomes "0000001A".
    return QStringLiteral("%1").arg(quint32(ACode), 8, 16, QLatin1Char('0')).toUpper();
}

[[noreturn]] void Raise(const char *AFormat, unsigned long ACode)
{
    throw Exception(QString::fromUtf8(AFormat).arg(Code(ACode)));
}

unsigned long LastError()
{
    // Takes the earliest queued error and empties the queue, so a later failure never reports this
    // one again.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    return e;
}

struct TCtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// The provider, the CBC mode and the key, as encryption and decryption both need.
TCtx MakeContext(const QByteArray &AKey, const EVP_CIPHER **ACipher)
{
    // Empties the error queue so that LastError reports an error from this call and not an earlier
    // leftover.
    ERR_clear_error();
    TCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        Raise("BCryptOpenAlgorithmProvider (AES) a échoué (0x%1).", LastError());
    switch (AKey.size()) {
    case 16: *ACipher = EVP_aes_128_cbc(); break;
    case 24: *ACipher = EVP_aes_192_cbc(); break;
    case 32: *ACipher = EVP_aes_256_cbc(); break;
    default:
        // No OpenSSL call has failed here, so nothing is queued; an invalid-key-length code is
        // packed by hand instead.
        Raise("Création de la clé AES échouée (0x%1).", ERR_PACK(ERR_LIB_EVP, 0, EVP_R_INVALID_KEY_LENGTH));
    }
    if (!*ACipher)
        Raise("Configuration du mode CBC échouée (0x%1).", LastError());
    return ctx;
}

} // namespace

QByteArray RandomBytes(int ACount)
{
    // Zero or negative counts return empty without calling OpenSSL.
    if (ACount <= 0)
        return QByteArray();
    QByteArray out(ACount, Qt::Uninitialized);
    ERR_clear_error();
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), ACount) != 1)
        Raise("Génération d'aléa échouée (0x%1).", LastError());
    return out;
}

QByteArray NewRandomKey()
{
    return RandomBytes(32);
}

QByteArray DeriveKeyPbkdf2(const QString &APassword, const QByteArray &ASalt, int AIterations, int AKeyLength)
{
    if (AKeyLength <= 0)
        return QByteArray();
    const QByteArray pass = APassword.toUtf8();
    QByteArray out(AKeyLength, Qt::Uninitialized);
    // The password bytes are UTF-8, so the same text always derives the same key.
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(ASalt.constData()),
                          int(ASalt.size()), AIterations < 1 ? 1 : AIterations, EVP_sha256(), AKeyLength,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        Raise("Dérivation de clé échouée (0x%1).", LastError());
    return out;
}

QByteArray AesCbcEncrypt(const QByteArray &APlain, const QByteArray &AKey)
{
    const EVP_CIPHER *cipher = nullptr;
    TCtx ctx = MakeContext(AKey, &cipher);
    // Upper bound for IV plus PKCS#7 output, which always adds 1 to 16 bytes: 20 bytes give 16 +
    // 2*16 = 48, and 32 bytes give 16 + 3*16 = 64, since an aligned input gets a whole padding
    // block.
    QByteArray out(KIvSize + (APlain.size() / 16 + 1) * 16, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    // The IV is written straight into the first 16 output bytes and then handed to the init call
    // from there, so the output carries the IV it was made with.
    if (RAND_bytes(p, KIvSize) != 1)
        Raise("Génération de l'IV échouée (0x%1).", LastError());
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(AKey.constData()), p) != 1)
        Raise("Création de la clé AES échouée (0x%1).", LastError());
    int len = 0, total = 0;
    if (EVP_EncryptUpdate(ctx.get(), p + KIvSize, &len, reinterpret_cast<const unsigned char *>(APlain.constData()),
                          int(APlain.size())) != 1)
        Raise("Chiffrement AES échoué (0x%1).", LastError());
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), p + KIvSize + total, &len) != 1)
        Raise("Chiffrement AES échoué (0x%1).", LastError());
    total += len;
    // Cuts the buffer down to the IV plus the bytes actually produced.
    out.truncate(KIvSize + total);
    return out;
}

QByteArray AesCbcDecrypt(const QByteArray &AData, const QByteArray &AKey)
{
    if (AData.size() < KIvSize)
        throw Exception(QStringLiteral("Données chiffrées invalides (trop courtes)."));
    const EVP_CIPHER *cipher = nullptr;
    TCtx ctx = MakeContext(AKey, &cipher);
    const auto *p = reinterpret_cast<const unsigned char *>(AData.constData());
    // The IV is read from the first 16 input bytes.
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(AKey.constData()), p) != 1)
        Raise("Création de la clé AES échouée (0x%1).", LastError());
    const int n = int(AData.size()) - KIvSize;
    const QString wrong = QStringLiteral("Mot de passe incorrect ou fichier corrompu.");
    // CBC ciphertext must be a non-empty whole number of blocks: exactly 16 input bytes gives n =
    // 0 and is refused.
    if (n == 0 || n % 16 != 0)
        throw Exception(wrong);
    // One spare block beyond n, as OpenSSL asks for decryption output; the result never exceeds n.
    QByteArray out(n + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0, total = 0;
    if (EVP_DecryptUpdate(ctx.get(), o, &len, p + KIvSize, n) != 1) {
        // Queue cleared and the OpenSSL code dropped, so every bad key or damaged input gives the
        // same message; a wrong key usually fails at the padding check in the final step.
        ERR_clear_error();
        throw Exception(wrong);
    }
    total = len;
    if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) {
        ERR_clear_error();
        throw Exception(wrong);
    }
    total += len;
    // Drops the padding bytes and the spare block.
    out.truncate(total);
    return out;
}

QByteArray PackNamedBlob(const QString &AName, const QString &AMimeType, const QByteArray &AData)
{
    const QByteArray name = AName.toUtf8();
    const QByteArray type = AMimeType.toUtf8();
    // Each length must fit its 16-bit field.
    if (name.size() > 0xFFFF || type.size() > 0xFFFF)
        throw Exception(QStringLiteral("Nom ou type de fichier trop long."));
    QByteArray out;
    out.reserve(4 + name.size() + type.size() + AData.size());
    // Little-endian: a length of 300 is written as 0x2C then 0x01.
    auto put16 = [&out](qsizetype n) {
        out.append(char(n & 0xFF));
        out.append(char((n >> 8) & 0xFF));
    };
    put16(name.size());
    out.append(name);
    put16(type.size());
    out.append(type);
    out.append(AData);
    return out;
}
