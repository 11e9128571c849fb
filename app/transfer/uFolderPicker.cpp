/*
 * Builds the modal destination-folder dialog in code and runs it. Execute fills the account combo
 * through SetMailboxes, shows the dialog, and copies the Selected* results out only when it ends
 * with Accepted. Each account choice rebuilds the tree from scratch. An IMAP account is listed
 * whole through the shared tree builder. Any other account gets its top folders from its Graph
 * client, with one "..." placeholder under each folder that has children; the real children
 * replace it on first expansion. Server calls run synchronously on the calling thread under a wait
 * cursor.
 */
#include "uFolderPicker.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uDialogStyle.h"
#include "uFolderTreeLogic.h"
#include "uIconLoader.h"
#include "uImapClient.h"
#include "uInputBox.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

// Item type set on every TPickerItem. PickerItem checks it before the static_cast, so a node of
// any other type yields nullptr instead of a wrong downcast.
constexpr int kPickerItemType = QTreeWidgetItem::UserType + 15;
// Caption of the dummy child put under a Graph folder that has children, so the tree shows an
// expand arrow before those children are fetched. It carries no Data, so it can never be confirmed
// as a destination.
const QString kPlaceholder = QStringLiteral("...");

// A node of the picker's tree; its data goes with it when it is deleted.
class TPickerItem : public QTreeWidgetItem
{
public:
    // The caption fills the single column. Data stays empty, which is how placeholders and IMAP
    // levels without a selectable folder are told apart.
    explicit TPickerItem(const QString &ACaption) : QTreeWidgetItem(QStringList{ACaption}, kPickerItemType) {}
    std::optional<TFolderPickerNodeData> Data;
};

TPickerItem *PickerItem(QTreeWidgetItem *ANode)
{
    return ANode && ANode->type() == kPickerItemType ? static_cast<TPickerItem *>(ANode) : nullptr;
}

// Null-safe chain: no node, a foreign node and a node without Data all yield nullptr, so callers
// test one pointer only.
TFolderPickerNodeData *MutableNodeData(QTreeWidgetItem *ANode)
{
    TPickerItem *item = PickerItem(ANode);
    return item && item->Data ? &*item->Data : nullptr;
}

// The combo stores each account pointer as a quintptr in its item data (see SetMailboxes), and
// this casts it back. Index -1, the current index of an empty combo, yields nullptr.
TMailboxEntry *ComboEntry(const QComboBox *ACombo, int AIndex)
{
    return AIndex < 0 ? nullptr : reinterpret_cast<TMailboxEntry *>(ACombo->itemData(AIndex).value<quintptr>());
}

} // namespace

