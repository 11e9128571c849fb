#pragma once
// The rebuilt menus of the main window as data: the "Comptes" menu, the
// new-messages menu and the windows menu, from the accounts and windows they
// show. Captions are menu texts: an "&" of a label or caption is doubled so
// that it shows instead of marking a shortcut key.

#include <QDateTime>
#include <QList>
#include <QString>

// AText with every "&" doubled.
QString MenuText(const QString &AText);

struct TAccountMenuInput
{
    QString TenantName;
    QString DisplayLabel;
    bool ImapOrJmap = false;
    bool MailHidden = false;
};

struct TAccountMenuEntry
{
    bool Separator = false;
    int Account = -1;            // index in the input; -1 for a separator
    QString Caption;
    bool MailboxCommands = false; // recovery, rules and automatic replies
};

// One entry per shown account, in order, with a separator wherever the tenant
// changes (ASCII letters folded) from the previous shown account.
QList<TAccountMenuEntry> AccountsMenuModel(const QList<TAccountMenuInput> &AAccounts);

struct TNewMessagesMenuModel
{
    QString Caption;
    struct TItem
    {
        int Account = -1;
        QString Caption;
    };
    QList<TItem> Items; // empty: the disabled "(Aucun nouveau message)"
    bool AnyNew = false;
};

// ACounts[i]: new-since-visit count of account i (-1 unknown); ALabels[i] its label.
TNewMessagesMenuModel NewMessagesMenuModel(const QList<int> &ACounts, const QList<QString> &ALabels);

QString WindowsMenuCaption(int ACount);
// "dd/mm/yyyy - hh:nn:ss - caption".
QString WindowsMenuItemCaption(const QDateTime &ACreatedAt, const QString &AWindowCaption);

// The log line of a switch of the application icon.
QString AppIconSwitchLogLine(bool AShowNewMail);
