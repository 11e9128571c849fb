/*
 * Holds the parts of the account-tree records that are not inline. Entries get process-wide
 * instance numbers, and the organisation's hidden-mail rule is asked on each call. Counters move
 * without turning an unknown count known. The display label is built here, and a JMAP record is
 * turned into the IMAP-shaped record that sessions and calendars read.
 */
#include "uMailboxTypes.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uDataStore.h"
#include "uPermissions.h"

#include <algorithm>

TMailboxEntry::~TMailboxEntry() = default;

uint64_t TMailboxEntry::NextInstanceId()
{
    // Function-local atomic, so the first call returns 1 and numbers stay unique when entries are
    // made on several threads.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

bool TMailboxEntry::MailHidden() const
{
    return IsMailboxHidden(Email);
}

void TMailboxEntry::AdjustCount(std::atomic<int> &ACounter, int ADelta)
{
    // On failure compare_exchange_weak reloads current, so each retry checks the -1 guard against
    // the newest value. For example, 2 with ADelta -5 stores 0, and -1 stays -1.
    int current = ACounter.load();
    for (;;) {
        if (current < 0)
            return;
        const int next = std::max(0, current + ADelta);
        if (ACounter.compare_exchange_weak(current, next))
            return;
    }
}

TTenantConnection::TTenantConnection() = default;
TTenantConnection::~TTenantConnection() = default;

QString MailboxDisplayLabel(const QString &ATenantName, const QString &ADisplayName, const QString &AEmail)
{
    return QStringLiteral("[%1] %2 <%3>").arg(ATenantName, ADisplayName, AEmail);
}

TImapAccountConfig JmapEntryAccount(const TJmapAccountConfig &AConfig, const QString &ASendingAddress)
{
    TImapAccountConfig a;
    a.DisplayName = AConfig.DisplayName;
    a.EmailAddress = ASendingAddress;
    a.Aliases = AConfig.Aliases;
    a.Login = AConfig.Login;
    a.Password = AConfig.Password;
    a.ImapHost = AConfig.JmapUrl;
    a.CalDavUrl = AConfig.CalDavUrl;
    a.CalDavLogin = AConfig.CalDavLogin;
    a.CalDavPassword = AConfig.CalDavPassword;
    if (SameTextAscii(AConfig.AuthType, QStringLiteral("oauth"))) {
        a.AuthType = QStringLiteral("oauth");
        a.OAuthProvider = QStringLiteral("jmap");
        a.OAuthRefreshToken = AConfig.OAuthRefreshToken;
    } else {
        a.AuthType = QStringLiteral("password");
    }
    return a;
}
