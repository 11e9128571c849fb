// A profile carried in a password-protected file: export, import and the
// files they must refuse.

#include "ProfileTest.h"
#include "TestEnv.h"
#include "TestProcess.h"
#include "uAppDatabase.h"
#include "uCrypto.h"
#include "uFileCrypto.h"
#include "uJsonUtils.h"
#include "uProfileTransfer.h"
#include "uProfiles.h"
#include "uTenantVault.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// The accented letter checks that non-ASCII passwords give the same key on export and import.
const QString KPassword = QStringLiteral("Mot de passe é");
// One message for every file that cannot be read, whether the password is wrong or the content is
// bad.
const QString KWrong = QStringLiteral("Mot de passe incorrect ou fichier corrompu.");

class ProfileTransferTest : public ProfileTest
{
protected:
    // The base class setup runs first; each test then gets its own folder for transfer files.
    void SetUp() override
    {
        ProfileTest::SetUp();
        FDir = testenv::MakeTempDir();
    }
    QString Path(const QString &AName) const { return QDir(FDir->path()).filePath(AName); }

    static QByteArray Read(const QString &APath)
    {
        QFile f(APath);
        // A file that cannot be opened reads as empty, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString &APath, const QByteArray &AData)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }
    // A current-form file around a payload, with the iteration count given.
    static QByteArray MakeFile(const QByteArray &APayload, quint32 AIterations, int ADeriveWith = -1)
    {
        // Layout: "TVPF2" (5 bytes), 16 salt bytes, then the count as 4 little-endian bytes, so
        // the count starts at offset 21 and the ciphertext at 25.
        const QByteArray salt = RandomBytes(16);
        QByteArray out = "TVPF2" + salt;
        char count[4];
        qToLittleEndian<quint32>(AIterations, count);
        out.append(count, 4);
        // ADeriveWith lets the key come from a different count than the one written, so a header
        // claiming 0 or 4294967295 iterations is still built quickly with 1.
        const QByteArray key = DeriveKeyPbkdf2(KPassword, salt, ADeriveWith < 0 ? int(AIterations) : ADeriveWith, 32);
        return out + AesCbcEncrypt(APayload, key);
    }
    // Every row of a table of another profile, as "a|b|c" lines.
    static QStringList Rows(const QString &AProfile, const QString &ATable, const QStringList &AFields)
    {
        auto db = OpenStandaloneDatabase(QDir(ProfileDir(AProfile)).filePath(QStringLiteral("content.dat")), false);
        QStringList out;
        for (const TRow &r : TTable(*db, ATable).Rows()) {
            QStringList cells;
            for (const QString &f : AFields)
                cells << r.AsString(f);
            out << cells.join(QLatin1Char('|'));
        }
        // The database is closed before returning so the profile's file is not held open.
        db->Close();
        return out;
    }
    std::unique_ptr<QTemporaryDir> FDir;
};

// One setting and one tenant whose client secret is "sec"; the older-form test expects that value
// back.
const QByteArray KPayload = R"({"formatVersion":1,"sourceProfile":"X","settings":[{"s":"App","k":"ShowLogs","v":"True"}],)"
                            R"("tenants":[{"section":"T1","name":"Contoso","tenantId":"tid","clientId":"cid","clientSecret":"sec"}]})";

} // namespace

