#pragma once
// The main window's roads to the compose window: a new message (the ribbon's
// "Nouveau", a "mailto:" link, a send-to request, the sender of the message
// on show), a reply to the sender or to all, a forward and a forward as
// attachment of the message selected in the list. It picks the sending
// account (never one the organisation forbids to send), prepares the draft
// on the server for Microsoft 365 mailboxes or writes the quote itself for
// IMAP and JMAP accounts, archive messages and messages the server cannot
// answer, and hands the result to the compose launcher. It also holds the
// reply popup of the ribbon, the copy commands of the reading pane's header
// and the reply mark of a row whose reply was sent.
//
// Every road reads the page row behind the selected line (subject, sender,
// folder, account), never the texts of the list's columns. User-interface
// thread only; server calls are synchronous under the hourglass, and their
// failures go to the main window's log.

#include "uMimeParser.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QMenu;
class TMailboxEntry;
class TMainState;
class TReadingPane;
class TfrmMain;
struct TComposeDraft;
struct TGraphComposeArgs;
struct TMessageRow;

class TComposeLaunch : public QObject
{
public:
    // Connects the ribbon's compose buttons and takes over the message
    // list's reply and forward keys, the "mailto:" and send-to requests.
    explicit TComposeLaunch(TfrmMain &AMain);
    ~TComposeLaunch() override;

    // The reading pane's header: a click on the sender writes to it, and the
    // sender, receiving address, recipients and subject have copy menus.
    void AttachToPane(TReadingPane &APane);

    // ---- Sending accounts ----
    TMailboxEntry *FirstSendableMailbox() const;
    bool HasSendableMailbox() const;
    // The selected account when it may send, else the first that may; none:
    // the notice "Impossible d'ouvrir AWHAT : aucune boîte ..." and nullptr.
    TMailboxEntry *PickSendingMailbox(const QString &AWhat);

    // ---- New messages ----
    void ComposeNewMessage(TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText,
                           const QString &ABccText, const QString &ASubject, const QString &ABodyHtml,
                           const QList<TMimePartInfo> &AAttachments);
    void ComposeFromMailtoUrl(const QString &AUrl);
    void ComposeFromMapiRequest(const QString &AFileName);
    void ComposeToAddress(const QString &AToText);
    void tbNewMailClick();

    // ---- Replies and forwards of the selected message ----
    void tbReplyClick();
    void miReplySenderClick() { ReplyOrForwardSelectedMessage(false, false); }
    void miReplyAllOptClick() { ReplyOrForwardSelectedMessage(true, false); }
    void tbForwardClick() { ReplyOrForwardSelectedMessage(false, true); }
    void tbForwardAttachClick();
    void ReplyOrForwardSelectedMessage(bool AReplyAll, bool AForward);
    void OpenReplyOrForwardForEntry(TMailboxEntry *AEntry, const QString &AMsgId, bool AReplyAll, bool AForward);
    void BuildManualReplyOrForwardDraft(TMailboxEntry *AEntry, const QString &AMsgId, bool AReplyAll,
                                        bool AForward);
    void BuildArchiveReplyOrForwardDraft(bool AReplyAll, bool AForward);
    void BuildImapReplyOrForwardDraft(bool AReplyAll, bool AForward);
    // The sent reply's row shows the reply mark (no reload).
    void MarkRowReplied(const QString &AMsgId);

    // ---- The reading pane's header ----
    void lblPrevFromClick();
    void miCopyAddressClick();
    void miCopyTitleClick();

    QMenu *pmReplyOptions = nullptr;
    QMenu *pmCopyAddress = nullptr, *pmCopyTitle = nullptr;

private:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    // The new-message road of "Nouveau" and of a message to an address.
    void NewMessageRoad(const QString &AToText, const QString &ANoAccountLine);
    // The page row of the selected line (the first one); false when none.
    bool SelectedRow(TMessageRow &ARow) const;
    // The account of a row: its own, else the selected one.
    TMailboxEntry *RowAccount(const TMessageRow &ARow) const;
    // True when a row is selected, has a message id and the account's main
    // session is free; else false, with the line that says why (none for an
    // empty id).
    bool ImapRowReady(TMailboxEntry *AEntry, bool AHasRow, const TMessageRow &ARow);
    // The raw message of an IMAP/JMAP row, its folder selected first.
    QByteArray FetchImapRow(TMailboxEntry *AEntry, const TMessageRow &ARow);
    TGraphComposeArgs GraphArgs(TMailboxEntry *AEntry, const TComposeDraft &ADraft, bool AWithFolder);
    void ShowGraphCompose(TMailboxEntry *AEntry, const TComposeDraft &ADraft, bool AWithFolder,
                          std::function<void()> AOnSent);
    // AQuotedBodyHtml: a reply's or forward's quote; ABodyHtml: a new
    // message's own text.
    void ShowImapCompose(TMailboxEntry *AEntry, const QString &ACaption, const QString &ASubject,
                         const QString &AToText, const QString &ACcText, const QString &ABccText,
                         const QString &AQuotedBodyHtml, const QList<TMimePartInfo> &AAttachments,
                         const QString &ABodyHtml = QString());
    // The sent callback of a Microsoft 365 reply.
    std::function<void()> RepliedCallback(const QString &AMsgId);
    void PopupCopyAddress(QLabel *ALabel, const QPoint &APos);

    TfrmMain &Main;
    TMainState &S;
    TReadingPane *FPane = nullptr;
    QLabel *FCopyAddressLabel = nullptr;
};
