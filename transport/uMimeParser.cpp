#include "uMimeParser.h"

#include "uImapClient.h"
#include "uTextDecode.h"

#include <QByteArrayMatcher>
#include <QStringDecoder>

#include <array>
#include <cstring>

namespace {

constexpr int kMaxDepth = 30;

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

QByteArray TrimRaw(QByteArrayView AText)
{
    qsizetype start = 0, end = AText.size();
    while (start < end && IsBlank(AText[start]))
        ++start;
    while (end > start && IsBlank(AText[end - 1]))
        --end;
    return AText.sliced(start, end - start).toByteArray();
}

// Position of the next CR LF from AFrom, or -1.
qsizetype NextCrLf(const QByteArray &AText, qsizetype AFrom)
{
    const char *data = AText.constData();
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

// Every CR LF replaced by LF; the same array (shared) when there is none.
QByteArray CrLfToLf(const QByteArray &AText)
{
    qsizetype pos = NextCrLf(AText, 0);
    if (pos < 0)
        return AText;
    QByteArray out(AText.size(), Qt::Uninitialized);
    char *o = out.data();
    qsizetype from = 0;
    while (pos >= 0) {
        memcpy(o, AText.constData() + from, size_t(pos - from));
        o += pos - from;
        *o++ = '\n';
        from = pos + 2;
        pos = NextCrLf(AText, from);
    }
    memcpy(o, AText.constData() + from, size_t(AText.size() - from));
    o += AText.size() - from;
    out.truncate(o - out.constData());
    return out;
}

bool StartsWithNoCase(QByteArrayView AText, QByteArrayView APrefix)
{
    if (AText.size() < APrefix.size())
        return false;
    return qstrnicmp(AText.data(), APrefix.size(), APrefix.data(), APrefix.size()) == 0;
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


// Standard Base64 with CR, LF and spaces ignored; false for any other
// character outside the alphabet, padding before the end or a dangling
// sixth of a group.
bool DecodeBase64Strict(const QByteArray &AData, QByteArray &AOut)
{
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    AOut = QByteArray(AData.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *out = AOut.data();
    quint32 acc = 0;
    int bits = 0;
    qsizetype symbols = 0, padding = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(AData.constData());
    const qsizetype n = AData.size();
    for (qsizetype i = 0; i < n;) {
        // Whole groups of four at once while nothing else is pending.
        if (bits == 0 && padding == 0 && i + 4 <= n) {
            const int a = table[data[i]], b = table[data[i + 1]], c = table[data[i + 2]], d = table[data[i + 3]];
            if ((a | b | c | d) >= 0) {
                const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                out[0] = char(group >> 16);
                out[1] = char(group >> 8);
                out[2] = char(group);
                out += 3;
                symbols += 4;
                i += 4;
                continue;
            }
        }
        const char ch = char(data[i++]);
        if (ch == '\r' || ch == '\n' || ch == ' ')
            continue;
        if (ch == '=') {
            ++padding;
            continue;
        }
        const int v = table[static_cast<unsigned char>(ch)];
        if (v < 0 || padding > 0)
            return false;
        ++symbols;
        acc = (acc << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = char((acc >> bits) & 0xFF);
        }
    }
    if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0))
        return false;
    AOut.truncate(out - AOut.constData());
    return true;
}

} // namespace

namespace {

// SplitHeaderBody on text without CR LF: the body is a view into AText.
void SplitHeaderBodyView(QByteArrayView AText, TMimeHeaders &AHeaders, QByteArrayView &ABody)
{
    AHeaders.clear();
    ABody = QByteArrayView();
    qsizetype pos = 0;
    const qsizetype size = AText.size();
    while (pos < size) {
        qsizetype eol = AText.indexOf('\n', pos);
        const bool lastLine = eol < 0;
        if (lastLine)
            eol = size;
        const QByteArrayView line = AText.sliced(pos, eol - pos);
        if (line.isEmpty()) {
            if (!lastLine)
                ABody = AText.sliced(eol + 1);
            return;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !AHeaders.isEmpty()) {
            QByteArray &last = AHeaders.last();
            last += ' ';
            last += TrimRaw(line);
        } else {
            AHeaders.append(line.toByteArray());
        }
        pos = eol + 1;
    }
}

// SplitMultipartBody on text without CR LF: the pieces are views into AText.
QList<QByteArrayView> MultipartPieces(QByteArrayView AText, const QByteArray &ABoundary)
{
    QList<QByteArrayView> out;
    const QByteArray delimiter = "--" + ABoundary;
    const QByteArrayMatcher matcher(delimiter);
    qsizetype start = 0;
    while (true) {
        const qsizetype hit = matcher.indexIn(AText, start);
        const qsizetype end = hit < 0 ? AText.size() : hit;
        QByteArrayView piece = AText.sliced(start, end - start);
        if (!piece.isEmpty() && !piece.startsWith("--")) {
            if (piece.startsWith('\n'))
                piece = piece.sliced(1);
            // The line break before a delimiter belongs to the delimiter,
            // not to the content of the part.
            if (hit >= 0 && piece.endsWith('\n'))
                piece.chop(1);
            out.append(piece);
        }
        if (hit < 0)
            break;
        start = hit + delimiter.size();
    }
    return out;
}

} // namespace

void SplitHeaderBody(const QByteArray &AText, TMimeHeaders &AHeaders, QByteArray &ABody)
{
    const QByteArray text = CrLfToLf(AText);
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
    const QByteArray wanted = QByteArray(AParam).toLower();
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
        const QByteArray piece = TrimRaw(QByteArrayView(AValue).sliced(start, i - start));
        start = i + 1;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            continue;
        if (TrimRaw(QByteArrayView(piece).first(eq)).toLower() != wanted)
            continue;
        QByteArray value = TrimRaw(QByteArrayView(piece).sliced(eq + 1));
        if (value.size() > 1 && value.startsWith('"') && value.endsWith('"')) {
            QByteArray inner;
            inner.reserve(value.size());
            for (qsizetype k = 1; k + 1 < value.size(); ++k) {
                if (value[k] == '\\' && k + 2 < value.size())
                    ++k;
                inner += value[k];
            }
            value = inner;
        }
        return value;
    }
    return QByteArray();
}

