// The contact back end against the fixtures of each kind of account: which
// server each operation reaches, what it writes there, and the JMAP cache
// refresh and group members.
#include "ContactsPeers.h"
#include "ProfileTest.h"
#include "uContactsBackend.h"
#include "uContactsStore.h"
#include "uJmapClient.h"

#include <gtest/gtest.h>

// Lets gtest print QString values in failed expectations as quoted text instead of raw bytes.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Expected message when an account kind without contacts is used; it is compared verbatim with the
// thrown message, so it must match the backend's text exactly.
const QString kUnsupported =
    QStringLiteral("Ce type de compte n'a pas de contacts dans l'application (Microsoft ou JMAP seulement).");

// Parses a JSON literal for fixture cards and expected request bodies.
TJson J(const char *text)
{
    return TJson::parse(text);
}

class ContactsBackendTest : public ProfileTest
{
protected:
    // The profile comes up first, then the contacts table is emptied so rows cached by an earlier
    // test never show in Rows(), then fresh peers give each test servers with no cards, lists or
    // recorded requests.
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetContactsTable();
        Peers = std::make_unique<TContactsPeers>();
    }
    void TearDown() override
    {
        // Any violation the EWS fixture logged fails the test, with all of them in the message;
        // teardown runs in the reverse order of SetUp.
        EXPECT_TRUE(Peers->Ews.Violations().isEmpty()) << Peers->Ews.Violations().join('\n').toStdString();
        Peers.reset();
        ProfileTest::TearDown();
    }

    // What reached the servers since the last call, one line a request:
    // "graph <method> <path after the mailbox>", "ews <operation>",
    // "jmap <method>" (JMAP session discovery left out).
    QStringList Traffic()
    {
        // Only requests under /graph/ count; section 5 onward drops the leading empty section and
        // the four segments after it, leaving e.g. "contacts/g0" as the cases expect.
        QStringList out;
        for (const TFixtureRequest &r : Peers->GraphWeb.Requests())
            if (r.Path.startsWith(QStringLiteral("/graph/")))
                out << QStringLiteral("graph %1 %2").arg(r.Method, r.Path.section(QLatin1Char('/'), 5));
        // Lines are grouped by server (Graph, then EWS, then JMAP), not in the order the requests
        // were made.
        for (const TEwsCall &c : Peers->Ews.Calls())
            out << QStringLiteral("ews ") + c.Operation;
        for (const TReceivedCall &c : Peers->Jmap.Calls())
            out << QStringLiteral("jmap ") + c.Method;
        // Clearing makes each call report only what happened since the previous one, so one test
        // can check several steps in turn.
        Peers->GraphWeb.ClearRequests();
        Peers->Ews.ClearCalls();
        Peers->Jmap.ClearCalls();
        return out;
    }
    // Returns the message of a thrown Exception, or an empty string when the action finishes;
    // other exception types are not caught and fail the test.
    static QString Failure(const std::function<void()> &AAction)
    {
        try {
            AAction();
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }
    // The account's cached rows as "id|name|emails|phone".
    static QStringList Rows(const TMailboxEntry *AEntry)
    {
        QStringList out;
        for (const TContactRow &r : GetContactsForMailbox(AEntry->Email))
            out << QStringList{r.ContactId, r.DisplayName, r.Emails, r.Phone}.join('|');
        return out;
    }
    // The JMAP fixture numbers the cards it holds in order, so the first card added here becomes
    // card1, the next card2, and so on.
    void AddCard(const char *AJson) { Peers->Cards.Add(J(AJson)); }

    std::unique_ptr<TContactsPeers> Peers;
};

} // namespace

