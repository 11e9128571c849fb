// The contacts cache table: display fields of Graph contacts, writes and
// lookups per mailbox, the JMAP replacement and the address check.
#include "ProfileTest.h"
#include "uContactsStore.h"

#include <atomic>
#include <thread>

// Readable QString values in failure messages.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Each test starts from an emptied contacts table in a fresh profile.
class ContactsTableTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetContactsTable();
    }

    // Every row of the table as "mailbox|id|name|emails|phone|job|company".
    static QStringList AllRows()
    {
        QStringList out;
        for (const TRow &r : TTable(AppDatabase(), QStringLiteral("Contacts")).Rows()) {
            QStringList f;
            for (const char *c : {"Mailbox", "ContactId", "DisplayName", "Emails", "Phone", "JobTitle", "CompanyName"})
                f << r.AsString(QString::fromLatin1(c));
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
};

struct FieldsCase
{
    const char *Name;
    const char *Json;
    QString DisplayName, Emails, Phone, JobTitle, CompanyName;
};

TEST(GraphContactFields, DisplayRules)
{
    const FieldsCase cases[] = {
        {"full contact",
         R"({"displayName":"Anne Dupont","emailAddresses":[{"name":"A","address":"anne@x.fr"},{"address":"a.d@y.fr"}],
             "mobilePhone":"+33 6 00","businessPhones":["+33 1 11","+33 1 22"],"jobTitle":"Juriste","companyName":"Tolv"})",
         "Anne Dupont", "anne@x.fr; a.d@y.fr", "+33 6 00; +33 1 11; +33 1 22", "Juriste", "Tolv"},
        {"no displayName", R"({"emailAddresses":[{"address":"x@x.fr"}]})", "(sans nom)", "x@x.fr", "", "", ""},
        {"null members are empty", R"({"displayName":null,"mobilePhone":null,"jobTitle":null,"companyName":null})",
         "", "", "", "", ""},
        {"empty address after another leaves the separator",
         R"({"displayName":"B","emailAddresses":[{"address":"b@x.fr"},{"name":"sans adresse"}]})", "B", "b@x.fr; ", "",
         "", ""},
        {"business phones without mobile", R"({"displayName":"C","businessPhones":["1","2"]})", "C", "", "1; 2", "",
         ""},
        {"non-ASCII text", R"({"displayName":"Zoé \u00c9lise","companyName":"Société"})", "Zoé Élise", "", "", "",
         "Société"},
    };
    for (const FieldsCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString name, emails, phone, job, company;
        GraphContactToFields(ParseJson(c.Json), name, emails, phone, job, company);
        EXPECT_EQ(name, c.DisplayName);
        EXPECT_EQ(emails, c.Emails);
        EXPECT_EQ(phone, c.Phone);
        EXPECT_EQ(job, c.JobTitle);
        EXPECT_EQ(company, c.CompanyName);
    }
}

TEST(GraphContactFields, MalformedElementsRaise)
{
    // An address that is a string, a phone that is a number, and a top-level array each raise
    // EInvalidCast.
    for (const char *json : {R"({"emailAddresses":["a@x.fr"]})", R"({"businessPhones":[12]})", R"([1,2])"}) {
        SCOPED_TRACE(json);
        QString a, b, c, d, e;
        EXPECT_THROW(GraphContactToFields(ParseJson(json), a, b, c, d, e), EInvalidCast);
    }
}

TEST_F(ContactsTableTest, InsertUpsertAndDeleteMatchThePairIgnoringAsciiCase)
{
    InsertContactRow("Me@X.fr", "AbC", "Anne", "anne@x.fr", "1", "J", "Co");
    InsertContactRow("other@x.fr", "abc", "Autre", "autre@x.fr", "", "", "");
    EXPECT_TRUE(LocateContact("me@x.fr", "abc"));
    EXPECT_FALSE(LocateContact("me@x.fr", "abd"));

    // Same pair in other letter cases: the first row is updated and keeps
    // its stored mailbox and id spelling.
    UpsertContactRow("ME@x.FR", "aBc", "Anne D.", "anne@x.fr; ad@y.fr", "2", "J2", "Co2");
    // New pair: appended.
    UpsertContactRow("me@x.fr", "def", "Bob", "bob@x.fr", "", "", "");
    EXPECT_EQ(AllRows(), QStringList({"Me@X.fr|AbC|Anne D.|anne@x.fr; ad@y.fr|2|J2|Co2", "other@x.fr|abc|Autre|autre@x.fr|||",
                                      "me@x.fr|def|Bob|bob@x.fr|||"}));

    // Deletion also matches ignoring case. A pair that is not present leaves the table unchanged.
    DeleteContactRow("me@x.fr", "ABC");
    DeleteContactRow("me@x.fr", "missing");
    EXPECT_EQ(AllRows(), QStringList({"other@x.fr|abc|Autre|autre@x.fr|||", "me@x.fr|def|Bob|bob@x.fr|||"}));

    // Clears only the rows of this mailbox, whatever its letter case.
    ClearMailboxContacts("ME@X.FR");
    EXPECT_EQ(AllRows(), QStringList({"other@x.fr|abc|Autre|autre@x.fr|||"}));
}

