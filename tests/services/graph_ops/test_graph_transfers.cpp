// Paging to the end, large attachments through an upload session, MIME
// import and download, and the mailbox restrictions that stop writes before
// any request.
#include "GraphOpsFixture.h"

#include "TestEnv.h"
#include "uAppDatabase.h"
#include "uPerfLog.h"
#include "uProfiles.h"

#include <QFile>
#include <functional>

using GraphClient::ENetworkError;

namespace {

// Mailbox used by most calls below; every scripted path is built with this same address, so
// changing it means changing those path strings too.
const QString A = QStringLiteral("a@x.test");

// A page of Graph items {"id": "<prefix><n>"} for n in [from, to), with a
// next link when given.
QByteArray Page(const QString &prefix, int from, int to, const QString &next = QString())
{
    // Items are numbered with prefix and index, so Page("i", 100, 200, next) gives ids i100 to
    // i199 and pages built from running totals form one unbroken sequence.
    TJson items = TJson::array();
    for (int i = from; i < to; ++i)
        items.push_back(TJson{{"id", (prefix + QString::number(i)).toStdString()}});
    TJson page = TJson::object();
    page["value"] = std::move(items);
    // An empty next argument leaves the key out, which is how the last page of a list is marked.
    if (!next.isEmpty())
        page["@odata.nextLink"] = next.toStdString();
    return WriteJson(page);
}

// Reads the ids of "value" in order; at() throws if "value" or an "id" is missing, so a result
// without that shape fails the test rather than comparing empty.
QStringList Ids(const TJson &result)
{
    QStringList ids;
    for (const TJson &item : result.at("value"))
        ids << QString::fromStdString(item.at("id").get<std::string>());
    return ids;
}

// The ids a complete list should hold: Expected("i", 3) gives i0, i1, i2, the same names Page
// produces for indexes 0 to 2.
QStringList Expected(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

// Runs call and turns its outcome into text: the message of an E, "other error: " plus what() for
// any other std::exception, or "no error" when nothing is thrown, so an assertion on the text also
// shows which of these happened.
template <class E, class F>
QString ErrorOf(F &&call)
{
    // E is caught before std::exception so that the expected kind is matched by its own handler
    // first.
    try {
        call();
    } catch (const E &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

} // namespace

// ---- lists read to their end ----

TEST_F(GraphOpsTest, PagedListsAreReadToTheEndInOrder)
{
    // One list call to check: the path of its first page, the call itself, the item count of each
    // page in order, and the Prefer header every request must carry.
    struct PagedCase {
        const char *Name;
        QString FirstPath;
        std::function<TGraphJsonPtr(TGraphClient &)> Call;
        QList<int> PageSizes;
        QByteArray Prefer;   // expected on every page (empty: none)
    };
    // The users case pages by 999, so its three pages hold 999 + 999 + 2 = 2000 ids; the calendar
    // view ends on an empty page, so three requests still give 20 ids.
    const PagedCase cases[] = {
        {"250 top-level folders", "/users/a@x.test/mailFolders",
         [](TGraphClient &c) { return c.GetMailFolders(A); }, {100, 100, 50}, ""},
        {"child folders", "/users/a@x.test/mailFolders/p1/childFolders",
         [](TGraphClient &c) { return c.GetChildFolders(A, QStringLiteral("p1")); }, {100, 3}, ""},
        {"users beyond the first page", "/users",
         [](TGraphClient &c) { return c.GetUsers(999); }, {999, 999, 2}, ""},
        {"calendar view", "/users/a@x.test/calendarView",
         [](TGraphClient &c) {
             return c.GetCalendarView(A, QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                      QDateTime(QDate(2027, 1, 1), QTime(0, 0)), QStringLiteral("Romance Standard Time"),
                                      QString());
         },
         {10, 10, 0}, "outlook.timezone=\"Romance Standard Time\""},
        {"message list, further pages through their next links", "/users/a@x.test/mailFolders/inbox/messages",
         [](TGraphClient &c) {
             // How the message list reads on: the first page, then each next link.
             TGraphJsonPtr all = c.GetMessages(A, QStringLiteral("inbox"), 50, QStringLiteral("id"),
                                               QStringLiteral("receivedDateTime desc"), QString());
             // The first page's next link is taken out and removed, so the merged result ends with
             // "value" as its only key, as the size check below requires.
             QString next = JsonPairStr(all.get(), QStringLiteral("@odata.nextLink"), QString());
             all->erase("@odata.nextLink");
             // Each later page is fetched by its raw link and its items are moved onto the first
             // page's "value" array, until a page carries no next link.
             while (!next.isEmpty()) {
                 TGraphJsonPtr page = c.GetRaw(next);
                 for (TJson &item : page->at("value"))
                     (*all)["value"].push_back(std::move(item));
                 next = JsonPairStr(page.get(), QStringLiteral("@odata.nextLink"), QString());
             }
             return all;
         },
         {50, 50, 7}, ""},
        {"calendars", "/users/a@x.test/calendars",
         [](TGraphClient &c) { return c.GetCalendars(A); }, {10, 4}, ""},
    };
    for (const PagedCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Requests from the previous case are dropped so the count and the per-page checks see
        // this case only.
        Web.ClearRequests();
        int total = 0;
        // Page 0 answers on the case's own path and page p on /next/p; every page except the last
        // points to the following one.
        for (int p = 0; p < c.PageSizes.size(); ++p) {
            const QString path = p == 0 ? G(c.FirstPath) : G(QStringLiteral("/next/%1").arg(p));
            // The next link carries a percent-encoded skip token, X%2B%3D, which must reach the
            // server decoded as X+=; the link is absolute, built from the fixture's own URL.
            const QString next = p + 1 < c.PageSizes.size()
                                     ? Web.Url(G(QStringLiteral("/next/%1"))).arg(p + 1) +
                                           QStringLiteral("?$skiptoken=X%2B%3D&$top=100")
                                     : QString();
            // total is still the count of items before this page, so page p holds ids from total
            // up to total + size; with sizes {100, 3}, page 1 holds i100 to i102.
            Web.Script(QStringLiteral("GET"), path, TFixtureResponse::Json(200, Page("i", total, total + c.PageSizes[p], next)));
            total += c.PageSizes[p];
        }
        // The call must read every page, leaving nothing for the caller to follow.
        TGraphJsonPtr result = c.Call(*Client);
        ASSERT_TRUE(result);
        EXPECT_EQ(Ids(*result), Expected(QStringLiteral("i"), total));
        // No next link or other paging key may remain in the merged answer.
        EXPECT_EQ(result->size(), 1u); // only "value"
        const QList<TFixtureRequest> sent = GraphRequests();
        ASSERT_EQ(sent.size(), c.PageSizes.size());
        // Page 0 is skipped: only follow-up requests are checked for the /next path, the decoded
        // skip token and the ConsistencyLevel header.
        for (int p = 1; p < sent.size(); ++p) {
            EXPECT_EQ(sent[p].Path, G(QStringLiteral("/next/%1").arg(p)));
            EXPECT_EQ(sent[p].QueryValue(QStringLiteral("$skiptoken")), QStringLiteral("X+="));
            EXPECT_EQ(sent[p].Header("ConsistencyLevel"), QByteArray("eventual"));
        }
        // Every page, the first included, must send the same Prefer value, so a time zone asked
        // for on the first page also holds on later ones.
        for (const TFixtureRequest &r : sent)
            EXPECT_EQ(r.Header("Prefer"), c.Prefer);
    }
}

TEST_F(GraphOpsTest, AFailingPageFailsTheWholeList)
{
    // The first page succeeds and points to /next/1, which answers 404; no partial list is
    // returned.
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/mailFolders")),
               TFixtureResponse::Json(200, Page("f", 0, 100, Web.Url(G(QStringLiteral("/next/1"))))));
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/next/1")),
               TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"gone"}})"));
    // The error of the failing page reaches the caller with its HTTP status and the service's
    // error code.
    try {
        Client->GetMailFolders(A);
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        EXPECT_EQ(e.StatusCode(), 404);
        EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("ErrorItemNotFound"));
    }

    // A next link off the Graph host is not followed (no token leaves).
    Web.ClearRequests();
    // A next link whose host differs from the fixture's Graph host must raise an error.
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users")),
               TFixtureResponse::Json(200, Page("u", 0, 1, QStringLiteral("https://elsewhere.test/users?x=1"))));
    EXPECT_THROW(Client->GetUsers(999), EGraphError);
    // Only the first page was requested: the foreign link was never fetched, so the bearer token
    // was not sent to it.
    EXPECT_EQ(GraphRequests().size(), 1);
}

