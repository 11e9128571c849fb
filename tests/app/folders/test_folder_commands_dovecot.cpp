// Folder commands of the main window against a real Dovecot on 127.0.0.1:
// create, rename and delete with children, moves within an account, copies
// and moves of whole trees between two users, a failed copy that must leave
// the source whole, "Ouvrir le dossier" paging to the message, and the
// folders the user expanded staying open through the commands.
#include "../mainwindow/MainWindowFixture.h"
#include "../imapnav/NavTestHelpers.h"
#include "DovecotServer.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uFolderCommands.h"
#include "uFolderCommandsLogic.h"
#include "uMessageTransferLogic.h"
#include "uSchannelSocket.h"
#include "uFolderNodeData.h"
#include "uFolderPath.h"
#include "uFolderTree.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Runs the main window's folder commands against one Dovecot server shared by the whole suite,
// with two users, alice and bob, and calls ResetAll on it before each test. OpenWindow adds
// Alice's account on a normal session and Bob's on a TCutSession. Through that session a test can
// make the destination drop after a set number of appends and stay unreachable until the test
// clears Down. Dialog answers are queued before each command. The outcome is checked three ways:
// the folder list and messages read from the server on fresh sessions, the window state and tree,
// and the log lines. The loading box is replaced so that tests can count it and read its texts.
TOLV_QT_TEST_APPLICATION();

namespace {

const QString kAlice = QStringLiteral("alice"), kBob = QStringLiteral("bob");

// The subject appears in both the header and the body. There is no Message-ID, so the tests that
// match messages by Message-ID seed their own text.
QByteArray Message(const QString &ASubject)
{
    return QStringLiteral("From: Carol <carol@example.org>\r\nTo: alice@example.org\r\nSubject: %1\r\n"
                          "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nCorps de %1.\r\n")
        .arg(ASubject)
        .toUtf8();
}

// What a folder holds on the server: subject, seen, internal date.
struct TStored
{
    QString Subject;
    bool Seen = false;
    QString InternalDate;
    // The defaulted equality compares all three fields, so EXPECT_EQ over lists of TStored also
    // checks the read state and the internal date, not just the subject.
    bool operator==(const TStored &) const = default;
};
// gtest uses this to print TStored values in failure messages instead of raw bytes.
void PrintTo(const TStored &s, std::ostream *os)
{
    *os << s.Subject.toStdString() << (s.Seen ? " seen " : " unseen ") << s.InternalDate.toStdString();
}

// A session to the destination whose server drops it after a number of
// appends and stays unreachable until the test brings it back.
class TCutSession : public TImapClient
{
public:
    using TImapClient::TImapClient;
    // Appends still allowed before the cut. When this is 0, the next append drops the session.
    int AppendsBeforeCut = -1; // -1: never cut
    bool StayDown = true;      // after the cut, until the test sets Down back
    bool Down = false;
    std::function<void()> OnAppend;

