// The compose window's drafts and sender line with the real editor page:
// the local file written at a tick, left alone while nothing changed,
// rewritten after a change and gone at closing; a recovered draft keeping
// its name; an alias chosen in an IMAP window with its own signature; the
// "Modèles..." menu.

#include "ComposeWindowFixture.h"
#include "uAppSettings.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uOpenWindowsLogic.h"
#include "uQuickParts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace composetest;

namespace {

// Polls BodyLoaded for up to two minutes, since the real editor page can be slow to start, and
// returns the wait's result so callers can ASSERT on it.
bool EditorReady(TfrmCompose &AWindow)
{
    return WaitFor([&] { return AWindow.BodyLoaded(); }, 120000);
}

// Runs one autosave tick directly rather than waiting for the timer, then blocks until the tick's
// completion callback fires. A ten-second timeout records a fatal failure but returns only from
// this helper, not from the calling test.
void Tick(TfrmCompose &AWindow)
{
    bool done = false;
    // done lives on this frame, so the wait below must outlast the callback that sets it.
    AWindow.DraftAutosaveTimerTimer([&] { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done; }, 10000));
}

// Returns false when the file cannot be opened (for example after it was removed or was never
// written) or when ParseLocalDraft rejects its bytes. Callers reuse one TLocalDraft across several
// reads.
bool ReadDraft(const QString &APath, TLocalDraft &ADraft)
{
    QFile f(APath);
    // The && short-circuits, so a missing file never reaches the parser.
    return f.open(QIODevice::ReadOnly) && ParseLocalDraft(f.readAll(), ADraft);
}

// Asks the page for GetEditorHtml() and waits up to ten seconds. The answer comes back as JSON
// text, hence JsonUnquote. If there is no answer it returns an empty string, which the callers'
// contains() polls treat as not yet filled.
QString EditorHtml(TfrmCompose &AWindow)
{
    QString html;
    bool answered = false;
    AWindow.EditorHost()->ExecJS(QStringLiteral("GetEditorHtml()"), [&](const QString &AResult, bool) {
        html = JsonUnquote(AResult);
        answered = true;
    });
    // The wait's result is ignored: a page that does not answer gives "" rather than a failure
    // here.
    WaitFor([&] { return answered; }, 10000);
    return html;
}

// Adds only a teardown step, so a test that installs its own signature reader does not hand it to
// the next test.
class ComposeDraftsTest : public ComposeWindowTest
{
protected:
    void TearDown() override
    {
        // Clears the reader installed through SetComposeSignatureReader before the base teardown
        // runs.
        SetComposeSignatureReader({});
        ComposeWindowTest::TearDown();
    }
};

} // namespace

