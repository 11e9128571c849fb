// HTML helpers of uJsonUtils: pure text functions. The patterns that define
// them are read by linear scanners (uHtmlScan); regular expressions are left
// only for the attributes of a single image tag.

#include "uTextDecode.h"
#include "uHtmlEntities.h"
#include "uHtmlScan.h"
#include "uJsonUtils.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

const QString kDefaultFontStyle = QStringLiteral(
    "<style>body,p,div,td,th,span,li,a{font-family:Aptos,Calibri,\"Segoe UI\",sans-serif;}</style>");
const QString kTransparentPixel =
    QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==");
const QString kPrintHeaderId = QStringLiteral("__tolvi_print_header");

namespace {

using RX = QRegularExpression;
using namespace HtmlScan;

constexpr auto kICase = RX::CaseInsensitiveOption;
constexpr auto kICaseDotAll = RX::CaseInsensitiveOption | RX::DotMatchesEverythingOption;

const RX &Rx(const RX &re)
{
    Q_ASSERT(re.isValid());
    return re;
}

// Copies the text between matches of tagRe and hands each match to edit.
template <typename Edit>
QString EditMatches(const QString &text, const RX &tagRe, Edit edit)
{
    QString out;
    qsizetype copied = 0;
    auto it = tagRe.globalMatch(text);
    if (!it.hasNext())
        return text;
    out.reserve(text.size() + 64);
    while (it.hasNext()) {
        const auto m = it.next();
        out.append(QStringView(text).mid(copied, m.capturedStart() - copied));
        edit(out, m.capturedView());
        copied = m.capturedEnd();
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

// A MIME type safe to put into a data URI inside an attribute value.
bool IsPlainMimeType(const QString &type)
{
    static const RX re(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    return re.match(type).hasMatch();
}

// ---- Passes that remove or shorten matches (ShrinkMatches finders) ----
//
// Each finder reports the matches of one pattern, left to right, as the
// pattern's replacement would find them; the comment names the pattern.

// Meta tags "<meta\b(?:[^>"']++|"[^"]*"|'[^']*')*+>" (any case) whose text
// holds "http-equiv" in any case.
class TMetaHttpEquiv
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        for (qsizetype at = FindTagStart(AText, QLatin1StringView("meta"), AFrom); at >= 0;) {
            bool closed = false;
            const qsizetype end = FRuns.End(AText, at + 5, closed);
            if (!closed) {
                at = FindTagStart(AText, QLatin1StringView("meta"), at + 1);
                continue;
            }
            if (FindFolded(AText.mid(at, end + 1 - at), QLatin1StringView("http-equiv"), 0) >= 0) {
                AStart = at;
                AEnd = end + 1;
                AWith = QStringView();
                return true;
            }
            at = FindTagStart(AText, QLatin1StringView("meta"), end + 1);
        }
        return false;
    }

private:
    TTagRunFinder FRuns;
};

// Script elements "<script\b[^>]*>.*?</script>" (any case, the dot matching
// line breaks).
class TScriptElements
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        const qsizetype at = FindTagStart(AText, QLatin1StringView("script"), AFrom);
        if (at < 0)
            return false;
        // No ">" or no closing tag after this opening: none after a later one either.
        const qsizetype gt = FGreater.Next(AText, at + 7);
        if (gt < 0)
            return false;
        const bool known = FCloseFrom >= 0 && gt + 1 >= FCloseFrom && (FClose < 0 || FClose >= gt + 1);
        if (!known) {
            FCloseFrom = gt + 1;
            FClose = FindFolded(AText, QLatin1StringView("</script>"), gt + 1);
        }
        if (FClose < 0)
            return false;
        AStart = at;
        AEnd = FClose + 9;
        AWith = QStringView();
        return true;
    }

private:
    TCharFinder FGreater{u'>'};
    qsizetype FCloseFrom = -1, FClose = -1;
};

// What may stand before an attribute's name in a tag: a blank, and also a
// "/" or the quote that closes the value before, which a browser reads as a
// separator too ('<svg/onload=...>', '<img src="x"onerror=...>').
bool IsAttributeSeparator(char16_t AChar)
{
    return IsBlank(AChar) || AChar == u'/' || AChar == u'"' || AChar == u'\'';
}