    // While Down is set, every connection attempt fails as a refused connection, which models an
    // unreachable server.
    void Connect() override
    {
        if (Down)
            throw uSchannelSocket::ENetworkError(QStringLiteral("Connexion refusée par le serveur"));
        TImapClient::Connect();
    }
    QString AppendMessage(const QString &AFolder, const QByteArray &AMime, bool ASeen, const QString &ADate) override
    {
        // OnAppend runs before the cut check, so it sees every attempted append, including the one
        // that fails.
        if (OnAppend)
            OnAppend();
        // With AppendsBeforeCut = 2, the value goes 2 to 1 to 0 and the third append drops.
        // Resetting it to -1 makes the cut happen only once. Down takes StayDown, so when StayDown
        // is false the next Connect succeeds.
        if (AppendsBeforeCut == 0) {
            AppendsBeforeCut = -1;
            Down = StayDown;
            // Logging out before the throw leaves the client not logged in, so the caller has to
            // reconnect before it can go on.
            Logout();
            throw uSchannelSocket::ENetworkError(QStringLiteral("Lecture réseau échouée (connexion fermée par le serveur)"));
        }
        if (AppendsBeforeCut > 0)
            --AppendsBeforeCut;
        return TImapClient::AppendMessage(AFolder, AMime, ASeen, ADate);
    }
};

class FolderCommandsDovecotTest : public MainWindowTest
{
protected:
    // The trust and the server are created once per suite and deleted in TearDownTestSuite. Each
    // test then starts from ResetAll in SetUp.
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        DovecotOptions o;
        o.Users = {{kAlice, QStringLiteral("secret")}, {kBob, QStringLiteral("secret2")}};
        FImap = new DovecotServer(o);
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        FImap->ResetAll();
        // Replaces the loading box so that tests can count how often it was shown and read its
        // texts in BoxTexts.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.ShowLoadingBox = [this](QWidget *, const QString &AText) {
                ++Fakes.LoadingShown;
                BoxTexts << AText;
            };
        };
    }
    // Error lines of the commands (the profile's empty action log is not one).
    int OwnErrors() const
    {
        // A line counts when it contains "Erreur" and does not mention "journal local". This way
        // the profile's empty action log does not make a clean run look failed.
        int n = 0;
        for (const QString &line : LogLines())
            n += line.contains(QStringLiteral("Erreur")) && !line.contains(QStringLiteral("journal local")) ? 1 : 0;
        return n;
    }
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
    }

    // Each call makes a fresh IMAPS session apart from the window's own sessions, so the checks
    // read what the server holds rather than what the window has cached.
    std::unique_ptr<TImapClient> Session(const QString &AUser) const
    {
        return std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false, AUser,
                                             FImap->PasswordOf(AUser));
    }
    // The entry is owned by the window state's FMailboxes, and the returned raw pointer stays
    // valid while that list holds it. When no session is given, a normal session for the user is
    // used.
    TMailboxEntry *AddAccount(const QString &AUser, std::unique_ptr<TImapClient> ASession = nullptr)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AUser + QStringLiteral("@example.org");
        entry->TenantName = QStringLiteral("IMAP");
        entry->DisplayLabel = QStringLiteral("[IMAP] ") + AUser;
        entry->ImapClient = ASession ? std::move(ASession) : Session(AUser);
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // Alice's account selected with its folder tree, Bob's account beside it
    // (on a session that can be cut when asked).
    void OpenWindow()
    {
        Create();
        Alice = AddAccount(kAlice);
        auto cut = std::make_unique<TCutSession>(FImap->Host(), FImap->ImapsPort(), true, false, kBob,
                                                 FImap->PasswordOf(kBob));
        // The raw pointer is taken before ownership moves into the entry, so tests can arm the cut
        // later through BobSession.
        BobSession = cut.get();
        Bob = AddAccount(kBob, std::move(cut));
        SelectAccountNode(*Window, Alice);
        Window->LoadFolderTree();
    }
    QTreeWidgetItem *Node(const QString &AId) const { return Window->FindFolderNodeById(AId); }
    // Selects (and so opens) the folder's node, as a click would.
    void Select(const QString &AId)
    {
        // An empty id picks the account's root node. Creating a folder there makes a top-level
        // folder.
        QTreeWidgetItem *node = AId.isEmpty() ? State().FMailboxRootNode : Node(AId);
        ASSERT_NE(node, nullptr) << AId.toStdString();
        Window->tvFolders->setCurrentItem(node);
    }
    TMainFolderCommands &Commands() { return Window->FolderCommands(); }

    QStringList ServerFolders(const QString &AUser) const
    {
        auto s = Session(AUser);
        s->Connect();
        QStringList names;
        // Folders that cannot be selected get " (noselect)", so levels that hold no mail are told
        // apart from real folders in the sorted list.
        for (const TImapFolder &f : s->ListFolders())
            names << f.Name + (f.NoSelect ? QStringLiteral(" (noselect)") : QString());
        names.sort();
        return names;
    }
    QList<TStored> Stored(const QString &AUser, const QString &AFolder) const
    {
        auto s = Session(AUser);
        s->Connect();
        QList<TStored> out;
        // An empty folder returns an empty list without fetching. Sorting by subject makes the
        // comparison ignore the order in which messages arrived on the destination.
        if (s->SelectFolder(AFolder).ExistsCount == 0)
            return out;
        for (const TImapMessageHeader &h : s->FetchMessageList(1, 0, false))
            out.append({h.Subject, h.Seen, h.InternalDate});
        std::sort(out.begin(), out.end(), [](const TStored &a, const TStored &b) { return a.Subject < b.Subject; });
        return out;
    }
    // T: two messages (one read, each with its own date), T/Sub: one, and
    // T/N/G below a level N that holds no mail.
    void SeedTree(const QString &AUser)
    {
        // T has two messages, T/Sub one and T/N/G one, four in all, which is the count the copy's
        // log line expects. N exists only as a level.
        FImap->SeedItems(AUser, QStringLiteral("T"),
                         {{Message(QStringLiteral("t1")), {QStringLiteral("\\Seen")}, QStringLiteral("02-Mar-2021 08:15:00 +0000")},
                          {Message(QStringLiteral("t2")), {}, QStringLiteral("03-Apr-2022 09:30:00 +0000")}});
        FImap->Seed(AUser, QStringLiteral("T/Sub"), Message(QStringLiteral("sub")), {QStringLiteral("\\Seen")},
                    QStringLiteral("04-May-2023 10:45:00 +0000"));
        FImap->Seed(AUser, QStringLiteral("T/N/G"), Message(QStringLiteral("grand")), {},
                    QStringLiteral("05-Jun-2024 11:00:00 +0000"));
    }
    std::unique_ptr<QMimeData> FolderDrag() const
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("application/x-tolvane-folder"), QByteArray("x"));
        return mime;
    }

    // Every message of a user's folders as "folder|Message-ID|size|hash of the bytes", sorted.
    QStringList Inventory(const QString &AUser, const QString &APrefix) const
    {
        auto s = Session(AUser);
        s->Connect();
        QStringList out;
        for (const TImapFolder &f : s->ListFolders()) {
            // Keeps the prefix folder and the folders below it, and skips levels. Names are made
            // relative to the prefix, so "T/Sub" with prefix "T" gives "/Sub" for both users and
            // their lists can be compared directly.
            if (f.NoSelect || !(f.Name == APrefix || f.Name.startsWith(APrefix + QLatin1Char('/'))))
                continue;
            if (s->SelectFolder(f.Name).ExistsCount == 0)
                continue;
            for (const TImapMessageHeader &h : s->FetchMessageList(1, 0, false)) {
                // The full bytes are hashed with SHA-256, so a copy must match byte for byte. Each
                // message is one line, so a duplicate shows up as an extra line.
                const QByteArray bytes = s->FetchMessageMimeBytes(h.Uid, QString(), 0);
                out << QStringLiteral("%1|%2|%3|%4")
                           .arg(f.Name.mid(APrefix.size()), MessageIdOfMime(bytes))
                           .arg(bytes.size())
                           .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            }
        }
        out.sort();
        return out;
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    TMailboxEntry *Alice = nullptr, *Bob = nullptr;
    TCutSession *BobSession = nullptr;
    QStringList BoxTexts;
};

