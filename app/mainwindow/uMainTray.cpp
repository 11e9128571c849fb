/*
 * Runs the tray icon and its menu for the main window. Setup runs once: it builds the window and
 * tray icons, sets the captions, shows the icon where a tray exists and connects every handler.
 * Each handler then acts on the window and the shared state. The double click, the restore item
 * and the balloon click all reopen the window through BringBack. The close item sets
 * FRealQuitRequested before it asks the window to close.
 */
#include "uMainTray.h"

#include "uAppInfo.h"
#include "uDialogService.h"
#include "uMain.h"
#include "uMainLogic.h"
#include "uProfiles.h"
#include "uSmallWindows.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>

namespace {

// Loads a square resource image scaled to the given size. A missing resource yields a null icon
// instead of letting EResNotFound escape.
QIcon ResourceIcon(const QString &name, int size)
{
    try {
        return QIcon(QPixmap::fromImage(LoadScaledResourceImage(name, size, size, Qt::transparent)));
    } catch (const EResNotFound &) {
        return QIcon();
    }
}

} // namespace

TMainTray::TMainTray(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainTray::Setup()
{
    Main.FDefaultAppIcon = ResourceIcon(QStringLiteral("MAINICON"), 32);
    const int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    Main.FNewMailAppIcon = MakeBadgeIcon(QStringLiteral("MAINICON"), small, small);
    // The badge icon is tried first. When it comes back null, the separate new-mail resource is
    // loaded at the same small size.
    if (Main.FNewMailAppIcon.isNull())
        Main.FNewMailAppIcon = ResourceIcon(QStringLiteral("ZZ_APP_LOGO_NEWMAIL"), small);
    // Starts on the default icon, which matches the flag that records which icon is shown.
    S.FAppIconShowsNewMail = false;
    Main.setWindowIcon(Main.FDefaultAppIcon);

    const QString title = QStringLiteral("Tolvane"); // the application's title
    Main.TrayIcon1->setIcon(Main.FDefaultAppIcon);
    Main.TrayIcon1->setToolTip(title);
    Main.miTrayInfo->setText(title + QStringLiteral(" | ") + GAppVersion());
    Main.miTrayProfileInfo->setText(TrayProfileCaption(CurrentProfileName()));
    // The icon is shown only where the services report a tray, but the handlers below are
    // connected in every case.
    if (Main.Services().TrayAvailable())
        Main.TrayIcon1->show();

    QObject::connect(Main.TrayIcon1, &QSystemTrayIcon::activated, &Main,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Only a double click reopens the window; every other activation reason
                         // is ignored.
                         if (reason == QSystemTrayIcon::DoubleClick)
                             TrayIcon1DblClick();
                     });
    QObject::connect(Main.TrayIcon1, &QSystemTrayIcon::messageClicked, &Main, [this] { TrayIcon1BalloonClick(); });
    QObject::connect(Main.miTrayRestore, &QAction::triggered, &Main, [this] { miTrayRestoreClick(); });
    QObject::connect(Main.miTrayOtherProfile, &QAction::triggered, &Main, [this] { miTrayOtherProfileClick(); });
    QObject::connect(Main.miTrayClose, &QAction::triggered, &Main, [this] { miTrayCloseClick(); });
}

void TMainTray::BringBack()
{
    // A minimised window goes through the window's restore helper, and otherwise show also covers
    // a hidden window. Raise and activate then run in both cases.
    if (Main.isMinimized())
        TfrmMain::RestoreMinimised(&Main);
    else
        Main.show();
    Main.raise();
    Main.activateWindow();
}

void TMainTray::TrayIcon1DblClick()
{
    BringBack();
}

void TMainTray::miTrayRestoreClick()
{
    BringBack();
    // Unlike the double click, the menu item also forces the window to the foreground.
    Main.ForceForegroundWindow(&Main);
}

void TMainTray::miTrayOtherProfileClick()
{
    // Failing to start another instance is reported in a modal error box; success shows nothing.
    if (!Main.Services().StartNewInstance())
        Main.Services().DialogService().MessageDialog(
            QStringLiteral("Impossible de lancer une nouvelle instance de l'application."), mtError, {mbOK}, mbOK);
}

void TMainTray::miTrayCloseClick()
{
    // Set before close, so the close handling already sees that a quit was requested.
    S.FRealQuitRequested = true;
    Main.close();
}

void TMainTray::TrayIcon1BalloonClick()
{
    // Without a notified account, the balloon click does nothing, and the window is not even
    // restored.
    if (!S.FLastNotifiedMailbox)
        return;
    BringBack();
    if (Main.PageControl1->currentWidget() != Main.tsEmails)
        Main.PageControl1->setCurrentWidget(Main.tsEmails); // runs PageControl1Change
    Main.SelectMailboxNode(S.FLastNotifiedMailbox);
}
