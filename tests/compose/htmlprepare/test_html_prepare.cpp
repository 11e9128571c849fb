// The body of an outgoing message as reshaped for mail readers, and how the
// editor page's answer is read. No browser here: the page's side is covered by
// the editor host's tests.

#include "uEditorScript.h"
#include "uHtmlPrepare.h"
#include "uJsonUtils.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The style AddInlineImageStyle puts first on an img tag, and only on one that has no style
// attribute at all.
const QString kImgStyle = QStringLiteral("style=\"display: inline; vertical-align: middle; border: 0;\"");

// Expected wrapping for a centred paragraph: a table with no border, padding or spacing, centred
// both by attributes and by CSS.
QString CenteredTable(const QString &paragraph)
{
    return QStringLiteral("<table align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" style=\"margin: 0 auto;\">"
                          "<tr><td align=\"center\" style=\"text-align: center;\">")
           + paragraph + QStringLiteral("</td></tr></table>");
}

// Steps 3 to 6 as the sending path runs them, without the line wrapping.
QString ThroughStep6(const QString &html)
{
    // Runs the same order as sending: line-break characters become spaces, then align attributes
    // are added, then images are styled, then centred paragraphs are wrapped.
    return WrapCenteredParagraphs(AddInlineImageStyle(ConvertParagraphAlignStyle(ReplaceLineBreakCharacters(html))));
}

// Name is printed on a failure; In is the input; Out is the exact expected output.
struct TStepCase
{
    const char *Name;
    QString In;
    QString Out;
};

TEST(HtmlPrepare, AlignsCentresAndStylesAsMailReadersNeed)
{
    // The align attribute goes before any existing attributes and the style text is kept as it
    // was. A justified paragraph gets nothing. In "\r\n", each character becomes its own space, so
    // that pair gives two spaces.
    const TStepCase cases[] = {
        {"right-aligned paragraph gains align first, text unchanged",
         "<p style=\"text-align: right;\">Cordialement</p>",
         "<p align=\"right\" style=\"text-align: right;\">Cordialement</p>"},
        {"left-aligned paragraph among other declarations",
         "<p class=\"x\" style=\"color: red; text-align:left; margin: 0px;\">A</p>",
         "<p align=\"left\" class=\"x\" style=\"color: red; text-align:left; margin: 0px;\">A</p>"},
        {"centred paragraph gains align and is wrapped in the centred table",
         "<p style=\"text-align: center;\">Milieu</p>",
         CenteredTable("<p align=\"center\" style=\"text-align: center;\">Milieu</p>")},
        {"a paragraph already carrying align=center is wrapped as is",
         "<p align=\"center\">Titre</p>", CenteredTable("<p align=\"center\">Titre</p>")},
        {"justified paragraph is left alone", "<p style=\"text-align: justify;\">J</p>",
         "<p style=\"text-align: justify;\">J</p>"},
        {"an image without style gets the inline style as first attribute",
         "<img src=\"cid:img0001@tolvi\" alt=\"logo\">", "<img " + kImgStyle + " src=\"cid:img0001@tolvi\" alt=\"logo\">"},
        {"an image with any style is unchanged", "<img src=\"a.png\" style=\"width: 20px\">",
         "<img src=\"a.png\" style=\"width: 20px\">"},
        {"a line break inside pre becomes a space", "<pre>ligne 1\r\nligne 2\nligne 3</pre>",
         "<pre>ligne 1  ligne 2 ligne 3</pre>"},
        {"tabs, NEL and the Unicode separators become spaces",
         QString("<p>a\tb") + QChar(0x85) + "c" + QChar(0x2028) + "d" + QChar(0x2029) + "e</p>", "<p>a b c d e</p>"},
    };
    for (const TStepCase &c : cases)
        EXPECT_EQ(ThroughStep6(c.In), c.Out) << c.Name;
}

