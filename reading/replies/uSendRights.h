#pragma once
// Which accounts may send: the organisation's restrictions (CanSendFrom)
// applied to the accounts of the main window. Used by the ribbon's state and
// every command that opens the compose window.

#include <memory>
#include <vector>

class TMailboxEntry;

// The first account, in list order, that may send and has a Graph client or
// is an IMAP or JMAP account; nullptr when none.
TMailboxEntry *FirstSendableMailbox(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes);
bool HasSendableMailbox(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes);

// True without an account or when the account may send; otherwise false,
// with the notice "L'envoi de messages est interdit depuis la boîte
// \"ADDRESS\"." when AShowMessage.
bool CheckCanSendFrom(const TMailboxEntry *AEntry, bool AShowMessage);
