// The data rules of the IMAP navigation: rows of each account kind, the list
// cache with its eviction, page ranges, and the folder tree from a LIST.

#include "EwsClient.h"
#include "uFolderTreeLogic.h"
#include "uGraphPageRows.h"
#include "uImapClient.h"
#include "uListCacheLogic.h"
#include "uMailboxTypes.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Builds the expected "Received" text the way the rows do: the ISO UTC stamp is turned to local
// time and printed in the C locale as "dd/MM/yyyy - hh:mm:ss", so the tests pass in any time zone
// the machine runs in.
QString Local(const QString &AIsoUtc)
{
    const QDateTime utc = QDateTime::fromString(AIsoUtc, Qt::ISODate);
    return QLocale::c().toString(utc.toLocalTime(), QStringLiteral("dd/MM/yyyy - hh:mm:ss"));
}

// The row of a one-message Graph page.
TMessageRow GraphRow(const char *AMessage, TMailboxEntry *AEntry)
{
    // GraphJsonToRows reads a Graph page whose "value" array holds the messages, so the single
    // message is wrapped in such an array first.
    TJson page;
    page["value"] = TJson::array({TJson::parse(AMessage)});
    const TMessageRows rows = GraphJsonToRows(page, AEntry);
    // With no row back, a default row is returned rather than calling first() on an empty list, so
    // a message the converter drops fails the field checks instead of crashing.
    return rows.isEmpty() ? TMessageRow() : rows.first();
}

TEST(MessageRows, GraphMessageFillsEveryFieldWithItsDefaults)
{
    TMailboxEntry entry;
    struct Case {
        const char *Json;
        bool Attachment;
        QString From, Subject;
        bool Unread, High, Replied;
        QString Flag, Categories;
    } cases[] = {
        {R"({"id":"m1","subject":"Salut","from":{"emailAddress":{"name":"Ann","address":"a@x"}},
             "attachments":[{"isInline":true},{"isInline":false}],"isRead":false,"importance":"HIGH",
             "singleValueExtendedProperties":[{"id":"integer 0x1081","value":"103"}],
             "flag":{"flagStatus":"flagged"},"categories":["Rouge","Projet"]})",
         true, "Ann", "Salut", true, true, true, "flagged", "Rouge; Projet"},
        // Only inline attachments; the address when the name is empty; a
        // missing subject, read state, importance and flag.
        {R"({"id":"m2","from":{"emailAddress":{"name":"","address":"b@x"}},"attachments":[{"isInline":true}],
             "singleValueExtendedProperties":[{"id":"Integer 0x1081","value":"104"}]})",
         false, "b@x", "(sans objet)", false, false, false, "notFlagged", ""},
        // No sender at all; an attachment without "isInline" counts.
        {R"({"id":"m3","subject":"","attachments":[{}],"importance":"low"})", true, "(inconnu)", "", false, false,
         false, "notFlagged", ""},
    };
    // Each case checks the converted row field by field, and every row must point back to the
    // entry passed in.
    for (const Case &c : cases) {
        const TMessageRow r = GraphRow(c.Json, &entry);
        EXPECT_EQ(r.HasAttachment, c.Attachment) << c.Json;
        EXPECT_EQ(r.FromName, c.From) << c.Json;
        EXPECT_EQ(r.Subject, c.Subject) << c.Json;
        EXPECT_EQ(r.Unread, c.Unread) << c.Json;
        EXPECT_EQ(r.HighImportance, c.High) << c.Json;
        EXPECT_EQ(r.Replied, c.Replied) << c.Json;
        EXPECT_EQ(r.FlagStatus, c.Flag) << c.Json;
        EXPECT_EQ(r.Categories, c.Categories) << c.Json;
        EXPECT_EQ(r.Mailbox, &entry);
    }
    // An id with "=" and the folder, conversation and preview fields are carried over as they are;
    // Received is the local-time text while ReceivedRaw keeps the original string.
    const TMessageRow r = GraphRow(R"({"id":"AAk=","parentFolderId":"F1","conversationId":"C9","bodyPreview":"Bonjour",
                                      "receivedDateTime":"2024-05-01T09:30:00Z"})",
                                   &entry);
    EXPECT_EQ(r.MsgId, "AAk=");
    EXPECT_EQ(r.ParentFolderId, "F1");
    EXPECT_EQ(r.ConversationId, "C9");
    EXPECT_EQ(r.BodyPreview, "Bonjour");
    EXPECT_EQ(r.ReceivedRaw, "2024-05-01T09:30:00Z");
    EXPECT_EQ(r.Received, Local("2024-05-01T09:30:00Z"));
}

