/*
 * Tests the HTML-to-text conversion, the whitespace collapser, escaping and the print-header
 * scripts by comparing exact output strings. The collapser is also checked against the two
 * regular-expression replacements it is meant to equal, applied in order to mixed samples.
 */
#include "uJsonUtils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct TCase
{
    const char *Name;
    QString In;
    QString Out;
};

std::string CaseName(const ::testing::TestParamInfo<TCase> &info) { return info.param.Name; }

class HtmlToTextTest : public ::testing::TestWithParam<TCase> {};
TEST_P(HtmlToTextTest, Converts) { EXPECT_EQ(HtmlToText(GetParam().In), GetParam().Out); }

// Line-ending tags become CRLF and runs of empty lines shrink to one. Entities are decoded once,
// so '&amp;lt;' gives '&lt;' and not '<'. The result is trimmed, including control characters at
// either end.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToTextTest,
    ::testing::Values(
        TCase{"Lines", u"a<br>b</p><p>c</p><div>d</div>"_qs, u"a\r\nb\r\nc\r\nd"_qs},
        TCase{"BreakVariants", u"a<BR/>b<br class=x>c</P >d"_qs, u"a\r\nb\r\nc\r\nd"_qs},
        TCase{"AtMostOneEmptyLine", u"a<br><br><br><br><br>b"_qs, u"a\r\n\r\nb"_qs},
        TCase{"Entities", u"caf&eacute; &amp;lt; &NBSP;x&nbsp;&#8364;"_qs, u"café &lt;  x €"_qs},
        TCase{"TrimmedEnds", u"\r\n <p>\u0001 texte </p>\r\n"_qs, u"texte"_qs},
        TCase{"StyleAndScriptContentDropped",
              u"<html><head><style type=\"text/css\">p{color:red}</style></head><body>Bonjour"
              u"<script>var a = '<b>';</script><STYLE>\n.x{}\n</Style >!</body></html>"_qs,
              u"Bonjour!"_qs},
        TCase{"Comments", u"a<!-- note -->b"_qs, u"ab"_qs},
        TCase{"EscapedMarkupStaysText", u"1 &lt; 2 &amp;&amp; <b>3</b> &gt; 2"_qs, u"1 < 2 && 3 > 2"_qs}),
    CaseName);

TEST(CollapseHtmlWhitespace, DropsBreaksNextToTagsAndJoinsText)
{
    // A line break next to a tag vanishes along with the whitespace around it. Inside text, each
    // run of breaks becomes one space and the spaces around it stay, so 'one \r\n two' gives three
    // spaces.
    const TCase cases[] = {
        {"BetweenTags", u"<p>a</p>\r\n  <p>b</p>"_qs, u"<p>a</p><p>b</p>"_qs},
        {"AfterTag", u"<td>\n  text"_qs, u"<td>text"_qs},
        {"BeforeTag", u"text \n <br>"_qs, u"text<br>"_qs},
        {"InsideText", u"one\r\ntwo\n\nthree"_qs, u"one two three"_qs},
        {"SpacesAroundBreakInText", u"one \r\n two"_qs, u"one   two"_qs},
        {"NoBreakNoChange", u"<b> x </b>  <i>"_qs, u"<b> x </b>  <i>"_qs},
        {"TabsAndFormFeeds", u"<a>\t\f\n\t<b>"_qs, u"<a><b>"_qs},
        {"BreakAtEnds", u"\nx\n"_qs, u" x "_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CollapseHtmlWhitespace(c.In), c.Out) << c.Name;
}

TEST(CollapseHtmlWhitespace, MatchesTheRegexDefinition)
{
    // The linear pass against the two replacements it stands for, on mixed input.
    const QString samples[] = {
        u"<div>\r\n\t<p> a \n b </p> \n</div>\n\nend \r x>\n y \n<"_qs,
        u" \n \n <x> \r\r \t y \n"_qs,
        u">\n"_qs,
        u"\n<"_qs,
        u"a\u000B\nb"_qs,
    };
    for (const auto &s : samples) {
        QString expected = s;
        // The first pattern removes break runs next to a tag together with the whitespace around
        // them. It must run before the second, which turns each remaining run of CR or LF into one
        // space; in the other order, breaks next to tags would become spaces.
        expected.replace(QRegularExpression(u"\\s*[\\r\\n]+\\s*(?=<)|(?<=>)\\s*[\\r\\n]+\\s*"_qs), QString());
        expected.replace(QRegularExpression(u"[\\r\\n]+"_qs), u" "_qs);
        EXPECT_EQ(CollapseHtmlWhitespace(s), expected) << s.toStdString();
    }
}

TEST(HtmlEscape, EscapesMarkupNotQuotes)
{
    // Only &, < and > are escaped; quotes stay, and an existing entity is escaped again.
    EXPECT_EQ(HtmlEscape(u"a & <b> \"c\" 'd' &amp;"_qs), u"a &amp; &lt;b&gt; \"c\" 'd' &amp;amp;"_qs);
    EXPECT_EQ(TextToHtml(u"a\rb\nc\r\nd<"_qs), u"a<br>b<br>c<br>d&lt;"_qs);
    // Each CR, LF or CRLF gives one <br>, so LF followed by CR counts as two breaks.
    EXPECT_EQ(TextToHtml(u"\n\r"_qs), u"<br><br>"_qs);
}

TEST(PrintHeaderScript, BuildsEscapedBlock)
{
    // The script inserts a div of escaped header lines as the first child of the body. It checks
    // the element id first, so running it twice adds no second header.
    const QString script = PrintHeaderScript(u"\"Dupont, Jean\" <jean@x.fr>"_qs, u"moi@x.fr"_qs, QString(),
                                             u"Devis <urgent> & \"prix\"\n"_qs, u"05/03/2024 - 14:07:09"_qs);
    const QString literal =
        u"\"<div><b>Objet :</b> Devis &lt;urgent&gt; &amp; \\\"prix\\\"\\n</div>"
        u"<div><b>Date :</b> 05/03/2024 - 14:07:09</div>"
        u"<div><b>De :</b> Dupont, Jean &lt;jean@x.fr&gt;</div>"
        u"<div><b>\\u00C0 :</b> moi@x.fr</div>\""_qs;
    EXPECT_EQ(script,
              u"(function(){var d=document.getElementById('__tolvi_print_header');if(d)return;"
              u"d=document.createElement('div');d.id='__tolvi_print_header';"
              u"d.style.cssText='font-family:Segoe UI,Aptos,sans-serif;font-size:12px;"
              u"border-bottom:1px solid #999;padding-bottom:8px;margin-bottom:12px;';d.innerHTML="_qs
                  + literal
                  + u";if(document.body.firstChild)document.body.insertBefore(d,document.body.firstChild);"
                    u"else document.body.appendChild(d);})();"_qs);
    // With the third argument empty, no 'Cc :' line appears.
    EXPECT_FALSE(script.contains(u"Cc :"_qs));
    // The removal script deletes the header div by the same id and does nothing when it is absent.
    EXPECT_EQ(RemovePrintHeaderScript(),
              u"(function(){var d=document.getElementById('__tolvi_print_header');"
              u"if(d)d.parentNode.removeChild(d);})();"_qs);
}

} // namespace
