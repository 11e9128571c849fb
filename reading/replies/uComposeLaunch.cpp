/*
 * Routes every way of starting a message to the compose launcher: the toolbar buttons, the reply
 * options menu, list commands, mailto links, MAPI requests and clicks on the reading pane's
 * header. Each route picks a sending mailbox and opens one of two forms. The Graph form is fed
 * through GraphArgs and opens on a server draft created first. The IMAP form gets its content
 * directly and has no server draft. Callbacks placed in the main window's services hold a
 * QPointer, so they do nothing after this object is gone. The header menus and the sender click
 * only work after AttachToPane has set FPane.
 */
#include "uComposeLaunch.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uComposeDrafts.h"
#include "uComposeLaunchLogic.h"
#include "uComposeLauncher.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMain.h"
#include "uMessageBox.h"
#include "uMessageListView.h"
#include "uPermissions.h"
#include "uReadingPane.h"
#include "uRecipientAddresses.h"
#include "uSaveExport.h"
#include "uSendRights.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

namespace {

// Shown in the main log when no account is selected to write a new message from.
const QString kNoAccount = QStringLiteral("Selectionne un compte.");
// Logged, or thrown inside try blocks, when a mailbox has no client or an address is blank.
const QString kNoContext = QStringLiteral("Contexte indisponible pour cet email.");

QString DraftIdOf(const TGraphJsonPtr &ADraft)
{
    return ADraft ? JsonStr(*ADraft, QStringLiteral("id"), QString()) : QString();
}

} // namespace

TComposeLaunch::TComposeLaunch(TfrmMain &AMain) : Main(AMain), S(AMain.SharedState())
{
    // The menus are parented to the main window, so Qt deletes them with it.
    pmReplyOptions = new QMenu(&Main);
    pmReplyOptions->setObjectName(QStringLiteral("pmReplyOptions"));
    connect(pmReplyOptions->addAction(QStringLiteral("Répondre à l'expéditeur")), &QAction::triggered, this,
            [this] { miReplySenderClick(); });
    connect(pmReplyOptions->addAction(QStringLiteral("Répondre à tous")), &QAction::triggered, this,
            [this] { miReplyAllOptClick(); });
    // Each button is connected only if the main window has it.
    if (Main.btnNewMail)
        connect(Main.btnNewMail, &QToolButton::clicked, this, [this] { tbNewMailClick(); });
    if (Main.btnReply)
        connect(Main.btnReply, &QToolButton::clicked, this, [this] { tbReplyClick(); });
    if (Main.btnForward)
        connect(Main.btnForward, &QToolButton::clicked, this, [this] { tbForwardClick(); });
    if (Main.btnForwardAttach)
        connect(Main.btnForwardAttach, &QToolButton::clicked, this, [this] { tbForwardAttachClick(); });

    // The list's keys and context items arrive as commands; the others go
    // where they went.
    TMainServices &services = Main.Services();
    QPointer<TComposeLaunch> self(this);
    // Wraps the previous handler: the four commands are handled here, and any other command goes
    // to the previous handler if there is one. Once this object is destroyed, every command,
    // including these four, falls through to the previous handler.
    services.RunMessageCommand = [self, other = services.RunMessageCommand](const QString &ACommand) {
        if (self && ACommand == QLatin1String("MailReply"))
            self->miReplySenderClick();
        else if (self && ACommand == QLatin1String("MailReplyAll"))
            self->miReplyAllOptClick();
        else if (self && ACommand == QLatin1String("MailForward"))
            self->tbForwardClick();
        else if (self && ACommand == QLatin1String("MailForwardAttach"))
            self->tbForwardAttachClick();
        else if (other)
            other(ACommand);
    };
    // Replaces any earlier handler rather than chaining to it. After destruction, a call does
    // nothing.
    services.ComposeFromMailtoUrl = [self](const QString &AUrl) {
        if (self)
            self->ComposeFromMailtoUrl(AUrl);
    };
    services.ComposeFromMapiRequest = [self](const QString &AFileName) {
        if (self)
            self->ComposeFromMapiRequest(AFileName);
    };
}

TComposeLaunch::~TComposeLaunch() = default;

// ---- Sending accounts -------------------------------------------------------------

TMailboxEntry *TComposeLaunch::FirstSendableMailbox() const
{
    // The :: calls the free function of the same name on the shared mailbox list.
    return ::FirstSendableMailbox(S.FMailboxes);
}

