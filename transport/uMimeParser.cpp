#include "uMimeParser.h"

#include "uImapClient.h"
#include "uTextDecode.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

constexpr int kMaxDepth = 30;

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

QByteArrayView TrimView(QByteArrayView AText)
{
    qsizetype start = 0, end = AText.size();
    while (start < end && IsBlank(AText[start]))
        ++start;
    while (end > start && IsBlank(AText[end - 1]))
        --end;
    return AText.sliced(start, end - start);
}

QByteArray TrimRaw(QByteArrayView AText)
{
    return TrimView(AText).toByteArray();
}

// Position of the next CR LF from AFrom, or -1.
qsizetype NextCrLf(QByteArrayView AText, qsizetype AFrom)
{
    const char *data = AText.data();
    const qsizetype size = AText.size();
    while (AFrom < size) {
        const void *cr = memchr(data + AFrom, '\r', size_t(size - AFrom));
        if (!cr)
            return -1;
        const qsizetype pos = static_cast<const char *>(cr) - data;
        if (pos + 1 < size && data[pos + 1] == '\n')
            return pos;
        AFrom = pos + 1;
    }
    return -1;
}

// AText copied to AOut with every CR LF written as LF; returns the end.
char *CopyCrLfToLf(QByteArrayView AText, char *AOut)
{
    qsizetype from = 0;
    for (qsizetype pos = NextCrLf(AText, 0); pos >= 0; pos = NextCrLf(AText, from)) {
        memcpy(AOut, AText.data() + from, size_t(pos - from));
        AOut += pos - from;
        *AOut++ = '\n';
        from = pos + 2;
    }
    // An empty view may have no data pointer at all: copy nothing then.
    if (AText.size() > from)
        memcpy(AOut, AText.data() + from, size_t(AText.size() - from));
    return AOut + (AText.size() - from);
}

QByteArray CrLfToLf(QByteArrayView AText)
{
    QByteArray out(AText.size(), Qt::Uninitialized);
    out.truncate(CopyCrLfToLf(AText, out.data()) - out.constData());
    return out;
}

bool StartsWithNoCase(QByteArrayView AText, QByteArrayView APrefix)
{
    if (AText.size() < APrefix.size())
        return false;
    return qstrnicmp(AText.data(), APrefix.size(), APrefix.data(), APrefix.size()) == 0;
}

bool EqualsNoCase(QByteArrayView AText, QByteArrayView AOther)
{
    return AText.size() == AOther.size() && StartsWithNoCase(AText, AOther);
}

// Header text to characters: ASCII as is, anything else as UTF-8 when it is
// valid and Windows-1252 otherwise (names are often sent as raw UTF-8).
QString HeaderText(const QByteArray &ARaw)
{
    for (char c : ARaw)
        if (static_cast<unsigned char>(c) > 127)
            return DecodeTextBytes(ARaw);
    return QString::fromLatin1(ARaw);
}

bool IsStrictUtf8(const QByteArray &AData, QString &AText)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    AText = decoder.decode(AData);
    return !decoder.hasError();
}

// One table per position in a group of four: the value of a symbol already
// shifted into place in the three bytes it fills (first byte lowest), so a
// group is the OR of four lookups. Characters outside the alphabet carry
// bit 24, which no valid group has.
struct TBase64Tables
{
    static constexpr quint32 kBad = 0x01FFFFFF;
    std::array<quint32, 256> At[4];

