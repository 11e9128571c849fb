// The calendar view's mouse: selecting events and days, choosing several
// days with Ctrl, going to a day, dragging an event out as an ".ics" file,
// the event tooltip, the day list and the opening of an event.
#include "uMainCalendar.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uCalEventRead.h"
#include "uCalTooltip.h"
#include "uCalendarDayList.h"
#include "uCalendarViewLogic.h"
#include "uDialogService.h"
#include "uEventDetail.h"
#include "uClock.h"
#include "uMain.h"
#include "uOAuthCalendars.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

#include <memory>

// ---- Hits and selection ---------------------------------------------------

const TCalEventRow *TMainCalendar::EventAtIndex(int AIndex) const
{
    // Any index outside FCalendarEvents, including -1, gives null, so callers can pass a selection
    // or hit index without checking it first.
    return AIndex >= 0 && AIndex < FCalendarEvents.size() ? &FCalendarEvents[AIndex] : nullptr;
}

// FCalHitRects and FCalHitEventIndex are parallel lists filled in paint order; the first rectangle
// holding the point decides, and if its index no longer names an event the result is -1 without
// trying later rectangles.
int TMainCalendar::CalEventAt(const QPoint &APoint) const
{
    for (int i = 0; i < FCalHitRects.size(); ++i)
        if (FCalHitRects[i].contains(APoint))
            return EventAtIndex(FCalHitEventIndex[i]) ? FCalHitEventIndex[i] : -1;
    return -1;
}

QDate TMainCalendar::CalDayAt(const QPoint &APoint) const
{
    // Day hits are only the rectangles recorded during paint (day numbers, "+N" links, week or day
    // headers); any other point gives an invalid QDate.
    for (int i = 0; i < FCalDayHitRects.size(); ++i)
        if (FCalDayHitRects[i].contains(APoint))
            return FCalDayHitDates[i];
    return QDate();
}

QDateTime TMainCalendar::CalendarDateTimeAt(int AX, int AY) const
{
    // The point is mapped by the shared helper from the view mode, anchor date and body size, with
    // the current local time passed along.
    const QTime now = ToLocal(Main.Services().ClockRef().NowUtc()).time();
    return ::CalendarDateTimeAt(FCalendarViewMode, FCalendarAnchorDate, pbCalendarBody->width(),
                                pbCalendarBody->height(), AX, AY, now);
}

bool TMainCalendar::CalDateInMultiSelection(const QDate &ADate) const
{
    return FCalMultiSelectDates.contains(ADate);
}

bool TMainCalendar::CalDateIsSelected(const QDate &ADate) const
{
    // A date counts as selected when it is the single selected date or one of the Ctrl-picked
    // dates; both can be true at once.
    return (FCalSelectedDateValid && FCalSelectedDate == ADate) || CalDateInMultiSelection(ADate);
}

void TMainCalendar::ToggleCalMultiSelectDate(const QDate &ADate)
{
    // This is a toggle: removeOne returns false when the date is absent, and only then is the date
    // appended, so a second Ctrl-click on a day unpicks it.
    if (!FCalMultiSelectDates.removeOne(ADate))
        FCalMultiSelectDates << ADate;
    // The repaint shows the changed outlines, and the caption change shows the new count on the
    // new-event button.
    pbCalendarBody->update();
    UpdateCalNewEventCaption();
}

void TMainCalendar::UpdateCalNewEventCaption()
{
    Main.btnCalNewEvent->setText(NewEventCaption(int(FCalMultiSelectDates.size())));
}

void TMainCalendar::SelectEvent(int AIndex)
{
    // Only the event selection changes here; the date selections are left to the callers.
    FCalSelectedEventIndex = AIndex;
    pbCalendarBody->update();
    UpdateCalendarActionButtons();
}

// ---- Mouse ----------------------------------------------------------------

