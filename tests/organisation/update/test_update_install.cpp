// Installing in a temporary HOME with real processes: the swap of "current",
// a new process killed before the swap, and packages whose entries must be
// refused (cuts at every step: test_update_cuts.cpp).

#include "OrgFixture.h"
#include "TestPki.h"
#include "UpdateTestSupport.h"
#include "uInstanceLock.h"
#include "uUpdateInstaller.h"

#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace updatetest;

TEST(UpdateInstall, UpdateSwapsCurrentAndTheNewVersionStarts)
{
    ScopedHome home;
    TestPki::ScopedTrust trust;
    OrgFixture org;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.1.0.3"));
    LayOutVersion(layout.VersionDir(QStringLiteral("1.1.0.1")), QStringLiteral("1.1.0.1"));  // an older one
    const QByteArray package = MakePackage(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.10"));
    QByteArray out;
    EXPECT_EQ(RunInstall(layout, org, QStringLiteral("1.1.0.10"), package, org.PublicKeyText(), &out), 0)
        << out.toStdString();
    ASSERT_TRUE(WaitForLog(home.Path(), QStringLiteral("started 1.1.0.10 finish=ok"))) << ProbeLog(home.Path()).toStdString();
    EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("1.1.0.10")));
    EXPECT_FALSE(QFileInfo(layout.CurrentLink()).symLinkTarget().isEmpty());
    // The previous version stays, older ones go; nothing is left in the download folder.
    EXPECT_TRUE(QFileInfo::exists(layout.ProgramOf(QStringLiteral("1.1.0.3"))));
    EXPECT_FALSE(QFileInfo::exists(layout.VersionDir(QStringLiteral("1.1.0.1"))));
    EXPECT_TRUE(QDir(home.Path() + QStringLiteral("/tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // The desktop entry's path now starts the new version.
    EXPECT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
    EXPECT_TRUE(ProbeLog(home.Path()).endsWith(QStringLiteral("started 1.1.0.10 plain\n")));
}

TEST(UpdateInstall, ANewProcessKilledBeforeTheSwapLeavesTheOldVersion)
{
    ScopedHome home;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.1.0.3"));
    LayOutVersion(layout.VersionDir(QStringLiteral("1.1.0.10")), QStringLiteral("1.1.0.10"));
    // The "old process" never ends: the new one waits for it and is killed.
    testenv::TestChild old;
    old.Start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("60")}, home.Path() + QStringLiteral("/sleep.log"));
    testenv::TestChild next;
    next.Start(layout.ProgramOf(QStringLiteral("1.1.0.10")),
               {QStringLiteral("--finish-update"), QStringLiteral("1.1.0.10"), QStringLiteral("--after-pid"),
                QString::number(old.Pid())},
               home.Path() + QStringLiteral("/next.log"));
    // Killed once it waits for the old process.
    ASSERT_TRUE(testenv::WaitUntil([&] { return ProbeWaits(home.Path()) == 1 || !next.Running(); }, 30000));
    EXPECT_TRUE(next.Running());
    next.Stop(0);
    EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("1.1.0.3")));
    EXPECT_FALSE(QFileInfo::exists(layout.CurrentLink() + QStringLiteral(".new")));
    EXPECT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
    EXPECT_EQ(ProbeLog(home.Path()), QStringLiteral("started 1.1.0.3 plain\n"));

    // An old process that does not end within the wait: no swap either.
    EXPECT_FALSE(FinishUpdate(layout, QStringLiteral("1.1.0.10"), old.Pid(), {100}).Error.isEmpty());
    EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("1.1.0.3")));
    EXPECT_FALSE(FinishUpdate(layout, QStringLiteral("../../x"), 0, {100}).Error.isEmpty());
}

