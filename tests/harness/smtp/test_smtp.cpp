// The SMTP test server, checked with Python's smtplib as independent client.

#include "SmtpTestServer.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

// A message with what a byte-exact store must keep: a line that is a lone
// dot and lines starting with dots (dot-stuffing), 8-bit text, a long line.
QByteArray SampleMessage()
{
    // The lone "." line would end an SMTP DATA body if it were not dot-stuffed. Comparing the
    // stored content byte for byte shows that stuffing and unstuffing both happened.
    QByteArray m = "From: Alice <alice@example.test>\r\n"
                   "To: Bob <bob@example.test>\r\n"
                   "Subject: =?UTF-8?Q?R=C3=A9union?=\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n"
                   "\r\n"
                   "R\xC3\xA9union \xC3\xA0 10h\r\n"
                   ".\r\n"
                   "..two dots\r\n"
                   ".leading dot\r\n";
    m += QByteArray(900, 'x') + "\r\n";
    m += "end\r\n";
    return m;
}

// Filled from the client's last output line. Code stays 0 on success.
struct TSend
{
    bool Ok = false;
    int Code = 0;
    QString Error;
};

TSend Send(const SmtpTestServer &smtp, QJsonObject plan, const QByteArray &message)
{
    // The temporary directory lives until Send returns, so the message file still exists while the
    // client runs.
    auto dir = testenv::MakeTempDir();
    const QString file = dir->filePath("message.eml");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(message);
    f.close();
    plan["port"] = smtp.Port();
    plan["message_file"] = file;
    // Each default applies only when the caller's plan leaves that key out.
    if (!plan.contains("cafile"))
        plan["cafile"] = TestPki::Instance().CaFile();
    if (!plan.contains("from"))
        plan["from"] = "alice@example.test";
    if (!plan.contains("to"))
        plan["to"] = QJsonArray{"bob@example.test", "carol@example.test"};
    QByteArray out;
    // python3 runs with -E and -s, so PYTHON* environment variables and user site-packages cannot
    // change the client. The plan goes to it as one compact JSON argument.
    const int rc = testenv::RunProgram("/usr/bin/python3",
                                       {"-E", "-s", QStringLiteral(HARNESS_SMTP_DIR) + "/smtp_client.py",
                                        QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
                                       &out);
    TSend r;
    // Only the last output line is parsed, so the client may print other text before it. If that
    // line is not a JSON object, o is empty, which gives Ok false and Code 0.
    const QJsonObject o = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    // The exit-code check prints the whole output, which helps when the last line is not valid
    // JSON.
    EXPECT_EQ(rc, 0) << out.toStdString();
    r.Ok = o["ok"].toBool();
    r.Code = o["code"].toInt();
    r.Error = o["error"].toString();
    return r;
}

// Builds the base plan that smtp_client.py reads. It logs in as alice/secret unless other
// credentials are given.
QJsonObject Plan(const char *mode, const char *mech, const char *user = "alice", const char *password = "secret")
{
    return QJsonObject{{"mode", mode}, {"mech", mech}, {"user", user}, {"password", password}};
}

} // namespace

TEST(SmtpTestServer, StartTlsAuthMessageComesBackByteForByte)
{
    SmtpTestServer smtp;
    const QByteArray message = SampleMessage();
    const TSend r = Send(smtp, Plan("starttls", "PLAIN"), message);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << smtp.Log().toStdString();

    ASSERT_TRUE(smtp.WaitForMessages(1));
    const TSmtpMessage m = smtp.Messages().first();
    EXPECT_EQ(m.Content, message);
    EXPECT_EQ(m.MailFrom, "alice@example.test");
    EXPECT_EQ(m.RcptTos, QStringList({"bob@example.test", "carol@example.test"}));
    EXPECT_EQ(m.AuthUser, "alice");
    EXPECT_TRUE(m.Tls);
    // client.test is the HELO name the client sends, and the server records it.
    EXPECT_EQ(m.Helo, "client.test");

    // Clear drops the stored messages.
    smtp.Clear();
    EXPECT_TRUE(smtp.Messages().isEmpty());
}

