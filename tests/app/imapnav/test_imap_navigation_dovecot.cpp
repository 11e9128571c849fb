// IMAP navigation of the main window against a real Dovecot on 127.0.0.1:
// an account opened and a folder paged through the runner's spare session,
// a dropped connection between two jobs, paging by sequence numbers, the
// unread filter, the list showing each new page and filter from its first
// line, and a real folder hierarchy whose expanded folders come back after a
// restart.

#include "DovecotServer.h"
#include "MainWindowFixture.h"
#include "NavTestHelpers.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uAppSettings.h"
#include "uFolderNodeData.h"
#include "uInboxActivity.h"
#include "uListFilterBar.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

const QString kUser = QStringLiteral("alice");
const QString kAddress = QStringLiteral("alice@example.org");

QByteArray Message(int AN)
{
    return QStringLiteral("From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Message %1\r\n"
                          "Date: Tue, 1 Jul 2025 10:%2:00 +0200\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nCorps %1.\r\n")
        .arg(AN, 2, 10, QLatin1Char('0'))
        .arg(AN % 60, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

// A session that counts its connections (the spare sessions of the runner).
class TCountingSession : public TImapClient
{
public:
    using TImapClient::TImapClient;
    void Connect() override
    {
        ++Connects;
        TImapClient::Connect();
    }
    int Connects = 0;
};

class ImapNavigationDovecotTest : public MainWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        FImap->Reset(kUser);
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateImapClient = [this](const TImapAccountConfig &c) {
                auto spare = std::make_unique<TCountingSession>(c.ImapHost, quint16(c.ImapPort), c.ImapUseTls,
                                                                c.ImapUseStartTls, c.Login, c.Password);
                Spare = spare.get();
                return std::unique_ptr<TImapClient>(std::move(spare));
            };
        };
    }

    TImapAccountConfig Account() const
    {
        TImapAccountConfig a;
        a.EmailAddress = kAddress;
        a.Login = kUser;
        a.Password = FImap->PasswordOf(kUser);
        a.ImapHost = FImap->Host();
        a.ImapPort = FImap->ImapsPort();
        a.ImapUseTls = true;
        a.AuthType = QStringLiteral("password");
        return a;
    }

    // A window with the account selected, as the account loading leaves it.
    void OpenWindow()
    {
        Create();
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = kAddress;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = Account();
        const TImapAccountConfig a = Account();
        entry->ImapClient = std::make_unique<TImapClient>(a.ImapHost, quint16(a.ImapPort), true, false, a.Login,
                                                          a.Password);
        entry->ExpandedFolderIds = GetMailboxExpandedFolders(kAddress);
        Entry = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        SelectAccountNode(*Window, Entry);
    }

    // As a click on the account would: the folders on the spare session, then
    // the inbox's first page, also on it.
    void OpenAccountByClick()
    {
        ++State().FImapAsyncNav;
        ASSERT_TRUE(Window->BeginAsyncImapAccountOpen(Entry));
        --State().FImapAsyncNav;
        RunJob(); // folder list
        RunJob(); // inbox page
    }
    void ClickFolder(const QString &AFolder)
    {
        ++State().FImapAsyncNav;
        Window->LoadImapFolder(AFolder, AFolder);
        --State().FImapAsyncNav;
    }
    void RunJob()
    {
        ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
        Fakes.RunNextJob();
        Pump();
    }
    QStringList Subjects() const { return PageSubjects(Window->State().FCurrentPageRows); }
    static QStringList Expected(const QList<int> &ANumbers)
    {
        QStringList s;
        for (int n : ANumbers)
            s << QStringLiteral("Message %1").arg(n, 2, 10, QLatin1Char('0'));
        return s;
    }
    static QList<int> Range(int AFrom, int ADownTo)
    {
        QList<int> r;
        for (int n = AFrom; n >= ADownTo; --n)
            r << n;
        return r;
    }
    QTreeWidgetItem *Child(QTreeWidgetItem *AParent, const QString &ACaption) const
    {
        for (int i = 0; i < AParent->childCount(); ++i)
            if (AParent->child(i)->text(0) == ACaption)
                return AParent->child(i);
        return nullptr;
    }
    void Seed(const QString &AFolder, int ACount)
    {
        QList<QByteArray> messages;
        for (int n = 1; n <= ACount; ++n)
            messages << Message(n);
        FImap->SeedMany(kUser, AFolder, messages);
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    TMailboxEntry *Entry = nullptr;
    TCountingSession *Spare = nullptr;
};

