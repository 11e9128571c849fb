// Send-to request files: any bytes are read without failing; a request
// holds only addresses with an "@" after the first character and no blank,
// control character or angle bracket (at most 200 in all), a one-line
// subject within 998 characters, a body within 262144, and at most 100
// files, each an absolute path to an existing regular file.

#include "FuzzCheck.h"
#include "uMapiRequest.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

int CheckAddresses(const QString &AText)
{
    if (AText.isEmpty())
        return 0;
    const QStringList list = AText.split(QStringLiteral("; "));
    for (const QString &a : list) {
        FUZZ_CHECK(a.indexOf(u'@') >= 1);
        for (const QChar c : a)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() != 0x7F && c != u'<' && c != u'>');
    }
    return int(list.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TMapiRequest r;
    r.Subject = QStringLiteral("avant");
    if (!ReadMapiRequestBytes(bytes, r)) {
        FUZZ_CHECK(r.Subject.isEmpty() && r.ToText.isEmpty() && r.Files.isEmpty());
        return 0;
    }
    FUZZ_CHECK(CheckAddresses(r.ToText) + CheckAddresses(r.CcText) + CheckAddresses(r.BccText) <= 200);
    FUZZ_CHECK(r.Subject.size() <= 998 && !r.Subject.contains(u'\r') && !r.Subject.contains(u'\n'));
    FUZZ_CHECK(r.Body.size() <= 262144);
    FUZZ_CHECK(r.Files.size() <= 100);
    for (const TMapiAttachment &f : r.Files) {
        const QFileInfo info(f.Path);
        FUZZ_CHECK(info.isAbsolute() && info.isFile());
        FUZZ_CHECK(!f.Name.isEmpty() && !f.Name.contains(u'\r') && !f.Name.contains(u'\n'));
    }
    return 0;
}
