// The main window's roads to the compose window on fake peers (Graph and
// EWS on the loopback fixtures, an IMAP account held in memory): what the
// compose launcher receives for each road, the Graph failures and their log
// lines, the reply mark after a reported send, accounts forbidden to send,
// and the files of a send-to request.

#include "ComposeRoadsFixture.h"
#include "QtTestApp.h"
#include "uComposeLaunchLogic.h"
#include "uPermissions.h"

#include <QFile>
#include <ostream>
#include <QTemporaryDir>

// Checks each road by which the main window opens the compose window, using the fake Graph and EWS
// peers and the in-memory IMAP store from ComposeRoadsFixture. ComposeLaunchTest seeds one Graph
// message with its server drafts, an EWS archive item, and mailto and MAPI readers, and adds
// helpers that show one message row. A value-parameterized table runs each road as a show step and
// then an action, comparing the single recorded compose call with an expected field list. Further
// tests cover bodies and server requests, Graph failure fallbacks and their logs, the replied
// mark, accounts denied sending, and send-to attachment limits.
TOLV_QT_TEST_APPLICATION();

// Prints QString values in quotes, so expected and actual fields read clearly on failure.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// A multipart IMAP message with an HTML body, an inline image referenced by cid:logo and a PDF
// attachment. A forward must inline the image and attach only the PDF.
const QByteArray kImapMime =
    "From: Bob <bob@x.test>\r\nTo: imap@example.org, Carole <carole@x.test>\r\nSubject: Note\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Corps <img src=\"cid:logo\"></p>\r\n"
    "--b1\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Disposition: inline\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\naW1n\r\n"
    "--b1\r\nContent-Type: application/pdf; name=\"plan.pdf\"\r\nContent-Disposition: attachment; "
    "filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\ncGRm\r\n--b1--\r\n";

// EWS GetItem handler. A request whose IncludeMimeContent is true gets a raw message in Base64.
// Any other request gets the archive item's fields, with no Subject element.
TEwsAnswer ArchiveItem(const TEwsCall &ACall)
{
    if (ACall.First(QStringLiteral("t:IncludeMimeContent")).text() == QLatin1String("true"))
        return EwsOk(QStringLiteral("GetItem"),
                     QStringLiteral("<m:Items><t:Message><t:MimeContent CharacterSet=\"UTF-8\">%1</t:MimeContent>"
                                    "<t:ItemId Id=\"M1\"/></t:Message></m:Items>")
                         .arg(QString::fromLatin1(QByteArray("Subject: archive\r\n\r\nbrut\r\n").toBase64())));
    // An archive message without a subject (the archive names it "(sans objet)").
    return EwsOk(QStringLiteral("GetItem"),
                 QStringLiteral("<m:Items><t:Message><t:ItemId Id=\"M1\" ChangeKey=\"K2\"/>"
                                "<t:Body BodyType=\"HTML\">&lt;p&gt;archivé&lt;/p&gt;</t:Body>"
                                "<t:DateTimeReceived>2020-01-02T08:00:00Z</t:DateTimeReceived>"
                                "<t:ToRecipients><t:Mailbox><t:EmailAddress>bob@x.test</t:EmailAddress></t:Mailbox>"
                                "</t:ToRecipients><t:CcRecipients><t:Mailbox><t:EmailAddress>cc@x.test</t:EmailAddress>"
                                "</t:Mailbox></t:CcRecipients><t:From><t:Mailbox><t:Name>Carl</t:Name>"
                                "<t:EmailAddress>carl@x.test</t:EmailAddress></t:Mailbox></t:From></t:Message></m:Items>"));
}

