// TJmapClient: mailboxes, e-mails, identities and submission.

#include "uJmapClient.h"
#include "uJmapJson.h"

#include <QHash>

using namespace jmapjson;

namespace {

// Upper bound on ids per Email/get or Email/set call; GetEmails, MoveEmails and DestroyEmails
// split longer lists, so 250 ids go out as batches of 100, 100 and 50.
constexpr int kChunk = 100;

// "name <email>" when the name is not empty, else the address alone.
QString AddressText(const TJmapJson &aAddress)
{
    const QString name = JsonMemberText(&aAddress, QStringLiteral("name"));
    const QString email = JsonMemberText(&aAddress, QStringLiteral("email"));
    // With name Ann and email e this gives "Ann <e>"; an empty name gives just e.
    return name.isEmpty() ? email : name + QStringLiteral(" <") + email + QLatin1Char('>');
}

QString FirstAddressText(const TJmapJson &aEmail, const char *aMember)
{
    // Only the first entry counts; an absent, non-array or empty member gives an empty string.
    const TJmapJson *list = ArrayMember(aEmail, aMember);
    if (!list || list->empty())
        return {};
    return AddressText(list->at(0));
}

TJmapJson Strings(const QStringList &aList)
{
    // Keeps list order, giving the JSON array used for the ids and destroy arguments.
    TJmapJson out = TJmapJson::array();
    for (const QString &s : aList)
        out.push_back(S(s));
    return out;
}

// Builds an Email/set patch with path keys: mailboxIds/<to> set to true adds the message to the
// target, and mailboxIds/<from> set to null removes it from the source.
TJmapJson MovePatch(const QString &aFrom, const QString &aTo)
{
    TJmapJson patch = TJmapJson::object();
    // An empty source means only the add is written, and a source equal to the target also writes
    // only the add, so membership stays unchanged.
    if (!aFrom.isEmpty() && aFrom != aTo)
        patch[S(QStringLiteral("mailboxIds/") + aFrom)] = nullptr;
    patch[S(QStringLiteral("mailboxIds/") + aTo)] = true;
    return patch;
}

} // namespace

QList<TJmapMailbox> TJmapClient::GetMailboxes()
{
    TJmapJson args = MailArgs();
    args["properties"] = {"id", "name", "parentId", "role", "totalEmails", "unreadEmails"};
    const TJmapJson responses = Call(OneCall("Mailbox/get", std::move(args), "m0"));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("m0"));
    QList<TJmapMailbox> out;
    if (const TJmapJson *list = ArrayMember(result, "list"))
        for (const auto &item : *list) {
            // A list entry that is not an object throws EJmapError and aborts the whole listing.
            const TJmapJson &o = RequireObject(item);
            TJmapMailbox m;
            m.Id = JsonMemberText(&o, QStringLiteral("id"));
            m.Name = JsonMemberText(&o, QStringLiteral("name"));
            m.Role = JsonMemberText(&o, QStringLiteral("role"));
            m.ParentId = JsonMemberText(&o, QStringLiteral("parentId"));
            // Counts that are absent, not integers or outside int range read as 0.
            m.TotalEmails = IntMember(o, "totalEmails");
            m.UnreadEmails = IntMember(o, "unreadEmails");
            out.append(m);
        }
    return out;
}

QList<TJmapEmailSummary> TJmapClient::GetLatestEmails(const QString &aMailboxId, int aLimit)
{
    // Clamps the count into 1..50: 0 or -3 become 1, 80 becomes 50, 20 stays 20.
    const int limit = aLimit <= 0 ? 1 : std::min(aLimit, 50);
    TJmapJson query = MailArgs();
    query["filter"] = {{"inMailbox", S(aMailboxId)}};
    // Newest received first.
    query["sort"] = TJmapJson::array({{{"property", "receivedAt"}, {"isAscending", false}}});
    query["limit"] = limit;
    TJmapJson get = MailArgs();
    // A JMAP back-reference: the leading # makes the server take the ids from the /ids path of the
    // q0 Email/query result in the same batch, so query and fetch cost one round trip; the query
    // must come before the get in the array.
    get["#ids"] = {{"resultOf", "q0"}, {"name", "Email/query"}, {"path", "/ids"}};
    get["properties"] = {"id", "subject", "from", "receivedAt"};
    TJmapJson calls = TJmapJson::array();
    calls.push_back(TJmapJson::array({"Email/query", std::move(query), "q0"}));
    calls.push_back(TJmapJson::array({"Email/get", std::move(get), "g0"}));

    const TJmapJson responses = Call(std::move(calls));
    // The q0 result is looked up and discarded; the emails come from g0 alone.
    FindResponse(responses, QStringLiteral("q0"));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("g0"));
    QList<TJmapEmailSummary> out;
    if (const TJmapJson *list = ArrayMember(result, "list"))
        for (const auto &item : *list) {
            const TJmapJson &o = RequireObject(item);
            TJmapEmailSummary e;
            e.Id = JsonMemberText(&o, QStringLiteral("id"));
            e.Subject = JsonMemberText(&o, QStringLiteral("subject"));
            e.ReceivedAt = JsonMemberText(&o, QStringLiteral("receivedAt"));
            e.FromText = FirstAddressText(o, "from");
            out.append(e);
        }
    return out;
}

