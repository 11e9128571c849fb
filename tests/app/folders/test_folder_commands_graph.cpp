// Folder commands and the folder path of a message for a Microsoft 365
// mailbox, against a loopback Graph: emptying the deleted items page by
// page, a folder moved within the mailbox, the expansion of a folder hovered
// during a drag, folder paths built from the parent chain, and "Ouvrir le
// dossier" paging to a message.
#include "../mainwindow/MainWindowFixture.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uFolderCommands.h"
#include "uFolderNodeData.h"
#include "uFolderPath.h"
#include "uFolderTree.h"
#include "uMailboxTypes.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uSmallWindows.h"

#include <QSignalBlocker>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTreeWidget>

#include <atomic>

// Builds the Qt application object that the window and the widgets in these tests run inside.
TOLV_QT_TEST_APPLICATION();

namespace {

// The mailbox address is used in three places: as the user segment of every Graph path that Answer
// serves, as the text of the mailbox node, and as the first level of the displayed folder path.
const QString kBox = QStringLiteral("moi@example.org");

// Serves a fake Microsoft 365 mailbox through a loopback HTTPS fixture. It counts the page reads,
// DELETE calls and folder GETs, and records the move bodies, so that each test can check which
// requests the commands really sent.
class FolderCommandsGraphTest : public MainWindowTest
{
protected:
    // The Graph and login endpoints are pointed at Web and the default handler is installed before
    // the client is created. This way every request, including the token request, is answered by
    // Answer.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetGlobalClock(&Fakes.Clock);
        ResetGraphBreakers();
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
        Web.SetDefault([this](const TFixtureRequest &r) { return Answer(r); });
        Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("c"), QStringLiteral("s"));
        Box.Email = kBox;
        Box.Client = Client.get();
        Box.DisplayLabel = QStringLiteral("[Contoso] Moi");
        // "del" is the same id as the deleted items folder in the root listing. This match is what
        // makes that node, and only that node, offer the emptying of the trash.
        Box.DeletedItemsRealId = QStringLiteral("del");
        // With 25 rows per page, the 60 messages of "big" fall on three pages: m-0..m-24,
        // m-25..m-49 and m-50..m-59.
        AppSettings::MessagesPageSize = 25;
        // Graph pages load on real background threads here.
        Fakes.ExtraServices = [](TMainServices &s) { s.RunInBackground = nullptr; };
    }
    // Undoes SetUp in reverse order. The endpoints and the clock are reset only after the base
    // teardown has closed the window that may still use them.
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        SetGraphEndpoints({});
        ResetGraphBreakers();
        SetGlobalClock(nullptr);
    }

    static TFixtureResponse Json(const QString &AJson) { return TFixtureResponse::Json(200, AJson.toUtf8()); }
    // Every mailbox request must start with this prefix. Answer strips it before matching the rest
    // of the path.
    QString Users() const { return QStringLiteral("/graph/v1.0/users/") + kBox; }

    // The mailbox: the root folders, a chain of nested folders, a deleted
    // items folder of DeletedCount messages and a folder of 60 messages.
    TFixtureResponse Answer(const TFixtureRequest &r)
    {
        // Splits a path such as "/mailFolders/inbox-id/childFolders" into the id "inbox-id" and
        // the rest "/childFolders". For "/mailFolders/big" the rest is empty.
        static const QRegularExpression folderRe(QStringLiteral("^/mailFolders/([^/]+)(/.*)?$"));
        if (r.Path.endsWith(QStringLiteral("/oauth2/v2.0/token")))
            return Json(R"({"token_type":"Bearer","expires_in":3600,"access_token":"t"})");
        // Any path outside this mailbox gets a Graph-style 404 error body.
        if (!r.Path.startsWith(Users()))
            return TFixtureResponse::Json(404, R"({"error":{"code":"x","message":"inconnu"}})");
        const QString path = r.Path.mid(Users().size());
        // The root listing reads DeletedCount at request time, so the trash total follows the
        // counter. Only the inbox reports a child folder.
        if (path == QStringLiteral("/mailFolders") && r.Method == QStringLiteral("GET"))
            return Json(QStringLiteral(R"({"value":[
                {"id":"inbox-id","displayName":"Boîte de réception","childFolderCount":1,"unreadItemCount":2,"totalItemCount":9},
                {"id":"del","displayName":"Éléments supprimés","childFolderCount":0,"unreadItemCount":1,"totalItemCount":%1},
                {"id":"big","displayName":"Gros dossier","childFolderCount":0,"totalItemCount":60},
                {"id":"dest","displayName":"Classement","childFolderCount":0}]})")
                            .arg(DeletedCount.load()));
        // Every DELETE is counted. m-7 alone fails with 404, so emptying 250 messages gives 249
        // successes and 1 error.
        if (path.startsWith(QStringLiteral("/messages/")) && r.Method == QStringLiteral("DELETE")) {
            ++Deletes;
            if (path.endsWith(QStringLiteral("/m-7")))
                return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"introuvable"}})");
            return TFixtureResponse::Json(204, "");
        }
        const QRegularExpressionMatch m = folderRe.match(path);
        if (!m.hasMatch())
            return TFixtureResponse::Json(404, R"({"error":{"code":"x","message":"inconnu"}})");
        const QString id = m.captured(1), rest = m.captured(2);
        if (rest == QStringLiteral("/messages"))
            return Messages(r, id);
        // Only the inbox has a child, "sub-id". It appears in the tree only after the inbox is
        // expanded.
        if (rest == QStringLiteral("/childFolders"))
            return Json(id == QStringLiteral("inbox-id")
                            ? R"({"value":[{"id":"sub-id","displayName":"Clients","childFolderCount":0}]})"
                            : R"({"value":[]})");
        // Records "source->request body" so that a test can check both the folder moved and its
        // destinationId.
        if (rest == QStringLiteral("/move") && r.Method == QStringLiteral("POST")) {
            Moves << id + QStringLiteral("->") + QString::fromUtf8(r.Body);
            return Json(R"({"id":"moved"})");
        }
        // A bare GET of a folder is counted. The name cache test relies on this count not changing
        // on a second lookup.
        if (rest.isEmpty() && r.Method == QStringLiteral("GET")) {
            ++FolderGets;
            return Folder(id);
        }
        return TFixtureResponse::Json(404, R"({"error":{"code":"x","message":"inconnu"}})");
    }
    // Folder "lvN" has the parent "lv(N-1)", down to "lv0" below the root.
    TFixtureResponse Folder(const QString &AId)
    {
        const auto folder = [](const QString &id, const QString &name, const QString &parent) {
            return Json(QStringLiteral(R"({"id":"%1","displayName":"%2","parentFolderId":"%3"})").arg(id, name, parent));
        };
        if (AId == QStringLiteral("msgroot"))
            return folder(AId, QStringLiteral("Haut de la banque d'informations"), QString());
        // The inbox and "big" hang under "msgroot". A path for "sub-id" therefore climbs sub-id,
        // inbox-id, msgroot, and the root's name must be dropped from the shown path.
        if (AId == QStringLiteral("inbox-id") || AId == QStringLiteral("big"))
            return folder(AId, AId == QStringLiteral("big") ? QStringLiteral("Gros dossier") : QStringLiteral("Boîte de réception"),
                          QStringLiteral("msgroot"));
        if (AId == QStringLiteral("sub-id"))
            return folder(AId, QStringLiteral("Clients"), QStringLiteral("inbox-id"));
        // Builds an endless-looking chain: lv20's parent is lv19, and so on down to lv0, whose
        // parent is msgroot. This lets a test see where the parent walk stops.
        if (AId.startsWith(QStringLiteral("lv"))) {
            const int n = AId.mid(2).toInt();
            return folder(AId, QStringLiteral("Niveau %1").arg(n),
                          n == 0 ? QStringLiteral("msgroot") : QStringLiteral("lv%1").arg(n - 1));
        }
        // Unknown ids such as "gone" get ErrorItemNotFound. The folder name lookup turns that into
        // "(inconnu)".
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"introuvable"}})");
    }
    // Pages of 100 ids for the emptying ($select=id), pages by $skip for the list.
    TFixtureResponse Messages(const TFixtureRequest &r, const QString &AFolder)
    {
        // The trash holds DeletedCount messages and every other folder holds 60.
        const int count = AFolder == QStringLiteral("del") ? DeletedCount.load() : 60;
        const int top = r.QueryValue(QStringLiteral("$top")).toInt();
        const int skip = r.QueryValue(QStringLiteral("$skip")).toInt();
        // Counts each trash page read. 250 ids at 100 per page are read as skip 0, 100 and 200,
        // which makes 3 pages.
        if (AFolder == QStringLiteral("del"))
            ++DeletedPages;
        QString body = QStringLiteral(R"({"@odata.count":%1,"value":[)").arg(count);
        // Emits ids from skip up to min(count, skip+top)-1. For example, top 25 and skip 50 over
        // 60 messages gives m-50..m-59.
        for (int i = skip; i < std::min(count, skip + top); ++i)
            body += QStringLiteral(R"(%1{"id":"m-%2","subject":"Message %2","isRead":true,"parentFolderId":"%3",
                "receivedDateTime":"2026-12-01T10:00:00Z"})")
                        .arg(i > skip ? QStringLiteral(",") : QString())
                        .arg(i)
                        .arg(AFolder);
        body += QLatin1Char(']');
        // A nextLink is added only while messages remain. At skip 200 and top 100, 300 is not
        // below 250, so the paging ends.
        if (skip + top < count)
            body += QStringLiteral(R"(,"@odata.nextLink":"%1")")
                        .arg(Web.Url(Users() + QStringLiteral("/mailFolders/%1/messages?$top=%2&$skip=%3")
                                         .arg(AFolder)
                                         .arg(top)
                                         .arg(skip + top)));
        return Json(body + QLatin1Char('}'));
    }

    // Creates the window, adds a mailbox node that carries the address of Box, selects it without
    // running its handlers, and then loads the root folders from Answer.
    TTestMain &Open()
    {
        Create();
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {Box.Email});
        // The node stores a raw pointer to Box. Box is a fixture member, so it outlives the window
        // it points into.
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&Box)));
        {
            // Selected, not opened: the test drives the folders itself.
            const QSignalBlocker quiet(Window->tvMailboxes);
            Window->SelectMailboxNode(&Box);
        }
        Window->LoadFolderTree();
        return *Window;
    }
    // Returns null for a folder not loaded into the tree, such as "sub-id" before the inbox is
    // expanded.
    QTreeWidgetItem *Node(const QString &AId) const { return Window->FindFolderNodeById(AId); }
    TMainFolderCommands &Commands() { return Window->FolderCommands(); }
    // Selects the node without opening a list.
    void Focus(const QString &AId)
    {
        const bool refreshing = State().FFolderTreeRefreshing;
        State().FFolderTreeRefreshing = true;
        Window->tvFolders->setCurrentItem(Node(AId));
        State().FFolderTreeRefreshing = refreshing;
    }

    // Declared before Web, so the trust is constructed first and destroyed last.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    TMailboxEntry Box;
    // These counters are atomic because Answer can run on the background threads that load Graph
    // pages.
    std::atomic<int> DeletedCount{250}, DeletedPages{0}, Deletes{0}, FolderGets{0};
    QStringList Moves;
};

