/*
 * Loads and pages the message list of Microsoft 365 folders through Graph and archive folders
 * through EWS, and routes page turns and reloads for the IMAP and search views. Graph pages are
 * fetched through the background runner and applied only while their load stamp is still current.
 * When client-side filters leave a page short, further pages are fetched and their rows gathered
 * in FFillAccum before the list shows. Next-page links are stored per page in S.FPageLinks, so
 * going back refetches the link saved for the page before.
 */
#include "uGraphPages.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uGraphPageRows.h"
#include "uListFilterBar.h"
#include "uMailboxTypes.h"
#include "uImapPages.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace {

// A fill chain makes at most 10 extra requests per shown page; a count makes at most 30 requests
// of 999 messages.
constexpr int kMaxFillDepth = 10;
constexpr int kCountPageSize = 999;
constexpr int kMaxCountPages = 30;

int PageSize()
{
    const int n = AppSettings::MessagesPageSize;
    // Settings outside 1..100 fall back to 25.
    return n >= 1 && n <= 100 ? n : 25;
}

} // namespace

TMainGraphPages::TMainGraphPages(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TMainGraphPages::~TMainGraphPages() = default;

void TMainGraphPages::Connect()
{
    QObject::connect(Main.btnPrevPage, &QPushButton::clicked, &Main, [this] { btnPrevPageClick(); });
    QObject::connect(Main.btnNextPage, &QPushButton::clicked, &Main, [this] { btnNextPageClick(); });
    QObject::connect(Main.btnRefresh, &QToolButton::clicked, &Main, [this] { ReloadCurrentView(); });
}

void TMainGraphPages::ResetFill()
{
    FFillPending = false;
    FFillDepth = 0;
    FFillAccum.clear();
}

template <class F>
void TMainGraphPages::WithPageBox(F &&AWork)
{
    TMainServices &svc = Main.Services();
    // Another page shows from its first line.
    Main.lvMessages->scrollToTop();
    svc.ShowLoadingBox(&Main, QStringLiteral("Chargement de la page..."));
    // The box covers only the call of AWork; the catch hides it before rethrowing so a failure
    // does not leave it shown.
    try {
        AWork();
    } catch (...) {
        svc.HideLoadingBox();
        throw;
    }
    svc.HideLoadingBox();
}

void TMainGraphPages::CountFilteredTotal(int (TMainGraphPages::*ACount)(bool &), const QString &AErrorPrefix)
{
    try {
        bool truncated = false;
        // The count is passed as a member pointer so the Graph and archive counts share this store
        // and error log; a thrown count leaves S.FClientFilteredTotal as the caller set it, -1,
        // and the label then shows the folder total.
        const int total = (this->*ACount)(truncated);
        S.FClientFilteredTotal = total;
        S.FClientFilteredTotalTruncated = truncated;
    } catch (...) {
        Main.Log(AErrorPrefix + DescribeException(std::current_exception()));
    }
}

void TMainGraphPages::ShowPageLabel()
{
    // The filtered total wins when one was counted; the server total never gets the "+" mark.
    Main.lblPageInfo->setText(S.FClientFilteredTotal < 0
                                  ? PageInfoText(S.FTotalMessageCount, false)
                                  : PageInfoText(S.FClientFilteredTotal, S.FClientFilteredTotalTruncated));
}

QString TMainGraphPages::PageInfoText(int ATotal, bool ATruncated) const
{
    return ::PageInfoText(ATotal, ATruncated, S.FCurrentPage, PageSize());
}

// ---- Graph folders ----

void TMainGraphPages::LoadGraphFolder(const QString &AFolderId, const QString &ALabel)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    Main.EndCachedDisplay(true);
    S.FIsSearchMode = false;
    S.FCurrentFolderIsEws = false;
    S.FCurrentFolderIsImap = false;
    Main.RefreshMsgRowHeight();
    S.FCurrentFolderId = AFolderId;
    S.FCurrentFolderLabel = ALabel;
    S.FCurrentPage = 1;
    S.FPageLinks.clear();
    // Clearing FNoNextAfterPage keeps a wrong-link mark of the previous folder from hiding links
    // in this one.
    FNoNextAfterPage = 0;
    Main.ResetNewSinceVisit();

    S.FClientFilteredTotal = -1;
    // The filtered total is counted before the page request and blocks under the wait cursor, only
    // when the filters need a client fill.
    if (Main.ListFilters().Current().NeedsClientFill()) {
        TWaitCursor wait;
        CountFilteredTotal(&TMainGraphPages::CountGraphFilteredTotal,
                           QStringLiteral("Erreur calcul du nombre total filtre : "));
    }

    QString folder;
    // ListCacheKey writes the folder key into folder; the cached list is shown only when the rows
    // on screen are not already this mailbox's and this folder's.
    Main.ListCacheKey(entry, S.FCurrentFolderId, folder);
    const bool showsThisFolder = !S.FCurrentPageRows.isEmpty() && S.FCurrentPageRows.front().Mailbox == entry
                                 && S.FCurrentPageRows.front().ParentFolderId.compare(folder, Qt::CaseInsensitive) == 0;
    if (!showsThisFolder)
        Main.ShowCachedList(entry, S.FCurrentFolderId);

    // An empty URL asks for the first page.
    FetchMessagesPage(QString(), false);
    Main.RefreshFolderCountsGraph();
}