TestPki::ScopedTrust *ImapNavigationDovecotTest::FTrust = nullptr;
DovecotServer *ImapNavigationDovecotTest::FImap = nullptr;

TEST_F(ImapNavigationDovecotTest, ClickedAccountLoadsOnTheSpareSessionAndReconnectsOnceAfterAKick)
{
    Seed(QStringLiteral("INBOX"), 30);
    OpenWindow();
    Entry->NewSinceVisitCount = 4;
    OpenAccountByClick();

    ASSERT_NE(Spare, nullptr);
    EXPECT_EQ(Subjects(), Expected(Range(30, 6))) << "the newest page, newest first";
    EXPECT_EQ(LogCount("25 message(s) chargé(s) - page 1/2 - INBOX (IMAP)."), 1);
    EXPECT_TRUE(Entry->ImapClient->LoggedIn()) << "the main session took over the spare's connection";
    EXPECT_EQ(Entry->ImapClient->SelectedFolder(), "INBOX");
    EXPECT_EQ(GetImapInboxLastVisitUid(kAddress), 31) << "UIDNEXT of the inbox opened by the click";
    EXPECT_EQ(Entry->NewSinceVisitCount, 0);
    EXPECT_EQ(Spare->Connects, 1);
    EXPECT_TRUE(Entry->ImapTrashResolved);
    EXPECT_EQ(Entry->ImapTrashName.Get(), "Trash");

    // The spare now holds the main session's former state (not connected):
    // the next job connects it, and adoption hands it the inbox connection.
    ClickFolder(QStringLiteral("Sent"));
    RunJob();
    EXPECT_EQ(Spare->Connects, 2);
    EXPECT_TRUE(Spare->LoggedIn());

    FImap->Kick(kUser); // both connections are closed by the server
    ClickFolder(QStringLiteral("INBOX"));
    RunJob();
    EXPECT_EQ(Spare->Connects, 3) << "one reconnection";
    EXPECT_EQ(Subjects().size(), 25);
    EXPECT_EQ(LogCount("Erreur chargement du dossier IMAP"), 0);
}

TEST_F(ImapNavigationDovecotTest, SixtyMessagesPageDownFromTheNewestAndTheUnreadFilterPagesItsOwnList)
{
    Seed(QStringLiteral("Archive"), 60);
    OpenWindow();
    {
        // Every sixth message read: 50 unread.
        TImapClient &s = *Entry->ImapClient;
        s.Connect();
        s.SelectFolder(QStringLiteral("Archive"));
        for (int n = 6; n <= 60; n += 6)
            s.SetSeen(QString::number(n), true);
    }
    Window->LoadImapFolder(QStringLiteral("Archive"), QStringLiteral("Archive"));
    EXPECT_TRUE(Fakes.HeldJobs.empty()) << "not a click: on the main session";
    EXPECT_EQ(Subjects(), Expected(Range(60, 36)));
    EXPECT_FALSE(Window->btnPrevPage->isEnabled());
    EXPECT_TRUE(Window->btnNextPage->isEnabled());
    Window->FetchImapPage(2);
    EXPECT_EQ(Subjects(), Expected(Range(35, 11)));
    Window->FetchImapPage(3);
    EXPECT_EQ(Subjects(), Expected(Range(10, 1)));
    EXPECT_TRUE(Window->btnPrevPage->isEnabled());
    EXPECT_FALSE(Window->btnNextPage->isEnabled());
    EXPECT_EQ(Window->lblPageInfo->text(), "3/3 - 60 courriel(s)");
    EXPECT_EQ(LogCount("10 message(s) chargé(s) - page 3/3 - Archive (IMAP)."), 1);

    {
        const QSignalBlocker quiet(Window->cboFilterRead);
        Window->cboFilterRead->setCurrentIndex(1); // "Non lus seulement"
    }
    State().FListCache.clear();
    Window->LoadImapFolder(QStringLiteral("Archive"), QStringLiteral("Archive"));
    EXPECT_TRUE(State().FListCache.isEmpty()) << "filtered pages are not kept";
    Window->FetchImapPage(2);
    QList<int> unread;
    for (int n = 60; n >= 1; --n)
        if (n % 6 != 0)
            unread << n;
    EXPECT_EQ(Subjects(), Expected(unread.mid(25, 25))) << "the 26th to 50th unread, newest first";
    EXPECT_EQ(Window->lblPageInfo->text(), "2/2 - 50 courriel(s)");
    EXPECT_FALSE(Window->btnNextPage->isEnabled());
}

