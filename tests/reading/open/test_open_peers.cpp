// Opening IMAP and JMAP messages of the list against real peers: Dovecot
// (the window, \Seen on the server, the line and page row read for good,
// the busy session refusing, replies and forwards from the window through the
// account's compose window) and Cyrus over JMAP (a message of the drafts
// mailbox reopened in the compose window, any other message in a window).

#include "CyrusJmapServer.h"
#include "DovecotServer.h"
#include "OpenFixture.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uJmapClient.h"
#include "uJmapImapAdapter.h"
#include "uMimeParser.h"

#include <QToolButton>

using namespace opentest;

namespace {

// Drives the main window's open button against a live IMAP server and a live JMAP server, each
// created once per suite and shared by that suite's tests. Each fixture binds an account entry to
// a real client, seeds a message on the server, and adds a matching list row, so the row's MsgId
// is the server's UID or email id. The tests then click open and inspect the open windows, the
// compose calls recorded on Compose, the log, the unread marks on the list, and the flag the
// server itself stores. The IMAP server is reset before every test. Nothing resets the JMAP server
// between tests.
const QString kUser = QStringLiteral("alice");

// Builds a single-part plain-text message with CRLF line ends. The Message-ID is the subject in
// hex, so each distinct subject gives a distinct id, and a non-ASCII subject such as "Occupé"
// still yields an id made only of hex digits.
QByteArray PlainMessage(const QByteArray &ASubject)
{
    return "From: Bob Martin <bob@example.org>\r\nTo: alice@example.org\r\nSubject: " + ASubject
           + "\r\nDate: Tue, 1 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + ASubject.toHex()
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBonjour.\r\n";
}

// The server and the trust scope outlive every test of the suite. SetUp resets the user's server
// state so that UIDs and flags from one test do not reach the next.
class OpenImapTest : public OpenMessageTest
{
protected:
    static void SetUpTestSuite()
    {
        // The trust is created first and destroyed last, so its scope spans the server's whole
        // lifetime.
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
        FImap = nullptr;
        FTrust = nullptr;
    }
    void SetUp() override
    {
        OpenMessageTest::SetUp();
        // This runs after the base setup, so every test starts from a freshly reset mailbox for
        // the same user.
        FImap->Reset(kUser);
    }
    // Registers an account whose client reaches the test server over TLS, then gives the entry a
    // config that repeats the same host, port and credentials. It also sets the current folder to
    // the IMAP INBOX, which matches the ParentFolderId of the rows made by SeedRow.
    TMailboxEntry &ImapAccount()
    {
        auto client = std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false, kUser,
                                                    QStringLiteral("secret"));
        TMailboxEntry &entry = AddAccount(QStringLiteral("alice@example.org"), std::move(client));
        // The runner's own session is made from the account's settings.
        TImapAccountConfig account;
        account.EmailAddress = entry.Email;
        account.Login = kUser;
        account.Password = QStringLiteral("secret");
        account.ImapHost = FImap->Host();
        account.ImapPort = FImap->ImapsPort();
        account.ImapUseTls = true;
        account.AuthType = QStringLiteral("password");
        entry.ImapAccount = account;
        State().FCurrentFolderIsImap = true;
        State().FCurrentFolderId = QStringLiteral("INBOX");
        return entry;
    }
    // Seeds the message on the server and adds a row whose MsgId is the UID the server returned,
    // so opening the row fetches exactly that message. A read message is seeded with \Seen and an
    // unread one with no flags, and the row's Unread field mirrors that choice.
    QString SeedRow(const QByteArray &ASubject, bool AUnread)
    {
        const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), PlainMessage(ASubject),
                                        AUnread ? QStringList() : QStringList{QStringLiteral("\\Seen")});
        TMessageRow row;
        row.MsgId = QString::number(uid);
        row.FromName = QStringLiteral("Bob Martin <bob@example.org>");
        row.Subject = QString::fromUtf8(ASubject);
        row.Received = QStringLiteral("01/12/2026 - 10:00:00");
        row.ReceivedRaw = QStringLiteral("2026-12-01T09:00:00Z");
        row.ParentFolderId = QStringLiteral("INBOX");
        row.Unread = AUnread;
        return AddRow(row);
    }
    // The message comes on the account's runner, then is prepared in the
    // background: the window shows once both jobs are done.
    void Open(const QString &AMsgId)
    {
        SelectQuietly({AMsgId});
        Window->btnOpen->click();
        EXPECT_TRUE(OpenWindows().isEmpty()) << "nothing shows before the message is there";
        // Running one held job can hold another, since the fetch is followed by the preparation.
        // The queue is therefore drained until it is empty, with events pumped after each step so
        // the window can appear.
        while (!Fakes.HeldJobs.empty()) {
            Fakes.RunNextJob();
            Pump();
        }
    }
    // Reads the flag through a fresh session that shares nothing with the account's clients, so
    // the answer is what the server stored. It returns false unless exactly one header comes back
    // for the UID.
    static bool SeenOnServer(const QString &AUid)
    {
        TImapClient session(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
        session.Connect();
        session.SelectFolder(QStringLiteral("INBOX"));
        const QList<TImapMessageHeader> headers = session.FetchMessagesByUidSet(AUid, false);
        return headers.size() == 1 && headers[0].Seen;
    }

    static inline TestPki::ScopedTrust *FTrust = nullptr;
    static inline DovecotServer *FImap = nullptr;
};

