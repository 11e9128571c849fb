// The reading pane with its real browser, offscreen: hostile messages (raw in
// the view, and from Dovecot through the IMAP loader) reach nothing remote
// and run no script; links go to the desktop's browser; external content,
// when allowed, brings images, style sheets and fonts only; the IMAP loader
// marks the message seen, shows big bodies and inline images; printing to PDF.

#include "DovecotServer.h"
#include "HttpsFixture.h"
#include "PaneFixture.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "uImapClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace panetest;

namespace {

const QString kUser = QStringLiteral("alice");

// Builds a whole message: fixed From, To, Subject, Date and MIME-Version, then AHeaders as given,
// then Content-Type, a blank line and the body. AHeaders must therefore be empty or end each of
// its lines with CRLF.
QByteArray Eml(const QByteArray &AHeaders, const QByteArray &AContentType, const QByteArray &ABody)
{
    return "From: Bob Martin <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Essai\r\n"
           "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
           + AHeaders + "Content-Type: " + AContentType + "\r\n\r\n" + ABody + "\r\n";
}

// A red PNG one pixel high whose width identifies it. For example, Png(3) is 3 pixels wide, so a
// page's naturalWidth tells which part was served.
QByteArray Png(int AWidth)
{
    QImage image(AWidth, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture whose Dovecot server and trust scope are made once per suite and shared by every test.
// Each test starts from a reset mailbox.
class ReadingPaneTest : public PaneTest
{
protected:
    static void SetUpTestSuite()
    {
        // The trust scope is made before the server and deleted after it, so the server lives
        // wholly inside it.
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        // Deleted in reverse order of creation; nulling the pointers leaves nothing dangling
        // between suites.
        delete FImap;
        delete FTrust;
        FImap = nullptr;
        FTrust = nullptr;
    }
    void SetUp() override
    {
        // The base set-up comes first. Reset then empties alice's mailbox, so UIDs and flags
        // seeded by an earlier test cannot leak in, and every dialog is answered OK so no modal
        // box stops a test.
        PaneTest::SetUp();
        FImap->Reset(kUser);
        Dialogs.AnswerAllWith(mrOk);
    }

    // An IMAP account on Dovecot, selected, with the INBOX on show.
    TMailboxEntry &ImapAccount()
    {
        // The account points at the fixture server's host and IMAPS port, logging in as kUser.
        TMailboxEntry &entry = AddTlsImapAccount(QStringLiteral("alice@example.org"), FImap->Host(), FImap->ImapsPort(),
                                                 kUser, QStringLiteral("secret"));
        // The alias is what a Delivered-To header is matched against.
        // ImapMessageIsShownMarkedSeenAndNotLoadedTwice expects it in the received-on label.
        entry.Aliases = {QStringLiteral("contact@example.org")};
        // Marks the current folder as the IMAP INBOX, so a selected row is loaded through the IMAP
        // path.
        State().FCurrentFolderIsImap = true;
        State().FCurrentFolderId = QStringLiteral("INBOX");
        return entry;
    }
    QString SeedRow(const QByteArray &AEml, bool AUnread = true, const QString &ASubject = QStringLiteral("Essai"))
    {
        // An unread message is stored with no flags and a read one with \Seen. The server's UID
        // becomes the row's MsgId, and the id AddRow returns is what later selections and UID
        // fetches use.
        const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), AEml, AUnread ? QStringList() : QStringList{QStringLiteral("\\Seen")});
        TMessageRow row;
        row.MsgId = QString::number(uid);
        row.FromName = QStringLiteral("Bob Martin <bob@example.org>");
        row.Subject = ASubject;
        row.Received = QStringLiteral("01/07/2025 - 10:00:00");
        row.ParentFolderId = QStringLiteral("INBOX");
        row.Unread = AUnread;
        row.Categories = QStringLiteral("Rouge; Projet");
        return AddRow(row);
    }
    // Selects the row alone and waits for its page.
    void Show(const QString &AMsgId)
    {
        SelectRow(AMsgId);
        ASSERT_TRUE(WaitForPage()) << "page never loaded";
    }
    // Reads the unread flag of the row's current line in the list model, not the server's flag.
    bool LineUnread(const QString &AMsgId) { return Window->lvMessages->Model()->LineUnread(LineOf(AMsgId)); }
    // Two checks per case. The root element must not carry the kPwnedProbe attribute, and the
    // view's URL must still begin with its file prefix, meaning the page never navigated away.
    void ExpectNothingRan(const QString &ACase)
    {
        EXPECT_TRUE(Js(QStringLiteral("document.documentElement.getAttribute('%1')").arg(QLatin1String(kPwnedProbe)))
                        .isNull())
            << ACase.toStdString();
        EXPECT_TRUE(View().url().toString().startsWith(View().FilePrefix())) << ACase.toStdString();
    }

    // Shared by every test of the suite and null outside it.
    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
};

TestPki::ScopedTrust *ReadingPaneTest::FTrust = nullptr;
DovecotServer *ReadingPaneTest::FImap = nullptr;

// The view alone, given the hostile pages as they are (no sanitising): the
// browser's own guards stop everything.
TEST_F(ReadingPaneTest, RawHostilePagesReachNothingAndRunNothing)
{
    CreatePane();
    TConnectionCounter remote;
    TLinkCatcher links;
    // Each case must give exactly one more load before clicking. Otherwise a click or check could
    // hit the previous page.
    for (const THostileCase &c : HostileCases(remote.Base())) {
        const int loads = Loads();
        // False means external content is not allowed.
        // AllowedExternalContentBringsImagesStylesAndFontsOnly passes true.
        View().ShowPage(c.Html, false);
        ASSERT_TRUE(WaitForLoads(loads + 1)) << c.Name.toStdString();
        // Only cases with a ClickId are clicked. Settle then gives any navigation or fetch time to
        // reach the counter.
        if (!c.ClickId.isEmpty())
            EXPECT_TRUE(ClickElement(c.ClickId)) << c.Name.toStdString();
        Settle();
        EXPECT_EQ(remote.Count(), 0) << c.Name.toStdString();
        ExpectNothingRan(c.Name);
    }
    // Links handed to the desktop are allowed, but none may aim at the counter's port.
    for (const QUrl &url : links.Opened)
        EXPECT_NE(url.port(), remote.Port()) << url.toString().toStdString();
}

// The same messages stored in Dovecot and shown by the IMAP loader.
TEST_F(ReadingPaneTest, HostileMessagesFromTheServerAreShownSafely)
{
    CreatePane();
    ImapAccount();
    TConnectionCounter remote;
    TLinkCatcher links;
    const QList<THostileCase> cases = HostileCases(remote.Base());
    // All stored first: the session learns of them when it selects the folder.
    QStringList items;
    for (const THostileCase &c : cases)
        items << SeedRow(Eml({}, "text/html; charset=utf-8", c.Html.toUtf8()), true, c.Name);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const THostileCase &c = cases[i];
        Show(items[i]);
        if (!c.ClickId.isEmpty())
            ClickElement(c.ClickId);
        Settle();
        EXPECT_EQ(remote.Count(), 0) << c.Name.toStdString();
        ExpectNothingRan(c.Name);
        // The log lines are printed on failure to show why the subject did not appear.
        EXPECT_EQ(Pane().lblPrevSubject->text(), c.Name) << LogLines().join(QLatin1Char('\n')).toStdString();
    }
    for (const QUrl &url : links.Opened)
        EXPECT_NE(url.port(), remote.Port()) << url.toString().toStdString();
}

