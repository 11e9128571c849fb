// Mailboxes, e-mails, identities and submission against the scripted server.

#include "TestEnv.h"
#include "JmapTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Exercises the mail side of TJmapClient against JmapTestServer, where each test scripts
// per-method answers with On and then checks both the parsed results and the exact arguments
// recorded. The areas covered are mailbox listing, latest-email and paged queries, chunked
// Email/get, keyword, move and destroy patches, mailbox sets, identities, submission and import.
// The default server uses account A1 and lets GetIdentities run. ErrorOf returns the message of a
// thrown EJmapError, and J parses JSON literals for comparison.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

TJmapJson J(const char *text)
{
    return TJmapJson::parse(text);
}

} // namespace

TEST(JmapMail, MailboxesInServerOrder)
{
    JmapTestServer server;
    // The second mailbox has a string totalEmails and a fractional unreadEmails, and both read as
    // 0. A null parentId becomes an empty string.
    server.On(QStringLiteral("Mailbox/get"), [](const TJmapJson &) {
        return Ok("Mailbox/get", J(R"({"list": [
            {"id": "m1", "name": "Inbox", "role": "inbox", "parentId": null, "totalEmails": 7, "unreadEmails": 2},
            {"id": "m2", "name": "Sous", "role": null, "parentId": "m1", "totalEmails": "x", "unreadEmails": 1.5}]})"));
    });
    auto client = server.Connected();
    const QList<TJmapMailbox> boxes = client->GetMailboxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].Id, QStringLiteral("m1"));
    EXPECT_EQ(boxes[0].Role, QStringLiteral("inbox"));
    EXPECT_EQ(boxes[0].ParentId, QString());
    EXPECT_EQ(boxes[0].TotalEmails, 7);
    EXPECT_EQ(boxes[0].UnreadEmails, 2);
    EXPECT_EQ(boxes[1].ParentId, QStringLiteral("m1"));
    EXPECT_EQ(boxes[1].TotalEmails, 0);
    EXPECT_EQ(boxes[1].UnreadEmails, 0);
    // Mailboxes are fetched with a fixed property list under call id m0.
    const TReceivedCall call = server.CallsOf(QStringLiteral("Mailbox/get")).at(0);
    EXPECT_EQ(call.Args, J(R"({"accountId": "A1", "properties": ["id", "name", "parentId", "role", "totalEmails",
                               "unreadEmails"]})"));
    EXPECT_EQ(call.CallId, QStringLiteral("m0"));
}

TEST(JmapMail, LatestEmailsClampTheLimitAndReferToTheQuery)
{
    JmapTestServer server;
    server.On(QStringLiteral("Email/query"), [](const TJmapJson &) { return Ok("Email/query", {{"ids", {"e1"}}}); });
    server.On(QStringLiteral("Email/get"), [](const TJmapJson &) {
        return Ok("Email/get", J(R"({"list": [{"id": "e1", "subject": "Bonjour", "receivedAt": "2026-01-02T03:04:05Z",
                                      "from": [{"name": "Bob", "email": "bob@x.org"}, {"email": "c@x.org"}]}]})"));
    });
    auto client = server.Connected();
    // The limit is clamped to 1..50: 0 and −3 send 1, 10 and 50 pass through, and 500 sends 50.
    for (const auto &[asked, sent] : {std::pair{0, 1}, {-3, 1}, {10, 10}, {50, 50}, {500, 50}}) {
        server.ClearCalls();
        const QList<TJmapEmailSummary> list = client->GetLatestEmails(QStringLiteral("m1"), asked);
        const QList<TReceivedCall> calls = server.Calls();
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[0].Args["limit"], sent) << asked;
        EXPECT_EQ(calls[0].Args["filter"], J(R"({"inMailbox": "m1"})"));
        EXPECT_EQ(calls[0].Args["sort"], J(R"([{"property": "receivedAt", "isAscending": false}])"));
        // Email/get takes its ids by back-reference to the q0 query, so both calls travel in one
        // request.
        EXPECT_EQ(calls[1].Args["#ids"], J(R"({"resultOf": "q0", "name": "Email/query", "path": "/ids"})"));
        ASSERT_EQ(list.size(), 1);
        // Only the first sender is shown, formatted as "name <email>".
        EXPECT_EQ(list[0].FromText, QStringLiteral("Bob <bob@x.org>"));
        EXPECT_EQ(list[0].Subject, QStringLiteral("Bonjour"));
    }
    // A failing query is reported before the list is read.
    server.On(QStringLiteral("Email/query"), [](const TJmapJson &) {
        // An answer named "error" is a JMAP method-level error. The message ends with a space
        // because no description is given.
        return JmapTestServer::TAnswer{QStringLiteral("error"), {{"type", "invalidArguments"}}};
    });
    EXPECT_EQ(ErrorOf([&] { client->GetLatestEmails(QStringLiteral("m1"), 5); }),
              QStringLiteral("Erreur JMAP : invalidArguments "));
}

