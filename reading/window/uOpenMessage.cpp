/*
 * Opens list messages in their own detail windows, choosing the path by the kind of folder shown.
 * Archive folders load through the account's EWS client, IMAP folders fetch in the background when
 * the runner takes the load, JMAP and Graph drafts go back to the compose window, and Graph
 * messages come with their attachments and meeting status. TOpenMessage joins the main window's
 * command chain and open button when built and reads the shared state S for the current folder.
 * Once a window is shown the message is marked read on the server, then in the list row and cached
 * page, with unread counts adjusted.
 */
#include "uOpenMessage.h"
#include "ServiceCommon.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uComposeLaunchLogic.h"
#include "uComposeLauncher.h"
#include "uDataStore.h"
#include "uImapClient.h"
#include "uJmapImapAdapter.h"
#include "uMailboxTypes.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageDisplay.h"
#include "uMimeParser.h"
#include "uReadReceipt.h"
#include "uReadingPane.h"
#include "uReadingWindowOpen.h"
#include "uRecipientAddresses.h"
#include "uSaveExport.h"
#include "uWindowRegistry.h"

#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>

namespace {

const QString kDraftCaption = QStringLiteral("Brouillon");

// The recipients member of a Graph message as "Name <address>; ...".
QString Recipients(const TJson &AMessage, const char *AMember)
{
    // A missing member gives empty text.
    const auto it = AMessage.find(AMember);
    return it != AMessage.end() ? RecipientsToText(&*it) : QString();
}

} // namespace

// The accounts source holds the main window through a QPointer, so it yields null once that window
// is destroyed.
TOpenMessage::TOpenMessage(TReadingPane &APane, TfrmMain &AMain)
    : Pane(APane), Main(AMain), S(AMain.SharedState()),
      FAccounts(MainWindowMailAccounts([main = QPointer<TfrmMain>(&AMain)] { return main.data(); }))
{
    // Wraps the previous handler: "MailOpen" is handled here and every other command goes to the
    // captured one; this is captured raw, so the handler must not run after this object is gone.
    Main.Services().RunMessageCommand = [this, other = Main.Services().RunMessageCommand](const QString &ACommand) {
        if (ACommand == QLatin1String("MailOpen"))
            OpenSelectedMessagesInWindows();
        else if (other)
            other(ACommand);
    };
    // The button may be absent; Main is the context, so the connection ends with the main window.
    if (Main.btnOpen)
        QObject::connect(Main.btnOpen, &QToolButton::clicked, &Main, [this] { tbOpenClick(); });
}

TMailboxEntry *TOpenMessage::RowAccount(const TMessageRow &ARow) const
{
    // A row from a search over several mailboxes carries its account; other rows fall back to the
    // selected one.
    return ARow.Mailbox ? ARow.Mailbox : Main.SelectedMailboxEntry();
}

void TOpenMessage::ShowLineRead(int ALine, const QString &AMsgId)
{
    Main.MessageList().SetLineUnread(ALine, false);
    Main.ClearUnreadInCache(AMsgId);
    // The model and cache are cleared first, then the viewport repainted so the change shows at
    // once.
    Main.lvMessages->viewport()->update();
}

// ---- Choosing the road ----------------------------------------------------------

void TOpenMessage::OpenMessageWindow(int ALine)
{
    // EWS folders are checked first, then IMAP ones, which include JMAP accounts; only then the
    // selected Graph account, and with none of these nothing opens.
    if (S.FCurrentFolderIsEws) {
        OpenArchiveMessageWindow(ALine);
        return;
    }
    if (S.FCurrentFolderIsImap) {
        if (IsJmapDraftsFolder())
            OpenJmapDraft(ALine);
        else
            OpenImapMessageWindow(ALine);
        return;
    }
    const TMailboxEntry *selected = Main.SelectedMailboxEntry();
    // This needs the selected account's client; the row's own account is worked out later.
    if (selected && selected->Client)
        OpenGraphMessageWindow(ALine);
}