TEST_F(ReadingPaneTest, ClickedLinksGoToTheBrowserAndThePaneStays)
{
    CreatePane();
    TLinkCatcher links;
    const int loads = Loads();
    // Three block-sized links: a plain one, a target=_blank one, and a mailto carrying an attach
    // parameter that points at a local file.
    View().ShowPage(QStringLiteral("<p><a id=\"a\" href=\"https://example.org/page?x=1\" style=\"display:block;height:40px\">lien</a>"
                                   "<a id=\"b\" href=\"https://example.org/blank\" target=\"_blank\" style=\"display:block;height:40px\">nouvelle</a>"
                                   "<a id=\"c\" href=\"mailto:bob@example.org?attach=/etc/passwd\" style=\"display:block;height:40px\">mail</a></p>"),
                    false);
    ASSERT_TRUE(WaitForLoads(loads + 1));
    const QUrl own = View().url();
    for (const char *id : {"a", "b", "c"}) {
        ASSERT_TRUE(ClickElement(QString::fromLatin1(id)));
        // A short settle between clicks keeps the opens in click order, so indexes 0 to 2 match a,
        // b and c.
        Settle(200);
    }
    ASSERT_TRUE(WaitFor([&] { return links.Opened.size() >= 3; }, 10000));
    EXPECT_EQ(links.Opened[0], QUrl(QStringLiteral("https://example.org/page?x=1")));
    EXPECT_EQ(links.Opened[1], QUrl(QStringLiteral("https://example.org/blank")));
    EXPECT_EQ(links.Opened[2].scheme(), QStringLiteral("mailto"));
    // The mailto reaches the desktop without its attach parameter.
    EXPECT_FALSE(links.Opened[2].toString().contains(QStringLiteral("passwd")));
    // The page's own URL and its load count are unchanged: no click navigated the pane. The window
    // is still a top-level widget.
    EXPECT_EQ(View().url(), own);
    EXPECT_EQ(Loads(), loads + 1);
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(Window.get()));
}

