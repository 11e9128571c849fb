// Delete with undo of a JMAP account against a real Cyrus: done in place on
// the account's main session, with the trash looked up on every delete, and
// undone back into the message's folder.

#include "../imapnav/NavTestHelpers.h"
#include "../mainwindow/JmapCyrusWindowFixture.h"
#include "QtTestApp.h"
#include "uDeleteUndo.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>

// The JMAP adapter of the fixture reaches Cyrus: messages are imported into INBOX, and SubjectsIn
// reads a folder's subjects back over a fresh adapter connection. The test builds a JMAP mailbox
// entry by hand, with a trash name already cached, then checks that the delete looks the trash up
// again, moves the message there during the click itself, and that undo brings it back to INBOX.
TOLV_QT_TEST_APPLICATION();

namespace {

// The Message-ID is built from the hex of the subject, so each subject gives a distinct id.
QByteArray Message(const QByteArray &ASubject)
{
    return "From: Bob Martin <bob@example.org>\r\nTo: alice@localhost\r\nSubject: " + ASubject +
           "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + ASubject.toHex() +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBonjour.\r\n";
}

class DeleteJmapCyrusTest : public JmapCyrusWindowTest
{
protected:
    // Opens a new adapter and selects the folder; the message list is fetched only when
    // ExistsCount is above zero, so an empty folder gives an empty list.
    static QStringList SubjectsIn(const QString &AFolder)
    {
        auto a = Adapter();
        a->Connect();
        const int n = a->SelectFolder(AFolder).ExistsCount;
        QStringList out;
        if (n > 0)
            for (const TImapMessageHeader &h : a->FetchMessageList(1, 0, false))
                out << h.Subject;
        return out;
    }
};

TEST_F(DeleteJmapCyrusTest, DeleteInPlaceLooksUpTheTrashAndUndoPutsTheMessageBack)
{
    // value(0) is the id of "A jeter", the first message imported.
    const QString gone = ImportToInbox({Message("A jeter"), Message("A garder")}).value(0);

    Create();
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("alice@localhost");
    entry->TenantName = QStringLiteral("JMAP");
    entry->IsJmapAccount = true;
    entry->ImapClient = Adapter();
    // A stale answer from before: a JMAP delete asks again.
    entry->ImapTrashName = QStringLiteral("Ancienne corbeille");
    entry->ImapTrashResolved = true;
    TMailboxEntry *box = entry.get();
    State().FMailboxes.push_back(std::move(entry));
    SelectAccountNode(*Window, box);
    State().FCurrentFolderIsImap = true;
    State().FCurrentFolderId = QStringLiteral("INBOX");
    TMessageRow row;
    row.Mailbox = box;
    row.MsgId = gone;
    row.ParentFolderId = QStringLiteral("INBOX");
    row.Subject = QStringLiteral("A jeter");
    State().FCurrentPageRows.append(row);
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();

    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Supprimer 1 message(s) (envoi vers la Corbeille) ?"}));
    // The cached "Ancienne corbeille" has been replaced by Trash, looked up again during this
    // delete.
    EXPECT_EQ(box->ImapTrashName.Get(), "Trash");
    // No job was run before these checks, so the move was done during the click itself, on the
    // account's main session.
    EXPECT_EQ(LogCount("1 message(s) supprimé(s). 0 erreur(s)."), 1);
    EXPECT_EQ(SubjectsIn("Trash"), QStringList({"A jeter"}));
    EXPECT_EQ(SubjectsIn("INBOX"), QStringList({"A garder"}));
    EXPECT_EQ(Window->lblUndo->text(), "1 message(s) supprimé(s). pour alice@localhost");
    // Any held jobs still left are run, for at most ten rounds, before the undo.
    for (int guard = 0; guard < 10 && !Fakes.HeldJobs.empty(); ++guard) {
        Fakes.RunNextJob();
        Pump();
    }

    Window->btnUndo->click();
    EXPECT_EQ(LogCount("1 message(s) restaure(s). 0 erreur(s)."), 1);
    EXPECT_TRUE(SubjectsIn("Trash").isEmpty());
    QStringList inboxNow = SubjectsIn("INBOX");
    inboxNow.sort();
    EXPECT_EQ(inboxNow, QStringList({"A garder", "A jeter"}));
}

} // namespace
