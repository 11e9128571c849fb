#pragma once
// Background sending without widgets: the module-wide count of sends in
// progress, the status hook the main window installs, the status lines, and
// the work of one send for each kind of account (made for the thread it runs
// on: its own SMTP and IMAP clients, its own JMAP adapter).
//
// The counter and the hook belong to the user-interface thread; the send
// work runs on any thread and touches neither.

#include "uImapVault.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

class TImapClient;
class TJmapImapAdapter;

// ---- Counter and status hook ------------------------------------------------------------

using TComposeSendStatusHook = std::function<void(const QString &AText, bool AIsError, const QString &ADetail)>;
void SetComposeSendStatusHook(TComposeSendStatusHook AHook);
// Calls the hook when one is set.
void NotifySendStatus(const QString &AText, bool AIsError, const QString &ADetail = QString());

int PendingBackgroundSendCount();
// Raises the counter; returns the new count.
int RaisePendingSends();
// Lowers it (never below 0); returns the new count.
int LowerPendingSends();

// ---- Status lines -----------------------------------------------------------------------

// "« SUBJECT »": the trimmed subject, its first 40 characters and "..." when
// longer, "(sans objet)" when empty.
QString SendLabel(const QString &ASubject);
// When a send starts; APending counts it.
QString SendStartedLine(int APending, const QString &ALabel);
// When a send succeeds; APending still counts it.
QString SendSucceededLine(const QTime &ATime, const QString &ALabel, int APending);
QString SendFailedLine(const QTime &ATime, const QString &ALabel);

extern const QString kSendErrorPrefix;     // "Erreur lors de l'envoi : "
extern const QString kDsnUnsupportedNotice;
extern const QString kSentCopyFailedPrefix; // "Message envoyé, mais la copie ... a échoué : "

// ---- The work of one send ------------------------------------------------------------

// An IMAP account: submission over SMTP, then a copy in the sent folder.
struct TSmtpSendJob
{
    TImapAccountConfig Cfg;      // a copy of the account's settings
    QString FromAddress;
    QStringList Recipients;      // bare addresses: To, Cc, then Bcc
    QByteArray MimeBytes;        // the same bytes go to SMTP and to the sent folder
    bool WantsDsn = false;
    QString Token;               // OAuth access token, fetched beforehand; empty: password
    // Called on the send's thread as soon as the server has accepted the
    // message, before its copy is filed (may be empty).
    std::function<void()> OnAccepted;
};
struct TSmtpSendResult
{
    bool DsnUnsupported = false;
    // Not empty when the message went out but its copy could not be filed.
    QString SentCopyError;
};
// Raises the SMTP client's error when the submission fails. A missing sent
// folder files no copy and reports nothing.
TSmtpSendResult RunSmtpSend(const TSmtpSendJob &AJob);

// A session of its own on the account's IMAP server, not yet connected;
// with AToken (an OAuth access token) it signs in with it.
std::unique_ptr<TImapClient> AccountImapSession(const TImapAccountConfig &ACfg, const QString &AToken);

// A JMAP account: the adapter made for this send submits the bytes, then the
// server draft the window had saved is discarded (a failing discard is
// ignored: the message is sent).
struct TJmapSendJob
{
    std::shared_ptr<TJmapImapAdapter> Twin;
    QString FromAddress;
    QStringList Recipients;
    QByteArray MimeBytes;
    QString DraftId;
    // Called on the send's thread once the server has taken the message (may be empty).
    std::function<void()> OnAccepted;
};
void RunJmapSend(const TJmapSendJob &AJob);

// The failure came after the whole message was handed over, without the
// server's answer: the message may have been delivered.
bool IsDeliveryUnknown(const std::exception &AError);