TEST_F(ReadingPaneTest, AllowedExternalContentBringsImagesStylesAndFontsOnly)
{
    CreatePane();
    HttpsFixture web(FixtureOptions{false});
    // PNG for .png, CSS for .css and a small text/html answer for anything else. Every kind of
    // request is answered and so shows up in Requests.
    web.SetDefault([](const TFixtureRequest &r) {
        if (r.Path.endsWith(QStringLiteral(".png")))
            return TFixtureResponse::Text(200, Png(3), "image/png");
        if (r.Path.endsWith(QStringLiteral(".css")))
            return TFixtureResponse::Text(200, "p{color:red}", "text/css");
        return TFixtureResponse::Text(200, "x", "text/html");
    });
    const QString R = web.Url();
    const int loads = Loads();
    // The page asks for every kind of remote resource: style sheet, font, image, frame, script,
    // object, autoplay audio, prefetch and a form submitted by clicking the button. Only the first
    // three may reach the server.
    View().ShowPage(QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\">"
                                   "<style>@font-face{font-family:f;src:url(%1/font.woff)}p{font-family:f}</style>"
                                   "<p>texte</p><img src=\"%1/img.png\">"
                                   "<iframe src=\"%1/frame.html\"></iframe><script src=\"%1/script.js\"></script>"
                                   "<object data=\"%1/object.html\"></object><audio src=\"%1/audio.mp3\" autoplay></audio>"
                                   "<link rel=\"prefetch\" href=\"%1/prefetch.html\">"
                                   "<form action=\"%1/form\"><button id=\"go\" style=\"height:40px;width:200px\">go</button></form>")
                        .arg(R),
                    true);
    ASSERT_TRUE(WaitForLoads(loads + 1));
    ClickElement(QStringLiteral("go"));
    // Waits for the three allowed fetches, then settles so any forbidden one would also have time
    // to arrive.
    ASSERT_TRUE(WaitFor([&] {
        QStringList paths;
        for (const TFixtureRequest &r : web.Requests())
            paths << r.Path;
        return paths.contains(QStringLiteral("/img.png")) && paths.contains(QStringLiteral("/style.css"))
               && paths.contains(QStringLiteral("/font.woff"));
    }));
    Settle();
    QStringList paths;
    for (const TFixtureRequest &r : web.Requests())
        paths << r.Path;
    // Duplicates are dropped and the list sorted, so equality means exactly these three paths and
    // nothing else.
    paths.removeDuplicates();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/font.woff"), QStringLiteral("/img.png"), QStringLiteral("/style.css")}));
}

