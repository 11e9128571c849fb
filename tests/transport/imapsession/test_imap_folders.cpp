// Folder operations: special folders by name, counters, unseen counts.

#include "ImapTestSupport.h"

namespace {

// A session whose folder list is given, to try the special-folder rules.
class TListedClient : public TImapClient
{
public:
    explicit TListedClient(QList<TImapFolder> AFolders)
        : TImapClient(QStringLiteral("h"), 1, false, false, QString(), QString()), FFolders(std::move(AFolders))
    {
    }
    // Returns the case's list unchanged, so every special-folder lookup sees exactly those folders
    // in that order.
    QList<TImapFolder> ListFolders() override { return FFolders; }

private:
    QList<TImapFolder> FFolders;
};

// Builds a folder from C strings, with "/" as the default delimiter and the third argument marking
// it non-selectable; the last field is false throughout.
TImapFolder F(const char *AName, const char *ADelimiter = "/", bool ANoSelect = false)
{
    return TImapFolder{QString::fromUtf8(AName), QString::fromUtf8(ADelimiter), ANoSelect, false};
}

TEST(SpecialFolders, FoundByLeafInListOrder)
{
    // Each case names the expected Sent, Trash and Junk folders, with an empty string meaning none
    // is found. Together the cases expect the following: the first match in list order wins;
    // non-selectable folders are skipped; only the leaf after the delimiter is compared, or the
    // whole name when the delimiter is empty; and ASCII letters match in any case while an
    // accented capital does not.
    const struct
    {
        const char *Name;
        QList<TImapFolder> Folders;
        const char *Sent, *Trash, *Junk;
    } cases[] = {
        {"none", {F("INBOX"), F("Work")}, "", "", ""},
        {"plain names", {F("INBOX"), F("Sent"), F("Trash"), F("Junk")}, "Sent", "Trash", "Junk"},
        {"list order wins", {F("Sent Items"), F("Envoy&AOk-s")}, "Sent Items", "", ""},
        {"non-selectable skipped", {F("Sent", "/", true), F("Archives/Sent")}, "Archives/Sent", "", ""},
        {"modified UTF-7", {F("INBOX/Envoy&AOk-s"), F("INBOX/Ind&AOk-sirables")}, "INBOX/Envoy&AOk-s", "",
         "INBOX/Ind&AOk-sirables"},
        {"accented capital is not a match", {F("ENVOY&AMk-S"), F("ENVOYES")}, "ENVOYES", "", ""},
        {"dot delimiter", {F("INBOX.Sent", "."), F("INBOX.Trash", "."), F("INBOX.Spam", ".")}, "INBOX.Sent",
         "INBOX.Trash", "INBOX.Spam"},
        {"whole name without delimiter", {F("INBOX.Sent", ""), F("INBOX.Trash", "")}, "INBOX.Sent", "INBOX.Trash", ""},
        {"other delimiter", {F("INBOX.Trash", "/")}, "", "INBOX.Trash", ""},
        {"French names", {F("Corbeille"), F("Courrier ind&AOk-sirable"), F("Messages envoy&AOk-s")},
         "Messages envoy&AOk-s", "Corbeille", "Courrier ind&AOk-sirable"},
        {"case of ASCII letters", {F("sent mail"), F("DELETED ITEMS"), F("junk e-mail")}, "sent mail",
         "DELETED ITEMS", "junk e-mail"},
    };
    for (const auto &c : cases) {
        TListedClient client(c.Folders);
        EXPECT_EQ(client.FindSentFolderName(), QString::fromUtf8(c.Sent)) << c.Name;
        EXPECT_EQ(client.FindTrashFolderName(), QString::fromUtf8(c.Trash)) << c.Name;
        EXPECT_EQ(client.FindJunkFolderName(), QString::fromUtf8(c.Junk)) << c.Name;
        // The static TrashFolderNameIn is expected to agree with FindTrashFolderName on the same
        // list.
        EXPECT_EQ(TImapClient::TrashFolderNameIn(c.Folders), QString::fromUtf8(c.Trash)) << c.Name;
    }
}

TEST(SpecialFolders, LeafNames)
{
    // The leaf is the text after the last delimiter, decoded from modified UTF-7 as the first case
    // shows. An empty delimiter, or one absent from the name, keeps the whole name.
    const struct { TImapFolder Folder; const char *Leaf; } cases[] = {
        {F("INBOX/Envoy&AOk-s"), "Envoyés"},
        {F("A/B/C"), "C"},
        {F("A/B", ""), "A/B"},
        {F("A.B", "/"), "A.B"},
        {F("Top"), "Top"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeafFolderName(c.Folder), QString::fromUtf8(c.Leaf)) << c.Leaf;
}

TEST_F(ScriptedSessionTest, CountersAndStatus)
{
    // The answers here overflow EXISTS and UIDNEXT, give RECENT in lower case, and answer INBOX's
    // STATUS without UNSEEN. The checks below expect 0 for each overflowing value and 7 recent.
    // They also expect 0 unseen for INBOX and a UIDNEXT of 5000000000, which is beyond 32 bits.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 SELECT "Big")")
        .Line("* 99999999999 EXISTS")
        .Line("* 7 recent")
        .Line("* OK [UIDNEXT 99999999999999999999] too big")
        .Line("A0001 OK")
        .Expect(R"(A0002 STATUS "Envoy&AOk-s" (UNSEEN))")
        .Line(R"(* STATUS "Envoy&AOk-s" (UNSEEN 4))")
        .Line("A0002 OK")
        .Expect(R"(A0003 STATUS "INBOX" (UNSEEN))")
        .Line(R"(* STATUS "INBOX" (MESSAGES 3))")
        .Line("A0003 OK")
        .Expect(R"(A0004 STATUS "INBOX" (UIDNEXT))")
        .Line(R"(* STATUS "INBOX" (UIDNEXT 5000000000))")
        .Line("A0004 OK");
    FServer.Start();
    // The greeting is PREAUTH, so no LOGIN is scripted and the first command carries tag A0001.
    auto client = MakeClient();
    client->Connect();
    const TImapFolderStatus status = client->SelectFolder(QStringLiteral("Big"));
    EXPECT_EQ(status.ExistsCount, 0);
    EXPECT_EQ(status.RecentCount, 7);
    EXPECT_EQ(status.UidNext, 0);
    EXPECT_EQ(status.UidValidity, QString());
    EXPECT_EQ(client->SelectedUidValidity(), QString());
    EXPECT_EQ(client->GetUnseenCount(QStringLiteral("Envoy&AOk-s")), 4);
    EXPECT_EQ(client->GetUnseenCount(QStringLiteral("INBOX")), 0);
    EXPECT_EQ(client->GetUidNext(QStringLiteral("INBOX")), 5000000000LL);
    // STATUS does not change the selected folder.
    EXPECT_EQ(client->SelectedFolder(), QStringLiteral("Big"));
    Finish(client);
}

TEST_F(ScriptedSessionTest, UnseenCountFromUidCountsOnlyNewUids)
{
    // For the call from UID 200 the server answers 150, and the expected count is 0, so UIDs below
    // the start are not counted. The call from 140 gets 140, 145 and 150 and counts 3. The second
    // call selects INBOX again, as A0003 shows.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 SELECT "INBOX")")
        .Line("* 10 EXISTS")
        .Line("A0001 OK")
        // UID 200 is beyond the last message: the server still names it.
        .Expect("A0002 UID SEARCH UID 200:* UNSEEN")
        .Line("* SEARCH 150")
        .Line("A0002 OK")
        .Expect(R"(A0003 SELECT "INBOX")")
        .Line("A0003 OK")
        .Expect("A0004 UID SEARCH UID 140:* UNSEEN")
        .Line("* SEARCH 140 145 150")
        .Line("A0004 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    EXPECT_EQ(client->GetUnseenCountFromUid(QStringLiteral("INBOX"), 200), 0);
    EXPECT_EQ(client->GetUnseenCountFromUid(QStringLiteral("INBOX"), 140), 3);
    Finish(client);
}

// A folder already selected is not selected again for the next page: a
// NOOP brings the news, and the count follows every EXISTS and EXPUNGE the
// server sent since, whatever command they came with.
TEST_F(ScriptedSessionTest, SelectedFolderKeptAndItsCountFollowsTheNews)
{
    // The expected counts trace as follows. SELECT gives 50, and the first NOOP raises it to 52
    // while UIDVALIDITY 7 and UIDNEXT 51 are kept from the SELECT. The two EXPUNGEs answering UID
    // STORE bring it to 50, and a NOOP carrying only FETCH leaves 50. "Autre" is then selected
    // with 5 and INBOX with 8. "Inbox" only sends NOOP and stays at 8, while "autre" differs from
    // "Autre" and is selected again with 2.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 SELECT "Dossier")")
        .Line("* 50 EXISTS")
        .Line("* OK [UIDVALIDITY 7] ok")
        .Line("* OK [UIDNEXT 51] ok")
        .Line("A0001 OK")
        .Expect("A0002 NOOP")
        .Line("* 52 EXISTS")
        .Line("* 3 RECENT")
        .Line("A0002 OK")
        // News that comes with another command's answer counts too.
        .Expect("A0003 UID STORE 9 +FLAGS (\\Seen)")
        .Line("* 4 EXPUNGE")
        .Line("* 10 EXPUNGE")
        .Line("A0003 OK")
        .Expect("A0004 NOOP")
        .Line("* 1 FETCH (FLAGS (\\Seen))")
        .Line("A0004 OK")
        .Expect(R"(A0005 SELECT "Autre")")
        .Line("* 5 EXISTS")
        .Line("A0005 OK")
        // Only INBOX is the same folder in any case.
        .Expect(R"(A0006 SELECT "INBOX")")
        .Line("* 8 EXISTS")
        .Line("A0006 OK")
        .Expect("A0007 NOOP")
        .Line("A0007 OK")
        .Expect(R"(A0008 SELECT "autre")")
        .Line("* 2 EXISTS")
        .Line("A0008 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    const TImapFolderStatus first = client->EnsureFolderSelected(QStringLiteral("Dossier"));
    EXPECT_EQ(first.ExistsCount, 50);
    const TImapFolderStatus news = client->EnsureFolderSelected(QStringLiteral("Dossier"));
    EXPECT_EQ(news.ExistsCount, 52);
    EXPECT_EQ(news.UidValidity, QStringLiteral("7")) << "those of the selection";
    EXPECT_EQ(news.UidNext, 51);
    client->SetSeen(QStringLiteral("9"), true);
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("Dossier")).ExistsCount, 50);
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("Autre")).ExistsCount, 5);
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("INBOX")).ExistsCount, 8);
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("Inbox")).ExistsCount, 8);
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("autre")).ExistsCount, 2);
    Finish(client);
}

