// The reshaping of an outgoing body (line-break characters, alignment
// attributes, inline image style, centred tables, line wrapping) on a body of
// 2 MB with 5,000 paragraphs as the editor page hands it over: the whole
// chain should stay under 100 ms. Each step is also timed alone.

#include "uHtmlPrepare.h"

#include <benchmark/benchmark.h>

namespace {

// Paragraphs of about 420 characters: plain, centred, right-aligned, with
// links, images and inline styles, as the editor writes them (one line).
QString EditorBody(int paragraphs)
{
    QString html;
    html.reserve(paragraphs * 430);
    for (int i = 0; i < paragraphs; ++i) {
        switch (i % 10) {
        case 0:
            html += QStringLiteral("<p style=\"margin: 0px; text-align: center;\"><strong>Titre de la partie %1</strong>"
                                   " &mdash; r&eacute;sum&eacute; des d&eacute;cisions prises lors de la r&eacute;union"
                                   " hebdomadaire de l'&eacute;quipe comptable.</p>").arg(i);
            break;
        case 3:
            html += QStringLiteral("<p style=\"margin: 0px;\">Voir <a href=\"https://intranet.exemple.fr/docs/%1;"
                                   "version=2?vue=complete&amp;lang=fr\" title=\"Document %1\">le document %1</a> et "
                                   "<img src=\"cid:img%2@tolvi\" width=\"120\" height=\"40\" alt=\"graphique\"> "
                                   "<img src=\"cid:logo@tolvi\" style=\"width: 32px\"> ci-joints.</p>")
                        .arg(i).arg(i % 9999 + 1, 4, 10, QLatin1Char('0'));
            break;
        case 6:
            html += QStringLiteral("<p style=\"margin: 0px; text-align: right;\"><span style=\"color: #1f497d; "
                                   "font-family: Calibri, sans-serif; font-size: 11pt;\">Montant&nbsp;: %1 250,00 "
                                   "&euro;</span></p>").arg(i);
            break;
        default:
            html += QStringLiteral("<p style=\"margin: 0px;\">Bonjour &agrave; tous, voici le point n&deg;%1 de la "
                                   "r&eacute;union d'&eacute;quipe. Les d&eacute;cisions sont list&eacute;es ci-dessous "
                                   "&mdash; merci de v&eacute;rifier les montants et de r&eacute;pondre avant jeudi "
                                   "midi, en copie du service comptable.</p>").arg(i);
        }
    }
    // Pad to 2 MB with one quoted block of longer paragraphs.
    html += QStringLiteral("<blockquote>");
    while (html.size() < 2 * 1024 * 1024)
        html += QStringLiteral("<p>Texte cit&eacute; du message d'origine, conserv&eacute; tel quel pour m&eacute;moire.</p>");
    html += QStringLiteral("</blockquote>");
    return html;
}

const QString &Body()
{
    static const QString body = EditorBody(5000);
    return body;
}

void BM_ShapeHtmlForSending(benchmark::State &state)
{
    const QString &body = Body(); // built before the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(ShapeHtmlForSending(body));
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_ShapeHtmlForSending)->Unit(benchmark::kMillisecond);

// Each step alone, on what the steps before it hand over.
template <int N>
const QString &InputOfStep()
{
    static const QString input = [] {
        QString html = Body();
        QString (*const steps[])(const QString &) = {ReplaceLineBreakCharacters, ConvertParagraphAlignStyle,
                                                     AddInlineImageStyle, WrapCenteredParagraphs};
        for (int i = 0; i < N; ++i)
            html = steps[i](html);
        return html;
    }();
    return input;
}

template <QString (*Step)(const QString &), int N>
void BM_Step(benchmark::State &state)
{
    const QString &input = InputOfStep<N>();
    for (auto _ : state)
        benchmark::DoNotOptimize(Step(input));
}
BENCHMARK_TEMPLATE(BM_Step, ReplaceLineBreakCharacters, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Step, ConvertParagraphAlignStyle, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Step, AddInlineImageStyle, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Step, WrapCenteredParagraphs, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Step, WrapHtmlLines, 4)->Unit(benchmark::kMillisecond);

} // namespace