// A list scrolled down (the last message of the page selected) shows the next
// page, and a filtered list, from their first message.
TEST_F(ImapNavigationDovecotTest, NewPagesAndFiltersShowTheirFirstMessageAtTheTop)
{
    Seed(QStringLiteral("Archive"), 60);
    OpenWindow();
    Window->resize(1000, 420); // fewer lines fit than a page holds
    Window->show();
    Window->LoadImapFolder(QStringLiteral("Archive"), QStringLiteral("Archive"));
    TMessageListView *list = Window->lvMessages;
    const auto scrollToLast = [&] {
        list->setCurrentIndex(list->Model()->index(list->Model()->LineCount() - 1, 0));
        list->scrollToBottom();
        Pump();
        ASSERT_GT(list->TopLine(), 0) << "the page does not fit";
    };
    const auto topSubject = [&] { return list->Model()->RowAt(list->TopLine()).Subject; };

    // A page turn goes to the account's runner when it can take it.
    const auto turn = [&](auto *AButton) {
        AButton->click();
        if (!Fakes.HeldJobs.empty())
            Fakes.RunNextJob();
        Pump();
    };

    scrollToLast();
    turn(Window->btnNextPage);
    EXPECT_EQ(list->TopLine(), 0);
    EXPECT_EQ(topSubject(), QStringLiteral("Message 35"));
    scrollToLast();
    turn(Window->btnPrevPage);
    EXPECT_EQ(topSubject(), QStringLiteral("Message 60"));

    // Scrolled by one line, then only the unread: the newest unread is first.
    list->scrollTo(list->Model()->index(1, 0), QAbstractItemView::PositionAtTop);
    Pump();
    ASSERT_EQ(list->TopLine(), 1);
    {
        const QSignalBlocker quiet(Window->cboFilterRead);
        Window->cboFilterRead->setCurrentIndex(1); // "Non lus seulement"
    }
    Window->ListFilters().FilterChanged();
    Pump();
    EXPECT_EQ(list->TopLine(), 0);
    EXPECT_EQ(topSubject(), QStringLiteral("Message 60"));

    // A re-sort keeps the message that was at the top there, also at the
    // first line.
    Window->MessageList().lvMessagesColumnClick(4); // "Sujet"
    Pump();
    const QString first = topSubject();
    Window->MessageList().lvMessagesColumnClick(4); // the other way round
    Pump();
    EXPECT_EQ(topSubject(), first);
    list->scrollTo(list->Model()->index(3, 0), QAbstractItemView::PositionAtTop);
    Pump();
    const QString top = topSubject();
    Window->ApplyMessageSort();
    Pump();
    EXPECT_EQ(topSubject(), top);

    // New mail: a reload at the first line shows it; scrolled down, the
    // list stays where the user was.
    State().FSortColumn = -1;
    Window->ApplyMessageSort();
    list->scrollToTop();
    FImap->Seed(kUser, QStringLiteral("Archive"), Message(61));
    Window->ReloadCurrentView();
    Pump();
    EXPECT_EQ(topSubject(), QStringLiteral("Message 61"));
    list->scrollTo(list->Model()->index(2, 0), QAbstractItemView::PositionAtTop);
    Pump();
    FImap->Seed(kUser, QStringLiteral("Archive"), Message(62));
    Window->ReloadCurrentView();
    Pump();
    EXPECT_EQ(topSubject(), QStringLiteral("Message 59"));
}

// SELECT commands sent on both connections of the account since the start.
int SelectsSent(const TImapClient *AMain, const TImapClient *ASpare)
{
    int n = 0;
    for (const TImapClient *c : {AMain, ASpare})
        if (c)
            for (const QString &line : c->DebugLog())
                n += line.contains(QLatin1String("IMAP > ")) && line.contains(QLatin1String(" SELECT ")) ? 1 : 0;
    return n;
}

