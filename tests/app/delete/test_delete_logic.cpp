// Rules of the delete command and the undo bar without widgets: the rows
// behind a selection, groups by account, the message to open next, the
// permanent decision and its questions, the undo bar's caption, the pruning
// of the shown page, and the batched IMAP delete on a scripted session.

#include "uDeleteUndoLogic.h"
#include "uImapClient.h"
#include "uSchannelSocket.h"

#include <gtest/gtest.h>

namespace {

// The tests call the delete and undo helpers directly on hand-built rows and two mailbox entries,
// A and B, that differ only in address, so no window or server is involved. Row builds a row from
// an id, mailbox, conversation, folder and unread flag; Ids renders rows as id@address so that
// whole lists compare as strings. The batched part runs DeleteImapRowsBatched on
// TFakeDeleteSession, which records each SELECT, batch call and single-message call in Calls and
// throws an IMAP refusal or a network error for chosen folders or UIDs, so the fallback, the error
// lines and the tally can be traced.
TMessageRow Row(const QString &AId, TMailboxEntry *ABox = nullptr, const QString &AConversation = {},
                const QString &AFolder = {}, bool AUnread = false)
{
    TMessageRow r;
    r.MsgId = AId;
    r.Mailbox = ABox;
    r.ConversationId = AConversation;
    r.ParentFolderId = AFolder;
    r.Unread = AUnread;
    return r;
}

// A row with no mailbox renders as the bare id, as with row 2 in the groups test.
QStringList Ids(const TMessageRows &ARows)
{
    QStringList ids;
    for (const TMessageRow &r : ARows)
        ids << r.MsgId + (r.Mailbox ? QLatin1Char('@') + r.Mailbox->Email : QString());
    return ids;
}

class DeleteLogicTest : public testing::Test
{
protected:
    void SetUp() override
    {
        A.Email = QStringLiteral("a@example.org");
        B.Email = QStringLiteral("b@example.org");
    }
    TMailboxEntry A, B;
};

TEST_F(DeleteLogicTest, SelectedLinesStandForTheirRowsAndCollapsedConversations)
{
    // Id 1 is in both A and B, and A's conversation c1 holds rows 1, 2 and 4.
    const TMessageRows page = {Row("1", &A, "c1"), Row("2", &A, "c1"), Row("1", &B, "c9"), Row("3", &A, "c3"),
                               Row("4", &A, "c1")};
    // An empty map means every conversation counts as collapsed; the first line below gives B's
    // address in capitals and still finds B's row, so the address match ignores case.
    const QHash<QString, bool> none;
    // The same id in two accounts: the line's address picks the row.
    EXPECT_EQ(Ids(RowsOfSelectedLines(page, {{"1", "B@example.org", 0, "c9"}}, false, none)),
              QStringList({"1@b@example.org"}));
    // A collapsed conversation brings its other rows of that account, once each.
    EXPECT_EQ(Ids(RowsOfSelectedLines(page, {{"1", "a@example.org", 3, "c1"}, {"2", "a@example.org", 0, "c1"}}, true,
                                      none)),
              QStringList({"1@a@example.org", "2@a@example.org", "4@a@example.org"}));
    // Expanded, or not grouping: only the line's own row.
    EXPECT_EQ(Ids(RowsOfSelectedLines(page, {{"1", "a@example.org", 3, "c1"}}, true, {{"c1", true}})),
              QStringList({"1@a@example.org"}));
    EXPECT_EQ(Ids(RowsOfSelectedLines(page, {{"1", "a@example.org", 3, "c1"}}, false, none)),
              QStringList({"1@a@example.org"}));
    // A line without address takes the first row of its id.
    EXPECT_EQ(Ids(RowsOfSelectedLines(page, {{"1", "", 0, ""}}, false, none)), QStringList({"1@a@example.org"}));

    // An IMAP search across folders: one UID in two folders of one account;
    // each line stands for the row of its own folder.
    const TMessageRows found = {Row("1", &A, "", "INBOX"), Row("1", &A, "", "Projets")};
    // The line's fifth field, a folder, picks Projets between two rows of one account that share
    // UID 1.
    const TMessageRows projets = RowsOfSelectedLines(found, {{"1", "a@example.org", 0, "", "Projets"}}, false, none);
    ASSERT_EQ(projets.size(), 1);
    EXPECT_EQ(projets[0].ParentFolderId, "Projets");
    // With one line for each folder, both rows come back rather than being merged.
    EXPECT_EQ(RowsOfSelectedLines(found, {{"1", "a@example.org", 0, "", "INBOX"}, {"1", "a@example.org", 0, "", "Projets"}},
                                  false, none)
                  .size(),
              2);
}

TEST_F(DeleteLogicTest, GroupsFollowFirstAppearanceAndRowsWithoutAccountGoToTheSelected)
{
    // B comes first because its row appears first; row 2 has no mailbox and joins A, the entry
    // passed as the second argument, ahead of row 3.
    const QList<TMailboxRows> groups =
        GroupRowsByMailbox({Row("1", &B), Row("2"), Row("3", &A), Row("4", &B)}, &A);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].Entry, &B);
    EXPECT_EQ(Ids(groups[0].Rows), QStringList({"1@b@example.org", "4@b@example.org"}));
    EXPECT_EQ(groups[1].Entry, &A);
    EXPECT_EQ(Ids(groups[1].Rows), QStringList({"2", "3@a@example.org"}));
}

