/*
 * Serves the demo tenant's contacts from memory, one TBook per lower-cased mailbox, filled from a
 * fixed sample at construction. Graph requests read and change a book's map of JSON contacts.
 * Every store or removal takes the book's next stamp, so a delta query returns what carries a
 * stamp above its token and hands back the current stamp as the next token. EWS SOAP requests are
 * parsed with QDom, act on the book's distribution lists and are answered as hand-built XML
 * envelopes. Both entry points take the one mutex before touching any book.
 */
#include "demo_contacts.h"

#include <nlohmann/json.hpp>

#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QMap>

#include <mutex>

namespace {

using TJson = nlohmann::ordered_json;

// toStdString yields UTF-8, which nlohmann::json expects for its strings; the accented sample
// names rely on it.
std::string S(const QString &AText) { return AText.toStdString(); }

// One row of the sample address book. An empty Mobile or Street means the field is absent: Seed
// writes a null mobile phone and no business address for it. Company also decides whether the row
// counts as a colleague.
struct TSampleContact
{
    const char *Name;
    QStringList Emails;
    const char *Mobile;
    QStringList Business;
    const char *Job, *Company;
    const char *Street, *PostalCode, *City;
};

// The sample address book of every mailbox.
QList<TSampleContact> SampleContacts()
{
    // Turns UTF-8 literals into a QStringList item by item, so accented text keeps its characters
    // and a row can list any number of addresses or phones.
    const auto l = [](std::initializer_list<const char *> AItems) {
        QStringList out;
        for (const char *item : AItems)
            out << QString::fromUtf8(item);
        return out;
    };
    // Eight rows. Four of them have a company starting with "Tolvane", "Tolvane Lyon" included,
    // and those four are all that a non-first mailbox receives.
    return {
        {"Claire Dubois", l({"claire.dubois@tolvane.test"}), "+33 6 12 34 56 78", l({"+33 1 44 55 66 01"}),
         "Directrice financière", "Tolvane", "12 rue de Rivoli", "75004", "Paris"},
        {"Marc Lefèvre", l({"marc.lefevre@tolvane.test", "marc.lefevre@exemple.fr"}), "+33 6 23 45 67 89", {},
         "Contrôleur de gestion", "Tolvane", "12 rue de Rivoli", "75004", "Paris"},
        {"Sophie Bernard", l({"sophie.bernard@tolvane.test"}), "", l({"+33 4 72 10 20 30"}), "Responsable du site",
         "Tolvane Lyon", "5 quai Saint-Antoine", "69002", "Lyon"},
        {"Hélène Rousseau", l({"helene.rousseau@exemple.fr"}), "+33 6 98 76 54 32", {}, "Avocate",
         "Cabinet Rousseau & Associés", "", "", ""},
        {"Frédéric Mercier", l({"frederic.mercier@exemple.fr"}), "", {}, "", "Mercier Conseil", "", "", ""},
        {"Amélie Faure", l({"amelie.faure@exemple.fr", "a.faure@exemple.org"}), "+33 5 56 00 12 34",
         l({"+33 5 56 00 12 35"}), "Expert-comptable", "Faure & Fils", "8 cours de l'Intendance", "33000",
         "Bordeaux"},
        {"Jérôme Gaillard", l({"jerome.gaillard@exemple.fr"}), "", l({"+33 3 88 15 27 39"}), "Architecte",
         "Atelier Gaillard", "", "", ""},
        {"Service RH", l({"rh@tolvane.test"}), "", l({"+33 1 44 55 66 10"}), "", "Tolvane", "", "", ""},
    };
}

// One address of a distribution list, as EWS reports it inside a t:Member/t:Mailbox.
struct TMember
{
    QString Name, Address;
};

// A contact group held in a book. Version starts at 1 and UpdateItem raises it, so ChangeKey runs
// CK1, CK2, and so on. The key is only reported; nothing compares it with a request.
struct TDistList
{
    QString Id;
    int Version = 1;
    QString Name;
    QList<TMember> Members;
    QString ChangeKey() const { return QStringLiteral("CK%1").arg(Version); }
};

// One mailbox's contacts. Every change takes the next stamp; a delta link
// carries the stamp it was made at and gives what changed after it.
struct TBook
{
    // Ordered by id as strings, so list and delta answers come out as "contact-1", "contact-10",
    // "contact-2".
    QMap<QString, TJson> Contacts;          // id -> contact
    QHash<QString, qint64> Stamps;          // id -> stamp of its last change
    // Tombstones kept for delta queries; an id leaves this map when Put stores it again.
    QHash<QString, qint64> Removed;         // id -> stamp of its removal
    QList<TDistList> Lists;
    // Last stamp handed out. It only grows, and it is the token of every new delta link.
    qint64 Stamp = 0;
    // Shared by contacts and distribution lists: once the first mailbox's eight contacts are
    // seeded as contact-1 to contact-8, its group gets DL9.
    int NextId = 1;
};

TJson PhoneList(const QStringList &APhones)
{
    TJson out = TJson::array();
    for (const QString &p : APhones)
        out.push_back(S(p));
    return out;
}

// Escapes &, <, > and the double quote, which covers both element text and the double-quoted
// attributes built below.
QString Escaped(const QString &AText)
{
    return AText.toHtmlEscaped();
}

// Wraps a response element in a SOAP 1.1 envelope and body.
QString Envelope(const QString &ABody)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>") +
           ABody + QStringLiteral("</s:Body></s:Envelope>");
}

