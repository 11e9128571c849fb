#pragma once
// The reading pane of the main window's mail tab: a header (subject, sender,
// receiving address, recipients, date, size, categories, attachments), the
// meeting-invitation bar and the message view. It shows the message selected
// alone in the list, from a Microsoft 365 folder (loaded on a background
// thread), an archive folder (loaded on the user-interface thread behind the
// please-wait box) or an IMAP/JMAP folder (fetched and parsed for display in
// background jobs), marks it read, answers its read receipt, and prints it or
// saves it as PDF.
//
// Built by the program for the main window (TMainServices::CreateReadingPane);
// user-interface thread only, except the jobs of the Graph and IMAP loaders,
// which touch no field of the window.

#include "uAttachmentInfo.h"
#include "uJsonUtils.h"
#include "uMainServices.h"
#include "uShellDataObject.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QUrl;
class QToolButton;
class TGraphClient;
class TMailboxEntry;
class TMainState;
class TComposeLaunch;
class TMessageView;
class TOpenMessage;
class TfrmMain;
struct TMessageRow;

class TReadingPane : public QObject, public TReadingPaneArea
{
    Q_OBJECT
public:
    explicit TReadingPane(TfrmMain &AMain);
    ~TReadingPane() override;

    // ---- The main window's calls ----
    QWidget *CreateBrowserHost(QWidget *AParent) override;
    void CreateBrowser() override;
    void ClearPreview() override;
    void UpdateMessageButtons() override;
    void SetPreviewHeaderVisible(bool AVisible) override;
    void SetModuleLogHooks(const TLogProc &ALog) override;
    void LoadPreviewForItem(int ALine) override;
    void OpenMessageWindow(int ALine, bool AOnContacts) override;
    void PrintPreview() override;
    void PrintPreviewToPdf() override;
    QString LastPreviewMsgId() const override { return FLastPreviewMsgId; }
    // True while the message last chosen for the pane is still being
    // prepared away from the interface thread (IMAP and JMAP folders).
    bool PreviewPending() const;
    QString PreviewFromRawAddress() const override { return FPreviewFromRawAddress; }
    void MessageCategoriesChanged(const QString &AMsgId, const QString &ACategories) override;
    // Replaces the browser by a new one set up as at creation; the next page
    // shown goes to the new one.
    void RelaunchPreviewBrowser() override;

    // ---- Showing ----
    void ShowPreviewHtml(const QString &AHtml);
    void LayoutPreviewSubject();
    void LoadImapPreview(int ALine);
    void LoadEwsArchivePreview(int ALine);
    void StartGraphPreviewLoad(TGraphClient *AClient, TMailboxEntry *AMailbox, const QString &AUserEmail,
                               const QString &AMsgId, bool AWasUnread);
    void ShowGraphPreview(const TJson &AMsg, const TJson *AAttachRoot, const QString &AMeetingEventId,
                          TMailboxEntry *AEntry);
    void MarkPreviewRowRead(TMailboxEntry *AEntry, const QString &AMsgId);
    void UpdatePreviewRecipientsRow(const TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText,
                                    const QString &AReceivedOn);
    void RebuildPreviewCategoryChips();
    void UpdatePreviewAttachButton();
    // The message's parts into the two lists (inline: the pictures its page
    // shows) and the button; the list line and page row of the message
    // (AIsRow) then carry the attachment mark exactly when the pane lists one.
    void ShowAttachments(QList<TAttachmentInfo> AParts, const std::function<bool(const TMessageRow &)> &AIsRow);

    // ---- Attachments (uPaneAttachments.cpp) ----
    void btnPreviewAttachClick();
    // -1 save all, -2 copy all, else the attachment at that index.
    void PreviewAttachmentMenuClick(int ATag);
    // The content as Base64 (fetched from Microsoft 365 once, kept with the
    // attachment); '' with AError set on failure, or '' when there is none.
    QString GetPreviewAttachmentBase64(TAttachmentInfo &AInfo, QString &AError);
    void OpenPreviewAttachment(TAttachmentInfo *AInfo);
    void SavePreviewAttachmentAs(TAttachmentInfo *AInfo);
    void SaveAllPreviewAttachments();
    void CopyPreviewAttachmentsToClipboard();
    // The bytes of an attachment for the desktop, asked for when pasted or
    // dropped, behind the save check; raises to refuse.
    TVirtualFileProvider MakePreviewAttachmentProvider(const TAttachmentInfo &AInfo);
    // The two image items on top of the browser's menu, for an inline picture of the message.
    void AddPreviewImageMenuItems(QMenu &AMenu, const QUrl &AImageUrl);
    TAttachmentInfo *FindPreviewInlineImageByContentId(const QString &AContentId);

    // ---- Categories and meeting answers (uReadingPaneCategories.cpp) ----
    void LayoutPreviewCategoryChips();
    void cboAddCategoryChange(int AIndex);
    void PrevCategoryDeleteClick(const QString &AName);
    void AddPreviewCategory(const QString &AName);
    void RemovePreviewCategory(const QString &AName);
    // The page row and the list line of AMsgId take the categories.
    void SetRowCategories(const QString &AMsgId, const QString &ACategories);
    void RespondToPreviewMeeting(const QString &AAction, const QString &ALabel);
    // The row of a line of the list and its unread mark; false for no such line.
    bool LineRow(int ALine, TMessageRow &ARow, bool &AUnread) const;
    // The page row with AMsgId becomes read and the page goes to the list cache.
    void ClearUnreadInCache(const QString &AMsgId);
    // The page row of an archive item takes its new change key.
    void SetRowEwsChangeKey(const QString &AItemId, const QString &AChangeKey);

