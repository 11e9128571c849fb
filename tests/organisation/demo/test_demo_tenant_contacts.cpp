// The demonstration tenant's address book through the program's own contacts
// back end (Graph contacts with the delta query, EWS distribution lists), so
// that the demo's contacts tab has something true to show: the sample
// contacts reach the cache, later changes come through the delta link, and
// the group can be read, changed and removed.
#include "EwsClient.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "ProfileTest.h"
#include "demo_graph.h"
#include "uContactsBackend.h"
#include "uContactsStore.h"
#include "uMailboxTypes.h"

#include <gtest/gtest.h>

// Lets gtest print a QString in a failed expectation as quoted UTF-8 text, so a mismatch in
// accented names stays readable.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Each test starts from an empty contacts table, reset breakers and an HTTPS server serving the
// demo tenant. One Graph client and one EWS client point at that server and are shared through the
// mailbox entry Box.
class DemoTenantContactsTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // Cleared for every test, so cached rows and breaker states from an earlier test cannot
        // change the counts asserted below.
        ResetContactsTable();
        ResetGraphBreakers();
        ResetEwsBreakers();
        // Tenant's identifiers and mailbox are read only after this call, in the client
        // constructors and the mailbox entry below.
        ServeDemoTenant(Web, Tenant);
        // Graph and EWS share the server's /login path, and both endpoints are set before the
        // clients are built.
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
        SetEwsEndpoints({Web.Url(QStringLiteral("/ews")), Web.Url(QStringLiteral("/login"))});
        Graph = std::make_unique<TGraphClient>(Tenant.TenantId, Tenant.ClientId, Tenant.ClientSecret);
        Ews = std::make_unique<TEwsClient>(Tenant.TenantId, Tenant.ClientId, Tenant.ClientSecret);
        Box.Email = Tenant.Mailbox;
        // Box only points at the clients; the unique_ptr fields keep them alive for the whole
        // test.
        Box.Client = Graph.get();
        Box.EwsClient = Ews.get();
    }

    // "name | addresses | phone" of every cached contact, by name.
    QStringList Cached() const
    {
        QStringList out;
        for (const TContactRow &r : GetContactsForMailbox(Tenant.Mailbox))
            out << QStringLiteral("%1 | %2 | %3").arg(r.DisplayName, r.Emails, r.Phone);
        // Sorting makes the list independent of the cache's row order, which the exact list
        // comparison after the last sync relies on.
        out.sort();
        return out;
    }

    // Counts incremental rounds: requests to /contacts/delta that carry a non-empty $deltatoken.
    // The tests expect 1 after a first sync and a second one, so the first round is not counted.
    int DeltaTokenRequests() const
    {
        int n = 0;
        // Each matching request adds the bool true, that is 1.
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Path.endsWith(QStringLiteral("/contacts/delta")) &&
                 !r.QueryValue(QStringLiteral("$deltatoken")).isEmpty();
        return n;
    }

    // Declared first, so it is built before the server and clients and destroyed after them.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    TDemoTenant Tenant;
    std::unique_ptr<TGraphClient> Graph;
    std::unique_ptr<TEwsClient> Ews;
    // Declared last, so it is destroyed before the clients it points at.
    TMailboxEntry Box;
};

// The first sync fills the cache with the sample book. Several addresses or phones are joined with
// "; ", and a contact with no phone keeps an empty last field. The group list comes from its own
// call, not the cache, with the members in the order given.
TEST_F(DemoTenantContactsTest, TheSampleAddressBookAndItsGroupReachTheProgram)
{
    SyncAccountContacts(&Box);
    const QStringList cached = Cached();
    // Stops here on a wrong count and prints every cached row, so the differing ones can be seen.
    ASSERT_EQ(cached.size(), 8) << cached.join('\n').toStdString();
    EXPECT_TRUE(cached.contains(QStringLiteral(
        "Amélie Faure | amelie.faure@exemple.fr; a.faure@exemple.org | +33 5 56 00 12 34; +33 5 56 00 12 35")));
    EXPECT_TRUE(cached.contains(
        QStringLiteral("Marc Lefèvre | marc.lefevre@tolvane.test; marc.lefevre@exemple.fr | +33 6 23 45 67 89")));
    EXPECT_TRUE(cached.contains(QStringLiteral("Frédéric Mercier | frederic.mercier@exemple.fr | ")));

    const QList<TEwsDistList> groups = ListAccountContactGroups(&Box);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].DisplayName, QStringLiteral("Comité de direction"));
    QStringList members;
    for (const TEwsContactRef &m : groups[0].Members)
        members << m.Name + QLatin1Char('<') + m.EmailAddress + QLatin1Char('>');
    EXPECT_EQ(members, (QStringList{QStringLiteral("Claire Dubois<claire.dubois@tolvane.test>"),
                                    QStringLiteral("Marc Lefèvre<marc.lefevre@tolvane.test>"),
                                    QStringLiteral("Sophie Bernard<sophie.bernard@tolvane.test>")}));
}

