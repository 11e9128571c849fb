// TSmtpClient against a scripted SMTP server on loopback: what goes on the
// wire, how replies are read, every refusal, and what the trace keeps.

#include "ScriptedServer.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uClock.h"
#include "uMimeBuilder.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"
#include "uProfiles.h"
#include "uSmtpClient.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using scripted::Peer;
using scripted::Server;

// Lets googletest print a QString in a failed expectation as its UTF-8 text in quotes, instead of
// as raw bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Base64 of the UTF-8 bytes of the default password that Session::Start passes. The server accepts
// only this password line, and the expected command lists use it. The password holds a two-byte é,
// so the password must go out as UTF-8 before it is encoded.
const QByteArray kPasswordB64 = QByteArray("s3cr\xc3\xa9t-pass").toBase64();

// A small SMTP server: default replies for a well-behaved submission server,
// any of which a test replaces by command word.
struct FakeSmtp
{
    // Set by Session::Start from its tls argument. When set, Serve does the TLS handshake before
    // it sends the greeting.
    bool implicitTls = false;
    QByteArray greeting = "220 fake.test ESMTP ready\r\n";
    // A multi-line reply: each "250-" line is followed by more, and the "250 " line ends it. It
    // offers DSN, STARTTLS and AUTH LOGIN XOAUTH2 but no 8BITMIME, so by default the client must
    // make messages 7-bit.
    QByteArray ehlo = "250-fake.test\r\n250-DSN\r\n250-STARTTLS\r\n250 AUTH LOGIN XOAUTH2\r\n";
    // Sent only once sawTls is set, so it answers the second EHLO after STARTTLS.
    QByteArray ehloAfterTls; // empty: the same as ehlo
    QByteArray goodPassword = kPasswordB64;
    // Compared with the text after "AUTH XOAUTH2 ". A test that expects the token to be accepted
    // sets it to the initial response it expects.
    QByteArray goodXOAuth2;
    // Keyed by the upper-cased first word of the command. "LOGIN-USER" stands for the reply to the
    // login line and "END" for the reply to the end of the data. "AUTH" replaces the first reply
    // of AUTH LOGIN, any XOAUTH2 reply, and the reply to other AUTH forms.
    std::map<QByteArray, QByteArray> replies; // command word -> reply instead of the default
    std::map<QByteArray, int> delaysMs;       // command word ("END": the end of the data) -> pause before the reply
    // The server reads 10 bytes of the data and then closes, while the client is still writing.
    bool closeInData = false;
    bool closeAfterData = false;              // the whole data read, then no reply

    // Recorded by the server.
    QList<QByteArray> commands;
    // Holds everything read after the 354 reply, up to and including the final CR LF dot CR LF, as
    // the expected values show. Each message overwrites it.
    QByteArray data;
    // Set after either handshake. It also chooses ehloAfterTls for a later EHLO.
    bool sawTls = false;

    // Sleeps before the lookup, so a delay holds back a default reply and a replaced reply alike.
    // It runs on the server side, so the client meanwhile waits under its own timeout.
    QByteArray Reply(const QByteArray &word, const QByteArray &normal) const
    {
        const auto delay = delaysMs.find(word);
        if (delay != delaysMs.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
        auto it = replies.find(word);
        return it == replies.end() ? normal : it->second;
    }

    // Serves one connection. It reads one line per command, records it and dispatches on the
    // command word. The two AUTH exchanges read their follow-up lines inline. It returns when the
    // peer closes, on QUIT, or when a handshake fails.
    void Serve(Peer &p)
    {
        if (implicitTls) {
            if (!p.StartTls(TestPki::Instance().Server().CertFile, TestPki::Instance().Server().KeyFile))
                return;
            sawTls = true;
        }
        p.Write(greeting);
        // Any greeting other than 220 is sent and then the session ends. The "greeting 554" case
        // therefore expects no command at all.
        if (!greeting.startsWith("220"))
            return;
        for (;;) {
            const QByteArray line = p.ReadLine();
            // Checked after the read, so only lines read before the close are recorded.
            if (p.Closed())
                return;
            commands.append(line);
            const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
            if (word == "EHLO") {
                p.Write(Reply(word, sawTls && !ehloAfterTls.isEmpty() ? ehloAfterTls : ehlo));
            } else if (word == "STARTTLS") {
                const QByteArray r = Reply(word, "220 2.0.0 go ahead\r\n");
                p.Write(r);
                // Only a 220 reply starts the handshake. After a refusal such as 454, the
                // connection stays in plain text and the loop goes on reading commands.
                if (r.startsWith("220")) {
                    if (!p.StartTls(TestPki::Instance().Server().CertFile, TestPki::Instance().Server().KeyFile))
                        return;
                    sawTls = true;
                }
            } else if (line == "AUTH LOGIN") {
                p.Write(Reply(word, "334 VXNlcm5hbWU6\r\n"));
                // Records the login line the client sends, the Base64 of the login as the expected
                // command lists show.
                commands.append(p.ReadLine());
                // Whatever this reply is, the next line is still read as the password and checked.
                p.Write(Reply("LOGIN-USER", "334 UGFzc3dvcmQ6\r\n"));
                const QByteArray pass = p.ReadLine();
                commands.append(pass);
                // Only the exact Base64 password line is accepted, and this reply cannot be
                // replaced through replies.
                p.Write(pass == goodPassword ? "235 2.7.0 ok\r\n" : "535 5.7.8 Authentication failed\r\n");
            } else if (line.startsWith("AUTH XOAUTH2 ")) {
                // A replaced "AUTH" reply wins before the token is even compared.
                if (replies.count("AUTH")) {
                    p.Write(replies.at("AUTH"));
                } else if (line.mid(13) == goodXOAuth2) {
                    p.Write("235 2.7.0 ok\r\n");
                } else {
                    // For a token that does not match, the server sends a 334 challenge, records
                    // the client's answer line and then refuses. The "XOAUTH2 challenged" case
                    // expects that answer to be an empty line.
                    p.Write("334 eyJzdGF0dXMiOiI0MDEifQ==\r\n");
                    commands.append(p.ReadLine());
                    p.Write("535 5.7.8 Token refused\r\n");
                }
            } else if (word == "DATA") {
                const QByteArray r = Reply(word, "354 go on\r\n");
                p.Write(r);
                // After a refused DATA, the loop goes back to reading commands, so the client's
                // RSET is recorded.
                if (!r.startsWith("354"))
                    continue;
                if (closeInData) {
                    // Only 10 bytes of the 300,000-byte test message are read before the close, so
                    // the client may still be writing when it comes.
                    p.ReadBytes(10);
                    p.Close();
                    return;
                }
                data = p.ReadUntil("\r\n.\r\n");
                // The whole data is read but no reply is sent. The client then cannot know whether
                // the message was taken.
                if (closeAfterData) {
                    p.Close();
                    return;
                }
                // "END" can replace or delay the reply to the end of the data, separately from the
                // reply to DATA itself.
                p.Write(Reply("END", "250 2.0.0 queued\r\n"));
            } else if (word == "QUIT") {
                p.Write("221 bye\r\n");
                // The session ends here, so every recorded list that reaches QUIT ends with it.
                // The tests strip it before comparing.
                return;
            } else {
                // MAIL, RCPT, RSET and AUTH PLAIN land here and get "250 ok" unless replaced.
                p.Write(Reply(word, "250 ok\r\n"));
            }
        }
    }
};

// Runs the client against the fake server with the clock that skips the
// pause after the greeting.
struct Session
{
    FakeSmtp fake;
    // Installed as the global clock for the life of the Session and cleared in the destructor.
    // Only one Session should exist at a time.
    TManualClock clock;
    std::unique_ptr<Server> server;
    std::unique_ptr<TestPki::ScopedTrust> trust = std::make_unique<TestPki::ScopedTrust>();

