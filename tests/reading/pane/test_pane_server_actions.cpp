// What the reading pane asks of Microsoft 365 and of an Exchange archive
// beyond showing a message: an attachment's content downloaded once while
// the message stays shown (and still pasted after another message came),
// the meeting answer and the mailbox rights it needs, the category change
// and the archive item's new change key carried into the list; the list's
// commands on the message on show, and a relaunched browser.

#include "../../services/ews/EwsTestServer.h"
#include "EwsClient.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "PaneFixture.h"
#include "uMainMenus.h"
#include "uMessageBox.h"
#include "uMessageMarks.h"
#include "uPermissions.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

using namespace panetest;

namespace {

// Tests of the reading pane's actions that reach Microsoft Graph or an Exchange archive, run
// against a local HTTPS fixture and an EWS test server. The fixture sends every Graph request
// through one handler: event paths containing /events/BAD get a 500 error, attachment content
// paths ending in /$value get "PDF of " plus the attachment id, and everything else gets an empty
// JSON object. ShowGraphMessage adds a list row and hands the pane a parsed message and attachment
// list as the loader would. Each test then drives pane or window commands and checks the requests
// the fixtures recorded, the dialogs asked, the log and the list rows. kBox is the mailbox used
// when a test names none.
const QString kBox = QStringLiteral("anne@corp.example");

// Fixture that owns the HTTPS fixture, the Graph client and the mailbox entry that successive
// ShowGraphMessage calls share.
class PaneServerActionsTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // Restrictions are reset here and again in TearDown, so mailbox rights set by one test
        // never reach another.
        ResetRestrictionState();
        UseGraphFixture(Web);
        // The attachment id is the path segment just before $value:
        // "/messages/A/attachments/att-A/$value" gives section -2 = "att-A", so the body is "PDF
        // of att-A". Tests compare against that body to tell which message's attachment was
        // fetched.
        Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [](const TFixtureRequest &r) {
            if (r.Path.contains(QStringLiteral("/events/BAD")))
                return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"panne"}})");
            if (r.Path.endsWith(QStringLiteral("/$value")))
                return TFixtureResponse::Text(200, "PDF of " + r.Path.section(QLatin1Char('/'), -2, -2).toUtf8(),
                                              "application/octet-stream");
            return TFixtureResponse::Json(200, "{}");
        });
        // Tenant, client and secret are placeholders; every request this client makes is answered
        // by Web.
        Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
        // Any notice the pane raises is answered at once, so a failing action never blocks the
        // test.
        Dialogs.AnswerAllWith(mrOk);
    }
    void TearDown() override
    {
        // Clears the clipboard so a later test reading mimeData() never sees URLs copied here.
        QGuiApplication::clipboard()->clear();
        PaneTest::TearDown();
        // Released only after the pane is torn down, because accounts added with Client.get() keep
        // a raw pointer to it.
        Client.reset();
        LeaveGraphFixture();
        ResetRestrictionState();
    }

    // A Microsoft 365 message on show (as the loader leaves it), with one
    // attachment whose content did not come with the list.
    TMailboxEntry &ShowGraphMessage(const QString &AMsgId, const QString &AMeetingId = QString())
    {
        // The first call adds the kBox account. Later calls, and cases that set Accounts
        // beforehand, reuse that entry, so every message shown in a test belongs to the same
        // mailbox.
        TMailboxEntry &entry = Accounts ? *Accounts : AddAccount(kBox, {}, Client.get());
        Accounts = &entry;
        TMessageRow row;
        row.MsgId = AMsgId;
        row.Subject = QStringLiteral("Sujet ") + AMsgId;
        row.Categories = QStringLiteral("Rouge");
        AddRow(row);
        // %1 fills both the subject and the body, so the page text "corps A" identifies message A.
        // The sender's address is what the block-sender menu items quote.
        const TJson message = TJson::parse(QStringLiteral(R"({"subject":"Sujet %1","categories":["Rouge"],
            "from":{"emailAddress":{"name":"Paul","address":"paul@fournisseur.example"}},
            "body":{"contentType":"text","content":"corps %1"}})").arg(AMsgId).toStdString());
        // The attachment carries no content, only id att-<msg>, so saving, copying or pasting it
        // must fetch /$value from the server.
        const TJson attachments = TJson::parse(QStringLiteral(R"({"value":[{"id":"att-%1","name":"devis.pdf",
            "contentType":"application/pdf","size":2048,"isInline":false}]})").arg(AMsgId).toStdString());
        // The message JSON has no id: the pane learns which message is on show from
        // FLastPreviewMsgId, set after ClearPreview so the clear does not wipe it.
        Pane().ClearPreview();
        Pane().FLastPreviewMsgId = AMsgId;
        Pane().ShowGraphPreview(message, &attachments, AMeetingId, &entry);
        return entry;
    }
    // The line of the message selected alone, without the pane loading it.
    void SelectQuietly(const QString &AMsgId)
    {
        TMessageListView *list = Window->lvMessages;
        // Blocking the selection model's signals keeps the pane from reloading, so only the list
        // selection changes while the message on show stays the same.
        const QSignalBlocker quiet(list->selectionModel());
        list->clearSelection();
        list->selectionModel()->select(list->Model()->index(LineOf(AMsgId), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList ChipNames()
    {
        QStringList names;
        // Only direct children named prevCategoryChip count, in child order, and each one's name
        // is read from its "category" property.
        for (QWidget *chip : Pane().pnlPrevCategories->findChildren<QWidget *>(QStringLiteral("prevCategoryChip"),
                                                                               Qt::FindDirectChildrenOnly))
            names << chip->property("category").toString();
        return names;
    }
    // Matches on a substring of the path, so "/attachments/att-A/$value" is counted whatever
    // message prefix comes before it.
    int Requests(const QString &AMethod, const QString &APathPart) const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Method == AMethod && r.Path.contains(APathPart) ? 1 : 0;
        return n;
    }

    // Declared before Web, so it is destroyed after the fixture that relies on it.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    // Null means ShowGraphMessage adds the kBox account on its next call.
    TMailboxEntry *Accounts = nullptr;
};

TEST_F(PaneServerActionsTest, AGraphAttachmentIsDownloadedOnce)
{
    CreatePane();
    ShowGraphMessage(QStringLiteral("A"));
    QTemporaryDir out;
    // Save, then copy and paste: one download.
    Dialogs.AnswerPath(out.filePath(QStringLiteral("devis.pdf")));
    // The save does the only download; the copy on the next line reuses that content instead of
    // fetching it again.
    Pane().SavePreviewAttachmentAs(&Pane().FPreviewAttachments[0]);
    Pane().CopyPreviewAttachmentsToClipboard();
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    QFile pasted(urls[0].toLocalFile());
    ASSERT_TRUE(pasted.open(QIODevice::ReadOnly));
    EXPECT_EQ(pasted.readAll(), QByteArray("PDF of att-A"));
    // Save plus copy and paste issued exactly one GET for the content.
    EXPECT_EQ(Requests(QStringLiteral("GET"), QStringLiteral("/attachments/att-A/$value")), 1);

    // Copied first, pasted once another message is on show: fetched from the
    // message it was copied from.
    ShowGraphMessage(QStringLiteral("B"));
    // Copies B's attachment while B is on show. By the time the clipboard is read, C is on show,
    // yet the file still has to hold B's content.
    Pane().CopyPreviewAttachmentsToClipboard();
    ShowGraphMessage(QStringLiteral("C"));
    const QList<QUrl> late = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(late.size(), 1);
    QFile latePasted(late[0].toLocalFile());
    ASSERT_TRUE(latePasted.open(QIODevice::ReadOnly));
    EXPECT_EQ(latePasted.readAll(), QByteArray("PDF of att-B"));
    // The fetch went through B's message path, not through whichever message was on show at paste
    // time.
    EXPECT_EQ(Requests(QStringLiteral("GET"), QStringLiteral("/messages/B/attachments/att-B/$value")), 1);
    EXPECT_EQ(Requests(QStringLiteral("GET"), QStringLiteral("/attachments/att-C")), 0);
}

TEST_F(PaneServerActionsTest, MeetingAnswersNeedAWritableCalendarAndTheRightToSend)
{
    // Rights are keyed by mailbox: a read-only calendar, denied sending, or both.
    const TJson rights = TJson::parse(R"({"mailboxRestrictions":{
        "ro@corp.example":{"calendarReadOnly":true},
        "nosend@corp.example":{"sendDenied":true},
        "both@corp.example":{"calendarReadOnly":true,"sendDenied":true}}})");
    // One row per answer: mailbox, event, Graph action, button label, expected notice prefix,
    // whether the answer counts as sent, and the expected log line. The BAD event triggers the
    // fixture's 500 error, so its notice carries the server's message after the prefix.
    const struct
    {
        const char *Box, *Event, *Action, *Label;
        const char *Shown;  // the notice ('' for none)
        bool Sent;          // the answer reached the server
        const char *Logged; // '' for no log line
    } cases[] = {
        {"anne@corp.example", "evt-1", "accept", "Accepter", "", true, "Réponse \"Accepter\" envoyée à l'organisateur."},
        {"anne@corp.example", "evt-2", "tentativelyAccept", "Provisoire", "", true,
         "Réponse \"Provisoire\" envoyée à l'organisateur."},
        {"anne@corp.example", "evt-3", "decline", "Décliner", "", true, "Réponse \"Décliner\" envoyée à l'organisateur."},
        {"ro@corp.example", "evt-4", "accept", "Accepter",
         "Le calendrier de cette boîte est en lecture seule : impossible de répondre à l'invitation.", false, ""},
        {"both@corp.example", "evt-5", "accept", "Accepter",
         "Le calendrier de cette boîte est en lecture seule : impossible de répondre à l'invitation.", false, ""},
        {"nosend@corp.example", "evt-6", "decline", "Décliner",
         "L'envoi de messages est interdit depuis cette boîte : impossible de répondre à l'invitation.", false, ""},
        {"anne@corp.example", "BAD", "accept", "Accepter", "Echec de l'envoi de la réponse : ", false, ""},
    };
    // Each case rebuilds the pane and the account, so the state of one answer cannot affect the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Box + std::string(" ") + c.Event);
        ResetRestrictionState();
        // The rights are applied again after the reset, before the pane is created.
        ApplyMailboxRestrictions(&rights);
        CreatePane();
        Accounts = &AddAccount(QString::fromLatin1(c.Box), {}, Client.get());
        ShowGraphMessage(QStringLiteral("M"), QString::fromLatin1(c.Event));
        // The panel shows because an event id was passed to ShowGraphPreview.
        ASSERT_TRUE(Pane().pnlPrevMeetingResponse->isVisibleTo(Window.get()));
        // Baseline for the dialog count, so only dialogs raised by this click are checked.
        const size_t asked = Dialogs.Asked().size();
        QPushButton *button = QString::fromLatin1(c.Action) == QLatin1String("accept") ? Pane().btnPrevMeetingAccept
                              : QString::fromLatin1(c.Action) == QLatin1String("decline")
                                  ? Pane().btnPrevMeetingDecline
                                  : Pane().btnPrevMeetingTentative;
        button->click();
        const QString shown = QString::fromUtf8(c.Shown);
        if (shown.isEmpty()) {
            EXPECT_EQ(Dialogs.Asked().size(), asked);
        } else {
            ASSERT_EQ(Dialogs.Asked().size(), asked + 1);
            EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith(shown)) << Dialogs.Asked().back().Text.toStdString();
        }
        // For example, "/events/evt-1/accept" for the first case.
        const QString path = QStringLiteral("/events/%1/%2").arg(QString::fromLatin1(c.Event), QString::fromLatin1(c.Action));
        int posts = 0;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("POST") && r.Path.endsWith(path)) {
                ++posts;
                // Every answer that is posted must ask the server to notify the organiser.
                EXPECT_TRUE(r.Body.contains("\"sendResponse\":true"));
            }
        // BAD is posted but gets a 500, so a post alone does not count as sent. Restricted
        // mailboxes must not post at all.
        EXPECT_EQ(posts > 0 && QString::fromLatin1(c.Event) != QLatin1String("BAD"), c.Sent);
        // The panel hides only after a successful answer and stays visible after a refusal or an
        // error.
        EXPECT_EQ(Pane().pnlPrevMeetingResponse->isVisibleTo(Window.get()), !c.Sent);
        if (*c.Logged)
            EXPECT_EQ(LogCount(QString::fromUtf8(c.Logged)), 1);
        // Dropping the window and the entry pointer leaves nothing stale for the next case's
        // CreatePane.
        Window.reset();
        Accounts = nullptr;
    }
}

