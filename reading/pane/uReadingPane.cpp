/*
 * Builds and drives the reading pane of the main window. CreateBrowserHost lays out the header
 * grid, the meeting-invitation bar and an empty host for the message view, and CreateBrowser later
 * puts the web view into that host. Pages asked for before any browser is ready are held in
 * FPreviewPendingHtml and shown once one is, and RelaunchPreviewBrowser swaps in a new view the
 * same way. ClearPreview resets every header field, attachment and category of the pane, while the
 * remaining helpers keep the ribbon buttons, the list lines and the cached page rows in step with
 * the message on show.
 */
#include "uReadingPane.h"

#include "uAppSettings.h"
#include "uAttachmentSafety.h"
#include "uComposeLaunch.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uOpenMessage.h"
#include "uPreviewHtml.h"
#include "uReadingLogic.h"
#include "uRecipientAddresses.h"
#include "uSendRights.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A header caption in grey, given its object name.
QLabel *Caption(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(QString::fromLatin1(AName));
    label->setStyleSheet(QStringLiteral("color:#555;"));
    return label;
}

// Plain text, so a sender name holding markup shows literally. The Ignored horizontal policy lets
// the grid shrink the label below its text width, down to 40 pixels, instead of widening the pane.
QLabel *Value(QWidget *AParent, const char *AName)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QString::fromLatin1(AName));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(40);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

TReadingPane::TReadingPane(TfrmMain &AMain) : Main(AMain), S(AMain.SharedState())
{
    // The list shows the line selected alone here.
    Main.Services().LoadPreviewForItem = [this](int ALine) { LoadPreviewForItem(ALine); };
    // Ctrl+C in the list copies the selected messages as files; the other
    // commands go where they went.
    Main.Services().RunMessageCommand = [main = &Main, other = Main.Services().RunMessageCommand](const QString &ACommand) {
        // The previous handler is captured by value before the assignment replaces it, so every
        // command but CopyToClipboard still reaches it; when no handler was installed before,
        // those other commands do nothing.
        if (ACommand == QLatin1String("CopyToClipboard"))
            main->CopySelectedMessagesToClipboard();
        else if (other)
            other(ACommand);
    };
    // Both helpers are owned by the pane and destroyed with it; TOpenMessage is given the pane
    // itself as well as the window.
    FOpenMessage = std::make_unique<TOpenMessage>(*this, Main);
    FComposeLaunch = std::make_unique<TComposeLaunch>(Main);
}

TReadingPane::~TReadingPane() = default;

void TReadingPane::OpenMessageWindow(int ALine, bool AOnContacts)
{
    // The contacts flag sends the line to the contacts view of TOpenMessage instead of a message
    // window.
    if (AOnContacts)
        FOpenMessage->miViewContactsCtxClick(ALine);
    else
        FOpenMessage->OpenMessageWindow(ALine);
}

std::unique_ptr<TReadingPaneArea> CreateProgramReadingPane(TfrmMain &AMain)
{
    return std::make_unique<TReadingPane>(AMain);
}

