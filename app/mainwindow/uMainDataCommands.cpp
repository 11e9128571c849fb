/*
 * Adds two entries to the application menu and handles them. The first is a checkable switch for
 * the network timing log, kept in step with the global flag and stored under App/PerfLog. The
 * second erases all data and quits. It stops if another profile is open elsewhere, asks for
 * confirmation, then requests the wipe. The wipe is armed and the window closed only if a new
 * instance could be started; otherwise the request is withdrawn.
 */
#include "uMainDataCommands.h"

#include "uDialogService.h"
#include "uException.h"
#include "uMain.h"
#include "uPerfLog.h"
#include "uProfiles.h"

#include <QAction>
#include <QMenu>

TMainDataCommands::TMainDataCommands(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainDataCommands::CreateDataMenuItems()
{
    // Both actions are parented to the application menu, so the menu owns them.
    QMenu *menu = Main.miApplicationMenu;
    FPerfLogMenuItem = new QAction(QStringLiteral("Journal des durées réseau (diagnostic)"), menu);
    FPerfLogMenuItem->setCheckable(true);
    // The check mark reflects the flag as it stands now, so the flag must be set before this runs;
    // FormCreate calls SetPerfLogEnabled first.
    FPerfLogMenuItem->setChecked(PerfLogEnabled.load());
    QObject::connect(FPerfLogMenuItem, &QAction::triggered, &Main, [this] { PerfLogMenuClick(); });
    FWipeDataMenuItem = new QAction(QStringLiteral("Effacer mes données et quitter..."), menu);
    QObject::connect(FWipeDataMenuItem, &QAction::triggered, &Main, [this] { WipeDataMenuClick(); });
    menu->insertAction(Main.miQuit, FPerfLogMenuItem);
    menu->insertAction(Main.miQuit, FWipeDataMenuItem);
    // Each insertion goes just before miQuit, so the order becomes: timing log, wipe, separator,
    // Quitter.
    menu->insertSeparator(Main.miQuit);
}

void TMainDataCommands::PerfLogMenuClick()
{
    // The new state comes from the global flag rather than from the action, and the check mark is
    // then forced to match it.
    const bool on = !PerfLogEnabled.load();
    SetPerfLogEnabled(on);
    FPerfLogMenuItem->setChecked(on);
    // FormCreate treats only "1" as on, so "0" and a missing value both start with the log off.
    Main.Services().WriteSettingOrTell(QStringLiteral("App"), QStringLiteral("PerfLog"),
                                       on ? QStringLiteral("1") : QStringLiteral("0"));
    if (on)
        Main.Log(QStringLiteral("Journal des durées activé : ") + PerfLogFilePath());
    else
        Main.Log(QStringLiteral("Journal des durées désactivé et fichiers supprimés."));
}

void TMainDataCommands::WipeDataMenuClick()
{
    TMainServices &svc = Main.Services();
    TDialogService &dialogs = svc.DialogService();
    const QString current = CurrentProfileName();
    for (const QString &profile : svc.ListProfiles()) {
        // The current profile is skipped even if its name differs only in case. Only a running
        // profile other than the current one blocks the wipe, and the first one found ends the
        // command.
        if (profile.compare(current, Qt::CaseInsensitive) == 0 || !svc.IsProfileRunning(profile))
            continue;
        dialogs.MessageDialog(
            QStringLiteral("Le profil \"%1\" est ouvert dans une autre fenêtre. Fermez-le puis recommencez.").arg(profile),
            mtInformation, {mbOK}, mbOK);
        return;
    }
    // No is the default button, so pressing Enter does not erase anything.
    const int answer = dialogs.MessageDialog(
        QStringLiteral(
            "Effacer TOUTES vos données Tolvane sur ce poste, puis quitter ?\r\n\r\n"
            "Seront supprimés, pour tous vos profils : comptes et identifiants, réglages, signatures, contacts locaux, "
            "brouillons non envoyés, pièces jointes ouvertes depuis l'application (même modifiées) et journaux.\r\n\r\n"
            "Ne sont pas concernés : vos messages sur les serveurs et les fichiers que vous avez enregistrés "
            "ailleurs.\r\n\r\nCette action est irréversible."),
        mtWarning, {mbYes, mbNo}, mbNo);
    if (answer != mrYes)
        return;
    // Nothing has been armed yet at this point, so on either exception type the command just
    // reports and stops.
    try {
        svc.RequestDataWipe();
    } catch (const Exception &e) {
        dialogs.MessageDialog(QStringLiteral("Effacement impossible : ") + e.Message(), mtError, {mbOK}, mbOK);
        return;
    } catch (const std::exception &e) {
        dialogs.MessageDialog(QStringLiteral("Effacement impossible : ") + QString::fromUtf8(e.what()), mtError,
                              {mbOK}, mbOK);
        return;
    }
    // FRealQuitRequested reaches DecideClose as RealQuitRequested when the close below is queried.
    if (svc.StartNewInstance()) {
        svc.SetDataWipeArmed();
        S.FRealQuitRequested = true;
        Main.close();
        return;
    }
    // The launch failed, so the wipe request is withdrawn and the data stays in place.
    svc.CancelDataWipe();
    dialogs.MessageDialog(QStringLiteral("Effacement impossible : la tâche de nettoyage n'a pas pu être lancée."),
                          mtError, {mbOK}, mbOK);
}
