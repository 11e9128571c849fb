// Opening messages of the list in windows of their own, for Microsoft 365
// mailboxes (Graph fixture) and archive folders (EWS peer): the read mark
// and the read receipt only for unread messages, drafts of the drafts folder
// in the compose window (cleaned of scripts, remote images kept), the row's
// own account, the bulk question, the contacts section, and the double click
// on conversation headers.

#include "EwsClient.h"
#include "EwsTestServer.h"
#include "GraphClient.h"
#include "OpenFixture.h"
#include "TestPki.h"
#include "WindowFixture.h"
#include "uAppSettings.h"
#include "uMessageListLogic.h"
#include "uReadReceipt.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

using namespace opentest;

namespace {

// kBox is the mailbox most tests add; kOther is a second account used to check that a row's own
// mailbox is used.
const QString kBox = QStringLiteral("anne@corp.example");
const QString kOther = QStringLiteral("paul@corp.example");

// Defaults describe a plain, read-receipt-free inbox message whose Folder matches the folder Box
// selects.
struct TGraphMessage
{
    QString Subject = QStringLiteral("Point projet");
    bool Receipt = false;
    bool Draft = false;
    QString Folder = QStringLiteral("inbox-id");
    QString Body = QStringLiteral("<p>Bonjour</p>");
};

QByteArray MessageJson(const TGraphMessage &AMessage)
{
    TJson m = {{"subject", AMessage.Subject.toStdString()},
               {"from", {{"emailAddress", {{"name", "Bob Martin"}, {"address", "bob@example.org"}}}}},
               {"toRecipients", TJson::array({{{"emailAddress", {{"name", "Anne"}, {"address", "anne@corp.example"}}}}})},
               {"ccRecipients", TJson::array({{{"emailAddress", {{"address", "carol@example.org"}}}}})},
               {"bccRecipients", TJson::array({{{"emailAddress", {{"address", "dan@example.org"}}}}})},
               {"receivedDateTime", "2026-12-01T08:00:00Z"},
               {"body", {{"contentType", "html"}, {"content", AMessage.Body.toStdString()}}},
               {"isDraft", AMessage.Draft},
               {"isReadReceiptRequested", AMessage.Receipt},
               {"internetMessageId", "<m-" + AMessage.Subject.toStdString() + "@example.org>"},
               {"parentFolderId", AMessage.Folder.toStdString()}};
    return QByteArray::fromStdString(m.dump());
}

// Opening tests over the fake Graph server. Each test adds accounts with Box and rows with Row,
// then opens them with Open.
class OpenGraphTest : public OpenMessageTest
{
protected:
    void SetUp() override
    {
        OpenMessageTest::SetUp();
        // Clears read-receipt decisions on both sides, so one test's decisions never affect
        // another.
        ResetMdnSession();
        // The fake Graph is served by Web, so it is created after Web and reset before it.
        Graph = std::make_unique<windowtest::TFakeGraph>(Web);
        // With the policy set to never, no receipt is sent; the tests only see whether the
        // decision was recorded.
        SetMailboxReadReceiptPolicy(kBox, rrpNever);
    }
    void TearDown() override
    {
        // The base teardown closes message windows before Graph, whose client the accounts were
        // given, is destroyed.
        OpenMessageTest::TearDown();
        Graph.reset();
        ResetMdnSession();
    }
    // Can be called more than once. Each call adds an account on the same fake client and resets
    // the current folder to the Graph inbox, never IMAP or EWS.
    TMailboxEntry &Box(const QString &AEmail = kBox)
    {
        TMailboxEntry &entry = AddAccount(AEmail, {}, Graph->Client.get());
        State().FCurrentFolderIsImap = false;
        State().FCurrentFolderIsEws = false;
        State().FCurrentFolderId = QStringLiteral("inbox-id");
        State().FCurrentFolderLabel = QStringLiteral("Boîte de réception");
        return entry;
    }
    // A message of the fixture and its row in the list.
    QString Row(const QString &AId, const TGraphMessage &AMessage, bool AUnread, TMailboxEntry *AMailbox = nullptr)
    {
        Graph->Messages.insert(AId, MessageJson(AMessage));
        TMessageRow row;
        row.MsgId = AId;
        row.Mailbox = AMailbox;
        row.Subject = AMessage.Subject;
        row.FromName = QStringLiteral("Bob Martin");
        row.Unread = AUnread;
        row.ReceivedRaw = QStringLiteral("2026-12-01T08:00:00Z");
        return AddRow(row);
    }
    // The quiet selection keeps the pane from fetching first, so every request seen comes from the
    // open.
    void Open(const QString &AId)
    {
        SelectQuietly({AId});
        Window->btnOpen->click();
    }
    // The PATCH requests of a message, as their bodies.
    QList<QByteArray> Patches(const QString &AId) const
    {
        QList<QByteArray> bodies;
        for (const TFixtureRequest &r : Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/") + AId))
            bodies << r.Body;
        return bodies;
    }
    int MessageGets(const QString &AId) const
    {
        return int(Graph->Requests(QStringLiteral("GET"), QStringLiteral("/messages/") + AId).size());
    }

    // Declaration order puts Trust before Web, so the test certificates are trusted before the
    // HTTPS fixture starts and stay trusted until after it stops.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<windowtest::TFakeGraph> Graph;
};

TEST_F(OpenGraphTest, ReadMarkAndReceiptOnlyForUnreadMessages)
{
    CreatePane();
    TMailboxEntry &entry = Box();
    // Disarmed expects a second PATCH before the read mark. ReceiptDecided is the expected receipt
    // record, and UnreadAfter the account's count starting from 5.
    struct TCase
    {
        const char *Name;
        bool Unread, Receipt;
        bool Disarmed, ReceiptDecided;
        int UnreadAfter;
    };
    // A read message still gets one isRead PATCH, but its count stays at 5. Only unread ones drop
    // it to 4.
    const TCase cases[] = {
        {"unread asking a receipt", true, true, true, true, 4},
        {"read asking a receipt", false, true, false, false, 5},
        {"unread without a receipt", true, false, false, false, 4},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A distinct id and subject per case keeps each message's internetMessageId, and so its
        // receipt record, apart.
        const QString id = QStringLiteral("m%1").arg(++n);
        TGraphMessage message;
        message.Subject = QStringLiteral("Sujet %1").arg(n);
        message.Receipt = c.Receipt;
        Row(id, message, c.Unread);
        entry.UnreadCount = 5;

        Open(id);
        const QList<TfrmMailDetail *> windows = OpenWindows();
        // On failure the whole log is printed to show why no window opened.
        ASSERT_EQ(windows.size(), 1) << LogLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(windows[0]->MessageId(), id);
        EXPECT_EQ(windows[0]->FullSubject(), message.Subject);
        const QList<QByteArray> patches = Patches(id);
        ASSERT_EQ(patches.size(), c.Disarmed ? 2 : 1);
        // The request is disarmed first, by its two properties.
        if (c.Disarmed)
            EXPECT_TRUE(patches[0].contains(R"({"id":"Boolean 0x0029","value":"false"})")) << patches[0].toStdString();
        EXPECT_TRUE(patches.back().contains("\"isRead\":true"));
        EXPECT_EQ(IsMdnHandled(kBox, id, QStringLiteral("<m-%1@example.org>").arg(message.Subject)), c.ReceiptDecided);
        EXPECT_EQ(entry.UnreadCount.load(), c.UnreadAfter);
        // Both the list model's line and the page's stored row must lose the unread mark.
        EXPECT_FALSE(LineUnread(id));
        EXPECT_FALSE(PageRowUnread(id));
        // Closing here keeps OpenWindows at exactly one for the next case.
        CloseWindows();
    }
}

TEST_F(OpenGraphTest, FailuresAreLoggedAndAFailedReadMarkLeavesTheWindowOpen)
{
    CreatePane();
    Box();
    // This row has no message in the fixture, so its GET fails: no window, one error line.
    TMessageRow missing;
    missing.MsgId = QStringLiteral("absent");
    missing.Unread = true;
    AddRow(missing);
    Open(QStringLiteral("absent"));
    EXPECT_TRUE(OpenWindows().isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Erreur ouverture message : ")), 1);

    Row(QStringLiteral("m1"), {}, true);
    // Only the read-mark PATCH fails; the GET succeeds, so the window stays and the line stays
    // unread.
    Graph->Failures.insert(QStringLiteral("PATCH message"), QStringLiteral("ErrorAccessDenied"));
    Open(QStringLiteral("m1"));
    EXPECT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Message ouvert, mais echec du marquage \"lu\" : ")), 1);
    EXPECT_TRUE(LineUnread(QStringLiteral("m1")));
}

