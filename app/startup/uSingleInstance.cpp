/*
 * Keeps one process per profile. The owner holds a file lock and listens on a local socket, and
 * both paths derive from a hash of the data root and the profile name. A second process finds the
 * lock taken and sends its argument, or a request to activate, as one frame, then waits for a
 * one-byte answer. The receiver answers at once. Open arguments are queued and reach the open
 * handler on the event loop only after start-up is marked completed and a handler is set. The same
 * shared state holds the start-up argument, the data-wipe flag and the quit handler that quit and
 * restart use.
 */
#include "uSingleInstance.h"

#include "uDataRoot.h"
#include "uException.h"
#include "uHandOverLogic.h"
#include "uInstallLayout.h"
#include "uInstanceLock.h"
#include "uMessageBox.h"
#include "uOpenArgument.h"
#include "uProfiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection still open 5 s after it was accepted is aborted, so a sender that never finishes
// its frame cannot hold a socket.
constexpr int kReceiveTimeoutMs = 5000;

struct TInstanceState
{
    TInstanceLock Lock;
    // The QPointer reads null once the server is deleted, so ReleaseSingleInstance never deletes
    // it twice.
    QPointer<QLocalServer> Server;
    std::function<void(const QString &)> OpenHandler;
    std::function<void()> ActivateHandler;
    std::function<bool()> RealQuitHandler;
    QStringList Pending; // accepted before start-up completed
    QString StartupArgument;
    // Atomic because it can be read outside the event loop; the other fields are only touched
    // there.
    std::atomic<bool> Completed{false};
    bool WipeArmed = false;
};

TInstanceState &State()
{
    static TInstanceState state;
    return state;
}

QString ProfileInstanceKey(const QString &AProfile)
{
    // The key is the data root, a newline and the sanitized name, hashed with SHA-256 and reduced
    // to the first 32 of its 64 hex digits. The same profile under another data root therefore
    // gets other files.
    const QByteArray source = (DataRootDir() + QLatin1Char('\n') + SanitizeProfileName(AProfile)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex().left(32));
}

bool PeerIsSameUser(QLocalSocket *ASocket)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = int(ASocket->socketDescriptor());
    // SO_PEERCRED gives the uid of the connecting process; it must equal this process's effective
    // uid. A socket without a descriptor (-1) is refused.
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

void DeliverPending()
{
    TInstanceState &s = State();
    // SetHandOverHandlers and MarkStartupCompleted both call this, so whichever comes last flushes
    // the queue.
    if (!s.Completed || !s.OpenHandler)
        return;
    // The queue is emptied before posting, so a later call cannot deliver the same argument twice.
    const QStringList pending = std::exchange(s.Pending, {});
    // Each argument gets its own zero-delay call, in order. It runs after AnswerFrame has written
    // the answer and reads the handler at that time.
    for (const QString &arg : pending)
        QTimer::singleShot(0, QCoreApplication::instance(), [arg] {
            if (State().OpenHandler)
                State().OpenHandler(arg);
        });
}

// Decides on one complete frame and answers it.
void AnswerFrame(QLocalSocket *ASocket, quint32 ATag, const QByteArray &AData)
{
    TInstanceState &s = State();
    bool accepted = false;
    // Only an activate tag with no payload activates; an activate tag carrying data goes to
    // ReceiveOpenArgument.
    if (ATag == kHandOverActivateTag && AData.isEmpty()) {
        accepted = true;
        qInfo().noquote() << QStringLiteral("Transmission reçue : activation");
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            if (State().ActivateHandler)
                State().ActivateHandler();
        });
    } else {
        QString arg;
        accepted = ReceiveOpenArgument(ATag, AData, arg);
        if (accepted) {
            qInfo().noquote() << HandOverReceivedLine(arg);
            // The argument is queued even before start-up completes; DeliverPending holds it until
            // then.
            s.Pending << arg;
            DeliverPending();
        } else {
            qInfo().noquote() << QStringLiteral("Transmission refusée");
        }
    }
    // 1 means accepted and 0 refused, matching the sender's answer == 1 test.
    const char answer = accepted ? 1 : 0;
    ASocket->write(&answer, 1);
    ASocket->flush();
    ASocket->disconnectFromServer();
}

