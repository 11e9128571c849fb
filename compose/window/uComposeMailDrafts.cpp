// Drafts of the compose window: the local file rewritten every 20 seconds
// when the content changed, "Enregistrer" (the Microsoft 365 server draft
// updated, or the JMAP draft saved), and the JMAP draft saved quietly while
// the user types.

#include "ServiceCommon.h"
#include "GraphClient.h"
#include "uComposeMail.h"
#include "uComposeSendLogic.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uException.h"
#include "uHtmlPrepare.h"
#include "uJmapImapAdapter.h"
#include "uJsonUtils.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uMimeBuilder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QTimer>

namespace {

// Interval of the autosave timer. On each tick the editor body is read, and the local file is
// rewritten only when its bytes differ from the last successful write.
constexpr int kDraftAutosaveMs = 20000;
// Shown before the failure text only by saves the user asked for: the Microsoft 365 save through
// WithPreparedHtml, and a JMAP save that is not quiet. A quiet JMAP save reports nothing.
const QString kDraftSaveErrorPrefix = QStringLiteral("Erreur lors de l'enregistrement du brouillon : ");

} // namespace

void TfrmCompose::StartDraftAutosave()
{
    // The timer is parented to the window, so Qt deletes it with the window; StopDraftAutosave
    // only stops it.
    FDraftAutosaveTimer = new QTimer(this);
    FDraftAutosaveTimer->setObjectName(QStringLiteral("DraftAutosaveTimer"));
    FDraftAutosaveTimer->setInterval(kDraftAutosaveMs);
    // The tick passes no completion callback, so nothing waits on a tick's result.
    connect(FDraftAutosaveTimer, &QTimer::timeout, this, [this] { DraftAutosaveTimerTimer(); });
    FDraftAutosaveTimer->start();
    // Microsoft 365 drafts are updated; JMAP drafts are saved; IMAP has none.
    // Either waits for the editor to show the message.
    btnSaveDraft->setEnabled(FBodyLoaded && FKind != TComposeKind::Imap);
    connect(btnSaveDraft, &QPushButton::clicked, this, &TfrmCompose::btnSaveDraftClick);
}

void TfrmCompose::StopDraftAutosave()
{
    // The timer is null when StartDraftAutosave never ran.
    if (FDraftAutosaveTimer)
        FDraftAutosaveTimer->stop();
}

TComposeContent TfrmCompose::ContentWithBody(const QString &ABodyHtml) const
{
    // Rows 0, 1 and 2 are To, Cc and Bcc. For example, To chips "a@x" and "b@y" give "a@x;b@y" in
    // the second field.
    const QString sep = QStringLiteral(";");
    return {edtSubject->text(), RecipientAddresses(0).join(sep), RecipientAddresses(1).join(sep),
            RecipientAddresses(2).join(sep), ABodyHtml};
}

void TfrmCompose::DraftAutosaveTimerTimer(std::function<void()> AOnDone)
{
    // AOnDone is copied into the wrapper so that it outlives this call inside the script callback.
    // It runs on the early return, and otherwise after the script answers, whether the read worked
    // or the window is gone.
    const auto done = [AOnDone] {
        if (AOnDone)
            AOnDone();
    };
    // An editor not yet showing the message would write an empty body over
    // the file's text.
    if (FClosed || !FBodyLoaded || LocalDraftFilePath().isEmpty() || !FEditorHost) {
        done();
        return;
    }
    // The window can be destroyed before the script answers; the guard then turns null and the
    // body is dropped.
    QPointer<TfrmCompose> self(this);
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"), [self, done](const QString &AResult, bool AOk) {
        if (self && AOk)
            self->AutosaveWithBody(JsonUnquote(AResult));
        done();
    });
}

void TfrmCompose::AutosaveWithBody(const QString &ABodyHtml)
{
    // Checked again because the body arrives asynchronously, and a send or a close may have
    // started since the tick.
    if (FSending || FClosed)
        return;
    const TComposeContent content = ContentWithBody(ABodyHtml);
    const QString snapshot = ComposeSnapshot(content);
    // The snapshot of the full content goes to the quiet-save tracker with the "save running"
    // flag. A quiet server save starts only when Tick returns true.
    if (FKind == TComposeKind::Jmap && FJmapQuietSave.Tick(snapshot, FJmapDraftSaving))
        SaveJmapDraft(true);
    // The local file is written for every kind, even while a JMAP save runs. FMayHaveBeenSent goes
    // into the file as its sending flag.
    WriteLocalDraft(content, FMayHaveBeenSent);
}

