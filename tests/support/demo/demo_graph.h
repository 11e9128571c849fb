#pragma once
// The Microsoft 365 tenant of the demonstration, served on the demo
// organisation's HTTPS server: the identity platform's token endpoint under
// "/login" and a small Graph service under "/graph" with the tenant's users
// and two mailboxes (folders, a few messages readable as JSON and as MIME
// and found by $search in a folder or over the mailbox, and an address
// book: see
// demo_contacts.h), with the mailboxes' contact groups served by Exchange Web
// Services under "/ews". The mailboxes take what the program writes: drafts
// (new ones, replies and forwards) with their files, also sent in pieces
// through upload sessions, sending, moves and copies, deletion into the
// recoverable items and their restoring, categories, inbox rules and
// automatic replies (demo_tenant.h). Other Graph requests get an empty list
// (GET) or a refusal.

#include <QByteArray>
#include <QString>

#include <functional>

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
    // Where the mailboxes are kept between runs (JSON); empty: in memory only.
    QString StateFile;
    // Takes a sent message (From's address, the message) that has a
    // recipient outside the tenant; unset: such mail goes nowhere.
    std::function<void(const QString &AFrom, const QByteArray &AMime)> DeliverOutside;
};

// Installs the handlers (the mailbox lives as long as they do).
void ServeDemoTenant(HttpsFixture &AWeb, const TDemoTenant &ATenant);