// ---- large attachments ----

TEST_F(GraphOpsTest, LargeAttachmentGoesUpInChunks)
{
    // A data home and a profile name give the performance log a place to write; it is read at the
    // end of the test.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Essai"));
    // Perf logging stays on for all three cases, so the log count below adds up lines from each.
    SetPerfLogEnabled(true);

    // The expected ranges below fix this at 5242880 bytes: one chunk is "bytes 0-5242879/5242880".
    const qint64 chunk = TGraphClient::kUploadChunkSize;
    const QString uploadPath = QStringLiteral("/upload/AAkALgAAAAAAHYQDEapmEc2byACqAC-EWg0Aq/secret-session");
    const QString uploadUrl = Web.Url(uploadPath) + QStringLiteral("?authtoken=eyJ0eXAi");
    // One upload size with the Content-Range every PUT must carry, in order, and the id the last
    // answer returns.
    struct UploadCase {
        const char *Name;
        qint64 Size;
        QStringList Ranges;
        QString Id;
    } cases[] = {
        {"three chunks", 2 * chunk + 1000,
         {QStringLiteral("bytes 0-5242879/10486760"), QStringLiteral("bytes 5242880-10485759/10486760"),
          QStringLiteral("bytes 10485760-10486759/10486760")},
         QStringLiteral("att-3")},
        {"exactly one chunk", chunk, {QStringLiteral("bytes 0-5242879/5242880")}, QStringLiteral("att-1")},
        {"empty file", 0, {}, QString()},
    };
    // Three chunks: 2 * 5242880 + 1000 = 10486760 bytes, split at 5242880 and 10485760, the last
    // chunk being 1000 bytes; an empty file sends no PUT and yields an empty id.
    for (const UploadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Web.ClearRequests();
        // Scripted answers are cleared between cases so a PUT left over from one case cannot
        // answer the next.
        Web.ClearScript();
        // Token requests get an answer for each case, as it is registered again after the script
        // is cleared.
        Web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [](const TFixtureRequest &) {
            return TFixtureResponse::Json(200, R"({"expires_in":3600,"access_token":"tok-1"})");
        });
        // The session answer gives an absolute upload URL on the fixture's host, with an authtoken
        // query parameter.
        Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/messages/d1/attachments/createUploadSession")),
                   TFixtureResponse::Json(200, (QStringLiteral(R"({"uploadUrl":")") + uploadUrl + QStringLiteral("\"}")).toUtf8()));
        // One scripted answer per expected chunk: 200 with the next expected ranges until the
        // last, which answers 201 with the attachment id.
        for (int i = 0; i < c.Ranges.size(); ++i) {
            const bool last = i + 1 == c.Ranges.size();
            Web.Script(QStringLiteral("PUT"), uploadPath,
                       last ? TFixtureResponse::Json(201, (QStringLiteral(R"({"id":")") + c.Id + QStringLiteral("\"}")).toUtf8())
                            : TFixtureResponse::Json(200, R"({"nextExpectedRanges":["x-"]})"));
        }

        // Each byte depends on its position, so a chunk sent twice, skipped or sent out of order
        // makes the joined bodies differ from the content.
        QByteArray content(c.Size, Qt::Uninitialized);
        for (qint64 i = 0; i < c.Size; ++i)
            content[i] = char((i * 7 + i / 4096) & 0xff);
        // The id is read from the final 201 answer; for the empty file no chunk answers, so it
        // stays empty.
        const QString id = Client->AddLargeFileAttachment(A, QStringLiteral("d1"), QStringLiteral("gros.bin"),
                                                         QStringLiteral("application/octet-stream"), content);
        EXPECT_EQ(id, c.Id);

        // Only PUTs are kept; the token and session POSTs are also among the requests.
        QList<TFixtureRequest> puts;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("PUT"))
                puts.append(r);
        ASSERT_EQ(puts.size(), c.Ranges.size());
        QByteArray joined;
        // Chunk uploads go to the session URL without an Authorization header, keeping the
        // authtoken from the URL's query and the content type given to the call.
        for (int i = 0; i < puts.size(); ++i) {
            EXPECT_EQ(QString::fromLatin1(puts[i].Header("Content-Range")), c.Ranges[i]);
            EXPECT_FALSE(puts[i].HasHeader("Authorization"));
            EXPECT_EQ(puts[i].Header("Content-Type"), QByteArray("application/octet-stream"));
            EXPECT_EQ(puts[i].QueryValue(QStringLiteral("authtoken")), QStringLiteral("eyJ0eXAi"));
            joined += puts[i].Body;
        }
        // The chunk bodies, taken in send order, must add up to the exact file.
        EXPECT_TRUE(joined == content);
    }

    // The log is read before perf logging is turned off and the profile name cleared.
    QFile log(PerfLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    SetPerfLogEnabled(false);
    SetCurrentProfileName(QString());
    // 3 + 1 + 0 chunks over the three cases give 4 PUT lines with this label.
    EXPECT_EQ(text.count("PUT morceau de piece jointe;session d'envoi;"), 4) << text.constData();
    // The upload URL, its path segment included, must not be written into the log.
    EXPECT_FALSE(text.contains("upload")) << text.constData();
    EXPECT_FALSE(text.contains("secret-session"));
}

