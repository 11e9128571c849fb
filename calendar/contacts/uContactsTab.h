#pragma once
// The main window's "Contacts" page: the account tree on the left, the
// selected account's cached contacts (with its contact groups in front) in
// the list, the ribbon's commands (new, edit, delete, move, new group,
// refresh), the search across accounts, the sort, the column chooser and the
// copy or drag of a contact out as a ".vcf" file. Runs on the user-interface
// thread except the refresh's server work.

#include "uContactsStore.h"
#include "uShellDataObject.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TMailboxEntry;
class TfrmMain;

class TContactsTab : public QObject
{
public:
    explicit TContactsTab(TfrmMain &AMain);

    // ---- What the window calls ----
    void FillContactsSearchMailboxes();
    QList<TMailboxEntry *> ContactsTreeAccounts() const;
    TMailboxEntry *SelectedContactsAccount() const;
    void ReloadSelectedMailboxContacts();

    // ---- Loading and the list ----
    void tvContactsMailboxesChange();
    void LoadContactsForMailbox(TMailboxEntry *AEntry);
    QList<TContactRow> ContactGroupRows(TMailboxEntry *AEntry);
    void FillContactsList();
    void UpdateContactButtons();
    void SelectContactsSearchMailbox(TMailboxEntry *AEntry);
    // The row of the selected item (empty id when none).
    TContactRow SelectedRow() const;
    bool HasSelectedRow() const;
    void ApplyContactWidths();

    // ---- Commands ----
    void btnContactsNewClick();
    void btnContactsNewGroupClick();
    void btnContactsEditClick();
    void btnContactsDeleteClick();
    void btnContactsMoveClick();
    void btnContactsSearchClick();
    void btnRefreshContactsClick();
    void lvContactsColumnClick(int AColumn);
    void ContactsColumnsMenuItemClick(int AColumn);
    void CopySelectedContact();

    // The selected contact as one ".vcf" file; none for no row or a group.
    TVirtualFiles SelectedContactVirtualFiles() const;
    // How copies and drags reach the desktop (tests replace them).
    using TShellTransfer = std::function<bool(const TVirtualFiles &, QObject *)>;
    void SetShellTransfers(TShellTransfer ACopy, TShellTransfer ADrag)
    {
        FCopy = std::move(ACopy);
        FDrag = std::move(ADrag);
    }

    QLabel *lblContactsCount = nullptr;
    QTreeWidget *lvContacts = nullptr;
    QComboBox *cboContactsSearchMailbox = nullptr;
    QLineEdit *edtContactsSearch = nullptr;

    QList<TContactRow> FContactsAllRows;
    int FContactsSortColumn = -1;
    bool FContactsSortAscending = true;
    bool FResizingContactsColumns = false;
    bool FContactDragPending = false;
    QPoint FContactDragStart;
    bool FContactsRefreshBusy = false;
    // The parts of the list its filter watches, kept when it is installed:
    // while the list is being destroyed their events still pass through the
    // filter, and the list may no longer be asked for its parts then.
    QObject *FContactsHeader = nullptr;
    QObject *FContactsViewport = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void ConnectControls();
    void ShowRows(const QList<TContactRow> &ARows);
    void ShowContactsColumnsMenu(const QPoint &AScreenPos);
    void ReloadAccount(TMailboxEntry *AEntry);
    TMailboxEntry *EntryById(uint64_t AInstanceId) const;

    TfrmMain &Main;
    TShellTransfer FCopy, FDrag;
};
