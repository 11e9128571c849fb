#pragma once
// Child processes and loopback sockets for the test peers.
//
// A TestChild is started with PR_SET_PDEATHSIG (SIGTERM) in its own process
// group, so it goes away when the test process dies, even when killed; its
// destructor stops the whole group (SIGTERM, then SIGKILL after a grace time).
// The death signal is tied to the thread that forks: start peers from the
// test's own thread, not from a short-lived worker thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <sys/types.h>

namespace testenv {

// Thrown when a peer cannot be set up; the message says what and why.
class HarnessError : public std::runtime_error
{
public:
    explicit HarnessError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TestChild
{
public:
    TestChild() = default;
    ~TestChild() { Stop(); }
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;

    // Starts program with args; stdout and stderr go to logPath (appended).
    // Returns once the child runs the program (or has ended: a program that
    // cannot be run ends it with status 127).
    // extraEnv ("NAME=value") is added to the inherited environment; "NAME"
    // alone takes NAME out of it.
    void Start(const QString &program, const QStringList &args, const QString &logPath,
               const QStringList &extraEnv = {});
    // SIGTERM to the process group, then SIGKILL after graceMs; reaps the child.
    void Stop(int graceMs = 3000);
    bool Running();
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

// Runs a program to its end; returns its exit status (-1 when it could not
// run or was killed). stdout+stderr are returned in output when given.
int RunProgram(const QString &program, const QStringList &args, QByteArray *output = nullptr,
               const QString &workDir = {});

// A port on 127.0.0.1 that was free a moment ago (bind to 0, read, close).
// Another process may take it before the peer binds it: peers retry.
quint16 FreeLoopbackPort();

// A socket of the test's own, listening on a free port of 127.0.0.1, closed
// with the object (or by Close()). Without close-on-exec, a child that does
// not close what it inherits would keep it.
class LoopbackListener
{
public:
    explicit LoopbackListener(bool ACloseOnExec = true);
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;
    quint16 Port() const { return FPort; }
    void Close();

private:
    int FSocket = -1;
    quint16 FPort = 0;
};

// True once a TCP connect to 127.0.0.1:port succeeds, false after timeoutMs.
// Stops waiting early when child is given and has exited.
bool WaitForPort(quint16 port, int timeoutMs, TestChild *child = nullptr);

// False when the socket listening on port is not one of pid's
// open files (another process took the port between its choice and pid's
// bind), or when pid has ended. True when it is, or when that cannot be read
// (no such socket, or pid's files closed to us). A TestChild's pid is
// judged from the moment Start() returns: the child then runs its program,
// whose descriptors are its own.
bool PortListenedBy(quint16 port, pid_t pid);

// Last maxBytes of a file (for error messages carrying a peer's log).
QString FileTail(const QString &path, int maxBytes = 4000);

// Waits until a peer process started by the test (the demonstration's
// peers) prints "READY" in its log file, or ends; ca receives the value of
// its "SSL_CERT_FILE=" line. False when neither came within timeoutMs.
bool WaitForPeersReady(TestChild &peers, const QString &logPath, int timeoutMs, QString &ca);

// Whether the program's start-up trace (the file TOLV_STARTUP_TRACE named,
// one "<time> <mark>" line a mark) holds that mark.
bool TraceHasMark(const QString &traceFile, const char *mark);

} // namespace testenv
