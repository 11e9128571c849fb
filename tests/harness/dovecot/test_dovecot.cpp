// The Dovecot test server, checked with the harness's OpenSSL line client.

#include "DovecotServer.h"
#include "HttpsFixture.h"
#include "TestLineClient.h"
#include "TestPki.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>

namespace {

// Sends a command and collects the lines up to its tagged answer.
QList<QByteArray> Command(TestLineClient &c, const QByteArray &tag, const QByteArray &command)
{
    // Sends the command with a CRLF, then reads lines until one begins with the tag and a space.
    // Untagged and continuation lines are kept in order, so the last element is always the tagged
    // status that callers test with last().
    c.Write(tag + ' ' + command + "\r\n");
    QList<QByteArray> lines;
    for (;;) {
        QByteArray line = c.ReadLine();
        // A literal: its bytes follow the line that announces them.
        static const QRegularExpression literal(QStringLiteral("\\{(\\d+)\\}\\r\\n$"));
        // The pattern is compiled once and anchored to the CRLF at the end. Example: "* 1 FETCH
        // (BODY[] {42}\r\n" matches, so 42 raw bytes are read and then the rest of the line. All
        // of it stays one element, so a literal holding text such as "d OK" is never taken for the
        // tagged answer.
        const auto m = literal.match(QString::fromLatin1(line));
        if (m.hasMatch()) {
            line += c.ReadBytes(m.captured(1).toLongLong());
            line += c.ReadLine();
        }
        lines.append(line);
        // The space after the tag keeps a tag from matching a longer tag that begins with it.
        if (line.startsWith(tag + ' '))
            return lines;
    }
}

// ReadLine keeps each line's CRLF, so plain concatenation gives back the raw response text. Tests
// can then search across line ends, as with "* SEARCH\r\n".
QByteArray Joined(const QList<QByteArray> &lines)
{
    QByteArray all;
    for (const QByteArray &l : lines)
        all += l;
    return all;
}

// Connects to the implicit-TLS port and checks the certificate against the test CA under the name
// localhost. It then logs in with the password the server holds for that user, so callers never
// hard-code it.
void LoginOverImaps(TestLineClient &c, const DovecotServer &imap, const QString &user = "alice")
{
    c.Connect(imap.ImapsPort());
    ASSERT_TRUE(c.StartTls("localhost", TestPki::Instance().CaFile())) << c.Error().toStdString();
    ASSERT_TRUE(c.ReadLine().startsWith("* OK"));
    ASSERT_TRUE(Command(c, "a", "LOGIN " + user.toUtf8() + " " + imap.PasswordOf(user).toUtf8()).last().startsWith("a OK"));
}

} // namespace

TEST(DovecotServer, ImplicitTlsVerifiesAgainstTestCaAndGreets)
{
    DovecotServer imap;
    for (const char *host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TestLineClient c;
        c.Connect(imap.ImapsPort());
        ASSERT_TRUE(c.StartTls(host, TestPki::Instance().CaFile())) << c.Error().toStdString();
        const QByteArray greeting = c.ReadLine();
        EXPECT_TRUE(greeting.startsWith("* OK [CAPABILITY IMAP4rev1")) << greeting.toStdString();
        EXPECT_TRUE(greeting.contains("AUTH=PLAIN"));
    }
}

TEST(DovecotServer, PlainPortOffersStartTls)
{
    DovecotServer imap;
    TestLineClient c;
    c.Connect(imap.ImapPort());
    EXPECT_TRUE(c.ReadLine().startsWith("* OK"));
    // The leading space makes STARTTLS match only as a capability token of its own.
    EXPECT_TRUE(Joined(Command(c, "a", "CAPABILITY")).contains(" STARTTLS"));
    // The tagged OK is read before the handshake starts, because the server begins TLS only after
    // it replies.
    ASSERT_TRUE(Command(c, "b", "STARTTLS").last().startsWith("b OK"));
    ASSERT_TRUE(c.StartTls("127.0.0.1", TestPki::Instance().CaFile())) << c.Error().toStdString();
    const QByteArray caps = Joined(Command(c, "c", "CAPABILITY"));
    // After the upgrade, STARTTLS must no longer be offered.
    EXPECT_FALSE(caps.contains("STARTTLS"));
    EXPECT_TRUE(caps.contains("AUTH=PLAIN"));
    EXPECT_TRUE(Command(c, "d", "LOGIN alice secret").last().startsWith("d OK"));
}