TEST_F(DeleteLogicTest, NextMessageAfterDelete)
{
    const TMessageRows page = {Row("a"), Row("b"), Row("c"), Row("d"), Row("e")};
    const struct
    {
        QStringList Deleted;
        QString Next;
    } cases[] = {
        {{}, ""},
        {{"b"}, "c"},
        {{"b", "c"}, "d"},
        {{"d", "b"}, "c"},       // the first deleted row on the page counts, not the first given
        {{"d", "e"}, "c"},       // the last rows: the nearest one above
        {{"a", "b", "c", "d", "e"}, ""},
        {{"zz"}, ""},            // not on the page
    };
    // Worked case {d, b}: b is the first deleted row on the page and the first row after it that
    // is not deleted is c; for {d, e} nothing follows, so the nearest row above, c, is taken.
    for (const auto &c : cases) {
        TMessageRows deleted;
        for (const QString &id : c.Deleted)
            deleted << Row(id);
        EXPECT_EQ(NextMsgIdAfterDelete(page, deleted), c.Next) << c.Deleted.join(',').toStdString();
    }
}

TEST_F(DeleteLogicTest, PermanentDecisionAndQuestions)
{
    const struct
    {
        QString Trash, Folder;
        int Selected, Threshold;
        bool Permanent;
        QString Question;
    } imap[] = {
        {"Trash", "INBOX", 1, 1, false, "Supprimer 1 message(s) (envoi vers la Corbeille) ?"},
        {"Trash", "INBOX", 4, 5, false, ""},
        {"Trash", "INBOX", 5, 5, false, "Supprimer 5 message(s) (envoi vers la Corbeille) ?"},
        {"Trash", "trash", 2, 5, true, "Supprimer DÉFINITIVEMENT 2 message(s) ? Cette action est irréversible."},
        {"", "INBOX", 1, 5, true,
         "Supprimer DÉFINITIVEMENT 1 message(s) ? Aucun dossier \"Corbeille\" n'a été trouvé sur ce compte - cette "
         "action est irréversible."},
    };
    for (const auto &c : imap) {
        // A folder that matches the trash name with case ignored, as trash against Trash, or an
        // empty trash name makes the delete permanent; a move asks when the count reaches the
        // threshold, 5 of 5 or 1 of 1, and not for 4 under 5.
        const bool permanent = ImapDeleteIsPermanent(c.Trash, c.Folder);
        EXPECT_EQ(permanent, c.Permanent) << c.Folder.toStdString();
        EXPECT_EQ(ImapDeleteQuestion(permanent, !c.Trash.isEmpty(), c.Selected, c.Threshold), c.Question);
    }
    // A permanent Graph delete asks even with 3 messages under a threshold of 10.
    EXPECT_EQ(GraphDeleteQuestion(true, 3, 10),
              QStringLiteral("Supprimer DEFINITIVEMENT 3 message(s) ? Cette action est irreversible."));
    EXPECT_EQ(GraphDeleteQuestion(false, 4, 5), QString());
    EXPECT_EQ(GraphDeleteQuestion(false, 5, 5), QStringLiteral("Supprimer 5 message(s) (envoi vers la Corbeille) ?"));
}

TEST_F(DeleteLogicTest, UndoBarCaption)
{
    // The address follows " pour "; with no address, a single trailing period is dropped, even
    // right after a quote that ends in a period.
    EXPECT_EQ(UndoBarCaption(QStringLiteral("2 message(s) supprimé(s)."), QStringLiteral("a@example.org")),
              QStringLiteral("2 message(s) supprimé(s). pour a@example.org"));
    EXPECT_EQ(UndoBarCaption(QStringLiteral("2 message(s) supprimé(s)."), QString()),
              QStringLiteral("2 message(s) supprimé(s)"));
    EXPECT_EQ(UndoBarCaption(QStringLiteral("1 message(s) déplacé(s) vers \"X.\"."), QString()),
              QStringLiteral("1 message(s) déplacé(s) vers \"X.\""));
}

