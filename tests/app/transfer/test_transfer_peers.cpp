// Move and copy of messages between real mail servers on loopback: two
// Dovecot users and a Cyrus JMAP account. At the destination the message is
// the same bytes with its read state, flag, categories and received time; a
// move removes only that message from the source; a destination that stops
// midway loses nothing.
#include "TransferFixture.h"
#include "CyrusJmapServer.h"
#include "DovecotServer.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uDeleteUndo.h"
#include "uJmapImapAdapter.h"
#include "uMessageTransferLogic.h"

TOLV_QT_TEST_APPLICATION();

namespace {

// Takes the bytes by value so `replace` changes only this copy; turning CRLF into LF lets a
// comparison ignore line endings a server may rewrite on storage.
QByteArray Lf(QByteArray ABytes)
{
    return ABytes.replace("\r\n", "\n");
}

// What a server holds of one message.
struct TServerCopy
{
    // Raw message bytes as fetched back by UID.
    QByteArray Mime;
    // Header from the folder list; the tests read Uid, Seen, Flagged, Categories and InternalDate
    // from it.
    TImapMessageHeader Header;
};

class TransferPeersTest : public TransferTest
{
protected:
    // The servers start once for the whole suite and are shared by every test through the static
    // pointers: Dovecot with users alice and bob, Cyrus with carol.
    static void SetUpTestSuite()
    {
        Dovecot = new DovecotServer(
            DovecotOptions{{{QStringLiteral("alice"), QStringLiteral("secret")}, {QStringLiteral("bob"), QStringLiteral("secret")}}});
        Cyrus = new CyrusJmapServer();
        Cyrus->AddUser(QStringLiteral("carol"));
    }
    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation.
        delete Cyrus;
        delete Dovecot;
    }
    // Before each test, alice and bob are emptied and given an Archive folder, so a test starts
    // from known Dovecot stores; Cyrus is not reset here, which is why the first test counts what
    // Archive already holds.
    void SetUp() override
    {
        TransferTest::SetUp();
        for (const char *user : {"alice", "bob"}) {
            Dovecot->Reset(QString::fromLatin1(user));
            Dovecot->CreateFolder(QString::fromLatin1(user), QStringLiteral("Archive"));
        }
    }

    static std::unique_ptr<TImapClient> DovecotSession(const QString &AUser)
    {
        // The password comes from the server object, so the session and the server cannot disagree
        // on it.
        return std::make_unique<TImapClient>(Dovecot->Host(), Dovecot->ImapsPort(), true, false, AUser,
                                             Dovecot->PasswordOf(AUser));
    }
    static std::unique_ptr<TImapClient> CyrusSession()
    {
        // A JMAP account behind the IMAP client interface, so Store and Read work on it unchanged;
        // the test PKI's CA file lets TLS to the local server verify.
        auto a = std::make_unique<TJmapImapAdapter>(Cyrus->BaseUrl(), QStringLiteral("carol"), QStringLiteral("pw"));
        a->SetCaFile(TestPki::Instance().CaFile());
        return a;
    }
    TMailboxEntry *AddPeer(const QString &AName, std::unique_ptr<TImapClient> ASession, bool AJmap)
    {
        // The fixture's entry is created first, then its session is replaced by the real one; the
        // entry owns the session from then on.
        TMailboxEntry *e = AddImap(AName, AJmap);
        e->ImapClient = std::move(ASession);
        return e;
    }
    // Stores the sample as the row describes it (read, flagged, two
    // categories, received on 30 November) and returns its UID.
    static QString Store(TImapClient &ASession, const QByteArray &AMime = kSampleMime)
    {
        // Connects only when needed, so a view reused across calls keeps its connection.
        if (!ASession.LoggedIn())
            ASession.Connect();
        const QString uid = ASession.AppendMessage(QStringLiteral("INBOX"), AMime, true,
                                                   QStringLiteral("30-Nov-2026 08:15:00 +0000"));
        // The flag and both keywords are set by UID in the selected folder, so INBOX is selected
        // after the append.
        ASession.SelectFolder(QStringLiteral("INBOX"));
        ASession.SetFlagged(uid, true);
        ASession.SetCategoryKeyword(uid, QStringLiteral("Rouge"), true);
        ASession.SetCategoryKeyword(uid, QStringLiteral("Client"), true);
        return uid;
    }
    // Returns every message of a folder, bytes and header, in list order.
    static QList<TServerCopy> Read(TImapClient &ASession, const QString &AFolder)
    {
        if (!ASession.LoggedIn())
            ASession.Connect();
        QList<TServerCopy> out;
        // An empty folder returns at once, with no list fetch.
        if (ASession.SelectFolder(AFolder).ExistsCount == 0)
            return out;
        for (const TImapMessageHeader &h : ASession.FetchMessageList(1, 0, false))
            out << TServerCopy{ASession.FetchMessageMimeBytes(h.Uid, QString(), 0), h};
        return out;
    }

