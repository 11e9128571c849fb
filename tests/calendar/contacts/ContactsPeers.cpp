/*
 * Runs in-process Graph and EWS fixtures that hold contacts and distribution lists in memory, and
 * builds four mailbox entries wired to them. The constructor routes every Graph request under
 * /graph/ to GraphAnswer and five EWS operations to EwsAnswer. Both answer from state guarded by
 * FLock, which the accessors also take, so tests can read and seed data while the fixtures answer.
 * Generated ids and change keys come from counters that only grow. The destructor releases the
 * entries, then the clients, then the Graph fixture.
 */
#include "ContactsPeers.h"

#include "EwsClient.h"
#include "GraphFixtureEndpoints.h"
#include "uImapClient.h"

namespace {

// Marker searched for in request paths; its length also locates where a contact id starts after
// it.
const QString kContactsPath = QStringLiteral("/contacts");

TMailboxEntry *AddEntry(std::vector<std::unique_ptr<TMailboxEntry>> &AList, const QString &AEmail,
                        const QString &ATenant)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = AEmail;
    entry->TenantName = ATenant;
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->DisplayLabel = MailboxDisplayLabel(ATenant, entry->DisplayName, AEmail);
    AList.push_back(std::move(entry));
    return AList.back().get();
}

// GetItem passes true to add the members; FindItem, CreateItem and UpdateItem answers carry only
// the id, change key and name. The three-argument arg substitutes all values in one pass, so a
// '%1' inside a name is not replaced again. Names and addresses are escaped, but Id and ChangeKey
// go in unchanged.
QString ListXml(const TEwsDistList &AList, bool AWithMembers)
{
    QString xml = QStringLiteral("<t:DistributionList><t:ItemId Id=\"%1\" ChangeKey=\"%2\"/>"
                                 "<t:DisplayName>%3</t:DisplayName>")
                      .arg(AList.Id, AList.ChangeKey, AList.DisplayName.toHtmlEscaped());
    if (AWithMembers) {
        xml += QStringLiteral("<t:Members>");
        for (const TEwsContactRef &m : AList.Members)
            xml += QStringLiteral("<t:Member><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2</t:EmailAddress>"
                                  "</t:Mailbox></t:Member>")
                       .arg(m.Name.toHtmlEscaped(), m.EmailAddress.toHtmlEscaped());
        xml += QStringLiteral("</t:Members>");
    }
    return xml + QStringLiteral("</t:DistributionList>");
}

// Each t:Member is expected to hold its mailbox as its first child element. A missing Name or
// EmailAddress gives an empty string rather than skipping the member.
QList<TEwsContactRef> MembersOf(const TEwsCall &ACall)
{
    QList<TEwsContactRef> members;
    for (const QDomElement &m : ACall.All(QStringLiteral("t:Member")))
        members.append({m.firstChildElement().firstChildElement(QStringLiteral("t:Name")).text(),
                        m.firstChildElement().firstChildElement(QStringLiteral("t:EmailAddress")).text()});
    return members;
}

} // namespace

TContactsPeers::TContactsPeers()
{
    UseGraphFixture(GraphWeb);
    // The "*" method and the path wildcard send every Graph request here, including ones that are
    // not about contacts; GraphAnswer answers those 404.
    GraphWeb.On(QStringLiteral("*"), QStringLiteral("/graph/*"),
                [this](const TFixtureRequest &r) { return GraphAnswer(r); });
    // Each handler captures its own operation name for EwsAnswer to dispatch on. An operation not
    // listed here never reaches EwsAnswer.
    for (const char *operation : {"FindItem", "GetItem", "CreateItem", "UpdateItem", "DeleteItem"}) {
        const QString name = QString::fromLatin1(operation);
        Ews.On(name, [this, name](const TEwsCall &call) { return EwsAnswer(name, call); });
    }

    // The entries below keep raw pointers to these clients, which is why the destructor clears
    // Accounts before resetting them.
    Graph = std::make_unique<TGraphClient>(kTenant, QStringLiteral("c"), QStringLiteral("s"));
    EwsClient = std::make_unique<TEwsClient>(kTenant, QStringLiteral("c"), QStringLiteral("s"));

    // GraphBox gets both Graph and EWS, and PlainBox only Graph. The group tests rely on this
    // split to tell which accounts can hold distribution lists.
    GraphBox = AddEntry(Accounts, QStringLiteral("org@x.test"), QStringLiteral("Contoso"));
    GraphBox->Client = Graph.get();
    GraphBox->EwsClient = EwsClient.get();
    JmapBox = AddEntry(Accounts, QStringLiteral("jm@x.test"), QStringLiteral("JMAP"));
    JmapBox->IsJmapAccount = true;
    TImapAccountConfig jmap;
    jmap.EmailAddress = JmapBox->Email;
    // The JMAP server's base URL is stored in the ImapHost field of the account config.
    jmap.ImapHost = Jmap.BaseUrl();
    jmap.Login = QStringLiteral("alice");
    jmap.Password = QStringLiteral("secret");
    jmap.AuthType = QStringLiteral("password");
    JmapBox->ImapAccount = jmap;
    PlainBox = AddEntry(Accounts, QStringLiteral("solo@x.test"), QStringLiteral("Contoso"));
    PlainBox->Client = Graph.get();
    ImapBox = AddEntry(Accounts, QStringLiteral("imap@x.test"), QStringLiteral("IMAP"));
    ImapBox->ImapClient = std::make_shared<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false,
                                                        QStringLiteral("u"), QStringLiteral("p"));
}

