// The update check from the server's answer to the launch of the new
// version, in process, with the dialogs and the launch recorded.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "UpdateTestSupport.h"
#include "uAppInfo.h"
#include "uUpdateCheck.h"
#include "uUpdatePrompt.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TOLV_QT_TEST_APPLICATION();

namespace {

using namespace updatetest;

class UpdateCheckTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        FHome = testenv::MakeTempDir();
        FLayout = Install(FHome->path(), QStringLiteral("1.1.0.3"));
        ASSERT_TRUE(SetUpdateServerUrl(FOrg.UpdateUrl()));
        // Records each prompt as "new over current" and always accepts, so every offer that
        // reaches the prompt goes on to download and verification.
        TfrmUpdatePrompt::SetAnswerHook([this](const QString &ANew, const QString &ACurrent) {
            FAsked << ANew + QStringLiteral(" over ") + ACurrent;
            return true;
        });
        TUpdateHooks hooks;
        hooks.QuitApplication = [this] { ++FQuits; };
        // Captures this and reads FMaxBytes when the hook runs, not when it is set, so a test can
        // change the size cap between checks.
        hooks.Adjust = [this](TUpdateEnvironment &AEnv) {
            AEnv.Layout = FLayout;
            AEnv.ExePath = FLayout.ProgramOf(QStringLiteral("1.1.0.3"));
            AEnv.DownloadParent = FHome->path() + QStringLiteral("/downloads");
            AEnv.Key = RsaPublicKeyFromText(FOrg.PublicKeyText());
            AEnv.MaxDownloadBytes = FMaxBytes;
            // Stores the program followed by its arguments as one list and reports success, so no
            // process is started.
            AEnv.StartDetached = [this](const QString &AProgram, const QStringList &AArgs) {
                FLaunches << (QStringList{AProgram} + AArgs);
                return true;
            };
        };
        SetUpdateHooks(hooks);
    }
    void TearDown() override
    {
        // Hooks, server URLs and the prompt hook outlive the fixture, and the lambdas capture
        // this, so they are cleared before the members they point at are destroyed.
        TfrmUpdatePrompt::SetAnswerHook(nullptr);
        SetUpdateHooks({});
        ResetServerUrls();
        ProfileTest::TearDown();
    }
    // Starts the asynchronous check and blocks until WaitForUpdateChecks reports it finished
    // within 30000, so dialogs and recorders can be read right after.
    void Check(bool AManual)
    {
        CheckForUpdateAsync(AManual);
        ASSERT_TRUE(WaitForUpdateChecks(30000));
    }
    // Files left in the download folder.
    QStringList Downloads() const
    {
        QStringList out;
        // Walks recursively and lists folders as well as files, so an empty folder left behind
        // also counts as a leftover.
        QDirIterator it(FHome->path() + QStringLiteral("/downloads"), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    TestPki::ScopedTrust FTrust;
    OrgFixture FOrg;
    std::unique_ptr<QTemporaryDir> FHome;
    TUpdateLayout FLayout;
    QStringList FAsked;
    QList<QStringList> FLaunches;
    int FQuits = 0;
    // Default cap of 1 << 30, that is 1073741824 bytes, far above any test package.
    qint64 FMaxBytes = qint64(1) << 30;
};

QString Sha(const QByteArray &AData)
{
    // toHex yields lower-case hex, 64 characters for SHA-256; the upper-case case below relies on
    // this to test case-insensitive comparison.
    return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Each answer must stay silent at start-up but show exactly one message on a manual check; later,
// server faults give their own manual messages.
TEST_F(UpdateCheckTest, NothingOfferedOrUnreadable)
{
    const QString latest = QStringLiteral("Vous utilisez déjà la dernière version (1.1.0.3).");
    struct Case
    {
        const char *Name;
        OrgFixture::TJson Answer;
        QString ManualMessage;
    };
    // A status of 0 or an offer that is equal or older counts as up to date. Missing signature or
    // URL yields its own refusal.
    const Case cases[] = {
        {"statut 0", {{"statut", 0}}, latest},
        {"equal version", {{"statut", 1}, {"version", "1.1.0.3"}, {"url", "https://x/p"}, {"sha256", "ab"}, {"signature", "cd"}}, latest},
        {"older version", {{"statut", 1}, {"version", "1.1.0.2"}, {"url", "https://x/p"}, {"sha256", "ab"}, {"signature", "cd"}}, latest},
        {"no signature: refused before asking",
         {{"statut", 1}, {"version", "1.1.0.10"}, {"url", "https://x/p"}, {"sha256", "ab"}},
         QStringLiteral("Impossible de vérifier les mises à jour : réponse serveur non signée (empreinte/signature "
                        "manquante) - mise à jour refusée par sécurité.")},
        {"no url", {{"statut", 1}, {"version", "1.1.0.10"}},
         QStringLiteral("Impossible de vérifier les mises à jour : réponse incomplète (version/url manquante).")},
    };
    for (const Case &c : cases) {
        FOrg.SetUpdateAnswer(c.Answer);
        TScriptedDialogs dialogs;
        dialogs.AnswerAllWith(mrOk);
        Check(false);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << c.Name;   // at start-up: silent
        Check(true);
        EXPECT_EQ(dialogs.Messages(), QStringList{c.ManualMessage}) << c.Name;
    }
    // Not even the unsigned offer reached the prompt: it is refused before the user is asked.
    EXPECT_TRUE(FAsked.isEmpty());
    // The request names the architecture in its query string.
    EXPECT_EQ(FOrg.Log(QLatin1String(OrgFixture::KUpdate)).first().Request.Target,
              QByteArray("/update.php?arch=linux-x86_64"));

    // The fault's default kind gives the code 500 message expected below; NonJson then gives the
    // unreadable-answer message.
    OrgFixture::TFault fault;
    fault.Request = QLatin1String(OrgFixture::KUpdate);
    FOrg.AddFault(fault);
    TScriptedDialogs dialogs;
    dialogs.AnswerAllWith(mrOk);
    Check(true);
    fault.Kind = OrgFixture::EFault::NonJson;
    FOrg.AddFault(fault);
    Check(true);
    EXPECT_EQ(dialogs.Messages(),
              (QStringList{QStringLiteral("Impossible de vérifier les mises à jour : réponse serveur invalide (code 500)."),
                           QStringLiteral("Impossible de vérifier les mises à jour : réponse illisible.")}));
}

// Every offer is accepted at the prompt. Then download, digest, signature and the package's inner
// version must all pass before the program is launched.
TEST_F(UpdateCheckTest, OfferedUpdatesInstallOnlyWhenEverythingVerifies)
{
    const QByteArray good = MakePackage(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.10"));
    const QByteArray older = MakePackage(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.2"));
    TestSigningKey otherKey;
    const QString sha = Sha(good);
    auto answer = [&](const QString &AUrl, const QString &ASha, const QString &ASignature) {
        return OrgFixture::TJson{{"statut", 1}, {"version", "1.1.0.10"}, {"url", AUrl.toStdString()},
                                 {"sha256", ASha.toStdString()}, {"signature", ASignature.toStdString()}};
    };
    const QString url = FOrg.PackageUrl(QStringLiteral("p.tar.gz"));
    const QString signature = FOrg.SignUpdate(QStringLiteral("1.1.0.10"), sha);
    const QString digestError = QStringLiteral("Le fichier téléchargé ne correspond pas à l'empreinte attendue");
    struct Case
    {
        const char *Name;
        OrgFixture::TJson Answer;
        QByteArray Served;
        qint64 MaxBytes;
        // Compared with startsWith, because the full messages carry details such as sizes.
        QString Error;  // prefix of the error shown; empty: installed
    };
    const Case cases[] = {
        {"tampered package", answer(url, sha, signature), good + "x", 1 << 30, digestError},
        {"other key", answer(url, sha, otherKey.SignBase64(("1.1.0.10|" + sha).toUtf8())), good, 1 << 30,
         QStringLiteral("La signature de la mise à jour est invalide")},
        {"signature over another version", answer(url, sha, FOrg.SignUpdate(QStringLiteral("1.1.0.11"), sha)), good,
         1 << 30, QStringLiteral("La signature de la mise à jour est invalide")},
        {"older version inside the package",
         answer(url, Sha(older), FOrg.SignUpdate(QStringLiteral("1.1.0.10"), Sha(older))), older, 1 << 30,
         QStringLiteral("Mise à jour refusée : la version du paquet (1.1.0.2)")},
        {"http url", answer(FOrg.Web().Url(QStringLiteral("/packages/p.tar.gz")).replace("https:", "http:"), sha, signature),
         good, 1 << 30, QStringLiteral("Echec du téléchargement de la mise à jour : adresse non sécurisée")},
        {"404", answer(FOrg.PackageUrl(QStringLiteral("absent.tar.gz")), sha, signature), good, 1 << 30,
         QStringLiteral("Echec du téléchargement de la mise à jour (réponse serveur invalide, code 404).")},
        {"oversize", answer(url, sha, signature), good, 100,
         QStringLiteral("Echec du téléchargement de la mise à jour : le fichier dépasse")},
        {"upper-case digest", answer(url, sha.toUpper(), signature), good, 1 << 30, QString()},
    };
    for (const Case &c : cases) {
        FOrg.SetUpdateAnswer(c.Answer);
        FOrg.SetPackage(QStringLiteral("p.tar.gz"), c.Served);
        // Taken up by the Adjust hook when this case's check runs.
        FMaxBytes = c.MaxBytes;
        FAsked.clear();
        FLaunches.clear();
        TScriptedDialogs dialogs;
        dialogs.AnswerAllWith(mrOk);
        Check(false);
        // Even the http and 404 cases reach the prompt, so these checks run only after the user
        // agrees.
        EXPECT_EQ(FAsked, QStringList{QStringLiteral("1.1.0.10 over 1.1.0.3")}) << c.Name;
        // The download folder is empty whether the install failed or succeeded.
        EXPECT_TRUE(Downloads().isEmpty()) << c.Name << ": " << Downloads().join(' ').toStdString();
        if (!c.Error.isEmpty()) {
            ASSERT_EQ(dialogs.Messages().size(), 1) << c.Name;
            EXPECT_TRUE(dialogs.Messages().first().startsWith(c.Error)) << c.Name << ": " << dialogs.Messages().first().toStdString();
            EXPECT_TRUE(FLaunches.isEmpty()) << c.Name;
            // Nothing of the package is left beside the installed version.
            EXPECT_EQ(QDir(FLayout.VersionsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("1.1.0.3")})
                << c.Name;
            continue;
        }
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(' ').toStdString();
        // The launch is an argument list, never a command line.
        ASSERT_EQ(FLaunches.size(), 1);
        // The new program gets the version to finish and this process's id to wait for.
        EXPECT_EQ(FLaunches.first(), (QStringList{FLayout.ProgramOf(QStringLiteral("1.1.0.10")), "--finish-update", "1.1.0.10",
                                                  "--after-pid", QString::number(getpid())}));
        // Exactly one quit request, so the running program gives way to the launched one.
        EXPECT_EQ(FQuits, 1);
        EXPECT_EQ(TakePendingProfile(), QStringLiteral("Test"));
        EXPECT_TRUE(QFileInfo(FLayout.ProgramOf(QStringLiteral("1.1.0.10"))).isExecutable());
        EXPECT_EQ(LinkTarget(FLayout.CurrentLink()), FLayout.VersionDir(QStringLiteral("1.1.0.3")));
    }
}

// An executable outside the layout must stop the update before any download or launch.
TEST_F(UpdateCheckTest, InstallingFromABuildTreeIsRefused)
{
    TUpdateHooks hooks;
    hooks.Adjust = [this](TUpdateEnvironment &AEnv) {
        AEnv.Layout = FLayout;
        // The executable path lies outside the layout's version folders.
        AEnv.ExePath = QStringLiteral(TOLV_UPDATE_PROBE);  // the build tree
        AEnv.StartDetached = [this](const QString &, const QStringList &) {
            FLaunches.append(QStringList());
            return true;
        };
    };
    SetUpdateHooks(hooks);
    TScriptedDialogs dialogs;
    dialogs.AnswerAllWith(mrOk);
    // The digest "ab" and signature "cd" are never examined: the refusal comes first, as the empty
    // package log shows.
    PerformUpdate(FOrg.PackageUrl(QStringLiteral("p.tar.gz")), QStringLiteral("1.1.0.10"), QStringLiteral("ab"),
                  QStringLiteral("cd"));
    EXPECT_EQ(dialogs.Messages(), QStringList{kUpdateNotInstalledMessage});
    EXPECT_TRUE(FOrg.Log(QLatin1String(OrgFixture::KPackage)).isEmpty());
    EXPECT_TRUE(FLaunches.isEmpty());
}

// Parts are compared as numbers, so 10 beats 9. Missing parts count as 0, so "1.2" equals "1.2.0".
// A non-numeric part compares like 0, so "1.x" equals "1.0", and "" equals "0".
TEST(UpdateVersions, ComparePartByPart)
{
    struct Case { const char *A, *B; int Sign; };
    const Case cases[] = {{"1.1.0.10", "1.1.0.9", 1}, {"1.2", "1.2.0", 0}, {"1.1.0.3", "1.1.0.10", -1},
                          {"2", "1.9.9", 1}, {"1.x", "1.0", 0}, {"", "0", 0}};
    for (const Case &c : cases) {
        const int r = CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // Reduces any result to -1, 0 or 1, so only the sign of CompareVersions is checked.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
    }
}

TEST(UpdatePrompt, ShowsBothVersionsAndAnswersWithItsButtons)
{
    TfrmUpdatePrompt prompt;
    prompt.Setup(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.3"));
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Mise à jour de Tolvane"));
    EXPECT_EQ(prompt.lblNewVersion->text(), QStringLiteral("Version 1.1.0.10"));
    EXPECT_EQ(prompt.lblCurrentVersion->text(), QStringLiteral("Vous utilisez actuellement la version 1.1.0.3."));
    EXPECT_EQ(prompt.width(), 560);
    auto *install = prompt.findChild<QPushButton *>(QStringLiteral("btnInstall"));
    auto *later = prompt.findChild<QPushButton *>(QStringLiteral("btnLater"));
    ASSERT_TRUE(install && later);
    EXPECT_TRUE(install->isDefault());
    // A screenshot is saved only when TOLV_SCREENSHOT_DIR is set; processEvents lets the shown
    // dialog lay out before grab.
    const QString shots = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        prompt.show();
        QCoreApplication::processEvents();
        prompt.grab().save(shots + QStringLiteral("/update-prompt.png"));
    }
    // Each click sets the result, so the second click overrides the first: Later rejects, Install
    // accepts.
    later->click();
    EXPECT_EQ(prompt.result(), QDialog::Rejected);
    install->click();
    EXPECT_EQ(prompt.result(), QDialog::Accepted);
}
