#pragma once
// The compose window: one message being written, in a window of its own
// (own taskbar button, never kept above the main window); any number may be
// open. It is opened only by its two entry points: one for a Microsoft 365
// mailbox, whose message is a draft that already exists on the server, and
// one for an IMAP or JMAP account, whose message lives in the window.
//
// The window shows the sender line, the To, Cc and Bcc rows of recipient
// chips with their suggestions (collected addresses, the mailbox's contacts,
// the people search and contact groups of Microsoft 365 mailboxes), the
// subject, the signature bar, the message options, the HTML editor and the
// attachment area. The editor starts with the quoted message of a reply or
// forward below a marker line, with the chosen signature just above it, or
// with a resumed draft's own body.
//
// Closing deletes the window's local draft file (with the copies of its
// attachments) and, for Microsoft 365, the server draft made for it unless
// the draft must survive the window (a draft that was resumed, saved or
// sent); a window whose message is being sent cannot be closed. While a send
// runs the local file says so, and it goes as soon as the server has taken
// the message.
//
// The window never keeps an account or a client: it finds them again by its
// address in the main window's current account list, so closing after the
// accounts were rebuilt, or once the main window is gone, calls no freed
// client.
//
// What other pieces add to this window plugs in here: the sending button,
// the "Placement du courriel" menu and the sending state (SetSendingState,
// SetKeepDraft) belong to background sending; "Joindre un fichier...", the
// drop zone and InitialAttachments to attachments; "Enregistrer", the
// autosave and the local draft file's content to drafts; the sender change
// and "Modèles..." to the sender and signature choice.
//
// User-interface thread only; the suggestions' slow sources run on other
// threads and hand their results back to this one.

#include "uBackgroundTasks.h"
#include "uComposeAttachmentsLogic.h"
#include "uComposeDraftLogic.h"
#include "uComposeGraphSendLogic.h"
#include "uComposeLauncher.h"
#include "uComposeMailLogic.h"
#include "uComposeRecipientsLogic.h"
#include "uQuickParts.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;
class TEditorHost;
class TEwsClient;
class TGraphClient;
struct TInlineImage;
struct TPreparedHtml;

// How a compose window finds its accounts once open: the main window's
// current list, nullptr once it is gone.
using TComposeAccounts = std::function<const TComposeMailboxList *()>;
// The IMAP or JMAP account (AImap) or the Microsoft 365 mailbox of AEmail in
// AList (any case), nullptr when gone.
TMailboxEntry *FindComposeAccount(const TComposeMailboxList *AList, const QString &AEmail, bool AImap);
// Where the window's lines for the main window's log go.
using TComposeLog = std::function<void(const QString &)>;

// Runs AWork on another thread, then ACompletion on the user-interface
// thread (dropped when the program ends first). The program hands in the
// main window's pool, whose end waits for the work; a runner that declines
// (returns false, leaving both untouched), or none, leaves the job to a pool
// of the compose windows' own.
using TComposeJobRunner = std::function<bool(std::function<void()> &AWork, std::function<void()> &ACompletion)>;
void SetComposeJobRunner(TComposeJobRunner ARunner);
void RunComposeJob(std::function<void()> AWork, std::function<void()> ACompletion);

class TfrmCompose : public QDialog
{
    Q_OBJECT
public:
    // The entry points. They return the window shown (registered among the
    // open windows), or nullptr when none opened: the account may not send
    // (the notice "L'envoi de messages est interdit depuis cette boîte."),
    // or the Microsoft 365 address is none of the sender lines (a log line).
    // A Microsoft 365 draft made for a window that does not open is deleted.
    // AAccounts: how the window finds its accounts later; empty: the list
    // the arguments name, which must then outlive the window.
    static TfrmCompose *ShowCompose(const TGraphComposeArgs &AArgs, TComposeAccounts AAccounts = {},
                                    const TComposeLog &ALog = {});
    static TfrmCompose *ShowCompose(const TImapComposeArgs &AArgs, TComposeAccounts AAccounts = {});

    ~TfrmCompose() override;