// A SELECT the server refuses leaves the server with no folder selected: the
// folder selected before is selected again, not taken as kept.
TEST_F(ScriptedSessionTest, AfterARefusedSelectTheFolderIsSelectedAgain)
{
    // After the NO, nothing counts as selected, so EnsureFolderSelected sends a new SELECT for
    // "Dossier" instead of NOOP, and its count becomes 51.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 SELECT "Dossier")")
        .Line("* 50 EXISTS")
        .Line("A0001 OK")
        .Expect(R"(A0002 SELECT "Absent")")
        .Line("A0002 NO [NONEXISTENT] Mailbox doesn't exist")
        .Expect(R"(A0003 SELECT "Dossier")")
        .Line("* 51 EXISTS")
        .Line("A0003 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->SelectFolder(QStringLiteral("Dossier"));
    EXPECT_THROW(client->SelectFolder(QStringLiteral("Absent")), EImapError);
    // The server has no folder selected now: neither the old nor the refused one.
    EXPECT_TRUE(client->SelectedFolder().isEmpty());
    EXPECT_TRUE(client->SelectedUidValidity().isEmpty());
    EXPECT_EQ(client->EnsureFolderSelected(QStringLiteral("Dossier")).ExistsCount, 51);
    Finish(client);
}

} // namespace