TEST_F(FolderCommandsGraphTest, EmptyingTheDeletedItemsReadsThreePagesAndCountsAFailure)
{
    TTestMain &w = Open();
    Focus(QStringLiteral("del"));
    // Queues Yes for the confirmation that the emptying asks before deleting.
    Dialogs.AnswerResult(mrYes);
    Commands().EmptyDeletedItemsMenuClick();
    // 250 ids at 100 per page are read in three requests, and then each id is deleted on its own.
    EXPECT_EQ(DeletedPages, 3);
    EXPECT_EQ(Deletes, 250) << "one by one";
    EXPECT_EQ(LogCount(QStringLiteral("Erreur suppression définitive du message m-7 : ")), 1);
    EXPECT_EQ(LogCount(QStringLiteral(
                  "Corbeille \"Éléments supprimés\" vidée : 249 message(s) supprimé(s) définitivement, 1 erreur(s).")),
              1);
    // After the emptying, the trash node shows zero unread and zero total.
    EXPECT_EQ(Node(QStringLiteral("del"))->text(0), QStringLiteral("Éléments supprimés (0/0)"));
    // Every loading indicator that was shown was hidden again, including on the path where a
    // delete failed.
    EXPECT_EQ(Fakes.LoadingShown, Fakes.LoadingHidden);

    // Only the deleted items offer it; a No changes nothing.
    Focus(QStringLiteral("big"));
    // With "big" focused, the command neither asks nor deletes. Only the two trash attempts appear
    // among the questions counted below.
    Commands().EmptyDeletedItemsMenuClick();
    Focus(QStringLiteral("del"));
    Dialogs.AnswerResult(mrNo);
    Commands().EmptyDeletedItemsMenuClick();
    EXPECT_EQ(Deletes, 250);
    // The two questions are the Yes for the first emptying and the No for the last one. The No
    // sent no DELETE.
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
    (void)w;
}

