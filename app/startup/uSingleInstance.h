#pragma once
// One running instance per profile, the hand-over of a start-up argument to
// the running instance, restart and quit.
//
// A profile is running while some process holds the write lock of its lock
// file (platform layer). The owner listens on a local socket beside the lock
// for hand-over frames: an argument to open ("TVOP") or a request to show its
// window ("TVAC"). Both files are named by a hash of the data root and the
// profile's folder name, in the user's private runtime folder.

#include <QString>
#include <QStringList>
#include <functional>

// "Tolv_SingleInstance_Mutex_" + the profile's folder name (for messages and logs).
QString SingleInstanceMutexName(const QString &AProfile);
QString SingleInstanceMutexName();
// The lock file and the hand-over socket of a profile.
QString ProfileLockPath(const QString &AProfile);
QString ProfileSocketPath(const QString &AProfile);

// True while some process (this one included) owns the profile's lock.
// A probe: creates nothing and never disturbs the owner.
bool IsProfileRunning(const QString &AProfile);

// Sends one frame to the socket and waits (at most ATimeoutMs in all) for
// the one-byte answer; true when the receiver answered 1. The receiver
// answers from its event loop, which a start-up on a busy machine may hold
// for seconds: giving up early would open the argument here too, or send it
// again while the first frame is still waiting to be read.
bool SendHandOverFrame(const QString &ASocketPath, quint32 ATag, const QString &AArgument,
                       int ATimeoutMs = 30000);
bool SendOpenArgumentToInstance(const QString &ASocketPath, const QString &AArgument);

// Offers the argument to the running instances of every profile, in the
// order of ListProfiles(); true when one accepted it.
bool HandOverToRunningProfile(const QString &AArgument);

// Takes the current profile's lock and starts listening for hand-overs.
// False (after ActivateRunningInstance) when another process owns it.
bool AcquireSingleInstance();
// Shows the current profile's running window and gives it StartupOpenArgument().
void ActivateRunningInstance();
// Stops listening and drops the lock; a second call does nothing.
void ReleaseSingleInstance();

// Where accepted hand-overs go in the running instance (UI thread, after the
// sender has been answered). Arguments that arrive before start-up has
// completed are kept and handed on, in order, by MarkStartupCompleted().
void SetHandOverHandlers(std::function<void(const QString &)> AOpen, std::function<void()> AActivate);

// Start-up state shared with the main window.
bool StartupCompleted();
void MarkStartupCompleted();
QString StartupOpenArgument();
void SetStartupOpenArgument(const QString &AArgument);
// Returns StartupOpenArgument() and empties it.
QString TakeStartupOpenArgument();
// Set when a data wipe was armed: the exit skips the final clean-up.
bool DataWipeArmed();
void SetDataWipeArmed(bool AArmed);

// The main window's "real quit" (request it and close): true when it did.
// Installed by the main window; without it, or before start-up completed,
// QuitApplication ends the process at once.
void SetRealQuitHandler(std::function<bool()> AHandler);
void QuitApplication();

// Shows the reason, records AProfile (empty: the current profile) as
// pending, starts this program again (OwnProgramPath: the installed version
// for an installed program) with "--wait-pid=<this pid>", drops the lock and
// quits. When it cannot be started, nothing changes: the program stays on
// its profile with its lock and hand-overs, nothing stays pending, and it
// says why.
void RestartApplication(const QString &AReason, const QString &AProfile = QString());

// The process id of a "--wait-pid=<pid>" switch among the arguments, else 0.
qint64 RestartWaitPid(const QStringList &AArguments);

// The profile that start-up takes without asking: the only profile when it
// is not running, else the default when it is one of the listed names and
// not running; "" when the profile dialog must decide.
QString PickStartupProfile(const QStringList &AProfiles, const QString &ADefault,
                           const std::function<bool(const QString &)> &AIsRunning);

// The profile dialog, installed by the program's start-up (the dialog lives
// in a library above this one); false when cancelled or not installed.
void SetProfileDialog(std::function<bool(QString &)> ADialog);
bool ExecuteProfileDialog(QString &AProfileName);
