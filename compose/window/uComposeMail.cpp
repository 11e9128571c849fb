/*
 * Opens and builds the compose window for Microsoft 365 (Graph) accounts and for IMAP or JMAP
 * accounts, and runs the window's background jobs. Each ShowCompose checks that the mailbox may
 * send, picks the From line, creates the window, and fills its fields, signature list and
 * attachments before it shows, registers and starts the editor. When the editor is ready,
 * EditorReady loads the pending body and signature, and only then does BodyLoadDone enable sending
 * and saving. Accounts are looked up through FAccounts at each use rather than kept, so a mailbox
 * that went away gives no client. FormClose and DiscardAtExit both stop the timer and autosave and
 * unregister the window, but only FormClose can delete the server draft.
 */
#include "uComposeMail.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uCollectedContacts.h"
#include "uDialogStyle.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uOpenWindowsLogic.h"
#include "uPermissions.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>
#include <utility>

namespace {

// Both ShowCompose functions show this when CanSendFrom refuses the mailbox, and then no window is
// made.
const QString kSendingForbidden = QStringLiteral("L'envoi de messages est interdit depuis cette boîte.");
// Interval of the single-shot tmrAutocomplete timer set in BuildForm.
constexpr int kAutocompleteDelayMs = 350;
// The rounded boxes behind the option check boxes.
const QColor kOptionBoxFill(230, 240, 244);
const QColor kOptionBoxPen(192, 192, 192);

// ---- Background work ------------------------------------------------------------------

std::mutex GRunnerLock;
// Set by SetComposeJobRunner and read by RunComposeJob, possibly from different threads, so each
// access holds GRunnerLock. When it is empty, jobs go to OwnPool.
TComposeJobRunner GRunner;

// Fallback pool used when no runner is installed or the runner declines. As a function-local
// static it is created on first use and lives until the program's end.
QThreadPool &OwnPool()
{
    static QThreadPool pool;
    return pool;
}

// ---- Drawing --------------------------------------------------------------------------

// A check box on a rounded box of its own.
class TOptionBox : public QWidget
{
public:
    // The layout reparents ABox into this widget. The margins keep the check box clear of the
    // rounded edge drawn in paintEvent.
    TOptionBox(QCheckBox *ABox, QWidget *AParent) : QWidget(AParent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 3, 8, 3);
        layout->addWidget(ABox);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kOptionBoxPen);
        p.setBrush(kOptionBoxFill);
        // The rectangle is inset by half a pixel so the one-pixel pen lies inside the widget and
        // is not clipped at the edges. The corner radius is 6.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

QPushButton *Button(const QString &AName, const QString &ACaption, QWidget *AParent)
{
    auto *b = new QPushButton(ACaption, AParent);
    b->setObjectName(AName);
    // Not auto-default, so pressing Enter does not click whichever button has focus. Only btnSend,
    // made the default in BuildButtons, answers Enter.
    b->setAutoDefault(false);
    return b;
}

QLabel *Caption(const QString &AName, const QString &AText, QWidget *AParent)
{
    auto *l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    return l;
}

// A bar of the window: a panel of fixed height holding one row.
QHBoxLayout *BarRow(QWidget *&APanel, QWidget *AParent, const QString &AName, int AHeight, const QMargins &AMargins)
{
    // APanel is an out-parameter: the caller's member pointer receives the new panel, and the
    // returned row is where the bar's widgets go.
    APanel = new QWidget(AParent);
    APanel->setObjectName(AName);
    APanel->setFixedHeight(AHeight);
    auto *row = new QHBoxLayout(APanel);
    row->setContentsMargins(AMargins);
    return row;
}


} // namespace

// Linear search, case-insensitive on the address, that also matches on account type, so a Graph
// entry and an IMAP entry with the same address are told apart. A null list or null entries give
// nullptr. The pointer is only valid while the list keeps the entry.
TMailboxEntry *FindComposeAccount(const TComposeMailboxList *AList, const QString &AEmail, bool AImap)
{
    if (!AList)
        return nullptr;
    for (const auto &entry : *AList)
        if (entry && entry->IsImapAccount() == AImap && entry->Email.compare(AEmail, Qt::CaseInsensitive) == 0)
            return entry.get();
    return nullptr;
}

void SetComposeJobRunner(TComposeJobRunner ARunner)
{
    std::lock_guard<std::mutex> lock(GRunnerLock);
    GRunner = std::move(ARunner);
}

