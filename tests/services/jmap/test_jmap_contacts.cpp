// Contact cards against an in-memory address book speaking JMAP for Contacts.

#include "TestEnv.h"
#include "JmapCardStore.h"
#include "JmapTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <mutex>

namespace {

// Exercises the JMAP contacts side of the client against JmapTestServer, with CardStore keeping
// cards in memory and answering the ContactCard and AddressBook methods. Each test connects a
// client and drives it through listing, creating, updating and destroying cards and groups. It
// then checks the TJmapContact values returned and the calls the server recorded, each with its
// method, arguments and call id. ErrorOf turns a thrown EJmapError into its message so that
// refusals compare as text, and J parses a JSON literal to compare against the arguments that were
// sent. Each test builds its own server, so stored cards and recorded calls start empty.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

TJmapJson J(const char *text)
{
    return TJmapJson::parse(text);
}

} // namespace

TEST(JmapContacts, WithoutTheCapabilityEveryOperationRefuses)
{
    // Passing false gives a session without the contacts capability, as the HasContacts check
    // confirms.
    JmapTestServer server(false);
    auto client = server.Connected();
    EXPECT_FALSE(client->HasContacts());
    const QString message =
        QStringLiteral("Ce serveur n'annonce pas les contacts JMAP (urn:ietf:params:jmap:contacts).");
    // Every contacts entry point, the group ones included, must fail with the same message.
    const std::function<void()> operations[] = {
        [&] { client->ContactsState(); },
        [&] { client->ListCards(); },
        [&] { client->ListContacts(); },
        [&] { client->CreateContact("a", "", ""); },
        [&] { client->UpdateContact("x", "a", "", ""); },
        [&] { client->DestroyContact("x"); },
        [&] { client->CreateGroup("g", {}); },
        [&] { client->UpdateGroup("x", "g", {}); },
    };
    for (const auto &op : operations)
        EXPECT_EQ(ErrorOf(op), message);
    // No call reached the server, so the capability check happens in the client before any batch
    // is built.
    EXPECT_TRUE(server.Calls().isEmpty());
}

TEST(JmapContacts, ListsManyCardsAcrossQueryPagesAndGetBatches)
{
    JmapTestServer server(true);
    CardStore store(server);
    // With i % 100 == 0 marking groups, 12 of the 1200 cards are groups (0, 100, …, 1100), which
    // leaves the 1188 individuals counted below.
    for (int i = 0; i < 1200; ++i)
        store.Add({{"@type", "Card"}, {"kind", i % 100 == 0 ? "group" : "individual"},
                   {"uid", "u" + std::to_string(i)}, {"name", {{"full", "N" + std::to_string(i)}}}});
    auto client = server.Connected();
    const QList<TJmapContact> cards = client->ListCards();
    const QList<TReceivedCall> queries = server.CallsOf(QStringLiteral("ContactCard/query"));
    // Queries page at 500 ids: positions 0, 500 and 1000 cover 1200 ids in three calls.
    ASSERT_EQ(queries.size(), 3);
    EXPECT_EQ(queries[0].Args, J(R"({"accountId": "C1", "position": 0, "limit": 500, "calculateTotal": true})"));
    EXPECT_EQ(queries[1].Args["position"], 500);
    EXPECT_EQ(queries[2].Args["position"], 1000);
    const QList<TReceivedCall> gets = server.CallsOf(QStringLiteral("ContactCard/get"));
    // Ids are fetched 100 per ContactCard/get, so 1200 ids take 12 calls. Each call reuses call id
    // cg0 and sends no properties list.
    ASSERT_EQ(gets.size(), 12);
    for (const TReceivedCall &g : gets) {
        EXPECT_EQ(g.Args["ids"].size(), 100u);
        EXPECT_FALSE(g.Args.contains("properties"));
        EXPECT_EQ(g.CallId, QStringLiteral("cg0"));
    }
    ASSERT_EQ(cards.size(), 1200);
    EXPECT_EQ(cards[0].Name, QStringLiteral("N0"));
    // Cards come back in query order; card 0 is a group because 0 % 100 == 0.
    EXPECT_TRUE(cards[0].IsGroup);
    EXPECT_EQ(cards[1199].Uid, QStringLiteral("u1199"));

    server.ClearCalls();
    // ListContacts drops groups, 1200 − 12 = 1188, so its first entry is N1 rather than the group
    // N0.
    const QList<TJmapContact> people = client->ListContacts();
    EXPECT_EQ(people.size(), 1188);
    EXPECT_EQ(people[0].Name, QStringLiteral("N1"));
}