class ComposeLaunchTest : public ComposeRoadsTest
{
public:
    void SetUp() override
    {
        ComposeRoadsTest::SetUp();
        Ews->On(QStringLiteral("GetItem"), ArchiveItem);
        Graph->Messages.insert(QStringLiteral("G1"), R"({"subject":"Devis","receivedDateTime":"2025-07-01T08:00:00Z",
            "from":{"emailAddress":{"name":"Bob","address":"bob@x.test"}},
            "toRecipients":[{"emailAddress":{"address":"contact@contoso.test"}},{"emailAddress":{"address":"team@x.test"}}],
            "body":{"contentType":"html","content":"<p>Bonjour</p>"}})");
        // These are G1's raw bytes, which the forward as attachment must upload in
        // BodiesAndServerSideOfTheRoads.
        Graph->Mime.insert(QStringLiteral("G1"), "Subject: Devis\r\n\r\nCorps Graph\r\n");
        // These are the server drafts for createReply, createReplyAll and createForward. r1 has a
        // text body with a < to escape. r2 has an HTML body referencing cid:sig, whose bytes come
        // from r2's attachment list. f1 has only a subject.
        Graph->Drafts.insert(QStringLiteral("createReply"), R"({"id":"r1","subject":"RE: Devis",
            "toRecipients":[{"emailAddress":{"address":"bob@x.test"}}],
            "body":{"contentType":"text","content":"réponse <ici>"}})");
        Graph->Drafts.insert(QStringLiteral("createReplyAll"), R"({"id":"r2","subject":"RE: Devis",
            "toRecipients":[{"emailAddress":{"address":"bob@x.test"}},{"emailAddress":{"address":"Alice@Contoso.test"}}],
            "ccRecipients":[{"emailAddress":{"address":"CONTACT@contoso.test"}},{"emailAddress":{"address":"team@x.test"}}],
            "body":{"contentType":"html","content":"<p>cité <img src=\"cid:sig\"></p>"}})");
        Graph->Attachments.insert(QStringLiteral("r2"),
                                  R"([{"contentId":"sig","contentType":"image/png","contentBytes":"c2ln"}])");
        Graph->Drafts.insert(QStringLiteral("createForward"), R"({"id":"f1","subject":"TR: Devis"})");
        // mailto: URLs all yield one fixed request, and anything else is refused. The MAPI reader
        // ignores its path, copies MapiRequest and returns MapiReadable, so tests set both before
        // calling.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.ReadMailtoUrl = [](const QString &AUrl, TComposeRequest &ARequest) {
                if (!AUrl.startsWith(QLatin1String("mailto:")))
                    return false;
                ARequest = {QStringLiteral("a@x.test"), QStringLiteral("c@x.test"), QStringLiteral("b@x.test"),
                            QStringLiteral("Sujet"), QStringLiteral("Ligne <1>\nLigne 2"), {}};
                return true;
            };
            s.ReadMapiRequest = [this](const QString &, TComposeRequest &ARequest) {
                ARequest = MapiRequest;
                return MapiReadable;
            };
        };
    }
    void TearDown() override
    {
        // Send restrictions set through DenySendFrom are cleared here, before the base fixture
        // tears down.
        ResetRestrictionState();
        ComposeRoadsTest::TearDown();
    }

    // A Graph folder of the first mailbox with G1 selected.
    void ShowGraphMessage(TMailboxEntry *ARowAccount = nullptr)
    {
        ShowFolder(Box, QStringLiteral("inbox"));
        // ARowAccount lets the row belong to another mailbox than the folder's, as in a search
        // over several mailboxes. The Other rows then launch from bruno and keep alice's addresses
        // as ordinary recipients.
        ShowRow(ARowAccount ? ARowAccount : Box, QStringLiteral("G1"), QStringLiteral("Devis"), QStringLiteral("Bob"));
    }
    void ShowArchiveMessage()
    {
        ShowFolder(Box, QStringLiteral("arch"), true);
        // The archive row has no subject. Replies and forwards therefore expect "(sans objet)",
        // while the forward as attachment expects "Tr : " with nothing after it.
        ShowRow(Box, QStringLiteral("M1|K1"), QString(), QStringLiteral("Carl"));
    }
    void ShowImapMessage()
    {
        ShowFolder(ImapBox, QStringLiteral("INBOX"));
        // The message is stored first, so the row can use the uid that the memory store assigns.
        const QString uid = Imap->Add(QStringLiteral("INBOX"), kImapMime).Uid;
        ShowRow(ImapBox, uid, QStringLiteral("Note"), QStringLiteral("Bob <bob@x.test>"), QStringLiteral("INBOX"));
    }

    // MapiRequest and MapiReadable are what the MAPI reader installed in SetUp returns.
    TComposeRequest MapiRequest;
    bool MapiReadable = true;
};

// ---- The road table ---------------------------------------------------------------

struct TRoad
{
    const char *Name;
    std::function<void(ComposeLaunchTest &)> Show;
    std::function<void(TComposeLaunch &)> Act;
    // Expected is joined with " | " and compared with OnlyCall(). Graph rows list twelve fields
    // and IMAP rows eight.
    QStringList Expected;
};