// The runner is copied under the lock and called outside it, so a slow runner, or one that
// installs another runner, neither holds nor re-takes GRunnerLock.
void RunComposeJob(std::function<void()> AWork, std::function<void()> ACompletion)
{
    TComposeJobRunner runner;
    {
        std::lock_guard<std::mutex> lock(GRunnerLock);
        runner = GRunner;
    }
    // The runner gets both functions by reference and may move them away when it accepts. When it
    // returns false, it must leave them intact, because the fallback below still uses them.
    if (runner && runner(AWork, ACompletion))
        return;
    // Fallback path: the work runs on a pool thread, and the completion is queued to the
    // application object so that it runs on the main thread's event loop.
    OwnPool().start([work = std::move(AWork), done = std::move(ACompletion)] {
        try {
            work();
        } catch (...) {
            // The sources catch their own failures; nothing else is expected.
        }
        // Once the application object is gone, the completion is dropped rather than queued.
        if (done && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
}

// ---- Opening ---------------------------------------------------------------------------

TfrmCompose *TfrmCompose::ShowCompose(const TGraphComposeArgs &AArgs, TComposeAccounts AAccounts,
                                      const TComposeLog &ALog)
{
    // A draft made for this window must not stay behind when it cannot open.
    const auto dropNewDraft = [&AArgs] {
        // Only a draft created for this opening is removed. A resumed draft, a missing client or
        // an empty draft id leaves the server untouched.
        if (AArgs.ResumeExistingDraft || !AArgs.Client || AArgs.DraftId.isEmpty())
            return;
        try {
            AArgs.Client->DeleteMessage(AArgs.UserEmail, AArgs.DraftId);
        } catch (...) {
            // Left in the drafts folder, as a closing that fails would leave it.
        }
    };
    if (!CanSendFrom(AArgs.UserEmail)) {
        ShowInfoMessage(kSendingForbidden);
        dropNewDraft();
        return nullptr;
    }
    // Without a mailbox list, the list of lines is empty, so both lookups below return -1 and the
    // window does not open.
    const QList<TFromLine> lines = AArgs.Mailboxes ? GraphFromLines(*AArgs.Mailboxes, CanSendFrom) : QList<TFromLine>();
    // The preferred alias is tried first. If it is absent or not among this mailbox's lines, the
    // mailbox's own address line (empty alias) is looked for.
    int selected = AArgs.PreferredFromAlias.isEmpty() ? -1 : FindFromIndex(lines, AArgs.UserEmail, AArgs.PreferredFromAlias);
    if (selected < 0)
        selected = FindFromIndex(lines, AArgs.UserEmail, QString());
    if (selected < 0) {
        if (ALog)
            ALog(QStringLiteral("Fenêtre de rédaction non ouverte : %1 n'est pas une boîte Microsoft 365 qui peut "
                                "envoyer.")
                     .arg(AArgs.UserEmail));
        dropNewDraft();
        return nullptr;
    }
    // Without an accounts source, the window reads the list pointer taken from the arguments. That
    // list must then outlive the window.
    if (!AAccounts)
        AAccounts = [list = AArgs.Mailboxes] { return list; };

    // The window has no parent and deletes itself on close (WA_DeleteOnClose), so the returned
    // pointer is only valid until then.
    auto *w = new TfrmCompose(TComposeKind::Graph, std::move(AAccounts));
    w->setWindowTitle(AArgs.Caption);
    w->FUserEmail = AArgs.UserEmail;
    w->FDraftId = AArgs.DraftId;
    // A draft the user stored earlier is kept when its window closes unsaved.
    w->FKeepDraft = AArgs.ResumeExistingDraft;
    w->FInitialFolderId = AArgs.CurrentFolderId;
    w->FInitialFolderLabel = StripFolderCounter(AArgs.CurrentFolderLabel);
    w->FInitialMailboxEmail = AArgs.UserEmail;
    w->FOnSentSuccessfully = AArgs.OnSentSuccessfully;
    w->chkReadReceipt->setChecked(GetMailboxDefaultReadReceipt(AArgs.UserEmail));
    w->edtSubject->setText(AArgs.Subject);
    w->SetRecipientsFromTexts(AArgs.ToText, AArgs.CcText, AArgs.BccText);
    w->FillFromList(lines, selected);
    // selected is a valid index here, because a negative value returned above.
    if (lines[selected].IsAlias()) {
        // The window shows the preferred alias: the draft leaves from it too.
        w->FCurrentFromAlias = lines[selected].Alias;
        // The server draft is given the same sender the window shows. A failure is only logged,
        // and the window still opens.
        if (AArgs.Client && !AArgs.DraftId.isEmpty()) {
            try {
                AArgs.Client->SetDraftFromAddress(AArgs.UserEmail, AArgs.DraftId, w->FCurrentFromAlias);
            } catch (const std::exception &e) {
                if (ALog)
                    ALog(QStringLiteral("Expéditeur du brouillon non défini (%1) : %2")
                             .arg(w->FCurrentFromAlias, QString::fromUtf8(e.what())));
            }
        }
    }
    // The first argument is true for Graph windows, and the IMAP overload passes false.
    w->FIsReplyOrForwardContext = ::IsReplyOrForwardContext(true, AArgs.ResumeExistingDraft, AArgs.QuotedBodyHtml);
    // The key uses the selected line's address and alias, so the default signature follows the
    // alias as well as the mailbox.
    const QString key = ComposeSignatureKey(lines[selected].EntryEmail, lines[selected].Alias);
    w->FillSignatureList(key, DefaultSignatureName(ReadComposeSignatureSet(key), w->FIsReplyOrForwardContext));
    w->FPendingQuotedBodyHtml = AArgs.QuotedBodyHtml;
    w->FPendingBodyHtml = AArgs.BodyHtml;
    w->FPendingResumeExistingDraft = AArgs.ResumeExistingDraft;
    // A signature is expected only when a line after the first is selected.
    w->FPendingWillShowSignature = w->cboSignature->currentIndex() > 0;
    w->FInitialAttachments = AArgs.InitialAttachments;
    // What the draft already holds (a forward, a resumed draft), then what
    // the opener hands over (a forward as attachment, a send-to request).
    w->ListDraftAttachments(AArgs.Client ? AArgs.Client : w->GraphClient());
    // An empty content type is guessed from the file name. The IMAP overload passes the type
    // unchanged.
    for (const TMimePartInfo &part : AArgs.InitialAttachments)
        w->AddAttachmentBytes(part.FileName,
                              part.ContentType.isEmpty() ? ContentTypeForFileName(part.FileName) : part.ContentType,
                              part.Data);
    // The pending fields are all set before this point, because StartEditor leads to EditorReady,
    // which consumes them.
    w->show();
    RegisterOpenWindow(w);
    w->StartEditor();
    w->StartDraftAutosave();
    w->ConnectSenderAndQuickParts();
    // Only Graph windows are connected to Graph sending. The IMAP overload stops after
    // ConnectSenderAndQuickParts.
    w->ConnectGraphSending();
    return w;
}

TfrmCompose *TfrmCompose::ShowCompose(const TImapComposeArgs &AArgs, TComposeAccounts AAccounts)
{
    // A missing account gives no window and no message.
    if (!AArgs.ImapEntry)
        return nullptr;
    const TMailboxEntry &entry = *AArgs.ImapEntry;
    if (!CanSendFrom(entry.Email)) {
        ShowInfoMessage(kSendingForbidden);
        return nullptr;
    }
    if (!AAccounts)
        AAccounts = [list = AArgs.Mailboxes] { return list; };

    // JMAP accounts get the Jmap kind and all others get the Imap kind. This affects saving
    // (BodyLoadDone) and the close actions.
    auto *w = new TfrmCompose(entry.IsJmapAccount ? TComposeKind::Jmap : TComposeKind::Imap, std::move(AAccounts));
    w->setWindowTitle(AArgs.Caption);
    w->FUserEmail = entry.Email;
    // A draft recovered after a crash keeps its name, so the window owns its file.
    w->FDraftId = AArgs.LocalDraftId.isEmpty() ? NewLocalDraftId() : AArgs.LocalDraftId;
    w->FInitialMailboxEmail = entry.Email;
    w->FOnSentSuccessfully = AArgs.OnSentSuccessfully;
    w->chkReadReceipt->setChecked(GetMailboxDefaultReadReceipt(entry.Email));
    w->FServerDraftId = AArgs.ServerDraftId;
    w->FBaseCaption = AArgs.Caption;
    w->edtSubject->setText(AArgs.Subject);
    w->SetRecipientsFromTexts(AArgs.ToText, AArgs.CcText, AArgs.BccText);
    // An IMAP or JMAP message leaves from the account it was opened for.
    w->FillFromList(AccountFromLines(entry), 0);
    w->FIsReplyOrForwardContext = ::IsReplyOrForwardContext(false, AArgs.ResumeDraft, AArgs.QuotedBodyHtml);
    const QString key = ComposeSignatureKey(entry.Email);
    w->FillSignatureList(key, DefaultSignatureName(ReadComposeSignatureSet(key), w->FIsReplyOrForwardContext));
    w->FPendingQuotedBodyHtml = AArgs.QuotedBodyHtml;
    w->FPendingBodyHtml = AArgs.BodyHtml;
    w->FPendingResumeExistingDraft = AArgs.ResumeDraft;
    // Unlike the Graph window, a resumed IMAP or JMAP draft never expects a signature to be added.
    w->FPendingWillShowSignature = w->cboSignature->currentIndex() > 0 && !AArgs.ResumeDraft;
    w->FInitialAttachments = AArgs.InitialAttachments;
    for (const TMimePartInfo &part : AArgs.InitialAttachments)
        w->AddAttachmentBytes(part.FileName, part.ContentType, part.Data);
    // This flag is carried over from the recovered draft for the send logic.
    w->FMayHaveBeenSent = AArgs.MayHaveBeenSent;
    // A recovered draft whose send was cut goes again as the same message.
    w->FMessageId = AArgs.MessageId;
    // Files recovered with a draft are attached after the in-memory parts above.
    w->AttachRecoveredFiles(AArgs.AttachmentFiles);
    w->show();
    RegisterOpenWindow(w);
    w->StartEditor();
    w->StartDraftAutosave();
    w->ConnectSenderAndQuickParts();
    return w;
}

// ---- Creation --------------------------------------------------------------------------

TfrmCompose::TfrmCompose(TComposeKind AKind, TComposeAccounts AAccounts)
    : QDialog(nullptr), FKind(AKind), FAccounts(std::move(AAccounts))
{
    // A window of its own: its own taskbar button, never kept above the main window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    // Any close that is accepted deletes the window, so code that outlives it holds it through
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmCompose"));
    setWindowTitle(QStringLiteral("Nouveau message"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);
    resize(1000, 720);
    BuildForm();
    ApplyDialogStyle(this, pnlButtons);
    // The window is centred on the primary screen. Without a screen, it keeps its default
    // position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmCompose::~TfrmCompose()
{
    // Also unregistered here, so deleting the window always removes it from the registry,
    // whichever close path ran first.
    UnregisterOpenWindow(this);
    delete FEditorHost;
    FEditorHost = nullptr;
}

// Only the editor panel has stretch factor 1, so it takes all extra height while the bars keep
// their fixed heights.
void TfrmCompose::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildSignatureBar());
    layout->addWidget(BuildOptionsBar());
    pnlEditor = new QWidget(this);
    pnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    layout->addWidget(pnlEditor, 1);
    layout->addWidget(BuildAttachList());
    layout->addWidget(BuildButtons());

    // The suggestion list is a hidden child of the window. The event filter lets the window handle
    // its keys, and a click accepts the current match.
    lbAutocomplete = new QListWidget(this);
    lbAutocomplete->setObjectName(QStringLiteral("lbAutocomplete"));
    lbAutocomplete->setFocusPolicy(Qt::ClickFocus); // no tab stop
    lbAutocomplete->setUniformItemSizes(true);
    lbAutocomplete->hide();
    lbAutocomplete->installEventFilter(this);
    connect(lbAutocomplete, &QListWidget::itemClicked, this, [this] { AcceptAutocompleteMatch(); });

    tmrAutocomplete = new QTimer(this);
    tmrAutocomplete->setObjectName(QStringLiteral("tmrAutocomplete"));
    // Single-shot, so a match search runs once per timer start rather than repeatedly.
    tmrAutocomplete->setSingleShot(true);
    tmrAutocomplete->setInterval(kAutocompleteDelayMs);
    connect(tmrAutocomplete, &QTimer::timeout, this, [this] { tmrAutocompleteTimer(); });
}

QWidget *TfrmCompose::BuildSignatureBar()
{
    // A fixed 36-pixel bar holding the caption, the signature choice and the quick-parts button.
    auto *row = BarRow(pnlSignatureBar, this, QStringLiteral("pnlSignatureBar"), 36, QMargins(8, 4, 12, 4));
    lblSignatureCaption = Caption(QStringLiteral("lblSignatureCaption"), QStringLiteral("Signature :"), pnlSignatureBar);
    lblSignatureCaption->setFixedWidth(64);
    cboSignature = new QComboBox(pnlSignatureBar);
    cboSignature->setObjectName(QStringLiteral("cboSignature"));
    cboSignature->setMinimumWidth(360);
    // activated fires only on a user's choice, not on setCurrentIndex, so FillSignatureList's own
    // selection does not redraw the signature.
    connect(cboSignature, &QComboBox::activated, this, [this] { UpdateSignatureDisplayAsync(); });
    btnQuickParts = Button(QStringLiteral("btnQuickParts"), QStringLiteral("Modèles..."), pnlSignatureBar);
    btnQuickParts->setEnabled(false);
    row->addWidget(lblSignatureCaption);
    row->addWidget(cboSignature);
    row->addWidget(btnQuickParts);
    row->addStretch(1);
    return pnlSignatureBar;
}

QWidget *TfrmCompose::BuildOptionsBar()
{
    auto *row = BarRow(pnlOptionsBar, this, QStringLiteral("pnlOptionsBar"), 40, QMargins(8, 5, 12, 5));
    row->setSpacing(8);
    // Each check box is created without a parent. TOptionBox's layout reparents it inside the
    // rounded box, which goes into the bar's row.
    const auto option = [&](QCheckBox *&ABox, const char *AName, const QString &ACaption, const char *AShape) {
        ABox = new QCheckBox(ACaption);
        ABox->setObjectName(QString::fromLatin1(AName));
        auto *shape = new TOptionBox(ABox, pnlOptionsBar);
        shape->setObjectName(QString::fromLatin1(AShape));
        row->addWidget(shape);
    };
    option(chkHighImportance, "chkHighImportance", QStringLiteral("Importance haute"), "shpHighImportance");
    option(chkDeliveryReceipt, "chkDeliveryReceipt", QStringLiteral("Demander un accusé de réception"),
           "shpDeliveryReceipt");
    option(chkReadReceipt, "chkReadReceipt", QStringLiteral("Demander un accusé de lecture"), "shpReadReceipt");
    row->addStretch(1);
    // Where a sent Microsoft 365 message is filed: part of background sending.
    btnSaveToFolder = Button(QStringLiteral("btnSaveToFolder"), QStringLiteral("Placement du courriel"), pnlOptionsBar);
    btnSaveToFolder->setEnabled(false);
    row->addWidget(btnSaveToFolder);
    return pnlOptionsBar;
}

QWidget *TfrmCompose::BuildAttachList()
{
    pnlAttachList = new QFrame(this);
    pnlAttachList->setObjectName(QStringLiteral("pnlAttachList"));
    // Fixed at 90 pixels. The caption shows until attachments exist, and the hidden scroll area
    // holds the tiles.
    pnlAttachList->setFixedHeight(90);
    pnlAttachList->setAutoFillBackground(true);
    pnlAttachList->setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(pnlAttachList);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QFrame(pnlAttachList);
    line->setObjectName(QStringLiteral("bvAttachTop"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    lblAttachListCaption = Caption(QStringLiteral("lblAttachListCaption"),
                                   QStringLiteral("Déposez vos fichiers ici pour les joindre"), pnlAttachList);
    lblAttachListCaption->setAlignment(Qt::AlignCenter);
    lblAttachListCaption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(lblAttachListCaption);
    sbAttachments = new QScrollArea(pnlAttachList);
    sbAttachments->setObjectName(QStringLiteral("sbAttachments"));
    sbAttachments->setFrameShape(QFrame::NoFrame);
    sbAttachments->setWidgetResizable(false);
    sbAttachments->setVisible(false);
    // The tiles are laid out again when the room for them changes (tiles
    // made before the window was first laid out included).
    sbAttachments->viewport()->installEventFilter(this);
    column->addWidget(sbAttachments, 1);
    // Files dropped on the panel are attached.
    pnlAttachList->setAcceptDrops(true);
    // The window's event filter on the panel receives the drag and drop events for dropped files.
    pnlAttachList->installEventFilter(this);
    return pnlAttachList;
}

QWidget *TfrmCompose::BuildButtons()
{
    auto *row = BarRow(pnlButtons, this, QStringLiteral("pnlButtons"), 50, QMargins(12, 8, 12, 8));
    // Every window attaches and sends (Microsoft 365 windows through their
    // server draft); "Enregistrer" comes on with the drafts' autosave.
    btnAttach = Button(QStringLiteral("btnAttach"), QStringLiteral("Joindre un fichier..."), pnlButtons);
    connect(btnAttach, &QPushButton::clicked, this, &TfrmCompose::btnAttachClick);
    btnSaveDraft = Button(QStringLiteral("btnSaveDraft"), QStringLiteral("Enregistrer"), pnlButtons);
    // Stays off until BodyLoadDone, which enables it for Graph and JMAP windows but not IMAP ones.
    btnSaveDraft->setEnabled(false);
    btnSend = Button(QStringLiteral("btnSend"), QStringLiteral("Envoyer"), pnlButtons);
    btnSend->setDefault(true);
    btnSend->setEnabled(false); // until the editor shows the message (BodyLoadDone)
    connect(btnSend, &QPushButton::clicked, this, &TfrmCompose::btnSendClick);
    btnCancel = Button(QStringLiteral("btnCancel"), QStringLiteral("Annuler"), pnlButtons);
    // Cancel goes through close, so closeEvent's refusal while sending applies to it too.
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCompose::close);
    row->addWidget(btnAttach);
    row->addStretch(1);
    row->addWidget(btnSaveDraft);
    row->addWidget(btnSend);
    row->addWidget(btnCancel);
    return pnlButtons;
}

void TfrmCompose::FillFromList(const QList<TFromLine> &ALines, int ASelected)
{
    // Raised while the combo is refilled, so code that reacts to cboFrom changes can tell these
    // programmatic changes from the user's.
    FSwitchingFrom = true;
    FFromLines = ALines;
    cboFrom->clear();
    for (const TFromLine &line : ALines) {
        cboFrom->addItem(line.Caption);
        // The item data at Qt::UserRole + 1 records whether the line is an alias.
        cboFrom->setItemData(cboFrom->count() - 1, line.IsAlias(), Qt::UserRole + 1);
    }
    // An index of -1 leaves the combo with no current item.
    cboFrom->setCurrentIndex(ASelected);
    FSwitchingFrom = false;
}

void TfrmCompose::FillSignatureList(const QString &ASelKey, const QString &ASelName)
{
    // Without an accounts list, the only line has an empty key and name, shown as "Pas de
    // signature".
    const TComposeMailboxList *list = FAccounts ? FAccounts() : nullptr;
    FSignatureLines = list ? SignatureLines(*list, ReadComposeSignatureSet)
                           : QList<TSignatureLine>{{QString(), QString(), QStringLiteral("Pas de signature")}};
    cboSignature->clear();
    for (const TSignatureLine &line : FSignatureLines)
        cboSignature->addItem(line.Caption);
    // Selects the line whose key and name match the chosen default.
    cboSignature->setCurrentIndex(SignatureLineIndex(FSignatureLines, ASelKey, ASelName));
}

// ---- The editor -------------------------------------------------------------------------

void TfrmCompose::StartEditor()
{
    // The editor host lives in pnlEditor and is freed by the destructor.
    FEditorHost = new TEditorHost(pnlEditor, kEditorHostCompose);
    // Answered after the page's call returns: the drop may ask a question.
    FEditorHost->SetOnWebMessage([this](const QString &AData) {
        QMetaObject::invokeMethod(this, [this, AData] { HandleEditorWebMessage(AData); }, Qt::QueuedConnection);
    });
    // EditorReady runs once the page is ready, and it loads the pending body.
    FEditorHost->Initialize([this] { EditorReady(); });
}

void TfrmCompose::EditorReady()
{
    // Every callback below checks this guard, because the window may be deleted (closed or
    // discarded) before the page answers.
    QPointer<TfrmCompose> self(this);
    const auto done = [self](bool AOk) {
        if (self)
            self->BodyLoadDone(AOk);
    };
    // The pending texts are emptied as they are read, so they are loaded at most once.
    const QString pending = std::exchange(FPendingQuotedBodyHtml, QString());
    const QString own = std::exchange(FPendingBodyHtml, QString());
    // Once the text is in, the signature: just above the quote's marker, else
    // under a new message's own text.
    const auto thenSignature = [self, done](const QString &, bool AOk) {
        if (!self)
            return;
        if (!AOk)
            done(false);
        else
            self->UpdateSignatureDisplayAsync(done);
    };
    // For a resumed draft, the pending quoted text is the draft's whole body.
    if (FPendingResumeExistingDraft) {
        // A draft's own body, unchanged: no marker, no signature.
        if (pending.isEmpty())
            done(true);
        else
            FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(pending)}),
                                [done](const QString &, bool AOk) { done(AOk); });
    } else if (!pending.trimmed().isEmpty()) {
        // The own text comes first, then the quote with its start marker. With an empty own text,
        // only QuotedStartHtml(pending) is set. The signature goes in after the text.
        FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(own + QuotedStartHtml(pending))}),
                            thenSignature);
    } else if (!own.isEmpty()) {
        FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(own)}), thenSignature);
    } else if (FPendingWillShowSignature) {
        // A new, empty message with a chosen signature gets only the signature.
        UpdateSignatureDisplayAsync(done);
    } else {
        done(true);
    }
}

