#pragma once
// "Gérer les calendriers": the accounts on the left, the calendars of the
// chosen account on the right; a tick activates a calendar (and shows it).

#include "uCalendarList.h"

#include <QDialog>
#include <QList>
#include <memory>

class QListWidget;
class QThread;

class TfrmCalendarPicker : public QDialog
{
public:
    // Modal; the caller rebuilds its calendar tree afterwards.
    static void Execute(const QList<TMailboxEntry *> *AMailboxes);

    explicit TfrmCalendarPicker(const QList<TMailboxEntry *> *AMailboxes, QWidget *AParent = nullptr);
    ~TfrmCalendarPicker() override;

    void LoadAccounts();
    void LoadAccountCalendars();
    TMailboxEntry *SelectedAccount() const;
    // True while an account's calendars are being discovered.
    bool Loading() const { return FDiscovery != nullptr; }

    QListWidget *lstAccounts = nullptr;
    QListWidget *clbCalendars = nullptr;

private:
    void clbCalendarsClickCheck(int ARow);
    void FillCalendars(TMailboxEntry *AEntry);

    const QList<TMailboxEntry *> *FMailboxes = nullptr;
    bool FLoadingCalendars = false;
    QThread *FDiscovery = nullptr;
};
