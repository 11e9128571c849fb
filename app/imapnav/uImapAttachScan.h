#pragma once
// The attachment filter of an IMAP folder. IMAP has no search key for "has an
// attachment", so the UIDs that pass the other filters are examined on the
// account's background runner, 25 per request, through their structure. The
// answers are remembered for the whole run per account, folder, UIDVALIDITY
// and UID (FImapAttachCache, shared with the message search), so a later scan
// asks only about new messages; the first page of matches is shown while the
// scan goes on.
//
// The work routine is a plain function of the session it runs on, so it is
// tested without a window; the window's side (start, progress, completion) is
// TMainImapAttachScan.

#include "uMainController.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class TImapClient;
class TMailboxEntry;
struct TImapMessageHeader;

using TAttachAnswers = QList<QPair<QString, bool>>;

// Above this many entries the has-attachment memory is emptied before a
// batch of answers is added.
constexpr int kImapAttachCacheLimit = 100000;
// At most this many UIDs are examined per scan, this many per request.
constexpr int kImapAttachScanLimit = 1000;
constexpr int kImapAttachBatch = 25;

// Account address, U+0001, folder name, U+0001: the start of every memory
// key of that folder.
QString ImapAttachPrefix(const QString &AEmail, const QString &AFolder);
// APrefix + UIDVALIDITY + U+0001, or empty when the server gives no
// UIDVALIDITY (then nothing is remembered).
QString ImapAttachKeyBase(const QString &APrefix, const QString &AUidValidity);
// The memory's entries whose key begins with APrefix (case-sensitive).
QHash<QString, bool> ImapAttachKnown(const QHash<QString, bool> &ACache, const QString &APrefix);
// Stores the answers under AKeyBase + UID (nothing when AKeyBase is empty),
// emptying the memory first when it holds more than the limit.
void StoreImapAttachAnswers(QHash<QString, bool> &ACache, const QString &AKeyBase, const TAttachAnswers &AAnswers);

// Runs AFunction on AContext's thread and waits until it has run. The wait
// ends without it when the call is dropped (AContext destroyed) or the
// application terminates, so a worker never holds up the end of the program.
// Only for workers: never called on AContext's own thread.
void CallOnThreadAndWait(QObject *AContext, std::function<void()> AFunction);

// ---- The scan's work ----

struct TImapAttachScanJob
{
    // Captured when the scan starts.
    QString Folder;
    QString Criteria = QStringLiteral("ALL");
    int AttachChoice = 1; // 1: with attachments, 2: without
    int PageSize = 25;
    bool WithPreview = false;
    bool KeepList = false;
    QString Prefix;
    QHash<QString, bool> Known;
    // Results: the matching UIDs newest first, the headers of the first page
    // (ascending UID order), and whether more UIDs than the limit passed.
    bool Truncated = false;
    QStringList FinalUids;
    QList<TImapMessageHeader> FinalHeaders;
};

// One progress report: the answers of the batch (and the key they belong
// under), whether the first page is to be shown, the headers and matching
// UIDs so far, and how many UIDs were examined of how many.
struct TImapAttachScanReport
{
    TAttachAnswers Answers;
    QString KeyBase;
    bool Show = false;
    QList<TImapMessageHeader> Headers;
    QStringList Kept;
    int Done = 0;
    int Total = 0;
};

// The scan on AClient. AWanted is asked before every batch: false stops the
// scan at once with empty results. AReport is the synchronous report.
void RunImapAttachScan(TImapClient &AClient, TImapAttachScanJob &AJob, const std::function<bool()> &AWanted,
                       const std::function<void(const TImapAttachScanReport &)> &AReport);

// ---- The window's side ----

class TMainImapAttachScan : public TMainController
{
public:
    TMainImapAttachScan(TfrmMain &AMain, TMainState &AState);

    // Starts the scan of the current folder on the account's runner; false
    // when the runner did not start it (the caller then builds the filtered
    // list synchronously).
    bool BeginAsyncImapAttachScan(TMailboxEntry *AEntry, int AExistsCount);

    // What the list shows: account, U+0001, folder, U+0001, criteria, U+0001,
    // attachment choice.
    QString FImapFilterShownSig;
};
