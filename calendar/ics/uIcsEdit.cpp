// Edits of a stored iCalendar resource, line by line, so that everything the
// program does not model (alarms, attendee parameters, extensions) survives.
#include "uIcs.h"

#include <QRegularExpression>

namespace {

// Only ASCII letters and digits count, so a property name holding any other letter makes
// IsContentLine false and JoinIcsSegments drops that line.
bool IsAsciiAlnum(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Compares the whole trimmed line, ignoring case, so " end:vevent" matches "END:VEVENT" but
// "END:VEVENTX" does not.
bool IsLine(const QString &ALine, QLatin1String AText)
{
    return ALine.trimmed().compare(AText, Qt::CaseInsensitive) == 0;
}

// True for the marker of any component (VEVENT, VALARM, VTIMEZONE), not only the event's own.
bool IsBegin(const QString &ALine)
{
    return ALine.trimmed().startsWith(QLatin1String("BEGIN:"), Qt::CaseInsensitive);
}

bool IsEnd(const QString &ALine)
{
    return ALine.trimmed().startsWith(QLatin1String("END:"), Qt::CaseInsensitive);
}

// Whether each line of an event segment belongs to the VEVENT itself.
QList<bool> TopLevel(const TIcsSegment &ASegment)
{
    QList<bool> top;
    int depth = 0;
    for (const QString &l : ASegment.Lines) {
        if (IsBegin(l)) {
            ++depth;
            top << false;
        } else if (IsEnd(l)) {
            --depth;
            top << false;
        } else {
            top << (depth == 1);
        }
    }
    return top;
}

// Maps a parsed event's BlockIndex, taken as the zero-based count of event segments, to its
// position in the whole list. For [other, event, event, other], block 1 gives 2. It gives -1 when
// the list has fewer event segments.
int FindBlockIndex(const QList<TIcsSegment> &ASegments, int ABlock)
{
    int n = 0;
    for (int i = 0; i < ASegments.size(); ++i)
        if (ASegments[i].IsEvent && n++ == ABlock)
            return i;
    return -1;
}

// A property name (letters, digits and "-") followed by its parameters or
// its value.
bool IsContentLine(const QString &ALine)
{
    qsizetype i = 0;
    while (i < ALine.size() && (IsAsciiAlnum(ALine[i]) || ALine[i] == QLatin1Char('-')))
        ++i;
    return i > 0 && i < ALine.size() && (ALine[i] == QLatin1Char(':') || ALine[i] == QLatin1Char(';'));
}

// The pointer points into the list and stays usable only while that list is not resized.
TIcsSegment *FirstEvent(QList<TIcsSegment> &ASegments)
{
    for (TIcsSegment &s : ASegments)
        if (s.IsEvent)
            return &s;
    return nullptr;
}

// Searches at any depth, so an alarm's line of that name counts too; an empty string when there is
// none.
QString FirstLineNamed(const TIcsSegment &ASegment, const QString &AName)
{
    const int i = SegmentPropertyIndex(&ASegment, AName);
    return i < 0 ? QString() : ASegment.Lines[i];
}

} // namespace

// "DTSTART;TZID=Europe/Paris:20240315T090000" gives "DTSTART". A line with neither ":" nor ";"
// gives the whole line, trimmed and upper-cased. Callers must pass upper-case names to compare
// with it.
QString IcsLineName(const QString &ALine)
{
    QString name = ALine.section(QLatin1Char(':'), 0, 0);
    name = name.section(QLatin1Char(';'), 0, 0);
    return name.trimmed().toUpper();
}

// Splits on CR LF, a lone CR or a lone LF, and unfolds before grouping. Only END:VEVENT closes an
// event segment, so a nested VALARM stays inside it. A header, a VTIMEZONE, two events and
// END:VCALENDAR give [other, event, event, other]. The empty string after a final line break lands
// in the last run, and JoinIcsSegments drops it as blank.
QList<TIcsSegment> SplitIcsSegments(const QString &AText)
{
    QStringList raw = AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    QStringList lines;
    UnfoldIcsLines(raw, lines);
    QList<TIcsSegment> segments;
    bool open = false;
    for (const QString &l : lines) {
        if (IsLine(l, QLatin1String("BEGIN:VEVENT"))) {
            segments.append(TIcsSegment{true, {l}});
            open = true;
        } else if (IsLine(l, QLatin1String("END:VEVENT")) && open && segments.last().IsEvent) {
            segments.last().Lines << l;
            open = false;
        } else if (open) {
            segments.last().Lines << l;
        } else {
            if (segments.isEmpty() || segments.last().IsEvent)
                segments.append(TIcsSegment{false, {}});
            segments.last().Lines << l;
        }
    }
    return segments;
}

QString JoinIcsSegments(const QList<TIcsSegment> &ASegments)
{
    QString text;
    for (const TIcsSegment &s : ASegments)
        for (const QString &l : s.Lines) {
            if (l.trimmed().isEmpty())
                continue;
            // A line that starts with a space or a tab (an indented line
            // after an empty one unfolds so) would be read back as the
            // continuation of the line written before it: an indented
            // "BEGIN:VEVENT" would vanish into the line above with its whole
            // event. Readers compare names and markers trimmed, so the line
            // goes out without its indent (any white space the trim drops).
            qsizetype indent = 0;
            // The blank-line check above means the line has a non-space character, so this loop
            // stops inside the string.
            while (l[indent].isSpace())
                ++indent;
            const QString line = indent == 0 ? l : l.mid(indent);
            // What is no content line (no property name before its value)
            // was never read as one: left out, so that a server does not
            // refuse the whole calendar for it.
            if (!IsContentLine(line))
                continue;
            // Every written line ends with CR LF, the last one included.
            text += FoldIcsLine(line);
            text += QLatin1String("\r\n");
        }
    return text;
}

int CountEventSegments(const QList<TIcsSegment> &ASegments)
{
    int n = 0;
    for (const TIcsSegment &s : ASegments)
        n += s.IsEvent ? 1 : 0;
    return n;
}

// Returns -1 for a null segment. Lines inside sub-components count here; SegmentPropertyLine is
// the top-level-only lookup.
int SegmentPropertyIndex(const TIcsSegment *ASegment, const QString &AName)
{
    if (!ASegment)
        return -1;
    for (int i = 0; i < ASegment->Lines.size(); ++i)
        if (IcsLineName(ASegment->Lines[i]) == AName)
            return i;
    return -1;
}

QString SegmentPropertyLine(const TIcsSegment &ASegment, const QString &AName)
{
    const QList<bool> top = TopLevel(ASegment);
    for (int i = 0; i < ASegment.Lines.size(); ++i)
        if (top[i] && IcsLineName(ASegment.Lines[i]) == AName)
            return ASegment.Lines[i];
    return QString();
}

// Searching backward finds the event's own END:VEVENT. A segment without one uses the end of the
// list. Starting at 1 skips the segment's BEGIN:VEVENT. For BEGIN:VEVENT, UID, BEGIN:VALARM, …,
// END:VEVENT it returns 2, so new properties land before the alarm.
int SegmentInsertIndex(const TIcsSegment &ASegment)
{
    int end = ASegment.Lines.size();
    for (int i = ASegment.Lines.size() - 1; i >= 0; --i)
        if (IsLine(ASegment.Lines[i], QLatin1String("END:VEVENT"))) {
            end = i;
            break;
        }
    for (int i = 1; i < end; ++i)
        if (IsBegin(ASegment.Lines[i]))
            return i;
    return end;
}

// Removes backward, so the flags computed before the loop still match the lines not yet visited.
void SegmentRemoveProperty(TIcsSegment &ASegment, const QString &AName)
{
    const QList<bool> top = TopLevel(ASegment);
    for (int i = ASegment.Lines.size() - 1; i >= 0; --i)
        if (top[i] && IcsLineName(ASegment.Lines[i]) == AName)
            ASegment.Lines.removeAt(i);
}

// Backward removal leaves `at` at the lowest removed index, which later removals never shift. The
// source's lines of that name go there in their own order. With old lines at 3 and 7, both go and
// the new ones take 3 and 4. With no old line they go at SegmentInsertIndex. When the source has
// none, the property is simply removed.
void SegmentReplaceProperty(TIcsSegment &ASegment, const TIcsSegment &ASource, const QString &AName)
{
    const QList<bool> top = TopLevel(ASegment);
    int at = -1;
    for (int i = ASegment.Lines.size() - 1; i >= 0; --i)
        if (top[i] && IcsLineName(ASegment.Lines[i]) == AName) {
            ASegment.Lines.removeAt(i);
            at = i;
        }
    if (at < 0)
        at = SegmentInsertIndex(ASegment);
    const QList<bool> srcTop = TopLevel(ASource);
    for (int i = 0; i < ASource.Lines.size(); ++i)
        if (srcTop[i] && IcsLineName(ASource.Lines[i]) == AName)
            ASegment.Lines.insert(at++, ASource.Lines[i]);
}

QString IcsAttendeeKey(const QString &ALine)
{
    // The value starts at the first ":" outside a quoted parameter.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        if (ALine[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (ALine[i] == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    return IcsAttendeeAddress(colon < 0 ? QString() : ALine.mid(colon + 1)).toLower();
}

// First walks the target backward: an attendee whose key the source lacks is removed, the others
// stay with their own parameters. Source attendees not yet kept are then inserted one by one at
// the insert index. Each goes just after the one before, so source order holds, and recording each
// key stops the source adding a duplicate.
void SegmentMergeAttendees(TIcsSegment &ASegment, const TIcsSegment &ASource)
{
    const QList<bool> srcTop = TopLevel(ASource);
    QStringList wanted;
    for (int i = 0; i < ASource.Lines.size(); ++i)
        if (srcTop[i] && IcsLineName(ASource.Lines[i]) == QLatin1String("ATTENDEE"))
            wanted << IcsAttendeeKey(ASource.Lines[i]);
    const QList<bool> top = TopLevel(ASegment);
    QStringList kept;
    for (int i = ASegment.Lines.size() - 1; i >= 0; --i) {
        if (!top[i] || IcsLineName(ASegment.Lines[i]) != QLatin1String("ATTENDEE"))
            continue;
        const QString key = IcsAttendeeKey(ASegment.Lines[i]);
        if (wanted.contains(key))
            kept << key;
        else
            ASegment.Lines.removeAt(i);
    }
    for (int i = 0; i < ASource.Lines.size(); ++i)
        if (srcTop[i] && IcsLineName(ASource.Lines[i]) == QLatin1String("ATTENDEE") &&
            !kept.contains(IcsAttendeeKey(ASource.Lines[i]))) {
            ASegment.Lines.insert(SegmentInsertIndex(ASegment), ASource.Lines[i]);
            kept << IcsAttendeeKey(ASource.Lines[i]);
        }
}

// Acts only when the first target segment is a run of other lines (the calendar header). It does
// nothing when the target already has any VTIMEZONE, whatever its TZID. Otherwise every VTIMEZONE
// block of the source, BEGIN and END lines included, is appended to the end of that first run.
void CopyMissingVTimezones(QList<TIcsSegment> &ATarget, const QList<TIcsSegment> &ASource)
{
    if (ATarget.isEmpty() || ATarget.first().IsEvent)
        return;
    for (const TIcsSegment &s : ATarget)
        for (const QString &l : s.Lines)
            if (IsLine(l, QLatin1String("BEGIN:VTIMEZONE")))
                return;
    bool inZone = false;
    for (const TIcsSegment &s : ASource)
        for (const QString &l : s.Lines) {
            if (IsLine(l, QLatin1String("BEGIN:VTIMEZONE")))
                inZone = true;
            if (inZone)
                ATarget.first().Lines << l;
            if (IsLine(l, QLatin1String("END:VTIMEZONE")))
                inZone = false;
        }
}

// The template's parameters are upper-cased only for the checks; the TZID itself is read again
// from the template so its case is kept.
QString FormatIcsTimeLike(const QString &AName, const QString &ATemplate, const QDateTime &ATime,
                          const TIcsZoneMap &AZones)
{
    const qsizetype colon = ATemplate.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString head = ATemplate.left(colon).toUpper();
        const QString value = ATemplate.mid(colon + 1).trimmed();
        // "VALUE=DATE-TIME" contains "VALUE=DATE", hence the second test. A date template writes
        // the date of ATime's own clock.
        if (head.contains(QLatin1String("VALUE=DATE")) && !head.contains(QLatin1String("DATE-TIME")))
            return AName + QStringLiteral(";VALUE=DATE:") + ATime.date().toString(QStringLiteral("yyyyMMdd"));
        // A TZID value needs more than 14 characters ("20240315T090000" has 15) to count as a
        // date-time. A shorter one fails here and at the floating-time test, so it is written in
        // UTC. The zone comes from the text's VTIMEZONEs, then from a lookup by name, then from
        // the local zone.
        if (head.contains(QLatin1String("TZID=")) && value.size() > 14) {
            // The occurrence's instant in the series' own zone: its date
            // there and the series' clock time.
            const QString tzid = IcsParamValue(ATemplate.left(colon).section(QLatin1Char(';'), 1), QStringLiteral("TZID"));
            TCalZonePtr zone = AZones.value(tzid);
            if (!zone)
                zone = ZoneForTzName(tzid);
            const TCalZone &z = zone ? *zone : *CalLocalZone();
            const qint64 wall = z.UtcToWall(UtcSecsOf(ATime));
            return AName + QStringLiteral(";TZID=") + tzid + QLatin1Char(':') +
                   WallDate(wall).toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T') +
                   WallTime(wall).toString(QStringLiteral("HHmmss"));
        }
        // A floating template (no TZID, no "Z") gets ATime's own clock time, without a zone.
        if (!head.contains(QLatin1String("TZID=")) && !value.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive))
            return AName + QLatin1Char(':') + ATime.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    }
    // Also reached for an empty template (no ":"), as when a series has no DTSTART line.
    return AName + QLatin1Char(':') + FormatIcsUtc(ATime);
}

