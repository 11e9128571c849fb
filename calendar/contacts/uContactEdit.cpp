/*
 * Builds the contact window's four-row form and its button band, then takes one contact through
 * creation, editing, deletion or a move to another account. ShowForCreate and ShowForEdit each
 * build a fresh window, set FMode, the account list and the fields, and show it. The button
 * handlers then read the trimmed fields, check them, call the contact back end synchronously and
 * mirror each write into the contacts cache with UpsertContactRow or DeleteContactRow. FListed
 * keeps the combo box's accounts in its order, so ChosenAccount can map an index back to an entry.
 * FCachedEmails lets Addresses keep a contact's other addresses on edit and move. A successful
 * write runs the saved callback and closes the window; a thrown std::exception becomes an error
 * dialog and leaves the window open.
 */
#include "uContactEdit.h"

#include "ServiceCommon.h"
#include "uBackgroundTasks.h"
#include "uContactsBackend.h"
#include "uContactsLogic.h"
#include "uDialogService.h"
#include "uMailboxTypes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Warning dialog with No as the default answer, so pressing Enter declines; true only for an
// explicit Yes.
bool AskYesNo(const QString &AQuestion)
{
    return DialogService().MessageDialog(AQuestion, mtWarning, {mbYes, mbNo}, mbNo) == mrYes;
}

// Error dialog with a single OK; each caller returns after it, so the window stays open with its
// fields as typed.
void ShowError(const QString &AText)
{
    DialogService().MessageDialog(AText, mtError, {mbOK}, mbOK);
}

} // namespace

TfrmContactEdit::TfrmContactEdit() : TContactWindow(QStringLiteral("frmContactEdit"))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *grid = new QGridLayout(pnlHeader);
    grid->setContentsMargins(16, 14, 16, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Puts a caption in column 0 and its field in column 1 of grid row ARow, with the label linked
    // to the field as its buddy.
    const auto row = [&](int ARow, const QString &ACaption, const QString &ALabelName, QWidget *AField) {
        auto *label = new QLabel(ACaption, pnlHeader);
        label->setObjectName(ALabelName);
        label->setBuddy(AField);
        grid->addWidget(label, ARow, 0);
        grid->addWidget(AField, ARow, 1);
    };
    cboMailbox = new QComboBox(pnlHeader);
    cboMailbox->setObjectName(QStringLiteral("cboMailbox"));
    edtDisplayName = new QLineEdit(pnlHeader);
    edtDisplayName->setObjectName(QStringLiteral("edtDisplayName"));
    edtEmail = new QLineEdit(pnlHeader);
    edtEmail->setObjectName(QStringLiteral("edtEmail"));
    edtPhone = new QLineEdit(pnlHeader);
    edtPhone->setObjectName(QStringLiteral("edtPhone"));
    row(0, QStringLiteral("Compte :"), QStringLiteral("lblMailboxCaption"), cboMailbox);
    row(1, QStringLiteral("Nom :"), QStringLiteral("lblNameCaption"), edtDisplayName);
    row(2, QStringLiteral("Email :"), QStringLiteral("lblEmailCaption"), edtEmail);
    row(3, QStringLiteral("Téléphone :"), QStringLiteral("lblPhoneCaption"), edtPhone);
    // Captions get at least 80 pixels and column 1 takes all the extra width, so the fields widen
    // with the window.
    grid->setColumnMinimumWidth(0, 80);
    grid->setColumnStretch(1, 1);
    // Stretch 1 gives the header all the spare height, while the button band keeps the fixed
    // height set by MakeButtonPanel.
    root->addWidget(pnlHeader, 1);

    root->addWidget(MakeButtonPanel());
    btnDelete = AddButton(QStringLiteral("Supprimer"), QStringLiteral("btnDelete"));
    btnMove = AddButton(QStringLiteral("Déplacer..."), QStringLiteral("btnMove"));
    // The cast relies on MakeButtonPanel having given pnlButtons a QHBoxLayout. AddButton appends
    // in call order, so Delete and Move sit left of this stretch and Save and Cancel sit at the
    // right edge.
    static_cast<QHBoxLayout *>(pnlButtons->layout())->addStretch(1);
    btnSave = AddButton(QStringLiteral("Enregistrer"), QStringLiteral("btnSave"));
    btnCancel = AddButton(QStringLiteral("Annuler"), QStringLiteral("btnCancel"));
    // AddButton turns auto-default off for every button, so Save alone is the default and Enter in
    // a line edit triggers it.
    btnSave->setDefault(true);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnMove, &QPushButton::clicked, this, [this] { btnMoveClick(); });
    // Cancel only closes: delete-on-close frees the window, and the saved callback is not run.
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

