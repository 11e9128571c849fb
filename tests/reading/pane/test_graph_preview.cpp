// The reading pane's Microsoft 365 loader against a Graph fixture, with the
// background jobs held so a test decides when each one runs: results that
// went stale are never shown or marked read; the shown message is marked
// read, its size follows, the meeting bar appears for invitations; a failed
// request shows the error page; a read receipt is asked for once.

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "PaneFixture.h"
#include "TestPki.h"
#include "uPermissions.h"
#include "uReadReceipt.h"
#include "uReadingLogic.h"

#include <QLabel>
#include <QToolButton>

using namespace panetest;

namespace {

// The Graph account's address; the "received on" label is expected to show it rather than the
// message's recipients.
const QString kBox = QStringLiteral("anne@corp.example");

// Each test gets an HTTPS fixture answering the Graph paths, the fake clock as global clock, and
// the restriction and read-receipt session state reset before the test starts.
class GraphPreviewTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // Times the code reads come from Fakes.Clock while the test runs; TearDown puts the global
        // clock back to null last.
        SetGlobalClock(&Fakes.Clock);
        ResetRestrictionState();
        ResetMdnSession();
        UseGraphFixture(Web);
        // Every host's /graph/ paths go to Answer, so each request is both recorded by Web and
        // answered from the table below.
        Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [this](const TFixtureRequest &r) { return Answer(r); });
        Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
    }
    void TearDown() override
    {
        // PaneTest::TearDown runs before Client is reset, so the window, whose accounts hold
        // Client as a raw pointer, is torn down while the client still exists.
        PaneTest::TearDown();
        Client.reset();
        LeaveGraphFixture();
        ResetRestrictionState();
        SetGlobalClock(nullptr);
    }

    // The fixture's Graph: messages "A" and "B" (B is a meeting request),
    // "BAD" fails, "RR" asks for a read receipt.
    TFixtureResponse Answer(const TFixtureRequest &r)
    {
        // For a path like /graph/v1.0/users/anne/messages/B/attachments the leading slash makes
        // field 0 empty, field 6 is "B" and the tail from field 7 is "attachments"; a plain
        // message GET has an empty tail.
        const QString id = r.Path.section(QLatin1Char('/'), 6, 6);
        const QString tail = r.Path.section(QLatin1Char('/'), 7);
        // Only a GET of BAD fails; writes to BAD fall through to the next rule and still succeed.
        if (r.Method == QLatin1String("GET") && id == QLatin1String("BAD"))
            return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"panne"}})");
        // Every write succeeds: creating a draft answers id draft-1, which the read-receipt test
        // then expects to be sent, and any other PATCH or POST gets an empty 200.
        if (r.Method == QLatin1String("PATCH") || r.Method == QLatin1String("POST"))
            return r.Path.endsWith(QStringLiteral("/drafts/messages"))
                       ? TFixtureResponse::Json(201, R"({"id":"draft-1"})")
                       : TFixtureResponse::Json(200, "{}");
        // Checked before the generic attachment answer so the SVG message gets only its inline
        // image/svg+xml part.
        if (tail == QLatin1String("attachments") && id == QLatin1String("SVG"))
            return TFixtureResponse::Json(
                200, R"({"value":[{"id":"att3","name":"graphique.svg","contentType":"image/svg+xml","size":6,
                                   "isInline":true,"contentId":"graphique","contentBytes":"PHN2Zy8+"}]})");
        // Any other message gets one regular PDF and one inline image whose contentId "logo"
        // matches the body's cid:logo, so the pane lists one and keeps one inline.
        if (tail == QLatin1String("attachments"))
            return TFixtureResponse::Json(
                200, R"({"value":[{"id":"att1","name":"devis.pdf","contentType":"application/pdf","size":12,"isInline":false},
                                  {"id":"att2","name":"logo.png","contentType":"image/png","isInline":true,"contentId":"logo",
                                   "contentBytes":"iVBORw0KGgo="}]})");
        // The raw MIME request gets 2048 bytes, which is why the size label must read
        // FormatByteSize(2048).
        if (tail == QLatin1String("$value"))
            return TFixtureResponse::Text(200, QByteArray(2048, 'x'), "message/rfc822");
        // The meeting lookup is recognised by its $select; only B is a meeting request, with event
        // evt-1, which the pane keeps as FPreviewMeetingEventId.
        if (r.QueryValue(QStringLiteral("$select")).contains(QStringLiteral("meetingMessageType")))
            return TFixtureResponse::Json(200, id == QLatin1String("B")
                                                   ? R"({"meetingMessageType":"meetingRequest","event":{"id":"evt-1"}})"
                                                   : R"({"meetingMessageType":"none"})");
        if (id == QLatin1String("SVG"))
            return TFixtureResponse::Json(
                200, R"({"subject":"Sujet SVG","from":{"emailAddress":{"name":"Bob","address":"bob@example.org"}},
                       "receivedDateTime":"2025-07-01T08:00:00Z",
                       "body":{"contentType":"text","content":"Le graphique est joint."},"bodyPreview":"Le graphique"})");
        // Every other message shares one template: subject "Sujet " plus the id, high importance,
        // category Rouge, an HTML body with cid:logo, and a receipt request only for RR.
        const QByteArray receipt = id == QLatin1String("RR") ? "true" : "false";
        return TFixtureResponse::Json(
            200, R"({"subject":"Sujet )" + id.toUtf8() + R"(","importance":"high","isReadReceiptRequested":)" + receipt
                     + R"(,"internetMessageId":"<m-)" + id.toUtf8() + R"(@corp.example>",
                   "from":{"emailAddress":{"name":"Bob","address":"bob@example.org"}},
                   "toRecipients":[{"emailAddress":{"address":"team@corp.example"}}],
                   "ccRecipients":[],"receivedDateTime":"2025-07-01T08:00:00Z","categories":["Rouge"],
                   "body":{"contentType":"html","content":"<p>Corps <img src=\"cid:logo\"></p>"},"bodyPreview":"Corps"})");
    }

    // AddAccount with the shared client, then both the IMAP and EWS folder flags cleared, so
    // neither of those is set when the pane loads.
    TMailboxEntry &GraphAccount(const QString &AEmail = kBox)
    {
        TMailboxEntry &e = AddAccount(AEmail, {}, Client.get());
        State().FCurrentFolderIsImap = false;
        State().FCurrentFolderIsEws = false;
        return e;
    }
    // A row with only id, subject and raw received time; unread by default, so the mark-read step
    // can be observed on the line.
    void Row(const QString &AId, bool AUnread = true)
    {
        TMessageRow row;
        row.MsgId = AId;
        row.Subject = QStringLiteral("Sujet ") + AId;
        row.ReceivedRaw = QStringLiteral("2025-07-01T08:00:00Z");
        row.Unread = AUnread;
        AddRow(row);
    }
    // Runs the held jobs (and the jobs their completions start) to the end.
    void RunJobs()
    {
        // At most 20 rounds, so jobs that keep starting new ones cannot loop forever; each job's
        // completion is pumped before the next job runs.
        for (int guard = 0; guard < 20 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            Pump();
        }
    }
    // Counts requests of that method whose path ends with APathEnd, over everything Web recorded
    // since the last ClearRequests.
    int Requests(const QString &AMethod, const QString &APathEnd) const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Method == AMethod && r.Path.endsWith(APathEnd) ? 1 : 0;
        return n;
    }
    // Only a PATCH to that message's own path whose body carries "isRead":true counts; other
    // PATCHes to it, such as flag changes, do not.
    bool MarkedRead(const QString &AId) const
    {
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("PATCH") && r.Path.endsWith(QStringLiteral("/messages/") + AId)
                && r.Body.contains("\"isRead\":true"))
                return true;
        return false;
    }

    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
};