TEST_F(ReadingPaneTest, ImapMessageIsShownMarkedSeenAndNotLoadedTwice)
{
    AppSettings::LinkifyPlainUrls = true;
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    // The Delivered-To alias, a To with a display name and a Cc test the header labels. The
    // plain-text body carries literal markup that must not be rendered.
    const QString item = SeedRow(
        "From: Bob Martin <bob@example.org>\r\nTo: Equipe <team@example.org>\r\nCc: carol@example.org\r\n"
        "Delivered-To: contact@example.org\r\nSubject: Essai\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour <b>pas gras</b>\r\nvoir www.example.org\r\n");
    // For a seeded row the item id is the server UID, so it can be fetched by UID below.
    const QString uid = item;
    Show(item);

    EXPECT_EQ(Pane().lblPrevSubject->text(), QStringLiteral("Essai"));
    EXPECT_EQ(Pane().lblPrevFrom->text(), QStringLiteral("Bob Martin <bob@example.org>"));
    EXPECT_EQ(Pane().lblPrevReceivedOn->text(), QStringLiteral("contact@example.org"));
    EXPECT_TRUE(Pane().lblPrevTo->isVisible());
    EXPECT_TRUE(Pane().lblPrevTo->text().contains(QStringLiteral("team@example.org")));
    EXPECT_EQ(Pane().lblPrevDate->text(), QStringLiteral("01/07/2025 - 10:00:00"));
    // A small message's size is shown in bytes, ending in " o".
    EXPECT_TRUE(Pane().lblPrevSize->text().endsWith(QStringLiteral(" o")));
    EXPECT_TRUE(PageText().contains(QStringLiteral("Bonjour <b>pas gras</b>")));
    // The markup is shown as text: no b element exists inside the pre.
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('pre b').length")).toInt(), 0);
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('a').getAttribute('href')")).toString(),
              QStringLiteral("https://www.example.org"));

    // Seen on the server, read in the list, in the page and for the cache.
    Window->EnsureImapFolderSelected(&entry, QStringLiteral("INBOX"));
    const QList<TImapMessageHeader> headers = entry.ImapClient->FetchMessagesByUidSet(uid, false);
    ASSERT_EQ(headers.size(), 1);
    EXPECT_TRUE(headers[0].Seen);
    EXPECT_FALSE(LineUnread(item));
    // The page's cached rows are updated too. Rebuilding the list from them keeps the line read.
    EXPECT_FALSE(State().FCurrentPageRows[0].Unread);
    Window->ApplyMessageSort();
    EXPECT_FALSE(LineUnread(item)) << "read again after the list is rebuilt";

    // Selecting it again loads nothing.
    const int loads = Loads();
    // Asking again for the message already shown gives no new load and keeps FLastPreviewMsgId.
    Pane().LoadPreviewForItem(LineOf(item));
    Settle(200);
    EXPECT_EQ(Loads(), loads);
    EXPECT_EQ(Pane().FLastPreviewMsgId, uid);
}

// The window makes the browser some time after its first paint: a cleared
// pane waits for it, a message chosen before makes it at once.
TEST_F(ReadingPaneTest, MessageChosenBeforeTheBrowserExistsMakesIt)
{
    // False makes the pane without its browser. ClearPreview must not create one.
    CreatePane(false);
    Window->ClearPreview();
    EXPECT_EQ(Pane().WVBrowser3, nullptr);
    ImapAccount();
    const QString item = SeedRow("From: Bob Martin <bob@example.org>\r\nSubject: Essai\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour avant le navigateur\r\n");
    // Selecting a row creates the browser at once, before returning.
    SelectRow(item);
    ASSERT_NE(Pane().WVBrowser3, nullptr);
    EXPECT_TRUE(WaitFor(
        [this] {
            // Pending preparations are run on each poll, since nothing else drives them here. The
            // wait allows up to two minutes.
            RunPreparations();
            return PageText().contains(QStringLiteral("Bonjour avant le navigateur"));
        },
        120000));
    EXPECT_EQ(Pane().lblPrevSubject->text(), QStringLiteral("Essai"));
}