TEST_F(FolderCommandsGraphTest, FolderMovesWithinTheMailboxByDragAndByPicker)
{
    TTestMain &w = Open();
    Focus(QStringLiteral("big"));
    QMimeData drag;
    // The folder drag format carries the source folder's id, here "big".
    drag.setData(QStringLiteral("application/x-tolvane-folder"), "big");
    ASSERT_TRUE(Commands().tvFoldersDragOver(&drag, w.tvFolders, Node(QStringLiteral("dest"))));
    Dialogs.AnswerResult(mrYes);
    Commands().tvFoldersDragDrop(&drag, w.tvFolders, Node(QStringLiteral("dest")), false);
    // Exactly one move POST reached the server. Its recorded text holds the source id and the
    // destination id from the JSON body.
    ASSERT_EQ(Moves.size(), 1);
    EXPECT_TRUE(Moves[0].startsWith(QStringLiteral("big->"))) << Moves[0].toStdString();
    EXPECT_TRUE(Moves[0].contains(QStringLiteral("\"destinationId\":\"dest\""))) << Moves[0].toStdString();
    EXPECT_EQ(LogCount(QStringLiteral("Dossier \"Gros dossier\" déplacé vers \"Classement\".")), 1);

    // Into its own subfolder: refused before the question.
    const TFolderNodeData inbox = *FolderNodeData(Node(QStringLiteral("inbox-id")));
    // Queues OK for the refusal message, which is shown instead of a yes/no question.
    Dialogs.AnswerResult(mrOk);
    // The destination id differs in case from the served "sub-id", and "sub-id" is not even in the
    // tree yet. The move is still refused, and no second POST is recorded.
    Commands().MoveOrCopyFolder(&Box, inbox, inbox.DisplayName, &Box, QStringLiteral("SUB-ID"), QStringLiteral("Clients"),
                                {}, false);
    EXPECT_EQ(Moves.size(), 1);
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Impossible de déplacer/copier un dossier dans lui-même ou l'un de ses propres sous-dossiers."));
}

