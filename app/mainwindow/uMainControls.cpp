// The main window's controls, built once before the window's creation steps
// run (the form's design).
#include "uMain.h"

#include "uImapRunner.h"
#include "uMessageListView.h"
#include "uStatusPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Height given to the ribbon through setFixedHeight, so the ribbon neither grows nor shrinks with
// the window and all spare height goes to the splitter below it.
constexpr int kRibbonHeight = 118;

// Builds one ribbon tab: a white page with a horizontal row layout, appended to the ribbon as the
// last tab. RibbonButton and EndRow add to this row and rely on the page having it, so every
// ribbon page should come from here.
QWidget *RibbonPage(QTabWidget *ribbon, const QString &name, const QString &caption)
{
    auto *page = new QWidget(ribbon);
    page->setObjectName(name);
    // Without auto-fill the page would not paint the Window colour set next, and the white
    // background would not show.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(2);
    ribbon->addTab(page, caption);
    return page;
}

// A flat ribbon button with its glyph above the caption.
QToolButton *RibbonButton(QWidget *page, const QString &name, const QString &caption, const QPixmap &glyph = {})
{
    // Each button is appended to the end of the page's row, so buttons appear left to right in the
    // order they are created.
    auto *b = new QToolButton(page);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(24, 24));
    b->setMinimumWidth(64);
    // A null glyph, whether from ImageOrNone or from a spec with no image, leaves a text-only
    // button rather than one with an empty icon.
    if (!glyph.isNull())
        b->setIcon(QIcon(glyph));
    page->layout()->addWidget(b);
    return b;
}

// Closes a row with an elastic gap. Anything added after it is pushed to the right end, which is
// how the quit buttons end up there. The cast holds only for pages built by RibbonPage, whose
// layout is a QHBoxLayout.
void EndRow(QWidget *page)
{
    static_cast<QHBoxLayout *>(page->layout())->addStretch(1);
}

// A plain tree, or the one given (the navigation trees).
QTreeWidget *Tree(QWidget *parent, const QString &name, QTreeWidget *given = nullptr)
{
    // A tree passed in by the caller is reused as it is and already has its parent, so the parent
    // argument is then ignored; the setup still applies to it.
    auto *t = given ? given : new QTreeWidget(parent);
    t->setObjectName(name);
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    return t;
}

// Adds a caption label and then the combo to the bar's row. The first item is the one shown at
// start.
QComboBox *Filter(QWidget *parent, QHBoxLayout *row, const QString &name, const QString &label,
                  const QStringList &items)
{
    row->addWidget(new QLabel(label, parent));
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    // The combo asks for its longest choice, but may shrink to its first
    // one: on a narrow window the bar then leaves the folder tree its width.
    QStyleOptionComboBox opt;
    // The option takes this combo's font, palette and state, so the style measures the box the way
    // it would paint this combo.
    opt.initFrom(c);
    // The contents size is the first item's text width plus one average character, at one line's
    // height. The style then adds frame, arrow and padding. For cboFilterRead the box may shrink
    // to fit "Tous" while its size hint still asks for "Non lus seulement".
    const QSize first(c->fontMetrics().horizontalAdvance(items.value(0)) + c->fontMetrics().averageCharWidth(),
                      c->fontMetrics().height());
    c->setMinimumWidth(c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, first, c).width());
    row->addWidget(c);
    return c;
}

// An index at or past the list's end gives a null pixmap, so a spec that names a missing glyph
// makes a text-only button. Callers filter out negative indexes before calling.
QPixmap ImageOrNone(const TImageList &list, int index)
{
    return index < list.Count() ? list.Image(index) : QPixmap();
}

// Builds one entry per name, in order. A resource that is not found adds a null pixmap, so later
// names keep their index. If "ICO_CALENDAR_DOWN" is missing, index 2 is empty and only
// btnCalDeleteEvent loses its icon, while index 3 still serves btnCalMoveEvent. Other exceptions
// are not caught here.
TImageList ListOf(std::initializer_list<const char *> names)
{
    TImageList list;
    for (const char *n : names) {
        try {
            AddPngResource(list, QString::fromLatin1(n));
        } catch (const EResNotFound &) {
            list.Add(QPixmap());
        }
    }
    return list;
}

} // namespace