TEST_F(PaneServerActionsTest, GraphCategoryChangeSendsTheWholeList)
{
    CreatePane();
    ShowGraphMessage(QStringLiteral("A"));
    Pane().AddPreviewCategory(QStringLiteral("Vert"));
    // "ROUGE" removes "Rouge", so matching is case-insensitive. Each change sends a PATCH with the
    // full category list, not just the change.
    Pane().RemovePreviewCategory(QStringLiteral("ROUGE"));
    QList<QByteArray> bodies;
    for (const TFixtureRequest &r : Web.Requests())
        if (r.Method == QLatin1String("PATCH") && r.Path.endsWith(QStringLiteral("/messages/A")))
            bodies << r.Body;
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_TRUE(bodies[0].contains(R"("categories":["Rouge","Vert"])")) << bodies[0].toStdString();
    EXPECT_TRUE(bodies[1].contains(R"("categories":["Vert"])")) << bodies[1].toStdString();
    // Both the pane and the current list row hold the final list.
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Vert"));
    EXPECT_EQ(State().FCurrentPageRows[0].Categories, QStringLiteral("Vert"));
}

TEST_F(PaneServerActionsTest, ArchiveCategoryChangeCarriesTheNewChangeKey)
{
    EwsTestServer ews;
    TEwsClient client(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
    int n = 0;
    // The nth UpdateItem call answers with change key ck(n+1): the first call returns ck2 and the
    // second ck3.
    ews.On(QStringLiteral("UpdateItem"), [&n](const TEwsCall &) {
        ++n;
        return EwsOk(QStringLiteral("UpdateItem"),
                     QStringLiteral("<m:Items><t:Message><t:ItemId Id=\"item1\" ChangeKey=\"ck%1\"/></t:Message></m:Items>")
                         .arg(n + 1));
    });
    CreatePane();
    TMailboxEntry &entry = AddAccount(kBox, {}, Client.get());
    // Attaching the EWS client and marking the folder as EWS sends category changes to UpdateItem
    // instead of Graph.
    entry.EwsClient = &client;
    State().FCurrentFolderIsEws = true;
    TMessageRow row;
    // The list id joins the item id and its change key with '|'.
    row.MsgId = QStringLiteral("item1|ck1");
    row.Subject = QStringLiteral("Archivé");
    AddRow(row);
    SelectRow(row.MsgId);
    // As the archive loader leaves the pane.
    Pane().FLastPreviewMsgId = QStringLiteral("item1");
    Pane().FLastPreviewEwsChangeKey = QStringLiteral("ck1");

    Pane().AddPreviewCategory(QStringLiteral("Bleu"));
    Pane().AddPreviewCategory(QStringLiteral("Vert"));
    const QList<TEwsCall> calls = ews.CallsOf(QStringLiteral("UpdateItem"));
    ASSERT_EQ(calls.size(), 2);
    // The second call must send ck2, the key returned by the first. A stale ck1 would be a
    // conflicting change.
    EXPECT_EQ(calls[0].First(QStringLiteral("t:ItemId")).attribute(QStringLiteral("ChangeKey")), QStringLiteral("ck1"));
    EXPECT_EQ(calls[1].First(QStringLiteral("t:ItemId")).attribute(QStringLiteral("ChangeKey")), QStringLiteral("ck2"));
    // The last returned key ends up in the pane and in the row's id, and the categories are joined
    // with "; ".
    EXPECT_EQ(Pane().FLastPreviewEwsChangeKey, QStringLiteral("ck3"));
    EXPECT_EQ(State().FCurrentPageRows[0].MsgId, QStringLiteral("item1|ck3"));
    EXPECT_EQ(State().FCurrentPageRows[0].Categories, QStringLiteral("Bleu; Vert"));
    // The old id "item1|ck1" is gone, so the line is looked up by its new id.
    const int line = LineOf(QStringLiteral("item1|ck3"));
    ASSERT_GE(line, 0);
    EXPECT_EQ(Window->lvMessages->Model()->RowAt(line).Categories, QStringLiteral("Bleu; Vert"));
    // The line stays selected under its new key.
    EXPECT_EQ(Window->lvMessages->SelectedLines(), QList<int>({line}));
    // The EWS server found nothing wrong in any request it received.
    EXPECT_TRUE(ews.Violations().isEmpty()) << ews.Violations().join(QLatin1Char('\n')).toStdString();
}

// The list's context menu and category commands act on the message the pane
// shows: the sender's block items, and the chips following a category set
// from the list.
TEST_F(PaneServerActionsTest, ListCommandsFollowTheMessageOnShow)
{
    CreatePane();
    ShowGraphMessage(QStringLiteral("A"));
    // The list selects A without reloading the pane, which mirrors a right-click on the message on
    // show.
    SelectQuietly(QStringLiteral("A"));
    // Building the popup sets which block-sender items are shown and their labels.
    Window->MessageMarks().pmMessagesPopup();
    EXPECT_TRUE(Window->miBlockSenderCtx->isVisible());
    EXPECT_TRUE(Window->miNeverBlockSenderCtx->menuAction()->isVisible());
    // The labels quote the address and the domain taken from the shown message's sender.
    EXPECT_EQ(Window->miNeverBlockSenderAddressCtx->text(), QStringLiteral("L'expéditeur (paul@fournisseur.example)"));
    EXPECT_EQ(Window->miNeverBlockSenderDomainCtx->text(), QStringLiteral("Le domaine (@fournisseur.example)"));

    EXPECT_EQ(ChipNames(), QStringList{QStringLiteral("Rouge")});
    // A category set on the selected row in the list also reaches the pane's categories and chips.
    Window->SetCategoryOnSelection(QStringLiteral("Vert"), true);
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Rouge; Vert"));
    EXPECT_EQ(ChipNames(), (QStringList{QStringLiteral("Rouge"), QStringLiteral("Vert")}));
    Window->SetCategoryOnSelection(QStringLiteral("Rouge"), false);
    EXPECT_EQ(ChipNames(), QStringList{QStringLiteral("Vert")});

    // Without a message on show there is no sender to block.
    Pane().ClearPreview();
    Window->MessageMarks().pmMessagesPopup();
    EXPECT_FALSE(Window->miBlockSenderCtx->isVisible());
    EXPECT_FALSE(Window->miNeverBlockSenderCtx->menuAction()->isVisible());
}

// "Relance contenu message": a new browser in place of the old one, which
// shows the next message.
TEST_F(PaneServerActionsTest, RelaunchedBrowserShowsTheNextMessage)
{
    CreatePane();
    ShowGraphMessage(QStringLiteral("A"));
    // Waits until message A has loaded, so the relaunch replaces a browser that has shown a page.
    ASSERT_TRUE(WaitFor([this] { return PageText().contains(QStringLiteral("corps A")); }));
    // QPointer becomes null once the old browser is deleted.
    QPointer<TMessageView> old = Pane().WVBrowser3;
    Window->Menus().miRelaunchPreviewClick();
    EXPECT_EQ(LogCount(QStringLiteral("Contenu message (WebView2) relancé.")), 1);
    ASSERT_NE(Pane().WVBrowser3, nullptr);
    EXPECT_NE(Pane().WVBrowser3, old.data());
    // The new browser sits in the same parent widget as the old one did.
    EXPECT_EQ(Pane().WVBrowser3->parentWidget(), Pane().WVWindowParent3);
    EXPECT_TRUE(Pane().FLastPreviewMsgId.isEmpty()) << "the pane was cleared";
    // The old browser may be deleted later, so the test waits for it rather than checking at once.
    EXPECT_TRUE(WaitFor([&old] { return old.isNull(); })) << "the old browser goes";

    // The relaunched browser must load and show the next message.
    ShowGraphMessage(QStringLiteral("B"));
    EXPECT_TRUE(WaitFor([this] { return PageText().contains(QStringLiteral("corps B")); }));
    EXPECT_TRUE(Pane().WVBrowser3->isVisibleTo(Window.get()));
}

} // namespace
