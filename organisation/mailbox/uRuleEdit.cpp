/*
 * Edits one inbox rule in a modal dialog. Execute builds the window and fills the category list
 * from the server, and for an existing rule it copies the rule's JSON into the controls through
 * RuleToForm. On OK, Form reads the controls back into a TRuleForm; CheckRuleForm may then refuse
 * it or ask for confirmations, RuleFormToBody builds the JSON, and the client creates or updates
 * the rule. The dialog is accepted only after the server call succeeds. FChosenFolderId carries
 * the target folder from the picker, or from the loaded rule, to saving, because the folder label
 * only shows a name or a placeholder.
 */
#include "uRuleEdit.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDialogStyle.h"
#include "uFolderPicker.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uPermissions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

bool TfrmRuleEdit::Execute(TMailboxEntry *AEntry, const QString &AExistingRuleId, const TJson *AExistingRule,
                           int ASequence)
{
    // Without an entry or a client nothing opens, and false reports that nothing was saved.
    if (!AEntry || !AEntry->Client)
        return false;
    TfrmRuleEdit window(AEntry, AExistingRuleId, ASequence);
    // Categories are loaded before the rule so that LoadRuleIntoForm can find the rule's category
    // in the list, or add it.
    window.LoadCategories();
    // An empty id means a new rule; btnOKClick makes the same test on FExistingRuleId to choose
    // between creating and updating.
    if (AExistingRuleId.isEmpty()) {
        window.setWindowTitle(QStringLiteral("Nouvelle règle"));
    } else {
        window.setWindowTitle(QStringLiteral("Modifier la règle"));
        // An existing id given without its JSON opens the form with its defaults, and saving still
        // updates the rule of that id.
        if (AExistingRule)
            window.LoadRuleIntoForm(*AExistingRule);
    }
    return window.exec() == QDialog::Accepted;
}