// A search over several mailboxes: the row's own mailbox is asked, and the
// selected mailbox's count is left to the unread poll.
TEST_F(OpenGraphTest, TheRowsOwnMailboxIsUsed)
{
    CreatePane();
    TMailboxEntry &other = Box(kOther);
    TMailboxEntry &selected = Box();
    selected.UnreadCount = 5;
    Row(QStringLiteral("m1"), {}, true, &other);
    Open(QStringLiteral("m1"));
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(OpenWindows()[0]->UserEmail(), kOther);
    const QList<TFixtureRequest> gets = Graph->Requests(QStringLiteral("GET"), QStringLiteral("/messages/m1"));
    ASSERT_FALSE(gets.isEmpty());
    // The GET goes under the row's account path, not the selected mailbox's.
    EXPECT_TRUE(gets[0].Path.contains(QStringLiteral("/users/") + kOther + QLatin1Char('/'))) << gets[0].Path.toStdString();
    EXPECT_EQ(selected.UnreadCount.load(), 5);
    EXPECT_FALSE(LineUnread(QStringLiteral("m1")));
}

// The fixture answers the invitation question with the message itself.
TEST_F(OpenGraphTest, AnInvitationOpensWithItsMeetingBar)
{
    CreatePane();
    Box();
    Row(QStringLiteral("m1"), {}, false);
    // m2 is m1's message plus the meeting fields, so the two differ only in being an invitation.
    TJson invitation = TJson::parse(Graph->Messages.value(QStringLiteral("m1")).toStdString());
    invitation["meetingMessageType"] = "meetingRequest";
    invitation["event"] = {{"id", "evt-1"}};
    Graph->Messages.insert(QStringLiteral("m2"), QByteArray::fromStdString(invitation.dump()));
    TMessageRow row;
    row.MsgId = QStringLiteral("m2");
    AddRow(row);

    Open(QStringLiteral("m1"));
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_FALSE(OpenWindows()[0]->pnlMeetingResponse->isVisibleTo(OpenWindows()[0]));
    CloseWindows();
    Open(QStringLiteral("m2"));
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_TRUE(OpenWindows()[0]->pnlMeetingResponse->isVisibleTo(OpenWindows()[0]));
}