TestPki::ScopedTrust *FolderCommandsDovecotTest::FTrust = nullptr;
DovecotServer *FolderCommandsDovecotTest::FImap = nullptr;

TEST_F(FolderCommandsDovecotTest, CreateRenameAndDeleteWithChildren)
{
    OpenWindow();
    Select(QString()); // the account root: a top-level folder
    // The surrounding spaces are trimmed, since the folder that appears is "Projets".
    Dialogs.AnswerInput({QStringLiteral("  Projets ")});
    Commands().CreateSubfolderMenuClick();
    Select(QStringLiteral("Projets"));
    // "Été" is stored in IMAP modified UTF-7, which is why the server lists it as
    // "Projets/&AMk-t&AOk-".
    Dialogs.AnswerInput({QStringLiteral("Été")});
    Commands().CreateSubfolderMenuClick();
    // A name with "/" is refused with a message and creates nothing, as the later folder list with
    // only two Projets entries shows.
    Dialogs.AnswerInput({QStringLiteral("a/b")});
    Dialogs.AnswerResult(mrOk);
    Commands().CreateSubfolderMenuClick();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Le nom du dossier ne peut pas contenir le caractère « / »."));
    EXPECT_EQ(ServerFolders(kAlice).filter(QStringLiteral("Projets")),
              (QStringList{"Projets", "Projets/&AMk-t&AOk-"}));
    EXPECT_EQ(LogCount(QStringLiteral("Dossier \"Été\" cree.")), 1);
    ASSERT_NE(Node(QStringLiteral("Projets/&AMk-t&AOk-")), nullptr) << "the tree was rebuilt";
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Projets")) << "and the shown folder reopened";

    // Renaming the shown folder: its children follow, it stays shown.
    FImap->Seed(kAlice, QStringLiteral("Projets/&AMk-t&AOk-/Fond"), Message(QStringLiteral("fond")));
    Window->LoadFolderTree();
    Select(QStringLiteral("Projets"));
    Dialogs.AnswerInput({QStringLiteral("Travaux")});
    Commands().RenameFolderMenuClick();
    EXPECT_EQ(ServerFolders(kAlice).filter(QStringLiteral("Travaux")),
              (QStringList{"Travaux", "Travaux/&AMk-t&AOk-", "Travaux/&AMk-t&AOk-/Fond"}));
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Travaux"));
    EXPECT_EQ(Window->tvFolders->currentItem(), Node(QStringLiteral("Travaux")));

    // Deleting a subfolder being shown opens its nearest real parent.
    Select(QStringLiteral("Travaux/&AMk-t&AOk-"));
    Dialogs.AnswerResult(mrYes);
    Commands().DeleteFolderMenuClick();
    EXPECT_EQ(ServerFolders(kAlice).filter(QStringLiteral("Travaux")), QStringList{"Travaux"})
        << "the subfolder and its own child";
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Travaux"));

    // The special folder cannot be deleted; a top-level folder shown is
    // deleted and leaves the list empty.
    Select(QStringLiteral("INBOX"));
    // mrOk only dismisses the refusal. INBOX stays on the server.
    Dialogs.AnswerResult(mrOk);
    Commands().DeleteFolderMenuClick();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("\"INBOX\" est un dossier special - impossible de le supprimer."));
    Select(QStringLiteral("Travaux"));
    Dialogs.AnswerResult(mrYes);
    Commands().DeleteFolderMenuClick();
    EXPECT_TRUE(ServerFolders(kAlice).filter(QStringLiteral("Travaux")).isEmpty());
    // Once the shown top-level folder is deleted, no folder is shown and the message list is
    // empty.
    EXPECT_TRUE(State().FCurrentFolderId.isEmpty());
    EXPECT_EQ(Window->lvMessages->Model()->LineCount(), 0);
    EXPECT_EQ(OwnErrors(), 0) << LogLines().join('\n').toStdString();
}

