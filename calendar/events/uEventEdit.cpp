// The event editor window: its controls, the three ways it opens, the
// account and calendar lists and the field behaviour. Saving, deleting,
// moving and the attendees are in uEventEditActions.cpp.
#include "uEventEdit.h"

#include "ServiceCommon.h"
#include "uBackgroundTasks.h"
#include "uCalZone.h"
#include "uCalendarList.h"
#include "uClock.h"
#include "uDialogService.h"
#include "uDialogStyle.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uRecurrencePicker.h"
#include "uWindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Error message with one OK button, through the shared dialog service.
void ShowError(const QString &AText)
{
    DialogService().MessageDialog(AText, mtError, {mbOK}, mbOK);
}

void ShowInfo(const QString &AText)
{
    DialogService().MessageDialog(AText, mtInformation, {mbOK}, mbOK);
}

// The current local time, read from the global clock in UTC and converted.
QDateTime Now()
{
    return ToLocal(GlobalClock().NowUtc());
}

// A CalDAV calendar keeps no reminder written from here.
const QString kReminderNotStored = QStringLiteral("Le rappel n'est pas enregistré sur ce calendrier.");

} // namespace

TfrmEventEdit::TfrmEventEdit() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("frmEventEdit"));
    // Each window frees itself on close, and its destructor then removes it from the open-window
    // registry.
    setAttribute(Qt::WA_DeleteOnClose);
    // The Qt::Window flag makes this dialog a top-level window of its own.
    setWindowFlag(Qt::Window);
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    BuildControls();
    ApplyDialogStyle(this, pnlButtons);
    // The editor host lives in pnlEditor, so BuildControls must have run first. EditorBecameReady
    // runs once the host reports the page ready.
    FEditorHost = new TEditorHost(pnlEditor, kEditorHostEvent);
    FEditorHost->Initialize([this] { EditorBecameReady(); });
    for (const TReminderChoice &choice : ReminderChoices())
        cboReminder->addItem(choice.Text);
    // The default index is set only after the choices are added, so it points at a real item.
    cboReminder->setCurrentIndex(kDefaultReminderIndex);
    FRecurrence = DefaultRecurrenceRule();
    // The pattern is forced to none so that the first check of chkRecurring opens the recurrence
    // picker.
    FRecurrence.PatternType = rptNone;
    chkRecurring->setChecked(false);
    UpdateRecurrenceSummary();
}

TfrmEventEdit::~TfrmEventEdit()
{
    UnregisterOpenWindow(this);
    // The editor host is freed here explicitly, after the window leaves the registry.
    delete FEditorHost;
}