bool SameIcsSecond(const QDateTime &A, const QDateTime &B)
{
    // Compares whole UTC seconds, so the same instant held in different zones matches. An invalid
    // time never matches.
    return A.isValid() && B.isValid() && std::llabs(UtcSecsOf(A) - UtcSecsOf(B)) < 1;
}

// The master is the first valid non-override event with a rule, either modelled or as raw text.
// The override is the last valid one whose RECURRENCE-ID is that instant. UIDs are not compared.
void FindSeriesBlocks(const QList<TIcsParsedEvent> &AEvents, const QDateTime &ATime, int &AMaster, int &AOverride)
{
    AMaster = AOverride = -1;
    for (const TIcsParsedEvent &e : AEvents) {
        if (!e.Valid)
            continue;
        if (AMaster < 0 && !e.HasRecurrenceId && (e.HasRecurrence || !e.RRuleText.isEmpty()))
            AMaster = e.BlockIndex;
        if (e.HasRecurrenceId && SameIcsSecond(e.RecurrenceIdLocal, ATime))
            AOverride = e.BlockIndex;
    }
}

// An override for the instant is used as it is. Otherwise the master is moved to the instant,
// keeping its length in elapsed seconds: a 09:00–10:30 master (5400 s) asked for a later 09:00
// ends 5400 s after it.
bool IcsOccurrenceEvent(const QList<TIcsParsedEvent> &AEvents, const QDateTime &ATime, TIcsParsedEvent &AEvent)
{
    for (const TIcsParsedEvent &e : AEvents)
        if (e.Valid && e.HasRecurrenceId && SameIcsSecond(e.RecurrenceIdLocal, ATime)) {
            AEvent = e;
            AEvent.OccurrenceIdLocal = ATime;
            return true;
        }
    for (const TIcsParsedEvent &e : AEvents)
        if (e.Valid && !e.HasRecurrenceId && (e.HasRecurrence || !e.RRuleText.isEmpty())) {
            AEvent = e;
            const qint64 duration = UtcSecsOf(e.EndLocal) - UtcSecsOf(e.StartLocal);
            AEvent.StartLocal = ATime;
            AEvent.EndLocal = LocalFromUtcSecs(UtcSecsOf(ATime) + duration);
            AEvent.OccurrenceIdLocal = ATime;
            return true;
        }
    return false;
}

