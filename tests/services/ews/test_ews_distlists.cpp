/*
 * Tests the client's distribution-list calls against EwsTestServer. ServeContacts installs On()
 * handlers: FindItem lists the contacts folder, and GetItem answers each list by the Id of its
 * first t:ItemId. The tests check what the client keeps from these answers and which request
 * fields it sends. Script() answers are queued per operation and used before those handlers, which
 * lets one test make a single GetItem fail. TearDown fails any test whose requests broke the
 * server's format checks.
 */
#include "EwsTestServer.h"
#include "EwsTestUtil.h"

namespace {

class EwsDistLists : public ::testing::Test
{
protected:
    // Violations are collected on the server threads and only reported here, once the test body
    // has run.
    void TearDown() override { EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join("\n"); }

    EwsTestServer Server;
    TEwsClient Client{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
};

// Builds one t:Member. Key, MailboxType and Status are extras the client must ignore, and arg
// inserts name and address unescaped.
QString Member(const QString &name, const QString &address)
{
    return QStringLiteral("<t:Member Key=\"k\"><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2</t:EmailAddress>"
                          "<t:RoutingType>SMTP</t:RoutingType><t:MailboxType>OneOff</t:MailboxType></t:Mailbox>"
                          "<t:Status>Normal</t:Status></t:Member>")
        .arg(name, address);
}

void ServeContacts(EwsTestServer &server)
{
    // Four distribution lists follow a contact. The one without t:ItemId is expected to be dropped
    // and the contact ignored, which leaves DL1, DL2 and DL3.
    server.On("FindItem", [](const TEwsCall &) {
        return EwsOk("FindItem",
                     "<m:RootFolder TotalItemsInView=\"4\"><t:Items>"
                     "<t:Contact><t:ItemId Id=\"C1\" ChangeKey=\"x\"/></t:Contact>"
                     "<t:DistributionList><t:ItemId Id=\"DL1\" ChangeKey=\"K1\"/></t:DistributionList>"
                     "<t:DistributionList><t:DisplayName>sans id</t:DisplayName></t:DistributionList>"
                     "<t:DistributionList><t:ItemId Id=\"DL2\"/></t:DistributionList>"
                     "<t:DistributionList><t:ItemId Id=\"DL3\" ChangeKey=\"K3\"/></t:DistributionList>"
                     "</t:Items></m:RootFolder>");
    });
    // Dispatches on the first t:ItemId of the GetItem request, so each list found by FindItem gets
    // its own answer.
    server.On("GetItem", [](const TEwsCall &c) {
        const QString id = c.First("t:ItemId").attribute("Id");
        if (id == "DL1")
            return EwsOk("GetItem", "<m:Items><t:DistributionList><t:ItemId Id=\"DL1\" ChangeKey=\"K1\"/>"
                                    "<t:DisplayName>Équipe &amp; amis</t:DisplayName><t:Members>" +
                                        Member("Jeanne", "jeanne@x.test") + Member("", "anon@x.test") +
                                        Member("Sans adresse", "") + Member("Bob", "bob@x.test") +
                                        "</t:Members></t:DistributionList></m:Items>");
        if (id == "DL2")
            return EwsOk("GetItem", "<m:Items><t:DistributionList><t:ItemId Id=\"DL2\"/><t:Members>" +
                                        Member("Bob", "bob@x.test") + "</t:Members></t:DistributionList></m:Items>");
        // DL3 gets an empty m:Items. The test expects the list to stay as FindItem found it, with
        // no members.
        return EwsOk("GetItem", "<m:Items/>");
    });
}

} // namespace

TEST_F(EwsDistLists, ListsWithTheirMembers)
{
    ServeContacts(Server);
    const QList<TEwsDistList> lists = Client.GetDistributionLists(kBox);
    // One FindItem plus one GetItem per kept list makes the four calls checked below.
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(lists[0].Id, "DL1");
    EXPECT_EQ(lists[0].ChangeKey, "K1");
    EXPECT_EQ(lists[0].DisplayName, "Équipe & amis");
    ASSERT_EQ(lists[0].Members.size(), 3);
    EXPECT_EQ(lists[0].Members[0].Name, "Jeanne");
    EXPECT_EQ(lists[0].Members[1].Name, "anon@x.test"); // no name: the address
    EXPECT_EQ(lists[0].Members[2].EmailAddress, "bob@x.test");
    EXPECT_EQ(lists[1].Id, "DL2");
    // DL2 was served without ChangeKey or DisplayName, so the key is empty and the name falls back
    // to "(sans nom)".
    EXPECT_EQ(lists[1].ChangeKey, "");
    EXPECT_EQ(lists[1].DisplayName, "(sans nom)");
    EXPECT_EQ(lists[1].Members.size(), 1);
    EXPECT_EQ(lists[2].Id, "DL3");       // no list in its answer: kept as found
    EXPECT_TRUE(lists[2].Members.isEmpty());

    const QList<TEwsCall> calls = Server.Calls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].Operation, "FindItem");
    EXPECT_EQ(calls[0].First("t:BaseShape").text(), "IdOnly");
    EXPECT_EQ(calls[0].First("t:DistinguishedFolderId").attribute("Id"), "contacts");
    // The listing is sent without a paging view.
    EXPECT_TRUE(calls[0].First("IndexedPageItemView").isNull());
    EXPECT_EQ(calls[1].First("t:BaseShape").text(), "AllProperties");
    // The GetItem for DL3 passes the ChangeKey that FindItem returned for it.
    EXPECT_EQ(calls[3].First("t:ItemId").attribute("ChangeKey"), "K3");

    Server.ClearCalls();
    const QList<TEwsContactRef> all = Client.GetPersonalDistributionListMembers(kBox);
    QStringList addresses;
    for (const TEwsContactRef &m : all)
        addresses << m.EmailAddress;
    // The members of all lists are flattened in list order: DL1 gives three and DL2 gives Bob
    // again. The duplicate address is kept.
    EXPECT_EQ(addresses, QStringList({"jeanne@x.test", "anon@x.test", "bob@x.test", "bob@x.test"}));
}

