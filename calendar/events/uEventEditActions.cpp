// What the event editor's buttons do (save, delete, move to another
// mailbox), and its attendee lines with their address suggestions.
#include "uEventEdit.h"

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uBackgroundTasks.h"
#include "uCalZone.h"
#include "uClock.h"
#include "uComposeMail.h"
#include "uContactsStore.h"
#include "uDialogService.h"
#include "uEditorHost.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uPickMailbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

void ShowError(const QString &AText)
{
    DialogService().MessageDialog(AText, mtError, {mbOK}, mbOK);
}

void ShowInfo(const QString &AText)
{
    DialogService().MessageDialog(AText, mtInformation, {mbOK}, mbOK);
}

// No is the default button, so Enter declines; only an explicit mrYes counts as consent.
bool AskYesNo(const QString &AText)
{
    return DialogService().MessageDialog(AText, mtWarning, {mbYes, mbNo}, mbNo) == mrYes;
}

// Save and move both refuse to fetch the body until FEditorReady is set, because WithBodyHtml
// depends on the page script being loaded.
const QString kEditorNotReady = QStringLiteral("L'éditeur n'est pas encore prêt, patiente quelques secondes.");

// ATarget must not be null; both callers build the question only after PickMailbox has succeeded.
QString MoveQuestion(const TMailboxEntry *ATarget)
{
    return QStringLiteral("Déplacer cet évènement vers \"%1\" ? Il sera recréé dans ce compte puis supprimé du "
                          "compte d'origine. Les participants recevront une nouvelle invitation.")
        .arg(ATarget->DisplayLabel);
}

QList<TNameEmailEv> DefaultPeopleSearch(TGraphClient &AClient, const QString &AMailbox, const QString &ATerm)
{
    // Asks for at most kMaxSuggestions people. A null answer gives an empty list, while an
    // exception from GetPeople reaches the caller, which catches it in the job.
    const TGraphJsonPtr answer = AClient.GetPeople(AMailbox, ATerm, kMaxSuggestions);
    return answer ? GraphPeopleMatchesFrom(*answer) : QList<TNameEmailEv>();
}

// File-level runner shared by every editor window; it stays empty until SetJobRunner is called.
TEventJobRunner GJobRunner;

// The main window counts the job; without it (a window alone in a test) it
// runs as the compose window's jobs do.
void RunEventJob(std::function<void()> AWork, std::function<void()> ACompletion)
{
    if (GJobRunner) {
        GJobRunner(std::move(AWork), std::move(ACompletion));
        return;
    }
    RunComposeJob(std::move(AWork), std::move(ACompletion));
}

} // namespace

// tmrAutocompleteTimer copies this function into each job when the job starts, so replacing it
// only affects later searches. Making it empty turns off the server search and leaves only local
// contacts.
std::function<QList<TNameEmailEv>(TGraphClient &, const QString &, const QString &)> TfrmEventEdit::GraphPeopleSearch =
    DefaultPeopleSearch;

void TfrmEventEdit::SetJobRunner(TEventJobRunner ARunner)
{
    // An empty runner makes RunEventJob fall back to RunComposeJob.
    GJobRunner = std::move(ARunner);
}

// ---- Body -------------------------------------------------------------------------

void TfrmEventEdit::WithBodyHtml(QPushButton *AButton, std::function<void(const QString &)> AThen)
{
    // Disables the button until the editor script answers, so a second click cannot start another
    // save or move. The QPointer lets the callback skip re-enabling a button that has been
    // destroyed. AThen is always called: it gets an empty string when the script fails or its
    // result is not a JSON string, and the real HTML otherwise.
    AButton->setEnabled(false);
    const QPointer<QPushButton> button(AButton);
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"),
                        [button, AThen = std::move(AThen)](const QString &AResult, bool AOk) {
                            if (button)
                                button->setEnabled(true);
                            const TJson value = ParseJson(AResult.toUtf8());
                            // The script result arrives as JSON text, so the HTML is the decoded
                            // string value rather than the raw result.
                            AThen(AOk && value.is_string() ? JsonText(value.get<std::string>()) : QString());
                        });
}