// Folders opened by the user stay open when a command rebuilds the tree; a
// renamed folder stays open under its new name. Every folder shows a folder
// picture, open or closed.
TEST_F(FolderCommandsDovecotTest, ExpandedFoldersStayOpenThroughCreateRenameAndDelete)
{
    FImap->Seed(kAlice, QStringLiteral("T/Sub/Deep"), Message(QStringLiteral("profond")));
    FImap->Seed(kAlice, QStringLiteral("A/B"), Message(QStringLiteral("b")));
    FImap->Seed(kAlice, QStringLiteral("T"), Message(QStringLiteral("t")));
    FImap->Seed(kAlice, QStringLiteral("T/Sub"), Message(QStringLiteral("sub")));
    FImap->Seed(kAlice, QStringLiteral("A"), Message(QStringLiteral("a")));
    FImap->Seed(kAlice, QStringLiteral("L/M"), Message(QStringLiteral("m"))); // L: a level, not a folder
    OpenWindow();
    // Expanded nodes by folder id, or by level name for a level without data.
    const auto expanded = [this] {
        QStringList ids;
        for (QTreeWidgetItemIterator it(Window->tvFolders); *it; ++it) {
            if ((*it)->type() != TFolderTreeItem::kType || !(*it)->isExpanded() || *it == State().FMailboxRootNode)
                continue;
            const auto *node = static_cast<const TFolderTreeItem *>(*it);
            ids << (node->Data ? node->Data->Id : QStringLiteral("level ") + node->LevelPath);
        }
        ids.sort();
        return ids;
    };
    for (const char *id : {"T", "T/Sub", "A"})
        Node(QString::fromLatin1(id))->setExpanded(true);
    // L has no folder id, so its node is found by its text among the root's children.
    for (int i = 0; i < State().FMailboxRootNode->childCount(); ++i)
        if (State().FMailboxRootNode->child(i)->text(0) == QStringLiteral("L"))
            State().FMailboxRootNode->child(i)->setExpanded(true);
    ASSERT_EQ(expanded(), (QStringList{"A", "T", "T/Sub", "level L"}));

    Select(QStringLiteral("A/B"));
    Dialogs.AnswerInput({QStringLiteral("Neuf")});
    Commands().CreateSubfolderMenuClick();
    ASSERT_NE(Node(QStringLiteral("A/B/Neuf")), nullptr);
    EXPECT_EQ(expanded(), (QStringList{"A", "T", "T/Sub", "level L"}));

    Select(QStringLiteral("A"));
    Dialogs.AnswerInput({QStringLiteral("U")});
    Commands().RenameFolderMenuClick();
    // Renaming A to U moves A's expanded state to U. A/B was not expanded, so nothing else
    // changes.
    EXPECT_EQ(expanded(), (QStringList{"T", "T/Sub", "U", "level L"}));
    Select(QStringLiteral("T"));
    Dialogs.AnswerInput({QStringLiteral("V")});
    Commands().RenameFolderMenuClick();
    // Renaming T to V carries the expanded child T/Sub along as V/Sub.
    EXPECT_EQ(expanded(), (QStringList{"U", "V", "V/Sub", "level L"}));
    QStringList stored = GetMailboxExpandedFolders(Alice->Email);
    stored.sort();
    // The stored set keeps plain names, and the level L is kept as "L".
    EXPECT_EQ(stored, (QStringList{"L", "U", "V", "V/Sub"})) << "the stored set follows the names";

    Select(QStringLiteral("U/B/Neuf"));
    Dialogs.AnswerResult(mrYes);
    Commands().DeleteFolderMenuClick();
    EXPECT_EQ(Node(QStringLiteral("U/B/Neuf")), nullptr);
    EXPECT_EQ(expanded(), (QStringList{"U", "V", "V/Sub", "level L"}));

    // Every item, level nodes included, must have an icon.
    for (QTreeWidgetItemIterator it(Window->tvFolders); *it; ++it)
        EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
    EXPECT_EQ(OwnErrors(), 0) << LogLines().join('\n').toStdString();
}