TEST(DovecotServer, CertificatesTheClientMustRefuse)
{
    struct TCase
    {
        TestPki::ECert Cert;
        const char *Host;
        const char *Reason;
    };
    const TCase cases[] = {
        {TestPki::ECert::WrongName, "localhost", "hostname mismatch"},
        {TestPki::ECert::WrongName, "127.0.0.1", "IP address mismatch"},
        {TestPki::ECert::Untrusted, "localhost", "unable to get local issuer certificate"},
    };
    // Each case starts its own server with the given certificate. Error() must equal OpenSSL's
    // verification text exactly.
    for (const TCase &tc : cases) {
        SCOPED_TRACE(std::string(tc.Host) + " " + tc.Reason);
        DovecotOptions o;
        o.Cert = tc.Cert;
        DovecotServer imap(o);
        TestLineClient c;
        c.Connect(imap.ImapsPort());
        EXPECT_FALSE(c.StartTls(tc.Host, TestPki::Instance().CaFile()));
        EXPECT_EQ(c.Error(), tc.Reason);
    }
}

TEST(DovecotServer, SeededMessagesComeBackWithFoldersAndFlags)
{
    DovecotServer imap;
    const QByteArray first = "From: a@example.test\r\nSubject: one\r\n\r\nBody \xC3\xA9\r\n.\r\n";
    const QByteArray second = "Subject: two\r\n\r\nline\r\n";
    // Seed returns the UID it assigned. INBOX gives 1 and then 2, and the new folder Archive/2024
    // starts again at 1 because UIDs are counted per folder.
    EXPECT_EQ(imap.Seed("alice", "INBOX", first), 1u);
    EXPECT_EQ(imap.Seed("alice", "INBOX", second, {"\\Seen", "\\Flagged"}, "01-Jan-2024 10:00:00 +0000"), 2u);
    EXPECT_EQ(imap.Seed("alice", "Archive/2024", second), 1u);

    TestLineClient c;
    LoginOverImaps(c, imap);
    const QByteArray list = Joined(Command(c, "b", "LIST \"\" \"*\""));
    for (const char *expected : {"\\Sent) \"/\" Sent", "\\Trash) \"/\" Trash", "\\Junk) \"/\" Junk",
                                 "\\Drafts) \"/\" Drafts", "\"/\" INBOX", "\"/\" Archive/2024"})
        EXPECT_TRUE(list.contains(expected)) << expected << "\n" << list.toStdString();

    EXPECT_TRUE(Joined(Command(c, "c", "SELECT INBOX")).contains("* 2 EXISTS"));
    const QByteArray fetched = Joined(Command(c, "d", "UID FETCH 1 BODY.PEEK[]"));
    // The literal's announced size must equal first.size(), and its bytes must follow unchanged,
    // including the é and the lone-dot line.
    EXPECT_TRUE(fetched.contains("{" + QByteArray::number(first.size()) + "}\r\n" + first)) << fetched.toStdString();
    const QByteArray flags = Joined(Command(c, "e", "UID FETCH 2 (FLAGS INTERNALDATE)"));
    EXPECT_TRUE(flags.contains("\\Seen")) << flags.toStdString();
    EXPECT_TRUE(flags.contains("\\Flagged"));
    EXPECT_TRUE(flags.contains("01-Jan-2024 10:00:00 +0000"));

    // Many in one session: consecutive UIDs, all stored.
    QList<QByteArray> bulk;
    QList<quint32> expectedUids;
    // Message i has subject "bulk i" and i bytes of 'b' padding, so the padding runs from 0 to 299
    // bytes. The expected UIDs are 1 to 300.
    for (int i = 0; i < 300; ++i) {
        bulk.append("Subject: bulk " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(i, 'b') + "\r\n");
        expectedUids.append(quint32(i + 1));
    }
    EXPECT_EQ(imap.SeedMany("alice", "Bulk", bulk, {"\\Seen"}), expectedUids);
    EXPECT_TRUE(Joined(Command(c, "f", "SELECT Bulk")).contains("* 300 EXISTS"));
    // Every bulk message was seeded \Seen, so SEARCH UNSEEN gives an empty result: "* SEARCH"
    // followed directly by CRLF.
    EXPECT_TRUE(Joined(Command(c, "g", "SEARCH UNSEEN")).contains("* SEARCH\r\n"));
}

