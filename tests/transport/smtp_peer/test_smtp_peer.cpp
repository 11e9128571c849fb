// TSmtpClient against the harness's SMTP submission server (aiosmtpd) on
// loopback: exact bytes and envelope over both TLS modes and both sign-ins,
// refused passwords and certificates, and a trace without secrets.

#include "MimeTestUtil.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uOAuthClient.h"
#include "uSmtpClient.h"

#include <gtest/gtest.h>

namespace {

const QString kToken = QStringLiteral("ya29.a0-") + QString(300, u'k');

// No real pause after the greeting; the CA of the harness trusted.
struct Fixture
{
    TManualClock clock;
    TestPki::ScopedTrust trust;
    // The manual clock is global while the fixture lives. Each loop body declares the Fixture
    // first, so it is destroyed last, after the client and the server that may read the clock.
    Fixture() { SetGlobalClock(&clock); }
    ~Fixture() { SetGlobalClock(nullptr); }
};

// Gives "ClassName: Message" of the Exception that the call threw, or an empty string when it
// returned normally. Tests compare prefixes with startsWith, so a call that unexpectedly succeeds
// fails the expectation. An exception of another type is not caught and fails the test by itself.
template <typename F> QString ErrorOf(F &&call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    return {};
}

// Server options for one TLS mode and one certificate kind. The default is the certificate that
// the trusted harness CA issued for the server.
SmtpOptions Options(SmtpOptions::EMode mode, TestPki::ECert cert = TestPki::ECert::Server)
{
    SmtpOptions o;
    o.Mode = mode;
    o.Cert = cert;
    o.OAuthTokens = {{QStringLiteral("alice@example.org"), kToken}};
    return o;
}

} // namespace

