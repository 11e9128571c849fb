/*
 * Loads pages of an IMAP folder into the message list, either synchronously on the account's main
 * session or on the account's background runner. LoadImapFolder sets the view state and tries an
 * asynchronous page load before falling back to FetchImapPage. TurnImapPage tries
 * BeginAsyncPageTurn before falling back to FetchImapPage. Both paths end in ShowImapPage, which
 * sets FCurrentPageRows and the paging controls. Filtered lists page through FImapFilteredUids,
 * built here or by the attachment scan. FMsgLoadSeq snapshots let stale results be dropped, while
 * FTurnSeq and FTurnPage track a page turn still in flight.
 */
#include "uImapPages.h"
#include "uImapBusy.h"

#include "uAppSettings.h"
#include "uDataStore.h"
#include "uImapClient.h"
#include "uImapRunner.h"
#include "uInboxActivity.h"
#include "uListCache.h"
#include "uListCacheLogic.h"
#include "uListFilterBar.h"
#include "uMain.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

// Compared with SameTextAscii below, so any ASCII case of the inbox name counts.
const QString kInbox = QStringLiteral("INBOX");


} // namespace

TMainImapPages::TMainImapPages(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainImapPages::NoteInboxVisit(TMailboxEntry *AEntry)
{
    // Any failure leaves the visit unrecorded and the counter as it was; the folder load carries
    // on.
    try {
        TWaitCursor wait;
        Main.EnsureImapConnected(AEntry);
        const TImapFolderStatus status = AEntry->ImapClient->SelectFolder(kInbox);
        // UidNext marks the visit: messages whose UID is at least this value arrived after it.
        SetImapInboxLastVisitUid(AEntry->Email, status.UidNext);
        if (AEntry->NewSinceVisitCount != 0) {
            AEntry->NewSinceVisitCount = 0;
            Main.RebuildNewMessagesMenu();
        }
    } catch (...) {
    }
}

void TMainImapPages::LoadImapFolder(const QString &AFolder, const QString &ALabel)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsImapAccount())
        return;
    Main.CancelListLoad();
    // A plain refresh of the folder on screen keeps its rows until the new page.
    const bool sameView = !S.FIsSearchMode && S.FCurrentFolderIsImap &&
                          S.FCurrentFolderId.compare(AFolder, Qt::CaseInsensitive) == 0 &&
                          (S.FCurrentPageRows.isEmpty() || S.FCurrentPageRows.first().Mailbox == entry);
    if (!sameView)
        Main.ListCache().ClearMessageList();
    S.FIsSearchMode = false;
    S.FCurrentFolderIsEws = false;
    S.FCurrentFolderIsImap = true;
    Main.RefreshMsgRowHeight();
    S.FCurrentFolderId = AFolder;
    S.FCurrentFolderLabel = ALabel;
    S.FCurrentEwsFolderShortName = ALabel;
    S.FCurrentPage = 1;
    // The state set above stays, so the reload that the busy operation performs when it ends shows
    // this folder.
    if (entry->ImapOpBusy) {
        // The folder is the view, its page waiting: the move or copy that
        // holds the session reloads the view when it ends.
        Main.Log(kImapBusyLine);
        if (Main.ListCache().ListItemCount() == 0) {
            Main.lblPageInfo->setText(QStringLiteral("Chargement..."));
            Main.btnPrevPage->setEnabled(false);
            Main.btnNextPage->setEnabled(false);
        }
        return;
    }
    Main.ResetNewSinceVisit();

    // Filtered lists never take this path. Cached rows are shown only into an empty list, so rows
    // kept for the same view are not replaced.
    if (Main.IsImapAsyncAllowed(entry) && !Main.IsListFilterActive()) {
        if (Main.ListCache().ListItemCount() == 0)
            Main.ShowCachedList(entry, AFolder);
        if (Main.BeginAsyncImapPageLoad(entry, AFolder, S.FAutoReloadInProgress)) {
            Main.UpdateJunkNotice();
            return;
        }
    }
    // Reached only when no asynchronous load started. A visit is noted when the user opened the
    // inbox, or during an automatic reload while the user is active.
    if (SameTextAscii(AFolder, kInbox) && (!S.FAutoReloadInProgress || Main.UserIsActive()))
        NoteInboxVisit(entry);
    FetchImapPage(1);
    Main.UpdateJunkNotice();
}