bool TfrmCompose::WriteLocalDraft(const TComposeContent &AContent, bool ASending)
{
    try {
        const QString path = LocalDraftFilePath();
        if (path.isEmpty())
            return false;
        // Copies are made first because their paths are part of the file's bytes. A newly made
        // copy therefore changes the bytes and forces a write.
        const QList<TLocalDraftAttachment> attachments = KeepAttachmentCopies(path);
        const QByteArray bytes = LocalDraftFileBytes(FUserEmail, FDraftId, AContent, attachments, ASending, FMessageId);
        // Latin-1 maps each byte to one character, so the comparison with the last write is exact
        // to the byte.
        const QString text = QString::fromLatin1(bytes);
        if (text == FLastAutosaveSnapshot)
            return true;
        if (!WriteLocalDraftFile(path, bytes))
            return false;
        // The snapshot is updated only after a successful write, so a failed write is tried again
        // at the next tick.
        FLastAutosaveSnapshot = text;
        return true;
    } catch (...) {
        // No profile folder: tried again at the next tick.
        return false;
    }
}

QList<TLocalDraftAttachment> TfrmCompose::KeepAttachmentCopies(const QString &ADraftFilePath)
{
    QList<TLocalDraftAttachment> kept;
    // Returns an empty list for Microsoft 365, so that window's local file lists no attachment.
    if (FKind == TComposeKind::Graph)
        return kept; // the server draft holds them
    const QDir dir(LocalDraftAttachmentDir(ADraftFilePath));
    for (TComposeAttachment &a : FAttachments) {
        // An existing copy is reused. A copy whose file has vanished is written again under a new
        // name.
        if (a.LocalCopyPath.isEmpty() || !QFile::exists(a.LocalCopyPath)) {
            // When the folder can't be made, the attachment is left out of this list. Its path
            // stays empty, so the next call tries again.
            if (!dir.exists() && !QDir().mkpath(dir.path()))
                continue;
            // The folder is limited to its owner: read, write and list.
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QString path;
            // The counter is incremented before use and kept across calls, so names don't repeat
            // within the window. For example, with a count of 2 the names tried are 3, then 4,
            // until a path is free.
            do
                path = dir.filePath(AttachmentCopyFileName(++FAttachmentCopyCount, a.DisplayName));
            while (QFile::exists(path));
            if (!WriteLocalDraftFile(path, a.RawBytes))
                continue;
            // The path is recorded only after the bytes are on disk; a failed write leaves the
            // attachment out and is retried later.
            a.LocalCopyPath = path;
        }
        kept.append({a.DisplayName, a.LocalCopyPath});
    }
    return kept;
}

void TfrmCompose::AttachRecoveredFiles(const QList<TLocalDraftAttachment> &AFiles)
{
    // A copy kept beside this window's own file is its copy still.
    QString ownCopies;
    try {
        // Both path helpers can throw. ownCopies then stays empty and no recovered file is adopted
        // as a copy.
        ownCopies = QFileInfo(LocalDraftAttachmentDir(LocalDraftFilePath())).absoluteFilePath();
    } catch (...) {
        // No profile folder: no copy of this window's either.
    }
    for (const TLocalDraftAttachment &f : AFiles) {
        QFile file(f.Path);
        // When open fails, error() reports it and the file is skipped. A readable empty file
        // passes the check and becomes an empty attachment.
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (file.error() != QFileDevice::NoError) {
            ShowInfoMessage(QStringLiteral("Pièce jointe du brouillon non retrouvée : %1 (%2)")
                                .arg(f.Name, file.errorString()));
            continue;
        }
        AddAttachmentBytes(f.Name, ContentTypeForFileName(f.Name), data);
        // Both folders are compared as absolute paths. On a match, the last attachment of the list
        // takes the recovered file as its copy, so KeepAttachmentCopies does not copy it again.
        if (!FAttachments.isEmpty() && !ownCopies.isEmpty() && QFileInfo(f.Path).absolutePath() == ownCopies)
            FAttachments.last().LocalCopyPath = f.Path;
    }
}

void TfrmCompose::btnSaveDraftClick()
{
    // An IMAP window takes neither branch below, so a click there does nothing.
    if (FSending || !FBodyLoaded)
        return;
    if (FKind == TComposeKind::Jmap)
        SaveJmapDraft(false);
    else if (FKind == TComposeKind::Graph)
        SaveGraphDraft();
}

void TfrmCompose::SetDraftButtonsBusy(bool ABusy)
{
    // Send is disabled as well, so no send can start while a draft save runs. Each call with true
    // must be followed by one with false to balance the wait cursor.
    btnSaveDraft->setEnabled(!ABusy);
    btnSend->setEnabled(!ABusy);
    if (ABusy)
        BeginWaitCursor();
    else
        EndWaitCursor();
}

