// The organisation's answer to a sign-in: any body is read without failing;
// its blocks (members that are not texts are signed here, as the server
// would sign them) are applied only when one of the three that grant access
// verifies and is in force; a refused sign-in writes nothing at all (one
// stopped by a block it cannot apply keeps what it wrote), one granted asks
// for the restart, and what it writes keeps the rules of its
// settings (upload address https or none, threshold within 0 to 2000).

#include "FuzzCheck.h"
#include "FuzzOrg.h"
#include "FuzzProfile.h"
#include "FuzzSigning.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uIdentificationLogic.h"
#include "uImapVault.h"
#include "uTenantVault.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <iterator>

namespace {

const QString kLogin = QStringLiteral("jean.dupont");
const QString kPassword = QStringLiteral("mot-de-passe");
const char *const kBlocks[] = {"authorization", "tenantsAuthorization", "imapAccountsAuthorization",
                               "oauthClientsAuthorization"};

void ResetProfile()
{
    AppSettings::ResetToDefaults();
    ResetServerUrls();
    for (const char *key : {"AllowedMailboxes", "DeviceToken", "Login", "UploadToken", "LargeAttachmentThresholdMB",
                            "AuthUploadServerUrl"})
        WriteSetting(QStringLiteral("App"), QLatin1String(key), QString());
    WriteSetting(QStringLiteral("App"), QStringLiteral("SecurityCheckFailCount"), QStringLiteral("3"));
    FuzzClearOrgTables();
}

bool NothingWritten()
{
    return FuzzAppSetting("AllowedMailboxes").isEmpty() && FuzzAppSetting("DeviceToken").isEmpty()
           && FuzzAppSetting("Login").isEmpty() && FuzzAppSetting("SecurityCheckFailCount") == QLatin1String("3")
           && LoadTenantRows().isEmpty() && LoadImapAccountConfigs().isEmpty() && LoadJmapAccountConfigs().isEmpty()
           && LoadOAuthClientConfigs().isEmpty() && FuzzOrgRecord().Shared.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzUseOwnProfile();
    FuzzWriteAppIni(QStringLiteral("Organisation/PublicKey"), FuzzSigner::Instance().PublicKeyText());
    FuzzRecordOrgHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

    // A refusal by status writes nothing, whatever its body.
    ResetProfile();
    TSignInExchange refused;
    refused.Status = 429;
    refused.Body = bytes;
    const TSignInOutcome busy = ApplySignInAnswer(refused, kLogin, kPassword, now);
    FUZZ_CHECK(!busy.Status.isEmpty() && busy.Colour == TSignInColour::Red && busy.RestartMessage.isEmpty());
    FUZZ_CHECK(NothingWritten());

    ResetProfile();
    TSignInExchange x;
    x.Status = 200;
    x.Body = FuzzSignBlockMembers(bytes, kBlocks, int(std::size(kBlocks)), kLogin, kPassword);
    const TSignInOutcome out = ApplySignInAnswer(x, kLogin, kPassword, now);
    FUZZ_CHECK(!out.Status.isEmpty());
    FUZZ_CHECK(FuzzOrgRecord().Restarts.isEmpty());
    if (out.Colour == TSignInColour::Red) {
        FUZZ_CHECK(out.RestartMessage.isEmpty());
        // A block that verified but cannot be applied stops the sign-in
        // where it is (what was written stays); any other refusal writes
        // nothing.
        if (!out.Status.startsWith(QLatin1String("Erreur de connexion au serveur : ")))
            FUZZ_CHECK(NothingWritten());
        return 0;
    }
    FUZZ_CHECK(out.Colour == TSignInColour::Green || out.Colour == TSignInColour::Orange);
    FUZZ_CHECK(out.RestartMessage == kSignInRestartMessage);
    if (!FuzzAppSetting("DeviceToken").isEmpty())
        FUZZ_CHECK(FuzzAppSetting("Login") == kLogin && FuzzAppSetting("SecurityCheckFailCount") == QLatin1String("0"));
    const int threshold = AppSettings::LargeAttachmentThresholdMB.load();
    FUZZ_CHECK(threshold >= 0 && threshold <= 2000);
    FUZZ_CHECK(GAuthUploadServerUrl().isEmpty() || IsHttpsUrl(GAuthUploadServerUrl()));
    for (const QString &address : FuzzAppSetting("AllowedMailboxes").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        FUZZ_CHECK(address == address.trimmed());
    for (const TTenantConfig &t : LoadTenantRows())
        FUZZ_CHECK(!t.SectionName.isEmpty());
    return 0;
}
