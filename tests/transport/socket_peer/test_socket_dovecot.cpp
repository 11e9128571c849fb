// TSchannelSocket against the harness's Dovecot: implicit TLS and STARTTLS,
// a literal read with ReceiveBytes, refused certificates, and a trace that
// never holds what went over the wire.

#include "DovecotServer.h"
#include "TestPki.h"
#include "uSchannelSocket.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using uSchannelSocket::ENetworkError;

// Runs a TSchannelSocket against the harness's local IMAP server, over implicit TLS and over
// STARTTLS. It checks a whole signed-in session, including a large literal fetched with
// ReceiveBytes. It checks that certificates from an unknown CA or issued for another name are
// refused on both paths. It checks that the debug trace holds neither the password nor message
// text. PrintTo lets gtest show QString values as quoted text in failure messages, and
// ReadUntilTagged collects reply lines up to the one carrying a given tag.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Reads up to the tagged reply and gives every line read.
QStringList ReadUntilTagged(TSchannelSocket &s, const QString &tag)
{
    QStringList lines;
    // There is no bound here: the loop ends only when a tagged line arrives or ReceiveLine throws.
    for (;;) {
        lines.append(s.ReceiveLine());
        // The tag must be followed by a space, so tag "s" does not match a line such as "select"
        // or "s1 OK".
        if (lines.last().startsWith(tag + u' '))
            return lines;
    }
}

} // namespace

TEST(SocketDovecot, ImplicitTlsAndStartTlsCarryAnImapSession)
{
    DovecotServer imap;
    QByteArray message = "From: bob@example.org\r\nSubject: literal\r\n\r\n";
    // The message is 3000 lines of about 19 bytes each, roughly 57 KB with a two-byte UTF-8
    // character per line. The literal therefore spans several TLS records, and its bytes must come
    // back unchanged.
    for (int i = 0; i < 3000; ++i)
        message += "body line " + QByteArray::number(i) + " \xc3\xa9\r\n";
    const quint32 uid = imap.Seed(QStringLiteral("alice"), QStringLiteral("INBOX"), message);

    // The same session is run over both paths: implicit TLS on the IMAPS port, and an upgrade with
    // STARTTLS on the plain port.
    for (bool implicit : {true, false}) {
        SCOPED_TRACE(implicit ? "implicit TLS" : "STARTTLS");
        TSchannelSocket s;
        s.SetCaFile(TestPki::Instance().CaFile());
        if (implicit) {
            s.ConnectTls(imap.Host(), imap.ImapsPort());
        } else {
            s.Connect(imap.Host(), imap.ImapPort());
        }
        EXPECT_TRUE(s.ReceiveLine().startsWith(QStringLiteral("* OK")));
        if (!implicit) {
            s.SendLine(QStringLiteral("s STARTTLS"));
            EXPECT_TRUE(ReadUntilTagged(s, QStringLiteral("s")).last().startsWith(QStringLiteral("s OK")));
            s.StartTls();
        }
        ASSERT_TRUE(s.TlsActive());
        s.SendLine(QStringLiteral("a LOGIN alice secret"));
        EXPECT_TRUE(ReadUntilTagged(s, QStringLiteral("a")).last().startsWith(QStringLiteral("a OK")));
        s.SendLine(QStringLiteral("b SELECT INBOX"));
        EXPECT_TRUE(ReadUntilTagged(s, QStringLiteral("b")).last().startsWith(QStringLiteral("b OK")));
        s.SendLine(QStringLiteral("c UID FETCH %1 BODY.PEEK[]").arg(uid));
        const QString head = s.ReceiveLine();
        // The FETCH line ends with {n}, the byte count of the literal that follows. ReceiveBytes
        // must return exactly those bytes, equal to the seeded message.
        const auto m = QRegularExpression(QStringLiteral("\\{(\\d+)\\}$")).match(head);
        ASSERT_TRUE(m.hasMatch()) << head.toStdString();
        EXPECT_EQ(s.ReceiveBytes(m.captured(1).toInt()), message);
        EXPECT_TRUE(ReadUntilTagged(s, QStringLiteral("c")).last().startsWith(QStringLiteral("c OK")));
        s.SendLine(QStringLiteral("d LOGOUT"));
        ReadUntilTagged(s, QStringLiteral("d"));

        // The password and the body text both went over the wire, yet neither may appear in the
        // trace; only the TLS success message must.
        const QString trace = s.DebugLog().join(u'\n');
        EXPECT_FALSE(trace.contains(QStringLiteral("secret")));
        EXPECT_FALSE(trace.contains(QStringLiteral("body line")));
        EXPECT_TRUE(trace.contains(QStringLiteral("Négociation TLS réussie.")));
    }
}

TEST(SocketDovecot, RefusesCertificatesThatDoNotProveTheServer)
{
    // Each certificate kind gets a fresh server started with it, and that server is tried on both
    // connection paths.
    for (TestPki::ECert cert : {TestPki::ECert::Untrusted, TestPki::ECert::WrongName}) {
        DovecotOptions options;
        options.Cert = cert;
        DovecotServer imap(options);
        for (bool implicit : {true, false}) {
            SCOPED_TRACE(std::string(cert == TestPki::ECert::Untrusted ? "unknown CA, " : "other name, ") +
                         (implicit ? "implicit TLS" : "STARTTLS"));
            TSchannelSocket s;
            s.SetCaFile(TestPki::Instance().CaFile());
            QString error;
            try {
                if (implicit) {
                    s.ConnectTls(imap.Host(), imap.ImapsPort());
                } else {
                    s.Connect(imap.Host(), imap.ImapPort());
                    s.ReceiveLine();
                    s.SendLine(QStringLiteral("s STARTTLS"));
                    ReadUntilTagged(s, QStringLiteral("s"));
                    s.StartTls();
                }
            } catch (const ENetworkError &e) {
                error = e.Message();
            }
            // If nothing throws, error stays empty and this check fails. The socket must also not
            // report TLS as active after a refused handshake.
            EXPECT_TRUE(error.startsWith(QStringLiteral("Négociation TLS échouée (certificat refusé : "))) << error.toStdString();
            EXPECT_FALSE(s.TlsActive());
        }
    }
}
