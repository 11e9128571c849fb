// The message window's loaders and browser: what a Microsoft 365 message
// (Graph fixture), an archive item (EWS peer), an IMAP message (Dovecot) and
// a file show; the hostile pages of the reading pane shown through the
// window; inline images behind links and the image menu; the IMAP save that
// must fetch its own message; the PDF.

#include "DovecotServer.h"
#include "EwsTestServer.h"
#include "PaneFixture.h"
#include "WindowFixture.h"
#include "uAppSettings.h"
#include "uImapClient.h"
#include "uPdfExport.h"
#include "uReadingLogic.h"

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

using namespace windowtest;

namespace {

// Mailbox address of the Graph account that GraphWindowTest adds and that GraphWindow loads under;
// it shows up as the own "CCI (vous)" row of a received message and is matched, in upper case, as
// the sender of a sent one.
const QString kBox = QStringLiteral("anne@corp.test");

// Builds a red PNG AWidth pixels wide and 8 high. Tests compare the page's naturalWidth with
// AWidth (40, 30 or 12), which proves the image shown came from the message's own bytes and not
// the width set in the HTML.
QByteArray Png(int AWidth)
{
    QImage image(AWidth, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A message with an HTML body showing one inline image, an unreferenced
// inline part and an attachment.
QByteArray RichEml(const QByteArray &AHeaders, const QByteArray &AInlineName = "logo.png")
{
    // The HTML asks for 120x40 while the PNG is 40 wide, so naturalWidth 40 can only come from the
    // decoded part. The link around the image points at the same cid, so a click on the image
    // reaches the link. AInlineName lets a test give the inline part a name that makes opening ask
    // first.
    const QByteArray png = Png(40).toBase64();
    return "From: \"Martin, Bob\" <bob@example.org>\r\n" + AHeaders
           + "Subject: =?utf-8?q?R=C3=A9union?=\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
             "--B1\r\nContent-Type: multipart/related; boundary=\"B2\"\r\n\r\n"
             "--B2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
             "<p>Bonjour</p><p><a id=\"imglink\" href=\"cid:logo\" style=\"display:block;width:120px;height:40px\">"
             "<img id=\"img\" src=\"cid:logo\" width=\"120\" height=\"40\"></a></p>\r\n"
             "--B2\r\nContent-Type: image/png; name=\"" + AInlineName + "\"\r\nContent-ID: <logo>\r\n"
             "Content-Disposition: inline; filename=\"" + AInlineName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + png + "\r\n"
             "--B2\r\nContent-Type: image/gif; name=\"unused.gif\"\r\nContent-ID: <unused>\r\n"
             "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlhAQABAAAAACw=\r\n"
             "--B2--\r\n"
             "--B1\r\nContent-Type: application/pdf; name=\"devis.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"devis.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + QByteArray("%PDF-1.4 devis").toBase64() + "\r\n--B1--\r\n";
}

// One Dovecot server and one PKI trust serve the whole suite; each test only resets the "alice"
// mailbox and seeds what it needs.
class ReadingWindowTest : public WindowTest
{
protected:
    // The trust is made before the server, and TearDownTestSuite deletes them in the reverse
    // order.
    static void SetUpTestSuite()
    {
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
    // The base fixture is set up first, then alice's mailbox is emptied so no message or folder
    // from an earlier test is seen.
    void SetUp() override
    {
        WindowTest::SetUp();
        FImap->Reset(QStringLiteral("alice"));
    }
    TMailboxEntry &ImapAccount()
    {
        // IMAPS client to the suite's Dovecot, logged in as alice; the account also gets an alias,
        // yet the tests expect the Delivered-To address, not the alias, as the own blind copy.
        auto client = std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false,
                                                    QStringLiteral("alice"), QStringLiteral("secret"));
        TMailboxEntry &entry = AddAccount(QStringLiteral("alice@example.org"), nullptr, nullptr, std::move(client));
        entry.Aliases = {QStringLiteral("contact@example.org")};
        return entry;
    }
    // Loads raw bytes as a message file named AName, with no account, and shows the window; the
    // file name becomes the title prefix, as in "lettre.eml - (sans objet)".
    TfrmMailDetail &FileWindow(const QByteArray &AEml, const QString &AName = QStringLiteral("/tmp/lettre.eml"))
    {
        TfrmMailDetail &w = NewWindow();
        w.LoadFromMimeBytes(AEml, AName);
        w.show();
        return w;
    }
    // Checks that no script of the page ran and that nothing navigated the page away.
    void ExpectNothingRan(TfrmMailDetail &AWindow, const QString &ACase)
    {
        // The probe attribute, named by panetest::kPwnedProbe, is absent on the root element
        // unless a hostile script managed to set it.
        EXPECT_TRUE(Js(AWindow, QStringLiteral("document.documentElement.getAttribute('%1')")
                                    .arg(QLatin1String(panetest::kPwnedProbe)))
                        .isNull())
            << ACase.toStdString();
        // The browser must still be on a URL under its own file prefix, so no link or redirect
        // replaced the message page.
        EXPECT_TRUE(AWindow.WVBrowser1->url().toString().startsWith(AWindow.WVBrowser1->FilePrefix()))
            << ACase.toStdString();
    }

    // Raw statics owned by the suite: created in SetUpTestSuite, deleted and nulled in
    // TearDownTestSuite.
    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
};

TestPki::ScopedTrust *ReadingWindowTest::FTrust = nullptr;
DovecotServer *ReadingWindowTest::FImap = nullptr;

// ---- Microsoft 365 --------------------------------------------------------------

class GraphWindowTest : public WindowTest
{
protected:
    // The fake Graph is built over the HTTPS fixture Web, and its client backs the kBox account,
    // so every Graph call of a window goes to that fixture.
    void SetUp() override
    {
        WindowTest::SetUp();
        Graph = std::make_unique<TFakeGraph>(Web);
        AddAccount(kBox, Graph->Client.get());
    }
    // The base teardown, which frees windows still open, runs before the fake Graph is released,
    // so no window outlives the client it was given.
    void TearDown() override
    {
        WindowTest::TearDown();
        Graph.reset();
    }
    // Stores a 2048-byte raw MIME under AId so the size label and source view have known content,
    // then loads the parsed message and attachment JSON for kBox and shows the window.
    TfrmMailDetail &GraphWindow(const QByteArray &AMessage, const QByteArray &AAttachments = "[]",
                                const QString &AId = QStringLiteral("G1"))
    {
        Graph->Mime.insert(AId, QByteArray(2048, 'x'));
        TfrmMailDetail &w = NewWindow();
        const TJson message = TJson::parse(AMessage.toStdString());
        const TJson attachments = TJson::parse(AAttachments.toStdString());
        w.LoadFromJson(message, &attachments, kBox, AId);
        w.show();
        return w;
    }

    // Members are destroyed in reverse order; Graph is also reset in TearDown while Web and Trust
    // are still alive.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TFakeGraph> Graph;
};

TEST_F(GraphWindowTest, GraphMessagesFillTheHeaderSectionsAndContacts)
{
    const QByteArray png = Png(30).toBase64();
    TfrmMailDetail &w = GraphWindow(
        R"({"subject":"Budget","importance":"HIGH","receivedDateTime":"2025-07-01T08:00:00Z",
            "from":{"emailAddress":{"name":"Bob","address":"bob@x.test"}},
            "body":{"contentType":"html","content":"<p>Voir <img src=\"cid:logo\"></p>"},"bodyPreview":"Voir",
            "internetMessageHeaders":[{"name":"X-Test","value":"1"},{"value":"sans nom"}],
            "toRecipients":[{"emailAddress":{"name":"\"Equipe\"","address":"team@x.test"}},{"emailAddress":{"address":"z@x.test"}}],
            "ccRecipients":[{"emailAddress":{"name":"","address":"c@x.test"}}],
            "bccRecipients":[{"emailAddress":{"address":"secret@x.test"}}]})",
        R"([{"id":"att1","name":"devis.pdf","contentType":"application/pdf","size":1,"isInline":false},
            {"id":"att2","name":"logo.png","contentType":"image/png","isInline":true,"contentId":"logo","contentBytes":")"
            + png + R"("},
            {"id":"att3","isInline":true,"contentId":"unused","contentBytes":"AAAA"},
            {"id":"att4","name":"gros.zip","size":1025}])");
    ASSERT_TRUE(WaitForPage(w));
    // The title ends with the subject but is not the subject alone, so something precedes it for a
    // message with a received time.
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" - Budget"))) << w.windowTitle().toStdString();
    EXPECT_NE(w.windowTitle(), QStringLiteral("Budget"));
    EXPECT_TRUE(w.lblImportance->isVisibleTo(&w));
    EXPECT_EQ(w.lblFrom->text(), QStringLiteral("Bob <bob@x.test>"));
    // The sender label's hint offers a new message to the sender's address.
    EXPECT_EQ(w.lblFrom->toolTip(), QStringLiteral("Nouveau message a bob@x.test"));
    // Size and source both come from the 2048 'x' bytes that GraphWindow stored, not from the JSON
    // body.
    EXPECT_EQ(w.lblSize->text(), FormatByteSize(2048));
    EXPECT_EQ(w.memoSource->toPlainText(), QString(2048, u'x'));
    // A header with no name is shown with "?" in place of its name.
    EXPECT_EQ(w.memoHeaders->toPlainText(), QStringLiteral("X-Test: 1\n?: sans nom"));
    // The inline part that the page does not show is an attachment, to be saved.
    EXPECT_EQ(ListRows(w.lvAttachments),
              (QStringList{"devis.pdf|1 Ko|application/pdf", "(sans nom)|0 Ko|application/octet-stream",
                           "gros.zip|2 Ko|application/octet-stream"}));
    // The rows show sizes rounded up to whole Ko: size 1 gives 1 Ko, 1025 gives 2 Ko, and a
    // missing size gives 0 Ko. The nameless, typeless part falls back to "(sans nom)" and
    // application/octet-stream.
    EXPECT_EQ(ListRows(w.lvInlineAttachments), (QStringList{"logo.png|0 Ko|image/png"}));
    // The count is the three rows of the attachment list; the inline image shown by the page is
    // not counted.
    EXPECT_EQ(w.lblAttachmentCount->text(), QStringLiteral("3 pièce(s) jointe(s)"));
    EXPECT_EQ(w.btnShowAttachments->text(), QStringLiteral("3 pièces\njointes"));
    EXPECT_TRUE(w.btnShowAttachments->isEnabled());
    // A received message: no blind copies, the own address as "CCI (vous)".
    EXPECT_EQ(ContactRows(w), (QStringList{"Bob|bob@x.test|Expediteur", "Equipe|team@x.test|Destinataire",
                                           "z@x.test|z@x.test|Destinataire", "c@x.test|c@x.test|CC",
                                           "anne@corp.test|anne@corp.test|CCI (vous)"}));
    // The To addresses are joined with "; ", without display names.
    EXPECT_EQ(w.DetailToText(), QStringLiteral("team@x.test; z@x.test"));
    // The referenced image is served from the window's folder.
    EXPECT_TRUE(QFile::exists(QDir(w.InlineTempDir()).filePath(QStringLiteral("logo.png"))));
    EXPECT_FALSE(QFile::exists(QDir(w.InlineTempDir()).filePath(QStringLiteral("unused.bin"))));
    // Waits for the page to load the image, then checks its natural width against Png(30).
    EXPECT_TRUE(WaitFor([&] {
        return Js(w, QStringLiteral("document.querySelector('img') && document.querySelector('img').naturalWidth"))
                   .toInt()
               == 30;
    }));
}