// The message is fetched on the account's spare session and parsed for the
// pane by background jobs: the selection returns at once, the pane waiting
// for it. A newer selection made before those jobs have run makes them
// stale: that message is never shown and never marked read.
TEST_F(ReadingPaneTest, MessageIsLoadedAwayFromTheInterfaceAndANewerSelectionDropsIt)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    const QString first =
        SeedRow(Eml({}, "text/plain; charset=utf-8", "PREMIER-MESSAGE"), true, QStringLiteral("Premier"));
    const QString second =
        SeedRow(Eml({}, "text/plain; charset=utf-8", "SECOND-MESSAGE"), true, QStringLiteral("Second"));
    // The load jobs are held by the fakes. The selection returns with the preview pending, a
    // placeholder page, no subject and the row still unread.
    SelectRow(first);
    EXPECT_EQ(Pane().FLastPreviewMsgId, first);
    EXPECT_TRUE(Pane().PreviewPending());
    EXPECT_FALSE(Fakes.HeldJobs.empty());
    EXPECT_EQ(Fakes.LoadingShown, 0) << "nothing blocks the window";
    // The main session never logged in, so the fetch used another session.
    EXPECT_FALSE(entry.ImapClient->LoggedIn()) << "the main session is not used";
    EXPECT_TRUE(Pane().lblPrevSubject->text().isEmpty());
    EXPECT_TRUE(View().CurrentDocument().contains(QStringLiteral("Chargement du message...")));
    EXPECT_TRUE(LineUnread(first));

    // A newer selection while the first's jobs are held. After its page loads, every held job has
    // run, but only the second message is shown and marked read.
    SelectRow(second);
    ASSERT_TRUE(WaitForPage());
    Settle(200);
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(Pane().lblPrevSubject->text(), QStringLiteral("Second"));
    EXPECT_TRUE(PageText().contains(QStringLiteral("SECOND-MESSAGE")));
    EXPECT_FALSE(View().CurrentDocument().contains(QStringLiteral("PREMIER-MESSAGE")));
    EXPECT_FALSE(LineUnread(second));
    EXPECT_TRUE(LineUnread(first)) << "the dropped message stays unread";
    Window->EnsureImapFolderSelected(&entry, QStringLiteral("INBOX"));
    // On the server only the second UID carries \Seen.
    const QList<TImapMessageHeader> headers = entry.ImapClient->FetchMessagesByUidSet(first + "," + second, false);
    ASSERT_EQ(headers.size(), 2);
    for (const TImapMessageHeader &h : headers)
        EXPECT_EQ(h.Seen, h.Uid == second) << h.Uid.toStdString();

    // Cleared while its load waits: nothing of it comes back.
    SelectRow(first);
    Window->ClearPreview();
    EXPECT_FALSE(Pane().PreviewPending());
    // Up to ten held jobs are run with events pumped after each. The guard bounds the loop if jobs
    // keep appearing. Their results must all be dropped.
    for (int guard = 0; guard < 10 && !Fakes.HeldJobs.empty(); ++guard) {
        Fakes.RunNextJob();
        Pump();
    }
    Settle(200);
    EXPECT_TRUE(Pane().lblPrevSubject->text().isEmpty());
    EXPECT_FALSE(View().CurrentDocument().contains(QStringLiteral("PREMIER-MESSAGE")));
    EXPECT_TRUE(LineUnread(first));
}

TEST_F(ReadingPaneTest, FailedImapLoadIsLoggedAndRetriedOnTheNextSelection)
{
    CreatePane();
    ImapAccount();
    // UID 999 is never seeded, so each fetch fails on the server.
    TMessageRow row;
    row.MsgId = QStringLiteral("999");
    row.Subject = QStringLiteral("absent");
    const QString item = AddRow(row);
    // The log count equals the attempt number, 1 then 2. The failure leaves FLastPreviewMsgId
    // empty, so the second selection really retries instead of being skipped as already shown.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SelectRow(item);
        ASSERT_TRUE(WaitForPage());
        EXPECT_EQ(LogCount(QStringLiteral("Erreur chargement apercu (IMAP) : ")), attempt);
        EXPECT_TRUE(Pane().FLastPreviewMsgId.isEmpty());
        EXPECT_TRUE(PageText().contains(QStringLiteral("Impossible d'afficher ce message (voir le journal).")));
    }
}

