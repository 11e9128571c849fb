// The built program started on a profile that cannot be opened, under a
// private X server: the failure shows in an error window, the profile
// choice follows, "Quitter" there ends the program normally, and the
// profile's file stays as it was. TOLV_SCREENSHOT_DIR=folder keeps a
// picture of both windows of each case.

#include "TestEnv.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uDataRoot.h"
#include "uProfiles.h"
#include "uStartupProfile.h"

#include <QDir>
#include <QFile>
#include <functional>

#include <gtest/gtest.h>

namespace {

// kError and kChoice are window titles matched against the private display's list: each case waits
// for the error window, closes it, then waits for the profile choice and closes that.
const QString kProfile = QStringLiteral("Maison");
const QString kError = QStringLiteral("Erreur");
const QString kChoice = QStringLiteral("Tolvane - Choix du profil");

// Returns an empty array when the file cannot be opened, so the final comparison fails if the file
// vanished but was readable before.
QByteArray Bytes(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes ACount bytes of 0x5a at AOffset in place without truncating; an ASSERT failing here
// returns from this helper only, not from the calling test.
void Overwrite(const QString &APath, qint64 AOffset, int ACount)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(AOffset));
    ASSERT_EQ(f.write(QByteArray(ACount, '\x5a')), ACount);
}

TEST(ProfileFailureProcess, TheFailureIsToldThenTheProfileChoiceShowsAndQuitEndsNormally)
{
    TestXDisplay display;
    const QString shots = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    // The first two cases damage the database file at offset 100 (64 bytes) or 5000 (32 bytes);
    // the third leaves it alone and writes ".." as the pending profile name; Reason is text the
    // program's output must hold.
    const struct
    {
        const char *Name;
        std::function<void(const QString &AFile)> Spoil;
        QString Reason;
    } cases[] = {
        {"damaged", [](const QString &AFile) { Overwrite(AFile, 100, 64); },
         QStringLiteral("Mot de passe incorrect ou fichier de base de données endommagé.")},
        {"damaged-further", [](const QString &AFile) { Overwrite(AFile, 5000, 32); },
         QStringLiteral("database disk image is malformed")},
        {"pending-dotdot",
         [](const QString &) {
             QFile f(PendingProfileFilePath());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("..");
         },
         QStringLiteral("Nom de profil invalide : \"..\".")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        testenv::ScopedXdgHome xdg;
        SetCurrentProfileName(kProfile);
        WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
        // A 6000-character value grows the database so that offset 5000 lies inside written data.
        WriteSetting(QStringLiteral("App"), QStringLiteral("Notes"), QString(6000, QLatin1Char('n')));
        // The database is closed before its path is spoiled, and the current profile is cleared
        // after, so this process holds nothing of the profile while the program starts on it.
        CloseDatabase();
        SetDefaultProfile(kProfile);
        const QString file = DatabaseFilePath();
        SetCurrentProfileName(QString());
        c.Spoil(file);
        // Taken after spoiling: the final check is that the program changed nothing, not that the
        // file is sound.
        const QByteArray before = Bytes(file);

        const QString log = xdg.Path() + QStringLiteral("/program.log");
        testenv::TestChild program;
        program.Start(QStringLiteral(TOLV_PROGRAM), {}, log,
                      xdg.Env() << QStringLiteral("DISPLAY=") + display.Name() << QStringLiteral("QT_QPA_PLATFORM=xcb"));
        const auto output = [&] { return testenv::FileTail(log).toStdString(); };
        const auto shot = [&](const char *AWhat) {
            if (!shots.isEmpty())
                display.SaveScreenshot(QStringLiteral("%1/profile-failure-%2-%3.png").arg(shots, c.Name, AWhat));
        };

        // An abort ends the wait at once.
        testenv::WaitUntil(
            [&] { return display.WindowTitles().contains(kError) || TestXDisplay::ExitCode(program).has_value(); },
            60000);
        // The wait above also ends when the program exits, so this confirms the error window
        // really appeared.
        ASSERT_TRUE(display.WindowTitles().contains(kError)) << output();
        EXPECT_TRUE(testenv::FileTail(log).contains(c.Reason)) << output();
        shot("error");
        ASSERT_TRUE(display.RequestClose(kError));
        ASSERT_TRUE(testenv::WaitUntil([&] { return display.WindowTitles().contains(kChoice); }, 60000)) << output();
        // The profile's own main window must not have opened.
        EXPECT_FALSE(display.WindowTitles().contains(QStringLiteral("Tolvane - ") + kProfile));
        shot("choice");
        ASSERT_TRUE(display.RequestClose(kChoice));
        // Closing the choice window is its "Quitter"; the exit code must then be 0.
        ASSERT_TRUE(testenv::WaitUntil([&] { return TestXDisplay::ExitCode(program).has_value(); }, 60000)) << output();
        EXPECT_EQ(*TestXDisplay::ExitCode(program), 0) << output();
        EXPECT_EQ(Bytes(file), before);
        program.Stop();
    }
}

} // namespace