TEST(HtmlPrepare, BreaksLinesOnlyWhereABreakIsHarmless)
{
    // Sixty characters put the next tag near column 72. For example, "<td width=\"1\" " ends at
    // 60+14=74, the first allowed point past 72, so the break falls there. The earlier space after
    // "<td", at 64, is passed over.
    const QString sixty(60, QLatin1Char('x'));
    // Text with no allowed point is never broken, however long. In the apostrophe case, the space
    // after "message" falls at 82 and takes the break, because an apostrophe not following "="
    // opens no quoted value.
    const TStepCase cases[] = {
        {"300 characters of text stay on one line", QString(300, QLatin1Char('m')), QString(300, QLatin1Char('m'))},
        {"a long tag is broken after its end", "<p>" + QString(80, QLatin1Char('a')) + "</p><p>b</p>",
         "<p>" + QString(80, QLatin1Char('a')) + "</p>\r\n<p>b</p>"},
        {"a break between attributes after a space", sixty + "<td width=\"1\" height=\"2\" class=\"cellule\">",
         sixty + "<td width=\"1\" \r\nheight=\"2\" class=\"cellule\">"},
        {"a ';' between attributes outside quotes", sixty + "<td nowrap;width=1;height=2;x>",
         sixty + "<td nowrap;width=1;\r\nheight=2;x>"},
        {"an href holding ';' is never broken: the break waits for the tag's end",
         sixty + "<a href=\"https://exemple.fr/p;a=1;b=2;c=3;d=4\">lien</a>",
         sixty + "<a href=\"https://exemple.fr/p;a=1;b=2;c=3;d=4\">\r\nlien</a>"},
        {"no break inside quoted values, even after ';', a space or '>'",
         "<p>" + sixty + "<img alt=\"a > b; c d\" style=\"margin: 0; border: 0;\" title='l\"x y'>",
         "<p>" + sixty + "<img alt=\"a > b; c d\" \r\nstyle=\"margin: 0; border: 0;\" title='l\"x y'>"},
        {"an apostrophe that opens no value does not stop the breaks",
         "<!-- l'ancien message" + sixty + " -->", "<!-- l'ancien message" + sixty + " \r\n-->"},
    };
    for (const TStepCase &c : cases)
        EXPECT_EQ(WrapHtmlLines(c.In), c.Out) << c.Name;
}

TEST(HtmlPrepare, ManyShortTagsAreBrokenIntoLinesOfAboutSeventyTwo)
{
    // Sixty copies of "<b>x</b>" make 480 characters, with a '>' at most five characters apart.
    QString html;
    for (int i = 0; i < 60; ++i)
        html += QStringLiteral("<b>x</b>");
    const QStringList lines = WrapHtmlLines(html).split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 5);
    // The last line is left out: it holds whatever is left and can be short.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith(QLatin1Char('>'))) << lines[i].toStdString();
        EXPECT_GE(lines[i].size(), 72);
        EXPECT_LE(lines[i].size(), 72 + 8);
    }
    // Joining the lines back gives the input, so wrapping only inserts "\r\n".
    EXPECT_EQ(lines.join(QString()), html);
}

TEST(HtmlPrepare, RemovingTheInsertedLineBreaksGivesBackTheCentredStep)
{
    // A body as the editor writes it: aligned paragraphs, images, links,
    // styles, text longer than a line, quotes inside values, a quoted message.
    QString html;
    // Forty rounds make the body long enough to need many breaks.
    for (int i = 0; i < 40; ++i) {
        html += QStringLiteral("<p style=\"margin: 0px; text-align: center;\">Titre %1 &amp; \"suite\"</p>\n").arg(i);
        html += QStringLiteral("<p style=\"margin: 0px;\">Bonjour, voici le point n°%1 ; merci de relire "
                               "<a href=\"https://exemple.fr/doc?id=%1;v=2&amp;x=y\" title=\"l'été > hiver\">"
                               "le document</a> avant jeudi.</p>\r\n").arg(i);
        html += QStringLiteral("<p><img src=\"cid:img%1@tolvi\" width=\"120\" height=\"40\"> "
                               "<img style=\"width: 2in\" src=\"cid:x\"></p>").arg(i, 4, 10, QLatin1Char('0'));
        html += QStringLiteral("<blockquote><p style=\"text-align: right;\">-------- Message d'origine --------</p>"
                               "<table style=\"border-collapse: collapse; width: 100%;\"><tr><td>%1</td></tr></table>"
                               "</blockquote>").arg(QString(90, QLatin1Char('z')));
    }
    const QString step6 = ThroughStep6(html);
    const QString shaped = ShapeHtmlForSending(html);
    // Proves that wrapping inserted at least one break.
    EXPECT_NE(shaped, step6);
    // Step 3 has already turned every '\n' into a space, so any "\r\n" in the shaped text was
    // inserted by wrapping. That is why removing them below can give back step 6 exactly.
    EXPECT_FALSE(step6.contains(QLatin1Char('\n')));
    QString unwrapped = shaped;
    unwrapped.remove(QStringLiteral("\r\n"));
    EXPECT_EQ(unwrapped, step6);
    // Every inserted break follows a tag's end, a space or ";", outside quotes.
    for (qsizetype at = shaped.indexOf(QStringLiteral("\r\n")); at >= 0;
         at = shaped.indexOf(QStringLiteral("\r\n"), at + 2)) {
        const QChar before = shaped.at(at - 1);
        EXPECT_TRUE(before == QLatin1Char('>') || before == QLatin1Char(' ') || before == QLatin1Char(';'))
            << shaped.mid(at - 20, 22).toStdString();
    }
    // Spot checks that the ';' and "&amp;" inside the quoted href never took a break.
    EXPECT_FALSE(shaped.contains(QStringLiteral("v=2&amp;\r\n")));
    EXPECT_FALSE(shaped.contains(QStringLiteral("id=1;\r\n")));
}