// The cases run in order on shared fixture state, so ids chain: two cards already exist, so the
// JMAP create gets card3, which update and delete then use; DL0 exists, so the EWS create returns
// DL1; the JMAP group becomes card4 although card3 was deleted.
TEST_F(ContactsBackendTest, EachKindOfAccountReachesItsOwnServer)
{
    AddCard(R"({"kind": "individual", "uid": "u1", "name": {"full": "Ana"}, "emails": {"k1": {"address": "ana@x.fr"}}})");
    AddCard(R"({"kind": "group", "uid": "gu", "name": {"full": "Amis"}, "members": {"u1": true}})");
    Peers->AddGraphContact("g0", J(R"({"id": "g0", "displayName": "Old"})"));
    Peers->AddDistList({QStringLiteral("DL0"), QStringLiteral("CK0"), QStringLiteral("Liste"), {}});
    TContactsPeers &p = *Peers;
    // An empty Error means the action must not throw; Traffic lists every request expected from
    // that action alone.
    struct TCase
    {
        const char *Name;
        std::function<void()> Action;
        QStringList Traffic;
        QString Error;
    };
    // Graph and EWS cases both use GraphBox: contacts go through Graph, groups through the
    // mailbox's EWS client.
    const QList<TCase> cases = {
        {"Graph create", [&] { EXPECT_EQ(CreateAccountContact(p.GraphBox, "Léa", "lea@x.fr", "06"), "g1"); },
         {"graph POST contacts"}, {}},
        {"Graph update", [&] { UpdateAccountContact(p.GraphBox, "g0", "Léa", "lea@x.fr", ""); },
         {"graph PATCH contacts/g0"}, {}},
        {"Graph delete", [&] { DeleteAccountContact(p.GraphBox, "g0"); }, {"graph DELETE contacts/g0"}, {}},
        {"Graph contacts sync", [&] { SyncAccountContacts(p.GraphBox); }, {"graph GET contacts/delta"}, {}},
        {"JMAP create",
         [&] { EXPECT_EQ(CreateAccountContact(p.JmapBox, "Léa", "lea@x.fr", ""), "card3"); },
         {"jmap AddressBook/get", "jmap ContactCard/set"}, {}},
        {"JMAP update", [&] { UpdateAccountContact(p.JmapBox, "card3", "Léa B", "lea@x.fr", "01"); },
         {"jmap ContactCard/set"}, {}},
        {"JMAP delete", [&] { DeleteAccountContact(p.JmapBox, "card3"); }, {"jmap ContactCard/set"}, {}},
        {"EWS groups of a Microsoft 365 mailbox", [&] { EXPECT_EQ(ListAccountContactGroups(p.GraphBox).size(), 1); },
         {"ews FindItem", "ews GetItem"}, {}},
        {"EWS group create",
         [&] { EXPECT_EQ(CreateAccountContactGroup(p.GraphBox, "G", {{"A", "a@x.fr"}}), "DL1"); },
         {"ews CreateItem"}, {}},
        {"EWS group update", [&] { UpdateAccountContactGroup(p.GraphBox, "DL1", "CK1", "G2", {}); },
         {"ews UpdateItem"}, {}},
        {"EWS group delete", [&] { DeleteAccountContactGroup(p.GraphBox, "DL1", "CK2"); }, {"ews DeleteItem"}, {}},
        {"JMAP groups", [&] { EXPECT_EQ(ListAccountContactGroups(p.JmapBox).size(), 1); },
         {"jmap ContactCard/query", "jmap ContactCard/get"}, {}},
        {"JMAP group create",
         [&] { EXPECT_EQ(CreateAccountContactGroup(p.JmapBox, "G", {{"Ana", "ANA@x.fr"}}), "card4"); },
         {"jmap ContactCard/query", "jmap ContactCard/get", "jmap AddressBook/get", "jmap ContactCard/set"}, {}},
        {"JMAP group delete", [&] { DeleteAccountContactGroup(p.JmapBox, "card4", ""); }, {"jmap ContactCard/set"},
         {}},
        {"Microsoft 365 mailbox without EWS: no groups",
         [&] {
             // A Microsoft 365 mailbox without an EWS client has no groups, and asking for them is
             // not an error and sends nothing.
             EXPECT_FALSE(CanHaveContactGroups(p.PlainBox));
             EXPECT_TRUE(ListAccountContactGroups(p.PlainBox).isEmpty());
         },
         {}, {}},
        {"IMAP create", [&] { CreateAccountContact(p.ImapBox, "Léa", "lea@x.fr", ""); }, {}, kUnsupported},
        {"IMAP update", [&] { UpdateAccountContact(p.ImapBox, "x", "Léa", "lea@x.fr", ""); }, {}, kUnsupported},
        {"IMAP delete", [&] { DeleteAccountContact(p.ImapBox, "x"); }, {}, kUnsupported},
        {"IMAP: no groups, no sync",
         [&] {
             EXPECT_FALSE(CanHaveContactGroups(p.ImapBox));
             EXPECT_TRUE(ListAccountContactGroups(p.ImapBox).isEmpty());
             // Syncing an IMAP account throws nothing, sends nothing and caches no rows.
             SyncAccountContacts(p.ImapBox);
             EXPECT_TRUE(Rows(p.ImapBox).isEmpty());
         },
         {}, {}},
        {"no account", [&] { EnsureContactsSupported(nullptr); }, {}, kUnsupported},
    };
    // Group support is decided per account before any case runs; a null account never has groups.
    EXPECT_TRUE(CanHaveContactGroups(p.GraphBox));
    EXPECT_TRUE(CanHaveContactGroups(p.JmapBox));
    EXPECT_FALSE(CanHaveContactGroups(nullptr));
    for (const TCase &c : cases) {
        // Failure runs the action before Traffic is read, so each case is checked against exactly
        // the requests its own action made.
        EXPECT_EQ(Failure(c.Action), c.Error) << c.Name;
        // Every JMAP operation discovers its own session first.
        QStringList traffic = Traffic();
        EXPECT_EQ(traffic, c.Traffic) << c.Name;
    }
}