    Session() { SetGlobalClock(&clock); }
    // The server is destroyed explicitly before the global clock is cleared, rather than in member
    // order after it.
    ~Session()
    {
        server.reset();
        SetGlobalClock(nullptr);
    }
    // Builds the server first so that its port is known to the client. The client is given the
    // host name "localhost". Start is meant to be called once per Session, since a second call
    // replaces the server.
    std::unique_ptr<TSmtpClient> Start(bool tls, bool startTls, const QString &login = QStringLiteral("alice"),
                                       const QString &password = QStringLiteral("s3cr\u00e9t-pass"))
    {
        fake.implicitTls = tls;
        // The handler captures this, so the server fills the Session's own fake, which the test
        // reads after Finish.
        server = std::make_unique<Server>([this](Peer &p) { fake.Serve(p); });
        return std::make_unique<TSmtpClient>(QStringLiteral("localhost"), server->Port(), tls, startTls, login, password);
    }
    // Waits for the server to end. Read the fake's recorded fields only after this, since Serve
    // writes them.
    void Finish() { server->Join(); }
};

// The error raised by `call`, as "class: message" ("" when none).
template <typename F> QString ErrorOf(F &&call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    return {};
}

} // namespace

// Checks, for each TLS mode, the exact command sequence and the exact data bytes. Implicit TLS
// never sends STARTTLS, even when it is also asked. STARTTLS is followed by a second EHLO.
TEST(Smtp, SendsExactBytesToEveryRecipientOverEachTlsMode)
{
    struct Case
    {
        const char *name;
        bool tls, startTls;
        QList<QByteArray> expectedCommands;
    };
    // The AUTH LOGIN user line is the Base64 of the login "alice".
    const QByteArray login = QByteArray("alice").toBase64();
    const Case cases[] = {
        {"implicit TLS", true, false,
         {"EHLO Tolvmel", "AUTH LOGIN", login, kPasswordB64, "MAIL FROM:<alice@example.org>",
          "RCPT TO:<bob@example.org>", "RCPT TO:<carol@example.org>", "RCPT TO:<hidden@example.org>", "DATA", "QUIT"}},
        {"STARTTLS", false, true,
         {"EHLO Tolvmel", "STARTTLS", "EHLO Tolvmel", "AUTH LOGIN", login, kPasswordB64,
          "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "RCPT TO:<carol@example.org>",
          "RCPT TO:<hidden@example.org>", "DATA", "QUIT"}},
        {"implicit TLS with STARTTLS asked as well", true, true,
         {"EHLO Tolvmel", "AUTH LOGIN", login, kPasswordB64, "MAIL FROM:<alice@example.org>",
          "RCPT TO:<bob@example.org>", "RCPT TO:<carol@example.org>", "RCPT TO:<hidden@example.org>", "DATA", "QUIT"}},
    };
    // The raw subject holds two UTF-8 bytes, and the server does not offer 8BITMIME.
    const QByteArray mime = "From: alice@example.org\r\nSubject: caf\xc3\xa9\r\n\r\nbody line\r\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        auto client = s.Start(c.tls, c.startTls);
        client->Connect();
        // The third recipient appears in no header of the message, yet it gets its own RCPT TO
        // like the others.
        client->SendMessage(QStringLiteral("alice@example.org"),
                            {QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                             QStringLiteral("hidden@example.org")},
                            mime, false);
        client->Disconnect();
        s.Finish();
        // True in all three cases: for STARTTLS it is set by the handshake after the 220 reply.
        EXPECT_TRUE(s.fake.sawTls);
        EXPECT_EQ(s.fake.commands, c.expectedCommands);
        // The server offers no 8BITMIME: the raw subject goes as an encoded
        // word, the rest byte for byte.
        EXPECT_EQ(s.fake.data, "From: alice@example.org\r\nSubject: =?UTF-8?B?Y2Fmw6k=?=\r\n\r\nbody line\r\n.\r\n");
    }
}

