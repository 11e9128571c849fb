// The attachments a Microsoft 365 window opens with, against Graph on the
// loopback fixture: the files a forward's draft already holds on the server
// get their tiles, the files the opener hands over (a forward as
// attachment, a send-to request) go to the draft and leave with the
// message, and a change of sender to another mailbox carries every one of
// them to the new draft before the old one goes.

#include "ComposeWindowFixture.h"
#include "uEditorHost.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest/QTest>

using namespace composetest;

namespace {

bool EditorReady(TfrmCompose &AWindow)
{
    return WaitFor([&] { return AWindow.BodyLoaded(); }, 120000);
}

QStringList TileNames(const TfrmCompose &AWindow)
{
    QStringList names;
    for (const TComposeAttachment &a : AWindow.Attachments())
        names << a.DisplayName;
    return names;
}

// The texts shown on the tiles, in order.
QStringList TileTexts(const TfrmCompose &AWindow)
{
    QStringList texts;
    if (!AWindow.sbAttachments->widget())
        return texts;
    for (int i = 0;; ++i) {
        auto *tile = AWindow.sbAttachments->widget()->findChild<QWidget *>(QStringLiteral("attachTile%1").arg(i));
        if (!tile)
            break;
        for (const QLabel *label : tile->findChildren<QLabel *>())
            if (!label->text().isEmpty() && label->text() != QLatin1String(" x "))
                texts << label->text();
    }
    return texts;
}

// A forward's draft: a file, an inline image of the quoted body and an
// attached message, as the server lists them.
const QByteArray kForwardAttachments = R"([
  {"@odata.type":"#microsoft.graph.fileAttachment","id":"a-devis","name":"Devis.pdf","size":2048,
   "isInline":false,"contentType":"application/pdf","contentBytes":"JVBERi0xLjQ="},
  {"@odata.type":"#microsoft.graph.fileAttachment","id":"a-logo","name":"logo.png","size":300,
   "isInline":true,"contentType":"image/png","contentBytes":"UE5H"},
  {"@odata.type":"#microsoft.graph.fileAttachment","id":"a-plan","name":"Plan.bin","size":14,
   "isInline":false,"contentType":"application/octet-stream"},
  {"@odata.type":"#microsoft.graph.itemAttachment","id":"a-msg","name":"Réunion de lundi","size":5000,
   "isInline":false}
])";

class ComposeDraftAttachmentsTest : public ComposeWindowTest
{
protected:
    QList<TFixtureRequest> AttachmentPosts(const QString &ADraft) const
    {
        return Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages/") + ADraft + QStringLiteral("/attachments"));
    }
};

} // namespace

TEST_F(ComposeDraftAttachmentsTest, AForwardAndAForwardAsAttachmentOpenWithTheirTiles)
{
    // A forward: the draft the server made holds the original's files.
    Graph->Attachments.insert(QStringLiteral("fwd-1"), kForwardAttachments);
    TGraphComposeArgs forward = GraphArgs(QStringLiteral("fwd-1"));
    forward.Caption = QStringLiteral("Transferer");
    forward.Subject = QStringLiteral("TR : Devis");
    forward.QuotedBodyHtml = QStringLiteral("<p>Voici le devis.</p>");
    TfrmCompose *w = Open(forward);
    ASSERT_NE(w, nullptr);
    // The inline image of the quoted body is no tile; nothing was added again.
    EXPECT_EQ(TileNames(*w), (QStringList{"Devis.pdf", "Plan.bin", "Réunion de lundi"}));
    ASSERT_EQ(w->Attachments().size(), 3);
    EXPECT_EQ(w->Attachments()[0].AttachmentId, QStringLiteral("a-devis"));
    EXPECT_EQ(w->Attachments()[0].SizeBytes, 2048);
    EXPECT_EQ(w->Attachments()[2].AttachmentId, QStringLiteral("a-msg"));
    EXPECT_TRUE(AttachmentPosts(QStringLiteral("fwd-1")).isEmpty());
    EXPECT_FALSE(w->lblAttachListCaption->isVisibleTo(w));
    EXPECT_EQ(TileTexts(*w).size(), 3);
    EXPECT_TRUE(TileTexts(*w).value(0).startsWith(QStringLiteral("Devis.pdf  ("))) << TileTexts(*w).join(u'|').toStdString();
    // Made before the window had its size, laid out again once it has it:
    // the three tiles share one row.
    Activate(*w);
    const auto tileTop = [&](int AIndex) {
        const QWidget *host = w->sbAttachments->widget();
        const QWidget *tile = host ? host->findChild<QWidget *>(QStringLiteral("attachTile%1").arg(AIndex)) : nullptr;
        return tile ? tile->y() : -1;
    };
    EXPECT_TRUE(WaitFor([&] { return tileTop(0) >= 0 && tileTop(0) == tileTop(1) && tileTop(1) == tileTop(2); }, 5000));
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the forward (run under Xvfb to see its page).
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty()) {
        ASSERT_TRUE(EditorReady(*w));
        Activate(*w);
        QTest::qWait(1500);
        w->grab().save(dir + QStringLiteral("/compose_forward_tiles.png"));
    }

    // A forward as attachment: the message goes to the new draft as a file.
    const QByteArray eml = "From: bob@x.test\r\nSubject: Devis\r\n\r\nCorps\r\n";
    TGraphComposeArgs asAttachment = GraphArgs(QStringLiteral("fwd-2"));
    asAttachment.Caption = QStringLiteral("Transferer en piece jointe");
    asAttachment.Subject = QStringLiteral("Tr : Devis");
    asAttachment.InitialAttachments = {{QStringLiteral("message/rfc822"), QString(), QStringLiteral("Devis.eml"), false, eml}};
    TfrmCompose *w2 = Open(asAttachment);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(TileNames(*w2), QStringList{"Devis.eml"});
    EXPECT_EQ(w2->Attachments()[0].AttachmentId, QStringLiteral("att-new"));
    const QList<TFixtureRequest> posts = AttachmentPosts(QStringLiteral("fwd-2"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].Body.contains("\"contentType\":\"message/rfc822\"")) << posts[0].Body.toStdString();
    EXPECT_TRUE(posts[0].Body.contains(eml.toBase64()));
    EXPECT_EQ(TileTexts(*w2).size(), 1);

    // The list refused: the window opens without tiles, and says nothing.
    Graph->Failures.insert(QStringLiteral("GET attachments"), QStringLiteral("ErrorAccessDenied"));
    Graph->Attachments.insert(QStringLiteral("fwd-3"), kForwardAttachments);
    TfrmCompose *w3 = Open(GraphArgs(QStringLiteral("fwd-3")));
    ASSERT_NE(w3, nullptr);
    EXPECT_TRUE(w3->Attachments().isEmpty());
    EXPECT_TRUE(w3->lblAttachListCaption->isVisibleTo(w3));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
}

