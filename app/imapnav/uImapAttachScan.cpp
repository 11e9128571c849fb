/*
 * Keeps the has-attachment memory keyed by account, folder, UIDVALIDITY and UID, and scans the
 * searched UIDs in batches on a background session. Each report is handed back to the
 * user-interface thread through a blocking queued call. BeginAsyncImapAttachScan captures the
 * filters and the folder's known answers into a shared job and passes work and done to
 * RunImapLoad. Reports store answers in FImapAttachCache and may show the first page; done
 * publishes the final UIDs and headers. FMsgLoadSeq acts as the generation: a newer load stops the
 * worker and makes reports and completion leave the view alone.
 */
#include "uImapAttachScan.h"

#include "uAppSettings.h"
#include "uImapClient.h"
#include "uListCache.h"
#include "uListFilterBar.h"
#include "uListFilters.h"
#include "uMain.h"
#include "uMessageListView.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Separator between key parts. Each part is also closed by it, so the prefix of folder "A" is not
// a startsWith match for keys of folder "AB".
const QChar kSep(0x0001);

} // namespace

QString ImapAttachPrefix(const QString &AEmail, const QString &AFolder)
{
    return AEmail + kSep + AFolder + kSep;
}

QString ImapAttachKeyBase(const QString &APrefix, const QString &AUidValidity)
{
    // An empty key base tells StoreImapAttachAnswers and RunImapAttachScan that nothing may be
    // remembered or looked up for this selection.
    return AUidValidity.isEmpty() ? QString() : APrefix + AUidValidity + kSep;
}

QHash<QString, bool> ImapAttachKnown(const QHash<QString, bool> &ACache, const QString &APrefix)
{
    // A linear pass over the whole memory. Entries of every UIDVALIDITY of the folder are copied,
    // and keys of an old UIDVALIDITY simply never match again.
    QHash<QString, bool> known;
    for (auto it = ACache.cbegin(); it != ACache.cend(); ++it)
        if (it.key().startsWith(APrefix, Qt::CaseSensitive))
            known.insert(it.key(), it.value());
    return known;
}

void StoreImapAttachAnswers(QHash<QString, bool> &ACache, const QString &AKeyBase, const TAttachAnswers &AAnswers)
{
    if (AKeyBase.isEmpty())
        return;
    // The memory is emptied rather than trimmed. The check comes before the insert, so with a
    // batch of 25 it can reach 100025 entries before the next store clears it.
    if (ACache.size() > kImapAttachCacheLimit)
        ACache.clear();
    for (const auto &answer : AAnswers)
        ACache.insert(AKeyBase + answer.first, answer.second);
}

// ---- Synchronous call into the user-interface thread ----

namespace {

// Pending until the user-interface thread starts the call, Running while it runs, and Finished
// once it has run, been skipped, been dropped, or been abandoned by the worker.
enum class TCallPhase { Pending, Running, Finished };

struct TCallState
{
    std::mutex Mutex;
    std::condition_variable Changed;
    TCallPhase Phase = TCallPhase::Pending;
};

// Held only by the posted call: when Qt drops the call without running it
// (its context went away), the waiting worker is let go.
struct TCallTicket
{
    std::shared_ptr<TCallState> State;
    // Runs when Qt destroys the posted lambda, whether after running it or without running it.
    // Setting Finished a second time after a run changes nothing.
    ~TCallTicket()
    {
        {
            std::lock_guard<std::mutex> lock(State->Mutex);
            State->Phase = TCallPhase::Finished;
        }
        State->Changed.notify_all();
    }
};

} // namespace

