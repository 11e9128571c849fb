// The reminder window "Rappels", "Toujours au premier plan" on (its
// default), in the built program on the demonstration's peers under a window
// manager, driven like a user with xdotool. The demonstration's call has a
// reminder due at once. A dialog opened while the window lists it comes
// above the window and a click on its button answers; a reminder that comes
// while a dialog is open is shown under the dialog; once the dialog is
// closed the window is above the others again.

#include "TestEnv.h"
#include "TestProcess.h"
#include "TestXDisplay.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kProfile = QStringLiteral("Démo");
const QString kCaption = QStringLiteral("Tolvane - Démo");
const QString kReminders = QStringLiteral("Rappels");
const QString kAbout = QStringLiteral("À propos de Tolvane");
const QString kAbove = QStringLiteral("_NET_WM_STATE_ABOVE");

class RemindersProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = testenv::MakeTempDir();
        // The mail servers run as their own users: they pass through it.
        ::chmod(QFile::encodeName(FDir->path()).constData(), 0755);
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FDisplay = std::make_unique<TestXDisplay>();
        FDisplay->StartWindowManager();
    }
    void TearDown() override
    {
        FProgram.Stop();
        FPeers.Stop();
    }

    QString Path(const char *AName) const { return FDir->filePath(QLatin1String(AName)); }
    QString Log(const char *AName) const { return testenv::FileTail(Path(AName)); }
    QString Titles() { return FDisplay->WindowTitles().join(QLatin1Char('|')); }

    QString Xdo(const QStringList &AArgs) { return FDisplay->Xdotool(AArgs); }
    QString WindowId(const QString &ATitle) { return FDisplay->WindowIdText(ATitle); }
    // Whether AUpper is shown above ALower in the window manager's stacking.
    bool Above(const QString &AUpper, const QString &ALower)
    {
        const QStringList order = FDisplay->WindowTitles();
        return order.contains(AUpper) && order.contains(ALower) && order.indexOf(AUpper) > order.indexOf(ALower);
    }
    bool Shown(const QString &ATitle) { return FDisplay->WindowTitles().contains(ATitle); }

    // Aide > A propos..., as a user opens it: the first menu opened by the
    // mouse, then the left arrow to the last one ("Aide"), whose first item
    // is "A propos...". The window is looked up for each click: the toolkit
    // remakes its native window when the web view arrives.
    bool OpenAbout()
    {
        return testenv::WaitUntil(
            [&] {
                if (Shown(kAbout))
                    return true; // the last try's keys came through late
                const int popups = FDisplay->PopupCount();
                Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), WindowId(kCaption), QStringLiteral("40"),
                     QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
                if (!testenv::WaitUntil([&] { return FDisplay->PopupCount() > popups; }, 10000, 50))
                    return false;
                Xdo({QStringLiteral("key"), QStringLiteral("Left")});
                Xdo({QStringLiteral("key"), QStringLiteral("Return")});
                return testenv::WaitUntil([&] { return Shown(kAbout); }, 15000, 100);
            },
            120000, 0);
    }
    // A click where the dialog's "Fermer" button is (its bottom right
    // corner), as a user makes it: it reaches whatever window is on top there.
    bool ClickAboutClose()
    {
        const QString id = WindowId(kAbout);
        if (id.isEmpty())
            return false;
        int width = 0, height = 0;
        for (const QString &line :
             Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("WIDTH=")))
                width = line.mid(6).toInt();
            if (line.startsWith(QStringLiteral("HEIGHT=")))
                height = line.mid(7).toInt();
        }
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(width - 60),
             QString::number(height - 24), QStringLiteral("click"), QStringLiteral("1")});
        return testenv::WaitUntil([&] { return !Shown(kAbout); }, 10000, 100);
    }
    void Screenshot(const char *AName)
    {
        const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(FDisplay->SaveScreenshot(dir + QLatin1Char('/') + QLatin1String(AName)));
        }
    }
    // A call in ten minutes whose reminder, a quarter of an hour before, is
    // due at once, written to the demo account's calendar.
    int AddDueCall(const QString &ACa)
    {
        QFile ports(Path("servers/ports.json"));
        if (!ports.open(QIODevice::ReadOnly))
            return -1;
        const int port = QJsonDocument::fromJson(ports.readAll()).object().value(QStringLiteral("caldav")).toInt();
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(600);
        const auto utc = [](const QDateTime &AValue) { return AValue.toString(QStringLiteral("yyyyMMddTHHmm00Z")); };
        QFile ics(Path("call.ics"));
        if (!ics.open(QIODevice::WriteOnly))
            return -1;
        ics.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//essai//FR\r\nBEGIN:VEVENT\r\n"
                                 "UID:essai-appel-client\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:%1\r\nDTEND:%2\r\n"
                                 "SUMMARY:Appel client\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\n"
                                 "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                      .arg(utc(start), utc(start.addSecs(1800)))
                      .toUtf8());
        ics.close();
        QByteArray out;
        testenv::RunProgram(QStringLiteral("/usr/bin/curl"),
                            {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                             QStringLiteral("%{http_code}"), QStringLiteral("--cacert"), ACa, QStringLiteral("-u"),
                             QStringLiteral("demo:demo"), QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
                             QStringLiteral("Content-Type: text/calendar; charset=utf-8"), QStringLiteral("--data-binary"),
                             QStringLiteral("@") + Path("call.ics"),
                             QStringLiteral("https://127.0.0.1:%1/demo/agenda/essai-appel-client.ics").arg(port)},
                            &out);
        return out.trimmed().toInt();
    }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TestXDisplay> FDisplay;
    testenv::TestChild FPeers, FProgram;
};