TEST(JmapMail, QueryPassesFilterPositionAndTotal)
{
    JmapTestServer server;
    server.On(QStringLiteral("Email/query"),
              [](const TJmapJson &) { return Ok("Email/query", {{"ids", {"a", "b"}}, {"total", 42}}); });
    auto client = server.Connected();
    // The −1 start value shows that QueryEmails really writes the total.
    int total = -1;
    auto filter = std::make_unique<TJmapJson>(J(R"({"text": "devis"})"));
    // The filter is handed over by unique_ptr. Position, limit, ascending order and calculateTotal
    // are all passed straight into the query.
    EXPECT_EQ(client->QueryEmails(std::move(filter), 25, 10, true, total), QStringList({"a", "b"}));
    EXPECT_EQ(total, 42);
    const TJmapJson args = server.CallsOf(QStringLiteral("Email/query")).at(0).Args;
    EXPECT_EQ(args, J(R"({"accountId": "A1", "filter": {"text": "devis"},
        "sort": [{"property": "receivedAt", "isAscending": true}], "position": 25, "limit": 10,
        "calculateTotal": true})"));
    // A null filter still sends "filter" as an empty object.
    client->QueryEmails(nullptr, 0, 5, false, total);
    EXPECT_EQ(server.CallsOf(QStringLiteral("Email/query")).at(1).Args["filter"], TJmapJson::object());
}

TEST(JmapMail, GetEmailsInChunksAndInTheOrderAsked)
{
    JmapTestServer server;
    // The handler answers in reverse order and reports every id ending in 7 as notFound, so the
    // client has to reorder and drop entries itself.
    server.On(QStringLiteral("Email/get"), [](const TJmapJson &args) {
        TJmapJson list = TJmapJson::array();
        TJmapJson notFound = TJmapJson::array();
        // Answer in reverse order; every id ending in 7 is unknown.
        for (auto it = args["ids"].rbegin(); it != args["ids"].rend(); ++it) {
            const std::string id = *it;
            if (id.back() == '7') {
                notFound.push_back(id);
                continue;
            }
            list.push_back({{"id", id}, {"blobId", "b" + id}, {"size", 5000000000LL}, {"hasAttachment", true}});
        }
        return Ok("Email/get", {{"list", list}, {"notFound", notFound}});
    });
    auto client = server.Connected();
    QStringList ids;
    for (int i = 0; i < 250; ++i)
        ids << QStringLiteral("e%1").arg(i);
    ids << QStringLiteral("e3");   // asked twice: appears twice
    const QList<TJmapEmailFull> emails = client->GetEmails(ids);
    const QList<TReceivedCall> calls = server.CallsOf(QStringLiteral("Email/get"));
    // 251 ids go out in chunks of 100: 100, 100 and 51.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].Args["ids"].size(), 100u);
    EXPECT_EQ(calls[1].Args["ids"].size(), 100u);
    EXPECT_EQ(calls[2].Args["ids"].size(), 51u);
    EXPECT_EQ(calls[0].Args["properties"], J(R"(["id", "blobId", "subject", "from", "to", "receivedAt", "sentAt",
        "preview", "size", "hasAttachment", "keywords"])"));
    QStringList got;
    for (const TJmapEmailFull &e : emails)
        got << e.Id;
    QStringList expected;
    for (const QString &id : ids)
        if (!id.endsWith(QLatin1Char('7')))
            expected << id;
    // Results follow the asked order, not the answer order. The repeated e3 appears twice, and the
    // 25 ids ending in 7 are dropped.
    EXPECT_EQ(got, expected);
    // A size above the 32-bit range survives as a 64-bit value.
    EXPECT_EQ(emails[0].Size, 5000000000LL);
    EXPECT_TRUE(emails[0].HasAttachment);
    // The first kept id is e0, so its blobId is "be0".
    EXPECT_EQ(emails[0].BlobId, QStringLiteral("be0"));

    server.ClearCalls();
    EXPECT_TRUE(client->GetEmails({}).isEmpty());
    EXPECT_TRUE(server.Calls().isEmpty());
}

