// A move between accounts whose source server stalls after the copy was made,
// on a real session against a scripted server: the move says the message is
// copied but not removed, and the same move run again finds the copy at the
// destination and only removes the source.
#include "TransferFixture.h"
#include "QtTestApp.h"
#include "ScriptedImapServer.h"
#include "uMessageTransferLogic.h"
#include "uSchannelSocket.h"

#include <QThread>

TOLV_QT_TEST_APPLICATION();

namespace {

// A session that gives up waiting for the server after half a second.
class TQuickTimeoutSession : public TImapClient
{
public:
    explicit TQuickTimeoutSession(quint16 APort)
        : TImapClient(QStringLiteral("127.0.0.1"), APort, false, false, QStringLiteral("alice"),
                      QStringLiteral("secret"))
    {
        FSocket->SetReceiveTimeoutMs(500);
    }
};

QByteArray FetchAnswer(const QByteArray &AMime)
{
    return "* 1 FETCH (UID 7 BODY[] {" + QByteArray::number(AMime.size()) + "}\r\n" + AMime + ")\r\n";
}

using TransferScriptedTest = TransferTest;

TEST_F(TransferScriptedTest, StalledRemovalIsToldAndTheSecondMoveOnlyRemovesTheSource)
{
    ScriptedImapServer server;
    server.Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .Expect(R"(A0001 SELECT "INBOX")")
        .Line("* 1 EXISTS")
        .Line("A0001 OK [READ-WRITE] selected")
        .Expect("A0002 UID FETCH 7 (BODY.PEEK[])")
        .Raw(FetchAnswer(kSampleMime))
        .Line("A0002 OK done")
        // The copy is at the destination; the removal is flagged, then the
        // server stops answering.
        .Expect("A0003 UID STORE 7 +FLAGS (\\Deleted)")
        .Line("* 1 FETCH (UID 7 FLAGS (\\Seen \\Deleted))")
        .Line("A0003 OK stored")
        .Expect("A0004 UID EXPUNGE 7")
        .Pause(800)
        .AcceptNext()
        // The same move again, on a new connection.
        .Line("* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] ready")
        .Expect(R"(A0005 SELECT "INBOX")")
        .Line("* 1 EXISTS")
        .Line("A0005 OK [READ-WRITE] selected")
        .Expect("A0006 UID FETCH 7 (BODY.PEEK[])")
        .Raw(FetchAnswer(kSampleMime))
        .Line("A0006 OK done")
        .Expect("A0007 UID STORE 7 +FLAGS (\\Deleted)")
        .Line("A0007 OK stored")
        .Expect("A0008 UID EXPUNGE 7")
        .Line("* 1 EXPUNGE")
        .Line("A0008 OK expunged");
    server.Start();

    auto owned = std::make_unique<TMailboxEntry>();
    owned->TenantName = QStringLiteral("IMAP");
    owned->DisplayName = QStringLiteral("alice");
    owned->Email = QStringLiteral("alice@mail.example");
    owned->DisplayLabel = MailboxDisplayLabel(owned->TenantName, owned->DisplayName, owned->Email);
    owned->ImapClient = std::make_unique<TQuickTimeoutSession>(server.Port());
    TMailboxEntry *source = Keep(std::move(owned));
    TMailboxEntry *dest = AddImap(QStringLiteral("bob"));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Shown as a search result, and the destination preselected: the
        // list is not reloaded from the source, whose script stays the move's.
        ShowRows(source, {Row(source, QStringLiteral("7"), QStringLiteral("INBOX"))});
        State().FIsCrossMailboxSearch = true;
        Pick(dest, QStringLiteral("Archive"));
        Window->DoMoveOrCopySelectedMessages(false, dest);
        RunJobs();
        EXPECT_EQ(Session(dest).Folders["Archive"].size(), 1) << "exactly one copy";
        if (run == 1)
            QThread::msleep(1000); // the server takes the next connection after its pause
    }
    source->ImapClient.reset();
    server.Finish();
    EXPECT_TRUE(server.Errors().isEmpty()) << server.Errors().join('\n').toStdString() << "\n"
                                           << server.Transcript().join('\n').toStdString();

    EXPECT_EQ(LogCount("Erreur déplacer message 7 : copié, mais pas retiré de la source : "), 1)
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(LogCount(TransferSummary(0, false, "Archive", dest->DisplayLabel, 1)), 1);
    EXPECT_EQ(LogCount("Message 7 déjà présent dans \"Archive\""), 1);
    EXPECT_EQ(LogCount(TransferSummary(1, false, "Archive", dest->DisplayLabel, 0)), 1);
}

} // namespace
