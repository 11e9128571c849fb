/*
 * Rewrites a MIME message so that an SMTP server will take it: no line over 998 octets and, when
 * 8-bit is not allowed, no byte above 127. FitEntity splits an entity into header, blank line and
 * body, and recurses into multipart parts and attached messages up to 30 levels deep. Only leaves
 * that do not fit are re-encoded, as quoted-printable for text and Base64 otherwise. When 8-bit is
 * forbidden, header fields holding 8-bit bytes go through SevenBitField, which uses RFC 2047
 * encoded words for free text and names and RFC 2231 parameters for Content-* fields. An entity
 * that already fits is returned byte for byte.
 */
#include "uSmtpMime.h"

#include "uMimeBuilder.h"
#include "uMimeParser.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace {

// The RFC 5321 limit on a line's octets, CR LF not counted.
constexpr qsizetype kMaxLine = 998;
// Entities nested deeper than this are returned unchanged, which bounds the recursion on deeply
// nested input.
constexpr int kMaxDepth = 30;

bool IsAscii(const QString &AText)
{
    for (const QChar c : AText)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool StartsWithNoCase(const QByteArray &AText, const char *APrefix)
{
    const qsizetype n = qsizetype(qstrlen(APrefix));
    // Compares only the first strlen(APrefix) bytes, ignoring ASCII case.
    return AText.size() >= n && qstrnicmp(AText.constData(), APrefix, n) == 0;
}

// The fields of a header block, each with its continuation lines and line
// ends as written.
QList<QByteArray> HeaderFields(const QByteArray &AHead)
{
    QList<QByteArray> fields;
    qsizetype from = 0;
    while (from < AHead.size()) {
        // Each line keeps its own LF and any CR before it; the last line may have neither.
        qsizetype end = AHead.indexOf('\n', from);
        end = end < 0 ? AHead.size() : end + 1;
        const QByteArray line = AHead.mid(from, end - from);
        // A line starting with a space or a tab folds onto the previous field. A continuation line
        // with no field before it becomes an entry of its own.
        if (!fields.isEmpty() && (line.startsWith(' ') || line.startsWith('\t')))
            fields.last() += line;
        else
            fields.append(line);
        from = end;
    }
    return fields;
}

// The unfolded value of a field, '' when absent.
QByteArray FieldValue(const QList<QByteArray> &AFields, const char *AName)
{
    // Matches "Name:" at the start of a field, ignoring case, and the first matching field wins.
    // Unfolding removes the CR and LF bytes but keeps the blank that began each continuation line.
    const QByteArray prefix = QByteArray(AName) + ':';
    for (const QByteArray &field : AFields) {
        if (!StartsWithNoCase(field, prefix.constData()))
            continue;
        QByteArray value = field.mid(prefix.size());
        value.replace("\r", "").replace("\n", "");
        return value.trimmed();
    }
    return QByteArray();
}

// A parameter of a structured field ("boundary" of a Content-Type).
QByteArray ParameterValue(const QByteArray &AField, const char *AName)
{
    // The search runs on a lower-cased copy of the same length, but values are cut from AField, so
    // they keep their case.
    const QByteArray lower = AField.toLower();
    const QByteArray key = QByteArray(AName) + '=';
    for (qsizetype at = lower.indexOf(key); at >= 0; at = lower.indexOf(key, at + 1)) {
        // A match counts only at the start of the field or after ';', a space or a tab, so
        // "boundary=" is not found inside "xboundary=".
        if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t')
            continue;
        qsizetype i = at + key.size();
        // A quoted value runs to the next '"' with no escape handling, or to the end when
        // unclosed: `boundary="a b"; x` gives "a b". An unquoted value stops at ';' or a blank.
        if (i < AField.size() && AField[i] == '"') {
            const qsizetype close = AField.indexOf('"', i + 1);
            return AField.mid(i + 1, close < 0 ? -1 : close - i - 1);
        }
        qsizetype end = i;
        while (end < AField.size() && AField[end] != ';' && AField[end] != ' ' && AField[end] != '\t')
            ++end;
        return AField.mid(i, end - i);
    }
    return QByteArray();
}

// Quoted-printable text (RFC 2045): line ends kept as CR LF, lines cut at 76
// characters with soft breaks, blanks before a line end encoded.
QByteArray QuotedPrintable(const QByteArray &ABody)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(ABody.size() * 3 / 2);
    qsizetype from = 0;
    // The <= gives a body that ends with LF one more pass over its empty last line, which adds
    // nothing; the loop ends only through lastLine. An empty body yields empty output.
    while (from <= ABody.size()) {
        qsizetype end = ABody.indexOf('\n', from);
        const bool lastLine = end < 0;
        if (lastLine)
            end = ABody.size();
        qsizetype stop = end;
        // A CR just before the LF belongs to the line end; a CR anywhere else is written as =0D.
        if (stop > from && ABody[stop - 1] == '\r')
            --stop;
        int column = 0;
        for (qsizetype i = from; i < stop; ++i) {
            const unsigned char c = static_cast<unsigned char>(ABody[i]);
            // A blank that is the line's last byte is written as =20 or =09, since trailing blanks
            // may be stripped in transit.
            const bool blankAtEnd = (c == ' ' || c == '\t') && i + 1 == stop;
            const bool literal = ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') && !blankAtEnd;
            const int width = literal ? 1 : 3;
            // Keeping 75 leaves room for the '=' of a soft break within 76 characters, and a =XX
            // triple is never split. After 74 literal bytes, 0xC3 gives 74 + 3 > 75, so "=\r\n"
            // comes first and =C3 starts the new line.
            if (column + width > 75) {
                out += "=\r\n";
                column = 0;
            }
            if (literal) {
                out += char(c);
            } else {
                out += '=';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            column += width;
        }
        // The last line gets no CR LF, so the output ends with one only where the input ended with
        // LF.
        if (lastLine)
            break;
        out += "\r\n";
        from = end + 1;
    }
    return out;
}

// ---- Header text in 7 bits -------------------------------------------------

// AText as RFC 2047 encoded words (UTF-8, Base64) of at most 75 characters,
// never cutting a character, joined by AFold (a folding line end).
QString EncodedWords(const QString &AText, const QString &AFold)
{
    const QByteArray utf8 = AText.toUtf8();
    QStringList words;
    qsizetype from = 0;
    while (from < utf8.size()) {
        // 45 bytes give 60 Base64 characters: 72 with "=?UTF-8?B?" and "?=".
        qsizetype end = std::min<qsizetype>(from + 45, utf8.size());
        // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so each
        // chunk ends on a character boundary; end > from + 1 keeps at least one byte per chunk so
        // the loop advances. For 30 copies of "é" (C3 A9), index 45 holds A9, so the first chunk
        // is 44 bytes, or 22 characters.
        while (end < utf8.size() && end > from + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        words << QLatin1String("=?UTF-8?B?") + QString::fromLatin1(utf8.mid(from, end - from).toBase64()) +
                     QLatin1String("?=");
        from = end;
    }
    // An empty text gives an empty string; every word after the first starts on a folded line.
    return words.join(AFold);
}

// Plain stretches of a field (neither quoted, nor a comment, nor an address
// in angle brackets): each run of words with 8-bit text, and the blanks
// between them, becomes encoded words; other words stay. In an address field
// a word holding "@" is an address and stays as it is.
QString EncodePlainStretch(const QString &AText, bool AAddresses, const QString &AFold)
{
    QString out;
    QString run; // words waiting to be encoded, with the blanks between them
    QString gap; // blanks since the last word
    // flush writes the pending run as encoded words and then the blanks that followed it as plain
    // text, so blanks between an encoded run and the next plain word stay outside the encoding.
    auto flush = [&] {
        if (!run.isEmpty())
            out += EncodedWords(run, AFold);
        run.clear();
        out += gap;
        gap.clear();
    };
    // In address fields ',', ';' and ':' separate list items and groups; each one ends the run and
    // is copied unchanged.
    auto isSpecial = [AAddresses](QChar c) {
        return AAddresses && (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(':'));
    };
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AText[i];
        if (isBlank(c)) {
            gap += c;
            ++i;
            continue;
        }
        if (isSpecial(c)) {
            flush();
            out += c;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !isBlank(AText[j]) && !isSpecial(AText[j]))
            ++j;
        const QString word = AText.mid(i, j - i);
        // Adjacent 8-bit words share one run with their blanks inside it, since decoders drop
        // blanks between adjacent encoded words; the gap before a run goes out plain. "Café crème
        // bar" gives one encoded run for "Café crème", then " bar".
        if (!IsAscii(word) && !(AAddresses && word.contains(QLatin1Char('@')))) {
            if (run.isEmpty())
                out += gap;
            else
                run += gap;
            run += word;
            gap.clear();
        } else {
            flush();
            out += word;
        }
        i = j;
    }
    flush();
    return out;
}

// The end of a quoted string or a comment that starts at AFrom (one past its
// closing character, or the end of the text), backslash escapes skipped.
qsizetype SpanEnd(const QString &AText, qsizetype AFrom, QChar AOpen, QChar AClose)
{
    // Only comments nest. With '(' and ')', depth counts the open pairs and a ')' at depth 1
    // closes the span. For quotes AOpen equals AClose, the opening '"' at AFrom is skipped, and
    // the next unescaped '"' closes it.
    int depth = 0;
    for (qsizetype i = AFrom; i < AText.size(); ++i) {
        const QChar c = AText[i];
        // A backslash skips the next character, so \" or \) never closes the span.
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == AClose && (depth == 1 || AOpen == AClose)) {
            if (i > AFrom)
                return i + 1;
        } else if (c == AClose) {
            --depth;
        } else if (c == AOpen) {
            ++depth;
        }
    }
    return AText.size();
}

