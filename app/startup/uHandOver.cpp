/*
 * Opens a handed-over argument along the path ClassifyOpenArgument picks for it. An .eml file is
 * read raw under the size cap and an .msg file is converted to MIME; either is then shown in a
 * reading window, and a failure is only logged. Calendar and contact files are parsed and listed
 * in the modal dialog MakeImportDialog builds. They are then imported into the target picked in
 * its drop-down, and a summary box follows. The dialog is freed before the import runs, so
 * everything needed from it is read first.
 */
#include "uHandOver.h"

#include "uBackgroundTasks.h"
#include "uContactsStore.h"
#include "uDialogService.h"
#include "uException.h"
#include "uHandOverLogic.h"
#include "uMain.h"
#include "uMsgReader.h"
#include "uOpenArgument.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDebug>
#include <QFile>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <memory>

namespace {

// The list-and-import dialog shared by calendar and contact files: a count,
// the items, a drop-down of targets and the two buttons.
struct TImportDialog
{
    // Owns the dialog; the four pointers below are its children, deleted with it, so they may be
    // used only until Dialog is reset.
    std::unique_ptr<QDialog> Dialog;
    QTreeWidget *List = nullptr;
    QLabel *TargetLabel = nullptr;
    QComboBox *Targets = nullptr;
    QPushButton *Import = nullptr;
};

// Lays out a fixed 700 by 420 dialog with absolute positions. Each AColumns pair is a header text
// and its width in pixels, and each ARows entry becomes one top-level row, its strings taken
// column by column. The drop-down is returned empty: the caller fills it, calls
// DisableWithoutTargets and runs exec.
TImportDialog MakeImportDialog(const QString &ACaption, const QString &ACountText,
                               const QList<QPair<QString, int>> &AColumns, const QList<QStringList> &ARows,
                               const QString &ATargetText)
{
    TImportDialog d;
    d.Dialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QDialog *dlg = d.Dialog.get();
    dlg->setObjectName(QStringLiteral("frmFileImport"));
    dlg->setWindowTitle(ACaption);
    dlg->setModal(true);
    dlg->setFixedSize(700, 420);

    auto *count = new QLabel(ACountText, dlg);
    count->setObjectName(QStringLiteral("lblCount"));
    count->setGeometry(12, 12, 676, 18);

    d.List = new QTreeWidget(dlg);
    d.List->setObjectName(QStringLiteral("lvItems"));
    d.List->setGeometry(12, 34, 676, 270);
    d.List->setRootIsDecorated(false);
    d.List->setSelectionBehavior(QAbstractItemView::SelectRows);
    d.List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const auto &column : AColumns)
        headers << column.first;
    d.List->setHeaderLabels(headers);
    for (int i = 0; i < AColumns.size(); ++i)
        d.List->setColumnWidth(i, AColumns[i].second);
    for (const QStringList &row : ARows)
        d.List->addTopLevelItem(new QTreeWidgetItem(row));

    d.TargetLabel = new QLabel(ATargetText, dlg);
    d.TargetLabel->setObjectName(QStringLiteral("lblTarget"));
    d.TargetLabel->setGeometry(12, 320, 676, 18);
    d.Targets = new QComboBox(dlg);
    d.Targets->setObjectName(QStringLiteral("cboTarget"));
    d.Targets->setGeometry(12, 340, 676, 24);

    d.Import = new QPushButton(QStringLiteral("Importer"), dlg);
    d.Import->setObjectName(QStringLiteral("btnImport"));
    d.Import->setGeometry(508, 380, 90, 28);
    d.Import->setDefault(true);
    // Import accepts and Close rejects, so the result of exec tells which one ended the dialog;
    // closing the window by its frame counts as rejected.
    QObject::connect(d.Import, &QPushButton::clicked, dlg, &QDialog::accept);
    auto *close = new QPushButton(QStringLiteral("Fermer"), dlg);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(604, 380, 84, 28);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::reject);

    // Centres on the primary screen's free area: 350 and 210 are half of 700 and 420. Without a
    // primary screen the dialog keeps its default place.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dlg->move(screen->availableGeometry().center() - QPoint(350, 210));
    return d;
}