// The sender is the account's own address in other case, so the message counts as sent: blind
// copies are listed and there is no "(vous)" row.
TEST_F(GraphWindowTest, SentMessagesListBlindCopiesAndEmptyBodiesFallBack)
{
    struct TCase
    {
        QByteArray Body, Preview;
        QString Shown;
    };
    // First case: HTML with only blanks and breaks falls back to the preview. Second: an empty
    // body with no preview gives "(message vide)". Third: a text body is shown literally, tags
    // included.
    const QList<TCase> cases{
        {R"({"contentType":"html","content":"<div> <br> </div>"})", R"("Aperçu court")", "Aperçu court"},
        {R"({"contentType":"html","content":"<p></p>"})", "null", "(message vide)"},
        {R"({"contentType":"text","content":"ligne <b>brute</b>"})", R"("x")", "ligne <b>brute</b>"},
    };
    for (const TCase &c : cases) {
        QByteArray message = R"({"importance":"normal","from":{"emailAddress":{"name":"Anne","address":"ANNE@corp.test"}},
            "toRecipients":[{"emailAddress":{"address":"bob@x.test"}}],
            "bccRecipients":[{"emailAddress":{"name":"'Cachée'","address":"cache@x.test"}}],"body":)"
                             + c.Body;
        // The marker "null" means that the message has no bodyPreview key at all.
        if (c.Preview != "null")
            message += R"(,"bodyPreview":)" + c.Preview;
        message += "}";
        TfrmMailDetail &w = GraphWindow(message);
        ASSERT_TRUE(WaitForPage(w));
        // No subject and no received time: the title is the placeholder alone.
        EXPECT_EQ(w.windowTitle(), QStringLiteral("(sans objet)"));
        EXPECT_FALSE(w.lblImportance->isVisibleTo(&w));
        EXPECT_EQ(Js(w, QStringLiteral("document.querySelector('pre') ? document.querySelector('pre').innerText : ''"))
                      .toString(),
                  c.Shown);
        EXPECT_EQ(w.reText->toPlainText(), c.Shown);
        // Without internetMessageHeaders the headers section shows a placeholder rather than
        // staying empty.
        EXPECT_EQ(w.memoHeaders->toPlainText(), QStringLiteral("(en-tetes non demandes ou indisponibles)"));
        EXPECT_EQ(ContactRows(w), (QStringList{"Anne|ANNE@corp.test|Expediteur", "bob@x.test|bob@x.test|Destinataire",
                                               "Cachée|cache@x.test|CCI"}));
    }
}