void TMainCalendar::pbCalendarBodyMouseDown(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    const int index = CalEventAt(point);
    // A right-click on an event selects it first so the menu's actions work on it; on empty space
    // the date-time under the pointer is kept for the create-event item.
    if (AEvent->button() == Qt::RightButton) {
        if (index >= 0) {
            if (index != FCalSelectedEventIndex)
                SelectEvent(index);
            // Empty menus are not popped up.
            if (!pmCalEventActions->isEmpty())
                pmCalEventActions->popup(AEvent->globalPosition().toPoint());
        } else {
            FCalContextMenuDateTime = CalendarDateTimeAt(point.x(), point.y());
            if (!pmCalEmptyActions->isEmpty())
                pmCalEmptyActions->popup(AEvent->globalPosition().toPoint());
        }
        return;
    }
    if (AEvent->button() != Qt::LeftButton)
        return;
    FCalLastMouseDown = point;
    FCalDragStart = point;
    // A drag can start only from a press on an event; pbCalendarBodyMouseMove decides whether it
    // really starts.
    FCalDragPending = index >= 0;
    if (index >= 0) {
        // Pressing a different event drops the single selected day but keeps the Ctrl-picked days;
        // pressing the already selected event changes nothing.
        if (index != FCalSelectedEventIndex) {
            FCalSelectedDateValid = false;
            SelectEvent(index);
        }
        return;
    }
    // The date comes from the position mapping, not from the day hits, so a Ctrl-click anywhere in
    // a cell toggles that day.
    const QDate underPoint = CalendarDateTimeAt(point.x(), point.y()).date();
    if (AEvent->modifiers() & Qt::ControlModifier) {
        ToggleCalMultiSelectDate(underPoint);
        return;
    }
    // A plain click clears the event and Ctrl selections and makes the clicked day the single
    // selected date.
    FCalSelectedEventIndex = -1;
    FCalMultiSelectDates.clear();
    FCalSelectedDate = underPoint;
    FCalSelectedDateValid = true;
    pbCalendarBody->update();
    UpdateCalendarActionButtons();
    UpdateCalNewEventCaption();
    // Only a click on a day hit goes further: month view opens that day's list, and week or day
    // view shows the day alone, e.g. a click on Wednesday's header in week view.
    const QDate day = CalDayAt(point);
    if (!day.isValid())
        return;
    if (FCalendarViewMode == cvmMonth) {
        ShowCalendarDayList(day);
        return;
    }
    FCalendarAnchorDate = day;
    SetViewMode(cvmDay);
}

void TMainCalendar::pbCalendarBodyDblClick(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    FCalLastMouseDown = AEvent->position().toPoint();
    // A double-click opens the event under the pointer; on empty space it does nothing.
    const int index = CalEventAt(FCalLastMouseDown);
    if (const TCalEventRow *row = EventAtIndex(index))
        OpenCalendarEventDetail(*row);
}

void TMainCalendar::pbCalendarBodyMouseMove(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (FCalDragPending) {
        // The button was released before the pointer moved far enough, so the pending drag is
        // dropped and tooltip handling resumes.
        if (!(AEvent->buttons() & Qt::LeftButton)) {
            FCalDragPending = false;
        } else {
            const int threshold = QApplication::startDragDistance();
            // Either axis reaching the threshold starts the drag: with a threshold of 10, a move
            // of (0, 10) starts it, while (9, 9) does not.
            if (std::abs(point.x() - FCalDragStart.x()) >= threshold ||
                std::abs(point.y() - FCalDragStart.y()) >= threshold) {
                FCalDragPending = false;
                HideCalTooltip();
                const TVirtualFiles files = SelectedEventVirtualFiles();
                // FShellDrag may be unset; the drop is logged only when it returns true.
                if (!files.isEmpty() && FShellDrag && FShellDrag(files, pbCalendarBody))
                    Main.Log(QStringLiteral("Evénement déposé hors de l'application (fichier .ics)."));
            }
            // While a drag is still pending with the button held, no tooltip is shown.
            return;
        }
    }
    const int index = CalEventAt(point);
    // Staying over the event whose tooltip is shown keeps the tooltip in place instead of placing
    // it again on every move.
    if (index >= 0 && index == FCalTooltipEventIndex)
        return;
    if (index < 0)
        HideCalTooltip();
    else
        ShowCalEventTooltip(index, AEvent->globalPosition().toPoint());
}

void TMainCalendar::pbCalendarBodyMouseLeave()
{
    HideCalTooltip();
}

TVirtualFiles TMainCalendar::SelectedEventVirtualFiles() const
{
    const TCalEventRow *row = EventAtIndex(FCalSelectedEventIndex);
    if (!row)
        return {};
    // The lambda captures this copy by value, so the bytes are built from the event as it was when
    // the drag began, even if FCalendarEvents changes later.
    const TCalEventRow copy = *row;
    TVirtualFile file;
    // The file name comes from the subject with the ".ics" extension.
    file.Name = SanitizeShellFileName(copy.Subject, QStringLiteral(".ics"));
    file.Provider = [copy] {
        QString subject;
        return BuildEventIcsBytes(copy, subject);
    };
    return {file};
}