void TOpenMessage::ShowMailDetailWindow(TfrmMailDetail *ADetailForm)
{
    // Set before show, so the window opens on its contacts section.
    if (FOpenDetailOnContacts)
        ADetailForm->ShowContactsSection();
    // The window deletes itself on close; the caller no longer owns it after this call.
    ADetailForm->setAttribute(Qt::WA_DeleteOnClose);
    ADetailForm->show();
    RegisterOpenWindow(ADetailForm);
}

void TOpenMessage::OpenSelectedMessagesInWindows()
{
    // One confirmation covers the whole selection; each line then takes its own path.
    if (!Main.ConfirmBulkAction(QStringLiteral("ouvrir une fenetre pour chacun des")))
        return;
    for (int line : Main.MessageList().SelectedLines())
        OpenMessageWindow(line);
}

void TOpenMessage::miViewContactsCtxClick(int ALine)
{
    // A negative line means no row was hit.
    if (ALine < 0)
        return;
    FOpenDetailOnContacts = true;
    // The guard clears the flag when this function returns, even by exception, so only this open
    // starts on contacts; a background IMAP open copies it before then.
    const auto cleared = qScopeGuard([this] { FOpenDetailOnContacts = false; });
    OpenMessageWindow(ALine);
}

// ---- Archive --------------------------------------------------------------------

void TOpenMessage::OpenArchiveMessageWindow(int ALine)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageRow row;
    bool unread = false;
    QString itemId, changeKey;
    // Needs an EWS client, a readable row, and a message id that SplitEwsKey splits into item id
    // and change key; otherwise nothing happens.
    if (!entry || !entry->EwsClient || !Pane.LineRow(ALine, row, unread) || !SplitEwsKey(row.MsgId, itemId, changeKey))
        return;
    TWaitCursor wait;
    try {
        // Held by unique_ptr until shown, so a throwing load frees the window; no read marking
        // follows on this path.
        auto window = std::make_unique<TfrmMailDetail>(FAccounts);
        window->LoadFromEws(entry->Email, itemId, changeKey);
        ShowMailDetailWindow(window.release());
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur ouverture message (archive) : ") + ServiceFailureText(e));
    }
}

// ---- IMAP and JMAP --------------------------------------------------------------

TMailboxEntry *TOpenMessage::ImapLineAccount(int ALine, TMessageRow &ARow, bool &AUnread)
{
    if (!Pane.LineRow(ALine, ARow, AUnread))
        return nullptr;
    TMailboxEntry *entry = RowAccount(ARow);
    if (!entry || !entry->IsImapAccount() || ARow.MsgId.isEmpty())
        return nullptr;
    // An operation already running on the account's IMAP session blocks the open, with the busy
    // line logged.
    if (entry->ImapOpBusy.load()) {
        Main.Log(kImapBusyLine);
        return nullptr;
    }
    return entry;
}

void TOpenMessage::OpenImapMessageWindow(int ALine)
{
    TMessageRow row;
    bool unread = false;
    TMailboxEntry *entry = ImapLineAccount(ALine, row, unread);
    if (!entry)
        return;
    // An IMAP account's message comes in the background; a JMAP account's,
    // and one the runner cannot take, on the main session.
    if (!entry->IsJmapAccount && OpenImapMessageInBackground(entry, row, unread))
        return;
    const QString uid = row.MsgId;
    TWaitCursor wait;
    try {
        const QString folder = RowMimeFolder(row.ParentFolderId, S.FCurrentFolderId);
        // The folder is selected on the main session before the synchronous load.
        SelectImapMessageFolder(Main, entry, folder);
        auto window = std::make_unique<TfrmMailDetail>(FAccounts);
        window->LoadFromImap(entry->Email, folder, uid, row.Subject, row.FromName, row.Received);
        ShowMailDetailWindow(window.release());
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur ouverture message (IMAP) : ") + ServiceFailureText(e));
        // A failed load skips marking read.
        return;
    }
    try {
        // Seen is set only after the window is shown; a failure keeps the window and logs.
        entry->ImapClient->SetSeen(uid, true);
        if (unread) {
            Main.AdjustUnreadCounts(-1, 0);
            Main.DecrementNewSinceVisit(entry, uid, QString());
        }
        // The page row and the cached page too, so a rebuilt list shows it read.
        ShowLineRead(ALine, uid);
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Message ouvert (IMAP), mais échec du marquage \"lu\" : ") + ServiceFailureText(e));
    }
}