// One session sends all the cases in turn. Each case shows dot-stuffing, where a line that starts
// with a dot gets a second one, and the CR LF normalization. For example, "a\nb\n.c\n" goes out as
// "a\r\nb\r\n..c\r\n".
TEST(Smtp, DataIsDotStuffedWithCrLfLineEnds)
{
    struct Case
    {
        const char *name;
        QByteArray mime, wire;
    };
    const Case cases[] = {
        {"dot lines", "a\r\n.\r\n..\r\nb\r\n", "a\r\n..\r\n...\r\nb\r\n"},
        {"leading dot", ".hidden\r\nx\r\n", "..hidden\r\nx\r\n"},
        {"no final line end", "a\r\nb", "a\r\nb\r\n"},
        {"bare LF", "a\nb\n.c\n", "a\r\nb\r\n..c\r\n"},
        {"bare CR becomes a line end", "a\rb\r\n", "a\r\nb\r\n"},
        {"CR dot CR LF cannot end the data early", "a\r.\r\nRSET\r\n", "a\r\n..\r\nRSET\r\n"},
        {"not UTF-8 goes out unchanged", "caf\xe9\r\n", "caf\xe9\r\n"},
    };
    Session s;
    // An empty login means no AUTH is sent.
    auto client = s.Start(false, false, QString());
    client->Connect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, c.mime, false);
        // The server stores the data before it sends the 250 that SendMessage waits for, so the
        // check right after the call sees this case's bytes. The terminator is appended to the
        // expected text because data includes it.
        EXPECT_EQ(s.fake.data, c.wire + ".\r\n");
    }
    client->Disconnect();
    s.Finish();
    // Without a login nor XOAUTH2, MAIL FROM follows EHLO.
    EXPECT_EQ(s.fake.commands.value(1), QByteArray("MAIL FROM:<a@b.c>"));
}

// DSN parameters are added only when the caller asks and the EHLO reply names DSN as a whole
// keyword, in any case. "DSNX" does not count.
TEST(Smtp, DeliveryNoticeOnlyWhenTheServerOffersDsn)
{
    struct Case
    {
        const char *name;
        // A whole EHLO reply, with the final line marked either by "250 " or by the bare code
        // "250".
        QByteArray ehlo;
        bool asked;
        bool supportsDsn;
        QByteArray mailFrom, rcptTo;
    };
    const Case cases[] = {
        {"DSN in the middle", "250-host\r\n250-DSN\r\n250 SIZE 1000\r\n", true, true, "MAIL FROM:<a@b.c> RET=HDRS",
         "RCPT TO:<d@e.f> NOTIFY=SUCCESS,FAILURE,DELAY"},
        {"DSN last, lower case", "250-host\r\n250 dsn\r\n", true, true, "MAIL FROM:<a@b.c> RET=HDRS",
         "RCPT TO:<d@e.f> NOTIFY=SUCCESS,FAILURE,DELAY"},
        {"DSN offered, not asked", "250-host\r\n250-DSN\r\n250 SIZE 1000\r\n", false, true, "MAIL FROM:<a@b.c>",
         "RCPT TO:<d@e.f>"},
        {"no DSN", "250-host\r\n250 SIZE 1000\r\n", true, false, "MAIL FROM:<a@b.c>", "RCPT TO:<d@e.f>"},
        {"DSNX is another extension", "250-host\r\n250-DSNX\r\n250 SIZE 1000\r\n", true, false,
         "MAIL FROM:<a@b.c>", "RCPT TO:<d@e.f>"},
        {"three digits end the reply", "250-DSN\r\n250\r\n", true, true, "MAIL FROM:<a@b.c> RET=HDRS",
         "RCPT TO:<d@e.f> NOTIFY=SUCCESS,FAILURE,DELAY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.fake.ehlo = c.ehlo;
        auto client = s.Start(false, false, QString());
        client->Connect();
        // The last argument asks for a delivery notice.
        client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "x\r\n", c.asked);
        EXPECT_EQ(client->SupportsDsn(), c.supportsDsn);
        client->Disconnect();
        s.Finish();
        // With no AUTH, commands[1] is MAIL FROM and commands[2] is the single RCPT TO. value()
        // returns an empty array when a command is missing.
        EXPECT_EQ(s.fake.commands.value(1), c.mailFrom);
        EXPECT_EQ(s.fake.commands.value(2), c.rcptTo);
    }
}

// The first EHLO lacks DSN and the one after STARTTLS has it, so SupportsDsn must reflect the
// later list.
TEST(Smtp, SecondEhloAfterStartTlsDecidesDsn)
{
    Session s;
    s.fake.ehlo = "250-fake.test\r\n250 STARTTLS\r\n";
    s.fake.ehloAfterTls = "250-fake.test\r\n250 DSN\r\n";
    auto client = s.Start(false, true, QString());
    client->Connect();
    EXPECT_TRUE(client->SupportsDsn());
    client->Disconnect();
}

