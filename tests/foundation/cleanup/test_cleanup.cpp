/*
 * Tests the per-profile temp folder cleanup, the wipe marker and the full data wipe. The fixture
 * selects a profile, creates its temp folder under a scoped XDG home and sets file modification
 * times from a manual clock, so the age limits are exact. RegisterTempFile records a file in the
 * folder's manifest. PruneTempFolder then treats a recorded file whose modification time moved
 * after registration as changed, asks the callback about such files when one is given, and removes
 * the rest. The wipe tests run against the same scoped home, so they delete only test folders.
 */
#include "uCleanup.h"
#include "uClock.h"
#include "uFileTypes.h"
#include "uProfiles.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class CleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // FXdg is constructed before SetUp runs, so ProfileTempDir resolves inside the scoped
        // home.
        SetCurrentProfileName(QStringLiteral("Travail"));
        FTemp = ProfileTempDir();
        ASSERT_TRUE(QDir().mkpath(FTemp));
    }
    // Resets the profile so later tests do not inherit it.
    void TearDown() override { SetCurrentProfileName(QString()); }

    QString Path(const QString &AName) const { return QDir(FTemp).filePath(AName); }

    // Writes a file whose modification time is AAgeMs before the clock's now.
    void Write(const QString &AName, qint64 AAgeMs = 5 * 60 * 1000, const QByteArray &AData = "x")
    {
        const QString path = Path(AName);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        f.close();
        // The age is set after the write and close, since writing would reset the modification
        // time.
        SetAge(path, AAgeMs);
    }
    void SetAge(const QString &APath, qint64 AAgeMs)
    {
        QFile f(APath);
        // setFileTime works only on an open file, hence the ReadWrite open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(FClock.NowUtc().addMSecs(-AAgeMs), QFileDevice::FileModificationTime));
    }
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink also counts a
    // link that is left behind.
    bool Exists(const QString &AName) const { return QFileInfo(Path(AName)).exists() || QFileInfo(Path(AName)).isSymLink(); }

    testenv::ScopedXdgHome FXdg;
    TManualClock FClock;
    QString FTemp;
};

struct TPruneCase
{
    const char *Name;
    bool KeptAtStart;
};

TEST_F(CleanupTest, StartupCleanKeepsOnlyChangedFilesAndRecentScripts)
{
    Write("lu.pdf");
    RegisterTempFile(Path("lu.pdf"));
    Write("modifie.docx");
    RegisterTempFile(Path("modifie.docx"));
    // Moving the modification time after registration is what marks the file as changed.
    SetAge(Path("modifie.docx"), 60 * 1000); // saved again by the user
    Write("jamais-enregistre.txt");
    Write("TolviEditor_1/page.html");
    Write("TolviEditor_1/sous/image.png");
    // The scripts at 10 and 30 minutes stay and those at 61 minutes and 2 hours go, so the script
    // age limit lies between 30 and 61 minutes; the prefix matches in any case.
    Write("Tolv_restart_42.bat", 10 * 60 * 1000);
    Write("tolv_UPDATE_7.sh", 30 * 60 * 1000);
    Write("Tolv_update_8.sh", 2 * 60 * 60 * 1000);
    Write("Tolv_restart_9.bat", 61 * 60 * 1000);
    // Recorded names are exact: another case is another file.
    Write("Lu.PDF");
    const TPruneCase cases[] = {
        {"lu.pdf", false},          {"modifie.docx", true},        {"jamais-enregistre.txt", false},
        {"TolviEditor_1", false},   {"Tolv_restart_42.bat", true}, {"tolv_UPDATE_7.sh", true},
        {"Tolv_update_8.sh", false}, {"Tolv_restart_9.bat", false}, {"Lu.PDF", false},
        {".tolv_manifest", true},
    };
    // An empty callback at startup asks nothing and keeps the changed files.
    PruneTempFolder({}, FClock);
    for (const TPruneCase &c : cases)
        EXPECT_EQ(Exists(c.Name), c.KeptAtStart) << c.Name;
    // Entries of deleted files leave the manifest; the changed one stays recorded.
    const TTempManifest manifest = LoadTempManifest(FTemp);
    EXPECT_EQ(manifest.keys(), QList<QString>{"modifie.docx"});
}

