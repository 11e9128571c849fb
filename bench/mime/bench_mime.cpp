// Parse throughput of the display parser over a set of varied messages, with
// GMime parsing (and decoding) the same bytes in the same run. Prints MB/s of
// each and their ratio.

#include "uMimeBuilder.h"
#include "uMimeParser.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <QList>
#include <QRandomGenerator>

#include <cstdio>
#include <map>
#include <string>

namespace {

QByteArray Noise(QRandomGenerator &ARandom, int ASize)
{
    QByteArray b(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        b[i] = char(ARandom.bounded(256));
    return b;
}

QString Prose(QRandomGenerator &ARandom, int AWords)
{
    static const char *const words[] = {"bonjour", "réunion", "budget", "équipe", "the", "meeting", "projet",
                                        "délai", "client", "rapport", "über", "naïve", "<b>", "&amp;", "café"};
    QString out;
    for (int i = 0; i < AWords; ++i) {
        out += QString::fromUtf8(words[ARandom.bounded(int(std::size(words)))]);
        out += i % 12 == 11 ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return out;
}

QByteArray QuotedPrintable(const QByteArray &AData)
{
    QByteArray out;
    int col = 0;
    for (char ch : AData) {
        const unsigned char c = static_cast<unsigned char>(ch);
        QByteArray piece;
        if (c == '\n') {
            out += "\r\n";
            col = 0;
            continue;
        }
        if (c >= 33 && c <= 126 && c != '=')
            piece = QByteArray(1, ch);
        else if (c == ' ')
            piece = " ";
        else
            piece = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        if (col + piece.size() > 75) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    }
    return out;
}

// Sixty messages of six shapes and growing sizes: built HTML mail, inline
// images, attachments, quoted-printable Latin-1, nested multiparts with an
// attached message and a KOI8-R part, and plain 7-bit text.
QList<QByteArray> MakeMessages()
{
    QRandomGenerator random(42);
    QList<QByteArray> out;
    for (int i = 0; i < 60; ++i) {
        const int scale = 1 + i / 6;
        const QString html = QStringLiteral("<html><body><p>") + Prose(random, 200 * scale).toHtmlEscaped() +
                             QStringLiteral("</p><img src=\"cid:img1\"></body></html>");
        switch (i % 6) {
        case 0:
            out << BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org; C <c@z.org>"), QString(),
                                    QStringLiteral("Sujet %1").arg(i), html, {}, {}, false, false);
            break;
        case 1:
            out << BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QStringLiteral("d@y.org"),
                                    QStringLiteral("Images"), html,
                                    {{QStringLiteral("img1"), QStringLiteral("image/png"), Noise(random, 8000 * scale)},
                                     {QStringLiteral("img2"), QStringLiteral("image/jpeg"), Noise(random, 3000 * scale)}},
                                    {}, false, false);
            break;
        case 2:
            out << BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QString(),
                                    QStringLiteral("Pièces jointes"), html, {},
                                    {{QStringLiteral("rapport.pdf"), QStringLiteral("application/pdf"),
                                      Noise(random, 40000 * scale)},
                                     {QStringLiteral("données.csv"), QStringLiteral("text/csv"),
                                      Prose(random, 500 * scale).toUtf8()}},
                                    false, false);
            break;
        case 3: {
            const QByteArray body = Prose(random, 400 * scale).toLatin1();
            out << "From: a@x.org\r\nTo: b@y.org\r\nSubject: =?iso-8859-1?Q?r=E9union?=\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                       QuotedPrintable(body);
            break;
        }
        case 4: {
            const QByteArray inner = "From: c@z.org\r\nSubject: inner\r\nContent-Type: text/plain\r\n\r\n" +
                                     Prose(random, 100 * scale).toUtf8().replace("\n", "\r\n") + "\r\n";
            const QByteArray koi = "\xF0\xD2\xC9\xD7\xC5\xD4 " + QByteArray::number(i);
            QByteArray m = "From: a@x.org\r\nTo: b@y.org\r\nSubject: nested\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\npreamble\r\n--outer\r\n"
                           "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
            m += Prose(random, 150 * scale).toUtf8().replace("\n", "\r\n");
            m += "\r\n--alt\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<p>" + koi + "</p>\r\n--alt--\r\n";
            m += "--outer\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"fwd.eml\"\r\n\r\n";
            m += inner;
            m += "--outer\r\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?w6l0w6kuYmlu?=\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n";
            m += EncodeBase64Lines(Noise(random, 5000 * scale)).toLatin1();
            m += "\r\n--outer--\r\n";
            out << m;
            break;
        }
        default:
            out << "From: a@x.org\r\nTo: b@y.org\r\nSubject: plain\r\n\r\n" +
                       Prose(random, 300 * scale).toLatin1().replace("\n", "\r\n");
            break;
        }
    }
    return out;
}

const QList<QByteArray> &Messages()
{
    static const QList<QByteArray> messages = MakeMessages();
    return messages;
}

qint64 TotalBytes()
{
    qint64 n = 0;
    for (const QByteArray &m : Messages())
        n += m.size();
    return n;
}

void BM_ParseMimeForDisplay(benchmark::State &AState)
{
    for (auto _ : AState) {
        for (const QByteArray &m : Messages()) {
            QString html;
            auto parts = ParseMimeForDisplay(m, html);
            benchmark::DoNotOptimize(parts);
            benchmark::DoNotOptimize(html);
        }
    }
    AState.SetBytesProcessed(AState.iterations() * TotalBytes());
}
BENCHMARK(BM_ParseMimeForDisplay)->Unit(benchmark::kMillisecond);

void DecodePart(GMimeObject *, GMimeObject *APart, gpointer)
{
    if (GMIME_IS_TEXT_PART(APart)) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(APart));
        g_free(text);
    } else if (GMIME_IS_PART(APart)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(APart));
        if (content) {
            GMimeStream *sink = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, sink);
            g_object_unref(sink);
        }
    }
}

// GMime builds the message tree, then every leaf is decoded (transfer
// encoding, and charset for text), which is the work the display parser does.
void BM_GMimeParseAndDecode(benchmark::State &AState)
{
    g_mime_init();
    for (auto _ : AState) {
        for (const QByteArray &m : Messages()) {
            GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.constData(), size_t(m.size()));
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
            if (message) {
                g_mime_message_foreach(message, DecodePart, nullptr);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    AState.SetBytesProcessed(AState.iterations() * TotalBytes());
}
BENCHMARK(BM_GMimeParseAndDecode)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second for the closing comparison.
class TRecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> BytesPerSecond;

    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                BytesPerSecond[run.benchmark_name()] = it->second;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("%lld messages, %.2f MB in all\n", static_cast<long long>(Messages().size()),
                double(TotalBytes()) / 1e6);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.BytesPerSecond.find("BM_ParseMimeForDisplay");
    const auto gmime = reporter.BytesPerSecond.find("BM_GMimeParseAndDecode");
    if (ours != reporter.BytesPerSecond.end() && gmime != reporter.BytesPerSecond.end() && gmime->second > 0) {
        std::printf("ParseMimeForDisplay: %.1f MB/s\nGMime parse+decode:  %.1f MB/s\nratio (ours / GMime): %.2f\n",
                    ours->second / 1e6, gmime->second / 1e6, ours->second / gmime->second);
    }
    return 0;
}