TEST_F(GraphOpsTest, UploadFailures)
{
    // Upload path for the second part; the first part ends before any PUT.
    const QString uploadPath = QStringLiteral("/upload/s1");
    // No upload URL in the answer.
    Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/messages/d1/attachments/createUploadSession")),
               TFixtureResponse::Json(200, R"({"expirationDateTime":"x"})"));
    // A session answer without uploadUrl fails before any chunk, with status 0, the code
    // noUploadUrl and a fixed message.
    try {
        Client->AddLargeFileAttachment(A, QStringLiteral("d1"), QStringLiteral("f"), QString(), QByteArray(10, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("noUploadUrl"));
        EXPECT_EQ(e.Message(), QStringLiteral("[HTTP 0] noUploadUrl : Reponse Graph sans uploadUrl (createUploadSession)."));
    }

    // A chunk answered with an error ends the upload: the third is never sent.
    Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/messages/d1/attachments/createUploadSession")),
               TFixtureResponse::Json(200, (QStringLiteral(R"({"uploadUrl":")") + Web.Url(uploadPath) + QStringLiteral("\"}")).toUtf8()));
    // The first chunk succeeds, the second gets 416, and the file of 2 chunks + 1 byte would need
    // a third.
    Web.Script(QStringLiteral("PUT"), uploadPath, TFixtureResponse::Json(200, "{}"));
    Web.Script(QStringLiteral("PUT"), uploadPath,
               TFixtureResponse::Json(416, R"({"error":{"code":"InvalidRange","message":"bad range"}})"));
    Web.ClearRequests();
    try {
        Client->AddLargeFileAttachment(A, QStringLiteral("d1"), QStringLiteral("f"), QString(),
                                       QByteArray(2 * TGraphClient::kUploadChunkSize + 1, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        EXPECT_EQ(e.StatusCode(), 416);
        EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("InvalidRange"));
    }
    // Only PUTs are counted: two sent, so the upload stopped at the failing chunk.
    int puts = 0;
    for (const TFixtureRequest &r : Web.Requests())
        puts += r.Method == QLatin1String("PUT") ? 1 : 0;
    EXPECT_EQ(puts, 2);

    // An upload address in clear text gets nothing.
    EXPECT_THROW(Client->PutAttachmentChunk(QStringLiteral("http://127.0.0.1:1/u"), "abc", 0, 2, 3), EGraphError);

    // An unreachable upload service is a network error.
    const QString message = ErrorOf<ENetworkError>(
        [&] { Client->PutAttachmentChunk(QStringLiteral("https://127.0.0.1:1/u"), "abc", 0, 2, 3); });
    // Port 1 on the loopback address is not expected to accept a connection, so an https chunk
    // upload there must surface as a network error whose message starts with this text.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Impossible de joindre le service d'upload Microsoft Graph : ")))
        << message.toStdString();
}

