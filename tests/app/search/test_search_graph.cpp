// The search of a Microsoft 365 account against a loopback Graph: one request
// per search, scoped to the folder shown or to the whole mailbox of the
// selected or of another account, the read choice passed as a filter, the
// term sent as text only, and the hits shown as one page. Then the search of
// an archive folder against the loopback EWS peer.

#include "../../services/ews/EwsTestServer.h"
#include "EwsClient.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "MainWindowFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uClock.h"
#include "uMailboxTypes.h"
#include "uMessageSearch.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>

#include <QSignalBlocker>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <mutex>

// Tests the window's search against a loopback HTTPS fixture serving Graph routes and against an
// EWS test server. SearchGraphTest gives two accounts one shared Graph client, records under a
// mutex each GET whose path ends in /messages, and its Search helper clears that record, picks the
// account, types the term and clicks, then expects exactly one request to have been made.
// SearchUndoGraphTest routes every method to a small in-memory store that serves folder listings
// and moves, so a delete and its undo can be followed through the ids. ArchiveSearchTest records
// FindItem query strings and always answers thirty items.
TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kBox = QStringLiteral("moi@example.org");
const QString kOtherBox = QStringLiteral("autre@example.org");

class SearchGraphTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The manual clock is installed for the whole window and removed last in TearDown.
        SetGlobalClock(&Clock);
        UseGraphFixture(Web, QStringLiteral("t"), QStringLiteral("tenant-1"));
        Web.On("GET", "/graph/v1.0/users/*", [this](const TFixtureRequest &r) {
            // Only paths ending in /messages are recorded, so the account's other reads do not
            // count as searches.
            if (r.Path.endsWith(QLatin1String("/messages"))) { // the searches, not the account's other reads
                std::lock_guard<std::mutex> lock(Mutex);
                Searches.append(r);
            }
            // Every answer holds two messages plus a next link; the tests expect the window to
            // show them as one page anyway.
            return TFixtureResponse::Json(
                200, R"({"value": [
                    {"id":"m1","subject":"Devis A","isRead":false,"conversationId":"c1",
                     "receivedDateTime":"2026-12-01T10:00:00Z","parentFolderId":"f1"},
                    {"id":"m2","subject":"Devis B","isRead":true,"conversationId":"c2",
                     "receivedDateTime":"2026-12-02T10:00:00Z","parentFolderId":"f1"}],
                    "@odata.nextLink": "https://example.invalid/next"})");
        });
        // Both entries point at this one client; the fixture owns it and the entries only borrow
        // it.
        Client = std::make_unique<TGraphClient>("tenant-1", "c", "s");
        Create();
        Box = Add(kBox, "Moi");
        Other = Add(kOtherBox, "Autre");
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {kBox});
        // The node carries the entry's pointer in kNodeEntryRole, which is how the window maps the
        // node back to Box.
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(Box)));
        {
            // Selected, not opened: the test drives the folders itself.
            const QSignalBlocker quiet(Window->tvMailboxes);
            // The blocker lasts only for this block, so later changes in tvMailboxes signal again.
            Window->SelectMailboxNode(Box);
        }
        Window->FillSearchMailboxes();
        // No folder is opened, so the folder shown is set by hand: the id "f1" feeds the
        // folder-scope path and "Clients" the label.
        State().FCurrentFolderId = "f1";
        State().FCurrentFolderLabel = "Clients";
    }
    void TearDown() override
    {
        // Accounts are released before the base teardown, then the fixture and the clock are left,
        // in reverse order of SetUp.
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        LeaveGraphFixture();
        SetGlobalClock(nullptr);
    }

    TMailboxEntry *Add(const QString &AEmail, const QString &AName)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->TenantName = "Contoso";
        entry->DisplayLabel = MailboxDisplayLabel("Contoso", AName, AEmail);
        entry->Client = Client.get();
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // Searches ATerm with AEntry chosen and returns the one request it made.
    TFixtureRequest Search(TMailboxEntry *AEntry, const QString &ATerm)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Searches.clear();
        }
        Window->SelectSearchMailbox(AEntry);
        Window->edtSearch->setText(ATerm);
        Window->btnSearchClick();
        std::lock_guard<std::mutex> lock(Mutex);
        EXPECT_EQ(Searches.size(), 1);
        // If no request was made, value(0) returns an empty request, so the caller's checks fail
        // instead of crashing.
        return Searches.value(0);
    }

    TManualClock Clock;
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    TMailboxEntry *Box = nullptr, *Other = nullptr;
    std::mutex Mutex;
    QList<TFixtureRequest> Searches;
};

