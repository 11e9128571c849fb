// The move and copy of whole folder trees: within an account (a rename or
// a Graph folder move), and to another account of any kind (folders created
// at the destination, every message copied, the source deleted only after
// a copy without any error); the subtree listings they need.
#include "uFolderCommands.h"

#include "uFolderCommandsShared.h"

#include "GraphClient.h"
#include "uFolderCommandsLogic.h"
#include "uFolderNodeData.h"
#include "uFolderPicker.h"
#include "uGraphPageRows.h"

using namespace folder_commands;

namespace {

// The child folders of a Graph folder with an id: id and display name, in
// the server's order.
QList<QPair<QString, QString>> GraphChildFolders(TGraphClient *AClient, const QString &AEmail, const QString &AId)
{
    // Any unusable answer gives an empty list: a null response, one that is not an object, or one
    // with no "value" array. Children without an id are skipped, and a missing displayName becomes
    // "(sans nom)".
    QList<QPair<QString, QString>> out;
    const TGraphJsonPtr children = AClient->GetChildFolders(AEmail, AId);
    if (!children || !children->is_object())
        return out;
    const auto value = children->find("value");
    if (value == children->end() || !value->is_array())
        return out;
    for (const TJson &child : *value) {
        const QString id = JsonStr(child, QStringLiteral("id"), QString());
        if (!id.isEmpty())
            out.append({id, JsonStr(child, QStringLiteral("displayName"), QStringLiteral("(sans nom)"))});
    }
    return out;
}

// The record of a tree copy between accounts while it runs; cleared however
// the run ends, short of the process itself ending.
class TFolderTransferMark
{
public:
    // The record is written before any folder or message is touched. Because of that, a process
    // that ends mid-run always leaves it behind for ReportInterruptedFolderTransfer to find at the
    // next start.
    TFolderTransferMark(TfrmMain &AMain, const TFolderTransferRecord &ARecord) : FMain(AMain)
    {
        Write(FolderTransferRecordText(ARecord));
    }
    ~TFolderTransferMark()
    {
        // Clearing writes an empty text. Exceptions are swallowed because this destructor also
        // runs while a failed copy unwinds, and a second exception thrown then would terminate the
        // process.
        try {
            Write(QString());
        } catch (...) {
        }
    }
    // Not copyable, so only one object ever clears the key.
    TFolderTransferMark(const TFolderTransferMark &) = delete;
    TFolderTransferMark &operator=(const TFolderTransferMark &) = delete;

private:
    void Write(const QString &AText)
    {
        FMain.Services().WriteSetting(QString::fromLatin1(kFolderTransferSection),
                                      QString::fromLatin1(kFolderTransferKey), AText);
    }
    TfrmMain &FMain;
};

} // namespace

// ---- Subtrees ----

QStringList TMainFolderCommands::CollectGraphFolderSubtreeIds(TGraphClient *AClient, const QString &AEmail,
                                                              const QString &ARootId)
{
    // Pre-order, depth first: the root comes first, then each child's whole subtree in server
    // order. For example, R with children A (which holds A1) and B gives R, A, A1, B. The walk
    // makes one child request per folder.
    QStringList ids{ARootId};
    for (const auto &child : GraphChildFolders(AClient, AEmail, ARootId))
        ids += CollectGraphFolderSubtreeIds(AClient, AEmail, child.first);
    return ids;
}

QList<TImapFolder> TMainFolderCommands::ListImapFolderSubtree(TMailboxEntry *AEntry, const QString &AName)
{
    // The full server list is fetched and then filtered, so the result keeps the server's listing
    // order below AName.
    Main.EnsureImapConnected(AEntry);
    return ImapFolderSubtree(AName, AEntry->ImapClient->ListFolders());
}

QStringList TMainFolderCommands::ListGraphFolderMessageIds(TGraphClient *AClient, const QString &AEmail,
                                                           const QString &AFolderId)
{
    QStringList ids;
    // Reads pages of 100 holding only ids, newest first, and follows each next link until none is
    // left or a page comes back null or not an object. Messages without an id are skipped.
    TGraphJsonPtr page = AClient->GetMessages(AEmail, AFolderId, 100, QStringLiteral("id"),
                                              QStringLiteral("receivedDateTime desc"), QString());
    while (page && page->is_object()) {
        const auto value = page->find("value");
        if (value != page->end() && value->is_array())
            for (const TJson &m : *value) {
                const QString id = JsonStr(m, QStringLiteral("id"), QString());
                if (!id.isEmpty())
                    ids << id;
            }
        const QString next = GraphNextLink(*page);
        if (next.isEmpty())
            break;
        page = AClient->GetRaw(next);
    }
    return ids;
}