int IcsAddExDate(const QString &AStored, const QDateTime &ATime, QString &ANewText)
{
    // Preset so that a result of 2 leaves the stored text.
    ANewText = AStored;
    QList<TIcsParsedEvent> events;
    if (!ParseIcsText(AStored, events))
        return 2;
    int master = -1, over = -1;
    FindSeriesBlocks(events, ATime, master, over);
    if (master < 0 && over < 0)
        return 2;
    QList<TIcsSegment> segments = SplitIcsSegments(AStored);
    const int mi = master < 0 ? -1 : FindBlockIndex(segments, master);
    const int oi = over < 0 ? -1 : FindBlockIndex(segments, over);
    if (mi < 0 && oi < 0)
        return 2;
    // The EXDATE is inserted before the override is removed; removing first would shift the
    // master's index when the override came before it.
    if (mi >= 0) {
        QStringList all;
        for (const TIcsSegment &s : segments)
            all << s.Lines;
        const TIcsZoneMap zones = ParseVTimezones(all);
        TIcsSegment &m = segments[mi];
        const QString line = FormatIcsTimeLike(QStringLiteral("EXDATE"), FirstLineNamed(m, QStringLiteral("DTSTART")),
                                               ATime, zones);
        m.Lines.insert(SegmentInsertIndex(m), line);
    }
    if (oi >= 0)
        segments.removeAt(oi);
    ANewText = JoinIcsSegments(segments);
    // 1 when no event is left, as when the text held only an override and no master.
    return CountEventSegments(segments) > 0 ? 0 : 1;
}

