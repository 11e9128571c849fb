// Edits of stored resources: one occurrence removed, one occurrence written
// twice, the series rewritten with or without its exceptions; each result
// read back and expanded, in a European and an American local zone.

#include "IcsEditCases.h"
#include "IcsTestZones.h"
#include "uIcs.h"

#include <QRegularExpression>
#include <functional>

namespace {

// Runs each edit test once per local zone through ZonedTest, so every edited text is also read
// back under both clock-change calendars.
class IcsEdit : public ZonedTest {};

// Parses the text, then expands it over one fixed window that holds all ten occurrences of every
// stored series, including the tenth week of the weekly all-day one; the tests index the returned
// records by position.
QList<TIcsParsedEvent> Occurrences(const QString &AText)
{
    QList<TIcsParsedEvent> events;
    ParseIcsText(AText, events);
    return ExpandIcsOccurrences(events, LocalFromWall(QDate(2024, 5, 25)), LocalFromWall(QDate(2024, 9, 1)));
}

// Splits only on CRLF, so contains() and indexOf() below match whole physical lines.
QStringList Lines(const QString &AText)
{
    return AText.split(QStringLiteral("\r\n"));
}

TEST_P(IcsEdit, RemoveOneOccurrence)
{
    for (const icsedit::TStored &s : icsedit::StoredResources()) {
        const QList<TIcsParsedEvent> before = Occurrences(s.Text);
        ASSERT_GE(before.size(), 1) << s.Name;
        // A non-empty ExDate marks a resource with a series; the lone override takes the other
        // branch.
        const bool series = QByteArray(s.ExDate).size() > 0;
        // Series entries expand to ten occurrences, so index 2 exists and is the third, the one
        // whose EXDATE line the table gives; the override-only resource has just its one record.
        const QDateTime t = series ? before[2].OccurrenceIdLocal : before[0].OccurrenceIdLocal;
        QString text;
        // The return is a code: the test expects 0 when the EXDATE was added, 1 for a resource
        // without a master, and 2 (at the end) for an instant that is not an occurrence.
        const int result = IcsAddExDate(s.Text, t, text);
        if (!series) {
            EXPECT_EQ(result, 1) << s.Name;
            continue;
        }
        EXPECT_EQ(result, 0) << s.Name;
        const QStringList lines = Lines(text);
        // The line must match exactly, so the EXDATE copies the DTSTART form: TZID parameter,
        // VALUE=DATE, a trailing Z, or floating.
        EXPECT_TRUE(lines.contains(QString::fromLatin1(s.ExDate))) << s.Name << "\n" << text.toStdString();
        const QList<TIcsParsedEvent> after = Occurrences(text);
        // One occurrence fewer and none left at the removed instant; comparing UTC seconds keeps
        // the run's local zone out of the check.
        EXPECT_EQ(after.size(), before.size() - 1) << s.Name;
        for (const TIcsParsedEvent &e : after)
            EXPECT_NE(UtcSecsOf(e.OccurrenceIdLocal), UtcSecsOf(t)) << s.Name;
        // What the edit does not model stays, the EXDATE before the alarm.
        if (text.contains(QStringLiteral("X-CUSTOM"))) {
            // Comparing line positions puts the EXDATE among the event's own properties, not
            // inside the VALARM that follows them.
            EXPECT_LT(lines.indexOf(QString::fromLatin1(s.ExDate)), lines.indexOf(QStringLiteral("BEGIN:VALARM")));
            EXPECT_TRUE(lines.contains(QStringLiteral("ATTENDEE;PARTSTAT=DECLINED:mailto:bob@example.org")));
            EXPECT_TRUE(lines.contains(QStringLiteral("TRIGGER:-PT10M")));
        }
    }
    // An occurrence that is not in the resource: nothing changes.
    const QString orphan = icsedit::StoredResources().last().Text;
    QString text;
    // An instant that the override-only resource does not hold gives code 2, and the output is the
    // input unchanged rather than left empty.
    EXPECT_EQ(IcsAddExDate(orphan, LocalFromUtcSecs(Utc("2024-06-09T07:00:00")), text), 2);
    EXPECT_EQ(text, orphan);
}

TEST_P(IcsEdit, WriteOneOccurrenceTwice)
{
    for (const icsedit::TStored &s : icsedit::StoredResources()) {
        // Only a resource with a master can take an override.
        if (QByteArray(s.ExDate).isEmpty())
            continue;
        const QList<TIcsParsedEvent> before = Occurrences(s.Text);
        // The second occurrence is the one edited; the third and fourth are read afterwards to
        // check that neighbours are not touched.
        const TIcsParsedEvent second = before[1];
        const QDateTime t = second.OccurrenceIdLocal;
        QString text = s.Text;
        // Two writes against the same text: the second finds the override written by the first and
        // must replace it. For a 09:00 start, the rounds write 10:00 and then 11:00, each 30
        // minutes long.
        for (int round = 1; round <= 2; ++round) {
            const QDateTime start = second.StartLocal.addSecs(3600 * round);
            // A single event, not a series, carrying the new subject, location, attendee list and
            // times that the override must take on.
            const QString edited = BuildIcsEvent(QStringLiteral("Changé %1").arg(round), QStringLiteral("Salle"), {}, start,
                                                 start.addSecs(1800), second.IsAllDay,
                                                 {QStringLiteral("ann@example.org"), QStringLiteral("carol@example.org")},
                                                 {}, false, QStringLiteral("edited"));
            QString next;
            ASSERT_TRUE(IcsWriteOccurrenceOverride(text, edited, t, next)) << s.Name;
            text = next;
        }
        const QStringList lines = Lines(text);
        // Exactly one RECURRENCE-ID after two writes: the second override replaced the first.
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^RECURRENCE-ID"))).size(), 1) << s.Name;
        // Two UID lines: the master's and the one override block's.
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^UID:"))).size(), 2) << s.Name;
        const QList<TIcsParsedEvent> after = Occurrences(text);
        // An override takes the place of its occurrence, so the count does not change.
        ASSERT_EQ(after.size(), before.size()) << s.Name;
        EXPECT_EQ(after[1].Subject, QStringLiteral("Changé 2")) << s.Name;
        EXPECT_EQ(after[1].Location, QStringLiteral("Salle"));
        EXPECT_EQ(UtcSecsOf(after[1].OccurrenceIdLocal), UtcSecsOf(t)) << s.Name;
        if (!second.IsAllDay) {
            // The second round moved the start by 2 × 3600 = 7200 seconds. All-day events are
            // skipped, since their start is a date.
            EXPECT_EQ(UtcSecsOf(after[1].StartLocal), UtcSecsOf(second.StartLocal) + 7200) << s.Name;
        }
        // The neighbouring occurrence keeps the master's subject.
        EXPECT_EQ(after[2].Subject, before[2].Subject);
        if (text.contains(QStringLiteral("X-CUSTOM"))) {
            // The override keeps Ann's answer and the alarm; Bob is gone,
            // Carol is new.
            EXPECT_EQ(lines.filter(QStringLiteral("ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org")).size(), 2);
            // The added attendee is written bare, with no PARTSTAT or CN.
            EXPECT_TRUE(lines.contains(QStringLiteral("ATTENDEE:mailto:carol@example.org")));
            // The alarm appears twice: in the master and again in the override.
            EXPECT_EQ(lines.filter(QStringLiteral("TRIGGER:-PT10M")).size(), 2);
            // The declined attendee, left out of the edit's list, remains only in the master.
            EXPECT_EQ(lines.filter(QStringLiteral("bob@example.org")).size(), 1);
            // The RECURRENCE-ID keeps the master's TZID form and names the original 09:00 start of
            // the second day, not the moved one.
            EXPECT_TRUE(lines.contains(QStringLiteral("RECURRENCE-ID;TZID=Europe/Paris:20240604T090000")));
        }
        // The record shown for that occurrence is the override.
        QList<TIcsParsedEvent> events;
        ParseIcsText(text, events);
        TIcsParsedEvent shown;
        // The lookup is by the occurrence's original instant. For the overridden occurrence it
        // yields the override's record; for an untouched one (the fourth) it yields a record with
        // the master's computed start.
        ASSERT_TRUE(IcsOccurrenceEvent(events, t, shown));
        EXPECT_EQ(shown.Subject, QStringLiteral("Changé 2"));
        ASSERT_TRUE(IcsOccurrenceEvent(events, before[3].OccurrenceIdLocal, shown));
        EXPECT_EQ(UtcSecsOf(shown.StartLocal), UtcSecsOf(before[3].StartLocal));
    }
}

TEST_P(IcsEdit, RewriteTheSeries)
{
    // Works on the Paris resource only, the one with attendees, an alarm and an unknown property.
    const icsedit::TStored paris = icsedit::StoredResources().first();
    const QList<TIcsParsedEvent> before = Occurrences(paris.Text);
    QString withExceptions;
    // First the series is given one exception of each kind: an EXDATE for the fifth occurrence,
    // then an override of the second with unchanged times.
    ASSERT_EQ(IcsAddExDate(paris.Text, before[4].OccurrenceIdLocal, withExceptions), 0);
    const QString edited0 = BuildIcsEvent(QStringLiteral("x"), {}, {}, before[1].StartLocal, before[1].EndLocal, false,
                                          {}, {}, false, QStringLiteral("e"));
    // The same string serves as both source and destination.
    ASSERT_TRUE(IcsWriteOccurrenceOverride(withExceptions, edited0, before[1].OccurrenceIdLocal, withExceptions));

    TRecurrenceRule rule;
    // Fills rule from the stored RRULE and the series' first date, so that the rewritten master
    // carries the same rule.
    RRuleToRecurrence(QStringLiteral("FREQ=DAILY;COUNT=10"), QDate(2024, 6, 3), rule);
    // Builds the rewritten master: the stored UID, one attendee, one hour from AStart, and the
    // series flag set.
    const auto edited = [&](const QDateTime &AStart) {
        return BuildIcsEvent(QStringLiteral("Point renommé"), {}, {}, AStart, AStart.addSecs(3600), false,
                             {QStringLiteral("ann@example.org")}, rule, true, QStringLiteral("paris"));
    };
    // Same times and rule, exceptions kept.
    QString text;
    // Passing true keeps the EXDATE and the override.
    ASSERT_TRUE(IcsRewriteSeriesMaster(withExceptions, edited(before[0].StartLocal), true, text));
    QStringList lines = Lines(text);
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:Point renommé")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART;TZID=Europe/Paris:20240603T090000")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RRULE:FREQ=DAILY;COUNT=10")));
    // The exceptions are kept once each, not duplicated.
    EXPECT_EQ(lines.filter(QStringLiteral("EXDATE")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("RECURRENCE-ID")).size(), 1);
    // The remaining attendee keeps the parameters of its stored line, though the edit gave only
    // the address. The attendee left out is gone from the whole text, since the override was
    // written with no attendees.
    EXPECT_TRUE(lines.contains(QStringLiteral("ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org")));
    EXPECT_FALSE(text.contains(QStringLiteral("bob@example.org")));
    EXPECT_TRUE(lines.contains(QStringLiteral("X-CUSTOM:garde-moi")));
    // Ten occurrences minus the one EXDATE; the override replaces its occurrence instead of adding
    // one, so 9.
    EXPECT_EQ(Occurrences(text).size(), 9);

