/*
 * Turns the editor page's answer into a TPreparedHtml and reshapes its HTML for mail readers
 * through a chain of text passes, each taking and returning a whole string. DecodePreparedHtml
 * unwraps the doubly encoded JSON. ShapeHtmlForSending runs the passes in a fixed order: align
 * attributes must exist before centred paragraphs are wrapped, and line wrapping comes last so
 * that it sees the final tags.
 */
#include "uHtmlPrepare.h"

#include "uJsonUtils.h"

#include <QRegularExpression>
#include <algorithm>

const QString kEditorContentUnreadable = QStringLiteral("le contenu de l'éditeur n'a pas pu être lu.");

namespace {

using RX = QRegularExpression;

// Checks the pattern in debug builds and compiles it at once, so each static pattern below pays
// its compile cost only when it is first built.
const RX &Compiled(const RX &re)
{
    Q_ASSERT(re.isValid());
    re.optimize();
    return re;
}

} // namespace

TPreparedHtml DecodePreparedHtml(const QString &AResultJson, bool AScriptOk)
{
    TPreparedHtml out;
    // A failed script gives the default value: Ok false, with empty HTML and no images.
    if (!AScriptOk)
        return out;
    // The page returns its JSON document as a string: unquote, then parse again.
    const TJson outer = ParseJson(AResultJson.toUtf8());
    if (!outer.is_string())
        return out;
    const std::string &inner = outer.get_ref<const std::string &>();
    // The inner text is parsed without exceptions; anything but an object leaves Ok false.
    const TJson doc = TJson::parse(inner.data(), inner.data() + inner.size(), nullptr, false);
    if (!doc.is_object())
        return out;
    // Ok is set once the object is there, even without "html", which then reads as empty text.
    out.Ok = true;
    out.Html = JsonStr(doc, QStringLiteral("html"), QString());
    const auto images = doc.find("images");
    if (images != doc.end() && images->is_array()) {
        for (const TJson &item : *images) {
            // Entries that are not objects are skipped, so Images may hold fewer items than the
            // page sent.
            if (!item.is_object())
                continue;
            TInlineImage image;
            image.ContentId = JsonStr(item, QStringLiteral("contentId"), QString());
            image.MimeType = JsonStr(item, QStringLiteral("mimeType"), QString());
            image.Data = QByteArray::fromBase64(JsonStr(item, QStringLiteral("base64"), QString()).toLatin1());
            out.Images.append(image);
        }
    }
    return out;
}

namespace {
// Every C0 control counts, tab, CR and LF included, plus NEL and the Unicode line and paragraph
// separators.
bool IsLineBreakCharacter(char16_t u) { return u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029; }
} // namespace

QString ReplaceLineBreakCharacters(const QString &AHtml)
{
    const char16_t *begin = reinterpret_cast<const char16_t *>(AHtml.constData());
    const char16_t *end = begin + AHtml.size();
    // Input with no such character comes back unchanged without a copy; otherwise the copy is
    // edited in place from the first hit onward.
    const char16_t *first = std::find_if(begin, end, IsLineBreakCharacter);
    if (first == end)
        return AHtml;
    QString out = AHtml;
    char16_t *data = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = first - begin; i < out.size(); ++i) {
        if (IsLineBreakCharacter(data[i]))
            data[i] = u' ';
    }
    return out;
}

QString ConvertParagraphAlignStyle(const QString &AHtml)
{
    // Group 1 is everything from the whitespace after "<p" to the end of the style that holds
    // text-align; group 2 is the alignment word. Whitespace must follow "p", so <pre> and <param>
    // are untouched. Example: <p class="x" style="text-align: center"> becomes <p align="center"
    // class="x" style="text-align: center">.
    static const RX re = Compiled(
        RX(QStringLiteral("<p(\\s[^>]*?style=\"[^\"]*?text-align:\\s*(left|center|right)[^\"]*?\")"),
           RX::CaseInsensitiveOption));
    QString out = AHtml;
    return out.replace(re, QStringLiteral("<p align=\"\\2\"\\1"));
}