// Addresses are split on "; " and each one carries the display name; the first number becomes
// mobilePhone and the rest businessPhones. A create with no number leaves both phone members out,
// while an update with no number clears them.
TEST_F(ContactsBackendTest, GraphContactsCarryEveryAddressAndNumber)
{
    TContactsPeers &p = *Peers;
    EXPECT_EQ(CreateAccountContact(p.GraphBox, "Léa Roy", "lea@x.fr; roy@y.fr", "06 11; 01 22; 01 33"), "g1");
    EXPECT_EQ(CreateAccountContact(p.GraphBox, "Sans", "sans@x.fr", ""), "g2");
    UpdateAccountContact(p.GraphBox, "g1", "Léa", "neuf@x.fr; roy@y.fr", "");
    UpdateAccountContact(p.GraphBox, "g2", "Sans", "sans@x.fr", "07");

    // GraphBodies returns the bodies of the Graph requests with that method, in the order they
    // were sent.
    const QList<TJson> posts = p.GraphBodies("POST");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0], J(R"({"displayName": "Léa Roy", "emailAddresses": [{"address": "lea@x.fr", "name": "Léa Roy"},
                              {"address": "roy@y.fr", "name": "Léa Roy"}], "mobilePhone": "06 11",
                              "businessPhones": ["01 22", "01 33"]})"));
    EXPECT_EQ(posts[1], J(R"({"displayName": "Sans", "emailAddresses": [{"address": "sans@x.fr", "name": "Sans"}]})"));
    const QList<TJson> patches = p.GraphBodies("PATCH");
    ASSERT_EQ(patches.size(), 2);
    // Members in this order; no number empties both phone members.
    EXPECT_EQ(QString::fromStdString(patches[0].dump()),
              QStringLiteral(R"({"displayName":"Léa","emailAddresses":[{"address":"neuf@x.fr","name":"Léa"},)"
                             R"({"address":"roy@y.fr","name":"Léa"}],"mobilePhone":null,"businessPhones":[]})"));
    // A single number goes to mobilePhone, and businessPhones is still sent, empty.
    EXPECT_EQ(patches[1].value("mobilePhone", TJson()), "07");
    EXPECT_EQ(patches[1].value("businessPhones", TJson()), TJson::array());

    // What the cache reads back from Graph is what the dialog showed.
    SyncAccountContacts(p.GraphBox);
    // Rows join several addresses with "; "; g1's phone is empty because the update with no number
    // cleared it.
    EXPECT_EQ(Rows(p.GraphBox), (QStringList{"g1|Léa|neuf@x.fr; roy@y.fr|", "g2|Sans|sans@x.fr|07"}));
}