TEST_F(FolderCommandsDovecotTest, FoldersMoveWithinTheAccount)
{
    FImap->Seed(kAlice, QStringLiteral("A/Child"), Message(QStringLiteral("enfant")));
    FImap->Seed(kAlice, QStringLiteral("A"), Message(QStringLiteral("a")));
    FImap->CreateFolder(kAlice, QStringLiteral("B"));
    OpenWindow();
    Select(QStringLiteral("A"));
    const auto drag = FolderDrag();

    // A folder cannot go below itself.
    EXPECT_FALSE(Commands().tvFoldersDragOver(drag.get(), Window->tvFolders, Node(QStringLiteral("A"))));
    // Dropping A onto its own child moves nothing, so A/Child is still on the server afterwards.
    Commands().tvFoldersDragDrop(drag.get(), Window->tvFolders, Node(QStringLiteral("A/Child")), false);
    EXPECT_TRUE(ServerFolders(kAlice).contains(QStringLiteral("A/Child")));

    // Dragged onto B (Ctrl makes no copy of an IMAP folder): the shown folder follows.
    EXPECT_TRUE(Commands().tvFoldersDragOver(drag.get(), Window->tvFolders, Node(QStringLiteral("B"))));
    Commands().tvFoldersDragDrop(drag.get(), Window->tvFolders, Node(QStringLiteral("B")), true);
    EXPECT_EQ(ServerFolders(kAlice).filter(QRegularExpression(QStringLiteral("^B"))), (QStringList{"B", "B/A", "B/A/Child"}));
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("B/A"));
    EXPECT_EQ(Stored(kAlice, QStringLiteral("B/A/Child")).size(), 1);

    // With the destination picked: back to the top level; moving into its
    // own subfolder is refused before the question.
    TFolderNodeData a = *FolderNodeData(Node(QStringLiteral("B/A")));
    Dialogs.AnswerResult(mrOk);
    // The target B/A/Child lies below B/A itself, so the move is refused before any confirmation.
    // mrOk acknowledges that message.
    Commands().MoveOrCopyFolder(Alice, a, QStringLiteral("A"), Alice, QStringLiteral("B/A/Child"),
                                QStringLiteral("Child"), {}, false);
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Impossible de déplacer/copier un dossier dans lui-même ou l'un de ses propres sous-dossiers."));
    Dialogs.AnswerResult(mrYes);
    // An empty destination folder, labelled with the account address, means the top level of
    // Alice's account, so A/Child comes back.
    Commands().MoveOrCopyFolder(Alice, a, QStringLiteral("A"), Alice, QString(), QStringLiteral("alice@example.org"),
                                {}, false);
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Déplacer le dossier \"A\" (et tous ses sous-dossiers/emails) vers \"alice@example.org\" ?"));
    EXPECT_TRUE(ServerFolders(kAlice).contains(QStringLiteral("A/Child")));
    EXPECT_FALSE(ServerFolders(kAlice).contains(QStringLiteral("B/A")));
    EXPECT_EQ(LogCount(QStringLiteral("Dossier \"A\" déplacé vers \"alice@example.org\".")), 1);
    EXPECT_NE(Node(QStringLiteral("A/Child")), nullptr);
}