TEST_F(SearchGraphTest, ScopeAccountAndTermOfTheRequest)
{
    struct TCase
    {
        const char *Name;
        bool Other;
        bool CurrentFolder;
        const char *Path;
        const char *Label;
        bool Cross;
    };
    const TCase cases[] = {
        {"folder shown", false, true, "/graph/v1.0/users/moi@example.org/mailFolders/f1/messages",
         "Recherche : \"devis\" (dossier \"Clients\")", false},
        {"whole mailbox", false, false, "/graph/v1.0/users/moi@example.org/messages",
         "Recherche : \"devis\" (tout le compte)", false},
        // Another account: its whole mailbox, whatever the check box says.
        {"other account", true, true, "/graph/v1.0/users/autre@example.org/messages",
         "Recherche : \"devis\" (tout le compte, [Contoso] Autre <autre@example.org>)", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each search replaces the label with its own, so it is reset to the folder's name before
        // every case.
        State().FCurrentFolderLabel = "Clients";
        Window->chkSearchCurrentFolder->setChecked(c.CurrentFolder);
        // The other account's case keeps the check box on, to show that the box is ignored for
        // another account.
        const TFixtureRequest request = Search(c.Other ? Other : Box, "devis");
        EXPECT_EQ(request.Path, c.Path);
        EXPECT_EQ(request.QueryValue("$search"), "\"devis\"");
        EXPECT_EQ(request.QueryValue("$top"), "25");
        EXPECT_EQ(State().FCurrentFolderLabel, c.Label);
        EXPECT_EQ(State().FIsCrossMailboxSearch, c.Cross);
        EXPECT_TRUE(State().FIsSearchMode);
        ASSERT_EQ(State().FCurrentPageRows.size(), 2);
        EXPECT_EQ(State().FCurrentPageRows.first().Mailbox, c.Other ? Other : Box);
        // Disabled even though the answer offered a next link.
        EXPECT_FALSE(Window->btnNextPage->isEnabled()) << "no paging of hits";
        EXPECT_FALSE(Window->btnPrevPage->isEnabled());
        // Leave search mode for the next case (the label is the folder's again).
        State().FIsSearchMode = false;
    }
}

TEST_F(SearchGraphTest, TermIsTextAndTheReadChoiceAFilter)
{
    // Going by the expected filter, index 1 asks for unread messages only.
    Window->cboFilterRead->setCurrentIndex(1);
    const QString term = QStringLiteral("a\"b OR c\\d\r\nX-Evil: 1 & $top=999");
    const TFixtureRequest request = Search(Box, term);
    // Inside the quotes a quote becomes \" and a backslash \\: a"b is sent as a\"b and c\d as
    // c\\d, while the line break, "&" and "$top=999" stay in the value as plain text.
    EXPECT_EQ(request.QueryValue("$search"), "\"a\\\"b OR c\\\\d\r\nX-Evil: 1 & $top=999\"");
    EXPECT_EQ(request.QueryValue("$top"), "25");
    EXPECT_EQ(request.QueryValue("$filter"), "isRead eq false");
    // The line break in the term must not turn into a request header.
    EXPECT_FALSE(request.HasHeader("X-Evil"));
    EXPECT_EQ(Window->lblPageInfo->text().isEmpty(), false);
    EXPECT_EQ(LogCount("Erreur recherche"), 0);
}

TEST_F(SearchGraphTest, FailureIsLoggedAndTheListStays)
{
    // Registered after SetUp's route for the same pattern, so the search meets this 400.
    Web.On("GET", "/graph/v1.0/users/*", [](const TFixtureRequest &) {
        return TFixtureResponse::Json(400, R"({"error":{"code":"BadRequest","message":"refus"}})");
    });
    Window->edtSearch->setText("devis");
    Window->btnSearchClick();
    EXPECT_EQ(LogCount("Erreur recherche : "), 1);
    // The failed search leaves the window out of search mode.
    EXPECT_FALSE(State().FIsSearchMode);
}

// A hit deleted and put back by "Annuler": the search runs again, the hit is
// back in its place (with the id the server gave it back) and counted.
class SearchUndoGraphTest : public SearchGraphTest
{
protected:
    // One stored message; Minute orders the listing and also fills the received time.
    struct TStored
    {
        QString Id, Subject, Folder;
        int Minute = 0;
    };
    void SetUp() override
    {
        SearchGraphTest::SetUp();
        for (int n = 1; n <= 9; ++n)
            Store.append({QStringLiteral("m%1").arg(n), QStringLiteral("Devis %1").arg(n), "f1", n});
        // Every method on the users routes goes to Serve, which replaces the answers set up in
        // SearchGraphTest.
        Web.On("*", "/graph/v1.0/users/*", [this](const TFixtureRequest &r) { return Serve(r); });
    }
    // The folder's hits, newest first; a move gives the message a new id.
    TFixtureResponse Serve(const TFixtureRequest &r)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // "/graph/v1.0/users/<box>/messages/<id>/move" splits into "", graph, v1.0, users, box,
        // messages, id, move, so index 5 is the collection, 6 the id and 7 the action.
        const QStringList parts = r.Path.split(QLatin1Char('/'));
        if (r.Method == "POST" && parts.value(5) == "messages" && parts.value(7) == "move") {
            for (TStored &m : Store)
                if (m.Id == parts.value(6)) {
                    // Section 3 is the text between the body's third and fourth quotes, the
                    // destination in a body such as {"destinationId":"deleteditems"}; the new id
                    // appends it, so m5 deleted becomes m5-deleteditems, and m5-deleteditems-f1
                    // once moved back.
                    m.Folder = QString::fromUtf8(r.Body).section(QLatin1Char('"'), 3, 3);
                    m.Id += QStringLiteral("-") + m.Folder;
                    return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"%1"})").arg(m.Id).toUtf8());
                }
            return TFixtureResponse::Json(404, R"({"error":{"code":"NotFound","message":"inconnu"}})");
        }
        // Returns every message stored in the named folder, whatever the query asks, newest minute
        // first, with their count.
        if (r.Method == "GET" && parts.value(5) == "mailFolders" && parts.value(7) == "messages") {
            QList<TStored> hits;
            for (const TStored &m : std::as_const(Store))
                if (m.Folder == parts.value(6))
                    hits.append(m);
            std::sort(hits.begin(), hits.end(), [](const TStored &a, const TStored &b) { return a.Minute > b.Minute; });
            QByteArray body = "{\"@odata.count\": " + QByteArray::number(hits.size()) + ", \"value\": [";
            for (qsizetype i = 0; i < hits.size(); ++i)
                body += (i ? "," : "") + QStringLiteral(R"({"id":"%1","subject":"%2","isRead":true,
                            "receivedDateTime":"2026-12-01T10:%3:00Z","parentFolderId":"%4"})")
                                             .arg(hits[i].Id, hits[i].Subject)
                                             .arg(hits[i].Minute, 2, 10, QLatin1Char('0'))
                                             .arg(hits[i].Folder)
                                             .toUtf8();
            return TFixtureResponse::Json(200, body + "]}");
        }
        // Any other request gets an empty 200 answer.
        return TFixtureResponse::Json(200, "{}");
    }
    QStringList Lines() const
    {
        QStringList subjects;
        const TMessageListModel *model = Window->lvMessages->Model();
        for (int line = 0; line < model->LineCount(); ++line)
            subjects << model->RowAt(line).Subject;
        return subjects;
    }
    void RunJobs()
    {
        // At most twenty jobs, pumping events after each, so a chain of jobs that keeps queuing
        // cannot loop forever.
        for (int guard = 0; guard < 20 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            Pump();
        }
    }

    QList<TStored> Store;
};