// Prints only the road's name, so a failure names the road instead of dumping the struct.
void PrintTo(const TRoad &ARoad, std::ostream *AOut)
{
    *AOut << ARoad.Name;
}

// Each instance runs the ComposeLaunchTest fixture with one TRoad from kRoads.
class ComposeRoadTable : public ComposeLaunchTest, public ::testing::WithParamInterface<TRoad>
{
};

// The folder field for rows shown in the inbox and archive folders. A mailto launch, and a new
// message sent from another account than the folder's, expect "/" instead.
const QString kGraphFolder = QStringLiteral("inbox/Dossier inbox");
const QString kArchiveFolder = QStringLiteral("arch/Dossier arch");

// Draft ids show where each draft came from. r1, r2 and f1 are the server's createReply,
// createReplyAll and createForward drafts. draft-1 is created by the program for new messages,
// local fallbacks, archive items and forwards as attachment. Server subjects use "RE:" and "TR:",
// while the program's subjects use "RE : " and "Tr : ".
const TRoad kRoads[] = {
    {"NewGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); }, [](TComposeLaunch &l) { l.tbNewMailClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Nouveau message", "", "", "", "", kGraphFolder, "", "", ""}},
    {"NewImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); }, [](TComposeLaunch &l) { l.tbNewMailClick(); },
     {"IMAP", "imap@example.org", "Nouveau message", "", "", "", "", ""}},
    {"ToAddressGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); },
     [](TComposeLaunch &l) { l.ComposeToAddress(QStringLiteral("zoe@x.test")); },
     {"Graph", "alice@contoso.test", "draft-1", "Nouveau message", "", "zoe@x.test", "", "", kGraphFolder, "", "", ""}},
    {"ToAddressImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); },
     [](TComposeLaunch &l) { l.ComposeToAddress(QStringLiteral("zoe@x.test")); },
     {"IMAP", "imap@example.org", "Nouveau message", "", "zoe@x.test", "", "", ""}},
    {"MailtoGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); },
     [](TComposeLaunch &l) { l.ComposeFromMailtoUrl(QStringLiteral("mailto:a@x.test")); },
     {"Graph", "alice@contoso.test", "draft-1", "Nouveau message", "Sujet", "a@x.test", "c@x.test", "b@x.test", "/",
      "", "", ""}},
    {"MailtoImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); },
     [](TComposeLaunch &l) { l.ComposeFromMailtoUrl(QStringLiteral("mailto:a@x.test")); },
     {"IMAP", "imap@example.org", "Nouveau message", "Sujet", "a@x.test", "c@x.test", "b@x.test", ""}},
    {"ReplyGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); }, [](TComposeLaunch &l) { l.miReplySenderClick(); },
     {"Graph", "alice@contoso.test", "r1", "Repondre", "RE: Devis", "bob@x.test", "", "", kGraphFolder,
      "contact@contoso.test", "rappel", ""}},
    // The account's own address and its alias leave the recipients.
    {"ReplyAllGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); },
     [](TComposeLaunch &l) { l.miReplyAllOptClick(); },
     {"Graph", "alice@contoso.test", "r2", "Repondre a tous", "RE: Devis", "bob@x.test", "team@x.test", "",
      kGraphFolder, "contact@contoso.test", "rappel", ""}},
    {"ForwardGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); }, [](TComposeLaunch &l) { l.tbForwardClick(); },
     {"Graph", "alice@contoso.test", "f1", "Transferer", "TR: Devis", "", "", "", kGraphFolder, "", "", ""}},
    {"ReplyLocalGraph",
     [](ComposeLaunchTest &t) {
         // createReply fails with ErrorInvalidReferenceItem, so the reply is built locally.
         // Compared with ReplyGraph, the row expects draft-1, the "RE : " prefix and an empty
         // tenth field.
         t.Graph->Failures.insert(QStringLiteral("POST createReply"), QStringLiteral("ErrorInvalidReferenceItem"));
         t.ShowGraphMessage();
     },
     [](TComposeLaunch &l) { l.miReplySenderClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Repondre", "RE : Devis", "bob@x.test", "", "", kGraphFolder, "",
      "rappel", ""}},
    {"ReplyAllArchive", [](ComposeLaunchTest &t) { t.ShowArchiveMessage(); },
     [](TComposeLaunch &l) { l.miReplyAllOptClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Repondre a tous", "RE : (sans objet)", "carl@x.test", "bob@x.test; cc@x.test", "",
      kArchiveFolder, "", "", ""}},
    {"ForwardArchive", [](ComposeLaunchTest &t) { t.ShowArchiveMessage(); },
     [](TComposeLaunch &l) { l.tbForwardClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Transferer", "Tr : (sans objet)", "", "", "", kArchiveFolder, "", "", ""}},
    {"ReplyImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); }, [](TComposeLaunch &l) { l.miReplySenderClick(); },
     {"IMAP", "imap@example.org", "Repondre", "RE : Note", "bob@x.test", "", "", ""}},
    {"ReplyAllImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); },
     [](TComposeLaunch &l) { l.miReplyAllOptClick(); },
     {"IMAP", "imap@example.org", "Repondre a tous", "RE : Note", "bob@x.test", "Carole <carole@x.test>", "", ""}},
    {"ForwardImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); }, [](TComposeLaunch &l) { l.tbForwardClick(); },
     {"IMAP", "imap@example.org", "Transferer", "Tr : Note", "", "", "", "plan.pdf:application/pdf"}},
    {"AttachImap", [](ComposeLaunchTest &t) { t.ShowImapMessage(); },
     [](TComposeLaunch &l) { l.tbForwardAttachClick(); },
     {"IMAP", "imap@example.org", "Transferer en piece jointe", "Tr : Note", "", "", "", "Note.eml:message/rfc822"}},
    {"AttachGraph", [](ComposeLaunchTest &t) { t.ShowGraphMessage(); },
     [](TComposeLaunch &l) { l.tbForwardAttachClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Transferer en piece jointe", "Tr : Devis", "", "", "", kGraphFolder,
      "", "", ""}},
    {"AttachArchive", [](ComposeLaunchTest &t) { t.ShowArchiveMessage(); },
     [](TComposeLaunch &l) { l.tbForwardAttachClick(); },
     {"Graph", "alice@contoso.test", "draft-1", "Transferer en piece jointe", "Tr : ", "", "", "", kArchiveFolder, "",
      "", ""}},
    // A search over several mailboxes: the row's account answers, also for
    // the forward as attachment.
    {"ReplyOtherMailbox", [](ComposeLaunchTest &t) { t.ShowGraphMessage(t.Other); },
     [](TComposeLaunch &l) { l.miReplyAllOptClick(); },
     {"Graph", "bruno@contoso.test", "r2", "Repondre a tous", "RE: Devis", "bob@x.test; Alice@Contoso.test",
      "CONTACT@contoso.test; team@x.test", "", kGraphFolder, "", "rappel", ""}},
    {"AttachOtherMailbox", [](ComposeLaunchTest &t) { t.ShowGraphMessage(t.Other); },
     [](TComposeLaunch &l) { l.tbForwardAttachClick(); },
     {"Graph", "bruno@contoso.test", "draft-1", "Transferer en piece jointe", "Tr : Devis", "", "", "", kGraphFolder,
      "", "", ""}},
};

// Requires exactly one recorded call that matches Expected, and no dialog. Every recorded call
// must also use the fixture's Graph client and the window's mailbox list, and must start fresh
// rather than resume a draft.
TEST_P(ComposeRoadTable, LauncherReceivesTheRoadsArguments)
{
    Open();
    GetParam().Show(*this);
    GetParam().Act(*Launch);
    EXPECT_EQ(OnlyCall(), GetParam().Expected.join(QStringLiteral(" | "))) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(Dialogs.Messages().isEmpty());
    for (const TGraphComposeArgs &a : Compose->GraphCalls) {
        EXPECT_EQ(a.Client, Graph->Client.get());
        EXPECT_EQ(a.Mailboxes, &State().FMailboxes);
        EXPECT_FALSE(a.ResumeExistingDraft);
    }
    for (const TImapComposeArgs &a : Compose->ImapCalls) {
        EXPECT_EQ(a.Mailboxes, &State().FMailboxes);
        EXPECT_FALSE(a.ResumeDraft);
        EXPECT_TRUE(a.ServerDraftId.isEmpty());
    }
}

// The name generator uses TRoad::Name, so road names must stay unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Roads, ComposeRoadTable, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<TRoad> &AInfo) { return std::string(AInfo.param.Name); });

// ---- What the roads carry besides the fields ------------------------------------------

TEST_F(ComposeLaunchTest, BodiesAndServerSideOfTheRoads)
{
    Open();
    ShowGraphMessage();
    // A link's text is the new message's own, not a quote.
    Launch->ComposeFromMailtoUrl(QStringLiteral("mailto:a@x.test"));
    // The link's text becomes the own body, with < escaped and the newline turned into <br>. The
    // quoted body stays empty.
    EXPECT_EQ(OnlyOwnBody(), QStringLiteral("Ligne &lt;1&gt;<br>Ligne 2"));
    EXPECT_EQ(OnlyBody(), QString());
    // The draft created on the server carries the mailto subject.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages")).value(0).Body.contains("\"Sujet\""));

    // The server's reply: a text body made HTML, the draft's inline image inlined.
    Compose->GraphCalls.clear();
    Launch->miReplySenderClick();
    // r1's text body comes out escaped as HTML.
    EXPECT_TRUE(OnlyBody().contains(QStringLiteral("réponse &lt;ici&gt;"))) << OnlyBody().toStdString();
    // GraphCalls is cleared between launches, so OnlyBody sees only the latest call.
    Compose->GraphCalls.clear();
    Launch->miReplyAllOptClick();
    // r2's cid:sig reference becomes a data URL built from the contentBytes of r2's attachment.
    EXPECT_TRUE(OnlyBody().contains(QStringLiteral("src=\"data:image/png;base64,c2ln\""))) << OnlyBody().toStdString();

    // The forward as attachment carries the server's bytes under the subject's name.
    Compose->GraphCalls.clear();
    Launch->tbForwardAttachClick();
    const QList<TFixtureRequest> added = Graph->Requests(QStringLiteral("POST"), QStringLiteral("/attachments"));
    ASSERT_EQ(added.size(), 1);
    // The upload goes to draft-2, because the mailto launch above created the first program draft.
    EXPECT_TRUE(added[0].Path.contains(QStringLiteral("/users/alice@contoso.test/messages/draft-2/")));
    EXPECT_TRUE(added[0].Body.contains("\"Devis.eml\"")) << added[0].Body.toStdString();
    // The upload body holds G1's raw bytes in Base64.
    EXPECT_TRUE(added[0].Body.contains(QByteArray("Subject: Devis\r\n\r\nCorps Graph\r\n").toBase64()));

    // An IMAP forward: the inline image as a data URL, never as an attachment.
    Compose->GraphCalls.clear();
    ShowImapMessage();
    Launch->tbForwardClick();
    EXPECT_TRUE(OnlyBody().startsWith(QStringLiteral("<hr><b>De :</b> Bob &lt;bob@x.test&gt;<br><b>Envoyé :</b> "
                                                     "01/07/2025 - 10:00:00<br><b>Objet :</b> Note<br><br>")))
        << OnlyBody().toStdString();
    // The cid:logo image is inlined from its part's Base64 body. The PDF's decoded bytes become
    // the first initial attachment.
    EXPECT_TRUE(OnlyBody().contains(QStringLiteral("src=\"data:image/png;base64,aW1n\""))) << OnlyBody().toStdString();
    EXPECT_EQ(Compose->ImapCalls.front().InitialAttachments.value(0).Data, QByteArray("pdf"));
}

// ---- Graph failures -------------------------------------------------------------------

TEST_F(ComposeLaunchTest, GraphFailuresFallBackOrAreLoggedOnly)
{
    Open();
    // The server cannot answer the message: the program quotes it itself.
    Graph->Messages.insert(QStringLiteral("G2"), R"({"from":{"emailAddress":{"name":"Bob","address":"bob@x.test"}},
        "toRecipients":[{"emailAddress":{"address":"alice@contoso.test"}}],"body":{"content":"<p>sans titre</p>"}})");
    // createReplyAll fails with the error that triggers the local fallback. G2 has no subject, so
    // the fallback writes "(sans objet)" in both the subject and the quoted header, then appends
    // G2's body.
    Graph->Failures.insert(QStringLiteral("POST createReplyAll"), QStringLiteral("ErrorInvalidReferenceItem"));
    ShowFolder(Box, QStringLiteral("inbox"));
    ShowRow(Box, QStringLiteral("G2"), QString(), QStringLiteral("Bob"));
    Launch->miReplyAllOptClick();
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    EXPECT_EQ(Compose->GraphCalls[0].Subject, QStringLiteral("RE : (sans objet)"));
    EXPECT_TRUE(OnlyBody().contains(QStringLiteral("<b>Objet :</b> (sans objet)<br><br>"))) << OnlyBody().toStdString();
    EXPECT_TRUE(OnlyBody().endsWith(QStringLiteral("<p>sans titre</p>")));

    // Other refusals and a failing fallback: one log line each, nothing
    // opens, no dialog.
    Compose->GraphCalls.clear();
    // ErrorAccessDenied on createForward gives no fallback; the forward only logs "Erreur creation
    // brouillon : ".
    Graph->Failures.insert(QStringLiteral("POST createForward"), QStringLiteral("ErrorAccessDenied"));
    Launch->tbForwardClick();
    // The reply to all still falls back, since createReplyAll keeps failing. Its own POST to
    // messages now fails too, which logs the "(repli manuel)" line.
    Graph->Failures.insert(QStringLiteral("POST messages"), QStringLiteral("ErrorQuotaExceeded"));
    Launch->miReplyAllOptClick();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur creation brouillon : ")), 1) << LogLines().join('\n').toStdString();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur creation brouillon (repli manuel) : ")), 1);
    EXPECT_TRUE(Compose->GraphCalls.isEmpty());
    EXPECT_TRUE(Dialogs.Messages().isEmpty());

    // Inline images that cannot be read: the draft opens, one line says why.
    Graph->Failures.insert(QStringLiteral("GET attachments"), QStringLiteral("ErrorAccessDenied"));
    // GET attachments now fails for the reply's draft. The compose call still happens, and one log
    // line reports the unresolved inline images.
    Launch->miReplySenderClick();
    EXPECT_EQ(Compose->GraphCalls.size(), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Visuels intégrés non résolus dans la citation : ")), 1);
}