// Opening an unread row must show one IMAP window, set \Seen on the server, clear the unread mark
// on both the line and the page row, and lower the account's unread count by exactly one.
TEST_F(OpenImapTest, UnreadMessageOpensAndStaysReadAfterTheListIsRebuilt)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    const QString unread = SeedRow("Nouveau", true);
    const QString read = SeedRow("Ancien", false);
    // This is set after seeding, so the expected drop is easy to trace: 5 becomes 4 after the
    // unread open, and it stays 4 after the read one.
    entry.UnreadCount = 5;

    Open(unread);
    QList<TfrmMailDetail *> windows = OpenWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->IsImap());
    EXPECT_EQ(windows[0]->FullSubject(), QStringLiteral("Nouveau"));
    EXPECT_EQ(windows[0]->FromRawAddress(), QStringLiteral("bob@example.org"));
    EXPECT_TRUE(SeenOnServer(unread));
    EXPECT_FALSE(LineUnread(unread));
    EXPECT_FALSE(PageRowUnread(unread));
    EXPECT_EQ(entry.UnreadCount.load(), 4);
    // Rebuilding the list from the page rows would bring the unread mark back if only the visible
    // line had been updated.
    Window->ApplyMessageSort();
    EXPECT_FALSE(LineUnread(unread)) << "read again after the list is rebuilt";
    CloseWindows();

    // A read message opens without touching the count.
    Open(read);
    EXPECT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(entry.UnreadCount.load(), 4);
}

// A busy session logs one refusal and leaves the row unread. A UID the server never held logs one
// open error. Neither case shows a window.
TEST_F(OpenImapTest, BusySessionAndMissingMessageOpenNothing)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    const QString uid = SeedRow("Occupé", true);
    entry.ImapOpBusy = true;
    Open(uid);
    EXPECT_TRUE(OpenWindows().isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral(
                  "Compte IMAP occupé par une autre opération en cours - réessayez dans un instant.")),
              1);
    EXPECT_TRUE(LineUnread(uid));
    // The flag is cleared so that the second open reaches the server.
    entry.ImapOpBusy = false;

    TMessageRow missing;
    // This UID was never seeded, so the fetch finds nothing and the open ends in the error logged
    // below.
    missing.MsgId = QStringLiteral("999");
    missing.ParentFolderId = QStringLiteral("INBOX");
    AddRow(missing);
    Open(QStringLiteral("999"));
    EXPECT_TRUE(OpenWindows().isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Erreur ouverture message (IMAP) : ")), 1);
}

