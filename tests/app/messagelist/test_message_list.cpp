// The message list in the main window, offscreen: the rebuild keeps what the
// user sees, the header's columns menu, the keys, the conversation arrow and
// the deferred reload.
#include "../mainwindow/MainWindowFixture.h"
#include "QtTestApp.h"
#include "uAppSettings.h"
#include "uMessageBox.h"
#include "uListFilterBar.h"
#include "uMailboxTypes.h"
#include "uMessageList.h"
#include "uMessageListLogic.h"
#include "uMessageListView.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QDir>
#include <QTest>

// Drives the main window's message list offscreen through the fixture. Each test builds a
// TTestMain from the fake services with CreateList and fills the current page, either with Show or
// with rows built by hand. It then acts through the header, the selection model, keys, mouse
// clicks or the window's own methods. It checks the model lines, the selection, the settings, the
// log and the callbacks the fixture records. CreateList replaces two services so that each preview
// load and each message command lands in Previews and Commands. After writing FCurrentPageRows the
// tests call ApplyMessageSort, which rebuilds the lines the list shows.
TOLV_QT_TEST_APPLICATION();

namespace {

// Adds to the main-window fixture some helpers that address the list by model line and message id.
// GoogleTest builds a new fixture for each test, so Previews and Commands start empty in every
// test. Tests that need only the effect of one action compare against sizes taken just before that
// action.
class MessageListTest : public MainWindowTest
{
protected:
    // Waits until the window is exposed so that geometry is real before any click: visualRect,
    // viewport height and column widths. The two lambdas capture this and append to the fixture's
    // lists on every preview load and command run.
    TTestMain &CreateList()
    {
        TMainServices s = Fakes.Make();
        s.LoadPreviewForItem = [this](int line) { Previews.append(line); };
        s.RunMessageCommand = [this](const QString &c) { Commands.append(c); };
        Window = std::make_unique<TTestMain>(std::move(s));
        Window->resize(1200, 780);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        return *Window;
    }
    // AN rows "m0".."m<n-1>", subjects in reverse order of their ids.
    void Show(int AN)
    {
        TMessageRows rows;
        for (int i = 0; i < AN; ++i) {
            TMessageRow r;
            r.MsgId = QStringLiteral("m%1").arg(i);
            r.Subject = QStringLiteral("Sujet %1").arg(AN - i, 4, 10, QLatin1Char('0'));
            r.FromName = QStringLiteral("Expéditeur %1").arg(i % 7);
            // The remainder modulo 60 keeps the seconds field valid: m61 gets ":01".
            r.ReceivedRaw = QStringLiteral("2024-01-01T00:00:%1Z").arg(i % 60, 2, 10, QLatin1Char('0'));
            rows.append(r);
        }
        // Only the page rows change here; ApplyMessageSort then builds the list lines from
        // FCurrentPageRows.
        State().FCurrentPageRows = rows;
        Window->ApplyMessageSort();
    }
    TMessageListView *List() { return Window->lvMessages; }
    // Goes from a line to its message id through the model, so checks still hold after a resort
    // moves rows to other lines.
    QString IdAt(int line) { return List()->Model()->RowAt(line).MsgId; }
    // Sorted so that the comparison does not depend on the order in which SelectedLines returns
    // lines.
    QStringList SelectedIds()
    {
        QStringList ids;
        for (int line : List()->SelectedLines())
            ids.append(IdAt(line));
        ids.sort();
        return ids;
    }
    void Select(std::initializer_list<int> lines)
    {
        List()->clearSelection();
        for (int l : lines)
            List()->selectionModel()->select(List()->Model()->index(l, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(List(), Qt::Key(key), mods);
    }

    QList<int> Previews;
    QStringList Commands;
    // The message menu popped up over the list.
    bool MessageMenuShown() const { return Window->pmMessages->isVisible(); }
};

// Scrolls so that m100 is the top line and selects m120 and m150. It then sorts by subject twice,
// first through the header's signal and then through a direct column click. After each resort the
// same ids stay selected and the same id stays on top, with no preview load and no preview clear.
// A click on a mark column leaves both the sort column and the direction as they were.
TEST_F(MessageListTest, ResortKeepsSelectionAndTopLineWithoutReloadingThePreview)
{
    CreateList();
    Show(200);
    Select({120, 150});
    List()->scrollTo(List()->Model()->index(100, 0), QAbstractItemView::PositionAtTop);
    const QString topId = IdAt(List()->TopLine());
    ASSERT_EQ(topId, QStringLiteral("m100"));
    const int previewsBefore = int(Previews.size()), clearsBefore = Fakes.PreviewClears;

    List()->header()->sectionClicked(kColSubject); // what a click on "Sujet" does
    EXPECT_EQ(State().FSortColumn, kColSubject);
    EXPECT_TRUE(State().FSortAscending);
    EXPECT_EQ(IdAt(0), QStringLiteral("m199")) << "subjects ascending";
    EXPECT_EQ(SelectedIds(), QStringList({"m120", "m150"}));
    EXPECT_EQ(IdAt(List()->TopLine()), topId);
    EXPECT_EQ(Previews.size(), previewsBefore);
    EXPECT_EQ(Fakes.PreviewClears, clearsBefore);
    EXPECT_EQ(Window->lblSelectionCount->text(), QStringLiteral("2 sélectionné(s)"));

    Window->MessageList().lvMessagesColumnClick(kColSubject);
    EXPECT_FALSE(State().FSortAscending);
    // A second click on the same column flips to descending, so m0 ("Sujet 0200") comes first,
    // while m100 is still the top line.
    EXPECT_EQ(IdAt(0), QStringLiteral("m0"));
    EXPECT_EQ(IdAt(List()->TopLine()), topId);

    Window->MessageList().lvMessagesColumnClick(kColImportance);
    EXPECT_EQ(State().FSortColumn, kColSubject) << "the mark columns do not sort";
    EXPECT_FALSE(State().FSortAscending);
}

// Selecting one line loads the preview for that line number. A two-line selection clears the
// preview instead. The count label shows a number only while lines are selected and is empty once
// the selection is cleared.
TEST_F(MessageListTest, SelectionDrivesThePreview)
{
    CreateList();
    Show(5);
    Select({3});
    ASSERT_FALSE(Previews.isEmpty());
    EXPECT_EQ(Previews.back(), 3);
    const int clears = Fakes.PreviewClears;
    Select({1, 2});
    EXPECT_GT(Fakes.PreviewClears, clears);
    EXPECT_EQ(Window->lblSelectionCount->text(), QStringLiteral("2 sélectionné(s)"));
    List()->clearSelection();
    EXPECT_EQ(Window->lblSelectionCount->text(), QString());
}

// Setting FCurrentFolderIsImap gives the view a message menu, so the test can tell three
// right-click places apart. On the header the columns menu shows four items, all checked. Empty
// space below the rows shows nothing, and a row shows the message menu.
TEST_F(MessageListTest, HeaderRightClickGivesTheColumnsMenuAndEmptySpaceNothing)
{
    CreateList();
    Show(3);
    State().FCurrentFolderIsImap = true; // a view with a message menu
    QHeaderView *header = List()->header();
    // Sent to the header's viewport, the widget inside QHeaderView that receives its mouse and
    // context events.
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, QPoint(40, 5), header->mapToGlobal(QPoint(40, 5)));
    QCoreApplication::sendEvent(header->viewport(), &onHeader);
    EXPECT_TRUE(Window->FColumnsMenu->isVisible());
    EXPECT_FALSE(MessageMenuShown());
    const QList<QAction *> items = Window->FColumnsMenu->actions();
    ASSERT_EQ(items.size(), 4);
    for (QAction *a : items)
        EXPECT_TRUE(a->isChecked()) << a->text().toStdString();
    Window->FColumnsMenu->hide();

    QWidget *viewport = List()->viewport();
    // Five pixels above the bottom of the viewport is below the three rows at this window height;
    // the assertion checks that no index is there before the test relies on it.
    const QPoint empty(50, viewport->height() - 5);
    ASSERT_FALSE(List()->indexAt(empty).isValid());
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, viewport->mapToGlobal(empty));
    QCoreApplication::sendEvent(viewport, &onEmpty);
    EXPECT_FALSE(MessageMenuShown());

