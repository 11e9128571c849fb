// Confirmation of commands on many selected messages.

#include "uAppSettings.h"
#include "uDialogService.h"
#include "uMain.h"
#include "uMessageBox.h"
#include "uMessageList.h"

bool TfrmMain::ConfirmBulkAction(const QString &AVerb)
{
    const int selected = int(FMessageList->SelectedLines().size());
    if (!AppSettings::ConfirmBulkActions.load() || selected <= AppSettings::BulkActionThreshold.load())
        return true;
    // The verb may quote a folder name: substituted in one pass so a "%1" in
    // that name stays text.
    const QString question =
        QStringLiteral("Tu es sur le point de %1 sur %2 messages. Continuer ?").arg(AVerb, QString::number(selected));
    // No is the default: Enter must not start the action.
    return Services().DialogService().MessageDialog(question, mtConfirmation, {mbYes, mbNo}, mbNo) == mrYes;
}

QString TfrmMain::MessagesToProcessCaption(int ACount)
{
    if (ACount == 1)
        return QStringLiteral("1 message à traiter");
    return QStringLiteral("%1 message(s) à traiter").arg(ACount);
}
