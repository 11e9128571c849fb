// The calendar area: its creation and wiring, the view mode and the
// navigation, and the background load of the visible range with the
// application of its rows.
#include "uMainCalendar.h"

#include "uAppSettings.h"
#include "uCalTooltip.h"
#include "uCalZone.h"
#include "uEventDetail.h"
#include "uEventEdit.h"
#include "uCalendarList.h"
#include "uCalendarViewLogic.h"
#include "uClock.h"
#include "uContactsTab.h"
#include "uMain.h"
#include "uMainReminders.h"
#include "uMainUpcoming.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// ---- The paint box --------------------------------------------------------

TCalendarPaintBox::TCalendarPaintBox(TMainCalendar &AOwner, QWidget *AParent) : QWidget(AParent), FOwner(AOwner)
{
    // The object name lets the paint box be found among the window's children by that name.
    setObjectName(QStringLiteral("pbCalendarBody"));
    // Without mouse tracking, mouseMoveEvent would arrive only while a button is held, and the
    // controller's move handler needs every move over the view.
    setMouseTracking(true);
    // Tells Qt the widget paints all of its area, so Qt does not clear the background first;
    // pbCalendarBodyPaint must therefore cover every pixel it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Each handler below only forwards to the owning area, which keeps the hit rectangles, the rows
// and the selection; the painter lives only for this paint event.
void TCalendarPaintBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    FOwner.pbCalendarBodyPaint(painter);
}

void TCalendarPaintBox::mousePressEvent(QMouseEvent *AEvent)
{
    FOwner.pbCalendarBodyMouseDown(AEvent);
}

void TCalendarPaintBox::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    FOwner.pbCalendarBodyDblClick(AEvent);
}

void TCalendarPaintBox::mouseMoveEvent(QMouseEvent *AEvent)
{
    FOwner.pbCalendarBodyMouseMove(AEvent);
}

void TCalendarPaintBox::leaveEvent(QEvent *)
{
    FOwner.pbCalendarBodyMouseLeave();
}

// ---- Creation -------------------------------------------------------------

TMainCalendar::TMainCalendar(TfrmMain &AMain)
    : Main(AMain), S(AMain.SharedState()), FShellDrag(&DragVirtualFilesToShell)
{
    // The anchor starts on the local date of the services' clock, and navigation steps it from
    // there.
    FCalendarAnchorDate = Today();
    FContactsTab = new TContactsTab(Main);
    // The paint box is parented to the scroll area, and setWidget hands it over as the scrolled
    // content.
    pbCalendarBody = new TCalendarPaintBox(*this, Main.sbCalendarBody);
    Main.sbCalendarBody->setWidget(pbCalendarBody);
    // The scroll area must not stretch the box: ApplyPaintBoxSize sets its size itself, so the
    // week and day grids can be taller than the viewport and scroll.
    Main.sbCalendarBody->setWidgetResizable(false);
    // The three menus have the window as parent, so the destructor leaves them alone and they are
    // deleted with the window.
    pmCalendarFavorite = new QMenu(&Main);
    pmCalendarFavorite->setObjectName(QStringLiteral("pmCalendarFavorite"));
    pmCalEventActions = new QMenu(&Main);
    pmCalEventActions->setObjectName(QStringLiteral("pmCalEventActions"));
    pmCalEmptyActions = new QMenu(&Main);
    pmCalEmptyActions->setObjectName(QStringLiteral("pmCalEmptyActions"));
    ConnectControls();
    CreateCalendarSearch();
    UpdateCalNewEventCaption();
    UpdateCalPeriodLabel();
    // FUpcoming takes a reference to FReminders, so the reminders must exist first; the destructor
    // resets them in the reverse order.
    FReminders = std::make_unique<TMainReminders>(Main, *this);
    FUpcoming = std::make_unique<TMainUpcoming>(Main, *this, *FReminders);
    // The event editor's people search is one of the window's jobs: the
    // close waits for it, and its answer is dropped once the close began.
    TfrmEventEdit::SetJobRunner([this](std::function<void()> AWork, std::function<void()> ADone) {
        // The completion captures the shared state rather than this area, and runs the editor's
        // answer only while no close is pending and the application is not terminating.
        Main.Background().StartCounted(std::move(AWork), [state = &S, done = std::move(ADone)] {
            if (!state->FClosePending && !ApplicationTerminating())
                done();
        });
    });
}