// Without targets the import is impossible: the label says why.
void DisableWithoutTargets(TImportDialog &AD, const QString &AWhy)
{
    // With at least one target the first is preselected, and callers may pick another afterwards.
    // With none, the label shows AWhy and both the drop-down and Import are disabled, so only
    // Close is left and currentIndex stays -1.
    if (AD.Targets->count() > 0) {
        AD.Targets->setCurrentIndex(0);
        return;
    }
    AD.TargetLabel->setText(AWhy);
    AD.Targets->setEnabled(false);
    AD.Import->setEnabled(false);
}

} // namespace

TMainHandOver::TMainHandOver(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainHandOver::OpenFileByKind(const QString &AFileName)
{
    // Restored first, so the main window is no longer minimised when the reading window or dialog
    // opens.
    if (Main.isMinimized())
        TfrmMain::RestoreMinimised(&Main);
    TMainServices &svc = Main.Services();
    switch (ClassifyOpenArgument(AFileName)) {
    case OpenKindEml:
        OpenEmlFile(AFileName);
        break;
    case OpenKindMsg:
        OpenMsgFile(AFileName);
        break;
    case OpenKindVCard:
        OpenVCardFile(AFileName);
        break;
    case OpenKindICalendar:
        OpenIcsFile(AFileName);
        break;
    case OpenKindMailto:
        svc.ComposeFromMailtoUrl(AFileName);
        break;
    case OpenKindMapiRequest:
        svc.ComposeFromMapiRequest(AFileName);
        break;
    // An unrecognised argument is only logged, by its file name without the folder.
    case OpenKindNone:
        Main.Log(QStringLiteral("Ouverture de ce type de fichier pas encore disponible : ")
                 + QFileInfo(AFileName).fileName());
        break;
    }
}

QByteArray TMainHandOver::ReadMailFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    // The cap holds for what is read, not only for the size the file had.
    if (file.size() > kMaxMailFileSize)
        throw Exception(MailFileTooLargeText());
    // Asking for one byte more than the cap catches a file that grew after the size check:
    // 209715201 bytes read means too large, and the rest of the file is never read.
    QByteArray bytes = file.read(kMaxMailFileSize + 1);
    if (bytes.size() > kMaxMailFileSize)
        throw Exception(MailFileTooLargeText());
    // A read cut short by a device error is not taken as the whole file.
    if (file.error() != QFileDevice::NoError)
        throw Exception(file.errorString());
    return bytes;
}

void TMainHandOver::OpenMailFile(const QString &AFileName, bool AConvertMsg)
{
    TWaitCursor wait;
    try {
        if (!AConvertMsg) {
            ShowMimeFileWindow(ReadMailFile(AFileName), AFileName);
            return;
        }
        // An .msg file is checked only by the size the file system reports before it is handed to
        // LoadMsgFileAsMime, which reports its own failures through error.
        if (QFileInfo(AFileName).size() > kMaxMailFileSize)
            throw Exception(MailFileTooLargeText());
        QByteArray mime;
        QString error;
        if (!LoadMsgFileAsMime(AFileName, mime, error))
            throw Exception(error);
        ShowMimeFileWindow(mime, AFileName);
    } catch (...) {
        // In the window's log and in the program's traces: a file handed over
        // by another program may arrive while no one looks at the window.
        const QString line = QStringLiteral("Erreur ouverture du fichier ") + AFileName + QStringLiteral(" : ")
                             + DescribeException(std::current_exception());
        Main.Log(line);
        qWarning().noquote() << line;
    }
}

void TMainHandOver::OpenEmlFile(const QString &AFileName)
{
    OpenMailFile(AFileName, false);
}

void TMainHandOver::OpenMsgFile(const QString &AFileName)
{
    OpenMailFile(AFileName, true);
}

