/*
 * Implements the rules window. Execute builds it and calls LoadRules, which reads the inbox rules
 * through the mailbox's Graph client, sorts them by sequence into FRules, and adds one TRuleItem
 * row for each rule that has an id. Each row carries that id and the rule's editable and read-only
 * flags. Handlers reach the rule in FRules through RowData and FindRuleById, so they match on the
 * id and not on the row's position. Each change (create, edit, delete, exchange of sequences) is
 * written to the server synchronously, and on success LoadRules runs again so that the list and
 * FRules follow the server; lvRulesSelectItem then sets the buttons for the selection.
 */
#include "uRulesManager.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDialogStyle.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uRuleEdit.h"
#include "uRulesLogic.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// An item type of its own lets RowData check that an item really is a TRuleItem before it casts
// it.
constexpr int kRuleItemType = QTreeWidgetItem::UserType + 81;

// A row of the list; its data goes with it.
class TRuleItem : public QTreeWidgetItem
{
public:
    // The row data is moved into the item, so it lives exactly as long as the row and goes when
    // LoadRules clears the list.
    TRuleItem(const QStringList &ACaptions, TRuleRowData AData)
        : QTreeWidgetItem(ACaptions, kRuleItemType), Data(std::move(AData))
    {
    }
    TRuleRowData Data;
};

// Double quotes are added around the text as it stands; quotes already inside a rule name are not
// escaped.
QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

// Only meaningful inside a catch handler, because the text after the prefix comes from describing
// std::current_exception().
void ShowError(const QString &APrefix)
{
    ShowMessageDialog(APrefix + DescribeException(std::current_exception()), mtError, {mbOK});
}

// The rule's JSON, indented by 2, in a window of its own.
void ShowRawJson(QWidget *AOwner, const QString &ACaption, const QString &AText)
{
    // The window lives on the stack and exec blocks until it is closed; the layout and the memo
    // are its children and die with it.
    QDialog window(AOwner);
    window.setObjectName(QStringLiteral("frmRuleJson"));
    window.setWindowTitle(ACaption);
    window.resize(700, 500);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *memo = new QPlainTextEdit(&window);
    memo->setObjectName(QStringLiteral("memJson"));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Consolas is used when it matches exactly; otherwise the system fixed-width font, also at 10
    // points, keeps the JSON columns aligned.
    QFont font(QStringLiteral("Consolas"), 10);
    if (!font.exactMatch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    memo->setFont(font);
    memo->setPlainText(AText);
    layout->addWidget(memo);
    PlaceDialogOnScreen(&window);
    window.exec();
}

} // namespace

// The rules are loaded before exec, so the window opens with its list filled; a load error is
// shown and the window still opens, empty.
void TfrmRulesManager::Execute(TMailboxEntry *AEntry)
{
    if (!AEntry || !AEntry->Client)
        return;
    TfrmRulesManager window(AEntry);
    window.LoadRules();
    window.exec();
}

