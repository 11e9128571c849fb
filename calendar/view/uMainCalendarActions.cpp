// The calendar view's commands on events: delete, move, copy and paste,
// export to an ".ics" file or to the clipboard as a file, and the import of
// an ".ics" file into a calendar. The server work is in uCalActions; the
// network calls run on the user-interface thread under the hourglass.
#include "uMainCalendar.h"

#include "uBackgroundTasks.h"
#include "uCalActions.h"
#include "uCalEventRead.h"
#include "uDialogService.h"
#include "uEventEdit.h"
#include "uHandOverLogic.h"
#include "uMain.h"
#include "uMainReminders.h"
#include "uMainUpcoming.h"
#include "uPermissions.h"
#include "uRecurrenceAsk.h"
#include "uShellDataObject.h"
#include "uWholeFile.h"

#include <QFile>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The calendar reader's record behind a file event: the events of the file
// that are imported together share one.
struct TIcsFileSource
{
    // One copy of a reader unit, held in a shared pointer whose address ImportIcsEvents uses to
    // group the events of the unit.
    TIcsImportUnit Unit;
};

} // namespace

void TMainCalendar::ConnectEventActions()
{
    connect(Main.btnCalDeleteEvent, &QToolButton::clicked, this, [this] { btnCalDeleteEventClick(); });
    connect(Main.btnCalMoveEvent, &QToolButton::clicked, this, [this] { btnCalMoveEventClick(); });
    connect(Main.btnCalEventExportIcs, &QToolButton::clicked, this, [this] { miCalEventExportIcsClick(); });
    connect(Main.btnCalImportIcs, &QToolButton::clicked, this, [this] { btnCalImportIcsClick(); });
    // The event menu's actions call the same handlers as the toolbar buttons.
    pmCalEventActions->addAction(QStringLiteral("Supprimer"), this, [this] { btnCalDeleteEventClick(); });
    pmCalEventActions->addAction(QStringLiteral("Copier"), this, [this] { miCalEventCopyClick(); });
    pmCalEventActions->addAction(QStringLiteral("Exporter en .ics..."), this, [this] { miCalEventExportIcsClick(); });
    pmCalEventActions->addAction(QStringLiteral("Copier le fichier .ics (presse-papiers)"), this,
                                 [this] { miCalEventCopyIcsToShellClick(); });
    // The paste action is kept so its enabled state can follow the clipboard.
    miCalPasteEvent = pmCalEmptyActions->addAction(QStringLiteral("Coller"), this, [this] { miCalPasteEventClick(); });
    connect(pmCalEmptyActions, &QMenu::aboutToShow, this, [this] { pmCalEmptyActionsPopup(); });
    // Also run once now, so the paste action starts disabled while nothing has been copied.
    pmCalEmptyActionsPopup();
}

void TMainCalendar::pmCalEmptyActionsPopup()
{
    miCalPasteEvent->setEnabled(FCalClipboard.Valid);
}

std::optional<TCalEventRow> TMainCalendar::CalSelectedEventRow() const
{
    // No row means no valid selection, and the caller does nothing.
    const TCalEventRow *row = EventAtIndex(FCalSelectedEventIndex);
    if (!row)
        return std::nullopt;
    // A snooze marker is resolved to the event it stands for, found among the upcoming panel's
    // events.
    return FReminders->ResolveSnoozeMarkerRow(*row, FUpcoming->FMailUpcomingEvents);
}

bool TMainCalendar::PasteTarget(TMailboxEntry *&AEntry, QString &ACalendarId) const
{
    // The outputs are cleared first, so a failed lookup leaves a null entry and an empty id.
    AEntry = nullptr;
    ACalendarId.clear();
    // The return value is not needed: success shows as a non-null entry.
    GetCalendarNodeTarget(Main.tvCalendarMailboxes->currentItem(), AEntry, ACalendarId);
    if (!AEntry) {
        const QList<TCalRef> checked = CheckedCalendarRefs();
        // The fallback is the first checked calendar, in the order CheckedCalendarRefs returns
        // them.
        if (!checked.isEmpty()) {
            AEntry = checked.first().Mailbox;
            ACalendarId = checked.first().CalendarId;
        }
    }
    return AEntry != nullptr;
}

