/*
 * Keeps the module's count of background sends and its status hook, builds the status lines, and
 * runs one send for each kind of account. An SMTP send submits the bytes on its own client, calls
 * OnAccepted, and notes whether a requested DSN was unsupported. It then opens a separate IMAP
 * session to append the same bytes to the sent folder, and a failure there is returned in the
 * result instead of raised. A JMAP send submits through its adapter and then discards the saved
 * draft. The counter and hook are plain globals with no locking, and the send functions use
 * neither.
 */
#include "uComposeSendLogic.h"

#include "uException.h"
#include "uImapClient.h"
#include "uJmapImapAdapter.h"
#include "uOpenWindowsLogic.h"
#include "uSmtpClient.h"

namespace {

// A plain int with no locking. RaisePendingSends and LowerPendingSends are its only writers.
int GPendingSends = 0;
// Stays empty until SetComposeSendStatusHook installs a hook, and until then NotifySendStatus does
// nothing.
TComposeSendStatusHook GSendStatusHook;

} // namespace

const QString kSendErrorPrefix = QStringLiteral("Erreur lors de l'envoi : ");
const QString kDsnUnsupportedNotice =
    QStringLiteral("Le serveur de ce compte ne prend pas en charge l'accusé de réception (DSN) : "
                   "le message a été envoyé sans accusé de réception.");
const QString kSentCopyFailedPrefix =
    QStringLiteral("Message envoyé, mais la copie dans le dossier des éléments envoyés a échoué : ");

void SetComposeSendStatusHook(TComposeSendStatusHook AHook)
{
    GSendStatusHook = std::move(AHook);
}

void NotifySendStatus(const QString &AText, bool AIsError, const QString &ADetail)
{
    if (GSendStatusHook)
        GSendStatusHook(AText, AIsError, ADetail);
}

int PendingBackgroundSendCount()
{
    return GPendingSends;
}

int RaisePendingSends()
{
    return ++GPendingSends;
}

int LowerPendingSends()
{
    // The count is clamped at zero: with 0 pending, an unmatched call leaves 0 and returns 0.
    if (GPendingSends > 0)
        --GPendingSends;
    return GPendingSends;
}

QString SendLabel(const QString &ASubject)
{
    return SubjectLabel(ASubject);
}

QString SendStartedLine(int APending, const QString &ALabel)
{
    // APending includes the send that just started. 1 gives the short form, and 3 gives "Envoi en
    // cours (3 messages) : " followed by the label.
    if (APending < 2)
        return QStringLiteral("Envoi en cours : ") + ALabel;
    return QStringLiteral("Envoi en cours (%1 messages) : %2").arg(APending).arg(ALabel);
}

QString SendSucceededLine(const QTime &ATime, const QString &ALabel, int APending)
{
    const QString time = ATime.toString(QStringLiteral("hh:mm"));
    if (APending < 2)
        return QStringLiteral("Envoyé à %1 : %2").arg(time, ALabel);
    // APending still includes the finished send, so the line reports APending - 1 still running.
    // With 3 pending it ends "(2 envoi(s) en cours)".
    return QStringLiteral("Envoyé à %1 : %2 (%3 envoi(s) en cours)").arg(time, ALabel).arg(APending - 1);
}

QString SendFailedLine(const QTime &ATime, const QString &ALabel)
{
    return QStringLiteral("Échec de l'envoi à %1 : %2").arg(ATime.toString(QStringLiteral("hh:mm")), ALabel);
}

std::unique_ptr<TImapClient> AccountImapSession(const TImapAccountConfig &ACfg, const QString &AToken)
{
    auto session = std::make_unique<TImapClient>(ACfg.ImapHost, quint16(ACfg.ImapPort), ACfg.ImapUseTls,
                                                 ACfg.ImapUseStartTls, ACfg.Login, ACfg.Password);
    // Without a token, the client keeps the login and password it was built with. With a token, it
    // switches to XOAUTH2 under the account's address.
    if (!AToken.isEmpty())
        session->UseXOAuth2(ACfg.EmailAddress, AToken);
    return session;
}

TSmtpSendResult RunSmtpSend(const TSmtpSendJob &AJob)
{
    const TImapAccountConfig &cfg = AJob.Cfg;
    TSmtpSendResult result;
    {
        // The SMTP client lives in its own block, so it is destroyed before the IMAP copy begins.
        TSmtpClient smtp(cfg.SmtpHost, quint16(cfg.SmtpPort), cfg.SmtpUseTls, cfg.SmtpUseStartTls, cfg.Login,
                         cfg.Password);
        if (!AJob.Token.isEmpty())
            smtp.UseXOAuth2(cfg.EmailAddress, AJob.Token);
        // A failure in Connect or SendMessage propagates to the caller. In that case OnAccepted is
        // not called and no copy is filed.
        smtp.Connect();
        smtp.SendMessage(AJob.FromAddress, AJob.Recipients, AJob.MimeBytes, AJob.WantsDsn);
        if (AJob.OnAccepted)
            AJob.OnAccepted();
        // DSN support is read after the exchange with the server. The result is false whenever no
        // DSN was wanted.
        result.DsnUnsupported = AJob.WantsDsn && !smtp.SupportsDsn();
        try {
            smtp.Disconnect();
        } catch (const std::exception &) {
            // the message is accepted; a lost goodbye changes nothing
        }
    }
    // Every failure of the copy is kept as text, because the message is already out. Both this
    // module's Exception and std::exception are caught.
    try {
        const std::unique_ptr<TImapClient> imap = AccountImapSession(cfg, AJob.Token);
        imap->Connect();
        const QString sent = imap->FindSentFolderName();
        if (!sent.isEmpty())
            imap->AppendMessage(sent, AJob.MimeBytes, true, QString());
        try {
            imap->Logout();
        } catch (const std::exception &) {
        }
    } catch (const Exception &e) {
        result.SentCopyError = e.Message();
    } catch (const std::exception &e) {
        result.SentCopyError = QString::fromUtf8(e.what());
    }
    return result;
}

void RunJmapSend(const TJmapSendJob &AJob)
{
    // A failure in Connect or SendMime propagates. OnAccepted runs only after SendMime returns.
    AJob.Twin->Connect();
    AJob.Twin->SendMime(AJob.FromAddress, AJob.Recipients, AJob.MimeBytes);
    if (AJob.OnAccepted)
        AJob.OnAccepted();
    // An empty DraftId means there is no server draft to discard.
    if (!AJob.DraftId.isEmpty()) {
        try {
            AJob.Twin->DiscardDraft(AJob.DraftId);
        } catch (const std::exception &) {
            // the message is sent; the draft stays on the server
        }
    }
}

bool IsDeliveryUnknown(const std::exception &AError)
{
    // The check uses the exception's dynamic type, so any subclass of ESmtpDeliveryUnknown also
    // counts.
    return dynamic_cast<const ESmtpDeliveryUnknown *>(&AError) != nullptr;
}
