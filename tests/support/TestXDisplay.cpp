/*
 * Starts Xvfb on a display number no other server holds, keeps one xcb connection to it, and
 * answers tests' questions about windows by reading properties over that connection. Once
 * StartWindowManager has run, window lists come from openbox's stacking list; before that, from
 * the root's mapped children. Title lookups, state queries and close requests all go through
 * FindWindow. External programs are run through Run with DISPLAY set, polling for their exit
 * without reaping them. The destructor stops the window manager before disconnecting and stopping
 * the server.
 */
#include "TestXDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Interns with only_if_exists 0, so the atom is created when the server lacks it; a failed reply
// yields XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return atom;
}

QString Title(xcb_connection_t *c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8)
{
    // Tries _NET_WM_NAME as UTF8_STRING first, then WM_NAME as STRING; the first non-empty value
    // wins. The length 1024 is in 32-bit units, up to 4096 bytes.
    for (auto [prop, type] : {std::pair{netWmName, utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024), nullptr);
        QString text;
        if (r && xcb_get_property_value_length(r) > 0)
            text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
        free(r);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// The process id written in an X server's lock file, or 0 while it is not
// (fully) written.
qint64 LockOwner(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // Trimming drops whitespace around the digits; a file still empty or half written fails the
    // parse and reads as 0.
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

// The top-level windows on the screen (mapped), in stacking order, with
// whether each is a popup (override-redirect: a menu, a tooltip).
struct TShownWindow
{
    xcb_window_t Id;
    bool Popup;
};

xcb_window_t Root(xcb_connection_t *c)
{
    // The first screen's root; the server is started with screen 0 alone.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A list of windows held in a property of type WINDOW or ATOM (32-bit
// items); empty when the property is missing.
std::vector<uint32_t> Ids(xcb_connection_t *c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    std::vector<uint32_t> ids;
    // Up to 4096 items; the format check rejects properties that do not hold 32-bit items, and the
    // value length is in bytes, hence the division by 4.
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
    if (r && r->format == 32) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
        ids.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return ids;
}

bool Viewable(xcb_connection_t *c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    // A window destroyed meanwhile gives a null reply and counts as not viewable; VIEWABLE also
    // requires every ancestor to be mapped.
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

std::vector<TShownWindow> ShownWindows(xcb_connection_t *c)
{
    std::vector<TShownWindow> shown;
    xcb_window_t root = Root(c);
    // The X server lists a window's children bottom to top, which gives the stacking order callers
    // rely on.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return shown;
    xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        // A child destroyed between the two requests gives a null reply and is skipped.
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.push_back({children[i], a->override_redirect != 0});
        free(a);
    }
    free(tree);
    return shown;
}

} // namespace

TestXDisplay::TestXDisplay() : FLogDir(std::make_unique<QTemporaryDir>())
{
    // Tries display numbers 140 to 239 and stops at the first one it can connect to.
    for (int n = 140; n < 240 && !FConnection; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        // A socket or lock file left by any server, running or dead, rules the number out.
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        FName = QStringLiteral(":%1").arg(n);
        FServer.Start(QStringLiteral("/usr/bin/Xvfb"),
                      {FName, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                      FLogDir->filePath(QStringLiteral("xvfb.log")));
        // Generous: the server may start on a machine busy with the rest of the suite.
        const int startMs = 60000;
        QElapsedTimer t;
        t.start();
        // Both waits share the same 60 s budget and end early when the server exits.
        while (t.elapsed() < startMs && FServer.Running() && !QFile::exists(socket))
            QThread::msleep(20);
        // Two test processes may pick the same free number at once: the one
        // whose server lost sees the winner's socket for a moment before its
        // own server ends. The lock file names the server that owns the display.
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        while (t.elapsed() < startMs && FServer.Running() && LockOwner(lock) <= 0)
            QThread::msleep(20);
        // Example: if the lock holds a pid other than our server's, another process owns display
        // n, so ours is stopped and n+1 is tried.
        if (!FServer.Running() || LockOwner(lock) != FServer.Pid()) {
            FServer.Stop();
            continue; // another server took the number meanwhile
        }
        // The socket can exist before the server accepts connections, so connecting is retried
        // every 50 ms.
        while (t.elapsed() < startMs) {
            xcb_connection_t *c = xcb_connect(FName.toLatin1().constData(), nullptr);
            if (c && !xcb_connection_has_error(c)) {
                FConnection = c;
                break;
            }
            if (c)
                xcb_disconnect(c);
            QThread::msleep(50);
        }
    }
    if (!FConnection)
        throw testenv::HarnessError(QStringLiteral("Xvfb did not start: ")
                                    + testenv::FileTail(FLogDir->filePath(QStringLiteral("xvfb.log"))));
}

TestXDisplay::~TestXDisplay()
{
    // The window manager goes first, while the display it uses still exists.
    FWindowManager.Stop();
    if (FConnection)
        xcb_disconnect(FConnection);
    FServer.Stop();
}

void TestXDisplay::StartWindowManager()
{
    const QString log = FLogDir->filePath(QStringLiteral("openbox.log"));
    // Its own settings folder: openbox's defaults, whatever the machine's user has.
    FWindowManager.Start(QStringLiteral("/usr/bin/openbox"), {QStringLiteral("--sm-disable")}, log,
                         {QStringLiteral("DISPLAY=") + FName,
                          QStringLiteral("XDG_CONFIG_HOME=") + FLogDir->filePath(QStringLiteral("config"))});
    xcb_connection_t *c = FConnection;
    // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root once it has taken over the
    // screen; the wait gives up if openbox exits or after 60 s.
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && FWindowManager.Running()) {
        if (!Ids(c, Root(c), check, XCB_ATOM_WINDOW).empty())
            return;
        QThread::msleep(50);
    }
    throw testenv::HarnessError(QStringLiteral("openbox did not start: ") + testenv::FileTail(log));
}

std::vector<unsigned> TestXDisplay::TopLevels()
{
    std::vector<unsigned> ids;
    xcb_connection_t *c = FConnection;
    // A positive Pid marks that a window manager was started. The Viewable filter drops managed
    // windows that are currently unmapped, such as minimised ones.
    if (FWindowManager.Pid() > 0) {
        // The windows it manages (its frames are what the root holds).
        for (uint32_t w : Ids(c, Root(c), Atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW))
            if (Viewable(c, w))
                ids.push_back(w);
    } else {
        for (const TShownWindow &w : ShownWindows(c))
            ids.push_back(w.Id);
    }
    return ids;
}

QStringList TestXDisplay::WindowTitles()
{
    QStringList titles;
    xcb_connection_t *c = FConnection;
    const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
    for (unsigned w : TopLevels()) {
        const QString title = Title(c, w, netWmName, utf8);
        // Untitled windows are skipped, so the list can be shorter than TopLevels.
        if (!title.isEmpty())
            titles << title;
    }
    return titles;
}

int TestXDisplay::PopupCount()
{
    int count = 0;
    // Reads the root's children even with a window manager: override-redirect windows are not
    // reparented into frames, so they stay direct children of the root.
    for (const TShownWindow &w : ShownWindows(FConnection))
        count += w.Popup ? 1 : 0;
    return count;
}

unsigned TestXDisplay::FindWindow(const QString &ATitle)
{
    xcb_connection_t *c = FConnection;
    const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
    // The first exact match in bottom-first order; 0 means none because no window has id 0.
    for (unsigned w : TopLevels())
        if (Title(c, w, netWmName, utf8) == ATitle)
            return w;
    return 0;
}

QStringList TestXDisplay::WindowStates(const QString &ATitle)
{
    QStringList states;
    const xcb_window_t w = FindWindow(ATitle);
    if (!w)
        return states;
    // Each atom in the list needs its own round trip to turn into a name; a failed lookup is
    // skipped.
    for (uint32_t atom : Ids(FConnection, w, Atom(FConnection, "_NET_WM_STATE"), XCB_ATOM_ATOM)) {
        xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(FConnection, xcb_get_atom_name(FConnection, atom), nullptr);
        if (r)
            states << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
        free(r);
    }
    return states;
}

bool TestXDisplay::SaveScreenshot(const QString &APath)
{
    QByteArray output;
    // ImageMagick's import grabs the root window; success needs both exit code 0 and the file on
    // disk.
    return Run(QStringLiteral("/usr/bin/import"),
               {QStringLiteral("-display"), FName, QStringLiteral("-window"), QStringLiteral("root"), APath}, {},
               &output, 60000) == 0 &&
           QFile::exists(APath);
}

bool TestXDisplay::RequestClose(const QString &ATitle)
{
    const xcb_window_t w = FindWindow(ATitle);
    if (!w)
        return false;
    // An ICCCM WM_DELETE_WINDOW client message: type WM_PROTOCOLS, data32[0] the protocol atom,
    // data32[1] the timestamp.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = Atom(FConnection, "WM_PROTOCOLS");
    ev.data.data32[0] = Atom(FConnection, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the window itself with an empty event mask, so it goes to the window's owner. The
    // flush pushes it out now, since nothing here waits for a reply. True means sent, not closed.
    xcb_send_event(FConnection, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    xcb_flush(FConnection);
    return true;
}

std::optional<int> TestXDisplay::ExitCode(testenv::TestChild &AChild)
{
    siginfo_t info{};
    // WNOWAIT leaves the child waitable so Stop can still reap it; with WNOHANG a running child
    // leaves si_pid at 0. A child ended by a signal gives -1.
    if (AChild.Pid() <= 0 || waitid(P_PID, AChild.Pid(), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

QString TestXDisplay::Xdotool(const QStringList &AArgs, int ATimeoutMs)
{
    // Looked up once per process through the static.
    static const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        throw testenv::HarnessError(QStringLiteral("xdotool is missing: run scripts/install-deps.sh"));
    QByteArray out;
    // The exit code is ignored; the returned text is the child's logged output.
    Run(xdotool, AArgs, {}, &out, ATimeoutMs);
    return QString::fromUtf8(out).trimmed();
}

QString TestXDisplay::WindowIdText(const QString &ATitle)
{
    const unsigned id = FindWindow(ATitle);
    return id ? QString::number(id) : QString();
}

int TestXDisplay::Run(const QString &AProgram, const QStringList &AArgs, const QStringList &AExtraEnv,
                      QByteArray *AOutput, int ATimeoutMs)
{
    const QString log = FLogDir->filePath(QStringLiteral("run.log"));
    // Removing the log first keeps output from earlier runs out of AOutput.
    QFile::remove(log);
    testenv::TestChild child;
    child.Start(AProgram, AArgs, log,
                QStringList{QStringLiteral("DISPLAY=") + FName, QStringLiteral("QT_QPA_PLATFORM=xcb")} + AExtraEnv);
    QElapsedTimer t;
    t.start();
    std::optional<int> code;
    // Polls every 20 ms until the child has an exit code or the timeout passes.
    while (!(code = ExitCode(child)) && t.elapsed() < ATimeoutMs)
        QThread::msleep(20);
    // Called either way: it ends a child still running at the timeout and clears the zombie
    // ExitCode left behind.
    child.Stop();
    if (AOutput) {
        QFile f(log);
        *AOutput = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // -1 when no exit code was seen within the timeout.
    return code.value_or(-1);
}
