// The sign-in dialog against the loopback organisation: what each kind of
// answer shows and writes. A sign-in either grants (token stored, grants and
// shared data written, one restart) or changes nothing at all.

#include "../OrgSignInTest.h"
#include "QtTestApp.h"
#include "uIdentification.h"
#include "uMailboxNames.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <functional>

TOLV_QT_TEST_APPLICATION();

namespace {

using TFault = OrgFixture::TFault;
using EFault = OrgFixture::EFault;

// What the profile holds before a sign-in: a refused one must leave it so.
const QString kOldUploadUrl = QStringLiteral("https://depot.exemple.fr/upload.php");
const QString kOldAllowed = QStringLiteral("avant@exemple.fr;");

// Gives each test an organisation, old profile values, one old tenant row and a fresh dialog, plus
// helpers to sign in and to read the status line.
class IdentificationTest : public OrgSignInTest
{
protected:
    void SetUp() override
    {
        OrgSignInTest::SetUp();
        SetApp("AllowedMailboxes", kOldAllowed);
        SetApp("AuthUploadServerUrl", kOldUploadUrl);
        // The upload URL is held both as a setting and in a global; both are set, so the refused
        // branch can check that neither moved.
        SetAuthUploadServerUrl(kOldUploadUrl);
        // One old tenant row: a refusal keeps it, and a grant leaves exactly one row, the granted
        // one.
        SaveTenantRows({{QStringLiteral("Ancien"), QStringLiteral("Ancien"), QStringLiteral("t0"),
                         QStringLiteral("c0"), QStringLiteral("s0"), false}});
        // Built after the values above are written.
        Dialog = std::make_unique<TfrmIdentification>();
    }
    void TearDown() override
    {
        Dialog.reset();
        OrgSignInTest::TearDown();
    }

    // Shows the dialog, types, clicks "S'identifier".
    void SignIn(const QString &ACode, const QString &ALogin, const QString &APassword)
    {
        Dialog->show();
        // The code field is hidden when no directory is set, so it is filled only when shown;
        // show() comes first so that isVisible can be true.
        if (Dialog->edtOrgCode->isVisible())
            Dialog->edtOrgCode->setText(ACode);
        Dialog->edtLogin->setText(ALogin);
        Dialog->edtPassword->setText(APassword);
        // A real click, so the button's connection to the sign-in handler is part of the test.
        QTest::mouseClick(Dialog->btnLogin, Qt::LeftButton);
    }
    QString Status() const { return Dialog->lblStatus->text(); }