// A full sync, then a create, a delete and an update through the program. The next sync must fetch
// only the delta and end at 8 rows: 8 + 1 created − 1 deleted.
TEST_F(DemoTenantContactsTest, ChangesMadeByTheProgramComeBackThroughTheDeltaLink)
{
    SyncAccountContacts(&Box);
    const QString id = CreateAccountContact(&Box, QStringLiteral("Noémie Lefort"),
                                            QStringLiteral("noemie.lefort@exemple.fr"), QStringLiteral("+33 6 11 22 33 44"));
    ASSERT_FALSE(id.isEmpty());
    // The contact's id is taken from the cache that the first sync filled.
    QString helene;
    for (const TContactRow &r : GetContactsForMailbox(Tenant.Mailbox))
        if (r.DisplayName == QStringLiteral("Hélène Rousseau"))
            helene = r.ContactId;
    ASSERT_FALSE(helene.isEmpty());
    DeleteAccountContact(&Box, helene);
    // The empty phone clears it, so the cached row ends with an empty phone field.
    UpdateAccountContact(&Box, id, QStringLiteral("Noémie Lefort-Dupré"),
                         QStringLiteral("noemie.lefort@exemple.fr; n.dupre@exemple.org"), QString());

    SyncAccountContacts(&Box);
    // One token request: the first sync was full, and this one used the delta link.
    EXPECT_EQ(DeltaTokenRequests(), 1);
    const QStringList cached = Cached();
    EXPECT_EQ(cached.size(), 8);
    EXPECT_TRUE(cached.contains(
        QStringLiteral("Noémie Lefort-Dupré | noemie.lefort@exemple.fr; n.dupre@exemple.org | ")));
    EXPECT_FALSE(cached.join('\n').contains(QStringLiteral("Hélène")));

    // Nothing changed since: the next round brings nothing and keeps the rows.
    SyncAccountContacts(&Box);
    EXPECT_EQ(DeltaTokenRequests(), 2);
    EXPECT_EQ(Cached(), cached);
}

// Both entries share the same clients and differ only in Email; the cache keeps rows per mailbox
// address.
TEST_F(DemoTenantContactsTest, TheSecondMailboxKeepsAnAddressBookOfItsOwn)
{
    TMailboxEntry other;
    other.Email = Tenant.Secretariat;
    other.Client = Graph.get();
    other.EwsClient = Ews.get();
    SyncAccountContacts(&Box);
    SyncAccountContacts(&other);
    // The colleagues only, and no group.
    QStringList names;
    for (const TContactRow &r : GetContactsForMailbox(Tenant.Secretariat))
        names << r.DisplayName;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Claire Dubois"), QStringLiteral("Marc Lefèvre"),
                                  QStringLiteral("Service RH"), QStringLiteral("Sophie Bernard")}));
    EXPECT_TRUE(ListAccountContactGroups(&other).isEmpty());

    // A contact made in one mailbox stays there.
    CreateAccountContact(&other, QStringLiteral("Hélène Rousseau"), QStringLiteral("helene.rousseau@exemple.fr"),
                         QString());
    SyncAccountContacts(&Box);
    SyncAccountContacts(&other);
    // 5 = 4 colleagues + the new contact, while Box still has its 8.
    EXPECT_EQ(GetContactsForMailbox(Tenant.Secretariat).size(), 5);
    EXPECT_EQ(Cached().size(), 8);
}

// The group is read live, with no sync. An update passes the change key read with the group, and
// afterwards the key differs, so the old id and key can no longer delete anything.
TEST_F(DemoTenantContactsTest, TheGroupIsChangedWithItsChangeKeyAndRemoved)
{
    // value(0) gives a default group rather than an out-of-range access when the list is empty.
    const TEwsDistList before = ListAccountContactGroups(&Box).value(0);
    // The new member list is the old members plus one, so 4 after the update.
    UpdateAccountContactGroup(&Box, before.Id, before.ChangeKey, QStringLiteral("Comité élargi"),
                              before.Members + QList<TEwsContactRef>{{QStringLiteral("Service RH"),
                                                                       QStringLiteral("rh@tolvane.test")}});
    const QString made = CreateAccountContactGroup(&Box, QStringLiteral("Équipe Lyon"),
                                                   {{QStringLiteral("Sophie Bernard"),
                                                     QStringLiteral("sophie.bernard@tolvane.test")}});
    EXPECT_FALSE(made.isEmpty());

    // The updated group comes first and the new one second; the indexes below rely on that order.
    QList<TEwsDistList> groups = ListAccountContactGroups(&Box);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].DisplayName, QStringLiteral("Comité élargi"));
    EXPECT_EQ(groups[0].Members.size(), 4);
    EXPECT_NE(groups[0].ChangeKey, before.ChangeKey);
    EXPECT_EQ(groups[1].Id, made);
    EXPECT_EQ(groups[1].DisplayName, QStringLiteral("Équipe Lyon"));

    // Deletes with the key read after the update, not the first one.
    DeleteAccountContactGroup(&Box, groups[0].Id, groups[0].ChangeKey);
    groups = ListAccountContactGroups(&Box);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].Id, made);
    // The group is gone, so deleting it again with the first key throws.
    EXPECT_THROW(DeleteAccountContactGroup(&Box, before.Id, before.ChangeKey), std::exception);
}

} // namespace