// A place where a handler attribute could start: a separator, then "on" in
// any case and a word character. Without one, no handler pattern matches.
bool HasHandlerStart(QStringView AText)
{
    const char16_t *p = AText.utf16();
    const qsizetype n = AText.size();
    for (qsizetype j = 1; j + 2 < n; ++j) {
        if ((p[j] | 0x20) == u'o' && (p[j + 1] | 0x20) == u'n' && IsAttributeSeparator(p[j - 1]) && IsWord(p[j + 2]))
            return true;
    }
    return false;
}

// Event-handler attributes "[\s/"']on\w+\s*=\s*" followed by a
// double-quoted value ("[^"]*"), a single-quoted one ('[^']*') or a bare one
// ([^\s"'>]+), each its own pattern (any case); a "/" or quote before the
// name stays.
class THandlers
{
public:
    enum EValue { kDouble, kSingle, kBare };
    explicit THandlers(EValue AValue)
        : FValue(AValue), FQuoteChar(AValue == kSingle ? u'\'' : u'"'), FQuote(FQuoteChar)
    {
    }

    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        const char16_t *p = AText.utf16();
        const qsizetype n = AText.size();
        for (qsizetype j = AFrom + 1; j + 2 < n; ++j) {
            if ((p[j] | 0x20) != u'o' || (p[j + 1] | 0x20) != u'n' || !IsAttributeSeparator(p[j - 1])
                || !IsWord(p[j + 2]))
                continue;
            qsizetype k = j + 3;
            while (k < n && IsWord(p[k]))
                ++k;
            while (k < n && IsBlank(p[k]))
                ++k;
            if (k >= n || p[k] != u'=')
                continue;
            ++k;
            while (k < n && IsBlank(p[k]))
                ++k;
            qsizetype end = -1;
            if (FValue == kBare) {
                qsizetype e = k;
                while (e < n && !IsBlank(p[e]) && p[e] != u'"' && p[e] != u'\'' && p[e] != u'>')
                    ++e;
                if (e > k)
                    end = e;
            } else if (k < n && p[k] == FQuoteChar) {
                const qsizetype close = FQuote.Next(AText, k + 1);
                if (close < 0)
                    return false;  // no later value closes either
                end = close + 1;
            }
            if (end < 0)
                continue;
            // A blank goes with the attribute; a "/" or a closing quote stays.
            AStart = IsBlank(p[j - 1]) ? j - 1 : j;
            AEnd = end;
            AWith = QStringView();
            return true;
        }
        return false;
    }

private:
    EValue FValue;
    char16_t FQuoteChar;
    TCharFinder FQuote;
};

// Script and style blocks "<(script|style)\b[^>]*>.*?</\1\s*>" (any case,
// the dot matching line breaks). An opening tag without a closing one is not
// searched again.
class TScriptStyleBlocks
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        static const QLatin1StringView names[2] = {QLatin1StringView("script"), QLatin1StringView("style")};
        const qsizetype n = AText.size();
        for (qsizetype lt = AText.indexOf(u'<', AFrom); lt >= 0; lt = AText.indexOf(u'<', lt + 1)) {
            int which = -1;
            for (int k = 0; k < 2 && which < 0; ++k) {
                const qsizetype after = lt + 1 + names[k].size();
                if (StartsWithFolded(AText, lt + 1, names[k]) && (after >= n || !IsWord(AText[after].unicode())))
                    which = k;
            }
            if (which < 0 || FUnclosed[which])
                continue;
            const QLatin1StringView name = names[which];
            const qsizetype gt = FGreater.Next(AText, lt);
            if (gt < 0)
                return false;  // no opening tag can end any more
            // The first "</name" followed by blanks and ">".
            qsizetype end = -1;
            for (qsizetype c = AText.indexOf(u"</", gt + 1); c >= 0; c = AText.indexOf(u"</", c + 2)) {
                if (!StartsWithFolded(AText, c + 2, name))
                    continue;
                qsizetype k = c + 2 + name.size();
                while (k < n && IsBlank(AText[k].unicode()))
                    ++k;
                if (k < n && AText[k] == u'>') {
                    end = k + 1;
                    break;
                }
            }
            if (end < 0) {
                FUnclosed[which] = true;
                continue;
            }
            AStart = lt;
            AEnd = end;
            AWith = QStringView();
            return true;
        }
        return false;
    }

