// Signed blocks of the organisation server: opening, verifying, and the
// rights check's reader, with keys made at set-up.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "TestSigningKey.h"
#include "uAppInfo.h"
#include "uDataRoot.h"
#include "uSignedBlock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// The payload signed throughout; readers must return it byte for byte.
const QByteArray KPayload = R"({"allowedMailboxes":["a@b.fr"],"mailboxRestrictions":{}})";

// A single signing key, made on the first call and shared by every test here.
const TestSigningKey &Key()
{
    static TestSigningKey key;
    return key;
}

TRsaPublicKey PublicKey()
{
    return RsaPublicKeyFromText(Key().PublicKeyText());
}

// A fixed IV keeps the wrong-key cases below deterministic: a wrong key
// passes the padding check for about one ciphertext in 256.
QString Encrypt(const QByteArray &APlain, const QString &AFirst, const QString &ASecond)
{
    // The AES key is the SHA-256 of both parts joined by ':'. The openssl test below uses the same
    // derivation to make a block the reader opens.
    const QByteArray key = testcrypto::Sha256((AFirst + QLatin1Char(':') + ASecond).toUtf8());
    return QString::fromLatin1(testcrypto::AesCbcEncrypt(APlain, key, QByteArray(16, '\x2a')).toBase64());
}

// Why the reader refused a block: the step that failed.
QString Failure(const QString &ABlock, const QString &AFirst, const QString &ASecond)
{
    QString plain;
    try {
        // DecryptAesBlock raises ESignedBlockError when the block cannot be opened. Its message,
        // after "decrypt: ", lets the rows tell which step failed.
        plain = DecryptAesBlock(ABlock, AFirst, ASecond);
    } catch (const ESignedBlockError &e) {
        return QStringLiteral("decrypt: ") + e.Message();
    }
    QString payload;
    // Once the block opens, ReadSignedBlock decides between ok and refused, so every later refusal
    // reads the same.
    return ReadSignedBlock(ABlock, AFirst, ASecond, payload, PublicKey()) ? QStringLiteral("ok")
                                                                            : QStringLiteral("refused");
}

} // namespace

TEST(SignedBlock, OpensAndVerifiesTheServersBlock)
{
    // A non-ASCII password as key part still opens the block and returns the payload unchanged.
    const QString block = Key().MakeBlock(KPayload, QStringLiteral("jean.dupont"), QStringLiteral("pässwörd"));
    QString payload;
    EXPECT_TRUE(ReadSignedBlock(block, QStringLiteral("jean.dupont"), QStringLiteral("pässwörd"), payload, PublicKey()));
    EXPECT_EQ(payload.toUtf8(), KPayload);
}