// With no ACode the message is NoError followed by AInner, under ResponseClass Success. With a
// code it carries the escaped AText and the code under ResponseClass Error, and AInner is dropped.
// The HTTP status stays 200 either way, so only the XML tells a failure. Example: operation
// "GetItem" yields m:GetItemResponse holding m:GetItemResponseMessage.
TFixtureResponse EwsAnswer(const QString &AOperation, const QString &AInner, const QString &ACode = {},
                           const QString &AText = {})
{
    const bool ok = ACode.isEmpty();
    QString message = ok ? QStringLiteral("<m:ResponseCode>NoError</m:ResponseCode>") + AInner
                         : QStringLiteral("<m:MessageText>%1</m:MessageText><m:ResponseCode>%2</m:ResponseCode>")
                               .arg(Escaped(AText), ACode);
    const QString body =
        QStringLiteral("<m:%1Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                       "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
                       "<m:%1ResponseMessage ResponseClass=\"%2\">")
            .arg(AOperation, ok ? QStringLiteral("Success") : QStringLiteral("Error")) +
        message + QStringLiteral("</m:%1ResponseMessage></m:ResponseMessages></m:%1Response>").arg(AOperation);
    return TFixtureResponse::Text(200, Envelope(body).toUtf8(), "text/xml; charset=utf-8");
}

// The Id and ChangeKey that the client sends back to address the list in GetItem, UpdateItem and
// DeleteItem.
QString ItemIdXml(const TDistList &AList)
{
    return QStringLiteral("<t:ItemId Id=\"%1\" ChangeKey=\"%2\"/>").arg(Escaped(AList.Id), AList.ChangeKey());
}

// FindItem lists ids and names only; GetItem sets AWithMembers so that each member is included as
// an SMTP contact mailbox.
QString ListXml(const TDistList &AList, bool AWithMembers)
{
    QString out = QStringLiteral("<t:DistributionList>") + ItemIdXml(AList) + QStringLiteral("<t:DisplayName>") +
                  Escaped(AList.Name) + QStringLiteral("</t:DisplayName>");
    if (AWithMembers) {
        out += QStringLiteral("<t:Members>");
        for (const TMember &m : AList.Members)
            out += QStringLiteral("<t:Member><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2</t:EmailAddress>"
                                  "<t:RoutingType>SMTP</t:RoutingType><t:MailboxType>Contact</t:MailboxType>"
                                  "</t:Mailbox><t:Status>Normal</t:Status></t:Member>")
                       .arg(Escaped(m.Name), Escaped(m.Address));
        out += QStringLiteral("</t:Members>");
    }
    return out + QStringLiteral("</t:DistributionList>");
}

