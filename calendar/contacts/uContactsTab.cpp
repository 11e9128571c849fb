/*
 * Builds and drives the contacts page of the main window. It shows an account tree, a list of the
 * selected account's group rows and cached contacts, and a search box with an account picker.
 * Commands create, edit, delete, move and refresh contacts. Each account change loads
 * FContactsAllRows once, and typing only re-filters and re-sorts that copy. Server changes go
 * through the contacts backend and are followed by a reload of the selected account. An event
 * filter adds Ctrl+C copy, the columns menu, width layout on resize and dragging a contact out as
 * a .vcf file.
 */
#include "uContactsTab.h"

#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uContactEdit.h"
#include "uContactGroupEdit.h"
#include "uContactsBackend.h"
#include "uContactsListModel.h"
#include "uContactsLogic.h"
#include "uMain.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uPickMailbox.h"
#include "uSettingsWriteGuard.h"
#include "uVCard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QCursor>

#include <memory>

namespace
{
// Hidden fourth column holding each row's ContactId, so a row read back from the tree keeps its
// id.
const int KIdColumn = 3;

TContactRow RowOf(const QTreeWidgetItem *AItem)
{
    // The column order must match ShowRows: name, addresses, phone, then id.
    return {AItem->text(KIdColumn), AItem->text(0), AItem->text(1), AItem->text(2)};
}

QString ErrorText(std::exception_ptr AError)
{
    return DescribeException(AError);
}
} // namespace

TContactsTab::TContactsTab(TfrmMain &AMain)
    : QObject(&AMain), Main(AMain), FCopy([](const TVirtualFiles &AFiles, QObject *) {
          return CopyVirtualFilesToClipboard(AFiles);
      }),
      FDrag([](const TVirtualFiles &AFiles, QObject *ASource) { return DragVirtualFilesToShell(AFiles, ASource); })
{
    // The controls must exist before ConnectControls wires their signals.
    CreateControls();
    ConnectControls();
}

void TContactsTab::CreateControls()
{
    // The list's column of the page, right of the account tree.
    QSplitter *split = Main.tvContactsMailboxes ? qobject_cast<QSplitter *>(Main.tvContactsMailboxes->parentWidget())
                                                : nullptr;
    // The list goes into the splitter's second pane when the account tree sits in a splitter;
    // otherwise a fresh widget on the contacts page hosts it.
    QWidget *body = split && split->count() > 1 ? split->widget(1) : nullptr;
    if (!body)
        body = new QWidget(Main.tsContacts);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 0);
    lblContactsCount = new QLabel(QStringLiteral("0 contact(s)"), body);
    lblContactsCount->setObjectName(QStringLiteral("lblContactsCount"));
    column->addWidget(lblContactsCount);
    lvContacts = new QTreeWidget(body);
    lvContacts->setObjectName(QStringLiteral("lvContacts"));
    lvContacts->setRootIsDecorated(false);
    lvContacts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvContacts->setHeaderLabels(
        {QStringLiteral("Nom"), QStringLiteral("Email"), QStringLiteral("Telephone"), QStringLiteral("Id")});
    lvContacts->header()->setSectionsClickable(true);
    lvContacts->header()->setStretchLastSection(false);
    lvContacts->header()->setContextMenuPolicy(Qt::PreventContextMenu);
    // These starting widths match the list model's weights until ApplyContactWidths lays the
    // columns out from the setting.
    lvContacts->setColumnWidth(0, 300);
    lvContacts->setColumnWidth(1, 350);
    lvContacts->setColumnWidth(2, 180);
    lvContacts->setColumnHidden(KIdColumn, true);
    column->addWidget(lvContacts, 1);

    QWidget *search = Main.tsRibbonSearchContacts;
    // The search controls go into the ribbon's search area when there is one, and are inserted at
    // the front of its layout only if that layout is a box layout; otherwise they stay parented to
    // the list's pane.
    cboContactsSearchMailbox = new QComboBox(search ? search : body);
    cboContactsSearchMailbox->setObjectName(QStringLiteral("cboContactsSearchMailbox"));
    cboContactsSearchMailbox->setMinimumWidth(220);
    edtContactsSearch = new QLineEdit(search ? search : body);
    edtContactsSearch->setObjectName(QStringLiteral("edtContactsSearch"));
    edtContactsSearch->setPlaceholderText(QStringLiteral("Rechercher un contact (nom/email)..."));
    edtContactsSearch->setMinimumWidth(260);
    if (auto *row = search ? qobject_cast<QBoxLayout *>(search->layout()) : nullptr) {
        row->insertWidget(0, cboContactsSearchMailbox);
        row->insertWidget(1, edtContactsSearch);
    }

    // These buttons stay disabled until an account is selected; a null button is skipped.
    for (QToolButton *b : {Main.btnContactsNewGroup, Main.btnRefreshContacts, Main.btnContactsEdit,
                           Main.btnContactsDelete, Main.btnContactsMove})
        if (b)
            b->setEnabled(false);
}

