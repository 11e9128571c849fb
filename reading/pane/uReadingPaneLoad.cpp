// The three loaders of the reading pane: Microsoft 365 (Graph, in background
// jobs), archive folders (EWS) and IMAP/JMAP folders (both on the
// user-interface thread behind the please-wait box).

#include "uReadingPane.h"
#include "ServiceCommon.h"
#include "uImapBusy.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageDisplay.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uMimeParser.h"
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

struct TReadingPane::TGraphLoad
{
    TGraphClient *Client = nullptr;
    TMailboxEntry *Mailbox = nullptr;
    QString UserEmail, MailboxName, MsgId;
    bool WasUnread = false;
    int Seq = 0, ReadSeq = 0;

    TGraphJsonPtr FullMsg, AttachRoot;
    QString MeetingId, ErrMsg, EventErr;
    bool Shown = false;
    bool ReceiptRequested = false;
    QString ReceiptMessageId, Subject, SenderAddress, SenderName, SizeText;
    bool SizeKnown = false;
};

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
    if (key == FLastPreviewMsgId)
        return;
    ClearPreview();
    FLastPreviewMsgId = key;
    ShowPreviewHtml(kPreviewLoadingPage);
    StartGraphPreviewLoad(entry->Client, entry, entry->Email, key, wasUnread);
}

bool TReadingPane::GraphLoadCurrent(const TGraphLoad &ALoad) const
{
    return ALoad.Seq == S.FPreviewSeq.load();
}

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
                        TGraphJsonPtr meeting = l.Client->GetMessage(
                            l.UserEmail, l.MsgId, QStringLiteral("microsoft.graph.eventMessage/meetingMessageType"),
                            QStringLiteral("microsoft.graph.eventMessage/event($select=id)"));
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
    if (ApplicationTerminating() || !GraphLoadCurrent(l) || Main.SelectedMailboxEntry() != l.Mailbox)
        return;
    if (!l.EventErr.isEmpty())
        Main.Log(QStringLiteral("Statut de réunion indisponible : ") + l.EventErr);
    QString error = l.ErrMsg;
    if (error.isEmpty()) {
        try {
            ShowGraphPreview(l.FullMsg ? *l.FullMsg : TJson::object(), l.AttachRoot.get(), l.MeetingId, l.Mailbox);
            if (l.ReadSeq == S.FUserReadStateSeq.load())
                MarkPreviewRowRead(l.Mailbox, l.MsgId);
            l.Shown = true;
        } catch (const std::exception &e) {
            error = ServiceFailureText(e);
        }
    }
    if (!error.isEmpty()) {
        Main.Log(QStringLiteral("Erreur chargement apercu : ") + error);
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
                l.SizeText = FormatByteSize(l.Client->GetMessageMimeBytes(l.UserEmail, l.MsgId).size());
            } catch (const std::exception &e) {
                l.SizeText = QStringLiteral("?");
                LogLater(QStringLiteral("Taille du message indisponible : ") + ServiceFailureText(e));
            }
            l.SizeKnown = true;
        },
        [this, ALoad] {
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
    lblPrevImportance->setVisible(JsonStr(AMsg, QStringLiteral("importance"), QStringLiteral("normal"))
                                      .compare(QLatin1String("high"), Qt::CaseInsensitive)
                                  == 0);
    LayoutPreviewSubject();
    FPreviewMeetingEventId = AMeetingEventId;
    pnlPrevMeetingResponse->setVisible(!AMeetingEventId.isEmpty());

    const auto recipients = [&AMsg](const char *AName) {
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
    if (html && HtmlToText(content).trimmed().isEmpty()) {
        content = JsonStr(AMsg, QStringLiteral("bodyPreview"), QStringLiteral("(message vide)"));
        kind = QStringLiteral("text");
    }

    ClearAttachments();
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
            if (JsonBool(a, QStringLiteral("isInline"), false)) {
                info.IsInline = true;
                info.ContentId = JsonStr(a, QStringLiteral("contentId"), QString());
                FPreviewInlineAttachments.append(info);
            } else {
                FPreviewAttachments.append(info);
            }
            const QString cid = JsonStr(a, QStringLiteral("contentId"), QString());
            if (!cid.isEmpty() && !info.Base64.isEmpty())
                candidates.append({cid, info.ContentType,
                                   [b = info.Base64] { return QByteArray::fromBase64(b.toLatin1()); }});
        }
    }
    UpdatePreviewAttachButton();

    const bool external = AppSettings::AllowExternalContent.load();
    const QString page =
        kind.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
            ? PrepareHtmlBody(ReplaceInlineImages(content, candidates, S.FPreviewInlineTempDir, BrowserFilePrefix()),
                              external)
            : TextBodyPage(content);
    // The row must be shown before the header becomes visible (its places).
    SetPreviewHeaderVisible(true);
    UpdatePreviewRecipientsRow(AEntry, FPreviewToText, FPreviewCcText, receivedOn);
    ShowPreviewHtml(page);
}

