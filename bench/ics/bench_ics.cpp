// Read throughput of the iCalendar reader over a generated calendar of
// thousands of varied events, with libical reading the same bytes in the same
// run (parse, then each event's summary, start and end). Prints MB/s and
// events/s of each and their ratio.

#include "uIcs.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <QRandomGenerator>
#include <QTimeZone>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Generates one synthetic calendar, keeps it in a function-local static, and hands those same
// UTF-8 bytes to both readers; EventCount sets the per-event rate of both from the count our
// reader yields. Two more pairs time recurrence expansion in a June 2027 window against libical
// walking the same rule. A console reporter that also records rates picks out the two read
// benchmarks' results, and main prints their ratio once all runs are done. main fixes Europe/Paris
// as the local zone before any benchmark runs, because the June window is built from local wall
// time.
constexpr int kEvents = 5000;

// Both zones here are defined in the text, so every TZID used in DTSTART, EXDATE, RDATE and
// RECURRENCE-ID below resolves within the same calendar.
const char *const kZones =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "TZNAME:EDT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:20071104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Draws AWords words from the table. Every ninth word is followed by ", " and the others by a
// space, so the result always ends with a separator. For AWords = 10, word index 8 gets the comma
// and index 9 a trailing space.
QString Prose(QRandomGenerator &ARandom, int AWords)
{
    static const char *const words[] = {"réunion", "budget", "équipe", "projet", "délai", "client", "rapport",
                                        "über", "naïve", "café", "point", "hebdo", "suivi", "comité", "Noël"};
    QString out;
    for (int i = 0; i < AWords; ++i) {
        out += QString::fromUtf8(words[ARandom.bounded(int(std::size(words)))]);
        out += i % 9 == 8 ? QStringLiteral(", ") : QStringLiteral(" ");
    }
    return out;
}