void TfrmCompose::BodyLoadDone(bool AOk)
{
    // Runs at most once, and does nothing for a closed window.
    if (FBodyLoaded || FClosed)
        return;
    // A page that stopped answering while it was being filled does not show
    // the message: nothing may read it for sending or saving.
    if (!AOk)
        return;
    FBodyLoaded = true;
    // Sending stays off while a send is prepared or under way, and SetSendingState restores it
    // afterwards.
    if (!FSending && !FPreparingSend)
        btnSend->setEnabled(true);
    // IMAP windows never enable "Enregistrer".
    btnSaveDraft->setEnabled(FKind != TComposeKind::Imap);
    // The From choice is offered only when there is more than one line.
    cboFrom->setEnabled(cboFrom->count() > 1);
}

void TfrmCompose::UpdateSignatureDisplayAsync(std::function<void(bool AOk)> AOnDone)
{
    // Without a ready editor, the caller is told of failure at once and nothing is changed.
    if (!FEditorHost || !FEditorHost->Ready()) {
        if (AOnDone)
            AOnDone(false);
        return;
    }
    QPointer<TfrmCompose> self(this);
    // The current signature block is always removed first, so a new choice replaces the old one
    // instead of adding a second.
    FEditorHost->ExecJS(JsCall(QStringLiteral("RemoveSignatureBlock")), [self, AOnDone](const QString &, bool AOk) {
        if (!self)
            return;
        TfrmCompose *w = self;
        const int index = w->cboSignature->currentIndex();
        // An out-of-range index or a line with an empty SigName (no signature) ends here,
        // reporting only the removal's result.
        if (!AOk || index < 0 || index >= w->FSignatureLines.size() || w->FSignatureLines[index].SigName.isEmpty()) {
            if (AOnDone)
                AOnDone(AOk);
            return;
        }
        const TSignatureLine &line = w->FSignatureLines[index];
        // The HTML is read from the signature store at each change, not taken from the list.
        const QString html = SignatureHtml(ReadComposeSignatureSet(line.AddressKey), line.SigName);
        w->FEditorHost->ExecJS(JsCall(QStringLiteral("InsertSignatureBlockAt"),
                                      {JsonQuote(html), JsBool(AppSettings::SignatureSeparatorEnabled), JsBool(true)}),
                               [AOnDone](const QString &, bool AOk) {
                                   if (AOnDone)
                                       AOnDone(AOk);
                               });
    });
}

