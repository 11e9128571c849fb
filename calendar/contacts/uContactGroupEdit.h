#pragma once
// The window in which the user creates, edits or deletes a contact group of
// one account (a distribution list of a Microsoft 365 mailbox, a group card
// of a JMAP account): a name and members, each a name and an address, added
// from the account's cached contacts by a double click or typed by hand. The
// members are edited in memory and written as a whole through the contact
// back end; edit mode sends the change key read at opening. Each call opens
// one non-modal window; server calls are synchronous, under the hourglass.

#include "EwsClient.h"
#include "uContactWindow.h"
#include "uContactsStore.h"

#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TMailboxEntry;

enum TContactGroupEditMode { cgemCreate, cgemEdit };

class TfrmContactGroupEdit : public TContactWindow
{
public:
    // A new group of AEntry; nothing (null) unless the account can have groups.
    static TfrmContactGroupEdit *ShowForCreate(TMailboxEntry *AEntry, TContactSavedEvent AOnSaved);
    // The group AItemId, read afresh from the server; nothing (null) unless
    // the account can have groups and the id is set, and no window when the
    // list cannot be read or the group is gone (each told in a dialog).
    static TfrmContactGroupEdit *ShowForEdit(TMailboxEntry *AEntry, const QString &AItemId,
                                             TContactSavedEvent AOnSaved);

    void lbExistingContactsDblClick();
    void btnAddMemberClick();
    void btnRemoveMemberClick();
    void btnSaveClick();
    void btnDeleteClick();

    const QList<TEwsContactRef> &Members() const { return FMembers; }

    QLabel *lblMailboxValue = nullptr;
    QLineEdit *edtGroupName = nullptr;
    QListWidget *lbMembers = nullptr;
    QPushButton *btnRemoveMember = nullptr;
    QListWidget *lbExistingContacts = nullptr;
    QLineEdit *edtNewMemberName = nullptr;
    QLineEdit *edtNewMemberEmail = nullptr;
    QPushButton *btnAddMember = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    TfrmContactGroupEdit(TContactGroupEditMode AMode, TMailboxEntry *AEntry, TContactSavedEvent AOnSaved);
    void RefreshMemberList();
    void LoadExistingContacts();
    bool AddMember(const QString &AName, const QString &AAddress);
    void SetButtonsEnabled(bool AEnabled, bool AWithDelete);

    TContactGroupEditMode FMode;
    TMailboxEntry *FEntry;
    QString FItemId;
    QString FChangeKey;
    QList<TEwsContactRef> FMembers;
    QList<TContactRow> FExistingContacts;
    TContactSavedEvent FOnSaved;
};