// Finds the first descendant with exactly that tag name, searched from an element or from the
// whole document. The document is parsed without namespace processing, so the prefix is part of
// the name: "t:ItemId" matches only if the client used the t prefix. With no match the result is a
// null element, whose text and attributes read as empty.
QDomElement FirstElement(const QDomNode &ANode, const QString &ATag)
{
    return ANode.isElement() ? ANode.toElement().elementsByTagName(ATag).at(0).toElement()
                             : ANode.toDocument().elementsByTagName(ATag).at(0).toElement();
}

// Reads every t:Member below AList at any depth. A member without an address is dropped, and a
// member without a name takes its address as its name.
QList<TMember> MembersOf(const QDomElement &AList)
{
    QList<TMember> out;
    const QDomNodeList members = AList.elementsByTagName(QStringLiteral("t:Member"));
    for (int i = 0; i < members.size(); ++i) {
        const QString address = FirstElement(members.at(i), QStringLiteral("t:EmailAddress")).text().trimmed();
        if (address.isEmpty())
            continue;
        const QString name = FirstElement(members.at(i), QStringLiteral("t:Name")).text().trimmed();
        out.append({name.isEmpty() ? address : name, address});
    }
    return out;
}

} // namespace

// Shared state behind TDemoContacts; Lock guards Books for both Graph and Ews.
struct TDemoContacts::TImpl
{
    QString GraphBase;
    std::mutex Lock;
    QMap<QString, TBook> Books;  // lower-case mailbox -> its contacts

    // Case-insensitive lookup. It returns nullptr for a mailbox the constructor did not seed, and
    // callers answer that as not found.
    TBook *Book(const QString &AMailbox)
    {
        const auto it = Books.find(AMailbox.toLower());
        return it == Books.end() ? nullptr : &it.value();
    }

    // AFull: the whole sample and the group; else the colleagues only.
    static void Seed(TBook &ABook, bool AFull)
    {
        for (const TSampleContact &c : SampleContacts()) {
            // Colleagues are the rows whose company starts with "Tolvane", so a non-first mailbox
            // gets four contacts.
            if (!AFull && !QByteArray(c.Company).startsWith("Tolvane"))
                continue;
            TJson contact{{"displayName", c.Name}, {"emailAddresses", TJson::array()}};
            for (const QString &e : c.Emails)
                contact["emailAddresses"].push_back({{"name", c.Name}, {"address", S(e)}});
            // An empty mobile becomes JSON null, while an empty job title stays an empty string.
            contact["mobilePhone"] = *c.Mobile ? TJson(c.Mobile) : TJson(nullptr);
            contact["businessPhones"] = PhoneList(c.Business);
            contact["jobTitle"] = c.Job;
            contact["companyName"] = c.Company;
            if (*c.Street)
                contact["businessAddress"] = {
                    {"street", c.Street}, {"city", c.City}, {"postalCode", c.PostalCode}, {"countryOrRegion", "France"}};
            // Each seeded contact gets a new id and the next stamp. A fresh first book therefore
            // ends at stamp 8, and a delta query without a token returns all eight.
            Put(ABook, std::move(contact), QString());
        }
        if (!AFull)
            return;
        TDistList group;
        // The group's number comes from the same counter as the contacts. The group gets no stamp
        // and never appears in Graph answers.
        group.Id = QStringLiteral("DL%1").arg(ABook.NextId++);
        group.Name = QStringLiteral("Comité de direction");
        group.Members = {{QStringLiteral("Claire Dubois"), QStringLiteral("claire.dubois@tolvane.test")},
                         {QStringLiteral("Marc Lefèvre"), QStringLiteral("marc.lefevre@tolvane.test")},
                         {QStringLiteral("Sophie Bernard"), QStringLiteral("sophie.bernard@tolvane.test")}};
        ABook.Lists.append(group);
    }

