#pragma once
// The contacts of the demonstration tenant's mailboxes, kept in memory: Graph
// contacts (list, delta query, create, change, delete) and the personal
// distribution lists (contact groups) that Exchange Web Services serves from
// the mailbox's Contacts folder. The first mailbox starts with the sample
// address book (French names, a few with two addresses or numbers, postal
// addresses, and one group, "Comité de direction"); the others with the
// colleagues of that book only, and no group.

#include "HttpsFixture.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDemoContacts
{
public:
    // AGraphBase: the Graph service's absolute URL up to the version
    // ("https://127.0.0.1:PORT/graph/v1.0"), the root of the delta links;
    // AMailboxes: the tenant's mailboxes (others get "not found").
    TDemoContacts(const QString &AGraphBase, const QStringList &AMailboxes);
    ~TDemoContacts();
    TDemoContacts(const TDemoContacts &) = delete;
    TDemoContacts &operator=(const TDemoContacts &) = delete;

    // A Graph request on the mailbox's "contacts" resource; ARest is the path
    // after "/users/<mailbox>/" split on "/" (its first item is "contacts").
    TFixtureResponse Graph(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest);

    // A SOAP request to "/EWS/Exchange.asmx": FindItem in the Contacts folder,
    // GetItem, CreateItem, UpdateItem and DeleteItem of distribution lists;
    // any other operation is refused with an EWS error.
    TFixtureResponse Ews(const TFixtureRequest &ARequest);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