TEST_F(SearchUndoGraphTest, AHitDeletedThenPutBackTakesItsPlaceAgain)
{
    QStringList hits;
    for (int n = 9; n >= 1; --n)
        hits << QStringLiteral("Devis %1").arg(n);
    Window->chkSearchCurrentFolder->setChecked(true);
    Window->SelectSearchMailbox(Box);
    Window->edtSearch->setText("devis");
    Window->btnSearchClick();
    // The hits show as soon as the button is clicked, with no job to run first.
    ASSERT_EQ(Lines(), hits);
    const QString searchLabel = State().FCurrentFolderLabel;
    EXPECT_EQ(searchLabel, "Recherche : \"devis\" (dossier \"Clients\")");
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(9, false));

    TMessageListView *view = Window->lvMessages;
    view->selectionModel()->select(view->Model()->index(hits.indexOf("Devis 5"), 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    RunJobs();
    QStringList without = hits;
    without.removeAll("Devis 5");
    EXPECT_EQ(Lines(), without);
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(8, false));
    ASSERT_TRUE(Window->btnUndo->isVisibleTo(Window.get()));

    Window->btnUndo->click();
    RunJobs();
    EXPECT_EQ(LogCount("1 message(s) restaure(s). 0 erreur(s)."), 1);
    EXPECT_TRUE(State().FIsSearchMode);
    EXPECT_EQ(Lines(), hits);
    // After the delete and the undo, the restored hit shows the id from the second move.
    EXPECT_EQ(view->Model()->RowAt(hits.indexOf("Devis 5")).MsgId, "m5-deleteditems-f1") << "the id of now";
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(9, false));
    EXPECT_EQ(State().FCurrentFolderLabel, searchLabel) << "the search of before, not a search in a search";
}