QString AddInlineImageStyle(const QString &AHtml)
{
    // The lookahead skips any img that already has a style attribute anywhere in its tag: <img
    // src="a.png"> becomes <img style="..." src="a.png">.
    static const RX re = Compiled(RX(QStringLiteral("<img(?![^>]*\\sstyle=)([^>]*?)>"), RX::CaseInsensitiveOption));
    QString out = AHtml;
    return out.replace(re, QStringLiteral("<img style=\"display: inline; vertical-align: middle; border: 0;\"\\1>"));
}

QString WrapCenteredParagraphs(const QString &AHtml)
{
    // Matches, across line breaks, from a <p carrying align="center" to the nearest </p>, then
    // rebuilds that same paragraph inside the table. It relies on ConvertParagraphAlignStyle
    // having run, so that paragraphs centred by style are caught too.
    static const RX re = Compiled(RX(QStringLiteral("<p([^>]*?)align=\"center\"([^>]*?)>(.*?)</p>"),
                                     RX::CaseInsensitiveOption | RX::DotMatchesEverythingOption));
    QString out = AHtml;
    return out.replace(re, QStringLiteral("<table align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
                                          "style=\"margin: 0 auto;\"><tr><td align=\"center\" style=\"text-align: "
                                          "center;\"><p\\1align=\"center\"\\2>\\3</p></td></tr></table>"));
}

QString WrapHtmlLines(const QString &AHtml)
{
    // count holds the characters since the last line break, not counting CR. A break goes in only
    // after a tag's closing ">", or after a space or ";" inside a tag and outside quotes, once
    // count has reached 72.
    constexpr int kLineLength = 72;
    const char16_t *data = reinterpret_cast<const char16_t *>(AHtml.constData());
    const qsizetype size = AHtml.size();
    QString out;
    out.reserve(size + size / 32 + 16);
    // Output is appended in chunks, from copied up to each break point.
    qsizetype copied = 0;     // AHtml up to here is in out
    int count = 0;
    bool inTag = false;
    char16_t quote = 0;       // the quote that opened the attribute value we are in
    bool afterEquals = false; // inside a tag, the last non-blank character was "="
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        // A newline resets the count and changes no other state; inside ShapeHtmlForSending none
        // reach this point, so only breaks made here reset the count.
        if (c == u'\n') {
            count = 0;
            continue;
        }
        if (c != u'\r')
            ++count;
        bool breakable = false;
        if (!inTag) {
            // Outside tags only "<" matters and nothing is breakable, so a long run of text stays
            // on one line whatever its length.
            if (c == u'<') {
                inTag = true;
                afterEquals = false;
            }
        } else if (quote) {
            // A quoted value is never broken: a line break inside it would
            // become part of a link, a file name or an alternative text.
            if (c == quote)
                quote = 0;
        } else if (c == u'>') {
            inTag = false;
            breakable = true;
        } else if (c == u'"' || c == u'\'') {
            // A quote opens a value only right after "=", with blanks in between allowed;
            // elsewhere it is just a character.
            if (afterEquals)
                quote = c;
            afterEquals = false;
        } else if (c == u'=') {
            afterEquals = true;
        } else if (c == u' ' || c == u';') {
            breakable = true;
        } else if (c != u'\t' && c != u'\r') {
            afterEquals = false;
        }
        // Example: a tag whose ">" is the 75th character since the last break gets CR LF right
        // after it, and the count restarts at 0.
        if (breakable && count >= kLineLength) {
            out.append(QStringView(AHtml).mid(copied, i + 1 - copied));
            out.append(u"\r\n");
            copied = i + 1;
            count = 0;
        }
    }
    // Whatever follows the last break is appended unchanged.
    out.append(QStringView(AHtml).mid(copied));
    return out;
}

QString ShapeHtmlForSending(const QString &APageHtml)
{
    // Control characters go first, so a newline from the page neither resets WrapHtmlLines' count
    // nor sits inside a quoted value.
    QString html = ReplaceLineBreakCharacters(APageHtml);
    html = ConvertParagraphAlignStyle(html);
    html = AddInlineImageStyle(html);
    html = WrapCenteredParagraphs(html);
    return WrapHtmlLines(html);
}