    const QPoint onRow = List()->visualRect(List()->Model()->index(1, kColSubject)).center();
    // A real right click delivers a press before the context event. Sending both, in that order,
    // lets the row become the selection before the menu is asked for.
    QTest::mousePress(viewport, Qt::RightButton, {}, onRow);
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, onRow, viewport->mapToGlobal(onRow));
    QCoreApplication::sendEvent(viewport, &onItem);
    EXPECT_TRUE(MessageMenuShown());
    Window->pmMessages->hide();
    EXPECT_EQ(SelectedIds(), QStringList({"m1"})) << "the right-clicked row becomes the selection";
}

// Tags 0 to 3 are the menu items in column order, and 1 hides Sujet as noted on the call. Hiding a
// column gives its width to the visible ones and saves the visible names to
// MessagesVisibleColumns. After tags 0 and 2 only Categories is left, so tag 3 is refused: one
// line is logged and the setting stays as it was.
TEST_F(MessageListTest, ColumnsMenuHidesAndShowsColumnsButNeverTheLast)
{
    CreateList();
    Show(3);
    QHeaderView *header = List()->header();
    const int fromBefore = header->sectionSize(kColFrom);
    Window->MessageList().ColumnsMenuItemClick(1); // hide "Sujet"
    EXPECT_EQ(AppSettings::MessagesVisibleColumns.Get(), QStringLiteral("Expediteur;Date;Categories"));
    EXPECT_TRUE(header->isSectionHidden(kColSubject));
    // Allows two pixels of rounding in the widened From column.
    EXPECT_NEAR(header->sectionSize(kColFrom), fromBefore * 1105 / 775, 2) << "the others share the room";
    for (int tag : {0, 2})
        Window->MessageList().ColumnsMenuItemClick(tag);
    EXPECT_EQ(AppSettings::MessagesVisibleColumns.Get(), QStringLiteral("Categories"));
    Window->MessageList().ColumnsMenuItemClick(3);
    EXPECT_EQ(AppSettings::MessagesVisibleColumns.Get(), QStringLiteral("Categories"));
    EXPECT_EQ(LogCount(QStringLiteral("Au moins une colonne doit rester visible.")), 1);
    EXPECT_FALSE(header->isSectionHidden(kColCategories));
    // At the end the flag column is fourth in visual order and the MsgId column is hidden.
    EXPECT_EQ(header->visualIndex(kColFlag), 3) << "the follow-up flag is the fourth column on screen";
    EXPECT_TRUE(header->isSectionHidden(kColMsgId));
}