TEST(JmapContacts, ShortPagesStillReachEveryCard)
{
    JmapTestServer server(true);
    CardStore store(server);
    // With pages capped at 7 ids, 30 cards take five queries (7, 7, 7, 7, 2). The client must
    // therefore advance by what each page returned, not by the limit it asked for.
    store.SetPageCap(7);
    for (int i = 0; i < 30; ++i)
        store.Add({{"uid", "u" + std::to_string(i)}});
    auto client = server.Connected();
    EXPECT_EQ(client->ListCards().size(), 30);
    EXPECT_EQ(server.CallsOf(QStringLiteral("ContactCard/query")).size(), 5);
}

TEST(JmapContacts, ReadsJsContactFields)
{
    JmapTestServer server(true);
    // The query announces four ids, but the get answer below has five entries, and only three of
    // them become cards.
    server.On(QStringLiteral("ContactCard/query"),
              [](const TJmapJson &) { return Ok("ContactCard/query", J(R"({"ids": ["1", "2", "3", "4"], "total": 4})")); });
    server.On(QStringLiteral("ContactCard/get"), [](const TJmapJson &) {
        // The first card checks the field rules. Name components are joined with a space and the
        // empty surname is skipped. Emails accept "address" or "email" and skip empty or
        // non-object entries, phones accept "number" or "phone", and several values are joined
        // with "; ". "GROUP" counts as a group, every member key is kept whatever its boolean, and
        // the third card uses the older "fullName".
        return Ok("ContactCard/get", J(R"({"list": [
          {"id": "1", "uid": "urn:uuid:1", "kind": "individual",
           "name": {"components": [{"kind": "given", "value": "Jeanne"}, {"kind": "surname", "value": ""},
                                   {"kind": "surname", "value": "Martin"}]},
           "emails": {"e1": {"address": "j@x.org"}, "e2": {"email": "jm@x.org"}, "e3": {"address": ""}, "e4": "bad"},
           "phones": {"p1": {"number": "+33 1"}, "p2": {"phone": "+33 2"}},
           "organizations": {"o1": {"name": "ACME"}, "o2": {"name": "Beta"}},
           "titles": {"t1": {"name": "Directrice"}}},
          {"id": "2", "uid": "g", "kind": "GROUP", "name": {"full": "Équipe"},
           "members": {"urn:uuid:1": true, "urn:uuid:9": false}},
          {"id": "3", "fullName": "Ancien format"},
          {"id": "", "name": {"full": "sans id"}},
          "not a card"]})"));
    });
    auto client = server.Connected();
    const QList<TJmapContact> cards = client->ListCards();
    // The card with an empty id and the plain string entry are both skipped rather than failing
    // the whole list.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].Name, QStringLiteral("Jeanne Martin"));
    EXPECT_EQ(cards[0].Emails, QStringLiteral("j@x.org; jm@x.org"));
    EXPECT_EQ(cards[0].Phone, QStringLiteral("+33 1; +33 2"));
    EXPECT_EQ(cards[0].Company, QStringLiteral("ACME; Beta"));
    EXPECT_EQ(cards[0].JobTitle, QStringLiteral("Directrice"));
    EXPECT_FALSE(cards[0].IsGroup);
    EXPECT_TRUE(cards[1].IsGroup);
    EXPECT_EQ(cards[1].Name, QStringLiteral("Équipe"));
    EXPECT_EQ(cards[1].MemberUids, QStringLiteral("urn:uuid:1;urn:uuid:9"));
    EXPECT_EQ(cards[2].Name, QStringLiteral("Ancien format"));
}

