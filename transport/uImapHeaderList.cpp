// Header lists of the IMAP session: message-list pages by sequence numbers,
// headers of a UID set, and the has-attachment flags of a UID set.
//
// A header list is read response by response as it arrives and each record
// is built from views into the received lines and literals: the header block
// stays bytes until its four fields are cut out, and each text is made once.

#include "uImapClient.h"

#include "uSchannelSocket.h"
#include "uTextDecode.h"

#include <cstring>
#include <type_traits>

using uSchannelSocket::ENetworkError;

namespace {

// BODY.PEEK leaves \Seen unchanged. kLightItems omits BODYSTRUCTURE, so light headers never get
// HasAttachment set or a preview leaf.
const QLatin1String kHeaderItems(
    "UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)]");
const QLatin1String kLightItems(
    "UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)]");

// Empty text is not a number. Only ASCII digits count, so a sign or a blank rejects the text.
bool AllDigits(QStringView AText)
{
    if (AText.isEmpty())
        return false;
    for (QChar c : AText) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The UID item of a response, '' when absent or not a number.
QString UidOf(const TFetchResponse &AResponse)
{
    const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("UID"));
    // The UID must be an Atom made only of digits. A quoted UID, NIL or a list gives ''.
    if (!item || AResponse.Tokens[item->First].Kind != TFetchResponse::EKind::Atom)
        return QString();
    const QStringView uid = AResponse.TokenView(item->First);
    return AllDigits(uid) ? uid.toString() : QString();
}

QString BodyStructureOf(const TFetchResponse &AResponse)
{
    const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("BODYSTRUCTURE"));
    // Only a balanced value that opens with "(" is rebuilt as text. ValueSource folds any literals
    // inside it into quoted strings, so PickPreviewLeaf can read it from one string.
    if (!item || !item->Balanced || AResponse.Tokens[item->First].Kind != TFetchResponse::EKind::Open)
        return QString();
    return AResponse.ValueSource(*item);
}

// All bytes are ORed together and bit 7 of each byte position is tested, so any byte of 0x80 or
// above makes the result false. An empty array is ASCII. memcpy reads each eight-byte word without
// needing alignment.
bool IsAscii(const QByteArray &ABytes)
{
    // Eight bytes at a time, then the rest.
    const char *p = ABytes.constData();
    qsizetype n = ABytes.size();
    quint64 high = 0;
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        high |= word;
    }
    for (; n > 0; --n, ++p)
        high |= quint64(static_cast<unsigned char>(*p));
    return (high & 0x8080808080808080ull) == 0;
}

// The Unit, IsSpace and ToText pairs let HeaderFields run the same way over bytes or UTF-16. Byte
// views go through Latin-1, which is exact here because AddHeader passes bytes only after IsAscii
// held.
char16_t Unit(char AChar)
{
    return char16_t(static_cast<unsigned char>(AChar));
}

char16_t Unit(QChar AChar)
{
    return AChar.unicode();
}

bool IsSpace(char AChar)
{
    // Space, tab, LF, VT, FF and CR.
    return AChar == ' ' || (AChar >= '\t' && AChar <= '\r');
}

bool IsSpace(QChar AChar)
{
    return AChar.isSpace();
}

QString ToText(QByteArrayView AView)
{
    return QString::fromLatin1(AView);
}

QString ToText(QStringView AView)
{
    return AView.toString();
}

