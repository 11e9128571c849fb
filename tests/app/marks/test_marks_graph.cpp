// Read state, categories and follow-up flags of Microsoft 365 messages
// against a loopback Graph (and the EWS fixture for archive folders): one
// call per message, failures counted and left unmarked, the category menu's
// check marks, the context menu prepared for the view.

#include "../../services/ews/EwsTestServer.h"
#include "EwsClient.h"
#include "../delete/GraphCommandsFixture.h"
#include "QtTestApp.h"
#include "uMessageListLogic.h"
#include "uMessageMarks.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>

TOLV_QT_TEST_APPLICATION();

namespace {

// The reading pane of these tests: the sender of the message on show, and
// the categories it was told about.
class TSenderPane : public TReadingPaneArea
{
public:
    // Sender is the raw address the context menu uses for its block and never-block items. An
    // empty value hides the block item.
    QString Sender;
    // Changes records "id=categories" for each notification from the window, in call order.
    QStringList Changes;
    QString PreviewFromRawAddress() const override { return Sender; }
    void MessageCategoriesChanged(const QString &AMsgId, const QString &ACategories) override
    {
        Changes << AMsgId + QLatin1Char('=') + ACategories;
    }
};

class GraphMarksTest : public GraphCommandsTest
{
protected:
    void SetUp() override
    {
        GraphCommandsTest::SetUp();
        // The pane factory is swapped in through ExtraServices so each window the fixture builds
        // gets a TSenderPane. The window owns the pane, and Pane only observes it.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateReadingPane = [this](TfrmMain &) {
                auto pane = std::make_unique<TSenderPane>();
                Pane = pane.get();
                return std::unique_ptr<TReadingPaneArea>(std::move(pane));
            };
        };
    }
    // For each PATCH call this reads one member of the JSON body. An array such as categories is
    // joined with commas, an object such as flag gives its flagStatus, and anything else gives its
    // text. For example, a body with categories ["Bleu"] on message b yields "b=Bleu". An absent
    // member yields "b=".
    QStringList PatchesOf(const QString &AMember) const
    {
        QStringList out;
        for (const TCall &c : CallsOf("PATCH")) {
            const QJsonValue v = QJsonDocument::fromJson(c.Body).object().value(AMember);
            QString text;
            if (v.isArray()) {
                QStringList names;
                for (const QJsonValue &n : v.toArray())
                    names << n.toString();
                text = names.join(',');
            } else if (v.isObject()) {
                text = v.toObject().value("flagStatus").toString();
            } else {
                text = v.toVariant().toString();
            }
            out << c.MsgId + QLatin1Char('=') + text;
        }
        return out;
    }
    bool LineUnread(const QString &AId) const
    {
        // The id is mapped to its current list line first, so the check follows the line after
        // sorting.
        return Window->lvMessages->Model()->LineUnread(Window->MessageList().LineOfMsgId(AId));
    }
    const TMessageRow &PageRow(const QString &AId) const
    {
        for (const TMessageRow &r : Window->State().FCurrentPageRows)
            if (r.MsgId == AId)
                return r;
        // An id that is not found returns a shared default row. A failed lookup then shows up as a
        // failed comparison against default values rather than as a crash.
        static TMessageRow none;
        return none;
    }
    TSenderPane *Pane = nullptr;
};

TEST_F(GraphMarksTest, MarkReadCallsEachMessageAndAFailureKeepsItsMark)
{
    Open("inbox");
    AddRow(Box, "m0", "inbox", true);
    AddRow(Box, "m1", "inbox", false);
    AddRow(Box, "bad2", "inbox", true);
    Window->ApplyMessageSort();
    Select({"m0", "m1", "bad2"});
    // The read-state sequence must rise by exactly one per command, not once per message.
    const int seq = State().FUserReadStateSeq;
    Window->MarkSelected(true);
    EXPECT_EQ(State().FUserReadStateSeq, seq + 1);
    EXPECT_EQ(PatchesOf("isRead"), QStringList({"m0=true", "m1=true", "bad2=true"}));
    EXPECT_EQ(LogCount("Erreur sur le message bad2 : "), 1);
    EXPECT_EQ(LogCount("2 message(s) marque(s) comme lu. 1 erreur(s)."), 1);
    EXPECT_FALSE(LineUnread("m0"));
    EXPECT_FALSE(PageRow("m0").Unread);
    // The failed message keeps its unread mark both in the list model and in the page row. Only
    // messages whose PATCH succeeded change.
    EXPECT_TRUE(LineUnread("bad2"));
    EXPECT_TRUE(PageRow("bad2").Unread);

    Select({"m1"});
    Window->MarkSelected(false);
    EXPECT_TRUE(LineUnread("m1"));
    EXPECT_EQ(LogCount("1 message(s) marque(s) comme non lu. 0 erreur(s)."), 1);
}

