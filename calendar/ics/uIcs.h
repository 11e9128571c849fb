#pragma once
// iCalendar (RFC 5545) text: the reader that turns ".ics" files and CalDAV
// resources into events in local time, the writer of one event, and the
// conversion between RRULE values and TRecurrenceRule. Plain functions
// without shared state, callable from any thread; widget-free.

#include "uCalZone.h"
#include "uRecurrence.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct TIcsParsedEvent
{
    QString Subject;
    QString Location;
    QString DescriptionPlain;
    QDateTime StartLocal;
    QDateTime EndLocal;
    bool IsAllDay = false;
    QStringList Attendees;
    bool HasRecurrence = false;
    TRecurrenceRule Recurrence;
    QList<QDateTime> ExDatesLocal;
    bool HasRecurrenceId = false;
    QDateTime RecurrenceIdLocal;
    QString Uid;
    bool HasReminder = false;
    int ReminderMinutesBeforeStart = 0;
    QDateTime OccurrenceIdLocal;
    int BlockIndex = 0;
    bool Valid = false;

    // What the recurrence expansion needs beyond the rule model: the RRULE
    // as written, the RDATE times, and the zone of DTSTART (nullptr for a
    // floating time or a date: the local zone; UtcZone() for a "Z" time).
    QString RRuleText;
    QList<QDateTime> RDatesLocal;
    TCalZonePtr StartZone;
    // The EXDATE values that were dates (they remove their whole day).
    QList<QDate> ExDateDays;
};

// The zones of one text, by TZID; zones looked up by name are added as met.
using TIcsZoneMap = QHash<QString, TCalZonePtr>;

// A hook for the log lines of the reader (events left out) and of the
// recurrence expansion; set once at start-up, before any thread reads it.
using TIcsLogProc = std::function<void(const QString &)>;
extern TIcsLogProc IcsLogProc;

// ---- Reading -------------------------------------------------------------

// True when at least one event was read. An event without a readable
// DTSTART is left out and reported to IcsLogProc with its UID.
bool ParseIcsText(const QString &AText, QList<TIcsParsedEvent> &AEvents);
// The same; when no event is read, AError says why in a sentence to show
// (an empty text, a calendar without events, events without a readable
// start, or text that is not iCalendar at all).
bool ParseIcsText(const QString &AText, QList<TIcsParsedEvent> &AEvents, QString &AError);
// False when the file does not exist; raises Exception when it cannot be read.
bool ParseIcsFile(const QString &AFileName, QList<TIcsParsedEvent> &AEvents);
bool ParseIcsFile(const QString &AFileName, QList<TIcsParsedEvent> &AEvents, QString &AError);

// Folded lines joined: a line starting with a space or a tab continues the
// line before it, without that character.
void UnfoldIcsLines(const QStringList &ASource, QStringList &ADest);
// Every VTIMEZONE of the (unfolded) lines.
TIcsZoneMap ParseVTimezones(const QStringList &ALines);
// A DATE or DATE-TIME value with its property's parameters, in local time.
// Zones the text does not define are looked up by name and added to AZones.
bool ParseIcsDateTime(const QString &AValue, const QString &AParams, TIcsZoneMap &AZones, QDateTime &ATime,
                      bool &AIsDate);
// A relative TRIGGER as minutes before the start (negative after it); a
// duration without a sign is after.
bool ParseIcsTrigger(const QString &AValue, int &AMinutes);
// "+0200" as 120 minutes; 0 for anything else.
int ParseIcsUtcOffset(const QString &AText);
// The value of one parameter of a ";"-separated list (quotes removed).
QString IcsParamValue(const QString &AParams, const QString &AName);
QString IcsAttendeeAddress(const QString &AValue);
int IcsDayIndex(const QString &ACode);          // "SU".."SA" -> 0..6, -1 unknown
QString IcsDayCode(int AIndex);
// The index-th weekday (0 = Sunday) of a month; a missing fifth one, or an
// index below 1, gives the last such weekday.
QDate NthWeekdayOfMonth(int AYear, int AMonth, int AIndex, int ADay0Sunday);

QString UnescapeIcsText(const QString &AText);
QString EscapeIcsText(const QString &AText);

// ---- RRULE ---------------------------------------------------------------

QString RecurrenceToRRule(const TRecurrenceRule &ARule);
bool RRuleToRecurrence(const QString &AValue, const QDate &ASeriesStart, TRecurrenceRule &ARule);

// ---- Recurrence expansion ----------------------------------------------

// The occurrences of every event of one text that touch the window: single
// events as they are, each series expanded (overrides in place of the
// occurrences they replace), then overrides whose series is not in the
// text. A series whose rule cannot be expanded is left out and reported to
// IcsLogProc.
QList<TIcsParsedEvent> ExpandIcsOccurrences(const QList<TIcsParsedEvent> &AEvents, const QDateTime &AWindowStart,
                                            const QDateTime &AWindowEnd);
// The starts of one series of the rule model inside the window.
QList<QDateTime> ExpandRecurrence(const TRecurrenceRule &ARule, const QDateTime &AMasterStart,
                                  const QDateTime &AMasterEnd, const QList<QDateTime> &AExDates,
                                  const QDateTime &AWindowStart, const QDateTime &AWindowEnd);
