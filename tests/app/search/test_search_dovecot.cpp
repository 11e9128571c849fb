// Message search and the attachment scan against a real Dovecot on
// 127.0.0.1: text and subject/sender searches in the background (terms with
// quotes or line breaks stay text), the synchronous search of every folder
// with one folder failing, and the attachment filter on messages with an
// attached file, an inline image only, or no part at all.

#include "DovecotServer.h"
#include "HeldJobs.h"
#include "MainWindowFixture.h"
#include "NavTestHelpers.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uAppSettings.h"
#include "uImapAttachScan.h"
#include "uMessageSearch.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeWidget>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>


// Runs the window's message search and attachment scan against a Dovecot server created once for
// the suite and shared by every test. Each SetUp empties the user's mailbox, has every IMAP client
// the window asks for be a new TGhostFolderSession on that server, then registers and selects one
// TLS account. Background searches and scans wait as held jobs, so each test seeds messages,
// triggers the UI action, drains the jobs with RunJobs, and checks page rows, labels, caches and
// the log. Because of the ghost session, a search of the whole account always meets one folder the
// server lacks.
TOLV_QT_TEST_APPLICATION();

// Lets GoogleTest print QString values as quoted text in failure messages instead of as raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kUser = QStringLiteral("alice");
const QString kAddress = QStringLiteral("alice@example.org");

// The two-argument arg fills %1 and %2 at once, so the padded minute then takes %3 and the body
// %4; for example, AMinute 3 gives a Date of 10:03, so messages sort by their minute.
QByteArray Plain(const QString &AFrom, const QString &ASubject, const QString &ABody, int AMinute)
{
    return QStringLiteral("From: %1\r\nTo: alice@example.org\r\nSubject: %2\r\n"
                          "Date: Tue, 1 Jul 2025 10:%3:00 +0200\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%4\r\n")
        .arg(AFrom, ASubject)
        .arg(AMinute, 2, 10, QLatin1Char('0'))
        .arg(ABody)
        .toUtf8();
}

// Builds a two-part message (an HTML part, then ASecondPart's headers over a short base64 body),
// with AType choosing mixed or related; the Date minute is 10 + AMinute, so 1 gives 11:11, later
// than every Plain message at 10:xx.
QByteArray WithParts(const QString &ASubject, const QByteArray &AType, const QByteArray &ASecondPart, int AMinute)
{
    return "From: bob@example.org\r\nTo: alice@example.org\r\nSubject: " + ASubject.toUtf8() +
           "\r\nDate: Tue, 1 Jul 2025 11:" + QByteArray::number(10 + AMinute) +
           ":00 +0200\r\nMIME-Version: 1.0\r\nContent-Type: " + AType +
           "; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Bonjour</p>\r\n--b1\r\n" +
           ASecondPart + "\r\n\r\nAAAA\r\n--b1--\r\n";
}

// A session whose folder list holds one folder more than the server has.
class TGhostFolderSession : public TImapClient
{
public:
    using TImapClient::TImapClient;
    // The server's real folders come first, then a folder that does not exist on the server, so
    // any walk over all folders fails on exactly that one.
    QList<TImapFolder> ListFolders() override
    {
        QList<TImapFolder> folders = TImapClient::ListFolders();
        folders.append({QStringLiteral("Fantome"), QStringLiteral("/"), false, false});
        return folders;
    }
};