void TfrmEventEdit::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    // The header has a fixed height of 388, so the editor panel below gets all remaining height.
    pnlHeader->setFixedHeight(388);
    auto *grid = new QGridLayout(pnlHeader);
    grid->setContentsMargins(16, 12, 16, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    // Puts a caption in column 0 of the given row, with ABuddy as its buddy widget.
    const auto caption = [&](int ARow, const QString &AText, const QString &AName, QWidget *ABuddy) {
        auto *label = new QLabel(AText, pnlHeader);
        label->setObjectName(AName);
        label->setBuddy(ABuddy);
        grid->addWidget(label, ARow, 0);
    };
    // Names a widget and returns it with its own type, so the construction and the assignment stay
    // on one line.
    const auto named = [](auto *AWidget, const char *AName) {
        AWidget->setObjectName(QLatin1String(AName));
        return AWidget;
    };

    cboMailbox = named(new QComboBox(pnlHeader), "cboMailbox");
    cboCalendar = named(new QComboBox(pnlHeader), "cboCalendar");
    edtSubject = named(new QLineEdit(pnlHeader), "edtSubject");
    chkAllDay = named(new QCheckBox(QStringLiteral("Toute la journée"), pnlHeader), "chkAllDay");
    dtStartDate = named(new QDateEdit(pnlHeader), "dtStartDate");
    dtStartTime = named(new QTimeEdit(pnlHeader), "dtStartTime");
    dtEndDate = named(new QDateEdit(pnlHeader), "dtEndDate");
    dtEndTime = named(new QTimeEdit(pnlHeader), "dtEndTime");
    for (QDateEdit *date : {dtStartDate, dtEndDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    for (QTimeEdit *time : {dtStartTime, dtEndTime})
        time->setDisplayFormat(QStringLiteral("HH:mm"));
    lblMultiDatesSummary = named(new QLabel(pnlHeader), "lblMultiDatesSummary");
    lblMultiDatesSummary->setWordWrap(true);
    lblMultiDatesSummary->hide();
    edtLocation = named(new QLineEdit(pnlHeader), "edtLocation");
    chkReminder = named(new QCheckBox(QStringLiteral("Rappel"), pnlHeader), "chkReminder");
    cboReminder = named(new QComboBox(pnlHeader), "cboReminder");
    edtAttendee = named(new QLineEdit(pnlHeader), "edtAttendee");
    edtAttendee->setPlaceholderText(QStringLiteral("Nom ou adresse email..."));
    lbAttendees = named(new QListWidget(pnlHeader), "lbAttendees");
    btnRemoveAttendee = named(new QPushButton(QStringLiteral("Retirer"), pnlHeader), "btnRemoveAttendee");
    chkRecurring = named(new QCheckBox(QStringLiteral("Récurrence"), pnlHeader), "chkRecurring");
    lblRecurrenceSummary = named(new QLabel(QStringLiteral("-"), pnlHeader), "lblRecurrenceSummary");
    QFont italic = lblRecurrenceSummary->font();
    italic.setItalic(true);
    lblRecurrenceSummary->setFont(italic);
    btnConfigureRecurrence = named(new QPushButton(QStringLiteral("Configurer..."), pnlHeader), "btnConfigureRecurrence");

    caption(0, QStringLiteral("Compte :"), QStringLiteral("lblMailboxCaption"), cboMailbox);
    grid->addWidget(cboMailbox, 0, 1, 1, 4);
    caption(1, QStringLiteral("Calendrier :"), QStringLiteral("lblCalendarCaption"), cboCalendar);
    grid->addWidget(cboCalendar, 1, 1, 1, 4);
    caption(2, QStringLiteral("Sujet :"), QStringLiteral("lblSubjectCaption"), edtSubject);
    grid->addWidget(edtSubject, 2, 1, 1, 4);
    grid->addWidget(chkAllDay, 3, 1, 1, 4);
    caption(4, QStringLiteral("Début :"), QStringLiteral("lblStartCaption"), dtStartDate);
    grid->addWidget(dtStartDate, 4, 1);
    grid->addWidget(dtStartTime, 4, 2);
    caption(5, QStringLiteral("Fin :"), QStringLiteral("lblEndCaption"), dtEndDate);
    grid->addWidget(dtEndDate, 5, 1);
    grid->addWidget(dtEndTime, 5, 2);
    // The summary spans rows 4 and 5 in columns 3 and 4, beside the date editors. Multi-date mode
    // hides those editors and shows the summary there.
    grid->addWidget(lblMultiDatesSummary, 4, 3, 2, 2);
    caption(6, QStringLiteral("Lieu :"), QStringLiteral("lblLocationCaption"), edtLocation);
    grid->addWidget(edtLocation, 6, 1, 1, 4);
    grid->addWidget(chkReminder, 7, 0);
    grid->addWidget(cboReminder, 7, 1, 1, 2);
    caption(8, QStringLiteral("Participants :"), QStringLiteral("lblAttendeesCaption"), edtAttendee);
    grid->addWidget(edtAttendee, 8, 1, 1, 4);
    lbAttendees->setFixedHeight(72);
    grid->addWidget(lbAttendees, 9, 1, 1, 3);
    grid->addWidget(btnRemoveAttendee, 9, 4, Qt::AlignTop);
    grid->addWidget(chkRecurring, 10, 0);
    grid->addWidget(lblRecurrenceSummary, 10, 1, 1, 3);
    grid->addWidget(btnConfigureRecurrence, 10, 4);
    grid->setColumnMinimumWidth(0, 96);
    // Column 3 takes the spare width, which leaves the date and time editors at their natural
    // size.
    grid->setColumnStretch(3, 1);
    root->addWidget(pnlHeader);

    pnlEditor = new QWidget(this);
    pnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    // Stretch 1 lets the editor panel take the height left by the fixed header and button band.
    root->addWidget(pnlEditor, 1);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(48);
    auto *band = new QHBoxLayout(pnlButtons);
    band->setContentsMargins(12, 8, 12, 8);
    band->setSpacing(8);
    const auto button = [&](const QString &AText, const char *AName) {
        auto *b = named(new QPushButton(AText, pnlButtons), AName);
        b->setMinimumSize(96, 30);
        // With auto-default off, focusing a button does not make it the Enter target, so Enter
        // stays on Save, which is set as default below.
        b->setAutoDefault(false);
        band->addWidget(b);
        return b;
    };
    btnDelete = button(QStringLiteral("Supprimer"), "btnDelete");
    btnMove = button(QStringLiteral("Déplacer..."), "btnMove");
    band->addStretch(1);
    btnSave = button(QStringLiteral("Enregistrer"), "btnSave");
    btnCancel = button(QStringLiteral("Annuler"), "btnCancel");
    btnSave->setDefault(true);
    root->addWidget(pnlButtons);

    // The suggestions float over the other controls.
    lbAutocomplete = named(new QListWidget(this), "lbAutocomplete");
    // Hidden until there are suggestions to show.
    lbAutocomplete->hide();
    tmrAutocomplete = new QTimer(this);
    tmrAutocomplete->setObjectName(QStringLiteral("tmrAutocomplete"));
    tmrAutocomplete->setInterval(300);
    // As a single-shot timer, each start fires tmrAutocompleteTimer once, 300 ms later. Starting
    // it again before then restarts the wait.
    tmrAutocomplete->setSingleShot(true);

    // activated fires only on the user's choice, so the setCurrentIndex calls in FillMailboxCombo
    // and FillFromLoaded do not reload calendars.
    connect(cboMailbox, &QComboBox::activated, this, [this] { cboMailboxChange(); });
    // clicked fires only on the user's click. Code that calls setChecked calls
    // UpdateAllDayControls itself.
    connect(chkAllDay, &QCheckBox::clicked, this, [this] { chkAllDayClick(); });
    // dateChanged also fires on programmatic changes. SetPickers sets the start date before the
    // end date, so a loaded end date survives this sync.
    connect(dtStartDate, &QDateEdit::dateChanged, this, [this] { dtStartDateChange(); });
    connect(chkRecurring, &QCheckBox::clicked, this, [this] { chkRecurringClick(); });
    connect(btnConfigureRecurrence, &QPushButton::clicked, this, [this] { btnConfigureRecurrenceClick(); });
    connect(btnRemoveAttendee, &QPushButton::clicked, this, [this] { btnRemoveAttendeeClick(); });
    connect(edtAttendee, &QLineEdit::textChanged, this, [this] { edtAttendeeChange(); });
    connect(tmrAutocomplete, &QTimer::timeout, this, [this] { tmrAutocompleteTimer(); });
    connect(lbAutocomplete, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) {
        const int row = lbAutocomplete->row(AItem);
        // The clicked row is checked against FAutocompleteMatches, so a row with no match is
        // ignored.
        if (row >= 0 && row < FAutocompleteMatches.size())
            PickAutocompleteMatch(FAutocompleteMatches[row]);
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnMove, &QPushButton::clicked, this, [this] { btnMoveClick(); });
    // Cancel just closes the window, which deletes it because of WA_DeleteOnClose.
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // The event filter watches the attendee field, the attendee list and the suggestion list.
    for (QWidget *w : {static_cast<QWidget *>(edtAttendee), static_cast<QWidget *>(lbAttendees),
                       static_cast<QWidget *>(lbAutocomplete)})
        w->installEventFilter(this);
}

void TfrmEventEdit::EditorBecameReady()
{
    // The flag lets FillFromLoaded push a body that arrives after the page is ready. An empty
    // pending body sends nothing.
    FEditorReady = true;
    if (!FPendingBodyHtml.isEmpty())
        FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(FPendingBodyHtml)}));
}

