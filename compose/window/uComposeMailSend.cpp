// Sending from the compose window: the checks of "Envoyer", the message
// built once from the prepared HTML, and the send handed to a background
// job while the window hides; a failure brings the window back as it was.

#include "ServiceCommon.h"
#include "uBackgroundTasks.h"
#include "uComposeMail.h"
#include "uComposeSendLogic.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uException.h"
#include "uHtmlPrepare.h"
#include "uImapVault.h"
#include "uJmapImapAdapter.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uMimeBuilder.h"
#include "uOAuthClient.h"
#include "uOpenWindowsLogic.h"
#include "uPermissions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kSendingForbiddenNotice = QStringLiteral("L'envoi de messages est interdit depuis cette boîte.");
const QString kNoRecipient = QStringLiteral("Indique au moins un destinataire.");

} // namespace

// Entry point of the send button. Cheap checks come first and each one stops the click: no To
// address, or a sender that may not send, ends it with a notice before any asynchronous work
// starts. Graph accounts take SendGraphMessage with the To list, and every other kind goes through
// SendImapMessage.
void TfrmCompose::btnSendClick()
{
    // Nothing is read from an editor that does not show the message yet
    // (the button is off until then).
    if (FSending || FPreparingSend || !FBodyLoaded)
        return;
    if (!CanSendFrom(FUserEmail)) {
        ShowInfoMessage(kSendingForbiddenNotice);
        return;
    }
    // Only row 0 (To) counts here, so a message whose recipients are all in Cc or Bcc is refused.
    if (RecipientAddresses(0).isEmpty()) {
        ShowInfoMessage(kNoRecipient);
        return;
    }
    // The subject is trimmed, so one made only of spaces counts as missing. Sending then goes on
    // only when the user explicitly answers Yes.
    if (edtSubject->text().trimmed().isEmpty()
        && ShowMessageDialog(QStringLiteral("Ce message n'a pas de titre (objet).\r\n\r\nVoulez-vous l'envoyer quand même ?"),
                             mtConfirmation, {mbYes, mbNo}, 0, mbHelp) != mrYes)
        return;
    if (FKind == TComposeKind::Graph)
        SendGraphMessage(RecipientAddresses(0));
    else
        SendImapMessage();
}

// Runs once the asynchronous preparation ends, whatever its outcome. If a background send has
// started by then, the buttons stay off. The save-draft button comes back only for Graph windows,
// as on the failure path of StartBackgroundSend.
void TfrmCompose::EndSendPreparation()
{
    FPreparingSend = false;
    if (!FSending) {
        btnSend->setEnabled(true);
        if (FKind == TComposeKind::Graph)
            btnSaveDraft->setEnabled(true);
    }
    EndWaitCursor();
}

