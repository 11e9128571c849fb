// Message search and the IMAP attachment scan with scripted sessions: the
// work routines alone (batches, progress texts, what is asked of the server),
// then in the main window with background jobs run on a thread of their own
// while the user-interface thread answers their progress reports.

#include "HeldJobs.h"
#include "MainWindowFixture.h"
#include "NavTestHelpers.h"
#include "QtTestApp.h"
#include "SearchSession.h"
#include "EwsClient.h"
#include "uImapAttachScan.h"
#include "uMessageSearch.h"

#include <QCheckBox>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>


// Tests message search and the IMAP attachment scan against scripted TSearchSession objects. The
// first tests call RunImapSearch and RunImapAttachScan directly on a session marked as logged in.
// They record the reports and check the batch sizes, the status texts and the flag requests the
// session received. The window tests replace CreateImapClient so that each background job gets a
// scripted spare session, reachable through Spares. A held job starts only when RunJob runs it on
// another thread. Hooks such as OnLight and OnFlags use OnUi to read or change the window partway
// through a run. Script must run before any session is created, because each session copies Hits,
// UidValidity and Sizes when it is built.
TOLV_QT_TEST_APPLICATION();

namespace {

// Account address for the main session, and the mailbox part of every attachment-cache prefix
// built with ImapAttachPrefix.
const QString kBox = QStringLiteral("demo@tolvane.test");

// Returns the decimal strings from AFrom to ATo inclusive, used as message UIDs; for example
// Range(1, 3) gives "1", "2", "3", and the list is empty when AFrom is greater than ATo.
QStringList Range(int AFrom, int ATo)
{
    QStringList out;
    for (int n = AFrom; n <= ATo; ++n)
        out << QString::number(n);
    return out;
}

// ---- The search's work alone ----

struct TSearchRun
{
    // Statuses and Shown are appended together, only for reports with ShowRows set, so the same
    // index in both refers to the same report.
    QStringList Statuses;
    QList<int> Shown;
    // Counts the reports whose Flags is non-empty; a report can show rows and carry flags at once.
    int FlagReports = 0;
};

// Marks the session as logged in before the run, then records every report. The first callback
// always returns true, and the tests expect every run made with it to go to the end.
TSearchRun RunSearch(TSearchSession &ASession, TImapSearchJob &AJob)
{
    TSearchRun run;
    ASession.SetLoggedIn(true);
    RunImapSearch(ASession, AJob, [] { return true; }, [&](const TImapSearchReport &r) {
        if (r.ShowRows) {
            run.Statuses << r.Status;
            run.Shown << int(r.Shown.size());
        }
        run.FlagReports += r.Flags.isEmpty() ? 0 : 1;
    });
    return run;
}

// The prefix comes from kBox and the folder, and KnownFlagsStructureFirstAndNoUidValidity uses the
// same prefix to build the keys of remembered answers.
TImapSearchJob SearchJob()
{
    TImapSearchJob job;
    job.Folder = QStringLiteral("INBOX");
    job.Query = QStringLiteral("devis");
    job.Prefix = ImapAttachPrefix(kBox, job.Folder);
    return job;
}

TEST(ImapSearchWork, HitsComeNewestFirstInGrowingBatchesThenTheirAttachmentFlags)
{
    TSearchSession session;
    session.Hits = Range(1, 230);
    TImapSearchJob job = SearchJob();
    const TSearchRun run = RunSearch(session, job);

    // Header batches grow: 25, then 50, then 100, then the remaining 55, which adds up to 230; the
    // statuses below show the running totals 25, 75 and 175.
    EXPECT_EQ(session.LightSets, (QList<int>{25, 50, 100, 55}));
    EXPECT_TRUE(session.StructureSets.isEmpty());
    ASSERT_GE(run.Statuses.size(), 4);
    EXPECT_EQ(run.Statuses.mid(0, 4), (QStringList{"Recherche : 25 / 230...", "Recherche : 75 / 230...",
                                                    "Recherche : 175 / 230...", "230 message(s) - pièces jointes..."}));
    EXPECT_EQ(run.Shown.mid(0, 4), (QList<int>{25, 75, 175, 230}));
    EXPECT_EQ(job.Found, 230);
    ASSERT_EQ(job.Headers.size(), 230);
    // The newest 25 UIDs are 230 down to 206, and the batch is stored with 206 first.
    EXPECT_EQ(job.Headers.first().Uid, "206") << "the first batch holds the newest 25";

    // Flags: every hit once, 25 per request; the messages that have one say so.
    ASSERT_EQ(session.FlagSets.size(), 10);
    // 230 hits at 25 per request make nine full requests and a last one of 5, so ten in all.
    EXPECT_EQ(session.FlagSets.first().size(), 25);
    EXPECT_EQ(session.FlagSets.last().size(), 5);
    int withAttachment = 0;
    for (const TImapMessageHeader &h : job.Headers) {
        EXPECT_EQ(h.HasAttachment, TSearchSession::HasAttachment(h.Uid)) << h.Uid.toStdString();
        withAttachment += h.HasAttachment ? 1 : 0;
    }
    // 76 is the number of UIDs from 1 to 230 for which TSearchSession::HasAttachment answers true.
    EXPECT_EQ(withAttachment, 76);
    // One report carrying flags for each of the ten flag requests.
    EXPECT_EQ(run.FlagReports, 10);
}

TEST(ImapSearchWork, KnownFlagsStructureFirstAndNoUidValidity)
{
    struct TCase
    {
        const char *Name;
        bool StructureFirst;
        bool AllKnown;
        const char *UidValidity;
        // How many flag requests the session should receive; 30 hits need two (25 and 5) when
        // nothing is known.
        int FlagRequests;
        int FlagOnlyReports; // reports that carry flags but no rows
    };
    const TCase cases[] = {
        // The attachment filter needs the structure with the headers: no flag pass.
        {"structure first", true, false, "77", 0, 0},
        // Remembered answers are used and not asked again.
        {"all known", false, true, "77", 0, 0},
        // Without UIDVALIDITY nothing remembered counts and nothing is to be kept.
        {"no uidvalidity", false, true, "", 2, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TSearchSession session;
        session.Hits = Range(1, 30);
        session.UidValidity = QString::fromLatin1(c.UidValidity);
        TImapSearchJob job = SearchJob();
        job.NeedStructureFirst = c.StructureFirst;
        if (c.AllKnown)
            for (const QString &uid : session.Hits)
                job.Known.insert(ImapAttachKeyBase(job.Prefix, QStringLiteral("77")) + uid,
                                 TSearchSession::HasAttachment(uid));
        const TSearchRun run = RunSearch(session, job);
        EXPECT_EQ(session.FlagSets.size(), c.FlagRequests);
        // 30 hits make header batches of 25 and 5. When the structure is needed first, these
        // batches are recorded in StructureSets instead of LightSets.
        EXPECT_EQ(c.StructureFirst ? session.StructureSets : session.LightSets, (QList<int>{25, 5}));
        for (const TImapMessageHeader &h : job.Headers)
            EXPECT_EQ(h.HasAttachment, TSearchSession::HasAttachment(h.Uid)) << h.Uid.toStdString();
        // The attachment-phase status appears only when headers came without their structure.
        EXPECT_EQ(run.Statuses.contains("30 message(s) - pièces jointes..."), !c.StructureFirst);
    }
}

// ---- The scan's work alone ----

TEST(ImapAttachScanWork, ExaminesTheNewestThousandTwentyFivePerRequest)
{
    TSearchSession session;
    session.SetLoggedIn(true);
    session.Sizes.insert("INBOX", 1200);
    TImapAttachScanJob job;
    job.Folder = "INBOX";
    job.Prefix = ImapAttachPrefix(kBox, "INBOX");
    QList<int> done;
    RunImapAttachScan(session, job, [] { return true; }, [&](const TImapAttachScanReport &r) {
        done << r.Done;
        EXPECT_EQ(r.Total, 1000);
    });
    // The newest 1000 of 1200 UIDs, 1200 down to 201, at 25 per request, make 40 requests; Total
    // stays 1000 in every report.
    ASSERT_EQ(session.FlagSets.size(), 40);
    EXPECT_EQ(session.FlagSets.first().first(), "1200");
    EXPECT_EQ(session.FlagSets.last().last(), "201");
    EXPECT_EQ(done.size(), 40);
    EXPECT_EQ(done.last(), 1000);
    // Truncated, because the folder holds 200 more messages than the scan examined.
    EXPECT_TRUE(job.Truncated);
    EXPECT_EQ(job.FinalUids.size(), 334);
    EXPECT_EQ(job.FinalUids.first(), "1200");
    // The first page's headers, ascending; fetched page by page as matches came.
    ASSERT_EQ(job.FinalHeaders.size(), 25);
    EXPECT_EQ(job.FinalHeaders.first().Uid, "1128");
    EXPECT_EQ(job.FinalHeaders.last().Uid, "1200");
}

// ---- In the main window ----

class SearchWindowTest : public MainWindowTest
{
protected:
    // Sets the page size to 25 before the window is created. Each client made through
    // CreateImapClient is a scripted TSearchSession: the returned unique_ptr takes ownership, and
    // Spares keeps only a raw pointer. The main account's session is added after Create, and the
    // search account list is filled once that account is selected.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        AppSettings::MessagesPageSize = 25;
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateImapClient = [this](const TImapAccountConfig &) {
                auto spare = std::make_unique<TSearchSession>();
                Script(*spare);
                Spares.append(spare.get());
                return std::unique_ptr<TImapClient>(std::move(spare));
            };
        };
        Create();
        Entry = AddAccount(kBox, Session);
        SelectAccountNode(*Window, Entry);
        Window->FillSearchMailboxes();
    }
    void TearDown() override
    {
        // The page rows are cleared only when a window exists, before the base teardown runs.
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }

    // Builds an IMAP password account. Its scripted session is owned by the entry, and the entry
    // is owned by FMailboxes. The returned pointer and ASession stay valid as long as the window
    // state keeps the entry.
    TMailboxEntry *AddAccount(const QString &AEmail, TSearchSession *&ASession)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->TenantName = QStringLiteral("IMAP");
        entry->DisplayLabel = MailboxDisplayLabel("IMAP", "Demo", AEmail);
        TImapAccountConfig account;
        account.EmailAddress = AEmail;
        account.AuthType = QStringLiteral("password");
        entry->ImapAccount = account;
        auto session = std::make_unique<TSearchSession>();
        Script(*session);
        ASession = session.get();
        entry->ImapClient = std::move(session);
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // What every session of the test answers (set before the sessions exist).
    void Script(TSearchSession &ASession)
    {
        ASession.Hits = Hits;
        ASession.UidValidity = UidValidity;
        ASession.Sizes = Sizes;
    }

    // Pump lets the folder load finish before the test looks at the rows.
    void OpenFolder(const QString &AFolder, const QString &ALabel)
    {
        Window->LoadImapFolder(AFolder, ALabel);
        Pump();
    }
    // Goes through the same text box and button as the user would, so the guards and the trimming
    // of the term are exercised.
    void Search(const QString &ATerm)
    {
        Window->edtSearch->setText(ATerm);
        Window->btnSearchClick();
    }
    // Runs the next held job on a thread while this thread answers its
    // reports, then its completion.
    void RunJob() { RunHeldJobAnswering(Fakes); }
    // Runs AAction on the user-interface thread from a worker's hook.
    void OnUi(std::function<void()> AAction) { CallOnThreadAndWait(Window.get(), std::move(AAction)); }
    // Subjects of the rows on the current page, in display order.
    QStringList Subjects() const { return PageSubjects(Window->State().FCurrentPageRows); }
    int AttachCacheSize() const { return int(Window->State().FImapAttachCache.size()); }

