/*
 * Keeps the IMAP accounts, OAuth client registrations and JMAP accounts in tables of the
 * application database, turning each record into a row and back. Secret fields go through
 * ProtectString when written and UnprotectString when read; all other fields are stored as given.
 * Every load and save first calls its Ensure function, which creates the table or rebuilds an
 * older layout once, guarded by an atomic flag and the database lock. A save replaces all rows in
 * one transaction, and a load returns the rows in table order. ResetAccountTables clears the
 * flags, so the next use checks the tables again.
 */
#include "uImapVault.h"

#include "uAppDatabase.h"
#include "uCrypto.h"

#include <atomic>

namespace {

using F = TFieldType;

const QString kImapTable = QStringLiteral("ImapAccounts");
const QString kOAuthTable = QStringLiteral("OAuthClients");
const QString kJmapTable = QStringLiteral("JmapAccounts");

// Set by EnsureTable only once the table exists in the current layout, and cleared by
// ResetAccountTables; they are read without the lock as a fast path.
std::atomic<bool> gImapReady{false};
std::atomic<bool> gOAuthReady{false};
std::atomic<bool> gJmapReady{false};

// Tables are created from this list, but an existing table is rebuilt only when the check in
// EnsureImapAccountsTable fails, so a new column here must also be tested there.
const QList<TFieldDef> kImapFields = {
    {"DisplayName", F::String, 120}, {"EmailAddress", F::String, 200}, {"Aliases", F::Memo},
    {"Login", F::Memo},              {"Password", F::Memo},            {"ImapHost", F::String, 200},
    {"ImapPort", F::Integer},        {"ImapUseTls", F::Boolean},       {"ImapUseStartTls", F::Boolean},
    {"SmtpHost", F::String, 200},    {"SmtpPort", F::Integer},         {"SmtpUseTls", F::Boolean},
    {"SmtpUseStartTls", F::Boolean}, {"CalDavUrl", F::Memo},           {"CalDavLogin", F::Memo},
    {"CalDavPassword", F::Memo},     {"AuthType", F::String, 20},      {"OAuthProvider", F::String, 50},
    {"OAuthRefreshToken", F::Memo}};

// The check for this table always passes, so a field added here never reaches an existing table.
const QList<TFieldDef> kOAuthFields = {
    {"Provider", F::String, 50}, {"ClientId", F::Memo}, {"ClientSecret", F::Memo}};

// An existing table is rebuilt only when the check in EnsureJmapAccountsTable fails, which tests
// only CalDavUrl and AuthType.
const QList<TFieldDef> kJmapFields = {
    {"DisplayName", F::String, 120}, {"EmailAddress", F::String, 200}, {"Aliases", F::Memo},
    {"JmapUrl", F::String, 500},     {"Login", F::Memo},               {"Password", F::Memo},
    {"SendDenied", F::Boolean},      {"MailHidden", F::Boolean},       {"CalDavUrl", F::String, 500},
    {"CalDavLogin", F::Memo},        {"CalDavPassword", F::Memo},      {"AuthType", F::String, 20},
    {"OAuthClientId", F::Memo},      {"OAuthClientSecret", F::Memo},   {"OAuthRefreshToken", F::Memo}};

// Aliases are stored joined by ';'. A blank text gives an empty list rather than one empty alias;
// "a@x;b@y" gives two entries. Parts are not trimmed.
QStringList SplitAliases(const QString &stored)
{
    return stored.trimmed().isEmpty() ? QStringList() : stored.split(QLatin1Char(';'));
}

// For a column stored through ProtectString.
QString Secret(const TRow &row, const char *field)
{
    return UnprotectString(row.AsString(QString::fromLatin1(field)));
}

QString Text(const TRow &row, const char *field)
{
    return row.AsString(QString::fromLatin1(field));
}

// Must read the same columns that ImapToRecord writes. The ports are read with AsInteger and
// narrowed to int.
TImapAccountConfig ImapFromRow(const TRow &r)
{
    TImapAccountConfig c;
    c.DisplayName = Text(r, "DisplayName");
    c.EmailAddress = Text(r, "EmailAddress");
    c.Aliases = SplitAliases(Text(r, "Aliases"));
    c.Login = Secret(r, "Login");
    c.Password = Secret(r, "Password");
    c.ImapHost = Text(r, "ImapHost");
    c.ImapPort = int(r.AsInteger("ImapPort"));
    c.ImapUseTls = r.AsBoolean("ImapUseTls");
    c.ImapUseStartTls = r.AsBoolean("ImapUseStartTls");
    c.SmtpHost = Text(r, "SmtpHost");
    c.SmtpPort = int(r.AsInteger("SmtpPort"));
    c.SmtpUseTls = r.AsBoolean("SmtpUseTls");
    c.SmtpUseStartTls = r.AsBoolean("SmtpUseStartTls");
    c.CalDavUrl = Text(r, "CalDavUrl");
    c.CalDavLogin = Secret(r, "CalDavLogin");
    c.CalDavPassword = Secret(r, "CalDavPassword");
    c.AuthType = Text(r, "AuthType");
    c.OAuthProvider = Text(r, "OAuthProvider");
    c.OAuthRefreshToken = Secret(r, "OAuthRefreshToken");
    return c;
}

// Mirrors ImapFromRow. Login, Password, the CalDAV login and password, and the refresh token are
// protected; everything else is stored as given.
TRecord ImapToRecord(const TImapAccountConfig &c)
{
    return TRecord()
        .Set("DisplayName", c.DisplayName)
        .Set("EmailAddress", c.EmailAddress)
        .Set("Aliases", c.Aliases.join(QLatin1Char(';')))
        .Set("Login", ProtectString(c.Login))
        .Set("Password", ProtectString(c.Password))
        .Set("ImapHost", c.ImapHost)
        .Set("ImapPort", c.ImapPort)
        .Set("ImapUseTls", c.ImapUseTls)
        .Set("ImapUseStartTls", c.ImapUseStartTls)
        .Set("SmtpHost", c.SmtpHost)
        .Set("SmtpPort", c.SmtpPort)
        .Set("SmtpUseTls", c.SmtpUseTls)
        .Set("SmtpUseStartTls", c.SmtpUseStartTls)
        .Set("CalDavUrl", c.CalDavUrl)
        .Set("CalDavLogin", ProtectString(c.CalDavLogin))
        .Set("CalDavPassword", ProtectString(c.CalDavPassword))
        .Set("AuthType", c.AuthType)
        .Set("OAuthProvider", c.OAuthProvider)
        .Set("OAuthRefreshToken", ProtectString(c.OAuthRefreshToken));
}

TOAuthClientConfig OAuthFromRow(const TRow &r)
{
    // Initialised in member order (Provider, ClientId, ClientSecret); only the secret is
    // protected, and the client id is stored as given.
    return {Text(r, "Provider"), Text(r, "ClientId"), Secret(r, "ClientSecret")};
}

TRecord OAuthToRecord(const TOAuthClientConfig &c)
{
    return TRecord()
        .Set("Provider", c.Provider)
        .Set("ClientId", c.ClientId)
        .Set("ClientSecret", ProtectString(c.ClientSecret));
}

// Reads a JMAP row of any layout: columns the layout lacks read as empty.
TJmapAccountConfig JmapFromRow(const TRow &r)
{
    TJmapAccountConfig c;
    c.DisplayName = Text(r, "DisplayName");
    c.EmailAddress = Text(r, "EmailAddress");
    c.Aliases = SplitAliases(Text(r, "Aliases"));
    c.JmapUrl = Text(r, "JmapUrl");
    c.Login = Secret(r, "Login");
    c.Password = Secret(r, "Password");
    c.SendDenied = r.AsBoolean("SendDenied");
    c.MailHidden = r.AsBoolean("MailHidden");
    c.CalDavUrl = Text(r, "CalDavUrl");
    c.CalDavLogin = Secret(r, "CalDavLogin");
    c.CalDavPassword = Secret(r, "CalDavPassword");
    c.AuthType = Text(r, "AuthType");
    // Any empty AuthType reads as "password", so saving a loaded list writes "password" even for
    // rows stored empty.
    if (c.AuthType.isEmpty())
        c.AuthType = QStringLiteral("password");
    c.OAuthClientId = Text(r, "OAuthClientId");
    c.OAuthClientSecret = Secret(r, "OAuthClientSecret");
    c.OAuthRefreshToken = Secret(r, "OAuthRefreshToken");
    return c;
}

TRecord JmapToRecord(const TJmapAccountConfig &c)
{
    // Beyond the IMAP set of protected fields, the OAuth client secret is protected here as well.
    return TRecord()
        .Set("DisplayName", c.DisplayName)
        .Set("EmailAddress", c.EmailAddress)
        .Set("Aliases", c.Aliases.join(QLatin1Char(';')))
        .Set("JmapUrl", c.JmapUrl)
        .Set("Login", ProtectString(c.Login))
        .Set("Password", ProtectString(c.Password))
        .Set("SendDenied", c.SendDenied)
        .Set("MailHidden", c.MailHidden)
        .Set("CalDavUrl", c.CalDavUrl)
        .Set("CalDavLogin", ProtectString(c.CalDavLogin))
        .Set("CalDavPassword", ProtectString(c.CalDavPassword))
        .Set("AuthType", c.AuthType)
        .Set("OAuthClientId", c.OAuthClientId)
        .Set("OAuthClientSecret", ProtectString(c.OAuthClientSecret))
        .Set("OAuthRefreshToken", ProtectString(c.OAuthRefreshToken));
}

// Replaces every row of the table by the records, in one transaction.
template <typename T, typename ToRecord>
void ReplaceRows(const QString &table, const QList<T> &configs, ToRecord toRecord)
{
    // DeleteAll and every Append happen before Commit, so they are committed together. An empty
    // list leaves the table empty.
    TTable t(AppDatabase(), table);
    TTransaction tx(t.Database());
    t.DeleteAll();
    for (const T &c : configs)
        t.Append(toRecord(c));
    tx.Commit();
}

template <typename T, typename FromRow>
QList<T> ReadRows(const QString &table, FromRow fromRow)
{
    QList<T> out;
    for (const TRow &r : TTable(AppDatabase(), table).Rows())
        out << fromRow(r);
    return out;
}

// Opens a table once: creates it, or rebuilds it in the current layout when
// `isCurrent` says the stored layout is an older one (rows kept in order).
template <typename T, typename FromRow, typename ToRecord, typename IsCurrent>
void EnsureTable(std::atomic<bool> &ready, const QString &table, const QList<TFieldDef> &fields,
                 FromRow fromRow, ToRecord toRecord, IsCurrent isCurrent)
{
    // The first check avoids taking TDatabaseLock on every load. The second, under the lock,
    // catches another thread that finished in the meantime.
    if (ready.load())
        return;
    TDatabaseLock lock;
    if (ready.load())
        return;
    TTable t(AppDatabase(), table);
    if (!t.Exists()) {
        t.Create(fields);
    } else if (!isCurrent(t)) {
        // The old rows are read before Drop discards them, and the whole rebuild runs in one
        // transaction. The rows are appended back in the order they were read.
        TTransaction tx(t.Database());
        const QList<T> records = ReadRows<T>(table, fromRow);
        t.Drop();
        t.Create(fields);
        for (const T &c : records)
            t.Append(toRecord(c));
        tx.Commit();
    }
    // Set only after success: if anything above throws, the flag stays false and the next call
    // tries again.
    ready.store(true);
}

} // namespace