// The constructor makes no server call. All buttons except New and Close start disabled until
// lvRulesSelectItem sees a selected rule row.
TfrmRulesManager::TfrmRulesManager(TMailboxEntry *AEntry, QWidget *AParent) : QDialog(AParent), FEntry(AEntry)
{
    setObjectName(QStringLiteral("frmRulesManager"));
    setWindowTitle(QStringLiteral("Regles de messagerie"));
    QFont f = font();
    f.setFamilies({QStringLiteral("Segoe UI"), f.family()});
    setFont(f);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(30);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(8, 0, 8, 0);
    lblInfo = new QLabel(QStringLiteral("Compte : ") + AEntry->DisplayLabel, pnlTop);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    top->addWidget(lblInfo);
    root->addWidget(pnlTop);

    lvRules = new QTreeWidget(this);
    lvRules->setObjectName(QStringLiteral("lvRules"));
    lvRules->setRootIsDecorated(false);
    lvRules->setUniformRowHeights(true);
    lvRules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRules->setHeaderLabels({QStringLiteral("Actif"), QStringLiteral("Nom"), QStringLiteral("Condition"),
                              QStringLiteral("Action")});
    // Widths of the four columns Actif, Nom, Condition and Action; the last one also stretches
    // with the window.
    const int widths[] = {50, 150, 260, 280};
    for (int i = 0; i < 4; ++i)
        lvRules->setColumnWidth(i, widths[i]);
    lvRules->header()->setStretchLastSection(true);
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(8, 0, 8, 8);
    middle->addWidget(lvRules);
    root->addLayout(middle, 1);

    auto *pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(8, 8, 8, 8);
    // Buttons are created disabled or enabled as asked; autoDefault is off so a focused button
    // does not become the dialog's default.
    auto button = [&](QPushButton *&AButton, const char *AName, const QString &ACaption, bool AEnabled) {
        AButton = new QPushButton(ACaption, pnlButtons);
        AButton->setObjectName(QString::fromLatin1(AName));
        AButton->setEnabled(AEnabled);
        AButton->setAutoDefault(false);
        buttons->addWidget(AButton);
    };
    button(btnNewRule, "btnNewRule", QStringLiteral("Nouvelle..."), true);
    button(btnEditRule, "btnEditRule", QStringLiteral("Modifier..."), false);
    button(btnDeleteRule, "btnDeleteRule", QStringLiteral("Supprimer"), false);
    button(btnMoveUp, "btnMoveUp", QStringLiteral("Monter"), false);
    button(btnMoveDown, "btnMoveDown", QStringLiteral("Descendre"), false);
    button(btnViewJson, "btnViewJson", QStringLiteral("Voir JSON..."), false);
    buttons->addStretch(1);
    button(btnClose, "btnClose", QStringLiteral("Fermer"), true);
    root->addWidget(pnlButtons);

    // A double-click goes through the same handler as Modifier, so it is subject to the same
    // Editable check.
    connect(lvRules, &QTreeWidget::itemSelectionChanged, this, [this] { lvRulesSelectItem(); });
    connect(lvRules, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditRuleClick(); });
    connect(btnNewRule, &QPushButton::clicked, this, [this] { btnNewRuleClick(); });
    connect(btnEditRule, &QPushButton::clicked, this, [this] { btnEditRuleClick(); });
    connect(btnDeleteRule, &QPushButton::clicked, this, [this] { btnDeleteRuleClick(); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
    connect(btnViewJson, &QPushButton::clicked, this, [this] { btnViewJsonClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    resize(780, 460);
    ApplyDialogStyle(this, pnlButtons);
    PlaceDialogOnScreen(this);
}

// The returned pointer points into the item itself and is valid only until the next LoadRules
// clears the list.
const TRuleRowData *TfrmRulesManager::RowData(const QTreeWidgetItem *AItem)
{
    return AItem && AItem->type() == kRuleItemType ? &static_cast<const TRuleItem *>(AItem)->Data : nullptr;
}

void TfrmRulesManager::LoadRules(const QString &ASelectId)
{
    // Repainting is off during the rebuild; both the error path and the normal path turn it back
    // on.
    lvRules->setUpdatesEnabled(false);
    lvRules->clear();
    // FRules is emptied first, so a failed load leaves no rules from an earlier load behind the
    // now empty list.
    FRules = TJson::array();
    {
        TWaitCursor wait;
        try {
            const TGraphJsonPtr answer = FEntry->Client->GetInboxRules(FEntry->Email);
            const TJson *value = nullptr;
            // An answer that is not an object holding "value" leaves value null, which
            // SortRulesBySequence turns into an empty array, so such an answer lists nothing
            // instead of failing.
            if (answer && answer->is_object() && answer->contains("value"))
                value = &(*answer)["value"];
            FRules = SortRulesBySequence(value);
        } catch (...) {
            // The hourglass is released before the message box opens.
            wait.Release();
            lvRules->setUpdatesEnabled(true);
            ShowError(QStringLiteral("Erreur de chargement des règles : "));
            // With the list now empty, this call disables every button that needs a selection.
            lvRulesSelectItem();
            return;
        }
    }
    QTreeWidgetItem *select = nullptr;
    for (const TJson &rule : FRules) {
        // Rules without an id stay in FRules, so NextRuleSequence still counts their sequence, but
        // they get no row because nothing could find them by id.
        const QString id = JsonStr(rule, QStringLiteral("id"), QString());
        if (id.isEmpty())
            continue;
        const QStringList captions = {
            JsonBool(rule, QStringLiteral("isEnabled"), true) ? QStringLiteral("Oui") : QStringLiteral("Non"),
            JsonStr(rule, QStringLiteral("displayName"), QStringLiteral("(sans nom)")),
            RuleConditionSummary(rule), RuleActionSummary(rule)};
        auto *item = new TRuleItem(
            captions, {id, IsRuleEditable(rule), JsonBool(rule, QStringLiteral("isReadOnly"), false)});
        lvRules->addTopLevelItem(item);
        // The id is matched ignoring case, like FindRuleById; if several rows match, the last one
        // is selected.
        if (!ASelectId.isEmpty() && id.compare(ASelectId, Qt::CaseInsensitive) == 0)
            select = item;
    }
    lvRules->setUpdatesEnabled(true);
    // lvRulesSelectItem is also called directly, because no selection signal fires when nothing
    // gets selected.
    if (select)
        lvRules->setCurrentItem(select);
    lvRulesSelectItem();
}

QTreeWidgetItem *TfrmRulesManager::SelectedRow() const
{
    const QList<QTreeWidgetItem *> selected = lvRules->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Null when no row is selected, when the item is not a rule row, or when its id is no longer in
// FRules.
const TJson *TfrmRulesManager::SelectedRule() const
{
    const TRuleRowData *data = RowData(SelectedRow());
    return data ? FindRuleById(FRules, data->RuleId) : nullptr;
}

// Example with three rows: row 0 disables Monter and row 2 disables Descendre. A read-only row can
// be neither deleted nor moved but its JSON can still be viewed, and Modifier follows only the
// Editable flag.
void TfrmRulesManager::lvRulesSelectItem()
{
    QTreeWidgetItem *row = SelectedRow();
    const TRuleRowData *data = RowData(row);
    const int index = row ? lvRules->indexOfTopLevelItem(row) : -1;
    const bool changeable = data && !data->IsReadOnly;
    btnDeleteRule->setEnabled(changeable);
    btnMoveUp->setEnabled(changeable && index > 0);
    btnMoveDown->setEnabled(changeable && index < lvRules->topLevelItemCount() - 1);
    btnViewJson->setEnabled(data != nullptr);
    btnEditRule->setEnabled(data && data->Editable);
}

void TfrmRulesManager::btnNewRuleClick()
{
    // A new rule gets an empty id, no source rule, and a sequence one past the largest one loaded;
    // on success the list is reloaded with no selection.
    if (TfrmRuleEdit::Execute(FEntry, QString(), nullptr, NextRuleSequence(FRules)))
        LoadRules();
}

void TfrmRulesManager::btnEditRuleClick()
{
    const TRuleRowData *data = RowData(SelectedRow());
    if (!data || !data->Editable)
        return;
    const TJson *rule = FindRuleById(FRules, data->RuleId);
    if (!rule)
        return;
    const QString id = data->RuleId;
    const TJson copy = *rule; // the list may be read again while the editor is open
    // The edited rule keeps its own sequence and is selected again after the reload.
    if (TfrmRuleEdit::Execute(FEntry, id, &copy, RuleSequence(copy)))
        LoadRules(id);
}

void TfrmRulesManager::btnDeleteRuleClick()
{
    QTreeWidgetItem *row = SelectedRow();
    const TRuleRowData *data = RowData(row);
    if (!data || data->IsReadOnly)
        return;
    // The id is copied so that it does not depend on the row, which the following LoadRules
    // deletes.
    const QString id = data->RuleId;
    if (ShowMessageDialog(QStringLiteral("Supprimer définitivement la règle ") + Quoted(row->text(1))
                              + QStringLiteral(" ?"),
                          mtWarning, {mbYes, mbNo})
        != mrYes)
        return;
    try {
        // The hourglass lives inside the try block, so it ends before the catch handler shows the
        // error.
        TWaitCursor wait;
        FEntry->Client->DeleteInboxRule(FEntry->Email, id);
    } catch (...) {
        ShowError(QStringLiteral("Erreur de suppression : "));
        return;
    }
    LoadRules();
}

// Example: rule A has sequence 2 and rule B has 5. A is written 5 first, then B is written 2. If
// writing B fails, A is written back to 2, any failure of that write is ignored, and the error is
// shown. Equal sequences return false with no write at all, because swapping them would change
// nothing.
bool TfrmRulesManager::SwapRuleSequences(QTreeWidgetItem *AFirst, QTreeWidgetItem *ASecond)
{
    const TRuleRowData *first = RowData(AFirst);
    const TRuleRowData *second = RowData(ASecond);
    const TJson *firstRule = first ? FindRuleById(FRules, first->RuleId) : nullptr;
    const TJson *secondRule = second ? FindRuleById(FRules, second->RuleId) : nullptr;
    if (!firstRule || !secondRule)
        return false;
    const int a = RuleSequence(*firstRule);
    const int b = RuleSequence(*secondRule);
    if (a == b)
        return false;
    // The ids are copied before the server calls, so what follows no longer depends on the row
    // data.
    const QString firstId = first->RuleId;
    const QString secondId = second->RuleId;
    // A single hourglass covers both writes and is released before either error box.
    TWaitCursor wait;
    try {
        FEntry->Client->UpdateInboxRule(FEntry->Email, firstId, TJson{{"sequence", b}});
    } catch (...) {
        wait.Release();
        ShowError(QStringLiteral("Erreur de réorganisation : "));
        return false;
    }
    try {
        FEntry->Client->UpdateInboxRule(FEntry->Email, secondId, TJson{{"sequence", a}});
    } catch (...) {
        // The first rule takes its place back, or two rules would share one place.
        try {
            FEntry->Client->UpdateInboxRule(FEntry->Email, firstId, TJson{{"sequence", a}});
        } catch (...) {
        }
        wait.Release();
        ShowError(QStringLiteral("Erreur de réorganisation : "));
        return false;
    }
    return true;
}

void TfrmRulesManager::MoveSelected(int ADelta)
{
    QTreeWidgetItem *row = SelectedRow();
    const TRuleRowData *data = RowData(row);
    if (!data || data->IsReadOnly)
        return;
    // topLevelItem returns null outside the list, so moving the top row up or the bottom row down
    // does nothing.
    QTreeWidgetItem *other = lvRules->topLevelItem(lvRules->indexOfTopLevelItem(row) + ADelta);
    if (!other)
        return;
    const QString id = data->RuleId;
    if (SwapRuleSequences(row, other))
        LoadRules(id);
}

void TfrmRulesManager::btnMoveUpClick()
{
    MoveSelected(-1);
}

void TfrmRulesManager::btnMoveDownClick()
{
    MoveSelected(1);
}

void TfrmRulesManager::btnViewJsonClick()
{
    // The row is fetched only to read its name column; it is non-null whenever SelectedRule found
    // a rule.
    QTreeWidgetItem *row = SelectedRow();
    const TJson *rule = SelectedRule();
    if (!rule)
        return;
    const QString text = QString::fromStdString(rule->dump(2));
    // The JSON is copied to the clipboard before the window opens, as the caption says.
    QGuiApplication::clipboard()->setText(text);
    ShowRawJson(this,
                QStringLiteral("JSON brut de la règle ") + Quoted(row->text(1))
                    + QStringLiteral(" (copié dans le presse-papier)"),
                text);
}
