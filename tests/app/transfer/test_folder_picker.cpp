// The destination folder dialog: IMAP trees as listed, Microsoft 365 folders
// loaded level by level from a loopback Graph, failures shown, the subfolder
// command, and what the dialog hands back.
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "ScriptedImapSession.h"
#include "TestPki.h"
#include "uFolderPicker.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

TOLV_QT_TEST_APPLICATION();

namespace {

// The mailbox address that every Graph fixture path is built from, and the default email of
// AddGraph, so requests from those accounts hit the handlers below.
const QString kBox = QStringLiteral("moi@example.org");

// The tree as text: one line per node, two spaces per level, "*" after a
// node that can be chosen, "<" after the selected one.
QStringList TreeLines(const QTreeWidget *ATree)
{
    QStringList lines;
    // A std::function rather than a plain lambda lets the walk call itself for children. For
    // example, a selected INBOX one level down gives "  INBOX*<". Nodes without data or with an
    // empty Id get no star: the account root, NoSelect levels and the "..." placeholder.
    std::function<void(const QTreeWidgetItem *, int)> walk = [&](const QTreeWidgetItem *n, int depth) {
        const TFolderPickerNodeData *d = TfrmFolderPicker::NodeData(n);
        lines << QString(depth * 2, QLatin1Char(' ')) + n->text(0) + (d && !d->Id.isEmpty() ? "*" : "") +
                     (ATree->currentItem() == n ? "<" : "");
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < ATree->topLevelItemCount(); ++i)
        walk(ATree->topLevelItem(i), 0);
    return lines;
}

QTreeWidgetItem *FindNode(QTreeWidget *ATree, const QString &ACaption)
{
    // The search covers every level and takes the first match, so each caption a test looks up
    // must be unique in its tree.
    const auto found = ATree->findItems(ACaption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

TImapFolder Folder(const QString &AName, const QString &ADelim, bool ANoSelect = false)
{
    TImapFolder f;
    f.Name = AName;
    f.Delimiter = ADelim;
    f.NoSelect = ANoSelect;
    return f;
}

class FolderPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseGraphFixture(Web, QStringLiteral("t"), QStringLiteral("tenant-1"));
        // The top-level listing fails with a 500 when FailListing is set. Otherwise it returns two
        // folders, an entry without an id that the expected trees never show, and one folder per
        // name created by POST, so a reload after a creation lists the new folder. A
        // childFolderCount of 1 gives the inbox its "..." placeholder; Archives, with 0, gets
        // none.
        Web.On(QStringLiteral("GET"), Users(QStringLiteral("/mailFolders")), [this](const TFixtureRequest &) {
            if (FailListing)
                return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"liste en panne"}})");
            QByteArray body = R"({"value":[
                {"id":"AAinbox","displayName":"Boîte de réception","childFolderCount":1},
                {"id":"AAarch","displayName":"Archives","childFolderCount":0},
                {"displayName":"sans id"})";
            for (const QString &n : Created)
                body += QStringLiteral(R"(,{"id":"new-%1","displayName":"%1","childFolderCount":0})").arg(n).toUtf8();
            return TFixtureResponse::Json(200, body + "]}");
        });
        Web.On(QStringLiteral("GET"), Users(QStringLiteral("/mailFolders/inbox")), [](const TFixtureRequest &) {
            // Answers with the inbox id in lower case while the listing uses "AAinbox"; the
            // expected trees still show the inbox selected.
            return TFixtureResponse::Json(200, R"({"id":"aainbox","displayName":"Boîte de réception"})");
        });
        Web.On(QStringLiteral("GET"), Users(QStringLiteral("/mailFolders/AAinbox/childFolders")),
               [this](const TFixtureRequest &) {
                   // A 404 here drives the failed-expansion test, which then clears FailChildren
                   // to check that the next expansion asks again.
                   if (FailChildren)
                       return TFixtureResponse::Json(404, R"({"error":{"code":"gone","message":"introuvable"}})");
                   return TFixtureResponse::Json(200, R"({"value":[{"id":"AAsub","displayName":"Clients"}]})");
               });
        // The wildcard takes both first-level creations and childFolders creations; the name goes
        // into Created so the next listing includes it.
        Web.On(QStringLiteral("POST"), Users(QStringLiteral("/mailFolders*")), [this](const TFixtureRequest &r) {
            Created << QString::fromUtf8(ParseJson(r.Body)["displayName"].get<std::string>().c_str());
            return TFixtureResponse::Json(201, R"({"id":"x"})");
        });
        Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("c"), QStringLiteral("s"));
    }
    void TearDown() override
    {
        LeaveGraphFixture();
    }

    static QString Users(const QString &ARest) { return QStringLiteral("/graph/v1.0/users/") + kBox + ARest; }
    // Counts recorded requests whose method and whole path match exactly, so a childFolders POST
    // is not counted as a first-level one.
    int Count(const QString &AMethod, const QString &APath) const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Method == AMethod && r.Path == APath ? 1 : 0;
        return n;
    }

    TMailboxEntry &AddGraph(const QString &AName, const QString &AEmail = kBox)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = QStringLiteral("Contoso");
        e->DisplayName = AName;
        e->Email = AEmail;
        e->Client = Client.get();
        Boxes.push_back(std::move(e));
        return *Boxes.back();
    }
    TMailboxEntry &AddImap(const QString &AName, QList<TImapFolder> AFolders)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = QStringLiteral("IMAP");
        e->DisplayName = AName;
        e->Email = AName + QStringLiteral("@imap.example");
        auto session = std::make_unique<TScriptedSession>();
        session->Folders = std::move(AFolders);
        // Sessions keeps only IMAP sessions, in the order they were added, so Sessions.at(i)
        // indexes IMAP accounts and can differ from the index in Boxes.
        Sessions.push_back(session.get());
        e->ImapClient = std::move(session);
        Boxes.push_back(std::move(e));
        return *Boxes.back();
    }

    // Members are built in declaration order and destroyed in reverse, so the trust exists before
    // Web and outlives it, and Boxes, whose entries point at Client, is destroyed before Client.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    TfrmFolderPicker::TMailboxList Boxes;
    QList<TScriptedSession *> Sessions;
    // Holds the queued answers given by AnswerResult and AnswerInput and records each message box
    // or prompt in Asked().
    TScriptedDialogs Dialogs;
    QStringList Created;
    // Switched by tests to make the listing or the children request fail on the next call.
    bool FailListing = false, FailChildren = false;
};