    std::unique_ptr<TfrmIdentification> Dialog;
};

// One kind of answer per row, given in field order; rows that stop after Status keep the defaults:
// red, not granted, no details.
struct TSignInCase
{
    const char *Name;
    std::function<void(IdentificationTest &, OrgFixture &)> Arrange;
    QString Code = QStringLiteral("ACME");
    QString Password = QStringLiteral("secret é");
    QString Status;          // exact, or the beginning when StatusPrefix
    bool StatusPrefix = false;
    TSignInColour Colour = TSignInColour::Red;
    bool Granted = false;
    // One expected beginning per detail line, in order; the count must match exactly.
    QStringList DetailPrefixes = {};
};

// Makes gtest show a failing row by its name.
void PrintTo(const TSignInCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

// A fault on the sign-in endpoint. With no blocks named, the expired row expects four details, one
// per block.
TFault SignInFault(EFault AKind, QStringList ABlocks = {})
{
    return OrgSignInTest::Fault(OrgFixture::KSignIn, AKind, std::move(ABlocks));
}

// A wrong password, expired blocks and tampered payloads all show this one line; only the details
// tell them apart.
const QString kRefused = QStringLiteral("Identification refusée (identifiants incorrects ou signature invalide).");

// The wrong password differs from the stored one only by its accent, and each of its four detail
// lines reports a failed block decryption.
const TSignInCase kCases[] = {
    {"AllVerified", nullptr, QStringLiteral("ACME"), QStringLiteral("secret é"),
     QStringLiteral("Identification réussie - autorisations appliquées."), false, TSignInColour::Green, true},
    {"OnlyTheAuthorisationVerifies",
     [](IdentificationTest &, OrgFixture &org) {
         // Two blocks fail the key check, yet the sign-in is still granted, in orange, with no
         // detail lines.
         org.AddFault(SignInFault(EFault::WrongKey, {QStringLiteral("tenantsAuthorization"),
                                                     QStringLiteral("imapAccountsAuthorization")}));
     },
     QStringLiteral("ACME"), QStringLiteral("secret é"),
     QStringLiteral("Identification réussie, mais au moins un bloc n'a pas pu être vérifié (voir survol pour le "
                    "détail)."),
     false, TSignInColour::Orange, true},
    {"WrongPasswordOpensNoBlock", nullptr, QStringLiteral("ACME"), QStringLiteral("secret e"), kRefused, false,
     TSignInColour::Red, false,
     QStringList(4, QStringLiteral("Déchiffrement du bloc échoué : Déchiffrement AES échoué"))},
    {"AllBlocksExpired",
     [](IdentificationTest &, OrgFixture &org) { org.AddFault(SignInFault(EFault::Expired)); },
     QStringLiteral("ACME"), QStringLiteral("secret é"), kRefused, false, TSignInColour::Red, false,
     {QStringLiteral("Bloc \"comptes autorisés\" expiré - ignoré."), QStringLiteral("Bloc \"tenants\" expiré - ignoré."),
      QStringLiteral("Bloc \"comptes IMAP\" expiré - ignoré."),
      QStringLiteral("Bloc \"clients OAuth2\" expiré - ignoré.")}},
    {"TamperedPayloadsDoNotVerify",
     [](IdentificationTest &, OrgFixture &org) { org.AddFault(SignInFault(EFault::Tampered)); },
     QStringLiteral("ACME"), QStringLiteral("secret é"), kRefused, false, TSignInColour::Red, false},
    {"TooManyAttemptsShowsTheServersMessage",
     [](IdentificationTest &, OrgFixture &org) {
         // The status must be exactly this server text, in red and with no grant.
         TFault f = SignInFault(EFault::TooMany);
         f.Message = QStringLiteral("Trop de tentatives : réessayez dans 5 minutes.");
         org.AddFault(f);
     },
     QStringLiteral("ACME"), QStringLiteral("secret é"), QStringLiteral("Trop de tentatives : réessayez dans 5 minutes.")},
    {"ServerError",
     [](IdentificationTest &, OrgFixture &org) { org.AddFault(SignInFault(EFault::Status)); },
     QStringLiteral("ACME"), QStringLiteral("secret é"), QStringLiteral("Échec de l'identification (HTTP 500).")},
    {"AnswerIsNotJson",
     [](IdentificationTest &, OrgFixture &org) { org.AddFault(SignInFault(EFault::NonJson)); },
     QStringLiteral("ACME"), QStringLiteral("secret é"), QStringLiteral("Réponse du serveur illisible (JSON invalide).")},
    {"ServerRefusesTheConnection",
     [](IdentificationTest &, OrgFixture &org) {
         // A server URL on port 1 of the loopback address; only the start of the connection error
         // is checked.
         org.AddOrganisation(QStringLiteral("FERME"), QStringLiteral("https://127.0.0.1:1/identification.php"));
     },
     QStringLiteral("FERME"), QStringLiteral("secret é"), QStringLiteral("Erreur de connexion au serveur : "), true},
    {"DirectoryNamesAPlainHttpServer",
     [](IdentificationTest &, OrgFixture &org) {
         // A plain http URL from the directory is refused with the HTTPS message.
         org.AddOrganisation(QStringLiteral("CLAIR"), QStringLiteral("http://127.0.0.1:8080/identification.php"));
     },
     QStringLiteral("CLAIR"), QStringLiteral("secret é"),
     QStringLiteral("Code organisation invalide ou annuaire injoignable : adresse de serveur non sécurisée (HTTPS "
                    "requis)")},
    {"UnknownOrganisationCode", nullptr, QStringLiteral("INCONNU"), QStringLiteral("secret é"),
     QStringLiteral("Code organisation invalide ou annuaire injoignable : Code organisation inconnu.")},
    {"NoDirectoryGoesStraightToTheServer",
     [](IdentificationTest &, OrgFixture &org) {
         // No directory and a direct server URL: the code is left empty, and the directory log
         // must stay empty.
         SetDirectoryServerUrl(QString());
         SetAuthServerUrl(org.ServerUrl());
     },
     QString(), QStringLiteral("secret é"), QStringLiteral("Identification réussie - autorisations appliquées."), false,
     TSignInColour::Green, true},
};

// Runs the shared fixture once for each row of kCases.
class SignInCases : public IdentificationTest, public ::testing::WithParamInterface<TSignInCase>
{
};

TEST_P(SignInCases, ShowWriteAndRestartAsTheAnswerGrants)
{
    const TSignInCase &c = GetParam();
    // The user is added before Arrange, so each row only adds faults or organisations on top.
    Org.AddUser(Jean());
    if (c.Arrange)
        c.Arrange(*this, Org);

    SignIn(c.Code, QStringLiteral("jean"), c.Password);

    if (c.StatusPrefix)
        EXPECT_TRUE(Status().startsWith(c.Status)) << Status().toStdString();
    else
        EXPECT_EQ(Status(), c.Status);
    EXPECT_EQ(Dialog->StatusColour(), c.Colour);
    // Checked on every outcome, granted or not.
    EXPECT_TRUE(Dialog->edtPassword->text().isEmpty()) << "the dialog keeps no password";
    const QStringList details = Dialog->StatusDetails();
    // ASSERT, so the loop below never indexes past DetailPrefixes.
    ASSERT_EQ(details.size(), c.DetailPrefixes.size()) << details.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < details.size(); ++i)
        EXPECT_TRUE(details[i].startsWith(c.DetailPrefixes[i])) << details[i].toStdString();
    // The directory is asked once when a code is typed, and never when the code is empty.
    EXPECT_EQ(Org.Log(QLatin1String(OrgFixture::KDirectory)).size(), c.Code.isEmpty() ? 0 : 1);

    if (c.Granted) {
        EXPECT_EQ(App("DeviceToken"), Org.User(QStringLiteral("jean")).DeviceToken);
        EXPECT_EQ(App("Login"), QStringLiteral("jean"));
        EXPECT_EQ(Restarts, QStringList{kSignInRestartMessage});
        // The old allowed list is replaced, not extended.
        EXPECT_EQ(App("AllowedMailboxes"), QStringLiteral("jean@exemple.fr;equipe@exemple.fr;"));
        EXPECT_EQ(Signatures.size(), 1);
        EXPECT_EQ(App("AuthUploadServerUrl"), Org.UploadUrl());
        EXPECT_FALSE(Dialog->isVisible()) << "the dialog closes for the restart";
    } else {
        // Nothing of the answer is written.
        EXPECT_TRUE(App("DeviceToken").isEmpty());
        EXPECT_TRUE(App("Login").isEmpty());
        EXPECT_TRUE(Restarts.isEmpty());
        EXPECT_EQ(App("AllowedMailboxes"), kOldAllowed);
        EXPECT_TRUE(Signatures.isEmpty() && QuickParts.isEmpty() && Collected.isEmpty());
        EXPECT_TRUE(GetMailboxCustomName(QStringLiteral("jean@exemple.fr")).isEmpty());
        EXPECT_EQ(App("AuthUploadServerUrl"), kOldUploadUrl);
        EXPECT_EQ(GAuthUploadServerUrl(), kOldUploadUrl);
        EXPECT_EQ(LoadTenantRows().size(), 1);
        EXPECT_TRUE(LoadImapAccountConfigs().isEmpty());
        EXPECT_TRUE(Dialog->isVisible()) << "the dialog stays open for another try";
    }
}

// Each row's Name becomes the test name, so names must be unique and made only of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, SignInCases, ::testing::ValuesIn(kCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A code typed with spaces is stored trimmed, the code field is locked, and each grant and each
// shared item goes to its own store.
TEST_F(IdentificationTest, AVerifiedAnswerWritesEveryGrantAndFixesTheOrganisation)
{
    Org.AddUser(Jean());
    SignIn(QStringLiteral(" ACME "), QStringLiteral("jean"), QStringLiteral("secret é"));
    ASSERT_EQ(Dialog->StatusColour(), TSignInColour::Green) << Status().toStdString();

    // The request carries what was typed and the program's version.
    const auto signIns = Org.Log(QLatin1String(OrgFixture::KSignIn));
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns[0].Body["login"], "jean");
    EXPECT_EQ(signIns[0].Body["password"], "secret é");
    EXPECT_EQ(signIns[0].Body["appVersion"], GAppVersion().toStdString());

