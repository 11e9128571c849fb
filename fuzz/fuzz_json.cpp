// JSON reading and writing back: a document that reads is written as ASCII
// text that reads back to a document written as the very same text; the
// tolerant accessors never raise on any path; a quoted string reads back as
// the same string.

#include "FuzzCheck.h"
#include "uJsonUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const TJson doc = ParseJson(bytes);
    if (!doc.is_discarded()) {
        const QByteArray text = WriteJson(doc);
        for (char c : text)
            FUZZ_CHECK(uchar(c) >= 32 && uchar(c) < 128);
        const TJson again = ParseJson(text);
        FUZZ_CHECK(!again.is_discarded());
        FUZZ_CHECK(WriteJson(again) == text);

        // The accessors with paths made of the input's own member names.
        QStringList paths{QString()};
        if (doc.is_object()) {
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const QString name = JsonText(it.key());
                paths << name << name + QStringLiteral("[0]") << name + QStringLiteral("[0].id");
                (void)JsonPairStr(doc, name, QString());
                try {
                    (void)JsonPairInt(doc, name, 0);
                } catch (const EConvertError &) {
                    // A number that is not a whole 32-bit integer: raising is its documented answer.
                }
            }
        }
        paths << QStringLiteral("[0]") << QStringLiteral("value[0].id") << QStringLiteral("a..b[")
              << QStringLiteral("[99999999999]");
        for (const QString &path : paths) {
            (void)JsonStr(doc, path, QString());
            (void)JsonInt(doc, path, 0);
            (void)JsonBool(doc, path, false);
        }
    }

    const QString text = QString::fromUtf8(bytes);
    for (bool shortControls : {false, true}) {
        const QString quoted = JsonQuote(text, shortControls);
        const TJson back = ParseJson(quoted.toUtf8());
        FUZZ_CHECK(back.is_string());
        FUZZ_CHECK(JsonText(back.get_ref<const std::string &>()) == text);
    }
    return 0;
}
