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
#include "uImapVault.h"
#include "uJmapImapAdapter.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uMimeBuilder.h"
#include "uOAuthClient.h"
#include "uOpenWindowsLogic.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

// Used both as the error thrown when the window's own client is gone and as the filing error when
// the chosen target is gone.
const QString kMailboxGone = QStringLiteral("la boîte n'existe plus.");

// The Microsoft 365 mailbox of AEmail in the window's list with its client,
// nullptr when gone.
TMailboxEntry *GraphEntryOf(const TComposeMailboxList *AList, const QString &AEmail)
{
    TMailboxEntry *entry = FindComposeAccount(AList, AEmail, /*AImap*/ false);
    // An entry that is found but has no client counts as gone.
    return entry && entry->Client ? entry : nullptr;
}

// Filing in an IMAP or JMAP account: a session of its own for the send's
// thread (the account's sign-in token is fetched here, on this thread).
void PrepareAccountFiling(TMailboxEntry &ATarget, TGraphSendJob &AJob)
{
    // Any failure here, the missing JMAP session included, is kept as MoveSetupError text instead
    // of leaving the function, so the send itself still starts.
    try {
        if (ATarget.IsJmapAccount) {
            auto *adapter = dynamic_cast<TJmapImapAdapter *>(ATarget.ImapClient.get());
            if (!adapter)
                throw Exception(QStringLiteral("la session JMAP du compte n'est pas ouverte."));
            // The job owns the twin through the shared pointer, while the account's own adapter
            // stays with the account.
            AJob.MoveSession = std::shared_ptr<TImapClient>(TJmapImapAdapter::CreateTwin(*adapter));
            return;
        }
        const TImapAccountConfig cfg = ATarget.ImapAccount.Get();
        // Only OAuth accounts need a token; the others open their session with an empty one.
        const QString token = IsOAuthAccount(cfg)
                                  ? GetOAuthAccessToken(cfg.EmailAddress, cfg.OAuthProvider, cfg.OAuthRefreshToken)
                                  : QString();
        AJob.MoveSession = AccountImapSession(cfg, token);
    } catch (const std::exception &e) {
        AJob.MoveSetupError = ServiceFailureText(e);
    }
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
    // The send and draft buttons are disabled and the wait cursor is shown before the editor is
    // read. The last callback handed to WithEditorAndPreparedHtml is EndSendPreparation.
    FPreparingSend = true;
    btnSend->setEnabled(false);
    btnSaveDraft->setEnabled(false);
    BeginWaitCursor();
    WithEditorAndPreparedHtml(
        kSendErrorPrefix,
        [this, ATo](const QString &AEditorHtml, bool ABodyRead, const TPreparedHtml &AHtml) {
            // Recipient lists 1 and 2 are passed in as the Cc and Bcc of the send.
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
    // The job is filled from the widgets here, on the window's thread, before the background run
    // starts.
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
    // Filing is asked for only when a choice made in ChooseSaveToFolder is pending and names a
    // mailbox. Otherwise no move fields are set.
    job.WantsMove = FSaveToFolderPending && !FSaveToFolderEmail.isEmpty();
    if (job.WantsMove) {
        job.MoveFolderId = FSaveToFolderId;
        job.MoveFolderLabel = FSaveToFolderLabel;
        job.MoveEmail = FSaveToFolderEmail;
        const TComposeMailboxList *list = FAccounts ? FAccounts() : nullptr;
        // FSaveToFolderInAccount, taken from the picked entry, chooses the lookup: IMAP and JMAP
        // accounts, or mailboxes that still have a client.
        TMailboxEntry *target = FSaveToFolderInAccount ? FindComposeAccount(list, FSaveToFolderEmail, /*AImap*/ true)
                                                       : GraphEntryOf(list, FSaveToFolderEmail);
        if (!target) {
            job.MoveSetupError = kMailboxGone;
        } else if (FSaveToFolderInAccount) {
            PrepareAccountFiling(*target, job);
        } else {
            // SameMailbox needs both the same client and the same address, compared without case.
            // Another mailbox of the same organisation is therefore not the same mailbox.
            job.SameMailbox = target->Client == client
                              && FSaveToFolderEmail.compare(FUserEmail, Qt::CaseInsensitive) == 0;
            // Another organisation's mailbox is reached through its own client.
            if (target->Client != client)
                job.MoveTwin = std::shared_ptr<TGraphClient>(target->Client->CreateTwin());
        }
    }
    // The send runs on its own twin of the window's client.
    job.Twin = std::shared_ptr<TGraphClient>(client->CreateTwin());
    const QString draftFile = MarkLocalDraftSending(AEditorHtml, ABodyRead);
    // The local draft is marked as sending first, and it is deleted only when OnAccepted runs.
    job.OnAccepted = [draftFile] { RemoveLocalDraftFiles(draftFile); };
    // Shared so that the run, which writes the string, and the completion callback, which shows it
    // when not empty, hold the same string.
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
    // The menu is rebuilt on each click so its tick follows the current choice, and the former
    // menu is deleted first.
    delete FSaveToFolderMenu;
    FSaveToFolderMenu = new QMenu(this);
    FSaveToFolderMenu->setObjectName(QStringLiteral("SaveToFolderMenu"));
    for (const TSaveToFolderItem &item : SaveToFolderItems()) {
        QString caption = item.Caption;
        // Doubling '&' keeps Qt from reading it as a shortcut marker.
        caption.replace(u'&', QStringLiteral("&&"));
        QAction *action = FSaveToFolderMenu->addAction(caption);
        // Only the item marked Checked is made checkable, so the others show no tick.
        action->setCheckable(item.Checked);
        action->setChecked(item.Checked);
        const TSaveToFolderAction what = item.Action;
        connect(action, &QAction::triggered, this, [this, what] { ChooseSaveToFolder(what); });
    }
    FSaveToFolderMenu->popup(btnSaveToFolder->mapToGlobal(btnSaveToFolder->rect().bottomLeft()));
}

void TfrmCompose::ChooseSaveToFolder(TSaveToFolderAction AAction)
{
    // The window's own line (empty alias) gives the mailbox the sent message would be filed in.
    // Without that line nothing changes.
    const int line = FindFromIndex(FFromLines, FUserEmail, QString());
    if (line < 0)
        return;
    const QString entryEmail = FFromLines[line].EntryEmail;
    switch (AAction) {
    case TSaveToFolderAction::CurrentFolder:
        FSaveToFolderInAccount = false;
        FSaveToFolderEmail = entryEmail;
        FSaveToFolderId = FInitialFolderId;
        FSaveToFolderLabel = FInitialFolderLabel;
        break;
    case TSaveToFolderAction::SentItems:
        FSaveToFolderInAccount = false;
        FSaveToFolderEmail = entryEmail;
        FSaveToFolderId = kSentItemsFolderId;
        FSaveToFolderLabel = kSentItemsFolderLabel;
        break;
    case TSaveToFolderAction::ChosenFolder:
    case TSaveToFolderAction::OtherFolder: {
        // Every account may take the sent message: the mailboxes of the
        // window's organisation, of another one, IMAP and JMAP accounts.
        const TComposeMailboxList *list = FAccounts ? FAccounts() : nullptr;
        if (!list)
            return;
        QList<TMailboxEntry *> boxes;
        // Entries with neither an IMAP side nor a client are left out, and the picker opens on the
        // window's own mailbox.
        for (const auto &entry : *list)
            if (entry && (entry->IsImapAccount() || entry->Client))
                boxes << entry.get();
        TMailboxEntry *selected = nullptr;
        QString folderId, folderLabel;
        QStringList folderPath;
        // Cancelling or picking nothing returns before FSaveToFolderPending is set, so an earlier
        // choice stays.
        if (!TfrmFolderPicker::Execute(boxes, GraphEntryOf(list, entryEmail),
                                       QStringLiteral("Enregistrer le message envoyé dans..."), selected, folderId,
                                       folderLabel, folderPath)
            || !selected)
            return;
        // StartGraphSend reads this back to choose between the account lookup and the mailbox
        // lookup.
        FSaveToFolderInAccount = selected->IsImapAccount();
        FSaveToFolderEmail = selected->Email;
        FSaveToFolderId = folderId;
        FSaveToFolderLabel = folderLabel;
        break;
    }
    }
    // Each branch that made a choice reaches this line. From here StartGraphSend asks for the
    // move.
    FSaveToFolderPending = true;
}