TMailboxEntry *TOpenMessage::AccountById(uint64_t AInstanceId) const
{
    // Accounts are found again by InstanceId, so one removed while work ran gives null.
    for (const auto &e : S.FMailboxes)
        if (e && e->InstanceId == AInstanceId)
            return e.get();
    return nullptr;
}

namespace {

// A window made before its message is there: freed unless it was shown.
struct TPendingWindow
{
    // A QPointer reads null once the window is deleted elsewhere, so neither the destructor nor
    // the callbacks touch a freed window.
    QPointer<TfrmMailDetail> Window;
    bool Shown = false;
    // Runs when the last shared copy held by the callbacks goes; deleteLater defers the deletion
    // to the event loop.
    ~TPendingWindow()
    {
        if (Window && !Shown)
            Window->deleteLater();
    }
};

struct TFetchedMessage
{
    QByteArray Mime;
    QString UidValidity;
    QString SeenError; // the message came but could not be marked seen
};

} // namespace

bool TOpenMessage::OpenImapMessageInBackground(TMailboxEntry *AEntry, const TMessageRow &ARow, bool AUnread)
{
    const QString folder = RowMimeFolder(ARow.ParentFolderId, S.FCurrentFolderId);
    const QString uid = ARow.MsgId;
    // Made now (hidden) for the folder and the address of its inline images.
    auto pending = std::make_shared<TPendingWindow>();
    pending->Window = new TfrmMailDetail(FAccounts);
    // Taken from the widget now, so the background parse needs only this copy.
    const TMessagePageTarget target = pending->Window->PageTarget();
    // Copied now because the caller's guard clears the flag long before the fetch ends.
    const bool onContacts = FOpenDetailOnContacts;
    const uint64_t entryId = AEntry->InstanceId;
    const QString email = AEntry->Email;
    auto fetched = std::make_shared<TFetchedMessage>();

    // Runs on the IMAP session handed over by RunImapLoad: selects the folder if needed, reads
    // UIDVALIDITY, fetches the whole message and marks it seen; a seen failure is recorded, not
    // thrown, so the message still opens.
    auto work = [fetched, folder, uid](TImapClient &c) {
        c.SelectIfNeeded(folder);
        fetched->UidValidity = c.SelectedUidValidity();
        fetched->Mime = c.FetchMessageMimeBytes(uid, QString(), 0);
        fetched->SeenError.clear();
        try {
            c.SetSeen(uid, true);
        } catch (const std::exception &e) {
            fetched->SeenError = ServiceFailureText(e);
        }
    };
    auto done = [this, pending, fetched, folder, uid, ARow, AUnread, target, onContacts, entryId,
                 email](TImapClient *, const QString &AErr) {
        // The window was destroyed meanwhile: nothing to show.
        if (!pending->Window)
            return;
        if (!AErr.isEmpty()) {
            // Deleted at once; the QPointer then reads null, so TPendingWindow does not delete it
            // again.
            delete pending->Window.data();
            Main.Log(QStringLiteral("Erreur ouverture message (IMAP) : ") + AErr);
            return;
        }
        // The parsing of a big message takes its time: away from the interface.
        auto display = std::make_shared<TMimeDisplay>();
        // The first lambda moves the bytes out of fetched into the parse, leaving Mime empty; the
        // second fills and shows the window.
        Main.Background().StartCounted(
            [display, fetched, target] {
                *display = PrepareMimeDisplay(std::exchange(fetched->Mime, QByteArray()), target);
            },
            [this, pending, display, fetched, folder, uid, ARow, AUnread, onContacts, entryId, email] {
                // When the window is gone or the application is closing nothing is shown, and
                // TPendingWindow frees a still-hidden window.
                if (!pending->Window || ApplicationTerminating())
                    return;
                TfrmMailDetail *window = pending->Window;
                try {
                    // The UIDVALIDITY read with the message goes to the window with it.
                    window->LoadFromImapPrepared(email, folder, uid, fetched->UidValidity, ARow.Subject,
                                                 ARow.FromName, ARow.Received, std::move(*display));
                } catch (const std::exception &e) {
                    delete window;
                    Main.Log(QStringLiteral("Erreur ouverture message (IMAP) : ") + ServiceFailureText(e));
                    return;
                }
                // Marked shown first so the holder no longer frees it; from here the window
                // deletes itself on close.
                pending->Shown = true;
                // The flag copied at the start is restored only for this ShowMailDetailWindow
                // call, then cleared by the guard.
                FOpenDetailOnContacts = onContacts;
                const auto cleared = qScopeGuard([this] { FOpenDetailOnContacts = false; });
                ShowMailDetailWindow(window);
                ImapMessageShownRead(entryId, ARow, AUnread, folder, fetched->SeenError);
            });
    };
    // On refusal the caller loads on the main session instead.
    if (!Main.RunImapLoad(AEntry, [] { return true; }, work, done, false))
        return false; // the pending window goes with its last reference
    return true;
}

