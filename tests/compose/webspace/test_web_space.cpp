// Uploading a large attachment to the organisation's web space and deleting
// it again, against the loopback organisation: what goes out and in which
// order, what the link's key opens, the server's refusals, and the
// addresses the login and token are never sent to.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "TestSigningKey.h"
#include "uAppDatabase.h"
#include "uComposeWebSpace.h"
#include "uException.h"

#include <QUrl>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The fixture registers jean with token up-1 in the loopback organisation and signs the profile in
// with the same pair, so each test starts with credentials the server accepts.
class WebSpaceTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // The organisation accepts only tokens it issued, so this token must match the one SignIn
        // writes below.
        OrgFixture::TUser jean;
        jean.Login = QStringLiteral("jean");
        jean.Password = QStringLiteral("pw");
        jean.UploadToken = QStringLiteral("up-1");
        Org.AddUser(jean);
        SignIn(QStringLiteral("jean"), QStringLiteral("up-1"));
    }
    // SignIn writes the pair that upload and delete read from section App. Tests call it mid-test,
    // including with empty values.
    static void SignIn(const QString &ALogin, const QString &AToken)
    {
        WriteSetting(QStringLiteral("App"), QStringLiteral("Login"), ALogin);
        WriteSetting(QStringLiteral("App"), QStringLiteral("UploadToken"), AToken);
    }
    // The message of what AWork raised; empty when it raised nothing.
    static QString ErrorOf(const std::function<void()> &AWork)
    {
        // Only Exception is caught and any other exception fails the test. A call that returns
        // normally yields an empty string, which tests use to assert success.
        try {
            AWork();
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }
    // The name has accented letters, so its UTF-8 length differs from its character count inside
    // the packed blob.
    TWebSpaceUpload Upload(const QByteArray &AData = QByteArray("%PDF-1.7 rapport"))
    {
        return UploadToWebServer(Org.UploadUrl(), QStringLiteral("Rapport annuel été.pdf"),
                                 QStringLiteral("application/pdf"), AData);
    }

    // Trust is declared before Org, so by C++ member order it is constructed before the
    // organisation fixture and destroyed after it.
    TestPki::ScopedTrust Trust;
    OrgFixture Org;
};

// The packed plain text: u16le name length, name, u16le type length, type, data.
void Unpack(const QByteArray &APlain, QString &AName, QString &AType, QByteArray &AData)
{
    // Two bytes are read little-endian, so 0x18 0x00 gives 24.
    const auto u16 = [&](int AAt) { return int(quint8(APlain[AAt])) | int(quint8(APlain[AAt + 1])) << 8; };
    const int n = u16(0);
    AName = QString::fromUtf8(APlain.mid(2, n));
    // "Rapport annuel été.pdf" has 22 characters but 24 UTF-8 bytes. With n at 24, the type length
    // sits at offsets 26 and 27 and the type starts at 28.
    const int m = u16(2 + n);
    AType = QString::fromUtf8(APlain.mid(4 + n, m));
    // With the 15-byte type "application/pdf" the data starts at 4 + 24 + 15 = 43.
    AData = APlain.mid(4 + n + m);
}

} // namespace

