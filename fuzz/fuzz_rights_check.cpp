// The organisation's answer to a rights check: any status and body are read
// without failing (members that are not texts among the blocks are signed
// here, under the login and the device token, as the server would sign
// them); the check succeeds exactly for a "revoke" and for an "update" whose
// authorisation verified; applied, a failure counts one more failed check
// and writes nothing else, a revocation clears the grants, and at most one
// restart is asked for.

#include "FuzzCheck.h"
#include "FuzzOrg.h"
#include "FuzzProfile.h"
#include "FuzzSigning.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uImapVault.h"
#include "uSecurityCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <iterator>

namespace {

const char *const kBlocks[] = {"authorization", "imapAccountsAuthorization", "oauthClientsAuthorization"};
const QString kAllowed = QStringLiteral("anne@corp.test;");

TSecurityCheckRequest Request()
{
    static const TRsaPublicKey key = RsaPublicKeyFromText(FuzzSigner::Instance().PublicKeyText());
    TSecurityCheckRequest r;
    r.ServerUrl = QStringLiteral("https://org.example.test/api");
    r.Login = QStringLiteral("jean.dupont");
    r.DeviceToken = QStringLiteral("appareil-42");
    r.ThresholdMB = 25;
    r.Key = key;
    return r;
}

void ResetProfile()
{
    AppSettings::ResetToDefaults();
    AppSettings::LargeAttachmentThresholdMB.store(25);
    ResetServerUrls();
    WriteSetting(QStringLiteral("App"), QStringLiteral("AllowedMailboxes"), kAllowed);
    WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QStringLiteral("appareil-42"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("Login"), QStringLiteral("jean.dupont"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("SecurityCheckFailCount"), QStringLiteral("3"));
    FuzzClearOrgTables();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzUseOwnProfile();
    FuzzRecordOrgHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TSecurityCheckRequest request = Request();
    const TFuzzOrgRecord &org = FuzzOrgRecord();

    // Any other status is a failed check, whatever the body.
    for (int status : {500, 302}) {
        const TSecurityCheckResult r = ReadSecurityCheckAnswer(request, status, bytes);
        FUZZ_CHECK(!r.Success && r.Action.isEmpty());
    }

    ResetProfile();
    const QByteArray body =
        FuzzSignBlockMembers(bytes, kBlocks, int(std::size(kBlocks)), request.Login, request.DeviceToken);
    const TSecurityCheckResult r = ReadSecurityCheckAnswer(request, 200, body);
    FUZZ_CHECK(r.Success == (r.Action == QLatin1String("revoke") || (r.Action == QLatin1String("update") && r.DecryptOk)));
    FUZZ_CHECK(!r.DecryptOk || !r.PayloadJson.isEmpty());
    FUZZ_CHECK(!r.ImapAccountsDecryptOk || !r.ImapAccountsPayloadJson.isEmpty());
    FUZZ_CHECK(!r.OAuthClientsDecryptOk || !r.OAuthClientsPayloadJson.isEmpty());
    if (r.Action != QLatin1String("update"))
        FUZZ_CHECK(!r.DecryptOk && r.SignaturesJson.isEmpty() && r.NewThresholdMB == 25);

    ApplySecurityCheckResult(r, true);
    FUZZ_CHECK(org.Restarts.size() <= 1);
    FUZZ_CHECK(FuzzAppSetting("SecurityCheckFailCount")
               == (r.Success ? QLatin1String("0") : QLatin1String("4")));
    if (r.Action == QLatin1String("revoke")) {
        FUZZ_CHECK(FuzzAppSetting("DeviceToken").isEmpty() && FuzzAppSetting("Login").isEmpty()
                   && FuzzAppSetting("AllowedMailboxes").isEmpty());
        FUZZ_CHECK(org.Restarts.size() == 1);
    } else if (r.Action != QLatin1String("update")) {
        FUZZ_CHECK(org.Restarts.isEmpty() && org.Shared.isEmpty());
        FUZZ_CHECK(FuzzAppSetting("DeviceToken") == QLatin1String("appareil-42")
                   && FuzzAppSetting("AllowedMailboxes") == kAllowed);
        FUZZ_CHECK(LoadImapAccountConfigs().isEmpty() && LoadOAuthClientConfigs().isEmpty());
    } else {
        if (!r.DecryptOk)
            FUZZ_CHECK(FuzzAppSetting("AllowedMailboxes") == kAllowed);
        if (!r.ImapAccountsDecryptOk)
            FUZZ_CHECK(LoadImapAccountConfigs().isEmpty() && LoadJmapAccountConfigs().isEmpty());
        if (!r.OAuthClientsDecryptOk)
            FUZZ_CHECK(LoadOAuthClientConfigs().isEmpty());
        const int threshold = AppSettings::LargeAttachmentThresholdMB.load();
        FUZZ_CHECK(threshold >= 0 && threshold <= 2000);
        FUZZ_CHECK(GAuthUploadServerUrl().isEmpty() || IsHttpsUrl(GAuthUploadServerUrl()));
    }
    return 0;
}
