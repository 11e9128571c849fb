/*
 * Checks the file-encryption helpers against fixed vectors and the openssl command-line tool:
 * PBKDF2 key derivation, AES-CBC output made of a 16-byte IV followed by the ciphertext, the sizes
 * that padding gives, the messages of failed decryption, and the byte layout of a named blob. Hex
 * builds byte inputs, and ErrorOf turns a thrown Exception into its message so error cases can be
 * compared as text. The tests that run openssl need that program on the PATH.
 */
#include "uFileCrypto.h"
#include "TestEnv.h"
#include "uException.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *AHex)
{
    return QByteArray::fromHex(AHex);
}

// Only the project's Exception is caught, so any other exception ends the test; when nothing is
// thrown, the placeholder text is returned so the comparison fails with a readable value.
QString ErrorOf(const std::function<void()> &AFn)
{
    try {
        AFn();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<aucune erreur>");
}

// Runs "openssl enc" on AInput with key and IV in hex.
QByteArray OpenSslEnc(bool ADecrypt, const QByteArray &AKey, const QByteArray &AIv, const QByteArray &AInput)
{
    QProcess p;
    // The cipher name follows the key length: 16 bytes give -aes-128-cbc, 24 give -aes-192-cbc and
    // 32 give -aes-256-cbc.
    const QString cipher = QStringLiteral("-aes-%1-cbc").arg(AKey.size() * 8);
    QStringList args{"enc", cipher, "-K", QString::fromLatin1(AKey.toHex()), "-iv", QString::fromLatin1(AIv.toHex())};
    if (ADecrypt)
        args << "-d";
    p.start("openssl", args);
    // With -K and -iv given as raw hex, openssl adds no salt or header, so its output is the bare
    // ciphertext and callers add or strip the IV themselves.
    p.write(AInput);
    // Closing the write channel marks the end of input; without it openssl keeps waiting for data
    // until the 30 s limit.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

TEST(FileCryptoTest, Pbkdf2MatchesPublishedVectors)
{
    struct
    {
        const char *password, *salt;
        int iterations, length;
        const char *key;
    } cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"password", "salt", 0, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"}, // below 1 acts as 1
        {"password", "salt", -5, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
    };
    // Lengths 40 and 64 are longer than one 32-byte block, so these cases check that output blocks
    // are joined and cut to the length asked for.
    for (const auto &c : cases)
        EXPECT_EQ(DeriveKeyPbkdf2(QString::fromUtf8(c.password), c.salt, c.iterations, c.length).toHex(), QByteArray(c.key))
            << c.password << " " << c.iterations;
    EXPECT_TRUE(DeriveKeyPbkdf2("password", "salt", 1, 0).isEmpty());
}

TEST(FileCryptoTest, Pbkdf2OfTheExportMatchesOpenSsl)
{
    // the export's parameters, with a non-ASCII password: its UTF-8 bytes are the key
    const QString password = QString::fromUtf8("Mot de passe été ✓");
    const QByteArray salt = Hex("00ff10203040506070808090a0b0c0d0");
    QProcess p;
    p.start("openssl", {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                        "hexpass:" + QString::fromLatin1(password.toUtf8().toHex()), "-kdfopt",
                        "hexsalt:" + QString::fromLatin1(salt.toHex()), "-kdfopt", "iter:200000", "PBKDF2"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // openssl kdf prints the key as colon-separated hex, so trimming and removing the colons
    // leaves plain hex for fromHex.
    const QByteArray expected = QByteArray::fromHex(p.readAllStandardOutput().trimmed().replace(":", ""));
    ASSERT_EQ(expected.size(), 32);
    EXPECT_EQ(DeriveKeyPbkdf2(password, salt, 200000, 32), expected);
}

TEST(FileCryptoTest, AesCbcInteroperatesWithOpenSsl)
{
    // 19 bytes repeated 7 times plus a NUL give 134 bytes, not a multiple of 16, so both sides
    // must agree on padding, and the NUL checks that binary bytes pass through.
    const QByteArray data = QByteArray("Données du profil ").repeated(7) + QByteArray(1, '\0');
    for (int keySize : {16, 24, 32}) {
        const QByteArray key = RandomBytes(keySize);
        // ours -> openssl
        const QByteArray enc = AesCbcEncrypt(data, key);
        // Our output is split so that openssl gets the first 16 bytes as the IV and the rest as
        // ciphertext.
        EXPECT_EQ(OpenSslEnc(true, key, enc.left(16), enc.mid(16)), data) << keySize;
        // openssl -> ours
        const QByteArray iv = RandomBytes(16);
        EXPECT_EQ(AesCbcDecrypt(iv + OpenSslEnc(false, key, iv, data), key), data) << keySize;
    }
}

TEST(FileCryptoTest, SizesAndFreshIv)
{
    const QByteArray key = NewRandomKey();
    ASSERT_EQ(key.size(), 32);
    struct
    {
        int plain, encrypted;
    } sizes[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {17, 48}, {1000, 1024}};
    for (const auto &s : sizes) {
        const QByteArray plain = RandomBytes(s.plain);
        EXPECT_EQ(plain.size(), s.plain);
        const QByteArray enc = AesCbcEncrypt(plain, key);
        // The size is 16 bytes of IV plus the plaintext padded to the next whole block, and an
        // aligned plaintext gains a full block: 15 gives 16 + 16 = 32, 16 gives 16 + 32 = 48, 1000
        // gives 16 + 1008 = 1024.
        EXPECT_EQ(enc.size(), s.encrypted) << s.plain;
        EXPECT_EQ(AesCbcDecrypt(enc, key), plain) << s.plain;
    }
    EXPECT_NE(AesCbcEncrypt("même", key), AesCbcEncrypt("même", key));
    EXPECT_TRUE(RandomBytes(0).isEmpty());
    EXPECT_NE(NewRandomKey(), key);
}

TEST(FileCryptoTest, ErrorsCarryTheirMessages)
{
    const QByteArray key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray otherKey = Hex("ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray iv = Hex("0f0e0d0c0b0a09080706050403020100");
    // made once with openssl under "key"; under "otherKey" its padding is not valid
    const QByteArray underKey = iv + OpenSslEnc(false, key, iv, "exporter le profil");
    ASSERT_EQ(AesCbcDecrypt(underKey, key), "exporter le profil");

    const QString wrong = QString::fromUtf8("Mot de passe incorrect ou fichier corrompu.");
    // Input shorter than the 16-byte IV gets the too-short message; every longer input that fails
    // to decrypt, whether it is the IV alone, off the block size, a block short or under the other
    // key, gets the same wrong-password message.
    struct
    {
        const char *what;
        std::function<void()> fn;
        QString message;
    } cases[] = {
        {"15 bytes", [&] { AesCbcDecrypt(RandomBytes(15), key); }, QString::fromUtf8("Données chiffrées invalides (trop courtes).")},
        {"empty", [&] { AesCbcDecrypt(QByteArray(), key); }, QString::fromUtf8("Données chiffrées invalides (trop courtes).")},
        {"IV only", [&] { AesCbcDecrypt(RandomBytes(16), key); }, wrong},
        {"not whole blocks", [&] { AesCbcDecrypt(underKey.left(underKey.size() - 1), key); }, wrong},
        {"truncated by a block", [&] { AesCbcDecrypt(underKey.left(underKey.size() - 16), key); }, wrong},
        {"wrong key", [&] { AesCbcDecrypt(underKey, otherKey); }, wrong},
        {"bad key length on encryption", [&] { AesCbcEncrypt("x", RandomBytes(31)); },
         QString::fromUtf8("Création de la clé AES échouée (0x%1).")},
        {"bad key length on decryption", [&] { AesCbcDecrypt(underKey, QByteArray()); },
         QString::fromUtf8("Création de la clé AES échouée (0x%1).")},
    };
    // Messages holding %1 end in an error code that varies, so only the text before %1 is compared
    // and the tail must be "(0x", eight uppercase hex digits and ")."; the other messages must
    // match exactly.
    for (const auto &c : cases) {
        const QString got = ErrorOf(c.fn);
        if (c.message.contains("%1")) {
            const QString prefix = c.message.left(c.message.indexOf("%1"));
            EXPECT_TRUE(got.startsWith(prefix)) << c.what << ": " << got.toStdString();
            EXPECT_TRUE(QRegularExpression("\\(0x[0-9A-F]{8}\\)\\.$").match(got).hasMatch()) << got.toStdString();
        } else {
            EXPECT_EQ(got, c.message) << c.what;
        }
    }
}

TEST(FileCryptoTest, NamedBlobLayout)
{
    // The name and the type are each preceded by their UTF-8 length as two little-endian bytes,
    // and the data follows without a length; empty name and type give four zero bytes.
    EXPECT_EQ(PackNamedBlob("", "", "data"), QByteArray("\0\0\0\0data", 8));
    // été.pdf takes 9 UTF-8 bytes because each é takes two, and application/pdf takes 15, hence
    // 0x09 and 0x0f.
    EXPECT_EQ(PackNamedBlob(QString::fromUtf8("été.pdf"), "application/pdf", QByteArray("%PDF\0", 5)),
              QByteArray("\x09\x00", 2) + QString::fromUtf8("été.pdf").toUtf8() + QByteArray("\x0f\x00", 2) +
                  "application/pdf" + QByteArray("%PDF\0", 5));
    const QString longName(300, QChar(u'a'));
    EXPECT_EQ(PackNamedBlob(longName, "", "").left(2), QByteArray("\x2c\x01", 2));
    // 65535 is the largest length two bytes can hold; one more character throws.
    EXPECT_EQ(PackNamedBlob(QString(65535, QChar(u'n')), "", "").size(), 2 + 65535 + 2);
    EXPECT_THROW(PackNamedBlob(QString(65536, QChar(u'n')), "", ""), Exception);
    // 40000 é characters make 80000 UTF-8 bytes, so the limit counts encoded bytes, not
    // characters.
    EXPECT_THROW(PackNamedBlob("", QString(40000, QChar(u'é')), ""), Exception);
}

} // namespace