TEST_F(ReadingPaneTest, BusySessionRefusesWithoutForgettingTheRow)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    const QString item = SeedRow(Eml({}, "text/plain", "corps"));
    // With the account flagged busy, the selection is refused with one log line and no id is
    // remembered. Once the flag clears, the same row loads normally.
    entry.ImapOpBusy = true;
    SelectRow(item);
    EXPECT_EQ(LogCount(QStringLiteral("Compte IMAP occupé par une autre opération en cours")), 1);
    EXPECT_TRUE(Pane().FLastPreviewMsgId.isEmpty());
    entry.ImapOpBusy = false;
    Show(item);
    EXPECT_EQ(Pane().FLastPreviewMsgId, item);
}

TEST_F(ReadingPaneTest, FiveMegabyteBodyIsShownWhole)
{
    CreatePane();
    ImapAccount();
    QByteArray body = "<html><body><p>DEBUT</p>";
    const QByteArray line = "<p>Une ligne de texte assez longue pour remplir le message rapidement.</p>\r\n";
    // Repeated lines of about 80 bytes grow the body just past 5 MiB before the final marker.
    while (body.size() < 5 * 1024 * 1024)
        body += line;
    body += "<p id=\"fin\">FIN-DU-MESSAGE</p></body></html>";
    const QString item = SeedRow(Eml({}, "text/html; charset=utf-8", body));
    Show(item);
    // The last paragraph is present, so the body was not cut. The size label switches to Mo.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('fin') ? document.getElementById('fin').textContent : ''")).toString(),
              QStringLiteral("FIN-DU-MESSAGE"));
    EXPECT_TRUE(Pane().lblPrevSize->text().endsWith(QStringLiteral(" Mo")));
}

TEST_F(ReadingPaneTest, InlineImagesOfTheMessageAreShownFromTheView)
{
    CreatePane();
    ImapAccount();
    // Each content id with an image of its own width; "part1" and "part10",
    // "a/b" and "a_b" must not be mixed up.
    const struct
    {
        const char *Id;
        int Width;
    } images[] = {{"part1", 1}, {"part10", 2}, {"a/b", 3}, {"a_b", 4}, {"Logo@Example", 5}};
    QByteArray html = "<html><body>";
    QByteArray parts;
    for (const auto &i : images) {
        html += QByteArray("<img id=\"") + QByteArray::number(i.Width) + "\" src=\"cid:" + i.Id + "\">";
        parts += QByteArray("--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: inline\r\nContent-ID: <") + i.Id + ">\r\n\r\n"
                 + Png(i.Width).toBase64() + "\r\n";
    }
    // "missing" names no part and must keep its src. "bracket" uses an upper-case scheme, angle
    // brackets and other letter case, and must still resolve to Logo@Example, the 5-pixel image.
    html += "<img id=\"missing\" src=\"cid:absent\"><img id=\"bracket\" src=\"CID:<logo@example>\"></body></html>";
    const QByteArray eml = Eml({}, "multipart/related; boundary=\"b\"",
                               "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n" + parts + "--b--");
    Show(SeedRow(eml));
    // Waits until every image has finished, loaded or failed, before reading widths.
    ASSERT_TRUE(WaitFor([&] {
        return Js(QStringLiteral("Array.from(document.images).every(function(i){return i.complete;})")).toBool();
    }));
    for (const auto &i : images)
        EXPECT_EQ(Js(QStringLiteral("document.getElementById('%1').naturalWidth").arg(i.Width)).toInt(), i.Width) << i.Id;
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('bracket').naturalWidth")).toInt(), 5);
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('missing').getAttribute('src')")).toString(), QStringLiteral("cid:absent"));
    // All five parts count as inline. None is listed as an attachment, so the attachment button
    // stays hidden.
    EXPECT_EQ(Pane().FPreviewInlineAttachments.size(), 5);
    EXPECT_TRUE(Pane().FPreviewAttachments.isEmpty());
    EXPECT_FALSE(Pane().btnPreviewAttach->isVisible());
}

