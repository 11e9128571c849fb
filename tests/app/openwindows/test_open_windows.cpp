// The windows of the last session and the local drafts, in the main window
// with fake services and a Graph fixture server: what is saved at close, the
// offer at the next start and what each answer does.
#include "EwsClient.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "MainWindowFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uJsonUtils.h"
#include "uOpenWindows.h"
#include "uPermissions.h"
#include "uWindowRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Exercises how the main window saves the windows open at close, offers them again at the next
// start, and recovers the local draft files. Each test builds the window with CreateWithFakes. Its
// reading, event and compose factories add one descriptive line per window to Opened instead of
// building real windows. Tests add accounts to State().FMailboxes with AddAccount, and write the
// snapshot setting or draft files before calling the window method under test. ServeGraph answers
// Graph reads through the HTTPS fixture, so restoring a mail, event or draft reads real replies.
// TearDown unregisters and deletes every window still registered.
TOLV_QT_TEST_APPLICATION();

// Readable failures.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << AText.toStdString(); }

namespace {

// The settings section and key that hold the snapshot of open windows; the tests read and write
// them directly.
const QString kSection = QStringLiteral("OpenWindowsSnapshot");
const QString kKey = QStringLiteral("Windows");

// Besides the main-window fixture, holds the trusted test PKI and the HTTPS fixture server, plus
// the Graph and EWS clients that every Graph account shares. Opened gets one line per window a
// factory made. Refusing lists the mailboxes whose compose window refuses to open. Trust is
// declared before Web, so it is built first and destroyed last.
class OpenWindowsTest : public MainWindowTest
{
protected:
    // Clears the restriction state and points Graph at the fixture before building the clients.
    // AddAccount later gives these clients to Graph accounts as raw pointers.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ResetRestrictionState();
        UseGraphFixture(Web, QStringLiteral("t"));
        FGraph = std::make_unique<TGraphClient>("tenant", "client", "secret");
        FEws = std::make_unique<TEwsClient>("tenant", "client", "secret");
    }
    // Windows registered by a test belong to no other object, so each one is unregistered and then
    // deleted here. The base TearDown runs before the Graph client is reset and the fixture is
    // left.
    void TearDown() override
    {
        for (const TOpenWindowInfo &info : GetOpenWindows()) {
            UnregisterOpenWindow(info.Form);
            delete info.Form;
        }
        MainWindowTest::TearDown();
        FGraph.reset();
        LeaveGraphFixture();
        ResetRestrictionState();
    }
    // The reading and event factories log a description and return a new titled QWidget. For a
    // description that contains "boom" they throw instead, which tests a restore that fails. The
    // compose factories return false for mailboxes in Refusing. Otherwise they log the form,
    // mailbox, draft id (or "local=" plus the local id), caption, subject, To, Cc, Bcc and body,
    // then each attachment as +name=path, and a mark when the message may have been sent.
    TTestMain &CreateWithFakes()
    {
        TMainServices s = Fakes.Make();
        // Reads back the identity a window was opened with from its property, so OpenWindow
        // decides what the snapshot sees at close.
        s.DescribeOpenWindow = [](QWidget *w) { return w->property("identity").value<TOpenWindowIdentity>(); };
        auto made = [this](const QString &what) -> QWidget * {
            if (what.contains("boom"))
                throw Exception(QStringLiteral("illisible"));
            Opened << what;
            auto *w = new QWidget;
            w->setWindowTitle(what);
            return w;
        };
        s.CreateGraphReadingWindow = [made](TMailboxEntry *e, const QString &id, const TJson &message,
                                            const TJson *attachments, const TMainServices::TMailboxList &) {
            return made(QStringLiteral("mail %1 %2 %3 %4")
                            .arg(e->Email, id, JsonStr(message, "subject", "?"))
                            .arg(attachments ? int(attachments->size()) : -1));
        };
        s.CreateEwsReadingWindow = [made](TMailboxEntry *e, const QString &id, const QString &ck,
                                          const TMainServices::TMailboxList &) {
            return made(QStringLiteral("ews %1 %2|%3").arg(e->Email, id, ck));
        };
        s.CreateEventWindow = [made](TMailboxEntry *e, const QString &id, const TJson &event,
                                     const TMainServices::TMailboxList &) {
            return made(QStringLiteral("event %1 %2 %3").arg(e->Email, id, JsonStr(event, "subject", "?")));
        };
        // Returns one lambda per form name, so Graph and IMAP compose lines start with "graph" or
        // "imap".
        auto compose = [this](const char *form) {
            return [this, form](const TMainServices::TDraftCompose &d, const TMainServices::TMailboxList &) {
                // A window refuses to open for the mailboxes of Refusing.
                if (Refusing.contains(d.Entry->Email))
                    return false;
                QString line = QStringLiteral("%1 %2 %3 [%4] %5|%6|%7|%8 %9")
                                   .arg(QString::fromLatin1(form), d.Entry->Email,
                                        d.LocalDraftId.isEmpty() ? d.DraftId : QStringLiteral("local=") + d.LocalDraftId,
                                        d.Caption, d.Subject, d.To, d.Cc, d.Bcc, d.BodyHtml);
                for (const TLocalDraftAttachment &a : d.AttachmentFiles)
                    line += QStringLiteral(" +%1=%2").arg(a.Name, a.Path);
                if (d.MayHaveBeenSent)
                    line += QStringLiteral(" (peut-être envoyé)");
                Opened << line;
                return true;
            };
        };
        s.ShowGraphCompose = compose("graph");
        s.ShowImapCompose = compose("imap");
        Window = std::make_unique<TTestMain>(s);
        return *Window;
    }
    TMailboxEntry *AddAccount(const QString &AEmail, bool AGraph, bool AImap = false)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->DisplayLabel = AEmail;
        if (AGraph) {
            entry->Client = FGraph.get();
            entry->EwsClient = FEws.get();
        }
        if (AImap)
            entry->ImapClient = std::make_unique<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // Registered but not shown; TearDown unregisters and deletes it.
    static QWidget *OpenWindow(const TOpenWindowIdentity &AIdentity)
    {
        auto *w = new QWidget;
        w->setProperty("identity", QVariant::fromValue(AIdentity));
        RegisterOpenWindow(w);
        return w;
    }
    // Answers Graph reads of messages and events: "gone" is not found, "moved"
    // is a draft outside the Drafts folder.
    void ServeGraph()
    {
        Web.On("GET", "/graph/v1.0/users/*", [](const TFixtureRequest &r) {
            const QString id = r.Path.section('/', -1);
            if (r.Path.endsWith("/attachments"))
                return TFixtureResponse::Json(200, R"({"value":[{"name":"a.pdf"},{"name":"b.png"}]})");
            if (id == "gone")
                return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
            const QByteArray folder = id == "moved" ? "sent" : "drafts-id";
            return TFixtureResponse::Json(
                200, R"({"subject":"Sujet )" + id.toUtf8() + R"(","isDraft":true,"parentFolderId":")" + folder
                         + R"(","toRecipients":[{"emailAddress":{"name":"Bea","address":"bea@ex.fr"}}],)"
                           R"("body":{"content":"<p>corps</p>"}})");
        });
    }
    // Only *.json files count as drafts, so other files in the folder are left out of these
    // checks.
    QStringList DraftFiles() const { return QDir(EnsureDraftsDir()).entryList({"*.json"}, QDir::Files); }
    void WriteDraft(const QString &AName, const QByteArray &ABytes)
    {
        // ASSERT_TRUE inside a void helper ends only the helper, not the calling test.
        QFile f(QDir(EnsureDraftsDir()).filePath(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    }

    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> FGraph;
    std::unique_ptr<TEwsClient> FEws;
    QStringList Opened;
    QStringList Refusing;
};

} // namespace