TEventInput TfrmEventEdit::CurrentInput(const QString &ASubject, const QDateTime &AStart, const QDateTime &AEnd,
                                        const QString &ABodyHtml, const QStringList &AAttendees) const
{
    // Fields the caller has already checked arrive as arguments, and the rest are read from the
    // widgets at call time. FRecurrence is copied even when chkRecurring is off;
    // GraphEventUpdateObject only sends it when Recurring is set.
    TEventInput input;
    input.Subject = ASubject;
    input.BodyHtml = ABodyHtml;
    input.Start = AStart;
    input.End = AEnd;
    input.AllDay = chkAllDay->isChecked();
    input.Location = edtLocation->text().trimmed();
    input.ReminderMinutes = ReminderMinutes();
    input.Attendees = AAttendees;
    input.Recurring = chkRecurring->isChecked();
    input.Recurrence = FRecurrence;
    return input;
}

void TfrmEventEdit::SavedAndClose()
{
    // The saved callback is optional and runs before the window closes.
    if (FOnSaved)
        FOnSaved();
    close();
}

// ---- Saving -----------------------------------------------------------------------

void TfrmEventEdit::btnSaveClick()
{
    // Every synchronous check runs before the asynchronous body fetch, so a refusal returns
    // without disabling the save button. The order is subject, account, calendar permission,
    // dates, attendees, editor readiness.
    const QString subject = edtSubject->text().trimmed();
    if (subject.isEmpty()) {
        ShowError(QStringLiteral("Le sujet est obligatoire."));
        edtSubject->setFocus();
        return;
    }
    TMailboxEntry *account = SelectedMailbox();
    if (!account) {
        ShowError(QStringLiteral("Choisis un compte."));
        return;
    }
    // Permission is checked for the calendar selected in the form, not just for the account.
    if (!CanWriteCalendar(account->Email, SelectedCalendarId())) {
        ShowInfo(QStringLiteral("Le calendrier de ce compte est en lecture seule."));
        return;
    }
    QDateTime start, end;
    // On failure, ReadStartEnd decides what to show; this method only stops.
    if (!ReadStartEnd(start, end))
        return;
    QStringList attendees;
    QString bad;
    // Text still typed in the attendee field counts as an attendee, so it does not have to be
    // committed first. bad receives the offending line for the message.
    if (!CollectAttendeeAddresses(AttendeeLines(), edtAttendee->text(), attendees, bad)) {
        ShowError(QStringLiteral("Adresse de participant invalide : %1").arg(bad.simplified()));
        edtAttendee->setFocus();
        return;
    }
    if (!FEditorReady) {
        ShowInfo(kEditorNotReady);
        return;
    }
    // The window may close before the script answers, so the callback goes through a QPointer.
    // Subject, dates and attendees are taken now. The fields that CurrentInput reads itself
    // (all-day, location, reminder, recurrence) are read only when the body arrives.
    const QPointer<TfrmEventEdit> self(this);
    WithBodyHtml(btnSave, [self, account, subject, start, end, attendees](const QString &AHtml) {
        if (self)
            self->SaveEvent(account, subject, start, end, attendees, AHtml);
    });
}

void TfrmEventEdit::SaveEvent(TMailboxEntry *AAccount, const QString &ASubject, const QDateTime &AStart,
                              const QDateTime &AEnd, const QStringList &AAttendees, const QString &ABodyHtml)
{
    const TEventInput input = CurrentInput(ASubject, AStart, AEnd, ABodyHtml, AAttendees);
    const QString calendar = SelectedCalendarId();
    // A non-empty FMultiStartDates selects the multi-date path, which creates one event per date
    // and does not look at FMode. When none is created the window stays open so the user can
    // retry. A partial result, for example 2 created and 1 failed out of 3, shows a warning and
    // still closes.
    if (!FMultiStartDates.isEmpty()) {
        TMultiDateResult result;
        {
            // The inner block ends the wait cursor before the result dialog appears.
            TWaitCursor wait;
            result = CreateEventOnDates(AAccount, calendar, input, FMultiStartDates);
        }
        if (result.Created == 0) {
            // Nothing was created: the input stays for another try.
            DialogService().MessageDialog(MultiDateResultText(result), mtWarning, {mbOK}, mbOK);
            return;
        }
        DialogService().MessageDialog(MultiDateResultText(result), result.Failed > 0 ? mtWarning : mtInformation,
                                      {mbOK}, mbOK);
        SavedAndClose();
        return;
    }
    try {
        TWaitCursor wait;
        // In create mode, CreateEventOnServer fills in the identity. FIdentity is replaced only
        // after it succeeds, so a failed create leaves the editor's identity unchanged.
        if (FMode == emCreate) {
            TEventIdentity identity;
            identity.Entry = AAccount;
            CreateEventOnServer(identity, calendar, input);
            FIdentity = identity;
        } else {
            SaveEditedEvent(FIdentity, calendar, input);
        }
    } catch (const std::exception &e) {
        // Any failure keeps the window open with the form intact.
        ShowError(QStringLiteral("Erreur enregistrement évènement : ") + ServiceFailureText(e));
        return;
    }
    SavedAndClose();
}