// ---- Lists ------------------------------------------------------------------

bool TfrmEventEdit::FillMailboxCombo(TMailboxEntry *APreferred)
{
    cboMailbox->clear();
    int chosen = -1;
    // EventAccountChoices returns the accounts offered and sets chosen to the preselected row.
    // Rows of the combo and of FListedMailboxes match one for one.
    FListedMailboxes = EventAccountChoices(*FMailboxes, APreferred, chosen);
    for (TMailboxEntry *entry : FListedMailboxes)
        cboMailbox->addItem(entry->DisplayLabel);
    cboMailbox->setCurrentIndex(chosen);
    // False when no account is offered. NewCreateForm then deletes the form and shows a notice.
    return !FListedMailboxes.isEmpty();
}

void TfrmEventEdit::FillCalendarCombo(TMailboxEntry *AEntry, const QString &APreferredId)
{
    cboCalendar->clear();
    FCalendarComboIds.clear();
    if (!AEntry)
        return;
    // An account's calendars are loaded on first use, synchronously, under the wait cursor.
    if (!AEntry->CalendarsLoaded) {
        TWaitCursor wait;
        EnsureMailboxCalendarsLoaded(AEntry);
    }
    int chosen = -1;
    // FCalendarComboIds grows in step with the combo, so row i of the combo has id i. Edit mode is
    // passed through to EventCalendarChoices.
    for (const TEventCalendarLine &line : EventCalendarChoices(AEntry, APreferredId, FMode == emEdit, chosen)) {
        cboCalendar->addItem(line.Text);
        FCalendarComboIds << line.Id;
    }
    cboCalendar->setCurrentIndex(chosen);
}