// Builds the header, the meeting bar and the browser host inside AParent, hooks the Print button
// and the attachment handlers, and returns the host. Several methods below check pnlPreviewHeader
// or lblPrevTo for null and do nothing before this has run.
QWidget *TReadingPane::CreateBrowserHost(QWidget *AParent)
{
    pnlPreviewHeader = new QWidget(AParent);
    pnlPreviewHeader->setObjectName(QStringLiteral("pnlPreviewHeader"));
    pnlPreviewHeader->setAutoFillBackground(true);
    auto *grid = new QGridLayout(pnlPreviewHeader);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);

    auto *subjectRow = new QHBoxLayout;
    // Hidden at first; while it is visible, SetPreviewHeaderVisible keeps the header panel shown
    // even when every other field is hidden.
    lblPrevImportance = new QLabel(QStringLiteral("!"), pnlPreviewHeader);
    lblPrevImportance->setObjectName(QStringLiteral("lblPrevImportance"));
    lblPrevImportance->setStyleSheet(QStringLiteral("color:#d00000;font-weight:bold;font-size:22px;"));
    lblPrevImportance->setToolTip(QStringLiteral("Priorité haute"));
    lblPrevImportance->setVisible(false);
    lblPrevSubject = Value(pnlPreviewHeader, "lblPrevSubject");
    QFont subjectFont = lblPrevSubject->font();
    subjectFont.setBold(true);
    subjectFont.setPixelSize(20);
    lblPrevSubject->setFont(subjectFont);
    lblPrevSubject->setMinimumHeight(30);
    subjectRow->addWidget(lblPrevImportance);
    subjectRow->addWidget(lblPrevSubject, 1);
    // Row 0 spans the four columns; below it, columns 0 and 2 hold captions and columns 1 and 3
    // hold values, while column 4 is left for the attachment button.
    grid->addLayout(subjectRow, 0, 0, 1, 4);

    lblPrevFromCaption = Caption(pnlPreviewHeader, "lblPrevFromCaption", QStringLiteral("Expéditeur"));
    lblPrevFrom = Value(pnlPreviewHeader, "lblPrevFrom");
    lblPrevReceivedOnCaption = Caption(pnlPreviewHeader, "lblPrevReceivedOnCaption", QStringLiteral("Reçu sur"));
    lblPrevReceivedOn = Value(pnlPreviewHeader, "lblPrevReceivedOn");
    lblPrevToCaption = Caption(pnlPreviewHeader, "lblPrevToCaption", QStringLiteral("Destinataires"));
    lblPrevTo = Value(pnlPreviewHeader, "lblPrevTo");
    lblPrevDateCaption = Caption(pnlPreviewHeader, "lblPrevDateCaption", QStringLiteral("Date de réception"));
    lblPrevDate = Value(pnlPreviewHeader, "lblPrevDate");
    lblPrevSizeCaption = Caption(pnlPreviewHeader, "lblPrevSizeCaption", QStringLiteral("Taille"));
    lblPrevSize = Value(pnlPreviewHeader, "lblPrevSize");
    lblPrevSize->setText(QStringLiteral("..."));
    lblPrevCategoryCaption = Caption(pnlPreviewHeader, "lblPrevCategoryCaption", QStringLiteral("Catégorie(s)"));
    pnlPrevCategories = new QWidget(pnlPreviewHeader);
    pnlPrevCategories->setObjectName(QStringLiteral("pnlPrevCategories"));
    // The add box at the left, the chips placed by hand right of it.
    pnlPrevCategories->setMinimumHeight(24);
    pnlPrevCategories->installEventFilter(this);
    cboAddCategory = new QComboBox(pnlPrevCategories);
    cboAddCategory->setObjectName(QStringLiteral("cboAddCategory"));
    // The box sits at a fixed 150 by 23 pixels at the panel's origin, so the chips start to its
    // right.
    cboAddCategory->setGeometry(0, 0, 150, 23);
    cboAddCategory->addItem(QStringLiteral("+ Ajouter..."));
    // QComboBox::activated fires only on a user's choice, not on a change of index made by code,
    // so refilling the box adds no category; index 0 is the "+ Ajouter..." entry.
    QObject::connect(cboAddCategory, &QComboBox::activated, this, [this](int AIndex) { cboAddCategoryChange(AIndex); });

    grid->addWidget(lblPrevFromCaption, 1, 0);
    grid->addWidget(lblPrevFrom, 1, 1, 1, 3);
    grid->addWidget(lblPrevReceivedOnCaption, 2, 0);
    grid->addWidget(lblPrevReceivedOn, 2, 1, 1, 3);
    grid->addWidget(lblPrevToCaption, 3, 0);
    grid->addWidget(lblPrevTo, 3, 1, 1, 3);
    grid->addWidget(lblPrevDateCaption, 4, 0);
    grid->addWidget(lblPrevDate, 4, 1);
    grid->addWidget(lblPrevSizeCaption, 4, 2);
    grid->addWidget(lblPrevSize, 4, 3);
    grid->addWidget(lblPrevCategoryCaption, 5, 0);
    grid->addWidget(pnlPrevCategories, 5, 1, 1, 3);
    // Columns 1 and 3 share the extra width equally, so the date and the size values each get half
    // of it.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    btnPreviewAttach = new QToolButton(pnlPreviewHeader);
    btnPreviewAttach->setObjectName(QStringLiteral("btnPreviewAttach"));
    btnPreviewAttach->setVisible(false);
    btnPreviewAttach->setMinimumWidth(80);
    // The button covers rows 0 to 2 of column 4, top right, and starts hidden.
    grid->addWidget(btnPreviewAttach, 0, 4, 3, 1, Qt::AlignTop | Qt::AlignRight);

    pnlPrevMeetingResponse = new QWidget(AParent);
    pnlPrevMeetingResponse->setObjectName(QStringLiteral("pnlPrevMeetingResponse"));
    pnlPrevMeetingResponse->setAutoFillBackground(true);
    pnlPrevMeetingResponse->setStyleSheet(QStringLiteral("#pnlPrevMeetingResponse{background:#fff4ce;}"));
    auto *bar = new QHBoxLayout(pnlPrevMeetingResponse);
    bar->setContentsMargins(10, 4, 10, 4);
    bar->addWidget(new QLabel(QStringLiteral("Invitation de réunion :"), pnlPrevMeetingResponse));
    btnPrevMeetingAccept = new QPushButton(QStringLiteral("Accepter"), pnlPrevMeetingResponse);
    btnPrevMeetingAccept->setObjectName(QStringLiteral("btnPrevMeetingAccept"));
    btnPrevMeetingTentative = new QPushButton(QStringLiteral("Provisoire"), pnlPrevMeetingResponse);
    btnPrevMeetingTentative->setObjectName(QStringLiteral("btnPrevMeetingTentative"));
    btnPrevMeetingDecline = new QPushButton(QStringLiteral("Décliner"), pnlPrevMeetingResponse);
    btnPrevMeetingDecline->setObjectName(QStringLiteral("btnPrevMeetingDecline"));
    bar->addWidget(btnPrevMeetingAccept);
    bar->addWidget(btnPrevMeetingTentative);
    bar->addWidget(btnPrevMeetingDecline);
    // The first argument is the action word passed on; the second is the label of the button that
    // was pressed.
    QObject::connect(btnPrevMeetingAccept, &QPushButton::clicked, this,
                     [this] { RespondToPreviewMeeting(QStringLiteral("accept"), QStringLiteral("Accepter")); });
    QObject::connect(btnPrevMeetingTentative, &QPushButton::clicked, this, [this] {
        RespondToPreviewMeeting(QStringLiteral("tentativelyAccept"), QStringLiteral("Provisoire"));
    });
    QObject::connect(btnPrevMeetingDecline, &QPushButton::clicked, this,
                     [this] { RespondToPreviewMeeting(QStringLiteral("decline"), QStringLiteral("Décliner")); });
    bar->addStretch(1);
    pnlPrevMeetingResponse->setVisible(false);

    // Header and bar keep their height; the browser takes the rest.
    pnlPreviewHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    pnlPrevMeetingResponse->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // When AParent has no layout, the header and the bar are created but not placed; the host is
    // returned either way.
    if (QLayout *column = AParent->layout()) {
        column->addWidget(pnlPreviewHeader);
        column->addWidget(pnlPrevMeetingResponse);
    }

    WVWindowParent3 = new QWidget(AParent);
    WVWindowParent3->setObjectName(QStringLiteral("WVWindowParent3"));
    WVWindowParent3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *host = new QVBoxLayout(WVWindowParent3);
    host->setContentsMargins(0, 0, 0, 0);

    // The Print button becomes a split button: its face prints directly and its arrow opens this
    // menu, which offers printing or saving as PDF.
    FPrintMenu = new QMenu(AParent);
    FPrintMenu->addAction(QStringLiteral("Imprimer..."), this, [this] { PrintPreview(); });
    FPrintMenu->addAction(QStringLiteral("Enregistrer en PDF..."), this, [this] { PrintPreviewToPdf(); });
    if (Main.btnPrint) {
        Main.btnPrint->setMenu(FPrintMenu);
        Main.btnPrint->setPopupMode(QToolButton::MenuButtonPopup);
        QObject::connect(Main.btnPrint, &QToolButton::clicked, this, [this] { PrintPreview(); });
    }

    InstallAttachmentHandlers();
    FComposeLaunch->AttachToPane(*this);

    // Starts hidden, since no message is on show yet.
    SetPreviewHeaderVisible(false);
    return WVWindowParent3;
}

