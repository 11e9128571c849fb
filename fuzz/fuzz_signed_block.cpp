// Signed blocks of the organisation server: any text as a block is refused
// or opened without failing; any plaintext under the right key is read
// without failing and never verifies without the organisation's signature;
// any payload text signed by the organisation reads back exactly, and the
// same block signed over other text is refused.

#include "FuzzCheck.h"
#include "FuzzSigning.h"
#include "uJsonUtils.h"
#include "uSignedBlock.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstdint>

namespace {

const QString kLogin = QStringLiteral("jean.dupont");
const QString kDevice = QStringLiteral("appareil-42");

TRsaPublicKey Key()
{
    static const TRsaPublicKey key = RsaPublicKeyFromText(FuzzSigner::Instance().PublicKeyText());
    return key;
}

bool IsUtf8(const QByteArray &ABytes)
{
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(ABytes); // decodes only when made a string
    return !strict.hasError();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)Key();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const bool isText = IsUtf8(bytes);

    // The input as a block.
    try {
        (void)DecryptAesBlock(text, kLogin, kDevice);
    } catch (const ESignedBlockError &e) {
        FUZZ_CHECK(!e.Message().isEmpty());
    }
    QString payload = QStringLiteral("avant");
    FUZZ_CHECK(!ReadSignedBlock(text, kLogin, kDevice, payload, Key()));

    // The input as the plaintext of a block: read, never verified.
    const QString envelope = FuzzSigner::Envelope(bytes, kLogin, kDevice);
    FUZZ_CHECK(!ReadSignedBlock(envelope, kLogin, kDevice, payload, Key()));
    const TJson plain = ParseJson(text.toUtf8());
    // A plaintext that is not UTF-8 opens as a failed decryption.
    if (!isText || plain.is_discarded() || !plain.is_object())
        FUZZ_CHECK(payload.isEmpty());
    else
        FUZZ_CHECK(payload == JsonPairStr(plain, QStringLiteral("payload"), QString()));
    try {
        const QString opened = DecryptAesBlock(envelope, kLogin, kDevice);
        FUZZ_CHECK(isText && opened == text);
    } catch (const ESignedBlockError &) {
        FUZZ_CHECK(!isText && "a block of text made under the right key opens");
    }

    // The input as a payload the organisation signed.
    if (!bytes.isEmpty() && IsUtf8(bytes)) {
        const QString block = FuzzSigner::Instance().SignedBlock(text, kLogin, kDevice);
        FUZZ_CHECK(ReadSignedBlock(block, kLogin, kDevice, payload, Key()));
        FUZZ_CHECK(payload == text);
        FUZZ_CHECK(!ReadSignedBlock(block, kLogin, kDevice + QLatin1Char('x'), payload, Key()));
        FUZZ_CHECK(!VerifyRsaSignature(text + QLatin1Char(' '), FuzzSigner::Instance().SignBase64(bytes), Key()));
    }
    return 0;
}
