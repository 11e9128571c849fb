#pragma once
// The window in which the user creates a contact in an account, or edits,
// deletes or moves a cached contact: a name, an address and a phone number.
// It writes through the contact back end, then updates the contacts cache at
// once. Each call opens one non-modal window; server calls are synchronous,
// under the hourglass, on the user-interface thread.
//
// Editing changes the contact's first address and keeps its others; a move
// takes every address and number to the new account.

#include "uContactWindow.h"
#include "uContactsStore.h"
#include "uPickMailbox.h"

#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class TMailboxEntry;

enum TContactEditMode { cemCreate, cemEdit };

class TfrmContactEdit : public TContactWindow
{
public:
    // A new contact; the account list offers every account of AMailboxes
    // (an account without contacts is refused at saving), APreferredEntry
    // chosen (else the first). AMailboxes must outlive the window.
    static TfrmContactEdit *ShowForCreate(const TAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                          TContactSavedEvent AOnSaved);
    // A cached contact of AEntry; nothing (null) without account or id.
    static TfrmContactEdit *ShowForEdit(TMailboxEntry *AEntry, const TContactRow &ARow,
                                        const TAccountList &AMailboxes, TContactSavedEvent AOnSaved);
    // The display name of another cached contact of the mailbox using the
    // address (ignoring case), AExcludedId not counted; '' when none.
    static QString FindContactByEmail(const QString &AMailbox, const QString &AAddress, const QString &AExcludedId);

    void btnSaveClick();
    void btnDeleteClick();
    void btnMoveClick();

    QComboBox *cboMailbox = nullptr;
    QLineEdit *edtDisplayName = nullptr;
    QLineEdit *edtEmail = nullptr;
    QLineEdit *edtPhone = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnMove = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    TfrmContactEdit();
    TMailboxEntry *ChosenAccount() const;
    // The addresses the contact keeps with the field's address first.
    QString Addresses(const QString &AFirst) const;

    TContactEditMode FMode = cemCreate;
    const TAccountList *FMailboxes = nullptr;
    TMailboxEntry *FEntry = nullptr;
    QString FContactId;
    // Edit mode: the addresses the contact had at opening.
    QString FCachedEmails;
    TContactSavedEvent FOnSaved;
    QList<TMailboxEntry *> FListed; // the accounts of cboMailbox, in its order
};