TEST_F(FolderCommandsGraphTest, HoveredFolderExpandsAfterSevenHundredMilliseconds)
{
    TTestMain &w = Open();
    QTreeWidgetItem *inbox = Node(QStringLiteral("inbox-id"));
    ASSERT_FALSE(inbox->isExpanded());
    QMimeData drag;
    drag.setData(QStringLiteral("application/x-tolvane-folder"), "x");
    // The first hover over the inbox starts the wait. 650 ms later it is still not expanded.
    Commands().tvFoldersDragOver(&drag, w.tvFolders, inbox);
    Fakes.Clock.Advance(650);
    Commands().tvFoldersDragOver(&drag, w.tvFolders, inbox);
    EXPECT_FALSE(inbox->isExpanded());
    // At 750 ms in total the 700 ms limit has passed. Expanding the inbox fetches its
    // childFolders, which adds "sub-id".
    Fakes.Clock.Advance(100);
    Commands().tvFoldersDragOver(&drag, w.tvFolders, inbox);
    EXPECT_TRUE(inbox->isExpanded());
    EXPECT_NE(Node(QStringLiteral("sub-id")), nullptr) << "its children were loaded";

    // Leaving the node restarts the wait.
    Commands().tvFoldersDragOver(&drag, w.tvFolders, Node(QStringLiteral("big")));
    inbox->setExpanded(false);
    Commands().tvFoldersDragOver(&drag, w.tvFolders, inbox);
    Fakes.Clock.Advance(100);
    Commands().tvFoldersDragOver(&drag, w.tvFolders, inbox);
    EXPECT_FALSE(inbox->isExpanded());
}