    // Stores the contact under AId (a new id when empty) and returns it.
    static TJson Put(TBook &ABook, TJson AContact, QString AId)
    {
        // Every call, whether it adds or updates, takes a fresh stamp and clears any tombstone of
        // that id, so the next delta shows the contact as present.
        if (AId.isEmpty())
            AId = QStringLiteral("contact-%1").arg(ABook.NextId++);
        // The stored id always matches the map key, whatever id the caller's body held.
        AContact["id"] = S(AId);
        ABook.Contacts[AId] = AContact;
        ABook.Stamps[AId] = ++ABook.Stamp;
        ABook.Removed.remove(AId);
        return AContact;
    }

    // Returns the contacts changed after ASince and, only when ASince is positive, the tombstones
    // made after it; a first query with token 0 therefore gets live contacts alone. Example:
    // stamps 1 to 8, then contact-3 is patched (stamp 9) and contact-5 deleted (stamp 10). With
    // token 8 the page holds contact-3 plus a removed entry for contact-5, and the new link
    // carries 10.
    TJson DeltaPage(const QString &AMailbox, const TBook &ABook, qint64 ASince) const
    {
        TJson value = TJson::array();
        for (auto it = ABook.Contacts.cbegin(); it != ABook.Contacts.cend(); ++it)
            if (ABook.Stamps.value(it.key()) > ASince)
                value.push_back(it.value());
        if (ASince > 0)
            for (auto it = ABook.Removed.cbegin(); it != ABook.Removed.cend(); ++it)
                if (it.value() > ASince)
                    value.push_back({{"id", S(it.key())}, {"@removed", {{"reason", "deleted"}}}});
        TJson page{{"value", value}};
        // The link uses the mailbox as the request spelled it and the book's current stamp,
        // whatever token was asked for.
        page["@odata.deltaLink"] =
            S(GraphBase + QStringLiteral("/users/%1/contacts/delta?$deltatoken=%2").arg(AMailbox).arg(ABook.Stamp));
        return page;
    }
};

namespace {

TFixtureResponse Json(int AStatus, const TJson &AValue)
{
    return TFixtureResponse::Json(AStatus, QByteArray::fromStdString(AValue.dump()));
}

// Graph-style error body {"error":{"code","message"}} sent with the given status.
TFixtureResponse GraphError(int AStatus, const char *ACode, const char *AMessage)
{
    return Json(AStatus, TJson{{"error", {{"code", ACode}, {"message", AMessage}}}});
}

} // namespace

// Seeds one book per listed mailbox. Only the first listed mailbox, compared exactly, gets the
// full sample and the group. No lock is taken, since this runs before any handler holds the
// object.
TDemoContacts::TDemoContacts(const QString &AGraphBase, const QStringList &AMailboxes)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->GraphBase = AGraphBase;
    for (const QString &mailbox : AMailboxes)
        TImpl::Seed(FImpl->Books[mailbox.toLower()], mailbox == AMailboxes.first());
}

TDemoContacts::~TDemoContacts() = default;

