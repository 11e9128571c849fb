#pragma once
// A private X server (Xvfb) for process tests, and the few X requests they
// need: the names of the top-level windows and the window manager's close
// request (what the title bar's close button sends). A window manager
// (openbox) can be started on it, for the stacking that a user's desktop
// gives: then the windows are the ones it manages, in its stacking order.

#include "TestProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

class TestXDisplay
{
public:
    // Starts Xvfb on a free display number; raises HarnessError on failure.
    TestXDisplay();
    ~TestXDisplay();

    QString Name() const { return FName; } // ":N"
    // Starts openbox on this display and waits until it manages windows;
    // raises HarnessError on failure.
    void StartWindowManager();
    // Titles of the mapped top-level windows, in stacking order, the
    // bottom one first (with a window manager: its _NET_CLIENT_LIST_STACKING).
    QStringList WindowTitles();
    // How many override-redirect windows are mapped: the open menus (and
    // tooltips), which have no title.
    int PopupCount();
    // The mapped top-level window of exactly that title (first in stacking
    // order), 0 when none.
    unsigned FindWindow(const QString &ATitle);
    // Sends WM_DELETE_WINDOW to the mapped top-level window of that title.
    bool RequestClose(const QString &ATitle);
    // The _NET_WM_STATE atoms of the mapped top-level window of that title
    // ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL"...).
    QStringList WindowStates(const QString &ATitle);
    // Saves a picture of the whole screen (PNG); false when it failed.
    bool SaveScreenshot(const QString &APath);

    // Runs a program on this display to its end (killed after ATimeoutMs);
    // returns its exit code, -1 when it did not exit by itself. Its output
    // (stdout and stderr) goes to AOutput when given.
    int Run(const QString &AProgram, const QStringList &AArgs, const QStringList &AExtraEnv = {},
            QByteArray *AOutput = nullptr, int ATimeoutMs = 60000);
    // xdotool run on this display with AArgs: its standard output, trimmed.
    // Raises HarnessError when xdotool is missing.
    QString Xdotool(const QStringList &AArgs, int ATimeoutMs = 20000);
    // FindWindow's window as xdotool names it (decimal), "" when none. Not
    // "xdotool search": a window destroyed during its walk (the main window
    // is remade when its web view arrives) makes it print an X error, which
    // read as an id passed for a window that was not there.
    QString WindowIdText(const QString &ATitle);
    // The exit code of a child that has ended (it stays a zombie until
    // Stop()), nothing while it runs.
    static std::optional<int> ExitCode(testenv::TestChild &AChild);

private:
    // The mapped top-level windows that WindowTitles() names, in that order.
    std::vector<unsigned> TopLevels();

    testenv::TestChild FServer, FWindowManager;
    QString FName;
    std::unique_ptr<QTemporaryDir> FLogDir;
    xcb_connection_t *FConnection = nullptr;
};