class SearchDovecotTest : public MainWindowTest
{
protected:
    // Kept in static pointers and deleted in reverse order at suite end; SetUp resets the mailbox
    // so that tests never see each other's messages.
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
        FImap->Reset(kUser);
        AppSettings::MessagesPageSize = 25;
        // The config is ignored: every client the window creates, for any account, is a fresh
        // ghost-folder session on the test server.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateImapClient = [this](const TImapAccountConfig &) { return Session(); };
        };
        Create();
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = kAddress;
        entry->TenantName = QStringLiteral("IMAP");
        entry->DisplayLabel = MailboxDisplayLabel("IMAP", "Alice", kAddress);
        TImapAccountConfig account;
        account.EmailAddress = kAddress;
        account.Login = kUser;
        account.Password = FImap->PasswordOf(kUser);
        account.ImapHost = FImap->Host();
        account.ImapPort = FImap->ImapsPort();
        account.ImapUseTls = true;
        account.AuthType = QStringLiteral("password");
        entry->ImapAccount = account;
        entry->ImapClient = Session();
        // The raw pointer stays usable after ownership moves into FMailboxes, for as long as the
        // window state keeps the entry.
        Entry = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        SelectAccountNode(*Window, Entry);
        // Called after the entry is added, so the search's mailbox choice includes it.
        Window->FillSearchMailboxes();
    }
    void TearDown() override
    {
        // Only when the window exists, since SetUp can stop before Create.
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }

    std::unique_ptr<TImapClient> Session() const
    {
        // Each call opens a separate TLS connection on the IMAPS port as kUser.
        return std::make_unique<TGhostFolderSession>(FImap->Host(), quint16(FImap->ImapsPort()), true, false, kUser,
                                                     FImap->PasswordOf(kUser));
    }
    // Runs the held jobs on a thread each while this thread answers their
    // progress reports, then their completions.
    void RunJobs()
    {
        // Loops until the queue is empty, so jobs queued while earlier ones complete are run too.
        while (!Fakes.HeldJobs.empty())
            RunHeldJobAnswering(Fakes);
    }
    QStringList Subjects() const
    {
        // Sorted so the comparisons do not depend on the order the server returns hits in.
        QStringList s = PageSubjects(Window->State().FCurrentPageRows);
        s.sort();
        return s;
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    TMailboxEntry *Entry = nullptr;
};

TestPki::ScopedTrust *SearchDovecotTest::FTrust = nullptr;
DovecotServer *SearchDovecotTest::FImap = nullptr;

TEST_F(SearchDovecotTest, TextAndSubjectOrSenderSearchesInTheBackground)
{
    FImap->SeedMany(kUser, "INBOX",
                    {Plain("Bob <bob@example.org>", "Devis cuisine", "Voici le chiffrage.", 1),
                     Plain("Devis Express <contact@devis-express.test>", "Votre demande", "Merci.", 2),
                     Plain("Carol <carol@example.org>", "Réunion", "Le devis suit demain.", 3),
                     Plain("Dan <dan@example.org>", "Offre \"spéciale\"", "Rien.", 4),
                     Plain("Eve <eve@example.org>", "Sans rapport", "Rien.", 5)});
    Window->LoadImapFolder("INBOX", "Boîte de réception");
    // All five fit on one page, since the page size is 25.
    ASSERT_EQ(State().FCurrentPageRows.size(), 5);

    struct TCase
    {
        const char *Term;
        bool Fast;
        QStringList Expected;
    };
    // "devis" is in the subject of Bob's message, the sender of the second and only the body of
    // Carol's: the fast search finds the first two, the full search adds Carol's.
    const TCase cases[] = {
        {"devis", true, {"Devis cuisine", "Votre demande"}},
        {"devis", false, {"Devis cuisine", "Réunion", "Votre demande"}},
        // A quote is part of the text searched, never IMAP syntax.
        {"\"spéciale\"", true, {"Offre \"spéciale\""}},
        {"x\" OR ALL \"", false, {}},
        // Line breaks never start another command.
        {"devis\r\nA1 LOGOUT", false, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Term);
        Window->chkImapFastSearch->setChecked(c.Fast);
        Window->edtSearch->setText(QString::fromUtf8(c.Term));
        Window->btnSearchClick();
        // Each search makes exactly one held job.
        ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "on the account's runner";
        RunJobs();
        EXPECT_EQ(Subjects(), c.Expected);
        EXPECT_TRUE(State().FIsSearchMode);
        EXPECT_EQ(LogCount("Erreur recherche IMAP"), 0);
    }
    // Every hit's attachment answer is remembered under the folder's UIDVALIDITY.
    EXPECT_EQ(State().FImapAttachCache.size(), 4);
    // Across the cases, four distinct messages were hits (the three "devis" messages and the
    // quoted offer; the last two cases find none), hence four entries, each keyed under this
    // account's INBOX prefix.
    for (auto it = State().FImapAttachCache.cbegin(); it != State().FImapAttachCache.cend(); ++it)
        EXPECT_TRUE(it.key().startsWith(ImapAttachPrefix(kAddress, "INBOX"))) << it.key().toStdString();
}

