/*
 * Tests the EWS client's request framing and error handling. Pure tests check XML escaping,
 * operation labels, folder references, the impersonation envelope and the XML lookup helpers.
 * Fixture tests run against EwsTestServer and check the token request, refusal of header-breaking
 * addresses, and how statuses, faults and response codes map to errors. They also cover the token
 * cache and its renewal, the per-mailbox and global breakers, degraded timeouts, and the timing
 * log. The server's manual clock drives every time-based case, and TearDown fails any test whose
 * requests broke the server's format checks.
 */
#include "EwsTestServer.h"
#include "EwsTestUtil.h"

#include "TestEnv.h"
#include "uPerfLog.h"
#include "uProfiles.h"

#include <QDomDocument>
#include <QFile>
#include <QUrlQuery>
#include <thread>

namespace {

class EwsFrame : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join("\n"); }

    EwsTestServer Server;
    // The secret holds &, = and +, so the token form must percent-encode it to read back intact.
    TEwsClient Client{kTenant, QStringLiteral("client-1"), QStringLiteral("s3cret&=+")};
};

// Parses without namespace processing, as the client does, so prefixed names can be looked up
// literally; a parse failure is reported but still returns the document.
QDomDocument Parse(const QString &xml)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(xml, false));
    return doc;
}

} // namespace

TEST(EwsRequestText, EscapesTheFourCharactersAndNothingElse)
{
    // Only &, <, > and " change. An apostrophe and non-ASCII letters pass through, and an existing
    // entity is escaped again.
    const struct { QString In, Out; } cases[] = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<x>", "&lt;x&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"l'été", "l'été"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EwsXmlEscape(c.In), c.Out) << c.In;
}