// What each mode and mechanism accepts and refuses.
TEST(SmtpTestServer, ModesAndMechanisms)
{
    struct TCase
    {
        const char *Name;
        SmtpOptions::EMode Mode;
        QJsonObject Plan;
        bool Ok;
        int Code; // when refused: SMTP code, -1 for a TLS failure
    };
    // The token plans use STARTTLS with XOAUTH2. The server knows only tok-123 for alice, so
    // "expired" gets 535.
    QJsonObject xoauth = Plan("starttls", "XOAUTH2");
    xoauth["token"] = "tok-123";
    QJsonObject badToken = xoauth;
    badToken["token"] = "expired";
    QJsonObject noTls = Plan("plain", "none");
    QJsonObject wrongPassword = Plan("starttls", "LOGIN", "alice", "nope");
    QJsonObject viaName = Plan("starttls", "LOGIN");
    // tls_host makes the client verify the certificate under the name localhost.
    viaName["tls_host"] = "localhost";
    const TCase cases[] = {
        {"LOGIN over STARTTLS", SmtpOptions::EMode::StartTls, Plan("starttls", "LOGIN"), true, 0},
        {"certificate checked by name", SmtpOptions::EMode::StartTls, viaName, true, 0},
        {"implicit TLS", SmtpOptions::EMode::ImplicitTls, Plan("implicit", "PLAIN"), true, 0},
        {"XOAUTH2 token", SmtpOptions::EMode::StartTls, xoauth, true, 0},
        {"XOAUTH2 wrong token", SmtpOptions::EMode::StartTls, badToken, false, 535},
        {"wrong password", SmtpOptions::EMode::StartTls, wrongPassword, false, 535},
        {"MAIL before STARTTLS", SmtpOptions::EMode::StartTls, noTls, false, 530},
    };
    // Two servers are shared by all cases. Cases in ImplicitTls mode go to implicitTls and all
    // others go to plainTls.
    SmtpOptions startTls;
    startTls.OAuthTokens = {{"alice", "tok-123"}};
    SmtpTestServer plainTls(startTls);
    SmtpOptions implicit;
    implicit.Mode = SmtpOptions::EMode::ImplicitTls;
    SmtpTestServer implicitTls(implicit);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        SmtpTestServer &server = c.Mode == SmtpOptions::EMode::ImplicitTls ? implicitTls : plainTls;
        // Stored messages are counted before each send because earlier cases on the same server
        // have already added theirs.
        const qsizetype before = server.Messages().size();
        const TSend r = Send(server, c.Plan, "Subject: x\r\n\r\nbody\r\n");
        EXPECT_EQ(r.Ok, c.Ok) << r.Error.toStdString();
        if (c.Ok) {
            ASSERT_EQ(server.Messages().size(), before + 1);
            EXPECT_TRUE(server.Messages().last().Tls);
            EXPECT_EQ(server.Messages().last().AuthUser, "alice");
        } else {
            // A refused send stores nothing. Its code is 535 for bad credentials, 530 for MAIL
            // without TLS, or -1 when TLS fails.
            EXPECT_EQ(r.Code, c.Code) << r.Error.toStdString();
            EXPECT_EQ(server.Messages().size(), before);
        }
    }
}

TEST(SmtpTestServer, CertificatesTheClientMustRefuse)
{
    for (TestPki::ECert cert : {TestPki::ECert::WrongName, TestPki::ECert::Untrusted}) {
        SmtpOptions o;
        o.Cert = cert;
        SmtpTestServer smtp(o);
        const TSend r = Send(smtp, Plan("starttls", "PLAIN"), "Subject: x\r\n\r\nbody\r\n");
        EXPECT_FALSE(r.Ok);
        // The handshake fails before any SMTP reply, so the code is -1 and the error text comes
        // from Python's ssl module.
        EXPECT_EQ(r.Code, -1);
        EXPECT_TRUE(r.Error.contains("CERTIFICATE_VERIFY_FAILED")) << r.Error.toStdString();
        EXPECT_TRUE(smtp.Messages().isEmpty());
    }
}

TEST(SmtpTestServer, PlainModeWithoutAuth)
{
    SmtpOptions o;
    o.Mode = SmtpOptions::EMode::Plain;
    // Without TLS and without authentication, the message must be stored with Tls false and an
    // empty AuthUser.
    o.RequireAuth = false;
    SmtpTestServer smtp(o);
    const TSend r = Send(smtp, Plan("plain", "none"), "Subject: x\r\n\r\nbody\r\n");
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    ASSERT_EQ(smtp.Messages().size(), 1);
    EXPECT_FALSE(smtp.Messages()[0].Tls);
    EXPECT_EQ(smtp.Messages()[0].AuthUser, "");
}

TEST(SmtpTestServer, StopsItsProcess)
{
    quint16 port = 0;
    {
        SmtpTestServer smtp;
        port = smtp.Port();
        // Waits up to 30 s until the port accepts connections. After destruction, a 50 ms probe
        // must find it closed.
        ASSERT_TRUE(testenv::WaitForPort(port, 30000));
    }
    EXPECT_FALSE(testenv::WaitForPort(port, 50));
}

// A peer started while the test holds a socket opened without close-on-exec
// must not keep it: once the test closes it, its port is closed.
TEST(SmtpTestServer, DoesNotInheritTheTestsSockets)
{
    // The listener exists before the server starts, so the server's process would inherit it if
    // descriptors leaked. After Close, a 50 ms probe must find nothing listening.
    testenv::LoopbackListener held(false);
    SmtpTestServer smtp;
    held.Close();
    EXPECT_FALSE(testenv::WaitForPort(held.Port(), 50));
}