// Each case builds a fresh fixture, server and client, then sends two messages on one session. The
// first checks exact bytes and envelope; the second checks that the session still works after a
// large DATA.
TEST(SmtpPeer, DeliversExactBytesToEveryRecipient)
{
    struct Case
    {
        const char *name;
        SmtpOptions::EMode mode;
        // When true, UseXOAuth2 is called before Connect, so the token, not the password, is used
        // to sign in.
        bool xoauth2;
        // The identity the server records after sign-in: the user name for password mechanisms,
        // the mail address for XOAUTH2.
        QString authUser;
        // Mechanisms the server stops advertising. Removing PLAIN is what makes the client fall
        // back to LOGIN.
        QStringList excludedAuth;
        // The redacted line the client's trace must contain for the mechanism used.
        QString signInTrace;
    };
    // PLAIN whenever the server offers it, LOGIN on a server without it.
    const Case cases[] = {
        {"implicit TLS, AUTH PLAIN", SmtpOptions::EMode::ImplicitTls, false, "alice", {},
         "SMTP > AUTH PLAIN <identifiants redigés>"},
        {"STARTTLS, AUTH LOGIN", SmtpOptions::EMode::StartTls, false, "alice", {QStringLiteral("PLAIN")},
         "SMTP > <mot de passe redigé, en base64 sur le fil>"},
        {"implicit TLS, XOAUTH2", SmtpOptions::EMode::ImplicitTls, true, "alice@example.org", {},
         "SMTP > AUTH XOAUTH2 <jeton redigé>"},
        {"STARTTLS, XOAUTH2", SmtpOptions::EMode::StartTls, true, "alice@example.org", {},
         "SMTP > AUTH XOAUTH2 <jeton redigé>"},
    };
    // Dot lines, a leading dot, 8-bit text and a body long enough for
    // several TLS records.
    QByteArray mime = ".From: alice@example.org\r\nTo: bob@example.org\r\nSubject: =?UTF-8?Q?caf=C3=A9?=\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xc3\xa9\r\n.\r\n..two\r\n";
    // Each line is 30 octets plus its digits, so the body adds 10×31 + 90×32 + 900×33 + 1000×34 =
    // 66,890 octets. That is more than four TLS records of at most 16,384 octets each.
    for (int i = 0; i < 2000; ++i)
        mime += "line " + QByteArray::number(i) + " of a long message body\r\n";
    // RcptTos is compared as an ordered list, so each address must get its own RCPT TO in this
    // order.
    const QStringList recipients = {QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                                    QStringLiteral("hidden@example.net")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpOptions options = Options(c.mode);
        options.ExcludedAuth = c.excludedAuth;
        SmtpTestServer server(options);
        const bool implicit = c.mode == SmtpOptions::EMode::ImplicitTls;
        // The two TLS flags are always opposite here, so exactly one of implicit TLS and STARTTLS
        // is used. The password is passed even in XOAUTH2 cases; AuthUser shows which credential
        // the server actually saw.
        TSmtpClient client(server.Host(), server.Port(), implicit, !implicit, QStringLiteral("alice"),
                           QStringLiteral("secret"));
        if (c.xoauth2)
            client.UseXOAuth2(QStringLiteral("alice@example.org"), kToken);
        client.Connect();
        client.SendMessage(QStringLiteral("alice@example.org"), recipients, mime, true);
        client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("dave@example.org")}, "x\r\n", false);
        client.Disconnect();
        // The server records messages on its own side, so the test waits for both. On a timeout
        // the server's log is printed to explain why.
        ASSERT_TRUE(server.WaitForMessages(2)) << server.Log().toStdString();
        const auto messages = server.Messages();
        const TSmtpMessage &m = messages[0];
        // A byte-for-byte match shows dot-stuffing worked both ways. Without it, the lone "." line
        // would end DATA early, and the leading dot and "..two" would each lose a dot.
        EXPECT_EQ(m.Content, mime);
        EXPECT_EQ(m.MailFrom, QStringLiteral("alice@example.org"));
        EXPECT_EQ(m.RcptTos, recipients);
        EXPECT_EQ(m.AuthUser, c.authUser);
        // True in both modes. For STARTTLS this means the upgrade happened before MAIL FROM.
        EXPECT_TRUE(m.Tls);
        // The greeting name is a constant, the same for every case, not derived from the host.
        EXPECT_EQ(m.Helo, QStringLiteral("Tolvmel"));
        // This server offers no DSN: nothing was asked of it.
        EXPECT_FALSE(client.SupportsDsn());
        // The first send passed true as its last argument. These envelope parameters still stay
        // absent because the server did not advertise DSN.
        EXPECT_TRUE(m.MailOptions.filter(QStringLiteral("RET=")).isEmpty());
        EXPECT_TRUE(m.RcptOptions.filter(QStringLiteral("NOTIFY=")).isEmpty());
        // The second message goes only to its own recipient: nothing from the first envelope
        // carries over.
        EXPECT_EQ(messages[1].RcptTos, QStringList{QStringLiteral("dave@example.org")});
        EXPECT_EQ(messages[1].Content, QByteArray("x\r\n"));

        // The trace of the sign-in holds neither the password nor the token.
        const QString trace = client.DebugLog().join(u'\n');
        // Covers the clear password and token and the encoded forms they take on the wire. The
        // 13-octet PLAIN payload is built with an explicit length because the literal contains NUL
        // bytes, at which a plain C-string constructor would stop.
        for (const QString &secret :
             {QStringLiteral("secret"), QStringLiteral("c2VjcmV0"), kToken,
              BuildXOAuth2InitialResponse(QStringLiteral("alice@example.org"), kToken),
              QString::fromLatin1(QByteArray("\0alice\0secret", 13).toBase64())})
            EXPECT_FALSE(trace.contains(secret)) << secret.toStdString();
        // Requiring the redacted placeholder proves the sign-in step was logged in a masked form
        // rather than simply left out.
        EXPECT_TRUE(trace.contains(c.signInTrace)) << trace.toStdString();
    }
}