    EXPECT_EQ(App("OrgCode"), QStringLiteral("ACME"));
    EXPECT_EQ(App("OrgServerUrl"), Org.ServerUrl());
    EXPECT_EQ(GAuthServerUrl(), Org.ServerUrl());
    EXPECT_FALSE(Dialog->edtOrgCode->isEnabled());
    EXPECT_EQ(App("SecurityCheckFailCount"), QStringLiteral("0"));
    EXPECT_EQ(App("UploadToken"), Org.User(QStringLiteral("jean")).UploadToken);
    EXPECT_EQ(App("LargeAttachmentThresholdMB"), QStringLiteral("25"));
    // The threshold is checked both as the stored setting and as the live atomic value.
    EXPECT_EQ(AppSettings::LargeAttachmentThresholdMB.load(), 25);

    EXPECT_FALSE(CanSendFrom(QStringLiteral("equipe@exemple.fr")));
    const QList<TTenantConfig> tenants = LoadTenantRows();
    // One row: the grant replaces the old row written in SetUp.
    ASSERT_EQ(tenants.size(), 1);
    EXPECT_EQ(tenants[0].SectionName, QStringLiteral("T1"));
    EXPECT_EQ(tenants[0].ClientSecret, QStringLiteral("s3"));
    EXPECT_FALSE(tenants[0].Incomplete);
    const QList<TImapAccountConfig> imap = LoadImapAccountConfigs();
    ASSERT_EQ(imap.size(), 1);
    EXPECT_EQ(imap[0].ImapHost, QStringLiteral("imap.exemple.fr"));
    EXPECT_EQ(imap[0].Password, QStringLiteral("pw"));
    const QList<TJmapAccountConfig> jmap = LoadJmapAccountConfigs();
    ASSERT_EQ(jmap.size(), 1);
    EXPECT_EQ(jmap[0].JmapUrl, QStringLiteral("https://jmap.exemple.fr"));
    ASSERT_EQ(LoadOAuthClientConfigs().size(), 1);
    EXPECT_EQ(LoadOAuthClientConfigs()[0].ClientId, QStringLiteral("gid"));

