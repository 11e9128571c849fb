/*
 * Stores the tenant registrations in the "Tenants" table of the application database and reads
 * them back, passing both ids and the secret through ProtectString and UnprotectString. The table
 * is created on first use, and an atomic flag skips that check afterwards. ResetTenantsTable
 * clears the flag so the next access checks the table again. The list of allowed mailboxes comes
 * from a setting rather than from this table.
 */
#include "uTenantVault.h"

#include "uAppDatabase.h"
#include "uCrypto.h"

#include <atomic>

namespace {
const QString kTable = QStringLiteral("Tenants");
// Set only after the table is known to exist; it is read without the lock, so later calls skip
// both the lock and the Exists query.
std::atomic<bool> gReady{false};
} // namespace

void EnsureTenantsTable()
{
    if (gReady.load())
        return;
    TDatabaseLock lock;
    TTable t(AppDatabase(), kTable);
    // Exists is tested again under the lock, so two threads that both saw the flag unset create
    // the table only once.
    if (!t.Exists())
        t.Create({{QStringLiteral("SectionName"), TFieldType::String, 80},
                  {QStringLiteral("Name"), TFieldType::String, 120},
                  {QStringLiteral("TenantId"), TFieldType::Memo},
                  {QStringLiteral("ClientId"), TFieldType::Memo},
                  {QStringLiteral("ClientSecret"), TFieldType::Memo}});
    gReady.store(true);
}

void ResetTenantsTable()
{
    gReady.store(false);
}

void SaveTenantRows(const QList<TTenantConfig> &AConfigs)
{
    EnsureTenantsTable();
    TTable t(AppDatabase(), kTable);
    TTransaction tx(t.Database());
    // The delete and the appends share one transaction and rows follow the list order; an empty
    // list leaves an empty table.
    t.DeleteAll();
    for (const TTenantConfig &c : AConfigs)
        t.Append(TRecord()
                     .Set(QStringLiteral("SectionName"), c.SectionName)
                     .Set(QStringLiteral("Name"), c.Name)
                     .Set(QStringLiteral("TenantId"), ProtectString(c.TenantId))
                     .Set(QStringLiteral("ClientId"), ProtectString(c.ClientId))
                     .Set(QStringLiteral("ClientSecret"), ProtectString(c.ClientSecret)));
    tx.Commit();
}

QList<TTenantConfig> LoadTenantRows()
{
    EnsureTenantsTable();
    QList<TTenantConfig> out;
    for (const TRow &r : TTable(AppDatabase(), kTable).Rows()) {
        TTenantConfig c;
        c.SectionName = r.AsString(QStringLiteral("SectionName"));
        c.Name = r.AsString(QStringLiteral("Name"));
        c.TenantId = UnprotectString(r.AsString(QStringLiteral("TenantId")));
        c.ClientId = UnprotectString(r.AsString(QStringLiteral("ClientId")));
        c.ClientSecret = UnprotectString(r.AsString(QStringLiteral("ClientSecret")));
        // Incomplete is never stored: it is derived from the unprotected values, so a value that
        // unprotects to empty also marks the row incomplete.
        c.Incomplete = c.TenantId.isEmpty() || c.ClientId.isEmpty() || c.ClientSecret.isEmpty();
        out << c;
    }
    return out;
}

QList<TTenantConfig> GetTenantConfigs()
{
    return LoadTenantRows();
}

QStringList GetAllowedMailboxes()
{
    const QString text = ReadSetting(QStringLiteral("App"), QStringLiteral("AllowedMailboxes"), QString());
    QStringList out;
    if (text.isEmpty())
        return out;
    // The whole setting is unprotected before splitting, and blank pieces are dropped, so "a@x;
    // ;b@y;" gives ["a@x", "b@y"].
    for (const QString &piece : UnprotectString(text).split(QLatin1Char(';'))) {
        const QString address = piece.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}
