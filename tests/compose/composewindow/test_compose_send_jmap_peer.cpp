// Sending from a JMAP compose window through a real Cyrus server: the
// message reaches the SMTP peer and sits in Sent, the draft the window had
// saved is discarded, a refused submission keeps that draft and brings the
// window back, and a discard that fails does not fail the send.

#include "CyrusComposeTest.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uComposeSendLogic.h"
#include "uEditorHost.h"
#include "uHttpClient.h"
#include "uImapClient.h"
#include "uJmapClient.h"
#include "uJmapImapAdapter.h"
#include "uMessageBox.h"

#include <QLineEdit>
#include <atomic>
#include <QPushButton>

using namespace composetest;

namespace {

// Fixture for each test: a Cyrus server whose outgoing mail is relayed to a plain SMTP test server
// that asks for no authentication.
class ComposeJmapSendTest : public CyrusComposeTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first. The SMTP peer must exist before StartCyrus, because Cyrus is
        // started with that peer's port.
        CyrusComposeTest::SetUp();
        SmtpOptions o;
        o.Mode = SmtpOptions::EMode::Plain;
        o.RequireAuth = false;
        Smtp = std::make_unique<SmtpTestServer>(o);
        StartCyrus(Smtp->Port());
    }
    void TearDown() override
    {
        // The base teardown runs before the SMTP peer is released.
        CyrusComposeTest::TearDown();
        Smtp.reset();
    }
    // Lists the subjects in a folder through the test's adapter. The fetch happens only when the
    // selected folder reports at least one message, so an empty folder gives an empty list.
    QStringList SubjectsIn(const QString &AFolder)
    {
        QStringList out;
        if (Adapter().SelectFolder(AFolder).ExistsCount > 0)
            for (const TImapMessageHeader &h : Adapter().FetchMessageList(1, 0, false))
                out << h.Subject;
        return out;
    }
    // A window with its editor ready, a subject, a recipient and a draft
    // saved on the server.
    TfrmCompose *Written(const QString &ASubject, const QString &ATo)
    {
        // ToText is the raw recipient line; each test passes a display form or a malformed address
        // here.
        TImapComposeArgs a = ImapArgs(Jmap);
        a.ToText = ATo;
        TfrmCompose *w = Open(a);
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        // The editor page can be slow to load, so this waits up to 120000 ms (two minutes) before
        // the subject is typed.
        EXPECT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
        w->edtSubject->setText(ASubject);
        w->btnSaveDraftClick();
        // Saving is asynchronous. The draft counts as saved once no JMAP save is running and the
        // server has returned a draft id.
        EXPECT_TRUE(WaitFor([&] { return !w->JmapDraftSaving() && !w->ServerDraftId().isEmpty(); }));
        // The saved draft must be the only message in Drafts, so later checks on Drafts can
        // compare against exact lists.
        EXPECT_EQ(SubjectsIn(QStringLiteral("Drafts")), QStringList{ASubject});
        return w;
    }
    // Clicks "Envoyer" and runs the send it hands to the background.
    void Send(TfrmCompose &AWindow)
    {
        // Counts the send jobs before the click, so the job this click queues is the one at index
        // nth.
        const int nth = SendJobCount();
        AWindow.btnSend->click();
        // SendJobIndex(nth) stays negative until the click has handed its job over.
        ASSERT_TRUE(WaitFor([&] { return SendJobIndex(nth) >= 0; }));
        RunJob(SendJobIndex(nth));
    }

    std::unique_ptr<SmtpTestServer> Smtp;
};

} // namespace

TEST_F(ComposeJmapSendTest, DeliveredWithASentCopyAndTheDraftDiscarded)
{
    // A QPointer becomes null if the window deletes itself after the send; the visibility check
    // below accepts either outcome.
    QPointer<TfrmCompose> w = Written(QStringLiteral("Ordre du jour"), QStringLiteral("Carole <carol@example.net>"));
    ASSERT_TRUE(w);
    Send(*w);
    // The SMTP log goes into the failure output.
    ASSERT_TRUE(Smtp->WaitForMessages(1, std::chrono::seconds(20))) << Smtp->Log().toStdString();
    const TSmtpMessage m = Smtp->Messages().at(0);
    // The recipient given in display form reaches SMTP as the bare address.
    EXPECT_EQ(m.RcptTos, QStringList{QStringLiteral("carol@example.net")});
    EXPECT_TRUE(m.Content.contains("Subject: Ordre du jour"));
    EXPECT_EQ(SubjectsIn(QStringLiteral("Sent")), QStringList{QStringLiteral("Ordre du jour")});
    // Drafts is empty because the draft the window saved was discarded after the submission.
    EXPECT_EQ(SubjectsIn(QStringLiteral("Drafts")), QStringList());
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    // No dialog appeared; if one did, its messages are joined into the failure text.
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
}