struct TImapTreeCase
{
    // Given to SCOPED_TRACE, so a failing expectation names its case.
    const char *Name;
    QList<TImapFolder> Folders;
    QStringList Expected;
};

TEST_F(FolderPickerTest, ImapTreesAsListed)
{
    // Case one: the NoSelect "A" has no star but still holds "B". Case two: "INBOX.Alpha" and
    // "INBOX.zeta" nest under INBOX, and siblings sort ignoring case (archive, Envoyés, INBOX).
    // Case three: with an empty delimiter "a/b" stays one node, and the lower-case "inbox" is
    // still preselected.
    const QList<TImapTreeCase> cases = {
        {"noselect level and slash delimiter",
         {Folder("INBOX", "/"), Folder("A", "/", true), Folder("A/B", "/"), Folder("Sent", "/")},
         {"dup@imap.example", "  A", "    B*", "  INBOX*<", "  Sent*"}},
        {"dot delimiter, sorted ignoring case, utf-7 decoded",
         {Folder("INBOX", "."), Folder("INBOX.zeta", "."), Folder("INBOX.Alpha", "."), Folder("Envoy&AOk-s", "."),
          Folder("archive", ".")},
         {"dup@imap.example", "  archive*", "  Envoyés*", "  INBOX*<", "    Alpha*", "    zeta*"}},
        {"no delimiter keeps the name whole", {Folder("a/b", ""), Folder("inbox", "")},
         {"dup@imap.example", "  a/b*", "  inbox*<"}},
    };
    for (const TImapTreeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared each round so the case's account is the only one and is listed without a current
        // mailbox.
        Boxes.clear();
        AddImap(QStringLiteral("dup"), c.Folders);
        TfrmFolderPicker form;
        form.SetMailboxes(&Boxes, nullptr);
        EXPECT_EQ(TreeLines(form.tvFolders), c.Expected);
    }
}

