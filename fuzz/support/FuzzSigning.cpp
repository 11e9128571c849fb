/*
 * Plays the organisation server for fuzz targets. One signer, made on first use, wraps the tests'
 * signing key. SignedBlock seals a {payload, signature} JSON with Envelope. FuzzSignBlockMembers
 * rewrites chosen members of an answer into such blocks.
 */
#include "FuzzSigning.h"

#include "TestSigningKey.h"
#include "uJsonUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

FuzzSigner::FuzzSigner() : FKey(std::make_unique<TestSigningKey>()) {}

FuzzSigner::~FuzzSigner() = default;

const FuzzSigner &FuzzSigner::Instance()
{
    // Function-local static: the key is made once, at the first call, and shared by every input.
    static const FuzzSigner signer;
    return signer;
}

QString FuzzSigner::PublicKeyText() const
{
    return FKey->PublicKeyText();
}

QString FuzzSigner::SignBase64(const QByteArray &AData) const
{
    return FKey->SignBase64(AData);
}

QString FuzzSigner::Envelope(const QByteArray &APlain, const QString &AKeyFirst, const QString &AKeySecond)
{
    // A fixed IV: the same input makes the same block, run after run.
    QByteArray iv(16, Qt::Uninitialized);
    // The IV bytes run from 0xA0 to 0xAF.
    for (int i = 0; i < 16; ++i)
        iv[i] = char(0xA0 + i);
    // The AES key is SHA-256 of "first:second", e.g. "jean.dupont:appareil-42".
    const QByteArray key = testcrypto::Sha256((AKeyFirst + QLatin1Char(':') + AKeySecond).toUtf8());
    return QString::fromLatin1(testcrypto::AesCbcEncrypt(APlain, key, iv).toBase64());
}

QString FuzzSigner::SignedBlock(const QString &APayload, const QString &AKeyFirst, const QString &AKeySecond) const
{
    QJsonObject plain;
    plain.insert(QStringLiteral("payload"), APayload);
    // The signature covers the payload's UTF-8 bytes, not the JSON text around it.
    plain.insert(QStringLiteral("signature"), SignBase64(APayload.toUtf8()));
    return Envelope(QJsonDocument(plain).toJson(QJsonDocument::Compact), AKeyFirst, AKeySecond);
}

QByteArray FuzzSignBlockMembers(const QByteArray &AAnswer, const char *const *AMembers, int ACount,
                                const QString &AKeyFirst, const QString &AKeySecond)
{
    TJson answer = ParseJson(AAnswer);
    if (answer.is_discarded() || !answer.is_object())
        return AAnswer;
    bool changed = false;
    for (int i = 0; i < ACount; ++i) {
        const auto it = answer.find(AMembers[i]);
        // Absent members and members that are already strings are left as they are.
        if (it == answer.end() || it->is_string())
            continue;
        const QString payload = QString::fromUtf8(WriteJson(*it));
        *it = FuzzSigner::Instance().SignedBlock(payload, AKeyFirst, AKeySecond).toStdString();
        changed = true;
    }
    // When nothing was replaced, the input comes back byte for byte, not rewritten.
    return changed ? WriteJson(answer) : AAnswer;
}
