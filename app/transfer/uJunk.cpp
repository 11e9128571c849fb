/*
 * Implements the main window's junk-mail commands as a controller over the shared window state S.
 * It moves the selection into or out of the junk folder, creates sender rules on the server,
 * recognises well-known folders, and runs two notice bars over the inbox. Connect must run once
 * the window's widgets exist: it wires the toolbar buttons and turns each notice panel into a
 * centred, clickable link. The notice checks run on the background runner, and their results are
 * applied only if the same account is still selected and the notice view still holds. TfrmMain's
 * same-named methods at the end forward to this controller through FJunk.
 */
#include "uJunk.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uFolderNodeData.h"
#include "uJunkLogic.h"
#include "uMain.h"
#include "uMessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// A link label in a notice bar; the bar re-centres it when it is resized.
class TNoticeBar : public QObject
{
public:
    // Parented to the panel, so it lives exactly as long as the panel. It reacts to Resize only
    // and returns false, so every event still reaches the panel.
    TNoticeBar(QWidget *APanel, std::function<void()> AResized) : QObject(APanel), FResized(std::move(AResized))
    {
        APanel->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize)
            FResized();
        return false;
    }

private:
    std::function<void()> FResized;
};

class TLinkLabel : public QLabel
{
public:
    // Styled by hand to look like a hyperlink: blue text, underlined, with a pointing-hand cursor.
    TLinkLabel(QWidget *AParent, std::function<void()> AClick) : QLabel(AParent), FClick(std::move(AClick))
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        setPalette(p);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Any mouse release on the label counts as a click, whatever the button.
    void mouseReleaseEvent(QMouseEvent *AEvent) override
    {
        QLabel::mouseReleaseEvent(AEvent);
        FClick();
    }

private:
    std::function<void()> FClick;
};

// Result of the background junk count. Ok is false when the request threw, and then no count is
// shown.
struct TJunkCount
{
    bool Ok = false;
    int Total = 0;
};

// Ok is false when the request threw. Answer may still be null when Ok is true.
struct TAutoReplyAnswer
{
    bool Ok = false;
    std::shared_ptr<TJson> Answer;
};

} // namespace