    TBase64Tables()
    {
        for (auto &t : At)
            t.fill(kBad);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (quint32 v = 0; v < 64; ++v) {
            const auto c = static_cast<unsigned char>(alphabet[v]);
            At[0][c] = v << 2;
            At[1][c] = (v >> 4) | ((v & 0x0F) << 12);
            At[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
            At[3][c] = v << 16;
        }
    }
};

// Base64 as mailers really send it: every character outside the alphabet
// (line ends, tabs, stray blanks) is skipped; "=" closes the group it ends,
// so pieces encoded one after the other decode one after the other; a
// dangling sixth of a group is dropped. AOut needs 3/4 of the input's size.
char *DecodeBase64(QByteArrayView AData, char *AOut)
{
    static const TBase64Tables tables;
    const auto &t0 = tables.At[0], &t1 = tables.At[1], &t2 = tables.At[2], &t3 = tables.At[3];
    const auto *d = reinterpret_cast<const unsigned char *>(AData.data());
    const qsizetype n = AData.size();
    char *out = AOut;
    quint32 acc = 0;
    int count = 0;
    qsizetype i = 0;
    while (i < n) {
        if (count == 0) {
            // Whole groups of four at once between line ends.
            while (i + 4 <= n) {
                const quint32 group = t0[d[i]] | t1[d[i + 1]] | t2[d[i + 2]] | t3[d[i + 3]];
                if (group > 0xFFFFFF)
                    break;
                out[0] = char(group);
                out[1] = char(group >> 8);
                out[2] = char(group >> 16);
                out += 3;
                i += 4;
            }
            if (i >= n)
                break;
        }
        const unsigned char ch = d[i++];
        const quint32 v = t3[ch];
        if (v != TBase64Tables::kBad) {
            acc = acc << 6 | (v >> 16);
            if (++count == 4) {
                out[0] = char(acc >> 16);
                out[1] = char(acc >> 8);
                out[2] = char(acc);
                out += 3;
                count = 0;
                acc = 0;
            }
        } else if (ch == '=' && count > 0) {
            if (count >= 2)
                *out++ = char(acc >> (count == 2 ? 4 : 10));
            if (count == 3)
                *out++ = char(acc >> 2);
            count = 0;
            acc = 0;
        }
    }
    if (count >= 2)
        *out++ = char(acc >> (count == 2 ? 4 : 10));
    if (count == 3)
        *out++ = char(acc >> 2);
    return out;
}

// Quoted-printable: "=" with two hexadecimal digits is that byte; "=" with
// optional blanks before a line end or the end of the data is a soft break
// and goes; any other "=" stays. With ALf, CR LF line ends become LF.
char *DecodeQuotedPrintable(QByteArrayView AData, char *AOut, bool ALf)
{
    const char *d = AData.data();
    const qsizetype n = AData.size();
    char *o = AOut;
    qsizetype i = 0;
    while (i < n) {
        // Runs between escapes are short: copied as they are scanned.
        while (i < n && d[i] != '=' && d[i] != '\r')
            *o++ = d[i++];
        if (i >= n)
            break;
        if (d[i] == '\r') {
            if (!(ALf && i + 1 < n && d[i + 1] == '\n'))
                *o++ = '\r';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && (d[j] == ' ' || d[j] == '\t'))
            ++j;
        if (j == n) {
            i = n;
            continue;
        }
        if (d[j] == '\n') {
            i = j + 1;
            continue;
        }
        if (d[j] == '\r' && j + 1 < n && d[j + 1] == '\n') {
            i = j + 2;
            continue;
        }
        if (i + 2 < n) {
            const int hi = HexDigitValue(uchar(d[i + 1])), lo = HexDigitValue(uchar(d[i + 2]));
            if (hi >= 0 && lo >= 0) {
                *o++ = char(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        *o++ = '=';
        ++i;
    }
    return o;
}

// One line of a header block or a body: the view without its line end, and where the
// next line starts.
QByteArrayView LineAt(QByteArrayView AText, qsizetype APos, qsizetype &ANext)
{
    const void *lf = memchr(AText.data() + APos, '\n', size_t(AText.size() - APos));
    qsizetype eol = lf ? static_cast<const char *>(lf) - AText.data() : AText.size();
    ANext = lf ? eol + 1 : AText.size();
    if (lf && eol > APos && AText[eol - 1] == '\r')
        --eol;
    return AText.sliced(APos, eol - APos);
}

bool IsUuencode(QByteArrayView AEncoding)
{
    return EqualsNoCase(AEncoding, "x-uuencode") || EqualsNoCase(AEncoding, "uuencode") ||
           EqualsNoCase(AEncoding, "x-uue");
}

// uuencode: the lines after "begin MODE NAME" (from the first line when
// there is none) up to "end" or a line of length 0. A line's first character
// gives the number of bytes it holds, each further character six bits
// ("`" and " " are 0). Characters beyond that number are ignored; a line
// shorter than it says is read as if the blanks that mailers strip from line
// ends were still there.
QByteArray DecodeUuencode(QByteArrayView AData)
{
    QByteArray out;
    out.reserve(AData.size() / 4 * 3 + 3);
    qsizetype pos = 0;
    for (qsizetype at = 0, next = 0; at < AData.size(); at = next) {
        const QByteArrayView line = LineAt(AData, at, next);
        if (StartsWithNoCase(line, "begin ")) {
            pos = next;
            break;
        }
    }
    auto sixBits = [](QByteArrayView ALine, qsizetype AIndex) {
        return AIndex < ALine.size() ? (uchar(ALine[AIndex]) - 32) & 63 : 0;
    };
    for (qsizetype next = 0; pos < AData.size(); pos = next) {
        const QByteArrayView line = LineAt(AData, pos, next);
        if (TrimView(line) == "end")
            break;
        if (line.isEmpty())
            continue;
        const int count = sixBits(line, 0);
        if (count == 0)
            break;
        for (int k = 0; k < count; k += 3) {
            const qsizetype at = 1 + qsizetype(k / 3) * 4;
            const int v0 = sixBits(line, at), v1 = sixBits(line, at + 1), v2 = sixBits(line, at + 2),
                      v3 = sixBits(line, at + 3);
            const char bytes[3] = {char(v0 << 2 | v1 >> 4), char((v1 & 15) << 4 | v2 >> 2), char((v2 & 3) << 6 | v3)};
            out.append(bytes, std::min(3, count - k));
        }
    }
    return out;
}

// The content of a part after its transfer encoding; with ALf, line ends of
// content that is not Base64 are written as LF.
QByteArray DecodeTransfer(QByteArrayView AData, QByteArrayView AEncoding, bool ALf)
{
    const QByteArrayView encoding = TrimView(AEncoding);
    if (AData.isEmpty())
        return QByteArray();
    QByteArray out;
    if (IsUuencode(encoding))
        return DecodeUuencode(AData);
    if (EqualsNoCase(encoding, "base64")) {
        out = QByteArray(AData.size() / 4 * 3 + 3, Qt::Uninitialized);
        out.truncate(DecodeBase64(AData, out.data()) - out.constData());
    } else if (EqualsNoCase(encoding, "quoted-printable")) {
        out = QByteArray(AData.size(), Qt::Uninitialized);
        out.truncate(DecodeQuotedPrintable(AData, out.data(), ALf) - out.constData());
    } else {
        return ALf ? CrLfToLf(AData) : AData.toByteArray();
    }
    return out;
}

// SplitHeaderBody on a view, lines ending in LF or CR LF: the header block
// ends at the first empty line (the body starts after it) or at the first
// line that is neither a field nor a continuation, which then starts the
// body. ABody is a view into AText, null when there is no body.
void SplitHeaderBodyView(QByteArrayView AText, TMimeHeaders &AHeaders, QByteArrayView &ABody)
{
    AHeaders.clear();
    ABody = QByteArrayView();
    qsizetype pos = 0;
    const qsizetype size = AText.size();
    while (pos < size) {
        qsizetype next = 0;
        const QByteArrayView line = LineAt(AText, pos, next);
        if (line.isEmpty()) {
            ABody = AText.sliced(next);
            return;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !AHeaders.isEmpty()) {
            QByteArray &last = AHeaders.last();
            last += ' ';
            last += TrimView(line);
        } else if (line.contains(':')) {
            AHeaders.append(line.toByteArray());
        } else {
            ABody = AText.sliced(pos);
            return;
        }
        pos = next;
    }
}

bool IsLineBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where the line end at APos (LF or CR LF) ends, or -1 when there is none;
// APos at the end of the text counts as a line end.
qsizetype SkipLineEnd(QByteArrayView AText, qsizetype APos)
{
    while (APos < AText.size() && IsLineBlank(AText[APos]))
        ++APos;
    if (APos == AText.size())
        return APos;
    if (AText[APos] == '\n')
        return APos + 1;
    if (AText[APos] == '\r' && APos + 1 < AText.size() && AText[APos + 1] == '\n')
        return APos + 2;
    return -1;
}

// The parts of a multipart body as views into AText. A delimiter is
// "--" + ABoundary at the start of a line, followed by optional blanks and
// the line end; the closing one has "--" before the blanks. The line end
// before a delimiter belongs to it. The preamble before the first delimiter
// and the epilogue after the closing one are not parts, nor is a part that
// holds nothing at all.
QList<QByteArrayView> MultipartPieces(QByteArrayView AText, QByteArrayView ABoundary, bool *AFound = nullptr)
{
    QList<QByteArrayView> out;
    if (AFound)
        *AFound = false;
    if (ABoundary.isEmpty())
        return out;
    const QByteArray delimiter = "--" + ABoundary.toByteArray();
    const char *data = AText.data();
    const qsizetype size = AText.size();
    qsizetype partStart = -1;
    qsizetype from = 0;
    while (from < size) {
        const void *found = memmem(data + from, size_t(size - from), delimiter.constData(), size_t(delimiter.size()));
        if (!found)
            break;
        const qsizetype hit = static_cast<const char *>(found) - data;
        from = hit + 1;
        if (hit > 0 && data[hit - 1] != '\n')
            continue;
        qsizetype after = hit + delimiter.size();
        const bool closing = after + 1 < size && data[after] == '-' && data[after + 1] == '-';
        const qsizetype next = SkipLineEnd(AText, closing ? after + 2 : after);
        if (next < 0)
            continue;
        if (AFound)
            *AFound = true;
        if (partStart >= 0) {
            qsizetype end = hit;
            if (end > partStart && data[end - 1] == '\n')
                --end;
            if (end > partStart && data[end - 1] == '\r')
                --end;
            if (end > partStart)
                out.append(AText.sliced(partStart, end - partStart));
        }
        if (closing)
            return out;
        partStart = next;
        from = next;
    }
    // No closing delimiter: the last part runs to the end.
    if (partStart >= 0 && partStart < size)
        out.append(AText.sliced(partStart));
    return out;
}

struct TParam
{
    int Section = -1; // -1: not split in sections
    bool Extended = false;
    QByteArrayView Value;
};

QByteArray Unquote(QByteArrayView AValue)
{
    if (AValue.size() > 1 && AValue.startsWith('"') && AValue.endsWith('"')) {
        QByteArray inner;
        inner.reserve(AValue.size());
        for (qsizetype k = 1; k + 1 < AValue.size(); ++k) {
            if (AValue[k] == '\\' && k + 2 < AValue.size())
                ++k;
            inner += AValue[k];
        }
        return inner;
    }
    return AValue.toByteArray();
}

void AppendPercentDecoded(QByteArrayView AText, QByteArray &AOut)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == '%' && i + 2 < AText.size()) {
            const int hi = HexDigitValue(uchar(AText[i + 1])), lo = HexDigitValue(uchar(AText[i + 2]));
            if (hi >= 0 && lo >= 0) {
                AOut += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        AOut += AText[i];
    }
}

// An RFC 2231 value (one piece, or sections in order) as UTF-8 bytes: the
// first extended piece names the charset ("charset'language'value"),
// extended pieces are percent-encoded, the others are taken as written.
QByteArray JoinExtendedValue(const QList<TParam> &APieces)
{
    QByteArray bytes;
    QByteArray charset;
    for (qsizetype i = 0; i < APieces.size(); ++i) {
        const TParam &p = APieces[i];
        if (!p.Extended) {
            bytes += Unquote(p.Value);
            continue;
        }
        QByteArray value = Unquote(p.Value);
        if (i == 0) {
            const qsizetype q1 = value.indexOf('\'');
            const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('\'', q1 + 1);
            if (q2 >= 0) {
                charset = TrimRaw(QByteArrayView(value).first(q1));
                value = value.mid(q2 + 1);
            }
        }
        AppendPercentDecoded(value, bytes);
    }
    return DecodeCharsetText(bytes, QString::fromLatin1(charset)).toUtf8();
}

} // namespace

void SplitHeaderBody(const QByteArray &AText, TMimeHeaders &AHeaders, QByteArray &ABody)
{
    const QByteArray text = NextCrLf(AText, 0) < 0 ? AText : CrLfToLf(AText);
    QByteArrayView body;
    SplitHeaderBodyView(text, AHeaders, body);
    ABody = body.isNull() ? QByteArray() : text.mid(body.data() - text.constData());
}

QByteArray MimeHeaderValue(const TMimeHeaders &AHeaders, const char *AName)
{
    const QByteArrayView name(AName);
    for (const QByteArray &field : AHeaders) {
        if (field.size() > name.size() && field[name.size()] == ':' && StartsWithNoCase(field, name))
            return TrimRaw(QByteArrayView(field).sliced(name.size() + 1));
    }
    return QByteArray();
}

QByteArray GetHeaderParam(const QByteArray &AValue, const char *AParam)
{
    const QByteArrayView wanted(AParam);
    QByteArray plain;
    bool plainFound = false;
    TParam single;
    QList<TParam> sections;
    // Pieces between ";" outside double quotes: a quoted file name may hold
    // a semicolon.
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= AValue.size(); ++i) {
        const bool end = i == AValue.size();
        if (!end) {
            const char c = AValue[i];
            if (quoted && c == '\\') {
                ++i;
                continue;
            }
            if (c == '"')
                quoted = !quoted;
            if (c != ';' || quoted)
                continue;
        }
        const QByteArrayView piece = TrimView(QByteArrayView(AValue).sliced(start, qMin(i, AValue.size()) - start));
        start = i + 1;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArrayView name = TrimView(piece.first(eq));
        if (!StartsWithNoCase(name, wanted))
            continue;
        const QByteArrayView value = TrimView(piece.sliced(eq + 1));
        QByteArrayView rest = name.sliced(wanted.size());
        if (rest.isEmpty()) {
            if (!plainFound) {
                plain = Unquote(value);
                plainFound = true;
            }
            continue;
        }
        // RFC 2231: name*=, name*0=, name*0*=, name*1=...
        if (!rest.startsWith('*'))
            continue;
        rest = rest.sliced(1);
        if (rest.isEmpty()) {
            if (single.Value.isNull())
                single = TParam{-1, true, value.isNull() ? QByteArrayView("") : value};
            continue;
        }
        const bool extended = rest.endsWith('*');
        if (extended)
            rest.chop(1);
        bool ok = false;
        const int section = rest.toByteArray().toInt(&ok);
        if (!ok || section < 0 || section > 999 || rest.isEmpty() || !std::isdigit(uchar(rest[0])))
            continue;
        sections.append(TParam{section, extended, value});
    }
    if (!single.Value.isNull())
        return JoinExtendedValue({single});
    if (!sections.isEmpty()) {
        // Sections in order from 0; the value stops at the first gap.
        QList<TParam> ordered;
        for (int n = 0;; ++n) {
            const auto it = std::find_if(sections.cbegin(), sections.cend(),
                                         [n](const TParam &p) { return p.Section == n; });
            if (it == sections.cend())
                break;
            ordered.append(*it);
        }
        if (!ordered.isEmpty())
            return JoinExtendedValue(ordered);
    }
    return plain;
}

QString GetMediaType(const QByteArray &AContentType)
{
    const qsizetype semi = AContentType.indexOf(';');
    const QByteArrayView type = TrimView(semi < 0 ? QByteArrayView(AContentType) : QByteArrayView(AContentType).first(semi));
    if (EqualsNoCase(type, "text"))
        return QStringLiteral("text/plain");
    // A media type is two tokens around one "/"; anything else is no media
    // type at all and reads as plain text.
    const qsizetype slash = type.indexOf('/');
    if (slash <= 0 || slash == type.size() - 1)
        return QStringLiteral("text/plain");
    for (qsizetype i = 0; i < type.size(); ++i) {
        const uchar c = uchar(type[i]);
        if (i != slash && (c <= 32 || c >= 127 || strchr("()<>@,;:\\\"/[]?=", c)))
            return QStringLiteral("text/plain");
    }
    return QString::fromLatin1(type).toLower();
}

QByteArray DecodeTransferEncoding(const QByteArray &AData, const QByteArray &AEncoding)
{
    const QByteArrayView encoding = TrimView(AEncoding);
    if (!EqualsNoCase(encoding, "base64") && !EqualsNoCase(encoding, "quoted-printable") && !IsUuencode(encoding))
        return AData;
    return DecodeTransfer(AData, AEncoding, false);
}

QString DecodeCharsetText(const QByteArray &AData, const QString &ACharset)
{
    if (AData.isEmpty())
        return QString();
    const QString charset = ACharset.trimmed().toLower();
    if (charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8")) {
        QString text;
        if (IsStrictUtf8(AData, text))
            return text;
        return DecodeTextBytes(AData);
    }
    static const char *const latinFamily[] = {"us-ascii", "ascii",        "iso-8859-1",
                                              "latin1",   "windows-1252", "cp1252"};
    for (const char *name : latinFamily)
        if (charset == QLatin1String(name))
            return DecodeTextBytes(AData);
    return DecodeCharsetBytes(AData, charset);
}

QList<QByteArray> SplitMultipartBody(const QByteArray &AData, const QByteArray &ABoundary)
{
    QList<QByteArray> out;
    const QByteArray text = CrLfToLf(AData);
    for (const QByteArrayView piece : MultipartPieces(text, ABoundary))
        out.append(piece.toByteArray());
    return out;
}

QString UnflowText(const QString &AText, bool ADelSp)
{
    const QStringList lines = AText.split(QLatin1Char('\n'));
    const bool endsWithBreak = AText.endsWith(QLatin1Char('\n'));
    QStringList out;
    QString paragraph;
    int depth = 0;
    bool open = false;
    auto close = [&] {
        if (open)
            out << QString(depth, QLatin1Char('>')) + (depth > 0 ? QLatin1String(" ") : QLatin1String()) + paragraph;
        open = false;
    };
    for (qsizetype k = 0; k < lines.size() - (endsWithBreak ? 1 : 0); ++k) {
        QString line = lines[k];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        int quotes = 0;
        while (quotes < line.size() && line[quotes] == QLatin1Char('>'))
            ++quotes;
        QString content = line.mid(quotes);
        // Space-stuffing, and the blank after quote marks.
        if (content.startsWith(QLatin1Char(' ')))
            content.remove(0, 1);
        // The signature separator is never flowed and starts its own line.
        const bool signature = content == QLatin1String("-- ");
        const bool flowed = !signature && content.endsWith(QLatin1Char(' '));
        if (open && (quotes != depth || signature))
            close();
        if (flowed && ADelSp)
            content.chop(1);
        if (!open) {
            paragraph = content;
            depth = quotes;
            open = true;
        } else {
            paragraph += content;
        }
        if (!flowed)
            close();
    }
    close();
    QString text = out.join(QLatin1Char('\n'));
    if (endsWithBreak)
        text += QLatin1Char('\n');
    return text;
}

namespace {

// Text subtypes that mean something of their own (invitations, contact
// cards) and are never read as the plain body; every other text subtype is.
bool IsPlainTextType(const QString &AType)
{
    if (!AType.startsWith(QLatin1String("text/")) || AType == QLatin1String("text/html"))
        return false;
    static const char *const own[] = {"text/calendar", "text/vcard", "text/x-vcard", "text/directory"};
    for (const char *t : own)
        if (AType == QLatin1String(t))
            return false;
    return true;
}

// The Content-Type of a part, with the default a digest gives its parts.
QByteArray ContentTypeOf(const TMimeHeaders &AHeaders, bool AInDigest)
{
    QByteArray ct = MimeHeaderValue(AHeaders, "Content-Type");
    if (ct.isEmpty() && AInDigest)
        ct = QByteArrayLiteral("message/rfc822");
    return ct;
}

struct TWalkContext
{
    bool InDigest = false;      // the part is a direct child of a digest
    bool InAlternative = false; // some multipart above is an alternative
};

// What a walk has found so far. The plain body is kept as bytes and read as
// text only when it is shown: beside an HTML body it never is.
struct TWalkState
{
    QString &Html;
    QString &Plain;
    QList<TMimePartInfo> &Parts;
    QByteArray PlainBytes;
    QString PlainCharset;
    bool PlainFlowed = false;  // format=flowed
    bool PlainDelSp = false;   // delsp=yes