TFixtureResponse TDemoContacts::Graph(const TFixtureRequest &ARequest, const QString &AMailbox,
                                      const QStringList &ARest)
{
    std::lock_guard<std::mutex> l(FImpl->Lock);
    TBook *book = FImpl->Book(AMailbox);
    // Only /contacts and /contacts/<id> are served; an unknown mailbox or a deeper path gets 404.
    if (!book || ARest.value(0) != QLatin1String("contacts") || ARest.size() > 2)
        return GraphError(404, "ErrorItemNotFound", "Élément introuvable.");
    const QString id = ARest.value(1);
    const QString &method = ARequest.Method;
    if (method == QLatin1String("GET") && id == QLatin1String("delta")) {
        // A missing or non-numeric token reads as 0, which turns the page into a full listing.
        const QString token = ARequest.QueryValue(QStringLiteral("$deltatoken"));
        return Json(200, FImpl->DeltaPage(AMailbox, *book, token.toLongLong()));
    }
    if (method == QLatin1String("GET") && id.isEmpty()) {
        TJson value = TJson::array();
        for (const TJson &c : book->Contacts)
            value.push_back(c);
        return Json(200, TJson{{"value", value}});
    }
    if (method == QLatin1String("POST") && id.isEmpty()) {
        // Parsed without exceptions. A malformed body gives a discarded value, which is not an
        // object and is therefore refused with 400.
        TJson body = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("displayName"))
            return GraphError(400, "ErrorInvalidRequest", "Contact invalide.");
        return Json(201, TImpl::Put(*book, std::move(body), QString()));
    }
    // From here on the request names one contact, which must exist. "delta" with any method other
    // than GET also ends here as not found.
    if (id.isEmpty() || !book->Contacts.contains(id))
        return GraphError(404, "ErrorItemNotFound", "Élément introuvable.");
    if (method == QLatin1String("GET"))
        return Json(200, book->Contacts.value(id));
    if (method == QLatin1String("PATCH")) {
        const TJson change = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
        if (!change.is_object())
            return GraphError(400, "ErrorInvalidRequest", "Modification invalide.");
        // Merges the change into the stored contact key by key at the top level, so a nested
        // object replaces the whole old value. The "id" key is ignored, which keeps the contact
        // under its id.
        TJson contact = book->Contacts.value(id);
        for (auto it = change.begin(); it != change.end(); ++it)
            if (it.key() != "id")
                contact[it.key()] = it.value();
        return Json(200, TImpl::Put(*book, std::move(contact), id));
    }
    if (method == QLatin1String("DELETE")) {
        // The entry is cleared from Stamps and the tombstone gets the next stamp, so the id shows
        // as removed in any delta whose token is below that stamp.
        book->Contacts.remove(id);
        book->Stamps.remove(id);
        book->Removed[id] = ++book->Stamp;
        return TFixtureResponse::Text(204, QByteArray());
    }
    // PUT and any other method on an existing contact get 403.
    return GraphError(403, "ErrorAccessDenied", "Opération non disponible dans la démonstration.");
}

