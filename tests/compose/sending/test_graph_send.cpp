// Sending from a Microsoft 365 mailbox against Graph on the loopback
// fixture: the requests in their order, what fails the send and what only
// warns, the filing move in the same or another mailbox, files on the draft
// in one request or through an upload session, and the filing menu.

#include "../../app/transfer/MemoryMailSession.h"
#include "../../reading/window/FakeGraph.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uComposeGraphSendLogic.h"
#include "uMimeBuilder.h"

#include <gtest/gtest.h>

namespace {

const QString kBox = QStringLiteral("alice@contoso.test");
const QString kOther = QStringLiteral("bruno@contoso.test");

// Members are built in declaration order, so the HTTPS fixture exists before the fake Graph that
// is constructed on it, and the test CA is trusted before either of them starts.
class GraphSendTest : public ::testing::Test
{
protected:
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    windowtest::TFakeGraph Graph{Web};

    // Every job names "draft-9" as its draft, so the fake must hold a message with that id before
    // any PATCH, send or move can find one.
    void SetUp() override { Graph.Messages.insert(QStringLiteral("draft-9"), R"({"id":"draft-9"})"); }

    // The base job has two inline images, a Bcc recipient and high importance, and asks for no
    // filing, so the send ends with its send request.
    TGraphSendJob Job()
    {
        TGraphSendJob job;
        // The job takes a client created by CreateTwin from the fixture's client and owns it
        // through the shared_ptr, so the send goes through a client of its own on the same fake.
        job.Twin = std::shared_ptr<TGraphClient>(Graph.Client->CreateTwin());
        job.UserEmail = kBox;
        job.DraftId = QStringLiteral("draft-9");
        job.Subject = QStringLiteral("Réunion");
        // Only image "a" is referenced by the body, yet the first test still expects one
        // attachment POST per entry in Images, so "b" is uploaded too.
        job.BodyHtml = QStringLiteral("<p>Bonjour <img src=\"cid:a\"></p>");
        job.To = {QStringLiteral("Éric <eric@example.org>")};
        job.Bcc = {QStringLiteral("cache@example.net")};
        // Image names come out numbered by position with an extension that matches the type: the
        // first test expects "image001.png" for "a" and "image002.jpg" for "b".
        job.Images = {{QStringLiteral("a"), QStringLiteral("image/png"), QByteArray("PNG")},
                      {QStringLiteral("b"), QStringLiteral("image/jpeg"), QByteArray("JPG")}};
        job.HighImportance = true;
        return job;
    }

    // The same, filed in the folder "Projets" of the sender's mailbox.
    TGraphSendJob FiledInProjets()
    {
        TGraphSendJob job = Job();
        job.WantsMove = true;
        // SameMailbox set with MoveEmail equal to the sender is the case that ends in one POST
        // /move, not in a copy into another mailbox.
        job.SameMailbox = true;
        job.MoveEmail = kBox;
        job.MoveFolderId = QStringLiteral("folder-projets");
        job.MoveFolderLabel = QStringLiteral("Projets");
        return job;
    }

    // "METHOD /tail" of every Graph request after the token, in order.
    QStringList Calls() const
    {
        QStringList calls;
        // Only paths under "/graph/" count, so token requests drop out. section(..., 4) keeps the
        // fifth '/'-separated field onwards: the leading empty field and the next three segments
        // are removed, which is why the expected strings begin with the mailbox address.
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Path.startsWith(QStringLiteral("/graph/")))
                calls << r.Method + QLatin1Char(' ') + r.Path.section(QLatin1Char('/'), 4);
        return calls;
    }
};