// ---- Accounts ----------------------------------------------------------------------------

TMailboxEntry *TfrmCompose::FindAccount(bool AImap) const
{
    // Asks for the current accounts list at every call, so a removed mailbox yields nullptr.
    return FindComposeAccount(FAccounts ? FAccounts() : nullptr, FUserEmail, AImap);
}

TMailboxEntry *TfrmCompose::AccountEntry() const
{
    // IMAP and JMAP windows both search with AImap true, so a JMAP entry is found only if
    // IsImapAccount reports true for it.
    return FindAccount(FKind != TComposeKind::Graph);
}

TGraphClient *TfrmCompose::GraphClient() const
{
    // Windows that are not Graph windows have no Graph client.
    if (FKind != TComposeKind::Graph)
        return nullptr;
    const TMailboxEntry *entry = FindAccount(false);
    return entry ? entry->Client : nullptr;
}

TEwsClient *TfrmCompose::CurrentEwsClient() const
{
    if (FKind != TComposeKind::Graph)
        return nullptr;
    const TMailboxEntry *entry = FindAccount(false);
    return entry ? entry->EwsClient : nullptr;
}

// ---- Sending state and closing ---------------------------------------------------------------

void TfrmCompose::SetSendingState(bool ASending)
{
    // Repeated calls with the same state change nothing, so the saved widget list and title are
    // not overwritten.
    if (ASending == FSending)
        return;
    FSending = ASending;
    if (ASending) {
        FDisabledForSending.clear();
        // Only direct children that are enabled are disabled and remembered. Widgets that were
        // already off before sending stay off afterwards.
        for (QObject *child : children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isWindow() && w->isEnabled()) {
                FDisabledForSending.append(w);
                w->setEnabled(false);
            }
        }
        FCaptionBeforeSending = windowTitle();
        setWindowTitle(QStringLiteral("Envoi en cours... - ") + FCaptionBeforeSending);
    } else {
        // The QPointer skips widgets deleted during the send.
        for (const QPointer<QWidget> &w : FDisabledForSending)
            if (w)
                w->setEnabled(true);
        FDisabledForSending.clear();
        setWindowTitle(FCaptionBeforeSending);
    }
}

