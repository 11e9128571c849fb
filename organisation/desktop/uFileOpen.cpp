/*
 * Finds the desktop's default-applications settings panel and starts it. Falls back to a message
 * telling the user how to choose the program as default by hand.
 */
#include "uFileOpen.h"

#include "uFileTypes.h"
#include "uMessageBox.h"

#include <QProcess>
#include <QStandardPaths>

TDefaultAppsCommand DefaultAppsCommand(const QString &ACurrentDesktop,
                                       const std::function<QString(const QString &)> &AFindExecutable)
{
    const struct {
        const char *Desktop;
        const char *Program;
        QStringList Arguments;
    } panels[] = {
        {"GNOME", "gnome-control-center", {QStringLiteral("default-apps")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_componentchooser")}},
        {"XFCE", "xfce4-mime-settings", {}},
    };
    // XDG_CURRENT_DESKTOP may hold several names separated by colons, e.g. "ubuntu:GNOME". Each is
    // tried in order, matched case-insensitively against the table.
    const QStringList desktops = ACurrentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops)
        for (const auto &panel : panels) {
            if (desktop.compare(QLatin1String(panel.Desktop), Qt::CaseInsensitive) != 0)
                continue;
            // The caller supplies the lookup. An empty path means the panel's program is absent,
            // and the search moves on to the next entries.
            const QString program = AFindExecutable(QString::fromLatin1(panel.Program));
            if (!program.isEmpty())
                return {program, panel.Arguments};
        }
    // No matching desktop, or no installed program, gives an empty command.
    return {};
}

void OpenDefaultAppsSettings()
{
    const TDefaultAppsCommand command = DefaultAppsCommand(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString &AName) { return QStandardPaths::findExecutable(AName); });
    // The message appears when no command was found or the detached start failed.
    if (!command.Program.isEmpty() && QProcess::startDetached(command.Program, command.Arguments))
        return;
    ShowInfoMessage(QStringLiteral("Ouvrez les réglages des applications par défaut de votre bureau et choisissez "
                                   "Tolvane pour chaque type (.eml, .msg, .vcf, .ics) et pour les liens mailto, "
                                   "ou utilisez la commande :\r\n\r\nxdg-mime default ")
                    + DesktopEntryId() + QStringLiteral(" x-scheme-handler/mailto"));
}
