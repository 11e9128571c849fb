#pragma once
// Opening messages of the main window's list in message windows of their
// own: by double click, by the "Ouvrir" button and its key (one window per
// selected message), or on the window's contacts section from the list's
// context menu. The loader follows the kind of folder on show (archive,
// IMAP/JMAP, Microsoft 365); the message is marked read where the account
// needs it and a requested read receipt is handed on. Drafts go to the
// compose window instead: a Microsoft 365 draft in its mailbox's drafts
// folder and any message of a JMAP account's drafts mailbox.
//
// Every road reads the page row behind the line (subject, sender, folder,
// account), never the texts of the columns. User-interface thread only; the
// servers are called synchronously under the hourglass. Failures go to the
// main window's log; a window that could not be filled is not shown.

#include "uMessageRow.h"
#include "uReadingWindow.h"

#include <QString>

#include <cstdint>

class TReadingPane;
class TfrmMain;
class TMainState;
class TMailboxEntry;

class TOpenMessage
{
public:
    // Takes the list's "MailOpen" command (the other commands go where they
    // went) and the "Ouvrir" button.
    TOpenMessage(TReadingPane &APane, TfrmMain &AMain);

    // One line of the list, by the kind of folder on show.
    void OpenMessageWindow(int ALine);
    void OpenArchiveMessageWindow(int ALine);
    // IMAP or JMAP: the window, then the message marked seen.
    void OpenImapMessageWindow(int ALine);
    // The folder on show is the drafts mailbox of the selected JMAP account.
    bool IsJmapDraftsFolder();
    void OpenJmapDraft(int ALine);
    // Microsoft 365: a draft of the drafts folder goes to the compose window,
    // any other message to a message window, then marked read.
    void OpenGraphMessageWindow(int ALine);
    // Shows a filled window (on its contacts section while asked) and
    // registers it; the window frees itself when closed.
    void ShowMailDetailWindow(TfrmMailDetail *ADetailForm);
    // Every selected line, in list order, after the bulk question.
    void OpenSelectedMessagesInWindows();
    void tbOpenClick() { OpenSelectedMessagesInWindows(); }
    // "Voir les contacts du message..." on ALine.
    void miViewContactsCtxClick(int ALine);

    // Set only while "Voir les contacts du message..." opens its window.
    bool FOpenDetailOnContacts = false;

private:
    // The IMAP or JMAP account of a line's row with its row and unread mark;
    // null for no such line or account, or (said in the log) a busy session.
    TMailboxEntry *ImapLineAccount(int ALine, TMessageRow &ARow, bool &AUnread);
    // The row's account, else the selected one.
    TMailboxEntry *RowAccount(const TMessageRow &ARow) const;
    // An IMAP message fetched (and marked seen) on the account's runner and
    // prepared on a background thread; its window shows once all is there.
    // False when the runner cannot take it (the window is not made then).
    bool OpenImapMessageInBackground(TMailboxEntry *AEntry, const TMessageRow &ARow, bool AUnread);
    // The bookkeeping once a window of an IMAP message shows: the account's
    // counters and the line read, or the failed mark in the log.
    void ImapMessageShownRead(uint64_t AEntryId, const TMessageRow &ARow, bool AUnread, const QString &AFolder,
                              const QString &ASeenError);
    void OpenGraphDraft(TMailboxEntry *AEntry, const QString &AMsgId, const TJson &AMessage);
    // The line shows read, the page row and the cached page too.
    void ShowLineRead(int ALine, const QString &AMsgId);
    TMailboxEntry *AccountById(uint64_t AInstanceId) const;

    TReadingPane &Pane;
    TfrmMain &Main;
    TMainState &S;
    TMailDetailAccountsPtr FAccounts;
};