TEST_F(FolderCommandsDovecotTest, TreeCopiesAndMovesToAnotherUserKeepingMail)
{
    SeedTree(kAlice);
    FImap->CreateFolder(kBob, QStringLiteral("Dest"));
    OpenWindow();
    Select(QStringLiteral("T"));
    ASSERT_TRUE(ServerFolders(kAlice).contains(QStringLiteral("T/N (noselect)"))) << "the fixture's level without mail";
    const TFolderNodeData t = *FolderNodeData(Node(QStringLiteral("T")));
    const auto expected = [&](const QString &AFolder) { return Stored(kAlice, AFolder); };
    // The expected contents are read from Alice before any copy, so they can be compared with
    // Bob's folders afterwards.
    const QList<TStored> top = expected(QStringLiteral("T")), sub = expected(QStringLiteral("T/Sub")),
                         grand = expected(QStringLiteral("T/N/G"));
    ASSERT_EQ(top.size(), 2);

    Dialogs.AnswerResult(mrYes);
    // The last argument true makes a copy, as the "copié" log line shows. Four messages means 2 +
    // 1 + 1 across T, T/Sub and T/N/G.
    Commands().MoveOrCopyFolder(Alice, t, QStringLiteral("T"), Bob, QString(), QStringLiteral("bob@example.org"), {},
                                true);
    EXPECT_EQ(Stored(kBob, QStringLiteral("T")), top) << "read state and internal date kept";
    EXPECT_EQ(Stored(kBob, QStringLiteral("T/Sub")), sub);
    EXPECT_EQ(Stored(kBob, QStringLiteral("T/N/G")), grand) << "below the level without mail";
    EXPECT_EQ(LogCount(QStringLiteral("Dossier \"T\" copié vers \"bob@example.org\" ([IMAP] bob) - 4 message(s).")), 1);
    EXPECT_EQ(Stored(kAlice, QStringLiteral("T/N/G")), grand) << "a copy leaves the source";

    Dialogs.AnswerResult(mrYes);
    // The same node data works again because the copy left the source unchanged. This time the
    // call moves T under Bob's Dest.
    Commands().MoveOrCopyFolder(Alice, t, QStringLiteral("T"), Bob, QStringLiteral("Dest"), QStringLiteral("Dest"),
                                {QStringLiteral("Dest")}, false);
    EXPECT_EQ(Stored(kBob, QStringLiteral("Dest/T")), top);
    EXPECT_EQ(Stored(kBob, QStringLiteral("Dest/T/N/G")), grand);
    EXPECT_TRUE(ServerFolders(kAlice).filter(QRegularExpression(QStringLiteral("^T(/|$)"))).isEmpty())
        << "the source went once everything was copied";
    EXPECT_EQ(Node(QStringLiteral("T")), nullptr);
    EXPECT_TRUE(State().FCurrentFolderId.isEmpty()) << "the shown folder moved away";
    EXPECT_EQ(OwnErrors(), 0) << LogLines().join('\n').toStdString();
}

TEST_F(FolderCommandsDovecotTest, FailedCopyLeavesTheSourceWhole)
{
    SeedTree(kAlice);
    OpenWindow();
    // The first two appends pass and the third drops. Since the server comes back, the fourth
    // message still copies, which gives the logged count of 3 copied and 1 error.
    BobSession->AppendsBeforeCut = 2; // the third message cannot be copied,
    BobSession->StayDown = false;     // the server is back for the next one
    const TFolderNodeData t = *FolderNodeData(Node(QStringLiteral("T")));
    Dialogs.AnswerResult(mrYes);
    Commands().MoveOrCopyFolder(Alice, t, QStringLiteral("T"), Bob, QString(), QStringLiteral("bob@example.org"), {},
                                false);
    EXPECT_EQ(LogCount(QStringLiteral("Déplacer du dossier \"T\" incomplet : 3 message(s) copié(s), 1 erreur(s) - "
                                      "dossier source conservé par sécurité")),
              1)
        << LogLines().join('\n').toStdString();
    // The move is abandoned, so all four messages remain in Alice's three folders.
    EXPECT_EQ(Stored(kAlice, QStringLiteral("T")).size(), 2);
    EXPECT_EQ(Stored(kAlice, QStringLiteral("T/Sub")).size(), 1);
    EXPECT_EQ(Stored(kAlice, QStringLiteral("T/N/G")).size(), 1);
}