void TMainHandOver::ShowMimeFileWindow(const QByteArray &AMimeBytes, const QString &AFileName)
{
    // A window that cannot be filled is freed by its maker, which raises.
    QWidget *window = Main.Services().CreateMimeReadingWindow(AMimeBytes, AFileName);
    // A null window is dropped without a message; a shown window frees itself when closed, and
    // registering it lists it among the program's open windows.
    if (!window)
        return;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    RegisterOpenWindow(window);
}

void TMainHandOver::OpenIcsFile(const QString &AFileName)
{
    TDialogService &dialogs = Main.Services().DialogService();
    QList<TFileEvent> events;
    bool read = false;
    try {
        // Only std::exception is turned into an unreadable file; an exception of another type
        // leaves the method. An empty calendar is then treated like an unreadable one.
        read = Main.Services().ParseIcsFile(AFileName, events);
    } catch (const std::exception &) {
        read = false;
    }
    if (!read || events.isEmpty()) {
        // Also on the standard output, where a hand-over can be followed.
        const QString line = QStringLiteral("Aucun évènement lisible dans le fichier ") + AFileName;
        Main.Log(line);
        qInfo().noquote() << line;
        dialogs.MessageDialog(QStringLiteral("Aucun évènement lisible dans ce fichier."), mtWarning, {mbOK}, mbOK);
        return;
    }

    QList<QStringList> rows;
    for (const TFileEvent &event : events)
        rows << IcsEventColumns(event);
    TImportDialog d = MakeImportDialog(
        QStringLiteral("Fichier iCalendar - ") + QFileInfo(AFileName).fileName(),
        QStringLiteral("%1 événement(s) dans ce fichier :").arg(events.size()),
        {{QStringLiteral("Sujet"), 270}, {QStringLiteral("Début"), 130}, {QStringLiteral("Fin"), 130},
         {QStringLiteral("Lieu"), 120}},
        rows, QStringLiteral("Importer dans le calendrier :"));

    TCalendarArea &calendar = Main.CalendarArea();
    const QList<TCalendarArea::TCalendarChoice> choices = calendar.CalendarChoices();
    // The drop-down follows the order of choices, so a drop-down index is also an index into
    // choices.
    for (const auto &choice : choices)
        d.Targets->addItem(CalendarChoiceCaption(choice.Caption));
    DisableWithoutTargets(d, QStringLiteral("Aucun calendrier disponible (ouvrez d'abord l'onglet Calendrier) - "
                                            "import impossible."));
    // With targets the label is narrowed to 200 pixels; without, it keeps the full width for the
    // longer reason text.
    if (!choices.isEmpty()) {
        d.TargetLabel->setGeometry(12, 320, 200, 18);
        const TCalendarArea::TCalendarChoice selected = calendar.SelectedCalendarTarget();
        // Preselects the calendar that the calendar area has selected, matched on both mailbox and
        // calendar id; with no selected mailbox, or no match, the first choice stays.
        for (int i = 0; selected.Mailbox && i < choices.size(); ++i)
            if (choices[i].Mailbox == selected.Mailbox && choices[i].CalendarId == selected.CalendarId) {
                d.Targets->setCurrentIndex(i);
                break;
            }
    } else {
        d.TargetLabel->setGeometry(12, 320, 676, 18);
    }

    const bool ok = d.Dialog->exec() == QDialog::Accepted;
    // Read before the reset below, which deletes the drop-down with the dialog; -1 (no target) or
    // a rejected dialog imports nothing.
    const int index = d.Targets->currentIndex();
    d.Dialog.reset();
    if (!ok || index < 0 || index >= choices.size())
        return;
    int created = 0, failed = 0;
    // created and failed are filled by ImportIcsEvents; the calendar is refreshed before the
    // summary, which carries a warning icon when any event failed.
    calendar.ImportIcsEvents(events, choices[index].Mailbox, choices[index].CalendarId, created, failed);
    calendar.RefreshCalendarAndMailUpcoming();
    dialogs.MessageDialog(IcsImportSummary(created, failed), failed > 0 ? mtWarning : mtInformation, {mbOK}, mbOK);
}

