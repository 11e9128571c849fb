#pragma once
// The event editor: the window in which the user creates an event, the same
// event on several dates, or edits an event, one occurrence of a series or a
// whole series, in a Microsoft 365 calendar or a CalDAV calendar of an IMAP
// or JMAP account. Its body is written in the embedded editor page; the
// attendees are typed with suggestions from the contacts cache and the Graph
// people search; the recurrence is chosen in the recurrence dialog.
//
// Each call opens one non-modal window of its own, freed when closed and
// listed in the open-window registry. Server calls are synchronous, under
// the hourglass, on the user-interface thread; only the people search runs
// on a background thread, as one of the main window's jobs. A failed save,
// delete or move leaves the window open with the user's input.

#include "uEventEditLogic.h"
#include "uEventSave.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;
class QTimer;
class TEditorHost;

enum TEventEditMode { emCreate, emEdit };

// Called after the event was saved, deleted or moved (the caller reloads).
using TEventSavedEvent = std::function<void()>;
// Runs AWork on another thread and ACompletion back on the user-interface
// thread afterwards, or never (the program ending).
using TEventJobRunner = std::function<void(std::function<void()> AWork, std::function<void()> ACompletion)>;
class TGraphClient;

class TfrmEventEdit : public QDialog
{
public:
    ~TfrmEventEdit() override;

    // A new event; APreferredEntry and APreferredCalendarId (may be null and
    // '') preselect the account and calendar; AStartHint is the moment the
    // user pointed at. Null when no account may take a new event (after the
    // notice). AMailboxes must outlive the window.
    static TfrmEventEdit *ShowForCreate(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                        const QString &APreferredCalendarId, const QDateTime &AStartHint,
                                        TEventSavedEvent AOnSaved);
    // The same event on each date; nothing for fewer than two dates.
    static TfrmEventEdit *ShowForCreateMulti(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                             const QString &APreferredCalendarId, const QList<QDate> &AStartDates,
                                             TEventSavedEvent AOnSaved);
    // An existing event read from its server (Graph event id, or CalDAV
    // resource href with the local start of the one occurrence to edit, or
    // an invalid time). Null when it cannot be read (after the message).
    static TfrmEventEdit *ShowForEdit(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                                      const TEventAccountList &AMailboxes, TEventSavedEvent AOnSaved,
                                      const QDateTime &AOccurrenceStartLocal = QDateTime());
    // The same for an event already read.
    static TfrmEventEdit *ShowLoaded(const TLoadedEvent &AEvent, const TEventAccountList &AMailboxes,
                                     TEventSavedEvent AOnSaved);
    // Moves a Microsoft 365 event to another mailbox from the calendar view.
    static void QuickMoveEvent(QWidget *AOwner, TMailboxEntry *AEntry, const QString &AEventId,
                               const QString &ACalendarId, const TEventAccountList &AMailboxes,
                               TEventSavedEvent AOnSaved);

    // ---- Handlers ----
    void btnSaveClick();
    void btnDeleteClick();
    void btnMoveClick();
    void cboMailboxChange();
    void chkAllDayClick();
    void dtStartDateChange();
    void chkRecurringClick();
    void btnConfigureRecurrenceClick();
    void btnRemoveAttendeeClick();
    void edtAttendeeChange();
    void tmrAutocompleteTimer();

    // ---- Shared with the handlers and the tests ----
    TMailboxEntry *SelectedMailbox() const;
    QString SelectedCalendarId() const;
    bool ReadStartEnd(QDateTime &AStart, QDateTime &AEnd);
    int ReminderMinutes() const;
    void SelectReminderMinutes(int AMinutes);
    void AddAttendee(const QString &AName, const QString &AAddress);
    void CommitTypedAttendee();
    QStringList AttendeeLines() const;
    void ShowAutocomplete(const QList<TNameEmailEv> &AMatches);
    void HideAutocomplete();
    void PickAutocompleteMatch(const TNameEmailEv &AMatch);
    // A people search answer for the search numbered ASequence.
    void GraphSuggestionsArrived(int ASequence, const QList<TNameEmailEv> &ALocal,
                                 const QList<TNameEmailEv> &AGraph);
    bool EditorReady() const { return FEditorReady; }
    const TEventIdentity &Identity() const { return FIdentity; }
    TEditorHost *EditorHost() const { return FEditorHost; }
    int AutocompleteSequence() const { return FAutocompleteSeq; }
    QList<TNameEmailEv> AutocompleteMatches() const { return FAutocompleteMatches; }
    // The people search on a client of its own for a mailbox address,
    // replaceable by tests (runs on a background thread).
    static std::function<QList<TNameEmailEv>(TGraphClient &, const QString &, const QString &)> GraphPeopleSearch;
    // Where the people search runs: the main window's counted jobs while it
    // lives (its close waits for them and drops their answers); without a
    // runner, a pool of the editor's own. User-interface thread.
    static void SetJobRunner(TEventJobRunner ARunner);