// ---- MIME ----

TEST_F(GraphOpsTest, MimeImportSendsTheMessageInOneBase64Line)
{
    // The header holds an encoded word, and each of the 200 lines holds bytes 0x01, 0xff and 0xfe,
    // so the body is long and not valid text.
    QByteArray mime = "From: =?utf-8?q?Z=C3=A9?= <z@x.test>\r\nSubject: essai\r\nContent-Type: text/plain\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        mime += "Ligne " + QByteArray::number(i) + " \x01\xff\xfe\r\n";
    // Each case gives the MIME bytes, the service's answer, and the id the import must return:
    // empty when the answer carries no id.
    const struct {
        const char *Name;
        QByteArray Mime;
        QByteArray Answer;
        QString Id;
    } cases[] = {
        {"a message", mime, R"({"id":"new-1","subject":"essai"})", QStringLiteral("new-1")},
        {"no id in the answer", mime, R"({"subject":"essai"})", QString()},
        {"empty message", QByteArray(), R"({"id":"new-2"})", QStringLiteral("new-2")},
    };
    // Any request a prior case sent is cleared, so value(0) is this case's import.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Web.ClearRequests();
        Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/mailFolders/inbox/messages")),
                   TFixtureResponse::Json(201, c.Answer));
        EXPECT_EQ(Client->ImportMimeMessageEx(A, QStringLiteral("inbox"), c.Mime), c.Id);
        // value(0) gives an empty request when nothing was sent, so the checks below fail instead
        // of reading past the list.
        const TFixtureRequest r = GraphRequests().value(0);
        EXPECT_EQ(r.Method, QStringLiteral("POST"));
        // The raw MIME is posted as base64 text under the text/plain type.
        EXPECT_EQ(r.Header("Content-Type"), QByteArray("text/plain"));
        // A base64 encoder that wraps lines would put CR or LF into a body this long; the body
        // must be one unbroken line.
        EXPECT_FALSE(r.Body.contains('\n'));
        EXPECT_FALSE(r.Body.contains('\r'));
        // Strict decoding rejects any stray character, and the result must be the exact bytes
        // given, the empty message included.
        EXPECT_TRUE(QByteArray::fromBase64(r.Body, QByteArray::AbortOnBase64DecodingErrors) == c.Mime);
    }

    // The draft made from MIME needs its id back.
    Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/mailFolders/drafts/messages")),
               TFixtureResponse::Json(201, R"({"id":"draft-1"})"));
    // Drafts go to the drafts folder's message list and the body is the same base64 form.
    EXPECT_EQ(Client->CreateDraftFromMime(A, mime), QStringLiteral("draft-1"));
    EXPECT_TRUE(QByteArray::fromBase64(GraphRequests().last().Body) == mime);
    // Without an id in the answer, creating a draft fails, unlike the import above, which returns
    // an empty id.
    Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/mailFolders/drafts/messages")),
               TFixtureResponse::Json(201, R"({"subject":"x"})"));
    try {
        Client->CreateDraftFromMime(A, mime);
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        // No HTTP error took place, so the status is 0 and the code is mime_draft_error.
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_EQ(e.GraphErrorCode(), QStringLiteral("mime_draft_error"));
    }
}

