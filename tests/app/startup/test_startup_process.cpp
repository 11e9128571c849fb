// The built program started as a user would start it, in temporary XDG
// folders: which profile it opens, one instance per profile, and the
// hand-over of its argument to a running instance.
#include "uAppDatabase.h"
#include "uHandOverLogic.h"
#include "QtTestApp.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "uInstanceLock.h"
#include "uOpenArgument.h"
#include "uProfiles.h"
#include "uSingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <sys/wait.h>

TOLV_QT_TEST_APPLICATION();

namespace {

class StartupProcess : public ::testing::Test
{
protected:
    // Profiles past their first run: the first-run wizard would hold the
    // start-up of each before its main window.
    void MakeProfiles(const QStringList &ANames)
    {
        for (const QString &name : ANames) {
            ASSERT_TRUE(QDir().mkpath(ProfileDir(name)));
            SetCurrentProfileName(name);
            WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
            CloseDatabase();
        }
        SetCurrentProfileName(QString());
    }
    QString MakeFile(const QString &AName)
    {
        const QString path = FFiles->filePath(AName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // Starts the program; its output goes to <name>.log, the marks of its
    // start-up to <name>.trace.
    std::unique_ptr<testenv::TestChild> Start(const QString &AName, const QStringList &AArgs)
    {
        auto child = std::make_unique<testenv::TestChild>();
        QStringList env = FXdg.Env();
        env << QStringLiteral("QT_QPA_PLATFORM=offscreen") << QStringLiteral("QT_FORCE_STDERR_LOGGING=1")
            << QStringLiteral("TOLV_STARTUP_TRACE=") + Trace(AName);
        child->Start(QStringLiteral(TOLV_PROGRAM), AArgs, Log(AName), env);
        return child;
    }
    QString Log(const QString &AName) const { return FXdg.Path() + QLatin1Char('/') + AName + QStringLiteral(".log"); }
    QString Trace(const QString &AName) const
    {
        return FXdg.Path() + QLatin1Char('/') + AName + QStringLiteral(".trace");
    }
    bool Reached(const QString &AName, const char *AMark) const { return testenv::TraceHasMark(Trace(AName), AMark); }
    QString LogText(const QString &AName) const
    {
        QFile f(Log(AName));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits, keeping this process's own event loop going, until the
    // condition holds; false after ATimeoutMs. The programs start in
    // parallel with the rest of the suite: the limits are generous.
    static bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!ACondition()) {
            if (t.elapsed() > ATimeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        return true;
    }
    // Waits for the child's end; its exit status, or -1 when still running.
    static int WaitForExit(testenv::TestChild &AChild, int ATimeoutMs = 60000)
    {
        siginfo_t info{};
        const bool ended = WaitUntil([&] {
            info = {};
            return waitid(P_PID, AChild.Pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
        }, ATimeoutMs);
        if (!ended)
            return -1;
        return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    bool WaitRunning(const QString &AProfile, int ATimeoutMs = 60000)
    {
        return WaitUntil([&] { return IsProfileRunning(AProfile); }, ATimeoutMs);
    }
    // Waits until the program started as AName has made its main window's
    // browser, the last step of its start that holds its event loop: from
    // then on it answers a hand-over at once. (It holds its profile's lock
    // from before its window is made, and a hand-over gives up after a few
    // seconds without an answer.)
    bool WaitAnswering(const QString &AName)
    {
        return WaitUntil([&] { return Reached(AName, "browser-created"); });
    }

    testenv::ScopedXdgHome FXdg;
    std::unique_ptr<QTemporaryDir> FFiles = testenv::MakeTempDir();
};

TEST_F(StartupProcess, SameProfileTwiceShowsTheFirstWindowAndEnds)
{
    MakeProfiles({"Maison"});
    auto first = Start("premier", {});
    ASSERT_TRUE(WaitRunning("Maison")) << LogText("premier").toStdString();
    ASSERT_TRUE(WaitAnswering("premier")) << LogText("premier").toStdString();

    // The single profile runs: the second start would ask; a pending profile does not.
    SetPendingProfile("Maison");
    auto second = Start("second", {});
    EXPECT_EQ(WaitForExit(*second), 0) << LogText("second").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return LogText("premier").contains("Transmission reçue : activation"); }))
        << LogText("premier").toStdString();
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(IsProfileRunning("Maison"));
}

TEST_F(StartupProcess, ProbesLeaveARunningProfilesLockAlone)
{
    MakeProfiles({"Maison", "Travail"});
    SetPendingProfile("Maison");
    auto first = Start("premier", {});
    ASSERT_TRUE(WaitRunning("Maison")) << LogText("premier").toStdString();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(IsProfileRunning("Maison"));
        ASSERT_FALSE(IsProfileRunning("Travail"));
    }
    EXPECT_FALSE(QFile::exists(ProfileLockPath("Travail")));
    // Still owned: a second instance of the profile is refused.
    SetPendingProfile("Maison");
    auto second = Start("second", {});
    EXPECT_EQ(WaitForExit(*second), 0);
    EXPECT_TRUE(first->Running());
    TInstanceLock lock;
    EXPECT_FALSE(lock.Acquire(ProfileLockPath("Maison")));
}

TEST_F(StartupProcess, ArgumentGoesToAnotherRunningProfileWithoutAnyDialog)
{
    MakeProfiles({"Maison", "Travail"});
    SetPendingProfile("Travail");
    auto running = Start("travail", {});
    ASSERT_TRUE(WaitRunning("Travail")) << LogText("travail").toStdString();
    ASSERT_TRUE(WaitAnswering("travail")) << LogText("travail").toStdString();
    const QString eml = MakeFile("lettre.eml");

    // Two profiles and no default: without the hand-over this start would
    // wait in the profile dialog and never end by itself.
    auto sender = Start("envoi", {eml});
    EXPECT_EQ(WaitForExit(*sender), 0) << LogText("envoi").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return LogText("travail").contains(HandOverReceivedLine(eml)); }))
        << LogText("travail").toStdString();
    EXPECT_FALSE(IsProfileRunning("Maison"));
}

