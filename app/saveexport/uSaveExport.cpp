#include "uSaveExport.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uDialogService.h"
#include "uException.h"
#include "uImapClient.h"
#include "uJsonUtils.h"
#include "uBackgroundTasks.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uShellDataObject.h"
#include "uWholeFile.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace {



} // namespace

QString RowMimeFolder(const QString &AParentFolderId, const QString &ACurrentFolderId)
{
    return AParentFolderId.isEmpty() ? ACurrentFolderId : AParentFolderId;
}

QString EmlSaveFileName(const QString &ASubject, bool AHasSelection)
{
    return SafeFileName(AHasSelection ? ASubject : QStringLiteral("message")) + QStringLiteral(".eml");
}

bool SplitEwsKey(const QString &AKey, QString &AItemId, QString &AChangeKey)
{
    const QStringList parts = AKey.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return false;
    AItemId = parts[0];
    AChangeKey = parts[1];
    return true;
}

void SelectImapMessageFolder(TfrmMain &AMain, TMailboxEntry *AEntry, const QString &AFolder)
{
    AMain.EnsureImapFolderSelected(AEntry, AFolder);
}

// ---- The window's commands ----

void TfrmMain::miSaveMessageClick()
{
    const QList<int> lines = FMessageList->SelectedLines();
    if (lines.isEmpty()) {
        Log(QStringLiteral("Selectionne un message."));
        return;
    }
    SaveMessageAsEml(FMessageList->SelectedMessageRows().value(0).MsgId);
}

void TfrmMain::SaveMessageAsEml(const QString &AMsgId)
{
    if (AMsgId.isEmpty())
        return;
    // The selected line, when it is that message, gives its account (a search
    // over several accounts), folder and subject.
    const TMessageRows selected = FMessageList->SelectedMessageRows();
    const bool hasSelection = !selected.isEmpty();
    const bool sameMessage = hasSelection && selected.front().MsgId == AMsgId;
    TMailboxEntry *entry = sameMessage && selected.front().Mailbox ? selected.front().Mailbox : SelectedMailboxEntry();
    if (entry && entry->IsImapAccount()) {
        if (entry->ImapOpBusy.load()) {
            Log(kImapBusyLine);
            return;
        }
    } else {
        if (!entry || !entry->Client) {
            Log(QStringLiteral("Selectionne un compte."));
            return;
        }
        if (FCurrentFolderIsEws && !entry->EwsClient)
            return;
    }
    const QString proposed = EmlSaveFileName(hasSelection ? selected.front().Subject : QString(), hasSelection);
    // The dialog asks before replacing an existing file.
    QString fileName = Services().DialogService().SaveFileName(this, QStringLiteral("Enregistrer le mail"), proposed,
                                                               QStringLiteral("Fichier email (*.eml)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".eml");
    try {
        TMessageRow row;
        row.Mailbox = entry;
        row.MsgId = AMsgId;
        row.ParentFolderId = sameMessage ? selected.front().ParentFolderId : QString();
        QByteArray bytes;
        {
            TWaitCursor wait;
            bytes = FetchRowMimeBytes(row, FCurrentFolderIsEws);
        }
        QString error;
        if (!WriteFileWhole(fileName, bytes, &error))
            throw Exception(error);
        Log(QStringLiteral("Email enregistre : ") + fileName);
    } catch (const std::exception &e) {
        Log(QStringLiteral("Erreur enregistrement email : ") + QString::fromUtf8(e.what()));
    }
}

QByteArray TfrmMain::FetchRowMimeBytes(const TMessageRow &ARow, bool AIsEws)
{
    TMailboxEntry *entry = ARow.Mailbox ? ARow.Mailbox : SelectedMailboxEntry();
    if (!entry)
        throw Exception(QStringLiteral("compte introuvable"));
    if (entry->IsImapAccount()) {
        if (entry->ImapOpBusy.load())
            throw Exception(QStringLiteral("compte IMAP occupé par une autre opération en cours"));
        SelectImapMessageFolder(*this, entry, RowMimeFolder(ARow.ParentFolderId, FCurrentFolderId));
        return entry->ImapClient->FetchMessageMimeBytes(ARow.MsgId, QString(), 0);
    }
    if (AIsEws) {
        QString itemId, changeKey;
        if (!SplitEwsKey(ARow.MsgId, itemId, changeKey) || !entry->EwsClient)
            throw Exception(QStringLiteral("id EWS invalide"));
        return entry->EwsClient->GetMimeContent(entry->Email, itemId, changeKey);
    }
    if (!entry->Client)
        throw Exception(QStringLiteral("compte introuvable"));
    return entry->Client->GetMessageMimeBytes(entry->Email, ARow.MsgId);
}

TVirtualFileProvider TfrmMain::MakeMessageMimeProvider(const TMessageRow &ARow, bool AIsEws)
{
    // Account and folder are those of now, not of the paste.
    TRowMimeSource source;
    const TMailboxEntry *entry = ARow.Mailbox ? ARow.Mailbox : SelectedMailboxEntry();
    source.AccountId = entry ? entry->InstanceId : 0;
    source.MsgId = ARow.MsgId;
    source.Folder = RowMimeFolder(ARow.ParentFolderId, FCurrentFolderId);
    source.IsEws = AIsEws;
    QPointer<TfrmMain> self(this);
    return [self, source]() -> QByteArray {
        TMailboxEntry *account = nullptr;
        if (self)
            for (const auto &e : self->FMailboxes)
                if (e->InstanceId == source.AccountId)
                    account = e.get();
        if (!account)
            throw Exception(QStringLiteral("compte introuvable"));
        TMessageRow row;
        row.Mailbox = account;
        row.MsgId = source.MsgId;
        row.ParentFolderId = source.Folder;
        return self->FetchRowMimeBytes(row, source.IsEws);
    };
}

TVirtualFiles TfrmMain::SelectedMessagesAsVirtualFiles()
{
    TVirtualFiles files;
    const bool isEws = FCurrentFolderIsEws;
    // A selected collapsed conversation brings all its rows of the page.
    for (const TMessageRow &row : SelectedMessageRows())
        files.append({SanitizeShellFileName(row.Subject, QStringLiteral(".eml")), MakeMessageMimeProvider(row, isEws)});
    return files;
}

void TfrmMain::CopySelectedMessagesToClipboard()
{
    const TVirtualFiles files = SelectedMessagesAsVirtualFiles();
    if (files.isEmpty())
        return;
    if (CopyVirtualFilesToClipboard(files))
        Log(QStringLiteral("%1 message(s) copié(s) dans le presse-papiers (collables dans le gestionnaire de fichiers).")
                .arg(files.size()));
    else
        Log(QStringLiteral("Copie vers le presse-papiers impossible."));
}