bool TComposeLaunch::HasSendableMailbox() const
{
    return FirstSendableMailbox() != nullptr;
}

TMailboxEntry *TComposeLaunch::PickSendingMailbox(const QString &AWhat)
{
    // The selected mailbox is preferred when it has a Graph client or is an IMAP account, and
    // sending from its address is allowed.
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (selected && (selected->Client || selected->IsImapAccount()) && CanSendFrom(selected->Email))
        return selected;
    if (TMailboxEntry *first = FirstSendableMailbox())
        return first;
    // AWhat completes the sentence, for example "le lien mailto:", and the caller gets null.
    ShowInfoMessage(QStringLiteral("Impossible d'ouvrir ") + AWhat
                    + QStringLiteral(" : aucune boîte n'est disponible pour envoyer des messages."));
    return nullptr;
}

// ---- The compose window's two forms -----------------------------------------------

TGraphComposeArgs TComposeLaunch::GraphArgs(TMailboxEntry *AEntry, const TComposeDraft &ADraft, bool AWithFolder)
{
    // AEntry must be non-null. Mailboxes points at the shared list rather than holding a copy.
    TGraphComposeArgs a;
    a.Client = AEntry->Client;
    a.UserEmail = AEntry->Email;
    a.DraftId = ADraft.DraftId;
    a.Caption = ADraft.Reply.Caption;
    a.Subject = ADraft.Reply.Subject;
    a.ToText = ADraft.Reply.ToText;
    a.CcText = ADraft.Reply.CcText;
    a.QuotedBodyHtml = ADraft.BodyHtml;
    a.Mailboxes = &S.FMailboxes;
    // Only the toolbar's new message passes true. Replies and requests from outside open without
    // the current folder.
    if (AWithFolder) {
        a.CurrentFolderId = S.FCurrentFolderId;
        a.CurrentFolderLabel = S.FCurrentFolderLabel;
    }
    a.PreferredFromAlias = ADraft.FromAlias;
    return a;
}

void TComposeLaunch::ShowGraphCompose(TMailboxEntry *AEntry, const TComposeDraft &ADraft, bool AWithFolder,
                                      std::function<void()> AOnSent)
{
    TGraphComposeArgs a = GraphArgs(AEntry, ADraft, AWithFolder);
    // The sent callback is the only thing ShowGraphCompose adds to GraphArgs.
    a.OnSentSuccessfully = std::move(AOnSent);
    ComposeLauncher().ShowCompose(a);
}

void TComposeLaunch::ShowImapCompose(TMailboxEntry *AEntry, const QString &ACaption, const QString &ASubject,
                                     const QString &AToText, const QString &ACcText, const QString &ABccText,
                                     const QString &AQuotedBodyHtml, const QList<TMimePartInfo> &AAttachments,
                                     const QString &ABodyHtml)
{
    TImapComposeArgs a;
    a.ImapEntry = AEntry;
    a.Caption = ACaption;
    a.Subject = ASubject;
    a.ToText = AToText;
    a.CcText = ACcText;
    a.BccText = ABccText;
    a.QuotedBodyHtml = AQuotedBodyHtml;
    a.BodyHtml = ABodyHtml;
    a.Mailboxes = &S.FMailboxes;
    a.InitialAttachments = AAttachments;
    ComposeLauncher().ShowCompose(a);
}

// The returned callback marks AMsgId's row as replied once the message is sent. If this object is
// gone by then, it does nothing.
std::function<void()> TComposeLaunch::RepliedCallback(const QString &AMsgId)
{
    QPointer<TComposeLaunch> self(this);
    return [self, AMsgId] {
        if (self)
            self->MarkRowReplied(AMsgId);
    };
}

// ---- New messages -------------------------------------------------------------------