// The checks are repeated against the account entry, which may have been removed since the window
// opened. Its own address is tested here rather than FUserEmail.
void TfrmCompose::SendImapMessage()
{
    TMailboxEntry *entry = AccountEntry();
    if (!entry) {
        ShowInfoMessage(kSendErrorPrefix + QStringLiteral("le compte n'existe plus."));
        return;
    }
    if (!CanSendFrom(entry->Email)) {
        ShowInfoMessage(kSendingForbiddenNotice);
        return;
    }
    const int fromIndex = cboFrom->currentIndex();
    // The alias is used only when the combo index falls inside FFromLines and the alias is
    // non-empty. With index -1 (nothing selected) or an empty alias, the account address is the
    // sender.
    const QString alias = fromIndex >= 0 && fromIndex < FFromLines.size() ? FFromLines[fromIndex].Alias : QString();
    const QString from = alias.isEmpty() ? entry->Email : alias;
    const QStringList to = RecipientAddresses(0);
    if (to.isEmpty()) {
        ShowInfoMessage(kNoRecipient);
        return;
    }
    const QStringList cc = RecipientAddresses(1), bcc = RecipientAddresses(2);
    QStringList recipients;
    // Builds the envelope list from To, then Cc, then Bcc, each entry reduced to its bare address.
    // Duplicates are kept.
    for (const QStringList *row : {&to, &cc, &bcc})
        for (const QString &r : *row)
            recipients << ExtractBareAddress(r);

    // While FPreparingSend is set, btnSendClick ignores further clicks, until EndSendPreparation
    // clears it.
    FPreparingSend = true;
    btnSend->setEnabled(false);
    BeginWaitCursor();
    // self is a guarded pointer, checked in callbacks that may outlive the window. w is raw and is
    // used inside send, which only runs from WithPreparedHtml after self has been checked there.
    QPointer<TfrmCompose> self(this);
    TfrmCompose *w = this;
    auto send = [self, w, from, to, cc, recipients](const QString &AEditorHtml, bool ABodyRead,
                                                    const TPreparedHtml &AHtml) {
        // The account is looked up again because time has passed during HTML preparation. The
        // exception is caught in WithPreparedHtml and shown after kSendErrorPrefix.
        TMailboxEntry *account = w->AccountEntry();
        if (!account)
            throw Exception(QStringLiteral("le compte n'existe plus."));
        QList<TMimeAttachment> attachments;
        for (const TComposeAttachment &a : w->FAttachments)
            attachments.append({a.DisplayName, ContentTypeForFileName(a.DisplayName), a.RawBytes});
        const QString bareFrom = ExtractBareAddress(from);
        // Every attempt from this window sends the same message: a resend
        // after a failure whose outcome is unknown must not look new.
        if (w->FMessageId.isEmpty())
            w->FMessageId = NewMessageId(bareFrom);
        // Bcc recipients receive the message through the envelope only.
        const QByteArray mime = BuildMimeMessage(from, to.join(QStringLiteral("; ")), cc.join(QStringLiteral("; ")),
                                                 w->edtSubject->text(), AHtml.Html, AHtml.Images, attachments,
                                                 w->chkReadReceipt->isChecked(), w->chkHighImportance->isChecked(),
                                                 QString(), w->FMessageId);
        // Read now, on the UI thread, because the success callback below must not touch the
        // window's checkbox.
        const bool wantsDsn = w->chkDeliveryReceipt->isChecked();
        if (w->FKind == TComposeKind::Jmap) {
            // The account's ImapClient must be a TJmapImapAdapter. The job works on a twin created
            // from it, not on the window's adapter.
            auto *adapter = dynamic_cast<TJmapImapAdapter *>(account->ImapClient.get());
            if (!adapter)
                throw Exception(QStringLiteral("la session JMAP du compte n'est pas ouverte."));
            TJmapSendJob job;
            job.Twin = std::shared_ptr<TJmapImapAdapter>(TJmapImapAdapter::CreateTwin(*adapter));
            job.FromAddress = bareFrom;
            job.Recipients = recipients;
            job.MimeBytes = mime;
            job.DraftId = w->FServerDraftId;
            // The local draft is marked before the job starts. OnAccepted removes the draft files,
            // and a failure makes StartBackgroundSend autosave again.
            const QString draftFile = w->MarkLocalDraftSending(AEditorHtml, ABodyRead);
            job.OnAccepted = [draftFile] { RemoveLocalDraftFiles(draftFile); };
            w->StartBackgroundSend([job](QString &) { RunJmapSend(job); },
                                   [self, wantsDsn] {
                                       if (self)
                                           self->FServerDraftId.clear();
                                       // A JMAP submission never asks for a delivery notification.
                                       if (wantsDsn)
                                           ShowInfoMessage(kDsnUnsupportedNotice);
                                   },
                                   draftFile);
        } else {
            TSmtpSendJob job;
            // The account configuration is copied into the job. An OAuth token is fetched here,
            // before the job starts, so a token failure throws into WithPreparedHtml's handler and
            // no send begins.
            job.Cfg = account->ImapAccount.Get();
            job.FromAddress = bareFrom;
            job.Recipients = recipients;
            job.MimeBytes = mime;
            job.WantsDsn = wantsDsn;
            if (IsOAuthAccount(job.Cfg))
                job.Token = GetOAuthAccessToken(job.Cfg.EmailAddress, job.Cfg.OAuthProvider, job.Cfg.OAuthRefreshToken);
            const QString draftFile = w->MarkLocalDraftSending(AEditorHtml, ABodyRead);
            job.OnAccepted = [draftFile] { RemoveLocalDraftFiles(draftFile); };
            // Shared between the two callbacks: the worker fills it, and the completion callback
            // reads it afterwards.
            auto result = std::make_shared<TSmtpSendResult>();
            w->StartBackgroundSend([job, result](QString &) { *result = RunSmtpSend(job); },
                                   [result] {
                                       if (result->DsnUnsupported)
                                           ShowInfoMessage(kDsnUnsupportedNotice);
                                       if (!result->SentCopyError.isEmpty())
                                           ShowInfoMessage(kSentCopyFailedPrefix + result->SentCopyError);
                                   },
                                   draftFile);
        }
    };
    // EndSendPreparation is passed as the after-step, so it runs whether send returns or throws,
    // and also when the window was closed in the meantime.
    WithEditorAndPreparedHtml(kSendErrorPrefix, std::move(send), [w] { w->EndSendPreparation(); });
}

