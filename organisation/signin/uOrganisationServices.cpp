#include "uOrganisationServices.h"

#include "EwsClient.h"
#include "uAppDatabase.h"
#include "GraphClient.h"
#include "uCollectedContacts.h"
#include "uDataRoot.h"
#include "uFirstRunWizard.h"
#include "uIdentification.h"
#include "uMainServices.h"
#include "uOrgSharedData.h"
#include "uQuickParts.h"
#include "uSecurityCheck.h"
#include "uSettingsDialog.h"
#include "uShortcutTable.h"
#include "uSignatures.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeySequence>

void ApplyInstallationMicrosoftEndpoints()
{
    const auto value = [](const char *AKey) {
        return AppIniValue(QStringLiteral("Microsoft/") + QLatin1String(AKey), QString()).trimmed();
    };
    try {
        SetGraphEndpoints({value("GraphRoot"), value("LoginRoot")});
    } catch (const std::exception &e) {
        qWarning("Adresses Microsoft Graph de app.ini refusées : %s", e.what());
    }
    try {
        SetEwsEndpoints({value("ExchangeRoot"), value("LoginRoot")});
    } catch (const std::exception &e) {
        qWarning("Adresses Exchange de app.ini refusées : %s", e.what());
    }
}

void InstallOrganisation(TMainServices &AServices)
{
    ApplyInstallationMicrosoftEndpoints();
    AServices.ShowIdentificationForm = [] { TfrmIdentification::Execute(); };
    AServices.RunSilentSecurityCheck = [](bool AVerbose) { RunSilentSecurityCheck(AVerbose); };
    AServices.RefreshOrgServerUrl = [](QString &ANewUrl) { return RefreshOrgServerUrl(ANewUrl); };
    AServices.IsSecurityCheckLockedOut = [] { return SecurityCheckLockedOutAfterCheck(); };
    AServices.SetSecurityCheckLogSink = [](TLogProc ASink) { SetSecLogSink(std::move(ASink)); };

    // The settings dialog and the user's shortcuts: the table is read when the
    // main window is created and each key press asks it, so a key changed in
    // the dialog works at once.
    AServices.ShowSettingsDialog = [](QWidget *AOwner, const TMainServices::TMailboxList &AMailboxes) {
        TfrmSettings::Execute(AOwner, AMailboxes);
    };
    AServices.LoadShortcuts = [] { LoadShortcuts(ReadSetting); };
    AServices.ShortcutOf = [](const QString &AAction) {
        const QKeyCombination key = KeyOfShortcut(CurrentShortcut(AAction));
        return key == QKeyCombination() ? QKeySequence() : QKeySequence(key);
    };
    AServices.RunFirstRunWizard = [](TMainServices::TMailboxList &AMailboxes) {
        TfrmFirstRunWizard::Execute(AMailboxes);
    };

    // The stores of signatures and quick parts take the server's copies at
    // sign-in and with each update of the rights check; the collected
    // addresses merge the server's list when the user synchronises them.
    TOrgSharedDataHooks hooks;
    hooks.ApplyServerSignatures = [](const QString &AJson) { ApplyServerSignatures(AJson); };
    hooks.ApplyServerQuickParts = [](const QString &AJson) { ApplyServerQuickParts(AJson); };
    hooks.IsCollectedSyncEnabled = [] { return IsCollectedSyncEnabled(); };
    hooks.MergeCollectedContacts = [](const QString &AJson) { MergeCollectedContacts(AJson); };
    SetOrgSharedDataHooks(hooks);

    if (QCoreApplication *app = QCoreApplication::instance()) {
        static bool connected = false;
        if (!connected) {
            connected = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { StopSecurityChecks(); });
        }
    }
}
