// The attachments of a Microsoft 365 window, with the real page: a file goes
// to the server draft at once; past the size threshold the user may send it
// to the organisation's web space instead and a link enters the body;
// removing a tile deletes the file where it went, and a refusal keeps it.

#include "ComposeWindowFixture.h"
#include "OrgFixture.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uMessageBox.h"

#include <QPushButton>

using namespace composetest;

namespace {

// A window on a Graph draft with a web space configured. The fixture's user and the app settings
// carry the same login and upload token, and the threshold is 1 MB.
class ComposeGraphAttachTest : public ComposeWindowTest
{
protected:
    void SetUp() override
    {
        ComposeWindowTest::SetUp();
        OrgFixture::TUser jean;
        jean.Login = QStringLiteral("jean");
        jean.UploadToken = QStringLiteral("up-1");
        Org.AddUser(jean);
        WriteSetting(QStringLiteral("App"), QStringLiteral("Login"), QStringLiteral("jean"));
        WriteSetting(QStringLiteral("App"), QStringLiteral("UploadToken"), QStringLiteral("up-1"));
        // An ASSERT in SetUp stops the test if the upload URL is refused.
        ASSERT_TRUE(SetAuthUploadServerUrl(Org.UploadUrl()));
        // With 1 MB, kMiB plus one byte (1048577) is past the threshold, while the 8-byte
        // "%PDF-1.4" stays under it.
        AppSettings::LargeAttachmentThresholdMB = 1;
    }
    void TearDown() override
    {
        // Settings and server URLs go back to their defaults before the base fixture tears the
        // window and servers down.
        AppSettings::ResetToDefaults();
        ResetServerUrls();
        ComposeWindowTest::TearDown();
    }
    // This opens draft-9 and waits up to 120 s for its editor. A window that never loads is still
    // returned, with only a failed expectation.
    TfrmCompose *Ready()
    {
        TfrmCompose *w = Open(GraphArgs());
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
        }
        return w;
    }
    static QString EditorHtml(TfrmCompose &AWindow)
    {
        QString html;
        bool answered = false;
        // The page answers with a JSON string, unquoted here. With no answer within 10 s, the
        // result is an empty string.
        AWindow.EditorHost()->ExecJS(QStringLiteral("GetEditorHtml()"), [&](const QString &AResult, bool) {
            html = JsonUnquote(AResult);
            answered = true;
        });
        EXPECT_TRUE(WaitFor([&] { return answered; }, 10000));
        return html;
    }
    // Counts the Graph fixture's POST requests whose path contains "/attachments".
    int AttachmentPosts() const { return int(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/attachments")).size()); }

    TestPki::ScopedTrust Trust;
    OrgFixture Org;
};

const QByteArray kMiB(1048576, 'z');
// The order the threshold dialog's buttons must have.
const QStringList kThreeButtons{QStringLiteral("Espace Web"), QStringLiteral("Joindre au mail"), QStringLiteral("Annuler")};

} // namespace

TEST_F(ComposeGraphAttachTest, UnderTheThresholdTheFileGoesToTheDraft)
{
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->btnAttach->isEnabled());
    // The file is posted to the draft at once. The tile keeps the server's id "att-new" and no
    // bytes of its own.
    w->AddAttachmentBytes(QStringLiteral("Note.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4");
    ASSERT_EQ(w->Attachments().size(), 1);
    EXPECT_EQ(w->Attachments()[0].AttachmentId, QStringLiteral("att-new"));
    EXPECT_TRUE(w->Attachments()[0].RawBytes.isEmpty());
    const QList<TFixtureRequest> posts = Graph->Requests(QStringLiteral("POST"), QStringLiteral("/attachments"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].Path.contains(QStringLiteral("/messages/draft-9/"))) << posts[0].Path.toStdString();
    EXPECT_TRUE(posts[0].Body.contains(QByteArray("%PDF-1.4").toBase64()));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();

    // A refused removal keeps the tile; an accepted one removes it.
    Graph->Failures.insert(QStringLiteral("DELETE attachments/att-new"), QStringLiteral("ErrorAccessDenied"));
    // Scripts the dismissal of the error message shown when the removal is refused.
    Dialogs.AnswerResult(mrOk);
    w->RemoveAttachment(0);
    EXPECT_EQ(w->Attachments().size(), 1);
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_TRUE(Dialogs.Messages()[0].startsWith(QStringLiteral("Erreur lors du retrait de la pièce jointe : ")))
        << Dialogs.Messages()[0].toStdString();
    Graph->Failures.clear();
    // With the failure cleared, the loopback server answers every Graph DELETE with 204. The
    // DELETE count of 2 is the refused call plus this one.
    Web->On(QStringLiteral("DELETE"), QStringLiteral("/graph/*"), [](const TFixtureRequest &) {
        return TFixtureResponse::Text(204, "");
    });
    w->RemoveAttachment(0);
    EXPECT_TRUE(w->Attachments().isEmpty());
    const QList<TFixtureRequest> deletes = Graph->Requests(QStringLiteral("DELETE"), QStringLiteral("/messages/draft-9/attachments/att-new"));
    EXPECT_EQ(deletes.size(), 2);

    // A refused upload adds nothing.
    Graph->Failures.insert(QStringLiteral("POST attachments"), QStringLiteral("ErrorQuotaExceeded"));
    Dialogs.AnswerResult(mrOk);
    w->AddAttachmentBytes(QStringLiteral("Note.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4");
    EXPECT_TRUE(w->Attachments().isEmpty());
    ASSERT_EQ(Dialogs.Messages().size(), 2);
    EXPECT_TRUE(Dialogs.Messages()[1].startsWith(QStringLiteral("Erreur lors de la jonction du fichier : ")));
}

TEST_F(ComposeGraphAttachTest, PastTheThresholdTheUserMaySendTheFileToTheWebSpace)
{
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);
    const QByteArray big = kMiB + "x";

    // "Annuler": nothing goes anywhere.
    Dialogs.AnswerResult(mrCancel);
    w->AddAttachmentBytes(QStringLiteral("Plan.bin"), QStringLiteral("application/octet-stream"), big);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("Vous avez atteint le seuil de 1 Mo pour les pièces jointes de ce "
                                                      "message.\r\n\r\nVoulez-vous utiliser un espace web de stockage "
                                                      "pour la pièce jointe ou la joindre au message ?"));
    EXPECT_EQ(Dialogs.Asked()[0].Extra, kThreeButtons);
    EXPECT_TRUE(w->Attachments().isEmpty());
    EXPECT_EQ(AttachmentPosts(), 0);
    EXPECT_TRUE(Org.Log().isEmpty());

