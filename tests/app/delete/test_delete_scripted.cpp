// The batched IMAP delete on a real session against a scripted server, for
// the answers Dovecot never gives: a refused batch, a move without COPYUID,
// and a connection that drops in the middle of a folder's batch.

#include "ScriptedImapServer.h"
#include "uDeleteUndoLogic.h"
#include "uImapClient.h"

#include <gtest/gtest.h>

namespace {

// Drives DeleteImapRowsBatched over a real TImapClient against a scripted server that expects
// every command in a fixed order, so the test checks both the exact IMAP exchange and the
// resulting tally. Row builds a minimal row that carries only the UID and its folder. The folder
// callback reconnects when the session is no longer logged in, and that is what lets the "Suite"
// folder run after the hangup. After the run, the server must report no errors. The tally must
// show three moved messages, three error lines, and undo entries only where a COPYUID gave the new
// UID.
TMessageRow Row(const QString &AUid, const QString &AFolder)
{
    TMessageRow r;
    r.MsgId = AUid;
    r.ParentFolderId = AFolder;
    return r;
}

TEST(DeleteScriptedTest, RefusedBatchNoCopyUidAndACutConnection)
{
    ScriptedImapServer server;
    // The script fixes the fallback order: the refused "1:2" copy is followed by one SELECT, COPY,
    // STORE, EXPUNGE round per UID, with the folder selected again before each one. The tags run
    // on from A0014 to A0015 across the new connection, so the client keeps its tag counter
    // through a reconnect.
    server.Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        // A refused batch: one message at a time, the second refused.
        .Expect(R"(A0001 SELECT "Refus")")
        .Line("A0001 OK [READ-WRITE] selected")
        .Expect(R"(A0002 UID COPY 1:2 "Trash")")
        .Line("A0002 NO [CANNOT] batch refused")
        .Expect(R"(A0003 SELECT "Refus")")
        .Line("A0003 OK [READ-WRITE] selected")
        .Expect(R"(A0004 UID COPY 1 "Trash")")
        .Line("A0004 OK [COPYUID 9 1 101] done")
        .Expect("A0005 UID STORE 1 +FLAGS (\\Deleted)")
        .Line("A0005 OK")
        .Expect("A0006 UID EXPUNGE 1")
        .Line("A0006 OK")
        .Expect(R"(A0007 SELECT "Refus")")
        .Line("A0007 OK [READ-WRITE] selected")
        .Expect(R"(A0008 UID COPY 2 "Trash")")
        .Line("A0008 NO [NONEXISTENT] no such message")
        // Moved without COPYUID: no new UID.
        .Expect(R"(A0009 SELECT "Sans")")
        .Line("A0009 OK [READ-WRITE] selected")
        .Expect(R"(A0010 UID COPY 3 "Trash")")
        .Line("A0010 OK copied")
        .Expect("A0011 UID STORE 3 +FLAGS (\\Deleted)")
        .Line("A0011 OK")
        .Expect("A0012 UID EXPUNGE 3")
        .Line("A0012 OK")
        // The connection drops during the batch: the folder fails whole.
        .Expect(R"(A0013 SELECT "Coupe")")
        .Line("A0013 OK [READ-WRITE] selected")
        .Expect(R"(A0014 UID COPY 4:5 "Trash")")
        .Hangup()
        .AcceptNext()
        // The next folder runs on a new connection.
        .Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .ExpectStart("A0015 SELECT \"Suite\"")
        .Line("A0015 OK [READ-WRITE] selected")
        .Expect(R"(A0016 UID COPY 6 "Trash")")
        .Line("A0016 OK [COPYUID 9 6 106] done")
        .Expect("A0017 UID STORE 6 +FLAGS (\\Deleted)")
        .Line("A0017 OK")
        .Expect("A0018 UID EXPUNGE 6")
        .Line("A0018 OK");
    server.Start();
    TImapClient client(QStringLiteral("127.0.0.1"), server.Port(), false, false, QStringLiteral("alice"),
                       QStringLiteral("secret"));
    client.Connect();

    TMailboxEntry entry;
    TImapDeleteTally tally;
    // The rows come grouped by folder, and each folder gets one UID COPY over its UIDs as a range,
    // as "1:2" for Refus and "4:5" for Coupe.
    DeleteImapRowsBatched(
        &entry, client,
        [&client](const QString &AFolder) {
            // After the hangup the client is no longer logged in, so selecting the next folder
            // first opens a new connection. Without this the "Suite" folder would fail as well.
            if (!client.LoggedIn())
                client.Connect();
            client.SelectFolder(AFolder);
        },
        {Row("1", "Refus"), Row("2", "Refus"), Row("3", "Sans"), Row("4", "Coupe"), Row("5", "Coupe"),
         Row("6", "Suite")},
        false, QStringLiteral("Trash"), tally);
    client.Logout();
    server.Finish();
    EXPECT_TRUE(server.Errors().isEmpty()) << server.Errors().join('\n').toStdString() << "\n"
                                           << server.Transcript().join('\n').toStdString();

    // Count 3 is messages 1, 3 and 6. The three error lines are the note that the batch was
    // refused, the single failure of message 2, and the dropped Coupe batch of two messages.
    EXPECT_EQ(tally.Count, 3);
    EXPECT_EQ(tally.ErrCount, 3);
    ASSERT_EQ(tally.Errors.size(), 3);
    EXPECT_TRUE(tally.Errors[0].startsWith("Suppression groupée refusée par le serveur (")) << tally.Errors[0].toStdString();
    EXPECT_TRUE(tally.Errors[0].endsWith(") - repli message par message."));
    EXPECT_TRUE(tally.Errors[1].startsWith("Erreur suppression message 2 : ")) << tally.Errors[1].toStdString();
    EXPECT_TRUE(tally.Errors[2].startsWith("Erreur suppression de 2 message(s) : ")) << tally.Errors[2].toStdString();
    // Only messages 1 and 6 got a COPYUID answer, so undo holds 101 and 106 with their original
    // folders. Message 3 was moved without COPYUID and so has no undo entry.
    ASSERT_EQ(tally.Undo.size(), 2);
    EXPECT_EQ(tally.Undo[0].MsgId, "101");
    EXPECT_EQ(tally.Undo[0].OriginalFolderId, "Refus");
    EXPECT_EQ(tally.Undo[1].MsgId, "106");
    EXPECT_EQ(tally.Undo[1].OriginalFolderId, "Suite");
}

} // namespace