    // ---- What the window is ----
    QString UserEmail() const { return FUserEmail; }
    // Microsoft 365: the server draft; IMAP/JMAP: the local draft's name.
    QString DraftId() const { return FDraftId; }
    TComposeKind Kind() const { return FKind; }
    // JMAP: the server draft continued or saved (empty: none).
    QString ServerDraftId() const { return FServerDraftId; }
    bool IsReplyOrForwardContext() const { return FIsReplyOrForwardContext; }
    // The folder the window was opened from, its label without a counter.
    QString InitialFolderId() const { return FInitialFolderId; }
    QString InitialFolderLabel() const { return FInitialFolderLabel; }
    // The attachments the opener handed over (a forward as attachment).
    const QList<TMimePartInfo> &InitialAttachments() const { return FInitialAttachments; }
    // Called after a successful send (may be empty).
    const std::function<void()> &OnSentSuccessfully() const { return FOnSentSuccessfully; }
    // The account as it is now in the main window's list; nullptr when gone.
    TMailboxEntry *AccountEntry() const;
    // Microsoft 365: the mailbox's Graph client as it is now; nullptr when gone.
    TGraphClient *GraphClient() const;
    TEditorHost *EditorHost() const { return FEditorHost; }
    // The editor's page is loaded and shows the message's start (the quoted
    // message with the signature above it, the signature of a new message,
    // a resumed draft's body). Until then nothing reads the body: "Envoyer",
    // "Enregistrer" and the sender line are off and the autosave waits, as
    // an empty editor would otherwise leave in place of the user's text.
    bool BodyLoaded() const { return FBodyLoaded; }

    // ---- Sending and closing ----
    // Entering disables the window's panels and prefixes the caption with
    // "Envoi en cours... - "; leaving restores both. A sending window
    // refuses to close.
    void SetSendingState(bool ASending);
    bool Sending() const { return FSending; }
    // The Microsoft 365 draft survives the window (saved or sent).
    void SetKeepDraft(bool AKeep) { FKeepDraft = AKeep; }
    bool KeepDraft() const { return FKeepDraft; }
    // The window's local draft file ("" while the window has no draft name).
    QString LocalDraftFilePath() const;
    // The file and the copies of the attachments kept beside it.
    void DeleteLocalDraftFile() const;
    // IMAP and JMAP: the Message-ID of the message, given at its first
    // sending (or kept from a recovered draft that was being sent) and kept
    // by every later one from this window; the local draft file holds it.
    QString MessageId() const { return FMessageId; }
    // A send ended without knowing whether the message went out (or the
    // window reopened a draft whose send was cut): the local draft file says
    // so until the window closes.
    bool MayHaveBeenSent() const { return FMayHaveBeenSent; }
    // At the program's end: the local draft file goes, the server draft
    // stays for the next session, and the window is freed without its
    // closing rules.
    void DiscardAtExit();

    // A confirmation with three buttons, captioned "Oui", "Non" and
    // "Annuler" unless given; mrYes, mrNo or mrCancel. The first button is
    // the default; the third answers Escape and the close box.
    static int AskYesNoCancel(const QString &AMessage, const QString &AYes = QString(), const QString &ANo = QString(),
                              const QString &ACancel = QString());

    // ---- Attachments (uComposeMailAttach.cpp) ----
    // IMAP and JMAP windows hold each attachment as bytes until the message
    // is built at sending.
    const QList<TComposeAttachment> &Attachments() const { return FAttachments; }
    // Reads the whole file; a failure is shown and adds nothing.
    void AttachFile(const QString &APath);
    void AddAttachmentBytes(const QString &AName, const QString &AContentType, const QByteArray &AData);
    void RemoveAttachment(int AIndex);
    // A message of the editor page (uComposeMailDrop.cpp): a file dropped
    // into the editor is attached, or for an image, put into the body or
    // attached as the user chooses. Anything else is ignored.
    void HandleEditorWebMessage(const QString &AData);

    // ---- Sending (uComposeMailSend.cpp) ----
    // "Envoyer": checks the sender and the recipients, asks about a blank
    // subject, then builds the message and sends it in the background.
    void btnSendClick();

    // ---- Microsoft 365 sending and filing (uComposeGraphSend.cpp) ----
    // "Placement du courriel": the filing menu below the button, rebuilt at
    // each click; each line makes its choice (the picker for another folder).
    void btnSaveToFolderClick();
    QMenu *SaveToFolderMenu() const { return FSaveToFolderMenu; }
    void ChooseSaveToFolder(TSaveToFolderAction AAction);
    // The menu's lines as the window stands now.
    QList<TSaveToFolderItem> SaveToFolderItems() const;

