/*
 * Changes the read state, categories and follow-up flag of the selected messages, and builds the
 * message context menu and the menus of the mark and category buttons. Setup creates the menus
 * once and connects their actions. Each operation first checks the selected account and the
 * selection, then applies the change message by message on the server: through IMAP, the archive
 * client or the account's client. After each success it updates the list line and the cached page
 * rows. A failing message is logged and counted without stopping the others, and a final log line
 * gives the counts. Before the context menu opens, pmMessagesPopup fits its visibility and
 * captions to the current folder kind.
 */
#include "uMessageMarks.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uDeleteUndo.h"
#include "uDeleteUndoLogic.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageMarksLogic.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <tuple>

namespace {

// Log lines for the refusals that the operations below share.
const QString kNoAccount = QStringLiteral("Selectionne un compte.");
const QString kNoMessage = QStringLiteral("Selectionne au moins un message.");
const QString kNoArchive = QStringLiteral("Fonction indisponible pour l'archive (EWS).");

// An archive message's id: item id and change key; anything else is refused.
QStringList EwsIdParts(const QString &AMsgId)
{
    // Example: "A|B" gives item id A and change key B. An id with no bar or with two bars throws,
    // and MarkSelected counts that message as an error.
    const QStringList parts = AMsgId.split(QLatin1Char('|'));
    if (parts.size() != 2)
        throw Exception(QStringLiteral("id EWS invalide"));
    return parts;
}

QAction *AddItem(QMenu *AMenu, const char *AName, const QString &ACaption)
{
    // Gives the action an object name alongside its caption. The never-block items start with an
    // empty caption, which pmMessagesPopup fills in.
    QAction *a = AMenu->addAction(ACaption);
    a->setObjectName(QString::fromLatin1(AName));
    return a;
}

QMenu *AddSubMenu(QMenu *AMenu, const char *AName, const QString &ACaption)
{
    QMenu *sub = AMenu->addMenu(ACaption);
    sub->setObjectName(QString::fromLatin1(AName));
    // The submenu's own action in the parent menu gets the same name as the submenu.
    sub->menuAction()->setObjectName(QString::fromLatin1(AName));
    return sub;
}

} // namespace

