/*
 * Tests the EWS message calls of TEwsClient against a scripted EwsTestServer: listing a folder
 * page, reading one message with its body and attachments, downloading attachment and MIME
 * content, changing read state and categories, deleting, and importing MIME. Each test queues
 * canned SOAP answers with Server.Script or Server.On, calls the client, then checks both the
 * parsed results and the requests recorded through Server.Calls. Answers queued for one operation
 * are consumed in the order they were queued. The fixture's TearDown fails any test during which
 * the server recorded a violation.
 */
#include "EwsTestServer.h"
#include "EwsTestUtil.h"

#include <QRegularExpression>

namespace {

class EwsMessages : public ::testing::Test
{
protected:
    // Runs after every test, so anything the server recorded as a violation fails the test even if
    // its own checks passed; the violations are joined one per line into the failure message.
    void TearDown() override { EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join("\n"); }

    // gtest builds a fresh fixture per test, so queued answers and recorded calls never carry over
    // between tests.
    EwsTestServer Server;
    TEwsClient Client{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
};

// Canned FindItem answer with five entries: three usable messages, a meeting request and a message
// without an ItemId. The first message has an entity-escaped subject and an upper-case TRUE; the
// second has no subject, no IsRead, a non-numeric size and a sender with only an address; the
// third has an empty subject and no change key. TotalItemsInView says 312 whatever the page holds.
const QString kFindItemAnswer = QStringLiteral(
    "<m:RootFolder IndexedPagingOffset=\"75\" TotalItemsInView=\"312\" IncludesLastItemInRange=\"false\">"
    "<t:Items>"
    "<t:Message><t:ItemId Id=\"M1\" ChangeKey=\"K1\"/><t:Subject>Devis &amp; planning</t:Subject>"
    "<t:DateTimeReceived>2026-12-12T09:15:00Z</t:DateTimeReceived><t:Size>48213</t:Size>"
    "<t:HasAttachments>TRUE</t:HasAttachments><t:IsRead>false</t:IsRead>"
    "<t:From><t:Mailbox><t:Name>Jeanne Dupont</t:Name><t:EmailAddress>jeanne@fabrikam.test</t:EmailAddress>"
    "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:From></t:Message>"
    "<t:MeetingRequest><t:ItemId Id=\"MR\" ChangeKey=\"K\"/><t:Subject>Réunion</t:Subject></t:MeetingRequest>"
    "<t:Message><t:ItemId Id=\"M2\" ChangeKey=\"K2\"/><t:Size>big</t:Size>"
    "<t:From><t:Mailbox><t:EmailAddress>noname@fabrikam.test</t:EmailAddress></t:Mailbox></t:From></t:Message>"
    "<t:Message><t:ItemId Id=\"M3\"/><t:Subject></t:Subject></t:Message>"
    "<t:Message><t:Subject>sans id</t:Subject></t:Message>"
    "</t:Items></m:RootFolder>");

} // namespace

TEST_F(EwsMessages, PageOfAFolderNewestFirst)
{
    Server.Script("FindItem", EwsOk("FindItem", kFindItemAnswer));
    int total = -1;
    // Offset 50 and page size 25, as the IndexedPageItemView checks below confirm; total is an out
    // parameter preset to -1 so an untouched value would show.
    const QList<TEwsMessageHeader> page = Client.FindMessages(kBox, "F1", "CK", 50, 25, total);
    EXPECT_EQ(total, 312); // the server's count, meeting requests included
    // Five entries in, three headers out: the meeting request and the message without an ItemId
    // are dropped.
    ASSERT_EQ(page.size(), 3);

    EXPECT_EQ(page[0].Id, "M1");
    EXPECT_EQ(page[0].ChangeKey, "K1");
    // The &amp; entity is decoded back to a plain ampersand.
    EXPECT_EQ(page[0].Subject, "Devis & planning");
    EXPECT_EQ(page[0].ReceivedDateTime, "2026-12-12T09:15:00Z");
    EXPECT_EQ(page[0].Size, 48213);
    // The answer spells it TRUE in upper case, and it still counts as true.
    EXPECT_TRUE(page[0].HasAttachments);
    EXPECT_FALSE(page[0].IsRead);
    EXPECT_EQ(page[0].FromName, "Jeanne Dupont");
    EXPECT_EQ(page[0].FromAddress, "jeanne@fabrikam.test");
    EXPECT_TRUE(page[0].ToRecipients.isEmpty());

    // A missing t:Subject becomes "(sans objet)" and the non-numeric size "big" becomes 0, while
    // page[2] below shows that an empty t:Subject stays empty.
    EXPECT_EQ(page[1].Subject, "(sans objet)");
    EXPECT_EQ(page[1].Size, 0);
    EXPECT_TRUE(page[1].IsRead); // no t:IsRead: read
    EXPECT_FALSE(page[1].HasAttachments);
    // With no t:Name the sender's address doubles as the display name.
    EXPECT_EQ(page[1].FromName, "noname@fabrikam.test");

    EXPECT_EQ(page[2].Subject, "");
    // M3's ItemId has no ChangeKey attribute, so the key is empty and the entry is still kept.
    EXPECT_EQ(page[2].ChangeKey, "");
    // No t:From at all gives "(inconnu)" as the name and an empty address.
    EXPECT_EQ(page[2].FromName, "(inconnu)");
    EXPECT_EQ(page[2].FromAddress, "");

    // Only one call was made; the remaining checks read the request it sent.
    const TEwsCall call = Server.Calls().at(0);
    const QDomElement view = call.First("IndexedPageItemView");
    EXPECT_EQ(view.attribute("MaxEntriesReturned"), "25");
    EXPECT_EQ(view.attribute("Offset"), "50");
    EXPECT_EQ(view.attribute("BasePoint"), "Beginning");
    EXPECT_EQ(call.First("t:FieldOrder").attribute("Order"), "Descending");
    EXPECT_EQ(call.First("t:FieldOrder").firstChildElement().attribute("FieldURI"), "item:DateTimeReceived");
    EXPECT_EQ(call.First("t:FolderId").attribute("ChangeKey"), "CK");
    QStringList fields;
    // The expected list also counts the t:FieldURI under t:FieldOrder, which is why
    // item:DateTimeReceived appears a second time after the requested properties.
    for (const QDomElement &e : call.First("t:AdditionalProperties").childNodes().count() ? call.All("t:FieldURI")
                                                                                          : QList<QDomElement>())
        fields << e.attribute("FieldURI");
    EXPECT_EQ(fields, QStringList({"item:Subject", "item:DateTimeReceived", "item:HasAttachments", "item:Size",
                                   "message:IsRead", "message:From", "item:DateTimeReceived"}));
    // Without a search string the request carries no QueryString element.
    EXPECT_TRUE(call.First("QueryString").isNull());
}

TEST_F(EwsMessages, SearchQueryIsEscapedAndEmptyAnswersCountZero)
{
    // TotalItemsInView is not a number and the item list is empty.
    Server.Script("FindItem", EwsOk("FindItem", "<m:RootFolder TotalItemsInView=\"n/a\"><t:Items/></m:RootFolder>"));
    int total = -1;
    // Empty folder id and change key, offset 0, a page size of 999, and a query holding quotes, a
    // less-than sign and an ampersand.
    EXPECT_TRUE(Client.FindMessages(kBox, "", "", 0, 999, total, "subject:\"a<b\" & c").isEmpty());
    EXPECT_EQ(total, 0);
    const TEwsCall call = Server.Calls().at(0);
    // Parsed back, the QueryString holds the query unchanged; the raw body check below shows it
    // went out entity-escaped.
    EXPECT_EQ(call.First("QueryString").text(), "subject:\"a<b\" & c");
    EXPECT_TRUE(call.Body.contains("subject:&quot;a&lt;b&quot; &amp; c"));
    // With an empty folder id the request names the distinguished folder archivemsgfolderroot.
    EXPECT_EQ(call.First("t:DistinguishedFolderId").attribute("Id"), "archivemsgfolderroot");
}

TEST_F(EwsMessages, OneMessageWithBodyRecipientsCategoriesAndAttachments)
{
    // Exchange lists the attachments before the message's own size; each
    // attachment carries a t:Size of its own.
    Server.Script(
        "GetItem",
        EwsOk("GetItem",
              "<m:Items><t:Message><t:ItemId Id=\"M1\" ChangeKey=\"K9\"/><t:Subject>Rapport</t:Subject>"
              "<t:Body BodyType=\"HTML\">&lt;html&gt;&lt;body&gt;Bonjour&lt;/body&gt;&lt;/html&gt;</t:Body>"
              "<t:Attachments>"
              "<t:ItemAttachment><t:AttachmentId Id=\"A-ITEM\"/><t:Name>Message transféré</t:Name>"
              "<t:Size>9000</t:Size><t:IsInline>false</t:IsInline></t:ItemAttachment>"
              "<t:FileAttachment><t:AttachmentId Id=\"A1\"/><t:Name>rapport.pdf</t:Name>"
              "<t:ContentType>application/pdf</t:ContentType><t:Size>120000</t:Size>"
              "<t:IsInline>false</t:IsInline></t:FileAttachment>"
              "<t:FileAttachment><t:AttachmentId Id=\"A2\"/><t:ContentId>logo@x</t:ContentId>"
              "<t:Size>500</t:Size><t:IsInline>True</t:IsInline></t:FileAttachment>"
              "<t:FileAttachment><t:Name>sans id</t:Name></t:FileAttachment>"
              "</t:Attachments>"
              "<t:DateTimeReceived>2026-12-01T08:00:00Z</t:DateTimeReceived><t:Size>131072</t:Size>"
              "<t:Categories><t:String>Rouge</t:String><t:String></t:String><t:String>Client A&amp;B</t:String>"
              "</t:Categories><t:HasAttachments>true</t:HasAttachments>"
              "<t:ToRecipients><t:Mailbox><t:Name>Bob</t:Name><t:EmailAddress>bob@x.test</t:EmailAddress></t:Mailbox>"
              "<t:Mailbox><t:Name>Liste vide</t:Name><t:EmailAddress></t:EmailAddress></t:Mailbox>"
              "<t:Mailbox><t:EmailAddress>carol@x.test</t:EmailAddress></t:Mailbox></t:ToRecipients>"
              "<t:IsRead>true</t:IsRead>"
              "<t:From><t:Mailbox><t:Name>Alice</t:Name><t:EmailAddress>alice@x.test</t:EmailAddress>"
              "</t:Mailbox></t:From></t:Message></m:Items>"));
    // Both outputs start with stale content to show that GetMessageBody replaces them rather than
    // appending.
    QString html = "stale";
    QList<TEwsAttachmentInfo> atts{{"old", "", "", false, ""}};
    const TEwsMessageHeader h = Client.GetMessageBody(kBox, "M1", "K1", html, atts);

    EXPECT_EQ(h.Id, "M1");
    EXPECT_EQ(h.ChangeKey, "K9");
    EXPECT_EQ(h.Subject, "Rapport");
    EXPECT_EQ(h.Size, 131072); // its own size, not an attachment's
    EXPECT_TRUE(h.IsRead);
    EXPECT_TRUE(h.HasAttachments);
    EXPECT_EQ(h.FromName, "Alice");
    EXPECT_EQ(h.ReceivedDateTime, "2026-12-01T08:00:00Z");
    // The mailbox with an empty address is dropped, the one with no name is kept, and the
    // addresses are joined with "; ".
    EXPECT_EQ(h.ToRecipients, "bob@x.test; carol@x.test");
    EXPECT_EQ(h.CcRecipients, "");
    // The empty t:String is skipped and the entity in the third one is decoded, leaving two
    // categories.
    EXPECT_EQ(h.Categories, "Rouge; Client A&B");
    // The body arrives entity-escaped and comes back as plain HTML.
    EXPECT_EQ(html, "<html><body>Bonjour</body></html>");

    // Four attachments in, three out: the one without an AttachmentId is dropped, and the item
    // attachment, which the server listed first, ends up last.
    ASSERT_EQ(atts.size(), 3); // files first, whatever the server's order
    EXPECT_EQ(atts[0].Id, "A1");
    EXPECT_EQ(atts[0].Name, "rapport.pdf");
    EXPECT_EQ(atts[0].ContentType, "application/pdf");
    EXPECT_FALSE(atts[0].IsInline);
    EXPECT_EQ(atts[1].Id, "A2");
    // A2 has no t:Name or t:ContentType, so both take defaults; its IsInline reads True in mixed
    // case and still counts.
    EXPECT_EQ(atts[1].Name, "(sans nom)");
    EXPECT_EQ(atts[1].ContentType, "application/octet-stream");
    EXPECT_TRUE(atts[1].IsInline);
    EXPECT_EQ(atts[1].ContentId, "logo@x");
    EXPECT_EQ(atts[2].Id, "A-ITEM");

    const TEwsCall call = Server.Calls().at(0);
    // The request asks for the Default shape with an HTML body and sends the caller's change key
    // K1, while the header returns the answer's K9.
    EXPECT_EQ(call.First("t:BaseShape").text(), "Default");
    EXPECT_EQ(call.First("t:BodyType").text(), "HTML");
    EXPECT_EQ(call.First("t:ItemId").attribute("ChangeKey"), "K1");
}

TEST_F(EwsMessages, MessageThatIsNotThereFailsAndLeavesOutputsEmpty)
{
    // Two answers are queued for GetItem and the loop below consumes them in order: first a reply
    // holding a calendar item but no message, then an ErrorItemNotFound response code.
    Server.Script("GetItem", EwsOk("GetItem", "<m:Items><t:CalendarItem><t:ItemId Id=\"C\"/></t:CalendarItem>"
                                              "</m:Items>"));
    Server.Script("GetItem", EwsCode("GetItem", "ErrorItemNotFound", "L'objet est introuvable."));
    // One expected failure message per queued answer, in the same order.
    for (const QString expected : {QStringLiteral("Réponse EWS inattendue (message introuvable)."),
                                   QStringLiteral("EWS ErrorItemNotFound : L'objet est introuvable.")}) {
        // The outputs are reset to stale values each round to check that a failed call clears
        // them.
        QString html = "stale";
        QList<TEwsAttachmentInfo> atts{{"old", "", "", false, ""}};
        EXPECT_EQ(FailureOf([&] { Client.GetMessageBody(kBox, "M1", "K1", html, atts); }).Message, expected);
        EXPECT_TRUE(html.isEmpty());
        EXPECT_TRUE(atts.isEmpty());
    }
}

TEST_F(EwsMessages, AttachmentAndMimeContent)
{
    // The length 20 is passed explicitly so the bytes after the embedded zero stay in the array;
    // the binary content checks the base64 round trip byte for byte.
    const QByteArray pdf("%PDF-1.7\n\x00\x01\xff binary", 20);
    Server.Script("GetAttachment",
                  EwsOk("GetAttachment", "<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"A1\"/>"
                                         "<t:Name>r.pdf</t:Name><t:Content>" +
                                             QString::fromLatin1(pdf.toBase64()) +
                                             "</t:Content></t:FileAttachment></m:Attachments>"));
    // The t:Content is base64-decoded back to the exact bytes, and the id with its trailing == is
    // sent unchanged.
    EXPECT_EQ(Client.DownloadAttachment(kBox, "A1=="), pdf);
    EXPECT_EQ(Server.CallsOf("GetAttachment").at(0).First("t:AttachmentId").attribute("Id"), "A1==");

    // MIME text with CRLF line ends and an encoded-word subject; it must come back as raw bytes,
    // not decoded.
    const QByteArray mime = "From: a@x.test\r\nSubject: =?utf-8?q?=C3=A9t=C3=A9?=\r\n\r\nCorps\r\n";
    Server.Script("GetItem", EwsOk("GetItem", "<m:Items><t:Message><t:MimeContent CharacterSet=\"UTF-8\">" +
                                                  QString::fromLatin1(mime.toBase64()) +
                                                  "</t:MimeContent><t:ItemId Id=\"M1\"/></t:Message></m:Items>"));
    EXPECT_EQ(Client.GetMimeContent(kBox, "M1", "K1"), mime);
    const TEwsCall call = Server.CallsOf("GetItem").at(0);
    // For MIME content the request uses the IdOnly shape and sets IncludeMimeContent.
    EXPECT_EQ(call.First("t:BaseShape").text(), "IdOnly");
    EXPECT_EQ(call.First("t:IncludeMimeContent").text(), "true");

    // Three malformed answers: an empty t:Content, no attachment at all, and an empty
    // t:MimeContent; each must raise EEwsError with its own message.
    const struct { QString Op; QString Inner; QString Message; } failures[] = {
        {"GetAttachment", "<m:Attachments><t:FileAttachment><t:Content></t:Content></t:FileAttachment></m:Attachments>",
         "Contenu de la pièce jointe introuvable dans la réponse EWS."},
        {"GetAttachment", "<m:Attachments/>", "Contenu de la pièce jointe introuvable dans la réponse EWS."},
        {"GetItem", "<m:Items><t:Message><t:MimeContent/></t:Message></m:Items>",
         "Contenu MIME introuvable dans la réponse EWS."},
    };
    for (const auto &f : failures) {
        // Each round queues one answer for the operation it is about to call, so the queue is
        // empty again when the round ends.
        Server.Script(f.Op, EwsOk(f.Op, f.Inner));
        const TFailure got = FailureOf([&] {
            if (f.Op == "GetAttachment")
                Client.DownloadAttachment(kBox, "A1");
            else
                Client.GetMimeContent(kBox, "M1", "K1");
        });
        // ClassName checks the type that was raised, not only its message.
        EXPECT_EQ(got.ClassName, "EEwsError");
        EXPECT_EQ(got.Message, f.Message);
    }
}

TEST_F(EwsMessages, ReadStateAndCategoriesReturnTheNewChangeKey)
{
    // The handler answers with the given change key plus "-next", so each result shows which key
    // was sent; for NOKEY it answers with a message that has no t:ItemId.
    Server.On("UpdateItem", [](const TEwsCall &c) {
        const QString key = c.First("t:ItemId").attribute("ChangeKey");
        if (key == "NOKEY")
            return EwsOk("UpdateItem", "<m:Items><t:Message/></m:Items>");
        return EwsOk("UpdateItem", "<m:Items><t:Message><t:ItemId Id=\"M1\" ChangeKey=\"" + key +
                                       "-next\"/></t:Message></m:Items><m:ConflictResults><m:Count>0</m:Count>"
                                       "</m:ConflictResults>");
    });
    // K1 comes back as K1-next, and passing that in gives K1-next-next.
    EXPECT_EQ(Client.SetMessageRead(kBox, "M1", "K1", true), "K1-next");
    EXPECT_EQ(Client.SetMessageRead(kBox, "M1", "K1-next", false), "K1-next-next");
    // With no t:ItemId in the answer the client returns the key it was given.
    EXPECT_EQ(Client.SetMessageRead(kBox, "M1", "NOKEY", true), "NOKEY");
    EXPECT_EQ(Client.SetItemCategories(kBox, "M1", "K2", {"Rouge", "R&D <interne>"}), "K2-next");
    EXPECT_EQ(Client.SetItemCategories(kBox, "M1", "NOKEY", {}), "NOKEY");

    const QList<TEwsCall> calls = Server.Calls();
    // Five calls, one per client call: three read-state updates, then two category updates.
    ASSERT_EQ(calls.size(), 5);
    for (const TEwsCall &c : calls) {
        // Every update saves only and overwrites on conflict.
        EXPECT_EQ(c.Op().attribute("MessageDisposition"), "SaveOnly");
        EXPECT_EQ(c.Op().attribute("ConflictResolution"), "AlwaysOverwrite");
    }
    EXPECT_EQ(calls[0].First("t:FieldURI").attribute("FieldURI"), "message:IsRead");
    EXPECT_EQ(calls[0].First("t:IsRead").text(), "true");
    EXPECT_EQ(calls[1].First("t:IsRead").text(), "false");
    EXPECT_EQ(calls[3].First("t:FieldURI").attribute("FieldURI"), "item:Categories");
    // Both category names reach the request, and the second one is intact after parsing.
    const QList<QDomElement> names = calls[3].All("t:String");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1].text(), "R&D <interne>");
    // In the raw body the ampersand and angle brackets are entity-escaped.
    EXPECT_TRUE(calls[3].Body.contains("<t:String>R&amp;D &lt;interne&gt;</t:String>"));
    // An empty category list still sends an opened and closed t:Categories element.
    EXPECT_TRUE(calls[4].Body.contains("<t:Categories></t:Categories>"));
}

