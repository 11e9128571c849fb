/*
 * Runs message searches for the main window against three backends: an archive folder, Graph, and
 * IMAP. btnSearchClick picks the path from the account selected in the tree and the account chosen
 * in the combo box. Graph and archive searches run while the window waits and show one page of
 * hits. An IMAP search of one folder first tries the background path (BeginAsyncImapSearch, which
 * runs RunImapSearch on the account's session). It falls back to a synchronous search under a wait
 * cursor. Every path ends by setting search mode in the shared TMainState and turning off paging.
 * Clearing the search reloads the current tree node.
 */
#include "uMessageSearch.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uGraphPages.h"
#include "uImapClient.h"
#include "uListCache.h"
#include "uListCacheLogic.h"
#include "uListFilterBar.h"
#include "uListFilters.h"
#include "uMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

const QString kArchiveRoot = QStringLiteral("archivemsgfolderroot");
const QString kInbox = QStringLiteral("INBOX");

int PageSize()
{
    const int n = AppSettings::MessagesPageSize;
    // A setting outside 1..100 falls back to 25 rows per page.
    return n >= 1 && n <= 100 ? n : 25;
}

QString SearchLabel(const QString &AQuery, const QString &AScope)
{
    return QStringLiteral("Recherche : \"%1\" (%2)").arg(AQuery, AScope);
}

QString FoundLine(int ACount, const QString &AQuery, const QString &AScope)
{
    return QStringLiteral("%1 message(s) trouvé(s) - recherche IMAP \"%2\" (%3).").arg(ACount).arg(AQuery, AScope);
}

QStringList SearchUids(TImapClient &AClient, const QString &AQuery, bool AFast)
{
    // The fast search matches only subject and sender. The other search matches the full text.
    return AFast ? AClient.SearchSubjectFromUids(AQuery) : AClient.SearchTextUids(AQuery);
}

} // namespace

// ---- The background search's work ----

void RunImapSearch(TImapClient &AClient, TImapSearchJob &AJob, const std::function<bool()> &AWanted,
                   const std::function<void(const TImapSearchReport &)> &AReport)
{
    // Runs off the window's thread: state changes reach the window only through AReport. The
    // folder is selected first because the key base reads that folder's UID validity.
    AClient.SelectFolder(AJob.Folder);
    const QString keyBase = ImapAttachKeyBase(AJob.Prefix, AClient.SelectedUidValidity());
    // The UIDs are ordered newest first, so the first batches shown are the most recent hits.
    const QStringList uids = UidsNewestFirst(SearchUids(AClient, AJob.Query, AJob.Fast), false);
    AJob.Found = int(uids.size());

    int position = 0;
    // Batches start small so the first hits appear quickly, then double up to the cap. If the
    // first batch were 20 and the cap 160, the sizes would be 20, 40, 80, 160, 160, and so on.
    for (int batch = kImapSearchFirstBatch; position < uids.size();
         batch = std::min(batch * 2, kImapSearchMaxBatch)) {
        // Checked before each server round trip, so a newer list load stops the search between
        // batches.
        if (!AWanted())
            return;
        const QString set = uids.mid(position, batch).join(QLatin1Char(','));
        position = std::min(position + batch, int(uids.size()));
        // An attachment filter needs full structure on every row, so the full fetch is used.
        // Otherwise the light headers take the attachment flag from the cache when one is known.
        if (AJob.NeedStructureFirst) {
            AJob.Headers += AClient.FetchMessagesByUidSet(set, false);
        } else {
            QList<TImapMessageHeader> light = AClient.FetchMessageHeadersLight(set);
            if (!keyBase.isEmpty())
                for (TImapMessageHeader &h : light)
                    h.HasAttachment = AJob.Known.value(keyBase + h.Uid, h.HasAttachment);
            AJob.Headers += light;
        }
        // Progress is reported only while hits remain. The last batch is left to the final result.
        if (position < uids.size()) {
            TImapSearchReport report;
            report.Status = QStringLiteral("Recherche : %1 / %2...").arg(AJob.Headers.size()).arg(AJob.Found);
            report.Shown = AJob.Headers;
            AReport(report);
        }
    }
    // Full fetches already carry the attachment flags, so the flag phase is skipped.
    if (AJob.NeedStructureFirst)
        return;

    // The attachment flags of the hits not yet known.
    const QString status = QStringLiteral("%1 message(s) - pièces jointes...").arg(AJob.Found);
    {
        TImapSearchReport report;
        report.Status = status;
        report.Shown = AJob.Headers;
        AReport(report);
    }
    // Without a key base nothing is cached, so every hit is queried.
    QStringList unknown;
    for (const TImapMessageHeader &h : std::as_const(AJob.Headers))
        if (keyBase.isEmpty() || !AJob.Known.contains(keyBase + h.Uid))
            unknown << h.Uid;
    for (qsizetype at = 0; at < unknown.size(); at += kImapSearchFlagChunk) {
        if (!AWanted())
            return;
        const TAttachAnswers flags = AClient.FetchAttachmentFlags(unknown.mid(at, kImapSearchFlagChunk).join(u','));
        bool changed = false;
        for (const auto &flag : flags) {
            if (!keyBase.isEmpty())
                AJob.Known.insert(keyBase + flag.first, flag.second);
            // Only positive answers change rows. A false answer is still stored in the cache
            // above.
            if (!flag.second)
                continue;
            for (TImapMessageHeader &h : AJob.Headers)
                if (h.Uid == flag.first && !h.HasAttachment) {
                    h.HasAttachment = true;
                    changed = true;
                }
        }
        TImapSearchReport report;
        report.Status = status;
        report.Flags = flags;
        report.Base = keyBase;
        // A chunk that changes rows sends them with ShowRows set. A chunk that changes nothing is
        // still reported so its answers get cached, unless there is no key base to cache them
        // under.
        if (changed)
            report.Shown = AJob.Headers;
        else if (keyBase.isEmpty())
            continue;
        report.ShowRows = changed;
        AReport(report);
    }
}

