#pragma once
// The calendar tab of the main window: the calendar tree on the left (one
// line per activated calendar, its check prefix and colour), the view on the
// right (month, week or day around an anchor date) with its navigation, the
// background load of the checked calendars' events, their painting in
// bars, lanes and blocks, the mouse (selection, days, drag-out), the event
// tooltip, the day list and the opening of an event.
//
// One controller of the window, made through TMainServices::CreateCalendarArea.
// Everything runs on the user-interface thread except the loads, which run
// as counted background jobs and hand their rows back to it; a load's rows
// are applied only while it is the latest one and no dialog, menu or pressed
// left button is in the way.

#include "uCalActions.h"
#include "uCalendarData.h"
#include "uCalendarLoad.h"
#include "uCalendarTreeLogic.h"
#include "uMainServices.h"
#include "uShellDataObject.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QMenu;
class QMouseEvent;
class QPainter;
class QTreeWidgetItem;
class TCalTooltipForm;
class TContactsTab;
class TMainCalendar;
class TMainReminders;
class TMainState;
class TMainUpcoming;
class TfrmMain;

// The paint box of the view: it paints and hands its mouse to the controller.
class TCalendarPaintBox : public QWidget
{
public:
    TCalendarPaintBox(TMainCalendar &AOwner, QWidget *AParent);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    TMainCalendar &FOwner;
};

class TMainCalendar : public QObject, public TCalendarArea
{
public:
    explicit TMainCalendar(TfrmMain &AMain);
    ~TMainCalendar() override;

    // ---- What the window calls ----
    void SetCalendarViewMode(int AMode) override;
    int CalendarViewMode() const override { return FCalendarViewMode; }
    void CreateCalTooltip() override;
    void CalApplyTimerTick() override;
    void RebuildCalendarTree() override;
    void SetModuleLogHooks(const TLogProc &ALog) override;
    QList<TCalendarChoice> CalendarChoices() const override;
    TCalendarChoice SelectedCalendarTarget() const override;
    // The contacts page, run by its own controller.
    void FillContactsSearchMailboxes() override;
    QList<TMailboxEntry *> ContactsTreeAccounts() const override;
    TMailboxEntry *SelectedContactsAccount() const override;
    void ReloadSelectedMailboxContacts() override;
    TContactsTab &ContactsTab() { return *FContactsTab; }
    void LoadReminderState() override;
    void CheckCalendarReminders() override;
    void RefreshMailUpcomingPanel() override;
    void RefreshCalendarAndMailUpcoming() override;
    void WireEventWindow(QWidget *AWindow) override;
    TMainReminders &Reminders() { return *FReminders; }
    TMainUpcoming &Upcoming() { return *FUpcoming; }

    // ---- View mode, navigation, loading ----
    void SetViewMode(TCalViewMode AMode);
    void btnCalPrevClick();
    void btnCalNextClick();
    void btnCalTodayClick();
    QDate ViewRangeStart() const;
    QDate ViewRangeEnd() const;
    // The period shown, and whether its events are still loading (search
    // results keep their summary instead).
    void UpdateCalPeriodLabel(bool ALoading = false);
    // Starts a load of the visible range; the view keeps the still-checked
    // calendars' rows meanwhile.
    void RefreshCalendarView();
    void TryApplyCalendarLoad();
    bool CalendarInteractionActive() const;

    // ---- Tree and colours ----
    bool IsCalendarNode(const QTreeWidgetItem *ANode) const;
    bool GetCalendarNodeTarget(const QTreeWidgetItem *ANode, TMailboxEntry *&AEntry, QString &ACalendarId) const;
    // The default calendar's id, else the first calendar's, else ''.
    static QString DefaultCalendarId(const TMailboxEntry *AEntry);
    QList<TCalRef> CheckedCalendarRefs() const;
    QList<TMailboxEntry *> CheckedCalendarMailboxes() const;
    void SaveCheckedCalendars();
    void AssignAccountColors();
    // The colour of a calendar's events (the button face when it has none).
    QColor CalendarColor(const QString &AAddress, const QString &ACalendarId) const;
    QColor EventColor(const TCalEventRow &AEvent) const;
    bool NodeChecked(const QTreeWidgetItem *ANode) const;
    void SetCalendarNodeChecked(QTreeWidgetItem *ANode, bool AChecked);
    void SyncCalendarMenuClick();
    void ChangeCalendarColorMenuClick();
    void ResetCalendarColorMenuClick();
    void btnCalManageCalendarsClick();