// The web engine's start is the slowest part of the window's creation: the
// browser comes after the window's first paint, or before when a message is
// shown earlier.
void TReadingPane::CreateBrowser()
{
    // Runs once: calls made after the browser exists, or before CreateBrowserHost has made the
    // host, have no effect.
    if (WVBrowser3 || !WVWindowParent3)
        return;
    CreatePreviewBrowser();
    // The browser exists from here on: a page asked for earlier is shown now.
    FPreviewBrowserReady = true;
    if (!FPreviewPendingHtml.isEmpty())
        ShowPreviewHtml(std::exchange(FPreviewPendingHtml, QString()));
}

QString TReadingPane::BrowserFilePrefix()
{
    // Forces the browser into existence first, so a prefix comes back whenever the host exists; it
    // is empty when there is no host.
    CreateBrowser();
    return WVBrowser3 ? WVBrowser3->FilePrefix() : QString();
}

void TReadingPane::CreatePreviewBrowser()
{
    // The view is built on the shared folder of inline images; ShowPreviewHtml sets that folder
    // again before each page.
    WVBrowser3 = new TMessageView(S.FPreviewInlineTempDir, WVWindowParent3);
    WVBrowser3->setObjectName(QStringLiteral("WVBrowser3"));
    WVWindowParent3->layout()->addWidget(WVBrowser3);
    QObject::connect(WVBrowser3, &QWebEngineView::pdfPrintingFinished, this,
                     [this](const QString &APath, bool AOk) { PdfFinished(APath, AOk); });
    // The boolean result of a print is ignored; PrintFinished runs for success and failure alike.
    QObject::connect(WVBrowser3, &QWebEngineView::printFinished, this, [this](bool) { PrintFinished(); });
    InstallBrowserContextMenu();
}