void TfrmEventEdit::cboMailboxChange()
{
    // A new account reloads its calendars with no preferred calendar, then updates the reminder
    // controls for that account.
    FillCalendarCombo(SelectedMailbox(), QString());
    UpdateReminderControls();
}

void TfrmEventEdit::UpdateReminderControls()
{
    const TMailboxEntry *entry = SelectedMailbox();
    // Reminders are kept unless an IMAP account is selected. No account at all counts as kept.
    const bool stored = !entry || !entry->IsImapAccount();
    // The controls change only when the enabled state flips, so FReminderWanted is saved once on
    // the way to an IMAP account. For example, with the box checked, choosing an IMAP account
    // saves true and unchecks it, and choosing a Microsoft 365 account again checks it back.
    if (stored == chkReminder->isEnabled())
        return;
    if (stored) {
        // Back on a calendar that keeps reminders: the choice made before.
        chkReminder->setChecked(FReminderWanted);
    } else {
        FReminderWanted = chkReminder->isChecked();
        chkReminder->setChecked(false);
    }
    chkReminder->setEnabled(stored);
    cboReminder->setEnabled(stored);
    chkReminder->setToolTip(stored ? QString() : kReminderNotStored);
    cboReminder->setToolTip(stored ? QString() : kReminderNotStored);
}

TMailboxEntry *TfrmEventEdit::SelectedMailbox() const
{
    // In edit mode the account is the loaded event's account, whatever the combo shows.
    if (FMode == emEdit)
        return FIdentity.Entry;
    const int index = cboMailbox->currentIndex();
    // Null when no row is selected or the row has no listed account.
    return index >= 0 && index < FListedMailboxes.size() ? FListedMailboxes[index] : nullptr;
}

QString TfrmEventEdit::SelectedCalendarId() const
{
    const int index = cboCalendar->currentIndex();
    return index >= 0 && index < FCalendarComboIds.size() ? FCalendarComboIds[index] : QString();
}

// ---- Fields -----------------------------------------------------------------

bool TfrmEventEdit::ReadStartEnd(QDateTime &AStart, QDateTime &AEnd)
{
    // On false from EventSpanFromFields, kEndBeforeStart is shown and the caller should not save.
    if (EventSpanFromFields(dtStartDate->date(), dtStartTime->time(), dtEndDate->date(), dtEndTime->time(),
                            chkAllDay->isChecked(), AStart, AEnd))
        return true;
    ShowError(kEndBeforeStart);
    return false;
}

int TfrmEventEdit::ReminderMinutes() const
{
    const int index = cboReminder->currentIndex();
    // -1 means no reminder: the box is unchecked or the combo row has no matching choice.
    if (!chkReminder->isChecked() || index < 0 || index >= ReminderChoices().size())
        return -1;
    return ReminderChoices()[index].Minutes;
}

void TfrmEventEdit::SelectReminderMinutes(int AMinutes)
{
    cboReminder->setCurrentIndex(ReminderIndexForMinutes(AMinutes));
}

