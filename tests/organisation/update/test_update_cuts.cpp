// The program's own update, cut after each of its steps (the process ends
// there, as a kill ends it), from every state a cut install can leave: a
// plain installation, scripts/install-version.sh cut after each of its steps,
// "current" on a whole copy standing in for its version's folder, and on a
// copy half removed. After every cut "current" names a whole version, the
// program starts from it, and a further update installs.

#include "OrgFixture.h"
#include "TestPki.h"
#include "UpdateTestSupport.h"

#include <QDirIterator>
#include <gtest/gtest.h>
#include <map>

using namespace updatetest;

namespace {

const QString kVersion = QStringLiteral("2.0");  // the version folder the states are about
const QString kOlder = QStringLiteral("1.5");    // an older build
const QString kOther = QStringLiteral("3.0");
const QString kLater = QStringLiteral("9.0");    // the further update

// A package per version, made once.
const QByteArray &Package(const QString &AVersion)
{
    static std::map<QString, QByteArray> packages;
    auto it = packages.find(AVersion);
    if (it == packages.end())
        it = packages.emplace(AVersion, MakePackage(AVersion, AVersion)).first;
    return it->second;
}

// Has the program "current" names (or AProgram) start, then install the
// package of AVersion signed with the fixture's key.
int RunInstall(const TUpdateLayout &ALayout, OrgFixture &AOrg, const QString &AVersion, QByteArray *AOutput,
               const QString &AProgram = {})
{
    return updatetest::RunInstall(ALayout, AOrg, AVersion, Package(AVersion), AOrg.PublicKeyText(), AOutput, AProgram);
}

enum class EState {
    OwnFolder,          // "current" names versions/1.5, version 1.5
    OlderBuild,         // "current" names versions/2.0, an older build (1.5)
    ScriptToNewFolder,  // OwnFolder, then the script installing 2.0 cut after each step
    ScriptOverFolder,   // OlderBuild, then the script installing 2.0 cut after each step
    WholeStandIn,       // "current" names versions/2.0.partial, whole; versions/2.0 beside it
    HalfRemovedStandIn  // "current" names versions/2.0.partial, half removed; versions/2.0 whole
};

struct Param
{
    EState State;
    const char *Name;
    QString Offer;
    int Part = 0;   // the script's cuts are shared among Parts tests
    int Parts = 1;
};

void PrintTo(const Param &AParam, std::ostream *AOut)
{
    *AOut << AParam.Name << ", offer " << AParam.Offer.toStdString();
    if (AParam.Parts > 1)
        *AOut << ", part " << AParam.Part + 1 << " of " << AParam.Parts;
}

void MakeBase(EState AState, const QString &AHome)
{
    const TUpdateLayout layout = TUpdateLayout::ForHome(AHome);
    switch (AState) {
    case EState::OwnFolder:
    case EState::ScriptToNewFolder:
        Install(AHome, kOlder);
        break;
    case EState::OlderBuild:
    case EState::ScriptOverFolder:
        Install(AHome, kVersion);
        WriteFile(layout.VersionDir(kVersion) + QStringLiteral("/version"), kOlder.toUtf8() + "\n");
        break;
    case EState::WholeStandIn:
    case EState::HalfRemovedStandIn:
        LayOutOldCopy(layout.VersionDir(kVersion), kOlder, true);
        LayOutOldCopy(layout.VersionDir(kVersion) + QStringLiteral(".partial"), kOlder, AState == EState::WholeStandIn);
        PointCurrentAt(layout, kVersion + QStringLiteral(".partial"));
        break;
    }
}

class UpdateCuts : public ::testing::TestWithParam<Param>
{
protected:
    // The starting states: one, or one per step of the script's run.
    std::vector<std::pair<std::string, std::function<void(const QString &)>>> States()
    {
        const EState state = GetParam().State;
        const auto base = [state](const QString &AHome) { MakeBase(state, AHome); };
        if (state != EState::ScriptToNewFolder && state != EState::ScriptOverFolder)
            return {{GetParam().Name, base}};
        int steps = 0;
        {
            ScopedHome home;
            base(home.Path());
            QByteArray out;
            EXPECT_EQ(RunInstallScript(FBuild->path(), kVersion, &out), 0) << out.toStdString();
            steps = int(ProbeSteps(home.Path()).size());
        }
        std::vector<std::pair<std::string, std::function<void(const QString &)>>> states;
        for (int cut = 1 + GetParam().Part; cut <= steps; cut += GetParam().Parts)
            states.emplace_back("script cut after step " + std::to_string(cut), [this, base, cut](const QString &AHome) {
                base(AHome);
                testenv::ScopedEnv at("TOLV_PROBE_CUT_AT", QByteArray::number(cut));
                QByteArray out;
                EXPECT_EQ(RunInstallScript(FBuild->path(), kVersion, &out), 9) << out.toStdString();
                ClearProbeLogs(AHome);
            });
        return states;
    }

