/*
 * Turns secrets into storable text by sending their UTF-8 bytes through ProtectData and
 * Base64-encoding the result; unprotecting returns the input unchanged whenever it is not strict
 * Base64 or does not decrypt.
 */
#include "uCrypto.h"

#include "uDataProtection.h"

QString ProtectString(const QString &AText)
{
    if (AText.isEmpty())
        return QString();
    return QString::fromLatin1(ProtectData(AText.toUtf8()).toBase64());
}

QString UnprotectString(const QString &AText)
{
    if (AText.isEmpty())
        return QString();
    try {
        const auto decoded = QByteArray::fromBase64Encoding(AText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return AText;
        const auto clear = UnprotectData(decoded.decoded);
        if (!clear)
            return AText;
        return QString::fromUtf8(*clear);
    } catch (...) {
        return AText;
    }
}
