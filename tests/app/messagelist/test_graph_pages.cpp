// Message pages of Microsoft 365 folders in the main window against loopback
// servers: Graph pages through their continuation links (fill, empty next
// page, stale completions, filtered totals) and archive pages by offset.
#include "../mainwindow/MainWindowFixture.h"
#include "../../services/ews/EwsTestServer.h"
#include "EwsClient.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uGraphPages.h"
#include "uListCache.h"
#include "uMailboxTypes.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrlQuery>

#include <atomic>

TOLV_QT_TEST_APPLICATION();

namespace {

const QString kBox = QStringLiteral("moi@example.org");
// Shares the Graph client with kBox but has no routes of its own; it only gives the window a
// second account to switch to while a load of kBox is held.
const QString kOtherBox = QStringLiteral("autre@example.org");

// Selects AEntry in the account tree (its node carries the account).
void AddAndSelect(TfrmMain &w, TMailboxEntry &AEntry, bool ASelect = true)
{
    // The node goes at the top level of the account tree, labelled with the address.
    auto *node = new QTreeWidgetItem(w.tvMailboxes, {AEntry.Email});
    // The node stores the raw address of AEntry, so the entry must stay alive as long as the
    // window's tree; both fixtures keep their entries as members.
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&AEntry)));
    // With ASelect false the node is only added, so the account can be selected later while a load
    // of another account is still held.
    if (ASelect)
        w.SelectMailboxNode(&AEntry);
}

