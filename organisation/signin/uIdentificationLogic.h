#pragma once
// The organisation sign-in without its window: the directory resolution, the
// sign-in exchange, the reading of the signed blocks with the login and the
// password, and what a verified answer writes (allowed mailboxes and their
// restrictions, tenants, IMAP and JMAP accounts, OAuth clients, the device
// token, the shared data). QtCore only.
//
// A sign-in grants something only when at least one of the blocks
// "authorization", "tenantsAuthorization" and "imapAccountsAuthorization"
// verifies and has not expired. Otherwise nothing of the answer is written:
// neither the blocks, nor the shared data, nor the device token. An expired
// block is not applied and does not count.

#include "uJsonUtils.h"
#include "uSignedBlock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The directory resolution {"orgCode"} at GDirectoryServerUrl(); blocking,
// any thread. True with the https address of the organisation's server;
// false with the reason in AError ("HTTP 404", "réponse illisible (JSON
// invalide)", the directory's "message" or "code organisation inconnu",
// "adresse de serveur non sécurisée (HTTPS requis)", or a transport error).
bool ResolveOrgServerUrl(const QString &AOrgCode, QString &AServerUrl, QString &AError,
                         const std::function<bool()> &AShouldAbort = {});

// One sign-in exchange {"login", "password", "appVersion"}; blocking, any
// thread, never raises.
struct TSignInExchange
{
    bool Failed = false;  // no answer: Error holds the reason
    QString Error;
    int Status = 0;
    QByteArray Body;
};
TSignInExchange SendSignInRequest(const QString &AServerUrl, const QString &ALogin, const QString &APassword,
                                  const std::function<bool()> &AShouldAbort = {});

// Opens a signed block with the login and the password. True only when the
// plaintext is a JSON object with a non-empty "payload" and "signature" and
// the signature verifies; APayload holds the payload text whenever the
// plaintext parsed. A decryption or key failure adds a line to ADetails.
bool ReadAuthorizationBlock(const QString &ABlock, const QString &ALogin, const QString &APassword,
                            QString &APayload, QStringList &ADetails, const TRsaPublicKey &AKey);

// False only when the payload carries an integer "expiresAt" (seconds since
// 1970 UTC) that is not above ANowUtc.
bool IsBlockValid(const TJson &APayload, const QDateTime &ANowUtc);

// What each verified block writes.
void ApplyAllowedMailboxes(const TJson &APayload);
void ApplyTenants(const TJson &APayload);
void ApplyAccounts(const TJson &APayload);
void ApplyOAuthClients(const TJson &APayload);

enum class TSignInColour { Normal, Red, Green, Orange };

struct TSignInOutcome
{
    QString Status;
    TSignInColour Colour = TSignInColour::Red;
    QStringList Details;     // the status hint's lines
    QString RestartMessage;  // set when the program must restart
};

extern const QString kSignInRestartMessage;

// Reads and applies a sign-in answer (user-interface thread). ANowUtc is the
// time the blocks' expiry is judged against.
TSignInOutcome ApplySignInAnswer(const TSignInExchange &AExchange, const QString &ALogin, const QString &APassword,
                                 const QDateTime &ANowUtc);