// Checks the multipart form and the link, then decrypts the stored blob with the link's key to
// recover the name, type and content.
TEST_F(WebSpaceTest, UploadSendsLoginTokenAndABlobTheLinkKeyOpens)
{
    const QByteArray data = QByteArray("%PDF-1.7\n") + QByteArray(70000, '\xA7');
    const TWebSpaceUpload up = Upload(data);

    const QList<OrgFixture::TLogEntry> log = Org.Log(OrgFixture::KUpload);
    ASSERT_EQ(log.size(), 1);
    const QList<TFixtureFormPart> &parts = log[0].Request.FormParts;
    // The parts come in the order login, token, file. The file part carries only a neutral name
    // and octet-stream type, so the real name and type travel only inside the encrypted blob.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].Name, "login");
    EXPECT_EQ(parts[0].Data, "jean");
    EXPECT_TRUE(parts[0].FileName.isEmpty());
    EXPECT_EQ(parts[1].Name, "token");
    EXPECT_EQ(parts[1].Data, "up-1");
    EXPECT_EQ(parts[2].Name, "file");
    EXPECT_EQ(parts[2].FileName, "blob.bin");
    EXPECT_EQ(parts[2].ContentType, "application/octet-stream");

    // The link names the file the server gave and carries the key.
    EXPECT_EQ(up.File, "f0001.bin");
    // 32 key bytes in base64url without padding make 43 characters, since 32 × 4 / 3 rounds up to
    // 43.
    EXPECT_EQ(up.Key.size(), 43);
    // With no '+', '/' or '=', the key can sit in the query unescaped.
    EXPECT_FALSE(up.Key.contains(QRegularExpression(QStringLiteral("[+/=]"))));
    const QUrl link(up.Link);
    EXPECT_EQ(link.scheme(), "https");
    EXPECT_EQ(link.path(), "/download.php");
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("f")), up.File);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("k")), up.Key);

    // The blob is the IV and the ciphertext of the packed file under that key.
    const QByteArray blob = parts[2].Data;
    // The organisation kept exactly the posted bytes under the name it returned.
    EXPECT_EQ(Org.StoredFiles().value(up.File).Blob, blob);
    // The blob is whole 16-byte blocks. Here the plaintext is 43 header bytes plus 70009 data
    // bytes, 70052 in all, which is not a multiple of 16.
    EXPECT_EQ(blob.size() % 16, 0);
    bool ok = false;
    // The link's key must be decoded with the URL-safe alphabet it was written in.
    const QByteArray key = QByteArray::fromBase64(up.Key.toLatin1(), QByteArray::Base64UrlEncoding);
    ASSERT_EQ(key.size(), 32);
    const QByteArray plain = testcrypto::AesCbcDecrypt(blob, key, &ok);
    // ok is asserted first, so a failed decryption stops the test before Unpack indexes into the
    // result.
    ASSERT_TRUE(ok);
    QString name, type;
    QByteArray bytes;
    Unpack(plain, name, type, bytes);
    EXPECT_EQ(name, QStringLiteral("Rapport annuel été.pdf"));
    EXPECT_EQ(type, "application/pdf");
    EXPECT_EQ(bytes, data);

    // Every upload draws a key of its own.
    const TWebSpaceUpload second = Upload(data);
    // The same file and data get a fresh key, so keys are drawn per upload, not derived from the
    // content.
    EXPECT_NE(second.Key, up.Key);
    // Past the first 16 bytes, the IV, the ciphertexts differ too.
    EXPECT_NE(Org.StoredFiles().value(second.File).Blob.mid(16), blob.mid(16));
}

TEST_F(WebSpaceTest, DeleteSendsTheFormAndRemovesTheFile)
{
    const TWebSpaceUpload up = Upload();
    ASSERT_TRUE(Org.StoredFiles().contains(up.File));
    DeleteWebServerFile(Org.UploadUrl(), up.File, up.Key);
    EXPECT_FALSE(Org.StoredFiles().contains(up.File));
    const QList<OrgFixture::TLogEntry> log = Org.Log(OrgFixture::KDelete);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].Request.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The body is a URL-encoded form in the order login, token, file, key. The file name and key
    // need no escaping because both use only URL-safe characters.
    EXPECT_EQ(log[0].Request.Body, "login=jean&token=up-1&file=" + up.File.toUtf8() + "&key=" + up.Key.toUtf8());
    // A second delete of the same file is refused with the server's text.
    EXPECT_EQ(ErrorOf([&] { DeleteWebServerFile(Org.UploadUrl(), up.File, up.Key); }), "Fichier introuvable.");
}

TEST_F(WebSpaceTest, ServerAnswersBecomeTheUsersErrors)
{
    // Trimmed, the page is 12 + 400 + 14 = 426 characters. The expected message keeps only the
    // first 300: "<html><body>" and 288 x's.
    const QByteArray page = "  <html><body>" + QByteArray(400, 'x') + "</body></html>\n";
    struct Case
    {
        const char *Path;
        TFixtureResponse Answer;
        QString Expected;
    };
    // The rows cover success without a usable file name, a server error text passed on verbatim,
    // failure without text giving the status code, and the string "true" not counting as success.
    // They also cover bodies that are not a JSON object.
    const Case cases[] = {
        {"/upload.php", TFixtureResponse::Json(200, R"({"success": true})"), "Reponse du serveur sans nom de fichier."},
        {"/upload.php", TFixtureResponse::Json(200, R"({"success": true, "file": ""})"),
         "Reponse du serveur sans nom de fichier."},
        {"/upload.php", TFixtureResponse::Json(413, R"({"success": false, "error": "Quota dépassé."})"), "Quota dépassé."},
        {"/upload.php", TFixtureResponse::Json(500, R"({"success": false})"), "Echec de l'envoi (code 500)."},
        {"/upload.php", TFixtureResponse::Json(200, R"({"success": "true", "file": "x"})"), "Echec de l'envoi (code 200)."},
        {"/upload.php", TFixtureResponse::Text(502, page, "text/html"),
         "Reponse invalide du serveur d'upload (code 502) : " + QString::fromUtf8(page.trimmed().left(300))},
        {"/upload.php", TFixtureResponse::Json(200, R"(["success"])"),
         "Reponse invalide du serveur d'upload (code 200) : [\"success\"]"},
        {"/delete.php", TFixtureResponse::Json(500, R"({"success": false})"), "Echec de la suppression (code 500)."},
        {"/delete.php", TFixtureResponse::Json(403, R"({"error": "Clé refusée."})"), "Clé refusée."},
        {"/delete.php", TFixtureResponse::Text(200, "OK"), "Reponse invalide du serveur d'upload (code 200) : OK"},
    };
    for (const Case &c : cases) {
        Org.Web().Script(QStringLiteral("POST"), QString::fromLatin1(c.Path), c.Answer);
        const QString error = ErrorOf([&] {
            // Upload rows run a full upload. Delete rows send placeholder values, since only the
            // scripted answer matters.
            if (QLatin1String(c.Path) == QLatin1String("/upload.php"))
                Upload();
            else
                DeleteWebServerFile(Org.UploadUrl(), QStringLiteral("f0001.bin"), QStringLiteral("k"));
        });
        EXPECT_EQ(error, c.Expected) << c.Path << " " << c.Answer.Body.constData();
    }
    // No scripted answer led to a stored file.
    EXPECT_TRUE(Org.StoredFiles().isEmpty());

    // The organisation refuses a token it did not give.
    SignIn(QStringLiteral("jean"), QStringLiteral("up-2"));
    // The same login with a token the organisation never issued is refused by the server, not by a
    // local check.
    EXPECT_EQ(ErrorOf([&] { Upload(); }), "Jeton d'upload refusé.");
}

