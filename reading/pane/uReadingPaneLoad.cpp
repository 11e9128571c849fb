// The three loaders of the reading pane: Microsoft 365 (Graph, in background
// jobs), archive folders (EWS, on the user-interface thread behind the
// please-wait box) and IMAP/JMAP folders (fetched on the account's spare
// session, or for JMAP on the main one, then parsed for display in a
// background job; the interface only fills the pane).

#include "uReadingPane.h"
#include "ServiceCommon.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageDisplay.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uMimeParser.h"
#include "uPaneAttachments.h"
#include "uPreviewHtml.h"
#include "uReadReceipt.h"
#include "uReadingLogic.h"
#include "uRecipientAddresses.h"
#include "uSaveExport.h"

#include <QApplication>
#include <QLabel>

namespace {

// The hourglass and the please-wait box while a load blocks the window.
class TBusyScope
{
public:
    // Shows the wait cursor and the loading box for as long as the scope lives. The destructor
    // undoes both in reverse order, including on return or exception.
    TBusyScope(TfrmMain &AMain, const QString &AText) : FMain(AMain)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FMain.Services().ShowLoadingBox(&FMain, AText);
    }
    ~TBusyScope()
    {
        FMain.Services().HideLoadingBox();
        QApplication::restoreOverrideCursor();
    }

private:
    TfrmMain &FMain;
};

// Base64 text cut into 76-character lines joined by CRLF. For example, 200 bytes give 268
// characters: lines of 76, 76, 76 and 40 with three CRLFs, 274 in all. The reserve adds 2 bytes
// per 76 characters, which is size/38.
QString Base64Lines(const QByteArray &AData)
{
    const QByteArray flat = AData.toBase64();
    QByteArray out;
    out.reserve(flat.size() + flat.size() / 38 + 2);
    for (qsizetype i = 0; i < flat.size(); i += 76) {
        if (i)
            out += "\r\n";
        out += flat.mid(i, 76);
    }
    return QString::fromLatin1(out);
}

} // namespace

// State of one Graph preview, shared through a shared_ptr by a chain of background jobs and their
// completion functions. Each step fills fields that later steps read.
struct TReadingPane::TGraphLoad
{
    TGraphClient *Client = nullptr;
    TMailboxEntry *Mailbox = nullptr;
    QString UserEmail, MailboxName, MsgId;
    bool WasUnread = false;
    // Seq is the value of S.FPreviewSeq at the start; the load is current while the two are equal.
    // ReadSeq is S.FUserReadStateSeq at the start. If that counter has moved, the message is not
    // marked read, neither locally nor on the server.
    int Seq = 0, ReadSeq = 0;

    TGraphJsonPtr FullMsg, AttachRoot;
    QString MeetingId, ErrMsg, EventErr;
    bool Shown = false;
    bool ReceiptRequested = false;
    QString ReceiptMessageId, Subject, SenderAddress, SenderName, SizeText;
    bool SizeKnown = false;
};

// CreateBrowser runs before the folder kind is checked, so all three loaders find the browser in
// place.
void TReadingPane::LoadPreviewForItem(int ALine)
{
    CreateBrowser();
    if (S.FCurrentFolderIsEws) {
        LoadEwsArchivePreview(ALine);
        return;
    }
    if (S.FCurrentFolderIsImap) {
        LoadImapPreview(ALine);
        return;
    }
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageRow row;
    bool wasUnread = false;
    if (!entry || !entry->Client || !LineRow(ALine, row, wasUnread))
        return;
    Main.ResetNewSinceVisit();
    const QString key = row.MsgId;
    // Selecting the message already in the pane loads nothing.
    if (key == FLastPreviewMsgId)
        return;
    ClearPreview();
    FLastPreviewMsgId = key;
    // The loading page stays until GraphLoadFetched shows the message or the error page.
    ShowPreviewHtml(kPreviewLoadingPage);
    StartGraphPreviewLoad(entry->Client, entry, entry->Email, key, wasUnread);
}

bool TReadingPane::GraphLoadCurrent(const TGraphLoad &ALoad) const
{
    return ALoad.Seq == S.FPreviewSeq.load();
}

