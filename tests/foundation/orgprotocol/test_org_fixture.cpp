// The loopback organisation of the test harness, as the program's own
// protocol code sees it.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uFileCrypto.h"
#include "uJsonUtils.h"
#include "uOrgProtocol.h"
#include "uSignedBlock.h"

#include <QDateTime>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// One user with one allowed mailbox, one tenant and one mailbox name. The directory maps an
// organisation code to this fixture's server.
class OrgFixtureTest : public ::testing::Test
{
protected:
    OrgFixtureTest()
    {
        FUser.Login = QStringLiteral("jean");
        FUser.Password = QStringLiteral("mot de passe");
        FUser.AllowedMailboxes = {"jean@exemple.fr"};
        FUser.Tenants = {{{"sectionName", "T1"}, {"tenantId", "tid"}, {"clientId", "cid"}, {"clientSecret", "s"}}};
        FUser.MailboxNames = {{"jean@exemple.fr", "Jean"}};
        FOrg.AddUser(FUser);
        FOrg.AddOrganisation(QStringLiteral("ACME"), FOrg.ServerUrl());
    }

    // Posts ABody as a request named "test", reports the status if asked, and returns the parsed
    // body. Which handler answers depends on the body's fields, as the sign-in and check kinds in
    // the log show.
    TJson Post(const TJson &ABody, int *AStatus = nullptr)
    {
        const THttpResponse r = PostOrgRequest(FOrg.ServerUrl(), QStringLiteral("test"), ABody);
        if (AStatus)
            *AStatus = r.StatusCode;
        return ParseJson(r.Body);
    }
    TJson SignIn(int *AStatus = nullptr)
    {
        return Post(TJson{{"login", "jean"}, {"password", "mot de passe"}, {"appVersion", "1.1.0.3"}}, AStatus);
    }
    // The fixture's public key, against which blocks and update signatures are checked.
    TRsaPublicKey Key() const { return RsaPublicKeyFromText(FOrg.PublicKeyText()); }

    TestPki::ScopedTrust FTrust;
    OrgFixture FOrg;
    OrgFixture::TUser FUser;
};

} // namespace

TEST_F(OrgFixtureTest, DirectorySignInAndRightsCheckGiveBlocksUnderTheirKeys)
{
    // The directory answers a known code with its server URL and an unknown one with a message.
    const THttpResponse dir = PostOrgRequest(FOrg.DirectoryUrl(), QStringLiteral("annuaire"), TJson{{"orgCode", "ACME"}});
    EXPECT_EQ(JsonStr(ParseJson(dir.Body), QStringLiteral("serverUrl"), QString()), FOrg.ServerUrl());
    const THttpResponse unknown = PostOrgRequest(FOrg.DirectoryUrl(), QStringLiteral("annuaire"), TJson{{"orgCode", "X"}});
    EXPECT_FALSE(JsonStr(ParseJson(unknown.Body), QStringLiteral("message"), QString()).isEmpty());

    const TJson answer = SignIn();
    const QString token = JsonStr(answer, QStringLiteral("deviceToken"), QString());
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(answer["mailboxNames"]["jean@exemple.fr"], "Jean");
    // Each of the four blocks opens with login and password as key parts and verifies under the
    // fixture key.
    for (const char *block : {"authorization", "tenantsAuthorization", "imapAccountsAuthorization", "oauthClientsAuthorization"}) {
        QString payload;
        EXPECT_TRUE(ReadSignedBlock(JsonStr(answer, QString::fromLatin1(block), QString()), QStringLiteral("jean"),
                                    QStringLiteral("mot de passe"), payload, Key())) << block;
    }
    QString payload;
    ASSERT_TRUE(ReadSignedBlock(JsonStr(answer, QStringLiteral("tenantsAuthorization"), QString()), QStringLiteral("jean"),
                                QStringLiteral("mot de passe"), payload, Key()));
    EXPECT_EQ(ParseJson(payload.toUtf8())["tenants"][0]["tenantId"], "tid");

    // A body holding only the device token is taken as a rights check.
    const TJson check = Post(TJson{{"deviceToken", token.toStdString()}});
    EXPECT_EQ(check["action"], "update");
    // The check answers "update" with a fresh authorization block but no tenants block.
    EXPECT_FALSE(check.contains("tenantsAuthorization"));
    // The check's block is keyed by login and device token instead of the password.
    EXPECT_TRUE(ReadSignedBlock(JsonStr(check, QStringLiteral("authorization"), QString()), QStringLiteral("jean"), token,
                                payload, Key()));
    // SetRightsAction changes the action the next check returns.
    FOrg.SetRightsAction(QStringLiteral("revoke"));
    EXPECT_EQ(Post(TJson{{"deviceToken", token.toStdString()}})["action"], "revoke");

    QStringList kinds;
    for (const auto &e : FOrg.Log())
        kinds << e.Kind;
    // Two directory requests, one sign-in and two checks, logged in the order sent.
    EXPECT_EQ(kinds, (QStringList{"directory", "directory", "signin", "check", "check"}));
}