void TMainGraphPages::FetchMessagesPage(const QString &AUrl, bool AKeepFill)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client || entry->Email.isEmpty())
        return;
    TGraphClient *client = entry->Client;
    const QString email = entry->Email;
    const QString folder = S.FCurrentFolderId;
    const QString readFilter = Main.ListFilters().GraphReadFilter();
    const int pageSize = PageSize();
    // AKeepFill is true only inside a fill chain; any other fetch drops a fill under way.
    if (!AKeepFill)
        ResetFill();
    // The stamp keeps the sequence value of this load; the answer compares it with the current
    // one.
    const TLoadStamp stamp = Main.BeginLoad(S.FMsgLoadSeq);
    // The old cursor is destroyed before the new one is made, so only one hourglass is stacked.
    FFetchCursor.reset(); // one hourglass for the request under way
    FFetchCursor = std::make_unique<TWaitCursor>();

    struct TAnswer
    {
        std::shared_ptr<TJson> Json;
        QString Error;
    };
    Main.Background().StartCounted<TAnswer>(
        [client, email, folder, readFilter, pageSize, AUrl] {
            TAnswer a;
            try {
                TGraphJsonPtr json = AUrl.isEmpty()
                                         ? client->GetMessages(email, folder, pageSize, kGraphPageSelect,
                                                               QStringLiteral("receivedDateTime desc"), readFilter)
                                         : client->GetRaw(AUrl);
                // A null answer becomes an empty object, so a.Json is null only on error, which
                // the completion takes as failure.
                a.Json = json ? std::shared_ptr<TJson>(std::move(json)) : std::make_shared<TJson>(TJson::object());
            } catch (...) {
                a.Error = DescribeException(std::current_exception());
            }
            return a;
        },
        [this, stamp](TAnswer a) {
            // A stale answer leaves the cursor alone, since the newer load owns it.
            if (stamp.Seq->load() != stamp.Value)
                return; // a later load took over
            FFetchCursor.reset();
            if (Main.SelectedMailboxEntry() != stamp.Entry)
                return;
            if (!a.Json) {
                Main.Log(QStringLiteral("Erreur chargement messages : ") + a.Error);
                Main.CachedListRefreshFailed();
                ResetFill();
                return;
            }
            ApplyGraphPage(*a.Json, nullptr);
            // FLastRawMessageCount counts rows before filtering, so only a page Graph sent empty
            // triggers this, not one the filters emptied. On page 3: the page goes back to 2,
            // FNoNextAfterPage becomes 2, FPageLinks[0] is refetched, the link in slot 1 that led
            // to the empty page is cleared and Next is disabled.
            if (FLastRawMessageCount == 0 && S.FCurrentPage > 1) {
                Main.Log(QStringLiteral(
                    "Page vide renvoyee par Graph (nextLink annonce a tort) - retour a la page precedente."));
                --S.FCurrentPage;
                FNoNextAfterPage = S.FCurrentPage;
                if (S.FCurrentPage == 1)
                    FetchMessagesPage(QString(), false);
                else
                    FetchMessagesPage(S.FPageLinks.value(S.FCurrentPage - 2), false);
                if (S.FCurrentPage - 1 < S.FPageLinks.size())
                    S.FPageLinks[S.FCurrentPage - 1].clear();
                Main.btnNextPage->setEnabled(false);
            }
        });
}