// ---- Tooltip --------------------------------------------------------------

void TMainCalendar::ShowCalEventTooltip(int AIndex, const QPoint &AScreenPos)
{
    const TCalEventRow *row = EventAtIndex(AIndex);
    // Without a tooltip widget nothing is shown, and FCalTooltipEventIndex stays unchanged.
    if (!row || !FCalTooltip)
        return;
    const QColor colour = EventColor(*row);
    // The background is the event's colour, with text in the colour ContrastColorFor picks against
    // it.
    FCalTooltip->SetTexts(CalendarTooltipTexts(*row, row->Mailbox ? row->Mailbox->Email : QString()), colour,
                          ContrastColorFor(colour));
    // The screen under the pointer is used, then the first screen; with no screen at all, a 1×1
    // area at the pointer is handed to the placement helper.
    const QScreen *screen = QGuiApplication::screenAt(AScreenPos);
    if (!screen)
        screen = QGuiApplication::screens().value(0);
    const QRect workArea = screen ? screen->availableGeometry() : QRect(AScreenPos, QSize(1, 1));
    FCalTooltip->move(PlaceCalendarTooltip(AScreenPos, FCalTooltip->size(), workArea));
    FCalTooltip->show();
    // This index lets pbCalendarBodyMouseMove skip the same event and lets HideCalTooltip know
    // that something is shown.
    FCalTooltipEventIndex = AIndex;
}

void TMainCalendar::HideCalTooltip()
{
    // The widget is hidden only when an event tooltip is marked as shown, but the index is always
    // reset.
    if (FCalTooltipEventIndex >= 0 && FCalTooltip)
        FCalTooltip->hide();
    FCalTooltipEventIndex = -1;
}

// ---- Day list -------------------------------------------------------------

void TMainCalendar::ShowCalendarDayList(const QDate &ADate)
{
    QList<TCalDayListRow> rows;
    // Each event of the day becomes one row; the calendar column starts as the id and is replaced
    // by the calendar's name when the mailbox lists it.
    for (int index : CalendarEventsOfDay(FCalendarEvents, ADate)) {
        const TCalEventRow &e = FCalendarEvents[index];
        TCalDayListRow row;
        row.EventIndex = index;
        row.Time = CalendarDayListTime(e);
        row.Subject = e.Subject;
        row.Calendar = e.CalendarId;
        if (e.Mailbox)
            for (const TCalendarInfo &c : e.Mailbox->Calendars.Get())
                if (c.Id == e.CalendarId) {
                    row.Calendar = c.Name;
                    break;
                }
        row.Account = AccountName(e.Mailbox);
        row.Back = EventColor(e);
        row.Text = ContrastColorFor(row.Back);
        rows << row;
    }
    // A placeholder row keeps the dialog from opening with an empty list.
    if (rows.isEmpty()) {
        TCalDayListRow none;
        none.Subject = QStringLiteral("(aucun évènement ce jour-là)");
        rows << none;
    }
    TfrmCalendarDayList list(ADate, rows, &Main);
    // The dialog reports an index into FCalendarEvents, which is checked again through
    // EventAtIndex before opening.
    list.OnOpenEvent = [this](int AIndex) {
        if (const TCalEventRow *row = EventAtIndex(AIndex))
            OpenCalendarEventDetail(*row);
    };
    list.exec();
}

// ---- Opening an event -----------------------------------------------------

