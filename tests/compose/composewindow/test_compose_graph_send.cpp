// A Microsoft 365 compose window, with the real editor page, against Graph
// on the loopback fixture: "Envoyer" updates the draft, adds its image,
// sends and files it in the folder chosen under "Placement du courriel", a
// failing move only warns, and a refused send brings the window back with
// everything typed.

#include "ComposeWindowFixture.h"
#include "ModalAction.h"
#include "uComposeSendLogic.h"
#include "uFolderPicker.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uOpenWindowsLogic.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace composetest;

namespace {

class ComposeGraphSendTest : public ComposeWindowTest
{
protected:
    void SetUp() override
    {
        ComposeWindowTest::SetUp();
        // Each status line is recorded as shown, prefixed with "ERR " when it reports an error;
        // the detail argument is dropped. Every send adds two lines here: the start and the
        // outcome.
        SetComposeSendStatusHook([this](const QString &AText, bool AIsError, const QString &) {
            Status << (AIsError ? QStringLiteral("ERR ") : QString()) + AText;
        });
    }
    void TearDown() override
    {
        // The hook captures this, so it is cleared before the base teardown; otherwise a late
        // status would be written into a fixture being destroyed.
        SetComposeSendStatusHook({});
        ComposeWindowTest::TearDown();
    }

    // A window opened from the folder "Projets", its editor ready with a
    // line and an image, a recipient and a subject.
    TfrmCompose *Written()
    {
        // The fixture server must already hold draft-9 for the window opened on it to find its
        // message.
        Graph->Messages.insert(QStringLiteral("draft-9"), R"({"id":"draft-9"})");
        TGraphComposeArgs a = GraphArgs(QStringLiteral("draft-9"));
        // The label keeps its counts, yet the menu caption expected later reads "Projets" alone;
        // the id is what the move request must carry.
        a.CurrentFolderId = QStringLiteral("folder-projets");
        a.CurrentFolderLabel = QStringLiteral("Projets (2/14)");
        a.ToText = QStringLiteral("Éric <eric@example.org>");
        TfrmCompose *w = Open(a);
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        // Loading the real editor page can be slow, hence the two-minute wait; the body must be
        // loaded before its HTML can be set.
        EXPECT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
        // A tiny PNG as Base64 data, embedded in the body so the send has an inline image to
        // upload.
        const QString png = QStringLiteral(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        bool filled = false;
        // ExecJS answers asynchronously, so the callback only flags completion. JsonQuote turns
        // the HTML into a script string literal, keeping its quotes from ending the call.
        w->EditorHost()->ExecJS(QStringLiteral("SetEditorHtml(")
                                    + JsonQuote(QStringLiteral("<p>Voir</p><p><img src=\"data:image/png;base64,%1\"></p>").arg(png))
                                    + QStringLiteral(")"),
                                [&](const QString &, bool) { filled = true; });
        // The body must be in the editor before anything reads it, or the send would carry an
        // empty message.
        EXPECT_TRUE(WaitFor([&] { return filled; }));
        w->edtSubject->setText(QStringLiteral("Devis signé"));
        return w;
    }

    // "METHOD tail" of the Graph requests on the draft, in order, without
    // the listing of its attachments that the opening made.
    QStringList DraftCalls() const
    {
        QStringList calls;
        const QString draft = QStringLiteral("/messages/draft-9");
        // Only Graph requests on the draft count, each reduced to what follows the draft path. For
        // example, POST ".../messages/draft-9/send" gives "POST /send", and a PATCH on the draft
        // itself gives "PATCH " trimmed to "PATCH".
        for (const TFixtureRequest &r : Web->Requests()) {
            const int at = r.Path.indexOf(draft);
            if (r.Path.startsWith(QStringLiteral("/graph/")) && at >= 0)
                calls << (r.Method + QLatin1Char(' ') + r.Path.mid(at + draft.size())).trimmed();
        }
        // removeOne drops only the first listing, the one made at opening, so a second listing
        // during the send would still show.
        calls.removeOne(QStringLiteral("GET /attachments"));
        return calls;
    }

    QStringList Status;
};

} // namespace

// The menu is built by the click handler, which is why it is checked only after
// btnSaveToFolderClick.
TEST_F(ComposeGraphSendTest, SendingUpdatesAddsTheImageSendsAndFilesInThatOrder)
{
    QPointer<TfrmCompose> w = Written();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->btnSaveToFolder->isEnabled());
    w->btnSaveToFolderClick();
    ASSERT_TRUE(w->SaveToFolderMenu());
    QStringList captions;
    for (QAction *a : w->SaveToFolderMenu()->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Dossier courant : Projets"), QStringLiteral("Éléments envoyés"),
                                     QStringLiteral("Choisir un autre dossier...")}));
    // Triggering the first entry chooses the current folder; the popup is hidden so it does not
    // stay open over the send.
    w->SaveToFolderMenu()->actions()[0]->trigger();
    w->SaveToFolderMenu()->hide();
    EXPECT_TRUE(w->SaveToFolderItems()[0].Checked);

    w->btnSend->click();
    // The send runs as a held job. The window hides as soon as the job is queued, while the job
    // itself has not run yet.
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(PendingBackgroundSendCount(), 1);
    EXPECT_TRUE(DraftCalls().isEmpty()) << "nothing reaches the server before the job runs";
    RunJob(SendJobIndex());
    // The order matters: the draft is updated, its image added, then sent, and only a sent message
    // is moved.
    EXPECT_EQ(DraftCalls(), (QStringList{QStringLiteral("PATCH"), QStringLiteral("POST /attachments"),
                                         QStringLiteral("POST /send"), QStringLiteral("POST /move")}));
    const auto image = Graph->Requests(QStringLiteral("POST"), QStringLiteral("/draft-9/attachments"));
    ASSERT_EQ(image.size(), 1);
    // The editor's data image is expected as an inline attachment with a generated name, not left
    // in the HTML.
    EXPECT_TRUE(image[0].Body.contains("\"isInline\":true"));
    EXPECT_TRUE(image[0].Body.contains("\"name\":\"image001.png\""));
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/move"))[0].Body.contains("folder-projets"));
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    // Exactly two lines, the start and the success, with no error line and no dialog in between.
    ASSERT_EQ(Status.size(), 2);
    EXPECT_EQ(Status[0], QStringLiteral("Envoi en cours : « Devis signé »"));
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("Envoyé à "))) << Status[1].toStdString();
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    // A sent draft is not deleted when its window closes.
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-9")), 0);
}