private:
    bool FUnclosed[2] = {false, false};
    TCharFinder FGreater{u'>'};
};

// Line-break tags "<(br|/p|/div)[^>]*>" (any case), each becoming CR LF.
class TLineBreakTags
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        for (qsizetype lt = AText.indexOf(u'<', AFrom); lt >= 0; lt = AText.indexOf(u'<', lt + 1)) {
            qsizetype after = -1;
            if (StartsWithFolded(AText, lt + 1, QLatin1StringView("br")) || StartsWithFolded(AText, lt + 1, QLatin1StringView("/p")))
                after = lt + 3;
            else if (StartsWithFolded(AText, lt + 1, QLatin1StringView("/div")))
                after = lt + 5;
            if (after < 0)
                continue;
            const qsizetype gt = FGreater.Next(AText, after);
            if (gt < 0)
                return false;
            AStart = lt;
            AEnd = gt + 1;
            AWith = u"\r\n";
            return true;
        }
        return false;
    }

private:
    TCharFinder FGreater{u'>'};
};

// Any other tag "<[^>]+>".
class TTags
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        const qsizetype n = AText.size();
        for (qsizetype lt = AText.indexOf(u'<', AFrom); lt >= 0; lt = AText.indexOf(u'<', lt + 1)) {
            if (lt + 1 >= n || AText[lt + 1] == u'>')
                continue;
            const qsizetype gt = FGreater.Next(AText, lt + 1);
            if (gt < 0)
                return false;
            AStart = lt;
            AEnd = gt + 1;
            AWith = QStringView();
            return true;
        }
        return false;
    }

private:
    TCharFinder FGreater{u'>'};
};

// "&nbsp;" in any case, becoming one space.
bool FindNbsp(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
{
    for (qsizetype at = AText.indexOf(u'&', AFrom); at >= 0; at = AText.indexOf(u'&', at + 1)) {
        if (StartsWithFolded(AText, at + 1, QLatin1StringView("nbsp;"))) {
            AStart = at;
            AEnd = at + 6;
            AWith = u" ";
            return true;
        }
    }
    return false;
}

// Runs of three or more CR LF in a row, each becoming two: what replacing
// every CR LF CR LF CR LF by CR LF CR LF until none is left gives.
bool FindEmptyLineRuns(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
{
    const qsizetype at = AText.indexOf(u"\r\n\r\n\r\n", AFrom);
    if (at < 0)
        return false;
    qsizetype end = at + 6;
    while (end + 1 < AText.size() && AText[end] == u'\r' && AText[end + 1] == u'\n')
        end += 2;
    AStart = at;
    AEnd = end;
    AWith = u"\r\n\r\n";
    return true;
}

// The text without blanks and control characters at both ends, in place.
void TrimControlsInPlace(QString &AText)
{
    // Read through the const buffer: a shared text is copied only when it changes.
    const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
    qsizetype front = 0, e = AText.size();
    while (front < e && p[front] <= 32)
        ++front;
    while (e > front && p[e - 1] <= 32)
        --e;
    if (front == 0 && e == AText.size())
        return;
    if (front >= e) {
        AText.clear();
        return;
    }
    AText.truncate(e);
    if (front > 0)
        AText.remove(0, front);
}

// ---- Remote images ----

// A remote scheme "http:" or "https:" in any case somewhere in the text.
bool HasRemoteScheme(QStringView AText)
{
    for (qsizetype at = AText.indexOf(u':'); at >= 0; at = AText.indexOf(u':', at + 1)) {
        if (StartsWithFolded(AText, at - 4, QLatin1StringView("http"))
            || StartsWithFolded(AText, at - 5, QLatin1StringView("https")))
            return true;
    }
    return false;
}

// Image tags "<(?:img|source)\b(?:[^>"']++|"[^"]*"|'[^']*')*+" (any case),
// the tag's text up to its ">" (or the unclosed quote, or the end).
class TImageTags
{
public:
    bool Next(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd)
    {
        const qsizetype n = AText.size();
        for (qsizetype lt = AText.indexOf(u'<', AFrom); lt >= 0; lt = AText.indexOf(u'<', lt + 1)) {
            qsizetype after = -1;
            if (StartsWithFolded(AText, lt + 1, QLatin1StringView("img")))
                after = lt + 4;
            else if (StartsWithFolded(AText, lt + 1, QLatin1StringView("source")))
                after = lt + 7;
            if (after < 0 || (after < n && IsWord(AText[after].unicode())))
                continue;
            bool closed = false;
            AStart = lt;
            AEnd = FRuns.End(AText, after, closed);
            return true;
        }
        return false;
    }

private:
    TTagRunFinder FRuns;
};

// Base tags "<base\b(?:[^>"']++|"[^"]*"|'[^']*')*+>?" (any case).
class TBaseTags
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        const qsizetype at = FindTagStart(AText, QLatin1StringView("base"), AFrom);
        if (at < 0)
            return false;
        bool closed = false;
        const qsizetype end = FRuns.End(AText, at + 5, closed);
        AStart = at;
        AEnd = closed ? end + 1 : end;
        AWith = QStringView();
        return true;
    }

private:
    TTagRunFinder FRuns;
};

