// The IMAP session against a real Dovecot on 127.0.0.1: LOGIN over implicit
// TLS and over STARTTLS, XOAUTH2 checked by a loopback token service, the
// special folders, counters after seeding, and folders with non-ASCII names.

#include "DovecotServer.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uClock.h"
#include "uImapClient.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <ostream>

// Lets gtest show a failing QString as its quoted UTF-8 text rather than as raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Builds a minimal message with fixed sender, recipient and date and the given subject. It uses
// CRLF line endings and an empty line before the body, which is the form Seed appends to a folder.
QByteArray Message(const char *ASubject)
{
    return QByteArray("From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: ") + ASubject
           + "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\n\r\nBody\r\n";
}

// Runs the action and returns the text of the EImapError it throws. When nothing is thrown it
// returns "(no error)", so a comparison against an expected server reply fails with readable text.
// Exceptions of other types are not caught.
template <typename F>
QString ImapErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const EImapError &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// Returns the index of the first log line containing AText, or -1 when no line does. Comparing
// these indices is how the tests check the order of steps in the exchange.
qsizetype TraceIndex(const QStringList &ATrace, const QString &AText)
{
    for (qsizetype i = 0; i < ATrace.size(); ++i) {
        if (ATrace[i].contains(AText))
            return i;
    }
    return -1;
}

// The session's protocol lines, printed as a log of the exchange.
void PrintTrace(const TImapClient &AClient)
{
    std::cout << "---- " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << '\n';
    // Keeps only lines containing "IMAP " or "TLS r", and drops the first 14 characters of each
    // kept line before printing it.
    for (const QString &line : AClient.DebugLog()) {
        if (line.contains(QStringLiteral("IMAP ")) || line.contains(QStringLiteral("TLS r")))
            std::cout << "  " << line.mid(14).toStdString() << '\n';
    }
}

// Returns the folder names in the order the listing gave them.
QStringList Names(const QList<TImapFolder> &AFolders)
{
    QStringList names;
    for (const TImapFolder &f : AFolders)
        names.append(f.Name);
    return names;
}

// The suite shares one token service and one Dovecot instance. They are created once in
// SetUpTestSuite and deleted in reverse order in TearDownTestSuite, so the trust scope outlives
// both servers. Tests that count messages call Reset first, because mailbox contents otherwise
// carry over between tests.
class DovecotSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FWeb = new HttpsFixture(FixtureOptions{false, TestPki::ECert::Server});
        // The token endpoint accepts only "good-token", answering 200 with alice's address; any
        // other token gets 401. Dovecot is given the URL ending in "access_token=", so the token
        // is appended to it.
        FWeb->On(QStringLiteral("GET"), QStringLiteral("/tokeninfo"), [](const TFixtureRequest &r) {
            if (r.QueryValue(QStringLiteral("access_token")) == QLatin1String("good-token"))
                return TFixtureResponse::Json(200, R"({"email":"alice@example.org"})");
            return TFixtureResponse::Json(401, R"({"error":"invalid_token"})");
        });
        DovecotOptions options;
        options.Users.append({QStringLiteral("alice@example.org"), QStringLiteral("unused-password")});
        options.OAuth2TokenInfoUrl = FWeb->Url(QStringLiteral("/tokeninfo?access_token="));
        FImap = new DovecotServer(options);
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FWeb;
        delete FTrust;
    }
    // Each test installs its own manual clock as the global clock. TearDown removes it again, so
    // no later code is left holding a pointer to a destroyed fixture member.
    void SetUp() override { SetGlobalClock(&FClock); }
    void TearDown() override { SetGlobalClock(nullptr); }

    // With AImplicitTls false, the plain port is used and the flag after it is set.
    // LoginAfterStartTls shows this leads to STARTTLS before LOGIN.
    std::unique_ptr<TImapClient> Client(bool AImplicitTls, const QString &APassword = QStringLiteral("secret"))
    {
        return std::make_unique<TImapClient>(FImap->Host(), AImplicitTls ? FImap->ImapsPort() : FImap->ImapPort(),
                                             AImplicitTls, !AImplicitTls, QStringLiteral("alice"), APassword);
    }

    TManualClock FClock;
    static inline TestPki::ScopedTrust *FTrust = nullptr;
    static inline HttpsFixture *FWeb = nullptr;
    static inline DovecotServer *FImap = nullptr;
};

