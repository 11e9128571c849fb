// Delete with undo of Microsoft 365 mailboxes against a loopback Graph and
// the EWS fixture: the background delete and its busy refusal, the undo with
// the ids the moves returned, the action-log rows, the permanent delete of
// the deleted items, a cross-mailbox search, archive ids, and the message
// opened next.

#include "../../services/ews/EwsTestServer.h"
#include "EwsClient.h"
#include "GraphCommandsFixture.h"
#include "QtTestApp.h"
#include "uAppDatabase.h"
#include "uDataStore.h"
#include "uDeleteUndo.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Graph tests add rows for one or two mailboxes, select them by id, click delete and run the held
// job; the loopback server records every call, so the tests can check each request's method,
// mailbox, message id and destinationId. A move answers with the id the message gets in its new
// folder, moved- followed by the old one, and the undo sends that id back, not the original. Each
// deleted message also gets a row in the ActionLog table of the app database. The EWS test gives a
// mailbox entry both a Graph and an EWS client and checks the DeleteItem request that reaches the
// EWS test server.
TOLV_QT_TEST_APPLICATION();

namespace {

class GraphDeleteTest : public GraphCommandsTest
{
protected:
    // Reads every row of the ActionLog table from the app database, so a test can check what a
    // delete wrote there.
    static QList<TRow> ActionLogRows() { return TTable(AppDatabase(), "ActionLog").Rows(); }
};

TEST_F(GraphDeleteTest, DeleteMovesToDeletedItemsLogsEachMessageAndUndoUsesTheNewIds)
{
    // With a threshold of 5, two selected messages ask no question, so no answer is queued.
    AppSettings::DeleteConfirmThreshold = 5;
    Open(QStringLiteral("inbox"));
    for (const QString &id : {"m0", "m1", "m2", "m3"})
        AddRow(Box, id, QStringLiteral("inbox"), id == QLatin1String("m1"));
    Window->ApplyMessageSort();
    Select({"m1", "m2"});

    Window->tbDeleteClick();
    EXPECT_TRUE(Dialogs.Messages().isEmpty());
    // FDeleteBusy stays set while the job is held, so the second click is refused with a log line
    // and no second job is queued.
    EXPECT_TRUE(State().FDeleteBusy);
    Window->tbDeleteClick();
    EXPECT_EQ(LogCount("Une suppression est déjà en cours - patientez."), 1);
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    // PageIds sets what the next folder reload returns: the two rows that were not deleted, hence
    // a line count of 2 after RunJobs.
    PageIds = {"m0", "m3"};
    Fakes.RunNextJob();
    Pump();

    EXPECT_FALSE(State().FDeleteBusy);
    EXPECT_EQ(LogCount("2 message(s) supprimé(s) (Corbeille). 0 erreur(s)."), 1);
    // One POST per message, in selection order, each with destinationId deleteditems.
    const QList<TCall> moves = CallsOf("POST");
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0].MsgId, "m1");
    EXPECT_EQ(BodyValue(moves[0], "destinationId"), "deleteditems");
    EXPECT_EQ(Window->lblUndo->text(), "2 message(s) supprimé(s). pour moi@example.org");

    // One ActionLog row per deleted message, in the order of the moves, holding the mailbox,
    // folder, action type, id and subject.
    const QList<TRow> log = ActionLogRows();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].AsString("Mailbox"), kBox);
    EXPECT_EQ(log[0].AsString("FolderId"), "inbox");
    EXPECT_EQ(log[0].AsString("ActionType"), "Delete");
    EXPECT_EQ(log[0].AsString("MessageId"), "m1");
    EXPECT_EQ(log[1].AsString("Subject"), "Sujet m2");

    RunJobs(); // the reload of the folder
    EXPECT_EQ(Window->lvMessages->Model()->LineCount(), 2);

    // The undo's POSTs come after the two moves of the delete, hence mid(2); each sends back to
    // inbox the id its move answered with.
    Window->btnUndo->click();
    const QList<TCall> back = CallsOf("POST").mid(2);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].MsgId, "moved-m1");
    EXPECT_EQ(BodyValue(back[0], "destinationId"), "inbox");
    EXPECT_EQ(back[1].MsgId, "moved-m2");
    EXPECT_EQ(LogCount("2 message(s) restaure(s). 0 erreur(s)."), 1);
}

