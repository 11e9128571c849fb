// The message window's commands on every kind of window: Microsoft 365 on
// the Graph fixture, archive items on the EWS peer (drafts on Graph), IMAP on
// a scripted session, files; the compose launcher records what would open.
// Replies from an alias, the plain reply when Graph refuses the draft, the
// archive forward that loses one attachment, and attachment contents asked
// for after the window closed.

#include "EwsTestServer.h"
#include "PaneFixture.h"
#include "WindowFixture.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uShellDataObject.h"
#include "uReadingWindowOpen.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using namespace windowtest;

namespace {

// kBox is the Graph account that also reaches EWS and has an alias set in SetUp; kImapBox is
// served by TScriptedImap.
const QString kBox = QStringLiteral("alice@contoso.test");
const QString kImapBox = QStringLiteral("imap@example.org");

// An IMAP session that answers from memory.
class TScriptedImap : public TImapClient
{
public:
    // The session is marked open with no folder selected, and Connect is overridden to do nothing,
    // so commands run without opening a connection.
    TScriptedImap() : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"), QStringLiteral("p"))
    {
        SetSessionState(true, QString());
    }
    void Connect() override {}
    // Selecting a folder records it in the session state and answers a fixed UidValidity of "7".
    TImapFolderStatus SelectFolder(const QString &AFolder) override
    {
        SetSessionState(true, AFolder);
        TImapFolderStatus status;
        status.UidValidity = QStringLiteral("7");
        return status;
    }
    // The subject embeds the UID, so UID "12" gives "IMAP 12". The save command's file starts with
    // the From line built here.
    QByteArray FetchMessageMimeBytes(const QString &AUid, const QString &, qint32) override
    {
        return "From: Bob <bob@x.test>\r\nTo: imap@example.org\r\nSubject: IMAP " + AUid.toUtf8()
               + "\r\n\r\nCorps IMAP\r\n";
    }
};

// Answers GetItem in one of two shapes, chosen by whether the request asks for MIME content.
TEwsAnswer ArchiveItem(const TEwsCall &ACall)
{
    // The MIME shape's first line, "Subject: Ancien", is what the save test reads back from the
    // written file.
    if (ACall.First(QStringLiteral("t:IncludeMimeContent")).text() == QLatin1String("true"))
        return EwsOk(QStringLiteral("GetItem"),
                     QStringLiteral("<m:Items><t:Message><t:MimeContent CharacterSet=\"UTF-8\">")
                         + QString::fromLatin1(QByteArray("Subject: Ancien\r\n\r\nCorps archive\r\n").toBase64())
                         + QStringLiteral("</t:MimeContent><t:ItemId Id=\"M1\"/></t:Message></m:Items>"));
    // The full item has an escaped ampersand in its subject and an HTML body with a remote image
    // that forwards must strip. It carries a regular attachment A1, an inline A2 and a regular A3
    // whose download fails.
    return EwsOk(QStringLiteral("GetItem"),
                 QStringLiteral(
                     "<m:Items><t:Message><t:ItemId Id=\"M1\" ChangeKey=\"K1\"/><t:Subject>Ancien &amp; cher</t:Subject>"
                     "<t:Body BodyType=\"HTML\">&lt;p&gt;Corps &lt;img src=\"http://pister.example/x.png\"&gt;&lt;/p&gt;</t:Body>"
                     "<t:Attachments><t:FileAttachment><t:AttachmentId Id=\"A1\"/><t:Name>rapport.pdf</t:Name>"
                     "<t:ContentType>application/pdf</t:ContentType><t:IsInline>false</t:IsInline></t:FileAttachment>"
                     "<t:FileAttachment><t:AttachmentId Id=\"A2\"/><t:Name>logo.png</t:Name><t:ContentType>image/png</t:ContentType>"
                     "<t:ContentId>logo</t:ContentId><t:IsInline>true</t:IsInline></t:FileAttachment>"
                     "<t:FileAttachment><t:AttachmentId Id=\"A3\"/><t:Name>casse.doc</t:Name>"
                     "<t:ContentType>application/msword</t:ContentType><t:IsInline>false</t:IsInline></t:FileAttachment>"
                     "</t:Attachments><t:DateTimeReceived>2020-01-02T08:00:00Z</t:DateTimeReceived><t:Size>10</t:Size>"
                     "<t:ToRecipients><t:Mailbox><t:EmailAddress>bob@x.test</t:EmailAddress></t:Mailbox></t:ToRecipients>"
                     "<t:CcRecipients><t:Mailbox><t:EmailAddress>cc@x.test</t:EmailAddress></t:Mailbox></t:CcRecipients>"
                     "<t:From><t:Mailbox><t:Name>Carl</t:Name><t:EmailAddress>carl@x.test</t:EmailAddress>"
                     "</t:Mailbox></t:From></t:Message></m:Items>"));
}

// Each test gets one loopback server shared by the fake EWS and the fake Graph, an EWS client, a
// Graph account with an alias, and an IMAP account.
class WindowCommandsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Ews = std::make_unique<EwsTestServer>();
        // Graph answers on the same loopback server as EWS.
        Graph = std::make_unique<TFakeGraph>(Ews->Web());
        EwsClient = std::make_unique<TEwsClient>(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
        Ews->On(QStringLiteral("GetItem"), ArchiveItem);
        // Any id except A3 returns "octets " followed by the id, base64-encoded. A3 fails with
        // ErrorItemNotFound, which gives the archive forward its one lost attachment.
        Ews->On(QStringLiteral("GetAttachment"), [](const TEwsCall &ACall) {
            const QString id = ACall.First(QStringLiteral("t:AttachmentId")).attribute(QStringLiteral("Id"));
            if (id == QLatin1String("A3"))
                return EwsCode(QStringLiteral("GetAttachment"), QStringLiteral("ErrorItemNotFound"),
                               QStringLiteral("pièce introuvable"));
            return EwsOk(QStringLiteral("GetAttachment"),
                         QStringLiteral("<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"%1\"/><t:Content>%2"
                                        "</t:Content></t:FileAttachment></m:Attachments>")
                             .arg(id, QString::fromLatin1(("octets " + id).toUtf8().toBase64())));
        });
        Ews->On(QStringLiteral("DeleteItem"), [](const TEwsCall &) { return EwsOk(QStringLiteral("DeleteItem"), QString()); });
        // The Graph account also holds the EWS client, so archive windows on kBox read through EWS
        // while their drafts are made on Graph.
        TMailboxEntry &graph = AddAccount(kBox, Graph->Client.get(), EwsClient.get());
        graph.Aliases = {QStringLiteral("contact@contoso.test")};
        AddAccount(kImapBox, nullptr, nullptr, std::make_unique<TScriptedImap>());

        // G1 was sent to the alias and to team, with one Cc. The reply tests rely on these
        // recipients and on the HTML body.
        Graph->Messages.insert(QStringLiteral("G1"), R"({"subject":"Devis","receivedDateTime":"2025-07-01T08:00:00Z",
            "from":{"emailAddress":{"name":"Bob","address":"bob@x.test"}},
            "toRecipients":[{"emailAddress":{"address":"contact@contoso.test"}},{"emailAddress":{"address":"team@x.test"}}],
            "ccRecipients":[{"emailAddress":{"address":"cc@x.test"}}],
            "body":{"contentType":"html","content":"<p>Bonjour <b>vous</b></p>"}})");
        Graph->Mime.insert(QStringLiteral("G1"), "Subject: Devis\r\n\r\nCorps Graph\r\n");
        // att1 has no contentBytes, so its content must be downloaded. att2 carries its bytes
        // inline, and the later test reads them back as "note".
        Graph->Attachments.insert(QStringLiteral("G1"), R"([{"id":"att1","name":"devis.pdf","contentType":"application/pdf","size":10},
            {"id":"att2","name":"note.txt","contentType":"text/plain","contentBytes":"bm90ZQ=="}])");
        // A text body containing '<' checks that the window escapes it when turning the draft into
        // HTML.
        Graph->Drafts.insert(QStringLiteral("createReply"), R"({"id":"r1","subject":"RE: Devis",
            "toRecipients":[{"emailAddress":{"address":"bob@x.test"}}],
            "body":{"contentType":"text","content":"réponse <ici>"}})");
        // The reply-all draft lists the own address in a different case and the alias among its
        // recipients, plus a remote image. The reply test expects all three gone.
        Graph->Drafts.insert(QStringLiteral("createReplyAll"), R"({"id":"r2","subject":"RE: Devis",
            "toRecipients":[{"emailAddress":{"address":"bob@x.test"}},{"emailAddress":{"address":"Alice@Contoso.test"}}],
            "ccRecipients":[{"emailAddress":{"address":"contact@contoso.test"}},{"emailAddress":{"address":"team@x.test"}}],
            "body":{"contentType":"html","content":"<p>cité</p><img src=\"http://pister.example/p.png\">"}})");
        Graph->Drafts.insert(QStringLiteral("createForward"), R"({"id":"f1","subject":"TR: Devis","body":{"contentType":"html","content":"<p>fw</p>"}})");
    }
    // The window is torn down before the clients it uses are reset. Server violations are checked
    // before the server itself is destroyed.
    void TearDown() override
    {
        WindowTest::TearDown();
        Graph.reset();
        EwsClient.reset();
        EXPECT_TRUE(Ews->Violations().isEmpty()) << Ews->Violations().join(QLatin1Char('\n')).toStdString();
        Ews.reset();
    }

    // Builds and fills a window of the given kind. Any kind other than graph, archive or imap
    // gives a window loaded from file bytes.
    TfrmMailDetail &Window(const QString &AKind)
    {
        TfrmMailDetail &w = NewWindow();
        if (AKind == QLatin1String("graph")) {
            const TJson message = TJson::parse(Graph->Messages.value(QStringLiteral("G1")).toStdString());
            const TJson attachments = TJson::parse(Graph->Attachments.value(QStringLiteral("G1")).toStdString());
            // The window gets the same parsed message and attachment list that the fake Graph
            // serves for G1.
            w.LoadFromJson(message, &attachments, kBox, QStringLiteral("G1"));
        } else if (AKind == QLatin1String("archive")) {
            w.LoadFromEws(kBox, QStringLiteral("M1"), QStringLiteral("K0"));
        } else if (AKind == QLatin1String("imap")) {
            w.LoadFromImap(kImapBox, QStringLiteral("INBOX"), QStringLiteral("12"), QStringLiteral("IMAP 12"),
                           QStringLiteral("Bob <bob@x.test>"), QStringLiteral("hier"));
        } else {
            w.LoadFromMimeBytes("From: Bob <bob@x.test>\r\nSubject: Fichier\r\n\r\nCorps\r\n", QStringLiteral("/tmp/f.eml"));
        }
        return w;
    }

    std::unique_ptr<EwsTestServer> Ews;
    std::unique_ptr<TFakeGraph> Graph;
    std::unique_ptr<TEwsClient> EwsClient;
};