void TfrmEventEdit::UpdateAllDayControls()
{
    dtStartTime->setEnabled(!chkAllDay->isChecked());
    dtEndTime->setEnabled(!chkAllDay->isChecked());
}

void TfrmEventEdit::chkAllDayClick()
{
    UpdateAllDayControls();
}

void TfrmEventEdit::dtStartDateChange()
{
    // A start date that differs from the end date moves the end date to it. For example, start 3
    // with end 5 becomes start 4 with end 4, so a multi-day span must be re-entered after moving
    // its start.
    if (dtStartDate->date() != dtEndDate->date())
        dtEndDate->setDate(dtStartDate->date());
}

void TfrmEventEdit::UpdateRecurrenceSummary()
{
    const bool on = chkRecurring->isChecked();
    // "-" shows while recurrence is off or has no pattern.
    lblRecurrenceSummary->setText(on && FRecurrence.PatternType != rptNone ? DescribeRecurrence(FRecurrence)
                                                                          : QStringLiteral("-"));
    lblRecurrenceSummary->setEnabled(on);
    btnConfigureRecurrence->setEnabled(on);
}

void TfrmEventEdit::chkRecurringClick()
{
    // The picker opens only on the first check, when no pattern exists yet. Cancelling it unchecks
    // the box. Unchecking keeps FRecurrence, so checking again restores the earlier rule without
    // asking.
    if (chkRecurring->isChecked() && FRecurrence.PatternType == rptNone) {
        TRecurrenceRule rule;
        if (TfrmRecurrencePicker::Execute(this, FRecurrence, dtStartDate->date(), rule))
            FRecurrence = rule;
        else
            chkRecurring->setChecked(false);
    }
    UpdateRecurrenceSummary();
}

void TfrmEventEdit::btnConfigureRecurrenceClick()
{
    TRecurrenceRule rule;
    // A cancelled picker leaves FRecurrence as it was.
    if (TfrmRecurrencePicker::Execute(this, FRecurrence, dtStartDate->date(), rule))
        FRecurrence = rule;
    UpdateRecurrenceSummary();
}

void TfrmEventEdit::SetRecurrenceControlsVisible(bool AVisible)
{
    chkRecurring->setVisible(AVisible);
    lblRecurrenceSummary->setVisible(AVisible);
    btnConfigureRecurrence->setVisible(AVisible);
}

void TfrmEventEdit::ApplyReadOnlyState()
{
    // Nothing changes when there is no account or the calendar is writable. Otherwise the title
    // gets a read-only suffix, so this must run after the title is set.
    if (!FIdentity.Entry || CanWriteCalendar(FIdentity.Entry->Email, FIdentity.CalendarId))
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (lecture seule)"));
    btnSave->setEnabled(false);
    btnDelete->setEnabled(false);
    btnMove->setEnabled(false);
}

void TfrmEventEdit::SetPickers(const QDateTime &AStart, const QDateTime &AEnd)
{
    // The dates are set before the times. Setting dtStartDate triggers dtStartDateChange, which
    // the later end date then overrides.
    dtStartDate->setDate(AStart.date());
    dtStartTime->setTime(AStart.time());
    dtEndDate->setDate(AEnd.date());
    dtEndTime->setTime(AEnd.time());
}

void TfrmEventEdit::ShowWindow()
{
    // The window is sized to 860 by 730 and centred on the primary screen's available area.
    // Without a primary screen, the window system places it.
    resize(860, 730);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    show();
    // Brought to the front once the window system has shown it.
    QTimer::singleShot(150, this, [this] {
        raise();
        activateWindow();
    });
    // Only windows that were shown are registered.
    RegisterOpenWindow(this);
}

// ---- Opening ------------------------------------------------------------------

TfrmEventEdit *TfrmEventEdit::ShowForCreate(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                            const QString &APreferredCalendarId, const QDateTime &AStartHint,
                                            TEventSavedEvent AOnSaved)
{
    auto *form = NewCreateForm(AMailboxes, APreferredEntry, APreferredCalendarId, std::move(AOnSaved),
                               QStringLiteral("Nouvel évènement"));
    if (!form)
        return nullptr;
    form->btnSave->setText(QStringLiteral("Créer"));
    form->SetRecurrenceControlsVisible(true);
    // With no valid hint, the current time is used. Either is rounded by RoundUpToQuarterHour.
    form->ShowNewEvent(RoundUpToQuarterHour(AStartHint.isValid() ? AStartHint : Now()));
    return form;
}