    // A new start, exceptions dropped.
    ASSERT_TRUE(IcsRewriteSeriesMaster(withExceptions, edited(before[0].StartLocal.addSecs(1800)), false, text));
    lines = Lines(text);
    // With false, both exceptions go: there is no EXDATE and no override block.
    EXPECT_TRUE(lines.filter(QStringLiteral("EXDATE")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("RECURRENCE-ID")).isEmpty());
    // The alarm is kept even though the exceptions are dropped.
    EXPECT_TRUE(lines.contains(QStringLiteral("TRIGGER:-PT10M")));
    const QList<TIcsParsedEvent> moved = Occurrences(text);
    ASSERT_EQ(moved.size(), 10);
    // Moving the start by 30 minutes shifts the first occurrence by 1800 seconds, and all ten come
    // back.
    EXPECT_EQ(UtcSecsOf(moved[0].StartLocal), UtcSecsOf(before[0].StartLocal) + 1800);

    // Texts that do not read, or a resource without a series.
    const QString editedText = edited(before[0].StartLocal);
    // On failure the output holds the edited text as given; here the stored text does not read as
    // a calendar.
    EXPECT_FALSE(IcsRewriteSeriesMaster(QStringLiteral("x"), editedText, true, text));
    EXPECT_EQ(text, editedText);
    // A resource holding only an override has no master to rewrite, so the call fails and again
    // hands back the edited text.
    EXPECT_FALSE(IcsRewriteSeriesMaster(icsedit::StoredResources().last().Text, QStringLiteral("BEGIN:VEVENT\r\n"
                                                                                               "DTSTART:20240101T000000Z\r\n"
                                                                                               "END:VEVENT\r\n"),
                                        true, text));
    EXPECT_EQ(text, QStringLiteral("BEGIN:VEVENT\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\n"));
}