    // ---- Drafts (uComposeMailDrafts.cpp) ----
    // The 20-second tick: reads the editor, saves the JMAP draft quietly on
    // the third changed tick and rewrites the local file when the content
    // changed. AOnDone runs once the tick is over (at once when the editor
    // is not ready).
    void DraftAutosaveTimerTimer(std::function<void()> AOnDone = {});
    // "Enregistrer": the Microsoft 365 draft updated, or the JMAP draft saved.
    void btnSaveDraftClick();
    // Quiet: no buttons disabled and no error shown.
    void SaveJmapDraft(bool AQuiet);
    bool JmapDraftSaving() const { return FJmapDraftSaving; }

    // ---- Recipients ----
    // Rows: 0 To, 1 Cc, 2 Bcc (any other number is To).
    const TRecipientChips &Chips(int ARow) const;
    // The row's chip addresses, then the text typed after them.
    QStringList RecipientAddresses(int ARow) const;
    // After a successful send: every recipient becomes a collected address.
    void RecordRecipientsAsCollected() const;

    // ---- Signature ----
    // Replaces the editor's signature block by the chosen signature (none
    // for "Pas de signature"); AOnDone runs afterwards with whether the page
    // did it, or at once with false when the editor is not ready.
    void UpdateSignatureDisplayAsync(std::function<void(bool AOk)> AOnDone = {});
    const QList<TSignatureLine> &SignatureLineList() const { return FSignatureLines; }
    const QList<TFromLine> &FromLineList() const { return FFromLines; }

    // ---- Sender and quick parts (uComposeMailSender.cpp) ----
    // The line chosen in "De :": an IMAP or JMAP window sends from it; a
    // Microsoft 365 window sets its draft's sender, or moves the message to
    // a new draft of the other mailbox (a failure restores the former line
    // and leaves no new draft). The signature is chosen again (the new
    // address's default, else the current one).
    void cboFromChange();
    // The alias the message leaves from (empty: the mailbox's own address).
    QString CurrentFromAlias() const { return FCurrentFromAlias; }
    // "Modèles...": the stored quick parts as a menu, or a notice when none.
    void btnQuickPartsClick();
    QMenu *QuickPartsMenu() const { return FQuickPartsMenu; }
    // Inserts quick part AIndex of the menu at the caret.
    void QuickPartMenuItemClick(int AIndex);

    // ---- Controls (named as on the form) ----
    QWidget *pnlHeader = nullptr;
    QLabel *lblFromCaption = nullptr;
    QComboBox *cboFrom = nullptr;
    QLabel *lblToCaption = nullptr, *lblCcCaption = nullptr, *lblBccCaption = nullptr;
    QWidget *pnlToChips = nullptr, *pnlCcChips = nullptr, *pnlBccChips = nullptr;
    QLineEdit *edtTo = nullptr, *edtCc = nullptr, *edtBcc = nullptr;
    QLabel *lblSubjectCaption = nullptr;
    QLineEdit *edtSubject = nullptr;
    QWidget *pnlSignatureBar = nullptr;
    QLabel *lblSignatureCaption = nullptr;
    QComboBox *cboSignature = nullptr;
    QPushButton *btnQuickParts = nullptr;
    QWidget *pnlOptionsBar = nullptr;
    QCheckBox *chkHighImportance = nullptr, *chkDeliveryReceipt = nullptr, *chkReadReceipt = nullptr;
    QPushButton *btnSaveToFolder = nullptr;
    QWidget *pnlEditor = nullptr;
    QFrame *pnlAttachList = nullptr;
    QLabel *lblAttachListCaption = nullptr;
    QScrollArea *sbAttachments = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnAttach = nullptr, *btnSaveDraft = nullptr, *btnSend = nullptr, *btnCancel = nullptr;
    QListWidget *lbAutocomplete = nullptr;
    QTimer *tmrAutocomplete = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    // Escape does not close the window: it would throw the message away.
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

public Q_SLOTS:
    // Closes the window, under the closing rules ("Annuler" and the close
    // box do the same).
    void reject() override;

private:
    TfrmCompose(TComposeKind AKind, TComposeAccounts AAccounts);
    void BuildForm();
    QWidget *BuildHeader();
    QWidget *BuildSignatureBar();
    QWidget *BuildOptionsBar();
    QWidget *BuildAttachList();
    QWidget *BuildButtons();
    void StartEditor();
    void EditorReady();
    // The end of the editor's first filling: AOk when every step of it ran
    // in the page; the controls that read the body come on then.
    void BodyLoadDone(bool AOk);
    void FillFromList(const QList<TFromLine> &ALines, int ASelected);
    void FillSignatureList(const QString &ASelKey, const QString &ASelName);
    void SetRecipientsFromTexts(const QString &ATo, const QString &ACc, const QString &ABcc);
    void FormClose();
    TMailboxEntry *FindAccount(bool AImap) const;
    TEwsClient *CurrentEwsClient() const;