TfrmEventEdit *TfrmEventEdit::ShowForCreateMulti(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                                 const QString &APreferredCalendarId,
                                                 const QList<QDate> &AStartDates, TEventSavedEvent AOnSaved)
{
    // Fewer than two dates return null with no message.
    if (AStartDates.size() < 2)
        return nullptr;
    const int n = int(AStartDates.size());
    auto *form = NewCreateForm(AMailboxes, APreferredEntry, APreferredCalendarId, std::move(AOnSaved),
                               QStringLiteral("Nouvel évènement (%1 dates)").arg(n));
    if (!form)
        return nullptr;
    form->FMultiStartDates = AStartDates;
    form->btnSave->setText(QStringLiteral("Créer (%1)").arg(n));
    form->SetRecurrenceControlsVisible(false);
    // The date editors are hidden because the dates come from FMultiStartDates. The start picker
    // still holds the first date and the time entered.
    form->dtStartDate->hide();
    form->dtEndDate->hide();
    form->lblMultiDatesSummary->setText(MultiDatesSummary(AStartDates));
    form->lblMultiDatesSummary->show();
    // The first date combined with the current wall-clock time, then rounded.
    form->ShowNewEvent(RoundUpToQuarterHour(LocalFromWall(AStartDates.first(), Now().time())));
    return form;
}

TfrmEventEdit *TfrmEventEdit::NewCreateForm(const TEventAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                            const QString &APreferredCalendarId, TEventSavedEvent AOnSaved,
                                            const QString &ATitle)
{
    auto *form = new TfrmEventEdit();
    form->FMode = emCreate;
    // Only a pointer to the list is kept, so AMailboxes must outlive the window.
    form->FMailboxes = &AMailboxes;
    // The preferred calendar is recorded in the identity before the combos are filled.
    form->FIdentity.CalendarId = APreferredCalendarId;
    form->FOnSaved = std::move(AOnSaved);
    form->setWindowTitle(ATitle);
    if (!form->FillMailboxCombo(APreferredEntry)) {
        // The form is deleted before it was ever shown or registered, and null is returned after
        // the notice.
        delete form;
        ShowInfo(QStringLiteral("Aucun compte n'autorise la création d'un événement (calendriers en lecture seule)."));
        return nullptr;
    }
    form->FillCalendarCombo(form->SelectedMailbox(), APreferredCalendarId);
    // Delete and Move do not apply to an event that does not exist yet.
    form->btnDelete->hide();
    form->btnMove->hide();
    return form;
}

void TfrmEventEdit::ShowNewEvent(const QDateTime &AStart)
{
    // The end is the start plus 1800 seconds. For example, 10:15 gives 10:45, and 23:45 gives
    // 00:15 the next day.
    SetPickers(AStart, LocalFromUtcSecs(AStart.toSecsSinceEpoch() + 30 * 60));
    chkAllDay->setChecked(false);
    UpdateAllDayControls();
    // The reminder is checked before UpdateReminderControls, so an IMAP account unchecks it and
    // keeps true as the wanted choice.
    chkReminder->setChecked(true);
    cboReminder->setCurrentIndex(kDefaultReminderIndex);
    UpdateReminderControls();
    ShowWindow();
}

TfrmEventEdit *TfrmEventEdit::ShowForEdit(TMailboxEntry *AEntry, const QString &AEventId, const QString &ACalendarId,
                                          const TEventAccountList &AMailboxes, TEventSavedEvent AOnSaved,
                                          const QDateTime &AOccurrenceStartLocal)
{
    // A null account or empty event id returns null with no message.
    if (!AEntry || AEventId.isEmpty())
        return nullptr;
    TLoadedEvent event;
    QString error;
    try {
        TWaitCursor wait;
        // A load can fail in two ways. A false return comes with an error text, and an exception
        // is caught below; both show a message and return null.
        if (!LoadEventForEdit(AEntry, AEventId, ACalendarId, AOccurrenceStartLocal, Now(), event, error)) {
            // The wait cursor is released before the error dialog appears.
            wait.Release();
            ShowError(error);
            return nullptr;
        }
    } catch (const std::exception &e) {
        // The message prefix says whether the event came from a CalDAV (IMAP account) calendar.
        ShowError((AEntry->IsImapAccount() ? QStringLiteral("Erreur ouverture évènement CalDAV : ")
                                           : QStringLiteral("Erreur ouverture évènement : ")) +
                  ServiceFailureText(e));
        return nullptr;
    }
    return ShowLoaded(event, AMailboxes, std::move(AOnSaved));
}

