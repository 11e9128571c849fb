// iCalendar text (".ics" files, CalDAV resources): the reader never fails
// without saying why, the expansion of what it read ends within its caps for
// any rule, the stored-text split joins back to the same events and the
// joined text splits and joins back to itself with only content lines, and
// the text helpers hold:
// escaped text has no line break and reads back stable, folded lines stay
// within 75 octets and unfold to the line, and an event written from what
// was read reads back with its subject and times.

#include "FuzzCheck.h"
#include "uIcs.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QList<TIcsParsedEvent> events;
    QString error;
    const bool read = ParseIcsText(text, events, error);
    FUZZ_CHECK(read ? !events.isEmpty() : !error.isEmpty());

    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    (void)ExpandIcsOccurrences(events, from, from.addMonths(1));

    const QList<TIcsSegment> segments = SplitIcsSegments(text);
    const QString joined = JoinIcsSegments(segments);
    const QList<TIcsSegment> again = SplitIcsSegments(joined);
    FUZZ_CHECK(CountEventSegments(again) == CountEventSegments(segments));
    FUZZ_CHECK(JoinIcsSegments(again) == joined); // the text an edit writes back is stable
    // and holds only content lines: a name of letters, digits and "-", then
    // its parameters or its value.
    QStringList logical;
    UnfoldIcsLines(joined.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), logical);
    for (const QString &line : logical) {
        qsizetype n = 0;
        while (n < line.size() && line[n].unicode() < 128 && (line[n].isLetterOrNumber() || line[n] == QLatin1Char('-')))
            ++n;
        FUZZ_CHECK(n > 0 && n < line.size() && (line[n] == QLatin1Char(':') || line[n] == QLatin1Char(';')));
    }

    // The helpers on a piece of the input.
    const QString piece = text.left(300);
    const QString escaped = EscapeIcsText(piece);
    FUZZ_CHECK(!escaped.contains(QLatin1Char('\r')) && !escaped.contains(QLatin1Char('\n')));
    const QString once = UnescapeIcsText(escaped); // line breaks as CR LF, other controls gone
    FUZZ_CHECK(UnescapeIcsText(EscapeIcsText(once)) == once);
    if (!piece.contains(QLatin1Char('\r')) && !piece.contains(QLatin1Char('\n'))) {
        const QString folded = FoldIcsLine(piece);
        const QStringList physical = folded.split(QStringLiteral("\r\n"));
        for (const QString &line : physical)
            FUZZ_CHECK(line.toUtf8().size() <= 75);
        QStringList unfolded;
        UnfoldIcsLines(physical, unfolded);
        FUZZ_CHECK(unfolded.size() == 1 && unfolded.first() == piece);
    }

    for (const TIcsParsedEvent &e : events) {
        if (!e.Valid || !e.StartLocal.isValid() || !e.EndLocal.isValid())
            continue;
        const QString written = BuildIcsEvent(e.Subject, e.Location, e.DescriptionPlain, e.StartLocal, e.EndLocal,
                                              e.IsAllDay, e.Attendees, e.Recurrence, e.HasRecurrence, e.Uid);
        QList<TIcsParsedEvent> back;
        FUZZ_CHECK(ParseIcsText(written, back) && back.size() == 1);
        FUZZ_CHECK(back.first().Subject == UnescapeIcsText(EscapeIcsText(e.Subject)));
        FUZZ_CHECK(back.first().IsAllDay == e.IsAllDay);
        if (!e.IsAllDay)
            FUZZ_CHECK(back.first().StartLocal.toSecsSinceEpoch() == e.StartLocal.toSecsSinceEpoch());
        break; // one event is enough per input
    }
    return 0;
}
