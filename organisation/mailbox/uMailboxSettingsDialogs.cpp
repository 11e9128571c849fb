/*
 * Wires three main-window service callbacks to the recovery, rules and automatic-reply dialogs of
 * a mailbox entry. The recovery callback skips a null entry, and the rules callback ignores its
 * mailbox list.
 */
#include "uMailboxSettingsDialogs.h"

#include "uAutoReplyEdit.h"
#include "uMailboxTypes.h"
#include "uMainServices.h"
#include "uRecoverDeleted.h"
#include "uRulesManager.h"

void InstallMailboxSettingsDialogs(TMainServices &AServices)
{
    AServices.ShowRecoverDeletedDialog = [](TMailboxEntry *AEntry) {
        if (AEntry)
            TfrmRecoverDeleted::Execute(AEntry->Client, AEntry->Email, AEntry->DisplayLabel);
    };
    AServices.ShowRulesManager = [](TMailboxEntry *AEntry, const TMainServices::TMailboxList &) {
        TfrmRulesManager::Execute(AEntry);
    };
    AServices.ShowAutoReplyDialog = [](TMailboxEntry *AEntry) { TfrmAutoReplyEdit::Execute(AEntry); };
}
