/*
 * Builds the group window: the account caption and group name on top, the member list on the left,
 * and the candidate contacts and a manual entry on the right. It edits one contact group's members
 * in memory. Both Show functions first check CanHaveContactGroups. Edit mode reads the account's
 * groups from the server and copies the matching group's id, change key, name and members into the
 * form. Each add or remove changes FMembers, and RefreshMemberList then rebuilds lbMembers from
 * it, so list rows and FMembers indices match. Save or delete sends the whole group in one
 * synchronous back-end call, runs the saved callback and closes the window.
 */
#include "uContactGroupEdit.h"

#include "ServiceCommon.h"
#include "uBackgroundTasks.h"
#include "uContactsBackend.h"
#include "uContactsLogic.h"
#include "uDialogService.h"
#include "uMailboxTypes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One-button message of the given kind, used here for errors, warnings and notices alike.
void Notice(const QString &AText, TMsgDlgType AKind)
{
    DialogService().MessageDialog(AText, AKind, {mbOK}, mbOK);
}

// Creates a named label parented to AParent; the caller places it in a layout.
QLabel *Caption(const QString &AText, const QString &AName, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

} // namespace

// FEntry is dereferenced at once for the account caption; both Show functions call
// CanHaveContactGroups on it before constructing.
TfrmContactGroupEdit::TfrmContactGroupEdit(TContactGroupEditMode AMode, TMailboxEntry *AEntry,
                                           TContactSavedEvent AOnSaved)
    : TContactWindow(QStringLiteral("frmContactGroupEdit")), FMode(AMode), FEntry(AEntry),
      FOnSaved(std::move(AOnSaved))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    // The header has a fixed 70 pixels, so the two member lists take all the extra height.
    pnlHeader->setFixedHeight(70);
    auto *header = new QGridLayout(pnlHeader);
    header->setContentsMargins(12, 10, 12, 6);
    header->setHorizontalSpacing(10);
    lblMailboxValue = Caption(FEntry->DisplayLabel, QStringLiteral("lblMailboxValue"), pnlHeader);
    edtGroupName = new QLineEdit(pnlHeader);
    edtGroupName->setObjectName(QStringLiteral("edtGroupName"));
    header->addWidget(Caption(QStringLiteral("Compte :"), QStringLiteral("lblMailboxCaption"), pnlHeader), 0, 0);
    header->addWidget(lblMailboxValue, 0, 1);
    header->addWidget(Caption(QStringLiteral("Nom du groupe :"), QStringLiteral("lblGroupNameCaption"), pnlHeader), 1, 0);
    header->addWidget(edtGroupName, 1, 1);
    header->setColumnStretch(1, 1);
    root->addWidget(pnlHeader);

    auto *pnlMembers = new QWidget(this);
    pnlMembers->setObjectName(QStringLiteral("pnlMembers"));
    auto *columns = new QHBoxLayout(pnlMembers);
    columns->setContentsMargins(12, 4, 12, 10);
    columns->setSpacing(12);

    auto *left = new QVBoxLayout();
    left->addWidget(Caption(QStringLiteral("Membres du groupe :"), QStringLiteral("lblMembersCaption"), pnlMembers));
    lbMembers = new QListWidget(pnlMembers);
    lbMembers->setObjectName(QStringLiteral("lbMembers"));
    left->addWidget(lbMembers, 1);
    btnRemoveMember = new QPushButton(QStringLiteral("Retirer la sélection"), pnlMembers);
    btnRemoveMember->setObjectName(QStringLiteral("btnRemoveMember"));
    // With auto-default off, focusing this button does not make it the default, so Enter still
    // triggers Save.
    btnRemoveMember->setAutoDefault(false);
    left->addWidget(btnRemoveMember);

    auto *right = new QVBoxLayout();
    right->addWidget(Caption(QStringLiteral("Contacts existants (double-clic pour ajouter) :"),
                             QStringLiteral("lblExistingCaption"), pnlMembers));
    lbExistingContacts = new QListWidget(pnlMembers);
    lbExistingContacts->setObjectName(QStringLiteral("lbExistingContacts"));
    right->addWidget(lbExistingContacts, 1);
    right->addSpacing(6);
    right->addWidget(Caption(QStringLiteral("Ajouter une adresse manuellement :"), QStringLiteral("lblNewCaption"),
                             pnlMembers));
    auto *manual = new QGridLayout();
    edtNewMemberName = new QLineEdit(pnlMembers);
    edtNewMemberName->setObjectName(QStringLiteral("edtNewMemberName"));
    edtNewMemberEmail = new QLineEdit(pnlMembers);
    edtNewMemberEmail->setObjectName(QStringLiteral("edtNewMemberEmail"));
    manual->addWidget(Caption(QStringLiteral("Nom"), QStringLiteral("lblNewNameCaption"), pnlMembers), 0, 0);
    manual->addWidget(edtNewMemberName, 0, 1);
    manual->addWidget(Caption(QStringLiteral("Email"), QStringLiteral("lblNewEmailCaption"), pnlMembers), 1, 0);
    manual->addWidget(edtNewMemberEmail, 1, 1);
    right->addLayout(manual);
    btnAddMember = new QPushButton(QStringLiteral("Ajouter le membre"), pnlMembers);
    btnAddMember->setObjectName(QStringLiteral("btnAddMember"));
    btnAddMember->setAutoDefault(false);
    right->addWidget(btnAddMember);

    // Both columns get stretch 1 and share the width equally.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    root->addWidget(pnlMembers, 1);

    root->addWidget(MakeButtonPanel());
    btnDelete = AddButton(QStringLiteral("Supprimer"), QStringLiteral("btnDelete"));
    // Delete stays left of the stretch, while Save and Cancel are pushed to the right edge.
    static_cast<QHBoxLayout *>(pnlButtons->layout())->addStretch(1);
    btnSave = AddButton(QStringLiteral("Enregistrer"), QStringLiteral("btnSave"));
    btnCancel = AddButton(QStringLiteral("Annuler"), QStringLiteral("btnCancel"));
    btnSave->setDefault(true);

    // Adding from the cache happens only by double click; the handler reads currentRow, which the
    // click has just set.
    connect(lbExistingContacts, &QListWidget::itemDoubleClicked, this, [this] { lbExistingContactsDblClick(); });
    connect(btnAddMember, &QPushButton::clicked, this, [this] { btnAddMemberClick(); });
    connect(btnRemoveMember, &QPushButton::clicked, this, [this] { btnRemoveMemberClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

// No server call is made: the members start empty and the candidates come from the cache.
TfrmContactGroupEdit *TfrmContactGroupEdit::ShowForCreate(TMailboxEntry *AEntry, TContactSavedEvent AOnSaved)
{
    if (!CanHaveContactGroups(AEntry))
        return nullptr;
    auto *form = new TfrmContactGroupEdit(cgemCreate, AEntry, std::move(AOnSaved));
    form->setWindowTitle(QStringLiteral("Nouveau groupe de contacts"));
    form->btnDelete->hide();
    form->btnSave->setText(QStringLiteral("Créer"));
    form->LoadExistingContacts();
    form->RefreshMemberList();
    form->ShowCentred(520, 460);
    return form;
}

TfrmContactGroupEdit *TfrmContactGroupEdit::ShowForEdit(TMailboxEntry *AEntry, const QString &AItemId,
                                                        TContactSavedEvent AOnSaved)
{
    if (!CanHaveContactGroups(AEntry) || AItemId.isEmpty())
        return nullptr;
    // The groups are read afresh so the change key and members are current. A read failure shows
    // an error and returns null before any window exists.
    QList<TEwsDistList> groups;
    try {
        TWaitCursor wait;
        groups = ListAccountContactGroups(AEntry);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur chargement du groupe : ") + ServiceFailureText(e), mtError);
        return nullptr;
    }
    const TEwsDistList *group = nullptr;
    // Ids are compared without regard to case, and the first match wins. group points into the
    // local list, so its fields are copied into the form before groups goes out of scope.
    for (const TEwsDistList &g : groups)
        if (g.Id.compare(AItemId, Qt::CaseInsensitive) == 0) {
            group = &g;
            break;
        }
    if (!group) {
        Notice(QStringLiteral("Ce groupe de contacts n'existe plus (supprimé ou modifié entre-temps)."), mtWarning);
        return nullptr;
    }
    auto *form = new TfrmContactGroupEdit(cgemEdit, AEntry, std::move(AOnSaved));
    form->FItemId = group->Id;
    form->FChangeKey = group->ChangeKey;
    form->FMembers = group->Members;
    form->setWindowTitle(QStringLiteral("Modifier le groupe de contacts"));
    form->edtGroupName->setText(group->DisplayName);
    form->btnSave->setText(QStringLiteral("Enregistrer"));
    form->LoadExistingContacts();
    form->RefreshMemberList();
    form->ShowCentred(520, 460);
    return form;
}

void TfrmContactGroupEdit::LoadExistingContacts()
{
    // FExistingContacts and the list are filled in the same order, so a list row index is a
    // FExistingContacts index. Each line shows the name and the first cached address.
    FExistingContacts = GroupCandidateRows(GetContactsForMailbox(FEntry->Email));
    lbExistingContacts->clear();
    for (const TContactRow &row : FExistingContacts)
        lbExistingContacts->addItem(ContactLine(row.DisplayName, FirstListItem(row.Emails)));
}

void TfrmContactGroupEdit::RefreshMemberList()
{
    // Rebuilds every row from FMembers, so row i is always FMembers[i]; btnRemoveMemberClick
    // relies on this.
    lbMembers->clear();
    for (const TEwsContactRef &member : FMembers)
        lbMembers->addItem(ContactLine(member.Name, member.EmailAddress));
}

bool TfrmContactGroupEdit::AddMember(const QString &AName, const QString &AAddress)
{
    // AddGroupMember returns false when it refuses the member, which the callers report as already
    // a member; the list is then not redrawn.
    if (!AddGroupMember(FMembers, AName, AAddress))
        return false;
    RefreshMemberList();
    return true;
}

void TfrmContactGroupEdit::lbExistingContactsDblClick()
{
    const int index = lbExistingContacts->currentRow();
    // currentRow is -1 with no selection; the bounds check also covers a row beyond
    // FExistingContacts.
    if (index < 0 || index >= FExistingContacts.size())
        return;
    const TContactRow &row = FExistingContacts[index];
    if (!AddMember(row.DisplayName, FirstListItem(row.Emails)))
        Notice(QStringLiteral("Ce contact est déjà membre du groupe."), mtInformation);
}

void TfrmContactGroupEdit::btnAddMemberClick()
{
    // The name may be empty and only the address is required. On success both fields are cleared
    // and focus returns to the name for the next entry; on a refusal they are kept.
    const QString name = edtNewMemberName->text().trimmed();
    const QString address = edtNewMemberEmail->text().trimmed();
    if (address.isEmpty()) {
        Notice(QStringLiteral("L'adresse email est obligatoire."), mtError);
        edtNewMemberEmail->setFocus();
        return;
    }
    if (!AddMember(name, address)) {
        Notice(QStringLiteral("Cette adresse est déjà membre du groupe."), mtInformation);
        return;
    }
    edtNewMemberName->clear();
    edtNewMemberEmail->clear();
    edtNewMemberName->setFocus();
}

void TfrmContactGroupEdit::btnRemoveMemberClick()
{
    const int index = lbMembers->currentRow();
    if (index < 0 || index >= FMembers.size())
        return;
    // Removes by the selected row index, which is valid because the rows follow FMembers order.
    // Nothing reaches the server until Save.
    FMembers.removeAt(index);
    RefreshMemberList();
}

void TfrmContactGroupEdit::SetButtonsEnabled(bool AEnabled, bool AWithDelete)
{
    // Add and Remove stay enabled throughout. AWithDelete lets create mode leave the hidden Delete
    // button alone.
    btnSave->setEnabled(AEnabled);
    btnCancel->setEnabled(AEnabled);
    if (AWithDelete)
        btnDelete->setEnabled(AEnabled);
}

void TfrmContactGroupEdit::btnSaveClick()
{
    const QString name = edtGroupName->text().trimmed();
    if (name.isEmpty()) {
        Notice(QStringLiteral("Le nom du groupe est obligatoire."), mtError);
        edtGroupName->setFocus();
        return;
    }
    // An empty member list is saved only after an explicit Yes; No is the default answer.
    if (FMembers.isEmpty()
        && DialogService().MessageDialog(QStringLiteral("Ce groupe ne contient aucun membre.\r\n\r\n"
                                                        "Voulez-vous quand même l'enregistrer ?"),
                                         mtConfirmation, {mbYes, mbNo}, mbNo)
               != mrYes)
        return;

    // The buttons are disabled for the synchronous call and re-enabled afterwards whatever the
    // outcome, Delete only in edit mode.
    SetButtonsEnabled(false, true);
    try {
        TWaitCursor wait;
        if (FMode == cgemCreate) {
            // An empty returned id is turned into an exception, so it reaches the same error
            // dialog as a server failure and keeps the window open.
            if (CreateAccountContactGroup(FEntry, name, FMembers).isEmpty())
                throw Exception(QStringLiteral("Le serveur n'a renvoyé aucun identifiant pour le groupe cré."));
        } else {
            // Sends the name and the full member list together with FItemId and FChangeKey in a
            // single call.
            UpdateAccountContactGroup(FEntry, FItemId, FChangeKey, name, FMembers);
        }
        wait.Release();
        SavedAndClose(FOnSaved);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur enregistrement du groupe : ") + ServiceFailureText(e), mtError);
    }
    SetButtonsEnabled(true, FMode == cgemEdit);
}

void TfrmContactGroupEdit::btnDeleteClick()
{
    // The button is shown only in edit mode, so FItemId and FChangeKey are those read at opening.
    if (DialogService().MessageDialog(
            QStringLiteral("Supprimer définitivement le groupe \"%1\" ?").arg(edtGroupName->text()), mtWarning,
            {mbYes, mbNo}, mbNo)
        != mrYes)
        return;
    SetButtonsEnabled(false, true);
    try {
        TWaitCursor wait;
        DeleteAccountContactGroup(FEntry, FItemId, FChangeKey);
        wait.Release();
        SavedAndClose(FOnSaved);
    } catch (const std::exception &e) {
        Notice(QStringLiteral("Erreur suppression du groupe : ") + ServiceFailureText(e), mtError);
    }
    // Re-enables all three buttons, Delete included, since this path exists only in edit mode.
    SetButtonsEnabled(true, true);
}
