// The demonstration tenant's inbox rules and automatic replies, and the file
// that keeps the whole mailbox between runs.
#include "demo_tenant.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

using namespace DemoTenantText;

namespace {

using TJson = TDemoMailbox::TJson;

// Reads a rule's ordering number, and gives 0 when the rule is not an object or its "sequence" is
// missing or not an integer, so such rules sort ahead of every rule numbered 1 or more.
qint64 Sequence(const TJson &ARule)
{
    return ARule.is_object() && ARule.contains("sequence") && ARule["sequence"].is_number_integer()
               ? ARule["sequence"].get<qint64>()
               : 0;
}

// Formats the moment in UTC with seven zero fractional digits and no zone suffix; for example
// 14:05:09 local time at UTC+2 gives "…T12:05:09.0000000". The zone travels separately as
// "timeZone": "UTC".
QString GraphDateTime(const QDateTime &AWhen)
{
    return AWhen.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.0000000"));
}

// Falls back to 0 when the object, the member or an integer value is absent, so a state file from
// before a counter existed starts that counter at zero.
int IntOf(const TJson &AObject, const char *AName)
{
    return AObject.is_object() && AObject.contains(AName) && AObject[AName].is_number_integer()
               ? AObject[AName].get<int>()
               : 0;
}

} // namespace

// Serves one mailbox's rule list: GET or POST on the list itself, and GET, DELETE or PATCH on one
// rule named by its id in ARest[0]. AChanged is set only when the list is altered, and is never
// cleared here.
TFixtureResponse TDemoMailbox::Rules(const TFixtureRequest &ARequest, const QString &AMailbox,
                                     const QStringList &ARest, bool &AChanged)
{
    // Indexing adds an entry for a mailbox not seen before, and that entry starts as a null JSON
    // value. The check below turns it into an empty array, so it is saved as an empty list.
    TJson &rules = FRules[AMailbox];
    if (!rules.is_array())
        rules = TJson::array();
    const QString &method = ARequest.Method;
    if (ARest.isEmpty() && method == QLatin1String("GET")) {
        // The stored order stays as created. The copy is sorted by sequence, and stable_sort keeps
        // creation order among equal numbers; for example sequences 2, none and 1 come back as
        // none (0), 1, 2.
        TJson sorted = rules;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TJson &a, const TJson &b) { return Sequence(a) < Sequence(b); });
        return Json(200, TJson{{"value", sorted}});
    }
    if (ARest.isEmpty() && method == QLatin1String("POST")) {
        // Parsing without exceptions yields a discarded value on bad JSON, which fails the object
        // test just below.
        TJson rule = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
        if (!rule.is_object() || Q(rule, "displayName").trimmed().isEmpty())
            return BadRequest("Une règle a besoin d'un nom.");
        // The default sequence is one past the highest present, so rules 1 and 3 make the next one
        // 4 and not 3.
        qint64 last = 0;
        for (const TJson &r : rules)
            last = std::max(last, Sequence(r));
        // The id always comes from the counter and overwrites any id the client sent; the counter
        // is stored by Save so ids stay unique across runs.
        rule["id"] = S(QStringLiteral("rule-%1").arg(++FRuleIds));
        if (!rule.contains("sequence"))
            rule["sequence"] = last + 1;
        if (!rule.contains("isEnabled"))
            rule["isEnabled"] = true;
        rule["hasError"] = false;
        rule["isReadOnly"] = false;
        rules.push_back(rule);
        AChanged = true;
        return Json(201, rule);
    }
    // Anything deeper than one path segment after the list, or any other method on the list, is
    // refused rather than reported missing.
    if (ARest.size() != 1)
        return Refused();
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (Q(*it, "id") != ARest[0])
            continue;
        if (method == QLatin1String("GET"))
            return Json(200, *it);
        if (method == QLatin1String("DELETE")) {
            // Returning right after erase keeps the now invalid iterator from being used again.
            rules.erase(it);
            AChanged = true;
            return TFixtureResponse::Text(204, QByteArray());
        }
        if (method == QLatin1String("PATCH")) {
            const TJson change = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
            if (!change.is_object())
                return BadRequest("Modification illisible.");
            // The change is shallow: each top-level member replaces the stored one whole, and "id"
            // is skipped so a rule cannot be renamed out of reach.
            for (auto c = change.begin(); c != change.end(); ++c)
                if (c.key() != "id")
                    (*it)[c.key()] = c.value();
            AChanged = true;
            return Json(200, *it);
        }
        return Refused();
    }
    return Missing();
}