// An EWS archive header gives a row whose id joins Id and ChangeKey with "|", "AAMk|CQAA" here. It
// comes out unread although the header sets no read state, and the given folder name becomes
// FolderName while ParentFolderId stays empty.
TEST(MessageRows, ArchiveHeaderJoinsItsIdAndChangeKey)
{
    TEwsMessageHeader h;
    h.Id = "AAMk";
    h.ChangeKey = "CQAA";
    h.Subject = "Vieux";
    h.FromName = "Zoé";
    h.ReceivedDateTime = "2023-01-02T03:04:05Z";
    h.HasAttachments = true;
    h.Categories = "ignorée";
    const TMessageRow r = EwsHeaderToRow(h, nullptr, "Archives 2023");
    EXPECT_EQ(r.MsgId, "AAMk|CQAA");
    EXPECT_TRUE(r.Unread);
    EXPECT_TRUE(r.HasAttachment);
    EXPECT_EQ(r.FromName, "Zoé");
    EXPECT_EQ(r.FolderName, "Archives 2023");
    EXPECT_EQ(r.ParentFolderId, "");
    EXPECT_EQ(r.Categories, "") << "archive rows carry no categories";
    EXPECT_EQ(r.FlagStatus, "notFlagged");
    EXPECT_EQ(r.Received, Local("2023-01-02T03:04:05Z"));
}

// Each case sets only the two date fields. A parsable INTERNALDATE wins; otherwise the Date header
// is used, "10:00:00 +0200" giving the raw value "2025-07-01T08:00:00Z". When neither parses, the
// Date header text is shown as it is (or the internal date text when the header is empty), and
// ReceivedRaw stays empty.
TEST(MessageRows, ImapHeaderDatesFromInternalDateElseDateHeaderElseRawText)
{
    struct Case {
        QString Internal, DateHeader, Received, Raw;
    } cases[] = {
        {"01-May-2024 09:30:00 +0000", "Tue, 1 Jul 2025 10:00:00 +0200", Local("2024-05-01T09:30:00Z"),
         "2024-05-01T09:30:00Z"},
        {"", "Tue, 1 Jul 2025 10:00:00 +0200", Local("2025-07-01T08:00:00Z"), "2025-07-01T08:00:00Z"},
        {"jamais", "le jour d'après", "le jour d'après", ""},
        {"jamais", "", "jamais", ""},
    };
    for (const Case &c : cases) {
        TImapMessageHeader h;
        h.InternalDate = c.Internal;
        h.DateHeader = c.DateHeader;
        const TMessageRow r = ImapHeaderToRow(nullptr, "INBOX", "", h);
        EXPECT_EQ(r.Received, c.Received) << c.Internal.toStdString();
        EXPECT_EQ(r.ReceivedRaw, c.Raw) << c.Internal.toStdString();
    }
    // Without a sender name the address is shown; Seen gives a read row, Flagged gives "flagged",
    // and the folder id and caption come from the two arguments.
    TMailboxEntry entry;
    TImapMessageHeader h;
    h.Uid = "42";
    h.FromAddress = "bob@example.org";
    h.Subject = "Objet";
    h.Seen = true;
    h.Flagged = true;
    h.HasAttachment = true;
    h.Categories = "Bleu; Vert";
    h.BodyPreview = "début";
    const TMessageRow r = ImapHeaderToRow(&entry, "Dossiers/Projets", "Projets", h);
    EXPECT_EQ(r.MsgId, "42");
    EXPECT_EQ(r.FromName, "bob@example.org");
    EXPECT_FALSE(r.Unread);
    EXPECT_EQ(r.FlagStatus, "flagged");
    EXPECT_TRUE(r.HasAttachment);
    EXPECT_EQ(r.Categories, "Bleu; Vert");
    EXPECT_EQ(r.ParentFolderId, "Dossiers/Projets");
    EXPECT_EQ(r.FolderName, "Projets");
    EXPECT_EQ(r.BodyPreview, "début");
    EXPECT_EQ(r.Mailbox, &entry);
}