    // The shared data, each to its store.
    EXPECT_EQ(GetMailboxCustomName(QStringLiteral("jean@exemple.fr")), QStringLiteral("Moi"));
    // Compared as parsed JSON, so spacing in the stored text does not matter.
    ASSERT_EQ(Signatures.size(), 1);
    EXPECT_EQ(ParseJson(Signatures[0].toUtf8()), Jean().Signatures);
    ASSERT_EQ(QuickParts.size(), 1);
    EXPECT_EQ(ParseJson(QuickParts[0].toUtf8()), Jean().QuickParts);
    ASSERT_EQ(Collected.size(), 1);
    EXPECT_EQ(ParseJson(Collected[0].toUtf8()), Jean().CollectedContacts);
}

// With collected-address sync off, the grant still writes the signatures but leaves the collected
// addresses out.
TEST_F(IdentificationTest, CollectedAddressesStayLocalWhileTheirSyncIsOff)
{
    CollectedSync = false;
    Org.AddUser(Jean());
    SignIn(QStringLiteral("ACME"), QStringLiteral("jean"), QStringLiteral("secret é"));
    ASSERT_EQ(Dialog->StatusColour(), TSignInColour::Green) << Status().toStdString();
    EXPECT_TRUE(Collected.isEmpty());
    EXPECT_EQ(Signatures.size(), 1);
}