void TOpenMessage::ImapMessageShownRead(uint64_t AEntryId, const TMessageRow &ARow, bool AUnread,
                                        const QString &AFolder, const QString &ASeenError)
{
    // When seen failed, counts and the list keep the message unread, as it stays on the server.
    if (!ASeenError.isEmpty()) {
        Main.Log(QStringLiteral("Message ouvert (IMAP), mais échec du marquage \"lu\" : ") + ASeenError);
        return;
    }
    // The account may have been removed while the message loaded.
    TMailboxEntry *entry = AccountById(AEntryId);
    if (!entry)
        return;
    // The list row is touched only while the list still shows this account's same IMAP folder
    // outside a search.
    const bool sameList = entry == Main.SelectedMailboxEntry() && S.FCurrentFolderIsImap && !S.FIsSearchMode
                          && RowMimeFolder(ARow.ParentFolderId, S.FCurrentFolderId) == AFolder;
    if (AUnread) {
        // Counts of the shown account are adjusted locally; another account's are recounted.
        if (entry == Main.SelectedMailboxEntry()) {
            Main.AdjustUnreadCounts(-1, 0);
            Main.DecrementNewSinceVisit(entry, ARow.MsgId, QString());
        } else {
            Main.RefreshUnreadCount();
        }
    }
    // The line, the page row and the cached page, when the list still shows them.
    const int line = sameList && Main.lvMessages ? Main.lvMessages->Model()->LineOfMsgId(ARow.MsgId) : -1;
    if (line >= 0)
        ShowLineRead(line, ARow.MsgId);
}

bool TOpenMessage::IsJmapDraftsFolder()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->IsJmapAccount || !S.FCurrentFolderIsImap)
        return false;
    // The drafts folder name comes from the JMAP adapter behind the IMAP client; any other client
    // type gives false.
    auto *adapter = dynamic_cast<TJmapImapAdapter *>(entry->ImapClient.get());
    return adapter && SameTextAscii(S.FCurrentFolderId, adapter->FindDraftsFolderName());
}