TMainJunk::TMainJunk(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainJunk::Connect()
{
    // Each button is optional; a window without it simply gets no connection.
    if (Main.btnMarkJunk)
        QObject::connect(Main.btnMarkJunk, &QToolButton::clicked, &Main, [this] { tbMarkJunkClick(); });
    if (Main.btnNotJunk)
        QObject::connect(Main.btnNotJunk, &QToolButton::clicked, &Main, [this] { tbNotJunkClick(); });
    // Shared setup for both notice bars: a fixed 24-pixel panel that fills its background, and a
    // link label created in it and stored into the window's label field through the reference. A
    // TNoticeBar re-centres the label on each resize. A missing panel leaves the label pointer
    // unchanged.
    const auto makeBar = [this](QWidget *APanel, QLabel *&ALabel, const char *AName, std::function<void()> AClick,
                                std::function<void()> ACenter) {
        if (!APanel)
            return;
        APanel->setFixedHeight(24);
        APanel->setAutoFillBackground(true);
        ALabel = new TLinkLabel(APanel, std::move(AClick));
        ALabel->setObjectName(QString::fromLatin1(AName));
        new TNoticeBar(APanel, std::move(ACenter));
    };
    makeBar(Main.pnlJunkNotice, Main.lblJunkNotice, "lblJunkNotice", [this] { lblJunkNoticeClick(); },
            [this] { CenterJunkNoticeLabel(); });
    makeBar(Main.pnlAutoReplyNotice, Main.lblAutoReplyNotice, "lblAutoReplyNotice",
            [this] { lblAutoReplyNoticeClick(); }, [this] { CenterAutoReplyNoticeLabel(); });
}

// ---- Junk moves -------------------------------------------------------------------------

void TMainJunk::tbMarkJunkClick()
{
    // The destination is given by the well-known name junkemail, not by a resolved folder id.
    Main.MoveSelectedTo(QStringLiteral("junkemail"), QStringLiteral("MarkJunk"),
                        QStringLiteral("marqué(s) comme indésirable(s)"));
}

void TMainJunk::tbNotJunkClick()
{
    Main.MoveSelectedTo(QStringLiteral("inbox"), QStringLiteral("NotJunk"),
                        QStringLiteral("renvoyé(s) vers la Boîte de réception"));
}

void TMainJunk::miJunkToggleClick()
{
    // One command for both directions: inside the junk folder it sends messages back to the inbox,
    // anywhere else it marks them as junk.
    if (IsJunkFolderView())
        tbNotJunkClick();
    else
        tbMarkJunkClick();
}

// ---- Sender rules -----------------------------------------------------------------------

void TMainJunk::miBlockSenderClick()
{
    const QString address = Main.ReadingPane().PreviewFromRawAddress();
    if (address.isEmpty()) {
        Main.Log(QStringLiteral("Sélectionne un message pour identifier son expéditeur."));
        return;
    }
    // An empty domain means no domain form could be derived from the address, and this is reported
    // as an invalid address.
    const QString domain = SenderDomainForm(address);
    if (domain.isEmpty()) {
        Main.Log(QStringLiteral("Adresse expéditeur invalide : ") + address);
        return;
    }
    const int answer = Main.Services().DialogService().MessageDialog(
        QStringLiteral("Cible de la règle : l'adresse exacte \"%1\" (Oui), ou tout le domaine \"%2\" (Non) ?")
            .arg(address, domain),
        mtConfirmation, {mbYes, mbNo, mbCancel}, mbHelp);
    // Yes targets the exact address and No the whole domain. Cancel, or any other answer, creates
    // nothing.
    if (answer == mrYes)
        CreateSenderRule(true, address);
    else if (answer == mrNo)
        CreateSenderRule(true, domain);
}

void TMainJunk::miNeverBlockSenderAddressClick()
{
    // An empty address, when no message is previewed, is reported by CreateSenderRule.
    CreateSenderRule(false, Main.ReadingPane().PreviewFromRawAddress());
}

void TMainJunk::miNeverBlockSenderDomainClick()
{
    // A domain that cannot be derived comes back empty and is reported the same way.
    CreateSenderRule(false, SenderDomainForm(Main.ReadingPane().PreviewFromRawAddress()));
}

// Rules live on the server and are reached through the account's Graph client. Without a client,
// or in the EWS archive view, the method logs why and returns nullptr.
TMailboxEntry *TMainJunk::GraphAccountForRules()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client) {
        Main.Log(QStringLiteral("Selectionne un compte."));
        return nullptr;
    }
    if (S.FCurrentFolderIsEws) {
        Main.Log(QStringLiteral("Fonction indisponible pour l'archive (EWS)."));
        return nullptr;
    }
    return entry;
}

void TMainJunk::CreateSenderRule(bool ABlock, const QString &ATarget)
{
    TMailboxEntry *entry = GraphAccountForRules();
    if (!entry)
        return;
    if (ATarget.isEmpty()) {
        Main.Log(QStringLiteral("Sélectionne un message pour identifier son expéditeur."));
        return;
    }
    TWaitCursor wait;
    try {
        // Both kinds of rule for the target go: repeating a command replaces
        // its rule, and blocking and never blocking exclude each other.
        int highest = 0;
        // highest collects the largest sequence among all existing rules and is passed to
        // SenderRuleBody. For example, sequences 1, 4 and 2 give 4.
        const TGraphJsonPtr rules = entry->Client->GetInboxRules(entry->Email);
        // Only an object with a "value" array is read. Otherwise no rule is deleted and highest
        // stays 0.
        const TJson *value = rules && rules->is_object() && rules->contains("value") ? &(*rules)["value"] : nullptr;
        if (value && value->is_array()) {
            for (const TJson &rule : *value) {
                highest = std::max(highest, JsonInt(rule, QStringLiteral("sequence"), 0));
                const QString name = JsonStr(rule, QStringLiteral("displayName"), QString());
                const QString id = JsonStr(rule, QStringLiteral("id"), QString());
                // Rules are matched by display name only. A matching rule without an id cannot be
                // deleted and is kept.
                if ((name == SenderRuleName(true, ATarget) || name == SenderRuleName(false, ATarget)) && !id.isEmpty())
                    entry->Client->DeleteInboxRule(entry->Email, id);
            }
        }
        entry->Client->CreateInboxRule(entry->Email, SenderRuleBody(ABlock, ATarget, highest));
        // The action is logged only after the new rule has been created.
        Main.LogAction(ABlock ? QStringLiteral("BlockSender") : QStringLiteral("NeverBlockSender"), QString(), ATarget);
        Main.Log(ABlock ? QStringLiteral("Expéditeur bloqué : ") + ATarget +
                              QStringLiteral(" (les futurs messages seront déplacés vers Courrier indésirable).")
                        : QStringLiteral("Expéditeur jamais bloqué : ") + ATarget +
                              QStringLiteral(" (les futurs messages resteront toujours en Boîte de réception)."));
    } catch (...) {
        const QString message = DescribeException(std::current_exception());
        // The wait cursor is dropped before the message names the error.
        wait.Release();
        ShowInfoMessage(QStringLiteral("Erreur lors de la création de la règle : ") + message);
    }
}