TEST(EwsRequestText, OperationLabelIsTheFirstElementName)
{
    // Leading whitespace is skipped, and the name ends at whitespace (a newline included), "/" or
    // ">". Text with none of these is taken whole, as "Bare" shows.
    const struct { QString Body, Label; } cases[] = {
        {"<FindItem xmlns=\"x\" Traversal=\"Shallow\">", "FindItem"},
        {"  \r\n<GetItem>", "GetItem"},
        {"<DeleteFolder/>", "DeleteFolder"},
        {"<CreateItem\nMessageDisposition=\"SaveOnly\">", "CreateItem"},
        {"Bare", "Bare"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TEwsClient::OperationLabel(c.Body), c.Label) << c.Body;
}

TEST(EwsRequestText, FolderReferences)
{
    // An empty id means the archive root and drops the ChangeKey. An empty ChangeKey on a real id
    // is left out, while RealFolderXml keeps it as an empty attribute.
    EXPECT_EQ(FolderRefXml("", "ck"), "<t:DistinguishedFolderId Id=\"archivemsgfolderroot\" />");
    EXPECT_EQ(FolderRefXml("F1", ""), "<t:FolderId Id=\"F1\" />");
    EXPECT_EQ(FolderRefXml("F&1", "C\"1"), "<t:FolderId Id=\"F&amp;1\" ChangeKey=\"C&quot;1\" />");
    EXPECT_EQ(TEwsClient::RealFolderXml("F1", ""), "<t:FolderId Id=\"F1\" ChangeKey=\"\" />");
    EXPECT_EQ(TEwsClient::WellKnownFolderXml("inbox<"), "<t:DistinguishedFolderId Id=\"inbox&lt;\" />");
}

TEST(EwsRequestText, EnvelopeImpersonatesTheEscapedMailbox)
{
    // The envelope stops right after the opening soap:Body, so the test closes it before parsing.
    const QString env = BuildSoapEnvelope("r&d@contoso.test");
    EXPECT_TRUE(env.endsWith("<soap:Body>"));
    const QDomDocument doc = Parse(env + "</soap:Body></soap:Envelope>");
    EXPECT_EQ(doc.elementsByTagName("t:PrimarySmtpAddress").at(0).toElement().text(), "r&d@contoso.test");
    EXPECT_EQ(doc.elementsByTagName("t:RequestServerVersion").at(0).toElement().attribute("Version"), "Exchange2016");
}

TEST(EwsXmlHelpers, QualifiedNamesDocumentOrderAndDefaults)
{
    // Four folder elements, differing in prefix, letter case and nesting. The one without prefix,
    // n=3, must not match "t:Folder".
    const QDomDocument doc = Parse(
        "<r xmlns:t=\"urn:t\"><t:Folder n=\"1\"><t:DisplayName>A</t:DisplayName>"
        "<t:folder n=\"2\"><t:DisplayName></t:DisplayName></t:folder></t:Folder>"
        "<Folder n=\"3\"/><t:FOLDER n=\"4\"/></r>");
    const QDomNode root = doc.documentElement();

    QList<QDomNode> folders;
    CollectXmlNodes(doc, "t:Folder", folders);
    ASSERT_EQ(folders.size(), 3); // the prefix counts, the letter case does not
    EXPECT_EQ(XmlAttrText(folders[0], "n", ""), "1");
    // Matches come in document order, with a match's own descendants right after it: 1, 2 (inside
    // 1), then 4.
    EXPECT_EQ(XmlAttrText(folders[1], "n", ""), "2"); // a match's own matches follow it
    EXPECT_EQ(XmlAttrText(folders[2], "n", ""), "4");

    EXPECT_EQ(XmlAttrText(FindXmlNode(root, "t:folder"), "n", ""), "1");
    EXPECT_TRUE(FindXmlNode(folders[2], "t:FOLDER").isNull()); // the node itself never matches
    // A null node searches nothing and yields a null result.
    EXPECT_TRUE(FindXmlNode(QDomNode(), "x").isNull());
    EXPECT_EQ(XmlNodeText(folders[1], "t:DisplayName", "def"), "");   // present but empty
    EXPECT_EQ(XmlNodeText(folders[2], "t:DisplayName", "def"), "def"); // missing
    EXPECT_EQ(XmlAttrText(folders[0], "missing", "d"), "d");
    EXPECT_EQ(XmlAttrText(QDomNode(), "n", "d"), "d");
    // FindXmlChild looks only at direct children, so the unprefixed Folder matches "FOLDER" while
    // the nested t:DisplayName is not found from the root.
    EXPECT_EQ(XmlAttrText(FindXmlChild(root, "FOLDER"), "n", ""), "3");
    EXPECT_TRUE(FindXmlChild(root, "t:DisplayName").isNull());
}

TEST_F(EwsFrame, RequestCarriesTokenImpersonationAndAnchor)
{
    Server.Script("DeleteItem", EwsOk("DeleteItem", ""));
    // The mailbox holds &, < and >. It must be escaped in the XML body but sent raw in
    // X-AnchorMailbox, and the server's anchor check compares the two.
    const QString box = QStringLiteral("R&D <lab>@contoso.test");
    Client.DeleteMessage(box, "AAMk=", "CQAA");

    const QList<TEwsCall> calls = Server.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Mailbox, box);
    EXPECT_EQ(calls[0].Anchor, box.toUtf8()); // unescaped in the header
    EXPECT_TRUE(calls[0].Body.contains("R&amp;D &lt;lab&gt;@contoso.test"));

    const QList<TFixtureRequest> tokens = Server.TokenCalls();
    // A single token request serves the call.
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromUtf8(tokens[0].Body));
    EXPECT_EQ(form.queryItemValue("grant_type"), "client_credentials");
    EXPECT_EQ(form.queryItemValue("client_id"), "client-1");
    EXPECT_EQ(form.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cret&=+");
    // The scope is the EWS root the endpoints point at (here the fixture) followed by "/.default".
    EXPECT_EQ(form.queryItemValue("scope", QUrl::FullyDecoded), Server.Web().Url() + "/.default");
}

TEST_F(EwsFrame, AddressWithLineBreakIsRefusedBeforeAnythingIsSent)
{
    // Both CR LF and a lone LF must be refused before any token or SOAP request goes out.
    for (const QString box : {QStringLiteral("a@b.test\r\nX-Evil: 1"), QStringLiteral("a@b.test\nX: 1")}) {
        const TFailure f = FailureOf([&] { Client.DeleteMessage(box, "id", "ck"); });
        EXPECT_EQ(f.ClassName, "EEwsError");
        // The error message itself carries no line break.
        EXPECT_FALSE(f.Message.contains('\n'));
    }
    EXPECT_EQ(Server.TokenRequests(), 0);
    EXPECT_TRUE(Server.Calls().isEmpty());
}