TEST_F(GraphOpsTest, ContentDownloads)
{
    const QByteArray mime = "Subject: caf\xc3\xa9\r\n\r\n\x00\xff binary";
    // Byte download returns the body as sent.
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/messages/m1/$value")),
               TFixtureResponse::Text(200, mime, "message/rfc822"));
    EXPECT_TRUE(Client->GetMessageMimeBytes(A, QStringLiteral("m1")) == mime);
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/messages/m1/$value")),
               TFixtureResponse::Text(200, "Subject: caf\xe9", "text/plain; charset=iso-8859-1"));
    // The text form decodes by the charset named in Content-Type: byte 0xE9 in ISO-8859-1 becomes
    // é.
    EXPECT_EQ(Client->GetMessageMime(A, QStringLiteral("m1")), QStringLiteral("Subject: café"));
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/messages/m1/attachments/at1/$value")),
               TFixtureResponse::Text(200, "%PDF-1.7", "application/pdf"));
    EXPECT_EQ(Client->GetAttachmentContentBytes(A, QStringLiteral("m1"), QStringLiteral("at1")), QByteArray("%PDF-1.7"));
    // Downloads carry the bearer token, unlike the upload chunks above.
    EXPECT_EQ(GraphRequests().last().Header("Authorization"), QByteArray("Bearer tok-1"));

    // Each failing download with the error code it must report: byte downloads report their own
    // code, the text MIME call keeps the service's code.
    const struct {
        const char *Name;
        std::function<void()> Call;
        const char *Code;
    } failures[] = {
        {"message gone", [&] { Client->GetMessageMimeBytes(A, QStringLiteral("gone")); }, "mime_error"},
        {"attachment gone", [&] { Client->GetAttachmentContentBytes(A, QStringLiteral("m1"), QStringLiteral("gone")); },
         "attachment_error"},
        {"MIME as text, the service's code", [&] { Client->GetMessageMime(A, QStringLiteral("gone")); },
         "ErrorItemNotFound"},
    };
    // Any request not scripted now answers 404 ErrorItemNotFound, so every call below fails the
    // same way on the wire.
    Web.SetDefault([](const TFixtureRequest &) {
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"x"}})");
    });
    for (const auto &f : failures) {
        SCOPED_TRACE(f.Name);
        try {
            f.Call();
            ADD_FAILURE() << "no error";
        } catch (const EGraphError &e) {
            EXPECT_EQ(e.StatusCode(), 404);
            // The 404 status is kept in each case; only the error code differs.
            EXPECT_EQ(e.GraphErrorCode(), QString::fromLatin1(f.Code));
        }
    }
}