// Opening and closing tags of the elements that submit, embed or load
// another document, and of base and meta: "<" or "</", one of the names in
// any case ended by a blank, "/", ">" or the end, then the tag's run as
// "(?:[^>"']++|"[^"]*"|'[^']*')*+>?" reads it. Each becomes one space, so
// that the text on either side never joins into a new tag or attribute.
class TActiveElementTags
{
public:
    bool operator()(QStringView AText, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd, QStringView &AWith)
    {
        static const QLatin1StringView kNames[] = {
            QLatin1StringView("form"),   QLatin1StringView("input"),    QLatin1StringView("iframe"),
            QLatin1StringView("frame"),  QLatin1StringView("frameset"), QLatin1StringView("object"),
            QLatin1StringView("embed"),  QLatin1StringView("applet"),   QLatin1StringView("param"),
            QLatin1StringView("base"),   QLatin1StringView("meta")};
        const qsizetype n = AText.size();
        for (qsizetype lt = FLess.Next(AText, AFrom); lt >= 0; lt = FLess.Next(AText, lt + 1)) {
            qsizetype i = lt + 1;
            if (i < n && AText[i] == u'/')
                ++i;
            // No name is longer than 8: a longer one is read no further.
            const qsizetype name = i;
            while (i < n && i - name <= 8 && !IsBlank(AText[i].unicode()) && AText[i] != u'/' && AText[i] != u'>')
                ++i;
            const qsizetype length = i - name;
            const bool active = std::any_of(std::begin(kNames), std::end(kNames), [&](QLatin1StringView AName) {
                return AName.size() == length && StartsWithFolded(AText, name, AName);
            });
            if (!active)
                continue;
            bool closed = false;
            const qsizetype end = FRuns.End(AText, i, closed);
            AStart = lt;
            AEnd = closed ? end + 1 : end;
            AWith = u" ";
            return true;
        }
        return false;
    }

private:
    TCharFinder FLess{u'<'};
    TTagRunFinder FRuns;
};

