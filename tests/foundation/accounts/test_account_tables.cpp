/*
 * Tests the account and tenant tables stored in the profile database. It covers save and load
 * round trips, the stored alias format, and the protection of secret columns both in the table and
 * in the encrypted file. It also covers the replacement of all rows as one unit, the rebuilding of
 * older table layouts, CalDAV credential fallbacks, the allowed-mailbox setting, and readers on
 * other threads during saves. Some tests write stored forms straight through TTable to see how the
 * loaders read them.
 */
#include "ProfileTest.h"
#include "uCrypto.h"
#include "uImapVault.h"
#include "uTenantVault.h"

#include <QProcess>
#include <atomic>
#include <thread>
#include <vector>

namespace {

class AccountTablesTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // Both table groups are reset after the base setup, so each test starts from the current
        // layout with no rows.
        ResetAccountTables();
        ResetTenantsTable();
    }
};

// Every field is set away from its default, so a round trip checks each column. The empty alias
// between two others checks that an interior empty entry survives, and the accented password
// checks UTF-8 storage.
TImapAccountConfig SampleImap(const QString &address)
{
    TImapAccountConfig c;
    c.DisplayName = "Compte " + address;
    c.EmailAddress = address;
    c.Aliases = {"alias@x.fr", "", "autre@x.fr"};
    c.Login = "login-" + address;
    c.Password = "mot de passe é";
    c.ImapHost = "imap.x.fr";
    c.ImapPort = 993;
    c.ImapUseTls = true;
    c.SmtpHost = "smtp.x.fr";
    c.SmtpPort = 587;
    c.SmtpUseStartTls = true;
    c.CalDavUrl = "https://dav.x.fr/cal/";
    c.CalDavLogin = "cal-login";
    c.CalDavPassword = "cal-pass";
    c.AuthType = "oauth";
    c.OAuthProvider = "google";
    c.OAuthRefreshToken = "1//refresh";
    return c;
}

TJmapAccountConfig SampleJmap(const QString &address)
{
    TJmapAccountConfig c;
    c.DisplayName = "J " + address;
    c.EmailAddress = address;
    c.Aliases = {"j@x.fr"};
    c.JmapUrl = "https://jmap.x.fr/.well-known/jmap";
    c.Login = address;
    c.Password = "pw";
    c.SendDenied = true;
    c.CalDavUrl = "https://dav.x.fr/";
    c.CalDavLogin = "c";
    c.CalDavPassword = "d";
    c.AuthType = "password";
    c.OAuthClientId = "client-id";
    c.OAuthClientSecret = "client-secret";
    c.OAuthRefreshToken = "rt";
    return c;
}

TEST_F(AccountTablesTest, SaveLoadRoundTripsInOrder)
{
    // The lists come back in the saved order, b before a; they are not sorted.
    const QList<TImapAccountConfig> imap{SampleImap("b@x.fr"), SampleImap("a@x.fr")};
    SaveImapAccountConfigs(imap);
    EXPECT_EQ(LoadImapAccountConfigs(), imap);

    const QList<TJmapAccountConfig> jmap{SampleJmap("j1@x.fr"), SampleJmap("j2@x.fr")};
    SaveJmapAccountConfigs(jmap);
    EXPECT_EQ(LoadJmapAccountConfigs(), jmap);

    // The two providers differ only in case, and the lookup ignores case and returns the first row
    // in table order.
    const QList<TOAuthClientConfig> clients{{"google", "gid", "gsecret"}, {"GOOGLE", "other", "x"}};
    SaveOAuthClientConfigs(clients);
    EXPECT_EQ(LoadOAuthClientConfigs(), clients);
    TOAuthClientConfig found;
    EXPECT_TRUE(FindOAuthClientConfig("Google", found));
    EXPECT_EQ(found.ClientId, "gid") << "the first in table order wins";
    // There is no prefix matching, and a miss resets the output to a default-constructed config.
    EXPECT_FALSE(FindOAuthClientConfig("googl", found));
    EXPECT_EQ(found, TOAuthClientConfig());

    // Saving an empty list removes every row.
    SaveImapAccountConfigs({});
    EXPECT_TRUE(LoadImapAccountConfigs().isEmpty());
}