TEST_F(OpenGraphTest, DraftsOfTheDraftsFolderReopenInComposeCleanedWithRemoteImagesKept)
{
    CreatePane();
    TMailboxEntry &entry = Box();
    // Stored in lower case while the message's folder is in upper case; the draft is still
    // recognised, so the folder comparison ignores case.
    entry.DraftsRealId.Set(QStringLiteral("drafts-id"));
    TGraphMessage draft;
    draft.Subject = QStringLiteral("Brouillon de devis");
    draft.Draft = true;
    draft.Folder = QStringLiteral("DRAFTS-ID");
    // An event handler, a script and a remote image, to show what the cleaning removes and what it
    // keeps.
    draft.Body = QStringLiteral("<p onclick=\"steal()\">Devis</p><script>steal()</script>"
                                "<img src=\"https://images.example/logo.png\">");
    Row(QStringLiteral("d1"), draft, true);
    Open(QStringLiteral("d1"));

    // No message window; exactly one compose launch, with the row's client, account, draft id and
    // recipients.
    EXPECT_TRUE(OpenWindows().isEmpty());
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    const TGraphComposeArgs &call = Compose->GraphCalls[0];
    EXPECT_EQ(call.Client, Graph->Client.get());
    EXPECT_EQ(call.UserEmail, kBox);
    EXPECT_EQ(call.DraftId, QStringLiteral("d1"));
    EXPECT_EQ(call.Caption, QStringLiteral("Brouillon"));
    EXPECT_EQ(call.Subject, draft.Subject);
    EXPECT_TRUE(call.ToText.contains(QStringLiteral("anne@corp.example")));
    EXPECT_TRUE(call.CcText.contains(QStringLiteral("carol@example.org")));
    EXPECT_TRUE(call.BccText.contains(QStringLiteral("dan@example.org")));
    EXPECT_TRUE(call.ResumeExistingDraft);
    // The compose window is given the folder being viewed, not the drafts folder.
    EXPECT_EQ(call.CurrentFolderId, QStringLiteral("inbox-id"));
    EXPECT_EQ(call.CurrentFolderLabel, QStringLiteral("Boîte de réception"));
    EXPECT_TRUE(call.PreferredFromAlias.isEmpty());
    EXPECT_FALSE(call.OnSentSuccessfully);
    EXPECT_TRUE(call.InitialAttachments.isEmpty());
    EXPECT_FALSE(call.QuotedBodyHtml.contains(QStringLiteral("script"), Qt::CaseInsensitive));
    EXPECT_FALSE(call.QuotedBodyHtml.contains(QStringLiteral("onclick"), Qt::CaseInsensitive));
    EXPECT_TRUE(call.QuotedBodyHtml.contains(QStringLiteral("src=\"https://images.example/logo.png\"")));
    EXPECT_TRUE(Patches(QStringLiteral("d1")).isEmpty()) << "a draft is not marked read";

    // The same kind of draft found elsewhere (a search) is only read.
    draft.Folder = QStringLiteral("inbox-id");
    Row(QStringLiteral("d2"), draft, false);
    Open(QStringLiteral("d2"));
    EXPECT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(Compose->GraphCalls.size(), 1);
}