// Gives a floating stamp with no zone suffix; the UTC case appends 'Z' itself.
QString Stamp(const QDateTime &AValue)
{
    return AValue.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

const QByteArray &Calendar()
{
    // Built once, on the first call. The fixed seed 7 makes every run and both readers see
    // identical bytes.
    static const QByteArray bytes = [] {
        QRandomGenerator random(7);
        QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//FR\r\n") +
                       QString::fromLatin1(kZones);
        const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
        for (int i = 0; i < kEvents; ++i) {
            // Start is a whole hour from 2024-01-01 08:00: bounded(365*24) = 25 gives 2024-01-02
            // 09:00. The end is 30 to 180 minutes later.
            const QDateTime start = base.addSecs(qint64(random.bounded(365 * 24)) * 3600);
            const QDateTime end = start.addSecs(1800 * (1 + random.bounded(6)));
            const QString uid = QStringLiteral("ev-%1@bench").arg(i);
            QStringList lines{QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:") + uid,
                              QStringLiteral("DTSTAMP:20240101T000000Z")};
            // Cycles through four DTSTART forms by i % 4: Paris zone, UTC, floating, and all-day
            // with its end on the following date.
            switch (i % 4) {
            case 0:
                lines << QStringLiteral("DTSTART;TZID=Europe/Paris:") + Stamp(start)
                      << QStringLiteral("DTEND;TZID=Europe/Paris:") + Stamp(end);
                break;
            case 1:
                lines << QStringLiteral("DTSTART:") + Stamp(start) + QLatin1Char('Z')
                      << QStringLiteral("DTEND:") + Stamp(end) + QLatin1Char('Z');
                break;
            case 2:
                lines << QStringLiteral("DTSTART:") + Stamp(start) << QStringLiteral("DTEND:") + Stamp(end);
                break;
            default:
                lines << QStringLiteral("DTSTART;VALUE=DATE:") + start.date().toString(QStringLiteral("yyyyMMdd"))
                      << QStringLiteral("DTEND;VALUE=DATE:") +
                             start.date().addDays(1).toString(QStringLiteral("yyyyMMdd"));
            }
            lines << QStringLiteral("SUMMARY:") + EscapeIcsText(Prose(random, 3 + random.bounded(6)))
                  << QStringLiteral("LOCATION:") + EscapeIcsText(Prose(random, 2))
                  << QStringLiteral("DESCRIPTION:") + EscapeIcsText(Prose(random, 20 + random.bounded(60)));
            // Every fifth event becomes a recurring series, and the block at 95 adds an override
            // VEVENT with the same UID. For 5,000 events that gives 1,000 extra VEVENT blocks,
            // 6,000 in all.
            if (i % 5 == 0) {
                lines << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20241231T235959Z")
                      << QStringLiteral("EXDATE;TZID=Europe/Paris:") + Stamp(start.addDays(7))
                      << QStringLiteral("RDATE;TZID=Europe/Paris:") + Stamp(start.addDays(3));
            }
            // Every third event carries an alarm. Its DESCRIPTION sits inside VALARM and must not
            // replace the event's own.
            if (i % 3 == 0)
                lines << QStringLiteral("BEGIN:VALARM") << QStringLiteral("ACTION:DISPLAY")
                      << QStringLiteral("DESCRIPTION:Rappel") << QStringLiteral("TRIGGER:-PT15M")
                      << QStringLiteral("END:VALARM");
            // Zero to three attendees, by i % 4. Each has a quoted CN parameter with a non-ASCII
            // character.
            for (int a = 0; a < i % 4; ++a)
                lines << QStringLiteral("ATTENDEE;CN=\"Invité %1\";PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:p%1@example.org").arg(a);
            lines << QStringLiteral("END:VEVENT");
            if (i % 5 == 0) {
                // An override of the series' second occurrence.
                lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:") + uid
                      << QStringLiteral("RECURRENCE-ID;TZID=Europe/Paris:") + Stamp(start.addDays(2))
                      << QStringLiteral("DTSTART;TZID=America/New_York:") + Stamp(start.addDays(2))
                      << QStringLiteral("DTEND;TZID=America/New_York:") + Stamp(end.addDays(2))
                      << QStringLiteral("SUMMARY:Déplacé") << QStringLiteral("END:VEVENT");
            }
            // Each content line is folded before its CRLF, so the long DESCRIPTION values make the
            // readers unfold.
            for (const QString &l : lines)
                text += FoldIcsLine(l) + QStringLiteral("\r\n");
        }
        text += QStringLiteral("END:VCALENDAR\r\n");
        return text.toUtf8();
    }();
    return bytes;
}

// Parses the whole calendar again on every call. Callers use it only outside the timed loops.
int EventCount()
{
    QList<TIcsParsedEvent> events;
    ParseIcsText(QString::fromUtf8(Calendar()), events);
    return int(events.size());
}

void BM_ParseIcsText(benchmark::State &AState)
{
    for (auto _ : AState) {
        QList<TIcsParsedEvent> events;
        // The UTF-8 decode into QString sits inside the loop, so it is timed together with the
        // parse.
        ParseIcsText(QString::fromUtf8(Calendar()), events);
        benchmark::DoNotOptimize(events);
    }
    AState.SetBytesProcessed(AState.iterations() * Calendar().size());
    // Both read benchmarks use the count from our reader as their items, so their events/s figures
    // share one denominator.
    AState.SetItemsProcessed(AState.iterations() * EventCount());
}
BENCHMARK(BM_ParseIcsText)->Unit(benchmark::kMillisecond);

void BM_Libical(benchmark::State &AState)
{
    for (auto _ : AState) {
        // Takes the NUL-terminated bytes directly with no decode step. The tree is freed at the
        // end of each iteration.
        icalcomponent *root = icalparser_parse_string(Calendar().constData());
        for (icalcomponent *ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
            const char *summary = icalcomponent_get_summary(ev);
            const icaltimetype s = icalcomponent_get_dtstart(ev);
            const icaltimetype e = icalcomponent_get_dtend(ev);
            benchmark::DoNotOptimize(summary);
            benchmark::DoNotOptimize(s);
            benchmark::DoNotOptimize(e);
        }
        icalcomponent_free(root);
    }
    AState.SetBytesProcessed(AState.iterations() * Calendar().size());
    AState.SetItemsProcessed(AState.iterations() * EventCount());
}
BENCHMARK(BM_Libical)->Unit(benchmark::kMillisecond);

// Our expansion of a calendar text shown in June 2027, which must give
// AExpected occurrences.
void ExpandInJune2027(benchmark::State &AState, const QString &AText, int AExpected)
{
    QList<TIcsParsedEvent> events;
    ParseIcsText(AText, events);
    // The window runs from 1 June to 1 July in local wall time, which main sets to Europe/Paris.
    const QDateTime from = LocalFromWall(QDate(2027, 6, 1)), to = LocalFromWall(QDate(2027, 7, 1));
    for (auto _ : AState) {
        // The parse happened once above, so only the expansion is timed. A wrong count marks the
        // run as an error but does not stop the loop.
        const QList<TIcsParsedEvent> occ = ExpandIcsOccurrences(events, from, to);
        if (occ.size() != AExpected)
            AState.SkipWithError("wrong number of occurrences");
        benchmark::DoNotOptimize(occ);
    }
}

// libical iterating a rule from its start up to the end of June 2027.
void LibicalInJune2027(benchmark::State &AState, const icalrecurrencetype &ARule, const icaltimetype &AStart,
                       int AExpected)
{
    for (auto _ : AState) {
        icalrecur_iterator *it = icalrecur_iterator_new(ARule, AStart);
        int inJune = 0;
        // Walks every occurrence from the rule's start. The loop stops at the first occurrence
        // past June 2027, or when the iterator returns a null time, so its cost grows with the
        // occurrences before the window.
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            if (t.year > 2027 || (t.year == 2027 && t.month > 6))
                break;
            // The comparison adds 1 for each June 2027 occurrence and 0 for any other.
            inJune += t.year == 2027 && t.month == 6;
        }
        icalrecur_iterator_free(it);
        if (inJune != AExpected)
            AState.SkipWithError("wrong number of occurrences");
    }
}