// A newer version installed while the finish waited (scripts/install-version.sh
// took the lock first) stays in place, and that one comes up.
TEST(UpdateInstall, TheFinishLeavesANewerVersionInPlaceAndStartsIt)
{
    ScopedHome home;
    const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.0"));
    LayOutVersion(layout.VersionDir(QStringLiteral("2.0")), QStringLiteral("2.0"));  // the offer, placed
    TInstanceLock script(TLockKind::Flock);
    ASSERT_TRUE(script.Acquire(layout.LockFile()));
    testenv::TestChild next;
    next.Start(layout.ProgramOf(QStringLiteral("2.0")),
               {QStringLiteral("--finish-update"), QStringLiteral("2.0"), QStringLiteral("--after-pid"),
                QStringLiteral("0")},
               home.Path() + QStringLiteral("/next.log"));
    ASSERT_TRUE(testenv::WaitUntil([&] { return ProbeWaits(home.Path()) == 1 || !next.Running(); }, 30000));
    ASSERT_TRUE(next.Running());
    LayOutVersion(layout.VersionDir(QStringLiteral("3.0")), QStringLiteral("3.0"));
    ASSERT_TRUE(PointCurrent(layout, QStringLiteral("3.0")).isEmpty());
    script.Release();

    ASSERT_TRUE(WaitForLog(home.Path(), QStringLiteral("started 3.0 plain\n"))) << ProbeLog(home.Path()).toStdString();
    EXPECT_EQ(ProbeLog(home.Path()).toStdString(), "handed over 2.0\nstarted 3.0 plain\n");
    EXPECT_EQ(LinkTarget(layout.CurrentLink()).toStdString(), layout.VersionDir(QStringLiteral("3.0")).toStdString());
    EXPECT_EQ(VersionFolders(layout).join(' ').toStdString(), "1.0 2.0 3.0");
}

