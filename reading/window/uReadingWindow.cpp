// The message window: its form, creation and destruction, the header band
// and the four loaders.

#include "uReadingWindow.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uDialogStyle.h"
#include "uIconLoader.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uMimeParser.h"
#include "uPaneAttachments.h"
#include "uPreviewHtml.h"
#include "uReadingLogic.h"
#include "uRecipientAddresses.h"
#include "uTextDecode.h"
#include "uUrlSafety.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

// Builds and fills the message window that shows one message on its own. The constructor makes a
// private temporary folder for the page's inline files. BuildForm then stacks the ribbon, header
// band, meeting bar, content sections and status bar. Each loader (Graph JSON, EWS, IMAP fetched
// here or prepared elsewhere, raw MIME bytes from a file) sets subject, sender, date and size,
// then fills source, plain text, the HTML page, the attachment lists, headers and contacts. Texts
// above a size limit wait in the FPending fields until ShowSection opens their panel.
// MailDetailLogProc is the optional sink for MailDetailLog lines.
std::function<void(const QString &)> MailDetailLogProc;

// Does nothing while no sink is set; otherwise every line goes out with the "[IMG] " prefix in
// front of it.
void MailDetailLog(const QString &AText)
{
    if (MailDetailLogProc)
        MailDetailLogProc(QStringLiteral("[IMG] ") + AText);
}