bool HasCalDavUrl(const TImapAccountConfig &AAccount)
{
    // A URL of only spaces counts as none.
    return !AAccount.CalDavUrl.trimmed().isEmpty();
}

QString EffectiveCalDavLogin(const TImapAccountConfig &AAccount)
{
    // The separate CalDAV login is used only when it is not blank; for example, CalDavLogin "  "
    // gives the account Login.
    return AAccount.CalDavLogin.trimmed().isEmpty() ? AAccount.Login : AAccount.CalDavLogin;
}

QString EffectiveCalDavPassword(const TImapAccountConfig &AAccount)
{
    // The choice depends on CalDavLogin, not on the password: a CalDavPassword with a blank
    // CalDavLogin is ignored and the account Password is returned, which keeps login and password
    // a pair.
    return AAccount.CalDavLogin.trimmed().isEmpty() ? AAccount.Password : AAccount.CalDavPassword;
}

bool IsOAuthAccount(const TImapAccountConfig &AAccount)
{
    // Compared with ASCII case folded, so "OAuth" matches; any other value, including empty, is
    // not OAuth.
    return SameTextAscii(AAccount.AuthType, QStringLiteral("oauth"));
}

void EnsureImapAccountsTable()
{
    // Older layouts lack Aliases, CalDAV columns or AuthType; their rows are
    // kept, the missing columns start empty and AuthType is "password".
    auto fromOldRow = [](const TRow &r) {
        TImapAccountConfig c = ImapFromRow(r);
        // A row from a layout without AuthType is marked "password"; a current row keeps whatever
        // it stores, even empty.
        if (!r.Has(QStringLiteral("AuthType")))
            c.AuthType = QStringLiteral("password");
        return c;
    };
    EnsureTable<TImapAccountConfig>(gImapReady, kImapTable, kImapFields, fromOldRow, ImapToRecord, [](TTable &t) {
        // The layout is current only when all three later columns exist; otherwise every row is
        // converted through fromOldRow.
        return t.HasField(QStringLiteral("Aliases")) && t.HasField(QStringLiteral("CalDavUrl"))
               && t.HasField(QStringLiteral("AuthType"));
    });
}