TEST_F(EwsFrame, StatusesFaultsAndResponseCodesGiveTheirErrors)
{
    const struct {
        TEwsAnswer Answer;
        QString ClassName;
        QString Message;
    } cases[] = {
        {EwsFault(500, "The server cannot service this request right now."), "EEwsError",
         "[HTTP 500] SOAP Fault EWS : The server cannot service this request right now."},
        {{500, ""}, "EEwsError", "[HTTP 500] Echec appel EWS (réponse vide)."},
        {{401, "<html><body>Unauthorized</body></html>"}, "EEwsError", "[HTTP 401] Echec appel EWS."},
        {{429, ""}, "EEwsError", "[HTTP 429] Echec appel EWS (réponse vide)."},
        {{502, "gateway"}, "ENetworkError", "Exchange Online (EWS) temporairement indisponible (HTTP 502)."},
        {{503, ""}, "ENetworkError", "Exchange Online (EWS) temporairement indisponible (HTTP 503)."},
        {{504, ""}, "ENetworkError", "Exchange Online (EWS) temporairement indisponible (HTTP 504)."},
        {EwsCode("DeleteItem", "ErrorItemNotFound", "The specified object was not found in the store."),
         "EEwsError", "EWS ErrorItemNotFound : The specified object was not found in the store."},
        {EwsCode("DeleteItem", "ErrorAccessDenied", ""), "EEwsError", "EWS ErrorAccessDenied"},
        {EwsCode("DeleteItem", "noerror", ""), "EEwsError", "EWS noerror"},
        {EwsOk("DeleteItem", ""), "", ""},
    };
    for (const auto &c : cases) {
        // Resetting the breakers isolates each case, since a held mailbox would change the message
        // of the next case.
        ResetEwsBreakers();
        Server.Script("DeleteItem", c.Answer);
        const TFailure f = FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); });
        EXPECT_EQ(f.ClassName, c.ClassName) << c.Message;
        EXPECT_EQ(f.Message, c.Message);
        // Only 502, 503 and 504 become network errors and leave breaker state for the mailbox.
        // Other statuses, faults and response codes give service errors without it.
        EXPECT_EQ(f.IsEwsNetwork, c.ClassName == "ENetworkError") << c.Message;
        // Only gateway answers count as failures of the mailbox.
        EXPECT_EQ(EwsBreaker().StateOf(kBox).has_value(), c.ClassName == "ENetworkError") << c.Message;
    }

    // Answers that are not XML end as an error of the service, not a crash.
    Server.Script("DeleteItem", {200, "not xml at all"});
    // A 200 body that does not parse still fails as a service error.
    EXPECT_EQ(FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); }).ClassName, "EEwsError");

    // Nor does an answer nested 100,000 levels deep (it took minutes to read,
    // then overflowed the stack); 256 levels are still read.
    for (const int depth : {100000, 250}) {
        // Each depth nests "<a>" depth times. 100000 exceeds the 256-level limit and gives the
        // readable message, while 250 is read and gives no failure at all.
        const QByteArray deep = QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        Server.Script("DeleteItem", {200, deep});
        const TFailure f = FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); });
        EXPECT_EQ(f.Message, depth > 256 ? QStringLiteral("[HTTP 200] Réponse EWS illisible (plus de 256 niveaux "
                                                          "d'éléments imbriqués).")
                                         : QString())
            << depth;
    }
}

