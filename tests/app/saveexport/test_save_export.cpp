// Messages of the list leaving as ".eml" files, against Dovecot and a Graph
// fixture: a message asked for twice is fetched once, with the server's
// bytes; files offered in one account and pasted after switching to another
// still come from the first (and from the folder of that moment); a busy
// account gives no file; the ".eml" save takes the line's account and folder.

#include "../mainwindow/MainWindowFixture.h"
#include "DovecotServer.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

// gtest picks this overload up for QString arguments, so a failed comparison of file names or log
// lines shows the text in quotes rather than raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// The Dovecot login: each test empties this user's mail in SetUp, and every TCountingImap session
// logs in as it.
const QString kUser = QStringLiteral("alice");
// Address of the Graph-backed account; its rows are answered by the fixture route set up in SetUp.
const QString kBox = QStringLiteral("anne@corp.example");

// Dovecot's session, counting the whole-message fetches.
class TCountingImap : public TImapClient
{
public:
    using TImapClient::TImapClient;
    // Counts each whole-message fetch before passing it on, so a test can tell a second request
    // for the same files from a reuse of bytes already fetched.
    QByteArray FetchMessageMimeBytes(const QString &AUid, const QString &ASection, qint32 AMaxBytes) override
    {
        ++Fetches;
        return TImapClient::FetchMessageMimeBytes(AUid, ASection, AMaxBytes);
    }
    int Fetches = 0;
};

// Builds a small message with CRLF line ends; the tests compare exported files byte for byte
// against this exact output.
QByteArray Eml(const QByteArray &ASubject, const QByteArray &ABody)
{
    return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: " + ASubject
           + "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
             "charset=utf-8\r\n\r\n"
           + ABody + "\r\n";
}