TEST_F(FolderCommandsGraphTest, FolderPathsLeaveOutTheRootStopAtTenLevelsAndCacheUnknownNames)
{
    TTestMain &w = Open();
    TMainFolderPath &path = w.FolderPath();
    // The walk goes from sub-id up through inbox-id to msgroot. The root's name "Haut de la banque
    // d'informations" is left out of the result.
    EXPECT_EQ(path.GraphFolderPathNames(QStringLiteral("sub-id"), &Box),
              (QStringList{"Boîte de réception", "Clients"}));
    // From lv20 the walk stops after ten ids. It keeps the ten nearest, lv11 through lv20, ordered
    // from the top down.
    const QStringList chain = path.GraphFolderIdChain(QStringLiteral("lv20"), &Box);
    EXPECT_EQ(chain.size(), 10);
    EXPECT_EQ(chain.front(), QStringLiteral("lv11"));
    EXPECT_EQ(chain.back(), QStringLiteral("lv20"));

    EXPECT_EQ(path.FolderDisplayName(QStringLiteral("gone"), &Box), QStringLiteral("(inconnu)"));
    // The first lookup of "gone" issued a folder GET and cached "(inconnu)". The second lookup
    // must not raise FolderGets.
    const int gets = FolderGets;
    EXPECT_EQ(path.FolderDisplayName(QStringLiteral("gone"), &Box), QStringLiteral("(inconnu)"));
    EXPECT_EQ(FolderGets, gets) << "cached";
    // Without an account there is nothing to ask, so nothing is stored in FFolderNameCache.
    EXPECT_EQ(path.FolderDisplayName(QStringLiteral("other"), nullptr), QStringLiteral("(inconnu)"));
    EXPECT_FALSE(State().FFolderNameCache.contains(QStringLiteral("other"))) << "not cached without an account";

    // "Chemin du dossier" of a message of the inbox's subfolder.
    TMessageRow row;
    row.Mailbox = &Box;
    row.MsgId = QStringLiteral("m-1");
    row.ParentFolderId = QStringLiteral("sub-id");
    // A single row placed in the page by hand; its parent folder is the subfolder of the inbox.
    State().FCurrentPageRows = {row};
    w.ApplyMessageSort();
    w.lvMessages->selectAll();
    QString shown;
    // Reads the path field of the popup when it opens and closes the popup, so that the trigger
    // below returns.
    ActOnModal<TfrmFolderPathPopup>([&](TfrmFolderPathPopup *p) {
        shown = p->edtPath->text();
        p->accept();
    }, QStringLiteral("path-"));
    w.miFolderPathCtx->trigger(); // the list's context item
    // The path is the mailbox address followed by the folder names, joined with "/".
    EXPECT_EQ(shown, QStringLiteral("moi@example.org/Boîte de réception/Clients"));
}

