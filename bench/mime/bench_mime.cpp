// Parse throughput of the display parser on many small messages and on one
// 20 MB message, with GMime parsing (and decoding) the same bytes in the same
// run. Prints MB/s of each and their ratio for both sets.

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

// Returns ASize bytes, each drawn from 0 to 255. The array may start uninitialized because the
// loop writes every byte. ASize 0 gives an empty array.
QByteArray Noise(QRandomGenerator &ARandom, int ASize)
{
    QByteArray b(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        b[i] = char(ARandom.bounded(256));
    return b;
}

// Draws AWords words at random from the fixed list, which mixes accented letters, tag text and
// entity text. This gives escaping and non-ASCII encoding some work.
QString Prose(QRandomGenerator &ARandom, int AWords)
{
    static const char *const words[] = {"bonjour", "réunion", "budget", "équipe", "the", "meeting", "projet",
                                        "délai", "client", "rapport", "über", "naïve", "<b>", "&amp;", "café"};
    QString out;
    for (int i = 0; i < AWords; ++i) {
        out += QString::fromUtf8(words[ARandom.bounded(int(std::size(words)))]);
        // Every twelfth word ends its line. With i counted from 0, words 11, 23 and 35 are
        // followed by a newline and all others by a space. The text therefore always ends with a
        // separator, and 24 words make exactly two lines.
        out += i % 12 == 11 ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return out;
}

// Produces quoted-printable text with CRLF line ends. An input newline becomes a hard line break,
// printable ASCII other than '=' and the space stay as they are, and every other byte becomes '='
// plus two uppercase hex digits.
QByteArray QuotedPrintable(const QByteArray &AData)
{
    QByteArray out;
    int col = 0;
    for (char ch : AData) {
        const unsigned char c = static_cast<unsigned char>(ch);
        QByteArray piece;
        if (c == '\n') {
            out += "\r\n";
            // The soft-break count starts again on each hard line.
            col = 0;
            continue;
        }
        if (c >= 33 && c <= 126 && c != '=')
            piece = QByteArray(1, ch);
        else if (c == ' ')
            piece = " ";
        else
            piece = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        // A soft break "=\r\n" goes before any piece that would push the line past 75 characters.
        // A line thus carries at most 75 characters of content plus the trailing '='. With col at
        // 74, "=E9" (3 characters) breaks first and starts the new line at col 3.
        if (col + piece.size() > 75) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    }
    return out;
}

// Messages of six shapes: built HTML mail, inline images, attachments,
// quoted-printable Latin-1, nested multiparts with an attached message and a
// KOI8-R part, and plain 7-bit text. AScale multiplies the sizes.
QByteArray MakeMessage(QRandomGenerator &ARandom, int AShape, int AScale, int AIndex)
{
    // This is built before the switch for every shape, so each call draws 200 * AScale words from
    // ARandom even for shapes 3, 4 and the default, which do not use it. All later messages depend
    // on that sequence of draws.
    const QString html = QStringLiteral("<html><body><p>") + Prose(ARandom, 200 * AScale).toHtmlEscaped() +
                         QStringLiteral("</p><img src=\"cid:img1\"></body></html>");
    switch (AShape) {
    case 0:
        // Shape 0: the HTML body with both brace lists empty, so no inline or attached parts.
        return BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org; C <c@z.org>"), QString(),
                                QStringLiteral("Sujet %1").arg(AIndex), html, {}, {}, false, false);
    case 1:
        // Shape 1: two inline images named img1 and img2, of 4000 and 1500 random bytes per unit
        // of AScale. The HTML refers only to cid:img1.
        return BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QStringLiteral("d@y.org"),
                                QStringLiteral("Images"), html,
                                {{QStringLiteral("img1"), QStringLiteral("image/png"), Noise(ARandom, 4000 * AScale)},
                                 {QStringLiteral("img2"), QStringLiteral("image/jpeg"), Noise(ARandom, 1500 * AScale)}},
                                {}, false, false);
    case 2:
        // Shape 2: a PDF-typed part of random bytes and a CSV part of prose, one of them with a
        // non-ASCII file name.
        return BuildMimeMessage(QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QString(),
                                QStringLiteral("Pièces jointes"), html, {},
                                {{QStringLiteral("rapport.pdf"), QStringLiteral("application/pdf"),
                                  Noise(ARandom, 8000 * AScale)},
                                 {QStringLiteral("données.csv"), QStringLiteral("text/csv"),
                                  Prose(ARandom, 200 * AScale).toUtf8()}},
                                false, false);
    case 3: {
        // Every accented letter of the word list fits Latin-1, so toLatin1 keeps each as one byte,
        // which QuotedPrintable then turns into an =XX escape.
        const QByteArray body = Prose(ARandom, 400 * AScale).toLatin1();
        return "From: a@x.org\r\nTo: b@y.org\r\nSubject: =?iso-8859-1?Q?r=E9union?=\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(body);
    }
    case 4: {
        // The inner message gets CRLF line ends like the rest and becomes the body of the
        // message/rfc822 part.
        const QByteArray inner = "From: c@z.org\r\nSubject: inner\r\nContent-Type: text/plain\r\n\r\n" +
                                 Prose(ARandom, 100 * AScale).toUtf8().replace("\n", "\r\n") + "\r\n";
        // The index is appended so the KOI8-R text differs from one message to the next.
        const QByteArray koi = "\xF0\xD2\xC9\xD7\xC5\xD4 " + QByteArray::number(AIndex);
        QByteArray m = "From: a@x.org\r\nTo: b@y.org\r\nSubject: nested\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\npreamble\r\n--outer\r\n"
                       "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        m += Prose(ARandom, 150 * AScale).toUtf8().replace("\n", "\r\n");
        m += "\r\n--alt\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<p>" + koi + "</p>\r\n--alt--\r\n";
        m += "--outer\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"fwd.eml\"\r\n\r\n";
        m += inner;
        // The attachment name is an RFC 2047 encoded word inside a quoted parameter.
        m += "--outer\r\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?w6l0w6kuYmlu?=\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n";
        m += EncodeBase64Lines(Noise(ARandom, 2000 * AScale)).toLatin1();
        m += "\r\n--outer--\r\n";
        return m;
    }
    default:
        // Default shape: only From, To and Subject headers, with no MIME headers at all.
        return "From: a@x.org\r\nTo: b@y.org\r\nSubject: plain\r\n\r\n" +
               Prose(ARandom, 300 * AScale).toLatin1().replace("\n", "\r\n");
    }
}