    // ---- Painting and the mouse ----
    void pbCalendarBodyPaint(QPainter &APainter);
    void pbCalendarBodyMouseDown(QMouseEvent *AEvent);
    void pbCalendarBodyDblClick(QMouseEvent *AEvent);
    void pbCalendarBodyMouseMove(QMouseEvent *AEvent);
    void pbCalendarBodyMouseLeave();
    QDateTime CalendarDateTimeAt(int AX, int AY) const;
    // Index of the event drawn at the point, -1 for none; the day drawn
    // there (invalid for none).
    int CalEventAt(const QPoint &APoint) const;
    QDate CalDayAt(const QPoint &APoint) const;
    bool CalDateInMultiSelection(const QDate &ADate) const;
    bool CalDateIsSelected(const QDate &ADate) const;
    void ToggleCalMultiSelectDate(const QDate &ADate);
    void UpdateCalNewEventCaption();
    // Enables the commands on the selected event.
    void UpdateCalendarActionButtons();
    void ShowCalendarDayList(const QDate &ADate);
    void ShowCalEventTooltip(int AIndex, const QPoint &AScreenPos);
    void HideCalTooltip();
    // Opens the event of a row in the event window (read from its server).
    void OpenCalendarEventDetail(const TCalEventRow &ARow);

    // ---- Creating and editing events (the event editor) ----
    void btnCalNewEventClick();
    void miCalCreateEventClick();
    void btnCalEditEventClick();
    // Opens the editor on the row's event: the series or one occurrence, as
    // the user answers for an event of a series. AOnDone runs after a save.
    void EditCalendarEvent(const TCalEventRow &ARow, const std::function<void()> &AOnDone);

    // ---- Commands on events ----
    void btnCalDeleteEventClick();
    // Deletes the row's event after the questions (series or occurrence,
    // then confirmation); AOnDone runs after a deletion.
    void DeleteCalendarEvent(const TCalEventRow &ARow, const std::function<void()> &AOnDone);
    void btnCalMoveEventClick();
    void miCalEventCopyClick();
    void miCalPasteEventClick();
    void pmCalEmptyActionsPopup();
    void miCalEventExportIcsClick();
    void miCalEventCopyIcsToShellClick();
    void btnCalImportIcsClick();
    void ImportIcsEvents(const QList<TFileEvent> &AEvents, TMailboxEntry *AEntry, const QString &ACalendarId,
                         int &ACreated, int &AFailed) override;
    // The row acted upon: the selected event (a snooze marker's event), none
    // without a selection.
    std::optional<TCalEventRow> CalSelectedEventRow() const;
    TCalClipboardEvent FCalClipboard;
    QAction *miCalPasteEvent = nullptr;

    // ---- Search ----
    void RefreshCalSearchScope();
    void btnCalSearchClick();
    void btnCalClearSearchClick();
    void lvCalendarSearchResultsDblClick();
    QComboBox *cboCalSearchMailbox = nullptr;
    QLineEdit *edtCalSearch = nullptr;
    QTreeWidget *lvCalendarSearchResults = nullptr;
    QList<TCalRef> FCalSearchScope;
    QList<TCalEventRow> FCalSearchResults;
    bool FCalendarSearchActive = false;