TMainMessageMarks::TMainMessageMarks(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainMessageMarks::Setup()
{
    TfrmMain &m = Main;
    // The menus are parented to the window, which owns them from then on.
    m.pmMarkAsOptions = new QMenu(&m);
    m.pmMarkAsOptions->setObjectName(QStringLiteral("pmMarkAsOptions"));
    QObject::connect(m.pmMarkAsOptions->addAction(QStringLiteral("Marquer comme lu")), &QAction::triggered, &m,
                     [this] { MarkSelected(true); });
    QObject::connect(m.pmMarkAsOptions->addAction(QStringLiteral("Marquer comme non lu")), &QAction::triggered, &m,
                     [this] { MarkSelected(false); });
    m.pmCategoriesOptions = new QMenu(&m);
    m.pmCategoriesOptions->setObjectName(QStringLiteral("pmCategoriesOptions"));

    m.pmMessages = new QMenu(&m);
    m.pmMessages->setObjectName(QStringLiteral("pmMessages"));
    // Replies and forwards are the reading layer's commands.
    for (const auto &[name, caption, command] :
         {std::tuple{"miReplySenderCtx", "Répondre à l'expéditeur", "MailReply"},
          std::tuple{"miReplyAllCtx", "Répondre à tous", "MailReplyAll"},
          std::tuple{"miForwardCtx", "Transfert classique", "MailForward"},
          std::tuple{"miForwardAttachCtx", "Transfert en PJ", "MailForwardAttach"}})
        QObject::connect(AddItem(m.pmMessages, name, QString::fromUtf8(caption)), &QAction::triggered, &m,
                         [&m, command = QString::fromLatin1(command)] { m.Services().RunMessageCommand(command); });
    m.pmMessages->addSeparator();
    m.miMarkReadCtx = AddItem(m.pmMessages, "miMarkReadCtx", QStringLiteral("Marquer comme lu"));
    m.miMarkUnreadCtx = AddItem(m.pmMessages, "miMarkUnreadCtx", QStringLiteral("Marquer comme non lu"));
    m.miCategoriesCtx = AddSubMenu(m.pmMessages, "miCategoriesCtx", QStringLiteral("Catégories"));
    m.miFlagCtx = AddSubMenu(m.pmMessages, "miFlagCtx", QStringLiteral("Suivi"));
    m.miFlagSet = AddItem(m.miFlagCtx, "miFlagSet", QStringLiteral("Marquer pour suivi"));
    m.miFlagComplete = AddItem(m.miFlagCtx, "miFlagComplete", QStringLiteral("Marquer comme terminé"));
    m.miFlagNone = AddItem(m.miFlagCtx, "miFlagNone", QStringLiteral("Aucun suivi"));
    m.pmMessages->addSeparator();
    m.miMoveCtx = AddItem(m.pmMessages, "miMoveCtx", QStringLiteral("Déplacer"));
    m.miCopyCtx = AddItem(m.pmMessages, "miCopyCtx", QStringLiteral("Copier"));
    m.miDeleteCtx = AddItem(m.pmMessages, "miDeleteCtx", QStringLiteral("Supprimer"));
    m.miJunkToggle = AddItem(m.pmMessages, "miJunkToggle", QStringLiteral("Déplacer vers Courrier indésirable"));
    m.miBlockSenderCtx = AddItem(m.pmMessages, "miBlockSenderCtx", QStringLiteral("Bloquer l'expéditeur"));
    m.miNeverBlockSenderCtx = AddSubMenu(m.pmMessages, "miNeverBlockSenderCtx", QStringLiteral("Ne jamais bloquer"));
    // Left without captions here: pmMessagesPopup writes the sender's address and domain into
    // them.
    m.miNeverBlockSenderAddressCtx = AddItem(m.miNeverBlockSenderCtx, "miNeverBlockSenderAddressCtx", QString());
    m.miNeverBlockSenderDomainCtx = AddItem(m.miNeverBlockSenderCtx, "miNeverBlockSenderDomainCtx", QString());
    m.pmMessages->addSeparator();
    m.miPrintCtx = AddItem(m.pmMessages, "miPrintCtx", QStringLiteral("Imprimer"));
    m.miPrintPdfCtx = AddItem(m.pmMessages, "miPrintPdfCtx", QStringLiteral("Enregistrer en PDF"));
    m.miSaveMessageCtx = AddItem(m.pmMessages, "miSaveMessageCtx", QStringLiteral("Sauvegarder le mail"));
    m.pmMessages->addSeparator();
    m.miFolderPathCtx = AddItem(m.pmMessages, "miFolderPathCtx", QStringLiteral("Chemin du dossier"));
    m.miGoToFolderCtx = AddItem(m.pmMessages, "miGoToFolderCtx", QStringLiteral("Ouvrir le dossier"));
    m.miViewContactsCtx = AddItem(m.pmMessages, "miViewContactsCtx", QStringLiteral("Voir les contacts du message..."));

    QObject::connect(m.miMarkReadCtx, &QAction::triggered, &m, [this] { MarkSelected(true); });
    QObject::connect(m.miMarkUnreadCtx, &QAction::triggered, &m, [this] { MarkSelected(false); });
    QObject::connect(m.miFlagSet, &QAction::triggered, &m, [this] { SetFlagOnSelection(QStringLiteral("flagged")); });
    QObject::connect(m.miFlagComplete, &QAction::triggered, &m,
                     [this] { SetFlagOnSelection(QStringLiteral("complete")); });
    QObject::connect(m.miFlagNone, &QAction::triggered, &m,
                     [this] { SetFlagOnSelection(QStringLiteral("notFlagged")); });
    QObject::connect(m.miDeleteCtx, &QAction::triggered, &m, [&m] { m.tbDeleteClick(); });
    QObject::connect(m.miMoveCtx, &QAction::triggered, &m, [&m] { m.DoMoveOrCopySelectedMessages(false, nullptr); });
    QObject::connect(m.miCopyCtx, &QAction::triggered, &m, [&m] { m.DoMoveOrCopySelectedMessages(true, nullptr); });
    // One item serves both directions. pmMessagesPopup sets FJunkToggleIsNotJunk each time the
    // menu opens, so the action follows the folder as it was at that moment.
    QObject::connect(m.miJunkToggle, &QAction::triggered, &m, [this, &m] {
        if (FJunkToggleIsNotJunk)
            m.tbNotJunkClick();
        else
            m.tbMarkJunkClick();
    });
    QObject::connect(m.miBlockSenderCtx, &QAction::triggered, &m, [&m] { m.miBlockSenderClick(); });
    QObject::connect(m.miNeverBlockSenderAddressCtx, &QAction::triggered, &m,
                     [&m] { m.miNeverBlockSenderAddressClick(); });
    QObject::connect(m.miNeverBlockSenderDomainCtx, &QAction::triggered, &m,
                     [&m] { m.miNeverBlockSenderDomainClick(); });
    QObject::connect(m.miPrintCtx, &QAction::triggered, &m, [&m] { m.ReadingPane().PrintPreview(); });
    QObject::connect(m.miPrintPdfCtx, &QAction::triggered, &m, [&m] { m.ReadingPane().PrintPreviewToPdf(); });
    QObject::connect(m.miSaveMessageCtx, &QAction::triggered, &m, [&m] { m.miSaveMessageClick(); });
    QObject::connect(m.miFolderPathCtx, &QAction::triggered, &m, [&m] { m.miFolderPathClick(); });
    QObject::connect(m.miGoToFolderCtx, &QAction::triggered, &m, [&m] { m.miGoToFolderClick(); });
    QObject::connect(m.miViewContactsCtx, &QAction::triggered, &m, [&m] {
        // Only the first selected line is opened; an empty selection opens nothing.
        const QList<int> lines = m.MessageList().SelectedLines();
        if (!lines.isEmpty())
            m.ReadingPane().OpenMessageWindow(lines.front(), true);
    });

    QObject::connect(m.btnMarkAs, &QToolButton::clicked, &m, [this] { btnMarkAsClick(); });
    QObject::connect(m.btnCategories, &QToolButton::clicked, &m, [this] { btnCategoriesClick(); });
}

// ---- Helpers -----------------------------------------------------------------

bool TMainMessageMarks::ImapReady(TMailboxEntry *AEntry, const QString &APrefix)
{
    // A busy account is refused before any connection is tried. A connection failure is logged
    // after APrefix and also returns false, so callers simply stop.
    if (AEntry->ImapOpBusy) {
        Main.Log(kImapBusyLine);
        return false;
    }
    try {
        Main.EnsureImapConnected(AEntry);
    } catch (...) {
        Main.Log(APrefix + DescribeException(std::current_exception()));
        return false;
    }
    return true;
}

QString TMainMessageMarks::FolderOf(const TMessageRow &ARow) const
{
    // Search rows carry their own folder. An empty ParentFolderId means the row belongs to the
    // folder on show.
    return ARow.ParentFolderId.isEmpty() ? S.FCurrentFolderId : ARow.ParentFolderId;
}

void TMainMessageMarks::SetLineUnread(const QString &AMsgId, bool AUnread)
{
    // A message that is not shown in the list gives -1 and leaves the list unchanged.
    const int line = Main.MessageList().LineOfMsgId(AMsgId);
    if (line >= 0)
        Main.MessageList().SetLineUnread(line, AUnread);
}

void TMainMessageMarks::SetPageRowUnread(const QString &AMsgId, bool AUnread)
{
    // Only the first cached row with this id is changed.
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId == AMsgId) {
            row.Unread = AUnread;
            break;
        }
    }
}