// Subject, From, To and Date of a header block, each the first field of its
// name, unfolded as GetHeaderValue does (the blank that starts a folded line
// stays, a tab as a space) and trimmed. One pass over the block.
template <typename TView>
void HeaderFields(TView ABlock, QString (&AValues)[4])
{
    static const char *const names[4] = {"subject", "from", "to", "date"};
    // These are the lengths of the lower-case names above, so the colon must sit at exactly that
    // index.
    static const qsizetype lengths[4] = {7, 4, 2, 4};
    bool found[4] = {false, false, false, false};
    bool folded[4] = {false, false, false, false};
    int current = -1;
    const qsizetype n = ABlock.size();
    qsizetype i = 0;
    // Each pass handles one line, from i up to next, the LF or the end of the block.
    while (i < n) {
        qsizetype next = i;
        if constexpr (std::is_same_v<TView, QByteArrayView>) {
            // Byte blocks find the LF with memchr; text blocks scan unit by unit.
            const void *lf = std::memchr(ABlock.data() + i, '\n', size_t(n - i));
            next = lf ? static_cast<const char *>(lf) - ABlock.data() : n;
        } else {
            while (next < n && Unit(ABlock[next]) != u'\n')
                ++next;
        }
        qsizetype end = next;
        if (next < n && end > i && Unit(ABlock[end - 1]) == u'\r')
            --end;  // CR LF ends a line; a lone CR belongs to the text
        const TView line = ABlock.sliced(i, end - i);
        // A line starting with a space or tab continues the field being read, so "Subject: Hello"
        // followed by " world" gives "Hello world". A continuation of any other field, or one
        // before any field, is dropped.
        if (!line.isEmpty() && (Unit(line[0]) == u' ' || Unit(line[0]) == u'\t')) {
            if (current >= 0) {
                folded[current] = true;
                AValues[current] += QLatin1Char(' ');
                AValues[current] += ToText(line.sliced(1));
            }
        } else {
            // Any unfolded line ends the current field, even one that names none of the four.
            current = -1;
            for (int k = 0; k < 4; ++k) {
                const qsizetype len = lengths[k];
                if (found[k] || line.size() <= len || Unit(line[len]) != u':')
                    continue;
                bool same = true;
                for (qsizetype c = 0; c < len && same; ++c) {
                    char16_t ch = Unit(line[c]);
                    if (ch >= u'A' && ch <= u'Z')
                        ch = char16_t(ch + 32);
                    same = ch == char16_t(names[k][c]);
                }
                if (!same)
                    continue;
                found[k] = true;
                current = k;
                // Leading blanks go before the text is made; the rest is
                // trimmed below only when there is something to trim.
                TView value = line.sliced(len + 1);
                while (!value.isEmpty() && IsSpace(value[0]))
                    value = value.sliced(1);
                AValues[k] = ToText(value);
                break;
            }
        }
        i = next + 1;
    }
    // Values already lost their leading blanks. A full trim is needed only after folding or when
    // trailing whitespace is present.
    for (int k = 0; k < 4; ++k) {
        if (folded[k] || (!AValues[k].isEmpty() && AValues[k].back().isSpace()))
            AValues[k] = AValues[k].trimmed();
    }
}

void SetHeaderFields(TImapMessageHeader &AHeader, QString (&AValues)[4])
{
    // Subject, From and To have their MIME encoded words decoded; Date is kept as sent.
    AHeader.Subject = DecodeMimeWords(AValues[0]);
    AHeader.FromAddress = DecodeMimeWords(AValues[1]);
    AHeader.ToAddress = DecodeMimeWords(AValues[2]);
    AHeader.DateHeader = std::move(AValues[3]);
}

} // namespace

QList<TImapMessageHeader> TImapClient::FetchMessageList(qint32 AFromSeq, qint32 AToSeq, bool AFetchPreview)
{
    // A non-positive AToSeq makes the range open-ended, "n:*".
    const QString range = AToSeq > 0 ? QStringLiteral("%1:%2").arg(AFromSeq).arg(AToSeq)
                                     : QStringLiteral("%1:*").arg(AFromSeq);
    return FetchHeaderList(QStringLiteral("FETCH %1 (%2)").arg(range, kHeaderItems), AFetchPreview);
}

QList<TImapMessageHeader> TImapClient::FetchMessagesByUidSet(const QString &AUidSet, bool AFetchPreview)
{
    // An empty set returns no headers without sending any command.
    if (AUidSet.isEmpty())
        return {};
    return FetchHeaderList(QStringLiteral("UID FETCH %1 (%2)").arg(AUidSet, kHeaderItems), AFetchPreview);
}