TEST_F(GraphPreviewTest, ShownMessageIsMarkedReadWithItsSizeAttachmentsAndMeetingBar)
{
    CreatePane();
    GraphAccount();
    Row(QStringLiteral("B"));
    SelectRow(QStringLiteral("B"));
    RunJobs();
    ASSERT_TRUE(WaitForPage());
    EXPECT_EQ(Pane().lblPrevSubject->text(), QStringLiteral("Sujet B"));
    EXPECT_TRUE(Pane().lblPrevImportance->isVisible());
    EXPECT_TRUE(Pane().pnlPrevMeetingResponse->isVisible());
    EXPECT_EQ(Pane().FPreviewMeetingEventId, QStringLiteral("evt-1"));
    EXPECT_EQ(Pane().lblPrevFrom->text(), QStringLiteral("Bob <bob@example.org>"));
    EXPECT_EQ(Pane().lblPrevReceivedOn->text(), kBox);
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Rouge"));
    // From the fixture's attachment answer: devis.pdf is listed and the image with contentId
    // "logo" is kept inline, since the body shows it.
    EXPECT_EQ(Pane().FPreviewAttachments.size(), 1);
    EXPECT_EQ(Pane().FPreviewInlineAttachments.size(), 1);
    EXPECT_TRUE(Pane().btnPreviewAttach->isVisible());
    EXPECT_EQ(Pane().lblPrevSize->text(), FormatByteSize(2048));
    EXPECT_TRUE(MarkedRead(QStringLiteral("B")));
    // The list line and the page row both turn read, alongside the PATCH sent to the server.
    EXPECT_FALSE(Window->lvMessages->Model()->LineUnread(LineOf(QStringLiteral("B"))));
    EXPECT_FALSE(State().FCurrentPageRows[0].Unread);
    EXPECT_TRUE(PageText().contains(QStringLiteral("Corps")));
    EXPECT_EQ(Fakes.LoadingShown, 0) << "Graph messages load without the please-wait box";

    // Selecting the message on show again asks nothing of the server.
    const qsizetype asked = Web.Requests().size();
    Pane().LoadPreviewForItem(LineOf(QStringLiteral("B")));
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(Web.Requests().size(), asked);
}

