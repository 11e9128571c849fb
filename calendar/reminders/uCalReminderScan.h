#pragma once
// The background reminder scan: the events of the checked calendars whose
// reminder time has come. Microsoft 365 accounts are read one day at a time
// from their default calendar's Graph calendar view; CalDAV calendars are
// listed over the window, parsed and expanded into occurrences. Runs on any
// thread; it reads only the values it is given and the accounts' clients.

#include "uCalReminderRules.h"
#include "uCalendarLoad.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <functional>

class TMailboxEntry;

// What a check hands to its scan.
struct TReminderScanInput
{
    QList<TCalRef> Calendars;
    QList<TMailboxEntry *> Mailboxes;
    int LookbackDays = 2;
    QDateTime ScanStart;
    QDateTime CycleStart;
    QString ScanSig;
    // Whether the account is in poll error, whether a Microsoft 365 account
    // has a default calendar, and the OAuth note of a CalDAV failure.
    std::function<bool(const TMailboxEntry *)> InPollError;
    std::function<bool(const TMailboxEntry *)> HasDefaultCalendar;
    std::function<void(TMailboxEntry *, const std::exception &)> NoteOAuthFailure;
};

struct TReminderScanResult
{
    bool ScanOk = true;
    QList<TCalReminderItem> Due;
};

TReminderScanResult ScanDueReminders(const TReminderScanInput &AInput);