// ---- Junk folder and well-known folders -------------------------------------------------

QString TMainJunk::GetJunkFolderId(TMailboxEntry *AEntry)
{
    // Returns empty for a missing account, a missing client or an empty address; these cases are
    // never cached.
    if (!AEntry || !AEntry->Client || AEntry->Email.isEmpty())
        return QString();
    // Cached per account address in the shared state S, so each address is looked up on the server
    // at most once.
    const auto cached = S.FJunkFolderIds.constFind(AEntry->Email);
    if (cached != S.FJunkFolderIds.constEnd())
        return *cached;
    QString id;
    try {
        const TGraphJsonPtr folder = AEntry->Client->GetFolder(AEntry->Email, QStringLiteral("junkemail"));
        id = folder ? JsonStr(*folder, QStringLiteral("id"), QString()) : QString();
    } catch (...) {
        // A failure is cached as an empty id, like a folder that was not found.
        id.clear();
    }
    // A failed lookup stays empty for the life of the window.
    S.FJunkFolderIds.insert(AEntry->Email, id);
    return id;
}

QString TMainJunk::SelectedJunkFolderId()
{
    return GetJunkFolderId(Main.SelectedMailboxEntry());
}

bool TMainJunk::IsJunkFolderView()
{
    // The EWS archive and search results never count as the junk folder, so miJunkToggleClick
    // marks as junk there.
    if (S.FCurrentFolderIsEws || S.FIsSearchMode)
        return false;
    // The cheap check comes first: the folder opened by its well-known name. Only otherwise is the
    // real id looked up, and then cached.
    if (SameTextAscii(S.FCurrentFolderId, QStringLiteral("junkemail")))
        return true;
    const QString junk = SelectedJunkFolderId();
    return !junk.isEmpty() && SameTextAscii(junk, S.FCurrentFolderId);
}

// For IMAP nodes only INBOX matches, and EWS nodes never do. Graph nodes are compared by id, ASCII
// case-insensitively, with the inbox, deleted items, junk, drafts and the four folders listed
// below.
bool TMainJunk::IsWellKnownFolderNode(const TFolderNodeData *ANode)
{
    if (!ANode || ANode->IsEws)
        return false;
    if (ANode->IsImap)
        return SameTextAscii(ANode->Id, QStringLiteral("INBOX"));
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry)
        return false;
    // An inbox id that is not known yet is skipped rather than compared as empty.
    const QString inbox = entry->InboxRealId;
    if (!inbox.isEmpty() && SameTextAscii(ANode->Id, inbox))
        return true;
    if (SameTextAscii(ANode->Id, Main.DeletedItemsFolderId(entry)))
        return true;
    const QString junk = SelectedJunkFolderId();
    if (!junk.isEmpty() && SameTextAscii(ANode->Id, junk))
        return true;
    if (SameTextAscii(ANode->Id, Main.DraftsFolderId(entry)))
        return true;
    // Name and cache pairs: WellKnownFolderId resolves each well-known name, with the entry's
    // guarded field as its cache.
    const struct
    {
        const char *Name;
        TGuarded<QString> &Cache;
    } others[] = {{"outbox", entry->OutboxRealId},
                  {"sentitems", entry->SentItemsRealId},
                  {"archive", entry->ArchiveRealId},
                  {"rssfeeds", entry->RssFeedsRealId}};
    for (const auto &o : others)
        if (SameTextAscii(ANode->Id, Main.WellKnownFolderId(entry, QString::fromLatin1(o.Name), o.Cache)))
            return true;
    return false;
}