TEST_F(AccountTablesTest, AliasesAndAuthTypeAsStored)
{
    SaveJmapAccountConfigs({SampleJmap("j@x.fr")});
    TTable t(AppDatabase(), "JmapAccounts");
    const qint64 row = t.Rows().first().RowId;
    const struct {
        const char *Stored;
        QStringList Expected;
    } aliases[] = {{"a@x;b@x", {"a@x", "b@x"}}, {"a@x;;b@x", {"a@x", "", "b@x"}}, {"   ", {}}, {"", {}},
                   {" a@x ", {" a@x "}}};
    for (const auto &c : aliases) {
        t.Update(row, TRecord().Set("Aliases", QString::fromUtf8(c.Stored)));
        EXPECT_EQ(LoadJmapAccountConfigs().first().Aliases, c.Expected) << c.Stored;
    }
    // An empty stored AuthType loads as "password".
    t.Update(row, TRecord().Set("AuthType", QString()));
    EXPECT_EQ(LoadJmapAccountConfigs().first().AuthType, "password");
}

TEST_F(AccountTablesTest, SecretColumnsAreProtectedAndClearValuesStillRead)
{
    SaveImapAccountConfigs({SampleImap("a@x.fr")});
    const TRow row = TTable(AppDatabase(), "ImapAccounts").Rows().first();
    for (const char *column : {"Login", "Password", "CalDavLogin", "CalDavPassword", "OAuthRefreshToken"}) {
        const QString stored = row.AsString(column);
        EXPECT_FALSE(stored.isEmpty()) << column;
        // Each secret column holds a non-empty value that contains none of the clear words of the
        // sample: login from the logins, passe from the password, refresh from the token.
        EXPECT_FALSE(stored.contains("login") || stored.contains("passe") || stored.contains("refresh")) << column;
    }
    EXPECT_EQ(row.AsString("ImapHost"), "imap.x.fr");

    // A clear value written straight into a secret column still loads, so the loader accepts both
    // protected and plain text.
    TTable(AppDatabase(), "ImapAccounts").Update(row.RowId, TRecord().Set("Password", "en clair"));
    EXPECT_EQ(LoadImapAccountConfigs().first().Password, "en clair");
}

TEST_F(AccountTablesTest, SecretsAreNotClearTextInTheFile)
{
    SaveImapAccountConfigs({SampleImap("a@x.fr")});
    SaveTenantRows({{"t1", "Tenant", "tenant-guid-123", "client-guid-456", "very-secret-789", false}});
    const QString file = AppDatabase().FileName();
    // The database is closed first because an open database refuses a second process, including
    // the shell.
    CloseDatabase();
    QProcess shell;
    shell.start("sqlcipher", {file});
    ASSERT_TRUE(shell.waitForStarted());
    // The shell opens the file with the real database key, so its output is what anyone holding
    // that key would see; the ImapHost line proves the query ran.
    shell.write(QStringLiteral("PRAGMA key = '%1';\n.mode list\nSELECT Login, Password, OAuthRefreshToken FROM ImapAccounts;\n"
                               "SELECT TenantId, ClientId, ClientSecret FROM Tenants;\nSELECT ImapHost FROM ImapAccounts;\n")
                    .arg(DatabasePassword())
                    .toUtf8());
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(20000));
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    EXPECT_TRUE(out.contains("imap.x.fr")) << out.toStdString();
    // Even with the file key none of the secrets is readable, tenant identifiers included, because
    // the columns are protected on top of the file encryption.
    for (const char *secret : {"login-a@x.fr", "mot de passe", "1//refresh", "tenant-guid", "client-guid", "very-secret"})
        EXPECT_FALSE(out.contains(QString::fromUtf8(secret))) << secret;
}

