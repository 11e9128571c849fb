// Stored and received signature sets and quick parts lists: any text reads
// without failing, and what the program writes of what it read reads back
// the same, from the plain JSON text as from its Base64 form.

#include "FuzzCheck.h"
#include "uQuickParts.h"
#include "uSignatures.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

bool SameSet(const TSignatureSet &A, const TSignatureSet &B)
{
    if (A.Items.size() != B.Items.size() || A.DefaultNewName != B.DefaultNewName
        || A.DefaultReplyFwdName != B.DefaultReplyFwdName)
        return false;
    for (qsizetype i = 0; i < A.Items.size(); ++i)
        if (A.Items[i].Name != B.Items[i].Name || A.Items[i].Html != B.Items[i].Html)
            return false;
    return true;
}

bool Ascii(const QString &AText)
{
    for (const QChar c : AText)
        if (c.unicode() < 32 || c.unicode() > 127)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const TSignatureSet set = ParseSignatureSet(text);
    const QString json = SignatureSetToJson(set);
    FUZZ_CHECK(json.isEmpty() == set.Items.isEmpty());
    if (!json.isEmpty()) {
        FUZZ_CHECK(Ascii(json));
        FUZZ_CHECK(SameSet(ParseSignatureSet(json), set));
        FUZZ_CHECK(SameSet(ParseSignatureSet(QString::fromLatin1(json.toUtf8().toBase64())), set));
    }

    QList<TQuickPart> parts;
    if (QuickPartsFromJson(text, parts)) {
        const QString list = QuickPartsToJson(parts);
        FUZZ_CHECK(Ascii(list));
        QList<TQuickPart> again;
        FUZZ_CHECK(QuickPartsFromJson(list, again));
        FUZZ_CHECK(again.size() == parts.size());
        for (qsizetype i = 0; i < parts.size(); ++i)
            FUZZ_CHECK(again[i].Name == parts[i].Name && again[i].Html == parts[i].Html);
    }
    return 0;
}