TEST_F(EwsDistLists, AFailingListFailsTheWhole)
{
    ServeContacts(Server);
    // The scripted error is used by the first GetItem, the one for DL1, ahead of the On() handler.
    // That single failure must abort the whole listing.
    Server.Script("GetItem", EwsCode("GetItem", "ErrorAccessDenied", "Accès refusé."));
    // The expected message is "EWS", the response code, " : " and the MessageText.
    EXPECT_EQ(FailureOf([&] { Client.GetDistributionLists(kBox); }).Message, "EWS ErrorAccessDenied : Accès refusé.");
}

TEST_F(EwsDistLists, CreateChangeDelete)
{
    const QList<TEwsContactRef> members{{"Jeanne \"J\" Dupont", "jeanne@x.test"}, {"R&D", "rd<1>@x.test"}};
    // No members give an empty string. One member gives t:Member with only Name, EmailAddress and
    // RoutingType SMTP, with no Key and no MailboxType.
    EXPECT_EQ(DistListMembersXml({}), "");
    EXPECT_EQ(DistListMembersXml({{"A", "a@x"}}),
              "<t:Member><t:Mailbox><t:Name>A</t:Name><t:EmailAddress>a@x</t:EmailAddress>"
              "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:Member>");

    Server.Script("CreateItem", EwsOk("CreateItem", "<m:Items><t:DistributionList><t:ItemId Id=\"DLN\" "
                                                    "ChangeKey=\"KN\"/></t:DistributionList></m:Items>"));
    // The two CreateItem answers are used in order: the first gives the id "DLN", and the second
    // has no list, so the client returns an empty id.
    Server.Script("CreateItem", EwsOk("CreateItem", "<m:Items/>"));
    EXPECT_EQ(Client.CreateDistributionList(kBox, "Équipe <projet>", members), "DLN");
    EXPECT_EQ(Client.CreateDistributionList(kBox, "Vide", {}), "");

    Server.Script("UpdateItem", EwsOk("UpdateItem", "<m:Items><t:DistributionList><t:ItemId Id=\"DLN\" "
                                                    "ChangeKey=\"KN2\"/></t:DistributionList></m:Items>"));
    // The second UpdateItem answer holds no list, so the client is expected to return the
    // ChangeKey it was given ("KN2").
    Server.Script("UpdateItem", EwsOk("UpdateItem", "<m:Items/>"));
    EXPECT_EQ(Client.UpdateDistributionList(kBox, "DLN", "KN", "Renommée", members), "KN2");
    EXPECT_EQ(Client.UpdateDistributionList(kBox, "DLN", "KN2", "Renommée", {}), "KN2");

    Server.Script("DeleteItem", EwsOk("DeleteItem", ""));
    Client.DeleteDistributionList(kBox, "DLN", "KN2");

    const QList<TEwsCall> calls = Server.Calls();
    // Two creates, two updates and one delete.
    ASSERT_EQ(calls.size(), 5);
    const TEwsCall &create = calls[0];
    EXPECT_FALSE(create.Op().hasAttribute("MessageDisposition"));
    EXPECT_EQ(create.First("SavedItemFolderId").firstChildElement().attribute("Id"), "contacts");
    // The name holds < and >. It is sent escaped, and the parsed request gives it back unchanged,
    // just as the members' quotes and & below do.
    EXPECT_EQ(create.First("t:DisplayName").text(), "Équipe <projet>");
    QList<QDomElement> names = create.All("t:Name");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0].text(), "Jeanne \"J\" Dupont");
    EXPECT_EQ(create.All("t:EmailAddress")[1].text(), "rd<1>@x.test");
    EXPECT_EQ(create.All("t:RoutingType")[0].text(), "SMTP");
    // A list created without members still carries an empty t:Members element.
    EXPECT_TRUE(calls[1].Body.contains("<t:Members></t:Members>"));

    const TEwsCall &update = calls[2];
    EXPECT_FALSE(update.Op().hasAttribute("MessageDisposition"));
    EXPECT_EQ(update.Op().attribute("ConflictResolution"), "AlwaysOverwrite");
    const QList<QDomElement> fields = update.All("t:FieldURI");
    ASSERT_EQ(fields.size(), 2);
    // The update sets the display name first and the members second, each named by a t:FieldURI.
    EXPECT_EQ(fields[0].attribute("FieldURI"), "contacts:DisplayName");
    EXPECT_EQ(fields[1].attribute("FieldURI"), "distributionlist:Members");
    EXPECT_EQ(update.First("t:DisplayName").text(), "Renommée");
    EXPECT_EQ(update.All("t:Member").size(), 2);
    // The update carries the caller's ChangeKey, not one returned by the server.
    EXPECT_EQ(update.First("t:ItemId").attribute("ChangeKey"), "KN");

    EXPECT_EQ(calls[4].Operation, "DeleteItem");
    EXPECT_EQ(calls[4].Op().attribute("DeleteType"), "MoveToDeletedItems");
    EXPECT_EQ(calls[4].First("t:ItemId").attribute("Id"), "DLN");
}