TEST_F(GraphMarksTest, MarksOfAnotherMailboxInASearchStartAPoll)
{
    Open("inbox");
    State().FIsSearchMode = true;
    State().FIsCrossMailboxSearch = true;
    AddRow(Other, "o1", "inbox", true);
    Window->ApplyMessageSort();
    // In a cross-mailbox search the row belongs to the other account, so its PATCH must go to
    // kOtherBox. After the mark, an unread poll is either running or queued as a held job.
    Select({"o1@autre"});
    Window->MarkSelected(true);
    ASSERT_EQ(CallsOf("PATCH").size(), 1);
    EXPECT_EQ(CallsOf("PATCH")[0].Box, kOtherBox);
    EXPECT_TRUE(State().FUnreadCheckBusy || !Fakes.HeldJobs.empty()) << "an unread poll started";
}

TEST_F(GraphMarksTest, CategoryMenuChecksNamesAllSelectedCarryAndAClickRemovesThem)
{
    Open("inbox");
    State().FCategoryColors = {{"Rouge", 0xFFFF0000u}, {"Bleu", 0xFF0000FFu}, {"vert", 0xFF00FF00u}};
    AddRow(Box, "a", "inbox", false, "Rouge");
    AddRow(Box, "b", "inbox", false, "Bleu; rouge");
    AddRow(Box, "c", "inbox", false, "");
    Window->ApplyMessageSort();
    Select({"a", "b"});

    // The menu lists the names in FCategoryColors. "Rouge" is checked because both a ("Rouge") and
    // b ("rouge") carry it, ignoring case. "Bleu" stays unchecked because a lacks it, and c is not
    // selected.
    Window->BuildCategoryMenu(Window->pmCategoriesOptions);
    const QList<QAction *> items = Window->pmCategoriesOptions->actions();
    ASSERT_EQ(items.size(), 3);
    QStringList shown;
    for (QAction *a : items)
        shown << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(shown, QStringList({"Bleu", "Rouge*", "vert"}));

    // Triggering a checked name removes it from every selected message. a is left with no
    // categories and b keeps "Bleu". The page row, the model line and the reading pane all receive
    // the new lists.
    items[1]->trigger(); // checked: removed from both
    EXPECT_EQ(PatchesOf("categories"), QStringList({"a=", "b=Bleu"}));
    EXPECT_EQ(LogCount("Catégorie \"Rouge\" retirée de 2 message(s). 0 erreur(s)."), 1);
    EXPECT_EQ(PageRow("b").Categories, "Bleu");
    EXPECT_EQ(Window->lvMessages->Model()->RowAt(Window->MessageList().LineOfMsgId("b")).Categories, "Bleu");
    EXPECT_EQ(Pane->Changes, QStringList({"a=", "b=Bleu"}));

    // Adding a name every selected message has skips them all.
    Select({"b"});
    // Every selected message already has this name when case is ignored, so no PATCH is sent and
    // the log reports 0 messages.
    Window->SetCategoryOnSelection("bleu", true);
    EXPECT_EQ(LogCount("Catégorie \"bleu\" ajoutée sur 0 message(s). 0 erreur(s)."), 1);
    EXPECT_EQ(CallsOf("PATCH").size(), 2);

    // With no known categories, the menu holds one disabled placeholder action.
    State().FCategoryColors.clear();
    Window->BuildCategoryMenu(Window->pmCategoriesOptions);
    ASSERT_EQ(Window->pmCategoriesOptions->actions().size(), 1);
    EXPECT_EQ(Window->pmCategoriesOptions->actions()[0]->text(), "(Aucune catégorie connue)");
    EXPECT_FALSE(Window->pmCategoriesOptions->actions()[0]->isEnabled());
}