// 1..4 for the first to fourth week, -1 for the last.
int WeekIndexNumber(TRecWeekIndex AIndex);
// The engine under both: an RRULE expanded in the series' zone (nullptr or
// an all-day series: the local zone), as UTC instants of the occurrences
// that touch the window (an event of no length: starting in it). Daily and
// longer rules keep their wall time across a clock change, sub-daily ones
// step in elapsed time; an instant reached twice is one occurrence. Raises
// Exception for a rule that cannot be expanded, that needs more than 5000
// steps for the window, or whose COUNT cannot be counted up to the window
// within a million periods.
QList<qint64> ExpandSeriesUtc(const QString &ARRule, const TCalZonePtr &AZone, qint64 AStartUtc, bool AAllDay,
                              qint64 ADurationSecs, const QList<qint64> &AExDatesUtc, const QList<QDate> &AExDays,
                              const QList<qint64> &ARDatesUtc, qint64 AWindowStartUtc, qint64 AWindowEndUtc);

// ---- Writing -------------------------------------------------------------

// A VCALENDAR holding one VEVENT; an empty UID draws a new one.
QString BuildIcsEvent(const QString &ASubject, const QString &ALocation, const QString &ADescription,
                      const QDateTime &AStart, const QDateTime &AEnd, bool AAllDay,
                      const QStringList &AAttendees, const TRecurrenceRule &ARule, bool AHasRecurrence,
                      const QString &AUid);

// One content line folded: physical lines of at most 75 octets of UTF-8,
// never cut inside a character, joined by CR LF and a space.
QString FoldIcsLine(const QString &ALine);
// A local time as a UTC DATE-TIME ("20240315T090000Z").
QString FormatIcsUtc(const QDateTime &ALocal);
// 120 in Paris summer time (last Sunday of March 02:00 to last Sunday of
// October 03:00), else 60.
int ParisUtcOffsetMinutes(const QDateTime &ALocal);
bool LocalZoneIsParis(const QDateTime &ALocal);
void AddParisVTimezone(QStringList &ALines);
// A new UID: a GUID without braces followed by "@tolvi".
QString NewIcsUid();

// ---- Stored-text edits ----------------------------------------------------

// One VEVENT block (sub-components included) or a run of other lines of a
// stored text; lines are unfolded.
struct TIcsSegment
{
    bool IsEvent = false;
    QStringList Lines;
};

QList<TIcsSegment> SplitIcsSegments(const QString &AText);
// Lines folded and joined with CR LF; blank lines are dropped.
QString JoinIcsSegments(const QList<TIcsSegment> &ASegments);
int CountEventSegments(const QList<TIcsSegment> &ASegments);
// A line's property name: before the first ":" and ";", upper-cased.
QString IcsLineName(const QString &ALine);
// First line of that name at any depth; -1 when none.
int SegmentPropertyIndex(const TIcsSegment *ASegment, const QString &AName);
// First line of that name belonging to the VEVENT itself (not an alarm).
QString SegmentPropertyLine(const TIcsSegment &ASegment, const QString &AName);
// Where new properties go: before the first sub-component, else before END:VEVENT.
int SegmentInsertIndex(const TIcsSegment &ASegment);
void SegmentRemoveProperty(TIcsSegment &ASegment, const QString &AName);
void SegmentReplaceProperty(TIcsSegment &ASegment, const TIcsSegment &ASource, const QString &AName);
// Attendees as in the source; kept lines keep their parameters.
void SegmentMergeAttendees(TIcsSegment &ASegment, const TIcsSegment &ASource);
void CopyMissingVTimezones(QList<TIcsSegment> &ATarget, const QList<TIcsSegment> &ASource);
// The address of an ATTENDEE line, lower-cased.
QString IcsAttendeeKey(const QString &ALine);
bool SameIcsSecond(const QDateTime &A, const QDateTime &B);
void FindSeriesBlocks(const QList<TIcsParsedEvent> &AEvents, const QDateTime &ATime, int &AMaster, int &AOverride);
// A property for the occurrence in the form of the template line (the
// master's DTSTART): a date, the series' zone (the occurrence's instant in
// that zone), a floating time or UTC.
QString FormatIcsTimeLike(const QString &AName, const QString &ATemplate, const QDateTime &ATime,
                          const TIcsZoneMap &AZones = {});

// Removes one occurrence: 0 = done, 1 = no event left (delete the resource),
// 2 = not found (ANewText is the stored text).
int IcsAddExDate(const QString &AStored, const QDateTime &AOccurrence, QString &ANewText);
// Writes one occurrence from the edited text (replacing an earlier override).
bool IcsWriteOccurrenceOverride(const QString &AStored, const QString &AEdited, const QDateTime &AOccurrence,
                                QString &ANewText);
// Edits the stored series in place; false leaves ANewText = the edited text.
bool IcsRewriteSeriesMaster(const QString &AStored, const QString &AEdited, bool AKeepExceptions,
                            QString &ANewText);
// Edits a stored event without recurrence in place: changed times, texts and
// attendees are taken from the edited text, everything else (alarms,
// organiser, attendee parameters, categories, extensions) stays. False
// leaves ANewText = the edited text.
bool IcsRewriteSingleEvent(const QString &AStored, const QString &AEdited, QString &ANewText);
// The stored text with every event's UID replaced (a copy under a new UID).
QString IcsWithUid(const QString &AStored, const QString &AUid);
// The record to show or edit for one occurrence of a series.
bool IcsOccurrenceEvent(const QList<TIcsParsedEvent> &AEvents, const QDateTime &AOccurrence,
                        TIcsParsedEvent &AEvent);
