#pragma once
// The message window: one message in a window of its own, beside the main
// window. A header band (subject, sender, date, size), the meeting bar, one
// of seven sections (the message, plain text, headers, source, contacts,
// attachments, inline images), the attachment count and a two-tab ribbon of
// commands. Made for a Microsoft 365 message, an archive item, an IMAP or
// JMAP message or a message file; any number may be open. Each is a
// parentless top-level window that owns its attachments and its own folder
// of inline images, and frees both when closed.
//
// The window never keeps a client of its account: for every command it finds
// the account again by its address in the main window's current list
// (TMailDetailAccounts), so an account rebuilt meanwhile is used as it is now
// and one that went away leaves the command without context. What it gives
// to a paste or a drag (attachment contents) holds the bytes, or the shared
// lookup and the ids, never the window.
//
// Callers: create, call one loader (which raises when the message cannot be
// shown; the caller then frees the window), optionally ShowContactsSection,
// show, RegisterOpenWindow. User-interface thread only; the loaders and the
// commands call the servers synchronously under the hourglass.

#include "EwsClient.h"
#include "uAttachmentInfo.h"
#include "uComposeLauncher.h"
#include "uJsonUtils.h"
#include "uMessageDisplay.h"
#include "uReadingWindowLogic.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TGraphClient;
class TImapClient;
class TMailboxEntry;
class TMessageView;
struct TVirtualFile;

// The log procedure of the message windows (the main window's log); lines
// written while it is unset are dropped.
extern std::function<void(const QString &)> MailDetailLogProc;
// "[IMG] " + AText to MailDetailLogProc.
void MailDetailLog(const QString &AText);

// How a message window finds its account: by address in the main window's
// current account list. Shared by the window and what it hands out.
struct TMailDetailAccounts
{
    std::function<const TComposeMailboxList *()> Mailboxes;
};
using TMailDetailAccountsPtr = std::shared_ptr<const TMailDetailAccounts>;
// The account of address AEmail (ASCII letter case ignored): an IMAP or JMAP
// account when AImap, else a Microsoft 365 mailbox; null when none.
TMailboxEntry *FindMailDetailAccount(const TMailDetailAccounts *AAccounts, const QString &AEmail, bool AImap);