// Missing credentials fail locally before any request. An http address is refused before anything
// is sent, even when reached through a redirect.
TEST_F(WebSpaceTest, NothingLeavesWithoutLoginAndTokenOrToAnAddressThatIsNotHttps)
{
    const QString missing = QStringLiteral("Jeton d'upload indisponible - reconnectez-vous a l'application.");
    // One case has an empty login and the other an empty token, and both give the same message for
    // upload and delete.
    for (const auto &[login, token] : {std::pair{"", "up-1"}, std::pair{"jean", ""}}) {
        SignIn(QString::fromLatin1(login), QString::fromLatin1(token));
        EXPECT_EQ(ErrorOf([&] { Upload(); }), missing) << login << "/" << token;
        EXPECT_EQ(ErrorOf([&] { DeleteWebServerFile(Org.UploadUrl(), QStringLiteral("f"), QStringLiteral("k")); }), missing);
    }
    // The organisation logged no request at all, so the check happens before connecting.
    EXPECT_TRUE(Org.Log().isEmpty());
    SignIn(QStringLiteral("jean"), QStringLiteral("up-1"));

    // A plain http endpoint never sees the login and token.
    FixtureOptions plain;
    plain.Tls = false;
    HttpsFixture http(plain);
    // The http fixture answers success by default, so any success here would mean the request went
    // out.
    http.SetDefault([](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"success": true, "file": "x"})"); });
    const QString refused = QStringLiteral("Adresse de l'espace web refusée (https obligatoire).");
    EXPECT_EQ(ErrorOf([&] {
                  UploadToWebServer(http.Url(QStringLiteral("/upload.php")), QStringLiteral("a.pdf"),
                                    QStringLiteral("application/pdf"), "x");
              }),
              refused);
    EXPECT_EQ(ErrorOf([&] { DeleteWebServerFile(http.Url(QStringLiteral("/upload.php")), QStringLiteral("f"), QStringLiteral("k")); }),
              refused);
    // The refusal depends only on the address: the same credentials still upload over https.
    EXPECT_EQ(ErrorOf([&] { Upload(); }), QString()); // the same profile, over https
    // f0001.bin is the first name the organisation hands out, created by the upload just above.
    ASSERT_EQ(ErrorOf([&] { DeleteWebServerFile(Org.UploadUrl(), QStringLiteral("f0001.bin"), QStringLiteral("k")); }), QString());

    // Nor does a redirect down to http.
    for (const char *path : {"/upload.php", "/delete.php"})
        Org.Web().Script(QStringLiteral("POST"), QString::fromLatin1(path),
                         TFixtureResponse::Text(307, "").WithHeader("Location", http.Url(QString::fromLatin1(path)).toUtf8()));
    // The 307 to the http fixture is not followed; it is reported as an unusable answer with its
    // code.
    EXPECT_TRUE(ErrorOf([&] { Upload(); }).startsWith(QStringLiteral("Reponse invalide du serveur d'upload (code 307)")));
    EXPECT_TRUE(ErrorOf([&] { DeleteWebServerFile(Org.UploadUrl(), QStringLiteral("f"), QStringLiteral("k")); })
                    .startsWith(QStringLiteral("Reponse invalide du serveur d'upload (code 307)")));
    // The http fixture received nothing, neither the refused direct calls nor the redirected ones.
    EXPECT_TRUE(http.Requests().isEmpty());
}