int TMainFolderCommands::DeleteImapFolderSubtreeBottomUp(TMailboxEntry *AEntry, const QList<TImapFolder> &AFolders)
{
    Main.EnsureImapConnected(AEntry);
    int failures = 0;
    // Deepest names go first, so every folder is empty of children when its turn comes. For
    // example, A, A.B and A.B.C are deleted as A.B.C, then A.B, then A. The return value counts
    // only the failures that are logged.
    for (const QString &name : BottomUpOrder(FolderNames(AFolders))) {
        try {
            AEntry->ImapClient->DeleteFolder(name);
        } catch (...) {
            // A failure on a NoSelect level is not counted, because the server may already have
            // removed that level together with its last child.
            const bool noSelect = std::any_of(AFolders.begin(), AFolders.end(),
                                              [&](const TImapFolder &f) { return f.Name == name && f.NoSelect; });
            if (noSelect)
                continue; // a level without mail may vanish with its last child
            ++failures;
            Main.Log(QStringLiteral("Erreur suppression dossier IMAP \"%1\" (source conservée au moins partiellement) : %2")
                         .arg(name, Described()));
        }
    }
    return failures;
}

// ---- Move and copy of folder trees ----

void TMainFolderCommands::MoveFolderMenuClick()
{
    MoveFolderWithPicker(nullptr, false);
}

void TMainFolderCommands::MoveFolderWithPicker(TMailboxEntry *ATargetMailbox, bool ACopy)
{
    TMailboxEntry *entry = SelectedEntry();
    if (!entry) {
        Main.Log(QStringLiteral("Selectionne un compte source."));
        return;
    }
    // The command needs a selected account and a node with a non-empty id that is not EWS. The
    // node data is copied by value before the picker dialog runs, so the later steps do not read
    // through the node pointer.
    const TFolderNodeData *d = SelectedNodeData();
    // Archive folders have no move of their own.
    if (!d || d->Id.isEmpty() || d->IsEws)
        return;
    const TFolderNodeData data = *d;
    TMailboxEntry *dest = nullptr;
    QString folderId, folderLabel;
    QStringList folderPath;
    // The picker opens on ATargetMailbox when one is given, else on the source account. A cancel
    // or an empty destination ends the command.
    if (!TfrmFolderPicker::Execute(S.FMailboxes, ATargetMailbox ? ATargetMailbox : entry,
                                   QStringLiteral("1 dossier à traiter"), dest, folderId, folderLabel, folderPath)
        || !dest)
        return;
    MoveOrCopyFolder(entry, data, data.DisplayName, dest, folderId, folderLabel, folderPath, ACopy);
}

