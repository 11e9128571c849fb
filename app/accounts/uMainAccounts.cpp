#include "uMainAccounts.h"

#include "GraphClient.h"
#include "EwsClient.h"
#include "uAccountLogic.h"
#include "uAccountTree.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uFolderNodeData.h"
#include "uImapVault.h"
#include "uJmapImapAdapter.h"
#include "uJmapOAuth.h"
#include "uJmapPush.h"
#include "uMain.h"
#include "uMainServices.h"
#include "uOAuthClient.h"
#include "uPermissions.h"
#include "uSingleInstance.h"
#include "uStartupTrace.h"
#include "uTenantVault.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

const QString kApp = QStringLiteral("App");

} // namespace

TMainAccounts::TMainAccounts(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMainAccounts::~TMainAccounts()
{
    SetJmapRefreshTokenListener({});
}

// ---- Tenants --------------------------------------------------------------

void TMainAccounts::LoadTenants()
{
    S.FListCache.clear();
    Main.tvMailboxes->clear();
    S.FFavoritesNode = nullptr;
    // The entries refer to the tenants' clients: they go first.
    S.FMailboxes.clear();
    S.FTenants.clear();

    const QList<TTenantConfig> configs = GetTenantConfigs();
    if (configs.isEmpty())
        Main.Log(QStringLiteral("Aucun tenant Graph configuré - utilise le menu Application > Identification... pour en "
                                "récupérer auprès du serveur (les comptes IMAP configurés, s'il y en a, se chargent "
                                "indépendamment ci-dessous)."));
    S.FAllowedMailboxes = GetAllowedMailboxes();
    ReloadRestrictions();
    if (S.FAllowedMailboxes.isEmpty()) {
        if (!configs.isEmpty())
            Main.Log(QStringLiteral("AllowedMailboxes absente/vide : aucun compte Graph ne sera chargé (défaut fermé). "
                                    "Utilise le menu Application > Identification... pour récupérer les autorisations "
                                    "auprès du serveur."));
    } else {
        Main.Log(QStringLiteral("Restriction active : %1 compte(s) autorisé(s) pour cette installation.")
                     .arg(S.FAllowedMailboxes.size()));
    }

    FTenantConfigsCount = int(configs.size());
    FTenantsOkCount = 0;
    FPendingTenantLoads = 0;
    for (const TTenantConfig &cfg : configs) {
        if (cfg.Incomplete)
            Main.Log(QStringLiteral("Section [%1] incomplete (tenant_ID/client_ID/secret_ID manquant) - ignoree.")
                         .arg(cfg.SectionName));
        else
            ++FPendingTenantLoads;
    }
    if (FPendingTenantLoads == 0) {
        AllTenantsLoaded();
        return;
    }
    for (const TTenantConfig &cfg : configs)
        if (!cfg.Incomplete)
            StartLoadingTenantAsync(cfg);
}

void TMainAccounts::StartLoadingTenantAsync(const TTenantConfig &ACfg)
{
    struct TResult
    {
        std::unique_ptr<TTenantConnection> Tenant;
        TEntryList List;
        QString Error;
        bool TokenError = false;
    };
    auto result = std::make_shared<TResult>();
    // The job works on copies: the window's fields stay on its own thread.
    const QStringList allowed = S.FAllowedMailboxes;
    auto createGraph = Main.Services().CreateGraphClient;
    auto createEws = Main.Services().CreateEwsClient;
    Main.Background().StartCounted(
        [result, ACfg, allowed, createGraph, createEws] {
            auto tenant = std::make_unique<TTenantConnection>();
            tenant->Name = ACfg.Name;
            try {
                tenant->Client = createGraph(ACfg.TenantId, ACfg.ClientId, ACfg.ClientSecret);
                tenant->EwsClient = createEws(ACfg.TenantId, ACfg.ClientId, ACfg.ClientSecret);
            } catch (const std::exception &e) {
                result->Error = QStringLiteral("Echec connexion tenant \"%1\" : %2").arg(ACfg.Name, ExceptionText(e));
                tenant.reset();
            }
            if (tenant) {
                try {
                    ListTenantUsers(*tenant, allowed, result->List);
                } catch (const EGraphError &e) {
                    if (SameTextAscii(e.GraphErrorCode(), QStringLiteral("token_error")))
                        result->TokenError = true;
                    else
                        result->Error = QStringLiteral("Tenant \"%1\" connecte, mais echec de la liste des comptes : %2")
                                            .arg(ACfg.Name, e.Message());
                } catch (const std::exception &e) {
                    result->Error = QStringLiteral("Tenant \"%1\" connecte, mais echec de la liste des comptes : %2")
                                        .arg(ACfg.Name, ExceptionText(e));
                }
            }
            result->Tenant = std::move(tenant);
        },
        [this, result] {
            TenantLoaded(std::move(result->Tenant), std::move(result->List), result->Error, result->TokenError);
        });
}

void TMainAccounts::ListTenantUsers(TTenantConnection &ATenant, const QStringList &AAllowed, TEntryList &AList)
{
    const TGraphJsonPtr users = ATenant.Client->GetUsers(999);
    const TJson *value = users && users->is_object() && users->contains("value") ? &(*users)["value"] : nullptr;
    if (!value || !value->is_array())
        return;
    for (const TJson &user : *value) {
        const QString displayName = JsonStr(&user, QStringLiteral("displayName"), QString());
        const QString address = JsonStr(&user, QStringLiteral("mail"), QString());
        if (address.isEmpty() || !IsAllowedAddress(AAllowed, address))
            continue;
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = ATenant.Name;
        e->Client = ATenant.Client.get();
        e->EwsClient = ATenant.EwsClient.get();
        e->Email = address;
        e->DisplayName = displayName.isEmpty() ? address : displayName;
        e->DisplayLabel = MailboxDisplayLabel(ATenant.Name, displayName, address);
        QStringList proxies;
        if (user.contains("proxyAddresses") && user["proxyAddresses"].is_array())
            for (const TJson &p : user["proxyAddresses"])
                if (p.is_string())
                    proxies.append(JsonText(p.get<std::string>()));
        e->Aliases = TenantAliases(proxies, address);
        e->ExpandedFolderIds = GetMailboxExpandedFolders(address);
        AList.push_back(std::move(e));
    }
}

bool TMainAccounts::IsAllowedMailbox(const QString &AEmail) const
{
    return IsAllowedAddress(S.FAllowedMailboxes, AEmail);
}

void TMainAccounts::TenantLoaded(std::unique_ptr<TTenantConnection> ATenant, TEntryList AMailboxes,
                                 const QString &AErrorMsg, bool AIsTokenError)
{
    // The counter of running jobs was lowered before this completion.
    if (ATenant) {
        TTenantConnection *tenant = ATenant.get();
        S.FTenants.push_back(std::move(ATenant));
        if (AIsTokenError) {
            Main.NotifyAuthExpired(tenant->Client.get(), tenant->Name);
        } else if (!AErrorMsg.isEmpty()) {
            Main.Log(AErrorMsg);
        } else {
            for (auto &e : AMailboxes)
                S.FMailboxes.push_back(std::move(e));
            ++FTenantsOkCount;
        }
    } else if (!AErrorMsg.isEmpty()) {
        Main.Log(AErrorMsg);
    }
    AMailboxes.clear();
    if (--FPendingTenantLoads > 0)
        return;
    AllTenantsLoaded();
}

void TMainAccounts::AllTenantsLoaded()
{
    LoadImapAccounts();
    LoadJmapMailboxes();
    Main.RebuildMailboxTree();
    Main.RebuildAccountsMenu();
    Main.RebuildNewMessagesMenu();
    SelectStartupMailbox();
    if (FTenantsOkCount > 0)
        Main.Log(QStringLiteral("%1 tenant(s) connecte(s), %2 compte(s).")
                     .arg(FTenantsOkCount)
                     .arg(S.FMailboxes.size()));
    else if (FTenantConfigsCount > 0)
        Main.Log(QStringLiteral("Echec connexion (voir le journal ci-dessus)."));
    Main.RefreshUnreadCount();
    FinishStartupAfterTenantsLoaded();
}

// ---- IMAP and JMAP accounts -------------------------------------------------

void TMainAccounts::LoadImapAccounts()
{
    const QList<TImapAccountConfig> configs = LoadImapAccountConfigs();
    if (configs.isEmpty())
        return;
    for (const TImapAccountConfig &cfg : configs) {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = QStringLiteral("IMAP");
        e->Email = cfg.EmailAddress;
        e->DisplayName = cfg.DisplayName;
        e->DisplayLabel = MailboxDisplayLabel(e->TenantName, cfg.DisplayName, cfg.EmailAddress);
        e->ImapAccount = cfg;
        e->Aliases = cfg.Aliases;
        e->ImapClient = Main.Services().CreateImapClient(cfg);
        S.FMailboxes.push_back(std::move(e));
    }
    Main.Log(QStringLiteral("%1 compte(s) IMAP chargé(s).").arg(configs.size()));
}

void TMainAccounts::LoadJmapMailboxes()
{
    StopJmapPush();
    // The refresh only queues the storing of a rotated token and returns: the
    // window's fields are touched on its own thread.
    QPointer<TfrmMain> main(&Main);
    SetJmapRefreshTokenListener([main](const QString &email, const QString &token) {
        if (!main)
            return;
        QMetaObject::invokeMethod(
            main.data(),
            [main, email, token] {
                if (main && !ApplicationTerminating())
                    main->PersistJmapRefreshToken(email, token);
            },
            Qt::QueuedConnection);
    });

    const QList<TJmapAccountConfig> configs = LoadJmapAccountConfigs();
    if (configs.isEmpty())
        return;
    if (!S.FJmapPushTimer) {
        S.FJmapPushTimer = new QTimer(&Main);
        S.FJmapPushTimer->setInterval(1500);
        QObject::connect(S.FJmapPushTimer, &QTimer::timeout, &Main, [this] { JmapPushTimerTick(); });
    }

    int built = 0;
    for (const TJmapAccountConfig &cfg : configs) {
        if (cfg.MailHidden)
            continue;
        bool derived = false;
        const QString address = JmapSendingAddress(cfg.EmailAddress, cfg.Login, cfg.JmapUrl, derived);
        if (derived)
            Main.Log(JmapDerivedAddressLine(cfg.DisplayName, address));
        std::unique_ptr<TImapClient> adapter;
        try {
            adapter = Main.Services().CreateJmapAdapter(cfg.JmapUrl, cfg.Login, cfg.Password);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Compte JMAP ignoré (") + cfg.DisplayName + QStringLiteral(") : ") + ExceptionText(e));
            continue;
        }
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = QStringLiteral("JMAP");
        e->Email = address;
        e->DisplayName = cfg.DisplayName;
        e->DisplayLabel = MailboxDisplayLabel(e->TenantName, cfg.DisplayName, address);
        e->IsJmapAccount = true;
        e->Aliases = cfg.Aliases;
        const TImapAccountConfig account = JmapEntryAccount(cfg, address);
        e->ImapAccount = account;
        const bool oauth = IsOAuthAccount(account);
        if (oauth) {
            RegisterJmapOAuthAccount(address, cfg.JmapUrl, cfg.OAuthClientId, cfg.OAuthClientSecret,
                                     cfg.OAuthRefreshToken);
            if (auto *jmap = dynamic_cast<TJmapImapAdapter *>(adapter.get()))
                jmap->UseBearer(MakeJmapBearerProvider(address));
        }
        e->ImapClient = std::move(adapter);
        TMailboxEntry &entry = *e;
        S.FMailboxes.push_back(std::move(e));
        ++built;
        StartJmapListener(entry, cfg.JmapUrl, oauth);
        if (cfg.SendDenied && !address.isEmpty())
            DenySendFrom(address);
    }
    Main.Log(QStringLiteral("%1 compte(s) JMAP chargé(s).").arg(built));
}

void TMainAccounts::StartJmapListener(TMailboxEntry &AEntry, const QString &AJmapUrl, bool AOAuth)
{
    const TImapAccountConfig account = AEntry.ImapAccount;
    TJmapPushOptions options;
    options.Context = &Main;
    QPointer<TfrmMain> main(&Main);
    TJmapPushHandleRef handle = Main.Services().StartJmapPush(
        AJmapUrl, account.Login, account.Password,
        [main] {
            if (main)
                main->JmapPushNotice();
        },
        AOAuth ? MakeJmapBearerProvider(AEntry.Email) : TJmapTokenFunc(), options);
    if (handle)
        S.FJmapPush.append(handle);
}

void TMainAccounts::StopJmapPush()
{
    if (S.FJmapPushTimer)
        S.FJmapPushTimer->stop();
    for (const auto &push : S.FJmapPush)
        if (push)
            push->Stop();
    S.FJmapPush.clear();
}

void TMainAccounts::JmapPushNotice()
{
    if (S.FJmapPushTimer)
        S.FJmapPushTimer->start(); // a burst ends in one tick 1.5 s after its last notice
}

void TMainAccounts::JmapPushTimerTick()
{
    S.FJmapPushTimer->stop();
    if (S.FUnreadCheckBusy) {
        S.FJmapPushTimer->start();
        return;
    }
    Main.RefreshUnreadCount();
    CheckJmapFolderTree();
}

void TMainAccounts::CheckJmapFolderTree()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsJmapAccount || !entry->ImapClient || !S.FCurrentFolderIsImap || S.FJmapTreeCheckBusy)
        return;
    S.FJmapTreeCheckBusy = true;
    // The job keeps the session alive whatever happens to the entry meanwhile.
    std::shared_ptr<TImapClient> session = entry->ImapClient;
    struct TCheck
    {
        bool Failed = false;
        QString Signature;
    };
    auto check = std::make_shared<TCheck>();
    Main.Background().StartUncounted(
        [session, check] {
            try {
                check->Signature = FolderListSignature(session->ListFolders());
            } catch (...) {
                check->Failed = true;
            }
        },
        [this, entry, check] {
            S.FJmapTreeCheckBusy = false;
            if (ApplicationTerminating() || check->Failed)
                return;
            if (Main.SelectedMailboxEntry() == entry && !S.FJmapTreeSig.isEmpty() && S.FJmapTreeSig != check->Signature)
                ReloadJmapFolderTree();
        });
}