// Fetches the message, its meeting link and its attachments in a background job. Each request runs
// only while the load is still current. The completion function then hands the result to
// GraphLoadFetched.
void TReadingPane::StartGraphPreviewLoad(TGraphClient *AClient, TMailboxEntry *AMailbox, const QString &AUserEmail,
                                         const QString &AMsgId, bool AWasUnread)
{
    auto load = std::make_shared<TGraphLoad>();
    load->Client = AClient;
    load->Mailbox = AMailbox;
    load->UserEmail = AUserEmail;
    load->MailboxName = AMailbox ? AMailbox->DisplayName : QString();
    load->MsgId = AMsgId;
    load->WasUnread = AWasUnread;
    load->Seq = S.FPreviewSeq.load();
    load->ReadSeq = S.FUserReadStateSeq.load();
    Main.Background().StartCounted(
        [this, load] {
            TGraphLoad &l = *load;
            try {
                if (!GraphLoadCurrent(l))
                    return;
                l.FullMsg = l.Client->GetMessage(
                    l.UserEmail, l.MsgId,
                    QStringLiteral("subject,from,toRecipients,ccRecipients,receivedDateTime,body,bodyPreview,"
                                   "categories,isReadReceiptRequested,internetMessageId,importance"),
                    QString());
                if (GraphLoadCurrent(l)) {
                    try {
                        // Asks separately whether the message is a meeting request. A failure here
                        // is kept in EventErr and does not stop the preview.
                        TGraphJsonPtr meeting = l.Client->GetMessage(
                            l.UserEmail, l.MsgId, QStringLiteral("microsoft.graph.eventMessage/meetingMessageType"),
                            QStringLiteral("microsoft.graph.eventMessage/event($select=id)"));
                        // MeetingId is set only for a "meetingRequest" whose expanded event is a
                        // JSON object.
                        if (meeting
                            && JsonStr(*meeting, QStringLiteral("meetingMessageType"), QString())
                                       .compare(QLatin1String("meetingRequest"), Qt::CaseInsensitive)
                                   == 0
                            && meeting->contains("event") && (*meeting)["event"].is_object())
                            l.MeetingId = JsonStr((*meeting)["event"], QStringLiteral("id"), QString());
                    } catch (const std::exception &e) {
                        l.EventErr = ServiceFailureText(e);
                    }
                }
                if (GraphLoadCurrent(l)) {
                    l.AttachRoot = l.Client->GetAttachments(l.UserEmail, l.MsgId);
                    // A null result becomes an empty object. A non-null AttachRoot therefore marks
                    // a load whose fetches all ran.
                    if (!l.AttachRoot)
                        l.AttachRoot = std::make_unique<TJson>(TJson::object());
                }
            } catch (const std::exception &e) {
                l.ErrMsg = ServiceFailureText(e);
            }
        },
        [this, load] { GraphLoadFetched(load); });
}

void TReadingPane::GraphLoadFetched(const std::shared_ptr<TGraphLoad> &ALoad)
{
    TGraphLoad &l = *ALoad;
    // A load that went stale before it had everything touches nothing.
    if (l.ErrMsg.isEmpty() && !l.AttachRoot)
        return;
    // The load also counts as stale when another mailbox has been selected since it started.
    if (ApplicationTerminating() || !GraphLoadCurrent(l) || Main.SelectedMailboxEntry() != l.Mailbox)
        return;
    if (!l.EventErr.isEmpty())
        Main.Log(QStringLiteral("Statut de réunion indisponible : ") + l.EventErr);
    QString error = l.ErrMsg;
    if (error.isEmpty()) {
        try {
            ShowGraphPreview(l.FullMsg ? *l.FullMsg : TJson::object(), l.AttachRoot.get(), l.MeetingId, l.Mailbox);
            // The row is marked read locally only if the user has not changed any read state since
            // the load began.
            if (l.ReadSeq == S.FUserReadStateSeq.load())
                MarkPreviewRowRead(l.Mailbox, l.MsgId);
            l.Shown = true;
        } catch (const std::exception &e) {
            error = ServiceFailureText(e);
        }
    }
    if (!error.isEmpty()) {
        Main.Log(QStringLiteral("Erreur chargement apercu : ") + error);
        // Clearing the id lets the user select the same row again to retry, because
        // LoadPreviewForItem skips a message whose id matches FLastPreviewMsgId.
        FLastPreviewMsgId.clear();
        ShowPreviewHtml(kPreviewErrorPage);
        return;
    }
    // Once shown, the server-side steps run to their end even when the user
    // selects another message meanwhile.
    Main.Background().StartCounted(
        [this, ALoad] {
            TGraphLoad &l = *ALoad;
            try {
                const TJson &msg = *l.FullMsg;
                l.ReceiptRequested = JsonBool(msg, QStringLiteral("isReadReceiptRequested"), false);
                l.ReceiptMessageId = JsonStr(msg, QStringLiteral("internetMessageId"), QString());
                l.Subject = JsonStr(msg, QStringLiteral("subject"), QStringLiteral("(sans objet)"));
                l.SenderAddress = JsonStr(msg, QStringLiteral("from.emailAddress.address"), QString());
                l.SenderName = JsonStr(msg, QStringLiteral("from.emailAddress.name"), QString());
                // The read-receipt request flag is switched off only on a message that was unread
                // and asked for a receipt.
                if (l.WasUnread && l.ReceiptRequested) {
                    try {
                        l.Client->SetMessageReadReceiptRequested(l.UserEmail, l.MsgId, false);
                    } catch (const std::exception &e) {
                        LogLater(QStringLiteral("Echec desarmement isReadReceiptRequested : ") + ServiceFailureText(e));
                    }
                }
                if (l.ReadSeq == S.FUserReadStateSeq.load()) {
                    try {
                        l.Client->SetMessageRead(l.UserEmail, l.MsgId, true);
                    } catch (const std::exception &e) {
                        LogLater(QStringLiteral("Apercu affiche, mais echec du marquage \"lu\" : ") + ServiceFailureText(e));
                    }
                }
            } catch (const std::exception &e) {
                LogLater(QStringLiteral("Erreur chargement apercu : ") + ServiceFailureText(e));
            }
        },
        [this, ALoad] { GraphLoadMarked(ALoad); });
}

