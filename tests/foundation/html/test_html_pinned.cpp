// Outputs of the sanitiser, the text conversion and the image blocker on
// inputs where the order of their steps, the ends of tags and quotes, word
// boundaries and case folding decide the result. Each row was written down
// from the helpers as they stood before they became single-pass scanners, so
// a scanner that reads any of these differently fails here.
#include "uJsonUtils.h"

#include <gtest/gtest.h>

namespace {

// Selects which of the three helpers a pinned row goes through; RunHelper maps each value to one
// call.
enum THelper { kSanitize, kText, kBlock };

// One pinned row: the input and the exact output that the helper named by Helper must return for
// it.
struct TPinned
{
    THelper Helper;
    QString In;
    QString Out;
};

// In the second row, 'onx=' with no value is kept, while the next, quoted handler is removed
// together with its leading space. In the long-s row, the long s folds to 's', so '<ſcript>'
// counts as a script tag and is removed, while the Kelvin sign after it stays as text. Rows for
// the image blocker write the full data URL that replaces each remote source.
const TPinned kPinned[] = {
    {kSanitize, u"a <script>x</script>onclick=\"y\" b"_qs,
     u"a b"_qs},
    {kSanitize, u"<p onx= onclick=\"y\">"_qs,
     u"<p onx=>"_qs},
    {kSanitize, u"<p ona='x onb=\"y'z\">"_qs,
     u"<p ona='x>"_qs},
    {kSanitize, u"<p onx=a onclick=\"b\">"_qs,
     u"<p>"_qs},
    {kSanitize, u"<a\u000Bonmouseover=\"x\"\u000Conload='y'\ronerror=z>"_qs,
     u"<a>"_qs},
    {kSanitize, u"<a\u00A0onclick=\"x\" on_1=2 on=3 onclick = \" spaced \" ONLOAD=\"X\">"_qs,
     u"<a\u00A0onclick=\"x\" on=3>"_qs},
    {kSanitize, u"<a onclick=\"never closed onload='x' onerror=y>"_qs,
     u"<a onclick=\"never closed>"_qs},
    {kSanitize, u"<a onclick='never closed onload=\"x\" onerror=y>"_qs,
     u"<a onclick='never closed>"_qs},
    {kSanitize, u"<a onclick=>x</a> <b onclick= >y</b> <i onfocus=\"a\"\"b\">"_qs,
     u"<a onclick=>x</a> <b onclick= >y</b> <i\"b\">"_qs},
    {kSanitize, u"text on=1 and onward=far, one\ton2=x\n"_qs,
     u"text on=1 and one\n"_qs},
    {kSanitize, u"<SCRIPT\n>a</script ><script>b</SCRIPT>c<script-x>d</script>e<scriptx>f</script>"_qs,
     u"ce<scriptx>f</script>"_qs},
    {kSanitize, u"<\u017Fcript>long s</\u017Fcript>k<script>x</script>\u212A"_qs,
     u"k\u212A"_qs},
    {kSanitize, u"<script>unclosed <script>inner</script>after"_qs,
     u"after"_qs},
    {kSanitize, u"<script src=a.js <b>x</b> no gt"_qs,
     u"<script src=a.js <b>x</b> no gt"_qs},
    {kSanitize, u"<meta http-equiv=refresh><script>a</script><meta charset=x><META HTTP-EQUIV=\"a>b\">t"_qs,
     u"<meta charset=x>t"_qs},
    {kSanitize, u"x<script>\r\n</script>\r\n<p onclick=\"a\"\r\nonload=b>"_qs,
     u"x\r\n<p\r>"_qs},
    {kText, u"<a <br>>x<>y</pre>z<BR/>w"_qs,
     u"x<>y\r\nz\r\nw"_qs},
    {kText, u"a&NBSP;b&nbsp;c&nb\u017Fp;d&nbsp e"_qs,
     u"a b c d&nbsp e"_qs},
    {kText, u"a\r\n\r\n\r\nb\r\n\r\n\r\n\r\n\r\n\r\n\r\nc\r\r\n\r\n\r\n\nd\r\n\r\n"_qs,
     u"a\r\n\r\nb\r\n\r\nc\r\r\n\r\n\nd"_qs},
    {kText, u"<br><br><br><br><br><br><br>x</p></p></p></div>y"_qs,
     u"x\r\n\r\ny"_qs},
    {kText, u"\u0001\t <p> x </p>\r\n\u0000"_qs,
     u"x"_qs},
    {kText, u"a < b > c <br"_qs,
     u"a  c <br"_qs},
    {kText, u"<style>a{}</style>b<script>c</script>d<style>e"_qs,
     u"bde"_qs},
    {kText, u"&lt;br&gt; &amp;nbsp; &#60;p&#62; &#x1F600; &#xD800; &bogus;"_qs,
     u"<br> &nbsp; <p> \U0001F600 &#xD800; &bogus;"_qs},
    {kText, u"<div>one</div><div>two</div>\r\n\r\n<p>three</p>"_qs,
     u"one\r\ntwo\r\n\r\nthree"_qs},
    {kBlock, u"<img src=\"http://a/1\" alt='>' src2=x><img alt=\"never closed src=\"http://b/2\"> tail"_qs,
     u"<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\" alt='>' src2=x><img alt=\"never closed src=\"http://b/2\"> tail"_qs},
    {kBlock, u"<IMG SRC=HTTP://a/3 width=1><imgx src=\"http://c/4\"><img-x src=\"http://d/5\"><source src='https://e/6'>"_qs,
     u"<IMG SRC=data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw== width=1><imgx src=\"http://c/4\"><img-x src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\"><source src='data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw=='>"_qs},
    {kBlock, u"<img src=\"http://f/7\""_qs,
     u"<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\""_qs},
    {kBlock, u"<img src = ' https://g/8 ' srcset=\"cid:a 1x\"><img srcset='http://h/9 2x' src=\"cid:b\"><img srcset=http://i/10>"_qs,
     u"<img src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==' srcset=\"cid:a 1x\"><img src=\"cid:b\"><img>"_qs},
    {kBlock, u"<base href=\"http://j/\"><basex href=x><BASE HREF='k' <b>x</b><base"_qs,
     u"<basex href=x>x</b>"_qs},
    {kBlock, u"url(  \"https://k/1\"  ) uRl(HTTPS://l/2) url(http://m/3'x) url('http://n/4\") url(http://o/5"_qs,
     u"url(data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==) url(data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==) url(http://m/3'x) url('http://n/4\") url(http://o/5"_qs},
    {kBlock, u"<div style=\"background:url(http://p/6)\"><img data-src=\"http://q/7\" src=\"data:x\"></div>"_qs,
     u"<div style=\"background:url(data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==)\"><img data-src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\" src=\"data:x\"></div>"_qs},
    {kBlock, u"<img src=\"javascript:x\" src='ftp://r/8'><img src=\"HTTPS://s/9?a=\"b\">"_qs,
     u"<img src=\"javascript:x\" src='ftp://r/8'><img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\"b\">"_qs},
    {kBlock, u"<\u017Fource src=\"http://t/10\"><img\u00E9 src=\"http://u/11\">"_qs,
     u"<\u017Fource src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\"><img\u00E9 src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==\">"_qs},
};

// Sends one input to the helper named by AHelper. The empty string after the switch is returned
// only for a value outside the enum.
QString RunHelper(THelper AHelper, const QString &AIn)
{
    switch (AHelper) {
    case kSanitize:
        return SanitizeHtml(AIn);
    case kText:
        return HtmlToText(AIn);
    case kBlock:
        return BlockRemoteImages(AIn);
    }
    return QString();
}

TEST(HtmlPinned, SameOutputAsBefore)
{
    // EXPECT_EQ keeps checking the remaining rows after a failure, and the message prints the
    // helper number and the input so the failing row can be found.
    for (const TPinned &c : kPinned)
        EXPECT_EQ(RunHelper(c.Helper, c.In), c.Out) << "helper " << int(c.Helper) << ": " << c.In.toStdString();
}

// Large inputs with nothing to change must come back as the same shared string; isSharedWith fails
// for a fresh copy even when its text is equal.
TEST(HtmlPinned, InputLeftAloneWhenNothingMatches)
{
    // Nothing to change: the same text comes back, not a copy.
    const QString plain = u"<p class=\"x\">Bonjour, voici le texte.</p>\r\n"_qs.repeated(1000);
    // The text holds tags and attributes, but no handler, script, meta or remote source, so both
    // helpers return their input itself.
    EXPECT_TRUE(SanitizeHtml(plain).isSharedWith(plain));
    EXPECT_TRUE(BlockRemoteImages(plain).isSharedWith(plain));
    const QString words = QString::fromUtf8("Bonjour, voici le texte sans balise.");
    // Text without any tag or entity passes HtmlToText unchanged, and the next line checks that it
    // is returned without a copy.
    EXPECT_EQ(HtmlToText(words), words);
    EXPECT_TRUE(HtmlToText(words).isSharedWith(words));
    const QString oneLine = u"<p>a</p>"_qs.repeated(1000);
    // One long line of tags has no line break to collapse, so CollapseHtmlWhitespace returns the
    // input itself.
    EXPECT_TRUE(CollapseHtmlWhitespace(oneLine).isSharedWith(oneLine));
}

} // namespace
