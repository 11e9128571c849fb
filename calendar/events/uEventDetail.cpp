/*
 * A window showing one calendar event: header labels for subject, times, place, organiser,
 * recurrence and attendees, the body in a message view, and an edit button. SetIdentity has to
 * come before LoadFromJson, because the organiser check and the edit and mail actions use the
 * stored address and mailbox entry; InstallEventWindows calls them in that order. LoadFromJson
 * fills the labels from the event JSON and rebuilds the attendee rows. Each attendee row can be
 * clicked through the event filter to start a mail. Before acting, edit and attendee clicks check
 * that the mailbox entry is still in the shared mailbox list.
 */
#include "uEventDetail.h"

#include "uAppSettings.h"
#include "uDialogService.h"
#include "uDialogStyle.h"
#include "uEventDetailLogic.h"
#include "uEventEdit.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uOpenWindowsLogic.h"
#include "uRecurrenceAsk.h"
#include "uWindowRegistry.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Subject, place and organiser come from the event's author: shown as the
// text they are, never as markup.
QLabel *ValueLabel(QWidget *AParent)
{
    // The 528-pixel width is the same as the attendee panel's. "-" shows until LoadFromJson sets
    // the text.
    auto *label = new QLabel(AParent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral("-"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFixedWidth(528);
    return label;
}

} // namespace

// FMailboxes points at the caller's list and is read by later clicks. WA_DeleteOnClose frees the
// window once it is closed.
TfrmEventDetail::TfrmEventDetail(const TMainServices::TMailboxList *AMailboxes, QWidget *AParent)
    : QWidget(AParent, Qt::Window), FMailboxes(AMailboxes)
{
    setObjectName(QStringLiteral("frmEventDetail"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Detail de l'evenement"));
    resize(640, 530);

    auto *layout = new QVBoxLayout(this);
    auto *pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setFixedHeight(252);
    auto *grid = new QGridLayout(pnlHeader);
    const auto caption = [&](const QString &AText, int ARow, bool ABold = false) {
        auto *label = new QLabel(AText, pnlHeader);
        if (ABold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        grid->addWidget(label, ARow, 0, Qt::AlignTop);
        return label;
    };
    caption(QStringLiteral("Sujet :"), 0, true);
    caption(QStringLiteral("Debut :"), 1);
    caption(QStringLiteral("Fin :"), 2);
    caption(QStringLiteral("Lieu :"), 3);
    caption(QStringLiteral("Organisateur :"), 4);
    // Only the recurrence caption is kept, so it can be hidden together with its value when the
    // event does not repeat.
    lblRepeatsCaption = caption(QStringLiteral("Récurrence :"), 5);
    caption(QStringLiteral("Participants :"), 6);
    lblSubject = ValueLabel(pnlHeader);
    lblStart = ValueLabel(pnlHeader);
    lblEnd = ValueLabel(pnlHeader);
    lblLocation = ValueLabel(pnlHeader);
    lblOrganizer = ValueLabel(pnlHeader);
    lblRepeats = ValueLabel(pnlHeader);
    // Values fill rows 0 to 5 in the same order as the captions; row 6 holds the attendee panel.
    int row = 0;
    for (QLabel *value : {lblSubject, lblStart, lblEnd, lblLocation, lblOrganizer, lblRepeats})
        grid->addWidget(value, row++, 1);
    lblRepeatsCaption->hide();
    lblRepeats->hide();
    pnlAttendees = new QWidget(pnlHeader);
    pnlAttendees->setObjectName(QStringLiteral("pnlAttendees"));
    pnlAttendees->setFixedSize(528, 90);
    FAttendeeRows = new QVBoxLayout(pnlAttendees);
    FAttendeeRows->setContentsMargins(0, 0, 0, 0);
    FAttendeeRows->setSpacing(0);
    // The stretch stays the last item. LoadFromJson removes everything before it and inserts rows
    // ahead of it, so attendees stay packed at the top.
    FAttendeeRows->addStretch();
    grid->addWidget(pnlAttendees, 6, 1);
    layout->addWidget(pnlHeader);

    FView = new TMessageView(QString(), this);
    layout->addWidget(FView, 1);

    auto *pnlFooter = new QWidget(this);
    pnlFooter->setObjectName(QStringLiteral("pnlFooter"));
    pnlFooter->setFixedHeight(44);
    auto *footer = new QHBoxLayout(pnlFooter);
    btnEditEvent = new QPushButton(QStringLiteral("Modifier"), pnlFooter);
    btnEditEvent->setObjectName(QStringLiteral("btnEditEvent"));
    footer->addWidget(btnEditEvent);
    footer->addStretch();
    layout->addWidget(pnlFooter);
    ApplyDialogStyle(this, pnlFooter);
    connect(btnEditEvent, &QPushButton::clicked, this, [this] { btnEditEventClick(); });
}

TfrmEventDetail::~TfrmEventDetail()
{
    // Removes this window from the open-window registry when it is destroyed.
    UnregisterOpenWindow(this);
}

void TfrmEventDetail::SetIdentity(const QString &AUserEmail, const QString &AEventId, const QString &ACalendarId,
                                  TMailboxEntry *AEntry)
{
    FUserEmail = AUserEmail;
    FEventId = AEventId;
    FCalendarId = ACalendarId;
    FMailboxEntry = AEntry;
}

void TfrmEventDetail::SetCalDavOccurrence(const QDateTime &AOccurrenceStartLocal)
{
    FOccurrenceStartLocal = AOccurrenceStartLocal;
}

void TfrmEventDetail::LoadFromJson(const TJson &AEvent)
{
    const TEventDetailTexts t = EventDetailTexts(AEvent);
    lblSubject->setText(t.Subject);
    setWindowTitle(t.Caption);
    lblStart->setText(t.Start);
    lblEnd->setText(t.End);
    lblLocation->setText(t.Location);
    lblRepeats->setText(t.Repeats);
    // Caption and value show only when there is recurrence text.
    lblRepeats->setVisible(!t.Repeats.isEmpty());
    lblRepeatsCaption->setVisible(!t.Repeats.isEmpty());
    FGraphItemType = t.ItemType;
    FSeriesMasterId = t.SeriesMasterId;
    lblOrganizer->setText(t.Organizer);
    // Compares the organiser with the user's address and the entry's aliases. Without an entry,
    // the alias list is empty.
    const bool organizer =
        UserIsOrganizer(t.Organizer, FUserEmail, FMailboxEntry ? FMailboxEntry->Aliases : QStringList());

    // Deletes the previous rows and their widgets but keeps the final stretch, so reloading does
    // not pile up rows.
    while (FAttendeeRows->count() > 1) {
        QLayoutItem *item = FAttendeeRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const TEventAttendeeLine &line : EventAttendeeLines(AEvent, organizer)) {
        auto *rowPanel = new QWidget(pnlAttendees);
        rowPanel->setFixedHeight(18);
        auto *rowLayout = new QHBoxLayout(rowPanel);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(rowPanel);
        name->setTextFormat(Qt::PlainText);
        name->setText(line.Text);
        name->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        name->setCursor(Qt::PointingHandCursor);
        // The window filters each name's events, and the "attendee" property is what eventFilter
        // uses to tell attendee labels from other widgets.
        name->installEventFilter(this);
        name->setProperty("attendee", line.Text);
        rowLayout->addWidget(name);
        // Only the organiser sees each attendee's response.
        if (organizer) {
            auto *answer = new QLabel(QStringLiteral(" : ") + line.Response, rowPanel);
            answer->setTextFormat(Qt::PlainText);
            rowLayout->addWidget(answer);
        }
        rowLayout->addStretch();
        FAttendeeRows->insertWidget(at++, rowPanel);
    }
    // The external-content setting is passed both to the page builder and to the view.
    FView->ShowPage(EventDetailPage(AEvent, AppSettings::AllowExternalContent.load()),
                    AppSettings::AllowExternalContent.load());
}

bool TfrmEventDetail::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Consumes only a mouse release on a widget carrying the "attendee" property; every other
    // event goes to the base filter.
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        const QVariant text = AWatched->property("attendee");
        if (text.isValid()) {
            AttendeeLabelClick(text.toString());
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

bool TfrmEventDetail::AccountStillOpen() const
{
    if (!FMailboxEntry || !FMailboxes)
        return false;
    // Compares pointers, so the entry counts as open only while that same object is still in the
    // list.
    for (const auto &entry : *FMailboxes)
        if (entry.get() == FMailboxEntry)
            return true;
    return false;
}

void TfrmEventDetail::btnEditEventClick()
{
    if (!FMailboxEntry || FEventId.isEmpty() || !AccountStillOpen())
        return;
    QString targetId;
    bool wholeSeries = false;
    // The user picks occurrence or series here. Cancelling returns without opening the editor.
    if (!ResolveRecurrenceTarget(this, FEventId, FGraphItemType, FSeriesMasterId, lblSubject->text(), targetId,
                                 wholeSeries))
        return;
    // Captures a copy of OnSaved, so the callback does not depend on this window, which closes
    // right after.
    const auto saved = [onSaved = OnSaved] {
        if (onSaved)
            onSaved();
    };
    // CalDAV edits the resource by FEventId and passes the occurrence start only when one
    // occurrence was chosen. Graph opens targetId, which is either the occurrence or the series.
    if (FMailboxEntry->IsImapAccount())
        TfrmEventEdit::ShowForEdit(FMailboxEntry, FEventId, FCalendarId, *FMailboxes, saved,
                                   FOccurrenceStartLocal.isValid() && !wholeSeries ? FOccurrenceStartLocal
                                                                                   : QDateTime());
    else
        TfrmEventEdit::ShowForEdit(FMailboxEntry, targetId, FCalendarId, *FMailboxes, saved);
    close();
}

void TfrmEventDetail::AttendeeLabelClick(const QString &AText)
{
    const QString address = AttendeeLineAddress(AText);
    if (address.isEmpty())
        return;
    // Starting a mail needs a Graph account that is still open, has a client and has an OnNewMail
    // handler. Otherwise an information message explains that the context is gone.
    if (!AccountStillOpen() || FMailboxEntry->IsImapAccount() || !FMailboxEntry->Client || !OnNewMail) {
        DialogService().MessageDialog(QStringLiteral("Contexte indisponible pour cet email (compte peut-être "
                                                     "reconfiguré depuis l'ouverture de cette fiche)."),
                                      mtInformation, {mbOK}, mbOK);
        return;
    }
    OnNewMail(FMailboxEntry, address);
}

void InstallEventWindows(TMainServices &AServices)
{
    AServices.CreateEventWindow = [](TMailboxEntry *AEntry, const QString &AEventId, const TJson &AEvent,
                                     const TMainServices::TMailboxList &AMailboxes) -> QWidget * {
        // Returns no window without an entry. Windows made here get no calendar id and no
        // occurrence start.
        if (!AEntry)
            return nullptr;
        auto *window = new TfrmEventDetail(&AMailboxes);
        window->SetIdentity(AEntry->Email, AEventId, QString(), AEntry);
        window->LoadFromJson(AEvent);
        return window;
    };
    // Windows that are not event details go to the previous describer, so each installer adds its
    // own kind to the chain.
    AServices.DescribeOpenWindow = [previous = AServices.DescribeOpenWindow](QWidget *AWindow) {
        if (const auto *event = qobject_cast<const TfrmEventDetail *>(AWindow)) {
            TOpenWindowIdentity identity;
            identity.Kind = QStringLiteral("event");
            identity.UserEmail = event->UserEmail();
            identity.EventId = event->EventId();
            return identity;
        }
        return previous ? previous(AWindow) : TOpenWindowIdentity();
    };
}