TEST_F(DovecotSessionTest, LoginOverImplicitTlsFindsSpecialFoldersAndCounters)
{
    // Reset makes the counts exact. Only the first of the three seeded messages is \Seen, so two
    // are unseen. Seed returns the new UID, so UIDNEXT must be last + 1.
    FImap->Reset(QStringLiteral("alice"));
    FImap->Seed(QStringLiteral("alice"), QStringLiteral("INBOX"), Message("one"), {QStringLiteral("\\Seen")});
    const quint32 second = FImap->Seed(QStringLiteral("alice"), QStringLiteral("INBOX"), Message("two"));
    const quint32 last = FImap->Seed(QStringLiteral("alice"), QStringLiteral("INBOX"), Message("three"));

    auto client = Client(true);
    client->Connect();
    ASSERT_TRUE(client->LoggedIn());

    const QStringList names = Names(client->ListFolders());
    for (const char *name : {"INBOX", "Sent", "Trash", "Junk", "Drafts"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_EQ(client->FindSentFolderName(), QStringLiteral("Sent"));
    EXPECT_EQ(client->FindTrashFolderName(), QStringLiteral("Trash"));
    EXPECT_EQ(client->FindJunkFolderName(), QStringLiteral("Junk"));

    EXPECT_EQ(client->GetUnseenCount(QStringLiteral("INBOX")), 2);
    EXPECT_EQ(client->GetUidNext(QStringLiteral("INBOX")), qint64(last) + 1);
    const TImapFolderStatus status = client->SelectFolder(QStringLiteral("INBOX"));
    EXPECT_EQ(status.ExistsCount, 3);
    EXPECT_FALSE(status.UidValidity.isEmpty());
    EXPECT_EQ(status.UidNext, qint64(last) + 1);
    EXPECT_EQ(client->SelectedUidValidity(), status.UidValidity);

    // Starting at the second UID counts the second and third messages, both unseen, giving 2.
    // Starting at last counts only the third, giving 1.
    EXPECT_EQ(client->GetUnseenCountFromUid(QStringLiteral("INBOX"), second), 2);
    EXPECT_EQ(client->GetUnseenCountFromUid(QStringLiteral("INBOX"), last), 1);
    // Beyond the last message: "n:*" still names the last (unseen) message,
    // which is not new.
    EXPECT_EQ(client->GetUnseenCountFromUid(QStringLiteral("INBOX"), qint64(last) + 10), 0);

    // Selecting Sent replaces INBOX as the selected folder. Sent exists but holds no messages.
    const TImapFolderStatus sent = client->SelectFolder(QStringLiteral("Sent"));
    EXPECT_EQ(sent.ExistsCount, 0);
    EXPECT_EQ(client->SelectedFolder(), QStringLiteral("Sent"));

    client->Logout();
    EXPECT_FALSE(client->LoggedIn());
    PrintTrace(*client);
}

TEST_F(DovecotSessionTest, LoginAfterStartTls)
{
    auto client = Client(false);
    client->Connect();
    ASSERT_TRUE(client->LoggedIn());
    client->Noop();
    const QStringList trace = client->DebugLog();
    // STARTTLS must be the first tagged command (A0001), followed by the TLS success line,
    // followed by LOGIN as A0002 with both arguments redacted. The password "secret" must appear
    // on no log line.
    const qsizetype startTls = TraceIndex(trace, QStringLiteral("IMAP > A0001 STARTTLS"));
    const qsizetype tls = TraceIndex(trace, QStringLiteral("Négociation TLS réussie."));
    const qsizetype login = TraceIndex(trace, QStringLiteral("IMAP > A0002 LOGIN <login> <mot de passe redigé>"));
    EXPECT_GE(startTls, 0);
    EXPECT_GT(tls, startTls);
    EXPECT_GT(login, tls);
    EXPECT_EQ(TraceIndex(trace, QStringLiteral("secret")), -1);
    client->Logout();
    PrintTrace(*client);
}

TEST_F(DovecotSessionTest, WrongPasswordIsRefused)
{
    auto client = Client(true, QStringLiteral("wrong"));
    // The server's tagged NO reaches the caller as an EImapError quoting the whole reply line, and
    // the client stays logged out.
    EXPECT_EQ(ImapErrorOf([&] { client->Connect(); }),
              QStringLiteral("Commande IMAP refusée : A0001 NO [AUTHENTICATIONFAILED] Authentication failed."));
    EXPECT_FALSE(client->LoggedIn());
}

TEST_F(DovecotSessionTest, XOAuth2WithTheTokenService)
{
    auto client = Client(true);
    // XOAUTH2 replaces the password login here. The server checks the token against the loopback
    // service above, which accepts only this token.
    client->UseXOAuth2(QStringLiteral("alice@example.org"), QStringLiteral("good-token"));
    client->Connect();
    EXPECT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->SelectFolder(QStringLiteral("INBOX")).ExistsCount, 0);
    client->Logout();
    PrintTrace(*client);

    auto refused = Client(true);
    // The service answers 401 for this token, so the server refuses the login with a tagged NO.
    // The token itself must never be written to the debug log.
    refused->UseXOAuth2(QStringLiteral("alice@example.org"), QStringLiteral("expired-token"));
    const QString error = ImapErrorOf([&] { refused->Connect(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Commande IMAP refusée : A0001 NO"))) << error.toStdString();
    EXPECT_FALSE(refused->LoggedIn());
    for (const QString &line : refused->DebugLog())
        EXPECT_FALSE(line.contains(QStringLiteral("expired-token")));
    PrintTrace(*refused);
}

TEST_F(DovecotSessionTest, NonAsciiFoldersCreatedListedSelectedRenamedDeleted)
{
    FImap->Reset(QStringLiteral("alice"));
    auto client = Client(true);
    client->Connect();

    // The parent name holds a space, an "&" and an emoji (a surrogate pair), all of which go
    // through modified UTF-7 encoding. The child name joins the encoded parts with "/", which the
    // listing confirms as the delimiter.
    const QString parentName = QString::fromUtf8("Réunions & projets \xF0\x9F\x98\x80");
    const QString parent = TImapClient::ImapUtf7Encode(parentName);
    const QString child = parent + QStringLiteral("/") + TImapClient::ImapUtf7Encode(QString::fromUtf8("Été"));
    client->CreateFolder(parent);
    client->CreateFolder(child);

    QList<TImapFolder> folders = client->ListFolders();
    const TImapFolder *listedChild = nullptr;
    const TImapFolder *listedParent = nullptr;
    // The pointers point into folders and are used only before folders is reassigned.
    for (const TImapFolder &f : folders) {
        if (f.Name == child)
            listedChild = &f;
        if (f.Name == parent)
            listedParent = &f;
    }
    ASSERT_NE(listedChild, nullptr);
    ASSERT_NE(listedParent, nullptr);
    EXPECT_EQ(listedChild->Delimiter, QStringLiteral("/"));
    EXPECT_EQ(LeafFolderName(*listedChild), QString::fromUtf8("Été"));
    EXPECT_EQ(TImapClient::ImapUtf7Decode(listedParent->Name), parentName);
    EXPECT_TRUE(listedParent->HasChildren);

    EXPECT_EQ(client->SelectFolder(child).ExistsCount, 0);
    EXPECT_EQ(client->SelectedFolder(), child);

    // The new name contains double quotes, which the command has to carry. INBOX is selected
    // before the rename, so the folder being renamed is not the selected one.
    const QString renamed = TImapClient::ImapUtf7Encode(QString::fromUtf8("Archivé \"2025\""));
    client->SelectFolder(QStringLiteral("INBOX"));
    client->RenameFolder(child, renamed);
    client->DeleteFolder(parent);
    folders = client->ListFolders();
    EXPECT_FALSE(Names(folders).contains(child));
    EXPECT_FALSE(Names(folders).contains(parent));
    EXPECT_TRUE(Names(folders).contains(renamed));

    client->DeleteFolder(renamed);
    // Deleting a folder that no longer exists gives a tagged NO, reported as an error. The session
    // stays logged in afterwards.
    const QString error = ImapErrorOf([&] { client->DeleteFolder(renamed); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Commande IMAP refusée : A"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(" NO "))) << error.toStdString();
    EXPECT_TRUE(client->LoggedIn());
    client->Logout();
    PrintTrace(*client);
}

} // namespace