TMainCalendar::~TMainCalendar()
{
    // Cleared first so that no editor search started from now on reaches this area.
    TfrmEventEdit::SetJobRunner({});
    // Upcoming goes before reminders because it holds a reference to them.
    FUpcoming.reset();
    FReminders.reset();
    // The window's widgets outlive the area: those that call back into it go
    // first (the tooltip and the menus belong to the window and go with it).
    delete Main.sbCalendarBody->takeWidget();
    pbCalendarBody = nullptr;
    // The combo belongs to the window and outlives the area, so its filter into this object is
    // removed.
    cboCalSearchMailbox->removeEventFilter(this);
    // The tree gets a plain delegate before the old one is deleted, so the view never holds a
    // deleted delegate.
    QAbstractItemDelegate *drawing = Main.tvCalendarMailboxes->itemDelegate();
    Main.tvCalendarMailboxes->setItemDelegate(new QStyledItemDelegate(Main.tvCalendarMailboxes));
    delete drawing;
}

void TMainCalendar::ConnectControls()
{
    QTreeWidget *tree = Main.tvCalendarMailboxes;
    tree->setRootIsDecorated(false);
    tree->setIndentation(19);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both viewports report to eventFilter: presses in the tree go to
    // tvCalendarMailboxesMouseDown, and resizes of the body resize the paint box.
    tree->viewport()->installEventFilter(this);
    Main.sbCalendarBody->viewport()->installEventFilter(this);

    // Each button sets its mode through SetViewMode, which also rechecks all three buttons.
    connect(Main.btnCalViewMonth, &QToolButton::clicked, this, [this] { SetViewMode(cvmMonth); });
    connect(Main.btnCalViewWeek, &QToolButton::clicked, this, [this] { SetViewMode(cvmWeek); });
    connect(Main.btnCalViewDay, &QToolButton::clicked, this, [this] { SetViewMode(cvmDay); });
    connect(Main.btnCalPrev, &QPushButton::clicked, this, [this] { btnCalPrevClick(); });
    connect(Main.btnCalNext, &QPushButton::clicked, this, [this] { btnCalNextClick(); });
    connect(Main.btnCalToday, &QPushButton::clicked, this, [this] { btnCalTodayClick(); });
    connect(Main.btnCalManageCalendars, &QToolButton::clicked, this, [this] { btnCalManageCalendarsClick(); });
    ConnectTreeDrawing();
    ConnectEventEditing();
}

void TMainCalendar::SetModuleLogHooks(const TLogProc &ALog)
{
    // The same log procedure serves both module-level hooks.
    IcsLogProc = ALog;
    CalendarListLogProc = ALog;
}

void TMainCalendar::CreateCalTooltip()
{
    // The tooltip is made once, on first request, with the window as parent.
    if (!FCalTooltip)
        FCalTooltip = new TCalTooltipForm(&Main);
}

QDate TMainCalendar::Today() const
{
    // The clock's UTC instant is converted to local time before the date is taken, so near
    // midnight the local date is the one used.
    return ToLocal(Main.Services().ClockRef().NowUtc()).date();
}

bool TMainCalendar::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Queued to run after the current event returns, instead of resizing the paint box from inside
    // the viewport's own resize event.
    if (AWatched == Main.sbCalendarBody->viewport() && AEvent->type() == QEvent::Resize) {
        // The paint box follows the view's width, and its height in the month view.
        QTimer::singleShot(0, this, [this] { ApplyPaintBoxSize(); });
    } else if (cboCalSearchMailbox && AWatched == static_cast<QObject *>(cboCalSearchMailbox) && AEvent->type() == QEvent::MouseButtonPress) {
        // The list offers the calendars checked when it drops down.
        RefreshCalSearchScope();
    } else if (AWatched == Main.tvCalendarMailboxes->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // A true answer means the tree handled the press itself, and the filter consumes it so the
        // tree does not act on it as well.
        return tvCalendarMailboxesMouseDown(mouse);
    }
    // Every other event passes on unchanged.
    return QObject::eventFilter(AWatched, AEvent);
}

// ---- View mode and navigation ----------------------------------------------

void TMainCalendar::SetCalendarViewMode(int AMode)
{
    // Any value other than week or day falls back to month; for example 7 gives cvmMonth.
    SetViewMode(AMode == cvmWeek ? cvmWeek : AMode == cvmDay ? cvmDay : cvmMonth);
}

void TMainCalendar::SetViewMode(TCalViewMode AMode)
{
    // Switching the view ends a running search, so the body takes the place of the result list.
    if (FCalendarSearchActive)
        EndCalendarSearch();
    FCalendarViewMode = AMode;
    Main.btnCalViewMonth->setChecked(AMode == cvmMonth);
    Main.btnCalViewWeek->setChecked(AMode == cvmWeek);
    Main.btnCalViewDay->setChecked(AMode == cvmDay);
    // The size is set before the repaint and the load that follow, because the height depends on
    // the new mode.
    ApplyPaintBoxSize();
    UpdateCalPeriodLabel();
    RefreshCalendarView();
}

