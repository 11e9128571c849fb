// A move between accounts whose source server stalls on the removal, on a
// real session against a scripted server. The source is looked at again on a
// new connection before the move is reported:
// - the server carried out the removal after all: the move is done, the row
//   leaves the list, and moving that row again (a list that still showed it)
//   gives a sentence, never the server's line;
// - the message is still there: the move says it is copied but not removed,
//   and the same move run again finds the copy at the destination and only
//   removes the source.
#include "TransferFixture.h"
#include "QtTestApp.h"
#include "ScriptedImapServer.h"
#include "uMessageTransferLogic.h"
#include "uSchannelSocket.h"

#include <QThread>

TOLV_QT_TEST_APPLICATION();

namespace {

// The session gives up waiting for the server after a second; the server
// stalls for a second and a half, then takes the next connection.
constexpr int kClientTimeoutMs = 1000;
constexpr int kServerStallMs = 1500;

class TQuickTimeoutSession : public TImapClient
{
public:
    explicit TQuickTimeoutSession(quint16 APort)
        : TImapClient(QStringLiteral("127.0.0.1"), APort, false, false, QStringLiteral("alice"),
                      QStringLiteral("secret"))
    {
        FSocket->SetReceiveTimeoutMs(kClientTimeoutMs);
    }
};

QByteArray FetchAnswer(const QByteArray &AMime)
{
    return "* 1 FETCH (UID 7 BODY[] {" + QByteArray::number(AMime.size()) + "}\r\n" + AMime + ")\r\n";
}

// Connection one: the message is read, flagged deleted, and the expunge gets
// no answer before the client gives up. Then the second connection's
// greeting and selection (tags A0005, A0006).
void StallOnTheRemoval(ScriptedImapServer &AServer)
{
    AServer.Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .Expect(R"(A0001 SELECT "INBOX")")
        .Line("* 1 EXISTS")
        .Line("A0001 OK [READ-WRITE] selected")
        .Expect("A0002 UID FETCH 7 (BODY.PEEK[])")
        .Raw(FetchAnswer(kSampleMime))
        .Line("A0002 OK done")
        .Expect("A0003 UID STORE 7 +FLAGS (\\Deleted)")
        .Line("* 1 FETCH (UID 7 FLAGS (\\Seen \\Deleted))")
        .Line("A0003 OK stored")
        .Expect("A0004 UID EXPUNGE 7")
        .Pause(kServerStallMs)
        .AcceptNext()
        .Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .Expect(R"(A0005 SELECT "INBOX")");
}

class TransferScriptedTest : public TransferTest
{
protected:
    // An IMAP account on the scripted server, and an in-memory destination.
    void MakeAccounts(quint16 APort)
    {
        auto owned = std::make_unique<TMailboxEntry>();
        owned->TenantName = QStringLiteral("IMAP");
        owned->DisplayName = QStringLiteral("alice");
        owned->Email = QStringLiteral("alice@mail.example");
        owned->DisplayLabel = MailboxDisplayLabel(owned->TenantName, owned->DisplayName, owned->Email);
        owned->ImapClient = std::make_unique<TQuickTimeoutSession>(APort);
        Source = Keep(std::move(owned));
        Dest = AddImap(QStringLiteral("bob"));
    }
    // Moves the row of UID 7, shown as a search result with the destination
    // preselected: the list is not reloaded from the source, whose script
    // stays the move's.
    void MoveRowSeven()
    {
        ShowRows(Source, {Row(Source, QStringLiteral("7"), QStringLiteral("INBOX"))});
        State().FIsSearchMode = State().FIsCrossMailboxSearch = true;
        Pick(Dest, QStringLiteral("Archive"));
        Window->DoMoveOrCopySelectedMessages(false, Dest);
        RunJobs();
    }
    void Finish(ScriptedImapServer &AServer)
    {
        Source->ImapClient.reset();
        AServer.Finish();
        EXPECT_TRUE(AServer.Errors().isEmpty()) << AServer.Errors().join('\n').toStdString() << "\n"
                                                << AServer.Transcript().join('\n').toStdString();
    }
    QString Log() const { return LogLines().join('\n'); }