// Many small messages, from 2 to 40 KB, as a mailbox holds them.
QList<QByteArray> MakeSmallMessages()
{
    // The fixed seed gives the same 600 messages on every run, so both parsers, and successive
    // runs, see identical bytes.
    QRandomGenerator random(42);
    QList<QByteArray> out;
    for (int i = 0; i < 600; ++i)
        out << MakeMessage(random, i % 6, 1 + (i / 6) % 3, i);
    return out;
}

// One message of about 20 MB: an HTML body of 3 MB in quoted-printable with
// its plain-text alternative, and a 15 MB Base64 attachment.
QList<QByteArray> MakeLargeMessage()
{
    QRandomGenerator random(7);
    QByteArray html = "<html><body>";
    // Paragraphs of 60 words are added until the HTML reaches 3,000,000 bytes, so it ends slightly
    // past that.
    while (html.size() < 3 * 1000 * 1000)
        html += "<p>" + Prose(random, 60).toHtmlEscaped().toUtf8() + "</p>\n";
    html += "</body></html>";
    // The plain-text alternative is derived from the same HTML, so both alternatives carry the
    // same prose.
    const QByteArray plain = HtmlToPlainText(QString::fromUtf8(html)).toUtf8();
    QByteArray m = "From: a@x.org\r\nTo: b@y.org\r\nSubject: gros message\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"=_mixed_0123456789\"\r\n\r\n"
                   "This is a multi-part message in MIME format.\r\n\r\n--=_mixed_0123456789\r\n"
                   "Content-Type: multipart/alternative; boundary=\"=_alt_0123456789\"\r\n\r\n"
                   "--=_alt_0123456789\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += QuotedPrintable(plain);
    m += "\r\n--=_alt_0123456789\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += QuotedPrintable(html);
    m += "\r\n--=_alt_0123456789--\r\n\r\n--=_mixed_0123456789\r\n"
         "Content-Type: application/zip; name=\"archive.zip\"\r\n"
         "Content-Disposition: attachment; filename=\"archive.zip\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    // 15,000,000 / 4 * 3 = 11,250,000 random bytes, whose Base64 is 15,000,000 characters before
    // line breaks. The integer division is exact here because 15,000,000 divides by 4.
    m += EncodeBase64Lines(Noise(random, 15 * 1000 * 1000 / 4 * 3)).toLatin1();
    m += "\r\n--=_mixed_0123456789--\r\n";
    return {m};
}

const QList<QByteArray> &Messages(int ASet)
{
    // Function-local statics: each set is built once, on the first call, and then shared by both
    // benchmarks. main's size printout makes that first call before any timing. Any ASet other
    // than 0 returns the large set.
    static const QList<QByteArray> small = MakeSmallMessages();
    static const QList<QByteArray> large = MakeLargeMessage();
    return ASet == 0 ? small : large;
}

// Indexed by set number, 0 or 1, as in Messages.
const char *const kSetNames[] = {"many small messages", "one 20 MB message"};

// The byte count of one pass over a set, used for the bytes-per-second figures.
qint64 TotalBytes(int ASet)
{
    qint64 n = 0;
    for (const QByteArray &m : Messages(ASet))
        n += m.size();
    return n;
}