void TMainImapPages::FetchImapPage(int APage)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsImapAccount())
        return;
    Main.CancelListLoad();
    TWaitCursor wait;
    const bool filtered = Main.IsListFilterActive();
    const int size = AppSettings::MessagesPageSize;
    const bool preview = AppSettings::ShowMessagePreviewLinesImap;
    TImapClient &session = *entry->ImapClient;

    TImapFolderStatus status;
    try {
        // After a first failure, the session is logged out and one reconnect is tried. A second
        // failure is logged and the list is left as it is.
        Main.EnsureImapConnected(entry);
        status = session.EnsureFolderSelected(S.FCurrentFolderId);
    } catch (...) {
        Main.Log(QStringLiteral("Connexion IMAP perdue (%1) - reconnexion...")
                     .arg(InnerErrorText(DescribeException(std::current_exception()))));
        session.Logout();
        try {
            Main.EnsureImapConnected(entry);
            status = session.EnsureFolderSelected(S.FCurrentFolderId);
        } catch (...) {
            Main.Log(QStringLiteral("Erreur ouverture dossier IMAP \"%1\" : %2")
                         .arg(S.FCurrentFolderId, DescribeException(std::current_exception())));
            return;
        }
    }

    const int exists = status.ExistsCount;
    QList<TImapMessageHeader> headers;
    bool fetchFailed = false;
    if (!filtered) {
        const TImapPageRange range = ImapPageRange(exists, APage, size);
        // Fetch is false when the computed page holds no messages, and the headers then stay
        // empty.
        if (range.Fetch) {
            try {
                headers = session.FetchMessageList(range.Low, range.Top, preview);
            } catch (...) {
                Main.Log(QStringLiteral("Erreur récupération des messages IMAP : ") +
                         DescribeException(std::current_exception()));
                headers.clear();
                fetchFailed = true;
            }
        }
    } else {
        // The attachment choice needs each message's structure: scanned in the
        // background, unless the runner cannot take it.
        const TListFilters choices = Main.ListFilters().Current();
        // The background scan is used when an attachment choice is set, FlagChoice is not 2, the
        // account is not JMAP, and the filtered list has to be built. If it starts, the page
        // arrives through its reports.
        if (choices.AttachIndex != 0 && choices.FlagChoice != 2 && !entry->IsJmapAccount &&
            (APage == 1 || S.FImapFilteredFolder != S.FCurrentFolderId) &&
            Main.BeginAsyncImapAttachScan(entry, exists))
            return;
        try {
            if (APage == 1 || S.FImapFilteredFolder != S.FCurrentFolderId)
                Main.ListFilters().BuildImapFilteredUidList(entry);
            // For example, page 3 with size 25 takes entries 50..74 of the filtered UIDs. The
            // offset is computed in qsizetype.
            const QStringList slice = S.FImapFilteredUids.mid(qsizetype(APage - 1) * size, size);
            if (!slice.isEmpty())
                headers = session.FetchMessagesByUidSet(slice.join(QLatin1Char(',')), preview);
        } catch (...) {
            Main.Log(QStringLiteral("Erreur récupération des messages IMAP filtrés : ") +
                     DescribeException(std::current_exception()));
            headers.clear();
        }
    }
    wait.Release();
    // A failed fetch keeps the rows already shown instead of replacing them with an empty page.
    if (fetchFailed && Main.ListCache().ListItemCount() > 0)
        return;
    ShowImapPage(entry, APage, headers, exists, filtered);
}

bool TMainImapPages::PageTurnPending() const
{
    // True only while the turn's load is the latest one. Done sets FTurnSeq to -1 once the turn
    // has ended.
    return FTurnSeq == S.FMsgLoadSeq;
}

void TMainImapPages::TurnImapPage(int ADelta)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsImapAccount())
        return;
    const bool filtered = Main.IsListFilterActive();
    // While a turn is pending, the next one counts from the page requested: two quick Next clicks
    // from page 2 ask for 3, then 4.
    const int from = PageTurnPending() ? FTurnPage : S.FCurrentPage;
    const int page = from + ADelta;
    const int total = filtered ? int(S.FImapFilteredUids.size()) : S.FTotalMessageCount;
    // Pages below 1 are always refused. The upper bound is checked here only while a turn is
    // pending.
    if (page < 1 || (PageTurnPending() && page > PageCount(total, AppSettings::MessagesPageSize)))
        return;
    // A filtered list is built on the main session (page 1, or a list made
    // for another folder): that page stays there.
    const bool listReady = !filtered || (page != 1 && S.FImapFilteredFolder == S.FCurrentFolderId);
    // A JMAP account, a session held by a move or copy, a filtered list still to build, or a
    // runner that refuses each fall back to the synchronous fetch.
    if (entry->IsJmapAccount || entry->ImapOpBusy || !listReady || !BeginAsyncPageTurn(entry, page, filtered))
        FetchImapPage(page);
}