TEST(Smtp, RefusalsGiveTheirErrors)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeSmtp &)> setup;
        bool startTls;
        QString login;
        bool xoauth2;
        QString expected; // a failure of the transport is checked by its class only
        // Only the tail of the recorded commands is compared, after any QUIT is removed. An empty
        // list checks nothing.
        QList<QByteArray> lastCommands; // the end of what the server received before QUIT (a failed
                                        // transaction is reset)
    };
    // "reply without a final line" sends 1,001 continuation lines, one more than the client
    // accepts. "EHLO 502, no HELO" shows that no HELO follows a refused EHLO. "251 accepted" shows
    // that a forwarding reply to RCPT still leads to DATA.
    const Case cases[] = {
        {"greeting 554", [](FakeSmtp &f) { f.greeting = "554 5.3.2 go away\r\n"; }, false, "alice", false,
         "ESmtpError: Salutation SMTP inattendue (554 5.3.2 go away).", {}},
        {"EHLO 502, no HELO", [](FakeSmtp &f) { f.replies["EHLO"] = "502 5.5.1 no\r\n"; }, false, "alice", false,
         "ESmtpError: EHLO refusé (502 5.5.1 no).", {"EHLO Tolvmel"}},
        {"STARTTLS refused", [](FakeSmtp &f) { f.replies["STARTTLS"] = "454 4.7.0 not now\r\n"; }, true, "alice",
         false, "ESmtpError: STARTTLS : réponse SMTP inattendue (454 4.7.0 not now).", {"STARTTLS"}},
        {"AUTH LOGIN not offered", [](FakeSmtp &f) { f.replies["AUTH"] = "504 5.5.4 unknown\r\n"; }, false, "alice",
         false, "ESmtpError: AUTH LOGIN : réponse SMTP inattendue (504 5.5.4 unknown).", {}},
        {"login refused", [](FakeSmtp &f) { f.replies["LOGIN-USER"] = "535 5.7.8 who\r\n"; }, false, "alice", false,
         "ESmtpError: AUTH LOGIN (login) : réponse SMTP inattendue (535 5.7.8 who).", {}},
        {"wrong password", [](FakeSmtp &f) { f.goodPassword = "other"; }, false, "alice", false,
         "ESmtpError: AUTH LOGIN (mot de passe) : réponse SMTP inattendue (535 5.7.8 Authentication failed).", {}},
        {"XOAUTH2 challenged", [](FakeSmtp &) {}, false, "", true,
         "ESmtpError: AUTH XOAUTH2 refusé (535 5.7.8 Token refused).", {""}},
        {"XOAUTH2 answered otherwise", [](FakeSmtp &f) { f.replies["AUTH"] = "504 5.5.4 unknown\r\n"; }, false, "",
         true, "ESmtpError: AUTH XOAUTH2 refusé (504 5.5.4 unknown).", {}},
        {"MAIL FROM refused", [](FakeSmtp &f) { f.replies["MAIL"] = "553 5.7.1 not yours\r\n"; }, false, "", false,
         "ESmtpError: MAIL FROM : réponse SMTP inattendue (553 5.7.1 not yours).", {"MAIL FROM:<a@b.c>"}},
        {"recipient refused stops", [](FakeSmtp &f) { f.replies["RCPT"] = "550 5.1.1 unknown user\r\n"; }, false,
         "", false, "ESmtpError: RCPT TO <d@e.f> refusé (550 5.1.1 unknown user).", {"RCPT TO:<d@e.f>", "RSET"}},
        {"251 accepted", [](FakeSmtp &f) { f.replies["RCPT"] = "251 2.1.5 forwarded\r\n"; }, false, "", false, "",
         {"DATA"}},
        {"DATA refused", [](FakeSmtp &f) { f.replies["DATA"] = "554 5.5.1 no valid recipients\r\n"; }, false, "",
         false, "ESmtpError: DATA : réponse SMTP inattendue (554 5.5.1 no valid recipients).", {"DATA", "RSET"}},
        {"message refused", [](FakeSmtp &f) { f.replies["END"] = "552 5.3.4 too big\r\n"; }, false, "", false,
         "ESmtpError: Envoi du message (DATA) : réponse SMTP inattendue (552 5.3.4 too big).", {"DATA", "RSET"}},
        {"reply without a final line", [](FakeSmtp &f) { f.replies["EHLO"] = QByteArray("250-more\r\n").repeated(1001); },
         false, "alice", false, "ESmtpError: Réponse SMTP trop longue (plus de 1000 lignes).", {"EHLO Tolvmel"}},
        {"closed in the middle of DATA", [](FakeSmtp &f) { f.closeInData = true; }, false, "", false,
         "ENetworkError: or ESmtpDeliveryUnknown: ", {"DATA"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        c.setup(s.fake);
        auto client = s.Start(false, c.startTls, c.login);
        if (c.xoauth2)
            client->UseXOAuth2(QStringLiteral("a@b.c"), QStringLiteral("expired-token"));
        const QString error = ErrorOf([&] {
            client->Connect();
            // 300,000 bytes is large enough that the close in the middle of DATA can reach the
            // client while it is still writing.
            client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, QByteArray(300000, 'x'), false);
        });
        // These two sentinels are checked by prefix only, since the wording of a transport error
        // is not fixed. Every other case must match exactly.
        if (c.expected == QStringLiteral("ENetworkError: or ESmtpDeliveryUnknown: "))
            // The close reaches the client while it writes the data, or
            // once all of it is out: then no answer comes after the data.
            EXPECT_TRUE(error.startsWith(QStringLiteral("ENetworkError: "))
                        || error.startsWith(QStringLiteral("ESmtpDeliveryUnknown: ")))
                << error.toStdString();
        else if (c.expected == QStringLiteral("ENetworkError: "))
            EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        else
            EXPECT_EQ(error, c.expected);
        client->Disconnect();
        s.Finish();
        // For "recipient refused stops", the server records EHLO, MAIL FROM, RCPT TO, RSET and
        // QUIT. Without QUIT, the last two are RCPT TO and RSET, as expected.
        QList<QByteArray> cmds = s.fake.commands;
        if (!cmds.isEmpty() && cmds.last() == "QUIT")
            cmds.removeLast();
        ASSERT_GE(cmds.size(), c.lastCommands.size());
        EXPECT_EQ(cmds.mid(cmds.size() - c.lastCommands.size()), c.lastCommands);
    }
}

