#pragma once
// The Microsoft 365 tenant registrations (table "Tenants"; ids and secret
// stored protected) and the list of mailboxes the user may see.

#include <QList>
#include <QString>
#include <QStringList>

struct TTenantConfig {
    QString SectionName;
    QString Name;
    QString TenantId;
    QString ClientId;
    QString ClientSecret;
    bool Incomplete = false; // computed on reading: an id or the secret is empty

    bool operator==(const TTenantConfig &) const = default;
};

void EnsureTenantsTable();
void ResetTenantsTable();
// Replaces every row, in order, all or nothing.
void SaveTenantRows(const QList<TTenantConfig> &AConfigs);
QList<TTenantConfig> LoadTenantRows();
QList<TTenantConfig> GetTenantConfigs();
// "AllowedMailboxes" of section "App": ";"-separated, plain or protected.
QStringList GetAllowedMailboxes();