void TMainFolderCommands::MoveOrCopyFolder(TMailboxEntry *ASource, const TFolderNodeData &ASourceData,
                                           const QString &AName, TMailboxEntry *ADest, const QString &ADestFolderId,
                                           const QString &ADestLabel, const QStringList &ADestPath, bool ACopy)
{
    if (!ASource || !ADest)
        return;
    // Same account means the same client object and the same address, compared case-insensitively
    // in ASCII.
    const bool same = ADest->Client == ASource->Client && SameId(ADest->Email, ASource->Email);
    const bool sourceImap = ASource->IsImapAccount();
    const bool destImap = ADest->IsImapAccount();
    // If either account's IMAP session is busy, the command ends before anything is read.
    if (!ImapSessionFree(ASource) || !ImapSessionFree(ADest))
        return;

    QList<TImapFolder> imapSubtree;
    QStringList subtree;
    try {
        TWaitCursor wait;
        // The subtree holds IMAP full names or Graph ids. It serves twice: here to refuse dropping
        // a folder into itself, and at the end to decide whether the shown folder must be
        // forgotten.
        if (sourceImap) {
            imapSubtree = ListImapFolderSubtree(ASource, ASourceData.Id);
            subtree = FolderNames(imapSubtree);
        } else {
            subtree = CollectGraphFolderSubtreeIds(ASource->Client, ASource->Email, ASourceData.Id);
        }
    } catch (...) {
        Main.Log(QStringLiteral("Erreur lecture de l'arborescence source : ") + Described());
        return;
    }
    // The check applies only within one account. For example, moving "A" into "A.B" is refused
    // because "A.B" lies in A's subtree.
    if (same && ContainsId(subtree, ADestFolderId)) {
        ShowMessageDialog(
            QStringLiteral("Impossible de déplacer/copier un dossier dans lui-même ou l'un de ses propres sous-dossiers."),
            mtError, {mbOK});
        return;
    }
    const QString verb = ACopy ? QStringLiteral("Copier") : QStringLiteral("Déplacer");
    if (!AskYesNo(QStringLiteral("%1 le dossier \"%2\" (et tous ses sous-dossiers/emails) vers \"%3\" ?")
                      .arg(verb, AName, ADestLabel)))
        return;

    // The cursor and the loading box live until the function returns, including when it leaves
    // through the catch below.
    TCopyState state;
    TWaitCursor wait;
    TLoadingBox box(Main, QStringLiteral("Traitement du dossier en cours..."));
    try {
        // A move within one account is done on the server: an IMAP rename or a Graph folder move.
        // No messages are copied and no transfer record is written.
        if (same && !ACopy) {
            if (sourceImap) {
                Main.EnsureImapConnected(ASource);
                const QString delimiter = EffectiveDelimiter(ASourceData.Delimiter);
                // The new name is the destination id, then the source node's delimiter, then the
                // encoded name. The source delimiter can be used because both sides are the same
                // account.
                const QString newName = ImapChildName(ADestFolderId, delimiter, AName);
                ASource->ImapClient->RenameFolder(ASourceData.Id, newName);
                FollowRenameInExpandedFolders(ASource, ASourceData.Id, newName, delimiter);
            } else {
                ASource->Client->MoveMailFolder(ASource->Email, ASourceData.Id, ADestFolderId);
            }
            Main.Log(QStringLiteral("Dossier \"%1\" déplacé vers \"%2\".").arg(AName, ADestLabel));
        } else {
            // Kept in the profile while the tree travels: a run cut by the end
            // of the process is reported at the next start.
            TFolderTransferMark mark(Main, {ACopy, AName, ASource->Email, ADestLabel, ADest->Email,
                                            Main.Services().ClockRef().NowUtc()});
            // If either side is IMAP, the run goes through CopyFolderTreeAcross. Both folder lists
            // are read once here and kept in the state. The destination list gives the delimiter
            // and the folders that already exist; the source list gives the child levels to walk.
            if (sourceImap || destImap) {
                if (sourceImap) {
                    Main.EnsureImapConnected(ASource);
                    state.SourceFolders = ASource->ImapClient->ListFolders();
                }
                if (destImap) {
                    Main.EnsureImapConnected(ADest);
                    state.DestFolders = ADest->ImapClient->ListFolders();
                }
                CopyFolderTreeAcross(ASource, ASourceData.Id, AName, ADest, ADestFolderId, ADestPath, true, state);
                // Every listed folder of the tree must have been reached.
                if (sourceImap && state.Errors == 0)
                    state.Errors += int(ImapFoldersNotCopied(imapSubtree, state.Reached).size());
            } else {
                CopyGraphFolderTree(ASource, ASourceData.Id, AName, ADest, ADestFolderId, ADestPath, state);
            }
            // With any error, nothing is deleted: the source stays whole whether the command was a
            // copy or a move.
            if (state.Errors > 0) {
                Main.Log(QStringLiteral("%1 du dossier \"%2\" incomplet : %3 message(s) copié(s), %4 erreur(s) - "
                                        "dossier source conservé par sécurité (rien n'est supprimé en cas d'erreur).")
                             .arg(verb, AName)
                             .arg(state.Copied)
                             .arg(state.Errors));
            } else if (!ACopy) {
                // A move deletes its source only after a copy with no error. IMAP deletes every
                // folder of the subtree children first; Graph is given only the top folder's id.
                if (sourceImap)
                    DeleteImapFolderSubtreeBottomUp(ASource, imapSubtree);
                else
                    ASource->Client->DeleteMailFolder(ASource->Email, ASourceData.Id);
                Main.Log(QStringLiteral("Dossier \"%1\" déplacé vers \"%2\" (%3) - %4 message(s)%5.")
                             .arg(AName, ADestLabel, ADest->DisplayLabel)
                             .arg(state.Copied)
                             .arg(AlreadyThereSuffix(state.AlreadyThere)));
            } else {
                Main.Log(QStringLiteral("Dossier \"%1\" copié vers \"%2\" (%3) - %4 message(s)%5.")
                             .arg(AName, ADestLabel, ADest->DisplayLabel)
                             .arg(state.Copied)
                             .arg(AlreadyThereSuffix(state.AlreadyThere)));
            }
        }
        // The shown folder is forgotten only when the run had no error and that folder lies in the
        // processed subtree. The tree is then rebuilt.
        if (state.Errors == 0 && ContainsId(subtree, S.FCurrentFolderId))
            ForgetShownFolder();
        Rebuild();
    } catch (...) {
        // Any exception ends up here. The transfer record is still cleared, because the mark's
        // destructor runs during unwinding.
        Main.Log(QStringLiteral("Erreur déplacement dossier \"%1\" : %2 - dossier source conservé.")
                     .arg(AName, Described()));
    }
}