TEST_F(FolderPickerTest, NoSelectLevelCannotBeChosenAndSubfolderGivesItsPath)
{
    TMailboxEntry &box = AddImap(QStringLiteral("dup"), {Folder("INBOX", "/"), Folder("A", "/", true), Folder("A/B", "/")});
    TMailboxEntry *selected = nullptr;
    QString id, label;
    QStringList path;
    // Answers the message box the refused NoSelect level brings up.
    Dialogs.AnswerResult(mrOk);
    ActOnModal<TfrmFolderPicker>([this](TfrmFolderPicker *f) {
        EXPECT_EQ(f->windowTitle(), "Choisir un dossier de destination");
        EXPECT_EQ(f->lblMessageCount->text(), "2 message(s) à traiter");
        f->tvFolders->setCurrentItem(FindNode(f->tvFolders, "A"));
        f->btnOKClick();
        EXPECT_TRUE(f->isVisible()) << "an intermediate level is not a destination";
        // Only one message box appears: the account root below is refused silently, which the size
        // check after it confirms.
        EXPECT_EQ(Dialogs.Messages(), QStringList{"Ce dossier ne peut pas contenir de messages."})
            << "and the user is told why";
        f->tvFolders->setCurrentItem(f->FMailboxRootNode);
        f->btnOKClick();
        EXPECT_TRUE(f->isVisible()) << "nor is the account itself";
        EXPECT_EQ(Dialogs.Messages().size(), 1);
        // Double-clicking a selectable folder accepts the dialog as OK does.
        f->tvFoldersDblClick(FindNode(f->tvFolders, "B"));
    }, QStringLiteral("picker_"));
    // The text passed to Execute is shown in lblMessageCount. The id is the full IMAP name "A/B",
    // the label its last level, and the path lists each level from the account down.
    ASSERT_TRUE(TfrmFolderPicker::Execute(Boxes, &box, QStringLiteral("2 message(s) à traiter"), selected, id, label, path));
    EXPECT_EQ(selected, &box);
    EXPECT_EQ(id, "A/B");
    EXPECT_EQ(label, "B");
    EXPECT_EQ(path, QStringList({"A", "B"}));
}

TEST_F(FolderPickerTest, ImapSessionHeldOrFailingGivesAnEmptyTreeSilently)
{
    TMailboxEntry &held = AddImap(QStringLiteral("held"), {Folder("INBOX", "/")});
    // A session marked busy is not connected, and a failed connect only empties the tree; neither
    // case opens a message box.
    held.ImapOpBusy = true;
    TMailboxEntry &down = AddImap(QStringLiteral("down"), {Folder("INBOX", "/")});
    // Index 1 is the second IMAP session added, the one of "down".
    Sessions.at(1)->FailConnects = 1;
    for (TMailboxEntry *e : {&held, &down}) {
        TfrmFolderPicker form;
        form.SetMailboxes(&Boxes, e);
        EXPECT_EQ(TreeLines(form.tvFolders), QStringList{e->Email});
    }
    EXPECT_EQ(Sessions.at(0)->Connects, 0) << "a session lent to a transfer is not used";
    EXPECT_TRUE(Dialogs.Asked().empty());
}

TEST_F(FolderPickerTest, AccountsListedWithoutDisabledOnesAndCurrentPreselected)
{
    // With RestApiDisabled the account is left out of the combo box, so the box lists two
    // accounts, not three.
    TMailboxEntry &off = AddImap(QStringLiteral("off"), {Folder("INBOX", "/")});
    off.RestApiDisabled = true;
    TMailboxEntry &first = AddImap(QStringLiteral("first"), {Folder("INBOX", "/")});
    TMailboxEntry &second = AddImap(QStringLiteral("second"), {Folder("INBOX", "/")});
    TfrmFolderPicker form;
    form.SetMailboxes(&Boxes, &second);
    ASSERT_EQ(form.cboMailbox->count(), 2);
    EXPECT_EQ(form.cboMailbox->itemText(0), "[IMAP] first");
    EXPECT_EQ(form.CurrentMailbox(), &second);
    // Sessions.at(1) belongs to "first"; only the preselected "second" was connected to list its
    // folders.
    EXPECT_EQ(Sessions.at(1)->Connects, 0) << "only the preselected account is listed";
    form.SetMailboxes(&Boxes, &off);
    EXPECT_EQ(form.CurrentMailbox(), &first) << "an account that is not listed preselects the first";
    // Changing the combo box reloads the tree for that account.
    form.cboMailbox->setCurrentIndex(1);
    EXPECT_EQ(TreeLines(form.tvFolders).first(), second.Email);
}