    // Set in SetUpTestSuite and null before it; every test of the suite uses the same servers.
    static DovecotServer *Dovecot;
    static CyrusJmapServer *Cyrus;
};

DovecotServer *TransferPeersTest::Dovecot = nullptr;
CyrusJmapServer *TransferPeersTest::Cyrus = nullptr;

// Keys the accounts hash and says which view to open for a case.
enum class TPeer { DovecotAlice, DovecotBob, CyrusCarol };

TEST_F(TransferPeersTest, MessagesArriveWholeBetweenServers)
{
    const struct
    {
        const char *Name;
        TPeer From, To;
        bool Copy;
    } cases[] = {
        {"dovecot to cyrus, move", TPeer::DovecotAlice, TPeer::CyrusCarol, false},
        {"dovecot to cyrus, copy", TPeer::DovecotAlice, TPeer::CyrusCarol, true},
        {"cyrus to dovecot, move", TPeer::CyrusCarol, TPeer::DovecotBob, false},
        {"cyrus to dovecot, copy", TPeer::CyrusCarol, TPeer::DovecotBob, true},
        {"between dovecot users, move", TPeer::DovecotAlice, TPeer::DovecotBob, false},
        {"between dovecot users, copy", TPeer::DovecotAlice, TPeer::DovecotBob, true},
    };
    // The three accounts and their sessions are made once and kept for all six cases, so messages
    // from earlier cases stay in the stores; the counts below are taken relative to what is
    // already there.
    QHash<TPeer, TMailboxEntry *> accounts;
    accounts[TPeer::DovecotAlice] = AddPeer(QStringLiteral("alice"), DovecotSession(QStringLiteral("alice")), false);
    accounts[TPeer::DovecotBob] = AddPeer(QStringLiteral("bob"), DovecotSession(QStringLiteral("bob")), false);
    accounts[TPeer::CyrusCarol] = AddPeer(QStringLiteral("carol"), CyrusSession(), true);
    {
        // SetUp makes Archive only on Dovecot; Cyrus gets it here through a throwaway session.
        auto carol = CyrusSession();
        carol->Connect();
        carol->CreateFolder(QStringLiteral("Archive"));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TMailboxEntry *source = accounts[c.From];
        TMailboxEntry *dest = accounts[c.To];
        // A fresh view of each store, apart from the sessions under test.
        auto sourceView = c.From == TPeer::CyrusCarol ? CyrusSession() : DovecotSession(source->DisplayName);
        auto destView = c.To == TPeer::CyrusCarol ? CyrusSession() : DovecotSession(dest->DisplayName);
        // Each case its own message: a server may keep one copy of identical bytes.
        const QByteArray mime = "X-Case: " + QByteArray(c.Name).replace(' ', '-') + "\r\n" + kSampleMime;
        // Stored first and never selected: a move must leave it in the source.
        const QString bystander = Store(*sourceView);
        const QString uid = Store(*sourceView, mime);
        // Counted before the transfer so the check below is for exactly one more, whatever earlier
        // cases left.
        const int destBefore = int(Read(*destView, QStringLiteral("Archive")).size());
        // For a copy every INBOX UID must remain; for a move every UID but the transferred one, in
        // the order the server lists them.
        QStringList expectedLeft;
        for (const TServerCopy &s : Read(*sourceView, QStringLiteral("INBOX")))
            if (c.Copy || s.Header.Uid != uid)
                expectedLeft << s.Header.Uid;
        // The log is counted before and after, so exactly one new summary line for one message, no
        // errors, is required.
        const QString summary = TransferSummary(1, c.Copy, "Archive", dest->DisplayLabel, 0);
        const int summariesBefore = LogCount(summary);

        // The list came from the account's own session: it knows the message.
        if (source->ImapClient->LoggedIn())
            source->ImapClient->SelectFolder(QStringLiteral("INBOX"));
        ShowRows(source, {Row(source, uid, QStringLiteral("INBOX"))});
        Pick(dest, QStringLiteral("Archive"));
        // RunJobs drains the queued work so the stores are final before the checks.
        Window->DoMoveOrCopySelectedMessages(c.Copy, nullptr);
        RunJobs();
        EXPECT_EQ(LogCount(summary), summariesBefore + 1);

        const QList<TServerCopy> arrived = Read(*destView, QStringLiteral("Archive"));
        // An ASSERT here returns from the whole test, so the remaining cases are skipped once one
        // fails.
        ASSERT_EQ(arrived.size(), destBefore + 1);
        const auto found = std::find_if(arrived.cbegin(), arrived.cend(),
                                        [&](const TServerCopy &a) { return Lf(a.Mime) == Lf(mime); });
        ASSERT_NE(found, arrived.cend()) << "the same bytes, line endings aside";
        const TServerCopy &m = *found;
        EXPECT_TRUE(m.Header.Seen);
        EXPECT_TRUE(m.Header.Flagged);
        // Categories come joined by "; ", e.g. "Rouge; Client" splits into 2.
        EXPECT_EQ(m.Header.Categories.split(QStringLiteral("; ")).size(), 2) << m.Header.Categories.toStdString();
        // Cyrus keeps keywords in lower case: the names arrive, their case may not.
        EXPECT_TRUE(m.Header.Categories.contains(QStringLiteral("Rouge"), Qt::CaseInsensitive));
        EXPECT_TRUE(m.Header.Categories.contains(QStringLiteral("Client"), Qt::CaseInsensitive));
        // The received time is compared as the IMAP text, the same as set in Store.
        EXPECT_EQ(m.Header.InternalDate, "30-Nov-2026 08:15:00 +0000");

        QStringList left;
        for (const TServerCopy &s : Read(*sourceView, QStringLiteral("INBOX")))
            left << s.Header.Uid;
        EXPECT_EQ(left, expectedLeft) << "a move removes that message only";
        EXPECT_TRUE(left.contains(bystander));
        // HasFailure covers the whole test so far, so once any case fails each later case also
        // prints the log.
        if (HasFailure())
            std::cerr << LogLines().join('\n').toStdString() << std::endl;
    }
}