// A message window of an IMAP list answers through the account's own compose
// window, from the message the server holds, even after the main window
// selected another folder on the same session.
TEST_F(OpenImapTest, TheWindowRepliesAndForwardsThroughTheAccountsComposeWindow)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    const QString uid = SeedRow("Devis", false);
    Open(uid);
    QList<TfrmMailDetail *> windows = OpenWindows();
    ASSERT_EQ(windows.size(), 1);
    TfrmMailDetail &window = *windows[0];
    // A second folder lets the main window's session move off INBOX. The replies must still get
    // the message from the folder the row belongs to.
    FImap->CreateFolder(kUser, QStringLiteral("Autre"));
    // The message came on the runner's session: the main window's own one
    // connects for its folder, as a click in the tree would.
    if (!entry.ImapClient->LoggedIn())
        entry.ImapClient->Connect();
    entry.ImapClient->SelectFolder(QStringLiteral("Autre"));

    // Each case runs one command on the window and names the caption, subject prefix, recipient
    // and attachment count the account's compose window must receive. The forwards carry no
    // recipient.
    struct TCase
    {
        const char *What;
        std::function<void()> Command;
        QString Caption, Subject, To;
        int Attachments;
    } cases[] = {
        {"reply", [&] { window.ReplyOrForward(false, false); }, QStringLiteral("Repondre"),
         QStringLiteral("RE : Devis"), QStringLiteral("bob@example.org"), 0},
        {"reply to all", [&] { window.ReplyOrForward(true, false); }, QStringLiteral("Repondre a tous"),
         QStringLiteral("RE : Devis"), QStringLiteral("bob@example.org"), 0},
        {"forward", [&] { window.ReplyOrForward(false, true); }, QStringLiteral("Transferer"),
         QStringLiteral("Tr : Devis"), QString(), 0},
        {"forward as attachment", [&] { window.btnForwardAttachClick(); },
         QStringLiteral("Transferer en piece jointe"), QStringLiteral("Tr : Devis"), QString(), 1},
    };
    for (const TCase &c : cases) {
        // Cleared for each case, so the size check counts only the call made by this command.
        Compose->ImapCalls.clear();
        c.Command();
        ASSERT_EQ(Compose->ImapCalls.size(), 1) << c.What;
        const TImapComposeArgs &a = Compose->ImapCalls.front();
        EXPECT_EQ(a.ImapEntry, &entry) << c.What;
        EXPECT_EQ(a.Caption, c.Caption) << c.What;
        EXPECT_EQ(a.Subject, c.Subject) << c.What;
        EXPECT_EQ(a.ToText, c.To) << c.What;
        EXPECT_EQ(a.InitialAttachments.size(), c.Attachments) << c.What;
        // An IMAP account must not fall through to the Graph compose path.
        EXPECT_TRUE(Compose->GraphCalls.isEmpty()) << c.What;
    }
    // The quote and the attached message are the server's message.
    ASSERT_EQ(Compose->ImapCalls.size(), 1);
    ASSERT_EQ(Compose->ImapCalls.front().InitialAttachments.size(), 1);
    EXPECT_EQ(Compose->ImapCalls.front().InitialAttachments.front().ContentType, QStringLiteral("message/rfc822"));
    EXPECT_TRUE(Compose->ImapCalls.front().InitialAttachments.front().Data.contains("Subject: Devis"));
    Compose->ImapCalls.clear();
    // A fresh reply provides the quote that is checked below.
    window.ReplyOrForward(false, false);
    ASSERT_EQ(Compose->ImapCalls.size(), 1);
    EXPECT_TRUE(Compose->ImapCalls.front().QuotedBodyHtml.contains(QStringLiteral("Bonjour.")));
    // Besides the body text, the quote carries the original header block as HTML, checked here
    // through its subject label.
    EXPECT_TRUE(Compose->ImapCalls.front().QuotedBodyHtml.contains(QStringLiteral("<b>Objet :</b> Devis")));
}