    // One install of AOffer from the state AMake leaves, cut after step
    // ACut (0: not cut); checks what the cut leaves; the steps it took.
    QStringList Row(const std::function<void(const QString &)> &AMake, const QString &AOffer, int ACut)
    {
        ScopedHome home;
        const TUpdateLayout layout = TUpdateLayout::ForHome(home.Path());
        AMake(home.Path());
        QByteArray out;
        int status;
        {
            testenv::ScopedEnv at("TOLV_PROBE_CUT_AT", QByteArray::number(ACut));
            status = RunInstall(layout, FOrg, AOffer, &out);
            if (ACut > 0) {
                EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("cut "))) << out.toStdString();
                if (ProbeLog(home.Path()).contains(QStringLiteral("cut launched"))) {  // the new version goes on
                    EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("started ")));
                }
            } else if (status == 0) {
                EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("started ") + AOffer + QStringLiteral(" finish=ok")))
                    << ProbeLog(home.Path()).toStdString();
            }
        }
        const QStringList steps = ProbeSteps(home.Path());
        if (ACut == 0) {
            // Whole, the install puts the offer in place, or refuses it as
            // not newer than what "current" names.
            if (status == 0) {
                EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(AOffer));
            } else {
                EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("n'est pas plus récente que la version installée")))
                    << out.toStdString();
            }
        }
        ClearProbeLogs(home.Path());

        // "current" names a whole version...
        const QString current = WholeCurrent(layout);
        EXPECT_FALSE(current.isEmpty()) << "current names no whole version: "
                                        << LinkTarget(layout.CurrentLink()).toStdString();
        if (current.isEmpty())
            return steps;
        // ...the program starts from it and clears what the cut left...
        const QString version = VersionIn(current);
        EXPECT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
        EXPECT_TRUE(ProbeLog(home.Path()).endsWith(QStringLiteral("started %1 plain\n").arg(version)))
            << ProbeLog(home.Path()).toStdString();
        EXPECT_FALSE(WholeCurrent(layout).isEmpty());
        EXPECT_TRUE(Leftovers(layout).isEmpty()) << Leftovers(layout).join(' ').toStdString();
        // ...and a further update installs.
        ClearProbeLogs(home.Path());
        EXPECT_EQ(RunInstall(layout, FOrg, kLater, &out), 0) << out.toStdString();
        EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("started 9.0 finish=ok"))) << ProbeLog(home.Path()).toStdString();
        EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(kLater));
        return steps;
    }

    TestPki::ScopedTrust FTrust;
    OrgFixture FOrg;
    std::unique_ptr<QTemporaryDir> FBuild = BuiltProgram(kVersion);
};

} // namespace

TEST_P(UpdateCuts, EveryCutLeavesAWholeVersionThatStartsAndUpdates)
{
    for (const auto &[name, make] : States()) {
        QStringList steps;
        {
            SCOPED_TRACE(name + ", not cut");
            steps = Row(make, GetParam().Offer, 0);
        }
        for (int cut = 1; cut <= steps.size(); ++cut) {
            SCOPED_TRACE(name + ", install cut after step " + std::to_string(cut) + " " + steps[cut - 1].toStdString());
            Row(make, GetParam().Offer, cut);
        }
    }
}

