// The work of an IMAP account's send against the harness's SMTP server
// (STARTTLS, AUTH) and Dovecot: the bytes built once reach the recipients
// and the Sent folder alike, Bcc only in the envelope; a refused recipient
// or login fails the send and files nothing; a copy that cannot be filed
// leaves the message sent and says why.

#include "DovecotServer.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uComposeAttachmentsLogic.h"
#include "uComposeSendLogic.h"
#include "uException.h"
#include "uImapClient.h"
#include "uMimeBuilder.h"

#include <gtest/gtest.h>

namespace {

// The manual clock is installed in the constructor and removed in the destructor, so no test
// outlives the clock it was given.
struct Peers
{
    TManualClock clock; // no real pause after the SMTP greeting
    TestPki::ScopedTrust trust;
    DovecotServer imap;
    SmtpTestServer smtp;
    Peers(SmtpOptions AOptions = SmtpOptions()) : smtp(std::move(AOptions)) { SetGlobalClock(&clock); }
    ~Peers() { SetGlobalClock(nullptr); }

    // Both IMAP and SMTP use STARTTLS with the same login. The SMTP test server reports TLS and
    // the authenticated user for each message it receives.
    TImapAccountConfig Account() const
    {
        TImapAccountConfig c;
        c.EmailAddress = QStringLiteral("alice@example.org");
        c.Login = QStringLiteral("alice");
        c.Password = QStringLiteral("secret");
        c.ImapHost = imap.Host();
        c.ImapPort = imap.ImapPort();
        c.ImapUseStartTls = true;
        c.SmtpHost = smtp.Host();
        c.SmtpPort = smtp.Port();
        c.SmtpUseStartTls = true;
        return c;
    }

