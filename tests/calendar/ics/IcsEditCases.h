/*
 * Builds the table of stored calendar resources that the edit tests walk through, one for each way
 * of writing a time: a named zone with its VTIMEZONE, floating, all-day, UTC, a late start in a
 * second zone, and a lone override. Each entry pairs a label, the full VCALENDAR text made by
 * Wrap, and the EXDATE line that removing the third occurrence must produce. That line is written
 * in the same form as the series' DTSTART. An empty ExDate is how the tests tell that a resource
 * has no master to edit.
 */
#pragma once
// Stored CalDAV resources of several kinds, shared by the stored-text edit
// tests and the round trip through a real server.

#include <QList>
#include <QString>

namespace icsedit {

// Zone block that Wrap places ahead of the event, so the TZID=Europe/Paris times resolve against
// rules carried in the text itself.
inline const char *const kParisZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n";

// Zone block for the series that starts at 23:30 New York time: 03:30Z, which is already the next
// date on the Paris clock under which the tests also run.
inline const char *const kNewYorkZone =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "DTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nDTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n";

struct TStored
{
    const char *Name;
    QString Text;
    const char *ExDate;   // the EXDATE line for the third occurrence; empty: no master
};

// Wraps a single VEVENT in a VCALENDAR: a fixed header, the optional zone blocks, then UID and a
// fixed DTSTAMP ahead of ABody. ABody must end each of its own lines in CRLF, as every other line
// here does.
inline QString Wrap(const QString &AUid, const QString &ABody, const QString &AZones = QString())
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//FR\r\n") + AZones +
           QStringLiteral("BEGIN:VEVENT\r\nUID:") + AUid + QStringLiteral("\r\nDTSTAMP:20240101T000000Z\r\n") + ABody +
           QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n");
}

// Built anew on each call, so a test can take first() or last() freely. Each series holds ten
// occurrences, and its ExDate names the third: daily from the 3rd gives the 5th, weekly from the
// 3rd gives the 17th.
inline QList<TStored> StoredResources()
{
    return {
        {"Paris series with alarm and attendees",
         Wrap(QStringLiteral("paris"),
              QStringLiteral("DTSTART;TZID=Europe/Paris:20240603T090000\r\nDTEND;TZID=Europe/Paris:20240603T100000\r\n"
                             "SUMMARY:Point\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                             "ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org\r\n"
                             "ATTENDEE;PARTSTAT=DECLINED:mailto:bob@example.org\r\n"
                             "X-CUSTOM:garde-moi\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\n"
                             "TRIGGER:-PT10M\r\nEND:VALARM\r\n"),
              QString::fromLatin1(kParisZone)),
         "EXDATE;TZID=Europe/Paris:20240605T090000"},
        {"floating series",
         Wrap(QStringLiteral("floating"), QStringLiteral("DTSTART:20240603T090000\r\nDTEND:20240603T093000\r\n"
                                                         "SUMMARY:Flottant\r\nRRULE:FREQ=DAILY;COUNT=10\r\n")),
         "EXDATE:20240605T090000"},
        {"all-day series",
         Wrap(QStringLiteral("allday"), QStringLiteral("DTSTART;VALUE=DATE:20240603\r\nDTEND;VALUE=DATE:20240604\r\n"
                                                       "SUMMARY:Journée\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n")),
         "EXDATE;VALUE=DATE:20240617"},
        {"UTC series",
         Wrap(QStringLiteral("utc"), QStringLiteral("DTSTART:20240603T070000Z\r\nDTEND:20240603T080000Z\r\n"
                                                    "SUMMARY:UTC\r\nRRULE:FREQ=DAILY;COUNT=10\r\n")),
         "EXDATE:20240605T070000Z"},
        {"New York series near midnight",
         Wrap(QStringLiteral("newyork"),
              QStringLiteral("DTSTART;TZID=America/New_York:20240603T233000\r\n"
                             "DTEND;TZID=America/New_York:20240603T235900\r\nSUMMARY:Tard\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"),
              QString::fromLatin1(kNewYorkZone)),
         "EXDATE;TZID=America/New_York:20240605T233000"},
        {"override only",
         Wrap(QStringLiteral("orphan"), QStringLiteral("RECURRENCE-ID:20240605T070000Z\r\nDTSTART:20240605T120000Z\r\n"
                                                       "DTEND:20240605T130000Z\r\nSUMMARY:Seule\r\n")),
         ""},
    };
}

} // namespace icsedit