void TReadingPane::GraphLoadMarked(const std::shared_ptr<TGraphLoad> &ALoad)
{
    TGraphLoad &l = *ALoad;
    // Receipt handling runs for a message that was unread before it was shown, even when the load
    // has since gone stale.
    if (l.WasUnread && !ApplicationTerminating()) {
        try {
            HandleReadReceiptRequest(l.Client, l.UserEmail, l.MsgId, l.ReceiptMessageId, l.Subject, l.SenderAddress,
                                     l.MailboxName, l.SenderName, l.ReceiptRequested);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Echec envoi accuse de lecture : ") + ServiceFailureText(e));
        }
    }
    if (!GraphLoadCurrent(l))
        return;
    Main.Background().StartCounted(
        [this, ALoad] {
            TGraphLoad &l = *ALoad;
            if (!GraphLoadCurrent(l))
                return;
            try {
                // The size is found by downloading the full MIME bytes and counting them. On
                // failure, the label shows "?".
                l.SizeText = FormatByteSize(l.Client->GetMessageMimeBytes(l.UserEmail, l.MsgId).size());
            } catch (const std::exception &e) {
                l.SizeText = QStringLiteral("?");
                LogLater(QStringLiteral("Taille du message indisponible : ") + ServiceFailureText(e));
            }
            l.SizeKnown = true;
        },
        [this, ALoad] {
            // The size label is updated only while the load is still current.
            if (ALoad->SizeKnown && GraphLoadCurrent(*ALoad) && lblPrevSize)
                lblPrevSize->setText(ALoad->SizeText);
        });
}