// Drops each backslash and keeps the character after it; a lone backslash at the very end is kept.
QString Unescaped(const QString &AText)
{
    QString out;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == QLatin1Char('\\') && i + 1 < AText.size())
            ++i;
        out += AText[i];
    }
    return out;
}

// A field of addresses: display names and comments with 8-bit text become
// encoded words; what stands in angle brackets, and bare addresses, stay.
QString EncodeAddressValue(const QString &AValue, const QString &AFold)
{
    // plain gathers the text between quoted strings, comments and <...> addresses. It is encoded
    // as a stretch whenever one of those begins, and once more at the end.
    QString out, plain;
    const qsizetype n = AValue.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AValue[i];
        if (c != QLatin1Char('"') && c != QLatin1Char('(') && c != QLatin1Char('<')) {
            plain += c;
            ++i;
            continue;
        }
        out += EncodePlainStretch(plain, true, AFold);
        plain.clear();
        qsizetype end = 0;
        if (c == QLatin1Char('<')) {
            // An address in angle brackets is copied unchanged, up to its '>' or to the end of the
            // text.
            end = AValue.indexOf(QLatin1Char('>'), i);
            end = end < 0 ? n : end + 1;
            out += AValue.mid(i, end - i);
        } else {
            end = SpanEnd(AValue, i, c, c == QLatin1Char('"') ? c : QLatin1Char(')'));
            const QString span = AValue.mid(i, end - i);
            const bool closed = span.size() >= 2 && span.endsWith(c == QLatin1Char('"') ? c : QLatin1Char(')'));
            // A span that is 7-bit or unclosed is copied as written. A closed 8-bit quoted name
            // becomes encoded words in place of its quotes, and a comment keeps its parentheses
            // around them.
            if (IsAscii(span) || !closed)
                out += span;
            else if (c == QLatin1Char('"'))
                out += EncodedWords(Unescaped(span.mid(1, span.size() - 2)), AFold);
            else
                out += QLatin1Char('(') + EncodedWords(Unescaped(span.mid(1, span.size() - 2)), AFold) +
                       QLatin1Char(')');
        }
        i = end;
    }
    out += EncodePlainStretch(plain, true, AFold);
    return out;
}