// ---- JMAP -----------------------------------------------------------------------

class OpenJmapTest : public OpenMessageTest
{
protected:
    // Created once for the suite. This fixture has no per-test reset, so emails stored by one test
    // stay on the server for the next.
    static void SetUpTestSuite()
    {
        FCyrus = new CyrusJmapServer();
        FCyrus->AddUser(kUser);
    }
    static void TearDownTestSuite()
    {
        delete FCyrus;
        FCyrus = nullptr;
    }
    // An email stored straight in the mailbox of that role; its id.
    static QString Store(const QString &ARole, const QByteArray &AMime, const QStringList &AKeywords)
    {
        TJmapClient c(FCyrus->BaseUrl(), kUser, QStringLiteral("pw"));
        c.SetCaFile(TestPki::Instance().CaFile());
        c.SetResponseTimeoutMs(CyrusJmapServer::SeedingResponseMs);
        c.Connect();
        QString mailbox;
        // Keeps the mailbox whose role matches. If none matches, mailbox stays empty and the
        // import is sent with an empty mailbox id.
        for (const TJmapMailbox &m : c.GetMailboxes())
            if (m.Role == ARole)
                mailbox = m.Id;
        // Uploads the raw MIME as a blob, then imports that blob into the mailbox with the given
        // keywords. The returned email id is what rows and the adapter use as the message id.
        return c.ImportEmail(c.UploadBlob(AMime), mailbox, AKeywords, QString());
    }
    // Registers an already connected adapter in place of an IMAP client, marks the entry as JMAP,
    // and makes the given folder current.
    TMailboxEntry &JmapAccount(const QString &AFolder)
    {
        auto adapter = std::make_unique<TJmapImapAdapter>(FCyrus->BaseUrl(), kUser, QStringLiteral("pw"));
        adapter->SetCaFile(TestPki::Instance().CaFile());
        adapter->Connect();
        TMailboxEntry &entry = AddAccount(QStringLiteral("alice@localhost"), std::move(adapter));
        entry.IsJmapAccount = true;
        State().FCurrentFolderIsImap = true;
        State().FCurrentFolderId = AFolder;
        return entry;
    }
    // Rows are always unread, so the inbox case can show that opening clears the mark.
    QString Row(const QString &AId, const QString &AFolder, const QString &ASubject)
    {
        TMessageRow row;
        row.MsgId = AId;
        row.ParentFolderId = AFolder;
        row.Subject = ASubject;
        row.FromName = QStringLiteral("alice@localhost");
        row.Unread = true;
        return AddRow(row);
    }

    static inline CyrusJmapServer *FCyrus = nullptr;
};

