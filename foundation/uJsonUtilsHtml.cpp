// HTML helpers of uJsonUtils: pure text functions built on regular expressions.

#include "uTextDecode.h"
#include "uHtmlEntities.h"
#include "uJsonUtils.h"

#include <QRegularExpression>

const QString kDefaultFontStyle = QStringLiteral(
    "<style>body,p,div,td,th,span,li,a{font-family:Aptos,Calibri,\"Segoe UI\",sans-serif;}</style>");
const QString kTransparentPixel =
    QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==");
const QString kPrintHeaderId = QStringLiteral("__tolvi_print_header");

namespace {

using RX = QRegularExpression;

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

bool IsCollapseSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == 0x0B || u == u'\f' || u == u'\r';
}

// A MIME type safe to put into a data URI inside an attribute value.
bool IsPlainMimeType(const QString &type)
{
    static const RX re(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    return re.match(type).hasMatch();
}

// A word character of the patterns these scanners replace (ASCII only, as
// those patterns read them; their blanks are IsCollapseSpace).
bool IsWordCharAt(const QString &s, qsizetype i)
{
    if (i < 0 || i >= s.size())
        return false;
    const char16_t c = s[i].unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The next "<name" (any case) at or after from that is followed by a word
// boundary, or -1.
qsizetype FindTagStart(const QString &s, QStringView name, qsizetype from)
{
    while (from < s.size()) {
        const qsizetype at = s.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        if (!IsWordCharAt(s, at + name.size()))
            return at;
        from = at + 1;
    }
    return -1;
}

// Finds the ends of tags whose attribute values may be quoted and hold ">":
// a tag runs over unquoted text and whole quoted values up to ">", and is not
// closed when it meets a quote that never closes or the end of the text.
// Answers are remembered per quote and per unquoted run, so that text holding
// many unclosed tags is still read once, not once per tag.
class TTagEndFinder
{
public:
    explicit TTagEndFinder(const QString &s) : FText(s) {}

    // One past the ">" closing the tag whose attributes start at from; -1 when
    // the tag is not closed.
    qsizetype End(qsizetype from)
    {
        QList<qsizetype> quotes;
        qsizetype result = -1;
        qsizetype i = NextSpecial(from);
        while (i >= 0) {
            if (FText[i] == u'>') {
                result = i + 1;
                break;
            }
            if (const auto it = FQuoteEnds.constFind(i); it != FQuoteEnds.constEnd()) {
                result = *it;
                break;
            }
            quotes.append(i);
            const qsizetype close = FText.indexOf(FText[i], i + 1);
            if (close < 0)
                break;
            i = ScanSpecial(close + 1);  // reached once per quote: not cached
        }
        for (const qsizetype q : quotes)
            FQuoteEnds.insert(q, result);
        return result;
    }

private:
    // The next ">" or quote at or after from, or -1.
    qsizetype ScanSpecial(qsizetype from) const
    {
        qsizetype i = from;
        const qsizetype n = FText.size();
        while (i < n && FText[i] != u'>' && FText[i] != u'"' && FText[i] != u'\'')
            ++i;
        return i < n ? i : -1;
    }

    // The same for the start of a tag; tags that start in one unquoted run
    // share its scan.
    qsizetype NextSpecial(qsizetype from)
    {
        if (from >= FRunFrom && from <= FRunEnd)
            return FRunSpecial;
        FRunSpecial = ScanSpecial(from);
        FRunFrom = from;
        FRunEnd = FRunSpecial < 0 ? FText.size() : FRunSpecial;
        return FRunSpecial;
    }

    const QString &FText;
    QHash<qsizetype, qsizetype> FQuoteEnds;
    qsizetype FRunFrom = -1, FRunEnd = -2, FRunSpecial = -1;
};

// Removes every "<script ...>...</script>" and "<style ...>...</style>" block
// (any case; the closing tag may have blanks before its ">"). Unclosed blocks
// stay. Linear: an opening tag without a closing one is not searched again.
QString RemoveScriptAndStyleBlocks(const QString &s)
{
    static const QStringView names[2] = {u"script", u"style"};
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    qsizetype gtFrom = -1, gt = -1;  // the last "next >" found, and where its search began
    bool unclosed[2] = {false, false};
    const qsizetype n = s.size();
    while (from < n) {
        const qsizetype lt = s.indexOf(u'<', from);
        if (lt < 0)
            break;
        int which = -1;
        for (int k = 0; k < 2 && which < 0; ++k) {
            const QStringView name = names[k];
            if (QStringView(s).mid(lt + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && !IsWordCharAt(s, lt + 1 + name.size()))
                which = k;
        }
        if (which < 0 || unclosed[which]) {
            from = lt + 1;
            continue;
        }
        const QStringView name = names[which];
        if (!(lt >= gtFrom && lt < gt)) {
            gtFrom = lt;
            gt = s.indexOf(u'>', lt);
        }
        if (gt < 0)
            break;  // no opening tag can end any more
        // The first "</name" followed by blanks and ">".
        qsizetype end = -1;
        for (qsizetype c = s.indexOf(u"</", gt + 1); c >= 0; c = s.indexOf(u"</", c + 2)) {
            if (QStringView(s).mid(c + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            qsizetype k = c + 2 + name.size();
            while (k < n && IsCollapseSpace(s[k]))
                ++k;
            if (k < n && s[k] == u'>') {
                end = k + 1;
                break;
            }
        }
        if (end < 0) {
            unclosed[which] = true;
            from = lt + 1;
            continue;
        }
        out.append(QStringView(s).mid(copied, lt - copied));
        copied = end;
        from = end;
    }
    if (copied == 0)
        return s;
    out.append(QStringView(s).mid(copied));
    return out;
}

// Replaces every CSS url() naming an http or https address (quoted or not,
// blanks inside the parentheses) by url(replacement). Linear: the scan of an
// unclosed value is shared by every url( inside it.
QString ReplaceRemoteCssUrls(const QString &s, const QString &replacement)
{
    QString out;
    qsizetype copied = 0;
    qsizetype runFrom = -1, runEnd = -2;  // last run of characters other than quotes and ")"
    const qsizetype n = s.size();
    for (qsizetype at = s.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
         at = s.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
        qsizetype i = at + 4;
        while (i < n && IsCollapseSpace(s[i]))
            ++i;
        QChar quote;
        if (i < n && (s[i] == u'"' || s[i] == u'\''))
            quote = s[i++];
        const QStringView rest = QStringView(s).mid(i);
        if (rest.startsWith(u"http://", Qt::CaseInsensitive))
            i += 7;
        else if (rest.startsWith(u"https://", Qt::CaseInsensitive))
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
            while (k < n && IsCollapseSpace(s[k]))
                ++k;
            if (k >= n || s[k] != u')')
                continue;
        } else if (s[k] != u')') {
            continue;
        }
        out.append(QStringView(s).mid(copied, at - copied));
        out += QStringLiteral("url(") + replacement + u')';
        copied = k + 1;
        at = k + 1 - 4;
    }
    if (copied == 0)
        return s;
    out.append(QStringView(s).mid(copied));
    return out;
}

} // namespace

QString StripMetaHttpEquiv(const QString &html)
{
    if (!html.contains(u"http-equiv", Qt::CaseInsensitive))
        return html;
    TTagEndFinder tagEnd(html);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = FindTagStart(html, u"<meta", 0); at >= 0;) {
        const qsizetype end = tagEnd.End(at + 5);
        if (end < 0) {
            at = FindTagStart(html, u"<meta", at + 1);
            continue;
        }
        if (QStringView(html).mid(at, end - at).contains(u"http-equiv", Qt::CaseInsensitive)) {
            out.append(QStringView(html).mid(copied, at - copied));
            copied = end;
        }
        at = FindTagStart(html, u"<meta", end);
    }
    if (copied == 0)
        return html;
    out.append(QStringView(html).mid(copied));
    return out;
}

QString SanitizeHtml(const QString &html)
{
    static const RX script(QStringLiteral("<script\\b[^>]*>.*?</script>"), kICaseDotAll);
    static const RX onDouble(QStringLiteral("\\son\\w+\\s*=\\s*\"[^\"]*\""), kICase);
    static const RX onSingle(QStringLiteral("\\son\\w+\\s*=\\s*'[^']*'"), kICase);
    static const RX onBare(QStringLiteral("\\son\\w+\\s*=\\s*[^\\s\"'>]+"), kICase);
    QString s = StripMetaHttpEquiv(html);
    s.replace(Rx(script), QString());
    s.replace(Rx(onDouble), QString());
    s.replace(Rx(onSingle), QString());
    s.replace(Rx(onBare), QString());
    return s;
}

QString BlockRemoteImages(const QString &html)
{
    // Each image tag (quoted attribute values may hold ">") is rewritten on its
    // own, so every remote source of the tag goes, whatever the quoting.
    static const RX imageTag(QStringLiteral("<(?:img|source)\\b(?:[^>\"']++|\"[^\"]*\"|'[^']*')*+"), kICase);
    static const RX srcQuoted(QStringLiteral("(\\bsrc\\s*=\\s*([\"']))\\s*https?://.*?(\\2)"), kICaseDotAll);
    static const RX srcBare(QStringLiteral("(\\bsrc\\s*=\\s*)https?://[^\\s\"'>]*"), kICase);
    static const RX srcset(QStringLiteral("\\s+srcset\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s\"'>]+)"), kICase);
    static const RX remote(QStringLiteral("https?:"), kICase);
    static const RX base(QStringLiteral("<base\\b(?:[^>\"']++|\"[^\"]*\"|'[^']*')*+>?"), kICase);

    const QString pixelSrc = QStringLiteral("\\1") + kTransparentPixel + QStringLiteral("\\3");
    const QString pixelBare = QStringLiteral("\\1") + kTransparentPixel;
    QString s = EditMatches(html, Rx(imageTag), [&](QString &out, QStringView tagView) {
        QString tag = tagView.toString();
        tag.replace(Rx(srcQuoted), pixelSrc);
        tag.replace(Rx(srcBare), pixelBare);
        // A srcset naming a remote image is dropped; the tag falls back to src.
        tag = EditMatches(tag, Rx(srcset), [](QString &o, QStringView attr) {
            if (!remote.match(attr).hasMatch())
                o.append(attr);
        });
        out.append(tag);
    });
    s = ReplaceRemoteCssUrls(s, kTransparentPixel);
    // A base address would turn every relative reference into a remote one.
    s.replace(Rx(base), QString());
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
    // Style sheets and scripts are not text: their content goes with the tags.
    static const RX lineBreak(QStringLiteral("<(br|/p|/div)[^>]*>"), kICase);
    static const RX anyTag(QStringLiteral("<[^>]+>"));
    QString s = RemoveScriptAndStyleBlocks(html);
    s.replace(Rx(lineBreak), QStringLiteral("\r\n"));
    s.replace(Rx(anyTag), QString());
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    s = DecodeHtmlEntities(s);
    const QString three = QStringLiteral("\r\n\r\n\r\n");
    while (s.contains(three))
        s.replace(three, QStringLiteral("\r\n\r\n"));
    return TrimControls(s);
}

QString CollapseHtmlWhitespace(const QString &html)
{
    // Same result as removing "\s*[\r\n]+\s*(?=<)|(?<=>)\s*[\r\n]+\s*" and then
    // turning "[\r\n]+" into one space, in one linear pass: a run of white
    // space holding a line break goes whole when a tag precedes or follows
    // it; elsewhere each group of line breaks becomes one space.
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (!IsCollapseSpace(html[i])) {
            out.append(html[i]);
            ++i;
            continue;
        }
        qsizetype e = i;
        bool hasBreak = false;
        while (e < n && IsCollapseSpace(html[e])) {
            hasBreak = hasBreak || html[e] == u'\r' || html[e] == u'\n';
            ++e;
        }
        const bool nearTag = (i > 0 && html[i - 1] == u'>') || (e < n && html[e] == u'<');
        if (!hasBreak) {
            out.append(QStringView(html).mid(i, e - i));
        } else if (!nearTag) {
            for (qsizetype k = i; k < e;) {
                if (html[k] == u'\r' || html[k] == u'\n') {
                    out.append(u' ');
                    while (k < e && (html[k] == u'\r' || html[k] == u'\n'))
                        ++k;
                } else {
                    out.append(html[k]);
                    ++k;
                }
            }
        }
        i = e;
    }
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
