/*
 * Turns the compose editor's page into HTML for sending. PrepareHtmlForSendAsync asks the page for
 * a JSON text holding the HTML and its inline images, and DecodePreparedHtml unpacks it.
 * ShapeHtmlForSending then passes the HTML through a fixed chain of rewrites that ends with
 * breaking long lines.
 */
#include "uHtmlPrepare.h"

#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"

#include <QRegularExpression>

const QString kEditorContentUnreadable = QStringLiteral("le contenu de l'éditeur n'a pas pu être lu.");

namespace {

using RX = QRegularExpression;

// Asserts the pattern is valid in debug builds and compiles it at once. Each caller keeps the
// result in a function-local static, so every pattern is built on the first call only.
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
    // A failure at any step returns out as it was. Ok turns true only once the inner document is
    // an object, even one without "html".
    if (!AScriptOk)
        return out;
    // The page returns its JSON document as a string: unquote, then parse again.
    const TJson outer = ParseJson(AResultJson.toUtf8());
    if (!outer.is_string())
        return out;
    const std::string &inner = outer.get_ref<const std::string &>();
    const TJson doc = TJson::parse(inner.data(), inner.data() + inner.size(), nullptr, false);
    if (!doc.is_object())
        return out;
    out.Ok = true;
    out.Html = JsonStr(doc, QStringLiteral("html"), QString());
    const auto images = doc.find("images");
    if (images != doc.end() && images->is_array()) {
        for (const TJson &item : *images) {
            // Image entries that are not objects are skipped, and absent members give empty
            // strings.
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

QString ReplaceLineBreakCharacters(const QString &AHtml)
{
    QString out = AHtml;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Characters below U+0020 (tab, CR and LF included), NEL, U+2028 and U+2029 become spaces,
        // so "a\r\nb" gives "a  b".
        if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return out;
}

QString ConvertParagraphAlignStyle(const QString &AHtml)
{
    static const RX re = Compiled(
        RX(QStringLiteral("<p(\\s[^>]*?style=\"[^\"]*?text-align:\\s*(left|center|right)[^\"]*?\")"),
           RX::CaseInsensitiveOption));
    QString out = AHtml;
    // Example: <p style="text-align: center"> becomes <p align="center" style="text-align:
    // center">. Group 1 is the rest of the tag up to the style's closing quote. Justify and other
    // values are left alone.
    return out.replace(re, QStringLiteral("<p align=\"\\2\"\\1"));
}

QString AddInlineImageStyle(const QString &AHtml)
{
    // The lookahead skips img tags that already carry a style attribute, so <img src="a.png">
    // gains one and a styled image keeps its own.
    static const RX re = Compiled(RX(QStringLiteral("<img(?![^>]*\\sstyle=)([^>]*?)>"), RX::CaseInsensitiveOption));
    QString out = AHtml;
    return out.replace(re, QStringLiteral("<img style=\"display: inline; vertical-align: middle; border: 0;\"\\1>"));
}

QString WrapCenteredParagraphs(const QString &AHtml)
{
    static const RX re = Compiled(RX(QStringLiteral("<p([^>]*?)align=\"center\"([^>]*?)>(.*?)</p>"),
                                     RX::CaseInsensitiveOption | RX::DotMatchesEverythingOption));
    QString out = AHtml;
    // Placed after ConvertParagraphAlignStyle so paragraphs centered by a style match too. The
    // lazy body stops at the first </p>.
    return out.replace(re, QStringLiteral("<table align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
                                          "style=\"margin: 0 auto;\"><tr><td align=\"center\" style=\"text-align: "
                                          "center;\"><p\\1align=\"center\"\\2>\\3</p></td></tr></table>"));
}

QString WrapHtmlLines(const QString &AHtml)
{
    constexpr int kLineLength = 72;
    QString out;
    out.reserve(AHtml.size() + AHtml.size() / 32 + 16);
    int count = 0;
    bool inTag = false;
    char16_t quote = 0;       // the quote that opened the attribute value we are in
    bool afterEquals = false; // inside a tag, the last non-blank character was "="
    // Breaks happen only in markup: after a tag's closing '>', or after a space or ';' between
    // attributes outside quotes. Text between tags is never broken, so a line can pass 72 counted
    // characters until the next such point. Once the count is 72 or more, that point gets "\r\n"
    // and the count restarts.
    for (const QChar ch : AHtml) {
        const char16_t c = ch.unicode();
        out.append(ch);
        if (c == u'\n') {
            count = 0;
            continue;
        }
        if (c != u'\r')
            ++count;
        bool breakable = false;
        if (!inTag) {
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
            // A quote opens a value only after '='. Blanks are allowed in between, because space,
            // tab and CR leave afterEquals unchanged.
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
        if (breakable && count >= kLineLength) {
            out.append(QStringLiteral("\r\n"));
            count = 0;
        }
    }
    return out;
}

QString ShapeHtmlForSending(const QString &APageHtml)
{
    // Newlines become spaces first, so the CRLFs that WrapHtmlLines adds last are the only line
    // breaks in the result.
    QString html = ReplaceLineBreakCharacters(APageHtml);
    html = ConvertParagraphAlignStyle(html);
    html = AddInlineImageStyle(html);
    html = WrapCenteredParagraphs(html);
    return WrapHtmlLines(html);
}

void PrepareHtmlForSendAsync(TEditorHost &AHost, TPrepareHtmlCallback ACallback)
{
    AHost.ExecJS(JsCall(QStringLiteral("PrepareHtmlForSend")),
                 [callback = std::move(ACallback)](const QString &AResult, bool ASuccess) {
                     // The callback runs whatever the outcome, when it is set.
                     TPreparedHtml prepared = DecodePreparedHtml(AResult, ASuccess);
                     if (prepared.Ok)
                         prepared.Html = ShapeHtmlForSending(prepared.Html);
                     if (callback)
                         callback(prepared);
                 });
}