TEST_F(GraphSendTest, UpdatesTheDraftAddsItsImagesSendsAndThenFiles)
{
    // An empty return means the send raised no warnings. A failed send throws instead, as the next
    // test shows.
    EXPECT_EQ(RunGraphSend(FiledInProjets()), QString());
    const QString m = QStringLiteral("alice@contoso.test/messages/draft-9");
    // Five requests in a fixed order: the draft is updated, each image is attached, the message is
    // sent, and only then is it moved, so nothing is filed before it has gone out.
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("PATCH ") + m, QStringLiteral("POST ") + m + QStringLiteral("/attachments"),
                                    QStringLiteral("POST ") + m + QStringLiteral("/attachments"),
                                    QStringLiteral("POST ") + m + QStringLiteral("/send"),
                                    QStringLiteral("POST ") + m + QStringLiteral("/move")}));
    const auto patch = Graph.Requests(QStringLiteral("PATCH"), QStringLiteral("/draft-9"));
    ASSERT_EQ(patch.size(), 1);
    // HighImportance becomes "importance":"high" in the PATCH body, and the Bcc address is carried
    // in the same request rather than in a later one.
    EXPECT_TRUE(patch[0].Body.contains("\"importance\":\"high\"")) << patch[0].Body.toStdString();
    EXPECT_TRUE(patch[0].Body.contains("cache@example.net"));
    const auto images = Graph.Requests(QStringLiteral("POST"), QStringLiteral("/attachments"));
    ASSERT_EQ(images.size(), 2);
    EXPECT_TRUE(images[0].Body.contains("\"name\":\"image001.png\""));
    EXPECT_TRUE(images[0].Body.contains("\"contentId\":\"a\""));
    EXPECT_TRUE(images[1].Body.contains("\"name\":\"image002.jpg\""));
    // The move body must name the folder id, not the label "Projets".
    EXPECT_TRUE(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/move"))[0].Body.contains("folder-projets"));
}

TEST_F(GraphSendTest, ImageAndMoveFailuresWarnUpdateAndSendFailuresFail)
{
    struct TCase
    {
        const char *Failing;   // FakeGraph failure key
        bool Fails;            // the send raises
        bool Sent;             // the send request was made
        int WarningLines;
        const char *Warning;   // start of the first warning line
    };
    // With both images failing, each adds one warning line, which gives 2 lines while the send
    // still goes out. A failing move gives 1 line. A failing PATCH throws before the send request
    // is made. A failing send throws after its request.
    const TCase cases[] = {
        {"POST attachments", false, true, 2, "Erreur lors de l'envoi d'une image intégrée : "},
        {"POST move", false, true, 1, "Message envoyé mais non déplacé vers \"Projets\" (reste dans Éléments envoyés) : "},
        {"PATCH message", true, false, 0, ""},
        {"POST send", true, true, 0, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Failing);
        // The request log and the failure table are reset on every round, so a failure set for one
        // case cannot leak into the next one.
        Web.ClearRequests();
        Graph.Failures.clear();
        // The key has the form "METHOD resource". Any request that matches it is answered with the
        // Graph error code ErrorAccessDenied.
        Graph.Failures.insert(QString::fromUtf8(c.Failing), QStringLiteral("ErrorAccessDenied"));
        const TGraphSendJob job = FiledInProjets();
        QString warnings;
        bool raised = false;
        // RunGraphSend either returns the warning text or throws. `raised` records which of the
        // two happened.
        try {
            warnings = RunGraphSend(job);
        } catch (const std::exception &) {
            raised = true;
        }
        EXPECT_EQ(raised, c.Fails);
        EXPECT_EQ(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/send")).size(), c.Sent ? 1 : 0);
        // A message that did not go out is never filed.
        if (c.Fails)
            EXPECT_TRUE(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/move")).isEmpty());
        // Warnings are joined with CRLF. An empty string is mapped to no lines, because splitting
        // it would yield one empty element and break the count of 0.
        const QStringList lines = warnings.isEmpty() ? QStringList() : warnings.split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.size(), c.WarningLines) << warnings.toStdString();
        if (!lines.isEmpty()) {
            EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.Warning))) << lines[0].toStdString();
            // For the ErrorAccessDenied code, the message text inside the warning must contain
            // this French phrase.
            EXPECT_TRUE(lines[0].contains(QStringLiteral("refus du serveur"))) << lines[0].toStdString();
        }
    }
}