// An inline picture that the text body cannot show (and an SVG never shows)
// is listed, and the line, which the list marked from "isInline", agrees.
TEST_F(GraphPreviewTest, AnInlinePictureThePageDoesNotShowIsListed)
{
    CreatePane();
    GraphAccount();
    Row(QStringLiteral("SVG"));
    // The row starts unmarked; once the pane has seen the SVG part, the line and the page row must
    // both become marked.
    ASSERT_FALSE(State().FCurrentPageRows[0].HasAttachment);
    SelectRow(QStringLiteral("SVG"));
    RunJobs();
    ASSERT_TRUE(WaitForPage());
    ASSERT_EQ(Pane().FPreviewAttachments.size(), 1);
    EXPECT_EQ(Pane().FPreviewAttachments[0].Name, QStringLiteral("graphique.svg"));
    EXPECT_EQ(Pane().FPreviewAttachments[0].GraphAttachmentId, QStringLiteral("att3"));
    EXPECT_TRUE(Pane().FPreviewInlineAttachments.isEmpty());
    EXPECT_TRUE(Pane().btnPreviewAttach->isVisible());
    // One attachment gives the singular caption, split over two lines.
    EXPECT_EQ(Pane().btnPreviewAttach->text(), QStringLiteral("1 pièce\njointe"));
    EXPECT_TRUE(Window->lvMessages->Model()->RowAt(LineOf(QStringLiteral("SVG"))).HasAttachment);
    EXPECT_TRUE(State().FCurrentPageRows[0].HasAttachment);
}