// What each command does on each kind of window.
TEST_F(WindowCommandsTest, CommandsByKindOfWindow)
{
    // Every saved file of the run goes here and is removed when dir goes out of scope.
    QTemporaryDir dir;
    struct TCommand
    {
        QString Name;
        std::function<void(TfrmMailDetail &)> Run;
        // The button whose enabled state is read before the command runs; nullptr where the
        // command has no button to check.
        QToolButton *TfrmMailDetail::*Button;
    };
    const QList<TCommand> commands{
        {"reply", [](TfrmMailDetail &w) { w.ReplyOrForward(false, false); }, &TfrmMailDetail::btnReply},
        {"reply all", [](TfrmMailDetail &w) { w.ReplyOrForward(true, false); }, &TfrmMailDetail::btnReply},
        {"forward", [](TfrmMailDetail &w) { w.ReplyOrForward(false, true); }, &TfrmMailDetail::btnForward},
        {"as attachment", [](TfrmMailDetail &w) { w.btnForwardAttachClick(); }, &TfrmMailDetail::btnForwardAttach},
        {"delete", [](TfrmMailDetail &w) { w.btnDeleteMessageClick(); }, &TfrmMailDetail::btnDeleteMessage},
        {"save", [](TfrmMailDetail &w) { w.btnSaveEmailClick(); }, &TfrmMailDetail::btnSaveEmail},
        {"new message", [](TfrmMailDetail &w) { w.NewMessageTo(QStringLiteral("zoe@x.test")); }, nullptr},
    };
    // The notice shown when a window lacks the account context a command needs.
    const QString none = QStringLiteral("notice Contexte indisponible pour cet email.");
    // Entries follow the order of commands. Graph replies open the server drafts r1, r2 and f1,
    // while archive windows get new drafts on Graph. IMAP delete and every file command except
    // delete answer with the notice, and on a file window only new message has no button and so no
    // "disabled" prefix.
    const QHash<QString, QStringList> expected{
        {"graph",
         {"graph Repondre r1", "graph Repondre a tous r2", "graph Transferer f1", "graph Transferer en piece jointe new draft",
          "closed", "saved Subject: Devis", "graph Nouveau message new draft"}},
        {"archive",
         {"graph Repondre new draft", "graph Repondre a tous new draft", "graph Transferer new draft",
          "graph Transferer en piece jointe new draft", "closed", "saved Subject: Ancien", "graph Nouveau message new draft"}},
        {"imap",
         {"imap Repondre", "imap Repondre a tous", "imap Transferer", "imap Transferer en piece jointe", none,
          "saved From: Bob <bob@x.test>", "imap Nouveau message"}},
        {"file", {"disabled " + none, "disabled " + none, "disabled " + none, "disabled " + none, "disabled nothing",
                  "disabled " + none, none}},
    };
    for (const QString &kind : {QStringLiteral("graph"), QStringLiteral("archive"), QStringLiteral("imap"),
                                QStringLiteral("file")}) {
        for (int i = 0; i < commands.size(); ++i) {
            const TCommand &c = commands[i];
            // Fresh dialogs per run answer Yes, so delete confirmations go ahead.
            TScriptedDialogs dialogs;
            dialogs.AnswerAllWith(mrYes);
            // A distinct path per kind and command keeps an earlier iteration's file from counting
            // as saved.
            const QString path = dir.filePath(kind + QString::number(i) + QStringLiteral(".eml"));
            if (c.Name == QLatin1String("save"))
                dialogs.AnswerPath(path);
            // Counts are taken before the run so only calls made by this command are attributed to
            // it.
            const int graphCalls = int(Compose->GraphCalls.size());
            const int imapCalls = int(Compose->ImapCalls.size());
            Graph->Failures.clear();
            // The QPointer turns null when a command deletes the window, which is how "closed" is
            // detected.
            QPointer<TfrmMailDetail> w = &Window(kind);
            w->show();
            QString outcome;
            // The command still runs on a disabled button, so the outcome shows both the state and
            // what the call does.
            if (c.Button && !((*w).*(c.Button))->isEnabled())
                outcome = QStringLiteral("disabled ");
            c.Run(*w);
            QCoreApplication::processEvents();
            // The checks run in a fixed priority: Graph compose, IMAP compose, closed window,
            // saved file, last notice, nothing. Generated draft ids such as "draft-3" are
            // normalised to "new draft".
            if (Compose->GraphCalls.size() > graphCalls)
                outcome += QStringLiteral("graph ") + Compose->GraphCalls.last().Caption + QLatin1Char(' ')
                           + QString(Compose->GraphCalls.last().DraftId).replace(QRegularExpression(QStringLiteral("^draft-\\d+$")),
                                                                                 QStringLiteral("new draft"));
            else if (Compose->ImapCalls.size() > imapCalls)
                outcome += QStringLiteral("imap ") + Compose->ImapCalls.last().Caption;
            else if (!w)
                outcome += QStringLiteral("closed");
            else if (QFile::exists(path)) {
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                outcome += QStringLiteral("saved ") + QString::fromUtf8(f.readLine()).trimmed();
            } else if (!dialogs.Asked().empty())
                outcome += QStringLiteral("notice ") + dialogs.Asked().back().Text;
            else
                outcome += QStringLiteral("nothing");
            EXPECT_EQ(outcome, expected.value(kind).value(i)) << kind.toStdString() << " / " << c.Name.toStdString();
            // Deleting the null pointer left by a closed window does nothing.
            delete w.data();
        }
    }
    // The server side of the closing commands.
    EXPECT_EQ(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages/G1/move")).size(), 1);
    // Over the whole loop only the Graph and archive windows delete. The Graph window's delete is
    // a move to deleteditems, and the archive window's delete is one EWS DeleteItem.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages/G1/move")).value(0).Body.contains("deleteditems"));
    EXPECT_EQ(Ews->CallsOf(QStringLiteral("DeleteItem")).size(), 1);
}

TEST_F(WindowCommandsTest, GraphRepliesComeFromTheAliasWithoutOwnAddresses)
{
    TfrmMailDetail &w = Window(QStringLiteral("graph"));
    w.ReplyOrForward(true, false);
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    const TGraphComposeArgs &a = Compose->GraphCalls.last();
    EXPECT_EQ(a.UserEmail, kBox);
    EXPECT_EQ(a.Client, Graph->Client.get());
    // G1 was delivered to the alias, so reply-all prefers it as sender. The own address, whatever
    // its case, and the alias are removed from To and Cc, leaving bob in To and team in Cc.
    EXPECT_EQ(a.PreferredFromAlias, QStringLiteral("contact@contoso.test"));
    EXPECT_EQ(a.Subject, QStringLiteral("RE: Devis"));
    EXPECT_EQ(a.ToText, QStringLiteral("bob@x.test"));
    EXPECT_EQ(a.CcText, QStringLiteral("team@x.test"));
    EXPECT_TRUE(a.BccText.isEmpty());
    EXPECT_FALSE(a.ResumeExistingDraft);
    EXPECT_EQ(a.Mailboxes, &Mailboxes);
    EXPECT_TRUE(a.QuotedBodyHtml.contains(QStringLiteral("cité")));
    // Remote images in the draft body are removed from the quoted HTML.
    EXPECT_FALSE(a.QuotedBodyHtml.contains(QStringLiteral("pister.example"))) << a.QuotedBodyHtml.toStdString();
    // A text draft becomes HTML; a forward names no alias.
    w.ReplyOrForward(false, false);
    EXPECT_TRUE(Compose->GraphCalls.last().QuotedBodyHtml.contains(QStringLiteral("réponse &lt;ici&gt;")))
        << Compose->GraphCalls.last().QuotedBodyHtml.toStdString();
    w.ReplyOrForward(false, true);
    // A forward names no alias even though G1 was sent to one.
    EXPECT_TRUE(Compose->GraphCalls.last().PreferredFromAlias.isEmpty());
}

TEST_F(WindowCommandsTest, RefusedReplyDraftFallsBackToAPlainQuotedDraft)
{
    TfrmMailDetail &w = Window(QStringLiteral("graph"));
    // Only this error triggers the plain fallback. It builds a new draft with the local "RE : "
    // subject, puts the original To and Cc into Cc without dropping the alias, and names no alias.
    Graph->Failures.insert(QStringLiteral("POST createReplyAll"), QStringLiteral("ErrorInvalidReferenceItem"));
    w.ReplyOrForward(true, false);
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    const TGraphComposeArgs &a = Compose->GraphCalls.last();
    EXPECT_EQ(a.Caption, QStringLiteral("Repondre a tous"));
    EXPECT_EQ(a.DraftId, QStringLiteral("draft-1"));
    EXPECT_EQ(a.Subject, QStringLiteral("RE : Devis"));
    EXPECT_EQ(a.ToText, QStringLiteral("bob@x.test"));
    EXPECT_EQ(a.CcText, QStringLiteral("contact@contoso.test; team@x.test; cc@x.test"));
    EXPECT_TRUE(a.PreferredFromAlias.isEmpty());
    EXPECT_TRUE(a.QuotedBodyHtml.startsWith(
        QStringLiteral("<hr><b>De :</b> Bob &lt;bob@x.test&gt;<br><b>Envoyé :</b> %1<br>"
                       "<b>À :</b> contact@contoso.test; team@x.test<br><b>Cc :</b> cc@x.test<br><b>Objet :</b> Devis<br><br>")
            .arg(FormatIsoDateTime(QStringLiteral("2025-07-01T08:00:00Z")))))
        << a.QuotedBodyHtml.toStdString();
    // The quoted header comes first and G1's HTML body follows it unchanged.
    EXPECT_TRUE(a.QuotedBodyHtml.endsWith(QStringLiteral("<p>Bonjour <b>vous</b></p>"))) << a.QuotedBodyHtml.toStdString();

    // Any other refusal is reported.
    Graph->Failures.insert(QStringLiteral("POST createReply"), QStringLiteral("ErrorAccessDenied"));
    Dialogs.AnswerAllWith(mrOk);
    w.ReplyOrForward(false, false);
    // The count stays at one: an ErrorAccessDenied refusal opens no compose window.
    EXPECT_EQ(Compose->GraphCalls.size(), 1);
    EXPECT_TRUE(Notices().last().startsWith(QStringLiteral("Erreur creation brouillon : "))) << Notices().last().toStdString();
    // And a failing fallback says so.
    Graph->Failures.insert(QStringLiteral("POST messages"), QStringLiteral("ErrorQuotaExceeded"));
    // createReplyAll still fails with the fallback error, so the fallback runs and then hits the
    // injected failure on POST messages.
    w.ReplyOrForward(true, false);
    EXPECT_TRUE(Notices().last().startsWith(QStringLiteral("Erreur creation brouillon (repli manuel) : ")))
        << Notices().last().toStdString();
}

TEST_F(WindowCommandsTest, ArchiveForwardCarriesWhatItCanAndSaysWhatItLost)
{
    TfrmMailDetail &w = Window(QStringLiteral("archive"));
    Dialogs.AnswerAllWith(mrOk);
    w.ReplyOrForward(false, true);
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    const TGraphComposeArgs &a = Compose->GraphCalls.last();
    // The subject's escaped ampersand is decoded for the draft and escaped again in the quoted
    // header.
    EXPECT_EQ(a.Subject, QStringLiteral("Tr : Ancien & cher"));
    EXPECT_TRUE(a.ToText.isEmpty());
    EXPECT_TRUE(a.QuotedBodyHtml.contains(QStringLiteral("<b>Objet :</b> Ancien &amp; cher<br><br>")));
    EXPECT_FALSE(a.QuotedBodyHtml.contains(QStringLiteral("pister.example")));
    // The failing A3 is reported by name with the EWS code and message, and the forward still
    // opens.
    EXPECT_EQ(Notices(), QStringList{QStringLiteral("Pièce jointe \"casse.doc\" non reportée : EWS ErrorItemNotFound : pièce introuvable")});
    const QList<TFixtureRequest> added = Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages/draft-1/attachments"));
    // Only one attachment upload is made, carrying rapport.pdf with A1's bytes.
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added[0].Body.contains("rapport.pdf"));
    EXPECT_TRUE(added[0].Body.contains(QByteArray("octets A1").toBase64()));
}