TEST_F(GraphSendTest, AnotherMailboxTakesACopyAndTheSenderLosesItsOwn)
{
    // The fake's MIME for "draft-9" is what GET .../$value returns. Without it the copy for
    // another mailbox has nothing to import.
    Graph.Mime.insert(QStringLiteral("draft-9"), "Subject: Réunion\r\n\r\nBonjour\r\n");
    TGraphSendJob job = Job();
    // With no images the sequence is exactly PATCH, send, GET $value, POST into the other
    // mailbox's folder, and DELETE, which is the 5 that the indexes below rely on.
    job.Images.clear();
    job.WantsMove = true;
    job.SameMailbox = false;
    job.MoveEmail = kOther;
    job.MoveFolderId = QStringLiteral("folder-b");
    job.MoveFolderLabel = QStringLiteral("Archives de Bruno");
    EXPECT_EQ(RunGraphSend(job), QString());
    const QStringList calls = Calls();
    ASSERT_EQ(calls.size(), 5) << calls.join(u'\n').toStdString();
    EXPECT_EQ(calls[1], QStringLiteral("POST alice@contoso.test/messages/draft-9/send"));
    EXPECT_EQ(calls[2], QStringLiteral("GET alice@contoso.test/messages/draft-9/$value"));
    EXPECT_TRUE(calls[3].startsWith(QStringLiteral("POST bruno@contoso.test/mailFolders/folder-b/messages"))) << calls[3].toStdString();
    // The sender's copy is deleted only after the import into the other mailbox has been
    // requested. That order is what the next block checks in reverse.
    EXPECT_EQ(calls[4], QStringLiteral("DELETE alice@contoso.test/messages/draft-9"));

    // The copy cannot be taken: the message stays in the sender's sent items.
    Web.ClearRequests();
    // With no MIME to fetch, the copy fails. The send still succeeds with a warning, and no DELETE
    // is made, so the sender keeps its copy.
    Graph.Mime.clear();
    const QString warnings = RunGraphSend(job);
    EXPECT_TRUE(warnings.startsWith(QStringLiteral("Message envoyé mais non déplacé vers \"Archives de Bruno\""))) << warnings.toStdString();
    EXPECT_TRUE(Graph.Requests(QStringLiteral("DELETE"), QStringLiteral("/draft-9")).isEmpty());
}

