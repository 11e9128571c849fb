// Profile files (".tvprofile"): any bytes are read or refused with the one
// wrong-password message, without failing (counts of iterations above 20000
// are left out here: each such reading takes seconds, by design); any
// payload inside a file of the older form is written to a new profile's
// tables without failing: one settings row and one tenant row per element,
// their texts as read, the tenant secrets protected and readable again.

#include "FuzzCheck.h"
#include "FuzzProfile.h"
#include "uAppDatabase.h"
#include "uCrypto.h"
#include "uDataStore.h"
#include "uFileCrypto.h"
#include "uJsonUtils.h"
#include "uProfileTransfer.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtEndian>

#include <cstdint>

namespace {

const QString kPassword = QStringLiteral("mot de passe é");
// Open for the whole process and never freed: the registry of databases is
// itself a static that may go first at exit.
TDatabase *gDb = nullptr;

QString Member(const TJson &AObject, const char *AName)
{
    return AObject.is_object() ? JsonStr(AObject, QString::fromLatin1(AName), QString()) : QString();
}

void CheckRefusal(const Exception &AError)
{
    FUZZ_CHECK(AError.Message() == QLatin1String("Mot de passe incorrect ou fichier corrompu."));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzUseOwnProfile();
    gDb = OpenStandaloneDatabase(QDir(FuzzDataHome()).filePath(QStringLiteral("import.dat")), true).release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The input as a file.
    const bool slow = bytes.size() > 24 && bytes.startsWith("TVPF2")
                      && qFromLittleEndian<quint32>(bytes.constData() + 21) > 20000;
    if (!slow) {
        try {
            const TJson payload = ReadProfileFilePayload(bytes, kPassword);
            FUZZ_CHECK(payload.is_object());
        } catch (const Exception &e) {
            CheckRefusal(e);
        }
    }

    // The input as the payload of a file of the older form.
    const QByteArray file = AesCbcEncrypt(bytes, LegacyProfileKey(kPassword));
    TJson payload;
    try {
        payload = ReadProfileFilePayload(file, kPassword);
    } catch (const Exception &e) {
        CheckRefusal(e);
        const TJson parsed = ParseJson(bytes);
        FUZZ_CHECK(parsed.is_discarded() || !parsed.is_object());
        return 0;
    }
    FUZZ_CHECK(payload.is_object());

    TTable(*gDb, QStringLiteral("Settings")).Drop();
    TTable(*gDb, QStringLiteral("Tenants")).Drop();
    WriteProfileTables(*gDb, payload);

    const auto list = [&payload](const char *AName) {
        const auto it = payload.find(AName);
        return it != payload.end() && it->is_array() ? *it : TJson::array();
    };
    const TJson settings = list("settings");
    const QList<TRow> rows = TTable(*gDb, QStringLiteral("Settings")).Rows();
    FUZZ_CHECK(rows.size() == qsizetype(settings.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TJson &s = settings[size_t(i)];
        FUZZ_CHECK(rows[i].AsString(QStringLiteral("SectionName")) == Member(s, "s"));
        FUZZ_CHECK(rows[i].AsString(QStringLiteral("KeyName")) == Member(s, "k"));
        FUZZ_CHECK(rows[i].AsString(QStringLiteral("KeyValue")) == Member(s, "v"));
    }
    const TJson tenants = list("tenants");
    const QList<TRow> tenantRows = TTable(*gDb, QStringLiteral("Tenants")).Rows();
    FUZZ_CHECK(tenantRows.size() == qsizetype(tenants.size()));
    for (qsizetype i = 0; i < tenantRows.size(); ++i) {
        const TJson &t = tenants[size_t(i)];
        FUZZ_CHECK(tenantRows[i].AsString(QStringLiteral("SectionName")) == Member(t, "section"));
        FUZZ_CHECK(UnprotectString(tenantRows[i].AsString(QStringLiteral("ClientSecret"))) == Member(t, "clientSecret"));
    }
    return 0;
}