TEST_F(OpenGraphTest, BulkQuestionAboveTheThresholdOnly)
{
    AppSettings::ConfirmBulkActions = true;
    AppSettings::BulkActionThreshold = 10;
    CreatePane();
    Box();
    QStringList ids;
    for (int i = 1; i <= 11; ++i) {
        TMessageRow row;
        // Ids x01 to x11, received at minutes 59 down to 49, so x01 is the newest.
        row.MsgId = QStringLiteral("x%1").arg(i, 2, 10, QLatin1Char('0'));
        row.ReceivedRaw = QStringLiteral("2026-12-01T08:%1:00Z").arg(60 - i);
        ids << AddRow(row);
    }
    SelectQuietly(ids);
    // Answering No to the question for 11 rows opens nothing: no GET is made at all.
    Dialogs.AnswerResult(mrNo);
    Window->btnOpen->click();
    EXPECT_EQ(Dialogs.Messages(),
              QStringList({"Tu es sur le point de ouvrir une fenetre pour chacun des sur 11 messages. Continuer ?"}));
    EXPECT_TRUE(Graph->Requests(QStringLiteral("GET"), QString()).isEmpty());

    // Exactly the threshold: no question, every line in list order (the
    // list's open key goes the same way).
    ids.removeLast();
    SelectQuietly(ids);
    Window->Services().RunMessageCommand(QStringLiteral("MailOpen"));
    EXPECT_EQ(Dialogs.Messages().size(), 1);
    QStringList asked;
    for (const TFixtureRequest &r : Graph->Requests(QStringLiteral("GET"), QString()))
        asked << r.Path.section(QLatin1Char('/'), 6, 6);
    QStringList inListOrder;
    for (int line : Window->MessageList().SelectedLines())
        inListOrder << Window->lvMessages->Model()->RowAt(line).MsgId;
    EXPECT_EQ(asked, inListOrder);
    // None of these ids is in Graph->Messages, so each of the ten GETs fails and logs one error.
    EXPECT_EQ(LogCount(QStringLiteral("Erreur ouverture message : ")), 10);
}

TEST_F(OpenGraphTest, ContactsItemOpensOnTheContactsSectionOnce)
{
    CreatePane();
    Box();
    Row(QStringLiteral("m1"), {}, false);
    SelectQuietly({QStringLiteral("m1")});
    EXPECT_EQ(Window->miViewContactsCtx->text(), QStringLiteral("Voir les contacts du message..."));
    EXPECT_TRUE(Window->pmMessages->actions().contains(Window->miViewContactsCtx));
    Window->miViewContactsCtx->trigger();
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_TRUE(OnContacts(*OpenWindows()[0]));
    // The message has a sender, a To, a Cc and a Bcc address, so at least two contacts are listed.
    EXPECT_GE(OpenWindows()[0]->lvContacts->topLevelItemCount(), 2);
    CloseWindows();

    // The next opening shows the message.
    Window->btnOpen->click();
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_FALSE(OnContacts(*OpenWindows()[0]));
}