    TMailboxEntry *Source = nullptr;
    TMailboxEntry *Dest = nullptr;
};

TEST_F(TransferScriptedTest, RemovalCarriedOutAfterTheStallIsAMoveAndTheVanishedRowGetsASentence)
{
    ScriptedImapServer server;
    StallOnTheRemoval(server);
    // The server went on with the expunge meanwhile: on the new connection
    // the message is gone.
    server.Line("* 0 EXISTS")
        .Line("A0005 OK [READ-WRITE] selected")
        .Expect("A0006 NOOP")
        .Line("A0006 OK NOOP completed")
        .Expect("A0007 UID FETCH 7 (UID)")
        .Line("A0007 OK Fetch completed (0.001 + 0.000 secs).")
        // The row moved again: the server has no such message.
        .Expect("A0008 UID FETCH 7 (BODY.PEEK[])")
        .Line("A0008 OK Fetch completed (0.001 + 0.000 secs).")
        .Expect("A0009 NOOP")
        .Line("A0009 OK NOOP completed")
        .Expect("A0010 UID FETCH 7 (BODY.PEEK[])")
        .Line("A0010 OK Fetch completed (0.001 + 0.000 secs).")
        .Expect("A0011 NOOP")
        .Line("A0011 OK NOOP completed")
        .Expect("A0012 UID FETCH 7 (UID)")
        .Line("A0012 OK Fetch completed (0.001 + 0.000 secs).");
    server.Start();
    MakeAccounts(server.Port());

    MoveRowSeven();
    EXPECT_EQ(Session(Dest).Folders["Archive"].size(), 1);
    EXPECT_EQ(LogCount(TransferSummary(1, false, "Archive", Dest->DisplayLabel, 0)), 1) << Log().toStdString();
    EXPECT_EQ(LogCount("copié, mais pas retiré"), 0) << Log().toStdString();
    EXPECT_TRUE(State().FCurrentPageRows.isEmpty()) << "the moved row leaves the list";

    // A list that still shows the row (read before the move): moved again.
    MoveRowSeven();
    Finish(server);
    EXPECT_EQ(Session(Dest).Folders["Archive"].size(), 1) << "nothing copied twice";
    EXPECT_EQ(LogCount(QStringLiteral("Erreur déplacer message 7 : ") + SourceMessageGoneText()), 1)
        << Log().toStdString();
    EXPECT_EQ(LogCount(TransferSummary(0, false, "Archive", Dest->DisplayLabel, 1)), 1) << Log().toStdString();
    for (const char *raw : {"FETCH UID", "A0010", "Fetch completed"})
        EXPECT_EQ(LogCount(QString::fromLatin1(raw)), 0) << raw << "\n" << Log().toStdString();
    EXPECT_TRUE(State().FCurrentPageRows.isEmpty()) << "the vanished row leaves the list";
}

TEST_F(TransferScriptedTest, StalledRemovalOfAMessageStillThereIsToldAndTheSecondMoveOnlyRemovesTheSource)
{
    ScriptedImapServer server;
    StallOnTheRemoval(server);
    server.Line("* 1 EXISTS")
        .Line("A0005 OK [READ-WRITE] selected")
        .Expect("A0006 NOOP")
        .Line("A0006 OK NOOP completed")
        .Expect("A0007 UID FETCH 7 (UID)")
        .Line("* 1 FETCH (UID 7)")
        .Line("A0007 OK Fetch completed")
        // The same move again, on that connection.
        .Expect("A0008 UID FETCH 7 (BODY.PEEK[])")
        .Raw(FetchAnswer(kSampleMime))
        .Line("A0008 OK done")
        .Expect("A0009 UID STORE 7 +FLAGS (\\Deleted)")
        .Line("A0009 OK stored")
        .Expect("A0010 UID EXPUNGE 7")
        .Line("* 1 EXPUNGE")
        .Line("A0010 OK expunged");
    server.Start();
    MakeAccounts(server.Port());

    MoveRowSeven();
    EXPECT_EQ(Session(Dest).Folders["Archive"].size(), 1);
    EXPECT_EQ(LogCount("Erreur déplacer message 7 : copié, mais pas retiré de la source : "), 1) << Log().toStdString();
    EXPECT_EQ(LogCount(TransferSummary(0, false, "Archive", Dest->DisplayLabel, 1)), 1);
    EXPECT_EQ(State().FCurrentPageRows.size(), 1) << "the message is still in the source";

    MoveRowSeven();
    Finish(server);
    EXPECT_EQ(Session(Dest).Folders["Archive"].size(), 1) << "exactly one copy";
    EXPECT_EQ(LogCount("Message 7 déjà présent dans \"Archive\""), 1);
    EXPECT_EQ(LogCount(TransferSummary(1, false, "Archive", Dest->DisplayLabel, 0)), 1);
    EXPECT_TRUE(State().FCurrentPageRows.isEmpty());
}

} // namespace
