/*
 * Finds the start-up account that can be signed in ahead, then connects its client on another
 * thread. Take hands the client to one later caller, and WaitForSignIn blocks until the sign-in
 * has recorded its outcome. FDone and FError are shared between the sign-in thread and the waiter
 * under FLock, with FEnded waking the waiter.
 */
#include "uEarlyImapSession.h"

#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uImapClient.h"

std::optional<TImapAccountConfig> EarlyImapAccount(const QString &ADefaultMailbox,
                                                   const QList<TImapAccountConfig> &AAccounts)
{
    if (ADefaultMailbox.isEmpty())
        return std::nullopt;
    for (const TImapAccountConfig &account : AAccounts) {
        if (!SameTextAscii(account.EmailAddress, ADefaultMailbox))
            continue;
        // An OAuth match ends the search at once; later accounts with the same address are not
        // tried.
        if (IsOAuthAccount(account))
            return std::nullopt;
        return account;
    }
    return std::nullopt;
}

TEarlyImapSession::TEarlyImapSession(const TImapAccountConfig &AAccount, std::shared_ptr<TImapClient> AClient)
    : FAccount(AAccount), FClient(std::move(AClient))
{
}

std::shared_ptr<TEarlyImapSession> TEarlyImapSession::Start(const TImapAccountConfig &AAccount,
                                                            std::shared_ptr<TImapClient> AClient, const TRun &ARun)
{
    // Built with new because the constructor is private, where std::make_shared cannot reach it.
    std::shared_ptr<TEarlyImapSession> session(new TEarlyImapSession(AAccount, std::move(AClient)));
    // The job holds its own shared_ptr, so the session lives until the sign-in ends even if every
    // other holder lets it go.
    ARun([session] { session->SignIn(); });
    return session;
}

void TEarlyImapSession::SignIn()
{
    QString error;
    try {
        FClient->Connect();
    } catch (...) {
        error = DescribeException(std::current_exception());
        // An exception that gives no description still yields a non-empty error, so an empty
        // FError keeps meaning a signed-in session.
        if (error.isEmpty())
            error = QStringLiteral("connexion impossible");
    }
    // The lock is taken only after Connect, so a waiter is not held on the mutex during the
    // connection itself.
    const std::lock_guard<std::mutex> guard(FLock);
    FError = error;
    FDone = true;
    FEnded.notify_all();
}

std::shared_ptr<TImapClient> TEarlyImapSession::Take(const TImapAccountConfig &AAccount)
{
    // A second call, or a call for a configuration that differs from the one captured at Start,
    // gets null and opens its own session.
    if (FTaken || !(AAccount == FAccount))
        return nullptr;
    FTaken = true;
    return FClient;
}

QString TEarlyImapSession::WaitForSignIn()
{
    std::unique_lock<std::mutex> lock(FLock);
    FEnded.wait(lock, [this] { return FDone; });
    return FError;
}