TEST_F(ComposeDraftAttachmentsTest, ASendToRequestWithTwoFilesSendsBothFromAMicrosoft365Mailbox)
{
    // What a send-to request hands over for a Microsoft 365 mailbox: a new
    // draft, the two files as initial attachments.
    Graph->Messages.insert(QStringLiteral("sendto-1"), R"({"id":"sendto-1"})");
    TGraphComposeArgs a = GraphArgs(QStringLiteral("sendto-1"));
    a.Subject = QStringLiteral("Documents");
    a.ToText = QStringLiteral("eric@example.org");
    a.InitialAttachments = {{QString(), QString(), QStringLiteral("Rapport.pdf"), false, QByteArray("%PDF-1.7 rapport")},
                            {QStringLiteral("text/plain"), QString(), QStringLiteral("Notes.txt"), false,
                             QByteArray("notes du jour")}};
    QPointer<TfrmCompose> w = Open(a);
    ASSERT_TRUE(w);
    EXPECT_EQ(TileNames(*w), (QStringList{"Rapport.pdf", "Notes.txt"}));
    ASSERT_TRUE(EditorReady(*w));
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());

    // Both files are on the draft before it is sent.
    QStringList calls;
    for (const TFixtureRequest &r : Web->Requests())
        if (r.Path.contains(QStringLiteral("/messages/sendto-1")) && r.Method != QLatin1String("GET"))
            calls << r.Method + QLatin1Char(' ') + r.Path.section(QStringLiteral("/messages/sendto-1"), 1);
    EXPECT_EQ(calls, (QStringList{"POST /attachments", "POST /attachments", "PATCH ", "POST /send"}));
    const QList<TFixtureRequest> posts = AttachmentPosts(QStringLiteral("sendto-1"));
    ASSERT_EQ(posts.size(), 2);
    EXPECT_TRUE(posts[0].Body.contains("\"name\":\"Rapport.pdf\""));
    EXPECT_TRUE(posts[0].Body.contains("\"contentType\":\"application/pdf\"")) << posts[0].Body.toStdString();
    EXPECT_TRUE(posts[0].Body.contains(QByteArray("%PDF-1.7 rapport").toBase64()));
    EXPECT_TRUE(posts[1].Body.contains("\"name\":\"Notes.txt\""));
    EXPECT_TRUE(posts[1].Body.contains(QByteArray("notes du jour").toBase64()));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
}