TEST(JmapMail, EmailFieldsAddressesAndKeywords)
{
    JmapTestServer server;
    server.On(QStringLiteral("Email/get"), [](const TJmapJson &) {
        return Ok("Email/get", J(R"({"list": [
            {"id": "e1", "subject": "Sujet", "preview": "Aperçu", "sentAt": "2026-01-01T10:00:00+01:00",
             "receivedAt": "2026-01-01T09:00:01Z", "size": "12", "hasAttachment": "yes",
             "from": [{"name": "", "email": "a@x.org"}],
             "to": [{"name": "Bé", "email": "b@x.org"}, {"name": null, "email": "c@x.org"}],
             "keywords": {"$seen": true, "$flagged": false, "projet": true, "$Junk": 1}},
            {"id": "e2", "from": null, "keywords": {"$FLAGGED": true}}]})"));
    });
    auto client = server.Connected();
    const QList<TJmapEmailFull> emails = client->GetEmails({QStringLiteral("e1"), QStringLiteral("e2")});
    ASSERT_EQ(emails.size(), 2);
    const TJmapEmailFull &e = emails[0];
    // An empty name gives the bare address, and a null name in "to" does the same.
    EXPECT_EQ(e.FromText, QStringLiteral("a@x.org"));
    EXPECT_EQ(e.ToText, QStringLiteral("Bé <b@x.org>, c@x.org"));
    // Only keywords whose value is JSON true are kept, so $flagged false and $Junk 1 are dropped.
    EXPECT_EQ(e.Keywords, QStringList({"$seen", "projet"}));
    EXPECT_TRUE(e.Seen);
    EXPECT_FALSE(e.Flagged);
    // A string size reads as 0 and a string hasAttachment reads as false.
    EXPECT_EQ(e.Size, 0);
    EXPECT_FALSE(e.HasAttachment);
    EXPECT_EQ(e.Preview, QStringLiteral("Aperçu"));
    EXPECT_EQ(e.SentAt, QStringLiteral("2026-01-01T10:00:00+01:00"));
    // A null "from" gives empty text.
    EXPECT_EQ(emails[1].FromText, QString());
    // $FLAGGED in upper case still sets Flagged, so the keyword check ignores case.
    EXPECT_TRUE(emails[1].Flagged);
    EXPECT_FALSE(emails[1].Seen);
}

