/*
 * Keeps the main window's reminder bookkeeping, and each reminder is identified by its
 * ReminderKey. CheckCalendarReminders starts a background ScanDueReminders. ShowDueReminders then
 * drops keys already notified, pending or snoozed, and hands the rest to the popup. The popup's
 * dismiss and snooze callbacks move keys from pending into notified or snoozed and save them
 * through SaveReminderState. ProcessDueSnoozes returns expired snoozes to pending after a
 * background check that the event still exists. Snooze markers are added to calendar rows, and
 * their existence checks are cached in FSnoozeVerified and FSnoozeGone so that each key is asked
 * about only once.
 */
#include "uMainReminders.h"

#include "uAppSettings.h"
#include "uCalReminderPopup.h"
#include "uCalZone.h"
#include "uCalendarList.h"
#include "uClock.h"
#include "uMain.h"
#include "uMainCalendar.h"
#include "uMainUpcoming.h"
#include "uSettingsWriteGuard.h"

#include <algorithm>

// The popup's callbacks capture this, so the popup, which this object owns through FPopup, must
// not outlive it.
TMainReminders::TMainReminders(TfrmMain &AMain, TMainCalendar &ACalendar)
    : Main(AMain), Cal(ACalendar), S(AMain.SharedState())
{
    const TMainServices &svc = Main.Services();
    FPopup = std::make_unique<TfrmCalReminderPopup>(svc.ReadSetting, svc.WriteSetting);
    FPopup->OnOpenEvent = [this](TMailboxEntry *AEntry, const QString &AId) { OpenReminderEvent(AEntry, AId); };
    FPopup->OnSnoozeItem = [this](const TCalReminderItem &AItem, int AMinutes) { SnoozeCalendarReminder(AItem, AMinutes); };
    FPopup->OnDismissItem = [this](const TCalReminderItem &AItem) { DismissCalendarReminder(AItem); };
}

TMainReminders::~TMainReminders() = default;

QDateTime TMainReminders::Now() const
{
    return ToLocal(Main.Services().ClockRef().NowUtc());
}

// ---- The stored state ---------------------------------------------------------

void TMainReminders::LoadReminderState()
{
    // Both reading and writing apply the same keep cutoff, so notified entries older than the
    // lookback window are dropped from the stored list.
    FCalRemindersNotified = ReadNotifiedReminders(AppSettings::CalendarNotifiedReminders.Get(),
                                                  ReminderKeepCutoff(Now(), AppSettings::CalReminderLookbackDays));
    FCalRemindersSnoozed = ReadSnoozedReminders(AppSettings::CalendarSnoozedReminders.Get());
}

