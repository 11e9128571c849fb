// EWS message lists and reading, message changes and MIME import.

#include "EwsClient.h"

#include "EwsRequestText.h"

namespace {

// Only "true" in any letter case counts; "1", "false" and empty text are false.
bool IsTrueText(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Text of the message's own element (a direct child): the attachments listed
// inside a message carry elements of the same names (t:Size, t:Name) that
// must not be taken for the message's.
QString OwnText(const QDomNode &message, const QString &name, const QString &def)
{
    const QDomNode node = FindXmlChild(message, name);
    return node.isNull() ? def : node.toElement().text();
}

// The header fields a message list and a single message share.
TEwsMessageHeader ReadHeader(const QDomNode &message, const QString &defaultId, const QString &defaultChangeKey)
{
    TEwsMessageHeader h;
    // The item id may be anywhere below the message. When it or an attribute is missing the given
    // defaults are used: GetMessageBody passes the requested id and change key, and FindMessages
    // passes empty strings.
    const QDomNode itemId = FindXmlNode(message, QStringLiteral("t:ItemId"));
    h.Id = XmlAttrText(itemId, QStringLiteral("Id"), defaultId);
    h.ChangeKey = XmlAttrText(itemId, QStringLiteral("ChangeKey"), defaultChangeKey);
    h.Subject = OwnText(message, QStringLiteral("t:Subject"), QStringLiteral("(sans objet)"));
    h.ReceivedDateTime = OwnText(message, QStringLiteral("t:DateTimeReceived"), QString());
    h.HasAttachments = IsTrueText(OwnText(message, QStringLiteral("t:HasAttachments"), QStringLiteral("false")));
    // A message whose answer lacks IsRead counts as read, and one lacking HasAttachments as having
    // none.
    h.IsRead = IsTrueText(OwnText(message, QStringLiteral("t:IsRead"), QStringLiteral("true")));
    bool ok = false;
    // Text that is not a whole number or overflows qint64 leaves ok false and the size 0; "2048"
    // gives 2048.
    const qint64 size = OwnText(message, QStringLiteral("t:Size"), QStringLiteral("0")).toLongLong(&ok);
    h.Size = ok ? size : 0;
    // Only a direct t:From is used; its name and address are searched anywhere below it.
    const QDomNode from = FindXmlChild(message, QStringLiteral("t:From"));
    if (!from.isNull()) {
        h.FromName = XmlNodeText(from, QStringLiteral("t:Name"), QString());
        h.FromAddress = XmlNodeText(from, QStringLiteral("t:EmailAddress"), QString());
    }
    // Fallback order is sender name, then sender address, then placeholder; a From with only "a@x"
    // gives FromName "a@x".
    if (h.FromName.isEmpty())
        h.FromName = h.FromAddress.isEmpty() ? QStringLiteral("(inconnu)") : h.FromAddress;
    return h;
}

// Takes every element named kind anywhere below message, in document order, and skips those
// without a t:AttachmentId. A missing name or content type gets a placeholder, a missing IsInline
// is false and a missing ContentId is empty.
void AppendAttachments(const QDomNode &message, const QString &kind, QList<TEwsAttachmentInfo> &out)
{
    QList<QDomNode> nodes;
    CollectXmlNodes(message, kind, nodes);
    for (const QDomNode &node : nodes) {
        const QDomNode attachmentId = FindXmlNode(node, QStringLiteral("t:AttachmentId"));
        if (attachmentId.isNull())
            continue;
        TEwsAttachmentInfo a;
        a.Id = XmlAttrText(attachmentId, QStringLiteral("Id"), QString());
        a.Name = XmlNodeText(node, QStringLiteral("t:Name"), QStringLiteral("(sans nom)"));
        a.ContentType = XmlNodeText(node, QStringLiteral("t:ContentType"), QStringLiteral("application/octet-stream"));
        a.IsInline = IsTrueText(XmlNodeText(node, QStringLiteral("t:IsInline"), QStringLiteral("false")));
        a.ContentId = XmlNodeText(node, QStringLiteral("t:ContentId"), QString());
        out.append(a);
    }
}

// Base64 text of the first element of that name, or an empty array when the
// element is missing or holds no text.
QByteArray Base64Content(const QDomDocument &doc, const QString &name, bool &found)
{
    const QDomNode node = FindXmlNode(doc, name);
    const QString text = node.isNull() ? QString() : node.toElement().text();
    // A present but empty element counts as missing, so zero-byte content makes the callers raise.
    found = !text.isEmpty();
    return found ? QByteArray::fromBase64(text.toLatin1()) : QByteArray();
}

// Builds an UpdateItem that saves without sending and overwrites on conflict, setting one field.
// fieldUri is inserted unescaped and callers pass fixed literals; messageValue is XML placed
// inside t:Message, already escaped by the caller.
QString UpdateItemBody(const QString &itemRef, const QString &fieldUri, const QString &messageValue)
{
    return EwsOp(QStringLiteral("UpdateItem"),
                 QStringLiteral(" MessageDisposition=\"SaveOnly\" ConflictResolution=\"AlwaysOverwrite\"")) +
           QStringLiteral("<ItemChanges><t:ItemChange>") + itemRef +
           QStringLiteral("<t:Updates><t:SetItemField><t:FieldURI FieldURI=\"") + fieldUri +
           QStringLiteral("\" /><t:Message>") + messageValue +
           QStringLiteral("</t:Message></t:SetItemField></t:Updates></t:ItemChange></ItemChanges></UpdateItem>");
}

} // namespace

// Both attributes are always written and escaped; item operations here and in the
// distribution-list code reference their item this way.
QString EwsItemRef(const QString &itemId, const QString &changeKey)
{
    return QStringLiteral("<t:ItemId Id=\"%1\" ChangeKey=\"%2\" />")
        .arg(EwsXmlEscape(itemId), EwsXmlEscape(changeKey));
}

// Collects t:Mailbox elements at any depth and keeps only their addresses, dropping names;
// mailboxes with addresses "a@x" and none give "a@x".
QString RecipientAddressesText(const QDomNode &node)
{
    QList<QDomNode> mailboxes;
    CollectXmlNodes(node, QStringLiteral("t:Mailbox"), mailboxes);
    QStringList addresses;
    for (const QDomNode &mailbox : mailboxes) {
        const QString address = XmlNodeText(mailbox, QStringLiteral("t:EmailAddress"), QString());
        if (!address.isEmpty())
            addresses.append(address);
    }
    return addresses.join(QStringLiteral("; "));
}

// Strings "Red", "" and "Blue" give "Red; Blue".
QString CategoryStringsText(const QDomNode &node)
{
    QList<QDomNode> strings;
    CollectXmlNodes(node, QStringLiteral("t:String"), strings);
    QStringList names;
    for (const QDomNode &s : strings) {
        const QString text = s.toElement().text();
        if (!text.isEmpty())
            names.append(text);
    }
    return names.join(QStringLiteral("; "));
}

// ---- lists and reading ----

QList<TEwsMessageHeader> TEwsClient::FindMessages(const QString &mailbox, const QString &folderId,
                                                  const QString &changeKey, int offset, int maxCount,
                                                  int &totalCount, const QString &queryString)
{
    // Reset before any exchange, so a raised error leaves the caller's count at 0.
    totalCount = 0;
    // IdOnly plus the listed fields: recipients and categories are not asked for, so those header
    // fields stay empty in list results. The view counts from the newest message: offset 50 and
    // maxCount 50 give the 51st to 100th newest.
    QString body = EwsOp(QStringLiteral("FindItem"), QStringLiteral(" Traversal=\"Shallow\"")) +
                   QStringLiteral("<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
                                  "<t:FieldURI FieldURI=\"item:Subject\" />"
                                  "<t:FieldURI FieldURI=\"item:DateTimeReceived\" />"
                                  "<t:FieldURI FieldURI=\"item:HasAttachments\" />"
                                  "<t:FieldURI FieldURI=\"item:Size\" />"
                                  "<t:FieldURI FieldURI=\"message:IsRead\" />"
                                  "<t:FieldURI FieldURI=\"message:From\" />"
                                  "</t:AdditionalProperties></ItemShape>") +
                   QStringLiteral("<IndexedPageItemView MaxEntriesReturned=\"%1\" Offset=\"%2\" BasePoint=\"Beginning\" />")
                       .arg(maxCount)
                       .arg(offset) +
                   QStringLiteral("<SortOrder><t:FieldOrder Order=\"Descending\">"
                                  "<t:FieldURI FieldURI=\"item:DateTimeReceived\" />"
                                  "</t:FieldOrder></SortOrder>") +
                   QStringLiteral("<ParentFolderIds>") + FolderRefXml(folderId, changeKey) +
                   QStringLiteral("</ParentFolderIds>");
    // The search text is escaped and sent only when given; it follows ParentFolderIds.
    if (!queryString.isEmpty())
        body += QStringLiteral("<QueryString>") + EwsXmlEscape(queryString) + QStringLiteral("</QueryString>");
    body += QStringLiteral("</FindItem>");

    const QDomDocument doc = SoapRequest(mailbox, body);
    // TotalItemsInView of m:RootFolder, or 0 when the attribute is missing or not a number.
    totalCount = XmlAttrText(FindXmlNode(doc, QStringLiteral("m:RootFolder")), QStringLiteral("TotalItemsInView"),
                             QStringLiteral("0"))
                     .toInt();

    QList<QDomNode> messages;
    // Only t:Message elements are listed; items written under other element names are left out, as
    // are messages without a t:ItemId.
    CollectXmlNodes(doc, QStringLiteral("t:Message"), messages);
    QList<TEwsMessageHeader> result;
    for (const QDomNode &message : messages) {
        if (FindXmlNode(message, QStringLiteral("t:ItemId")).isNull())
            continue;
        result.append(ReadHeader(message, QString(), QString()));
    }
    return result;
}

TEwsMessageHeader TEwsClient::GetMessageBody(const QString &mailbox, const QString &itemId, const QString &changeKey,
                                             QString &bodyHtml, QList<TEwsAttachmentInfo> &attachments)
{
    // Both outputs are cleared first so a raised error leaves them empty; attachments is filled
    // only after the whole answer has been read.
    bodyHtml.clear();
    attachments.clear();
    // Asks for the body as HTML and adds attachments, read state, recipients and categories to the
    // default shape.
    const QString body = EwsOp(QStringLiteral("GetItem")) +
                         QStringLiteral("<ItemShape><t:BaseShape>Default</t:BaseShape>"
                                        "<t:BodyType>HTML</t:BodyType><t:AdditionalProperties>"
                                        "<t:FieldURI FieldURI=\"item:Attachments\" />"
                                        "<t:FieldURI FieldURI=\"message:IsRead\" />"
                                        "<t:FieldURI FieldURI=\"message:ToRecipients\" />"
                                        "<t:FieldURI FieldURI=\"message:CcRecipients\" />"
                                        "<t:FieldURI FieldURI=\"item:Categories\" />"
                                        "</t:AdditionalProperties></ItemShape>") +
                         QStringLiteral("<ItemIds>") + EwsItemRef(itemId, changeKey) +
                         QStringLiteral("</ItemIds></GetItem>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    // Only the first t:Message of the answer is read; none at all raises.
    const QDomNode message = FindXmlNode(doc, QStringLiteral("t:Message"));
    if (message.isNull())
        throw EEwsError(QStringLiteral("Réponse EWS inattendue (message introuvable)."));

    TEwsMessageHeader h = ReadHeader(message, itemId, changeKey);
    h.ToRecipients = RecipientAddressesText(FindXmlNode(message, QStringLiteral("t:ToRecipients")));
    h.CcRecipients = RecipientAddressesText(FindXmlNode(message, QStringLiteral("t:CcRecipients")));
    h.Categories = CategoryStringsText(FindXmlNode(message, QStringLiteral("t:Categories")));

    QList<TEwsAttachmentInfo> found;
    // File attachments come before item attachments in the result.
    AppendAttachments(message, QStringLiteral("t:FileAttachment"), found);
    AppendAttachments(message, QStringLiteral("t:ItemAttachment"), found);
    // The whole text of the first t:Body below the message, empty when there is none.
    bodyHtml = XmlNodeText(message, QStringLiteral("t:Body"), QString());
    attachments = found;
    return h;
}

// Fetches one attachment by id and decodes the first t:Content of the answer; missing or empty
// content raises.
QByteArray TEwsClient::DownloadAttachment(const QString &mailbox, const QString &attachmentId)
{
    const QString body = EwsOp(QStringLiteral("GetAttachment")) +
                         QStringLiteral("<AttachmentShape /><AttachmentIds><t:AttachmentId Id=\"%1\" /></AttachmentIds>")
                             .arg(EwsXmlEscape(attachmentId)) +
                         QStringLiteral("</GetAttachment>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    bool found = false;
    QByteArray content = Base64Content(doc, QStringLiteral("t:Content"), found);
    if (!found)
        throw EEwsError(QStringLiteral("Contenu de la pièce jointe introuvable dans la réponse EWS."));
    return content;
}

// Returns the decoded MIME of the item, the form CreateItemFromMime takes back; a missing or empty
// t:MimeContent raises.
QByteArray TEwsClient::GetMimeContent(const QString &mailbox, const QString &itemId, const QString &changeKey)
{
    const QString body = EwsOp(QStringLiteral("GetItem")) +
                         QStringLiteral("<ItemShape><t:BaseShape>IdOnly</t:BaseShape>"
                                        "<t:IncludeMimeContent>true</t:IncludeMimeContent></ItemShape>"
                                        "<ItemIds>") +
                         EwsItemRef(itemId, changeKey) + QStringLiteral("</ItemIds></GetItem>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    bool found = false;
    QByteArray content = Base64Content(doc, QStringLiteral("t:MimeContent"), found);
    if (!found)
        throw EEwsError(QStringLiteral("Contenu MIME introuvable dans la réponse EWS."));
    return content;
}

// ---- changes and import ----

QString TEwsClient::SetMessageRead(const QString &mailbox, const QString &itemId, const QString &changeKey, bool read)
{
    // Writes the literal true or false and returns the new change key, or the given one when the
    // answer has none.
    const QString body =
        UpdateItemBody(EwsItemRef(itemId, changeKey), QStringLiteral("message:IsRead"),
                       QStringLiteral("<t:IsRead>") + (read ? QStringLiteral("true") : QStringLiteral("false")) +
                           QStringLiteral("</t:IsRead>"));
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:ItemId")), QStringLiteral("ChangeKey"), changeKey);
}

QString TEwsClient::SetItemCategories(const QString &mailbox, const QString &itemId, const QString &changeKey,
                                      const QStringList &categories)
{
    // Each name is escaped into its own t:String; an empty list sends an empty t:Categories
    // element as the field's new value.
    QString strings;
    for (const QString &name : categories)
        strings += QStringLiteral("<t:String>") + EwsXmlEscape(name) + QStringLiteral("</t:String>");
    const QString body =
        UpdateItemBody(EwsItemRef(itemId, changeKey), QStringLiteral("item:Categories"),
                       QStringLiteral("<t:Categories>") + strings + QStringLiteral("</t:Categories>"));
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:ItemId")), QStringLiteral("ChangeKey"), changeKey);
}

// Moves the item to Deleted Items; DeleteDistributionList uses it as well.
void TEwsClient::DeleteMessage(const QString &mailbox, const QString &itemId, const QString &changeKey)
{
    const QString body = EwsOp(QStringLiteral("DeleteItem"), QStringLiteral(" DeleteType=\"MoveToDeletedItems\"")) +
                         QStringLiteral("<ItemIds>") + EwsItemRef(itemId, changeKey) +
                         QStringLiteral("</ItemIds></DeleteItem>");
    SoapRequest(mailbox, body);
}

// savedFolderXml is inserted unchanged, so it must already be a folder reference with escaped
// values, such as RealFolderXml or WellKnownFolderXml give. Returns only the new item's id, not
// its change key.
QString TEwsClient::CreateItemFromMime(const QString &mailbox, const QString &savedFolderXml,
                                       const QByteArray &mimeBytes, bool markAsRead, const QString &receivedIso)
{
    // QByteArray::toBase64 writes one unbroken line.
    const QString mime = QString::fromLatin1(mimeBytes.toBase64());
    // The first extended property is always written: 1 when markAsRead, 0 otherwise.
    QString body = EwsOp(QStringLiteral("CreateItem"), QStringLiteral(" MessageDisposition=\"SaveOnly\"")) +
                   QStringLiteral("<SavedItemFolderId>") + savedFolderXml +
                   QStringLiteral("</SavedItemFolderId><Items><t:Message><t:MimeContent>") + mime +
                   QStringLiteral("</t:MimeContent>"
                                  "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0E07\" "
                                  "PropertyType=\"Integer\" /><t:Value>") +
                   (markAsRead ? QStringLiteral("1") : QStringLiteral("0")) +
                   QStringLiteral("</t:Value></t:ExtendedProperty>");
    // The second extended property is written only for a non-empty receivedIso, which goes in
    // escaped.
    if (!receivedIso.isEmpty()) {
        body += QStringLiteral("<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0E06\" "
                               "PropertyType=\"SystemTime\" /><t:Value>") +
                EwsXmlEscape(receivedIso) + QStringLiteral("</t:Value></t:ExtendedProperty>");
    }
    body += QStringLiteral("</t:Message></Items></CreateItem>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:ItemId")), QStringLiteral("Id"), QString());
}