// Runs GetEditorHtml() in the editor and JSON-unquotes the answer; a failed call hands on an empty
// string with false. With no editor host, AThen is called at once with false. If the window dies
// before the script answers, AThen never runs.
void TfrmCompose::ReadEditorHtml(std::function<void(const QString &AHtml, bool AOk)> AThen)
{
    if (!FEditorHost) {
        AThen(QString(), false);
        return;
    }
    QPointer<TfrmCompose> self(this);
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"), [self, AThen = std::move(AThen)](const QString &AResult, bool AOk) {
        if (self)
            AThen(AOk ? JsonUnquote(AResult) : QString(), AOk);
    });
}

// Chains two asynchronous steps: the raw editor HTML, kept for the local draft, then the prepared
// HTML for the message. A failed raw read does not stop the chain; AWork just receives false.
void TfrmCompose::WithEditorAndPreparedHtml(
    const QString &AErrorPrefix, std::function<void(const QString &, bool, const TPreparedHtml &)> AWork,
    std::function<void()> AAfter)
{
    QPointer<TfrmCompose> self(this);
    ReadEditorHtml([self, AErrorPrefix, AWork = std::move(AWork), AAfter = std::move(AAfter)](const QString &AEditorHtml,
                                                                                            bool AOk) mutable {
        if (!self)
            return;
        self->WithPreparedHtml(
            AErrorPrefix,
            [AEditorHtml, AOk, AWork = std::move(AWork)](const TPreparedHtml &AHtml) { AWork(AEditorHtml, AOk, AHtml); },
            std::move(AAfter));
    });
}

// Returns the path even when nothing was written, so the caller can still remove or unmark the
// file. It returns an empty path only when LocalDraftFilePath throws.
QString TfrmCompose::MarkLocalDraftSending(const QString &AEditorHtml, bool ABodyRead)
{
    QString path;
    try {
        path = LocalDraftFilePath();
    } catch (...) {
        return QString(); // no profile folder: no file either
    }
    // Without the editor's content the file keeps its last text: better
    // unmarked than emptied.
    if (ABodyRead && !path.isEmpty())
        WriteLocalDraft(ContentWithBody(AEditorHtml), true);
    return path;
}

