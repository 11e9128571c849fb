// The contacts cache filled from recorded Graph delta pages, and the import
// of distribution-list members as Graph contacts, against the HTTPS fixture
// standing in for Graph, EWS and the token endpoint.
#include "EwsClient.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uClock.h"
#include "uContactsStore.h"

#include <QMutex>
#include <atomic>

// Readable QString values in failure messages.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The paths are relative to the fixture's /graph and /ews bases that SetUp installs, so they match
// the Path of the recorded requests.
const QString kBox = QStringLiteral("me@x.fr");
const QString kTenant = QStringLiteral("tenant-1");
const QString kDeltaPath = QStringLiteral("/graph/v1.0/users/me@x.fr/contacts/delta");
const QString kCreatePath = QStringLiteral("/graph/v1.0/users/me@x.fr/contacts");
const QString kEwsPath = QStringLiteral("/ews/EWS/Exchange.asmx");

// A clock that records every pause (with the contact creations made so far)
// and moves on instead of sleeping.
class TPauseClock final : public TClock
{
public:
    // SetUp sets this to the fixture's count of POST creations, so each pause records how many
    // creations came before it. When it is unset, the count is written as -1.
    std::function<int()> Creations;
    // The fixed base time plus the simulated milliseconds, so NowUtc and TickMs move together as
    // SleepMs advances.
    QDateTime NowUtc() const override { return QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC).addMSecs(FMs); }
    int64_t TickMs() const override { return FMs.load(); }
    // Never sleeps. It records the pause as text, for example "200 ms after 1", and moves the
    // clock forward by that amount. Tests therefore run at once and can compare the exact sequence
    // of pauses.
    void SleepMs(int64_t ms) override
    {
        QMutexLocker lock(&FLock);
        FPauses << QStringLiteral("%1 ms after %2").arg(ms).arg(Creations ? Creations() : -1);
        FMs += ms;
    }
    QStringList Pauses() const
    {
        QMutexLocker lock(&FLock);
        return FPauses;
    }

private:
    // Guards FPauses between the thread that records pauses and the test that reads them. FMs is
    // atomic, so TickMs reads it without taking the lock.
    mutable QMutex FLock;
    QStringList FPauses;
    std::atomic<int64_t> FMs{0};
};

// Fills %1 with the operation, %2 with the response code, %3 with the ResponseClass and %4 with
// the inner XML. Only the code "NoError" gives ResponseClass Success. For example,
// Soap("FindItem", "", "ErrorAccessDenied") gives an Error response with no items.
QString Soap(const QString &operation, const QString &inner, const QString &code = QStringLiteral("NoError"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                          "<m:%1Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                          "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">"
                          "<m:ResponseMessages><m:%1ResponseMessage ResponseClass=\"%3\">"
                          "<m:MessageText>texte</m:MessageText><m:ResponseCode>%2</m:ResponseCode>%4"
                          "</m:%1ResponseMessage></m:ResponseMessages></m:%1Response></s:Body></s:Envelope>")
        .arg(operation, code, code == QLatin1String("NoError") ? QStringLiteral("Success") : QStringLiteral("Error"),
             inner);
}

// One distribution-list member element, with an SMTP routing type.
QString Member(const QString &name, const QString &address)
{
    return QStringLiteral("<t:Member><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2</t:EmailAddress>"
                          "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:Member>")
        .arg(name, address);
}

