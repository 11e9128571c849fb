/*
 * Keeps the composition hooks and the restart hook behind one mutex, extracts the shared members
 * of a server answer and applies them. SharedDataFromAnswer turns members into JSON text or
 * values. ApplyOrgSharedData hands each non-empty text to its hook or to ApplyServerMailboxNames,
 * and ends with ApplyUploadSettings. Hooks are copied out under the lock and called outside it, so
 * a hook may call the setters without blocking on the non-recursive mutex.
 */
#include "uOrgSharedData.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uMailboxNames.h"
#include "uSingleInstance.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace {

const QString kApp = QStringLiteral("App");
constexpr int kMaxThresholdMB = 2000;

QMutex gHookLock;
TOrgSharedDataHooks gHooks;
std::function<void(const QString &)> gRestartHook;

} // namespace

void SetOrgSharedDataHooks(const TOrgSharedDataHooks &AHooks)
{
    QMutexLocker lock(&gHookLock);
    gHooks = AHooks;
}

TOrgSharedDataHooks OrgSharedDataHooks()
{
    QMutexLocker lock(&gHookLock);
    // Returns a copy, so callers use the hooks without holding the lock.
    return gHooks;
}

QString MemberJsonText(const TJson &AObject, const char *AName)
{
    if (!AObject.is_object())
        return QString();
    const auto it = AObject.find(AName);
    // A null member counts as missing; every other value, including an empty array, is serialized
    // by WriteJson and passed on.
    if (it == AObject.end() || it->is_null())
        return QString();
    return QString::fromUtf8(WriteJson(*it));
}

TOrgSharedData SharedDataFromAnswer(const TJson &AAnswer, int ADefaultThresholdMB, const QString &ADefaultUploadUrl)
{
    TOrgSharedData d;
    d.SignaturesJson = MemberJsonText(AAnswer, "signatures");
    d.MailboxNamesJson = MemberJsonText(AAnswer, "mailboxNames");
    d.QuickPartsJson = MemberJsonText(AAnswer, "quickParts");
    d.CollectedContactsJson = MemberJsonText(AAnswer, "collectedContacts");
    // Missing numbers keep the caller's default. No clamping happens here; ApplyUploadSettings
    // does it.
    d.ThresholdMB = JsonInt(AAnswer, QStringLiteral("largeAttachmentThresholdMB"), ADefaultThresholdMB);
    d.UploadUrl = JsonStr(AAnswer, QStringLiteral("uploadServerUrl"), ADefaultUploadUrl);
    return d;
}

void ApplyOrgSharedData(const TOrgSharedData &AData)
{
    const TOrgSharedDataHooks hooks = OrgSharedDataHooks();
    if (!AData.SignaturesJson.isEmpty() && hooks.ApplyServerSignatures)
        hooks.ApplyServerSignatures(AData.SignaturesJson);
    if (!AData.MailboxNamesJson.isEmpty())
        ApplyServerMailboxNames(AData.MailboxNamesJson);
    if (!AData.QuickPartsJson.isEmpty() && hooks.ApplyServerQuickParts)
        hooks.ApplyServerQuickParts(AData.QuickPartsJson);
    // Collected contacts need both hooks set and the sync test returning true; the test is called
    // last, only once both hooks exist.
    if (!AData.CollectedContactsJson.isEmpty() && hooks.IsCollectedSyncEnabled && hooks.MergeCollectedContacts
        && hooks.IsCollectedSyncEnabled())
        hooks.MergeCollectedContacts(AData.CollectedContactsJson);
    ApplyUploadSettings(AData.ThresholdMB, AData.UploadUrl);
}

void ApplyUploadSettings(int AThresholdMB, const QString &AUploadUrl)
{
    // The options loader turns anything outside 0..2000 into "no threshold" at
    // the next start; keeping the value in range makes this session agree.
    const int threshold = std::clamp(AThresholdMB, 0, kMaxThresholdMB);
    // With the clamp above, -5 becomes 0 and 3000 becomes 2000.
    const QString url = AUploadUrl.trimmed();
    // The clamped value is compared, so an out-of-range answer equal to the current limit writes
    // nothing.
    if (threshold == AppSettings::LargeAttachmentThresholdMB.load() && url == GAuthUploadServerUrl())
        return;
    AppSettings::LargeAttachmentThresholdMB.store(threshold);
    WriteSetting(kApp, QStringLiteral("LargeAttachmentThresholdMB"), QString::number(threshold));
    // The address setting is written only when SetAuthUploadServerUrl accepts it; the threshold
    // above is stored either way.
    if (url != GAuthUploadServerUrl() && SetAuthUploadServerUrl(url))
        WriteSetting(kApp, QStringLiteral("AuthUploadServerUrl"), url);
}

void RequestOrgRestart(const QString &AMessage)
{
    // The hook is copied under the lock and called after the lock is released, so the restart or a
    // test hook can run while other threads set hooks.
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&gHookLock);
        hook = gRestartHook;
    }
    if (hook)
        hook(AMessage);
    else
        RestartApplication(AMessage);
}

void SetOrgRestartHook(std::function<void(const QString &AMessage)> AHook)
{
    QMutexLocker lock(&gHookLock);
    gRestartHook = std::move(AHook);
}