void TMainFolderCommands::ReportInterruptedFolderTransfer()
{
    TMainServices &svc = Main.Services();
    const QString section = QString::fromLatin1(kFolderTransferSection);
    const QString key = QString::fromLatin1(kFolderTransferKey);
    // Reads the record a previous process left unfinished. An empty setting means no run was cut,
    // so nothing is done.
    const QString text = svc.ReadSetting(section, key, QString());
    if (text.isEmpty())
        return;
    TFolderTransferRecord record;
    if (ReadFolderTransferRecord(text, record))
        Main.Log(InterruptedFolderTransferLine(record));
    // The key is cleared even when the text cannot be read, so each record is reported at most
    // once.
    svc.WriteSettingOrTell(section, key, QString());
}

void TMainFolderCommands::CopyGraphFolderTree(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                                              TMailboxEntry *ADest, const QString &AParentId,
                                              const QStringList &APath, TCopyState &AState)
{
    // A failed creation counts a single error and skips the folder's whole subtree, messages
    // included.
    const TGraphJsonPtr created = ADest->Client->CreateMailFolder(ADest->Email, AParentId, AName);
    const QString newId = created ? JsonStr(*created, QStringLiteral("id"), QString()) : QString();
    if (newId.isEmpty()) {
        ++AState.Errors;
        Main.Log(QStringLiteral("Erreur creation du dossier \"%1\" côté destination.").arg(AName));
        return;
    }
    const QStringList path = APath + QStringList{AName};
    // The callback always returns true, so each message copied without an exception counts as
    // copied and never as already there.
    CopyGraphMessages(ASource, AFolderId, AName, AState, [&](const QString &AId) {
        Main.CopyGraphMessageToMailbox(ASource, ADest, AId, newId, path, true, QDateTime());
        return true;
    });
    // Each child is created below the new folder's id, and the path grows by one name per level.
    for (const auto &[id, name] : GraphChildFolders(ASource->Client, ASource->Email, AFolderId))
        CopyGraphFolderTree(ASource, id, name, ADest, newId, path, AState);
}