namespace {

// Colour of address links drawn by TContactsDelegate in the contacts list.
const QColor kLinkBlue(0, 0, 255);

// Ribbon captions are written with "\r\n"; turning that into "\n" breaks them under the icon, so
// "Texte\r\nbrut" shows as two lines. The caption is copied first, so the caller's string is left
// unchanged.
QString Shown(const QString &ACaption)
{
    return QString(ACaption).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Plain-text format keeps subjects, names and other message text from being read as rich text by
// QLabel's automatic detection.
QLabel *PlainLabel(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The family list falls back to DejaVu Sans Mono, then the generic monospace family, when Consolas
// is not installed; the style hint steers font matching toward a fixed-width face.
QFont MonoFont()
{
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return f;
}

// AWrap picks wrapping at widget width (the plain-text section) or no wrapping (headers and
// source, where long lines keep their layout); the vertical scroll bar is always shown.
QPlainTextEdit *ReadOnlyMemo(QWidget *AParent, bool AWrap)
{
    auto *memo = new QPlainTextEdit(AParent);
    memo->setReadOnly(true);
    memo->setFont(MonoFont());
    memo->setLineWrapMode(AWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// The contacts list draws non-blank addresses of unselected rows as links.
class TContactsDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only column 1 (the address) is styled, and only on unselected rows with non-blank text, so
    // selected rows keep the normal highlight colours; every cell elides on the right.
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        AOption->textElideMode = Qt::ElideRight;
        if (AIndex.column() == 1 && !(AOption->state & QStyle::State_Selected)
            && !AOption->text.trimmed().isEmpty()) {
            AOption->font.setUnderline(true);
            AOption->palette.setColor(QPalette::Text, kLinkBlue);
        }
    }
};

} // namespace

// ---- Creation and destruction ------------------------------------------------

TfrmMailDetail::TfrmMailDetail(TMailDetailAccountsPtr AAccounts) : QWidget(nullptr), FAccounts(std::move(AAccounts))
{
    // A window of its own: its own taskbar button, never kept above the main window.
    setWindowFlag(Qt::Window);
    // Closing deletes the window. That runs the destructor, which unregisters it and removes its
    // temporary folder.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmMailDetail"));
    setWindowTitle(QStringLiteral("Detail du message"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);
    resize(840, 720);

    // One folder per window, named with a fresh UUID so two windows never share inline files. It
    // must exist before BuildForm, because BuildContent hands this path to the message view.
    FInlineTempDir = QDir(EnsureProfileTempDir())
                         .filePath(QStringLiteral("Wendmoor_mail_")
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(FInlineTempDir);
    BuildForm();
    AddAccentStrip(this);
    // Centred on the primary screen's available area. With no primary screen, the window keeps the
    // position the system gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMailDetail::~TfrmMailDetail()
{
    // Leaves the open-window registry before any member is torn down.
    UnregisterOpenWindow(this);
    // The view goes first: it serves the folder's files.
    delete WVBrowser1;
    WVBrowser1 = nullptr;
    // Removes the folder and every inline file written into it for the page; an empty path or a
    // folder already gone is skipped.
    if (!FInlineTempDir.isEmpty() && QDir(FInlineTempDir).exists())
        QDir(FInlineTempDir).removeRecursively();
}

// Bands are added top to bottom. Only the content gets stretch factor 1, so it takes all extra
// height while ribbon, header, meeting bar and status bar keep fixed heights.
void TfrmMailDetail::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildRibbon());
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildMeetingBar());
    layout->addWidget(BuildContent(), 1);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("pnlStatusBar"));
    status->setFixedHeight(24);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    lblAttachmentCount = PlainLabel(QStringLiteral("Aucune pièce jointe"), status);
    lblAttachmentCount->setObjectName(QStringLiteral("lblAttachmentCount"));
    // The window filters the count label's events; the label turns into a link once attachments
    // exist (see UpdateAttachmentCount).
    lblAttachmentCount->installEventFilter(this);
    statusLayout->addWidget(lblAttachmentCount);
    statusLayout->addStretch(1);
    layout->addWidget(status);
    // Shows the zero state at once. The ribbon was built earlier in this method, so
    // btnShowAttachments already exists here.
    UpdateAttachmentCount();
}

QWidget *TfrmMailDetail::BuildRibbon()
{
    pcRibbon = new QTabWidget(this);
    pcRibbon->setObjectName(QStringLiteral("pcRibbon"));
    pcRibbon->setFixedHeight(118);
    pcRibbon->setDocumentMode(true);
    pcRibbon->setAutoFillBackground(true);
    QPalette pal = pcRibbon->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pcRibbon->setPalette(pal);

    const TImageList views = CreateMessageToolbarImages();
    const TImageList save = CreateSaveImage();
    const TImageList close = CreateCloseImage();
    // Loads one named PNG resource at 24 x 24. A missing or failing resource throws inside and
    // yields an empty icon instead of stopping the window's creation.
    const auto resource = [](const char *AName) {
        TImageList list(24, 24);
        try {
            AddPngResource(list, QString::fromLatin1(AName));
        } catch (const std::exception &) {
            return QIcon();
        }
        return QIcon(list.Image(0));
    };
    // Every ribbon button is appended to its page's layout in call order, so the order of the
    // calls below is the order on screen.
    const auto button = [this](QWidget *APage, const char *AName, const QString &ACaption, const QIcon &AIcon) {
        auto *b = new QToolButton(APage);
        b->setObjectName(QString::fromLatin1(AName));
        b->setText(Shown(ACaption));
        b->setIcon(AIcon);
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // 72 x 72, wider when the caption needs it (the font may be wider than the design's).
        b->setFixedHeight(72);
        b->setMinimumWidth(72);
        b->setCursor(Qt::PointingHandCursor);
        APage->layout()->addWidget(b);
        return b;
    };
    const auto separator = [](QWidget *APage) {
        auto *line = new QFrame(APage);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        APage->layout()->addWidget(line);
    };
    // Toolbar images by index, with an empty icon when the list is shorter. For example, index 5
    // needs at least six images.
    const auto view = [&views](int AIndex) { return AIndex < views.Count() ? QIcon(views.Image(AIndex)) : QIcon(); };

    auto *home = new QWidget(pcRibbon);
    auto *homeLayout = new QHBoxLayout(home);
    homeLayout->setContentsMargins(6, 4, 6, 4);
    homeLayout->setSpacing(2);
    btnViewHtml = button(home, "btnViewHtml", QStringLiteral("Contenu"), view(0));
    btnViewContact = button(home, "btnViewContact", QStringLiteral("Contact(s)"), view(4));
    btnShowAttachments = button(home, "btnShowAttachments", QStringLiteral("Pièce(s)\r\njointe(s)"),
                                resource("ICO_DOCUMENT_ATTACHMENT"));
    separator(home);
    btnDeleteMessage = button(home, "btnDeleteMessage", QStringLiteral("Suppression"), resource("ICO_MAIL_DELETE"));
    btnPrint = button(home, "btnPrint", QStringLiteral("Imprimer"), resource("ICO_PRINTER"));
    // Save and close icons fall back to an empty icon when their image list is empty.
    btnSaveEmail = button(home, "btnSaveEmail", QStringLiteral("Sauvegarder"),
                          save.Count() ? QIcon(save.Image(0)) : QIcon());
    separator(home);
    btnReply = button(home, "btnReply", QStringLiteral("Répondre"), resource("ICO_MAIL_OUT"));
    btnForward = button(home, "btnForward", QStringLiteral("Transférer"), resource("ICO_MAIL_FORWARD"));
    btnForwardAttach = button(home, "btnForwardAttach", QStringLiteral("Transf. en PJ"),
                              resource("ICO_MAIL_ATTACHMENT"));
    separator(home);
    btnCloseWindow = button(home, "btnCloseWindow", QStringLiteral("Fermer"),
                            close.Count() ? QIcon(close.Image(0)) : QIcon());
    homeLayout->addStretch(1);
    pcRibbon->addTab(home, QStringLiteral("Accueil"));

    auto *more = new QWidget(pcRibbon);
    auto *moreLayout = new QHBoxLayout(more);
    moreLayout->setContentsMargins(6, 4, 6, 4);
    moreLayout->setSpacing(2);
    btnViewText = button(more, "btnViewText", QStringLiteral("Texte\r\nbrut"), view(1));
    btnViewHeaders = button(more, "btnViewHeaders", QStringLiteral("Voir les\r\nen-têtes"), view(2));
    btnViewSource = button(more, "btnViewSource", QStringLiteral("Voir la\r\nsource"), view(3));
    btnViewImages = button(more, "btnViewImages", QStringLiteral("Visuel(s)\r\nintégré(s)"), view(5));
    moreLayout->addStretch(1);
    pcRibbon->addTab(more, QStringLiteral("Compléments"));

    // ReplyOrForward takes (all recipients, forward): the menu gives (false, false) and (true,
    // false); the Forward button gives (false, true).
    pmReplyOptions = new QMenu(this);
    pmReplyOptions->addAction(QStringLiteral("Répondre à l'expéditeur"), this, [this] { ReplyOrForward(false, false); });
    pmReplyOptions->addAction(QStringLiteral("Répondre à tous"), this, [this] { ReplyOrForward(true, false); });
    FPrintMenu = new QMenu(this);
    FPrintMenu->addAction(QStringLiteral("Imprimer..."), this, [this] { btnPrintClick(); });
    FPrintMenu->addAction(QStringLiteral("Enregistrer en PDF..."), this, [this] { btnPrintPdfClick(); });

    connect(btnViewHtml, &QToolButton::clicked, this, [this] { ShowSection(pnlHtml); });
    connect(btnViewText, &QToolButton::clicked, this, [this] { ShowSection(pnlText); });
    connect(btnViewHeaders, &QToolButton::clicked, this, [this] { ShowSection(pnlHeaders); });
    connect(btnViewSource, &QToolButton::clicked, this, [this] { ShowSection(pnlSource); });
    connect(btnViewContact, &QToolButton::clicked, this, [this] { ShowSection(pnlContacts); });
    connect(btnShowAttachments, &QToolButton::clicked, this, [this] { ShowSection(pnlAttachments); });
    connect(btnViewImages, &QToolButton::clicked, this, [this] { ShowSection(pnlInlineAttachments); });
    connect(btnSaveEmail, &QToolButton::clicked, this, [this] { btnSaveEmailClick(); });
    connect(btnDeleteMessage, &QToolButton::clicked, this, [this] { btnDeleteMessageClick(); });
    // The reply and print buttons do not act directly. They pop their menu just under the button,
    // at its bottom-left corner mapped to screen coordinates.
    connect(btnReply, &QToolButton::clicked, this,
            [this] { pmReplyOptions->popup(btnReply->mapToGlobal(QPoint(0, btnReply->height()))); });
    connect(btnForward, &QToolButton::clicked, this, [this] { ReplyOrForward(false, true); });
    connect(btnForwardAttach, &QToolButton::clicked, this, [this] { btnForwardAttachClick(); });
    connect(btnPrint, &QToolButton::clicked, this,
            [this] { FPrintMenu->popup(btnPrint->mapToGlobal(QPoint(0, btnPrint->height()))); });
    // close() with WA_DeleteOnClose also destroys the window.
    connect(btnCloseWindow, &QToolButton::clicked, this, &QWidget::close);
    return pcRibbon;
}

QWidget *TfrmMailDetail::BuildHeader()
{
    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    // Fixed 90 px band. Grid row 0 holds the importance mark and subject across both columns; rows
    // 1 to 3 hold caption/value pairs for sender, date and size.
    pnlHeader->setFixedHeight(90);
    auto *grid = new QGridLayout(pnlHeader);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);

