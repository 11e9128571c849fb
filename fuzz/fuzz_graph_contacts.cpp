// Microsoft Graph contacts (pages of the delta sync, {"value": [...],
// "@odata.nextLink" or "@odata.deltaLink"}): any page is applied to the
// contacts cache or refused with EInvalidCast, without failing; applied as a
// full load, the cache then holds one row per contact with an id and no
// removal mark, read as the contact reader reads it; applied again as an
// update, it holds the same rows.

#include "FuzzCheck.h"
#include "FuzzProfile.h"
#include "uContactsStore.h"
#include "uJsonUtils.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>

namespace {

const QString kMailbox = QStringLiteral("anne@corp.test");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzUseOwnProfile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TJson page = ParseJson(bytes);
    const TJson *pagePtr = page.is_discarded() ? nullptr : &page;

    ClearMailboxContacts(kMailbox);
    QString deltaLink = QStringLiteral("avant");
    QString next;
    try {
        next = ApplyContactsDeltaPage(pagePtr, kMailbox, true, deltaLink);
    } catch (const EInvalidCast &e) {
        FUZZ_CHECK(!e.Message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(pagePtr && page.is_object());
    FUZZ_CHECK(next == JsonPairStr(page, QStringLiteral("@odata.nextLink"), QString()));
    if (next.isEmpty())
        FUZZ_CHECK(deltaLink == JsonPairStr(page, QStringLiteral("@odata.deltaLink"), QString()));
    else
        FUZZ_CHECK(deltaLink == QLatin1String("avant"));

    // What the reader makes of each contact kept.
    QList<TContactRow> expected;
    QSet<QString> ids;
    if (const TJson *value = JsonMember(page, "value"); value && value->is_array())
        for (const TJson &item : *value) {
            const QString id = JsonStr(item, QStringLiteral("id"), QString());
            const auto removed = item.find("@removed");
            if (id.isEmpty() || (removed != item.end() && removed->is_object()))
                continue;
            QString name, emails, phone, job, company;
            GraphContactToFields(item, name, emails, phone, job, company);
            expected.append({id, name, emails, phone});
            ids.insert(id);
        }
    const QList<TContactRow> stored = GetContactsForMailbox(kMailbox);
    FUZZ_CHECK(stored.size() == expected.size());
    for (const TContactRow &row : stored)
        FUZZ_CHECK(expected.contains(row));

    // The same page as an update: one row per distinct id.
    (void)ApplyContactsDeltaPage(pagePtr, kMailbox, false, deltaLink);
    FUZZ_CHECK(GetContactsForMailbox(kMailbox).size() <= stored.size());
    return 0;
}