namespace {

struct TTurnResult
{
    TImapFolderStatus Status;
    bool Selected = false;
    QList<TImapMessageHeader> Headers;
};

} // namespace

bool TMainImapPages::BeginAsyncPageTurn(TMailboxEntry *AEntry, int APage, bool AFiltered)
{
    Main.CancelListLoad();
    const int mySeq = S.FMsgLoadSeq;
    const QString folder = S.FCurrentFolderId;
    const int size = AppSettings::MessagesPageSize;
    const bool preview = AppSettings::ShowMessagePreviewLinesImap;
    const QString slice =
        AFiltered ? S.FImapFilteredUids.mid(qsizetype(APage - 1) * size, size).join(QLatin1Char(',')) : QString();
    auto result = std::make_shared<TTurnResult>();

    // The runner's session keeps the folder selected from one turn to the
    // next: only the news since (a NOOP) is asked of the server.
    auto work = [result, folder, APage, size, preview, AFiltered, slice](TImapClient &c) {
        result->Headers.clear();
        // Selected lets done tell a failure to open the folder from a failure to fetch its
        // messages.
        result->Selected = false;
        result->Status = c.EnsureFolderSelected(folder);
        result->Selected = true;
        if (AFiltered) {
            if (!slice.isEmpty())
                result->Headers = c.FetchMessagesByUidSet(slice, preview);
            return;
        }
        const TImapPageRange range = ImapPageRange(result->Status.ExistsCount, APage, size);
        if (range.Fetch)
            result->Headers = c.FetchMessageList(range.Low, range.Top, preview);
    };
    auto current = [this, AEntry, folder, mySeq] {
        // Here the folder name must match exactly, unlike the case-insensitive test of the
        // attachment scan.
        return mySeq == S.FMsgLoadSeq && Main.SelectedMailboxEntry() == AEntry && S.FCurrentFolderIsImap &&
               !S.FIsSearchMode && S.FCurrentFolderId == folder;
    };
    auto show = [this, AEntry, APage, AFiltered, result, current](TImapClient *AClient) {
        if (!current())
            return;
        // The page is shown only when the runner's session can be adopted for the account;
        // otherwise the busy line is logged and nothing changes.
        if (!Main.AdoptImapSession(AEntry, AClient)) {
            Main.Log(kImapBusyLine);
            return;
        }
        ShowImapPage(AEntry, APage, result->Headers, result->Status.ExistsCount, AFiltered);
    };
    auto done = [this, AEntry, folder, APage, AFiltered, result, current, show](TImapClient *AClient,
                                                                              const QString &AErr) {
        if (!current())
            return;
        FTurnSeq = -1;
        if (!AErr.isEmpty()) {
            if (!result->Selected) {
                Main.Log(QStringLiteral("Erreur ouverture dossier IMAP \"%1\" : %2").arg(folder, AErr));
                return;
            }
            Main.Log((AFiltered ? QStringLiteral("Erreur récupération des messages IMAP filtrés : ")
                                : QStringLiteral("Erreur récupération des messages IMAP : ")) +
                     AErr);
            // An unfiltered fetch error keeps the rows on screen. Otherwise an empty page is shown
            // with the count the select reported.
            if (!AFiltered && Main.ListCache().ListItemCount() > 0)
                return;
            ShowImapPage(AEntry, APage, {}, result->Status.ExistsCount, AFiltered);
            return;
        }
        // The page asked for shows once the dialog on screen closes.
        if (Main.ImapRunner().AdoptionWaitsForModalWindow(AEntry)) {
            // ApplyWhenNoModalWindow receives current as well, so a view changed while the dialog
            // was open does not get this page.
            Main.ImapRunner().ApplyWhenNoModalWindow(AEntry, current, show);
            return;
        }
        show(AClient);
    };
    if (!Main.RunImapLoad(AEntry, [this, mySeq] { return mySeq == S.FMsgLoadSeq; }, work, done, false))
        return false;
    // Recorded only after the runner accepted the job, so PageTurnPending never reports a turn
    // that did not start.
    FTurnSeq = mySeq;
    FTurnPage = APage;
    return true;
}

