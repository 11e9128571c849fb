#pragma once
// IMAP and JMAP folders in the message list: opening a folder at page 1 (in
// the background on the account's runner when the user clicked it, else on
// the account's main session), loading one page synchronously, and showing a
// page of headers or of search results newest first. Without a list filter a
// page is a range of sequence numbers counted down from the folder's message
// count; with one, a slice of the filtered UID list.

#include "uMainController.h"

#include <QList>
#include <QString>

class TMailboxEntry;
struct TImapMessageHeader;

class TMainImapPages : public TMainController
{
public:
    TMainImapPages(TfrmMain &AMain, TMainState &AState);

    void LoadImapFolder(const QString &AFolder, const QString &ALabel);
    void FetchImapPage(int APage);
    // The page buttons: ADelta pages from the page on show, or from the page
    // a turn still under way goes to. The page is loaded on the account's
    // runner, off the interface thread; on the main session (FetchImapPage)
    // when the runner cannot take it (a JMAP account, a busy account, a
    // filtered list still to be built).
    void TurnImapPage(int ADelta);
    // A page turn of the list on show is under way.
    bool PageTurnPending() const;
    void ShowImapPage(TMailboxEntry *AEntry, int APage, const QList<TImapMessageHeader> &AHeaders, int ATotal,
                      bool AClientFiltered);
    void ShowImapSearchRows(TMailboxEntry *AEntry, const QString &AFolder,
                            const QList<TImapMessageHeader> &AHeaders);

private:
    // Stores the inbox's UIDNEXT as the last visit on the main session
    // (synchronous opening of "INBOX"); every failure is ignored.
    void NoteInboxVisit(TMailboxEntry *AEntry);
    bool BeginAsyncPageTurn(TMailboxEntry *AEntry, int APage, bool AFiltered);

    // The turn under way: the list load it belongs to and its page.
    int FTurnSeq = -1;
    int FTurnPage = 0;
};