void TComposeLaunch::ComposeNewMessage(TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText,
                                       const QString &ABccText, const QString &ASubject, const QString &ABodyHtml,
                                       const QList<TMimePartInfo> &AAttachments)
{
    // A null entry is ignored silently; PickSendingMailbox has already told the user.
    if (!AEntry)
        return;
    // The text handed over is the new message's own, not a quote.
    if (AEntry->IsImapAccount()) {
        // The IMAP form gets the text as BodyHtml with an empty quoted part, and creates no server
        // draft.
        ShowImapCompose(AEntry, QStringLiteral("Nouveau message"), ASubject, AToText, ACcText, ABccText, QString(),
                        AAttachments, ABodyHtml);
        return;
    }
    try {
        // Throwing here sends a mailbox without a client to the same log line as a failed draft
        // creation.
        if (!AEntry->Client)
            throw Exception(kNoContext);
        // The busy cursor is released before the window opens, so it covers only the draft
        // creation.
        TWaitCursor wait;
        TComposeDraft d;
        d.DraftId = DraftIdOf(AEntry->Client->CreateDraftMessage(AEntry->Email, ASubject));
        d.Reply = {QStringLiteral("Nouveau message"), ASubject, AToText, ACcText, QString()};
        wait.Release();
        // GraphArgs does not carry the body, Bcc or attachments, so they are set afterwards.
        TGraphComposeArgs a = GraphArgs(AEntry, d, false);
        a.BodyHtml = ABodyHtml;
        a.BccText = ABccText;
        a.InitialAttachments = AAttachments;
        ComposeLauncher().ShowCompose(a);
    } catch (const std::exception &e) {
        // On failure no window opens. A draft created before the failure is not removed here.
        Main.Log(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    }
}

void TComposeLaunch::NewMessageRoad(const QString &AToText, const QString &ANoAccountLine)
{
    // The order of checks matters. With no selection, CanSendFrom is skipped and the check on the
    // client logs ANoAccountLine. A selected mailbox that may not send falls back to the first
    // sendable one, without the current folder, or shows a message when there is none.
    TMailboxEntry *selected = Main.SelectedMailboxEntry();
    if (selected && !CanSendFrom(selected->Email)) {
        if (TMailboxEntry *first = FirstSendableMailbox())
            ComposeNewMessage(first, AToText, QString(), QString(), QString(), QString(), {});
        else
            ShowInfoMessage(QStringLiteral("Aucune boîte n'a le droit d'envoyer des messages."));
        return;
    }
    if (selected && selected->IsImapAccount()) {
        // An IMAP account opens its own form with only the recipient filled in.
        ShowImapCompose(selected, QStringLiteral("Nouveau message"), QString(), AToText, QString(), QString(),
                        QString(), {});
        return;
    }
    if (!selected || !selected->Client) {
        Main.Log(ANoAccountLine);
        return;
    }
    try {
        TWaitCursor wait;
        TComposeDraft d;
        // A Graph new message starts on an empty-subject server draft and, unlike
        // ComposeNewMessage, opens with the current folder.
        d.DraftId = DraftIdOf(selected->Client->CreateDraftMessage(selected->Email, QString()));
        d.Reply.Caption = QStringLiteral("Nouveau message");
        d.Reply.ToText = AToText;
        wait.Release();
        ShowGraphCompose(selected, d, true, {});
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Erreur creation brouillon : ") + ServiceFailureText(e));
    }
}

void TComposeLaunch::tbNewMailClick()
{
    NewMessageRoad(QString(), kNoAccount);
}

void TComposeLaunch::ComposeToAddress(const QString &AToText)
{
    // A blank or whitespace-only address logs kNoContext and opens nothing.
    if (AToText.trimmed().isEmpty()) {
        Main.Log(kNoContext);
        return;
    }
    // kNoContext also serves as the line logged when no account can take the message.
    NewMessageRoad(AToText, kNoContext);
}

void TComposeLaunch::ComposeFromMailtoUrl(const QString &AUrl)
{
    TComposeRequest r;
    // An unreadable link ends here without a line from this method.
    if (!Main.Services().ReadMailtoUrl(AUrl, r))
        return;
    TMailboxEntry *entry = PickSendingMailbox(QStringLiteral("le lien mailto:"));
    if (!entry)
        return;
    // The plain-text body is converted to HTML only when it is non-empty, so an empty body gives
    // an empty HTML body.
    ComposeNewMessage(entry, r.ToText, r.CcText, r.BccText, r.Subject,
                      r.Body.isEmpty() ? QString() : TextToHtml(r.Body), {});
}

void TComposeLaunch::ComposeFromMapiRequest(const QString &AFileName)
{
    TComposeRequest r;
    if (!Main.Services().ReadMapiRequest(AFileName, r)) {
        Main.Log(QStringLiteral("Demande d'envoi (MAPI) illisible ou refusée."));
        return;
    }
    TMailboxEntry *entry = PickSendingMailbox(QStringLiteral("la demande d'envoi (MAPI)"));
    if (!entry)
        return;
    QList<TSendToFile> files;
    // The request's file pairs are passed on member for member.
    for (const auto &f : r.Files)
        files.append({f.first, f.second});
    QStringList lines;
    const QList<TMimePartInfo> parts = ReadSendToAttachments(files, lines);
    // Each line ReadSendToAttachments reports about the files is logged. Whatever parts it returns
    // are attached.
    for (const QString &line : lines)
        Main.Log(line);
    ComposeNewMessage(entry, r.ToText, r.CcText, r.BccText, r.Subject,
                      r.Body.isEmpty() ? QString() : TextToHtml(r.Body), parts);
}

// ---- The reading pane's header ------------------------------------------------------

void TComposeLaunch::AttachToPane(TReadingPane &APane)
{
    // The pane is kept so the handlers below can read its labels and preview fields. Until this
    // runs, FPane is null and they return at once.
    FPane = &APane;
    pmCopyAddress = new QMenu(&Main);
    pmCopyAddress->setObjectName(QStringLiteral("pmCopyAddress"));
    connect(pmCopyAddress->addAction(QStringLiteral("Copier l'adresse")), &QAction::triggered, this,
            [this] { miCopyAddressClick(); });
    pmCopyTitle = new QMenu(&Main);
    pmCopyTitle->setObjectName(QStringLiteral("pmCopyTitle"));
    connect(pmCopyTitle->addAction(QStringLiteral("Copier le titre")), &QAction::triggered, this,
            [this] { miCopyTitleClick(); });
    // Missing labels are skipped. The right-clicked label is remembered so the copy command knows
    // which text to take.
    for (QLabel *label : {APane.lblPrevFrom, APane.lblPrevReceivedOn, APane.lblPrevTo}) {
        if (!label)
            continue;
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QLabel::customContextMenuRequested, this,
                [this, label](const QPoint &APos) { PopupCopyAddress(label, label->mapToGlobal(APos)); });
    }
    if (APane.lblPrevSubject) {
        QLabel *subject = APane.lblPrevSubject;
        subject->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(subject, &QLabel::customContextMenuRequested, this,
                [this, subject](const QPoint &APos) { pmCopyTitle->popup(subject->mapToGlobal(APos)); });
    }
    if (APane.lblPrevFrom) {
        APane.lblPrevFrom->setCursor(Qt::PointingHandCursor);
        // Only the sender label gets the filter; a left click on it starts a message to the
        // sender.
        APane.lblPrevFrom->installEventFilter(this);
    }
}

