// Junk commands of the main window against a loopback Graph: moves to junk
// and back, the sender rules the server receives, the junk folder view, and
// the notice bars with their stale completions.
#include "TransferFixture.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uAppSettings.h"
#include "uJunk.h"
#include "uMessageBox.h"

#include <QLabel>
#include <QToolButton>

TOLV_QT_TEST_APPLICATION();

namespace {

// A Graph account "carla" with its inbox message rules kept in memory and served by the loopback
// server.
class JunkTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        Box = AddGraph(QStringLiteral("carla"));
        const QString rulesPath = QStringLiteral("/graph/v1.0/users/%1/mailFolders('inbox')/messageRules").arg(Box->Email);
        Ews.Web().On(QStringLiteral("GET"), rulesPath, [this](const TFixtureRequest &) {
            // The handlers and the helpers AddRule and RuleNames all take RulesLock before
            // touching Rules, Posted, Deleted or NextRule.
            std::lock_guard lock(RulesLock);
            if (FailRules)
                return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"règles en panne"}})");
            // The rules come back in the order they were stored, or a 500 with "règles en panne"
            // when FailRules is set.
            TJson value = TJson::array();
            for (const TJson &r : Rules)
                value.push_back(r);
            return TFixtureResponse::Json(200, WriteJson(TJson::object({{"value", value}})));
        });
        Ews.Web().On(QStringLiteral("POST"), rulesPath, [this](const TFixtureRequest &r) {
            std::lock_guard lock(RulesLock);
            TJson rule = ParseJson(r.Body);
            Posted << r.Body;
            // NextRule is shared with AddRule, so ids count every rule. For example, AddRule makes
            // r1 and the first POST makes r2, the id later deleted.
            rule["id"] = "r" + std::to_string(++NextRule);
            Rules.push_back(rule);
            return TFixtureResponse::Json(201, WriteJson(rule));
        });
        Ews.Web().On(QStringLiteral("DELETE"), rulesPath + "/*", [this](const TFixtureRequest &r) {
            std::lock_guard lock(RulesLock);
            // The id is the last path segment; every stored rule with that id is removed.
            const std::string id = r.Path.section(QLatin1Char('/'), -1).toStdString();
            Deleted << QString::fromStdString(id);
            std::erase_if(Rules, [&](const TJson &x) { return x["id"] == id; });
            return TFixtureResponse::Text(204, QByteArray());
        });
    }
    void AddRule(const char *AName, int ASequence)
    {
        std::lock_guard lock(RulesLock);
        Rules.push_back({{"id", "r" + std::to_string(++NextRule)}, {"displayName", AName}, {"sequence", ASequence}});
    }
    QStringList RuleNames()
    {
        std::lock_guard lock(RulesLock);
        QStringList names;
        for (const TJson &r : Rules)
            names << QStringLiteral("%1 #%2").arg(JsonStr(r, "displayName", ""), QString::number(JsonInt(r, "sequence", 0)));
        return names;
    }
    void ShowInbox(const TMessageRows &ARows = {})
    {
        ShowRows(Box, ARows, QStringLiteral("inbox"));
    }

    TMailboxEntry *Box = nullptr;
    std::mutex RulesLock;
    std::vector<TJson> Rules;
    QList<QByteArray> Posted;
    QStringList Deleted;
    int NextRule = 0;
    bool FailRules = false;
};

TEST_F(JunkTest, MarkJunkAndBackMoveTheSelection)
{
    TMessageRow unread = Row(Box, Mail->Add(Box->Email, "inbox-id", kSampleMime), "inbox-id");
    unread.Unread = true;
    // Two messages in the inbox, one of them unread; the button moves the whole selection.
    ShowInbox({unread, Row(Box, Mail->Add(Box->Email, "inbox-id", kSampleMime), "inbox-id")});
    Window->btnMarkJunk->click();
    EXPECT_EQ(Mail->In(Box->Email, "junkemail").size(), 2);
    EXPECT_EQ(LogCount("2 message(s) marqué(s) comme indésirable(s). 0 erreur(s)."), 1);

    // In the junk folder the toggle sends them back to the inbox.
    TMessageRows back;
    // Rows for every message now stored in the mailbox, shown under the junk folder's real id
    // rather than its well-known name.
    const auto stored = Mail->Box(Box->Email);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        back << Row(Box, it.key(), "junkemail");
    ShowRows(Box, back, QStringLiteral("junk-id"));
    EXPECT_TRUE(Window->IsJunkFolderView()) << "the junk folder by its real id";
    Window->miJunkToggleClick();
    EXPECT_EQ(Mail->In(Box->Email, "inbox").size(), 2);
    EXPECT_EQ(LogCount("2 message(s) renvoyé(s) vers la Boîte de réception. 0 erreur(s)."), 1);
}