    bool HasPlain() const { return !Plain.isEmpty() || !PlainBytes.isEmpty(); }

    const QString &PlainText()
    {
        if (!PlainBytes.isEmpty()) {
            Plain = DecodeCharsetText(PlainBytes, PlainCharset);
            if (PlainFlowed)
                Plain = UnflowText(Plain, PlainDelSp);
            PlainBytes.clear();
        }
        return Plain;
    }
};

void WalkPart(const TMimeHeaders &AHeaders, QByteArrayView ABody, TWalkState &AState, int ADepth,
              TWalkContext AContext);

void WalkMultipart(const QString &AType, const TMimeHeaders &AHeaders, const QByteArray &AContentType,
                   QByteArrayView ABody, TWalkState &AState, int ADepth, TWalkContext AContext)
{
    const QByteArray boundary = GetHeaderParam(AContentType, "boundary");
    if (boundary.isEmpty())
        return;
    bool found = false;
    const QList<QByteArrayView> pieces = MultipartPieces(ABody, boundary, &found);
    if (!found) {
        // A boundary that never occurs: the body is all there is, as text.
        TMimeHeaders plain{QByteArrayLiteral("Content-Type: text/plain")};
        const QByteArray encoding = MimeHeaderValue(AHeaders, "Content-Transfer-Encoding");
        if (!encoding.isEmpty())
            plain.append("Content-Transfer-Encoding: " + encoding);
        WalkPart(plain, ABody, AState, ADepth + 1, AContext);
        return;
    }
    TWalkContext inner;
    inner.InDigest = AType == QLatin1String("multipart/digest");
    inner.InAlternative = AContext.InAlternative || AType == QLatin1String("multipart/alternative");
    TMimeHeaders headers;
    for (const QByteArrayView piece : pieces) {
        QByteArrayView body;
        SplitHeaderBodyView(piece, headers, body);
        WalkPart(headers, body, AState, ADepth + 1, inner);
    }
}

// One part whose body is a view into the message, which is never copied
// whole: only the content of each leaf is decoded into a buffer of its own.
void WalkPart(const TMimeHeaders &AHeaders, QByteArrayView ABody, TWalkState &AState, int ADepth,
              TWalkContext AContext)
{
    if (ADepth > kMaxDepth)
        return;
    const QByteArray ct = ContentTypeOf(AHeaders, AContext.InDigest);
    const QString mt = GetMediaType(ct);
    if (mt.startsWith(QLatin1String("multipart/"))) {
        WalkMultipart(mt, AHeaders, ct, ABody, AState, ADepth, AContext);
        return;
    }
    QByteArray data = DecodeTransfer(ABody, MimeHeaderValue(AHeaders, "Content-Transfer-Encoding"), true);
    const QByteArray cd = MimeHeaderValue(AHeaders, "Content-Disposition");
    const QByteArray fileName = GetHeaderParam(cd, "filename");
    const QByteArray typeName = GetHeaderParam(ct, "name");
    // A text part with a name, or one the sender marked as an attachment,
    // is a file the user must see, never the body.
    const bool attachment = StartsWithNoCase(cd, "attachment") || !fileName.isEmpty() || !typeName.isEmpty();
    if (!attachment && (mt == QLatin1String("text/html") || IsPlainTextType(mt))) {
        // A Content-Type without a media type says nothing of the charset.
        const bool typed = mt != QLatin1String("text/plain") || ct.isEmpty() ||
                           StartsWithNoCase(TrimView(ct), "text");
        const QString charset = typed ? QString::fromLatin1(GetHeaderParam(ct, "charset")) : QString();
        if (mt == QLatin1String("text/html")) {
            if (AState.Html.isEmpty()) {
                AState.Html = DecodeCharsetText(data, charset);
                return;
            }
        } else if (!AState.HasPlain() && (AState.Html.isEmpty() || AContext.InAlternative)) {
            // Plain text beside an HTML body outside any alternative is not
            // a version of that body: it is listed rather than dropped.
            AState.PlainBytes = std::move(data);
            AState.PlainCharset = charset;
            AState.PlainFlowed = mt == QLatin1String("text/plain") &&
                                 EqualsNoCase(TrimView(GetHeaderParam(ct, "format")), "flowed");
            AState.PlainDelSp = EqualsNoCase(TrimView(GetHeaderParam(ct, "delsp")), "yes");
            return;
        }
    }
    if (data.isEmpty() && !attachment && mt.startsWith(QLatin1String("text/")))
        return;
    TMimePartInfo part;
    part.ContentType = mt;
    QString cid = HeaderText(MimeHeaderValue(AHeaders, "Content-ID"));
    if (cid.size() > 1 && cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>')))
        cid = cid.mid(1, cid.size() - 2);
    part.ContentId = cid;
    QString name = HeaderText(fileName);
    if (name.isEmpty())
        name = HeaderText(typeName);
    if (name.isEmpty())
        name = cid;
    if (name.isEmpty())
        name = QStringLiteral("piece_jointe");
    if (name.contains(QLatin1String("=?")))
        name = DecodeMimeWords(name);
    part.FileName = name;
    part.IsInline = StartsWithNoCase(cd, "inline") ||
                    (cd.isEmpty() && !cid.isEmpty() && mt.startsWith(QLatin1String("image/")));
    part.Data = std::move(data);
    AState.Parts.append(std::move(part));
}

// The plain body in a block that keeps its lines, "&", "<" and ">" escaped,
// written in one pass.
QString PreBlock(const QString &APlain)
{
    static const QLatin1String open("<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:inherit;\">");
    static const QLatin1String close("</pre>");
    QString out;
    out.reserve(open.size() + APlain.size() + APlain.size() / 16 + close.size());
    out += open;
    const QChar *d = APlain.constData();
    const qsizetype n = APlain.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c != u'&' && c != u'<' && c != u'>')
            continue;
        out.append(d + from, i - from);
        out += c == u'&' ? QLatin1String("&amp;") : c == u'<' ? QLatin1String("&lt;") : QLatin1String("&gt;");
        from = i + 1;
    }
    out.append(d + from, n - from);
    out += close;
    return out;
}

} // namespace

void WalkMimePart(const TMimeHeaders &AHeaders, const QByteArray &ABody, QString &AHtml, QString &APlain,
                  QList<TMimePartInfo> &AParts, int ADepth)
{
    TWalkState state{AHtml, APlain, AParts, {}, {}};
    WalkPart(AHeaders, ABody, state, ADepth, TWalkContext());
    state.PlainText();
}

QList<TMimePartInfo> ParseMimeForDisplay(const QByteArray &AData, QString &AHtml)
{
    TMimeHeaders headers;
    QByteArrayView body;
    SplitHeaderBodyView(AData, headers, body);
    QString html, plain;
    QList<TMimePartInfo> parts;
    TWalkState state{html, plain, parts, {}, {}};
    WalkPart(headers, body, state, 0, TWalkContext());
    if (html.isEmpty())
        state.PlainText();
    if (!html.isEmpty()) {
        AHtml = html;
    } else if (!plain.isEmpty()) {
        AHtml = PreBlock(plain);
    } else {
        AHtml = QStringLiteral("<p><em>(corps du message vide ou dans un format non pris en charge)</em></p>");
    }
    return parts;
}