class ContactsSyncTest : public ProfileTest
{
protected:
    // Installs the pause clock globally before anything makes requests. Clears the Graph and EWS
    // breakers, so failures from an earlier test cannot hold requests back. Points both services
    // at the fixture. Any POST under /login returns the bearer token "tok", which the tests later
    // expect in the Authorization header.
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetContactsTable();
        Clock.Creations = [this] { return Creations(); };
        SetGlobalClock(&Clock);
        ResetGraphBreakers();
        ResetEwsBreakers();
        SetGraphEndpoints({Web.Url("/graph"), Web.Url("/login")});
        SetEwsEndpoints({Web.Url("/ews"), Web.Url("/login")});
        Web.On("POST", "/login/*", [](const TFixtureRequest &) {
            return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"tok"})");
        });
    }
    // Undoes SetUp: endpoints and breakers are cleared and the global clock is detached while the
    // profile still exists.
    void TearDown() override
    {
        SetGraphEndpoints({});
        SetEwsEndpoints({});
        ResetGraphBreakers();
        ResetEwsBreakers();
        SetGlobalClock(nullptr);
        ProfileTest::TearDown();
    }

    QString Url(const QString &path) const { return Web.Url(path); }
    // Each call queues one answer for the delta path. Calls made one after another are served in
    // that order, as successive pages.
    void ScriptPage(const QByteArray &json) { Web.Script("GET", kDeltaPath, TFixtureResponse::Json(200, json)); }
    QList<TFixtureRequest> RequestsTo(const QString &path) const
    {
        QList<TFixtureRequest> out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Path == path)
                out << r;
        return out;
    }
    // Counts every POST to the creation path, including the ones the fixture answered with an
    // error.
    int Creations() const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Method == "POST" && r.Path == kCreatePath;
        return n;
    }
    // The mailbox's rows as "id|name|emails|phone|job|company", table order.
    static QStringList Rows(const QString &mailbox = kBox)
    {
        QStringList out;
        for (const TRow &r : TTable(AppDatabase(), "Contacts").Rows()) {
            if (r.AsString("Mailbox") != mailbox)
                continue;
            QStringList f;
            for (const char *c : {"ContactId", "DisplayName", "Emails", "Phone", "JobTitle", "CompanyName"})
                f << r.AsString(QString::fromLatin1(c));
            out << f.join('|');
        }
        return out;
    }
    // Serves the mailbox's distribution lists with the given members.
    void ServeLists(const QList<QStringList> &lists)
    {
        // For FindItem, returns one DistributionList per list, with ids DL0, DL1 and so on, plus a
        // Contact item C0 that is not a list. For GetItem, the list is chosen by its id in the
        // request body, and an id that matches no list gets an empty Items. Each member string is
        // "name|address".
        Web.On("POST", kEwsPath, [lists](const TFixtureRequest &r) {
            if (r.Body.contains("FindItem")) {
                QString items;
                for (int i = 0; i < lists.size(); ++i)
                    items += QStringLiteral("<t:DistributionList><t:ItemId Id=\"DL%1\" ChangeKey=\"K\"/></t:DistributionList>").arg(i);
                items += "<t:Contact><t:ItemId Id=\"C0\" ChangeKey=\"K\"/></t:Contact>";
                return TFixtureResponse::Text(200, Soap("FindItem", "<m:RootFolder><t:Items>" + items + "</t:Items></m:RootFolder>").toUtf8(),
                                              "text/xml; charset=utf-8");
            }
            for (int i = 0; i < lists.size(); ++i) {
                if (!r.Body.contains(QStringLiteral("Id=\"DL%1\"").arg(i).toUtf8()))
                    continue;
                QString members;
                for (const QString &m : lists[i])
                    members += Member(m.section('|', 0, 0), m.section('|', 1));
                return TFixtureResponse::Text(200, Soap("GetItem", "<m:Items><t:DistributionList><t:DisplayName>L</t:DisplayName><t:Members>" +
                                                                       members + "</t:Members></t:DistributionList></m:Items>")
                                                       .toUtf8(),
                                              "text/xml; charset=utf-8");
            }
            return TFixtureResponse::Text(200, Soap("GetItem", "<m:Items/>").toUtf8(), "text/xml; charset=utf-8");
        });
    }
    // Graph answers each creation with a new id.
    void ServeCreations()
    {
        // Each creation gets the next id: new-1, new-2, new-3.
        Web.On("POST", kCreatePath, [this](const TFixtureRequest &) {
            return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"new-%1"})").arg(++FNextId).toUtf8());
        });
    }
    QStringList CreatedAddresses() const
    {
        QStringList out;
        for (const TFixtureRequest &r : RequestsTo(kCreatePath)) {
            const TJson body = ParseJson(r.Body);
            // Gives "Name <address>" from the first address in each creation request body, in the
            // order the requests were sent.
            out << JsonStr(body, "displayName", "") + " <" + JsonStr(body, "emailAddresses[0].address", "") + ">";
        }
        return out;
    }

    TestPki::ScopedTrust Trust;
    TPauseClock Clock;
    HttpsFixture Web;
    TGraphClient Graph{kTenant, "client-1", "secret"};
    TEwsClient Ews{kTenant, "client-1", "secret"};
    std::atomic<int> FNextId{0};
};