TEST_F(OpenGraphTest, DoubleClickExpandsACollapsedHeaderAndOpensAnExpandedOne)
{
    // With conversations on, the three rows sharing ConversationId "conv" show as one header line.
    AppSettings::ShowByConversation = true;
    CreatePane();
    Box();
    for (int i = 1; i <= 3; ++i) {
        TGraphMessage message;
        message.Subject = QStringLiteral("Fil");
        Graph->Messages.insert(QStringLiteral("c%1").arg(i), MessageJson(message));
        TMessageRow row;
        row.MsgId = QStringLiteral("c%1").arg(i);
        row.Subject = QStringLiteral("Fil");
        row.ConversationId = QStringLiteral("conv");
        row.ReceivedRaw = QStringLiteral("2026-12-0%1T08:00:00Z").arg(i);
        AddRow(row);
    }
    TMessageListView *list = Window->lvMessages;
    ASSERT_EQ(list->Model()->LineCount(), 1);
    ASSERT_GT(list->Model()->EntryAt(0).GroupCount, 0);
    const QString header = list->Model()->RowAt(0).MsgId;
    const auto doubleClick = [list](bool AOnArrow = false) {
        // What a real double click delivers, on the subject, away from the
        // conversation's arrow at its left (or on it).
        const QRect cell = list->visualRect(list->Model()->index(0, kColSubject));
        // Three quarters across the subject cell is away from the arrow; 5 pixels from its left
        // edge is on it.
        const QPointF at(AOnArrow ? cell.left() + 5 : cell.left() + cell.width() * 3 / 4, cell.center().y());
        const QPointF global = list->viewport()->mapToGlobal(at);
        // The same order of events Qt delivers for a real double click: press, release, double
        // click, release.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
        }
        QCoreApplication::processEvents();
    };

    // On a collapsed header the double click only expands: three lines, no window, no GET for the
    // header.
    doubleClick();
    EXPECT_TRUE(State().FExpandedConversations.contains(QStringLiteral("conv")));
    EXPECT_EQ(list->Model()->LineCount(), 3);
    EXPECT_TRUE(OpenWindows().isEmpty());
    EXPECT_EQ(MessageGets(header), 0);

    doubleClick();
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(OpenWindows()[0]->MessageId(), header);
    EXPECT_EQ(list->Model()->LineCount(), 3) << "an expanded header stays expanded";

    // A double click on the arrow is the arrow's click, nothing more.
    const QRect cell = list->visualRect(list->Model()->index(0, kColSubject));
    // A single click on the arrow collapses the conversation back to one line.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
    QCoreApplication::processEvents();
    ASSERT_EQ(list->Model()->LineCount(), 1);
    // On the arrow the double click counts as one arrow click, so it expands again and opens no
    // window.
    doubleClick(true);
    EXPECT_EQ(list->Model()->LineCount(), 3);
    EXPECT_EQ(OpenWindows().size(), 1) << "no window for the arrow";
}

// ---- Archive --------------------------------------------------------------------

TEST_F(OpenMessageTest, ArchiveItemsOpenWithTheirKeyAndStayAsTheyAre)
{
    EwsTestServer server;
    TEwsClient ews(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
    // Every GetItem gets back a message with the asked id and a change key, with subject "Ancien".
    server.On(QStringLiteral("GetItem"), [](const TEwsCall &ACall) {
        const QString id = ACall.First(QStringLiteral("t:ItemId")).attribute(QStringLiteral("Id"));
        return EwsOk(QStringLiteral("GetItem"),
                     QStringLiteral("<m:Items><t:Message><t:ItemId Id=\"%1\" ChangeKey=\"K9\"/>"
                                    "<t:Subject>Ancien</t:Subject><t:Body BodyType=\"HTML\">&lt;p&gt;Archive&lt;/p&gt;"
                                    "</t:Body><t:DateTimeReceived>2020-01-02T08:00:00Z</t:DateTimeReceived>"
                                    "<t:From><t:Mailbox><t:Name>Carl</t:Name><t:EmailAddress>carl@x.test"
                                    "</t:EmailAddress></t:Mailbox></t:From></t:Message></m:Items>")
                         .arg(id));
    });
    CreatePane();
    TMailboxEntry &entry = AddAccount(QStringLiteral("alice@contoso.test"));
    entry.EwsClient = &ews;
    State().FCurrentFolderIsEws = true;
    State().FCurrentFolderIsImap = false;
    // "M1|K1" carries an item id and a change key after the bar; "M2" has no change key.
    for (const char *key : {"M1|K1", "M2"}) {
        TMessageRow row;
        row.MsgId = QString::fromLatin1(key);
        row.Unread = true;
        AddRow(row);
    }

    // Without the change key nothing happens, not even a line in the log.
    const int logLines = int(LogLines().size());
    SelectQuietly({QStringLiteral("M2")});
    Window->btnOpen->click();
    EXPECT_TRUE(OpenWindows().isEmpty());
    EXPECT_EQ(LogLines().size(), logLines);
    EXPECT_TRUE(server.CallsOf(QStringLiteral("GetItem")).isEmpty());

    SelectQuietly({QStringLiteral("M1|K1")});
    Window->btnOpen->click();
    ASSERT_EQ(OpenWindows().size(), 1);
    // The window keeps the item id without the change key part.
    EXPECT_EQ(OpenWindows()[0]->EwsItemId(), QStringLiteral("M1"));
    EXPECT_TRUE(OpenWindows()[0]->windowTitle().endsWith(QStringLiteral("Ancien (Archive)")));
    // No UpdateItem is sent, so the line stays unread after opening.
    EXPECT_TRUE(server.CallsOf(QStringLiteral("UpdateItem")).isEmpty()) << "the read state of archives stays";
    EXPECT_TRUE(LineUnread(QStringLiteral("M1|K1")));
    CloseWindows();
}

} // namespace