TEST_F(FolderCommandsDovecotTest, GoToFolderPagesToTheMessage)
{
    // 25 per page over 60 messages makes three pages of 25, 25 and 10.
    AppSettings::MessagesPageSize = 25;
    QList<QByteArray> messages;
    for (int n = 1; n <= 60; ++n)
        messages << Message(QStringLiteral("Message %1").arg(n, 2, 10, QLatin1Char('0')));
    const QList<quint32> uids = FImap->SeedMany(kAlice, QStringLiteral("Big"), messages);
    OpenWindow();
    Select(QStringLiteral("INBOX"));
    // A search result of message 5, on the third page of its folder.
    TMessageRow row;
    row.Mailbox = Alice;
    row.MsgId = QString::number(uids[4]);
    row.ParentFolderId = QStringLiteral("Big");
    row.Subject = QStringLiteral("Message 05");
    // The shown page is replaced by a single row pointing into Big, as a search result would be.
    // "Go to folder" then has to open Big and page until it finds that UID.
    State().FCurrentPageRows = {row};
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();

    Window->miGoToFolderClick();
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Big"));
    EXPECT_EQ(State().FCurrentPage, 3);
    ASSERT_EQ(Window->MessageList().SelectedMessageRows().size(), 1);
    EXPECT_EQ(Window->MessageList().SelectedMessageRows().front().MsgId, row.MsgId);
    EXPECT_EQ(BoxTexts.first(), QStringLiteral("Recherche du message dans le dossier..."));
    // The loading box must have been hidden as many times as it was shown.
    EXPECT_EQ(Fakes.LoadingShown, Fakes.LoadingHidden);

    // A message that is not there: every page is tried, the folder stays open.
    row.MsgId = QStringLiteral("999");
    State().FCurrentPageRows = {row};
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();
    Window->miGoToFolderClick();
    EXPECT_EQ(LogCount(QStringLiteral("Dossier ouvert, mais message non retrouve dans les 3 premiere(s) page(s) "
                                      "(environ 10000 message(s) max).")),
              1);
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Big"));
}

} // namespace

namespace {

// A right click on a folder, through the tree's own events: the node is
// selected and the menu opens beside it. TOLV_SCREENSHOT_DIR keeps a picture.
TEST_F(FolderCommandsDovecotTest, RightClickOpensTheFolderMenu)
{
    FImap->Seed(kAlice, QStringLiteral("Projets/Clients"), Message(QStringLiteral("c")));
    OpenWindow();
    Window->resize(1100, 700);
    Window->show();
    QTreeWidgetItem *node = Node(QStringLiteral("Projets/Clients"));
    ASSERT_NE(node, nullptr);
    // The parent is a level that holds no mail of its own. Expanding it makes the child visible,
    // so its rectangle is valid for the click.
    node->parent()->setExpanded(true); // a level without mail of its own
    const QRect rect = Window->tvFolders->visualItemRect(node);
    QTest::mouseClick(Window->tvFolders->viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(Window->tvFolders->currentItem(), node);
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Projets/Clients"));
    QMenu *menu = Commands().pmFolderActions;
    EXPECT_TRUE(menu->isVisible());
    // The item for emptying deleted items stays hidden on an ordinary folder.
    EXPECT_FALSE(Commands().miEmptyDeletedItems->isVisible());
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QTest::qWait(300);
        QPixmap shot = Window->grab();
        QPainter p(&shot);
        // The menu is its own popup window, so the window grab does not include it. The menu is
        // drawn in at its position mapped into the window.
        p.drawPixmap(Window->mapFromGlobal(menu->pos()), menu->grab());
        p.end();
        shot.save(dir + QStringLiteral("/folder-menu.png"));
    }
    menu->hide();
}

} // namespace

