#pragma once
// The small window that shows an event's details while the mouse rests on
// it in the calendar view: a coloured header with the title, then the
// account, the time, the place and the reminder. A frameless pop-up that is
// shown without taking the focus or the activation, and has no taskbar
// entry.

#include "uCalendarViewLogic.h"

#include <QColor>
#include <QWidget>

class QLabel;

class TCalTooltipForm : public QWidget
{
public:
    explicit TCalTooltipForm(QWidget *AOwner);

    // Fills the labels and sizes the window (320 wide).
    void SetTexts(const TCalTooltipTexts &ATexts, const QColor &AHeader, const QColor &ATitle);

    QWidget *FCalTooltipHeaderPanel = nullptr;
    QLabel *FCalTooltipTitleLabel = nullptr;
    QLabel *FCalTooltipAccountLabel = nullptr;
    QLabel *FCalTooltipTimeLabel = nullptr;
    QLabel *FCalTooltipLocationLabel = nullptr;
    QLabel *FCalTooltipReminderLabel = nullptr;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    QWidget *FClient = nullptr;
};