Q_DECLARE_METATYPE(TOpenWindowIdentity)

namespace {

TEST_F(OpenWindowsTest, CloseSavesTheReopenableWindowsInRegistrationOrder)
{
    TTestMain &w = CreateWithFakes();
    TOpenWindowIdentity mail{"mail", "a@ex.fr", false, false, {}, {}, "m-1", {}, {}};
    OpenWindow(mail);
    OpenWindow({"mail", "imap@ex.fr", true, false, {}, {}, "42", {}, {}});
    OpenWindow({"event", "a@ex.fr", false, false, {}, {}, {}, "ev-1", {}});
    mail.MessageId = QString::fromUtf8("m-ü");
    OpenWindow(mail);
    OpenWindow({}); // a window of another kind
    w.close();
    const QString saved = ReadSetting(kSection, kKey, "");
    EXPECT_EQ(saved, QStringLiteral(R"([{"type":"mail","mailbox":"a@ex.fr","ews":false,"messageId":"m-1"},)"
                                    R"({"type":"event","mailbox":"a@ex.fr","eventId":"ev-1"},)"
                                    R"({"type":"mail","mailbox":"a@ex.fr","ews":false,"messageId":"m-\u00FC"}])"));
}

// Twelve entries are stored, and the question counts all twelve. Answered Yes, the restore reopens
// the mail m-1 (its mailbox matched regardless of case), the EWS mail "it", the event ev-1 and the
// draft d-1 found in Drafts. The number, the unknown type, the absent mailbox, the IMAP account's
// event and the drafts "moved" and "gone" open nothing. The mail "gone" and the EWS item "boom"
// each log one failure.
TEST_F(OpenWindowsTest, RestoreClearsTheSnapshotFirstSkipsWhatItCannotReopenAndLogsFailures)
{
    CreateWithFakes();
    ServeGraph();
    TMailboxEntry *a = AddAccount("a@ex.fr", true);
    a->DraftsRealId = QStringLiteral("drafts-id");
    AddAccount("imap@ex.fr", false, true);
    WriteSetting(kSection, kKey, QStringLiteral(
        R"([{"type":"mail","mailbox":"A@EX.FR","ews":false,"messageId":"m-1"},)"
        R"(17,)"
        R"({"type":"mail","mailbox":"a@ex.fr","ews":false,"messageId":"gone"},)"
        R"({"type":"inconnu","mailbox":"a@ex.fr"},)"
        R"({"type":"mail","mailbox":"absent@ex.fr","messageId":"m-2"},)"
        R"({"type":"mail","mailbox":"a@ex.fr","ews":true,"ewsItemId":"boom","ewsChangeKey":"k"},)"
        R"({"type":"mail","mailbox":"a@ex.fr","ews":true,"ewsItemId":"it","ewsChangeKey":"ck"},)"
        R"({"type":"event","mailbox":"a@ex.fr","eventId":"ev-1"},)"
        R"({"type":"event","mailbox":"imap@ex.fr","eventId":"ev-2"},)"
        R"({"type":"compose","mailbox":"a@ex.fr","draftId":"moved"},)"
        R"({"type":"compose","mailbox":"a@ex.fr","draftId":"gone"},)"
        R"({"type":"compose","mailbox":"a@ex.fr","draftId":"d-1"}])"));
    // The question finds the snapshot already cleared.
    struct TAsker : TDialogService
    {
        QStringList Asked;
        // Records the question text, marks any dialog kind other than confirmation, and appends
        // what the setting holds at that moment. The empty value after "reste=" shows the snapshot
        // was cleared before the question was asked.
        int MessageDialog(const QString &AText, TMsgDlgType AKind, TMsgDlgButtons, TMsgDlgBtn) override
        {
            Asked << AText + (AKind == mtConfirmation ? "" : " (type?)") + " / reste="
                         + ReadSetting("OpenWindowsSnapshot", "Windows", "x");
            return mrYes;
        }
    } asker;
    Window->Services().Dialogs = &asker;
    Window->RestoreOpenWindowsSnapshot();
    Window->Services().Dialogs = nullptr;
    EXPECT_EQ(asker.Asked, QStringList{"12 fenêtre(s) étaient ouvertes lors de la dernière fermeture.\r\n"
                                       "Voulez-vous les rouvrir ? / reste="});
    // The trailing 2 on m-1 is the number of attachments from the fixture's attachments reply. d-1
    // opens in the graph form with the subject, the single To address and the body of the fixture
    // reply.
    EXPECT_EQ(Opened, (QStringList{"mail a@ex.fr m-1 Sujet m-1 2", "ews a@ex.fr it|ck", "event a@ex.fr ev-1 Sujet ev-1",
                                   "graph a@ex.fr d-1 [Brouillon] Sujet d-1|bea@ex.fr|| <p>corps</p>"}));
    // The reopened windows are shown and registered.
    ASSERT_EQ(GetOpenWindows().size(), 3);
    EXPECT_TRUE(GetOpenWindows()[0].Form->isVisible());
    EXPECT_EQ(LogCount("Restauration fenêtre échouée (mail, a@ex.fr) : "), 2);
    EXPECT_EQ(LogCount("4 fenêtre(s) restaurée(s)."), 1);

    // Asked once only.
    Window->RestoreOpenWindowsSnapshot();
    EXPECT_TRUE(Dialogs.Asked().empty());
}

// An empty array, text that is not JSON and a bare object each clear the setting without any
// question. A real entry answered No opens nothing, and the setting is gone after it too, so a
// later restore does not ask again.
TEST_F(OpenWindowsTest, AnsweringNoOrAnEmptySnapshotReopensNothingAndTheOfferIsGone)
{
    CreateWithFakes();
    AddAccount("a@ex.fr", true);
    for (const char *nothing : {"[]", "pas du json", "{}"}) {
        WriteSetting(kSection, kKey, QString::fromUtf8(nothing));
        Window->RestoreOpenWindowsSnapshot();
        EXPECT_TRUE(ReadSetting(kSection, kKey, "x").isEmpty()) << nothing;
    }
    EXPECT_TRUE(Dialogs.Asked().empty());
    WriteSetting(kSection, kKey, QStringLiteral(R"([{"type":"mail","mailbox":"a@ex.fr","ews":true,"ewsItemId":"i"}])"));
    Dialogs.AnswerResult(mrNo);
    Window->RestoreOpenWindowsSnapshot();
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Opened.isEmpty());
    Window->RestoreOpenWindowsSnapshot();
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
}