TEST_F(ComposeLaunchTest, ReportedSendMarksTheRowRepliedWithoutReload)
{
    Open();
    ShowGraphMessage();
    Launch->miReplySenderClick();
    ASSERT_EQ(Compose->GraphCalls.size(), 1);
    // Counted before the send report, to show that marking the row sends no further request.
    const int requests = int(Ews->Web().Requests().size());
    ASSERT_TRUE(Compose->GraphCalls[0].OnSentSuccessfully);
    // Invoking the callback marks G1 as replied both in the page rows and in the list model's row.
    Compose->GraphCalls[0].OnSentSuccessfully();
    EXPECT_TRUE(State().FCurrentPageRows.value(0).Replied);
    const TMessageListModel *model = Window->lvMessages->Model();
    EXPECT_TRUE(model->RowAt(model->LineOfMsgId(QStringLiteral("G1"))).Replied);
    EXPECT_EQ(Ews->Web().Requests().size(), requests) << "no request after the send";
    // The launch gone (window closing), a late report does nothing.
    auto callback = Compose->GraphCalls[0].OnSentSuccessfully;
    Launch.reset();
    // The callback is called after the launch is destroyed, and nothing may happen.
    callback();
}

TEST_F(ComposeLaunchTest, AccountsForbiddenToSendAreNeverUsed)
{
    Open();
    ShowGraphMessage();
    // Every dialog is answered with mrOk, and its text is recorded in Dialogs.
    Dialogs.AnswerAllWith(mrOk);
    // With kBox denied, a new message moves to bruno's account with the root folder "/".
    DenySendFrom(kBox);
    // "Nouveau" moves on to the first account that may send.
    Launch->tbNewMailClick();
    EXPECT_EQ(OnlyCall(), QStringList({"Graph", "bruno@contoso.test", "draft-1", "Nouveau message", "", "", "", "",
                                       "/", "", "", ""})
                              .join(QStringLiteral(" | ")));
    // Replies stop at the notice.
    Compose->GraphCalls.clear();
    // Both actions use the shown message's account, which may not send. Each shows the notice
    // naming that account, and no compose call is made.
    Launch->miReplySenderClick();
    Launch->tbForwardAttachClick();
    EXPECT_TRUE(Compose->GraphCalls.isEmpty());
    const QString notice = QStringLiteral("L'envoi de messages est interdit depuis la boîte \"alice@contoso.test\".");
    EXPECT_EQ(Dialogs.Messages(), QStringList({notice, notice}));

    // None left.
    DenySendFrom(kOtherBox);
    DenySendFrom(kImapBox);
    // With all three boxes denied, new mail and the mailto link each add their own notice after
    // the two earlier ones.
    EXPECT_FALSE(Launch->HasSendableMailbox());
    Launch->tbNewMailClick();
    Launch->ComposeFromMailtoUrl(QStringLiteral("mailto:a@x.test"));
    EXPECT_EQ(Dialogs.Messages().mid(2),
              QStringList({QStringLiteral("Aucune boîte n'a le droit d'envoyer des messages."),
                           QStringLiteral("Impossible d'ouvrir le lien mailto: : aucune boîte n'est disponible pour "
                                          "envoyer des messages.")}));
    EXPECT_TRUE(Compose->GraphCalls.isEmpty() && Compose->ImapCalls.isEmpty());
}

