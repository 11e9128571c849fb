#include "uApplication.h"
#include "uCleanup.h"
#include "uComposeInstall.h"
#include "uComposeLauncher.h"
#include "uContactsInstall.h"
#include "uException.h"
#include "uClock.h"
#include "uInstallLayout.h"
#include "uMain.h"
#include "uMainCalendar.h"
#include "uMailboxSettingsDialogs.h"
#include "uMailto.h"
#include "uMapiRequest.h"
#include "uMemoryPolicy.h"
#include "uOpenArgument.h"
#include "uOrgProtocol.h"
#include "uOrganisationServices.h"
#include "uProcesses.h"
#include "uProfileSelect.h"
#include "uProfiles.h"
#include "uMessageView.h"
#include "uReadingPane.h"
#include "uReadingWindow.h"
#include "uReadingWindowOpen.h"
#include "uSignatureDialogs.h"
#include "uSingleInstance.h"
#include "uStartupProfile.h"
#include "uStartupTrace.h"
#include "uUpdateInstaller.h"
#include "uUpdatePrompt.h"
#include "uVersionLayout.h"
#include "uVclFrench.h"
#include "uWebEngineSandbox.h"

#include <QApplication>
#include <QPointer>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// How long a restarted program waits for the process it replaces.
constexpr qint64 kRestartWaitMs = 120000;