// ---- The window's side ----

TMainMessageSearch::TMainMessageSearch(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainMessageSearch::Connect()
{
    QObject::connect(Main.btnSearch, &QToolButton::clicked, &Main, [this] { btnSearchClick(); });
    QObject::connect(Main.btnClearSearch, &QToolButton::clicked, &Main, [this] { btnClearSearchClick(); });
    QObject::connect(Main.edtSearch, &QLineEdit::returnPressed, &Main, [this] { btnSearchClick(); });
    QObject::connect(Main.cboSearchMailbox, &QComboBox::currentIndexChanged, &Main,
                     [this] { cboSearchMailboxChange(); });
}

TMailboxEntry *TMainMessageSearch::FindByInstanceId(uint64_t AId) const
{
    // Looked up by instance id rather than by pointer, so an id left in the combo box after the
    // account list is reloaded yields null instead of a freed account.
    for (const auto &e : S.FMailboxes)
        if (e->InstanceId == AId)
            return e.get();
    return nullptr;
}

TMailboxEntry *TMainMessageSearch::ChosenMailbox() const
{
    const int index = Main.cboSearchMailbox->currentIndex();
    if (index < 0)
        return nullptr;
    return FindByInstanceId(Main.cboSearchMailbox->itemData(index).toULongLong());
}

// The items carry the account's instance id: an account list reloaded since
// never leaves an item pointing at a freed account.
void TMainMessageSearch::FillSearchMailboxes()
{
    QComboBox *box = Main.cboSearchMailbox;
    TMailboxEntry *remembered = ChosenMailbox();
    {
        // Blocks the index-change signal during the refill. Otherwise each clear and add would run
        // the control update, which is done once at the end instead.
        const QSignalBlocker quiet(box);
        box->clear();
        for (const auto &e : S.FMailboxes)
            if (!e->MailHidden())
                box->addItem(e->DisplayLabel, QVariant::fromValue<qulonglong>(e->InstanceId));
        // The previous choice is kept if it still exists, else the tree's account. If neither is
        // in the list, findData gives -1 and nothing is selected.
        TMailboxEntry *pick = remembered ? remembered : Main.SelectedMailboxEntry();
        box->setCurrentIndex(pick ? box->findData(QVariant::fromValue<qulonglong>(pick->InstanceId)) : -1);
    }
    UpdateImapSearchControlsState();
}

void TMainMessageSearch::SelectSearchMailbox(TMailboxEntry *AEntry)
{
    if (!AEntry)
        return;
    const int index = Main.cboSearchMailbox->findData(QVariant::fromValue<qulonglong>(AEntry->InstanceId));
    if (index < 0)
        return;
    {
        const QSignalBlocker quiet(Main.cboSearchMailbox);
        Main.cboSearchMailbox->setCurrentIndex(index);
    }
    UpdateImapSearchControlsState();
}

void TMainMessageSearch::cboSearchMailboxChange()
{
    UpdateImapSearchControlsState();
}

void TMainMessageSearch::UpdateImapSearchControlsState()
{
    TMailboxEntry *chosen = ChosenMailbox();
    // For IMAP the search is always of one folder, so the current-folder box is forced on and
    // locked. Only IMAP offers the fast search.
    if (chosen && chosen->IsImapAccount()) {
        Main.chkImapFastSearch->setVisible(true);
        Main.chkImapFastSearch->setEnabled(true);
        Main.chkSearchCurrentFolder->setChecked(true);
        Main.chkSearchCurrentFolder->setEnabled(false);
        return;
    }
    Main.chkImapFastSearch->setVisible(false);
    Main.chkImapFastSearch->setEnabled(false);
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    // For other accounts the box can be used when the tree's account has a Graph client or the
    // folder shown is IMAP.
    Main.chkSearchCurrentFolder->setEnabled((selected && selected->Client) || S.FCurrentFolderIsImap);
}

void TMainMessageSearch::btnSearchClick()
{
    const QString term = Main.edtSearch->text().trimmed();
    if (term.isEmpty()) {
        Main.Log(QStringLiteral("Tape un terme de recherche."));
        return;
    }
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    // An archive folder on show takes precedence over the combo box: the search stays in that
    // folder of the tree's account.
    if (S.FCurrentFolderIsEws && selected && selected->EwsClient) {
        SearchArchive(selected, term);
        return;
    }
    TMailboxEntry *chosen = ChosenMailbox();
    if (!chosen) {
        Main.Log(QStringLiteral("Selectionne un compte pour la recherche."));
        return;
    }
    // A search run again (after a delete or an undo among its hits) is about
    // the folder of the first one, not about the search's own label.
    if (!S.FIsSearchMode || FFolderLabel.isEmpty())
        FFolderLabel = S.FCurrentFolderLabel;
    const QString currentScope = QStringLiteral("dossier \"%1\"").arg(FFolderLabel);
    if (chosen->IsImapAccount()) {
        // Searching the account shown uses the folder on show. Searching another IMAP account
        // always searches its inbox.
        if (chosen == selected)
            ExecuteImapSearch(chosen, term, S.FCurrentFolderId, currentScope, Main.chkImapFastSearch->isChecked());
        else
            ExecuteImapSearch(chosen, term, kInbox, QStringLiteral("Boîte de réception, ") + chosen->DisplayLabel,
                              Main.chkImapFastSearch->isChecked());
        return;
    }
    // Searches one folder only when the box is checked and the chosen account is the one shown.
    // Otherwise the search covers the whole account, for example with the scope "tout le compte,
    // <account label>".
    const bool here = Main.chkSearchCurrentFolder->isChecked() && chosen == selected;
    QString scope = here ? currentScope : QStringLiteral("tout le compte");
    if (chosen != selected)
        scope += QStringLiteral(", ") + chosen->DisplayLabel;
    SearchGraph(chosen, term, here ? S.FCurrentFolderId : QString(), scope);
}

void TMainMessageSearch::SearchArchive(TMailboxEntry *AEntry, const QString &ATerm)
{
    // The archive root is refused, whatever its letter case, because archive search works one
    // folder at a time.
    if (S.FCurrentFolderId.compare(kArchiveRoot, Qt::CaseInsensitive) == 0) {
        Main.Log(QStringLiteral("Sélectionne un dossier de l'archive avant de rechercher (pas de recherche sur toute "
                                "l'archive)."));
        return;
    }
    try {
        int total = 0;
        QList<TEwsMessageHeader> headers;
        {
            TWaitCursor wait;
            headers = AEntry->EwsClient->FindMessages(AEntry->Email, S.FCurrentFolderId, S.FCurrentEwsChangeKey, 0,
                                                      PageSize(), total, ATerm);
        }
        // A new label is built only on entering search mode, so a repeated archive search does not
        // wrap the label again.
        if (!S.FIsSearchMode)
            S.FCurrentFolderLabel =
                QStringLiteral("Recherche : \"%1\" (dossier \"%2\", archive)").arg(ATerm, S.FCurrentFolderLabel);
        Main.CancelListLoad();
        S.FIsSearchMode = true;
        S.FIsCrossMailboxSearch = false;
        S.FCurrentPage = 1;
        Main.GraphPages().ApplyEwsPage(headers, total, 0);
        // Only the first PageSize hits are shown. Paging is turned off for every search result.
        Main.btnPrevPage->setEnabled(false);
        Main.btnNextPage->setEnabled(false);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur recherche (archive) : ") + DescribeException(std::current_exception()));
    }
}

void TMainMessageSearch::SearchGraph(TMailboxEntry *AEntry, const QString &ATerm, const QString &AFolder,
                                     const QString &AScope)
{
    try {
        TGraphJsonPtr answer;
        {
            TWaitCursor wait;
            // Thrown inside the try, so a Graph-less account ends in the logged error below.
            if (!AEntry->Client)
                throw Exception(QStringLiteral("compte sans accès Graph"));
            answer = AEntry->Client->SearchMessages(AEntry->Email, ATerm, AFolder, PageSize(),
                                                    Main.ListFilters().GraphReadFilter());
        }
        Main.CancelListLoad();
        S.FIsSearchMode = true;
        S.FCurrentFolderIsImap = false;
        Main.RefreshMsgRowHeight();
        // Marked as cross-mailbox when the hits belong to an account other than the one shown in
        // the tree.
        S.FIsCrossMailboxSearch = AEntry != Main.SelectedMailboxEntry();
        S.FCurrentFolderLabel = SearchLabel(ATerm, AScope);
        S.FCurrentPage = 1;
        S.FPageLinks.clear();
        // A page fill of the folder shown before has nothing to add to hits.
        TMainGraphPages &pages = Main.GraphPages();
        pages.FFillPending = false;
        pages.FFillAccum.clear();
        // A null answer is shown as an empty object, which gives an empty list.
        pages.ApplyGraphPage(answer ? *answer : TJson::object(), AEntry);
        Main.btnPrevPage->setEnabled(false);
        Main.btnNextPage->setEnabled(false);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur recherche : ") + DescribeException(std::current_exception()));
    }
}

void TMainMessageSearch::EnterImapSearchMode(const QString &AQuery, const QString &AScopeLabel)
{
    Main.ListCache().ClearMessageList();
    // Clears the hovered row, whose index pointed into the list just cleared.
    S.FHoveredMsgIndex = -1;
    S.FIsSearchMode = true;
    S.FCurrentFolderIsEws = false;
    S.FCurrentFolderIsImap = true;
    S.FIsCrossMailboxSearch = false;
    S.FCurrentFolderLabel = SearchLabel(AQuery, AScopeLabel);
    S.FCurrentPage = 1;
    Main.RefreshMsgRowHeight();
    Main.btnPrevPage->setEnabled(false);
    Main.btnNextPage->setEnabled(false);
}

void TMainMessageSearch::ExecuteImapSearch(TMailboxEntry *AEntry, const QString &AQuery, const QString &AFolder,
                                           const QString &AScopeLabel, bool AFast)
{
    // The background path needs a folder, a plain IMAP account, and no IMAP operation already
    // running on it. In every other case, or when BeginAsyncImapSearch returns false, the search
    // runs below on the window's thread.
    if (!AFolder.isEmpty() && !AEntry->IsJmapAccount && !AEntry->ImapOpBusy &&
        BeginAsyncImapSearch(AEntry, AQuery, AFolder, AScopeLabel, AFast))
        return;

    Main.CancelListLoad();
    TWaitCursor wait;
    try {
        Main.EnsureImapConnected(AEntry);
        TImapClient &session = *AEntry->ImapClient;
        TMessageRows rows;
        int failed = 0;
        auto collect = [&](const QString &AFolderName, const QString &ADisplayName) {
            const QStringList uids = SearchUids(session, AQuery, AFast);
            if (uids.isEmpty())
                return;
            for (const TImapMessageHeader &h : session.FetchMessagesByUidSet(uids.join(QLatin1Char(',')), false))
                rows.append(ImapHeaderToRow(AEntry, AFolderName, ADisplayName, h));
        };
        if (!AFolder.isEmpty()) {
            session.SelectFolder(AFolder);
            collect(AFolder, QString());
        } else {
            // With no folder given, every selectable folder that holds messages is searched. A
            // failure in one folder is counted and logged, and the remaining folders are still
            // searched.
            for (const TImapFolder &folder : session.ListFolders()) {
                if (folder.NoSelect)
                    continue;
                try {
                    if (session.SelectFolder(folder.Name).ExistsCount > 0)
                        collect(folder.Name, TImapClient::ImapUtf7Decode(folder.Name));
                } catch (...) {
                    ++failed;
                    Main.Log(QStringLiteral("Erreur recherche IMAP dans le dossier \"%1\" : %2")
                                 .arg(folder.Name, DescribeException(std::current_exception())));
                }
            }
        }
        // Active list filters are applied to the hits locally, after fetching.
        if (Main.IsListFilterActive()) {
            const TListFilters filters = Main.ListFilters().Current();
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const TMessageRow &r) { return !RowPassesFilters(filters, r); }),
                       rows.end());
        }
        // Sorts newest first by comparing the raw received text. The sort is stable, so rows with
        // equal keys keep their folder order before ApplyMessageSort applies the user's sort.
        std::stable_sort(rows.begin(), rows.end(), [](const TMessageRow &a, const TMessageRow &b) {
            return a.ReceivedRaw.compare(b.ReceivedRaw, Qt::CaseInsensitive) > 0;
        });

        EnterImapSearchMode(AQuery, AScopeLabel);
        S.FCurrentPageRows = rows;
        S.FExpandedConversations.clear();
        Main.lblPageInfo->setText(Main.PageInfoText(int(rows.size()), false));
        QString line = FoundLine(int(rows.size()), AQuery, AScopeLabel);
        if (failed > 0)
            line += QStringLiteral(" %1 dossier(s) en échec (ignoré(s)).").arg(failed);
        Main.Log(line);
        Main.ApplyMessageSort();
        Main.UpdateSelectionCountLabel();
    } catch (...) {
        Main.Log(QStringLiteral("Erreur recherche IMAP : ") + DescribeException(std::current_exception()));
    }
}