void TReadingPane::ShowGraphPreview(const TJson &AMsg, const TJson *AAttachRoot, const QString &AMeetingEventId,
                                    TMailboxEntry *AEntry)
{
    const QString subject = JsonStr(AMsg, QStringLiteral("subject"), QStringLiteral("(sans objet)"));
    lblPrevSubject->setText(subject);
    lblPrevSubject->setToolTip(subject);
    // The importance marker shows only for "high". A missing field counts as "normal".
    lblPrevImportance->setVisible(JsonStr(AMsg, QStringLiteral("importance"), QStringLiteral("normal"))
                                      .compare(QLatin1String("high"), Qt::CaseInsensitive)
                                  == 0);
    LayoutPreviewSubject();
    FPreviewMeetingEventId = AMeetingEventId;
    pnlPrevMeetingResponse->setVisible(!AMeetingEventId.isEmpty());

    const auto recipients = [&AMsg](const char *AName) {
        // A missing or non-array recipient field gives empty text.
        return AMsg.contains(AName) && AMsg[AName].is_array() ? RecipientsToText(&AMsg[AName]) : QString();
    };
    FPreviewToText = recipients("toRecipients");
    FPreviewCcText = recipients("ccRecipients");
    const QString receivedOn = PickAliasInText(AEntry, FPreviewToText, FPreviewCcText);
    lblPrevReceivedOn->setText(receivedOn);
    lblPrevReceivedOn->setToolTip(receivedOn);
    FPreviewFromRawAddress = JsonStr(AMsg, QStringLiteral("from.emailAddress.address"), QString());
    const QString from =
        FormatNameAndAddress(JsonStr(AMsg, QStringLiteral("from.emailAddress.name"), QString()), FPreviewFromRawAddress);
    lblPrevFrom->setText(from);
    lblPrevFrom->setToolTip(from);
    ApplySenderStyle();
    const QString date = FormatIsoDateTime(JsonStr(AMsg, QStringLiteral("receivedDateTime"), QString()));
    lblPrevDate->setText(date);
    lblPrevDate->setToolTip(date);

    QStringList categories;
    if (AMsg.contains("categories") && AMsg["categories"].is_array())
        for (const TJson &c : AMsg["categories"])
            if (c.is_string())
                categories << JsonText(c.get<std::string>());
    FPreviewCategories = JoinCategoryList(categories);
    Main.RegisterCategoryNames(FPreviewCategories);
    RebuildPreviewCategoryChips();

    QString content = JsonStr(AMsg, QStringLiteral("body.content"), QString());
    QString kind = JsonStr(AMsg, QStringLiteral("body.contentType"), QStringLiteral("text"));
    const bool html = kind.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    // An HTML body whose text is empty after HtmlToText is replaced by bodyPreview and shown as
    // plain text.
    if (html && HtmlToText(content).trimmed().isEmpty()) {
        content = JsonStr(AMsg, QStringLiteral("bodyPreview"), QStringLiteral("(message vide)"));
        kind = QStringLiteral("text");
    }

    QList<TAttachmentInfo> parts;
    QList<TInlineImageCandidate> candidates;
    const TJson *values = AAttachRoot && AAttachRoot->contains("value") ? &(*AAttachRoot)["value"] : nullptr;
    if (values && values->is_array()) {
        for (const TJson &a : *values) {
            if (!a.is_object())
                continue;
            TAttachmentInfo info;
            info.Name = JsonStr(a, QStringLiteral("name"), QStringLiteral("(sans nom)"));
            info.ContentType = JsonStr(a, QStringLiteral("contentType"), QStringLiteral("application/octet-stream"));
            info.Base64 = JsonStr(a, QStringLiteral("contentBytes"), QString());
            info.Size = JsonInt(a, QStringLiteral("size"), 0);
            info.GraphAttachmentId = JsonStr(a, QStringLiteral("id"), QString());
            // Only inline attachments keep their ContentId on the entry. Any attachment that has
            // both a content id and inline bytes can still replace a cid reference.
            if (JsonBool(a, QStringLiteral("isInline"), false)) {
                info.IsInline = true;
                info.ContentId = JsonStr(a, QStringLiteral("contentId"), QString());
            }
            parts.append(info);
            const QString cid = JsonStr(a, QStringLiteral("contentId"), QString());
            if (!cid.isEmpty() && !info.Base64.isEmpty())
                candidates.append({cid, info.ContentType,
                                   [b = info.Base64] { return QByteArray::fromBase64(b.toLatin1()); }});
        }
    }

    const bool external = AppSettings::AllowExternalContent.load();
    QHash<QString, QString> written;
    // ReplaceInlineImages records in written the images it placed in the page. ListPartsNotShown
    // then receives that record.
    const QString page = kind.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
                             ? PrepareHtmlBody(ReplaceInlineImages(content, candidates, S.FPreviewInlineTempDir,
                                                                   BrowserFilePrefix(), &written),
                                               external)
                             : TextBodyPage(content);
    ListPartsNotShown(parts, written);
    // The id is copied into the predicate, so it keeps matching this message's row even if
    // FLastPreviewMsgId changes later.
    ShowAttachments(std::move(parts), [id = FLastPreviewMsgId](const TMessageRow &ARow) { return ARow.MsgId == id; });
    // The row must be shown before the header becomes visible (its places).
    SetPreviewHeaderVisible(true);
    UpdatePreviewRecipientsRow(AEntry, FPreviewToText, FPreviewCcText, receivedOn);
    ShowPreviewHtml(page);
}

// Marks the list row read locally. The received time is taken from the page row for
// DecrementNewSinceVisit.
void TReadingPane::MarkPreviewRowRead(TMailboxEntry *AEntry, const QString &AMsgId)
{
    QString receivedIso;
    for (const TMessageRow &row : S.FCurrentPageRows)
        if (row.MsgId == AMsgId) {
            receivedIso = row.ReceivedRaw;
            break;
        }
    // The counters change only when ClearLineUnread reports a change, so marking an already-read
    // row again changes no count.
    if (ClearLineUnread(AMsgId)) {
        Main.AdjustUnreadCounts(-1, 0);
        Main.DecrementNewSinceVisit(AEntry, AMsgId, receivedIso);
    }
    ClearUnreadInCache(AMsgId);
    if (Main.lvMessages)
        Main.lvMessages->viewport()->update();
}