// Gives the stored setting, or else a fresh disabled default that is not stored. Its schedule runs
// from now to one day later, so repeated reads before any PATCH show a window that moves.
TDemoMailbox::TJson TDemoMailbox::AutomaticRepliesOf(const QString &AMailbox) const
{
    if (FAutoReplies.contains(AMailbox))
        return FAutoReplies.value(AMailbox);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return TJson{{"status", "disabled"},
                 {"externalAudience", "all"},
                 {"scheduledStartDateTime", {{"dateTime", S(GraphDateTime(now))}, {"timeZone", "UTC"}}},
                 {"scheduledEndDateTime", {{"dateTime", S(GraphDateTime(now.addDays(1)))}, {"timeZone", "UTC"}}},
                 {"internalReplyMessage", ""},
                 {"externalReplyMessage", ""}};
}

TFixtureResponse TDemoMailbox::AutomaticReplies(const TFixtureRequest &ARequest, const QString &AMailbox,
                                                bool &AChanged)
{
    if (ARequest.Method == QLatin1String("GET"))
        return Json(200, TJson{{"automaticRepliesSetting", AutomaticRepliesOf(AMailbox)}});
    if (ARequest.Method != QLatin1String("PATCH"))
        return Refused();
    const TJson change = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
    if (!change.is_object() || !change.contains("automaticRepliesSetting") ||
        !change["automaticRepliesSetting"].is_object())
        return BadRequest("Réglage des réponses automatiques attendu.");
    // Starts from the current or default setting and replaces only the top-level members given. A
    // nested object such as scheduledStartDateTime is therefore replaced whole, not merged.
    TJson setting = AutomaticRepliesOf(AMailbox);
    const TJson &given = change["automaticRepliesSetting"];
    for (auto it = given.begin(); it != given.end(); ++it)
        setting[it.key()] = it.value();
    FAutoReplies.insert(AMailbox, setting);
    AChanged = true;
    return Json(200, TJson{{"automaticRepliesSetting", setting}});
}

// Writes the whole mailbox as one JSON document: counters, messages with their files, rules and
// automatic replies. Binary data and raw MIME are Base64 text, and Load reads back exactly these
// member names.
void TDemoMailbox::Save() const
{
    // Without a state file configured, nothing persists between runs.
    if (FTenant.StateFile.isEmpty())
        return;
    TJson messages = TJson::array();
    for (const TTenantMessage &m : FMessages) {
        TJson files = TJson::array();
        for (const TTenantAttachment &a : m.Attachments)
            files.push_back({{"id", S(a.Id)},
                             {"name", S(a.Name)},
                             {"contentType", S(a.ContentType)},
                             {"contentId", S(a.ContentId)},
                             {"inline", a.Inline},
                             {"data", a.Data.toBase64().toStdString()}});
        messages.push_back({{"id", S(m.Id)},
                            {"mailbox", S(m.Mailbox)},
                            {"folder", S(m.Folder)},
                            {"fromName", S(m.FromName)},
                            {"fromAddress", S(m.FromAddress)},
                            {"subject", S(m.Subject)},
                            {"body", S(m.Body)},
                            {"bodyHtml", S(m.BodyHtml)},
                            {"to", Strings(m.To)},
                            {"cc", Strings(m.Cc)},
                            {"bcc", Strings(m.Bcc)},
                            {"received", S(Iso(m.Received))},
                            {"read", m.Read},
                            {"flagged", m.Flagged},
                            {"highImportance", m.HighImportance},
                            {"categories", Strings(m.Categories)},
                            {"attachments", files},
                            {"mime", m.Mime.toBase64().toStdString()},
                            {"answers", S(m.Answers)},
                            {"answerVerb", m.AnswerVerb},
                            {"lastVerb", m.LastVerb}});
    }
    TJson rules = TJson::object(), replies = TJson::object();
    for (auto it = FRules.begin(); it != FRules.end(); ++it)
        rules[S(it.key())] = it.value();
    for (auto it = FAutoReplies.begin(); it != FAutoReplies.end(); ++it)
        replies[S(it.key())] = it.value();
    const TJson state{{"ids",
                       {{"message", FMessageIds},
                        {"draft", FDraftIds},
                        {"attachment", FAttachmentIds},
                        {"rule", FRuleIds}}},
                      {"messages", messages},
                      {"rules", rules},
                      {"automaticReplies", replies}};
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous state in place. The failure is only printed, never returned.
    QSaveFile f(FTenant.StateFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(state.dump())) < 0 || !f.commit())
        std::fprintf(stderr, "demo tenant: cannot write %s\n", qPrintable(FTenant.StateFile));
}