TContactsPeers::~TContactsPeers()
{
    // Entries go first so that none is left pointing at a freed client. Leaving the Graph fixture
    // comes last, after every user of it is gone.
    Accounts.clear();
    Graph.reset();
    EwsClient.reset();
    LeaveGraphFixture();
}

QMap<QString, TJson> TContactsPeers::GraphContacts() const
{
    // Returns a copy taken under the lock, so the caller gets a stable snapshot while the fixture
    // keeps answering.
    std::lock_guard<std::mutex> guard(FLock);
    return FGraphContacts;
}

void TContactsPeers::AddGraphContact(const QString &AId, const TJson &AContact)
{
    std::lock_guard<std::mutex> guard(FLock);
    FGraphContacts.insert(AId, AContact);
}

// Keeps requests whose method matches exactly and whose path contains "/contacts", in the order
// GraphWeb recorded them. It reads only GraphWeb's record, so it does not take FLock.
QList<TJson> TContactsPeers::GraphBodies(const QString &AMethod) const
{
    QList<TJson> out;
    for (const TFixtureRequest &r : GraphWeb.Requests())
        if (r.Method == AMethod && r.Path.contains(kContactsPath))
            out << ParseJson(r.Body);
    return out;
}

TFixtureResponse TContactsPeers::GraphAnswer(const TFixtureRequest &ARequest)
{
    // /graph/v1.0/users/<box>/contacts[/<id>]
    const qsizetype at = ARequest.Path.indexOf(kContactsPath);
    // A path with no "/contacts" part gets 404 with code NotFound.
    if (at < 0)
        return TFixtureResponse::Json(404, R"({"error":{"code":"NotFound","message":"absent"}})");
    // Refusals are checked before the id is parsed and before the lock is taken. An empty code
    // means no refusal, so a test can lift one by setting it to "". For example, "POST" ->
    // "ErrorAccessDenied" gives 400 with that code and the message "refus". The code is spliced
    // into the JSON unescaped.
    if (const QString code = GraphRefusals.value(ARequest.Method); !code.isEmpty())
        return TFixtureResponse::Json(400, R"({"error":{"code":")" + code.toUtf8() + R"(","message":"refus"}})");
    // Takes the text after "/contacts/": ".../contacts/g3" gives "g3". A path ending at
    // "/contacts" starts past the end and yields an empty id, which means the collection itself.
    const QString id = ARequest.Path.mid(at + kContactsPath.size() + 1);
    std::lock_guard<std::mutex> guard(FLock);
    // The delta query returns every stored contact in one page, in QMap key order, so "g10" sorts
    // before "g2". It includes a deltaLink and no nextLink.
    if (ARequest.Method == QLatin1String("GET") && id == QLatin1String("delta")) {
        TJson page = TJson::object();
        page["value"] = TJson::array();
        for (const TJson &contact : FGraphContacts)
            page["value"].push_back(contact);
        page["@odata.deltaLink"] = GraphWeb.Url(ARequest.Path + QStringLiteral("?$deltatoken=1")).toStdString();
        return TFixtureResponse::Json(200, QByteArray::fromStdString(page.dump()));
    }
    // Only POST to the collection creates a contact. The first create on a fresh fixture gets
    // "g1". AddGraphContact does not advance this counter.
    if (ARequest.Method == QLatin1String("POST") && id.isEmpty()) {
        TJson contact = ParseJson(ARequest.Body);
        const QString newId = QStringLiteral("g%1").arg(++FGraphNext);
        contact["id"] = newId.toStdString();
        FGraphContacts.insert(newId, contact);
        return TFixtureResponse::Json(201, QByteArray::fromStdString(contact.dump()));
    }
    // Any other request for an unknown id, including a POST to an item path, gets 404
    // ErrorItemNotFound.
    if (!FGraphContacts.contains(id))
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
    // The merge works on top-level keys only: a patched key replaces the stored value whole, so a
    // new emailAddresses array replaces the old list entirely. The merged contact is returned.
    if (ARequest.Method == QLatin1String("PATCH")) {
        const TJson patch = ParseJson(ARequest.Body);
        for (auto it = patch.begin(); it != patch.end(); ++it)
            FGraphContacts[id][it.key()] = it.value();
        return TFixtureResponse::Json(200, QByteArray::fromStdString(FGraphContacts[id].dump()));
    }
    if (ARequest.Method == QLatin1String("DELETE")) {
        FGraphContacts.remove(id);
        return TFixtureResponse::Text(204, {});
    }
    // GET, and any method not handled above, returns the stored contact unchanged.
    return TFixtureResponse::Json(200, QByteArray::fromStdString(FGraphContacts[id].dump()));
}