TEST_F(CleanupTest, ChangedFilesGoAtExitOnlyAfterYes)
{
    // The first pass answers no and the second yes, with the same files.
    for (bool yes : {false, true}) {
        Write("b-modifie.odt");
        Write("a-modifie.xlsx");
        Write("intact.pdf");
        for (const char *name : {"b-modifie.odt", "a-modifie.xlsx", "intact.pdf"})
            RegisterTempFile(Path(name));
        SetAge(Path("b-modifie.odt"), 1000);
        SetAge(Path("a-modifie.xlsx"), 2000);
        QStringList asked;
        PruneTempFolder([&](const QStringList &AFiles) {
            asked = AFiles;
            return yes;
        }, FClock);
        // The files are asked about in name order, although b was registered first; the unchanged
        // file is never asked about.
        EXPECT_EQ(asked, (QStringList{"a-modifie.xlsx", "b-modifie.odt"}));
        EXPECT_EQ(Exists("a-modifie.xlsx"), !yes);
        EXPECT_EQ(Exists("b-modifie.odt"), !yes);
        EXPECT_FALSE(Exists("intact.pdf"));
        // The manifest stays while changed files remain recorded, and goes once they are deleted.
        EXPECT_EQ(QFileInfo::exists(Path(".tolv_manifest")), !yes);
        // Empties the folder so that the next pass starts clean.
        PruneTempFolder([](const QStringList &) { return true; }, FClock);
    }
}