TEST_F(GraphSendTest, AnAccountOrAnotherOrganisationTakesTheCopyBeforeTheSenderLosesItsOwn)
{
    const QByteArray mime = "Subject: Réunion\r\n\r\nBonjour\r\n";
    // An in-memory IMAP session with one folder "Archives". Only a target folder id equal to
    // "Archives" can be filed into it.
    auto archives = std::make_shared<TMemoryMailSession>();
    archives->Folders.insert(QStringLiteral("Archives"), {});
    // A second client created by CreateTwin from the same fake serves as the client of the other
    // organisation, so its import shows up in the same request log.
    auto otherOrganisation = std::shared_ptr<TGraphClient>(Graph.Client->CreateTwin());
    struct TCase
    {
        const char *Name;
        std::shared_ptr<TImapClient> Session;
        std::shared_ptr<TGraphClient> Twin;
        QString FolderId, SetupError;
        bool Filed;
    };
    // Filed is true only where the target exists and can be reached: the IMAP folder that is
    // present, and the other organisation's folder. A missing IMAP folder and a sign-in error
    // given beforehand must both leave the message in place.
    const TCase cases[] = {
        {"IMAP account", archives, nullptr, QStringLiteral("Archives"), QString(), true},
        {"IMAP folder gone", archives, nullptr, QStringLiteral("Ancien"), QString(), false},
        {"sign-in failed beforehand", nullptr, nullptr, QStringLiteral("Archives"), QStringLiteral("jeton refusé"), false},
        {"another organisation", nullptr, otherOrganisation, QStringLiteral("folder-c"), QString(), true},
    };
    for (const TCase &c : cases) {
        Web.ClearRequests();
        // The MIME and the session's connection counter are set afresh on each round, so every
        // case starts from the same state.
        Graph.Mime.insert(QStringLiteral("draft-9"), mime);
        archives->Connects = 0;
        TGraphSendJob job = Job();
        job.Images.clear();
        job.WantsMove = true;
        // The target address is neither the sender nor the other mailbox of the fixture. The
        // filing therefore goes through MoveSession, MoveTwin or MoveSetupError, never through
        // POST /move.
        job.MoveEmail = QStringLiteral("claire@fabrikam.test");
        job.MoveFolderId = c.FolderId;
        job.MoveFolderLabel = QStringLiteral("Archives");
        job.MoveSession = c.Session;
        job.MoveTwin = c.Twin;
        job.MoveSetupError = c.SetupError;
        const QString warnings = RunGraphSend(job);
        EXPECT_EQ(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/draft-9/send")).size(), 1) << c.Name;
        EXPECT_TRUE(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/move")).isEmpty()) << c.Name;
        const int deletes = int(Graph.Requests(QStringLiteral("DELETE"), QStringLiteral("/draft-9")).size());
        // The sender's copy is deleted exactly once when the copy was filed, and never when filing
        // failed.
        if (c.Filed) {
            EXPECT_EQ(warnings, QString()) << c.Name;
            EXPECT_EQ(deletes, 1) << c.Name;
        } else {
            EXPECT_TRUE(warnings.startsWith(QStringLiteral("Message envoyé mais non déplacé vers \"Archives\"")))
                << c.Name << warnings.toStdString();
            EXPECT_EQ(deletes, 0) << c.Name;
        }
        if (!c.SetupError.isEmpty()) {
            // A setup error given beforehand ends the warning, and the MIME is never downloaded,
            // so the error is checked before any fetch.
            EXPECT_TRUE(warnings.endsWith(c.SetupError)) << warnings.toStdString();
            EXPECT_TRUE(Graph.Requests(QStringLiteral("GET"), QStringLiteral("/$value")).isEmpty());
        }
    }
    // The account's folder holds the sent message, read.
    ASSERT_EQ(archives->Folders.value(QStringLiteral("Archives")).size(), 1);
    // The IMAP folder receives the exact bytes served by $value, flagged as seen.
    EXPECT_EQ(archives->Folders.value(QStringLiteral("Archives"))[0].Mime, mime);
    EXPECT_TRUE(archives->Folders.value(QStringLiteral("Archives"))[0].Seen);
    // Only the other-organisation case imports through Graph. The path must carry the target
    // address rather than the sender's.
    const auto imported = Graph.Requests(QStringLiteral("POST"), QStringLiteral("/mailFolders/folder-c/messages"));
    ASSERT_EQ(imported.size(), 1);
    EXPECT_TRUE(imported[0].Path.contains(QStringLiteral("claire@fabrikam.test")));
}

TEST_F(GraphSendTest, WithoutAChoiceTheMessageStaysWhereTheServerPutsIt)
{
    TGraphSendJob job = Job();
    job.Images.clear();
    EXPECT_EQ(RunGraphSend(job), QString());
    // Without WantsMove only PATCH and send are made, because the job built here has no images.
    EXPECT_EQ(Calls().size(), 2);
    EXPECT_TRUE(Calls().last().endsWith(QStringLiteral("/send")));
}

TEST_F(GraphSendTest, ThreeMebibytesGoInOneRequestOneByteMoreThroughAnUploadSession)
{
    // The fake hands out this URL when an upload session is created, and the PUT handler answers
    // 201 with "att-big". That id becomes the return value for the large file.
    Graph.UploadUrl = Web.Url(QStringLiteral("/upload/s1"));
    Web.On(QStringLiteral("PUT"), QStringLiteral("/upload/*"), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(201, R"({"id":"att-big"})");
    });
    struct TCase
    {
        qint64 Size;
        const char *Id;
        int Posts, Sessions, Puts;
    };
    // 3145728 bytes (3 × 1048576) still go in one POST to /attachments, while 3145729 bytes go
    // through createUploadSession and a single PUT.
    const TCase cases[] = {{3145728, "att-new", 1, 0, 0}, {3145729, "att-big", 0, 1, 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Size);
        Web.ClearRequests();
        const QByteArray data(c.Size, 'x');
        // AddGraphDraftFile returns the attachment id taken from whichever response ends the
        // upload.
        EXPECT_EQ(AddGraphDraftFile(*Graph.Client, kBox, QStringLiteral("draft-9"), QStringLiteral("Plan.pdf"),
                                    QStringLiteral("application/pdf"), data),
                  QString::fromUtf8(c.Id));
        EXPECT_EQ(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/draft-9/attachments")).size(), c.Posts);
        EXPECT_EQ(Graph.Requests(QStringLiteral("POST"), QStringLiteral("/createUploadSession")).size(), c.Sessions);
        const auto puts = Graph.Requests(QStringLiteral("PUT"), QStringLiteral("/upload/s1"));
        ASSERT_EQ(puts.size(), c.Puts);
        if (c.Puts) {
            // Content-Range uses an inclusive last byte: a file of 3145729 bytes sent in one piece
            // covers bytes 0 to 3145728 of 3145729.
            EXPECT_EQ(puts[0].Header("Content-Range"), QByteArray("bytes 0-3145728/3145729"));
            EXPECT_EQ(puts[0].Body.size(), 3145729);
        }
    }
}

// ---- The filing menu ----------------------------------------------------------------------

TEST(SaveToFolderMenu, LinesAndTicks)
{
    using A = TSaveToFolderAction;
    // Each case gives the state the menu is built from, and the captions and check marks expected
    // in menu order.
    struct TCase
    {
        const char *Name;
        TSaveToFolderState State;
        QStringList Captions;
        QList<bool> Ticks;
    };
    const QString box = QStringLiteral("alice@contoso.test");
    // Both leading address fields get the same mailbox. The last block changes UserEmail alone to
    // make them differ.
    const auto state = [&](const QString &AFolderId, const QString &ALabel, bool APending = false,
                           const QString &AChoiceEmail = QString(), const QString &AChoiceId = QString(),
                           const QString &AChoiceLabel = QString()) {
        return TSaveToFolderState{box, box, AFolderId, ALabel, APending, AChoiceEmail, AChoiceId, AChoiceLabel};
    };
    const QString sent = QStringLiteral("Éléments envoyés"), other = QStringLiteral("Choisir un autre dossier...");
    const QString current = QStringLiteral("Dossier courant : Projets");
    // Without a pending choice, the sent items line is ticked even when the message was opened
    // from a folder. A pending choice moves the tick to its own line. A folder of another mailbox
    // adds a "Dossier choisi" line before the sent items. A folder recognised as the sent items,
    // by the id "SentItems" or by a label starting with the sent items name in either case, is not
    // offered as the current folder.
    const TCase cases[] = {
        {"opened outside a folder", state(QString(), QString()), {sent, other}, {true, false}},
        {"opened from a folder", state(QStringLiteral("f1"), QStringLiteral("Projets")), {current, sent, other}, {false, true, false}},
        {"the current folder chosen", state(QStringLiteral("f1"), QStringLiteral("Projets"), true, box, QStringLiteral("f1"), QStringLiteral("Projets")),
         {current, sent, other}, {true, false, false}},
        {"the sent items chosen", state(QStringLiteral("f1"), QStringLiteral("Projets"), true, box, QStringLiteral("sentitems"), sent),
         {current, sent, other}, {false, true, false}},
        {"a folder of another mailbox", state(QStringLiteral("f1"), QStringLiteral("Projets"), true, QStringLiteral("bruno@contoso.test"),
                                              QStringLiteral("f1"), QStringLiteral("Archives")),
         {current, QStringLiteral("Dossier choisi : Archives"), sent, other}, {false, true, false, false}},
        {"opened from the sent items by id", state(QStringLiteral("SentItems"), QStringLiteral("Envoyés")), {sent, other}, {true, false}},
        {"opened from the sent items by label", state(QStringLiteral("f2"), QStringLiteral("Éléments envoyés (3)")), {sent, other}, {true, false}},
        {"a lower-case label", state(QStringLiteral("f2"), QStringLiteral("éléments envoyés")), {sent, other}, {true, false}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TSaveToFolderItem> items = SaveToFolderMenuItems(c.State);
        QStringList captions;
        QList<bool> ticks;
        for (const TSaveToFolderItem &i : items) {
            captions << i.Caption;
            ticks << i.Checked;
        }
        EXPECT_EQ(captions, c.Captions);
        EXPECT_EQ(ticks, c.Ticks);
        // Whatever the state, the last item is always the one that opens the folder chooser.
        EXPECT_EQ(items.last().Action, A::OtherFolder);
    }

    // The sender moved to another mailbox: the folder it was opened from is
    // no longer offered.
    TSaveToFolderState moved = state(QStringLiteral("f1"), QStringLiteral("Projets"));
    moved.UserEmail = QStringLiteral("bruno@contoso.test");
    // Once UserEmail no longer matches, the current-folder line is dropped, which leaves only the
    // sent items line and the chooser.
    EXPECT_EQ(SaveToFolderMenuItems(moved).size(), 2);
}

} // namespace