// A running instance that refuses, one that never answers: start-up goes on
// with its own profile and opens the argument itself.
TEST_F(StartupProcess, WhenEveryInstanceRefusesStartupGoesOn)
{
    MakeProfiles({"Maison", "Refus", "Silence"});
    SetDefaultProfile("Maison");
    ASSERT_NO_THROW(EnsureInstanceRuntimeDir());
    TInstanceLock refusing, silent;
    ASSERT_TRUE(refusing.Acquire(ProfileLockPath("Refus")));
    ASSERT_TRUE(silent.Acquire(ProfileLockPath("Silence")));
    QLocalServer refuser, mute;
    ASSERT_TRUE(refuser.listen(ProfileSocketPath("Refus")));
    ASSERT_TRUE(mute.listen(ProfileSocketPath("Silence")));
    int refusedFrames = 0, silentFrames = 0;
    QList<QLocalSocket *> held;
    QObject::connect(&refuser, &QLocalServer::newConnection, [&] {
        QLocalSocket *s = refuser.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, [s, &refusedFrames] {
            s->readAll();
            ++refusedFrames;
            s->write(QByteArray(1, '\0'));
            s->flush();
        });
    });
    QObject::connect(&mute, &QLocalServer::newConnection, [&] {
        held << mute.nextPendingConnection();
        ++silentFrames;
    });

    const QString ics = MakeFile("agenda.ics");
    QElapsedTimer t;
    t.start();
    auto program = Start("programme", {ics});
    ASSERT_TRUE(WaitRunning("Maison")) << LogText("programme").toStdString();
    EXPECT_EQ(refusedFrames, 1);
    EXPECT_EQ(silentFrames, 1);
    EXPECT_TRUE(WaitUntil([&] { return LogText("programme").contains("Aucun évènement lisible dans le fichier " + ics); }))
        << LogText("programme").toStdString();
    qDeleteAll(held);
}