TEST(JmapMail, ChangesSendTheExpectedPatches)
{
    JmapTestServer server;
    server.On(QStringLiteral("Email/set"), [](const TJmapJson &) { return Ok("Email/set", TJmapJson::object()); });
    server.On(QStringLiteral("Mailbox/set"), [](const TJmapJson &args) {
        // Mailbox/set reports a created m0 only for create requests, which lets CreateMailbox
        // return "NEW".
        return Ok("Mailbox/set", args.contains("create") ? J(R"({"created": {"m0": {"id": "NEW"}}})") : TJmapJson::object());
    });
    auto client = server.Connected();
    struct Case
    {
        const char *Name;
        std::function<void()> Run;
        const char *Method;
        const char *Args;
    };
    // Changes use JMAP patch paths with null to remove. An empty source only adds the target, and
    // a move onto the same mailbox only sets it true. An empty parent sends parentId null, and
    // destroying a mailbox asks the server to remove its emails.
    const Case cases[] = {
        {"keyword on", [&] { client->SetEmailKeyword("e1", "$seen", true); }, "Email/set",
         R"({"accountId": "A1", "update": {"e1": {"keywords/$seen": true}}})"},
        {"keyword off", [&] { client->SetEmailKeyword("e1", "$flagged", false); }, "Email/set",
         R"({"accountId": "A1", "update": {"e1": {"keywords/$flagged": null}}})"},
        {"move", [&] { client->MoveEmail("e1", "A", "B"); }, "Email/set",
         R"({"accountId": "A1", "update": {"e1": {"mailboxIds/A": null, "mailboxIds/B": true}}})"},
        {"move from nowhere", [&] { client->MoveEmail("e1", "", "B"); }, "Email/set",
         R"({"accountId": "A1", "update": {"e1": {"mailboxIds/B": true}}})"},
        {"move onto itself", [&] { client->MoveEmail("e1", "B", "B"); }, "Email/set",
         R"({"accountId": "A1", "update": {"e1": {"mailboxIds/B": true}}})"},
        {"destroy", [&] { client->DestroyEmail("e1"); }, "Email/set", R"({"accountId": "A1", "destroy": ["e1"]})"},
        {"create top-level mailbox", [&] { EXPECT_EQ(client->CreateMailbox("Projets", ""), "NEW"); }, "Mailbox/set",
         R"({"accountId": "A1", "create": {"m0": {"name": "Projets", "parentId": null}}})"},
        {"create child mailbox", [&] { client->CreateMailbox("Sous", "P"); }, "Mailbox/set",
         R"({"accountId": "A1", "create": {"m0": {"name": "Sous", "parentId": "P"}}})"},
        {"rename", [&] { client->RenameMailbox("M", "Nouveau", ""); }, "Mailbox/set",
         R"({"accountId": "A1", "update": {"M": {"name": "Nouveau", "parentId": null}}})"},
        {"destroy mailbox", [&] { client->DestroyMailbox("M"); }, "Mailbox/set",
         R"({"accountId": "A1", "destroy": ["M"], "onDestroyRemoveEmails": true})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        server.ClearCalls();
        c.Run();
        const QList<TReceivedCall> calls = server.Calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].Method, QString::fromUtf8(c.Method));
        // The dump shows the actual arguments when they differ.
        EXPECT_EQ(calls[0].Args, J(c.Args)) << calls[0].Args.dump();
    }
}

TEST(JmapMail, BulkChangesGoInChunksAndStopAtTheFirstRefusal)
{
    JmapTestServer server;
    int batch = 0;
    server.On(QStringLiteral("Email/set"), [&](const TJmapJson &) {
        // Only the second batch reports a refusal for a destroy.
        return Ok("Email/set", ++batch == 2 ? J(R"({"notDestroyed": {"e150": {"type": "notFound"}}})")
                                            : TJmapJson::object());
    });
    auto client = server.Connected();
    QStringList ids;
    for (int i = 0; i < 301; ++i)
        ids << QStringLiteral("e%1").arg(i);
    // The 301 ids are split into chunks of 100. The refusal in the second answer stops the run, so
    // the third and fourth chunks are never sent.
    EXPECT_EQ(ErrorOf([&] { client->DestroyEmails(ids); }),
              QStringLiteral("Le serveur a refusé l'opération : notFound  (notDestroyed)"));
    EXPECT_EQ(server.Calls().size(), 2);

    // With batch at 10, ++batch never equals 2 again, so every move chunk succeeds.
    batch = 10;
    server.ClearCalls();
    client->MoveEmails(ids, QStringLiteral("A"), QStringLiteral("B"));
    const QList<TReceivedCall> calls = server.Calls();
    // 301 ids in chunks of 100 make four calls, the last carrying one update.
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[3].Args["update"].size(), 1u);
    EXPECT_EQ(calls[0].Args["update"]["e0"], J(R"({"mailboxIds/A": null, "mailboxIds/B": true})"));

    server.ClearCalls();
    // Empty id lists send no request at all.
    client->MoveEmails({}, QStringLiteral("A"), QStringLiteral("B"));
    client->DestroyEmails({});
    EXPECT_TRUE(server.Calls().isEmpty());
}

TEST(JmapMail, IdentitiesNeedTheSubmissionCapability)
{
    JmapTestServer server;
    server.On(QStringLiteral("Identity/get"), [](const TJmapJson &) {
        // The list includes a bare 7, which is not an object.
        return Ok("Identity/get", J(R"({"list": [{"id": "i1", "name": "Alice", "email": "alice@x.org"}, 7]})"));
    });
    auto client = server.Connected();
    const QList<TJmapIdentity> ids = client->GetIdentities();
    // The non-object entry becomes an identity with empty fields instead of failing, unlike the
    // mailbox and email lists at the end of this file.
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0].Email, QStringLiteral("alice@x.org"));
    EXPECT_EQ(ids[1].Id, QString());
    // Identity/get sends only the accountId.
    EXPECT_EQ(server.CallsOf(QStringLiteral("Identity/get")).at(0).Args, J(R"({"accountId": "A1"})"));

    JmapTestServer bare;
    // Removing the submission capability makes GetIdentities refuse before any call.
    bare.Session()["capabilities"].erase("urn:ietf:params:jmap:submission");
    auto other = bare.Connected();
    EXPECT_EQ(ErrorOf([&] { other->GetIdentities(); }),
              QStringLiteral("Ce serveur n'annonce pas la capacité d'envoi JMAP (submission)."));
}

