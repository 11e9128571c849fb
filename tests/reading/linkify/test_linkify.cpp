// Bare addresses of a message's text become anchors; markup, existing
// anchors and raw-text elements stay as they are.

#include "uLinkify.h"

#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print a QString in a failed expectation as quoted text rather than as raw object
// bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// One row of the table: Why is streamed after a failed comparison, so the failure names the case.
struct TCase
{
    const char *Why;
    QString Html;
    // An empty Expected makes the loop compare against Html itself, so no row here can expect an
    // empty result.
    QString Expected; // empty: unchanged
};

TEST(Linkify, Table)
{
    const TCase cases[] = {
        {"no address at all", QStringLiteral("<p>Bonjour</p>"), {}},
        {"plain https", QStringLiteral("voir https://exemple.fr/a?b=1 ici"),
         QStringLiteral("voir <a href=\"https://exemple.fr/a?b=1\">https://exemple.fr/a?b=1</a> ici")},
        {"www without a further dot", QStringLiteral("le site www.exemple est fermé"), {}},
        {"www with host and path gets https", QStringLiteral("<p>www.exemple.fr/doc</p>"),
         QStringLiteral("<p><a href=\"https://www.exemple.fr/doc\">www.exemple.fr/doc</a></p>")},
        {"period and parenthesis stay outside", QStringLiteral("(voir https://exemple.fr/a.)"),
         QStringLiteral("(voir <a href=\"https://exemple.fr/a\">https://exemple.fr/a</a>.)")},
        {"balanced parentheses stay inside", QStringLiteral("https://fr.wikipedia.org/wiki/Paris_(France)"),
         QStringLiteral("<a href=\"https://fr.wikipedia.org/wiki/Paris_(France)\">"
                        "https://fr.wikipedia.org/wiki/Paris_(France)</a>")},
        {"trailing punctuation run", QStringLiteral("Lien : http://a.fr/x!?;,"),
         QStringLiteral("Lien : <a href=\"http://a.fr/x\">http://a.fr/x</a>!?;,")},
        {"inside an existing anchor", QStringLiteral("<a href=\"https://a.fr\">https://a.fr</a> et <A>www.b.fr/x</A>"), {}},
        {"after a closed anchor", QStringLiteral("<a href=\"x\">x</a> https://c.fr/"),
         QStringLiteral("<a href=\"x\">x</a> <a href=\"https://c.fr/\">https://c.fr/</a>")},
        {"style, script, title, textarea",
         QStringLiteral("<style>a{background:url(https://x.fr/i.png)}</style><SCRIPT>var u='http://y.fr/'</SCRIPT>"
                        "<title>https://t.fr/</title><textarea>www.z.fr/q</textarea>"),
         {}},
        {"after a raw-text element", QStringLiteral("<style>p{}</style>https://apres.fr/"),
         QStringLiteral("<style>p{}</style><a href=\"https://apres.fr/\">https://apres.fr/</a>")},
        {"comment", QStringLiteral("<!-- https://cache.fr/ > http://encore.fr/ -->fin"), {}},
        {"attribute", QStringLiteral("<img src=\"https://img.fr/a.png\" alt='http://alt.fr/'>"), {}},
        {"'>' inside a quoted attribute", QStringLiteral("<span title=\"a > b http://x.y/z\">t</span>"), {}},
        {"'>' inside a single-quoted attribute", QStringLiteral("<p data-x = 'a>www.x.fr/y'>ok</p>"), {}},
        {"after an e-mail at sign", QStringLiteral("écrire à contact@www.exemple.fr/"), {}},
        {"after a letter", QStringLiteral("xhttps://exemple.fr/"), {}},
        {"&amp; keeps the query whole", QStringLiteral("https://a.fr/?x=1&amp;y=2 fin"),
         QStringLiteral("<a href=\"https://a.fr/?x=1&amp;y=2\">https://a.fr/?x=1&amp;y=2</a> fin")},
        {"&lt; ends the address", QStringLiteral("&lt;https://a.fr/b&gt;"),
         QStringLiteral("&lt;<a href=\"https://a.fr/b\">https://a.fr/b</a>&gt;")},
        {"&nbsp; ends the address", QStringLiteral("https://a.fr/b&NBSP;suite"),
         QStringLiteral("<a href=\"https://a.fr/b\">https://a.fr/b</a>&NBSP;suite")},
        {"scheme in capitals", QStringLiteral("HTTPS://EXEMPLE.FR/X"),
         QStringLiteral("<a href=\"HTTPS://EXEMPLE.FR/X\">HTTPS://EXEMPLE.FR/X</a>")},
        {"scheme alone", QStringLiteral("https://. rien"), {}},
        {"unclosed tag runs to the end", QStringLiteral("texte <b https://x.fr/"), {}},
        {"unclosed comment", QStringLiteral("<!-- https://x.fr/"), {}},
        {"quotes and angle brackets end the address", QStringLiteral("\"https://a.fr/q\""),
         QStringLiteral("\"<a href=\"https://a.fr/q\">https://a.fr/q</a>\"")},
    };
    // Each case is compared in full, so a stray change anywhere in the output fails the case, not
    // only a change to the anchor.
    for (const TCase &c : cases)
        EXPECT_EQ(LinkifyHtml(c.Html), c.Expected.isEmpty() ? c.Html : c.Expected) << c.Why;
}

// Checks the tail trimming and the parenthesis counting directly, apart from the scanning of
// markup.
TEST(Linkify, TrimUrlTail)
{
    // Pairs of input and trimmed result. An unmatched closer goes and a matched one stays, as with
    // "[1]]" giving "[1]". An entity such as "&#39;" cuts the address at its start. An input made
    // only of dots trims to nothing.
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("https://a.fr/x)."), QStringLiteral("https://a.fr/x")},
        {QStringLiteral("https://a.fr/[1]]"), QStringLiteral("https://a.fr/[1]")},
        {QStringLiteral("https://a.fr/{a}}"), QStringLiteral("https://a.fr/{a}")},
        {QStringLiteral("https://a.fr/&#39;x"), QStringLiteral("https://a.fr/")},
        {QStringLiteral("https://a.fr/&quot;)"), QStringLiteral("https://a.fr/")},
        {QStringLiteral("...."), QString()},
    };
    // The input is streamed after a failure, so the failing pair is named.
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TrimUrlTail(in), out) << in.toStdString();
    // Counts every occurrence, not only a leading one: "a(b(c" holds two '('.
    EXPECT_EQ(CountChar(QStringLiteral("a(b(c"), u'('), 2);
}

} // namespace