TEST_F(ProfileTransferTest, ExportThenImportCarriesSettingsAndTenantsButNotTheSignIn)
{
    WriteSetting(QStringLiteral("App"), QStringLiteral("Login"), QStringLiteral("jean"));
    // Written in lower case, so the export's exclusion is used on a differently cased section and
    // key.
    WriteSetting(QStringLiteral("app"), QStringLiteral("devicetoken"), QStringLiteral("device-1"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("UploadToken"), QStringLiteral("up-1"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("OrgCode"), QStringLiteral("ACME"));
    WriteSetting(QStringLiteral("MailboxCustomNames"), QStringLiteral("a@b.fr"), QStringLiteral("Équipe \"A\"\n"));
    // Same key, Login, under another section, so only the sign-in entries under App are left out.
    WriteSetting(QStringLiteral("Signatures"), QStringLiteral("Login"), QStringLiteral("kept: another section"));
    // T2 has no tenant id and no secret, to see that empty values stay empty.
    SaveTenantRows({{QStringLiteral("T1"), QStringLiteral("Contoso"), QStringLiteral("tid-1"), QStringLiteral("cid-1"),
                     QStringLiteral("secret é"), false},
                    {QStringLiteral("T2"), QStringLiteral("Fabrikam"), QString(), QStringLiteral("cid-2"), QString(), true}});
    const QStringList settingFields{QStringLiteral("SectionName"), QStringLiteral("KeyName"), QStringLiteral("KeyValue")};
    QStringList expected;
    // The expected rows are the open profile's Settings minus the keys IsExcludedExportKey
    // rejects, in table order.
    for (const TRow &r : TTable(AppDatabase(), QStringLiteral("Settings")).Rows())
        if (!IsExcludedExportKey(r.AsString(settingFields[0]), r.AsString(settingFields[1])))
            expected << r.AsString(settingFields[0]) + '|' + r.AsString(settingFields[1]) + '|' + r.AsString(settingFields[2]);

    ExportProfileFile(QStringLiteral("test"), Path(QStringLiteral("p.tvprofile")), KPassword);
    const QByteArray file = Read(Path(QStringLiteral("p.tvprofile")));
    EXPECT_TRUE(file.startsWith("TVPF2"));
    // Offset 21 is after the 5-byte tag and 16 salt bytes; an export always writes 200000
    // iterations.
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 21), 200000u);
    // Neither the secrets nor the word "secret" appear in the file bytes.
    EXPECT_FALSE(file.contains("secret"));

    ImportProfileFile(Path(QStringLiteral("p.tvprofile")), QStringLiteral("Copie"), KPassword);
    EXPECT_EQ(Rows(QStringLiteral("Copie"), QStringLiteral("Settings"), settingFields), expected);
    const QStringList tenants = Rows(QStringLiteral("Copie"), QStringLiteral("Tenants"),
                                     {QStringLiteral("SectionName"), QStringLiteral("Name"), QStringLiteral("TenantId"),
                                      QStringLiteral("ClientId"), QStringLiteral("ClientSecret")});
    ASSERT_EQ(tenants.size(), 2);
    const QStringList t1 = tenants[0].split('|');
    EXPECT_EQ(t1.mid(0, 2), (QStringList{"T1", "Contoso"}));
    // Imported secrets are protected again in the new profile, and so is the tenant id.
    EXPECT_NE(t1[4], QStringLiteral("secret é"));  // protected again, not in clear
    EXPECT_EQ(UnprotectString(t1[4]), QStringLiteral("secret é"));
    EXPECT_EQ(UnprotectString(t1[2]), QStringLiteral("tid-1"));
    EXPECT_EQ(tenants[1].split('|')[4], QString());

    // A profile that is not the open one is read from its own file.
    ExportProfileFile(QStringLiteral("Copie"), Path(QStringLiteral("q.tvprofile")), QStringLiteral("autre"));
    ImportProfileFile(Path(QStringLiteral("q.tvprofile")), QStringLiteral("Copie 2"), QStringLiteral("autre"));
    EXPECT_EQ(Rows(QStringLiteral("Copie 2"), QStringLiteral("Settings"), settingFields), expected);

    // "Vide" has no data to export, so the export raises this message.
    EXPECT_EQ(testenv::ErrorOf<Exception>([&] {
                  ExportProfileFile(QStringLiteral("Vide"), Path(QStringLiteral("r.tvprofile")), KPassword);
              }),
              QStringLiteral("Le profil \"Vide\" ne contient aucune donnée à exporter."));
}

TEST_F(ProfileTransferTest, FilesThatMustBeRefusedCreateNothing)
{
    ExportProfileFile(QStringLiteral("Test"), Path(QStringLiteral("p.tvprofile")), KPassword);
    struct Case
    {
        const char *Name;
        QByteArray File;
        QString Password;
    };
    const Case cases[] = {
        {"wrong password", Read(Path(QStringLiteral("p.tvprofile"))), QStringLiteral("faux")},
        {"24 bytes beginning TVPF2: the older form", "TVPF2" + QByteArray(19, '\0'), KPassword},
        {"count 0", MakeFile(KPayload, 0, 1), KPassword},
        {"count 4294967295", MakeFile(KPayload, 0xFFFFFFFFu, 1), KPassword},
        {"count just below the floor", MakeFile(KPayload, 9999), KPassword},
        {"not JSON inside", MakeFile("pas du json", 10000), KPassword},
        {"a JSON array inside", MakeFile("[1,2]", 10000), KPassword},
        {"empty file", QByteArray(), KPassword},
    };
    for (const Case &c : cases) {
        Write(Path(QStringLiteral("bad.tvprofile")), c.File);
        EXPECT_EQ(testenv::ErrorOf<Exception>([&] {
                      ImportProfileFile(Path(QStringLiteral("bad.tvprofile")), QStringLiteral("Nouveau"), c.Password);
                  }),
                  KWrong)
            << c.Name;
        // No refusal leaves a folder for the new profile.
        EXPECT_FALSE(QDir(ProfileDir(QStringLiteral("Nouveau"))).exists()) << c.Name;
    }
    // A missing file gets its own message, not the wrong-password one.
    EXPECT_EQ(testenv::ErrorOf<Exception>([&] {
                  ImportProfileFile(Path(QStringLiteral("absent.tvprofile")), QStringLiteral("Nouveau"), KPassword);
              }),
              QStringLiteral("Fichier introuvable."));
}