TEST_F(GraphDeleteTest, FailuresAreCountedAndAMoveAnswerWithoutIdKeepsTheOldOne)
{
    // With MoveAnswersWithoutId set, a move that succeeds returns no new id, so the undo item
    // keeps m1's original id.
    MoveAnswersWithoutId = true;
    Open(QStringLiteral("inbox"));
    AddRow(Box, "bad1", "inbox");
    AddRow(Box, "m1", "inbox");
    AddRow(Box, "m2", QString()); // its folder is not known: no undo item
    Window->ApplyMessageSort();
    Select({"bad1", "m1", "m2"});
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Supprimer 3 message(s) (envoi vers la Corbeille) ?"}));
    Fakes.RunNextJob();
    Pump();
    // The move of bad1 fails: one error line is logged for it, and the tally counts 2 done and 1
    // error.
    EXPECT_EQ(LogCount("Erreur suppression message bad1 : "), 1);
    EXPECT_EQ(LogCount("2 message(s) supprimé(s) (Corbeille). 1 erreur(s)."), 1);
    // Only m1 gets an undo item, since bad1 failed and m2 has no known folder, so the caption says
    // 1 while the log says 2.
    ASSERT_EQ(Window->DeleteUndo().UndoItems().size(), 1);
    EXPECT_EQ(Window->DeleteUndo().UndoItems()[0].MsgId, "m1");
    EXPECT_EQ(Window->lblUndo->text(), "1 message(s) supprimé(s). pour moi@example.org");
    // Both successful deletes are written to ActionLog, m2 included although it has no undo item.
    EXPECT_EQ(ActionLogRows().size(), 2);
}

TEST_F(GraphDeleteTest, DeletedItemsDeleteIsPermanentWithoutBar)
{
    Open(QStringLiteral("deleteditems"));
    AddRow(Box, "d1", "deleteditems");
    Window->ApplyMessageSort();
    Select({"d1"});
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    EXPECT_EQ(Dialogs.Messages(),
              QStringList({"Supprimer DEFINITIVEMENT 1 message(s) ? Cette action est irreversible."}));
    Fakes.RunNextJob();
    Pump();
    // In deleteditems the message goes with one DELETE request and no move, and the log line says
    // the delete is permanent.
    EXPECT_EQ(CallsOf("DELETE").size(), 1);
    EXPECT_TRUE(CallsOf("POST").isEmpty());
    EXPECT_EQ(LogCount("1 message(s) supprimé(s) définitivement. 0 erreur(s)."), 1);
    EXPECT_FALSE(Window->lblUndo->isVisibleTo(Window.get()));
}

TEST_F(GraphDeleteTest, CrossMailboxSearchRemovesTheRowsWithoutReloadAndPolls)
{
    AppSettings::DeleteConfirmThreshold = 5;
    Open(QStringLiteral("deleteditems")); // a search never deletes for good
    State().FIsSearchMode = true;
    // Search mode across mailboxes turns the delete into a move, even with deleteditems open.
    State().FIsCrossMailboxSearch = true;
    AddRow(Box, "x", "inbox", true);
    AddRow(Other, "x", "inbox", true); // the same id in the other mailbox
    AddRow(Other, "y", "archive");
    Window->ApplyMessageSort();
    // The @autre suffix picks the rows of the other mailbox, so Box's row with the same id x is
    // not selected.
    Select({"x@autre", "y@autre"});
    Window->tbDeleteClick();
    Fakes.RunNextJob();
    Pump();
    const QList<TCall> moves = CallsOf("POST");
    ASSERT_EQ(moves.size(), 2);
    // The move goes to the mailbox of the row, not to the one that is open.
    EXPECT_EQ(moves[0].Box, kOtherBox);
    EXPECT_EQ(moves[0].MsgId, "x");
    // The deleted rows leave the page by mailbox and id, with no reload.
    ASSERT_EQ(State().FCurrentPageRows.size(), 1);
    EXPECT_EQ(State().FCurrentPageRows[0].Mailbox, Box) << "the row of the same id in the other mailbox stays";
    EXPECT_EQ(Window->lvMessages->Model()->LineCount(), 1);
    // The caption names the other mailbox, the only one whose messages were deleted.
    EXPECT_EQ(Window->lblUndo->text(), "2 message(s) supprimé(s). pour autre@example.org");
    EXPECT_TRUE(State().FUnreadCheckBusy || !Fakes.HeldJobs.empty()) << "an unread poll started";
}

