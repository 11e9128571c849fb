#include "uHtmlEntities.h"
#include "uTextDecode.h"

#include <QHash>

#include <cstring>

namespace {

// A name of at most eight ASCII characters packed into one number, the key
// of the table (no name is longer); 0 for anything else.
quint64 PackName(QStringView AName)
{
    if (AName.isEmpty() || AName.size() > 8)
        return 0;
    quint64 key = 0;
    for (const QChar c : AName) {
        if (c.unicode() >= 128)
            return 0;
        key = (key << 8) | c.unicode();
    }
    return key;
}

struct TEntityTable
{
    QHash<quint64, char32_t> Map;

    TEntityTable()
    {
        // HTML 4 Latin-1 set, in code point order from 160 to 255.
        static const char *const latin1[96] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
            "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
            "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
            "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
            "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
            "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
            "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        for (int i = 0; i < 96; ++i)
            Map.insert(PackName(QString::fromLatin1(latin1[i])), char32_t(160 + i));

        static const struct
        {
            const char *Name;
            char32_t Code;
        } others[] = {
            {"amp", 38},        {"lt", 60},         {"gt", 62},         {"quot", 34},
            {"apos", 39},       {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},
            {"scaron", 0x161},  {"Yuml", 0x178},    {"circ", 0x2C6},    {"tilde", 0x2DC},
            {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},
            {"zwj", 0x200D},    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},
            {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
            {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
            {"hellip", 0x2026}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
            {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},   {"rarr", 0x2192},
            {"hearts", 0x2665}};
        for (const auto &e : others)
            Map.insert(PackName(QString::fromLatin1(e.Name)), e.Code);
    }
};

// Built on first use (thread-safe static initialisation) and read-only after.
const TEntityTable &HtmlEntityTable()
{
    static const TEntityTable table;
    return table;
}

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(QChar c)
{
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Tries to read one reference at text[amp] == '&'. On a well-formed reference
// returns true with its end (one past ';') and its value, or -1 when the
// reference is well-formed but has no usable value.
bool ReadReference(const QString &text, qsizetype amp, qsizetype &end, qint64 &value)
{
    const qsizetype n = text.size();
    qsizetype i = amp + 1;
    if (i >= n)
        return false;
    if (text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        qsizetype start = hex ? i + 1 : i;
        qsizetype j = start;
        bool overflow = false;
        qint64 v = 0;
        while (j < n && (hex ? IsHexDigit(text[j]) : IsAsciiDigit(text[j]))) {
            if (!overflow) {
                v = v * (hex ? 16 : 10) + (hex ? HexDigitValue(text[j].unicode()) : text[j].unicode() - u'0');
                if (v > 0x7FFFFFFF)
                    overflow = true;
            }
            ++j;
        }
        if (j == start || j >= n || text[j] != u';') {
            // "&#x;" or "&#xZ": not a hex reference; a decimal one cannot start with x either.
            return false;
        }
        end = j + 1;
        value = overflow ? -1 : v;
        return true;
    }
    if (!IsAsciiLetter(text[i]))
        return false;
    qsizetype j = i + 1;
    while (j < n && (IsAsciiLetter(text[j]) || IsAsciiDigit(text[j])))
        ++j;
    if (j >= n || text[j] != u';')
        return false;
    end = j + 1;
    const auto &map = HtmlEntityTable().Map;
    const quint64 key = PackName(QStringView(text).mid(i, j - i));
    auto it = key ? map.constFind(key) : map.constEnd();
    value = it == map.constEnd() ? -1 : qint64(*it);
    return true;
}

} // namespace

void InitHtmlEntityTable() { (void)HtmlEntityTable(); }

void DecodeHtmlEntitiesInPlace(QString &AText)
{
    // A reference is never shorter than what it stands for ("&lt;" is four
    // characters for one, "&#x1F600;" nine for two), so the text is rewritten
    // in its own buffer.
    qsizetype amp = AText.indexOf(u'&');
    char16_t *d = nullptr;
    qsizetype w = 0, copied = 0;
    while (amp >= 0) {
        qsizetype end = 0;
        qint64 value = -1;
        if (!ReadReference(AText, amp, end, value)) {
            amp = AText.indexOf(u'&', amp + 1);
            continue;
        }
        if (value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            if (!d) {
                d = reinterpret_cast<char16_t *>(AText.data());
                w = copied = amp;
            }
            std::memmove(d + w, d + copied, size_t(amp - copied) * sizeof(char16_t));
            w += amp - copied;
            const char32_t cp = char32_t(value);
            if (cp > 0xFFFF) {
                d[w++] = QChar::highSurrogate(cp);
                d[w++] = QChar::lowSurrogate(cp);
            } else {
                d[w++] = char16_t(cp);
            }
            copied = end;
        }
        amp = AText.indexOf(u'&', end);
    }
    if (!d)
        return;
    const qsizetype n = AText.size();
    std::memmove(d + w, d + copied, size_t(n - copied) * sizeof(char16_t));
    AText.truncate(w + n - copied);
}

QString DecodeHtmlEntities(const QString &text)
{
    QString out = text;
    DecodeHtmlEntitiesInPlace(out);
    return out;
}
