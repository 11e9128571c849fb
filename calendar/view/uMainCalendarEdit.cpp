// The calendar view's way into the event editor: a new event on the day
// shown (or on the days chosen with Ctrl), at the spot of the view's menu,
// and the selected event edited (its series or one occurrence).
#include "uMainCalendar.h"

#include "uClock.h"
#include "uEventEdit.h"
#include "uMain.h"
#include "uRecurrenceAsk.h"

#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

// Connects the calendar view's new-event and edit buttons and menu items to the event editor, and
// opens that editor. A new event goes on the days picked with Ctrl when there are two or more of
// them. Otherwise it goes on the selected day, or the anchor day, at the current clock time. From
// the empty-area menu it goes at the spot that was right-clicked. Editing the selected event first
// asks ResolveRecurrenceTarget which id to open. Each editor gets RefreshCalendarAndMailUpcoming
// as its completion callback, and ConnectEventEditing ends by setting the buttons' enabled state
// for the current selection.
void TMainCalendar::ConnectEventEditing()
{
    connect(Main.btnCalNewEvent, &QToolButton::clicked, this, [this] { btnCalNewEventClick(); });
    connect(Main.btnCalEditEvent, &QToolButton::clicked, this, [this] { btnCalEditEventClick(); });
    pmCalEventActions->addAction(QStringLiteral("Modifier..."), this, [this] { btnCalEditEventClick(); });
    pmCalEmptyActions->addAction(QStringLiteral("Créer un évènement"), this, [this] { miCalCreateEventClick(); });
    ConnectEventActions();
    UpdateCalendarActionButtons();
}

void TMainCalendar::UpdateCalendarActionButtons()
{
    const auto row = CalSelectedEventRow();
    // With no selected event the row pointer is null, and CalendarActionStates decides every
    // button from that and the mailbox count.
    const TCalActionStates states = CalendarActionStates(row ? &*row : nullptr, int(S.FMailboxes.size()));
    Main.btnCalEditEvent->setEnabled(states.Edit);
    Main.btnCalDeleteEvent->setEnabled(states.Delete);
    Main.btnCalEventExportIcs->setEnabled(states.Export);
    Main.btnCalMoveEvent->setEnabled(states.Move);
}

void TMainCalendar::btnCalNewEventClick()
{
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    GetCalendarNodeTarget(Main.tvCalendarMailboxes->currentItem(), entry, calendarId);
    const auto reload = [this] { RefreshCalendarAndMailUpcoming(); };
    // The Ctrl-picked days win only when there are at least two; a single Ctrl-picked day falls
    // through to the single-day path, which ignores the multi-selection.
    if (FCalMultiSelectDates.size() >= 2) {
        QList<QDate> dates = FCalMultiSelectDates;
        // A sorted copy gives the editor the days in calendar order whatever the click order, and
        // leaves the member list as it was.
        std::sort(dates.begin(), dates.end());
        TfrmEventEdit::ShowForCreateMulti(S.FMailboxes, entry, calendarId, dates, reload);
        return;
    }
    const QDate day = FCalSelectedDateValid ? FCalSelectedDate : FCalendarAnchorDate;
    // The current wall-clock time is put on the chosen day: for example, 12 March with a local
    // clock of 14:37 gives 12 March 14:37.
    const QTime now = ToLocal(Main.Services().ClockRef().NowUtc()).time();
    TfrmEventEdit::ShowForCreate(S.FMailboxes, entry, calendarId, LocalFromWall(day, now), reload);
}

void TMainCalendar::miCalCreateEventClick()
{
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    GetCalendarNodeTarget(Main.tvCalendarMailboxes->currentItem(), entry, calendarId);
    // FCalContextMenuDateTime is set by a right-click on an empty part of the body, just before
    // this menu pops up.
    TfrmEventEdit::ShowForCreate(S.FMailboxes, entry, calendarId, FCalContextMenuDateTime,
                                 [this] { RefreshCalendarAndMailUpcoming(); });
}

void TMainCalendar::btnCalEditEventClick()
{
    if (const auto row = CalSelectedEventRow())
        EditCalendarEvent(*row, [this] { RefreshCalendarAndMailUpcoming(); });
}

void TMainCalendar::EditCalendarEvent(const TCalEventRow &ARow, const std::function<void()> &AOnDone)
{
    // A row with no mailbox or no event id has nothing to open, so it is ignored.
    if (!ARow.Mailbox || ARow.EventId.isEmpty())
        return;
    HideCalTooltip();
    QString targetId;
    bool wholeSeries = false;
    // When this returns false no editor opens; otherwise targetId holds the id to edit and
    // wholeSeries tells whether the series was chosen.
    if (!ResolveRecurrenceTarget(&Main, ARow.EventId, ARow.GraphItemType, ARow.SeriesMasterId, ARow.Subject, targetId,
                                 wholeSeries))
        return;
    // IMAP accounts always open the original EventId; one occurrence is chosen by passing its
    // local start, and an invalid QDateTime means the whole series or a non-recurring event.
    if (ARow.Mailbox->IsImapAccount()) {
        // The resource holds the whole series.
        TfrmEventEdit::ShowForEdit(ARow.Mailbox, ARow.EventId, ARow.CalendarId, S.FMailboxes, AOnDone,
                                   ARow.IsRecurring && !wholeSeries ? ARow.OccurrenceStartLocal : QDateTime());
        return;
    }
    // Other accounts open the id chosen by ResolveRecurrenceTarget, which may differ from EventId.
    TfrmEventEdit::ShowForEdit(ARow.Mailbox, targetId, ARow.CalendarId, S.FMailboxes, AOnDone);
}