// Replaces every CSS url() naming an http or https address (quoted or not,
// blanks inside the parentheses) by url(replacement), as the pattern
// "url\(\s*(["']?)https?://[^"')]*\1\s*\)" (any case) does. Linear: the scan
// of an unclosed value is shared by every url( inside it.
QString ReplaceRemoteCssUrls(const QString &s, const QString &replacement)
{
    std::vector<std::pair<qsizetype, qsizetype>> matches;  // from, past the ")"
    qsizetype grown = 0;
    qsizetype runFrom = -1, runEnd = -2;  // last run of characters other than quotes and ")"
    const qsizetype n = s.size();
    for (qsizetype at = FindFolded(s, QLatin1StringView("url("), 0); at >= 0;
         at = FindFolded(s, QLatin1StringView("url("), at + 4)) {
        qsizetype i = at + 4;
        while (i < n && IsBlank(s[i].unicode()))
            ++i;
        QChar quote;
        if (i < n && (s[i] == u'"' || s[i] == u'\''))
            quote = s[i++];
        if (StartsWithFolded(s, i, QLatin1StringView("http://")))
            i += 7;
        else if (StartsWithFolded(s, i, QLatin1StringView("https://")))
            i += 8;
        else
            continue;
        if (!(i >= runFrom && i <= runEnd)) {
            runFrom = i;
            runEnd = i;
            while (runEnd < n && s[runEnd] != u'"' && s[runEnd] != u'\'' && s[runEnd] != u')')
                ++runEnd;
        }
        qsizetype k = runEnd;
        if (k >= n)
            continue;
        if (!quote.isNull()) {
            if (s[k] != quote)
                continue;
            ++k;
            while (k < n && IsBlank(s[k].unicode()))
                ++k;
            if (k >= n || s[k] != u')')
                continue;
        } else if (s[k] != u')') {
            continue;
        }
        matches.emplace_back(at, k + 1);
        grown += 5 + replacement.size() - (k + 1 - at);
        at = k + 1 - 4;
    }
    if (matches.empty())
        return s;
    // The result's size is known before it is written: one allocation.
    QString out;
    out.reserve(n + grown);
    qsizetype copied = 0;
    for (const auto &[from, to] : matches) {
        out.append(QStringView(s).mid(copied, from - copied));
        out.append(QLatin1StringView("url("));
        out.append(replacement);
        out.append(u')');
        copied = to;
    }
    out.append(QStringView(s).mid(copied));
    return out;
}

} // namespace

QString StripMetaHttpEquiv(const QString &html)
{
    if (FindFolded(html, QLatin1StringView("http-equiv"), 0) < 0)
        return html;
    QString s = html;
    ShrinkMatches(s, TMetaHttpEquiv());
    return s;
}

QString SanitizeHtml(const QString &html)
{
    // Each step reads what the one before left: the meta tags, the script
    // elements, then the handlers with double-quoted, single-quoted and bare
    // values. All of them only remove text, so they share one buffer.
    QString s = StripMetaHttpEquiv(html);
    ShrinkMatches(s, TScriptElements());
    if (!HasHandlerStart(s))
        return s;
    ShrinkMatches(s, THandlers(THandlers::kDouble));
    ShrinkMatches(s, THandlers(THandlers::kSingle));
    ShrinkMatches(s, THandlers(THandlers::kBare));
    return s;
}

QString StripActiveElements(const QString &html)
{
    QString s = html;
    ShrinkMatches(s, TActiveElementTags());
    return s;
}

QString BlockRemoteImages(const QString &html)
{
    // Each image tag (quoted attribute values may hold ">") is rewritten on its
    // own, so every remote source of the tag goes, whatever the quoting.
    static const RX srcQuoted(QStringLiteral("(\\bsrc\\s*=\\s*([\"']))\\s*https?://.*?(\\2)"), kICaseDotAll);
    static const RX srcBare(QStringLiteral("(\\bsrc\\s*=\\s*)https?://[^\\s\"'>]*"), kICase);
    static const RX srcset(QStringLiteral("\\s+srcset\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s\"'>]+)"), kICase);

    const QString pixelSrc = QStringLiteral("\\1") + kTransparentPixel + QStringLiteral("\\3");
    const QString pixelBare = QStringLiteral("\\1") + kTransparentPixel;
    struct TRewrite
    {
        qsizetype Start, End;
        QString Text;
    };
    std::vector<TRewrite> rewritten;
    qsizetype grown = 0;
    TImageTags tags;
    qsizetype start = 0, end = 0;
    for (qsizetype from = 0; tags.Next(html, from, start, end); from = end) {
        const QStringView tagView = QStringView(html).mid(start, end - start);
        if (!HasRemoteScheme(tagView))
            continue;  // nothing remote in this tag: it stays as it is
        QString tag = tagView.toString();
        tag.replace(Rx(srcQuoted), pixelSrc);
        tag.replace(Rx(srcBare), pixelBare);
        // A srcset naming a remote image is dropped; the tag falls back to src.
        tag = EditMatches(tag, Rx(srcset), [](QString &o, QStringView attr) {
            if (!HasRemoteScheme(attr))
                o.append(attr);
        });
        if (tag == tagView)
            continue;
        grown += tag.size() - (end - start);
        rewritten.push_back({start, end, std::move(tag)});
    }
    // The new text is measured before it is written: one allocation.
    QString s;
    if (rewritten.empty()) {
        s = html;
    } else {
        s.reserve(html.size() + grown);
        qsizetype copied = 0;
        for (const TRewrite &r : rewritten) {
            s.append(QStringView(html).mid(copied, r.Start - copied));
            s.append(r.Text);
            copied = r.End;
        }
        s.append(QStringView(html).mid(copied));
    }
    s = ReplaceRemoteCssUrls(s, kTransparentPixel);
    // A base address would turn every relative reference into a remote one.
    ShrinkMatches(s, TBaseTags());
    return s;
}