// Each BeginWaitCursor pushes one TWaitCursor and each EndWaitCursor pops the last. An extra
// EndWaitCursor is ignored.
void TfrmCompose::BeginWaitCursor()
{
    FWaitCursors.push_back(std::make_unique<TWaitCursor>());
}

void TfrmCompose::EndWaitCursor()
{
    if (!FWaitCursors.empty())
        FWaitCursors.pop_back();
}

QString TfrmCompose::LocalDraftFilePath() const
{
    // An empty file name gives an empty path.
    const QString name = LocalDraftFileName(FUserEmail, FDraftId);
    return name.isEmpty() ? QString() : QDir(EnsureDraftsDir()).filePath(name);
}

void TfrmCompose::DeleteLocalDraftFile() const
{
    try {
        // Any failure is ignored, so closing always goes on.
        RemoveLocalDraftFiles(LocalDraftFilePath());
    } catch (...) {
        // No profile folder: there is no file either.
    }
}

// Dialog rejection goes through close, so closeEvent decides whether the window may close.
void TfrmCompose::reject()
{
    close();
}

void TfrmCompose::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape is swallowed, so it never closes the window.
    if (AEvent->key() == Qt::Key_Escape) {
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TfrmCompose::closeEvent(QCloseEvent *AEvent)
{
    // The window cannot be closed while a send is under way.
    if (FSending) {
        AEvent->ignore();
        return;
    }
    FormClose();
    // Not the dialog's own handler: it would call reject(), which closes.
    AEvent->accept();
}

void TfrmCompose::FormClose()
{
    // Runs once. A second close finds FClosed set and returns.
    if (FClosed)
        return;
    FClosed = true;
    // A page read still under way finds a closed window and does nothing.
    FWaitCursors.clear();
    tmrAutocomplete->stop();
    StopDraftAutosave();
    UnregisterOpenWindow(this);
    // The close actions depend on the window kind and on whether the draft was stored earlier
    // (FKeepDraft).
    const TComposeCloseActions actions = ComposeCloseActions(FKind, FKeepDraft);
    if (actions.DeleteLocalFile)
        DeleteLocalDraftFile();
    if (actions.DeleteServerDraft && !FDraftId.isEmpty()) {
        // The client as it is now: none when the mailbox went away.
        if (TGraphClient *client = GraphClient()) {
            try {
                client->DeleteMessage(FUserEmail, FDraftId);
            } catch (...) {
                // Left in the drafts folder.
            }
        }
    }
}

void TfrmCompose::DiscardAtExit()
{
    // Sets FClosed so that late page answers are ignored. This path skips FormClose, so the server
    // draft is never deleted here.
    FClosed = true;
    tmrAutocomplete->stop();
    StopDraftAutosave();
    UnregisterOpenWindow(this);
    // A message still on its way may not reach the server: its file stays
    // for the next start, which says it may have been sent.
    if (!FSending)
        DeleteLocalDraftFile();
    // The window deletes itself. Callers must not use it afterwards, which is why
    // InstallComposeWindows walks QPointer copies.
    delete this;
}

int TfrmCompose::AskYesNoCancel(const QString &AMessage, const QString &AYes, const QString &ANo,
                                const QString &ACancel)
{
    // An empty caption falls back to "Oui", "Non" or "Annuler".
    const QStringList captions{AYes.isEmpty() ? QStringLiteral("Oui") : AYes, ANo.isEmpty() ? QStringLiteral("Non") : ANo,
                               ACancel.isEmpty() ? QStringLiteral("Annuler") : ACancel};
    return ShowChoiceDialog(AMessage, mtConfirmation, captions, {mrYes, mrNo, mrCancel}, 0, 2);
}

// ---- Recording ---------------------------------------------------------------------------------

void TfrmCompose::RecordRecipientsAsCollected() const
{
    try {
        QList<TRecipientRowText> rows;
        // Rows 0 to 2 are the three recipient rows. Each pairs its chips with the text still typed
        // in the row's edit.
        for (int row = 0; row < 3; ++row)
            rows.append({FChips[row], RowEdit(row)->text()});
        for (const TCollectedContact &c : CollectedRecordsOf(rows))
            RecordCollectedAddress(c.Name, c.Email);
    } catch (...) {
        // Recording never disturbs a send that succeeded.
    }
}
