/*
 * Answers each request that the fixture routes under /graph/ for the single mailbox kBox and
 * changes the public JSON state as the server would. Rules can be listed, created, patched and
 * deleted. Categories and deleted messages can be listed. Automatic replies are read and
 * shallow-merged, deleted messages are moved out, and folders are listed. The constructor
 * registers Answer before it builds the client, and the destructor drops the client before it
 * leaves the fixture. Answer holds FLock for the whole request, and Log and ClearLog take the same
 * lock. Most routes log the request first and then answer 400 when the same key is in Failures.
 */
#include "MailboxGraph.h"

#include "GraphFixtureEndpoints.h"
#include "uMailboxTypes.h"

namespace mailboxtest {

const QString kBox = QStringLiteral("anne.leroy@contoso.test");

namespace {

// Every handled path must start with this prefix followed by a slash; a path for any other user
// answers 404. For example, ".../users/<kBox>/mailboxSettings" leaves the tail "mailboxSettings".
const QString kUserRoot = QStringLiteral("/graph/v1.0/users/") + kBox;

// The merge is shallow: each top-level key of APatch overwrites or adds that key, and nested
// values are replaced whole. For example, {"status":"scheduled","internalReplyMessage":"a"}
// patched with {"status":"disabled"} becomes {"status":"disabled","internalReplyMessage":"a"}.
void Merge(TJson &ATarget, const TJson &APatch)
{
    for (auto it = APatch.begin(); it != APatch.end(); ++it)
        ATarget[it.key()] = it.value();
}

// A linear search that returns the first element whose "id" equals AId, or end() when none does.
TJson::iterator FindById(TJson &AArray, const QString &AId)
{
    for (auto it = AArray.begin(); it != AArray.end(); ++it)
        if (JsonStr(*it, QStringLiteral("id"), QString()) == AId)
            return it;
    return AArray.end();
}

TFixtureResponse JsonAnswer(int AStatus, const TJson &AValue)
{
    return TFixtureResponse::Json(AStatus, QByteArray::fromStdString(AValue.dump()));
}

// A Graph-style 404 error body, used for unknown paths, rule ids, message ids and a missing inbox.
TFixtureResponse NotFound()
{
    return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"introuvable"}})");
}

} // namespace

TMailboxGraph::TMailboxGraph(HttpsFixture &AWeb) : Web(AWeb)
{
    UseGraphFixture(Web);
    // Any method reaches Answer. The lambda captures this, so this object must outlive every
    // request the fixture still serves.
    Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [this](const TFixtureRequest &r) { return Answer(r); });
    Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
}

TMailboxGraph::~TMailboxGraph()
{
    // The client is destroyed before the fixture setup is undone.
    Client.reset();
    LeaveGraphFixture();
}

QStringList TMailboxGraph::Log() const
{
    std::lock_guard<std::mutex> lock(FLock);
    // Returns a copy taken under the lock, so a test can walk it while requests arrive.
    return FLog;
}

void TMailboxGraph::ClearLog()
{
    std::lock_guard<std::mutex> lock(FLock);
    FLog.clear();
}

std::unique_ptr<TMailboxEntry> TMailboxGraph::MakeEntry() const
{
    auto entry = std::make_unique<TMailboxEntry>();
    // The entry borrows the raw client pointer, so it must not outlive this object.
    entry->Client = Client.get();
    entry->Email = kBox;
    entry->TenantName = QStringLiteral("Contoso");
    entry->DisplayName = QStringLiteral("Anne Leroy");
    entry->DisplayLabel = QStringLiteral("Anne Leroy (anne.leroy@contoso.test)");
    return entry;
}

TFixtureResponse TMailboxGraph::Fail()
{
    // The tests match on this message and on the ErrorFixture code.
    return TFixtureResponse::Json(400, R"({"error":{"code":"ErrorFixture","message":"refus du serveur"}})");
}