bool IcsWriteOccurrenceOverride(const QString &AStored, const QString &AEdited, const QDateTime &ATime,
                                QString &ANewText)
{
    ANewText = AStored;
    QList<TIcsParsedEvent> events;
    if (!ParseIcsText(AStored, events))
        return false;
    int master = -1, over = -1;
    FindSeriesBlocks(events, ATime, master, over);
    QList<TIcsSegment> segments = SplitIcsSegments(AStored);
    QList<TIcsSegment> edited = SplitIcsSegments(AEdited);
    const TIcsSegment *source = FirstEvent(edited);
    if (!source)
        return false;
    const int mi = master < 0 ? -1 : FindBlockIndex(segments, master);
    const int oi = over < 0 ? -1 : FindBlockIndex(segments, over);
    if (mi < 0 && oi < 0)
        return false;
    const QString templ = mi >= 0 ? FirstLineNamed(segments[mi], QStringLiteral("DTSTART")) : QString();
    // The copy starts from the existing override, else the master, so alarms, the organiser and
    // extensions carry over. When there is no override, the check above ensures the master exists.
    TIcsSegment copy = segments[oi >= 0 ? oi : mi];
    // The override's end is written as DTEND: the master's DURATION goes.
    for (const char *name : {"RRULE", "EXDATE", "RECURRENCE-ID", "RDATE", "DURATION"})
        SegmentRemoveProperty(copy, QLatin1String(name));
    for (const char *name : {"DTSTART", "DTEND", "SUMMARY", "LOCATION", "DESCRIPTION"})
        SegmentReplaceProperty(copy, *source, QLatin1String(name));
    SegmentMergeAttendees(copy, *source);
    QStringList all;
    for (const TIcsSegment &s : segments)
        all << s.Lines;
    // Takes the form of the master's DTSTART; with no master the template is empty and the id is
    // written in UTC.
    const QString recId = FormatIcsTimeLike(QStringLiteral("RECURRENCE-ID"), templ, ATime, ParseVTimezones(all));
    const int uid = SegmentPropertyIndex(&copy, QStringLiteral("UID"));
    // Placed after the UID, else after BEGIN:VEVENT, or at 0 in an empty copy.
    copy.Lines.insert(uid >= 0 ? uid + 1 : std::min<int>(1, copy.Lines.size()), recId);
    if (oi >= 0) {
        segments[oi] = copy;
    } else {
        int last = -1;
        for (int i = 0; i < segments.size(); ++i)
            if (segments[i].IsEvent)
                last = i;
        // A new override goes after the last event segment, ahead of the trailing run that holds
        // END:VCALENDAR.
        segments.insert(last + 1, copy);
    }
    ANewText = JoinIcsSegments(segments);
    return true;
}

