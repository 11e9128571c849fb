#pragma once
// The organisation's rights check: once the installation is signed in (it
// holds App/DeviceToken), the program sends its device token to the
// organisation server at start-up, every hour and on demand; the server
// answers "update" (fresh signed grants and shared data) or "revoke".
//
// Failed checks are counted in App/SecurityCheckFailCount: a transport error,
// a status outside 2xx, a body that is not a JSON object, an action that is
// neither "update" nor "revoke", or an "update" whose authorisation block
// does not verify. A "revoke", or an "update" whose authorisation verified,
// resets the count. From 10 failures on the installation is locked out;
// where the lock-out is tested, one check runs first (15 s at most), so a
// check that succeeds again lifts it.
//
// The exchange and the block decryption run on worker threads; every write
// and the restart happen on the user-interface thread. Changes of grants end
// in one restart (RequestOrgRestart) after every applier of the answer wrote.
// The same module refreshes the organisation server's address from the
// directory at start-up and keeps the check's own log lines (SecLog).

#include "uJsonUtils.h"
#include "uSignedBlock.h"

#include <QString>
#include <functional>

struct TSecurityCheckResult
{
    QString Action;
    bool Success = false;
    QString FailReason;
    QString PayloadJson;
    bool DecryptOk = false;
    QString ImapAccountsPayloadJson;
    bool ImapAccountsDecryptOk = false;
    QString OAuthClientsPayloadJson;
    bool OAuthClientsDecryptOk = false;
    QString SignaturesJson;
    QString MailboxNamesJson;
    QString QuickPartsJson;
    QString CollectedContactsJson;
    int NewThresholdMB = 0;
    QString NewUploadUrl;
};

// What the worker of a check needs, read on the user-interface thread.
struct TSecurityCheckRequest
{
    QString ServerUrl;
    QString Login;
    QString DeviceToken;
    int ThresholdMB = 0;
    QString UploadUrl;
    TRsaPublicKey Key;   // the organisation's key (app.ini)
    int TimeoutMs = -1;  // negative: the HTTP client's time-outs
};

// The worker's part: the exchange and the blocks; never raises.
TSecurityCheckResult PerformSecurityCheck(const TSecurityCheckRequest &ARequest,
                                          const std::function<bool()> &AShouldAbort = {});
// The reading of the server's answer to a check (any status and body); never
// raises. The blocks are opened with the request's login, device token and
// key.
TSecurityCheckResult ReadSecurityCheckAnswer(const TSecurityCheckRequest &ARequest, int AStatus,
                                             const QByteArray &ABody);
// The user-interface thread's part: the fail count, the log lines, the
// revocation or the appliers, then at most one restart.
void ApplySecurityCheckResult(const TSecurityCheckResult &AResult, bool AVerbose);

// Starts one check on a worker thread when App/DeviceToken, App/Login and
// GAuthServerUrl() are all set; otherwise nothing. AVerbose (the forced
// check) also logs the success line.
void RunSilentSecurityCheck(bool AVerbose);
// Waits until the checks started so far handed their result over (tests);
// false on time-out.
bool WaitForSecurityChecks(int ATimeoutMs);
// Aborts the running checks, drops their results and joins their threads
// (end of the program). Later checks start again normally.
void StopSecurityChecks();

// A signed-in installation with more than 9 failed checks in a row.
bool IsSecurityCheckLockedOut();
// The lock-out test of the main window: when locked out, one check runs
// first (ATimeoutMs at most, user input held) and its result is applied;
// true when the installation is still locked out afterwards.
bool SecurityCheckLockedOutAfterCheck(int ATimeoutMs = 15000);

void ResetSecurityCheckFailCount(bool ASuccess);
// Clears the organisation's grants (allowed mailboxes, restrictions, tenants,
// device token, login; the account tables stay) and restarts.
void RevokeAccess();

// The directory check of start-up: true, with the new address in ANewUrl,
// when the directory names another https server for App/OrgCode than
// App/OrgServerUrl (which then takes it).
bool RefreshOrgServerUrl(QString &ANewUrl);

// The check's log: while a sink is set, lines reach it on the user-interface
// thread; otherwise they are dropped. Callable from any thread.
void SecLog(const QString &AMessage);
void SetSecLogSink(std::function<void(const QString &)> ASink);

// Appliers of an "update" answer, each given a payload's text. The restart
// each would ask for is returned (kNoRestart when nothing changed).
enum TRestartReason {
    kNoRestart = 0,
    kRestartRevoked,
    kRestartMailboxesChanged,
    kRestartRightsChanged,
    kRestartImapAccountsChanged,
    kRestartJmapAccountsChanged,
};
QString RestartReasonMessage(TRestartReason AReason);
TRestartReason ApplyAllowedMailboxesUpdate(const QString &APayloadJson);
TRestartReason ApplyImapAccountsUpdate(const QString &APayloadJson);
TRestartReason ApplyJmapAccountsUpdate(const QString &APayloadJson);
void ApplyOAuthClientsUpdate(const QString &APayloadJson);
// The server's list against GetAllowedMailboxes(): equal when both hold the
// same addresses whatever their order (duplicates differing only in case
// counted once); a change of case is a change.
bool IsAllowedMailboxListUnchanged(const TJson &AArray);
// The number of "imapAccounts" in a payload, -1 when there is no such array.
int CountImapAccountsInPayload(const QString &APayloadJson);