void BM_ParseMimeForDisplay(benchmark::State &AState)
{
    // Argument 0 or 1 selects the message set registered below.
    const int set = int(AState.range(0));
    for (auto _ : AState) {
        for (const QByteArray &m : Messages(set)) {
            // A fresh string for each message, so no output carries over between messages.
            QString html;
            auto parts = ParseMimeForDisplay(m, html);
            benchmark::DoNotOptimize(parts);
            benchmark::DoNotOptimize(html);
        }
    }
    // Sets the bytes_per_second counter that TRecordingReporter later reads. For example, 10
    // iterations over 12 MB count as 120 MB over the elapsed time.
    AState.SetBytesProcessed(AState.iterations() * TotalBytes(set));
    AState.SetLabel(kSetNames[set]);
}
BENCHMARK(BM_ParseMimeForDisplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Called for each part of the message. Text parts are decoded to text by get_text, which applies
// the transfer encoding and the charset. Other leaf parts are written out through their data
// wrapper, which decodes the transfer encoding. Parts that are neither (multiparts, attached
// messages) are left alone.
void DecodePart(GMimeObject *, GMimeObject *APart, gpointer)
{
    if (GMIME_IS_TEXT_PART(APart)) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(APart));
        benchmark::DoNotOptimize(text);
        // The string from get_text is the caller's to free.
        g_free(text);
    } else if (GMIME_IS_PART(APart)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(APart));
        if (content) {
            GMimeStream *sink = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, sink);
            // The sink is dropped unread: only the decoding work matters.
            g_object_unref(sink);
        }
    }
}

// GMime builds the message tree, then every leaf is decoded (transfer
// encoding, and charset for text), which is the work the display parser does.
// The input streams are made once, outside the timing: GMime reads them in
// place as we read the bytes in place.
void BM_GMimeParseAndDecode(benchmark::State &AState)
{
    const int set = int(AState.range(0));
    // Initializes GMime before any of its calls; this runs at each start of this function.
    g_mime_init();
    QList<GMimeStream *> streams;
    for (const QByteArray &m : Messages(set))
        streams << g_mime_stream_mem_new_with_buffer(m.constData(), size_t(m.size()));
    for (auto _ : AState) {
        for (GMimeStream *stream : streams) {
            // The previous pass read the stream to its end; rewinding lets the same bytes be
            // parsed again.
            g_mime_stream_reset(stream);
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
            // A message that fails to parse is skipped, but its parser is still released below.
            if (message) {
                g_mime_message_foreach(message, DecodePart, nullptr);
                g_object_unref(message);
            }
            g_object_unref(parser);
        }
    }
    // The streams are released only after timing ends.
    for (GMimeStream *stream : streams)
        g_object_unref(stream);
    AState.SetBytesProcessed(AState.iterations() * TotalBytes(set));
    AState.SetLabel(kSetNames[set]);
}
BENCHMARK(BM_GMimeParseAndDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second for the closing comparison.
class TRecordingReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by benchmark name with its argument, such as "BM_ParseMimeForDisplay/1".
    std::map<std::string, double> BytesPerSecond;

    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        // The console output comes first, then the rates are recorded.
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            const auto it = run.counters.find("bytes_per_second");
            // Only per-iteration runs are kept, not aggregate rows. A later run with the same name
            // replaces the earlier rate.
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                BytesPerSecond[run.benchmark_name()] = it->second;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Printing the sizes builds both sets here, before any benchmark runs.
    for (int set = 0; set < 2; ++set)
        std::printf("%s: %lld messages, %.2f MB in all\n", kSetNames[set],
                    static_cast<long long>(Messages(set).size()), double(TotalBytes(set)) / 1e6);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int set = 0; set < 2; ++set) {
        // The argument suffix that the library appends to each registered name, such as "/0".
        const std::string arg = "/" + std::to_string(set);
        const auto ours = reporter.BytesPerSecond.find("BM_ParseMimeForDisplay" + arg);
        const auto gmime = reporter.BytesPerSecond.find("BM_GMimeParseAndDecode" + arg);
        // A set is skipped when either rate is missing (for instance, filtered out on the command
        // line) or the GMime rate is not positive, which also prevents a division by zero.
        if (ours == reporter.BytesPerSecond.end() || gmime == reporter.BytesPerSecond.end() || gmime->second <= 0)
            continue;
        // A ratio above 1 means the display parser went through more bytes per second than GMime.
        std::printf("%s:\n  ParseMimeForDisplay: %.1f MB/s\n  GMime parse+decode:  %.1f MB/s\n"
                    "  ratio (ours / GMime): %.2f\n",
                    kSetNames[set], ours->second / 1e6, gmime->second / 1e6, ours->second / gmime->second);
    }
    return 0;
}