QList<TEwsDistList> TContactsPeers::DistLists() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLists;
}

void TContactsPeers::AddDistList(const TEwsDistList &AList)
{
    std::lock_guard<std::mutex> guard(FLock);
    FLists.append(AList);
}

// Every list with that id gets the next key from the counter that CreateItem and UpdateItem share.
// On a fresh fixture the first renewal gives "CK1". An unknown id changes nothing.
void TContactsPeers::RenewChangeKey(const QString &AId)
{
    std::lock_guard<std::mutex> guard(FLock);
    for (TEwsDistList &list : FLists)
        if (list.Id == AId)
            list.ChangeKey = QStringLiteral("CK%1").arg(++FChangeKeyNext);
}

TEwsAnswer TContactsPeers::EwsAnswer(const QString &AOperation, const TEwsCall &ACall)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Ids are compared exactly, so "dl1" does not match "DL1" here. FindItem and CreateItem
    // requests usually carry no ItemId and give an empty id.
    const QString id = ACall.First(QStringLiteral("t:ItemId")).attribute(QStringLiteral("Id"));
    qsizetype index = -1;
    // The loop does not stop at a match, so when ids repeat the last list with that id is the one
    // used.
    for (qsizetype i = 0; i < FLists.size(); ++i)
        if (FLists[i].Id == id)
            index = i;
    // Returns every list without its members. Nothing in the request narrows the result.
    if (AOperation == QLatin1String("FindItem")) {
        QString items;
        for (const TEwsDistList &list : FLists)
            items += ListXml(list, false);
        return EwsOk(AOperation, QStringLiteral("<m:RootFolder><t:Items>") + items +
                                     QStringLiteral("</t:Items></m:RootFolder>"));
    }
    // New lists get "DL<n>" from their own counter and a fresh change key. On a fresh fixture the
    // first create gives DL1 with CK1, and AddDistList advances neither counter.
    if (AOperation == QLatin1String("CreateItem")) {
        TEwsDistList list;
        list.Id = QStringLiteral("DL%1").arg(++FListNext);
        list.ChangeKey = QStringLiteral("CK%1").arg(++FChangeKeyNext);
        list.DisplayName = ACall.First(QStringLiteral("t:DisplayName")).text();
        list.Members = MembersOf(ACall);
        FLists.append(list);
        return EwsOk(AOperation, QStringLiteral("<m:Items>") + ListXml(list, false) + QStringLiteral("</m:Items>"));
    }
    // GetItem, UpdateItem and DeleteItem all need the id to be found; otherwise they get
    // ErrorItemNotFound.
    if (index < 0)
        return EwsCode(AOperation, QStringLiteral("ErrorItemNotFound"), QStringLiteral("introuvable"));
    TEwsDistList &list = FLists[index];
    if (AOperation == QLatin1String("GetItem"))
        return EwsOk(AOperation, QStringLiteral("<m:Items>") + ListXml(list, true) + QStringLiteral("</m:Items>"));
    // Name and members are replaced from the request, and a new key is issued. The ChangeKey sent
    // is not compared with the stored one; tests read it from the recorded calls instead.
    if (AOperation == QLatin1String("UpdateItem")) {
        list.DisplayName = ACall.First(QStringLiteral("t:DisplayName")).text();
        list.Members = MembersOf(ACall);
        list.ChangeKey = QStringLiteral("CK%1").arg(++FChangeKeyNext);
        return EwsOk(AOperation, QStringLiteral("<m:Items>") + ListXml(list, false) + QStringLiteral("</m:Items>"));
    }
    // Only DeleteItem reaches this point, because only five operations are registered. It removes
    // the list and answers with an empty body.
    FLists.removeAt(index);
    return EwsOk(AOperation, QString());
}