TEST_F(GraphOpsTest, CrossMailboxMove)
{
    // Message fetched from the source mailbox and then imported into the target mailbox.
    const QByteArray mime = "Subject: x\r\n\r\nbody";
    // Each case sets whether the source is removed and how, with the method and path of the
    // request that must come last.
    const struct {
        const char *Name;
        bool DeleteSource;
        bool ToDeletedItems;
        QString LastStep; // method and path of the last request
    } cases[] = {
        {"copy only", false, false, QStringLiteral("POST /users/b@x.test/mailFolders/archive/messages")},
        {"delete the source", true, false, QStringLiteral("DELETE /users/a@x.test/messages/m1")},
        {"source to deleted items", true, true, QStringLiteral("POST /users/a@x.test/messages/m1/move")},
    };
    // All four answers are scripted in every case; only the requests the case needs may be sent.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Web.ClearRequests();
        Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/messages/m1/$value")),
                   TFixtureResponse::Text(200, mime, "message/rfc822"));
        Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/b@x.test/mailFolders/archive/messages")),
                   TFixtureResponse::Json(201, R"({"id":"copy"})"));
        Web.Script(QStringLiteral("DELETE"), G(QStringLiteral("/users/a@x.test/messages/m1")), TFixtureResponse::Text(204, ""));
        Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/a@x.test/messages/m1/move")),
                   TFixtureResponse::Json(201, R"({"id":"m1b"})"));
        Client->MoveMessageCrossMailbox(A, QStringLiteral("m1"), QStringLiteral("b@x.test"), QStringLiteral("archive"),
                                        c.DeleteSource, c.ToDeletedItems);
        const QList<TFixtureRequest> sent = GraphRequests();
        // Fetch and import always; deleting the source, directly or by move, adds exactly one
        // request.
        ASSERT_EQ(sent.size(), c.DeleteSource ? 3 : 2);
        // The import body is the fetched MIME in base64.
        EXPECT_TRUE(QByteArray::fromBase64(sent[1].Body) == mime);
        // mid(11) drops the leading part of the recorded path so it compares with the unprefixed
        // path in LastStep.
        EXPECT_EQ(sent.last().Method + QLatin1Char(' ') + sent.last().Path.mid(11), c.LastStep);
        // Moving to deleted items posts the folder name as destinationId instead of deleting.
        if (c.ToDeletedItems)
            EXPECT_EQ(sent.last().Body, QByteArray(R"({"destinationId":"deleteditems"})"));
    }

    // A failed import leaves the source alone.
    Web.ClearRequests();
    // The fetch succeeds and the import is refused with 413.
    Web.Script(QStringLiteral("GET"), G(QStringLiteral("/users/a@x.test/messages/m1/$value")),
               TFixtureResponse::Text(200, mime, "message/rfc822"));
    Web.Script(QStringLiteral("POST"), G(QStringLiteral("/users/b@x.test/mailFolders/archive/messages")),
               TFixtureResponse::Json(413, R"({"error":{"code":"ErrorMessageSizeExceeded","message":"big"}})"));
    // Removal of the source is asked for, yet the failed import must stop the move.
    EXPECT_THROW(Client->MoveMessageCrossMailbox(A, QStringLiteral("m1"), QStringLiteral("b@x.test"),
                                                 QStringLiteral("archive"), true, false),
                 EGraphError);
    // Only fetch and import were sent: the source was neither deleted nor moved.
    EXPECT_EQ(GraphRequests().size(), 2);
}