// Keeps a pointer to AMailboxes rather than the list itself, and stores one raw entry pointer per
// combo item.
TfrmContactEdit *TfrmContactEdit::ShowForCreate(const TAccountList &AMailboxes, TMailboxEntry *APreferredEntry,
                                                TContactSavedEvent AOnSaved)
{
    auto *form = new TfrmContactEdit();
    form->FMode = cemCreate;
    form->FMailboxes = &AMailboxes;
    form->FOnSaved = std::move(AOnSaved);
    form->setWindowTitle(QStringLiteral("Nouveau contact"));
    // FListed and the combo box are filled in the same order, so combo index i names FListed[i];
    // ChosenAccount depends on this.
    for (const auto &entry : AMailboxes) {
        form->FListed << entry.get();
        form->cboMailbox->addItem(entry->DisplayLabel);
    }
    // indexOf gives -1 when APreferredEntry is null or not listed, and the first account is then
    // chosen. With an empty list, ChosenAccount finds no valid index and saving shows the account
    // error.
    const qsizetype preferred = form->FListed.indexOf(APreferredEntry);
    form->cboMailbox->setCurrentIndex(preferred >= 0 ? int(preferred) : 0);
    // A contact not yet created has no id to delete or move, so both buttons are hidden.
    form->btnDelete->hide();
    form->btnMove->hide();
    form->btnSave->setText(QStringLiteral("Créer"));
    form->ShowCentred(460, 218);
    return form;
}

TfrmContactEdit *TfrmContactEdit::ShowForEdit(TMailboxEntry *AEntry, const TContactRow &ARow,
                                              const TAccountList &AMailboxes, TContactSavedEvent AOnSaved)
{
    // Returns null without building a window when there is no account or the row has no id, since
    // every later write needs both.
    if (!AEntry || ARow.ContactId.isEmpty())
        return nullptr;
    auto *form = new TfrmContactEdit();
    form->FMode = cemEdit;
    form->FEntry = AEntry;
    form->FContactId = ARow.ContactId;
    // Keeps the row's whole address list; Addresses later puts the field's address first among
    // these.
    form->FCachedEmails = ARow.Emails;
    form->FMailboxes = &AMailboxes;
    form->FOnSaved = std::move(AOnSaved);
    form->setWindowTitle(QStringLiteral("Modifier le contact"));
    form->FListed << AEntry;
    // Only the contact's own account is listed and the box is disabled, so saving stays in that
    // account; a change of account goes through Move.
    form->cboMailbox->addItem(AEntry->DisplayLabel);
    form->cboMailbox->setCurrentIndex(0);
    form->cboMailbox->setEnabled(false);
    // Move needs a second account to go to, so it is shown only when there is more than one.
    form->btnMove->setVisible(AMailboxes.size() > 1);
    form->edtDisplayName->setText(ARow.DisplayName);
    // Only the first cached address is editable; the others stay in FCachedEmails.
    form->edtEmail->setText(FirstListItem(ARow.Emails));
    form->edtPhone->setText(ARow.Phone);
    form->ShowCentred(460, 218);
    return form;
}

// Searches the cached rows of mailbox AMailbox, not the server. In create mode AExcludedId is the
// still-empty FContactId.
QString TfrmContactEdit::FindContactByEmail(const QString &AMailbox, const QString &AAddress,
                                            const QString &AExcludedId)
{
    return FindContactInRows(GetContactsForMailbox(AMailbox), AAddress, AExcludedId);
}

TMailboxEntry *TfrmContactEdit::ChosenAccount() const
{
    // Edit mode always uses the fixed FEntry. Otherwise the combo index is checked against
    // FListed, and null comes back when no account is chosen (-1).
    if (FMode == cemEdit)
        return FEntry;
    const int index = cboMailbox->currentIndex();
    return index >= 0 && index < FListed.size() ? FListed[index] : nullptr;
}

QString TfrmContactEdit::Addresses(const QString &AFirst) const
{
    // In create mode this is the typed address alone. In edit mode the cached list is rebuilt with
    // AFirst first and joined back into one string, so the contact's other addresses survive an
    // edit or a move.
    return FMode == cemEdit ? JoinContactList(AddressesWithFirst(FCachedEmails, AFirst)) : AFirst;
}