TEST_F(DeleteLogicTest, TransferredRowsLeaveThePageByFolderAndIdOfTheirAccountOnly)
{
    TMessageRows page = {Row("1", &A, {}, "Projets"), Row("1", &A, {}, "projets"), Row("2", &A),
                         Row("1", &B, {}, "Projets")};
    // A's rows with the same folder and id go, while projets in lower case and B's row 1 stay; row
    // 2 has no folder on the page and still goes, since the current folder passed is INBOX.
    DropTransferredRows(page, &A, {Row("1", &A, {}, "Projets"), Row("2", &A, {}, "INBOX")}, QStringLiteral("INBOX"));
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0].ParentFolderId, QStringLiteral("projets"));
    EXPECT_EQ(page[1].Mailbox, &B);

    TMessageRows search = {Row("x", &A), Row("x", &B), Row("y", &B)};
    // Only the row whose id and address form the key goes, so A's x stays.
    DropRowsByMailboxKey(search, {MessageKey(QStringLiteral("x"), B.Email)});
    EXPECT_EQ(Ids(search), QStringList({"x@a@example.org", "y@b@example.org"}));
}

// A session that records what it is asked and fails on demand.
class TFakeDeleteSession : public TImapClient
{
public:
    // The base gets a loopback host and dummy credentials; the overrides below only record calls
    // and set the session state.
    TFakeDeleteSession() : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"), QStringLiteral("p")) {}

    QStringList Calls;
    QString RefuseBatchIn;   // the batch command in that folder is refused
    QString CutBatchIn;      // the connection drops during the batch in that folder
    QString RefuseUid;       // that UID alone is refused
    bool AnswerUids = true;  // the server reports the new UIDs (COPYUID)

    // Records the SELECT and marks the folder as selected, so Batch can compare SelectedFolder
    // with the failure settings.
    TImapFolderStatus SelectFolder(const QString &AFolder) override
    {
        Calls << QStringLiteral("SELECT ") + AFolder;
        SetSessionState(true, AFolder);
        return {};
    }
    void DeleteMessages(const QStringList &AUids, bool AExpunge) override
    {
        Batch(QStringLiteral("DELETE ") + AUids.join(',') + (AExpunge ? QStringLiteral(" X") : QString()));
    }
    // Answers each UID with a 9 in front, so 5 comes back as 95, or with an empty string when
    // AnswerUids is false.
    QStringList MoveMessagesGetUids(const QStringList &AUids, const QString &ADest) override
    {
        Batch(QStringLiteral("MOVE ") + AUids.join(',') + QStringLiteral(" ") + ADest);
        QStringList out;
        for (const QString &uid : AUids)
            out << (AnswerUids ? QStringLiteral("9") + uid : QString());
        return out;
    }
    void DeleteMessage(const QString &AUid, bool) override
    {
        One(QStringLiteral("DELETE1 ") + AUid, AUid);
    }
    QString MoveMessageGetUid(const QString &AUid, const QString &ADest) override
    {
        One(QStringLiteral("MOVE1 ") + AUid + QStringLiteral(" ") + ADest, AUid);
        return AnswerUids ? QStringLiteral("9") + AUid : QString();
    }

private:
    // The refusal is checked before the network cut, so a folder named in both settings is
    // refused.
    void Batch(const QString &ACall)
    {
        Calls << ACall;
        if (SelectedFolder() == RefuseBatchIn)
            throw EImapError(QStringLiteral("NO refusé"));
        if (SelectedFolder() == CutBatchIn)
            throw uSchannelSocket::ENetworkError(QStringLiteral("connexion coupée"));
    }
    void One(const QString &ACall, const QString &AUid)
    {
        Calls << ACall;
        if (AUid == RefuseUid)
            throw EImapError(QStringLiteral("NO message absent"));
    }
};

class BatchedDeleteTest : public DeleteLogicTest
{
protected:
    // Runs the batched delete for A with a callback that selects the folder on the same session,
    // and Trash as the trash name, filling the tally.
    TImapDeleteTally Run(const TMessageRows &ARows, bool APermanent)
    {
        TImapDeleteTally tally;
        DeleteImapRowsBatched(&A, Session, [this](const QString &f) { Session.SelectFolder(f); }, ARows, APermanent,
                              QStringLiteral("Trash"), tally);
        return tally;
    }
    TMessageRows Rows()
    {
        // The unread rows are 1 in INBOX and 7 in projets; INBOX's rows 1 and 2 are not next to
        // each other, and Projets and projets differ only in case.
        return {Row("1", &A, {}, "INBOX", true), Row("5", &A, {}, "Projets"), Row("2", &A, {}, "INBOX"),
                Row("7", &A, {}, "projets", true)};
    }
    TFakeDeleteSession Session;
};