TEST_F(EwsFrame, TokenEndpointFailures)
{
    const struct {
        int Status;
        QByteArray Body;
        QString ClassName;
        QString Message;
    } cases[] = {
        {401, R"({"error":"invalid_client"})", "EEwsError",
         R"([HTTP 401] Echec authentification EWS : {"error":"invalid_client"})"},
        {503, "", "ENetworkError", "Serveur d'authentification Microsoft temporairement indisponible (HTTP 503)."},
        {200, R"({"token_type":"Bearer"})", "EEwsError", ""},
    };
    // A 401 gives a service error with the body quoted and a 503 a network error. A 200 without
    // access_token fails too, and its message is not checked.
    for (const auto &c : cases) {
        ResetEwsBreakers();
        Server.SetTokenAnswer(c.Status, c.Body);
        const TFailure f = FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); });
        EXPECT_EQ(f.ClassName, c.ClassName);
        if (!c.Message.isEmpty())
            EXPECT_EQ(f.Message, c.Message);
    }
    // No case got a token, so no SOAP request was sent.
    EXPECT_TRUE(Server.Calls().isEmpty());

    // The token key's failure holds back every mailbox of the tenant.
    ResetEwsBreakers();
    Server.SetTokenAnswer(504, "");
    // A 504 from the token endpoint opens the breaker on the token key, not only on kBox.
    FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); });
    const int tokenRequests = Server.TokenRequests();
    const TFailure held = FailureOf([&] { Client.DeleteMessage("bob@contoso.test", "id", "ck"); });
    EXPECT_EQ(held.Message,
              "Exchange Online (EWS) temporairement indisponible (nouvelle tentative automatique dans 30 s).");
    // Bob's call is held for 30 s without asking for a token again.
    EXPECT_EQ(Server.TokenRequests(), tokenRequests);
}

TEST_F(EwsFrame, UnreachableServerIsANetworkError)
{
    // Nothing listens on port 1 of the loopback address.
    const QString deadRoot = QStringLiteral("https://127.0.0.1:1");
    Server.Script("DeleteItem", EwsOk("DeleteItem", ""));
    // The first call obtains and caches a token, so the second fails only at the dead EWS root and
    // never at the token endpoint.
    Client.DeleteMessage(kBox, "id", "ck"); // the client holds a token now
    // The first root is Exchange and the second the login endpoint, as the two error messages
    // show.
    SetEwsEndpoints({deadRoot, Server.Web().Url()});
    const TFailure f = FailureOf([&] { Client.DeleteMessage(kBox, "id", "ck"); });
    EXPECT_TRUE(f.IsEwsNetwork);
    EXPECT_TRUE(f.Message.startsWith("Impossible de joindre le serveur EWS (pas de connexion internet ?) : "))
        << f.Message;

    SetEwsEndpoints({Server.Web().Url(), deadRoot});
    // A new client has no token, so the dead login root is hit first.
    TEwsClient fresh(kTenant, "c", "s");
    const TFailure t = FailureOf([&] { fresh.DeleteMessage("carol@contoso.test", "id", "ck"); });
    EXPECT_TRUE(t.IsEwsNetwork);
    EXPECT_TRUE(t.Message.startsWith(
        "Impossible de joindre le serveur d'authentification Microsoft (pas de connexion internet ?) : "))
        << t.Message;
}

TEST(EwsEndpoints, OnlyHttpsRootsAreTaken)
{
    // An http root is refused with an exception, and the endpoints stay at their defaults. This
    // test has no EwsTestServer, so nothing else has changed them.
    EXPECT_THROW(SetEwsEndpoints({"http://127.0.0.1:1", ""}), Exception);
    EXPECT_EQ(EwsEndpoints().ExchangeRoot, DefaultEwsEndpoints().ExchangeRoot);
    EXPECT_EQ(EwsServiceUrl(), "https://outlook.office365.com/EWS/Exchange.asmx");
}

TEST_F(EwsFrame, TwoThreadsNeedingATokenMakeOneTokenRequest)
{
    // The 300 ms delay keeps the first token request open while the second thread also needs a
    // token. That thread must wait for it rather than send its own; this answer also has no
    // token_type.
    Server.SetTokenAnswer(200, R"({"expires_in":3599,"access_token":"tok-1"})", std::chrono::milliseconds(300));
    Server.On("DeleteItem", [](const TEwsCall &) { return EwsOk("DeleteItem", ""); });
    std::thread a([&] { Client.DeleteMessage("a@contoso.test", "1", "k"); });
    std::thread b([&] { Client.DeleteMessage("b@contoso.test", "2", "k"); });
    a.join();
    b.join();
    EXPECT_EQ(Server.TokenRequests(), 1);
    EXPECT_EQ(Server.Calls().size(), 2);
}