void TMainMessageMarks::SetRowCategories(const QString &AMsgId, const QString &ACategories)
{
    const int line = Main.MessageList().LineOfMsgId(AMsgId);
    if (line >= 0) {
        // Copies the model's row, changes one field and writes it back. The same change is then
        // mirrored in the cached page rows.
        TMessageRow row = Main.lvMessages->Model()->RowAt(line);
        row.Categories = ACategories;
        Main.lvMessages->Model()->UpdateLineRow(line, row);
    }
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId == AMsgId) {
            row.Categories = ACategories;
            break;
        }
    }
}

void TMainMessageMarks::SetRowFlagStatus(const QString &AMsgId, const QString &AFlagStatus)
{
    const int line = Main.MessageList().LineOfMsgId(AMsgId);
    if (line >= 0) {
        // Same pattern as SetRowCategories, applied to the follow-up status.
        TMessageRow row = Main.lvMessages->Model()->RowAt(line);
        row.FlagStatus = AFlagStatus;
        Main.lvMessages->Model()->UpdateLineRow(line, row);
    }
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId == AMsgId) {
            row.FlagStatus = AFlagStatus;
            break;
        }
    }
}

// ---- Read state --------------------------------------------------------------------

void TMainMessageMarks::MarkSelected(bool ARead)
{
    try {
        // Raised first, even when the call then refuses. Any load stamped with this counter
        // earlier therefore no longer counts as current.
        ++S.FUserReadStateSeq;
        TMailboxEntry *entry = Main.SelectedMailboxEntry();
        const bool unread = !ARead;
        const QString verb = ARead ? QStringLiteral("marquer comme lu") : QStringLiteral("marquer comme non lu");
        // An IMAP account needs no Client; any other account must have one.
        if (!entry || (!entry->IsImapAccount() && !entry->Client)) {
            Main.Log(kNoAccount);
            return;
        }
        if (Main.MessageList().SelectedLines().isEmpty()) {
            Main.Log(kNoMessage);
            return;
        }
        int ok = 0, errors = 0;
        if (entry->IsImapAccount()) {
            // Checked before the confirmation question, so the user is not asked about something
            // that will be refused. ImapReady checks again afterwards.
            if (entry->ImapOpBusy) {
                Main.Log(kImapBusyLine);
                return;
            }
            if (!Main.ConfirmBulkAction(verb))
                return;
            // The rows are copied once, after confirmation, and the loop works on that copy.
            const TMessageRows rows = Main.SelectedMessageRows();
            TWaitCursor wait;
            if (!ImapReady(entry, QStringLiteral("Erreur marquage : ")))
                return;
            for (const TMessageRow &row : rows) {
                try {
                    // Each row's folder is selected before its flag is set, since search rows may
                    // come from several folders.
                    Main.DeleteUndo().SelectMainFolder(entry, FolderOf(row));
                    entry->ImapClient->SetSeen(row.MsgId, ARead);
                    SetLineUnread(row.MsgId, unread);
                    SetPageRowUnread(row.MsgId, unread);
                    // The counts move only when the state really flips. Marking read an unread row
                    // gives -1; marking read a row that is already read gives nothing.
                    if (row.Unread != unread)
                        Main.AdjustUnreadCounts(unread ? 1 : -1, 0);
                    ++ok;
                } catch (...) {
                    ++errors;
                    Main.Log(QStringLiteral("Erreur marquage message ") + row.MsgId + QStringLiteral(" : ") +
                             DescribeException(std::current_exception()));
                }
            }
            wait.Release();
            Main.Log(QStringLiteral("%1 message(s) marqué(s) %2. %3 erreur(s).")
                         .arg(QString::number(ok), unread ? QStringLiteral("non lu(s)") : QStringLiteral("lu(s)"),
                              QString::number(errors)));
            Main.lvMessages->viewport()->update();
            Main.UpdateSelectionCountLabel();
            return;
        }

        if (!Main.ConfirmBulkAction(verb))
            return;
        TWaitCursor wait;
        // Other accounts: rows are grouped by account, since a cross-account search can select
        // several. The archive folder uses each account's EWS client, and other folders use its
        // main client.
        const bool archive = S.FCurrentFolderIsEws;
        bool pollDue = false;
        for (const TMailboxRows &group : Main.GroupRowsByMailbox(Main.SelectedMessageRows())) {
            TMailboxEntry *box = group.Entry;
            // A group without the client it needs is skipped and counted neither as success nor as
            // error.
            if (!box || (archive && !box->EwsClient) || (!archive && !box->Client))
                continue;
            int changed = 0;
            for (const TMessageRow &row : group.Rows) {
                try {
                    if (archive) {
                        const QStringList parts = EwsIdParts(row.MsgId);
                        box->EwsClient->SetMessageRead(box->Email, parts[0], parts[1], ARead);
                    } else {
                        box->Client->SetMessageRead(box->Email, row.MsgId, ARead);
                    }
                    SetLineUnread(row.MsgId, unread);
                    SetPageRowUnread(row.MsgId, unread);
                    ++ok;
                    // row.Unread equals ARead exactly when the state flips. Example: marking read
                    // three unread rows gives changed 3 and an adjustment of -3.
                    if (row.Unread == ARead)
                        ++changed;
                } catch (...) {
                    ++errors;
                    Main.Log(QStringLiteral("Erreur sur le message ") + row.MsgId + QStringLiteral(" : ") +
                             DescribeException(std::current_exception()));
                }
            }
            if (changed > 0) {
                // Only the selected account's counts are adjusted here. A change in another
                // account sets pollDue, so a fresh unread count is fetched after the loop.
                if (box == entry)
                    Main.AdjustUnreadCounts(unread ? changed : -changed, 0);
                else
                    pollDue = true;
            }
            // The archive rows take their new change keys.
            if (archive && box == entry && !group.Rows.isEmpty())
                Main.ReloadCurrentView();
        }
        wait.Release();
        Main.lvMessages->viewport()->update();
        Main.Log(QStringLiteral("%1 message(s) marque(s) comme %2. %3 erreur(s).")
                     .arg(QString::number(ok), unread ? QStringLiteral("non lu") : QStringLiteral("lu"),
                          QString::number(errors)));
        if (pollDue)
            Main.RefreshUnreadCount();
    } catch (...) {
        Main.Log(QStringLiteral("Erreur marquage : ") + DescribeException(std::current_exception()));
    }
}

