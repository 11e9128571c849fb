#pragma once
// The upcoming-events panel "Prochains jours" on the right of the mail tab:
// the events of the checked calendars for today and the next days, grouped
// by day, with their snooze markers, past events on a grey mix unless a
// reminder is pending, loaded in the background (one refresh at a time, one
// more remembered), shown or hidden by the status bar's "Volet du
// calendrier" box. A double click opens the event.
//
// Part of the calendar area; user-interface thread only.

#include "uCalReminderRules.h"
#include "uCalendarData.h"

#include <QList>
#include <QObject>

class QToolButton;
class QTreeWidgetItem;
class QAction;
class QMenu;
class TMainCalendar;
class TMainReminders;
class TfrmMain;

class TMainUpcoming : public QObject
{
public:
    TMainUpcoming(TfrmMain &AMain, TMainCalendar &ACalendar, TMainReminders &AReminders);

    // Asks for a refresh: a background load, then the tree.
    void RefreshMailUpcomingPanel();
    // Rebuilds the tree from the loaded rows, keeping its top line.
    void FillMailUpcomingTree(const QList<TCalEventRow> &ARows);
    // The look of the lines that changes with time (past rows, reminders).
    void UpdateLineLook();
    bool MailUpcomingNodeIsDay(const QTreeWidgetItem *ANode) const;
    const TCalEventRow *NodeRow(const QTreeWidgetItem *ANode) const;
    void tvMailUpcomingDblClick(QTreeWidgetItem *ANode);
    void btnMailUpcomingRefreshClick();
    void chkMailUpcomingClick();
    void btnMailUpcomingCloseClick();
    void splMailUpcomingMoved();

    QList<TCalEventRow> FMailUpcomingEvents;
    bool FMailUpcomingRefreshing = false;
    bool FMailUpcomingRefreshPending = false;
    QToolButton *btnMailUpcomingNew = nullptr, *btnMailUpcomingRefresh = nullptr, *btnMailUpcomingClose = nullptr;
    QMenu *pmMailUpcoming = nullptr;
    QAction *miMailUpcomingEdit = nullptr, *miMailUpcomingDelete = nullptr;
    void pmMailUpcomingPopup();
    void miMailUpcomingEditClick();
    void miMailUpcomingDeleteClick();
    // A new event in the calendar chosen in the tree, starting now.
    void btnMailUpcomingNewClick();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateHeader();
    void ApplyPanelWidth();
    void FinishRefresh();

    TfrmMain &Main;
    TMainCalendar &Cal;
    TMainReminders &Rem;
};
