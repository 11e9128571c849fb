#include "TestProcess.h"

#include "TestEnv.h"
#include "uProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace testenv {

namespace {

// argv/envp built before fork: only async-signal-safe calls happen in the child.
struct ExecArgs
{
    std::vector<QByteArray> Storage;
    std::vector<char *> Argv;
    std::vector<char *> Envp;

    ExecArgs(const QString &program, const QStringList &args, const QStringList &extraEnv)
    {
        Storage.push_back(QFile::encodeName(program));
        for (const QString &a : args)
            Storage.push_back(a.toLocal8Bit());
        const size_t argCount = Storage.size();
        // "NAME=value" replaces NAME, "NAME" alone removes it.
        QList<QByteArray> envNames;
        for (const QString &e : extraEnv)
            envNames.append(e.contains(QLatin1Char('=')) ? e.toLocal8Bit().left(e.indexOf(QLatin1Char('=')) + 1)
                                                         : e.toLocal8Bit() + '=');
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            bool overridden = false;
            for (const QByteArray &n : envNames)
                overridden = overridden || entry.startsWith(n);
            if (!overridden)
                Storage.push_back(entry);
        }
        for (const QString &e : extraEnv)
            if (e.contains(QLatin1Char('=')))
                Storage.push_back(e.toLocal8Bit());
        for (size_t i = 0; i < Storage.size(); ++i)
            (i < argCount ? Argv : Envp).push_back(Storage[i].data());
        Argv.push_back(nullptr);
        Envp.push_back(nullptr);
    }
};

// execFd, when given, is the writing end of a close-on-exec pipe: it stays
// open up to the execve, which closes it, and carries errno when the execve
// fails. The parent reads it to know when the child runs the program.
[[noreturn]] void ExecChild(const ExecArgs &ea, int outFd, pid_t parent, bool ownGroup, int execFd = -1)
{
    // Die with the test process, even when it is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    if (ownGroup)
        setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, 0);
    if (outFd >= 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
    }
    // No inherited descriptors beyond stdio (and the exec pipe, moved to 3):
    // a peer must not keep another fixture's listening socket (or a client
    // connection) open.
    int firstToClose = 3;
    if (execFd >= 0) {
        if (execFd != 3 && dup2(execFd, 3) < 0)
            _exit(127);
        fcntl(3, F_SETFD, FD_CLOEXEC);
        firstToClose = 4;
    }
    if (close_range(unsigned(firstToClose), ~0U, 0) != 0)
        for (int fd = firstToClose; fd < 4096; ++fd)
            close(fd);
    // Unblock signals a test framework may have blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(ea.Argv[0], ea.Argv.data(), const_cast<char *const *>(ea.Envp.data()));
    if (execFd >= 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t n = write(3, &error, sizeof error);
    }
    _exit(127);
}

} // namespace

void TestChild::Start(const QString &program, const QStringList &args, const QString &logPath,
                      const QStringList &extraEnv)
{
    Stop();
    ExecArgs ea(program, args, extraEnv);
    const int fd = open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw HarnessError(QStringLiteral("cannot open log %1: %2").arg(logPath, QString::fromLocal8Bit(strerror(errno))));
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        close(fd);
        throw HarnessError(QStringLiteral("pipe failed for %1").arg(program));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        ExecChild(ea, fd, parent, true, execPipe[1]);
    close(fd);
    close(execPipe[1]);
    if (pid < 0) {
        close(execPipe[0]);
        throw HarnessError(QStringLiteral("fork failed for %1").arg(program));
    }
    setpgid(pid, pid); // also from the parent: no window where the group is unset
    FPid = pid;
    // Until its execve the child is a copy of this process, this process's
    // descriptors (listening sockets of other fixtures among them) included:
    // return once it runs the program, or has ended. The pipe's end closes
    // with the execve; a failed one writes its errno first (the child then
    // ends with 127, as Running() tells).
    int execError = 0;
    while (read(execPipe[0], &execError, sizeof execError) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
}

bool TestChild::Running()
{
    if (FPid <= 0)
        return false;
    // WNOWAIT: an exited leader stays a zombie until Stop(), so its process
    // group id cannot be reused meanwhile.
    siginfo_t info{};
    if (waitid(P_PID, FPid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

void TestChild::Stop(int graceMs)
{
    if (FPid <= 0)
        return;
    kill(-FPid, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (Running()) {
        if (t.elapsed() > graceMs) {
            kill(-FPid, SIGKILL);
            break;
        }
        QThread::msleep(5);
    }
    // Anything left in the group (workers of a master that went first).
    kill(-FPid, SIGKILL);
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
}

int RunProgram(const QString &program, const QStringList &args, QByteArray *output, const QString &workDir)
{
    ExecArgs ea(program, args, {});
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const QByteArray dir = QFile::encodeName(workDir);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!dir.isEmpty() && chdir(dir.constData()) != 0)
            _exit(127);
        ExecChild(ea, pipeFds[1], parent, false);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

quint16 FreeLoopbackPort()
{
    return LoopbackListener().Port();
}

LoopbackListener::LoopbackListener(bool ACloseOnExec)
{
    FSocket = socket(AF_INET, SOCK_STREAM | (ACloseOnExec ? SOCK_CLOEXEC : 0), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(FSocket, 4) != 0
        || getsockname(FSocket, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        Close();
        throw HarnessError(QStringLiteral("cannot listen on a loopback port"));
    }
    FPort = ntohs(addr.sin_port);
}

void LoopbackListener::Close()
{
    if (FSocket >= 0)
        close(FSocket);
    FSocket = -1;
}

bool WaitForPort(quint16 port, int timeoutMs, TestChild *child)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool ok = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(s);
        if (ok)
            return true;
        if (child && !child->Running())
            return false;
        QThread::msleep(10);
    }
    return false;
}

bool PortListenedBy(quint16 port, pid_t pid)
{
    // The inode of the listening socket, from the kernel's table.
    QByteArray inode;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            bool ok = false;
            if (fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok)
                inode = fields[9];
        }
    }
    // A process that has ended (or is a zombie) listens on nothing: whatever
    // answers on the port is another process's.
    if (!IsProcessAlive(pid))
        return false;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (inode.isEmpty() || fds.isEmpty())
        return true;
    const QByteArray socket = "socket:[" + inode + "]";
    for (const QString &fd : fds) {
        char target[64] = {};
        const ssize_t n = readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n) == socket)
            return true;
    }
    return false;
}

QString FileTail(const QString &path, int maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log at %1)").arg(path);
    if (f.size() > maxBytes)
        f.seek(f.size() - maxBytes);
    return QString::fromUtf8(f.readAll());
}

bool WaitForPeersReady(TestChild &peers, const QString &logPath, int timeoutMs, QString &ca)
{
    return WaitUntil(
        [&] {
            const QString text = FileTail(logPath);
            for (const QString &line : text.split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("SSL_CERT_FILE=")))
                    ca = line.mid(14);
            return text.contains(QStringLiteral("READY\n")) || !peers.Running();
        },
        timeoutMs);
}

bool TraceHasMark(const QString &traceFile, const char *mark)
{
    QFile f(traceFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.mid(line.indexOf(' ') + 1) == mark)
            return true;
    return false;
}

} // namespace testenv
