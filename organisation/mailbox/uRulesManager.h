#pragma once
// The window "Regles de messagerie": the server-side inbox rules of one
// Microsoft 365 mailbox, with creation, editing (TfrmRuleEdit), deletion,
// reordering and a look at a rule's raw JSON. Every change goes to the
// server at once, synchronously under the hourglass, and the list is then
// read again. User-interface thread only.

#include "uJsonUtils.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMailboxEntry;

// What a row of the list carries, owned by the row.
struct TRuleRowData
{
    QString RuleId;
    bool Editable = false;   // the editor can show and save the rule
    bool IsReadOnly = false; // the server's "isReadOnly"
};

class TfrmRulesManager : public QDialog
{
    Q_OBJECT
public:
    // Nothing without an account or without a Graph client; else the modal window.
    static void Execute(TMailboxEntry *AEntry);

    explicit TfrmRulesManager(TMailboxEntry *AEntry, QWidget *AParent = nullptr);

    // Reads and lists the rules; selects the rule of ASelectId when it is listed.
    void LoadRules(const QString &ASelectId = QString());
    // The loaded rules, sorted as listed (rules without id included).
    const TJson &Rules() const { return FRules; }
    // The data of a row, nullptr for none.
    static const TRuleRowData *RowData(const QTreeWidgetItem *AItem);
    // Exchanges the two rows' sequences on the server; true when both were written.
    bool SwapRuleSequences(QTreeWidgetItem *AFirst, QTreeWidgetItem *ASecond);

    // The controls and their events, for tests.
    QLabel *lblInfo = nullptr;
    QTreeWidget *lvRules = nullptr;
    QPushButton *btnNewRule = nullptr;
    QPushButton *btnEditRule = nullptr;
    QPushButton *btnDeleteRule = nullptr;
    QPushButton *btnMoveUp = nullptr;
    QPushButton *btnMoveDown = nullptr;
    QPushButton *btnViewJson = nullptr;
    QPushButton *btnClose = nullptr;

    void lvRulesSelectItem();
    void btnNewRuleClick();
    void btnEditRuleClick();
    void btnDeleteRuleClick();
    void btnMoveUpClick();
    void btnMoveDownClick();
    void btnViewJsonClick();

private:
    QTreeWidgetItem *SelectedRow() const;
    const TJson *SelectedRule() const;
    void MoveSelected(int ADelta);

    TMailboxEntry *FEntry = nullptr;
    TJson FRules = TJson::array();
};