// ---- Categories ----------------------------------------------------------------------

void TMainMessageMarks::SetCategoryOnSelection(const QString &ACategory, bool AAdd)
{
    try {
        if (Main.MessageList().SelectedLines().isEmpty()) {
            Main.Log(kNoMessage);
            return;
        }
        // Categories are refused in the archive folder before any account check runs.
        if (S.FCurrentFolderIsEws) {
            Main.Log(kNoArchive);
            return;
        }
        TMailboxEntry *entry = Main.SelectedMailboxEntry();
        // imap is decided by the selected account, and every row then goes through that account's
        // IMAP client, whatever group it falls in.
        const bool imap = entry && entry->IsImapAccount();
        if (!imap && !(entry && entry->Client)) {
            Main.Log(kNoAccount);
            return;
        }
        if (imap && entry->ImapOpBusy) {
            Main.Log(kImapBusyLine);
            return;
        }
        TWaitCursor wait;
        int ok = 0, errors = 0;
        for (const TMailboxRows &group : Main.GroupRowsByMailbox(Main.SelectedMessageRows())) {
            TMailboxEntry *box = group.Entry;
            for (const TMessageRow &row : group.Rows) {
                QStringList names;
                // ChangeCategoryList fills names with the row's new list. When it returns false,
                // the row is skipped with no server call and no count.
                if (!ChangeCategoryList(row.Categories, ACategory, AAdd, names))
                    continue;
                try {
                    if (imap) {
                        // Connected inside the message's own trap.
                        Main.EnsureImapConnected(entry);
                        Main.DeleteUndo().SelectMainFolder(entry, FolderOf(row));
                        // IMAP gets only the one category and the direction. Other accounts below
                        // receive the whole new name list.
                        entry->ImapClient->SetCategoryKeyword(row.MsgId, ACategory, AAdd);
                    } else {
                        if (!box || !box->Client)
                            throw Exception(QStringLiteral("compte sans accès à la messagerie"));
                        box->Client->SetMessageCategories(box->Email, row.MsgId, names);
                    }
                    // The list line, the cached page row and the reading pane all get the same
                    // joined text.
                    const QString joined = JoinCategoryNames(names);
                    SetRowCategories(row.MsgId, joined);
                    Main.ReadingPane().MessageCategoriesChanged(row.MsgId, joined);
                    ++ok;
                } catch (...) {
                    ++errors;
                    Main.Log(QStringLiteral("Erreur catégorie sur le message ") + row.MsgId + QStringLiteral(" : ") +
                             DescribeException(std::current_exception()));
                }
            }
        }
        wait.Release();
        // The IMAP summary leaves out the category name; the others say whether it was added or
        // removed.
        if (imap)
            Main.Log(QStringLiteral("Catégorie mise à jour sur %1 message(s). %2 erreur(s).").arg(ok).arg(errors));
        else if (AAdd)
            Main.Log(QStringLiteral("Catégorie \"%1\" ajoutée sur %2 message(s). %3 erreur(s).")
                         .arg(ACategory, QString::number(ok), QString::number(errors)));
        else
            Main.Log(QStringLiteral("Catégorie \"%1\" retirée de %2 message(s). %3 erreur(s).")
                         .arg(ACategory, QString::number(ok), QString::number(errors)));
    } catch (...) {
        Main.Log(QStringLiteral("Erreur catégorie : ") + DescribeException(std::current_exception()));
    }
}