    QStringList Hits;
    // Default "77", so remembered attachment answers are kept unless a test empties it.
    QString UidValidity = QStringLiteral("77");
    QHash<QString, int> Sizes;
    TMailboxEntry *Entry = nullptr;
    TSearchSession *Session = nullptr;
    // Pointers to the sessions made through CreateImapClient, in creation order. The jobs own
    // these sessions, so the list owns none of them.
    QList<TSearchSession *> Spares;
};

TEST_F(SearchWindowTest, BackgroundSearchShowsHitsAsTheyArrive)
{
    Hits = Range(1, 230);
    Script(*Session);
    OpenFolder("INBOX", "Boîte");
    // The padded term is trimmed: the label and the server query both show just "devis".
    Search("  devis ");
    EXPECT_TRUE(State().FIsSearchMode);
    EXPECT_EQ(Window->lblPageInfo->text(), "Recherche en cours...");
    EXPECT_EQ(State().FCurrentFolderLabel, "Recherche : \"devis\" (dossier \"Boîte\")");
    EXPECT_TRUE(Subjects().isEmpty());
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    ASSERT_EQ(Spares.size(), 1);

    QString midLabel;
    int midRows = -1;
    // Runs on the worker thread as the second header batch is requested. At that point only the
    // first 25 rows should be on the window.
    Spares[0]->OnLight = [&](int n) {
        if (n == 2)
            OnUi([&] {
                midLabel = Window->lblPageInfo->text();
                midRows = int(State().FCurrentPageRows.size());
            });
    };
    RunJob();
    EXPECT_EQ(midLabel, "Recherche : 25 / 230...");
    EXPECT_EQ(midRows, 25);
    EXPECT_EQ(Spares[0]->FastQueries, QStringList{"devis"}) << "subject or sender by default";

    const QStringList subjects = Subjects();
    ASSERT_EQ(subjects.size(), 230);
    EXPECT_EQ(subjects.first(), "INBOX 230");
    // After the last batch the label returns to the ordinary page text for 230 rows.
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(230, false));
    EXPECT_EQ(LogCount("230 message(s) trouvé(s) - recherche IMAP \"devis\" (dossier \"Boîte\")."), 1);
    int withAttachment = 0;
    for (const TMessageRow &r : State().FCurrentPageRows)
        withAttachment += r.HasAttachment ? 1 : 0;
    EXPECT_EQ(withAttachment, 76);
    // One cache entry per hit, because UIDVALIDITY "77" allows the answers to be kept.
    EXPECT_EQ(AttachCacheSize(), 230);
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);

    // The same search again: the flags are remembered.
    Search("devis");
    // The second search reuses the same spare session, so an unchanged count of ten shows that
    // every flag came from the cache.
    RunJob();
    EXPECT_EQ(Spares[0]->FlagSets.size(), 10) << "no new flag request";
    EXPECT_EQ(Subjects().size(), 230);

    // The screenshot is taken only when TOLV_SCREENSHOT_DIR is set. The loop waits at most 50
    // times 20 ms for the resize to take effect.
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        Window->pcRibbon->setCurrentWidget(Window->tsRibbonSearch);
        Window->show();
        Window->resize(1280, 820);
        for (int i = 0; i < 50 && Window->width() != 1280; ++i)
            QTest::qWait(20);
        EXPECT_TRUE(Window->grab().save(QDir(dir).filePath(QStringLiteral("message_search.png"))));
    }
}