TEST_F(FolderPickerTest, AllAccountsDisabledGiveNothingToChoose)
{
    AddGraph(QStringLiteral("Moi")).RestApiDisabled = true;
    TMailboxEntry *selected = nullptr;
    // Pre-filled so the test can check that a cancelled Execute clears every output.
    QString id = QStringLiteral("old"), label = QStringLiteral("old");
    QStringList path{QStringLiteral("old")};
    ActOnModal<TfrmFolderPicker>([](TfrmFolderPicker *f) {
        EXPECT_EQ(f->cboMailbox->count(), 0);
        EXPECT_EQ(f->tvFolders->topLevelItemCount(), 0);
        // With no account, OK keeps the dialog open and only Cancel closes it.
        f->btnOK->click();
        EXPECT_TRUE(f->isVisible());
        f->btnCancel->click();
    });
    EXPECT_FALSE(TfrmFolderPicker::Execute(Boxes, nullptr, QString(), selected, id, label, path));
    EXPECT_EQ(selected, nullptr);
    EXPECT_TRUE(id.isEmpty() && label.isEmpty() && path.isEmpty());
    EXPECT_TRUE(Web.Requests().isEmpty());
}

TEST_F(FolderPickerTest, GraphFoldersLoadLevelByLevelOnce)
{
    TMailboxEntry &box = AddGraph(QStringLiteral("Moi"));
    TfrmFolderPicker form;
    form.SetMailboxes(&Boxes, &box);
    // Only the first level is fetched; the placeholder stands for the inbox's one child until the
    // node is expanded.
    EXPECT_EQ(TreeLines(form.tvFolders),
              QStringList({kBox, "  Boîte de réception*<", "    ...", "  Archives*"}));
    QTreeWidgetItem *inbox = FindNode(form.tvFolders, "Boîte de réception");
    inbox->setExpanded(true);
    EXPECT_EQ(TreeLines(form.tvFolders),
              QStringList({kBox, "  Boîte de réception*<", "    Clients*", "  Archives*"}));
    inbox->setExpanded(false);
    // Collapsing and expanding again reuses the loaded children; the counts below show one request
    // for each level.
    inbox->setExpanded(true);
    EXPECT_EQ(Count("GET", Users("/mailFolders/AAinbox/childFolders")), 1);
    EXPECT_EQ(Count("GET", Users("/mailFolders")), 1);
    // A leaf ("Archives") has nothing to load.
    FindNode(form.tvFolders, "Archives")->setExpanded(true);
    EXPECT_EQ(Count("GET", Users("/mailFolders/AAarch/childFolders")), 0);
    // Choosing the child gives the path below the account.
    form.tvFolders->setCurrentItem(FindNode(form.tvFolders, "Clients"));
    form.btnOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectedFolderId, "AAsub");
    // The path starts below the account, one caption per level.
    EXPECT_EQ(form.SelectedFolderPath, QStringList({"Boîte de réception", "Clients"}));
}

TEST_F(FolderPickerTest, GraphFailuresAreShownAndLeaveTheTreeUsable)
{
    TMailboxEntry &box = AddGraph(QStringLiteral("Moi"));
    FailListing = true;
    Dialogs.AnswerResult(mrOk);
    {
        TfrmFolderPicker form;
        form.SetMailboxes(&Boxes, &box);
        EXPECT_EQ(TreeLines(form.tvFolders), QStringList{kBox});
    }
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtError);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith("Erreur chargement des dossiers : "));
    EXPECT_TRUE(Dialogs.Asked()[0].Text.contains("liste en panne"));

    FailListing = false;
    FailChildren = true;
    Dialogs.AnswerResult(mrOk);
    TfrmFolderPicker form;
    form.SetMailboxes(&Boxes, &box);
    QTreeWidgetItem *inbox = FindNode(form.tvFolders, "Boîte de réception");
    inbox->setExpanded(true);
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_TRUE(Dialogs.Asked()[1].Text.contains("introuvable"));
    // A failed load leaves the node collapsed, so expanding it again triggers a new request.
    EXPECT_FALSE(inbox->isExpanded());
    FailChildren = false;
    inbox->setExpanded(true);
    EXPECT_EQ(inbox->child(0)->text(0), "Clients") << "the next expansion asks again";
}