// ---- Delete and move ------------------------------------------------------

void TMainCalendar::btnCalDeleteEventClick()
{
    if (const auto row = CalSelectedEventRow())
        DeleteCalendarEvent(*row, [this] { RefreshCalendarAndMailUpcoming(); });
}

void TMainCalendar::DeleteCalendarEvent(const TCalEventRow &ARow, const std::function<void()> &AOnDone)
{
    // Rows without a mailbox or an event id cannot be deleted and are silently ignored.
    if (!ARow.Mailbox || ARow.EventId.isEmpty())
        return;
    HideCalTooltip();
    TDialogService &dialogs = DialogService();
    // Write permission is checked before any question about the series is asked.
    if (!CanWriteCalendar(ARow.Mailbox->Email, ARow.CalendarId)) {
        dialogs.MessageDialog(QStringLiteral("Le calendrier de cette boîte est en lecture seule."), mtInformation,
                              {mbOK}, mbOK);
        return;
    }
    QString targetId;
    bool wholeSeries = false;
    // Asks whether the series or the occurrence is meant; false means the user cancelled. targetId
    // receives the id to delete.
    if (!ResolveRecurrenceTarget(&Main, ARow.EventId, ARow.GraphItemType, ARow.SeriesMasterId, ARow.Subject, targetId,
                                 wholeSeries))
        return;
    const bool caldav = ARow.Mailbox->IsImapAccount();
    // The resource of a CalDAV row is the series itself.
    if (caldav)
        targetId = ARow.EventId;
    // For example, a recurring CalDAV row, occurrence chosen, start valid gives Occurrence; a
    // whole-series answer gives Series; anything else gives Event.
    const bool oneOccurrence =
        caldav && ARow.IsRecurring && !wholeSeries && ARow.OccurrenceStartLocal.isValid();
    const TCalDeleteKind kind = oneOccurrence ? TCalDeleteKind::Occurrence
                                : wholeSeries ? TCalDeleteKind::Series
                                              : TCalDeleteKind::Event;
    // The default button is No.
    if (dialogs.MessageDialog(DeleteQuestionText(kind, ARow.Subject), mtWarning, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    try {
        // The server calls run on this thread; the wait cursor lasts for the try block.
        TWaitCursor wait;
        DeleteCalendarRow(ARow, targetId, oneOccurrence);
        // Snoozed reminders of both the row's id and the deleted target are forgotten.
        Reminders().ForgetSnoozedReminders(ARow.Mailbox, ARow.EventId, targetId);
    } catch (...) {
        // On failure only the log hears of it, and AOnDone is not run.
        Main.Log(QStringLiteral("Erreur suppression évènement : ") + DescribeException(std::current_exception()));
        return;
    }
    if (AOnDone)
        AOnDone();
}

void TMainCalendar::btnCalMoveEventClick()
{
    const auto row = CalSelectedEventRow();
    if (!row || !row->Mailbox || row->EventId.isEmpty())
        return;
    // Recurring rows are refused before the editor is opened.
    if (row->IsRecurring) {
        DialogService().MessageDialog(
            QStringLiteral("Le déplacement d'un évènement récurrent (occurrence ou série) n'est pas pris en charge - "
                           "modifie-le ou supprime-le puis recrée-le si nécessaire."),
            mtInformation, {mbOK}, mbOK);
        return;
    }
    TfrmEventEdit::QuickMoveEvent(&Main, row->Mailbox, row->EventId, row->CalendarId, S.FMailboxes,
                                  [this] { RefreshCalendarAndMailUpcoming(); });
}

// ---- Copy and paste -------------------------------------------------------

void TMainCalendar::miCalEventCopyClick()
{
    const auto row = CalSelectedEventRow();
    if (!row || !row->Mailbox || row->EventId.isEmpty())
        return;
    // Computed before the try so the catch can choose its log prefix.
    const bool caldav = row->Mailbox->IsImapAccount();
    try {
        TWaitCursor wait;
        // The clipboard is replaced only on success; a failed copy keeps the previous content.
        FCalClipboard = CopyCalendarRow(*row);
    } catch (...) {
        Main.Log((caldav ? QStringLiteral("Erreur copie évènement (CalDAV) : ")
                         : QStringLiteral("Erreur copie évènement : ")) +
                 DescribeException(std::current_exception()));
        return;
    }
    Main.Log(QStringLiteral("Evenement copié : \"%1\".").arg(FCalClipboard.Subject));
}

void TMainCalendar::miCalPasteEventClick()
{
    // The menu disables paste without a copy, but the handler checks again.
    if (!FCalClipboard.Valid)
        return;
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    if (!PasteTarget(entry, calendarId)) {
        Main.Log(QStringLiteral("Coller évènement : aucune boîte disponible."));
        return;
    }
    // The permission check is made against the target calendar, not the copied event's.
    if (!CanWriteCalendar(entry->Email, calendarId)) {
        DialogService().MessageDialog(
            QStringLiteral("Le calendrier de cette boîte est en lecture seule (ou non autorisé)."), mtInformation,
            {mbOK}, mbOK);
        return;
    }
    // The paste goes to the time of the right-click, else to 9:00 on the anchor date.
    const QDateTime clicked = FCalContextMenuDateTime.isValid() ? FCalContextMenuDateTime
                                                                : LocalFromWall(FCalendarAnchorDate, QTime(9, 0));
    QDateTime start, end;
    // PasteTimes derives the new start and end from the copied event and the clicked time, and is
    // told whether the month view is shown.
    PasteTimes(FCalClipboard, clicked, FCalendarViewMode == cvmMonth, start, end);
    try {
        TWaitCursor wait;
        PasteCalendarEvent(FCalClipboard, entry, calendarId, start, end);
    } catch (...) {
        Main.Log((entry->IsImapAccount() ? QStringLiteral("Erreur collage évènement (CalDAV) : ")
                                         : QStringLiteral("Erreur collage évènement : ")) +
                 DescribeException(std::current_exception()));
        return;
    }
    // The view is refreshed only after a successful paste.
    RefreshCalendarAndMailUpcoming();
    Main.Log(QStringLiteral("Evenement collé : \"%1\".").arg(FCalClipboard.Subject));
}

// ---- Export ---------------------------------------------------------------

void TMainCalendar::miCalEventExportIcsClick()
{
    const auto found = CalSelectedEventRow();
    if (!found || !found->Mailbox || found->EventId.isEmpty())
        return;
    const TCalEventRow row = *found;
    try {
        QByteArray bytes;
        QString subject;
        {
            // The wait cursor covers only building the bytes and ends before the save dialog
            // opens.
            TWaitCursor wait;
            bytes = BuildEventIcsBytes(row, subject);
        }
        const QString fileName =
            DialogService().SaveFileName(&Main, QStringLiteral("Exporter l'évènement"),
                                         SafeFileName(subject) + QStringLiteral(".ics"),
                                         QStringLiteral("Fichier iCalendar (*.ics)"));
        // An empty name means the dialog was cancelled.
        if (fileName.isEmpty())
            return;
        QString error;
        // A write failure is thrown so that the same catch logs it.
        if (!WriteFileWhole(fileName, bytes, &error))
            throw Exception(error);
        Main.Log(QStringLiteral("Evenement exporté : \"%1\" -> %2").arg(subject, fileName));
    } catch (...) {
        Main.Log(QStringLiteral("Erreur export .ics : ") + DescribeException(std::current_exception()));
    }
}

void TMainCalendar::miCalEventCopyIcsToShellClick()
{
    // The list is empty without a selection, and nothing is copied.
    const TVirtualFiles files = SelectedEventVirtualFiles();
    if (files.isEmpty())
        return;
    if (CopyVirtualFilesToClipboard(files))
        Main.Log(QStringLiteral("Evénement copié dans le presse-papiers (fichier .ics)."));
    else
        Main.Log(QStringLiteral("Copie vers le presse-papiers impossible."));
}

// ---- Import ---------------------------------------------------------------

bool ReadIcsFileEvents(const QString &AFileName, QList<TFileEvent> &AEvents)
{
    // Cleared first, so a file that cannot be opened returns false with an empty list.
    AEvents.clear();
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The whole file is read as UTF-8 and split into import units.
    for (const TIcsImportUnit &unit : IcsImportUnits(QString::fromUtf8(file.readAll()))) {
        // One source per unit, shared by all of its events.
        const auto source = std::make_shared<TIcsFileSource>(TIcsFileSource{unit});
        for (const TIcsParsedEvent &e : unit.Events) {
            TFileEvent event;
            event.Subject = e.Subject;
            event.Location = e.Location;
            event.StartLocal = e.StartLocal;
            event.EndLocal = e.EndLocal;
            event.IsAllDay = e.IsAllDay;
            event.HasRecurrence = e.HasRecurrence;
            event.Source = source;
            AEvents << event;
        }
    }
    // True only when at least one event was read.
    return !AEvents.isEmpty();
}

void TMainCalendar::ImportIcsEvents(const QList<TFileEvent> &AEvents, TMailboxEntry *AEntry,
                                    const QString &ACalendarId, int &ACreated, int &AFailed)
{
    // The events of one series arrive together and share their source.
    QList<TIcsImportUnit> units;
    // Source addresses already taken; for example, three events of one series share one source and
    // yield one unit.
    QList<const void *> seen;
    int unknown = 0;
    for (const TFileEvent &e : AEvents) {
        // Events without a source are not imported and are counted as failures.
        if (!e.Source) {
            ++unknown;
            continue;
        }
        if (seen.contains(e.Source.get()))
            continue;
        seen << e.Source.get();
        // The cast relies on every source having been made by ReadIcsFileEvents.
        units << static_cast<const TIcsFileSource *>(e.Source.get())->Unit;
    }
    TIcsImportResult result;
    {
        TWaitCursor wait;
        // The import talks to the server under the wait cursor.
        result = ImportIcsUnits(units, AEntry, ACalendarId);
    }
    for (const QString &line : result.Errors)
        Main.Log(line);
    ACreated = result.Created;
    // Reader failures add to the server's; for example, 2 failed plus 1 without a source gives 3.
    AFailed = result.Failed + unknown;
}

void TMainCalendar::btnCalImportIcsClick()
{
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    // The target is resolved before the file dialog, so no dialog opens without somewhere to
    // import.
    if (!PasteTarget(entry, calendarId)) {
        Main.Log(QStringLiteral("Importer .ics : aucune boîte disponible."));
        return;
    }
    TDialogService &dialogs = DialogService();
    const QStringList files =
        dialogs.OpenFileNames(&Main, QStringLiteral("Importer un fichier iCalendar"), QString(),
                              QStringLiteral("Fichier iCalendar (*.ics);;Tous les fichiers (*)"), false);
    if (files.isEmpty())
        return;
    QList<TFileEvent> events;
    // Only the first chosen file is read.
    if (!ReadIcsFileEvents(files.first(), events)) {
        dialogs.MessageDialog(QStringLiteral("Aucun évènement lisible dans ce fichier."), mtWarning, {mbOK}, mbOK);
        return;
    }
    int created = 0, failed = 0;
    ImportIcsEvents(events, entry, calendarId, created, failed);
    RefreshCalendarAndMailUpcoming();
    // The icon turns to a warning when any event failed.
    dialogs.MessageDialog(IcsImportSummary(created, failed), failed > 0 ? mtWarning : mtInformation, {mbOK}, mbOK);
}
