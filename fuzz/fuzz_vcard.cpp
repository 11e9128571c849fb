// Contact files: any bytes read without failing, a file cut inside a card
// told as such and nothing else told; every card kept has a name, an
// address or a number, and no blank address or number; a card written from
// what was read folds into lines of at most 75 octets of whole UTF-8
// characters and reads back with the same addresses.

#include "FuzzCheck.h"
#include "uVCard.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<TVCardContact> cards;
    QString notice;
    const bool kept = ParseVCardBytes(bytes, cards, notice);
    FUZZ_CHECK(kept == !cards.isEmpty());
    FUZZ_CHECK(notice.isEmpty() || notice == kCutFileNotice);
    for (const TVCardContact &card : cards) {
        FUZZ_CHECK(!card.DisplayName.isEmpty() || !card.Emails.isEmpty() || !card.Phones.isEmpty());
        for (const QString &address : card.Emails)
            FUZZ_CHECK(!address.trimmed().isEmpty());
        for (const QString &number : card.Phones)
            FUZZ_CHECK(!number.trimmed().isEmpty());

        const QString emails = card.Emails.join(QLatin1Char(';'));
        const QByteArray written = BuildVCardBytes(card.DisplayName, emails, card.Phones.join(QLatin1Char(';')));
        for (const QByteArray &line : written.split('\n')) {
            FUZZ_CHECK(line.size() <= 76); // 75 octets and the CR
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = strict.decode(line); // decodes only when made a string
            FUZZ_CHECK(!strict.hasError());
        }
        QList<TVCardContact> again;
        FUZZ_CHECK(ParseVCardBytes(written, again));
        FUZZ_CHECK(again.size() == 1);
        FUZZ_CHECK(again[0].Emails == SplitVCardList(emails));
    }
    return 0;
}