    // ---- Print and PDF ----
    void btnPrintDropDownClick();
    // The browser's steps (script completions and print results).
    void PrintHeaderInserted();
    void PdfFinished(const QString &APath, bool ASuccess);
    void PrintFinished();
    QString PreviewRecipientsForPrint() const;
    // The printer dialog (tests replace it): true with a printer chosen.
    std::function<bool(QPrinter &)> AskPrinter;

    // ---- Fields of the pane ----
    bool FPreviewBrowserReady = false;
    QString FPreviewPendingHtml;
    QString FLastPreviewMsgId;
    QString FLastPreviewEwsChangeKey;
    QString FPreviewFromRawAddress;
    QString FPreviewToText, FPreviewCcText;
    QString FPreviewCategories;
    QString FPreviewMeetingEventId;
    bool FPrevRecipientsRowShown = false;
    QList<TAttachmentInfo> FPreviewAttachments, FPreviewInlineAttachments;
    QString FPrintToPdfPath;
    // The inline picture the last image menu was about.
    QString FPreviewContextImageCid;

    // ---- Controls ----
    QWidget *WVWindowParent3 = nullptr;
    QWidget *pnlPreviewHeader = nullptr;
    QLabel *lblPrevImportance = nullptr, *lblPrevSubject = nullptr;
    QLabel *lblPrevFromCaption = nullptr, *lblPrevFrom = nullptr;
    QLabel *lblPrevReceivedOnCaption = nullptr, *lblPrevReceivedOn = nullptr;
    QLabel *lblPrevToCaption = nullptr, *lblPrevTo = nullptr;
    QLabel *lblPrevDateCaption = nullptr, *lblPrevDate = nullptr;
    QLabel *lblPrevSizeCaption = nullptr, *lblPrevSize = nullptr;
    QLabel *lblPrevCategoryCaption = nullptr;
    QWidget *pnlPrevCategories = nullptr;
    QComboBox *cboAddCategory = nullptr;
    QToolButton *btnPreviewAttach = nullptr;
    QWidget *pnlPrevMeetingResponse = nullptr;
    QPushButton *btnPrevMeetingAccept = nullptr, *btnPrevMeetingTentative = nullptr,
                *btnPrevMeetingDecline = nullptr;
    TMessageView *WVBrowser3 = nullptr;
    QMenu *FPrintMenu = nullptr;
    QMenu *pmPreviewAttachments = nullptr;

private:
    struct TGraphLoad;
    struct TImapPreparation;
    // One preparation runs at a time (they write to the pane's image folder);
    // a newer one waits, taking the place of any other that waited.
    void StartImapPreparation(const std::shared_ptr<TImapPreparation> &AJob);
    void ImapPreparationDone(const std::shared_ptr<TImapPreparation> &AJob);
    void ImapPreviewFailed(const std::shared_ptr<TImapPreparation> &AJob, const QString &AError);
    void ShowImapPrepared(TImapPreparation &AJob, TMailboxEntry *AEntry);
    void MarkImapPreviewSeen(const std::shared_ptr<TImapPreparation> &AJob, TMailboxEntry *AEntry);
    void ImapPreviewRowRead(const TImapPreparation &AJob);
    void GraphLoadFetched(const std::shared_ptr<TGraphLoad> &ALoad);
    void GraphLoadMarked(const std::shared_ptr<TGraphLoad> &ALoad);
    bool GraphLoadCurrent(const TGraphLoad &ALoad) const;
    void ApplySenderStyle();
    void FillHeaderFromRow(const TMessageRow &ARow);
    void ClearAttachments();
    void LogLater(const QString &AText);
    // A read line: its mark cleared; true when it was unread.
    bool ClearLineUnread(const QString &AMsgId);
    void RunPreviewScript(const QString &AScript, int AExecutionId);
    // Attachments: content or the message shown to the user; the entry of the
    // message on show with that Microsoft 365 id; an account by its number.
    bool PreviewAttachmentBytes(TAttachmentInfo *AInfo, QByteArray &ABytes);
    TAttachmentInfo *ShownAttachment(const QString &AMsgId, const QString &AGraphAttachmentId);
    TMailboxEntry *AccountById(uint64_t AInstanceId) const;
    void InstallAttachmentHandlers();
    // The message browser in its host, with its print, PDF and menu handlers.
    void CreatePreviewBrowser();
    // The prefix of the browser's own addresses for the images of the message.
    QString BrowserFilePrefix();
    void InstallBrowserContextMenu();
    void ModifyPreviewCategory(const QString &AName, bool AAdd);
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

    TfrmMain &Main;
    TMainState &S;
    // New messages, replies and forwards (the ribbon, the list's keys, the header's commands).
    std::unique_ptr<TComposeLaunch> FComposeLaunch;
    std::shared_ptr<QPrinter> FActivePrinter; // lives until the print ends
    std::unique_ptr<TOpenMessage> FOpenMessage;
    bool FImapPreparing = false;
    std::shared_ptr<TImapPreparation> FImapPreparationWaiting;
    // The last one asked for, while a step of it is under way (each holds it).
    std::weak_ptr<TImapPreparation> FImapLatest;
};

// The reading pane of the program (for TMainServices::CreateReadingPane).
std::unique_ptr<TReadingPaneArea> CreateProgramReadingPane(TfrmMain &AMain);
