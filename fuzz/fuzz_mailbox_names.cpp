// The organisation's list of mailbox display names ("mailboxNames" of its
// answers): any text is applied without failing; every member with a
// non-empty address and a text value is stored (the last of addresses that
// differ only in letter case wins), nothing else is, and names the list does
// not mention are kept.

#include "FuzzCheck.h"
#include "FuzzProfile.h"
#include "uAppDatabase.h"
#include "uJsonUtils.h"
#include "uMailboxNames.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

namespace {

const QString kKept = QStringLiteral("boite.gardee@exemple.test");

// Settings keys match ignoring the case of the ASCII letters only.
QString AsciiLower(QString AText)
{
    for (QChar &c : AText)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return AText;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzUseOwnProfile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    {
        TDatabaseLock lock;
        TTable settings(AppDatabase(), QStringLiteral("Settings"));
        for (const TRow &row : settings.Rows())
            if (row.AsString(QStringLiteral("SectionName")) == QLatin1String("MailboxCustomNames"))
                settings.Delete(row.RowId);
    }
    WriteSetting(QStringLiteral("MailboxCustomNames"), kKept, QStringLiteral("Gardée"));

    ApplyServerMailboxNames(text);

    const TJson names = ParseJson(text.toUtf8());
    QHash<QString, QString> expected; // address, ASCII letters in lower case -> name
    bool keptMentioned = false;
    if (!names.is_discarded() && names.is_object())
        for (auto it = names.begin(); it != names.end(); ++it) {
            if (it.key().empty() || !it.value().is_string())
                continue;
            const QString address = JsonText(it.key());
            expected.insert(AsciiLower(address), JsonText(it.value().get<std::string>()));
            keptMentioned = keptMentioned || AsciiLower(address) == kKept;
        }
    if (!keptMentioned)
        FUZZ_CHECK(GetMailboxCustomName(kKept) == QStringLiteral("Gardée"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        FUZZ_CHECK(GetMailboxCustomName(it.key()) == it.value());
    return 0;
}
