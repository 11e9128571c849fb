#pragma once
// The window that edits one server-side inbox rule of a Microsoft 365
// mailbox: a name, one condition out of five (or none), seven actions; saved
// by creating the rule (POST) or updating it (PATCH), synchronously under
// the hourglass. User-interface thread only.

#include "uJsonUtils.h"
#include "uRulesLogic.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TMailboxEntry;

class TfrmRuleEdit : public QDialog
{
    Q_OBJECT
public:
    // A new rule without AExistingRuleId (saved with ASequence), else the
    // rule of that id, shown from AExistingRule when given. True when the
    // rule was saved.
    static bool Execute(TMailboxEntry *AEntry, const QString &AExistingRuleId, const TJson *AExistingRule,
                        int ASequence);

    TfrmRuleEdit(TMailboxEntry *AEntry, const QString &AExistingRuleId, int ASequence, QWidget *AParent = nullptr);

    // Fills the category list from the mailbox's categories (a failure leaves it as far as it got).
    void LoadCategories();
    // Shows an existing rule.
    void LoadRuleIntoForm(const TJson &ARule);
    // What the controls say.
    TRuleForm Form() const;
    void UpdateConditionValueState();

    // The controls and their events, for tests.
    QLineEdit *edtName = nullptr;
    QCheckBox *chkActive = nullptr;
    QComboBox *cboConditionType = nullptr;
    QLineEdit *edtConditionValue = nullptr;
    QCheckBox *chkMoveToFolder = nullptr;
    QPushButton *btnChooseFolder = nullptr;
    QLabel *lblChosenFolder = nullptr;
    QCheckBox *chkMarkAsRead = nullptr;
    QCheckBox *chkCategorize = nullptr;
    QComboBox *cboCategory = nullptr;
    QCheckBox *chkDeleteMessage = nullptr;
    QCheckBox *chkForward = nullptr;
    QLineEdit *edtForwardTo = nullptr;
    QRadioButton *rbRedirect = nullptr; // the two items of the group "Mode"
    QRadioButton *rbForward = nullptr;
    QCheckBox *chkStopProcessing = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnChooseFolderClick();
    void chkMoveToFolderClick();
    void btnOKClick();

private:
    void UpdateActionStates();

    TMailboxEntry *FEntry = nullptr;
    QString FExistingRuleId;
    int FSequence = 0;
    QString FChosenFolderId;
    QString FChosenFolderLabel;
};
