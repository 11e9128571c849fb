#include "uProfiles.h"
#include "TestEnv.h"
#include "uException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class ProfilesTest : public ::testing::Test
{
protected:
    void SetUp() override { SetCurrentProfileName(QString()); }
    void TearDown() override { SetCurrentProfileName(QString()); }
    testenv::ScopedDataHome FHome;

    QString Root() const { return FHome.Path() + QStringLiteral("/Tolvmel"); }
};

struct NameCase
{
    const char *name;
    const char *folder;
};

TEST_F(ProfilesTest, FolderFormOfNames)
{
    const NameCase cases[] = {
        {"Travail: 2024?", "Travail 2024"},
        {"  Perso  ", "Perso"},
        {" : / ", "Profil"},
        {"", "Profil"},
        {"a|b", "ab"},
        {"ab", "ab"},
        {"\t\x01Nom\x02x\r\n", "Nom\x02x"},      // inner control characters stay
        {"x.", "x."},                              // dots stay
        {"\"*/:<>?\\|", "Profil"},
        {"Été ", "Été"},
        {"...", "..."},
        {"\xC2\xA0Nbsp", "\xC2\xA0Nbsp"},          // only blanks and controls are trimmed
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(SanitizeProfileName(name), QString::fromUtf8(c.folder)) << c.name;
        EXPECT_EQ(ProfileDir(name), Root() + "/Profiles/" + QString::fromUtf8(c.folder)) << c.name;
    }
}

TEST_F(ProfilesTest, NamesLeavingTheProfilesFolderAreRefused)
{
    for (const char *name : {".", "..", " .. ", "/..", "..\\", ":.:", "?.?."}) {
        EXPECT_THROW(ProfileDir(QString::fromUtf8(name)), Exception) << name;
        EXPECT_THROW(DeleteProfileFolder(QString::fromUtf8(name)), Exception) << name;
        EXPECT_THROW(RenameProfileFolder(QStringLiteral("a"), QString::fromUtf8(name)), Exception) << name;
    }
    SetCurrentProfileName(QStringLiteral(".."));
    EXPECT_THROW(CurrentProfileDir(), Exception);
    EXPECT_TRUE(QFileInfo::exists(FHome.Path())); // nothing above the profiles was touched
}

TEST_F(ProfilesTest, CurrentProfileDirIsCreatedAndCaptionFollowsName)
{
    EXPECT_EQ(AppWindowCaption(), "Tolvane");
    EXPECT_EQ(CurrentProfileDir(), Root() + "/Profiles/Profil");
    EXPECT_TRUE(QFileInfo(Root() + "/Profiles/Profil").isDir());

    SetCurrentProfileName(QStringLiteral("Travail: 2024?"));
    EXPECT_EQ(CurrentProfileName(), "Travail: 2024?");
    EXPECT_EQ(AppWindowCaption(), "Tolvane - Travail: 2024?");
    EXPECT_EQ(CurrentProfileDir(), Root() + "/Profiles/Travail 2024");
    EXPECT_TRUE(QFileInfo(Root() + "/Profiles/Travail 2024").isDir());
    // the data root is private to the user
    EXPECT_EQ(QFile::permissions(Root()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(ProfilesTest, DataRootFollowsXdgDataHome)
{
    EXPECT_EQ(DataRootDir(), Root());
    EXPECT_EQ(ProfilesRootDir(), Root() + "/Profiles");
    EXPECT_EQ(PendingProfileFilePath(), Root() + "/PendingProfile.txt");
    EXPECT_EQ(DefaultProfileFilePath(), Root() + "/DefaultProfile.txt");
}

TEST_F(ProfilesTest, ListRenameDelete)
{
    EXPECT_TRUE(ListProfiles().isEmpty());
    for (const char *n : {"beta", "Alpha", "gamma"})
        QDir().mkpath(Root() + "/Profiles/" + n);
    QFile f(Root() + "/Profiles/not-a-profile.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(ListProfiles(), (QList<QString>{"Alpha", "beta", "gamma"}));

    try {
        RenameProfileFolder(QStringLiteral("absent"), QStringLiteral("x"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Le profil \"absent\" n'existe pas.");
    }
    try {
        RenameProfileFolder(QStringLiteral("beta"), QStringLiteral(" gamma?"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Un profil porte déjà le nom \" gamma?\".");
    }
    QFile inner(Root() + "/Profiles/beta/content.dat");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("x");
    inner.close();
    RenameProfileFolder(QStringLiteral("beta"), QStringLiteral("Delta"));
    EXPECT_TRUE(QFileInfo::exists(Root() + "/Profiles/Delta/content.dat"));
    EXPECT_EQ(ListProfiles(), (QList<QString>{"Alpha", "Delta", "gamma"}));

    DeleteProfileFolder(QStringLiteral("Delta"));
    DeleteProfileFolder(QStringLiteral("never-existed"));
    EXPECT_EQ(ListProfiles(), (QList<QString>{"Alpha", "gamma"}));
}

TEST_F(ProfilesTest, MarkerFiles)
{
    // pending marker: written with a byte-order mark, read once, then gone
    EXPECT_EQ(TakePendingProfile(), "");
    SetPendingProfile(QStringLiteral("Été: 1"));
    QFile f(PendingProfileFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Été: 1").toUtf8());
    f.close();
    EXPECT_EQ(TakePendingProfile(), QString::fromUtf8("Été: 1"));
    EXPECT_FALSE(QFileInfo::exists(PendingProfileFilePath()));

    // undecodable marker: empty name, removed all the same
    QFile bad(PendingProfileFilePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xFF\xFE\x80 nom");
    bad.close();
    EXPECT_EQ(TakePendingProfile(), "");
    EXPECT_FALSE(QFileInfo::exists(PendingProfileFilePath()));

    // surrounding blanks trimmed, no byte-order mark needed
    QFile plain(DefaultProfileFilePath());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("  Perso\r\n");
    plain.close();
    EXPECT_EQ(GetDefaultProfile(), "Perso");
    EXPECT_EQ(GetDefaultProfile(), "Perso"); // left in place

    SetDefaultProfile(QStringLiteral("Travail"));
    EXPECT_EQ(GetDefaultProfile(), "Travail");
    SetDefaultProfile(QString());
    EXPECT_FALSE(QFileInfo::exists(DefaultProfileFilePath()));
    EXPECT_EQ(GetDefaultProfile(), "");
}

} // namespace