TEST(Smtp, AddressesAreCheckedBeforeAnyCommand)
{
    struct Case
    {
        const char *name;
        QString from;
        QStringList to;
        QString expected;
    };
    // 88 characters: "x", CR LF, "RSET" and 80 "y".
    const QString longBad = QStringLiteral("x\r\nRSET") + QString(80, u'y');
    const Case cases[] = {
        {"no recipient", "a@b.c", {}, "Aucun destinataire."},
        {"empty sender", "", {"d@e.f"}, "Adresse de l'expéditeur invalide (caractères interdits)."},
        {"sender with CR LF", "a@b.c>\r\nRCPT TO:<x@y.z", {"d@e.f"},
         "Adresse de l'expéditeur invalide (caractères interdits)."},
        {"recipient with space", "a@b.c", {"d@e.f", "g h@i.j"},
         "Adresse de destinataire invalide (caractères interdits) : g h@i.j"},
        {"recipient with angle bracket", "a@b.c", {"d@e.f>"},
         "Adresse de destinataire invalide (caractères interdits) : d@e.f>"},
        {"recipient with DEL", "a@b.c", {QStringLiteral("d\x7f@e.f")},
         QStringLiteral("Adresse de destinataire invalide (caractères interdits) : d\x7f@e.f")},
        {"long recipient with line break, cut and cleaned", "a@b.c", {longBad},
         "Adresse de destinataire invalide (caractères interdits) : x  RSET" + QString(53, u'y')},
    };
    Session s;
    auto client = s.Start(false, false, QString());
    client->Connect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { client->SendMessage(c.from, c.to, "x\r\n", false); }),
                  QStringLiteral("ESmtpError: ") + c.expected);
    }
    client->Disconnect();
    s.Finish();
    // Every case is refused before MAIL FROM, so only the connection's EHLO and QUIT reach the
    // server.
    EXPECT_EQ(s.fake.commands, (QList<QByteArray>{"EHLO Tolvmel", "QUIT"}));
}

