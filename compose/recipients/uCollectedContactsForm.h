#pragma once
// "Gestion des adresses collectées": the modal window in which the user
// sees, searches, adds, edits and deletes the collected addresses and
// switches their synchronisation with the organisation server. Every change
// goes through the collected-addresses store, which saves and pushes it.
// Built in code; questions, notices and input boxes go through the dialog
// service.

#include "uCollectedContactsRules.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TfrmCollectedContacts : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmCollectedContacts(QWidget *AOwner = nullptr);

    // Creates the window without owner, shows it modally and frees it.
    static void Execute();

    // The list from the store, filtered by the search text.
    void ReloadCollectedList();
    void UpdateCollectedButtons();
    // The address of the selected row, empty when none.
    QString SelectedCollectedEmail() const;

    void AddClick();
    void EditClick();
    void DeleteClick();
    void DeleteAllClick();

    QLabel *FInfo = nullptr;
    QLineEdit *FSearch = nullptr;
    QCheckBox *FChkSync = nullptr;
    QPushButton *FBtnAdd = nullptr, *FBtnEdit = nullptr, *FBtnDelete = nullptr, *FBtnDeleteAll = nullptr,
                *FBtnClose = nullptr;
    QTreeWidget *FList = nullptr;

private:
    QList<TCollectedContactInfo> FItems;
};
