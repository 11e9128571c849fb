#pragma once
// The update check as the user meets it: CheckForUpdateAsync (silent when
// start-up completes, manual from the menu), the question window
// TfrmUpdatePrompt and PerformUpdate, which installs a verified package and
// restarts into it.

#include "uUpdateInstaller.h"

#include <QDialog>
#include <functional>

class QLabel;
struct TMainServices;

class TfrmUpdatePrompt : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUpdatePrompt(QWidget *AParent = nullptr);
    void Setup(const QString &ANewVersion, const QString &ACurrentVersion);

    // Modal; true for "Installer maintenant".
    static bool Ask(const QString &ANewVersion, const QString &ACurrentVersion);
    // Tests answer instead of the window (nullptr: the window again).
    static void SetAnswerHook(std::function<bool(const QString &, const QString &)> AHook);

    QLabel *lblNewVersion = nullptr;
    QLabel *lblCurrentVersion = nullptr;
};

// What the installation needs from the rest of the program: releasing the
// single-instance hold and quitting. The start-up code sets them; without
// them the single instance is left alone and the application's event loop
// is asked to quit.
struct TUpdateHooks
{
    std::function<void()> ReleaseSingleInstance;
    std::function<void()> QuitApplication;
    // Replaces the environment built for PerformUpdate (tests).
    std::function<void(TUpdateEnvironment &)> Adjust;
};
void SetUpdateHooks(const TUpdateHooks &AHooks);

// The environment of a real installation: the user's layout, the running
// program, the profile's temporary folder, the update key, a detached start.
TUpdateEnvironment DefaultUpdateEnvironment();

// Called on the user-interface thread; the exchange runs on a worker thread
// and its result comes back to the user-interface thread.
void CheckForUpdateAsync(bool AManual);

// The main window's update check (at start-up completion and from its menu)
// becomes this one, and an installation releases the single instance and
// quits the application.
void InstallUpdateCheck(TMainServices &AServices);
// Waits until the checks started so far have handed their result back (tests
// and exit); false on time-out.
bool WaitForUpdateChecks(int ATimeoutMs);

// Runs on the user-interface thread; ends the program when the new version
// was started, else shows the error.
void PerformUpdate(const QString &ADownloadUrl, const QString &AVersion, const QString &ASha256Hex,
                   const QString &ASignatureBase64);