void TMainCalendar::OpenCalendarEventDetail(const TCalEventRow &ARow)
{
    TCalEventRow row = ARow;
    // For a snooze marker only the mailbox and event id are kept; every other field returns to a
    // default row, so no calendar id or occurrence start is passed on.
    if (ARow.SnoozeMarker) {
        row = TCalEventRow();
        row.Mailbox = ARow.Mailbox;
        row.EventId = ARow.EventId;
    }
    TMailboxEntry *entry = row.Mailbox;
    if (!entry || row.EventId.isEmpty())
        return;
    // The wait cursor lasts for the whole fetch and also ends when an exception leaves the scope.
    TWaitCursor wait;
    try {
        if (!entry->IsImapAccount()) {
            // A Graph account without a client throws, and the catch below logs the error.
            if (!entry->Client)
                throw Exception(QStringLiteral("aucun client Graph pour ce compte"));
            const TGraphJsonPtr answer = entry->Client->GetEvent(
                entry->Email, row.EventId,
                QStringLiteral("subject,start,end,location,organizer,attendees,body,recurrence,type,seriesMasterId"),
                row.CalendarId);
            // A null answer still opens the window, with an empty JSON object; Graph events get no
            // occurrence start.
            ShowEventWindow(entry, row.EventId, row.CalendarId, QDateTime(), answer ? *answer : TJson::object());
            return;
        }
        QString text;
        {
            // The CalDAV client lives only in this block, so it is destroyed as soon as the
            // iCalendar text is read.
            const std::unique_ptr<TCalDavClient> client = MakeCalDavClientForAccount(entry->Email, entry->ImapAccount.Get());
            text = client->GetEvent(row.EventId).ICalData;
        }
        TJson event;
        bool isOccurrence = false;
        QString error;
        // The iCalendar text is turned into Graph-shaped JSON; on failure the error is logged and
        // no window opens.
        if (!CalDavEventAsGraphJson(text, row, event, isOccurrence, error)) {
            Main.Log(error);
            return;
        }
        // Only an occurrence passes its local start; otherwise an invalid QDateTime is passed.
        ShowEventWindow(entry, row.EventId, row.CalendarId, isOccurrence ? row.OccurrenceStartLocal : QDateTime(),
                        event);
    } catch (...) {
        // Every exception from the fetch or conversion ends in this log line instead of leaving
        // the handler.
        Main.Log(QStringLiteral("Erreur ouverture evenement : ") + DescribeException(std::current_exception()));
    }
}

void TMainCalendar::ShowEventWindow(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                                    const QDateTime &AOccurrenceStart, const TJson &AEvent)
{
    // The event window is made by the services; it takes the account, the
    // event and the event as Graph shapes it.
    QWidget *window = Main.Services().CreateEventWindow(AEntry, AEventId, AEvent, S.FMailboxes);
    // When the services return no window, nothing is shown or registered.
    if (!window)
        return;
    // Only a TfrmEventDetail gets the identity and occurrence; other window types are shown as
    // they are.
    if (auto *detail = qobject_cast<TfrmEventDetail *>(window)) {
        detail->SetIdentity(AEntry->Email, AEventId, ACalendarId, AEntry);
        detail->SetCalDavOccurrence(AOccurrenceStart);
    }
    // The callbacks are set before the window is shown and registered.
    WireEventWindow(window);
    window->show();
    RegisterOpenWindow(window);
}

void TMainCalendar::WireEventWindow(QWidget *AWindow)
{
    auto *detail = qobject_cast<TfrmEventDetail *>(AWindow);
    if (!detail)
        return;
    // After a save the calendar and the upcoming-mail list are reloaded.
    detail->OnSaved = [this] { RefreshCalendarAndMailUpcoming(); };
    // A draft is created first; if that throws, a dialog reports it and compose does not open, and
    // a null answer leaves DraftId empty.
    detail->OnNewMail = [this](TMailboxEntry *AAccount, const QString &AAddress) {
        TMainServices::TDraftCompose draft;
        try {
            TWaitCursor wait;
            const TGraphJsonPtr created = AAccount->Client->CreateDraftMessage(AAccount->Email, QString());
            draft.DraftId = created ? JsonStr(created.get(), QStringLiteral("id"), QString()) : QString();
        } catch (...) {
            Main.Services().DialogService().MessageDialog(
                QStringLiteral("Erreur creation brouillon : ") + DescribeException(std::current_exception()),
                mtInformation, {mbOK}, mbOK);
            return;
        }
        draft.Entry = AAccount;
        draft.Caption = QStringLiteral("Nouveau message");
        draft.To = AAddress;
        draft.ResumeExistingDraft = false;
        try {
            // ShowGraphCompose is optional; when it is unset the draft is made but nothing opens.
            if (Main.Services().ShowGraphCompose)
                Main.Services().ShowGraphCompose(draft, S.FMailboxes);
        } catch (...) {
            Main.Services().DialogService().MessageDialog(QStringLiteral("Impossible d'ouvrir un nouveau message : ") +
                                                              DescribeException(std::current_exception()),
                                                          mtInformation, {mbOK}, mbOK);
        }
    };
}

