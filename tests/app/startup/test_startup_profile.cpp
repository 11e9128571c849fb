// The start on a profile that cannot be opened: the failure is told, nothing
// of the profile stays held or written, and the profile dialog follows.
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "uAppDatabase.h"
#include "uProfiles.h"
#include "uSingleInstance.h"
#include "uStartupProfile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <functional>
#include <memory>

// Drives OpenStartupProfile against profiles spoiled in several ways, then checks the outcome, the
// dialogs recorded by TScriptedDialogs, the single-instance state and the database bytes. The
// fixture installs a profile dialog that counts its calls and answers from FChoices, so an empty
// FChoices acts as a cancelled choice. Open counts main-window creations and records the
// WizardDone setting that the window reads. Each case runs under its own ScopedXdgHome, so its
// profiles start from nothing. TearDown lets go of the instance lock, closes the database and
// clears the current profile, so no test leaves state for the next.
TOLV_QT_TEST_APPLICATION();

namespace {

const QString kProfile = QStringLiteral("Maison");
const QString kDamaged = QStringLiteral("Mot de passe incorrect ou fichier de base de données endommagé.");
const QString kMalformed = QStringLiteral("Erreur de base de données : database disk image is malformed");

class StartupProfileOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp starts with no open database and a fresh dialog record, so Asked() and Messages()
        // see only what this test caused.
        CloseDatabase();
        Told();
        SetProfileDialog([this](QString &AName) {
            ++FDialogs;
            // With no choice left the dialog returns false, and OpenStartupProfile then ends in
            // Quit; the failure cases expect exactly that, with FDialogs at 1.
            if (FChoices.isEmpty())
                return false;
            AName = FChoices.takeFirst();
            return true;
        });
    }
    void TearDown() override
    {
        ReleaseSingleInstance();
        CloseDatabase();
        SetCurrentProfileName(QString());
        SetProfileDialog({});
        FTold.reset();
    }

    // A profile past its first run, its database grown past a few pages.
    void MakeProfile(const QString &AName)
    {
        SetCurrentProfileName(AName);
        WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
        // The 6000 characters grow the database past its first pages, so the overwrites at offsets
        // 1100 and 5000 in the cases land inside existing data.
        WriteSetting(QStringLiteral("App"), QStringLiteral("Notes"), QString(6000, QLatin1Char('n')));
        // Closing and clearing the current profile leaves the file on disk and nothing held, as at
        // a fresh start.
        CloseDatabase();
        SetCurrentProfileName(QString());
    }
    static QString DatabaseOf(const QString &AName) { return ProfileDir(AName) + QStringLiteral("/content.dat"); }
    static QByteArray Bytes(const QString &APath)
    {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ASSERT_* inside a void helper only returns from the helper; the calling loop goes on, but
    // the failure is still recorded.
    static void Overwrite(const QString &APath, qint64 AOffset, int ACount)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(AOffset));
        // Replaces ACount bytes at AOffset without changing the file's length; for example,
        // Overwrite(path, 100, 64) spoils bytes 100 through 163.
        ASSERT_EQ(f.write(QByteArray(ACount, '\x5a')), ACount);
    }

    TStartupProfileOutcome Open(const QString &AName)
    {
        // Reset on each call, so FWindows counts only the windows made by this open, including
        // those after the dialog's retries within the same call.
        FWindows = 0;
        return OpenStartupProfile(AName, [this] {
            ++FWindows;
            // What the main window does first: read its settings.
            FWizardDone = ReadSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("0"));
        });
    }

    // A fresh record of the dialogs shown, every message answered "OK".
    TScriptedDialogs &Told()
    {
        // Resetting before make_unique destroys the old recorder before the new one is built, so
        // only one TScriptedDialogs exists at a time.
        FTold.reset();
        FTold = std::make_unique<TScriptedDialogs>();
        FTold->AnswerAllWith(mrOk);
        return *FTold;
    }

    testenv::ScopedXdgHome FXdg;
    std::unique_ptr<TScriptedDialogs> FTold;
    QStringList FChoices;
    int FDialogs = 0;
    int FWindows = 0;
    QString FWizardDone;
};