// Makes ACount rows with ids "0" to ACount-1, all in the same account and folder; only the count
// matters to the cache tests.
TMessageRows Rows(int ACount, TMailboxEntry *AEntry = nullptr, const QString &AFolder = "F")
{
    TMessageRows rows;
    for (int i = 0; i < ACount; ++i) {
        TMessageRow r;
        r.Mailbox = AEntry;
        r.ParentFolderId = AFolder;
        r.MsgId = QString::number(i);
        rows.append(r);
    }
    return rows;
}

// The key is the account's address, the U+0001 separator, then the folder. For a Graph account,
// "Inbox" is replaced by the known inbox id "AQMk", and that id is also written back through the
// out-parameter. With no known id, the name stays as given. An IMAP account (true) keeps the name
// even when an id is known.
TEST(ListCache, KeyResolvesTheGraphInboxOnlyOnceItsIdIsKnown)
{
    QString folder;
    const QString sep(QChar(0x0001));
    EXPECT_EQ(ListCacheKey("a@x", false, "AQMk", "Inbox", folder), "a@x" + sep + "AQMk");
    EXPECT_EQ(folder, "AQMk");
    EXPECT_EQ(ListCacheKey("a@x", false, "AQMk", "AQMk", folder), "a@x" + sep + "AQMk");
    EXPECT_EQ(ListCacheKey("a@x", false, "", "inbox", folder), "a@x" + sep + "inbox");
    EXPECT_EQ(ListCacheKey("a@x", true, "AQMk", "INBOX", folder), "a@x" + sep + "INBOX") << "IMAP names stay";
}

// A page belongs only when every row has the same account and a folder id equal to the one asked
// for; the folder comparison ignores case, so "Inbox" matches "INBOX".
TEST(ListCache, OnlyPagesOfOneAccountAndOneFolderBelong)
{
    TMailboxEntry a, b;
    TMessageRows rows = Rows(3, &a, "Inbox");
    EXPECT_TRUE(RowsBelongTo(rows, &a, "INBOX")) << "folders compare without case";
    rows[1].Mailbox = &b;
    EXPECT_FALSE(RowsBelongTo(rows, &a, "INBOX"));
    rows[1].Mailbox = &a;
    rows[2].ParentFolderId = "Sent";
    EXPECT_FALSE(RowsBelongTo(rows, &a, "INBOX"));
}

