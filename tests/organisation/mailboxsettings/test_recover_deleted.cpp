// The recovery of deleted messages against a loopback Graph: the list, the
// restore of a selection (failures counted, never stopping), and the restore
// by double click.

#include "MailboxGraph.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uRecoverDeleted.h"

#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace mailboxtest;

// Each test starts with these three deleted messages already loaded into the dialog and with an
// empty request log. Assertions therefore see only the requests the test itself causes. A "GET
// deleted" in an expected log always means a reload.
class RecoverDeletedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second message has an empty sender name. RowsShowSenderSubjectAndHideTheId expects
        // its row to show the sender address instead.
        Graph.Deleted = ParseJson(R"([
            {"id":"m1","subject":"Devis","from":{"emailAddress":{"name":"Bob Martin","address":"bob@x.test"}},"receivedDateTime":"2024-06-10T07:05:00Z"},
            {"id":"m2","subject":"Relance","from":{"emailAddress":{"name":"","address":"sans.nom@x.test"}},"receivedDateTime":"2024-06-09T07:05:00Z"},
            {"id":"m3","subject":"Compte rendu","from":{"emailAddress":{"name":"Léa Dubois","address":"lea@x.test"}},"receivedDateTime":"2024-06-08T07:05:00Z"}])");
        // The first load runs before ClearLog, so its "GET deleted" never reaches any test's log.
        Dialog.LoadRecoverableItems();
        Graph.ClearLog();
    }

    // Collects one column's text over the top-level rows, in display order. Column 3 holds the
    // message id, so Column(3) tells which messages are still listed after a restore.
    QStringList Column(int AColumn) const
    {
        QStringList texts;
        for (int i = 0; i < Dialog.lvItems->topLevelItemCount(); ++i)
            texts << Dialog.lvItems->topLevelItem(i)->text(AColumn);
        return texts;
    }

    // Members are built in declaration order. Web is built before Graph, which is constructed from
    // it. Graph is built before Dialog, which takes Graph.Client.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    TMailboxGraph Graph{Web};
    TScriptedDialogs Dialogs;
    TfrmRecoverDeleted Dialog{Graph.Client.get(), kBox};
};

TEST_F(RecoverDeletedTest, RowsShowSenderSubjectAndHideTheId)
{
    EXPECT_EQ(Column(0), QStringList({"Bob Martin", "sans.nom@x.test", "Léa Dubois"}));
    EXPECT_EQ(Column(1), QStringList({"Devis", "Relance", "Compte rendu"}));
    EXPECT_EQ(Column(3), QStringList({"m1", "m2", "m3"}));
    EXPECT_TRUE(Dialog.lvItems->isColumnHidden(3));
}

TEST_F(RecoverDeletedTest, EmptyFolderAsksToSelect)
{
    Graph.Deleted = TJson::array();
    Dialog.LoadRecoverableItems();
    EXPECT_EQ(Dialog.lvItems->topLevelItemCount(), 0);
    // With no row selected, the restore button is expected to show one message and send nothing.
    // The log keeps only the reload made just above.
    Dialogs.AnswerResult(mrOk);
    Dialog.btnRestoreClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Selectionne au moins un message."}));
    EXPECT_EQ(Graph.Log(), QStringList({"GET deleted"}));
}

TEST_F(RecoverDeletedTest, EverySelectedRowIsTriedAndCounted)
{
    // Only m2's move fails. Each selected row is still tried in row order: m1, m2, m3. The summary
    // then counts 2 restored and 1 error, and a single reload follows.
    Graph.Failures << "MOVE m2";
    for (int i = 0; i < 3; ++i)
        Dialog.lvItems->topLevelItem(i)->setSelected(true);
    Dialogs.AnswerResult(mrOk);
    Dialog.btnRestoreClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"2 message(s) restaure(s). 1 erreur(s)."}));
    const QString toInbox = R"({"destinationId":"inbox"})";
    EXPECT_EQ(Graph.Log(), QStringList({"POST move m1 " + toInbox, "POST move m2 " + toInbox,
                                        "POST move m3 " + toInbox, "GET deleted"}));
    // After the reload only m2 is still in the deleted folder, because it was the only move that
    // failed.
    EXPECT_EQ(Column(3), QStringList({"m2"})) << "the list is read again";
}

TEST_F(RecoverDeletedTest, DoubleClickRestoresAtOnce)
{
    Dialog.lvItems->setCurrentItem(Dialog.lvItems->topLevelItem(2));
    // A double click restores the current item straight away. The test expects no question, and a
    // reload that drops m3 from the list.
    Dialog.lvItemsDblClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(POST move m3 {"destinationId":"inbox"})", "GET deleted"}));
    EXPECT_EQ(Column(3), QStringList({"m1", "m2"}));
    EXPECT_TRUE(Dialogs.Asked().empty());

    Graph.ClearLog();
    // Second half: a failed move shows the server error in a message. No "GET deleted" follows, so
    // the list is left as it was.
    Graph.Failures << "MOVE m1";
    Dialog.lvItems->setCurrentItem(Dialog.lvItems->topLevelItem(0));
    Dialogs.AnswerResult(mrOk);
    Dialog.lvItemsDblClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur de restauration : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_EQ(Graph.Log(), QStringList({R"(POST move m1 {"destinationId":"inbox"})"})) << "no reload after a failure";
}

TEST_F(RecoverDeletedTest, LoadFailureIsShown)
{
    // A failing list read is reported through a message box, and the tree stays empty.
    Graph.Failures << "GET deleted";
    Dialogs.AnswerResult(mrOk);
    Dialog.LoadRecoverableItems();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur de chargement : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_EQ(Dialog.lvItems->topLevelItemCount(), 0);
}

} // namespace
