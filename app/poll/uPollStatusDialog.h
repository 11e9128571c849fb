#pragma once
// The account status dialog ("Statut des comptes"): one row per shown account
// with its kind, poll state, last success and last error, and the two
// reconnect buttons. Built in code; modal; its rows are a snapshot taken when
// it is built.

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMailboxEntry;

class TfrmPollStatus : public QDialog
{
    Q_OBJECT
public:
    TfrmPollStatus(QWidget *AOwner, std::function<void(TMailboxEntry *)> AOnReconnect,
                   std::function<void()> AOnReconnectAll);

    // One row: the texts of the five columns, the account as row data, and
    // whether the account is in poll error (drawn in dark red).
    void AddRow(const QStringList &ATexts, TMailboxEntry *AEntry, bool AInError);

    // Widens a column whose texts do not fit in its width.
    void FitColumns();

    QTreeWidget *List() const { return FList; }
    QPushButton *ReconnectSelectedButton() const { return FReconnectSelected; }
    QPushButton *ReconnectAllButton() const { return FReconnectAll; }
    QPushButton *CloseButton() const { return FClose; }

    static TMailboxEntry *RowEntry(const QTreeWidgetItem *AItem);

private:
    void ReconnectSelectedClick();
    void ReconnectAllClick();

    QTreeWidget *FList = nullptr;
    QPushButton *FReconnectSelected = nullptr;
    QPushButton *FReconnectAll = nullptr;
    QPushButton *FClose = nullptr;
    std::function<void(TMailboxEntry *)> FOnReconnect;
    std::function<void()> FOnReconnectAll;
};