// ---- Archive folders ----

class ArchiveSearchTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        AppSettings::MessagesPageSize = 25;
        // Each FindItem records its query and answers thirty items, with a total of thirty and a
        // paging offset of 25.
        Server.On("FindItem", [this](const TEwsCall &call) {
            Queries << call.First("QueryString").text();
            QString items;
            for (int i = 0; i < 30; ++i)
                items += QStringLiteral("<t:Message><t:ItemId Id=\"A%1\" ChangeKey=\"K%1\"/><t:Subject>Devis %1"
                                        "</t:Subject><t:DateTimeReceived>2019-05-01T10:00:00Z</t:DateTimeReceived>"
                                        "<t:IsRead>true</t:IsRead></t:Message>")
                             .arg(i);
            return EwsOk("FindItem", QStringLiteral("<m:RootFolder IndexedPagingOffset=\"25\" TotalItemsInView=\"30\">"
                                                    "<t:Items>%1</t:Items></m:RootFolder>")
                                         .arg(items));
        });
        Create();
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = kBox;
        entry->EwsClient = &Ews;
        Box = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {kBox});
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(Box)));
        {
            // Selected, not opened: the test drives the folders itself.
            const QSignalBlocker quiet(Window->tvMailboxes);
            Window->SelectMailboxNode(Box);
        }
    }
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
    }

    EwsTestServer Server;
    TEwsClient Ews{kTenant, "client-1", "secret"};
    TMailboxEntry *Box = nullptr;
    QStringList Queries;
};

TEST_F(ArchiveSearchTest, SearchesTheFolderShownAndKeepsTheFirstLabel)
{
    Window->OpenEwsArchiveFolder("F-ARCH", "CK", "Archives 2019");
    Queries.clear();
    // The spaces around the term are trimmed, while "<", "&" and ">" reach the server unchanged as
    // text.
    Window->edtSearch->setText(" devis <&> ");
    Window->btnSearchClick();
    EXPECT_EQ(Queries, QStringList{"devis <&>"});
    EXPECT_TRUE(State().FIsSearchMode);
    EXPECT_EQ(State().FCurrentFolderLabel, "Recherche : \"devis <&>\" (dossier \"Archives 2019\", archive)");
    // All thirty answered items are shown, with no next page, even though the page size is 25.
    EXPECT_EQ(State().FCurrentPageRows.size(), 30);
    EXPECT_FALSE(Window->btnNextPage->isEnabled());

    Window->edtSearch->setText("autre");
    // A search made while already in search mode keeps the first search's label.
    Window->btnSearchClick();
    EXPECT_EQ(Queries.last(), "autre");
    EXPECT_EQ(State().FCurrentFolderLabel, "Recherche : \"devis <&>\" (dossier \"Archives 2019\", archive)")
        << "a second search keeps the first label";
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join(QLatin1Char('\n')).toStdString();

    // FindItem now fails with a fault; searching again, with "autre" still typed, logs one archive
    // error.
    Server.Script("FindItem", EwsFault(500, "panne"));
    Window->btnSearchClick();
    EXPECT_EQ(LogCount("Erreur recherche (archive) : "), 1);
}

} // namespace
