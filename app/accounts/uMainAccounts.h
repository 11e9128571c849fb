#pragma once
// Loading of the accounts at start-up: the organisation's tenants in
// parallel (one background job per tenant lists the users the allow-list
// admits), then the IMAP and JMAP accounts of the configuration, the account
// tree, the default account, the first unread poll and the rest of start-up.
// Also the JMAP push listeners with their debounce, the check of a JMAP
// account's folder list for changes made on the server, and the sign-in and
// folder selection that every IMAP or JMAP operation does first.

#include "uMainController.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTimer;
class TMailboxEntry;
class TTenantConnection;
struct TTenantConfig;

class TMainAccounts : public TMainController
{
public:
    TMainAccounts(TfrmMain &AMain, TMainState &AState);
    ~TMainAccounts() override;

    using TEntryList = std::vector<std::unique_ptr<TMailboxEntry>>;

    void LoadTenants();
    void StartLoadingTenantAsync(const TTenantConfig &ACfg);
    void TenantLoaded(std::unique_ptr<TTenantConnection> ATenant, TEntryList AMailboxes, const QString &AErrorMsg,
                      bool AIsTokenError);
    void AllTenantsLoaded();
    // Runs on the tenant's job: the users of the tenant that AAllowed admits.
    static void ListTenantUsers(TTenantConnection &ATenant, const QStringList &AAllowed, TEntryList &AList);
    bool IsAllowedMailbox(const QString &AEmail) const;
    void LoadImapAccounts();
    void LoadJmapMailboxes();

    void StopJmapPush();
    void JmapPushNotice();
    void JmapPushTimerTick();
    void CheckJmapFolderTree();
    void ReloadJmapFolderTree();

    // Both raise what the sign-in, the token request or the selection raise.
    void EnsureImapConnected(TMailboxEntry *AEntry);
    void EnsureImapFolderSelected(TMailboxEntry *AEntry, const QString &AFolder);

    void SelectStartupMailbox();
    void RunFirstRunWizard();
    void FinishStartupAfterTenantsLoaded();
    // The wait for the window to be shown before the last session's windows
    // and the local drafts are offered: every 500 ms, at most 40 times, then
    // 800 ms more.
    void StartupVisibleTimerTick();

    int FPendingTenantLoads = 0;
    int FTenantsOkCount = 0;
    int FTenantConfigsCount = 0;
    QTimer *FStartupVisibleTimer = nullptr;
    int FStartupVisibleTries = 0;

private:
    void StartJmapListener(TMailboxEntry &AEntry, const QString &AJmapUrl, bool AOAuth);
};