TEST_F(AccountTablesTest, InterruptedSaveKeepsTheOldRows)
{
    const QList<TImapAccountConfig> old{SampleImap("old1@x.fr"), SampleImap("old2@x.fr")};
    SaveImapAccountConfigs(old);
    // A trigger makes the second append of the next save fail.
    AppDatabase().Exec("CREATE TEMP TRIGGER fail_second BEFORE INSERT ON ImapAccounts "
                       "WHEN (SELECT COUNT(*) FROM ImapAccounts) >= 1 BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_THROW(SaveImapAccountConfigs({SampleImap("new1@x.fr"), SampleImap("new2@x.fr")}), EDatabaseError);
    AppDatabase().Exec("DROP TRIGGER fail_second");
    // The aborted save left both old rows in place, so the clearing and the appends were undone
    // together.
    EXPECT_EQ(LoadImapAccountConfigs(), old);
}

TEST_F(AccountTablesTest, OldestImapLayoutIsRebuilt)
{
    TTable t(AppDatabase(), "ImapAccounts");
    // This is the oldest layout, with no Aliases, AuthType, CalDAV or OAuth columns.
    t.Create({{"DisplayName", TFieldType::String, 120}, {"EmailAddress", TFieldType::String, 200},
              {"Login", TFieldType::Memo}, {"Password", TFieldType::Memo}, {"ImapHost", TFieldType::String, 200},
              {"ImapPort", TFieldType::Integer}, {"ImapUseTls", TFieldType::Boolean},
              {"ImapUseStartTls", TFieldType::Boolean}, {"SmtpHost", TFieldType::String, 200},
              {"SmtpPort", TFieldType::Integer}, {"SmtpUseTls", TFieldType::Boolean},
              {"SmtpUseStartTls", TFieldType::Boolean}});
    // Login is stored protected and Password in clear, so loading must read both forms.
    for (const char *name : {"first", "second"})
        t.Append(TRecord()
                     .Set("DisplayName", QString::fromUtf8(name))
                     .Set("Login", ProtectString("user"))
                     .Set("Password", "clear-pass")
                     .Set("ImapHost", "imap.x.fr")
                     .Set("ImapPort", 993));
    // Loading rebuilds the table in place. It keeps the row order, reads both forms and fills the
    // new fields with defaults.
    const QList<TImapAccountConfig> loaded = LoadImapAccountConfigs();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].DisplayName, "first");
    EXPECT_EQ(loaded[1].DisplayName, "second");
    EXPECT_EQ(loaded[0].Login, "user");
    EXPECT_EQ(loaded[0].Password, "clear-pass");
    EXPECT_EQ(loaded[0].AuthType, "password");
    EXPECT_TRUE(loaded[0].Aliases.isEmpty());
    EXPECT_TRUE(t.HasField("OAuthRefreshToken"));
    // After the rebuild the formerly clear password is stored protected.
    EXPECT_NE(t.Rows().first().AsString("Password"), "clear-pass") << "secrets are protected again";
    ResetAccountTables();
    // After the reset, loading finds the rebuilt layout and gives the same records.
    EXPECT_EQ(LoadImapAccountConfigs(), loaded) << "opens unchanged afterwards";
}

TEST_F(AccountTablesTest, JmapLayoutWithoutCalDavIsRebuilt)
{
    TTable t(AppDatabase(), "JmapAccounts");
    // This JMAP layout has no CalDAV, auth or OAuth columns, and its MailHidden value must survive
    // the rebuild.
    t.Create({{"DisplayName", TFieldType::String, 120}, {"EmailAddress", TFieldType::String, 200},
              {"Aliases", TFieldType::Memo}, {"JmapUrl", TFieldType::String, 500}, {"Login", TFieldType::Memo},
              {"Password", TFieldType::Memo}, {"SendDenied", TFieldType::Boolean}, {"MailHidden", TFieldType::Boolean}});
    t.Append(TRecord().Set("EmailAddress", "j@x.fr").Set("JmapUrl", "https://j").Set("MailHidden", true));
    const QList<TJmapAccountConfig> loaded = LoadJmapAccountConfigs();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].AuthType, "password");
    EXPECT_TRUE(loaded[0].MailHidden);
    EXPECT_TRUE(t.HasField("AuthType"));
}

