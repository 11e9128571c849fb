#pragma once
// The rules of the event editor that need no widget: the start rounding and
// the reading of the date and time fields, the reminder choices, the body
// conversions, the attendee lines and their typing, the address suggestions,
// the account and calendar choices, and the objects written to Microsoft
// Graph with the zone they are written in. QtCore only; no state.

#include "uJsonUtils.h"
#include "uRecurrence.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>
#include <vector>

class TMailboxEntry;
struct TContactRow;

// ---- Times -----------------------------------------------------------------

// Seconds cleared; minutes that are not a multiple of 15 go up to the next
// quarter (10:07 -> 10:15, 23:50 -> 00:00 of the next day).
QDateTime RoundUpToQuarterHour(const QDateTime &ALocal);

// The event's span from the date and time fields, in local time: an all-day
// event ends at the start of the day after its end date. False when the end
// is not after the start.
bool EventSpanFromFields(const QDate &AStartDate, const QTime &AStartTime, const QDate &AEndDate,
                         const QTime &AEndTime, bool AAllDay, QDateTime &AStart, QDateTime &AEnd);
inline const QString kEndBeforeStart = QStringLiteral("La date/heure de fin doit être après le début.");

// The end date shown for an all-day event whose end is the start of the day
// after it (so that saving, which adds that day again, keeps its length).
QDate AllDayLastDate(const QDateTime &AStart, const QDateTime &AEnd);

// The spans of the events of a multi-date creation: each date at the time of
// day of AStart with the length of [AStart, AEnd); all-day: the whole date.
QList<std::pair<QDateTime, QDateTime>> MultiDateSpans(const QList<QDate> &ADates, const QDateTime &AStart,
                                                      const QDateTime &AEnd, bool AAllDay);
// "dd/mm/yyyy, dd/mm/yyyy, ..." in the given order.
QString MultiDatesSummary(const QList<QDate> &ADates);

// ---- Reminders ---------------------------------------------------------------

struct TReminderChoice
{
    QString Text;
    int Minutes = 0;
};
const QList<TReminderChoice> &ReminderChoices();
constexpr int kDefaultReminderIndex = 3; // 15 minutes
// The line of that number of minutes, else the default line.
int ReminderIndexForMinutes(int AMinutes);

// ---- Bodies ------------------------------------------------------------------

// Plain text as editor HTML: CRs dropped, "<br>" between lines, a space at
// either end of a line or after another space kept as "&nbsp;".
QString TextToEditorHtml(const QString &AText);
// A Graph "body" object as editor HTML (text bodies converted); '' for none.
QString GraphBodyToHtml(const TJson *ABody);

// ---- Attendees ---------------------------------------------------------------

// The address of a line "Nom <adresse>" or of a bare address, trimmed.
QString AttendeeAddress(const QString &ALine);
// False for an empty address or one holding a control character.
bool AttendeeAddressUsable(const QString &AAddress);
// Appends "Nom <adresse>" (or the bare address when the name is empty or the
// address itself) unless the address is unusable or already listed (ignoring
// case). True when a line was added.
bool AddAttendeeLine(QStringList &ALines, const QString &AName, const QString &AAddress);
// A typed or pasted text split at ";" and ",": the complete pieces (trimmed,
// non-empty) and the last piece, trimmed, that stays in the field. AComplete
// is false when the text holds no separator (nothing to take).
struct TTypedAttendees
{
    bool Split = false;
    QStringList Pieces;
    QString Rest;
};
TTypedAttendees SplitTypedAttendees(const QString &AText);
// The addresses to send: every line's, then the text still typed in the
// field read like a line. An unusable address fills ABadAddress and ends
// with false.
bool CollectAttendeeAddresses(const QStringList &ALines, const QString &ATyped, QStringList &AAddresses,
                              QString &ABadAddress);

// ---- Suggestions -------------------------------------------------------------

struct TNameEmailEv
{
    QString Name;
    QString Email;
    bool operator==(const TNameEmailEv &) const = default;
};
constexpr int kMaxSuggestions = 8;
// "Nom <adresse>" as the suggestion list shows it.
QString SuggestionLine(const TNameEmailEv &AMatch);
// The cached contacts whose name or addresses hold the term (ignoring case),
// with their first address; at most eight.
QList<TNameEmailEv> ContactMatches(const QList<TContactRow> &ARows, const QString &ATerm);
// The people of a Graph people search answer with their first address.
QList<TNameEmailEv> GraphPeopleMatchesFrom(const TJson &AAnswer);
// The local matches first, then the Graph ones not already listed (address
// compared in lower case).
QList<TNameEmailEv> MergeSuggestions(const QList<TNameEmailEv> &ALocal, const QList<TNameEmailEv> &AGraph);

// ---- Accounts and calendars ---------------------------------------------------

using TEventAccountList = std::vector<std::unique_ptr<TMailboxEntry>>;
// The accounts offered for a new event: those with a writable calendar and
// an activated calendar (or the preferred one); when none, every account
// with a writable calendar. The chosen line: the preferred account, else 0.
QList<TMailboxEntry *> EventAccountChoices(const TEventAccountList &AMailboxes, const TMailboxEntry *APreferred,
                                           int &AChosen);
struct TEventCalendarLine
{
    QString Text;
    QString Id;
    bool operator==(const TEventCalendarLine &) const = default;
};
inline const QString kDefaultCalendarLine = QStringLiteral("Calendrier par défaut");
// The calendars offered for the account (its list must be loaded): writable
// ones (every one when editing), narrowed to the activated or preferred ones
// when there are any; "Calendrier par défaut" (id '') when the account has no
// calendar. The chosen line: the preferred calendar, else the (last) default
// one when no preference was given, else 0.
QList<TEventCalendarLine> EventCalendarChoices(const TMailboxEntry *AEntry, const QString &APreferredId,
                                               bool AEditMode, int &AChosen);

// ---- Graph writes --------------------------------------------------------------

// The Windows name of the local zone, and the time to write with it: the
// local wall time; "UTC" and the time in UTC when the zone has no Windows name.
struct TGraphTime
{
    QString Zone;
    QDateTime Wall;
};
TGraphTime GraphWriteTime(const QDateTime &ALocal);
// {"dateTime": "yyyy-MM-ddTHH:mm:ss", "timeZone": ...} of a local time.
TJson GraphDateTimeObject(const QDateTime &ALocal);

// What the user entered, as saving and moving send it.
struct TEventInput
{
    QString Subject;
    QString BodyHtml;
    QDateTime Start; // local
    QDateTime End;   // local
    bool AllDay = false;
    QString Location;
    int ReminderMinutes = -1; // -1: no reminder
    QStringList Attendees;
    // The rule is sent when Recurring is set and it is not rptNone.
    bool Recurring = false;
    TRecurrenceRule Recurrence;
};
// The PATCH body of an edited Graph event; the recurrence only when
// ASendRecurrence (a whole series).
TJson GraphEventUpdateObject(const TEventInput &AInput, bool ASendRecurrence);

// The question asked before deleting.
QString DeleteEventQuestion(const QString &ASubject, bool AOneOccurrence, bool AWholeSeries);