// With the list focused, Ctrl+A selects all four lines and every key after that goes through the
// list's key handling. Ctrl+C, Return, keypad Enter, R, A, T and J each record one command. Return
// and Enter both open the mail, and A without Control is reply-all. Shift+R records nothing.
// Delete records nothing either and logs the account warning once, since no account exists.
TEST_F(MessageListTest, KeysSelectAllCopyAndReachTheCommands)
{
    CreateList();
    Show(4);
    List()->setFocus();
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List()->SelectedLines().size(), 4);
    Key(Qt::Key_C, Qt::ControlModifier);
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    Key(Qt::Key_Delete);
    Key(Qt::Key_R);
    Key(Qt::Key_A);
    Key(Qt::Key_T);
    Key(Qt::Key_J);
    Key(Qt::Key_R, Qt::ShiftModifier); // no shortcut of its own
    // The delete key runs the window's own Delete command (no account here).
    EXPECT_EQ(Commands, QStringList({"CopyToClipboard", "MailOpen", "MailOpen", "MailReply", "MailReplyAll",
                                     "MailForward", "MailForwardAttach"}));
    EXPECT_EQ(LogCount(QStringLiteral("Selectionne un compte.")), 1);
}

// With ShowByConversation on, three rows that share a ConversationId collapse into one line whose
// subject shows an arrow and the count. Only a click near the left edge of the subject cell, where
// the arrow is drawn, expands or collapses that line.
TEST_F(MessageListTest, ConversationArrowExpandsAndCollapses)
{
    AppSettings::ShowByConversation = true;
    CreateList();
    TMailboxEntry box;
    box.Email = QStringLiteral("moi@example.org");
    TMessageRows rows;
    for (const char *id : {"a", "b", "c"}) {
        TMessageRow r;
        r.MsgId = QString::fromLatin1(id);
        r.Subject = QStringLiteral("Réunion");
        r.ConversationId = QStringLiteral("conv");
        r.Mailbox = &box;
        rows.append(r);
    }
    State().FCurrentPageRows = rows;
    Window->ApplyMessageSort();
    ASSERT_EQ(List()->Model()->LineCount(), 1);
    EXPECT_EQ(List()->Model()->CellText(0, kColSubject), QStringLiteral("▶ Réunion (3)"));

    const QRect subject = List()->visualRect(List()->Model()->index(0, kColSubject));
    // Sixty pixels into the cell lands on the subject text past the arrow, so the line must stay
    // collapsed.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(subject.left() + 60, subject.center().y()));
    QCoreApplication::processEvents();
    EXPECT_EQ(List()->Model()->LineCount(), 1) << "only the arrow expands";
    // Five pixels in lands on the arrow.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(subject.left() + 5, subject.center().y()));
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->Model()->LineCount(), 3);
    EXPECT_EQ(List()->Model()->CellText(0, kColSubject), QStringLiteral("▼ Réunion (3)"));
    // Child lines are indented with spaces and carry neither an arrow nor a count.
    EXPECT_EQ(List()->Model()->CellText(1, kColSubject), QStringLiteral("     Réunion"));
    // The columns are fitted again to the longer list: the arrow is where it
    // is drawn now.
    const QRect expanded = List()->visualRect(List()->Model()->index(0, kColSubject));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(expanded.left() + 5, expanded.center().y()));
    QCoreApplication::processEvents();
    EXPECT_EQ(List()->Model()->LineCount(), 1);
    State().FCurrentPageRows.clear(); // the rows point at the local account
    Window->ApplyMessageSort();
}