void EnsureOAuthClientsTable()
{
    // Never rebuilt: an existing table is always taken as current.
    EnsureTable<TOAuthClientConfig>(gOAuthReady, kOAuthTable, kOAuthFields, OAuthFromRow, OAuthToRecord,
                                    [](TTable &) { return true; });
}

void EnsureJmapAccountsTable()
{
    EnsureTable<TJmapAccountConfig>(gJmapReady, kJmapTable, kJmapFields, JmapFromRow, JmapToRecord, [](TTable &t) {
        // Aliases is not tested, so a table that has the other two columns but lacks Aliases is
        // not rebuilt.
        return t.HasField(QStringLiteral("CalDavUrl")) && t.HasField(QStringLiteral("AuthType"));
    });
}

void ResetAccountTables()
{
    // Only the flags are cleared; the tables are left as they are.
    gImapReady.store(false);
    gOAuthReady.store(false);
    gJmapReady.store(false);
}

void SaveImapAccountConfigs(const QList<TImapAccountConfig> &AConfigs)
{
    // The table is ensured first, so ReplaceRows writes to the current layout.
    EnsureImapAccountsTable();
    ReplaceRows(kImapTable, AConfigs, ImapToRecord);
}

void SaveOAuthClientConfigs(const QList<TOAuthClientConfig> &AConfigs)
{
    EnsureOAuthClientsTable();
    ReplaceRows(kOAuthTable, AConfigs, OAuthToRecord);
}

