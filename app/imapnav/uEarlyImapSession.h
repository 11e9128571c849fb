#pragma once
// The start-up account's IMAP session, signed in while the main window is
// being built. The opening of the start-up account comes once the window's
// controls exist; begun before them, the connection, the server's greeting and
// the pause after it run beside the building of the window instead of after
// it. The account's first background job takes the session, when it was
// opened for the account's configuration as it stands, and waits for the
// sign-in to end; a session no job took is closed at the end of start-up.

#include "uImapVault.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TImapClient;

// The IMAP account that the start-up opening reaches, when it can be signed in
// ahead: the first of AAccounts whose address is ADefaultMailbox (ASCII case
// ignored) and that signs in by password. None for an OAuth account (its
// token is fetched by the opening itself) and when no account matches.
std::optional<TImapAccountConfig> EarlyImapAccount(const QString &ADefaultMailbox,
                                                   const QList<TImapAccountConfig> &AAccounts);

class TEarlyImapSession
{
public:
    using TRun = std::function<void(std::function<void()>)>;

    // Signs AClient (made for AAccount) in through ARun, which runs its job on
    // another thread.
    static std::shared_ptr<TEarlyImapSession> Start(const TImapAccountConfig &AAccount,
                                                    std::shared_ptr<TImapClient> AClient, const TRun &ARun);

    // The session, once, when it was opened for AAccount; null otherwise.
    // User-interface thread.
    std::shared_ptr<TImapClient> Take(const TImapAccountConfig &AAccount);

    // Blocks until the sign-in has ended: why it failed, empty when the
    // session is signed in. Never on the thread of the sign-in.
    QString WaitForSignIn();

private:
    TEarlyImapSession(const TImapAccountConfig &AAccount, std::shared_ptr<TImapClient> AClient);
    void SignIn();

    const TImapAccountConfig FAccount;
    std::shared_ptr<TImapClient> FClient;
    bool FTaken = false;
    std::mutex FLock;
    std::condition_variable FEnded;
    bool FDone = false;
    QString FError;
};
