// Recoverable deleted messages of a Microsoft 365 mailbox ({"value": [...]}):
// any answer is read without failing; one row per message with an id, in
// the answer's order, each with a subject and, when its reception time
// reads, that time.

#include "FuzzCheck.h"
#include "uRecoverDeletedLogic.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TJson answer = ParseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QList<TRecoverableRow> rows = RecoverableRows(answer.is_discarded() ? nullptr : &answer);
    if (rows.isEmpty())
        return 0;
    const TJson *value = JsonMember(answer, "value");
    FUZZ_CHECK(value && value->is_array());
    qsizetype next = 0;
    for (const TJson &m : *value) {
        const QString id = JsonStr(m, QStringLiteral("id"), QString());
        if (id.isEmpty())
            continue;
        FUZZ_CHECK(next < rows.size() && rows[next].Id == id);
        FUZZ_CHECK(!rows[next].Subject.isEmpty());
        ++next;
    }
    FUZZ_CHECK(next == rows.size());
    return 0;
}
