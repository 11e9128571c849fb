/*
 * Runs the single-instance machinery inside the test process. The tests cover choosing the
 * start-up profile, probing and taking per-profile locks, the hand-over socket through which a
 * later start passes its argument to the running instance, reading the restart wait switch, and
 * the French texts of message boxes. In the hand-over test, frames are sent from worker threads
 * while the main thread pumps events, because the receiving server answers on this thread's event
 * loop. Opens that arrive before MarkStartupCompleted are held and delivered in order afterwards,
 * while activations run at once.
 */
#include "QtTestApp.h"
#include "TestEnv.h"
#include "uInstanceLock.h"
#include "uOpenArgument.h"
#include "uProfiles.h"
#include "uSingleInstance.h"
#include "uVclFrench.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>
#include <QTest>
#include <QThread>
#include <future>

TOLV_QT_TEST_APPLICATION();

namespace {

// Expected answers traced from the cases: a single profile is picked only when it is not running;
// with two profiles, the default is picked only when it is listed with the same case and not
// running; every other case gives "".
TEST(StartupProfile, PendingAside_OnlyOrDefaultProfileWhenNotRunning)
{
    const QStringList two{"Maison", "Travail"};
    const struct {
        const char *Name;
        QStringList Profiles;
        QString Default;
        QStringList Running;
        QString Expected; // "" = the dialog decides
    } cases[] = {
        {"only profile", {"Maison"}, "", {}, "Maison"},
        {"only profile running, no default", {"Maison"}, "", {"Maison"}, ""},
        {"only profile running, default too", {"Maison"}, "Maison", {"Maison"}, ""},
        {"default", two, "Travail", {}, "Travail"},
        {"default running", two, "Travail", {"Travail"}, ""},
        {"default not listed", two, "Bureau", {}, ""},
        {"default differs in case", two, "travail", {}, ""},
        {"no default", two, "", {}, ""},
        {"no profile", {}, "", {}, ""},
    };
    for (const auto &c : cases) {
        const QStringList running = c.Running;
        EXPECT_EQ(PickStartupProfile(c.Profiles, c.Default, [&](const QString &p) { return running.contains(p); }),
                  c.Expected)
            << c.Name;
    }
}

TEST(SingleInstance, ProbeSeesTheLockOfAnyDescriptionAndCreatesNothing)
{
    testenv::ScopedXdgHome xdg;
    EXPECT_FALSE(IsProfileRunning("Maison"));
    // Probing a profile when the runtime folder is missing answers false and does not create the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(InstanceRuntimeDir())); // the probe made nothing

    TInstanceLock other;
    EnsureInstanceRuntimeDir();
    ASSERT_TRUE(other.Acquire(ProfileLockPath("Maison")));
    // The runtime folder grants no read bit to group or others.
    EXPECT_EQ(QFileInfo(InstanceRuntimeDir()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(IsProfileRunning("Maison"));      // probing again and again
    TInstanceLock second;
    // A second lock object is refused even within the same process while the first holds the lock.
    EXPECT_FALSE(second.Acquire(ProfileLockPath("Maison"))); // the owner still holds it
    EXPECT_FALSE(IsProfileRunning("Travail"));
    // Probing "Travail" left no lock file behind.
    EXPECT_FALSE(QFileInfo::exists(ProfileLockPath("Travail")));
    other.Release();
    EXPECT_FALSE(IsProfileRunning("Maison"));
    EXPECT_TRUE(second.Acquire(ProfileLockPath("Maison")));

    // Names differ by data root and by profile, never by the characters the folder form drops.
    EXPECT_EQ(ProfileLockPath("Mai:son"), ProfileLockPath("Maison"));
    EXPECT_NE(ProfileLockPath("maison"), ProfileLockPath("Maison"));
    const QString here = ProfileSocketPath("Maison");
    testenv::ScopedXdgHome elsewhere;
    // A second XDG home changes the data root; the socket's file name itself differs, not only its
    // folder.
    EXPECT_NE(ProfileSocketPath("Maison").section('/', -1), here.section('/', -1));
}

// The running instance while it still loads: arguments sent to it are
// answered at once and opened, in order, once start-up has completed.
TEST(SingleInstance, ArgumentsSentWhileLoadingAreOpenedOnceStartupCompletes)
{
    testenv::ScopedXdgHome xdg;
    auto files = testenv::MakeTempDir();
    const QString eml = files->filePath("lettre.eml");
    QFile(eml).open(QIODevice::WriteOnly);
    SetCurrentProfileName("Maison");
    // Takes the lock and starts the hand-over server for the current profile, "Maison".
    ASSERT_TRUE(AcquireSingleInstance());
    EXPECT_TRUE(IsProfileRunning("Maison"));
    QStringList opened;
    int activated = 0;
    SetHandOverHandlers([&](const QString &a) { opened << a; }, [&] { ++activated; });

    // SendHandOverFrame blocks until it gets an answer, which comes from this thread's event loop,
    // so it runs on another thread while wait pumps events every 10 ms.
    auto send = [](quint32 tag, QString arg) {
        return std::async(std::launch::async, [tag, arg] {
            return SendHandOverFrame(ProfileSocketPath("Maison"), tag, arg);
        });
    };
    auto wait = [](std::future<bool> &f) {
        while (f.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return f.get();
    };
    auto first = send(kHandOverOpenTag, "mailto:a@b.fr");
    EXPECT_TRUE(wait(first));
    // A running program that is busy (making its window and browser on a
    // loaded machine) answers late; the sender waits for it rather than
    // giving up and opening the argument itself, or sending it twice.
    auto busy = send(kHandOverActivateTag, QString());
    // Blocks the main thread for five seconds so the activation sits unanswered; the send must
    // still succeed afterwards.
    QThread::sleep(5); // the receiver's event loop held on purpose
    EXPECT_TRUE(wait(busy));
    auto second = send(kHandOverOpenTag, eml);
    EXPECT_TRUE(wait(second));
    // An argument naming a file that does not exist is refused, and it never reaches the open
    // handler.
    auto refused = send(kHandOverOpenTag, files->filePath("absent.eml"));
    EXPECT_FALSE(wait(refused));
    auto activate = send(kHandOverActivateTag, QString());
    EXPECT_TRUE(wait(activate));
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    // Two activations ran at once (busy and activate), while both accepted opens are still held.
    EXPECT_EQ(activated, 2);

    MarkStartupCompleted();
    // Held opens arrive in the order they were received once start-up completes.
    QTRY_COMPARE_WITH_TIMEOUT(opened, (QStringList{"mailto:a@b.fr", eml}), 30000);
    auto later = send(kHandOverOpenTag, "mailto:c@d.fr");
    EXPECT_TRUE(wait(later));
    // After completion, an open is delivered without being held, making three.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 3, 30000);

    // A frame announcing more data than any argument is refused without reading it.
    auto oversized = std::async(std::launch::async, [] {
        QLocalSocket socket;
        socket.connectToServer(ProfileSocketPath("Maison"));
        if (!socket.waitForConnected(30000))
            return -1;
        // The header has the tag at offset 0 and a length of 2^30 at offset 4, both big-endian,
        // and no payload follows; the one-byte reply 0 means refusal, while -1 and -2 mark
        // timeouts.
        QByteArray header(kHandOverHeaderSize, '\0');
        qToBigEndian<quint32>(kHandOverOpenTag, header.data());
        qToBigEndian<quint32>(1u << 30, header.data() + 4);
        socket.write(header);
        socket.waitForBytesWritten(30000);
        if (!socket.waitForReadyRead(30000))
            return -2;
        return int(socket.read(1).at(0));
    });
    while (oversized.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(oversized.get(), 0);

    ReleaseSingleInstance();
    // A second release is harmless; afterwards the lock is free, the socket file is gone, and a
    // send with a 200 ms limit fails.
    ReleaseSingleInstance();
    EXPECT_FALSE(IsProfileRunning("Maison"));
    EXPECT_FALSE(QFileInfo::exists(ProfileSocketPath("Maison")));
    EXPECT_FALSE(SendHandOverFrame(ProfileSocketPath("Maison"), kHandOverOpenTag, "mailto:a@b.fr", 200));
}

TEST(SingleInstance, RestartSwitchGivesTheOldProcess)
{
    // The switch is found in any argument after the program's name; a value that is not a number
    // gives 0.
    EXPECT_EQ(RestartWaitPid({"tolvane", "--wait-pid=4321"}), 4321);
    EXPECT_EQ(RestartWaitPid({"tolvane", "x.eml", "--wait-pid=12"}), 12);
    EXPECT_EQ(RestartWaitPid({"tolvane", "--wait-pid=abc"}), 0);
    EXPECT_EQ(RestartWaitPid({"--wait-pid=5"}), 0); // the program's own name is not a switch
}

TEST(FrenchDialogs, MessageBoxButtonsAreFrench)
{
    // Applied before the box is made, whose eleven buttons are then checked one by one.
    ApplyFrenchDialogTexts();
    const QMessageBox::StandardButtons all = QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok
                                             | QMessageBox::Cancel | QMessageBox::Abort | QMessageBox::Retry
                                             | QMessageBox::Ignore | QMessageBox::YesToAll | QMessageBox::NoToAll
                                             | QMessageBox::Close | QMessageBox::Help;
    auto box = CreateSystemMessageBox(QMessageBox::Question, "Question ?", all, QMessageBox::No);
    const struct {
        QMessageBox::StandardButton Button;
        const char *Text;
    } cases[] = {
        {QMessageBox::Yes, "&Oui"},         {QMessageBox::No, "&Non"},
        {QMessageBox::Ok, "OK"},            {QMessageBox::Cancel, "Annuler"},
        {QMessageBox::Abort, "&Abandonner"}, {QMessageBox::Retry, "&Réessayer"},
        {QMessageBox::Ignore, "&Ignorer"},  {QMessageBox::YesToAll, "Oui &pour tout"},
        {QMessageBox::NoToAll, "N&on pour tout"}, {QMessageBox::Close, "&Fermer"},
        {QMessageBox::Help, "&Aide"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(box->button(c.Button)->text(), QString::fromUtf8(c.Text)) << c.Text;
    EXPECT_EQ(box->windowTitle(), "Tolvane");
    // The cast lets the default push button be compared, as a pointer, with the No button.
    EXPECT_EQ(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::No));
    // Qt's own dialogs come in French from its translation.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), "&Ouvrir");
}

} // namespace
