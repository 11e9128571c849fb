// Rows of Graph pages and archive headers, the count of a page that passes
// the client-side filters, and the page label.
#include "EwsClient.h"
#include "uGraphPageRows.h"
#include "uMailboxTypes.h"

#include <gtest/gtest.h>

namespace {

// Three messages: one with every field, one with null, odd or missing fields, and one almost bare.
// m2's inline-only attachment list and m3's attachment without isInline set the attachment cases.
const char *const kPage = R"({
  "@odata.count": 2,
  "@odata.nextLink": "https://graph.example/v1.0/next",
  "value": [
    {"id": "m1", "subject": "Devis", "receivedDateTime": "2024-03-05T13:07:09Z",
     "from": {"emailAddress": {"name": "", "address": "paul@example.org"}},
     "isRead": false, "importance": "HIGH", "categories": ["Client X", "Projet"],
     "conversationId": "c1", "parentFolderId": "f1", "flag": {"flagStatus": "flagged"},
     "bodyPreview": "Bonjour", "attachments": [{"isInline": true}, {"isInline": false}],
     "singleValueExtendedProperties": [{"id": "integer 0x1081", "value": "102"}]},
    {"id": "m2", "from": null, "receivedDateTime": "pas une date",
     "attachments": [{"isInline": true}],
     "singleValueExtendedProperties": [{"id": "Integer 0x1081", "value": "104"}]},
    {"id": "m3", "subject": "", "from": {"emailAddress": {"name": "Anne"}}, "attachments": [{}]}
  ]
})";

TEST(GraphRows, FieldsOfAPage)
{
    TMailboxEntry box;
    const TJson json = ParseJson(kPage);
    // Every row points back at the entry passed in.
    const TMessageRows rows = GraphJsonToRows(json, &box);
    ASSERT_EQ(rows.size(), 3);
    const TMessageRow &a = rows[0];
    EXPECT_EQ(a.Mailbox, &box);
    EXPECT_EQ(a.MsgId, QStringLiteral("m1"));
    EXPECT_EQ(a.FromName, QStringLiteral("paul@example.org")) << "the address when the name is empty";
    EXPECT_TRUE(a.HasAttachment);
    EXPECT_TRUE(a.Unread);
    // Importance "HIGH" counts as high, so that comparison ignores case.
    EXPECT_TRUE(a.HighImportance);
    EXPECT_TRUE(a.Replied);
    // Categories are joined with "; ".
    EXPECT_EQ(a.Categories, QStringLiteral("Client X; Projet"));
    EXPECT_EQ(a.ConversationId, QStringLiteral("c1"));
    EXPECT_EQ(a.ParentFolderId, QStringLiteral("f1"));
    EXPECT_EQ(a.FlagStatus, QStringLiteral("flagged"));
    EXPECT_EQ(a.ReceivedRaw, QStringLiteral("2024-03-05T13:07:09Z"));
    EXPECT_EQ(a.Received, FormatIsoDateTime(a.ReceivedRaw));
    EXPECT_EQ(a.BodyPreview, QStringLiteral("Bonjour"));

    const TMessageRow &b = rows[1];
    // A null sender and a missing subject get placeholders; an empty subject, as in m3, stays
    // empty.
    EXPECT_EQ(b.FromName, QStringLiteral("(inconnu)"));
    EXPECT_EQ(b.Subject, QStringLiteral("(sans objet)"));
    // A date that does not parse is shown as it was received.
    EXPECT_EQ(b.Received, QStringLiteral("pas une date"));
    EXPECT_FALSE(b.Unread) << "a missing read state counts as read";
    EXPECT_FALSE(b.HasAttachment) << "inline images are not attachments";
    EXPECT_FALSE(b.Replied) << "104 is not a reply";
    // A missing flag defaults to "notFlagged".
    EXPECT_EQ(b.FlagStatus, QStringLiteral("notFlagged"));

    EXPECT_EQ(rows[2].Subject, QString());
    // With no address, the name is used as it stands.
    EXPECT_EQ(rows[2].FromName, QStringLiteral("Anne"));
    EXPECT_TRUE(rows[2].HasAttachment) << "an attachment without isInline counts";

    EXPECT_EQ(GraphNextLink(json), QStringLiteral("https://graph.example/v1.0/next"));
    // A nextLink that is not a string yields no link.
    EXPECT_EQ(GraphNextLink(ParseJson(R"({"@odata.nextLink": 5})")), QString());
    // A value that is not an array yields no rows.
    EXPECT_TRUE(GraphJsonToRows(ParseJson(R"({"value": {}})"), &box).isEmpty());
}

TEST(GraphRows, FilteredCountOfAPage)
{
    const TJson json = ParseJson(kPage);
    // TListFilters reads here as: category choice, category name, read, attachment, flag. On
    // kPage, "projet" matches only m1, whatever the case. The attachment choice keeps m1 and m3,
    // and "not flagged" keeps m2 and m3, whose flag defaults. The read choice removes nothing.
    struct Case {
        TListFilters f;
        int count;
    } cases[] = {
        {{}, 3},
        {{1, QStringLiteral("projet"), 0, 0, 0}, 1},
        {{0, {}, 0, 1, 0}, 2},
        {{0, {}, 0, 0, 3}, 2},
        {{0, {}, 1, 0, 0}, 3}, // the read choice is the server's
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountGraphPassing(json, c.f), c.count);
}

TEST(GraphRows, ArchiveHeaderRow)
{
    TMailboxEntry box;
    TEwsMessageHeader h;
    h.Id = QStringLiteral("AAMk");
    h.ChangeKey = QStringLiteral("CQAA");
    h.Subject = QStringLiteral("Ancien");
    h.FromName = QStringLiteral("Luc");
    h.ReceivedDateTime = QStringLiteral("2020-01-02T03:04:05Z");
    h.IsRead = true;
    h.HasAttachments = true;
    h.Categories = QStringLiteral("ignorée");
    // An archive row joins the id and the change key with "|", takes the folder name given, and
    // drops categories and the parent folder.
    const TMessageRow r = EwsHeaderToRow(h, &box, QStringLiteral("Archives 2020"));
    EXPECT_EQ(r.MsgId, QStringLiteral("AAMk|CQAA"));
    EXPECT_EQ(r.FolderName, QStringLiteral("Archives 2020"));
    EXPECT_EQ(r.ParentFolderId, QString());
    EXPECT_EQ(r.Categories, QString());
    // IsRead true means not unread. No flag is known, so the status is "notFlagged".
    EXPECT_FALSE(r.Unread);
    EXPECT_TRUE(r.HasAttachment);
    EXPECT_EQ(r.FlagStatus, QStringLiteral("notFlagged"));
}

TEST(GraphRows, PageLabel)
{
    // The page count is the total over the page size, rounded up and at least 1; for example,
    // 29970 / 25 = 1198.8 gives 1199. A total of -1 means unknown and shows only the page number,
    // and a cut-short total gets "+".
    struct Case {
        int total;
        bool truncated;
        int page, size;
        const char *text;
    } cases[] = {
        {-1, false, 3, 25, "Page 3"},
        {60, false, 1, 25, "1/3 - 60 courriel(s)"},
        {0, false, 1, 25, "1/1 - 0 courriel(s)"},
        {29970, true, 2, 25, "2/1199 - 29970+ courriel(s)"},
        {50, false, 2, 25, "2/2 - 50 courriel(s)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PageInfoText(c.total, c.truncated, c.page, c.size), QString::fromLatin1(c.text));
}

} // namespace
