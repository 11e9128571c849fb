#pragma once
// The calendar view's commands on events, without widgets: the copied event
// and where a paste puts it, the deletion question, the state of the
// commands, and the server side of deleting, copying, pasting and importing
// (Microsoft Graph and CalDAV). Calls that reach a server are synchronous
// and raise the clients' exceptions.

#include "uCalendarData.h"
#include "uIcs.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

// The event of the calendar's own clipboard: what a paste writes again.
struct TCalClipboardEvent
{
    bool Valid = false;
    QString Subject;
    QString BodyHtml;
    QString Location;
    QStringList Attendees;
    bool IsAllDay = false;
    qint64 DurationMinutes = 0;
    QTime StartTimeOfDay;
    int ReminderMinutes = -1; // -1: no reminder
};

// The fields of a copied Graph event (read with kCopyGraphFields) and of a
// copied CalDAV resource; the times come from the row (an occurrence's own).
inline const QString kCopyGraphFields =
    QStringLiteral("subject,body,location,attendees,isAllDay,isReminderOn,reminderMinutesBeforeStart");
TCalClipboardEvent ClipboardFromGraphJson(const TJson &AEvent, const TCalEventRow &ARow);
// False with "evenement illisible" when the text holds no event.
bool ClipboardFromIcsText(const QString &AText, const TCalEventRow &ARow, TCalClipboardEvent &AClip, QString &AError);

// Where a paste puts the event: in the month view the clicked day at the
// copied time of day, in the week and day views the clicked hour.
void PasteTimes(const TCalClipboardEvent &AClip, const QDateTime &AClicked, bool AMonthView, QDateTime &AStart,
                QDateTime &AEnd);

enum class TCalDeleteKind
{
    Event,
    Occurrence,
    Series
};
QString DeleteQuestionText(TCalDeleteKind AKind, const QString &ASubject);

// The commands on the selected event.
struct TCalActionStates
{
    bool Edit = false;
    bool Delete = false;
    bool Export = false;
    bool Move = false;
};
TCalActionStates CalendarActionStates(const TCalEventRow *ASelected, int AAccountCount);

// ---- Server side ----------------------------------------------------------

// Deletes the row's event: the target id as the series question answered,
// one CalDAV occurrence when AOneOccurrence.
void DeleteCalendarRow(const TCalEventRow &ARow, const QString &ATargetId, bool AOneOccurrence);
// Reads the row's event into the clipboard (raises; CalDAV: "evenement
// illisible" for a resource without event).
TCalClipboardEvent CopyCalendarRow(const TCalEventRow &ARow);
// Writes the clipboard as a new event (CalDAV: under a new UID and without
// the reminder).
void PasteCalendarEvent(const TCalClipboardEvent &AClip, TMailboxEntry *AEntry, const QString &ACalendarId,
                        const QDateTime &AStart, const QDateTime &AEnd);

// The events of an ".ics" file that belong together: a series with its
// overrides (one UID), or one event. Text is the file's calendar holding
// only these blocks and the zones.
struct TIcsImportUnit
{
    QList<TIcsParsedEvent> Events;
    QString Text;
};
QList<TIcsImportUnit> IcsImportUnits(const QString &AFileText);
// Creates one unit in the calendar (raises): CalDAV one resource under a new
// UID; Graph the series, its excluded occurrences deleted and its moved
// ones updated, or the single event.
void ImportIcsUnit(const TIcsImportUnit &AUnit, TMailboxEntry *AEntry, const QString &ACalendarId);
struct TIcsImportResult
{
    int Created = 0;
    int Failed = 0;
    QStringList Errors;
};
// Every unit, the counts per event of the file; a read-only calendar refuses
// all without a request.
TIcsImportResult ImportIcsUnits(const QList<TIcsImportUnit> &AUnits, TMailboxEntry *AEntry,
                                const QString &ACalendarId);