bool TComposeLaunch::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Acts only on a left-button release with no text selected, so selecting the sender to copy it
    // does not open a compose window. The base call returns false, so the label still gets the
    // event.
    if (FPane && AWatched == FPane->lblPrevFrom && AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && !FPane->lblPrevFrom->hasSelectedText())
        lblPrevFromClick();
    return QObject::eventFilter(AWatched, AEvent);
}

void TComposeLaunch::PopupCopyAddress(QLabel *ALabel, const QPoint &APos)
{
    FCopyAddressLabel = ALabel;
    pmCopyAddress->popup(APos);
}

void TComposeLaunch::lblPrevFromClick()
{
    // An empty raw address does nothing.
    if (FPane && !FPane->FPreviewFromRawAddress.isEmpty())
        ComposeToAddress(FPane->FPreviewFromRawAddress);
}

void TComposeLaunch::miCopyAddressClick()
{
    if (!FPane || !FCopyAddressLabel)
        return;
    // lblPrevTo keeps the Recipients default; the sender and received-on labels choose their own
    // kinds.
    TAddressLabel kind = TAddressLabel::Recipients;
    if (FCopyAddressLabel == FPane->lblPrevFrom)
        kind = TAddressLabel::Sender;
    else if (FCopyAddressLabel == FPane->lblPrevReceivedOn)
        kind = TAddressLabel::ReceivedOn;
    const QString text = CopiedAddressText(kind, FPane->FPreviewFromRawAddress, FCopyAddressLabel->text(),
                                           FPane->FPreviewToText, FPane->FPreviewCcText);
    // An empty result leaves the clipboard unchanged.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TComposeLaunch::miCopyTitleClick()
{
    // Copies the label's displayed text as it stands.
    if (FPane && FPane->lblPrevSubject)
        QApplication::clipboard()->setText(FPane->lblPrevSubject->text());
}