TEST_F(ContactsSyncTest, FullLoadThenIncrementalPage)
{
    // The stale row must vanish after a full load. The other mailbox's row must survive it.
    InsertContactRow(kBox, "stale", "Ancien", "old@x.fr", "", "", "");
    InsertContactRow("other@x.fr", "keep", "Autre", "", "", "", "");

    ScriptPage(QStringLiteral(R"({"value":[
        {"id":"AAA-1","displayName":"Anne Dupont","emailAddresses":[{"address":"anne@x.fr"},{"address":"a.d@y.fr"}],
         "mobilePhone":"06 00","businessPhones":["01 11","01 22"],"jobTitle":"Juriste","companyName":"Tolv"},
        {"id":"gone","@removed":{"reason":"deleted"}},
        {"displayName":"Sans id"},
        {"id":"BBB-2","emailAddresses":[{"address":"bob@x.fr"}]}],
      "@odata.nextLink":"%1"})").arg(Url(kDeltaPath + "?$skiptoken=p2")).toUtf8());
    ScriptPage(QStringLiteral(R"({"value":[{"id":"CCC-3","displayName":"Chloé","businessPhones":[]}],
      "@odata.deltaLink":"%1"})").arg(Url(kDeltaPath + "?$deltatoken=d1")).toUtf8());

    // On page one, "gone" is removed, the element without an id is skipped, and BBB-2 without a
    // name gets "(sans nom)". Phones list the mobile first, then the business phones, joined by ";
    // ". Only the deltaLink from the last page is stored.
    SyncContactsDelta(&Graph, kBox);

    EXPECT_EQ(Rows(), QStringList({"AAA-1|Anne Dupont|anne@x.fr; a.d@y.fr|06 00; 01 11; 01 22|Juriste|Tolv",
                                   "BBB-2|(sans nom)|bob@x.fr|||", "CCC-3|Chloé||||"}));
    EXPECT_EQ(Rows("other@x.fr"), QStringList({"keep|Autre||||"}));
    EXPECT_EQ(GetContactsDeltaLink(kBox), Url(kDeltaPath + "?$deltatoken=d1"));
    const QList<TFixtureRequest> pages = RequestsTo(kDeltaPath);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].Target, kDeltaPath.toUtf8());
    EXPECT_EQ(pages[1].QueryValue("$skiptoken"), "p2");
    EXPECT_EQ(pages[1].Header("Authorization"), "Bearer tok");

    // Incremental: a changed contact (id in other letter case), a removed
    // one, a new one.
    ScriptPage(QStringLiteral(R"({"value":[
        {"id":"aaa-1","displayName":"Anne Martin","emailAddresses":[{"address":"anne@x.fr"}]},
        {"id":"bbb-2","@removed":{"reason":"deleted"}},
        {"id":"DDD-4","displayName":"Denis"}],
      "@odata.deltaLink":"%1"})").arg(Url(kDeltaPath + "?$deltatoken=d2")).toUtf8());

    // Starts from the stored link (deltatoken d1). The match on "aaa-1" ignores letter case and
    // keeps the stored spelling AAA-1, while its fields are replaced.
    SyncContactsDelta(&Graph, kBox);

    EXPECT_EQ(Rows(), QStringList({"AAA-1|Anne Martin|anne@x.fr|||", "CCC-3|Chloé||||", "DDD-4|Denis||||"}));
    EXPECT_EQ(RequestsTo(kDeltaPath).last().QueryValue("$deltatoken"), "d1");
    EXPECT_EQ(GetContactsDeltaLink(kBox), Url(kDeltaPath + "?$deltatoken=d2"));
}