TFixtureResponse TDemoContacts::Ews(const TFixtureRequest &ARequest)
{
    QDomDocument doc;
    // Parsed with namespace processing off, so the tags below are matched by their literal
    // prefixed names. An unparsable body gets a plain 400 before the lock is taken.
    if (!doc.setContent(ARequest.Body, false))
        return TFixtureResponse::Text(400, "Bad request");
    // The operation is the first element inside soap:Body. Its tag name is taken as written,
    // prefix included, both for the comparisons below and for the response element names.
    const QDomElement op = FirstElement(doc, QStringLiteral("soap:Body")).firstChildElement();
    const QString operation = op.tagName();
    // The mailbox comes from the first t:PrimarySmtpAddress anywhere in the request, the SOAP
    // header included. Without one the lookup fails and the answer is ErrorNonExistentMailbox.
    const QString mailbox = FirstElement(doc, QStringLiteral("t:PrimarySmtpAddress")).text().trimmed();

    std::lock_guard<std::mutex> l(FImpl->Lock);
    TBook *book = FImpl->Book(mailbox);
    if (!book)
        return EwsAnswer(operation, {}, QStringLiteral("ErrorNonExistentMailbox"),
                         QStringLiteral("Boîte aux lettres inconnue."));
    // Finds the list named by the first t:ItemId under AScope, by its Id attribute alone; the
    // ChangeKey sent is not compared.
    const auto findList = [&](const QDomElement &AScope) -> TDistList * {
        const QString id = FirstElement(AScope, QStringLiteral("t:ItemId")).attribute(QStringLiteral("Id"));
        for (TDistList &list : book->Lists)
            if (list.Id == id)
                return &list;
        return nullptr;
    };
    const auto notFound = [&] {
        return EwsAnswer(operation, {}, QStringLiteral("ErrorItemNotFound"),
                         QStringLiteral("L'élément est introuvable dans la banque d'informations."));
    };

    if (operation == QLatin1String("FindItem")) {
        const QDomElement folder = FirstElement(op, QStringLiteral("t:DistinguishedFolderId"));
        // Only the distinguished contacts folder is served. Any other folder, or a folder given by
        // FolderId, leaves the attribute different or empty and is refused.
        if (folder.attribute(QStringLiteral("Id")) != QLatin1String("contacts"))
            return EwsAnswer(operation, {}, QStringLiteral("ErrorAccessDenied"),
                             QStringLiteral("Opération non disponible dans la démonstration."));
        QString items;
        for (const TDistList &list : book->Lists)
            items += ListXml(list, false);
        // The whole list comes in one page: TotalItemsInView is the list count and
        // IncludesLastItemInRange is always true.
        return EwsAnswer(operation, QStringLiteral("<m:RootFolder TotalItemsInView=\"%1\" "
                                                   "IncludesLastItemInRange=\"true\"><t:Items>%2</t:Items>"
                                                   "</m:RootFolder>")
                                        .arg(book->Lists.size())
                                        .arg(items));
    }
    if (operation == QLatin1String("GetItem")) {
        const TDistList *list = findList(op);
        return list ? EwsAnswer(operation, QStringLiteral("<m:Items>") + ListXml(*list, true) +
                                               QStringLiteral("</m:Items>"))
                    : notFound();
    }
    if (operation == QLatin1String("CreateItem")) {
        const QDomElement created = FirstElement(op, QStringLiteral("t:DistributionList"));
        // CreateItem of anything but a distribution list is refused.
        if (created.isNull())
            return EwsAnswer(operation, {}, QStringLiteral("ErrorAccessDenied"),
                             QStringLiteral("Opération non disponible dans la démonstration."));
        TDistList list;
        // A new list draws from the shared counter and starts at Version 1, so the reply carries
        // ChangeKey CK1.
        list.Id = QStringLiteral("DL%1").arg(book->NextId++);
        list.Name = FirstElement(created, QStringLiteral("t:DisplayName")).text();
        list.Members = MembersOf(created);
        book->Lists.append(list);
        return EwsAnswer(operation, QStringLiteral("<m:Items><t:DistributionList>") + ItemIdXml(list) +
                                        QStringLiteral("</t:DistributionList></m:Items>"));
    }
    if (operation == QLatin1String("UpdateItem")) {
        TDistList *list = findList(op);
        if (!list)
            return notFound();
        // Only the display name and the members are applied. Other set fields and delete-field
        // parts are skipped, yet the version still rises.
        const QDomNodeList fields = op.elementsByTagName(QStringLiteral("t:SetItemField"));
        for (int i = 0; i < fields.size(); ++i) {
            const QDomElement field = fields.at(i).toElement();
            const QString uri = FirstElement(field, QStringLiteral("t:FieldURI")).attribute(QStringLiteral("FieldURI"));
            if (uri == QLatin1String("contacts:DisplayName"))
                list->Name = FirstElement(field, QStringLiteral("t:DisplayName")).text();
            else if (uri == QLatin1String("distributionlist:Members"))
                list->Members = MembersOf(field);
        }
        // Raised once per request, however many fields it set.
        ++list->Version;
        return EwsAnswer(operation, QStringLiteral("<m:Items><t:DistributionList>") + ItemIdXml(*list) +
                                        QStringLiteral("</t:DistributionList></m:Items>"));
    }
    if (operation == QLatin1String("DeleteItem")) {
        const TDistList *list = findList(op);
        if (!list)
            return notFound();
        // The pointer's distance from the start of the list storage is the list's index.
        book->Lists.removeAt(list - book->Lists.constData());
        return EwsAnswer(operation, {});
    }
    return EwsAnswer(operation, {}, QStringLiteral("ErrorAccessDenied"),
                     QStringLiteral("Opération non disponible dans la démonstration."));
}