// ---- restrictions ----

class GraphRestrictionsTest : public GraphOpsTest
{
protected:
    // Each test gets a fresh data home and profile, with the restrictions and calendars below in
    // place before any call.
    void SetUp() override
    {
        GraphOpsTest::SetUp();
        // The database is closed before the data home is replaced, so the next one opens under the
        // new home.
        CloseDatabase();
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
        // Three mailboxes: ro may neither write its calendar nor send, nosend may not send, and
        // rules has a read right on the calendar named Partagé only.
        const TJson answer = TJson::parse(R"({"mailboxRestrictions":{
            "ro@x.test":{"calendarReadOnly":true,"sendDenied":true},
            "nosend@x.test":{"sendDenied":true},
            "rules@x.test":{"calendarRules":[{"name":"Partagé","right":"read"}]}}})");
        // The restrictions are applied from this answer before any call, so the checks run with no
        // network at all.
        ApplyMailboxRestrictions(&answer);
        RegisterCalendar(QStringLiteral("rules@x.test"), QStringLiteral("cal-shared"), QStringLiteral("Partagé"), false);
        RegisterCalendar(QStringLiteral("rules@x.test"), QStringLiteral("cal-main"), QStringLiteral("Calendrier"), true);
        // Allowed calls get a plain success from the default answer, so they send exactly one
        // request.
        Web.SetDefault([](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"id":"x"})"); });
    }
    // Teardown undoes SetUp in reverse order: restrictions, database, profile, then the data home,
    // and last the base fixture.
    void TearDown() override
    {
        // Restrictions are cleared so they do not carry into other tests.
        ResetRestrictionState();
        CloseDatabase();
        SetCurrentProfileName(QString());
        FHome.reset();
        GraphOpsTest::TearDown();
    }
    // Owns the data home for the test's lifetime; resetting it last removes it after the database
    // is closed.
    std::unique_ptr<testenv::ScopedDataHome> FHome;
};