TEST_F(IdentificationTest, ALoginIsSentAndKeptAsTyped)
{
    // The trailing space is part of the login on both sides; it is neither trimmed nor rejected,
    // unlike the organisation code.
    Org.AddUser(Jean(QStringLiteral("jean ")));
    SignIn(QStringLiteral("ACME"), QStringLiteral("jean "), QStringLiteral("secret é"));
    EXPECT_EQ(Dialog->StatusColour(), TSignInColour::Green) << Status().toStdString();
    EXPECT_EQ(App("Login"), QStringLiteral("jean "));

    // A blank login is refused before anything is sent.
    Org.ClearLog();
    auto again = std::make_unique<TfrmIdentification>();
    again->show();
    again->edtLogin->setText(QStringLiteral("   "));
    again->edtPassword->setText(QStringLiteral("x"));
    // Calls the handler directly rather than clicking.
    again->btnLoginClick();
    EXPECT_EQ(again->lblStatus->text(), QStringLiteral("Saisis un identifiant."));
    EXPECT_TRUE(Org.Log().isEmpty());
}

// Each row sets the directory and stored values, builds a new dialog, and checks which fields
// show, which are filled and where focus lands: on the first field still to type.
TEST_F(IdentificationTest, ShowingFillsTheFieldsAndFocusesWhatIsLeftToType)
{
    struct TShowCase
    {
        const char *Name;
        QString Directory, OrgCode, OrgServerUrl, Login;
        bool CodeShown, CodeEnabled;
        const char *Focus;
    };
    const QString dir = Org.DirectoryUrl();
    // Once a server URL is stored, the code field is shown but disabled; without a directory, the
    // code field and its label are hidden.
    const TShowCase cases[] = {
        {"new installation", dir, {}, {}, {}, true, true, "edtOrgCode"},
        {"code fixed once a server is stored", dir, QStringLiteral("ACME"), Org.ServerUrl(), {}, true, false, "edtLogin"},
        {"known login", dir, QStringLiteral("ACME"), Org.ServerUrl(), QStringLiteral("jean"), true, false, "edtPassword"},
        {"no directory", QString(), {}, {}, {}, false, true, "edtLogin"},
    };
    for (const TShowCase &c : cases) {
        // Names the failing row in every failure message from this iteration.
        SCOPED_TRACE(c.Name);
        // Written before the dialog is built and shown.
        SetDirectoryServerUrl(c.Directory);
        SetApp("OrgCode", c.OrgCode);
        SetApp("OrgServerUrl", c.OrgServerUrl);
        SetApp("Login", c.Login);
        TfrmIdentification dialog;
        dialog.show();
        EXPECT_EQ(dialog.edtOrgCode->isVisible(), c.CodeShown);
        EXPECT_EQ(dialog.lblOrgCode->isVisible(), c.CodeShown);
        EXPECT_EQ(dialog.edtOrgCode->isEnabled(), c.CodeEnabled);
        EXPECT_EQ(dialog.edtOrgCode->text(), c.OrgCode);
        EXPECT_EQ(dialog.edtLogin->text(), c.Login);
        ASSERT_NE(dialog.focusWidget(), nullptr);
        EXPECT_EQ(dialog.focusWidget()->objectName(), QLatin1String(c.Focus));
        EXPECT_TRUE(dialog.lblStatus->text().isEmpty());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Identification"));
    }
}

} // namespace
