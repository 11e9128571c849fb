// The JMAP client against a real Cyrus server on loopback.

#include "CyrusJmapServer.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uJmapClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

QByteArray Message(const QByteArray &subject, const QByteArray &to = "alice@localhost")
{
    return "From: Bob Martin <bob@example.org>\r\n"
           "To: " + to + "\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\n"
           "Message-ID: <" + subject.toHex() + "@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n"
           "Bonjour, voici le devis \xc3\xa9t\xc3\xa9.\r\n";
}

// Returns the id of the first mailbox whose role matches, or an empty QString when none does;
// callers test that with isEmpty().
QString RoleId(const QList<TJmapMailbox> &boxes, const QString &role)
{
    for (const TJmapMailbox &m : boxes)
        if (m.Role == role)
            return m.Id;
    return {};
}

// Both servers are created once for the whole suite and shared by every test, so a test must not
// rely on an empty mailbox or SMTP log left by another.
class CyrusJmap : public ::testing::Test
{
protected:
    // The SMTP server must exist first, because Cyrus is given its port for outgoing submissions.
    // Plain mode with no authentication lets Cyrus relay without credentials.
    static void SetUpTestSuite()
    {
        SmtpOptions o;
        o.Mode = SmtpOptions::EMode::Plain;
        o.RequireAuth = false;
        Smtp = new SmtpTestServer(o);
        Cyrus = new CyrusJmapServer({.SmtpPort = Smtp->Port()});
        Cyrus->AddUser(QStringLiteral("alice"));
    }
    // Tears down in the reverse order of creation, then resets the pointers so nothing dangles
    // between suites.
    static void TearDownTestSuite()
    {
        delete Cyrus;
        delete Smtp;
        Cyrus = nullptr;
        Smtp = nullptr;
    }
    // Each call returns a new client that has already connected as alice, with the test PKI's CA
    // file set before Connect().
    std::unique_ptr<TJmapClient> Client()
    {
        auto c = std::make_unique<TJmapClient>(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        c->SetCaFile(TestPki::Instance().CaFile());
        c->Connect();
        return c;
    }

    // Valid only between SetUpTestSuite and TearDownTestSuite; they are null otherwise.
    static SmtpTestServer *Smtp;
    static CyrusJmapServer *Cyrus;
};

SmtpTestServer *CyrusJmap::Smtp = nullptr;
CyrusJmapServer *CyrusJmap::Cyrus = nullptr;

} // namespace

TEST_F(CyrusJmap, ConnectsThroughTheWellKnownAddress)
{
    auto c = Client();
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->AccountId(), QStringLiteral("alice"));
    EXPECT_TRUE(c->ApiUrl().startsWith(Cyrus->BaseUrl() + QStringLiteral("/jmap"))) << c->ApiUrl().toStdString();
    EXPECT_TRUE(c->HasCapability(QStringLiteral("urn:ietf:params:jmap:submission")));
    EXPECT_FALSE(c->HasContacts());

    // A fresh account must expose a mailbox for each of these standard roles.
    const QList<TJmapMailbox> boxes = c->GetMailboxes();
    for (const char *role : {"inbox", "sent", "drafts", "trash", "junk"})
        EXPECT_FALSE(RoleId(boxes, QString::fromLatin1(role)).isEmpty()) << role;
}