QString GetMediaType(const QByteArray &AContentType)
{
    if (AContentType.isEmpty())
        return QStringLiteral("text/plain");
    const qsizetype semi = AContentType.indexOf(';');
    return QString::fromLatin1(TrimRaw(semi < 0 ? QByteArrayView(AContentType)
                                                 : QByteArrayView(AContentType).first(semi)))
        .toLower();
}

QByteArray DecodeTransferEncoding(const QByteArray &AData, const QByteArray &AEncoding)
{
    const QByteArray encoding = TrimRaw(AEncoding).toLower();
    if (encoding == "base64") {
        QByteArray decoded;
        return DecodeBase64Strict(AData, decoded) ? decoded : AData;
    }
    if (encoding == "quoted-printable") {
        QByteArray out(AData.size(), Qt::Uninitialized);
        char *o = out.data();
        const char *d = AData.constData();
        const qsizetype n = AData.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = d[i];
            if (c == '=' && i + 2 < n) {
                const char a = d[i + 1], b = d[i + 2];
                if (a == '\r' && b == '\n') {
                    i += 2;
                    continue;
                }
                if (a == '\n') {
                    i += 1;
                    continue;
                }
                const int hi = HexDigitValue(uchar(a)), lo = HexDigitValue(uchar(b));
                if (hi >= 0 && lo >= 0) {
                    *o++ = char(hi * 16 + lo);
                    i += 2;
                    continue;
                }
            }
            *o++ = c;
        }
        out.truncate(o - out.constData());
        return out;
    }
    return AData;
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