bool IcsRewriteSeriesMaster(const QString &AStored, const QString &AEdited, bool AKeepExceptions, QString &ANewText)
{
    // Preset so that on false the caller has the edited text whole.
    ANewText = AEdited;
    QList<TIcsParsedEvent> stored, edited;
    if (!ParseIcsText(AStored, stored) || !ParseIcsText(AEdited, edited))
        return false;
    const TIcsParsedEvent *master = nullptr;
    for (const TIcsParsedEvent &e : stored)
        if (e.Valid && !e.HasRecurrenceId && (e.HasRecurrence || !e.RRuleText.isEmpty())) {
            master = &e;
            break;
        }
    if (!master)
        return false;
    // A true result from ParseIcsText means at least one event, so first() exists.
    const TIcsParsedEvent &ed = edited.first();
    QList<TIcsSegment> segments = SplitIcsSegments(AStored);
    QList<TIcsSegment> editedSegments = SplitIcsSegments(AEdited);
    const int mi = FindBlockIndex(segments, master->BlockIndex);
    const TIcsSegment *source = FirstEvent(editedSegments);
    if (mi < 0 || !source)
        return false;
    TIcsSegment &m = segments[mi];
    const bool sameTimes = SameIcsSecond(master->StartLocal, ed.StartLocal) &&
                           SameIcsSecond(master->EndLocal, ed.EndLocal) && master->IsAllDay == ed.IsAllDay;
    const QString editedStart = SegmentPropertyLine(*source, QStringLiteral("DTSTART"));
    const QString storedStart = SegmentPropertyLine(m, QStringLiteral("DTSTART"));
    // The times can match as instants while the stored start is a UTC "Z" time and the edited one
    // names a zone. The start is rewritten then too, so the stored series takes the zone form.
    const bool formChanged = editedStart.section(QLatin1Char(':'), 0, 0).toUpper().contains(QLatin1String("TZID=")) &&
                             !storedStart.section(QLatin1Char(':'), 0, 0).toUpper().contains(QLatin1String("TZID=")) &&
                             storedStart.trimmed().endsWith(QLatin1Char('Z'), Qt::CaseInsensitive);
    if (!sameTimes || formChanged) {
        // The new end is written as DTEND: a DURATION would contradict it.
        SegmentRemoveProperty(m, QStringLiteral("DURATION"));
        SegmentReplaceProperty(m, *source, QStringLiteral("DTSTART"));
        SegmentReplaceProperty(m, *source, QStringLiteral("DTEND"));
        if (editedStart.section(QLatin1Char(':'), 0, 0).toUpper().contains(QLatin1String("TZID=")))
            CopyMissingVTimezones(segments, editedSegments);
    }
    TIcsSegment &mm = segments[mi];
    if (master->Subject != ed.Subject)
        SegmentReplaceProperty(mm, *source, QStringLiteral("SUMMARY"));
    if (master->Location != ed.Location)
        SegmentReplaceProperty(mm, *source, QStringLiteral("LOCATION"));
    if (master->DescriptionPlain != ed.DescriptionPlain)
        SegmentReplaceProperty(mm, *source, QStringLiteral("DESCRIPTION"));
    // A modelled rule is compared in RecurrenceToRRule's form, else as raw text. Only a changed
    // rule replaces the stored RRULE line.
    const QString storedRule = master->HasRecurrence ? RecurrenceToRRule(master->Recurrence) : master->RRuleText;
    const QString editedRule = ed.HasRecurrence ? RecurrenceToRRule(ed.Recurrence) : ed.RRuleText;
    if (storedRule != editedRule)
        SegmentReplaceProperty(mm, *source, QStringLiteral("RRULE"));
    SegmentMergeAttendees(mm, *source);
    // Without exceptions, every EXDATE goes, and so does every override block the stored text
    // held.
    if (!AKeepExceptions) {
        SegmentRemoveProperty(mm, QStringLiteral("EXDATE"));
        QList<int> blocks;
        for (const TIcsParsedEvent &e : stored)
            if (e.Valid && e.HasRecurrenceId)
                blocks << e.BlockIndex;
        QList<int> indexes;
        for (int b : blocks)
            indexes << FindBlockIndex(segments, b);
        // Descending order, so each removal leaves the indexes still to remove in place; a -1
        // sorts last and is skipped.
        std::sort(indexes.begin(), indexes.end(), std::greater<int>());
        for (int i : indexes)
            if (i >= 0)
                segments.removeAt(i);
    }
    ANewText = JoinIcsSegments(segments);
    return true;
}