TEST_F(EwsFrame, TokenIsRenewedOneMinuteBeforeItExpires)
{
    Server.On("DeleteItem", [](const TEwsCall &) { return EwsOk("DeleteItem", ""); });
    Server.SetTokenAnswer(200, R"({"expires_in":3600,"access_token":"tok-1"})");
    Client.DeleteMessage(kBox, "1", "k");
    // The token lasts 3600 s and counts as fresh until 60 s before expiry. 3540000 - 1 ms leaves
    // 60.001 s, so the cached token is reused.
    Server.Clock().Advance(3540000 - 1); // 60 s and 1 ms before the expiry
    Client.DeleteMessage(kBox, "1", "k");
    EXPECT_EQ(Server.TokenRequests(), 1);
    Server.Clock().Advance(1); // 59.999 s left: no longer fresh
    Client.DeleteMessage(kBox, "1", "k");
    EXPECT_EQ(Server.TokenRequests(), 2);
    const QList<TFixtureRequest> reqs = Server.Web().Requests();
    // The second token request was answered with "tok-2" by the server's renumbering, and the
    // newest request carries it.
    EXPECT_EQ(reqs.last().Header("Authorization"), "Bearer tok-2");
}

TEST_F(EwsFrame, BreakerHoldsMailboxesBackAsTheGraphOneDoes)
{
    Server.On("DeleteItem", [](const TEwsCall &c) {
        // Mailboxes starting with "down" get 503, and every other mailbox succeeds.
        return c.Mailbox.startsWith("down") ? TEwsAnswer{503, ""} : EwsOk("DeleteItem", "");
    });
    auto call = [&](const QString &box) { return FailureOf([&] { Client.DeleteMessage(box, "id", "ck"); }); };
    const QString held = "Exchange Online (EWS) temporairement indisponible (nouvelle tentative automatique dans %1 s).";

    // One mailbox failing again and again: 30, 60, 120, 240, 240 s.
    for (int holdS : {30, 60, 120, 240, 240}) {
        // Each round's first call reaches the server because the previous hold has just ended.
        EXPECT_EQ(call("down1@contoso.test").Message,
                  "Exchange Online (EWS) temporairement indisponible (HTTP 503).");
        const int before = Server.Calls().size();
        EXPECT_EQ(call("DOWN1@contoso.test").Message, held.arg(holdS)); // keys ignore letter case
        Server.Clock().Advance(holdS * 1000 - 1500);
        // 1500 ms are left and the message rounds them up to 2 s.
        EXPECT_EQ(call("down1@contoso.test").Message, held.arg(2)); // 1.5 s left, rounded up
        EXPECT_EQ(Server.Calls().size(), before);                  // held back without traffic
        // Finishes the hold, so the next round's call reaches the server again.
        Server.Clock().Advance(1500);
    }
    // Other mailboxes are not held back by one failing mailbox.
    EXPECT_EQ(call(kBox).ClassName, "");

    // Three mailboxes failing within 60 s open the global breaker for 30 s.
    ResetEwsBreakers();
    call("down1@contoso.test");
    call("down2@contoso.test");
    Server.Clock().Advance(10000);
    // Three distinct failing mailboxes within 60 s (at 0, 0 and 10 s) trip the global breaker.
    call("down3@contoso.test");
    const int before = Server.Calls().size();
    EXPECT_EQ(call(kBox).Message, held.arg(30));
    EXPECT_EQ(Server.Calls().size(), before);
    // 30 s later the hold has passed, but TripCount stays 1 until a success.
    Server.Clock().Advance(30000);
    EXPECT_EQ(EwsBreaker().TripCount(), 1);
    EXPECT_EQ(call(kBox).ClassName, ""); // any success closes the global breaker
    EXPECT_EQ(EwsBreaker().TripCount(), 0);

    // Without a success in between, a failure that again leaves three recent
    // failing keys reopens it for longer.
    ResetEwsBreakers();
    call("down1@contoso.test");
    call("down2@contoso.test");
    Server.Clock().Advance(10000);
    call("down3@contoso.test"); // first trip: 30 s
    Server.Clock().Advance(30000);
    // At 40 s the three failures are still inside the 60 s window. down2's new failure reaches the
    // server, trips a second time and doubles the global hold to 60 s.
    EXPECT_EQ(call("down2@contoso.test").Message,
              "Exchange Online (EWS) temporairement indisponible (HTTP 503).");
    EXPECT_EQ(EwsBreaker().TripCount(), 2);
    EXPECT_EQ(call(kBox).Message, held.arg(60));
}

