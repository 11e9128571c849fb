/*
 * Exporting reads one profile's Settings and Tenants tables into a JSON payload, encrypts it under
 * a key derived from the password and a fresh salt, and writes the TVPF2 header followed by the
 * ciphertext. Importing reverses this: it decrypts either file form back into the payload, creates
 * a new profile folder, and fills its database through WriteProfileTables, the mirror of
 * ReadPayload. The open profile is read from the shared application database under TDatabaseLock.
 * Any other profile is read from a standalone database on its content.dat, which is closed on both
 * the success and failure paths.
 */
#include "uProfileTransfer.h"

#include "uAppDatabase.h"
#include "uCrypto.h"
#include "uFileCrypto.h"
#include "uJsonUtils.h"
#include "uProfiles.h"
#include "uWholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>


namespace {

// Five bytes long, which is why the reader takes the salt from offset 5 and the iteration count
// from offset 21.
const QByteArray KMagic = QByteArrayLiteral("TVPF2");
const QString KSettings = QStringLiteral("Settings");
const QString KTenants = QStringLiteral("Tenants");
const QString KSection = QStringLiteral("SectionName");
const QString KKey = QStringLiteral("KeyName");
const QString KValue = QStringLiteral("KeyValue");

// Every rejection in ReadProfileFilePayload uses this text, so a bad count, a failed decryption
// and a non-object payload all look the same to the user.
QString WrongPassword()
{
    return QStringLiteral("Mot de passe incorrect ou fichier corrompu.");
}

std::string S(const QString &AText)
{
    return AText.toStdString();
}

// The payload of a profile's database (the open one under its lock, or a
// standalone one).
TJson ReadPayload(TDatabase &ADb, const QString &AProfileName)
{
    // A table is read only if it exists, so a profile without one exports an empty array instead
    // of failing; the excluded sign-in keys are skipped.
    TJson settings = TJson::array();
    TTable settingsTable(ADb, KSettings);
    if (settingsTable.Exists()) {
        for (const TRow &r : settingsTable.Rows()) {
            const QString section = r.AsString(KSection), key = r.AsString(KKey);
            if (IsExcludedExportKey(section, key))
                continue;
            settings.push_back(TJson{{"s", S(section)}, {"k", S(key)}, {"v", S(r.AsString(KValue))}});
        }
    }
    TJson tenants = TJson::array();
    TTable tenantsTable(ADb, KTenants);
    if (tenantsTable.Exists()) {
        // The stored tenant ids and secrets are unprotected here so that they travel in clear
        // inside the encrypted payload; WriteProfileTables protects them again on import.
        for (const TRow &r : tenantsTable.Rows())
            tenants.push_back(TJson{{"section", S(r.AsString(KSection))},
                                    {"name", S(r.AsString(QStringLiteral("Name")))},
                                    {"tenantId", S(UnprotectString(r.AsString(QStringLiteral("TenantId"))))},
                                    {"clientId", S(UnprotectString(r.AsString(QStringLiteral("ClientId"))))},
                                    {"clientSecret", S(UnprotectString(r.AsString(QStringLiteral("ClientSecret"))))}});
    }
    TJson payload = TJson::object();
    payload["formatVersion"] = 1;
    payload["sourceProfile"] = S(AProfileName);
    payload["settings"] = settings;
    payload["tenants"] = tenants;
    return payload;
}

// Both names are sanitised and compared ignoring case; when no profile is current the empty name
// makes this false.
bool IsOpenProfile(const QString &AProfileName)
{
    const QString current = CurrentProfileName();
    return !current.isEmpty()
           && SanitizeProfileName(current).compare(SanitizeProfileName(AProfileName), Qt::CaseInsensitive) == 0;
}

// A row that is not an object yields an empty text; otherwise JsonStr is called with an empty
// default.
QString Member(const TJson &AObject, const char *AName)
{
    return AObject.is_object() ? JsonStr(AObject, QString::fromLatin1(AName), QString()) : QString();
}

} // namespace

TJson ReadProfileFilePayload(const QByteArray &AFile, const QString &APassword)
{
    QByteArray key, data;
    // The layout is bytes 0-4 magic, 5-20 salt, 21-24 the count, and 25 onward IV plus ciphertext;
    // a size above 24 guarantees that the four count bytes at 21 exist.
    if (AFile.size() > 24 && AFile.startsWith(KMagic)) {
        const QByteArray salt = AFile.mid(5, 16);
        const quint32 iterations = qFromLittleEndian<quint32>(AFile.constData() + 21);
        // The bounds are checked before PBKDF2 runs, so an absurd count is refused without
        // spending the time to derive a key.
        if (iterations < kProfileImportMinIterations || iterations > kProfileImportMaxIterations)
            throw Exception(WrongPassword());
        key = DeriveKeyPbkdf2(APassword, salt, int(iterations), 32);
        data = AFile.mid(25);
    } else {
        key = LegacyProfileKey(APassword);
        data = AFile;
    }
    QByteArray plain;
    // Any decryption failure, a wrong key included, becomes the same wrong-password message.
    try {
        plain = AesCbcDecrypt(data, key);
    } catch (const Exception &) {
        throw Exception(WrongPassword());
    }
    const TJson payload = ParseJson(plain);
    // Bytes that decrypt but are not JSON, or JSON that is not an object, are treated as a wrong
    // password too.
    if (payload.is_discarded() || !payload.is_object())
        throw Exception(WrongPassword());
    return payload;
}