// Six .json files are counted, malformed and empty ones included. Answering Yes reopens only
// 1.json and 2.json. 2.json's mailbox is matched regardless of case, and its empty draftId still
// opens in the IMAP form, hence the two spaces where the id would be. 3.json names an unknown
// mailbox, and 4.json has an empty draftId on the Graph account. Every .json file is deleted
// afterwards, while garder.txt stays.
TEST_F(OpenWindowsTest, LocalDraftsReopenInTheirAccountsFormAndEveryFileIsDeleted)
{
    CreateWithFakes();
    AddAccount("a@ex.fr", true);
    AddAccount("imap@ex.fr", false, true);
    // The file starts with a UTF-8 byte order mark, which the reader must accept.
    WriteDraft("1.json", "\xEF\xBB\xBF{\"mailbox\":\"a@ex.fr\",\"draftId\":\"d-1\",\"subject\":\"S\",\"to\":\"t@ex.fr\","
                         "\"cc\":\"c@ex.fr\",\"bcc\":\"b@ex.fr\",\"bodyHtml\":\"<p>x</p>\"}");
    WriteDraft("2.json", "{\"mailbox\":\"IMAP@ex.fr\",\"draftId\":\"\",\"subject\":\"I\"}");
    WriteDraft("3.json", "{\"mailbox\":\"parti@ex.fr\",\"draftId\":\"d-3\"}");
    WriteDraft("4.json", "{\"mailbox\":\"a@ex.fr\",\"draftId\":\"\"}");
    WriteDraft("5.json", "{malformé");
    WriteDraft("6.json", "");
    WriteDraft("garder.txt", "pas un brouillon");
    Dialogs.AnswerResult(mrYes);
    Window->RecoverLocalDrafts();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith("6 brouillon(s) non enregistré(s) ont été retrouvé(s) localement"));
    const QString caption = QStringLiteral("[Brouillon (récupéré après fermeture inattendue)]");
    EXPECT_EQ(Opened, (QStringList{"graph a@ex.fr d-1 " + caption + " S|t@ex.fr|c@ex.fr|b@ex.fr <p>x</p>",
                                   "imap imap@ex.fr  " + caption + " I||| "}));
    EXPECT_TRUE(DraftFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(EnsureDraftsDir()).filePath("garder.txt")));
    EXPECT_EQ(LogCount("2 brouillon(s) local(aux) restauré(s) après fermeture inattendue."), 1);

    // The answer No deletes them all and opens nothing; no files, no question.
    WriteDraft("7.json", "{\"mailbox\":\"a@ex.fr\",\"draftId\":\"d-7\"}");
    Dialogs.AnswerResult(mrNo);
    Window->RecoverLocalDrafts();
    EXPECT_EQ(Opened.size(), 2);
    EXPECT_TRUE(DraftFiles().isEmpty());
    Window->RecoverLocalDrafts();
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
}