// ---- Follow-up flag ----------------------------------------------------------------------

void TMainMessageMarks::SetFlagOnSelection(const QString &AFlagStatus)
{
    try {
        TMailboxEntry *entry = Main.SelectedMailboxEntry();
        const bool imap = entry && entry->IsImapAccount();
        if (!imap && !(entry && entry->Client)) {
            Main.Log(kNoAccount);
            return;
        }
        if (Main.MessageList().SelectedLines().isEmpty()) {
            Main.Log(kNoMessage);
            return;
        }
        // IMAP accounts pass even while the archive flag is set; only other accounts are refused
        // there.
        if (!imap && S.FCurrentFolderIsEws) {
            Main.Log(kNoArchive);
            return;
        }
        const TMessageRows rows = Main.SelectedMessageRows();
        TWaitCursor wait;
        int ok = 0, errors = 0;
        // Shared by both branches. failed must only be called from inside a catch block, because
        // it describes std::current_exception.
        const auto done = [&](const TMessageRow &ARow) {
            SetRowFlagStatus(ARow.MsgId, AFlagStatus);
            ++ok;
        };
        const auto failed = [&](const TMessageRow &ARow) {
            ++errors;
            Main.Log(QStringLiteral("Erreur suivi sur le message ") + ARow.MsgId + QStringLiteral(" : ") +
                     DescribeException(std::current_exception()));
        };
        if (imap) {
            if (!ImapReady(entry, QStringLiteral("Erreur suivi : ")))
                return;
            for (const TMessageRow &row : rows) {
                try {
                    Main.DeleteUndo().SelectMainFolder(entry, FolderOf(row));
                    // IMAP has only flagged or not, and ImapFlaggedFor maps the status onto that.
                    // The "complete" item is hidden in IMAP folders by pmMessagesPopup.
                    entry->ImapClient->SetFlagged(row.MsgId, ImapFlaggedFor(AFlagStatus));
                    done(row);
                } catch (...) {
                    failed(row);
                }
            }
        } else {
            for (const TMailboxRows &group : Main.GroupRowsByMailbox(rows)) {
                for (const TMessageRow &row : group.Rows) {
                    try {
                        // A missing client throws inside the row's own try, so it counts as an
                        // error for that row.
                        if (!group.Entry || !group.Entry->Client)
                            throw Exception(QStringLiteral("compte sans accès à la messagerie"));
                        group.Entry->Client->SetMessageFlag(group.Entry->Email, row.MsgId, AFlagStatus);
                        done(row);
                    } catch (...) {
                        failed(row);
                    }
                }
            }
        }
        wait.Release();
        Main.Log(QStringLiteral("Suivi mis à jour sur %1 message(s). %2 erreur(s).").arg(ok).arg(errors));
    } catch (...) {
        Main.Log(QStringLiteral("Erreur suivi : ") + DescribeException(std::current_exception()));
    }
}