void TReadingPane::FillHeaderFromRow(const TMessageRow &ARow)
{
    lblPrevSubject->setText(ARow.Subject);
    lblPrevSubject->setToolTip(ARow.Subject);
    lblPrevImportance->setVisible(false);
    LayoutPreviewSubject();
    FPreviewMeetingEventId.clear();
    pnlPrevMeetingResponse->setVisible(false);
}

// Loads an archive message synchronously behind the loading box. The row key must have exactly two
// parts: item id and change key. For example, "AB12|ck7" gives item "AB12" and change key "ck7".
// Any other shape, or the message already in the pane, is skipped.
void TReadingPane::LoadEwsArchivePreview(int ALine)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageRow row;
    bool unread = false;
    if (!entry || !entry->EwsClient || !LineRow(ALine, row, unread))
        return;
    const QString rowKey = row.MsgId;
    const QStringList key = rowKey.split(QLatin1Char('|'));
    if (key.size() != 2 || key[0] == FLastPreviewMsgId)
        return;
    const QString itemId = key[0];
    FLastPreviewMsgId = itemId;
    FLastPreviewEwsChangeKey = key[1];
    {
        TBusyScope busy(Main, QStringLiteral("Chargement du message (archive)..."));
        try {
            QString body;
            QList<TEwsAttachmentInfo> attachments;
            const TEwsMessageHeader h =
                entry->EwsClient->GetMessageBody(entry->Email, itemId, FLastPreviewEwsChangeKey, body, attachments);
            // The server returns the current change key, and later calls on this item must use it.
            FLastPreviewEwsChangeKey = h.ChangeKey;
            TMessageRow shown;
            shown.Subject = h.Subject;
            // A row holding only the subject resets the importance marker and hides the meeting
            // panel.
            FillHeaderFromRow(shown);
            FPreviewFromRawAddress = h.FromAddress;
            const QString from = FormatNameAndAddress(h.FromName, h.FromAddress);
            lblPrevFrom->setText(from);
            lblPrevFrom->setToolTip(from);
            ApplySenderStyle();
            const QString date = FormatIsoDateTime(h.ReceivedDateTime);
            lblPrevDate->setText(date);
            lblPrevDate->setToolTip(date);
            lblPrevSize->setText(FormatByteSize(h.Size));
            FPreviewToText = h.ToRecipients;
            FPreviewCcText = h.CcRecipients;
            const QString receivedOn = PickAliasInText(entry, FPreviewToText, FPreviewCcText);
            lblPrevReceivedOn->setText(receivedOn);
            lblPrevReceivedOn->setToolTip(receivedOn);
            FPreviewCategories = h.Categories;
            Main.RegisterCategoryNames(FPreviewCategories);
            RebuildPreviewCategoryChips();

            QList<TAttachmentInfo> parts;
            QList<TInlineImageCandidate> candidates;
            for (const TEwsAttachmentInfo &a : attachments) {
                TAttachmentInfo info;
                info.Name = a.Name;
                info.ContentType = a.ContentType;
                info.IsInline = a.IsInline;
                info.EwsAttachmentId = a.Id;
                // Each attachment is downloaded in full here. On failure, its entry stays in the
                // list with empty Base64 and the failure is logged.
                try {
                    const QByteArray bytes = entry->EwsClient->DownloadAttachment(entry->Email, a.Id);
                    info.Base64 = Base64Lines(bytes);
                    info.Size = bytes.size();
                } catch (const std::exception &e) {
                    Main.Log(QStringLiteral("Pièce jointe \"%1\" indisponible : %2").arg(a.Name, ServiceFailureText(e)));
                }
                if (a.IsInline)
                    info.ContentId = a.ContentId;
                parts.append(info);
                if (!a.ContentId.isEmpty())
                    candidates.append({a.ContentId, a.ContentType, [entry, id = a.Id] {
                                           return entry->EwsClient->DownloadAttachment(entry->Email, id);
                                       }});
            }
            QHash<QString, QString> written;
            const QString page = PrepareHtmlBody(
                ReplaceInlineImages(body, candidates, S.FPreviewInlineTempDir, BrowserFilePrefix(), &written),
                AppSettings::AllowExternalContent.load());
            ListPartsNotShown(parts, written);
            ShowAttachments(std::move(parts), [itemId](const TMessageRow &ARow) {
                const QStringList key = ARow.MsgId.split(QLatin1Char('|'));
                return key.size() == 2 && key[0] == itemId;
            });
            SetPreviewHeaderVisible(true);
            UpdatePreviewRecipientsRow(entry, FPreviewToText, FPreviewCcText, receivedOn);
            ShowPreviewHtml(page);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Erreur chargement apercu (archive) : ") + ServiceFailureText(e));
            // Leaving the scope closes the loading box. The read marking below is skipped.
            return;
        }
    }
    // The message is marked read after the loading box is gone. The server's new change key
    // replaces the stored one.
    try {
        FLastPreviewEwsChangeKey =
            entry->EwsClient->SetMessageRead(entry->Email, itemId, FLastPreviewEwsChangeKey, true);
        // The line is found by its key of before the change.
        if (ClearLineUnread(rowKey))
            Main.AdjustUnreadCounts(-1, 0);
        SetRowEwsChangeKey(itemId, FLastPreviewEwsChangeKey);
        Main.lvMessages->viewport()->update();
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Aperçu affiché (archive), mais échec du marquage \"lu\" : ") + ServiceFailureText(e));
    }
}

