/*
 * Opens organisation blocks: Base64 text is decrypted with AES-256-CBC under a key derived from
 * two strings, parsed as a JSON object with "payload" and "signature", and the payload is checked
 * against an RSA PKCS#1 v1.5 signature over SHA-256. Public keys are "modulus:exponent" in
 * hexadecimal, read from the application settings with a built-in key as the fallback, and rebuilt
 * as OpenSSL keys on every use. OpenSSL failures become ESignedBlockError carrying the error code
 * as eight hexadecimal digits. ReadSignedBlock turns every failure into false.
 */
#include "uSignedBlock.h"

#include "uDataRoot.h"
#include "uJsonUtils.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <QStringDecoder>

#include <cctype>
#include <memory>

// The same text form that RsaPublicKeyFromText reads: modulus in hexadecimal, a colon, then the
// exponent.
const QString kBuiltInOrganisationPublicKey = QStringLiteral(
    "9F6737AD19170C18658280423ACFF97DF0A497E05D702CDE88F948FF58A9FFA8616E19F5A6FDA63863D11FD364C31D0E"
    "1252290261CE0D3E964F1336A5E28FC1098DC25660C05B5E4741C213D2D46FA49E9E86BC093163AED07320E2EA260D9A"
    "76AD505D205375749DF2CAD1E20A8461E92F875D0C217BD04FE8B4EB08F44F5D05CBAF66F90AA071B87B94652D03164B"
    "A98A734D2284DAF899B0F06537E83D7DBA155F6196CD0D0809561C83F068C5DB70F08E2143C282B7869EFA2B8F0B725F"
    "A1D8627EDB9B0B34D37928FC17942357B70CD45A021FD76E0E6A58FF542E56D86146C033DF9322C29A02D577B987FE79"
    "3EFF909805A698A8F9A061952078BCFD:010001");

namespace {

QString Code(unsigned long ACode)
{
    // The code is cut to 32 bits and padded to eight lower-case digits; 0x1C8 gives "000001c8".
    return QStringLiteral("%1").arg(quint32(ACode), 8, 16, QLatin1Char('0'));
}

unsigned long TakeError(unsigned long AFallback)
{
    // The oldest queued error is reported and the rest are cleared, so they cannot show up in a
    // later call's message; the fallback covers an empty queue.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    return e ? e : AFallback;
}

[[noreturn]] void Raise(const char *AFormat, unsigned long ACode)
{
    throw ESignedBlockError(QString::fromUtf8(AFormat).arg(Code(ACode)));
}

const char *const KDecryptFailed = "Déchiffrement AES échoué - mot de passe incorrect ou données corrompues (0x%1).";
const char *const KImportFailed = "Import de la clé publique RSA échoué (0x%1).";

// Standard Base64, nothing else (no line breaks, no URL alphabet).
bool DecodeBase64(const QString &AText, QByteArray &AOut)
{
    // Trimmed at both ends only; any character outside the alphabet inside the text, including a
    // line break, aborts the decoding. Characters that Latin-1 cannot hold become '?', which also
    // aborts.
    const auto result = QByteArray::fromBase64Encoding(AText.trimmed().toLatin1(),
                                                       QByteArray::Base64Encoding
                                                           | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    AOut = *result;
    return true;
}

// A hexadecimal number as big-endian bytes, whatever its number of digits
// ("10001" as "010001", as openssl prints an exponent); false when empty or
// for another character.
bool HexBytes(const QString &AHex, QByteArray &AOut)
{
    QByteArray hex = AHex.trimmed().toLatin1();
    if (hex.isEmpty())
        return false;
    // Checked first because QByteArray::fromHex silently skips characters that are not
    // hexadecimal.
    for (const char c : std::as_const(hex))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    if (hex.size() % 2 != 0)
        hex.prepend('0');
    AOut = QByteArray::fromHex(hex);
    return true;
}

struct TPkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct TCipherFree { void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); } };
struct TMdFree { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };
struct TPkeyCtxFree { void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); } };
struct TBldFree { void operator()(OSSL_PARAM_BLD *b) const { OSSL_PARAM_BLD_free(b); } };
struct TParamFree { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };
struct TBnFree { void operator()(BIGNUM *b) const { BN_free(b); } };