TEST(Smtp, TraceHoldsTheSessionWithoutSecrets)
{
    // 69 bytes. 57 bytes make 76 Base64 characters, the MIME Base64 line length, and 69 bytes make
    // 92, so a line-wrapping encoder would split this password.
    const QString password = QStringLiteral("a-very-long-password-that-is-longer-than-fifty-seven-bytes-0123456789");
    // A 405-character token.
    const QString token = QStringLiteral("ya29.") + QString(400, u'T');
    struct Case
    {
        const char *name;
        bool xoauth2;
        QStringList expectedProtocol;
    };
    const Case cases[] = {
        {"AUTH LOGIN", false,
         {"SMTP < 220 fake.test ESMTP ready", "SMTP > EHLO Tolvmel", "SMTP < 250-fake.test", "SMTP < 250-DSN",
          "SMTP < 250-STARTTLS", "SMTP < 250 AUTH LOGIN XOAUTH2", "SMTP > AUTH LOGIN", "SMTP < 334 VXNlcm5hbWU6",
          "SMTP > <login en base64>", "SMTP < 334 UGFzc3dvcmQ6", "SMTP > <mot de passe redigé, en base64 sur le fil>",
          "SMTP < 235 2.7.0 ok", "SMTP > MAIL FROM:<a@b.c>", "SMTP < 250 ok", "SMTP > RCPT TO:<d@e.f>",
          "SMTP < 250 ok", "SMTP > DATA", "SMTP < 354 go on", "SMTP < 250 2.0.0 queued"}},
        {"XOAUTH2", true,
         {"SMTP < 220 fake.test ESMTP ready", "SMTP > EHLO Tolvmel", "SMTP < 250-fake.test", "SMTP < 250-DSN",
          "SMTP < 250-STARTTLS", "SMTP < 250 AUTH LOGIN XOAUTH2", "SMTP > AUTH XOAUTH2 <jeton redigé>",
          "SMTP < 235 2.7.0 ok", "SMTP > MAIL FROM:<a@b.c>", "SMTP < 250 ok", "SMTP > RCPT TO:<d@e.f>",
          "SMTP < 250 ok", "SMTP > DATA", "SMTP < 354 go on", "SMTP < 250 2.0.0 queued"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.fake.goodPassword = password.toUtf8().toBase64();
        // Built by the same function from the same address and token, so the server accepts the
        // client's first XOAUTH2 line without a challenge.
        s.fake.goodXOAuth2 = BuildXOAuth2InitialResponse(QStringLiteral("a@b.c"), token).toLatin1();
        auto client = s.Start(true, false, QStringLiteral("alice"), password);
        if (c.xoauth2)
            client->UseXOAuth2(QStringLiteral("a@b.c"), token);
        client->Connect();
        client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "secret body\r\n", false);
        client->Disconnect();
        s.Finish();

        QStringList protocol;
        for (const QString &line : client->DebugLog()) {
            // The message text starts after the first 14 characters of each trace entry. Only SMTP
            // protocol lines are kept for the comparison.
            const QString msg = line.mid(14);
            if (msg.startsWith(QStringLiteral("SMTP ")))
                protocol.append(msg);
        }
        EXPECT_EQ(protocol, c.expectedProtocol);
        const QString all = client->DebugLog().join(u'\n');
        // Checked against the whole trace: the password in clear and in Base64, the token, the
        // full XOAUTH2 line and the message body.
        for (const QString &secret : {password, QString::fromLatin1(password.toUtf8().toBase64()), token,
                                      QString::fromLatin1(s.fake.goodXOAuth2), QStringLiteral("secret body")})
            EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
        // A long password goes out as one Base64 line.
        if (!c.xoauth2) {
            // The recorded commands are EHLO, AUTH LOGIN, the login line and then the password, so
            // index 3 must be the 92 characters on one line.
            EXPECT_EQ(s.fake.commands.value(3), password.toUtf8().toBase64());
        }
    }
}

TEST(Smtp, ConnectionAndEachMessageAreTimed)
{
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Essai"));
    PerfLogEnabled = true;
    {
        Session s;
        s.fake.replies["RCPT"] = "550 5.1.1 unknown user\r\n";
        auto client = s.Start(false, false);
        client->Connect();
        EXPECT_FALSE(ErrorOf([&] { client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "12345", false); })
                         .isEmpty());
        client->Disconnect();
        s.Finish();

        TSmtpClient refused(QStringLiteral("127.0.0.1"), s.server->Port(), false, false, QStringLiteral("alice"),
                            QString());
        EXPECT_TRUE(ErrorOf([&] { refused.Connect(); }).startsWith(QStringLiteral("ENetworkError: ")));
    }
    QFile f(PerfLogFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QStringList> lines;
    // mid(1) skips the first line of the file. Each entry is split on ';' into the fields checked
    // below.
    for (const QByteArray &line : f.readAll().split('\n').mid(1))
        if (!line.trimmed().isEmpty())
            lines.append(QString::fromUtf8(line.trimmed()).split(u';'));
    // The global switches are reset before the checks, so a failed ASSERT below cannot leave them
    // set.
    SetPerfLogEnabled(false);
    SetCurrentProfileName(QString());

    struct Expected
    {
        QString operation, target, result;
    };
    const Expected expected[] = {
        {"CONNEXION complete", "alice localhost", "OK"},
        {"ENVOI", "alice localhost", "ERREUR ESmtpError"},
        {"CONNEXION complete", "alice 127.0.0.1", "ERREUR ENetworkError"},
    };
    // Three entries: the first connection, the refused send and the failed connection. Disconnect
    // adds none.
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), 9);
        EXPECT_EQ(lines[i][3], QStringLiteral("SMTP"));
        EXPECT_EQ(lines[i][4], expected[i].operation);
        EXPECT_EQ(lines[i][5], expected[i].target);
        EXPECT_EQ(lines[i][7], QString()); // no wait
        EXPECT_EQ(lines[i][8], expected[i].result);
    }
}

// Shows how each kind of part is handled. 8-bit text parts get quoted-printable. Base64 parts are
// left as they are. A message/rfc822 part is marked 7bit and its inner text part is recoded. The
// preamble and epilogue are kept.
TEST(Smtp, EightBitTextPartsBecomeQuotedPrintableForSevenBitServers)
{
    const QByteArray attachedMessage = "Subject: inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                       "d\xc3\xa9j\xc3\xa0 lu\r\n";
    const QByteArray mime =
        "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"b1\"\r\n\r\n"
        "preamble\r\n--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        "caf\xc3\xa9 = tout \r\n" + QByteArray(80, 'x') + "\r\n--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>\xc3\xa9t\xc3\xa9</p>\r\n--b1\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n--b1\r\nContent-Type: message/rfc822\r\n\r\n" + attachedMessage + "--b1--\r\nepilogue\r\n";
    const QByteArray expected =
        "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"b1\"\r\n\r\n"
        "preamble\r\n--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=C3=A9 =3D tout=20\r\n" + QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x') + "\r\n"
        "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<p>=C3=A9t=C3=A9</p>\r\n--b1\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n--b1\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "Subject: inner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "d=C3=A9j=C3=A0 lu\r\n--b1--\r\nepilogue\r\n";
    EXPECT_EQ(SevenBitMime(mime), expected);
    // 7-bit messages and encoded parts stay as they are.
    for (const QByteArray &same : {QByteArray("Subject: x\r\n\r\nplain\r\n"),
                                   QByteArray("Content-Transfer-Encoding: base64\r\n\r\n\xc3\xa9\r\n")})
        EXPECT_EQ(SevenBitMime(same), same);
    // A single-part message without headers about its type is text.
    EXPECT_EQ(SevenBitMime("Subject: x\n\n\xc3\xa9\n"),
              QByteArray("Subject: x\nContent-Transfer-Encoding: quoted-printable\n\n=C3=A9\r\n"));
}