TEST_F(ContactsTableTest, DuplicatePairsAreUpsertedAndDeletedOneAtATime)
{
    InsertContactRow("me@x.fr", "id", "Premier", "", "", "", "");
    InsertContactRow("me@x.fr", "ID", "Second", "", "", "", "");
    // Only the first row matching the pair is updated. The second row, whose id differs only in
    // case, stays as it was.
    UpsertContactRow("me@x.fr", "id", "Modifie", "", "", "", "");
    EXPECT_EQ(AllRows(), QStringList({"me@x.fr|id|Modifie||||", "me@x.fr|ID|Second||||"}));
    DeleteContactRow("me@x.fr", "id");
    EXPECT_EQ(AllRows(), QStringList({"me@x.fr|ID|Second||||"}));
}

TEST_F(ContactsTableTest, JmapReplacementMakesTheMailboxRowsExactlyTheGivenOnes)
{
    InsertContactRow("j@x.fr", "old-1", "Ancien", "", "", "", "");
    InsertContactRow("k@x.fr", "keep", "Autre compte", "", "", "", "");
    InsertContactRow("J@X.FR", "old-2", "Ancien 2", "", "", "", "");

    ReplaceMailboxContacts("j@x.fr", {{"c1", "Chloé", "chloe@x.fr", "06", "Dir", "Tolv"}, {"c2", "Denis", "", "", "", ""}});
    EXPECT_EQ(AllRows(), QStringList({"k@x.fr|keep|Autre compte||||", "j@x.fr|c1|Chloé|chloe@x.fr|06|Dir|Tolv",
                                      "j@x.fr|c2|Denis||||"}));

    // An empty list removes every row of the mailbox.
    ReplaceMailboxContacts("J@x.fr", {});
    EXPECT_EQ(AllRows(), QStringList({"k@x.fr|keep|Autre compte||||"}));
}

TEST_F(ContactsTableTest, ListsAreSortedByNameIgnoringAsciiCase)
{
    InsertContactRow("me@x.fr", "3", "charlie", "c@x.fr", "", "", "");
    InsertContactRow("me@x.fr", "1", "Bob", "b@x.fr", "1", "", "");
    InsertContactRow("other@x.fr", "9", "Aaron", "", "", "", "");
    InsertContactRow("ME@x.fr", "2", "alice", "a@x.fr", "", "", "");
    // Rows from any spelling of the mailbox are returned, sorted by name ignoring case, so alice
    // comes before Bob and Bob before charlie. Each TContactRow compares id, name, emails and
    // phone.
    const QList<TContactRow> rows = GetContactsForMailbox("me@X.fr");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (TContactRow{"2", "alice", "a@x.fr", ""}));
    EXPECT_EQ(rows[1], (TContactRow{"1", "Bob", "b@x.fr", "1"}));
    EXPECT_EQ(rows[2], (TContactRow{"3", "charlie", "c@x.fr", ""}));
    EXPECT_TRUE(GetContactsForMailbox("nobody@x.fr").isEmpty());
}

TEST_F(ContactsTableTest, AddressPresenceMatchesWholeAddresses)
{
    InsertContactRow("me@x.fr", "1", "Jim", "jimbob@x.com", "", "", "");
    InsertContactRow("me@x.fr", "2", "Two", "first@x.fr; Second@X.fr", "", "", "");
    InsertContactRow("me@x.fr", "3", "Trailing", "t@x.fr; ", "", "", "");
    InsertContactRow("other@x.fr", "4", "Elsewhere", "bob@x.com", "", "", "");
    const struct
    {
        const char *Address;
        bool Present;
    } cases[] = {
        {"jimbob@x.com", true}, {"JimBob@X.com", true}, {"bob@x.com", false}, {"second@x.fr", true},
        {"first@x.fr", true},   {" t@x.fr ", true},     {"", false},          {"x.fr", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Address);
        EXPECT_EQ(ContactEmailExists("ME@x.fr", c.Address), c.Present);
    }
}

TEST_F(ContactsTableTest, DeltaLinkIsStoredPerMailbox)
{
    // When no link is stored for the mailbox, the result is an empty string.
    EXPECT_EQ(GetContactsDeltaLink("me@x.fr"), QString());
    SetContactsDeltaLink("me@x.fr", "https://graph.microsoft.com/v1.0/users/me/contacts/delta?$deltatoken=1");
    // The link is stored per mailbox, and the lookup ignores the mailbox's letter case.
    EXPECT_EQ(GetContactsDeltaLink("ME@X.FR"), "https://graph.microsoft.com/v1.0/users/me/contacts/delta?$deltatoken=1");
    EXPECT_EQ(GetContactsDeltaLink("other@x.fr"), QString());
}

// The refresh thread writes while the user-interface thread reads: each
// upsert is whole, no row is doubled.
TEST_F(ContactsTableTest, WritesOnOneThreadAndReadsOnAnotherStayConsistent)
{
    // Creates the table before the writer starts, so the first read cannot race its creation.
    EnsureContactsTable();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i)
            UpsertContactRow("me@x.fr", QString::number(i % 20), QStringLiteral("Nom %1").arg(i), "a@x.fr", "", "", "");
        done = true;
    });
    int reads = 0;
    // reads == 0 forces at least one read, even if the writer finishes first.
    while (!done.load() || reads == 0) {
        const QList<TContactRow> rows = GetContactsForMailbox("me@x.fr");
        EXPECT_LE(rows.size(), 20);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(GetContactsForMailbox("me@x.fr").size(), 20);
}

} // namespace
