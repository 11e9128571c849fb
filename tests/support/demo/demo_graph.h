#pragma once
// The Microsoft 365 tenant of the demonstration, served on the demo
// organisation's HTTPS server: the identity platform's token endpoint under
// "/login" and a small Graph service under "/graph" with the tenant's users
// and two mailboxes (folders, a few messages readable as JSON and as MIME,
// read and flag changes kept in memory, and an address book: see
// demo_contacts.h), with the mailboxes' contact groups served by Exchange Web
// Services under "/ews". A message written in the program is a draft that
// takes files, is sent to the sent items and can be filed. Other Graph
// requests get an empty list (GET) or a refusal.

#include <QString>

class HttpsFixture;

struct TDemoTenant
{
    QString SectionName = QStringLiteral("Demo");
    QString Name = QStringLiteral("Tolvane Démo");
    QString TenantId = QStringLiteral("demo-tenant");
    QString ClientId = QStringLiteral("demo-client");
    QString ClientSecret = QStringLiteral("demo-secret");
    QString Mailbox = QStringLiteral("direction@tolvane.test");
    // A second mailbox of the tenant, with a couple of messages and a
    // smaller address book (a target for contacts moved or imported).
    QString Secretariat = QStringLiteral("secretariat@tolvane.test");
};

// Installs the handlers (the mailbox lives as long as they do).
void ServeDemoTenant(HttpsFixture &AWeb, const TDemoTenant &ATenant);
