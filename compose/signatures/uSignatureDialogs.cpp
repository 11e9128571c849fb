/*
 * Fills the main services' two dialog slots with lambdas that open the signatures dialog for the
 * given mailboxes, or the quick parts dialog, each modally.
 */
#include "uSignatureDialogs.h"

#include "uMainServices.h"
#include "uQuickPartsDialog.h"
#include "uSignaturesDialog.h"

void InstallSignatureDialogs(TMainServices &AServices)
{
    AServices.ShowSignaturesDialog = [](QWidget *AOwner, const TMainServices::TMailboxList &AMailboxes) {
        TfrmSignatures::Execute(AOwner, AMailboxes);
    };
    AServices.ShowQuickPartsDialog = [](QWidget *AOwner) { TfrmQuickParts::Execute(AOwner); };
}