// A file whose name starts with ":" is one of the folder's like another:
// recorded, asked about once changed, and removed there, never from the
// working directory.
TEST_F(CleanupTest, ANameStartingWithAColonIsAFileOfTheFolder)
{
    auto work = testenv::MakeTempDir();
    const QString oldWork = QDir::currentPath();
    // A file of the same name in the working directory would be hit if the bare name were resolved
    // against it.
    ASSERT_TRUE(QDir::setCurrent(work->path()));
    const QString name = QStringLiteral(":rapport.odt");
    const QString inWork = work->path() + QLatin1Char('/') + name;
    {
        QFile other(inWork);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    const QString inTemp = FTemp + QLatin1Char('/') + name;
    {
        QFile f(inTemp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Registered at 5 minutes old, then moved to 1 second, so it counts as changed.
    SetAge(inTemp, 5 * 60 * 1000);
    RegisterTempFile(inTemp);
    SetAge(inTemp, 1000);
    QStringList asked;
    PruneTempFolder([&](const QStringList &AFiles) {
        asked = AFiles;
        return true;
    }, FClock);
    QDir::setCurrent(oldWork);
    EXPECT_EQ(asked, QStringList{name});
    EXPECT_FALSE(QFileInfo::exists(inTemp));
    EXPECT_TRUE(QFileInfo::exists(inWork)) << "a file of the working directory was removed";
}

TEST_F(CleanupTest, LinksAreRemovedNeverFollowed)
{
    auto outside = testenv::MakeTempDir();
    QFile target(outside->filePath("garder.txt"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("ne pas effacer");
    target.close();
    // One link points at an outside folder and one at an outside file; pruning must remove both
    // links and leave their targets.
    ASSERT_TRUE(QFile::link(outside->path(), Path("lien-dossier")));
    ASSERT_TRUE(QFile::link(target.fileName(), Path("lien-fichier.pdf")));
    PruneTempFolder({}, FClock);
    EXPECT_FALSE(Exists("lien-dossier"));
    EXPECT_FALSE(Exists("lien-fichier.pdf"));
    EXPECT_TRUE(QFileInfo::exists(target.fileName()));

    // A folder without write permission is still emptied.
    Write("verrou/dedans.txt");
    // Only read and execute permission for the owner, so entries cannot be removed from the folder
    // as it stands.
    QFile::setPermissions(Path("verrou"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(DeleteTree(Path("verrou")));
    // A missing path counts as deleted, while an empty path is refused.
    EXPECT_TRUE(DeleteTree(Path("absent")));
    EXPECT_FALSE(DeleteTree(QString()));
}

TEST_F(CleanupTest, OnlyFilesDirectlyInTheTempFolderAreRecorded)
{
    Write("sous/fichier.pdf");
    // Files in a subfolder or outside the temp folder are ignored by RegisterTempFile.
    RegisterTempFile(Path("sous/fichier.pdf"));
    auto elsewhere = testenv::MakeTempDir();
    QFile other(elsewhere->filePath("autre.pdf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    RegisterTempFile(other.fileName());
    EXPECT_TRUE(LoadTempManifest(FTemp).isEmpty());

    // Lines without a name, or with a bad number, read as the Part says.
    QFile manifest(Path(".tolv_manifest"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The later a.pdf line wins (13), a bad number reads as 0, a missing number drops the line,
    // and a line without a bar is skipped.
    manifest.write("12|a.pdf\n|b.pdf\nx|c.pdf\n13|a.pdf\nsans-barre\n");
    manifest.close();
    const TTempManifest read = LoadTempManifest(FTemp);
    EXPECT_EQ(read.value("a.pdf"), 13);
    EXPECT_EQ(read.value("c.pdf", -1), 0);
    EXPECT_FALSE(read.contains("b.pdf"));
}

struct TMarkerCase
{
    const char *Name;
    const char *Text; // nullptr: no marker
    qint64 AgeMs;
    bool Armed;
    qint64 Pid;
};

TEST_F(CleanupTest, WipeMarkerCountsForTwoMinutesAndIsAlwaysDeleted)
{
    // The 119 s and 3 minute cases bracket the two-minute limit; surrounding whitespace is
    // trimmed, and zero or non-numeric text never arms.
    const TMarkerCase cases[] = {
        {"fresh", "4242", 10 * 1000, true, 4242},
        {"padded", " 77\r\n", 0, true, 77},
        {"three minutes old", "4242", 3 * 60 * 1000, false, 0},
        {"just under two minutes", "5", 119 * 1000, true, 5},
        {"not a number", "abc", 0, false, 0},
        {"zero", "0", 0, false, 0},
        {"none", nullptr, 0, false, 0},
    };
    for (const TMarkerCase &c : cases) {
        if (c.Text) {
            QDir().mkpath(QFileInfo(WipeMarkerPath()).path());
            QFile f(WipeMarkerPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Text);
            f.close();
            SetAge(WipeMarkerPath(), c.AgeMs);
        }
        // Starts at -1 to show that pid is set to 0 whenever no wipe is armed.
        qint64 pid = -1;
        EXPECT_EQ(CheckPendingWipe(pid, FClock), c.Armed) << c.Name;
        EXPECT_EQ(pid, c.Pid) << c.Name;
        // The marker is removed whatever it held.
        EXPECT_FALSE(QFileInfo::exists(WipeMarkerPath())) << c.Name;
    }
    RequestDataWipe();
    qint64 pid = 0;
    // RequestDataWipe writes the current process id, read here with the default clock.
    EXPECT_TRUE(CheckPendingWipe(pid));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
    RequestDataWipe();
    CancelDataWipe();
    EXPECT_FALSE(QFileInfo::exists(WipeMarkerPath()));
}

TEST_F(CleanupTest, WipeWaitsForTheOldProcessThenDeletesEverythingOfOurs)
{
    QString error;
    // Registration creates the desktop entry that the wipe must remove.
    ASSERT_TRUE(RegisterFileAssociations(error, QStringLiteral("/opt/tolvane/tolvane"))) << error.toStdString();
    const QString root = QFileInfo(ProfilesRootDir()).path();
    auto outside = testenv::MakeTempDir();
    QFile keep(outside->filePath("garder.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // A link inside the data root that points outside, whose target must survive.
    ASSERT_TRUE(QFile::link(outside->path(), QDir(root).filePath("lien")));

    // A process that is still alive after 120 s: nothing is deleted.
    QStringList reports;
    auto report = [&reports](const QString &AText, TWipeIcon AIcon) {
        // The icon is folded into the text as "!" for a warning or "i" otherwise, so one list
        // comparison checks both.
        reports << (AIcon == TWipeIcon::Warning ? QStringLiteral("!") : QStringLiteral("i")) + AText;
    };
    const qint64 before = FClock.TickMs();
    // The test's own process is alive, so the wait runs out on the manual clock after at least
    // 120000 ms.
    PerformDataWipe(getpid(), report, FClock);
    EXPECT_GE(FClock.TickMs() - before, 120000);
    EXPECT_EQ(reports, QStringList{"!L'application ne s'est pas fermée : aucune donnée n'a été effacée."});
    EXPECT_TRUE(QFileInfo::exists(FTemp));
    EXPECT_TRUE(QFileInfo::exists(DesktopEntryPath()));

    // An ended process: the data root and the registration go, links are not followed.
    reports.clear();
    // Process id 0 counts as already ended, so the wipe proceeds at once.
    PerformDataWipe(0, report, FClock);
    EXPECT_EQ(reports, QStringList{"iVos données Tolvane ont été effacées de ce poste."});
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(QFileInfo::exists(DesktopEntryPath()));
    EXPECT_TRUE(QFileInfo::exists(keep.fileName()));
}

// An installation's "app.ini" (its update and organisation keys and
// addresses) and its menu entry are not the user's data: the wipe leaves
// both and takes the profiles and the registration.
TEST_F(CleanupTest, WipeKeepsTheInstallationsSettingsAndMenuEntry)
{
    const QString root = QFileInfo(ProfilesRootDir()).path();
    const QByteArray ini = "[Update]\nUrl=https://maj.example.org/update.php\n";
    QFile appIni(QDir(root).filePath("app.ini"));
    ASSERT_TRUE(appIni.open(QIODevice::WriteOnly));
    appIni.write(ini);
    appIni.close();
    // A menu entry beside the registration file, but not the one the registration writes.
    const QString menuEntry = QFileInfo(DesktopEntryPath()).path() + QStringLiteral("/tolvane.desktop");
    const QByteArray menu = "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=/opt/tolvane %u\n";
    QFile entry(menuEntry);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(menuEntry).path()));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(menu);
    entry.close();
    QString error;
    ASSERT_TRUE(RegisterFileAssociations(error, QStringLiteral("/opt/tolvane/tolvane"))) << error.toStdString();
    Write("lu.pdf");
    // A second profile's folder, which must go as well.
    ASSERT_TRUE(QDir(root).mkpath("Profiles/Maison/Temp"));

    QStringList reports;
    PerformDataWipe(0, [&reports](const QString &AText, TWipeIcon) { reports << AText; }, FClock);
    EXPECT_EQ(reports, QStringList{"Vos données Tolvane ont été effacées de ce poste."});
    // Hidden and system entries are listed too, so no leftover can escape the check.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"app.ini"});
    ASSERT_TRUE(appIni.open(QIODevice::ReadOnly));
    EXPECT_EQ(appIni.readAll(), ini);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), menu);
    EXPECT_FALSE(QFileInfo::exists(DesktopEntryPath()));
    QFile list(MimeAppsListPath());
    // A missing list file passes; an existing one must no longer name the program.
    EXPECT_TRUE(!list.open(QIODevice::ReadOnly) || !list.readAll().contains("tolvane")) << "associations left";
}

TEST(WipeRoot, OnlyAnAbsoluteTolvmelFolderBelowAnotherFolderIsWiped)
{
    // A trailing slash is accepted; a path at the filesystem root, a doubled slash, "..", a
    // relative path, the parent folder, another letter case and an empty string are all refused.
    const struct {
        const char *Root;
        bool Wipeable;
    } cases[] = {
        {"/home/alice/.local/share/Tolvmel", true},
        {"/home/alice/.local/share/Tolvmel/", true},
        {"/Tolvmel", false},
        {"//Tolvmel", false},
        {"/home/alice/../../Tolvmel", false},
        {"share/Tolvmel", false},
        {"/home/alice/.local/share", false},
        {"/home/alice/tolvmel", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWipeableDataRoot(QString::fromUtf8(c.Root)), c.Wipeable) << c.Root;
}

} // namespace