// Files named with LocalDraftFileName belong to the windows that reopen them, so both stay after
// Yes. Once compose windows with those mailboxes and ids are registered, a new recovery neither
// offers these files nor deletes them.
TEST_F(OpenWindowsTest, AReopenedDraftKeepsItsOwnFileUntilItsWindowCloses)
{
    CreateWithFakes();
    AddAccount("a@ex.fr", true);
    AddAccount("imap@ex.fr", false, true);
    // Files named as their windows name them; an IMAP or JMAP file names the
    // window's local draft, which is no server draft.
    const QString graphFile = LocalDraftFileName("a@ex.fr", "d-1");
    const QString imapFile = LocalDraftFileName("imap@ex.fr", "{abc}");
    WriteDraft(graphFile, "{\"mailbox\":\"a@ex.fr\",\"draftId\":\"d-1\",\"subject\":\"G\"}");
    WriteDraft(imapFile, "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{abc}\",\"subject\":\"I\"}");
    Dialogs.AnswerResult(mrYes);
    Window->RecoverLocalDrafts();
    const QString caption = QStringLiteral("[Brouillon (récupéré après fermeture inattendue)]");
    EXPECT_EQ(Opened, (QStringList{"graph a@ex.fr d-1 " + caption + " G||| ",
                                   "imap imap@ex.fr local={abc} " + caption + " I||| "}));
    QStringList kept = DraftFiles();
    kept.sort();
    QStringList expected{graphFile, imapFile};
    expected.sort();
    EXPECT_EQ(kept, expected);

    // The files of the windows open now are theirs: neither offered nor
    // deleted (the windows opened above are registered as open).
    for (const QString &name : {graphFile, imapFile})
        OpenWindow({"compose", name == graphFile ? "a@ex.fr" : "imap@ex.fr", false, false, {}, {}, {}, {},
                    name == graphFile ? "d-1" : "{abc}"});
    Window->RecoverLocalDrafts();
    // Still one question: the only files left belong to open windows, so nothing is offered.
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
    kept = DraftFiles();
    kept.sort();
    EXPECT_EQ(kept, expected);
}