QString InlineCidImages(const QString &html, const TJson *attachments)
{
    if (!attachments || !attachments->is_array())
        return html;
    QString s = html;
    for (const auto &a : *attachments) {
        if (!a.is_object())
            throw EInvalidCast(QStringLiteral("Transtypage incorrect"));
        const QString id = JsonStr(&a, QStringLiteral("contentId"), QString());
        if (id.isEmpty())
            continue;
        const QString formA = QStringLiteral("cid:") + id;
        const QString formB = QStringLiteral("cid:<") + id + u'>';
        if (!s.contains(formA, Qt::CaseInsensitive) && !s.contains(formB, Qt::CaseInsensitive))
            continue;
        const QString bytes = JsonStr(&a, QStringLiteral("contentBytes"), QString());
        QString type = JsonStr(&a, QStringLiteral("contentType"), QStringLiteral("application/octet-stream"));
        if (bytes.isEmpty())
            continue;
        // The type comes from the sender: nothing that could leave the attribute.
        if (!IsPlainMimeType(type))
            type = QStringLiteral("application/octet-stream");
        const QString uri = QStringLiteral("data:") + type + QStringLiteral(";base64,") + bytes;
        s.replace(formA, uri, Qt::CaseInsensitive);
        s.replace(formB, uri, Qt::CaseInsensitive);
    }
    return s;
}

QString InjectIntoHtmlHead(const QString &html, const QString &snippet)
{
    const qsizetype head = html.indexOf(u"<head", 0, Qt::CaseInsensitive);
    if (head >= 0) {
        const qsizetype gt = html.indexOf(u'>', head);
        if (gt >= 0)
            return html.left(gt + 1) + snippet + html.mid(gt + 1);
    }
    const qsizetype root = html.indexOf(u"<html", 0, Qt::CaseInsensitive);
    if (root >= 0) {
        const qsizetype gt = html.indexOf(u'>', root);
        if (gt >= 0)
            return html.left(gt + 1) + QStringLiteral("<head>") + snippet + QStringLiteral("</head>")
                   + html.mid(gt + 1);
    }
    return QStringLiteral("<html><head>") + snippet + QStringLiteral("</head><body>") + html
           + QStringLiteral("</body></html>");
}

QString AddDefaultFontStyle(const QString &html) { return InjectIntoHtmlHead(html, kDefaultFontStyle); }

QString HtmlToText(const QString &html)
{
    // Style sheets and scripts are not text: their content goes with the
    // tags. Every step shortens the text, so all of them share one buffer.
    QString s = html;
    ShrinkMatches(s, TScriptStyleBlocks());
    ShrinkMatches(s, TLineBreakTags());
    ShrinkMatches(s, TTags());
    ShrinkMatches(s, FindNbsp);
    DecodeHtmlEntitiesInPlace(s);
    ShrinkMatches(s, FindEmptyLineRuns);
    TrimControlsInPlace(s);
    // Most of a page is markup: the text gives the rest of its buffer back.
    if (s.size() < s.capacity() / 2)
        s.squeeze();
    return s;
}