void TReadingPane::MarkPreviewRowRead(TMailboxEntry *AEntry, const QString &AMsgId)
{
    QString receivedIso;
    for (const TMessageRow &row : S.FCurrentPageRows)
        if (row.MsgId == AMsgId) {
            receivedIso = row.ReceivedRaw;
            break;
        }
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
            FLastPreviewEwsChangeKey = h.ChangeKey;
            TMessageRow shown;
            shown.Subject = h.Subject;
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

            ClearAttachments();
            QList<TInlineImageCandidate> candidates;
            for (const TEwsAttachmentInfo &a : attachments) {
                TAttachmentInfo info;
                info.Name = a.Name;
                info.ContentType = a.ContentType;
                info.IsInline = a.IsInline;
                info.EwsAttachmentId = a.Id;
                try {
                    const QByteArray bytes = entry->EwsClient->DownloadAttachment(entry->Email, a.Id);
                    info.Base64 = Base64Lines(bytes);
                    info.Size = bytes.size();
                } catch (const std::exception &e) {
                    Main.Log(QStringLiteral("Pièce jointe \"%1\" indisponible : %2").arg(a.Name, ServiceFailureText(e)));
                }
                if (a.IsInline) {
                    info.ContentId = a.ContentId;
                    FPreviewInlineAttachments.append(info);
                } else {
                    FPreviewAttachments.append(info);
                }
                if (!a.ContentId.isEmpty())
                    candidates.append({a.ContentId, a.ContentType, [entry, id = a.Id] {
                                           return entry->EwsClient->DownloadAttachment(entry->Email, id);
                                       }});
            }
            UpdatePreviewAttachButton();
            const QString page = PrepareHtmlBody(
                ReplaceInlineImages(body, candidates, S.FPreviewInlineTempDir, BrowserFilePrefix()),
                AppSettings::AllowExternalContent.load());
            SetPreviewHeaderVisible(true);
            UpdatePreviewRecipientsRow(entry, FPreviewToText, FPreviewCcText, receivedOn);
            ShowPreviewHtml(page);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Erreur chargement apercu (archive) : ") + ServiceFailureText(e));
            return;
        }
    }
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

void TReadingPane::LoadImapPreview(int ALine)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageRow row;
    bool unread = false;
    if (!entry || !entry->IsImapAccount() || !LineRow(ALine, row, unread))
        return;
    const QString uid = row.MsgId;
    if (uid.isEmpty() || uid == FLastPreviewMsgId)
        return;
    if (entry->ImapOpBusy.load()) {
        Main.Log(kImapBusyLine);
        return;
    }
    FLastPreviewMsgId = uid;
    {
        TBusyScope busy(Main, QStringLiteral("Chargement du message..."));
        try {
            SelectImapMessageFolder(Main, entry, RowMimeFolder(row.ParentFolderId, S.FCurrentFolderId));
            const QByteArray bytes = entry->ImapClient->FetchMessageMimeBytes(uid, QString(), 0);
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
            lblPrevSize->setText(FormatByteSize(bytes.size()));
            FPreviewToText = DecodeMimeWords(RawHeaderValue(bytes, QStringLiteral("To")));
            FPreviewCcText = DecodeMimeWords(RawHeaderValue(bytes, QStringLiteral("Cc")));
            const QString receivedOn = DeliveredToAddress(entry, bytes);
            lblPrevReceivedOn->setText(receivedOn);
            lblPrevReceivedOn->setToolTip(receivedOn);
            FPreviewCategories = row.Categories;
            Main.RegisterCategoryNames(FPreviewCategories);
            RebuildPreviewCategoryChips();

            ClearAttachments();
            QString html;
            const QList<TMimePartInfo> parts = ParseMimeForDisplay(bytes, html);
            QList<TInlineImageCandidate> candidates;
            for (const TMimePartInfo &p : parts) {
                (p.IsInline ? FPreviewInlineAttachments : FPreviewAttachments).append(AttachmentInfoOfPart(p));
                if (p.IsInline && !p.ContentId.isEmpty())
                    candidates.append({p.ContentId, p.ContentType, [data = p.Data] { return data; }});
            }
            UpdatePreviewAttachButton();
            const QString page = PrepareHtmlBody(
                ReplaceInlineImages(html, candidates, S.FPreviewInlineTempDir, BrowserFilePrefix()),
                AppSettings::AllowExternalContent.load());
            SetPreviewHeaderVisible(true);
            UpdatePreviewRecipientsRow(entry, FPreviewToText, FPreviewCcText, receivedOn);
            ShowPreviewHtml(page);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Erreur chargement apercu (IMAP) : ") + ServiceFailureText(e));
            FLastPreviewMsgId.clear();
            return;
        }
    }
    try {
        entry->ImapClient->SetSeen(uid, true);
        if (ClearLineUnread(uid)) {
            Main.AdjustUnreadCounts(-1, 0);
            Main.DecrementNewSinceVisit(entry, uid, QString());
        }
        // Like the other accounts: the page row and the cached page read too.
        ClearUnreadInCache(uid);
        Main.lvMessages->viewport()->update();
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Aperçu affiché (IMAP), mais échec du marquage \"lu\" : ") + ServiceFailureText(e));
    }
}