// What one IMAP or JMAP message needs on its way to the pane: the row, the
// account and the folder it was chosen from, the bytes (moved into the
// preparation), the view it is prepared for, and what the preparation made
// of it. Written by one thread at a time: the fetch's and the preparation's
// jobs, then the user-interface thread.
struct TReadingPane::TImapPreparation
{
    // Value of S.FPreviewSeq when the load began; the job is current while they match.
    int Seq = 0;
    // The account is found again through AccountById by this id, not kept as a pointer.
    uint64_t EntryId = 0;
    TMessageRow Row;
    QString Folder;
    bool OnRunner = false; // fetched on the account's spare session
    QByteArray Mime;
    TMessagePageTarget Target;
    // The account's address and aliases are copied so the background parsing can find the delivery
    // address without touching the account.
    QString AccountEmail;
    QStringList AccountAliases;
    TMimeDisplay Display;
    QString ReceivedOn; // the address the message was delivered to
    QString Error;
    bool Done = false; // shown and marked read, or given up
};

// Fetches an IMAP or JMAP message and parses it off the interface, then fills the pane. The fetch
// runs on the spare session through RunImapLoad when that accepts the job; otherwise it runs
// synchronously on the main session behind the loading box.
void TReadingPane::LoadImapPreview(int ALine)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageRow row;
    bool unread = false;
    if (!entry || !entry->IsImapAccount() || !LineRow(ALine, row, unread))
        return;
    const QString uid = row.MsgId;
    // An empty uid, or the message already shown, loads nothing.
    if (uid.isEmpty() || uid == FLastPreviewMsgId)
        return;
    if (entry->ImapOpBusy.load()) {
        Main.Log(kImapBusyLine);
        return;
    }
    // As for Microsoft 365: the pane waits for the message, whose fetch and
    // parsing run away from the interface; the interface only fills the pane.
    // A newer selection, or anything that clears the pane, makes it stale.
    ClearPreview();
    FLastPreviewMsgId = uid;
    ShowPreviewHtml(kPreviewLoadingPage);
    auto job = std::make_shared<TImapPreparation>();
    job->Seq = S.FPreviewSeq.load();
    job->EntryId = entry->InstanceId;
    job->Row = row;
    job->Folder = RowMimeFolder(row.ParentFolderId, S.FCurrentFolderId);
    job->AccountEmail = entry->Email;
    job->AccountAliases = entry->Aliases;
    const QString prefix = BrowserFilePrefix();
    // The browser host is kept so ShowImapPrepared can check that the page was made for the view
    // that is now open.
    job->Target = {S.FPreviewInlineTempDir, prefix, WVBrowser3 ? WVBrowser3->Host() : QString(),
                   AppSettings::AllowExternalContent.load(), AppSettings::LinkifyPlainUrls.load(),
                   /*PlainText*/ false};
    // FImapLatest does not keep the job alive: PreviewPending locks it.
    FImapLatest = job;

    // An IMAP account's message comes on the account's spare session, as for
    // the message window.
    if (!entry->IsJmapAccount
        && Main.RunImapLoad(
            entry, [this, job] { return job->Seq == S.FPreviewSeq.load(); },
            [job](TImapClient &c) {
                c.SelectIfNeeded(job->Folder);
                job->Mime = c.FetchMessageMimeBytes(job->Row.MsgId, QString(), 0);
            },
            [this, job](TImapClient *, const QString &AErr) {
                // The completion checks the sequence again. The fetch may end after a newer
                // selection.
                if (job->Seq != S.FPreviewSeq.load())
                    job->Done = true; // stale: not even parsed
                else if (AErr.isEmpty())
                    StartImapPreparation(job);
                else
                    ImapPreviewFailed(job, AErr);
            },
            false)) {
        // OnRunner makes the read marking use the spare session as well.
        job->OnRunner = true;
        return;
    }
    // A JMAP account's, or one the runner cannot take: on the main session.
    {
        TBusyScope busy(Main, QStringLiteral("Chargement du message..."));
        try {
            SelectImapMessageFolder(Main, entry, job->Folder);
            job->Mime = entry->ImapClient->FetchMessageMimeBytes(uid, QString(), 0);
        } catch (const std::exception &e) {
            ImapPreviewFailed(job, ServiceFailureText(e));
            return;
        }
    }
    StartImapPreparation(job);
}

