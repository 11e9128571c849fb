// The update server's announcement: any status and body are read without
// failing; a version is offered only when the answer is complete, signed
// and newer than the running one, and a failure always says why; version
// comparison is a consistent order over any texts.

#include "FuzzCheck.h"
#include "uUpdateCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString running = QStringLiteral("2.4.1");

    const TUpdateAnnouncement refused = ReadUpdateAnnouncement(503, bytes, running);
    FUZZ_CHECK(!refused.Offered && !refused.Error.isEmpty());

    const TUpdateAnnouncement a = ReadUpdateAnnouncement(200, bytes, running);
    if (a.Offered) {
        FUZZ_CHECK(a.Error.isEmpty());
        FUZZ_CHECK(!a.Version.isEmpty() && !a.Url.isEmpty() && !a.Sha256.isEmpty() && !a.Signature.isEmpty());
        FUZZ_CHECK(CompareVersions(a.Version, running) > 0);
    }

    // The order of versions, on pieces of the input.
    const QString text = QString::fromUtf8(bytes);
    const qsizetype third = text.size() / 3;
    const QString x = text.left(third), y = text.mid(third, third), z = text.mid(2 * third);
    FUZZ_CHECK(CompareVersions(x, x) == 0);
    FUZZ_CHECK(CompareVersions(x, y) == -CompareVersions(y, x));
    if (CompareVersions(x, y) <= 0 && CompareVersions(y, z) <= 0)
        FUZZ_CHECK(CompareVersions(x, z) <= 0);
    return 0;
}
