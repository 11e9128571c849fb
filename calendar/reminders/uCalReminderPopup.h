#pragma once
// The reminder window "Rappels": the calendar reminders that are due, each
// with its calendar's colour, and the user's choices on them (open, snooze
// for minutes, hours or days, dismiss one, dismiss all). It knows nothing of
// calendars or of the stored reminder state: it reports through three
// callbacks that the main window's reminder logic assigns. It has no owner
// window (its own taskbar button), comes up without taking the focus when
// new reminders arrive and can stay on top of other windows (setting
// "CalendarReminder" / "StayOnTop": "1" or "0"), except while a modal window
// of the program is open: that window blocks this one, and must not be
// hidden under it.

#include "uCalReminderRules.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTreeWidget;

class TfrmCalReminderPopup : public QWidget
{
public:
    using TReadSetting = std::function<QString(const QString &, const QString &, const QString &)>;
    using TWriteSetting = std::function<void(const QString &, const QString &, const QString &)>;
    TfrmCalReminderPopup(TReadSetting ARead, TWriteSetting AWrite);
    ~TfrmCalReminderPopup() override;

    // Appends the items (no check for duplicates) and brings the window up
    // without taking the focus; nothing for an empty list.
    void AddItems(const QList<TCalReminderItem> &AItems);
    const QList<TCalReminderItem> &Items() const { return FItems; }
    // How many swatch images were made (one per colour).
    int SwatchCount() const { return int(FSwatchIndexByColor.size()); }

    std::function<void(TMailboxEntry *, const QString &)> OnOpenEvent;
    std::function<void(const TCalReminderItem &, int)> OnSnoozeItem;
    std::function<void(const TCalReminderItem &)> OnDismissItem;

    QTreeWidget *lvReminders = nullptr;
    QPushButton *btnOpen = nullptr, *btnSnooze = nullptr, *btnDismiss = nullptr, *btnDismissAll = nullptr;
    QSpinBox *seSnoozeValue = nullptr;
    QComboBox *cboSnoozeUnit = nullptr;
    QCheckBox *chkStayOnTop = nullptr;

    void btnOpenClick();
    void btnSnoozeClick();
    void btnDismissClick();
    void btnDismissAllClick();

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void RefreshList();
    void UpdateButtons();
    void ApplyStayOnTop();
    void chkStayOnTopClick();
    int SwatchIndex(const QColor &AColor);
    int SelectedIndex() const;
    void CloseWhenEmpty();

    TWriteSetting FWriteSetting;
    QList<TCalReminderItem> FItems;
    QList<QIcon> FSwatchImages;
    QHash<QRgb, int> FSwatchIndexByColor;
    bool FLoadingOption = false;
};