void TfrmCompose::UploadInlineImages(TGraphClient &AClient, const QList<TInlineImage> &AImages)
{
    // Each warning from the upload is shown as its own message.
    for (const QString &warning : ::UploadInlineImages(AClient, FUserEmail, FDraftId, AImages))
        ShowInfoMessage(warning);
}

void TfrmCompose::SaveGraphDraft()
{
    if (!FEditorHost || !FBodyLoaded)
        return;
    SetDraftButtonsBusy(true);
    QPointer<TfrmCompose> self(this);
    // The lambda runs once the editor HTML is prepared. It reads the widgets through w, and the
    // guard is checked only before the final write.
    auto save = [self, w = this](const TPreparedHtml &AHtml) {
        TGraphClient *client = w->GraphClient();
        // Throwing here stops the save before any request is sent, so the server draft is left
        // unchanged.
        if (!client)
            throw Exception(QStringLiteral("la boîte n'existe plus."));
        client->UpdateDraftMessage(w->FUserEmail, w->FDraftId, w->edtSubject->text(), AHtml.Html,
                                   w->RecipientAddresses(0), w->RecipientAddresses(1), w->RecipientAddresses(2),
                                   w->chkHighImportance->isChecked(), w->chkDeliveryReceipt->isChecked(),
                                   w->chkReadReceipt->isChecked());
        w->UploadInlineImages(*client, AHtml.Images);
        // With FKeepDraft set, ComposeCloseActions keeps the server draft when the window closes.
        if (self)
            self->FKeepDraft = true;
    };
    WithPreparedHtml(kDraftSaveErrorPrefix, std::move(save), [this] { SetDraftButtonsBusy(false); });
}

void TfrmCompose::SaveJmapDraft(bool AQuiet)
{
    // The flag blocks a second save, quiet or manual, while one is still waiting for its answer.
    if (FJmapDraftSaving || !FEditorHost || !FBodyLoaded)
        return;
    // Every path of the callback clears the flag, except the path where the window is already
    // destroyed.
    FJmapDraftSaving = true;
    if (!AQuiet)
        SetDraftButtonsBusy(true);
    QPointer<TfrmCompose> self(this);
    PrepareHtmlForSendAsync(*FEditorHost, [self, AQuiet](const TPreparedHtml &AHtml) {
        if (!self)
            return;
        TfrmCompose *w = self;
        // Checked before any server call, so a window that is closing sends no draft.
        if (w->FClosed) {
            // Closed meanwhile: the message was let go.
            w->FJmapDraftSaving = false;
            return;
        }
        try {
            if (!AHtml.Ok)
                throw Exception(kEditorContentUnreadable);
            TMailboxEntry *account = w->AccountEntry();
            auto *adapter = account ? dynamic_cast<TJmapImapAdapter *>(account->ImapClient.get()) : nullptr;
            if (!adapter)
                throw Exception(QStringLiteral("la session JMAP du compte n'est pas ouverte."));
            const int fromIndex = w->cboFrom->currentIndex();
            const QString alias =
                fromIndex >= 0 && fromIndex < w->FFromLines.size() ? w->FFromLines[fromIndex].Alias : QString();
            QList<TMimeAttachment> attachments;
            for (const TComposeAttachment &a : w->FAttachments)
                attachments.append({a.DisplayName, ContentTypeForFileName(a.DisplayName), a.RawBytes});
            const QString comma = QStringLiteral(", ");
            // A draft keeps its Bcc header, unlike a sent message.
            const QByteArray mime = BuildMimeMessage(
                alias.isEmpty() ? account->Email : alias, w->RecipientAddresses(0).join(comma),
                w->RecipientAddresses(1).join(comma), w->edtSubject->text(), AHtml.Html, AHtml.Images, attachments,
                w->chkReadReceipt->isChecked(), w->chkHighImportance->isChecked(), w->RecipientAddresses(2).join(comma));
            // The previous server id is passed, so later saves build on the same draft. The
            // returned id replaces it for the next save.
            const QString id = adapter->SaveDraft(w->FServerDraftId, mime);
            // The window is checked again after the server call, before any of its fields are
            // written.
            if (!self)
                return;
            w->FServerDraftId = id;
            w->FKeepDraft = true;
            // The title shows the local time of the save as hours and minutes.
            w->setWindowTitle(SavedDraftCaption(w->FBaseCaption, QTime::currentTime().toString(QStringLiteral("hh:mm"))));
        } catch (const std::exception &e) {
            if (!self)
                return;
            // The tracker learns of every failure, for quiet and manual saves alike.
            w->FJmapQuietSave.SaveFailed();
            if (!AQuiet)
                ShowInfoMessage(kDraftSaveErrorPrefix + ServiceFailureText(e));
        }
        if (!self)
            return;
        w->FJmapDraftSaving = false;
        if (!AQuiet)
            w->SetDraftButtonsBusy(false);
    });
}
