#pragma once
// The rules of the read-state, category and follow-up commands that are data
// in, data out: category lists ("; "-separated names, compared ignoring
// case), the change one command makes to a message's list, the follow-up
// values, and the log lines. No widgets.

#include <QString>
#include <QStringList>

// Names split at "; ", empty names dropped; joined back with "; ".
QStringList SplitCategoryNames(const QString &ACategories);
QString JoinCategoryNames(const QStringList &ANames);
// First index of the name ignoring case, -1 when absent.
int IndexOfCategoryName(const QStringList &ANames, const QString &AName);

// The message's new list when AName is added (at the end) or removed (every
// occurrence); false when the message already has it, or has it not: the
// message is skipped then.
bool ChangeCategoryList(const QString &ACategories, const QString &AName, bool AAdd, QStringList &ANewList);

// An IMAP or JMAP message is flagged exactly for the status "flagged".
bool ImapFlaggedFor(const QString &AFlagStatus);

// The known category names in plain character order (case-sensitive).
QStringList CategoryMenuNames(QStringList ANames);

// The part of an address from its at sign on, at sign included; empty without one.
QString SenderDomainOf(const QString &AAddress);
