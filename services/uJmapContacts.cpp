// TJmapClient: contact cards (JMAP for Contacts with JSContact cards).

#include "uJmapClient.h"
#include "uJmapJson.h"

#include <QUuid>

using namespace jmapjson;

namespace {

// Capability URI tested by HasContacts; every public contact operation calls RequireContacts
// first, so a server that does not announce it fails before any request is sent.
const QString kContactsCap = QStringLiteral("urn:ietf:params:jmap:contacts");
// Ids asked per ContactCard/query page in ListCards.
constexpr int kQueryPage = 500;
// Ids sent per ContactCard/get call when ListCards fetches the cards.
constexpr int kGetBatch = 100;
// ListCards stops paging once its position reaches this, so with full 500-id pages at most 40
// queries are made.
constexpr int kMaxIds = 20000;

// Flattens one JSContact card; "kind" is compared case-insensitively, so "Group" also marks a
// group.
TJmapContact ReadCard(const TJmapJson &aCard)
{
    TJmapContact c;
    c.Id = JsonMemberText(&aCard, QStringLiteral("id"));
    c.Uid = JsonMemberText(&aCard, QStringLiteral("uid"));
    c.IsGroup = JsonMemberText(&aCard, QStringLiteral("kind")).compare(QStringLiteral("group"), Qt::CaseInsensitive) == 0;
    // The keys of "members" are the uids and their values are ignored: {"u1":true,"u2":true} gives
    // "u1;u2", joined with a bare ';' unlike the "; " of the other fields.
    if (const TJmapJson *members = ObjectMember(aCard, "members")) {
        QStringList uids;
        for (auto it = members->begin(); it != members->end(); ++it)
            uids.append(QString::fromStdString(it.key()));
        c.MemberUids = uids.join(QLatin1Char(';'));
    }
    const TJmapJson *name = ObjectMember(aCard, "name");
    c.Name = JsonMemberText(name, QStringLiteral("full"));
    // The name falls back from name.full to the non-empty component values joined by spaces:
    // components [{"value":"Ada"},{"value":"Lovelace"}] without "full" give "Ada Lovelace".
    if (c.Name.isEmpty() && name) {
        QStringList parts;
        if (const TJmapJson *components = ArrayMember(*name, "components"))
            for (const auto &component : *components)
                if (component.is_object()) {
                    const QString value = JsonMemberText(&component, QStringLiteral("value"));
                    if (!value.isEmpty())
                        parts.append(value);
                }
        c.Name = parts.join(QLatin1Char(' '));
    }
    // Last fallback: a top-level "fullName" member of the card.
    if (c.Name.isEmpty())
        c.Name = JsonMemberText(&aCard, QStringLiteral("fullName"));
    // Emails take "address" and then "email", phones take "number" and then "phone"; organizations
    // and titles only read "name".
    c.Emails = JoinCardEntries(ObjectMember(aCard, "emails"), QStringLiteral("address"), QStringLiteral("email"));
    c.Phone = JoinCardEntries(ObjectMember(aCard, "phones"), QStringLiteral("number"), QStringLiteral("phone"));
    c.Company = JoinCardEntries(ObjectMember(aCard, "organizations"), QStringLiteral("name"));
    c.JobTitle = JoinCardEntries(ObjectMember(aCard, "titles"), QStringLiteral("name"));
    return c;
}

// Gives "urn:uuid:" followed by a fresh lower-case UUID without braces; a new one is made for each
// created card.
QString NewCardUid()
{
    return QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

// Non-object entries and entries with no text are skipped, and the separator only goes between
// kept texts: {"a":{"address":"x"},"b":{},"c":{"email":"y"}} gives "x; y".
QString JoinCardEntries(const TJmapJson *aMap, const QString &aKey, const QString &aAltKey)
{
    QString out;
    if (!aMap || !aMap->is_object())
        return out;
    for (auto it = aMap->begin(); it != aMap->end(); ++it) {
        if (!it->is_object())
            continue;
        QString text = JsonMemberText(&*it, aKey);
        if (text.isEmpty() && !aAltKey.isEmpty())
            text = JsonMemberText(&*it, aAltKey);
        if (text.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QStringLiteral("; ");
        out += text;
    }
    return out;
}

// Keys count only the kept items: "a@x; ; b@y" gives k1 for a@x and k2 for b@y, and an empty list
// gives {}.
TJmapJson BuildCardEntries(const QString &aList, const QString &aValueKey, const QString &aTypeName)
{
    TJmapJson out = TJmapJson::object();
    int n = 0;
    for (const QString &raw : aList.split(QLatin1Char(';'))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        ++n;
        TJmapJson entry = TJmapJson::object();
        entry["@type"] = S(aTypeName);
        entry[S(aValueKey)] = S(item);
        out[S(QStringLiteral("k%1").arg(n))] = std::move(entry);
    }
    return out;
}

// Empty uids are dropped and a repeated uid collapses into one key.
TJmapJson BuildMembersMap(const QStringList &aUids)
{
    TJmapJson out = TJmapJson::object();
    for (const QString &uid : aUids)
        if (!uid.isEmpty())
            out[S(uid)] = true;
    return out;
}

bool TJmapClient::HasContacts() const
{
    return HasCapability(kContactsCap);
}

void TJmapClient::RequireContacts() const
{
    if (!HasContacts())
        throw EJmapError(
            QStringLiteral("Ce serveur n'annonce pas les contacts JMAP (urn:ietf:params:jmap:contacts)."));
}

// Asks ContactCard/get for an empty id list, so only the state comes back; empty text when the
// response has no "state".
QString TJmapClient::ContactsState()
{
    RequireContacts();
    TJmapJson args = ContactArgs();
    args["ids"] = TJmapJson::array();
    const TJmapJson responses = Call(OneCall("ContactCard/get", std::move(args), "cs0"));
    return JsonMemberText(&FindResponse(responses, QStringLiteral("cs0")), QStringLiteral("state"));
}

// Collects ids page by page with ContactCard/query, then fetches the cards in batches with
// ContactCard/get.
QList<TJmapContact> TJmapClient::ListCards()
{
    RequireContacts();
    QStringList ids;
    int position = 0;
    for (;;) {
        TJmapJson args = ContactArgs();
        args["position"] = position;
        args["limit"] = kQueryPage;
        args["calculateTotal"] = true;
        const TJmapJson responses = Call(OneCall("ContactCard/query", std::move(args), "cq0"));
        const TJmapJson &result = FindResponse(responses, QStringLiteral("cq0"));
        // With a total of 1200 and full pages, the pages bring 500, 500 and 200 ids, and the
        // position reaches 1200 and ends the loop.
        const int total = IntMember(result, "total");
        int received = 0;
        if (const TJmapJson *list = ArrayMember(result, "ids"))
            for (const auto &id : *list) {
                ids.append(ValueText(id));
                ++received;
            }
        position += received;
        // An empty page also ends the loop, so a server whose total stays above what it returns
        // cannot keep the loop going.
        if (received == 0 || position >= total || position >= kMaxIds)
            break;
    }

    QList<TJmapContact> out;
    // Batches start at 0, 100, 200 and so on: 1200 ids take 12 ContactCard/get calls.
    for (qsizetype from = 0; from < ids.size(); from += kGetBatch) {
        TJmapJson args = ContactArgs();
        TJmapJson batch = TJmapJson::array();
        for (const QString &id : ids.mid(from, kGetBatch))
            batch.push_back(S(id));
        args["ids"] = std::move(batch);
        const TJmapJson responses = Call(OneCall("ContactCard/get", std::move(args), "cg0"));
        const TJmapJson &result = FindResponse(responses, QStringLiteral("cg0"));
        if (const TJmapJson *list = ArrayMember(result, "list"))
            for (const auto &card : *list) {
                if (!card.is_object())
                    continue;
                TJmapContact contact = ReadCard(card);
                // Cards without an id are left out of the result.
                if (!contact.Id.isEmpty())
                    out.append(contact);
            }
    }
    return out;
}

// Groups are filtered out here in the client, so this costs the same requests as ListCards.
QList<TJmapContact> TJmapClient::ListContacts()
{
    QList<TJmapContact> out;
    for (const TJmapContact &card : ListCards())
        if (!card.IsGroup)
            out.append(card);
    return out;
}

// Returns the id of the first book whose isDefault is true, else the first object book's non-empty
// id, else empty; callers have already called RequireContacts.
QString TJmapClient::DefaultAddressBookId()
{
    const TJmapJson responses = Call(OneCall("AddressBook/get", ContactArgs(), "ab0"));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("ab0"));
    QString fallback;
    if (const TJmapJson *list = ArrayMember(result, "list"))
        for (const auto &book : *list) {
            if (!book.is_object())
                continue;
            const QString id = JsonMemberText(&book, QStringLiteral("id"));
            if (fallback.isEmpty())
                fallback = id;
            // Only a JSON boolean true counts; a string "true" does not.
            if (const TJmapJson *isDefault = Member(book, "isDefault"); isDefault && isDefault->is_boolean()
                                                                      && isDefault->get<bool>())
                return id;
        }
    return fallback;
}

QString TJmapClient::CreateContact(const QString &aName, const QString &aEmail, const QString &aPhone)
{
    RequireContacts();
    const QString book = DefaultAddressBookId();
    TJmapJson card = TJmapJson::object();
    card["@type"] = "Card";
    card["version"] = "1.0";
    card["kind"] = "individual";
    card["uid"] = S(NewCardUid());
    // addressBookIds is left out when no address book id was found.
    if (!book.isEmpty())
        card["addressBookIds"] = {{S(book), true}};
    card["name"] = {{"full", S(aName)}};
    // Blank email or phone fields are left out; otherwise each ';'-separated item becomes one
    // entry.
    if (!aEmail.trimmed().isEmpty())
        card["emails"] = BuildCardEntries(aEmail, QStringLiteral("address"), QStringLiteral("EmailAddress"));
    if (!aPhone.trimmed().isEmpty())
        card["phones"] = BuildCardEntries(aPhone, QStringLiteral("number"), QStringLiteral("Phone"));
    TJmapJson args = ContactArgs();
    args["create"] = {{"c0", std::move(card)}};
    // The creation id given to RunSet matches the "c0" key of the create map, and RunSet's result
    // is returned.
    return RunSet(QStringLiteral("ContactCard/set"), std::move(args), QStringLiteral("c0"));
}

void TJmapClient::UpdateContact(const QString &aId, const QString &aName, const QString &aEmail,
                                const QString &aPhone)
{
    RequireContacts();
    TJmapJson patch = TJmapJson::object();
    // name.full is always overwritten, and a blank email or phone is sent as null, so a blank
    // field clears the property instead of leaving it as it was.
    patch["name"] = {{"full", S(aName)}};
    patch["emails"] = aEmail.trimmed().isEmpty()
                          ? TJmapJson(nullptr)
                          : BuildCardEntries(aEmail, QStringLiteral("address"), QStringLiteral("EmailAddress"));
    patch["phones"] = aPhone.trimmed().isEmpty()
                          ? TJmapJson(nullptr)
                          : BuildCardEntries(aPhone, QStringLiteral("number"), QStringLiteral("Phone"));
    TJmapJson args = ContactArgs();
    args["update"] = TJmapJson::object();
    // The patch is keyed by the card id; RunSet gets an empty creation id because nothing is
    // created.
    args["update"][S(aId)] = std::move(patch);
    RunSet(QStringLiteral("ContactCard/set"), std::move(args), {});
}

void TJmapClient::DestroyContact(const QString &aId)
{
    RequireContacts();
    TJmapJson args = ContactArgs();
    // A destroy list that holds the one id.
    args["destroy"] = TJmapJson::array({S(aId)});
    RunSet(QStringLiteral("ContactCard/set"), std::move(args), {});
}

// Built like CreateContact, but with kind "group", a members map instead of emails and phones, and
// the creation id "g0".
QString TJmapClient::CreateGroup(const QString &aName, const QStringList &aMemberUids)
{
    RequireContacts();
    const QString book = DefaultAddressBookId();
    TJmapJson card = TJmapJson::object();
    card["@type"] = "Card";
    card["version"] = "1.0";
    card["kind"] = "group";
    card["uid"] = S(NewCardUid());
    if (!book.isEmpty())
        card["addressBookIds"] = {{S(book), true}};
    card["name"] = {{"full", S(aName)}};
    // The members map is always sent, as {} when no uid is given.
    card["members"] = BuildMembersMap(aMemberUids);
    TJmapJson args = ContactArgs();
    args["create"] = {{"g0", std::move(card)}};
    return RunSet(QStringLiteral("ContactCard/set"), std::move(args), QStringLiteral("g0"));
}

void TJmapClient::UpdateGroup(const QString &aId, const QString &aName, const QStringList &aMemberUids)
{
    RequireContacts();
    TJmapJson patch = TJmapJson::object();
    patch["name"] = {{"full", S(aName)}};
    // The whole members map is replaced, so any uid missing from aMemberUids leaves the group; an
    // empty list empties it.
    patch["members"] = BuildMembersMap(aMemberUids);
    TJmapJson args = ContactArgs();
    args["update"] = TJmapJson::object();
    args["update"][S(aId)] = std::move(patch);
    RunSet(QStringLiteral("ContactCard/set"), std::move(args), {});
}