void SaveJmapAccountConfigs(const QList<TJmapAccountConfig> &AConfigs)
{
    EnsureJmapAccountsTable();
    ReplaceRows(kJmapTable, AConfigs, JmapToRecord);
}

QList<TImapAccountConfig> LoadImapAccountConfigs()
{
    EnsureImapAccountsTable();
    // Ensured first, so a table in an older layout is converted before it is read.
    return ReadRows<TImapAccountConfig>(kImapTable, ImapFromRow);
}

QList<TOAuthClientConfig> LoadOAuthClientConfigs()
{
    EnsureOAuthClientsTable();
    return ReadRows<TOAuthClientConfig>(kOAuthTable, OAuthFromRow);
}

QList<TJmapAccountConfig> LoadJmapAccountConfigs()
{
    EnsureJmapAccountsTable();
    return ReadRows<TJmapAccountConfig>(kJmapTable, JmapFromRow);
}

bool FindOAuthClientConfig(const QString &AProvider, TOAuthClientConfig &AConfig)
{
    // Loads every registration on each call. The first match in table order wins, so a later
    // duplicate provider is never returned.
    for (const TOAuthClientConfig &c : LoadOAuthClientConfigs())
        if (SameTextAscii(c.Provider, AProvider)) {
            AConfig = c;
            return true;
        }
    // On a miss the output is reset to a default record, not left as it was.
    AConfig = TOAuthClientConfig();
    return false;
}
