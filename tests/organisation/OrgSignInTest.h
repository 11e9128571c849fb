/*
 * SetUp first runs ProfileTest's setup, then clears the tenant, account, settings, restriction and
 * server-URL state. It then writes the fixture's public key and directory address and registers
 * "ACME" at the fixture's server. The restart hook and the shared-data hooks append every message
 * or JSON payload to the lists Restarts, Signatures, QuickParts and Collected, which tests inspect
 * afterwards. TearDown stops security checks, removes every hook and resets the same state. The
 * tables are reset both before and after ProfileTest::TearDown. Jean and Fault build the user and
 * the faults that tests give to Org.
 */
#pragma once
// A fresh profile that trusts a loopback organisation (its key in app.ini,
// its directory and server as the program's addresses), with the restart
// and the shared-data stores recorded instead of run. Header only.

#include "OrgFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uDataRoot.h"
#include "uImapVault.h"
#include "uOrgSharedData.h"
#include "uPermissions.h"
#include "uSecurityCheck.h"
#include "uTenantVault.h"

#include <QDir>
#include <QSettings>

class OrgSignInTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetTenantsTable();
        ResetAccountTables();
        AppSettings::ResetToDefaults();
        ResetRestrictionState();
        ResetServerUrls();
        WriteAppIni(QStringLiteral("Organisation/PublicKey"), Org.PublicKeyText());
        SetDirectoryServerUrl(Org.DirectoryUrl());
        Org.AddOrganisation(QStringLiteral("ACME"), Org.ServerUrl());
        SetOrgRestartHook([this](const QString &AMessage) { Restarts << AMessage; });
        TOrgSharedDataHooks hooks;
        hooks.ApplyServerSignatures = [this](const QString &AJson) { Signatures << AJson; };
        hooks.ApplyServerQuickParts = [this](const QString &AJson) { QuickParts << AJson; };
        // The hook reads CollectedSync each time it is called, so a test can turn it off at any
        // point before sign-in.
        hooks.IsCollectedSyncEnabled = [this] { return CollectedSync; };
        hooks.MergeCollectedContacts = [this](const QString &AJson) { Collected << AJson; };
        SetOrgSharedDataHooks(hooks);
    }
    void TearDown() override
    {
        // Hooks are removed before any state is reset, so later calls cannot reach this test's
        // lambdas and their captured this.
        StopSecurityChecks();
        SetSecLogSink({});
        SetOrgSharedDataHooks({});
        SetOrgRestartHook(nullptr);
        ResetServerUrls();
        ResetRestrictionState();
        AppSettings::ResetToDefaults();
        ProfileTest::TearDown();
        ResetTenantsTable();
        ResetAccountTables();
    }

    static void WriteAppIni(const QString &AKey, const QString &AValue)
    {
        // QSettings writes its changes when it is destroyed, so the key is on disk by the time
        // WriteAppIni returns.
        QSettings ini(QDir(EnsureDataRootDir()).filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
        ini.setValue(AKey, AValue);
    }
    static QString App(const char *AKey)
    {
        // Reads from the "App" section. Missing keys come back as an empty string.
        return ReadSetting(QStringLiteral("App"), QLatin1String(AKey), QString());
    }
    static void SetApp(const char *AKey, const QString &AValue)
    {
        WriteSetting(QStringLiteral("App"), QLatin1String(AKey), AValue);
    }

public:
    // A fault of one kind of request; AKind spoils only the blocks named
    // (all when none is).
    static OrgFixture::TFault Fault(const char *ARequest, OrgFixture::EFault AKind, QStringList ABlocks = {})
    {
        OrgFixture::TFault f;
        f.Kind = AKind;
        f.Request = QLatin1String(ARequest);
        f.Blocks = std::move(ABlocks);
        return f;
    }

protected:
    // A user with something in every block and every shared member.
    static OrgFixture::TUser Jean(const QString &ALogin = QStringLiteral("jean"))
    {
        using TJson = OrgFixture::TJson;
        // The password contains a non-ASCII character.
        OrgFixture::TUser u;
        u.Login = ALogin;
        u.Password = QStringLiteral("secret é");
        // The second allowed mailbox keeps surrounding spaces, while its restriction uses the bare
        // address.
        u.AllowedMailboxes = {"jean@exemple.fr", " equipe@exemple.fr "};
        u.MailboxRestrictions = {{"equipe@exemple.fr", {{"sendDenied", true}}}};
        u.Tenants = {{{"sectionName", "T1"}, {"name", "Exemple"}, {"tenantId", "tid"}, {"clientId", "cid"},
                      {"clientSecret", "s3"}}};
        u.ImapAccounts = {{{"displayName", "Jean"}, {"emailAddress", "jean@exemple.fr"}, {"login", "jean"},
                           {"password", "pw"}, {"imapHost", "imap.exemple.fr"}, {"imapPort", 993},
                           {"imapUseTls", true}, {"smtpHost", "smtp.exemple.fr"}, {"smtpPort", 587},
                           {"smtpUseStartTls", true}}};
        u.JmapAccounts = {{{"displayName", "Équipe"}, {"emailAddress", "equipe@exemple.fr"},
                           {"jmapUrl", "https://jmap.exemple.fr"}, {"login", "equipe"}, {"password", "pw2"}}};
        u.OAuthClients = {{{"provider", "google"}, {"clientId", "gid"}, {"clientSecret", "gs"}}};
        u.Signatures = {{"jean@exemple.fr", R"({"default":"<p>Jean</p>"})"}};
        u.MailboxNames = {{"jean@exemple.fr", "Moi"}};
        u.QuickParts = TJson::array({{{"name", "Merci"}, {"html", "<p>Merci</p>"}}});
        u.CollectedContacts = TJson::array({{{"email", "paul@exemple.fr"}}});
        // A threshold of 25 gives the last member a non-default value as well.
        u.LargeAttachmentThresholdMB = 25;
        return u;
    }

    TestPki::ScopedTrust Trust;
    OrgFixture Org;
    QStringList Restarts, Signatures, QuickParts, Collected;
    // Starts true, so collected contacts are merged unless a test clears this flag.
    bool CollectedSync = true;
};
