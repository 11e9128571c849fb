#pragma once
// The account tables of the profile: IMAP accounts, OAuth 2 client
// registrations and JMAP accounts, and the records the organisation server's
// answers become. Secrets are clear text in the records and protected in the
// tables. Every operation may run on any thread: a save is one transaction,
// and a load reads a consistent set of rows.

#include "uJsonUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TImapAccountConfig {
    QString DisplayName;
    QString EmailAddress;
    QStringList Aliases;
    QString Login;
    QString Password;
    QString ImapHost;
    int ImapPort = 0;
    bool ImapUseTls = false;
    bool ImapUseStartTls = false;
    QString SmtpHost;
    int SmtpPort = 0;
    bool SmtpUseTls = false;
    bool SmtpUseStartTls = false;
    QString CalDavUrl;
    QString CalDavLogin;
    QString CalDavPassword;
    QString AuthType;
    QString OAuthProvider;
    QString OAuthRefreshToken;

    bool operator==(const TImapAccountConfig &) const = default;
};

struct TOAuthClientConfig {
    QString Provider;
    QString ClientId;
    QString ClientSecret;

    bool operator==(const TOAuthClientConfig &) const = default;
};

struct TJmapAccountConfig {
    QString DisplayName;
    QString EmailAddress;
    QStringList Aliases;
    QString JmapUrl;
    QString Login;
    QString Password;
    bool SendDenied = false;
    bool MailHidden = false;
    QString CalDavUrl;
    QString CalDavLogin;
    QString CalDavPassword;
    QString AuthType;
    QString OAuthClientId;
    QString OAuthClientSecret;
    QString OAuthRefreshToken;

    bool operator==(const TJmapAccountConfig &) const = default;
};

// CalDAV credentials: a separate login (and its password) counts only as a pair.
bool HasCalDavUrl(const TImapAccountConfig &AAccount);
QString EffectiveCalDavLogin(const TImapAccountConfig &AAccount);
QString EffectiveCalDavPassword(const TImapAccountConfig &AAccount);
bool IsOAuthAccount(const TImapAccountConfig &AAccount);

// Open (create, or convert an older layout) at first use.
void EnsureImapAccountsTable();
void EnsureOAuthClientsTable();
void EnsureJmapAccountsTable();
// Forget the opened tables (after the database was closed or replaced).
void ResetAccountTables();

// Replace the table's rows by the records, in order, all or nothing.
void SaveImapAccountConfigs(const QList<TImapAccountConfig> &AConfigs);
void SaveOAuthClientConfigs(const QList<TOAuthClientConfig> &AConfigs);
void SaveJmapAccountConfigs(const QList<TJmapAccountConfig> &AConfigs);

QList<TImapAccountConfig> LoadImapAccountConfigs();
QList<TOAuthClientConfig> LoadOAuthClientConfigs();
QList<TJmapAccountConfig> LoadJmapAccountConfigs();

// The first registration whose provider matches (ASCII letters folded).
bool FindOAuthClientConfig(const QString &AProvider, TOAuthClientConfig &AConfig);

// Records from the organisation server's arrays (an absent array gives none;
// a non-object element raises EInvalidCast). Entries without their key member
// (imapHost, provider, jmapUrl) are left out.
QList<TImapAccountConfig> ImapAccountConfigsFromJson(const TJson *AArray);
QList<TOAuthClientConfig> OAuthClientConfigsFromJson(const TJson *AArray);
QList<TJmapAccountConfig> JmapAccountConfigsFromJson(const TJson *AArray);

// Order-independent fingerprints of account lists (secrets included; never
// stored or shown).
QString ImapAccountsFingerprint(const QList<TImapAccountConfig> &AConfigs);
QString JmapAccountsFingerprint(const QList<TJmapAccountConfig> &AConfigs);
