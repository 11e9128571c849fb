#pragma once
// Rules of the settings dialog and of the first-run wizard that are data in,
// data out. QtCore only.

#include <QList>
#include <QString>
#include <QStringList>

// The start-up list shows "none" first, then the mailboxes in order: the row
// to select for the stored default mailbox is the last mailbox whose address
// equals it ignoring case (its position + 1), else 0.
int StartupMailboxRow(const QStringList &AAddresses, const QString &ADefaultMailbox);
// The address a row of that list stands for (empty for the first row or a
// row out of range).
QString StartupMailboxAt(const QStringList &AAddresses, int ARow);

// The wizard's pages, in order: sign-in and basic settings without any
// account; start-up mailbox, calendars and basic settings once there are some.
enum class TWizardPage { SignIn = 1, StartupMailbox = 2, Calendars = 3, BasicSettings = 4 };
QList<TWizardPage> WizardSequence(bool AHasAccounts);