TEST_F(ComposeGraphSendTest, AFailedMoveOnlyWarnsAfterTheSend)
{
    QPointer<TfrmCompose> w = Written();
    ASSERT_TRUE(w);
    w->ChooseSaveToFolder(TSaveToFolderAction::CurrentFolder);
    // Only the move fails, so the send itself succeeds; the queued OK answers the warning dialog
    // that follows.
    Graph->Failures.insert(QStringLiteral("POST move"), QStringLiteral("ErrorMoveCopyFailed"));
    Dialogs.AnswerResult(mrOk);
    const QString path = w->LocalDraftFilePath();
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    // The job is copied so its work and its completion can run one at a time, with the local file
    // checked between them.
    const THeldJob send = Jobs[SendJobIndex()];
    // The local file says the message is on its way, and goes once the
    // server has sent it, before the filing: no longer a draft to offer.
    TLocalDraft draft;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ParseLocalDraft(file.readAll(), draft));
    file.close();
    EXPECT_TRUE(draft.Sending);
    EXPECT_EQ(draft.Subject, QStringLiteral("Devis signé"));
    // Work does the server part. The local draft file is gone once the message is sent, even
    // though the move then fails.
    send.Work();
    EXPECT_FALSE(QFile::exists(path));
    // Completion reports the outcome: a success line, then one warning naming the intended folder.
    send.Completion();
    EXPECT_EQ(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/draft-9/send")).size(), 1);
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("Envoyé à "))) << Status[1].toStdString();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith(
        QStringLiteral("Message envoyé mais non déplacé vers \"Projets\" (reste dans Éléments envoyés) : ")))
        << Dialogs.Asked()[0].Text.toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
}

TEST_F(ComposeGraphSendTest, ARefusedSendBringsTheWindowBackAsItWas)
{
    QPointer<TfrmCompose> w = Written();
    ASSERT_TRUE(w);
    w->edtCc->setText(QStringLiteral("copie@example.org"));
    // The server refuses the send itself; the OK answers the error dialog.
    Graph->Failures.insert(QStringLiteral("POST send"), QStringLiteral("ErrorSendAsDenied"));
    Dialogs.AnswerResult(mrOk);
    w->btnSend->click();
    // Saving the draft is switched off as soon as the click is handled, before any job runs.
    EXPECT_FALSE(w->btnSaveDraft->isEnabled());
    // The suggestions for the copy typed above queue their job before or
    // after the send's.
    ASSERT_TRUE(WaitFor([&] { return w->Sending() && SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    ASSERT_TRUE(w);
    // After a refusal the window is shown again, out of sending mode and with its buttons back,
    // its subject and Cc row unchanged.
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Sending());
    EXPECT_TRUE(w->btnSend->isEnabled());
    EXPECT_TRUE(w->btnSaveDraft->isEnabled());
    EXPECT_EQ(w->edtSubject->text(), QStringLiteral("Devis signé"));
    EXPECT_EQ(w->RecipientAddresses(1), QStringList{QStringLiteral("copie@example.org")});
    // A refused send is never followed by a move.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/move")).isEmpty());
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("ERR Échec de l'envoi à "))) << Status[1].toStdString();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith(QStringLiteral("Erreur lors de l'envoi : ")));
}