    auto *subjectRow = new QHBoxLayout;
    subjectRow->setSpacing(6);
    lblImportance = PlainLabel(QStringLiteral("!"), pnlHeader);
    lblImportance->setObjectName(QStringLiteral("lblImportance"));
    // Bold 18 px copy of the window font, shared by the importance mark and the subject.
    QFont big = font();
    big.setBold(true);
    big.setPixelSize(18);
    lblImportance->setFont(big);
    lblImportance->setStyleSheet(QStringLiteral("color:red"));
    lblImportance->setToolTip(QStringLiteral("Priorité haute"));
    // Hidden until SetImportance reports a high-priority message.
    lblImportance->setVisible(false);
    lblSubject = PlainLabel(QString(), pnlHeader);
    lblSubject->setObjectName(QStringLiteral("lblSubject"));
    lblSubject->setFont(big);
    // The Ignored horizontal policy keeps a long subject from widening the window; FitSubjectLabel
    // elides the text to the width the layout gives.
    lblSubject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblSubject->setContextMenuPolicy(Qt::CustomContextMenu);
    lblSubject->installEventFilter(this);
    // Copies FFullSubject, the whole subject, not the possibly elided text on the label.
    pmCopyTitle = new QMenu(this);
    pmCopyTitle->addAction(QStringLiteral("Copier le titre"), this,
                           [this] { QApplication::clipboard()->setText(FFullSubject); });
    connect(lblSubject, &QLabel::customContextMenuRequested, this,
            [this](const QPoint &APos) { pmCopyTitle->popup(lblSubject->mapToGlobal(APos)); });
    subjectRow->addWidget(lblImportance);
    subjectRow->addWidget(lblSubject, 1);
    grid->addLayout(subjectRow, 0, 0, 1, 2);

    // Creates the caption label and the value label of one grid row and stores the value label
    // through AValue.
    const auto row = [&](int ARow, const QString &ACaption, QLabel *&AValue, const char *AName) {
        grid->addWidget(PlainLabel(ACaption, pnlHeader), ARow, 0);
        AValue = PlainLabel(QString(), pnlHeader);
        AValue->setObjectName(QString::fromLatin1(AName));
        AValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(AValue, ARow, 1);
    };
    row(1, QStringLiteral("Expéditeur"), lblFrom, "lblFrom");
    row(2, QStringLiteral("Date de réception"), lblDate, "lblDate");
    row(3, QStringLiteral("Taille"), lblSize, "lblSize");
    grid->setColumnStretch(1, 1);
    // The window filters the sender label's events; SetSender decides whether it shows as a link.
    lblFrom->installEventFilter(this);
    return pnlHeader;
}

QWidget *TfrmMailDetail::BuildMeetingBar()
{
    pnlMeetingResponse = new QWidget(this);
    pnlMeetingResponse->setObjectName(QStringLiteral("pnlMeetingResponse"));
    pnlMeetingResponse->setFixedHeight(44);
    // The bar takes the tooltip background colour and stays hidden until LoadFromJson receives a
    // meeting event id.
    pnlMeetingResponse->setAutoFillBackground(true);
    QPalette pal = pnlMeetingResponse->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pnlMeetingResponse->setPalette(pal);
    auto *layout = new QHBoxLayout(pnlMeetingResponse);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(PlainLabel(QStringLiteral("Invitation de réunion :"), pnlMeetingResponse));
    btnMeetingAccept = new QPushButton(QStringLiteral("Accepter"), pnlMeetingResponse);
    btnMeetingTentative = new QPushButton(QStringLiteral("Provisoire"), pnlMeetingResponse);
    btnMeetingDecline = new QPushButton(QStringLiteral("Décliner"), pnlMeetingResponse);
    for (QPushButton *b : {btnMeetingAccept, btnMeetingTentative, btnMeetingDecline}) {
        b->setCursor(Qt::PointingHandCursor);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    // Each button passes a response name ("accept", "tentativelyAccept" or "decline") together
    // with its own caption to SendMeetingResponse.
    connect(btnMeetingAccept, &QPushButton::clicked, this,
            [this] { SendMeetingResponse(QStringLiteral("accept"), btnMeetingAccept->text()); });
    connect(btnMeetingTentative, &QPushButton::clicked, this,
            [this] { SendMeetingResponse(QStringLiteral("tentativelyAccept"), btnMeetingTentative->text()); });
    connect(btnMeetingDecline, &QPushButton::clicked, this,
            [this] { SendMeetingResponse(QStringLiteral("decline"), btnMeetingDecline->text()); });
    pnlMeetingResponse->setVisible(false);
    return pnlMeetingResponse;
}

// Builds both attachment panels. AInline changes only object names; the new list is handed back
// through AList.
QWidget *TfrmMailDetail::BuildAttachmentPanel(const QString &AName, QTreeWidget *&AList, bool AInline)
{
    auto *panel = new QWidget(pnlContent);
    panel->setObjectName(AName);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Enregistrer sous..."), panel);
    auto *open = new QPushButton(QStringLiteral("Ouvrir"), panel);
    save->setObjectName(AInline ? QStringLiteral("btnSaveInlineAttachment") : QStringLiteral("btnSaveAttachment"));
    open->setObjectName(AInline ? QStringLiteral("btnOpenInlineAttachment") : QStringLiteral("btnOpenAttachment"));
    for (QPushButton *b : {save, open}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    AList = new QTreeWidget(panel);
    AList->setObjectName(AInline ? QStringLiteral("lvInlineAttachments") : QStringLiteral("lvAttachments"));
    AList->setColumnCount(3);
    AList->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Taille"), QStringLiteral("Type")});
    AList->setColumnWidth(0, 320);
    AList->setColumnWidth(1, 90);
    AList->setColumnWidth(2, 200);
    AList->setRootIsDecorated(false);
    AList->setSelectionMode(QAbstractItemView::SingleSelection);
    AList->setSelectionBehavior(QAbstractItemView::SelectRows);
    AList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter goes on the viewport, which gets the mouse events, and on the list itself, which
    // gets the key events.
    AList->viewport()->installEventFilter(this);
    AList->installEventFilter(this);
    layout->addWidget(AList, 1);
    // The lambdas capture this local pointer, because AList is a reference parameter that does not
    // outlive the call.
    QTreeWidget *list = AList;
    connect(save, &QPushButton::clicked, this, [this, list] { SaveAttachment(SelectedAttachment(list)); });
    connect(open, &QPushButton::clicked, this, [this, list] { OpenAttachment(SelectedAttachment(list)); });
    // Single selection means the double-clicked row is the selected one, so the open goes through
    // SelectedAttachment like the button.
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, list](QTreeWidgetItem *, int) { OpenAttachment(SelectedAttachment(list)); });
    return panel;
}