TEST_F(SearchDovecotTest, EveryFolderOnTheMainSessionWithOneFolderFailing)
{
    FImap->SeedMany(kUser, "INBOX", {Plain("Bob <bob@example.org>", "Devis A", "x", 1)});
    FImap->CreateFolder(kUser, "Projets");
    FImap->SeedMany(kUser, "Projets",
                    {Plain("Bob <bob@example.org>", "Devis B", "x", 2), Plain("Bob <bob@example.org>", "Autre", "x", 3)});
    // Called directly with the whole-account scope rather than through the button; it must finish
    // before returning, leaving no held job behind.
    Window->MessageSearch().ExecuteImapSearch(Entry, "devis", QString(), "tout le compte", true);
    EXPECT_TRUE(Fakes.HeldJobs.empty()) << "synchronous";
    EXPECT_EQ(Subjects(), (QStringList{"Devis A", "Devis B"}));
    for (const TMessageRow &r : State().FCurrentPageRows)
        EXPECT_EQ(r.FolderName, r.Subject == "Devis A" ? "INBOX" : "Projets");
    // The ghost folder fails once and is logged, while the two real folders are still searched.
    EXPECT_EQ(LogCount("Erreur recherche IMAP dans le dossier \"Fantome\" : "), 1);
    EXPECT_EQ(LogCount("2 message(s) trouvé(s) - recherche IMAP \"devis\" (tout le compte). 1 dossier(s) en échec "
                       "(ignoré(s))."),
              1);
    EXPECT_EQ(State().FCurrentFolderLabel, "Recherche : \"devis\" (tout le compte)");
}

TEST_F(SearchDovecotTest, AttachmentFilterOnASmallFolder)
{
    FImap->SeedMany(kUser, "INBOX",
                    {Plain("Bob <bob@example.org>", "Texte seul", "x", 1),
                     WithParts("Avec PDF", "multipart/mixed",
                               "Content-Type: application/pdf; name=\"devis.pdf\"\r\n"
                               "Content-Disposition: attachment; filename=\"devis.pdf\"\r\n"
                               "Content-Transfer-Encoding: base64",
                               1),
                     WithParts("Image en ligne", "multipart/related",
                               "Content-Type: image/png\r\nContent-ID: <logo>\r\n"
                               "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64",
                               2)});
    struct TCase
    {
        int Choice;
        QStringList Expected;
    };
    // Going by the expected subjects, choice 1 keeps only the message with the attached PDF, and
    // choice 2 keeps the inline-image message and the text-only one.
    const TCase cases[] = {{1, {"Avec PDF"}}, {2, {"Image en ligne", "Texte seul"}}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Choice);
        Window->cboFilterAttach->setCurrentIndex(c.Choice);
        // Reloading the folder with a filter chosen queues one scan job instead of showing the
        // rows at once.
        Window->LoadImapFolder("INBOX", "Boîte de réception");
        ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "the scan runs on the account's runner";
        RunJobs();
        EXPECT_EQ(Subjects(), c.Expected);
        EXPECT_EQ(State().FImapFilteredUids.size(), c.Expected.size());
        EXPECT_EQ(State().FImapScanSeq, 0);
        EXPECT_EQ(LogCount("Erreur recherche des pièces jointes"), 0);
    }
    // After the first choice the cache holds an answer for each of the three messages, so the
    // second scan adds none.
    EXPECT_EQ(State().FImapAttachCache.size(), 3) << "the second choice used the answers of the first";
}