TEST_F(CyrusJmap, EmailLifeCycle)
{
    auto c = Client();
    const QList<TJmapMailbox> boxes = c->GetMailboxes();
    const QString inbox = RoleId(boxes, QStringLiteral("inbox"));
    ASSERT_FALSE(inbox.isEmpty());

    // Upload and import; the blob downloads back byte for byte.
    const QByteArray mime = Message("Devis 2027");
    const QString blob = c->UploadBlob(mime);
    ASSERT_FALSE(blob.isEmpty());
    // Imports into the inbox with $seen already set and a fixed receivedAt, both read back
    // unchanged below.
    const QString id = c->ImportEmail(blob, inbox, {QStringLiteral("$seen")}, QStringLiteral("2026-12-07T10:00:05Z"));
    ASSERT_FALSE(id.isEmpty());

    // Starts at -1 so that EXPECT_GE(total, 1) proves QueryEmails actually wrote the count.
    int total = -1;
    // The filter is moved into QueryEmails, so a new one must be built for each query, as is done
    // again further down.
    auto filter = std::make_unique<TJmapJson>(TJmapJson{{"inMailbox", inbox.toStdString()}});
    const QStringList ids = c->QueryEmails(std::move(filter), 0, 50, false, total);
    EXPECT_TRUE(ids.contains(id));
    EXPECT_GE(total, 1);

    QList<TJmapEmailFull> emails = c->GetEmails({id});
    ASSERT_EQ(emails.size(), 1);
    EXPECT_EQ(emails[0].Subject, QStringLiteral("Devis 2027"));
    EXPECT_EQ(emails[0].FromText, QStringLiteral("Bob Martin <bob@example.org>"));
    EXPECT_EQ(emails[0].ToText, QStringLiteral("alice@localhost"));
    EXPECT_EQ(emails[0].ReceivedAt, QStringLiteral("2026-12-07T10:00:05Z"));
    EXPECT_TRUE(emails[0].Seen);
    EXPECT_FALSE(emails[0].Flagged);
    // The reported size is the raw MIME byte count, and the downloaded blob must equal the
    // uploaded bytes exactly.
    EXPECT_EQ(emails[0].Size, mime.size());
    EXPECT_EQ(c->DownloadBlob(emails[0].BlobId), mime);

    // Flag, then move into a new mailbox.
    c->SetEmailKeyword(id, QStringLiteral("$flagged"), true);
    c->SetEmailKeyword(id, QStringLiteral("$seen"), false);
    emails = c->GetEmails({id});
    EXPECT_TRUE(emails[0].Flagged);
    EXPECT_FALSE(emails[0].Seen);

    // An empty parent id creates a top-level mailbox; the second one is nested under it, which is
    // checked through ParentId below.
    const QString projects = c->CreateMailbox(QStringLiteral("Projets"), QString());
    const QString child = c->CreateMailbox(QStringLiteral("Été"), projects);
    c->MoveEmail(id, inbox, child);
    const QList<TJmapEmailSummary> latest = c->GetLatestEmails(child, 10);
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].Id, id);
    filter = std::make_unique<TJmapJson>(TJmapJson{{"inMailbox", inbox.toStdString()}});
    // After the move the email must be gone from the inbox query, not merely present in both
    // mailboxes.
    EXPECT_FALSE(c->QueryEmails(std::move(filter), 0, 50, false, total).contains(id));

    bool found = false;
    for (const TJmapMailbox &m : c->GetMailboxes())
        if (m.Id == child) {
            found = true;
            EXPECT_EQ(m.Name, QStringLiteral("Été"));
            EXPECT_EQ(m.ParentId, projects);
            EXPECT_EQ(m.TotalEmails, 1);
        }
    EXPECT_TRUE(found);

    c->RenameMailbox(child, QStringLiteral("Hiver"), QString());
    c->DestroyEmail(id);
    // Fetching a destroyed id yields an empty list rather than an exception.
    EXPECT_TRUE(c->GetEmails({id}).isEmpty());
    // (Cyrus reports the destruction of an unknown id as done; a change of
    // one is refused.)
    try {
        c->SetEmailKeyword(id, QStringLiteral("$seen"), true);
        ADD_FAILURE() << "changed a destroyed e-mail";
    } catch (const EJmapError &e) {
        // The expected text carries the server's error type followed by the kind of failure
        // (notUpdated).
        EXPECT_EQ(e.Message(), QStringLiteral("Le serveur a refusé l'opération : notFound  (notUpdated)"));
    }
    // The child goes before its parent, because JMAP refuses to destroy a mailbox that still has
    // children.
    c->DestroyMailbox(child);
    c->DestroyMailbox(projects);
}

