#pragma once
// The user's own display names of accounts and mailboxes: settings section
// "MailboxCustomNames", key = the address as the account tree knows it
// (compared ignoring case), value = the name ("" = none). Each change is
// pushed to the organisation server; the server's list, at sign-in and at
// each rights check, is written over the local one name by name.

#include "uJsonUtils.h"

#include <QString>

QString GetMailboxCustomName(const QString &AMailbox);
// Stores the name (empty clears it) and pushes it.
void SetMailboxCustomName(const QString &AMailbox, const QString &AName);
// The mailbox name push {"deviceToken", "pushMailboxName": {"mailbox",
// "customName"}}; nothing is sent without a device token or server address.
void PushMailboxNameAsync(const QString &AEmail, const QString &ACustomName);
// AJson is a JSON object {address: name}: every member with a non-empty name
// whose value is a string is written ("" clears); other members are skipped;
// addresses the server does not list keep their names. Anything else: nothing.
void ApplyServerMailboxNames(const QString &AJson);
// The answer's "mailboxNames", when present and not null.
void ApplyMailboxNamesFromResponse(const TJson &AResponse);