TEST_F(ComposeDraftAttachmentsTest, ChangingTheSenderCarriesEveryAttachmentOfTheDraft)
{
    Graph->Attachments.insert(QStringLiteral("draft-9"), kForwardAttachments);
    for (const char *id : {"draft-9", "draft-1", "draft-2"})
        Graph->Messages.insert(QLatin1String(id), R"({"id":")" + QByteArray(id) + R"("})");
    TGraphComposeArgs a = GraphArgs(QStringLiteral("draft-9"));
    a.Caption = QStringLiteral("Transferer");
    a.QuotedBodyHtml = QStringLiteral("<p>Voici le devis.</p>");
    TfrmCompose *w = Open(a);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(EditorReady(*w));
    // One more file added in the window.
    w->AddAttachmentBytes(QStringLiteral("Ajout.txt"), QStringLiteral("text/plain"), "ajout");
    ASSERT_EQ(w->Attachments().size(), 4);
    const int otherLine = FindFromIndex(w->FromLineList(), kOtherBox, QString());
    ASSERT_GT(otherLine, 0);
    const auto switchTo = [&](int ALine) {
        w->cboFrom->setCurrentIndex(ALine);
        w->cboFromChange();
        return WaitFor([&] { return w->cboFrom->isEnabled(); });
    };
    // What the fixture gives for the files the draft holds now.
    Graph->Attachments[QStringLiteral("draft-9")] =
        QByteArray(kForwardAttachments).replace("\n]", R"(,{"id":"att-new","name":"Ajout.txt","size":5,"isInline":false,"contentType":"text/plain","contentBytes":"YWpvdXQ="}])");

    // A file kept online cannot be carried: the switch is refused before
    // anything is copied, and the window keeps its draft whole.
    QByteArray withLink = Graph->Attachments.value(QStringLiteral("draft-9"));
    withLink.replace("\n  {\"@odata.type\":\"#microsoft.graph.itemAttachment\"",
                     "\n  {\"@odata.type\":\"#microsoft.graph.referenceAttachment\",\"id\":\"a-link\",\"name\":\"Budget.xlsx\","
                     "\"isInline\":false},\n  {\"@odata.type\":\"#microsoft.graph.itemAttachment\"");
    const QByteArray carried = Graph->Attachments.value(QStringLiteral("draft-9"));
    Graph->Attachments[QStringLiteral("draft-9")] = withLink;
    Dialogs.AnswerResult(mrOk);
    ASSERT_TRUE(switchTo(otherLine));
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith(QStringLiteral("Erreur lors du changement d'expéditeur : ")))
        << Dialogs.Asked()[0].Text.toStdString();
    EXPECT_TRUE(Dialogs.Asked()[0].Text.contains(QStringLiteral("Budget.xlsx")));
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-9"));
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-9")), 0);
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-1")), 1);
    EXPECT_TRUE(AttachmentPosts(QStringLiteral("draft-1")).isEmpty());
    EXPECT_EQ(w->Attachments().size(), 4);

    // Accepted: every file reaches the new draft, the old draft goes.
    Graph->Attachments[QStringLiteral("draft-9")] = carried;
    ASSERT_TRUE(switchTo(otherLine));
    EXPECT_EQ(Dialogs.Asked().size(), 1u) << Dialogs.Messages().join(u'\n').toStdString();
    EXPECT_EQ(w->UserEmail(), kOtherBox);
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-2"));
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-9")), 1);
    const QList<TFixtureRequest> posts = AttachmentPosts(QStringLiteral("draft-2"));
    ASSERT_EQ(posts.size(), 4);
    const auto carriedFile = [&](int AIndex, const QByteArray &AName, const QByteArray &AType, const QByteArray &AContent) {
        EXPECT_TRUE(posts[AIndex].Path.contains(QStringLiteral("bruno@contoso.test"))) << posts[AIndex].Path.toStdString();
        EXPECT_TRUE(posts[AIndex].Body.contains("\"name\":\"" + AName + "\"")) << posts[AIndex].Body.toStdString();
        EXPECT_TRUE(posts[AIndex].Body.contains("\"contentType\":\"" + AType + "\"")) << posts[AIndex].Body.toStdString();
        EXPECT_TRUE(posts[AIndex].Body.contains("\"contentBytes\":\"" + AContent.toBase64() + "\""))
            << posts[AIndex].Body.toStdString();
        EXPECT_FALSE(posts[AIndex].Body.contains("\"isInline\":true"));
    };
    carriedFile(0, "Devis.pdf", "application/pdf", "%PDF-1.4");
    // The list did not carry its content: it was downloaded.
    carriedFile(1, "Plan.bin", "application/octet-stream", "contenu a-plan");
    // The attached message travels as a message file.
    carriedFile(2, "R\\u00E9union de lundi.eml", "message/rfc822", "contenu a-msg");
    carriedFile(3, "Ajout.txt", "text/plain", "ajout");
    EXPECT_EQ(TileNames(*w), (QStringList{"Devis.pdf", "Plan.bin", "Réunion de lundi.eml", "Ajout.txt"}));
    for (const TComposeAttachment &t : w->Attachments())
        EXPECT_EQ(t.AttachmentId, QStringLiteral("att-new")) << t.DisplayName.toStdString();
    EXPECT_EQ(TileTexts(*w).size(), 4);
}