QList<TImapMessageHeader> TImapClient::FetchMessageHeadersLight(const QString &AUidSet)
{
    if (AUidSet.isEmpty())
        return {};
    return FetchHeaderList(QStringLiteral("UID FETCH %1 (%2)").arg(AUidSet, kLightItems), false);
}

QList<QPair<QString, bool>> TImapClient::FetchAttachmentFlags(const QString &AUidSet)
{
    QList<QPair<QString, bool>> result;
    if (AUidSet.isEmpty())
        return result;
    // Responses without a balanced body structure or a numeric UID are left out. The result can
    // therefore be shorter than the set, and it keeps the order of the reply lines.
    const QStringList lines = RunCommand(QStringLiteral("UID FETCH %1 (UID BODYSTRUCTURE)").arg(AUidSet));
    TFetchResponse response;
    for (const QString &line : lines) {
        if (!response.Parse(line))
            continue;
        const TFetchResponse::TItem *item = response.Find(QLatin1String("BODYSTRUCTURE"));
        if (!item || !item->Balanced || response.Tokens[item->First].Kind != TFetchResponse::EKind::Open)
            continue;
        const QString uid = UidOf(response);
        if (uid.isEmpty())
            continue;
        result.append({uid, BodyStructureHasAttachment(response, *item)});
    }
    return result;
}

QList<TImapMessageHeader> TImapClient::FetchHeaderList(const QString &ACommand, bool AFetchPreview)
{
    // Responses are read one at a time until the tagged completion, so records are built as the
    // data arrives. Untagged CAPABILITY lines update capabilities, FETCH responses become headers,
    // and anything else is ignored.
    const QString tag = NextTag();
    SendCommand(tag, ACommand);
    TPendingPreviews pending;
    QList<TImapMessageHeader> result;
    QString completion;
    try {
        TFetchResponse response;
        QStringList segments;
        QList<QByteArray> literals;
        for (;;) {
            segments.clear();
            literals.clear();
            ReadRawResponse(segments, literals);
            const QString &first = segments.first();
            if (IsTaggedLine(first, tag)) {
                completion = first;
                break;
            }
            if (first.startsWith(QLatin1String("* CAPABILITY "), Qt::CaseInsensitive))
                NoteCapabilities(first);
            else if (response.Parse(segments, literals))
                AddHeader(response, AFetchPreview, result, pending);
        }
    } catch (const ENetworkError &) {
        // NetworkFailed runs before the network error goes on to the caller.
        NetworkFailed();
        throw;
    }
    // A refused command throws only after every response has been read, so no partial list is
    // returned.
    FSocket->Trace(QStringLiteral("IMAP < ") + completion);
    NoteCapabilities(completion);
    if (!IsOkCompletion(completion, tag))
        throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(completion));
    // Previews are fetched only after the tagged completion, once no reply to this FETCH is still
    // arriving.
    CompletePreviews(result, pending);
    return result;
}

// Same per-response work as FetchHeaderList, applied to lines that were already read.
QList<TImapMessageHeader> TImapClient::ParseFetchResponses(const QStringList &ALines, bool AFetchPreview)
{
    QList<TImapMessageHeader> result;
    result.reserve(ALines.size());
    TPendingPreviews pending;
    TFetchResponse response;
    for (const QString &line : ALines) {
        if (response.Parse(line))
            AddHeader(response, AFetchPreview, result, pending);
    }
    CompletePreviews(result, pending);
    return result;
}

