// TSmtpClient against the harness's SMTP submission server (aiosmtpd) on
// loopback: exact bytes and envelope over both TLS modes and both sign-ins,
// refused passwords and certificates, and a trace without secrets.

#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uOAuthClient.h"
#include "uSmtpClient.h"

#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kToken = QStringLiteral("ya29.a0-") + QString(300, u'k');

// No real pause after the greeting; the CA of the harness trusted.
struct Fixture
{
    TManualClock clock;
    TestPki::ScopedTrust trust;
    Fixture() { SetGlobalClock(&clock); }
    ~Fixture() { SetGlobalClock(nullptr); }
};

template <typename F> QString ErrorOf(F &&call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    return {};
}

SmtpOptions Options(SmtpOptions::EMode mode, TestPki::ECert cert = TestPki::ECert::Server)
{
    SmtpOptions o;
    o.Mode = mode;
    o.Cert = cert;
    o.OAuthTokens = {{QStringLiteral("alice@example.org"), kToken}};
    return o;
}

} // namespace

TEST(SmtpPeer, DeliversExactBytesToEveryRecipient)
{
    struct Case
    {
        const char *name;
        SmtpOptions::EMode mode;
        bool xoauth2;
        QString authUser;
    };
    const Case cases[] = {
        {"implicit TLS, AUTH LOGIN", SmtpOptions::EMode::ImplicitTls, false, "alice"},
        {"STARTTLS, AUTH LOGIN", SmtpOptions::EMode::StartTls, false, "alice"},
        {"implicit TLS, XOAUTH2", SmtpOptions::EMode::ImplicitTls, true, "alice@example.org"},
        {"STARTTLS, XOAUTH2", SmtpOptions::EMode::StartTls, true, "alice@example.org"},
    };
    // Dot lines, a leading dot, 8-bit text and a body long enough for
    // several TLS records.
    QByteArray mime = ".From: alice@example.org\r\nTo: bob@example.org\r\nSubject: =?UTF-8?Q?caf=C3=A9?=\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xc3\xa9\r\n.\r\n..two\r\n";
    for (int i = 0; i < 2000; ++i)
        mime += "line " + QByteArray::number(i) + " of a long message body\r\n";
    const QStringList recipients = {QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                                    QStringLiteral("hidden@example.net")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpTestServer server(Options(c.mode));
        const bool implicit = c.mode == SmtpOptions::EMode::ImplicitTls;
        TSmtpClient client(server.Host(), server.Port(), implicit, !implicit, QStringLiteral("alice"),
                           QStringLiteral("secret"));
        if (c.xoauth2)
            client.UseXOAuth2(QStringLiteral("alice@example.org"), kToken);
        client.Connect();
        client.SendMessage(QStringLiteral("alice@example.org"), recipients, mime, true);
        client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("dave@example.org")}, "x\r\n", false);
        client.Disconnect();
        ASSERT_TRUE(server.WaitForMessages(2)) << server.Log().toStdString();
        const auto messages = server.Messages();
        const TSmtpMessage &m = messages[0];
        EXPECT_EQ(m.Content, mime);
        EXPECT_EQ(m.MailFrom, QStringLiteral("alice@example.org"));
        EXPECT_EQ(m.RcptTos, recipients);
        EXPECT_EQ(m.AuthUser, c.authUser);
        EXPECT_TRUE(m.Tls);
        EXPECT_EQ(m.Helo, QStringLiteral("Tolvmel"));
        // This server offers no DSN: nothing was asked of it.
        EXPECT_FALSE(client.SupportsDsn());
        EXPECT_TRUE(m.MailOptions.filter(QStringLiteral("RET=")).isEmpty());
        EXPECT_TRUE(m.RcptOptions.filter(QStringLiteral("NOTIFY=")).isEmpty());
        EXPECT_EQ(messages[1].RcptTos, QStringList{QStringLiteral("dave@example.org")});
        EXPECT_EQ(messages[1].Content, QByteArray("x\r\n"));

        // The trace of the sign-in holds neither the password nor the token.
        const QString trace = client.DebugLog().join(u'\n');
        for (const QString &secret :
             {QStringLiteral("secret"), QStringLiteral("c2VjcmV0"), kToken,
              BuildXOAuth2InitialResponse(QStringLiteral("alice@example.org"), kToken)})
            EXPECT_FALSE(trace.contains(secret)) << secret.toStdString();
        EXPECT_TRUE(trace.contains(c.xoauth2 ? QStringLiteral("SMTP > AUTH XOAUTH2 <jeton redigé>")
                                             : QStringLiteral("SMTP > <mot de passe redigé, en base64 sur le fil>")));
    }
}

TEST(SmtpPeer, RefusedSignInsGiveTheirErrors)
{
    struct Case
    {
        const char *name;
        SmtpOptions::EMode mode;
        QString password;
        QString token; // empty: AUTH LOGIN
        QString expectedStart;
    };
    const Case cases[] = {
        {"wrong password", SmtpOptions::EMode::StartTls, "wrong", "",
         "ESmtpError: AUTH LOGIN (mot de passe) : réponse SMTP inattendue (535 "},
        {"wrong token", SmtpOptions::EMode::ImplicitTls, "", "expired", "ESmtpError: AUTH XOAUTH2 refusé (535 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpTestServer server(Options(c.mode));
        const bool implicit = c.mode == SmtpOptions::EMode::ImplicitTls;
        TSmtpClient client(server.Host(), server.Port(), implicit, !implicit, QStringLiteral("alice"), c.password);
        if (!c.token.isEmpty())
            client.UseXOAuth2(QStringLiteral("alice@example.org"), c.token);
        const QString error = ErrorOf([&] { client.Connect(); });
        EXPECT_TRUE(error.startsWith(c.expectedStart)) << error.toStdString();
        client.Disconnect();
        EXPECT_TRUE(server.Messages().isEmpty());
    }
}

TEST(SmtpPeer, CertificatesThatDoNotProveTheServerAreRefused)
{
    struct Case
    {
        const char *name;
        SmtpOptions::EMode mode;
        TestPki::ECert cert;
    };
    const Case cases[] = {
        {"unknown CA, implicit TLS", SmtpOptions::EMode::ImplicitTls, TestPki::ECert::Untrusted},
        {"unknown CA, STARTTLS", SmtpOptions::EMode::StartTls, TestPki::ECert::Untrusted},
        {"other host name, implicit TLS", SmtpOptions::EMode::ImplicitTls, TestPki::ECert::WrongName},
        {"other host name, STARTTLS", SmtpOptions::EMode::StartTls, TestPki::ECert::WrongName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpTestServer server(Options(c.mode, c.cert));
        const bool implicit = c.mode == SmtpOptions::EMode::ImplicitTls;
        TSmtpClient client(server.Host(), server.Port(), implicit, !implicit, QStringLiteral("alice"),
                           QStringLiteral("secret"));
        const QString error = ErrorOf([&] { client.Connect(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("ENetworkError: Négociation TLS échouée (certificat refusé : ")))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" - certificat invalide, serveur incompatible, ou mauvais port/mode TLS.")));
        // The password never left.
        EXPECT_FALSE(client.DebugLog().join(u'\n').contains(QStringLiteral("SMTP > AUTH")));
        client.Disconnect();
    }
}