TEST_F(ComposeDraftsTest, TheLocalFileIsWrittenWhenTheContentChangedAndGoesAtClosing)
{
    TfrmCompose *w = Open(ImapArgs(Imap));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(EditorReady(*w));
    // The path is known before anything is written; nothing exists at it until the first tick.
    const QString path = w->LocalDraftFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // An untouched new message is written at its first tick.
    Tick(*w);
    TLocalDraft draft;
    ASSERT_TRUE(ReadDraft(path, draft));
    EXPECT_EQ(draft.Mailbox, kImapBox);
    EXPECT_EQ(draft.DraftId, w->DraftId());
    EXPECT_TRUE(draft.Subject.isEmpty());
    EXPECT_TRUE(draft.To.isEmpty());
    // Masking with ReadOther|ReadGroup must leave no bits, so neither the group nor others can
    // read the draft file.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A tick without change writes nothing.
    QFile::remove(path);
    Tick(*w);
    EXPECT_FALSE(QFile::exists(path));

    // Typing in the subject alone rewrites it.
    w->edtSubject->setText(QStringLiteral("Réunion"));
    w->edtTo->setText(QStringLiteral("bob@example.org"));
    Tick(*w);
    ASSERT_TRUE(ReadDraft(path, draft));
    EXPECT_EQ(draft.Subject, QStringLiteral("Réunion"));
    EXPECT_EQ(draft.To, QStringLiteral("bob@example.org"));
    EXPECT_TRUE(draft.Attachments.isEmpty());
    EXPECT_FALSE(draft.Sending);

    // An attachment alone rewrites it, its bytes kept in a copy beside it
    // (two of the same name apart); a removed one takes its copy along.
    w->AddAttachmentBytes(QStringLiteral("Plan.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF-1\n"));
    w->AddAttachmentBytes(QStringLiteral("Plan.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF-2\n"));
    Tick(*w);
    ASSERT_TRUE(ReadDraft(path, draft));
    ASSERT_EQ(draft.Attachments.size(), 2);
    QStringList copies;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(draft.Attachments[i].Name, QStringLiteral("Plan.pdf"));
        QFile copy(draft.Attachments[i].Path);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << draft.Attachments[i].Path.toStdString();
        // Builds the expected bytes: "%PDF-1\n" for i=0 and "%PDF-2\n" for i=1. The listed
        // attachments must therefore keep the order in which they were added.
        EXPECT_EQ(copy.readAll(), QByteArray("%PDF-%1\n").replace("%1", QByteArray::number(i + 1)));
        EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
        copies << draft.Attachments[i].Path;
    }
    // Removal deletes the first copy at once, before any tick. The next tick then lists only the
    // second attachment, still at its path in copies[1].
    w->RemoveAttachment(0);
    EXPECT_FALSE(QFile::exists(copies[0]));
    Tick(*w);
    ASSERT_TRUE(ReadDraft(path, draft));
    ASSERT_EQ(draft.Attachments.size(), 1);
    EXPECT_EQ(draft.Attachments[0].Path, copies[1]);

    // Closing must remove both the draft file and the attachment directory that
    // LocalDraftAttachmentDir derives from its path.
    w->close();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFileInfo::exists(LocalDraftAttachmentDir(path)));
}

TEST_F(ComposeDraftsTest, ARecoveredDraftKeepsItsNameAndSoItsFile)
{
    TImapComposeArgs a = ImapArgs(Imap);
    // With this id the window's file name must equal LocalDraftFileName(kImapBox, "{abc}"), which
    // is checked below.
    a.LocalDraftId = QStringLiteral("{abc}");
    a.Subject = QStringLiteral("Repris");
    a.QuotedBodyHtml = QStringLiteral("<p>Texte repris</p>");
    a.ResumeDraft = true;
    // Its attachments come back from their files: the copies kept beside
    // its file, a file found elsewhere; one that is gone is said.
    const QString own = LocalDraftAttachmentDir(QDir(EnsureDraftsDir()).filePath(LocalDraftFileName(kImapBox, "{abc}")));
    ASSERT_TRUE(QDir().mkpath(own));
    // An ASSERT inside this lambda returns only from the lambda.
    const auto write = [](const QString &APath, const QByteArray &ABytes) {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    };
    write(own + QStringLiteral("/1_Plan.pdf"), "%PDF-1\n");
    const QString elsewhere = QDir(EnsureDraftsDir()).filePath(QStringLiteral("ailleurs.txt"));
    write(elsewhere, "texte");
    // Three entries: an existing copy in the draft's own directory, a path that is never written
    // (2_Perdu.doc), and an existing file elsewhere. The expected result is two attachments and
    // one message naming the missing file.
    a.AttachmentFiles = {{QStringLiteral("Plan.pdf"), own + QStringLiteral("/1_Plan.pdf")},
                         {QStringLiteral("Perdu.doc"), own + QStringLiteral("/2_Perdu.doc")},
                         {QStringLiteral("Notes.txt"), elsewhere}};
    // Carried through to the window's MayHaveBeenSent and to Sending in the next draft file it
    // writes.
    a.MayHaveBeenSent = true;
    // Queues the answer to the message box about the missing attachment.
    Dialogs.AnswerResult(mrOk);
    TfrmCompose *w = Open(a);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Attachments().size(), 2);
    EXPECT_EQ(w->Attachments()[0].DisplayName, QStringLiteral("Plan.pdf"));
    EXPECT_EQ(w->Attachments()[0].RawBytes, QByteArray("%PDF-1\n"));
    EXPECT_EQ(w->Attachments()[1].DisplayName, QStringLiteral("Notes.txt"));
    EXPECT_EQ(w->Attachments()[1].RawBytes, QByteArray("texte"));
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_TRUE(Dialogs.Messages()[0].startsWith(QStringLiteral("Pièce jointe du brouillon non retrouvée : Perdu.doc")))
        << Dialogs.Messages()[0].toStdString();
    EXPECT_TRUE(w->MayHaveBeenSent());
    EXPECT_EQ(w->DraftId(), QStringLiteral("{abc}"));
    EXPECT_EQ(QFileInfo(w->LocalDraftFilePath()).fileName(), LocalDraftFileName(kImapBox, QStringLiteral("{abc}")));
    // No server draft is taken from the local name.
    EXPECT_TRUE(w->ServerDraftId().isEmpty());
    ASSERT_TRUE(EditorReady(*w));
    // Waits until the page shows the recovered body, so the tick that follows saves it rather than
    // an empty editor.
    ASSERT_TRUE(WaitFor([&] { return EditorHtml(*w).contains(QLatin1String("Texte repris")); }));
    Tick(*w);
    TLocalDraft draft;
    ASSERT_TRUE(ReadDraft(w->LocalDraftFilePath(), draft));
    EXPECT_EQ(draft.Subject, QStringLiteral("Repris"));
    EXPECT_TRUE(draft.BodyHtml.contains(QLatin1String("Texte repris")));
    // Its own copy is kept as it is; the other file is copied beside it; the
    // file still says the message may have gone.
    ASSERT_EQ(draft.Attachments.size(), 2);
    EXPECT_EQ(draft.Attachments[0].Path, own + QStringLiteral("/1_Plan.pdf"));
    // Compares absolute forms, so the copy made from the file found elsewhere must sit directly in
    // the draft's own directory.
    EXPECT_EQ(QFileInfo(draft.Attachments[1].Path).absolutePath(), QFileInfo(own).absoluteFilePath());
    EXPECT_NE(draft.Attachments[1].Path, own + QStringLiteral("/1_Plan.pdf"));
    EXPECT_TRUE(draft.Sending);
}