bool TMainMessageSearch::BeginAsyncImapSearch(TMailboxEntry *AEntry, const QString &AQuery, const QString &AFolder,
                                              const QString &AScopeLabel, bool AFast)
{
    try {
        // A failure to select the folder returns false, so ExecuteImapSearch falls back to the
        // synchronous search.
        Main.EnsureImapFolderSelected(AEntry, AFolder);
    } catch (...) {
        return false;
    }
    Main.CancelListLoad();
    // The load sequence and the tree selection are captured here. Any later list load or change of
    // selection makes this search stale.
    const int mySeq = S.FMsgLoadSeq;
    // The hits may be another account's inbox: what must not have changed is
    // the account selected in the tree when the search began.
    TMailboxEntry *selectedAtStart = Main.SelectedMailboxEntry();
    auto job = std::make_shared<TImapSearchJob>();
    job->Folder = AFolder;
    job->Query = AQuery;
    job->Fast = AFast;
    // A non-zero attachment filter makes RunImapSearch fetch full structure instead of light
    // headers.
    job->NeedStructureFirst = Main.ListFilters().Current().AttachIndex != 0;
    job->Prefix = ImapAttachPrefix(AEntry->Email, AFolder);
    job->Known = ImapAttachKnown(S.FImapAttachCache, job->Prefix);

    Main.ClearPreview();
    EnterImapSearchMode(AQuery, AScopeLabel);
    Main.lblPageInfo->setText(QStringLiteral("Recherche en cours..."));
    Main.UpdateSelectionCountLabel();

    auto current = [this, mySeq, selectedAtStart] {
        // A report or result is used only while the same load, the same tree account and search
        // mode all still hold.
        return mySeq == S.FMsgLoadSeq && Main.SelectedMailboxEntry() == selectedAtStart && S.FIsSearchMode;
    };
    auto report = [this, AEntry, AFolder, current](const TImapSearchReport &r) {
        if (ApplicationTerminating())
            return;
        // Attachment answers are cached even when the search has gone stale, because they stay
        // true for the folder. Only the display depends on current().
        StoreImapAttachAnswers(S.FImapAttachCache, r.Base, r.Flags);
        if (!r.ShowRows || !current())
            return;
        Main.ShowImapSearchRows(AEntry, AFolder, r.Shown);
        Main.lblPageInfo->setText(r.Status);
    };
    // The worker checks only the atomic sequence. Each report runs on the window's thread through
    // CallOnThreadAndWait, and the worker waits until it has been applied.
    auto work = [this, job, mySeq, report](TImapClient &c) {
        RunImapSearch(
            c, *job, [this, mySeq] { return S.FMsgLoadSeq.load() == mySeq; },
            [this, report](const TImapSearchReport &r) { CallOnThreadAndWait(&Main, [&] { report(r); }); });
    };
    auto done = [this, AEntry, AFolder, AQuery, AScopeLabel, job, current](TImapClient *, const QString &AErr) {
        if (!current())
            return;
        if (!AErr.isEmpty()) {
            Main.Log(QStringLiteral("Erreur recherche IMAP : ") + AErr);
            Main.lblPageInfo->setText(QStringLiteral("Recherche interrompue"));
            return;
        }
        Main.ShowImapSearchRows(AEntry, AFolder, job->Headers);
        Main.lblPageInfo->setText(Main.PageInfoText(int(S.FCurrentPageRows.size()), false));
        Main.Log(FoundLine(job->Found, AQuery, AScopeLabel));
    };
    // The result of RunImapLoad is what ExecuteImapSearch tests to decide whether to fall back to
    // the synchronous search.
    return Main.RunImapLoad(AEntry, [this, mySeq] { return mySeq == S.FMsgLoadSeq; }, work, done, false);
}

