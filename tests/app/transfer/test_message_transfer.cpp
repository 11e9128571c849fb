// Move and copy of messages in the main window, on in-memory mail sessions
// and a loopback Graph/EWS server: every route between account kinds, what
// travels with a message, partial failures, the guards and the busy marks.
#include "TransferFixture.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "uAppSettings.h"
#include "uDeleteUndo.h"
#include "uMessageBox.h"
#include "uMessageTransferLogic.h"

TOLV_QT_TEST_APPLICATION();

namespace {

// Each kind has a second account of the same type, so routes inside one account and between two
// accounts of the same type are both covered.
enum class TKind { Imap, ImapOther, Graph, GraphOther };

struct TRouteCase
{
    const char *Name;
    TKind Source;
    TKind Dest;
    bool Copy;
};

// Each text is read while the local zone is New York and printed back as Graph UTC text. Fractions
// of a second are dropped, and an offset is applied (09:15+01:00 gives 08:15Z). Text with no
// offset and no zone is UTC, not local time. A zone name applies when there is no offset: Paris in
// July is +2, so 10:00 gives 08:00Z under either its IANA or Windows name. An unknown zone falls
// back to UTC, and an explicit offset wins over the zone name.
TEST(TransferRules, ReceivedTimesReadAsUtc)
{
    // Away from UTC, so that a time read in the machine's zone shows.
    const testenv::ScopedLocalZone zone("America/New_York");
    const struct
    {
        const char *Text, *Zone, *Expected;
    } cases[] = {
        {"2026-11-30T08:15:00Z", "", "2026-11-30T08:15:00Z"},
        {"2026-11-30T08:15:00.1234567Z", "", "2026-11-30T08:15:00Z"},
        {"2026-11-30T09:15:00+01:00", "", "2026-11-30T08:15:00Z"},
        {"2026-11-30T08:15:00", "", "2026-11-30T08:15:00Z"},
        {"2026-07-01T10:00:00.0000000", "Europe/Paris", "2026-07-01T08:00:00Z"},
        {"2026-07-01T10:00:00.0000000", "Romance Standard Time", "2026-07-01T08:00:00Z"},
        {"2026-07-01T10:00:00", "Nowhere/Unknown", "2026-07-01T10:00:00Z"},
        {"2026-07-01T10:00:00+02:00", "Pacific Standard Time", "2026-07-01T08:00:00Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GraphUtcText(IsoTextToUtc(QString::fromLatin1(c.Text), QString::fromLatin1(c.Zone))),
                  QString::fromLatin1(c.Expected))
            << c.Text << " in " << c.Zone;
    // Empty text and text that is not a date both give an invalid time.
    EXPECT_FALSE(IsoTextToUtc(QString()).isValid());
    EXPECT_FALSE(IsoTextToUtc(QStringLiteral("hier")).isValid());
}

// Accounts are created on first request and kept in Accounts. The route loop therefore reuses the
// same four accounts, and the same object serves as source and destination when both kinds match.
class MessageTransferTest : public TransferTest
{
protected:
    TMailboxEntry *Account(TKind AKind)
    {
        if (!Accounts.contains(AKind)) {
            switch (AKind) {
            case TKind::Imap: Accounts[AKind] = AddImap(QStringLiteral("alice")); break;
            case TKind::ImapOther: Accounts[AKind] = AddImap(QStringLiteral("bob"), true); break;
            case TKind::Graph: Accounts[AKind] = AddGraph(QStringLiteral("carla")); break;
            case TKind::GraphOther: Accounts[AKind] = AddGraph(QStringLiteral("dan")); break;
            }
        }
        return Accounts[AKind];
    }
    static bool IsImap(TKind AKind) { return AKind == TKind::Imap || AKind == TKind::ImapOther; }

    // Stores the sample message in the source's inbox and returns its row.
    TMessageRow Seed(TMailboxEntry *ASource)
    {
        if (ASource->IsImapAccount())
            return Row(ASource, StoreImap(ASource), QStringLiteral("INBOX"));
        return Row(ASource, Mail->Add(ASource->Email, QStringLiteral("inbox-id"), kSampleMime, true),
                   QStringLiteral("inbox-id"));
    }
    // The folder the picker is told to return. It matches the folder the checks read back:
    // "Archive" on IMAP, "dest-id" on Graph.
    QString DestFolder(TMailboxEntry *ADest) const
    {
        return ADest->IsImapAccount() ? QStringLiteral("Archive") : QStringLiteral("dest-id");
    }
    // Counts the messages left in the source inbox, so a move can be checked to take exactly one
    // away and a copy to take none.
    int SourceCount(TMailboxEntry *ASource)
    {
        return ASource->IsImapAccount() ? int(Session(ASource).Folders.value("INBOX").size())
                                        : int(Mail->In(ASource->Email, "inbox-id").size());
    }

    QHash<TKind, TMailboxEntry *> Accounts;
};

// Twelve routes cover each pairing of IMAP and Graph, inside one account and across accounts, each
// as a move and as a copy. One message is sent per case, and the case checks the summary line, the
// source count, the search list, undo, the busy marks and what reached the destination.
TEST_F(MessageTransferTest, EveryRouteCarriesTheMessage)
{
    const QList<TRouteCase> cases = {
        {"imap within the account, move", TKind::Imap, TKind::Imap, false},
        {"imap within the account, copy", TKind::Imap, TKind::Imap, true},
        {"imap to another mail account, move", TKind::Imap, TKind::ImapOther, false},
        {"imap to another mail account, copy", TKind::Imap, TKind::ImapOther, true},
        {"imap to microsoft 365, move", TKind::Imap, TKind::Graph, false},
        {"imap to microsoft 365, copy", TKind::Imap, TKind::Graph, true},
        {"microsoft 365 to imap, move", TKind::Graph, TKind::Imap, false},
        {"microsoft 365 to imap, copy", TKind::Graph, TKind::Imap, true},
        {"microsoft 365 within the mailbox, move", TKind::Graph, TKind::Graph, false},
        {"microsoft 365 within the mailbox, copy", TKind::Graph, TKind::Graph, true},
        {"microsoft 365 to another mailbox, move", TKind::Graph, TKind::GraphOther, false},
        {"microsoft 365 to another mailbox, copy", TKind::Graph, TKind::GraphOther, true},
    };
    for (const TRouteCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMailboxEntry *source = Account(c.Source);
        TMailboxEntry *dest = Account(c.Dest);
        const TMessageRow row = Seed(source);
        const int sourceBefore = SourceCount(source);
        // The expected summary for one message sent with no failures. The folder label is
        // "Archive" on IMAP and "Destination" on Graph.
        const QString summary = TransferSummary(1, c.Copy, dest->IsImapAccount() ? "Archive" : "Destination",
                                                dest->DisplayLabel, 0);
        // The log keeps lines from earlier cases, so the check below compares against this count
        // rather than against one.
        const int summariesBefore = LogCount(summary);
        ShowRows(source, {row}, row.ParentFolderId);
        State().FIsSearchMode = State().FIsCrossMailboxSearch = true; // no reload afterwards
        // Fires the undo expiry so that an undo item left by an earlier case is gone before this
        // case counts them.
        Window->DeleteUndo().tmrUndoExpireTimer();
        // Sets the picker's answer before the command opens it.
        Pick(dest, DestFolder(dest));
        Window->DoMoveOrCopySelectedMessages(c.Copy, dest);
        // Jobs are held until RunJobs, so the busy marks can be seen mid-way. The account lock is
        // taken only when the source is IMAP.
        EXPECT_TRUE(State().FMoveOrCopyBusy);
        EXPECT_EQ(source->ImapOpBusy.load(), source->IsImapAccount());
        // Once the held jobs run, every busy mark must be released, on the source and on the
        // destination alike.
        RunJobs();
        EXPECT_FALSE(State().FMoveOrCopyBusy);
        EXPECT_FALSE(source->ImapOpBusy.load());
        EXPECT_FALSE(dest->ImapOpBusy.load());

        EXPECT_EQ(LogCount(summary), summariesBefore + 1);
        EXPECT_EQ(SourceCount(source), c.Copy ? sourceBefore : sourceBefore - 1);
        EXPECT_EQ(State().FCurrentPageRows.size(), c.Copy ? 1 : 0) << "a move leaves the search list";

        const bool sameAccount = source == dest;
        // Undo is offered for moves inside one account only.
        const bool undo = sameAccount && !c.Copy;
        EXPECT_EQ(Window->DeleteUndo().UndoItems().size(), undo ? 1 : 0);
        EXPECT_EQ(Window->lblUndo->isHidden(), !undo);
        if (undo)
            EXPECT_EQ(Window->DeleteUndo().UndoItems().first().OriginalFolderId, row.ParentFolderId);
        // Inside one account only the content and the read and flag state are checked. Keywords
        // and the original internal date are checked only when the message crossed to another
        // account.
        if (dest->IsImapAccount()) {
            auto &archive = Session(dest).Folders["Archive"];
            ASSERT_EQ(archive.size(), 1);
            const TStoredMessage m = archive.takeFirst();
            EXPECT_EQ(m.Mime, kSampleMime);
            EXPECT_TRUE(m.Seen);
            EXPECT_TRUE(m.Flagged);
            if (!sameAccount) {
                // The sample's categories "Rouge" and "Client" arrive as IMAP keywords, in that
                // order, through EncodeCategoryKeyword.
                EXPECT_EQ(m.Keywords, QStringList({TImapClient::EncodeCategoryKeyword("Rouge"),
                                                   TImapClient::EncodeCategoryKeyword("Client")}));
                EXPECT_EQ(m.InternalDate, "30-Nov-2026 08:15:00 +0000");
            }
        } else {
            const QList<TGraphStoredMessage> in = Mail->In(dest->Email, "dest-id");
            ASSERT_EQ(in.size(), 1);
            const TGraphStoredMessage &m = in.first();
            EXPECT_EQ(m.Mime, kSampleMime);
            EXPECT_TRUE(m.IsRead);
            // A flag and categories are checked only when they came from IMAP, where the sample's
            // flag and keywords are read back as a Graph flag and categories.
            if (IsImap(c.Source)) {
                EXPECT_EQ(m.Flag, "flagged");
                EXPECT_EQ(m.Categories, QStringList({"Rouge", "Client"}));
            }
            if (!sameAccount)
                EXPECT_EQ(m.Received, "2026-11-30T08:15:00Z");
        }
        // Tidy up for the next case.
        for (TMailboxEntry *e : {source, dest})
            if (e->IsImapAccount())
                for (auto &f : Session(e).Folders)
                    f.clear();
        Mail->Clear();
        State().FCurrentPageRows.clear();
    }
}

// The destination accepts two appends and then refuses. Of five messages, two land and leave the
// source and three stay. The summary gives 2 done and 3 failed, and each failure logs one error
// line ending in the server's refusal.
TEST_F(MessageTransferTest, DestinationStoppingMidwayLosesNothing)
{
    TMailboxEntry *source = AddImap(QStringLiteral("alice"));
    TMailboxEntry *dest = AddImap(QStringLiteral("bob"));
    TMessageRows rows;
    for (int i = 0; i < 5; ++i)
        rows << Row(source, StoreImap(source), QStringLiteral("INBOX"));
    Session(dest).AppendsBeforeFailure = 2;
    ShowRows(source, rows);
    Pick(dest, QStringLiteral("Archive"));
    // With no account passed, the destination is the one chosen in the picker.
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(Session(dest).Folders["Archive"].size(), 2);
    EXPECT_EQ(Session(source).Folders["INBOX"].size(), 3) << "the messages not copied stay in the source";
    EXPECT_EQ(LogCount(TransferSummary(2, false, "Archive", dest->DisplayLabel, 3)), 1);
    EXPECT_EQ(LogCount("Erreur déplacer message "), 3);
    EXPECT_EQ(LogCount(" : NO quota dépassé"), 3);
}

TEST_F(MessageTransferTest, SourceStaysWhenTheDestinationDoesNotConfirmOrItsRemovalFails)
{
    TMailboxEntry *source = AddImap(QStringLiteral("alice"));
    TMailboxEntry *graph = AddGraph(QStringLiteral("carla"));
    TMailboxEntry *other = AddImap(QStringLiteral("bob"));

    // An import that answers without the new message's id: not confirmed.
    Mail->ImportWithoutId(true);
    ShowRows(source, {Row(source, StoreImap(source), "INBOX")});
    Pick(graph, QStringLiteral("dest-id"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(Session(source).Folders["INBOX"].size(), 1);
    // The summary counts the unconfirmed import as a failure: 0 done and 1 failed.
    EXPECT_EQ(LogCount(TransferSummary(0, false, "Destination", graph->DisplayLabel, 1)), 1);

    // A copy made, then the source's removal refused: a duplicate and a line.
    Mail->ImportWithoutId(false);
    // Graph refuses the removal of this one message. The copy therefore stays at the IMAP
    // destination, the original stays in the Graph inbox, and one error line names the message.
    const QString id = Mail->Add(graph->Email, "inbox-id", kSampleMime);
    Mail->FailOn(QStringLiteral("DELETE messages/") + id);
    ShowRows(graph, {Row(graph, id, "inbox-id")}, "inbox-id");
    Pick(other, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(Session(other).Folders["Archive"].size(), 1);
    EXPECT_EQ(Mail->In(graph->Email, "inbox-id").size(), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Erreur déplacer message %1 : ").arg(id)), 1);
}

// The source's removal stalls after the copy was made: the move says the
// message is copied but still in the source; moved again, the copy already
// at the destination is found and only the source goes. A message that only
// shares the id (other bytes) is copied; a copy is always made anew.
TEST_F(MessageTransferTest, AMoveRunAgainAfterItsRemovalFailedCopiesNothingTwice)
{
    TMailboxEntry *source = AddImap(QStringLiteral("alice"));
    TMailboxEntry *dest = AddImap(QStringLiteral("bob"));
    const QString uid = StoreImap(source);
    // 0 makes the first removal fail. The source message is marked deleted but not taken out of
    // the folder, which is why one message is still counted below.
    Session(source).DeletesBeforeFailure = 0;
    ShowRows(source, {Row(source, uid, "INBOX")});
    Pick(dest, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(Session(dest).Folders["Archive"].size(), 1);
    ASSERT_EQ(Session(source).Folders["INBOX"].size(), 1);
    EXPECT_TRUE(Session(source).Folders["INBOX"].first().Deleted);
    EXPECT_EQ(LogCount(QStringLiteral("Erreur déplacer message %1 : copié, mais pas retiré de la source : ").arg(uid)), 1)
        << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(LogCount(TransferSummary(0, false, "Archive", dest->DisplayLabel, 1)), 1);

    // -1 lets every removal through, as the second run shows.
    Session(source).DeletesBeforeFailure = -1;
    ShowRows(source, {Row(source, uid, "INBOX")});
    Pick(dest, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    // The second run searches the destination, finds the earlier copy and only removes the source.
    // It logs "déjà présent" and counts the message as done.
    EXPECT_EQ(Session(dest).Folders["Archive"].size(), 1) << "no second copy";
    EXPECT_TRUE(Session(source).Folders["INBOX"].isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Message %1 déjà présent dans \"Archive\"").arg(uid)), 1);
    EXPECT_EQ(LogCount(TransferSummary(1, false, "Archive", dest->DisplayLabel, 0)), 1);

    // Same Message-ID, other bytes: another message, copied.
    QByteArray edited = kSampleMime;
    // Changes the body bytes but keeps the Message-ID. The search sees a different message, so it
    // is copied rather than taken for the earlier copy.
    edited.replace("Caf\xc3\xa9", "Th\xc3\xa9 vert");
    const QString other = Session(source).Add("INBOX", edited).Uid;
    ShowRows(source, {Row(source, other, "INBOX")});
    Pick(dest, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    RunJobs();
    EXPECT_EQ(Session(dest).Folders["Archive"].size(), 2);
    EXPECT_TRUE(Session(source).Folders["INBOX"].isEmpty());

    // A copy is what the user asked for: no search, a second copy.
    const int searches = Session(dest).CopySearches;
    const QString again = StoreImap(source);
    ShowRows(source, {Row(source, again, "INBOX")});
    Pick(dest, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    RunJobs();
    EXPECT_EQ(Session(dest).Folders["Archive"].size(), 3);
    EXPECT_EQ(Session(dest).CopySearches, searches);
}

// Graph refuses every PATCH after the import. The message still counts as copied (1 done, 0
// failed), and each step that failed adds only its own line: received date, read state, categories
// and flag.
TEST_F(MessageTransferTest, LaterStepsFailOnlyWithTheirLines)
{
    TMailboxEntry *source = AddImap(QStringLiteral("alice"));
    TMailboxEntry *graph = AddGraph(QStringLiteral("carla"));
    TMailboxEntry *noUidPlus = AddImap(QStringLiteral("bob"));
    // Without UIDPLUS the new message's UID is not returned, so flag and keywords cannot be set
    // afterwards. Its seen state still arrives.
    Session(noUidPlus).UidPlus = false;
    Mail->FailOn(QStringLiteral("PATCH messages/"));
    ShowRows(source, {Row(source, StoreImap(source), "INBOX")});
    Pick(graph, QStringLiteral("dest-id"));
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    RunJobs();
    EXPECT_EQ(LogCount(TransferSummary(1, true, "Destination", graph->DisplayLabel, 0)), 1);
    for (const char *line : {"Date de réception d'origine non conservée (compte Microsoft) : ",
                             "Etat lu/non-lu non reporte apres deplacement : ",
                             "Categories non reportees apres deplacement : ", "Suivi non reporte apres deplacement : "})
        EXPECT_EQ(LogCount(QString::fromUtf8(line)), 1) << line;

    // Without UIDPLUS the message arrives, without its flag or keywords.
    ShowRows(source, {Row(source, StoreImap(source), "INBOX")});
    Pick(noUidPlus, QStringLiteral("Archive"));
    Window->miCopyCtx->trigger(); // the list's context item
    RunJobs();
    ASSERT_EQ(Session(noUidPlus).Folders["Archive"].size(), 1);
    EXPECT_TRUE(Session(noUidPlus).Folders["Archive"].first().Seen);
    EXPECT_FALSE(Session(noUidPlus).Folders["Archive"].first().Flagged);
    EXPECT_TRUE(Session(noUidPlus).Folders["Archive"].first().Keywords.isEmpty());
}

// Both mailboxes use EWS. FindFolder answers with one folder named "Destination", whose id is
// "ews-dest", and CreateItem answers with a new item id. The copy must be one CreateItem in the
// destination mailbox and folder, carrying the MIME in base64 and two property values: the read
// mark "1" and the original received time.
TEST_F(MessageTransferTest, BetweenMailboxesEwsCreatesTheItemAndFallsBackToGraph)
{
    TMailboxEntry *source = AddGraph(QStringLiteral("carla"), true);
    TMailboxEntry *dest = AddGraph(QStringLiteral("dan"), true);
    Ews.On(QStringLiteral("FindFolder"), [](const TEwsCall &) {
        return EwsOk(QStringLiteral("FindFolder"),
                     QStringLiteral("<m:RootFolder TotalItemsInView=\"1\" IncludesLastItemInRange=\"true\"><t:Folders>"
                                    "<t:Folder><t:FolderId Id=\"ews-dest\" ChangeKey=\"ck\"/>"
                                    "<t:DisplayName>Destination</t:DisplayName></t:Folder>"
                                    "</t:Folders></m:RootFolder>"));
    });
    Ews.On(QStringLiteral("CreateItem"), [](const TEwsCall &) {
        return EwsOk(QStringLiteral("CreateItem"),
                     QStringLiteral("<m:Items><t:Message><t:ItemId Id=\"new\" ChangeKey=\"k\"/></t:Message></m:Items>"));
    });
    ShowRows(source, {Row(source, Mail->Add(source->Email, "inbox-id", kSampleMime, true), "inbox-id")}, "inbox-id");
    Pick(dest, QStringLiteral("dest-id"));
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    RunJobs();
    const QList<TEwsCall> creates = Ews.CallsOf(QStringLiteral("CreateItem"));
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(creates[0].Mailbox, dest->Email);
    EXPECT_EQ(creates[0].First(QStringLiteral("t:FolderId")).attribute(QStringLiteral("Id")), "ews-dest");
    EXPECT_EQ(QByteArray::fromBase64(creates[0].First(QStringLiteral("t:MimeContent")).text().toLatin1()), kSampleMime);
    const QList<QDomElement> values = creates[0].All(QStringLiteral("t:Value"));
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].text(), "1") << "read";
    EXPECT_EQ(values[1].text(), "2026-11-30T08:15:00Z");
    EXPECT_TRUE(Mail->In(dest->Email, "dest-id").isEmpty()) << "no Graph import when EWS created it";
    EXPECT_TRUE(Ews.Violations().isEmpty()) << Ews.Violations().join('\n').toStdString();

    // The folder path is unknown on the EWS side: the Graph import follows.
    Mail->FolderNames.insert(QStringLiteral("other-id"), QStringLiteral("Ailleurs"));
    ShowRows(source, {Row(source, Mail->Add(source->Email, "inbox-id", kSampleMime, true), "inbox-id")}, "inbox-id");
    Pick(dest, QStringLiteral("other-id"));
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    RunJobs();
    EXPECT_EQ(LogCount("EWS indisponible pour ce message (repli Graph, affiché comme brouillon dans Outlook) : "), 1);
    ASSERT_EQ(Mail->In(dest->Email, "other-id").size(), 1);
    EXPECT_TRUE(Mail->In(dest->Email, "other-id").first().IsRead);
    EXPECT_EQ(Mail->In(dest->Email, "other-id").first().Received, "2026-11-30T08:15:00Z");
}

// The guards run in this order: no source account, no selected row, an archive (EWS) folder, then
// a move already running. Each stops with its own line, and no job is queued.
TEST_F(MessageTransferTest, GuardsStopTheCommandWithTheirLine)
{
    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    EXPECT_EQ(LogCount("Selectionne un compte source."), 1);
    ShowRows(imap, {});
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    EXPECT_EQ(LogCount("Selectionne au moins un message."), 1);
    ShowRows(imap, {Row(imap, StoreImap(imap), "INBOX")});
    State().FCurrentFolderIsEws = true;
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    EXPECT_EQ(LogCount("Déplacer/copier pas encore disponible pour l'archive."), 1);
    State().FCurrentFolderIsEws = false;
    State().FMoveOrCopyBusy = true;
    Window->DoMoveOrCopySelectedMessages(true, nullptr);
    EXPECT_EQ(LogCount("Un déplacement/copie de messages est déjà en cours - patientez."), 1);
    State().FMoveOrCopyBusy = false;
    EXPECT_TRUE(Fakes.HeldJobs.empty());

    // Cancelling the dialog changes nothing.
    ActOnModal<TfrmFolderPicker>([](TfrmFolderPicker *f) { f->btnCancel->click(); });
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_FALSE(imap->ImapOpBusy.load());
}

// A folder chosen while a move holds the account's session cannot load then;
// it is the folder loaded when the move ends, not the one the move started in.
TEST_F(MessageTransferTest, AFolderChosenDuringAMoveIsLoadedWhenTheMoveEnds)
{
    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    // Creates "Projets" and stores two messages there, which are the two the final page count
    // expects.
    Session(imap).Folders[QStringLiteral("Projets")];
    StoreImap(imap, QStringLiteral("Projets"));
    StoreImap(imap, QStringLiteral("Projets"));
    ShowRows(imap, {Row(imap, StoreImap(imap), QStringLiteral("INBOX"))});
    State().FCurrentFolderLabel = QStringLiteral("INBOX");
    Pick(imap, QStringLiteral("Archive"));
    Window->DoMoveOrCopySelectedMessages(false, nullptr);
    // The move is held as the one job and holds the IMAP account.
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    ASSERT_TRUE(imap->ImapOpBusy.load());

    // Marks the load as coming from folder navigation. The load is refused while the account is
    // busy, but the current rows are cleared and "Chargement..." is shown, so the old folder's
    // rows do not stay on screen.
    ++State().FImapAsyncNav; // a click in the folder tree
    Window->LoadImapFolder(QStringLiteral("Projets"), QStringLiteral("Projets"));
    --State().FImapAsyncNav;
    EXPECT_EQ(LogCount("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant."), 1);
    EXPECT_TRUE(State().FCurrentPageRows.isEmpty()) << "the rows of the other folder went";
    EXPECT_EQ(Window->lblPageInfo->text(), QStringLiteral("Chargement..."));
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u) << "no load runs beside the move";

    // When the move ends, the folder asked for during it is loaded ("Projets", 2 messages), and
    // INBOX, where the move started, is not reloaded.
    RunJobs();
    EXPECT_FALSE(imap->ImapOpBusy.load());
    EXPECT_EQ(Session(imap).Folders.value(QStringLiteral("Archive")).size(), 1);
    EXPECT_EQ(State().FCurrentFolderId, QStringLiteral("Projets"));
    EXPECT_EQ(Window->lblPageInfo->text(), QStringLiteral("1/1 - 2 courriel(s)"));
    EXPECT_EQ(LogCount("message(s) chargé(s) - page 1/1 - Projets (IMAP)."), 1);
    EXPECT_EQ(LogCount("- INBOX (IMAP)."), 0);
}

// Ten messages go straight to a held job. Eleven bring up a confirmation naming the folder and the
// count, and answering No queues nothing.
TEST_F(MessageTransferTest, BulkQuestionFromElevenMessages)
{
    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    for (int n : {10, 11}) {
        SCOPED_TRACE(n);
        TMessageRows rows;
        for (int i = 0; i < n; ++i)
            rows << Row(imap, StoreImap(imap), "INBOX");
        ShowRows(imap, rows);
        if (n == 11)
            Dialogs.AnswerResult(mrNo);
        Pick(imap, QStringLiteral("Archive"));
        Window->DoMoveOrCopySelectedMessages(false, nullptr);
        if (n == 10) {
            EXPECT_TRUE(Dialogs.Asked().empty());
            EXPECT_EQ(Fakes.HeldJobs.size(), 1u);
            RunJobs();
        } else {
            ASSERT_EQ(Dialogs.Asked().size(), 1u);
            EXPECT_EQ(Dialogs.Asked()[0].Text,
                      "Tu es sur le point de déplacer vers \"Archive\" sur 11 messages. Continuer ?");
            EXPECT_TRUE(Fakes.HeldJobs.empty()) << "No changes nothing";
        }
    }
}

} // namespace