TEST_F(ComposeDraftsTest, AnAliasLineChangesTheSenderAndTheSignature)
{
    Imap->Aliases = {QStringLiteral("ventes@example.org")};
    // Turned off for this test so the body's checks deal with the signature text alone.
    AppSettings::SignatureSeparatorEnabled = false;
    // The account alone is keyed by its address, and the alias by "account|alias"; any other key
    // gets an empty set.
    SetComposeSignatureReader([](const QString &AKey) {
        TComposeSignatureSet set;
        if (AKey == QLatin1String("imap@example.org")) {
            set.Items = {{QStringLiteral("Perso"), QStringLiteral("<p>Sig perso</p>")}};
            set.DefaultNewName = QStringLiteral("Perso");
        } else if (AKey == QLatin1String("imap@example.org|ventes@example.org")) {
            set.Items = {{QStringLiteral("Ventes"), QStringLiteral("<p>Sig ventes</p>")}};
            set.DefaultNewName = QStringLiteral("Ventes");
        }
        return set;
    });
    TfrmCompose *w = Open(ImapArgs(Imap));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(EditorReady(*w));
    ASSERT_TRUE(w->cboFrom->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return EditorHtml(*w).contains(QLatin1String("Sig perso")); }));

    // Index 1 is the alias line from Imap->Aliases; the test calls cboFromChange itself after
    // moving the index.
    w->cboFrom->setCurrentIndex(1);
    w->cboFromChange();
    EXPECT_EQ(w->CurrentFromAlias(), QStringLiteral("ventes@example.org"));
    // The signature combo shows the name followed by the address in parentheses.
    EXPECT_EQ(w->cboSignature->currentText(), QStringLiteral("Ventes (ventes@example.org)"));
    // Requires the new block to be present and the old one gone: a replacement, not an addition.
    ASSERT_TRUE(WaitFor([&] {
        const QString html = EditorHtml(*w);
        return html.contains(QLatin1String("Sig ventes")) && !html.contains(QLatin1String("Sig perso"));
    }));

    // "Pas de signature" removes the block; back on the account's own line
    // its default signature returns.
    w->cboSignature->setCurrentIndex(0);
    w->UpdateSignatureDisplayAsync();
    ASSERT_TRUE(WaitFor([&] { return !EditorHtml(*w).contains(QLatin1String("Sig ventes")); }));
    w->cboFrom->setCurrentIndex(0);
    w->cboFromChange();
    EXPECT_TRUE(w->CurrentFromAlias().isEmpty());
    EXPECT_EQ(w->cboSignature->currentText(), QStringLiteral("Perso (imap@example.org)"));
}

