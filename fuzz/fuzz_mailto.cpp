// "mailto:" links: any text is read without failing; a link gives only
// plain addresses (no blank, control character, quote or angle bracket,
// an "@" after the first character), at most 100 per field, none twice; a
// subject of one line within 998 characters and a body within 65536; and
// the percent decoder never loses a character that is not an escape.

#include "FuzzCheck.h"
#include "uMailto.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

void CheckAddresses(const QString &AText)
{
    if (AText.isEmpty())
        return;
    const QStringList list = AText.split(QStringLiteral("; "));
    FUZZ_CHECK(list.size() <= 100);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &a = list[i];
        FUZZ_CHECK(a.indexOf(u'@') >= 1);
        for (const QChar c : a)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() != 0x7F && c != u'"' && c != u'<' && c != u'>');
        for (qsizetype j = 0; j < i; ++j)
            FUZZ_CHECK(list[j].compare(a, Qt::CaseInsensitive) != 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &url : {text, QStringLiteral("mailto:") + text}) {
        TMailtoMessage m;
        m.Subject = QStringLiteral("avant");
        const bool read = ParseMailtoUrl(url, m);
        FUZZ_CHECK(read == IsMailtoUrl(url.trimmed()));
        if (!read) {
            FUZZ_CHECK(m.Subject.isEmpty() && m.ToText.isEmpty() && m.Body.isEmpty());
            continue;
        }
        CheckAddresses(m.ToText);
        CheckAddresses(m.CcText);
        CheckAddresses(m.BccText);
        FUZZ_CHECK(m.Subject.size() <= 998);
        FUZZ_CHECK(!m.Subject.contains(u'\r') && !m.Subject.contains(u'\n'));
        FUZZ_CHECK(m.Body.size() <= 65536);
    }

    // Text without "%" decodes to itself (as UTF-8 makes it).
    QString plain = text;
    plain.remove(u'%');
    FUZZ_CHECK(PercentDecodeUtf8(plain) == QString::fromUtf8(plain.toUtf8()));
    return 0;
}