// "current" still on a stand-in of the running version when an update is
// finished (a re-install cut while the program ran): the folder kept for a
// way back is that version's, whole, not the stand-in the next start clears.
TEST(UpdateInstall, TheVersionKeptForAWayBackIsAVersionFolder)
{
    const struct
    {
        const char *Name;
        bool VersionFolderLeft;  // the stand-in's version folder still there, or already removed
    } cases[] = {{"after the stand-in", true}, {"after its folder's removal", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ScopedHome home;
        const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.0"));
        LayOutVersion(layout.VersionDir(QStringLiteral("0.9")), QStringLiteral("0.9"));  // older: pruned
        const QString standIn = QStringLiteral("1.0.partial.Ab12Cd");
        LayOutVersion(layout.VersionDir(standIn), QStringLiteral("1.0"));
        ASSERT_TRUE(PointCurrent(layout, standIn).isEmpty());
        if (!c.VersionFolderLeft) {
            ASSERT_TRUE(QDir(layout.VersionDir(QStringLiteral("1.0"))).removeRecursively());
        }
        LayOutVersion(layout.VersionDir(QStringLiteral("2.0")), QStringLiteral("2.0"));

        const TFinishOutcome outcome = FinishUpdate(layout, QStringLiteral("2.0"), 0);
        EXPECT_EQ(outcome.Error.toStdString(), "");
        EXPECT_EQ(LinkTarget(layout.CurrentLink()).toStdString(), layout.VersionDir(QStringLiteral("2.0")).toStdString());
        EXPECT_EQ(VersionFolders(layout).join(' ').toStdString(), "1.0 2.0");
        EXPECT_EQ(VersionIn(layout.VersionDir(QStringLiteral("1.0"))).toStdString(), "1.0");
        EXPECT_TRUE(QFileInfo(layout.ProgramOf(QStringLiteral("1.0"))).isExecutable());
    }
}

TEST(UpdateInstall, HostileArchiveEntriesAreRefused)
{
    auto dir = testenv::MakeTempDir();
    // Archives made with Python's tarfile, which writes any entry it is told.
    const QString script = QStringLiteral(R"PY(
import io, sys, tarfile
kind, out = sys.argv[1], sys.argv[2]
def add(t, name, type=tarfile.REGTYPE, data=b"x", link=""):
    i = tarfile.TarInfo(name); i.type = type; i.linkname = link; i.mode = 0o755
    if type == tarfile.REGTYPE: i.size = len(data); t.addfile(i, io.BytesIO(data))
    else: t.addfile(i)
with tarfile.open(out, "w:gz") as t:
    if kind == "version-link": add(t, "2.0", tarfile.SYMTYPE, link="1.9")
    elif kind == "version-file": add(t, "2.0", data=b"2.0\n")
    else: add(t, "2.0", tarfile.DIRTYPE)
    add(t, "2.0/version", data=b"2.0\n")
    if kind == "absolute": add(t, "/tmp/evil")
    elif kind == "dotdot": add(t, "2.0/../../evil")
    elif kind == "outside": add(t, "other/evil")
    elif kind == "symlink-out": add(t, "2.0/bin", tarfile.SYMTYPE, link="../../../../etc")
    elif kind == "symlink-abs": add(t, "2.0/lib", tarfile.SYMTYPE, link="/etc")
    elif kind == "symlink-then-write": add(t, "2.0/d", tarfile.SYMTYPE, link="."); add(t, "2.0/d/../../x")
    elif kind == "hardlink": add(t, "2.0/pw", tarfile.LNKTYPE, link="/etc/passwd")
    elif kind == "device": add(t, "2.0/dev", tarfile.CHRTYPE)
    elif kind == "fifo": add(t, "2.0/fifo", tarfile.FIFOTYPE)
    elif kind == "setuid":
        i = tarfile.TarInfo("2.0/suid"); i.mode = 0o4777; i.size = 1; t.addfile(i, io.BytesIO(b"x"))
    elif kind == "inner-link": add(t, "2.0/bin/tolvane"); add(t, "2.0/bin/link", tarfile.SYMTYPE, link="tolvane")
    elif kind == "link-chain":
        add(t, "2.0/bin", tarfile.DIRTYPE); add(t, "2.0/bin/up", tarfile.SYMTYPE, link="..")
        add(t, "2.0/bin/esc", tarfile.SYMTYPE, link="up/.."); add(t, "2.0/bin/esc2", tarfile.SYMTYPE, link="up/../..")
    elif kind == "link-chain-later":
        add(t, "2.0/bin", tarfile.DIRTYPE); add(t, "2.0/bin/esc", tarfile.SYMTYPE, link="up/..")
        add(t, "2.0/bin/up", tarfile.SYMTYPE, link="..")
    elif kind == "link-chain-two":
        add(t, "2.0/bin", tarfile.DIRTYPE); add(t, "2.0/bin/up", tarfile.SYMTYPE, link="..")
        add(t, "2.0/bin/up2", tarfile.SYMTYPE, link="up/bin/up"); add(t, "2.0/bin/esc", tarfile.SYMTYPE, link="up2/..")
    elif kind == "link-loop": add(t, "2.0/a", tarfile.SYMTYPE, link="b"); add(t, "2.0/b", tarfile.SYMTYPE, link="a")
    elif kind == "link-to-link":
        add(t, "2.0/bin/tolvane"); add(t, "2.0/bin/a", tarfile.SYMTYPE, link="tolvane")
        add(t, "2.0/bin/b", tarfile.SYMTYPE, link="./a"); add(t, "2.0/lib", tarfile.DIRTYPE)
        add(t, "2.0/lib/c", tarfile.SYMTYPE, link="../bin/b")
    elif kind == "colon": add(t, "2.0/:evil")
    elif kind == "colon-folder": add(t, "2.0/:d/evil")
    elif kind == "colon-inside": add(t, "2.0/bin/:inside")
)PY");
    updatetest::WriteFile(dir->path() + QStringLiteral("/make.py"), script.toUtf8());
    struct Case
    {
        const char *Kind;
        bool Accepted;
        const char *Kept = nullptr;  // a file of the package found where it belongs
    };
    const Case cases[] = {{"absolute", false},    {"dotdot", false},  {"outside", false},
                          {"symlink-out", false}, {"symlink-abs", false}, {"symlink-then-write", false},
                          {"hardlink", false},    {"device", false},  {"fifo", false},
                          {"setuid", true},       {"inner-link", true},
                          // Links followed through the package's other links: "bin/up -> .."
                          // stays inside, "bin/esc -> up/.." leads to the versions folder and
                          // "bin/esc2 -> up/../.." to the installation's; in either order, and
                          // through two links. A link to a link that stays inside is kept.
                          {"link-chain", false},  {"link-chain-later", false}, {"link-chain-two", false},
                          {"link-loop", false},   {"link-to-link", true},
                          // The version folder itself must be a folder: as a link to the
                          // version beside it, removing the refused folder would empty that one.
                          {"version-link", false}, {"version-file", false},
                          // A name that starts with ":" is a file name like another, written
                          // under the version folder, not beside the working directory.
                          {"colon", true, ":evil"}, {"colon-folder", true, ":d/evil"},
                          {"colon-inside", true, "bin/:inside"}};
    // Unpacked from a working directory of its own, which must stay empty.
    const QString workDir = dir->path() + QStringLiteral("/cwd");
    QDir().mkpath(workDir);
    const QString oldWorkDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(oldWorkDir); });
    const QString sibling = dir->path() + QStringLiteral("/versions/1.9");
    for (const Case &c : cases) {
        QDir().mkpath(sibling);
        updatetest::WriteFile(sibling + QStringLiteral("/version"), "1.9\n");
        const QString archive = dir->path() + QStringLiteral("/%1.tar.gz").arg(QLatin1String(c.Kind));
        QByteArray out;
        ASSERT_EQ(testenv::RunProgram(QStringLiteral("/usr/bin/python3"),
                                      {dir->path() + QStringLiteral("/make.py"), QLatin1String(c.Kind), archive}, &out),
                  0)
            << out.toStdString();
        const QString dest = dir->path() + QStringLiteral("/versions/2.0.partial");
        const QString error = UnpackUpdatePackage(archive, dest, QStringLiteral("2.0"));
        EXPECT_EQ(error.isEmpty(), c.Accepted) << c.Kind << ": " << error.toStdString();
        EXPECT_EQ(QFileInfo::exists(dest), c.Accepted) << c.Kind;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil"))) << c.Kind;
        EXPECT_FALSE(QFileInfo::exists(dir->path() + QStringLiteral("/evil"))) << c.Kind;
        EXPECT_FALSE(QFileInfo::exists(dir->path() + QStringLiteral("/versions/x"))) << c.Kind;
        EXPECT_FALSE(QFileInfo(dest).isSymLink()) << c.Kind;
        EXPECT_TRUE(QFileInfo::exists(sibling + QStringLiteral("/version"))) << c.Kind << ": the version beside it is kept";
        EXPECT_EQ(QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList())
            << c.Kind << ": written in the working directory";
        QDir(workDir).removeRecursively();
        QDir().mkpath(workDir);
        if (c.Kept) {
            EXPECT_TRUE(QFileInfo(dest + QLatin1Char('/') + QLatin1String(c.Kept)).isFile()) << c.Kind;
        }
        struct stat st{};
        if (QLatin1String(c.Kind) == QLatin1String("setuid")) {
            ASSERT_EQ(stat(QFile::encodeName(dest + QStringLiteral("/suid")).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t(0755));  // no set-user-id, no write for others
        }
        QDir(dest).removeRecursively();
    }
}