// The clock is a shared counter that stamps each store and hit. After 150 stores, taking "1"
// restamps it, so storing "151" evicts "2", the oldest entry not used since.
TEST(ListCache, EvictsTheLeastRecentlyUsedBeyond150EntriesOr6000Rows)
{
    QHash<QString, TCachedList> cache;
    int64_t clock = 0;
    for (int i = 1; i <= 150; ++i)
        StoreCachedList(cache, clock, QString::number(i), Rows(1), i);
    ASSERT_EQ(cache.size(), 150);
    TCachedList hit;
    ASSERT_TRUE(TakeCachedList(cache, clock, "1", nullptr, hit)); // shown again: now recent
    StoreCachedList(cache, clock, "151", Rows(1), 151);
    EXPECT_EQ(cache.size(), 150);
    EXPECT_TRUE(cache.contains("1"));
    EXPECT_FALSE(cache.contains("2")) << "the oldest one not shown since goes";
    EXPECT_TRUE(cache.contains("151"));

    // Rows: a 7,000-row entry stored last stays alone; the next store evicts it.
    StoreCachedList(cache, clock, "big", Rows(7000), 7000);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.value("big").Rows.size(), 7000);
    StoreCachedList(cache, clock, "small", Rows(10), 10);
    EXPECT_EQ(cache.keys(), QList<QString>{"small"});

    // Within both limits nothing goes.
    StoreCachedList(cache, clock, "more", Rows(5990), 5990);
    EXPECT_EQ(cache.size(), 2);
}

// A miss returns false. A hit copies the entry, with every row's Mailbox set to the account now
// asking, and keeps TotalCount (-1 here) as stored. After one store and one hit, the entry's stamp
// is 2.
TEST(ListCache, HitGivesTheRowsToTheAccountNowAndStampsIt)
{
    QHash<QString, TCachedList> cache;
    int64_t clock = 0;
    TMailboxEntry before, now;
    StoreCachedList(cache, clock, "k", Rows(2, &before), -1);
    TCachedList hit;
    EXPECT_FALSE(TakeCachedList(cache, clock, "other", &now, hit));
    ASSERT_TRUE(TakeCachedList(cache, clock, "k", &now, hit));
    EXPECT_EQ(hit.TotalCount, -1);
    EXPECT_EQ(hit.Rows[0].Mailbox, &now);
    EXPECT_EQ(hit.Rows[1].Mailbox, &now);
    EXPECT_EQ(cache.value("k").LastUsed, 2);
    EXPECT_EQ(cache.value("k").Rows[0].Mailbox, &before) << "the stored copy is left as it was";
}

// Pages count down from the newest message: Top = Exists - (Page-1)*Size and Low is Top-Size+1,
// but not below 1. For 60 messages, page 2 of size 25 gives 35 and 11, and page 3 gives 10 and 1.
// A Top below 1, as on page 4 (-15) or in an empty folder, means nothing is fetched.
TEST(ImapPages, PagesCountDownFromTheMessageCount)
{
    struct Case {
        int Exists, Page, Size;
        bool Fetch;
        int Low, Top;
    } cases[] = {
        {60, 1, 25, true, 36, 60}, {60, 2, 25, true, 11, 35}, {60, 3, 25, true, 1, 10},
        {60, 4, 25, false, 1, -15}, {0, 1, 25, false, 1, 0},  {25, 1, 25, true, 1, 25},
    };
    for (const Case &c : cases) {
        const TImapPageRange r = ImapPageRange(c.Exists, c.Page, c.Size);
        EXPECT_EQ(r.Fetch, c.Fetch) << c.Exists << " " << c.Page;
        if (c.Fetch) {
            EXPECT_EQ(r.Low, c.Low) << c.Exists << " " << c.Page;
            EXPECT_EQ(r.Top, c.Top) << c.Exists << " " << c.Page;
        }
    }
    // The page count rounds up (60/25 gives 3), and an empty folder still has one page.
    EXPECT_EQ(PageCount(60, 25), 3);
    EXPECT_EQ(PageCount(50, 25), 2);
    EXPECT_EQ(PageCount(0, 25), 1);
}

// The tree as lines: indentation per level, caption, and the id of a node
// with data or "-" for a node without.
QStringList Render(const TImapTree &ATree)
{
    QStringList lines;
    for (const TImapTreeNode &n : ATree.Nodes) {
        int depth = 0;
        // Depth is the number of Parent links followed until a negative index, which marks a
        // top-level node.
        for (int p = n.Parent; p >= 0; p = ATree.Nodes[p].Parent)
            ++depth;
        lines << QString(depth * 2, QLatin1Char(' ')) + n.Caption + QLatin1Char(' ') + (n.Data ? n.Data->Id : "-");
    }
    return lines;
}