TEST_F(OrgFixtureTest, ScriptedFaults)
{
    using F = OrgFixture::EFault;
    struct Case
    {
        F Kind;
        int Status;           // expected status
        const char *Outcome;  // what the authorization block gives
    };
    // Each row adds one sign-in fault and expects a status and a block outcome. The outcome is
    // none when the answer has no block, refused when ReadSignedBlock fails, expired when
    // expiresAt has passed, and ok otherwise.
    const Case cases[] = {
        {F::Status, 500, "none"},   {F::TooMany, 429, "none"},      {F::NonJson, 200, "none"},
        {F::WrongKey, 200, "refused"}, {F::Tampered, 200, "refused"}, {F::Expired, 200, "expired"},
        {F::Delay, 200, "ok"},
    };
    for (const Case &c : cases) {
        OrgFixture::TFault fault;
        fault.Kind = c.Kind;
        // The fault targets sign-in, so the SignIn call below is the request that meets it.
        fault.Request = QLatin1String(OrgFixture::KSignIn);
        fault.Delay = std::chrono::milliseconds(50);
        fault.Message = QStringLiteral("Trop de tentatives.");
        FOrg.AddFault(fault);
        int status = 0;
        const TJson answer = SignIn(&status);
        EXPECT_EQ(status, c.Status) << int(c.Kind);
        QString outcome = QStringLiteral("none");
        QString payload;
        if (answer.is_object() && answer.contains("authorization")) {
            const bool ok = ReadSignedBlock(JsonStr(answer, QStringLiteral("authorization"), QString()),
                                            QStringLiteral("jean"), QStringLiteral("mot de passe"), payload, Key());
            // A missing expiresAt reads as 0, which the outcome test treats as never expiring.
            const qint64 expires = ParseJson(payload.toUtf8()).value("expiresAt", qint64(0));
            outcome = !ok ? QStringLiteral("refused")
                          : expires && expires <= QDateTime::currentSecsSinceEpoch() ? QStringLiteral("expired")
                                                                                      : QStringLiteral("ok");
        }
        EXPECT_EQ(outcome, QLatin1String(c.Outcome)) << int(c.Kind);
        // Only the too-many fault is checked for the message every fault carries.
        if (c.Kind == F::TooMany)
            EXPECT_EQ(answer["message"], "Trop de tentatives.");
    }
    // A fault applies to its own kind only, and once.
    OrgFixture::TFault fault;
    // The 200 shows that a check fault leaves sign-in alone and that none of the seven sign-in
    // faults above is left over.
    fault.Request = QLatin1String(OrgFixture::KCheck);
    FOrg.AddFault(fault);
    int status = 0;
    SignIn(&status);
    EXPECT_EQ(status, 200);
}