bool IcsRewriteSingleEvent(const QString &AStored, const QString &AEdited, QString &ANewText)
{
    ANewText = AEdited;
    QList<TIcsParsedEvent> stored, edited;
    if (!ParseIcsText(AStored, stored) || !ParseIcsText(AEdited, edited))
        return false;
    const TIcsParsedEvent *event = nullptr;
    for (const TIcsParsedEvent &e : stored)
        if (e.Valid && !e.HasRecurrenceId) {
            event = &e;
            break;
        }
    // A first event that is a series is refused; IcsRewriteSeriesMaster handles those.
    if (!event || event->HasRecurrence || !event->RRuleText.isEmpty())
        return false;
    const TIcsParsedEvent &ed = edited.first();
    QList<TIcsSegment> segments = SplitIcsSegments(AStored);
    QList<TIcsSegment> editedSegments = SplitIcsSegments(AEdited);
    const int ei = FindBlockIndex(segments, event->BlockIndex);
    const TIcsSegment *source = FirstEvent(editedSegments);
    if (ei < 0 || !source)
        return false;
    TIcsSegment &block = segments[ei];
    if (!SameIcsSecond(event->StartLocal, ed.StartLocal) || !SameIcsSecond(event->EndLocal, ed.EndLocal) ||
        event->IsAllDay != ed.IsAllDay) {
        // The new end is written as DTEND: a DURATION would contradict it.
        SegmentRemoveProperty(block, QStringLiteral("DURATION"));
        SegmentReplaceProperty(block, *source, QStringLiteral("DTSTART"));
        SegmentReplaceProperty(block, *source, QStringLiteral("DTEND"));
        if (SegmentPropertyLine(*source, QStringLiteral("DTSTART")).section(QLatin1Char(':'), 0, 0).toUpper().contains(
                QLatin1String("TZID=")))
            CopyMissingVTimezones(segments, editedSegments);
    }
    TIcsSegment &b = segments[ei];
    if (event->Subject != ed.Subject)
        SegmentReplaceProperty(b, *source, QStringLiteral("SUMMARY"));
    if (event->Location != ed.Location)
        SegmentReplaceProperty(b, *source, QStringLiteral("LOCATION"));
    if (event->DescriptionPlain != ed.DescriptionPlain)
        SegmentReplaceProperty(b, *source, QStringLiteral("DESCRIPTION"));
    SegmentMergeAttendees(b, *source);
    ANewText = JoinIcsSegments(segments);
    return true;
}

// Every top-level UID of every event segment is replaced, overrides too, so they stay tied to
// their series under the new UID. UIDs inside sub-components stay, and an event without a UID gets
// none.
QString IcsWithUid(const QString &AStored, const QString &AUid)
{
    QList<TIcsSegment> segments = SplitIcsSegments(AStored);
    for (TIcsSegment &s : segments) {
        if (!s.IsEvent)
            continue;
        const QList<bool> top = TopLevel(s);
        for (int i = 0; i < s.Lines.size(); ++i)
            if (top[i] && IcsLineName(s.Lines[i]) == QLatin1String("UID"))
                s.Lines[i] = QStringLiteral("UID:") + AUid;
    }
    return JoinIcsSegments(segments);
}