TEST(JmapContacts, DefaultAddressBookChoice)
{
    struct Case
    {
        const char *Books;
        const char *Expected;   // nullptr: no addressBookIds
    };
    // An isDefault of true wins, and a string "true" does not count. Among several true flags the
    // first wins, with no flag the first book is used, and an empty list means no addressBookIds
    // at all.
    const Case cases[] = {
        {R"([{"id": "a"}, {"id": "b", "isDefault": true}])", "b"},
        {R"([{"id": "a", "isDefault": false}, {"id": "b"}])", "a"},
        {R"([{"id": "a", "isDefault": "true"}, {"id": "b", "isDefault": true}, {"id": "c", "isDefault": true}])", "b"},
        {R"([])", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Books);
        JmapTestServer server(true);
        // The given book list is what the store answers to AddressBook/get.
        CardStore store(server, J(c.Books));
        auto client = server.Connected();
        const QString id = client->CreateContact(QStringLiteral("A"), QString(), QString());
        const TJmapJson card = store.Card(id);
        if (c.Expected)
            EXPECT_EQ(card["addressBookIds"], TJmapJson({{c.Expected, true}}));
        else
            EXPECT_FALSE(card.contains("addressBookIds"));
        // The address books are looked up with call id ab0 in every case, even when the list comes
        // back empty.
        EXPECT_EQ(server.CallsOf(QStringLiteral("AddressBook/get")).at(0).CallId, QStringLiteral("ab0"));
    }
}

TEST(JmapContacts, CreateUpdateAndDestroyContacts)
{
    JmapTestServer server(true);
    CardStore store(server);
    auto client = server.Connected();
    // The email text is split on ';', each piece trimmed and empty pieces dropped, so two
    // addresses remain.
    const QString id = client->CreateContact(QStringLiteral("Jeanne Martin"), QStringLiteral(" a@x.org ;; b@x.org ;"),
                                             QStringLiteral("+33 1 23"));
    const TJmapJson sent = server.CallsOf(QStringLiteral("ContactCard/set")).at(0).Args["create"]["c0"];
    QStringList keys;
    for (auto it = sent.begin(); it != sent.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The asserted key order shows TJmapJson keeps insertion order, so the client must add the
    // keys in exactly this sequence.
    EXPECT_EQ(keys, QStringList({"@type", "version", "kind", "uid", "addressBookIds", "name", "emails", "phones"}));
    EXPECT_EQ(sent["@type"], "Card");
    EXPECT_EQ(sent["version"], "1.0");
    EXPECT_EQ(sent["kind"], "individual");
    // The uid is a fresh version-4 UUID in lowercase hex, written as a urn:uuid URN.
    EXPECT_TRUE(QString::fromStdString(sent["uid"]).contains(QRegularExpression(
        QStringLiteral("^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"))));
    // Map keys are numbered k1, k2, … in input order.
    EXPECT_EQ(sent["emails"], J(R"({"k1": {"@type": "EmailAddress", "address": "a@x.org"},
                                    "k2": {"@type": "EmailAddress", "address": "b@x.org"}})"));
    EXPECT_EQ(sent["phones"], J(R"({"k1": {"@type": "Phone", "number": "+33 1 23"}})"));

    client->CreateContact(QStringLiteral("Sans adresse"), QStringLiteral(" ; "), QString());
    const TJmapJson bare = server.CallsOf(QStringLiteral("ContactCard/set")).at(1).Args["create"]["c0"];
    EXPECT_EQ(bare["emails"], TJmapJson::object());   // only separators: an empty map
    // An empty phone omits "phones" on create, while emails still send an empty map.
    EXPECT_FALSE(bare.contains("phones"));

    // A blank phone on update sends "phones": null to clear it, and the name is sent only as
    // "full".
    client->UpdateContact(id, QStringLiteral("Jeanne M."), QStringLiteral("c@x.org"), QStringLiteral("  "));
    EXPECT_EQ(server.CallsOf(QStringLiteral("ContactCard/set")).at(2).Args["update"][id.toStdString()],
              J(R"({"name": {"full": "Jeanne M."}, "emails": {"k1": {"@type": "EmailAddress", "address": "c@x.org"}},
                    "phones": null})"));
    QList<TJmapContact> people = client->ListContacts();
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].Name, QStringLiteral("Jeanne M."));
    EXPECT_EQ(people[0].Emails, QStringLiteral("c@x.org"));
    EXPECT_EQ(people[0].Phone, QString());

    const QString before = client->ContactsState();
    client->DestroyContact(id);
    // Destroying a card must change the contacts state string that callers use to detect changes.
    EXPECT_NE(client->ContactsState(), before);
    EXPECT_EQ(client->ListContacts().size(), 1);
    // The second destroy of the same id is refused by the store with notFound. The double space
    // comes from the empty description.
    EXPECT_EQ(ErrorOf([&] { client->DestroyContact(id); }),
              QStringLiteral("Le serveur a refusé l'opération : notFound  (notDestroyed)"));
    EXPECT_EQ(ErrorOf([&] { client->UpdateContact(id, "x", "", ""); }),
              QStringLiteral("Le serveur a refusé l'opération : notFound  (notUpdated)"));
}

