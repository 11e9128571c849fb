#pragma once
// The "Recherche" tab of the ribbon: searches the messages of one account and
// shows the hits in the message list in place of a folder (search mode, no
// paging). Microsoft 365 accounts are searched by Graph (one page of hits),
// archive folders by EWS, IMAP and JMAP accounts through their mail session:
// in the background on the account's spare session with the hits shown as
// they arrive, or on the user-interface thread (JMAP accounts, every folder
// of an account, a busy main session).
//
// The background search's work is a plain function of its session, tested
// without a window.

#include "uImapAttachScan.h"
#include "uMainController.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class TMailboxEntry;
struct TImapMessageHeader;

// Hits are fetched in batches that start at 25 and double up to 200.
constexpr int kImapSearchFirstBatch = 25;
constexpr int kImapSearchMaxBatch = 200;
// Attachment flags of the hits are asked 25 at a time.
constexpr int kImapSearchFlagChunk = 25;

// ---- The background search's work ----

struct TImapSearchJob
{
    // Captured when the search starts.
    QString Folder;
    QString Query;
    bool Fast = false;               // subject or sender, else the whole text
    bool NeedStructureFirst = false; // the list's attachment filter is set
    QString Prefix;                  // ImapAttachPrefix of the account and folder
    QHash<QString, bool> Known;      // remembered answers of that folder
    // Results: how many UIDs matched, the headers fetched so far.
    int Found = 0;
    QList<TImapMessageHeader> Headers;
};

// One progress report. ShowRows false: only attachment answers to remember.
struct TImapSearchReport
{
    QString Status;
    bool ShowRows = true;
    QList<TImapMessageHeader> Shown;
    TAttachAnswers Flags;
    QString Base; // key base of Flags, empty when nothing is to be remembered
};

// The search on AClient. AWanted is asked before every batch and chunk:
// false ends the work. AReport is the synchronous report.
void RunImapSearch(TImapClient &AClient, TImapSearchJob &AJob, const std::function<bool()> &AWanted,
                   const std::function<void(const TImapSearchReport &)> &AReport);

// ---- The window's side ----

class TMainMessageSearch : public TMainController
{
public:
    TMainMessageSearch(TfrmMain &AMain, TMainState &AState);

    // The buttons, Enter in the search box and the account choice.
    void Connect();

    void btnSearchClick();
    void btnClearSearchClick();
    void cboSearchMailboxChange();
    void FillSearchMailboxes();
    void SelectSearchMailbox(TMailboxEntry *AEntry);
    void UpdateImapSearchControlsState();
    // IMAP or JMAP search; in the background when the folder is set, the
    // account is not JMAP and its main session is free.
    void ExecuteImapSearch(TMailboxEntry *AEntry, const QString &AQuery, const QString &AFolder,
                           const QString &AScopeLabel, bool AFast);
    bool BeginAsyncImapSearch(TMailboxEntry *AEntry, const QString &AQuery, const QString &AFolder,
                              const QString &AScopeLabel, bool AFast);

    // The account chosen in the account list, nullptr when none.
    TMailboxEntry *ChosenMailbox() const;

private:
    // The list emptied and shown as IMAP search results: label, first page, no paging.
    void EnterImapSearchMode(const QString &AQuery, const QString &AScopeLabel);
    void SearchArchive(TMailboxEntry *AEntry, const QString &ATerm);
    void SearchGraph(TMailboxEntry *AEntry, const QString &ATerm, const QString &AFolder, const QString &AScope);
    TMailboxEntry *FindByInstanceId(uint64_t AId) const;

    // The label of the folder searched, kept while its hits are shown.
    QString FFolderLabel;
};