using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TBn = std::unique_ptr<BIGNUM, TBnFree>;

TBn BigNum(const QByteArray &ABytes)
{
    // BN_bin2bn yields a null pointer on allocation failure, and zero for no bytes; ImportKey
    // rejects both.
    return TBn(BN_bin2bn(reinterpret_cast<const unsigned char *>(ABytes.constData()), int(ABytes.size()), nullptr));
}

// The RSA public key from its modulus and exponent bytes (big-endian).
TPkey ImportKey(const TRsaPublicKey &AKey)
{
    // Clearing first means TakeError reports only errors from this import. The packed code is the
    // fallback when OpenSSL queues nothing, for example for text that is not hexadecimal.
    ERR_clear_error();
    const unsigned long invalid = ERR_PACK(ERR_LIB_RSA, 0, RSA_R_VALUE_MISSING);
    QByteArray modulus, exponent;
    if (!HexBytes(AKey.ModulusHex, modulus) || !HexBytes(AKey.ExponentHex, exponent))
        Raise(KImportFailed, invalid);
    TBn n = BigNum(modulus), e = BigNum(exponent);
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get()))
        Raise(KImportFailed, TakeError(invalid));
    std::unique_ptr<OSSL_PARAM_BLD, TBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        Raise(KImportFailed, TakeError(invalid));
    std::unique_ptr<OSSL_PARAM, TParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !raw)
        Raise(KImportFailed, TakeError(invalid));
    // The caller now owns the key, and it is freed when the TPkey goes away.
    return TPkey(raw);
}

} // namespace

bool RsaPublicKeyReadable(const TRsaPublicKey &AKey)
{
    try {
        // Only ESignedBlockError is caught; any other exception passes to the caller.
        ImportKey(AKey);
        return true;
    } catch (const ESignedBlockError &) {
        return false;
    }
}

TRsaPublicKey RsaPublicKeyFromText(const QString &AText)
{
    const QString text = AText.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Without a colon the whole text is the modulus and the exponent is empty, which ImportKey
    // rejects.
    if (colon < 0)
        return {text, QString()};
    return {text.left(colon).trimmed(), text.mid(colon + 1).trimmed()};
}

QString RsaPublicKeyText(const TRsaPublicKey &AKey)
{
    return AKey.ModulusHex + QLatin1Char(':') + AKey.ExponentHex;
}

TRsaPublicKey OrganisationPublicKey()
{
    // The setting's text goes through the same parsing as any other key, so a setting without a
    // colon gives a key that cannot be imported.
    return RsaPublicKeyFromText(AppIniValue(QStringLiteral("Organisation/PublicKey"), kBuiltInOrganisationPublicKey));
}

TRsaPublicKey UpdatePublicKey()
{
    // With no setting of its own, update checks use the same built-in key as organisation blocks.
    return RsaPublicKeyFromText(AppIniValue(QStringLiteral("Update/PublicKey"), kBuiltInOrganisationPublicKey));
}