TEST_F(RemindersProcessTest, ADialogIsNeverUnderTheReminderWindow)
{
    // The peers, as run.sh starts them; their ports kept where the test reads them.
    FPeers.Start(QStringLiteral(TOLV_DEMO_PEERS), {Path("data"), kProfile, QStringLiteral("--servers"), Path("servers")},
                 Path("peers.log"));
    QString ca;
    ASSERT_TRUE(testenv::WaitForPeersReady(FPeers, Path("peers.log"), 180000, ca));
    ASSERT_FALSE(ca.isEmpty()) << Log("peers.log").toStdString();
    FProgram.Start(QStringLiteral(TOLV_PROGRAM), {}, Path("program.log"),
                   {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                    QStringLiteral("XDG_DATA_HOME=") + Path("data"), QStringLiteral("XDG_CONFIG_HOME=") + Path("config"),
                    QStringLiteral("XDG_CACHE_HOME=") + Path("cache"), QStringLiteral("XDG_RUNTIME_DIR=") + Path("runtime"),
                    QStringLiteral("SSL_CERT_FILE=") + ca, QStringLiteral("CURL_CA_BUNDLE=") + ca,
                    QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")});

    // The call's reminder comes once the account is open: above the main window.
    ASSERT_TRUE(testenv::WaitUntil([&] { return Shown(kCaption) && Shown(kReminders); }, 180000, 200))
        << Titles().toStdString() << "\n" << Log("program.log").toStdString();
    EXPECT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowStates(kReminders).contains(kAbove); }, 10000, 100));
    EXPECT_TRUE(testenv::WaitUntil([&] { return Above(kReminders, kCaption); }, 10000, 100)) << Titles().toStdString();

    // 1. Reminders listed, then a dialog: the dialog is above them and answers.
    ASSERT_TRUE(OpenAbout()) << Titles().toStdString();
    EXPECT_TRUE(testenv::WaitUntil([&] { return Above(kAbout, kReminders); }, 10000, 100)) << Titles().toStdString();
    EXPECT_FALSE(FDisplay->WindowStates(kReminders).contains(kAbove));
    EXPECT_TRUE(Above(kReminders, kCaption)) << "kept in sight, just under the dialog: " << Titles().toStdString();
    Screenshot("reminders-shown-then-dialog.png");
    ASSERT_TRUE(ClickAboutClose()) << "the dialog's button did not answer: " << Titles().toStdString();
    // The last dialog closed: the window is above the others again.
    EXPECT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowStates(kReminders).contains(kAbove); }, 10000, 100));
    EXPECT_TRUE(Shown(kReminders));
    EXPECT_TRUE(Above(kReminders, kCaption)) << Titles().toStdString();

    // 2. A dialog open, then a reminder comes (the next minute's check finds
    // a new call): the window is shown under the dialog.
    ASSERT_TRUE(FDisplay->RequestClose(kReminders));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !Shown(kReminders); }, 10000, 100)) << Titles().toStdString();
    ASSERT_TRUE(OpenAbout()) << Titles().toStdString();
    ASSERT_EQ(AddDueCall(ca), 201);
    ASSERT_TRUE(testenv::WaitUntil([&] { return Shown(kReminders); }, 180000, 200))
        << Titles().toStdString() << "\n" << Log("program.log").toStdString();
    EXPECT_TRUE(testenv::WaitUntil([&] { return Above(kAbout, kReminders); }, 10000, 100)) << Titles().toStdString();
    EXPECT_FALSE(FDisplay->WindowStates(kReminders).contains(kAbove));
    EXPECT_TRUE(Above(kReminders, kCaption)) << "kept in sight, just under the dialog: " << Titles().toStdString();
    Screenshot("reminders-dialog-then-reminder.png");
    ASSERT_TRUE(ClickAboutClose()) << "the dialog's button did not answer: " << Titles().toStdString();
    EXPECT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowStates(kReminders).contains(kAbove); }, 10000, 100));
    EXPECT_TRUE(Above(kReminders, kCaption)) << Titles().toStdString();
}

} // namespace
