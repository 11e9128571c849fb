#pragma once
// A private X server (Xvfb) for process tests, and the few X requests they
// need: the names of the top-level windows and the window manager's close
// request (what the title bar's close button sends).

#include "TestProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

struct xcb_connection_t;

class TestXDisplay
{
public:
    // Starts Xvfb on a free display number; raises HarnessError on failure.
    TestXDisplay();
    ~TestXDisplay();

    QString Name() const { return FName; } // ":N"
    // Titles of the mapped top-level windows.
    QStringList WindowTitles();
    // How many override-redirect windows are mapped: the open menus (and
    // tooltips), which have no title.
    int PopupCount();
    // The mapped top-level window of exactly that title (first in stacking
    // order), 0 when none.
    unsigned FindWindow(const QString &ATitle);
    // Sends WM_DELETE_WINDOW to the mapped top-level window of that title.
    bool RequestClose(const QString &ATitle);

    // Runs a program on this display to its end (killed after ATimeoutMs);
    // returns its exit code, -1 when it did not exit by itself. Its output
    // (stdout and stderr) goes to AOutput when given.
    int Run(const QString &AProgram, const QStringList &AArgs, const QStringList &AExtraEnv = {},
            QByteArray *AOutput = nullptr, int ATimeoutMs = 60000);
    // The exit code of a child that has ended (it stays a zombie until
    // Stop()), nothing while it runs.
    static std::optional<int> ExitCode(testenv::TestChild &AChild);

private:
    testenv::TestChild FServer;
    QString FName;
    std::unique_ptr<QTemporaryDir> FLogDir;
    xcb_connection_t *FConnection = nullptr;
};