// A refresh first reads the card state; only a state different from the stored one triggers the
// query and the card listing. The second sync sees s0 again and stops after the state read, giving
// one query and three gets.
TEST_F(ContactsBackendTest, JmapRefreshReloadsOnlyWhenTheStateChanged)
{
    TContactsPeers &p = *Peers;
    AddCard(R"({"kind": "individual", "uid": "u1", "name": {"full": "Ana"}, "emails": {"k1": {"address": "ana@x.fr"}},
               "phones": {"k1": {"number": "01"}}, "titles": {"k1": {"name": "Cheffe"}}})");
    AddCard(R"({"kind": "individual", "uid": "u2", "emails": {"k1": {"address": "b@x.fr"}, "k2": {"address": "c@x.fr"}}})");
    AddCard(R"({"kind": "individual", "uid": "u3"})");
    AddCard(R"({"kind": "group", "uid": "g", "name": {"full": "Groupe"}})");

    SyncAccountContacts(p.JmapBox);
    SyncAccountContacts(p.JmapBox);
    EXPECT_EQ(p.Jmap.CallsOf("ContactCard/query").size(), 1);
    EXPECT_EQ(p.Jmap.CallsOf("ContactCard/get").size(), 3); // state, list, state
    // The group card gives no row; a card with no name takes its addresses as its name, and one
    // with neither shows "(sans nom)"; only the first number is kept as the phone.
    EXPECT_EQ(Rows(p.JmapBox), (QStringList{"card3|(sans nom)||", "card1|Ana|ana@x.fr|01",
                                            "card2|b@x.fr; c@x.fr|b@x.fr; c@x.fr|"}));
    // The state read is stored in the profile section under the mailbox address, as
    // "address=state".
    EXPECT_EQ(SectionRows("JmapContactsState"), QStringList{"jm@x.test=s0"});

    // A change on the server: the next refresh reloads.
    CreateAccountContact(p.JmapBox, "Zoé", "zoe@x.fr", "");
    SyncAccountContacts(p.JmapBox);
    EXPECT_EQ(p.Jmap.CallsOf("ContactCard/query").size(), 2);
    EXPECT_EQ(Rows(p.JmapBox).size(), 4);
    EXPECT_EQ(SectionRows("JmapContactsState"), QStringList{"jm@x.test=s1"});
}

TEST_F(ContactsBackendTest, JmapRefreshFailingAfterTheListingChangesNothing)
{
    TContactsPeers &p = *Peers;
    AddCard(R"({"kind": "individual", "uid": "u1", "name": {"full": "Ana"}})");
    SyncAccountContacts(p.JmapBox);
    const QStringList before = Rows(p.JmapBox);
    CreateAccountContact(p.JmapBox, "Zoé", "zoe@x.fr", "");
    // The listing answers, reading the cards fails.
    const JmapTestServer::THandler get = [](const TJmapJson &args) {
        if (!args["ids"].empty())
            return JmapTestServer::TAnswer{QStringLiteral("error"), {{"type", "serverFail"}}};
        return Ok("ContactCard/get", {{"list", TJmapJson::array()}, {"state", "s9"}});
    };
    p.Jmap.On("ContactCard/get", get);
    // The failure is thrown to the caller; the cached rows and the stored state s0 stay as they
    // were, so the next refresh will try the reload again.
    EXPECT_FALSE(Failure([&] { SyncAccountContacts(p.JmapBox); }).isEmpty());
    EXPECT_EQ(p.Jmap.CallsOf("ContactCard/query").size(), 2);
    EXPECT_EQ(Rows(p.JmapBox), before);
    EXPECT_EQ(SectionRows("JmapContactsState"), QStringList{"jm@x.test=s0"});
}

TEST_F(ContactsBackendTest, JmapServerWithoutContactsGivesNoGroupsAndKeepsTheCache)
{
    TContactsPeers &p = *Peers;
    // A row cached before the server stopped offering contacts; it must survive the refresh.
    UpsertContactRow(p.JmapBox->Email, "c1", "Gardé", "g@x.fr", "", "", "");
    // Removing the contacts capability from the session makes the server look as if it has no
    // contacts.
    p.Jmap.Session()["capabilities"].erase("urn:ietf:params:jmap:contacts");
    EXPECT_TRUE(ListAccountContactGroups(p.JmapBox).isEmpty());
    // Without the capability the refresh neither reads cards nor clears the cache, and it stores
    // no state.
    SyncAccountContacts(p.JmapBox);
    EXPECT_EQ(Rows(p.JmapBox), QStringList{"c1|Gardé|g@x.fr|"});
    EXPECT_TRUE(SectionRows("JmapContactsState").isEmpty());
    EXPECT_TRUE(p.Jmap.CallsOf("ContactCard/get").isEmpty());
}