TEST_F(ComposeDraftsTest, QuickPartsMenuShowsAmpersandsAndInsertsAtTheCaret)
{
    TfrmCompose *w = Open(ImapArgs(Imap));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(EditorReady(*w));
    ASSERT_TRUE(w->btnQuickParts->isEnabled());

    // With an empty list, the click shows an information message and builds no menu.
    SaveQuickParts({}, false);
    // Queues the answer to that message.
    Dialogs.AnswerResult(mrOk);
    w->btnQuickPartsClick();
    ASSERT_FALSE(Dialogs.Asked().empty());
    EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("Aucun modèle enregistré - voir Application > Gestion des modèles"));
    EXPECT_EQ(w->QuickPartsMenu(), nullptr);

    SaveQuickParts({{QStringLiteral("Prix & délais"), QStringLiteral("<p>Bloc prix</p>")},
                    {QStringLiteral("Adresse"), QStringLiteral("<p>12 rue Haute</p>")}},
                   false);
    w->btnQuickPartsClick();
    ASSERT_NE(w->QuickPartsMenu(), nullptr);
    const QList<QAction *> items = w->QuickPartsMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    // A single & in a Qt menu text marks a shortcut letter, so the menu must double it to show
    // "Prix & délais" literally.
    EXPECT_EQ(items[0]->text(), QStringLiteral("Prix && délais"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Adresse"));
    // Hides the open menu, then triggers the second item directly; its HTML must reach the editor
    // at the caret.
    w->QuickPartsMenu()->hide();
    items[1]->trigger();
    ASSERT_TRUE(WaitFor([&] { return EditorHtml(*w).contains(QLatin1String("12 rue Haute")); }));
}

TEST_F(ComposeDraftsTest, SavingAMicrosoft365DraftUpdatesItUploadsItsImagesAndKeepsIt)
{
    // Image bytes in base64, placed in the body as a data URL so that saving has an inline image
    // to upload.
    const QByteArray png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    struct TCase
    {
        const char *Name;
        QString DraftId;
        bool Fails;
    };
    // Two runs: draft-9 saves normally, and draft-8's PATCH is refused by the fixture.
    for (const TCase &c : {TCase{"saved", QStringLiteral("draft-9"), false}, TCase{"refused", QStringLiteral("draft-8"), true}}) {
        SCOPED_TRACE(c.Name);
        // Registers the draft so the Graph fixture can answer for its id.
        Graph->Messages.insert(c.DraftId, R"({"id":")" + c.DraftId.toUtf8() + R"("})");
        // Clears the failure left by the previous iteration.
        Graph->Failures.clear();
        if (c.Fails)
            Graph->Failures.insert(QStringLiteral("PATCH message"), QStringLiteral("ErrorAccessDenied"));
        TfrmCompose *w = Open(GraphArgs(c.DraftId));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(EditorReady(*w));
        ASSERT_TRUE(w->btnSaveDraft->isEnabled());
        bool filled = false;
        w->EditorHost()->ExecJS(QStringLiteral("SetEditorHtml(") + JsonQuote(QStringLiteral(
                                    "<p>Voir</p><p><img src=\"data:image/png;base64,%1\"></p>").arg(QString::fromLatin1(png)))
                                    + QStringLiteral(")"),
                                [&](const QString &, bool) { filled = true; });
        ASSERT_TRUE(WaitFor([&] { return filled; }));
        w->edtSubject->setText(QStringLiteral("Devis"));
        if (c.Fails)
            Dialogs.AnswerResult(mrOk);
        // Records the dialog count so each case checks only the dialogs it caused itself.
        const size_t asked = Dialogs.Asked().size();
        w->btnSaveDraftClick();
        // The button stays disabled while the save runs; its return to enabled marks the end of
        // the save.
        EXPECT_FALSE(w->btnSaveDraft->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return w->btnSaveDraft->isEnabled(); }));
        // Exactly one PATCH in both cases. On refusal no image POST follows it.
        const QList<TFixtureRequest> patches = Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/") + c.DraftId);
        ASSERT_EQ(patches.size(), 1);
        EXPECT_TRUE(patches[0].Body.contains("Devis"));
        const auto images = Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages/") + c.DraftId + QStringLiteral("/attachments"));
        if (c.Fails) {
            ASSERT_EQ(Dialogs.Asked().size(), asked + 1);
            EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith(QStringLiteral("Erreur lors de l'enregistrement du brouillon : ")));
            EXPECT_TRUE(images.isEmpty());
        } else {
            EXPECT_EQ(Dialogs.Asked().size(), asked);
            ASSERT_EQ(images.size(), 1);
            // The image must be uploaded as an inline attachment.
            EXPECT_TRUE(images[0].Body.contains("\"isInline\":true")) << images[0].Body.toStdString();
        }
        // A saved draft survives cancelling; an unsaved new one does not.
        w->close();
        // A refused save leaves the draft counted as unsaved, so closing deletes it once; a saved
        // draft is not deleted.
        EXPECT_EQ(DraftDeletes(c.DraftId), c.Fails ? 1 : 0);
    }
}