    // ---- Attachments and sending ----
    void btnAttachClick();
    void RebuildAttachmentList();
    void OpenComposeAttachment(int AIndex);
    void FetchDroppedFileAndAttach(const QString &AId);
    // Microsoft 365 windows (uComposeMailGraphAttach.cpp): the draft or the
    // web space; false when the server refused (the error was shown).
    void AddGraphAttachment(const QString &AName, const QString &AContentType, const QByteArray &AData);
    // The tiles of the attachments the draft already holds on the server (a
    // forward, a resumed draft); a failure opens the window without them.
    void ListDraftAttachments(TGraphClient *AClient);
    bool RemoveAttachmentFromServer(const TComposeAttachment &AAttachment);
    QByteArray ComposeAttachmentBytes(const TComposeAttachment &AAttachment);
    void SendImapMessage();
    // The hourglass while the page is read for sending, saving or a sender
    // change: each Begin has its End, and a window that closes first puts
    // back those it still holds.
    void BeginWaitCursor();
    void EndWaitCursor();
    // ADraftFile: the local file marked as sending; a failure writes it
    // again without the mark unless the message may have gone out.
    void StartBackgroundSend(std::function<void(QString &AError)> AWork, std::function<void()> AOnSuccess,
                             const QString &ADraftFile = QString());
    void EndSendPreparation();
    // Reads the editor's page for sending and runs AWork on it while the
    // window exists; a failure, an unreadable page included, is shown after
    // AErrorPrefix. AAfter runs last, when the window still exists.
    void WithPreparedHtml(const QString &AErrorPrefix, std::function<void(const TPreparedHtml &)> AWork,
                          std::function<void()> AAfter);
    // The same, with the editor's own HTML read first (ok false when the
    // page could not give it).
    void WithEditorAndPreparedHtml(const QString &AErrorPrefix,
                                   std::function<void(const QString &AEditorHtml, bool AOk, const TPreparedHtml &)> AWork,
                                   std::function<void()> AAfter);
    void ConnectGraphSending();
    void SendGraphMessage(const QStringList &ATo);
    // AEditorHtml: the editor's own HTML for the local file (ABodyRead false:
    // it could not be read, the file keeps its last text).
    void StartGraphSend(const QString &ABodyHtml, const QList<TInlineImage> &AImages, const QStringList &ATo,
                        const QStringList &ACc, const QStringList &ABcc, const QString &AEditorHtml = QString(),
                        bool ABodyRead = false);

    // ---- Sender and quick parts ----
    void ConnectSenderAndQuickParts();
    void SignatureDefaultFor(const QString &AKey, QString &AOutKey, QString &AOutName) const;
    void RechooseSignature();
    void SwitchGraphSender(const TFromLine &ALine, bool AMailboxChanged, const TPreparedHtml &AHtml);

    // ---- Drafts ----
    void StartDraftAutosave();
    void StopDraftAutosave();
    TComposeContent ContentWithBody(const QString &ABodyHtml) const;
    void AutosaveWithBody(const QString &ABodyHtml);
    // Writes the local draft file when its text changed (ASending: the
    // message is on its way, or may be); false when it could not be written.
    bool WriteLocalDraft(const TComposeContent &AContent, bool ASending);
    // IMAP and JMAP: the attachments as the file names them, each copied
    // beside the file first when it has no copy yet (one that cannot be
    // written is left out, and tried again at the next write).
    QList<TLocalDraftAttachment> KeepAttachmentCopies(const QString &ADraftFilePath);
    // Reads the editor's own HTML (what the local file keeps); AThen gets
    // it, or ok false when the page could not give it. Not called once the
    // window is gone.
    void ReadEditorHtml(std::function<void(const QString &AHtml, bool AOk)> AThen);
    // The local file at the start of a send: the content, and that the
    // message is on its way. The file's path (empty: the window has none).
    QString MarkLocalDraftSending(const QString &AEditorHtml, bool ABodyRead);
    void AttachRecoveredFiles(const QList<TLocalDraftAttachment> &AFiles);
    void SetDraftButtonsBusy(bool ABusy);
    void SaveGraphDraft();
    void UploadInlineImages(TGraphClient &AClient, const QList<TInlineImage> &AImages);