void TContactsTab::ConnectControls()
{
    connect(Main.tvContactsMailboxes, &QTreeWidget::currentItemChanged, this, [this] { tvContactsMailboxesChange(); });
    connect(lvContacts, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateContactButtons(); });
    connect(lvContacts, &QTreeWidget::itemDoubleClicked, this, [this] { btnContactsEditClick(); });
    connect(lvContacts->header(), &QHeaderView::sectionClicked, this, [this](int c) { lvContactsColumnClick(c); });
    // Every keystroke re-filters the cached rows; pressing Return may also switch to the account
    // picked for the search.
    connect(edtContactsSearch, &QLineEdit::textChanged, this, [this] { FillContactsList(); });
    connect(edtContactsSearch, &QLineEdit::returnPressed, this, [this] { btnContactsSearchClick(); });
    // Wires a button to a member handler, skipping buttons the main window does not have.
    auto click = [this](QToolButton *AButton, void (TContactsTab::*AHandler)()) {
        if (AButton)
            connect(AButton, &QToolButton::clicked, this, [this, AHandler] { (this->*AHandler)(); });
    };
    click(Main.btnContactsNew, &TContactsTab::btnContactsNewClick);
    click(Main.btnContactsNewGroup, &TContactsTab::btnContactsNewGroupClick);
    click(Main.btnContactsEdit, &TContactsTab::btnContactsEditClick);
    click(Main.btnContactsDelete, &TContactsTab::btnContactsDeleteClick);
    click(Main.btnContactsMove, &TContactsTab::btnContactsMoveClick);
    click(Main.btnRefreshContacts, &TContactsTab::btnRefreshContactsClick);
    click(Main.btnContactsSearch, &TContactsTab::btnContactsSearchClick);
    if (Main.btnContactsClearSearch)
        connect(Main.btnContactsClearSearch, &QToolButton::clicked, edtContactsSearch, &QLineEdit::clear);
    if (Main.FContactsColumnsMenu)
        connect(Main.FContactsColumnsMenu, &QMenu::triggered, this,
                [this](QAction *AAction) { ContactsColumnsMenuItemClick(AAction->data().toInt()); });
    // The header and viewport pointers are kept because eventFilter tells the watched objects
    // apart by comparing against them.
    FContactsHeader = lvContacts->header();
    FContactsViewport = lvContacts->viewport();
    lvContacts->installEventFilter(this);
    FContactsViewport->installEventFilter(this);
    FContactsHeader->installEventFilter(this);
}

// ---- Accounts ----------------------------------------------------------------

QList<TMailboxEntry *> TContactsTab::ContactsTreeAccounts() const
{
    QList<TMailboxEntry *> accounts;
    // Walks every node of the tree, nested ones included, and keeps those that carry a mailbox
    // entry.
    QTreeWidgetItemIterator it(Main.tvContactsMailboxes);
    for (; *it; ++it)
        if (TMailboxEntry *e = TfrmMain::NodeEntry(*it))
            accounts.append(e);
    return accounts;
}

TMailboxEntry *TContactsTab::SelectedContactsAccount() const
{
    QTreeWidgetItem *node = Main.tvContactsMailboxes->currentItem();
    return node ? TfrmMain::NodeEntry(node) : nullptr;
}