TfrmFolderPicker::TfrmFolderPicker(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmFolderPicker"));
    setWindowTitle(QStringLiteral("Choisir un dossier de destination"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(50);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(12, 0, 12, 0);
    top->addWidget(new QLabel(QStringLiteral("Compte :"), pnlTop));
    cboMailbox = new QComboBox(pnlTop);
    cboMailbox->setObjectName(QStringLiteral("cboMailbox"));
    cboMailbox->setFixedWidth(340);
    top->addWidget(cboMailbox);
    top->addStretch();
    root->addWidget(pnlTop);

    tvFolders = new QTreeWidget(this);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setHeaderHidden(true);
    tvFolders->setIndentation(19);
    // Items are never renamed in place; every caption comes from the server or the account.
    tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks arrive as customContextMenuRequested and go to tvFoldersMouseDown, which
    // decides whether a menu applies at that point.
    tvFolders->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(tvFolders, 1);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(50);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(12, 0, 12, 0);
    lblMessageCount = new QLabel(pnlButtons);
    lblMessageCount->setObjectName(QStringLiteral("lblMessageCount"));
    buttons->addWidget(lblMessageCount);
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"), pnlButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK is the default button, so Enter confirms the current node through btnOKClick. Cancel does
    // not become the default when it takes the focus.
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Annuler"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    for (QPushButton *b : {btnOK, btnCancel}) {
        b->setFixedSize(90, 30);
        buttons->addWidget(b);
    }
    root->addWidget(pnlButtons);

    pmFolderActions = new QMenu(this);
    miCreateSubfolder = pmFolderActions->addAction(QStringLiteral("Créer un sous-dossier..."));
    miCreateSubfolder->setObjectName(QStringLiteral("miCreateSubfolder"));

    // SetMailboxes blocks this signal while it refills the combo and then loads the folders
    // itself, so each fill loads the tree only once.
    connect(cboMailbox, &QComboBox::currentIndexChanged, this, [this] { cboMailboxChange(); });
    // Expansion first fetches missing children, which may close the node again on failure.
    // tvFoldersExpanded then sets the open icon only if the node is still expanded.
    connect(tvFolders, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *AItem) {
        tvFoldersExpanding(AItem);
        tvFoldersExpanded(AItem);
    });
    connect(tvFolders, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *AItem) { tvFoldersCollapsed(AItem); });
    connect(tvFolders, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *AItem) { tvFoldersDblClick(AItem); });
    connect(tvFolders, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { tvFoldersMouseDown(Qt::RightButton, APos); });
    connect(miCreateSubfolder, &QAction::triggered, this, [this] { CreateSubfolderMenuClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Cancel rejects directly. No Selected* field is set, so Execute returns false.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(420, 420);
    ApplyDialogStyle(this, pnlButtons);
    // At most the first two images are taken: index 0 for a closed folder and 1 for an open one. A
    // shorter list leaves the remaining icons null.
    const TImageList images = LoadFolderImageList();
    for (int i = 0; i < images.Count() && i < 2; ++i)
        FFolderIcons[i] = QIcon(images.Image(i));
}

TfrmFolderPicker::~TfrmFolderPicker() = default;

// Flattens the owning vector into raw pointers and defers to the list overload. The entries stay
// owned by the caller's vector.
bool TfrmFolderPicker::Execute(const TMailboxList &AMailboxes, TMailboxEntry *ACurrentMailbox,
                               const QString &ACaptionText, TMailboxEntry *&ASelected, QString &AFolderId,
                               QString &AFolderLabel, QStringList &AFolderPath)
{
    QList<TMailboxEntry *> entries;
    for (const auto &entry : AMailboxes)
        entries << entry.get();
    return Execute(entries, ACurrentMailbox, ACaptionText, ASelected, AFolderId, AFolderLabel, AFolderPath);
}

bool TfrmFolderPicker::Execute(const QList<TMailboxEntry *> &AMailboxes, TMailboxEntry *ACurrentMailbox,
                               const QString &ACaptionText, TMailboxEntry *&ASelected, QString &AFolderId,
                               QString &AFolderLabel, QStringList &AFolderPath)
{
    // The outputs are cleared first, so a cancelled run leaves no stale folder. ASelected keeps
    // the caller's value unless the dialog is accepted.
    AFolderId.clear();
    AFolderLabel.clear();
    AFolderPath.clear();
    // A fresh stack dialog on each call. Its tree and results are destroyed when Execute returns,
    // after the results have been copied out.
    TfrmFolderPicker form;
    form.lblMessageCount->setText(ACaptionText);
    form.SetMailboxes(AMailboxes, ACurrentMailbox);
    if (form.exec() != QDialog::Accepted)
        return false;
    ASelected = form.SelectedEntry;
    AFolderId = form.SelectedFolderId;
    AFolderLabel = form.SelectedFolderLabel;
    AFolderPath = form.SelectedFolderPath;
    // Returns true only with both an account and a non-empty folder id, whatever ended the dialog
    // with Accepted.
    return ASelected && !AFolderId.isEmpty();
}

// Same flattening as the vector overload of Execute. AMailboxes is dereferenced without a check,
// so it must not be null.
void TfrmFolderPicker::SetMailboxes(const TMailboxList *AMailboxes, TMailboxEntry *ACurrent)
{
    QList<TMailboxEntry *> entries;
    for (const auto &entry : *AMailboxes)
        entries << entry.get();
    SetMailboxes(entries, ACurrent);
}

void TfrmFolderPicker::SetMailboxes(const QList<TMailboxEntry *> &AMailboxes, TMailboxEntry *ACurrent)
{
    // Combo index of ACurrent, or -1 while ACurrent has not been met among the listed accounts.
    int current = -1;
    {
        // Blocked so that clear() and setCurrentIndex do not each fire cboMailboxChange and load
        // folders. The single load happens below, after the blocker is gone.
        const QSignalBlocker block(cboMailbox);
        cboMailbox->clear();
        for (TMailboxEntry *entry : AMailboxes) {
            // Accounts flagged RestApiDisabled are left out. If ACurrent is one of them, current
            // stays -1 and the first listed account is chosen.
            if (entry->RestApiDisabled.load())
                continue;
            // For example, tenant T1 and name Sales show as "[T1] Sales". The account pointer
            // travels as a quintptr and is read back by ComboEntry.
            cboMailbox->addItem(QStringLiteral("[%1] %2").arg(entry->TenantName, entry->DisplayName),
                                QVariant::fromValue(quintptr(entry)));
            if (entry == ACurrent)
                current = cboMailbox->count() - 1;
        }
        if (cboMailbox->count() > 0)
            cboMailbox->setCurrentIndex(current >= 0 ? current : 0);
    }
    // When every account is filtered out, no folders are loaded.
    if (cboMailbox->count() > 0)
        LoadMailboxFolders(CurrentMailbox());
}

TMailboxEntry *TfrmFolderPicker::CurrentMailbox() const
{
    return ComboEntry(cboMailbox, cboMailbox->currentIndex());
}

void TfrmFolderPicker::cboMailboxChange()
{
    LoadMailboxFolders(CurrentMailbox());
}

// The const_cast only reuses the mutable lookup; the data is handed out read-only.
const TFolderPickerNodeData *TfrmFolderPicker::NodeData(const QTreeWidgetItem *ANode)
{
    return MutableNodeData(const_cast<QTreeWidgetItem *>(ANode));
}

void TfrmFolderPicker::ClearTree()
{
    // clear() deletes every item, and each TPickerItem's data with it. The cached root pointer is
    // therefore reset at once rather than left dangling.
    tvFolders->clear();
    FMailboxRootNode = nullptr;
}

QTreeWidgetItem *TfrmFolderPicker::AddRootNode(TMailboxEntry *AEntry)
{
    ClearTree();
    auto *node = new TPickerItem(AEntry->Email);
    // The account node carries an empty Id and counts as loaded. Expanding it never fetches, and
    // btnOKClick refuses it because its Id is empty.
    node->Data = TFolderPickerNodeData{QString(), true};
    tvFolders->addTopLevelItem(node);
    FMailboxRootNode = node;
    return node;
}

void TfrmFolderPicker::LoadMailboxFolders(TMailboxEntry *AEntry)
{
    if (!AEntry)
        return;
    // IsImapAccount selects the whole-tree IMAP listing. Every other account is treated as a Graph
    // account and fetched level by level.
    if (AEntry->IsImapAccount())
        LoadImapFolderTree(AEntry);
    else
        LoadGraphFolders(AEntry);
}

void TfrmFolderPicker::ShowLoadError(const QString &AMessage)
{
    ShowMessageDialog(QStringLiteral("Erreur chargement des dossiers : ") + AMessage, mtError, {mbOK});
}

void TfrmFolderPicker::LoadGraphFolders(TMailboxEntry *AEntry)
{
    TWaitCursor wait;
    QTreeWidgetItem *root = AddRootNode(AEntry);
    // A listing that fails leaves the account's top node alone, and says why.
    try {
        // Without a Graph client the listing cannot start. Throwing sends this case down the same
        // catch path as a server failure.
        if (!AEntry->Client)
            throw Exception(QStringLiteral("compte sans client Microsoft 365"));
        const TGraphJsonPtr folders = AEntry->Client->GetMailFolders(AEntry->Email);
        AddGraphFolderNodes(root, folders.get());
    } catch (...) {
        const QString message = DescribeException(std::current_exception());
        // The wait cursor is dropped before the modal error box, and the account node is still
        // expanded so the empty tree shows its top.
        wait.Release();
        root->setExpanded(true);
        ShowLoadError(message);
        return;
    }
    root->setExpanded(true);
    // Preselection runs only after a successful listing; it makes a second request for the inbox.
    SelectGraphInbox(AEntry);
}

void TfrmFolderPicker::AddGraphFolderNodes(QTreeWidgetItem *AParent, const TJson *ARoot)
{
    // Expects a Graph list response: an object whose "value" array holds folder objects. Any other
    // shape adds nothing.
    if (!ARoot || !ARoot->is_object())
        return;
    const auto value = ARoot->find("value");
    if (value == ARoot->end() || !value->is_array())
        return;
    for (const TJson &f : *value) {
        const QString id = JsonStr(f, QStringLiteral("id"), QString());
        // Entries without an id are skipped, because such a node could never be confirmed or
        // expanded.
        if (id.isEmpty())
            continue;
        // childFolderCount drives the lazy loading. With 0 the node is marked loaded. Otherwise a
        // "..." child gives it an expand arrow and tvFoldersExpanding fetches the real children: a
        // count of 3 adds one placeholder now and three children on first expansion.
        const int children = JsonInt(f, QStringLiteral("childFolderCount"), 0);
        auto *node = new TPickerItem(JsonStr(f, QStringLiteral("displayName"), QStringLiteral("(sans nom)")));
        node->Data = TFolderPickerNodeData{id, children == 0};
        node->setIcon(0, FFolderIcons[0]);
        AParent->addChild(node);
        if (children > 0)
            node->addChild(new TPickerItem(kPlaceholder));
    }
}

// Asks the server for the well-known inbox to learn its real id. It then compares that id, ASCII
// case-insensitively, against the direct children of the account node only.
void TfrmFolderPicker::SelectGraphInbox(TMailboxEntry *AEntry)
{
    try {
        const TGraphJsonPtr inbox = AEntry->Client->GetFolder(AEntry->Email, QStringLiteral("inbox"));
        const QString id = inbox ? JsonStr(*inbox, QStringLiteral("id"), QString()) : QString();
        // With no inbox id or no account node, nothing is preselected.
        if (id.isEmpty() || !FMailboxRootNode)
            return;
        for (int i = 0; i < FMailboxRootNode->childCount(); ++i) {
            const TFolderPickerNodeData *d = NodeData(FMailboxRootNode->child(i));
            if (d && SameTextAscii(d->Id, id)) {
                tvFolders->setCurrentItem(FMailboxRootNode->child(i));
                return;
            }
        }
    } catch (...) {
        // Without the inbox, nothing is preselected.
    }
}

// Runs on every expansion but fetches only for a node that has data and is not yet loaded.
// Placeholders, the account node and IMAP nodes all return at once. The account used is whichever
// one the combo shows now.
void TfrmFolderPicker::tvFoldersExpanding(QTreeWidgetItem *ANode)
{
    TFolderPickerNodeData *d = MutableNodeData(ANode);
    TMailboxEntry *entry = CurrentMailbox();
    if (!d || d->ChildrenLoaded || !entry || !entry->Client)
        return;
    TWaitCursor wait;
    TGraphJsonPtr children;
    try {
        // The fetch happens before anything is removed, so a failure leaves the placeholder in
        // place.
        children = entry->Client->GetChildFolders(entry->Email, d->Id);
    } catch (...) {
        // The placeholder stays and the node closes: a later expansion asks again.
        const QString message = DescribeException(std::current_exception());
        wait.Release();
        // Signals are blocked so that closing the failed node does not run tvFoldersCollapsed.
        const QSignalBlocker block(tvFolders);
        ANode->setExpanded(false);
        ShowLoadError(message);
        return;
    }
    // takeChild leaves deletion to the caller, so each child, the placeholder included, is deleted
    // here. ChildrenLoaded is set even when the answer adds nothing, so the node is never fetched
    // again.
    while (ANode->childCount() > 0)
        delete ANode->takeChild(0);
    AddGraphFolderNodes(ANode, children.get());
    d->ChildrenLoaded = true;
}

void TfrmFolderPicker::tvFoldersExpanded(QTreeWidgetItem *ANode)
{
    // This check is needed because tvFoldersExpanding may just have closed the node after a failed
    // fetch.
    if (ANode->isExpanded())
        ANode->setIcon(0, FFolderIcons[1]);
}

void TfrmFolderPicker::tvFoldersCollapsed(QTreeWidgetItem *ANode)
{
    ANode->setIcon(0, FFolderIcons[0]);
}

// The whole IMAP hierarchy comes from one listing. Every folder node is marked loaded, so
// expanding it never reaches the server.
void TfrmFolderPicker::LoadImapFolderTree(TMailboxEntry *AEntry)
{
    TWaitCursor wait;
    QTreeWidgetItem *root = AddRootNode(AEntry);
    QList<TImapFolder> folders;
    // While a move or copy holds the main session it is not touched: the tree
    // stays empty, as for a failed listing.
    try {
        // Thrown into the catch below. That catch swallows every failure, including connection and
        // listing errors, and shows no message.
        if (AEntry->ImapOpBusy.load())
            throw Exception(QStringLiteral("session occupée"));
        // Logs in on demand before listing.
        if (!AEntry->ImapClient->LoggedIn())
            AEntry->ImapClient->Connect();
        folders = AEntry->ImapClient->ListFolders();
    } catch (...) {
        root->setExpanded(true);
        return;
    }
    // The main folder tree's rule: sorted, split at each folder's delimiter,
    // NoSelect levels only as intermediate nodes without data.
    const TImapTree tree = BuildImapFolderTree(folders);
    // made[i] is the item built for tree.Nodes[i], and a node's Parent indexes made. A parent must
    // therefore come before its children in Nodes, and -1 attaches the node to the account node.
    QList<QTreeWidgetItem *> made;
    for (const TImapTreeNode &n : tree.Nodes) {
        auto *node = new TPickerItem(n.Caption);
        // Nodes without Data, the levels that hold no messages, stay without data, and btnOKClick
        // refuses them.
        if (n.Data)
            node->Data = TFolderPickerNodeData{n.Data->Id, true};
        node->setIcon(0, FFolderIcons[0]);
        (n.Parent < 0 ? root : made.at(n.Parent))->addChild(node);
        made.append(node);
    }
    root->setExpanded(true);
    // Walks the whole tree depth-first for the folder whose Id is INBOX, ASCII case-insensitive.
    SelectImapInbox();
}

void TfrmFolderPicker::SelectImapInbox()
{
    for (QTreeWidgetItemIterator it(tvFolders); *it; ++it) {
        const TFolderPickerNodeData *d = NodeData(*it);
        if (d && SameTextAscii(d->Id, QStringLiteral("INBOX"))) {
            tvFolders->setCurrentItem(*it);
            return;
        }
    }
}

// Returns true only when the menu applies: the right button, a node with data, and a non-IMAP
// account. The node becomes current even when no menu follows, so CreateSubfolderMenuClick acts on
// it.
bool TfrmFolderPicker::tvFoldersMouseDown(Qt::MouseButton AButton, const QPoint &APos, bool AShow)
{
    if (AButton != Qt::RightButton)
        return false;
    QTreeWidgetItem *node = tvFolders->itemAt(APos);
    if (!NodeData(node))
        return false;
    tvFolders->setCurrentItem(node);
    TMailboxEntry *entry = CurrentMailbox();
    miCreateSubfolder->setVisible(entry && !entry->IsImapAccount());
    // An IMAP account has no item to offer: no empty menu pops up.
    if (!miCreateSubfolder->isVisible())
        return false;
    if (AShow)
        pmFolderActions->popup(tvFolders->viewport()->mapToGlobal(APos));
    return true;
}

void TfrmFolderPicker::CreateSubfolderMenuClick()
{
    TMailboxEntry *entry = CurrentMailbox();
    QTreeWidgetItem *node = tvFolders->currentItem();
    const TFolderPickerNodeData *d = NodeData(node);
    // Each check returns silently: no account, an IMAP account, no Graph client, or a current node
    // without data.
    if (!entry || entry->IsImapAccount() || !entry->Client || !d)
        return;
    QString name;
    if (!InputQueryText(QStringLiteral("Nouveau dossier"),
                        QStringLiteral("Nom du sous-dossier dans \"%1\" :").arg(node->text(0)), name))
        return;
    // Surrounding blanks are dropped, and a name made only of blanks cancels silently.
    name = name.trimmed();
    if (name.isEmpty())
        return;
    try {
        TWaitCursor wait;
        entry->Client->CreateMailFolder(entry->Email, d->Id, name);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("Erreur creation dossier : ") + DescribeException(std::current_exception()),
                          mtError, {mbOK});
        return;
    }
    // The whole account tree is reloaded from the top, so expanded levels close and their children
    // are fetched again on the next expansion.
    LoadMailboxFolders(entry);
}