void TMainCalendar::ApplyPaintBoxSize()
{
    const QSize client = Main.sbCalendarBody->viewport()->size();
    // Widths under 2 become 1; a collapsed viewport of width 0 gives a 1-pixel-wide box rather
    // than an empty one.
    const int width = client.width() < 2 ? 1 : client.width();
    // Week and day keep the fixed grid height and scroll vertically, while the month view fills
    // the viewport exactly.
    int height = kTimeGridHeight;
    if (FCalendarViewMode == cvmMonth)
        height = client.height() < 2 ? 1 : client.height();
    // The box is resized only when its size changes, so repeated calls cause no extra resize or
    // repaint.
    if (pbCalendarBody->size() != QSize(width, height))
        pbCalendarBody->resize(width, height);
}

void TMainCalendar::btnCalPrevClick()
{
    // Steps one period of the current mode; calling SetViewMode with the same mode reapplies the
    // size and the label and reloads the range.
    FCalendarAnchorDate = StepCalendarAnchor(FCalendarViewMode, FCalendarAnchorDate, -1);
    SetViewMode(FCalendarViewMode);
}

void TMainCalendar::btnCalNextClick()
{
    FCalendarAnchorDate = StepCalendarAnchor(FCalendarViewMode, FCalendarAnchorDate, 1);
    SetViewMode(FCalendarViewMode);
}

void TMainCalendar::btnCalTodayClick()
{
    FCalendarAnchorDate = Today();
    SetViewMode(FCalendarViewMode);
}

QDate TMainCalendar::ViewRangeStart() const
{
    // Both ends derive from the mode and the anchor alone, so any change to either moves the
    // range.
    return CalendarViewRangeStart(FCalendarViewMode, FCalendarAnchorDate);
}

QDate TMainCalendar::ViewRangeEnd() const
{
    return CalendarViewRangeEnd(FCalendarViewMode, FCalendarAnchorDate);
}

void TMainCalendar::UpdateCalPeriodLabel(bool ALoading)
{
    // While search results are shown the label holds their summary.
    if (FCalendarSearchActive)
        return;
    QString text = CalendarPeriodLabel(FCalendarViewMode, FCalendarAnchorDate);
    // The loading marker is appended to the period text.
    if (ALoading)
        text += QStringLiteral("  (chargement...)");
    Main.lblCalPeriod->setText(text);
}

// ---- Loading --------------------------------------------------------------

void TMainCalendar::RefreshCalendarView()
{
    const QDate rangeStart = ViewRangeStart();
    const QDate rangeEnd = ViewRangeEnd();
    const QList<TCalRef> calendars = CheckedCalendarRefs();
    AssignAccountColors();
    // Selection indexes refer to the old row list, which is about to be filtered, so every
    // selection is reset.
    FCalSelectedEventIndex = -1;
    UpdateCalendarActionButtons();
    FCalMultiSelectDates.clear();
    FCalSelectedDateValid = false;
    UpdateCalNewEventCaption();
    // Each load takes the next sequence number; a pending sequence of 0 means no rows are waiting,
    // so older results are recognised as stale.
    const int seq = ++S.FCalLoadSeq;
    S.FCalPendingSeq = 0;
    FCalPendingEvents.clear();
    // The tooltip is hidden because its event index may no longer point at the same row.
    HideCalTooltip();

    // The still-checked calendars' rows stay on show while the load runs.
    QList<TCalEventRow> kept;
    for (const TCalEventRow &row : std::as_const(FCalendarEvents)) {
        // Snooze markers are dropped here; AppendSnoozeMarkers adds them again once the new rows
        // are applied.
        if (row.SnoozeMarker)
            continue;
        // A row is kept when its mailbox pointer and calendar id match a checked calendar; rows of
        // unchecked calendars disappear at once.
        for (const TCalRef &ref : calendars)
            if (ref.Mailbox == row.Mailbox && ref.CalendarId == row.CalendarId) {
                kept << row;
                break;
            }
    }
    FCalendarEvents = kept;
    // "Loading" is shown only when a load will really start.
    UpdateCalPeriodLabel(/*ALoading*/ !calendars.isEmpty());
    pbCalendarBody->update();
    // With nothing checked the view stays empty and no job is started.
    if (calendars.isEmpty())
        return;

    TfrmMain *main = &Main;
    TCalLoadHooks hooks;
    hooks.Log = [main](const QString &ALine) { main->Log(ALine); };
    hooks.NoteOAuthFailure = [main](TMailboxEntry *AEntry, const std::exception &AError) {
        main->NoteOAuthFailure(AEntry, AError);
    };
    // The worker reads the shared counter: its cancel test becomes true as soon as a newer load
    // increments it.
    const std::atomic<int> *current = &S.FCalLoadSeq;
    // Wall dates are turned into local date-times here, before the job leaves the user-interface
    // thread.
    const QDateTime start = LocalFromWall(rangeStart);
    const QDateTime end = LocalFromWall(rangeEnd);
    Main.Background().StartCounted<QList<TCalEventRow>>(
        [calendars, start, end, hooks, current, seq] {
            try {
                return FetchCalendarEventsForRange(calendars, start, end,
                                                   [current, seq] { return current->load() != seq; }, hooks);
            } catch (const std::exception &e) {
                hooks.Log(QStringLiteral("Erreur chargement du calendrier : ") + QString::fromUtf8(e.what()));
                return QList<TCalEventRow>();
            }
        },
        [this, seq](QList<TCalEventRow> ARows) {
            // Stale results are dropped; for example, load 5 finishing after load 6 started is
            // ignored.
            if (ApplicationTerminating() || seq != S.FCalLoadSeq.load())
                return;
            // The rows are parked as pending; TryApplyCalendarLoad may defer their application.
            FCalPendingEvents = std::move(ARows);
            S.FCalPendingSeq = seq;
            TryApplyCalendarLoad();
        });
}