// A counted daily series from 2020 shown in June 2027: the 2,700
// occurrences before the window are counted, not walked one by one. libical
// iterates the same rule from its start to the window.
const char *const kCountedSeries = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:count@bench\r\nSUMMARY:Compte\r\n"
                                   "DTSTART:20200101T080000Z\r\nDTEND:20200101T083000Z\r\n"
                                   "RRULE:FREQ=DAILY;COUNT=3000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

void BM_ExpandCountedSeries(benchmark::State &AState)
{
    // 30 is every day of June 2027. Daily from 2020-01-01, the 3,000th occurrence falls in 2028,
    // after the window.
    ExpandInJune2027(AState, QString::fromLatin1(kCountedSeries), 30);
}
BENCHMARK(BM_ExpandCountedSeries)->Unit(benchmark::kMicrosecond);

void BM_LibicalCountedSeries(benchmark::State &AState)
{
    // Parsed once, outside the timed loop. The root is freed only after the helper has finished
    // with the rule and start taken from it.
    icalcomponent *root = icalparser_parse_string(kCountedSeries);
    icalcomponent *ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    LibicalInJune2027(AState, icalproperty_get_rrule(icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)),
                      icalcomponent_get_dtstart(ev), 30);
    icalcomponent_free(root);
}
BENCHMARK(BM_LibicalCountedSeries)->Unit(benchmark::kMicrosecond);

// A counted series of working days in a zone, from 2020, shown in June 2027:
// a rule with a day list cannot skip whole periods, so every candidate
// before the window is counted one by one, each read in the zone. libical
// iterates the same rule from its start as a floating time.
void BM_ExpandCountedWorkdays(benchmark::State &AState)
{
    // 22 is the weekdays of June 2027, which runs from Tuesday the 1st to Wednesday the 30th: four
    // full weeks give 20, plus the 29th and 30th.
    ExpandInJune2027(AState,
                     QStringLiteral("BEGIN:VCALENDAR\r\n") + QString::fromLatin1(kZones)
                         + QStringLiteral("BEGIN:VEVENT\r\nUID:workdays@bench\r\nSUMMARY:Point\r\n"
                                          "DTSTART;TZID=Europe/Paris:20200106T090000\r\n"
                                          "DTEND;TZID=Europe/Paris:20200106T091500\r\n"
                                          "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=3000\r\n"
                                          "END:VEVENT\r\nEND:VCALENDAR\r\n"),
                     22);
}
BENCHMARK(BM_ExpandCountedWorkdays)->Unit(benchmark::kMicrosecond);

void BM_LibicalCountedWorkdays(benchmark::State &AState)
{
    LibicalInJune2027(AState, icalrecurrencetype_from_string("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=3000"),
                      icaltime_from_string("20200106T090000"), 22);
}
BENCHMARK(BM_LibicalCountedWorkdays)->Unit(benchmark::kMicrosecond);

// Prints as the console reporter does and also records, by benchmark name, the byte and item rates
// of plain iteration runs. Aggregate rows are excluded. Runs lacking either counter, such as the
// expansion benchmarks, are never recorded.
class TRecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::pair<double, double>> Rates; // bytes/s, events/s

    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            const auto b = run.counters.find("bytes_per_second");
            const auto i = run.counters.find("items_per_second");
            if (b != run.counters.end() && i != run.counters.end() && run.run_type == Run::RT_Iteration)
                Rates[run.benchmark_name()] = {b->second, i->second};
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Set before anything parses or expands, so LocalFromWall and the reader both see this zone.
    SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
    benchmark::Initialize(&argc, argv);
    // This first call to Calendar() pays for generating the text, keeping that cost out of the
    // timed loops. Initialize runs before it so that command-line flags are consumed first.
    std::printf("%d events read from %.2f MB\n", EventCount(), double(Calendar().size()) / 1e6);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.Rates.find("BM_ParseIcsText");
    const auto ical = reporter.Rates.find("BM_Libical");
    // The ratio is printed only when both read benchmarks ran, which a filter flag can prevent.
    // The check that libical's byte rate is positive keeps the division from being by zero.
    if (ours != reporter.Rates.end() && ical != reporter.Rates.end() && ical->second.first > 0) {
        std::printf("ParseIcsText: %.1f MB/s, %.0f events/s\nlibical:      %.1f MB/s, %.0f events/s\n"
                    "ratio (ours / libical): %.2f\n",
                    ours->second.first / 1e6, ours->second.second, ical->second.first / 1e6,
                    ical->second.second, ours->second.first / ical->second.first);
    }
    // Returns 0 even when a benchmark was skipped with an error.
    return 0;
}