// The window is never shown and no page is waited for, so these checks see the state LoadFromJson
// leaves on return.
TEST_F(GraphWindowTest, SizeIsUnknownWhenTheRawMessageFails)
{
    TfrmMailDetail &w = NewWindow();
    const TJson message = TJson::parse(R"({"subject":"S","body":{"contentType":"html","content":"<p>corps</p>"}})");
    // "NOMIME" has no entry in the fake's MIME map, so the raw fetch fails; a null attachment
    // pointer means no attachments.
    w.LoadFromJson(message, nullptr, kBox, QStringLiteral("NOMIME"));
    EXPECT_EQ(w.lblSize->text(), QStringLiteral("?"));
    // With no raw message the source view falls back to the HTML body.
    EXPECT_EQ(w.memoSource->toPlainText(), QStringLiteral("<p>corps</p>"));
    EXPECT_EQ(w.lblAttachmentCount->text(), QStringLiteral("Aucune pièce jointe"));
    EXPECT_FALSE(w.btnShowAttachments->isEnabled());
}

// ---- Archive --------------------------------------------------------------------

TEST(ArchiveWindow, ArchiveItemsShowTheirRecordMimeAndZeroSizes)
{
    EwsTestServer server;
    TEwsClient ews(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
    // The window makes two kinds of GetItem call: one asking for MIME content, answered with
    // base64 headers and body, and one for the item's properties.
    server.On(QStringLiteral("GetItem"), [](const TEwsCall &ACall) {
        if (ACall.First(QStringLiteral("t:IncludeMimeContent")).text() == QLatin1String("true"))
            return EwsOk(QStringLiteral("GetItem"),
                         QStringLiteral("<m:Items><t:Message><t:MimeContent CharacterSet=\"UTF-8\">")
                             + QString::fromLatin1(QByteArray("X-Arch: 1\r\nSubject: Ancien\r\n\r\nCorps").toBase64())
                             + QStringLiteral("</t:MimeContent><t:ItemId Id=\"M1\"/></t:Message></m:Items>"));
        // The property answer carries ChangeKey K9, a 4096 size, a 120000-byte PDF, an inline
        // image referenced by cid:logo@x, and the own address among the recipients.
        return EwsOk(QStringLiteral("GetItem"),
                     QStringLiteral(
                         "<m:Items><t:Message><t:ItemId Id=\"M1\" ChangeKey=\"K9\"/><t:Subject>Ancien</t:Subject>"
                         "<t:Body BodyType=\"HTML\">&lt;p&gt;Archive &lt;img src=\"cid:logo@x\"&gt;&lt;/p&gt;</t:Body>"
                         "<t:Attachments><t:FileAttachment><t:AttachmentId Id=\"A1\"/><t:Name>rapport.pdf</t:Name>"
                         "<t:ContentType>application/pdf</t:ContentType><t:Size>120000</t:Size>"
                         "<t:IsInline>false</t:IsInline></t:FileAttachment>"
                         "<t:FileAttachment><t:AttachmentId Id=\"A2\"/><t:Name>logo.png</t:Name>"
                         "<t:ContentType>image/png</t:ContentType><t:ContentId>logo@x</t:ContentId>"
                         "<t:IsInline>true</t:IsInline></t:FileAttachment></t:Attachments>"
                         "<t:DateTimeReceived>2020-01-02T08:00:00Z</t:DateTimeReceived><t:Size>4096</t:Size>"
                         "<t:ToRecipients><t:Mailbox><t:EmailAddress>bob@x.test</t:EmailAddress></t:Mailbox>"
                         "<t:Mailbox><t:EmailAddress>alice@contoso.test</t:EmailAddress></t:Mailbox></t:ToRecipients>"
                         "<t:From><t:Mailbox><t:Name>Carl</t:Name><t:EmailAddress>carl@x.test</t:EmailAddress>"
                         "</t:Mailbox></t:From></t:Message></m:Items>"));
    });
    // Every GetAttachment call gets the same 12-pixel PNG for A2, the only attachment the page
    // references.
    server.On(QStringLiteral("GetAttachment"), [](const TEwsCall &) {
        return EwsOk(QStringLiteral("GetAttachment"),
                     QStringLiteral("<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"A2\"/><t:Content>")
                         + QString::fromLatin1(Png(12).toBase64())
                         + QStringLiteral("</t:Content></t:FileAttachment></m:Attachments>"));
    });
    // Built by hand instead of through the fixture: its own dialogs, mailbox list and accounts,
    // whose Mailboxes callback returns the local list. The entry holds a raw pointer to the local
    // client, so the window is deleted before that client leaves scope.
    TScriptedDialogs dialogs;
    TComposeMailboxList mailboxes;
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("alice@contoso.test");
    entry->EwsClient = &ews;
    mailboxes.push_back(std::move(entry));
    auto accounts = std::make_shared<TMailDetailAccounts>();
    accounts->Mailboxes = [&mailboxes] { return &mailboxes; };
    auto *w = new TfrmMailDetail(accounts);
    // The checks follow at once, with no wait, so everything asserted below is in place when
    // LoadFromEws returns.
    w->LoadFromEws(QStringLiteral("alice@contoso.test"), QStringLiteral("M1"), QStringLiteral("K1"));
    EXPECT_EQ(w->windowTitle(), FormatIsoDateTime(QStringLiteral("2020-01-02T08:00:00Z")) + QStringLiteral(" - Ancien (Archive)"));
    // The change key from the GetItem answer replaces the K1 passed to LoadFromEws.
    EXPECT_EQ(w->EwsChangeKey(), QStringLiteral("K9"));
    EXPECT_EQ(w->lblSize->text(), FormatByteSize(4096));
    // The MIME headers use CRLF, so the carriage returns are removed before comparing.
    EXPECT_EQ(w->memoHeaders->toPlainText().remove(QLatin1Char('\r')), QStringLiteral("X-Arch: 1\nSubject: Ancien"));
    QStringList rows;
    // Collects "name|size" from the attachment list, then from the inline list.
    for (QTreeWidget *list : {w->lvAttachments, w->lvInlineAttachments})
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
    // Both rows read 0 Ko, although the answer gives the PDF a size of 120000.
    EXPECT_EQ(rows, (QStringList{"rapport.pdf|0 Ko", "logo.png|0 Ko"}));
    // The own address is among the recipients: no blind-copy row.
    QStringList contacts;
    for (int i = 0; i < w->lvContacts->topLevelItemCount(); ++i)
        contacts << w->lvContacts->topLevelItem(i)->text(1) + QLatin1Char('|') + w->lvContacts->topLevelItem(i)->text(2);
    EXPECT_EQ(contacts, (QStringList{"carl@x.test|Expediteur", "bob@x.test|Destinataire",
                                     "alice@contoso.test|Destinataire"}));
    // The fetched inline image is stored under its content id with a .png extension.
    EXPECT_TRUE(QFile::exists(QDir(w->InlineTempDir()).filePath(QStringLiteral("logo@x.png"))));
    // The folder path is kept before deletion, to check that deleting the window removes the
    // folder.
    const QString folder = w->InlineTempDir();
    delete w;
    // The window's image folder goes with it.
    EXPECT_FALSE(QDir(folder).exists());
    // The EWS peer records any call it found at fault; the list must be empty, and it is printed
    // whole on failure.
    EXPECT_TRUE(server.Violations().isEmpty()) << server.Violations().join(QLatin1Char('\n')).toStdString();
}

// ---- IMAP and files -------------------------------------------------------------------

TEST_F(ReadingWindowTest, ImapMessagesShowFoldedRecipientsAndTheDeliveredToCopy)
{
    TMailboxEntry &entry = ImapAccount();
    // The To header is folded onto a tab-indented line and has a quoted name holding a comma and
    // angle brackets; Cc uses an encoded word; Delivered-To names a list address.
    const quint32 uid = FImap->Seed(
        QStringLiteral("alice"), QStringLiteral("INBOX"),
        RichEml("To: \"Durand, Paul\" <paul@x.test>,\r\n\t<marie@x.test>, \"A <b>, c\" <ab@x.test>\r\n"
                "Cc: =?utf-8?q?L=C3=A9a?= <lea@x.test>\r\nDelivered-To: Alice Liste <liste@example.org>\r\n"));
    TfrmMailDetail &w = NewWindow();
    // Subject, sender and date are passed as the message list shows them; the title is built from
    // these, not from the fetched headers.
    w.LoadFromImap(entry.Email, QStringLiteral("INBOX"), QString::number(uid), QStringLiteral("Réunion"),
                   QStringLiteral("Bob Martin <bob@example.org>"), QStringLiteral("01/07/2025 - 10:00:00"));
    w.show();
    ASSERT_TRUE(WaitForPage(w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("01/07/2025 - 10:00:00 - Réunion (IMAP)"));
    EXPECT_TRUE(w.IsImap());
    EXPECT_EQ(w.lblFrom->text(), QStringLiteral("Bob Martin <bob@example.org>"));
    // The fold and the quoted comma are parsed as written, and the Delivered-To address stands as
    // the own blind copy, shown by its address with no name.
    EXPECT_EQ(ContactRows(w),
              (QStringList{"Bob Martin|bob@example.org|Expediteur", "Durand, Paul|paul@x.test|Destinataire",
                           "marie@x.test|marie@x.test|Destinataire", "A <b>, c|ab@x.test|Destinataire",
                           "Léa|lea@x.test|CC", "liste@example.org|liste@example.org|CCI (vous)"}));
    EXPECT_EQ(w.DetailCcText(), QStringLiteral("Léa <lea@x.test>"));
    // The picture that the page does not show is listed with the attachments.
    EXPECT_EQ(ListRows(w.lvAttachments),
              (QStringList{"unused.gif|1 Ko|image/gif", "devis.pdf|1 Ko|application/pdf"}));
    EXPECT_EQ(ListRows(w.lvInlineAttachments), (QStringList{"logo.png|1 Ko|image/png"}));
    // Waits until the page has loaded the 40-pixel inline image.
    EXPECT_TRUE(WaitFor([&] { return Js(w, QStringLiteral("document.getElementById('img').naturalWidth")).toInt() == 40; }));
}

TEST_F(ReadingWindowTest, MessageFilesShowTheirHeadersAsWrittenAndOfferNoServerCommand)
{
    const QByteArray eml = "From: =?utf-8?q?Z=C3=A9lie?= <zelie@x.test>\r\nTo: a@x.test\r\n"
                           "Date: un jour de pluie\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBonjour\r\n";
    // Date is not a valid date and there is no subject, so the fallbacks shown below apply.
    TfrmMailDetail &w = FileWindow(eml, QStringLiteral("/home/u/Documents/lettre.eml"));
    ASSERT_TRUE(WaitForPage(w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("lettre.eml - (sans objet)"));
    EXPECT_EQ(w.FullSubject(), QStringLiteral("(sans objet)"));
    EXPECT_EQ(w.lblFrom->text(), QStringLiteral("Zélie <zelie@x.test>"));
    // With no account there is no new-message hint and no raw sender address.
    EXPECT_TRUE(w.lblFrom->toolTip().isEmpty());
    EXPECT_TRUE(w.FromRawAddress().isEmpty());
    EXPECT_EQ(w.lblDate->text(), QStringLiteral("un jour de pluie"));
    // Each command needing a server account is off for a file; those that only show or print the
    // message stay on.
    for (QToolButton *b : {w.btnReply, w.btnForward, w.btnForwardAttach, w.btnDeleteMessage, w.btnSaveEmail})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QToolButton *b : {w.btnPrint, w.btnViewHtml, w.btnViewSource, w.btnCloseWindow})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // No account: never a blind-copy row.
    EXPECT_EQ(ContactRows(w), (QStringList{"Zélie|zelie@x.test|Expediteur", "a@x.test|a@x.test|Destinataire"}));
    w.btnViewSource->click();
    EXPECT_EQ(w.pnlContent->currentWidget(), w.pnlSource);
    EXPECT_TRUE(w.memoSource->toPlainText().contains(QStringLiteral("Bonjour")));
    w.btnViewHeaders->click();
    EXPECT_EQ(w.pnlContent->currentWidget(), w.pnlHeaders);
    // The contacts section has no button click here and is reached through ShowContactsSection.
    w.ShowContactsSection();
    EXPECT_EQ(w.pnlContent->currentWidget(), w.pnlContacts);
    // Without an attachment the count is no link.
    QTest::mouseClick(w.lblAttachmentCount, Qt::LeftButton);
    EXPECT_EQ(w.pnlContent->currentWidget(), w.pnlContacts);
}

// A picture given inline beside a text body, and one of a type the page
// never shows, are attachments of the window, counted and to be saved.
TEST_F(ReadingWindowTest, InlinePartsThePageDoesNotShowAreAttachments)
{
    const QByteArray eml =
        "From: Bob <bob@x.test>\r\nTo: a@x.test\r\nSubject: Graphique\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nLe graphique est joint.\r\n"
        "--b1\r\nContent-Type: image/svg+xml\r\nContent-Disposition: inline; filename=\"graphique.svg\"\r\n\r\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\r\n--b1--\r\n";
    // A text/plain body cannot show the SVG, so it goes to the attachment list and the inline list
    // stays empty.
    TfrmMailDetail &w = FileWindow(eml);
    ASSERT_TRUE(WaitForPage(w));
    EXPECT_EQ(ListRows(w.lvAttachments), (QStringList{"graphique.svg|1 Ko|image/svg+xml"}));
    EXPECT_EQ(w.lvInlineAttachments->topLevelItemCount(), 0);
    EXPECT_EQ(w.lblAttachmentCount->text(), QStringLiteral("1 pièce(s) jointe(s)"));
    EXPECT_TRUE(w.btnShowAttachments->isEnabled());
}

// A big message's text and source sections are filled when first shown,
// whole; a small one's at once.
TEST_F(ReadingWindowTest, BigTextAndSourceSectionsAreFilledWhenShown)
{
    QByteArray body;
    for (int n = 0; body.size() < 400 * 1024; ++n)
        body += "<p>Ligne " + QByteArray::number(n) + " du rapport.</p>\r\n";
    const QByteArray eml = "From: a@x.test\r\nSubject: Rapport\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                           + body;
    TfrmMailDetail &w = FileWindow(eml);
    ASSERT_TRUE(WaitForPage(w));
    EXPECT_EQ(w.lblSize->text(), FormatByteSize(eml.size()));
    // The big message's source and text views stay empty until their section is first shown.
    EXPECT_TRUE(w.memoSource->toPlainText().isEmpty()) << "not filled before it is shown";
    EXPECT_TRUE(w.reText->toPlainText().isEmpty());
    w.btnViewSource->click();
    // The shown source is the whole file with CRLF turned into LF.
    EXPECT_EQ(w.memoSource->toPlainText(), QString::fromUtf8(eml).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    w.btnViewText->click();
    EXPECT_TRUE(w.reText->toPlainText().startsWith(QStringLiteral("Ligne 0 du rapport.")));
    EXPECT_TRUE(w.reText->toPlainText().contains(QStringLiteral("Ligne 9000 du rapport.")));

    // A small message fills both sections while loading; its text keeps "Bonjour" without the
    // trailing line break.
    TfrmMailDetail &small = FileWindow("From: a@x.test\r\nSubject: Court\r\n\r\nBonjour\r\n");
    EXPECT_TRUE(small.memoSource->toPlainText().contains(QStringLiteral("Bonjour")));
    EXPECT_EQ(small.reText->toPlainText(), QStringLiteral("Bonjour"));
}

TEST_F(ReadingWindowTest, LongSubjectsAreCutToTheLabelAndShownWholeInTheHint)
{
    // The subject is 126 characters: too long for the label at 840 pixels, short enough at 2600.
    const QString subject = QStringLiteral("Un sujet très long ") + QString(90, u'x') + QStringLiteral(" qui ne tient pas");
    TfrmMailDetail &w = FileWindow("From: a@x.test\r\nSubject: " + subject.toUtf8() + "\r\n\r\nx");
    w.resize(840, 600);
    // The label is cut after layout, so the test waits for the "..." instead of checking right
    // after resize.
    ASSERT_TRUE(WaitFor([&] { return w.lblSubject->text().endsWith(QStringLiteral("...")); }, 5000));
    EXPECT_EQ(w.lblSubject->toolTip(), subject);
    const int narrow = int(w.lblSubject->text().size());
    EXPECT_LT(narrow, subject.size());
    w.resize(2600, 600);
    ASSERT_TRUE(WaitFor([&] { return w.lblSubject->text() == subject; }, 5000)) << w.lblSubject->text().toStdString();
}

TEST_F(ReadingWindowTest, HostilePagesOfThePaneAreAsHarmlessInTheWindow)
{
    panetest::TConnectionCounter remote;
    panetest::TLinkCatcher links;
    // Each hostile page becomes a message file whose subject is the case name, so a failure names
    // its case.
    for (const panetest::THostileCase &c : panetest::HostileCases(remote.Base())) {
        TfrmMailDetail &w = FileWindow("From: a@x.test\r\nSubject: " + c.Name.toUtf8()
                                       + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + c.Html.toUtf8());
        ASSERT_TRUE(WaitForPage(w)) << c.Name.toStdString();
        if (!c.ClickId.isEmpty()) {
            // Finds the centre of the element to click in page coordinates; an empty list means
            // the element is missing and no click is made.
            const QVariantList at =
                Js(w, QStringLiteral("(function(){var e=document.getElementById('%1');if(!e)return [];"
                                     "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                          .arg(c.ClickId))
                    .toList();
            if (at.size() == 2) {
                // Mouse input goes to the view's focus proxy when it has one, since that child
                // handles input.
                QWidget *target = w.WVBrowser1->focusProxy() ? w.WVBrowser1->focusProxy() : w.WVBrowser1;
                QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
            }
        }
        // Gives scripts, redirects and clicks time to act before checking that no request reached
        // the counter.
        QTest::qWait(300);
        EXPECT_EQ(remote.Count(), 0) << c.Name.toStdString();
        ExpectNothingRan(w, c.Name);
        // The subject is still the case name, so the page did not change the window's header.
        EXPECT_EQ(w.FullSubject(), c.Name);
        // Freed each round; the fixture keeps QPointer entries, which become null and are not
        // deleted twice.
        delete &w;
    }
    // Any link handed to the desktop must not point at the counting server.
    for (const QUrl &url : links.Opened)
        EXPECT_NE(url.port(), remote.Port()) << url.toString().toStdString();
}

TEST_F(ReadingWindowTest, InlineImagesOpenFromTheirLinksAndGetTheImageMenu)
{
    // A dangerous name: opening asks first.
    TfrmMailDetail &w = FileWindow(RichEml("To: a@x.test\r\n", "logo.scr"));
    ASSERT_TRUE(WaitForPage(w));
    // Waits for the image to load; otherwise a click could land before it has a box.
    ASSERT_TRUE(WaitFor([&] { return Js(w, QStringLiteral("document.getElementById('img').naturalWidth")).toInt() == 40; }));
    panetest::TLinkCatcher links;
    // Every file URL goes to the catcher instead of an application, so opening records the path
    // only.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &links, "Open");

    // Right click on the image: the two items first.
    QStringList items;
    // The hook records the item texts of the menu the window builds for that point.
    w.WVBrowser1->ShowContextMenu = [&items](QMenu &AMenu, const QPoint &) {
        for (QAction *a : AMenu.actions())
            if (!a->isSeparator())
                items << a->text();
    };
    const QVariantList at = Js(w, QStringLiteral("(function(){var r=document.getElementById('img').getBoundingClientRect();"
                                                 "return [r.left+r.width/2,r.top+r.height/2];})()"))
                                .toList();
    ASSERT_EQ(at.size(), 2);
    const QPoint point(int(at[0].toDouble()), int(at[1].toDouble()));
    QWidget *target = w.WVBrowser1->focusProxy() ? w.WVBrowser1->focusProxy() : w.WVBrowser1;
    QTest::mouseClick(target, Qt::RightButton, {}, point);
    ASSERT_TRUE(WaitFor([&] { return !items.isEmpty(); }, 10000));
    // At least one item follows the two image items.
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.mid(0, 2), (QStringList{"Ouvrir l'image", "Enregistrer l'image sous..."}));

    // A click on the link to the image: that attachment, with its question.
    Dialogs.AnswerResult(mrNo);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    ASSERT_TRUE(WaitFor([&] { return !Dialogs.Asked().empty(); }, 10000));
    EXPECT_TRUE(Dialogs.Asked().back().Text.contains(QStringLiteral("logo.scr"))) << Dialogs.Asked().back().Text.toStdString();
    QTest::qWait(200);
    EXPECT_TRUE(links.Opened.isEmpty());
    Dialogs.AnswerResult(mrYes);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    // Answering Yes opens the written copy of the attachment.
    ASSERT_TRUE(WaitFor([&] { return !links.Opened.isEmpty(); }, 10000));
    const QString file = links.Opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("logo.scr"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), Png(40));
    // The written file gives no read access to others and no execute right to its owner.
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOwner), QFileDevice::Permissions());
    // Removes the handler so later tests open file URLs normally again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(ReadingWindowTest, ImapSaveFetchesItsOwnMessageOrRefuses)
{
    TMailboxEntry &entry = ImapAccount();
    FImap->CreateFolder(QStringLiteral("alice"), QStringLiteral("Projets"));
    // Dovecot takes a new folder's UIDVALIDITY from the clock's second.
    const qint64 createdAt = QDateTime::currentSecsSinceEpoch();
    const QByteArray inbox = "From: a@x.test\r\nSubject: Boite\r\n\r\nmessage de la boite\r\n";
    const QByteArray project = "From: b@x.test\r\nSubject: Projet\r\n\r\nmessage du projet\r\n";
    FImap->Seed(QStringLiteral("alice"), QStringLiteral("INBOX"), inbox);
    // The window is given the uid from the Projets folder, not from INBOX.
    const quint32 uid = FImap->Seed(QStringLiteral("alice"), QStringLiteral("Projets"), project);
    TfrmMailDetail &w = NewWindow();
    w.LoadFromImap(entry.Email, QStringLiteral("Projets"), QString::number(uid), QStringLiteral("Projet"),
                   QStringLiteral("b@x.test"), QStringLiteral("hier"));
    // The main window moves on to another folder of the same session.
    entry.ImapClient->SelectFolder(QStringLiteral("INBOX"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("projet.eml"));
    Dialogs.AnswerPath(path);
    Dialogs.AnswerResult(mrOk);
    w.btnSaveEmailClick();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("message du projet"));
    saved.close();
    EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("Email enregistre : ") + path);

    // Busy: refused before anything is fetched.
    entry.ImapOpBusy = true;
    Dialogs.AnswerPath(dir.filePath(QStringLiteral("occupe.eml")));
    Dialogs.AnswerResult(mrOk);
    w.btnSaveEmailClick();
    EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("Erreur lors de l'enregistrement : Compte IMAP occupé par une "
                                                          "autre opération en cours - réessayez dans un instant."));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("occupe.eml"))));
    entry.ImapOpBusy = false;

    // The folder recreated on the server (new UIDVALIDITY) with another
    // message under the same uid: refused, nothing written. Recreated within
    // the same second, the folder would keep its UIDVALIDITY.
    while (QDateTime::currentSecsSinceEpoch() <= createdAt)
        QTest::qWait(50);
    // The account is emptied and the folder recreated; the inbox message is seeded there under the
    // same uid the window holds.
    FImap->Reset(QStringLiteral("alice"));
    FImap->CreateFolder(QStringLiteral("alice"), QStringLiteral("Projets"));
    ASSERT_EQ(FImap->Seed(QStringLiteral("alice"), QStringLiteral("Projets"), inbox), uid);
    // A new client replaces the session that had seen the old folder.
    entry.ImapClient = std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false,
                                                     QStringLiteral("alice"), QStringLiteral("secret"));
    const QString other = dir.filePath(QStringLiteral("autre.eml"));
    Dialogs.AnswerPath(other);
    Dialogs.AnswerResult(mrOk);
    w.btnSaveEmailClick();
    // The save is refused with a message naming the folder, because the folder's UIDVALIDITY no
    // longer matches.
    EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith(QStringLiteral("Erreur lors de l'enregistrement : Le dossier \"Projets\"")))
        << Dialogs.Asked().back().Text.toStdString();
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(ReadingWindowTest, PdfOfTheWindowHoldsTheHeaderAndTheBody)
{
    // The test fails instead of skipping when pdftotext is missing, since the PDF check needs it.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_FAIL() << "pdftotext missing (poppler-utils)";
    TfrmMailDetail &w = FileWindow("From: Bob <bob@x.test>\r\nTo: a@x.test\r\nSubject: Compte rendu\r\n"
                                   "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Texte du corps</p>");
    // Before the page is there: nothing printed.
    Dialogs.AnswerResult(mrOk);
    w.btnPrintPdfClick();
    EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("Le message n'est pas encore chargé."));
    ASSERT_TRUE(WaitForPage(w));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cr.pdf"));
    Dialogs.AnswerPath(path);
    Dialogs.AnswerResult(mrNo);
    w.btnPrintPdfClick();
    // The file dialog proposes the subject plus ".pdf".
    EXPECT_EQ(Dialogs.Asked().back().Extra, QStringList{QStringLiteral("Compte rendu.pdf")});
    // Writing the PDF runs in the background, so the test waits up to a minute for the notice.
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Asked().back().Text.startsWith(QStringLiteral("PDF enregistré")); }, 60000));
    QProcess text;
    // The "-" argument sends the extracted text to standard output.
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Texte du corps"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Compte rendu"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("bob@x.test"))) << out.toStdString();
    // The header is gone from the page afterwards.
    EXPECT_TRUE(WaitFor([&] { return !Js(w, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("bob@x.test")); }, 10000));
}

