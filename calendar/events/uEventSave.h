#pragma once
// The server side of the event editor, without widgets: an event read for
// editing (Microsoft Graph event or CalDAV resource, one occurrence of a
// series included), and its creation, saving, deletion and move. CalDAV
// edits rewrite the stored resource in place, so that what the editor does
// not show (alarms, organiser, attendee parameters, categories, extensions,
// exceptions of a series) survives. Calls are synchronous; they raise the
// clients' exceptions (Exception, ECalDavError, Graph errors).

#include "uEventEditLogic.h"
#include "uException.h"

#include <QDateTime>
#include <QList>
#include <QString>

class TMailboxEntry;

// Raised when a CalDAV occurrence is no longer in its stored resource.
inline const QString kOccurrenceNotFound =
    QStringLiteral("occurrence introuvable dans la ressource (la série a peut-être changé).");

// What identifies an edited event on its server.
struct TEventIdentity
{
    TMailboxEntry *Entry = nullptr;
    QString EventId;    // Graph event id, or CalDAV resource href
    QString CalendarId; // Graph calendar id or CalDAV calendar href; '' = default
    // CalDAV: the resource as read or last written.
    QString ETag;
    QString Uid;
    QString IcsText;
    QDateTime OccurrenceStart; // one occurrence edited; null otherwise
    QDateTime MasterStart;
    QString MasterRRule;
    // Graph: "singleInstance", "occurrence", "exception" or "seriesMaster".
    QString GraphItemType;
    bool IsSeriesTarget = false;

    bool OneOccurrence() const { return OccurrenceStart.isValid(); }
};

// An event as read for the editor.
struct TLoadedEvent
{
    TEventIdentity Identity;
    TEventInput Input;
    QList<TNameEmailEv> Attendees;
    bool ReminderOn = false;
};

inline const QString kGraphEventFields = QStringLiteral(
    "subject,start,end,location,attendees,body,isAllDay,isReminderOn,reminderMinutesBeforeStart,recurrence,type,"
    "seriesMasterId");

// A Graph event object as the editor shows it (times missing: now).
TLoadedEvent EventFromGraphJson(const TJson &AEvent, const QDateTime &ANow);
// A CalDAV resource as the editor shows it: the series master, else the
// first event; one occurrence when AOccurrence is valid and found. False
// with the message to show when nothing can be edited.
bool EventFromIcsText(const QString &AText, const QDateTime &AOccurrence, TLoadedEvent &AEvent, QString &AError);
// Reads the event from the account's server (raises) and converts it; false
// with the message for an unreadable CalDAV resource.
bool LoadEventForEdit(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                      const QDateTime &AOccurrence, const QDateTime &ANow, TLoadedEvent &AEvent, QString &AError);

// Creates a new event (the identity gets its id, calendar and, for CalDAV,
// href, ETag and UID).
void CreateEventOnServer(TEventIdentity &AIdentity, const QString &ACalendarId, const TEventInput &AInput);
// Saves an edited event; a calendar other than the identity's is a copy in
// that calendar followed by the deletion of the old event (both kept and the
// error raised when the deletion fails). The identity follows.
void SaveEditedEvent(TEventIdentity &AIdentity, const QString &ACalendarId, const TEventInput &AInput);
// The same event on each date, never recurring; failures only counted.
struct TMultiDateResult
{
    int Created = 0;
    int Failed = 0;
};
TMultiDateResult CreateEventOnDates(TMailboxEntry *AEntry, const QString &ACalendarId, const TEventInput &AInput,
                                    const QList<QDate> &ADates);
QString MultiDateResultText(const TMultiDateResult &AResult);

// Deletes the event, the series, or (CalDAV) the one occurrence.
void DeleteEventOnServer(TEventIdentity &AIdentity);

// Moves between Microsoft 365 mailboxes: a copy without recurrence in the
// target's default calendar, then the deletion of the source.
void MoveGraphEventTo(const TEventIdentity &ASource, TMailboxEntry *ATarget, const TEventInput &AInput);
// The same from the calendar view: the event is read from its server first.
void QuickMoveGraphEvent(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                         TMailboxEntry *ATarget, const QDateTime &ANow);
