// Collected addresses: the stored text and the organisation's copy (JSON).
// The input is the stored text, a NUL, then the server's JSON (no NUL: the
// JSON alone over a fixed list). Any input is read and merged without
// failing; the merged list keeps one valid lower-case address per entry;
// what the program writes of it (stored text, exchange JSON) reads back to
// the same list; merging the same copy again changes nothing; and a list
// merged with its own copy is not pushed back.

#include "FuzzCheck.h"
#include "uCollectedContactsRules.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>

namespace {

constexpr qint64 kNow = 1772366400; // 2026-03-01 12:00 UTC

bool Unique(const TCollectedList &AList)
{
    QSet<QString> seen;
    for (const TCollectedEntry &e : AList) {
        if (seen.contains(e.Email))
            return false;
        seen.insert(e.Email);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString stored = cut < 0 ? QStringLiteral("anne@exemple.test\tAnne\t3\t1700000000\t1700000000\t0\n"
                                                    "old@exemple.test\t\t0\t1600000000\t1760000000\t1\n")
                                   : QString::fromUtf8(bytes.left(cut));
    const QString json = QString::fromUtf8(cut < 0 ? bytes : bytes.mid(cut + 1));

    // The stored text as the program keeps it: one entry per address.
    TCollectedList list;
    for (const TCollectedEntry &e : CollectedListFromText(stored))
        if (IndexOfCollectedAddress(list, e.Email) < 0)
            list.append(e);
    const qsizetype before = list.size();

    bool pushBack = false;
    const bool merged = MergeCollectedJson(list, json, pushBack);
    if (!merged) {
        FUZZ_CHECK(list.size() == before && !pushBack);
        return 0;
    }
    FUZZ_CHECK(Unique(list));
    for (qsizetype i = before; i < list.size(); ++i) {
        const TCollectedEntry &e = list[i];
        FUZZ_CHECK(IsValidCollectedAddress(e.Email));
        FUZZ_CHECK(e.Email == CleanCollectedField(e.Email).toLower());
        FUZZ_CHECK(e.Name == CleanCollectedField(e.Name));
    }

    // Merging the same copy again changes nothing.
    TCollectedList again = list;
    bool pushAgain = false;
    FUZZ_CHECK(MergeCollectedJson(again, json, pushAgain));
    FUZZ_CHECK(again == list);

    // Only the entries received (clean by construction) are checked below:
    // the stored text of this run may hold anything.
    TCollectedList received;
    for (qsizetype i = before; i < list.size(); ++i)
        received.append(list[i]);
    FUZZ_CHECK(CollectedListFromText(CollectedListToText(received)) == received);
    const QString exchange = CollectedContactsToJson(received);
    TCollectedList copy;
    bool pushCopy = false;
    FUZZ_CHECK(MergeCollectedJson(copy, exchange, pushCopy));
    FUZZ_CHECK(copy == received);
    FUZZ_CHECK(!pushCopy);
    bool pushOwn = false;
    FUZZ_CHECK(MergeCollectedJson(copy, exchange, pushOwn));
    FUZZ_CHECK(!pushOwn && copy == received);

    PruneCollectedList(list, kNow);
    FUZZ_CHECK(Unique(list));
    return 0;
}