QWidget *TfrmMailDetail::BuildContent()
{
    // Section panels are added in this order: HTML, text, headers, source, contacts, attachments,
    // inline attachments. ShowSection switches by panel pointer, never by index.
    pnlContent = new QStackedWidget(this);
    pnlContent->setObjectName(QStringLiteral("pnlContent"));

    pnlHtml = new QWidget(pnlContent);
    pnlHtml->setObjectName(QStringLiteral("pnlHtml"));
    auto *htmlLayout = new QVBoxLayout(pnlHtml);
    htmlLayout->setContentsMargins(0, 0, 0, 0);
    // The view is given the per-window folder, which is why the constructor sets FInlineTempDir
    // before BuildForm runs.
    WVBrowser1 = new TMessageView(FInlineTempDir, pnlHtml);
    WVBrowser1->setObjectName(QStringLiteral("WVBrowser1"));
    WVBrowser1->OnLinkClicked = [this](const QUrl &AUrl) {
        // A link to one of the message's inline images opens that attachment.
        const QString address = AUrl.toString(QUrl::FullyEncoded);
        // The fully encoded address is compared with the inline attachments first; only an address
        // matching none of them goes to OpenUrlSafely.
        if (const TAttachmentInfo *info = FindInlineAttachmentByUri(address)) {
            OpenAttachment(info);
            return;
        }
        OpenUrlSafely(address);
    };
    // Tells the view whether the file under its context menu belongs to an inline attachment.
    // False leaves the view's own menu in place, and both cases are logged.
    WVBrowser1->InlineImageMenu.Known = [this](const QString &AFile) {
        MailDetailLog(QStringLiteral("ContextMenuRequested declenche"));
        const bool known = InlineAttachmentOfFile(AFile) != nullptr;
        if (!known)
            MailDetailLog(QStringLiteral("Aucune image identifiee - menu natif garde"));
        return known;
    };
    // Open and Save on an inline picture differ only in the flag given to InlineImageAction.
    WVBrowser1->InlineImageMenu.Open = [this](const QString &AFile) { InlineImageAction(AFile, false); };
    WVBrowser1->InlineImageMenu.Save = [this](const QString &AFile) { InlineImageAction(AFile, true); };
    htmlLayout->addWidget(WVBrowser1);
    pnlContent->addWidget(pnlHtml);

    pnlText = new QWidget(pnlContent);
    pnlText->setObjectName(QStringLiteral("pnlText"));
    auto *textLayout = new QVBoxLayout(pnlText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    reText = ReadOnlyMemo(pnlText, true);
    reText->setObjectName(QStringLiteral("reText"));
    textLayout->addWidget(reText);
    pnlContent->addWidget(pnlText);

    // Builds the headers and source panels: a non-wrapping memo under a "Tout selectionner"
    // button.
    const auto memoPanel = [this](const char *AName, QPlainTextEdit *&AMemo, const char *AMemoName) {
        auto *panel = new QWidget(pnlContent);
        panel->setObjectName(QString::fromLatin1(AName));
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(6, 6, 6, 6);
        auto *all = new QPushButton(QStringLiteral("Tout selectionner"), panel);
        all->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        row->addWidget(all);
        row->addStretch(1);
        layout->addLayout(row);
        AMemo = ReadOnlyMemo(panel, false);
        AMemo->setObjectName(QString::fromLatin1(AMemoName));
        layout->addWidget(AMemo, 1);
        QPlainTextEdit *memo = AMemo;
        connect(all, &QPushButton::clicked, this, [memo] {
            // Focus moves to the memo before selecting, so keyboard copying acts on the selection
            // just made.
            memo->setFocus();
            memo->selectAll();
        });
        pnlContent->addWidget(panel);
        return panel;
    };
    pnlHeaders = memoPanel("pnlHeaders", memoHeaders, "memoHeaders");
    pnlSource = memoPanel("pnlSource", memoSource, "memoSource");

    pnlContacts = new QWidget(pnlContent);
    pnlContacts->setObjectName(QStringLiteral("pnlContacts"));
    auto *contactsLayout = new QVBoxLayout(pnlContacts);
    contactsLayout->setContentsMargins(6, 6, 6, 6);
    lvContacts = new QTreeWidget(pnlContacts);
    lvContacts->setObjectName(QStringLiteral("lvContacts"));
    lvContacts->setColumnCount(3);
    lvContacts->setHeaderLabels({QStringLiteral("Identité"), QStringLiteral("Adresse courriel"),
                                 QStringLiteral("Position")});
    lvContacts->setColumnWidth(0, 260);
    lvContacts->setColumnWidth(1, 300);
    lvContacts->setColumnWidth(2, 150);
    lvContacts->setRootIsDecorated(false);
    lvContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate, owned by the list, draws the address column as links.
    lvContacts->setItemDelegate(new TContactsDelegate(lvContacts));
    QFont bold = lvContacts->header()->font();
    bold.setBold(true);
    lvContacts->header()->setFont(bold);
    // Mouse tracking lets the viewport's filter receive move events with no button pressed.
    lvContacts->setMouseTracking(true);
    lvContacts->viewport()->installEventFilter(this);
    lvContacts->setContextMenuPolicy(Qt::CustomContextMenu);
    pmContacts = new QMenu(this);
    QAction *copyAddress = pmContacts->addAction(QStringLiteral("Copier l'adresse"));
    // Counts the current item only while it is also selected. Gives the trimmed address column, or
    // an empty string when nothing is selected.
    const auto selectedAddress = [this] {
        QTreeWidgetItem *item = lvContacts->currentItem();
        return item && item->isSelected() ? item->text(1).trimmed() : QString();
    };
    connect(copyAddress, &QAction::triggered, this,
            [selectedAddress] { QApplication::clipboard()->setText(selectedAddress()); });
    // Re-checked each time the menu opens, so "Copier l'adresse" is disabled on an empty or blank
    // address.
    connect(pmContacts, &QMenu::aboutToShow, this,
            [copyAddress, selectedAddress] { copyAddress->setEnabled(!selectedAddress().isEmpty()); });
    connect(lvContacts, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { pmContacts->popup(lvContacts->viewport()->mapToGlobal(APos)); });
    contactsLayout->addWidget(lvContacts);
    pnlContent->addWidget(pnlContacts);

    pnlAttachments = BuildAttachmentPanel(QStringLiteral("pnlAttachments"), lvAttachments, false);
    pnlContent->addWidget(pnlAttachments);
    pnlInlineAttachments = BuildAttachmentPanel(QStringLiteral("pnlInlineAttachments"), lvInlineAttachments, true);
    pnlContent->addWidget(pnlInlineAttachments);

    // Each window opens on the HTML page.
    pnlContent->setCurrentWidget(pnlHtml);
    return pnlContent;
}

void TfrmMailDetail::ShowSection(QWidget *APanel)
{
    // A null panel is ignored. Otherwise deferred text is filled first, so the panel never shows
    // empty after switching.
    if (!APanel)
        return;
    FillPendingSection(APanel);
    pnlContent->setCurrentWidget(APanel);
    QPlainTextEdit *memo = APanel == pnlText      ? reText
                           : APanel == pnlHeaders ? memoHeaders
                           : APanel == pnlSource  ? memoSource
                                                  : nullptr;
    // Text, headers and source memos are scrolled back to their first character each time they are
    // shown.
    if (memo) {
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(0);
        memo->setTextCursor(cursor);
        memo->ensureCursorVisible();
    }
}

void TfrmMailDetail::ShowContactsSection()
{
    ShowSection(pnlContacts);
}

namespace {

// Bigger texts wait until their section is shown: filling a text box with
// megabytes takes the interface thread for seconds.
constexpr qsizetype kEagerSectionChars = 256 * 1024;

} // namespace

// Drops any deferred text for this memo first, so text left from an earlier load cannot come back
// later. Texts up to 262,144 characters (256 * 1024) are set at once. A longer one leaves the memo
// empty and waits: a 300,000-character body goes to FPendingText until pnlText is shown. Only
// reText and memoSource keep deferred text.
void TfrmMailDetail::SetSectionText(QPlainTextEdit *AMemo, const QString &AText)
{
    if (AMemo == reText) {
        FPendingText.clear();
    } else if (AMemo == memoSource) {
        FPendingSource.clear();
        FPendingSourceText.clear();
    }
    if (AText.size() <= kEagerSectionChars) {
        AMemo->setPlainText(AText);
        return;
    }
    AMemo->clear();
    if (AMemo == reText)
        FPendingText = AText;
    else if (AMemo == memoSource)
        FPendingSourceText = AText;
}

// Source given as raw bytes, decoded only when shown. The byte count is compared with the same
// limit, so 100 KB of MIME is decoded now and 2 MB waits in FPendingSource. Clearing
// FPendingSourceText leaves one kind of pending source at most.
void TfrmMailDetail::SetSourceBytes(const QByteArray &AMime)
{
    FPendingSourceText.clear();
    if (AMime.size() <= kEagerSectionChars) {
        FPendingSource.clear();
        memoSource->setPlainText(DecodeTextBytes(AMime));
        return;
    }
    memoSource->clear();
    FPendingSource = AMime;
}

// std::exchange hands the pending value over and leaves it empty, so a second visit does not fill
// the memo again. The setters clear each other's pending field, so byte and text source are never
// pending together.
void TfrmMailDetail::FillPendingSection(QWidget *APanel)
{
    if (APanel == pnlText && !FPendingText.isEmpty())
        reText->setPlainText(std::exchange(FPendingText, QString()));
    else if (APanel == pnlSource && !FPendingSource.isEmpty())
        memoSource->setPlainText(DecodeTextBytes(std::exchange(FPendingSource, QByteArray())));
    else if (APanel == pnlSource && !FPendingSourceText.isEmpty())
        memoSource->setPlainText(std::exchange(FPendingSourceText, QString()));
}

// ---- Header band ----------------------------------------------------------

void TfrmMailDetail::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Elides the subject again for the new width.
    FitSubjectLabel();
}