TMailboxEntry *TContactsTab::EntryById(uint64_t AInstanceId) const
{
    // Looks the mailbox up by instance id, so code running later, such as a refresh's completion,
    // acts only on an entry that still exists.
    for (const auto &e : Main.SharedState().FMailboxes)
        if (e->InstanceId == AInstanceId)
            return e.get();
    return nullptr;
}

void TContactsTab::FillContactsSearchMailboxes()
{
    // The previous item's pointer is only compared, never dereferenced, so it may refer to a
    // mailbox that is gone.
    auto *previous = reinterpret_cast<TMailboxEntry *>(cboContactsSearchMailbox->currentData().value<quintptr>());
    // Signals are blocked so that clearing and refilling the combo does not fire its change
    // handlers.
    const QSignalBlocker block(cboContactsSearchMailbox);
    cboContactsSearchMailbox->clear();
    int keep = -1, treeIndex = -1;
    TMailboxEntry *selected = SelectedContactsAccount();
    for (const auto &e : Main.SharedState().FMailboxes) {
        cboContactsSearchMailbox->addItem(e->DisplayLabel, QVariant::fromValue(quintptr(e.get())));
        if (e.get() == previous)
            keep = cboContactsSearchMailbox->count() - 1;
        if (e.get() == selected)
            treeIndex = cboContactsSearchMailbox->count() - 1;
    }
    // Keeps the previous choice, else the tree's selected account, else no current item (index
    // -1).
    cboContactsSearchMailbox->setCurrentIndex(keep >= 0 ? keep : treeIndex);
}

void TContactsTab::SelectContactsSearchMailbox(TMailboxEntry *AEntry)
{
    const int i = cboContactsSearchMailbox->findData(QVariant::fromValue(quintptr(AEntry)));
    if (i >= 0)
        cboContactsSearchMailbox->setCurrentIndex(i);
}

// ---- Loading -----------------------------------------------------------------

void TContactsTab::tvContactsMailboxesChange()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    Main.btnContactsNewGroup->setEnabled(entry != nullptr);
    // Refresh stays disabled while a refresh runs; the refresh's completion re-enables it.
    Main.btnRefreshContacts->setEnabled(entry != nullptr && !FContactsRefreshBusy);
    // The old account's rows are cleared first, so nothing of them remains when no account is
    // selected.
    FContactsAllRows.clear();
    lvContacts->clear();
    lblContactsCount->setText(QStringLiteral("0 contact(s)"));
    UpdateContactButtons();
    if (!entry)
        return;
    LoadContactsForMailbox(entry);
    SelectContactsSearchMailbox(entry);
}

QList<TContactRow> TContactsTab::ContactGroupRows(TMailboxEntry *AEntry)
{
    QList<TContactRow> rows;
    if (!CanHaveContactGroups(AEntry))
        return rows;
    // Any failure while listing groups is logged and drops all group rows, so the cached contacts
    // still load.
    try {
        for (const TEwsDistList &group : ListAccountContactGroups(AEntry))
            rows.append(ContactGroupRow(group));
    } catch (...) {
        Main.Log(QStringLiteral("Erreur chargement des groupes de contacts (EWS) : ") +
                 ErrorText(std::current_exception()));
        rows.clear();
    }
    return rows;
}

void TContactsTab::LoadContactsForMailbox(TMailboxEntry *AEntry)
{
    // Group rows come first, then the cached contacts; both are read again on every load.
    FContactsAllRows = ContactGroupRows(AEntry) + GetContactsForMailbox(AEntry->Email);
    {
        // Clearing the search with signals blocked avoids a textChanged fill before the new rows
        // are in place, so FillContactsList runs only once.
        const QSignalBlocker block(edtContactsSearch);
        edtContactsSearch->clear();
    }
    FillContactsList();
}

void TContactsTab::ReloadSelectedMailboxContacts()
{
    if (TMailboxEntry *entry = SelectedContactsAccount())
        LoadContactsForMailbox(entry);
}