void TReadingPane::RelaunchPreviewBrowser()
{
    if (!WVWindowParent3)
        return;
    // ClearPreview runs while the old browser still counts as ready, so its blank page goes to the
    // old view, not into the pending slot.
    ClearPreview();
    FPreviewBrowserReady = false;
    // A print or PDF under way belonged to the old browser and ends with it.
    FPrintToPdfPath.clear();
    // The old view leaves the layout and is hidden at once, but deleteLater frees it only when
    // control returns to the event loop, not inside this call.
    if (TMessageView *old = std::exchange(WVBrowser3, nullptr)) {
        WVWindowParent3->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    FActivePrinter.reset();
    CreatePreviewBrowser();
    FPreviewBrowserReady = true;
    // As at the end of CreateBrowser, a page held while no browser was ready is shown in the new
    // view.
    if (!FPreviewPendingHtml.isEmpty())
        ShowPreviewHtml(std::exchange(FPreviewPendingHtml, QString()));
}

void TReadingPane::SetModuleLogHooks(const TLogProc &ALog)
{
    // The pane itself logs through the main window directly.
    if (ALog)
        AttachmentSafetyLogProc = ALog;
    else
        AttachmentSafetyLogProc = nullptr;
}

void TReadingPane::ShowPreviewHtml(const QString &AHtml)
{
    // Until a browser is ready, only the latest page is kept: each call overwrites
    // FPreviewPendingHtml. After that, the link setting and the external-content setting are read
    // afresh for each page.
    if (!FPreviewBrowserReady || !WVBrowser3) {
        FPreviewPendingHtml = AHtml;
        return;
    }
    WVBrowser3->SetImageFolder(S.FPreviewInlineTempDir);
    WVBrowser3->ShowPage(FinishPreviewPage(AHtml, AppSettings::LinkifyPlainUrls.load()),
                         AppSettings::AllowExternalContent.load());
}

void TReadingPane::SetPreviewHeaderVisible(bool AVisible)
{
    if (!pnlPreviewHeader)
        return;
    for (QWidget *w : {static_cast<QWidget *>(lblPrevSubject), static_cast<QWidget *>(lblPrevFromCaption),
                       static_cast<QWidget *>(lblPrevFrom), static_cast<QWidget *>(lblPrevReceivedOnCaption),
                       static_cast<QWidget *>(lblPrevReceivedOn), static_cast<QWidget *>(lblPrevDateCaption),
                       static_cast<QWidget *>(lblPrevDate), static_cast<QWidget *>(lblPrevSizeCaption),
                       static_cast<QWidget *>(lblPrevSize), static_cast<QWidget *>(lblPrevCategoryCaption),
                       pnlPrevCategories})
        w->setVisible(AVisible);
    // The recipients row shows only when the header is shown and UpdatePreviewRecipientsRow last
    // decided that the row should be.
    lblPrevToCaption->setVisible(AVisible && FPrevRecipientsRowShown);
    lblPrevTo->setVisible(AVisible && FPrevRecipientsRowShown);
    if (!AVisible)
        btnPreviewAttach->setVisible(false);
    // The importance mark alone keeps the panel visible, so the visibility of lblPrevImportance
    // must be set before this call.
    pnlPreviewHeader->setVisible(AVisible || lblPrevImportance->isVisible());
}

void TReadingPane::LayoutPreviewSubject()
{
    // The grid gives the subject the room between the importance mark and
    // the attachment button; the label elides nothing, its hint holds it all.
    if (lblPrevSubject)
        lblPrevSubject->updateGeometry();
}

void TReadingPane::ApplySenderStyle()
{
    // The sender is styled as a link exactly when a raw address is known; an empty address
    // restores the default style and the arrow cursor.
    const bool link = !FPreviewFromRawAddress.isEmpty();
    lblPrevFrom->setStyleSheet(link ? QStringLiteral("color:#0000ff;text-decoration:underline;") : QString());
    lblPrevFrom->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TReadingPane::ClearAttachments()
{
    FPreviewAttachments.clear();
    FPreviewInlineAttachments.clear();
}

void TReadingPane::ClearPreview()
{
    ++S.FPreviewSeq;
    SetPreviewHeaderVisible(false);
    UpdateMessageButtons();
    FLastPreviewMsgId.clear();
    // The labels exist only after CreateBrowserHost; the string fields below are cleared either
    // way.
    if (pnlPreviewHeader) {
        lblPrevSubject->clear();
        lblPrevSubject->setToolTip(QString());
        lblPrevImportance->setVisible(false);
        LayoutPreviewSubject();
        lblPrevFrom->clear();
        lblPrevReceivedOn->clear();
    }
    FPreviewFromRawAddress.clear();
    FPreviewToText.clear();
    FPreviewCcText.clear();
    // A null entry gives the default row, which also hides the To line.
    UpdatePreviewRecipientsRow(nullptr, QString(), QString(), QString());
    if (pnlPreviewHeader) {
        ApplySenderStyle();
        lblPrevDate->clear();
        // The size returns to the "..." placeholder set at creation, not to an empty text.
        lblPrevSize->setText(QStringLiteral("..."));
    }
    ClearAttachments();
    if (btnPreviewAttach)
        btnPreviewAttach->setVisible(false);
    FPreviewCategories.clear();
    RebuildPreviewCategoryChips();
    FPreviewMeetingEventId.clear();
    if (pnlPrevMeetingResponse)
        pnlPrevMeetingResponse->setVisible(false);
    // With no browser ready yet, the blank page becomes the pending page and replaces any page
    // held before.
    ShowPreviewHtml(kPreviewBlankPage);
}

void TReadingPane::UpdatePreviewRecipientsRow(const TMailboxEntry *AEntry, const QString &AToText,
                                              const QString &ACcText, const QString &AReceivedOn)
{
    const TRecipientsRow row = AEntry ? PreviewRecipientsRow(AEntry, AToText, ACcText, AReceivedOn) : TRecipientsRow();
    // Stored before the null check, so a later SetPreviewHeaderVisible honours it even when the
    // labels did not exist yet.
    FPrevRecipientsRowShown = row.Shown;
    if (!lblPrevTo)
        return;
    lblPrevTo->setText(row.Text);
    lblPrevTo->setToolTip(row.Text);
    // isVisibleTo the header panel ignores whether the panel itself is shown, so the row follows
    // the state that SetPreviewHeaderVisible gave the subject label.
    const bool headerShown = lblPrevSubject->isVisibleTo(pnlPreviewHeader);
    lblPrevToCaption->setVisible(row.Shown && headerShown);
    lblPrevTo->setVisible(row.Shown && headerShown);
}

void TReadingPane::UpdateMessageButtons()
{
    const TMailboxEntry *entry = Main.SelectedMailboxEntry();
    TMessageButtonsInput in;
    // Without a list view the selection counts as empty, which disables every command that needs a
    // selection.
    const int selected = Main.lvMessages ? int(Main.lvMessages->SelectedLines().size()) : 0;
    in.Selected = selected > 0;
    in.OneSelected = selected == 1;
    in.GraphAccount = entry && entry->Client;
    in.ImapAccount = entry && entry->IsImapAccount();
    in.ImapFolder = S.FCurrentFolderIsImap;
    in.EwsFolder = S.FCurrentFolderIsEws;
    in.SendableMailbox = HasSendableMailbox(S.FMailboxes);
    in.CanSendSelected = CheckCanSendFrom(entry, false);
    const TMessageButtonsState st = MessageButtonsState(in);
    const auto set = [](QWidget *AControl, bool AEnabled) {
        if (AControl)
            AControl->setEnabled(AEnabled);
    };
    set(Main.btnNewMail, st.NewMail);
    for (QWidget *w : {Main.btnReply, Main.btnForward, Main.btnForwardAttach})
        set(w, st.Reply);
    set(Main.btnMove, st.Move);
    // Delete, Open and Save follow MarkAs, so any selection enables them.
    for (QWidget *w : {Main.btnMarkAs, Main.btnDelete, Main.btnOpen, Main.btnSave})
        set(w, st.MarkAs);
    set(Main.btnMarkJunk, st.Junk);
    set(Main.btnNotJunk, st.Junk);
    set(Main.btnCategories, st.Categories);
    set(Main.btnPrint, st.Print);
    for (QWidget *w : {static_cast<QWidget *>(Main.btnRefresh), static_cast<QWidget *>(Main.edtSearch),
                       static_cast<QWidget *>(Main.btnSearch), static_cast<QWidget *>(Main.btnClearSearch)})
        set(w, st.Search);
    // Exactly one of the two junk buttons shows, depending on whether the list shows the junk
    // view.
    if (Main.btnNotJunk)
        Main.btnNotJunk->setVisible(st.NotJunkVisible);
    if (Main.btnMarkJunk)
        Main.btnMarkJunk->setVisible(st.MarkJunkVisible);
}

bool TReadingPane::LineRow(int ALine, TMessageRow &ARow, bool &AUnread) const
{
    const TMessageListModel *model = Main.lvMessages ? Main.lvMessages->Model() : nullptr;
    // Returns false without a list, without a model, or for a line out of range, leaving ARow and
    // AUnread untouched.
    if (!model || ALine < 0 || ALine >= model->LineCount())
        return false;
    ARow = model->RowAt(ALine);
    AUnread = model->LineUnread(ALine);
    return true;
}

bool TReadingPane::ClearLineUnread(const QString &AMsgId)
{
    const TMessageListModel *model = Main.lvMessages ? Main.lvMessages->Model() : nullptr;
    const int line = model ? model->LineOfMsgId(AMsgId) : -1;
    // False when the message is not in the list or its line is already read; the list is then left
    // as it is.
    if (line < 0 || !model->LineUnread(line))
        return false;
    Main.MessageList().SetLineUnread(line, false);
    return true;
}

void TReadingPane::SetRowEwsChangeKey(const QString &AItemId, const QString &AChangeKey)
{
    // Row ids of archive items read "itemId|changeKey"; only ids with exactly two parts whose
    // first part equals AItemId match, so "AAA|k1" with AItemId "AAA" and AChangeKey "k2" becomes
    // "AAA|k2".
    const auto isItem = [&AItemId](const QString &AKey) {
        const QStringList parts = AKey.split(QLatin1Char('|'));
        return parts.size() == 2 && parts[0] == AItemId;
    };
    const QString key = AItemId + QLatin1Char('|') + AChangeKey;
    Main.MessageList().EditRow([&isItem](const TMessageRow &ARow) { return isItem(ARow.MsgId); },
                               [&key](TMessageRow &ARow) {
                                   ARow.MsgId = key;
                                   return true;
                               });
}

void TReadingPane::ClearUnreadInCache(const QString &AMsgId)
{
    // Only the first row with that id changes; RememberCurrentList runs even when no row matched.
    for (TMessageRow &row : S.FCurrentPageRows) {
        if (row.MsgId == AMsgId) {
            row.Unread = false;
            break;
        }
    }
    Main.RememberCurrentList();
}

void TReadingPane::LogLater(const QString &AText)
{
    // The call is queued, so the line is logged after the current call returns. Termination is
    // checked both now and when the call runs, and the QPointer skips the log if the window is
    // gone by then.
    if (ApplicationTerminating())
        return;
    QPointer<TfrmMain> main(&Main);
    QMetaObject::invokeMethod(
        this,
        [main, AText] {
            if (main && !ApplicationTerminating())
                main->Log(AText);
        },
        Qt::QueuedConnection);
}