TEST_F(ContactsSyncTest, StoredLinkOutsideTheGraphServiceStartsAFullLoad)
{
    // The refused links are a different host, plain http, and a URL carrying user information.
    // Each one must be dropped in favour of a full load from the bare delta path, which also
    // clears the stale row.
    const QString refused[] = {
        "https://elsewhere.example/v1.0/users/me@x.fr/contacts/delta?$deltatoken=1",
        QString(Url(kDeltaPath + "?$deltatoken=1")).replace("https://", "http://"),
        QString(Url(kDeltaPath + "?$deltatoken=1")).replace("https://", "https://user:pw@"),
    };
    for (const QString &link : refused) {
        SCOPED_TRACE(link.toStdString());
        Web.ClearRequests();
        InsertContactRow(kBox, "stale", "Ancien", "", "", "", "");
        SetContactsDeltaLink(kBox, link);
        ScriptPage(QStringLiteral(R"({"value":[{"id":"n1","displayName":"Neuf"}],"@odata.deltaLink":"%1"})")
                       .arg(Url(kDeltaPath + "?$deltatoken=2")).toUtf8());

        SyncContactsDelta(&Graph, kBox);

        ASSERT_EQ(RequestsTo(kDeltaPath).size(), 1);
        EXPECT_EQ(RequestsTo(kDeltaPath)[0].Target, kDeltaPath.toUtf8());
        EXPECT_EQ(Rows(), QStringList({"n1|Neuf||||"}));
        EXPECT_EQ(GetContactsDeltaLink(kBox), Url(kDeltaPath + "?$deltatoken=2"));
    }
}

TEST_F(ContactsSyncTest, FailuresEndTheSyncAndKeepTheStoredLink)
{
    const QString link = Url(kDeltaPath + "?$deltatoken=d1");
    SetContactsDeltaLink(kBox, link);
    InsertContactRow(kBox, "x1", "Avant", "", "", "", "");

    // A first page applied, then the service refuses the next one.
    ScriptPage(QStringLiteral(R"({"value":[{"id":"X1","displayName":"Apres"}],"@odata.nextLink":"%1"})")
                   .arg(Url(kDeltaPath + "?$skiptoken=2")).toUtf8());
    // Queues a 410 answer as the second page, after the first page.
    Web.Script("GET", kDeltaPath,
               TFixtureResponse::Json(410, R"({"error":{"code":"syncStateNotFound","message":"expired"}})"));
    try {
        SyncContactsDelta(&Graph, kBox);
        ADD_FAILURE() << "no error";
    } catch (const EGraphError &e) {
        EXPECT_EQ(e.StatusCode(), 410);
        EXPECT_EQ(e.GraphErrorCode(), "syncStateNotFound");
    }
    // The first page was already applied when the second failed. The row keeps its stored id
    // spelling x1 and takes the new name. The stored link is left as it was, so the next sync
    // retries from the same point.
    EXPECT_EQ(Rows(), QStringList({"x1|Apres||||"}));
    EXPECT_EQ(GetContactsDeltaLink(kBox), link);

    // A page that is not an object, an element that is not an object.
    for (const QByteArray &page : {QByteArray("[1,2]"), QByteArray(R"({"value":["text"]})")}) {
        ScriptPage(page);
        EXPECT_THROW(SyncContactsDelta(&Graph, kBox), EInvalidCast);
        EXPECT_EQ(GetContactsDeltaLink(kBox), link);
    }
}