TEST_F(JunkTest, JunkFolderViewAndItsGuards)
{
    const struct
    {
        const char *Folder;
        bool Search, Ews, Expected;
    } cases[] = {
        {"junkemail", false, false, true}, {"JunkEmail", false, false, true}, {"junk-id", false, false, true},
        {"inbox", false, false, false},    {"junk-id", true, false, false},   {"junk-id", false, true, false},
    };
    ShowInbox();
    for (const auto &c : cases) {
        State().FCurrentFolderId = QString::fromLatin1(c.Folder);
        State().FIsSearchMode = c.Search;
        State().FCurrentFolderIsEws = c.Ews;
        EXPECT_EQ(Window->IsJunkFolderView(), c.Expected) << c.Folder << c.Search << c.Ews;
    }
    State().FIsSearchMode = State().FCurrentFolderIsEws = false;
    int lookups = 0;
    for (const TFixtureRequest &r : Ews.Web().Requests())
        lookups += r.Path.endsWith("/mailFolders/junkemail") ? 1 : 0;
    // One lookup over all six checks shows the id is kept once it is known.
    EXPECT_EQ(lookups, 1) << "the junk folder's id is looked up once per account";

    // The moves are for Microsoft 365 folders only.
    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    ShowRows(imap, {Row(imap, StoreImap(imap), "INBOX")});
    Window->tbMarkJunkClick();
    // An IMAP account gets the account message and nothing is moved.
    EXPECT_EQ(LogCount("Selectionne un compte."), 1);
    ShowInbox({Row(Box, Mail->Add(Box->Email, "inbox-id", kSampleMime), "inbox-id")});
    State().FCurrentFolderIsEws = true;
    Window->tbMarkJunkClick();
    EXPECT_EQ(LogCount("Fonction indisponible pour l'archive (EWS)."), 1);
    EXPECT_TRUE(Mail->In(Box->Email, "junkemail").isEmpty());
}

TEST_F(JunkTest, BlockingAfterNeverBlockingReplacesTheRule)
{
    ShowInbox();
    // A user rule with sequence 3 is kept through every command below.
    AddRule("Règle de l'utilisateur", 3);
    ShownSender = QStringLiteral("boss@corp.example");
    Window->miNeverBlockSenderDomainClick();
    ASSERT_EQ(Posted.size(), 1);
    // The never-block rule is posted as r2 with sequence 1.
    EXPECT_EQ(RuleNames(), QStringList({"Règle de l'utilisateur #3", "Tolvane - Ne jamais bloquer : @corp.example #1"}));
    EXPECT_EQ(LogCount("Expéditeur jamais bloqué : @corp.example (les futurs messages resteront toujours en Boîte de "
                       "réception)."),
              1);

    Dialogs.AnswerResult(mrNo); // the whole domain
    Window->miBlockSenderClick();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, "Cible de la règle : l'adresse exacte \"boss@corp.example\" (Oui), ou tout le "
                                       "domaine \"@corp.example\" (Non) ?");
    // Blocking the domain deletes the never-block rule r2 and posts the block rule, r3 with
    // sequence 4, above the user rule's 3.
    EXPECT_EQ(Deleted, QStringList{"r2"});
    EXPECT_EQ(RuleNames(), QStringList({"Règle de l'utilisateur #3", "Tolvane - Bloquer : @corp.example #4"}));

    Dialogs.AnswerResult(mrYes); // the exact address
    Window->miBlockSenderClick();
    // The block on the exact address is r4 with sequence 5.
    EXPECT_EQ(RuleNames().last(), "Tolvane - Bloquer : boss@corp.example #5");
    EXPECT_TRUE(Posted.last().contains(R"("fromAddresses":[{"emailAddress":{"address":"boss@corp.example"}}])"));
    Window->miNeverBlockSenderAddressClick();
    EXPECT_EQ(RuleNames().last(), "Tolvane - Ne jamais bloquer : boss@corp.example #1");
    // Never blocking the address replaces r4, leaving the user rule, the domain block and the new
    // never-block rule.
    EXPECT_EQ(RuleNames().size(), 3) << "the block rule of that address went";

    Dialogs.AnswerResult(mrCancel);
    Window->miBlockSenderClick();
    // Cancel posts nothing, so Posted stays at its four bodies.
    EXPECT_EQ(Posted.size(), 4);
}