TEST(SmtpPeer, RefusedSignInsGiveTheirErrors)
{
    struct Case
    {
        const char *name;
        SmtpOptions::EMode mode;
        QString password;
        QString token; // empty: a password
        QStringList excludedAuth;
        // Only a prefix is checked: the text the server puts after its 535 code is not fixed.
        QString expectedStart;
    };
    // LOGIN sends the user and the password in two steps. The error names the password step,
    // because that is where the 535 arrives.
    const Case cases[] = {
        {"wrong password, AUTH PLAIN", SmtpOptions::EMode::StartTls, "wrong", "", {},
         "ESmtpError: AUTH PLAIN : réponse SMTP inattendue (535 "},
        {"wrong password, AUTH LOGIN", SmtpOptions::EMode::StartTls, "wrong", "", {QStringLiteral("PLAIN")},
         "ESmtpError: AUTH LOGIN (mot de passe) : réponse SMTP inattendue (535 "},
        {"wrong token", SmtpOptions::EMode::ImplicitTls, "", "expired", {}, "ESmtpError: AUTH XOAUTH2 refusé (535 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpOptions options = Options(c.mode);
        options.ExcludedAuth = c.excludedAuth;
        SmtpTestServer server(options);
        const bool implicit = c.mode == SmtpOptions::EMode::ImplicitTls;
        TSmtpClient client(server.Host(), server.Port(), implicit, !implicit, QStringLiteral("alice"), c.password);
        if (!c.token.isEmpty())
            client.UseXOAuth2(QStringLiteral("alice@example.org"), c.token);
        // Sign-in happens inside Connect, so the refusal surfaces there, before any SendMessage.
        const QString error = ErrorOf([&] { client.Connect(); });
        EXPECT_TRUE(error.startsWith(c.expectedStart)) << error.toStdString();
        // Disconnect is still called after the failed Connect. Any exception it threw would fail
        // the test.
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
        // The Fixture trusts only the harness CA. So Untrusted fails on its issuer and WrongName
        // on its host name, while the client still reaches the handshake in both modes.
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

TEST(SmtpPeer, RefusedRecipientThenNextMessageOnTheSameSession)
{
    Fixture f;
    SmtpOptions options = Options(SmtpOptions::EMode::StartTls);
    // The server answers 550 to RCPT TO for this one address and accepts the others.
    options.RefusedRecipients = {QStringLiteral("nobody@example.org")};
    SmtpTestServer server(options);
    TSmtpClient client(server.Host(), server.Port(), false, true, QStringLiteral("alice"), QStringLiteral("secret"));
    client.Connect();
    // bob is accepted first, then nobody is refused. The whole transaction is abandoned rather
    // than sent to bob alone, as the single delivered message below shows.
    const QString error = ErrorOf([&] {
        client.SendMessage(QStringLiteral("alice@example.org"),
                           {QStringLiteral("bob@example.org"), QStringLiteral("nobody@example.org")}, "first\r\n", false);
    });
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("ESmtpError: RCPT TO <nobody@example.org> refusé (550 ")))
        << error.toStdString();
    // The transaction was reset: the next MAIL FROM is not a nested one.
    client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("bob@example.org")}, "second\r\n", false);
    client.Disconnect();
    ASSERT_TRUE(server.WaitForMessages(1)) << server.Log().toStdString();
    const auto messages = server.Messages();
    // Exactly one message: "first" was delivered to nobody, not even bob.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].Content, QByteArray("second\r\n"));
    EXPECT_EQ(messages[0].RcptTos, QStringList{QStringLiteral("bob@example.org")});
    EXPECT_TRUE(client.DebugLog().join(u'\n').contains(QStringLiteral("SMTP > RSET")));
}

TEST(SmtpPeer, EightBitMessagesOnServersWithAndWithout8BitMime)
{
    // The body declares 8bit and carries raw UTF-8, plus a lone "." line that needs dot-stuffing.
    const QByteArray mime = "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: =?UTF-8?Q?caf=C3=A9?=\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\nUn caf\xc3\xa9 cr\xc3\xa8me.\r\n.\r\n";
    struct Case
    {
        const char *name;
        bool eightBitMime;
        QStringList mailOptions;
        QByteArray content;
    };
    // Without 8BITMIME the client re-encodes the body as quoted-printable: é (C3 A9) becomes
    // "=C3=A9" and è (C3 A8) becomes "=C3=A8". The header that names the transfer encoding changes
    // with it. The Subject, already pure ASCII, is left as it was.
    const Case cases[] = {
        {"8BITMIME offered", true, {QStringLiteral("BODY=8BITMIME")}, mime},
        {"strict 7-bit server", false, {},
         "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: =?UTF-8?Q?caf=C3=A9?=\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nUn caf=C3=A9 cr=C3=A8me.\r\n.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SmtpOptions options = Options(SmtpOptions::EMode::ImplicitTls);
        options.EightBitMime = c.eightBitMime;
        SmtpTestServer server(options);
        TSmtpClient client(server.Host(), server.Port(), true, false, QStringLiteral("alice"),
                           QStringLiteral("secret"));
        client.Connect();
        // Reflects what the server advertised in its EHLO reply.
        EXPECT_EQ(client.Supports8BitMime(), c.eightBitMime);
        client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("bob@example.org")}, mime, false);
        // A 7-bit message says nothing about its body.
        client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("bob@example.org")}, "x\r\n", false);
        client.Disconnect();
        ASSERT_TRUE(server.WaitForMessages(2)) << server.Log().toStdString();
        const auto messages = server.Messages();
        EXPECT_EQ(messages[0].MailOptions, c.mailOptions);
        EXPECT_EQ(messages[0].Content, c.content);
        // Even on an 8BITMIME server, the all-ASCII "x\r\n" gets no BODY parameter, so the
        // parameter is chosen for each message.
        EXPECT_EQ(messages[1].MailOptions, QStringList());
        const QString mailFrom = QStringLiteral("SMTP > MAIL FROM:<alice@example.org>")
                                 + (c.eightBitMime ? QStringLiteral(" BODY=8BITMIME") : QString());
        const QStringList mailLines = client.DebugLog().filter(QStringLiteral("SMTP > MAIL FROM:"));
        ASSERT_EQ(mailLines.size(), 2);
        // endsWith rather than equality leaves room for whatever the trace puts before the
        // command. Only the first MAIL FROM is checked for the parameter.
        EXPECT_TRUE(mailLines[0].endsWith(mailFrom)) << mailLines[0].toStdString();
    }
}

