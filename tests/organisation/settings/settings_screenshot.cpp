// The settings dialog and the first-run wizard on sample accounts, saved as
// pictures for a person to look at: the "Interface" and "Raccourcis clavier"
// pages (one key changed to Ctrl+R) and the wizard's calendar page.
//   xvfb-run -a settings_screenshot OUT-FOLDER

#include "TestEnv.h"
#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uCalendarList.h"
#include "uFirstRunWizard.h"
#include "uMailboxTypes.h"
#include "uProfiles.h"
#include "uSettingsDialog.h"
#include "uShortcutTable.h"
#include "uVclFrench.h"

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

bool Save(QWidget &AWindow, const QString &AFolder, const char *AName)
{
    // Gives the window time to lay itself out and paint before it is grabbed.
    QTest::qWait(400);
    const QString path = AFolder + QLatin1Char('/') + QLatin1String(AName);
    // grab() renders the widget as it stands; the PNG format follows from the file name.
    const bool saved = AWindow.grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "NOT SAVED", qPrintable(path));
    return saved;
}

std::unique_ptr<TMailboxEntry> Entry(const QString &ALabel, const QString &AEmail)
{
    auto e = std::make_unique<TMailboxEntry>();
    e->Email = AEmail;
    e->DisplayLabel = ALabel;
    return e;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Checked only after QApplication is built, so the usage message needs no display-dependent
    // state.
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_screenshot OUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    ApplyFrenchDialogTexts();
    // Set up before the profile, settings and shortcuts are loaded, so all of them live in the
    // scoped home rather than the user's own.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    LoadAppSettings();
    LoadShortcuts(ReadSetting);
    // Changes one key so the shortcuts picture shows a user's choice next to the defaults.
    SetCurrentShortcut(QStringLiteral("MailReply"), kShortcutCtrl + 'R');

    // Declared before the dialog and wizard blocks, so the entries outlive every window built from
    // them.
    std::vector<std::unique_ptr<TMailboxEntry>> boxes;
    boxes.push_back(Entry(QStringLiteral("[IMAP] Démo <demo@tolvane.test>"), QStringLiteral("demo@tolvane.test")));
    boxes.push_back(Entry(QStringLiteral("[IMAP] Comptabilité <compta@tolvane.test>"),
                          QStringLiteral("compta@tolvane.test")));
    boxes.push_back(Entry(QStringLiteral("[JMAP] Équipe (JMAP) <equipe@tolvane.test>"),
                          QStringLiteral("equipe@tolvane.test")));
    // Only /demo/agenda/ is activated, so on the wizard's calendar page it alone is ticked; the
    // ticks come from activation, not from the loader's flags.
    SetCalendarActivated(QStringLiteral("demo@tolvane.test"), QStringLiteral("/demo/agenda/"), true);

    bool ok = true;
    {
        // Each window lives in its own block and is destroyed before the next one is built.
        TfrmSettings dialog;
        dialog.LoadMailboxList(boxes);
        dialog.show();
        // Page indices follow the picture names: 2 is the interface page, 3 the shortcuts, 0
        // security and 4 files.
        dialog.pcPages->setCurrentIndex(2);
        ok &= Save(dialog, out, "settings-interface.png");
        dialog.pcPages->setCurrentIndex(3);
        dialog.lvShortcuts->setCurrentItem(dialog.lvShortcuts->topLevelItem(2));
        ok &= Save(dialog, out, "settings-shortcuts.png");
        dialog.lvShortcuts->setCurrentItem(dialog.lvShortcuts->topLevelItem(4));
        // Starts capturing the key of row 4, so the picture shows the row's prompt text.
        dialog.btnChangeShortcutClick();
        ok &= Save(dialog, out, "settings-shortcuts-capturing.png");
        dialog.pcPages->setCurrentIndex(0);
        ok &= Save(dialog, out, "settings-security.png");
        dialog.pcPages->setCurrentIndex(4);
        ok &= Save(dialog, out, "settings-files.png");
    }
    {
        TfrmFirstRunWizard wizard(boxes);
        wizard.LoadCalendars = [](TMailboxEntry *AEntry) {
            if (AEntry->Email == QLatin1String("demo@tolvane.test"))
                AEntry->Calendars.Set({{QStringLiteral("/demo/agenda/"), QStringLiteral("Agenda"), true},
                                       {QStringLiteral("/demo/equipe/"), QStringLiteral("Équipe"), false},
                                       {QStringLiteral("/demo/conges/"), QStringLiteral("Congés"), false}});
            AEntry->CalendarsLoaded = true;
        };
        wizard.show();
        // With accounts, the wizard opens on the start-up mailbox page, and Next moves to the
        // calendar page.
        wizard.btnNextClick();
        ok &= Save(wizard, out, "wizard-calendars.png");
        // Row 1 is the second account, which the loader gives no calendars, so the page shows its
        // empty placeholder.
        wizard.lbCalendarAccounts->setCurrentRow(1);
        ok &= Save(wizard, out, "wizard-calendars-none.png");
    }
    {
        std::vector<std::unique_ptr<TMailboxEntry>> none;
        // Without accounts, the wizard starts on the sign-in page, and Next leads to the basic
        // settings.
        TfrmFirstRunWizard wizard(none);
        wizard.show();
        ok &= Save(wizard, out, "wizard-signin.png");
        wizard.btnNextClick();
        ok &= Save(wizard, out, "wizard-basics.png");
    }
    // Any picture that failed to save makes the exit code 1.
    return ok ? 0 : 1;
}
