#pragma once
// The calendars of each account (loaded once per run into its entry, less
// those the organisation forbids) and the user's three calendar lists of the
// App settings: activated calendars, calendars checked for display, colour
// choices. Widget-free; the dialog is in uCalendarPicker.h.

#include "uMailboxTypes.h"

#include <QString>
#include <QStringList>
#include <functional>

// Receives the calendar list's failures for the main window's log; unset:
// nothing is logged.
extern std::function<void(const QString &)> CalendarListLogProc;

// Loads the account's calendars when they are not loaded yet. Blocks on the
// calling thread (discovery talks to the servers): call it from a background
// task. An OAuth failure leaves the list unloaded so that the next call tries
// again; any other failure leaves an empty list counted as loaded.
void EnsureMailboxCalendarsLoaded(TMailboxEntry *AEntry);

// The address as stored, "|" and the calendar id.
QString CalendarKey(const QString &AAddress, const QString &ACalendarId);

// ";"-separated lists in which an item holding ";" or '"' is written in
// double quotes with inner quotes doubled.
QStringList ReadCalendarList(const QString &AText);
QString WriteCalendarList(const QStringList &AItems);

// Activation: the address compares ignoring letter case, the id exactly.
bool IsCalendarActivated(const QString &AAddress, const QString &ACalendarId);
int CountActivatedCalendars(const QString &AAddress);
// Activating also checks the calendar for display; both lists are saved.
void SetCalendarActivated(const QString &AAddress, const QString &ACalendarId, bool AActivate);

// Colour choices (decimal colour values); AColor is kNoCalendarColor when none.
constexpr int kNoCalendarColor = 0x1FFFFFFF;
bool GetCalendarColorOverride(const QString &AAddress, const QString &ACalendarId, int &AColor);
void SetCalendarColorOverride(const QString &AAddress, const QString &ACalendarId, int AColor);
void ClearCalendarColorOverride(const QString &AAddress, const QString &ACalendarId);

// True while the list is not loaded, else when one calendar is the default.
bool MailboxHasDefaultCalendar(const TMailboxEntry *AEntry);