namespace {

// A tree move cut halfway by the destination's server, then run again once
// the server is back: the second run goes on in the folders the first one
// made, copies only what they lack, and removes the source once everything is
// there. While a run goes, the profile records it.
TEST_F(FolderCommandsDovecotTest, AnInterruptedTreeMoveRunAgainFinishesIt)
{
    QList<DovecotSeedItem> top;
    // Each message has its own Message-ID, so Inventory and the resumed move can match messages
    // across the two accounts.
    for (int i = 1; i <= 8; ++i)
        top.append({QStringLiteral("From: Carol <carol@example.org>\r\nSubject: m%1\r\nMessage-ID: <m%1@example.org>\r\n"
                                   "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\n\r\nCorps %1.\r\n")
                        .arg(i)
                        .toUtf8(),
                    {},
                    QString()});
    FImap->SeedItems(kAlice, QStringLiteral("T"), top);
    FImap->Seed(kAlice, QStringLiteral("T/Sub"),
                "From: a@example.org\r\nSubject: s\r\nMessage-ID: <s@example.org>\r\n\r\nSous-dossier.\r\n", {}, QString());
    const QStringList before = Inventory(kAlice, QStringLiteral("T"));
    // Eight messages in T plus one in T/Sub.
    ASSERT_EQ(before.size(), 9);
    OpenWindow();
    const TFolderNodeData t = *FolderNodeData(Node(QStringLiteral("T")));

    QStringList recorded;
    // The setting is read at every append, so the record written while the run is going can be
    // checked.
    BobSession->OnAppend = [&] {
        recorded << Window->Services().ReadSetting(QStringLiteral("App"), QStringLiteral("FolderTransferInProgress"),
                                                   QString());
    };
    // Four appends pass and the fifth drops. StayDown keeps its default of true, so Bob stays
    // unreachable and the rest of the run fails.
    BobSession->AppendsBeforeCut = 4;
    Dialogs.AnswerResult(mrYes);
    Commands().MoveOrCopyFolder(Alice, t, QStringLiteral("T"), Bob, QString(), QStringLiteral("bob@example.org"), {},
                                false);
    EXPECT_EQ(LogCount(QStringLiteral("Déplacer du dossier \"T\" incomplet : 4 message(s) copié(s), ")), 1)
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(Inventory(kAlice, QStringLiteral("T")), before) << "the source is kept whole";
    EXPECT_EQ(Inventory(kBob, QStringLiteral("T")).size(), 4);
    ASSERT_FALSE(recorded.isEmpty());
    TFolderTransferRecord record;
    ASSERT_TRUE(ReadFolderTransferRecord(recorded.first(), record)) << recorded.first().toStdString();
    EXPECT_EQ(record.Folder, "T");
    EXPECT_FALSE(record.Copy);
    EXPECT_EQ(record.SourceAccount, "alice@example.org");
    EXPECT_EQ(record.DestAccount, "bob@example.org");
    EXPECT_TRUE(Window->Services().ReadSetting("App", "FolderTransferInProgress", QString()).isEmpty())
        << "cleared when the run ended";

    // The server is back: the same move again.
    BobSession->Down = false;
    Dialogs.AnswerResult(mrYes);
    Commands().MoveOrCopyFolder(Alice, t, QStringLiteral("T"), Bob, QString(), QStringLiteral("bob@example.org"), {},
                                false);
    // Five of the nine messages are copied this time and four are found already there, so nothing
    // is duplicated.
    EXPECT_EQ(LogCount(QStringLiteral("Dossier \"T\" déplacé vers \"bob@example.org\" ([IMAP] bob) - 5 message(s) "
                                      "(4 déjà présent(s) à la destination).")),
              1)
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(Inventory(kBob, QStringLiteral("T")), before) << "every message exactly once";
    EXPECT_TRUE(ServerFolders(kAlice).filter(QRegularExpression(QStringLiteral("^T(/|$)"))).isEmpty());
    EXPECT_TRUE(Window->Services().ReadSetting("App", "FolderTransferInProgress", QString()).isEmpty());
}

// A run that the end of the process cut leaves its record: the next start
// says what it was and how to finish it, once.
TEST_F(FolderCommandsDovecotTest, ARecordLeftByACutRunIsReportedOnce)
{
    Create();
    TFolderTransferRecord record;
    record.Folder = QStringLiteral("Projets");
    record.SourceAccount = QStringLiteral("alice@example.org");
    record.DestFolder = QStringLiteral("Archives");
    record.DestAccount = QStringLiteral("bob@example.org");
    record.Started = QDateTime(QDate(2026, 12, 1), QTime(9, 30), QTimeZone::utc());
    Window->Services().WriteSetting("App", "FolderTransferInProgress", FolderTransferRecordText(record));
    // Called twice: only one log line may appear, and the setting is cleared after the first
    // report.
    Window->ReportInterruptedFolderTransfer();
    Window->ReportInterruptedFolderTransfer();
    EXPECT_EQ(LogCount(InterruptedFolderTransferLine(record)), 1) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(InterruptedFolderTransferLine(record).startsWith(
        "Déplacement du dossier \"Projets\" (alice@example.org) vers \"Archives\" (bob@example.org) interrompu le "));
    EXPECT_TRUE(Window->Services().ReadSetting("App", "FolderTransferInProgress", QString()).isEmpty());
}

} // namespace
