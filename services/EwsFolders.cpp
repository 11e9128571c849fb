// EWS folder operations: list, create, rename, delete, find by path, and the
// folder references other requests embed.

#include "EwsClient.h"

#include "EwsRequestText.h"

namespace {

// Id and change key come from the given t:FolderId node. A missing name gives the placeholder, and
// a missing or non-numeric count gives 0 through toInt, e.g. "12" gives 12 and "abc" gives 0.
TEwsFolder FolderFromNode(const QDomNode &folder, const QDomNode &folderId)
{
    TEwsFolder f;
    f.Id = XmlAttrText(folderId, QStringLiteral("Id"), QString());
    f.ChangeKey = XmlAttrText(folderId, QStringLiteral("ChangeKey"), QString());
    f.DisplayName = XmlNodeText(folder, QStringLiteral("t:DisplayName"), QStringLiteral("(sans nom)"));
    f.ChildFolderCount = XmlNodeText(folder, QStringLiteral("t:ChildFolderCount"), QStringLiteral("0")).toInt();
    f.UnreadCount = XmlNodeText(folder, QStringLiteral("t:UnreadCount"), QStringLiteral("0")).toInt();
    f.TotalCount = XmlNodeText(folder, QStringLiteral("t:TotalCount"), QStringLiteral("0")).toInt();
    return f;
}

// Shallow traversal lists only the direct children of the parent. parentRef is inserted unchanged,
// so it must already be reference XML with its values escaped, as FolderRefXml and RealFolderXml
// produce.
QString FindFolderBody(const QString &parentRef)
{
    return EwsOp(QStringLiteral("FindFolder"), QStringLiteral(" Traversal=\"Shallow\"")) +
           QStringLiteral("<FolderShape><t:BaseShape>Default</t:BaseShape></FolderShape>"
                          "<ParentFolderIds>") +
           parentRef + QStringLiteral("</ParentFolderIds></FindFolder>");
}

// Case-insensitive for ASCII letters only: accented letters must match exactly.
bool AsciiEqualsIgnoreCase(const QString &a, const QString &b)
{
    // Lengths are compared in UTF-16 units first; a difference there already rules out a match.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // Adding 32 maps 'A'..'Z' (65..90) onto 'a'..'z' (97..122) and any other unit is left
        // alone, so "INBOX" equals "inbox" but "É" (0xC9) does not equal "é" (0xE9).
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// Picks one of three forms. An empty id means the archive root whatever the change key; an id
// alone gives t:FolderId without ChangeKey; an id with a change key gives the full RealFolderXml
// form.
QString FolderRefXml(const QString &folderId, const QString &changeKey)
{
    if (folderId.isEmpty())
        return QStringLiteral("<t:DistinguishedFolderId Id=\"archivemsgfolderroot\" />");
    if (changeKey.isEmpty())
        return QStringLiteral("<t:FolderId Id=\"%1\" />").arg(EwsXmlEscape(folderId));
    return TEwsClient::RealFolderXml(folderId, changeKey);
}

// Always writes both attributes, an empty change key as ChangeKey="". RenameFolder and
// DeleteFolder use this form directly, unlike the folder listing, which goes through FolderRefXml.
QString TEwsClient::RealFolderXml(const QString &folderId, const QString &changeKey)
{
    return QStringLiteral("<t:FolderId Id=\"%1\" ChangeKey=\"%2\" />")
        .arg(EwsXmlEscape(folderId), EwsXmlEscape(changeKey));
}

// The name is escaped but not checked against any list of known folder names.
QString TEwsClient::WellKnownFolderXml(const QString &wellKnownName)
{
    return QStringLiteral("<t:DistinguishedFolderId Id=\"%1\" />").arg(EwsXmlEscape(wellKnownName));
}

// One FindFolder exchange. Only elements named t:Folder are read, so child folders the answer
// writes under another element name are left out, as are folders without a t:FolderId.
QList<TEwsFolder> TEwsClient::GetChildFolders(const QString &mailbox, const QString &parentFolderId,
                                              const QString &parentChangeKey)
{
    const QDomDocument doc = SoapRequest(mailbox, FindFolderBody(FolderRefXml(parentFolderId, parentChangeKey)));
    QList<QDomNode> nodes;
    CollectXmlNodes(doc, QStringLiteral("t:Folder"), nodes);
    QList<TEwsFolder> result;
    for (const QDomNode &node : nodes) {
        const QDomNode folderId = FindXmlNode(node, QStringLiteral("t:FolderId"));
        if (folderId.isNull())
            continue;
        result.append(FolderFromNode(node, folderId));
    }
    return result;
}

QList<TEwsFolder> TEwsClient::GetChildFoldersFromThread(const QString &mailbox, const QString &parentFolderId,
                                                        const QString &parentChangeKey)
{
    // The XML reader needs no per-thread set-up here: a worker thread may
    // call any operation directly. Kept as the entry worker threads use.
    return GetChildFolders(mailbox, parentFolderId, parentChangeKey);
}

// The result's name is the one requested, not read back, and its counts stay 0. A t:Folder without
// a t:FolderId gives an empty id and change key without raising.
TEwsFolder TEwsClient::CreateFolder(const QString &mailbox, const QString &parentFolderId,
                                    const QString &parentChangeKey, const QString &displayName)
{
    const QString body = EwsOp(QStringLiteral("CreateFolder")) + QStringLiteral("<ParentFolderId>") +
                         FolderRefXml(parentFolderId, parentChangeKey) +
                         QStringLiteral("</ParentFolderId><Folders><t:Folder><t:DisplayName>") +
                         EwsXmlEscape(displayName) +
                         QStringLiteral("</t:DisplayName></t:Folder></Folders></CreateFolder>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    const QDomNode folder = FindXmlNode(doc, QStringLiteral("t:Folder"));
    if (folder.isNull())
        throw EEwsError(QStringLiteral("Réponse EWS inattendue (dossier créé introuvable dans la réponse)."));
    const QDomNode folderId = FindXmlNode(folder, QStringLiteral("t:FolderId"));
    TEwsFolder result;
    result.Id = XmlAttrText(folderId, QStringLiteral("Id"), QString());
    result.ChangeKey = XmlAttrText(folderId, QStringLiteral("ChangeKey"), QString());
    result.DisplayName = displayName;
    return result;
}

// Needs the folder's current change key; returns the new one from the answer, or the given one
// when the answer carries none.
QString TEwsClient::RenameFolder(const QString &mailbox, const QString &folderId, const QString &changeKey,
                                 const QString &newDisplayName)
{
    const QString body = EwsOp(QStringLiteral("UpdateFolder")) +
                         QStringLiteral("<FolderChanges><t:FolderChange>") + RealFolderXml(folderId, changeKey) +
                         QStringLiteral("<t:Updates><t:SetFolderField>"
                                        "<t:FieldURI FieldURI=\"folder:DisplayName\" />"
                                        "<t:Folder><t:DisplayName>") +
                         EwsXmlEscape(newDisplayName) +
                         QStringLiteral("</t:DisplayName></t:Folder></t:SetFolderField></t:Updates>"
                                        "</t:FolderChange></FolderChanges></UpdateFolder>");
    const QDomDocument doc = SoapRequest(mailbox, body);
    return XmlAttrText(FindXmlNode(doc, QStringLiteral("t:FolderId")), QStringLiteral("ChangeKey"), changeKey);
}

// Moves the folder to Deleted Items; SoapRequest's answer checks are the only result.
void TEwsClient::DeleteFolder(const QString &mailbox, const QString &folderId, const QString &changeKey)
{
    const QString body = EwsOp(QStringLiteral("DeleteFolder"), QStringLiteral(" DeleteType=\"MoveToDeletedItems\"")) +
                         QStringLiteral("<FolderIds>") + RealFolderXml(folderId, changeKey) +
                         QStringLiteral("</FolderIds></DeleteFolder>");
    SoapRequest(mailbox, body);
}

// Starts at msgfolderroot, the primary mailbox's top, not the archive root FolderRefXml uses for
// an empty id, and spends one FindFolder per path element. At each level the first child whose
// name matches wins. For {"Inbox", "Projets"}: list the top, take "inbox", list its children, take
// "projets". An empty path sends nothing and returns an empty id.
TEwsFolder TEwsClient::ResolveFolderIdByPath(const QString &mailbox, const QStringList &path)
{
    QString currentId;
    QString currentChangeKey;
    for (const QString &element : path) {
        const QString parentRef = currentId.isEmpty()
                                      ? QStringLiteral("<t:DistinguishedFolderId Id=\"msgfolderroot\" />")
                                      : RealFolderXml(currentId, currentChangeKey);
        const QDomDocument doc = SoapRequest(mailbox, FindFolderBody(parentRef));
        QList<QDomNode> nodes;
        CollectXmlNodes(doc, QStringLiteral("t:Folder"), nodes);
        bool found = false;
        for (const QDomNode &node : nodes) {
            const QDomNode folderId = FindXmlNode(node, QStringLiteral("t:FolderId"));
            if (folderId.isNull())
                continue;
            const QDomNode name = FindXmlNode(node, QStringLiteral("t:DisplayName"));
            // The whole text of t:DisplayName is compared, ignoring case for ASCII letters only; a
            // folder without a name never matches.
            if (name.isNull() || !AsciiEqualsIgnoreCase(name.toElement().text(), element))
                continue;
            currentId = XmlAttrText(folderId, QStringLiteral("Id"), QString());
            currentChangeKey = XmlAttrText(folderId, QStringLiteral("ChangeKey"), QString());
            found = true;
            break;
        }
        // The error names the missing element and the whole path joined with " / "; no partial
        // result is returned.
        if (!found) {
            throw EEwsError(QStringLiteral("Dossier \"%1\" introuvable côté EWS (chemin complet : %2).")
                                .arg(element, path.join(QStringLiteral(" / "))));
        }
    }
    TEwsFolder result;
    result.Id = currentId;
    result.ChangeKey = currentChangeKey;
    // The name is the caller's last element, not the server's spelling of it.
    if (!path.isEmpty())
        result.DisplayName = path.last();
    return result;
}