QString DecryptAesBlock(const QString &ABlock, const QString &AKeyFirst, const QString &AKeySecond)
{
    const unsigned long badDecrypt = ERR_PACK(ERR_LIB_EVP, 0, EVP_R_BAD_DECRYPT);
    QByteArray data;
    if (!DecodeBase64(ABlock, data))
        Raise(KDecryptFailed, badDecrypt);
    // At least one byte must follow the 16-byte IV; a block of exactly 16 bytes is rejected before
    // any key is built.
    if (data.size() <= 16)
        throw ESignedBlockError(QStringLiteral("Bloc chiffré trop court (IV manquant)."));

    // The AES key is SHA-256 of the UTF-8 text "first:second"; the strings "a" and "b" give the
    // digest of "a:b".
    const QByteArray keyText = (AKeyFirst + QLatin1Char(':') + AKeySecond).toUtf8();
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(keyText.constData()), size_t(keyText.size()), key);

    ERR_clear_error();
    std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        Raise("BCryptOpenAlgorithmProvider (AES) a échoué (0x%1).", TakeError(0));
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    // The IV is read straight from the first 16 bytes of the decoded block.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, p) != 1)
        Raise("Création de la clé AES échouée (0x%1).", TakeError(0));
    // The key buffer is wiped once the context has been set up, since the context holds its own
    // copy from here on.
    OPENSSL_cleanse(key, sizeof key);

    const int n = int(data.size()) - 16;
    // One spare block of room, because decrypting can write up to one block more than its input
    // before the final padding is stripped.
    QByteArray out(n + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), o, &len, p + 16, n) != 1)
        Raise(KDecryptFailed, TakeError(badDecrypt));
    int total = len;
    // The final step checks and strips the PKCS#7 padding, which is where a wrong key or corrupt
    // data is usually caught.
    if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1)
        Raise(KDecryptFailed, TakeError(badDecrypt));
    total += len;
    out.truncate(total);
    // A wrong key still passes the padding check for about one block in
    // 256, and gives bytes that are no text: that is a failed opening too.
    // Stateless: bytes ending inside a character are an error here, not
    // the start of one that a next call would finish.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(out);
    if (utf8.hasError())
        Raise(KDecryptFailed, badDecrypt);
    return text;
}

bool VerifyRsaSignature(const QString &AText, const QString &ASignatureBase64, const TRsaPublicKey &AKey)
{
    // An unreadable key raises here; this function returns false only for a bad or non-matching
    // signature.
    TPkey key = ImportKey(AKey);
    QByteArray signature;
    // Bad Base64 and an empty signature both give false without raising.
    if (!DecodeBase64(ASignatureBase64, signature) || signature.isEmpty())
        return false;
    const QByteArray text = AText.toUtf8();
    std::unique_ptr<EVP_MD_CTX, TMdFree> md(EVP_MD_CTX_new());
    if (!md)
        throw ESignedBlockError(QStringLiteral("Vérification de signature impossible (0x%1).").arg(Code(TakeError(0))));
    EVP_PKEY_CTX *pctx = nullptr;
    // pctx belongs to the digest context and is freed with it, so it has no deleter of its own.
    if (EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        Raise(KImportFailed, TakeError(0));
    const int rc = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()), reinterpret_cast<const unsigned char *>(text.constData()),
                                    size_t(text.size()));
    // A result of 0 (mismatch) and a negative one (error) both give false; the queue is cleared so
    // neither shows up in later reports.
    ERR_clear_error();
    return rc == 1;
}

bool VerifyRsaSignature(const QString &AText, const QString &ASignatureBase64)
{
    return VerifyRsaSignature(AText, ASignatureBase64, OrganisationPublicKey());
}

bool ReadSignedBlock(const QString &ABlock, const QString &ALogin, const QString &ADeviceToken, QString &APayload,
                     const TRsaPublicKey &AKey)
{
    // Cleared first, so each early false leaves the payload empty.
    APayload.clear();
    if (ABlock.isEmpty())
        return false;
    try {
        const QString plain = DecryptAesBlock(ABlock, ALogin, ADeviceToken);
        const TJson json = ParseJson(plain.toUtf8());
        // Text that is not JSON, or JSON that is not an object, counts as a failed read.
        if (json.is_discarded() || !json.is_object())
            return false;
        APayload = JsonPairStr(json, QStringLiteral("payload"), QString());
        const QString signature = JsonPairStr(json, QStringLiteral("signature"), QString());
        // A missing key reads as empty, which fails here as well.
        if (APayload.isEmpty() || signature.isEmpty())
            return false;
        return VerifyRsaSignature(APayload, signature, AKey);
    } catch (...) {
        return false;
    }
}

bool ReadSignedBlock(const QString &ABlock, const QString &ALogin, const QString &ADeviceToken, QString &APayload)
{
    try {
        // This try also covers reading the organisation key from the settings, which happens
        // outside the inner overload's own try.
        return ReadSignedBlock(ABlock, ALogin, ADeviceToken, APayload, OrganisationPublicKey());
    } catch (...) {
        APayload.clear();
        return false;
    }
}
