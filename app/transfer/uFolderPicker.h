#pragma once
// The modal dialog "Choisir un dossier de destination": an account and one of
// its folders, as the destination of a move, a copy or a filing. IMAP and
// JMAP accounts are listed whole; Microsoft 365 folders level by level as the
// user expands them, and a Microsoft 365 subfolder can be created on the spot.
// User-interface thread only; the server requests are synchronous, under the
// hourglass.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "uJsonUtils.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMailboxEntry;

// What a folder node of the picker carries. The account's top node has an
// empty Id; intermediate IMAP levels and "..." placeholders carry none.
struct TFolderPickerNodeData
{
    QString Id;                  // IMAP/JMAP name as listed, or the Graph folder id
    bool ChildrenLoaded = false; // the node's children are known
};

class TfrmFolderPicker : public QDialog
{
    Q_OBJECT
public:
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;
    // True when the user confirmed an account and a folder: ASelected, the
    // folder's id, caption and path (names from the account's top) are set.
    // ACaptionText is shown beside the buttons ("1 message à traiter"...).
    static bool Execute(const TMailboxList &AMailboxes, TMailboxEntry *ACurrentMailbox, const QString &ACaptionText,
                        TMailboxEntry *&ASelected, QString &AFolderId, QString &AFolderLabel,
                        QStringList &AFolderPath);
    // The same over the given accounts only (not owned).
    static bool Execute(const QList<TMailboxEntry *> &AMailboxes, TMailboxEntry *ACurrentMailbox,
                        const QString &ACaptionText, TMailboxEntry *&ASelected, QString &AFolderId,
                        QString &AFolderLabel, QStringList &AFolderPath);

    explicit TfrmFolderPicker(QWidget *AParent = nullptr);
    ~TfrmFolderPicker() override;

    // Fills the combo with the accounts not marked RestApiDisabled and
    // preselects ACurrent (else the first); loads its folders.
    void SetMailboxes(const TMailboxList *AMailboxes, TMailboxEntry *ACurrent);
    void SetMailboxes(const QList<TMailboxEntry *> &AMailboxes, TMailboxEntry *ACurrent);
    TMailboxEntry *CurrentMailbox() const;
    void LoadMailboxFolders(TMailboxEntry *AEntry);
    // The node's data, nullptr for a node without (or for no node).
    static const TFolderPickerNodeData *NodeData(const QTreeWidgetItem *ANode);

    // Results, set when the dialog ends with OK.
    TMailboxEntry *SelectedEntry = nullptr;
    QString SelectedFolderId;
    QString SelectedFolderLabel;
    QStringList SelectedFolderPath;

    QComboBox *cboMailbox = nullptr;
    QTreeWidget *tvFolders = nullptr;
    QWidget *pnlButtons = nullptr;
    QLabel *lblMessageCount = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QMenu *pmFolderActions = nullptr;
    QAction *miCreateSubfolder = nullptr;
    QTreeWidgetItem *FMailboxRootNode = nullptr;

    // Events (public so that tests can drive them as the user would).
    void cboMailboxChange();
    void tvFoldersExpanding(QTreeWidgetItem *ANode);
    void tvFoldersExpanded(QTreeWidgetItem *ANode);
    void tvFoldersCollapsed(QTreeWidgetItem *ANode);
    void tvFoldersDblClick(QTreeWidgetItem *ANode);
    // The context menu of the node under APos (viewport coordinates); false
    // when no menu applies there. The menu pops up only when AShow is set.
    bool tvFoldersMouseDown(Qt::MouseButton AButton, const QPoint &APos, bool AShow = true);
    void CreateSubfolderMenuClick();
    void btnOKClick();

private:
    void ClearTree();
    QTreeWidgetItem *AddRootNode(TMailboxEntry *AEntry);
    void LoadGraphFolders(TMailboxEntry *AEntry);
    void LoadImapFolderTree(TMailboxEntry *AEntry);
    void AddGraphFolderNodes(QTreeWidgetItem *AParent, const TJson *ARoot);
    void SelectGraphInbox(TMailboxEntry *AEntry);
    void SelectImapInbox();
    QStringList SelectedNodePath() const;
    void ShowLoadError(const QString &AMessage);

    QIcon FFolderIcons[2]; // closed, open
};