void TOpenMessage::OpenJmapDraft(int ALine)
{
    TMessageRow row;
    bool unread = false;
    TMailboxEntry *entry = ImapLineAccount(ALine, row, unread);
    if (!entry)
        return;
    TWaitCursor wait;
    try {
        // All synchronous on the main session: connect if needed, fetch, parse.
        Main.EnsureImapConnected(entry);
        const QByteArray mime = entry->ImapClient->FetchMessageMimeBytes(row.MsgId, QString(), 0);
        QString html;
        const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
        TImapComposeArgs args;
        // Non-inline parts become the draft's attachments; inline ones go into the body as data
        // URLs.
        for (const TMimePartInfo &p : parts)
            if (!p.IsInline)
                args.InitialAttachments.append(p);
        // Remote images keep their addresses: saving the draft again must not
        // replace them; the editor is the one that keeps them from loading.
        args.QuotedBodyHtml = SanitizeHtml(InlineCidPartsAsDataUrls(html, parts));
        args.ImapEntry = entry;
        args.Caption = kDraftCaption;
        args.Subject = DecodeMimeWords(RawHeaderValue(mime, QStringLiteral("Subject")));
        args.ToText = DecodeMimeWords(RawHeaderValue(mime, QStringLiteral("To")));
        args.CcText = DecodeMimeWords(RawHeaderValue(mime, QStringLiteral("Cc")));
        args.BccText = DecodeMimeWords(RawHeaderValue(mime, QStringLiteral("Bcc")));
        args.Mailboxes = &S.FMailboxes;
        // The server id with ResumeDraft makes the compose window continue this draft.
        args.ServerDraftId = row.MsgId;
        args.ResumeDraft = true;
        ComposeLauncher().ShowCompose(args);
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur ouverture du brouillon JMAP : ") + ServiceFailureText(e));
    }
}

// ---- Microsoft 365 --------------------------------------------------------------

void TOpenMessage::OpenGraphDraft(TMailboxEntry *AEntry, const QString &AMsgId, const TJson &AMessage)
{
    TGraphComposeArgs args;
    args.Client = AEntry->Client;
    args.UserEmail = AEntry->Email;
    args.DraftId = AMsgId;
    args.Caption = kDraftCaption;
    args.Subject = JsonStr(AMessage, QStringLiteral("subject"), QString());
    args.ToText = Recipients(AMessage, "toRecipients");
    args.CcText = Recipients(AMessage, "ccRecipients");
    args.BccText = Recipients(AMessage, "bccRecipients");
    // Like a JMAP draft: no script reaches the editor, remote images keep
    // their addresses.
    args.QuotedBodyHtml = SanitizeHtml(JsonStr(AMessage, QStringLiteral("body.content"), QString()));
    args.Mailboxes = &S.FMailboxes;
    // With DraftId set, the compose window continues the server draft; the current folder goes
    // along.
    args.ResumeExistingDraft = true;
    args.CurrentFolderId = S.FCurrentFolderId;
    args.CurrentFolderLabel = S.FCurrentFolderLabel;
    ComposeLauncher().ShowCompose(args);
}

