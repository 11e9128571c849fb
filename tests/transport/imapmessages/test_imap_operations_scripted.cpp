// Message operations against a scripted server: searches, message bytes,
// flags, copy/move/delete single and in chunks, APPEND.

#include "ImapTestSupport.h"
#include "uSchannelSocket.h"

#include <functional>

namespace {

template <typename F>
QString ImapErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const EImapError &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

QStringList Range(int AFrom, int ATo)
{
    QStringList out;
    for (int i = AFrom; i <= ATo; ++i)
        out.append(QString::number(i));
    return out;
}

using OperationsTest = ScriptedSessionTest;

TEST_F(OperationsTest, SearchesAndMessageBytes)
{
    // Two SEARCH lines, one in lower case, are merged. Non-ASCII text is sent as a {9} literal,
    // the UTF-8 byte count of `café "x"`, only after the "+" continuation; its quotes travel raw.
    // The FETCH for sequence 2 carries no body and must be skipped.
    FServer.Line("* PREAUTH ready")
        .Expect("A0001 UID SEARCH UNSEEN")
        .Line("* SEARCH")
        .Line("A0001 OK")
        .Expect("A0002 UID SEARCH KEYWORD Suivi_client")
        .Line("* SEARCH 3 9")
        .Line("* search 12")
        .Line("A0002 OK")
        .Expect(QStringLiteral("A0003 UID SEARCH CHARSET UTF-8 TEXT {9}"))
        .Line("+ go ahead")
        .Expect(QString::fromUtf8("café \"x\""))
        .Line("* SEARCH 5")
        .Line("A0003 OK")
        .Expect(R"(A0004 UID SEARCH OR SUBJECT "bob" FROM "bob")")
        .Line("A0004 OK")
        .Expect("A0005 UID FETCH 5 (BODY.PEEK[])")
        .Line("* 2 FETCH (FLAGS (\\Seen))")
        .Raw("* 3 FETCH (UID 5 BODY[] {10}\r\nhello\r\nyou)\r\n")
        .Line("A0005 OK")
        .Expect("A0006 UID FETCH 5 (BODY.PEEK[1.2]<0.16384>)")
        .Raw(QByteArray("* 3 FETCH (BODY[1.2]<0> {4}\r\n\x01\x02\xff\x00 UID 5)\r\n", 42))
        .Line("A0006 OK")
        // Delivered after the select: nothing until the server gave its news.
        .Expect("A0007 UID FETCH 9 (BODY.PEEK[])")
        .Line("A0007 OK fetch completed")
        .Expect("A0008 NOOP")
        .Line("* 7 EXISTS")
        .Line("A0008 OK")
        .Expect("A0009 UID FETCH 9 (BODY.PEEK[])")
        .Raw("* 7 FETCH (UID 9 BODY[] {4}\r\nlate)\r\n")
        .Line("A0009 OK")
        // Still nothing after the news: the message is not there.
        .Expect("A0010 UID FETCH 9 (BODY.PEEK[])")
        .Line("* 7 FETCH (UID 9 BODY[] NIL)")
        .Line("A0010 OK")
        .Expect("A0011 NOOP")
        .Line("A0011 OK")
        .Expect("A0012 UID FETCH 9 (BODY.PEEK[])")
        .Line("A0012 OK fetch completed")
        .Expect("A0013 UID FETCH 5 (BODY.PEEK[])")
        .Raw("* 3 FETCH (UID 5 BODY[] {2}\r\nhi)\r\n")
        .Line("A0013 NO gone");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    EXPECT_EQ(client->SearchUidsByCriteria(QStringLiteral("UNSEEN")), QStringList());
    // EncodeCategoryKeyword turns the space into an underscore, as the expected command shows.
    EXPECT_EQ(client->SearchUidsByCriteria(QStringLiteral("KEYWORD ") + TImapClient::EncodeCategoryKeyword(QStringLiteral("Suivi client"))),
              QStringList({"3", "9", "12"}));
    EXPECT_EQ(client->SearchTextUids(QString::fromUtf8("café \"x\"")), QStringList({"5"}));
    EXPECT_EQ(client->SearchSubjectFromUids(QStringLiteral("bob")), QStringList());

    // An empty part with length 0 asks for BODY.PEEK[]. Part "1.2" with 16384 gives
    // BODY.PEEK[1.2]<0.16384>. Length -1 also gives BODY.PEEK[], as A0010 shows.
    EXPECT_EQ(client->FetchMessageMimeBytes(QStringLiteral("5"), QString(), 0), QByteArray("hello\r\nyou"));
    EXPECT_EQ(client->FetchMessageMimeBytes(QStringLiteral("5"), QStringLiteral("1.2"), 16384),
              QByteArray("\x01\x02\xff\x00", 4));
    EXPECT_EQ(client->FetchMessageMimeBytes(QStringLiteral("9"), QString(), 0), QByteArray("late"));
    EXPECT_EQ(ImapErrorOf([&] { client->FetchMessageMimeBytes(QStringLiteral("9"), QString(), -1); }),
              QString::fromUtf8("FETCH UID 9 : aucun contenu reçu (A0012 OK fetch completed)"));
    EXPECT_EQ(ImapErrorOf([&] { client->FetchMessageMimeBytes(QStringLiteral("5"), QString(), 0); }),
              QString::fromUtf8("Commande IMAP refusée : A0013 NO gone"));
    Finish(client);
}

// Copies of a message in the selected folder: the header search, then the
// sizes; an id that cannot be searched for as it is sends nothing.
TEST_F(OperationsTest, CopiesOfAMessageByIdAndSize)
{
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 UID SEARCH HEADER Message-ID "<a\"b@x>")")
        .Line("* SEARCH 4 8 9")
        .Line("A0001 OK")
        .Expect("A0002 UID FETCH 4,8,9 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)])")
        .Line("* 1 FETCH (UID 4 RFC822.SIZE 120)")
        .Line("* 2 FETCH (UID 8 RFC822.SIZE 99)")
        .Line("* 3 FETCH (UID 9 RFC822.SIZE 120)")
        .Line("A0002 OK")
        .Expect(R"(A0003 UID SEARCH HEADER Message-ID "<none@x>")")
        .Line("* SEARCH")
        .Line("A0003 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    // Of the three hits, only UIDs 4 and 9 have size 120, so UID 8 is dropped.
    EXPECT_EQ(client->FindMessageCopies(QStringLiteral("<a\"b@x>"), 120), QStringList({"4", "9"}));
    EXPECT_EQ(client->FindMessageCopies(QStringLiteral("<none@x>"), 120), QStringList());
    // An empty id, a space, non-ASCII text and an embedded CRLF followed by a command each return
    // an empty list. The script has no command for any of them.
    for (const char *id : {"", "<a b@x>", "<caf\xc3\xa9@x>", "<a@x>\r\nA9 LOGOUT"})
        EXPECT_EQ(client->FindMessageCopies(QString::fromUtf8(id), 120), QStringList()) << id;
    Finish(client);
}

TEST_F(OperationsTest, NonAsciiSearchTextTravelsAsUtf8Literals)
{
    FServer.Line("* PREAUTH ready")
        // Two literals in one command, ASCII strings left quoted.
        .Expect("A0001 UID SEARCH CHARSET UTF-8 OR SUBJECT {8}")
        .Line("+ Ready for literal data")
        .Expect(QString::fromUtf8("réunion FROM {6}"))
        .Line("* 4 EXISTS")
        .Line("+ Ready for literal data")
        .Expect(QString::fromUtf8(R"(東京 UNSEEN KEYWORD Suivi_client SINCE "1-Jan-2025")"))
        .Line("* SEARCH 7 8")
        .Line("A0001 OK search done")
        // A refusal instead of the go-ahead is the command's completion.
        .Expect("A0002 UID SEARCH CHARSET UTF-8 TEXT {7}")
        .Line("A0002 NO [BADCHARSET (US-ASCII)] charset refused")
        .Expect("A0003 NOOP")
        .Line("A0003 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    EXPECT_EQ(client->SearchUidsByCriteria(QString::fromUtf8(R"(OR SUBJECT "réunion" FROM 東京 UNSEEN KEYWORD Suivi_client SINCE "1-Jan-2025")")),
              QStringList({"7", "8"}));
    EXPECT_EQ(ImapErrorOf([&] { client->SearchTextUids(QString::fromUtf8("Brücke")); }),
              QStringLiteral("Commande IMAP refusée : A0002 NO [BADCHARSET (US-ASCII)] charset refused"));
    // The refusal leaves the session logged in and usable.
    EXPECT_TRUE(client->LoggedIn());
    client->Noop();
    // The trace shows the whole command on one line.
    EXPECT_TRUE(client->DebugLog().join('\n').contains(QString::fromUtf8("IMAP > A0002 UID SEARCH CHARSET UTF-8 TEXT \"Brücke\"")));
    Finish(client);
}

TEST_F(OperationsTest, DeletingTheSelectedFolderClosesItFirst)
{
    // UNSELECT comes from the greeting's capability list. Deleting another folder keeps the
    // selection. Deleting the selected one sends UNSELECT first and clears the folder and
    // UIDVALIDITY.
    FServer.Line("* PREAUTH [CAPABILITY IMAP4rev1 UNSELECT] ready")
        .Expect(R"(A0001 SELECT "Projets")")
        .Line("* 2 EXISTS")
        .Line("* OK [UIDVALIDITY 77] ok")
        .Line("A0001 OK [READ-WRITE] selected")
        // Another folder: nothing to close.
        .Expect(R"(A0002 DELETE "Autre")")
        .Line("A0002 OK")
        .Expect("A0003 UNSELECT")
        .Line("A0003 OK")
        .Expect(R"(A0004 DELETE "Projets")")
        .Line("A0004 OK deleted")
        .Expect("A0005 NOOP")
        .Line("A0005 OK")
        // Without UNSELECT the folder is closed with CLOSE.
        .AcceptNext()
        .Line("* PREAUTH [CAPABILITY IMAP4rev1] ready")
        .Expect(R"(A0006 SELECT "INBOX")")
        .Line("A0006 OK")
        .Expect("A0007 CLOSE")
        .Line("A0007 OK")
        .Expect(R"(A0008 DELETE "inbox")")
        .Line("A0008 NO cannot delete the inbox")
        // A server that ends the session says why; the next failure tells it.
        .Expect("A0009 NOOP")
        .Line("* BYE Mailbox was deleted")
        .Line("A0009 OK")
        .Expect("A0010 NOOP")
        .Hangup();
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->SelectFolder(QStringLiteral("Projets"));
    client->DeleteFolder(QStringLiteral("Autre"));
    EXPECT_EQ(client->SelectedFolder(), QStringLiteral("Projets"));
    client->DeleteFolder(QStringLiteral("Projets"));
    EXPECT_EQ(client->SelectedFolder(), QString());
    EXPECT_EQ(client->SelectedUidValidity(), QString());
    EXPECT_TRUE(client->LoggedIn());
    client->Noop();

    client->Connect();
    client->SelectFolder(QStringLiteral("INBOX"));
    EXPECT_EQ(ImapErrorOf([&] { client->DeleteFolder(QStringLiteral("inbox")); }),
              QStringLiteral("Commande IMAP refusée : A0008 NO cannot delete the inbox"));
    // The selection stays cleared after the refused DELETE, because CLOSE already ran.
    EXPECT_EQ(client->SelectedFolder(), QString());
    client->Noop();
    try {
        client->Noop();
        ADD_FAILURE() << "no error";
    } catch (const uSchannelSocket::ENetworkError &e) {
        // The network error quotes the BYE text.
        EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8("Session IMAP fermée par le serveur : Mailbox was deleted (")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(client->LoggedIn());
    Finish(client);
}

TEST_F(OperationsTest, FlagsCategoriesAndSingleMoves)
{
    FServer.Line("* PREAUTH ready")
        .Expect("A0001 UID STORE 5 +FLAGS (\\Seen)")
        .Line("* 1 FETCH (FLAGS (\\Seen))")
        .Line("A0001 OK")
        .Expect("A0002 UID STORE 5 -FLAGS (\\Flagged)")
        .Line("A0002 OK")
        .Expect("A0003 UID STORE 5 +FLAGS (Suivi_client)")
        .Line("A0003 OK")
        .Expect("A0004 UID STORE 5 -FLAGS (~00C9t~00E9)")
        .Line("A0004 OK")
        // No COPYUID: no new UID, and the move still removes the original.
        .Expect(R"(A0005 UID COPY 5 "Trash")")
        .Line("A0005 OK copied")
        .Expect("A0006 UID STORE 5 +FLAGS (\\Deleted)")
        .Line("A0006 OK")
        .Expect("A0007 EXPUNGE")
        .Line("* 1 EXPUNGE")
        .Line("A0007 OK")
        .Expect(R"(A0008 UID COPY 6 "Archives/2024")")
        .Line("* 3 EXISTS")
        .Line("A0008 OK [COPYUID 1700 6 311] done")
        .Expect(R"(A0009 UID COPY 7 "Nope")")
        .Line("A0009 NO [TRYCREATE] no such folder")
        .Expect("A0010 UID STORE 8 +FLAGS (\\Deleted)")
        .Line("A0010 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    client->SetSeen(QStringLiteral("5"), true);
    client->SetFlagged(QStringLiteral("5"), false);
    client->SetCategoryKeyword(QStringLiteral("5"), QStringLiteral("Suivi client"), true);
    // An empty category name sends no command. The Extra check below confirms that no unexpected
    // command arrived.
    client->SetCategoryKeyword(QStringLiteral("5"), QString(), true);  // sends nothing
    client->SetCategoryKeyword(QStringLiteral("5"), QString::fromUtf8("Été"), false);
    EXPECT_EQ(client->MoveMessageGetUid(QStringLiteral("5"), QStringLiteral("Trash")), QString());
    EXPECT_EQ(client->CopyMessageGetUid(QStringLiteral("6"), QStringLiteral("Archives/2024")), QStringLiteral("311"));
    // A refused copy deletes nothing.
    EXPECT_EQ(ImapErrorOf([&] { client->MoveMessage(QStringLiteral("7"), QStringLiteral("Nope")); }),
              QStringLiteral("Commande IMAP refusée : A0009 NO [TRYCREATE] no such folder"));
    // False stores \Deleted without any expunge.
    client->DeleteMessage(QStringLiteral("8"), false);
    EXPECT_EQ(client->ModCount(), 10);
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(OperationsTest, BulkMoveInChunksMapsNewUids)
{
    // UIDPLUS announced: the expunge names the chunk's own messages only.
    QStringList uids = {"12", "10", "11"};
    // 450 UIDs in all, the first three out of order. They are sent sorted as ranges in chunks of
    // 200: 10:209, 210:409 and 410:459.
    uids += Range(13, 459);
    ASSERT_EQ(uids.size(), 450);
    // MOVE is announced, yet each chunk is expected as COPY, STORE and UID EXPUNGE of that chunk.
    FServer.Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS MOVE] ready")
        .Expect(R"(A0001 UID COPY 10:209 "Trash")")
        .Line("A0001 OK [COPYUID 99 10:209 1000:1199] done")
        .Expect("A0002 UID STORE 10:209 +FLAGS (\\Deleted)")
        .Line("A0002 OK")
        .Expect("A0003 UID EXPUNGE 10:209")
        .Line("A0003 OK")
        .Expect(R"(A0004 UID COPY 210:409 "Trash")")
        .Line("A0004 OK [COPYUID 99 210:409 2000:2001] sizes differ")
        .Expect("A0005 UID STORE 210:409 +FLAGS (\\Deleted)")
        .Line("A0005 OK")
        .Expect("A0006 UID EXPUNGE 210:409")
        .Line("A0006 OK")
        .Expect(R"(A0007 UID COPY 410:459 "Trash")")
        .Line("A0007 OK done")
        .Expect("A0008 UID STORE 410:459 +FLAGS (\\Deleted)")
        .Line("A0008 OK")
        .Expect("A0009 UID EXPUNGE 410:459")
        .Line("A0009 OK")
        // A refused second chunk ends the move with the first one done.
        .Expect(R"(A0010 UID COPY 1:200 "Junk")")
        .Line("A0010 OK [COPYUID 99 1:200 5001:5200]")
        .Expect("A0011 UID STORE 1:200 +FLAGS (\\Deleted)")
        .Line("A0011 OK")
        .Expect("A0012 UID EXPUNGE 1:200")
        .Line("A0012 OK")
        .Expect(R"(A0013 UID COPY 201:250 "Junk")")
        .Line("A0013 NO [OVERQUOTA] full")
        // Bulk delete with UIDPLUS: one expunge per chunk after every store.
        .Expect("A0014 UID STORE 1:200 +FLAGS (\\Deleted)")
        .Line("A0014 OK")
        .Expect("A0015 UID STORE 201 +FLAGS (\\Deleted)")
        .Line("A0015 OK")
        .Expect("A0016 UID EXPUNGE 1:200")
        .Line("A0016 OK")
        .Expect("A0017 UID EXPUNGE 201")
        .Line("A0017 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    const QStringList moved = client->MoveMessagesGetUids(uids, QStringLiteral("Trash"));
    ASSERT_EQ(moved.size(), 450);
    // COPYUID maps 10:209 to 1000:1199 by position, so 12 becomes 1002. Results follow the
    // caller's order.
    EXPECT_EQ(moved[0], QStringLiteral("1002"));  // UID 12
    EXPECT_EQ(moved[1], QStringLiteral("1000"));  // UID 10
    EXPECT_EQ(moved[199], QStringLiteral("1199")); // UID 209
    // The second chunk's mapping has 200 sources but only 2 targets, so it is ignored. The third
    // chunk had no COPYUID. Both give empty strings.
    EXPECT_EQ(moved[200], QString());
    EXPECT_EQ(moved[449], QString());
    EXPECT_EQ(ImapErrorOf([&] { client->MoveMessagesGetUids(Range(1, 250), QStringLiteral("Junk")); }),
              QStringLiteral("Commande IMAP refusée : A0013 NO [OVERQUOTA] full"));
    // 201 UIDs make chunks 1:200 and 201. Every STORE is sent before any UID EXPUNGE.
    client->DeleteMessages(Range(1, 200) + QStringList{"201"}, true);
    // An empty list sends nothing.
    client->DeleteMessages({}, true);
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(OperationsTest, BulkMoveIgnoresAMappingOfOtherMessages)
{
    // A copy of two messages answered with a mapping of a hundred thousand:
    // not expanded (a long enough answer would exhaust memory) and not used.
    FServer.Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .Expect(R"(A0001 UID COPY 5:6 "Trash")")
        .Line("A0001 OK [COPYUID 99 1:100000 1:100000] done")
        .Expect("A0002 UID STORE 5:6 +FLAGS (\\Deleted)")
        .Line("A0002 OK")
        .Expect("A0003 UID EXPUNGE 5:6")
        .Line("A0003 OK")
        .Expect(R"(A0004 UID COPY 5:6 "Trash")")
        .Line("A0004 OK [COPYUID 99 6,5,4 70,71,72] done")
        .Expect("A0005 UID STORE 5:6 +FLAGS (\\Deleted)")
        .Line("A0005 OK")
        .Expect("A0006 UID EXPUNGE 5:6")
        .Line("A0006 OK")
        .Expect(R"(A0007 UID COPY 5:6 "Trash")")
        .Line("A0007 OK [COPYUID 99 6,5 70:71] done")
        .Expect("A0008 UID STORE 5:6 +FLAGS (\\Deleted)")
        .Line("A0008 OK")
        .Expect("A0009 UID EXPUNGE 5:6")
        .Line("A0009 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    // The first answer maps 100000 UIDs and the second maps three sources for two copied messages.
    // Both are ignored.
    EXPECT_EQ(client->MoveMessagesGetUids({"5", "6"}, QStringLiteral("Trash")), QStringList({"", ""}));
    EXPECT_EQ(client->MoveMessagesGetUids({"5", "6"}, QStringLiteral("Trash")), QStringList({"", ""}));
    // "6,5" maps to 70:71 by position, so 6 gets 70 and 5 gets 71. Results come back in request
    // order, 5 then 6.
    EXPECT_EQ(client->MoveMessagesGetUids({"5", "6"}, QStringLiteral("Trash")), QStringList({"71", "70"}));
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(OperationsTest, WithoutUidPlusOnePlainExpunge)
{
    // The greeting offered UIDPLUS, the sign-in's own list does not.
    FServer.Line("* OK [CAPABILITY IMAP4rev1 UIDPLUS] hi")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")
        .Expect("A0002 UID STORE 1:200 +FLAGS (\\Deleted)")
        .Line("A0002 OK")
        .Expect("A0003 UID STORE 201:202 +FLAGS (\\Deleted)")
        .Line("A0003 OK")
        .Expect("A0004 EXPUNGE")
        .Line("A0004 OK")
        .Expect("A0005 UID STORE 7 +FLAGS (\\Deleted)")
        .Line("A0005 OK")
        .Expect("A0006 UID STORE 9 +FLAGS (\\Deleted)")
        .Line("A0006 OK")
        .Expect("A0007 EXPUNGE")
        .Line("A0007 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->DeleteMessages(Range(1, 202), true);
    // False stores without expunging, while DeleteMessage with true adds a plain EXPUNGE.
    client->DeleteMessages({"7"}, false);
    client->DeleteMessage(QStringLiteral("9"), true);
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(OperationsTest, AppendWaitsForTheContinuation)
{
    const QByteArray mime = "Subject: x\r\n\r\nBody";
    // The literal size is the byte count of mime. The client must wait for "+" past EXISTS and
    // ALERT lines, then send the bytes as they are. APPENDUID's second value, 55, is returned.
    FServer.Line("* PREAUTH ready")
        .Expect(QStringLiteral("A0001 APPEND \"Sent\" (\\Seen) \"01-Jan-2024 10:00:00 +0000\" {%1}").arg(mime.size()))
        .Line("* 3 EXISTS")
        .Line("* OK [ALERT] quota at 90%")
        .Line("+ go ahead")
        .Expect("Subject: x")
        .Expect("")
        .Expect("Body")
        .Line("A0001 OK [APPENDUID 1700 55] done")
        .Expect("A0002 APPEND \"INBOX\" {4}")
        .Line("+ ok")
        .Expect("abcd")
        .Line("A0002 OK done")
        .Expect("A0003 APPEND \"Nope\" {4}")
        .Line("A0003 NO [TRYCREATE] no folder")
        .Expect("A0004 APPEND \"INBOX\" {4}")
        .Line("+ ok")
        .Expect("abcd")
        .Line("A0004 NO [OVERQUOTA] full");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    EXPECT_EQ(client->AppendMessage(QStringLiteral("Sent"), mime, true, QStringLiteral("01-Jan-2024 10:00:00 +0000")),
              QStringLiteral("55"));
    // Without flags or a date the command has neither, and an OK without APPENDUID returns an
    // empty string.
    EXPECT_EQ(client->AppendMessage(QStringLiteral("INBOX"), "abcd", false, QString()), QString());
    // A NO before the continuation gets its own message, and the data is never sent. A NO after
    // the data gets the usual refusal message.
    EXPECT_EQ(ImapErrorOf([&] { client->AppendMessage(QStringLiteral("Nope"), "abcd", false, QString()); }),
              QString::fromUtf8("APPEND refusé avant envoi des données : A0003 NO [TRYCREATE] no folder"));
    EXPECT_EQ(ImapErrorOf([&] { client->AppendMessage(QStringLiteral("INBOX"), "abcd", false, QString()); }),
              QString::fromUtf8("Commande IMAP refusée : A0004 NO [OVERQUOTA] full"));
    EXPECT_EQ(client->ModCount(), 4);
    EXPECT_TRUE(client->LoggedIn());
    Finish(client);
}

TEST_F(OperationsTest, ConnectionLostMidAnswerLeavesTheSessionLoggedOut)
{
    // First connection: the literal announces 100 bytes but the connection closes after a few.
    // Second: a preview literal of 999999999999 bytes is not read. Third: a hang-up comes before
    // the APPEND continuation.
    FServer.Line("* PREAUTH ready")
        .Expect("A0001 UID FETCH 5 (BODY.PEEK[])")
        .Raw("* 1 FETCH (UID 5 BODY[] {100}\r\nonly part")
        .Hangup()
        .AcceptNext()
        .Line("* PREAUTH again")
        .ExpectStart("A0002 UID FETCH 1 (UID FLAGS")
        .Line(R"(* 1 FETCH (UID 1 BODYSTRUCTURE ("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1)))")
        .Line("A0002 OK")
        // An announced literal far beyond any mail is not read at all.
        .Expect("A0003 UID FETCH 1 (UID BODY.PEEK[1]<0.16384>)")
        .Line("* 1 FETCH (UID 1 BODY[1]<0> {999999999999}")
        .AcceptNext()
        .Line("* PREAUTH third")
        .Expect("A0004 APPEND \"Sent\" {4}")
        .Hangup();
    FServer.Start();
    auto client = MakeClient();
    const std::function<void()> actions[] = {
        [&] { client->FetchMessageMimeBytes(QStringLiteral("5"), QString(), 0); },
        [&] { client->FetchMessagesByUidSet(QStringLiteral("1"), true); },
        [&] { client->AppendMessage(QStringLiteral("Sent"), "abcd", false, QString()); },
    };
    // Each action gets a fresh connection. Each failure must throw a network error and leave the
    // client logged out.
    for (const auto &action : actions) {
        client->Connect();
        ASSERT_TRUE(client->LoggedIn());
        EXPECT_THROW(action(), uSchannelSocket::ENetworkError);
        EXPECT_FALSE(client->LoggedIn());
    }
    Finish(client);
}

} // namespace