// A Content-* field: its parameters with 8-bit values in the RFC 2231 form.
QString EncodeParameters(const QString &AValue)
{
    QStringList pieces;
    QString cur;
    bool quoted = false;
    // Splits at each ';' outside quotes and keeps escapes as written, so a quoted file name that
    // holds ';' stays one piece.
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < AValue.size()) {
            cur += c;
            cur += AValue[++i];
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            pieces << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    pieces << cur;
    // The first piece is the type or disposition value and is only trimmed.
    QString out = pieces[0].trimmed();
    for (qsizetype k = 1; k < pieces.size(); ++k) {
        QString piece = pieces[k].trimmed();
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Only 8-bit pieces that have a name before '=' change: a trailing '*' is removed from the
        // name, quotes and escapes are removed from the value, and both go to
        // EncodeFileNameParameter. Other pieces are copied.
        if (!IsAscii(piece) && eq > 0) {
            QString name = piece.left(eq).trimmed();
            if (name.endsWith(QLatin1Char('*')))
                name.chop(1);
            QString value = piece.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = Unescaped(value.mid(1, value.size() - 2));
            piece = EncodeFileNameParameter(name, value);
        }
        // Pieces are joined again with "; ", so the spacing around separators is normalised.
        out += QLatin1String("; ") + piece;
    }
    return out;
}