void TMainGraphPages::ApplyGraphPage(const TJson &AJson, TMailboxEntry *AEntry)
{
    Main.EndCachedDisplay(false);
    // A null AEntry means the selected mailbox.
    TMailboxEntry *entry = AEntry ? AEntry : Main.SelectedMailboxEntry();
    S.FCurrentPageRows = GraphJsonToRows(AJson, entry);
    FLastRawMessageCount = int(S.FCurrentPageRows.size());
    Main.ListFilters().FilterGraphRows(S.FCurrentPageRows, S.FIsSearchMode);
    // A page marked as the last gets no next link outside search mode.
    const QString next = S.FCurrentPage == FNoNextAfterPage && !S.FIsSearchMode ? QString() : GraphNextLink(AJson);
    if (FFillPending)
        S.FCurrentPageRows = FFillAccum + S.FCurrentPageRows;

    // The fill goes on while the filtered rows are fewer than a page and a non-empty page has a
    // next link. With 25 per page and 10 rows passing, those 10 are kept and the next page
    // fetched; if 12 more pass, 22 are still short and it goes on, until 25 or more, no link, an
    // empty page or depth 10.
    if (!S.FIsSearchMode && entry && entry->Client && !next.isEmpty() && FLastRawMessageCount > 0
        && S.FCurrentPageRows.size() < PageSize() && FFillDepth < kMaxFillDepth
        && Main.ListFilters().Current().NeedsClientFill()) {
        FFillAccum = S.FCurrentPageRows;
        FFillPending = true;
        ++FFillDepth;
        // S.FCurrentPage stays the same, so the whole chain shows as one page and the link stored
        // is the last fetched page's next link.
        FetchMessagesPage(next, true);
        return; // shown when the fill ends
    }
    ResetFill();
    S.FExpandedConversations.clear();

    // FPageLinks[k] holds the link to page k + 2; a slot past the end is appended.
    const int slot = S.FCurrentPage - 1;
    if (slot >= 0 && slot < S.FPageLinks.size())
        S.FPageLinks[slot] = next;
    else
        S.FPageLinks.append(next);
    Main.btnPrevPage->setEnabled(S.FCurrentPage > 1);
    Main.btnNextPage->setEnabled(!next.isEmpty());

    S.FTotalMessageCount = -1;
    try {
        // JsonPairInt throws for a count that is not a whole number, and the total stays -1.
        S.FTotalMessageCount = JsonPairInt(AJson, QStringLiteral("@odata.count"), -1);
    } catch (const Exception &) {
        // not a whole number: no total
    }
    ShowPageLabel();
    Main.Log(QStringLiteral("%1 message(s) charge(s) - %2 (page %3). Page suivante : %4")
                 .arg(S.FCurrentPageRows.size())
                 .arg(S.FCurrentFolderLabel)
                 .arg(S.FCurrentPage)
                 .arg(next.isEmpty() ? QStringLiteral("False") : QStringLiteral("True")));
    Main.ApplyMessageSort();
    if (S.FCurrentPageRows.isEmpty())
        Main.ForgetCurrentList();
    Main.UpdateSelectionCountLabel();
}

int TMainGraphPages::CountGraphFilteredTotal(bool &ATruncated)
{
    ATruncated = false;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client)
        return -1;
    // The filters are copied once so every page of the count uses the same choices.
    const TListFilters filters = Main.ListFilters().Current();
    TGraphJsonPtr page = entry->Client->GetMessages(entry->Email, S.FCurrentFolderId, kCountPageSize,
                                                    QStringLiteral("categories,isRead,flag"),
                                                    QStringLiteral("receivedDateTime desc"), ::GraphReadFilter(filters));
    int total = 0;
    // pages counts requests: 40000 messages at 999 per request stop after 30 requests with
    // truncated set, and the label shows the count with "+".
    for (int pages = 1; page; ++pages) {
        total += CountGraphPassing(*page, filters);
        const QString next = GraphNextLink(*page);
        if (next.isEmpty())
            break;
        if (pages >= kMaxCountPages) {
            ATruncated = true;
            break;
        }
        page = entry->Client->GetRaw(next);
    }
    return total;
}

