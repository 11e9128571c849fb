#pragma once
// The last step of the desktop registration: the desktop's own settings of
// default applications, where the user chooses the program for each type.

#include <QString>
#include <QStringList>
#include <functional>

struct TDefaultAppsCommand
{
    QString Program; // empty: no known settings panel
    QStringList Arguments;
};

// The settings panel of the desktop named by ACurrentDesktop (as in
// XDG_CURRENT_DESKTOP, ":"-separated): GNOME, KDE or XFCE, when its program
// is found by AFindExecutable.
TDefaultAppsCommand DefaultAppsCommand(const QString &ACurrentDesktop,
                                       const std::function<QString(const QString &)> &AFindExecutable);

// Starts that panel; without one, a notice tells how to choose the program
// with "xdg-mime".
void OpenDefaultAppsSettings();