// While several lines are selected, a deferred reload stays pending when RunDeferredListReload is
// called. Each later change of selection, once processed, tries again. The reload runs as soon as
// one line remains, and both FListReloadDeferred and FAutoReloadInProgress end up false.
TEST_F(MessageListTest, AutomaticReloadWaitsForASingleSelection)
{
    CreateList();
    Show(6);
    State().FCurrentFolderId = QStringLiteral("inbox");
    Select({0, 1, 2});
    State().FListReloadDeferred = true;
    Window->RunDeferredListReload();
    EXPECT_TRUE(State().FListReloadDeferred) << "three rows selected: the reload waits";
    Select({1, 2});
    QCoreApplication::processEvents();
    EXPECT_TRUE(State().FListReloadDeferred);
    Select({2});
    QCoreApplication::processEvents();
    EXPECT_FALSE(State().FListReloadDeferred) << "down to one row: the reload ran";
    EXPECT_FALSE(State().FAutoReloadInProgress);
}

// For an account with an IMAP client the follow-up filter has no Terminé choice, and the index set
// before is reset to 0. With no account the four-item list comes back, with Terminé third. Setting
// the read filter to its second item makes the filter active, and ResetListFilters turns that off.
TEST_F(MessageListTest, FollowUpChoicesPerAccountKindAndFiltersReset)
{
    CreateList();
    QComboBox *flag = Window->cboFilterFlag;
    TMailboxEntry imap;
    imap.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    flag->setCurrentIndex(2);
    Window->UpdateFlagFilterChoices(&imap);
    EXPECT_EQ(flag->findText(QStringLiteral("Terminé")), -1);
    EXPECT_EQ(flag->currentIndex(), 0);
    Window->UpdateFlagFilterChoices(nullptr);
    EXPECT_EQ(flag->itemText(2), QStringLiteral("Terminé"));
    EXPECT_EQ(flag->count(), 4);

    Window->cboFilterRead->setCurrentIndex(1);
    EXPECT_TRUE(Window->IsListFilterActive());
    Window->ResetListFilters();
    EXPECT_FALSE(Window->IsListFilterActive());
}