void TMainAccounts::ReloadJmapFolderTree()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsJmapAccount)
        return;
    QString selectedId;
    if (const TFolderNodeData *data = FolderNodeData(Main.tvFolders->currentItem()))
        selectedId = data->Id;
    bool found = false;
    S.FFolderTreeRefreshing = true;
    try {
        Main.LoadImapFolderTree();
        Main.ReExpandSavedFolders(entry);
        if (!selectedId.isEmpty()) {
            if (QTreeWidgetItem *node = Main.FindImapFolderNode(selectedId)) {
                Main.tvFolders->setCurrentItem(node);
                found = true;
            }
        }
        if (!found)
            if (QTreeWidgetItem *inbox = Main.FindImapInboxNode())
                Main.tvFolders->setCurrentItem(inbox);
    } catch (...) {
        S.FFolderTreeRefreshing = false;
        throw;
    }
    S.FFolderTreeRefreshing = false;
    Main.Log(QStringLiteral("Arbre des dossiers JMAP mis à jour (changement détecté sur le serveur) : ") + entry->Email);
}

// ---- Sign-in and selection ---------------------------------------------------

void TMainAccounts::EnsureImapConnected(TMailboxEntry *AEntry)
{
    if (!AEntry || !AEntry->ImapClient || AEntry->ImapClient->LoggedIn())
        return;
    const TImapAccountConfig account = AEntry->ImapAccount;
    if (IsOAuthAccount(account)) {
        const QString token = GetOAuthAccessToken(account.EmailAddress, account.OAuthProvider, account.OAuthRefreshToken);
        AEntry->ImapClient->UseXOAuth2(account.EmailAddress, token);
    }
    AEntry->ImapClient->Connect();
}