void TContactsTab::ShowRows(const QList<TContactRow> &ARows)
{
    // Repainting is paused while the tree is rebuilt, and the items are added in one batch.
    lvContacts->setUpdatesEnabled(false);
    lvContacts->clear();
    QList<QTreeWidgetItem *> items;
    for (const TContactRow &row : ARows)
        items.append(new QTreeWidgetItem({row.DisplayName, row.Emails, row.Phone, row.ContactId}));
    lvContacts->addTopLevelItems(items);
    lvContacts->setUpdatesEnabled(true);
}

void TContactsTab::FillContactsList()
{
    const QString search = edtContactsSearch->text();
    // Filters, then sorts, then shows the rows; the count compares the shown rows with all loaded
    // rows, e.g. "3/40 contact(s)".
    QList<TContactRow> shown = FilterContactRows(FContactsAllRows, search);
    SortContactRows(shown, FContactsSortColumn, FContactsSortAscending);
    ShowRows(shown);
    lblContactsCount->setText(ContactsCountText(search, int(shown.size()), int(FContactsAllRows.size())));
    UpdateContactButtons();
}

bool TContactsTab::HasSelectedRow() const
{
    return !lvContacts->selectedItems().isEmpty();
}

TContactRow TContactsTab::SelectedRow() const
{
    const QList<QTreeWidgetItem *> items = lvContacts->selectedItems();
    return items.isEmpty() ? TContactRow() : RowOf(items.first());
}

void TContactsTab::UpdateContactButtons()
{
    const bool selected = HasSelectedRow();
    Main.btnContactsEdit->setEnabled(selected);
    Main.btnContactsDelete->setEnabled(selected);
    // Moving needs a contact rather than a group row, and at least two mailboxes.
    Main.btnContactsMove->setEnabled(selected && !IsContactGroupId(SelectedRow().ContactId) &&
                                     Main.SharedState().FMailboxes.size() > 1);
}

// ---- Sort and columns --------------------------------------------------------

void TContactsTab::lvContactsColumnClick(int AColumn)
{
    // Clicking the sorted column flips the direction; another column starts ascending.
    if (AColumn == FContactsSortColumn) {
        FContactsSortAscending = !FContactsSortAscending;
    } else {
        FContactsSortColumn = AColumn;
        FContactsSortAscending = true;
    }
    QList<TContactRow> rows;
    // Rows are read back from the tree, which holds the filtered set, so the search stays applied
    // after the sort.
    for (int i = 0; i < lvContacts->topLevelItemCount(); ++i)
        rows.append(RowOf(lvContacts->topLevelItem(i)));
    SortContactRows(rows, FContactsSortColumn, FContactsSortAscending);
    ShowRows(rows);
    UpdateContactButtons();
}

void TContactsTab::ApplyContactWidths()
{
    // Stops a nested call while the columns are being changed, such as one coming from the
    // viewport's Resize event.
    if (FResizingContactsColumns)
        return;
    const QList<int> widths =
        ContactColumnWidths(AppSettings::ContactsVisibleColumns.Get(), lvContacts->viewport()->width());
    if (widths.isEmpty())
        return;
    FResizingContactsColumns = true;
    for (int i = 0; i < widths.size(); ++i) {
        // A width of 0 hides the column, which keeps the id column hidden; other widths are set as
        // computed.
        lvContacts->setColumnHidden(i, widths.at(i) == 0);
        if (widths.at(i) > 0)
            lvContacts->setColumnWidth(i, widths.at(i));
    }
    FResizingContactsColumns = false;
}

void TContactsTab::ShowContactsColumnsMenu(const QPoint &AScreenPos)
{
    const QString option = AppSettings::ContactsVisibleColumns.Get();
    const QStringList keys = ContactColumnKeys();
    // Each action's data is a column index, and the check marks are refreshed from the setting
    // every time the menu opens.
    for (QAction *a : Main.FContactsColumnsMenu->actions())
        a->setChecked(IsContactColumnVisible(option, keys.value(a->data().toInt())));
    Main.FContactsColumnsMenu->popup(AScreenPos);
}

