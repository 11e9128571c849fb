/*
 * Tests how the program picks the desktop's default-applications settings panel from the desktop
 * name and a program lookup, and the notice it shows when no panel fits.
 */
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uFileOpen.h"

TOLV_QT_TEST_APPLICATION();

namespace {

TEST(DefaultApps, TheDesktopsOwnPanelWhenItsProgramIsThere)
{
    const QStringList installed{"gnome-control-center", "systemsettings"};
    // Stands in for a program lookup: a path under /usr/bin for the two listed programs, empty for
    // any other.
    auto find = [&installed](const QString &AName) {
        return installed.contains(AName) ? "/usr/bin/" + AName : QString();
    };
    // A desktop string with several names, such as "ubuntu:GNOME", still finds the GNOME panel.
    const struct {
        const char *Desktop;
        const char *Program;
        QStringList Arguments;
    } cases[] = {
        {"GNOME", "/usr/bin/gnome-control-center", {"default-apps"}},
        {"ubuntu:GNOME", "/usr/bin/gnome-control-center", {"default-apps"}},
        {"KDE", "/usr/bin/systemsettings", {"kcm_componentchooser"}},
        {"XFCE", "", {}},  // its program is missing
        {"sway", "", {}},
        {"", "", {}},
    };
    for (const auto &c : cases) {
        const TDefaultAppsCommand command = DefaultAppsCommand(c.Desktop, find);
        EXPECT_EQ(command.Program, c.Program) << c.Desktop;
        EXPECT_EQ(command.Arguments, c.Arguments) << c.Desktop;
    }
}

TEST(DefaultApps, WithoutAPanelANoticeNamesXdgMime)
{
    // An unknown desktop name gives no panel, so the notice naming the xdg-mime command is
    // expected.
    qputenv("XDG_CURRENT_DESKTOP", "inconnu");
    TScriptedDialogs dialogs;
    // Every dialog answers OK, so the notice does not wait for a user.
    dialogs.AnswerAllWith(mrOk);
    OpenDefaultAppsSettings();
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages().first().endsWith("xdg-mime default tolvane-handler.desktop x-scheme-handler/mailto"));
}

} // namespace