// ---- Send-to requests ------------------------------------------------------------------

TEST_F(ComposeLaunchTest, SendToRequestAttachesWhatItMayAndLogsTheRest)
{
    QTemporaryDir dir;
    // Creates a file of the given size by resizing it rather than writing content, and returns its
    // path.
    const auto sparse = [&dir](const QString &AName, qint64 ASize) {
        QFile f(dir.filePath(AName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(ASize));
        return f.fileName();
    };
    // One byte over kMaxSendToAttachmentBytes must be refused and logged, while a file of exactly
    // the limit is accepted.
    const QString tooBig = sparse(QStringLiteral("trop.bin"), kMaxSendToAttachmentBytes + 1);
    const QString limit = sparse(QStringLiteral("limite.bin"), kMaxSendToAttachmentBytes);
    QFile small(dir.filePath(QStringLiteral("petit.txt")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly) && small.write("petit") == 5);
    small.close();
    // The entries are a missing file, the oversize file, the file at the limit and a small file.
    // Each pairs a path with the name the attachment gets.
    MapiRequest = {QStringLiteral("a@x.test"), {}, {}, QStringLiteral("Envoi"), QStringLiteral("Voici\r\nles fichiers"),
                   {{dir.filePath(QStringLiteral("absent.pdf")), QStringLiteral("absent.pdf")},
                    {tooBig, QStringLiteral("Trop gros.bin")},
                    {limit, QStringLiteral("Limite.bin")},
                    {small.fileName(), QStringLiteral("Petit.txt")}}};
    Open();
    ShowImapMessage();
    Launch->ComposeFromMapiRequest(QStringLiteral("/tmp/demande.tolvmapi"));

    EXPECT_EQ(LogCount(QStringLiteral("Pièce jointe de la demande MAPI introuvable : ")
                       + dir.filePath(QStringLiteral("absent.pdf"))),
              1);
    EXPECT_EQ(LogCount(QStringLiteral("Pièce jointe de la demande MAPI trop volumineuse (plus de 100 Mo) : Trop gros.bin")),
              1);
    // The two refused files give one line each: the missing file by its path, the oversize file by
    // its display name.
    EXPECT_EQ(LogCount(QStringLiteral("Pièce jointe de la demande MAPI")), 2);
    ASSERT_EQ(Compose->ImapCalls.size(), 1);
    const TImapComposeArgs &a = Compose->ImapCalls[0];
    // Accepted files keep request order and display names, typed application/octet-stream and not
    // inline.
    EXPECT_EQ(Names(a.InitialAttachments),
              QStringLiteral("Limite.bin:application/octet-stream,Petit.txt:application/octet-stream"));
    EXPECT_EQ(a.InitialAttachments.value(0).Data.size(), kMaxSendToAttachmentBytes);
    EXPECT_EQ(a.InitialAttachments.value(1).Data, QByteArray("petit"));
    EXPECT_FALSE(a.InitialAttachments.value(1).IsInline);
    EXPECT_EQ(a.Subject, QStringLiteral("Envoi"));
    // The CRLF in the request's text becomes <br> in the own body, and nothing is quoted.
    EXPECT_EQ(a.BodyHtml, QStringLiteral("Voici<br>les fichiers")) << "the request's text is the message's own";
    EXPECT_EQ(a.QuotedBodyHtml, QString());

    // A request that cannot be read opens nothing.
    MapiReadable = false;
    Launch->ComposeFromMapiRequest(QStringLiteral("/tmp/autre.tolvmapi"));
    // When the reader returns false, one line is logged and no new compose call is recorded.
    EXPECT_EQ(LogCount(QStringLiteral("Demande d'envoi (MAPI) illisible ou refusée.")), 1);
    EXPECT_EQ(Compose->ImapCalls.size(), 1);
}

} // namespace
