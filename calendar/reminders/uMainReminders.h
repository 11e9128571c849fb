#pragma once
// The main window's calendar reminders: the once-a-minute check that scans
// the checked calendars in the background and hands the due reminders to
// the reminder window; the reminder state (dismissed and snoozed reminders
// kept in the App settings, shown ones in memory); snoozes that come due,
// which come back when their event still exists; and the snooze markers of
// the calendar views with the checks of whether their event still exists.
//
// Part of the calendar area; user-interface thread only, except the scans
// and checks, which run as counted background jobs on captured values and
// hand their results back through queued completions. Every "now" comes
// from the window's clock.

#include "uCalReminderRules.h"
#include "uCalReminderScan.h"
#include "uCalendarLoad.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class TMainCalendar;
class TMainState;
class TfrmCalReminderPopup;
class TfrmMain;

class TMainReminders
{
public:
    TMainReminders(TfrmMain &AMain, TMainCalendar &ACalendar);
    ~TMainReminders();

    QDateTime Now() const;

    // ---- Reminders ----
    void LoadReminderState();
    void SaveReminderState();
    void CheckCalendarReminders();
    void ShowDueReminders(const TReminderScanResult &AResult, const QString &AScanSig, const QDateTime &ACycleStart);
    void ProcessDueSnoozes();
    void DismissCalendarReminder(const TCalReminderItem &AItem);
    void SnoozeCalendarReminder(const TCalReminderItem &AItem, int AMinutes);
    void OpenReminderEvent(TMailboxEntry *AEntry, const QString &AEventId);
    TfrmCalReminderPopup &Popup() { return *FPopup; }

    // ---- Snooze markers ----
    void AppendSnoozeMarkers(QList<TCalEventRow> &AEvents, const QList<TCalRef> &ACalendars, const QDate &ARangeStart,
                             const QDate &ARangeEnd);
    bool SnoozeOriginalExists(const QString &AKey, const TCalReminderSnooze &ASnooze, const TCalRef &ACal,
                              const QList<TCalEventRow> &AEvents, const QDate &ARangeStart, const QDate &ARangeEnd);
    void StartSnoozeVerification(const QString &AKey, bool AForDue, const TCalRef &ACal, const QDate &AOrigDay,
                                 const QString &AEventId, const QString &AEmail);
    void RefreshSnoozeMarkers();
    TCalEventRow ResolveSnoozeMarkerRow(const TCalEventRow &ARow, const QList<TCalEventRow> &AUpcoming) const;
    void ForgetSnoozedReminders(TMailboxEntry *AEntry, const QString &AEventId, const QString &AResolvedId);
    bool EventIsPast(const TCalEventRow &ARow) const;
    bool HasReminderMarker(const TCalEventRow &ARow) const;

    // The state (tests look at it).
    TReminderNotified FCalRemindersNotified;
    QSet<QString> FCalRemindersPending;
    TReminderSnoozed FCalRemindersSnoozed;
    QDateTime FCalReminderLastFullOk;
    QString FCalReminderScanSig;
    QSet<QString> FSnoozeVerified, FSnoozeGone, FSnoozeChecking;
    QHash<QString, bool> FSnoozeDueResult;

private:
    TfrmMain &Main;
    TMainCalendar &Cal;
    TMainState &S;
    std::unique_ptr<TfrmCalReminderPopup> FPopup;
};