// The script's cuts are many: three tests share them.
std::vector<Param> Params()
{
    std::vector<Param> params;
    for (const QString &offer : {kVersion, kOther}) {
        params.push_back({EState::OwnFolder, "OwnFolder", offer});
        params.push_back({EState::OlderBuild, "OlderBuild", offer});
        for (int part = 0; part < 3; ++part) {
            params.push_back({EState::ScriptToNewFolder, "ScriptToNewFolder", offer, part, 3});
            params.push_back({EState::ScriptOverFolder, "ScriptOverFolder", offer, part, 3});
        }
        params.push_back({EState::WholeStandIn, "WholeStandIn", offer});
        params.push_back({EState::HalfRemovedStandIn, "HalfRemovedStandIn", offer});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(States, UpdateCuts, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param> &AInfo) {
                             std::string name = std::string(AInfo.param.Name)
                                 + (AInfo.param.Offer == kVersion ? "_SameVersion" : "_OtherVersion");
                             if (AInfo.param.Parts > 1)
                                 name += "_Part" + std::to_string(AInfo.param.Part + 1);
                             return name;
                         });

// The start puts "current" back on the version's folder: from a whole copy
// that stands in for it, that folder becomes the copy; from a copy half
// removed, the version's folder as it is. Either way the copy goes.
TEST(UpdateStart, TheStartPutsCurrentBackOnTheVersionsFolder)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole stand-in" : "stand-in half removed");
        ScopedHome home;
        const TUpdateLayout layout = TUpdateLayout::ForHome(home.Path());
        LayOutOldCopy(layout.VersionDir(kVersion), kOlder, true);
        WriteFile(layout.VersionDir(kVersion) + QStringLiteral("/bin/folder-only"), "x");
        const QString standIn = layout.VersionDir(kVersion) + QStringLiteral(".partial");
        LayOutOldCopy(standIn, kOlder, whole);
        WriteFile(standIn + QStringLiteral("/bin/stand-in-only"), "x");
        PointCurrentAt(layout, kVersion + QStringLiteral(".partial"));

        ASSERT_EQ(testenv::RunProgram(layout.CurrentLink() + QStringLiteral("/bin/tolvane"), {}), 0);
        EXPECT_TRUE(ProbeLog(home.Path()).endsWith(QStringLiteral(" plain\n")));
        EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(kVersion));
        EXPECT_EQ(VersionFolders(layout), QStringList{kVersion});
        EXPECT_EQ(QFileInfo::exists(layout.VersionDir(kVersion) + QStringLiteral("/bin/stand-in-only")), whole);
        EXPECT_EQ(QFileInfo::exists(layout.VersionDir(kVersion) + QStringLiteral("/bin/folder-only")), !whole);
        EXPECT_TRUE(QFileInfo(layout.ProgramOf(kVersion)).isExecutable());
    }
}

// An offer that is not newer than the version "current" names (installed
// meanwhile beside the running program) is refused before anything is
// downloaded, and nothing changes; a newer one installs.
TEST(UpdateInstall, AnOfferNotNewerThanTheInstalledVersionIsRefused)
{
    TestPki::ScopedTrust trust;
    OrgFixture org;
    struct Case
    {
        QString Offer;
        bool Installs;
    };
    const Case cases[] = {{QStringLiteral("4.0"), false}, {QStringLiteral("5.0"), false}, {QStringLiteral("6.0"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Offer.toStdString());
        ScopedHome home;
        const TUpdateLayout layout = Install(home.Path(), QStringLiteral("3.0"));  // the running program
        Install(home.Path(), QStringLiteral("5.0"));                                 // installed meanwhile
        org.ClearLog();
        QByteArray out;
        const int status = RunInstall(layout, org, c.Offer, &out, layout.ProgramOf(QStringLiteral("3.0")));
        if (c.Installs) {
            EXPECT_EQ(status, 0) << out.toStdString();
            EXPECT_TRUE(WaitForLog(home.Path(), QStringLiteral("started 6.0 finish=ok")));
            EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(c.Offer));
            continue;
        }
        EXPECT_NE(status, 0);
        EXPECT_TRUE(QString::fromUtf8(out).contains(
            QStringLiteral("Mise à jour refusée : la version %1 n'est pas plus récente que la version installée (5.0).")
                .arg(c.Offer)))
            << out.toStdString();
        EXPECT_TRUE(org.Log(QLatin1String(OrgFixture::KPackage)).isEmpty()) << "nothing downloaded";
        EXPECT_EQ(LinkTarget(layout.CurrentLink()), layout.VersionDir(QStringLiteral("5.0")));
        EXPECT_EQ(VersionFolders(layout), (QStringList{QStringLiteral("3.0"), QStringLiteral("5.0")}));
    }
}