TEST_F(GraphRestrictionsTest, RestrictedWritesSendNothing)
{
    // Refusal messages with the mailbox as given by the caller, filled in by each case.
    const QString readOnly = QStringLiteral("Calendrier en lecture seule (ou non autorisé) pour la boîte %1.");
    const QString noSend = QStringLiteral("L'envoi de messages est interdit depuis la boîte %1.");
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0));
    // Each call with the exact refusal it must raise; an empty Error means the call is allowed and
    // sends one request.
    const struct {
        const char *Name;
        std::function<void(TGraphClient &)> Call;
        QString Error; // empty: allowed, one request
    } cases[] = {
        {"create in a read-only mailbox",
         [&](TGraphClient &c) { c.CreateEvent("ro@x.test", "S", t, t, "UTC", {}, "", "", false, -1, nullptr, ""); },
         readOnly.arg("ro@x.test")},
        {"change in a read-only mailbox",
         [&](TGraphClient &c) { c.UpdateEvent("RO@x.test ", "e1", TJson::object(), "c1"); },
         readOnly.arg("RO@x.test ")},
        {"delete in a read-only mailbox", [&](TGraphClient &c) { c.DeleteEvent("ro@x.test", "e1", ""); },
         readOnly.arg("ro@x.test")},
        {"answer from a read-only default calendar",
         [&](TGraphClient &c) { c.AcceptEvent("ro@x.test", "e1", "", false); }, readOnly.arg("ro@x.test")},
        {"delete in a calendar ruled read", [&](TGraphClient &c) { c.DeleteEvent("rules@x.test", "e1", "cal-shared"); },
         readOnly.arg("rules@x.test")},
        {"delete in the other calendar", [&](TGraphClient &c) { c.DeleteEvent("rules@x.test", "e1", "cal-main"); },
         QString()},
        {"decline with a response from a mailbox that may not send",
         [&](TGraphClient &c) { c.DeclineEvent("nosend@x.test", "e1", "non", true); }, noSend.arg("nosend@x.test")},
        {"decline silently from a mailbox that may not send",
         [&](TGraphClient &c) { c.DeclineEvent("nosend@x.test", "e1", "", false); }, QString()},
        {"send a draft", [&](TGraphClient &c) { c.SendDraftMessage("nosend@x.test", "d1"); },
         noSend.arg("nosend@x.test")},
        {"send mail", [&](TGraphClient &c) { c.SendMail("nosend@x.test", "S", "", {"b@x.test"}, true); },
         noSend.arg("nosend@x.test")},
        {"reply", [&](TGraphClient &c) { c.ReplyMessage("nosend@x.test", "m1", "", false); },
         noSend.arg("nosend@x.test")},
        {"forward", [&](TGraphClient &c) { c.ForwardMessage("nosend@x.test", "m1", "", {"b@x.test"}); },
         noSend.arg("nosend@x.test")},
        {"send from an unrestricted mailbox", [&](TGraphClient &c) { c.SendDraftMessage("free@x.test", "d1"); },
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Web.ClearRequests();
        // Allowed calls must succeed and reach the service once.
        if (c.Error.isEmpty()) {
            EXPECT_NO_THROW(c.Call(*Client));
            EXPECT_EQ(GraphRequests().size(), 1);
            continue;
        }
        // A refusal must be neither a Graph error nor a network error, both of which are caught
        // first and counted as failures; only an Exception with the exact message passes.
        try {
            c.Call(*Client);
            ADD_FAILURE() << "no error";
        } catch (const EGraphError &) {
            ADD_FAILURE() << "a Graph error";
        } catch (const ENetworkError &) {
            ADD_FAILURE() << "a network error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
        // No request of any kind, token request included, may go out before a refusal.
        EXPECT_TRUE(Web.Requests().isEmpty()) << "no token, no request";
    }
}