TEST_F(ProfileTransferTest, OtherIterationCountsAndTheOlderFormImport)
{
    // 10000 iterations, the lowest count accepted, imports normally.
    Write(Path(QStringLiteral("a.tvprofile")), MakeFile(KPayload, 10000));
    ImportProfileFile(Path(QStringLiteral("a.tvprofile")), QStringLiteral("Dix mille"), KPassword);
    EXPECT_EQ(Rows(QStringLiteral("Dix mille"), QStringLiteral("Settings"), {QStringLiteral("KeyName")}),
              QStringList{QStringLiteral("ShowLogs")});

    // The older form, as the openssl command makes it: IV + ciphertext under
    // SHA-256 of the password.
    Write(Path(QStringLiteral("payload.json")), KPayload);
    // The key is the 32-byte SHA-256 of the UTF-8 password, passed in hex with -K so openssl
    // derives nothing itself.
    const QByteArray key = QCryptographicHash::hash(KPassword.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray iv = RandomBytes(16);
    QByteArray out;
    ASSERT_EQ(testenv::RunProgram(QStringLiteral("/usr/bin/openssl"),
                                  {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
                                   QStringLiteral("-in"), Path(QStringLiteral("payload.json")), QStringLiteral("-out"),
                                   Path(QStringLiteral("cipher.bin"))},
                                  &out),
              0)
        << out.toStdString();
    // The older form has no header: 16 IV bytes, then the ciphertext.
    Write(Path(QStringLiteral("legacy.tvprofile")), iv + Read(Path(QStringLiteral("cipher.bin"))));
    ImportProfileFile(Path(QStringLiteral("legacy.tvprofile")), QStringLiteral("Ancien"), KPassword);
    const QStringList tenants = Rows(QStringLiteral("Ancien"), QStringLiteral("Tenants"), {QStringLiteral("ClientSecret")});
    ASSERT_EQ(tenants.size(), 1);
    // The secret from the payload is protected again on import.
    EXPECT_EQ(UnprotectString(tenants[0]), QStringLiteral("sec"));
}

TEST_F(ProfileTransferTest, AnExistingProfileIsLeftUntouched)
{
    Write(Path(QStringLiteral("a.tvprofile")), MakeFile(KPayload, 10000));
    const QString existing = QDir(ProfileDir(QStringLiteral("Test"))).filePath(QStringLiteral("content.dat"));
    // The database is closed so the file's bytes are stable before being compared.
    WriteSetting(QStringLiteral("App"), QStringLiteral("OrgCode"), QStringLiteral("ACME"));
    CloseDatabase();
    const QByteArray before = Read(existing);
    EXPECT_EQ(testenv::ErrorOf<Exception>([&] {
                  // "test" differs from Test only in case and still clashes.
                  ImportProfileFile(Path(QStringLiteral("a.tvprofile")), QStringLiteral("test"), KPassword);
              }),
              QStringLiteral("Un profil nommé \"test\" existe déjà."));
    EXPECT_EQ(Read(existing), before);
    // The password is checked first.
    EXPECT_EQ(testenv::ErrorOf<Exception>([&] {
                  ImportProfileFile(Path(QStringLiteral("a.tvprofile")), QStringLiteral("test"), QStringLiteral("x"));
              }),
              KWrong);
}

TEST_F(ProfileTransferTest, AFailureMidwayLeavesNoFolder)
{
    Write(Path(QStringLiteral("a.tvprofile")), MakeFile(KPayload, 10000));
    // The secrets cannot be protected: the protection key is unusable.
    ASSERT_TRUE(QDir().mkpath(QDir(EnsureDataRootDir()).filePath(QStringLiteral("protection.key"))));
    const QString message = testenv::ErrorOf<Exception>([&] {
        ImportProfileFile(Path(QStringLiteral("a.tvprofile")), QStringLiteral("Nouveau"), KPassword);
    });
    // Any message other than "<no error>" counts as the failure this test needs.
    EXPECT_NE(message, QStringLiteral("<no error>"));
    EXPECT_FALSE(QDir(ProfileDir(QStringLiteral("Nouveau"))).exists());
}