    // The selected event as one ".ics" file (none without a selection).
    TVirtualFiles SelectedEventVirtualFiles() const;
    // How a drag out of the view hands its files to the desktop (tests
    // replace it).
    using TShellDrag = std::function<bool(const TVirtualFiles &, QObject *)>;
    void SetShellDrag(TShellDrag ADrag) { FShellDrag = std::move(ADrag); }

    // ---- Controls and state (the area's part of the window) ----
    TCalendarPaintBox *pbCalendarBody = nullptr;
    TCalTooltipForm *FCalTooltip = nullptr;
    QMenu *pmCalendarFavorite = nullptr;
    QMenu *pmCalEventActions = nullptr;
    QMenu *pmCalEmptyActions = nullptr;

    TCalViewMode FCalendarViewMode = cvmMonth;
    QDate FCalendarAnchorDate;
    QList<TCalEventRow> FCalendarEvents;
    QList<TCalEventRow> FCalPendingEvents;
    QHash<QString, int> FCalendarMailboxColors;
    QList<QRect> FCalHitRects;
    QList<int> FCalHitEventIndex;
    QList<QRect> FCalDayHitRects;
    QList<QDate> FCalDayHitDates;
    int FCalSelectedEventIndex = -1;
    QDate FCalSelectedDate;
    bool FCalSelectedDateValid = false;
    QList<QDate> FCalMultiSelectDates;
    QDateTime FCalContextMenuDateTime;
    QPoint FCalLastMouseDown;
    QPoint FCalDragStart;
    bool FCalDragPending = false;
    int FCalTooltipEventIndex = -1;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void ConnectEventEditing();
    void ConnectEventActions();
    void CreateCalendarSearch();
    // The result list gives way to the calendar body.
    void EndCalendarSearch();
    // The search text cleared and its results gone.
    void ClearCalendarSearch();
    // Where a paste or an import goes: the calendar chosen in the tree, else
    // the first checked one; false with none.
    bool PasteTarget(TMailboxEntry *&AEntry, QString &ACalendarId) const;
    // The snooze markers of the view's days.
    void AppendSnoozeMarkers();
    void ShowEventWindow(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                         const QDateTime &AOccurrenceStart, const TJson &AEvent);

    void ConnectControls();
    void ApplyPaintBoxSize();
    QDate Today() const;
    void BuildCalendarTree();
    QList<TMailboxEntry *> TreeAccounts() const;
    // True when the press was the tree's own business (a check toggled or
    // the menu shown).
    bool tvCalendarMailboxesMouseDown(QMouseEvent *AEvent);
    void ConnectTreeDrawing();
    void AddCalEventHit(const QRect &ARect, int AIndex);
    void AddCalDayHit(const QRect &ARect, const QDate &ADate);
    void PaintCalendarMonthGrid(QPainter &APainter, int AWidth, int AHeight);
    void PaintCalendarTimeGrid(QPainter &APainter, int AWidth, int AHeight, const QList<QDate> &ADays);
    void SelectEvent(int AIndex);
    const TCalEventRow *EventAtIndex(int AIndex) const;
    QString AccountName(const TMailboxEntry *AEntry) const;

    TfrmMain &Main;
    TMainState &S;
    TShellDrag FShellDrag;
    TContactsTab *FContactsTab = nullptr; // a child of the window
    // The tree's calendar lists load in the background; a rebuild asked
    // meanwhile runs once they are in.
    bool FTreeLoading = false;
    bool FTreeRebuildAgain = false;
    std::unique_ptr<TMainReminders> FReminders;
    std::unique_ptr<TMainUpcoming> FUpcoming;
};

// Black or white, whichever reads on the colour.
QColor ContrastColorFor(const QColor &AColor);

// The events of an ".ics" file for the import; the events of one series
// share their source and are imported together. False when none is read.
bool ReadIcsFileEvents(const QString &AFileName, QList<TFileEvent> &AEvents);

// Makes the calendar area of the main windows that the services create,
// and the reader of ".ics" files.
void InstallCalendarArea(TMainServices &AServices);