void TMainReminders::SaveReminderState()
{
    AppSettings::CalendarNotifiedReminders.Set(WriteNotifiedReminders(
        FCalRemindersNotified, ReminderKeepCutoff(Now(), AppSettings::CalReminderLookbackDays)));
    AppSettings::CalendarSnoozedReminders.Set(WriteSnoozedReminders(FCalRemindersSnoozed));
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

// ---- The check -------------------------------------------------------------------

void TMainReminders::CheckCalendarReminders()
{
    // Snoozes are processed on every check, even when the scan itself is skipped below.
    ProcessDueSnoozes();
    // The busy flag stops a second scan from starting while one runs. It is cleared only in
    // ShowDueReminders, which also runs when the scan throws.
    if (S.FMailboxes.empty() || S.FCalReminderCheckBusy)
        return;
    TReminderScanInput in;
    in.Calendars = Cal.CheckedCalendarRefs();
    in.Mailboxes = Cal.CheckedCalendarMailboxes();
    if (in.Mailboxes.isEmpty())
        return;
    in.LookbackDays = AppSettings::CalReminderLookbackDays;
    in.CycleStart = Now();
    QStringList addresses, ids;
    for (const TMailboxEntry *e : std::as_const(in.Mailboxes))
        addresses << e->Email;
    for (const TCalRef &ref : std::as_const(in.Calendars))
        ids << ref.CalendarId;
    in.ScanSig = ReminderScanSig(in.LookbackDays, addresses, ids);
    // The last fully successful cycle and its signature are only updated after a scan with ScanOk.
    // A changed account or calendar list therefore yields a different signature for
    // ReminderScanStart to compare.
    in.ScanStart = ReminderScanStart(in.CycleStart, in.LookbackDays, FCalReminderLastFullOk, FCalReminderScanSig,
                                     in.ScanSig);
    in.InPollError = [](const TMailboxEntry *AEntry) { return TfrmMain::AccountInPollError(AEntry); };
    in.HasDefaultCalendar = [](const TMailboxEntry *AEntry) { return MailboxHasDefaultCalendar(AEntry); };
    // The input is copied into the background job, so the callbacks hold a plain window pointer
    // and not this object.
    TfrmMain *main = &Main;
    in.NoteOAuthFailure = [main](TMailboxEntry *AEntry, const std::exception &AError) {
        main->NoteOAuthFailure(AEntry, AError);
    };
    S.FCalReminderCheckBusy = true;
    // The signature and cycle start are copied out for the completion, because the input itself
    // moves into the job.
    const QString sig = in.ScanSig;
    const QDateTime cycle = in.CycleStart;
    Main.Background().StartCounted<TReminderScanResult>(
        [in] {
            try {
                return ScanDueReminders(in);
            } catch (const std::exception &) {
                // A thrown scan becomes an empty, incomplete result, so the completion still runs
                // and releases the busy flag.
                return TReminderScanResult{false, {}};
            }
        },
        [this, sig, cycle](TReminderScanResult AResult) { ShowDueReminders(AResult, sig, cycle); });
}

void TMainReminders::ShowDueReminders(const TReminderScanResult &AResult, const QString &AScanSig,
                                      const QDateTime &ACycleStart)
{
    QList<TCalReminderItem> kept;
    // Each item is taken by value because its colour is filled in here before it is kept.
    for (TCalReminderItem item : AResult.Due) {
        if (!item.Mailbox)
            continue;
        const QString key = ReminderKey(item.Mailbox->Email, item.EventId, item.CalendarName, item.StartLocal);
        // A key that is already pending is skipped. This stops a reminder still open in the popup
        // from being added again by every later scan of the same window.
        if (FCalRemindersNotified.contains(key) || FCalRemindersPending.contains(key) ||
            FCalRemindersSnoozed.contains(key))
            continue;
        FCalRemindersPending.insert(key);
        item.Color = Cal.CalendarColor(item.Mailbox->Email, item.CalendarId);
        kept << item;
    }
    // During shutdown the keys still become pending, but nothing reaches the popup.
    if (!kept.isEmpty() && !ApplicationTerminating()) {
        FPopup->AddItems(kept);
        Cal.Upcoming().UpdateLineLook();
    }
    // Only a scan that read every source moves the saved start forward; an incomplete scan is
    // repeated from the older point.
    if (AResult.ScanOk) {
        FCalReminderLastFullOk = ACycleStart;
        FCalReminderScanSig = AScanSig;
    }
    S.FCalReminderCheckBusy = false;
}

// An expired snooze whose account is unknown is left in place. When the account is not in poll
// error, the first pass starts a verification and waits; its completion stores the answer in
// FSnoozeDueResult and calls back here. An account in poll error shows the reminder without a
// check.
void TMainReminders::ProcessDueSnoozes()
{
    if (FCalRemindersSnoozed.isEmpty())
        return;
    const QDateTime now = Now();
    QStringList show, gone;
    QList<TCalReminderItem> items;
    for (auto it = FCalRemindersSnoozed.cbegin(); it != FCalRemindersSnoozed.cend(); ++it) {
        const TCalReminderSnooze &s = it.value();
        if (s.SnoozeUntil > now)
            continue;
        TMailboxEntry *entry = Main.FindMailboxByEmail(s.Email);
        if (!entry)
            continue; // kept until its account comes back
        // Starts as true, so accounts in poll error, which are never verified, show their
        // reminder.
        bool found = true;
        if (!TfrmMain::AccountInPollError(entry)) {
            const auto result = FSnoozeDueResult.constFind(it.key());
            if (result == FSnoozeDueResult.cend()) {
                StartSnoozeVerification(it.key(), true, TCalRef{entry, s.CalendarId, s.CalendarName},
                                        s.StartLocal.date(), s.EventId, QString());
                continue;
            }
            found = result.value();
        }
        if (!found) {
            gone << it.key();
            continue;
        }
        items << TCalReminderItem{entry,          s.EventId,    s.Subject, s.StartLocal, s.CalendarName,
                                  s.CalendarId, Cal.CalendarColor(s.Email, s.CalendarId)};
        show << it.key();
    }
    if (items.isEmpty() && gone.isEmpty())
        return;
    // Removals wait until after the loop because the loop iterates the same dictionary.
    for (const QString &key : std::as_const(gone)) {
        FCalRemindersSnoozed.remove(key);
        FSnoozeDueResult.remove(key);
    }
    for (const QString &key : std::as_const(show)) {
        FCalRemindersSnoozed.remove(key);
        FSnoozeDueResult.remove(key);
        // Shown snoozes become pending, so a scan in the same window cannot add them a second
        // time.
        FCalRemindersPending.insert(key);
    }
    if (!items.isEmpty())
        FPopup->AddItems(items);
    SaveReminderState();
    RefreshSnoozeMarkers();
}

// ---- The window's choices --------------------------------------------------------

void TMainReminders::DismissCalendarReminder(const TCalReminderItem &AItem)
{
    // Dismissing records the key with the event start, which the keep cutoff of
    // Load/SaveReminderState is applied against.
    const QString key = ReminderKey(AItem.Mailbox->Email, AItem.EventId, AItem.CalendarName, AItem.StartLocal);
    FCalRemindersPending.remove(key);
    FCalRemindersNotified.insert(key, AItem.StartLocal);
    SaveReminderState();
    Cal.Upcoming().UpdateLineLook();
}

void TMainReminders::SnoozeCalendarReminder(const TCalReminderItem &AItem, int AMinutes)
{
    const QString key = ReminderKey(AItem.Mailbox->Email, AItem.EventId, AItem.CalendarName, AItem.StartLocal);
    FCalRemindersPending.remove(key);
    FSnoozeDueResult.remove(key);
    FSnoozeGone.remove(key);
    // Clears any earlier due answer and gone mark so that the new snooze is verified afresh. The
    // snooze runs from now for AMinutes, widened to qint64 before the multiplication.
    FCalRemindersSnoozed.insert(key, TCalReminderSnooze{AItem.Mailbox->Email, AItem.EventId, AItem.Subject,
                                                        AItem.StartLocal, AItem.CalendarName, AItem.CalendarId,
                                                        Now().addSecs(qint64(AMinutes) * 60)});
    SaveReminderState();
    RefreshSnoozeMarkers();
}

void TMainReminders::OpenReminderEvent(TMailboxEntry *AEntry, const QString &AEventId)
{
    // Only the mailbox and id are set; the detail view gets nothing else from the reminder.
    TCalEventRow row;
    row.Mailbox = AEntry;
    row.EventId = AEventId;
    Cal.OpenCalendarEventDetail(row);
}

// ---- Snooze markers --------------------------------------------------------------

void TMainReminders::AppendSnoozeMarkers(QList<TCalEventRow> &AEvents, const QList<TCalRef> &ACalendars,
                                         const QDate &ARangeStart, const QDate &ARangeEnd)
{
    bool appended = false;
    const TReminderSnoozed snoozed = FCalRemindersSnoozed; // a verification may change the dictionary
    for (auto it = snoozed.cbegin(); it != snoozed.cend(); ++it) {
        const TCalReminderSnooze &s = it.value();
        if (!SnoozeMarkerInRange(s, ARangeStart, ARangeEnd))
            continue;
        // Matches the account by case-insensitive address. A snooze without a calendar id accepts
        // the first checked calendar of that account.
        const auto cal = std::find_if(ACalendars.begin(), ACalendars.end(), [&](const TCalRef &ARef) {
            return ARef.Mailbox && ARef.Mailbox->Email.compare(s.Email, Qt::CaseInsensitive) == 0 &&
                   (s.CalendarId.isEmpty() || ARef.CalendarId == s.CalendarId);
        });
        if (cal == ACalendars.end())
            continue;
        if (!SnoozeOriginalExists(it.key(), s, *cal, AEvents, ARangeStart, ARangeEnd))
            continue;
        QString calendarId = s.CalendarId;
        // Markers of snoozes stored without a calendar id are given the account's default calendar
        // id.
        if (calendarId.isEmpty())
            calendarId = TMainCalendar::DefaultCalendarId(cal->Mailbox);
        AEvents << SnoozeMarkerRow(s, cal->Mailbox, calendarId);
        appended = true;
    }
    // Markers are appended at the end, so the list is sorted again by start, but only when
    // something was added.
    if (appended)
        std::sort(AEvents.begin(), AEvents.end(),
                  [](const TCalEventRow &a, const TCalEventRow &b) { return a.StartLocal < b.StartLocal; });
}

bool TMainReminders::SnoozeOriginalExists(const QString &AKey, const TCalReminderSnooze &ASnooze,
                                          const TCalRef &ACal, const QList<TCalEventRow> &AEvents,
                                          const QDate &ARangeStart, const QDate &ARangeEnd)
{
    // Cached answers come first, so each key reaches the row test or the server at most until a
    // definite answer is stored.
    if (FSnoozeVerified.contains(AKey))
        return true;
    if (FSnoozeGone.contains(AKey))
        return false;
    switch (SnoozeEventInRows(ASnooze, AEvents, ARangeStart, ARangeEnd)) {
    case TSnoozeEventSeen::Yes:
        FSnoozeVerified.insert(AKey);
        return true;
    case TSnoozeEventSeen::No:
        return false;
    case TSnoozeEventSeen::Ask:
        break;
    }
    // An undecided case shows the marker now; if the background check reports the event gone,
    // RefreshSnoozeMarkers removes it again.
    StartSnoozeVerification(AKey, false, ACal, ASnooze.StartLocal.date(), ASnooze.EventId, ASnooze.Email);
    return true; // shown until the check says otherwise
}

void TMainReminders::StartSnoozeVerification(const QString &AKey, bool AForDue, const TCalRef &ACal,
                                             const QDate &AOrigDay, const QString &AEventId, const QString &AEmail)
{
    // The due and marker checks of one key carry separate prefixes, so both can run at once, while
    // a second request of the same kind is ignored.
    const QString checkKey = (AForDue ? QStringLiteral("D|") : QStringLiteral("M|")) + AKey;
    if (FSnoozeChecking.contains(checkKey))
        return;
    FSnoozeChecking.insert(checkKey);
    struct TOutcome
    {
        bool Found = false;
        bool Failed = false;
    };
    TfrmMain *main = &Main;
    // The check loads the whole original day, from local midnight to the next local midnight.
    const QDateTime start = LocalFromWall(AOrigDay);
    const QDateTime end = LocalFromWall(AOrigDay.addDays(1));
    Main.Background().StartCounted<TOutcome>(
        [main, ACal, start, end, AEventId, AEmail] {
            TOutcome outcome;
            // A load that could not ask the server is a failure, not an
            // answer that the event is gone.
            auto failed = std::make_shared<std::atomic<bool>>(false);
            TCalLoadHooks hooks;
            // Any log line written during the load counts as a failure, because the load reports
            // problems only through the log.
            hooks.Log = [main, failed](const QString &ALine) {
                failed->store(true);
                main->Log(ALine);
            };
            hooks.NoteOAuthFailure = [main](TMailboxEntry *AEntry, const std::exception &AError) {
                main->NoteOAuthFailure(AEntry, AError);
            };
            try {
                // An account in poll error is reported as a failure, not as a missing event.
                if (TfrmMain::AccountInPollError(ACal.Mailbox))
                    throw std::runtime_error("account in poll error");
                const QList<TCalEventRow> rows = FetchCalendarEventsForRange({ACal}, start, end, {}, hooks);
                outcome.Found = RowsHoldEvent(rows, AEventId, AEmail);
            } catch (...) {
                outcome.Failed = true;
            }
            outcome.Failed = outcome.Failed || failed->load();
            return outcome;
        },
        [this, checkKey, AKey, AForDue](TOutcome AOutcome) {
            // During shutdown the checking key stays set and nothing else is touched.
            if (ApplicationTerminating())
                return;
            FSnoozeChecking.remove(checkKey);
            if (AForDue) {
                // A failed due check counts as found, so a snooze whose check failed still pops up
                // instead of being dropped.
                FSnoozeDueResult.insert(AKey, AOutcome.Found || AOutcome.Failed);
                ProcessDueSnoozes();
                return;
            }
            // A failed marker check caches nothing, so SnoozeOriginalExists asks again on the next
            // build.
            if (AOutcome.Failed)
                return; // asked again at the next marker build
            if (AOutcome.Found) {
                FSnoozeVerified.insert(AKey);
            } else {
                FSnoozeGone.insert(AKey);
                RefreshSnoozeMarkers();
            }
        });
}

void TMainReminders::RefreshSnoozeMarkers()
{
    // Removes every marker before appending new ones, so markers never pile up. The selection is
    // reset because row indexes move.
    Cal.FCalendarEvents.erase(std::remove_if(Cal.FCalendarEvents.begin(), Cal.FCalendarEvents.end(),
                                             [](const TCalEventRow &r) { return r.SnoozeMarker; }),
                              Cal.FCalendarEvents.end());
    AppendSnoozeMarkers(Cal.FCalendarEvents, Cal.CheckedCalendarRefs(), Cal.ViewRangeStart(), Cal.ViewRangeEnd());
    Cal.FCalSelectedEventIndex = -1;
    Cal.UpdateCalendarActionButtons();
    if (Cal.pbCalendarBody)
        Cal.pbCalendarBody->update();
    Cal.RefreshMailUpcomingPanel();
}

TCalEventRow TMainReminders::ResolveSnoozeMarkerRow(const TCalEventRow &ARow,
                                                    const QList<TCalEventRow> &AUpcoming) const
{
    if (!ARow.SnoozeMarker)
        return ARow;
    // Looks first in the calendar rows and then in the upcoming rows for a real row of the same
    // mailbox and id whose start lies within 60 seconds of the snoozed start.
    for (const QList<TCalEventRow> *rows : {static_cast<const QList<TCalEventRow> *>(&Cal.FCalendarEvents), &AUpcoming})
        for (const TCalEventRow &r : *rows)
            if (!r.SnoozeMarker && r.Mailbox == ARow.Mailbox && r.EventId == ARow.EventId &&
                std::abs(r.StartLocal.secsTo(ARow.SnoozeOrigStart)) <= 60)
                return r;
    TCalEventRow row;
    row.Subject = ARow.Subject;
    row.EventId = ARow.EventId;
    row.Mailbox = ARow.Mailbox;
    row.CalendarId = ARow.CalendarId;
    row.StartLocal = ARow.SnoozeOrigStart;
    row.EndLocal = ARow.SnoozeOrigStart.addSecs(30 * 60);
    return row;
}

void TMainReminders::ForgetSnoozedReminders(TMailboxEntry *AEntry, const QString &AEventId,
                                            const QString &AResolvedId)
{
    // Removes the snoozes of that account whose id matches either the given id or a non-empty
    // resolved id. The state is saved only when something was removed.
    if (!AEntry || FCalRemindersSnoozed.isEmpty())
        return;
    bool removed = false;
    for (auto it = FCalRemindersSnoozed.begin(); it != FCalRemindersSnoozed.end();) {
        const TCalReminderSnooze &s = it.value();
        if (s.Email.compare(AEntry->Email, Qt::CaseInsensitive) == 0 &&
            (s.EventId == AEventId || (!AResolvedId.isEmpty() && s.EventId == AResolvedId))) {
            it = FCalRemindersSnoozed.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        SaveReminderState();
}

bool TMainReminders::EventIsPast(const TCalEventRow &ARow) const
{
    return ::EventIsPast(ARow, Now());
}

bool TMainReminders::HasReminderMarker(const TCalEventRow &ARow) const
{
    return ::HasReminderMarker(ARow, FCalRemindersSnoozed, FCalRemindersPending);
}