TEST_F(FolderPickerTest, SubfolderCreatedThenTreeReloadedWithInboxSelected)
{
    TMailboxEntry &box = AddGraph(QStringLiteral("Moi"));
    TfrmFolderPicker form;
    form.SetMailboxes(&Boxes, &box);
    // The form must be shown so that visualItemRect gives real geometry for the simulated clicks.
    form.show();
    const QPoint onRoot = form.tvFolders->visualItemRect(form.FMailboxRootNode).center();
    // The right button is handled (true) and selects the node under it; the left button is left to
    // the tree (false).
    ASSERT_TRUE(form.tvFoldersMouseDown(Qt::RightButton, onRoot, false));
    EXPECT_EQ(form.tvFolders->currentItem(), form.FMailboxRootNode);
    EXPECT_FALSE(form.tvFoldersMouseDown(Qt::LeftButton, onRoot, false));

    // The name is trimmed, so a blank answer sends no request and "  Projets " is sent as
    // "Projets".
    Dialogs.AnswerInput({QStringLiteral("   ")}); // blank: nothing is sent
    form.CreateSubfolderMenuClick();
    Dialogs.AnswerInput({QStringLiteral("  Projets ")});
    form.CreateSubfolderMenuClick();
    ASSERT_EQ(Count("POST", Users("/mailFolders")), 1) << "a folder of the first level";
    EXPECT_EQ(Created, QStringList{"Projets"});
    EXPECT_EQ(Dialogs.Asked()[1].Extra, QStringList{QStringLiteral("Nom du sous-dossier dans \"%1\" :").arg(kBox)});
    // After the creation the tree is loaded again from the listing, which now has "Projets", and
    // the inbox is selected again.
    EXPECT_EQ(TreeLines(form.tvFolders),
              QStringList({kBox, "  Boîte de réception*<", "    ...", "  Archives*", "  Projets*"}));

    form.tvFolders->setCurrentItem(FindNode(form.tvFolders, "Archives"));
    Dialogs.AnswerInput({QStringLiteral("Sous")});
    form.CreateSubfolderMenuClick();
    // A folder chosen as parent gets its child through that folder's childFolders path.
    EXPECT_EQ(Count("POST", Users("/mailFolders/AAarch/childFolders")), 1);

    // IMAP accounts have no such command.
    TMailboxEntry &imap = AddImap(QStringLiteral("dup"), {Folder("INBOX", "/")});
    form.SetMailboxes(&Boxes, &imap);
    // For an IMAP account the right button is not handled, so no subfolder menu appears.
    EXPECT_FALSE(form.tvFoldersMouseDown(Qt::RightButton, form.tvFolders->visualItemRect(FindNode(form.tvFolders, "INBOX")).center(), false));
}

TEST_F(FolderPickerTest, FailedCreationShowsTheErrorAndKeepsTheTree)
{
    TMailboxEntry &box = AddGraph(QStringLiteral("Moi"));
    // This handler for POST, registered after SetUp, is the one that answers the creation in this
    // test, with a 409.
    Web.On(QStringLiteral("POST"), Users(QStringLiteral("/mailFolders*")), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(409, R"({"error":{"code":"ErrorFolderExists","message":"existe déjà"}})");
    });
    TfrmFolderPicker form;
    form.SetMailboxes(&Boxes, &box);
    Dialogs.AnswerInput({QStringLiteral("Archives")});
    Dialogs.AnswerResult(mrOk);
    form.CreateSubfolderMenuClick();
    // The first entry in Asked is the name prompt and the second the error.
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(Dialogs.Asked()[1].DlgType, mtError);
    EXPECT_TRUE(Dialogs.Asked()[1].Text.startsWith("Erreur creation dossier : "));
    // One listing in total means the tree was not reloaded after the failed creation.
    EXPECT_EQ(Count("GET", Users("/mailFolders")), 1);
}

} // namespace
