// Opening the account selected in the account tree: Microsoft 365 mailboxes
// in the background against the Graph fixture, stale openings dropped, group
// nodes, and the account tree's own commands and counters.
#include "AccountsFixture.h"
#include "OrgFixture.h"
#include "QtTestApp.h"
#include "ScriptedImapSession.h"
#include "uAccountOpen.h"
#include "uAccountTree.h"
#include "uFolderNodeData.h"
#include "uFolderTree.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QSplitter>

TOLV_QT_TEST_APPLICATION();

namespace {

const QString kApp = QStringLiteral("App");

class AccountOpenTest : public AccountsTest
{
protected:
    // Tenant "Corp" with Anne and Bob, both allowed; the folder list of each
    // mailbox answers with its own folder.
    TTestMain &CreateCorp()
    {
        WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QStringLiteral("anne@corp.test;bob@corp.test"));
        WriteSetting(kApp, QStringLiteral("WizardDone"), QStringLiteral("1"));
        SaveTenantRows({Tenant(QStringLiteral("T1"), QStringLiteral("Corp"), QStringLiteral("t-corp"))});
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"), [](const TFixtureRequest &) {
            return TFixtureResponse::Json(200, R"({"value":[{"displayName":"Anne","mail":"anne@corp.test"},
                                                             {"displayName":"Bob","mail":"bob@corp.test"}]})");
        });
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/*"), [this](const TFixtureRequest &r) {
            if (r.Path.endsWith(QLatin1String("/outlook/masterCategories")))
                return r.Path.contains(QLatin1String("/anne@")) ? AnneCategories : OtherCategories;
            if (r.Path.endsWith(QLatin1String("/mailFolders/inbox")))
                return TFixtureResponse::Json(200, R"({"id":"INBOX-ID"})");
            if (r.Path.endsWith(QLatin1String("/mailFolders")))
                return FoldersAnswer;
            return TFixtureResponse::Json(404, "{}");
        });
        TTestMain &w = CreateWith([this](TMainServices &s) {
            s.ShowLoadingBox = [this](QWidget *, const QString &text) {
                ++Fakes.LoadingShown;
                Fakes.LoadingText = text;
                LoadingVisible = true;
            };
            s.HideLoadingBox = [this] {
                ++Fakes.LoadingHidden;
                LoadingVisible = false;
            };
        });
        // The account opening is under test, not the unread poll that the end
        // of loading starts: it finds one already running and waits.
        State().FUnreadCheckBusy = true;
        RunJobs();
        return w;
    }
    int MailFolderRequests(const QString &email) const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Path == QStringLiteral("/graph/v1.0/users/") + email + QStringLiteral("/mailFolders") ? 1 : 0;
        return n;
    }

    // An IMAP account beside the tenant's mailboxes, on a session without server.
    TMailboxEntry *AddImapAccount()
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = QStringLiteral("carla@imap.test");
        entry->DisplayName = QStringLiteral("Carla");
        entry->TenantName = QStringLiteral("IMAP");
        TImapAccountConfig config;
        config.EmailAddress = entry->Email;
        entry->ImapAccount = config;
        auto session = std::make_unique<TScriptedSession>();
        session->Folders = {TImapFolder{QStringLiteral("INBOX"), QStringLiteral("/"), false}};
        entry->ImapClient = std::move(session);
        TMailboxEntry *added = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        Window->RebuildMailboxTree();
        return added;
    }
    QStringList CategoryChoices() const
    {
        QStringList items;
        for (int i = 0; i < Window->cboFilterCategory->count(); ++i)
            items << Window->cboFilterCategory->itemText(i);
        return items;
    }

    TFixtureResponse FoldersAnswer = TFixtureResponse::Json(200, R"({"value":[{"id":"INBOX-ID","displayName":"Inbox"}]})");
    TFixtureResponse OtherCategories = TFixtureResponse::Json(200, R"({"value":[]})");
    TFixtureResponse AnneCategories = TFixtureResponse::Json(200, R"({"value":[
        {"displayName":"Équipe","color":"preset4"},{"displayName":"client","color":"preset0"},
        {"displayName":"Équipe","color":"preset7"},{"displayName":"","color":"preset1"},
        {"displayName":"Budget","color":"none"}]})");
    bool LoadingVisible = false;
};

TEST_F(AccountOpenTest, SecondSelectionSupersedesAGraphOpening)
{
    TTestMain &w = CreateCorp();
    ASSERT_TRUE(Fakes.HeldJobs.empty());
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    EXPECT_TRUE(LoadingVisible);
    EXPECT_EQ(Fakes.LoadingText, QStringLiteral("Chargement du compte..."));
    ASSERT_NE(State().FMailboxRootNode, nullptr);
    EXPECT_EQ(State().FMailboxRootNode->text(0), QStringLiteral("anne@corp.test"));
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("bob@corp.test")));
    EXPECT_EQ(State().FMailboxRootNode->text(0), QStringLiteral("bob@corp.test"));
    ASSERT_EQ(Fakes.HeldJobs.size(), 2u);
    EXPECT_EQ(State().FBackgroundThreadsBusy, 2);

    Fakes.RunNextJob(); // Anne's opening answers last-but-one: dropped
    Pump();
    EXPECT_TRUE(LoadingVisible) << "the newer opening owns the loading box";
    EXPECT_EQ(State().FBackgroundThreadsBusy, 1);
    Fakes.RunNextJob();
    Pump();
    EXPECT_FALSE(LoadingVisible);
    RunJobs(); // the inbox page that the opening asked for
    EXPECT_EQ(State().FBackgroundThreadsBusy, 0);
    EXPECT_EQ(MailFolderRequests(QStringLiteral("anne@corp.test")), 1);
    EXPECT_EQ(MailFolderRequests(QStringLiteral("bob@corp.test")), 1);
    EXPECT_EQ(State().FMailboxRootNode->text(0), QStringLiteral("bob@corp.test"));
    EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement des dossiers")), 0);
}

TEST_F(AccountOpenTest, GroupNodeDropsTheOpeningAndEmptiesTheView)
{
    TTestMain &w = CreateCorp();
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    State().FCurrentFolderId = QStringLiteral("x");
    const int clears = Fakes.PreviewClears;
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test"))->parent());
    EXPECT_FALSE(LoadingVisible) << "the group node hides the box of the opening in progress";
    EXPECT_EQ(w.tvFolders->topLevelItemCount(), 0);
    EXPECT_EQ(State().FMailboxRootNode, nullptr);
    EXPECT_TRUE(State().FCurrentFolderId.isEmpty());
    EXPECT_GT(Fakes.PreviewClears, clears);
    const int hidden = Fakes.LoadingHidden;
    RunJobs();
    EXPECT_EQ(Fakes.LoadingHidden, hidden) << "the dropped opening touches nothing";
    EXPECT_EQ(w.tvFolders->topLevelItemCount(), 0);
}

TEST_F(AccountOpenTest, FolderListFailureIsLoggedAndLeavesTheRoot)
{
    FoldersAnswer = TFixtureResponse::Json(403, R"({"error":{"code":"ErrorAccessDenied","message":"refus"}})");
    TTestMain &w = CreateCorp();
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement des dossiers : ")), 1);
    EXPECT_FALSE(LoadingVisible);
    ASSERT_EQ(w.tvFolders->topLevelItemCount(), 1);
    EXPECT_EQ(w.tvFolders->topLevelItem(0)->childCount(), 0);
}

TEST_F(AccountOpenTest, SelectionKeepsFiltersOfTheSameAccountAndFindsFolderNodes)
{
    TTestMain &w = CreateCorp();
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    EXPECT_EQ(w.AccountOpen().FFilterMailbox, w.FindMailboxByEmail(QStringLiteral("anne@corp.test")));

    // Folder nodes as the folder tree makes them.
    QTreeWidgetItem *root = State().FMailboxRootNode;
    auto add = [&](QTreeWidgetItem *parent, const QString &id, bool imap) {
        auto d = std::make_unique<TFolderNodeData>();
        d->Id = id;
        d->IsImap = imap;
        auto *n = new TFolderTreeItem(std::move(d));
        n->setText(0, id);
        parent->addChild(n);
        return n;
    };
    QTreeWidgetItem *inbox = add(root, QStringLiteral("INBOX"), true);
    QTreeWidgetItem *sub = add(inbox, QStringLiteral("INBOX/Projets"), true);
    QTreeWidgetItem *graph = add(root, QStringLiteral("AAMk-1"), false);
    EXPECT_EQ(w.FindTopFolderNode(QStringLiteral("aamk-1")), graph);
    EXPECT_EQ(w.FindTopFolderNode(QStringLiteral("INBOX/Projets")), nullptr) << "first level only";
    EXPECT_EQ(w.FindTopFolderNode(QString()), nullptr);
    EXPECT_EQ(w.FindImapInboxNode(), inbox);
    EXPECT_EQ(w.FindImapFolderNode(QStringLiteral("inbox/projets")), sub);
    EXPECT_EQ(w.FindImapFolderNode(QStringLiteral("AAMk-1")), nullptr) << "IMAP nodes only";
}

// The category filter offers the opened mailbox's own categories with their
// colours, and nothing of an account opened before.
TEST_F(AccountOpenTest, MasterCategoriesFillTheFilterOfTheOpenedAccountOnly)
{
    TTestMain &w = CreateCorp();
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    EXPECT_EQ(CategoryChoices(), (QStringList{QStringLiteral("Toutes"), QStringLiteral("Budget"),
                                              QStringLiteral("client"), QStringLiteral("Équipe")}))
        << "sorted, the first of a repeated name kept, unnamed ones left out";
    EXPECT_EQ(w.cboFilterCategory->currentIndex(), 0);
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("Équipe")), 0xFF70AD47u);
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("client")), 0xFFC00000u);
    EXPECT_EQ(State().FCategoryColors.value(QStringLiteral("Budget")),
              w.palette().color(QPalette::WindowText).rgba())
        << "no preset: the window's text colour";

    // A choice, then another mailbox whose list cannot be read.
    w.cboFilterCategory->setCurrentIndex(3);
    OtherCategories = TFixtureResponse::Json(403, R"({"error":{"code":"ErrorAccessDenied","message":"refus"}})");
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("bob@corp.test")));
    RunJobs();
    EXPECT_EQ(CategoryChoices(), QStringList{QStringLiteral("Toutes")});
    EXPECT_TRUE(State().FCategoryColors.isEmpty());

    // Anne again, then an IMAP account: its filter starts empty.
    AnneCategories = TFixtureResponse::Json(200, R"({"value":[{"displayName":"Équipe","color":"preset4"}]})");
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    ASSERT_EQ(CategoryChoices().size(), 2);
    w.cboFilterCategory->setCurrentIndex(1);
    TMailboxEntry *carla = AddImapAccount();
    ASSERT_TRUE(w.SelectMailboxNode(carla));
    RunJobs();
    EXPECT_EQ(w.SelectedMailboxEntry(), carla);
    EXPECT_EQ(CategoryChoices(), QStringList{QStringLiteral("Toutes")});
    EXPECT_EQ(w.cboFilterCategory->currentIndex(), 0);
    EXPECT_TRUE(State().FCategoryColors.isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Liste des categories indisponible (sera deduite des messages) : ")), 1)
        << "only the failed list is logged";
}

// A custom name goes to the organisation server of a signed-in installation,
// and so does going back to the mailbox's own name.
TEST_F(AccountOpenTest, RenamesFollowTheUserToTheOrganisationServer)
{
    OrgFixture org;
    OrgFixture::TUser user;
    user.Login = QStringLiteral("anne");
    user.Password = QStringLiteral("pw");
    user.DeviceToken = QStringLiteral("dev-1");
    org.AddUser(user);
    WriteSetting(kApp, QStringLiteral("OrgServerUrl"), org.ServerUrl());
    WriteSetting(kApp, QStringLiteral("DeviceToken"), QStringLiteral("dev-1"));
    TTestMain &w = CreateCorp();
    for (const QString &name : {QStringLiteral("Anne (travail)"), QString()}) {
        w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
        RunJobs();
        Dialogs.AnswerInput({name});
        w.AccountTree().RenameAccountMenuClick();
    }
    ASSERT_TRUE(org.WaitForLog(QStringLiteral("pushMailboxName"), 2));
    const QList<OrgFixture::TLogEntry> pushes = org.Log(QStringLiteral("pushMailboxName"));
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].Body.dump(),
              R"x({"deviceToken":"dev-1","pushMailboxName":{"mailbox":"anne@corp.test","customName":"Anne (travail)"}})x");
    EXPECT_EQ(pushes[1].Body["pushMailboxName"]["customName"], "");
}

TEST_F(AccountOpenTest, UnreadBookkeeping)
{
    TTestMain &w = CreateCorp();
    TMailboxEntry *anne = w.FindMailboxByEmail(QStringLiteral("anne@corp.test"));
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    // The inbox node that the opening made, shown.
    QTreeWidgetItem *node = w.FindTopFolderNode(QStringLiteral("INBOX-ID"));
    ASSERT_NE(node, nullptr);
    if (w.tvFolders->currentItem() != node)
        w.tvFolders->setCurrentItem(node);
    RunJobs();
    FolderNodeData(node)->UnreadCount = 1;
    FolderNodeData(node)->TotalCount = 4;

    struct Case {
        const char *what;
        int unreadBefore;
        bool search;
        int deltaUnread, deltaTotal;
        int unreadAfter, folderUnread, folderTotal;
    } cases[] = {
        {"unknown count stays unknown", -1, false, -1, 0, -1, 0, 4},
        {"read one", 3, false, -1, 0, 2, 0, 4},   // folder clamps at 0
        {"clamped at 0", 0, false, -2, -1, 0, 0, 3},
        {"search mode: account only", 5, true, 2, 0, 7, 0, 3},
        {"deleted unread", 7, false, -1, -5, 6, 0, 0},
    };
    for (const Case &c : cases) {
        anne->UnreadCount = c.unreadBefore;
        State().FIsSearchMode = c.search;
        w.AdjustUnreadCounts(c.deltaUnread, c.deltaTotal);
        EXPECT_EQ(anne->UnreadCount.load(), c.unreadAfter) << c.what;
        EXPECT_EQ(FolderNodeData(node)->UnreadCount, c.folderUnread) << c.what;
        EXPECT_EQ(FolderNodeData(node)->TotalCount, c.folderTotal) << c.what;
    }
    State().FIsSearchMode = false;
    anne->UnreadCount = 2;
    w.AdjustUnreadCounts(1, 0);
    EXPECT_EQ(NodeOf(QStringLiteral("anne@corp.test"))->text(0), QStringLiteral("Anne (3)")) << "caption refreshed";

    // Folders other than the shown one.
    anne->JunkUnreadCount = 4;
    anne->InboxRealId = QStringLiteral("INBOX-ID");
    w.AdjustMailboxUnreadForFolder(anne, QStringLiteral("inbox-id"), -1);
    w.AdjustMailboxUnreadForFolder(anne, QStringLiteral("JunkEmail"), -3);
    w.AdjustMailboxUnreadForFolder(anne, QStringLiteral("other"), -1);
    EXPECT_EQ(anne->UnreadCount.load(), 2);
    EXPECT_EQ(anne->JunkUnreadCount.load(), 1);
    EXPECT_EQ(NodeOf(QStringLiteral("anne@corp.test"))->text(0), QStringLiteral("Anne (2) (1)"));

    ASSERT_EQ(FolderNodeData(node)->UnreadCount, 1);
    w.AdjustFolderNodeCounts(anne, QStringLiteral("inbox-id"), 2, 3);
    EXPECT_EQ(FolderNodeData(node)->UnreadCount, 3);
    EXPECT_EQ(FolderNodeData(node)->TotalCount, 3);
    w.AdjustFolderNodeCounts(w.FindMailboxByEmail(QStringLiteral("bob@corp.test")), QStringLiteral("INBOX-ID"), 5, 5);
    EXPECT_EQ(FolderNodeData(node)->UnreadCount, 3) << "only for the shown account";
}

TEST_F(AccountOpenTest, FavouritesByDropAndRename)
{
    TTestMain &w = CreateCorp();
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("bob@corp.test")));
    RunJobs();
    QMimeData data;
    data.setData(QString::fromLatin1(TfrmMain::kMimeAccount), "bob@corp.test");
    auto posOf = [&](QTreeWidgetItem *n) { return w.tvMailboxes->visualItemRect(n).center(); };
    w.resize(900, 700);
    w.show();

    EXPECT_FALSE(w.AccountOpen().tvMailboxesDragOver(&data, w.tvMailboxes, posOf(NodeOf(QStringLiteral("anne@corp.test")))))
        << "outside the favourites";
    ASSERT_TRUE(w.AccountOpen().tvMailboxesDragOver(&data, w.tvMailboxes, posOf(State().FFavoritesNode)));
    EXPECT_EQ(w.AccountOpen().FMailboxDragHoverNode, State().FFavoritesNode);
    w.AccountOpen().tvMailboxesDragDrop(&data, w.tvMailboxes, posOf(State().FFavoritesNode), false);
    EXPECT_EQ(AppSettings::FavoriteMailboxes.Get(), QStringLiteral("bob@corp.test"));
    EXPECT_EQ(w.AccountOpen().FMailboxDragHoverNode, nullptr);
    EXPECT_EQ(TreeLines(w.tvMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("  Bob (?)"), QStringLiteral("Corp"),
                           QStringLiteral("  Anne (?)")}));

    // Anne dropped on Bob's favourite goes before it.
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    data.setData(QString::fromLatin1(TfrmMain::kMimeAccount), "anne@corp.test");
    w.AccountOpen().tvMailboxesDragDrop(&data, w.tvMailboxes, posOf(NodeOf(QStringLiteral("bob@corp.test"))), false);
    EXPECT_EQ(AppSettings::FavoriteMailboxes.Get(), QStringLiteral("anne@corp.test;bob@corp.test"));
    EXPECT_EQ(ReadSetting(kApp, QStringLiteral("FavoriteMailboxes"), QString()),
              QStringLiteral("anne@corp.test;bob@corp.test"));

    // Rename, then back to the own name with an empty text.
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    Dialogs.AnswerInput({QStringLiteral("  Anne (travail) ")});
    w.AccountTree().RenameAccountMenuClick();
    EXPECT_EQ(NodeOf(QStringLiteral("anne@corp.test"))->text(0), QStringLiteral("Anne (travail) (?)"));
    EXPECT_EQ(ReadSetting(QStringLiteral("MailboxCustomNames"), QStringLiteral("anne@corp.test"), QString()),
              QStringLiteral("Anne (travail)"));
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("anne@corp.test")));
    RunJobs();
    Dialogs.AnswerInput({QString()});
    w.AccountTree().RenameAccountMenuClick();
    EXPECT_EQ(NodeOf(QStringLiteral("anne@corp.test"))->text(0), QStringLiteral("Anne (?)"));
}

TEST_F(AccountOpenTest, AccountTreeAsDrawn)
{
    TImapAccountConfig imap;
    imap.DisplayName = QStringLiteral("Messagerie personnelle avec un nom beaucoup trop long pour le panneau");
    imap.EmailAddress = QStringLiteral("perso@x.test");
    imap.ImapHost = QStringLiteral("127.0.0.1");
    SaveImapAccountConfigs({imap});
    WriteSetting(kApp, QStringLiteral("FavoriteMailboxes"), QStringLiteral("bob@corp.test;perso@x.test"));
    WriteSetting(kApp, QStringLiteral("Splitter1Pos"), QStringLiteral("260"));
    TTestMain &w = CreateCorp();
    TMailboxEntry *anne = w.FindMailboxByEmail(QStringLiteral("anne@corp.test"));
    TMailboxEntry *bob = w.FindMailboxByEmail(QStringLiteral("bob@corp.test"));
    TMailboxEntry *perso = w.FindMailboxByEmail(QStringLiteral("perso@x.test"));
    anne->PollFailStreak = 1;
    anne->UnreadCount = 4;
    bob->PollOffline = true;
    perso->UnreadCount = 12;
    perso->JunkUnreadCount = 3;
    for (TMailboxEntry *e : {anne, bob, perso})
        w.RefreshMailboxNodeCaption(e);
    EXPECT_EQ(TreeLines(w.tvMailboxes),
              (QStringList{QStringLiteral("Favoris"), QStringLiteral("  Bob \u26D4"),
                           QStringLiteral("  ") + imap.DisplayName + QStringLiteral(" (12) (3)"),
                           QStringLiteral("Corp"), QStringLiteral("  Anne \u26A0")}));
    w.resize(1100, 700);
    w.show();
    Pump();
    w.Splitter1->setSizes({250, 850});
    w.tvMailboxes->setCurrentItem(NodeOf(QStringLiteral("perso@x.test")));
    Pump();
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QStringLiteral("account_tree.png"))));
        EXPECT_TRUE(w.tvMailboxes->grab().save(QDir(dir).filePath(QStringLiteral("account_tree_only.png"))));
    }
}

} // namespace