TEST(SmtpPeer, ServerOfferingOnlyPlainSignsInWithPlain)
{
    Fixture f;
    SmtpOptions options = Options(SmtpOptions::EMode::StartTls);
    // With LOGIN removed, PLAIN is the only password mechanism offered.
    options.ExcludedAuth = {QStringLiteral("LOGIN")};
    SmtpTestServer server(options);
    TSmtpClient client(server.Host(), server.Port(), false, true, QStringLiteral("alice"), QStringLiteral("secret"));
    client.Connect();
    client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("bob@example.org")}, "plain\r\n", false);
    client.Disconnect();
    ASSERT_TRUE(server.WaitForMessages(1)) << server.Log().toStdString();
    EXPECT_EQ(server.Messages()[0].AuthUser, QStringLiteral("alice"));
    const QString trace = client.DebugLog().join(u'\n');
    EXPECT_TRUE(trace.contains(QString::fromUtf8("SMTP > AUTH PLAIN <identifiants redigés>")));
    // No attempt at LOGIN appears, not even as a fallback.
    EXPECT_FALSE(trace.contains(QStringLiteral("AUTH LOGIN")));
    EXPECT_FALSE(trace.contains(QStringLiteral("secret")));
    EXPECT_FALSE(trace.contains(QString::fromLatin1(QByteArray("\0alice\0secret", 13).toBase64())));

    // A wrong password is refused in that one step.
    TSmtpClient wrong(server.Host(), server.Port(), false, true, QStringLiteral("alice"), QStringLiteral("nope"));
    // The same server takes a second connection for this client.
    EXPECT_TRUE(ErrorOf([&] { wrong.Connect(); })
                    .startsWith(QString::fromUtf8("ESmtpError: AUTH PLAIN : réponse SMTP inattendue (535 ")));
    wrong.Disconnect();
}