void TMainMessageSearch::btnClearSearchClick()
{
    Main.edtSearch->clear();
    S.FIsCrossMailboxSearch = false;
    // The search text is cleared either way, but the list is reloaded only when it is showing
    // hits.
    if (!S.FIsSearchMode)
        return;
    // Reloads the tree's current node. With no node, the Graph inbox is loaded.
    if (QTreeWidgetItem *node = Main.tvFolders->currentItem())
        Main.tvFoldersChange(node);
    else
        Main.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
}

// ---- The window's names for the search ----

void TfrmMain::btnSearchClick() { FMessageSearch->btnSearchClick(); }
void TfrmMain::btnClearSearchClick() { FMessageSearch->btnClearSearchClick(); }
void TfrmMain::FillSearchMailboxes() { FMessageSearch->FillSearchMailboxes(); }
void TfrmMain::SelectSearchMailbox(TMailboxEntry *AEntry) { FMessageSearch->SelectSearchMailbox(AEntry); }
void TfrmMain::UpdateImapSearchControlsState() { FMessageSearch->UpdateImapSearchControlsState(); }
// A rerun goes through the search button. FFolderLabel keeps the first search's folder label, so
// the scope does not become the search label.
void TfrmMain::RerunMessageSearch() { FMessageSearch->btnSearchClick(); }