// A session of the destination that stops after its second message: from
// then on it can neither store nor sign in again.
class TStoppingSession : public TImapClient
{
public:
    // Always signs in as bob on the Dovecot IMAPS port.
    explicit TStoppingSession(DovecotServer &AServer)
        : TImapClient(AServer.Host(), AServer.ImapsPort(), true, false, QStringLiteral("bob"),
                      AServer.PasswordOf(QStringLiteral("bob")))
    {
    }
    void Connect() override
    {
        // After the stop, a reconnection attempt fails as well.
        if (FStopped)
            throw EImapError(QStringLiteral("connexion refusée"));
        TImapClient::Connect();
    }
    QString AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes, bool ASeenFlag,
                          const QString &AInternalDate) override
    {
        if (FStopped)
            throw EImapError(QStringLiteral("connexion refusée"));
        // The append itself runs first, so the second message is stored and its UID returned
        // before the session stops; only the third and later calls throw.
        const QString uid = TImapClient::AppendMessage(AFolderName, AMimeBytes, ASeenFlag, AInternalDate);
        if (++FAppends == 2) {
            FStopped = true;
            Logout();
        }
        return uid;
    }

private:
    // Set once and never cleared: the session stays stopped for the rest of its life.
    bool FStopped = false;
    // Counts successful appends only; a throwing call never reaches the increment.
    int FAppends = 0;
};

// Five messages are moved from alice to a bob session that stops after two appends.
TEST_F(TransferPeersTest, DestinationStoppingMidwayLosesNothing)
{
    TMailboxEntry *alice = AddPeer(QStringLiteral("alice"), DovecotSession(QStringLiteral("alice")), false);
    TMailboxEntry *bob = AddPeer(QStringLiteral("bob"), std::make_unique<TStoppingSession>(*Dovecot), false);
    auto aliceView = DovecotSession(QStringLiteral("alice"));
    TMessageRows rows;
    // SetUp emptied alice, so her INBOX holds exactly these five.
    for (int i = 0; i < 5; ++i)
        rows << Row(alice, Store(*aliceView), QStringLiteral("INBOX"));
    ShowRows(alice, rows);
    Pick(bob, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    // Read through a fresh bob session, since the account's own one refuses to connect.
    EXPECT_EQ(Read(*DovecotSession(QStringLiteral("bob")), QStringLiteral("Archive")).size(), 2);
    // The two stored at bob are removed from alice; 5 − 2 = 3 remain.
    EXPECT_EQ(Read(*aliceView, QStringLiteral("INBOX")).size(), 3) << "the three not copied stay in the source";
    // One summary: 2 moved, 3 in error, matched by the three error lines below.
    EXPECT_EQ(LogCount(TransferSummary(2, false, "Archive", bob->DisplayLabel, 3)), 1);
    EXPECT_EQ(LogCount("Erreur déplacer message "), 3);
}

} // namespace