class TfrmMailDetail : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMailDetail(TMailDetailAccountsPtr AAccounts = {});
    ~TfrmMailDetail() override;

    // ---- Loaders (one per window) ----
    // A Microsoft 365 message given as Graph JSON (the window keeps no
    // reference to AObj or AAttachments, the attachment list's "value" array).
    void LoadFromJson(const TJson &AObj, const TJson *AAttachments, const QString &AUserEmail,
                      const QString &AMessageId, const QString &AMeetingEventId = QString());
    // An archive item, fetched by the window from the mailbox's EWS client.
    void LoadFromEws(const QString &AUserEmail, const QString &AItemId, const QString &AChangeKey);
    // An IMAP or JMAP message: its folder is selected on the account's main
    // session (refused while a transfer holds it) and the message fetched.
    void LoadFromImap(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                      const QString &ASubjectDisplay, const QString &AFromDisplay, const QString &AReceivedDisplay);
    // The same with the message fetched and prepared beforehand (off the
    // interface thread, for this window's PageTarget) from its folder of
    // UIDVALIDITY AUidValidity.
    void LoadFromImapPrepared(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                              const QString &AUidValidity, const QString &ASubjectDisplay,
                              const QString &AFromDisplay, const QString &AReceivedDisplay, TMimeDisplay ADisplay);
    // A message file.
    void LoadFromMimeBytes(const QByteArray &AMimeBytes, const QString &AFileName);
    void ShowContactsSection();

    // ---- What the open-windows snapshot reads ----
    QString UserEmail() const { return FUserEmail; }
    QString MessageId() const { return FMessageId; }
    bool IsEws() const { return FIsEws; }
    QString EwsItemId() const { return FEwsItemId; }
    QString EwsChangeKey() const { return FEwsChangeKey; }
    bool IsImap() const { return FIsImap; }
    QString FullSubject() const { return FFullSubject; }
    QString InlineTempDir() const { return FInlineTempDir; }
    // The view a message is prepared for (PrepareMimeDisplay), with the
    // options of now.
    TMessagePageTarget PageTarget() const;
    const QList<TAttachmentInfo> &Attachments() const { return FAttachments; }
    const QList<TAttachmentInfo> &InlineAttachments() const { return FInlineAttachments; }
    QString DetailToText() const { return FDetailToText; }
    QString DetailCcText() const { return FDetailCcText; }
    QString FromRawAddress() const { return FFromRawAddress; }

    // ---- Sections ----
    void ShowSection(QWidget *APanel);

    // ---- Commands ----
    void OpenAttachment(const TAttachmentInfo *AInfo);
    void SaveAttachment(const TAttachmentInfo *AInfo);
    // The content of an attachment (decoded, or downloaded); empty when it
    // has none or the download failed (the failure is shown).
    QByteArray GetAttachmentBytes(const TAttachmentInfo &AInfo);
    QByteArray CommandAttachmentBytes(const QString &ACommand, const TAttachmentInfo *AInfo, TAttachmentInfo &ACopy);
    void btnSaveEmailClick();
    void btnDeleteMessageClick();
    void ReplyOrForward(bool AReplyAll, bool AForward);
    void btnForwardAttachClick();
    void NewMessageTo(const QString &AToText);
    void SendMeetingResponse(const QString &AAction, const QString &ACaption);
    void btnPrintClick();
    void btnPrintPdfClick();
    // The attachments of the selected rows of a list as shell files.
    QList<TVirtualFile> BuildVirtualFilesForSelection(QTreeWidget *AList) const;
    // The inline attachment a page address of the view stands for, or null.
    const TAttachmentInfo *FindInlineAttachmentByUri(const QString &AUri) const;
    // The printer dialog (tests replace it): true with a printer chosen.
    std::function<bool(QPrinter &)> AskPrinter;

    // ---- Controls ----
    QTabWidget *pcRibbon = nullptr;
    QToolButton *btnViewHtml = nullptr, *btnViewContact = nullptr, *btnShowAttachments = nullptr,
                *btnDeleteMessage = nullptr, *btnPrint = nullptr, *btnSaveEmail = nullptr, *btnReply = nullptr,
                *btnForward = nullptr, *btnForwardAttach = nullptr, *btnCloseWindow = nullptr,
                *btnViewText = nullptr, *btnViewHeaders = nullptr, *btnViewSource = nullptr,
                *btnViewImages = nullptr;
    QWidget *pnlHeader = nullptr;
    QLabel *lblImportance = nullptr, *lblSubject = nullptr, *lblFrom = nullptr, *lblDate = nullptr,
           *lblSize = nullptr;
    QWidget *pnlMeetingResponse = nullptr;
    QPushButton *btnMeetingAccept = nullptr, *btnMeetingTentative = nullptr, *btnMeetingDecline = nullptr;
    QStackedWidget *pnlContent = nullptr;
    QWidget *pnlHtml = nullptr, *pnlText = nullptr, *pnlHeaders = nullptr, *pnlSource = nullptr,
            *pnlContacts = nullptr, *pnlAttachments = nullptr, *pnlInlineAttachments = nullptr;
    TMessageView *WVBrowser1 = nullptr;
    QPlainTextEdit *reText = nullptr, *memoHeaders = nullptr, *memoSource = nullptr;
    QTreeWidget *lvContacts = nullptr, *lvAttachments = nullptr, *lvInlineAttachments = nullptr;
    QLabel *lblAttachmentCount = nullptr;
    QMenu *pmReplyOptions = nullptr, *FPrintMenu = nullptr, *pmContacts = nullptr, *pmCopyTitle = nullptr;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildForm();
    QWidget *BuildRibbon();
    QWidget *BuildHeader();
    QWidget *BuildMeetingBar();
    QWidget *BuildContent();
    QWidget *BuildAttachmentPanel(const QString &AName, QTreeWidget *&AList, bool AInline);

    // Header band.
    void FitSubjectLabel();
    void LayoutSubjectLabel();
    void SetImportance(bool AHigh);
    void SetSender(const QString &AName, const QString &AAddress, bool ALink);
    // Body.
    void ShowHtml(const QString &AHtml);
    void ShowHtmlBody(const QString &AHtml);
    QString ReplaceCidWithGraphAttachments(const QString &AHtml, const TJson *AAttachments);
    QString ReplaceCidWithEwsAttachments(const QString &AHtml, const QList<TEwsAttachmentInfo> &AAttachments);
    void ShowMimeContent(const QByteArray &AMime, const QString &AFromName, const QString &AFromAddress);
    void ShowMimeDisplay(TMimeDisplay ADisplay, const QString &AFromName, const QString &AFromAddress);
    void StartImapLoad(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                       const QString &ASubjectDisplay, const QString &AFromDisplay, const QString &AReceivedDisplay,
                       QString &AFromName, QString &AFromAddress);
    // The text and source sections of a big message are filled when first
    // shown: until then the window keeps what they are made from.
    void SetSectionText(QPlainTextEdit *AMemo, const QString &AText);
    void SetSourceBytes(const QByteArray &AMime);
    void FillPendingSection(QWidget *APanel);
    // Attachments and contacts.
    void ClearAttachmentLists();
    void AddAttachment(const TAttachmentInfo &AInfo);
    void UpdateAttachmentCount();
    void ClearContacts();
    void AddContactRow(const TMessageContactRow &ARow);
    QList<TMessageContactRow> ContactRows() const;
    void AddGraphRecipientRows(const TJson &ARecipients, const QString &APosition);
    void AddSelfContactRowIfAbsent(const QString &ADeliveredTo);
    TMailboxEntry *FindOwnMailbox() const;
    const TComposeMailboxList *MailboxList() const;
    TGraphClient *GraphClient() const;
    TEwsClient *EwsClientOf() const;
    const TAttachmentInfo *SelectedAttachment(QTreeWidget *AList) const;
    // Commands.
    bool CheckSendAllowed();
    void ReplyOrForwardManually(bool AReplyAll, bool AForward);
    void ReplyOrForwardArchive(bool AReplyAll, bool AForward);
    // An IMAP or JMAP message: its own account's compose window, from the
    // message as the server holds it.
    void ReplyOrForwardImap(bool AReplyAll, bool AForward);
    void ForwardImapAsAttachment();
    void OpenImapCompose(TMailboxEntry *AOwn, const TPlainReply &AReply, const QString &ABody,
                         const QList<TMimePartInfo> &AAttachments);
    void OpenGraphCompose(TGraphClient *AClient, const QString &ADraftId, const TPlainReply &AReply,
                          const QString &ABody, const QString &AAlias);
    QByteArray FetchImapMessage();
    void Notice(const QString &AText);
    void InlineImageAction(const QString &AFileName, bool ASave);
    const TAttachmentInfo *InlineAttachmentOfFile(const QString &AFileName) const;
    void RunPrintScript(const QString &AScript, int AExecutionId);
    void PrintHeaderInserted();
    void PdfFinished(bool ASuccess);
    void PrintFinished();
    void ContactsMouseRelease(QMouseEvent *AEvent);
    void AttachmentListMouse(QTreeWidget *AList, QEvent *AEvent);

    TMailDetailAccountsPtr FAccounts;
    QString FUserEmail, FMessageId, FMeetingEventId;
    bool FIsEws = false;
    QString FEwsItemId, FEwsChangeKey;
    TEwsMessageHeader FEwsHeader;
    QString FEwsBodyHtml;
    QList<TEwsAttachmentInfo> FEwsAttachments;
    bool FIsImap = false;
    QString FImapFolder, FImapUidValidity, FImapUid;
    QString FFullSubject;
    QString FPrintToPdfPath;
    QString FFromRawAddress;
    QString FDetailToText, FDetailCcText;
    QString FInlineTempDir;
    // Files written to the image folder: name -> content id.
    QHash<QString, QString> FInlineFiles;
    // Sections still to fill: the body as text, the raw message.
    QString FPendingText, FPendingSourceText;
    QByteArray FPendingSource;
    QList<TAttachmentInfo> FAttachments, FInlineAttachments;
    bool FAttDragPending = false;
    QPoint FAttDragStart;
    std::shared_ptr<QPrinter> FActivePrinter;
};

// The content of an attachment for a shell transfer: the bytes it carries,
// or a download through the shared account lookup; raises "contenu de la
// pièce jointe indisponible" without content and "refusé par l'utilisateur"
// when the antivirus question is declined. Holds no window.
std::function<QByteArray()> MakeAttachmentProvider(const TAttachmentInfo &AInfo, TMailDetailAccountsPtr AAccounts,
                                                  const QString &AUserEmail, const QString &AMessageId);