TEST_F(CyrusJmap, BulkMoveAndDestroy)
{
    auto c = Client();
    const QList<TJmapMailbox> boxes = c->GetMailboxes();
    const QString inbox = RoleId(boxes, QStringLiteral("inbox"));
    const QString trash = RoleId(boxes, QStringLiteral("trash"));
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << c->ImportEmail(c->UploadBlob(Message("Lot " + QByteArray::number(i))), inbox, {}, QString());
    // One call moves all three ids from the inbox to the trash.
    c->MoveEmails(ids, inbox, trash);
    int total = 0;
    auto filter = std::make_unique<TJmapJson>(TJmapJson{{"inMailbox", trash.toStdString()}});
    const QStringList inTrash = c->QueryEmails(std::move(filter), 0, 50, true, total);
    for (const QString &id : ids)
        EXPECT_TRUE(inTrash.contains(id));
    c->DestroyEmails(ids);
    EXPECT_TRUE(c->GetEmails(ids).isEmpty());
}

TEST_F(CyrusJmap, SubmissionReachesTheSmtpServer)
{
    auto c = Client();
    const QList<TJmapIdentity> identities = c->GetIdentities();
    ASSERT_FALSE(identities.isEmpty());
    const QString drafts = RoleId(c->GetMailboxes(), QStringLiteral("drafts"));
    const QString id = c->ImportEmail(c->UploadBlob(Message("Envoi JMAP", "carol@example.net")), drafts,
                                      {QStringLiteral("$draft"), QStringLiteral("$seen")}, QString());
    // Clears earlier captures so that Messages().at(0) below is this submission.
    Smtp->Clear();
    // Identities of a user without a domain carry no address: give one.
    const QString from = identities[0].Email.isEmpty() ? QStringLiteral("alice@localhost") : identities[0].Email;
    c->SubmitEmail(identities[0].Id, id, from, {QStringLiteral("carol@example.net")});
    // Waits up to 20 seconds of real time for Cyrus to relay; on failure the SMTP log is printed.
    ASSERT_TRUE(Smtp->WaitForMessages(1, std::chrono::seconds(20))) << Smtp->Log().toStdString();
    const TSmtpMessage m = Smtp->Messages().at(0);
    EXPECT_EQ(m.RcptTos, QStringList({QStringLiteral("carol@example.net")}));
    EXPECT_EQ(m.MailFrom, from);
    EXPECT_TRUE(m.Content.contains("Subject: Envoi JMAP"));
    // The draft keyword goes once the submission is accepted.
    EXPECT_FALSE(c->GetEmails({id}).at(0).Keywords.contains(QStringLiteral("$draft")));
}

TEST_F(CyrusJmap, ErrorsFromTheRealServer)
{
    auto c = Client();
    // An unknown filter property makes the server answer with a method error, which the client
    // raises as EJmapError.
    auto filter = std::make_unique<TJmapJson>(TJmapJson{{"noSuchFilter", 1}});
    int total = 0;
    try {
        c->QueryEmails(std::move(filter), 0, 10, false, total);
        ADD_FAILURE() << "no error";
    } catch (const EJmapError &e) {
        EXPECT_THAT(e.Message().toStdString(), HasSubstr("Erreur JMAP : "));
    }
    // Unknown blob ids and unknown email ids must both throw instead of returning empty results.
    EXPECT_THROW(c->DownloadBlob(QStringLiteral("Gnosuchblob")), EJmapError);
    EXPECT_THROW(c->MoveEmail(QStringLiteral("Mnosuch"), QString(), QStringLiteral("Mnosuch")), EJmapError);

    // No push poll configured: the event source answers without a stream.
    EXPECT_NO_THROW(c->ListenEvents([](const QString &) {}, [] { return true; }));
}