// The update key as app.ini may hold it: the exponent as openssl prints it
// ("10001") is the same key as "010001"; a key that cannot be read is this
// installation's configuration fault, said as such, with nothing downloaded.
TEST(UpdateInstall, TheUpdateKeyIsReadWhateverItsNumberOfDigits)
{
    TestPki::ScopedTrust trust;
    OrgFixture org;
    const QString modulus = org.PublicKeyText().section(QLatin1Char(':'), 0, 0);
    ASSERT_TRUE(org.PublicKeyText().endsWith(QStringLiteral(":010001")));
    struct Case
    {
        QString Key;
        bool Installs;
    };
    const Case cases[] = {{modulus + QStringLiteral(":10001"), true},
                          {modulus.toLower() + QStringLiteral(" : 10001 "), true},
                          {modulus + QStringLiteral(":1000G"), false},
                          {modulus, false}};
    for (const Case &c : cases) {
        ScopedHome home;
        const TUpdateLayout layout = Install(home.Path(), QStringLiteral("1.1.0.3"));
        org.ClearLog();
        QByteArray out;
        const int status = RunInstall(layout, org, QStringLiteral("1.1.0.10"),
                                      MakePackage(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.10")), c.Key, &out);
        const QString text = QString::fromUtf8(out);
        if (c.Installs) {
            EXPECT_EQ(status, 0) << text.toStdString();
            EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("started 1.1.0.10 finish=ok"))) << c.Key.toStdString();
            continue;
        }
        EXPECT_NE(status, 0);
        EXPECT_TRUE(text.contains(QStringLiteral("clé publique des mises à jour de ce poste est illisible"))
                    && text.contains(QStringLiteral("[Update]")) && text.contains(QStringLiteral("app.ini")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("falsification"))) << text.toStdString();
        EXPECT_TRUE(org.Log(QLatin1String(OrgFixture::KPackage)).isEmpty()) << "nothing downloaded";
        EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("1.1.0.3")));
    }
}