TEST_F(GraphMarksTest, FlagStatusGoesToTheServerTheLineAndThePageRow)
{
    Open("inbox");
    AddRow(Box, "f1", "inbox");
    AddRow(Box, "bad", "inbox");
    Window->ApplyMessageSort();
    Select({"f1", "bad"});
    // Each selected message gets its own PATCH. Only f1 succeeds, so only f1's page row becomes
    // complete and its flag cell shows the check mark, while bad keeps notFlagged.
    Window->miFlagComplete->trigger();
    EXPECT_EQ(PatchesOf("flag"), QStringList({"f1=complete", "bad=complete"}));
    EXPECT_EQ(LogCount("Suivi mis à jour sur 1 message(s). 1 erreur(s)."), 1);
    EXPECT_EQ(LogCount("Erreur suivi sur le message bad : "), 1);
    EXPECT_EQ(PageRow("f1").FlagStatus, "complete");
    EXPECT_EQ(PageRow("bad").FlagStatus, "notFlagged");
    const int line = Window->MessageList().LineOfMsgId("f1");
    EXPECT_EQ(Window->lvMessages->Model()->CellText(line, kColFlag), QStringLiteral("✓"));
}

TEST_F(GraphMarksTest, GuardsLogTheirLineAndChangeNothing)
{
    Open("inbox");
    AddRow(Box, "g1", "inbox", true);
    Window->ApplyMessageSort();
    // With nothing selected, all three commands log the same line. The archive (EWS) refusal is
    // then checked for categories and flags only, and a missing account for marking read. No PATCH
    // goes out in any of these cases.
    Window->MarkSelected(true);
    Window->SetCategoryOnSelection("Rouge", true);
    Window->SetFlagOnSelection("flagged");
    EXPECT_EQ(LogCount("Selectionne au moins un message."), 3);
    Select({"g1"});
    State().FCurrentFolderIsEws = true;
    Window->SetCategoryOnSelection("Rouge", true);
    Window->SetFlagOnSelection("flagged");
    EXPECT_EQ(LogCount("Fonction indisponible pour l'archive (EWS)."), 2);
    State().FCurrentFolderIsEws = false;
    Window->tvMailboxes->setCurrentItem(nullptr);
    Window->MarkSelected(true);
    EXPECT_EQ(LogCount("Selectionne un compte."), 1);
    EXPECT_TRUE(CallsOf("PATCH").isEmpty());
}

TEST_F(GraphMarksTest, ContextMenuIsPreparedForTheView)
{
    Open("inbox");
    State().FCategoryColors = {{"Rouge", 0xFFFF0000u}};
    AddRow(Box, "p1", "inbox");
    Window->ApplyMessageSort();
    Select({"p1"});
    Pane->Sender = "bob@example.org";
    // Each row gives the folder kind and the menu items expected to be visible in it. An archive
    // folder shows only the complete-flag item, while an IMAP or JMAP folder hides that item.
    const struct
    {
        bool Ews, Imap;
        bool Junk, Categories, Flag, Complete, Move, Block;
    } views[] = {
        {false, false, true, true, true, true, true, true},   // a Graph folder
        {false, true, false, true, true, false, true, false}, // an IMAP or JMAP folder
        {true, false, false, false, false, true, false, false}, // an archive folder
    };
    for (const auto &v : views) {
        State().FCurrentFolderIsEws = v.Ews;
        State().FCurrentFolderIsImap = v.Imap;
        // pmMessagesPopup recomputes the visibility of every item from the current folder kind, so
        // it is called again for each view before the checks.
        Window->MessageMarks().pmMessagesPopup();
        SCOPED_TRACE(v.Ews ? "archive" : v.Imap ? "imap" : "graph");
        EXPECT_EQ(Window->miJunkToggle->isVisible(), v.Junk);
        EXPECT_EQ(Window->miCategoriesCtx->menuAction()->isVisible(), v.Categories);
        EXPECT_EQ(Window->miFlagCtx->menuAction()->isVisible(), v.Flag);
        EXPECT_EQ(Window->miFlagComplete->isVisible(), v.Complete);
        EXPECT_EQ(Window->miMoveCtx->isVisible(), v.Move);
        EXPECT_EQ(Window->miCopyCtx->isVisible(), v.Move);
        EXPECT_EQ(Window->miBlockSenderCtx->isVisible(), v.Block);
        EXPECT_EQ(Window->miNeverBlockSenderCtx->menuAction()->isVisible(), v.Block);
    }
    State().FCurrentFolderIsEws = false;
    State().FCurrentFolderIsImap = false;
    Window->MessageMarks().pmMessagesPopup();
    EXPECT_EQ(Window->miJunkToggle->text(), "Déplacer vers Courrier indésirable");
    // Both texts come from Pane->Sender. The domain item takes the part from the "@" onward.
    EXPECT_EQ(Window->miNeverBlockSenderAddressCtx->text(), "L'expéditeur (bob@example.org)");
    EXPECT_EQ(Window->miNeverBlockSenderDomainCtx->text(), "Le domaine (@example.org)");
    ASSERT_EQ(Window->miCategoriesCtx->actions().size(), 1);
    // The single category is unchecked because p1 carries no categories.
    EXPECT_TRUE(Window->miCategoriesCtx->actions()[0]->isChecked() == false);
    Pane->Sender.clear();
    Window->MessageMarks().pmMessagesPopup();
    EXPECT_FALSE(Window->miBlockSenderCtx->isVisible());
}

class EwsArchiveMarksTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        // The page rows are emptied only when a window was created, since a test may fail before
        // Create runs. This happens before the base teardown.
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }
    EwsTestServer Server;
    // The mailbox entry holds raw pointers to these two clients. As fixture members, they outlive
    // the window for the whole test.
    TEwsClient Ews{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
    TGraphClient Graph{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
};

TEST_F(EwsArchiveMarksTest, ArchiveReadStateUsesTheItemIdAndRefusesAnotherForm)
{
    Server.On("UpdateItem", [](const TEwsCall &) {
        // UpdateItem answers with a new change key for A1. FindItem answers with an empty folder,
        // for any listing that follows the mark.
        return EwsOk("UpdateItem", "<m:Items><t:Message><t:ItemId Id=\"A1\" ChangeKey=\"K2\"/></t:Message></m:Items>");
    });
    Server.On("FindItem", [](const TEwsCall &) {
        return EwsOk("FindItem", "<m:RootFolder IndexedPagingOffset=\"0\" TotalItemsInView=\"0\"><t:Items/></m:RootFolder>");
    });
    Create();
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("moi@example.org");
    entry->Client = &Graph;
    entry->EwsClient = &Ews;
    TMailboxEntry *box = entry.get();
    State().FMailboxes.push_back(std::move(entry));
    SelectAccountNode(*Window, box);
    State().FCurrentFolderIsEws = true;
    State().FCurrentFolderId = QStringLiteral("F-ARCH");
    // "A1|K1" splits into item id A1 and change key K1. "sans-cle" has no separator, so it is
    // refused as an invalid EWS id before any request, which leaves exactly one UpdateItem.
    for (const QString &id : {QStringLiteral("A1|K1"), QStringLiteral("sans-cle")}) {
        TMessageRow r;
        r.Mailbox = box;
        r.MsgId = id;
        r.Unread = true;
        State().FCurrentPageRows.append(r);
    }
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();
    Window->MarkSelected(true);
    EXPECT_EQ(LogCount("Erreur sur le message sans-cle : id EWS invalide"), 1);
    EXPECT_EQ(LogCount("1 message(s) marque(s) comme lu. 1 erreur(s)."), 1);
    const QList<TEwsCall> updates = Server.CallsOf("UpdateItem");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].First("t:ItemId").attribute("Id"), "A1");
    EXPECT_EQ(updates[0].First("t:ItemId").attribute("ChangeKey"), "K1");
    // Queued jobs are run and events pumped at most ten times, so a job that keeps requeueing
    // cannot hang the test. After that, the server must report no protocol violations.
    for (int guard = 0; guard < 10 && !Fakes.HeldJobs.empty(); ++guard) {
        Fakes.RunNextJob();
        Pump();
    }
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join('\n').toStdString();
}

} // namespace
