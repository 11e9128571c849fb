// Graph operations on the tenant's users, a mailbox's contacts, the people
// search, the inbox rules and the automatic-reply settings.
#include "GraphClient.h"
#include "GraphRequestText.h"

using namespace GraphText;

namespace {

// The inbox's rule collection, appended after UserPath(); the single-rule operations add "/" and
// the rule id after it.
const QString kInboxRules = QStringLiteral("/mailFolders('inbox')/messageRules");

} // namespace

// ReadAllPages follows every "@odata.nextLink", so top only sets the page size and not the total.
// For example, top 100 in a tenant of 250 users takes three GETs and returns one {"value": [...]}
// holding all 250 users.
TGraphJsonPtr TGraphClient::GetUsers(int top)
{
    // Every page: a tenant has more users than one page holds.
    return ReadAllPages(QStringLiteral("/users?$select=displayName,mail,userPrincipalName,proxyAddresses&$top=") +
                        QString::number(top));
}

TGraphJsonPtr TGraphClient::GetContacts(const QString &userEmail, int top)
{
    // Only the first page is returned: top caps that page, and any "@odata.nextLink" is left in
    // the answer for the caller to follow.
    return DoJsonRequest(QStringLiteral("GET"),
                         UserPath(userEmail) + QStringLiteral("/contacts?$top=") + QString::number(top), nullptr);
}

TGraphJsonPtr TGraphClient::GetContactsDelta(const QString &userEmail)
{
    // No query options are sent. The answer carries the links that the caller follows or keeps
    // with GetRaw().
    return DoJsonRequest(QStringLiteral("GET"), UserPath(userEmail) + QStringLiteral("/contacts/delta"), nullptr);
}

void GraphContactPhones(TJson &ABody, const QStringList &APhones, bool AForUpdate)
{
    // Traced: ["a","b","c"] gives mobilePhone "a" and businessPhones ["b","c"]. ["a"] on create
    // gives only mobilePhone. [] on update gives mobilePhone null and businessPhones [].
    if (!APhones.isEmpty())
        ABody["mobilePhone"] = Str(APhones.first());
    else if (AForUpdate)
        ABody["mobilePhone"] = nullptr;
    // Starts at index 1 because the first number has already gone to "mobilePhone".
    TJson others = TJson::array();
    for (qsizetype i = 1; i < APhones.size(); ++i)
        others.push_back(Str(APhones[i]));
    // On create an empty list is left out. On update it is still written, so an update that drops
    // every extra number still sends the member.
    if (AForUpdate || !others.empty())
        ABody["businessPhones"] = std::move(others);
}

TJson GraphContactAddresses(const QStringList &AAddresses, const QString &ADisplayName)
{
    // Each entry gets the same display name. The addresses are taken as given, neither trimmed nor
    // de-duplicated, and an empty list gives [].
    TJson list = TJson::array();
    for (const QString &address : AAddresses) {
        TJson item = TJson::object();
        item["address"] = Str(address);
        item["name"] = Str(ADisplayName);
        list.push_back(std::move(item));
    }
    return list;
}

TGraphJsonPtr TGraphClient::CreateContact(const QString &userEmail, const QString &displayName,
                                          const QString &emailAddress, const QString &phone)
{
    // An empty phone becomes an empty list, so no phone member is written. The address is always
    // put in, even when it is empty.
    return CreateContact(userEmail, displayName, QStringList{emailAddress},
                         phone.isEmpty() ? QStringList() : QStringList{phone});
}

TGraphJsonPtr TGraphClient::CreateContact(const QString &userEmail, const QString &displayName,
                                          const QStringList &emailAddresses, const QStringList &phones)
{
    TJson body = TJson::object();
    body["displayName"] = Str(displayName);
    body["emailAddresses"] = GraphContactAddresses(emailAddresses, displayName);
    // AForUpdate is false here, so a phone member with no numbers is left out of the new contact
    // rather than sent as null or [].
    GraphContactPhones(body, phones, false);
    return DoJsonRequest(QStringLiteral("POST"), UserPath(userEmail) + QStringLiteral("/contacts"), &body);
}