TEST_F(ComposeDraftsTest, AMicrosoft365SwitchMovesTheDraftOrRestoresTheFormerLine)
{
    Graph->Messages.insert(QStringLiteral("draft-9"), R"({"id":"draft-9"})");
    TfrmCompose *w = Open(GraphArgs(QStringLiteral("draft-9")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(EditorReady(*w));
    w->edtSubject->setText(QStringLiteral("Devis"));
    // FindFromIndex finds the other mailbox's line; a value above 0 means it is not the current
    // line.
    const int otherLine = FindFromIndex(w->FromLineList(), kOtherBox, QString());
    ASSERT_GT(otherLine, 0);
    // Selects the line, runs the handler, then waits for the combo to come back enabled, which
    // marks the switch as finished.
    const auto switchTo = [&](int ALine) {
        w->cboFrom->setCurrentIndex(ALine);
        w->cboFromChange();
        return WaitFor([&] { return w->cboFrom->isEnabled(); });
    };

    // The new mailbox refuses the update: its new draft goes, the window
    // stays on its mailbox, draft and line.
    Dialogs.AnswerResult(mrOk);
    ASSERT_TRUE(switchTo(otherLine));
    ASSERT_FALSE(Dialogs.Asked().empty());
    EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith(QStringLiteral("Erreur lors du changement d'expéditeur : ")));
    EXPECT_EQ(w->UserEmail(), kBox);
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-9"));
    EXPECT_EQ(w->cboFrom->currentIndex(), 0);
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-1")), 1);
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-9")), 0);

    // Accepted: the message moves to the new draft, the old one goes.
    Graph->Messages.insert(QStringLiteral("draft-2"), R"({"id":"draft-2"})");
    const size_t asked = Dialogs.Asked().size();
    ASSERT_TRUE(switchTo(otherLine));
    EXPECT_EQ(Dialogs.Asked().size(), asked);
    EXPECT_EQ(w->UserEmail(), kOtherBox);
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-2"));
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-9")), 1);
    const QList<TFixtureRequest> patches = Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/draft-2"));
    ASSERT_EQ(patches.size(), 2); // the content, then the sender
    EXPECT_TRUE(patches[0].Body.contains("Devis"));
    // The second PATCH carries the address of the new sender line.
    EXPECT_TRUE(patches[1].Body.contains("bruno@contoso.test"));
    // The local file path follows the new draft id.
    EXPECT_TRUE(w->LocalDraftFilePath().contains(QLatin1String("draft-2")));
}

// A stored Microsoft 365 draft reopened, its page working while the window
// has not put the draft's body in it yet: nothing reads that empty editor.
// Saving would have emptied the draft on the server, the sender change
// moved an empty message to the other mailbox and deleted the draft, and
// "Envoyer" sent an empty message; once the body is shown, it is there.
TEST_F(ComposeDraftsTest, AStoredDraftIsNotReadBeforeItsEditorShowsIt)
{
    Graph->Messages.insert(QStringLiteral("stored-1"), R"({"id":"stored-1"})");
    // While held, the page starts but the window has not put the draft's body into it; Release
    // below lets it carry on.
    THeldEditorPages held;
    TGraphComposeArgs a = GraphArgs(QStringLiteral("stored-1"));
    a.Caption = QStringLiteral("Brouillon");
    a.Subject = QStringLiteral("Devis");
    a.ToText = QStringLiteral("bob@example.net");
    a.ResumeExistingDraft = true;
    a.QuotedBodyHtml = QStringLiteral("<p>Mon brouillon du mardi</p>");
    QPointer<TfrmCompose> w = Open(a);
    ASSERT_TRUE(w);
    ASSERT_TRUE(WaitFor([&] { return THeldEditorPages::EditorStarted(*w->EditorHost()); }, 120000));
    // Counts every non-GET request to a /messages path on the Web fixture; each bool adds 0 or 1.
    const auto writes = [&] {
        int count = 0;
        // Sign-in requests aside: any change made to a message.
        for (const TFixtureRequest &r : Web->Requests())
            count += r.Method != QLatin1String("GET") && r.Path.contains(QLatin1String("/messages"));
        return count;
    };
    const int otherLine = FindFromIndex(w->FromLineList(), kOtherBox, QString());
    ASSERT_GT(otherLine, 0);
    struct TAction
    {
        const char *Name;
        QWidget *Control;
        std::function<void()> Do;
    };
    // Each action comes paired with the control that must be disabled while the body is missing.
    const TAction actions[] = {
        {"Enregistrer", w->btnSaveDraft, [&] { w->btnSaveDraftClick(); }},
        {"De :", w->cboFrom,
         [&] {
             w->cboFrom->setCurrentIndex(otherLine);
             w->cboFromChange();
         }},
        {"Envoyer", w->btnSend, [&] { w->btnSendClick(); }},
    };
    for (const TAction &action : actions) {
        SCOPED_TRACE(action.Name);
        // The handler is invoked even though its control is disabled, to show the handler itself
        // does nothing.
        EXPECT_FALSE(action.Control->isEnabled());
        action.Do();
        // Lets pending page work finish before checking that nothing was sent, queued or shown.
        SettlePage(*w->EditorHost());
        EXPECT_EQ(writes(), 0);
        EXPECT_TRUE(Jobs.isEmpty());
        EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
        EXPECT_EQ(w->UserEmail(), kBox);
        EXPECT_EQ(w->DraftId(), QStringLiteral("stored-1"));
        EXPECT_EQ(w->cboFrom->currentIndex(), 0);
    }

    THeldEditorPages::Release(*w->EditorHost());
    ASSERT_TRUE(EditorReady(*w));
    EXPECT_TRUE(w->btnSend->isEnabled());
    EXPECT_TRUE(w->btnSaveDraft->isEnabled());
    EXPECT_TRUE(w->cboFrom->isEnabled());
    w->btnSaveDraftClick();
    // Waits for both a write and the button's return, so the save has fully completed.
    ASSERT_TRUE(WaitFor([&] { return writes() > 0 && w->btnSaveDraft->isEnabled(); }));
    const QList<TFixtureRequest> patches = Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/stored-1"));
    ASSERT_EQ(patches.size(), 1);
    // The PATCH carries the stored body, so the save read the editor only after it was filled.
    EXPECT_TRUE(patches[0].Body.contains("Mon brouillon du mardi")) << patches[0].Body.toStdString();
}