TEST_F(EwsMessages, DeleteMovesToDeletedItems)
{
    Server.Script("DeleteItem", EwsOk("DeleteItem", ""));
    // An id holding a double quote, and an empty change key.
    Client.DeleteMessage(kBox, "M\"1", "");
    const TEwsCall call = Server.Calls().at(0);
    EXPECT_EQ(call.Op().attribute("DeleteType"), "MoveToDeletedItems");
    // The quote survives attribute escaping and parses back as sent.
    EXPECT_EQ(call.First("t:ItemId").attribute("Id"), "M\"1");
    // The ChangeKey attribute is written even when the key is empty.
    EXPECT_TRUE(call.First("t:ItemId").hasAttribute("ChangeKey"));
}

TEST_F(EwsMessages, MimeImportSendsOneBase64LineAndTheFlags)
{
    // Two hundred long lines push the MIME past 8000 bytes, so an encoder that folds base64 lines
    // would have to break it.
    QByteArray mime = "From: a@x.test\r\nTo: b@y.test\r\nSubject: test\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        mime += "Ligne " + QByteArray::number(i) + " du corps du message, assez longue pour plier.\r\n";
    ASSERT_GT(mime.size(), 8000);

    // The handler checks the first t:Value: "0" gets an answer with no item, anything else gets
    // item NEW1.
    Server.On("CreateItem", [](const TEwsCall &c) {
        if (c.First("t:Value").text() == "0")
            return EwsOk("CreateItem", "<m:Items/>");
        return EwsOk("CreateItem", "<m:Items><t:Message><t:ItemId Id=\"NEW1\" ChangeKey=\"C\"/></t:Message></m:Items>");
    });
    const QString dest = TEwsClient::RealFolderXml("DEST", "DK");
    // Marked as read, with a received time.
    EXPECT_EQ(Client.CreateItemFromMime(kBox, dest, mime, true, "2026-11-30T17:45:00Z"), "NEW1");
    EXPECT_EQ(Client.CreateItemFromMime(kBox, dest, mime, false, ""), ""); // no t:ItemId: empty, no error

    const QList<TEwsCall> calls = Server.Calls();
    ASSERT_EQ(calls.size(), 2);
    const TEwsCall &withTime = calls[0];
    EXPECT_EQ(withTime.Op().attribute("MessageDisposition"), "SaveOnly");
    EXPECT_EQ(withTime.First("SavedItemFolderId").firstChildElement().attribute("Id"), "DEST");
    const QString base64 = withTime.First("t:MimeContent").text();
    // The base64 is one unbroken line with no whitespace, and it decodes back to the exact MIME.
    EXPECT_FALSE(base64.contains(QRegularExpression("[\\r\\n\\s]")));
    EXPECT_EQ(QByteArray::fromBase64(base64.toLatin1()), mime);

    // With a time, two extended properties are set: the integer flag first, then the system time.
    QList<QDomElement> props = withTime.All("t:ExtendedFieldURI");
    ASSERT_EQ(props.size(), 2);
    EXPECT_EQ(props[0].attribute("PropertyTag"), "0x0E07");
    EXPECT_EQ(props[0].attribute("PropertyType"), "Integer");
    EXPECT_EQ(props[1].attribute("PropertyTag"), "0x0E06");
    EXPECT_EQ(props[1].attribute("PropertyType"), "SystemTime");
    const QList<QDomElement> values = withTime.All("t:Value");
    // The read flag true is written as 1, and the time goes through as given.
    EXPECT_EQ(values[0].text(), "1");
    EXPECT_EQ(values[1].text(), "2026-11-30T17:45:00Z");
    // The MIME text comes first in the message.
    EXPECT_EQ(withTime.First("t:Message").firstChildElement().tagName(), "t:MimeContent");

    // Without a time only the integer flag is sent, and false is written as 0.
    props = calls[1].All("t:ExtendedFieldURI");
    ASSERT_EQ(props.size(), 1);
    EXPECT_EQ(props[0].attribute("PropertyTag"), "0x0E07");
    EXPECT_EQ(calls[1].First("t:Value").text(), "0");
}