QStringList TJmapClient::QueryEmails(std::unique_ptr<TJmapJson> aFilter, int aPosition, int aLimit,
                                     bool aAscending, int &aTotal)
{
    // Reset first so aTotal reads 0 whenever the method does not reach the assignment below.
    aTotal = 0;
    TJmapJson args = MailArgs();
    // A null filter sends an empty object, which matches every email; a given filter is moved out,
    // leaving the caller's object moved-from.
    args["filter"] = aFilter ? std::move(*aFilter) : TJmapJson::object();
    args["sort"] = TJmapJson::array({{{"property", "receivedAt"}, {"isAscending", aAscending}}});
    args["position"] = aPosition;
    args["limit"] = aLimit;
    // Asks the server for the full match count regardless of position and limit, which feeds
    // aTotal.
    args["calculateTotal"] = true;
    const TJmapJson responses = Call(OneCall("Email/query", std::move(args), "q0"));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("q0"));
    aTotal = IntMember(result, "total");
    QStringList ids;
    // Non-string ids become empty strings through ValueText and are still kept in the list.
    if (const TJmapJson *list = ArrayMember(result, "ids"))
        for (const auto &id : *list)
            ids.append(ValueText(id));
    return ids;
}

QList<TJmapEmailFull> TJmapClient::GetEmails(const QStringList &aIds)
{
    // Results are gathered by id and emitted afterwards in the order of aIds, since the server's
    // list order need not match; ids the server does not return are dropped, and an id repeated in
    // aIds yields its email twice.
    QHash<QString, TJmapEmailFull> byId;
    // mid clips the last chunk, so 230 ids give batches starting at 0, 100 and 200.
    for (qsizetype from = 0; from < aIds.size(); from += kChunk) {
        TJmapJson args = MailArgs();
        args["ids"] = Strings(aIds.mid(from, kChunk));
        args["properties"] = {"id",     "blobId",  "subject", "from",          "to",      "receivedAt",
                              "sentAt", "preview", "size",    "hasAttachment", "keywords"};
        const TJmapJson responses = Call(OneCall("Email/get", std::move(args), "g0"));
        const TJmapJson &result = FindResponse(responses, QStringLiteral("g0"));
        const TJmapJson *list = ArrayMember(result, "list");
        // A response without a list skips that batch only; emails from the other batches are still
        // returned.
        if (!list)
            continue;
        for (const auto &item : *list) {
            const TJmapJson &o = RequireObject(item);
            TJmapEmailFull e;
            e.Id = JsonMemberText(&o, QStringLiteral("id"));
            e.BlobId = JsonMemberText(&o, QStringLiteral("blobId"));
            e.Subject = JsonMemberText(&o, QStringLiteral("subject"));
            e.ReceivedAt = JsonMemberText(&o, QStringLiteral("receivedAt"));
            e.SentAt = JsonMemberText(&o, QStringLiteral("sentAt"));
            e.Preview = JsonMemberText(&o, QStringLiteral("preview"));
            // Size and HasAttachment are set only when present with the right JSON type; otherwise
            // they stay as constructed.
            if (const TJmapJson *size = Member(o, "size"); size && size->is_number_integer())
                e.Size = size->get<qint64>();
            if (const TJmapJson *att = Member(o, "hasAttachment"); att && att->is_boolean())
                e.HasAttachment = att->get<bool>();
            e.FromText = FirstAddressText(o, "from");
            QStringList to;
            if (const TJmapJson *list2 = ArrayMember(o, "to"))
                for (const auto &addr : *list2)
                    to.append(AddressText(addr));
            e.ToText = to.join(QStringLiteral(", "));
            // Only keywords whose value is JSON true are kept; false or non-boolean values are
            // ignored.
            if (const TJmapJson *keywords = ObjectMember(o, "keywords"))
                for (auto it = keywords->begin(); it != keywords->end(); ++it)
                    if (it->is_boolean() && it->get<bool>())
                        e.Keywords.append(QString::fromStdString(it.key()));
            for (const QString &k : e.Keywords) {
                // Compared case-insensitively, so $Seen and $seen both mark the message read.
                if (k.compare(QStringLiteral("$seen"), Qt::CaseInsensitive) == 0)
                    e.Seen = true;
                if (k.compare(QStringLiteral("$flagged"), Qt::CaseInsensitive) == 0)
                    e.Flagged = true;
            }
            // A repeated id in a later batch replaces the earlier entry.
            byId.insert(e.Id, e);
        }
    }
    QList<TJmapEmailFull> out;
    for (const QString &id : aIds) {
        auto it = byId.constFind(id);
        if (it != byId.constEnd())
            out.append(*it);
    }
    return out;
}

