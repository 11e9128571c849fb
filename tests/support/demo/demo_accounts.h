#pragma once
// What the demonstration's organisation hands out at sign-in: the accounts
// of the demo peers as the organisation server writes them (JSON object
// {"imapAccounts": [...], "jmapAccounts": [...]}), and the JMAP peer (Cyrus)
// with its sample mailbox.

#include "CyrusJmapServer.h"
#include "uImapVault.h"

#include <QList>
#include <QString>
#include <memory>

struct TDemoJmapAccount
{
    QString DisplayName;
    QString Address;
    QString Login;
    QString Password;
};

// Starts Cyrus with the account's user and a few weeks of sample mail in its
// inbox (AReuse: on the kept folder of AOptions that has both already), all
// of it indexed for searches, as later mail will be;
// nullptr (with the reason on standard error) where Cyrus cannot run (not
// installed, or not started as root).
// The account has no contacts: this Cyrus announces only its own contacts
// API, not JMAP for Contacts (urn:ietf:params:jmap:contacts), which is what
// the program speaks; the demo's contacts live in the tenant's mailboxes.
std::unique_ptr<CyrusJmapServer> StartDemoJmap(const TDemoJmapAccount &AAccount, const CyrusJmapOptions &AOptions,
                                               bool AReuse);

// Writes the accounts file; false when it cannot be written.
bool WriteDemoAccounts(const QString &AFile, const QList<TImapAccountConfig> &AImapAccounts,
                       const QString &AJmapUrl, const TDemoJmapAccount &AJmapAccount);
