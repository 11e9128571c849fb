/*
 * Turns bytes into QString. An ASCII fast path comes first, then a lenient UTF-8 decoder that maps
 * bad bytes to their Windows-1252 characters. A guess picks between UTF-8 and Windows-1252 from
 * the decoder's counts of valid and invalid sequences. Other named charsets go through iconv.
 * DecodeCharsetBytes normalises the label and dispatches, falling back to DecodeTextBytes for
 * unknown names. Small helpers for HTML scrolling, trimming and hex digits follow.
 */
#include "uTextDecode.h"

#include <QHash>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Bytes 0x80 to 0x9F in Windows-1252; 0xA0 to 0xFF are the same code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The number of bytes from p that are below 0x80, eight at a time.
qsizetype AsciiRun(const unsigned char *p, qsizetype n)
{
    // Example: n = 11 with the only high byte at index 9; the first word (bytes 0 to 7) has no
    // high bit, so i = 8, and the byte loop then stops at 9.
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        // memcpy reads the eight bytes without requiring alignment; the mask tests the top bit of
        // every byte at once.
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Decodes like Utf8DecodeCounting and also tells how many bytes of a cut-off
// last sequence were dropped. The text is written straight into a buffer of
// one character per byte (never too small: no byte gives two).
QString Utf8Decode(const QByteArray &bytes, int &valid, int &invalid, int &droppedTail)
{
    valid = 0;
    invalid = 0;
    droppedTail = 0;
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString();
    // Each byte yields at most one character, except a four-byte sequence, which yields two
    // surrogates; the unused end is cut off by the truncate below.
    QString out(n, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *d = begin;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype i = 0;
    while (i < n) {
        const qsizetype ascii = AsciiRun(p + i, n - i);
        for (qsizetype k = 0; k < ascii; ++k)
            d[k] = p[i + k];
        d += ascii;
        i += ascii;
        if (i >= n)
            break;
        const unsigned char b = p[i];
        int follow = 0;
        char32_t cp = 0;
        // Only C2 to F4 can start a sequence. C0 and C1 would only encode overlong forms, F5 and
        // above would exceed U+10FFFF, and a lone continuation byte (80 to BF) starts nothing, so
        // all of these fall to the invalid branch.
        if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            follow = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            follow = 3;
            cp = b & 0x07;
        }
        bool ok = follow > 0;
        if (ok) {
            // Only the bytes actually present are checked, so a lead byte at the end never reads
            // past the buffer.
            const qsizetype present = qMin<qsizetype>(follow, n - i - 1);
            for (qsizetype k = 1; k <= present; ++k) {
                const unsigned char c = p[i + k];
                if ((c & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
            }
            // The tail is dropped only when every present byte was a continuation. A bad byte in
            // the tail instead makes the lead byte invalid, and decoding resumes right after the
            // lead.
            if (ok && present < follow) {
                // Cut off by the end of the buffer: drop the partial character.
                droppedTail = int(n - i);
                break;
            }
            if (ok) {
                // Rejects overlong three- and four-byte forms, values above U+10FFFF, and
                // surrogates. For example, E0 80 80 gives 0 < 0x800, and F4 90 80 80 gives
                // 0x110000; both become invalid.
                if ((follow == 2 && cp < 0x800) || (follow == 3 && cp < 0x10000) || cp > 0x10FFFF
                    || (cp >= 0xD800 && cp <= 0xDFFF))
                    ok = false;
            }
        }
        if (ok) {
            if (cp > 0xFFFF) {
                *d++ = QChar::highSurrogate(cp);
                *d++ = QChar::lowSurrogate(cp);
            } else {
                *d++ = char16_t(cp);
            }
            ++valid;
            i += follow + 1;
        } else {
            *d++ = Cp1252Char(b).unicode();
            ++invalid;
            ++i;
        }
    }
    out.truncate(d - begin);
    return out;
}

QString DecodeAscii(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

bool IsCharsetNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'
           || c == u'.' || c == u':' || c == u'+';
}

// Names that mail programs write but iconv knows under another name.
QString IconvName(const QString &name)
{
    // Keys are lowercase because DecodeCharsetBytes lowercases the name first; a name that is not
    // an alias is uppercased for iconv.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("ks_c_5601-1987"), QStringLiteral("CP949")},
        {QStringLiteral("ks_c_5601"), QStringLiteral("CP949")},
        {QStringLiteral("gb2312"), QStringLiteral("GB18030")},
        {QStringLiteral("gbk"), QStringLiteral("GB18030")},
        {QStringLiteral("x-gbk"), QStringLiteral("GB18030")},
        {QStringLiteral("iso-8859-8-i"), QStringLiteral("ISO-8859-8")},
        {QStringLiteral("iso-8859-6-i"), QStringLiteral("ISO-8859-6")},
        {QStringLiteral("x-sjis"), QStringLiteral("SHIFT_JIS")},
        {QStringLiteral("x-mac-roman"), QStringLiteral("MACINTOSH")},
        {QStringLiteral("unicode-1-1-utf-7"), QStringLiteral("UTF-7")},
    };
    return aliases.value(name, name.toUpper());
}

// Decodes through iconv; false when iconv does not know the charset.
bool DecodeWithIconv(const QByteArray &bytes, const QString &name, QString &result)
{
    const QByteArray from = IconvName(name).toLatin1();
    iconv_t cd = iconv_open("UTF-16LE", from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;

    QByteArray out;
    // The buffer starts at four output bytes per input byte plus slack and grows by doubling on
    // E2BIG.
    out.resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    qsizetype used = 0;
    static const char kReplacement[2] = {char(0xFD), char(0xFF)}; // U+FFFD, little endian

    while (inLeft > 0) {
        char *outPtr = out.data() + used;
        size_t outLeft = size_t(out.size() - used);
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // used is recomputed from outPtr on each pass because a resize may move the buffer, so
        // positions are kept as offsets.
        used = outPtr - out.data();
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            if (out.size() - used < 2)
                out.resize(out.size() * 2);
            out[used] = kReplacement[0];
            out[used + 1] = kReplacement[1];
            used += 2;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        } else {
            // Any errno other than E2BIG and EILSEQ also ends the loop, keeping what was converted
            // so far.
            break; // EINVAL: a sequence cut off by the end of the buffer is dropped
        }
    }
    // Flush a stateful encoding's final shift sequence.
    {
        // Room for the shift sequence is guaranteed before the flush call, which writes it and
        // returns the converter to its initial state.
        if (out.size() - used < 16)
            out.resize(used + 16);
        char *outPtr = out.data() + used;
        size_t outLeft = size_t(out.size() - used);
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        used = outPtr - out.data();
    }
    iconv_close(cd);
    // used counts bytes; halving it gives the number of UTF-16 code units.
    result = QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData()), used / 2);
    return true;
}

} // namespace

