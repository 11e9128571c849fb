#pragma once
// The list of one day's events, opened from a day of the month view: one
// row per event (time, subject, calendar, account) in its calendar's
// colour; a double click opens the event.

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QTreeWidget;

struct TCalDayListRow
{
    int EventIndex = -1; // -1: the row telling that the day has no event
    QString Time, Subject, Calendar, Account;
    QColor Back, Text;
};

class TfrmCalendarDayList : public QDialog
{
    Q_OBJECT
public:
    TfrmCalendarDayList(const QDate &ADate, const QList<TCalDayListRow> &ARows, QWidget *AParent = nullptr);

    // The event index of the row the user double-clicked.
    std::function<void(int AEventIndex)> OnOpenEvent;

    QTreeWidget *lvDayEvents = nullptr;

private:
    void CalendarDayListDblClick();
};