// Builds a LIST entry from a name, its delimiter and the NoSelect flag; the fourth field is always
// false here.
TImapFolder F(const QString &AName, const QString &ADelimiter, bool ANoSelect = false)
{
    return TImapFolder{AName, ADelimiter, ANoSelect, false};
}

// Names are split on each folder's own delimiter, and any level not listed gets a node without
// data. Parents match by exact case, so "Inbox.Old" gets its own "Inbox" node apart from "INBOX".
// A NoSelect folder also has no data. Encoded names get decoded captions while their ids stay
// encoded. An empty delimiter leaves a name whole, and an empty list still reports "." as the root
// delimiter.
TEST(FolderTree, ImapListBecomesATreeForEitherDelimiter)
{
    struct Case {
        const char *Name;
        QList<TImapFolder> Folders;
        QString RootDelimiter;
        QStringList Lines;
    } cases[] = {
        {"dot",
         {F("Sent", "."), F("INBOX.Archive", "."), F("INBOX", "."), F("Inbox.Old", ".")},
         ".",
         {"INBOX INBOX", "  Archive INBOX.Archive", "Inbox -", "  Old Inbox.Old", "Sent Sent"}},
        {"slash with a NoSelect parent and encoded names",
         {F("INBOX", "/"), F("Projets", "/", true), F("Projets/Garonne", "/"), F("R&AOk-unions", "/"),
          F("R&AOk-unions/2025", "/")},
         "/",
         {"INBOX INBOX", "Projets -", "  Garonne Projets/Garonne", "Réunions R&AOk-unions",
          "  2025 R&AOk-unions/2025"}},
        {"an unlisted level", {F("a/b/c", "/")}, "/", {"a -", "  b -", "    c a/b/c"}},
        {"no delimiter", {F("Un.Deux", "")}, "", {"Un.Deux Un.Deux"}},
        {"empty", {}, ".", {}},
    };
    for (const Case &c : cases) {
        const TImapTree tree = BuildImapFolderTree(c.Folders);
        EXPECT_EQ(tree.RootDelimiter, c.RootDelimiter) << c.Name;
        EXPECT_EQ(Render(tree), c.Lines) << c.Name;
    }
    // A listed folder's data is marked IMAP, has its children already loaded, and keeps the
    // delimiter it was listed with.
    const TImapTree tree = BuildImapFolderTree({F("R&AOk-unions", "/")});
    ASSERT_TRUE(tree.Nodes[0].Data);
    EXPECT_EQ(tree.Nodes[0].Data->DisplayName, "Réunions");
    EXPECT_TRUE(tree.Nodes[0].Data->IsImap);
    EXPECT_TRUE(tree.Nodes[0].Data->ChildrenLoaded);
    EXPECT_EQ(tree.Nodes[0].Data->Delimiter, "/");
}

// Adding and removing return true only when the list changes, so callers can save just on change.
// Ids compare without case, and an empty id is never added. The caption puts the two counts in
// parentheses after the name.
TEST(FolderTree, ExpandedSetIgnoresCaseAndSavesOnlyChanges)
{
    QStringList ids{"INBOX"};
    EXPECT_FALSE(AddExpandedFolder(ids, "inbox"));
    EXPECT_TRUE(AddExpandedFolder(ids, "Projets"));
    EXPECT_FALSE(AddExpandedFolder(ids, ""));
    EXPECT_EQ(ids, (QStringList{"INBOX", "Projets"}));
    EXPECT_TRUE(RemoveExpandedFolder(ids, "PROJETS"));
    EXPECT_FALSE(RemoveExpandedFolder(ids, "Projets"));
    EXPECT_EQ(ids, QStringList{"INBOX"});
    EXPECT_EQ(FolderCaption("Boîte de réception", 3, 120), "Boîte de réception (3/120)");
}

} // namespace