void OnNewConnection(QLocalServer *AServer)
{
    // One newConnection signal can cover several connections, so all pending ones are drained.
    while (QLocalSocket *socket = AServer->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection from another user is aborted without an answer.
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The socket is the timer's context, so the timer dies with the socket once it has been
        // answered and deleted.
        QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] { socket->abort(); });
        // Shared so the buffer survives across readyRead calls. The done flag makes any bytes
        // after the answer ignored.
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, done] {
            if (*done)
                return;
            buffer->append(socket->readAll());
            quint32 tag = 0;
            QByteArray data;
            switch (ReadHandOverFrame(*buffer, tag, data)) {
            case THandOverFrameState::Incomplete:
                return;
            case THandOverFrameState::Refused:
                *done = true;
                AnswerFrame(socket, 0, QByteArray());
                return;
            case THandOverFrameState::Complete:
                *done = true;
                AnswerFrame(socket, tag, data);
                return;
            }
        });
    }
}

void StartListening(const QString &APath)
{
    TInstanceState &s = State();
    // We hold the lock: a socket file left there belongs to an owner that ended.
    QLocalServer::removeServer(APath);
    auto *server = new QLocalServer(QCoreApplication::instance());
    // UserAccessOption limits the socket file to this user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the lock is kept but nothing listens; a sender keeps retrying until its time runs
    // out and gets false.
    if (!server->listen(APath)) {
        qWarning().noquote() << QStringLiteral("Écoute des transmissions impossible : ") + server->errorString();
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] { OnNewConnection(server); });
    s.Server = server;
}

} // namespace

QString SingleInstanceMutexName(const QString &AProfile)
{
    return QStringLiteral("Tolv_SingleInstance_Mutex_") + SanitizeProfileName(AProfile);
}

QString SingleInstanceMutexName()
{
    return SingleInstanceMutexName(CurrentProfileName());
}

QString ProfileLockPath(const QString &AProfile)
{
    // The lock and the socket share the hash and differ only in extension.
    return QDir(InstanceRuntimeDir()).filePath(ProfileInstanceKey(AProfile) + QStringLiteral(".lock"));
}

QString ProfileSocketPath(const QString &AProfile)
{
    return QDir(InstanceRuntimeDir()).filePath(ProfileInstanceKey(AProfile) + QStringLiteral(".sock"));
}

bool IsProfileRunning(const QString &AProfile)
{
    // Any exception, or an empty runtime folder, reads as not running.
    try {
        if (InstanceRuntimeDir().isEmpty())
            return false;
        return IsLockFileHeld(ProfileLockPath(AProfile));
    } catch (...) {
        return false;
    }
}