// ---- Archive folders ----

void TMainGraphPages::OpenEwsArchiveFolder(const QString &AFolderId, const QString &AChangeKey, const QString &ALabel)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->EwsClient)
        return;
    S.FIsSearchMode = false;
    S.FCurrentFolderIsEws = true;
    S.FCurrentFolderIsImap = false;
    Main.RefreshMsgRowHeight();
    S.FCurrentFolderId = AFolderId;
    S.FCurrentEwsChangeKey = AChangeKey;
    S.FCurrentFolderLabel = ALabel;
    S.FCurrentEwsFolderShortName = ALabel;
    LoadEwsArchivePage(1);
}

void TMainGraphPages::LoadEwsArchivePage(int APage)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->EwsClient)
        return;
    Main.CancelListLoad();
    TWaitCursor wait;
    const TListFilters filters = Main.ListFilters().Current();
    // Only page 1 counts, and only when the read or attachment choice is not index 0; later pages
    // keep the total of page 1.
    if (APage == 1) {
        S.FClientFilteredTotal = -1;
        if (filters.ReadIndex != 0 || filters.AttachIndex != 0)
            CountFilteredTotal(&TMainGraphPages::CountEwsFilteredTotal,
                               QStringLiteral("Erreur calcul du nombre total filtre (archive) : "));
    }
    try {
        // Page 3 at 25 per page starts at offset 50.
        const int offset = (APage - 1) * PageSize();
        int total = 0;
        const QList<TEwsMessageHeader> headers = entry->EwsClient->FindMessages(
            entry->Email, S.FCurrentFolderId, S.FCurrentEwsChangeKey, offset, PageSize(), total);
        // The page number changes only after FindMessages returns, so a failure keeps the old one.
        S.FCurrentPage = APage;
        ApplyEwsPage(headers, total, offset);
    } catch (...) {
        Main.Log(QStringLiteral("Erreur chargement messages (archive) : ") + DescribeException(std::current_exception()));
    }
}

int TMainGraphPages::CountEwsFilteredTotal(bool &ATruncated)
{
    ATruncated = false;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->EwsClient)
        return -1;
    const TListFilters filters = Main.ListFilters().Current();
    int offset = 0, total = 0, count = 0;
    // offset grows by the headers each answer returns; the count stops on an empty answer or when
    // offset reaches the total of the latest answer, and is truncated when 30 answers did not
    // reach it.
    for (int answers = 0; answers < kMaxCountPages; ++answers) {
        const QList<TEwsMessageHeader> headers = entry->EwsClient->FindMessages(
            entry->Email, S.FCurrentFolderId, S.FCurrentEwsChangeKey, offset, kCountPageSize, total);
        for (const TEwsMessageHeader &h : headers)
            count += EwsHeaderPassesFilters(filters, h) ? 1 : 0;
        offset += int(headers.size());
        if (headers.isEmpty() || offset >= total)
            return count;
    }
    ATruncated = offset < total;
    return count;
}

void TMainGraphPages::ApplyEwsPage(const QList<TEwsMessageHeader> &AHeaders, int ATotal, int AOffset)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    const TListFilters filters = Main.ListFilters().Current();
    // The folder name is shown only in search results.
    const QString folderName = S.FIsSearchMode ? S.FCurrentEwsFolderShortName : QString();
    TMessageRows rows;
    for (const TEwsMessageHeader &h : AHeaders) {
        if (EwsHeaderPassesFilters(filters, h))
            rows.append(EwsHeaderToRow(h, entry, folderName));
    }
    S.FCurrentPageRows = std::move(rows);
    S.FExpandedConversations.clear();
    Main.btnPrevPage->setEnabled(S.FCurrentPage > 1);
    // Next stays on while headers remain on the server: offset 50, 25 headers, total 80 give 75 <
    // 80. Filtering is done here, so fewer rows than headers can show.
    Main.btnNextPage->setEnabled(AOffset + AHeaders.size() < ATotal);
    S.FTotalMessageCount = ATotal;
    ShowPageLabel();
    Main.Log(QStringLiteral("%1 message(s) chargé(s) - %2 (page %3, archive).")
                 .arg(S.FCurrentPageRows.size())
                 .arg(S.FCurrentFolderLabel)
                 .arg(S.FCurrentPage));
    Main.ApplyMessageSort();
    Main.UpdateSelectionCountLabel();
}