    // Every message of Sent with its flags, as the server keeps it.
    QList<QPair<QByteArray, bool>> SentCopies() const
    {
        // A separate IMAP connection with the same login reads Sent as the server keeps it,
        // independent of whatever connection the send used.
        TImapClient c(imap.Host(), imap.ImapPort(), false, true, QStringLiteral("alice"), QStringLiteral("secret"));
        c.Connect();
        c.SelectFolder(QStringLiteral("Sent"));
        // The SEEN search runs first, so each message can be paired with its seen flag by uid
        // membership.
        const QStringList seen = c.SearchUidsByCriteria(QStringLiteral("SEEN"));
        QList<QPair<QByteArray, bool>> out;
        for (const QString &uid : c.SearchUidsByCriteria(QStringLiteral("ALL")))
            out.append({c.FetchMessageMimeBytes(uid, QString(), 0), seen.contains(uid)});
        c.Logout();
        return out;
    }
};

QByteArray Message()
{
    // The PDF holds non-ASCII bytes on its second line, so any change to the bytes between
    // building, delivery and filing would show in the comparisons.
    QByteArray pdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // To and Cc are passed to the builder, but the hidden recipient is not, so its address can
    // only reach the SMTP envelope through the job's recipient list.
    return BuildMimeMessage(QStringLiteral("Zoé Martin <alice@example.org>"),
                            QStringLiteral("Éric Dupré <bob@example.org>; carol@example.org"),
                            QStringLiteral("Hélène <helene@example.org>"), QStringLiteral("Réunion de jeudi — ordre du jour"),
                            QStringLiteral("<p>Bonjour, voici l'ordre du jour.</p><p><img src=\"cid:img1\"></p>"),
                            {{QStringLiteral("img1"), QStringLiteral("image/png"), png}},
                            {{QStringLiteral("Ordre du jour.pdf"), ContentTypeForFileName(QStringLiteral("Ordre du jour.pdf")), pdf}},
                            false, false);
}

TSmtpSendJob Job(const TImapAccountConfig &ACfg, const QByteArray &AMime)
{
    TSmtpSendJob job;
    job.Cfg = ACfg;
    job.FromAddress = QStringLiteral("alice@example.org");
    // Every recipient, Bcc included, is reduced to its bare address by ExtractBareAddress, in the
    // order the test later expects in RcptTos.
    for (const char *r : {"Éric Dupré <bob@example.org>", "carol@example.org", "Hélène <helene@example.org>",
                          "Caché <hidden@example.net>"})
        job.Recipients << ExtractBareAddress(QString::fromUtf8(r));
    job.MimeBytes = AMime;
    return job;
}

// Returns the message of an Exception thrown by the call, or an empty string when nothing was
// thrown. Other exception types are not caught here.
QString ErrorOf(const std::function<void()> &ACall)
{
    try {
        ACall();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(SendPeer, DeliversAndFilesTheSameBytes)
{
    Peers p;
    const QByteArray mime = Message();
    ASSERT_FALSE(mime.contains("hidden@example.net"));
    TSmtpSendJob job = Job(p.Account(), mime);
    // DSN is requested so the result can say whether the server supports it. The check further
    // down shows that the harness does not.
    job.WantsDsn = true;
    const TSmtpSendResult r = RunSmtpSend(job);
    EXPECT_TRUE(r.SentCopyError.isEmpty()) << r.SentCopyError.toStdString();

    ASSERT_TRUE(p.smtp.WaitForMessages(1)) << p.smtp.Log().toStdString();
    const TSmtpMessage m = p.smtp.Messages().at(0);
    // The server receives exactly the bytes that were built, and the Sent copy below must match
    // those same bytes.
    EXPECT_EQ(m.Content, mime);
    EXPECT_TRUE(m.Tls);
    EXPECT_EQ(m.AuthUser, QStringLiteral("alice"));
    EXPECT_EQ(m.MailFrom, QStringLiteral("alice@example.org"));
    EXPECT_EQ(m.RcptTos, QStringList({QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                                      QStringLiteral("helene@example.org"), QStringLiteral("hidden@example.net")}));
    // The harness server announces no DSN: the user is told afterwards.
    EXPECT_TRUE(r.DsnUnsupported);

    const auto sent = p.SentCopies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, mime);
    EXPECT_TRUE(sent[0].second);
}

TEST(SendPeer, RefusedSubmissionFilesNothing)
{
    SmtpOptions o;
    // The server refuses only the hidden Bcc address, so the first case fails on a single envelope
    // recipient even though the login succeeds.
    o.RefusedRecipients = {QStringLiteral("hidden@example.net")};
    Peers p(o);
    struct Case
    {
        const char *name;
        QString password;
    };
    // The second case keeps the refused recipient but uses a wrong password, so it fails earlier,
    // at login.
    for (const Case &c : {Case{"refused recipient", QStringLiteral("secret")}, Case{"refused login", QStringLiteral("faux")}}) {
        SCOPED_TRACE(c.name);
        TImapAccountConfig cfg = p.Account();
        cfg.Password = c.password;
        const QString error = ErrorOf([&] { RunSmtpSend(Job(cfg, Message())); });
        EXPECT_FALSE(error.isEmpty());
    }
    // In both cases nothing is delivered and nothing is filed, so refusing a single recipient
    // stops the whole send.
    EXPECT_TRUE(p.smtp.Messages().isEmpty());
    EXPECT_TRUE(p.SentCopies().isEmpty());
}

TEST(SendPeer, CopyThatCannotBeFiledLeavesTheMessageSent)
{
    Peers p;
    TImapAccountConfig cfg = p.Account();
    cfg.ImapPort = 1; // nothing listens there
    TSmtpSendResult r;
    // The send itself must not throw, and the result is assigned inside the lambda. The failure to
    // file shows up only in SentCopyError.
    EXPECT_EQ(ErrorOf([&] { r = RunSmtpSend(Job(cfg, Message())); }), QString());
    EXPECT_FALSE(r.SentCopyError.isEmpty());
    EXPECT_FALSE(r.DsnUnsupported); // not asked for
    ASSERT_TRUE(p.smtp.WaitForMessages(1));
    EXPECT_TRUE(p.SentCopies().isEmpty());
}