bool SendHandOverFrame(const QString &ASocketPath, quint32 ATag, const QString &AArgument, int ATimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // One budget covers connecting, writing and reading, and it reads 0 once spent.
    auto remaining = [&] { return int(qMax<qint64>(0, ATimeoutMs - clock.elapsed())); };
    QLocalSocket socket;
    // Only "not found" and "refused" are retried, every 50 ms; any other error fails at once.
    for (;;) {
        socket.connectToServer(ASocketPath);
        if (socket.waitForConnected(remaining()))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        socket.abort();
        // The owner takes its lock a moment before it listens.
        if (remaining() == 0
            || (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
            return false;
        QThread::msleep(50);
    }
    socket.write(EncodeHandOverFrame(ATag, AArgument));
    if (!socket.waitForBytesWritten(remaining()))
        return false;
    // A readyRead with no byte yet loops. A timeout or disconnect returns false.
    while (socket.bytesAvailable() < 1)
        if (remaining() == 0 || !socket.waitForReadyRead(remaining()))
            return false;
    char answer = 0;
    socket.read(&answer, 1);
    return answer == 1;
}

bool SendOpenArgumentToInstance(const QString &ASocketPath, const QString &AArgument)
{
    return SendHandOverFrame(ASocketPath, kHandOverOpenTag, AArgument);
}

bool HandOverToRunningProfile(const QString &AArgument)
{
    try {
        // The first running profile that accepts ends the search. An exception stops the loop and
        // gives false.
        for (const QString &name : ListProfiles())
            if (IsProfileRunning(name) && SendOpenArgumentToInstance(ProfileSocketPath(name), AArgument))
                return true;
    } catch (...) {
    }
    return false;
}

bool AcquireSingleInstance()
{
    TInstanceState &s = State();
    // A second call keeps the lock already held.
    if (s.Lock.Held())
        return true;
    try {
        EnsureInstanceRuntimeDir();
        if (s.Lock.Acquire(ProfileLockPath(CurrentProfileName()))) {
            StartListening(ProfileSocketPath(CurrentProfileName()));
            return true;
        }
    } catch (const Exception &e) {
        qWarning().noquote() << e.Message();
        return false;
    }
    // Reached when another process holds the lock.
    ActivateRunningInstance();
    return false;
}

void ActivateRunningInstance()
{
    try {
        const QString path = ProfileSocketPath(CurrentProfileName());
        const QString arg = StartupOpenArgument();
        // A start-up argument is sent as an open frame, otherwise an activate frame; the result is
        // ignored.
        if (!arg.isEmpty())
            SendHandOverFrame(path, kHandOverOpenTag, arg);
        else
            SendHandOverFrame(path, kHandOverActivateTag, QString());
    } catch (...) {
    }
}

void ReleaseSingleInstance()
{
    TInstanceState &s = State();
    // Stop listening before the lock goes, so the socket file removed here
    // can never be a newer owner's.
    if (s.Server) {
        // Closed and deleted before the lock is released, as the comment above requires; the
        // QPointer is null afterwards.
        s.Server->close();
        delete s.Server.data();
    }
    s.Lock.Release();
}

void SetHandOverHandlers(std::function<void(const QString &)> AOpen, std::function<void()> AActivate)
{
    State().OpenHandler = std::move(AOpen);
    State().ActivateHandler = std::move(AActivate);
    DeliverPending();
}

bool StartupCompleted()
{
    return State().Completed;
}

void MarkStartupCompleted()
{
    State().Completed = true;
    // The queue may already hold arguments accepted during start-up.
    DeliverPending();
}

QString StartupOpenArgument()
{
    return State().StartupArgument;
}

void SetStartupOpenArgument(const QString &AArgument)
{
    State().StartupArgument = AArgument;
}

QString TakeStartupOpenArgument()
{
    // Taken once: a second call returns empty.
    return std::exchange(State().StartupArgument, QString());
}

bool DataWipeArmed()
{
    return State().WipeArmed;
}

void SetDataWipeArmed(bool AArmed)
{
    State().WipeArmed = AArmed;
}

void SetRealQuitHandler(std::function<bool()> AHandler)
{
    State().RealQuitHandler = std::move(AHandler);
}

void QuitApplication()
{
    TInstanceState &s = State();
    // The real quit applies only after start-up completed. When it returns false or is not
    // installed, stdio is flushed and std::_Exit ends the process, skipping static destructors and
    // atexit handlers.
    if (s.Completed && s.RealQuitHandler && s.RealQuitHandler())
        return;
    std::fflush(nullptr);
    std::_Exit(0);
}

void RestartApplication(const QString &AReason, const QString &AProfile)
{
    ShowMessageDialog(AReason, mtInformation, {mbOK}, 0, mbOK);
    // The pending profile is recorded before the new process starts; TakePendingProfile clears it
    // again when starting fails.
    SetPendingProfile(AProfile.isEmpty() ? CurrentProfileName() : AProfile);
    // An installed program starts the installed version (its own folder may
    // be gone since an update or a mended install). The new process waits
    // for this one to end before it looks for its profile: the lock is let
    // go only once it has started.
    QString error;
    // The new process gets this pid so it can wait for this one to end.
    if (StartOwnProgram({QStringLiteral("--wait-pid=%1").arg(QCoreApplication::applicationPid())}, &error)) {
        ReleaseSingleInstance();
        QuitApplication();
        return;
    }
    // Nothing would come back: the program stays as it was, on its profile,
    // its lock and hand-overs kept, and says why.
    TakePendingProfile();
    ShowMessageDialog(QStringLiteral("Redémarrage impossible : %1.").arg(error), mtError, {mbOK}, 0, mbOK);
}

qint64 RestartWaitPid(const QStringList &AArguments)
{
    const QLatin1String prefix("--wait-pid=");
    // mid(1) skips the program path. The first "--wait-pid=" decides, even when invalid:
    // "--wait-pid=abc" and "--wait-pid=-3" both give 0.
    for (const QString &arg : AArguments.mid(1)) {
        if (!arg.startsWith(prefix))
            continue;
        bool ok = false;
        const qint64 pid = arg.mid(prefix.size()).toLongLong(&ok);
        return ok && pid > 0 ? pid : 0;
    }
    return 0;
}

QString PickStartupProfile(const QStringList &AProfiles, const QString &ADefault,
                           const std::function<bool(const QString &)> &AIsRunning)
{
    // With ["A"] and default "A", and A running, both tests fail and "" is returned, so the dialog
    // decides.
    if (AProfiles.size() == 1 && !AIsRunning(AProfiles.first()))
        return AProfiles.first();
    if (!ADefault.isEmpty() && AProfiles.contains(ADefault) && !AIsRunning(ADefault))
        return ADefault;
    return QString();
}

namespace {
std::function<bool(QString &)> GProfileDialog;
} // namespace

void SetProfileDialog(std::function<bool(QString &)> ADialog)
{
    GProfileDialog = std::move(ADialog);
}

bool ExecuteProfileDialog(QString &AProfileName)
{
    // Without an installed dialog the call gives false, as a cancel does.
    return GProfileDialog && GProfileDialog(AProfileName);
}