// The tooltip always carries the whole subject. Before the first layout (width 0) the full text is
// set unchanged. Otherwise one character at a time is dropped until the text plus "..." fits,
// keeping at least one. For example, a subject of 40 characters of about 8 px each (320 px) on a
// 200 px label keeps about 23 characters before the dots.
void TfrmMailDetail::FitSubjectLabel()
{
    lblSubject->setToolTip(FFullSubject);
    const int width = lblSubject->width();
    const QFontMetrics metrics(lblSubject->font());
    QString text = FFullSubject;
    if (width > 0 && metrics.horizontalAdvance(text) > width) {
        const QString dots = QStringLiteral("...");
        while (text.size() > 1 && metrics.horizontalAdvance(text + dots) > width)
            text.chop(1);
        text += dots;
    }
    lblSubject->setText(text);
}

void TfrmMailDetail::LayoutSubjectLabel()
{
    // The row's layout keeps the subject right of the importance mark when it
    // shows, at the left edge otherwise; the width it gets is fitted again.
    if (pnlHeader->layout())
        pnlHeader->layout()->activate();
    FitSubjectLabel();
}

void TfrmMailDetail::SetImportance(bool AHigh)
{
    lblImportance->setVisible(AHigh);
    LayoutSubjectLabel();
}

// The link state rests on FFromRawAddress alone. ALink false (a message loaded from a file) or an
// empty address leaves it empty and resets style, cursor and tooltip. Otherwise the sender label
// is underlined and blue.
void TfrmMailDetail::SetSender(const QString &AName, const QString &AAddress, bool ALink)
{
    lblFrom->setText(FormatNameAndAddress(AName, AAddress));
    FFromRawAddress = ALink ? AAddress : QString();
    QFont f = lblFrom->font();
    f.setUnderline(!FFromRawAddress.isEmpty());
    lblFrom->setFont(f);
    if (!FFromRawAddress.isEmpty()) {
        lblFrom->setStyleSheet(QStringLiteral("color:#0000ff"));
        lblFrom->setCursor(Qt::PointingHandCursor);
        lblFrom->setToolTip(QStringLiteral("Nouveau message a ") + FFromRawAddress);
    } else {
        lblFrom->setStyleSheet(QString());
        lblFrom->unsetCursor();
        lblFrom->setToolTip(QString());
    }
}