TEST(SignedBlock, RefusalsTellTheStepThatFailed)
{
    const QString login = QStringLiteral("jean"), password = QStringLiteral("secret");
    // The single message for bytes that cannot be turned into plaintext, whatever the cause.
    const QString decryptFailed = QStringLiteral("decrypt: Déchiffrement AES échoué - mot de passe incorrect ou données corrompues");
    const QString goodSig = Key().SignBase64(KPayload);
    // Builds a block's plaintext: a JSON object holding the payload as a string with its quotes
    // escaped, plus the Base64 signature.
    auto plain = [](const QByteArray &APayload, const QString &ASig) {
        return QByteArray(R"({"payload":)") + '"' + QByteArray(APayload).replace('"', "\\\"") + R"(","signature":")"
               + ASig.toLatin1() + "\"}";
    };
    struct Case
    {
        const char *Name;
        QString Block;
        QString Second;      // the key's second part used to open it
        QString Expected;    // prefix of Failure()
    };
    // Too short or wrongly keyed blocks fail at decryption: 16 bytes is only an IV, 17 leaves one
    // byte short of a cipher block, and a new device token no longer opens an old one's block.
    // Blocks that open but carry a bad signature, non-JSON, or a non-string payload are refused.
    // The signature covers the exact payload bytes, so one added space breaks it.
    const Case cases[] = {
        {"16 decoded bytes", QString::fromLatin1(QByteArray(16, 'x').toBase64()), password,
         QStringLiteral("decrypt: Bloc chiffré trop court (IV manquant).")},
        {"17 decoded bytes", QString::fromLatin1(QByteArray(17, 'x').toBase64()), password, decryptFailed},
        {"wrong password", Encrypt(plain(KPayload, QStringLiteral("c2ln")), login, password), QStringLiteral("autre"),
         decryptFailed},
        {"old device token", Encrypt(plain(KPayload, QStringLiteral("c2ln")), login, QStringLiteral("device-1")),
         QStringLiteral("device-2"), decryptFailed},
        {"one space added to the payload", Encrypt(plain(QByteArray(KPayload).insert(1, ' '), goodSig), login, password),
         password, QStringLiteral("refused")},
        {"empty signature", Encrypt(plain(KPayload, QString()), login, password), password, QStringLiteral("refused")},
        {"signature not Base64", Encrypt(plain(KPayload, QStringLiteral("@@@")), login, password), password,
         QStringLiteral("refused")},
        {"plaintext not JSON", Encrypt("payload=1", login, password), password, QStringLiteral("refused")},
        {"payload not a text", Encrypt(R"({"payload":{"a":1},"signature":")" + goodSig.toLatin1() + "\"}", login, password),
         password, QStringLiteral("refused")},
        {"bad Base64", QStringLiteral("AAAA*AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), password, decryptFailed},
        // Bytes that end inside a UTF-8 sequence are no text either: the cut
        // character is never dropped silently.
        {"plaintext cut inside a character", Encrypt("{\"\xf0", login, password), password, decryptFailed},
        {"plaintext cut after two bytes of the euro sign", Encrypt(R"({"payload":"5 )" "\xe2\x82", login, password),
         password,
         decryptFailed},
        {"intact", Encrypt(plain(KPayload, goodSig), login, password), password, QStringLiteral("ok")},
    };
    // The message is computed again only so the failure output can show it.
    for (const Case &c : cases)
        EXPECT_TRUE(Failure(c.Block, login, c.Second).startsWith(c.Expected))
            << c.Name << ": " << Failure(c.Block, login, c.Second).toStdString();
}

// With a wrong key the padding check alone lets about one block in 256
// through, as unreadable bytes: each such opening must fail like the others,
// or a sign-in with a wrong password loses the reason of a refusal.
TEST(SignedBlock, AWrongKeyNeverOpensABlock)
{
    const QString login = QStringLiteral("jean");
    const QString block = Encrypt(KPayload, login, QStringLiteral("secret"));
    QStringList opened;
    // 2048 wrong passwords against one block. At about one in 256, some 8 would pass the padding
    // check alone, so a reader that let such bytes through would be caught here.
    for (int i = 0; i < 2048; ++i) {
        const QString wrong = QStringLiteral("autre-%1").arg(i);
        // A wrong key whose result is not the decrypt failure is collected and named in the
        // failure output.
        if (!Failure(block, login, wrong).startsWith(QStringLiteral("decrypt: Déchiffrement AES échoué")))
            opened << wrong;
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char(' ')).toStdString();
    // Nor does the right key open bytes that are no text.
    EXPECT_TRUE(Failure(Encrypt("\xff\xfe\x80 pas du texte", login, QStringLiteral("secret")), login,
                        QStringLiteral("secret"))
                    .startsWith(QStringLiteral("decrypt: Déchiffrement AES échoué")));
}

TEST(SignedBlock, ReaderNeverRaisesAndKeepsThePayloadItRead)
{
    QString payload = QStringLiteral("stale");
    // An empty block is refused and the stale payload cleared, so a caller never keeps an earlier
    // payload after a failure.
    EXPECT_FALSE(ReadSignedBlock(QString(), QStringLiteral("a"), QStringLiteral("b"), payload, PublicKey()));
    EXPECT_TRUE(payload.isEmpty());

    // Signed with another key: the payload is there, the answer is no.
    TestSigningKey other;
    const QString block = other.MakeBlock(KPayload, QStringLiteral("a"), QStringLiteral("b"));
    // The block opens and the payload is filled in, yet the answer is false, so callers must check
    // the result before using the payload.
    EXPECT_FALSE(ReadSignedBlock(block, QStringLiteral("a"), QStringLiteral("b"), payload, PublicKey()));
    EXPECT_EQ(payload.toUtf8(), KPayload);

    // A key that cannot be imported: no exception, no.
    EXPECT_FALSE(ReadSignedBlock(Key().MakeBlock(KPayload, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"),
                                 QStringLiteral("b"), payload, TRsaPublicKey{QStringLiteral("XYZ"), QStringLiteral("01")}));
}

TEST(SignedBlock, VerifierRaisesOnlyForAKeyItCannotImport)
{
    // Signs text shaped like an update announcement, a version and a digest joined by '|'.
    const QString sig = Key().SignBase64("1.2.0|abc");
    EXPECT_TRUE(VerifyRsaSignature(QStringLiteral("1.2.0|abc"), sig, PublicKey()));
    EXPECT_FALSE(VerifyRsaSignature(QStringLiteral("1.2.0|abd"), sig, PublicKey()));
    EXPECT_FALSE(VerifyRsaSignature(QStringLiteral("1.2.0|abc"), QString(), PublicKey()));
    // Three keys that cannot be imported: a modulus with a non-hex digit, an empty exponent, and a
    // non-hex modulus. Each raises the import error instead of returning false.
    for (const TRsaPublicKey &bad : {TRsaPublicKey{QStringLiteral("ABCX"), QStringLiteral("010001")},
                                     TRsaPublicKey{Key().ModulusHex(), QString()},
                                     TRsaPublicKey{QStringLiteral("zz"), QStringLiteral("03")}})
        EXPECT_TRUE(testenv::ErrorOf<ESignedBlockError>([&] { VerifyRsaSignature(QStringLiteral("x"), sig, bad); })
                        .startsWith(QStringLiteral("Import de la clé publique RSA échoué (0x")));
}

// A block made with the openssl command line, as an organisation's server
// scripts might make it, opens and verifies.
TEST(SignedBlock, BlockMadeByTheOpensslCommandOpens)
{
    auto dir = testenv::MakeTempDir();
    const QString d = dir->path();
    auto write = [&](const QString &AName, const QByteArray &AData) {
        QFile f(d + QLatin1Char('/') + AName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    };
    auto run = [&](const QStringList &AArgs) {
        QByteArray out;
        // Runs openssl in the temporary directory; a non-zero exit fails the test and prints its
        // output.
        EXPECT_EQ(testenv::RunProgram(QStringLiteral("/usr/bin/openssl"), AArgs, &out, d), 0) << out.toStdString();
        return out;
    };
    run({QStringLiteral("genrsa"), QStringLiteral("-out"), QStringLiteral("key.pem"), QStringLiteral("2048")});
    // -modulus prints "Modulus=" followed by hex; the part after '=' is the modulus as
    // TRsaPublicKey takes it.
    const QString modulus = QString::fromLatin1(
        run({QStringLiteral("rsa"), QStringLiteral("-in"), QStringLiteral("key.pem"), QStringLiteral("-noout"),
             QStringLiteral("-modulus")}).trimmed()).section(QLatin1Char('='), 1);
    const QByteArray payload = R"({"oauthClients":[{"provider":"google","clientId":"c é"}],"expiresAt":4102444800})";
    write(QStringLiteral("payload.txt"), payload);
    // dgst -sha256 -sign writes a raw signature over the payload file's exact bytes,
    // Base64-encoded below.
    run({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), QStringLiteral("key.pem"),
         QStringLiteral("-out"), QStringLiteral("sig.bin"), QStringLiteral("payload.txt")});
    QFile sigFile(d + QStringLiteral("/sig.bin"));
    ASSERT_TRUE(sigFile.open(QIODevice::ReadOnly));
    const QByteArray signature = sigFile.readAll().toBase64();
    write(QStringLiteral("plain.json"),
          R"({"payload":")" + QByteArray(payload).replace('"', "\\\"") + R"(","signature":")" + signature + "\"}");
    // The key is the SHA-256 of login:password. It is passed as hex with -K and -iv, so openssl's
    // own password derivation is not used; enc adds its standard padding.
    const QByteArray key = testcrypto::Sha256("marie:mot de passe");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    run({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
         QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()), QStringLiteral("-in"), QStringLiteral("plain.json"),
         QStringLiteral("-out"), QStringLiteral("cipher.bin")});
    QFile cipher(d + QStringLiteral("/cipher.bin"));
    ASSERT_TRUE(cipher.open(QIODevice::ReadOnly));
    // A block is the IV followed by the ciphertext, in Base64.
    const QString block = QString::fromLatin1((iv + cipher.readAll()).toBase64());

    QString read;
    EXPECT_TRUE(ReadSignedBlock(block, QStringLiteral("marie"), QStringLiteral("mot de passe"), read,
                                TRsaPublicKey{modulus, QStringLiteral("010001")}));
    EXPECT_EQ(read.toUtf8(), payload);
}

class OrganisationKeyTest : public ProfileTest
{
};

// The keys come from app.ini with the built-in key as default, never from the
// profile's settings.
TEST_F(OrganisationKeyTest, KeysComeFromAppIniWithTheBuiltInDefault)
{
    // With no app.ini, both keys fall back to the built-in one; its 512 hex digits make a 2048-bit
    // modulus.
    EXPECT_EQ(RsaPublicKeyText(OrganisationPublicKey()), kBuiltInOrganisationPublicKey);
    EXPECT_EQ(RsaPublicKeyText(UpdatePublicKey()), kBuiltInOrganisationPublicKey);
    EXPECT_EQ(OrganisationPublicKey().ModulusHex.size(), 512);

    const QString block = Key().MakeBlock(KPayload, QStringLiteral("a"), QStringLiteral("b"));
    QString payload;
    // With no key argument the organisation key is used, and the test key's block fails under the
    // built-in one.
    EXPECT_FALSE(ReadSignedBlock(block, QStringLiteral("a"), QStringLiteral("b"), payload));
    {
        // The braces end the QSettings scope, which writes app.ini before the reads below.
        QDir().mkpath(EnsureDataRootDir());
        QSettings ini(QDir(DataRootDir()).filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Organisation/PublicKey"), Key().PublicKeyText());
    }
    EXPECT_TRUE(ReadSignedBlock(block, QStringLiteral("a"), QStringLiteral("b"), payload));
    EXPECT_TRUE(VerifyRsaSignature(QStringLiteral("x"), Key().SignBase64("x")));
    // Only Organisation/PublicKey was written, so the update key stays built in.
    EXPECT_EQ(RsaPublicKeyText(UpdatePublicKey()), kBuiltInOrganisationPublicKey);
}

// A key as an administrator may write it in app.ini, for signed blocks and
// update announcements alike: the exponent as openssl prints it ("10001", an
// odd number of digits) is the same key as "010001"; what cannot be read is
// said unreadable, never taken for a bad signature.
TEST_F(OrganisationKeyTest, KeysAreReadWhateverTheirNumberOfDigits)
{
    const QString modulus = Key().ModulusHex();
    // The test key's exponent is 010001, so "10001" below is the same number without its leading
    // zero.
    ASSERT_EQ(Key().ExponentHex(), QStringLiteral("010001"));
    struct Case
    {
        QString Text;
        bool Readable;
    };
    // Readable rows vary exponent digits, letter case, a leading zero on the modulus, and spaces
    // around the parts. Unreadable rows have a non-hex digit, a 0x prefix, an empty or missing
    // exponent, an empty modulus, or no text.
    const Case cases[] = {
        {modulus + QStringLiteral(":010001"), true},
        {modulus + QStringLiteral(":10001"), true},
        {modulus.toLower() + QStringLiteral(":10001"), true},
        {QStringLiteral("0") + modulus + QStringLiteral(":10001"), true},  // a leading zero digit, 513 digits
        {QStringLiteral("  ") + modulus + QStringLiteral(" : 10001  "), true},
        {modulus + QStringLiteral(":1000G"), false},
        {modulus + QStringLiteral(":0x10001"), false},
        {modulus + QStringLiteral(":"), false},
        {modulus, false},
        {QStringLiteral(":10001"), false},
        {QString(), false},
    };
    const QString sig = Key().SignBase64("1.2.0|abc");
    QDir().mkpath(EnsureDataRootDir());
    for (const Case &c : cases) {
        // Traces each row by its last 12 characters, which include the exponent part.
        SCOPED_TRACE(c.Text.right(12).toStdString());
        {
            // Both entries get the same text, so each row is checked against both keys; the scope
            // writes them before they are read.
            QSettings ini(AppIniFile(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Organisation/PublicKey"), c.Text);
            ini.setValue(QStringLiteral("Update/PublicKey"), c.Text);
        }
        for (const TRsaPublicKey &key : {OrganisationPublicKey(), UpdatePublicKey()}) {
            // A readable key verifies like the original. An unreadable one raises the import error
            // rather than passing for a bad signature.
            EXPECT_EQ(RsaPublicKeyReadable(key), c.Readable);
            if (c.Readable) {
                EXPECT_TRUE(VerifyRsaSignature(QStringLiteral("1.2.0|abc"), sig, key));
                EXPECT_FALSE(VerifyRsaSignature(QStringLiteral("1.2.0|abd"), sig, key));
            } else {
                EXPECT_TRUE(testenv::ErrorOf<ESignedBlockError>([&] { VerifyRsaSignature(QStringLiteral("x"), sig, key); })
                                .startsWith(QStringLiteral("Import de la clé publique RSA échoué (0x")));
            }
        }
    }
}

// The installation names its directory and update server in app.ini (https only).
TEST_F(OrganisationKeyTest, DirectoryAndUpdateAddressesComeFromAppIni)
{
    {
        QSettings ini(QDir(EnsureDataRootDir()).filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Organisation/DirectoryUrl"), QStringLiteral("https://annuaire.test/directory.php"));
        // An http update address is refused, so the built-in one stays; the https directory
        // address is taken.
        ini.setValue(QStringLiteral("Update/Url"), QStringLiteral("http://maj.test/update.php"));
    }
    // InitServerUrls reads both addresses from app.ini; ResetServerUrls at the end restores the
    // defaults for later tests.
    InitServerUrls();
    EXPECT_EQ(GDirectoryServerUrl(), QStringLiteral("https://annuaire.test/directory.php"));
    EXPECT_EQ(GUpdateServerUrl(), kBuiltInUpdateServerUrl);
    ResetServerUrls();
}