void TfrmContactEdit::btnSaveClick()
{
    // All three fields are trimmed, so a name of only spaces counts as empty; the phone may be
    // left empty.
    const QString name = edtDisplayName->text().trimmed();
    const QString address = edtEmail->text().trimmed();
    const QString phone = edtPhone->text().trimmed();
    if (name.isEmpty()) {
        ShowError(QStringLiteral("Le nom est obligatoire."));
        edtDisplayName->setFocus();
        return;
    }
    if (address.isEmpty()) {
        ShowError(QStringLiteral("L'adresse email est obligatoire."));
        edtEmail->setFocus();
        return;
    }
    TMailboxEntry *account = ChosenAccount();
    if (!account) {
        ShowError(QStringLiteral("Choisis un compte."));
        return;
    }
    // The check runs against the chosen account's cache with this contact excluded, so re-saving a
    // contact's own address gives no warning; answering Yes saves anyway.
    const QString other = FindContactByEmail(account->Email, address, FContactId);
    if (!other.isEmpty()
        && !AskYesNo(QStringLiteral("Un autre contact utilise déjà l'adresse \"%1\" (\"%2\").\r\n\r\n"
                                    "Voulez-vous quand même enregistrer ce contact ?")
                         .arg(address, other)))
        return;

    try {
        TWaitCursor wait;
        const QString emails = Addresses(address);
        if (FMode == cemCreate) {
            // The cache row is written only when the server returned an id; with an empty id the
            // cache is left as it was, yet the window still closes as saved.
            const QString id = CreateAccountContact(account, name, emails, phone);
            if (!id.isEmpty())
                UpsertContactRow(account->Email, id, name, emails, phone, QString(), QString());
        } else {
            // Edit writes the server first, then the cache under the same id, so a server failure
            // leaves the cache untouched.
            UpdateAccountContact(account, FContactId, name, emails, phone);
            UpsertContactRow(account->Email, FContactId, name, emails, phone, QString(), QString());
        }
        wait.Release();
        SavedAndClose(FOnSaved);
    } catch (const std::exception &e) {
        // Any std::exception from the back end or the cache ends up here; the window stays open so
        // the user can retry.
        ShowError(QStringLiteral("Erreur enregistrement contact : ") + ServiceFailureText(e));
    }
}

void TfrmContactEdit::btnDeleteClick()
{
    // The button exists only in edit mode, where FEntry and FContactId are set. The server delete
    // runs before the cache delete, so a failure leaves the cached row in place.
    if (!AskYesNo(QStringLiteral("Supprimer définitivement le contact \"%1\" ?").arg(edtDisplayName->text())))
        return;
    try {
        TWaitCursor wait;
        DeleteAccountContact(FEntry, FContactId);
        DeleteContactRow(FEntry->Email, FContactId);
        wait.Release();
        SavedAndClose(FOnSaved);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erreur suppression contact : ") + ServiceFailureText(e));
    }
}

void TfrmContactEdit::btnMoveClick()
{
    TMailboxEntry *target = nullptr;
    // PickMailbox is given FEntry as the current account, fills target and returns false when the
    // user cancels; create mode never moves.
    if (FMode != cemEdit || !PickMailbox(this, *FMailboxes, FEntry, target))
        return;
    const QString name = edtDisplayName->text().trimmed();
    // The values come from the fields, so unsaved edits travel to the new account together with
    // the cached other addresses.
    const QString emails = Addresses(edtEmail->text().trimmed());
    const QString phone = edtPhone->text().trimmed();
    if (!AskYesNo(QStringLiteral("Déplacer ce contact vers \"%1\" ?").arg(target->DisplayLabel)))
        return;
    try {
        TWaitCursor wait;
        // The contact is created in the target account first, then the original is deleted on the
        // server and in the cache. The new row is cached only when an id came back.
        const QString newId = CreateAccountContact(target, name, emails, phone);
        DeleteAccountContact(FEntry, FContactId);
        DeleteContactRow(FEntry->Email, FContactId);
        if (!newId.isEmpty())
            UpsertContactRow(target->Email, newId, name, emails, phone, QString(), QString());
        wait.Release();
        SavedAndClose(FOnSaved);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erreur déplacement contact : ") + ServiceFailureText(e));
    }
}