// The master list fills the category combo after "Toutes", sorted, without the empty name and with
// each name once. Each name keeps the colour of its first entry, and the colour "none" takes the
// window's text colour. Names that come from rows are appended unsorted, and empty names or names
// already present are skipped. A failed master list leaves only "Toutes" and logs the error text.
TEST_F(MessageListTest, CategoryNamesFromTheMasterListAndFromRows)
{
    CreateList();
    const TJson master = ParseJson(R"({"value": [
        {"displayName": "Zèbre", "color": "preset4"}, {"displayName": "été", "color": "preset7"},
        {"displayName": "", "color": "preset1"}, {"displayName": "Zèbre", "color": "preset0"},
        {"displayName": "Perso", "color": "none"}]})");
    Window->ListFilters().ApplyMasterCategories(&master, QString());
    QComboBox *combo = Window->cboFilterCategory;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    EXPECT_EQ(items, QStringList({"Toutes", "été", "Perso", "Zèbre"}));
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("Zèbre")), 0xFF70AD47u) << "the first one met stays";
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("Perso")), Window->palette().color(QPalette::WindowText).rgba());

    Window->RegisterCategoryNames(QStringLiteral("Rouge foncé; été; ; Alpha"));
    EXPECT_EQ(combo->itemText(combo->count() - 2), QStringLiteral("Rouge foncé")) << "appended, not sorted";
    EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("Alpha"));
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("Rouge foncé")), 0xFF800000u);

    Window->ListFilters().ApplyMasterCategories(nullptr, QStringLiteral("[HTTP 403] refus"));
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Liste des categories indisponible (sera deduite des messages) : [HTTP 403] refus")), 1);
}

} // namespace

namespace {

// Builds one row from literal fields. Names, subjects, categories and previews go through fromUtf8
// because they carry accented text. Ids, dates and flag states are plain ASCII and go through
// fromLatin1.
TMessageRow Sample(const char *id, const char *from, const char *subject, const char *received, bool unread,
                   const char *categories, const char *flag = "notFlagged", const char *preview = "")
{
    TMessageRow r;
    r.MsgId = QString::fromLatin1(id);
    r.FromName = QString::fromUtf8(from);
    r.Subject = QString::fromUtf8(subject);
    r.Received = QString::fromLatin1(received);
    r.Unread = unread;
    r.Categories = QString::fromUtf8(categories);
    r.FlagStatus = QString::fromLatin1(flag);
    r.BodyPreview = QString::fromUtf8(preview);
    return r;
}

// Fills a page the way a person would see it, with preview lines on and one expanded conversation.
// It checks that rows are taller than two plain rows and that the columns fit the list at the
// chosen window and splitter sizes. When TOLV_SCREENSHOT_DIR is set, it saves a grab of the window
// as message_list.png.
TEST_F(MessageListTest, SampleRowsWithPreviewLinesAsAPersonSeesThem)
{
    AppSettings::ShowByConversation = true;
    AppSettings::ShowMessagePreviewLines = true;
    CreateList();
    // The height of a row without preview lines: the delegate's native line top plus line height,
    // plus two pixels.
    const int plainHeight = List()->Delegate()->Metrics.NativeLineTop + List()->Delegate()->Metrics.NativeLineHeight + 2;
    Window->RefreshMsgRowHeight();
    EXPECT_GT(List()->Delegate()->RowHeight, 2 * plainHeight) << "two preview lines under each row";

    TMailboxEntry box;
    box.Email = QStringLiteral("claire@example.org");
    Window->RegisterCategoryNames(QStringLiteral("Client X; Rouge foncé; Projet Alpha; Bleu; Vert; Jaune"));
    TMessageRows rows = {
        Sample("1", "Paul Martin", "Devis pour le chantier de Lyon", "14/12/2026 - 09:12:44", true,
               "Client X; Rouge foncé", "flagged",
               "Bonjour Claire,\r\n\r\nVoici le devis révisé pour le chantier. Les quantités ont été reprises "
               "ligne par ligne et le délai passe à six semaines."),
        Sample("2", "Anne Leroy", "Réunion de lancement", "13/12/2026 - 17:40:02", false, "Projet Alpha", "notFlagged",
               "Merci à tous pour la réunion. Le compte rendu est joint."),
        Sample("3", "Anne Leroy", "Re: Réunion de lancement", "13/12/2026 - 18:05:10", true, "Projet Alpha"),
        Sample("4", "Luc Bernard", "Re: Re: Réunion de lancement", "13/12/2026 - 18:30:00", false, ""),
        Sample("5", "Service facturation", "Facture 2026-118", "12/12/2026 - 08:00:00", false,
               "Client X; Rouge foncé; Projet Alpha; Bleu; Vert; Jaune", "complete",
               "Veuillez trouver ci-joint la facture du mois de novembre."),
        Sample("6", "Marc Petit", "Photos du week-end", "11/12/2026 - 21:15:33", true, "", "notFlagged",
               "Salut ! Voici les photos promises."),
    };
    for (int i : {1, 2, 3})
        rows[i].ConversationId = QStringLiteral("conv-lancement");
    for (TMessageRow &r : rows)
        r.Mailbox = &box;
    rows[0].HighImportance = true;
    rows[0].HasAttachment = true;
    rows[4].HasAttachment = true;
    rows[1].Replied = true;
    State().FCurrentPageRows = rows;
    State().FExpandedConversations.insert(QStringLiteral("conv-lancement"), true);
    Window->ApplyMessageSort();
    ASSERT_EQ(List()->Model()->LineCount(), 6);
    EXPECT_EQ(List()->Model()->CellText(1, kColSubject), QStringLiteral("▼ Réunion de lancement (3)"));
    // The window and splitters are resized before the selection and the event processing, so the
    // fit is checked at these sizes.
    Window->resize(1280, 820);
    Window->Splitter1->setSizes({200, 1080});
    Window->Splitter2->setSizes({520, 200});
    Select({4});
    QCoreApplication::processEvents();
    EXPECT_LE(List()->header()->length(), List()->viewport()->width()) << "the columns fit the list";

    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(Window->grab().save(QDir(dir).filePath(QStringLiteral("message_list.png"))));
    }
    // Cleared while box is still alive, since every row points at it.
    State().FCurrentPageRows.clear();
    Window->ApplyMessageSort();
}

} // namespace