void TMainHandOver::OpenVCardFile(const QString &AFileName)
{
    TDialogService &dialogs = Main.Services().DialogService();
    QList<TFileContact> contacts;
    QString notice;
    bool read = false;
    try {
        QFile file(AFileName);
        // A file that cannot be opened leaves read false and ends in the same message as an
        // unparsable one.
        if (file.open(QIODevice::ReadOnly))
            read = Main.Services().ParseVCardBytes(file.readAll(), contacts, notice);
    } catch (const std::exception &) {
        read = false;
    }
    // The parser's notice is logged with the file's path whether or not cards were read, and is
    // also shown in the message or ahead of the count.
    if (!notice.isEmpty())
        Main.Log(notice + QLatin1Char(' ') + AFileName);
    if (!read) {
        dialogs.MessageDialog(QStringLiteral("Aucun contact lisible dans ce fichier.") +
                                  (notice.isEmpty() ? QString() : QStringLiteral("\r\n") + notice),
                              mtWarning, {mbOK}, mbOK);
        return;
    }

    QList<QStringList> rows;
    for (const TFileContact &contact : contacts)
        rows << VCardContactColumns(contact);
    TImportDialog d = MakeImportDialog(
        QStringLiteral("Fichier vCard - ") + QFileInfo(AFileName).fileName(),
        (notice.isEmpty() ? QString() : notice + QLatin1Char(' ')) +
            QStringLiteral("%1 contact(s) dans ce fichier :").arg(contacts.size()),
        {{QStringLiteral("Nom"), 220}, {QStringLiteral("Email"), 220}, {QStringLiteral("Téléphone"), 120},
         {QStringLiteral("Société"), 110}},
        rows, QStringLiteral("Importer dans le compte :"));

    TCalendarArea &area = Main.CalendarArea();
    QList<TMailboxEntry *> accounts;
    // Targets are non-null accounts that are neither IMAP nor JMAP and have a Client; accounts
    // keeps the drop-down's order, so an index selects the account directly.
    for (TMailboxEntry *entry : area.ContactsTreeAccounts())
        if (entry && !entry->IsImapAccount() && !entry->IsJmapAccount && entry->Client)
            accounts << entry;
    for (TMailboxEntry *entry : accounts)
        d.Targets->addItem(entry->DisplayLabel);
    DisableWithoutTargets(d, QStringLiteral("Aucun compte Microsoft 365 disponible pour les contacts - "
                                            "import impossible."));
    // Picks the account the contacts tree has selected when it is a target; otherwise indexOf
    // gives -1 and the first stays.
    if (const int selected = accounts.indexOf(area.SelectedContactsAccount()); selected >= 0)
        d.Targets->setCurrentIndex(selected);

    const bool ok = d.Dialog->exec() == QDialog::Accepted;
    const int index = d.Targets->currentIndex();
    d.Dialog.reset();
    if (!ok || index < 0 || index >= accounts.size())
        return;
    TMailboxEntry *account = accounts[index];
    TVCardImportCounts counts;
    {
        // The busy cursor covers the import only and ends before the contacts reload and the
        // summary box.
        TWaitCursor wait;
        TVCardImportHooks hooks;
        // The cache's whole-address test: a cached address that merely
        // contains the card's address is another person.
        hooks.IsPresent = [account](const QString &email) { return ContactEmailExists(account->Email, email); };
        // Raising here makes ImportVCardContacts count the card as failed; only a non-empty id
        // from CreateAccountContact is written to the account's cache.
        hooks.Create = [this, account](const TFileContact &card, const QString &name, const QString &email,
                                       const QString &phone) {
            const QString id = Main.Services().CreateAccountContact(account, name, email, phone);
            if (!id.isEmpty())
                UpsertContactRow(account->Email, id, name, email, phone, card.Title, card.Organization);
        };
        hooks.Log = [this](const QString &line) { Main.Log(line); };
        counts = ImportVCardContacts(contacts, hooks);
    }
    area.ReloadSelectedMailboxContacts();
    dialogs.MessageDialog(VCardImportSummary(counts), counts.Failed > 0 ? mtWarning : mtInformation, {mbOK}, mbOK);
}