TEST(JmapMail, SubmissionAndImportRequests)
{
    JmapTestServer server;
    server.On(QStringLiteral("EmailSubmission/set"),
              [](const TJmapJson &) { return Ok("EmailSubmission/set", J(R"({"created": {"sub0": {"id": "S1"}}})")); });
    server.On(QStringLiteral("Email/import"),
              [](const TJmapJson &) { return Ok("Email/import", J(R"({"created": {"i0": {"id": "E9"}}})")); });
    auto client = server.Connected();
    client->SubmitEmail(QStringLiteral("i1"), QStringLiteral("e1"), QStringLiteral("alice@x.org"),
                        {QStringLiteral("b@x.org"), QStringLiteral("c@x.org")});
    // The submission is created as sub0 with an explicit envelope. onSuccessUpdateEmail uses the
    // #sub0 reference to clear $draft on the sent email.
    EXPECT_EQ(server.CallsOf(QStringLiteral("EmailSubmission/set")).at(0).Args, J(R"({"accountId": "A1",
        "create": {"sub0": {"identityId": "i1", "emailId": "e1", "envelope": {"mailFrom": {"email": "alice@x.org"},
                   "rcptTo": [{"email": "b@x.org"}, {"email": "c@x.org"}]}}},
        "onSuccessUpdateEmail": {"#sub0": {"keywords/$draft": null}}})"));

    // The empty keyword is dropped, receivedAt is passed through, and the id created under i0 is
    // returned.
    EXPECT_EQ(client->ImportEmail(QStringLiteral("B1"), QStringLiteral("M1"), {QStringLiteral("$seen"), QString()},
                                  QStringLiteral("2026-01-01T00:00:00Z")),
              QStringLiteral("E9"));
    client->ImportEmail(QStringLiteral("B2"), QStringLiteral("M1"), {}, QString());
    const QList<TReceivedCall> imports = server.CallsOf(QStringLiteral("Email/import"));
    EXPECT_EQ(imports[0].Args, J(R"({"accountId": "A1", "emails": {"i0": {"blobId": "B1", "mailboxIds": {"M1": true},
        "keywords": {"$seen": true}, "receivedAt": "2026-01-01T00:00:00Z"}}})"));
    // An empty receivedAt omits the key instead of sending an empty string.
    EXPECT_FALSE(imports[1].Args["emails"]["i0"].contains("receivedAt"));

    server.On(QStringLiteral("EmailSubmission/set"), [](const TJmapJson &) {
        return Ok("EmailSubmission/set", J(R"({"notCreated": {"sub0": {"type": "forbiddenFrom", "description": "non"}}})"));
    });
    // A notCreated entry for sub0 becomes an error naming its type, its description and the set it
    // came from.
    EXPECT_EQ(ErrorOf([&] { client->SubmitEmail("i1", "e1", "x@y", {"z@y"}); }),
              QStringLiteral("Le serveur a refusé l'opération : forbiddenFrom non (notCreated)"));
}

TEST(JmapMail, MalformedListElementsAreJmapErrors)
{
    JmapTestServer server;
    server.On(QStringLiteral("Mailbox/get"), [](const TJmapJson &) { return Ok("Mailbox/get", J(R"({"list": [1]})")); });
    server.On(QStringLiteral("Email/get"), [](const TJmapJson &) { return Ok("Email/get", J(R"({"list": ["x"]})")); });
    auto client = server.Connected();
    // A non-object list element makes both calls throw EJmapError, rather than being skipped or
    // crashing.
    EXPECT_THROW(client->GetMailboxes(), EJmapError);
    EXPECT_THROW(client->GetEmails({QStringLiteral("e")}), EJmapError);
}