// The order of steps matters. The root column must exist before the ribbon and the log splitter
// are stacked in it. PageControl1 must exist before the tab builders add pages to it. The mail tab
// is built before the others, so the tabs sit at indexes 0 (Courrier), 1 (Calendrier) and 2
// (Contacts).
void TfrmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    resize(1200, 780);
    auto *central = new QWidget(this);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setCentralWidget(central);

    // pcRibbon is only allocated inside CreateRibbon, so it must run before the widget is added to
    // the column.
    CreateRibbon();
    root->addWidget(pcRibbon);

    splLog = new QSplitter(Qt::Vertical, central);
    splLog->setObjectName(QStringLiteral("splLog"));
    PageControl1 = new QTabWidget(splLog);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    splLog->addWidget(PageControl1);
    memoLog = new QPlainTextEdit(splLog);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setMaximumBlockCount(0); // every line is kept
    splLog->addWidget(memoLog);
    // With these factors, extra height from a resize goes to the tabs and the log keeps its
    // height. If the window grows by 100 pixels, all of it goes to PageControl1.
    splLog->setStretchFactor(0, 1);
    splLog->setStretchFactor(1, 0);
    // Starting split is 600 pixels for the tabs and 120 for the log, before the splitter is first
    // fitted to the window.
    splLog->setSizes({600, 120});
    // Stretch 1 gives the splitter all the height the fixed-height ribbon leaves.
    root->addWidget(splLog, 1);

    CreateMailTab();
    CreateOtherTabs();
    CreateStatusBar();
    CreateMenus();
    CreateTimers();
}

// One ribbon button: the window's field, its name and caption, and the index
// of its glyph in the page's image list (-1: none).
struct TRibbonButtonSpec
{
    // Pointer to a TfrmMain field, so one table of specs can fill many different button fields
    // through this->*.
    QToolButton *TfrmMain::*Field;
    const char *Name;
    const char *Caption;
    // An index past the end of the list also gives a text-only button, through ImageOrNone.
    int Image;
};

// Buttons are created in the list's order, and each spec's field is set to its new button,
// replacing whatever pointer the field held.
void TfrmMain::AddRibbonButtons(QWidget *APage, const TImageList &AImages,
                                std::initializer_list<TRibbonButtonSpec> AButtons)
{
    for (const TRibbonButtonSpec &b : AButtons)
        this->*b.Field = RibbonButton(APage, QString::fromLatin1(b.Name), QString::fromUtf8(b.Caption),
                                      b.Image >= 0 ? ImageOrNone(AImages, b.Image) : QPixmap());
}