// A hit deleted and put back by "Annuler": the search runs again and the hit
// is back in its place, the count with it; the folder shown after the search
// has it in its date's place too, though the server now gives it last.
TEST_F(SearchDovecotTest, AHitDeletedThenPutBackTakesItsPlaceAgain)
{
    // Each item carries the \Seen flag and an internal date that matches its Date header, so
    // "Devis n" is at 10:0n and "Autre", at 10:10, is the newest.
    QList<DovecotSeedItem> items;
    for (int n = 1; n <= 9; ++n)
        items.append({Plain("Bob <bob@example.org>", QStringLiteral("Devis %1").arg(n), "x", n), {"\\Seen"},
                      QStringLiteral("01-Jul-2025 10:%1:00 +0200").arg(n, 2, 10, QLatin1Char('0'))});
    items.append({Plain("Bob <bob@example.org>", "Autre", "x", 10), {"\\Seen"}, "01-Jul-2025 10:10:00 +0200"});
    FImap->SeedItems(kUser, "INBOX", items);
    Window->ResetFolderTree(Entry);
    Window->ApplyImapFolderTree(Entry, {{"INBOX", "/", false, false}, {"Trash", "/", false, false}});
    QTreeWidgetItem *inbox = nullptr;
    // Matches either the raw name or a display label starting with "Bo"; if both match, the last
    // one wins.
    for (int i = 0; i < State().FMailboxRootNode->childCount(); ++i)
        if (State().FMailboxRootNode->child(i)->text(0).startsWith("INBOX")
            || State().FMailboxRootNode->child(i)->text(0).startsWith("Bo"))
            inbox = State().FMailboxRootNode->child(i);
    ASSERT_TRUE(inbox);
    // Selecting the node loads the folder through a held job.
    Window->tvFolders->setCurrentItem(inbox);
    RunJobs();
    const QString folderLabel = State().FCurrentFolderLabel;
    // Reads the subjects from the view's model in display order, not from FCurrentPageRows.
    const auto lines = [this] {
        QStringList subjects;
        const TMessageListModel *model = Window->lvMessages->Model();
        for (int line = 0; line < model->LineCount(); ++line)
            subjects << model->RowAt(line).Subject;
        return subjects;
    };
    QStringList hits;
    for (int n = 9; n >= 1; --n)
        hits << QStringLiteral("Devis %1").arg(n);
    // Newest first: "Autre" at 10:10, then "Devis 9" down to "Devis 1".
    ASSERT_EQ(lines(), QStringList{"Autre"} + hits);

    Window->chkImapFastSearch->setChecked(true);
    Window->edtSearch->setText("devis");
    Window->btnSearchClick();
    RunJobs();
    ASSERT_EQ(lines(), hits);
    const QString searchLabel = State().FCurrentFolderLabel;
    EXPECT_EQ(searchLabel, QStringLiteral("Recherche : \"devis\" (dossier \"%1\")").arg(folderLabel));
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(9, false));

    // Deleted: the hit leaves, and the count with it.
    TMessageListView *view = Window->lvMessages;
    // The view shows exactly hits, so a subject's index in hits is also its line in the view.
    view->selectionModel()->select(view->Model()->index(hits.indexOf("Devis 5"), 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The confirmation answer is queued before the delete that asks for it.
    Dialogs.AnswerResult(mrYes);
    Window->tbDeleteClick();
    RunJobs();
    QStringList without = hits;
    without.removeAll("Devis 5");
    EXPECT_EQ(lines(), without);
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(8, false));
    ASSERT_TRUE(Window->btnUndo->isVisibleTo(Window.get()));

    // Put back: among the hits again, in its place, counted.
    Window->btnUndo->click();
    // The restore is logged at the click, before the held jobs that rerun the search are run.
    EXPECT_EQ(LogCount("1 message(s) restaure(s). 0 erreur(s)."), 1);
    RunJobs();
    EXPECT_TRUE(State().FIsSearchMode);
    EXPECT_EQ(lines(), hits);
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(9, false));
    EXPECT_EQ(State().FCurrentFolderLabel, searchLabel) << "the search of before, not a search in a search";

    // The folder after the search: in its date's place, on screen and in the
    // first page kept for the folder.
    Window->btnClearSearchClick();
    RunJobs();
    EXPECT_FALSE(State().FIsSearchMode);
    EXPECT_EQ(lines(), QStringList{"Autre"} + hits);
    QString folder;
    // ListCacheKey also fills folder; only the key is used here.
    const QString key = Window->ListCacheKey(Entry, "INBOX", folder);
    ASSERT_TRUE(State().FListCache.contains(key));
    EXPECT_EQ(PageSubjects(State().FListCache.value(key).Rows), QStringList{"Autre"} + hits);
}

} // namespace