void TImapClient::AddHeader(const TFetchResponse &AResponse, bool AFetchPreview, QList<TImapMessageHeader> &AResult,
                            TPendingPreviews &APending)
{
    using EKind = TFetchResponse::EKind;
    TImapMessageHeader header;
    header.Uid = UidOf(AResponse);

    if (const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("RFC822.SIZE"))) {
        bool ok = false;
        // A size that is not a number, or is negative, becomes 0.
        const qint64 size = AResponse.TokenView(item->First).toLongLong(&ok);
        header.SizeBytes = ok && size >= 0 ? size : 0;
    }
    if (const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("INTERNALDATE"))) {
        if (AResponse.Tokens[item->First].Kind == EKind::Str)
            header.InternalDate = AResponse.TokenText(item->First);
    }
    // Only members directly inside the FLAGS list count; nested lists are passed over. System
    // flags other than \Seen, \Flagged and \Deleted are dropped. Keywords that are not ignored
    // become categories joined by "; ".
    if (const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("FLAGS"));
        item && AResponse.Tokens[item->First].Kind == EKind::Open) {
        QStringList categories;
        int depth = 0;
        for (int i = item->First; i <= item->Last; ++i) {
            const EKind kind = AResponse.Tokens[i].Kind;
            if (kind == EKind::Open) {
                ++depth;
                continue;
            }
            if (kind == EKind::Close) {
                --depth;
                continue;
            }
            if (depth != 1 || (kind != EKind::Atom && kind != EKind::Str))
                continue;
            QString unescaped;
            QStringView flag;
            // An escaped string needs TokenText to undo its escapes. Otherwise the view is used
            // without copying.
            if (AResponse.Tokens[i].Escaped) {
                unescaped = AResponse.TokenText(i).trimmed();
                flag = unescaped;
            } else {
                flag = AResponse.TokenView(i).trimmed();
            }
            if (flag.isEmpty())
                continue;
            if (flag.startsWith(u'\\')) {
                if (flag.compare(u"\\Seen", Qt::CaseInsensitive) == 0)
                    header.Seen = true;
                else if (flag.compare(u"\\Flagged", Qt::CaseInsensitive) == 0)
                    header.Flagged = true;
                else if (flag.compare(u"\\Deleted", Qt::CaseInsensitive) == 0)
                    header.Deleted = true;
                continue;
            }
            const QString keyword = flag.toString();
            if (!IsIgnoredKeyword(keyword))
                categories.append(DecodeCategoryKeyword(keyword));
        }
        header.Categories = categories.join(QLatin1String("; "));
    }

    if (const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("BODYSTRUCTURE")))
        header.HasAttachment = BodyStructureHasAttachment(AResponse, *item);

    // Find is called with the prefix "BODY[", so the header-fields item is found whatever text the
    // server put inside its brackets.
    if (const TFetchResponse::TItem *item = AResponse.Find(QLatin1String("BODY["), true)) {
        QString values[4];
        if (const QByteArray *literal = AResponse.LiteralOf(item->First)) {
            // An ASCII literal is scanned directly as bytes. Anything else is first turned into
            // text by DecodeTextBytes.
            if (IsAscii(*literal)) {
                HeaderFields(QByteArrayView(*literal), values);
            } else {
                const QString text = DecodeTextBytes(*literal);
                HeaderFields(QStringView(text), values);
            }
            SetHeaderFields(header, values);
        } else if (AResponse.Tokens[item->First].Kind == EKind::Str) {
            const QString text = AResponse.TokenText(item->First);
            HeaderFields(QStringView(text), values);
            SetHeaderFields(header, values);
        }
    }

    // A cached preview is used as it is. Otherwise the header's index is recorded: AResult.size()
    // before the append below is the position this header will take. A message with no text part
    // gets no preview.
    if (AFetchPreview && !header.Uid.isEmpty()) {
        QString cached;
        TBsLeaf leaf;
        if (TryGetCachedPreview(header.Uid, cached)) {
            header.BodyPreview = cached;
        } else if (PickPreviewLeaf(BodyStructureOf(AResponse), leaf)) {
            APending.Indexes.append(qint32(AResult.size()));
            APending.Leaves.append(leaf);
        }
    }
    AResult.append(std::move(header));
}

void TImapClient::CompletePreviews(QList<TImapMessageHeader> &AHeaders, const TPendingPreviews &APending)
{
    if (APending.Indexes.isEmpty())
        return;
    // FillPreviews sets BodyPreview for the recorded indexes. Each of those previews is then
    // cached under its message UID.
    FillPreviews(AHeaders, APending.Indexes, APending.Leaves);
    for (qint32 index : APending.Indexes)
        CachePreview(AHeaders[index].Uid, AHeaders[index].BodyPreview);
}