void WriteProfileTables(TDatabase &ADb, const TJson &APayload)
{
    // Both tables are created and filled inside one transaction, which is committed only after the
    // last tenant row is appended.
    TTransaction tx(ADb);
    TTable settings(ADb, KSettings);
    settings.Create({{KSection, TFieldType::String, 40}, {KKey, TFieldType::String, 80}, {KValue, TFieldType::Memo, 0}});
    // A missing or non-array "settings" member leaves the table created but empty; the same holds
    // for "tenants" below.
    const TJson &rows = APayload.contains("settings") ? APayload["settings"] : TJson();
    if (rows.is_array())
        for (const TJson &r : rows)
            settings.Append(TRecord()
                                .Set(KSection, Member(r, "s"))
                                .Set(KKey, Member(r, "k"))
                                .Set(KValue, Member(r, "v")));
    TTable tenants(ADb, KTenants);
    tenants.Create({{KSection, TFieldType::String, 80},
                    {QStringLiteral("Name"), TFieldType::String, 120},
                    {QStringLiteral("TenantId"), TFieldType::Memo, 0},
                    {QStringLiteral("ClientId"), TFieldType::Memo, 0},
                    {QStringLiteral("ClientSecret"), TFieldType::Memo, 0}});
    const TJson &list = APayload.contains("tenants") ? APayload["tenants"] : TJson();
    if (list.is_array())
        for (const TJson &t : list)
            tenants.Append(TRecord()
                               .Set(KSection, Member(t, "section"))
                               .Set(QStringLiteral("Name"), Member(t, "name"))
                               .Set(QStringLiteral("TenantId"), ProtectString(Member(t, "tenantId")))
                               .Set(QStringLiteral("ClientId"), ProtectString(Member(t, "clientId")))
                               .Set(QStringLiteral("ClientSecret"), ProtectString(Member(t, "clientSecret"))));
    tx.Commit();
}

bool IsExcludedExportKey(const QString &ASection, const QString &AKey)
{
    // Only the App section is filtered, and the comparisons ignore ASCII case, so App/login and
    // app/DEVICETOKEN are both excluded.
    if (!SameTextAscii(ASection, QStringLiteral("App")))
        return false;
    for (const char *key : {"Login", "DeviceToken", "UploadToken"})
        if (SameTextAscii(AKey, QLatin1String(key)))
            return true;
    return false;
}

QByteArray LegacyProfileKey(const QString &APassword)
{
    return QCryptographicHash::hash(APassword.toUtf8(), QCryptographicHash::Sha256);
}

void ExportProfileFile(const QString &AProfileName, const QString &AFileName, const QString &APassword)
{
    TJson payload;
    // The open profile is read from the live database; any other profile is read from its own
    // file.
    if (IsOpenProfile(AProfileName)) {
        // Held for the whole reading: no other thread writes settings meanwhile.
        TDatabaseLock lock;
        payload = ReadPayload(AppDatabase(), AProfileName);
    } else {
        const QString file = QDir(ProfileDir(AProfileName)).filePath(QStringLiteral("content.dat"));
        // A profile without content.dat is reported as having nothing to export rather than
        // getting an empty database.
        if (!QFileInfo::exists(file))
            throw Exception(QStringLiteral("Le profil \"%1\" ne contient aucune donnée à exporter.").arg(AProfileName));
        std::unique_ptr<TDatabase> db = OpenStandaloneDatabase(file, false);
        // The standalone database is closed before the exception is rethrown, as well as on
        // success below.
        try {
            payload = ReadPayload(*db, AProfileName);
        } catch (...) {
            db->Close();
            throw;
        }
        db->Close();
    }

    // Each export draws a new random salt, so two exports with the same password produce different
    // keys and files.
    const QByteArray salt = RandomBytes(16);
    const QByteArray key = DeriveKeyPbkdf2(APassword, salt, kProfileExportIterations, 32);
    const QByteArray encrypted = AesCbcEncrypt(WriteJson(payload), key);
    QByteArray out = KMagic + salt;
    char count[4];
    // The count is written little-endian at offset 21, matching the qFromLittleEndian read in
    // ReadProfileFilePayload.
    qToLittleEndian<quint32>(quint32(kProfileExportIterations), count);
    out.append(count, 4);
    out.append(encrypted);

    QString error;
    if (!WriteFileWhole(AFileName, out, &error))
        throw Exception(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(AFileName, error));
}

void ImportProfileFile(const QString &AFileName, const QString &AProfileName, const QString &APassword)
{
    QFile in(AFileName);
    // Checking isFile first gives a distinct message for a missing path or a directory before any
    // open is attempted.
    if (!QFileInfo(AFileName).isFile())
        throw Exception(QStringLiteral("Fichier introuvable."));
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(AFileName, in.errorString()));
    const QByteArray bytes = in.readAll();
    in.close();

    const TJson payload = ReadProfileFilePayload(bytes, APassword);

    // Profile names differ by more than letter case (the folders of the
    // other system the files come from did too).
    const QString dir = ProfileDir(AProfileName);
    // A collision is either an existing folder or a listed profile whose name matches the folder
    // name ignoring case; for example, importing as "Bureau" is refused when "bureau" is listed.
    bool exists = QFileInfo::exists(dir);
    for (const QString &name : ListProfiles())
        exists = exists || name.compare(QFileInfo(dir).fileName(), Qt::CaseInsensitive) == 0;
    if (exists)
        throw Exception(QStringLiteral("Un profil nommé \"%1\" existe déjà.").arg(AProfileName));
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("Impossible de créer le dossier %1.").arg(dir));
    std::unique_ptr<TDatabase> db;
    try {
        // The folder is limited to its owner before the database file is created inside it.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        db = OpenStandaloneDatabase(QDir(dir).filePath(QStringLiteral("content.dat")), true);
        WriteProfileTables(*db, payload);
        db->Close();
    } catch (...) {
        if (db)
            db->Close();
        db.reset();
        QDir(dir).removeRecursively();
        throw;
    }
}