// Empty because kCp1252High is a compile-time constant.
void EnsureCp1252Table() {}

QChar Cp1252Char(unsigned char byte)
{
    // Only 0x80 to 0x9F differ from Latin-1; any other byte maps to the same code point, so 0xE9
    // gives U+00E9.
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

QString DecodeCp1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = Cp1252Char(static_cast<unsigned char>(bytes[i]));
    return out;
}

QString Utf8DecodeCounting(const QByteArray &bytes, int &validCount, int &invalidCount)
{
    int dropped = 0;
    return Utf8Decode(bytes, validCount, invalidCount, dropped);
}

QString DecodeTextBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    // An all-ASCII buffer reads the same in every supported encoding, so it skips the UTF-8 pass.
    if (AsciiRun(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size()) == bytes.size())
        return DecodeAscii(bytes);
    int valid = 0, invalid = 0, dropped = 0;
    QString text = Utf8Decode(bytes, valid, invalid, dropped);
    // A lone high byte at the very end with no UTF-8 sequence anywhere before it
    // is a Windows-1252 letter ("caf\xE9"), not a cut-off character.
    if (valid < invalid || (valid == 0 && dropped == 1))
        return DecodeCp1252(bytes);
    return text;
}

QString DecodeCharsetBytes(const QByteArray &bytes, const QString &charset, bool *known)
{
    QString name = charset.trimmed();
    // Strips one pair of matching quotes, so "\"UTF-8\"" becomes utf-8 after the lowercase step.
    if (name.size() >= 2
        && ((name.startsWith(u'"') && name.endsWith(u'"'))
            || (name.startsWith(u'\'') && name.endsWith(u'\''))))
        name = name.mid(1, name.size() - 2).trimmed();
    name = name.toLower();

    bool isKnown = true;
    QString text;
    if (name == u"utf-8" || name == u"utf8" || name == u"us-ascii" || name == u"ascii"
        || name == u"ansi_x3.4-1968") {
        // Declared UTF-8 or ASCII that is really Windows-1252 still reads well.
        text = DecodeTextBytes(bytes);
    } else if (name == u"windows-1252" || name == u"cp1252" || name == u"x-cp1252"
               || name == u"iso-8859-1" || name == u"iso8859-1" || name == u"iso_8859-1"
               || name == u"latin1" || name == u"latin-1" || name == u"l1") {
        // Latin-1 labels are read as Windows-1252, its superset, as browsers do.
        text = DecodeCp1252(bytes);
    } else {
        // Only names of at most 40 characters drawn from lowercase letters, digits and - _ . : +
        // are passed to iconv; any other name goes straight to the fallback.
        bool valid = !name.isEmpty() && name.size() <= 40;
        for (QChar c : name)
            valid = valid && IsCharsetNameChar(c);
        if (!valid || !DecodeWithIconv(bytes, name, text)) {
            isKnown = false;
            text = DecodeTextBytes(bytes);
        }
    }
    if (known)
        *known = isKnown;
    return text;
}

QString InjectOverflowStyle(const QString &html)
{
    static const QString kStyle = QStringLiteral("<style>html,body{overflow:auto !important;}</style>");
    const QStringView head = QStringView(html).left(4000);
    // Only the first 4000 characters are searched for the tag, but the closing '>' is searched for
    // in the whole text.
    qsizetype pos = head.indexOf(u"<head", 0, Qt::CaseInsensitive);
    if (pos < 0)
        pos = head.indexOf(u"<html", 0, Qt::CaseInsensitive);
    if (pos >= 0) {
        const qsizetype gt = html.indexOf(u'>', pos);
        if (gt >= 0)
            return html.left(gt + 1) + kStyle + html.mid(gt + 1);
    }
    // With no head or html tag, or no '>' after it, the style goes in front of everything.
    return kStyle + html;
}

QString TrimControls(QStringView text)
{
    qsizetype b = 0, e = text.size();
    // Any code unit up to 32 counts, NUL and tab included, so "\t a \n" gives "a".
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b).toString();
}

QString CleanOneLine(QString text)
{
    // Line breaks become blanks before trimming, so breaks inside the value become spaces and
    // those at the ends are removed.
    for (QChar &c : text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return TrimControls(text);
}

int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
