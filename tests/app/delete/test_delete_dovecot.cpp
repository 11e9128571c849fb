// Delete with undo of an IMAP account against a real Dovecot: the transfer on
// the account's runner, the undo bar and the undo, the permanent delete in
// the trash, another client's deleted-flagged message, and two folders whose
// names differ only in case.

#include "ImapCommandsFixture.h"
#include "QtTestApp.h"
#include "uDeleteUndo.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Each test seeds a Dovecot mailbox through FImap, opens the window on one folder, shows chosen
// rows and selects them by subject, queues the answer to the question in Dialogs, then clicks
// delete. The transfer job stays in Fakes.HeldJobs until the test runs it with RunNextJob or
// RunJobs and pumps the event loop, so each test can check the state both before and after the
// server work. Outcomes are read from three places: the log counts, the undo bar's widgets and
// timer, and the server's folders read back through ServerSubjects.
TOLV_QT_TEST_APPLICATION();

namespace {

// Adds nothing to the IMAP commands fixture; it only gives these tests their own suite name.
class DeleteDovecotTest : public ImapCommandsTest
{
};

TEST_F(DeleteDovecotTest, DeleteToTrashShowsTheBarAndUndoPutsEveryMessageBack)
{
    // SeedMany returns the UIDs in seeding order, so uids[0] belongs to "Un" and is compared below
    // with the UID the restored copy gets.
    const QList<quint32> uids =
        FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Un"), Message("Deux"), Message("Trois")});
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), uids, {"Un", "Deux", "Trois"}, true);
    SelectSubjects({"Un", "Trois"});
    // The answer is queued before the click because the question is asked inside tbDeleteClick, as
    // the check right after it shows.
    Dialogs.AnswerResult(mrYes);

    Window->tbDeleteClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Supprimer 2 message(s) (envoi vers la Corbeille) ?"}));
    // The page is pruned before the job runs, while the server still holds all three messages;
    // only ImapPendingOps, at 1, marks the transfer as outstanding.
    EXPECT_EQ(PageSubjects(State().FCurrentPageRows), QStringList({"Deux"})) << "the rows leave at once";
    EXPECT_EQ(Entry->ImapPendingOps, 1);
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    Pump();

    // Once the job has run and the loop is pumped, the tally is logged once, the pending count is
    // back to 0 and the bar shows the account's address after the tally.
    EXPECT_EQ(LogCount("2 message(s) supprimé(s). 0 erreur(s)."), 1);
    EXPECT_EQ(Entry->ImapPendingOps, 0);
    EXPECT_TRUE(Window->lblUndo->isVisibleTo(Window.get()));
    EXPECT_TRUE(Window->btnUndo->isVisibleTo(Window.get()));
    EXPECT_EQ(Window->lblUndo->text(), "2 message(s) supprimé(s). pour alice@example.org");
    // The expiry timer is running; the last test shows that its timeout hides the bar and drops
    // the items.
    EXPECT_TRUE(Window->tmrUndoExpire->isActive());
    EXPECT_EQ(ServerSubjects("INBOX"), QStringList({"Deux"}));
    EXPECT_EQ(ServerSubjects("Trash"), QStringList({"Un", "Trois"}));
    RunJobs(); // the reload of the folder

    // No job is run between the click and the checks, so the undo's moves back to INBOX have
    // already happened when the click returns.
    Window->btnUndo->click();
    EXPECT_EQ(LogCount("2 message(s) restaure(s). 0 erreur(s)."), 1);
    EXPECT_FALSE(Window->lblUndo->isVisibleTo(Window.get()));
    EXPECT_TRUE(Window->DeleteUndo().UndoItems().isEmpty());
    EXPECT_TRUE(ServerSubjects("Trash").isEmpty());
    QStringList back = ServerSubjects("INBOX");
    // Sorted because the test does not fix the order in which the restored messages come back.
    back.sort();
    EXPECT_EQ(back, QStringList({"Deux", "Trois", "Un"}));
    // Back with new UIDs and the same bytes.
    auto s = Session();
    // A separate session reads INBOX straight from the server instead of through the window's
    // rows.
    s->Connect();
    s->SelectFolder(QStringLiteral("INBOX"));
    // Fetches messages 1 to 3, the three now in INBOX; only "Un" is compared with its original UID
    // and its seeded bytes.
    for (const TImapMessageHeader &h : s->FetchMessageList(1, 3, false)) {
        if (h.Subject == QLatin1String("Un")) {
            EXPECT_NE(h.Uid.toUInt(), uids[0]);
            EXPECT_EQ(s->FetchMessageMimeBytes(h.Uid, QString(), 0), Message("Un"));
        }
    }
}

TEST_F(DeleteDovecotTest, DeleteInTrashIsPermanentAfterItsQuestionAndShowsNoBar)
{
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("Trash"), {Message("Vieux"), Message("Reste")});
    OpenWindow(QStringLiteral("Trash"));
    ShowRows(QStringLiteral("Trash"), uids, {"Vieux", "Reste"});
    SelectSubjects({"Vieux"});
    Dialogs.AnswerResult(mrYes);
    // In the trash the question warns that the delete is permanent, and afterwards no undo bar
    // appears because nothing was moved.
    Window->tbDeleteClick();
    EXPECT_EQ(Dialogs.Messages(),
              QStringList({"Supprimer DÉFINITIVEMENT 1 message(s) ? Cette action est irréversible."}));
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(LogCount("1 message(s) supprimé(s). 0 erreur(s)."), 1);
    EXPECT_FALSE(Window->lblUndo->isVisibleTo(Window.get()));
    // Only the selected message is expunged; "Reste", also in Trash, stays.
    EXPECT_EQ(ServerSubjects("Trash"), QStringList({"Reste"}));
}