// A python process holding a write lock on the database's shared-lock
// range, as a process that has the file open for writing does.
std::unique_ptr<testenv::TestChild> HoldDatabase(const QString &APath, const QString &AOutput)
{
    // The child prints "locked" only after lockf has granted the lock, so a caller that waits for
    // that line in AOutput knows the range is held; the sleep keeps the lock until the child is
    // reset.
    auto child = std::make_unique<testenv::TestChild>();
    child->Start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, os, sys, time\n"
                                 "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                                 "fcntl.lockf(fd, fcntl.LOCK_EX, 510, 0x40000002, 0)\n"
                                 "print('locked', flush=True)\n"
                                 "time.sleep(600)\n"),
                  APath},
                 AOutput);
    return child;
}

TEST_F(StartupProfileOpen, AProfileThatCannotBeOpenedIsToldLeftAsItWasAndTheProfileChoiceFollows)
{
    std::unique_ptr<testenv::TestChild> holder;
    // Each case gives the profile name to open, an optional Spoil run after the profile exists,
    // and a text the error message must contain; the cases without Spoil fail on the name alone.
    const struct
    {
        const char *Name;
        QString Profile;
        std::function<void(StartupProfileOpen &)> Spoil;
        QString Reason;
    } cases[] = {
        {"first page damaged", kProfile,
         [](StartupProfileOpen &) { Overwrite(DatabaseOf(kProfile), 100, 64); }, kDamaged},
        {"damaged past the first page", kProfile,
         [](StartupProfileOpen &) { Overwrite(DatabaseOf(kProfile), 1100, 32); }, kMalformed},
        {"damaged further on", kProfile,
         [](StartupProfileOpen &) { Overwrite(DatabaseOf(kProfile), 5000, 32); }, kMalformed},
        {"held by another process", kProfile,
         [&holder](StartupProfileOpen &) {
             // The output file sits one level above the profile folder, outside the profile
             // itself.
             const QString out = ProfileDir(kProfile) + QStringLiteral("/../holder.out");
             holder = HoldDatabase(DatabaseOf(kProfile), out);
             // Waits up to 60000 ms for the child's "locked" line, so the open below never runs
             // before the lock is taken.
             ASSERT_TRUE(testenv::WaitUntil([&] { return Bytes(out).contains("locked"); }, 60000));
         },
         QStringLiteral("La base de données est utilisée par un autre processus.")},
        {"another password in app.ini", kProfile,
         [](StartupProfileOpen &) {
             // The database file stays intact but is opened with a password that does not match
             // it, which is reported with the same text as a damaged first page.
             QSettings ini(AppIniFile(), QSettings::IniFormat);
             ini.setValue(QStringLiteral("Database/Password"), QStringLiteral("celui d'une autre installation"));
         },
         kDamaged},
        {"a folder in its place", kProfile,
         [](StartupProfileOpen &) {
             ASSERT_TRUE(QFile::remove(DatabaseOf(kProfile)));
             ASSERT_TRUE(QDir().mkpath(DatabaseOf(kProfile)));
         },
         QStringLiteral("Erreur de base de données : unable to open database file")},
        {"a name that leaves the profiles folder", QStringLiteral(".."), {},
         QStringLiteral("Nom de profil invalide : \"..\".")},
        {"a name no folder can take", QString(1 << 20, QLatin1Char('x')), {},
         QStringLiteral("Impossible de créer le dossier ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        testenv::ScopedXdgHome xdg;
        // Drops any holder left from the previous case before the profile is rebuilt, so the file
        // is not locked while it is written.
        holder.reset();
        MakeProfile(kProfile);
        if (c.Spoil)
            c.Spoil(*this);
        const QString file = DatabaseOf(kProfile);
        // Read after the spoil, so the final comparison shows that the failed open wrote nothing.
        const QByteArray before = Bytes(file);
        FDialogs = 0;
        Told();

        EXPECT_EQ(Open(c.Profile), TStartupProfileOutcome::Quit);
        EXPECT_EQ(FWindows, 0);
        ASSERT_EQ(FTold->Asked().size(), 1u);
        const TScriptedDialogs::TAsked &told = FTold->Asked().front();
        EXPECT_EQ(told.DlgType, mtError);
        // An empty reason gives the start common to every such message; the reason is checked
        // separately, because some reasons are only the start of the real text.
        EXPECT_TRUE(told.Text.startsWith(ProfileOpenFailureText(c.Profile, QString()))) << told.Text.left(300).toStdString();
        EXPECT_TRUE(told.Text.contains(c.Reason)) << told.Text.left(300).toStdString();
        // Bounds the message, so that a huge name or a long driver text is not shown in full.
        EXPECT_LT(told.Text.size(), 1000);
        EXPECT_EQ(FDialogs, 1) << "the profile choice follows";
        // Nothing of the profile is held, nothing of it was changed.
        EXPECT_TRUE(CurrentProfileName().isEmpty());
        EXPECT_FALSE(IsProfileRunning(c.Profile));
        EXPECT_FALSE(IsProfileRunning(kProfile));
        EXPECT_EQ(Bytes(file), before);
        // The holder is let go within the iteration, so the next case, which rebuilds the same
        // profile, finds no lock.
        holder.reset();
        CloseDatabase();
    }
}

TEST_F(StartupProfileOpen, AFileThatHoldsNothingIsMadeAnew)
{
    const struct
    {
        const char *Name;
        std::function<void()> Make;
    } cases[] = {
        {"a file of no byte", [] { QFile f(DatabaseOf(kProfile)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }},
        {"a database without any table",
         [] {
             // The TDatabase is destroyed at the end of the lambda, so its file is closed before
             // Open reads it.
             TDatabase db(QStringLiteral("Vide"));
             db.Open(DatabaseOf(kProfile), DatabasePassword(), true);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        testenv::ScopedXdgHome xdg;
        ASSERT_TRUE(QDir().mkpath(ProfileDir(kProfile)));
        c.Make();
        EXPECT_EQ(Open(kProfile), TStartupProfileOutcome::Opened);
        EXPECT_EQ(FWindows, 1);
        // WizardDone reads as its default "0", because the remade database holds none of the
        // first-run settings.
        EXPECT_EQ(FWizardDone, QStringLiteral("0"));
        EXPECT_EQ(FDialogs, 0);
        EXPECT_TRUE(FTold->Asked().empty());
        EXPECT_TRUE(IsProfileRunning(kProfile));
        // Letting go of the instance lock and the database makes the second Open a new start
        // rather than one against a profile still held.
        ReleaseSingleInstance();
        CloseDatabase();
        // The next start opens it as any profile.
        EXPECT_EQ(Open(kProfile), TStartupProfileOutcome::Opened);
        EXPECT_EQ(FWizardDone, QStringLiteral("0"));
        ReleaseSingleInstance();
        CloseDatabase();
    }
}

// The damaged profile fails, and the dialog returns it again, giving a second identical message;
// it then returns Autre, which opens. That makes two dialogs, two messages and one window, whose
// WizardDone "1" comes from Autre.
TEST_F(StartupProfileOpen, TheSameProfileChosenAgainIsToldAgainAnotherOneOpens)
{
    MakeProfile(kProfile);
    MakeProfile(QStringLiteral("Autre"));
    Overwrite(DatabaseOf(kProfile), 100, 64);
    FChoices = {kProfile, QStringLiteral("Autre")};

    EXPECT_EQ(Open(kProfile), TStartupProfileOutcome::Opened);
    EXPECT_EQ(FDialogs, 2);
    EXPECT_EQ(FTold->Messages(),
              QStringList(2, ProfileOpenFailureText(kProfile, kDamaged)));
    EXPECT_EQ(FWindows, 1);
    EXPECT_EQ(FWizardDone, QStringLiteral("1"));
    EXPECT_EQ(CurrentProfileName(), QStringLiteral("Autre"));
    EXPECT_TRUE(IsProfileRunning(QStringLiteral("Autre")));
    EXPECT_FALSE(IsProfileRunning(kProfile));
}

// The main window's creation may fail too (a setting that cannot be read):
// told the same way, its lock let go.
TEST_F(StartupProfileOpen, AWindowThatCannotBeMadeIsToldAndTheProfileLetGo)
{
    MakeProfile(kProfile);
    // This creator throws instead of making a window, so the failure comes after the profile has
    // already been opened.
    const TStartupProfileOutcome outcome =
        OpenStartupProfile(kProfile, [] { throw EDatabaseError(QStringLiteral("Erreur de base de données : disk I/O error")); });
    EXPECT_EQ(outcome, TStartupProfileOutcome::Quit);
    EXPECT_EQ(FTold->Messages(),
              QStringList{ProfileOpenFailureText(kProfile, QStringLiteral("Erreur de base de données : disk I/O error"))});
    EXPECT_FALSE(IsProfileRunning(kProfile));
}

} // namespace
