#include "FuzzSigning.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

namespace {

EVP_PKEY *Key(void *AKey)
{
    return static_cast<EVP_PKEY *>(AKey);
}

QString BnHex(EVP_PKEY *AKey, const char *AName)
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(AKey, AName, &bn) != 1)
        std::abort();
    char *hex = BN_bn2hex(bn);
    QString out = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(bn);
    if (out.size() % 2)
        out.prepend(QLatin1Char('0'));
    return out;
}

} // namespace

FuzzSigner::FuzzSigner()
{
    FKey = EVP_RSA_gen(2048);
    if (!FKey) {
        std::fprintf(stderr, "fuzz: RSA key generation failed\n");
        std::abort();
    }
}

const FuzzSigner &FuzzSigner::Instance()
{
    static const FuzzSigner signer;
    return signer;
}

QString FuzzSigner::PublicKeyText() const
{
    return BnHex(Key(FKey), OSSL_PKEY_PARAM_RSA_N) + QLatin1Char(':') + BnHex(Key(FKey), OSSL_PKEY_PARAM_RSA_E);
}

QString FuzzSigner::SignBase64(const QByteArray &AData) const
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, Key(FKey)) == 1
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
        std::abort();
    return QString::fromLatin1(sig.toBase64());
}

QString FuzzSigner::Envelope(const QByteArray &APlain, const QString &AKeyFirst, const QString &AKeySecond)
{
    const QByteArray keyText = (AKeyFirst + QLatin1Char(':') + AKeySecond).toUtf8();
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(keyText.constData()), size_t(keyText.size()), key);
    QByteArray out(16 + APlain.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    for (int i = 0; i < 16; ++i)
        o[i] = static_cast<unsigned char>(0xA0 + i);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, o);
    EVP_EncryptUpdate(ctx, o + 16, &len, reinterpret_cast<const unsigned char *>(APlain.constData()),
                      int(APlain.size()));
    total = len;
    EVP_EncryptFinal_ex(ctx, o + 16 + total, &len);
    total += len;
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(16 + total);
    return QString::fromLatin1(out.toBase64());
}

QString FuzzSigner::SignedBlock(const QString &APayload, const QString &AKeyFirst, const QString &AKeySecond) const
{
    QJsonObject plain;
    plain.insert(QStringLiteral("payload"), APayload);
    plain.insert(QStringLiteral("signature"), SignBase64(APayload.toUtf8()));
    return Envelope(QJsonDocument(plain).toJson(QJsonDocument::Compact), AKeyFirst, AKeySecond);
}

#include "uJsonUtils.h"

QByteArray FuzzSignBlockMembers(const QByteArray &AAnswer, const char *const *AMembers, int ACount,
                                const QString &AKeyFirst, const QString &AKeySecond)
{
    TJson answer = ParseJson(AAnswer);
    if (answer.is_discarded() || !answer.is_object())
        return AAnswer;
    bool changed = false;
    for (int i = 0; i < ACount; ++i) {
        const auto it = answer.find(AMembers[i]);
        if (it == answer.end() || it->is_string())
            continue;
        const QString payload = QString::fromUtf8(WriteJson(*it));
        *it = FuzzSigner::Instance().SignedBlock(payload, AKeyFirst, AKeySecond).toStdString();
        changed = true;
    }
    return changed ? WriteJson(answer) : AAnswer;
}