void TMainCalendar::TryApplyCalendarLoad()
{
    const int pending = S.FCalPendingSeq.load();
    // Nothing pending, or a newer load was started since these rows arrived.
    if (pending == 0 || pending != S.FCalLoadSeq.load())
        return;
    // The rows are not swapped while a dialog, a popup or a left-button press is active; the apply
    // timer retries later through CalApplyTimerTick.
    if (CalendarInteractionActive()) {
        S.FCalApplyTimer->start();
        return;
    }
    // Pending is cleared before applying, so a later tick finds nothing to do.
    S.FCalPendingSeq = 0;
    FCalendarEvents = std::move(FCalPendingEvents);
    // The moved-from list is cleared so it is left definitely empty.
    FCalPendingEvents.clear();
    // Markers are added after the fresh rows, for the checked calendars and the visible range.
    AppendSnoozeMarkers();
    FCalSelectedEventIndex = -1;
    UpdateCalendarActionButtons();
    HideCalTooltip();
    UpdateCalPeriodLabel();
    pbCalendarBody->update();
}

void TMainCalendar::CalApplyTimerTick()
{
    // Each tick makes one attempt; if interaction is still active, TryApplyCalendarLoad starts the
    // timer again.
    S.FCalApplyTimer->stop();
    TryApplyCalendarLoad();
}

bool TMainCalendar::CalendarInteractionActive() const
{
    // Any one of a modal widget, a held left button or an open popup counts as interaction.
    return QApplication::activeModalWidget() != nullptr || (QGuiApplication::mouseButtons() & Qt::LeftButton) ||
           QApplication::activePopupWidget() != nullptr;
}

// ---- The contacts page -------------------------------------------------------

void TMainCalendar::FillContactsSearchMailboxes()
{
    // The contacts page is handled entirely by its tab; these four methods only forward to it.
    FContactsTab->FillContactsSearchMailboxes();
}

QList<TMailboxEntry *> TMainCalendar::ContactsTreeAccounts() const
{
    return FContactsTab->ContactsTreeAccounts();
}

TMailboxEntry *TMainCalendar::SelectedContactsAccount() const
{
    return FContactsTab->SelectedContactsAccount();
}

void TMainCalendar::ReloadSelectedMailboxContacts()
{
    FContactsTab->ReloadSelectedMailboxContacts();
}

// ---- Reminders and the upcoming-events panel ----------------------------------

void TMainCalendar::LoadReminderState()
{
    FReminders->LoadReminderState();
}

void TMainCalendar::CheckCalendarReminders()
{
    // After the check, the upcoming panel's lines are restyled.
    FReminders->CheckCalendarReminders();
    FUpcoming->UpdateLineLook();
}

void TMainCalendar::RefreshMailUpcomingPanel()
{
    FUpcoming->RefreshMailUpcomingPanel();
}

void TMainCalendar::RefreshCalendarAndMailUpcoming()
{
    RefreshCalendarView();
    // The mail-side panel is refreshed only while the setting shows it.
    if (AppSettings::MailUpcomingPanelVisible)
        RefreshMailUpcomingPanel();
}

void TMainCalendar::AppendSnoozeMarkers()
{
    // The markers go onto FCalendarEvents itself, after the loaded rows.
    FReminders->AppendSnoozeMarkers(FCalendarEvents, CheckedCalendarRefs(), ViewRangeStart(), ViewRangeEnd());
}

// ---- Installation ------------------------------------------------------------

void InstallCalendarArea(TMainServices &AServices)
{
    // Each main window the services create gets its own calendar area.
    AServices.CreateCalendarArea = [](TfrmMain &AMain) -> std::unique_ptr<TCalendarArea> {
        return std::make_unique<TMainCalendar>(AMain);
    };
    AServices.ParseIcsFile = ReadIcsFileEvents;
    InstallEventWindows(AServices);
}
