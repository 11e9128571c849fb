/*
 * Converts between start-up list rows and mailbox addresses, where row 0 means no mailbox and row
 * i means address i - 1, and gives the wizard's page order.
 */
#include "uSettingsLogic.h"

int StartupMailboxRow(const QStringList &AAddresses, const QString &ADefaultMailbox)
{
    if (ADefaultMailbox.isEmpty())
        return 0;
    // The search runs from the end so the last match wins, e.g. [a, B, b] with default b gives row
    // 3.
    for (qsizetype i = AAddresses.size() - 1; i >= 0; --i)
        if (AAddresses[i].compare(ADefaultMailbox, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

QString StartupMailboxAt(const QStringList &AAddresses, int ARow)
{
    if (ARow < 1 || ARow > AAddresses.size())
        return QString();
    return AAddresses[ARow - 1];
}

QList<TWizardPage> WizardSequence(bool AHasAccounts)
{
    if (AHasAccounts)
        return {TWizardPage::StartupMailbox, TWizardPage::Calendars, TWizardPage::BasicSettings};
    return {TWizardPage::SignIn, TWizardPage::BasicSettings};
}