// A series stored with DURATION instead of DTEND: an edit that writes new
// times must leave each event block with one way of giving its end, the
// new one.
TEST_P(IcsEdit, NewTimesReplaceAStoredDuration)
{
    // The one-hour length is given by DURATION rather than DTEND.
    const QString stored = icsedit::Wrap(QStringLiteral("dur"),
                                         QStringLiteral("DTSTART;TZID=Europe/Paris:20240603T090000\r\nDURATION:PT1H\r\n"
                                                        "SUMMARY:Point\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"),
                                         QString::fromLatin1(icsedit::kParisZone));
    const QList<TIcsParsedEvent> before = Occurrences(stored);
    ASSERT_EQ(before.size(), 10);
    TRecurrenceRule rule;
    RRuleToRecurrence(QStringLiteral("FREQ=DAILY;COUNT=10"), QDate(2024, 6, 3), rule);
    // Builds an event two hours long from AStart; ASeries chooses between writing a master with
    // the rule and writing a single occurrence.
    const auto twoHours = [&](const QDateTime &AStart, bool ASeries) {
        return BuildIcsEvent(QStringLiteral("Point"), {}, {}, AStart, AStart.addSecs(7200), false, {}, rule, ASeries,
                             QStringLiteral("dur"));
    };
    struct TCase
    {
        const char *Name;
        int Edited;  // the occurrence that must now last two hours
        // Writes the result into its argument and returns whether the edit succeeded.
        std::function<bool(QString &)> Edit;
    };
    const TCase cases[] = {
        {"series rewritten at a later hour", 0,
         [&](QString &AText) {
             // Rewrites the master 30 minutes later with exceptions kept, so the first occurrence
             // is the one that lasts two hours.
             return IcsRewriteSeriesMaster(stored, twoHours(before[0].StartLocal.addSecs(1800), true), true, AText);
         }},
        {"one occurrence moved", 1,
         [&](QString &AText) {
             // Overrides the second occurrence one hour later; the master keeps its DURATION.
             return IcsWriteOccurrenceOverride(stored, twoHours(before[1].StartLocal.addSecs(3600), false),
                                               before[1].OccurrenceIdLocal, AText);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text;
        ASSERT_TRUE(c.Edit(text));
        // Every VEVENT block, master or override, must give its end exactly one way. The patterns
        // require ';' or ':' after the name, so longer property names do not count.
        for (const TIcsSegment &s : SplitIcsSegments(text)) {
            if (!s.IsEvent)
                continue;
            const int ends = int(s.Lines.filter(QRegularExpression(QStringLiteral("^DTEND[;:]"))).size());
            const int durations = int(s.Lines.filter(QRegularExpression(QStringLiteral("^DURATION[;:]"))).size());
            EXPECT_EQ(ends + durations, 1) << text.toStdString();
        }
        const QList<TIcsParsedEvent> after = Occurrences(text);
        ASSERT_EQ(after.size(), 10);
        // The edited occurrence lasts 7200 seconds: the new end wins over the stored PT1H.
        EXPECT_EQ(UtcSecsOf(after[c.Edited].EndLocal) - UtcSecsOf(after[c.Edited].StartLocal), 7200);
    }
}

TEST(IcsSegments, CutJoinAndLines)
{
    // A head with an empty line, one event with a 200-character DESCRIPTION, and no CRLF after the
    // last line.
    const QString text = QStringLiteral("BEGIN:VCALENDAR\r\n\r\nBEGIN:VEVENT\r\nUID:a\r\nDESCRIPTION:") +
                         QString(200, QLatin1Char('d')) + QStringLiteral("\r\nEND:VEVENT\r\nEND:VCALENDAR");
    const QList<TIcsSegment> segments = SplitIcsSegments(text);
    // The split gives the calendar head, the event and the tail.
    ASSERT_EQ(segments.size(), 3);
    EXPECT_FALSE(segments[0].IsEvent);
    EXPECT_TRUE(segments[1].IsEvent);
    EXPECT_EQ(CountEventSegments(segments), 1);
    const QString joined = JoinIcsSegments(segments);
    // Joining drops empty lines.
    EXPECT_FALSE(joined.contains(QStringLiteral("\r\n\r\n")));
    // Each physical line is measured in UTF-8 bytes, so the 212-character DESCRIPTION line must
    // have been folded.
    for (const QString &l : joined.split(QStringLiteral("\r\n")))
        EXPECT_LE(l.toUtf8().size(), 75);
    // Leading whitespace is ignored, and the name is upper-cased and cut at the first ';'.
    EXPECT_EQ(IcsLineName(QStringLiteral(" dtstart;TZID=x:1")), QStringLiteral("DTSTART"));
    // The colon inside the quoted CN is not taken as the value separator. The MAILTO prefix is
    // dropped whatever its case, and the address is lower-cased.
    EXPECT_EQ(IcsAttendeeKey(QStringLiteral("ATTENDEE;CN=\"A: B\":MAILTO:Ann@X.org")), QStringLiteral("ann@x.org"));
}

// Whatever the stored text's line shapes, what the join writes splits back
// into the same events: an indented line after an empty one unfolds into a
// line that starts with a space, which must not be written so that it folds
// into the line before it. An edit of the second event keeps the first.
TEST(IcsSegments, JoinedTextSplitsBackIntoTheSameEvents)
{
    // The first event, which the edit of the second must leave whole.
    const QString first = QStringLiteral("BEGIN:VEVENT\r\nUID:premier\r\nDTSTART:20240603T080000Z\r\n"
                                         "DTEND:20240603T090000Z\r\nSUMMARY:Premier\r\nEND:VEVENT\r\n");
    const QString head = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
    const QString foot = QStringLiteral("END:VCALENDAR\r\n");
    // Builds the second event, a three-day UTC series, from begin, summary and end pieces, so that
    // each case can give one of them an odd shape.
    const auto second = [](const QString &ABegin, const QString &ASummary, const QString &AEnd) {
        return ABegin + QStringLiteral("UID:second\r\nDTSTART:20240610T080000Z\r\nDTEND:20240610T090000Z\r\n")
               + ASummary + QStringLiteral("RRULE:FREQ=DAILY;COUNT=3\r\n") + AEnd;
    };
    const QString begin = QStringLiteral("BEGIN:VEVENT\r\n"), summary = QStringLiteral("SUMMARY:Second\r\n"),
                  end = QStringLiteral("END:VEVENT\r\n");
    struct TCase
    {
        const char *Name;
        QString Text;
    };
    // Each case changes one piece: empty lines before indented ones, a folded summary, a form
    // feed, or bare LF line ends.
    const TCase cases[] = {
        {"two plain events", head + first + second(begin, summary, end) + foot},
        {"indented BEGIN:VEVENT after an empty line",
         head + first + second(QStringLiteral("\r\n  BEGIN:VEVENT\r\n"), summary, end) + foot},
        {"indented property after an empty line",
         head + first + second(begin, QStringLiteral("\r\n\t SUMMARY:Second\r\n"), end) + foot},
        {"indented END:VEVENT after an empty line",
         head + first + second(begin, summary, QStringLiteral("\r\n  END:VEVENT\r\n")) + foot},
        {"folded line", head + first + second(begin, QStringLiteral("SUMMARY:Sec\r\n ond\r\n"), end) + foot},
        {"indented text that names no property, after an empty line",
         head + first + second(begin, QStringLiteral("SUMMARY:Second\r\nDESCRIPTION:a\r\n\r\n  b\r\n"), end) + foot},
        {"form feed before BEGIN:VEVENT", head + first + second(QStringLiteral("\fBEGIN:VEVENT\r\n"), summary, end) + foot},
        {"LF line ends, indented line after an empty one",
         QString(head + first + second(QStringLiteral("\r\n  BEGIN:VEVENT\r\n"), summary, end) + foot)
             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))},
    };
    // Reduces parsed events to UID, subject, UTC start and recurrence flag, so the input and the
    // joined text can be compared as plain lists.
    const auto show = [](const QString &AText) {
        QList<TIcsParsedEvent> events;
        ParseIcsText(AText, events);
        QStringList out;
        for (const TIcsParsedEvent &e : events)
            out << QStringLiteral("%1 %2 %3 %4").arg(e.Uid, e.Subject, QString::number(UtcSecsOf(e.StartLocal)),
                                                      QString::number(e.HasRecurrence));
        return out;
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TIcsSegment> segments = SplitIcsSegments(c.Text);
        // Both events must be found in the odd-shaped input.
        ASSERT_EQ(CountEventSegments(segments), 2);
        const QString joined = JoinIcsSegments(segments);
        EXPECT_EQ(CountEventSegments(SplitIcsSegments(joined)), 2) << joined.toStdString();
        // The join is stable: splitting the joined text and joining again gives the same string.
        EXPECT_EQ(JoinIcsSegments(SplitIcsSegments(joined)), joined);
        // Only content lines go out: a server refuses a calendar with any other.
        QStringList logical;
        // Unfolding the joined lines must give only lines that begin with a property name followed
        // by ':' or ';'.
        UnfoldIcsLines(joined.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), logical);
        for (const QString &l : logical)
            EXPECT_TRUE(l.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+[:;]")))) << l.toStdString();
        const QStringList events = show(c.Text);
        ASSERT_EQ(events.size(), 2);
        // section keeps the first two space-separated fields, the UID and the subject.
        EXPECT_EQ(events[1].section(QLatin1Char(' '), 0, 1), QStringLiteral("second Second"));
        // The joined text parses to the same events as the input.
        EXPECT_EQ(show(joined), events) << joined.toStdString();

        // The second day of the second event's series removed: the first
        // event stays whole.
        QList<TIcsParsedEvent> parsed;
        ParseIcsText(c.Text, parsed);
        QString edited;
        // One local day after the second event's start at 08:00Z on the 10th is 08:00Z on the
        // 11th, its second occurrence; code 0 means the EXDATE went in.
        ASSERT_EQ(IcsAddExDate(c.Text, parsed[1].StartLocal.addDays(1), edited), 0);
        // show leaves exceptions out, so the parsed list is unchanged by the edit.
        EXPECT_EQ(show(edited), events) << edited.toStdString();
        const QList<TIcsParsedEvent> left = Occurrences(edited);
        QStringList days;
        for (const TIcsParsedEvent &e : left)
            days << e.Uid + QLatin1Char(' ') + QDateTime::fromSecsSinceEpoch(UtcSecsOf(e.StartLocal), Qt::UTC).toString(QStringLiteral("dd"));
        // The first event keeps its single day, and the series keeps the 10th and the 12th.
        EXPECT_EQ(days, (QStringList{"premier 03", "second 10", "second 12"})) << edited.toStdString();
    }
}

// Runs IcsEdit under the Paris and New York local zones.
TOLV_BOTH_ZONES(IcsEdit);

} // namespace