TEST(DovecotServer, ResetEmptiesOneUserAndUsersCanBeAdded)
{
    DovecotServer imap;
    imap.AddUser("bob", "hunter2");
    imap.Seed("alice", "INBOX", "Subject: a\r\n\r\nx\r\n");
    imap.Seed("bob", "INBOX", "Subject: b\r\n\r\nx\r\n");

    TestLineClient open;
    LoginOverImaps(open, imap, "alice"); // a session that the reset must end

    // Reset must end alice's open session. The server may either send BYE or just drop the
    // connection, and ReadLine reports a drop as HarnessError.
    imap.Reset("alice");
    QByteArray ended;
    try {
        ended = open.ReadLine();
    } catch (const testenv::HarnessError &) {
        ended = "closed";
    }
    EXPECT_TRUE(ended.startsWith("* BYE") || ended == "closed") << ended.toStdString();
    // A fresh seed getting UID 1 shows that alice's mailbox state was cleared. Bob still has his
    // one message.
    EXPECT_EQ(imap.Seed("alice", "INBOX", "Subject: again\r\n\r\nx\r\n"), 1u);
    for (const auto &[user, exists] : {std::pair{"alice", "* 1 EXISTS"}, std::pair{"bob", "* 1 EXISTS"}}) {
        TestLineClient c;
        LoginOverImaps(c, imap, user);
        EXPECT_TRUE(Joined(Command(c, "b", "SELECT INBOX")).contains(exists)) << user;
    }

    TestLineClient wrong;
    wrong.Connect(imap.ImapPort());
    wrong.ReadLine();
    // A wrong password on the plain port must get a tagged NO.
    EXPECT_TRUE(Command(wrong, "a", "LOGIN bob wrong").last().startsWith("a NO"));
}

TEST(DovecotServer, OAuthTokensCheckedAtTokenUrl)
{
    // The same checks run against both an HTTPS and a plain HTTP token endpoint.
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https token URL" : "http token URL");
        FixtureOptions fo;
        fo.Tls = tls;
        HttpsFixture tokens(fo);
        tokens.On("GET", "/tokeninfo", [](const TFixtureRequest &r) {
            if (r.QueryValue("access_token") == "good-token")
                return TFixtureResponse::Json(200, R"({"email":"alice","active":true})");
            return TFixtureResponse::Json(401, R"({"error":"invalid_token"})");
        });
        DovecotOptions o;
        // The URL ends in "access_token=", so the server appends the token itself. The handler
        // accepts only "good-token".
        o.OAuth2TokenInfoUrl = tokens.Url("/tokeninfo?access_token=");
        DovecotServer imap(o);

        struct TCase
        {
            const char *Token;
            bool Accepted;
        };
        for (const TCase &tc : {TCase{"good-token", true}, TCase{"bad-token", false}}) {
            SCOPED_TRACE(tc.Token);
            TestLineClient c;
            c.Connect(imap.ImapsPort());
            ASSERT_TRUE(c.StartTls("localhost", TestPki::Instance().CaFile()));
            EXPECT_TRUE(c.ReadLine().contains("AUTH=XOAUTH2"));
            // The XOAUTH2 initial response is user=..., \x01, auth=Bearer <token>, and two closing
            // \x01 bytes, sent in base64.
            const QByteArray blob = QByteArray("user=alice\x01" "auth=Bearer ") + tc.Token + "\x01\x01";
            c.Write("a AUTHENTICATE XOAUTH2 " + blob.toBase64() + "\r\n");
            QByteArray line = c.ReadLine();
            // On failure the server can send a "+ " continuation carrying error details. An empty
            // line answers it, and the tagged result follows.
            if (line.startsWith("+ ")) { // error details, then an empty answer
                c.Write("\r\n");
                line = c.ReadLine();
            }
            EXPECT_EQ(line.startsWith("a OK"), tc.Accepted) << line.toStdString() << imap.Log().toStdString();
        }
        // Exactly two lookups reach the endpoint, one per AUTHENTICATE.
        EXPECT_EQ(tokens.Requests().size(), 2);
    }
}

TEST(DovecotServer, StopsEveryProcess)
{
    pid_t master = 0;
    quint16 port = 0;
    {
        DovecotServer imap;
        master = imap.MasterPid();
        port = imap.ImapsPort();
        imap.Seed("alice", "INBOX", "Subject: x\r\n\r\nx\r\n");
    }
    ASSERT_GT(master, 0);
    // kill with signal 0 only checks for the process. A non-zero result means the master PID is
    // gone once the server object is destroyed.
    EXPECT_NE(kill(master, 0), 0);
    EXPECT_FALSE(testenv::WaitForPort(port, 50));
}