// True while the newest IMAP job still exists, is not finished and is current.
bool TReadingPane::PreviewPending() const
{
    const std::shared_ptr<TImapPreparation> job = FImapLatest.lock();
    return job && !job->Done && job->Seq == S.FPreviewSeq.load();
}

// Done is always set. The log line and the error page appear only for the current job while the
// application keeps running.
void TReadingPane::ImapPreviewFailed(const std::shared_ptr<TImapPreparation> &AJob, const QString &AError)
{
    AJob->Done = true;
    if (AJob->Seq != S.FPreviewSeq.load() || ApplicationTerminating())
        return;
    Main.Log(QStringLiteral("Erreur chargement apercu (IMAP) : ") + AError);
    // Selecting the row again loads it again.
    FLastPreviewMsgId.clear();
    ShowPreviewHtml(kPreviewErrorPage);
}

// Parses one message at a time. A job arriving meanwhile waits in a single slot and replaces any
// job already waiting. For example, with A being parsed and B waiting, a new C takes B's place,
// and B is never parsed.
void TReadingPane::StartImapPreparation(const std::shared_ptr<TImapPreparation> &AJob)
{
    if (FImapPreparing) {
        FImapPreparationWaiting = AJob;
        return;
    }
    FImapPreparing = true;
    Main.Background().StartCounted(
        [AJob] {
            try {
                // The exchange moves the bytes out, leaving the job's Mime empty while the display
                // is prepared.
                AJob->Display = PrepareMimeDisplay(std::exchange(AJob->Mime, QByteArray()), AJob->Target);
                AJob->ReceivedOn = DeliveredToAddress(AJob->AccountEmail, AJob->AccountAliases, AJob->Display.Mime);
            } catch (const std::exception &e) {
                AJob->Error = ServiceFailureText(e);
            }
        },
        [this, AJob] { ImapPreparationDone(AJob); });
}

// Frees the parser and starts the waiting job, if it is current, before dealing with this result.
void TReadingPane::ImapPreparationDone(const std::shared_ptr<TImapPreparation> &AJob)
{
    FImapPreparing = false;
    // A waiting preparation that a newer selection already made stale is
    // not parsed at all.
    if (std::shared_ptr<TImapPreparation> next = std::exchange(FImapPreparationWaiting, nullptr)) {
        if (next->Seq == S.FPreviewSeq.load())
            StartImapPreparation(next);
        else
            next->Done = true;
    }
    // A stale preparation shows nothing and marks nothing read.
    TMailboxEntry *entry = AccountById(AJob->EntryId);
    // Stale means a newer sequence, a missing or different account, or another message now in the
    // pane.
    if (ApplicationTerminating() || AJob->Seq != S.FPreviewSeq.load() || !entry
        || entry != Main.SelectedMailboxEntry() || AJob->Row.MsgId != FLastPreviewMsgId) {
        AJob->Done = true;
        return;
    }
    if (!AJob->Error.isEmpty()) {
        ImapPreviewFailed(AJob, AJob->Error);
        return;
    }
    try {
        ShowImapPrepared(*AJob, entry);
    } catch (const std::exception &e) {
        ImapPreviewFailed(AJob, ServiceFailureText(e));
        return;
    }
    // The prepared display is dropped once shown, because the job stays alive through the
    // read-marking step.
    AJob->Display = TMimeDisplay();
    MarkImapPreviewSeen(AJob, entry);
}