void TfrmFolderPicker::tvFoldersDblClick(QTreeWidgetItem *ANode)
{
    // The clicked node is the selected one by then, as after a click.
    if (ANode)
        tvFolders->setCurrentItem(ANode);
    btnOKClick();
}

void TfrmFolderPicker::btnOKClick()
{
    QTreeWidgetItem *node = tvFolders->currentItem();
    const TFolderPickerNodeData *d = NodeData(node);
    TMailboxEntry *entry = CurrentMailbox();
    // The click is refused when nothing usable is current: no node, a placeholder, the account
    // node (whose Id is empty), or no account. Only the IMAP case of a node without data gets a
    // message.
    if (!d || d->Id.isEmpty() || !entry) {
        // An IMAP level that holds no messages (\Noselect) is listed for the
        // folders below it; the picker stays open.
        if (!d && node && entry && entry->IsImapAccount())
            ShowMessageDialog(QStringLiteral("Ce dossier ne peut pas contenir de messages."), mtInformation, {mbOK});
        return;
    }
    SelectedEntry = entry;
    SelectedFolderId = d->Id;
    // The label is the node's caption. The path runs from the first level under the account node
    // down to this node, so node B under A gives ["A", "B"].
    SelectedFolderLabel = node->text(0);
    SelectedFolderPath = SelectedNodePath();
    accept();
}

QStringList TfrmFolderPicker::SelectedNodePath() const
{
    QStringList path;
    // Walks up to the top-level account node, which has no parent and is left out. The account
    // node itself therefore gives an empty path.
    for (const QTreeWidgetItem *node = tvFolders->currentItem(); node && node->parent(); node = node->parent())
        path.prepend(node->text(0));
    return path;
}