// Second starts with each kind of argument: the running instance opens each
// by its kind, in the order received (the compose window is not wired in
// yet and writes what it would open; an empty calendar file is refused).
// A mail file opens in a message window (which makes its image folder in
// the profile's Temp folder); one byte more than the size cap is refused.
TEST_F(StartupProcess, HandedOverArgumentsOpenByKindInTheRunningInstance)
{
    MakeProfiles({"Maison"});
    SetDefaultProfile("Maison");
    auto running = Start("principal", {});
    ASSERT_TRUE(WaitRunning("Maison")) << LogText("principal").toStdString();
    ASSERT_TRUE(WaitAnswering("principal")) << LogText("principal").toStdString();

    auto sized = [&](const QString &AName, qint64 ASize) {
        const QString path = MakeFile(AName);
        EXPECT_TRUE(QFile::resize(path, ASize));
        return path;
    };
    const QString eml = MakeFile("lettre.eml");
    {
        QFile f(eml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: Bob <bob@example.org>\r\nSubject: Lettre\r\n\r\nCorps de la lettre\r\n");
    }
    const QString tooBig = sized("trop.eml", 209715201);
    const QString msg = sized("outlook.msg", 10);
    ASSERT_TRUE(QDir().mkpath(MapiRequestDir()));
    const QString mapi = QDir(MapiRequestDir()).filePath(QStringLiteral("demande.tolvmapi"));
    {
        QFile f(mapi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString mailto = QStringLiteral("MAILTO:ami@example.org?subject=Bonjour&body=Code%20confidentiel%204711");
    const QString vcf = sized("carte.vcf", 777);
    const QString ics = sized("agenda.ics", 0);
    const auto messageWindows = [] {
        return QDir(ProfileDir(QStringLiteral("Maison")) + QStringLiteral("/Temp"))
            .entryList({QStringLiteral("Wendmoor_mail_*")}, QDir::Dirs)
            .size();
    };

    const QStringList arguments{eml, tooBig, msg, mailto, mapi, vcf, ics};
    for (int i = 0; i < arguments.size(); ++i) {
        auto sender = Start(QStringLiteral("envoi%1").arg(i), {arguments[i]});
        EXPECT_EQ(WaitForExit(*sender), 0) << arguments[i].toStdString();
        if (i == 0) {
            ASSERT_TRUE(WaitUntil([&] { return messageWindows() == 1; }, 60000)) << LogText("principal").toStdString();
        }
    }
    const QString last = QStringLiteral("Aucun évènement lisible dans le fichier ") + ics;
    ASSERT_TRUE(WaitUntil([&] { return LogText("principal").contains(last); }, 60000))
        << LogText("principal").toStdString();
    const QString log = LogText("principal");
    // The ".msg" is not a compound file: its conversion fails and no window
    // is made; the card file holds no card (a notice says so), and the
    // calendar comes last. The URL and the request go to the compose launch,
    // which writes to the window's log only; the request file was read, so
    // it is gone.
    EXPECT_FALSE(QFile::exists(mapi));
    EXPECT_FALSE(log.contains(QStringLiteral("Lecture vCard à venir")));
    const QStringList order{
        QStringLiteral("Erreur ouverture du fichier ") + msg,
        last,
    };
    qsizetype at = 0;
    for (const QString &line : order) {
        const qsizetype next = log.indexOf(line, at);
        EXPECT_GE(next, at) << line.toStdString() << "\n" << log.toStdString();
        at = qMax(at, next);
    }
    // The output names each argument by its kind and length, never by its
    // text: neither the message of the URL nor the paths of the files.
    for (const QString &argument : arguments)
        EXPECT_TRUE(log.contains(HandOverReceivedLine(argument))) << argument.toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Code%20confidentiel"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ami@example.org"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Transmission reçue : ") + eml)) << log.toStdString();
    // Only the small file made a window.
    EXPECT_EQ(messageWindows(), 1);
    EXPECT_TRUE(running->Running());
}

// "--wait-pid": a restarted program opens the pending profile only once the
// process it replaces has ended.
TEST_F(StartupProcess, RestartOpensThePendingProfileAfterTheOldProcessEnded)
{
    MakeProfiles({"Maison", "Travail"});
    testenv::TestChild old;
    old.Start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, Log("ancien"));
    SetPendingProfile("Travail");
    auto restarted = Start("relance", {QStringLiteral("--wait-pid=%1").arg(old.Pid())});
    // Once the program runs, it waits (polling every quarter of a second);
    // given a second and a half more, it still has not gone on.
    ASSERT_TRUE(WaitUntil([&] { return Reached("relance", "application"); })) << LogText("relance").toStdString();
    QThread::msleep(1500);
    EXPECT_TRUE(restarted->Running());
    EXPECT_FALSE(IsProfileRunning("Travail"));
    EXPECT_TRUE(QFile::exists(PendingProfileFilePath()));
    old.Stop();
    EXPECT_TRUE(WaitRunning("Travail")) << LogText("relance").toStdString();
    EXPECT_FALSE(QFile::exists(PendingProfileFilePath()));
}

} // namespace