namespace {

// One part whose body is a view: the pieces of a multipart body are views
// into its text, so the nesting never holds the message more than once.
void WalkPart(const TMimeHeaders &AHeaders, QByteArrayView ABody, QString &AHtml, QString &APlain,
              QList<TMimePartInfo> &AParts, int ADepth)
{
    if (ADepth > kMaxDepth)
        return;
    const QByteArray ct = MimeHeaderValue(AHeaders, "Content-Type");
    const QString mt = GetMediaType(ct);
    if (mt.startsWith(QLatin1String("multipart/"))) {
        const QByteArray boundary = GetHeaderParam(ct, "boundary");
        if (boundary.isEmpty())
            return;
        for (const QByteArrayView piece : MultipartPieces(ABody, boundary)) {
            TMimeHeaders headers;
            QByteArrayView body;
            SplitHeaderBodyView(piece, headers, body);
            WalkPart(headers, body, AHtml, APlain, AParts, ADepth + 1);
        }
        return;
    }
    const QByteArray data =
        DecodeTransferEncoding(ABody.toByteArray(), MimeHeaderValue(AHeaders, "Content-Transfer-Encoding"));
    const QString charset = QString::fromLatin1(GetHeaderParam(ct, "charset"));
    if (mt == QLatin1String("text/html") && AHtml.isEmpty()) {
        AHtml = DecodeCharsetText(data, charset);
        return;
    }
    if (mt == QLatin1String("text/plain") && APlain.isEmpty()) {
        APlain = DecodeCharsetText(data, charset);
        return;
    }
    TMimePartInfo part;
    part.ContentType = mt;
    QString cid = HeaderText(MimeHeaderValue(AHeaders, "Content-ID"));
    if (cid.size() > 1 && cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>')))
        cid = cid.mid(1, cid.size() - 2);
    part.ContentId = cid;
    const QByteArray cd = MimeHeaderValue(AHeaders, "Content-Disposition");
    QString name = HeaderText(GetHeaderParam(cd, "filename"));
    if (name.isEmpty())
        name = HeaderText(GetHeaderParam(ct, "name"));
    if (name.isEmpty())
        name = cid;
    if (name.isEmpty())
        name = QStringLiteral("piece_jointe");
    if (name.contains(QLatin1String("=?")))
        name = DecodeMimeWords(name);
    part.FileName = name;
    part.IsInline = StartsWithNoCase(cd, "inline") ||
                    (cd.isEmpty() && !cid.isEmpty() && mt.startsWith(QLatin1String("image/")));
    part.Data = data;
    AParts.append(part);
}

} // namespace

void WalkMimePart(const TMimeHeaders &AHeaders, const QByteArray &ABody, QString &AHtml, QString &APlain,
                  QList<TMimePartInfo> &AParts, int ADepth)
{
    // A multipart body is split on its text without CR LF; a leaf's content
    // is taken as it is.
    if (GetMediaType(MimeHeaderValue(AHeaders, "Content-Type")).startsWith(QLatin1String("multipart/"))) {
        const QByteArray text = CrLfToLf(ABody);
        WalkPart(AHeaders, text, AHtml, APlain, AParts, ADepth);
    } else {
        WalkPart(AHeaders, ABody, AHtml, APlain, AParts, ADepth);
    }
}

QList<TMimePartInfo> ParseMimeForDisplay(const QByteArray &AData, QString &AHtml)
{
    TMimeHeaders headers;
    QByteArray body;
    SplitHeaderBody(AData, headers, body);
    QString html, plain;
    QList<TMimePartInfo> parts;
    WalkMimePart(headers, body, html, plain, parts, 0);
    if (!html.isEmpty()) {
        AHtml = html;
    } else if (!plain.isEmpty()) {
        QString escaped = plain;
        escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        AHtml = QLatin1String("<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:inherit;\">") +
                escaped + QLatin1String("</pre>");
    } else {
        AHtml = QStringLiteral("<p><em>(corps du message vide ou dans un format non pris en charge)</em></p>");
    }
    return parts;
}