// Serves the inbox and archive folders of kBox from an HTTPS loopback fixture. The atomics at the
// end shape each folder, and each test sets them before it loads one.
class GraphPagesTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The manual clock is installed before anything in the window reads the time, and it is
        // removed last in TearDown.
        SetGlobalClock(&Clock);
        ResetGraphBreakers();
        // Both the Graph and the login endpoints point at the fixture, so every request the client
        // makes lands on Web.
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
        // Any token request gets a bearer token valid for 3600 seconds, so sign-in succeeds in
        // every test here.
        Web.On(QStringLiteral("POST"), QStringLiteral("/login/tenant-1/oauth2/v2.0/token"), [](const TFixtureRequest &) {
            return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"t"})");
        });
        // Both folders share Page. The folder is captured by value, so each route writes ids with
        // its own name, such as "archive-0".
        for (const QString &folder : {QStringLiteral("inbox"), QStringLiteral("archive")}) {
            Web.On(QStringLiteral("GET"), FolderPath(kBox, folder),
                   [this, folder](const TFixtureRequest &r) { return Page(r, folder); });
        }
        Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("c"), QStringLiteral("s"));
        Box.Email = kBox;
        // Box and Other share this one client.
        Box.Client = Client.get();
        Other.Email = kOtherBox;
        Other.Client = Client.get();
        // At 25 a page, the default 60 messages make pages of 25, 25 and 10.
        AppSettings::MessagesPageSize = 25;
    }
    void TearDown() override
    {
        // Accounts are released before the window is torn down. Endpoints, breakers and the clock
        // are undone afterwards, in the reverse order of SetUp.
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        SetGraphEndpoints({});
        ResetGraphBreakers();
        SetGlobalClock(nullptr);
    }

    static QString FolderPath(const QString &box, const QString &folder)
    {
        return QStringLiteral("/graph/v1.0/users/%1/mailFolders/%2/messages").arg(box, folder);
    }

    // A folder of Count messages, newest first; those whose index is in Rare
    // carry the category "Rare". Pages follow "$skip"; the list query of the
    // filtered count ($top=999) has its own answers.
    TFixtureResponse Page(const TFixtureRequest &r, const QString &folder)
    {
        // A missing $top reads as 0.
        const int top = r.QueryValue(QStringLiteral("$top")).toInt();
        // The filtered-count query is recognised by $top=999 alone, and it is not counted in
        // PageRequests.
        if (top == 999)
            return CountPage(r, folder);
        ++PageRequests;
        const int skip = r.QueryValue(QStringLiteral("$skip")).toInt();
        // From EmptyFrom on, every page is empty and carries no link.
        if (EmptyFrom >= 0 && skip >= EmptyFrom)
            return TFixtureResponse::Json(200, R"({"value": []})");
        // The announced count is always the whole folder, whatever filter the request carries.
        QByteArray body = "{\"@odata.count\": " + QByteArray::number(Count) + ", \"value\": [";
        // Count.load() gives std::min two plain ints. With skip 50, top 25 and Count 60, the loop
        // writes messages 50 to 59.
        for (int i = skip; i < std::min(Count.load(), skip + top); ++i) {
            if (i > skip)
                body += ",";
            // Odd indices are read and even ones unread; indices in Rare carry the one category.
            body += QStringLiteral(R"({"id":"%1-%2","subject":"Message %2","isRead":%3,"conversationId":"c%2",
                "receivedDateTime":"2026-12-01T10:00:00Z","parentFolderId":"%1","categories":[%4]})")
                        .arg(folder)
                        .arg(i)
                        .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(Rare.contains(i) ? QStringLiteral("\"Rare\"") : QString())
                        .toUtf8();
        }
        body += "]";
        // A link is written while messages remain, and always once EmptyFrom is set. For example,
        // with Count 25 and EmptyFrom 25, page 1 (skip 0) still links to skip 25, which comes back
        // empty.
        if (skip + top < Count || EmptyFrom >= 0)
            body += ",\"@odata.nextLink\":\"" + NextLink(folder, skip + top, top) + "\"";
        body += "}";
        return TFixtureResponse::Json(200, body);
    }
    QByteArray NextLink(const QString &folder, int skip, int top) const
    {
        // The link is an absolute URL on the fixture and always names kBox's folder.
        return Web.Url(FolderPath(kBox, folder) + QStringLiteral("?$top=%1&$skip=%2").arg(top).arg(skip)).toUtf8();
    }
    // Every count page holds two messages, one of them "Rare", and announces
    // a further page while CountPages is not reached.
    TFixtureResponse CountPage(const TFixtureRequest &r, const QString &folder)
    {
        // Count pages are numbered from 1 across the whole test.
        const int n = ++CountRequests;
        QByteArray body = R"({"value": [{"categories":["Rare"]}, {"categories":[]}])";
        // A link is written while n is below CountPages. With 3, the third page ends the chain, so
        // the filtered total is 3 pages times one "Rare" message each.
        if (n < CountPages)
            body += ",\"@odata.nextLink\":\"" + Web.Url(FolderPath(kBox, folder) + QStringLiteral("?$top=999&$skip=%1").arg(n)).toUtf8() + "\"";
        body += "}";
        return TFixtureResponse::Json(200, body);
    }

    TTestMain &Open()
    {
        // Adding and selecting the account opens it, which already shows a loading box before any
        // folder is loaded.
        Create();
        AddAndSelect(*Window, Box);
        return *Window;
    }
    void ChooseCategory(const QString &name)
    {
        // The name must be registered first. findText returns -1 for an unknown name, and
        // setCurrentIndex(-1) leaves no category chosen.
        Window->RegisterCategoryNames(name);
        Window->cboFilterCategory->setCurrentIndex(Window->cboFilterCategory->findText(name));
    }
    // Runs the held background jobs one by one, with their completions,
    // until none is left.
    void RunJobs()
    {
        // The guard of 50 rounds keeps a job that schedules further jobs from hanging the test.
        for (int guard = 0; guard < 50 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            // Pumping after each job lets its posted completion run before the next job starts.
            Pump();
        }
    }
    int Lines() const { return Window->lvMessages->Model()->LineCount(); }

    TManualClock Clock;
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    TMailboxEntry Box, Other;
    // The defaults are 60 messages, no empty page (EmptyFrom -1) and three count pages. These are
    // atomics because the route handlers read them as well as the test body.
    std::atomic<int> Count{60}, EmptyFrom{-1}, PageRequests{0}, CountRequests{0}, CountPages{3};
    // Rare is not atomic. The tests set it before the folder is loaded and only read it
    // afterwards.
    QSet<int> Rare;
};

