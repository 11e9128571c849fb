/*
 * Prepares the demo peers: StartDemoJmap brings up a Cyrus JMAP server and fills one user's inbox
 * with sample mail, and WriteDemoAccounts writes the account list as JSON. ordered_json keeps keys
 * in insertion order, so the file shows fields in the order built here. StartDemoJmap reports any
 * failure on stderr and returns nullptr instead of throwing.
 */
#include "demo_accounts.h"

#include "TestPki.h"
#include "demo_mail.h"
#include "uImapClient.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using TJson = nlohmann::ordered_json;

std::string S(const QString &AText) { return AText.toStdString(); }

// Copies every field of an IMAP account, CalDAV settings included, into one JSON object.
TJson ImapAccountJson(const TImapAccountConfig &A)
{
    TJson aliases = TJson::array();
    for (const QString &a : A.Aliases)
        aliases.push_back(S(a));
    return TJson{{"displayName", S(A.DisplayName)}, {"emailAddress", S(A.EmailAddress)}, {"aliases", aliases},
                 {"login", S(A.Login)},             {"password", S(A.Password)},         {"imapHost", S(A.ImapHost)},
                 {"imapPort", A.ImapPort},          {"imapUseTls", A.ImapUseTls},        {"imapUseStartTls", A.ImapUseStartTls},
                 {"smtpHost", S(A.SmtpHost)},       {"smtpPort", A.SmtpPort},            {"smtpUseTls", A.SmtpUseTls},
                 {"smtpUseStartTls", A.SmtpUseStartTls}, {"caldavUrl", S(A.CalDavUrl)}, {"caldavLogin", S(A.CalDavLogin)},
                 {"caldavPassword", S(A.CalDavPassword)}, {"authType", S(A.AuthType)}};
}

} // namespace

std::unique_ptr<CyrusJmapServer> StartDemoJmap(const TDemoJmapAccount &AAccount, const CyrusJmapOptions &AOptions,
                                               bool AReuse)
{
    // Needs Cyrus installed and an effective uid of 0; otherwise no JMAP account is offered.
    if (!CyrusJmapServer::Available() || ::geteuid() != 0) {
        std::fprintf(stderr, "tolv-demo-peers: no JMAP account (Cyrus is not installed or not run as root)\n");
        return nullptr;
    }
    try {
        auto cyrus = std::make_unique<CyrusJmapServer>(AOptions);
        // With AReuse the server already holds the user and mail, so adding or appending again is
        // skipped and it is only indexed.
        if (AReuse) {
            // Mail kept from a start that did not index it yet.
            cyrus->IndexMail();
            return cyrus;
        }
        cyrus->AddUser(AAccount.Login);
        // The sample inbox, oldest first, over IMAP (Cyrus takes any password).
        QList<TDemoMessage> messages = DemoBulkMessages(AAccount.Address, QDateTime::currentDateTimeUtc(), 60, 3);
        // Keeps INBOX messages alone; other folders are dropped.
        messages.erase(std::remove_if(messages.begin(), messages.end(),
                                      [](const TDemoMessage &m) { return m.Folder != QLatin1String("INBOX"); }),
                       messages.end());
        // stable_sort keeps messages with equal times in generated order, so appends go oldest
        // first.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const TDemoMessage &a, const TDemoMessage &b) { return a.When < b.When; });
        // Held for the whole block while the IMAP client works over the TLS port.
        const TestPki::ScopedTrust trust;
        TImapClient imap(QStringLiteral("127.0.0.1"), cyrus->ImapsPort(), true, false, AAccount.Login, AAccount.Password);
        imap.Connect();
        for (const TDemoMessage &m : messages)
            imap.AppendMessage(QStringLiteral("INBOX"), m.Bytes, m.Flags.contains(QStringLiteral("\\Seen")),
                               m.InternalDate);
        imap.Logout();
        // Searchable once the peers say they are ready.
        cyrus->IndexMail();
        return cyrus;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolv-demo-peers: no JMAP account (%s)\n", e.what());
        return nullptr;
    }
}

bool WriteDemoAccounts(const QString &AFile, const QList<TImapAccountConfig> &AImapAccounts, const QString &AJmapUrl,
                       const TDemoJmapAccount &AJmapAccount)
{
    TJson imap = TJson::array();
    for (const TImapAccountConfig &a : AImapAccounts)
        imap.push_back(ImapAccountJson(a));
    TJson jmap = TJson::array();
    // The JMAP entry appears only when a URL was given; otherwise an empty array is still written.
    if (!AJmapUrl.isEmpty())
        jmap.push_back({{"displayName", S(AJmapAccount.DisplayName)},
                        {"emailAddress", S(AJmapAccount.Address)},
                        {"aliases", TJson::array()},
                        {"jmapUrl", S(AJmapUrl)},
                        {"login", S(AJmapAccount.Login)},
                        {"password", S(AJmapAccount.Password)},
                        {"authType", "password"}});
    // QSaveFile writes to a temporary file and replaces AFile on commit, so a reader never sees
    // half a file; false when opening or committing fails.
    QSaveFile f(AFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray::fromStdString(TJson{{"imapAccounts", imap}, {"jmapAccounts", jmap}}.dump(2)));
    return f.commit();
}