TEST_F(ComposeJmapSendTest, ARefusedSubmissionKeepsTheDraftAndTheWindow)
{
    // The window accepts the malformed address "a@b@c", and the JMAP submission then refuses it.
    QPointer<TfrmCompose> w = Written(QStringLiteral("Adresse fautive"), QStringLiteral("a@b@c"));
    ASSERT_TRUE(w);
    const QString draft = w->ServerDraftId();
    // The OK answer is queued before the send, for the error dialog the refusal brings up.
    Dialogs.AnswerResult(mrOk);
    Send(*w);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->btnSend->isEnabled());
    // The window still holds the same server draft id, so that draft was neither discarded nor
    // replaced.
    EXPECT_EQ(w->ServerDraftId(), draft);
    EXPECT_EQ(w->edtSubject->text(), QStringLiteral("Adresse fautive"));
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_TRUE(Dialogs.Messages()[0].startsWith(kSendErrorPrefix)) << Dialogs.Messages()[0].toStdString();
    // The dialog carries the JMAP error type reported by the server.
    EXPECT_TRUE(Dialogs.Messages()[0].contains(QStringLiteral("invalidRecipients"))) << Dialogs.Messages()[0].toStdString();
    EXPECT_EQ(SubjectsIn(QStringLiteral("Drafts")), QStringList{QStringLiteral("Adresse fautive")});
    EXPECT_EQ(SubjectsIn(QStringLiteral("Sent")), QStringList());
    // Nothing reached the SMTP peer.
    EXPECT_TRUE(Smtp->Messages().isEmpty());
}

TEST_F(ComposeJmapSendTest, AFailingDiscardStillSends)
{
    // The send's session goes through a relay that refuses every request
    // after the submission: the discard of the saved draft fails.
    std::atomic<bool> submitted{false};
    // Both flags are shared between the relay's handler and the checks at the end of the test.
    std::atomic<int> refused{0};
    HttpsFixture relay;
    const QString cyrus = Cyrus->BaseUrl();
    // Until a submission has passed, each request is forwarded to Cyrus and its answer is passed
    // back. After that, every request gets a 503 serverUnavailable.
    relay.SetDefault([&](const TFixtureRequest &r) {
        if (submitted) {
            ++refused;
            return TFixtureResponse::Json(503, R"({"type":"serverUnavailable"})");
        }
        THttpRequest q;
        q.Method = r.Method;
        q.Url = cyrus + QString::fromUtf8(r.Target);
        q.Body = r.Body;
        // Host, Content-Length and Connection describe the hop to the relay, so they are dropped;
        // every other header is forwarded.
        for (const auto &[name, value] : r.Headers)
            if (name.compare("Host", Qt::CaseInsensitive) != 0 && name.compare("Content-Length", Qt::CaseInsensitive) != 0
                && name.compare("Connection", Qt::CaseInsensitive) != 0)
                q.Headers.Add(QString::fromLatin1(name), QString::fromLatin1(value));
        THttpClient http;
        http.SetCaFile(TestPki::Instance().CaFile());
        const THttpResponse a = http.Execute(q);
        // The flag is set only after the EmailSubmission/set request has been forwarded, so the
        // submission itself succeeds and only the requests after it are refused.
        if (r.Body.contains("EmailSubmission/set"))
            submitted = true;
        TFixtureResponse out;
        out.Status = a.StatusCode;
        out.Body = a.Body;
        // Only Content-Type and Location are copied back. In Location the Cyrus base URL is
        // replaced by the relay's URL, so any follow-up request also goes through the relay.
        for (const THttpHeader &h : a.Headers.Items())
            if (h.Name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                out.Headers.append({h.Name.toLatin1(), h.Value.toLatin1()});
            else if (h.Name.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0)
                out.Headers.append({h.Name.toLatin1(), QString(h.Value).replace(cyrus, relay.Url()).toLatin1()});
        return out;
    });
    // This adapter talks to Cyrus only through the relay.
    TJmapImapAdapter viaRelay(relay.Url(), QStringLiteral("alice"), QStringLiteral("pw"));
    viaRelay.SetCaFile(TestPki::Instance().CaFile());

    const QByteArray mime = "From: alice@localhost\r\nTo: carol@example.net\r\nSubject: Malgre tout\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour.\r\n";
    TJmapSendJob job;
    // The job's twin is created from the relayed adapter, so the send's own session meets the
    // refusals.
    job.Twin = std::shared_ptr<TJmapImapAdapter>(TJmapImapAdapter::CreateTwin(viaRelay));
    // The draft is saved through the test's direct adapter, so it exists on Cyrus before the send
    // starts.
    job.DraftId = Adapter().SaveDraft(QString(), mime);
    job.FromAddress = QStringLiteral("alice@localhost");
    job.Recipients = {QStringLiteral("carol@example.net")};
    job.MimeBytes = mime;
    // The send must complete without throwing even though the discard after it is refused.
    EXPECT_NO_THROW(RunJmapSend(job));
    EXPECT_TRUE(submitted);
    ASSERT_TRUE(Smtp->WaitForMessages(1, std::chrono::seconds(20))) << Smtp->Log().toStdString();
    EXPECT_EQ(SubjectsIn(QStringLiteral("Sent")), QStringList{QStringLiteral("Malgre tout")});
    // The discard was tried and refused: the draft stays.
    EXPECT_GE(refused, 1);
    EXPECT_EQ(SubjectsIn(QStringLiteral("Drafts")), QStringList{QStringLiteral("Malgre tout")});
}