TEST_F(ContactsBackendTest, JmapGroupsListTheirMembersThatHaveAnAddress)
{
    TContactsPeers &p = *Peers;
    AddCard(R"({"kind": "individual", "uid": "u1", "name": {"full": "Ana"},
               "emails": {"k1": {"address": " ana@x.fr "}, "k2": {"address": "ana2@x.fr"}}})");
    AddCard(R"({"kind": "individual", "uid": "u2", "name": {"full": "Sans adresse"}})");
    AddCard(R"({"kind": "individual", "uid": "U3", "name": {"full": "Bob"}, "emails": {"k1": {"address": "bob@x.fr"}}})");
    // Members are listed in the order of the group's members map: U3 (Bob) first, then u1 (Ana);
    // u2 has no address and "inconnu" matches no card, so both are left out.
    AddCard(R"({"kind": "group", "uid": "g", "name": {"full": "Équipe"}, "members": {"U3": true, "u2": true, "u1": true,
               "inconnu": true}})");
    const QList<TEwsDistList> groups = ListAccountContactGroups(p.JmapBox);
    ASSERT_EQ(groups.size(), 1);
    // The group is the fourth card added, so card4; JMAP groups carry no change key.
    EXPECT_EQ(groups[0].Id, "card4");
    EXPECT_EQ(groups[0].ChangeKey, "");
    EXPECT_EQ(groups[0].DisplayName, "Équipe");
    QStringList members;
    for (const TEwsContactRef &m : groups[0].Members)
        members << m.Name + " <" + m.EmailAddress + ">";
    // Only Ana's first address is used, with its surrounding spaces trimmed.
    EXPECT_EQ(members, (QStringList{"Bob <bob@x.fr>", "Ana <ana@x.fr>"}));
}

TEST_F(ContactsBackendTest, GroupMembersGetTheirCardUids)
{
    TContactsPeers &p = *Peers;
    AddCard(R"({"kind": "individual", "uid": "u1", "emails": {"k1": {"address": "a@x.fr"}, "k2": {"address": "b@x.fr"}}})");
    AddCard(R"({"kind": "group", "uid": "g1", "emails": {"k1": {"address": "liste@x.fr"}}})");

    // An address held by a card (second address, other case), one held only
    // by a group card and one unknown: two cards are made, once each.
    const QString id = CreateAccountContactGroup(p.JmapBox, "G", {{"B", "B@X.FR"}, {"Liste", "liste@x.fr"},
                                                                   {"Neuf", "neuf@x.fr"}, {"B bis", "b@x.fr"}});
    QList<TJmapJson> cards = p.Cards.All();
    // Five cards: the two fixtures, Liste, Neuf and the new group, with the group written last.
    ASSERT_EQ(cards.size(), 5);
    EXPECT_EQ(cards[2]["name"]["full"], "Liste");
    EXPECT_EQ(cards[3]["name"]["full"], "Neuf");
    // A card made for a member has no number, so it has no phones member.
    EXPECT_FALSE(cards[3].contains("phones"));
    EXPECT_EQ(cards[4]["id"], id.toStdString());
    EXPECT_EQ(cards[4]["kind"], "group");
    const std::string liste = cards[2]["uid"].get<std::string>(), neuf = cards[3]["uid"].get<std::string>();
    // Members are keyed by card uid, not by card id.
    EXPECT_EQ(cards[4]["members"], (TJmapJson{{"u1", true}, {liste, true}, {neuf, true}}));

    // A member whose card never shows up: the group is not written, the card made stays.
    p.Jmap.ClearCalls();
    // Every create from here on reports the id "perdu", a card that never shows up in later reads.
    p.Jmap.On("ContactCard/set", [](const TJmapJson &) {
        return Ok("ContactCard/set", {{"created", {{"c0", {{"id", "perdu"}}}}}, {"newState", "x"}});
    });
    EXPECT_EQ(Failure([&] { UpdateAccountContactGroup(p.JmapBox, id, "", "G", {{"A", "a@x.fr"}, {"X", "x@x.fr"}}); }),
              "Le contact x@x.fr n'a pas d'identifiant UID : impossible de l'ajouter au groupe.");
    const QList<TReceivedCall> sets = p.Jmap.CallsOf("ContactCard/set");
    ASSERT_EQ(sets.size(), 1);
    // Only the create reached the server; the group update was never sent.
    EXPECT_TRUE(sets[0].Args.contains("create"));
    EXPECT_EQ(p.Jmap.CallsOf("ContactCard/query").size(), 2);
}