// ---- Menus -----------------------------------------------------------------------------

bool TMainMessageMarks::AllSelectedHaveCategory(const QString &ACategory) const
{
    // An empty selection gives false, so every category item then opens unchecked. A single line
    // without the name is also enough for false.
    const QList<int> lines = Main.MessageList().SelectedLines();
    if (lines.isEmpty())
        return false;
    const TMessageListModel *model = Main.lvMessages->Model();
    for (int line : lines)
        if (IndexOfCategoryName(SplitCategoryNames(model->RowAt(line).Categories), ACategory) < 0)
            return false;
    return true;
}

void TMainMessageMarks::BuildCategoryMenu(QMenu *AParent)
{
    AParent->clear();
    // The menu offers the names known from the category colours.
    const QStringList names = CategoryMenuNames(S.FCategoryColors.keys());
    if (names.isEmpty()) {
        // The disabled placeholder keeps the menu from opening empty.
        AParent->addAction(QStringLiteral("(Aucune catégorie connue)"))->setEnabled(false);
        return;
    }
    for (const QString &name : names) {
        QAction *item = AParent->addAction(name);
        item->setStatusTip(name);
        item->setCheckable(true);
        // The check state is read now and captured by value. Triggering the item applies the
        // opposite, even if the selection has changed in between.
        const bool checked = AllSelectedHaveCategory(name);
        item->setChecked(checked);
        // A checked name is removed, an unchecked one added.
        QObject::connect(item, &QAction::triggered, &Main,
                         [this, name, checked] { SetCategoryOnSelection(name, !checked); });
    }
}