// Names are compared ignoring case; only these fields get address-aware encoding.
bool IsAddressField(const QByteArray &AName)
{
    static const char *const names[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Resent-From",
                                        "Resent-To", "Resent-Cc", "Resent-Bcc", "Resent-Sender",
                                        "Disposition-Notification-To", "Return-Receipt-To", "Mail-Followup-To",
                                        "Mail-Reply-To"};
    for (const char *name : names)
        if (AName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A header field with 8-bit text written in 7 bits; identifiers (Message-ID
// and the like) have nothing to encode and stay as they are.
QByteArray SevenBitField(const QByteArray &AField, const QByteArray &ALineEnd)
{
    const qsizetype colon = AField.indexOf(':');
    // Fields that are entirely 7-bit, and fields with no name before a colon, come back unchanged,
    // continuation lines included.
    if (!MimeHasEightBit(AField) || colon <= 0)
        return AField;
    const QByteArray name = AField.left(colon).trimmed();
    static const char *const ids[] = {"Message-ID", "In-Reply-To", "References", "Resent-Message-ID",
                                      "Return-Path", "Content-ID"};
    for (const char *id : ids)
        if (name.compare(id, Qt::CaseInsensitive) == 0)
            return AField;
    // The value is unfolded and decoded as UTF-8, with invalid bytes becoming U+FFFD. A rewritten
    // field comes out as "Name: value" plus one line end, folded only between encoded words.
    QByteArray raw = AField.mid(colon + 1);
    raw.replace("\r", "").replace("\n", "");
    const QString value = QString::fromUtf8(raw).trimmed();
    // The fold is the entity's own line end plus a space, so encoded words continue on indented
    // lines.
    const QString fold = QString::fromLatin1(ALineEnd) + QLatin1Char(' ');
    QString encoded;
    if (IsAddressField(name))
        encoded = EncodeAddressValue(value, fold);
    else if (StartsWithNoCase(name, "Content-"))
        encoded = EncodeParameters(value);
    else
        encoded = EncodePlainStretch(value, false, fold);
    return name + ": " + encoded.toUtf8() + ALineEnd;
}

// ---- Parts ---------------------------------------------------------------

// AData may travel as it is: no line over 998 octets, and 7-bit unless the
// server takes 8-bit.
bool Fits(const QByteArray &AData, bool AAllow8Bit)
{
    return !MimeHasLongLine(AData) && (AAllow8Bit || !MimeHasEightBit(AData));
}

// The header of an attached message that goes as an .eml file instead:
// application/octet-stream in Base64, its name kept (or "message.eml").
QByteArray MessageAsFile(const QList<QByteArray> &AFields, const QByteArray &AType, const QByteArray &ALineEnd,
                         bool AAllow8Bit)
{
    // params keeps everything from the first ';' of the original type, so an existing name
    // parameter survives; without one, name="message.eml" is added.
    const qsizetype semicolon = AType.indexOf(';');
    const QByteArray params = semicolon < 0 ? QByteArray() : AType.mid(semicolon);
    const bool named = !ParameterValue(AType, "name").isEmpty() || !ParameterValue(AType, "name*").isEmpty();
    QByteArray out;
    for (const QByteArray &field : AFields) {
        // The old transfer-encoding field is dropped because a base64 one is appended at the end.
        if (StartsWithNoCase(field, "Content-Transfer-Encoding:"))
            continue;
        const QByteArray written = !StartsWithNoCase(field, "Content-Type:")
                                       ? field
                                       : "Content-Type: application/octet-stream" + params +
                                             (named ? QByteArray() : QByteArray("; name=\"message.eml\"")) + ALineEnd;
        out += AAllow8Bit ? written : SevenBitField(written, ALineEnd);
    }
    return out + "Content-Transfer-Encoding: base64" + ALineEnd;
}

QByteArray FitEntity(const QByteArray &AEntity, bool AAllow8Bit, int ADepth)
{
    // eightBit is true only when 8-bit bytes are present and not allowed. The entity is returned
    // unchanged when it has neither that problem nor a long line, or when it lies beyond
    // kMaxDepth.
    const bool eightBit = !AAllow8Bit && MimeHasEightBit(AEntity);
    if (ADepth > kMaxDepth || (!eightBit && !MimeHasLongLine(AEntity)))
        return AEntity;
    // Header block (each line with its line end), the blank line, the body.
    qsizetype headSize = AEntity.size(), blankSize = 0;
    // An entity that starts with a blank line has an empty header.
    if (AEntity.startsWith("\r\n") || AEntity.startsWith('\n')) {
        headSize = 0;
        blankSize = AEntity.startsWith('\r') ? 2 : 1;
    } else {
        // Otherwise the earlier of the two blank-line forms ends the header: "A: b\r\n\r\nxyz"
        // gives header "A: b\r\n", blank "\r\n" and body "xyz". With neither form, the whole
        // entity is header and the body is empty.
        const qsizetype crlf = AEntity.indexOf("\r\n\r\n");
        const qsizetype lf = AEntity.indexOf("\n\n");
        if (crlf >= 0 && (lf < 0 || crlf + 1 <= lf)) {
            headSize = crlf + 2;
            blankSize = 2;
        } else if (lf >= 0) {
            headSize = lf + 1;
            blankSize = 1;
        }
    }
    const QByteArray head = AEntity.left(headSize);
    const QByteArray blank = AEntity.mid(headSize, blankSize);
    const QByteArray body = AEntity.mid(headSize + blankSize);
    // New fields reuse the header's line style: CR LF unless the header uses only LF, and an empty
    // header counts as CR LF.
    const QByteArray lineEnd = head.contains("\r\n") || !head.contains('\n') ? QByteArray("\r\n") : QByteArray("\n");
    const QList<QByteArray> fields = HeaderFields(head);
    const QByteArray type = FieldValue(fields, "Content-Type");
    const QByteArray lowerType = type.toLower();
    const QByteArray encoding = FieldValue(fields, "Content-Transfer-Encoding").toLower();
    // The header as it goes out; AReplaceEncoding drops the fields of the
    // transfer encoding, which the caller then writes anew.
    auto newHead = [&](bool AReplaceEncoding) {
        QByteArray out;
        for (const QByteArray &field : fields) {
            if (AReplaceEncoding && StartsWithNoCase(field, "Content-Transfer-Encoding:"))
                continue;
            out += AAllow8Bit ? field : SevenBitField(field, lineEnd);
        }
        return out;
    };

    if (lowerType.startsWith("multipart/")) {
        const QByteArray boundary = ParameterValue(type, "boundary");
        // Without a boundary the parts cannot be found, so only the header is rewritten and the
        // body stays as it is.
        if (boundary.isEmpty())
            return newHead(false) + blank + body;
        const QByteArray delimiter = "--" + boundary;
        // Every part lies between the end of one delimiter line and the line
        // break before the next one.
        QList<QPair<qsizetype, qsizetype>> parts;
        qsizetype contentStart = -1;
        qsizetype from = 0;
        while (from < body.size()) {
            qsizetype end = body.indexOf('\n', from);
            end = end < 0 ? body.size() : end + 1;
            // Lines are compared after trimming, so trailing blanks or a CR after a delimiter
            // still match; "--boundary--" closes the list.
            const QByteArray line = body.mid(from, end - from).trimmed();
            if (line == delimiter || line == delimiter + "--") {
                // The preamble before the first delimiter is never a part. Each part ends before
                // the CR LF or LF that precedes the next delimiter, because that line break
                // belongs to the delimiter.
                if (contentStart >= 0) {
                    qsizetype stop = from;
                    if (stop > contentStart && body[stop - 1] == '\n')
                        --stop;
                    if (stop > contentStart && body[stop - 1] == '\r')
                        --stop;
                    parts.append({contentStart, stop});
                }
                // The closing delimiter stops the scan, so the epilogue after it stays unchanged.
                // Content after the last delimiter is never recorded when no closing delimiter
                // follows, and it stays unchanged too.
                if (line != delimiter)
                    break;
                contentStart = end;
            }
            from = end;
        }
        QByteArray out = body;
        // Parts are replaced from last to first so that the offsets of earlier parts, taken from
        // the original body, stay valid as lengths change.
        for (qsizetype k = parts.size() - 1; k >= 0; --k) {
            const auto [start, stop] = parts[k];
            out.replace(start, stop - start, FitEntity(body.mid(start, stop - start), AAllow8Bit, ADepth + 1));
        }
        return newHead(false) + blank + out;
    }

    // identity means the body is stored as written, so only such a body can carry raw 8-bit bytes.
    // eightBitBody also needs 8-bit to be forbidden and 8-bit bytes in the body itself, not just
    // in the header.
    const bool identity = encoding.isEmpty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
    const bool eightBitBody = eightBit && identity && MimeHasEightBit(body);
    // The part keeps its message/ type when the fitted inner message fits or the outer encoding is
    // not an identity one. When its 8-bit body became 7-bit, the encoding field is replaced by
    // "7bit". Otherwise the original body, not the fitted one, goes out as Base64.
    if (lowerType.startsWith("message/")) {
        // An attached message cannot be encoded (RFC 2046 5.2.1); its own
        // parts can. One that still does not fit travels as an .eml file.
        const QByteArray fitted = FitEntity(body, AAllow8Bit, ADepth + 1);
        if (!identity || Fits(fitted, AAllow8Bit))
            return newHead(eightBitBody) + (eightBitBody ? "Content-Transfer-Encoding: 7bit" + lineEnd : "") +
                   blank + fitted;
        return MessageAsFile(fields, type, lineEnd, AAllow8Bit) + blank + EncodeBase64Lines(body).toLatin1();
    }
    // The body needs nothing, so only the header is rewritten.
    if (!eightBitBody && !MimeHasLongLine(body))
        return newHead(false) + blank + body;
    // A body in another transfer encoding goes through DecodeTransferEncoding first, and its
    // result is what gets re-encoded.
    const QByteArray content = identity ? body : DecodeTransferEncoding(body, encoding);
    // Text, or an entity with no Content-Type (text/plain by MIME default), becomes
    // quoted-printable; everything else becomes Base64.
    if (lowerType.isEmpty() || lowerType.startsWith("text/"))
        return newHead(true) + "Content-Transfer-Encoding: quoted-printable" + lineEnd + blank +
               QuotedPrintable(content);
    return newHead(true) + "Content-Transfer-Encoding: base64" + lineEnd + blank +
           EncodeBase64Lines(content).toLatin1();
}

} // namespace

bool MimeHasEightBit(const QByteArray &AData)
{
    for (const char c : AData) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

bool MimeHasLongLine(const QByteArray &AData)
{
    qsizetype start = 0;
    const qsizetype n = AData.size();
    const char *d = AData.constData();
    // CR and LF each end a line, so a CR LF pair counts as a line end followed by an empty line. A
    // line of exactly 998 octets passes and one of 999 fails.
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != '\n' && d[i] != '\r')
            continue;
        if (i - start > kMaxLine)
            return true;
        start = i + 1;
    }
    // The text after the last line break is checked as well.
    return n - start > kMaxLine;
}

QByteArray FitMimeForSmtp(const QByteArray &AMime, bool AAllow8Bit)
{
    return FitEntity(AMime, AAllow8Bit, 0);
}

QByteArray SevenBitMime(const QByteArray &AMime)
{
    return FitEntity(AMime, false, 0);
}

QByteArray FitAttachedMessage(const QByteArray &AMessage)
{
    // Input that is blank or holds a NUL byte gives an empty array, as does a result that still
    // does not fit at the end.
    if (AMessage.trimmed().isEmpty() || AMessage.contains('\0'))
        return QByteArray();
    QByteArray out;
    out.reserve(AMessage.size() + AMessage.size() / 32);
    const qsizetype n = AMessage.size();
    // Every CR, LF and CR LF becomes CR LF: "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
    for (qsizetype i = 0; i < n; ++i) {
        const char c = AMessage[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < n && AMessage[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // 8-bit is allowed here, so only long lines force re-encoding. Fits then rejects a result that
    // still has one, such as a header line over 998 octets, which FitEntity copies unchanged.
    if (MimeHasLongLine(out))
        out = FitEntity(out, true, 0);
    return Fits(out, true) ? out : QByteArray();
}