// The page's answer arrives as JSON text of a string holding the JSON document.
QString PageAnswer(const QByteArray &document) { return JsonQuote(QString::fromUtf8(document)); }

TEST(HtmlPrepare, ReadsThePageAnswerOrReportsItUnusable)
{
    // ScriptOk says whether the page script ran; Ok, Html and Images are what DecodePreparedHtml
    // must give back.
    struct TCase
    {
        const char *Name;
        QString Result;
        bool ScriptOk;
        bool Ok;
        QString Html;
        int Images;
    };
    // The result must be a JSON string whose content parses to an object. A missing or null "html"
    // still counts as usable with an empty body, and entries of "images" that are not objects are
    // skipped, as the 7 is.
    const TCase cases[] = {
        {"script failed", PageAnswer(R"({"html":"<p>x</p>","images":[]})"), false, false, "", 0},
        {"result not a string", R"({"html":"<p>x</p>"})", true, false, "", 0},
        {"null (page function missing)", "null", true, false, "", 0},
        {"string that is not JSON", JsonQuote("<p>x</p>"), true, false, "", 0},
        {"string holding an array", PageAnswer("[1,2]"), true, false, "", 0},
        {"empty editor", PageAnswer(R"({"html":"","images":[]})"), true, true, "", 0},
        {"html missing", PageAnswer(R"({"images":[]})"), true, true, "", 0},
        {"html null", PageAnswer(R"({"html":null})"), true, true, "", 0},
        {"body and two images, one non-object entry skipped",
         PageAnswer(R"({"html":"<p>été 😀</p>","images":[{"contentId":"img0001@tolvi","mimeType":"image/png","base64":"iVBORw0KGgo="},7,{"contentId":"img0002@tolvi","mimeType":"image/gif","base64":"R0lGODlh"}]})"),
         true, true, QString::fromUtf8("<p>été 😀</p>"), 2},
    };
    for (const TCase &c : cases) {
        const TPreparedHtml p = DecodePreparedHtml(c.Result, c.ScriptOk);
        EXPECT_EQ(p.Ok, c.Ok) << c.Name;
        EXPECT_EQ(p.Html, c.Html) << c.Name;
        EXPECT_EQ(p.Images.size(), c.Images) << c.Name;
    }
    // cases[8] is the last case, so this index depends on the table's order.
    const TPreparedHtml p = DecodePreparedHtml(cases[8].Result, true);
    EXPECT_EQ(p.Images[0].ContentId, "img0001@tolvi");
    EXPECT_EQ(p.Images[0].MimeType, "image/png");
    // Data holds the bytes decoded from the entry's base64 field.
    EXPECT_EQ(p.Images[0].Data, QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(p.Images[1].Data, QByteArray("GIF8"
                                           "9a"));
}

TEST(EditorScript, WritesArgumentsAndReadsResults)
{
    EXPECT_EQ(JsBool(true), "true");
    EXPECT_EQ(JsBool(false), "false");
    // JsCall joins its arguments with ", " inside the parentheses, and JsonQuote turns the HTML
    // into a quoted JSON string.
    EXPECT_EQ(JsCall("InsertSignatureBlockAt", {JsonQuote("<p>Jean</p>"), JsBool(true), JsBool(false)}),
              "InsertSignatureBlockAt(\"<p>Jean</p>\", true, false)");
    EXPECT_EQ(JsCall("GetEditorHtml"), "GetEditorHtml()");
    EXPECT_EQ(JsonUnquote("\"a\\\"b\\\\c\\r\\n\\u00e9\\ud83d\\ude00\""), QString::fromUtf8("a\"b\\c\r\né😀"));
    // Anything that is not a whole JSON string literal, including empty or unterminated input,
    // gives "".
    for (const char *notString : {"null", "true", "12", "{\"a\":1}", "", "\"unterminated", "undefined"})
        EXPECT_EQ(JsonUnquote(notString), "") << notString;
}

} // namespace