TEST_F(SearchWindowTest, OpeningAnotherFolderStopsTheSearchBeforeItsNextBatch)
{
    Hits = Range(1, 230);
    Script(*Session);
    OpenFolder("INBOX", "Boîte");
    Search("devis");
    ASSERT_EQ(Spares.size(), 1);
    Spares[0]->OnLight = [&](int n) {
        if (n == 2)
            OnUi([&] { Window->LoadImapFolder("Autre", "Autre"); });
    };
    RunJob();
    EXPECT_EQ(Spares[0]->LightSets, (QList<int>{25, 50})) << "no third batch";
    EXPECT_TRUE(Spares[0]->FlagSets.isEmpty());
    EXPECT_FALSE(State().FIsSearchMode);
    EXPECT_EQ(Subjects(), (QStringList{"Autre 3", "Autre 2", "Autre 1"}));
    EXPECT_EQ(LogCount("trouvé(s)"), 0);
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(3, false));
}

TEST_F(SearchWindowTest, WithoutUidValidityFlagsAreAskedEveryTime)
{
    // The first pass uses validity "77" and the second an empty one. Each pass clears the cache
    // and rescripts the main session and the existing spares, so the second pass starts clean.
    for (const QString &validity : {QStringLiteral("77"), QString()}) {
        SCOPED_TRACE(validity.toStdString());
        Hits = Range(1, 30);
        UidValidity = validity;
        State().FImapAttachCache.clear();
        Script(*Session);
        for (TSearchSession *spare : Spares)
            Script(*spare);
        OpenFolder("INBOX", "Boîte");
        Search("devis");
        RunJob();
        Search("devis");
        RunJob();
        const int requests = int(Spares[0]->FlagSets.size());
        Spares[0]->FlagSets.clear();
        // With validity, only the first search asks (25 and 5), which makes 2 requests. Without
        // it, both searches ask, which makes 4.
        EXPECT_EQ(requests, validity.isEmpty() ? 4 : 2);
        EXPECT_EQ(AttachCacheSize(), validity.isEmpty() ? 0 : 30);
        EXPECT_EQ(Subjects().size(), 30);
    }
}