// A drafts-mailbox message resumes in the compose window with decoded headers, its inline image
// embedded, its script removed and its attachment carried over. An inbox message opens in a window
// and is marked seen.
TEST_F(OpenJmapTest, DraftsMailboxMessagesResumeInComposeOthersOpenInAWindow)
{
    const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    // Covers each conversion the resume must make: encoded-word headers, a related part whose cid
    // image must become inline data, a remote image that must stay, a script that must go, and a
    // PDF attachment.
    const QByteArray draft =
        "From: alice@localhost\r\nTo: =?UTF-8?Q?Andr=C3=A9?= <andre@example.org>\r\nCc: carol@example.org\r\n"
        "Bcc: dan@example.org\r\nSubject: =?UTF-8?Q?Devis_r=C3=A9vis=C3=A9?=\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
        "--out\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Devis <img src=\"cid:logo@x\"> <img src=\"https://images.example/banner.png\"></p>"
        "<script>steal()</script>\r\n"
        "--rel\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + png.toBase64() + "\r\n--rel--\r\n"
        "--out\r\nContent-Type: application/pdf; name=\"devis.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"devis.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + QByteArray("%PDF-1.4 devis").toBase64() + "\r\n--out--\r\n";
    const QString draftId = Store(QStringLiteral("drafts"), draft, {QStringLiteral("$draft")});
    const QString inboxId = Store(QStringLiteral("inbox"), PlainMessage("Bienvenue"), {});

    CreatePane();
    TMailboxEntry &entry = JmapAccount(QStringLiteral("Drafts"));
    Row(draftId, QStringLiteral("Drafts"), QStringLiteral("Devis révisé"));

    // A busy session refuses.
    entry.ImapOpBusy = true;
    // Selected only once. The second click below reuses this selection after the busy flag is
    // cleared.
    SelectQuietly({draftId});
    Window->btnOpen->click();
    // The refusal comes before compose is reached, so no call is recorded.
    EXPECT_TRUE(Compose->ImapCalls.isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Compte IMAP occupé par une autre opération en cours")), 1);
    entry.ImapOpBusy = false;

    // Unlike the IMAP Open helper, no held jobs are run here, so the compose call is expected
    // straight after the click.
    Window->btnOpen->click();
    EXPECT_TRUE(OpenWindows().isEmpty());
    ASSERT_EQ(Compose->ImapCalls.size(), 1);
    const TImapComposeArgs &call = Compose->ImapCalls[0];
    EXPECT_EQ(call.ImapEntry, &entry);
    EXPECT_EQ(call.Caption, QStringLiteral("Brouillon"));
    EXPECT_EQ(call.Subject, QStringLiteral("Devis révisé"));
    EXPECT_EQ(call.ToText, QStringLiteral("André <andre@example.org>"));
    EXPECT_EQ(call.CcText, QStringLiteral("carol@example.org"));
    EXPECT_EQ(call.BccText, QStringLiteral("dan@example.org"));
    // The id is the one the import returned for the stored draft.
    EXPECT_EQ(call.ServerDraftId, draftId);
    EXPECT_TRUE(call.ResumeDraft);
    EXPECT_FALSE(call.OnSentSuccessfully);
    EXPECT_EQ(call.Mailboxes, &State().FMailboxes);
    // The cid reference is replaced by a data URL holding the image part's own bytes in base64,
    // while the remote image URL is kept as written.
    EXPECT_TRUE(call.QuotedBodyHtml.contains(QStringLiteral("src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64())));
    EXPECT_FALSE(call.QuotedBodyHtml.contains(QStringLiteral("cid:")));
    EXPECT_TRUE(call.QuotedBodyHtml.contains(QStringLiteral("https://images.example/banner.png")));
    EXPECT_FALSE(call.QuotedBodyHtml.contains(QStringLiteral("script")));
    // Only the PDF counts as an attachment, because the inline image went into the HTML instead.
    ASSERT_EQ(call.InitialAttachments.size(), 1);
    EXPECT_EQ(call.InitialAttachments[0].FileName, QStringLiteral("devis.pdf"));
    EXPECT_EQ(call.InitialAttachments[0].Data, QByteArray("%PDF-1.4 devis"));

    // Another mailbox of the account: a message window, and the message seen.
    State().FCurrentPageRows.clear();
    State().FCurrentFolderId = QStringLiteral("INBOX");
    Row(inboxId, QStringLiteral("INBOX"), QStringLiteral("Bienvenue"));
    SelectQuietly({inboxId});
    Window->btnOpen->click();
    ASSERT_EQ(OpenWindows().size(), 1);
    EXPECT_EQ(OpenWindows()[0]->FullSubject(), QStringLiteral("Bienvenue"));
    // Still one call: the inbox message went to a window, not to compose.
    EXPECT_EQ(Compose->ImapCalls.size(), 1);
    EXPECT_FALSE(LineUnread(inboxId));
    // Read back through the account's own adapter, with the email id standing as the UID set.
    const QList<TImapMessageHeader> headers = entry.ImapClient->FetchMessagesByUidSet(inboxId, false);
    ASSERT_EQ(headers.size(), 1);
    EXPECT_TRUE(headers[0].Seen);
}

} // namespace
