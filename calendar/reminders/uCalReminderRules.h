#pragma once
// The rules of calendar reminders without widgets: the two records the
// reminder window and the main window pass around, the reminder key, the
// two stored lists ("CalendarNotifiedReminders", "CalendarSnoozedReminders")
// and their escaping, when a reminder is due and where a scan starts, the
// snooze markers of the views and the lines of the upcoming-events panel.
//
// Times are local calendar times (uCalZone); stored times are whole seconds
// of the local wall time counted from midnight at the start of 30 December
// 1899. QtCore only; no state.

#include "uCalendarData.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class TMailboxEntry;

// One reminder shown in the reminder window.
struct TCalReminderItem
{
    TMailboxEntry *Mailbox = nullptr; // not owned; an item without one is never reported
    QString EventId;                  // Graph event id or CalDAV resource href
    QString Subject;
    QDateTime StartLocal;
    QString CalendarName;             // empty for Microsoft 365 items
    QString CalendarId;               // empty for Microsoft 365 items
    QColor Color;
};

// One snoozed reminder.
struct TCalReminderSnooze
{
    QString Email;
    QString EventId;
    QString Subject;
    QDateTime StartLocal;
    QString CalendarName;
    QString CalendarId;
    QDateTime SnoozeUntil;
};

// Whole seconds of a local time's wall clock since 1899-12-30 00:00, and back.
qint64 ReminderSeconds(const QDateTime &ALocal);
QDateTime ReminderTimeFromSeconds(qint64 ASeconds);

// The address, "|", the event id, and, when the calendar name is not empty,
// "|" and the start's seconds (CalDAV occurrences share their href).
QString ReminderKey(const QString &AAddress, const QString &AEventId, const QString &ACalendarName,
                    const QDateTime &AStart);

// Percent-encoding that always escapes ";", "|" and "="; the reverse.
QString EscapeReminderField(const QString &AText);
QString UnescapeReminderField(const QString &AText);

// The notified list: key -> event start. Entries whose start is earlier
// than the cut-off are left out both ways; unreadable entries are skipped.
using TReminderNotified = QMap<QString, QDateTime>;
using TReminderSnoozed = QMap<QString, TCalReminderSnooze>;
QDateTime ReminderKeepCutoff(const QDateTime &ANow, int ALookbackDays);
TReminderNotified ReadNotifiedReminders(const QString &AText, const QDateTime &ACutoff);
QString WriteNotifiedReminders(TReminderNotified &ANotified, const QDateTime &ACutoff); // drops old ones
TReminderSnoozed ReadSnoozedReminders(const QString &AText);
QString WriteSnoozedReminders(const TReminderSnoozed &ASnoozed);

// Due: the reminder time (start minus the minutes; 15 for an all-day event)
// has come and the start is not before the limit.
bool ReminderIsDue(const QDateTime &AStart, bool AAllDay, int AMinutes, const QDateTime &ACycleStart,
                   const QDateTime &AStartLimit);

// The scan's window: the default start (now minus the larger of the
// look-back days and 10 minutes), narrowed to 10 minutes before the last
// full scan when the signature is unchanged.
QDateTime ReminderDefaultStart(const QDateTime &ACycleStart, int ALookbackDays);
QDateTime ReminderScanStart(const QDateTime &ACycleStart, int ALookbackDays, const QDateTime &ALastFullOk,
                            const QString &ALastSig, const QString &ASig);
QString ReminderScanSig(int ALookbackDays, const QStringList &AAddresses, const QStringList &ACalendarIds);

// Minutes of a snooze: the value times 1, 60 or 1440 for the unit index
// ("minute(s)", "heure(s)", "jour(s)"); times 1 for another index.
int SnoozeMinutes(int AValue, int AUnitIndex);

// ---- Markers of snoozed reminders -----------------------------------------

// The 30-minute row at the snooze's time, in the calendar given.
TCalEventRow SnoozeMarkerRow(const TCalReminderSnooze &ASnooze, TMailboxEntry *AMailbox,
                             const QString &ACalendarId);
// A snooze that ends on its event's own day gets no marker; neither does
// one outside [ARangeStart, ARangeEnd).
bool SnoozeMarkerInRange(const TCalReminderSnooze &ASnooze, const QDate &ARangeStart, const QDate &ARangeEnd);
// Whether loaded rows show the snoozed event: kNo / kYes when the event's
// day lies in the range, kAsk otherwise (a load must tell).
enum class TSnoozeEventSeen { No, Yes, Ask };
TSnoozeEventSeen SnoozeEventInRows(const TCalReminderSnooze &ASnooze, const QList<TCalEventRow> &ARows,
                                   const QDate &ARangeStart, const QDate &ARangeEnd);
// A row (not a marker) of the event with the account given, when AEmail is
// not empty.
bool RowsHoldEvent(const QList<TCalEventRow> &ARows, const QString &AEventId, const QString &AEmail);

// A timed row is past once its end has come; an all-day row once its last
// day is before today.
bool EventIsPast(const TCalEventRow &ARow, const QDateTime &ANow);
// A marker, or a row whose reminder is snoozed (same event, account and a
// start within a minute) or shown in the reminder window.
bool HasReminderMarker(const TCalEventRow &ARow, const TReminderSnoozed &ASnoozed, const QSet<QString> &APending);

// ---- The upcoming-events panel --------------------------------------------

// "Aujourd'hui", "Demain", else the French day as "lundi 19 janvier".
QString UpcomingDayHeading(const QDate &ADay, const QDate &AToday);
// One line of the panel's tree: a day heading (Data = minus the day's
// number since 1899-12-30) or an event line (Data = row index + 1): the
// time or "Toute la journée", after "⏰ " for a reminder or a snooze marker,
// " - " and the subject.
struct TUpcomingLine
{
    bool IsDay = false;
    QString Text;
    qint64 Data = 0;
};
QList<TUpcomingLine> BuildUpcomingLines(const QList<TCalEventRow> &ARows, const QDate &AToday);
// The key that finds the same top line again after a refresh: "D" + data
// for a heading, "E" + event id + "|" + start for an event line.
QString UpcomingLineKey(const TUpcomingLine &ALine, const QList<TCalEventRow> &ARows);
// The number of days loaded: 1 to 30, else 7.
int UpcomingDaysCount(int ASetting);