TFixtureResponse TMailboxGraph::Answer(const TFixtureRequest &r)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!r.Path.startsWith(kUserRoot + QLatin1Char('/')))
        return NotFound();
    const QString tail = r.Path.mid(kUserRoot.size() + 1);
    // The body is parsed once for every route. An empty body gives a null TJson, which Merge and
    // the rule copy below then receive.
    const TJson body = r.Body.isEmpty() ? TJson() : ParseJson(r.Body);
    // Appends "METHOD what [body]" and tells whether that same key is in Failures. For example, a
    // POST to the rules collection logs "POST rules {...}" and fails when Failures holds "POST
    // rules".
    auto record = [&](const QString &AWhat) {
        FLog << (r.Method + QLatin1Char(' ') + AWhat + (r.Body.isEmpty() ? QString() : QLatin1Char(' ') + QString::fromUtf8(r.Body)));
        return Failures.contains(r.Method + QLatin1Char(' ') + AWhat);
    };
    const QString rules = QStringLiteral("mailFolders('inbox')/messageRules");
    if (tail == rules) {
        if (record(QStringLiteral("rules")))
            return Fail();
        // Any method other than GET creates a rule: the body is copied and given the id
        // "rule-new-1", then "rule-new-2" and so on. The counter advances only on a successful
        // creation.
        if (r.Method == QLatin1String("GET"))
            return JsonAnswer(200, TJson{{"value", Rules}});
        TJson rule = body;
        rule["id"] = ("rule-new-" + std::to_string(FNextRule++));
        Rules.push_back(rule);
        return JsonAnswer(201, rule);
    }
    if (tail.startsWith(rules + QLatin1Char('/'))) {
        // The key is the rule id itself, as in "PATCH r2". An unknown id is logged and then
        // answered 404.
        const QString id = tail.mid(rules.size() + 1);
        if (record(id))
            return Fail();
        const auto it = FindById(Rules, id);
        if (it == Rules.end())
            return NotFound();
        if (r.Method == QLatin1String("DELETE")) {
            Rules.erase(it);
            return TFixtureResponse::Text(204, QByteArray());
        }
        // Any method other than DELETE merges the body into the rule.
        Merge(*it, body);
        return JsonAnswer(200, *it);
    }
    if (tail == QLatin1String("outlook/masterCategories"))
        return record(QStringLiteral("categories")) ? Fail() : JsonAnswer(200, TJson{{"value", Categories}});
    if (tail == QLatin1String("mailboxSettings")) {
        // Any method other than GET counts as a settings write.
        if (r.Method == QLatin1String("GET")) {
            if (record(QStringLiteral("settings")))
                return Fail();
            TJson answer = TJson::object();
            if (!Settings.is_null())
                answer["automaticRepliesSetting"] = Settings;
            return JsonAnswer(200, answer);
        }
        // The count rises before the failure check and includes failed writes, so "PATCH
        // settings#2" fails only the second write. The logged line carries no number.
        ++FSettingsWrites;
        record(QStringLiteral("settings"));
        if (Failures.contains(QStringLiteral("PATCH settings#%1").arg(FSettingsWrites)))
            return Fail();
        // A null Settings becomes an object first so that the merge and the answer have a setting
        // to hold.
        if (!Settings.is_object())
            Settings = TJson::object();
        if (body.is_object() && body.contains("automaticRepliesSetting"))
            Merge(Settings, body["automaticRepliesSetting"]);
        return JsonAnswer(200, TJson{{"automaticRepliesSetting", Settings}});
    }
    if (tail == QLatin1String("mailFolders/recoverableitemsdeletions/messages"))
        return record(QStringLiteral("deleted")) ? Fail() : JsonAnswer(200, TJson{{"value", Deleted}});
    if (tail.startsWith(QLatin1String("messages/")) && tail.endsWith(QLatin1String("/move"))) {
        // The id is the second path segment: "messages/m1/move" gives "m1". The line is logged as
        // "<method> move m1", but the failure key is "MOVE m1" whatever the method.
        const QString id = tail.section(QLatin1Char('/'), 1, 1);
        record(QStringLiteral("move ") + id);
        if (Failures.contains(QStringLiteral("MOVE ") + id))
            return Fail();
        const auto it = FindById(Deleted, id);
        if (it == Deleted.end())
            return NotFound();
        Deleted.erase(it);
        return JsonAnswer(201, TJson{{"id", ("moved-" + id).toStdString()}});
    }
    if (tail == QLatin1String("mailFolders")) {
        // This is logged as GET whatever the method, and it has no failure key.
        FLog << QStringLiteral("GET folders");
        return JsonAnswer(200, TJson{{"value", Folders}});
    }
    if (tail == QLatin1String("mailFolders/inbox")) {
        // The inbox is whichever Folders entry has the id "inbox-id".
        const auto it = FindById(Folders, QStringLiteral("inbox-id"));
        return it == Folders.end() ? NotFound() : JsonAnswer(200, *it);
    }
    if (tail.startsWith(QLatin1String("mailFolders/")) && tail.endsWith(QLatin1String("/childFolders")))
        return JsonAnswer(200, TJson{{"value", TJson::array()}});
    return NotFound();
}

} // namespace mailboxtest