TEST_F(AccountTablesTest, CalDavCredentialRules)
{
    const struct {
        const char *Url, *CalLogin, *CalPassword, *AuthType;
        bool HasUrl;
        const char *Login, *Password;
        bool OAuth;
    } cases[] = {
        {"https://d/", "cal", "calpw", "password", true, "cal", "calpw", false},
        {"  ", "  ", "calpw", "OAuth", false, "imap", "imappw", true},
        {"", "", "", "OAUTH", false, "imap", "imappw", true},
        {"x", "", "set-but-unused", "oauth2", true, "imap", "imappw", false},
    };
    for (const auto &c : cases) {
        TImapAccountConfig a;
        a.Login = "imap";
        a.Password = "imappw";
        a.CalDavUrl = c.Url;
        a.CalDavLogin = c.CalLogin;
        a.CalDavPassword = c.CalPassword;
        a.AuthType = c.AuthType;
        EXPECT_EQ(HasCalDavUrl(a), c.HasUrl) << c.Url;
        // A blank CalDAV login makes both login and password fall back to the IMAP ones, even when
        // a CalDAV password is set.
        EXPECT_EQ(EffectiveCalDavLogin(a), QString::fromUtf8(c.Login));
        EXPECT_EQ(EffectiveCalDavPassword(a), QString::fromUtf8(c.Password));
        // The OAuth check ignores case but needs the exact word, so "oauth2" is not OAuth.
        EXPECT_EQ(IsOAuthAccount(a), c.OAuth) << c.AuthType;
    }
}

TEST_F(AccountTablesTest, TenantsAndAllowedMailboxes)
{
    // The second tenant has no client secret. Its stored Incomplete flag is false, yet it loads as
    // incomplete, so the flag is worked out when reading.
    const QList<TTenantConfig> tenants{{"s1", "Contoso", "tid", "cid", "secret", false},
                                       {"s2", "Fabrikam", "tid2", "cid2", "", false}};
    SaveTenantRows(tenants);
    const QList<TTenantConfig> loaded = GetTenantConfigs();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].Name, "Contoso");
    EXPECT_EQ(loaded[0].ClientSecret, "secret");
    EXPECT_FALSE(loaded[0].Incomplete);
    EXPECT_TRUE(loaded[1].Incomplete);
    SaveTenantRows({});
    EXPECT_TRUE(LoadTenantRows().isEmpty());

    EXPECT_TRUE(GetAllowedMailboxes().isEmpty());
    WriteSetting("App", "AllowedMailboxes", " a@x.fr ;B@x.fr;;c@x.fr;");
    // Entries are trimmed and empty ones dropped, while case is kept.
    EXPECT_EQ(GetAllowedMailboxes(), (QStringList{"a@x.fr", "B@x.fr", "c@x.fr"}));
    // The protected form of the same list reads the same.
    WriteSetting("App", "AllowedMailboxes", ProtectString("a@x.fr;B@x.fr;c@x.fr;"));
    EXPECT_EQ(GetAllowedMailboxes(), (QStringList{"a@x.fr", "B@x.fr", "c@x.fr"}));
}

// Three reader threads look up the client and load accounts while the main thread saves 30 rounds
// that alternate between two accounts and one. A reader must always find the client secret and see
// one or two accounts, never a partly written table.
TEST_F(AccountTablesTest, LookupsFromWorkerThreadsDuringSaves)
{
    SaveOAuthClientConfigs({{"google", "gid", "gs"}});
    SaveImapAccountConfigs({SampleImap("a@x.fr")});
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            while (!stop.load()) {
                TOAuthClientConfig c;
                if (!FindOAuthClientConfig("google", c) || c.ClientSecret != "gs")
                    ++wrong;
                const QList<TImapAccountConfig> accounts = LoadImapAccountConfigs();
                if (accounts.size() != 2 && accounts.size() != 1)
                    ++wrong;
            }
        });
    for (int i = 0; i < 30; ++i) {
        SaveOAuthClientConfigs({{"google", "gid", "gs"}, {"other", "o", "s"}});
        SaveImapAccountConfigs({SampleImap("a@x.fr"), SampleImap("b@x.fr")});
        SaveImapAccountConfigs({SampleImap("a@x.fr")});
    }
    stop.store(true);
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(wrong.load(), 0) << "a reader saw a half-saved table";
}

} // namespace
