/*
 * Implements the searches declared in uHtmlScan.h. FindFolded and FindTagStart are stateless.
 * TTagRunFinder keeps state across End calls: the last unquoted run it scanned, the two quote
 * searches, and where the run from each opening quote it met ended. For that state to stay valid,
 * one finder serves one text, with tags given from left to right.
 */
#include "uHtmlScan.h"

#include <QVarLengthArray>

namespace HtmlScan {

qsizetype FindFolded(QStringView AText, QLatin1StringView ALower, qsizetype AFrom)
{
    // Search for a character that is not a letter (it has no other case) and
    // compare the rest around it.
    qsizetype anchor = 0;
    // Finds the first character of ALower that is not a lower-case letter. Such a character has
    // only one form, so an exact indexOf finds every candidate. For "href=" the anchor is 4 ('=').
    while (anchor < ALower.size()) {
        const char c = ALower.data()[anchor];
        if (!(c >= 'a' && c <= 'z'))
            break;
        ++anchor;
    }
    // This is the header's precondition; only debug builds check it.
    Q_ASSERT(anchor < ALower.size());
    const QChar mark = QLatin1Char(ALower.data()[anchor]);
    // Searching from AFrom + anchor keeps every candidate start (at - anchor) at or after AFrom.
    for (qsizetype at = AText.indexOf(mark, AFrom + anchor); at >= 0; at = AText.indexOf(mark, at + 1)) {
        if (StartsWithFolded(AText, at - anchor, ALower))
            return at - anchor;
    }
    return -1;
}

qsizetype FindTagStart(QStringView AText, QLatin1StringView AName, qsizetype AFrom)
{
    const qsizetype n = AText.size();
    for (qsizetype at = AText.indexOf(u'<', AFrom); at >= 0; at = AText.indexOf(u'<', at + 1)) {
        const qsizetype after = at + 1 + AName.size();
        // The name must not run on into a longer word: "a" matches "<a>" and "<A href", but not
        // "<abbr".
        if (StartsWithFolded(AText, at + 1, AName) && (after >= n || !IsWord(AText[after].unicode())))
            return at;
    }
    return -1;
}

qsizetype TTagRunFinder::ScanSpecial(QStringView AText, qsizetype AFrom)
{
    const char16_t *p = AText.utf16();
    const qsizetype n = AText.size();
    qsizetype i = AFrom;
    // Returns n when no '>' or quote follows.
    while (i < n && p[i] != u'>' && p[i] != u'"' && p[i] != u'\'')
        ++i;
    return i;
}

qsizetype TTagRunFinder::NextSpecial(QStringView AText, qsizetype AFrom)
{
    // No special character lies between any point of the last scanned run and its end, so a start
    // inside it gets the same end without reading again. The initial -1/-2 make that range empty.
    if (AFrom >= FRunFrom && AFrom <= FRunEnd)
        return FRunEnd;
    FRunFrom = AFrom;
    FRunEnd = ScanSpecial(AText, AFrom);
    return FRunEnd;
}

qsizetype TTagRunFinder::End(QStringView AText, qsizetype AFrom, bool &AClosed)
{
    const char16_t *p = AText.utf16();
    const qsizetype n = AText.size();
    QVarLengthArray<qsizetype, 16> opened;
    qsizetype result = n;
    bool closed = false;
    for (qsizetype i = NextSpecial(AText, AFrom); i < n;) {
        if (p[i] == u'>') {
            result = i;
            closed = true;
            break;
        }
        // This quote was reached by an earlier tag, which already followed the rest of the run
        // from it; that result holds here too.
        if (const auto it = FQuoteEnds.constFind(i); it != FQuoteEnds.constEnd()) {
            result = it->first;
            closed = it->second;
            break;
        }
        // Every quote visited is remembered under the final result, so a later tag that reaches it
        // stops at once.
        opened.append(i);
        const qsizetype close = (p[i] == u'"' ? FDouble : FSingle).Next(AText, i + 1);
        // The quote never closes: the run stops before it and is not closed.
        if (close < 0) {
            result = i;
            break;
        }
        // Reached once per opening quote (the answer is remembered below).
        i = ScanSpecial(AText, close + 1);
    }
    for (const qsizetype q : opened)
        FQuoteEnds.insert(q, {result, closed});
    AClosed = closed;
    return result;
}

} // namespace HtmlScan