TfrmEventEdit *TfrmEventEdit::ShowLoaded(const TLoadedEvent &AEvent, const TEventAccountList &AMailboxes,
                                         TEventSavedEvent AOnSaved)
{
    auto *form = new TfrmEventEdit();
    form->FMode = emEdit;
    form->FMailboxes = &AMailboxes;
    // The identity is copied before FillFromLoaded, which reads FIdentity.Entry and must therefore
    // find it non-null.
    form->FIdentity = AEvent.Identity;
    form->FOnSaved = std::move(AOnSaved);
    form->FillFromLoaded(AEvent);
    form->ApplyReadOnlyState();
    form->ShowWindow();
    return form;
}

void TfrmEventEdit::FillFromLoaded(const TLoadedEvent &AEvent)
{
    TMailboxEntry *entry = FIdentity.Entry;
    const bool calDav = entry->IsImapAccount();
    setWindowTitle(FIdentity.OneOccurrence() ? QStringLiteral("Modifier cette occurrence")
                                             : QStringLiteral("Modifier l'évènement"));
    // The mailbox combo holds only the event's account and is locked, so SelectedMailbox and the
    // combo agree.
    FListedMailboxes = {entry};
    cboMailbox->addItem(entry->DisplayLabel);
    cboMailbox->setCurrentIndex(0);
    cboMailbox->setEnabled(false);
    FillCalendarCombo(entry, FIdentity.CalendarId);
    if (FIdentity.OneOccurrence())
        cboCalendar->setEnabled(false);
    btnDelete->show();
    btnSave->setText(QStringLiteral("Enregistrer"));

    const TEventInput &in = AEvent.Input;
    edtSubject->setText(in.Subject);
    // For an all-day event, the end picker shows the date from AllDayLastDate rather than the
    // stored end.
    SetPickers(in.Start, in.AllDay ? LocalFromWall(AllDayLastDate(in.Start, in.End)) : in.End);
    edtLocation->setText(in.Location);
    chkAllDay->setChecked(in.AllDay);
    UpdateAllDayControls();
    // A CalDAV calendar keeps no reminder: none is shown.
    const bool reminder = !calDav && AEvent.ReminderOn;
    chkReminder->setChecked(reminder);
    // With no reminder shown, the combo still preselects 15 minutes in case the user turns the
    // reminder on.
    SelectReminderMinutes(reminder ? in.ReminderMinutes : 15);
    UpdateReminderControls();
    for (const TNameEmailEv &a : AEvent.Attendees)
        AddAttendee(a.Name, a.Email);
    FPendingBodyHtml = in.BodyHtml;
    // If the page is already ready, the body is written now. Otherwise EditorBecameReady writes
    // FPendingBodyHtml when the page reports ready.
    if (FEditorReady)
        EditorBecameReady();

    FRecurrence = in.Recurrence;
    // The box is checked only when the whole series is the target and has a pattern. It is always
    // disabled while editing.
    chkRecurring->setChecked(FIdentity.IsSeriesTarget && FRecurrence.PatternType != rptNone);
    chkRecurring->setEnabled(false);
    const QString type = FIdentity.GraphItemType;
    const bool instance = type.compare(QLatin1String("occurrence"), Qt::CaseInsensitive) == 0 ||
                          type.compare(QLatin1String("exception"), Qt::CaseInsensitive) == 0;
    // Occurrences, exceptions and single-occurrence edits get no recurrence controls at all.
    SetRecurrenceControlsVisible(!instance && !FIdentity.OneOccurrence());
    UpdateRecurrenceSummary();
    // Only single Microsoft 365 events move to another mailbox.
    btnMove->setVisible(!calDav && FMailboxes->size() > 1 &&
                        type.compare(QLatin1String("singleInstance"), Qt::CaseInsensitive) == 0);
}