void TContactsTab::ContactsColumnsMenuItemClick(int AColumn)
{
    QString option;
    // When the last visible column would be hidden, the setting is left unchanged and only a log
    // line is written.
    if (!ToggleContactColumn(AppSettings::ContactsVisibleColumns.Get(), AColumn, option)) {
        Main.Log(QStringLiteral("Au moins une colonne doit rester visible."));
        return;
    }
    AppSettings::ContactsVisibleColumns.Set(option);
    // The option is saved before the widths are reapplied from it.
    SaveAppSettingsOrTell(Main.Services().DialogService());
    ApplyContactWidths();
}

// ---- Commands ----------------------------------------------------------------

void TContactsTab::btnContactsNewClick()
{
    // The completion callback reloads the account selected in the tree, which may differ from the
    // account the contact was created in.
    TfrmContactEdit::ShowForCreate(Main.SharedState().FMailboxes, SelectedContactsAccount(),
                                   [this] { ReloadSelectedMailboxContacts(); });
}

void TContactsTab::btnContactsNewGroupClick()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    if (!entry) {
        Main.Log(QStringLiteral("Sélectionne un compte."));
        return;
    }
    if (!CanHaveContactGroups(entry)) {
        ShowMessageDialog(QStringLiteral("Ce compte ne permet pas de gérer les groupes de contacts (accès EWS ou "
                                         "compte JMAP requis)."),
                          mtWarning, {mbOK}, 0, mbOK);
        return;
    }
    TfrmContactGroupEdit::ShowForCreate(entry, [this] { ReloadSelectedMailboxContacts(); });
}

void TContactsTab::btnContactsEditClick()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    if (!HasSelectedRow() || !entry)
        return;
    const TContactRow row = SelectedRow();
    QString itemId, changeKey;
    // Group rows carry the encoded group id and open the group window; any other row opens the
    // contact window with the row as shown.
    if (ParseContactGroupId(row.ContactId, itemId, changeKey))
        TfrmContactGroupEdit::ShowForEdit(entry, itemId, [this] { ReloadSelectedMailboxContacts(); });
    else
        TfrmContactEdit::ShowForEdit(entry, row, Main.SharedState().FMailboxes,
                                     [this] { ReloadSelectedMailboxContacts(); });
}