TfrmRuleEdit::TfrmRuleEdit(TMailboxEntry *AEntry, const QString &AExistingRuleId, int ASequence, QWidget *AParent)
    : QDialog(AParent), FEntry(AEntry), FExistingRuleId(AExistingRuleId), FSequence(ASequence)
{
    setObjectName(QStringLiteral("frmRuleEdit"));
    // CustomizeWindowHint turns the default decorations off, so the window keeps only its title,
    // its system menu and its close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QFont f = font();
    // Segoe UI is tried first, with the current family as the fallback.
    f.setFamilies({QStringLiteral("Segoe UI"), f.family()});
    setFont(f);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 10);
    body->setSpacing(6);
    root->addLayout(body, 1);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Nom :"), this));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    nameRow->addWidget(edtName, 1);
    body->addLayout(nameRow);
    chkActive = new QCheckBox(QStringLiteral("Règle active"), this);
    chkActive->setObjectName(QStringLiteral("chkActive"));
    chkActive->setChecked(true);
    body->addWidget(chkActive);

    auto *lblConditionGroup = new QLabel(QStringLiteral("Condition :"), this);
    lblConditionGroup->setStyleSheet(QStringLiteral("font-weight: bold"));
    body->addWidget(lblConditionGroup);
    auto *conditionRow = new QHBoxLayout;
    cboConditionType = new QComboBox(this);
    cboConditionType->setObjectName(QStringLiteral("cboConditionType"));
    cboConditionType->addItems(RuleConditionCaptions());
    // Form and LoadRuleIntoForm use this combo's index directly as the rule's condition kind, so
    // the captions' order must follow the rc constants.
    cboConditionType->setCurrentIndex(rcSenderContains);
    conditionRow->addWidget(cboConditionType);
    edtConditionValue = new QLineEdit(this);
    edtConditionValue->setObjectName(QStringLiteral("edtConditionValue"));
    conditionRow->addWidget(edtConditionValue, 1);
    body->addLayout(conditionRow);

    auto *lblActionGroup = new QLabel(QStringLiteral("Actions :"), this);
    lblActionGroup->setStyleSheet(QStringLiteral("font-weight: bold"));
    body->addWidget(lblActionGroup);
    auto *actions = new QGridLayout;
    actions->setColumnStretch(2, 1);
    chkMoveToFolder = new QCheckBox(QStringLiteral("Déplacer vers un dossier"), this);
    chkMoveToFolder->setObjectName(QStringLiteral("chkMoveToFolder"));
    btnChooseFolder = new QPushButton(QStringLiteral("Choisir..."), this);
    btnChooseFolder->setObjectName(QStringLiteral("btnChooseFolder"));
    // Turned off so that Enter in a field does not open the folder picker.
    btnChooseFolder->setAutoDefault(false);
    lblChosenFolder = new QLabel(this);
    lblChosenFolder->setObjectName(QStringLiteral("lblChosenFolder"));
    lblChosenFolder->setWordWrap(true);
    actions->addWidget(chkMoveToFolder, 0, 0);
    actions->addWidget(btnChooseFolder, 0, 1);
    actions->addWidget(lblChosenFolder, 0, 2);
    chkMarkAsRead = new QCheckBox(QStringLiteral("Marquer comme lu"), this);
    chkMarkAsRead->setObjectName(QStringLiteral("chkMarkAsRead"));
    actions->addWidget(chkMarkAsRead, 1, 0, 1, 3);
    chkCategorize = new QCheckBox(QStringLiteral("Catégoriser :"), this);
    chkCategorize->setObjectName(QStringLiteral("chkCategorize"));
    cboCategory = new QComboBox(this);
    cboCategory->setObjectName(QStringLiteral("cboCategory"));
    actions->addWidget(chkCategorize, 2, 0);
    actions->addWidget(cboCategory, 2, 1, 1, 2);
    chkDeleteMessage = new QCheckBox(QStringLiteral("Supprimer le message"), this);
    chkDeleteMessage->setObjectName(QStringLiteral("chkDeleteMessage"));
    actions->addWidget(chkDeleteMessage, 3, 0, 1, 3);
    chkForward = new QCheckBox(QStringLiteral("Transférer vers :"), this);
    chkForward->setObjectName(QStringLiteral("chkForward"));
    edtForwardTo = new QLineEdit(this);
    edtForwardTo->setObjectName(QStringLiteral("edtForwardTo"));
    edtForwardTo->setPlaceholderText(QStringLiteral("prenom.nom@exemple.fr"));
    edtForwardTo->setToolTip(QStringLiteral("Exemple : prenom.nom@exemple.fr"));
    actions->addWidget(chkForward, 4, 0);
    actions->addWidget(edtForwardTo, 4, 1, 1, 2);
    body->addLayout(actions);

    // UpdateActionStates reaches this group through rbRedirect->parentWidget(), so both radio
    // buttons must stay direct children of it.
    auto *rgForwardMode = new QGroupBox(QStringLiteral("Mode"), this);
    rgForwardMode->setObjectName(QStringLiteral("rgForwardMode"));
    auto *modes = new QVBoxLayout(rgForwardMode);
    rbRedirect = new QRadioButton(QStringLiteral("Rediriger (l'expéditeur d'origine est conservé - recommandé)"),
                                  rgForwardMode);
    rbForward = new QRadioButton(QStringLiteral("Transférer (nouveau message, envoyé en votre nom)"), rgForwardMode);
    rbRedirect->setChecked(true);
    modes->addWidget(rbRedirect);
    modes->addWidget(rbForward);
    body->addWidget(rgForwardMode);
    auto *lblForwardKeepCopyHint = new QLabel(
        QStringLiteral("Astuce : cochez aussi \"Supprimer le message\" ci-dessus pour ne garder aucune copie dans "
                       "ce compte."),
        this);
    lblForwardKeepCopyHint->setObjectName(QStringLiteral("lblForwardKeepCopyHint"));
    lblForwardKeepCopyHint->setWordWrap(true);
    lblForwardKeepCopyHint->setStyleSheet(QStringLiteral("color: grey; font-style: italic"));
    body->addWidget(lblForwardKeepCopyHint);
    chkStopProcessing = new QCheckBox(QStringLiteral("Arrêter le traitement des règles suivantes"), this);
    chkStopProcessing->setObjectName(QStringLiteral("chkStopProcessing"));
    chkStopProcessing->setChecked(true);
    body->addWidget(chkStopProcessing);
    body->addStretch(1);

    // Must run before the connections below, which use btnOK and btnCancel.
    QWidget *pnlButtons = AddOkCancelBand(this, root, btnOK, btnCancel);

    // These signals also fire on programmatic changes, so LoadRuleIntoForm's setChecked and
    // setCurrentIndex calls run the same handlers.
    connect(cboConditionType, &QComboBox::currentIndexChanged, this, [this] { UpdateConditionValueState(); });
    connect(chkMoveToFolder, &QCheckBox::toggled, this, [this] { chkMoveToFolderClick(); });
    connect(btnChooseFolder, &QPushButton::clicked, this, [this] { btnChooseFolderClick(); });
    connect(chkCategorize, &QCheckBox::toggled, this, [this] { UpdateActionStates(); });
    connect(chkForward, &QCheckBox::toggled, this, [this] { UpdateActionStates(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    lblChosenFolder->setText(kRuleNoFolderLabel);
    // These two calls give the initial enabled state that matches the default checks: sender
    // condition on, every action box off.
    UpdateConditionValueState();
    UpdateActionStates();
    setFixedSize(480, 490);
    ApplyDialogStyle(this, pnlButtons);
    PlaceDialogOnScreen(this);
}

void TfrmRuleEdit::LoadCategories()
{
    // Clearing first keeps a second call from duplicating entries.
    cboCategory->clear();
    if (!FEntry || !FEntry->Client)
        return;
    try {
        TWaitCursor wait;
        const TGraphJsonPtr answer = FEntry->Client->GetMasterCategories(FEntry->Email);
        // Anything but an object holding a "value" array leaves the list empty, and categories
        // without a display name are skipped.
        if (answer && answer->is_object() && answer->contains("value") && (*answer)["value"].is_array())
            for (const TJson &category : (*answer)["value"]) {
                const QString name = JsonStr(category, QStringLiteral("displayName"), QString());
                if (!name.isEmpty())
                    cboCategory->addItem(name);
            }
    } catch (...) {
        // Without the mailbox's categories the list stays as it is.
    }
    // The first category is preselected so that ticking "Catégoriser" without touching the list
    // still names one.
    if (cboCategory->count() > 0)
        cboCategory->setCurrentIndex(0);
}

void TfrmRuleEdit::LoadRuleIntoForm(const TJson &ARule)
{
    const TRuleForm form = RuleToForm(ARule);
    edtName->setText(form.Name);
    chkActive->setChecked(form.Active);
    cboConditionType->setCurrentIndex(form.Condition);
    // The value is written after the state update because that update clears the field for
    // conditions that take no text.
    UpdateConditionValueState();
    edtConditionValue->setText(form.ConditionValue);
    chkMoveToFolder->setChecked(form.MoveToFolder);
    if (form.MoveToFolder) {
        // The rule carries only the folder's id, so the id is kept and the label says a folder is
        // already chosen instead of naming it.
        FChosenFolderId = form.FolderId;
        FChosenFolderLabel.clear();
        lblChosenFolder->setText(kRuleFolderKeptLabel);
    }
    chkDeleteMessage->setChecked(form.DeleteMessage);
    chkMarkAsRead->setChecked(form.MarkAsRead);
    chkCategorize->setChecked(form.Categorize);
    if (form.Categorize && !form.Category.isEmpty()) {
        // A category the mailbox's list lacks is still the rule's: saving the
        // rule unchanged must not put another one in its place.
        if (cboCategory->findText(form.Category) < 0)
            cboCategory->addItem(form.Category);
        // Done after the possible addition, so findText cannot return -1 here.
        cboCategory->setCurrentIndex(cboCategory->findText(form.Category));
    }
    chkForward->setChecked(form.Forward);
    if (form.Forward) {
        edtForwardTo->setText(form.ForwardTo);
        (form.ForwardMode == fmForward ? rbForward : rbRedirect)->setChecked(true);
    }
    chkStopProcessing->setChecked(form.StopProcessing);
    // Brings the enabled states in line with all the checks set above.
    UpdateActionStates();
}

TRuleForm TfrmRuleEdit::Form() const
{
    TRuleForm form;
    form.Name = edtName->text();
    form.Active = chkActive->isChecked();
    form.Condition = cboConditionType->currentIndex();
    form.ConditionValue = edtConditionValue->text();
    form.MoveToFolder = chkMoveToFolder->isChecked();
    // The saved folder comes from the member, not from the label, which may only hold a
    // placeholder.
    form.FolderId = FChosenFolderId;
    form.MarkAsRead = chkMarkAsRead->isChecked();
    form.Categorize = chkCategorize->isChecked();
    // An empty category list gives index -1 and an empty category, which CheckRuleForm and
    // RuleFormToBody treat as no category.
    form.Category = cboCategory->currentIndex() >= 0 ? cboCategory->currentText() : QString();
    form.DeleteMessage = chkDeleteMessage->isChecked();
    form.Forward = chkForward->isChecked();
    form.ForwardTo = edtForwardTo->text();
    form.ForwardMode = rbForward->isChecked() ? fmForward : fmRedirect;
    form.StopProcessing = chkStopProcessing->isChecked();
    return form;
}

void TfrmRuleEdit::UpdateConditionValueState()
{
    const bool text = IsTextCondition(cboConditionType->currentIndex());
    edtConditionValue->setEnabled(text);
    // Text left over from a text condition is cleared, so the field does not show a value the new
    // kind does not use.
    if (!text)
        edtConditionValue->clear();
}

void TfrmRuleEdit::UpdateActionStates()
{
    btnChooseFolder->setEnabled(chkMoveToFolder->isChecked());
    cboCategory->setEnabled(chkCategorize->isChecked());
    edtForwardTo->setEnabled(chkForward->isChecked());
    // Enabling the parent group switches both mode radio buttons at once.
    rbRedirect->parentWidget()->setEnabled(chkForward->isChecked());
}

void TfrmRuleEdit::chkMoveToFolderClick()
{
    // Unticking forgets the chosen folder, so ticking again needs a new choice; CheckRuleForm
    // warns if the box is ticked without a folder id.
    if (!chkMoveToFolder->isChecked()) {
        FChosenFolderId.clear();
        FChosenFolderLabel.clear();
        lblChosenFolder->setText(kRuleNoFolderLabel);
    }
    UpdateActionStates();
}

void TfrmRuleEdit::btnChooseFolderClick()
{
    TMailboxEntry *selected = nullptr;
    QString id, label;
    QStringList path;
    // The picker is offered only this rule's mailbox; cancelling keeps the previous choice
    // untouched.
    if (!TfrmFolderPicker::Execute(QList<TMailboxEntry *>{FEntry}, FEntry,
                                   QStringLiteral("Dossier de destination de la règle"), selected, id, label, path))
        return;
    FChosenFolderId = id;
    FChosenFolderLabel = label;
    lblChosenFolder->setText(label);
}

void TfrmRuleEdit::btnOKClick()
{
    const TRuleForm form = Form();
    // CanSendFrom tells whether this mailbox may send, which forwarding and redirecting require.
    const TRuleFormCheck check = CheckRuleForm(form, CanSendFrom(FEntry->Email));
    if (!check.Warning.isEmpty()) {
        ShowMessageDialog(check.Warning, mtWarning, {mbOK});
        return;
    }
    // Each question defaults to No and must be answered Yes; the first refusal abandons saving and
    // leaves the dialog open.
    for (const QString &question : check.Questions)
        if (ShowMessageDialog(question, mtWarning, {mbYes, mbNo}, 0, mbNo) != mrYes)
            return;
    // The sequence is sent only for a new rule, so an update never carries one.
    const TJson body = RuleFormToBody(form, FExistingRuleId.isEmpty(), FSequence);
    try {
        TWaitCursor wait;
        if (FExistingRuleId.isEmpty())
            FEntry->Client->CreateInboxRule(FEntry->Email, body);
        else
            FEntry->Client->UpdateInboxRule(FEntry->Email, FExistingRuleId, body);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("Erreur d'enregistrement : ") + DescribeException(std::current_exception()),
                          mtError, {mbOK});
        // On failure the dialog stays open with the form as it was, so the user can retry or
        // cancel.
        return;
    }
    accept();
}
