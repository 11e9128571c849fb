#pragma once
// The servers behind the accounts that have contacts, on loopback fixtures,
// and one account of each kind: a Microsoft 365 mailbox (Graph contacts,
// EWS distribution lists), a JMAP account with an address book, a Microsoft
// 365 mailbox without EWS and an IMAP account. Use it inside a ProfileTest
// (the contacts cache and the settings live in the profile).

#include "EwsClient.h"
#include "EwsTestServer.h"
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "JmapCardStore.h"
#include "JmapTestServer.h"
#include "uMailboxTypes.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class TContactsPeers
{
public:
    TContactsPeers();
    ~TContactsPeers();

    // Microsoft Graph: contacts of every mailbox by id ("g1", "g2"... in
    // creation order), each the JSON last written, the delta query giving
    // them all in one page; a request whose method is in GraphRefusals is
    // answered 400 with that error code.
    HttpsFixture GraphWeb;
    QMap<QString, TJson> GraphContacts() const;
    void AddGraphContact(const QString &AId, const TJson &AContact);
    QMap<QString, QString> GraphRefusals; // "POST", "PATCH", "DELETE" -> code
    // The bodies of the requests of that method to a contacts path.
    QList<TJson> GraphBodies(const QString &AMethod) const;

    // EWS: distribution lists (ids "DL1"..., change key "CK<n>" renewed at
    // every update).
    EwsTestServer Ews;
    QList<TEwsDistList> DistLists() const;
    void AddDistList(const TEwsDistList &AList);
    // Another client changed the list: it gets a new change key.
    void RenewChangeKey(const QString &AId);

    // JMAP account with contacts.
    JmapTestServer Jmap{true};
    CardStore Cards{Jmap};

    std::unique_ptr<TGraphClient> Graph;
    std::unique_ptr<TEwsClient> EwsClient;
    std::vector<std::unique_ptr<TMailboxEntry>> Accounts;
    TMailboxEntry *GraphBox = nullptr; // "org@x.test": Graph and EWS
    TMailboxEntry *JmapBox = nullptr;  // "jm@x.test"
    TMailboxEntry *PlainBox = nullptr; // "solo@x.test": Graph without EWS
    TMailboxEntry *ImapBox = nullptr;  // "imap@x.test"

private:
    TFixtureResponse GraphAnswer(const TFixtureRequest &ARequest);
    TEwsAnswer EwsAnswer(const QString &AOperation, const TEwsCall &ACall);

    mutable std::mutex FLock;
    QMap<QString, TJson> FGraphContacts;
    int FGraphNext = 0;
    QList<TEwsDistList> FLists;
    int FListNext = 0;
    int FChangeKeyNext = 0;
};