void TMainAccounts::EnsureImapFolderSelected(TMailboxEntry *AEntry, const QString &AFolder)
{
    if (!AEntry || !AEntry->ImapClient || AFolder.isEmpty())
        return;
    EnsureImapConnected(AEntry);
    if (!AEntry->ImapClient->IsSelected(AFolder))
        AEntry->ImapClient->SelectFolder(AFolder);
}

// ---- End of start-up ----------------------------------------------------------

void TMainAccounts::SelectStartupMailbox()
{
    const QString wanted = AppSettings::DefaultMailbox;
    if (wanted.isEmpty())
        return;
    StartupMark("startup-account");
    // An IMAP account opens on its background session, as for a click: its
    // connection runs while the window is shown and painted.
    ++S.FImapAsyncNav;
    const auto lower = qScopeGuard([this] { --S.FImapAsyncNav; });
    for (QTreeWidgetItemIterator it(Main.tvMailboxes); *it; ++it) {
        TMailboxEntry *entry = TfrmMain::NodeEntry(*it);
        if (!entry || !SameTextAscii(entry->Email, wanted))
            continue;
        const int before = S.FMailboxChangeCount;
        Main.tvMailboxes->setCurrentItem(*it);
        if (S.FMailboxChangeCount == before)
            Main.tvMailboxesChange(*it);
        return;
    }
}