// The change key sent on EWS writes is the one the caller passes, even when it differs from the
// one the fixture holds: the delete uses CK-ancien while the list holds CK-lu, and the list is
// still removed.
TEST_F(ContactsBackendTest, EwsGroupWritesSendTheChangeKeyGiven)
{
    TContactsPeers &p = *Peers;
    p.AddDistList({QStringLiteral("DL9"), QStringLiteral("CK-lu"), QStringLiteral("Amis"), {{"Ana", "ana@x.fr"}}});
    UpdateAccountContactGroup(p.GraphBox, "DL9", "CK-lu", "Amis & co", {{"Ana", "ana@x.fr"}, {"Bob", "bob@x.fr"}});
    DeleteAccountContactGroup(p.GraphBox, "DL9", "CK-ancien");
    const QList<TEwsCall> updates = p.Ews.CallsOf("UpdateItem");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].First("t:ItemId").attribute("ChangeKey"), "CK-lu");
    // An update sends the whole member list, here both members, not only the one added.
    EXPECT_EQ(updates[0].All("t:Member").size(), 2);
    const QList<TEwsCall> deletes = p.Ews.CallsOf("DeleteItem");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].First("t:ItemId").attribute("ChangeKey"), "CK-ancien");
    EXPECT_TRUE(p.DistLists().isEmpty());
}

TEST_F(ContactsBackendTest, AMailboxThatLostItsEwsClientIsToldSo)
{
    // The groups were listed, then the mailbox's tenant went: every write
    // is refused with a message, nothing reaches a server.
    TContactsPeers &p = *Peers;
    p.AddDistList({QStringLiteral("DL9"), QStringLiteral("CK"), QStringLiteral("Amis"), {{"Ana", "ana@x.fr"}}});
    // Listing works while the EWS client is still there.
    ASSERT_EQ(ListAccountContactGroups(p.GraphBox).size(), 1);
    // Clears the listing traffic so the final check sees only requests made after the client is
    // gone.
    Traffic();
    p.GraphBox->EwsClient = nullptr;
    const QString lost = QStringLiteral("Les groupes de contacts de ce compte ne sont pas disponibles (compte peut-être "
                                        "reconfiguré depuis l'ouverture de cette fiche).");
    EXPECT_FALSE(CanHaveContactGroups(p.GraphBox));
    // Listing gives an empty result, not an error, while each write below throws the lost message.
    EXPECT_TRUE(ListAccountContactGroups(p.GraphBox).isEmpty());
    EXPECT_EQ(Failure([&] { CreateAccountContactGroup(p.GraphBox, "Nouveau", {{"Bob", "bob@x.fr"}}); }), lost);
    EXPECT_EQ(Failure([&] { UpdateAccountContactGroup(p.GraphBox, "DL9", "CK", "Amis", {}); }), lost);
    EXPECT_EQ(Failure([&] { DeleteAccountContactGroup(p.GraphBox, "DL9", "CK"); }), lost);
    // A null account gets the same message on a group write, not kUnsupported.
    EXPECT_EQ(Failure([&] { DeleteAccountContactGroup(nullptr, "DL9", "CK"); }), lost);
    EXPECT_TRUE(Traffic().isEmpty());
    // The distribution list on the server is untouched.
    EXPECT_EQ(p.DistLists().size(), 1);
}
