// The main window's update check against the organisation's update server:
// one request when start-up completes and one per forced check from the
// menu; a signed newer version is offered, an unsigned announcement never.

#include "MainWindowFixture.h"
#include "OrgFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uAppInfo.h"
#include "uDataRoot.h"
#include "uMainMenus.h"
#include "uUpdatePrompt.h"

#include <QSettings>

TOLV_QT_TEST_APPLICATION();

namespace {

class UpdateWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The installation's update server, which the window reads at its creation.
        QSettings ini(EnsureDataRootDir() + QStringLiteral("/app.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Update/Url"), FOrg.UpdateUrl());
        ini.sync();
        // "Plus tard": nothing is installed.
        TfrmUpdatePrompt::SetAnswerHook([this](const QString &ANew, const QString &ACurrent) {
            FAsked << ANew + QStringLiteral(" over ") + ACurrent;
            return false;
        });
        Fakes.ExtraServices = [](TMainServices &s) { InstallUpdateCheck(s); };
    }
    void TearDown() override
    {
        Window.reset();
        TfrmUpdatePrompt::SetAnswerHook(nullptr);
        SetUpdateHooks({});
        ResetServerUrls();
        MainWindowTest::TearDown();
    }
    int UpdateRequests() const { return int(FOrg.Log(QLatin1String(OrgFixture::KUpdate)).size()); }

    TestPki::ScopedTrust FTrust;
    OrgFixture FOrg;
    QStringList FAsked;
};

TEST_F(UpdateWindowTest, StartupCompletionAndEachForcedCheckAskOnce)
{
    FOrg.SetUpdate(QStringLiteral("1.1.0.10"), QStringLiteral("p.tar.gz"), QByteArray("paquet"));
    Create(); // no tenant to wait for: start-up completes within the window's creation
    ASSERT_TRUE(WaitForUpdateChecks(30000));
    EXPECT_EQ(UpdateRequests(), 1);
    EXPECT_EQ(FAsked, QStringList{QStringLiteral("1.1.0.10 over 1.1.0.3")}) << "a signed newer version is offered";

    Window->Menus().miForceUpdateCheckClick();
    ASSERT_TRUE(WaitForUpdateChecks(30000));
    EXPECT_EQ(UpdateRequests(), 2);
    EXPECT_EQ(FAsked.size(), 2);
    EXPECT_EQ(LogCount(QStringLiteral("Contrôle de mise à jour forcé (voir Application > Forcer un contrôle de mise "
                                      "à jour). Adresse : ")
                       + FOrg.UpdateUrl()),
              1);

    // Unsigned: refused before anyone is asked; the forced check says why.
    FOrg.SetUpdateAnswer({{"statut", 1},
                          {"version", "1.1.0.10"},
                          {"url", FOrg.PackageUrl(QStringLiteral("p.tar.gz")).toStdString()},
                          {"sha256", "ab"}});
    Dialogs.AnswerAllWith(mrOk);
    Window->Menus().miForceUpdateCheckClick();
    ASSERT_TRUE(WaitForUpdateChecks(30000));
    EXPECT_EQ(UpdateRequests(), 3);
    EXPECT_EQ(FAsked.size(), 2);
    EXPECT_EQ(Dialogs.Messages(),
              QStringList{QStringLiteral("Impossible de vérifier les mises à jour : réponse serveur non signée "
                                         "(empreinte/signature manquante) - mise à jour refusée par sécurité.")});
}

} // namespace