void TMainAccounts::RunFirstRunWizard()
{
    TMainServices &svc = Main.Services();
    const TFirstRunStep step = FirstRunWizardStep(svc.ReadSetting(kApp, QStringLiteral("WizardDone"), QString()),
                                                  svc.ReadSetting(kApp, QStringLiteral("WizardStarted"), QString()),
                                                  !S.FMailboxes.empty());
    if (step == TFirstRunStep::Nothing)
        return;
    if (step == TFirstRunStep::MarkDone) {
        svc.WriteSettingOrTell(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
        return;
    }
    svc.WriteSettingOrTell(kApp, QStringLiteral("WizardStarted"), QStringLiteral("1"));
    svc.RunFirstRunWizard(S.FMailboxes);
    if (!S.FMailboxes.empty()) {
        Main.RebuildMailboxTree();
        SelectStartupMailbox();
    }
}

void TMainAccounts::FinishStartupAfterTenantsLoaded()
{
    RunFirstRunWizard();
    // A session signed in ahead that the start-up opening did not take closes.
    S.FEarlyImapSession.reset();
    Main.ProcessPendingOAuthReconnections();
    Main.ReportInterruptedFolderTransfer();
    MarkStartupCompleted();
    const QString argument = TakeStartupOpenArgument();
    if (!argument.isEmpty()) {
        QPointer<TfrmMain> main(&Main);
        QTimer::singleShot(0, &Main, [main, argument] {
            if (main)
                main->OpenFileByKind(argument);
        });
    }
    QString newUrl;
    if (Main.Services().RefreshOrgServerUrl(newUrl))
        Main.Log(QStringLiteral("Serveur d'identification mis à jour depuis l'annuaire : ") + newUrl);
    Main.Services().RunSilentSecurityCheck(false);
    Main.Services().CheckForUpdateAsync(false);
    Main.RefreshUnreadCount();
    Main.ShowStartupPollBox();
    Main.CalendarArea().CheckCalendarReminders();

    if (!FStartupVisibleTimer) {
        FStartupVisibleTimer = new QTimer(&Main);
        FStartupVisibleTimer->setSingleShot(true);
        QObject::connect(FStartupVisibleTimer, &QTimer::timeout, &Main, [this] { StartupVisibleTimerTick(); });
    }
    FStartupVisibleTries = 0;
    FStartupVisibleTimer->start(500);
}

void TMainAccounts::StartupVisibleTimerTick()
{
    constexpr int kMaxTries = 40;
    if (FStartupVisibleTries < kMaxTries) {
        ++FStartupVisibleTries;
        if (!Main.isVisible()) {
            FStartupVisibleTimer->start(FStartupVisibleTries < kMaxTries ? 500 : 800);
            return;
        }
        FStartupVisibleTries = kMaxTries;
        FStartupVisibleTimer->start(800);
        return;
    }
    FStartupVisibleTimer->stop();
    if (ApplicationTerminating())
        return;
    Main.RestoreOpenWindowsSnapshot();
    Main.RecoverLocalDrafts();
}

// ---- Forwarders of the window ---------------------------------------------------

QString TfrmMain::FolderListSignature(const QList<TImapFolder> &AFolders) const
{
    return ::FolderListSignature(AFolders);
}

void TfrmMain::LoadTenants()
{
    FAccounts->LoadTenants();
}

void TfrmMain::EnsureImapConnected(TMailboxEntry *AEntry)
{
    FAccounts->EnsureImapConnected(AEntry);
}

void TfrmMain::EnsureImapFolderSelected(TMailboxEntry *AEntry, const QString &AFolder)
{
    FAccounts->EnsureImapFolderSelected(AEntry, AFolder);
}

void TfrmMain::StopJmapPush()
{
    FAccounts->StopJmapPush();
}

void TfrmMain::JmapPushNotice()
{
    FAccounts->JmapPushNotice();
}

void TfrmMain::SelectStartupMailbox()
{
    FAccounts->SelectStartupMailbox();
}