// ---- Navigation and reloads ----

void TMainGraphPages::btnNextPageClick()
{
    if (S.FCurrentFolderIsEws) {
        WithPageBox([this] { LoadEwsArchivePage(S.FCurrentPage + 1); });
    } else if (S.FCurrentFolderIsImap) {
        WithPageBox([this] { Main.ImapPages().TurnImapPage(1); });
    } else {
        const int slot = S.FCurrentPage - 1;
        // A Graph page has a next page only when a non-empty link is saved in its slot.
        if (slot < 0 || slot >= S.FPageLinks.size() || S.FPageLinks[slot].isEmpty())
            return;
        const QString link = S.FPageLinks[slot];
        // The page number rises before the fetch so ApplyGraphPage stores the new next link in the
        // new page's slot.
        ++S.FCurrentPage;
        WithPageBox([this, link] { FetchMessagesPage(link, false); });
    }
}

void TMainGraphPages::btnPrevPageClick()
{
    if (S.FCurrentPage <= 1)
        return;
    if (S.FCurrentFolderIsEws) {
        WithPageBox([this] { LoadEwsArchivePage(S.FCurrentPage - 1); });
    } else if (S.FCurrentFolderIsImap) {
        WithPageBox([this] { Main.ImapPages().TurnImapPage(-1); });
    } else {
        --S.FCurrentPage;
        // Page 1 is refetched with an empty URL; page n with FPageLinks[n - 2], so going from 3 to
        // 2 uses FPageLinks[0].
        const QString link = S.FCurrentPage == 1 ? QString() : S.FPageLinks.value(S.FCurrentPage - 2);
        WithPageBox([this, link] { FetchMessagesPage(link, false); });
    }
}

void TMainGraphPages::ReloadCurrentView()
{
    // Any reload counts as the deferred one, so the flag is cleared first.
    S.FListReloadDeferred = false;
    if (S.FIsSearchMode)
        Main.RerunMessageSearch();
    else if (S.FCurrentFolderIsEws)
        LoadEwsArchivePage(1);
    else if (S.FCurrentFolderIsImap)
        Main.LoadImapFolder(S.FCurrentFolderId, S.FCurrentFolderLabel);
    else
        LoadGraphFolder(S.FCurrentFolderId, S.FCurrentFolderLabel);
}

void TMainGraphPages::RunDeferredListReload()
{
    if (!S.FListReloadDeferred)
        return;
    // The flag stays set here, so a later call retries.
    if (Main.MessageList().SelectedLines().size() > 1)
        return; // waits until the selection is down to one message
    if (S.FImapScanSeq != 0 && S.FImapScanSeq == S.FMsgLoadSeq)
        return; // the attachment scan of this load still runs
    // Only the inbox view reloads on its own, with FAutoReloadInProgress set during the reload and
    // cleared even when it throws; elsewhere the deferred reload is dropped.
    if (Main.IsInboxView()) {
        S.FAutoReloadInProgress = true;
        try {
            ReloadCurrentView();
        } catch (...) {
            S.FAutoReloadInProgress = false;
            throw;
        }
        S.FAutoReloadInProgress = false;
    } else {
        S.FListReloadDeferred = false;
    }
}

// ---- The window's names for the pages ----

QString TfrmMain::PageInfoText(int ATotal, bool ATruncated) const { return FGraphPages->PageInfoText(ATotal, ATruncated); }
// The window's page methods pass straight to its FGraphPages controller.
void TfrmMain::LoadGraphFolder(const QString &AFolderId, const QString &ALabel)
{
    FGraphPages->LoadGraphFolder(AFolderId, ALabel);
}
void TfrmMain::OpenEwsArchiveFolder(const QString &AFolderId, const QString &AChangeKey, const QString &ALabel)
{
    FGraphPages->OpenEwsArchiveFolder(AFolderId, AChangeKey, ALabel);
}
void TfrmMain::ReloadCurrentView() { FGraphPages->ReloadCurrentView(); }
void TfrmMain::RunDeferredListReload() { FGraphPages->RunDeferredListReload(); }