void TMainFolderCommands::CopyFolderTreeAcross(TMailboxEntry *ASource, const QString &AFolderId,
                                               const QString &AName, TMailboxEntry *ADest, const QString &AParentId,
                                               const QStringList &APath, bool ASelectable, TCopyState &AState)
{
    QString newFolder;
    // A folder already at the destination (left by an interrupted run) is
    // continued: only the messages it lacks are copied into it.
    bool existed = false;
    if (ADest->IsImapAccount()) {
        // The destination delimiter is taken from the first listed destination folder, or "." when
        // that account lists none.
        const QString delimiter =
            EffectiveDelimiter(AState.DestFolders.isEmpty() ? QString() : AState.DestFolders.first().Delimiter);
        newFolder = ImapChildName(AParentId, delimiter, AName);
        // The check is case-sensitive and uses the list taken at the start of the run, so it
        // cannot see folders created afterwards.
        existed = std::any_of(AState.DestFolders.begin(), AState.DestFolders.end(),
                              [&](const TImapFolder &f) { return f.Name == newFolder; });
        try {
            Main.EnsureImapConnected(ADest);
            if (!existed)
                ADest->ImapClient->CreateFolder(newFolder);
        } catch (...) {
            const QString error = Described();
            // A creation refused with the ALREADYEXISTS response code is treated as an existing
            // folder, for example one created after the list was read. Any other error skips this
            // folder's subtree.
            existed = error.contains(QLatin1String("[ALREADYEXISTS]"), Qt::CaseInsensitive);
            if (!existed) {
                ++AState.Errors;
                Main.Log(QStringLiteral("Erreur creation du dossier IMAP \"%1\" cote destination : %2")
                             .arg(AName, error));
                return;
            }
        }
    } else {
        const TGraphJsonPtr created = ADest->Client->CreateMailFolder(ADest->Email, AParentId, AName);
        newFolder = created ? JsonStr(*created, QStringLiteral("id"), QString()) : QString();
        if (newFolder.isEmpty()) {
            ++AState.Errors;
            Main.Log(QStringLiteral("Erreur creation du dossier \"%1\" côté destination.").arg(AName));
            return;
        }
    }
    const QStringList path = APath + QStringList{AName};

    if (ASource->IsImapAccount()) {
        // A level that is not selectable is only walked: a folder is created for it, but no
        // messages are read from it.
        if (ASelectable)
            CopyMessagesAcross(ASource, AFolderId, AName, ADest, newFolder, existed, AState);
        // Levels that hold no mail (NoSelect or not listed) are walked too,
        // so the folders below them are not left behind.
        for (const TImapChildLevel &level : ImapChildLevels(AFolderId, AState.SourceFolders))
            CopyFolderTreeAcross(ASource, level.Name, level.DisplayName, ADest, newFolder, path, level.Selectable,
                                 AState);
        return;
    }
    // The claimed set is passed only when the destination folder already existed, so that copies
    // left there can be matched. A false result from the copy counts the message as already there.
    QSet<QString> claimed;
    CopyGraphMessages(ASource, AFolderId, AName, AState, [&](const QString &AId) {
        return Main.CopyMessageAcrossAccounts(ASource, ADest, AId, newFolder, true, QString(), QString(), QDateTime(),
                                              QString(), existed ? &claimed : nullptr);
    });
    // Graph children are always treated as selectable.
    for (const auto &[id, name] : GraphChildFolders(ASource->Client, ASource->Email, AFolderId))
        CopyFolderTreeAcross(ASource, id, name, ADest, newFolder, path, true, AState);
}

void TMainFolderCommands::CopyGraphMessages(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                                            TCopyState &AState, const std::function<bool(const QString &)> &ACopy)
{
    // An exception on one message counts one error, is logged, and does not stop the loop over the
    // remaining messages.
    for (const QString &id : ListGraphFolderMessageIds(ASource->Client, ASource->Email, AFolderId)) {
        try {
            if (ACopy(id))
                ++AState.Copied;
            else
                ++AState.AlreadyThere;
        } catch (...) {
            ++AState.Errors;
            Main.Log(QStringLiteral("Erreur copie message %1 (dossier \"%2\") : %3").arg(id, AName, Described()));
        }
    }
}

void TMainFolderCommands::CopyMessagesAcross(TMailboxEntry *ASource, const QString &AFolderId, const QString &AName,
                                             TMailboxEntry *ADest, const QString &ANewFolder, bool AFolderExisted,
                                             TCopyState &AState)
{
    QList<TImapMessageHeader> headers;
    try {
        Main.EnsureImapConnected(ASource);
        // The source folder is selected once, and its header list is fetched only when the folder
        // holds messages. An empty folder still counts as reached.
        const TImapFolderStatus status = ASource->ImapClient->SelectFolder(AFolderId);
        if (status.ExistsCount > 0)
            headers = ASource->ImapClient->FetchMessageList(1, 0, false);
    } catch (...) {
        ++AState.Errors;
        Main.Log(QStringLiteral("Erreur lecture des messages du dossier IMAP \"%1\" : %2").arg(AName, Described()));
        return;
    }
    // A folder is marked reached only after its list was read. A read failure returns before this
    // line with its own counted error.
    AState.Reached.insert(AFolderId);
    QSet<QString> claimed; // copies found or made in this folder by this run
    for (const TImapMessageHeader &h : headers) {
        // The internal date is used first, then the Date header. If both fail to parse, the
        // received time stays invalid.
        QDateTime received;
        if (!ParseRfc2822Date(h.InternalDate, received))
            ParseRfc2822Date(h.DateHeader, received);
        try {
            // Within one account the copy may have selected the destination.
            Main.EnsureImapFolderSelected(ASource, AFolderId);
            if (Main.CopyMessageAcrossAccounts(ASource, ADest, h.Uid, ANewFolder, h.Seen, QString(), QString(),
                                               received, AFolderId, AFolderExisted ? &claimed : nullptr))
                ++AState.Copied;
            else
                ++AState.AlreadyThere;
        } catch (...) {
            ++AState.Errors;
            Main.Log(QStringLiteral("Erreur copie message %1 (dossier \"%2\") : %3").arg(h.Uid, AName, Described()));
        }
    }
}