// ---- Deleting -----------------------------------------------------------------------

void TfrmEventEdit::btnDeleteClick()
{
    // The wording depends on whether FIdentity targets one occurrence or the whole series.
    // Deleting needs no body HTML, so it runs directly without the editor script.
    if (!AskYesNo(DeleteEventQuestion(edtSubject->text(), FIdentity.OneOccurrence(), FIdentity.IsSeriesTarget)))
        return;
    try {
        TWaitCursor wait;
        DeleteEventOnServer(FIdentity);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erreur suppression évènement : ") + ServiceFailureText(e));
        return;
    }
    SavedAndClose();
}

// ---- Moving -------------------------------------------------------------------------

void TfrmEventEdit::btnMoveClick()
{
    TMailboxEntry *target = nullptr;
    // Returns when the user cancels the picker.
    if (!PickMailbox(this, *FMailboxes, FIdentity.Entry, target))
        return;
    // An IMAP target is refused before the confirmation, so the user is never asked about a move
    // that cannot run.
    if (target->IsImapAccount()) {
        ShowInfo(QStringLiteral("Déplacer un évènement vers un calendrier CalDAV n'est pas encore pris en charge."));
        return;
    }
    if (!AskYesNo(MoveQuestion(target)))
        return;
    // Readiness is checked only after the user has confirmed, so the question may be answered and
    // then followed by the not-ready message.
    if (!FEditorReady) {
        ShowInfo(kEditorNotReady);
        return;
    }
    const QPointer<TfrmEventEdit> self(this);
    WithBodyHtml(btnMove, [self, target](const QString &AHtml) {
        if (self)
            self->MoveEventTo(target, AHtml);
    });
}

void TfrmEventEdit::MoveEventTo(TMailboxEntry *ATarget, const QString &ABodyHtml)
{
    QDateTime start, end;
    // Unlike saving, the move reads dates and attendees only once the body has arrived. A
    // validation failure here ends the move after the user has already confirmed it.
    if (!ReadStartEnd(start, end))
        return;
    QStringList attendees;
    QString bad;
    if (!CollectAttendeeAddresses(AttendeeLines(), edtAttendee->text(), attendees, bad)) {
        ShowError(QStringLiteral("Adresse de participant invalide : %1").arg(bad.simplified()));
        return;
    }
    TEventInput input = CurrentInput(edtSubject->text().trimmed(), start, end, ABodyHtml, attendees);
    // Recurring is cleared, so the input handed to the move carries no recurrence rule.
    input.Recurring = false;
    try {
        TWaitCursor wait;
        MoveGraphEventTo(FIdentity, ATarget, input);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erreur déplacement évènement : ") + ServiceFailureText(e));
        return;
    }
    SavedAndClose();
}

void TfrmEventEdit::QuickMoveEvent(QWidget *AOwner, TMailboxEntry *AEntry, const QString &AEventId,
                                   const QString &ACalendarId, const TEventAccountList &AMailboxes,
                                   TEventSavedEvent AOnSaved)
{
    // Moves an event without opening an editor: both the source and the target must be Graph
    // accounts. A null entry or an empty id returns silently with no dialog.
    if (!AEntry || AEventId.isEmpty())
        return;
    TMailboxEntry *target = nullptr;
    if (!PickMailbox(AOwner, AMailboxes, AEntry, target))
        return;
    if (AEntry->IsImapAccount() || target->IsImapAccount()) {
        ShowInfo(QStringLiteral(
            "Déplacer un évènement vers ou depuis un calendrier CalDAV n'est pas encore pris en charge."));
        return;
    }
    if (!AskYesNo(MoveQuestion(target)))
        return;
    try {
        TWaitCursor wait;
        // The current moment from GlobalClock, converted to local time, is passed along with the
        // event's account, id and calendar.
        QuickMoveGraphEvent(AEntry, AEventId, ACalendarId, target, ToLocal(GlobalClock().NowUtc()));
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erreur déplacement évènement : ") + ServiceFailureText(e));
        return;
    }
    // The saved callback runs only after a successful move.
    if (AOnSaved)
        AOnSaved();
}