// ---- Notice bars --------------------------------------------------------------------------

bool TMainJunk::NoticeViewHolds() const
{
    // The notices show only in the inbox view, outside search mode and the EWS archive. This is
    // checked again when a background answer comes back.
    return !S.FCurrentFolderIsEws && !S.FIsSearchMode && Main.IsInboxView();
}

void TMainJunk::UpdateJunkNotice()
{
    // IMAP uses the unread count already held on the account, so no request is made here.
    if (S.FCurrentFolderIsImap) {
        UpdateImapJunkNotice();
        return;
    }
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!NoticeViewHolds() || !entry || !entry->Client || entry->Email.isEmpty()) {
        Main.pnlJunkNotice->setVisible(false);
        return;
    }
    // The background task receives only the client pointer and a copy of the address.
    TGraphClient *client = entry->Client;
    const QString email = entry->Email;
    Main.Background().StartCounted<TJunkCount>(
        [client, email] {
            TJunkCount result;
            try {
                const TGraphJsonPtr folder = client->GetFolder(email, QStringLiteral("junkemail"));
                // totalItemCount is read from the junk folder; a null answer counts as 0.
                result.Total = folder ? JsonInt(*folder, QStringLiteral("totalItemCount"), 0) : 0;
                result.Ok = true;
            } catch (...) {
                result.Ok = false;
            }
            return result;
        },
        [this, client, email](TJunkCount AResult) {
            TMailboxEntry *now = Main.SelectedMailboxEntry();
            // An answer for an account that is no longer selected, or one that arrives after
            // leaving the inbox view, hides the bar instead of showing a stale count. A failed
            // request or a total of 0 hides it too.
            const bool current = now && now->Client == client && SameTextAscii(now->Email, email);
            if (current && NoticeViewHolds() && AResult.Ok && AResult.Total > 0) {
                Main.lblJunkNotice->setText(JunkNoticeText(AResult.Total));
                Main.pnlJunkNotice->setVisible(true);
                CenterJunkNoticeLabel();
            } else {
                Main.pnlJunkNotice->setVisible(false);
            }
        });
}

void TMainJunk::UpdateImapJunkNotice()
{
    const TMailboxEntry *entry = Main.SelectedMailboxEntry();
    const int unread = entry ? entry->JunkUnreadCount.load() : 0;
    // The notice shows only when ShowJunkUnreadCount is on, the account knows its junk folder
    // name, and that folder has unread messages.
    if (!S.FIsSearchMode && Main.IsInboxView() && entry && entry->IsImapAccount() &&
        AppSettings::ShowJunkUnreadCount.load() && !QString(entry->ImapJunkFolderName).isEmpty() && unread > 0) {
        Main.lblJunkNotice->setText(ImapJunkNoticeText(unread));
        Main.pnlJunkNotice->setVisible(true);
        CenterJunkNoticeLabel();
    } else {
        Main.pnlJunkNotice->setVisible(false);
    }
}

void TMainJunk::UpdateAutoReplyNotice()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!NoticeViewHolds() || !entry || !entry->Client || entry->Email.isEmpty()) {
        Main.pnlAutoReplyNotice->setVisible(false);
        return;
    }
    TGraphClient *client = entry->Client;
    const QString email = entry->Email;
    Main.Background().StartCounted<TAutoReplyAnswer>(
        [client, email] {
            TAutoReplyAnswer result;
            try {
                TGraphJsonPtr answer = client->GetAutomaticReplies(email);
                // The parsed answer is moved into a shared pointer for the UI callback; a null
                // answer stays null.
                result.Answer = answer ? std::make_shared<TJson>(std::move(*answer)) : nullptr;
                result.Ok = true;
            } catch (...) {
                result.Ok = false;
            }
            return result;
        },
        [this, client, email](TAutoReplyAnswer AResult) {
            TMailboxEntry *now = Main.SelectedMailboxEntry();
            const bool current = now && now->Client == client && SameTextAscii(now->Email, email);
            if (current && NoticeViewHolds() && AResult.Ok &&
                AutoRepliesActive(AResult.Answer.get(), Main.Services().ClockRef().NowUtc())) {
                Main.lblAutoReplyNotice->setText(QStringLiteral("Un message d'absence est actuellement actif sur ce compte."));
                Main.pnlAutoReplyNotice->setVisible(true);
                CenterAutoReplyNoticeLabel();
            } else {
                Main.pnlAutoReplyNotice->setVisible(false);
            }
        });
}