TEST_F(JunkTest, RuleCommandsRefuseWithoutSenderAndReportFailures)
{
    ShowInbox();
    Window->miBlockSenderClick();
    Window->miNeverBlockSenderAddressClick();
    EXPECT_EQ(LogCount("Sélectionne un message pour identifier son expéditeur."), 2);
    ShownSender = QStringLiteral("postmaster");
    Window->miBlockSenderClick();
    // An address without "@" is refused in the log before any question is asked.
    EXPECT_EQ(LogCount("Adresse expéditeur invalide : postmaster"), 1);
    EXPECT_TRUE(Dialogs.Asked().empty());

    ShownSender = QStringLiteral("x@y.example");
    FailRules = true;
    Dialogs.AnswerResult(mrOk);
    Window->miNeverBlockSenderAddressClick();
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.startsWith("Erreur lors de la création de la règle : "));
    // With the rules listing failing, nothing is posted and the error is shown in a message box.
    EXPECT_TRUE(Posted.isEmpty());

    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    ShowRows(imap, {});
    Window->miNeverBlockSenderAddressClick();
    EXPECT_EQ(LogCount("Selectionne un compte."), 1);
}

TEST_F(JunkTest, JunkNoticeShowsWhatTheLastCheckFound)
{
    ShowInbox();
    Mail->JunkTotal = 1;
    Window->UpdateJunkNotice();
    RunJobs();
    EXPECT_FALSE(Window->pnlJunkNotice->isHidden());
    // A total of 1 gives the singular wording.
    EXPECT_EQ(Window->lblJunkNotice->text(), "Votre dossier \"Courrier indésirable\" comporte 1 message.");
    Mail->MailboxSettings = R"({"automaticRepliesSetting":{"status":"alwaysEnabled"}})";
    Window->UpdateAutoReplyNotice();
    RunJobs();
    // The auto-reply bar is turned on only so the screenshot shows both bars.
    Snap(QStringLiteral("junk_notices"));

    Mail->JunkTotal = 0;
    Window->UpdateJunkNotice();
    RunJobs();
    EXPECT_TRUE(Window->pnlJunkNotice->isHidden());

    // A check that completes after the view left the inbox hides the bar.
    Mail->JunkTotal = 7;
    Window->UpdateJunkNotice();
    // The folder changes before the queued check runs, so its result is dropped and the bar stays
    // hidden.
    State().FCurrentFolderId = QStringLiteral("sentitems");
    RunJobs();
    EXPECT_TRUE(Window->pnlJunkNotice->isHidden());
    State().FCurrentFolderId = QStringLiteral("inbox");
    Window->UpdateJunkNotice();
    TMailboxEntry *other = AddGraph(QStringLiteral("dan"));
    // Here the account changes instead of the folder, with the same outcome.
    ShowRows(other, {}, QStringLiteral("inbox"));
    RunJobs();
    EXPECT_TRUE(Window->pnlJunkNotice->isHidden()) << "another account was selected meanwhile";

    // IMAP accounts show the unread count the poll keeps, without a request.
    TMailboxEntry *imap = AddImap(QStringLiteral("alice"));
    imap->ImapJunkFolderName = QStringLiteral("Junk");
    imap->JunkUnreadCount = 2;
    ShowRows(imap, {});
    Window->UpdateJunkNotice();
    // No job is queued: the IMAP count comes from JunkUnreadCount as already set on the entry.
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(Window->lblJunkNotice->text(), "Votre dossier \"Courrier indésirable\" comporte 2 messages non lus.");
    EXPECT_FALSE(Window->pnlJunkNotice->isHidden());
    // With this setting off, the IMAP bar is hidden even though the count is still 2.
    AppSettings::ShowJunkUnreadCount = false;
    Window->UpdateJunkNotice();
    EXPECT_TRUE(Window->pnlJunkNotice->isHidden());
}

TEST_F(JunkTest, AutoReplyNoticeAndItsLink)
{
    ShowInbox();
    Mail->MailboxSettings = R"({"automaticRepliesSetting":{"status":"alwaysEnabled"}})";
    Window->UpdateAutoReplyNotice();
    RunJobs();
    EXPECT_FALSE(Window->pnlAutoReplyNotice->isHidden());
    EXPECT_EQ(Window->lblAutoReplyNotice->text(), "Un message d'absence est actuellement actif sur ce compte.");

    // The link opens the dialog for the account, then checks again.
    Mail->MailboxSettings = R"({"automaticRepliesSetting":{"status":"disabled"}})";
    // The link records Box in AutoReplyDialogs and queues a new check, which sees the disabled
    // status and hides the bar.
    Window->Junk().lblAutoReplyNoticeClick();
    EXPECT_EQ(AutoReplyDialogs, QList<TMailboxEntry *>{Box});
    RunJobs();
    EXPECT_TRUE(Window->pnlAutoReplyNotice->isHidden());

    // A failed settings request hides the bar rather than keeping the last result.
    Mail->FailOn(QStringLiteral("GET mailboxSettings"));
    Window->UpdateAutoReplyNotice();
    RunJobs();
    EXPECT_TRUE(Window->pnlAutoReplyNotice->isHidden());
}

} // namespace