void TContactsTab::btnContactsDeleteClick()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    const TContactRow row = SelectedRow();
    if (row.ContactId.isEmpty() || !entry)
        return;
    QString itemId, changeKey;
    if (ParseContactGroupId(row.ContactId, itemId, changeKey)) {
        QString name = row.DisplayName;
        // Strips the 9-character "[GROUPE] " prefix added by ContactGroupRow before naming the
        // group in the question.
        if (name.startsWith(QStringLiteral("[GROUPE] ")))
            name = name.mid(9);
        if (ShowMessageDialog(QStringLiteral("Supprimer définitivement le groupe \"%1\" ?").arg(name), mtWarning,
                              {mbYes, mbNo}, 0, mbNo) != mrYes)
            return;
        TWaitCursor wait;
        try {
            DeleteAccountContactGroup(entry, itemId, changeKey);
            // Group rows are fetched from the server on each load, so no cache row needs removing.
            LoadContactsForMailbox(entry);
        } catch (...) {
            Main.Log(QStringLiteral("Erreur suppression groupe de contacts : ") + ErrorText(std::current_exception()));
        }
        return;
    }
    if (ShowMessageDialog(QStringLiteral("Supprimer définitivement le contact \"%1\" ?").arg(row.DisplayName),
                          mtWarning, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    TWaitCursor wait;
    try {
        DeleteAccountContact(entry, row.ContactId);
        // The cache row is removed as well because LoadContactsForMailbox reads contacts from the
        // cache; if the server delete raises, the cache is left as it was.
        DeleteContactRow(entry->Email, row.ContactId);
        LoadContactsForMailbox(entry);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur suppression contact : ") + ErrorText(std::current_exception()));
    }
}

void TContactsTab::btnContactsMoveClick()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    if (!HasSelectedRow() || !entry)
        return;
    const TContactRow row = SelectedRow();
    if (IsContactGroupId(row.ContactId)) {
        ShowMessageDialog(QStringLiteral("Le déplacement n'est pas pris en charge pour les groupes de contacts."),
                          mtInformation, {mbOK}, 0, mbOK);
        return;
    }
    // The contact travels with every address, as the contact window moves it.
    if (row.ContactId.isEmpty() || FirstListItem(row.Emails).isEmpty())
        return;
    TMailboxEntry *target = nullptr;
    // A cancelled pick or a null target ends the move.
    if (!PickMailbox(&Main, Main.SharedState().FMailboxes, entry, target) || !target)
        return;
    if (ShowMessageDialog(QStringLiteral("Déplacer le contact \"%1\" vers \"%2\" ?")
                              .arg(row.DisplayName, target->DisplayLabel),
                          mtWarning, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    TWaitCursor wait;
    try {
        // Addresses are normalised, e.g. " a@x ;; b@y" becomes "a@x; b@y", and the same text goes
        // both to the server and to the target's cache row.
        const QString emails = JoinContactList(ContactListItems(row.Emails));
        // The contact is created in the target first; if deleting it from the source then raises,
        // the copy in the target stays and the source row is kept.
        const QString newId = CreateAccountContact(target, row.DisplayName, emails, row.Phone);
        DeleteAccountContact(entry, row.ContactId);
        DeleteContactRow(entry->Email, row.ContactId);
        // The target's cache row is added only when the server returned an id, and its last two
        // values are passed empty.
        if (!newId.isEmpty())
            UpsertContactRow(target->Email, newId, row.DisplayName, emails, row.Phone, QString(), QString());
        // Only the source account is reloaded, since it is the one on screen.
        LoadContactsForMailbox(entry);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur déplacement contact : ") + ErrorText(std::current_exception()));
    }
}

void TContactsTab::btnContactsSearchClick()
{
    auto *chosen = reinterpret_cast<TMailboxEntry *>(cboContactsSearchMailbox->currentData().value<quintptr>());
    if (!chosen) {
        Main.Log(QStringLiteral("Selectionne un compte pour la recherche."));
        return;
    }
    // The account already shown is just re-filtered. Another account is selected in the tree, and
    // the tree's change handler then loads it. An account absent from the tree leaves things as
    // they are.
    if (chosen == SelectedContactsAccount()) {
        FillContactsList();
        return;
    }
    QTreeWidgetItemIterator it(Main.tvContactsMailboxes);
    for (; *it; ++it)
        if (TfrmMain::NodeEntry(*it) == chosen) {
            Main.tvContactsMailboxes->setCurrentItem(*it);
            return;
        }
}

void TContactsTab::btnRefreshContactsClick()
{
    TMailboxEntry *entry = SelectedContactsAccount();
    if (!entry) {
        Main.Log(QStringLiteral("Selectionne un compte."));
        return;
    }
    // Only one refresh runs at a time: the flag is cleared only in the completion callback.
    if (FContactsRefreshBusy)
        return;
    FContactsRefreshBusy = true;
    Main.btnRefreshContacts->setEnabled(false);
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The id and address are copied now, and the completion looks the entry up again by id rather
    // than relying on the captured pointer.
    const uint64_t id = entry->InstanceId;
    const QString address = entry->Email;
    // The task gathers its messages in a shared list and the completion callback writes them out,
    // so the task itself never calls Main.Log.
    auto lines = std::make_shared<QStringList>();
    Main.Background().StartCounted(
        [entry, address, lines] {
            try {
                SyncAccountContacts(entry);
            } catch (...) {
                lines->append(QStringLiteral("Erreur actualisation contacts pour %1 : %2")
                                  .arg(address, ErrorText(std::current_exception())));
            }
            // The list import runs even when the sync above failed, and each step reports its own
            // error line.
            try {
                int failed = 0, total = 0;
                const int imported = ImportPersonalListMembers(entry->Client, entry->EwsClient, address, failed, total);
                lines->append(QStringLiteral("Listes de contacts EWS pour %1 : %2 membre(s) trouve(s), %3 importe(s), "
                                             "%4 erreur(s).")
                                  .arg(address)
                                  .arg(total)
                                  .arg(imported)
                                  .arg(failed));
            } catch (...) {
                lines->append(QStringLiteral("Erreur import listes de contacts pour %1 : %2")
                                  .arg(address, ErrorText(std::current_exception())));
            }
        },
        [this, id, address, lines] {
            for (const QString &line : *lines)
                Main.Log(line);
            // A mailbox removed during the refresh is skipped; the count logged is the list's row
            // count after the reload, groups included.
            if (TMailboxEntry *again = EntryById(id)) {
                LoadContactsForMailbox(again);
                Main.Log(QStringLiteral("Contacts actualises pour %1 : %2 contact(s).")
                             .arg(address)
                             .arg(lvContacts->topLevelItemCount()));
            }
            Main.btnRefreshContacts->setEnabled(SelectedContactsAccount() != nullptr);
            // Restores the wait cursor pushed when the refresh started, which keeps the override
            // stack balanced.
            QGuiApplication::restoreOverrideCursor();
            FContactsRefreshBusy = false;
        });
}

// ---- Copy and drag -----------------------------------------------------------

TVirtualFiles TContactsTab::SelectedContactVirtualFiles() const
{
    if (!HasSelectedRow())
        return {};
    const TContactRow row = SelectedRow();
    // Group rows yield no file, so neither copy nor drag starts for them.
    if (IsContactGroupId(row.ContactId))
        return {};
    TVirtualFile file;
    file.Name = SanitizeShellFileName(row.DisplayName, QStringLiteral(".vcf"));
    // The provider copies the row's values, so the vCard bytes are built only when asked for and
    // no longer depend on the list.
    file.Provider = [name = row.DisplayName, emails = row.Emails, phone = row.Phone] {
        return BuildVCardBytes(name, emails, phone);
    };
    return {file};
}

void TContactsTab::CopySelectedContact()
{
    const TVirtualFiles files = SelectedContactVirtualFiles();
    if (files.isEmpty())
        return;
    if (FCopy(files, lvContacts))
        Main.Log(QStringLiteral("Contact copié dans le presse-papier Windows (fichier .vcf)."));
    else
        Main.Log(QStringLiteral("Copie vers le presse-papier Windows impossible."));
}

bool TContactsTab::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lvContacts && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Only Ctrl+C exactly is handled; with Shift or another modifier added, the key goes on to
        // the list.
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            CopySelectedContact();
            return true;
        }
    } else if (AWatched == FContactsHeader && AEvent->type() == QEvent::ContextMenu) {
        auto *menu = static_cast<QContextMenuEvent *>(AEvent);
        // Only menus opened with the mouse show the columns menu; keyboard requests are passed on.
        if (menu->reason() != QContextMenuEvent::Keyboard) {
            ShowContactsColumnsMenu(menu->globalPos());
            return true;
        }
    } else if (AWatched == FContactsViewport) {
        if (AEvent->type() == QEvent::Resize) {
            ApplyContactWidths();
        } else if (AEvent->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(AEvent);
            // A drag can start only from a left press on an item, and the press point is kept as
            // the drag's origin.
            FContactDragPending =
                mouse->button() == Qt::LeftButton && lvContacts->itemAt(mouse->position().toPoint()) != nullptr;
            FContactDragStart = mouse->position().toPoint();
        } else if (AEvent->type() == QEvent::MouseMove && FContactDragPending) {
            auto *mouse = static_cast<QMouseEvent *>(AEvent);
            // A move with the left button no longer held cancels the pending drag.
            if (!(mouse->buttons() & Qt::LeftButton)) {
                FContactDragPending = false;
            } else {
                const QPoint d = mouse->position().toPoint() - FContactDragStart;
                const int threshold = QApplication::startDragDistance();
                // Movement beyond the platform's drag distance on either axis starts the drag,
                // e.g. a move of (12, 3) with a threshold of 10; it starts at most once per press.
                if (qAbs(d.x()) > threshold || qAbs(d.y()) > threshold) {
                    FContactDragPending = false;
                    const TVirtualFiles files = SelectedContactVirtualFiles();
                    if (!files.isEmpty() && FDrag(files, lvContacts))
                        Main.Log(QStringLiteral("Contact déposé hors de l'application (fichier .vcf)."));
                }
            }
        }
    }
    // Every event reaches the base filter, which returns false, so resize and mouse events still
    // go on to the view.
    return QObject::eventFilter(AWatched, AEvent);
}