TEST(EwsTimeouts, ShortWhileTheMailboxIsDegraded)
{
    // Only the server's clock and breaker reset are used here. ApplyEwsTimeouts sets the timeouts
    // on a bare THttpClient.
    EwsTestServer server;
    THttpClient http;
    const QString box = QStringLiteral("slow@contoso.test");
    ApplyEwsTimeouts(http, box, 30000);
    EXPECT_EQ(http.ResponseTimeoutMs(), 30000);
    // A healthy mailbox keeps the requested response timeout and a 10 s connect timeout.
    EXPECT_EQ(http.ConnectTimeoutMs(), 10000);
    NoteEwsFailure(box);
    // 31 s passes the 30 s hold, but the mailbox stays degraded.
    server.Clock().Advance(31000); // no longer held back, still degraded
    ApplyEwsTimeouts(http, box, 30000);
    // While degraded, both timeouts drop to 5 s. A requested value below that, such as 2000, is
    // kept.
    EXPECT_EQ(http.ResponseTimeoutMs(), 5000);
    EXPECT_EQ(http.ConnectTimeoutMs(), 5000);
    ApplyEwsTimeouts(http, box, 2000);
    EXPECT_EQ(http.ResponseTimeoutMs(), 2000);
    NoteEwsSuccess(box);
    // A success clears the degraded state, restoring the requested timeout and 10 s connect.
    ApplyEwsTimeouts(http, box, 15000);
    EXPECT_EQ(http.ResponseTimeoutMs(), 15000);
    EXPECT_EQ(http.ConnectTimeoutMs(), 10000);
}

TEST_F(EwsFrame, TimingLogNamesTheOperationAndTheMailbox)
{
    // A temporary data home holds the perf log.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Essai"));
    SetPerfLogEnabled(true);

    Server.Script("GetItem", EwsOk("GetItem", "<m:Items><t:Message><t:MimeContent>QQ==</t:MimeContent>"
                                              "</t:Message></m:Items>"));
    // The DeleteItem answers 503, so its row should end with "HTTP 503"; FailureOf swallows the
    // resulting error.
    Server.Script("DeleteItem", {503, ""});
    Client.GetMimeContent("Alice@Contoso.test", "M1", "K1");
    FailureOf([&] { Client.DeleteMessage(kBox, "M1", "K1"); });

    QFile file(PerfLogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            rows.append(QString::fromUtf8(line.trimmed()).split(QLatin1Char(';')));
    }
    SetPerfLogEnabled(false);
    SetCurrentProfileName(QString());
    // The token is requested once and shared by both exchanges, giving the header row plus three.
    ASSERT_EQ(rows.size(), 4); // header + token + 2 exchanges

    const QString ews = Server.Web().Url("/EWS/Exchange.asmx");
    // GetItem shows the mailbox as given, and DeleteItem shows kBox. Only the two exchanges with
    // Exchange have a non-empty wait column.
    const struct { QString Operation; QString Target; bool Wait; QString Result; } expected[] = {
        {"POST jeton", Server.Web().Url("/tenant-1/oauth2/v2.0/token"), false, "HTTP 200"},
        {"GetItem Alice@Contoso.test", ews, true, "HTTP 200"},
        {"DeleteItem alice@contoso.test", ews, true, "HTTP 503"},
    };
    for (int i = 0; i < 3; ++i) {
        const QStringList &row = rows[i + 1];
        // Each row has nine semicolon-separated fields: column 3 is the service, 4 the operation,
        // 5 the URL, 7 the wait and 8 the result.
        ASSERT_EQ(row.size(), 9) << i;
        EXPECT_EQ(row[3], "EWS") << i;
        EXPECT_EQ(row[4], expected[i].Operation) << i;
        EXPECT_EQ(row[5], expected[i].Target) << i;
        EXPECT_EQ(!row[7].isEmpty(), expected[i].Wait) << i;
        EXPECT_EQ(row[8], expected[i].Result) << i;
    }
}