void TJmapClient::UpdateEmail(const QString &aEmailId, TJmapJson aPatch)
{
    TJmapJson args = MailArgs();
    args["update"] = TJmapJson::object();
    // The email id is the key of the update map, and RunSet gets an empty id since nothing is
    // created.
    args["update"][S(aEmailId)] = std::move(aPatch);
    RunSet(QStringLiteral("Email/set"), std::move(args), {});
}

void TJmapClient::SetEmailKeyword(const QString &aEmailId, const QString &aKeyword, bool aValue)
{
    TJmapJson patch = TJmapJson::object();
    // True sets the keyword and null removes it; aKeyword "$seen" with aValue false writes
    // "keywords/$seen": null.
    if (aValue)
        patch[S(QStringLiteral("keywords/") + aKeyword)] = true;
    else
        patch[S(QStringLiteral("keywords/") + aKeyword)] = nullptr;
    UpdateEmail(aEmailId, std::move(patch));
}

void TJmapClient::MoveEmail(const QString &aEmailId, const QString &aFromMailboxId, const QString &aToMailboxId)
{
    UpdateEmail(aEmailId, MovePatch(aFromMailboxId, aToMailboxId));
}

void TJmapClient::MoveEmails(const QStringList &aEmailIds, const QString &aFromMailboxId,
                             const QString &aToMailboxId)
{
    for (qsizetype from = 0; from < aEmailIds.size(); from += kChunk) {
        TJmapJson update = TJmapJson::object();
        for (const QString &id : aEmailIds.mid(from, kChunk))
            update[S(id)] = MovePatch(aFromMailboxId, aToMailboxId);
        TJmapJson args = MailArgs();
        args["update"] = std::move(update);
        RunSet(QStringLiteral("Email/set"), std::move(args), {});
    }
}

void TJmapClient::DestroyEmail(const QString &aEmailId)
{
    TJmapJson args = MailArgs();
    // Destroy deletes the message from the account rather than moving it to another mailbox.
    args["destroy"] = TJmapJson::array({S(aEmailId)});
    RunSet(QStringLiteral("Email/set"), std::move(args), {});
}

void TJmapClient::DestroyEmails(const QStringList &aEmailIds)
{
    for (qsizetype from = 0; from < aEmailIds.size(); from += kChunk) {
        TJmapJson args = MailArgs();
        args["destroy"] = Strings(aEmailIds.mid(from, kChunk));
        RunSet(QStringLiteral("Email/set"), std::move(args), {});
    }
}

QList<TJmapIdentity> TJmapClient::GetIdentities()
{
    // Identity/get belongs to the submission capability, so its absence is reported before any
    // request is sent.
    if (!HasCapability(QStringLiteral("urn:ietf:params:jmap:submission")))
        throw EJmapError(QStringLiteral("Ce serveur n'annonce pas la capacité d'envoi JMAP (submission)."));
    const TJmapJson responses = Call(OneCall("Identity/get", MailArgs(), "i0"));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("i0"));
    QList<TJmapIdentity> out;
    if (const TJmapJson *list = ArrayMember(result, "list"))
        for (const auto &item : *list) {
            TJmapIdentity identity;
            // Non-object entries still add an identity, with empty fields, instead of throwing as
            // the other readers do through RequireObject.
            if (item.is_object()) {
                identity.Id = JsonMemberText(&item, QStringLiteral("id"));
                identity.Name = JsonMemberText(&item, QStringLiteral("name"));
                identity.Email = JsonMemberText(&item, QStringLiteral("email"));
            }
            out.append(identity);
        }
    return out;
}

