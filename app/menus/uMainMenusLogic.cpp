/*
 * Builds the data and captions of the rebuilt menus from plain lists, without widgets: account
 * entries split by tenant, new-messages items with their total, windows captions and the
 * icon-switch log line. Every label placed in a caption goes through MenuText first.
 */
#include "uMainMenusLogic.h"

#include "uDataStore.h"

QString MenuText(const QString &AText)
{
    QString text = AText;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QList<TAccountMenuEntry> AccountsMenuModel(const QList<TAccountMenuInput> &AAccounts)
{
    QList<TAccountMenuEntry> entries;
    // previous is the last shown account, so hidden accounts add neither entries nor separators,
    // and no separator comes before the first entry.
    const TAccountMenuInput *previous = nullptr;
    for (int i = 0; i < AAccounts.size(); ++i) {
        const TAccountMenuInput &account = AAccounts[i];
        if (account.MailHidden)
            continue;
        if (previous && !SameTextAscii(previous->TenantName, account.TenantName))
            entries.append({true, -1, QString(), false});
        // Account keeps the input index, so hidden accounts leave gaps: inputs A, hidden B, C give
        // indexes 0 and 2.
        entries.append({false, i, MenuText(account.DisplayLabel), !account.ImapOrJmap});
        previous = &account;
    }
    return entries;
}

TNewMessagesMenuModel NewMessagesMenuModel(const QList<int> &ACounts, const QList<QString> &ALabels)
{
    TNewMessagesMenuModel model;
    int total = 0;
    for (int i = 0; i < ACounts.size(); ++i) {
        if (ACounts[i] <= 0)
            continue;
        total += ACounts[i];
        model.Items.append({i, QStringLiteral("%1 nouveau(x) - %2").arg(ACounts[i]).arg(MenuText(ALabels.value(i)))});
    }
    model.AnyNew = !model.Items.isEmpty();
    // Counts of 0 or -1 add no item and nothing to the total: {3, -1, 2} gives two items and "5
    // Nouveau(x)", which gets its prefix only when some item exists.
    model.Caption = QStringLiteral("%1 Nouveau(x)").arg(total);
    if (model.AnyNew)
        model.Caption = QString::fromUtf8("\xF0\x9F\x94\xB4 ") + model.Caption;
    return model;
}

QString WindowsMenuCaption(int ACount)
{
    return QStringLiteral("%1 Fenêtre(s)").arg(ACount);
}

QString WindowsMenuItemCaption(const QDateTime &ACreatedAt, const QString &AWindowCaption)
{
    return QStringLiteral("%1 - %2")
        .arg(ACreatedAt.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss")), MenuText(AWindowCaption));
}

QString AppIconSwitchLogLine(bool AShowNewMail)
{
    return QStringLiteral("Icône application ébasculée : %1")
        .arg(AShowNewMail ? QStringLiteral("variante \"nouveau mail\"") : QStringLiteral("variante classique"));
}