TEST_F(GraphDeleteTest, WithOpenNextTheNearestRowAboveTheDeletedLastRowsIsSelected)
{
    AppSettings::OpenNextMessageAfterDelete = true;
    AppSettings::DeleteConfirmThreshold = 5;
    Open(QStringLiteral("inbox"));
    for (const QString &id : {"m0", "m1", "m2", "m3", "m4"})
        AddRow(Box, id, QStringLiteral("inbox"));
    Window->ApplyMessageSort();
    // The last two of five rows go, so no row follows them; after the reload the nearest row
    // above, m2, is selected.
    Select({"m3", "m4"});
    Window->tbDeleteClick();
    PageIds = {"m0", "m1", "m2"};
    RunJobs(); // the delete, then the reload of the page
    EXPECT_EQ(Window->lvMessages->Model()->LineCount(), 3);
    EXPECT_EQ(SelectedIds(), QStringList({"m2"}));
}

TEST_F(GraphDeleteTest, UndoBarTextsAndASecondCallReplacesTheItems)
{
    Open(QStringLiteral("inbox"));
    Window->ShowUndoBar({MakeUndoMoveItem(Box, "x1", "inbox", ""), MakeUndoMoveItem(Other, "x2", "inbox", "")},
                        "2 message(s) supprimé(s).");
    EXPECT_EQ(Window->lblUndo->text(), "2 message(s) supprimé(s)") << "two accounts: no address, no period";
    // The second call replaces the items rather than adding to them: the list holds one item, and
    // undo posts only y1, back to archive.
    Window->ShowUndoBar({MakeUndoMoveItem(Box, "y1", "archive", "")}, "1 message(s) déplacé(s) vers \"Archives\".");
    EXPECT_EQ(Window->lblUndo->text(), "1 message(s) déplacé(s) vers \"Archives\". pour moi@example.org");
    ASSERT_EQ(Window->DeleteUndo().UndoItems().size(), 1);

    Window->btnUndo->click();
    const QList<TCall> back = CallsOf("POST");
    ASSERT_EQ(back.size(), 1) << "only the second call's message";
    EXPECT_EQ(back[0].MsgId, "y1");
    EXPECT_EQ(BodyValue(back[0], "destinationId"), "archive");
    EXPECT_EQ(LogCount("1 message(s) restaure(s). 0 erreur(s)."), 1);
}

// Builds its own window and mailbox entry rather than using the Graph fixture, with an EWS test
// server and a Graph and an EWS client that share one tenant and one set of credentials.
class EwsArchiveDeleteTest : public MainWindowTest
{
protected:
    // The page rows are cleared only when a window exists, and before the base fixture's teardown
    // runs.
    void TearDown() override
    {
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }
    EwsTestServer Server;
    TEwsClient Ews{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
    TGraphClient Graph{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
};

TEST_F(EwsArchiveDeleteTest, ArchiveIdsAreSplitAndAMalformedOneFails)
{
    // DeleteItem always succeeds and FindItem answers with an empty folder, so any error comes
    // from how the app handles the ids.
    Server.On("DeleteItem", [](const TEwsCall &) { return EwsOk("DeleteItem", ""); });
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
    // The folder is marked as an EWS folder, so the delete is sent to the EWS server, not through
    // Graph.
    State().FCurrentFolderIsEws = true;
    State().FCurrentFolderId = QStringLiteral("F-ARCH");
    // One id carries a change key after the bar and the other has none.
    for (const QString &id : {QStringLiteral("A1|K1"), QStringLiteral("sans-cle")}) {
        TMessageRow r;
        r.Mailbox = box;
        r.MsgId = id;
        r.ParentFolderId = QStringLiteral("F-ARCH");
        State().FCurrentPageRows.append(r);
    }
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    // Held jobs are run until none is left, for at most ten rounds, so a job that keeps queuing
    // others cannot loop forever.
    for (int guard = 0; guard < 10 && !Fakes.HeldJobs.empty(); ++guard) {
        Fakes.RunNextJob();
        Pump();
    }
    // The id without a bar fails before any request is sent, so only one DeleteItem reaches the
    // server.
    EXPECT_EQ(LogCount("Erreur suppression message sans-cle : id EWS invalide"), 1);
    EXPECT_EQ(LogCount("1 message(s) supprimé(s) (Corbeille). 1 erreur(s)."), 1);
    const QList<TEwsCall> deletes = Server.CallsOf("DeleteItem");
    ASSERT_EQ(deletes.size(), 1);
    // The id is split at the bar into the item id and its change key.
    EXPECT_EQ(deletes[0].First("t:ItemId").attribute("Id"), "A1");
    EXPECT_EQ(deletes[0].First("t:ItemId").attribute("ChangeKey"), "K1");
    EXPECT_FALSE(Window->lblUndo->isVisibleTo(Window.get())) << "archive deletes have no undo";
    // The test server's Violations must be empty; any entries are joined into the failure message.
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join('\n').toStdString();
}

} // namespace