void TMainImapPages::ShowImapPage(TMailboxEntry *AEntry, int APage, const QList<TImapMessageHeader> &AHeaders,
                                  int ATotal, bool AClientFiltered)
{
    Main.EndCachedDisplay(false);
    const TListFilters filters = Main.ListFilters().Current();
    TMessageRows rows;
    rows.reserve(AHeaders.size());
    // Headers are walked from last to first. When AClientFiltered, each row must pass the current
    // filters; the sort below sets the final order.
    for (auto it = AHeaders.crbegin(); it != AHeaders.crend(); ++it) {
        const TMessageRow row = ImapHeaderToRow(AEntry, S.FCurrentFolderId, QString(), *it);
        if (!AClientFiltered || RowPassesFilters(filters, row))
            rows.append(row);
    }
    // The server's order is the order of arrival in the folder.
    SortRowsNewestFirst(rows);
    S.FCurrentPageRows = rows;
    for (const TMessageRow &r : rows)
        Main.RegisterCategoryNames(r.Categories);
    // Expansion state belonged to the replaced rows, so it is dropped.
    S.FExpandedConversations.clear();
    S.FCurrentPage = APage;
    S.FTotalMessageCount = ATotal;

    const int size = AppSettings::MessagesPageSize;
    // For example, 60 filtered UIDs with size 25 give 3 pages, so page 3 disables Next and page 1
    // disables Previous.
    const int total = AClientFiltered ? int(S.FImapFilteredUids.size()) : ATotal;
    const int pages = PageCount(total, size);
    Main.btnPrevPage->setEnabled(S.FCurrentPage > 1);
    Main.btnNextPage->setEnabled(S.FCurrentPage < pages);
    Main.lblPageInfo->setText(Main.PageInfoText(total, AClientFiltered && S.FImapFilteredTruncated));
    Main.Log(QStringLiteral("%1 message(s) chargé(s) - page %2/%3 - %4 (IMAP).")
                 .arg(rows.size())
                 .arg(S.FCurrentPage)
                 .arg(pages)
                 .arg(S.FCurrentFolderLabel));
    Main.ApplyMessageSort();
    if (rows.isEmpty())
        Main.ForgetCurrentList();
    Main.UpdateSelectionCountLabel();
}

void TMainImapPages::ShowImapSearchRows(TMailboxEntry *AEntry, const QString &AFolder,
                                        const QList<TImapMessageHeader> &AHeaders)
{
    // Search results take the list filters when any is active, but leave the page number, totals
    // and paging buttons alone.
    const bool filtered = Main.IsListFilterActive();
    const TListFilters filters = Main.ListFilters().Current();
    TMessageRows rows;
    for (const TImapMessageHeader &h : AHeaders) {
        const TMessageRow row = ImapHeaderToRow(AEntry, AFolder, QString(), h);
        if (!filtered || RowPassesFilters(filters, row))
            rows.append(row);
    }
    SortRowsNewestFirst(rows);
    S.FCurrentPageRows = rows;
    S.FExpandedConversations.clear();
    Main.ApplyMessageSort();
    Main.UpdateSelectionCountLabel();
}

// The window's entry points forward to the TMainImapPages controller.
void TfrmMain::LoadImapFolder(const QString &AFolderName, const QString &ALabel)
{
    FImapPages->LoadImapFolder(AFolderName, ALabel);
}
void TfrmMain::FetchImapPage(int APage) { FImapPages->FetchImapPage(APage); }
void TfrmMain::ShowImapPage(TMailboxEntry *AEntry, int APage, const QList<TImapMessageHeader> &AHeaders, int ATotal,
                            bool AClientFiltered)
{
    FImapPages->ShowImapPage(AEntry, APage, AHeaders, ATotal, AClientFiltered);
}
void TfrmMain::ShowImapSearchRows(TMailboxEntry *AEntry, const QString &AFolder,
                                  const QList<TImapMessageHeader> &AHeaders)
{
    FImapPages->ShowImapSearchRows(AEntry, AFolder, AHeaders);
}