TEST(JmapContacts, CreateUpdateAndDestroyGroups)
{
    JmapTestServer server(true);
    CardStore store(server);
    auto client = server.Connected();
    const QString a = client->CreateContact(QStringLiteral("A"), QStringLiteral("a@x.org"), QString());
    const QString uidA = client->ListCards().at(0).Uid;
    // The empty uid is dropped, and urn:uuid:z is kept even though no such card exists.
    const QString group = client->CreateGroup(QStringLiteral("Équipe"), {uidA, QString(), QStringLiteral("urn:uuid:z")});
    // Groups are created under creation id g0. Index 1 is used because the first ContactCard/set
    // was the contact above.
    const TJmapJson sent = server.CallsOf(QStringLiteral("ContactCard/set")).at(1).Args["create"]["g0"];
    EXPECT_EQ(sent["kind"], "group");
    EXPECT_EQ(sent["members"], TJmapJson({{uidA.toStdString(), true}, {"urn:uuid:z", true}}));
    EXPECT_FALSE(sent.contains("emails"));

    QList<TJmapContact> cards = client->ListCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(cards[1].IsGroup);
    // Group members are joined with ';' and no space, unlike the "; " used for emails and phones.
    EXPECT_EQ(cards[1].MemberUids, uidA + QStringLiteral(";urn:uuid:z"));
    EXPECT_EQ(client->ListContacts().size(), 1);

    // An empty member list sends "members": {}, which clears membership instead of leaving it
    // untouched.
    client->UpdateGroup(group, QStringLiteral("Équipe B"), {});
    EXPECT_EQ(server.CallsOf(QStringLiteral("ContactCard/set")).last().Args["update"][group.toStdString()],
              J(R"({"name": {"full": "Équipe B"}, "members": {}})"));
    cards = client->ListCards();
    EXPECT_EQ(cards[1].Name, QStringLiteral("Équipe B"));
    EXPECT_EQ(cards[1].MemberUids, QString());

    client->CreateGroup(QStringLiteral("Vide"), {});
    // A new group with no members still sends an empty members object.
    EXPECT_EQ(server.CallsOf(QStringLiteral("ContactCard/set")).last().Args["create"]["g0"]["members"], TJmapJson::object());

    client->DestroyContact(group);
    client->DestroyContact(a);
    // The only card left is the empty group created just above.
    EXPECT_EQ(client->ListCards().size(), 1);
}

TEST(JmapContacts, AddressBookErrorStopsTheCreate)
{
    // No CardStore is attached, so AddressBook/get fails with unknownMethod and the create stops
    // before ContactCard/set.
    JmapTestServer server(true);
    auto client = server.Connected();
    EXPECT_EQ(ErrorOf([&] { client->CreateContact(QStringLiteral("A"), QString(), QString()); }),
              QStringLiteral("Erreur JMAP : unknownMethod "));
    EXPECT_TRUE(server.CallsOf(QStringLiteral("ContactCard/set")).isEmpty());
}