void TGraphClient::UpdateContact(const QString &userEmail, const QString &contactId, const TJson &patchBody)
{
    // The patch body is sent exactly as the caller built it (for phones, typically with
    // GraphContactPhones(..., true)). The answer is dropped, but error statuses still raise
    // through DoJsonRequest().
    DoJsonRequest(QStringLiteral("PATCH"), UserPath(userEmail) + QStringLiteral("/contacts/") + Seg(contactId),
                  &patchBody);
}

void TGraphClient::DeleteContact(const QString &userEmail, const QString &contactId)
{
    DoJsonRequest(QStringLiteral("DELETE"), UserPath(userEmail) + QStringLiteral("/contacts/") + Seg(contactId),
                  nullptr);
}

TGraphJsonPtr TGraphClient::GetPeople(const QString &userEmail, const QString &searchTerm, int top)
{
    // Double quotes are dropped here (the message search escapes them).
    QString term = searchTerm;
    // Backslashes are doubled and double quotes removed, then the term is wrapped in quotes and
    // form-encoded. Traced: a"b\c becomes ab\\c, then "ab\\c", which is sent as %22ab%5C%5Cc%22.
    term.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    term.remove(QLatin1Char('"'));
    // The "ConsistencyLevel: eventual" header is passed as an extra header on this request only.
    return DoJsonRequest(QStringLiteral("GET"),
                         UserPath(userEmail) + QStringLiteral("/people?$search=") +
                             EncodeQueryValue(QLatin1Char('"') + term + QLatin1Char('"')) + QStringLiteral("&$top=") +
                             QString::number(top),
                         nullptr, THttpHeaders{{QStringLiteral("ConsistencyLevel"), QStringLiteral("eventual")}});
}

TGraphJsonPtr TGraphClient::GetInboxRules(const QString &userEmail)
{
    // A single request, not ReadAllPages, so only what the service returns in one answer is seen.
    return DoJsonRequest(QStringLiteral("GET"), UserPath(userEmail) + kInboxRules, nullptr);
}

TGraphJsonPtr TGraphClient::CreateInboxRule(const QString &userEmail, const TJson &body)
{
    return DoJsonRequest(QStringLiteral("POST"), UserPath(userEmail) + kInboxRules, &body);
}

TGraphJsonPtr TGraphClient::UpdateInboxRule(const QString &userEmail, const QString &ruleId, const TJson &body)
{
    return DoJsonRequest(QStringLiteral("PATCH"), UserPath(userEmail) + kInboxRules + QLatin1Char('/') + Seg(ruleId),
                         &body);
}

void TGraphClient::DeleteInboxRule(const QString &userEmail, const QString &ruleId)
{
    // The answer is dropped; a failure surfaces only as the exception raised by DoJsonRequest().
    DoJsonRequest(QStringLiteral("DELETE"), UserPath(userEmail) + kInboxRules + QLatin1Char('/') + Seg(ruleId),
                  nullptr);
}

TGraphJsonPtr TGraphClient::GetAutomaticReplies(const QString &userEmail)
{
    // $select limits the answer to the automatic-reply member of the mailbox settings.
    return DoJsonRequest(QStringLiteral("GET"),
                         UserPath(userEmail) + QStringLiteral("/mailboxSettings?$select=automaticRepliesSetting"),
                         nullptr);
}

TGraphJsonPtr TGraphClient::SetAutomaticReplies(const QString &userEmail, const TJson &body)
{
    // The caller passes only the inner settings object. It is wrapped under
    // "automaticRepliesSetting" so that no other mailbox setting is part of the PATCH.
    TJson settings = TJson::object();
    settings["automaticRepliesSetting"] = body;
    return DoJsonRequest(QStringLiteral("PATCH"), UserPath(userEmail) + QStringLiteral("/mailboxSettings"), &settings);
}