TEST_F(GraphPagesTest, PagesFollowTheLinksBackAndForth)
{
    TTestMain &w = Open();
    const int shownByTheOpening = Fakes.LoadingShown; // the account's own opening
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    RunJobs();
    EXPECT_EQ(Lines(), 25);
    // 60 messages at 25 a page round up to 3 pages.
    EXPECT_EQ(w.lblPageInfo->text(), QStringLiteral("1/3 - 60 courriel(s)"));
    EXPECT_FALSE(w.btnPrevPage->isEnabled());
    EXPECT_TRUE(w.btnNextPage->isEnabled());
    EXPECT_EQ(LogCount(QStringLiteral("25 message(s) charge(s) - Boîte de réception (page 1). Page suivante : True")), 1);

    w.btnNextPage->click();
    RunJobs();
    w.btnNextPage->click();
    RunJobs();
    // After two next pages, page 3 starts at skip 50 and holds the last 10 messages.
    EXPECT_EQ(State().FCurrentPage, 3);
    EXPECT_EQ(Lines(), 10);
    EXPECT_FALSE(w.btnNextPage->isEnabled());
    w.btnNextPage->click(); // no link: nothing
    // No job is held, so the click started no load.
    EXPECT_TRUE(Fakes.HeldJobs.empty());

    w.btnPrevPage->click();
    RunJobs();
    EXPECT_EQ(State().FCurrentPage, 2);
    // Going back reuses the link that page 1 pointed to, so page 2 starts at message 25 again.
    EXPECT_EQ(w.lvMessages->Model()->RowAt(0).MsgId, QStringLiteral("inbox-25"));

    w.btnRefresh->click(); // the refresh returns to page 1
    RunJobs();
    EXPECT_EQ(State().FCurrentPage, 1);
    EXPECT_EQ(w.lvMessages->Model()->RowAt(0).MsgId, QStringLiteral("inbox-0"));
    // The count is taken from before the folder load, so the account's opening is left out.
    EXPECT_EQ(Fakes.LoadingShown - shownByTheOpening, 3) << "the page buttons show the loading box";
}

TEST_F(GraphPagesTest, RareCategoryFillsFromAtMostTenMorePages)
{
    // 1000 messages, with "Rare" on 4 of them far apart.
    Count = 1000;
    Rare = {3, 130, 260, 900};
    TTestMain &w = Open();
    ChooseCategory(QStringLiteral("Rare"));
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    // The count runs before LoadGraphFolder returns, ahead of any held job. Three count pages,
    // each with one "Rare" message, make the total of 3 shown in the label.
    EXPECT_EQ(CountRequests, 3) << "the filtered total is counted first";
    RunJobs();
    // Eleven raw pages of 25 cover messages 0 to 274. That finds 3, 130 and 260; message 900 lies
    // beyond the fill.
    EXPECT_EQ(PageRequests, 11) << "the page and ten more";
    QStringList ids;
    for (int i = 0; i < Lines(); ++i)
        ids.append(w.lvMessages->Model()->RowAt(i).MsgId);
    EXPECT_EQ(ids, QStringList({"inbox-3", "inbox-130", "inbox-260"}));
    // The eleventh page (skip 250) still links to skip 275, so the next-page button stays on.
    EXPECT_TRUE(w.btnNextPage->isEnabled()) << "the link after the last raw page";
    EXPECT_EQ(w.lblPageInfo->text(), QStringLiteral("1/1 - 3 courriel(s)"));
    EXPECT_EQ(LogCount(QStringLiteral("3 message(s) charge(s)")), 1) << "shown once, when the fill ends";
}

TEST_F(GraphPagesTest, FillStopsWhenTheFolderEnds)
{
    Count = 100;
    Rare = {40};
    TTestMain &w = Open();
    ChooseCategory(QStringLiteral("Rare"));
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    RunJobs();
    // Four pages of 25 reach message 99. The fourth page links to nothing, since 75 + 25 is not
    // below 100, so the fill stops with one line.
    EXPECT_EQ(PageRequests, 4);
    EXPECT_EQ(Lines(), 1);
    EXPECT_FALSE(w.btnNextPage->isEnabled());
}

TEST_F(GraphPagesTest, FilteredTotalStopsAfterThirtyCountPages)
{
    // Forty count pages are offered, but the count stops after 30.
    CountPages = 40;
    TTestMain &w = Open();
    ChooseCategory(QStringLiteral("Rare"));
    Rare = {0};
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    EXPECT_EQ(CountRequests, 30);
    RunJobs();
    // 30 found and marked as cut short gives "30+" and 2 pages of 25.
    EXPECT_EQ(w.lblPageInfo->text(), QStringLiteral("1/2 - 30+ courriel(s)"));
}

TEST_F(GraphPagesTest, EmptyNextPageGoesBackAndLeavesNextOff)
{
    Count = 25;
    EmptyFrom = 25; // page 1 announces a next page that turns out empty
    TTestMain &w = Open();
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    RunJobs();
    // Page 1 carries the link to skip 25, which returns nothing.
    ASSERT_TRUE(w.btnNextPage->isEnabled());
    w.btnNextPage->click();
    RunJobs();
    EXPECT_EQ(LogCount(QStringLiteral(
                  "Page vide renvoyee par Graph (nextLink annonce a tort) - retour a la page precedente.")),
              1);
    EXPECT_EQ(State().FCurrentPage, 1);
    EXPECT_EQ(Lines(), 25) << "page 1 again";
    EXPECT_FALSE(w.btnNextPage->isEnabled()) << "the page that had the bad link offers no next page";
    // The link stored for page 1 is emptied, as well as the button being turned off.
    EXPECT_TRUE(State().FPageLinks.value(0).isEmpty());
    const int before = PageRequests;
    w.btnNextPage->click();
    RunJobs();
    // A later click sends no further page request.
    EXPECT_EQ(PageRequests, before);
}