// A load that is no longer wanted when its answer comes: nothing shown, the
// message not marked read.
TEST_F(GraphPreviewTest, StaleLoadsShowAndMarkNothing)
{
    // Each case starts a load of A, acts while A's fetch is still held, then lets the fetch and
    // everything after it run.
    struct TCase
    {
        const char *Name;
        std::function<void()> Meanwhile; // between the start and the answer
        bool Shown;                                        // the first message's subject appears
        bool MarkedRead;                                   // the server is told it was read
    } cases[] = {
        {"nothing happens", [] {}, true, true},
        {"another message selected", [this] { SelectRow(QStringLiteral("B")); }, false, false},
        {"read state changed by the user", [this] { ++State().FUserReadStateSeq; }, true, false},
        {"another account selected",
         [this] { AddAccount(QStringLiteral("autre@corp.example"), {}, Client.get()); }, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        CreatePane();
        GraphAccount();
        Row(QStringLiteral("A"));
        Row(QStringLiteral("B"));
        Web.ClearRequests();
        SelectRow(QStringLiteral("A"));
        // Exactly one job is held at this point: A's fetch, not yet run.
        ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
        c.Meanwhile();
        Fakes.RunNextJob(); // the first load's fetch
        Pump();
        RunJobs();          // whatever follows
        EXPECT_EQ(Pane().lblPrevSubject->text() == QStringLiteral("Sujet A"), c.Shown);
        EXPECT_EQ(MarkedRead(QStringLiteral("A")), c.MarkedRead);
        // The line stays unread exactly when the server was not told the message was read.
        EXPECT_EQ(Window->lvMessages->Model()->LineUnread(LineOf(QStringLiteral("A"))), !c.MarkedRead);
        // The window is destroyed at the end of each case so the next CreatePane starts from a new
        // window, while Web's record is cleared at the start of each case.
        Window.reset();
    }
}

TEST_F(GraphPreviewTest, FailedLoadShowsTheErrorPageAndIsRetried)
{
    CreatePane();
    GraphAccount();
    Row(QStringLiteral("BAD"));
    SelectRow(QStringLiteral("BAD"));
    RunJobs();
    ASSERT_TRUE(WaitForPage());
    EXPECT_TRUE(PageText().contains(QStringLiteral("Impossible d'afficher ce message (voir le journal).")));
    EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement apercu : ")), 1);
    // The failed message is not remembered as shown, so selecting it again starts a new held load
    // instead of keeping the error page.
    EXPECT_TRUE(Pane().FLastPreviewMsgId.isEmpty());
    Pane().LoadPreviewForItem(LineOf(QStringLiteral("BAD")));
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u) << "selected again, it loads again";
}

TEST_F(GraphPreviewTest, ReadReceiptIsAskedOnceAndSentWhenAccepted)
{
    CreatePane();
    GraphAccount();
    Row(QStringLiteral("RR"));
    // The answer is queued before selection because the question comes up while RunJobs processes
    // the loaded message.
    Dialogs.AnswerResult(6); // "Accepter cette fois"
    SelectRow(QStringLiteral("RR"));
    RunJobs();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text,
              QStringLiteral("L'expéditeur (bob@example.org) demande une confirmation de lecture pour le message "
                             "\"Sujet RR\"."));
    // Accepting creates one draft, which the fixture answers with id draft-1, and sends that draft
    // once.
    EXPECT_EQ(Requests(QStringLiteral("POST"), QStringLiteral("/mailFolders/drafts/messages")), 1);
    EXPECT_EQ(Requests(QStringLiteral("POST"), QStringLiteral("/messages/draft-1/send")), 1);
    // The request flag of the server copy was cleared.
    bool cleared = false;
    for (const TFixtureRequest &r : Web.Requests())
        cleared |= r.Method == QLatin1String("PATCH") && r.Body.contains("Boolean 0x0029");
    EXPECT_TRUE(cleared);

    // Shown again as unread (another run of the program): no second question.
    ResetMdnSession();
    Window->lvMessages->clearSelection();
    // Clearing the selection first makes the next SelectRow a real change, and marking the line
    // unread again lets the mark-read path run once more.
    Window->MessageList().SetLineUnread(LineOf(QStringLiteral("RR")), true);
    SelectRow(QStringLiteral("RR"));
    RunJobs();
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Requests(QStringLiteral("POST"), QStringLiteral("/messages/draft-1/send")), 1);
}

} // namespace