void CallOnThreadAndWait(QObject *AContext, std::function<void()> AFunction)
{
    // The state is owned jointly by the worker and the ticket, so the worker can still read the
    // phase after Qt has destroyed the lambda.
    auto state = std::make_shared<TCallState>();
    auto ticket = std::make_shared<TCallTicket>();
    ticket->State = state;
    QMetaObject::invokeMethod(
        AContext,
        [ticket = std::move(ticket), fn = std::move(AFunction)]() mutable {
            {
                std::lock_guard<std::mutex> lock(ticket->State->Mutex);
                // A call the worker has abandoned must not run: its function may refer to the
                // worker's stack, such as the report passed by reference below.
                if (ticket->State->Phase != TCallPhase::Pending)
                    return; // the worker gave up waiting
                ticket->State->Phase = TCallPhase::Running;
            }
            fn();
            {
                std::lock_guard<std::mutex> lock(ticket->State->Mutex);
                ticket->State->Phase = TCallPhase::Finished;
            }
            ticket->State->Changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->Mutex);
    while (state->Phase != TCallPhase::Finished) {
        // The worker gives up only while the call is still Pending. Once it is Running, the call
        // is using the worker's data, so the wait continues to the end.
        if (state->Phase == TCallPhase::Pending && ApplicationTerminating()) {
            state->Phase = TCallPhase::Finished;
            return;
        }
        // A timed wait, because ApplicationTerminating is polled rather than signalled; each pass
        // rechecks it about every 50 ms.
        state->Changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// ---- The scan's work ----

namespace {

// Completes the headers of the first page of kept UIDs; the newer headers
// are fetched first, so each later answer goes before the earlier ones and
// the list stays in ascending UID order.
void CompleteFirstPage(TImapClient &AClient, const TImapAttachScanJob &AJob, const QStringList &AKept,
                       QList<TImapMessageHeader> &AHeaders, int &AFetched)
{
    // For example, with PageSize 25, 10 kept UIDs give limit 10, and UIDs 0..9 are fetched. When
    // kept later grows to 30, the limit becomes 25 and UIDs 10..24 are fetched, and fetched ends
    // at 25.
    const int limit = std::min(AJob.PageSize, int(AKept.size()));
    if (AFetched >= limit)
        return;
    const QString set = AKept.mid(AFetched, limit - AFetched).join(QLatin1Char(','));
    AHeaders = AClient.FetchMessagesByUidSet(set, AJob.WithPreview) + AHeaders;
    AFetched = limit;
}

} // namespace

void RunImapAttachScan(TImapClient &AClient, TImapAttachScanJob &AJob, const std::function<bool()> &AWanted,
                       const std::function<void(const TImapAttachScanReport &)> &AReport)
{
    // The results are cleared first, so a stop through AWanted leaves them empty rather than
    // holding a previous run's lists.
    AJob.FinalUids.clear();
    AJob.FinalHeaders.clear();
    QList<TImapMessageHeader> headers;
    int fetched = 0;

    AClient.SelectFolder(AJob.Folder);
    // UIDVALIDITY is read after the select, so the keys belong to this very selection of the
    // folder.
    const QString keyBase = ImapAttachKeyBase(AJob.Prefix, AClient.SelectedUidValidity());
    const QStringList uids = UidsNewestFirst(AClient.SearchUidsByCriteria(AJob.Criteria), false);
    // For example, 2400 matching UIDs give a scanCount of 1000 and Truncated set; only the newest
    // 1000 are examined.
    const int scanCount = std::min(int(uids.size()), kImapAttachScanLimit);
    AJob.Truncated = uids.size() > kImapAttachScanLimit;

    QHash<QString, bool> known = AJob.Known;
    QStringList kept;
    int position = 0;
    while (position < scanCount) {
        if (!AWanted())
            return;
        const QStringList batch = uids.mid(position, std::min(kImapAttachBatch, scanCount - position));
        QStringList toAsk;
        for (const QString &uid : batch)
            if (keyBase.isEmpty() || !known.contains(keyBase + uid))
                toAsk << uid;
        TAttachAnswers answers;
        if (!toAsk.isEmpty()) {
            answers = AClient.FetchAttachmentFlags(toAsk.join(QLatin1Char(',')));
            for (const auto &answer : answers)
                known.insert(keyBase + answer.first, answer.second);
        }
        for (const QString &uid : batch) {
            const auto it = known.constFind(keyBase + uid);
            // AttachChoice 1 keeps UIDs answered true; any other value keeps those answered false.
            // A UID the server gave no answer for is kept by neither.
            if (it != known.cend() && it.value() == (AJob.AttachChoice == 1))
                kept << uid;
        }
        position += int(batch.size());

        const bool finished = position >= scanCount;
        TImapAttachScanReport report;
        report.Answers = answers;
        report.KeyBase = keyBase;
        report.Done = position;
        report.Total = scanCount;
        // A batch that needed the server and is not the last one reports progress, with the first
        // page when the list is not kept. A batch answered wholly from memory reports nothing. The
        // last batch reports only when it brought answers, so they are stored, with Show left
        // false.
        if (!toAsk.isEmpty() && !finished) {
            if (!AJob.KeepList)
                CompleteFirstPage(AClient, AJob, kept, headers, fetched);
            // With KeepList, the rows already on screen match the same signature and stay until
            // done replaces them.
            report.Show = !AJob.KeepList;
        } else if (answers.isEmpty()) {
            continue;
        }
        report.Headers = headers;
        report.Kept = kept;
        AReport(report);
    }
    // This fills the first page after the loop, which covers scans where no intermediate report
    // completed it, such as one answered wholly from memory.
    CompleteFirstPage(AClient, AJob, kept, headers, fetched);
    AJob.FinalUids = kept;
    AJob.FinalHeaders = headers;
}

// ---- The window's side ----

TMainImapAttachScan::TMainImapAttachScan(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

bool TMainImapAttachScan::BeginAsyncImapAttachScan(TMailboxEntry *AEntry, int AExistsCount)
{
    const TListFilters filters = Main.ListFilters().Current();
    auto job = std::make_shared<TImapAttachScanJob>();
    // A snapshot of the load generation. Every later check compares against it to tell whether a
    // newer load has replaced this scan.
    const int mySeq = S.FMsgLoadSeq;
    job->Folder = S.FCurrentFolderId;
    job->Criteria = Main.ListFilters().ImapSearchCriteria();
    if (job->Criteria.isEmpty())
        job->Criteria = QStringLiteral("ALL");
    job->AttachChoice = filters.AttachIndex;
    job->PageSize = AppSettings::MessagesPageSize;
    job->WithPreview = AppSettings::ShowMessagePreviewLinesImap;
    job->Prefix = ImapAttachPrefix(AEntry->Email, job->Folder);
    // Only this account's and folder's entries are copied into the job, so the worker never reads
    // FImapAttachCache. New answers reach it only through reports on this thread.
    job->Known = ImapAttachKnown(S.FImapAttachCache, job->Prefix);
    const bool autoReload = S.FAutoReloadInProgress;
    const QString signature = job->Prefix + job->Criteria + kSep + QString::number(filters.AttachIndex);
    // The same account, folder, criteria and choice already on screen with rows keep those rows
    // during the scan instead of an emptied list.
    job->KeepList = signature == FImapFilterShownSig && Main.ListCache().ListItemCount() > 0;

    if (!job->KeepList) {
        Main.ListCache().ClearMessageList();
        S.FHoveredMsgIndex = -1;
        FImapFilterShownSig.clear();
    }
    S.FImapFilteredUids.clear();
    S.FImapFilteredFolder.clear();
    S.FImapFilteredTruncated = false;
    Main.btnPrevPage->setEnabled(false);
    Main.btnNextPage->setEnabled(false);
    Main.lblPageInfo->setText(QStringLiteral("Recherche des pièces jointes..."));
    // Marks a scan in progress for this load. It is reset to 0 by done, or below when the runner
    // does not start the job.
    S.FImapScanSeq = mySeq;

    // Still the list this scan works for, in the view it was started in.
    auto current = [this, AEntry, mySeq, folder = job->Folder] {
        return mySeq == S.FMsgLoadSeq && Main.SelectedMailboxEntry() == AEntry &&
               S.FCurrentFolderId.compare(folder, Qt::CaseInsensitive) == 0;
    };
    auto report = [this, AEntry, AExistsCount, current](const TImapAttachScanReport &r) {
        if (ApplicationTerminating())
            return;
        // Answers are stored even when the view has moved on, so a later scan of this folder does
        // not ask for them again.
        StoreImapAttachAnswers(S.FImapAttachCache, r.KeyBase, r.Answers);
        if (!current())
            return;
        if (r.Show && !r.Headers.isEmpty()) {
            S.FImapFilteredUids = r.Kept;
            Main.ShowImapPage(AEntry, 1, r.Headers, AExistsCount, true);
        }
        Main.btnPrevPage->setEnabled(false);
        Main.btnNextPage->setEnabled(false);
        Main.lblPageInfo->setText(QStringLiteral("Recherche des pièces jointes... %1 / %2").arg(r.Done).arg(r.Total));
    };
    auto work = [this, job, mySeq, report](TImapClient &c) {
        RunImapAttachScan(
            c, *job, [this, mySeq] { return S.FMsgLoadSeq.load() == mySeq; },
            [this, report](const TImapAttachScanReport &r) { CallOnThreadAndWait(&Main, [&] { report(r); }); });
    };
    auto done = [this, AEntry, AExistsCount, job, mySeq, autoReload, signature, current](TImapClient *AClient,
                                                                                     const QString &AErr) {
        // Cleared only when no later scan has set its own marker.
        if (S.FImapScanSeq == mySeq)
            S.FImapScanSeq = 0;
        if (!current() || !S.FCurrentFolderIsImap || S.FIsSearchMode)
            return;
        if (!AErr.isEmpty()) {
            Main.Log(QStringLiteral("Erreur recherche des pièces jointes (IMAP) : ") + AErr);
            Main.lblPageInfo->setText(QStringLiteral("Recherche des pièces jointes interrompue"));
            return;
        }
        // The worker session's preview cache goes to the main session only when that session
        // exists and no move or copy holds it.
        if (!AEntry->ImapOpBusy && AEntry->ImapClient && AClient)
            AEntry->ImapClient->CopyPreviewCacheFrom(AClient);
        S.FImapFilteredUids = job->FinalUids;
        S.FImapFilteredFolder = job->Folder;
        S.FImapFilteredTruncated = job->Truncated;
        // During an automatic reload with several rows selected, the list is not replaced: the
        // reload is deferred and only the count is shown.
        if (autoReload && Main.ListCache().ListSelectedCount() > 1) {
            S.FListReloadDeferred = true;
            Main.lblPageInfo->setText(Main.PageInfoText(int(S.FImapFilteredUids.size()), S.FImapFilteredTruncated));
            return;
        }
        // Recorded only when the page is actually shown, so the next scan with the same signature
        // keeps this list.
        FImapFilterShownSig = signature;
        const bool previous = S.FAutoReloadInProgress;
        // ShowImapPage sees the auto-reload state as it was when the scan began. The current value
        // is restored afterwards, also when ShowImapPage throws.
        S.FAutoReloadInProgress = autoReload;
        try {
            Main.ShowImapPage(AEntry, 1, job->FinalHeaders, AExistsCount, true);
        } catch (...) {
            S.FAutoReloadInProgress = previous;
            throw;
        }
        S.FAutoReloadInProgress = previous;
    };
    // When the runner refuses, the marker is cleared and false tells the caller to build the
    // filtered list synchronously.
    if (!Main.RunImapLoad(AEntry, [this, mySeq] { return mySeq == S.FMsgLoadSeq; }, work, done, false)) {
        S.FImapScanSeq = 0;
        return false;
    }
    return true;
}

bool TfrmMain::BeginAsyncImapAttachScan(TMailboxEntry *AEntry, int AExistsCount)
{
    return FImapAttachScan->BeginAsyncImapAttachScan(AEntry, AExistsCount);
}