// ---- Attachments ---------------------------------------------------------------

void TfrmMailDetail::UpdateAttachmentCount()
{
    // Counts FAttachments, the regular attachments. With none, the status label loses its link
    // look and the ribbon button is disabled. The null check covers a call before the ribbon
    // exists.
    const int n = int(FAttachments.size());
    lblAttachmentCount->setText(AttachmentCountText(n));
    QFont f = lblAttachmentCount->font();
    f.setUnderline(n > 0);
    lblAttachmentCount->setFont(f);
    lblAttachmentCount->setStyleSheet(n > 0 ? QStringLiteral("color:#0000ff") : QString());
    if (n > 0)
        lblAttachmentCount->setCursor(Qt::PointingHandCursor);
    else
        lblAttachmentCount->unsetCursor();
    if (btnShowAttachments) {
        btnShowAttachments->setText(Shown(AttachmentButtonCaption(n)));
        btnShowAttachments->setEnabled(n > 0);
    }
}

// ---- Loaders ------------------------------------------------------------------

void TfrmMailDetail::LoadFromJson(const TJson &AObj, const TJson *AAttachments, const QString &AUserEmail,
                                  const QString &AMessageId, const QString &AMeetingEventId)
{
    // Graph loader. The window and its sections are built from the message JSON, the attachments
    // array and the account's address.
    FUserEmail = AUserEmail;
    FMessageId = AMessageId;
    FFullSubject = JsonStr(AObj, QStringLiteral("subject"), QStringLiteral("(sans objet)"));
    // Priority counts as high only when "importance" equals "high", ignoring case; a missing field
    // reads as "normal".
    SetImportance(JsonStr(AObj, QStringLiteral("importance"), QStringLiteral("normal"))
                      .compare(QLatin1String("high"), Qt::CaseInsensitive)
                  == 0);
    FMeetingEventId = AMeetingEventId;
    pnlMeetingResponse->setVisible(!FMeetingEventId.isEmpty());

    const QString received = JsonStr(AObj, QStringLiteral("receivedDateTime"), QString());
    setWindowTitle(GraphWindowCaption(received, FFullSubject));
    const QString fromName = JsonStr(AObj, QStringLiteral("from.emailAddress.name"), QString());
    const QString fromAddress = JsonStr(AObj, QStringLiteral("from.emailAddress.address"), QString());
    SetSender(fromName, fromAddress, true);
    lblDate->setText(FormatIsoDateTime(received));

    // "..." stays on screen while the MIME is downloaded; the size then becomes the byte count, or
    // "?" on failure.
    lblSize->setText(QStringLiteral("..."));
    QByteArray mime;
    bool downloaded = false;
    // Downloads synchronously under the wait cursor, and only when a Graph client exists and a
    // message id was given. A failed download is not fatal: the source section falls back to the
    // body.
    if (TGraphClient *client = GraphClient(); client && !FMessageId.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            mime = client->GetMessageMimeBytes(FUserEmail, FMessageId);
            downloaded = true;
            lblSize->setText(FormatByteSize(mime.size()));
        } catch (const std::exception &) {
            lblSize->setText(QStringLiteral("?"));
        }
        QApplication::restoreOverrideCursor();
    } else {
        lblSize->setText(QStringLiteral("?"));
    }

    QString content = JsonStr(AObj, QStringLiteral("body.content"), QString());
    QString kind = JsonStr(AObj, QStringLiteral("body.contentType"), QStringLiteral("text"));
    const bool html = kind.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    const QString received_content = content;
    // An HTML body with no visible text is replaced by bodyPreview, shown as plain text. An HTML
    // body holding only markup or images thus shows the preview, or "(message vide)" without one.
    if (html && HtmlToText(content).trimmed().isEmpty()) {
        content = JsonStr(AObj, QStringLiteral("bodyPreview"), QStringLiteral("(message vide)"));
        kind = QStringLiteral("text");
    }
    // The source section shows the downloaded MIME, or else the body content chosen above.
    if (downloaded)
        SetSourceBytes(mime);
    else
        SetSectionText(memoSource, content);
    // The MIME bytes are not needed further, so their memory is released before the page and lists
    // are built.
    mime.clear();
    // The page shows the inline pictures its own references name, and no other.
    FInlineFiles.clear();
    // Plain text is wrapped into a text page. HTML gets its cid references pointed at the Graph
    // attachments, while the text section is derived from the HTML as received.
    if (kind.compare(QLatin1String("html"), Qt::CaseInsensitive) != 0) {
        ShowHtml(TextBodyPage(content));
        SetSectionText(reText, content);
    } else {
        ShowHtmlBody(ReplaceCidWithGraphAttachments(content, AAttachments));
        SetSectionText(reText, HtmlToText(received_content));
    }

    ClearAttachmentLists();
    QList<TAttachmentInfo> parts;
    // Array entries that are not objects are skipped; missing fields get defaults such as "(sans
    // nom)", application/octet-stream and size 0.
    if (AAttachments && AAttachments->is_array()) {
        for (const TJson &a : *AAttachments) {
            if (!a.is_object())
                continue;
            TAttachmentInfo info;
            info.Name = JsonStr(a, QStringLiteral("name"), QStringLiteral("(sans nom)"));
            info.ContentType = JsonStr(a, QStringLiteral("contentType"), QStringLiteral("application/octet-stream"));
            info.Base64 = JsonStr(a, QStringLiteral("contentBytes"), QString());
            info.IsInline = JsonBool(a, QStringLiteral("isInline"), false);
            info.Size = JsonInt(a, QStringLiteral("size"), 0);
            info.GraphAttachmentId = JsonStr(a, QStringLiteral("id"), QString());
            info.ContentId = JsonStr(a, QStringLiteral("contentId"), QString());
            parts.append(info);
        }
    }
    ListPartsNotShown(parts, FInlineFiles);
    // The attachments listed are those left in parts after ListPartsNotShown has been handed the
    // page's inline files.
    for (const TAttachmentInfo &info : std::as_const(parts))
        AddAttachment(info);
    UpdateAttachmentCount();

    QStringList headers;
    // Each header becomes one "name: value" line, with "?" for a missing name. Without the array,
    // one placeholder line shows instead.
    if (AObj.contains("internetMessageHeaders") && AObj["internetMessageHeaders"].is_array()) {
        for (const TJson &h : AObj["internetMessageHeaders"])
            headers << JsonStr(h, QStringLiteral("name"), QStringLiteral("?")) + QStringLiteral(": ")
                           + JsonStr(h, QStringLiteral("value"), QString());
    } else {
        headers << QStringLiteral("(en-tetes non demandes ou indisponibles)");
    }
    memoHeaders->setPlainText(headers.join(QLatin1Char('\n')));

    // The sender row comes first, then To and Cc rows. The To and Cc recipients are also kept as
    // text in FDetailToText and FDetailCcText, which are cleared first so a message without them
    // leaves nothing behind.
    ClearContacts();
    AddContactRow({fromName, fromAddress, QStringLiteral("Expediteur")});
    FDetailToText.clear();
    FDetailCcText.clear();
    if (AObj.contains("toRecipients")) {
        AddGraphRecipientRows(AObj["toRecipients"], QStringLiteral("Destinataire"));
        FDetailToText = RecipientsToText(&AObj["toRecipients"]);
    }
    if (AObj.contains("ccRecipients")) {
        AddGraphRecipientRows(AObj["ccRecipients"], QStringLiteral("CC"));
        FDetailCcText = RecipientsToText(&AObj["ccRecipients"]);
    }
    // Blind copies are listed only for a message the user sent.
    if (AObj.contains("bccRecipients") && AObj["bccRecipients"].is_array() && !AObj["bccRecipients"].empty()
        && fromAddress.compare(AUserEmail, Qt::CaseInsensitive) == 0)
        AddGraphRecipientRows(AObj["bccRecipients"], QStringLiteral("CCI"));
    // An empty string: the JSON gives no delivered-to address.
    AddSelfContactRowIfAbsent(QString());
}