TEST(AskPdfFileName, ProposesTheSubjectMadeSafe)
{
    TScriptedDialogs dialogs;
    struct TCase
    {
        QString Subject, Proposed;
    };
    const QList<TCase> cases{
        {"Compte rendu", "Compte rendu.pdf"},
        {"  ", "message.pdf"},
        {"a/b:c*d?\"e\"<f>|g\\h", "a_b_c_d__e__f__g_h.pdf"},
        {"***", "___.pdf"},
        {QString(120, u'x'), QString(100, u'x') + ".pdf"},
        {"ligne\tsuivante", "ligne_suivante.pdf"},
    };
    for (const TCase &c : cases) {
        // The chosen path has no extension, so ".pdf" is appended to it.
        dialogs.AnswerPath(QStringLiteral("/tmp/choisi"));
        EXPECT_EQ(AskPdfFileName(nullptr, c.Subject), QStringLiteral("/tmp/choisi.pdf"));
        EXPECT_EQ(dialogs.Asked().back().Extra, QStringList{c.Proposed}) << c.Subject.toStdString();
    }
    // An empty answer, as when the dialog is cancelled, gives an empty result.
    dialogs.AnswerPath(QString());
    EXPECT_TRUE(AskPdfFileName(nullptr, QStringLiteral("x")).isEmpty());
}

} // namespace
