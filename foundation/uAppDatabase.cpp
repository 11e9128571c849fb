#include "uAppDatabase.h"

#include "uProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString KDatabaseName = QStringLiteral("WendmoorDb");
const QString KSettings = QStringLiteral("Settings");

bool GOpened = false;

void OpenSettingsDatabase(TDatabase &ADb);

TDatabase &MainDb()
{
    static TDatabase db(KDatabaseName);
    static const bool init = [] {
        db.SetOpener([](TDatabase &d) { OpenSettingsDatabase(d); });
        return true;
    }();
    (void)init;
    return db;
}

QString IniValue(const QString &AKey, const QString &ADefault)
{
    return AppIniValue(QStringLiteral("Database/") + AKey, ADefault);
}

QString ExecutableDir()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

// Opens an existing file with the current password, else with the legacy
// one, re-keying it to the current password. The file is re-keyed only once
// the legacy password has opened it whole. When neither opens it, the
// current password's failure is the one told: the legacy password's says
// only that it is not that one.
void OpenWithFallback(TDatabase &ADb, const QString &AFileName)
{
    try {
        ADb.Open(AFileName, DatabasePassword(), false);
        return;
    } catch (const EDatabaseError &current) {
        ADb.Close();
        try {
            ADb.Open(AFileName, LegacyDatabasePassword(), false);
        } catch (const EDatabaseError &) {
            ADb.Close();
            throw current;
        }
    }
    ADb.Rekey(DatabasePassword());
    ADb.Close();
    ADb.Open(AFileName, DatabasePassword(), false);
}

// A file of no byte holds nothing: it is made like a missing one.
bool HoldsData(const QString &APath)
{
    const QFileInfo info(APath);
    return info.exists() && !(info.isFile() && info.size() == 0);
}

// Whether the open database has no table at all (a file that earlier
// versions began and never finished: it holds nothing either).
bool HasNoTable(TDatabase &ADb)
{
    return TTable(ADb, QStringLiteral("sqlite_master")).Rows().isEmpty();
}

void CreateSettingsTable(TDatabase &ADb)
{
    TTable settings(ADb, KSettings);
    settings.Create({{QStringLiteral("SectionName"), TFieldType::String, 40},
                     {QStringLiteral("KeyName"), TFieldType::String, 80},
                     {QStringLiteral("KeyValue"), TFieldType::Memo, 0}});
}

void OpenSettingsDatabase(TDatabase &ADb)
{
    if (GOpened && ADb.Connected())
        return;
    GOpened = false;
    const QString path = DatabaseFilePath();
    if (!HoldsData(path)) {
        // A file left without its Settings table would never open again:
        // a failed creation removes what it made.
        try {
            ADb.Open(path, DatabasePassword(), true);
            CreateSettingsTable(ADb);
        } catch (...) {
            ADb.Close();
            QFile::remove(path);
            throw;
        }
    } else {
        OpenWithFallback(ADb, path);
        if (HasNoTable(ADb))
            CreateSettingsTable(ADb);
    }
    GOpened = true;
}

// The first row matching section and key (ASCII letters folded), or 0.
qint64 FindSettingRow(TDatabase &ADb, const QString &ASection, const QString &AKey, QString *AValue)
{
    TRow row;
    if (!TTable(ADb, KSettings).LocateAscii({{QStringLiteral("SectionName"), ASection},
                                             {QStringLiteral("KeyName"), AKey}},
                                            &row))
        return 0;
    if (AValue)
        *AValue = row.AsString(QStringLiteral("KeyValue"));
    return row.RowId;
}

} // namespace

QString DatabaseFilePath()
{
    const QString path = QDir(CurrentProfileDir()).filePath(QStringLiteral("content.dat"));
    if (!QFileInfo::exists(path)) {
        const QString prepared = QDir(ExecutableDir()).filePath(QStringLiteral("content.dat"));
        if (QFileInfo(prepared).isFile() && QFile::copy(prepared, path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return path;
}

QString DatabasePassword()
{
    return IniValue(QStringLiteral("Password"), QStringLiteral("Tw4+Mq8=Rz2#Vk6^Hy1*Gb9%Pd3~Lx7]Nc5)Fj0(S"));
}

QString LegacyDatabasePassword()
{
    return IniValue(QStringLiteral("LegacyPassword"), QStringLiteral("Yu3&Ke8!Wo1-Qa6?Zi4$B"));
}

void LockDatabase()
{
    MainDb().Lock();
}

void UnlockDatabase()
{
    MainDb().Unlock();
}

void EnsureDatabaseOpen()
{
    OpenSettingsDatabase(MainDb());
}

TDatabase &AppDatabase()
{
    TDatabaseLock lock;
    EnsureDatabaseOpen();
    return MainDb();
}

QString GetDatabaseName()
{
    TDatabaseLock lock;
    EnsureDatabaseOpen();
    return MainDb().DatabaseName();
}

QString ReadSetting(const QString &ASection, const QString &AKey, const QString &ADefault)
{
    TDatabaseLock lock;
    EnsureDatabaseOpen();
    QString value;
    if (FindSettingRow(MainDb(), ASection, AKey, &value))
        return value;
    WriteSetting(ASection, AKey, ADefault);
    return ADefault;
}

void WriteSetting(const QString &ASection, const QString &AKey, const QString &AValue)
{
    TDatabaseLock lock;
    EnsureDatabaseOpen();
    TTable settings(MainDb(), KSettings);
    const QVariant value(AValue.isNull() ? QString(QLatin1String("")) : AValue);
    if (const qint64 row = FindSettingRow(MainDb(), ASection, AKey, nullptr)) {
        settings.Update(row, TRecord().Set(QStringLiteral("KeyValue"), value));
        return;
    }
    settings.Append(TRecord()
                        .Set(QStringLiteral("SectionName"), ASection)
                        .Set(QStringLiteral("KeyName"), AKey)
                        .Set(QStringLiteral("KeyValue"), value));
}

void CloseDatabase()
{
    TDatabaseLock lock;
    if (GOpened || MainDb().Connected()) {
        MainDb().Close();
        GOpened = false;
    }
}

std::unique_ptr<TDatabase> OpenStandaloneDatabase(const QString &AFileName, bool AAllowCreate)
{
    const bool exists = QFileInfo::exists(AFileName);
    if (!exists && !AAllowCreate)
        throw EDatabaseError(QStringLiteral("Fichier introuvable : %1").arg(AFileName));
    auto db = std::make_unique<TDatabase>(QStringLiteral("TolvmelStandaloneDb_") +
                                          QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    if (!exists)
        db->Open(AFileName, DatabasePassword(), true);
    else
        OpenWithFallback(*db, AFileName);
    return db;
}