// Marks the shown message seen on the server, on the same kind of session that fetched it. The
// predicate always returns true, so a newer selection never cancels the marking.
void TReadingPane::MarkImapPreviewSeen(const std::shared_ptr<TImapPreparation> &AJob, TMailboxEntry *AEntry)
{
    const auto marked = [this, AJob](const QString &AError) {
        AJob->Done = true;
        if (!AError.isEmpty()) {
            Main.Log(QStringLiteral("Aperçu affiché (IMAP), mais échec du marquage \"lu\" : ") + AError);
            return;
        }
        ImapPreviewRowRead(*AJob);
    };
    // Once shown, the message is marked read even when another one is chosen
    // meanwhile.
    if (AJob->OnRunner
        && Main.RunImapLoad(
            AEntry, [] { return true; },
            [AJob](TImapClient &c) {
                c.SelectIfNeeded(AJob->Folder);
                c.SetSeen(AJob->Row.MsgId, true);
            },
            [marked](TImapClient *, const QString &AErr) { marked(AErr); }, false))
        return;
    QString error;
    try {
        // The main session may have been lent to a move meanwhile.
        if (AEntry->ImapOpBusy.load())
            throw Exception(kImapBusyLine);
        SelectImapMessageFolder(Main, AEntry, AJob->Folder);
        AEntry->ImapClient->SetSeen(AJob->Row.MsgId, true);
    } catch (const std::exception &e) {
        error = ServiceFailureText(e);
    }
    marked(error);
}

// Clears the unread mark on the list line for the same uid in the same folder. This happens only
// while the same account is selected and an IMAP folder is on show.
void TReadingPane::ImapPreviewRowRead(const TImapPreparation &AJob)
{
    // The line, when the list still shows that message of that account's folder.
    TMailboxEntry *entry = AccountById(AJob.EntryId);
    const TMessageListModel *model = Main.lvMessages ? Main.lvMessages->Model() : nullptr;
    if (!entry || entry != Main.SelectedMailboxEntry() || !S.FCurrentFolderIsImap || !model)
        return;
    const QString uid = AJob.Row.MsgId;
    for (int line = 0; line < model->LineCount(); ++line) {
        const TMessageRow &row = model->RowAt(line);
        if (row.MsgId != uid || RowMimeFolder(row.ParentFolderId, S.FCurrentFolderId) != AJob.Folder)
            continue;
        // The counters change only when the line was still unread.
        if (model->LineUnread(line)) {
            Main.MessageList().SetLineUnread(line, false);
            Main.AdjustUnreadCounts(-1, 0);
            Main.DecrementNewSinceVisit(entry, uid, QString());
        }
        // Like the other accounts: the page row and the cached page read too.
        ClearUnreadInCache(uid);
        Main.lvMessages->viewport()->update();
        return;
    }
}

// The subject, sender, date and categories come from the list row. The recipients, size and
// document come from the parsed MIME.
void TReadingPane::ShowImapPrepared(TImapPreparation &AJob, TMailboxEntry *AEntry)
{
    const TMessageRow &row = AJob.Row;
    TMimeDisplay &d = AJob.Display;
    FillHeaderFromRow(row);
    QString name, address;
    SplitNameAndAddress(row.FromName, name, address);
    const QString from = FormatNameAndAddress(name, address);
    lblPrevFrom->setText(from);
    lblPrevFrom->setToolTip(from);
    FPreviewFromRawAddress = address;
    ApplySenderStyle();
    lblPrevDate->setText(row.Received);
    lblPrevDate->setToolTip(row.Received);
    lblPrevSize->setText(FormatByteSize(d.Mime.size()));
    FPreviewToText = d.ToText;
    FPreviewCcText = d.CcText;
    const QString &receivedOn = AJob.ReceivedOn;
    lblPrevReceivedOn->setText(receivedOn);
    lblPrevReceivedOn->setToolTip(receivedOn);
    FPreviewCategories = row.Categories;
    Main.RegisterCategoryNames(FPreviewCategories);
    RebuildPreviewCategoryChips();

    // The preparation already listed what its page does not show.
    ShowAttachments(std::move(d.Parts), [this, &AJob](const TMessageRow &ARow) {
        return ARow.MsgId == AJob.Row.MsgId && RowMimeFolder(ARow.ParentFolderId, S.FCurrentFolderId) == AJob.Folder;
    });
    SetPreviewHeaderVisible(true);
    UpdatePreviewRecipientsRow(AEntry, FPreviewToText, FPreviewCcText, receivedOn);
    // The page was finished for this view: its address and its settings.
    if (WVBrowser3 && WVBrowser3->Host() == AJob.Target.Host) {
        WVBrowser3->SetImageFolder(S.FPreviewInlineTempDir);
        WVBrowser3->ShowDocument(d.Document, d.DocumentUtf8, d.AllowExternal);
    }
}