TEST_F(ReadingPaneTest, PdfHasTheHeaderAndBodyAndTheHeaderGoesAgain)
{
    CreatePane();
    ImapAccount();
    const QString item = SeedRow(
        "From: Bob Martin <bob@example.org>\r\nTo: team@example.org\r\nDelivered-To: contact@example.org\r\n"
        "Subject: Devis\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Corps du devis numero 42</p>\r\n",
        true, QStringLiteral("Devis"));
    Show(item);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("devis.pdf"));
    // The save dialog is answered with the path. The next yes/no question is answered No.
    Dialogs.AnswerPath(pdf);
    Dialogs.AnswerResult(mrNo);
    Pane().PrintPreviewToPdf();
    // The export is done when FPrintToPdfPath is cleared and the file exists.
    ASSERT_TRUE(WaitFor([&] { return Pane().FPrintToPdfPath.isEmpty() && QFile::exists(pdf); }));
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Messages().filter(QStringLiteral("PDF enregistré")).size() == 1; }));
    // The suggested file name comes from the subject: "Devis" gives "Devis.pdf".
    EXPECT_EQ(Dialogs.Asked()[0].Extra, QStringList{QStringLiteral("Devis.pdf")});
    // The print header element is added for printing and must be gone afterwards.
    EXPECT_TRUE(WaitFor([&] { return Js(QStringLiteral("document.getElementById('__tolvi_print_header') === null")).toBool(); }));

    QByteArray text;
    // pdftotext writes the PDF's text to standard output ("-"). The recipients line shows the
    // alias as "(reçu sur ...)".
    ASSERT_EQ(testenv::RunProgram(QStringLiteral("/usr/bin/pdftotext"), {pdf, QStringLiteral("-")}, &text), 0);
    const QString out = QString::fromUtf8(text);
    for (const char *expected : {"Objet :", "Devis", "Date :", "De :", "Bob Martin <bob@example.org>", "À :",
                                 "team@example.org (reçu sur contact@example.org)", "Corps du devis numero 42"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << out.toStdString();
}

TEST_F(ReadingPaneTest, FailedPdfExportSaysSoAndForgetsThePath)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(Eml({}, "text/plain", "corps")));
    // A path inside a folder that does not exist makes the write fail. That must show the failure
    // message, clear the stored path and show no success message.
    Dialogs.AnswerPath(QStringLiteral("/nonexistent-folder/x/devis.pdf"));
    Pane().PrintPreviewToPdf();
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Messages().contains(QStringLiteral("Impossible d'enregistrer le PDF.")); }));
    EXPECT_TRUE(Pane().FPrintToPdfPath.isEmpty());
    EXPECT_TRUE(Dialogs.Messages().filter(QStringLiteral("PDF enregistré")).isEmpty());

    // A cancelled file choice does nothing at all.
    const qsizetype asked = Dialogs.Asked().size();
    // An empty path stands for a cancelled file choice. One more question was asked, but nothing
    // is stored or written.
    Dialogs.AnswerPath(QString());
    Pane().PrintPreviewToPdf();
    Settle(200);
    EXPECT_EQ(Dialogs.Asked().size(), asked + 1);
    EXPECT_TRUE(Pane().FPrintToPdfPath.isEmpty());
}

TEST_F(ReadingPaneTest, ClearingEmptiesThePaneAndDisablesPrint)
{
    CreatePane();
    ImapAccount();
    const QString item = SeedRow(Eml({}, "text/plain", "corps"));
    Show(item);
    // Button states are refreshed by hand so Print reflects the shown message before the selection
    // is cleared.
    Window->ReadingPane().UpdateMessageButtons();
    EXPECT_TRUE(Window->btnPrint->isEnabled());
    EXPECT_TRUE(Pane().lblPrevSubject->isVisible());
    // Clearing the selection loads an empty page. Print turns off, the headers hide, the id is
    // forgotten and the size label returns to "...".
    Window->lvMessages->clearSelection();
    ASSERT_TRUE(WaitForPage());
    EXPECT_FALSE(Window->btnPrint->isEnabled());
    EXPECT_FALSE(Pane().lblPrevSubject->isVisible());
    EXPECT_TRUE(Pane().FLastPreviewMsgId.isEmpty());
    EXPECT_EQ(Pane().lblPrevSize->text(), QStringLiteral("..."));
    EXPECT_TRUE(PageText().trimmed().isEmpty());
}

} // namespace