// Rebuilds the mailbox from the state file. It returns false when the file cannot be opened or
// lacks a "messages" array, so the caller can fall back to a fresh sample mailbox. It appends to
// what is already held and does not clear it.
bool TDemoMailbox::Load()
{
    QFile f(FTenant.StateFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const TJson state = TJson::parse(f.readAll().toStdString(), nullptr, false);
    if (!state.is_object() || !state.contains("messages") || !state["messages"].is_array()) {
        std::fprintf(stderr, "demo tenant: %s is unreadable, the sample mailbox starts again\n",
                     qPrintable(FTenant.StateFile));
        return false;
    }
    // The counters are restored before any message is read, so ids made later continue past those
    // already stored instead of reusing them.
    const TJson ids = state.value("ids", TJson::object());
    FMessageIds = IntOf(ids, "message");
    FDraftIds = IntOf(ids, "draft");
    FAttachmentIds = IntOf(ids, "attachment");
    FRuleIds = IntOf(ids, "rule");
    for (const TJson &j : state["messages"]) {
        TTenantMessage m;
        m.Id = Q(j, "id");
        m.Mailbox = Q(j, "mailbox");
        m.Folder = Q(j, "folder");
        m.FromName = Q(j, "fromName");
        m.FromAddress = Q(j, "fromAddress");
        m.Subject = Q(j, "subject");
        m.Body = Q(j, "body");
        m.BodyHtml = Q(j, "bodyHtml");
        m.To = StringsOf(j, "to");
        m.Cc = StringsOf(j, "cc");
        m.Bcc = StringsOf(j, "bcc");
        // An unparsable date leaves an invalid QDateTime; no current time is put in its place.
        m.Received = QDateTime::fromString(Q(j, "received"), Qt::ISODate);
        m.Read = j.value("read", false);
        m.Flagged = j.value("flagged", false);
        m.HighImportance = j.value("highImportance", false);
        m.Categories = StringsOf(j, "categories");
        m.Mime = QByteArray::fromBase64(Q(j, "mime").toLatin1());
        m.Answers = Q(j, "answers");
        m.AnswerVerb = IntOf(j, "answerVerb");
        m.LastVerb = IntOf(j, "lastVerb");
        if (j.contains("attachments") && j["attachments"].is_array())
            for (const TJson &a : j["attachments"]) {
                TTenantAttachment file;
                file.Id = Q(a, "id");
                file.Name = Q(a, "name");
                file.ContentType = Q(a, "contentType");
                file.ContentId = Q(a, "contentId");
                file.Inline = a.value("inline", false);
                file.Data = QByteArray::fromBase64(Q(a, "data").toLatin1());
                m.Attachments.append(file);
            }
        // Entries without an id or mailbox are dropped, since lookups need both.
        if (!m.Id.isEmpty() && !m.Mailbox.isEmpty())
            FMessages.append(m);
    }
    // Both maps share one loop. A member that is absent or not an object is skipped, and insert
    // replaces any entry already held for the same mailbox.
    for (const char *member : {"rules", "automaticReplies"}) {
        const TJson list = state.value(member, TJson::object());
        if (!list.is_object())
            continue;
        for (auto it = list.begin(); it != list.end(); ++it)
            (std::string(member) == "rules" ? FRules : FAutoReplies)
                .insert(QString::fromStdString(it.key()), it.value());
    }
    return true;
}
