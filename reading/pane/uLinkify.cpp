#include "uLinkify.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &UrlExpression()
{
    // Addresses that follow a letter, digit, underscore, at sign or period
    // are parts of something else (an e-mail address, a longer word).
    static const QRegularExpression re(QStringLiteral("(?<![\\w@.])((?:https?://|www\\.)[^\\s<>\"']+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool HasAddressHint(QStringView AText)
{
    // A cheap pre-filter only: "://" of any scheme passes it, even though the expression then
    // matches nothing.
    return AText.contains(u"://") || AText.contains(u"www.", Qt::CaseInsensitive);
}

bool IsAsciiAlnum(QChar c)
{
    // ASCII only: any other character ends a tag name.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Index of the ">" that ends the tag opened at AStart ("<"), or the last index
// of the text when there is none. A quoted attribute value (a quote right
// after "=", blanks allowed between) is skipped whole: a ">" inside it does
// not end the tag.
qsizetype TagEnd(const QString &AHtml, qsizetype AStart)
{
    const qsizetype n = AHtml.size();
    // A comment ends only at "-->", so a ">" inside it does not end the tag; the index of that
    // last ">" is returned.
    if (AHtml.mid(AStart, 4) == QLatin1String("<!--")) {
        const qsizetype close = AHtml.indexOf(QLatin1String("-->"), AStart + 4);
        return close < 0 ? n - 1 : close + 2;
    }
    bool afterEquals = false;
    for (qsizetype i = AStart + 1; i < n; ++i) {
        const QChar c = AHtml[i];
        if (c == u'>')
            return i;
        if (c == u'=') {
            afterEquals = true;
            continue;
        }
        if (c.isSpace())
            continue;
        // <a title="x>y"> jumps to the closing quote, so the ">" inside the value is skipped.
        if (afterEquals && (c == u'"' || c == u'\'')) {
            const qsizetype close = AHtml.indexOf(c, i + 1);
            if (close < 0)
                return n - 1;
            i = close;
        }
        // Any other character ends the value context, so a quote that follows "a=b" does not start
        // a value.
        afterEquals = false;
    }
    return n - 1;
}

} // namespace

int CountChar(const QString &AText, QChar AChar)
{
    return int(AText.count(AChar));
}

QString TrimUrlTail(const QString &AUrl)
{
    QString url = AUrl;
    static const char *const kEntities[] = {"&nbsp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#160;"};
    for (const char *entity : kEntities) {
        const qsizetype at = url.indexOf(QLatin1String(entity), 0, Qt::CaseInsensitive);
        if (at >= 0)
            url.truncate(at);
    }
    while (!url.isEmpty()) {
        const QChar c = url.back();
        if (QStringView(u"!,.:;?").contains(c)) {
            url.chop(1);
        } else if ((c == u')' && CountChar(url, u')') > CountChar(url, u'('))
                   || (c == u']' && CountChar(url, u']') > CountChar(url, u'['))
                   || (c == u'}' && CountChar(url, u'}') > CountChar(url, u'{'))) {
            url.chop(1);
        } else {
            break;
        }
    }
    return url;
}

QString TUrlEvaluator::Evaluate(const QRegularExpressionMatch &AMatch)
{
    const QString v = AMatch.captured(0);
    const QString url = TrimUrlTail(v);
    // Characters trimmed from the end are put back as text after the link.
    const QString tail = v.mid(url.size());
    QString href;
    if (url.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        if (url.indexOf(u'.', 5) < 0)
            return v;
        href = QStringLiteral("https://") + url;
    } else {
        const qsizetype schemeLength = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? 8 : 7;
        if (url.size() <= schemeLength)
            return v;
        href = url;
    }
    // The address holds no "<", ">", quote or blank: nothing to escape.
    return QStringLiteral("<a href=\"") + href + QStringLiteral("\">") + url + QStringLiteral("</a>") + tail;
}

QString LinkifyHtml(const QString &AHtml)
{
    if (!HasAddressHint(AHtml))
        return AHtml;
    const QRegularExpression &re = UrlExpression();
    QString out;
    // The extra eighth leaves room for the added markup.
    out.reserve(AHtml.size() + AHtml.size() / 8);
    int anchorDepth = 0;
    QString rawTextElement;

    const auto linkifySegment = [&](const QString &ASegment) {
        // The whole segment is copied unchanged inside an anchor or a raw-text element.
        if (anchorDepth > 0 || !rawTextElement.isEmpty() || !HasAddressHint(ASegment)) {
            out += ASegment;
            return;
        }
        qsizetype last = 0;
        for (auto it = re.globalMatch(ASegment); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(ASegment).mid(last, m.capturedStart(0) - last);
            out += TUrlEvaluator::Evaluate(m);
            last = m.capturedEnd(0);
        }
        out += QStringView(ASegment).mid(last);
    };

    const qsizetype n = AHtml.size();
    qsizetype p = 0;
    qsizetype s = 0;
    while (p < n) {
        if (AHtml[p] != u'<') {
            ++p;
            continue;
        }
        if (p > s)
            linkifySegment(AHtml.mid(s, p - s));
        const qsizetype e = TagEnd(AHtml, p);
        // For a tag that is never closed, e is the last index, so the rest of the input is copied
        // as that tag.
        const QStringView tag = QStringView(AHtml).mid(p, e - p + 1);
        out += tag;
        // Comments and "<!"/"<?" declarations change no state; "<>" is too short to name anything.
        if (tag.size() > 2 && tag[1] != u'!' && tag[1] != u'?') {
            const bool closing = tag[1] == u'/';
            qsizetype i = closing ? 2 : 1;
            const qsizetype nameStart = i;
            while (i < tag.size() && IsAsciiAlnum(tag[i]))
                ++i;
            const QString name = tag.mid(nameStart, i - nameStart).toString().toLower();
            if (name == QLatin1String("a")) {
                if (!closing)
                    ++anchorDepth;
                else if (anchorDepth > 0)
                    --anchorDepth;
            } else if (name == QLatin1String("style") || name == QLatin1String("script")
                       || name == QLatin1String("title") || name == QLatin1String("textarea")) {
                // Only one raw-text element is tracked: inside <script>, a "</style>" does not end
                // it.
                if (!closing)
                    rawTextElement = name;
                else if (rawTextElement == name)
                    rawTextElement.clear();
            }
        }
        // Both indices move past the tag, so the next text segment starts after it.
        p = s = e + 1;
    }
    if (s < n)
        linkifySegment(AHtml.mid(s));
    return out;
}