// The HTML views and the editor page are served from our own URL schemes.
// Qt needs every custom scheme declared before the application object exists.
void RegisterBrowserSchemes()
{
    RegisterMailScheme();
    for (const char *name : {"tolv-editor", "tolv-app"}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                        | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

// The main window, the only window made at start. Hand-overs received from
// other processes and the start-up argument reach it through the handlers.
// Nothing when its creation stopped (rights check locked out): the program
// then ends without showing it.
std::unique_ptr<TfrmMain> CreateMainWindow()
{
    TMainServices services;
    services.CreateReadingPane = CreateProgramReadingPane;
    // New messages asked for by a "mailto:" link or a send-to request.
    services.ReadMailtoUrl = [](const QString &AUrl, TComposeRequest &ARequest) {
        TMailtoMessage m;
        if (!ParseMailtoUrl(AUrl, m))
            return false;
        ARequest = {m.ToText, m.CcText, m.BccText, m.Subject, m.Body, {}};
        return true;
    };
    services.ReadMapiRequest = [](const QString &AFileName, TComposeRequest &ARequest) {
        TMapiRequest r;
        if (!ReadMapiRequestFile(AFileName, r))
            return false;
        ARequest = {r.ToText, r.CcText, r.BccText, r.Subject, r.Body, {}};
        for (const TMapiAttachment &f : r.Files)
            ARequest.Files.append({f.Path, f.Name});
        return true;
    };
    // The message windows find their accounts in the main window, once it exists.
    auto mainWindow = std::make_shared<QPointer<TfrmMain>>();
    InstallReadingWindows(services, [mainWindow] { return mainWindow->data(); });
    InstallSignatureDialogs(services);
    InstallCalendarArea(services);
    InstallContacts(services);
    InstallComposeWindows(services, [mainWindow] { return mainWindow->data(); });
    InstallUpdateCheck(services);
    InstallOrganisation(services);
    InstallMailboxSettingsDialogs(services);
    auto window = std::make_unique<TfrmMain>(std::move(services));
    if (!window->CreationCompleted() || ApplicationTerminating())
        return nullptr;
    TfrmMain *w = window.get();
    *mainWindow = w;
    MailDetailLogProc = [w](const QString &AText) { w->Log(AText); };
    SetHandOverHandlers([w](const QString &AArgument) { w->OpenFileByKind(AArgument); },
                        [w] { w->ForceForegroundWindow(w); });
    SetRealQuitHandler([w] {
        w->RequestRealQuit();
        w->close();
        return true;
    });
    // Start-up completes, and the start-up argument opens, once the accounts
    // are loaded (within the window's creation when there is no tenant to
    // wait for); a quit asked before ends the process at once.
    window->show();
    return window;
}

// Why the program cannot start as root with the browser's sandbox on, and
// how to start it: on standard error and in the system message box.
void RefuseRootWithSandbox()
{
    const QString text = QStringLiteral(
        "Tolvane ne peut pas démarrer sous le compte administrateur (root) : son navigateur intégré refuse de "
        "s'exécuter avec les droits root tant que son bac à sable (sandbox) est actif.\r\n\r\n"
        "Démarrez Tolvane depuis votre compte d'utilisateur habituel, ou bien, en connaissance de cause, avec la "
        "variable d'environnement QTWEBENGINE_DISABLE_SANDBOX=1, comme le fait scripts/run.sh.");
    std::fprintf(stderr, "%s\n", qPrintable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    ApplyFrenchDialogTexts();
    CreateSystemMessageBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok)->exec();
}

// The profile to open: the pending one, else the one start-up may take
// without asking, else the profile dialog's choice ("" when cancelled).
QString ChooseProfile()
{
    const QString pending = TakePendingProfile();
    if (!pending.isEmpty())
        return pending;
    const QString picked = PickStartupProfile(ListProfiles(), GetDefaultProfile(), IsProfileRunning);
    if (!picked.isEmpty())
        return picked;
    SetCurrentProfileName(QString());
    QString chosen;
    if (!TfrmProfileSelect::Execute(chosen))
        return QString();
    return chosen;
}

// Everything from the update's finish to the end of the message loop. An
// exception that still comes out of it is told: the program never ends by
// an abort.
int RunProgram(const QStringList &arguments, const QString &ownPath)
{
    // A version just installed by the updater takes its place first; what an
    // install cut short left beside the installed versions goes.
    // A newer version installed meanwhile stays in place: that one starts
    // (it takes the pending profile), and this one ends.
    QString updateError, newerProgram;
    if (FinishUpdateFromArguments(arguments, &updateError, &newerProgram) && !updateError.isEmpty())
        qWarning("Mise à jour inachevée : %s", qPrintable(updateError));
    if (!newerProgram.isEmpty() && StartProgram(newerProgram, {}))
        return 0;
    ClearInterruptedInstall(TUpdateLayout::ForUser(), ownPath);

    // As root the browser would end the program at its first page, after the
    // profile choice and the first-run wizard, without a word: said here,
    // before any profile work.
    if (BrowserSandboxRefusesRoot()) {
        RefuseRootWithSandbox();
        return 1;
    }

    // A restart: the process it replaces ends first.
    if (const qint64 oldPid = RestartWaitPid(arguments))
        WaitForProcessEnd(oldPid, kRestartWaitMs, GlobalClock());

    qint64 wipePid = 0;
    if (CheckPendingWipe(wipePid)) {
        PerformDataWipe(wipePid, ShowWipeMessage);
        return 0;
    }

    ApplyFrenchDialogTexts();
    SetProfileDialog(&TfrmProfileSelect::Execute);

    SetStartupOpenArgument(GetCommandLineOpenArgument(arguments));
    if (!StartupOpenArgument().isEmpty() && HandOverToRunningProfile(StartupOpenArgument()))
        return 0;

    const QString profile = ChooseProfile();
    if (profile.isEmpty())
        return 0;

    int result = 0;
    {
        // A profile that cannot be opened is told, then the profile dialog
        // offers the others.
        std::unique_ptr<TfrmMain> window;
        if (OpenStartupProfile(profile, [&window] { window = CreateMainWindow(); })
            != TStartupProfileOutcome::Opened)
            return 0;
        StartupMark("window-created");
        if (window)
            result = QApplication::exec();
        SetRealQuitHandler({});
        SetHandOverHandlers({}, {});
        MailDetailLogProc = {};
        SetComposeLauncher(nullptr);
    }
    // Pushes still under way are aborted, queued ones dropped.
    StopOrgPushes();
    if (!DataWipeArmed())
        PruneTempFolder(ConfirmDeleteEditedAttachments);
    ReleaseSingleInstance();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // scripts/install-version.sh: the built program places itself in the
    // per-user layout, by the steps of its own updates, and ends.
    if (argc >= 2 && std::strcmp(argv[1], "--install-version") == 0) {
        QCoreApplication tool(argc, argv);
        return InstallVersionCommand(QCoreApplication::arguments().mid(1));
    }
    ApplyProgramMemoryPolicy();
    StartupMark("main");
    RegisterBrowserSchemes();
    TApplication app(argc, argv);
    StartupMark("application");
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    // No display name: the window system would add it to every window title,
    // and the main window's title must read exactly "Tolvane - <profil>".
    QApplication::setOrganizationName(QStringLiteral("Tolvmel"));
    const QStringList arguments = QApplication::arguments();
    // Read now, and kept by Qt: the restart and the registration name the
    // program by it after a mend or an update has removed its folder.
    const QString ownPath = QApplication::applicationFilePath();

    try {
        return RunProgram(arguments, ownPath);
    } catch (...) {
        ShowUncaughtError(DescribeException(std::current_exception()));
    }
    return 1;
}