TEST_F(OrgFixtureTest, WebSpaceStoresEncryptedFilesAndServesThemWithTheKey)
{
    const TJson answer = SignIn();
    const QByteArray key = NewRandomKey();
    const QByteArray content = "contenu du fichier é";
    // The client encrypts with a fresh random key before upload, and PackNamedBlob keeps file name
    // and type inside. The stored blob equals the upload, so the server holds only ciphertext.
    const QByteArray blob = AesCbcEncrypt(PackNamedBlob(QStringLiteral("Rapport é.pdf"), QStringLiteral("application/pdf"), content), key);
    THttpClient http;
    THttpRequest upload;
    upload.Method = QStringLiteral("POST");
    upload.Url = FOrg.UploadUrl();
    // A multipart form: the login, the upload token from the sign-in answer, and the blob as a
    // file part.
    upload.FormParts = {{QStringLiteral("login"), "jean", {}, {}},
                        {QStringLiteral("token"), JsonStr(answer, QStringLiteral("uploadToken"), QString()).toUtf8(), {}, {}},
                        {QStringLiteral("file"), blob, QStringLiteral("blob.bin"), QStringLiteral("application/octet-stream")}};
    const TJson stored = ParseJson(http.Execute(upload).Body);
    ASSERT_TRUE(stored.value("success", false));
    const QString file = JsonStr(stored, QStringLiteral("file"), QString());
    EXPECT_EQ(FOrg.StoredFiles().value(file).Blob, blob);

    // The key travels in download and delete requests as URL-safe Base64 without padding.
    const QString k = QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The fixture decrypts with the key from the link and serves the inner content under its
    // packed type; a wrong key gets 403.
    const THttpResponse got = http.Get(FOrg.Web().Url(QStringLiteral("/download.php?f=")) + file + QStringLiteral("&k=") + k);
    EXPECT_EQ(got.StatusCode, 200);
    EXPECT_EQ(got.Body, content);
    EXPECT_EQ(got.Headers.Value(QStringLiteral("Content-Type")), QStringLiteral("application/pdf"));
    EXPECT_EQ(http.Get(FOrg.Web().Url(QStringLiteral("/download.php?f=")) + file + QStringLiteral("&k=AAAA")).StatusCode, 403);

    // A wrong upload token is refused with 403.
    upload.FormParts[1].Data = "mauvais";
    EXPECT_EQ(http.Execute(upload).StatusCode, 403);

    // Delete takes login, percent-encoded token, file id and key as a URL-encoded form. A second
    // delete of the same file gets 404.
    const QByteArray form = "login=jean&token=" + QUrl::toPercentEncoding(JsonStr(answer, QStringLiteral("uploadToken"), QString()))
                            + "&file=" + file.toUtf8() + "&key=" + k.toUtf8();
    THttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
    EXPECT_TRUE(ParseJson(http.Post(FOrg.Web().Url(QStringLiteral("/delete.php")), form, headers).Body).value("success", false));
    EXPECT_TRUE(FOrg.StoredFiles().isEmpty());
    EXPECT_EQ(http.Post(FOrg.Web().Url(QStringLiteral("/delete.php")), form, headers).StatusCode, 404);
}

TEST_F(OrgFixtureTest, UpdateServerAnnouncesASignedPackage)
{
    // The announced update: version, package file name and package bytes.
    FOrg.SetUpdate(QStringLiteral("1.1.0.10"), QStringLiteral("tolvane-1.1.0.10.tar.gz"), "package bytes");
    THttpClient http;
    const TJson answer = ParseJson(http.Get(FOrg.UpdateUrl() + QStringLiteral("?arch=linux-x86_64")).Body);
    EXPECT_EQ(answer["statut"], 1);
    const QString sha = JsonStr(answer, QStringLiteral("sha256"), QString());
    // The signature covers version and SHA-256 joined by '|' and verifies under the fixture key.
    EXPECT_TRUE(VerifyRsaSignature(QStringLiteral("1.1.0.10|") + sha, JsonStr(answer, QStringLiteral("signature"), QString()),
                                   Key()));
    EXPECT_EQ(http.Get(JsonStr(answer, QStringLiteral("url"), QString())).Body, QByteArray("package bytes"));
    // The fixture logs the arch value sent in the update query.
    EXPECT_EQ(FOrg.Log(QLatin1String(OrgFixture::KUpdate)).first().Request.QueryValue(QStringLiteral("arch")),
              QStringLiteral("linux-x86_64"));
}
