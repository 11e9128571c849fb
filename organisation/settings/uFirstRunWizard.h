#pragma once
// The first-run wizard "1er lancement". Without any account it offers the
// organisation sign-in (which brings the accounts and restarts the program)
// and the basic settings; with accounts it asks for the mailbox opened at
// start, the calendars shown in the planning and the basic settings. It can
// be left only through "Terminer", which marks it as done.

#include "uSettingsLogic.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class TMailboxEntry;

class TfrmFirstRunWizard : public QDialog
{
    Q_OBJECT
public:
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;
    TfrmFirstRunWizard(const TMailboxList &AMailboxes, QWidget *AParent = nullptr);

    // Creates the wizard without owner, shows it modally, frees it.
    static void Execute(const TMailboxList &AMailboxes);

    // The sign-in dialog and the loading of an account's calendars; the real
    // ones unless a test replaces them.
    std::function<void()> ShowSignIn;
    std::function<void(TMailboxEntry *)> LoadCalendars;

    QList<TWizardPage> Sequence() const { return FSequence; }
    TWizardPage CurrentPage() const { return FSequence.value(FSeqIndex); }

    void btnNextClick();
    void btnPreviousClick();
    void btnFinishClick();

    QStackedWidget *Pages = nullptr;
    QPushButton *btnSignIn = nullptr;
    QListWidget *lbStartupMailbox = nullptr;
    QListWidget *lbCalendarAccounts = nullptr;
    QListWidget *clbCalendars = nullptr;
    QCheckBox *chkAllowExternal = nullptr;
    QCheckBox *chkSignatureSeparator = nullptr;
    QPushButton *btnPrevious = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnFinish = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

public:
    // Leaving through Escape or the window's close box is refused until "Terminer".
    void reject() override;

private:
    QWidget *CreatePage(const QString &AText, QWidget *AContent);
    void FillLists();
    void ShowCurrentPage();
    void LoadAccountCalendars(int AAccountRow);
    void CalendarItemChanged(QListWidgetItem *AItem);

    const TMailboxList &FMailboxes;
    bool FAllowClose = false;
    bool FShown = false;
    QList<TWizardPage> FSequence;
    int FSeqIndex = 0;
    bool FLoadingCalendars = false;
};