    QComboBox *cboMailbox = nullptr;
    QComboBox *cboCalendar = nullptr;
    QLineEdit *edtSubject = nullptr;
    QCheckBox *chkAllDay = nullptr;
    QDateEdit *dtStartDate = nullptr;
    QTimeEdit *dtStartTime = nullptr;
    QDateEdit *dtEndDate = nullptr;
    QTimeEdit *dtEndTime = nullptr;
    QLabel *lblMultiDatesSummary = nullptr;
    QLineEdit *edtLocation = nullptr;
    QCheckBox *chkReminder = nullptr;
    QComboBox *cboReminder = nullptr;
    QLineEdit *edtAttendee = nullptr;
    QListWidget *lbAttendees = nullptr;
    QPushButton *btnRemoveAttendee = nullptr;
    QCheckBox *chkRecurring = nullptr;
    QLabel *lblRecurrenceSummary = nullptr;
    QPushButton *btnConfigureRecurrence = nullptr;
    QListWidget *lbAutocomplete = nullptr;
    QTimer *tmrAutocomplete = nullptr;
    QWidget *pnlHeader = nullptr;
    QWidget *pnlEditor = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnMove = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TfrmEventEdit();
    // A form for a new event with the accounts that may take one; null (the
    // user told) when there is none.
    static TfrmEventEdit *NewCreateForm(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                        const QString &APreferredCalendarId, TEventSavedEvent AOnSaved,
                                        const QString &ATitle);
    // Half an hour from AStart, no all-day, the default reminder; then shows.
    void ShowNewEvent(const QDateTime &AStart);
    void BuildControls();
    void EditorBecameReady();
    bool FillMailboxCombo(TMailboxEntry *APreferred);
    void FillCalendarCombo(TMailboxEntry *AEntry, const QString &APreferredId);
    void UpdateAllDayControls();
    // The reminder controls of a CalDAV calendar are off and disabled (its
    // reminders are not written from here); those of a Microsoft 365
    // calendar work, back to the user's choice.
    void UpdateReminderControls();
    void UpdateRecurrenceSummary();
    void SetRecurrenceControlsVisible(bool AVisible);
    void ApplyReadOnlyState();
    void SetPickers(const QDateTime &AStart, const QDateTime &AEnd);
    void FillFromLoaded(const TLoadedEvent &AEvent);
    void ShowWindow();
    // Asks the page for its HTML, then runs AThen with it ('' on failure).
    void WithBodyHtml(QPushButton *AButton, std::function<void(const QString &)> AThen);
    TEventInput CurrentInput(const QString &ASubject, const QDateTime &AStart, const QDateTime &AEnd,
                             const QString &ABodyHtml, const QStringList &AAttendees) const;
    void SaveEvent(TMailboxEntry *AAccount, const QString &ASubject, const QDateTime &AStart, const QDateTime &AEnd,
                   const QStringList &AAttendees, const QString &ABodyHtml);
    void MoveEventTo(TMailboxEntry *ATarget, const QString &ABodyHtml);
    void SavedAndClose();
    // The account of a people search is still listed and still chosen.
    bool SearchedAccountStillThere(uint64_t AInstanceId) const;

    TEventEditMode FMode = emCreate;
    const TEventAccountList *FMailboxes = nullptr;
    TEventIdentity FIdentity;
    QList<TMailboxEntry *> FListedMailboxes;
    QStringList FCalendarComboIds;
    TRecurrenceRule FRecurrence;
    QList<QDate> FMultiStartDates;
    TEditorHost *FEditorHost = nullptr;
    bool FEditorReady = false;
    QString FPendingBodyHtml;
    QList<TNameEmailEv> FAutocompleteMatches;
    int FAutocompleteSeq = 0;
    bool FInAttendeeChange = false;
    bool FReminderWanted = true;
    TEventSavedEvent FOnSaved;
};