TEST_F(FolderCommandsGraphTest, GoToFolderWaitsForEachPageUntilTheMessage)
{
    TTestMain &w = Open();
    TMessageRow row;
    row.Mailbox = &Box;
    row.MsgId = QStringLiteral("m-55");
    row.ParentFolderId = QStringLiteral("big");
    State().FCurrentPageRows = {row};
    w.ApplyMessageSort();
    w.lvMessages->selectAll();
    w.miGoToFolderClick();
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("big"));
    // m-55 is not on page 1 (m-0..m-24) or page 2 (m-25..m-49). It is found on page 3
    // (m-50..m-59), which stays loaded with it selected.
    EXPECT_EQ(State().FCurrentPage, 3);
    ASSERT_EQ(w.MessageList().SelectedMessageRows().size(), 1);
    EXPECT_EQ(w.MessageList().SelectedMessageRows().front().MsgId, QStringLiteral("m-55"));
    EXPECT_EQ(w.tvFolders->currentItem(), Node(QStringLiteral("big")));

    // A folder below a folder never expanded is reached through its parent.
    row.MsgId = QStringLiteral("m-0");
    row.ParentFolderId = QStringLiteral("sub-id");
    State().FCurrentPageRows = {row};
    w.ApplyMessageSort();
    w.lvMessages->selectAll();
    w.miGoToFolderCtx->trigger(); // the list's context item
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("sub-id"));
    EXPECT_EQ(w.MessageList().SelectedMessageRows().front().MsgId, QStringLiteral("m-0"));
}

} // namespace

namespace {

TEST_F(FolderCommandsGraphTest, ContextMenuFollowsTheNodeAndTheDeleteKeyAsks)
{
    TTestMain &w = Open();
    // An archive root as the account opening adds it for an archive mailbox.
    auto archive = std::make_unique<TFolderNodeData>();
    archive->Id = QStringLiteral("archivemsgfolderroot");
    archive->DisplayName = QStringLiteral("[Archives]");
    archive->IsEws = true;
    auto *archiveNode = new TFolderTreeItem(std::move(archive));
    archiveNode->setText(0, QStringLiteral("[Archives]"));
    State().FMailboxRootNode->addChild(archiveNode);

    struct TCase
    {
        QTreeWidgetItem *Node;
        bool Rename, Delete, Move, Empty;
    };
    TMainFolderCommands &c = Commands();
    // Each row gives the node, the expected enabled state of rename, delete and move, and whether
    // the emptying entry and its separator are visible. Only the trash shows the emptying entry,
    // and the trash cannot be deleted.
    const TCase cases[] = {
        {Node(QStringLiteral("big")), true, true, true, false},
        {Node(QStringLiteral("del")), true, false, true, true}, // a special folder, the trash
        {State().FMailboxRootNode, false, false, false, false},
        {archiveNode, false, false, false, false},
    };
    for (const TCase &k : cases) {
        // A mouse down on a node also makes it the current item. The context menu state is then
        // read for that node.
        c.tvFoldersMouseDown(k.Node, QPoint(), false);
        const std::string what = k.Node->text(0).toStdString();
        EXPECT_EQ(w.tvFolders->currentItem(), k.Node) << what;
        EXPECT_TRUE(c.miCreateSubfolder->isEnabled()) << what;
        EXPECT_EQ(c.miRenameFolder->isEnabled(), k.Rename) << what;
        EXPECT_EQ(c.miDeleteFolder->isEnabled(), k.Delete) << what;
        EXPECT_EQ(c.miMoveFolder->isEnabled(), k.Move) << what;
        EXPECT_EQ(c.miEmptyDeletedItems->isVisible(), k.Empty) << what;
        EXPECT_EQ(c.miEmptySep->isVisible(), k.Empty) << what;
    }

    Focus(QStringLiteral("big"));
    Dialogs.AnswerResult(mrNo);
    // A plain Delete is handled and asks, and the queued No keeps the folder. Shift+Delete is not
    // handled and asks nothing, so only one question is recorded.
    EXPECT_TRUE(c.tvFoldersKeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_FALSE(c.tvFoldersKeyDown(Qt::Key_Delete, Qt::ShiftModifier));
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Supprimer le dossier \"Gros dossier\", tous ses sous-dossiers et les emails qu'ils contiennent ?"));
}

} // namespace