TEST_F(DeleteDovecotTest, RefusedQuestionChangesNothing)
{
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Garde")});
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), uids, {"Garde"});
    SelectSubjects({"Garde"});
    // Answering no stops the command before any job is queued, so neither the page nor the server
    // changes.
    Dialogs.AnswerResult(mrNo);
    Window->tbDeleteClick();
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(PageSubjects(State().FCurrentPageRows), QStringList({"Garde"}));
    EXPECT_EQ(ServerSubjects("INBOX"), QStringList({"Garde"}));
}

TEST_F(DeleteDovecotTest, AnotherClientsDeletedFlaggedMessageSurvives)
{
    // Seeded with the \Deleted flag, as another client would leave it; the app's move of its own
    // message must not expunge it too.
    FImap->Seed(kUser, QStringLiteral("INBOX"), Message("Marqué ailleurs"), {QStringLiteral("\\Deleted")});
    const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), Message("A supprimer"));
    FImap->Seed(kUser, QStringLiteral("Trash"), Message("Corbeille"));
    const quint32 trashUid = FImap->Seed(kUser, QStringLiteral("Trash"), Message("Aussi"));
    FImap->Seed(kUser, QStringLiteral("Trash"), Message("Marqué aussi"), {QStringLiteral("\\Deleted")});
    // With a threshold of 5, a one-message delete asks no question, so no answer is queued.
    AppSettings::DeleteConfirmThreshold = 5;
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), {uid}, {"A supprimer"});
    SelectSubjects({"A supprimer"});
    Window->tbDeleteClick();
    EXPECT_TRUE(Dialogs.Messages().isEmpty()) << "one message below the threshold of 5";
    RunJobs();
    // "Marqué ailleurs" is still listed, so moving the other message to the trash did not expunge
    // it.
    EXPECT_EQ(ServerSubjects("INBOX"), QStringList({"Marqué ailleurs"}));

    // The permanent delete in the trash expunges only its own message.
    State().FCurrentPageRows.clear();
    // After the rows are cleared, the open window is pointed at Trash through State alone, without
    // being reopened, for the permanent delete.
    State().FCurrentFolderId = QStringLiteral("Trash");
    ShowRows(QStringLiteral("Trash"), {trashUid}, {"Aussi"});
    SelectSubjects({"Aussi"});
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    RunJobs();
    QStringList trash = ServerSubjects("Trash");
    trash.sort();
    // "A supprimer" arrived with the first delete and "Marqué aussi" keeps its \Deleted flag yet
    // survives, so the expunge removed "Aussi" alone.
    EXPECT_EQ(trash, QStringList({"A supprimer", "Corbeille", "Marqué aussi"}));
}

TEST_F(DeleteDovecotTest, FoldersDifferingOnlyInCaseKeepTheirOwnMessages)
{
    const quint32 upper = FImap->Seed(kUser, QStringLiteral("Projets"), Message("Majuscule"));
    const quint32 lower = FImap->Seed(kUser, QStringLiteral("projets"), Message("Minuscule"));
    // Both folders start at UID 1, so the UID alone cannot tell the two messages apart; only the
    // exact case of the folder name can.
    ASSERT_EQ(upper, 1u);
    ASSERT_EQ(lower, 1u);
    OpenWindow(QStringLiteral("projets"));
    ShowRows(QStringLiteral("projets"), {lower}, {"Minuscule"});
    SelectSubjects({"Minuscule"});
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    RunJobs();
    EXPECT_EQ(ServerSubjects("Projets"), QStringList({"Majuscule"}));
    EXPECT_TRUE(ServerSubjects("projets").isEmpty());
    // The message leaves "projets" only, and "Projets" keeps its own UID 1.
    EXPECT_EQ(ServerSubjects("Trash"), QStringList({"Minuscule"}));

    // Undo puts it back into its own folder.
    Window->btnUndo->click();
    EXPECT_EQ(ServerSubjects("projets"), QStringList({"Minuscule"}));
    EXPECT_EQ(ServerSubjects("Projets"), QStringList({"Majuscule"}));
}

TEST_F(DeleteDovecotTest, GuardsAndTheTimersExpiry)
{
    OpenWindow(QStringLiteral("INBOX"));
    // With nothing selected, the command logs a hint and stops.
    Window->tbDeleteClick();
    EXPECT_EQ(LogCount("Selectionne au moins un message."), 1);
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Un")});
    ShowRows(QStringLiteral("INBOX"), uids, {"Un"});
    SelectSubjects({"Un"});
    // A busy flag on the account refuses the delete with a log line; the flag is cleared again so
    // that it has no effect on the steps after it.
    Entry->ImapOpBusy = true;
    Window->tbDeleteClick();
    EXPECT_EQ(LogCount("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant."), 1);
    Entry->ImapOpBusy = false;

    // The bar's period ends: hidden, items dropped.
    Window->ShowUndoBar({MakeUndoMoveItem(Entry, "5", "INBOX", "Trash")}, "1 message(s) supprimé(s).");
    EXPECT_TRUE(Window->lblUndo->isVisibleTo(Window.get()));
    // The timeout signal is emitted directly instead of waiting for the period to end.
    Window->tmrUndoExpire->timeout({});
    EXPECT_FALSE(Window->lblUndo->isVisibleTo(Window.get()));
    EXPECT_FALSE(Window->btnUndo->isVisibleTo(Window.get()));
    EXPECT_TRUE(Window->DeleteUndo().UndoItems().isEmpty());
    EXPECT_FALSE(Window->tmrUndoExpire->isActive());
}

} // namespace
