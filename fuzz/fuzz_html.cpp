// The HTML helpers over any page: sanitising, active elements, remote
// images, head injection, text extraction, whitespace folding, character
// references. Each must end on any input; escaping must read back through
// the entity decoder.

#include "FuzzCheck.h"
#include "uHtmlEntities.h"
#include "uJsonUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    (void)SanitizeHtml(html);
    (void)StripMetaHttpEquiv(html);
    // Only tags go, each for one space: never longer, never a new "<".
    const QString stripped = StripActiveElements(html);
    FUZZ_CHECK(stripped.size() <= html.size());
    FUZZ_CHECK(stripped.count(QLatin1Char('<')) <= html.count(QLatin1Char('<')));
    (void)BlockRemoteImages(html);
    (void)InjectIntoHtmlHead(html, QStringLiteral("<style>p{}</style>"));
    (void)AddDefaultFontStyle(html);
    (void)HtmlToText(html);
    (void)CollapseHtmlWhitespace(html);
    (void)TextToHtml(html);
    (void)DecodeHtmlEntities(html);

    static const TJson attachments = ParseJson(
        R"([{"contentId":"logo@x","contentType":"image/png","contentBytes":"iVBORw0KGgo="},
            {"contentId":"","contentBytes":""},{"contentType":"text/plain"}])");
    (void)InlineCidImages(html, &attachments);

    const QString escaped = HtmlEscape(html);
    FUZZ_CHECK(!escaped.contains(QLatin1Char('<')) && !escaped.contains(QLatin1Char('>')));
    FUZZ_CHECK(DecodeHtmlEntities(escaped) == html);
    return 0;
}