    // ---- Recipient rows (uComposeMailRecipients.cpp) ----
    int RecipientRowOf(const QObject *AEdit) const;
    QLineEdit *RowEdit(int ARow) const;
    QWidget *RowPanel(int ARow) const;
    TRecipientChips &RowChips(int ARow);
    void RebuildRecipientChips(int ARow);
    void LayoutHeader();
    void UpdateRecipientFrames();
    void pnlHeaderResize();
    void RecipientEditChange(int ARow);
    bool RecipientEditKey(int ARow, QKeyEvent *AEvent);
    void RecipientEditEnter();
    void RecipientEditExit();
    void CommitTypedRecipient(int ARow);
    void AddGroupMembersAsChips(int ARow, const QList<TEwsContactRef> &AMembers);
    void RemoveChip(int ARow, int AIndex);
    void tmrAutocompleteTimer();
    void ShowAutocomplete(QLineEdit *AEdit, const TNameEmails &AMatches);
    void HideAutocomplete();
    void AcceptAutocompleteMatch();
    bool AutocompleteKey(QKeyEvent *AEvent);
    void PrefetchContactGroups();

    const TComposeKind FKind;
    const TComposeAccounts FAccounts;
    bool FSending = false;
    QList<QPointer<QWidget>> FDisabledForSending;
    QString FCaptionBeforeSending;
    QString FUserEmail;
    QString FDraftId;
    QString FServerDraftId;
    QString FBaseCaption;
    bool FKeepDraft = false;
    bool FClosed = false;
    QString FInitialFolderId, FInitialFolderLabel, FInitialMailboxEmail;
    std::function<void()> FOnSentSuccessfully;
    QList<TMimePartInfo> FInitialAttachments;
    bool FIsReplyOrForwardContext = false;
    QList<TFromLine> FFromLines;
    QList<TSignatureLine> FSignatureLines;
    TEditorHost *FEditorHost = nullptr;
    QString FPendingQuotedBodyHtml;
    QString FPendingBodyHtml; // a new message's own text
    bool FPendingResumeExistingDraft = false;
    bool FPendingWillShowSignature = false;
    bool FBodyLoaded = false;

    QString FCurrentFromAlias;
    bool FSwitchingFrom = false;
    QList<TQuickPart> FQuickPartsMenuCache;
    QMenu *FQuickPartsMenu = nullptr;

    QTimer *FDraftAutosaveTimer = nullptr;
    // The local file's text at its last write.
    QString FLastAutosaveSnapshot;
    int FAttachmentCopyCount = 0;
    QString FMessageId;
    bool FMayHaveBeenSent = false;
    TJmapQuietSave FJmapQuietSave;
    bool FJmapDraftSaving = false;

    QList<TComposeAttachment> FAttachments;
    bool FAttachRelayoutQueued = false; // a rebuild of the tiles for a new width waits
    bool FPreparingSend = false;
    std::vector<std::unique_ptr<TWaitCursor>> FWaitCursors;
    // Where the sent Microsoft 365 message is filed (a choice was made).
    bool FSaveToFolderPending = false;
    QString FSaveToFolderEmail, FSaveToFolderId, FSaveToFolderLabel;
    bool FSaveToFolderInAccount = false; // the folder is an IMAP or JMAP account's
    QMenu *FSaveToFolderMenu = nullptr;

    TRecipientChips FChips[3];
    QFrame *FRecipientFrames[3] = {nullptr, nullptr, nullptr};
    bool FRebuildingHeaderChips = false;
    bool FSettingEditText = false;
    QPointer<QLineEdit> FAutocompleteEdit;
    int FAutocompleteSeq = 0;
    TNameEmails FAutocompleteMatches;
};
