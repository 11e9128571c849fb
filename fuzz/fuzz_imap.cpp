// IMAP answers: one FETCH response (as a line, and as segments with the
// literals between them), its body structure and preview leaf, UID sets,
// modified UTF-7 folder names, RFC 2047 encoded words and RFC 2822 dates.

#include "FuzzCheck.h"
#include "uImapClient.h"
#include "uImapFetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace {

void ReadItems(const TFetchResponse &AResponse)
{
    for (const TFetchResponse::TItem &item : AResponse.Items) {
        bool found = false;
        (void)AResponse.ValueBytes(item, found);
        (void)AResponse.ValueText(item);
        (void)AResponse.ValueSource(item);
        (void)AResponse.ListMembers(item);
    }
    for (int i = 0; i < AResponse.Tokens.size(); ++i)
        (void)AResponse.TokenText(i);
    (void)AResponse.Find(QLatin1String("UID"));
    (void)AResponse.Find(QLatin1String("BODY["), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    // The whole input as one line.
    {
        TFetchResponse response;
        if (response.Parse(text))
            ReadItems(response);
    }
    // Segments and literals: the input cut at each NUL, the odd pieces
    // standing for literals.
    {
        const QList<QByteArray> pieces = bytes.split('\0');
        QStringList segments;
        QList<QByteArray> literals;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i % 2 == 0)
                segments << QString::fromUtf8(pieces[i]);
            else
                literals << pieces[i];
        }
        while (literals.size() >= segments.size())
            literals.removeLast();
        while (segments.size() > literals.size() + 1)
            literals << QByteArray();
        TFetchResponse response;
        if (response.Parse(segments, literals))
            ReadItems(response);
    }

    // Body structure and preview.
    const QString structure = ExtractBodyStructure(text);
    for (const QString &s : {structure, text}) {
        (void)BodyStructureHasAttachment(s);
        const QList<TBsTok> tokens = TokenizeBodyStructure(s);
        QList<TBsLeaf> leaves;
        qsizetype index = 0;
        CollectTextLeaves(tokens, index, QString(), leaves, 0);
        TBsLeaf leaf;
        if (PickPreviewLeaf(s, leaf))
            (void)MakePreviewText(QString::fromUtf8(DecodePreviewTransfer(bytes, leaf.Encoding)));
    }
    (void)DecodePreviewTransfer(bytes, QStringLiteral("base64"));
    (void)DecodePreviewTransfer(bytes, QStringLiteral("quoted-printable"));
    (void)MakePreviewText(text);

    // UID sets: what reads back compressed reads back the same numbers.
    QList<qint64> uids;
    if (ExpandUidSet(text, uids, 20000) && !uids.isEmpty()) {
        std::sort(uids.begin(), uids.end());
        uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
        QList<qint64> again;
        FUZZ_CHECK(ExpandUidSet(CompressUidSet(uids), again, 20000));
        std::sort(again.begin(), again.end());
        again.erase(std::unique(again.begin(), again.end()), again.end());
        FUZZ_CHECK(again == uids);
    }

    // Folder names: whatever decodes encodes back to text that decodes the same.
    const QString folder = TImapClient::ImapUtf7Decode(text);
    FUZZ_CHECK(TImapClient::ImapUtf7Decode(TImapClient::ImapUtf7Encode(folder)) == folder);
    (void)TImapClient::DecodeCategoryKeyword(text);

    (void)DecodeMimeWords(text);
    QDateTime date;
    (void)ParseRfc2822Date(text, date);
    (void)GetHeaderValue(text, QStringLiteral("Subject"));
    (void)UnquoteImapString(text);
    qint64 literalSize = 0;
    (void)LiteralAnnouncement(text, literalSize);
    return 0;
}