// Adds six tabs to the ribbon in this order: mail home, mail search, calendar home, calendar
// search, contacts home and contacts search, at indexes 0 to 5. Each home page ends with its own
// quit button, and each search page has its own pair of search and clear buttons.
void TfrmMain::CreateRibbon()
{
    pcRibbon = new QTabWidget(this);
    pcRibbon->setObjectName(QStringLiteral("pcRibbon"));
    pcRibbon->setFixedHeight(kRibbonHeight);
    pcRibbon->setDocumentMode(true);

    // Only the toolbar list is kept in a field. The other lists are locals of this method, used
    // only while their buttons are built.
    FToolbarImages = CreateToolbarImageList();
    // Every home page's quit button takes index 0 of this list.
    const TImageList quit = CreateCloseImage();
    const TImageList search = ListOf({"ICO_FIND", "ICO_FIND_PREVIOUS"});
    const TImageList cal = ListOf({"ICO_DATE_TIME", "ICO_CALENDAR_PREFERENCES", "ICO_CALENDAR_DOWN", "ICO_FOLDER_INTO",
                                   "ICO_IMPORT1", "ICO_EXPORT1", "ICO_MAIL_SERVER"});
    const TImageList contacts = ListOf({"ICO_USER1_ADD", "ICO_USER1_EDIT", "ICO_USER1_DELETE", "ICO_FOLDER_INTO",
                                        "ICO_USER1_REFRESH", "ICO_FOLDER"});
    // A page of command buttons, then the quit button at its right end.
    auto homePage = [&](QWidget *&page, const char *name, const TImageList &images,
                        std::initializer_list<TRibbonButtonSpec> buttons, QToolButton *TfrmMain::*quitField,
                        const char *quitName) {
        // The page is returned through the reference, so the caller's field, such as tsRibbonHome,
        // is set before buttons are added. Each home tab gets the caption "Accueil".
        page = RibbonPage(pcRibbon, QString::fromLatin1(name), QStringLiteral("Accueil"));
        AddRibbonButtons(page, images, buttons);
        EndRow(page);
        // Added after EndRow, so the quit button sits alone at the far right of the page.
        AddRibbonButtons(page, quit, {{quitField, quitName, "Quitter", 0}});
    };
    auto searchPage = [&](QWidget *&page, const char *name, QToolButton *TfrmMain::*searchField,
                          const char *searchName, QToolButton *TfrmMain::*clearField, const char *clearName) {
        // Every search page gets the caption "Recherche" and is assigned to the caller's field
        // before anything is added to it.
        page = RibbonPage(pcRibbon, QString::fromLatin1(name), QStringLiteral("Recherche"));
        // The search and clear buttons are not added yet; the returned function adds them and then
        // the closing stretch. The mail page runs it only after its own controls, so they sit left
        // of the buttons. The calendar and contacts pages run it at once.
        return std::function<void()>([=, this] {
            // Index 0 of the search list is the find glyph and index 1 the clear glyph.
            AddRibbonButtons(page, search, {{searchField, searchName, "Rechercher", 0}, {clearField, clearName, "Effacer", 1}});
            EndRow(page);
        });
    };

    homePage(tsRibbonHome, "tsRibbonHome", FToolbarImages,
             {{&TfrmMain::btnNewMail, "btnNewMail", "Nouveau", 0},
              {&TfrmMain::btnReply, "btnReply", "Répondre", 1},
              {&TfrmMain::btnForward, "btnForward", "Transférer", 2},
              {&TfrmMain::btnForwardAttach, "btnForwardAttach", "Transf. en PJ", 3},
              {&TfrmMain::btnMove, "btnMove", "Déplacer", 4},
              {&TfrmMain::btnOpen, "btnOpen", "Ouvrir", 5},
              {&TfrmMain::btnMarkAs, "btnMarkAs", "Marquer", 6},
              {&TfrmMain::btnRefresh, "btnRefresh", "Actualiser", 7},
              {&TfrmMain::btnDelete, "btnDelete", "Suppression", 8},
              {&TfrmMain::btnRefreshMailboxes, "btnRefreshMailboxes", "Relever", 9},
              {&TfrmMain::btnMarkJunk, "btnMarkJunk", "Indésirable", 10},
              {&TfrmMain::btnNotJunk, "btnNotJunk", "Non indésirable", 11},
              {&TfrmMain::btnPrint, "btnPrint", "Imprimer", 12},
              {&TfrmMain::btnSave, "btnSave", "Sauvegarder", 13},
              {&TfrmMain::btnCategories, "btnCategories", "Catégories", 14}},
             &TfrmMain::btnQuit, "btnQuit");
    // A hidden widget takes no room in its row. If shown, the button appears in its place between
    // btnMarkJunk and btnPrint.
    btnNotJunk->setVisible(false);
    // Held back until the field, mailbox combo and check boxes are in the row.
    const auto mailSearchButtons = searchPage(tsRibbonSearch, "tsRibbonSearch", &TfrmMain::btnSearch, "btnSearch",
                                              &TfrmMain::btnClearSearch, "btnClearSearch");
    edtSearch = new QLineEdit(tsRibbonSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Rechercher..."));
    edtSearch->setToolTip(QStringLiteral("Rechercher..."));
    edtSearch->setMinimumWidth(260);
    tsRibbonSearch->layout()->addWidget(edtSearch);
    cboSearchMailbox = new QComboBox(tsRibbonSearch);
    cboSearchMailbox->setObjectName(QStringLiteral("cboSearchMailbox"));
    cboSearchMailbox->setMinimumWidth(220);
    tsRibbonSearch->layout()->addWidget(cboSearchMailbox);
    auto *searchChoices = new QWidget(tsRibbonSearch);
    // A fixed horizontal policy keeps the check-box column at its hinted width, so the stretch
    // added later takes all the spare room.
    searchChoices->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *choicesColumn = new QVBoxLayout(searchChoices);
    choicesColumn->setContentsMargins(4, 0, 4, 0);
    chkSearchCurrentFolder = new QCheckBox(QStringLiteral("Dossier courant seulement"), searchChoices);
    chkSearchCurrentFolder->setObjectName(QStringLiteral("chkSearchCurrentFolder"));
    // Both boxes start checked. chkImapFastSearch reads as checked even while it is hidden.
    chkSearchCurrentFolder->setChecked(true);
    chkImapFastSearch = new QCheckBox(QStringLiteral("Recherche rapide (Sujet/Expéditeur)"), searchChoices);
    chkImapFastSearch->setObjectName(QStringLiteral("chkImapFastSearch"));
    chkImapFastSearch->setChecked(true);
    chkImapFastSearch->setVisible(false);
    choicesColumn->addWidget(chkSearchCurrentFolder);
    choicesColumn->addWidget(chkImapFastSearch);
    tsRibbonSearch->layout()->addWidget(searchChoices);
    // Runs the deferred step, putting Rechercher and Effacer after the mail search controls and
    // then closing the row.
    mailSearchButtons();

    homePage(tsRibbonHomeCalendar, "tsRibbonHomeCalendar", cal,
             {{&TfrmMain::btnCalNewEvent, "btnCalNewEvent", "Nouveau", 0},
              {&TfrmMain::btnCalEditEvent, "btnCalEditEvent", "Modifier", 1},
              {&TfrmMain::btnCalDeleteEvent, "btnCalDeleteEvent", "Supprimer", 2},
              {&TfrmMain::btnCalMoveEvent, "btnCalMoveEvent", "Déplacer", 3},
              {&TfrmMain::btnCalImportIcs, "btnCalImportIcs", "Importer", 4},
              {&TfrmMain::btnCalEventExportIcs, "btnCalEventExportIcs", "Exporter", 5},
              {&TfrmMain::btnCalManageCalendars, "btnCalManageCalendars", "Voir les\nCalendriers", 6}},
             &TfrmMain::btnCalQuit, "btnCalQuit");
    // The trailing call adds the two buttons and the stretch at once, since this page has no other
    // controls.
    searchPage(tsRibbonSearchCalendar, "tsRibbonSearchCalendar", &TfrmMain::btnCalSearch, "btnCalSearch",
               &TfrmMain::btnCalClearSearch, "btnCalClearSearch")();

    homePage(tsRibbonHomeContacts, "tsRibbonHomeContacts", contacts,
             {{&TfrmMain::btnContactsNew, "btnContactsNew", "Nouveau", 0},
              {&TfrmMain::btnContactsEdit, "btnContactsEdit", "Modifier", 1},
              {&TfrmMain::btnContactsDelete, "btnContactsDelete", "Supprimer", 2},
              {&TfrmMain::btnContactsMove, "btnContactsMove", "Déplacer", 3},
              {&TfrmMain::btnRefreshContacts, "btnRefreshContacts", "Actualiser", 4},
              {&TfrmMain::btnContactsNewGroup, "btnContactsNewGroup", "Nouveau groupe", 5}},
             &TfrmMain::btnContactsQuit, "btnContactsQuit");
    searchPage(tsRibbonSearchContacts, "tsRibbonSearchContacts", &TfrmMain::btnContactsSearch, "btnContactsSearch",
               &TfrmMain::btnContactsClearSearch, "btnContactsClearSearch")();
}

// Builds the Courrier tab. Splitter1 holds the left navigation and splMailUpcoming;
// splMailUpcoming holds the mail area and the upcoming-days pane. The mail area stacks, top to
// bottom, the list bar, two notices and Splitter2, which holds the message list above the preview.
void TfrmMain::CreateMailTab()
{
    tsEmails = new QWidget(PageControl1);
    tsEmails->setObjectName(QStringLiteral("tsEmails"));
    auto *mailRow = new QHBoxLayout(tsEmails);
    mailRow->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(tsEmails, QStringLiteral("Courrier"));

    Splitter1 = new QSplitter(Qt::Horizontal, tsEmails);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Non-collapsible children cannot be dragged down to zero width, so neither pane can vanish.
    Splitter1->setChildrenCollapsible(false);
    mailRow->addWidget(Splitter1);

    pnlLeftNav = new QWidget(Splitter1);
    pnlLeftNav->setObjectName(QStringLiteral("pnlLeftNav"));
    auto *left = new QVBoxLayout(pnlLeftNav);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    pnlMailboxToggle = new QWidget(pnlLeftNav);
    pnlMailboxToggle->setObjectName(QStringLiteral("pnlMailboxToggle"));
    auto *toggleRow = new QHBoxLayout(pnlMailboxToggle);
    toggleRow->setContentsMargins(4, 2, 4, 2);
    sbMailboxToggle = new QToolButton(pnlMailboxToggle);
    sbMailboxToggle->setObjectName(QStringLiteral("sbMailboxToggle"));
    sbMailboxToggle->setText(QStringLiteral("-"));
    sbMailboxToggle->setAutoRaise(true);
    toggleRow->addWidget(sbMailboxToggle);
    lblMailboxToggle = new QLabel(QStringLiteral("Comptes"), pnlMailboxToggle);
    lblMailboxToggle->setObjectName(QStringLiteral("lblMailboxToggle"));
    toggleRow->addWidget(lblMailboxToggle, 1);
    left->addWidget(pnlMailboxToggle);
    splMailboxNav = new QSplitter(Qt::Vertical, pnlLeftNav);
    splMailboxNav->setObjectName(QStringLiteral("splMailboxNav"));
    splMailboxNav->setChildrenCollapsible(false);
    // Both navigation trees are TNavTreeWidget instances given to Tree, so they get the shared
    // setup and keep their own type. Mailboxes sit above folders.
    tvMailboxes = Tree(splMailboxNav, QStringLiteral("tvMailboxes"), new TNavTreeWidget(splMailboxNav));
    tvFolders = Tree(splMailboxNav, QStringLiteral("tvFolders"), new TNavTreeWidget(splMailboxNav));
    splMailboxNav->addWidget(tvMailboxes);
    splMailboxNav->addWidget(tvFolders);
    left->addWidget(splMailboxNav, 1);
    Splitter1->addWidget(pnlLeftNav);

    splMailUpcoming = new QSplitter(Qt::Horizontal, Splitter1);
    splMailUpcoming->setObjectName(QStringLiteral("splMailUpcoming"));
    Splitter1->addWidget(splMailUpcoming);
    // The navigation keeps its width on resize, and the message area takes all the extra width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    auto *mailArea = new QWidget(splMailUpcoming);
    auto *areaCol = new QVBoxLayout(mailArea);
    areaCol->setContentsMargins(0, 0, 0, 0);
    areaCol->setSpacing(2);
    pnlListTop = new QWidget(mailArea);
    pnlListTop->setObjectName(QStringLiteral("pnlListTop"));
    auto *top = new QHBoxLayout(pnlListTop);
    top->setContentsMargins(4, 2, 4, 2);
    btnPrevPage = new QPushButton(QStringLiteral("<"), pnlListTop);
    btnPrevPage->setObjectName(QStringLiteral("btnPrevPage"));
    btnPrevPage->setFixedWidth(32);
    lblPageInfo = new QLabel(pnlListTop);
    lblPageInfo->setObjectName(QStringLiteral("lblPageInfo"));
    btnNextPage = new QPushButton(QStringLiteral(">"), pnlListTop);
    btnNextPage->setObjectName(QStringLiteral("btnNextPage"));
    btnNextPage->setFixedWidth(32);
    top->addWidget(btnPrevPage);
    top->addWidget(lblPageInfo);
    top->addWidget(btnNextPage);
    top->addSpacing(16);
    // The four filters are laid out in call order after the paging controls, and each starts on
    // its first item.
    cboFilterCategory = Filter(pnlListTop, top, QStringLiteral("cboFilterCategory"), QStringLiteral("Catégorie :"),
                               {QStringLiteral("Toutes")});
    cboFilterRead = Filter(pnlListTop, top, QStringLiteral("cboFilterRead"), QStringLiteral("Voir :"),
                           {QStringLiteral("Tous"), QStringLiteral("Non lus seulement"), QStringLiteral("Lus seulement")});
    cboFilterAttach = Filter(pnlListTop, top, QStringLiteral("cboFilterAttach"), QStringLiteral("PJ :"),
                             {QStringLiteral("Toutes"), QStringLiteral("Avec pièce(s) jointe(s)"),
                              QStringLiteral("Sans pièce jointe")});
    cboFilterFlag = Filter(pnlListTop, top, QStringLiteral("cboFilterFlag"), QStringLiteral("Suivi :"),
                           {QStringLiteral("Tous"), QStringLiteral("À suivre"), QStringLiteral("Terminé"),
                            QStringLiteral("Sans suivi")});
    top->addStretch(1);
    lblSelectionCount = new QLabel(pnlListTop);
    lblSelectionCount->setObjectName(QStringLiteral("lblSelectionCount"));
    // The count takes the room the bar has left: on a narrow window it is cut
    // rather than widening the list at the side panels' expense.
    lblSelectionCount->setMinimumWidth(1);
    top->addWidget(lblSelectionCount);
    areaCol->addWidget(pnlListTop);
    pnlJunkNotice = new QWidget(mailArea);
    pnlJunkNotice->setObjectName(QStringLiteral("pnlJunkNotice"));
    // Hidden notices take no height in the column until they are shown.
    pnlJunkNotice->setVisible(false);
    areaCol->addWidget(pnlJunkNotice);
    pnlAutoReplyNotice = new QWidget(mailArea);
    pnlAutoReplyNotice->setObjectName(QStringLiteral("pnlAutoReplyNotice"));
    pnlAutoReplyNotice->setVisible(false);
    areaCol->addWidget(pnlAutoReplyNotice);

    Splitter2 = new QSplitter(Qt::Vertical, mailArea);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    lvMessages = new TMessageListView(Splitter2);
    lvMessages->setObjectName(QStringLiteral("lvMessages"));
    // The font is a copy of the list's font made bold, applied only to the header.
    QFont headerFont = lvMessages->font();
    headerFont.setBold(true);
    lvMessages->header()->setFont(headerFont);
    Splitter2->addWidget(lvMessages);
    pnlPreview = new QWidget(Splitter2);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    auto *previewCol = new QVBoxLayout(pnlPreview);
    previewCol->setContentsMargins(0, 0, 0, 0);
    Splitter2->addWidget(pnlPreview);
    // Only Splitter2 stretches, so the list bar and the notices keep their hinted heights.
    areaCol->addWidget(Splitter2, 1);
    splMailUpcoming->addWidget(mailArea);

    pnlMailUpcoming = new QWidget(splMailUpcoming);
    pnlMailUpcoming->setObjectName(QStringLiteral("pnlMailUpcoming"));
    auto *upcoming = new QVBoxLayout(pnlMailUpcoming);
    upcoming->setContentsMargins(0, 0, 0, 0);
    upcoming->addWidget(new QLabel(QStringLiteral("Prochains jours"), pnlMailUpcoming));
    tvMailUpcoming = Tree(pnlMailUpcoming, QStringLiteral("tvMailUpcoming"));
    upcoming->addWidget(tvMailUpcoming, 1);
    splMailUpcoming->addWidget(pnlMailUpcoming);
    // The list area takes extra width and the upcoming pane keeps its width.
    splMailUpcoming->setStretchFactor(0, 1);
    splMailUpcoming->setStretchFactor(1, 0);
    // The pane starts hidden, leaving the whole splitter to the mail area.
    pnlMailUpcoming->setVisible(false);
}

// Builds the Calendrier and Contacts tabs. Each tab's content is built first and the tab is added
// last, so the tabs come after Courrier in that order.
void TfrmMain::CreateOtherTabs()
{
    tsCalendar = new QWidget(PageControl1);
    tsCalendar->setObjectName(QStringLiteral("tsCalendar"));
    auto *calRow = new QHBoxLayout(tsCalendar);
    calRow->setContentsMargins(0, 0, 0, 0);
    splCalendarNav = new QSplitter(Qt::Horizontal, tsCalendar);
    splCalendarNav->setObjectName(QStringLiteral("splCalendarNav"));
    splCalendarNav->setChildrenCollapsible(false);
    pnlCalendarLeftNav = new QWidget(splCalendarNav);
    pnlCalendarLeftNav->setObjectName(QStringLiteral("pnlCalendarLeftNav"));
    auto *calLeft = new QVBoxLayout(pnlCalendarLeftNav);
    calLeft->setContentsMargins(0, 0, 0, 0);
    tvCalendarMailboxes = Tree(pnlCalendarLeftNav, QStringLiteral("tvCalendarMailboxes"));
    calLeft->addWidget(tvCalendarMailboxes);
    splCalendarNav->addWidget(pnlCalendarLeftNav);
    auto *calView = new QWidget(splCalendarNav);
    auto *calColumn = new QVBoxLayout(calView);
    calColumn->setContentsMargins(0, 0, 0, 0);
    calColumn->setSpacing(0);
    pnlCalTop = new QWidget(calView);
    pnlCalTop->setObjectName(QStringLiteral("pnlCalTop"));
    pnlCalTop->setFixedHeight(40);
    auto *calTop = new QHBoxLayout(pnlCalTop);
    calTop->setContentsMargins(6, 4, 6, 4);
    // The mode buttons are checkable and auto-exclusive among their siblings in pnlCalTop.
    // Checking one clears the others. The navigation buttons there are not checkable, so they take
    // no part in this.
    auto modeButton = [this](const char *name, const char *caption) {
        auto *b = new QToolButton(pnlCalTop);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setMinimumWidth(64);
        // pnlCalTop's layout is calTop, made just above, so the buttons follow it in call order.
        pnlCalTop->layout()->addWidget(b);
        return b;
    };
    btnCalViewMonth = modeButton("btnCalViewMonth", "Mois");
    // Month view is the mode checked at start.
    btnCalViewMonth->setChecked(true);
    btnCalViewWeek = modeButton("btnCalViewWeek", "Semaine");
    btnCalViewDay = modeButton("btnCalViewDay", "Jour");
    calTop->addSpacing(16);
    auto navButton = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), pnlCalTop);
        b->setObjectName(QString::fromLatin1(name));
        pnlCalTop->layout()->addWidget(b);
        return b;
    };
    btnCalPrev = navButton("btnCalPrev", "<");
    btnCalPrev->setFixedWidth(32);
    btnCalToday = navButton("btnCalToday", "Aujourd'hui");
    btnCalNext = navButton("btnCalNext", ">");
    btnCalNext->setFixedWidth(32);
    calTop->addSpacing(16);
    lblCalPeriod = new QLabel(pnlCalTop);
    lblCalPeriod->setObjectName(QStringLiteral("lblCalPeriod"));
    QFont periodFont = lblCalPeriod->font();
    periodFont.setBold(true);
    lblCalPeriod->setFont(periodFont);
    // Stretch 1 lets the period label take whatever width the buttons leave.
    calTop->addWidget(lblCalPeriod, 1);
    calColumn->addWidget(pnlCalTop);
    sbCalendarBody = new QScrollArea(calView);
    sbCalendarBody->setObjectName(QStringLiteral("sbCalendarBody"));
    // With the horizontal bar off, the calendar body scrolls only vertically.
    sbCalendarBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbCalendarBody->setFrameShape(QFrame::NoFrame);
    calColumn->addWidget(sbCalendarBody, 1);
    splCalendarNav->addWidget(calView);
    // Only the calendar view stretches; the left navigation keeps its width.
    splCalendarNav->setStretchFactor(1, 1);
    calRow->addWidget(splCalendarNav);
    PageControl1->addTab(tsCalendar, QStringLiteral("Calendrier"));

    tsContacts = new QWidget(PageControl1);
    tsContacts->setObjectName(QStringLiteral("tsContacts"));
    auto *contactsRow = new QHBoxLayout(tsContacts);
    contactsRow->setContentsMargins(0, 0, 0, 0);
    // This splitter is kept in no field and has no object name.
    auto *contactsSplit = new QSplitter(Qt::Horizontal, tsContacts);
    tvContactsMailboxes = Tree(contactsSplit, QStringLiteral("tvContactsMailboxes"));
    contactsSplit->addWidget(tvContactsMailboxes);
    auto *contactsBody = new QWidget(contactsSplit);
    contactsSplit->addWidget(contactsBody);
    contactsSplit->setStretchFactor(1, 1);
    // Starting split is 220 pixels for the tree and 800 for the contacts body.
    contactsSplit->setSizes({220, 800});
    contactsRow->addWidget(contactsSplit);
    PageControl1->addTab(tsContacts, QStringLiteral("Contacts"));
}

