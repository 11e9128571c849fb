// Throughput of the HTML helpers on large mail-like HTML of 1, 5, 10 and
// 20 MB: the time must grow linearly, so the "MB/s" column (megabytes of the
// mail per second, one byte per character as the mostly ASCII mail arrives)
// stays level from size to size and the fitted complexity comes out as O(N).

#include "uJsonUtils.h"
#include "uTextDecode.h"

#include <benchmark/benchmark.h>

namespace {

// An HTML mail as a common desktop mail program writes it: a style sheet in
// the head, paragraphs with inline styles and entities, links, remote and
// inline images, a table, a quoted earlier message.
QString MailLikeHtml(qsizetype targetChars)
{
    QString html = QStringLiteral(
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<style><!-- p.MsoNormal{margin:0cm;font-size:11.0pt;font-family:\"Calibri\",sans-serif;}"
        " a:link{color:#0563C1;text-decoration:underline;} --></style></head>"
        "<body lang=\"FR\" link=\"#0563C1\" style=\"word-wrap:break-word\"><div class=\"WordSection1\">\r\n");
    int i = 0;
    while (html.size() < targetChars) {
        ++i;
        html += QStringLiteral(
                    "<p class=\"MsoNormal\"><span style=\"font-size:11.0pt;color:#1F497D\">Bonjour &agrave; "
                    "tous,&nbsp;voici le compte-rendu n&deg;%1 de la r&eacute;union d&#8217;&eacute;quipe. "
                    "Les d&eacute;cisions sont list&eacute;es ci-dessous &mdash; merci de v&eacute;rifier."
                    "<o:p></o:p></span></p>\r\n")
                    .arg(i);
        if (i % 3 == 0)
            html += QStringLiteral("<p class=\"MsoNormal\"><a href=\"https://intranet.example.fr/doc/%1\" "
                                   "onclick=\"track(%1)\">Document %1</a><br>\r\n"
                                   "<img width=\"1\" height=\"1\" src=\"https://track.example.com/o/%1.gif\" "
                                   "alt=\"\"><img src=\"cid:image%1.png@01DA\" style=\"width:2in\"></p>\r\n")
                        .arg(i);
        if (i % 5 == 0)
            html += QStringLiteral("<table border=\"0\" cellpadding=\"0\"><tr><td style=\"padding:0 5.4pt;"
                                   "background:url('https://cdn.example.com/bg.png')\"><p class=\"MsoNormal\">"
                                   "Ligne %1</p></td><td><p>Montant : 1&nbsp;250&nbsp;&euro;</p></td></tr></table>\r\n")
                        .arg(i);
        if (i % 7 == 0)
            html += QStringLiteral("<div style=\"border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0cm 0cm 0cm\">"
                                   "<p class=\"MsoNormal\"><b>De&nbsp;:</b> Jean Dupont &lt;jean@example.fr&gt;<br>"
                                   "<b>Envoy&eacute;&nbsp;:</b> lundi 5 mars 2024 14:07</p></div>\r\n");
    }
    html += QStringLiteral("</div></body></html>");
    return html;
}

// The mail's size in megabytes handled per second.
void SetMegabytesPerSecond(benchmark::State &state, qsizetype bytes)
{
    state.counters["MB/s"] =
        benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

template <QString (*Fn)(const QString &)>
void BM_Html(benchmark::State &state)
{
    const QString html = MailLikeHtml(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Fn(html));
    SetMegabytesPerSecond(state, html.size());
    state.SetComplexityN(state.range(0));
}

void BM_DecodeTextBytes(benchmark::State &state)
{
    const QByteArray bytes = MailLikeHtml(state.range(0)).toUtf8() + "\xE9t\xC3\xA9";
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTextBytes(bytes));
    SetMegabytesPerSecond(state, bytes.size());
    state.SetComplexityN(state.range(0));
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (const int megabytes : {1, 5, 10, 20})
        b->Arg(megabytes * 1000 * 1000);
    b->Unit(benchmark::kMillisecond);
    b->Complexity(benchmark::oN);
}

} // namespace

BENCHMARK(BM_Html<SanitizeHtml>)->Name("SanitizeHtml")->Apply(Sizes);
BENCHMARK(BM_Html<HtmlToText>)->Name("HtmlToText")->Apply(Sizes);
BENCHMARK(BM_Html<BlockRemoteImages>)->Name("BlockRemoteImages")->Apply(Sizes);
BENCHMARK(BM_Html<CollapseHtmlWhitespace>)->Name("CollapseHtmlWhitespace")->Apply(Sizes);
BENCHMARK(BM_DecodeTextBytes)->Name("DecodeTextBytes")->Apply(Sizes);