TEST(SmtpPeer, MessagesArriveFitForServersWithAndWithout8BitMime)
{
    // Raw UTF-8 in the From name and the Subject, a text line of 1,657
    // octets, and 8-bit data that is not text.
    const QByteArray json = "{\"cl\xc3\xa9\": \"donn\xc3\xa9" "e \xe2\x82\xac\", \"n\": 1}\n";
    // 1600 'a' + é (2 octets) + a space + 54 'b' = 1,657 octets. That is above SMTP's limit of
    // 1,000 octets per line including CR LF, so the line cannot go out unchanged on any server.
    const QByteArray longLine = QByteArray(1600, 'a') + "\xc3\xa9 " + QByteArray(54, 'b');
    const QByteArray text = "Voil\xc3\xa0 le r\xc3\xa9sum\xc3\xa9.\r\n" + longLine + "\r\nfin";
    const QByteArray mime =
        "From: Zo\xc3\xa9 Dupr\xc3\xa9 <alice@example.org>\r\nTo: bob@example.org\r\n"
        "Subject: R\xc3\xa9union \xc3\xa0 10 h \xe2\x80\x93 caf\xc3\xa9\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text +
        "\r\n--b1\r\nContent-Type: application/json; name=\"donn\xc3\xa9" "es.json\"\r\n"
        "Content-Disposition: attachment; filename=\"donn\xc3\xa9" "es.json\"\r\n\r\n" + json + "\r\n--b1--\r\n";
    ASSERT_EQ(longLine.size(), 1657);
    // One run against a server without 8BITMIME, then one with it.
    for (const bool eightBitMime : {false, true}) {
        SCOPED_TRACE(eightBitMime ? "8BITMIME" : "7-bit server");
        Fixture f;
        SmtpOptions options = Options(SmtpOptions::EMode::ImplicitTls);
        options.EightBitMime = eightBitMime;
        SmtpTestServer server(options);
        TSmtpClient client(server.Host(), server.Port(), true, false, QStringLiteral("alice"),
                           QStringLiteral("secret"));
        client.Connect();
        client.SendMessage(QStringLiteral("alice@example.org"), {QStringLiteral("bob@example.org")}, mime, false);
        client.Disconnect();
        // The strict server refuses any 8-bit byte and any BODY parameter.
        ASSERT_TRUE(server.WaitForMessages(1)) << server.Log().toStdString();
        const TSmtpMessage m = server.Messages()[0];
        // BODY=8BITMIME is sent only when the server offers it.
        EXPECT_EQ(m.MailOptions, eightBitMime ? QStringList{QStringLiteral("BODY=8BITMIME")} : QStringList());
        EXPECT_FALSE(MimeHasLongLine(m.Content));
        // Both runs carry a quoted-printable part. The 1,657-octet line can only go out with soft
        // line breaks, which quoted-printable allows.
        EXPECT_TRUE(m.Content.contains("Content-Transfer-Encoding: quoted-printable\r\n"));
        bool sevenBit = true;
        for (const char c : m.Content)
            sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
        // All bytes are below 0x80 exactly when the server lacks 8BITMIME. With it, some raw 8-bit
        // byte remains in the message.
        EXPECT_EQ(sevenBit, !eightBitMime);

        // Python's email package reads the same texts and bytes.
        QString error;
        // An empty object means the Python read failed; error then holds the reason, which is
        // printed.
        const QJsonObject read = ReadWithPython(m.Content, error);
        ASSERT_FALSE(read.isEmpty()) << error.toStdString();
        EXPECT_EQ(read[QStringLiteral("defects")].toInt(), 0);
        // After decoding, the text part matches the original byte for byte, including the long
        // line joined back from its soft breaks.
        EXPECT_EQ(read[QStringLiteral("plain")].toString().toUtf8(), text);
        // 8-bit data goes as lines, which end in CR LF on the wire; in Base64
        // it keeps its bytes.
        const QByteArray data = eightBitMime ? QByteArray(json).replace("\n", "\r\n") : json;
        const QJsonArray attachments = read[QStringLiteral("attachments")].toArray();
        ASSERT_EQ(attachments.size(), 1);
        const QJsonObject file = attachments[0].toObject();
        // The attachment bytes come back from the Python side as Base64 text.
        EXPECT_EQ(QByteArray::fromBase64(file[QStringLiteral("data")].toString().toLatin1()), data);
        EXPECT_EQ(file[QStringLiteral("type")].toString(), QStringLiteral("application/json"));
        // In the 7-bit run the raw UTF-8 in From, Subject and the file name must have been turned
        // into ASCII encodings, and Python must decode them back to the same text.
        if (!eightBitMime) {
            EXPECT_EQ(file[QStringLiteral("filename")].toString(), QString::fromUtf8("donn\xc3\xa9" "es.json"));
            EXPECT_EQ(read[QStringLiteral("subject")].toString(),
                      QString::fromUtf8("R\xc3\xa9union \xc3\xa0 10 h \xe2\x80\x93 caf\xc3\xa9"));
            EXPECT_EQ(read[QStringLiteral("from")].toArray(),
                      (QJsonArray{QJsonArray{QString::fromUtf8("Zo\xc3\xa9 Dupr\xc3\xa9"), QStringLiteral("alice@example.org")}}));
        }
        // And so does the reading pane's parser.
        QString html;
        const QList<TMimePartInfo> parts = ParseMimeForDisplay(m.Content, html);
        ASSERT_EQ(parts.size(), 1);
        // Unlike Python's view, the display parser gives back the JSON with its bare LF in both
        // runs.
        EXPECT_EQ(parts[0].Data, json);
        EXPECT_EQ(parts[0].FileName, QString::fromUtf8("donn\xc3\xa9" "es.json"));
        // The display text holds the long line whole, so the soft breaks were removed.
        EXPECT_TRUE(html.contains(QString::fromUtf8(longLine))) << "text part not read back";
    }
}
