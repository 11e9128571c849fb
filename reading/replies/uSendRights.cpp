/*
 * Applies CanSendFrom to the main window's accounts: FirstSendableMailbox walks the list in order
 * for an account that may send and has a Graph client or passes IsImapAccount, HasSendableMailbox
 * tests its result, and CheckCanSendFrom checks one account, optionally telling the user why it is
 * refused.
 */
#include "uSendRights.h"

#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uPermissions.h"

TMailboxEntry *FirstSendableMailbox(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)
{
    for (const auto &entry : AMailboxes)
        if (entry && (entry->Client || entry->IsImapAccount()) && CanSendFrom(entry->Email))
            return entry.get();
    return nullptr;
}

bool HasSendableMailbox(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)
{
    return FirstSendableMailbox(AMailboxes) != nullptr;
}

bool CheckCanSendFrom(const TMailboxEntry *AEntry, bool AShowMessage)
{
    // A null entry passes; only a known account can be refused.
    if (!AEntry || CanSendFrom(AEntry->Email))
        return true;
    if (AShowMessage)
        ShowInfoMessage(QStringLiteral("L'envoi de messages est interdit depuis la boîte \"") + AEntry->Email
                        + QStringLiteral("\"."));
    return false;
}