void TfrmCompose::WithPreparedHtml(const QString &AErrorPrefix, std::function<void(const TPreparedHtml &)> AWork,
                                   std::function<void()> AAfter)
{
    QPointer<TfrmCompose> self(this);
    PrepareHtmlForSendAsync(*FEditorHost, [self, AErrorPrefix, AWork = std::move(AWork),
                                           AAfter = std::move(AAfter)](const TPreparedHtml &AHtml) {
        if (!self)
            return;
        if (self->FClosed) {
            // Closed meanwhile: nothing is sent or saved for a window that is gone.
            AAfter();
            return;
        }
        // Any std::exception from AWork, including the one raised for unreadable content, becomes
        // a notice with the caller's prefix. AAfter then runs unless the window was destroyed
        // meanwhile.
        try {
            if (!AHtml.Ok)
                throw Exception(kEditorContentUnreadable);
            AWork(AHtml);
        } catch (const std::exception &e) {
            ShowInfoMessage(AErrorPrefix + ServiceFailureText(e));
        }
        if (self)
            AAfter();
    });
}

// Order matters here. The label is taken from the subject before the window hides, and the pending
// count is raised before the status line that reports it. The window is hidden, not closed, so a
// failure can show it again with its content.
void TfrmCompose::StartBackgroundSend(std::function<void(QString &AError)> AWork, std::function<void()> AOnSuccess,
                                      const QString &ADraftFile)
{
    const QString label = SendLabel(edtSubject->text());
    SetSendingState(true);
    const int pending = RaisePendingSends();
    hide();
    NotifySendStatus(SendStartedLine(pending, label), false);
    QPointer<TfrmCompose> self(this);
    auto error = std::make_shared<QString>();
    auto mayHaveGone = std::make_shared<bool>(false);
    RunComposeJob(
        [AWork = std::move(AWork), error, mayHaveGone] {
            try {
                // A worker may also report failure without throwing, by writing into the error
                // string. An empty string after the job is the only sign of success.
                AWork(*error);
            } catch (const std::exception &e) {
                *error = ServiceFailureText(e);
                *mayHaveGone = IsDeliveryUnknown(e);
                // ServiceFailureText can return an empty string. Without this fallback, a failed
                // send would be treated as a success.
                if (error->isEmpty())
                    *error = QStringLiteral("erreur inconnue");
            } catch (...) {
                *error = QStringLiteral("erreur inconnue");
            }
        },
        [self, error, mayHaveGone, label, ADraftFile, AOnSuccess = std::move(AOnSuccess)] {
            // During application shutdown, or once the window is gone, only the pending counter is
            // balanced, and no notice is shown.
            if (QCoreApplication::closingDown() || !self) {
                LowerPendingSends();
                return;
            }
            TfrmCompose *w = self;
            w->SetSendingState(false);
            if (!error->isEmpty()) {
                if (*mayHaveGone)
                    w->FMayHaveBeenSent = true;
                // The file loses its mark unless the message may have gone.
                if (!ADraftFile.isEmpty()) {
                    // Clearing the last snapshot makes the autosave called next write the file
                    // even when the content has not changed.
                    w->FLastAutosaveSnapshot.clear();
                    w->DraftAutosaveTimerTimer();
                }
                NotifySendStatus(SendFailedLine(QTime::currentTime(), label), true, *error);
                w->btnSend->setEnabled(true);
                if (w->FKind == TComposeKind::Graph)
                    w->btnSaveDraft->setEnabled(true);
                w->show();
                w->raise();
                w->activateWindow();
                LowerPendingSends();
                ShowInfoMessage(kSendErrorPrefix + *error);
                return;
            }
            // On success, the status line is posted, recipients are collected, and the external
            // and per-protocol success callbacks run before FKeepDraft is set.
            NotifySendStatus(SendSucceededLine(QTime::currentTime(), label, PendingBackgroundSendCount()), false);
            w->RecordRecipientsAsCollected();
            if (w->FOnSentSuccessfully)
                w->FOnSentSuccessfully();
            if (AOnSuccess)
                AOnSuccess();
            w->FKeepDraft = true;
            LowerPendingSends();
            // self is checked again because the success callbacks run arbitrary code before the
            // window is closed.
            if (self)
                self->close();
        });
}