void TJmapClient::SubmitEmail(const QString &aIdentityId, const QString &aEmailId, const QString &aFromAddress,
                              const QStringList &aRecipients)
{
    TJmapJson rcpt = TJmapJson::array();
    for (const QString &r : aRecipients)
        rcpt.push_back({{"email", S(r)}});
    // The envelope states the SMTP sender and recipients explicitly, so only aRecipients receive
    // the message whatever the headers say.
    TJmapJson submission = {{"identityId", S(aIdentityId)},
                            {"emailId", S(aEmailId)},
                            {"envelope", {{"mailFrom", {{"email", S(aFromAddress)}}}, {"rcptTo", std::move(rcpt)}}}};
    TJmapJson args = MailArgs();
    args["create"] = {{"sub0", std::move(submission)}};
    // The #sub0 key refers to the submission created in this call; once it succeeds, the server
    // applies this patch to the sent email and removes its $draft keyword.
    args["onSuccessUpdateEmail"] = {{"#sub0", {{"keywords/$draft", nullptr}}}};
    RunSet(QStringLiteral("EmailSubmission/set"), std::move(args), QStringLiteral("sub0"));
}

QString TJmapClient::ImportEmail(const QString &aBlobId, const QString &aMailboxId, const QStringList &aKeywords,
                                 const QString &aReceivedAt)
{
    TJmapJson keywords = TJmapJson::object();
    // Empty keyword names are skipped; duplicate names collapse into one key.
    for (const QString &k : aKeywords)
        if (!k.isEmpty())
            keywords[S(k)] = true;
    TJmapJson email = TJmapJson::object();
    email["blobId"] = S(aBlobId);
    email["mailboxIds"] = {{S(aMailboxId), true}};
    email["keywords"] = std::move(keywords);
    // receivedAt is sent only when given; otherwise it is left to the server.
    if (!aReceivedAt.isEmpty())
        email["receivedAt"] = S(aReceivedAt);
    TJmapJson args = MailArgs();
    args["emails"] = {{"i0", std::move(email)}};
    return RunSet(QStringLiteral("Email/import"), std::move(args), QStringLiteral("i0"));
}

QString TJmapClient::CreateMailbox(const QString &aName, const QString &aParentId)
{
    TJmapJson mailbox = TJmapJson::object();
    mailbox["name"] = S(aName);
    // An empty parent id becomes JSON null, which places the mailbox at the top level.
    mailbox["parentId"] = aParentId.isEmpty() ? TJmapJson(nullptr) : TJmapJson(S(aParentId));
    TJmapJson args = MailArgs();
    args["create"] = {{"m0", std::move(mailbox)}};
    return RunSet(QStringLiteral("Mailbox/set"), std::move(args), QStringLiteral("m0"));
}

void TJmapClient::RenameMailbox(const QString &aId, const QString &aNewName, const QString &aNewParentId)
{
    TJmapJson patch = TJmapJson::object();
    patch["name"] = S(aNewName);
    // parentId is always sent, so an empty aNewParentId moves the mailbox to the top level even
    // when only the name changes.
    patch["parentId"] = aNewParentId.isEmpty() ? TJmapJson(nullptr) : TJmapJson(S(aNewParentId));
    TJmapJson args = MailArgs();
    args["update"] = TJmapJson::object();
    args["update"][S(aId)] = std::move(patch);
    RunSet(QStringLiteral("Mailbox/set"), std::move(args), {});
}

void TJmapClient::DestroyMailbox(const QString &aId)
{
    TJmapJson args = MailArgs();
    args["destroy"] = TJmapJson::array({S(aId)});
    // With this flag the server removes the emails from the mailbox and destroys those in no other
    // mailbox; without it a non-empty mailbox is refused.
    args["onDestroyRemoveEmails"] = true;
    RunSet(QStringLiteral("Mailbox/set"), std::move(args), {});
}