TEST_F(WindowCommandsTest, AttachmentContentsOutliveTheWindow)
{
    TfrmMailDetail *w = &Window(QStringLiteral("graph"));
    w->lvAttachments->setCurrentItem(w->lvAttachments->topLevelItem(0));
    // Selecting each row in turn gives one virtual file per selection: att1 must be downloaded,
    // while att2 carries its bytes.
    QList<TVirtualFile> downloaded = w->BuildVirtualFilesForSelection(w->lvAttachments);
    w->lvAttachments->setCurrentItem(w->lvAttachments->topLevelItem(1));
    QList<TVirtualFile> carried = w->BuildVirtualFilesForSelection(w->lvAttachments);
    ASSERT_EQ(downloaded.size(), 1);
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(downloaded[0].Name, QStringLiteral("devis.pdf"));
    delete w;
    QCoreApplication::processEvents();

    // Pasted after the window closed: the content is still there.
    EXPECT_EQ(downloaded[0].Provider(), QByteArray("contenu att1"));
    EXPECT_EQ(carried[0].Provider(), QByteArray("note"));
    // Once the account is gone, a download has nowhere to come from.
    Mailboxes.clear();
    try {
        downloaded[0].Provider();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("contenu de la pièce jointe indisponible"));
    }
    // Carried bytes need no account and survive the removal.
    EXPECT_EQ(carried[0].Provider(), QByteArray("note"));
}

