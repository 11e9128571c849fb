/*
 * Records, in one process-wide record, the restart messages and shared-data JSON that the
 * organisation's hooks receive. It also empties the organisation tables and that record between
 * inputs.
 */
#include "FuzzOrg.h"

#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uOrgSharedData.h"
#include "uPermissions.h"
#include "uTenantVault.h"

namespace {

TFuzzOrgRecord &Record()
{
    // Function-local static, so the record lasts across inputs until FuzzClearOrgTables replaces
    // it.
    static TFuzzOrgRecord record;
    return record;
}

} // namespace

void FuzzRecordOrgHooks()
{
    SetOrgRestartHook([](const QString &AMessage) { Record().Restarts << AMessage; });
    const auto shared = [](const char *AHook) {
        // Each entry is the hook's name, a space, then the JSON, e.g. "signatures {...}".
        return [AHook](const QString &AJson) { Record().Shared << QLatin1String(AHook) + QLatin1Char(' ') + AJson; };
    };
    TOrgSharedDataHooks hooks;
    hooks.ApplyServerSignatures = shared("signatures");
    hooks.ApplyServerQuickParts = shared("quickParts");
    // Always reports collected sync as on.
    hooks.IsCollectedSyncEnabled = [] { return true; };
    hooks.MergeCollectedContacts = shared("collected");
    SetOrgSharedDataHooks(hooks);
}

const TFuzzOrgRecord &FuzzOrgRecord()
{
    return Record();
}

void FuzzClearOrgTables()
{
    ClearRestrictions();
    SaveTenantRows({});
    SaveImapAccountConfigs({});
    SaveJmapAccountConfigs({});
    SaveOAuthClientConfigs({});
    Record() = TFuzzOrgRecord();
}

QString FuzzAppSetting(const char *AKey)
{
    return ReadSetting(QStringLiteral("App"), QLatin1String(AKey), QString());
}
