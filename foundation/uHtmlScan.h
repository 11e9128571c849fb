#pragma once
// Scanning primitives of the HTML helpers: the blank and word characters and
// the case folding their patterns use, searches for ASCII words in any case,
// the ends of tags whose quoted values may hold ">", and the pass that
// replaces matches by shorter texts inside the string's own buffer.
//
// Every search here reads the text once from left to right; where a search
// can fail, the failure is remembered so that later searches from further on
// give up at once instead of reading the rest of the text again.

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstring>
#include <utility>

namespace HtmlScan {

// A blank of the patterns: space, tab, line feed, vertical tab, form feed,
// carriage return. Nothing outside ASCII.
inline bool IsBlank(char16_t AChar)
{
    return AChar == u' ' || (AChar >= u'\t' && AChar <= u'\r');
}

// A word character of the patterns: ASCII letters, digits and "_".
inline bool IsWord(char16_t AChar)
{
    return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') || (AChar >= u'0' && AChar <= u'9')
           || AChar == u'_';
}

// A character as a comparison without case sees it next to lower-case ASCII:
// A to Z become a to z, the long s (U+017F) and the Kelvin sign (U+212A)
// fold to "s" and "k" as in Unicode case folding; any other character stays.
inline char16_t Fold(char16_t AChar)
{
    if (AChar < 128)
        return AChar >= u'A' && AChar <= u'Z' ? char16_t(AChar + 32) : AChar;
    if (AChar == 0x017F)
        return u's';
    if (AChar == 0x212A)
        return u'k';
    return AChar;
}

// AText holds ALower (lower-case ASCII) at AAt, in any case.
inline bool StartsWithFolded(QStringView AText, qsizetype AAt, QLatin1StringView ALower)
{
    if (AAt < 0 || AText.size() - AAt < ALower.size())
        return false;
    const char16_t *p = AText.utf16() + AAt;
    for (qsizetype i = 0; i < ALower.size(); ++i) {
        if (Fold(p[i]) != char16_t(static_cast<unsigned char>(ALower.data()[i])))
            return false;
    }
    return true;
}

// The first place at or after AFrom where ALower (lower-case ASCII holding at
// least one character that is not a letter) stands in any case; -1 when none.
qsizetype FindFolded(QStringView AText, QLatin1StringView ALower, qsizetype AFrom);

// The next "<" followed by AName (lower-case letters, any case) and by a
// character that is not a word character (or the end); -1 when none.
qsizetype FindTagStart(QStringView AText, QLatin1StringView AName, qsizetype AFrom);

// The next character of AText at or after AFrom that is AChar, remembering a
// failed search: once AChar is known absent from some place on, searches from
// there on fail at once.
class TCharFinder
{
public:
    explicit TCharFinder(char16_t AChar) : FChar(AChar) {}
    qsizetype Next(QStringView AText, qsizetype AFrom)
    {
        if (FAbsentFrom >= 0 && AFrom >= FAbsentFrom)
            return -1;
        if (AFrom >= FFrom && FFound >= AFrom)
            return FFound;
        const qsizetype at = AText.indexOf(QChar(FChar), AFrom);
        if (at < 0)
            FAbsentFrom = AFrom;
        FFrom = AFrom;
        FFound = at;
        return at;
    }

private:
    char16_t FChar;
    qsizetype FAbsentFrom = -1;
    qsizetype FFrom = -1, FFound = -1;
};

// Where a tag that starts at AFrom runs to, as the pattern
// (?:[^>"']++|"[^"]*"|'[^']*')*+ reads it: over unquoted text and whole
// quoted values, stopping before the first ">" outside quotes, at a quote
// that never closes, or at the end of the text. Tags met from left to right
// share what was read: the last run of unquoted text, the failures of the
// quote searches and where the run from each opening quote ends, so that a
// text of many unclosed tags is still read once.
class TTagRunFinder
{
public:
    // One past the last character of the run; AClosed tells whether a ">" follows it.
    qsizetype End(QStringView AText, qsizetype AFrom, bool &AClosed);

private:
    static qsizetype ScanSpecial(QStringView AText, qsizetype AFrom);
    qsizetype NextSpecial(QStringView AText, qsizetype AFrom);

    TCharFinder FDouble{u'"'}, FSingle{u'\''};
    QHash<qsizetype, std::pair<qsizetype, bool>> FQuoteEnds;
    qsizetype FRunFrom = -1, FRunEnd = -2;
};

// Replaces, left to right and without overlap, the matches that AFind
// reports by texts no longer than the matches, inside the string's own
// buffer (a shared string is copied once, when the first match is found).
// AFind(text, from, start, end, replacement) reports the first match at or
// after from; it only ever reads the text at or after from, which the pass
// has not written yet.
template <typename TFind>
void ShrinkMatches(QString &AText, TFind AFind)
{
    qsizetype start = 0, end = 0;
    QStringView with;
    if (!AFind(QStringView(AText), qsizetype(0), start, end, with))
        return;
    const qsizetype n = AText.size();
    char16_t *d = reinterpret_cast<char16_t *>(AText.data());
    const QStringView text(d, n);
    qsizetype w = start;
    for (;;) {
        Q_ASSERT(with.size() <= end - start);
        if (!with.isEmpty())
            std::memcpy(d + w, with.utf16(), size_t(with.size()) * sizeof(char16_t));
        w += with.size();
        const qsizetype from = end;
        if (!AFind(text, from, start, end, with))
            start = end = n;
        if (start > from && w != from)
            std::memmove(d + w, d + from, size_t(start - from) * sizeof(char16_t));
        w += start - from;
        if (start >= n)
            break;
    }
    AText.truncate(w);
}

} // namespace HtmlScan