// Ctrl+C in the attachment list, the window closed, then a paste: the file
// is written from the server then.
TEST_F(WindowCommandsTest, CopiedAttachmentsArePastedAfterTheWindowClosed)
{
    TfrmMailDetail *w = &Window(QStringLiteral("graph"));
    w->show();
    // The attachment section is shown so the list can take focus and key presses.
    w->ShowSection(w->pnlAttachments);
    w->lvAttachments->setCurrentItem(w->lvAttachments->topLevelItem(0));
    w->lvAttachments->setFocus();
    QTest::keyClick(w->lvAttachments, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+C does not put a shell files object on the clipboard.
    EXPECT_EQ(qobject_cast<const TShellFilesDataObject *>(QApplication::clipboard()->mimeData()), nullptr);
    QTest::keyClick(w->lvAttachments, Qt::Key_C, Qt::ControlModifier);
    const auto *data = qobject_cast<const TShellFilesDataObject *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(data, nullptr);
    // Copying only announces the files; no content is fetched yet.
    EXPECT_FALSE(data->FilesRequested());
    delete w;
    QCoreApplication::processEvents();
    // Deleting the window triggers no download either.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("GET"), QStringLiteral("/attachments/att1/$value")).isEmpty());
    // Asking for the file URLs writes the file, named after the attachment and filled from the
    // server.
    const QList<QUrl> urls = data->FileUrls();
    ASSERT_EQ(urls.size(), 1);
    QFile pasted(urls[0].toLocalFile());
    ASSERT_TRUE(pasted.open(QIODevice::ReadOnly));
    EXPECT_EQ(pasted.readAll(), QByteArray("contenu att1"));
    EXPECT_EQ(QFileInfo(pasted).fileName(), QStringLiteral("devis.pdf"));
    // Clearing the clipboard keeps the data object from outliving the test.
    QApplication::clipboard()->clear();
}

TEST_F(WindowCommandsTest, MeetingAnswersHideTheBarOnlyWhenSent)
{
    TfrmMailDetail &w = NewWindow();
    const TJson message = TJson::parse(Graph->Messages.value(QStringLiteral("G1")).toStdString());
    // Passing an event id is what makes the window show the meeting response bar.
    w.LoadFromJson(message, nullptr, kBox, QStringLiteral("G1"), QStringLiteral("evt-1"));
    w.show();
    EXPECT_TRUE(w.pnlMeetingResponse->isVisible());
    Dialogs.AnswerAllWith(mrOk);
    Graph->Failures.insert(QStringLiteral("POST tentativelyAccept"), QStringLiteral("ErrorAccessDenied"));
    // A refused answer is reported and leaves the bar visible, so the user can answer again.
    w.btnMeetingTentative->click();
    EXPECT_TRUE(Notices().last().startsWith(QStringLiteral("Echec de l'envoi de la réponse : ")));
    EXPECT_TRUE(w.pnlMeetingResponse->isVisible());
    // A sent answer is confirmed with a notice, hides the bar, and posts exactly one decline for
    // the event.
    w.btnMeetingDecline->click();
    EXPECT_EQ(Notices().last(), QStringLiteral("Réponse \"Décliner\" envoyée à l'organisateur."));
    EXPECT_FALSE(w.pnlMeetingResponse->isVisible());
    EXPECT_EQ(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/events/evt-1/decline")).size(), 1);
}

} // namespace

namespace {

// The main window's slots as the program fills them: windows made and
// described for the snapshot, a window that cannot be filled raising.
TEST_F(WindowCommandsTest, MainWindowSlotsMakeAndDescribeMessageWindows)
{
    TMainServices services;
    services.DescribeOpenWindow = [](QWidget *) {
        TOpenWindowIdentity other;
        other.Kind = QStringLiteral("event");
        return other;
    };
    // The main-window getter always returns null, so loaders that need the main window raise.
    InstallReadingWindows(services, [] { return static_cast<TfrmMain *>(nullptr); });

    std::unique_ptr<QWidget> file(services.CreateMimeReadingWindow("Subject: Lettre\r\n\r\nx", QStringLiteral("/tmp/l.eml")));
    ASSERT_TRUE(file);
    // A file window is titled with the file name, then " - " and the subject.
    EXPECT_EQ(file->windowTitle(), QStringLiteral("l.eml - Lettre"));
    TOpenWindowIdentity id = services.DescribeOpenWindow(file.get());
    EXPECT_EQ(id.Kind, QStringLiteral("mail"));
    // A file window describes itself as a mail window with no account.
    EXPECT_TRUE(id.UserEmail.isEmpty());

    TMailboxEntry &entry = *Mailboxes.front();
    const TJson message = TJson::parse(Graph->Messages.value(QStringLiteral("G1")).toStdString());
    std::unique_ptr<QWidget> graph(services.CreateGraphReadingWindow(&entry, QStringLiteral("G1"), message, nullptr, Mailboxes));
    ASSERT_TRUE(graph);
    id = services.DescribeOpenWindow(graph.get());
    EXPECT_EQ(id.UserEmail, kBox);
    EXPECT_EQ(id.MessageId, QStringLiteral("G1"));
    EXPECT_FALSE(id.IsEws);
    EXPECT_FALSE(id.IsImap);

    // No main window to find the archive's client in: the loader raises.
    EXPECT_THROW(services.CreateEwsReadingWindow(&entry, QStringLiteral("M1"), QStringLiteral("K"), Mailboxes), Exception);
    QWidget plain;
    EXPECT_EQ(services.DescribeOpenWindow(&plain).Kind, QStringLiteral("event"));
}

} // namespace