TEST_F(BatchedDeleteTest, OneBatchPerFolderInOrderWithUndoItems)
{
    const TImapDeleteTally t = Run(Rows(), false);
    // Rows are grouped by folder in order of first appearance, so 1 and 2 share one MOVE; Undo[2]
    // is row 5, whose new UID 95 comes from the fake.
    EXPECT_EQ(Session.Calls, QStringList({"SELECT INBOX", "MOVE 1,2 Trash", "SELECT Projets", "MOVE 5 Trash",
                                          "SELECT projets", "MOVE 7 Trash"}));
    EXPECT_EQ(t.Count, 4);
    EXPECT_EQ(t.ErrCount, 0);
    EXPECT_EQ(t.UnreadDeleted, 2);
    ASSERT_EQ(t.Undo.size(), 4);
    EXPECT_EQ(t.Undo[2].MsgId, QStringLiteral("95"));
    EXPECT_EQ(t.Undo[2].OriginalFolderId, QStringLiteral("Projets"));
    EXPECT_EQ(t.Undo[3].OriginalFolderId, QStringLiteral("projets"));
    EXPECT_EQ(t.Undo[3].CurrentFolderId, QStringLiteral("Trash"));
    EXPECT_EQ(t.Undo[0].EntryId, A.InstanceId);
}

TEST_F(BatchedDeleteTest, PermanentDeleteExpungesAndMakesNoUndo)
{
    const TImapDeleteTally t = Run({Row("1", &A, {}, "Trash"), Row("2", &A, {}, "Trash")}, true);
    // A permanent delete sends one DELETE with the expunge flag, shown as X by the fake, and makes
    // no undo item.
    EXPECT_EQ(Session.Calls, QStringList({"SELECT Trash", "DELETE 1,2 X"}));
    EXPECT_EQ(t.Count, 2);
    EXPECT_TRUE(t.Undo.isEmpty());
}

TEST_F(BatchedDeleteTest, RefusedBatchFallsBackToSingleMessages)
{
    Session.RefuseBatchIn = QStringLiteral("INBOX");
    Session.RefuseUid = QStringLiteral("2");
    const TImapDeleteTally t = Run(Rows(), false);
    // After the refused batch, INBOX is selected again before each single move; UID 2 is refused,
    // so 3 of 4 succeed with 3 undo items, and UnreadDeleted stays 2 because row 2 was read.
    EXPECT_EQ(t.Errors.value(0), QStringLiteral("Suppression groupée refusée par le serveur (NO refusé) - repli "
                                                 "message par message."));
    EXPECT_EQ(t.Errors.value(1), QStringLiteral("Erreur suppression message 2 : NO message absent"));
    EXPECT_TRUE(Session.Calls.mid(0, 6) == QStringList({"SELECT INBOX", "MOVE 1,2 Trash", "SELECT INBOX",
                                                        "MOVE1 1 Trash", "SELECT INBOX", "MOVE1 2 Trash"}))
        << Session.Calls.join(" | ").toStdString();
    EXPECT_EQ(t.Count, 3);
    EXPECT_EQ(t.ErrCount, 1);
    EXPECT_EQ(t.UnreadDeleted, 2);
    EXPECT_EQ(t.Undo.size(), 3);
}

TEST_F(BatchedDeleteTest, NetworkFailureFailsTheFolderAndTheNextFolderRuns)
{
    Session.CutBatchIn = QStringLiteral("INBOX");
    const TImapDeleteTally t = Run(Rows(), false);
    // The cut fails both INBOX rows with one error line, while Projets and projets still run,
    // giving 2 done.
    EXPECT_EQ(t.ErrCount, 2);
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Errors, QStringList({"Erreur suppression de 2 message(s) : connexion coupée"}));
    EXPECT_TRUE(Session.Calls.contains(QStringLiteral("MOVE 5 Trash")));
}

TEST_F(BatchedDeleteTest, NoNewUidNoUndoItem)
{
    Session.AnswerUids = false;
    const TImapDeleteTally t = Run(Rows(), false);
    EXPECT_EQ(t.Count, 4);
    EXPECT_TRUE(t.Undo.isEmpty());
    // Nor for a row whose folder is not known.
    Session.AnswerUids = true;
    // Row 3 has no folder, so it gets no undo item even when new UIDs are answered.
    EXPECT_TRUE(Run({Row("3", &A)}, false).Undo.isEmpty());
}

} // namespace
