// A Microsoft 365 compose window's sending: "Envoyer" hands the draft's
// update, images, send and filing to a client made for a background job, and
// "Placement du courriel" chooses where the sent message is filed.

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uComposeMail.h"
#include "uComposeSendLogic.h"
#include "uEditorHost.h"
#include "uException.h"
#include "uFolderPicker.h"
#include "uHtmlPrepare.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uMimeBuilder.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kMailboxGone = QStringLiteral("la boîte n'existe plus.");

// The Microsoft 365 mailbox of AEmail in the window's list, nullptr when gone.
TMailboxEntry *GraphEntryOf(const TComposeMailboxList *AList, const QString &AEmail)
{
    if (!AList)
        return nullptr;
    for (const auto &entry : *AList)
        if (entry && entry->Client && !entry->IsImapAccount() && entry->Email.compare(AEmail, Qt::CaseInsensitive) == 0)
            return entry.get();
    return nullptr;
}

} // namespace

void TfrmCompose::ConnectGraphSending()
{
    btnSaveToFolder->setEnabled(true);
    connect(btnSaveToFolder, &QPushButton::clicked, this, &TfrmCompose::btnSaveToFolderClick);
}

// ---- Sending -------------------------------------------------------------------------------

void TfrmCompose::SendGraphMessage(const QStringList &ATo)
{
    if (!FEditorHost)
        return;
    FPreparingSend = true;
    btnSend->setEnabled(false);
    btnSaveDraft->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WithEditorAndPreparedHtml(
        kSendErrorPrefix,
        [this, ATo](const QString &AEditorHtml, bool ABodyRead, const TPreparedHtml &AHtml) {
            StartGraphSend(AHtml.Html, AHtml.Images, ATo, RecipientAddresses(1), RecipientAddresses(2), AEditorHtml,
                           ABodyRead);
        },
        [this] { EndSendPreparation(); });
}

void TfrmCompose::StartGraphSend(const QString &ABodyHtml, const QList<TInlineImage> &AImages, const QStringList &ATo,
                                 const QStringList &ACc, const QStringList &ABcc, const QString &AEditorHtml,
                                 bool ABodyRead)
{
    TGraphClient *client = GraphClient();
    if (!client)
        throw Exception(kMailboxGone);
    TGraphSendJob job;
    job.UserEmail = FUserEmail;
    job.DraftId = FDraftId;
    job.Subject = edtSubject->text();
    job.BodyHtml = ABodyHtml;
    job.To = ATo;
    job.Cc = ACc;
    job.Bcc = ABcc;
    job.Images = AImages;
    job.HighImportance = chkHighImportance->isChecked();
    job.DeliveryReceipt = chkDeliveryReceipt->isChecked();
    job.ReadReceipt = chkReadReceipt->isChecked();
    job.WantsMove = FSaveToFolderPending && !FSaveToFolderEmail.isEmpty();
    if (job.WantsMove) {
        job.MoveFolderId = FSaveToFolderId;
        job.MoveFolderLabel = FSaveToFolderLabel;
        job.MoveEmail = FSaveToFolderEmail;
        const TMailboxEntry *target = GraphEntryOf(FAccounts ? FAccounts() : nullptr, FSaveToFolderEmail);
        job.SameMailbox = target && target->Client == client
                          && FSaveToFolderEmail.compare(FUserEmail, Qt::CaseInsensitive) == 0;
    }
    job.Twin = std::shared_ptr<TGraphClient>(client->CreateTwin());
    const QString draftFile = MarkLocalDraftSending(AEditorHtml, ABodyRead);
    job.OnAccepted = [draftFile] { RemoveLocalDraftOfSentMessage(draftFile); };
    auto warnings = std::make_shared<QString>();
    StartBackgroundSend([job, warnings](QString &) { *warnings = RunGraphSend(job); },
                        [warnings] {
                            if (!warnings->isEmpty())
                                ShowInfoMessage(*warnings);
                        },
                        draftFile);
}

// ---- Filing --------------------------------------------------------------------------------

QList<TSaveToFolderItem> TfrmCompose::SaveToFolderItems() const
{
    TSaveToFolderState state;
    state.UserEmail = FUserEmail;
    state.InitialMailboxEmail = FInitialMailboxEmail;
    state.InitialFolderId = FInitialFolderId;
    state.InitialFolderLabel = FInitialFolderLabel;
    state.Pending = FSaveToFolderPending;
    state.ChoiceEmail = FSaveToFolderEmail;
    state.ChoiceFolderId = FSaveToFolderId;
    state.ChoiceLabel = FSaveToFolderLabel;
    return SaveToFolderMenuItems(state);
}

void TfrmCompose::btnSaveToFolderClick()
{
    if (FKind != TComposeKind::Graph)
        return;
    delete FSaveToFolderMenu;
    FSaveToFolderMenu = new QMenu(this);
    FSaveToFolderMenu->setObjectName(QStringLiteral("SaveToFolderMenu"));
    for (const TSaveToFolderItem &item : SaveToFolderItems()) {
        QString caption = item.Caption;
        caption.replace(u'&', QStringLiteral("&&"));
        QAction *action = FSaveToFolderMenu->addAction(caption);
        action->setCheckable(item.Checked);
        action->setChecked(item.Checked);
        const TSaveToFolderAction what = item.Action;
        connect(action, &QAction::triggered, this, [this, what] { ChooseSaveToFolder(what); });
    }
    FSaveToFolderMenu->popup(btnSaveToFolder->mapToGlobal(btnSaveToFolder->rect().bottomLeft()));
}

void TfrmCompose::ChooseSaveToFolder(TSaveToFolderAction AAction)
{
    const int line = FindFromIndex(FFromLines, FUserEmail, QString());
    if (line < 0)
        return;
    const QString entryEmail = FFromLines[line].EntryEmail;
    switch (AAction) {
    case TSaveToFolderAction::CurrentFolder:
        FSaveToFolderEmail = entryEmail;
        FSaveToFolderId = FInitialFolderId;
        FSaveToFolderLabel = FInitialFolderLabel;
        break;
    case TSaveToFolderAction::SentItems:
        FSaveToFolderEmail = entryEmail;
        FSaveToFolderId = kSentItemsFolderId;
        FSaveToFolderLabel = kSentItemsFolderLabel;
        break;
    case TSaveToFolderAction::ChosenFolder:
    case TSaveToFolderAction::OtherFolder: {
        // Only the tenant's mailboxes can take the sent message: it is
        // filed through the window's own Graph client.
        const TComposeMailboxList *list = FAccounts ? FAccounts() : nullptr;
        TGraphClient *client = GraphClient();
        if (!list || !client)
            return;
        QList<TMailboxEntry *> boxes;
        for (const auto &entry : *list)
            if (entry && !entry->IsImapAccount() && entry->Client == client)
                boxes << entry.get();
        TMailboxEntry *selected = nullptr;
        QString folderId, folderLabel;
        QStringList folderPath;
        if (!TfrmFolderPicker::Execute(boxes, GraphEntryOf(list, entryEmail),
                                       QStringLiteral("Enregistrer le message envoyé dans..."), selected, folderId,
                                       folderLabel, folderPath)
            || !selected)
            return;
        FSaveToFolderEmail = selected->Email;
        FSaveToFolderId = folderId;
        FSaveToFolderLabel = folderLabel;
        break;
    }
    }
    FSaveToFolderPending = true;
}