TEST_F(ComposeGraphSendTest, AnotherFolderMayBeInAnyAccountAndAnotherOrganisationFilesThroughItsOwnClient)
{
    // A mailbox of another organisation, with a client of its own.
    auto fabrikam = std::make_unique<TGraphClient>(QStringLiteral("t-fabrikam"), QStringLiteral("c2"), QStringLiteral("s2"));
    // The account has a client of its own, so filing into it needs that client's token, not the
    // sender's.
    TMailboxEntry *claire = &AddAccount(QStringLiteral("claire@fabrikam.test"), fabrikam.get());
    claire->TenantName = QStringLiteral("Fabrikam");
    // The folder listing of the sender's mailbox gets an empty answer from the fixture.
    Web->On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/alice@contoso.test/mailFolders"),
            [](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"value":[]})"); });
    // Filing into another organisation reads the draft's raw MIME, so the fixture serves some for
    // draft-9.
    Graph->Mime.insert(QStringLiteral("draft-9"), "From: alice@contoso.test\r\nSubject: Devis\r\n\r\nVoir\r\n");
    QPointer<TfrmCompose> w = Written();
    ASSERT_TRUE(w);

    // "Choisir un autre dossier..." offers every account, the window's
    // mailbox first chosen.
    QList<TMailboxEntry *> offered;
    TMailboxEntry *preselected = nullptr;
    // The picker is modal, so the action on it is queued before ChooseSaveToFolder opens it.
    ActOnModal<TfrmFolderPicker>([&](TfrmFolderPicker *f) {
        for (int i = 0; i < f->cboMailbox->count(); ++i)
            offered << reinterpret_cast<TMailboxEntry *>(f->cboMailbox->itemData(i).value<quintptr>());
        preselected = f->CurrentMailbox();
        f->SelectedEntry = claire;
        f->SelectedFolderId = QStringLiteral("folder-archives");
        f->SelectedFolderLabel = QStringLiteral("Archives");
        f->accept();
    });
    w->ChooseSaveToFolder(TSaveToFolderAction::OtherFolder);
    // Every account is offered, the sender's own first, and the other organisation's last.
    EXPECT_EQ(offered, (QList<TMailboxEntry *>{Box, Other, Imap, Jmap, claire}));
    EXPECT_EQ(preselected, Box);
    EXPECT_EQ(w->SaveToFolderItems()[1].Caption, QStringLiteral("Dossier choisi : Archives"));

    // Sent, then filed there through that organisation's client, and the
    // sender's copy removed once the other one exists.
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
    QStringList filing;
    for (const TFixtureRequest &r : Web->Requests())
        if (r.Path.contains(QStringLiteral("fabrikam")) || r.Path.contains(QStringLiteral("draft-9/$value"))
            || r.Path.startsWith(QStringLiteral("/login/t-fabrikam/"))
            || (r.Method == QLatin1String("DELETE") && r.Path.endsWith(QStringLiteral("/draft-9"))))
            filing << r.Method + QLatin1Char(' ')
                          + (r.Path.startsWith(QStringLiteral("/login/")) ? r.Path : r.Path.section(QLatin1Char('/'), 3));
    // Expected order: fetch the raw message, get a token for the other tenant, create the copy in
    // its folder, then delete the sender's copy.
    EXPECT_EQ(filing, (QStringList{QStringLiteral("GET users/alice@contoso.test/messages/draft-9/$value"),
                                   QStringLiteral("POST /login/t-fabrikam/oauth2/v2.0/token"),
                                   QStringLiteral("POST users/claire@fabrikam.test/mailFolders/folder-archives/messages"),
                                   QStringLiteral("DELETE users/alice@contoso.test/messages/draft-9")}))
        << filing.join(u'\n').toStdString();
    // Filing across organisations goes through a copy, not the sender's move endpoint.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/move")).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
}
