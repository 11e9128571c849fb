// The alias a Graph reply goes out from, read from the message's recipients
// on a Graph fixture server.

#include "GraphOpsFixture.h"
#include "uMailboxTypes.h"
#include "uRecipientAddresses.h"

namespace {

class GraphReplyAliasTest : public GraphOpsTest
{
protected:
    void SetUp() override
    {
        GraphOpsTest::SetUp();
        // FEntry points at the fixture's client; its Email is the user in the request path.
        FEntry.Client = Client.get();
        FEntry.Email = QStringLiteral("boite@x.fr");
        FEntry.Aliases = {QStringLiteral("support@x.fr"), QStringLiteral("ventes@x.fr")};
    }
    void TearDown() override
    {
        // FEntry keeps no pointer to the client once the base tear-down runs.
        FEntry.Client = nullptr;
        GraphOpsTest::TearDown();
    }
    TMailboxEntry FEntry;
};

TEST_F(GraphReplyAliasTest, FirstAliasOfTheAccountAmongTheRecipients)
{
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/boite@x.fr/messages/AAMk=1")),
               TFixtureResponse::Json(200, R"({"toRecipients":[{"emailAddress":{"address":"VENTES@x.fr"}}],
                                               "ccRecipients":[{"emailAddress":{"address":"support@x.fr"}}]})"));
    EXPECT_EQ(GraphReplyAlias(&FEntry, QStringLiteral("AAMk=1")), QStringLiteral("support@x.fr"));
    ASSERT_EQ(GraphRequests().size(), 1);
    // Only the two recipient fields are requested.
    EXPECT_EQ(GraphRequests()[0].QueryValue(QStringLiteral("$select")), QStringLiteral("toRecipients,ccRecipients"));
}

TEST_F(GraphReplyAliasTest, FailuresAndMissingPiecesGiveNothing)
{
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/boite@x.fr/messages/m1")),
               TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})"));
    EXPECT_EQ(GraphReplyAlias(&FEntry, QStringLiteral("m1")), QString());
    EXPECT_EQ(GraphReplyAlias(&FEntry, QString()), QString());
    FEntry.Aliases.clear();
    EXPECT_EQ(GraphReplyAlias(&FEntry, QStringLiteral("m1")), QString());
    EXPECT_EQ(GraphReplyAlias(nullptr, QStringLiteral("m1")), QString());
    // An empty id, an account without aliases and a null entry all return before any request, so
    // only the 404 call reaches the server.
    EXPECT_EQ(GraphRequests().size(), 1) << "only the first call asks Graph";
}

} // namespace