// ---- Attendees ----------------------------------------------------------------------

QStringList TfrmEventEdit::AttendeeLines() const
{
    // Lines come back in list order, each either "Name <address>" or a bare address as
    // AddAttendeeLine wrote it.
    QStringList lines;
    for (int i = 0; i < lbAttendees->count(); ++i)
        lines << lbAttendees->item(i)->text();
    return lines;
}

void TfrmEventEdit::AddAttendee(const QString &AName, const QString &AAddress)
{
    // AddAttendeeLine works on a copy of all current lines so it can reject duplicates. On
    // success, only the newly appended last line goes into the widget. Duplicate or unusable
    // addresses are dropped without a message.
    QStringList lines = AttendeeLines();
    if (AddAttendeeLine(lines, AName, AAddress))
        lbAttendees->addItem(lines.last());
}

void TfrmEventEdit::CommitTypedAttendee()
{
    const QString text = edtAttendee->text().trimmed();
    if (!text.isEmpty()) {
        // A typed "Nom <adresse>" keeps its name.
        const QString address = AttendeeAddress(text);
        const qsizetype open = text.indexOf(QLatin1Char('<'));
        AddAttendee(open > 0 && address != text ? text.left(open).trimmed() : QString(), address);
    }
    // The field is cleared and the list hidden even when the text was empty or rejected.
    edtAttendee->clear();
    HideAutocomplete();
}

void TfrmEventEdit::btnRemoveAttendeeClick()
{
    const int row = lbAttendees->currentRow();
    // currentRow is -1 when nothing is selected. takeItem hands the item over to the caller, hence
    // the delete.
    if (row >= 0)
        delete lbAttendees->takeItem(row);
}

void TfrmEventEdit::edtAttendeeChange()
{
    // setText below fires this handler again; the flag stops that nested call from splitting a
    // second time.
    if (FInAttendeeChange)
        return;
    const TTypedAttendees typed = SplitTypedAttendees(edtAttendee->text());
    if (typed.Split) {
        for (const QString &piece : typed.Pieces) {
            const QString address = AttendeeAddress(piece);
            const qsizetype open = piece.indexOf(QLatin1Char('<'));
            AddAttendee(open > 0 && address != piece ? piece.left(open).trimmed() : QString(), address);
        }
        FInAttendeeChange = true;
        edtAttendee->setText(typed.Rest);
        edtAttendee->setCursorPosition(int(typed.Rest.size()));
        FInAttendeeChange = false;
    }
    // Restarted on every change, so the search runs only once the timer fires after the last
    // change.
    tmrAutocomplete->start();
}

void TfrmEventEdit::ShowAutocomplete(const QList<TNameEmailEv> &AMatches)
{
    if (AMatches.isEmpty()) {
        HideAutocomplete();
        return;
    }
    // The stored matches line up row for row with the list, so a row index picks its match in
    // eventFilter.
    FAutocompleteMatches = AMatches;
    lbAutocomplete->clear();
    for (const TNameEmailEv &match : AMatches)
        lbAutocomplete->addItem(SuggestionLine(match));
    const QPoint at = edtAttendee->mapTo(this, QPoint(0, edtAttendee->height()));
    // Placed just below the field in dialog coordinates, at least 260 wide and 130 high.
    lbAutocomplete->setGeometry(at.x(), at.y(), std::max(edtAttendee->width(), 260), 130);
    // No row is selected, so focus must move into the list (Down) before Enter can pick a match.
    lbAutocomplete->setCurrentRow(-1);
    lbAutocomplete->show();
    lbAutocomplete->raise();
}

void TfrmEventEdit::HideAutocomplete()
{
    // Stopping the timer too keeps a pending search from reopening the list after it was
    // dismissed.
    tmrAutocomplete->stop();
    lbAutocomplete->hide();
}

void TfrmEventEdit::PickAutocompleteMatch(const TNameEmailEv &AMatch)
{
    AddAttendee(AMatch.Name, AMatch.Email);
    edtAttendee->clear();
    HideAutocomplete();
    edtAttendee->setFocus();
}