void TOpenMessage::OpenGraphMessageWindow(int ALine)
{
    TMessageRow row;
    bool unread = false;
    if (!Pane.LineRow(ALine, row, unread))
        return;
    // A search over several mailboxes: the row's own account.
    TMailboxEntry *entry = RowAccount(row);
    // The row's account is used only if it has a Graph client; otherwise the selected one.
    if (!entry || !entry->Client)
        entry = Main.SelectedMailboxEntry();
    if (!entry || !entry->Client || row.MsgId.isEmpty())
        return;
    TGraphClient *client = entry->Client;
    const QString box = entry->Email;
    const QString id = row.MsgId;
    TWaitCursor wait;
    try {
        // Runs before the fetch, even when the fetch then fails.
        Main.ResetNewSinceVisit();
        const TGraphJsonPtr fetched = client->GetMessage(
            box, id,
            QStringLiteral("subject,from,toRecipients,ccRecipients,bccRecipients,receivedDateTime,body,bodyPreview,"
                           "internetMessageHeaders,isDraft,isReadReceiptRequested,internetMessageId,importance,"
                           "parentFolderId"),
            QString());
        // A null result becomes an empty object, so every read below gets its default.
        const TJson message = fetched ? *fetched : TJson::object();
        const bool receiptRequested = JsonBool(message, QStringLiteral("isReadReceiptRequested"), false);
        const QString internetId = JsonStr(message, QStringLiteral("internetMessageId"), QString());
        const QString subject = JsonStr(message, QStringLiteral("subject"), QString());
        const QString senderAddress = JsonStr(message, QStringLiteral("from.emailAddress.address"), QString());
        const QString senderName = JsonStr(message, QStringLiteral("from.emailAddress.name"), QString());

        // A draft opens in compose only when it sits in the account's drafts folder; elsewhere it
        // opens as a message.
        if (JsonBool(message, QStringLiteral("isDraft"), false)) {
            const QString drafts = Main.DraftsFolderId(entry);
            if (!drafts.isEmpty()
                && SameTextAscii(drafts, JsonStr(message, QStringLiteral("parentFolderId"), QString()))) {
                OpenGraphDraft(entry, id, message);
                return;
            }
        }

        const TGraphJsonPtr attachmentRoot = client->GetAttachments(box, id);
        const TJson *attachments = nullptr;
        // Attachments stay null unless the response holds a "value" array; the pointer stays valid
        // while attachmentRoot lives.
        if (attachmentRoot && attachmentRoot->is_object()) {
            const auto it = attachmentRoot->find("value");
            if (it != attachmentRoot->end() && it->is_array())
                attachments = &*it;
        }
        QString meetingId;
        // Its own try: a failure only logs, and the message opens without a meeting id.
        try {
            const TGraphJsonPtr meeting =
                client->GetMessage(box, id, QStringLiteral("microsoft.graph.eventMessage/meetingMessageType"),
                                   QStringLiteral("microsoft.graph.eventMessage/event($select=id)"));
            // Only a meeting request yields the event id.
            if (meeting && SameTextAscii(JsonStr(*meeting, QStringLiteral("meetingMessageType"), QString()),
                                         QStringLiteral("meetingRequest")))
                meetingId = JsonStr(*meeting, QStringLiteral("event.id"), QString());
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Statut de réunion indisponible : ") + ServiceFailureText(e));
        }

        auto window = std::make_unique<TfrmMailDetail>(FAccounts);
        window->LoadFromJson(message, attachments, box, id, meetingId);
        ShowMailDetailWindow(window.release());

        // The request flag is cleared on the server only for a message that was unread, before it
        // is marked read.
        if (unread && receiptRequested) {
            try {
                client->SetMessageReadReceiptRequested(box, id, false);
            } catch (const std::exception &e) {
                Main.Log(QStringLiteral("Echec desarmement isReadReceiptRequested : ") + ServiceFailureText(e));
            }
        }
        // Marking read comes after the window is shown; a failure logs and keeps the window.
        try {
            client->SetMessageRead(box, id, true);
            if (unread) {
                if (entry == Main.SelectedMailboxEntry()) {
                    Main.AdjustUnreadCounts(-1, 0);
                    Main.DecrementNewSinceVisit(entry, id, row.ReceivedRaw);
                } else {
                    Main.RefreshUnreadCount();
                }
            }
            ShowLineRead(ALine, id);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Message ouvert, mais echec du marquage \"lu\" : ") + ServiceFailureText(e));
        }
        // Only for a message that was unread, using the flag as it was read before being cleared.
        if (unread) {
            try {
                HandleReadReceiptRequest(client, box, id, internetId, subject, senderAddress, entry->DisplayName,
                                         senderName, receiptRequested);
            } catch (const std::exception &e) {
                Main.Log(QStringLiteral("Echec envoi accuse de lecture : ") + ServiceFailureText(e));
            }
        }
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur ouverture message : ") + ServiceFailureText(e));
    }
}