void TfrmMailDetail::LoadFromEws(const QString &AUserEmail, const QString &AItemId, const QString &AChangeKey)
{
    // EWS loader; FMessageId is cleared, so the Graph paths find no message id on this window.
    FIsEws = true;
    FUserEmail = AUserEmail;
    FMessageId.clear();
    FEwsItemId = AItemId;
    FEwsChangeKey = AChangeKey;
    FEwsBodyHtml.clear();
    FEwsAttachments.clear();
    TEwsClient *ews = EwsClientOf();
    // Throws before the wait cursor is set; the caller sees the exception and the window stays
    // unfilled.
    if (!ews)
        throw Exception(QStringLiteral("Contexte indisponible pour cet email."));

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor when the method ends, whether by return or by an exception thrown from
    // the calls below.
    struct TRestore
    {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // The body and attachment list arrive through the out parameters. Id and change key given back
    // by the server replace the ones passed in, unless empty.
    FEwsHeader = ews->GetMessageBody(FUserEmail, AItemId, AChangeKey, FEwsBodyHtml, FEwsAttachments);
    if (!FEwsHeader.Id.isEmpty())
        FEwsItemId = FEwsHeader.Id;
    if (!FEwsHeader.ChangeKey.isEmpty())
        FEwsChangeKey = FEwsHeader.ChangeKey;
    FFullSubject = FEwsHeader.Subject;
    // This path has no importance field or meeting response, so both are switched off.
    SetImportance(false);
    FMeetingEventId.clear();
    pnlMeetingResponse->setVisible(false);
    setWindowTitle(FormatIsoDateTime(FEwsHeader.ReceivedDateTime) + QStringLiteral(" - ") + FFullSubject
                   + QStringLiteral(" (Archive)"));
    SetSender(FEwsHeader.FromName, FEwsHeader.FromAddress, true);
    FDetailToText = FEwsHeader.ToRecipients;
    FDetailCcText = FEwsHeader.CcRecipients;
    lblDate->setText(FormatIsoDateTime(FEwsHeader.ReceivedDateTime));
    lblSize->setText(FormatByteSize(FEwsHeader.Size));

    QByteArray mime;
    // A failed MIME request is swallowed. The source then shows the body HTML, and the headers
    // section shows a placeholder.
    try {
        mime = ews->GetMimeContent(FUserEmail, FEwsItemId, FEwsChangeKey);
    } catch (const std::exception &) {
        mime.clear();
    }
    if (mime.isEmpty())
        SetSectionText(memoSource, FEwsBodyHtml);
    else
        SetSourceBytes(mime);
    FInlineFiles.clear();
    ShowHtmlBody(ReplaceCidWithEwsAttachments(FEwsBodyHtml, FEwsAttachments));
    SetSectionText(reText, HtmlToText(FEwsBodyHtml));

    ClearAttachmentLists();
    QList<TAttachmentInfo> parts;
    // EWS attachments carry no size or content bytes here, only their names, types, inline flag,
    // content id and EWS id.
    for (const TEwsAttachmentInfo &a : FEwsAttachments) {
        TAttachmentInfo info;
        info.Name = a.Name;
        info.ContentType = a.ContentType;
        info.IsInline = a.IsInline;
        info.ContentId = a.ContentId;
        info.EwsAttachmentId = a.Id;
        parts.append(info);
    }
    ListPartsNotShown(parts, FInlineFiles);
    for (const TAttachmentInfo &info : std::as_const(parts))
        AddAttachment(info);
    UpdateAttachmentCount();
    memoHeaders->setPlainText(mime.isEmpty() ? QStringLiteral("(en-tetes indisponibles)") : ExtractHeaderBlock(mime));

    ClearContacts();
    AddContactRow({FEwsHeader.FromName, FEwsHeader.FromAddress, QStringLiteral("Expediteur")});
    // To and Cc arrive as text and are split into contact rows by TextRecipientRows.
    for (const TMessageContactRow &row : TextRecipientRows(FEwsHeader.ToRecipients, QStringLiteral("Destinataire")))
        AddContactRow(row);
    for (const TMessageContactRow &row : TextRecipientRows(FEwsHeader.CcRecipients, QStringLiteral("CC")))
        AddContactRow(row);
    AddSelfContactRowIfAbsent(QString());
}

// Shared start of both IMAP loaders. Subject, sender and date come from the display texts passed
// in, not from the message. The split sender name and address go back through the out parameters
// for the contact rows.
void TfrmMailDetail::StartImapLoad(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                                   const QString &ASubjectDisplay, const QString &AFromDisplay,
                                   const QString &AReceivedDisplay, QString &AFromName, QString &AFromAddress)
{
    FIsImap = true;
    FUserEmail = AUserEmail;
    FImapFolder = AFolder;
    FImapUid = AUid;
    FMessageId.clear();
    FFullSubject = ASubjectDisplay;
    SetImportance(false);
    pnlMeetingResponse->setVisible(false);
    FMeetingEventId.clear();
    setWindowTitle(AReceivedDisplay + QStringLiteral(" - ") + FFullSubject + QStringLiteral(" (IMAP)"));
    SplitNameAddress(AFromDisplay, AFromName, AFromAddress);
    SetSender(AFromName, AFromAddress, true);
    lblDate->setText(AReceivedDisplay);
}

// Fetches the message synchronously under the wait cursor and prepares it on this thread.
void TfrmMailDetail::LoadFromImap(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                                  const QString &ASubjectDisplay, const QString &AFromDisplay,
                                  const QString &AReceivedDisplay)
{
    QString name, address;
    StartImapLoad(AUserEmail, AFolder, AUid, ASubjectDisplay, AFromDisplay, AReceivedDisplay, name, address);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray mime;
    try {
        mime = FetchImapMessage();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    ShowMimeContent(mime, name, address);
}

// The display was prepared elsewhere, so nothing is fetched here. Only this path records the UID
// validity.
void TfrmMailDetail::LoadFromImapPrepared(const QString &AUserEmail, const QString &AFolder, const QString &AUid,
                                          const QString &AUidValidity, const QString &ASubjectDisplay,
                                          const QString &AFromDisplay, const QString &AReceivedDisplay,
                                          TMimeDisplay ADisplay)
{
    QString name, address;
    StartImapLoad(AUserEmail, AFolder, AUid, ASubjectDisplay, AFromDisplay, AReceivedDisplay, name, address);
    FImapUidValidity = AUidValidity;
    ShowMimeDisplay(std::move(ADisplay), name, address);
}

TMessagePageTarget TfrmMailDetail::PageTarget() const
{
    // Settings are read once per preparation, so a page is built with the external-content and
    // link choices of that moment.
    return {FInlineTempDir, WVBrowser1->FilePrefix(), WVBrowser1->Host(), AppSettings::AllowExternalContent.load(),
            AppSettings::LinkifyPlainUrls.load()};
}

void TfrmMailDetail::ShowMimeContent(const QByteArray &AMime, const QString &AFromName, const QString &AFromAddress)
{
    // Prepares the display on the calling thread, then shows it through the same path as the
    // prepared IMAP loader.
    ShowMimeDisplay(PrepareMimeDisplay(AMime, PageTarget()), AFromName, AFromAddress);
}

void TfrmMailDetail::ShowMimeDisplay(TMimeDisplay ADisplay, const QString &AFromName, const QString &AFromAddress)
{
    // Size is the byte count of the MIME, e.g. FormatByteSize of 48,213 bytes.
    lblSize->setText(FormatByteSize(ADisplay.Mime.size()));
    SetSourceBytes(ADisplay.Mime);
    SetSectionText(reText, ADisplay.Text);
    // Inline files of this display are added to the set; it is not cleared here.
    FInlineFiles.insert(ADisplay.InlineFiles);
    WVBrowser1->ShowDocument(ADisplay.Document, ADisplay.DocumentUtf8, ADisplay.AllowExternal);

    ClearAttachmentLists();
    for (const TAttachmentInfo &info : std::as_const(ADisplay.Parts))
        AddAttachment(info);
    UpdateAttachmentCount();
    memoHeaders->setPlainText(ADisplay.Headers);

    ClearContacts();
    AddContactRow({AFromName, AFromAddress, QStringLiteral("Expediteur")});
    for (const TMessageContactRow &row : std::as_const(ADisplay.Recipients))
        AddContactRow(row);
    FDetailToText = ADisplay.ToText;
    FDetailCcText = ADisplay.CcText;
    // The delivered-to address from the message is passed on for the self row.
    AddSelfContactRowIfAbsent(ADisplay.DeliveredTo);
}

void TfrmMailDetail::LoadFromMimeBytes(const QByteArray &AMimeBytes, const QString &AFileName)
{
    // A message from a file has no account. Clearing the account fields leaves later actions
    // without a server target, and the buttons that need one are disabled at the end.
    FIsImap = false;
    FUserEmail.clear();
    FMessageId.clear();
    FImapUid.clear();
    FMeetingEventId.clear();
    pnlMeetingResponse->setVisible(false);
    lblImportance->setVisible(false);
    LayoutSubjectLabel();
    // Subject decoded from its encoded words and trimmed, "(sans objet)" when blank; the title
    // pairs it with the file name without its path.
    QString subject = DecodeMimeWords(RawHeaderValue(AMimeBytes, QStringLiteral("Subject"))).trimmed();
    if (subject.isEmpty())
        subject = QStringLiteral("(sans objet)");
    FFullSubject = subject;
    FitSubjectLabel();
    setWindowTitle(QFileInfo(AFileName).fileName() + QStringLiteral(" - ") + subject);
    QString name, address;
    SplitNameAddress(DecodeMimeWords(RawHeaderValue(AMimeBytes, QStringLiteral("From"))), name, address);
    // The sender is never a link for a file-loaded message.
    SetSender(name, address, false);
    // The raw Date header is shown as written, without reformatting.
    lblDate->setText(RawHeaderValue(AMimeBytes, QStringLiteral("Date")));
    ShowMimeContent(AMimeBytes, name, address);
    // Reply, forward, forward as attachment, delete and save are disabled for a message from a
    // file.
    for (QToolButton *b : {btnReply, btnForward, btnForwardAttach, btnDeleteMessage, btnSaveEmail})
        b->setEnabled(false);
}