// A missing file reads as "<missing>" rather than as empty, so an absent export fails differently
// from an empty one.
QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class SaveExportTest : public MainWindowTest
{
protected:
    // The trust and the Dovecot server live for the whole suite; the trust is made before the
    // server and deleted after it.
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
    }
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Empties alice's mail, so each test seeds its own folders and gets its own UIDs.
        FImap->Reset(kUser);
        UseGraphFixture(Web);
        // Graph's raw message: "MIME of <id>"; "BAD" fails.
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/*"), [](const TFixtureRequest &r) {
            // For a path like "/graph/.../messages/G1/$value", section -2 is the second-to-last
            // segment, "G1".
            const QString id = r.Path.section(QLatin1Char('/'), -2, -2);
            // Only raw-content requests are answered, so any other Graph call shows up as a
            // failure.
            if (!r.Path.endsWith(QStringLiteral("/$value")))
                return TFixtureResponse::Json(404, "{}");
            if (id == QLatin1String("BAD"))
                return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"panne"}})");
            return TFixtureResponse::Text(200, "MIME of " + id.toUtf8(), "message/rfc822");
        });
        // Placeholder tenant, client and secret; Graph entries borrow this client through
        // Graph.get() and do not own it.
        Graph = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
        Create();
        Window->resize(1000, 700);
        Window->show();
    }
    void TearDown() override
    {
        // Cleared before the window goes, so no clipboard content from one test is seen by the
        // next.
        QGuiApplication::clipboard()->clear();
        MainWindowTest::TearDown();
        // Reset only after the window state is torn down, because mailbox entries still hold the
        // raw Graph.get() pointer until then.
        Graph.reset();
        LeaveGraphFixture();
    }

    // The entry is owned by State().FMailboxes; the returned reference stays valid because the
    // unique_ptr keeps the entry at one address as the vector grows. Imap points at the most
    // recent IMAP client made.
    TMailboxEntry &AddAccount(const QString &AEmail, bool AImap)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->DisplayName = AEmail;
        if (AImap) {
            auto client = std::make_unique<TCountingImap>(FImap->Host(), FImap->ImapsPort(), true, false, kUser,
                                                          QStringLiteral("secret"));
            Imap = client.get();
            entry->ImapClient = std::move(client);
        } else {
            entry->Client = Graph.get();
        }
        TMailboxEntry &ref = *entry;
        State().FMailboxes.push_back(std::move(entry));
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {AEmail});
        // The node stores the entry's address under kNodeEntryRole; NodeEntry reads it back, which
        // is how SelectAccount finds the node again.
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&ref)));
        return ref;
    }
    // Selects the account's top-level node, then writes the current folder straight into the
    // window state; no folder node is selected.
    void SelectAccount(TMailboxEntry &AEntry, bool AImapFolder, const QString &AFolder)
    {
        for (int i = 0; i < Window->tvMailboxes->topLevelItemCount(); ++i)
            if (TfrmMain::NodeEntry(Window->tvMailboxes->topLevelItem(i)) == &AEntry)
                Window->tvMailboxes->setCurrentItem(Window->tvMailboxes->topLevelItem(i));
        State().FCurrentFolderIsImap = AImapFolder;
        State().FCurrentFolderId = AFolder;
    }
    // Shows the rows and selects them all.
    void ShowAndSelect(const TMessageRows &ARows)
    {
        // The page rows are set first; the sort call refills the list from them before every line
        // is selected.
        State().FCurrentPageRows = ARows;
        Window->ApplyMessageSort();
        Window->lvMessages->selectAll();
    }
    // An empty folder or null mailbox leaves the row without a location of its own, so the current
    // account and folder apply to it.
    TMessageRow Row(const QString &AId, const QString &ASubject, const QString &AFolder = QString(),
                    TMailboxEntry *AMailbox = nullptr)
    {
        TMessageRow r;
        r.MsgId = AId;
        r.Subject = ASubject;
        r.ParentFolderId = AFolder;
        r.Mailbox = AMailbox;
        return r;
    }
    // Counts only raw MIME requests, those ending in "/$value", among all requests the fixture
    // received in this test.
    int GraphMimeRequests() const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Path.endsWith(QStringLiteral("/$value")) ? 1 : 0;
        return n;
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    HttpsFixture Web{FixtureOptions{true}};
    std::unique_ptr<TGraphClient> Graph;
    TCountingImap *Imap = nullptr;
    QTemporaryDir Out;
};

// Null until SetUpTestSuite creates them.
TestPki::ScopedTrust *SaveExportTest::FTrust = nullptr;
DovecotServer *SaveExportTest::FImap = nullptr;

TEST_F(SaveExportTest, ImapMessagesAskedTwiceAreFetchedOnceWithTheServersBytes)
{
    TMailboxEntry &a = AddAccount(QStringLiteral("alice@example.org"), true);
    const QList<QByteArray> emls = {Eml("Un", "premier"), Eml("Deux", "second"), Eml("Un", "homonyme")};
    TMessageRows rows;
    for (qsizetype i = 0; i < emls.size(); ++i) {
        // Seed returns the UID Dovecot gave; the row's id is that UID as text. The subjects are
        // Un, Deux, Un, so two rows share a name.
        const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), emls[i]);
        rows.append(Row(QString::number(uid), i == 1 ? QStringLiteral("Deux") : QStringLiteral("Un"),
                        QStringLiteral("INBOX")));
    }
    // Opened once its messages are there, as the list would show them.
    SelectAccount(a, true, QStringLiteral("INBOX"));
    ShowAndSelect(rows);

    // Making the data object fetches nothing; the files are fetched and written only when urls()
    // is first asked for.
    TShellFilesDataObject data(Window->SelectedMessagesAsVirtualFiles(), Out.path());
    EXPECT_EQ(Imap->Fetches, 0);
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 3) << LogLines().join(QLatin1Char('\n')).toStdString();
    // The second urls() call returns the same list and fetches nothing more: three messages, three
    // fetches.
    EXPECT_EQ(data.urls(), urls);
    EXPECT_EQ(Imap->Fetches, 3);
    QStringList names;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        names << urls[i].fileName();
        EXPECT_EQ(ReadAll(urls[i].toLocalFile()), emls[i]) << i;
    }
    // The repeated subject gets " (2)", and the names follow the row order.
    EXPECT_EQ(names, QStringList({"Un.eml", "Deux.eml", "Un (2).eml"}));
}

TEST_F(SaveExportTest, FilesOfferedInOneAccountArePastedFromIt)
{
    TMailboxEntry &a = AddAccount(QStringLiteral("alice@example.org"), true);
    TMailboxEntry &b = AddAccount(kBox, false);
    const QByteArray eml = Eml("Copie", "de A");
    const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), eml);
    // Another message with the same UID in another folder.
    FImap->Seed(kUser, QStringLiteral("Autre"), Eml("Autre", "pas celui-ci"));
    SelectAccount(a, true, QStringLiteral("INBOX"));
    // The row names neither account nor folder: those of the moment count.
    ShowAndSelect({Row(QString::number(uid), QStringLiteral("Copie"))});
    // The copy takes account a and folder INBOX as they are at this moment.
    Window->CopySelectedMessagesToClipboard();
    EXPECT_EQ(LogCount(QStringLiteral("1 message(s) copié(s) dans le presse-papiers")), 1);

    // After switching to the Graph account, showing folder "Autre" and a row with the same id, the
    // paste still reads a's INBOX: same bytes, no Graph request.
    SelectAccount(b, false, QStringLiteral("Autre"));
    ShowAndSelect({Row(QString::number(uid), QStringLiteral("Graph"))});
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1) << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(urls[0].fileName(), QStringLiteral("Copie.eml"));
    EXPECT_EQ(ReadAll(urls[0].toLocalFile()), eml);
    EXPECT_EQ(GraphMimeRequests(), 0);
}

TEST_F(SaveExportTest, ABusyAccountOrAFailingServerGivesNoFile)
{
    TMailboxEntry &a = AddAccount(QStringLiteral("alice@example.org"), true);
    TMailboxEntry &b = AddAccount(kBox, false);
    const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), Eml("Occupe", "x"));
    SelectAccount(a, true, QStringLiteral("INBOX"));
    // One IMAP row in an account about to be busy, one Graph row that succeeds, and one ("BAD")
    // that the fixture fails with 500.
    ShowAndSelect({Row(QString::number(uid), QStringLiteral("Occupé"), QStringLiteral("INBOX")),
                   Row(QStringLiteral("G1"), QStringLiteral("Graph ok"), QString(), &b),
                   Row(QStringLiteral("BAD"), QStringLiteral("Graph en panne"), QString(), &b)});
    // Busy only while urls() runs; the fetch is skipped rather than waited for, so the IMAP fetch
    // count stays 0.
    a.ImapOpBusy = true;
    TShellFilesDataObject data(Window->SelectedMessagesAsVirtualFiles(), Out.path());
    const QList<QUrl> urls = data.urls();
    a.ImapOpBusy = false;
    // Failed messages leave no file, not an empty one; each failure is logged under its file name.
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(ReadAll(urls[0].toLocalFile()), QByteArray("MIME of G1"));
    EXPECT_EQ(Imap->Fetches, 0);
    EXPECT_EQ(LogCount(QStringLiteral("contenu de \"Occupé.eml\" indisponible (compte IMAP occupé par une autre "
                                      "opération en cours).")),
              1);
    // Matched up to "(", since the server's error detail follows it.
    EXPECT_EQ(LogCount(QStringLiteral("contenu de \"Graph en panne.eml\" indisponible (")), 1);
}

TEST_F(SaveExportTest, GraphMessagesAskedTwiceAreFetchedOnce)
{
    TMailboxEntry &b = AddAccount(kBox, false);
    SelectAccount(b, false, QStringLiteral("inbox"));
    ShowAndSelect({Row(QStringLiteral("M1"), QStringLiteral("Un")), Row(QStringLiteral("M2"), QStringLiteral("Deux")),
                   Row(QStringLiteral("M3"), QStringLiteral("Trois"))});
    // The list's drag: the messages for the program's own targets, the files for the desktop.
    TMessageDragData data("anne\x01M1\n", Window->SelectedMessagesAsVirtualFiles());
    // The private type comes first, so the program's own drop targets read it before the file
    // formats.
    EXPECT_EQ(data.formats(), QStringList({TMessageDragData::PrivateType(), QStringLiteral("text/uri-list"),
                                           QStringLiteral("x-special/gnome-copied-files")}));
    EXPECT_EQ(data.data(TMessageDragData::PrivateType()), QByteArray("anne\x01M1\n"));
    EXPECT_EQ(GraphMimeRequests(), 0);
    const QList<QUrl> urls = data.urls();
    // Reading the GNOME format after urls() fetches nothing again: the count stays at 3.
    data.data(QStringLiteral("x-special/gnome-copied-files"));
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(GraphMimeRequests(), 3);
    EXPECT_EQ(ReadAll(urls[2].toLocalFile()), QByteArray("MIME of M3"));
}

TEST_F(SaveExportTest, EmlSaveTakesTheLinesAccountAndFolder)
{
    TMailboxEntry &a = AddAccount(QStringLiteral("alice@example.org"), true);
    TMailboxEntry &b = AddAccount(kBox, false);
    const QByteArray inbox = Eml("Boite", "inbox");
    const QByteArray archived = Eml("Archive", "archive");
    const quint32 inUid = FImap->Seed(kUser, QStringLiteral("INBOX"), inbox);
    const quint32 arUid = FImap->Seed(kUser, QStringLiteral("Archive"), archived);
    // Both folders of the freshly emptied mailbox give the same UID, so only the folder tells the
    // messages apart.
    ASSERT_EQ(inUid, arUid); // the same UID in two folders

    // A search over accounts: the Microsoft 365 account is selected, the line
    // belongs to the IMAP account's "Archive" folder.
    SelectAccount(b, false, QStringLiteral("inbox"));
    // The row names account a and folder Archive while Graph account b is selected; the saved
    // bytes must be Archive's, with no Graph request.
    ShowAndSelect({Row(QString::number(arUid), QStringLiteral("Rapport: mai"), QStringLiteral("Archive"), &a)});
    const QString first = Out.filePath(QStringLiteral("un.eml"));
    Dialogs.AnswerPath(first);
    Window->miSaveMessageClick();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    // The subject's ':' becomes '_' in the suggested name: "Rapport: mai" gives "Rapport_
    // mai.eml".
    EXPECT_EQ(Dialogs.Asked()[0].Extra, QStringList({QStringLiteral("Rapport_ mai.eml")}));
    EXPECT_EQ(ReadAll(first), archived);
    EXPECT_EQ(LogCount(QStringLiteral("Email enregistre : ") + first), 1);
    EXPECT_EQ(GraphMimeRequests(), 0);

    // Nothing selected: "message.eml", the folder on show; a name without
    // extension gets ".eml".
    SelectAccount(a, true, QStringLiteral("INBOX"));
    // No line is selected, so the suggested name is "message.eml" and the INBOX on show is read,
    // not Archive, despite the shared UID.
    ShowAndSelect({});
    Dialogs.AnswerPath(Out.filePath(QStringLiteral("deux")));
    Window->SaveMessageAsEml(QString::number(inUid));
    EXPECT_EQ(Dialogs.Asked().back().Extra, QStringList({QStringLiteral("message.eml")}));
    EXPECT_EQ(ReadAll(Out.filePath(QStringLiteral("deux.eml"))), inbox);

    // A busy session refuses before the dialog; a failing fetch writes nothing.
    a.ImapOpBusy = true;
    // Refused before any dialog, so the count of dialogs asked stays at 2.
    Window->SaveMessageAsEml(QString::number(inUid));
    a.ImapOpBusy = false;
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(LogCount(QStringLiteral("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant.")), 1);
    SelectAccount(b, false, QStringLiteral("inbox"));
    Dialogs.AnswerPath(Out.filePath(QStringLiteral("trois.eml")));
    // The fixture fails "BAD" with 500; no file is written at the answered path.
    Window->SaveMessageAsEml(QStringLiteral("BAD"));
    EXPECT_FALSE(QFile::exists(Out.filePath(QStringLiteral("trois.eml"))));
    EXPECT_EQ(LogCount(QStringLiteral("Erreur enregistrement email : ")), 1);

    // Without any selected line or account.
    Window->tvMailboxes->setCurrentItem(nullptr);
    // With neither a line nor an account selected, the context action only logs its prompt.
    Window->miSaveMessageCtx->trigger(); // the list's context item
    EXPECT_EQ(LogCount(QStringLiteral("Selectionne un message.")), 1);
}

} // namespace