namespace {

// A move inside one account offers an undo that puts the message back; a move into its own folder
// offers none.
TEST_F(TransferPeersTest, MoveInsideADovecotAccountCanBeUndone)
{
    TMailboxEntry *alice = AddPeer(QStringLiteral("alice"), DovecotSession(QStringLiteral("alice")), false);
    auto view = DovecotSession(QStringLiteral("alice"));
    const QString uid = Store(*view);
    ShowRows(alice, {Row(alice, uid, QStringLiteral("INBOX"))});
    Pick(alice, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    ASSERT_EQ(Read(*view, QStringLiteral("Archive")).size(), 1);
    EXPECT_TRUE(Read(*view, QStringLiteral("INBOX")).isEmpty());
    // An undo must be on offer after the move.
    ASSERT_FALSE(Window->lblUndo->isHidden());
    EXPECT_TRUE(Window->lblUndo->text().startsWith(QStringLiteral("1 message(s) déplacé(s)")));
    Window->btnUndo->click();
    RunJobs();
    EXPECT_EQ(Read(*view, QStringLiteral("INBOX")).size(), 1) << "back where it came from";
    EXPECT_TRUE(Read(*view, QStringLiteral("Archive")).isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("1 message(s) restaure(s). 0 erreur(s).")), 1);

    // Into the folder it is already in: moved, nothing to undo.
    Window->DeleteUndo().tmrUndoExpireTimer();
    // The UID is read again from INBOX after the undo rather than reused from before the move.
    const QList<TServerCopy> back = Read(*view, QStringLiteral("INBOX"));
    // The account's own session is put on INBOX so the row below refers to a folder it has
    // selected.
    alice->ImapClient->SelectFolder(QStringLiteral("INBOX"));
    ShowRows(alice, {Row(alice, back.first().Header.Uid, QStringLiteral("INBOX"))});
    Pick(alice, QStringLiteral("INBOX"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(LogCount(TransferSummary(1, false, "INBOX", alice->DisplayLabel, 0)), 1);
    // A move into the folder the message is already in is logged as done but leaves no undo.
    EXPECT_TRUE(Window->lblUndo->isHidden());
    EXPECT_EQ(Read(*view, QStringLiteral("INBOX")).size(), 1);
}

// Moves from Dovecot into a Graph account, then copies from Graph back into Dovecot, checking each
// field on arrival.
TEST_F(TransferPeersTest, DovecotAndMicrosoft365BothWays)
{
    TMailboxEntry *alice = AddPeer(QStringLiteral("alice"), DovecotSession(QStringLiteral("alice")), false);
    TMailboxEntry *graph = AddGraph(QStringLiteral("carla"));
    auto view = DovecotSession(QStringLiteral("alice"));

    // Dovecot to Microsoft 365: the IMAP bytes imported, then read state,
    // categories, flag and received time.
    const QString uid = Store(*view);
    ShowRows(alice, {Row(alice, uid, QStringLiteral("INBOX"))});
    Pick(graph, QStringLiteral("dest-id"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    const QList<TGraphStoredMessage> imported = Mail->In(graph->Email, QStringLiteral("dest-id"));
    ASSERT_EQ(imported.size(), 1);
    // Compared without Lf: the Graph side must get the bytes exactly as stored.
    EXPECT_EQ(imported[0].Mime, kSampleMime);
    EXPECT_TRUE(imported[0].IsRead);
    EXPECT_EQ(imported[0].Categories, QStringList({"Rouge", "Client"}));
    EXPECT_EQ(imported[0].Flag, "flagged");
    // The same instant as the IMAP internal date "+0000", written in ISO form in UTC.
    EXPECT_EQ(imported[0].Received, "2026-11-30T08:15:00Z");
    EXPECT_TRUE(Read(*view, QStringLiteral("INBOX")).isEmpty()) << "removed for good, not to the trash";
    EXPECT_TRUE(Read(*view, QStringLiteral("Trash")).isEmpty());

    // Microsoft 365 to Dovecot.
    const QString id = Mail->Add(graph->Email, QStringLiteral("inbox-id"), kSampleMime, true);
    ShowRows(graph, {Row(graph, id, QStringLiteral("inbox-id"))}, QStringLiteral("inbox-id"));
    Pick(alice, QStringLiteral("Archive"));
    // The true argument makes this a copy, so the Graph message must stay.
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    RunJobs();
    const QList<TServerCopy> arrived = Read(*view, QStringLiteral("Archive"));
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(Lf(arrived[0].Mime), Lf(kSampleMime));
    EXPECT_TRUE(arrived[0].Header.Seen);
    EXPECT_TRUE(arrived[0].Header.Flagged);
    // Compared whole: both names arrive in their order and case.
    EXPECT_EQ(arrived[0].Header.Categories, "Rouge; Client");
    EXPECT_EQ(arrived[0].Header.InternalDate, "30-Nov-2026 08:15:00 +0000");
    EXPECT_EQ(Mail->In(graph->Email, QStringLiteral("inbox-id")).size(), 1) << "a copy keeps the source";
}

} // namespace