TEST_F(ImapNavigationDovecotTest, TwentyPageTurnsSelectTheFolderOnceAndSeeNewMail)
{
    Seed(QStringLiteral("Archive"), 600);
    OpenWindow();
    ClickFolder(QStringLiteral("Archive"));
    RunJob();
    ASSERT_EQ(State().FCurrentPage, 1);
    const int selectsBefore = SelectsSent(Entry->ImapClient.get(), Spare);

    const auto expectPage = [&](int APage, int ATotal) {
        const int top = ATotal - (APage - 1) * 25;
        const QStringList subjects = Subjects();
        ASSERT_EQ(subjects.size(), 25) << "page " << APage;
        EXPECT_EQ(subjects.first(), QStringLiteral("Message %1").arg(top, 2, 10, QLatin1Char('0'))) << "page " << APage;
        EXPECT_EQ(subjects.last(), QStringLiteral("Message %1").arg(top - 24, 2, 10, QLatin1Char('0')))
            << "page " << APage;
    };
    for (int page = 2; page <= 21; ++page) {
        if (page == 12) // new mail between two turns: the next page counts from it
            FImap->Seed(kUser, QStringLiteral("Archive"), Message(601));
        Window->btnNextPage->click();
        EXPECT_EQ(State().FCurrentPage, page - 1) << "the page comes from the runner";
        RunJob();
        ASSERT_EQ(State().FCurrentPage, page);
        expectPage(page, page < 12 ? 600 : 601);
    }
    EXPECT_EQ(SelectsSent(Entry->ImapClient.get(), Spare) - selectsBefore, 1)
        << "only the runner's other connection selects the folder, once";
    EXPECT_EQ(Window->lblPageInfo->text(), "21/25 - 601 courriel(s)");
    EXPECT_EQ(LogCount("25 message(s) chargé(s) - page 21/25 - Archive (IMAP)."), 1);

    // Two quick turns: the second goes on from the first, which is dropped.
    Window->btnNextPage->click();
    Window->btnNextPage->click();
    RunJob();
    RunJob();
    EXPECT_EQ(State().FCurrentPage, 23);
    expectPage(23, 601);
    EXPECT_EQ(LogCount("page 22/25"), 0);
    Window->btnPrevPage->click();
    RunJob();
    EXPECT_EQ(State().FCurrentPage, 22);
    expectPage(22, 601);
    EXPECT_EQ(SelectsSent(Entry->ImapClient.get(), Spare) - selectsBefore, 1);
}

TEST_F(ImapNavigationDovecotTest, RealHierarchyBecomesATreeWhoseExpandedFoldersComeBackAfterARestart)
{
    for (const char *folder : {"Projets/Garonne", "R&AOk-unions", "Archives", "Archives/2025"})
        FImap->CreateFolder(kUser, QString::fromLatin1(folder));
    OpenWindow();
    OpenAccountByClick();

    QTreeWidgetItem *root = State().FMailboxRootNode;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), kAddress);
    EXPECT_TRUE(root->isExpanded());
    QTreeWidgetItem *projets = Child(root, "Projets");
    ASSERT_NE(projets, nullptr);
    EXPECT_EQ(FolderNodeData(projets), nullptr) << "a level the server cannot select opens nothing";
    QTreeWidgetItem *garonne = Child(projets, "Garonne");
    ASSERT_NE(garonne, nullptr);
    ASSERT_NE(FolderNodeData(garonne), nullptr);
    EXPECT_EQ(FolderNodeData(garonne)->Id, "Projets/Garonne");
    QTreeWidgetItem *reunions = Child(root, QStringLiteral("Réunions"));
    ASSERT_NE(reunions, nullptr);
    EXPECT_EQ(FolderNodeData(reunions)->Id, "R&AOk-unions") << "the id keeps the server's form";
    EXPECT_EQ(FolderNodeData(root)->Delimiter, "/");
    QTreeWidgetItem *inbox = Child(root, "INBOX");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(Window->tvFolders->currentItem(), inbox) << "the inbox is selected and opened";
    EXPECT_EQ(LogCount("dossier(s) IMAP chargé(s) pour alice@example.org."), 1);

    // A folder with the user's own accents opens under its encoded name.
    Window->tvFolders->setCurrentItem(reunions);
    EXPECT_EQ(State().FCurrentFolderId, "R&AOk-unions");
    EXPECT_EQ(LogCount("0 message(s) chargé(s) - page 1/1 - Réunions (IMAP)."), 1);

    Child(root, "Archives")->setExpanded(true);
    EXPECT_EQ(GetMailboxExpandedFolders(kAddress), QStringList{"Archives"});
    reunions->setExpanded(true); // no children: nothing to remember beyond the id
    reunions->setExpanded(false);
    EXPECT_EQ(GetMailboxExpandedFolders(kAddress), QStringList{"Archives"});

    // Restart: a new window and account, opened again.
    Window.reset();
    Fakes.HeldJobs.clear();
    OpenWindow();
    OpenAccountByClick();
    QTreeWidgetItem *archives = Child(State().FMailboxRootNode, "Archives");
    ASSERT_NE(archives, nullptr);
    EXPECT_TRUE(archives->isExpanded());
    EXPECT_FALSE(Child(State().FMailboxRootNode, "Projets")->isExpanded());
}

} // namespace