// A file left while its message was being sent: the question warns that
// the message may have gone out already and names it; the window reopened
// gets the attachments the file names, and knows its message may have gone.
TEST_F(OpenWindowsTest, ADraftCutWhileSendingIsOfferedWithAWarningAndItsAttachments)
{
    CreateWithFakes();
    AddAccount("imap@ex.fr", false, true);
    // Named for its window, so this file stays after reopening while autre.json is deleted.
    const QString file = LocalDraftFileName("imap@ex.fr", "{abc}");
    // The entry named "sans chemin" has no path and is dropped. The entry with only a path takes
    // its name from that path, 2_x.txt. The sending flag turns the question into a warning that
    // names the subject.
    WriteDraft(file, "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{abc}\",\"subject\":\"Devis sign\\u00E9\","
                     "\"attachments\":[{\"name\":\"Plan.pdf\",\"path\":\"/d/1_Plan.pdf\"},{\"name\":\"sans chemin\"},"
                     "{\"path\":\"/d/2_x.txt\"}],\"sending\":true}");
    WriteDraft("autre.json", "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{def}\",\"subject\":\"Brouillon\"}");
    Dialogs.AnswerResult(mrYes);
    Window->RecoverLocalDrafts();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtWarning);
    EXPECT_EQ(Dialogs.Asked()[0].Text,
              QStringLiteral("2 brouillon(s) non enregistré(s) ont été retrouvé(s) localement (probablement suite à un "
                             "arrêt inattendu de l'application).\r\n\r\n"
                             "En cours d'envoi lors de l'arrêt, donc peut-être déjà envoyé(s) : « Devis signé ».\r\n"
                             "Vérifiez auprès du destinataire ou dans le dossier des éléments envoyés avant de "
                             "l'envoyer à nouveau.\r\n\r\nVoulez-vous les rouvrir ?"));
    const QString caption = QStringLiteral("[Brouillon (récupéré après fermeture inattendue)]");
    EXPECT_EQ(Opened, (QStringList{"imap imap@ex.fr local={def} " + caption + " Brouillon||| ",
                                   "imap imap@ex.fr local={abc} " + caption
                                       + " Devis signé||| "
                                         " +Plan.pdf=/d/1_Plan.pdf +2_x.txt=/d/2_x.txt (peut-être envoyé)"}));

    // The reopened window owns its file (it goes when that window closes).
    EXPECT_EQ(DraftFiles(), QStringList{file});
    // Without such a file the question is the usual confirmation.
    QFile::remove(QDir(EnsureDraftsDir()).filePath(file));
    WriteDraft("3.json", "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{ghi}\"}");
    Dialogs.AnswerResult(mrNo);
    Window->RecoverLocalDrafts();
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(Dialogs.Asked()[1].DlgType, mtConfirmation);
    EXPECT_FALSE(Dialogs.Asked()[1].Text.contains(QStringLiteral("peut-être")));
}