void TMainMessageMarks::btnMarkAsClick()
{
    // Opens the menu just below the button's bottom-left corner.
    Main.pmMarkAsOptions->popup(Main.btnMarkAs->mapToGlobal(QPoint(0, Main.btnMarkAs->height())));
}

void TMainMessageMarks::btnCategoriesClick()
{
    // Rebuilt on every click so the checks match the selection at that moment.
    BuildCategoryMenu(Main.pmCategoriesOptions);
    Main.pmCategoriesOptions->popup(Main.btnCategories->mapToGlobal(QPoint(0, Main.btnCategories->height())));
}

void TMainMessageMarks::pmMessagesPopup()
{
    TfrmMain &m = Main;
    const bool archive = S.FCurrentFolderIsEws;
    const bool imapFolder = S.FCurrentFolderIsImap;
    const bool graphFolder = !archive && !imapFolder;
    // The archive never gets a junk folder id. The toggle switches to "back to inbox" only when
    // the folder on show matches the account's junk folder under SameTextAscii.
    const QString junkId = archive ? QString() : m.SelectedJunkFolderId();
    FJunkToggleIsNotJunk = !junkId.isEmpty() && SameTextAscii(S.FCurrentFolderId, junkId);
    m.miJunkToggle->setText(FJunkToggleIsNotJunk ? QStringLiteral("Déplacer vers la Boîte de réception")
                                                 : QStringLiteral("Déplacer vers Courrier indésirable"));
    // The junk toggle and the blocking items appear only in folders that are neither archive nor
    // IMAP.
    m.miJunkToggle->setVisible(graphFolder);
    m.miCategoriesCtx->menuAction()->setVisible(!archive);
    m.miFlagCtx->menuAction()->setVisible(!archive);
    m.miMoveCtx->setVisible(!archive);
    m.miCopyCtx->setVisible(!archive);
    m.miFlagComplete->setVisible(!imapFolder);
    const QString sender = m.ReadingPane().PreviewFromRawAddress();
    // Blocking also needs a sender address from the preview; without one, both blocking entries
    // are hidden.
    const bool blocking = graphFolder && !sender.isEmpty();
    m.miBlockSenderCtx->setVisible(blocking);
    m.miNeverBlockSenderCtx->menuAction()->setVisible(blocking);
    if (blocking) {
        m.miNeverBlockSenderAddressCtx->setText(QStringLiteral("L'expéditeur (") + sender + QLatin1Char(')'));
        m.miNeverBlockSenderDomainCtx->setText(QStringLiteral("Le domaine (") + SenderDomainOf(sender) +
                                               QLatin1Char(')'));
    }
    // The archive hides the category submenu, so it is not built there.
    if (!archive)
        BuildCategoryMenu(m.miCategoriesCtx);
}

void TMainMessageMarks::PopupMessages(const QPoint &AScreenPos)
{
    try {
        // A failure while preparing the menu is logged, and the menu still opens with whatever
        // state it already had.
        pmMessagesPopup();
    } catch (...) {
        Main.Log(QStringLiteral("Erreur menu des messages : ") + DescribeException(std::current_exception()));
    }
    Main.pmMessages->popup(AScreenPos);
}

// ---- The window's names ---------------------------------------------------------------------

void TfrmMain::MarkSelected(bool ARead) { FMessageMarks->MarkSelected(ARead); }
// The window's methods forward to the marks controller, so other areas of the window call them by
// these names.
void TfrmMain::SetCategoryOnSelection(const QString &ACategory, bool AAdd)
{
    FMessageMarks->SetCategoryOnSelection(ACategory, AAdd);
}
void TfrmMain::SetFlagOnSelection(const QString &AFlagStatus) { FMessageMarks->SetFlagOnSelection(AFlagStatus); }
void TfrmMain::SetPageRowUnread(const QString &AMsgId, bool AUnread) { FMessageMarks->SetPageRowUnread(AMsgId, AUnread); }
void TfrmMain::SetRowCategories(const QString &AMsgId, const QString &ACategories)
{
    FMessageMarks->SetRowCategories(AMsgId, ACategories);
}
void TfrmMain::SetRowFlagStatus(const QString &AMsgId, const QString &AFlagStatus)
{
    FMessageMarks->SetRowFlagStatus(AMsgId, AFlagStatus);
}
void TfrmMain::BuildCategoryMenu(QMenu *AParent) { FMessageMarks->BuildCategoryMenu(AParent); }
