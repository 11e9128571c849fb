/*
 * Tests the per-profile settings database: where its file lives, how settings are read and
 * written, and its encryption and re-keying from the legacy password. It also covers the passwords
 * taken from app.ini, refusal of a second process, copying of a prepared file beside the
 * executable, standalone databases and locking across threads. The file is inspected from outside
 * with the sqlcipher and sqlite3 shells, so tests close the database before running one, since an
 * open database keeps other processes out. The helper program runs as that second process to hold
 * or read the database.
 */
#include "uAppDatabase.h"
#include "uProfiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// This is the expected current key; PasswordsComeFromAppIni checks it against DatabasePassword.
const QString KPassword = QStringLiteral("Tw4+Mq8=Rz2#Vk6^Hy1*Gb9%Pd3~Lx7]Nc5)Fj0(S");
// This is the expected legacy key, checked against LegacyDatabasePassword.
const QString KLegacy = QStringLiteral("Yu3&Ke8!Wo1-Qa6?Zi4$B");

struct TShellResult
{
    // The exit code stays -1 when the shell did not exit normally.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs an SQLite shell ("sqlcipher" or "sqlite3") on a file with a script.
TShellResult RunShell(const QString &AProgram, const QString &AFile, const QString &AScript)
{
    QProcess p;
    // -batch runs without prompts and -bail stops at the first error, so a wrong key or a failed
    // query gives a non-zero exit code.
    p.start(AProgram, {QStringLiteral("-batch"), QStringLiteral("-bail"), AFile});
    p.write(AScript.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

QString KeyPragma(const QString &APassword)
{
    // The key statement must come first in a script, before anything reads the file.
    return QStringLiteral("PRAGMA key = '%1';\n").arg(APassword);
}

// Makes a "content.dat" with the shell, keyed with APassword, holding one setting.
void MakeShellDatabase(const QString &AFile, const QString &APassword, const QString &AValue)
{
    // The directory is created first so that the shell can create the file in it.
    QDir().mkpath(QFileInfo(AFile).absolutePath());
    const auto r = RunShell(QStringLiteral("sqlcipher"), AFile,
                            KeyPragma(APassword) +
                                QStringLiteral("CREATE TABLE Settings (SectionName VARCHAR(40), KeyName VARCHAR(80), KeyValue TEXT);\n"
                                               "INSERT INTO Settings VALUES ('App', 'Langue', '%1');\n")
                                    .arg(AValue));
    // A failed ASSERT here returns only from this helper, and the calling test carries on.
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
}

class AppDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Any database left open is closed, so each test opens the profile's file afresh.
        CloseDatabase();
        SetCurrentProfileName(QStringLiteral("Test"));
    }
    void TearDown() override
    {
        CloseDatabase();
        SetCurrentProfileName(QString());
    }
    // This is the file the profile "Test" must use under the fixture's data home.
    QString DbFile() const { return FHome.Path() + QStringLiteral("/Tolvmel/Profiles/Test/content.dat"); }

    // It is constructed with the fixture, before SetUp, so every path used here lies under its
    // directory.
    testenv::ScopedDataHome FHome;
};

TEST_F(AppDatabaseTest, SettingsSemantics)
{
    EXPECT_EQ(DatabaseFilePath(), DbFile());

    // a missing key stores the default; a later default does not replace it
    EXPECT_EQ(ReadSetting("App", "Zoom", "100"), "100");
    // The first read of a missing key stored its default, so a later read with another default
    // still returns 100.
    EXPECT_EQ(ReadSetting("App", "Zoom", "150"), "100");

    // only the ASCII letters fold, the first spelling is kept
    WriteSetting("App", "Thème", "clair");
    // "THèME" matches because only ASCII letters fold and è stays as it is. "THÈME", the
    // unaccented "Theme" and "Äpp" are other keys, and each read of them stores "absent".
    struct
    {
        const char *section, *key, *expected;
    } cases[] = {
        {"App", "Thème", "clair"},   {"APP", "THèME", "clair"}, {"app", "thème", "clair"},
        {"App", "THÈME", "absent"},  {"App", "Theme", "absent"}, {"Äpp", "Thème", "absent"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadSetting(QString::fromUtf8(c.section), QString::fromUtf8(c.key), "absent"),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    // This updates the existing row, which keeps its first spelling App|Zoom.
    WriteSetting("APP", "zoom", "125");
    EXPECT_EQ(ReadSetting("app", "ZOOM", "x"), "125");

    // an empty value is a value
    WriteSetting("App", "Signature", "");
    EXPECT_EQ(ReadSetting("App", "Signature", "défaut"), "");
    // A null default stores an empty value, which shows as the last row below.
    EXPECT_EQ(ReadSetting("Vide", "Clé", QString()), "");

    // rows keep their first spelling and their append order
    CloseDatabase();
    const auto r = RunShell(QStringLiteral("sqlcipher"), DbFile(),
                            KeyPragma(KPassword) + "SELECT SectionName || '|' || KeyName || '|' || KeyValue FROM Settings;\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Rows appear in append order with their first spelling, and each read of a missing key added
    // one.
    EXPECT_EQ(r.Out, QString::fromUtf8("App|Zoom|125\nApp|Thème|clair\nApp|THÈME|absent\nApp|Theme|absent\n"
                                       "Äpp|Thème|absent\nApp|Signature|\nVide|Clé|"));

    // a read after closing opens the file again
    EXPECT_EQ(ReadSetting("App", "Zoom", "1"), "125");
}

TEST_F(AppDatabaseTest, FileIsEncryptedAndHoldsOnlySettings)
{
    WriteSetting("App", "Langue", "fr");
    CloseDatabase();
    // Neither group nor others may read the file.
    EXPECT_EQ(QFile::permissions(DbFile()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const auto ok = RunShell(QStringLiteral("sqlcipher"), DbFile(),
                             KeyPragma(KPassword) +
                                 "SELECT name FROM sqlite_master WHERE type = 'table';\n"
                                 "SELECT KeyValue FROM Settings WHERE KeyName = 'Langue';\n");
    ASSERT_EQ(ok.ExitCode, 0) << ok.Err.toStdString();
    // Settings is the only table.
    EXPECT_EQ(ok.Out, "Settings\nfr");

    const auto plain = RunShell(QStringLiteral("sqlite3"), DbFile(), "SELECT count(*) FROM sqlite_master;\n");
    EXPECT_NE(plain.ExitCode, 0);
    // With no key the plain shell does not see a database at all, because the whole file is
    // encrypted.
    EXPECT_TRUE(plain.Err.contains("not a database")) << plain.Err.toStdString();

    const auto wrong = RunShell(QStringLiteral("sqlcipher"), DbFile(),
                                KeyPragma(KLegacy) + "SELECT count(*) FROM sqlite_master;\n");
    // The legacy key does not open a file made by the application.
    EXPECT_NE(wrong.ExitCode, 0);
}

TEST_F(AppDatabaseTest, SecondProcessIsRefused)
{
    // another process holds the file: this one is refused, and recovers later
    QProcess holder;
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    // In "hold" mode the helper opens the database, prints ready and keeps it open until its stdin
    // closes.
    holder.start(QStringLiteral(APPDB_HELPER), {QStringLiteral("hold"), QStringLiteral("Test")});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), "ready");

    // While another process holds the file, both this process and the shell are refused.
    EXPECT_THROW(ReadSetting("App", "Held", "0"), EDatabaseError);
    const auto shell = RunShell(QStringLiteral("sqlcipher"), DbFile(), KeyPragma(KPassword) + "SELECT count(*) FROM Settings;\n");
    EXPECT_NE(shell.ExitCode, 0);

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    // The helper's read stored the default "1", and this process now sees it.
    EXPECT_EQ(ReadSetting("App", "Held", "0"), "1");

    // this process holds it: the other is refused
    QProcess reader;
    reader.start(QStringLiteral(APPDB_HELPER), {"read", "Test", "App", "Held", "2"});
    ASSERT_TRUE(reader.waitForFinished(30000));
    // The helper reports a failure with exit code 2, which here means this process's open database
    // refused it.
    EXPECT_EQ(reader.exitCode(), 2) << reader.readAllStandardOutput().toStdString();
}

TEST_F(AppDatabaseTest, LegacyPasswordIsRekeyed)
{
    // A file keyed with the legacy password opens, and opening re-keys it to the current password.
    MakeShellDatabase(DbFile(), KLegacy, QStringLiteral("fr"));
    EXPECT_EQ(ReadSetting("App", "Langue", "en"), "fr");
    WriteSetting("App", "Zoom", "110");
    CloseDatabase();

    const auto current = RunShell(QStringLiteral("sqlcipher"), DbFile(), KeyPragma(KPassword) + "SELECT count(*) FROM Settings;\n");
    EXPECT_EQ(current.ExitCode, 0) << current.Err.toStdString();
    // Two rows are present under the current key: Langue from the shell and Zoom written here.
    EXPECT_EQ(current.Out, "2");
    const auto legacy = RunShell(QStringLiteral("sqlcipher"), DbFile(), KeyPragma(KLegacy) + "SELECT count(*) FROM Settings;\n");
    EXPECT_NE(legacy.ExitCode, 0);
    EXPECT_EQ(ReadSetting("App", "Zoom", "0"), "110");
}

TEST_F(AppDatabaseTest, UnknownPasswordFailsAndStaysClosed)
{
    MakeShellDatabase(DbFile(), QStringLiteral("autre"), QStringLiteral("fr"));
    // A file under an unknown key fails to open and the database stays closed, so even asking for
    // its name throws.
    EXPECT_THROW(ReadSetting("App", "Langue", "en"), EDatabaseError);
    EXPECT_THROW(GetDatabaseName(), EDatabaseError);
    // the file was left as it was
    const auto r = RunShell(QStringLiteral("sqlcipher"), DbFile(), KeyPragma("autre") + "SELECT KeyValue FROM Settings;\n");
    // The failed open neither re-keyed nor changed the file.
    EXPECT_EQ(r.Out, "fr");
}

TEST_F(AppDatabaseTest, PasswordsComeFromAppIni)
{
    EXPECT_EQ(DatabasePassword(), KPassword);
    EXPECT_EQ(LegacyDatabasePassword(), KLegacy);
    {
        // The scope closes the QSettings so that its values reach app.ini before the database
        // reads them.
        QSettings ini(FHome.Path() + "/Tolvmel/app.ini", QSettings::IniFormat);
        ini.setValue("Database/Password", "nouveau-mot");
        // The previous current password becomes the legacy one, so a file under it is re-keyed to
        // the new password.
        ini.setValue("Database/LegacyPassword", KPassword);
    }
    // a file keyed with the former current password is re-keyed to the new one
    MakeShellDatabase(DbFile(), KPassword, QStringLiteral("de"));
    EXPECT_EQ(DatabasePassword(), "nouveau-mot");
    EXPECT_EQ(ReadSetting("App", "Langue", "en"), "de");
    CloseDatabase();
    const auto r = RunShell(QStringLiteral("sqlcipher"), DbFile(), KeyPragma("nouveau-mot") + "SELECT KeyValue FROM Settings;\n");
    EXPECT_EQ(r.Out, "de") << r.Err.toStdString();
}

TEST_F(AppDatabaseTest, PreparedFileBesideExecutableIsCopied)
{
    // a copy of the helper program with a prepared file (legacy password) beside it
    auto dir = testenv::MakeTempDir();
    const QString exe = dir->path() + "/appdb_helper";
    // The helper is copied so that a prepared content.dat can sit beside its executable.
    ASSERT_TRUE(QFile::copy(QStringLiteral(APPDB_HELPER), exe));
    MakeShellDatabase(dir->path() + "/content.dat", KLegacy, QStringLiteral("prépa"));
    const QByteArray prepared = [&] {
        QFile f(dir->path() + "/content.dat");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    QProcess p;
    // The profile "Nouveau" has no file yet, so the prepared file is used for it.
    p.start(exe, {"read", "Nouveau", "App", "Langue", "en"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString::fromUtf8("prépa"));

    // the profile has its own, re-keyed copy; the prepared file is untouched
    const QString copy = FHome.Path() + "/Tolvmel/Profiles/Nouveau/content.dat";
    const auto r = RunShell(QStringLiteral("sqlcipher"), copy, KeyPragma(KPassword) + "SELECT KeyValue FROM Settings;\n");
    // The profile's copy is keyed with the current password.
    EXPECT_EQ(r.Out, QString::fromUtf8("prépa")) << r.Err.toStdString();
    QFile f(dir->path() + "/content.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The prepared file keeps its bytes, still under the legacy key.
    EXPECT_EQ(f.readAll(), prepared);

    // an existing profile file is never overwritten
    WriteSetting("App", "Langue", "nl"); // this process's profile "Test"
    CloseDatabase();
    QProcess again;
    again.start(exe, {"read", "Test", "App", "Langue", "en"});
    ASSERT_TRUE(again.waitForFinished(30000));
    // The existing profile file wins over the prepared one, so the helper reads nl.
    EXPECT_EQ(again.readAllStandardOutput().trimmed(), "nl");
}

TEST_F(AppDatabaseTest, StandaloneDatabase)
{
    auto dir = testenv::MakeTempDir();
    const QString missing = dir->path() + "/autre/content.dat";
    QDir().mkpath(dir->path() + "/autre");
    try {
        // With false a missing file is not created, and the open fails.
        OpenStandaloneDatabase(missing, false);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Fichier introuvable : " + missing);
    }
    // The failed open leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(missing));

    QString name;
    {
        auto db = OpenStandaloneDatabase(missing, true);
        name = db->DatabaseName();
        // Each standalone database gets its own name with this prefix, registered while the
        // returned object lives.
        EXPECT_TRUE(name.startsWith("TolvmelStandaloneDb_{")) << name.toStdString();
        EXPECT_EQ(FindDatabase(name), db.get());
        // The second database is a temporary that is destroyed at the end of this statement, but
        // its file stays.
        EXPECT_NE(OpenStandaloneDatabase(missing + "2", true)->DatabaseName(), name);
        // created empty, yet already an encrypted file
        EXPECT_GT(QFileInfo(missing + "2").size(), 0);
        EXPECT_NE(RunShell(QStringLiteral("sqlite3"), missing + "2", "SELECT count(*) FROM sqlite_master;\n").ExitCode, 0);
        const auto empty = RunShell(QStringLiteral("sqlcipher"), missing + "2", KeyPragma(KPassword) + "SELECT count(*) FROM sqlite_master;\n");
        EXPECT_EQ(empty.Out, "0") << empty.Err.toStdString();

        TTable t(name, QStringLiteral("Tenants"));
        EXPECT_FALSE(t.Exists());
        t.Create({{"Name", TFieldType::String, 120}});
        t.Append(TRecord().Set("Name", "Contoso"));
        // the profile's own database is a different file
        EXPECT_FALSE(TTable(AppDatabase(), "Tenants").Exists());
    }
    // Destroying the object unregisters its name.
    EXPECT_EQ(FindDatabase(name), nullptr);

    const auto r = RunShell(QStringLiteral("sqlcipher"), missing, KeyPragma(KPassword) + "SELECT Name FROM Tenants;\n");
    // The row appended while the database was open persists in the file under the current key.
    EXPECT_EQ(r.Out, "Contoso") << r.Err.toStdString();

    // an existing file keyed with the legacy password opens and is re-keyed
    const QString legacy = dir->path() + "/legacy.dat";
    MakeShellDatabase(legacy, KLegacy, QStringLiteral("it"));
    {
        // An existing standalone file under the legacy key opens and is re-keyed, like profile
        // files.
        auto db = OpenStandaloneDatabase(legacy, false);
        ASSERT_EQ(TTable(*db, "Settings").Rows().size(), 1);
        EXPECT_EQ(TTable(*db, "Settings").Rows().first().AsString("KeyValue"), "it");
    }
    const auto rk = RunShell(QStringLiteral("sqlcipher"), legacy, KeyPragma(KPassword) + "SELECT count(*) FROM Settings;\n");
    EXPECT_EQ(rk.Out, "1") << rk.Err.toStdString();
}

TEST_F(AppDatabaseTest, DatabaseNameAndLockAcrossThreads)
{
    // The profile database has a fixed name and can be found under it.
    EXPECT_EQ(GetDatabaseName(), "WendmoorDb");
    EXPECT_EQ(FindDatabase("WendmoorDb"), &AppDatabase());

    // re-entrant: a holder may read and write
    LockDatabase();
    LockDatabase();
    WriteSetting("App", "A", "1");
    UnlockDatabase();
    EXPECT_EQ(ReadSetting("App", "A", "0"), "1");
    UnlockDatabase();

    // several threads writing and reading distinct keys lose nothing
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 4 threads each write and read 40 distinct keys, which makes 160 settings.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 40; ++i) {
                const QString key = QStringLiteral("K%1_%2").arg(t).arg(i);
                try {
                    WriteSetting("Fils", key, key);
                    // Reading with section "fils" finds "Fils" through ASCII case folding.
                    if (ReadSetting("fils", key, "perdu") != key)
                        ++failures;
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    int count = 0;
    for (const TRow &r : TTable(AppDatabase(), "Settings").Rows())
        count += r.AsString("SectionName") == "Fils";
    // Exactly 160 rows means no write was lost and no key got a second row.
    EXPECT_EQ(count, 160);
}

} // namespace