QString CollapseHtmlWhitespace(const QString &html)
{
    // Same result as removing "\s*[\r\n]+\s*(?=<)|(?<=>)\s*[\r\n]+\s*" and then
    // turning "[\r\n]+" into one space, in one linear pass: a run of white
    // space holding a line break goes whole when a tag precedes or follows
    // it; elsewhere each group of line breaks becomes one space. Text
    // without line breaks comes back as it is.
    const qsizetype firstLf = html.indexOf(u'\n');
    const qsizetype firstCr = html.indexOf(u'\r');
    if (firstLf < 0 && firstCr < 0)
        return html;
    const qsizetype n = html.size();
    const char16_t *src = reinterpret_cast<const char16_t *>(html.utf16());
    // Back to the start of the blank run holding the first line break.
    qsizetype i = firstLf < 0 ? firstCr : (firstCr < 0 ? firstLf : std::min(firstLf, firstCr));
    while (i > 0 && IsBlank(src[i - 1]))
        --i;
    QString out(n, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    std::memcpy(d, src, size_t(i) * sizeof(char16_t));
    char16_t *w = d + i;
    while (i < n) {
        qsizetype e = i;
        while (e < n && !IsBlank(src[e]))
            ++e;
        if (e > i) {
            std::memcpy(w, src + i, size_t(e - i) * sizeof(char16_t));
            w += e - i;
            i = e;
            continue;
        }
        bool hasBreak = false;
        while (e < n && IsBlank(src[e])) {
            hasBreak = hasBreak || src[e] == u'\r' || src[e] == u'\n';
            ++e;
        }
        const bool nearTag = (i > 0 && src[i - 1] == u'>') || (e < n && src[e] == u'<');
        if (!hasBreak) {
            std::memcpy(w, src + i, size_t(e - i) * sizeof(char16_t));
            w += e - i;
        } else if (!nearTag) {
            for (qsizetype k = i; k < e;) {
                if (src[k] == u'\r' || src[k] == u'\n') {
                    *w++ = u' ';
                    while (k < e && (src[k] == u'\r' || src[k] == u'\n'))
                        ++k;
                } else {
                    *w++ = src[k++];
                }
            }
        }
        i = e;
    }
    out.truncate(w - d);
    return out;
}

QString HtmlEscape(const QString &text)
{
    QString s = text;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

QString TextToHtml(const QString &text)
{
    QString s = HtmlEscape(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    s.replace(u'\r', QStringLiteral("<br>"));
    s.replace(u'\n', QStringLiteral("<br>"));
    return s;
}

QString PrintHeaderScript(const QString &from, const QString &to, const QString &cc,
                          const QString &subject, const QString &date)
{
    const auto noQuotes = [](QString s) { return s.remove(u'"'); };
    QString block;
    const auto line = [&block](const QString &label, const QString &value) {
        if (!value.isEmpty())
            block += QStringLiteral("<div><b>") + label + QStringLiteral("</b> ") + HtmlEscape(value)
                     + QStringLiteral("</div>");
    };
    line(QStringLiteral("Objet :"), subject);
    line(QStringLiteral("Date :"), date);
    line(QStringLiteral("De :"), noQuotes(from));
    line(QStringLiteral("À :"), noQuotes(to));
    line(QStringLiteral("Cc :"), noQuotes(cc));
    return QStringLiteral("(function(){var d=document.getElementById('__tolvi_print_header');if(d)return;"
                          "d=document.createElement('div');d.id='__tolvi_print_header';"
                          "d.style.cssText='font-family:Segoe UI,Aptos,sans-serif;font-size:12px;"
                          "border-bottom:1px solid #999;padding-bottom:8px;margin-bottom:12px;';d.innerHTML=")
           + JsonQuote(block, true)
           + QStringLiteral(";if(document.body.firstChild)document.body.insertBefore(d,document.body.firstChild);"
                            "else document.body.appendChild(d);})();");
}

QString RemovePrintHeaderScript()
{
    return QStringLiteral("(function(){var d=document.getElementById('__tolvi_print_header');"
                          "if(d)d.parentNode.removeChild(d);})();");
}