TEST(Smtp, MessagesAreMadeFitForTheServer)
{
    const QByteArray e22 = "=?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6k=?=";
    // 1,600 "a" + 2 bytes of é + a space + 54 "b" = 1,657 octets, over the 998-octet line limit.
    const QByteArray longLine = QByteArray(1600, 'a') + "\xc3\xa9 " + QByteArray(54, 'b'); // 1,657 octets
    // 1,500 bytes give 2,000 Base64 characters on one line.
    const QByteArray oneLineBase64 = QByteArray(1500, 'x').toBase64();                      // 2,000 characters
    struct Case
    {
        const char *Name;
        bool Allow8Bit;
        QByteArray Mime, Expected;
    };
    // The first case also shows that a folded To header is joined onto one line and that an 8-bit
    // address stays as it is. The third shows the file name moved to the filename*= form with
    // percent-encoded bytes.
    const Case cases[] = {
        {"8-bit header text: names and words encoded, addresses kept", false,
         "From: Zo\xc3\xa9 Dupr\xc3\xa9 <zoe@example.org>\r\n"
         "To: \"Bob, l'\xc3\x89t\xc3\xa9\" <bob@example.org>, carl@example.org (Carl M\xc3\xbcller),\r\n"
         " j\xc3\xb6s\xc3\xa9@example.org\r\n"
         "Subject: R\xc3\xa9union \xc3\xa0 10 h\r\nMessage-ID: <a@b>\r\n\r\nbody\r\n",
         "From: =?UTF-8?B?Wm/DqSBEdXByw6k=?= <zoe@example.org>\r\n"
         "To: =?UTF-8?B?Qm9iLCBsJ8OJdMOp?= <bob@example.org>, carl@example.org (=?UTF-8?B?Q2FybCBNw7xsbGVy?=), "
         "j\xc3\xb6s\xc3\xa9@example.org\r\n"
         "Subject: =?UTF-8?B?UsOpdW5pb24gw6A=?= 10 h\r\nMessage-ID: <a@b>\r\n\r\nbody\r\n"},
        {"a long subject: several words, folded, no character cut", false,
         "Subject: " + QByteArray("\xc3\xa9").repeated(60) + "\r\n\r\nx\r\n",
         "Subject: " + e22 + "\r\n " + e22 + "\r\n =?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6k=?=\r\n\r\nx\r\n"},
        {"8-bit data that is not text: Base64, its file name in the RFC 2231 form", false,
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: application/json\r\n"
         "Content-Disposition: attachment; filename=\"donn\xc3\xa9""es.json\"\r\n\r\n{\"cl\xc3\xa9\": 1}\n\r\n--b--\r\n",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: application/json\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''donn%C3%A9es.json\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\neyJjbMOpIjogMX0K\r\n--b--\r\n"},
        {"8BITMIME: a text line over 998 octets becomes quoted-printable, 8-bit headers stay", true,
         "Subject: caf\xc3\xa9\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
             longLine + "\r\nend\r\n",
         "Subject: caf\xc3\xa9\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
             [&] {
                 // 21 × 75 = 1,575 "a" on soft-broken lines.
                 QByteArray qp;
                 for (int i = 0; i < 21; ++i)
                     qp += QByteArray(75, 'a') + "=\r\n";
                 // The remaining 25 "a" complete the 1,600. The next line is 25 + 6 (=C3=A9) + 1 +
                 // 43 + 1 (=) = 76 characters, and the last 11 "b" complete the 54.
                 return qp + QByteArray(25, 'a') + "=C3=A9 " + QByteArray(43, 'b') + "=\r\n" + QByteArray(11, 'b') +
                        "\r\nend\r\n";
             }()},
        {"8BITMIME: a Base64 part written on one line is wrapped", true,
         "Content-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n\r\n" + oneLineBase64 + "\r\n",
         "Content-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             EncodeBase64Lines(QByteArray(1500, 'x')).toLatin1()},
        {"8BITMIME: short lines and 8-bit text stay as they are", true,
         "Subject: caf\xc3\xa9\r\n\r\n" + QByteArray(998, 'a') + "\r\n",
         "Subject: caf\xc3\xa9\r\n\r\n" + QByteArray(998, 'a') + "\r\n"},
    };
    for (const Case &c : cases) {
        const QByteArray fitted = FitMimeForSmtp(c.Mime, c.Allow8Bit);
        EXPECT_EQ(fitted, c.Expected) << c.Name << "\n" << fitted.toStdString();
        // Whatever the case, the fitted message must have no line over 998 octets.
        EXPECT_FALSE(MimeHasLongLine(fitted)) << c.Name;
    }
    // 999 octets is one over the limit, while two 998-octet lines separated by CR LF are not.
    EXPECT_TRUE(MimeHasLongLine(QByteArray(999, 'a')));
    EXPECT_FALSE(MimeHasLongLine(QByteArray(998, 'a') + "\r\n" + QByteArray(998, 'b')));
    // The 999 "b" after the bare CR are over the limit on their own.
    EXPECT_TRUE(MimeHasLongLine("a\r" + QByteArray(999, 'b') + "\n"));
}

// When the EHLO lists PLAIN, in either "AUTH" or "AUTH=" form, the client picks it. With only
// LOGIN, or no mechanism named, it uses AUTH LOGIN.
TEST(Smtp, PlainIsPreferredToLogin)
{
    struct Case
    {
        const char *Name;
        QByteArray Ehlo;
        QByteArray Expected; // the first AUTH command
    };
    const Case cases[] = {
        {"both offered", "250-fake.test\r\n250 AUTH LOGIN PLAIN\r\n",
         "AUTH PLAIN " + (QByteArray("\0alice\0", 7) + "s3cr\xc3\xa9t-pass").toBase64()},
        {"AUTH= form", "250-fake.test\r\n250-AUTH=PLAIN LOGIN\r\n250 8BITMIME\r\n",
         "AUTH PLAIN " + (QByteArray("\0alice\0", 7) + "s3cr\xc3\xa9t-pass").toBase64()},
        {"LOGIN only", "250-fake.test\r\n250 AUTH LOGIN\r\n", "AUTH LOGIN"},
        {"no mechanism named", "250 fake.test\r\n", "AUTH LOGIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Session s;
        s.fake.ehlo = c.Ehlo;
        if (c.Expected.startsWith("AUTH PLAIN"))
            s.fake.replies["AUTH"] = "235 2.7.0 ok\r\n";
        auto client = s.Start(false, false);
        // The result is not checked. Only the first AUTH command matters here.
        ErrorOf([&] { client->Connect(); });
        client->Disconnect();
        s.Finish();
        ASSERT_GE(s.fake.commands.size(), 2);
        // commands[1] is the first command after EHLO.
        EXPECT_EQ(s.fake.commands[1], c.Expected);
    }
}

// The server's reply to the end of the data may come long after the data
// (a big message being checked): it is awaited far longer than any other
// reply. When it never comes the message may have been delivered all the
// same, and the error says so; the session is not reset.
TEST(Smtp, TheEndOfTheDataIsAwaitedLongerThanAnyOtherReply)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeSmtp &)> setup;
        // A prefix match for failures. An empty value means SendMessage must succeed.
        QString expected; // class and start of the message; "" for a success
        QList<QByteArray> lastCommands;
    };
    const QString unknown = QStringLiteral("ESmtpDeliveryUnknown: Le serveur n'a pas confirmé la réception du message "
                                           "après l'avoir reçu en entier");
    // With waits of 300 ms per reply and 1,500 ms for the end of the data: 700 ms at the end is
    // answered in time, 2,200 ms is not, and 700 ms before the MAIL reply exceeds the 300 ms wait.
    const Case cases[] = {
        {"answered after longer than a reply's wait", [](FakeSmtp &f) { f.delaysMs["END"] = 700; }, QString(),
         {"DATA"}},
        {"no answer within the wait for the end of the data", [](FakeSmtp &f) { f.delaysMs["END"] = 2200; }, unknown,
         {"DATA"}},
        {"connection closed after the data", [](FakeSmtp &f) { f.closeAfterData = true; }, unknown, {"DATA"}},
        {"other replies keep their own wait", [](FakeSmtp &f) { f.delaysMs["MAIL"] = 700; },
         QStringLiteral("ENetworkError: "), {"MAIL FROM:<a@b.c>"}},
        {"a refused message is not in doubt", [](FakeSmtp &f) { f.replies["END"] = "554 5.7.1 spam\r\n"; },
         QStringLiteral("ESmtpError: Envoi du message (DATA) : réponse SMTP inattendue (554 5.7.1 spam)."),
         {"DATA", "RSET"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        c.setup(s.fake);
        auto client = s.Start(false, false, QString());
        // The first value is the wait for an ordinary reply and the second the wait after the
        // data.
        client->SetTimeouts({300, 1500});
        const QString error = ErrorOf([&] {
            client->Connect();
            client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "x\r\n", false);
        });
        if (c.expected.isEmpty()) {
            EXPECT_EQ(error, QString());
            // The next message's replies have the usual wait again.
            client->SendMessage(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "y\r\n", false);
            const QStringList trace = client->DebugLog();
            // Searches back for the second message's MAIL FROM. The first wait logged after it
            // must be the 300 ms one, so the longer wait does not carry over.
            qsizetype mail = trace.size() - 1;
            while (mail >= 0 && !trace[mail].contains(QStringLiteral("SMTP > MAIL FROM:<a@b.c>")))
                --mail;
            ASSERT_GE(mail, 0);
            const QStringList after = trace.mid(mail);
            const auto wait = std::find_if(after.begin(), after.end(),
                                           [](const QString &l) { return l.contains(QStringLiteral("En attente")); });
            ASSERT_NE(wait, after.end());
            EXPECT_TRUE(wait->contains(QStringLiteral("délai max 300 ms"))) << wait->toStdString();
            // Exactly two 1,500 ms waits are logged, one per message, each at the end of its data.
            EXPECT_EQ(trace.filter(QStringLiteral("délai max 1500 ms")).size(), 2);
        } else
            EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        // Only the two unknown-delivery cases must also carry the advice about checking before
        // sending again.
        if (c.expected == unknown) {
            EXPECT_TRUE(error.contains(QStringLiteral("Le message a peut-être été remis : vérifiez auprès du "
                                                      "destinataire ou dans le dossier des éléments envoyés avant "
                                                      "de l'envoyer à nouveau.")))
                << error.toStdString();
            // The socket's own text sits in the parentheses without its period.
            EXPECT_FALSE(error.contains(QStringLiteral(".)."))) << error.toStdString();
        }
        client->Disconnect();
        s.Finish();
        QList<QByteArray> cmds = s.fake.commands;
        if (!cmds.isEmpty() && cmds.last() == "QUIT")
            cmds.removeLast();
        ASSERT_GE(cmds.size(), c.lastCommands.size());
        EXPECT_EQ(cmds.mid(cmds.size() - c.lastCommands.size()), c.lastCommands);
    }
    // The program's waits, and a client made after they change takes them.
    EXPECT_EQ(SmtpTimeouts().ReplyMs, 30000);
    EXPECT_EQ(SmtpTimeouts().DataEndReplyMs, 600000);
    // Changes the program-wide waits. A client built afterwards reports them, here 2,000 ms for
    // the end of the data. They are set back with a default-built value right after.
    SetSmtpTimeouts({1000, 2000});
    EXPECT_EQ(TSmtpClient(QStringLiteral("h"), 25, false, false, QString(), QString()).Timeouts().DataEndReplyMs, 2000);
    SetSmtpTimeouts({});
}
