#pragma once
// The mailbox entry of a CalDAV account for calendar tests: the user
// "alice" (password "secret") with the calendars under the address given,
// beside an IMAP client that is never connected.
//
//   TMailboxEntry entry;
//   SetCalDavTestAccount(entry, dav.BaseUrl() + "/alice/");

#include "uImapClient.h"
#include "uMailboxTypes.h"

#include <memory>

inline void SetCalDavTestAccount(TMailboxEntry &AEntry, const QString &ACalDavUrl)
{
    AEntry.Email = QStringLiteral("alice@x.fr");
    AEntry.ImapClient = std::make_shared<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
    TImapAccountConfig account;
    account.EmailAddress = AEntry.Email;
    account.Login = QStringLiteral("alice");
    account.Password = QStringLiteral("secret");
    account.AuthType = QStringLiteral("password");
    account.CalDavUrl = ACalDavUrl;
    AEntry.ImapAccount = account;
}