TEST_F(SearchWindowTest, SynchronousSearchOnTheMainSession)
{
    // A busy main session, a JMAP account, or every folder of the account.
    struct TCase
    {
        const char *Name;
        bool Busy;
        bool Jmap;
        QString Folder;
    };
    // Each case is expected to search at once on the main session, so no job is held.
    const TCase cases[] = {{"busy", true, false, "INBOX"}, {"jmap", false, true, "INBOX"}, {"all folders", false, false, ""}};
    Hits = {"2", "5"};
    Script(*Session);
    Session->Folders = {{"INBOX", "/", false, false}, {"Archives", "/", true, true}, {"Projets", "/", false, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Entry->ImapOpBusy = c.Busy;
        Entry->IsJmapAccount = c.Jmap;
        State().FCurrentFolderId = c.Folder;
        State().FCurrentFolderLabel = c.Folder;
        Session->TextQueries.clear();
        // With fast search off, the session's TextQueries are used instead of FastQueries.
        Window->chkImapFastSearch->setChecked(false);
        Search("devis");
        EXPECT_TRUE(Fakes.HeldJobs.empty());
        EXPECT_TRUE(State().FIsSearchMode);
        if (c.Folder.isEmpty()) {
            EXPECT_EQ(Session->TextQueries.size(), 2) << "the selectable folders";
            // Newest first across folders; each row names its folder.
            const QStringList subjects = Subjects();
            ASSERT_EQ(subjects.size(), 4);
            // Both folders hold UIDs 2 and 5, and the rows for UID 5 come first whichever folder
            // they belong to.
            EXPECT_TRUE(subjects[0].endsWith(" 5") && subjects[1].endsWith(" 5"));
            QStringList sorted = subjects;
            sorted.sort();
            EXPECT_EQ(sorted, (QStringList{"INBOX 2", "INBOX 5", "Projets 2", "Projets 5"}));
            for (const TMessageRow &r : State().FCurrentPageRows)
                EXPECT_EQ(r.FolderName, r.Subject.section(' ', 0, 0));
        } else {
            EXPECT_EQ(Subjects(), (QStringList{"INBOX 5", "INBOX 2"}));
        }
    }
    // Clears the busy and JMAP settings that the last cases left on the entry.
    Entry->ImapOpBusy = false;
    Entry->IsJmapAccount = false;
}

TEST_F(SearchWindowTest, GuardsOnlyLog)
{
    State().FIsSearchMode = false;
    Search("   ");
    EXPECT_EQ(LogCount("Tape un terme de recherche."), 1);

    // An archive's root folder is never searched as a whole.
    TEwsClient ews("tenant", "client", "secret");
    // Entry points at the local ews, so the pointer is reset further down, before ews goes out of
    // scope.
    Entry->EwsClient = &ews;
    State().FCurrentFolderIsEws = true;
    State().FCurrentFolderId = "archivemsgfolderroot";
    Search("devis");
    EXPECT_EQ(LogCount("Sélectionne un dossier de l'archive avant de rechercher (pas de recherche sur toute "
                       "l'archive)."),
              1);
    Entry->EwsClient = nullptr;
    State().FCurrentFolderIsEws = false;

    // With no account chosen the search only logs, leaves search mode off and starts no job.
    Window->cboSearchMailbox->setCurrentIndex(-1);
    Search("devis");
    EXPECT_EQ(LogCount("Selectionne un compte pour la recherche."), 1);
    EXPECT_FALSE(State().FIsSearchMode);
    EXPECT_TRUE(Fakes.HeldJobs.empty());
}

TEST_F(SearchWindowTest, ClearingTheSearchReopensTheFolder)
{
    Hits = {"1"};
    Script(*Session);
    Window->ResetFolderTree(Entry);
    Window->ApplyImapFolderTree(Entry, {{"INBOX", "/", false, false}, {"Autre", "/", false, false}});
    QTreeWidgetItem *other = nullptr;
    // The tree item is found by the start of its text, because the item text can hold more than
    // the folder name.
    for (int i = 0; i < State().FMailboxRootNode->childCount(); ++i)
        if (State().FMailboxRootNode->child(i)->text(0).startsWith("Autre"))
            other = State().FMailboxRootNode->child(i);
    ASSERT_TRUE(other);
    Window->tvFolders->setCurrentItem(other);
    Pump();
    ASSERT_EQ(Subjects(), (QStringList{"Autre 3", "Autre 2", "Autre 1"}));
    Search("devis");
    RunJob();
    // Only UID 1 is a hit, and it is searched in the selected folder Autre.
    ASSERT_EQ(Subjects(), QStringList{"Autre 1"});

    // Clearing leaves search mode, empties the box and shows the folder's three rows again.
    Window->btnClearSearchClick();
    EXPECT_FALSE(State().FIsSearchMode);
    EXPECT_TRUE(Window->edtSearch->text().isEmpty());
    EXPECT_EQ(Subjects(), (QStringList{"Autre 3", "Autre 2", "Autre 1"}));
}

TEST_F(SearchWindowTest, AnotherAccountIsSearchedInItsInbox)
{
    TSearchSession *otherSession = nullptr;
    // Set before AddAccount, so the new account's session and any spare made later answer with UID
    // 4.
    Hits = {"4"};
    TMailboxEntry *other = AddAccount("autre@tolvane.test", otherSession);
    Window->FillSearchMailboxes();
    EXPECT_EQ(Window->cboSearchMailbox->count(), 2);
    EXPECT_EQ(Window->cboSearchMailbox->currentText(), Entry->DisplayLabel) << "the selected account";
    Window->SelectSearchMailbox(other);
    EXPECT_FALSE(Window->chkImapFastSearch->isHidden());
    // Searching the current folder is disabled for an account other than the one selected in the
    // tree.
    EXPECT_FALSE(Window->chkSearchCurrentFolder->isEnabled());

    OpenFolder("Projets", "Projets");
    Search("devis");
    EXPECT_EQ(State().FCurrentFolderLabel,
              "Recherche : \"devis\" (Boîte de réception, [IMAP] Demo <autre@tolvane.test>)");
    ASSERT_EQ(Spares.size(), 1);
    RunJob();
    // The search goes to INBOX of the chosen account, even though Projets is open.
    EXPECT_EQ(Spares[0]->Selected.last(), "INBOX");
    EXPECT_EQ(Subjects(), QStringList{"INBOX 4"}) << "shown although the tree selects another account";
    ASSERT_EQ(State().FCurrentPageRows.size(), 1);
    EXPECT_EQ(State().FCurrentPageRows.first().Mailbox, other);

    // The account list keeps its choice when refilled.
    Window->FillSearchMailboxes();
    EXPECT_EQ(Window->MessageSearch().ChosenMailbox(), other);
}

// ---- The attachment scan in the main window ----

class AttachScanWindowTest : public SearchWindowTest
{
protected:
    // The tests use choice 1 to keep messages with an attachment, choice 2 to keep those without,
    // and choice 0 to switch the filter off.
    void Filter(int AChoice)
    {
        Window->cboFilterAttach->setCurrentIndex(AChoice);
    }
    // A scan counts as running only while its non-zero sequence number equals the sequence of the
    // current message load.
    bool ScanRuns() { return State().FImapScanSeq != 0 && State().FImapScanSeq == State().FMsgLoadSeq; }
};

TEST_F(AttachScanWindowTest, LargeFolderThenOnlyNewMessages)
{
    Sizes.insert("INBOX", 1200);
    Script(*Session);
    Filter(1);
    OpenFolder("INBOX", "Boîte");
    EXPECT_EQ(Window->lblPageInfo->text(), "Recherche des pièces jointes...");
    EXPECT_TRUE(ScanRuns());
    ASSERT_EQ(Spares.size(), 1);
    QString midLabel;
    QStringList midRows;
    Spares[0]->OnFlags = [&](int n) {
        if (n == 2)
            OnUi([&] {
                midLabel = Window->lblPageInfo->text();
                midRows = Subjects();
            });
    };
    RunJob();
    EXPECT_EQ(midLabel, "Recherche des pièces jointes... 25 / 1000");
    // Nine of the newest 25 UIDs (1200 down to 1176) have an attachment according to the session.
    EXPECT_EQ(midRows.size(), 9) << "the matches of the first batch, shown at once";
    EXPECT_EQ(Spares[0]->FlagSets.size(), 40);
    EXPECT_FALSE(ScanRuns());
    EXPECT_EQ(State().FImapFilteredUids.size(), 334);
    EXPECT_TRUE(State().FImapFilteredTruncated);
    // The "+" marks a truncated result: 334 matches among the 1000 examined.
    EXPECT_TRUE(Window->lblPageInfo->text().endsWith("334+ courriel(s)")) << Window->lblPageInfo->text().toStdString();
    const QStringList subjects = Subjects();
    ASSERT_EQ(subjects.size(), 25);
    EXPECT_EQ(subjects.first(), "INBOX 1200");
    EXPECT_TRUE(Window->btnNextPage->isEnabled());

    // Five messages arrive: the same scan asks only about them.
    Spares[0]->Sizes.insert("INBOX", 1205);
    Spares[0]->FlagSets.clear();
    OpenFolder("INBOX", "Boîte");
    RunJob();
    ASSERT_EQ(Spares[0]->FlagSets.size(), 1);
    // Only the five new UIDs are asked, newest first. UID 1203 then becomes the newest match.
    EXPECT_EQ(Spares[0]->FlagSets[0], (QStringList{"1205", "1204", "1203", "1202", "1201"}));
    EXPECT_EQ(State().FImapFilteredUids.first(), "1203");
}

TEST_F(AttachScanWindowTest, AFolderChangeStopsTheScanAtItsNextBatch)
{
    Sizes.insert("INBOX", 200);
    Script(*Session);
    Filter(1);
    OpenFolder("INBOX", "Boîte");
    ASSERT_EQ(Spares.size(), 1);
    Spares[0]->OnFlags = [&](int n) {
        if (n == 2)
            OnUi([&] {
                Filter(0);
                Window->LoadImapFolder("Autre", "Autre");
            });
    };
    RunJob();
    // The scan stops after its second request of 25. Both answered requests stay in the cache, 50
    // entries in all.
    EXPECT_EQ(Spares[0]->FlagSets.size(), 2);
    EXPECT_EQ(Subjects(), (QStringList{"Autre 3", "Autre 2", "Autre 1"}));
    EXPECT_EQ(Window->lblPageInfo->text(), Window->PageInfoText(3, false));
    EXPECT_EQ(State().FImapScanSeq, 0);
    EXPECT_EQ(AttachCacheSize(), 50) << "the answers learnt stay";
}

TEST_F(AttachScanWindowTest, AutomaticReloadKeepsTheRowsAndReplacesThemOnce)
{
    Sizes.insert("INBOX", 60);
    Script(*Session);
    Filter(1);
    OpenFolder("INBOX", "Boîte");
    RunJob();
    const QStringList before = Subjects();
    ASSERT_EQ(before.size(), 20);
    const int shownBefore = LogCount("chargé(s)");
    EXPECT_GT(shownBefore, 1) << "a first scan shows its first page while it runs";

    Spares[0]->Sizes.insert("INBOX", 90);
    QList<QStringList> during;
    // Every flag request records the rows shown at that moment. The 30 new UIDs (61 to 90) take
    // two requests, 25 and 5.
    Spares[0]->OnFlags = [&](int) { OnUi([&] { during << Subjects(); }); };
    State().FAutoReloadInProgress = true;
    Window->ReloadCurrentView();
    State().FAutoReloadInProgress = false;
    RunJob();
    ASSERT_EQ(during.size(), 2);
    EXPECT_EQ(during[1], before) << "the rows stay during the scan";
    // Exactly one more "chargé(s)" log line, because the rows are replaced once, at the end of the
    // reload.
    EXPECT_EQ(LogCount("chargé(s)"), shownBefore + 1) << "replaced once";
    EXPECT_EQ(Subjects().size(), 25);
    EXPECT_EQ(Subjects().first(), "INBOX 90");
}

TEST_F(AttachScanWindowTest, EachChoiceKeepsExactlyItsAnswers)
{
    Sizes.insert("INBOX", 40);
    Script(*Session);
    // Choice 1 and then choice 2 on the same 40 messages. The expected list holds the UIDs from 40
    // down to 1 that match the choice.
    for (int choice : {1, 2}) {
        SCOPED_TRACE(choice);
        Filter(choice);
        OpenFolder("INBOX", "Boîte");
        RunJob();
        QStringList expected;
        for (int uid = 40; uid >= 1; --uid)
            if (TSearchSession::HasAttachment(QString::number(uid)) == (choice == 1))
                expected << QString::number(uid);
        EXPECT_EQ(State().FImapFilteredUids, expected);
        EXPECT_EQ(Subjects().size(), std::min<qsizetype>(25, expected.size()));
        EXPECT_EQ(Subjects().first(), "INBOX " + expected.first());
    }
    // 40 UIDs take 25 and 15, two requests, all made for choice 1. Choice 2 answers from the
    // cache.
    EXPECT_EQ(Spares[0]->FlagSets.size(), 2) << "the second choice asks nothing new";
}

} // namespace
