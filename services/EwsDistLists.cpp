// EWS personal distribution lists (contact groups) of a mailbox's Contacts
// folder.

#include "EwsClient.h"

#include "EwsRequestText.h"

namespace {

// Fixed reference to the mailbox's Contacts folder. GetDistributionLists searches it and
// CreateDistributionList saves into it; it holds no caller text, so nothing in it needs escaping.
const QString kContactsFolder = QStringLiteral("<t:DistinguishedFolderId Id=\"contacts\" />");

// Reads the t:Member elements under the first t:Members below list. A member whose mailbox has no
// address is dropped; one without a name takes its address as the name, so a member with only
// EmailAddress "a@x" gives {"a@x", "a@x"}.
QList<TEwsContactRef> ReadMembers(const QDomNode &list)
{
    QList<TEwsContactRef> result;
    const QDomNode members = FindXmlNode(list, QStringLiteral("t:Members"));
    QList<QDomNode> nodes;
    CollectXmlNodes(members, QStringLiteral("t:Member"), nodes);
    for (const QDomNode &member : nodes) {
        const QDomNode mailbox = FindXmlNode(member, QStringLiteral("t:Mailbox"));
        const QString address = XmlNodeText(mailbox, QStringLiteral("t:EmailAddress"), QString());
        if (address.isEmpty())
            continue;
        const QString name = XmlNodeText(mailbox, QStringLiteral("t:Name"), QString());
        result.append({name.isEmpty() ? address : name, address});
    }
    return result;
}

} // namespace

// Member order is kept, each name and address is escaped, and the routing type is always SMTP. An
// empty list gives an empty string, so callers then send an empty t:Members element.
QString DistListMembersXml(const QList<TEwsContactRef> &members)
{
    QString out;
    for (const TEwsContactRef &m : members) {
        out += QStringLiteral("<t:Member><t:Mailbox><t:Name>") + EwsXmlEscape(m.Name) +
               QStringLiteral("</t:Name><t:EmailAddress>") + EwsXmlEscape(m.EmailAddress) +
               QStringLiteral("</t:EmailAddress><t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:Member>");
    }
    return out;
}

// Costs one exchange for the search plus one per list. The IdOnly FindItem gives ids and change
// keys, and a GetItem with AllProperties of each list gives its name and members. Any failing
// exchange raises, and the lists gathered so far are lost.
QList<TEwsDistList> TEwsClient::GetDistributionLists(const QString &mailbox)
{
    const QString findBody = EwsOp(QStringLiteral("FindItem"), QStringLiteral(" Traversal=\"Shallow\"")) +
                             QStringLiteral("<ItemShape><t:BaseShape>IdOnly</t:BaseShape></ItemShape>"
                                            "<ParentFolderIds>") +
                             kContactsFolder + QStringLiteral("</ParentFolderIds></FindItem>");
    const QDomDocument found = SoapRequest(mailbox, findBody);
    QList<QDomNode> nodes;
    CollectXmlNodes(found, QStringLiteral("t:DistributionList"), nodes);
    QList<TEwsDistList> lists;
    for (const QDomNode &node : nodes) {
        const QDomNode itemId = FindXmlNode(node, QStringLiteral("t:ItemId"));
        // Without an item id the list could not be fetched in the second phase, so it is skipped.
        if (itemId.isNull())
            continue;
        TEwsDistList list;
        list.Id = XmlAttrText(itemId, QStringLiteral("Id"), QString());
        list.ChangeKey = XmlAttrText(itemId, QStringLiteral("ChangeKey"), QString());
        // Placeholder until the second phase, which replaces it only when the GetItem answer has a
        // name.
        list.DisplayName = XmlNodeText(node, QStringLiteral("t:DisplayName"), QStringLiteral("(sans nom)"));
        lists.append(list);
    }

    for (TEwsDistList &list : lists) {
        const QString getBody = EwsOp(QStringLiteral("GetItem")) +
                                QStringLiteral("<ItemShape><t:BaseShape>AllProperties</t:BaseShape></ItemShape>"
                                               "<ItemIds>") +
                                EwsItemRef(list.Id, list.ChangeKey) + QStringLiteral("</ItemIds></GetItem>");
        const QDomDocument doc = SoapRequest(mailbox, getBody);
        const QDomNode full = FindXmlNode(doc, QStringLiteral("t:DistributionList"));
        // An answer without the list keeps the entry with its first name and no members rather
        // than raising.
        if (full.isNull())
            continue;
        list.DisplayName = XmlNodeText(full, QStringLiteral("t:DisplayName"), list.DisplayName);
        list.Members = ReadMembers(full);
    }
    return lists;
}

// Returns the new list's Id, empty when the answer carries no t:ItemId. The change key is not
// returned, so an update needs the list read again first.
QString TEwsClient::CreateDistributionList(const QString &mailbox, const QString &displayName,
                                           const QList<TEwsContactRef> &members)
{
    const QString body = EwsOp(QStringLiteral("CreateItem")) + QStringLiteral("<SavedItemFolderId>") +
                         kContactsFolder +
                         QStringLiteral("</SavedItemFolderId><Items><t:DistributionList><t:DisplayName>") +
                         EwsXmlEscape(displayName) + QStringLiteral("</t:DisplayName><t:Members>") +
                         DistListMembersXml(members) +
                         QStringLiteral("</t:Members></t:DistributionList></Items></CreateItem>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:ItemId")), QStringLiteral("Id"), QString());
}

// Replaces both the display name and the whole member list in one UpdateItem, so members left out
// of members are removed, overwriting on conflict. Returns the new change key, or the given one
// when the answer has none.
QString TEwsClient::UpdateDistributionList(const QString &mailbox, const QString &itemId, const QString &changeKey,
                                           const QString &displayName, const QList<TEwsContactRef> &members)
{
    const QString body =
        EwsOp(QStringLiteral("UpdateItem"), QStringLiteral(" ConflictResolution=\"AlwaysOverwrite\"")) +
        QStringLiteral("<ItemChanges><t:ItemChange>") + EwsItemRef(itemId, changeKey) +
        QStringLiteral("<t:Updates>"
                       "<t:SetItemField><t:FieldURI FieldURI=\"contacts:DisplayName\" />"
                       "<t:DistributionList><t:DisplayName>") +
        EwsXmlEscape(displayName) +
        QStringLiteral("</t:DisplayName></t:DistributionList></t:SetItemField>"
                       "<t:SetItemField><t:FieldURI FieldURI=\"distributionlist:Members\" />"
                       "<t:DistributionList><t:Members>") +
        DistListMembersXml(members) +
        QStringLiteral("</t:Members></t:DistributionList></t:SetItemField>"
                       "</t:Updates></t:ItemChange></ItemChanges></UpdateItem>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:ItemId")), QStringLiteral("ChangeKey"), changeKey);
}

// Same DeleteItem as a message: the list is moved to Deleted Items.
void TEwsClient::DeleteDistributionList(const QString &mailbox, const QString &itemId, const QString &changeKey)
{
    DeleteMessage(mailbox, itemId, changeKey);
}

// Concatenates the members of every list in list order; an address found in several lists appears
// once per list.
QList<TEwsContactRef> TEwsClient::GetPersonalDistributionListMembers(const QString &mailbox)
{
    QList<TEwsContactRef> result;
    for (const TEwsDistList &list : GetDistributionLists(mailbox))
        result += list.Members;
    return result;
}
