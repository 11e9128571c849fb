// Selected IMAP messages dropped on a folder of their account, against a real
// Dovecot: the move on the account's runner with its undo, rows already in
// the destination left alone, and the move on the main session when the
// runner cannot take it (rows of several folders, one folder gone).

#include "../delete/ImapCommandsFixture.h"
#include "QtTestApp.h"
#include "uDeleteUndo.h"
#include "uFolderCommands.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

class MessageDropDovecotTest : public ImapCommandsTest
{
protected:
    void SetUp() override
    {
        ImapCommandsTest::SetUp();
        FImap->CreateFolder(kUser, QStringLiteral("Archive"));
    }
    QStringList Sorted(QStringList AList)
    {
        AList.sort();
        return AList;
    }
};

TEST_F(MessageDropDovecotTest, DropOnAFolderMovesOnTheRunnerAndUndoBringsThemBack)
{
    const QList<quint32> uids =
        FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Un"), Message("Deux"), Message("Trois")});
    OpenWindow(QStringLiteral("INBOX"));
    Window->LoadFolderTree();
    RunJobs();
    ShowRows(QStringLiteral("INBOX"), uids, {"Un", "Deux", "Trois"});
    SelectSubjects({"Un", "Trois"});

    // Dropped from the list onto the folder tree, as the mouse does it.
    QTreeWidgetItem *target = Window->FindFolderNodeById(QStringLiteral("Archive"));
    ASSERT_NE(target, nullptr);
    TMessageDragData drag(QByteArray("x"), {});
    Window->FolderCommands().tvFoldersDragDrop(&drag, Window->lvMessages, target, false);
    EXPECT_EQ(PageSubjects(State().FCurrentPageRows), QStringList({"Deux"})) << "the rows leave at once";
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    Pump();

    EXPECT_EQ(LogCount("2 message(s) déplacé(s) vers \"Archive\". 0 erreur(s)."), 1) << LogLines().join('\n').toStdString();
    EXPECT_EQ(ServerSubjects("INBOX"), QStringList({"Deux"}));
    EXPECT_EQ(Sorted(ServerSubjects("Archive")), QStringList({"Trois", "Un"}));
    EXPECT_EQ(Window->lblUndo->text(), "2 message(s) déplacé(s) vers \"Archive\". pour alice@example.org");
    RunJobs();

    Window->btnUndo->click();
    RunJobs();
    EXPECT_TRUE(ServerSubjects("Archive").isEmpty());
    EXPECT_EQ(Sorted(ServerSubjects("INBOX")), QStringList({"Deux", "Trois", "Un"}));
}

TEST_F(MessageDropDovecotTest, RowsAlreadyInTheDestinationAreLeftAlone)
{
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("Archive"), {Message("Rangé")});
    OpenWindow(QStringLiteral("Archive"));
    ShowRows(QStringLiteral("Archive"), uids, {"Rangé"});
    SelectSubjects({"Rangé"});
    Window->MoveSelectedImapMessagesTo(Entry, QStringLiteral("archive"), QStringLiteral("archive"));
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(LogCount("déplacé(s)"), 0);
    EXPECT_EQ(ServerSubjects("Archive"), QStringList({"Rangé"}));
}

TEST_F(MessageDropDovecotTest, WithoutTheRunnerTheMainSessionMovesRowOfEachFolder)
{
    FImap->CreateFolder(kUser, QStringLiteral("Projets"));
    const QList<quint32> inbox = FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Boîte")});
    const QList<quint32> projets = FImap->SeedMany(kUser, QStringLiteral("Projets"), {Message("Projet")});
    OpenWindow(QStringLiteral("INBOX"));
    // A result page across folders; the spare session needs a sign-in token
    // this account does not have, so the runner refuses the move.
    TImapAccountConfig oauth = Entry->ImapAccount.Get();
    oauth.AuthType = QStringLiteral("oauth");
    Entry->ImapAccount = oauth;
    Entry->ImapClient->Connect();
    ShowRows(QStringLiteral("INBOX"), inbox, {"Boîte"});
    ShowRows(QStringLiteral("Projets"), projets, {"Projet"});
    // The folder of this one was removed meanwhile by another client.
    ShowRows(QStringLiteral("Parti"), {projets[0]}, {"Disparu"});
    SelectSubjects({"Boîte", "Projet", "Disparu"});

    Window->MoveSelectedImapMessagesTo(Entry, QStringLiteral("Archive"), QStringLiteral("Archive"));
    EXPECT_EQ(Entry->ImapPendingOps, 0) << "nothing went to the runner";
    EXPECT_EQ(Sorted(ServerSubjects("Archive")), QStringList({"Boîte", "Projet"}));
    EXPECT_TRUE(ServerSubjects("INBOX").isEmpty());
    EXPECT_TRUE(ServerSubjects("Projets").isEmpty());
    EXPECT_EQ(LogCount("Erreur déplacement message " + QString::number(projets[0]) + " : "), 1)
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(LogCount("2 message(s) déplacé(s) vers \"Archive\". 1 erreur(s)."), 1);
    ASSERT_EQ(Window->DeleteUndo().UndoItems().size(), 2);
    QStringList origins;
    for (const TUndoMoveItem &item : Window->DeleteUndo().UndoItems())
        origins << item.OriginalFolderId;
    EXPECT_EQ(Sorted(origins), QStringList({"INBOX", "Projets"}));
}

} // namespace