// Fills the status bar. StatusBar1 stretches on the left, and the permanent widgets line up on the
// right in the order added: undo label, undo button, upcoming-pane box, log box. The two undo
// controls start hidden.
void TfrmMain::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar1 = new TStatusPanel(bar);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // Stretch 1 gives StatusBar1 all the room the permanent widgets leave.
    bar->addWidget(StatusBar1, 1);
    lblUndo = new QLabel(bar);
    lblUndo->setObjectName(QStringLiteral("lblUndo"));
    lblUndo->setVisible(false);
    bar->addPermanentWidget(lblUndo);
    btnUndo = new QPushButton(QStringLiteral("Annuler"), bar);
    btnUndo->setObjectName(QStringLiteral("btnUndo"));
    btnUndo->setVisible(false);
    bar->addPermanentWidget(btnUndo);
    chkMailUpcoming = new QCheckBox(QStringLiteral("Volet du calendrier"), bar);
    chkMailUpcoming->setObjectName(QStringLiteral("chkMailUpcoming"));
    bar->addPermanentWidget(chkMailUpcoming);
    chkShowLog = new QCheckBox(QStringLiteral("Journal des évènements"), bar);
    chkShowLog->setObjectName(QStringLiteral("chkShowLog"));
    bar->addPermanentWidget(chkShowLog);
}

void TfrmMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mmMain"));
    miApplicationMenu = bar->addMenu(QStringLiteral("Application"));
    miApplicationMenu->setObjectName(QStringLiteral("miApplicationMenu"));
    // Each "-" caption becomes a separator and every other caption an action. These actions are
    // neither named nor stored in a field.
    for (const char *caption : {"Identification", "Forcer un contrôle d'autorisation",
                                "Forcer un contrôle de mise à jour", "-", "Configuration", "Changer de profil...", "-",
                                "Gestion des signatures", "Gestion des modèles", "Gestion des adresses collectées", "-",
                                "Relance contenu message"}) {
        const QString text = QString::fromUtf8(caption);
        if (text == QLatin1String("-"))
            miApplicationMenu->addSeparator();
        else
            miApplicationMenu->addAction(text);
    }
    // Quitter is appended after the loop, so it comes last, right below "Relance contenu message".
    miQuit = miApplicationMenu->addAction(QStringLiteral("Quitter"));
    miQuit->setObjectName(QStringLiteral("miQuit"));
    miMailboxesMenu = bar->addMenu(QStringLiteral("Comptes"));
    miMailboxesMenu->setObjectName(QStringLiteral("miMailboxesMenu"));
    // Both menus start with a count of 0 in their titles.
    miNewMessagesMenu = bar->addMenu(QStringLiteral("0 Nouveau(x)"));
    miNewMessagesMenu->setObjectName(QStringLiteral("miNewMessagesMenu"));
    miWindowsMenu = bar->addMenu(QStringLiteral("0 Fenêtre(s)"));
    miWindowsMenu->setObjectName(QStringLiteral("miWindowsMenu"));
    miHelpMenu = bar->addMenu(QStringLiteral("Aide"));
    miHelpMenu->setObjectName(QStringLiteral("miHelpMenu"));
    miAbout = miHelpMenu->addAction(QStringLiteral("A propos..."));
    miAbout->setObjectName(QStringLiteral("miAbout"));

    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    // The two header actions start with empty text and are disabled, so they can show text but
    // never be triggered.
    miTrayInfo = pmTrayIcon->addAction(QString());
    miTrayInfo->setEnabled(false);
    miTrayProfileInfo = pmTrayIcon->addAction(QString());
    miTrayProfileInfo->setEnabled(false);
    pmTrayIcon->addSeparator();
    miTrayRestore = pmTrayIcon->addAction(QStringLiteral("Ouvrir l'application"));
    miTrayOtherProfile = pmTrayIcon->addAction(QStringLiteral("Ouvrir un autre profil"));
    miTrayClose = pmTrayIcon->addAction(QStringLiteral("Fermer l'application"));
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    // The tray icon shows pmTrayIcon as its context menu.
    TrayIcon1->setContextMenu(pmTrayIcon);

    FColumnsMenu = new QMenu(this);
    FContactsColumnsMenu = new QMenu(this);
    // Each column action carries its position as data: Expéditeur is 0 and Catégorie(s) is 3. The
    // count restarts at 0 for the contacts menu, where Téléphone is 2. Every action is checkable
    // and starts unchecked.
    int tag = 0;
    for (const char *caption : {"Expéditeur", "Sujet", "Date de réception", "Catégorie(s)"}) {
        QAction *a = FColumnsMenu->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(tag++);
    }
    tag = 0;
    for (const char *caption : {"Nom", "Email", "Téléphone"}) {
        QAction *a = FContactsColumnsMenu->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(tag++);
    }
}

// Every timer is owned by the window and gets an object name and an interval in milliseconds. The
// intervals are one minute for the unread and reminder checks, one second for the countdown, one
// hour for the security check and ten seconds for undo expiry.
void TfrmMain::CreateTimers()
{
    auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    tmrUnreadCheck = timer("tmrUnreadCheck", 60000);
    tmrCountdown = timer("tmrCountdown", 1000);
    // tmrCountdown is the only timer started here; the others are only created with their
    // intervals.
    tmrCountdown->start();
    tmrSecurityCheck = timer("tmrSecurityCheck", 3600000);
    tmrCalendarReminderCheck = timer("tmrCalendarReminderCheck", 60000);
    tmrUndoExpire = timer("tmrUndoExpire", 10000);
}