TEST_F(GraphPagesTest, LateCompletionsChangeNothing)
{
    TTestMain &w = Open();
    // Other joins the tree unselected, so the test can switch to it below.
    AddAndSelect(w, Other, false);

    // Another account selected meanwhile.
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    // Switching account before the job runs makes its completion stale: no lines and no load
    // message.
    w.SelectMailboxNode(&Other);
    RunJobs();
    EXPECT_EQ(Lines(), 0);
    EXPECT_EQ(LogCount(QStringLiteral("message(s) charge(s)")), 0);

    // A load cancelled meanwhile.
    w.SelectMailboxNode(&Box);
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    // The load is cancelled before its job runs; the job's completion then shows nothing.
    w.CancelListLoad();
    RunJobs();
    EXPECT_EQ(Lines(), 0);

    // Another folder opened meanwhile: only its page is shown.
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    w.LoadGraphFolder(QStringLiteral("archive"), QStringLiteral("Archives"));
    // Both loads are held, so the inbox job does run, and its page has to give way to the archive
    // one.
    ASSERT_EQ(Fakes.HeldJobs.size(), 2u);
    RunJobs();
    EXPECT_EQ(Lines(), 25);
    // The first id of the archive page shows which completion was kept.
    EXPECT_EQ(w.lvMessages->Model()->RowAt(0).MsgId, QStringLiteral("archive-0"));
    EXPECT_EQ(LogCount(QStringLiteral("message(s) charge(s)")), 1);
    // Stale jobs are counted down as well as the one that was shown.
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0) << "every job was counted down";
}

TEST_F(GraphPagesTest, FailedPageIsLoggedAndResetsTheFill)
{
    TTestMain &w = Open();
    // The inbox route answers 403 with a Graph error body instead of a page.
    Web.Script(QStringLiteral("GET"), FolderPath(kBox, QStringLiteral("inbox")),
               TFixtureResponse::Json(403, R"({"error":{"code":"ErrorAccessDenied","message":"refus"}})"));
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    RunJobs();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement messages : ")), 1);
    EXPECT_EQ(Lines(), 0);
    // A failed page leaves no fill pending.
    EXPECT_FALSE(w.GraphPages().FFillPending);
}