// Selects 10, 11 or 12 lines against a threshold of 10. With confirmation on, the question comes
// only above the threshold: Yes lets the action go on, and No or Cancel stop it. With confirmation
// off nothing is asked. The two global settings are saved at the start and written back at the
// end.
TEST_F(MessageListTest, BulkQuestionOnlyAboveTheThresholdAndNoIsTheAnswerToAnythingElse)
{
    CreateList();
    Show(12);
    const bool wasOn = AppSettings::ConfirmBulkActions.load();
    const int wasThreshold = AppSettings::BulkActionThreshold.load();
    AppSettings::BulkActionThreshold = 10;
    AppSettings::ConfirmBulkActions = true;
    TScriptedDialogs &dialogs = Dialogs;
    struct TCase
    {
        int Selected;
        bool On;
        int Answer; // 0: no question expected
        bool Expected;
    } cases[] = {{10, true, 0, true}, {11, true, mrYes, true}, {11, true, mrNo, false},
                 {11, true, mrCancel, false}, {12, false, 0, true}};
    for (const TCase &c : cases) {
        AppSettings::ConfirmBulkActions = c.On;
        List()->clearSelection();
        for (int l = 0; l < c.Selected; ++l)
            List()->selectionModel()->select(List()->Model()->index(l, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The count before the call, so each case checks for exactly one new question or none.
        const size_t asked = dialogs.Asked().size();
        // The scripted answer is queued before the call that asks the question.
        if (c.Answer)
            dialogs.AnswerResult(c.Answer);
        // The action text carries a literal %1, and the expected question keeps it unchanged.
        EXPECT_EQ(Window->ConfirmBulkAction(QStringLiteral("déplacer vers \"100%1\"")), c.Expected) << c.Selected;
        if (c.Answer) {
            ASSERT_EQ(dialogs.Asked().size(), asked + 1);
            EXPECT_EQ(dialogs.Asked().back().Text,
                      QStringLiteral("Tu es sur le point de déplacer vers \"100%1\" sur ") + QString::number(c.Selected) +
                          QStringLiteral(" messages. Continuer ?"));
        } else {
            EXPECT_EQ(dialogs.Asked().size(), asked);
        }
    }
    // Only a count of exactly 1 takes the singular; 0 and 3 use the "(s)" form.
    EXPECT_EQ(TfrmMain::MessagesToProcessCaption(1), QStringLiteral("1 message à traiter"));
    EXPECT_EQ(TfrmMain::MessagesToProcessCaption(0), QStringLiteral("0 message(s) à traiter"));
    EXPECT_EQ(TfrmMain::MessagesToProcessCaption(3), QStringLiteral("3 message(s) à traiter"));
    AppSettings::ConfirmBulkActions = wasOn;
    AppSettings::BulkActionThreshold = wasThreshold;
}