// A window that refuses to open (the account may no longer send) is no
// restored draft: it is said once, its file and the copies of its
// attachments are kept aside, and the next start offers it no more. The
// answer No removes the copies with their file.
TEST_F(OpenWindowsTest, ADraftWhoseWindowRefusesToOpenIsSaidOnceAndKeptAside)
{
    CreateWithFakes();
    AddAccount("imap@ex.fr", false, true);
    AddAccount("refus@ex.fr", false, true);
    Refusing << QStringLiteral("refus@ex.fr");
    const QDir drafts(EnsureDraftsDir());
    const QString file = LocalDraftFileName("refus@ex.fr", "{r}");
    WriteDraft(file, "{\"mailbox\":\"refus@ex.fr\",\"draftId\":\"{r}\",\"subject\":\"Gard\\u00E9\"}");
    // The copies folder comes from the draft file's full path; it is made before the recovery so
    // that its survival can be checked.
    const QString copies = LocalDraftAttachmentDir(drafts.filePath(file));
    ASSERT_TRUE(QDir().mkpath(copies));
    WriteDraft("ok.json", "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{o}\"}");
    Dialogs.AnswerResult(mrYes);
    Window->RecoverLocalDrafts();
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_TRUE(DraftFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(KeptAsideDraftPath(drafts.filePath(file))));
    EXPECT_TRUE(QFileInfo::exists(copies));
    EXPECT_EQ(LogCount("Brouillon local non rouvert (" + file + ") : la fenêtre de rédaction ne s'est pas ouverte. "
                       "Fichier conservé : " + KeptAsideDraftPath(drafts.filePath(file))),
              1);
    EXPECT_EQ(LogCount("1 brouillon(s) local(aux) restauré(s) après fermeture inattendue."), 1);
    Window->RecoverLocalDrafts();
    EXPECT_EQ(Dialogs.Asked().size(), 1u) << "offered once";

    const QString declined = LocalDraftFileName("imap@ex.fr", "{n}");
    WriteDraft(declined, "{\"mailbox\":\"imap@ex.fr\",\"draftId\":\"{n}\"}");
    ASSERT_TRUE(QDir().mkpath(LocalDraftAttachmentDir(drafts.filePath(declined))));
    Dialogs.AnswerResult(mrNo);
    Window->RecoverLocalDrafts();
    EXPECT_FALSE(QFileInfo::exists(LocalDraftAttachmentDir(drafts.filePath(declined))));
    EXPECT_TRUE(QFileInfo::exists(copies));
}

// A Microsoft 365 draft of the last session whose window refuses to open
// does not count as restored.
TEST_F(OpenWindowsTest, ASnapshotDraftWhoseWindowRefusesIsNotCounted)
{
    // Per the fixture, draft d-1 is in the Drafts folder, but its compose window refuses to open.
    // Nothing is added to Opened, and no restored count is logged.
    CreateWithFakes();
    ServeGraph();
    TMailboxEntry *a = AddAccount("a@ex.fr", true);
    a->DraftsRealId = QStringLiteral("drafts-id");
    Refusing << QStringLiteral("a@ex.fr");
    WriteSetting(kSection, kKey, QStringLiteral(R"([{"type":"compose","mailbox":"a@ex.fr","draftId":"d-1"}])"));
    Dialogs.AnswerResult(mrYes);
    Window->RestoreOpenWindowsSnapshot();
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_EQ(LogCount("fenêtre(s) restaurée(s)."), 0);
}

} // namespace