    // "Espace Web": uploaded, a link in the body, a tile that is a link.
    Dialogs.AnswerResult(mrYes);
    w->AddAttachmentBytes(QStringLiteral("Plan.bin"), QStringLiteral("application/octet-stream"), big);
    ASSERT_EQ(w->Attachments().size(), 1);
    const TComposeAttachment link = w->Attachments()[0];
    EXPECT_TRUE(link.IsWebLink);
    EXPECT_EQ(link.WebLinkFile, QStringLiteral("f0001.bin"));
    EXPECT_EQ(link.WebLinkKey.size(), 43);
    EXPECT_TRUE(link.AttachmentId.isEmpty());
    EXPECT_EQ(AttachmentPosts(), 0);
    // The link enters the page asynchronously, hence the wait. The & of its query appears as &amp;
    // in the editor's HTML.
    EXPECT_TRUE(WaitFor([&] { return EditorHtml(*w).contains(QStringLiteral("download.php?f=f0001.bin&amp;k=") + link.WebLinkKey); }))
        << EditorHtml(*w).toStdString();

    // The web link does not count: a small file is not asked about.
    w->AddAttachmentBytes(QStringLiteral("Note.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4");
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(AttachmentPosts(), 1);

    // "Joindre au mail": the draft gets it.
    Dialogs.AnswerResult(mrNo);
    w->AddAttachmentBytes(QStringLiteral("Plan2.bin"), QStringLiteral("application/octet-stream"), big);
    EXPECT_EQ(Dialogs.Asked().size(), 3u);
    EXPECT_EQ(AttachmentPosts(), 2);
    ASSERT_EQ(w->Attachments().size(), 3);

    // Removing the link's tile deletes the file from the web space; a
    // refusal keeps the tile.
    OrgFixture::TFault busy;
    busy.Request = QLatin1String(OrgFixture::KDelete);
    busy.Status = 500;
    busy.Message = QStringLiteral("Occupé.");
    Org.AddFault(busy);
    Dialogs.AnswerResult(mrOk);
    w->RemoveAttachment(0);
    EXPECT_EQ(w->Attachments().size(), 3);
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Erreur lors de la suppression sur l'espace web : Echec de la suppression (code 500)."));
    EXPECT_TRUE(Org.StoredFiles().contains(QStringLiteral("f0001.bin")));
    w->RemoveAttachment(0);
    EXPECT_EQ(w->Attachments().size(), 2);
    EXPECT_FALSE(Org.StoredFiles().contains(QStringLiteral("f0001.bin")));
}

TEST_F(ComposeGraphAttachTest, WithoutAWebSpaceTheUserMayOnlyAttachOrCancel)
{
    // An empty upload URL leaves no web space. The dialog then has two buttons, and here mrYes
    // means "Joindre au mail".
    ASSERT_TRUE(SetAuthUploadServerUrl(QString()));
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);
    Dialogs.AnswerResult(mrCancel);
    w->AddAttachmentBytes(QStringLiteral("Plan.bin"), QStringLiteral("application/octet-stream"), kMiB + "x");
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.endsWith(QStringLiteral("L'envoi via un espace web n'est pas configuré pour ce "
                                                                "compte.\r\nVoulez-vous quand même joindre le fichier au message ?")));
    EXPECT_EQ(Dialogs.Asked()[0].Extra, (QStringList{QStringLiteral("Joindre au mail"), QStringLiteral("Annuler")}));
    EXPECT_TRUE(w->Attachments().isEmpty());
    Dialogs.AnswerResult(mrYes);
    w->AddAttachmentBytes(QStringLiteral("Plan.bin"), QStringLiteral("application/octet-stream"), kMiB + "x");
    EXPECT_EQ(w->Attachments().size(), 1);
    EXPECT_EQ(AttachmentPosts(), 1);
}