void TfrmEventEdit::tmrAutocompleteTimer()
{
    tmrAutocomplete->stop();
    const QString term = edtAttendee->text().trimmed();
    // Terms shorter than 2 characters, for example "a", close the list and start no search.
    if (term.size() < 2) {
        HideAutocomplete();
        return;
    }
    TMailboxEntry *account = SelectedMailbox();
    // Without a selected account, the list is left as it is.
    if (!account)
        return;
    // Bumping the sequence here makes any server answer from an earlier search stale before the
    // new local results are shown.
    const int sequence = ++FAutocompleteSeq;
    const QList<TNameEmailEv> local = ContactMatches(GetContactsForMailbox(account->Email), term);
    // Local contacts appear at once; server results are merged with them later.
    ShowAutocomplete(local);
    if (!account->Client || !GraphPeopleSearch)
        return;
    // The search runs on a client of its own and knows the account only by
    // its address: the account and its tenant may go while it runs.
    struct TSearch
    {
        std::unique_ptr<TGraphClient> Graph;
        QString Mailbox, Term;
        QList<TNameEmailEv> People;
    };
    // Shared because the work fills People and the completion reads it. The twin client is created
    // here, on the calling thread, and reset inside the work so it is destroyed there. A failed
    // search is turned into an empty list, so the local matches are still shown after the merge.
    auto search = std::make_shared<TSearch>();
    search->Graph = account->Client->CreateTwin();
    search->Mailbox = account->Email;
    search->Term = term;
    const uint64_t accountId = account->InstanceId;
    const QPointer<TfrmEventEdit> self(this);
    RunEventJob(
        [search, find = GraphPeopleSearch] {
            try {
                search->People = find(*search->Graph, search->Mailbox, search->Term);
            } catch (...) {
                search->People.clear();
            }
            search->Graph.reset();
        },
        [self, search, accountId, sequence, local] {
            // A closed window, or an account gone or changed meanwhile: dropped.
            if (self && self->SearchedAccountStillThere(accountId))
                self->GraphSuggestionsArrived(sequence, local, search->People);
        });
}

bool TfrmEventEdit::SearchedAccountStillThere(uint64_t AInstanceId) const
{
    // True only when an entry with this InstanceId still exists and is the selected mailbox.
    // Switching accounts during a search therefore drops its results.
    if (!FMailboxes)
        return false;
    for (const auto &entry : *FMailboxes)
        if (entry && entry->InstanceId == AInstanceId)
            return SelectedMailbox() == entry.get();
    return false;
}

void TfrmEventEdit::GraphSuggestionsArrived(int ASequence, const QList<TNameEmailEv> &ALocal,
                                            const QList<TNameEmailEv> &AGraph)
{
    // The answer of an older search comes too late.
    if (ASequence != FAutocompleteSeq)
        return;
    // Local matches come first in the merge.
    ShowAutocomplete(MergeSuggestions(ALocal, AGraph));
}

bool TfrmEventEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Hiding is deferred by one event-loop turn so focusWidget already reports the new focus.
    // Returning false lets the field handle its own focus-out.
    if (AEvent->type() == QEvent::FocusOut && AWatched == edtAttendee) {
        // Once the focus has moved: the list stays when it took the focus.
        QTimer::singleShot(0, this, [this] {
            if (QApplication::focusWidget() != lbAutocomplete)
                HideAutocomplete();
        });
        return false;
    }
    if (AEvent->type() != QEvent::KeyPress)
        return QDialog::eventFilter(AWatched, AEvent);
    const int key = static_cast<QKeyEvent *>(AEvent)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (AWatched == edtAttendee) {
        // Down moves into the list and selects its first row.
        if (lbAutocomplete->isVisible() && key == Qt::Key_Down) {
            if (lbAutocomplete->count() > 0)
                lbAutocomplete->setCurrentRow(0);
            lbAutocomplete->setFocus();
            return true;
        }
        if (lbAutocomplete->isVisible() && key == Qt::Key_Escape) {
            HideAutocomplete();
            return true;
        }
        // Enter in the field always commits the typed text; the list has no current row at that
        // point.
        if (enter) {
            CommitTypedAttendee();
            return true;
        }
    } else if (AWatched == lbAttendees && key == Qt::Key_Delete) {
        btnRemoveAttendeeClick();
        return true;
    } else if (AWatched == lbAutocomplete) {
        if (enter) {
            const int row = lbAutocomplete->currentRow();
            // The row is checked against the stored matches before use. Enter is consumed even
            // when no row is picked.
            if (row >= 0 && row < FAutocompleteMatches.size())
                PickAutocompleteMatch(FAutocompleteMatches[row]);
            return true;
        }
        if (key == Qt::Key_Escape) {
            HideAutocomplete();
            // Escape in the list hands focus back to the field so typing can continue.
            edtAttendee->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