TEST_F(ContactsSyncTest, ImportCreatesOnlyMissingMembersWithPausesBetweenAttempts)
{
    // Anne's cached row lists her address among others in another letter case, and it still counts
    // as present. Carl is cached only under another mailbox, so he is created.
    InsertContactRow(kBox, "c-anne", "Anne", "other@x.fr; Anne@X.fr", "", "", "");
    InsertContactRow(kBox, "c-jim", "Jim", "jimbob@x.com", "", "", "");
    InsertContactRow("other@x.fr", "c-carl", "Carl", "carl@x.fr", "", "", "");
    ServeLists({{"Anne|anne@x.fr", "Bob|bob@x.com", "Carl|carl@x.fr"}, {"Bob|bob@x.com", "Dan|dan@x.fr", "Jim|JIMBOB@x.com"}});
    ServeCreations();

    int failed = -1, total = -1;
    // The two lists hold 3 members each, so 6 in total. Creations are Bob, Carl and Dan. Bob in
    // the second list is skipped because his row was written by then. Jim matches JIMBOB ignoring
    // case.
    const int created = ImportPersonalListMembers(&Graph, &Ews, kBox, failed, total);

    EXPECT_EQ(total, 6);
    EXPECT_EQ(created, 3);
    EXPECT_EQ(failed, 0);
    // The second Bob is cached by then; Anne and Jim were cached before.
    EXPECT_EQ(CreatedAddresses(), QStringList({"Bob <bob@x.com>", "Carl <carl@x.fr>", "Dan <dan@x.fr>"}));
    // A 200 ms pause comes between creation attempts: after the first and after the second, but
    // not before the first or after the last.
    EXPECT_EQ(Clock.Pauses(), QStringList({"200 ms after 1", "200 ms after 2"}));
    EXPECT_EQ(Rows(), QStringList({"c-anne|Anne|other@x.fr; Anne@X.fr|||", "c-jim|Jim|jimbob@x.com|||",
                                   "new-1|Bob|bob@x.com|||", "new-2|Carl|carl@x.fr|||", "new-3|Dan|dan@x.fr|||"}));
}

TEST_F(ContactsSyncTest, CreationFailuresAreCountedNotRaised)
{
    int calls = 0;
    // The first creation gets a 400. The second gets a 201 without an id, which also counts as a
    // failure. The third succeeds.
    Web.On("POST", kCreatePath, [&calls](const TFixtureRequest &) {
        switch (++calls) {
        case 1: return TFixtureResponse::Json(400, R"({"error":{"code":"ErrorInvalidRequest","message":"non"}})");
        case 2: return TFixtureResponse::Json(201, R"({"displayName":"sans id"})");
        default: return TFixtureResponse::Json(201, R"({"id":"ok-3"})");
        }
    });
    int failed = -1;
    const int created = CreateMissingContacts(&Graph, kBox, {{"A", "a@x.fr"}, {"B", "b@x.fr"}, {"C", "c@x.fr"}}, failed);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(failed, 2);
    // Failed attempts are still followed by the pause, and only the successful contact gets a row.
    EXPECT_EQ(Clock.Pauses(), QStringList({"200 ms after 1", "200 ms after 2"}));
    EXPECT_EQ(Rows(), QStringList({"ok-3|C|c@x.fr|||"}));

    // Without a Graph client nothing is tried.
    EXPECT_EQ(CreateMissingContacts(nullptr, kBox, {{"D", "d@x.fr"}}, failed), 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(ContactsSyncTest, ImportWithoutEwsClientOrWithEwsErrors)
{
    int failed = -1, total = -1;
    // Without an EWS client nothing is looked up: the result and both output counts are 0.
    EXPECT_EQ(ImportPersonalListMembers(&Graph, nullptr, kBox, failed, total), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(total, 0);

    Web.On("POST", kEwsPath, [](const TFixtureRequest &) {
        return TFixtureResponse::Text(200, Soap("FindItem", "", "ErrorAccessDenied").toUtf8(), "text/xml; charset=utf-8");
    });
    // An EWS error code in the FindItem answer raises EEwsError before any creation is sent.
    EXPECT_THROW(ImportPersonalListMembers(&Graph, &Ews, kBox, failed, total), EEwsError);
    EXPECT_EQ(Creations(), 0);
}

} // namespace