TEST_F(GraphPagesTest, AutomaticReloadWaitsUntilOneRowIsSelected)
{
    TTestMain &w = Open();
    w.LoadGraphFolder(QStringLiteral("inbox"), QStringLiteral("Boîte de réception"));
    RunJobs();
    // Three rows of the loaded page are selected.
    for (int line : {0, 1, 2})
        w.lvMessages->selectionModel()->select(w.lvMessages->Model()->index(line, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int before = PageRequests;
    // The deferred flag is set by hand, as if a reload had been put off.
    State().FListReloadDeferred = true;
    w.RunDeferredListReload();
    Pump();
    // With several rows selected, the deferred reload requests nothing and queues no job.
    EXPECT_EQ(PageRequests, before);
    EXPECT_TRUE(Fakes.HeldJobs.empty()) << "three rows selected: nothing reloads";
    // Leaving a single row selected lets the deferred reload run from the selection change.
    w.lvMessages->selectionModel()->select(w.lvMessages->Model()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Pump();
    RunJobs();
    EXPECT_EQ(PageRequests, before + 1) << "one row left: the inbox reloads";
    // The flag is cleared once the reload has run.
    EXPECT_FALSE(State().FListReloadDeferred);
}

// ---- Archive folders ----

QString ArchiveItems(int offset, int count)
{
    // Builds FindItem message elements for indices offset to offset + count - 1. Each id is "A<i>"
    // with change key "K<i>"; every third index has attachments, and odd indices are read.
    QString items;
    for (int i = offset; i < offset + count; ++i) {
        items += QStringLiteral("<t:Message><t:ItemId Id=\"A%1\" ChangeKey=\"K%1\"/><t:Subject>Ancien %1</t:Subject>"
                                "<t:DateTimeReceived>2019-05-01T10:00:00Z</t:DateTimeReceived>"
                                "<t:HasAttachments>%2</t:HasAttachments><t:IsRead>%3</t:IsRead></t:Message>")
                     .arg(i)
                     .arg(i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return items;
}

// Serves FindItem for an archive folder of Total messages from an EWS test server, paging by the
// view's offset.
class ArchivePagesTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        AppSettings::MessagesPageSize = 25;
        Server.On(QStringLiteral("FindItem"), [this](const TEwsCall &call) {
            const QDomElement view = call.First(QStringLiteral("IndexedPageItemView"));
            const int offset = view.attribute(QStringLiteral("Offset")).toInt();
            const int max = view.attribute(QStringLiteral("MaxEntriesReturned")).toInt();
            // Returns what is left, clamped to 0 and to the page size. Offset 50, max 25 and Total
            // 60 give 10; an offset past the end gives none.
            const int n = std::max(0, std::min(max, Total - offset));
            // IndexedPagingOffset is offset + n, which is the offset the next page asks for.
            return EwsOk(QStringLiteral("FindItem"),
                         QStringLiteral("<m:RootFolder IndexedPagingOffset=\"%1\" TotalItemsInView=\"%2\">"
                                        "<t:Items>%3</t:Items></m:RootFolder>")
                             .arg(offset + n)
                             .arg(Total)
                             .arg(ArchiveItems(offset, n)));
        });
        Box.Email = kBox;
        // The account has only an EWS client, no Graph client.
        Box.EwsClient = &Ews;
    }
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
    }

    EwsTestServer Server;
    TEwsClient Ews{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
    TMailboxEntry Box;
    int Total = 60;
};

TEST_F(ArchivePagesTest, SixtyMessagesMakeThreePages)
{
    TTestMain &w = Create();
    AddAndSelect(w, Box);
    // No jobs are run in this fixture: each page is expected in the window as soon as the call or
    // click returns.
    w.OpenEwsArchiveFolder(QStringLiteral("F-ARCH"), QStringLiteral("CK"), QStringLiteral("Archives 2019"));
    struct Step {
        int page, lines;
        bool prev, next;
    } steps[] = {{1, 25, false, true}, {2, 25, true, true}, {3, 10, true, false}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.page);
        if (s.page > 1)
            w.btnNextPage->click();
        EXPECT_EQ(State().FCurrentPage, s.page);
        EXPECT_EQ(w.lvMessages->Model()->LineCount(), s.lines);
        EXPECT_EQ(w.btnPrevPage->isEnabled(), s.prev);
        EXPECT_EQ(w.btnNextPage->isEnabled(), s.next);
        EXPECT_EQ(w.lblPageInfo->text(), QStringLiteral("%1/3 - 60 courriel(s)").arg(s.page));
    }
    // The last page starts at message 50. A row's id is the item id and the change key joined by
    // "|".
    EXPECT_EQ(w.lvMessages->Model()->RowAt(0).MsgId, QStringLiteral("A50|K50"));
    EXPECT_EQ(LogCount(QStringLiteral("10 message(s) chargé(s) - Archives 2019 (page 3, archive).")), 1);
    // The server's violations are joined into the failure message.
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ArchivePagesTest, ReadFilterKeepsMatchingRowsAndCountsTheTotal)
{
    TTestMain &w = Create();
    AddAndSelect(w, Box);
    w.cboFilterRead->setCurrentIndex(1); // unread only: the even ones
    w.OpenEwsArchiveFolder(QStringLiteral("F-ARCH"), QStringLiteral("CK"), QStringLiteral("Archives 2019"));
    // The first server page holds messages 0 to 24, and its 13 even ones are unread.
    EXPECT_EQ(w.lvMessages->Model()->LineCount(), 13);
    // The total counts the 30 unread messages among all 60, which makes 2 pages.
    EXPECT_EQ(w.lblPageInfo->text(), QStringLiteral("1/2 - 30 courriel(s)"));
    EXPECT_TRUE(w.btnNextPage->isEnabled()) << "the server's pages go on";

    // The next FindItem fails with a server fault.
    Server.Script(QStringLiteral("FindItem"), EwsFault(500, QStringLiteral("panne")));
    w.btnNextPage->click();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement messages (archive) : ")), 1);
    // The failed page is logged, and the window stays on page 1.
    EXPECT_EQ(State().FCurrentPage, 1);
}

} // namespace