void TMainJunk::CenterLabel(QWidget *APanel, QLabel *ALabel)
{
    if (!APanel || !ALabel)
        return;
    // The label is sized to its text, then centred in the panel's contents rect. For example, a
    // 600x24 rect and a 300x16 label put the label at (150, 4).
    ALabel->adjustSize();
    const QRect client = APanel->contentsRect();
    ALabel->move((client.width() - ALabel->width()) / 2, (client.height() - ALabel->height()) / 2);
}

void TMainJunk::CenterJunkNoticeLabel()
{
    CenterLabel(Main.pnlJunkNotice, Main.lblJunkNotice);
}

void TMainJunk::CenterAutoReplyNoticeLabel()
{
    CenterLabel(Main.pnlAutoReplyNotice, Main.lblAutoReplyNotice);
}

void TMainJunk::lblJunkNoticeClick()
{
    // Finds the junk folder's node. For IMAP it searches the IMAP nodes for the account's junk
    // folder name; otherwise it uses the well-known name junkemail. If no node is found, the click
    // does nothing.
    QTreeWidgetItem *node = nullptr;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (S.FCurrentFolderIsImap) {
        const QString junk = entry ? QString(entry->ImapJunkFolderName) : QString();
        for (QTreeWidgetItemIterator it(Main.tvFolders); *it && !junk.isEmpty() && !node; ++it) {
            const TFolderNodeData *d = FolderNodeData(*it);
            if (d && d->IsImap && SameTextAscii(d->Id, junk))
                node = *it;
        }
    } else {
        node = Main.FindWellKnownFolderNode(QStringLiteral("junkemail"));
    }
    if (!node)
        return;
    {
        // The selection is set with the tree's signals blocked, so the folder is opened only by
        // the direct tvFoldersChange call below.
        const QSignalBlocker block(Main.tvFolders);
        Main.tvFolders->setCurrentItem(node);
    }
    Main.tvFoldersChange(node);
}

void TMainJunk::lblAutoReplyNoticeClick()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client)
        return;
    Main.Services().ShowAutoReplyDialog(entry);
    // The notice is checked again after the dialog, so it follows any change made there.
    UpdateAutoReplyNotice();
}

// ---- The window's names -------------------------------------------------------------

void TfrmMain::tbMarkJunkClick() { FJunk->tbMarkJunkClick(); }
void TfrmMain::tbNotJunkClick() { FJunk->tbNotJunkClick(); }
void TfrmMain::miJunkToggleClick() { FJunk->miJunkToggleClick(); }
void TfrmMain::miBlockSenderClick() { FJunk->miBlockSenderClick(); }
void TfrmMain::miNeverBlockSenderAddressClick() { FJunk->miNeverBlockSenderAddressClick(); }
void TfrmMain::miNeverBlockSenderDomainClick() { FJunk->miNeverBlockSenderDomainClick(); }
// The window's lookups share the single per-address cache kept in S.
QString TfrmMain::GetJunkFolderId(TMailboxEntry *AEntry) { return FJunk->GetJunkFolderId(AEntry); }
QString TfrmMain::SelectedJunkFolderId() { return FJunk->SelectedJunkFolderId(); }
bool TfrmMain::IsJunkFolderView() { return FJunk->IsJunkFolderView(); }
bool TfrmMain::IsWellKnownFolderNode(const TFolderNodeData *ANode) { return FJunk->IsWellKnownFolderNode(ANode); }
void TfrmMain::UpdateJunkNotice() { FJunk->UpdateJunkNotice(); }
void TfrmMain::UpdateAutoReplyNotice() { FJunk->UpdateAutoReplyNotice(); }
